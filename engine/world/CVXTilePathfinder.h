#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/world/CVXPathfinder.h"

// A* over the pass cells, four side neighbours at PATH_CELL_COST each, with a
// straight attempt first and a line-of-sight straightening after. A search
// node is a cell's estimate h (0 never reached in this search, CLOSED
// closed), cost g (UNREACHED when not reached) and parent cell. Nodes live in
// blocks of 8 x 8 cells, made where a search goes, reset when a search first
// reaches them and freed every 16th search.
class CVXTilePathfinder : public CVXPathfinder {
  ZV_CLASS(CVXTilePathfinder, CVXPathfinder)

 public:
  static constexpr u32 MAX_EXPANDED = 8000;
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
  static constexpr u32 CLOSED = 0xFFFFFFFF;
  static constexpr u32 UNREACHED = 0xFFFFFFFF;
  static constexpr u32 NO_PARENT = 0xFFFFFFFF;
  static constexpr u32 NODES = BLOCK * BLOCK;
  static constexpr u32 CHUNK_BLOCKS = 64;
  // Chunks kept when the blocks are freed (3 MiB of nodes: what 16
  // searches of 8000 nodes usually reach).
  static constexpr size_t KEPT_CHUNKS = 64;
  // The nodes of 8 x 8 cells, a field to an array (node = x % 8 + 8 * (y % 8));
  // a parent is its cell packed as x | y << 16.
  struct TBlock {
    u32 h[NODES];
    u32 g[NODES];
    u32 parent[NODES];
  };
  // A node of the open list: its f when it was pushed, kept equal to h + g
  // of the node while the entry is listed, and its cell (x | y << 16).
  struct TOpen {
    u32 f;
    u32 cell;
  };
  // A node: its block and its place in it.
  struct TNode {
    TBlock* block;
    u32 at;
    u32& H() const { return block->h[at]; }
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
  // Every listed entry of the cell takes the node's present f (h + g).
  void RefreshOpenKeys(u32 cell, const TNode& node);
  // The entry rises from the hole while its parent's f is greater.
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
