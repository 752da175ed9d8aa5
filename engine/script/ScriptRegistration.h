#pragma once

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"

// Keeps the first error of a run of registrations as the tables' state, with
// which CScriptVM::Init then fails: a script VM missing one of its functions
// is never used.
inline void KeepFirstError(CScriptVM& vm, TErrorId err) {
  CScriptTables& tables = vm.GetTables();
  if (err && !tables.state) tables.state = err;
}

// Registers one native function; an error lands in the tables' state (see
// KeepFirstError).
inline void RegisterNative(CScriptVM& vm, TScriptHandler handler, const char* name, TScriptType result,
                           std::initializer_list<TScriptType> args) {
  KeepFirstError(vm, vm.RegisterFunction(handler, name, result, args));
}

// The handler to register for a native that reads the current interpreter
// (ScriptCurrentInterpreter), itself or through anything it calls: runs set
// it for no native, so this one sets it for the call, to the interpreter
// whose stack the call works on (null for a stack of none), and restores it
// after. A native registered otherwise that reads it fails in Test builds.
template <TScriptHandler HANDLER>
i32 ScriptReadsCurrent(TScriptStack& stack, const void* operand) {
  const CScriptCurrentScope scope(stack.interpreter);
  return HANDLER(stack, operand);
}
