#include "engine/world/CVXTilePathfinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPath.h"
#include "engine/world/GridCells.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "zovm/base/SyncGuard.h"

namespace {

// How far off the map a target may lie for the estimates. A target further
// out is drawn in to this margin, coordinate by coordinate: the estimates and
// costs stay small (a cell's f counts steps), and the cells nearest the
// target stay the nearest (a point beyond a side or a corner keeps the side
// or corner it lies beyond).
constexpr i32 ESTIMATE_MARGIN = 4096;

TPoint EstimateTarget(TPoint target, i32 lastColumn, i32 lastRow) {
  return {std::clamp(target.x, -ESTIMATE_MARGIN, lastColumn + ESTIMATE_MARGIN),
          std::clamp(target.y, -ESTIMATE_MARGIN, lastRow + ESTIMATE_MARGIN)};
}

// The side steps from a cell to the target: the cost of the shortest walk on
// open ground, never more than any walk's (the estimate is consistent: one
// step changes it by one).
u32 StepsTo(i32 x, i32 y, TPoint target) {
  return static_cast<u32>(std::abs(x - target.x)) + static_cast<u32>(std::abs(y - target.y));
}

// The squared straight distance from a cell to the target: which of the
// cells of one f lies nearest the straight line is searched first, and the
// nearest cell reached is where a missed search leads.
u64 SquaredTo(i32 x, i32 y, TPoint target) {
  const i64 dx = x - target.x, dy = y - target.y;
  return static_cast<u64>(dx * dx + dy * dy);
}

// An open-list key: f (steps) above, the squared distance below (both below
// 2^24 and 2^40 for cells within 16 bits and the margin).
constexpr u32 KEY_SHIFT = 40;

// The most the estimate is lowered for candidates around the target: enough
// for a few cells of candidates, while the wide rings of a far reach (whose
// near side the walk meets first anyway) keep the estimate sharp; lowered
// more, a search fans out over the whole ring's inside and runs into the cap.
constexpr u32 MAX_REACH = 8;
constexpr u64 OpenKey(u32 f, u64 squared) { return static_cast<u64>(f) << KEY_SHIFT | squared; }

constexpr u32 PackCell(u32 x, u32 y) { return x | y << 16; }
constexpr TPoint UnpackCell(u32 cell) { return {static_cast<i32>(cell & 0xFFFF), static_cast<i32>(cell >> 16)}; }

}  // namespace

CVXTilePathfinder::CVXTilePathfinder() {
  if (g_CurrentMap) FitMap(*g_CurrentMap);
}
CVXTilePathfinder::~CVXTilePathfinder() = default;

void CVXTilePathfinder::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "TilePathfinder");
  stream.PersistInt(SafeLinearize, "SafeLinearize");
  if (stream.loading) searchCount = 0;
}

CVXTilePathfinder::TTileMeasures CVXTilePathfinder::MeasureBounds(const TRect& bounds) {
  TTileMeasures out;
  out.tiles = static_cast<i32>((static_cast<i64>(bounds.right) - bounds.left + 1) / 16);
  out.blocks = out.tiles / BLOCK;
  for (u32 n = 1; n < 32; ++n) {
    if (out.blocks > 0 && static_cast<u32>(out.blocks) == 1u << n) out.shift = n;
  }
  return out;
}

void CVXTilePathfinder::FitMap(const CVXMap& map) {
  const TRect& b = map.GetBounds();
  const TTileMeasures fitted = MeasureBounds(b);
  const u32 cells = fitted.tiles > 0 ? static_cast<u32>(fitted.tiles) : 0;
  if (cells == mapCells && !blocks.empty()) return;
  FreeBlocks();
  mapCells = cells;
  measures = fitted;
  // Blocks per row rounded up: any width works, power of two or not.
  blocksPerRow = (cells + BLOCK - 1) / BLOCK;
  blocks.assign(static_cast<size_t>(blocksPerRow) * blocksPerRow, TBlockEntry{});
  stamp = 0;
}

void CVXTilePathfinder::FreeBlocks() {
  for (u32 index : allocated) blocks[index].block = nullptr;
  allocated.clear();
  // The first KEPT_CHUNKS chunks stay for the next searches; the others go.
  // Memory handed back and taken again every 16 searches costs the system's
  // page faults on each first touch, more than the searches' own work.
  if (chunks.size() > KEPT_CHUNKS) chunks.resize(KEPT_CHUNKS);
  chunkUsed = 0;
}

void CVXTilePathfinder::StartBlock(TBlockEntry& entry) {
  TBlock*& block = entry.block;
  if (!block) {
    const size_t chunk = chunkUsed / CHUNK_BLOCKS;
    if (chunk == chunks.size()) chunks.push_back(std::make_unique_for_overwrite<TBlock[]>(CHUNK_BLOCKS));
    block = &chunks[chunk][chunkUsed % CHUNK_BLOCKS];
    ++chunkUsed;
    allocated.push_back(static_cast<u32>(&entry - blocks.data()));
  }
  entry.stamp = stamp;
  block->closed = 0;
  std::fill(std::begin(block->g), std::end(block->g), UNREACHED);
}

// The open list is a binary min-heap on the key with the classic push and
// pop (the hole goes down to a leaf choosing the smaller child, the right one
// on an equal key, and the last entry rises from there), written out so that
// the order of equal keys does not depend on the standard library. A node
// whose cost falls while it is open is listed again; the entry it leaves
// behind is passed over when it comes up (its f is no longer the node's).
void CVXTilePathfinder::SiftUp(size_t hole, TOpen entry) {
  TOpen* h = heap.data();
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(h[parent].key > entry.key)) break;
    h[hole] = h[parent];
    hole = parent;
  }
  h[hole] = entry;
}

void CVXTilePathfinder::HeapPush(TOpen entry) {
  heap.push_back(entry);
  SiftUp(heap.size() - 1, entry);
}

CVXTilePathfinder::TOpen CVXTilePathfinder::HeapPop() {
  const TOpen top = heap.front();
  const TOpen value = heap.back();
  heap.pop_back();
  const size_t len = heap.size();
  if (len == 0) return top;
  TOpen* h = heap.data();
  size_t hole = 0;
  size_t child = 0;
  while (child < (len - 1) / 2) {
    child = 2 * (child + 1);
    // The left child on a greater right key, without a branch: which child
    // is the smaller is a coin toss the processor cannot predict.
    child -= static_cast<size_t>(h[child].key > h[child - 1].key);
    h[hole] = h[child];
    hole = child;
  }
  if ((len & 1) == 0 && child == (len - 2) / 2) {
    child = 2 * (child + 1);
    h[hole] = h[child - 1];
    hole = child - 1;
  }
  SiftUp(hole, value);
  return top;
}

void CVXTilePathfinder::TileSearch(const CVXMap& map, TPoint start, CVXMapObj* mover, std::vector<TPoint>& cells) {
  PathDestFinalize();
  FitMap(map);
  ++searchCount;
  if (searchCount % 16 == 0) FreeBlocks();
  // A new stamp: every block is reset when this search first reaches it (0
  // is never a search's).
  if (++stamp == 0) {
    for (TBlockEntry& entry : blocks) entry.stamp = 0;
    stamp = 1;
  }
  g_PathMover = mover;
  const TPoint best = g_PathDestSet.GetBest();
  const TPoint target = EstimateTarget({best.x >> 4, best.y >> 4}, map.GetBounds().right >> 4,
                                       map.GetBounds().bottom >> 4);
  g_PathSearchResult.status = PATH_MISSED;
  heap.clear();

  // The pass grid read in place, as IsPassCellBlocked reads it (cells off
  // the map blocked), without a call per neighbour.
  const TPassGrid& pass = map.GetPassGrid();
  const u8* passData = pass.GetData();
  const size_t passStride = pass.GetRowStride();
  const u32 lastColumn = static_cast<u32>(map.GetBounds().right >> 4);
  const u32 lastRow = static_cast<u32>(map.GetBounds().bottom >> 4);
  const auto cellFree = [&](u32 cx, u32 cy) __attribute__((always_inline)) {
    // Off the map (a negative cell wraps to a large one) counts as blocked.
    if (cx > lastColumn || cy > lastRow) return false;
    u32 word;
    std::memcpy(&word, passData + (cy * passStride + cx / 32) * 4, 4);
    return ((word >> (cx % 32)) & 1) == 0;
  };
  // The destination set's cells, read in place.
  const TRect destRect = g_PathDestSet.GetCellRect();
  const bool noCandidates = g_PathDestSet.GetAdded() == 0;
  const bool noSurvivors = g_PathDestSet.GetResult().empty();
  // The estimate is the side steps to the target less the most any
  // surviving candidate lies from it (never more than the walk to the
  // nearest candidate, and consistent), so that the candidate the search
  // meets first is the nearest by the walk, not the one nearest the target.
  // A cell holding a candidate ends the search when it comes up: its
  // estimate is 0.
  u32 reach = 0;
  for (const TPoint& c : g_PathDestSet.GetResult()) reach = std::max(reach, StepsTo(c.x >> 4, c.y >> 4, target));
  reach = std::min(reach, MAX_REACH);
  const auto estimate = [&](i32 cx, i32 cy) __attribute__((always_inline)) {
    if (TPoint{cx, cy}.IsInRect(destRect) && g_PathDestSet.GetCellSlots(cx, cy)[0].x >= 0) return 0u;
    const u32 steps = StepsTo(cx, cy, target);
    return steps > reach ? steps - reach : 0u;
  };
  const TPoint startCell = PointCell(start);
  const u32 sx = static_cast<u32>(startCell.x), sy = static_cast<u32>(startCell.y);
  const TNode first = NodeAt(sx, sy);
  first.G() = 0, first.Parent() = NO_PARENT;
  HeapPush({OpenKey(estimate(startCell.x, startCell.y), SquaredTo(startCell.x, startCell.y, target)),
            PackCell(sx, sy)});
  u32 bestCell = PackCell(sx, sy);
  u64 bestSquared = SquaredTo(startCell.x, startCell.y, target);
  bool reached = false;
  u32 expanded = 0;

  // Every candidate covered by others: the mover can only come as near as
  // the ground lets it, and where the target's cell lies only the long way
  // round a full search would spend its whole cap on the way there. The
  // nearest cell of a smaller search serves; the walk searches again from
  // there when it arrives.
  const u32 cap = noSurvivors ? MAX_EXPANDED_COVERED : MAX_EXPANDED;
  while (!heap.empty()) {
    if (expanded >= cap) break;
    const TOpen top = HeapPop();
    const u32 cell = top.cell;
    const u32 x = cell & 0xFFFF, y = cell >> 16;
    const TNode node = NodeAt(x, y);
    const u64 bit = u64{1} << node.at;
    // Closed already, or left behind when the node was listed again at a
    // lower cost.
    if ((node.block->closed & bit) != 0) continue;
    const i32 ix = static_cast<i32>(x), iy = static_cast<i32>(y);
    if ((top.key >> KEY_SHIFT) != node.G() + estimate(ix, iy)) continue;
    if (TPoint{ix, iy}.IsInRect(destRect)) {
      const TPoint* slots = g_PathDestSet.GetCellSlots(ix, iy);
      if (slots[0].x >= 0) {
        g_PathSearchResult.endPoint = slots[0];
        g_PathSearchResult.status = PATH_REACHED;
        bestCell = cell;
        reached = true;
        break;
      }
    }
    if (noCandidates) {
      g_PathSearchResult.status = PATH_NO_CANDIDATES;
      break;
    }
    // Every candidate covered, and the target's own cell reached: no cell
    // can come nearer, so the rest of the search could not change where it
    // leads (a closed node keeps its parent).
    const u64 squared = top.key & ((u64{1} << KEY_SHIFT) - 1);
    if (squared == 0 && noSurvivors) {
      bestCell = cell;
      break;
    }
    ++expanded;
    node.block->closed |= bit;
    const u32 newG = node.G() + 1;
    // The four side neighbours in the order (x, y+1), (x-1, y), (x, y-1), (x+1, y).
    // A neighbour inside the node's own block is found without the table.
    const auto visit = [&](u32 cx, u32 cy, bool sameBlock, u32 at) __attribute__((always_inline)) {
      if (!cellFree(cx, cy)) return;
      const TNode next = sameBlock ? TNode{node.block, at} : NodeAt(cx, cy);
      // A closed node has its least cost: the estimate is consistent.
      if ((next.block->closed >> next.at) & 1) return;
      const u32 oldG = next.G();
      if (newG > oldG) return;
      if (newG == oldG) {
        // An equal cost takes the newer parent on an odd cell (x + y): the
        // walk alternates its turns instead of running one side out first.
        if (((cx + cy) & 1) != 0) next.Parent() = cell;
        return;
      }
      next.G() = newG, next.Parent() = cell;
      const i32 nx = static_cast<i32>(cx), ny = static_cast<i32>(cy);
      HeapPush({OpenKey(newG + estimate(nx, ny), SquaredTo(nx, ny, target)), PackCell(cx, cy)});
    };
    const u32 bx = x % BLOCK, by = y % BLOCK;
    visit(x, y + 1, by != BLOCK - 1, node.at + BLOCK);
    visit(x - 1, y, bx != 0, node.at - 1);
    visit(x, y - 1, by != 0, node.at - BLOCK);
    visit(x + 1, y, bx != BLOCK - 1, node.at + 1);
    if (squared < bestSquared) bestCell = cell, bestSquared = squared;
  }
  lastExpanded = expanded;
  g_PathSearchResult.expanded = expanded;


  u32 endCell = bestCell;
  if (!reached) {
    if (mover) {
      const i32 radius = PathObjRadius(*mover);
      while (endCell != NO_PARENT) {
        const TPoint c = UnpackCell(endCell);
        if (IsDestinationFree(mover, (c.x << 4) + 8, (c.y << 4) + 8, radius)) break;
        endCell = NodeAt(static_cast<u32>(c.x), static_cast<u32>(c.y)).Parent();
      }
      if (endCell == NO_PARENT) {
        g_PathSearchResult.endPoint = start;
        cells.assign(1, startCell);
        return;
      }
    }
    g_PathSearchResult.endPoint = CellCentre(UnpackCell(endCell));
  }
  // Back along the parents, leaving out a parent whose own parent is a
  // diagonal neighbour.
  const auto parentOf = [&](u32 c) {
    const TPoint p = UnpackCell(c);
    return NodeAt(static_cast<u32>(p.x), static_cast<u32>(p.y)).Parent();
  };
  cells.clear();
  for (u32 n = endCell; n != NO_PARENT;) {
    const TPoint at = UnpackCell(n);
    cells.push_back(at);
    u32 p = parentOf(n);
    if (p != NO_PARENT) {
      const u32 grand = parentOf(p);
      if (grand != NO_PARENT) {
        const TPoint g = UnpackCell(grand);
        if (std::abs(g.x - at.x) == 1 && std::abs(g.y - at.y) == 1) p = grand;
      }
    }
    n = p;
  }
  std::reverse(cells.begin(), cells.end());
}

bool CVXTilePathfinder::FindPath(i32 fromX, i32 fromY, i32 /*toX*/, i32 /*toY*/, CVXMapObj* mover, CVXSPath& path) {
  std::vector<TPoint>& points = path.GetPoints();
  points.clear();
  g_PathSearchResult.expanded = 0;
  PathDestFinalize();
  CVXMap* map = g_CurrentMap;
  const TPoint from{fromX, fromY};
  // A start off the map has no cell to search from.
  if (!map || !from.IsInRect(map->GetBounds())) {
    path.SetSuccess(PATH_MISSED);
    path.ComputeLength();
    return false;
  }
  if (TryStraightPath(*map, from, mover, path)) return path.GetPathLeft() != 0;

  // A mover standing on a blocked cell may leave it.
  const bool startBlocked = map->IsPassBlocked(fromX, fromY);
  map->SetPassBlocked(fromX, fromY, false);
  std::vector<TPoint> cells;
  TileSearch(*map, from, mover, cells);
  LinearizeCellPath(*map, cells, points, SafeLinearize);
  points.push_back(g_PathSearchResult.endPoint);
  points.front() = from;
  // A zero-length segment would end the walk there.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  path.SetSuccess(g_PathDestSet.GetResult().empty() ? PATH_NO_CANDIDATES : g_PathSearchResult.status);
  map->SetPassBlocked(fromX, fromY, startBlocked);
  path.ComputeLength();
  return path.GetPathLeft() != 0;
}

void CVXTilePathfinder::BlockGate(CVXMapObj& gate) {
  if (g_PathGates->BlockLine(gate)) return;
  CVXMap* map = g_CurrentMap;
  TPoint a, b;
  if (!map || !g_PathGates->PassPoints(gate, a, b)) return;
  std::vector<TPoint> line;
  CollectCellLine(PointCell(a), PointCell(b), line,
                  ECellLine::SIDES);
  std::vector<TSavedCell>& saved = savedGateCells[gate.handle];
  for (const TPoint& c : line) {
    const TPoint p = CellCentre(c);
    if (!p.IsInRect(map->GetBounds())) continue;
    saved.push_back({p, map->IsPassBlocked(p.x, p.y)});
    map->SetPassBlocked(p.x, p.y, true);
  }
}

void CVXTilePathfinder::RestoreGate(CVXMapObj& gate) {
  if (g_PathGates->RestoreLine(gate)) return;
  auto it = savedGateCells.find(gate.handle);
  if (it == savedGateCells.end()) return;
  CVXMap* map = g_CurrentMap;
  // Written back in reverse so that a cell saved twice ends as it was first.
  if (map) {
    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) map->SetPassBlocked(c->at.x, c->at.y, c->blocked);
  }
  savedGateCells.erase(it);
}
