#pragma once

// What the zoom map and its child controls call of the subsystems above the
// renderer: players, game objects, settlements, the user input, the map
// labels and the game's overlays. The game fills these in when it builds its
// screen; engine/render never includes game/. Each hook may be null, and the
// zoom map then takes the plain answer given beside it.

#include "engine/core/Forward.h"
#include "engine/world/Geometry.h"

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

struct TVXZoomMapHooks {
  // ---- Players ----
  // (The local player comes from g_LocalPlayer, see flags from g_WorldPlayers.)
  // A player's 15-bit colour. Null: the player colour table.
  u16 (*playerColour)(i32 player) = nullptr;
  // The relation entry of player from for player to (0x01 allied, 0x10
  // shares its army's sight, 0x20 shows its supply links). Null: 0x31 for a
  // player and itself, else 0.
  u32 (*relation)(i32 from, i32 to) = nullptr;
  // Calls visit with every unit handle of every squad with units of the
  // player's army. Null: no armies.
  void (*forEachArmyUnit)(i32 player, void (*visit)(THandle unit, void* context), void* context) = nullptr;

  // ---- Game objects ----
  // (Script objects, dead ones and owner colours come from g_MiniMapHooks,
  // a unit's own flags from g_UnitFlags.)
  // Null: the class is or derives from "Catapult".
  bool (*isCatapult)(CVXMapObj& object) = nullptr;
  // The class has "always_visible_on_minimap". Null: no.
  bool (*alwaysVisibleOnMinimap)(CVXMapObj& object) = nullptr;
  // Null: the class's sight.
  i32 (*sight)(CVXMapObj& object) = nullptr;
  // A unit's hero and holder. Null: none.
  THandle (*hero)(CVXMapObj& unit) = nullptr;
  THandle (*holder)(CVXMapObj& unit) = nullptr;

  // ---- Settlements ----
  // Null: none.
  u32 (*settlementCount)() = nullptr;
  // False when the index names no settlement.
  bool (*getSettlement)(u32 index, TVXZoomSettlement* out) = nullptr;
  // The settlement that index's supply chain (central building, its link, the
  // link's link, that holder's settlement) leads to; oneWay when the last hop
  // does not lead back. False without such a chain. Null: no links.
  bool (*supplyLink)(u32 index, u32* target, bool* oneWay) = nullptr;
  // The settlement index's teleport leads to; -1. Null: none.
  i32 (*teleportDestination)(u32 index) = nullptr;
  // Whether the player may use the teleport of settlement index. Null: no.
  bool (*teleportUsable)(u32 index, i32 player) = nullptr;

  // ---- The user input ----
  // Null: never blocked, nothing selected, no pending command.
  bool (*inputBlocked)() = nullptr;
  bool (*isSelected)(THandle handle) = nullptr;
  THandle (*firstSelected)() = nullptr;
  EZoomPendingCmd (*pendingCommand)() = nullptr;
  // A click on the map (0x111 or 0x121) at a map point, on an object or
  // HANDLE_NONE. Null: ignored.
  void (*mapClick)(u32 kind, TPoint mapPoint, THandle handle) = nullptr;
  // Cancels the pending command.
  void (*cancelCommand)() = nullptr;
  // Cursor and hover help for a map point ((-1, -1): none) or object.
  void (*updateHover)(TPoint mapPoint, CVXMapObj* object, bool ctrl) = nullptr;
  // Called when the zoom map opens and when it closes.
  void (*resetPointerState)() = nullptr;
  void (*clearPointerFlags)() = nullptr;

  // ---- The game ----
  // The fog of war is shown. Null: off.
  bool (*fogVisible)() = nullptr;
  // The colour of selected objects. Null: white (0x7FFF).
  u16 (*selectionColour)() = nullptr;
  // The game's marks over the zoom map (overlays, consoles, score, spells),
  // with the dialog's top-left. Null: none.
  void (*paintOverlays)(CDC& surface, TPoint dialogTopLeft) = nullptr;
  // Draws the map labels into the base picture. Null: none.
  void (*drawMapLabels)(CBitmap& picture) = nullptr;
  // Application milliseconds. Null: the desktop's application clock.
  u32 (*appTime)() = nullptr;
  // Sets the cursor by name ("default").
  void (*setCursor)(const char* name) = nullptr;
};

// The program's hooks; the game and the tests set them (main thread only).
extern TVXZoomMapHooks g_ZoomMapHooks;

// The zoom map, when there is one, follows a view centred anew
// (CVXVisibleManager::CenterView), and paints again while shown when a
// console line it copies changed.
void ZoomMapFollowView();
void ZoomMapRepaint();
