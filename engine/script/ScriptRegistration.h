#pragma once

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
