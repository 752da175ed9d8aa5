#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/world/CVXPathfinder.h"

// A* over the pass cells, four side neighbours a step each, with a straight
// attempt first and a line-of-sight straightening after. The estimate is the
// side steps to the target (consistent: a closed node is never reached
// cheaper); of the open nodes of one f the one nearest the straight line to
// the target goes first. A search node is a cell's cost g in steps
// (UNREACHED when not reached), its parent cell and a closed mark. Nodes live
// in blocks of 8 x 8 cells, made where a search goes, reset when a search
// first reaches them (a stamp per block: nothing else is cleared) and freed
// every 16th search; the open list is kept between searches. A search whose
// candidates are all covered stops sooner (MAX_EXPANDED_COVERED).
class CVXTilePathfinder : public CVXPathfinder {
  ZV_CLASS(CVXTilePathfinder, CVXPathfinder)

 public:
  static constexpr u32 MAX_EXPANDED = 8000;
  // The cap of a search whose candidates are all covered by other movers.
  static constexpr u32 MAX_EXPANDED_COVERED = 2000;
  static constexpr i32 BLOCK = 8;

  // The measures of a map's bounds: tiles of 16 units per side (the width
  // divided toward zero), whole blocks of 8 tiles per side and their power of
  // two (0 when they are not one).
  struct TTileMeasures {
    i32 tiles = 0;
    i32 blocks = 0;
    u32 shift = 0;
  };
  static TTileMeasures MeasureBounds(const TRect& bounds);

  // Fitted to the current map when there is one (g_CurrentMap): its block
  // table is ready for the first search.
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
  // The measures of the map it was last fitted to, and the entries of the
  // block table, which has a row and a column more for a last partial block.
  const TTileMeasures& GetMeasures() const { return measures; }
  size_t GetBlockTableSize() const { return blocks.size(); }

 private:
  static constexpr u32 UNREACHED = 0xFFFFFFFF;
  static constexpr u32 NO_PARENT = 0xFFFFFFFF;
  static constexpr u32 NODES = BLOCK * BLOCK;
  static constexpr u32 CHUNK_BLOCKS = 64;
  // Chunks kept when the blocks are freed (2 MiB of nodes: what 16
  // searches of 8000 nodes usually reach).
  static constexpr size_t KEPT_CHUNKS = 64;
  // The nodes of 8 x 8 cells, a field to an array (node = x % 8 + 8 * (y % 8)),
  // the closed marks a bit each; a parent is its cell packed as x | y << 16.
  struct TBlock {
    u32 g[NODES];
    u32 parent[NODES];
    u64 closed;
  };
  // A node of the open list: its key (f, then the squared distance to the
  // target) when it was pushed and its cell (x | y << 16).
  struct TOpen {
    u64 key;
    u32 cell;
  };
  // A node: its block and its place in it.
  struct TNode {
    TBlock* block;
    u32 at;
    u32& G() const { return block->g[at]; }
    u32& Parent() const { return block->parent[at]; }
  };

  // A block of the table (null until a search reaches it) and the number of
  // the search that last reset it (0 is never a search's).
  struct TBlockEntry {
    TBlock* block = nullptr;
    u32 stamp = 0;
  };

  // Fits the block table to the map (cells per row, rounded up to blocks).
  void FitMap(const CVXMap& map);
  // The node of a cell (cx, cy >= 0); its block is made, or reset, when this
  // search first reaches it.
  TNode NodeAt(u32 cx, u32 cy) {
    const u32 index = (cy / BLOCK) * blocksPerRow + cx / BLOCK;
    const u32 at = (cx % BLOCK) + BLOCK * (cy % BLOCK);
    TBlockEntry& entry = blocks[index];
    if (entry.stamp != stamp) StartBlock(entry);
    return {entry.block, at};
  }
  void StartBlock(TBlockEntry& entry);
  void FreeBlocks();
  // The entry rises from the hole while its parent's key is greater.
  void SiftUp(size_t hole, TOpen entry);
  void HeapPush(TOpen entry);
  TOpen HeapPop();

  // The block table, row-major over blocksPerRow x blocksPerRow; blocks come
  // from chunks of CHUNK_BLOCKS.
  std::vector<TBlockEntry> blocks;
  std::vector<std::unique_ptr<TBlock[]>> chunks;
  u32 chunkUsed = 0;
  u32 mapCells = 0;
  u32 blocksPerRow = 0;
  TTileMeasures measures;
  u32 searchCount = 0;
  i32 SafeLinearize = 0;
  u32 lastExpanded = 0;
  // Indices of the blocks made since they were last freed.
  std::vector<u32> allocated;
  u32 stamp = 0;
  // The open list, kept between searches for its capacity.
  std::vector<TOpen> heap;
  // Pass cells under blocked gate lines, by gate handle, until restored.
  struct TSavedCell {
    TPoint at;
    bool blocked;
  };
  std::map<THandle, std::vector<TSavedCell>> savedGateCells;
};
