#pragma once

// What the objects ask of the items they carry. The item object, its types
// and its scripts live with the buildings (game/buildings/CVXItem.h), which
// fill this interface at start-up; the objects hold items only as pointers.

#include <string>

#include "engine/core/CHandleObject.h"
#include "zovm/base/SeamServices.h"

class CVXItem;
class CVXPersistent;
class CVXScriptObj;

// The item script kinds, in the items file's order.
enum class EItemScript : i32 {
  USE = 0,
  LOCATION = 1,
  OBJECT = 2,
  KILL = 3,
  DIE = 4,
  ATTACHED_KILL = 5,
  ATTACHED_DIE = 6,
  EQUIP = 7,
  REMOVE = 8,
};

// What an item's type adds to its carrier's attributes.
struct TVXItemBonus {
  i32 health = 0;
  i32 maxattack = 0;
  i32 attack = 0;
  i32 defenseSlash = 0;
  i32 defensePierce = 0;
  i32 level = 0;
  i32 experience = 0;
};

// The defaults answer while no items exist: nothing can be made, and an item
// (which cannot exist then) has no type, no scripts and no owner.
class IVXItems {
 public:
  virtual ~IVXItems() = default;
  // A new item of the type id, custom types first; null when no type has it.
  virtual CVXItem* CreateByName(const std::string& typeId) {
    (void)typeId;
    return nullptr;
  }
  // Deletes the item: it leaves its owner first and its scripts end.
  virtual void Destroy(CVXItem* item) { (void)item; }
  virtual THandle Handle(const CVXItem& item) {
    (void)item;
    return HANDLE_NONE;
  }
  virtual CVXScriptObj* Owner(const CVXItem& item) {
    (void)item;
    return nullptr;
  }
  virtual void SetOwner(CVXItem& item, CVXScriptObj* owner) { (void)item, (void)owner; }
  // The type's id; "" for an item without type.
  virtual std::string TypeId(const CVXItem& item) {
    (void)item;
    return {};
  }
  virtual bool IsImportant(const CVXItem& item) {
    (void)item;
    return false;
  }
  // The type's bonuses; false for an item without type.
  virtual bool Bonus(const CVXItem& item, TVXItemBonus& out) {
    (void)item, (void)out;
    return false;
  }
  // The item has a type whose script of the kind compiled.
  virtual bool HasScript(const CVXItem& item, EItemScript kind) {
    (void)item, (void)kind;
    return false;
  }
  // Starts the item's script of a kind with its object arguments after the
  // carrier, in prototype order (kill: victim; attached kill: attached,
  // victim; attached die: attached). Answers the starter's error (null: ran).
  virtual TErrorId Start(CVXItem& item, EItemScript kind, THandle first = HANDLE_NONE, THandle second = HANDLE_NONE) {
    (void)item, (void)kind, (void)first, (void)second;
    return nullptr;
  }
  // Ends the item's running scripts except the one executing now.
  virtual void KillScripts(CVXItem& item) { (void)item; }
  // The item as a persisted object, and back (null when it is no item).
  virtual CVXPersistent* AsPersistent(CVXItem* item) {
    (void)item;
    return nullptr;
  }
  virtual CVXItem* FromPersistent(CVXPersistent* object) {
    (void)object;
    return nullptr;
  }
  // The live item of a handle, or null.
  virtual CVXItem* FromHandle(THandle handle) {
    (void)handle;
    return nullptr;
  }
  // Frees the item's handle (its carrier left the map; the item stays held),
  // and gives it a new synchronised one (the carrier came back).
  virtual void FreeHandle(CVXItem& item) { (void)item; }
  virtual void RenewHandle(CVXItem& item) { (void)item; }
};
extern TService<IVXItems> g_Items;

// The interface messages about a selected object's items: "item added"
// (0x17050007; 0x17050003 is the controller's "hide the bars") and "item
// removed" (0x17050004), sent at once to the user input's interface window,
// whose panels hand them on to their controls; parameters: the object's
// handle, the item's handle. The objects send them only for objects in the
// local selection. Default: no interface, nothing shown.
inline constexpr u32 UIMSG_ITEM_ADDED = 0x17050007;
inline constexpr u32 UIMSG_ITEM_REMOVED = 0x17050004;
class IVXItemNotices {
 public:
  virtual ~IVXItemNotices() = default;
  virtual void Send(u32 message, CVXScriptObj& object, CVXItem& item) { (void)message, (void)object, (void)item; }
};
extern TService<IVXItemNotices> g_ItemNotices;
