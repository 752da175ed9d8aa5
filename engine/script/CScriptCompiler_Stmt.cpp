/*
 * Compiles the declarations and statements of a script body to bytecode in one pass; forward jumps
 * are emitted with offset 0 and patched once their target is known. Variables are constructed in
 * place on the stack, so the stack itself is the frame, and leaving a block, a loop body or the
 * script destroys them newest first. Block levels tell which variables an exit must destroy. A
 * stack of open loops keeps what break and continue need: the loop's start, its level, its atomic
 * depth and the jumps still to patch. Statements begin and end with nothing above the frame.
 */
#include <cstring>

#include "engine/script/CScriptCompiler.h"
#include "zovm/base/CPtrPool.h"

#include "zovm/base/SyncGuard.h"

CScriptCompiler::TVariable* CScriptCompiler::ResultVariable() const {
  for (TVariable* v = variables; v; v = v->next) {
    if (v->level < 0 && v->name[0] == 0) return v;
  }
  return nullptr;
}

bool CScriptCompiler::IsCloseBracket() const {
  return tokenKind == SCRIPT_KW_RBRACKET || (indexCloseToken && tokenKind == indexCloseToken);
}

bool CScriptCompiler::IsOpenBracket() const {
  return tokenKind == SCRIPT_KW_LBRACKET || (indexOpenToken && tokenKind == indexOpenToken);
}

bool CScriptCompiler::IsBlockEnd() const {
  return tokenKind == SCRIPT_KW_RBRACE || tokenKind == SCRIPT_TOKEN_END || IsCloseBracket();
}

// ---------------------------------------------------------------------------
// Bodies and declarations

int CScriptCompiler::CompileBody() {
  if (IsToken(SCRIPT_TOKEN_END)) return 1;
  if (IsToken(SCRIPT_KW_LBRACE)) {
    // One block statement whose variables get level 0; text after its
    // closing brace is not compiled.
    blockLevel = -1;
    // CompileBlock raises the level from -1 to 0, the level at which a missing return value is
    // checked.
    bool wasReturn = false;
    return CompileStatement(false, wasReturn);
  }
  blockLevel = 0;
  return CompileBlockBody(SCRIPT_TOKEN_END);
}

int CScriptCompiler::CompileBlockBody(i32 closer) {
  // Declarations are taken at the head of a block; once a statement has been read, a type name no
  // longer starts one.
  while (tokenKind - SCRIPT_TOKEN_TYPE >= 0 && tokenKind - SCRIPT_TOKEN_TYPE < static_cast<i32>(tables.types.size())) {
    const u16 typeId = static_cast<u16>(tokenKind - SCRIPT_TOKEN_TYPE);
    if (!Advance()) return 0;
    if (!EmitOpI32(OP_SRC_LINE, static_cast<i32>(CurrentLine()))) return 0;
    if (!CompileDeclaration(typeId)) return 0;
  }
  bool wasReturn = false;
  if (blockLevel == 0 && !IsBlockEnd() && !CompileStatement(true, wasReturn)) return 0;
  while (!wasReturn && !IsBlockEnd()) {
    if (!CompileStatement(false, wasReturn)) return 0;
  }
  if (wasReturn && !IsBlockEnd() && !SkipAfterReturn(closer)) return 0;
  if (IsToken(SCRIPT_KW_RBRACE) && braceDepth == 0) return Error("Closing } without correspond opening.");
  // Only an atomic block ends at "]"; the whole text must end at its end.
  if (closer == SCRIPT_TOKEN_END && !IsToken(SCRIPT_TOKEN_END)) {
    return Error("Closing ] without corresponding opening.");
  }
  if (!DestroyVariables(blockLevel)) return 0;
  // Runs after the destroy code is emitted, which walks the same list. Giving the space back lets
  // the next block reuse it: opened at offset 8 with variables of 4 and 8 bytes, nextLocal goes
  // 20, 12, 8. Variables of negative level, such as the result, are not unlinked here.
  while (variables && variables->level == blockLevel && blockLevel >= 0) {
    TVariable* old = variables;
    const u32 size = SizeOf(old->type);
    nextLocal -= size;
    depth -= static_cast<i32>(size);
    variables = old->next;
    GetDefaultPtrPool()->Free(old);
  }
  if (blockLevel == 0 && ResultVariable() && !wasReturn) return Error("Missing return value.");
  return 1;
}

// The message does not stop the parse. Braces are counted so that in "return; { a; } }" the inner
// pair is passed and the last brace ends the skip; the closer stays current for the caller to
// check.
int CScriptCompiler::SkipAfterReturn(i32 closer) {
  Error("Code after return operator - skipped.");
  u32 braces = 0;
  for (;;) {
    if (IsToken(SCRIPT_TOKEN_END)) return 1;
    if (IsToken(SCRIPT_KW_LBRACE)) {
      ++braces;
    } else if (IsToken(SCRIPT_KW_RBRACE)) {
      if (braces == 0) return 1;
      --braces;
    } else if (braces == 0 && closer == SCRIPT_KW_RBRACKET && IsCloseBracket()) {
      return 1;
    }
    if (!Advance()) return 0;
  }
}

// The constructor or constant leaves its value on the stack just where the variable's frame offset
// lies, so code order and offset order must agree, and nothing else may be on the stack meanwhile.
int CScriptCompiler::CompileDeclaration(u16 typeId) {
  const TScriptTypeRecord* record = tables.GetType(typeId);
  if (!record) return Error("Unexpected starting token for factor.");
  for (;;) {
    if (!IsToken(SCRIPT_TOKEN_IDENT)) return Error("Identifier expected");
    const char* name = ScriptTokenText(token);
    if (std::strlen(name) >= SCRIPT_NAME_SIZE) return Error("Too long variable name: %s", name);
    for (const TVariable* v = variables; v; v = v->next) {
      if (v->level >= blockLevel && std::strcmp(v->name, name) == 0) return Error("Variable already declared: %s", name);
    }
    auto* v = static_cast<TVariable*>(GetDefaultPtrPool()->Alloc(sizeof(TVariable)));
    if (!v) return Error("Memory allocation fail.");
    std::memset(v, 0, sizeof(*v));
    std::strcpy(v->name, name);
    v->type = typeId;
    v->offset = static_cast<i32>(nextLocal);
    v->level = blockLevel;
    v->next = variables;
    variables = v;
    nextLocal += record->size;
    if (!Advance()) return Error("Unexpected end of file.");
    if (assignToken && IsToken(assignToken)) {
      if (!Advance()) return 0;
      const bool literal = IsToken(SCRIPT_TOKEN_INT) || IsToken(SCRIPT_TOKEN_FLOAT) || IsToken(SCRIPT_TOKEN_STRING) ||
                           IsToken(SCRIPT_KW_TRUE) || IsToken(SCRIPT_KW_FALSE);
      // Named constants and expressions are refused: the value is emitted by EmitConstant, which
      // reads a single token.
      if (!literal) return Error("Constant expected after %s=", v->name);
      TScriptType type = 0;
      const int r = EmitConstant(typeId, type);
      if (r < 0) return Error("Type %s can not be constructed with this constant", record->name);
      if (r == 0) return 0;
    } else {
      if (!record->constructSlot) return Error("Variable of type %s hasn't void constructor.", record->name);
      if (!EmitOpSlot(OP_CONS_V, record->constructSlot)) return 0;
      AddDepth(record->size);
    }
    if (!CheckStack()) return 0;
    if (IsToken(SCRIPT_KW_SEMICOLON)) return Advance();
    if (!IsToken(SCRIPT_KW_COMMA)) return Error("Comma or semicolon expected.");
    if (!Advance()) return Error("Variable name expected after comma.");
  }
}

// ---------------------------------------------------------------------------
// Statements

int CScriptCompiler::CompileStatement(bool first, bool& wasReturn) {
  // wasReturn reports a return made by this very statement. One inside a nested block, branch or
  // loop is not passed up, so the code behind it is still compiled and a return value is still
  // demanded.
  wasReturn = false;
  TNestGuard guard(nesting, true);
  if (nesting > SCRIPT_MAX_NESTING) return Error("Statements or expressions nested too deeply.");
  // Between statements the stack holds exactly the frame: start each one from
  // there so the estimate of the expressions does not pile up.
  depth = static_cast<i32>(nextLocal);
  int ok = 0;
  if (IsToken(SCRIPT_KW_SEMICOLON)) {
    ok = Advance();
  } else if (IsToken(SCRIPT_KW_LBRACE)) {
    ok = CompileBlock(false);
  } else if (IsOpenBracket()) {
    ok = CompileBlock(true);
  } else if (IsToken(SCRIPT_KW_IF)) {
    ok = CompileIf();
  } else if (IsToken(SCRIPT_KW_WHILE)) {
    ok = CompileWhile();
  } else if (IsToken(SCRIPT_KW_FOR)) {
    ok = CompileFor();
  } else if (IsToken(SCRIPT_KW_RETURN)) {
    wasReturn = true;
    ok = CompileReturnStatement();
  } else if (IsToken(SCRIPT_KW_BREAK) || IsToken(SCRIPT_KW_CONTINUE)) {
    ok = CompileBreakContinue(IsToken(SCRIPT_KW_BREAK));
  } else {
    ok = CompileExpressionStatement(first, wasReturn);
  }
  return ok && CheckStack();
}

// The atomic opcodes enclose construction and destruction of the block's variables. Counters are
// restored only on success, as a failure ends the compilation.
int CScriptCompiler::CompileBlock(bool atomic) {
  if (atomic) {
    if (!EmitOp(OP_ENTERAS)) return 0;
    ++atomicDepth;
  } else {
    ++braceDepth;
  }
  ++blockLevel;
  if (!Advance()) return 0;
  if (!CompileBlockBody(atomic ? SCRIPT_KW_RBRACKET : SCRIPT_KW_RBRACE)) return 0;
  if (atomic) {
    if (!IsCloseBracket()) return Error("Right bracket ] expected.");
    if (!EmitOp(OP_LEAVEAS)) return 0;
    --atomicDepth;
  } else {
    if (!IsToken(SCRIPT_KW_RBRACE)) return Error("Right bracket } expected.");
    --braceDepth;
  }
  --blockLevel;
  return Advance();
}

int CScriptCompiler::CompileExpressionStatement(bool first, bool& wasReturn) {
  // The first statement of a body may be the function's value: its line is
  // not marked, so that the value's code starts the block.
  if (!first && !EmitOpI32(OP_SRC_LINE, static_cast<i32>(CurrentLine()))) return 0;
  const u32 start = codeUsed;
  TScriptType type = 0;
  if (!CompileExpression(tables.topLevel, type)) return 0;
  if (first) {
    const bool semicolon = IsToken(SCRIPT_KW_SEMICOLON);
    if (semicolon && !Advance()) return 0;
    // A value is the result only when nothing follows, with or without a semicolon: the body "a +
    // b;" returns a sum, while in "a; b;" the value of a is dropped.
    if (IsToken(SCRIPT_TOKEN_END) || (IsToken(SCRIPT_KW_RBRACE) && braceDepth > 0)) {
      wasReturn = true;
      return CompileReturn(true, type, start);
    }
    if (IsToken(SCRIPT_KW_RBRACE)) return Error("Closing } without corresponding opening.");
    if (!semicolon) return Error("Semicolon not found after expression end.");
    return DropValue(type);
  }
  if (!IsToken(SCRIPT_KW_SEMICOLON)) return Error("Semicolon not found after expression end.");
  if (!DropValue(type)) return 0;
  return Advance();
}

// Callers rely on this check when they read truthSlot through GetType without testing for null.
// noTruth must hold one %s for the type name.
int CScriptCompiler::CheckCondition(TScriptType type, const char* missing, const char* noTruth) {
  if (!type || ScriptTypeIsRef(type)) return Error("%s", missing);
  const TScriptTypeRecord* record = tables.GetType(ScriptTypeId(type));
  if (!record || !record->truthSlot) return Error(noTruth, TypeName(type));
  return 1;
}

// Accepts "if (a) b;" and "if a then b;": after brackets the word is optional, without them it is
// needed to end the condition. An opening bracket encloses the whole condition, so in "if (a) + b
// then" the condition ends at a.
int CScriptCompiler::CompileCondition(i32 word, const char* noBracket, const char* noWord, TScriptType& type) {
  const bool ifWord = word == SCRIPT_KW_THEN;
  const char* missing = ifWord ? "Missing value or pointer in if-then-else." : "Missing value or pointer in while-do expression.";
  const char* noTruth = ifWord ? "%s type can not be used in if-then-else" : "%s type can not be used in while-do";
  if (IsToken(SCRIPT_KW_LPAREN)) {
    if (!Advance()) return 0;
    if (!CompileExpression(tables.topLevel, type)) return 0;
    if (!CheckCondition(type, missing, noTruth)) return 0;
    if (!IsToken(SCRIPT_KW_RPAREN)) return Error("%s", noBracket);
    if (!Advance()) return 0;
    return IsToken(word) ? Advance() : 1;
  }
  if (!CompileExpression(tables.topLevel, type)) return 0;
  if (!CheckCondition(type, missing, noTruth)) return 0;
  if (!IsToken(word)) return Error("%s", noWord);
  return Advance();
}

// Leaves in jfalse the start of a 7-byte jump: opcode, two slot bytes, then the offset at jfalse +
// 3, written as 0 until the target is known.
int CScriptCompiler::CompileConditionJump(i32 word, const char* noBracket, const char* noWord, u32& jfalse) {
  TScriptType type = 0;
  if (!CompileCondition(word, noBracket, noWord, type)) return 0;
  // The truth test pops the condition; its offset is patched later.
  AddDepth(-static_cast<i32>(SizeOf(type)));
  jfalse = codeUsed;
  return EmitOpSlotI32(OP_JFALSE, tables.GetType(ScriptTypeId(type))->truthSlot, 0);
}

int CScriptCompiler::CompileIf() {
  if (!Advance()) return 0;
  if (!EmitOpI32(OP_SRC_LINE, static_cast<i32>(CurrentLine()))) return 0;
  u32 jfalse = 0;
  if (!CompileConditionJump(SCRIPT_KW_THEN, "Closing bracket of if expression not found",
                            "then is expected after if expression", jfalse)) {
    return 0;
  }
  bool wasReturn = false;
  if (!CompileStatement(false, wasReturn)) return 0;
  if (!IsToken(SCRIPT_KW_ELSE)) {
    // Offsets count from the end of the jump. With jfalse at 20 and the code ending at 60, 60 - 27
    // = 33 is stored at 23.
    PatchI32(jfalse + 3, static_cast<i32>(codeUsed - (jfalse + 7)));
    return 1;
  }
  const u32 jump = codeUsed;
  if (!EmitOpI32(OP_JUMP, 0)) return 0;
  // Patched after the jump is emitted, so a false condition lands on the else part and not on the
  // jump that skips it.
  PatchI32(jfalse + 3, static_cast<i32>(codeUsed - (jfalse + 7)));
  if (!Advance()) return 0;
  if (!CompileStatement(false, wasReturn)) return 0;
  PatchI32(jump + 1, static_cast<i32>(codeUsed - (jump + 5)));
  return 1;
}

// level is taken before the body raises blockLevel, so variables inside the loop are those from
// level + 1 up.
int CScriptCompiler::OpenLoop(TLoop*& loop) {
  if (loopDepth == SCRIPT_MAX_LOOPS) return Error("Too much nested loops");
  loop = &loops[loopDepth++];
  *loop = TLoop{};
  loop->level = blockLevel;
  loop->atomicDepth = atomicDepth;
  loop->condition = codeUsed;
  return 1;
}

void CScriptCompiler::FreeLoop(TLoop& loop) {
  if (loop.breaks) GetDefaultPtrPool()->Free(loop.breaks);
  if (loop.post) GetDefaultPtrPool()->Free(loop.post);
  loop = TLoop{};
}

// Must come after the loop's last jump, since every break is sent to the current end of code.
void CScriptCompiler::CloseLoop() {
  TLoop& loop = loops[loopDepth - 1];
  for (u32 i = 0; i < loop.breakCount; ++i) PatchI32(loop.breaks[i] + 1, static_cast<i32>(codeUsed - (loop.breaks[i] + 5)));
  FreeLoop(loop);
  --loopDepth;
}

int CScriptCompiler::CompileWhile() {
  if (!Advance()) return 0;
  if (!EmitOpI32(OP_SRC_LINE, static_cast<i32>(CurrentLine()))) return 0;
  TLoop* loop = nullptr;
  if (!OpenLoop(loop)) return 0;
  u32 jfalse = 0;
  if (!CompileConditionJump(SCRIPT_KW_DO, "Closing bracket of while expression not found",
                            "do is expected after while expression", jfalse)) {
    return 0;
  }
  // Even a body without braces gets its own level, which matches the level + 1 used by break and
  // continue.
  ++blockLevel;
  bool wasReturn = false;
  if (!CompileStatement(false, wasReturn)) return 0;
  --blockLevel;
  const u32 condition = loops[loopDepth - 1].condition;
  // With the condition at 10 and this jump at 40, the offset is 10 - 45 = -35.
  if (!EmitOpI32(OP_JUMP, static_cast<i32>(condition) - static_cast<i32>(codeUsed + 5))) return 0;
  PatchI32(jfalse + 3, static_cast<i32>(codeUsed - (jfalse + 7)));
  CloseLoop();
  return 1;
}

int CScriptCompiler::CompileFor() {
  if (!EmitOpI32(OP_SRC_LINE, static_cast<i32>(CurrentLine()))) return 0;
  if (loopDepth == SCRIPT_MAX_LOOPS) return Error("Too much nested loops");
  if (!Advance()) return Error("Error in 'for' header");
  if (!IsToken(SCRIPT_KW_LPAREN)) return Error("Error in 'for' header");
  if (!Advance()) return Error("Error in 'for' header");
  TScriptType type = 0;
  if (!IsToken(SCRIPT_KW_SEMICOLON)) {
    if (!CompileExpression(tables.topLevel, type)) return Error("Error in 'for' initialization expression");
    if (!DropValue(type)) return 0;
  }
  if (!IsToken(SCRIPT_KW_SEMICOLON)) return Error("';' expected");
  if (!Advance()) return Error("Error in 'for' header");
  // The condition; an empty one is the constant true.
  depth = static_cast<i32>(nextLocal);
  const u32 condition = codeUsed;
  TScriptType conditionType = 0;
  if (IsToken(SCRIPT_KW_SEMICOLON)) {
    // The truth test needs a value to pop, so an omitted condition still has to push one.
    const TScriptLiteral literal = tables.boolLiteral;
    if (!literal.slot) return Error("Error in 'for' conditional expression");
    u8 bytes[4] = {OP_CONS_B};
    std::memcpy(bytes + 1, &literal.slot, 2);
    bytes[3] = 1;
    if (!EmitBytes(bytes, sizeof(bytes))) return 0;
    conditionType = literal.typeId;
    AddDepth(static_cast<i32>(SizeOf(conditionType)));
  } else {
    if (!CompileExpression(tables.topLevel, conditionType)) return Error("Error in 'for' conditional expression");
  }
  if (!CheckCondition(conditionType, "Missing value or pointer in 'for' conditional expression.",
                      "%s type can not be used as a condition")) {
    return 0;
  }
  if (!IsToken(SCRIPT_KW_SEMICOLON)) return Error("';' expected");
  if (!Advance()) return Error("Error in 'for' header");
  const u32 postStart = codeUsed;
  if (!IsToken(SCRIPT_KW_RPAREN)) {
    if (!CompileExpression(tables.topLevel, type)) return Error("Error in 'for' post-expression");
    if (!DropValue(type)) return 0;
  }
  if (!IsToken(SCRIPT_KW_RPAREN)) return Error("'for' closing parenthesis not found");
  if (!Advance()) return 0;
  // The post-expression runs after the body: cut its code out until then.
  TLoop* loop = nullptr;
  if (!OpenLoop(loop)) return 0;
  loop->condition = condition;
  loop->postLength = codeUsed - postStart;
  if (loop->postLength) {
    loop->post = static_cast<u8*>(GetDefaultPtrPool()->Alloc(loop->postLength));
    if (!loop->post) return Error("Memory allocation fail.");
    // Expression code holds no relative jumps, so the copy works at any position, and each
    // continue can emit it again.
    std::memcpy(loop->post, code + postStart, loop->postLength);
    codeUsed = postStart;
  }
  depth = static_cast<i32>(nextLocal) + static_cast<i32>(SizeOf(conditionType));
  // The post-expression has moved the estimate, so it was put back to the frame plus the condition
  // value, which the jump now pops.
  AddDepth(-static_cast<i32>(SizeOf(conditionType)));
  const u32 jfalse = codeUsed;
  if (!EmitOpSlotI32(OP_JFALSE, tables.GetType(ScriptTypeId(conditionType))->truthSlot, 0)) return 0;
  ++blockLevel;
  bool wasReturn = false;
  if (!CompileStatement(false, wasReturn)) return 0;
  --blockLevel;
  TLoop& open = loops[loopDepth - 1];
  if (open.postLength && !EmitBytes(open.post, open.postLength)) return 0;
  if (!EmitOpI32(OP_JUMP, static_cast<i32>(condition) - static_cast<i32>(codeUsed + 5))) return 0;
  PatchI32(jfalse + 3, static_cast<i32>(codeUsed - (jfalse + 7)));
  CloseLoop();
  return 1;
}

// Emits the clean-up for leaving the body but changes no compile-time state: the variables and the
// atomic depth still hold for the code that follows in the block.
int CScriptCompiler::CompileBreakContinue(bool isBreak) {
  if (loopDepth == 0) return Error("break and continue can't be used outside of loop body");
  if (!Advance()) return 0;
  if (!IsToken(SCRIPT_KW_SEMICOLON)) return Error("Semicolon is expected after break/continue");
  TLoop& loop = loops[loopDepth - 1];
  if (!DestroyVariables(static_cast<i16>(loop.level + 1))) return 0;
  // One leave for each atomic block opened inside the loop; those around the loop stay entered.
  for (i32 i = loop.atomicDepth; i < atomicDepth; ++i) {
    if (!EmitOp(OP_LEAVEAS)) return 0;
  }
  if (isBreak) {
    if (loop.breakCount == loop.breakCapacity) {
      // The capacity grows by 4 and is kept in 16 bits: 65528 can still grow to 65532, which is
      // past the limit of 65531 and grows no more.
      if (loop.breakCapacity > 0xFFFF - 4) return Error("Can't register break operator - too many breaks ! ");
      const u32 capacity = loop.breakCapacity + 4u;
      auto* grown = static_cast<u32*>(GetDefaultPtrPool()->Realloc(loop.breaks, capacity * sizeof(u32)));
      if (!grown) return Error("Can't register break operator - too many breaks ! ");
      loop.breaks = grown;
      loop.breakCapacity = static_cast<u16>(capacity);
    }
    loop.breaks[loop.breakCount++] = codeUsed;
    if (!EmitOpI32(OP_JUMP, 0)) return 0;
  } else {
    // A continue runs its own copy of the post-expression before the condition; a while loop has
    // none.
    if (loop.postLength && !EmitBytes(loop.post, loop.postLength)) return 0;
    if (!EmitOpI32(OP_JUMP, static_cast<i32>(loop.condition) - static_cast<i32>(codeUsed + 5))) return 0;
  }
  return Advance();
}

int CScriptCompiler::CompileReturnStatement() {
  if (!Advance()) return 0;
  if (!EmitOpI32(OP_SRC_LINE, static_cast<i32>(CurrentLine()))) return 0;
  if (IsToken(SCRIPT_KW_SEMICOLON)) {
    if (ResultVariable()) return Error("No value in return statement.");
    // Level 0 takes in the variables of all enclosing blocks, not just the current one.
    if (!DestroyVariables(0) || !EmitOp(OP_END)) return 0;
    return Advance();
  }
  const u32 start = codeUsed;
  TScriptType type = 0;
  if (!CompileExpression(tables.topLevel, type)) return 0;
  if (!IsToken(SCRIPT_KW_SEMICOLON)) return Error("Semicolon not found after expression end.");
  if (!CompileReturn(false, type, start)) return 0;
  return Advance();
}

// implicit marks an expression that ended the body without a return: with no result variable its
// value is dropped, where an explicit return is an error. start must be the first byte of the
// value's code.
int CScriptCompiler::CompileReturn(bool implicit, TScriptType type, u32 start) {
  const TVariable* result = ResultVariable();
  if (!result) {
    if (type && !implicit) return Error("Unexpected return value.");
    if (!DropValue(type)) return 0;
  } else {
    if (!type) return Error(implicit ? "Missing return value." : "No value in return statement.");
    // The value is assigned to the result with "=" (result reference, value).
    const TScriptType target = static_cast<TScriptType>(ScriptTypeId(result->type) | SCRIPT_TYPE_REF);
    TCall call;
    std::strcpy(call.name, "=");
    call.argCount = 2;
    call.argTypes[0] = target;
    call.argTypes[1] = type;
    call.positions[0] = call.positions[1] = start;
    call.positions[2] = codeUsed;
    u32 kinds[SCRIPT_MAX_ARGS] = {};
    const TScriptFuncDesc* assign = ResolveFunction(call, kinds);
    // The reference must match exactly, since the address is emitted below without any conversion;
    // an assignment that takes a base reference is refused.
    if (!assign || assign->argTypes[0] != target) return Error("Can not copy return value - no suitable conversion");
    // The value is converted before the address goes in, while start still marks its own first
    // byte.
    const int r = EmitConversion(type, assign->argTypes[1], start, codeUsed, kinds[1]);
    if (r < 0) return 0;
    if (r == 0) return Error("Return expression must be address");
    // The result's address goes before the value.
    u8 bytes[7];
    u32 length = 0;
    // Both forms use frame offset 0 for the result: a reference result is copied as the pointer it
    // holds, any other gives its own address.
    if (ScriptTypeIsRef(result->type)) {
      if (!tables.ptrSlot) return Error("Can not copy return value - no suitable conversion");
      bytes[0] = OP_CONS_A;
      std::memcpy(bytes + 1, &tables.ptrSlot, 2);
      std::memset(bytes + 3, 0, 4);
      length = 7;
    } else {
      bytes[0] = OP_PUSH_A;
      std::memset(bytes + 1, 0, 4);
      length = 5;
    }
    // Shifting the value's code is possible because it holds no relative jumps.
    if (!InsertBytes(start, bytes, length)) return 0;
    // The address now lies under the value's code all the while it runs.
    maxDepth += static_cast<i32>(SCRIPT_REF_SIZE);
    // The raised peak covers the value's code, compiled before the address was there; this line
    // counts it for the call.
    AddDepth(static_cast<i32>(SCRIPT_REF_SIZE));
    TScriptType assigned = 0;
    if (!EmitResolvedCall(*assign, assigned) || !DropValue(assigned)) return 0;
  }
  // Locals are destroyed after the assignment, because the returned value may refer to them.
  return DestroyVariables(0) && EmitOp(OP_END);
}

// Newest first, which is the order on the stack. With levels 2, 1 and 0 and a minLevel of 1, the
// first two are destroyed. This emits code but keeps the list and the estimate, so a return inside
// a block can destroy everything while the block is still being compiled.
int CScriptCompiler::DestroyVariables(i16 minLevel) {
  for (const TVariable* v = variables; v && v->level >= 0 && v->level >= minLevel; v = v->next) {
    if (!EmitDestroy(v->type)) return 0;
  }
  return 1;
}

// Leaves the estimate alone: DropValue lowers it, and CompileBlockBody does so when it unlinks the
// variables.
int CScriptCompiler::EmitDestroy(TScriptType type) {
  if (ScriptTypeIsRef(type)) {
    if (!tables.unptrSlot) return Error("Type %s can not be destroyed.", TypeName(type));
    return EmitOpSlot(OP_CALL, tables.unptrSlot);
  }
  const TScriptTypeRecord* record = tables.GetType(ScriptTypeId(type));
  if (!record || !record->destroySlot) return Error("Type %s can not be destroyed.", TypeName(type));
  return EmitOpSlotI32(OP_DBG_CALL, record->destroySlot, -static_cast<i32>(record->size));
}

int CScriptCompiler::DropValue(TScriptType type) {
  if (!ScriptTypeId(type)) return 1;
  if (!EmitDestroy(type)) return 0;
  AddDepth(-static_cast<i32>(SizeOf(type)));
  return 1;
}
