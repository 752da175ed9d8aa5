/*
 * Implements the script functions abs, sqrt, Int and the four forms of Write, and registers them
 * in groups. A handler pops its arguments from the script stack, pushes its result if it has one
 * and lets the script go on; the Write forms turn their value into text for ScriptDebugTrace. The
 * types given at registration must match what the handler pops, since the handlers check nothing
 * themselves.
 */
#include "engine/script/ScriptBuiltinFuncs.h"

#include <cmath>
#include <cstdio>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "zovm/base/Strings.h"

#include "zovm/base/SyncGuard.h"

namespace {

i32 AbsHandler(TScriptStack& stack, const void*) {
  const i32 v = stack.Pop<i32>();
  // In unsigned arithmetic, so the smallest int stays itself instead of overflowing.
  stack.Push(v < 0 ? static_cast<i32>(0u - static_cast<u32>(v)) : v);
  return SCRIPT_CONTINUE;
}

i32 WriteIntHandler(TScriptStack& stack, const void*) {
  char text[16];
  // The longest text, "-2147483648", takes 12 bytes with its terminator.
  FastFormat(text, sizeof(text), "%d", stack.Pop<i32>());
  ScriptDebugTrace(text);
  return SCRIPT_CONTINUE;
}

// A negative argument pushes NaN; the script is not stopped.
i32 SqrtHandler(TScriptStack& stack, const void*) {
  stack.Push(std::sqrt(stack.Pop<double>()));
  return SCRIPT_CONTINUE;
}

i32 IntHandler(TScriptStack& stack, const void*) {
  stack.Push(ScriptFloatToInt(stack.Pop<double>()));
  return SCRIPT_CONTINUE;
}

i32 WriteFloatHandler(TScriptStack& stack, const void*) {
  // "%f" of the largest double has 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof(text), "%f", stack.Pop<double>());
  ScriptDebugTrace(text);
  return SCRIPT_CONTINUE;
}

i32 WritePstrHandler(TScriptStack& stack, const void*) {
  // The slot has a fixed size whatever the text's length: a length byte, then the characters
  // without a terminator, which is why the text is copied out.
  stack.sp -= SCRIPT_PSTR_SIZE;
  char text[SCRIPT_PSTR_SIZE];
  const u32 length = stack.sp[0];
  std::memcpy(text, stack.sp + 1, length);
  text[length] = 0;
  ScriptDebugTrace(text);
  return SCRIPT_CONTINUE;
}

i32 WriteStrHandler(TScriptStack& stack, const void*) {
  TScriptStr* str = stack.PopStr();
  ScriptDebugTrace(ScriptStrText(str));
  // Released after the trace, which still reads the string's text.
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 ScriptFloatToInt(double value) {
  // 2^63: the first value (and, negated, the last) outside the 64-bit range.
  constexpr double LIMIT = 9223372036854775808.0;
  // Converting a double outside the target's range is undefined in C++, so the test must come
  // before the cast.
  if (!(value >= -LIMIT && value < LIMIT)) return 0;  // NaN fails both tests
  // -1.9 gives -1, and 4294967301.0 (2^32 + 5) gives 5.
  return static_cast<i32>(static_cast<u32>(static_cast<u64>(static_cast<i64>(value))));
}

const char* CurrentScriptName() {
  const CInterpreter* interpreter = ScriptCurrentInterpreter();
  if (!interpreter || !interpreter->GetBlock() || !g_ScriptRegistry) return nullptr;
  return g_ScriptRegistry->FindNameByBlock(interpreter->GetBlock());
}

// The first failure ends the group; functions registered before it are not taken back here.
TErrorId RegisterBuiltinIntFuncs(CScriptVM& vm) {
  if (TErrorId err = vm.RegisterFunction(AbsHandler, "abs", SCRIPT_TYPE_INT, {SCRIPT_TYPE_INT})) return err;
  return vm.RegisterFunction(WriteIntHandler, "Write", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
}

TErrorId RegisterBuiltinFloatFuncs(CScriptVM& vm) {
  if (TErrorId err = vm.RegisterFunction(SqrtHandler, "sqrt", SCRIPT_TYPE_FLOAT, {SCRIPT_TYPE_FLOAT})) return err;
  if (TErrorId err = vm.RegisterFunction(IntHandler, "Int", SCRIPT_TYPE_INT, {SCRIPT_TYPE_FLOAT})) return err;
  return vm.RegisterFunction(WriteFloatHandler, "Write", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_FLOAT});
}

TErrorId RegisterBuiltinTextWriteFuncs(CScriptVM& vm) {
  if (TErrorId err = vm.RegisterFunction(WritePstrHandler, "Write", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_PSTR})) return err;
  return vm.RegisterFunction(WriteStrHandler, "Write", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_STR});
}
