#pragma once

#include <memory>
#include <vector>

#include "engine/script/CScriptLexer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/TScriptBlock.h"

class CFile;

// Token ids of the fixed keywords; registered names get theirs from the
// tables (type id | 0x80000, constant index | 0x200000, operator record
// index | 0x40000, closing text of an index operator | 0x100000).
enum EScriptKeywordId : i32 {
  SCRIPT_KW_DOT = 0x20001,
  SCRIPT_KW_COMMA = 0x20002,
  SCRIPT_KW_SEMICOLON = 0x20003,
  SCRIPT_KW_LPAREN = 0x20004,
  SCRIPT_KW_RPAREN = 0x20005,
  SCRIPT_KW_LBRACKET = 0x20006,
  SCRIPT_KW_RBRACKET = 0x20007,
  SCRIPT_KW_LBRACE = 0x20008,
  SCRIPT_KW_RBRACE = 0x20009,
  SCRIPT_KW_IF = 0x2000A,
  SCRIPT_KW_THEN = 0x2000B,
  SCRIPT_KW_ELSE = 0x2000C,
  SCRIPT_KW_WHILE = 0x2000D,
  SCRIPT_KW_DO = 0x2000E,
  SCRIPT_KW_RETURN = 0x2000F,
  SCRIPT_KW_FALSE = 0x20012,
  SCRIPT_KW_TRUE = 0x20013,
  SCRIPT_KW_BREAK = 0x20014,
  SCRIPT_KW_CONTINUE = 0x20015,
  SCRIPT_KW_FOR = 0x20016,
};
inline constexpr i32 SCRIPT_TOKEN_TYPE = 0x80000;
inline constexpr i32 SCRIPT_TOKEN_OPERATOR = 0x40000;
inline constexpr i32 SCRIPT_TOKEN_CLOSING = 0x100000;
inline constexpr i32 SCRIPT_TOKEN_CONSTANT = 0x200000;
// The compiler's end-of-text token.
inline constexpr i32 SCRIPT_TOKEN_END = 0x1232;
// No token (after a lexer error).
inline constexpr i32 SCRIPT_TOKEN_NONE = 0;

// Limits of one compile.
inline constexpr u32 SCRIPT_MAX_LOOPS = 8;
inline constexpr u32 SCRIPT_MAX_STRING_CONSTANT = 255;
inline constexpr u32 SCRIPT_TOKEN_BUFFER_SIZE = 1024;
inline constexpr u32 SCRIPT_MESSAGE_SIZE = 256;
// Nesting of statements and bracketed expressions; the compiler recurses on
// both, so hostile text must not be able to exhaust the machine stack.
inline constexpr u32 SCRIPT_MAX_NESTING = 100;
// The code buffer grows in steps of this size.
inline constexpr u32 SCRIPT_CODE_STEP = 1024;

// Conversion kinds besides a conversion handler's slot (1..0xFFFF).
inline constexpr u32 SCRIPT_CONV_NONE = 0;
inline constexpr u32 SCRIPT_CONV_TAKE_ADDRESS = 0x10000;
inline constexpr u32 SCRIPT_CONV_DEREF = 0x20000;

// The single-pass compiler of script functions. It reads tokens from a
// CScriptLexer and appends bytecode as it goes (no syntax tree), inserting
// argument conversions into code already emitted once a call's overload is
// chosen. Its tables are the VM's, fixed after CScriptVM::Init; each compile
// resets its own state, so compiles are independent (but must not overlap).
class CScriptCompiler : public CScriptCompilerBase {
 public:
  explicit CScriptCompiler(const CScriptTables& tables);
  ~CScriptCompiler() override;
  CScriptCompiler(const CScriptCompiler&) = delete;
  CScriptCompiler& operator=(const CScriptCompiler&) = delete;

  // The VM's compiler (null before Init made one).
  static CScriptCompiler* From(const CScriptVM& vm) { return static_cast<CScriptCompiler*>(vm.GetCompiler()); }

  // Builds the keyword table: fixed keywords, type names, constants, operator
  // texts (the operators must already be sorted by text). BADKEYVAL when no
  // "=" operator exists.
  [[nodiscard]] TErrorId BuildKeywordTable() override;
  [[nodiscard]] TErrorId AllocTokenBuffer() override { return nullptr; }

  // Compiles the lexer's text with a signature such as "void, Obj this".
  // Null on failure: the messages went to errorStream (may be null) and the
  // last one stays in GetMessage; the lexer's position is the error position.
  // The block is owned by the caller (ScriptBlockFree); size gets its bytes.
  TScriptBlock* CompileWithSignature(CScriptLexer& lexer, u32& size, CFile* errorStream, const char* signature);
  TScriptBlock* CompileFunction(CScriptLexer& lexer, u32& size, CFile* errorStream, const TScriptParamInfo& info);
  // 1 when the whole signature text was understood.
  int ParseSignature(const char* text, TScriptParamInfo& info) const { return tables.ParseSignature(text, info); }

  // The last message: "(line, column): text" (the source name of an
  // in-memory text is empty), at most SCRIPT_MESSAGE_SIZE - 1 characters.
  const char* GetMessage() const { return message; }
  // The text of the last message without its position prefix.
  const char* GetMessageText() const { return message + messageTextAt; }

 private:
  // A declared name: the result (empty name), a parameter (level -1) or a local.
  struct TVariable {
    char name[SCRIPT_NAME_SIZE];
    TScriptType type;
    i32 offset;
    i16 level;
    TVariable* next;  // older
  };
  // An open loop: where its condition starts, its saved post-expression code
  // (for loops) and the pending "break" jumps to patch when it closes.
  struct TLoop {
    i16 level = 0;
    i32 atomicDepth = 0;
    u8* post = nullptr;
    u32 postLength = 0;
    u32 condition = 0;
    u32* breaks = nullptr;
    u16 breakCount = 0;
    u16 breakCapacity = 0;
  };
  // A call as compiled: the name and, per argument, its type and the code
  // range it occupies (argument i spans positions[i]..positions[i + 1]).
  struct TCall {
    char name[SCRIPT_NAME_SIZE] = {};
    u16 argCount = 0;
    TScriptType argTypes[SCRIPT_MAX_ARGS] = {};
    u32 positions[SCRIPT_MAX_ARGS + 1] = {};
  };

  // Counts one level of the compiler's recursion while it lives (when active).
  struct TNestGuard {
    TNestGuard(u32& depth, bool counts) : n(depth), active(counts) { n += active ? 1 : 0; }
    ~TNestGuard() { n -= active ? 1 : 0; }
    TNestGuard(const TNestGuard&) = delete;
    TNestGuard& operator=(const TNestGuard&) = delete;
    u32& n;
    bool active;
  };

  // --- whole compile, messages, code buffer (CScriptCompiler.cpp)
  int Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ResetCompile(CFile* errorStream);
  void Cleanup();
  int SetupParameters(const TScriptParamInfo& info);
  TScriptBlock* Finish(u32& size);
  int Advance();
  bool IsToken(i32 kind) const { return tokenKind == kind; }
  u32 CurrentLine() const;
  TScriptType VariableType(const TVariable* v) const;
  int EmitBytes(const void* bytes, u32 n);
  int InsertBytes(u32 at, const void* bytes, u32 n);
  int Reserve(u32 n);
  int EmitOp(u8 op);
  int EmitOpSlot(u8 op, u16 slot);
  int EmitOpSlotI32(u8 op, u16 slot, i32 value);
  int EmitOpI32(u8 op, i32 value);
  void PatchI32(u32 at, i32 value);
  void AddDepth(i32 delta);
  u32 SizeOf(TScriptType type) const { return tables.SizeOf(type); }
  const char* TypeName(TScriptType type) const;

  // --- expressions (CScriptCompiler_Expr.cpp)
  int CompileExpression(u32 level, TScriptType& type);
  int CompileUnary(u32 level, TScriptType& type);
  int CompileFactor(TScriptType& type);
  int CompileCall(TScriptType& type, const char* name, TScriptType receiver, u32 receiverStart);
  int EmitConstant(TScriptType wanted, TScriptType& type);
  // -2 the code buffer failed (reported), -1 no (or no unique) match, 0 done,
  // n > 0 argument n needs an address it cannot get.
  i16 EmitCall(TCall& call, TScriptType& type);
  int EmitResolvedCall(const TScriptFuncDesc& desc, TScriptType& type);
  int EmitConversion(TScriptType from, TScriptType to, u32 start, u32 end, u32 kind);
  bool FindConversion(TScriptType from, TScriptType to, u32& kind, u32& cost) const;
  const TScriptFuncDesc* ResolveFunction(const TCall& call, u32* kinds);
  bool InBaseChain(u16 typeId, u16 wanted) const;
  const TScriptOperator* FindOperator(u8 kind, u32 level) const;
  // The call of a two-operand operator; notApplied reports a missing match.
  int EmitBinary(const TScriptOperator& op, u32 start, u32 rightStart, TScriptType left, TScriptType right,
                 TScriptType& type, const char* notApplied);
  int ApplyOperator(const TScriptOperator& op, u32 start, TScriptType operand, TScriptType& type, bool prefix);
  TVariable* FindVariable(const char* name) const;
  TVariable* ResultVariable() const;

  // --- bodies and statements (CScriptCompiler_Stmt.cpp)
  int CompileBody();
  int CompileBlockBody(i32 closer);
  int CompileDeclaration(u16 typeId);
  int CompileStatement(bool first, bool& wasReturn);
  int CompileBlock(bool atomic);
  int CompileExpressionStatement(bool first, bool& wasReturn);
  int CompileIf();
  int CompileWhile();
  int CompileFor();
  int CompileBreakContinue(bool isBreak);
  int CompileReturnStatement();
  int CompileReturn(bool implicit, TScriptType valueType, u32 valueStart);
  int CompileCondition(i32 word, const char* noBracket, const char* noWord, TScriptType& type);
  int CompileConditionJump(i32 word, const char* noBracket, const char* noWord, u32& jfalse);
  int CheckCondition(TScriptType type, const char* missing, const char* noTruth);
  int OpenLoop(TLoop*& loop);
  void FreeLoop(TLoop& loop);
  void CloseLoop();
  // Destroys the locals of minLevel and deeper, newest first (code only).
  int DestroyVariables(i16 minLevel);
  int EmitDestroy(TScriptType type);
  int DropValue(TScriptType type);
  int SkipAfterReturn(i32 closer);
  bool IsBlockEnd() const;
  bool IsCloseBracket() const;
  bool IsOpenBracket() const;
  int CheckStack();

  const CScriptTables& tables;
  // Keyword table and its index, made once and lent to every compile's
  // lexer; texts point into the tables.
  std::vector<TScriptKeyword> keywords;
  CScriptKeywordIndex keywordIndex;
  i32 assignToken = 0;
  i32 indexOpenToken = 0;
  i32 indexCloseToken = 0;

  // Per compile.
  CScriptLexer* lexer = nullptr;
  CFile* errorStream = nullptr;
  u8 token[SCRIPT_TOKEN_BUFFER_SIZE] = {};
  i32 tokenKind = SCRIPT_TOKEN_NONE;
  TVariable* variables = nullptr;  // newest first
  u32 frameBytes = 0;              // result and parameters
  u32 nextLocal = 0;
  i32 maxDepth = 0;
  i32 depth = 0;
  TScriptBlockHeader header;
  i16 blockLevel = 0;
  i16 braceDepth = 0;
  u32 nesting = 0;
  u8* code = nullptr;
  u32 codeUsed = 0;
  u32 codeCapacity = 0;
  bool lastWasEnd = false;
  TLoop loops[SCRIPT_MAX_LOOPS];
  u32 loopDepth = 0;
  i32 atomicDepth = 0;
  char message[SCRIPT_MESSAGE_SIZE] = {};
  u32 messageTextAt = 0;
};

// The factory CScriptVM::Init uses to make its compiler; the game sets it with
// CScriptVM::SetCompilerFactory at start-up.
std::unique_ptr<CScriptCompilerBase> CreateScriptCompiler(CScriptVM& vm);
