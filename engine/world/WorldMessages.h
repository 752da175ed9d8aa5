#pragma once

#include "zovm/base/Seams.h"
#include "zovm/base/Types.h"

class CVXMap;
class CVXMapObj;

// Events of the game and its map that many parts hear. Each is sent by one
// owner, named beside it; subscribers pick an order number from the list under
// the message (add a name there when a new part hears it) and are heard in
// that order.

// The map was made, loaded or cleared: its size or contents changed as a
// whole. Sent by the world after a map is created, loaded or destroyed.
extern TSignal<>& g_MapBoundsChanged;
namespace MapBoundsChangedOrder {
constexpr i32 WORLD = 0;
constexpr i32 RENDER = 100;
constexpr i32 GAME = 200;
constexpr i32 SHELL = 300;
}  // namespace MapBoundsChangedOrder

// A map is being destroyed: still whole when heard, and carried by the
// message, since throwaway maps (map info, the map scene, previews) go the
// same way as the game's. Sent by the map's destructor; the script objects
// delete what their store bin holds when its objects were stored on that map.
extern TSignal<CVXMap&>& g_MapDestroying;
namespace MapDestroyingOrder {
constexpr i32 GAME = 200;
constexpr i32 SHELL = 300;
}  // namespace MapDestroyingOrder

// A map object joined the map, or is about to leave it (still whole when
// heard). g_ObjectCreated is sent by CVXMapObj::SetPosition when it first puts
// a new synchronised object into a cell (a loaded object is none; the caller goes on with
// the object: a subscriber must not erase it); g_ObjectDestroyed by a script
// object's erase (game/objects).
extern TSignal<CVXMapObj&>& g_ObjectCreated;
extern TSignal<CVXMapObj&>& g_ObjectDestroyed;
namespace ObjectLifeOrder {
constexpr i32 WORLD = 0;
constexpr i32 RENDER = 100;
constexpr i32 GAME = 200;
constexpr i32 USER_INPUT = 300;
}  // namespace ObjectLifeOrder

// A game began to run (after its world and players exist) or is closing
// (before its world goes). Sent by the game.
extern TSignal<>& g_GameStarted;
extern TSignal<>& g_GameClosed;
namespace GameLifeOrder {
constexpr i32 WORLD = 0;
constexpr i32 RENDER = 100;
constexpr i32 GAME = 200;
constexpr i32 SHELL = 300;
}  // namespace GameLifeOrder

// The player this machine plays changed (its index, -1 for none). Local: it
// differs between machines, so no simulation code hears it.
extern TSignal<i32>& g_LocalPlayerChanged;
namespace LocalPlayerChangedOrder {
constexpr i32 RENDER = 100;
constexpr i32 GAME = 200;
constexpr i32 QUICK_INFO = 250;
constexpr i32 SHELL = 300;
}  // namespace LocalPlayerChangedOrder
