/*
 * Turns script bytecode, script stack bytes and recorded script lines into readable text for
 * developers. ScriptDisasmInstr decodes one instruction and answers its length; both listings step
 * through a block by that length, one writing to a FILE, the other to the debug trace. Two
 * process-wide sinks receive the debug trace and the report texts, and stay silent until
 * installed. The crash section walks the ring in g_ScriptTrace from older to newer and rereads
 * each source line from its file, through buffers inside the trace object, so a formatted line
 * must be used before the next one is made.
 */
#include "engine/script/ScriptDiagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptSystem.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

CScriptTrace g_ScriptTrace;

namespace {

// The named singletons behind SetScriptDebugSink and SetScriptReportSink.
struct TScriptDebugSink {
  TScriptTextSink sink = nullptr;
  void* context = nullptr;

  // The old pair is read before it is overwritten, so a caller can later restore both by passing
  // them back. A null previousContext just skips the context.
  TScriptTextSink Swap(TScriptTextSink newSink, void* newContext, void** previousContext) {
    const TScriptTextSink previous = sink;
    if (previousContext) *previousContext = context;
    sink = newSink;
    context = newContext;
    return previous;
  }
};
TScriptDebugSink g_ScriptDebugSink;
TScriptDebugSink g_ScriptReportSink;

using little_endian::GetI32;
using little_endian::GetU16;

// DumpStack: void ().
i32 DumpStackHandler(TScriptStack& stack, const void*) {
  // The bytes go to stdout, not to the debug sink that DumpCode's listing reaches.
  ScriptWriteStack(stack.base, stack.sp, stdout);
  return SCRIPT_CONTINUE;
}

// DumpCode: void (int n), listing from the DumpCode call itself.
i32 DumpCodeHandler(TScriptStack& stack, const void*) {
  // The argument is popped before the early return below, so it has left the stack even when there
  // is no block to list.
  const i32 count = stack.Pop<i32>();
  const CInterpreter* interpreter = ScriptCurrentInterpreter();
  if (!interpreter || !interpreter->GetBlock()) return SCRIPT_CONTINUE;
  const TScriptBlock* block = interpreter->GetBlock();
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  ScriptDumpCode(ScriptBlockCode(block), header.codeSize, interpreter->GetIpOffset(), count);
  return SCRIPT_CONTINUE;
}

// Appends text to the buffer of size bytes at *used, cutting at the end.
void Append(char* buffer, u32 size, u32& used, const char* text) {
  while (*text && used + 1 < size) buffer[used++] = *text++;
  // The loop stops at size - 1 at the latest, which keeps this write inside the buffer: with 512
  // bytes, at most 511 characters and the zero at index 511. It needs size of at least 1 and used
  // below size on entry.
  buffer[used] = 0;
}

}  // namespace

void ScriptDebugTrace(const char* text) {
  // The text is passed as an argument, not as the format, because a listed string constant may
  // contain percent signs.
  DebugTrace("%s", text);
  if (g_ScriptDebugSink.sink) g_ScriptDebugSink.sink(text, g_ScriptDebugSink.context);
}

TScriptTextSink SetScriptDebugSink(TScriptTextSink sink, void* context, void** previousContext) {
  return g_ScriptDebugSink.Swap(sink, context, previousContext);
}

void NoOpReport(const char* format, ...) {
  if (!g_ScriptReportSink.sink) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Cuts the report at 511 characters and always terminates it.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_ScriptReportSink.sink(text, g_ScriptReportSink.context);
}

TScriptTextSink SetScriptReportSink(TScriptTextSink sink, void* context, void** previousContext) {
  return g_ScriptReportSink.Swap(sink, context, previousContext);
}

u32 ScriptDisasmInstr(const u8* code, u32 remaining, char* text, u32 textSize) {
  if (textSize == 0) return 0;
  text[0] = 0;
  if (remaining == 0) return 0;
  // Dropping the top bit also keeps the index into SCRIPT_OPS within 0 to 127.
  const u8 op = code[0] & 0x7F;
  const TScriptOpInfo& info = SCRIPT_OPS[op];
  if (info.listing == EScriptOpListing::UNLISTED) return 0;
  // Decode the unmarked form: the mark is ignored here even on the kinds
  // that never carry it. Fixed-length instructions have at most 11 bytes.
  u8 head[11] = {};
  // Near the end of the code fewer than 11 bytes may be left, so only those are copied and the
  // length check gets the true count.
  const u32 headSize = remaining < sizeof(head) ? remaining : static_cast<u32>(sizeof(head));
  std::memcpy(head, code, headSize);
  head[0] = op;
  // A CONS_S carries its text inline and can be longer than head, so it is measured on the code
  // itself.
  const u32 length = op == OP_CONS_S ? ScriptInstrLength(code, remaining) : ScriptInstrLength(head, headSize);
  if (length == 0) return 0;
  // Where a 32-bit operand directly follows the opcode, f holds just two of its bytes, and those
  // listings do not print it.
  const int f = length >= 3 ? GetU16(code + 1) : 0;
  const int size = static_cast<int>(textSize);
  const char* const name = info.name;
  using EListing = EScriptOpListing;
  switch (info.listing) {
    case EListing::BARE: std::snprintf(text, size, "%s\n", name); break;
    case EListing::F: std::snprintf(text, size, "%s\t\tf:%d\n", name, f); break;
    case EListing::F_ST: std::snprintf(text, size, "%s\t\tf:%d, st:%d\n", name, f, GetI32(code + 3)); break;
    case EListing::ST: std::snprintf(text, size, "%s\t\tst:%d\n", name, GetI32(code + 1)); break;
    case EListing::IDX: std::snprintf(text, size, "%s\t\tidx:%d\n", name, f); break;
    case EListing::F_INT: std::snprintf(text, size, "%s\t\tf:%d, %d\n", name, f, GetI32(code + 3)); break;
    case EListing::F_DOUBLE: {
      double value;
      // Copied bytewise because an operand inside the code has no guaranteed alignment for a
      // double.
      std::memcpy(&value, code + 3, 8);
      std::snprintf(text, size, "%s\t\tf:%d, %f\n", name, f, value);
      break;
    }
    case EListing::F_TEXT:
      std::snprintf(text, size, "%s\t\tf:%d, \"%s\"\n", name, f, reinterpret_cast<const char*>(code + 3));
      break;
    case EListing::F_IDX: std::snprintf(text, size, "%s\t\tf:%d, idx:%d\n", name, f, GetU16(code + 3)); break;
    case EListing::REL: std::snprintf(text, size, "%s\t\tcodeoff:%d\n", name, GetI32(code + 1)); break;
    case EListing::F_REL: std::snprintf(text, size, "%s\t\tf:%d, codeoff:%d\n", name, f, GetI32(code + 3)); break;
    case EListing::LINE: std::snprintf(text, size, "\n\t%s - %d\n", name, GetI32(code + 1)); break;
    case EListing::F_BOOL: std::snprintf(text, size, "%s\t\tf:%d, %s\n", name, f, code[3] ? "true" : "false"); break;
    case EListing::UNLISTED: break;
  }
  // This is the instruction's length, not the text's, so a listing steps on correctly even when
  // snprintf cut a long string.
  return length;
}

void ScriptDisassembleBlock(const TScriptBlock* block, FILE* out) {
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  std::fprintf(out, "Block: result %u, params %u (%u bytes), stack %u bytes, code %u bytes, latent %u\n",
               static_cast<unsigned>(header.resultType), static_cast<unsigned>(header.paramCount),
               static_cast<unsigned>(header.paramBytes), static_cast<unsigned>(header.stackBytes),
               static_cast<unsigned>(header.codeSize), static_cast<unsigned>(header.callsLatent));
  const u8* code = ScriptBlockCode(block);
  char text[SCRIPT_DISASM_TEXT_SIZE];
  for (u32 offset = 0; offset < header.codeSize;) {
    const u32 remaining = header.codeSize - offset;
    u32 length = ScriptDisasmInstr(code + offset, remaining, text, sizeof(text));
    if (length != 0) {
      std::fprintf(out, "%lu: %s", static_cast<unsigned long>(offset), text);
    } else {
      // Zero from the disassembler may just mean an opcode without a listing; the block format's
      // own length lets the walk go on. Stopping on zero here also ensures that offset grows on
      // each pass.
      length = ScriptInstrLength(code + offset, remaining);
      if (length == 0) {
        std::fprintf(out, "Invalid instruction code found:%u.\n", static_cast<unsigned>(code[offset]));
        return;
      }
      std::fprintf(out, "%lu: <opcode %u, %u bytes>\n", static_cast<unsigned long>(offset),
                   static_cast<unsigned>(code[offset] & 0x7F), static_cast<unsigned>(length));
    }
    offset += length;
  }
}

void ScriptWriteStack(const u8* base, const u8* sp, FILE* out) {
  std::fprintf(out, "Stack content:\n");
  // Bytes carry no leading zero, so 0x0A prints as "a". With sp at or below base only the heading
  // and the newline appear.
  for (const u8* at = base; at < sp; ++at) std::fprintf(out, "%x  ", static_cast<unsigned>(*at));
  std::fprintf(out, "\n");
}

void ScriptDumpCode(const u8* code, u32 codeSize, u32 offset, i32 count) {
  // The 16 extra bytes hold the prefix: a 32-bit offset takes at most 10 digits, and ": " two
  // more.
  char line[SCRIPT_DISASM_TEXT_SIZE + 16];
  std::snprintf(line, sizeof(line), "Code at offset %d:\n", static_cast<int>(offset));
  ScriptDebugTrace(line);
  char text[SCRIPT_DISASM_TEXT_SIZE];
  i32 dumped = 0;
  bool invalid = false;
  while (dumped < count && offset < codeSize) {
    const u32 length = ScriptDisasmInstr(code + offset, codeSize - offset, text, sizeof(text));
    // Unlike ScriptDisassembleBlock, this listing also ends at an opcode that has a length but no
    // listing.
    if (length == 0) {
      invalid = true;
      break;
    }
    std::snprintf(line, sizeof(line), "%lu: %s", static_cast<unsigned long>(offset), text);
    ScriptDebugTrace(line);
    offset += length;
    ++dumped;
  }
  std::snprintf(line, sizeof(line), "Instructions dumped: %ld.\n", static_cast<long>(dumped));
  ScriptDebugTrace(line);
  if (invalid) {
    // The loop broke off before advancing, so offset still names the rejected byte and lies below
    // codeSize. The byte is printed with its mark: 0x85 shows as 133, not 5.
    std::snprintf(line, sizeof(line), "Invalid instruction code found:%u.\n", static_cast<unsigned>(code[offset]));
    ScriptDebugTrace(line);
  }
}

TErrorId RegisterDiagnosticFunctions(CScriptVM& vm) {
  // A failure here returns at once, leaving DumpCode unregistered.
  if (TErrorId err = vm.RegisterFunction(DumpStackHandler, "DumpStack", SCRIPT_TYPE_VOID, {})) return err;
  return vm.RegisterFunction(ScriptReadsCurrent<DumpCodeHandler>, "DumpCode", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
}

// ---------------------------------------------------------------------------
// Script trace.

const char* CScriptTrace::FormatLine(const char* path, i32 line) {
  u32 used = 0;
  lineText[0] = 0;
  if (!path) {
    Append(lineText, LINE_TEXT_SIZE, used, "<ID is NULL>");
    return lineText;
  }
  char prefix[64];
  Append(lineText, LINE_TEXT_SIZE, used, path);
  std::snprintf(prefix, sizeof(prefix), "(%3d): ", static_cast<int>(line));
  Append(lineText, LINE_TEXT_SIZE, used, prefix);

  TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED));
  if (!file) {
    Append(lineText, LINE_TEXT_SIZE, used, "<cannot open file>");
    return lineText;
  }
  // Walk the file in chunks: a line ends at CR or LF, and CR LF or LF CR
  // count as one end.
  i32 current = 1;
  char pendingEnd = 0;      // the end character just seen, while its pair may follow
  bool lineHasText = false;  // the target line has at least one character
  bool found = false;
  // A line number below 1 reads nothing and falls through to the "can't find" text.
  bool more = line >= 1;
  while (more && !found) {
    u32 done = 0;
    // A short read (with or without an end-of-file word) still delivers its bytes.
    more = file->Read(readChunk, READ_CHUNK_SIZE, &done) == nullptr && done == READ_CHUNK_SIZE;
    // A count larger than the buffer would index past readChunk, so it is treated as no data.
    if (done > READ_CHUNK_SIZE) done = 0;
    for (u32 i = 0; i < done && !found; ++i) {
      const char c = readChunk[i];
      const bool isEnd = c == '\r' || c == '\n';
      if (pendingEnd) {
        const char pair = pendingEnd;
        pendingEnd = 0;
        if (isEnd && c != pair) continue;
      }
      if (isEnd) {
        // An empty target line counts as found, leaving just the prefix.
        if (current == line) {
          found = true;
          break;
        }
        if (current < line) ++current;
        pendingEnd = c;
        continue;
      }
      if (current != line) continue;
      lineHasText = true;
      if (c == '\t') {
        Append(lineText, LINE_TEXT_SIZE, used, "  ");
      } else {
        const char one[2] = {c, 0};
        Append(lineText, LINE_TEXT_SIZE, used, one);
      }
    }
  }
  // A last line without its end counts when it holds text.
  if (!found && !(current == line && lineHasText)) Append(lineText, LINE_TEXT_SIZE, used, "<can't find line ?!?>");
  return lineText;
}

const char* ScriptTraceFormatLine(const char* path, i32 line) { return g_ScriptTrace.FormatLine(path, line); }

void ScriptTracePrint(i32 n, TScriptTextSink sink, void* context) {
  const u32 kept = g_ScriptTrace.GetCount();
  // Negative n is ruled out before the cast, which would otherwise turn it into a huge count.
  const u32 shown = n <= 0 ? 0 : (static_cast<u32>(n) < kept ? static_cast<u32>(n) : kept);
  char header[96];
  std::snprintf(header, sizeof(header), "\r\n--- [ Last %d script lines executed] ---\r\n", static_cast<int>(shown));
  sink(header, context);
  // With 128 kept and 10 shown, i runs from 118 to 127, the newest entries.
  for (u32 i = kept - shown; i < kept; ++i) {
    const TScriptTraceEntry& entry = g_ScriptTrace.GetEntry(i);
    const char* name = g_ScriptRegistry ? g_ScriptRegistry->FindNameByBlock(entry.block) : nullptr;
    // The sink gets the shared line buffer, which the next pass overwrites, so a sink that keeps
    // the text must copy it. Without a registry the name is null and the line reads "<ID is
    // NULL>".
    sink(ScriptTraceFormatLine(name, entry.line), context);
    sink("\r\n", context);
  }
}
