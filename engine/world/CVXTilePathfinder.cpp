#include "engine/world/CVXTilePathfinder.h"

#include <algorithm>
#include <cmath>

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

u32 Fscore(const TileSearchNode* n) { return n->h + n->g; }

// The open list: a binary min-heap on f with the classic push and pop (the
// hole goes down to a leaf choosing the smaller child, the right one on
// equal f, and the last element rises from there), written out so that the
// order of equal nodes does not depend on the standard library.
void HeapPush(std::vector<TileSearchNode*>& heap, TileSearchNode* node) {
  heap.push_back(node);
  size_t hole = heap.size() - 1;
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(Fscore(heap[parent]) > Fscore(node))) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = node;
}

TileSearchNode* HeapPop(std::vector<TileSearchNode*>& heap) {
  TileSearchNode* top = heap.front();
  TileSearchNode* value = heap.back();
  heap.pop_back();
  const size_t len = heap.size();
  if (len == 0) return top;
  size_t hole = 0;
  size_t child = 0;
  while (child < (len - 1) / 2) {
    child = 2 * (child + 1);
    if (Fscore(heap[child]) > Fscore(heap[child - 1])) --child;
    heap[hole] = heap[child];
    hole = child;
  }
  if ((len & 1) == 0 && child == (len - 2) / 2) {
    child = 2 * (child + 1);
    heap[hole] = heap[child - 1];
    hole = child - 1;
  }
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(Fscore(heap[parent]) > Fscore(value))) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = value;
  return top;
}

u32 Estimate(i32 x, i32 y, TPoint target) {
  const double dx = x - target.x, dy = y - target.y;
  return static_cast<u32>(static_cast<double>(PATH_CELL_COST) * std::sqrt(dx * dx + dy * dy));
}

}  // namespace

CVXTilePathfinder::CVXTilePathfinder() = default;
CVXTilePathfinder::~CVXTilePathfinder() = default;

void CVXTilePathfinder::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "TilePathfinder");
  stream.PersistInt(SafeLinearize, "SafeLinearize");
  if (stream.loading) searchCount = 0;
}

void CVXTilePathfinder::FitMap(const CVXMap& map) {
  const TRect& b = map.GetBounds();
  const u32 cells = static_cast<u32>(b.right - b.left + 1) / 16;
  if (cells == mapCells && !blocks.empty()) return;
  FreeBlocks();
  mapCells = cells;
  // Blocks per row rounded up: any width works, power of two or not.
  blocksPerRow = (cells + BLOCK - 1) / BLOCK;
  blocks.clear();
  blocks.resize(static_cast<size_t>(blocksPerRow) * blocksPerRow);
  blockStamps.assign(blocks.size(), 0);
  stamp = 0;
}

void CVXTilePathfinder::FreeBlocks() {
  for (u32 index : allocated) blocks[index].reset();
  allocated.clear();
  touched.clear();
}

TileSearchNode& CVXTilePathfinder::NewNodeBlock(u32 index, i32 cx, i32 cy) {
  std::unique_ptr<TBlock>& block = blocks[index];
  if (!block) {
    block = std::make_unique<TBlock>();
    allocated.push_back(index);
  }
  blockStamps[index] = stamp;
  touched.push_back(index);
  return block->nodes[(cx % BLOCK) + BLOCK * (cy % BLOCK)];
}

void CVXTilePathfinder::TileSearch(const CVXMap& map, TPoint start, CVXMapObj* mover, std::vector<TPoint>& cells) {
  PathDestFinalize();
  FitMap(map);
  ++searchCount;
  if (searchCount % 16 == 0) {
    FreeBlocks();
  } else {
    // Only the blocks the last search wrote hold anything to reset: the
    // other allocated blocks were reset before and not touched since.
    for (u32 index : touched) {
      for (TileSearchNode& n : blocks[index]->nodes) n.h = 0, n.g = TileSearchNode::UNREACHED;
    }
    touched.clear();
  }
  // A new stamp marks the blocks this search writes (0 is never a search's).
  if (++stamp == 0) {
    std::fill(blockStamps.begin(), blockStamps.end(), 0u);
    stamp = 1;
  }
  g_PathMover = mover;
  const TPoint best = g_PathDestSet.GetBest();
  const TPoint target{best.x >> 4, best.y >> 4};
  g_PathSearchResult.status = PATH_MISSED;
  heap.clear();

  // The pass grid read in place, as IsPassCellBlocked reads it (cells off
  // the map blocked), without a call per neighbour.
  const TPassGrid& pass = map.GetPassGrid();
  const i32 lastColumn = map.GetBounds().right >> 4, lastRow = map.GetBounds().bottom >> 4;
  const auto cellBlocked = [&](i32 cx, i32 cy) {
    return cx < 0 || cy < 0 || cx > lastColumn || cy > lastRow ||
           GridGetCell(pass, static_cast<u32>(cx), static_cast<u32>(cy)) != 0;
  };

  const TPoint startCell = PointCell(start);
  TileSearchNode& first = NodeAt(startCell.x, startCell.y);
  first.x = startCell.x, first.y = startCell.y, first.g = 0, first.parent = nullptr;
  first.h = Estimate(startCell.x, startCell.y, target);
  HeapPush(heap, &first);
  TileSearchNode* bestNode = &first;
  u32 bestH = first.h;
  TileSearchNode* reached = nullptr;
  bool stopWithoutNode = false;
  u32 expanded = 0;

  while (!heap.empty()) {
    if (expanded >= MAX_EXPANDED) break;
    TileSearchNode* node = HeapPop(heap);
    // A node pushed twice (estimate 0 looks unreached) is expanded once.
    if (node->h == TileSearchNode::CLOSED) continue;
    if (const TPoint* slots = g_PathDestSet.GetCellSlots(node->x, node->y); slots && slots[0].x >= 0) {
      g_PathSearchResult.endPoint = slots[0];
      g_PathSearchResult.status = PATH_REACHED;
      reached = node;
      break;
    }
    if (g_PathDestSet.GetAdded() == 0) {
      g_PathSearchResult.status = PATH_NO_CANDIDATES;
      stopWithoutNode = true;
      break;
    }
    ++expanded;
    const TPoint around[4] = {{node->x, node->y + 1}, {node->x - 1, node->y}, {node->x, node->y - 1},
                              {node->x + 1, node->y}};
    const u32 newG = node->g + PATH_CELL_COST;
    for (const TPoint& c : around) {
      if (cellBlocked(c.x, c.y)) continue;
      TileSearchNode& next = NodeAt(c.x, c.y);
      if (next.g < newG) continue;
      if (next.g == newG && ((c.x + c.y) & 1) == 0) continue;
      next.x = c.x, next.y = c.y, next.g = newG, next.parent = node;
      if (next.h != 0 && next.h != TileSearchNode::CLOSED) continue;  // open: stays where it is
      next.h = Estimate(c.x, c.y, target);
      HeapPush(heap, &next);
    }
    if (node->h < bestH) bestNode = node, bestH = node->h;
    node->h = TileSearchNode::CLOSED;
  }
  lastExpanded = expanded;

  TileSearchNode* endNode = reached;
  if (!reached) {
    (void)stopWithoutNode;
    endNode = bestNode;
    if (mover) {
      const i32 radius = PathObjRadius(*mover);
      while (endNode && !IsDestinationFree(mover, (endNode->x << 4) + 8, (endNode->y << 4) + 8, radius)) {
        endNode = endNode->parent;
      }
      if (endNode) {
        g_PathSearchResult.endPoint = CellCentre({endNode->x, endNode->y});
      } else {
        g_PathSearchResult.endPoint = start;
        cells.assign(1, startCell);
        return;
      }
    } else {
      g_PathSearchResult.endPoint = CellCentre({endNode->x, endNode->y});
    }
  }
  // Back along the parents, leaving out a parent whose own parent is a
  // diagonal neighbour.
  cells.clear();
  for (const TileSearchNode* n = endNode; n;) {
    cells.push_back({n->x, n->y});
    const TileSearchNode* p = n->parent;
    if (p && p->parent && std::abs(p->parent->x - n->x) == 1 && std::abs(p->parent->y - n->y) == 1) p = p->parent;
    n = p;
  }
  std::reverse(cells.begin(), cells.end());
}

bool CVXTilePathfinder::FindPath(i32 fromX, i32 fromY, i32 /*toX*/, i32 /*toY*/, CVXMapObj* mover, CVXSPath& path) {
  std::vector<TPoint>& points = path.GetPoints();
  points.clear();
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
  if (g_GateHooks.blockLine) {
    g_GateHooks.blockLine(gate);
    return;
  }
  CVXMap* map = g_CurrentMap;
  if (!map || !g_GateHooks.getPassPointA || !g_GateHooks.getPassPointB) return;
  std::vector<TPoint> line;
  CollectCellLine(PointCell(g_GateHooks.getPassPointA(gate)), PointCell(g_GateHooks.getPassPointB(gate)), line,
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
  if (g_GateHooks.restoreLine) {
    g_GateHooks.restoreLine(gate);
    return;
  }
  auto it = savedGateCells.find(gate.handle);
  if (it == savedGateCells.end()) return;
  CVXMap* map = g_CurrentMap;
  // Written back in reverse so that a cell saved twice ends as it was first.
  if (map) {
    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) map->SetPassBlocked(c->at.x, c->at.y, c->blocked);
  }
  savedGateCells.erase(it);
}
