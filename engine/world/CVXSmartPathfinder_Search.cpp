// The request operations of the smart pathfinder: the search over the area
// graph, the polyline through the chosen areas, the cells along it and the
// gates that close links.
#include <algorithm>
#include <cstdlib>

#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 SEARCH_BUDGET = 65536;
constexpr u32 CLOSED = 0xFFFFFFFF;
constexpr u32 UNREACHED = 0xFFFFFFFF;
// A trace longer than this checks each new cell for a loop.
constexpr size_t TRACE_LOOP_CHECK = 100;

// Tried in this order when the start cell is blocked.
constexpr TPoint START_OFFSETS[12] = {{0, 16},   {0, -16}, {16, 0},  {-16, 0}, {0, 32},   {0, -32},
                                      {32, 0},   {-32, 0}, {16, 16}, {-16, -16}, {16, -16}, {-16, 16}};

u32 Distance(TPoint a, TPoint b) { return PointDistance(a, b); }

// Cell of a point by truncating division, as the polyline's points are cut.
TPoint TruncCell(TPoint p) { return {p.x / 16, p.y / 16}; }

// The line rule shared by the rasteriser and the walk to an area: one cell a
// step along the longer axis, the other axis advancing at half steps.
template <class TVisit>
void WalkLine(i32 x0, i32 y0, i32 x1, i32 y1, TVisit&& visit) {
  const i32 dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = std::abs(dx) > std::abs(dy);
  const i32 major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
  const i32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  i32 x = x0, y = y0, e = 0;
  for (i32 i = 0;; ++i) {
    if (!visit(x, y) || i == major) return;
    e += 2 * minor;
    const bool advance = e >= major;
    if (advance) e -= 2 * major;
    if (xMajor) {
      x += sx;
      if (advance) y += sy;
    } else {
      y += sy;
      if (advance) x += sx;
    }
  }
}

bool CellBlocked(const CVXMap& map, TPoint cell) { return IsPassCellBlocked(map, cell.x, cell.y); }

// The open list of the area search: a binary min-heap on f = h + g.
class CAreaHeap {
 public:
  explicit CAreaHeap(std::vector<TVXSmartArea>& areaList) : areas(areaList) {}
  bool Empty() const { return heap.empty(); }
  void Push(u32 area) {
    size_t i = heap.size();
    heap.push_back(area);
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (F(heap[parent]) <= F(area)) break;
      heap[i] = heap[parent];
      i = parent;
    }
    heap[i] = area;
  }
  u32 Pop() {
    const u32 top = heap.front();
    const u32 last = heap.back();
    heap.pop_back();
    if (heap.empty()) return top;
    size_t i = 0;
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= heap.size()) break;
      if (child + 1 < heap.size() && F(heap[child + 1]) <= F(heap[child])) ++child;
      if (F(heap[child]) >= F(last)) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = last;
    return top;
  }

 private:
  u32 F(u32 area) const { return static_cast<u32>(areas[area].h) + areas[area].g; }
  std::vector<TVXSmartArea>& areas;
  std::vector<u32> heap;
};

}  // namespace

void RasterizeCellLine(i32 x0, i32 y0, i32 x1, i32 y1, std::vector<TPoint>& out) {
  WalkLine(x0, y0, x1, y1, [&](i32 x, i32 y) {
    out.push_back({x, y});
    return true;
  });
}

bool CVXSmartPathfinder::TraceToCentre(std::vector<TPoint>& out, TPoint p, u32 area, bool reverse) const {
  const TPoint target = PointCell(data->areas[area].centre);
  const i32 n = static_cast<i32>(data->GetCellCount());
  std::vector<TPoint> local{p};
  TPoint c = PointCell(p);
  while (c.x != target.x || c.y != target.y) {
    if (c.x < 0 || c.y < 0 || c.x >= n || c.y >= n) return false;
    switch (data->GetDirection(static_cast<u32>(c.x), static_cast<u32>(c.y))) {
      case 0: --c.x; break;
      case 1: ++c.x; break;
      case 2: --c.y; break;
      default: ++c.y; break;
    }
    const TPoint centre = CellCentre(c);
    if (local.size() > TRACE_LOOP_CHECK &&
        std::find_if(local.begin(), local.end(), [&](TPoint q) { return q.x == centre.x && q.y == centre.y; }) !=
            local.end()) {
      return false;
    }
    local.push_back(centre);
  }
  if (reverse) {
    out.insert(out.end(), local.rbegin(), local.rend());
  } else {
    out.insert(out.end(), local.begin(), local.end());
  }
  return true;
}

void CVXSmartPathfinder::AppendLinkPoints(std::vector<TPoint>& out, u32 from, u32 to) const {
  out.push_back(data->areas[from].centre);
  for (const TVXAreaLinkRef& ref : data->areas[from].linkRefs) {
    if (ref.areaidx != to) continue;
    const std::vector<TPoint>& path = data->links[ref.linkdataidx].path;
    if (from < to) {
      out.insert(out.end(), path.begin(), path.end());
    } else {
      out.insert(out.end(), path.rbegin(), path.rend());
    }
    return;
  }
}

bool CVXSmartPathfinder::RepairBlockedRuns(const CVXMap& map, const std::vector<TPoint>& cells,
                                           std::vector<TPoint>& out) {
  std::vector<TPoint> bridge;
  // A cell cannot be entered when it is blocked or when the step into it
  // passes between two blocked cells that meet at a corner.
  const auto shut = [&](size_t k) {
    return CellBlocked(map, cells[k]) || (k > 0 && IsDiagonalStepBlocked(map, cells[k - 1], cells[k]));
  };
  size_t i = 0;
  while (i < cells.size()) {
    if (!shut(i)) {
      out.push_back(cells[i++]);
      continue;
    }
    // The first cell is the start's, which is free; guard anyway.
    const TPoint before = i > 0 ? cells[i - 1] : cells[i];
    size_t j = i;
    while (j < cells.size() && shut(j)) ++j;
    if (j == cells.size()) return true;
    const TPoint after = CellCentre(cells[j]);
    PathSearchResetAroundPoint(after.x, after.y, 0, nullptr);
    PathDestAddPoint(after.x, after.y);
    bridge.clear();
    data->innerTile->TileSearch(map, CellCentre(before), nullptr, bridge);
    // A run the tile search cannot cross ends the route before it, rather
    // than jumping over the blocked cells.
    if (g_PathSearchResult.status != PATH_REACHED) return false;
    if (bridge.size() > 2) out.insert(out.end(), bridge.begin() + 1, bridge.end() - 1);
    i = j;
  }
  return true;
}

bool CVXSmartPathfinder::FindPath(i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover, CVXSPath& path) {
  if (!g_CurrentMap || !data || !data->innerTile) {
    // Nothing to search with: the route stays at the start.
    path.GetPoints().assign(2, TPoint{fromX, fromY});
    path.SetSuccess(PATH_MISSED);
    path.ComputeLength();
    return false;
  }
  return Search(*g_CurrentMap, fromX, fromY, toX, toY, mover, path);
}

bool CVXSmartPathfinder::Search(CVXMap& map, i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover,
                                CVXSPath& path) {
  std::vector<TVXSmartArea>& areas = data->areas;
  data->innerTile->SetSafeLinearize(0);
  for (TVXSmartArea& area : areas) {
    area.goal = 0;
    area.nearStart = 0;
    area.h = 0;
    area.g = UNREACHED;
    area.parent = -1;
  }
  PathDestFinalize();
  std::vector<TPoint>& points = path.GetPoints();
  points.clear();
  const TRect& bounds = map.GetBounds();
  const TPoint from{fromX, fromY};

  TPoint start = from;
  if (!from.IsInRect(bounds) || CellBlocked(map, PointCell(from))) {
    bool moved = false;
    for (const TPoint offset : START_OFFSETS) {
      const TPoint p{from.x + offset.x, from.y + offset.y};
      if (p.IsInRect(bounds) && !CellBlocked(map, PointCell(p))) {
        start = p;
        moved = true;
        break;
      }
    }
    if (!moved) {
      points.assign(2, from);
      path.SetSuccess(PATH_MISSED);
      path.ComputeLength();
      return false;
    }
  }

  const u32 startArea = data->AreaAt(start.x, start.y);
  // A free cell outside every area (opened after the build): only the tile search knows it.
  if (startArea == SMART_NO_AREA) return data->innerTile->FindPath(fromX, fromY, toX, toY, mover, path);
  areas[startArea].nearStart = 1;
  // Only open links make a neighbour: the tile search would cross a closed gate.
  for (const TVXAreaLinkRef& ref : areas[startArea].linkRefs) {
    if (!data->links[ref.linkdataidx].closed_for_reconstruction) areas[ref.areaidx].nearStart = 1;
  }

  const std::vector<TPoint> candidates = g_PathDestSet.GetResult();
  const bool hasCandidates = !candidates.empty();
  const TPoint best = g_PathDestSet.GetBest();
  bool adjacent = false;
  for (const TPoint c : candidates) {
    const u32 area = data->AreaAt(c.x, c.y);
    if (area == SMART_NO_AREA) continue;
    areas[area].goal = 1;
    if (areas[area].nearStart) adjacent = true;
  }
  if (!hasCandidates && best.x >> 4 >= 2 && best.y >> 4 >= 2 && best.x <= bounds.right &&
      best.y <= bounds.bottom && !CellBlocked(map, PointCell(best))) {
    const u32 area = data->AreaAt(best.x, best.y);
    if (area != SMART_NO_AREA) areas[area].goal = 1;
  }

  if (adjacent && start.x == from.x && start.y == from.y) {
    return data->innerTile->FindPath(fromX, fromY, toX, toY, mover, path);
  }
  if (TryStraightPath(map, from, mover, path)) return path.GetPathLeft() != 0;
  points.clear();

  // A* over the areas towards the best point.
  CAreaHeap heap(areas);
  areas[startArea].g = 0;
  areas[startArea].h = static_cast<i32>(Distance(areas[startArea].centre, best));
  heap.Push(startArea);
  u32 bestNode = startArea;
  u32 bestH = static_cast<u32>(areas[startArea].h);
  bool success = false;
  u32 endNode = startArea;
  for (u32 pops = 0;; ++pops) {
    if (heap.Empty() || pops == SEARCH_BUDGET) break;
    const u32 node = heap.Pop();
    if (areas[node].goal) {
      success = true;
      endNode = node;
      break;
    }
    for (const TVXAreaLinkRef& ref : areas[node].linkRefs) {
      const TVXAreaLink& link = data->links[ref.linkdataidx];
      if (link.closed_for_reconstruction) continue;
      const u32 ng = areas[node].g + link.pathlength;
      TVXSmartArea& k = areas[ref.areaidx];
      if (ng >= k.g) continue;
      k.g = ng;
      k.parent = static_cast<i32>(node);
      if (k.h == 0 || static_cast<u32>(k.h) == CLOSED) {
        k.h = static_cast<i32>(Distance(k.centre, best));
        heap.Push(ref.areaidx);
      }
    }
    if (static_cast<u32>(areas[node].h) < bestH) {
      bestNode = node;
      bestH = static_cast<u32>(areas[node].h);
    }
    areas[node].h = -1;
  }
  if (!success) endNode = bestNode;
  bool found = success && hasCandidates;

  // The polyline from the destination back to the start.
  std::vector<TPoint> q;
  bool fail = false;
  const TVXSmartArea& last = areas[endNode];
  TPoint end = last.centre;
  if (found) {
    const TPoint towards = last.parent >= 0 ? areas[static_cast<u32>(last.parent)].centre : start;
    u32 nearest = 0xFFFFFFFF;
    for (const TPoint c : candidates) {
      if (data->AreaAt(c.x, c.y) != endNode) continue;
      const u32 d = Distance(c, towards);
      if (d < nearest) nearest = d, end = c;
    }
    fail = !TraceToCentre(q, end, endNode, false);
  } else {
    const TPoint from16 = TruncCell(best), to16 = TruncCell(last.centre);
    bool walked = false;
    WalkLine(from16.x, from16.y, to16.x, to16.y, [&](i32 x, i32 y) {
      const TPoint c = CellCentre({x, y});
      if (x > 1 && y > 1 && c.x <= bounds.right && c.y <= bounds.bottom && !CellBlocked(map, {x, y}) &&
          data->AreaAt(c.x, c.y) == endNode) {
        end = c;
        walked = true;
        return false;
      }
      return true;
    });
    if (walked) {
      fail = !TraceToCentre(q, end, endNode, false);
    } else {
      end = last.centre;
    }
  }
  // Parents form a tree (costs only fall); the count guards it anyway.
  size_t hops = 0;
  for (u32 node = endNode; areas[node].parent >= 0 && hops < areas.size();
       node = static_cast<u32>(areas[node].parent), ++hops) {
    AppendLinkPoints(q, node, static_cast<u32>(areas[node].parent));
  }
  q.push_back(areas[startArea].centre);
  if (!TraceToCentre(q, start, startArea, true)) fail = true;
  g_LastSmartPath = q;

  if (fail) {
    points.assign(2, start);
    path.SetSuccess(hasCandidates ? PATH_MISSED : PATH_NO_CANDIDATES);
    path.ComputeLength();
    return false;
  }

  // Cells from the start to the destination, each joint once.
  std::vector<TPoint> cells;
  for (size_t i = q.size() - 1; i >= 1; --i) {
    const TPoint a = TruncCell(q[i]), b = TruncCell(q[i - 1]);
    RasterizeCellLine(a.x, a.y, b.x, b.y, cells);
    if (i > 1) cells.pop_back();
  }
  std::vector<TPoint> repaired;
  if (!RepairBlockedRuns(map, cells, repaired)) {
    found = false;
    end = CellCentre(repaired.back());
  }

  if (mover && !found) {
    const i32 radius = PathObjRadius(*mover);
    while (repaired.size() > 1) {
      const TPoint c = CellCentre(repaired.back());
      if (IsDestinationFree(mover, c.x, c.y, radius)) break;
      repaired.pop_back();
    }
    end = repaired.size() == 1 ? from : CellCentre(repaired.back());
  }
  LinearizeCellPath(map, repaired, points, 0);
  if (points.empty()) points.push_back(from);
  points.front() = from;
  points.push_back(end);
  path.ComputeLength();
  path.SetSuccess(!hasCandidates ? PATH_NO_CANDIDATES : found ? PATH_REACHED : PATH_MISSED);
  return path.GetPathLeft() != 0;
}

void CVXSmartPathfinder::CollectGateLinks(CVXMapObj& gate, CVXGateData& gateData) const {
  TPoint a, b;
  if (!g_PathGates->PassPoints(gate, a, b)) return;
  const std::vector<TVXSmartArea>& areas = data->areas;
  std::vector<TPoint> line;
  for (u32 i = 0; i < areas.size(); ++i) {
    for (const TVXAreaLinkRef& ref : areas[i].linkRefs) {
      if (ref.areaidx <= i) continue;
      line.clear();
      line.push_back(areas[i].centre);
      const std::vector<TPoint>& path = data->links[ref.linkdataidx].path;
      line.insert(line.end(), path.begin(), path.end());
      line.push_back(areas[ref.areaidx].centre);
      for (size_t s = 1; s < line.size(); ++s) {
        TPoint crossing;
        if (SegmentIntersect(line[s - 1], line[s], a, b, crossing)) {
          gateData.linkstoclose.push_back(ref.linkdataidx);
          break;
        }
      }
    }
  }
}

void CVXSmartPathfinder::BlockGate(CVXMapObj& gate) {
  if (!data) return;
  // The straight try, short requests and the repair of blocked runs work on
  // cells, not links: the gate's cells are closed for them as the tile
  // pathfinder closes them.
  if (data->innerTile) data->innerTile->BlockGate(gate);
  auto it = data->gates.find(gate.handle);
  if (it == data->gates.end()) {
    CVXGateData gateData;
    CollectGateLinks(gate, gateData);
    it = data->gates.emplace(gate.handle, gateData).first;
  }
  for (i32 link : it->second.linkstoclose) data->links[static_cast<u32>(link)].closed_for_reconstruction = 1;
}

void CVXSmartPathfinder::RestoreGate(CVXMapObj& gate) {
  if (!data) return;
  if (data->innerTile) data->innerTile->RestoreGate(gate);
  const auto it = data->gates.find(gate.handle);
  if (it == data->gates.end()) return;
  for (i32 link : it->second.linkstoclose) data->links[static_cast<u32>(link)].closed_for_reconstruction = 0;
}
