/*
 * Gives scripts a list of squads as a 4-byte value, an index into a shared pool of slots, and
 * keeps the slot's holder count in step as the VM constructs, copies and destroys such values. The
 * handlers pop their arguments last to first, release the list copy through PopList and then work
 * on the slot. The cursor lives in the slot, not in the script value, so variables copied from one
 * another move it together. A typical walk is Rewind, then Cur and Next until EOL answers true.
 * Squads are kept as words and looked up again when their data is needed.
 */
#include "game/ai/SquadListNatives.h"

#include <cstring>

#include "engine/core/CHandleObject.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXAI.h"
#include "game/ai/TVXSquad.h"
#include "game/modes/UserInput.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A new variable takes no slot; the first ListAdd on it allocates one.
i32 ListConstruct(TScriptStack& s, const void*) {
  s.Push<i32>(SQUAD_LIST_NONE);
  return 0;
}
// The retain pairs with the free in ListDestroy or PopList. Without it, dropping the copy would
// take away the original variable's holder.
i32 ListCopy(TScriptStack& s, const void* from) {
  i32 index = SQUAD_LIST_NONE;
  std::memcpy(&index, from, 4);
  SquadListRetain(index);
  s.Push<i32>(index);
  return 0;
}
i32 ListDestroy(TScriptStack& s, const void*) {
  SquadListFree(s.Pop<i32>());
  return 0;
}

// A list argument: the value is a copy the call owns, so popping it drops
// its holder. The slot lives on as long as the variable it was copied from.
i32 PopList(TScriptStack& s) {
  const i32 index = s.Pop<i32>();
  SquadListFree(index);
  return index;
}

// The low 4 bits are the 0-based player, the next 12 the squad index: 0x52 is squad 5 of player 2.
TVXSquad* SquadOfWord(u32 word) {
  return GetPlayerSquad(static_cast<i32>(word & 0xF), static_cast<i32>((word >> 4) & 0xFFF));
}

// The open list of an index (in use, cursor on a squad), null otherwise.
TSquadListSlot* OpenList(i32 index) {
  TSquadListSlot* slot = SquadListGet(index);
  return slot && slot->IsOpen() ? slot : nullptr;
}

i32 ListIsValid(TScriptStack& s, const void*) {
  s.PushBool(SquadListGet(PopList(s)) != nullptr);
  return SCRIPT_CONTINUE;
}

// An index naming no list also answers true, so a loop over an unset variable ends at once.
i32 ListEOL(TScriptStack& s, const void*) {
  s.PushBool(OpenList(PopList(s)) == nullptr);
  return SCRIPT_CONTINUE;
}

// Answers whether there is a squad to read after the reset; false for an empty list or none.
i32 ListRewind(TScriptStack& s, const void*) {
  TSquadListSlot* slot = SquadListGet(PopList(s));
  if (slot) slot->cursor = 0;
  s.PushBool(slot && slot->Size() != 0);
  return SCRIPT_CONTINUE;
}

// The cursor stops at Size(). With two squads the first call moves it 0 to 1 and answers true, the
// second 1 to 2 and answers false, and later calls leave it at 2.
i32 ListNext(TScriptStack& s, const void*) {
  TSquadListSlot* slot = SquadListGet(PopList(s));
  bool on = false;
  if (slot && slot->cursor < slot->Size()) {
    ++slot->cursor;
    on = slot->cursor < slot->Size();
  }
  s.PushBool(on);
  return SCRIPT_CONTINUE;
}

i32 ListCur(TScriptStack& s, const void*) {
  const TSquadListSlot* slot = OpenList(PopList(s));
  s.Push<i32>(slot ? static_cast<i32>((*slot->squads)[slot->cursor]) : 0);
  return SCRIPT_CONTINUE;
}

// Counts through OpenList, so a list whose cursor has run past the end answers 0 until it is
// rewound.
i32 ListSize(TScriptStack& s, const void*) {
  const TSquadListSlot* slot = OpenList(PopList(s));
  s.Push<i32>(slot ? static_cast<i32>(slot->Size()) : 0);
  return SCRIPT_CONTINUE;
}

i32 ListEval(TScriptStack& s, const void*) {
  const TSquadListSlot* slot = OpenList(PopList(s));
  // Summed in 64 bits and clamped at the end, so many strong squads cannot wrap the script's
  // 32-bit result.
  i64 sum = 0;
  if (slot) {
    for (u32 word : *slot->squads) {
      if (const TVXSquad* squad = SquadOfWord(word)) sum += squad->Eval;
    }
  }
  s.Push<i32>(ClampToI32(sum));
  return SCRIPT_CONTINUE;
}

template <bool LOCK>
i32 ListLock(TScriptStack& s, const void*) {
  // Uses the slot itself and not OpenList: the squads are changed wherever the cursor stands.
  const TSquadListSlot* slot = SquadListGet(PopList(s));
  if (slot && slot->squads) {
    for (u32 word : *slot->squads) {
      TVXSquad* squad = SquadOfWord(word);
      if (!squad) continue;
      squad->Flags = LOCK ? static_cast<u16>(squad->Flags | SF_LOCKED)
                          : static_cast<u16>(squad->Flags & ~SF_LOCKED);
    }
  }
  return SCRIPT_CONTINUE;
}

// Takes the variable by reference, because a newly allocated index has to be written back into it.
i32 ListAdd(TScriptStack& s, const void*) {
  const u32 word = static_cast<u32>(s.Pop<i32>());
  const TScriptObjRef ref = s.PopRef();
  u8* at = ScriptRefPlainAddress(ref, 4);
  if (!at) return SCRIPT_CONTINUE;
  i32 index = SQUAD_LIST_NONE;
  std::memcpy(&index, at, 4);
  const TSquadListSlot* slot = SquadListGet(index);
  // A variable naming no list, or a slot no holder keeps, takes a new one;
  // with the pool full it stays without list.
  if (!slot || !slot->InUse()) {
    index = SquadListAlloc();
    std::memcpy(at, &index, 4);
  }
  SquadListAdd(index, word);
  return SCRIPT_CONTINUE;
}

i32 ListSelect(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  const TSquadListSlot* slot = SquadListGet(PopList(s));
  if (id < 1 || id > AI_PLAYER_COUNT || id - 1 != g_LocalPlayer->Index()) return SCRIPT_CONTINUE;
  // Cleared before the list is tested, so selecting an empty or missing list leaves the local
  // player with nothing selected.
  g_UserInput->ClearSelection(true);
  if (!slot || !slot->IsOpen()) return SCRIPT_CONTINUE;
  for (u32 word : *slot->squads) {
    const TVXSquad* squad = SquadOfWord(word);
    if (!squad) continue;
    for (THandle unit : squad->Units.handles) {
      if (auto* object = ObjectCast<CVXMapObj>(HandleGet(unit))) g_UserInput->AddToSelection(object, true);
    }
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

void RegisterSquadListType(CScriptVM& vm) {
  // The size 4 must match the bytes ListCopy and ListAdd move with memcpy.
  KeepFirstError(vm, vm.RegisterType("SquadList", SCRIPT_TYPE_SQUADLIST, 4, &ListConstruct, &ListCopy, &ListDestroy,
                                     nullptr, nullptr));
}

void RegisterSquadListNatives(CScriptVM& vm) {
  constexpr TScriptType LIST = SCRIPT_TYPE_SQUADLIST;
  constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  KeepFirstError(vm, vm.RegisterFunction(&ListIsValid, "SquadList::IsValid", BOOL, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListEOL, "SquadList::EOL", BOOL, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListRewind, "SquadList::Rewind", BOOL, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListNext, "SquadList::Next", BOOL, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListCur, "SquadList::Cur", SCRIPT_TYPE_SQUAD, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListSize, "SquadList::Size", INT, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListEval, "SquadList::Eval", INT, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListLock<true>, "SquadList::Lock", VOID, {LIST}));
  KeepFirstError(vm, vm.RegisterFunction(&ListLock<false>, "SquadList::Unlock", VOID, {LIST}));
  // The one function here that takes a reference; the others receive a copy, which PopList
  // releases.
  KeepFirstError(vm, vm.RegisterFunction(&ListAdd, "SquadList::Add", VOID,
                                         {static_cast<TScriptType>(LIST | SCRIPT_TYPE_REF), SCRIPT_TYPE_SQUAD}));
  KeepFirstError(vm, vm.RegisterFunction(&ListSelect, "SquadList::Select", VOID, {LIST, INT}));
}
