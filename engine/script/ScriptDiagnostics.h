#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/script/ScriptValues.h"
#include "engine/script/TScriptBlock.h"
#include "zovm/base/CObject.h"

class CScriptVM;

// Receives developer text: the script debug trace (Write, DumpCode) and the
// script section of a crash report.
using TScriptTextSink = void (*)(const char* text, void* context);

// Passes a finished text to the debug trace (DebugTrace, which keeps
// nothing) and to the installed script debug sink, if any.
void ScriptDebugTrace(const char* text);
// Installs the sink that also receives the script debug trace (null removes
// it) and answers the previous one; the zvs tool prints it, tests capture it.
TScriptTextSink SetScriptDebugSink(TScriptTextSink sink, void* context, void** previousContext = nullptr);

// The script error report of the game's natives (wrong arguments, an index
// out of range): the player sees nothing and the script goes on. The text
// is formatted only for an installed report sink (tests and tools).
void NoOpReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs the sink of NoOpReport's texts (null removes it) and answers the previous one.
TScriptTextSink SetScriptReportSink(TScriptTextSink sink, void* context, void** previousContext = nullptr);

// ---------------------------------------------------------------------------
// Disassembler.

// Room for any disassembly text; a CONS_S text that does not fit is cut.
inline constexpr u32 SCRIPT_DISASM_TEXT_SIZE = 512;

// Writes the text of the instruction at code[0] (remaining bytes of code
// from there) into text (textSize bytes, always terminated) and answers the
// instruction's length; 0 when the opcode is not one the disassembler knows
// (LATENT CALL and the dedicated opcodes included) or the instruction does
// not fit into the remaining bytes. The executed mark is ignored.
u32 ScriptDisasmInstr(const u8* code, u32 remaining, char* text, u32 textSize);

// Lists a whole block for developers (the zvs tool): a header line, then
// "offset: text" per instruction. Instructions the disassembler does not
// know but the block format does are listed by opcode and length; the
// listing stops at an invalid opcode with "Invalid instruction code found".
void ScriptDisassembleBlock(const TScriptBlock* block, FILE* out);

// Writes "Stack content:\n", each byte of [base, sp) as "%x  ", then "\n".
void ScriptWriteStack(const u8* base, const u8* sp, FILE* out);

// The DumpCode listing of at most count instructions from offset in code
// (codeSize bytes), to the script debug trace.
void ScriptDumpCode(const u8* code, u32 codeSize, u32 offset, i32 count);

// Registers DumpStack and DumpCode; the built-ins call it last.
[[nodiscard]] TErrorId RegisterDiagnosticFunctions(CScriptVM& vm);

// ---------------------------------------------------------------------------
// The script trace: the last script lines executed, for the crash report.

struct TScriptTraceEntry {
  const TScriptBlock* block = nullptr;  // only compared, never read: it may be freed since
  i32 line = 0;
};

// A fixed ring of the newest CAPACITY entries, so recording never allocates
// and the crash path finds everything in place. Main thread only.
class CScriptTrace {
 public:
  static constexpr u32 CAPACITY = 128;  // a power of two
  static constexpr u32 LINE_TEXT_SIZE = 512;
  static constexpr u32 READ_CHUNK_SIZE = 4096;

  CScriptTrace() = default;
  // The write pointer points into the object's own ring.
  CScriptTrace(const CScriptTrace&) = delete;
  CScriptTrace& operator=(const CScriptTrace&) = delete;

  // Called by the interpreter for every SRC_LINE it executes. The ring is
  // aligned to its size, so the slot after the last one is found by a test
  // of the written pointer alone.
  [[gnu::always_inline]] void Record(const TScriptBlock* block, i32 line) {
    TScriptTraceEntry* at = next;
    at->block = block;
    at->line = line;
    ++at;
    next = at;
    if ((reinterpret_cast<uintptr_t>(at) & RING_BYTES_MASK) == 0) [[unlikely]] Wrap();
  }
  // Two Record calls of one block, the ring's position read and written
  // once, each entry as one 16-byte store (its padding zeroed).
  [[gnu::always_inline]] void RecordTwo(const TScriptBlock* block, i32 first, i32 second) {
    TScriptTraceEntry* at = next;
    if ((reinterpret_cast<uintptr_t>(at + 1) & RING_BYTES_MASK) == 0) [[unlikely]] {
      // The first fills the ring's last slot: the second starts the next lap.
      Record(block, first);
      Record(block, second);
      return;
    }
    using TEntryBytes = u64 __attribute__((vector_size(16)));
    static_assert(sizeof(TScriptTraceEntry) == sizeof(TEntryBytes) && offsetof(TScriptTraceEntry, line) == 8);
    const TEntryBytes one = {reinterpret_cast<uintptr_t>(block), static_cast<u32>(first)};
    const TEntryBytes two = {reinterpret_cast<uintptr_t>(block), static_cast<u32>(second)};
    std::memcpy(static_cast<void*>(at), &one, sizeof one);
    std::memcpy(static_cast<void*>(at + 1), &two, sizeof two);
    at += 2;
    next = at;
    if ((reinterpret_cast<uintptr_t>(at) & RING_BYTES_MASK) == 0) [[unlikely]] Wrap();
  }
  // Records the period (at least 1) entries of cycle, in order, repeats times: what
  // as many Record calls would keep (only the newest CAPACITY are written).
  void RecordCycle(const TScriptTraceEntry* cycle, u32 period, u64 repeats) {
    const u64 total = period * repeats;
    const u64 from = GetPosition();
    u64 k = total > CAPACITY ? total - CAPACITY : 0;
    for (u32 phase = static_cast<u32>(k % period); k < total; ++k) {
      entries[(from + k) & (CAPACITY - 1)] = cycle[phase];
      phase = phase + 1 == period ? 0 : phase + 1;
    }
    SetPosition(from + total);
  }
  // A writer that keeps the position in a register: Record through Put at
  // positions from GetPosition on, then SetPosition past the last.
  u64 GetPosition() const {
    return lapStart + (reinterpret_cast<uintptr_t>(next) & RING_BYTES_MASK) / sizeof(TScriptTraceEntry);
  }
  void Put(u64 position, const TScriptTraceEntry& entry) { entries[position & (CAPACITY - 1)] = entry; }
  void SetPosition(u64 position) {
    lapStart = position & ~u64{CAPACITY - 1};
    next = entries + (position & (CAPACITY - 1));
  }
  u32 GetCount() const {
    const u64 position = GetPosition();
    return position < CAPACITY ? static_cast<u32>(position) : CAPACITY;
  }
  // Entry i of the kept ones, 0 the oldest; i < GetCount().
  const TScriptTraceEntry& GetEntry(u32 i) const {
    return entries[(GetPosition() - GetCount() + i) & (CAPACITY - 1)];
  }
  void Clear() { SetPosition(0); }

  // See ScriptTraceFormatLine; the answer lives in this object's buffer
  // until the next call.
  const char* FormatLine(const char* path, i32 line);

 private:
  static_assert((sizeof(TScriptTraceEntry) & (sizeof(TScriptTraceEntry) - 1)) == 0);
  static constexpr u64 RING_BYTES = u64{CAPACITY} * sizeof(TScriptTraceEntry);
  static constexpr u64 RING_BYTES_MASK = RING_BYTES - 1;
  // Past the last slot: back to the first, one lap on.
  [[gnu::noinline, gnu::cold]] void Wrap() {
    next = entries;
    lapStart += CAPACITY;
  }
  alignas(RING_BYTES) TScriptTraceEntry entries[CAPACITY];
  // The slot the next Record writes, and the position of the ring's first
  // slot in this lap (a multiple of CAPACITY): the position is lapStart
  // plus next's slot, read off next's low bits.
  TScriptTraceEntry* next = entries;
  u64 lapStart = 0;
  char lineText[LINE_TEXT_SIZE] = {};
  char readChunk[READ_CHUNK_SIZE] = {};
};

// The trace of the running program: empty at start, cleared by tests.
extern CScriptTrace g_ScriptTrace;

// "path(line): " and the text of that line of the file read through the file
// API, tabs as two blanks; "<ID is NULL>" for a null path, then
// "<cannot open file>" or "<can't find line ?!?>" in place of the text. The
// text is cut at CScriptTrace::LINE_TEXT_SIZE. The answer stays valid until
// the next call.
const char* ScriptTraceFormatLine(const char* path, i32 line);

// Writes the trace section of a crash report to sink: the header with the
// number k of lines shown (at most n), then the last k entries, oldest
// first, each as its formatted line and "\r\n". A block is named by the
// script registry (the script's path); a block it does not hold has no name.
void ScriptTracePrint(i32 n, TScriptTextSink sink, void* context);
