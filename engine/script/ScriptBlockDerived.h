#pragma once

#include "engine/script/CScriptVM.h"
#include "engine/script/TScriptBlock.h"

struct TScriptFastCode;
struct TScriptTypeRecord;

// How an entry of the parameter list (the result, then each parameter) is
// placed, read back and released.
struct TScriptEntryInfo {
  enum class EPlace : u8 {
    NONE,    // a void result: nothing is placed
    BAD,     // cannot be placed (void parameter, unknown type)
    REF,     // a reference: 6 bytes
    NATIVE,  // made from text by the type's native-in function
    VALUE,   // raw bytes from the caller
  };
  EPlace place = EPlace::BAD;
  // A reference to a type with a native-in function, or a raw value of a
  // destructible type: refused when placed.
  bool refused = false;
  const TScriptTypeRecord* record = nullptr;
  // What releasing the entry calls (~ptr() for references, the type's destroy
  // handler for values), 0 when nothing; and whether that call only drops
  // the bytes, so that releasing may skip it.
  u16 releaseSlot = 0;
  bool releaseOnlyDrops = true;
};

// Per block, what binding and running it work out once: the header and the
// parameter list's offsets, and the translated code the interpreter runs.
// Made for one VM state (its serial); ScriptBlockDerivedFor makes a new one
// when the VM changed since. Older ones stay (a run may still use them)
// until the block is freed.
struct TScriptBlockDerived {
  TScriptBlockDerived* older = nullptr;  // owned
  u64 vmSerial = 0;
  TScriptBlockHeader header;
  // End offset of each entry of the parameter list (result first) from the stack base.
  static constexpr u32 MAX_ENTRIES = 17;
  u32 entryEnds[MAX_ENTRIES] = {};
  u32 entryCount = 0;
  TScriptEntryInfo entries[MAX_ENTRIES];
  // Placing the entries calls a native-in function (which runs with the
  // interpreter as the current one).
  bool setupCallsNatives = false;
  // Releasing every entry only drops bytes: unwinding with an empty value
  // chain has nothing to call.
  bool releaseOnlyDrops = true;
  // Every entry is a void result or a raw value the caller gives (no
  // reference, no native-in text, nothing refused) and the list fits the
  // stack: set-up copies the arguments' bytes and checks only their kinds
  // and sizes. firstArgEntry is 1 for a void result (it takes no argument).
  bool plainArgs = false;
  // plainArgs with at least one argument, every one a 4-byte value (ints,
  // ids, handles): their number, else 0. The engine places such lists with
  // one compare per argument.
  u32 intArgCount = 0;
  u32 firstArgEntry = 0;
  // The bytes of each entry (its end minus the end of the one before).
  u32 entryBytes[MAX_ENTRIES] = {};
  // The bytes of an OUT result that reading it back copies as they stand (a
  // raw value with no native-out function), else 0.
  u32 resultCopyBytes = 0;
  // The direct path (ScriptCallFromStack) serves the block: plain arguments
  // and an OUT or void result; then the result's and the parameters' bytes.
  bool directCall = false;
  u32 directResultBytes = 0;
  u32 directParamBytes = 0;
  // ScriptCallShape(directParamBytes, directResultBytes) where the direct
  // path serves the block, else all ones (no call has it): a call whose slot pops
  // and pushes those bytes (its stack room checked already) is served by
  // the one compare.
  u64 directShape = ~u64{0};
  // Built on the first run, owned; null until then or when the code cannot be translated.
  TScriptFastCode* fast = nullptr;
  bool fastTried = false;
};

// The bytes a call pops and pushes, as one word (see directShape).
constexpr u64 ScriptCallShape(u32 popBytes, u32 pushBytes) { return u64{popBytes} | u64{pushBytes} << 32; }

// The derived data of a block for vm, made (or remade) as needed; null only
// when memory runs out.
TScriptBlockDerived* ScriptBlockDerivedMake(const CScriptVM& vm, const TScriptBlock* block);
inline TScriptBlockDerived* ScriptBlockDerivedFor(const CScriptVM& vm, const TScriptBlock* block) {
  TScriptBlockDerived* current = ScriptBlockGetDerived(block);
  // No two VMs ever hold the same serial, so it alone tells the VM too.
  if (current && current->vmSerial == vm.GetSerial()) return current;
  return ScriptBlockDerivedMake(vm, block);
}

// Frees translated code (defined beside its record).
void ScriptFastCodeFree(TScriptFastCode* fast);
