#pragma once

#include <string>

#include "engine/script/CVXScriptable.h"
#include "game/buildings/CVXItemsReader.h"

class CFile;
class CScriptVM;
class CVXCmdUseItem;
class CVXClassRegistry;
class CVXItemScript;
class CVXScriptObj;

// The interval of an item script's slices.
inline constexpr i32 ITEM_SCRIPT_INTERVAL = 100;
// The saved-game version from which items carry their running scripts.
inline constexpr i32 ITEM_SCRIPTS_SAVE_VERSION = 103;

// One item that a script object carries: an instance of an item type with
// its use count and the handles of its running scripts. Class number 77.
class CVXItem : public CHandleObject {
  ZV_CLASS(CVXItem, CHandleObject)

 public:
  // The blank object of a load.
  CVXItem();
  // An item of the type (may be null) with a synchronised handle when asked;
  // its use count is the type's.
  CVXItem(TVXItemType* type, bool allocateHandle);
  // Leaves its owner (the remove script runs outside the editor), ends its
  // scripts, frees its handle.
  ~CVXItem() override;

  // A new item of the id, the custom types first; null when none has it.
  static CVXItem* CreateByName(const std::string& id);
  // The live item of a handle, or null.
  static CVXItem* FromHandle(THandle handle);

  // "HandleObject", the type id "str", "usecount", nine "script" handles each
  // with its "itemscript" (version 103 on), "owner".
  void Persist(CVXPersistStream& stream) override;
  // "handle=", "type=", "owner handle=", "usecount=" lines.
  void Dump(CFile& file) override;

  // The type has a compiled script of the kind.
  bool HasScript(i32 kind) const;
  // The starters: 0 on success, "Unknown error" when the item has no type,
  // no script text of the kind or one of the kind still running.
  TErrorId Use();                                             // kind 0
  TErrorId UseAt(i32 x, i32 y);                               // kind 1
  TErrorId UseOn(THandle target);                             // kind 2
  TErrorId OnKill(THandle victim);                            // kind 3
  TErrorId OnDie();                                           // kind 4, at once
  TErrorId OnAttachedKill(THandle attached, THandle victim);  // kind 5
  TErrorId OnAttachedDie(THandle attached);                   // kind 6
  TErrorId OnEquip();                                         // kind 7
  TErrorId OnRemove();                                        // kind 8, at once
  // Ends the running scripts, except the one whose slice runs now.
  void KillScripts();
  // Subtracts n from the use count; destroys the item at 0 or less. Answers
  // whether the item lives on.
  bool Used(i32 n);

  TVXItemType* GetType() const { return type; }
  CVXScriptObj* GetOwner() const { return owner; }
  void SetOwner(CVXScriptObj* object) { owner = object; }
  i32 GetUseCount() const { return useCount; }
  void SetUseCount(i32 count) { useCount = count; }
  // The running script of a kind, or 0xFFFF.
  THandle GetRunningScript(i32 kind) const { return runningScripts[kind]; }

 private:
  friend class CVXItemScript;
  // Starts a threaded kind with its arguments after the carrier.
  TErrorId StartThreaded(i32 kind, std::initializer_list<TScriptArg> extra);
  // Runs an immediate kind to its end.
  TErrorId RunAtOnce(i32 kind);
  // The common refusal test.
  bool MayStart(i32 kind, bool threaded) const;
  // NOTFOUND when the kind's text did not compile.
  TErrorId NotCompiled(i32 kind) const;
  // The carrier's handle; none (logged) for an item without owner.
  THandle CarrierHandle() const;
  // Sound and inventory blink of a started script.
  void AfterStart();

  THandle runningScripts[ITEM_SCRIPT_KINDS];
  CVXScriptObj* owner = nullptr;
  TVXItemType* type = nullptr;
  i32 useCount = 0;
};

// The thread of one running item script: slot 0, interval 100, on the
// game's synchronised manager. It destroys itself when its script ends.
// Class number 89.
class CVXItemScript : public CVXScriptable {
  ZV_CLASS(CVXItemScript, CVXScriptable)

 public:
  // The blank object of a load.
  CVXItemScript();
  // Takes a synchronised handle, stores it in the item's slot of the kind,
  // joins the live list; one script slot.
  CVXItemScript(CVXItem& item, i32 kind, ThreadManager* timerManager);
  // Clears the item's slot (when the item lives), leaves the live list.
  ~CVXItemScript() override;

  // The scriptable's part, "item" (u16), "type" (the kind).
  void Persist(CVXPersistStream& stream) override;
  // "handle=" and "item handle=%d, script type=%d".
  void Dump(CFile& file) override;
  // The script ended: the item script is destroyed.
  int OnScriptEnd(i32 slot, i32 stopped) override;

  // The item whose script runs, or null when it is gone.
  CVXItem* GetItem() const;
  i32 GetKind() const { return kind; }

  // The display name ("Use" ... "Remove") and the prototype of a kind;
  // "!error!" for a kind outside 0..8.
  static const char* GetKindName(i32 kind);
  static const char* GetPrototype(i32 kind);

  // The live item scripts, newest first (not saved).
  static CVXItemScript* FirstLive();
  CVXItemScript* NextLive() const { return next; }

 private:
  void JoinLive();
  void LeaveLive();

  friend class CVXItem;
  THandle item = HANDLE_NONE;
  i32 kind = 0;
  CVXItemScript* prev = nullptr;
  CVXItemScript* next = nullptr;
  bool live = false;
};

// What the in-game interface shows of items. Default: nothing.
class IVXItemView {
 public:
  virtual ~IVXItemView() = default;
  // One of the item's scripts started: its inventory entry blinks.
  virtual void StartBlink(CVXItem& item) { (void)item; }
};
extern TService<IVXItemView> g_ItemView;

// The player's use-item command: the first of the use, object and location
// scripts the item has. Logged refusals: no such item, an item the
// command's player does not carry, no script of the three.
TErrorId ExecuteUseItem(const CVXCmdUseItem& command);

// The item script whose slice runs now, or null (die and remove scripts
// have none of their own).
CVXItemScript* CurrentItemScript();

// The persistent classes (77, 89).
void RegisterItemClasses(CVXClassRegistry& registry);

// Loads the standard items file (the game's data load): its error.
[[nodiscard]] TErrorId LoadStandardItems();
// Loads the scenario's custom items file (a world is made); the result is
// ignored by the game: a scenario may have none.
TErrorId LoadCustomItems();

// The objects' IVXItems, answered by the items here.
class CVXItemsService final : public IVXItems {
 public:
  CVXItem* CreateByName(const std::string& typeId) override;
  void Destroy(CVXItem* item) override;
  THandle Handle(const CVXItem& item) override;
  CVXScriptObj* Owner(const CVXItem& item) override;
  void SetOwner(CVXItem& item, CVXScriptObj* owner) override;
  std::string TypeId(const CVXItem& item) override;
  bool IsImportant(const CVXItem& item) override;
  bool Bonus(const CVXItem& item, TVXItemBonus& out) override;
  bool HasScript(const CVXItem& item, EItemScript kind) override;
  TErrorId Start(CVXItem& item, EItemScript kind, THandle first, THandle second) override;
  void KillScripts(CVXItem& item) override;
  CVXPersistent* AsPersistent(CVXItem* item) override;
  CVXItem* FromPersistent(CVXPersistent* object) override;
  CVXItem* FromHandle(THandle handle) override;
  // The carrier left the map: the item gives its handle back (none after).
  void FreeHandle(CVXItem& item) override;
  // A fresh synchronised handle.
  void RenewHandle(CVXItem& item) override;
};

// The item functions ("ItemUsed", "GetUseCount", "Item::use_count",
// "Item::name", the three "Item::Use", "GetThis"; the registrar slot "item
// functions"), and the two use-count setters ("SetUseCount",
// "Item::SetUseCount"; the slot "RegisterMiscBindings2").
i32 RegisterItemBindings(CScriptVM& vm);
i32 RegisterItemUseCountBindings(CScriptVM& vm);
