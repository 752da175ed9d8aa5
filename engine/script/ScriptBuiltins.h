#pragma once

#include "engine/script/ScriptValues.h"

class CScriptVM;

// Conversion costs of the built-in types.
inline constexpr u16 SCRIPT_COST_INT_TO_FLOAT = 30;
inline constexpr u16 SCRIPT_COST_BOOL_TO_PSTR = 50;
inline constexpr u16 SCRIPT_COST_BOOL_TO_INT = 15;
inline constexpr u16 SCRIPT_COST_INT_TO_STR = 50;
inline constexpr u16 SCRIPT_COST_PSTR_TO_STR = 15;

// The binding stamp text of the built-ins (StrSumHashMod of it, modulo 0x10000000).
inline constexpr char SCRIPT_BUILTINS_STAMP_TEXT[] = "Mon Oct 25 15:48:46 2004";

// The first registrar: reference and literal handlers, the basic types and
// containers, native argument handlers, the operator table, conversions and
// the operator functions and built-in functions, in the order that fixes the
// handler slots. Answers its binding stamp.
i32 RegisterScriptBuiltins(CScriptVM& vm);

// Handlers the game-object registrars use for their object types (20..46):
// construct pushes the null reference; copy pushes 6 bytes; destroy drops 6
// bytes; the truth test is true when the reference resolves. ScriptObjAssign
// ("=" object reference, object value) stores the value where the reference
// resolves and stores nothing when it does not.
i32 ScriptObjConstruct(TScriptStack& stack, const void* operand);
i32 ScriptObjCopy(TScriptStack& stack, const void* operand);
i32 ScriptObjDestroy(TScriptStack& stack, const void* operand);
i32 ScriptObjTruth(TScriptStack& stack, const void* operand);
i32 ScriptObjAssign(TScriptStack& stack, const void* operand);

// Registers a 4-byte value type that behaves as an int (made 0, copied and
// dropped as its 4 bytes, true when not 0), with int as its base type. It
// takes the int type's own handlers, so that the dispatch loop and translated
// code run its copies and tests inline as they run an int's.
TErrorId ScriptRegisterIntValueType(CScriptVM& vm, const char* name, u16 typeId);

// Native argument handlers of pstr and str.
bool ScriptPstrFromArg(TScriptStack& stack, const TScriptArg& arg);
bool ScriptPstrToText(const u8* value, void* buffer, u32 bufferSize);
bool ScriptStrFromArg(TScriptStack& stack, const TScriptArg& arg);
bool ScriptStrToText(const u8* value, void* buffer, u32 bufferSize);

// Built-in handlers whose effect the interpreter performs in its dispatch
// loop instead of calling them; the effect is exactly the handler's.
enum class EScriptInlineOp : u8 {
  NONE,
  INT_CONSTRUCT,   // push 0
  INT_COPY,        // push the 4 bytes at the operand
  INT_DESTROY,     // drop 4 bytes
  INT_LITERAL,     // push the i32 operand
  INT_TRUTH,       // pop an i32, true when not 0
  BOOL_TRUTH,      // pop a byte, true when not 0
  INT_ASSIGN,      // "=" (int*, int)
  INT_ADD_ASSIGN,  // "+=" (int*, int) -> int
  INT_SUB_ASSIGN,  // "-=" (int*, int) -> int
  INT_ADD,
  INT_SUB,
  INT_MUL,
  INT_EQ,
  INT_NE,
  INT_LT,
  INT_GT,
  INT_LE,
  INT_GE,
  COPY_8,          // push the 8 bytes at the operand (float, point)
  POINT_ASSIGN,    // "=" (point*, point)
  POINT_X,         // point::x of a point value
  POINT_Y,         // point::y of a point value
};
// The inline form of a handler, NONE for any other handler.
EScriptInlineOp ScriptBuiltinInlineOp(TScriptHandler handler);

// The str handlers translated code recognises: the copy, the literal,
// "==" / "!=" of two strs, "=", the int made text and "+" of two strs.
enum class EScriptStrHandler : u8 { COPY, LITERAL, EQ, NE, ASSIGN, INT_TO_STR, CONCAT };
TScriptHandler ScriptStrHandler(EScriptStrHandler which);
// The total size of the string of a number made text: a whole block of the
// heap's second size class, 20 characters, so that a short name fits in
// front of the longest number without a new string.
inline constexpr u32 SCRIPT_NUMBER_STR_TOTAL =
    2 * CScriptHeap::STR_BLOCK_GRAIN - (static_cast<u32>(offsetof(TScriptStr, text)) - 4);

// Two's complement wrapping int arithmetic, without signed overflow.
inline i32 ScriptIntWrapAdd(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline i32 ScriptIntWrapSub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
inline i32 ScriptIntWrapMul(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }

// Integer division and remainder as scripts define them: a zero divisor gives
// the dividend (quotient) or 0 (remainder); INT_MIN / -1 is INT_MIN and
// INT_MIN % -1 is 0, never a trap.
i32 ScriptIntDiv(i32 a, i32 b);
i32 ScriptIntMod(i32 a, i32 b);
