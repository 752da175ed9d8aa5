/*
 * Reads and writes race cells by map point and loads terrain grids, with the shared grid helpers
 * doing the cell work.
 */
#include "game/randommap/CRaceGrid.h"

#include "engine/world/CVXMap.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "zovm/base/SyncGuard.h"

u32 CRaceGrid::Get(i32 x, i32 y) const { return GridGetAt(*this, x, y); }

void CRaceGrid::Set(i32 x, i32 y, u32 people) { GridSetAt(*this, x, y, people); }

TErrorId LoadTerrainGridFile(VXGrid<64, 8>& grid, CFile& file) {
  return ReadSizedGridFile(file, grid, CVXMap::MAX_SIZE);
}
