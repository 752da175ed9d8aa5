#pragma once

#include <vector>

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

class CDC;
class CVXMapObj;
class CVXTerrainView;
class CVXVisible;
struct TVXZBin;

// One draw entry of a visible in a z-bin (a visible with several layers owns
// one per layer). Where a neighbour is missing the bin head stands in: a null
// prev means the entry is the bin's first, a null next its last.
struct TVXZBinEntry {
  TVXZBinEntry* next = nullptr;
  TVXZBinEntry* prev = nullptr;
  CVXVisible* visible = nullptr;
  // The owner's layer index; -1 for an extra entry that is not a layer.
  i32 layer = 0;
  // Its index in the manager's copy of the lists (AllEntries) while the
  // copy is current.
  u32 order = 0;
  // Null while the entry is in no bin.
  TVXZBin* bin = nullptr;
  // Sort position (screen coordinates).
  i32 x = 0;
  i32 y = 0;
  // z in a sorted bin, -z in an unsorted one.
  i32 key = 0;

  // Links the entry at the front of the bin of z (the last bin whose start z
  // is not above z; the first bin for a lower z), takes the owner's screen
  // position and sorts it into place. Unlinks it first when it is linked.
  void Insert(CVXVisible* owner, i32 z, i32 layer);
  // Removes it from its bin; nothing when it is in none.
  void Unlink();
  bool IsLinked() const { return bin != nullptr; }
};

// The entries of a walk and their visibles lie all over the heap: while
// entry i is worked on, the entry a few steps after it is fetched, and the
// visible of one whose entry came in meanwhile. Always inlined: GCC takes a
// separate call for one without effects and drops it with its prefetch.
[[gnu::always_inline]] inline void PrefetchAhead(const std::vector<TVXZBinEntry*>& entries, size_t i) {
  if (i + 6 < entries.size()) __builtin_prefetch(entries[i + 6]);
  if (i + 3 < entries.size()) __builtin_prefetch(entries[i + 3]->visible);
}

// A bin head: its first and last entry, and how many times an entry was
// linked into it or unlinked from it.
struct TVXZBin {
  TVXZBinEntry* first = nullptr;
  TVXZBinEntry* last = nullptr;
  u64 changes = 0;
};

// The bins read from "data/zbins.xml": elements "zbin" with "startz" and
// "sort". Kept for the process once the first manager loaded it.
class TVXZBinTable {
 public:
  // Reads the file through the file API; a missing or malformed file gives
  // the one bin {start z 0, sorted}. Answers the reader's error (null on
  // success) though the table is usable either way.
  TErrorId Load(const char* path);
  // Parses XML text the same way (for tests and embedded tables).
  TErrorId LoadText(const char* text, u32 size);
  // Inserts one bin keeping the start values ascending (a duplicate goes
  // before its twin).
  void AddBin(i32 startZ, bool sorted);

  std::vector<i32> sortFlags;
  std::vector<i32> startZ;
};
extern TVXZBinTable* g_ZBinTable;

// The state of one pick (CVXVisibleManager::PickObjectAt).
struct TVXPickRecord {
  // Object flags of which at least one must be set (0xFFFFFFFF: any).
  u32 flagMask = 0xFFFFFFFF;
  // The local player's see flags: objects with 0x200000 qualify only when
  // their low 16 flag bits share a bit with it.
  u32 seeFlags = 0xFFFFFFFF;
  CVXMapObj* hitObj = nullptr;
  CVXMapObj* nearUnit = nullptr;
  i32 hitZ = 0;
  i32 hitY = 0;
  i32 hitX = 0;
  i32 nearDist2 = 200000000;
  i32 screenX = 0;
  i32 screenY = 0;
  i32 mapX = 0;
  i32 mapY = 0;
  bool (*filter)(CVXMapObj& object) = nullptr;
};

// The game view's heart: the view rect and its scroll bounds, the dirty-cell
// store (one bit per 16 x 16 pixel cell of the view), the z-bins that fix the
// drawing order of every live visible, drawing a region, moving the view,
// picking and the map/screen projection. One at a time, g_VisibleManager.
// Screen coordinates are the projected plane of the whole map; the view rect
// is a window onto it.
class CVXVisibleManager {
 public:
  static constexpr i32 CELL_SHIFT = 4;
  static constexpr i32 CELL_SIZE = 16;
  // Dirty rects fetched at once when the view moves or a frame is drawn.
  static constexpr i32 RECT_BATCH = 512;
  // Waste below which two neighbouring rects are merged.
  static constexpr u32 MERGE_WASTE = 5376;

  // Reads "data/zbins.xml" on first use, takes the scroll bounds from the
  // current map (none: empty bounds that hold no view), sets g_VisibleManager.
  CVXVisibleManager();
  CVXVisibleManager(const CVXVisibleManager&) = delete;
  CVXVisibleManager& operator=(const CVXVisibleManager&) = delete;
  // Deletes every visible still linked in a bin.
  ~CVXVisibleManager();

  // The terrain drawn under the visibles and told of view moves first (not
  // owned; null: the ground of g_ViewObjects).
  void SetTerrainView(CVXTerrainView* view) { terrainView = view; }
  CVXTerrainView* GetTerrainView() const { return terrainView; }

  // View.
  void RecalcScrollBounds();
  // The scroll bounds of a map rect: its projected rows less the room that
  // heights and the view's edge take.
  static TRect ScrollBoundsOf(const TRect& map);
  // Moves the view: aligns the left edge to 4, clamps into the scroll bounds,
  // keeps pending dirty cells, scrolls the still-valid part of screen (a
  // surface whose bitmap shows the view's top-left at pixel screenOrigin)
  // and marks the uncovered strips dirty, or without it marks all dirty,
  // deletes visibles that left the view, then sends g_ViewMoved (whose
  // subscribers make the new visibles). CenterView then tells the zoom map.
  void SetViewRect(const TRect& rect, CDC* screen = nullptr, TPoint screenOrigin = {0, 0});
  void CenterView(i32 x, i32 y, CDC* screen = nullptr, TPoint screenOrigin = {0, 0});
  // The map area whose objects and decorations get visibles for a view: the
  // view widened by 512 (767 below) within the scroll bounds, as a map rect.
  // False when nothing of it lies within the bounds.
  bool NearViewMapArea(const TRect& view, TRect* mapArea) const;
  const TRect& GetViewRect() const { return viewRect; }
  const TRect& GetScrollBounds() const { return scrollBounds; }
  // Sets the scroll bounds directly (tests and maps without a CVXMap).
  void SetScrollBounds(const TRect& bounds) { scrollBounds = bounds; }
  bool IsViewMoved() const { return viewMoved != 0; }
  void ClearViewMoved() { viewMoved = 0; }

  // Dirty cells.
  i32 InvalidateRect(const TRect& rect);
  void InvalidateRectOutline(const TRect& rect);
  void InvalidateAll();
  bool IsDirty() const { return isDirty != 0; }
  // Consumes dirty cells into at most max rects: maximal vertical runs of
  // identical horizontal runs. Leaves isDirty set when max were produced.
  i32 GetDirtyRects(TRect* out, i32 max);
  // The 8 x 4 view-region mask of a rect; 0 outside the view.
  u32 RegionMask(i32 l, i32 t, i32 r, i32 b) const;
  u32 RegionMask(const TRect& r) const { return RegionMask(r.left, r.top, r.right, r.bottom); }

  // Z-bins.
  void ResortEntry(TVXZBinEntry& entry);
  // Bin by bin, first to last: every entry (all) or those whose owner's rect
  // touches a dirty cell.
  void CollectEntries(std::vector<TVXZBinEntry*>& out, bool all) const;
  // Deletes every visible for which the predicate answers true (each unlinks
  // its own entries).
  void DeleteVisiblesIf(bool (*predicate)(CVXVisible& visible));
  i32 GetBinCount() const { return static_cast<i32>(bins.size()); }
  const TVXZBin& GetBin(i32 i) const { return bins[static_cast<size_t>(i)]; }
  i32 GetBinStartZ(i32 i) const { return binStartZ[static_cast<size_t>(i)]; }
  bool IsBinSorted(i32 i) const { return binSort[static_cast<size_t>(i)] != 0; }
  // The bin of z: the last whose start is not above z; the first for lower z.
  TVXZBin* BinForZ(i32 z, bool* sorted);
  // Forward iteration over all entries, bin by bin.
  TVXZBinEntry* BeginVisibles() const;
  TVXZBinEntry* IterNext(const TVXZBinEntry* entry) const;
  // Every entry, bin by bin, in the order BeginVisibles and IterNext give:
  // a copy of the lists taken again only after an entry was linked or
  // unlinked; a re-sort moves its entry in the copy as well. Walking an
  // array instead of the links lets the entries' cache misses overlap.
  // Valid until the next link, unlink or re-sort.
  const std::vector<TVXZBinEntry*>& AllEntries() const;

  // Drawing: the terrain, then the entries whose owner's region mask meets
  // the rect's, then the selection frame; clipped to the rect (screen
  // coordinates, the surface's origin set so that they land right).
  void DrawRegion(CDC& surface, const TRect& rect, const std::vector<TVXZBinEntry*>& entries);
  // While DrawRegion draws: its entries and its rect's region mask; else
  // every entry and a full mask. A drawing that walks other visibles (the
  // health bars) takes these: what lies outside the region's entries or
  // mask is clipped away anyway.
  const std::vector<TVXZBinEntry*>& DrawnEntries(u32* regionMask) const;
  // Draws every dirty cell onto a surface whose origin shows screen
  // coordinates: pending rects merged three times, the entries that touch
  // them, then the rects in batches. Answers the bounding rect drawn.
  TRect DrawDirty(CDC& surface);
  TRect selRect;

  // Picking: the map object under a screen point, or null.
  CVXMapObj* PickObjectAt(TPoint pt, bool (*filter)(CVXMapObj& object) = nullptr);

  // Projection (the current map's heights; flat without a map).
  static TPoint MapToScreen(i32 x, i32 y);
  static TPoint ScreenToMap(i32 sx, i32 sy);
  static TPoint ScreenToMapNear(i32 sx, i32 sy, i32 y0);
  static TRect ScreenRectToMapRect(i32 l, i32 t, i32 r, i32 b);
  TRect ScreenRectToMapRectClamped(const TRect& rect) const;
  static TRect MapRectToScreenRect(i32 l, i32 t, i32 r, i32 b);
  TPoint WindowToScreen(i32 x, i32 y) const;
  TPoint ClampedWindowToScreen(i32 x, i32 y) const;

  // The dirty store's measures (columns and rows of 16 x 16 cells).
  i32 GetCellColumns() const { return cellCols; }
  i32 GetCellRows() const { return cellRows; }

 private:
  struct TCellSpan {
    i32 firstCol, lastCol, firstRow, lastRow;
  };
  bool RectToCells(const TRect& rect, TCellSpan* span) const;
  bool TestCells(const TRect& rect) const;
  void ResizeStore();
  void ClearStore();
  bool IsCellSet(i32 row, i32 col) const;
  void SetCells(i32 row, i32 firstCol, i32 lastCol, bool set);
  void PickScan(TVXPickRecord& record, const TRect& mapArea);
  u64 BinChanges() const;
  // Re-links a sorted entry after another of its bin (null: first) that lies
  // shift places after it (before it when negative), keeping a current copy
  // of the lists current.
  void MoveEntry(TVXZBinEntry& entry, TVXZBinEntry* after, i32 shift);

  // One row of the dirty store is wordsPerRow 32-bit words.
  std::vector<u32> rows;
  i32 cellCols = 0;
  i32 cellRows = 0;
  i32 wordsPerRow = 0;
  i32 isDirty = 0;
  i32 viewMoved = 0;
  TRect viewRect;
  TRect scrollBounds;
  std::vector<i32> binStartZ;
  std::vector<i32> binSort;
  std::vector<TVXZBin> bins;
  CVXTerrainView* terrainView = nullptr;
  // AllEntries' copy and the sum of the bins' change counts it was taken at.
  mutable std::vector<TVXZBinEntry*> entryOrder;
  mutable u64 entryOrderChanges = ~u64{0};
  // DrawnEntries' answer while DrawRegion runs.
  const std::vector<TVXZBinEntry*>* drawnEntries = nullptr;
  u32 drawnMask = 0;
};

extern CVXVisibleManager* g_VisibleManager;

// Merges neighbouring rects whose union wastes fewer than 5376 pixels, in
// place; answers the new count.
i32 MergeDirtyRects(TRect* rects, i32 n);
