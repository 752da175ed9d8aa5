/*
 * Applies one step of the terrain brush to a map and reports the rectangles it touched.
 * PaintTerrain chooses water or land painting; both walk the brush's cells and set types in the
 * terrain grids, and land painting may also grow the changed rectangle. The optional lowering of
 * the ground follows, then the widening for shipyards, and last the passability and object passes
 * over the final rectangle. The random generator is used only when a category is painted.
 */
#include "editor/tools/TerrainPainter.h"

#include <algorithm>

#include "editor/tools/BrushCells.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/Random.h"

i32 TerrainBrushRadius(i32 sizeStep) {
  const i32 s = std::clamp(sizeStep, 0, TERRAIN_SIZE_STEPS - 1);
  // Radius 4 is skipped: step 3 gives 3 and step 4 gives 5, while a step of 9 is first held to 4.
  return s > 3 ? s + 1 : s;
}

namespace {

bool IsPaintWater(u32 type) { return type == PAINT_WATER || type == PAINT_DEEP_WATER; }

// Turns a map point into cell indices, so (130, 70) is cell (2, 1). The unsigned casts need a
// point already found inside the terrain.
void SetTerrainAt(CVXTerrainGrids& t, TPoint p, u32 type) {
  t.SetType(static_cast<u32>(p.x) / 64, static_cast<u32>(p.y) / 64, type);
}

// Deep water takes two passes. The first lays plain water over the brush, so that the second tests
// each cell against finished surroundings; in a single pass, early cells would be judged beside
// land about to be painted over.
void PaintWater(CVXMap& map, TPoint centre, i32 radius, const TTerrainPaint& paint) {
  CVXTerrainGrids& t = map.GetTerrain();
  const bool deep = paint.pickedType == PAINT_DEEP_WATER;
  ForBrushOffsets(radius, TBrushOrder::COLUMNS, [&](i32 i, i32 j) {
    const TPoint p{centre.x + 64 * i, centre.y + 64 * j};
    if (!IsInsideTerrain(map, p)) return;
    // Cells that are already deep stay so, instead of being made plain and having to pass the test
    // again.
    if (deep && t.GetTypeAt(p.x, p.y) == PAINT_DEEP_WATER) return;
    SetTerrainAt(t, p, PAINT_WATER);
  });
  if (!deep) return;
  ForBrushOffsets(radius, TBrushOrder::COLUMNS, [&](i32 i, i32 j) {
    const TPoint p{centre.x + 64 * i, centre.y + 64 * j};
    if (!IsInsideTerrain(map, p) || t.GetTypeAt(p.x, p.y) == PAINT_DEEP_WATER) return;
    if (paint.shift || IsDeepWaterArea(map, p)) SetTerrainAt(t, p, PAINT_DEEP_WATER);
  });
}

// Whether a deep water cell lies within `reach` cells of the brush's square.
bool AnyDeepWaterNear(CVXMap& map, TPoint centre, i32 reach) {
  const CVXTerrainGrids& t = map.GetTerrain();
  for (i32 b = -reach; b <= reach; ++b) {
    for (i32 a = -reach; a <= reach; ++a) {
      const TPoint q{centre.x + 64 * a, centre.y + 64 * b};
      if (IsInsideTerrain(map, q) && t.GetTypeAt(q.x, q.y) == PAINT_DEEP_WATER) return true;
    }
  }
  return false;
}

// Land painted beside deep water leaves some of it without surroundings:
// that becomes water, and the changed rectangle takes it in with a margin.
// The cells around a painted one are looked at only while deep water lies
// near the brush: once before painting, and from a cell painted deep on.
void PaintLand(CVXMap& map, TPoint centre, i32 radius, const TTerrainPaint& paint, CRandom& random, TRect& changed) {
  CVXTerrainGrids& t = map.GetTerrain();
  // The 4 added cells match how far the loops below look around each painted cell. For radius 2
  // this searches 6 cells each way, a square of 13 by 13.
  bool deepNear = AnyDeepWaterNear(map, centre, radius + 4);
  ForBrushOffsets(radius, TBrushOrder::COLUMNS, [&](i32 i, i32 j) {
    const TPoint p{centre.x + 64 * i, centre.y + 64 * j};
    if (!IsInsideTerrain(map, p)) return;
    i32 type = paint.pickedType;
    if (paint.paintCategory != 0) {
      // A category without types paints nothing; the draw below would otherwise get the range 0 to
      // -1.
      if (paint.categoryTypes.empty()) return;
      type = paint.categoryTypes[static_cast<size_t>(random.Range(0, static_cast<i32>(paint.categoryTypes.size()) - 1))];
    }
    // Also stops -1, the value for nothing picked, before the cast to unsigned.
    if (type < 0 || type > 255) return;
    SetTerrainAt(t, p, static_cast<u32>(type));
    deepNear = deepNear || type == PAINT_DEEP_WATER;
    if (!deepNear) return;
    for (i32 b = -4; b <= 4; ++b) {
      for (i32 a = -4; a <= 4; ++a) {
        const TPoint q{p.x + 64 * a, p.y + 64 * b};
        // Tested after the painted cell was set, because that change is what can take the
        // surroundings away from q.
        if (!IsInsideTerrain(map, q) || t.GetTypeAt(q.x, q.y) != PAINT_DEEP_WATER || IsDeepWaterArea(map, q)) continue;
        SetTerrainAt(t, q, PAINT_WATER);
        changed = UnionRect(changed, {q.x - 128, q.y - 128, q.x + 128, q.y + 128});
      }
    }
  });
}

}  // namespace

i32 g_ShipyardMargin = 0;

TRect WidenRectForShipyards(CVXMap& map, const TRect& rect) {
  if (g_ShipyardMargin <= 0 || rect.IsEmpty()) return rect;
  TRect reach = rect;
  reach.Inflate(g_ShipyardMargin, g_ShipyardMargin, g_ShipyardMargin, g_ShipyardMargin);
  reach.Intersect(map.GetBounds());
  const TMapObjFilter isShipyard = [](CVXMapObj* object, void*) -> int {
    const CVXScriptClass* c = object ? object->GetScriptClass() : nullptr;
    return c && c->IsKindOfName("BaseShipyard") ? 1 : 0;
  };
  TMapObjList shipyards;
  map.FindObjectsInRect(shipyards, reach, ~0u, isShipyard, nullptr, -1);
  // One shipyard is enough to return the whole widened rectangle, not just the part around it.
  return shipyards.empty() ? rect : reach;
}

TTerrainPaintResult PaintTerrain(CVXMap& map, CHeightWorkspace& work, TPoint at, i32 radius,
                                 const TTerrainPaint& paint, CRandom& random) {
  const i32 r = std::clamp(radius, 0, BRUSH_MAX_RADIUS);
  // Half a cell is added, so that a point on a cell corner becomes the cell's middle and the brush
  // offsets land on middles too.
  const TPoint centre{at.x + 32, at.y + 32};
  TTerrainPaintResult result;
  // Reaches 127 units past the middle of the outermost brush cell: 191 from the centre for radius
  // 1.
  const i32 half = 64 * r + 127;
  result.changed = {centre.x - half, centre.y - half, centre.x + half, centre.y + half};
  if (IsPaintWater(static_cast<u32>(paint.pickedType))) {
    PaintWater(map, centre, r, paint);
  } else {
    PaintLand(map, centre, r, paint, random, result.changed);
  }
  result.changed.Intersect(map.GetBounds());
  if (paint.lowersGround) {
    const i32 lowered = 64 * r + 63;
    TRect square{centre.x - lowered, centre.y - lowered, centre.x + lowered, centre.y + lowered};
    square.Intersect(map.GetBounds());
    // Empty when the lowered square lies wholly off the map; heightChanged then keeps its initial
    // value.
    if (!square.IsEmpty()) {
      work.SetHeightRect(map, square, 0, result.heightChanged);
      ClearDecorGridRect(map, square);
    }
  }
  // Comes before the two calls below, since both must cover the widened rectangle.
  if (!paint.shift) result.changed = WidenRectForShipyards(map, result.changed);
  RecalcPassabilityRect(map, result.changed);
  RemoveMisplacedObjects(map, result.changed, result.removedScreen);
  return result;
}
