#include "engine/script/ScriptBlockDerived.h"

#include <new>

#include "engine/script/CScriptVM.h"

void ScriptBlockDerivedFree(TScriptBlockDerived* derived) {
  while (derived) {
    TScriptBlockDerived* older = derived->older;
    ScriptFastCodeFree(derived->fast);
    delete derived;
    derived = older;
  }
}

TScriptBlockDerived* ScriptBlockDerivedFor(const CScriptVM& vm, const TScriptBlock* block) {
  TScriptBlockDerived* const current = ScriptBlockGetDerived(block);
  if (current && current->vm == &vm && current->vmSerial == vm.GetSerial()) return current;
  auto* derived = new (std::nothrow) TScriptBlockDerived;
  if (!derived) return nullptr;
  derived->older = current;
  derived->vm = &vm;
  derived->vmSerial = vm.GetSerial();
  derived->header = ScriptBlockReadHeader(block);
  const CScriptTables& tables = vm.GetTables();
  const TScriptBlockHeader& h = derived->header;
  derived->entryCount = h.paramCount < SCRIPT_MAX_ARGS ? h.paramCount + 1u : SCRIPT_MAX_ARGS + 1u;
  u32 end = 0;
  for (u32 i = 0; i < derived->entryCount; ++i) {
    end += tables.SizeOf(h.EntryType(i));
    derived->entryEnds[i] = end;
  }
  ScriptBlockSetDerived(block, derived);
  return derived;
}
