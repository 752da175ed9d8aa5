#pragma once

// What the renderer asks about the side this machine shows: the local player
// (the fog's exploration, the zoom map, the view's pick and the fog's sight
// through its see flags) and a unit's own flags (the zoom map, the
// translucent units). The game registers the implementations; an empty slot
// answers with the defaults written here.

#include "engine/core/Forward.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;

class IVXLocalPlayer {
 public:
  virtual ~IVXLocalPlayer() = default;
  // The index of the player this machine plays (8 and above: a spectator).
  // Default: 0.
  virtual i32 Index() { return 0; }
};
extern TService<IVXLocalPlayer> g_LocalPlayer;

// The local player's see flags: the world's see flags of its index; every
// flag for a spectator (index 8 and above) and without players.
u32 LocalSeeFlags();

class IVXUnitFlags {
 public:
  virtual ~IVXUnitFlags() = default;
  // A unit's own flags word (0x04000000: kept off the map). Default: 0.
  virtual u32 Of(CVXMapObj& unit) {
    (void)unit;
    return 0;
  }
};
extern TService<IVXUnitFlags> g_UnitFlags;
