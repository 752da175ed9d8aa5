/*
 * Drives one script compile from its signature to a finished block, and holds the message, token
 * and code buffer helpers that the parsing methods build on. CompileWithSignature turns the text
 * into parameter records; CompileFunction resets the state, declares the result and parameters,
 * lends the keyword index to the lexer and runs CompileBody. Code gathers in a growing buffer,
 * from which Finish makes a block of its own for the caller. The int helpers return 1 on success
 * and 0 on failure, so a failure travels up through return values. The keyword table outlives a
 * compile; variables, open loops and the buffer do not.
 */
#include "engine/script/CScriptCompiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A compile whose code grows past this fails like a failed allocation; real
// scripts stay far below it.
constexpr u32 MAX_COMPILED_CODE = 1u << 20;

struct TFixedKeyword {
  const char* text;
  i32 id;
};

const TFixedKeyword FIXED_KEYWORDS[] = {
    {".", SCRIPT_KW_DOT},         {",", SCRIPT_KW_COMMA},        {";", SCRIPT_KW_SEMICOLON},
    {"(", SCRIPT_KW_LPAREN},      {")", SCRIPT_KW_RPAREN},       {"[", SCRIPT_KW_LBRACKET},
    {"]", SCRIPT_KW_RBRACKET},    {"{", SCRIPT_KW_LBRACE},       {"}", SCRIPT_KW_RBRACE},
    {"if", SCRIPT_KW_IF},         {"then", SCRIPT_KW_THEN},      {"else", SCRIPT_KW_ELSE},
    {"while", SCRIPT_KW_WHILE},   {"do", SCRIPT_KW_DO},          {"return", SCRIPT_KW_RETURN},
    {"false", SCRIPT_KW_FALSE},   {"true", SCRIPT_KW_TRUE},      {"break", SCRIPT_KW_BREAK},
    {"continue", SCRIPT_KW_CONTINUE}, {"for", SCRIPT_KW_FOR},
};

// Writes a message line to the error stream; messages are best effort, so a
// failed write is not an error of the compile.
void WriteMessage(CFile* stream, const char* text, bool lineEnd) {
  if (!stream) return;
  u32 done = 0;
  TErrorId ignored = stream->Write(text, static_cast<u32>(std::strlen(text)), &done);
  if (lineEnd) ignored = stream->Write("\r\n", 2, &done);
  (void)ignored;
}

}  // namespace

CScriptCompiler::CScriptCompiler(const CScriptTables& vmTables) : tables(vmTables) {}

CScriptCompiler::~CScriptCompiler() { Cleanup(); }

std::unique_ptr<CScriptCompilerBase> CreateScriptCompiler(CScriptVM& vm) {
  return std::make_unique<CScriptCompiler>(vm.GetTables());
}

// Gathers the keywords in one list and notes the tokens of "=", "[" and "]" on the way. The list
// stores pointers to the names, so the tables must not change or move while it is in use.
TErrorId CScriptCompiler::BuildKeywordTable() {
  keywordIndex.Clear();
  keywords.clear();
  assignToken = indexOpenToken = indexCloseToken = 0;
  for (const TFixedKeyword& k : FIXED_KEYWORDS) keywords.push_back({k.text, k.id});
  // Starts at 1 because type id 0 stands for no type.
  for (u32 id = 1; id < tables.types.size(); ++id) {
    if (tables.types[id].name[0]) keywords.push_back({tables.types[id].name, SCRIPT_TOKEN_TYPE | static_cast<i32>(id)});
  }
  for (u32 i = 0; i < tables.constants.size(); ++i) {
    if (tables.constants[i].name[0]) keywords.push_back({tables.constants[i].name, SCRIPT_TOKEN_CONSTANT | static_cast<i32>(i)});
  }
  const TScriptOperator* ops = tables.operators;
  for (u32 i = 0; i < tables.operatorCount; ++i) {
    // Operators with equal text are neighbours, so only the first of a run becomes a keyword and
    // its index stands for them all. If records 4 to 6 share a text, the single token is 0x40004.
    if (i > 0 && std::strcmp(ops[i].name, ops[i - 1].name) == 0) continue;
    const i32 id = SCRIPT_TOKEN_OPERATOR | static_cast<i32>(i);
    keywords.push_back({ops[i].name, id});
    if (std::strcmp(ops[i].name, "=") == 0) assignToken = id;
    if (std::strcmp(ops[i].name, "[") == 0) indexOpenToken = id;
    // Searches the whole run, since the record that is an index operator need not be the first one
    // with its text. The closing token carries that record's own index j, not i.
    for (u32 j = i; j < tables.operatorCount && std::strcmp(ops[j].name, ops[i].name) == 0; ++j) {
      if (ops[j].kind != SCRIPT_OP_INDEX || !ops[j].Closing()[0]) continue;
      const i32 closeId = SCRIPT_TOKEN_CLOSING | static_cast<i32>(j);
      keywords.push_back({ops[j].Closing(), closeId});
      if (std::strcmp(ops[j].Closing(), "]") == 0) indexCloseToken = closeId;
    }
  }
  // Build gets only a pointer, so a null text marks the end of the list.
  keywords.push_back({nullptr, 0});
  if (!assignToken) {
    std::fputs("Assignment operator must be defined.\n", stdout);
    // CompileFunction takes an empty list to mean that the table is not built, so clearing it
    // makes the next compile try again and report the failure.
    keywords.clear();
    keywordIndex.Clear();
    return ERR_BADKEYVAL;
  }
  // An index that cannot be made now is tried again by the next compile,
  // which reports it.
  (void)keywordIndex.Build(keywords.data());
  return nullptr;
}

// ---------------------------------------------------------------------------
// Messages and tokens

int CScriptCompiler::Error(const char* format, ...) {
  u32 line = 0;
  u32 column = 0;
  const char* source = "";
  if (lexer) {
    lexer->GetPosition(line, column);
    source = lexer->GetSourceName();
  }
  int n = std::snprintf(message, sizeof(message), "%s(%lu, %lu): ", source, static_cast<unsigned long>(line),
                        static_cast<unsigned long>(column));
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, which a long source name can push past the buffer.
  // Clamping to 255 of 256 leaves room for the terminator and keeps the size passed to vsnprintf
  // at 1 or more.
  if (n >= static_cast<int>(sizeof(message))) n = sizeof(message) - 1;
  messageTextAt = static_cast<u32>(n);
  va_list args;
  va_start(args, format);
  std::vsnprintf(message + n, sizeof(message) - n, format, args);
  va_end(args);
  WriteMessage(errorStream, message, true);
  return 0;
}

// The end of the text counts as success and becomes a token of its own, so callers test for it
// like any other token. After a lexer error the kind is SCRIPT_TOKEN_NONE and the result 0.
int CScriptCompiler::Advance() {
  TErrorId err = lexer->NextToken(token, sizeof(token));
  if (!err) {
    tokenKind = ScriptTokenKind(token);
    return 1;
  }
  if (err == ERR_EOF) {
    tokenKind = SCRIPT_TOKEN_END;
    return 1;
  }
  tokenKind = SCRIPT_TOKEN_NONE;
  if (err == ERR_UNKNOWNCHAR) return Error("Unknown character found");
  return Error("The token generator returned an error code (%ld).", static_cast<long>(ScriptLexerErrorCode(err)));
}

u32 CScriptCompiler::CurrentLine() const {
  u32 line = 0;
  u32 column = 0;
  lexer->GetPosition(line, column);
  return line;
}

const char* CScriptCompiler::TypeName(TScriptType type) const {
  const TScriptTypeRecord* t = tables.GetType(ScriptTypeId(type));
  return t ? t->name : "void";
}

// ---------------------------------------------------------------------------
// Code buffer

int CScriptCompiler::Reserve(u32 n) {
  // Subtracting cannot wrap because codeUsed never exceeds codeCapacity, whereas codeUsed + n
  // could.
  if (n <= codeCapacity - codeUsed) return 1;
  u32 capacity = codeCapacity;
  while (n > capacity - codeUsed && capacity <= MAX_COMPILED_CODE) capacity += SCRIPT_CODE_STEP;
  if (capacity > MAX_COMPILED_CODE) return Error("Memory allocation fail.");
  u8* grown = static_cast<u8*>(GetDefaultPtrPool()->Realloc(code, capacity));
  // The members still describe the old buffer here, so Cleanup can free it.
  if (!grown) return Error("Memory allocation fail.");
  std::memset(grown + codeCapacity, 0, capacity - codeCapacity);
  code = grown;
  codeCapacity = capacity;
  return 1;
}

int CScriptCompiler::EmitBytes(const void* bytes, u32 n) {
  if (!Reserve(n)) return 0;
  std::memcpy(code + codeUsed, bytes, n);
  codeUsed += n;
  lastWasEnd = false;
  return 1;
}

// Opens a gap at an offset within the emitted code and fills it. All code from that offset on
// moves up by n, so a caller that holds later offsets must add n to them.
int CScriptCompiler::InsertBytes(u32 at, const void* bytes, u32 n) {
  if (!Reserve(n)) return 0;
  std::memmove(code + at + n, code + at, codeUsed - at);
  std::memcpy(code + at, bytes, n);
  codeUsed += n;
  lastWasEnd = false;
  return 1;
}

int CScriptCompiler::EmitOp(u8 op) {
  if (!EmitBytes(&op, 1)) return 0;
  // EmitBytes has just cleared the flag, so it must be set afterwards. Only this path sets it; an
  // operand byte that happens to equal OP_END does not count as an end.
  lastWasEnd = op == OP_END;
  return 1;
}

// Operands follow the opcode without padding, so they are copied bytewise instead of stored
// through a pointer that may be misaligned.
int CScriptCompiler::EmitOpSlot(u8 op, u16 slot) {
  u8 bytes[3] = {op};
  std::memcpy(bytes + 1, &slot, 2);
  return EmitBytes(bytes, sizeof(bytes));
}

int CScriptCompiler::EmitOpSlotI32(u8 op, u16 slot, i32 value) {
  u8 bytes[7] = {op};
  std::memcpy(bytes + 1, &slot, 2);
  std::memcpy(bytes + 3, &value, 4);
  return EmitBytes(bytes, sizeof(bytes));
}

int CScriptCompiler::EmitOpI32(u8 op, i32 value) {
  u8 bytes[5] = {op};
  std::memcpy(bytes + 1, &value, 4);
  return EmitBytes(bytes, sizeof(bytes));
}

// Overwrites four bytes already emitted, for values such as jump distances that are known only
// later. The code keeps its length, so no other offset changes.
void CScriptCompiler::PatchI32(u32 at, i32 value) { std::memcpy(code + at, &value, 4); }

// Tracks the stack use in bytes and its peak. From 8, a change of +12 and then -12 leaves depth at
// 8 but maxDepth at 20, and the peak is what Finish writes to the header.
void CScriptCompiler::AddDepth(i32 delta) {
  depth += delta;
  if (depth > maxDepth) maxDepth = depth;
}

// ---------------------------------------------------------------------------
// The compile as a whole

void CScriptCompiler::ResetCompile(CFile* stream) {
  // Must come first: it frees what the lists and the buffer still hold before the fields are
  // reset.
  Cleanup();
  errorStream = stream;
  tokenKind = SCRIPT_TOKEN_NONE;
  frameBytes = nextLocal = 0;
  depth = maxDepth = 0;
  header = TScriptBlockHeader{};
  header.marker = 0;
  blockLevel = 0;
  braceDepth = 0;
  nesting = 0;
  lastWasEnd = false;
  atomicDepth = 0;
  message[0] = 0;
  messageTextAt = 0;
}

// Releases everything one compile holds, including loops left open by an error. It leaves the
// message alone, so GetMessage still works after a failed compile, and a second call finds nothing
// to free.
void CScriptCompiler::Cleanup() {
  while (variables) {
    TVariable* older = variables->next;
    GetDefaultPtrPool()->Free(variables);
    variables = older;
  }
  for (u32 i = 0; i < loopDepth; ++i) FreeLoop(loops[i]);
  loopDepth = 0;
  // Only touch the pool when something is held: the VM may be a static that
  // outlives the pool at program exit.
  if (code) GetDefaultPtrPool()->Free(code);
  code = nullptr;
  codeUsed = codeCapacity = 0;
}

TScriptBlock* CScriptCompiler::CompileWithSignature(CScriptLexer& source, u32& size, CFile* stream,
                                                    const char* signature) {
  TScriptParamInfo info;
  if (!tables.ParseSignature(signature, info)) {
    errorStream = stream;
    std::fputs("Can't parse parameter string.\n", stdout);
    WriteMessage(stream, "Can't parse parameter string.", false);
    std::snprintf(message, sizeof(message), "Can't parse parameter string.");
    // This message has no position prefix, so its text starts at 0.
    messageTextAt = 0;
    return nullptr;
  }
  return CompileFunction(source, size, stream, info);
}

// Lays out the frame: the result first if there is one, then the parameters in order. With a
// result and two parameters of 4 bytes each, the offsets are 0, 4 and 8 and frameBytes ends at 12.
// Returns 0 without a message; CompileFunction reports the failure and frees the variables
// declared so far.
int CScriptCompiler::SetupParameters(const TScriptParamInfo& info) {
  if (info.paramCount > SCRIPT_MAX_ARGS) return 0;
  auto declare = [this](const char* name, TScriptType type) {
    for (TVariable* v = variables; v; v = v->next) {
      if (std::strcmp(v->name, name) == 0) return false;
    }
    auto* v = static_cast<TVariable*>(GetDefaultPtrPool()->Alloc(sizeof(TVariable)));
    if (!v) return false;
    std::memset(v, 0, sizeof(*v));
    std::strcpy(v->name, name);
    v->type = type;
    v->offset = static_cast<i32>(frameBytes);
    v->level = -1;
    v->next = variables;
    variables = v;
    frameBytes += SizeOf(type);
    return true;
  };
  if (ScriptTypeId(info.resultType)) {
    if (!tables.GetType(ScriptTypeId(info.resultType))) return 0;
    if (!declare("", info.resultType)) return 0;
    header.resultType = static_cast<TScriptType>(info.resultType | (info.resultOut ? SCRIPT_TYPE_OUT : 0));
  }
  for (u32 i = 0; i < info.paramCount; ++i) {
    const TScriptParamInfo::TParam& p = info.params[i];
    // The record may come from outside: names must be terminated identifiers.
    if (!std::memchr(p.name, 0, sizeof(p.name)) || !IsValidScriptIdentifier(p.name)) return 0;
    // The type may hold only an id and the reference bit. The out mark comes separately in p.out
    // and is added to the header's type alone, not to the variable's.
    if (!tables.GetType(ScriptTypeId(p.type)) || (p.type & ~(SCRIPT_TYPE_ID_MASK | SCRIPT_TYPE_REF))) return 0;
    if (!declare(p.name, p.type)) return 0;
    header.paramTypes[i] = static_cast<TScriptType>(p.type | (p.out ? SCRIPT_TYPE_OUT : 0));
  }
  header.paramCount = info.paramCount;
  header.paramBytes = frameBytes;
  nextLocal = frameBytes;
  // The frame counts as stack already in use, so the block's stackBytes covers the result and
  // parameters too.
  depth = maxDepth = static_cast<i32>(frameBytes);
  return 1;
}

TScriptBlock* CScriptCompiler::CompileFunction(CScriptLexer& source, u32& size, CFile* stream,
                                               const TScriptParamInfo& given) {
  size = 0;
  ResetCompile(stream);
  // Set before any step that can call Error, which takes the position from it.
  lexer = &source;
  TScriptParamInfo info = given;
  if (ScriptTypeId(info.resultType) && !info.resultOut) info.resultType |= SCRIPT_TYPE_REF;
  if (!SetupParameters(info)) {
    std::fputs("Params info incorrect.\n", stdout);
    WriteMessage(stream, "Params info incorrect.", false);
    std::snprintf(message, sizeof(message), "Params info incorrect.");
    Cleanup();
    lexer = nullptr;
    return nullptr;
  }
  TScriptBlock* block = nullptr;
  // Tries the table first, then the index, and passes the index to the lexer before Advance reads
  // the first token, since that token may already be a keyword.
  if (keywords.empty() && BuildKeywordTable()) {
    Error("Assignment operator must be defined.");
  } else if ((!keywordIndex.IsBuilt() && !keywordIndex.Build(keywords.data())) ||
             !lexer->SetKeywordIndex(keywordIndex)) {
    Error("Memory allocation fail.");
  } else {
    // A lexer error on the first token is reported; the compile goes on.
    Advance();
    if (CompileBody()) block = Finish(size);
  }
  Cleanup();
  // The lexer belongs to the caller and may be gone after the return, so no pointer to it is kept.
  lexer = nullptr;
  return block;
}

TScriptBlock* CScriptCompiler::Finish(u32& size) {
  // Adds the closing OP_END only if the body did not just emit one, so the code always ends with
  // it.
  if (!lastWasEnd && !EmitOp(OP_END)) return nullptr;
  if (!CheckStack()) return nullptr;
  header.marker = SCRIPT_BLOCK_MARKER;
  header.hasDebug = 0;
  // maxDepth is final only now that all code has been emitted, and CheckStack has just held it to
  // the limit.
  header.stackBytes = static_cast<u32>(maxDepth);
  header.codeSize = codeUsed;
  TScriptBlock* block = ScriptBlockAlloc(codeUsed);
  if (!block) {
    Error("Memory allocation fail.");
    return nullptr;
  }
  if (codeUsed) std::memcpy(ScriptBlockCode(block), code, codeUsed);
  ScriptBlockWriteHeader(block, header);
  // The size handed back covers header and code, while the header's codeSize counts the code
  // alone.
  size = SCRIPT_BLOCK_HEADER_SIZE + codeUsed;
  return block;
}

int CScriptCompiler::CheckStack() {
  if (maxDepth > static_cast<i32>(SCRIPT_MAX_STACK_BYTES)) return Error("Script stack too large.");
  return 1;
}
