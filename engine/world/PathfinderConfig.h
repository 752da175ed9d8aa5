#pragma once

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

// What the program's configuration says of the pathfinders ("Config.ini",
// section "system"), as the running program read it.
class IVXPathfinderConfig {
 public:
  virtual ~IVXPathfinderConfig() = default;
  // "NewPF": the pathfinder a game makes for its map (CreatePathfinder's
  // choice). Default: 0, the tile pathfinder.
  virtual i32 NewPF() { return 0; }
};
extern TService<IVXPathfinderConfig> g_PathfinderConfig;
