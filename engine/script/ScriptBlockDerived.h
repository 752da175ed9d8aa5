#pragma once

#include "engine/script/TScriptBlock.h"

class CScriptVM;
struct TScriptFastCode;

// Per block, what binding and running it work out once: the header and the
// parameter list's offsets, and the translated code the interpreter runs.
// Made for one VM state (its serial); ScriptBlockDerivedFor makes a new one
// when the VM changed since. Older ones stay (a run may still use them)
// until the block is freed.
struct TScriptBlockDerived {
  TScriptBlockDerived* older = nullptr;  // owned
  const CScriptVM* vm = nullptr;
  u64 vmSerial = 0;
  TScriptBlockHeader header;
  // End offset of each entry of the parameter list (result first) from the stack base.
  static constexpr u32 MAX_ENTRIES = 17;
  u32 entryEnds[MAX_ENTRIES] = {};
  u32 entryCount = 0;
  // Built on the first run, owned; null until then or when the code cannot be translated.
  TScriptFastCode* fast = nullptr;
  bool fastTried = false;
};

// The derived data of a block for vm, made (or remade) as needed; null only
// when memory runs out.
TScriptBlockDerived* ScriptBlockDerivedFor(const CScriptVM& vm, const TScriptBlock* block);

// Frees translated code (defined beside its record).
void ScriptFastCodeFree(TScriptFastCode* fast);
