#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/world/CVXPathfinder.h"

// A search node of the tile pathfinder: one 16-unit pass cell.
struct TileSearchNode {
  i32 x = 0;
  i32 y = 0;
  // Estimate to the target; 0 never reached in this search, CLOSED closed.
  u32 h = 0;
  // Cost from the start; UNREACHED when not reached.
  u32 g = UNREACHED;
  TileSearchNode* parent = nullptr;

  static constexpr u32 CLOSED = 0xFFFFFFFF;
  static constexpr u32 UNREACHED = 0xFFFFFFFF;
};

// A* over the pass cells, four side neighbours at PATH_CELL_COST each, with a
// straight attempt first and a line-of-sight straightening after. Nodes live
// in blocks of 8 x 8 cells, made where a search goes, reset between searches
// and freed every 16th search.
class CVXTilePathfinder : public CVXPathfinder {
  ZV_CLASS(CVXTilePathfinder, CVXPathfinder)

 public:
  static constexpr u32 MAX_EXPANDED = 8000;
  static constexpr i32 BLOCK = 8;

  CVXTilePathfinder();
  ~CVXTilePathfinder() override;

  // "SafeLinearize"; loading resets the search counter.
  void Persist(CVXPersistStream& stream) override;

  // Works on g_CurrentMap; without one the route stays empty (false).
  bool FindPath(i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover, CVXSPath& path) override;
  void RestoreGate(CVXMapObj& gate) override;
  void BlockGate(CVXMapObj& gate) override;

  // The A* search from a start point for the mover: the cell list from the
  // start to where it ended (g_PathSearchResult holds the end point and status).
  void TileSearch(const CVXMap& map, TPoint start, CVXMapObj* mover, std::vector<TPoint>& cells);

  i32 GetSafeLinearize() const { return SafeLinearize; }
  void SetSafeLinearize(i32 value) { SafeLinearize = value; }
  u32 GetSearchCount() const { return searchCount; }
  // Nodes expanded by the last search.
  u32 GetLastExpanded() const { return lastExpanded; }

 private:
  struct TBlock {
    TileSearchNode nodes[BLOCK * BLOCK];
  };
  // Fits the block table to the map (cells per row, rounded up to blocks).
  void FitMap(const CVXMap& map);
  // The node of a cell (cx, cy >= 0), its block made when needed.
  TileSearchNode& NodeAt(i32 cx, i32 cy) {
    constexpr u32 B = BLOCK;
    const u32 x = static_cast<u32>(cx), y = static_cast<u32>(cy);
    const u32 index = (y / B) * blocksPerRow + x / B;
    // The common case first: a block this search has written already.
    if (blockStamps[index] == stamp) return blocks[index]->nodes[(x % B) + B * (y % B)];
    return NewNodeBlock(index, cx, cy);
  }
  // The first node a search asks of a block: makes the block when needed
  // and lists it for the reset.
  TileSearchNode& NewNodeBlock(u32 index, i32 cx, i32 cy);
  void FreeBlocks();

  // The block table, row-major over blocksPerRow x blocksPerRow.
  std::vector<std::unique_ptr<TBlock>> blocks;
  u32 mapCells = 0;
  u32 blocksPerRow = 0;
  u32 searchCount = 0;
  i32 SafeLinearize = 0;
  u32 lastExpanded = 0;
  // Indices of the blocks made since they were last freed.
  std::vector<u32> allocated;
  // Indices of the blocks the last search wrote, to reset before the next;
  // a block's stamp is the number of the search that last listed it.
  std::vector<u32> touched;
  std::vector<u32> blockStamps;
  u32 stamp = 0;
  // The open list, kept between searches for its capacity.
  std::vector<TileSearchNode*> heap;
  // Pass cells under blocked gate lines, by gate handle, until restored.
  struct TSavedCell {
    TPoint at;
    bool blocked;
  };
  std::map<THandle, std::vector<TSavedCell>> savedGateCells;
};
