#pragma once

#include "game/objects/CVXScriptObj.h"

class CScriptVM;

// The thread id of an item holder's respawn.
inline constexpr u32 ITEMHOLDER_RESPAWN_THREAD_ID = 44;
// The script class items are dropped into (visible to every player).
inline constexpr char DEF_ITEM_HOLDER_CLASS[] = "DefItemHolder";

// A script object that only holds items on the map. Its class may make it
// produce an item of "respawn_item" every "respawn_time" while it has none
// of that type and room ("respawn_time" given, thread 44), and may let it
// die once emptied ("delete_empty" 1, not in the editor). It adds no fields:
// its saved form is the script object's. Class number 23. Main thread only.
class CVXItemHolder : public CVXScriptObj {
  ZV_CLASS(CVXItemHolder, CVXScriptObj)

 public:
  // The blank object of a load.
  CVXItemHolder() = default;
  // The script object constructor, nothing more.
  explicit CVXItemHolder(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                         ThreadManager* timerManager = nullptr);

  // ---- virtual operations overridden, in slot order

  // Exactly the script object's.
  void Persist(CVXPersistStream& stream) override;
  // 44 the respawn step; every other id the script object's.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return CVXScriptObj::GetThreadCount() + 1; }
  // The script object's set-up; then, outside the editor, thread 44 after
  // "respawn_time" when the class gives it and a "respawn_item".
  void InitMaxScripts() override;
  // A new holder of the same class, set up, with this holder's state.
  CVXMapObj* Clone() override;
  // The script object's AddItem, then the "delete_empty" rule.
  bool AddItem(CVXItem* item) override;
  // The script object's RemoveItem, then the "delete_empty" rule.
  i32 RemoveItem(i32 index, bool destroy) override;

  // ---- added operations

  // Thread 44: comes again after "respawn_time"; makes one item of
  // "respawn_item" when the holder has room and holds none of that type.
  virtual void RespawnStep();

  // Moves the items, last first, to the taker while it has room (an item it
  // refuses goes back and ends the transfer), telling the interface of each;
  // a "delete_empty" holder emptied this way dies (not in the editor).
  // Answers how many moved.
  i32 TransferItemsTo(CVXScriptObj& taker);

  // The class's "respawn_item" ("" when not given), "respawn_time" (-1 when
  // not given) and whether "delete_empty" is 1.
  std::string RespawnItemType() const;
  i32 RespawnTime() const;
  bool DeletesWhenEmpty() const;

 private:
  // Dies when the class says "delete_empty", it holds nothing and the editor
  // is not running.
  void DieIfEmptied();
};

// Whether the map object is an item holder (for the renderer's blinks, which
// flash holders as buildings).
bool IsItemHolderObject(CVXMapObj& object);
// Whether the map object is a script object holding an item whose type is
// marked "important" (the renderer frames the end of its health bar).
bool CarriesImportantItem(CVXMapObj& object);

// A new holder of the script class (null when the class is missing or is no
// item holder class): set up, owned by `player` (0-15), placed at the point.
CVXItemHolder* MakeItemHolderAt(const char* className, i32 player, TPoint where);

// The script functions "ItemHolder::AddItem", "ItemHolder::count",
// "ItemHolder::HasItem", "ItemHolder::RemoveItem", "ItemHolder::RemoveAll".
i32 RegisterItemHolderBindings(CScriptVM& vm);
// The item natives of the "Obj" type ("Obj::AddItem", "Obj::GiveItem",
// "Obj::OpenItemHolder", "Obj::PutItem", "Obj::DropItem", "Obj::FindItem",
// "Obj::RemoveItem", "Obj::RemoveAllItems", "Obj::ExchangeItem",
// "Obj::GetItem", "Obj::RemoveItemsOfType", "Obj::GetItemIndex",
// "Obj::item_count", "Obj::max_items"); registered with the object types.
i32 RegisterObjItemBindings(CScriptVM& vm);
// Class number 23.
void RegisterItemHolderClasses(CVXClassRegistry& registry);
// The factory row "CVXItemHolder".
CVXMapObj* MakeItemHolder(CVXScriptClass& scriptClass);
