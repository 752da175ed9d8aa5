#pragma once

#include <string>

#include "engine/core/CHandleObject.h"
#include "game/buildings/CVXItem.h"
#include "game/objects/ItemSeams.h"
#include "game/ui/CVXUIIconList.h"
#include "game/ui/TVXDisplayCondition.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDragManager.h"

class CVXUISpecials;

// The info bar's window id of the inventory (where item scripts find it).
inline constexpr u32 INVENTORY_WINDOW_ID = 0xA000;
// The glow's step, posted by the inventory to itself.
inline constexpr u32 UIM_INVENTORY_GLOW = 0x1a0000ff;
// The kind of a dragged item's record.
inline constexpr char DRAG_KIND_ITEM[] = "Item";

// The info bar's row of the items the selected objects carry: a double click
// or Ctrl+click uses one, hovering writes its name and description into the
// help line, a right click opens the interface help, and an item is dragged
// onto the map (the game view's item drop target). The entry of an item
// whose script started glows for a while. When the one selected unit carries
// nothing, its specials show instead.
class CVXUIInventory : public CVXUIIconList, public CDragSource {
  ZV_CLASS(CVXUIInventory, CVXUIIconList)

 public:
  CVXUIInventory(CWindow* parent, const TWinRect* rect, u32 style);
  ~CVXUIInventory() override;

  i32 OnMessage(TMessage* msg) override;
  CDragSource* GetDragSource(TWinPoint point) override;
  void OnItemEvent(i32 index, i32 kind) override;

  // CDragSource: the record of the item under the point, or null when it
  // may not be dragged.
  CDDObject* CreateDragRecord(const TWinPoint* position) override;

  // An item's script started: its entry glows from now on.
  void StartBlink(const CVXItem& item);
  // The specials window moves with the inventory's place (the reader sets
  // it after the window was made).
  void PlaceSpecials();
  // The entries anew from the selection; the specials follow.
  void RefreshItems();
  const std::string& GetHelpTextBuffer() const { return helpTextBuffer; }
  CVXUISpecials* GetSpecials() const { return specials; }
  THandle GetGlowingItem() const { return glowingItem; }
  i32 GetGlowPhase() const { return glowPhase; }
  const CCursor& GetDragCursor() const { return dragCursor; }

  // Read by the "UIInventory" reader.
  const CBitmap* backImage = nullptr;      // "BackImage", held by the control
  const CBitmap* backGlowImage = nullptr;  // "BackGlowImage", held by the control
  u32 glowInterval = 0;                    // "GlowInterval", ms
  u32 glowPeriod = 0;                      // "GlowPeriod", ms
  TVXDisplayCondition condition;

 private:
  u32 Now() const;
  const CBitmap* OverlayOf(THandle item) const;
  void SetHelpTextLine(const std::string& text);

  CVXUISpecials* specials = nullptr;
  TWinPoint specialsOrigin{0, 0};
  // By handle: a script may erase the item while it glows.
  THandle glowingItem = HANDLE_NONE;
  u32 glowStart = 0;
  i32 glowPhase = 0;
  std::string helpTextBuffer;
  CCursor dragCursor;
};

// Where a dragged item goes on the map: a unit of a player at cease fire
// takes it, a holder stores it, the ground gets it; the object under the
// pointer blinks while it would take it. One for the whole program, offered
// by the game view as its drop target.
class CVXItemDropTarget : public CDropTarget {
 public:
  i32 Drop(CDDObject* record) override;
  i32 CanDrop(CDDObject* record) override;
  // The object last highlighted, HANDLE_NONE none.
  THandle GetRemembered() const { return remembered; }

 private:
  THandle remembered = HANDLE_NONE;
};
CVXItemDropTarget& ItemDropTarget();

// What the running program shows of items: the inventory of the user
// input's info bar (window id 0xA000) glows for a started item script, and
// the info bar hears at once of an item added to or taken from a selected
// object (its panels hand the notice on to the inventory).
class CVXInventoryItemView final : public IVXItemView, public IVXItemNotices {
 public:
  void StartBlink(CVXItem& item) override;
  void Send(u32 message, CVXScriptObj& object, CVXItem& item) override;
};

// The game's help line shows the text (nothing without a game).
void SetGameHelpLine(const char* text);

// The reader of "UIInventory": "BackImage", "BackGlowImage", "GlowInterval",
// "GlowPeriod", the display condition, then the icon-list keys.
[[nodiscard]] TErrorId UIReadInventory(CWindow** window, CWindow* parent, CUIIniReader* reader);
