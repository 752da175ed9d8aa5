#pragma once

#include <vector>

#include "engine/core/Forward.h"
#include "zovm/base/Types.h"

class CVXMap;
class TRectArea;

// Stops the script objects linked into the map cells the area covers (cells
// wholly inside taken whole, the others object by object against the area)
// whose flags share a bit with the mask: their waiting commands go, then the
// running one. A player's objects stop with the player's bit as the mask.
void ClearObjectCommandsInArea(CVXMap& map, const TRectArea& area, u32 flagMask);
// The same for the script objects of the handles, in the list's order (those
// gone by then skipped).
void ClearObjectCommandsOf(const std::vector<THandle>& handles);
