// The inventory of script objects: the held items, their equip and remove
// scripts, dropping into item holders and the interface notices.

#include <algorithm>

#include "engine/world/CVXMap.h"
#include "engine/world/Passability.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"

#include "zovm/base/SyncGuard.h"

TService<IVXItems> g_Items;
TService<IVXItemNotices> g_ItemNotices;

namespace {

// Items whose remove script runs right now: a removal the script itself asks
// for takes the item without running that script a second time.
std::vector<const CVXItem*> g_ItemsBeingRemoved;

bool HeldItemRemoving(const CVXItem* item) {
  return std::find(g_ItemsBeingRemoved.begin(), g_ItemsBeingRemoved.end(), item) != g_ItemsBeingRemoved.end();
}

// Runs the item's remove script at once (not in the editor unless asked).
// Answers false when the script took the item away (it may be gone then).
bool HeldRunRemoveScript(CVXScriptObj& carrier, CVXItem* item, bool inEditorToo) {
  if (!inEditorToo && g_WorldMode->IsEditor()) return true;
  if (HeldItemRemoving(item) || !g_Items->HasScript(*item, EItemScript::REMOVE)) return true;
  const THandle itemHandle = g_Items->Handle(*item);
  g_ItemsBeingRemoved.push_back(item);
  (void)g_Items->Start(*item, EItemScript::REMOVE);
  g_ItemsBeingRemoved.erase(std::find(g_ItemsBeingRemoved.begin(), g_ItemsBeingRemoved.end(), item));
  // The script may have removed or destroyed the item itself.
  if (itemHandle != HANDLE_NONE && g_Items->FromHandle(itemHandle) != item) return false;
  return carrier.GetItemIndex(item) >= 0;
}

void HeldStartEquip(CVXItem& item) {
  if (g_Items->HasScript(item, EItemScript::EQUIP)) (void)g_Items->Start(item, EItemScript::EQUIP);
}

// The handles of the held items whose type has a script of the kind, in
// inventory order.
std::vector<THandle> HeldScriptHandles(const CVXScriptObj& carrier, EItemScript kind) {
  std::vector<THandle> handles;
  for (i32 i = carrier.GetItemCount() - 1; i >= 0; --i) {
    CVXItem* item = carrier.GetItem(i);
    if (item && g_Items->HasScript(*item, kind)) handles.push_back(g_Items->Handle(*item));
  }
  std::reverse(handles.begin(), handles.end());
  return handles;
}

}  // namespace

// ------------------------------------------------------------ inventory

bool CVXScriptObj::InsertItem(CVXItem* item) {
  if (!item || GetItemCount() >= GetMaxItems()) return false;
  inventory.push_back(item);
  g_Items->SetOwner(*item, this);
  RecalcAttributes();
  RefreshVisible();
  return true;
}

bool CVXScriptObj::AddItem(CVXItem* item) {
  if (!InsertItem(item)) return false;
  if (!g_WorldMode->IsEditor()) HeldStartEquip(*item);
  return true;
}

i32 CVXScriptObj::RemoveItem(i32 index, bool destroy) {
  CVXItem* item = GetItem(index);
  if (!item) return GetItemCount();
  // The remove script may erase this object: it goes once the removal is
  // done, and the answer is 0 then.
  CVXHookScope hooks(*this);
  if (!HeldRunRemoveScript(*this, item, false)) return hooks.End() ? GetItemCount() : 0;
  g_Items->KillScripts(*item);
  g_Items->SetOwner(*item, nullptr);
  // The last item takes the freed place (the script may have moved it).
  const size_t at = static_cast<size_t>(GetItemIndex(item));
  inventory[at] = inventory.back();
  inventory.pop_back();
  if (destroy) g_Items->Destroy(item);
  if (!IsDead()) {
    RefreshVisible();
    RecalcAttributes();
  }
  const i32 left = GetItemCount();
  return hooks.End() ? left : 0;
}

CVXItem* CVXScriptObj::GetItem(i32 index) const {
  return index >= 0 && index < GetItemCount() ? inventory[static_cast<size_t>(index)] : nullptr;
}

i32 CVXScriptObj::GetItemIndex(const CVXItem* item) const {
  const auto it = std::find(inventory.begin(), inventory.end(), item);
  return it == inventory.end() ? -1 : static_cast<i32>(it - inventory.begin());
}

i32 CVXScriptObj::FindItem(const std::string& typeId) const {
  for (i32 i = 0; i < GetItemCount(); ++i) {
    if (CVXItem* item = inventory[static_cast<size_t>(i)]; item && g_Items->TypeId(*item) == typeId) return i;
  }
  return -1;
}

bool CVXScriptObj::ReplaceItem(i32 index, CVXItem* item) {
  CVXItem* old = GetItem(index);
  if (!old || !item) return false;
  // The remove script may erase this object: it goes, the new item with it,
  // once the replacement is done.
  CVXHookScope hooks(*this);
  if (HeldRunRemoveScript(*this, old, true)) {
    g_Items->KillScripts(*old);
    g_Items->SetOwner(*old, nullptr);
    inventory[static_cast<size_t>(GetItemIndex(old))] = item;
    g_Items->Destroy(old);
  } else {
    // The old item's remove script took it away already: the new one goes
    // where the old one was asked for, or last.
    inventory.insert(inventory.begin() + std::min<i32>(index, GetItemCount()), item);
  }
  g_Items->SetOwner(*item, this);
  RecalcAttributes();
  RefreshVisible();
  HeldStartEquip(*item);
  return true;
}

i32 CVXScriptObj::GetMaxItems() const {
  if (!ScriptClass || ScriptClass->inventorySize == CLASS_INT_UNSET) return 0;
  return ScriptClass->inventorySize;
}

bool CVXScriptObj::DropItem(i32 index, TPoint where) {
  CVXItem* item = GetItem(index);
  if (!item) return false;
  // Read first: the remove script may erase this object.
  const TPoint at = where == g_NoPoint ? Pos : where;
  const i32 owner = GetPlayerIndex();
  const THandle itemHandle = g_Items->Handle(*item);
  (void)RemoveItem(index, false);
  // The remove script may have destroyed it.
  if (itemHandle != HANDLE_NONE && g_Items->FromHandle(itemHandle) != item) return false;
  CVXItemHolder* holder = MakeItemHolderAt(DEF_ITEM_HOLDER_CLASS, owner, at);
  if (holder && holder->AddItem(item)) return true;
  // Nothing takes it: an item that belongs nowhere is deleted.
  g_Items->Destroy(item);
  return false;
}

void CVXScriptObj::DropAllItems(bool keepImportant, TPoint where) {
  if (inventory.empty()) return;
  TPoint at = where;
  if (at == g_NoPoint) {
    // A carrier dying inside a ship or a building, or in water, leaves the
    // important items where a walker can pick them up.
    GetMapPos(at);
    if (g_CurrentMap) at = NearestFreeLand(*g_CurrentMap, at);
  }
  const bool offMap = at == g_NoPoint;
  CVXItemHolder* holder = nullptr;
  bool holderMade = false;
  while (!inventory.empty()) {
    CVXItem* item = inventory.front();
    const THandle itemHandle = g_Items->Handle(*item);
    (void)RemoveItem(0, false);
    if (itemHandle != HANDLE_NONE && g_Items->FromHandle(itemHandle) != item) continue;
    if (GetItemIndex(item) >= 0) {
      // Its remove script put it back: it stays where it is.
      break;
    }
    if (offMap || (keepImportant && !g_Items->IsImportant(*item))) {
      g_Items->Destroy(item);
      continue;
    }
    if (!holderMade) {
      holder = MakeItemHolderAt(DEF_ITEM_HOLDER_CLASS, GetPlayerIndex(), at);
      holderMade = true;
    }
    if (!holder || !holder->AddItem(item)) g_Items->Destroy(item);
  }
}

void CVXScriptObj::StartItemEquipScripts() {
  const std::vector<CVXItem*> items = inventory;
  for (CVXItem* item : items) {
    if (GetItemIndex(item) >= 0) HeldStartEquip(*item);
  }
}

void CVXScriptObj::NotifyUIItemAdded(CVXScriptObj* object, CVXItem* item) {
  if (object && item && (object->dwFlags & MAPOBJ_SELECTED)) g_ItemNotices->Send(UIMSG_ITEM_ADDED, *object, *item);
}

void CVXScriptObj::NotifyUIItemRemoved(CVXScriptObj* object, CVXItem* item) {
  if (object && item && (object->dwFlags & MAPOBJ_SELECTED)) g_ItemNotices->Send(UIMSG_ITEM_REMOVED, *object, *item);
}

// ------------------------------------------------------------ deaths and kills

void CVXScriptObj::RunItemDieScripts() {
  for (THandle h : HeldScriptHandles(*this, EItemScript::DIE)) {
    if (CVXItem* item = g_Items->FromHandle(h)) (void)g_Items->Start(*item, EItemScript::DIE);
  }
  // Then the attached-die scripts of the hero's items, with this object.
  if (auto* unit = ObjectCast<CVXUnit>(this)) {
    if (CVXHero* hero = HeroOf(*unit)) hero->RunAttachedDieScripts(this);
  }
}

void CVXScriptObj::RunItemKillScripts(CVXScriptObj& victim) {
  for (THandle h : HeldScriptHandles(*this, EItemScript::KILL)) {
    if (CVXItem* item = g_Items->FromHandle(h)) (void)g_Items->Start(*item, EItemScript::KILL, victim.handle);
  }
  // Then the attached-kill scripts of the hero's items (this object a hero,
  // or a member of a hero's army).
  if (auto* unit = ObjectCast<CVXUnit>(this)) {
    if (CVXHero* hero = HeroOf(*unit)) hero->RunAttachedKillScripts(this, &victim);
  }
}

// ------------------------------------------------------------ leaving and coming back

void CVXScriptObj::EndItemScripts() {
  for (CVXItem* item : inventory) {
    if (item) g_Items->KillScripts(*item);
  }
}

void CVXScriptObj::FreeItemHandles() {
  for (CVXItem* item : inventory) {
    if (item) g_Items->FreeHandle(*item);
  }
}

void CVXScriptObj::RenewItemHandles() {
  for (CVXItem* item : inventory) {
    if (item) g_Items->RenewHandle(*item);
  }
}

void CVXScriptObj::DeleteHeldItems() {
  std::vector<CVXItem*> items;
  items.swap(inventory);
  for (CVXItem* item : items) {
    if (!item) continue;
    g_Items->SetOwner(*item, nullptr);
    g_Items->Destroy(item);
  }
}

// ------------------------------------------------------------ game start

void StartItemEquipScriptsOnMap() {
  if (!g_CurrentMap) return;
  TMapObjList objects;
  g_CurrentMap->FindObjectsInRect(objects, g_CurrentMap->GetBounds(), ~0u, nullptr, nullptr, -1);
  for (CVXMapObj* object : objects) {
    auto* scriptObj = ObjectCast<CVXScriptObj>(object);
    if (scriptObj && !(scriptObj->dwFlags & SCRIPTOBJ_TEMPLATE)) scriptObj->StartItemEquipScripts();
  }
}

bool CarriesImportantItem(CVXMapObj& object) {
  const auto* carrier = ObjectCast<CVXScriptObj>(&object);
  if (!carrier) return false;
  for (i32 i = 0; i < carrier->GetItemCount(); ++i) {
    const CVXItem* item = carrier->GetItem(i);
    if (item && g_Items->IsImportant(*item)) return true;
  }
  return false;
}
