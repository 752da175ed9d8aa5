#pragma once

#include "engine/script/ScriptValues.h"
#include "zovm/base/CObject.h"

class CScriptVM;

// The built-in script functions, in groups that RegisterScriptBuiltins
// registers at their places in its order (which fixes the handler slots):
// each registers its functions in the order listed and answers the first
// registration error. (Sleep and KillScript live with the built-ins.)
// abs and Write(int).
[[nodiscard]] TErrorId RegisterBuiltinIntFuncs(CScriptVM& vm);
// sqrt, Int and Write(float).
[[nodiscard]] TErrorId RegisterBuiltinFloatFuncs(CScriptVM& vm);
// Write(pstr) and Write(str).
[[nodiscard]] TErrorId RegisterBuiltinTextWriteFuncs(CScriptVM& vm);
// StrCmp, StrCat, ParseStr, FindChrPos, GetChr, IsNull, StrLen, StrMid, Str2Int.
[[nodiscard]] TErrorId RegisterBuiltinStrFuncs(CScriptVM& vm);
// Point, point::x/y (value and reference forms), point::Set, SetLen, Len,
// Rot, InRect, IntoRect, Dist, and Dist.
[[nodiscard]] TErrorId RegisterBuiltinPointFuncs(CScriptVM& vm);
// The value forms of point::x and point::y: pop a point, push the field
// (the dispatch loop performs them inline).
i32 ScriptPointXHandler(TScriptStack& stack, const void* operand);
i32 ScriptPointYHandler(TScriptStack& stack, const void* operand);
// rect::left/top/right/bottom, width, height, the reference forms of the
// four bounds, rect::Set, Center, IntersectRects, AddRects.
[[nodiscard]] TErrorId RegisterBuiltinRectFuncs(CScriptVM& vm);

// Int of a float: truncated toward zero to 64 bits, the low 32 bits kept;
// NaN and values outside the 64-bit range give 0.
i32 ScriptFloatToInt(double value);

// The floor of the square root of value (at most 0xFFFF).
u32 ScriptISqrt(u32 value);

// Sine and cosine by one fixed sequence of double operations (no library
// call), so synchronised script results are the same on every machine.
// Accurate to about one unit in the last place for |x| below 2^20 * pi/2;
// beyond that still deterministic, less accurate.
void ScriptSinCos(double x, double& sine, double& cosine);

// The name under which the script registry holds the block that the running
// interpreter runs; null without a running interpreter, block or entry.
const char* CurrentScriptName();
