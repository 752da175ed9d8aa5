#pragma once

#include "engine/script/CScriptVM.h"

// Keeps the first error of a run of registrations as the tables' state, with
// which CScriptVM::Init then fails: a script VM missing one of its functions
// is never used.
inline void KeepFirstError(CScriptVM& vm, TErrorId err) {
  CScriptTables& tables = vm.GetTables();
  if (err && !tables.state) tables.state = err;
}
