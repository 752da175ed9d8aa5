/*
 * Defines the world's service slots, the interface defaults that need more than the header
 * declares, and the pass-cell queries of an entity. Setting a pass cell drops the cached
 * footprint, and the next footprint or bounds request scans the grid again.
 */
#include "engine/world/WorldServices.h"

#include "engine/core/GameTimers.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "zovm/base/SyncGuard.h"

TService<IVXWorldMode> g_WorldMode;
TService<IVXMapFeeding> g_MapFeeding;
TService<IVXWorldPlayers> g_WorldPlayers;
TService<IVXWorldObjects> g_WorldObjects;
TService<IVXWorldSound> g_WorldSound;
TService<IVXWorldEntities> g_WorldEntities;
TService<IVXWorldVisibles> g_WorldVisibles;
TService<IVXMapSettlements> g_MapSettlements;
TService<IVXMapGroups> g_MapGroups;
TService<IVXMapParty> g_MapParty;

// Defined here because delete needs the complete CVXMapObj; the header only declares it.
void IVXWorldObjects::RemoveMisplacedObject(CVXMapObj& object) { delete &object; }

void IVXWorldObjects::PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags,
                                    i32 volume) {
  g_WorldSound->PlaySoundFile(file, priority, category, pos, flags, volume);
}

ThreadManager* WorldSyncManager(ThreadManager* timerManager) {
  if (timerManager) return timerManager;
  return g_GameTimers ? &g_GameTimers->syncManager : nullptr;
}

bool TVXEntityDesc::IsPassCellSet(i32 ex, i32 ey) const {
  if (!passGrid || !GridContains(*passGrid, ex, ey)) return false;
  return GridGetAt(*passGrid, ex, ey) != 0;
}

void TVXEntityDesc::SetPassCell(i32 ex, i32 ey) {
  if (!passGrid) passGrid = std::make_unique<VXGrid<16, 1>>(PASS_GRID_SIZE, PASS_GRID_SIZE);
  if (GridContains(*passGrid, ex, ey)) GridSetAt(*passGrid, ex, ey, 1);
  // Code that writes passGrid directly must clear this too, or GetFootprint keeps answering the
  // old rectangle.
  footprintKnown = false;
}

const TRect& TVXEntityDesc::GetFootprint() {
  if (footprintKnown) return footprint;
  footprint = {1, 1, -1, -1};
  if (passGrid) {
    const i32 w = static_cast<i32>(passGrid->GetWidth()), h = static_cast<i32>(passGrid->GetHeight());
    bool any = false;
    // Steps by 16 units to visit each cell once. Edges are cell origins, so a single set cell
    // gives left == right and top == bottom.
    for (i32 y = 0; y < h; y += 16) {
      for (i32 x = 0; x < w; x += 16) {
        if (!GridGetAt(*passGrid, x, y)) continue;
        if (!any) {
          footprint = {x, y, x, y};
          any = true;
        }
        footprint.left = std::min(footprint.left, x), footprint.right = std::max(footprint.right, x);
        footprint.top = std::min(footprint.top, y), footprint.bottom = std::max(footprint.bottom, y);
      }
    }
  }
  footprintKnown = true;
  return footprint;
}

TRect TVXEntityDesc::GetBounds() {
  const TRect& f = GetFootprint();
  if (f.IsEmpty()) return f;
  // Map y runs against grid y, so bottom gives the new top: footprint (1008, 1008, 1024, 1040)
  // becomes (-8, -8, 8, 24).
  return {f.left - 1016, 1032 - f.bottom, f.right - 1016, 1032 - f.top};
}

