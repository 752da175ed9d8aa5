/*
 * Computes the light of terrain nodes, 32 map units apart, from their heights, and edits those
 * heights under a slope limit while keeping water and objects in step with the ground. The light
 * functions read heights from the terrain grids, not from the workspace, so edited heights must be
 * stored before light is computed. An edit loads the map into the work arrays, sets and marks
 * nodes, relaxes the queued ones and stores the result. Storing may also make water shallower and
 * then removes objects left on the wrong terrain. The rectangle handed by reference through these
 * steps grows on the way.
 */
#include "engine/world/Heights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/SyncGuard.h"

void ComputeLightRect(CVXTerrainGrids& t, const TRect& rect) {
  const i32 width = static_cast<i32>(t.GetWidth()), height = static_cast<i32>(t.GetHeightUnits());
  TRect r = rect;
  r.Intersect({0, 0, width - 1, height - 1});
  // Rounding down takes in the node at or before the edge: a rectangle starting at 40 begins with
  // the node at 32.
  for (i32 y = r.top & ~31; y <= r.bottom; y += 32) {
    for (i32 x = r.left & ~31; x <= r.right; x += 32) {
      const u32 nx = static_cast<u32>(x) / 32, ny = static_cast<u32>(y) / 32;
      i32 light = LIGHT_FLAT;
      // Nodes in the last row or column lack a right or lower neighbour to compare with and keep
      // the flat value.
      if (x + 32 < width && y + 32 < height) {
        const i32 h = static_cast<i32>(t.GetHeight(nx, ny));
        // Ground falling to the right and below is brighter, rising ground darker. Height 30 with
        // neighbours 20 and 25 gives 16 + 30 - 22 = 24, held to 21; height 10 with 30 and 31 gives
        // -4, held to 0.
        light = 16 + h - (static_cast<i32>(t.GetHeight(nx + 1, ny)) + static_cast<i32>(t.GetHeight(nx, ny + 1))) / 2;
        light = std::clamp(light, 0, 21);
      }
      t.SetLight(nx, ny, static_cast<u32>(light));
    }
  }
}

namespace {

// The light vector made one long; false for a zero vector or one whose
// height leaves no room between the lit and the shaded scale.
bool NormaliseLight(double& x, double& y, double& z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  // The negated comparison also turns away a NaN length, which a plain length <= 0 would let
  // through.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  x /= length, y /= length, z /= length;
  // Both light functions divide by z + 1, so a light straight from below has to stop here.
  return z > -1.0 + 1e-9;
}

// A computed light value: truncated toward zero and held in minimum..maximum
// (the bounds applied in that order), whatever the double held.
u32 LightValue(double value, i32 minimum, i32 maximum) {
  value = std::max(value, static_cast<double>(minimum));
  value = std::min(value, static_cast<double>(maximum));
  // A negative minimum may let a negative value through the bounds; it becomes 0 here instead of
  // wrapping to a huge unsigned number.
  return static_cast<u32>(std::max(0, static_cast<i32>(value)));
}

// Takes map units, which must not be negative because of the unsigned casts. The result is signed
// so that callers can subtract heights.
i32 NodeHeight(const CVXTerrainGrids& t, i32 x, i32 y) {
  return static_cast<i32>(t.GetHeight(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32));
}

}  // namespace

void ComputeLightDirectional(CVXTerrainGrids& t, const TRect& rect, i32 minimum, i32 lx, i32 ly, i32 lz) {
  double x0 = lx, y0 = ly, z0 = lz;
  if (!NormaliseLight(x0, y0, z0)) return;
  const i32 width = static_cast<i32>(t.GetWidth()), height = static_cast<i32>(t.GetHeightUnits());
  const i32 left = std::max(rect.left, 0) & ~31, top = std::max(rect.top, 0) & ~31;
  // Unlike the left and top edges, these go one node further: a right edge of 70 gives 64 + 32 =
  // 96, unless the map's last node comes first.
  const i32 right = std::min((rect.right & ~31) + 32, width - 32);
  const i32 bottom = std::min((rect.bottom & ~31) + 32, height - 32);
  // u and v define the lower scale, a straight line in lit that gives 16 x z0 at lit == z0 and
  // minimum x z0 at lit == 0. With overhead light and minimum 4, u is -0.5 and v is 0.75, so flat
  // ground gets (-0.5 + 2 x 0.75) x 16 = 16.
  const double u = minimum * (z0 + 1) / 16 - 1;
  const double v = (z0 - u) / (z0 + 1);
  for (i32 y = top; y <= bottom; y += 32) {
    for (i32 x = left; x <= right; x += 32) {
      double lit = z0;
      // Border nodes keep lit == z0, as if they were flat; the others have both neighbours that
      // the slope needs.
      if (x != 0 && x != width - 32 && y != 0 && y + 32 != height) {
        const double f = NodeHeight(t, x, y) - NodeHeight(t, x + 32, y);
        const double g = NodeHeight(t, x, y) - NodeHeight(t, x, y + 32);
        // (f, g, 1) is the ground's normal and d makes it one long, so lit is the cosine of the
        // angle between the normal and the light.
        const double d = 1 / std::sqrt(g * g + f * f + 1);
        lit = d * z0 + d * g * y0 + d * f * x0;
      }
      // Overhead light (z 1) leaves no brighter side: every node takes the lower scale.
      const double value = lit > z0 && z0 < 1 ? (lit - z0) * 15 / (1 - z0) + 16 : (u + (lit + 1) * v) * 16;
      t.SetLight(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32, LightValue(std::trunc(value), minimum, 31));
    }
  }
}

u32 LightSector(double lx, double ly) {
  // A direction lies within 22.5 degrees of an axis when its other component
  // is less than tan(22.5 degrees) = sqrt(2) - 1 times the axis's one.
  constexpr double TAN_HALF_SECTOR = 0.41421356237309504880;
  const double ax = std::fabs(lx), ay = std::fabs(ly);
  if (ax == 0 && ay == 0) return std::signbit(lx) ? 4 : 0;
  // Cross-multiplying avoids a division by zero. For (3, 1), 1 < 1.24 gives sector 0; for (2, 1),
  // neither axis test holds and the signs give sector 1.
  if (ay < TAN_HALF_SECTOR * ax) return lx > 0 ? 0 : 4;
  if (ax < TAN_HALF_SECTOR * ay) return ly > 0 ? 2 : 6;
  // Neither component can be zero here, since the axis tests caught those cases, so the signs
  // alone name the diagonal.
  if (lx > 0) return ly > 0 ? 1 : 7;
  return ly > 0 ? 3 : 5;
}

namespace {

// The shadow kernel: the nodes within five steps of the centre on the ray
// towards the light (its horizontal direction rounded to one of eight),
// weighted 256 / d² (at least 1) so near ground casts the darker shadow.
struct TShadowKernel {
  i32 weight[11][11] = {};
  // The sum at which the shadow is full: as much as if each node of the ray stood 64 higher than
  // the centre. It is 374 x 64 = 23936 along an axis and 187 x 64 = 11968 along a diagonal.
  i32 total = 0;
};

TShadowKernel MakeShadowKernel(double lx, double ly) {
  static constexpr i32 SECTOR_DIRECTIONS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  const auto& d = SECTOR_DIRECTIONS[LightSector(lx, ly)];
  TShadowKernel k;
  for (i32 j = -5; j <= 5; ++j) {
    for (i32 i = -5; i <= 5; ++i) {
      // The dot and cross products with the ray's direction: a node lies on the ray when across is
      // 0 and along is positive. The centre has along 0 and is skipped, which keeps the division
      // below from dividing by zero.
      const i32 along = i * d[0] + j * d[1];
      const i32 across = std::abs(i * d[1] - j * d[0]);
      if (along <= 0 || across != 0) continue;
      const i32 w = std::max(1, 256 / (i * i + j * j));
      k.weight[j + 5][i + 5] = w;
      k.total += w * 64;
    }
  }
  return k;
}

}  // namespace

// Works in two passes: the first writes the lit value of each node, the second reads it back and
// lowers it where the shadow is darker. The right and bottom edges are exclusive here, though a
// TRect normally includes them.
void ComputeLightWithShadows(CVXTerrainGrids& t, const TRect& rect, i32 minimum, double lx, double ly, double lz) {
  if (!NormaliseLight(lx, ly, lz)) return;
  const i32 width = static_cast<i32>(t.GetWidth()), height = static_cast<i32>(t.GetHeightUnits());
  const i32 left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const i32 right = std::min(rect.right, width), bottom = std::min(rect.bottom, height);
  // Rounds up to a node, so nodes before the edge stay untouched: 33 gives 64, 32 stays 32.
  const auto firstNode = [](i32 v) { return (v + 31) & ~31; };
  for (i32 y = firstNode(top); y < bottom; y += 32) {
    for (i32 x = firstNode(left); x < right; x += 32) {
      double lit = lz;
      if (x != 0 && y != 0 && x + 32 < width && y + 32 < height) {
        const double o = NodeHeight(t, x - 32, y) - NodeHeight(t, x + 32, y);
        const double q = NodeHeight(t, x, y - 32) - NodeHeight(t, x, y + 32);
        // The differences span two nodes, so the normal is (o, q, 2) and its upright part adds 4
        // under the root.
        const double r = 1 / std::sqrt(o * o + q * q + 4);
        lit = o * r * lx + q * r * ly + 2 * r * lz;
      }
      // The small allowance puts flat ground, where lit == lz, on the bright scale, which gives it
      // exactly 16. That scale runs from 16 up to 31 at lit 1: lz 0.5 and lit 0.75 give 23.5, cut
      // to 23. The dark scale runs from minimum at lit -1 to 16 at lit == lz. Overhead light takes
      // the dark scale, as 1 - lz would be 0.
      const u32 value = lit > lz - 0.0001 && lz < 1 ? LightValue(std::trunc((lit - lz) * 15 / (1 - lz) + 16), 0, 31)
                                          : LightValue(std::trunc(minimum + (16 - minimum) * (lit + 1) / (lz + 1)),
                                                       minimum, 16);
      t.SetLight(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32, value);
    }
  }
  const TShadowKernel kernel = MakeShadowKernel(lx, ly);
  if (kernel.total == 0) return;
  const i32 lastX = width / 32 - 1, lastY = height / 32 - 1;
  for (i32 y = firstNode(top); y < bottom; y += 32) {
    for (i32 x = firstNode(left); x < right; x += 32) {
      const i32 nx = x / 32, ny = y / 32;
      const i32 h = NodeHeight(t, x, y);
      i64 sum = 0;
      for (i32 j = -5; j <= 5; ++j) {
        for (i32 i = -5; i <= 5; ++i) {
          const i32 w = kernel.weight[j + 5][i + 5];
          if (w == 0) continue;
          // Past the map's edge the ray repeats the height of the nearest edge node.
          const i32 mx = std::clamp(nx + i, 0, lastX), my = std::clamp(ny + j, 0, lastY);
          const i32 e = static_cast<i32>(t.GetHeight(static_cast<u32>(mx), static_cast<u32>(my)));
          if (e > h) sum += static_cast<i64>(w) * (e - h);
        }
      }
      // The cap keeps the shadow value from falling below 0 under very high ground.
      sum = std::min<i64>(sum, kernel.total);
      // Ground rising 20 per node along an axis sums to 11640; 11640 x 31 / 23936 is 15, so the
      // shadow value is 16 and a flat node's light of 16 stays as it is.
      const i32 shadow = std::max(minimum, static_cast<i32>(31 - sum * 31 / kernel.total));
      const u32 node = t.GetLight(static_cast<u32>(nx), static_cast<u32>(ny));
      if (shadow < static_cast<i32>(node)) t.SetLight(static_cast<u32>(nx), static_cast<u32>(ny), static_cast<u32>(std::max(shadow, 0)));
    }
  }
}

namespace {

// Areas are named regions, not things standing on the ground. Their classes
// live above the world, so they are known by the class word they answer.
bool IsAreaObject(CVXMapObj& object) {
  const char* word = object.GetClassId();
  return std::strcmp(word, "CVXArea") == 0 || std::strcmp(word, "CVXAdvArea") == 0;
}

}  // namespace

bool RemoveMisplacedObjects(CVXMap& map, const TRect& rect, TRect& screenRect) {
  TMapObjList found;
  map.FindObjectsInRect(found, rect, ~0u, nullptr, nullptr, -1);
  std::vector<CVXMapObj*> misplaced;
  bool any = false;
  for (CVXMapObj* o : found) {
    const CVXScriptClass* c = o->GetScriptClass();
    // Objects without a script class stay too, as nothing tells which terrain they belong on.
    if (!c || !c->importSettlement.empty() || IsAreaObject(*o)) continue;
    const TPoint p = o->GetPos();
    const bool onDeepWater = map.GetTerrain().GetTypeAt(p.x, p.y) == TERRAIN_DEEP_WATER;
    if (onDeepWater == (c->waterUnit != 0)) continue;
    misplaced.push_back(o);
    TRect r;
    // The object is already listed for removal, so one without a screen rectangle still goes but
    // does not make the result true.
    if (!g_WorldVisibles->VisibleScreenRect(*o, r)) continue;
    if (!any) {
      // The first rectangle replaces whatever screenRect held; later ones widen it. With none
      // found it is left untouched.
      screenRect = r;
    } else {
      screenRect = {std::min(screenRect.left, r.left), std::min(screenRect.top, r.top),
                    std::max(screenRect.right, r.right), std::max(screenRect.bottom, r.bottom)};
    }
    any = true;
  }
  // Removal waits until the scan is over, so that the screen rectangles are read while the objects
  // still stand.
  for (CVXMapObj* o : misplaced) {
    g_WorldObjects->RemoveMisplacedObject(*o);
  }
  return any;
}

u8 DistanceTable(i32 i, i32 j) {
  // Gives the distance rounded up: (4, 0) gives 4, while (3, 3) has the square 18 and gives 5.
  const i32 sq = i * i + j * j;
  u8 n = 0;
  while (n * n < sq) ++n;
  return n;
}

namespace {

// Visits the terrain cells within distance 4 of the point's cell (centre
// excluded) whose corner lies inside the map; visit answers false to stop.
template <class TVisit>
bool ForNearCells(CVXMap& map, TPoint p, TVisit&& visit) {
  const TRect& bounds = map.GetBounds();
  for (i32 j = -4; j <= 4; ++j) {
    for (i32 i = -4; i <= 4; ++i) {
      if ((i == 0 && j == 0) || DistanceTable(i, j) > 4) continue;
      // Stepping by whole cells of 64 keeps the point's place within its cell, so the map bounds
      // are tested at that place.
      const TPoint c{p.x + 64 * i, p.y + 64 * j};
      if (!c.IsInRect(bounds)) continue;
      if (!visit(map.GetTerrain().GetTypeAt(c.x, c.y))) return false;
    }
  }
  // Also reached when no neighbouring cell lies inside the map.
  return true;
}

}  // namespace

bool IsDeepWaterArea(CVXMap& map, TPoint p) {
  // The point's own cell is not looked at; callers check its type themselves.
  return ForNearCells(map, p, [](u32 type) { return type == TERRAIN_MEDIUM_WATER || type == TERRAIN_DEEP_WATER; });
}

bool IsNearDeepWater(CVXMap& map, TPoint p) {
  if (map.GetTerrain().GetTypeAt(p.x, p.y) == TERRAIN_DEEP_WATER) return !IsDeepWaterArea(map, p);
  // The visit stops at the first deep cell, making ForNearCells false, so the negation means that
  // one was found.
  return !ForNearCells(map, p, [](u32 type) { return type != TERRAIN_DEEP_WATER; });
}

// make_unique zeroes the arrays, so marks start as WORK_UNTOUCHED and counts at 0.
CHeightWorkspace::CHeightWorkspace()
    : heights(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)),
      marks(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)),
      counts(std::make_unique<u8[]>(WORK_NODES * WORK_NODES)) {}

// The map may have at most 1024 nodes a side, or rows would run into each other in the work
// arrays. The counts are not cleared here; RelaxHeights does that after each run.
void CHeightWorkspace::LoadWorkHeights(CVXMap& map) {
  CVXTerrainGrids& t = map.GetTerrain();
  for (u32 ny = 0; ny < t.GetHeightUnits() / 32; ++ny) {
    for (u32 nx = 0; nx < t.GetWidth() / 32; ++nx) Height(nx, ny) = static_cast<u8>(t.GetHeight(nx, ny));
  }
  std::memset(marks.get(), 0, WORK_NODES * WORK_NODES);
}

void CHeightWorkspace::SetHeightRect(CVXMap& map, const TRect& rect, u8 height, TRect& changed) {
  changed = rect;
  LoadWorkHeights(map);
  TRect r = rect;
  r.Intersect(map.GetBounds());
  for (i32 ny = r.top / 32; ny <= r.bottom / 32; ++ny) {
    for (i32 nx = r.left / 32; nx <= r.right / 32; ++nx) {
      Height(static_cast<u32>(nx), static_cast<u32>(ny)) = height;
      // The fixed mark makes the slope limiter move the surroundings towards these nodes rather
      // than level the nodes themselves.
      Mark(static_cast<u32>(nx), static_cast<u32>(ny)) = WORK_FIXED;
    }
  }
  LimitSlopesRect(map, changed);
  changed.Intersect(map.GetBounds());
  StoreWorkHeightsRect(map, changed, true);
  changed.Intersect(map.GetBounds());
  // Has to follow the store, since the light is computed from the terrain's own heights.
  ComputeLightRect(map.GetTerrain(), changed);
}

void CHeightWorkspace::LimitSlopesRect(CVXMap& map, TRect& rect) {
  rect.Inflate(160, 160, 160, 160);
  rect.Intersect(map.GetBounds());
  // Drops nodes queued earlier through Queue; to relax just those, RelaxHeights is called
  // directly.
  queue.clear();
  for (i32 y = rect.top & ~31; y <= rect.bottom; y += 32) {
    for (i32 x = rect.left & ~31; x <= rect.right; x += 32) Queue(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32);
  }
  RelaxHeights(map, rect);
}

void CHeightWorkspace::RelaxHeights(CVXMap& map, TRect& rect) {
  const u32 lastX = map.GetWidth() / 32 - 1, lastY = map.GetHeight() / 32 - 1;
  while (!queue.empty()) {
    const u32 n = queue.back();
    // Nodes are pushed at the front and taken from the back, so they are handled in the order they
    // were queued.
    queue.pop_back();
    const u32 nx = n % WORK_NODES, ny = n / WORK_NODES;
    const i32 a = heights[n];
    const bool fixed = marks[n] == WORK_FIXED;
    bool moved = false;
    const auto limit = [&](u32 m) {
      const i32 e = heights[m];
      // Reached when the heights differ by more than the limit, so the result lies between both
      // and fits a byte: from a = 100, a neighbour at 150 becomes 120 and one at 60 becomes 80.
      return static_cast<u8>(e > a ? a + SLOPE_LIMIT : a - SLOPE_LIMIT);
    };
    const auto visit = [&](u32 mx, u32 my, bool right) {
      const u32 m = my * WORK_NODES + mx;
      // The right neighbour is handled unlike the other three: when fixed, it is neither changed
      // nor queued.
      if (right && marks[m] == WORK_FIXED) return;
      if (std::abs(heights[m] - a) <= SLOPE_LIMIT) return;
      // An unfixed node may not move a fixed one. The fixed neighbour is still queued below, so
      // that it pulls this node to itself on its turn.
      if (right || !(marks[m] == WORK_FIXED && !fixed)) {
        heights[m] = limit(m);
        marks[m] = WORK_CHANGED;
        const i32 x = static_cast<i32>(mx) * 32, y = static_cast<i32>(my) * 32;
        rect.left = std::min(rect.left, x), rect.right = std::max(rect.right, x);
        rect.top = std::min(rect.top, y), rect.bottom = std::max(rect.bottom, y);
      }
      queue.push_front(m);
      moved = true;
    };
    if (ny >= 1) visit(nx, ny - 1, false);
    if (ny < lastY) visit(nx, ny + 1, false);
    if (nx >= 1) visit(nx - 1, ny, false);
    if (nx < lastX) visit(nx + 1, ny, true);
    if (!moved) continue;
    queue.push_front(n);
    // A fixed node that moves neighbours in a 33rd round loses its mark, and from then on unfixed
    // neighbours can move it.
    if (fixed && counts[n]++ >= 32) marks[n] = WORK_CHANGED;
  }
  for (i32 y = std::max(rect.top, 0) & ~31; y <= rect.bottom; y += 32) {
    for (i32 x = std::max(rect.left, 0) & ~31; x <= rect.right; x += 32) {
      counts[static_cast<u32>(y / 32) * WORK_NODES + static_cast<u32>(x / 32)] = 0;
    }
  }
}

namespace {

// Changed ground may leave objects on the wrong terrain: those near the
// rectangle go, and the view redraws where they stood.
void RemoveMisplacedAround(CVXMap& map, const TRect& rect) {
  TRect around = rect;
  around.Inflate(64, 64, 64, 64);
  around.Intersect(map.GetBounds());
  TRect screen;
  if (RemoveMisplacedObjects(map, around, screen)) {
    g_WorldVisibles->InvalidateScreenRect(screen);
  }
}

}  // namespace

void CHeightWorkspace::StoreWorkHeightsRect(CVXMap& map, TRect& rect, bool waterFix) {
  CVXTerrainGrids& t = map.GetTerrain();
  // The loops need the rectangle as it came in, because the water fix widens rect while they run.
  // It must already lie inside the map, as negative coordinates would wrap in the casts.
  const TRect area = rect;
  for (i32 y = area.top & ~31; y <= area.bottom; y += 32) {
    for (i32 x = area.left & ~31; x <= area.right; x += 32) {
      t.SetHeight(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32, Height(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32));
    }
  }
  const TRect& bounds = map.GetBounds();
  if (!waterFix) {
    RemoveMisplacedAround(map, rect);
    return;
  }
  for (i32 y = area.top & ~31; y <= area.bottom; y += 32) {
    for (i32 x = area.left & ~31; x <= area.right; x += 32) {
      if (Height(static_cast<u32>(x) / 32, static_cast<u32>(y) / 32) == 0) continue;
      // Even nodes touch the terrain cell at their coordinate, odd ones the two beside them.
      const bool oddX = (x / 32) % 2 != 0, oddY = (y / 32) % 2 != 0;
      // Node 3, at 96, gives 64 and 128, which are cells 1 and 2. Node 2, at 64, gives 64 twice;
      // by the second time the cell is no longer medium or deep and is skipped.
      for (i32 cy : {oddY ? y - 32 : y, oddY ? y + 32 : y}) {
        for (i32 cx : {oddX ? x - 32 : x, oddX ? x + 32 : x}) {
          if (!TPoint{cx, cy}.IsInRect(bounds)) continue;
          const u32 type = t.GetTypeAt(cx, cy);
          if (type != TERRAIN_MEDIUM_WATER && type != TERRAIN_DEEP_WATER) continue;
          t.SetType(static_cast<u32>(cx) / 64, static_cast<u32>(cy) / 64, TERRAIN_SHALLOW_WATER);
          rect.left = std::min(rect.left, cx & ~63), rect.right = std::max(rect.right, (cx & ~63) + 63);
          rect.top = std::min(rect.top, cy & ~63), rect.bottom = std::max(rect.bottom, (cy & ~63) + 63);
          // The new shallow cell may leave deep cells around it too close to shore, so they are
          // tested again, after the type above has been written.
          for (i32 j = -4; j <= 4; ++j) {
            for (i32 i = -4; i <= 4; ++i) {
              const TPoint c{cx + 64 * i, cy + 64 * j};
              if (!c.IsInRect(bounds) || t.GetTypeAt(c.x, c.y) != TERRAIN_DEEP_WATER) continue;
              // IsDeepWaterArea accepts medium water as well, so this change cannot spoil the test
              // for another deep cell, and the order of the cells does not matter.
              if (!IsDeepWaterArea(map, c)) t.SetType(static_cast<u32>(c.x) / 64, static_cast<u32>(c.y) / 64, TERRAIN_MEDIUM_WATER);
            }
          }
        }
      }
    }
  }
  rect.Intersect(bounds);
  // Runs once the types are final, so water classes whose cell is no longer deep are found as
  // well.
  RemoveMisplacedAround(map, rect);
}
