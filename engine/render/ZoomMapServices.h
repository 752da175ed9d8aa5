#pragma once

// What the zoom map and its child controls ask of the subsystems above the
// renderer: players, game objects, settlements, the user input, the map
// labels and the game's overlays. engine/render never includes game/: the
// game and the scenes register implementations; each slot answers with the
// interface's own defaults while nobody did.

#include <memory>
#include <optional>

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CBitmap;
class CDC;
class CVXMapObj;
struct TWinPoint;

// A settlement as the zoom map shows it.
struct TVXZoomSettlement {
  TPoint centre{-1, -1};
  i32 owner = -1;
  // The central building; HANDLE_NONE when the settlement has none.
  THandle centralBuilding = 0xFFFF;
  // The central building's class is "Teleport".
  bool teleport = false;
};

// What a left click with a pending command does.
enum class EZoomPendingCmd : u8 { NONE, BUILD_CATAPULT, OTHER };

// The world as the zoom map shows it: players, game objects, settlements.
// (The local player and the see flags come from g_LocalPlayer and
// g_WorldPlayers; script objects, dead ones and owner colours from
// g_MapObjectQueries; a unit's own flags from g_UnitFlags.)
class IVXZoomMapWorld {
 public:
  virtual ~IVXZoomMapWorld() = default;
  // ---- Players ----
  // A player's 15-bit colour. Default: none, and the player colour table is
  // taken.
  virtual std::optional<u16> PlayerColour(i32 player) {
    (void)player;
    return std::nullopt;
  }
  // The relation entry of player from for player to (0x01 allied, 0x10
  // shares its army's sight, 0x20 shows its supply links). Default: 0x31 for
  // a player and itself, else 0.
  virtual u32 Relation(i32 from, i32 to) { return from == to ? 0x31u : 0u; }
  // Calls visit with every unit handle of every squad with units of the
  // player's army. Default: no armies.
  virtual void ForEachArmyUnit(i32 player, void (*visit)(THandle unit, void* context), void* context) {
    (void)player, (void)visit, (void)context;
  }

  // ---- Game objects ----
  // Default: the class is or derives from "Catapult".
  virtual bool IsCatapult(CVXMapObj& object);
  // The class has "always_visible_on_minimap". Default: no.
  virtual bool AlwaysVisibleOnMinimap(CVXMapObj& object) {
    (void)object;
    return false;
  }
  // Default: the class's sight.
  virtual i32 Sight(CVXMapObj& object);
  // A unit's hero and holder. Default: none.
  virtual THandle Hero(CVXMapObj& unit) {
    (void)unit;
    return 0xFFFF;
  }
  virtual THandle Holder(CVXMapObj& unit) {
    (void)unit;
    return 0xFFFF;
  }

  // ---- Settlements ----
  // Default: none.
  virtual u32 SettlementCount() { return 0; }
  // False when the index names no settlement.
  virtual bool GetSettlement(u32 index, TVXZoomSettlement* out) {
    (void)index, (void)out;
    return false;
  }
  // The settlement that index's supply chain (central building, its link, the
  // link's link, that holder's settlement) leads to; oneWay when the last hop
  // does not lead back. False without such a chain (the default: no links).
  virtual bool SupplyLink(u32 index, u32* target, bool* oneWay) {
    (void)index, (void)target, (void)oneWay;
    return false;
  }
  // The settlement index's teleport leads to; -1 (the default) for none.
  virtual i32 TeleportDestination(u32 index) {
    (void)index;
    return -1;
  }
  // Whether the player may use the teleport of settlement index. Default: no.
  virtual bool TeleportUsable(u32 index, i32 player) {
    (void)index, (void)player;
    return false;
  }
};
extern TService<IVXZoomMapWorld> g_ZoomMapWorld;

// The user input and the game around the zoom map.
class IVXZoomMapHost {
 public:
  virtual ~IVXZoomMapHost() = default;
  // ---- The user input ----
  // Defaults: never blocked, nothing selected, no pending command.
  virtual bool InputBlocked() { return false; }
  virtual bool IsSelected(THandle handle) {
    (void)handle;
    return false;
  }
  virtual THandle FirstSelected() { return 0xFFFF; }
  virtual EZoomPendingCmd PendingCommand() { return EZoomPendingCmd::NONE; }
  // A click on the map (0x111 or 0x121) at a map point, on an object or
  // HANDLE_NONE. Default: ignored.
  virtual void MapClick(u32 kind, TPoint mapPoint, THandle handle) { (void)kind, (void)mapPoint, (void)handle; }
  // Cancels the pending command.
  virtual void CancelCommand() {}
  // Cursor and hover help for a map point ((-1, -1): none) or object.
  virtual void UpdateHover(TPoint mapPoint, CVXMapObj* object, bool ctrl) { (void)mapPoint, (void)object, (void)ctrl; }
  // Called when the zoom map opens and when it closes.
  virtual void ResetPointerState() {}
  virtual void ClearPointerFlags() {}
  // Sets the cursor by name ("default").
  virtual void SetCursor(const char* name) { (void)name; }

  // ---- The game ----
  // The fog of war is shown. Default: off.
  virtual bool FogVisible() { return false; }
  // The colour of selected objects. Default: white (0x7FFF).
  virtual u16 SelectionColour() { return 0x7FFF; }
  // Application milliseconds. Default: none, and the desktop's application
  // clock is read.
  virtual std::optional<u32> AppTime() { return std::nullopt; }
};
extern TService<IVXZoomMapHost> g_ZoomMapHost;

// The zoom map's picture: who takes a rendered whole-map picture and what is
// written over the base picture.
class IVXZoomMapPicture {
 public:
  virtual ~IVXZoomMapPicture() = default;
  // Hands a rendered whole-map picture to the zoom map (which takes it) and
  // clears the map's zoom picture. Default: the picture is dropped.
  virtual void TakePicture(std::unique_ptr<CBitmap> picture) { (void)picture; }
  // Draws the map labels into the base picture. Default: none.
  virtual void DrawMapLabels(CBitmap& picture) { (void)picture; }
};
extern TService<IVXZoomMapPicture> g_ZoomMapPicture;

// The game's marks over the zoom map (overlays, consoles, score, spells),
// with the dialog's top-left.
class IVXZoomMapOverlays {
 public:
  virtual ~IVXZoomMapOverlays() = default;
  // Default: none.
  virtual void PaintOverlays(CDC& surface, TPoint dialogTopLeft) { (void)surface, (void)dialogTopLeft; }
};
extern TService<IVXZoomMapOverlays> g_ZoomMapOverlays;

// The zoom map, when there is one, follows a view centred anew
// (CVXVisibleManager::CenterView), and paints again while shown when a
// console line it copies changed.
void ZoomMapFollowView();
void ZoomMapRepaint();
