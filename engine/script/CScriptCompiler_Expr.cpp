/*
 * Turns expressions into stack bytecode in a single pass, without building a syntax tree. Numbered
 * operator levels are followed down to a factor; each operand's code is appended to one buffer and
 * its type is handed back to the caller. Operators, members and plain calls become a call record
 * of argument types and code positions, for which an overload is chosen; argument code already
 * emitted is then edited between those positions. The methods share the current token, the code
 * buffer and the stack estimate, so operands must be emitted left to right before the call that
 * uses them.
 */
#include <cstdio>
#include <cstring>

#include "engine/script/CScriptCompiler.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u16 COST_ADDRESS = 10;  // take-address and dereference
constexpr char INFIX_NOT_APPLIED[] = "Infix operator %s can not be applied.";

}  // namespace

CScriptCompiler::TVariable* CScriptCompiler::FindVariable(const char* name) const {
  for (TVariable* v = variables; v; v = v->next) {
    if (std::strcmp(v->name, name) == 0) return v;
  }
  return nullptr;
}

// The token number leads to the first table entry of a symbol, and the entries right after it with
// the same name are its other roles, such as prefix and infix. The scan ends at the first
// different name, so the roles of a symbol must stay adjacent.
const TScriptOperator* CScriptCompiler::FindOperator(u8 kind, u32 level) const {
  const i32 first = tokenKind - SCRIPT_TOKEN_OPERATOR;
  if (first < 0 || first >= tables.operatorCount) return nullptr;
  const TScriptOperator* ops = tables.operators;
  for (i32 i = first; i < tables.operatorCount && std::strcmp(ops[i].name, ops[first].name) == 0; ++i) {
    if (ops[i].kind == kind && ops[i].level == level) return &ops[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Expressions

int CScriptCompiler::CompileExpression(u32 level, TScriptType& type) {
  // Higher levels bind more loosely. With * at level 1 and + at level 2, a + b * c reads a at
  // level 2, meets +, and takes b * c whole as the right operand, because operands come from level
  // 1.
  type = 0;
  if (level == 0) return CompileFactor(type);
  // Just an entry at the top level counts as nesting, so brackets, arguments and indexes are
  // limited while the plain descent through levels costs nothing.
  TNestGuard guard(nesting, level == tables.topLevel);
  if (nesting > SCRIPT_MAX_NESTING) return Error("Statements or expressions nested too deeply.");
  const u32 start = codeUsed;
  TScriptType left = 0;
  if (!CompileUnary(level, left)) return 0;
  for (;;) {
    // Level 1 is the first to see an index or a dot after a factor, so either binds tighter than
    // infix and prefix operators of level 2 and above.
    if (const TScriptOperator* index = FindOperator(SCRIPT_OP_INDEX, 0)) {
      if (!Advance()) return Error("Operand expected after opening %s operator", index->name);
      const u32 indexStart = codeUsed;
      TScriptType indexType = 0;
      if (!CompileExpression(tables.topLevel, indexType)) return 0;
      if (!left || !indexType) return Error("Missing operand value for index operator %s.", index->name);
      const i32 closing = tokenKind - SCRIPT_TOKEN_CLOSING;
      if (closing < 0 || closing >= tables.operatorCount ||
          std::strcmp(tables.operators[closing].Closing(), index->Closing()) != 0) {
        return Error("Can't find closing symbol of %s operator.", index->name);
      }
      if (!Advance()) return 0;
      if (!EmitBinary(*index, start, indexStart, left, indexType, left, "Index operator %s can not be applied.")) return 0;
      continue;
    }
    if (IsToken(SCRIPT_KW_DOT)) {
      if (!Advance()) return 0;
      if (!IsToken(SCRIPT_TOKEN_IDENT)) return Error("Identifier expected after '.'");
      if (std::strlen(ScriptTokenText(token)) >= SCRIPT_NAME_SIZE) return Error("Too long identifier");
      char name[SCRIPT_NAME_SIZE];
      std::strcpy(name, ScriptTokenText(token));
      if (!CompileCall(left, name, left, start)) return 0;
      continue;
    }
    const TScriptOperator* op = FindOperator(SCRIPT_OP_INFIX, level);
    if (!op) {
      type = left;
      return 1;
    }
    if (!Advance()) return Error("Operand expected after %s operator", op->name);
    // The rest of the level is compiled by recursion before this operator is emitted, so a = b = c
    // becomes a = (b = c).
    if (op->associativity == SCRIPT_ASSOC_RIGHT) {
      const u32 rightStart = codeUsed;
      TScriptType right = 0;
      if (!CompileExpression(level, right)) return 0;
      if (!left || !right) return Error("Missing operand value for infix operator %s.", op->name);
      return EmitBinary(*op, start, rightStart, left, right, type, INFIX_NOT_APPLIED);
    }
    // Each round emits the operator before reading further, so a - b - c becomes (a - b) - c, with
    // start still marking the first operand.
    for (;;) {
      const u32 rightStart = codeUsed;
      TScriptType right = 0;
      if (!CompileUnary(level, right)) return Error("Invalid operand after infix operator %s", op->name);
      // A missing value needs no test of its own: type id 0 fits no parameter, so no function is
      // found and the operator is reported as not applicable.
      if (!EmitBinary(*op, start, rightStart, left, right, left, INFIX_NOT_APPLIED)) return 0;
      op = FindOperator(SCRIPT_OP_INFIX, level);
      if (!op) {
        type = left;
        return 1;
      }
      if (!Advance()) return Error("Operand expected after %s operator", op->name);
    }
  }
}

// An operator is a two-argument function named by its symbol. positions[i] and positions[i + 1]
// enclose the code of argument i, so the start of the right operand is also the end of the left
// one.
int CScriptCompiler::EmitBinary(const TScriptOperator& op, u32 start, u32 rightStart, TScriptType left,
                                TScriptType right, TScriptType& type, const char* notApplied) {
  TCall call;
  std::strcpy(call.name, op.name);
  call.argCount = 2;
  call.argTypes[0] = left;
  call.argTypes[1] = right;
  call.positions[0] = start;
  call.positions[1] = rightStart;
  call.positions[2] = codeUsed;
  const i16 r = EmitCall(call, type);
  if (r == -2) return 0;
  if (r == -1) return Error(notApplied, op.name);
  if (r > 0) return Error("Operand %d of %s operator must be address", r, op.name);
  return 1;
}

// level must be at least 1, since the operand comes from the level below and 0 would wrap round.
// Both operator tokens are read before either call is emitted, and the prefix goes first: with
// both on one level, -a! means (-a)!.
int CScriptCompiler::CompileUnary(u32 level, TScriptType& type) {
  type = 0;
  const TScriptOperator* prefix = FindOperator(SCRIPT_OP_PREFIX, level);
  if (prefix && !Advance()) return 0;
  const u32 start = codeUsed;
  TScriptType operand = 0;
  if (!CompileExpression(level - 1, operand)) return 0;
  const TScriptOperator* postfix = FindOperator(SCRIPT_OP_POSTFIX, level);
  if (postfix && !Advance()) return 0;
  if (prefix && !ApplyOperator(*prefix, start, operand, operand, true)) return 0;
  if (postfix && !ApplyOperator(*postfix, start, operand, operand, false)) return 0;
  type = operand;
  return 1;
}

int CScriptCompiler::ApplyOperator(const TScriptOperator& op, u32 start, TScriptType operand, TScriptType& type,
                                   bool prefix) {
  const char* which = prefix ? "Prefix" : "Postfix";
  if (!operand) {
    return Error("Attempt to apply %s operator %s on missing value.", prefix ? "prefix" : "postfix", op.name);
  }
  TCall call;
  std::strcpy(call.name, op.name);
  call.argCount = 1;
  call.argTypes[0] = operand;
  call.positions[0] = start;
  call.positions[1] = codeUsed;
  const i16 r = EmitCall(call, type);
  if (r == -2) return 0;
  if (r == -1) {
    return Error("%s operator %s can not be applied to %stype %s", which, op.name,
                 ScriptTypeIsRef(operand) ? "pointer to " : "", TypeName(operand));
  }
  if (r > 0) return Error("%s operator %s expects address", which, op.name);
  return 1;
}

int CScriptCompiler::CompileFactor(TScriptType& type) {
  type = 0;
  const i32 kind = tokenKind;
  const bool constant = kind - SCRIPT_TOKEN_CONSTANT >= 0 &&
                        static_cast<u32>(kind - SCRIPT_TOKEN_CONSTANT) < tables.constants.size();
  if (kind == SCRIPT_TOKEN_INT || kind == SCRIPT_TOKEN_FLOAT || kind == SCRIPT_TOKEN_STRING ||
      kind == SCRIPT_KW_TRUE || kind == SCRIPT_KW_FALSE || constant) {
    return EmitConstant(0, type) == 1;
  }
  if (kind == SCRIPT_TOKEN_IDENT || kind == SCRIPT_KW_DOT) {
    // A leading "." is a member call on the variable named this.
    const char* text = kind == SCRIPT_KW_DOT ? "this" : ScriptTokenText(token);
    if (std::strlen(text) >= SCRIPT_NAME_SIZE) return Error("Too long identifier: %s", text);
    char name[SCRIPT_NAME_SIZE];
    std::strcpy(name, text);
    const TVariable* v = FindVariable(name);
    if (!v) return CompileCall(type, name, 0, 0);
    const bool ref = ScriptTypeIsRef(v->type);
    const TScriptTypeRecord* record = tables.GetType(ScriptTypeId(v->type));
    const u16 slot = ref ? tables.ptrSlot : (record ? record->copySlot : 0);
    if (!slot) return Error("Type %s can not be copied.", TypeName(v->type));
    // This 7-byte form, opcode, slot and frame offset, is what EmitConversion recognises when the
    // variable must be passed by address instead.
    if (!EmitOpSlotI32(OP_CONS_A, slot, v->offset)) return 0;
    // A value counts at least as much as the address it may become.
    const u32 size = SizeOf(v->type);
    AddDepth(static_cast<i32>(ref || size < SCRIPT_REF_SIZE ? SCRIPT_REF_SIZE : size));
    type = v->type;
    // The dot stays the current token, so that the loop in CompileExpression reads it as a member
    // access on this.
    return kind == SCRIPT_KW_DOT ? 1 : Advance();
  }
  if (kind == SCRIPT_KW_LPAREN) {
    if (!Advance()) return 0;
    if (!CompileExpression(tables.topLevel, type)) return 0;
    if (!IsToken(SCRIPT_KW_RPAREN)) return Error("Missing right bracket.");
    return Advance();
  }
  return Error("Unexpected starting token for factor.");
}

// Returns 1 on success, 0 on failure and -1 when the literal has no conversion to wanted; by then
// its code is already emitted, so -1 must end the compilation. type reports the literal's own type
// even after a conversion.
int CScriptCompiler::EmitConstant(TScriptType wanted, TScriptType& type) {
  type = 0;
  const i32 kind = tokenKind;
  TScriptLiteral literal;
  u8 bytes[4 + SCRIPT_MAX_STRING_CONSTANT + 1];
  u32 length = 0;
  if (kind == SCRIPT_TOKEN_INT || kind - SCRIPT_TOKEN_CONSTANT >= 0) {
    literal = tables.intLiteral;
    const i32 value = kind == SCRIPT_TOKEN_INT ? ScriptTokenInt(token)
                                                : tables.constants[kind - SCRIPT_TOKEN_CONSTANT].value;
    bytes[0] = OP_CONS_I;
    std::memcpy(bytes + 3, &value, 4);
    length = 7;
  } else if (kind == SCRIPT_TOKEN_FLOAT) {
    literal = tables.floatLiteral;
    const double value = ScriptTokenFloat(token);
    bytes[0] = OP_CONS_F;
    std::memcpy(bytes + 3, &value, 8);
    length = 11;
  } else if (kind == SCRIPT_TOKEN_STRING) {
    literal = tables.strLiteral;
    // The text ends at its first NUL, as the interpreter and the verifier
    // read it: no byte of script text may follow it into the code.
    const u32 field = static_cast<u32>(ScriptTokenStringField(token) - 1);
    const u32 chars = static_cast<u32>(strnlen(ScriptTokenString(token), field));
    if (chars > SCRIPT_MAX_STRING_CONSTANT) {
      return Error("String constant longer than %u characters.", static_cast<unsigned>(SCRIPT_MAX_STRING_CONSTANT));
    }
    bytes[0] = OP_CONS_S;
    std::memcpy(bytes + 3, ScriptTokenString(token), chars);
    bytes[3 + chars] = 0;
    // One opcode, two slot bytes, the text and its NUL: "ab" takes 4 + 2 = 6 bytes.
    length = 4 + chars;
  } else {
    literal = tables.boolLiteral;
    bytes[0] = OP_CONS_B;
    bytes[3] = kind == SCRIPT_KW_TRUE ? 1 : 0;
    length = 4;
  }
  if (!literal.slot) return Error("Unexpected starting token for factor.");
  std::memcpy(bytes + 1, &literal.slot, 2);
  if (!EmitBytes(bytes, length)) return 0;
  if (wanted && wanted != literal.typeId) {
    const TScriptTypeRecord* record = tables.GetType(literal.typeId);
    u16 slot = 0;
    for (u32 i = 0; record && i < record->conversionCount && !slot; ++i) {
      if (record->conversions[i].target == wanted) slot = record->conversions[i].slot;
    }
    if (!slot) return -1;
    if (!EmitOpSlot(OP_CALL, slot)) return 0;
  }
  // The literal is pushed first, then converted in place.
  const i32 literalSize = static_cast<i32>(SizeOf(literal.typeId));
  AddDepth(literalSize);
  // A 12-byte literal made into a 4-byte value moves the estimate by +12 and then by -8, so the
  // larger size is not missed.
  AddDepth(static_cast<i32>(SizeOf(wanted ? wanted : literal.typeId)) - literalSize);
  type = literal.typeId;
  return Advance();
}

// ---------------------------------------------------------------------------
// Calls

int CScriptCompiler::CompileCall(TScriptType& type, const char* name, TScriptType receiver, u32 receiverStart) {
  // Parentheses are optional: a bare name is a call with no arguments beyond the receiver. The
  // receiver's code was emitted before, so it becomes argument 1 and ends at the current end of
  // code.
  type = 0;
  char base[SCRIPT_NAME_SIZE];
  std::strcpy(base, name);
  if (!Advance()) return 0;
  TCall call;
  if (receiver) {
    call.argCount = 1;
    call.argTypes[0] = receiver;
    call.positions[0] = receiverStart;
    call.positions[1] = codeUsed;
  } else {
    call.positions[0] = codeUsed;
  }
  if (IsToken(SCRIPT_KW_LPAREN)) {
    if (!Advance()) return 0;
    if (!IsToken(SCRIPT_KW_RPAREN)) {
      for (;;) {
        if (call.argCount == SCRIPT_MAX_ARGS) return Error("Too many parameters for function.");
        TScriptType arg = 0;
        if (!CompileExpression(tables.topLevel, arg)) return 0;
        if (!arg) return Error("Parm %d of function %s has no value.", call.argCount + 1, base);
        call.argTypes[call.argCount++] = arg;
        call.positions[call.argCount] = codeUsed;
        if (IsToken(SCRIPT_KW_RPAREN)) break;
        if (!IsToken(SCRIPT_KW_COMMA)) return Error("Right bracket or comma expected");
        if (!Advance()) return 0;
      }
    }
    if (!Advance()) return 0;
  }
  if (!receiver) {
    std::strcpy(call.name, base);
    const i16 r = EmitCall(call, type);
    if (r == -2) return 0;
    if (r == -1) return Error("No matching function with name %s", base);
    if (r > 0) return Error("Param %d of %s type mismatch: address is required.", r, base);
    return 1;
  }
  // The member of the receiver's type, else of its base types in turn.
  char last[SCRIPT_NAME_SIZE];
  std::strcpy(last, base);
  u16 typeId = ScriptTypeId(receiver);
  for (u32 guard = 0; typeId && guard < SCRIPT_TYPE_TABLE_SIZE; ++guard) {
    const TScriptTypeRecord* record = tables.GetType(typeId);
    if (!record) break;
    if (std::strlen(record->name) + 2 + std::strlen(base) < SCRIPT_NAME_SIZE) {
      std::strcpy(call.name, record->name);
      std::strcat(call.name, "::");
      std::strcat(call.name, base);
      std::strcpy(last, call.name);
      // A result of -1 leaves the code untouched, so the same positions can be tried again for the
      // base type. Anything else ends the search, because arguments may already have been
      // converted.
      const i16 r = EmitCall(call, type);
      if (r == -2) return 0;
      if (r == 0) return 1;
      if (r > 0) return Error("Param %d of %s type mismatch: address is required.", r, call.name);
    }
    typeId = record->baseType;
  }
  return Error("No matching function with name %s", last);
}

// Returns 0 when the call is emitted, -1 when no single function fits, -2 for a failure that
// callers pass on without a message of their own, or the 1-based number of the argument that would
// have to be an address.
i16 CScriptCompiler::EmitCall(TCall& call, TScriptType& type) {
  u32 kinds[SCRIPT_MAX_ARGS] = {};
  const TScriptFuncDesc* desc = ResolveFunction(call, kinds);
  if (!desc) return -1;
  if (desc->latent) header.callsLatent = 1;
  // Last argument first: inserting code there leaves earlier positions valid.
  for (i32 i = call.argCount - 1; i >= 0; --i) {
    // With positions 0, 7 and 14, a 3-byte insertion at 7 would shift argument 2 to 10..17; going
    // backwards, argument 2 is finished before that happens.
    const int r = EmitConversion(call.argTypes[i], desc->argTypes[i], call.positions[i], call.positions[i + 1], kinds[i]);
    if (r < 0) return -2;
    if (r == 0) return static_cast<i16>(i + 1);
  }
  return EmitResolvedCall(*desc, type) ? 0 : -2;
}

// The arguments must already be on the stack in their final types. stackDelta is the net change of
// the call; a latent call counts its state on top of that.
int CScriptCompiler::EmitResolvedCall(const TScriptFuncDesc& desc, TScriptType& type) {
  if (desc.latent) {
    u8 bytes[5] = {OP_LATENT_CALL};
    std::memcpy(bytes + 1, &desc.slot, 2);
    std::memcpy(bytes + 3, &desc.latentStateSize, 2);
    if (!EmitBytes(bytes, sizeof(bytes))) return 0;
    AddDepth(desc.latentStateSize);
  } else if (!EmitOpSlotI32(OP_DBG_CALL, desc.slot, desc.stackDelta)) {
    return 0;
  }
  AddDepth(desc.stackDelta);
  type = desc.resultType;
  return 1;
}

// Edits the code of one argument between start and end. Returns 1 when done, 0 when an address is
// needed but the argument is not a plain variable, and -1 when code could not be inserted.
int CScriptCompiler::EmitConversion(TScriptType from, TScriptType to, u32 start, u32 end, u32 kind) {
  if (kind == SCRIPT_CONV_NONE) return 1;
  const i32 delta = static_cast<i32>(SizeOf(to)) - static_cast<i32>(SizeOf(from));
  if (kind == SCRIPT_CONV_TAKE_ADDRESS) {
    // Only a plain copy of a frame variable can become its address.
    if (end - start != 7 || code[start] != OP_CONS_A) return 0;
    // OP_CONS_A with slot and offset (1 + 2 + 4 = 7 bytes) shrinks to OP_PUSH_A with offset (1 + 4
    // = 5). The offset goes through push because its old and new places overlap, and the code
    // behind moves down by 2.
    u8 push[5] = {OP_PUSH_A};
    std::memcpy(push + 1, code + start + 3, 4);
    std::memcpy(code + start, push, 5);
    std::memmove(code + start + 5, code + start + 7, codeUsed - (start + 7));
    codeUsed -= 2;
  } else if (kind == SCRIPT_CONV_DEREF) {
    u8 bytes[3] = {OP_DEREF};
    const u16 slot = tables.GetType(ScriptTypeId(to))->copySlot;
    std::memcpy(bytes + 1, &slot, 2);
    if (!InsertBytes(end, bytes, sizeof(bytes))) return -1;
  } else {
    u8 bytes[7] = {OP_DBG_CALL};
    // Any other kind is itself the slot of a conversion function, so slot numbers must not
    // coincide with the SCRIPT_CONV values.
    const u16 slot = static_cast<u16>(kind);
    std::memcpy(bytes + 1, &slot, 2);
    std::memcpy(bytes + 3, &delta, 4);
    if (!InsertBytes(end, bytes, sizeof(bytes))) return -1;
  }
  AddDepth(delta);
  return 1;
}

bool CScriptCompiler::InBaseChain(u16 typeId, u16 wanted) const {
  const TScriptTypeRecord* record = tables.GetType(typeId);
  for (u32 guard = 0; record && record->baseType && guard < SCRIPT_TYPE_TABLE_SIZE; ++guard) {
    if (record->baseType == wanted) return true;
    record = tables.GetType(record->baseType);
  }
  return false;
}

bool CScriptCompiler::FindConversion(TScriptType from, TScriptType to, u32& kind, u32& cost) const {
  kind = SCRIPT_CONV_NONE;
  cost = 0;
  const u16 f = ScriptTypeId(from);
  const u16 t = ScriptTypeId(to);
  // Comes before the equality test, so a missing value fits no parameter at all.
  if (f == 0) return false;
  if (from == to) return true;
  const bool fromRef = ScriptTypeIsRef(from);
  const bool toRef = ScriptTypeIsRef(to);
  if (fromRef && toRef) return InBaseChain(f, t);
  if (fromRef) {
    const TScriptTypeRecord* target = tables.GetType(t);
    if ((t == f || InBaseChain(f, t)) && target && target->copySlot) {
      kind = SCRIPT_CONV_DEREF;
      cost = COST_ADDRESS;
      return true;
    }
    return false;
  }
  if (toRef && (t == f || InBaseChain(f, t))) {
    kind = SCRIPT_CONV_TAKE_ADDRESS;
    cost = COST_ADDRESS;
    return true;
  }
  // A derived value may pass as its base without a conversion if the sizes match, because its
  // bytes stay on the stack as they are.
  if (!toRef && InBaseChain(f, t) && SizeOf(from) == SizeOf(to)) return true;
  const TScriptTypeRecord* record = tables.GetType(f);
  for (u32 i = 0; record && i < record->conversionCount; ++i) {
    if (record->conversions[i].target == to) {
      kind = record->conversions[i].slot;
      cost = record->conversions[i].cost;
      return true;
    }
  }
  return false;
}

// Adds up the conversion costs of each candidate with the right number of arguments. For costs 5,
// 5 and 3 the second ties with the first, then the third is cheaper and clears the tie; 3, 5, 3
// ends tied. kinds receives the edits of the candidate last taken as best and must hold
// SCRIPT_MAX_ARGS entries.
const TScriptFuncDesc* CScriptCompiler::ResolveFunction(const TCall& call, u32* kinds) {
  const std::vector<u32>* candidates = tables.FunctionsNamed(call.name);
  if (!candidates) return nullptr;
  const TScriptFuncDesc* best = nullptr;
  u32 bestCost = 0;
  bool tied = false;
  for (u32 index : *candidates) {
    const TScriptFuncDesc& desc = tables.functions[index];
    if (desc.argCount != call.argCount) continue;
    u32 cost = 0;
    u32 argKinds[SCRIPT_MAX_ARGS] = {};
    bool fits = true;
    for (u32 i = 0; i < call.argCount && fits; ++i) {
      u32 argCost = 0;
      fits = FindConversion(call.argTypes[i], desc.argTypes[i], argKinds[i], argCost);
      cost += argCost;
    }
    if (!fits) continue;
    // On equal cost the later descriptor wins, but the call is then ambiguous.
    if (best && cost > bestCost) continue;
    tied = best && cost == bestCost;
    best = &desc;
    bestCost = cost;
    std::memcpy(kinds, argKinds, sizeof(argKinds));
  }
  if (best && tied) {
    Error("Cannot resolve function call for %s", call.name);
    return nullptr;
  }
  return best;
}
