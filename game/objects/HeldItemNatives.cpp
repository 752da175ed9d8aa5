// The script functions of held items: the item functions of "Obj" and the
// "ItemHolder::" functions.

#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Lets scripts look up, add, move and delete the items that objects and item holders carry. Each
// function pops its arguments last to first, so the object it is called on comes off the stack
// last, and resolves the references through the Held helpers, which report a bad one. When
// something is missing it does nothing, or answers false, zero, -1 or an empty reference. Taking
// an item out can run a script that erases objects or items, so several functions keep a handle
// and compare it after the call before they touch the pointer again. Scripts count inventory
// positions from 1, the object calls from 0.
constexpr TScriptType HELD_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType HELD_ITEM = SCRIPT_TYPE_ITEM;
constexpr TScriptType HELD_HOLDER = SCRIPT_TYPE_ITEMHOLDER;
constexpr TScriptType HELD_INT = SCRIPT_TYPE_INT;
constexpr TScriptType HELD_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType HELD_STR = SCRIPT_TYPE_STR;
constexpr TScriptType HELD_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType HELD_VOID = SCRIPT_TYPE_VOID;

// The script object a reference names; null, after the report naming the
// function, when it does not resolve.
CVXScriptObj* HeldObject(const TScriptObjRef& ref, const char* function) {
  auto* object = ObjectCast<CVXScriptObj>(ScriptRefObject(ref));
  if (!object) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return object;
}

// The same lookup as HeldObject, narrowed to holders: a reference to an object of another kind
// ends as null with the same report.
CVXItemHolder* HeldHolder(const TScriptObjRef& ref, const char* function) {
  auto* holder = ObjectCast<CVXItemHolder>(ScriptRefObject(ref));
  if (!holder) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return holder;
}

// The live item a reference names, or null (reported).
CVXItem* HeldItemRef(const TScriptObjRef& ref, const char* function) {
  // Items are found through the item service, not through ScriptRefObject, and the none handle is
  // turned away before the service is asked.
  CVXItem* item = ref.handle == HANDLE_NONE ? nullptr : g_Items->FromHandle(ref.handle);
  if (!item) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return item;
}

// A null item becomes the empty reference, so the result of GetItem can be passed in without a
// test in between.
TScriptObjRef HeldItemValue(CVXItem* item) { return item ? TScriptObjRef{g_Items->Handle(*item), 0} : TScriptObjRef{}; }

// Null counts as not alive, so a failed lookup and a dead object are caught by one test. Giving,
// opening, putting and dropping ask this of the acting object; adding, finding, exchanging and
// removing do not.
bool HeldAlive(const CVXScriptObj* object) { return object && !object->IsDead(); }

// ---- Obj

i32 ObjAddItemFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::AddItem");
  bool added = false;
  if (object) {
    // The new item has no owner until AddItem accepts it, so a refused one must be destroyed here
    // or nothing would ever hold it. A type that yields no item simply answers false.
    CVXItem* item = g_Items->CreateByName(type);
    if (item && object->AddItem(item)) {
      object->RecalcAttributes();
      added = true;
    } else if (item) {
      g_Items->Destroy(item);
    }
  }
  s.PushBool(added);
  return SCRIPT_CONTINUE;
}

// Moves a held item from one object to another; a refused item goes back.
bool HeldMoveItem(CVXScriptObj& from, CVXItem& item, CVXScriptObj& to) {
  // Both handles are read before the removal, because afterwards either pointer may be stale and
  // could not be asked for its handle. The removal passes false, which keeps the item alive for
  // the receiver; the functions that delete an item pass true.
  const THandle giver = from.handle;
  const THandle itemHandle = g_Items->Handle(item);
  (void)from.RemoveItem(from.GetItemIndex(&item), false);
  // The remove script may have destroyed the item or erased the giver.
  if (itemHandle != HANDLE_NONE && g_Items->FromHandle(itemHandle) != &item) return false;
  // The handle must lead back to this very object; leading to some other object counts as gone
  // too.
  const bool giverLeft = HandleGet(giver) == &from;
  // If the giver still has the item, for instance because its remove script put it back, the move
  // stops here. Adding it to the receiver as well would leave one item in two inventories.
  if (giverLeft && from.GetItemIndex(&item) >= 0) return false;
  if (!to.AddItem(&item)) {
    // When the giver is gone or will not take the item back, nobody owns it and it is destroyed.
    // Callers must therefore not use the item after a false answer.
    if (!giverLeft || !from.AddItem(&item)) g_Items->Destroy(&item);
    return false;
  }
  // The UI hears of the move only once the receiver has the item, so a move that fails sends no
  // notice from here. An erased giver is left out, as its pointer can no longer be used.
  if (giverLeft) CVXScriptObj::NotifyUIItemRemoved(&from, &item);
  CVXScriptObj::NotifyUIItemAdded(&to, &item);
  return true;
}

i32 ObjGiveItemFunc(TScriptStack& s, const void*) {
  // All three references are popped before any of them is judged, so the stack stays balanced even
  // when the first is bad, and each bad one gets its own report.
  CVXScriptObj* to = HeldObject(s.PopRef(), "Obj::GiveItem");
  CVXItem* item = HeldItemRef(s.PopRef(), "Obj::GiveItem");
  CVXScriptObj* from = HeldObject(s.PopRef(), "Obj::GiveItem");
  bool given = false;
  // The index test makes sure the giver really holds the item; without it a script could hand over
  // something that lies in another inventory.
  if (HeldAlive(from) && HeldAlive(to) && item && from->GetItemIndex(item) >= 0)
    given = HeldMoveItem(*from, *item, *to);
  s.PushBool(given);
  return SCRIPT_CONTINUE;
}

i32 ObjOpenItemHolderFunc(TScriptStack& s, const void*) {
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "Obj::OpenItemHolder");
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::OpenItemHolder");
  bool opened = false;
  // Only a positive result counts as opened. Zero answers false and plays no sound.
  if (HeldAlive(object) && holder && holder->TransferItemsTo(*object) > 0) {
    object->PlaySound("ItemGotFromHolder");
    opened = true;
  }
  s.PushBool(opened);
  return SCRIPT_CONTINUE;
}

i32 ObjPutItemFunc(TScriptStack& s, const void*) {
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "Obj::PutItem");
  CVXItem* item = HeldItemRef(s.PopRef(), "Obj::PutItem");
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::PutItem");
  bool put = false;
  // Kept from before the move, since the remove script may erase the object. The sound is then
  // skipped, but the answer stays true because the item did reach the holder.
  const THandle self = object ? object->handle : HANDLE_NONE;
  if (HeldAlive(object) && item && holder && object->GetItemIndex(item) >= 0 && HeldMoveItem(*object, *item, *holder)) {
    if (HandleGet(self) == object) object->PlaySound("ItemPutInHolder");
    put = true;
  }
  s.PushBool(put);
  return SCRIPT_CONTINUE;
}

i32 ObjDropItemFunc(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  CVXItem* item = HeldItemRef(s.PopRef(), "Obj::DropItem");
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::DropItem");
  if (HeldAlive(object) && item) {
    const i32 index = object->GetItemIndex(item);
    // A negative index means the object does not hold this item, and then nothing is dropped,
    // announced or played.
    if (index >= 0) {
      const THandle self = object->handle;
      (void)object->DropItem(index, {p.x, p.y});
      // The item's remove script may have erased the object.
      if (HandleGet(self) == object) {
        CVXScriptObj::NotifyUIItemRemoved(object, item);
        object->PlaySound("ItemDrop");
      }
    }
  }
  // The function answers false whatever happened.
  s.PushBool(false);
  return SCRIPT_CONTINUE;
}

i32 ObjFindItemFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::FindItem");
  // The index from FindItem goes straight to GetItem, also when nothing matched, so GetItem has to
  // cope with a negative index for the empty reference to come out.
  s.PushRef(object ? HeldItemValue(object->GetItem(object->FindItem(type))) : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 ObjRemoveItemAtFunc(TScriptStack& s, const void*) {
  const i32 position = s.Pop<i32>();
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::RemoveItem");
  // With three items, position 3 removes index 2, while 0 and 4 are ignored without a report.
  if (object && position >= 1 && position <= object->GetItemCount()) (void)object->RemoveItem(position - 1, true);
  return SCRIPT_CONTINUE;
}

i32 ObjRemoveItemOfTypeFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::RemoveItem");
  if (object) {
    // One matching item goes per call; RemoveItemsOfType is the function that clears them all.
    if (const i32 index = object->FindItem(type); index >= 0) (void)object->RemoveItem(index, true);
  }
  return SCRIPT_CONTINUE;
}

i32 ObjRemoveAllItemsFunc(TScriptStack& s, const void*) {
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::RemoveAllItems");
  // A remove script that puts an item back would keep this going forever:
  // each pass must shorten the inventory.
  for (i32 count = object ? object->GetItemCount() : 0; count > 0;) {
    // RemoveItem answers how many items are left. Starting from 3, an answer of 2 continues the
    // loop, while another 3 means no progress and ends it.
    const i32 left = object->RemoveItem(0, true);
    if (left >= count) break;
    count = left;
  }
  return SCRIPT_CONTINUE;
}

i32 ObjExchangeItemFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  const TScriptObjRef oldRef = s.PopRef();
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::ExchangeItem");
  bool exchanged = false;
  if (object) {
    // The old item is resolved only for a valid object, so a bad object does not bring a second
    // report about the item.
    CVXItem* old = HeldItemRef(oldRef, "Obj::ExchangeItem");
    // The replacement is created before it is known whether the old item is held here. Every path
    // on which the exchange does not happen must therefore reach the destroy below.
    CVXItem* item = g_Items->CreateByName(type);
    const i32 index = old ? object->GetItemIndex(old) : -1;
    if (item && index >= 0) {
      exchanged = object->ReplaceItem(index, item);
    }
    if (item && !exchanged) g_Items->Destroy(item);
  }
  s.PushBool(exchanged);
  return SCRIPT_CONTINUE;
}

i32 ObjGetItemFunc(TScriptStack& s, const void*) {
  const i32 position = s.Pop<i32>();
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::GetItem");
  // Position 1 reads index 0. Positions below 1 are answered here, but one past the end is handed
  // to GetItem.
  s.PushRef(object && position >= 1 ? HeldItemValue(object->GetItem(position - 1)) : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 ObjRemoveItemsOfTypeFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::RemoveItemsOfType");
  i32 removed = 0;
  if (object) {
    // Walking down means a removal shifts only items already visited. If a script cuts five items
    // to two while i is 4, i is set to 2 and the step down resumes at index 1, the last one left.
    for (i32 i = object->GetItemCount() - 1; i >= 0; --i) {
      CVXItem* item = object->GetItem(i);
      if (!item || g_Items->TypeId(*item) != type) continue;
      const THandle self = object->handle;
      (void)object->RemoveItem(i, true);
      // Counts the removals made by this loop; items a remove script takes on its own are not in
      // the answer.
      ++removed;
      // A remove script may have erased the object.
      if (HandleGet(self) != object) break;
      // A remove script may have taken more than this one item.
      if (i > object->GetItemCount()) i = object->GetItemCount();
    }
  }
  s.Push<i32>(removed);
  return SCRIPT_CONTINUE;
}

i32 ObjGetItemIndexFunc(TScriptStack& s, const void*) {
  CVXItem* item = HeldItemRef(s.PopRef(), "Obj::GetItemIndex");
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::GetItemIndex");
  // A held item at index 0 answers 1, and an index of -1 for an item not held becomes 0. A bad
  // reference answers -1, so a script can tell the two failures apart.
  s.Push<i32>(object && item ? object->GetItemIndex(item) + 1 : -1);
  return SCRIPT_CONTINUE;
}

i32 ObjItemCountFunc(TScriptStack& s, const void*) {
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::item_count");
  s.Push<i32>(object ? object->GetItemCount() : 0);
  return SCRIPT_CONTINUE;
}

i32 ObjMaxItemsFunc(TScriptStack& s, const void*) {
  CVXScriptObj* object = HeldObject(s.PopRef(), "Obj::max_items");
  s.Push<i32>(object ? object->GetMaxItems() : 0);
  return SCRIPT_CONTINUE;
}

// ---- ItemHolder

i32 HolderAddItemFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "ItemHolder::AddItem");
  bool made = false;
  if (holder) {
    CVXItem* item = g_Items->CreateByName(type);
    made = item != nullptr;
    // A full holder refuses it: an item that belongs nowhere is deleted.
    if (item && !holder->AddItem(item)) g_Items->Destroy(item);
  }
  s.PushBool(made);
  return SCRIPT_CONTINUE;
}

i32 HolderCountFunc(TScriptStack& s, const void*) {
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "ItemHolder::count");
  s.Push<i32>(holder ? holder->GetItemCount() : 0);
  return SCRIPT_CONTINUE;
}

i32 HolderHasItemFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "ItemHolder::HasItem");
  s.PushBool(holder && holder->FindItem(type) >= 0);
  return SCRIPT_CONTINUE;
}

i32 HolderRemoveItemFunc(TScriptStack& s, const void*) {
  const std::string type = NativePopText(s);
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "ItemHolder::RemoveItem");
  const i32 index = holder ? holder->FindItem(type) : -1;
  // A bad holder was already reported by HeldHolder, so this report is kept for a valid holder
  // without such an item.
  if (holder && index < 0) NoOpReport("The function 'ItemHolder::RemoveItem' found no item '%s'.", type.c_str());
  // The item taken out belongs nowhere afterwards: it is deleted.
  if (index >= 0) (void)holder->RemoveItem(index, true);
  return SCRIPT_CONTINUE;
}

i32 HolderRemoveAllFunc(TScriptStack& s, const void*) {
  CVXItemHolder* holder = HeldHolder(s.PopRef(), "ItemHolder::RemoveAll");
  // Stops by the same rule as Obj::RemoveAllItems: each removal must leave fewer items than the
  // one before, or the loop ends.
  for (i32 count = holder ? holder->GetItemCount() : 0; count > 0;) {
    const i32 left = holder->RemoveItem(0, true);
    if (left >= count) break;
    count = left;
  }
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterItemHolderBindings(CScriptVM& vm) {
  RegisterNative(vm, HolderAddItemFunc, "ItemHolder::AddItem", HELD_BOOL, {HELD_HOLDER, HELD_STR});
  RegisterNative(vm, HolderCountFunc, "ItemHolder::count", HELD_INT, {HELD_HOLDER});
  RegisterNative(vm, HolderHasItemFunc, "ItemHolder::HasItem", HELD_BOOL, {HELD_HOLDER, HELD_STR});
  RegisterNative(vm, HolderRemoveItemFunc, "ItemHolder::RemoveItem", HELD_VOID, {HELD_HOLDER, HELD_STR});
  RegisterNative(vm, HolderRemoveAllFunc, "ItemHolder::RemoveAll", HELD_VOID, {HELD_HOLDER});
  return 0;
}

// Ends by registering the ItemHolder functions as well, so one call covers both groups and a
// separate call for the holders would enter them twice.
i32 RegisterObjItemBindings(CScriptVM& vm) {
  RegisterNative(vm, ObjAddItemFunc, "Obj::AddItem", HELD_BOOL, {HELD_OBJ, HELD_STR});
  RegisterNative(vm, ObjGiveItemFunc, "Obj::GiveItem", HELD_BOOL, {HELD_OBJ, HELD_ITEM, HELD_OBJ});
  RegisterNative(vm, ObjOpenItemHolderFunc, "Obj::OpenItemHolder", HELD_BOOL, {HELD_OBJ, HELD_HOLDER});
  RegisterNative(vm, ObjPutItemFunc, "Obj::PutItem", HELD_BOOL, {HELD_OBJ, HELD_ITEM, HELD_HOLDER});
  RegisterNative(vm, ObjDropItemFunc, "Obj::DropItem", HELD_BOOL, {HELD_OBJ, HELD_ITEM, HELD_POINT});
  RegisterNative(vm, ObjFindItemFunc, "Obj::FindItem", HELD_ITEM, {HELD_OBJ, HELD_STR});
  // Two functions share this script name and differ only in the second parameter: an int removes
  // by position, a string by type.
  RegisterNative(vm, ObjRemoveItemAtFunc, "Obj::RemoveItem", HELD_VOID, {HELD_OBJ, HELD_INT});
  RegisterNative(vm, ObjRemoveItemOfTypeFunc, "Obj::RemoveItem", HELD_VOID, {HELD_OBJ, HELD_STR});
  RegisterNative(vm, ObjRemoveAllItemsFunc, "Obj::RemoveAllItems", HELD_VOID, {HELD_OBJ});
  RegisterNative(vm, ObjExchangeItemFunc, "Obj::ExchangeItem", HELD_BOOL, {HELD_OBJ, HELD_ITEM, HELD_STR});
  RegisterNative(vm, ObjGetItemFunc, "Obj::GetItem", HELD_ITEM, {HELD_OBJ, HELD_INT});
  RegisterNative(vm, ObjRemoveItemsOfTypeFunc, "Obj::RemoveItemsOfType", HELD_INT, {HELD_OBJ, HELD_STR});
  RegisterNative(vm, ObjGetItemIndexFunc, "Obj::GetItemIndex", HELD_INT, {HELD_OBJ, HELD_ITEM});
  RegisterNative(vm, ObjItemCountFunc, "Obj::item_count", HELD_INT, {HELD_OBJ});
  RegisterNative(vm, ObjMaxItemsFunc, "Obj::max_items", HELD_INT, {HELD_OBJ});
  return RegisterItemHolderBindings(vm);
}
