/*
 * Edits the map's decoration grid for the brush and for single placements. Points are first
 * snapped to 64-unit cells; placing, scattering and erasing then change the grid together with the
 * passability under each decoration. Each of these edits returns the screen area it touched, for
 * the caller to redraw.
 */
#include "editor/tools/DecorationTool.h"

#include <algorithm>
#include <vector>

#include "editor/tools/BrushCells.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/Random.h"

// Steps outside the table take its nearest end, so -1 gives radius 0.
i32 DecorBrushRadius(i32 sizeStep) {
  static constexpr i32 RADII[DECOR_SIZE_STEPS] = {0, 1, 2, 3, 5};
  return RADII[std::clamp(sizeStep, 0, DECOR_SIZE_STEPS - 1)];
}

namespace {

// Clearing the low six bits rounds down for negative values too: 130 gives 128 and -1 gives -64.
i32 FloorTo64(i32 v) { return v & ~63; }

TRect DecorRect(u32 value, TPoint cell) {
  TRect r;
  if (value) DecorScreenRect(value, cell.x, cell.y, &r);
  return r;
}

// Frees the footprint the decoration had at its spot.
void RecalcUnderDecor(CVXMap& map, u32 value, TPoint cell) {
  // The low byte of a value is its type; a type without an entity has no footprint. Callers clear
  // the grid cell first, so the recalculation no longer meets the decoration.
  TVXEntityDesc* entity = g_DecorTypes.entities[value & 0xFF];
  if (entity) RecalcPassabilityForEntity(map, *entity, cell.Add(DecorCellOffset(value)));
}

template <class TVisit>
void ForDecorBrush(CVXMap& map, TPoint cell, i32 radius, TVisit&& visit) {
  ForBrushOffsets(radius, TBrushOrder::ROWS, [&](i32 i, i32 j) {
    const TPoint p{cell.x + 64 * i, cell.y + 64 * j};
    if (IsInsideTerrain(map, p)) visit(p);
  });
}

}  // namespace

TDecorSpot PickDecorSpot(TPoint at, u32 gridWidth, u32 gridHeight) {
  TDecorSpot s;
  s.cell = {FloorTo64(at.x), FloorTo64(at.y)};
  const i32 fx = at.x - s.cell.x, fy = at.y - s.cell.y;
  // Rounds to the nearest 4-unit step, halves upwards: an offset of 5 gives 1 and 6 gives 2. An
  // offset of 62 gives 16, which is step 0 of the next cell if the grid has one, else step 15.
  i32 sx = ((fx >> 1) & 1) + fx / 4, sy = ((fy >> 1) & 1) + fy / 4;
  if (sx == 16 && static_cast<u32>(s.cell.x + 64) < gridWidth) s.cell.x += 64, sx = 0;
  if (sy == 16 && static_cast<u32>(s.cell.y + 64) < gridHeight) s.cell.y += 64, sy = 0;
  // A spot past the grid's last cell stays at its edge.
  s.spot = static_cast<u32>(std::min(sx, 15) + 16 * std::min(sy, 15));
  return s;
}

// Rounds to the nearest cell corner: 95 goes to 64 and 96 to 128.
TPoint DecorBrushCell(TPoint at) { return {FloorTo64(at.x + 32), FloorTo64(at.y + 32)}; }

TRect PlaceDecor(CVXMap& map, TPoint cell, u32 value) {
  if (!IsInsideTerrain(map, cell)) return {};
  CDecorGrid& grid = map.GetDecorGrid();
  const u32 old = grid.Get(cell.x, cell.y);
  grid.Set(cell.x, cell.y, 0);
  // The old footprint is freed before the new one is marked; the other way round, freeing could
  // clear ground both share.
  if (old) RecalcUnderDecor(map, old, cell);
  grid.Set(cell.x, cell.y, value);
  if (value) MarkDecorFootprint(map, value, cell.x, cell.y);
  return UnionRect(DecorRect(value, cell), DecorRect(old, cell));
}

TRect ScatterDecor(CVXMap& map, TPoint cell, i32 radius, i32 density, std::span<const u32> types, CRandom& random) {
  TRect screen;
  if (types.empty()) return screen;
  TMapObjList units;
  // Units are sought one cell beyond the brush, as a footprint can reach outside its own cell.
  map.FindObjectsInCircle(units, cell, (std::clamp(radius, 0, BRUSH_MAX_RADIUS) + 1) * 64, MAPOBJ_UNIT, nullptr,
                          nullptr, -1);
  CDecorGrid& grid = map.GetDecorGrid();
  ForDecorBrush(map, cell, radius, [&](TPoint p) {
    const i32 draw = random.Range(0, 100);
    // The draw includes both 0 and 100, so density 100 takes each free cell and density 30 takes
    // 31 draws of 101.
    if (draw > density || grid.Get(p.x, p.y) != 0) return;
    const u32 type = types[static_cast<size_t>(random.Range(0, static_cast<i32>(types.size()) - 1))];
    const u32 value = DecorValue(type, static_cast<u32>(random.Range(0, 255)));
    grid.Set(p.x, p.y, value);
    MarkDecorFootprint(map, value, p.x, p.y);
    // The decoration is put down on trial, and taken back if a nearby unit now stands on blocked
    // ground.
    const bool blocksUnit = std::any_of(units.begin(), units.end(), [&](const CVXMapObj* u) {
      return u->Pos.IsInRect(map.GetBounds()) && map.IsPassBlocked(u->Pos.x, u->Pos.y);
    });
    if (blocksUnit) {
      grid.Set(p.x, p.y, 0);
      RecalcUnderDecor(map, value, p);
    } else {
      screen = UnionRect(screen, DecorRect(value, p));
    }
  });
  return screen;
}

TRect EraseDecor(CVXMap& map, TPoint cell, i32 radius) {
  TRect screen;
  CDecorGrid& grid = map.GetDecorGrid();
  ForDecorBrush(map, cell, radius, [&](TPoint p) {
    const u32 old = grid.Get(p.x, p.y);
    if (!old) return;
    // Cleared before the recalculation, for the reason given at RecalcUnderDecor.
    grid.Set(p.x, p.y, 0);
    RecalcUnderDecor(map, old, p);
    screen = UnionRect(screen, DecorRect(old, p));
  });
  return screen;
}
