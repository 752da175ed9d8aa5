/*
 * Runs map objects that hold items: creating and placing them, refilling them on a class timer and
 * emptying them into another object. Every setting is read from the script class on demand, so the
 * holder has no state beyond its inherited inventory. InitMaxScripts arms the respawn thread,
 * OnThread passes it to RespawnStep, and that step arms it again. AddItem and RemoveItem end in
 * DieIfEmptied, while a transfer uses the base versions on the holder and applies that rule once
 * at the end.
 */
#include "game/objects/CVXItemHolder.h"

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/OwnThreadIds.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

CVXItemHolder::CVXItemHolder(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager)
    : CVXScriptObj(scriptClass, handleKind, timerManager) {}

CVXMapObj* MakeItemHolder(CVXScriptClass& scriptClass) { return new CVXItemHolder(&scriptClass); }

void RegisterItemHolderClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXItemHolder::CLASS_ID, &MakeBlank<CVXItemHolder>);
}

CVXItemHolder* MakeItemHolderAt(const char* className, i32 player, TPoint where) {
  CVXMapObj* made = nullptr;
  if (!g_SCRegistry || g_SCRegistry->Instantiate(className, &made) || !made) return nullptr;
  auto* holder = ObjectCast<CVXItemHolder>(made);
  if (!holder) {
    delete made;
    return nullptr;
  }
  // The owner is set before the position because SetPosition explores the map only for an object
  // that has an owner. An index outside 0-15 leaves the owner as made.
  if (player >= 0 && player < 16) holder->SetPlayer(player);
  holder->SetPosition(where, true, true);
  return holder;
}

// ------------------------------------------------------------ class values

std::string CVXItemHolder::RespawnItemType() const {
  if (!ScriptClass || ScriptClass->respawnItem == CLASS_TEXT_UNSET) return {};
  return ScriptClass->respawnItem;
}

i32 CVXItemHolder::RespawnTime() const {
  if (!ScriptClass || ScriptClass->respawnTime == CLASS_INT_UNSET) return -1;
  return ScriptClass->respawnTime;
}

bool CVXItemHolder::DeletesWhenEmpty() const { return ScriptClass && ScriptClass->deleteEmpty == 1; }

// ------------------------------------------------------------ virtual operations

void CVXItemHolder::Persist(CVXPersistStream& stream) {
  CVXScriptObj::Persist(stream);
  if (stream.loading) RefuseForeignScriptObjThreads(*this, {ITEMHOLDER_RESPAWN_THREAD_ID});
}

void CVXItemHolder::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_SCRIPTOBJ_THREAD_CASES
    case ITEMHOLDER_RESPAWN_THREAD_ID:
      RespawnStep();
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXItemHolder::InitMaxScripts() {
  CVXScriptObj::InitMaxScripts();
  if (g_WorldMode->IsEditor() || !GetThreadManager()) return;
  // A time of 0 or less would make the holder step forever at one instant.
  const i32 time = RespawnTime();
  if (time > 0 && !RespawnItemType().empty())
    (void)SetThreadDelay(ITEMHOLDER_RESPAWN_THREAD_ID, static_cast<u32>(time));
}

CVXMapObj* CVXItemHolder::Clone() {
  if (!ScriptClass) return nullptr;
  auto* copy = new CVXItemHolder(ScriptClass);
  // Set-up comes before the state copy, so the copy's respawn countdown starts at the full class
  // time, not at what this holder has left.
  copy->InitMaxScripts();
  (void)CopyStateTo(*copy);
  return copy;
}

bool CVXItemHolder::AddItem(CVXItem* item) {
  const bool stored = CVXScriptObj::AddItem(item);
  DieIfEmptied();
  return stored;
}

i32 CVXItemHolder::RemoveItem(i32 index, bool destroy) {
  const i32 count = CVXScriptObj::RemoveItem(index, destroy);
  // Die runs scripts that may erase the holder, so only the local count is used afterwards.
  DieIfEmptied();
  return count;
}

void CVXItemHolder::DieIfEmptied() {
  // Die sets health to 0 before its hooks run, so a removal made during death finds IsDead true
  // and does not start a second one.
  if (DeletesWhenEmpty() && inventory.empty() && !g_WorldMode->IsEditor() && !IsDead()) Die();
}

// ------------------------------------------------------------ respawn and transfer

void CVXItemHolder::RespawnStep() {
  const i32 time = RespawnTime();
  // Armed before the early returns below, so a full holder still tries again next time.
  if (time > 0 && GetThreadManager()) (void)SetThreadDelay(ITEMHOLDER_RESPAWN_THREAD_ID, static_cast<u32>(time));
  if (GetItemCount() >= GetMaxItems()) return;
  const std::string type = RespawnItemType();
  if (type.empty() || FindItem(type) >= 0) return;
  CVXItem* item = g_Items->CreateByName(type);
  if (item && !AddItem(item)) g_Items->Destroy(item);
}

i32 CVXItemHolder::TransferItemsTo(CVXScriptObj& taker) {
  i32 moved = 0;
  for (i32 i = GetItemCount() - 1; i >= 0; --i) {
    // Checked on each pass: with 3 items here and a taker holding 4 of 6, indices 2 and 1 move,
    // then the loop stops and answers 2.
    if (taker.GetItemCount() >= taker.GetMaxItems()) break;
    CVXItem* item = GetItem(i);
    if (!item) continue;
    const THandle itemHandle = g_Items->Handle(*item);
    // Taken out through the script object's own removal: the holder dies
    // (delete_empty) only once the whole transfer is over.
    (void)CVXScriptObj::RemoveItem(i, false);
    // Its remove script may have destroyed it or put it back.
    if (itemHandle != HANDLE_NONE && g_Items->FromHandle(itemHandle) != item) continue;
    if (GetItemIndex(item) >= 0) break;
    if (!taker.AddItem(item)) {
      (void)CVXScriptObj::AddItem(item);
      break;
    }
    NotifyUIItemRemoved(this, item);
    NotifyUIItemAdded(&taker, item);
    ++moved;
    // Scripts may have shrunk the inventory: with i at 5 and 2 items left, i becomes 2 and the
    // loop goes on at index 1, the last item.
    if (i > GetItemCount()) i = GetItemCount();
  }
  if (moved > 0) DieIfEmptied();
  return moved;
}

bool IsItemHolderObject(CVXMapObj& object) { return ObjectCast<CVXItemHolder>(&object) != nullptr; }
