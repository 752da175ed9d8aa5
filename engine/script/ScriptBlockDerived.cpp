/*
 * Works out, for one block and one VM state, how the result and the parameters are placed and
 * released and which shortcuts a call may take. ScriptBlockDerivedMake first walks the entries to
 * fill sizes, end offsets and placement, then folds them into block-wide flags; plainArgs comes
 * first because the int-argument count and the direct path build on it. The finished record is put
 * on the block in front of the one it replaces, and ScriptBlockDerivedFree takes down that chain.
 */
#include "engine/script/ScriptBlockDerived.h"

#include <new>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"

#include "zovm/base/SyncGuard.h"

// The link is read before the delete because it lives in the record being freed. A null chain does
// nothing.
void ScriptBlockDerivedFree(TScriptBlockDerived* derived) {
  while (derived) {
    TScriptBlockDerived* older = derived->older;
    ScriptFastCodeFree(derived->fast);
    delete derived;
    derived = older;
  }
}

TScriptBlockDerived* ScriptBlockDerivedMake(const CScriptVM& vm, const TScriptBlock* block) {
  TScriptBlockDerived* const current = ScriptBlockGetDerived(block);
  auto* derived = new (std::nothrow) TScriptBlockDerived;
  if (!derived) return nullptr;
  derived->older = current;
  derived->vmSerial = vm.GetSerial();
  derived->header = ScriptBlockReadHeader(block);
  const CScriptTables& tables = vm.GetTables();
  const TScriptBlockHeader& h = derived->header;
  // Entry 0 is the result, so three parameters give four entries. A longer list than
  // SCRIPT_MAX_ARGS is cut to fit the arrays, and the count test for plainArgs below then fails.
  derived->entryCount = h.paramCount < SCRIPT_MAX_ARGS ? h.paramCount + 1u : SCRIPT_MAX_ARGS + 1u;
  const TScriptHandler* handlers = vm.GetHandlerTable();
  const u8* inlineOps = vm.GetInlineOpTable();
  u32 end = 0;
  for (u32 i = 0; i < derived->entryCount; ++i) {
    const TScriptType type = h.EntryType(i);
    derived->entryBytes[i] = tables.SizeOf(type);
    end += derived->entryBytes[i];
    // A running sum: entries of 4, 4 and 8 bytes end at 4, 8 and 16.
    derived->entryEnds[i] = end;
    TScriptEntryInfo& e = derived->entries[i];
    const u16 id = ScriptTypeId(type);
    e.record = id ? tables.GetType(id) : nullptr;
    if (id == 0) {
      // Type id 0 is accepted for the result alone; as a parameter it has no bytes to place.
      e.place = i == 0 ? TScriptEntryInfo::EPlace::NONE : TScriptEntryInfo::EPlace::BAD;
    } else if (!e.record) {
      e.place = TScriptEntryInfo::EPlace::BAD;
    } else if (ScriptTypeIsRef(type)) {
      e.place = TScriptEntryInfo::EPlace::REF;
      e.refused = e.record->nativeIn != nullptr;
      e.releaseSlot = tables.unptrSlot;
    } else if (e.record->nativeIn) {
      e.place = TScriptEntryInfo::EPlace::NATIVE;
      e.releaseSlot = e.record->destroySlot;
      derived->setupCallsNatives = true;
    } else {
      // Destructible kinds (those with a persist handler) cannot be made from raw bytes.
      e.place = TScriptEntryInfo::EPlace::VALUE;
      e.refused = vm.GetHandler(ScriptTypeSlot(id, SCRIPT_SLOT_PERSIST)) != nullptr;
      e.releaseSlot = e.record->destroySlot;
    }
    // One entry whose release needs a real call clears the block-wide flag for good.
    e.releaseOnlyDrops = !e.releaseSlot || !handlers[e.releaseSlot] ||
                         inlineOps[e.releaseSlot] == static_cast<u8>(EScriptInlineOp::INT_DESTROY);
    derived->releaseOnlyDrops = derived->releaseOnlyDrops && e.releaseOnlyDrops;
  }
  bool plain = derived->entryCount == h.paramCount + 1u && end <= h.stackBytes + 1u;
  for (u32 i = 0; i < derived->entryCount && plain; ++i) {
    const TScriptEntryInfo& e = derived->entries[i];
    plain = (e.place == TScriptEntryInfo::EPlace::NONE) ||
            (e.place == TScriptEntryInfo::EPlace::VALUE && !e.refused);
  }
  derived->plainArgs = plain;
  derived->firstArgEntry = derived->entryCount && derived->entries[0].place == TScriptEntryInfo::EPlace::NONE ? 1 : 0;
  bool ints = plain;
  for (u32 i = derived->firstArgEntry; i < derived->entryCount && ints; ++i) ints = derived->entryBytes[i] == 4;
  // With a result that is not void, entry 0 counts too: an int result and two int parameters give
  // 3, a void result and the same parameters give 2.
  if (ints) derived->intArgCount = derived->entryCount - derived->firstArgEntry;
  const TScriptEntryInfo& result = derived->entries[0];
  if (derived->entryCount && (h.resultType & SCRIPT_TYPE_OUT) && result.place == TScriptEntryInfo::EPlace::VALUE &&
      !result.record->nativeOut) {
    derived->resultCopyBytes = derived->entryBytes[0];
  }
  if (plain && (ScriptTypeId(h.resultType) == 0 || (h.resultType & SCRIPT_TYPE_OUT))) {
    derived->directCall = true;
    derived->directResultBytes = derived->firstArgEntry ? 0 : derived->entryBytes[0];
    // A 4-byte result with parameters of 4 and 8 bytes ends at 16, so 12 bytes are popped and 4
    // pushed.
    derived->directParamBytes = derived->entryEnds[derived->entryCount - 1] - derived->directResultBytes;
    derived->directShape = ScriptCallShape(derived->directParamBytes, derived->directResultBytes);
  }
  // Done last, so a failed allocation leaves the block with its current record and nobody finds a
  // half-filled one.
  ScriptBlockSetDerived(block, derived);
  // The block's record was another's: call frames that stood for it
  // (their fused calls know it by its block) forget it.
  if (current) ScriptMoveRunCodeEpoch();
  return derived;
}
