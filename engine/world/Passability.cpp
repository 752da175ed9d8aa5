/*
 * Keeps the map's passability grid, one bit per 16-unit cell, in step with terrain, objects, decor
 * and the map border, and answers questions about free land, room for an entity and the open share
 * of the map. A rebuild clears a rect, writes the terrain's answer, adds the footprints of objects
 * and decor, then the border. The terrain pass writes open cells as well as blocked ones while the
 * later passes only set bits, so it has to come before them. Footprints pass through screen
 * coordinates on the way to map cells, both when marked and when a placement is tested.
 */
#include "engine/world/Passability.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Footprint points are held to this screen rect before they go back to map points. Marking and
// placement testing share it so that both arrive at the same cells.
TRect ScreenClamp(const CVXMap& map) {
  const TRect& b = map.GetBounds();
  return {b.left, FlatScreenY(b.top), b.right - 32, FlatScreenY(b.bottom) - 287};
}

// The terrain type under a point inside the grid, read inline: the blocked
// marks look at nine cells for every passability cell they set.
u32 PassTerrainTypeAt(const CVXTerrainGrids& t, i32 x, i32 y) {
  // The casts check nothing: x and y must be 0 or more and inside the terrain grid.
  return GridGetCell(t.terrain, static_cast<u32>(x) / 64, static_cast<u32>(y) / 64);
}

// Whether deep water lies in a terrain cell under the points x0..x1,
// y0..y1 (held to the grid).
bool AnyDeepWaterUnder(const CVXTerrainGrids& t, i32 x0, i32 y0, i32 x1, i32 y1) {
  // A range wholly past the right or bottom side leaves the first index above the last, so the
  // loops do not run and the answer is false.
  const i64 c0 = std::max(x0, 0) / 64, r0 = std::max(y0, 0) / 64;
  const i64 c1 = std::min<i64>(x1 / 64, t.terrain.GetLastColumn()), r1 = std::min<i64>(y1 / 64, t.terrain.GetLastRow());
  for (i64 row = r0; row <= r1; ++row) {
    for (i64 column = c0; column <= c1; ++column) {
      if (GridGetCell(t.terrain, static_cast<u32>(column), static_cast<u32>(row)) == TERRAIN_DEEP_WATER) return true;
    }
  }
  return false;
}

// Writes the passability cells of one row left to right, a word at a time:
// the cells of a word are gathered and the word written once.
class CPassRowWriter {
 public:
  // The stride counts 32-bit words, hence the factor 4. y is in map units and must lie inside the
  // grid.
  CPassRowWriter(TPassGrid& grid, i32 y)
      : words(grid.GetData() + static_cast<size_t>(static_cast<u32>(y) / 16) * grid.GetRowStride() * 4) {}
  // A copy would carry the same gathered bits and write them a second time when destroyed.
  CPassRowWriter(const CPassRowWriter&) = delete;
  CPassRowWriter& operator=(const CPassRowWriter&) = delete;
  // The last word reaches the grid only here, so the row may read stale while the writer lives.
  ~CPassRowWriter() { Flush(); }

  // x = 528 is column 33, so word 1, bit 1. Set a cell once per pass: while its word is being
  // gathered, a later false does not take back an earlier true.
  void Set(i32 x, bool blocked) {
    const u32 column = static_cast<u32>(x) / 16, word = column / 32, shift = column % 32;
    if (word != wordIndex) {
      Flush();
      wordIndex = word;
    }
    mask |= 1u << shift;
    bits |= u32{blocked} << shift;
  }

 private:
  void Flush() {
    // Nothing is gathered yet when a row starts beyond word 0, and the first change of word must
    // then write nothing.
    if (!mask) return;
    u32 word;
    std::memcpy(&word, words + size_t{wordIndex} * 4, 4);
    // Bits outside the mask keep the grid's value, so a row may start or end in the middle of a
    // word.
    word = (word & ~mask) | bits;
    std::memcpy(words + size_t{wordIndex} * 4, &word, 4);
    mask = bits = 0;
  }

  u8* words;
  u32 wordIndex = 0;
  u32 mask = 0;
  u32 bits = 0;
};

void SetBit(CVXMap& map, TPoint p) {
  if (p.IsInRect(map.GetBounds())) map.SetPassBlocked(p.x, p.y, true);
}

}  // namespace

// Walks the entity's pass cells column by column, moves each to the screen position it has with
// the entity at the given point, and blocks the map cell found there. Only adds marks; cells left
// by an earlier position need RecalcPassabilityRect.
void MarkEntityFootprint(CVXMap& map, TVXEntityDesc& entity, TPoint at, const TRect& clip) {
  if (!entity.passGrid) return;
  const TRect& f = entity.GetFootprint();
  if (f.IsEmpty()) return;
  const TRect clamp = ScreenClamp(map);
  const TPoint origin = MapToScreen(map, at);
  for (i32 ex = f.left; ex <= f.right; ex += 16) {
    bool run = false;
    i32 previousY = 0;
    for (i32 ey = f.top; ey <= f.bottom; ey += 16) {
      if (!entity.IsPassCellSet(ex, ey)) {
        run = false;
        continue;
      }
      TPoint s{origin.x + ex - 1016, origin.y + FlatScreenY(1032 - ey)};
      s.ClampToRect(clamp);
      const TPoint m = ScreenToMap(map, s);
      // A skipped point leaves the run as it was. The fill below joins two points inside the clip,
      // so it stays inside too.
      if (!m.IsInRect(clip)) continue;
      SetBit(map, m);
      // Neighbouring screen cells can land more than one map cell apart, which would leave holes
      // in the footprint. With previousY 100 and m.y 52, the cells at 68, 84 and 100 are set as
      // well.
      if (run && m.y <= previousY) {
        for (i32 y = m.y + 16; y <= previousY; y += 16) SetBit(map, {m.x, y});
      }
      previousY = m.y;
      run = true;
    }
  }
}

void MarkObjectFootprint(CVXMap& map, CVXMapObj& object) {
  TVXEntityDesc* entity = object.GetEntity();
  if (entity && object.Pos != g_NoPoint) MarkEntityFootprint(map, *entity, object.Pos, map.GetBounds());
}

// True when the passability cell lies along the rim of its 64-unit terrain cell and the terrain
// cell across that side, or across the corner, is of another type than the one given. The cell's
// own type is not looked at.
bool IsTerrainEdgeBlocked(CVXMap& map, i32 x, i32 y, u32 type) {
  const CVXTerrainGrids& t = map.GetTerrain();
  // The sample point is the cell's start plus 32: x = 32 gives e = 64, so terrain cell 1 with
  // offset 0, and the neighbour is cell 0. Offsets 16 and 32 are inner ones.
  const i32 e = (x / 16) * 16 + 32, f = (y / 16) * 16 + 32;
  const i32 cx = e / 64, cy = f / 64, ox = e % 64, oy = f % 64;
  const bool edgeX = ox == 0 || ox == 48, edgeY = oy == 0 || oy == 48;
  if (!edgeX && !edgeY) return false;
  const i32 lastX = static_cast<i32>(t.GetWidth() / 64) - 1, lastY = static_cast<i32>(t.GetHeightUnits() / 64) - 1;
  const auto matches = [&](i32 mx, i32 my) {
    // Beyond the grid counts as the same type, so the map's edge blocks nothing here.
    if (mx < 0 || my < 0 || mx > lastX || my > lastY) return true;
    return t.GetType(static_cast<u32>(mx), static_cast<u32>(my)) == type;
  };
  const i32 sx = ox == 0 ? -1 : 1, sy = oy == 0 ? -1 : 1;
  if (edgeX && !matches(cx + sx, cy)) return true;
  if (edgeY && !matches(cx, cy + sy)) return true;
  if (edgeX && edgeY && !matches(cx + sx, cy + sy)) return true;
  return false;
}

void MarkTerrainBlockedRect(CVXMap& map, const TRect& rect) {
  const CVXTerrainGrids& t = map.GetTerrain();
  const TRect& bounds = map.GetBounds();
  TPassGrid& pass = map.GetPassGrid();
  const i32 width = static_cast<i32>(map.GetWidth()), height = static_cast<i32>(map.GetHeight());
  const i32 right = std::min(rect.right, bounds.right), bottom = std::min(rect.bottom, bounds.bottom);
  static constexpr i32 NEIGHBOURS[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  // Land is blocked beside deep water: without any where the neighbours
  // look, they need not be looked at one by one.
  const bool deepNear = AnyDeepWaterUnder(t, std::max(rect.left, bounds.left) - 16 + 32,
                                          std::max(rect.top, bounds.top) - 16 + 32, right + 16 + 32, bottom + 16 + 32);
  // The sample lies 32 units on, so the last 32 units of each axis are not written and keep their
  // bits. RecalcPassabilityRect clears them beforehand.
  for (i32 y = std::max(rect.top, bounds.top); y <= bottom && y + 32 < height; y += 16) {
    CPassRowWriter row(pass, y);
    for (i32 x = std::max(rect.left, bounds.left); x <= right && x + 32 < width; x += 16) {
      const TTerrainType& type = t.types[PassTerrainTypeAt(t, x + 32, y + 32)];
      bool blocked = type.passable == 0;
      // For such a type the edge test replaces the passable flag: the cell is blocked only beside
      // terrain other than deep water.
      if (type.passableWater) {
        blocked = IsTerrainEdgeBlocked(map, x, y, TERRAIN_DEEP_WATER);
      } else if (!blocked && deepNear) {
        for (const auto& n : NEIGHBOURS) {
          const i32 nx = x + n[0] * 16, ny = y + n[1] * 16;
          if (nx < 0 || ny < 0 || nx >= bounds.right - 33 || ny >= bounds.bottom - 33) continue;
          if (PassTerrainTypeAt(t, nx + 32, ny + 32) == TERRAIN_DEEP_WATER) {
            blocked = true;
            break;
          }
        }
      }
      row.Set(x, blocked);
    }
  }
}

void MarkMapBorder(CVXMap& map) { MarkMapBorder(map, map.GetBounds()); }

// Blocks two cell columns at the left and right sides, then for each column the cells at the top
// and bottom that the screen's limits cut off. It only sets bits.
void MarkMapBorder(CVXMap& map, const TRect& clip) {
  const TRect& b = map.GetBounds();
  const i32 w = static_cast<i32>(map.GetWidth()), h = static_cast<i32>(map.GetHeight());
  // The border's cells are walked on the 16-unit lattice; only those whose
  // cell meets the clip are set.
  const i32 x0 = std::max(clip.left, 0) & ~15, x1 = std::min(clip.right, w - 1);
  const i32 y0 = std::max(clip.top, 0) & ~15, y1 = std::min(clip.bottom, h - 1);
  if (x0 > x1 || y0 > y1) return;
  for (i32 x : {0, 16, w - 32, w - 16}) {
    if (x < x0 || x > x1) continue;
    for (i32 y = y0; y <= y1; y += 16) map.SetPassBlocked(x, y, true);
  }
  const i32 top = FlatScreenY(b.top), bottom = FlatScreenY(b.bottom) - 287;
  for (i32 x = x0; x <= x1; x += 16) {
    const TPoint p = ScreenToMap(map, {x, top});
    // For a p.y on the lattice this rounds up to an odd multiple of 16: 0 gives c = 16, so the
    // cells at 0, 16, 32 and 48 are blocked.
    const i32 c = p.y + ((-16 - p.y) & 16);
    for (i32 y = y0; y < c + 48 && y <= y1; y += 16) map.SetPassBlocked(x, y, true);
    const TPoint q = ScreenToMap(map, {x, bottom});
    // Taking off bit 16 makes neighbouring cells share a start: q.y 1000 and 1016 both give d =
    // 1000, and the column is blocked from 960 down.
    const i32 d = q.y - (q.y & 16);
    for (i32 y = std::max(std::max(d - 32, 0) & ~15, y0); y <= y1; y += 16) map.SetPassBlocked(x, y, true);
  }
}

// Rebuilds the rect from what the map holds now, so an object or decor change must be made before
// the call.
void RecalcPassabilityRect(CVXMap& map, TRect rect) {
  rect.Intersect(map.GetBounds());
  if (rect.IsEmpty()) return;
  // Whole passability cells are cleared and marked again: a rect cutting
  // through a cell would clear all of it, yet take back only the marks whose
  // points fall inside the rect.
  rect = {rect.left & ~15, rect.top & ~15, rect.right | 15, rect.bottom | 15};
  rect.Intersect(map.GetBounds());
  TPassGrid& pass = map.GetPassGrid();
  for (i32 y = rect.top; y <= rect.bottom; y += 16) {
    CPassRowWriter row(pass, y);
    for (i32 x = rect.left; x <= rect.right; x += 16) row.Set(x, false);
  }
  MarkTerrainBlockedRect(map, rect);
  TRect wide = rect;
  // A footprint reaches far from its object's position, so objects and decor standing up to 1024
  // units outside the rect are marked again too.
  wide.Inflate(1024, 1024, 1024, 1024);
  wide.Intersect(map.GetBounds());
  TMapObjList objects;
  map.FindObjectsInRect(objects, wide, ~0u, nullptr, nullptr, -1);
  for (CVXMapObj* o : objects) {
    if (TVXEntityDesc* entity = o->GetEntity()) MarkEntityFootprint(map, *entity, o->Pos, rect);
  }
  const CDecorGrid& decor = map.GetDecorGrid();
  // Decor cells are 64 units wide, so the walk starts on their lattice. A value of 0 is an empty
  // cell; otherwise the low byte picks the entity.
  for (i32 y = wide.top & ~63; y <= wide.bottom; y += 64) {
    for (i32 x = wide.left & ~63; x <= wide.right; x += 64) {
      const u32 value = GridGetAt(decor, x, y);
      if (!value) continue;
      TVXEntityDesc* entity = g_DecorTypes.entities[value & 0xFF];
      if (entity) MarkEntityFootprint(map, *entity, TPoint{x, y}.Add(DecorCellOffset(value)), map.GetBounds());
    }
  }
  MarkMapBorder(map, rect);
}

// An entity without a pass grid marks nothing, so there is nothing to rebuild. For a moved object,
// the old and the new position each need a call.
void RecalcPassabilityForEntity(CVXMap& map, TVXEntityDesc& entity, TPoint at) {
  if (!entity.passGrid) return;
  const TRect bounds = entity.GetBounds();
  if (bounds.IsEmpty()) return;
  // An object may stand anywhere off the map: the footprint is moved in 64
  // bits and held to the 32-bit range, which the map's bounds then cut.
  const auto moved = [](i32 v, i32 d) {
    return static_cast<i32>(std::clamp<i64>(i64{v} + d, INT32_MIN, INT32_MAX));
  };
  RecalcPassabilityRect(map, {moved(bounds.left, at.x), moved(bounds.top, at.y), moved(bounds.right, at.x),
                              moved(bounds.bottom, at.y)});
}

// The bounds test comes first, since the pass lookup needs a point on the map. Deep water is
// tested apart because its cells may be unblocked.
bool IsFreeLand(CVXMap& map, TPoint p) {
  if (!p.IsInRect(map.GetBounds()) || map.IsPassBlocked(p.x, p.y)) return false;
  const CVXTerrainGrids& terrain = map.GetTerrain();
  const i64 tx = i64{p.x} + 32, ty = i64{p.y} + 32;
  // Near the right and bottom sides the sample leaves the terrain grid; such a point counts as
  // land.
  if (tx < 0 || ty < 0 || tx >= terrain.GetWidth() || ty >= terrain.GetHeightUnits()) return true;
  return terrain.GetTypeAt(static_cast<i32>(tx), static_cast<i32>(ty)) != TERRAIN_DEEP_WATER;
}

// Searches square rings of 16-unit steps around the point, comparing squared distances in cells.
// The point itself comes back when it is free, is g_NoPoint, or no free land lies within the
// rings, so a caller that needs certainty tests the result.
TPoint NearestFreeLand(CVXMap& map, TPoint at, i32 rings) {
  if (at == g_NoPoint || IsFreeLand(map, at)) return at;
  TPoint best = g_NoPoint;
  i64 bestSquare = INT64_MAX;
  const auto consider = [&](i32 dx, i32 dy) {
    const i64 x = i64{at.x} + i64{dx} * 16, y = i64{at.y} + i64{dy} * 16;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    const i64 square = i64{dx} * dx + i64{dy} * dy;
    // Ties go to the first in the scan: the same cell on every machine.
    if (square >= bestSquare) return;
    const TPoint p{static_cast<i32>(x), static_cast<i32>(y)};
    if (IsFreeLand(map, p)) best = p, bestSquare = square;
  };
  for (i32 ring = 1; ring <= rings; ++ring) {
    // No cell of this ring or beyond lies nearer than ring cells.
    if (bestSquare <= i64{ring} * ring) break;
    // The top and bottom sides take the corners, the left and right sides leave them out, so no
    // cell is tried twice. A corner of ring 3 has square 18, so ring 4 is still searched and may
    // offer 16.
    for (i32 d = -ring; d <= ring; ++d) {
      consider(d, -ring);
      consider(d, ring);
    }
    for (i32 d = -ring + 1; d <= ring - 1; ++d) {
      consider(-ring, d);
      consider(ring, d);
    }
  }
  return best == g_NoPoint ? at : best;
}

namespace {

// An edge cell needs only its own cell open, so footprints may stand close to blocked ground. An
// inner cell needs the 3 by 3 cells around it open and no listed object within 8 units on both
// axes.
bool TestPlacementCell(CVXMap& map, TPoint p, bool edge, const TMapObjList& objects) {
  if (edge) return !map.IsPassBlocked(p.x, p.y);
  const TRect& b = map.GetBounds();
  i32 x0 = p.x - 16, x1 = p.x + 16, y0 = p.y - 16, y1 = p.y + 16;
  // At the map's sides the window is shifted, not cut: p.x = 5 with left 0 tests columns 0, 16 and
  // 32.
  if (x0 < b.left) x0 = b.left, x1 = b.left + 32;
  if (x1 > b.right) x1 = b.right, x0 = b.right - 32;
  if (y0 < b.top) y0 = b.top, y1 = b.top + 32;
  if (y1 > b.bottom) y1 = b.bottom, y0 = b.bottom - 32;
  for (i32 y = y0; y <= y1; y += 16) {
    for (i32 x = x0; x <= x1; x += 16) {
      if (map.IsPassBlocked(x, y)) return false;
    }
  }
  for (const CVXMapObj* o : objects) {
    if (std::abs(o->Pos.x - p.x) <= 8 && std::abs(o->Pos.y - p.y) <= 8) return false;
  }
  return true;
}

}  // namespace

// Lays the footprint out as MarkEntityFootprint does and fails at the first cell that does not
// fit. Cells landing off the map are skipped. An entity without pass cells fits anywhere.
bool TestPlacement(CVXMap& map, TVXEntityDesc& entity, TPoint at) {
  if (!entity.passGrid) return true;
  const TRect& f = entity.GetFootprint();
  if (f.IsEmpty()) return true;
  // In the editor buildings are left out of the object test; the passability bits still count.
  const u32 mask = g_WorldMode->IsEditor() ? MAPOBJ_UNIT : MAPOBJ_UNIT | MAPOBJ_BUILDING;
  TMapObjList objects;
  map.FindObjectsInAreaIf(objects, TRectArea(entity.GetBounds().AddPoint(at)), mask, nullptr, nullptr, -1);
  const i32 sy = MapToScreen(map, at).y;
  const TRect clamp = ScreenClamp(map);
  for (i32 ex = f.left; ex <= f.right; ex += 16) {
    bool hasPrevious = false;
    TPoint previous;
    for (i32 ey = f.top; ey <= f.bottom; ey += 16) {
      if (!entity.IsPassCellSet(ex, ey)) {
        hasPrevious = false;
        continue;
      }
      // The rim of the footprint rect is tested first, so the neighbour lookups below stay inside
      // it.
      bool edge = ex - 16 < f.left || ex + 16 > f.right || ey - 16 < f.top || ey + 16 > f.bottom;
      for (i32 j = -16; j <= 16 && !edge; j += 16) {
        for (i32 i = -16; i <= 16 && !edge; i += 16) edge = !entity.IsPassCellSet(ex + i, ey + j);
      }
      TPoint s{at.x + ex - 1016, FlatScreenY(1032 - ey) + sy};
      s.ClampToRect(clamp);
      const TPoint p = ScreenToMap(map, s);
      if (!p.IsInRect(map.GetBounds())) continue;
      if (!TestPlacementCell(map, p, edge, objects)) return false;
      // Where two cells of a run land more than 16 apart, the point halfway is tested too: 200 and
      // 160 add a test at 180.
      if (hasPrevious && std::abs(p.y - previous.y) > 16 &&
          !TestPlacementCell(map, {(p.x + previous.x) / 2, (p.y + previous.y) / 2}, edge, objects)) {
        return false;
      }
      previous = p;
      hasPrevious = true;
    }
  }
  return true;
}

// The share is in thousandths, rounded down: 3 open cells of 4 give 750. A map without cells gives
// 0.
u32 PassableShare(CVXMap& map) {
  u64 open = 0, all = 0;
  for (i32 y = 0; y < static_cast<i32>(map.GetHeight()); y += 16) {
    for (i32 x = 0; x < static_cast<i32>(map.GetWidth()); x += 16) {
      open += !map.IsPassBlocked(x, y);
      ++all;
    }
  }
  return all ? static_cast<u32>(open * 1000 / all) : 0;
}

void ClearDecorGridRect(CVXMap& map, TRect rect) {
  rect.Intersect(map.GetBounds());
  if (rect.IsEmpty()) return;
  for (i32 y = rect.top; y <= rect.bottom; y += 64) {
    for (i32 x = rect.left; x <= rect.right; x += 64) map.GetDecorGrid().Set(x, y, 0);
  }
  // Has to follow the clearing, because the rebuild reads the decor grid and would mark the old
  // decor again.
  RecalcPassabilityRect(map, rect);
}

// cellX and cellY are the decor cell's corner in map units, not cell indices; the value's offset
// is added to them.
void MarkDecorFootprint(CVXMap& map, u32 value, i32 cellX, i32 cellY) {
  TVXEntityDesc* entity = g_DecorTypes.entities[value & 0xFF];
  if (entity) MarkEntityFootprint(map, *entity, TPoint{cellX, cellY}.Add(DecorCellOffset(value)), map.GetBounds());
}
