/*
 * Keeps the visibles of the map view in depth order, tracks which cells of the view need
 * repainting, and redraws them. Entries hang in z-bins as linked lists, and drawing walks the bins
 * from low to high z. Invalidating a rect sets bits in a grid measured from the view's corner;
 * DrawDirty turns the bits into rects, collects the entries that touch them and draws region by
 * region. Moving the view carries pending dirt over, shifts the picture already drawn and deletes
 * visibles that left. The rest converts between map and screen points and finds the object under a
 * point.
 */
#include "engine/render/CVXVisibleManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "engine/render/CVXVisible.h"
#include "engine/render/ViewLocalState.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/Colours.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/ViewMessages.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/Projection.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/base/SyncGuard.h"

CVXVisibleManager* g_VisibleManager = nullptr;
TVXZBinTable* g_ZBinTable = nullptr;
TService<IVXViewObjects> g_ViewObjects;
TService<IVXViewSettings> g_ViewSettings;

TRect DisplayRect() {
  TWinRect r{0, 0, 1023, 767};
  if (g_Desktop) g_Desktop->GetRect(&r);
  return {r.left, r.top, r.right, r.bottom};
}

namespace {

i32 ProjectY(i32 x, i32 y) { return ::MapToScreen(g_CurrentMap, {x, y}).y; }

// Moves r into bounds keeping its size: left and top first, then right and
// bottom (a rect wider than the bounds ends up sticking out on the left).
TRect ClampKeepSize(TRect r, const TRect& bounds) {
  if (r.left < bounds.left) r.Offset(bounds.left - r.left, 0);
  if (r.right > bounds.right) r.Offset(bounds.right - r.right, 0);
  if (r.top < bounds.top) r.Offset(0, bounds.top - r.top);
  if (r.bottom > bounds.bottom) r.Offset(0, bounds.bottom - r.bottom);
  return r;
}

i64 Area(const TRect& r) { return r.IsEmpty() ? 0 : i64{r.right - r.left + 1} * (r.bottom - r.top + 1); }

TRect Union(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

TWinRect ToWin(const TRect& r) {
  auto c = [](i32 v) { return static_cast<i16>(std::clamp(v, -32768, 32767)); };
  return {c(r.left), c(r.top), c(r.right), c(r.bottom)};
}

// Reads the "zbin" elements of a bins file.
class ZBinHandler : public CXmlHandler {
 public:
  explicit ZBinHandler(TVXZBinTable& target) : table(target) {}
  void OnStartElement(CXmlReader&, TXmlElement& element) override {
    if (StrICmp(element.name, "zbin") != 0) return;
    i32 start = -1;
    i32 sort = -1;
    for (u32 i = 0; i < element.attributeCount; ++i) {
      const TXmlAttribute& a = element.attributes[i];
      if (StrICmp(a.name, "startz") == 0) start = std::atoi(a.value);
      if (StrICmp(a.name, "sort") == 0) sort = std::atoi(a.value);
    }
    // An element needs both attributes; a written -1 counts as missing too.
    if (start == -1 || sort == -1) return;
    table.AddBin(start, sort != 0);
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}

 private:
  TVXZBinTable& table;
};

TErrorId ParseBins(TVXZBinTable& table, CFile* file, const char* path) {
  table.startZ.clear();
  table.sortFlags.clear();
  ZBinHandler handler(table);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  TErrorId err = file ? reader.Parse(*file, 0x8000) : reader.ParseFile(path, 0x8000);
  // A failed or empty read leaves a single sorted bin that starts at 0, replacing what was read so
  // far, so BinForZ has a bin to give. The error still goes back to the caller.
  if (err || table.startZ.empty()) {
    table.startZ.assign(1, 0);
    table.sortFlags.assign(1, 1);
  }
  return err;
}

}  // namespace

// ---- Z-bin table ----

void TVXZBinTable::AddBin(i32 start, bool sorted) {
  // Keeps startZ ascending whatever the order in the file, as BinForZ uses a binary search;
  // sortFlags gets its flag at the same index, so the two stay parallel.
  const auto at = std::lower_bound(startZ.begin(), startZ.end(), start);
  const auto index = at - startZ.begin();
  startZ.insert(at, start);
  sortFlags.insert(sortFlags.begin() + index, sorted ? 1 : 0);
}

TErrorId TVXZBinTable::Load(const char* path) { return ParseBins(*this, nullptr, path); }

TErrorId TVXZBinTable::LoadText(const char* text, u32 size) {
  std::string copy(text, size);
  CBufFile file(copy.data(), size);
  return ParseBins(*this, &file, nullptr);
}

// ---- Z-bin entries ----

void TVXZBinEntry::Insert(CVXVisible* owner, i32 z, i32 layerIndex) {
  Unlink();
  CVXVisibleManager* manager = g_VisibleManager;
  if (!manager || !owner) return;
  bool sorted = true;
  TVXZBin* target = manager->BinForZ(z, &sorted);
  if (!target) return;
  // A negative key marks an entry of an unsorted bin, which ResortEntry leaves in place: z 40 is
  // stored as -40 there.
  key = sorted ? z : -z;
  bin = target;
  ++target->changes;
  prev = nullptr;
  next = target->first;
  (next ? next->prev : target->last) = this;
  target->first = this;
  visible = owner;
  layer = layerIndex;
  x = owner->x;
  y = owner->y;
  manager->ResortEntry(*this);
}

void TVXZBinEntry::Unlink() {
  if (!bin) return;
  ++bin->changes;
  (prev ? prev->next : bin->first) = next;
  (next ? next->prev : bin->last) = prev;
  next = prev = nullptr;
  bin = nullptr;
}

namespace {

// Links e after a (null: at the front of e's bin).
void LinkAfter(TVXZBinEntry& e, TVXZBinEntry* a) {
  TVXZBin* bin = e.bin;
  ++bin->changes;
  e.prev = a;
  e.next = a ? a->next : bin->first;
  (a ? a->next : bin->first) = &e;
  (e.next ? e.next->prev : bin->last) = &e;
}

void Detach(TVXZBinEntry& e) {
  ++e.bin->changes;
  (e.prev ? e.prev->next : e.bin->first) = e.next;
  (e.next ? e.next->prev : e.bin->last) = e.prev;
}

}  // namespace

// ---- Manager ----

CVXVisibleManager::CVXVisibleManager() {
  g_VisibleManager = this;
  if (!g_ZBinTable) {
    g_ZBinTable = new TVXZBinTable;
    (void)g_ZBinTable->Load("data/zbins.xml");
  }
  binStartZ = g_ZBinTable->startZ;
  binSort = g_ZBinTable->sortFlags;
  // Entries hold pointers into this vector and IterNext subtracts its start, so its size must not
  // change while entries are linked.
  bins.assign(binStartZ.size(), TVXZBin{});
  RecalcScrollBounds();
}

CVXVisibleManager::~CVXVisibleManager() {
  DeleteVisiblesIf(nullptr);
  if (g_VisibleManager == this) g_VisibleManager = nullptr;
}

// Collects first and deletes afterwards, since a deletion unlinks entries the walk would still
// step over. The set matters because a visible can own one entry per layer: one with three layers
// is tested and deleted once. A visible without a linked entry is not found.
void CVXVisibleManager::DeleteVisiblesIf(bool (*predicate)(CVXVisible& visible)) {
  // Every owner once, in bin order; each deletion unlinks its own entries.
  std::vector<CVXVisible*> owners;
  std::set<CVXVisible*> seen;
  for (const TVXZBin& bin : bins) {
    for (TVXZBinEntry* e = bin.first; e; e = e->next) {
      if (!e->visible || !seen.insert(e->visible).second) continue;
      if (!predicate || predicate(*e->visible)) owners.push_back(e->visible);
    }
  }
  if (!predicate) {
    // Tearing down: no entry may survive its owner even when a class forgot
    // to unlink.
    for (TVXZBin& bin : bins) {
      while (TVXZBinEntry* e = bin.first) e->Unlink();
    }
  }
  for (CVXVisible* v : owners) delete v;
}

void CVXVisibleManager::RecalcScrollBounds() {
  if (!g_CurrentMap) {
    scrollBounds = TRect{};
    return;
  }
  scrollBounds = ScrollBoundsOf(g_CurrentMap->GetBounds());
}

TRect CVXVisibleManager::ScrollBoundsOf(const TRect& map) {
  return {map.left, FlatScreenY(map.top), map.right - 32, FlatScreenY(map.bottom) - 255 - 32};
}

TVXZBin* CVXVisibleManager::BinForZ(i32 z, bool* sorted) {
  if (bins.empty()) return nullptr;
  // Finds the last bin that starts at or below z. With starts 0, 100 and 200, z 99 gives the first
  // bin and z 100 the second; a z below the first start also goes to the first.
  const auto above = std::upper_bound(binStartZ.begin(), binStartZ.end(), z);
  size_t index = above == binStartZ.begin() ? 0 : static_cast<size_t>(above - binStartZ.begin()) - 1;
  if (sorted) *sorted = binSort[index] != 0;
  return &bins[index];
}

// Moves an entry to its place after its sort position changed. Within a bin the key rises, then y
// rises, so things lower on the screen are drawn later, then x falls. The search starts from where
// the entry is and relies on the others being in order; equal entries do not pass each other.
void CVXVisibleManager::ResortEntry(TVXZBinEntry& e) {
  if (!e.bin || e.key < 0) return;
  auto belongsBefore = [&e](const TVXZBinEntry* a) {
    return a->key < e.key || (a->key == e.key && (a->y < e.y || (a->y == e.y && a->x > e.x)));
  };
  auto belongsAfter = [&e](const TVXZBinEntry* a) {
    return a->key > e.key || (a->key == e.key && (a->y > e.y || (a->y == e.y && a->x < e.x)));
  };
  TVXZBinEntry* passed = nullptr;
  i32 ahead = 0;
  for (TVXZBinEntry* p = e.next; p && belongsBefore(p); p = p->next) passed = p, ++ahead;
  if (passed) {
    MoveEntry(e, passed, ahead);
    return;
  }
  TVXZBinEntry* p = e.prev;
  i32 behind = 0;
  while (p && belongsAfter(p)) {
    p = p->prev;
    ++behind;
  }
  if (behind) MoveEntry(e, p, -behind);
}

// Each link change raises a bin's counter, so an unchanged sum means that the cached order still
// holds.
u64 CVXVisibleManager::BinChanges() const {
  u64 changes = 0;
  for (const TVXZBin& bin : bins) changes += bin.changes;
  return changes;
}

// Relinks e behind after and repairs the cached order instead of having it rebuilt. shift counts
// the entries passed, positive towards the end: in A B C D, moving A by 2 gives B C A D, and only
// places 0 to 2 are numbered again.
void CVXVisibleManager::MoveEntry(TVXZBinEntry& e, TVXZBinEntry* after, i32 shift) {
  const bool current = entryOrderChanges == BinChanges();
  Detach(e);
  LinkAfter(e, after);
  if (!current) return;
  const size_t from = e.order;
  if (from >= entryOrder.size() || entryOrder[from] != &e) {
    // A value the sum does not reach, so the next AllEntries rebuilds the list.
    entryOrderChanges = ~u64{0};
    return;
  }
  // The entries passed slide one place towards where it was.
  auto at = entryOrder.begin() + static_cast<std::ptrdiff_t>(from);
  size_t first = from, last = from;
  if (shift > 0) {
    std::move(at + 1, at + 1 + shift, at);
    last = from + static_cast<size_t>(shift);
  } else {
    std::move_backward(at + shift, at, at + 1);
    first = from - static_cast<size_t>(-shift);
  }
  entryOrder[shift > 0 ? last : first] = &e;
  for (size_t i = first; i <= last; ++i) entryOrder[i]->order = static_cast<u32>(i);
  entryOrderChanges = BinChanges();
}

TVXZBinEntry* CVXVisibleManager::BeginVisibles() const {
  for (const TVXZBin& bin : bins) {
    if (bin.first) return bin.first;
  }
  return nullptr;
}

TVXZBinEntry* CVXVisibleManager::IterNext(const TVXZBinEntry* entry) const {
  if (!entry) return nullptr;
  if (entry->next) return entry->next;
  size_t i = static_cast<size_t>(entry->bin - bins.data()) + 1;
  for (; i < bins.size(); ++i) {
    if (bins[i].first) return bins[i].first;
  }
  return nullptr;
}

// Returns the cache itself: a later call may rebuild it and ResortEntry may shift it, so hold the
// reference only while no entry is linked, moved or unlinked.
const std::vector<TVXZBinEntry*>& CVXVisibleManager::AllEntries() const {
  const u64 changes = BinChanges();
  if (changes != entryOrderChanges) {
    entryOrder.clear();
    for (const TVXZBin& bin : bins) {
      for (TVXZBinEntry* e = bin.first; e; e = e->next) {
        e->order = static_cast<u32>(entryOrder.size());
        entryOrder.push_back(e);
      }
    }
    entryOrderChanges = changes;
  }
  return entryOrder;
}

void CVXVisibleManager::CollectEntries(std::vector<TVXZBinEntry*>& out, bool all) const {
  const std::vector<TVXZBinEntry*>& entries = AllEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    PrefetchAhead(entries, i);
    TVXZBinEntry* e = entries[i];
    if (all || (e->visible && TestCells(e->visible->rect))) out.push_back(e);
  }
}

// ---- Dirty cells ----

void CVXVisibleManager::ResizeStore() {
  const i32 w = viewRect.IsEmpty() ? 0 : viewRect.right - viewRect.left + 1;
  const i32 h = viewRect.IsEmpty() ? 0 : viewRect.bottom - viewRect.top + 1;
  // Rounds up so that a partly covered column gets a cell: a width of 1000 needs 63 columns of 16,
  // held in 2 words per row.
  cellCols = (w + CELL_SIZE - 1) >> CELL_SHIFT;
  cellRows = (h + CELL_SIZE - 1) >> CELL_SHIFT;
  wordsPerRow = (cellCols + 31) / 32;
  rows.assign(static_cast<size_t>(wordsPerRow) * static_cast<size_t>(cellRows), 0);
}

void CVXVisibleManager::ClearStore() {
  std::fill(rows.begin(), rows.end(), 0u);
  isDirty = 0;
}

bool CVXVisibleManager::IsCellSet(i32 row, i32 col) const {
  return (rows[static_cast<size_t>(row * wordsPerRow + (col >> 5))] >> (col & 31)) & 1;
}

void CVXVisibleManager::SetCells(i32 row, i32 firstCol, i32 lastCol, bool set) {
  u32* words = &rows[static_cast<size_t>(row * wordsPerRow)];
  for (i32 w = firstCol >> 5; w <= lastCol >> 5; ++w) {
    const i32 lo = std::max(firstCol, w * 32) - w * 32;
    const i32 hi = std::min(lastCol, w * 32 + 31) - w * 32;
    // Columns 30 to 33 set the top two bits of word 0 and the lowest two of word 1. The case hi ==
    // 31 stands apart because a shift by 32 is undefined.
    const u32 mask = (hi == 31 ? 0xFFFFFFFFu : (1u << (hi + 1)) - 1) & ~((1u << lo) - 1);
    if (set) {
      words[w] |= mask;
    } else {
      words[w] &= ~mask;
    }
  }
}

// Clips the rect to the view and turns it into cell indexes: with the view's left at 100, x 120 to
// 140 covers columns 1 and 2. False means no overlap, and the span is then left unset.
bool CVXVisibleManager::RectToCells(const TRect& rect, TCellSpan* span) const {
  const TRect& v = viewRect;
  if (rect.IsEmpty() || v.IsEmpty() || cellCols == 0) return false;
  if (rect.left > v.right || rect.right < v.left || rect.top > v.bottom || rect.bottom < v.top) return false;
  span->firstCol = rect.left > v.left ? (rect.left - v.left) >> CELL_SHIFT : 0;
  span->lastCol = rect.right > v.right ? cellCols - 1 : (rect.right - v.left) >> CELL_SHIFT;
  span->firstRow = rect.top >= v.top ? (rect.top - v.top) >> CELL_SHIFT : 0;
  span->lastRow = (std::min(v.bottom, rect.bottom) - v.top) >> CELL_SHIFT;
  return true;
}

bool CVXVisibleManager::TestCells(const TRect& rect) const {
  TCellSpan s;
  if (!isDirty || !RectToCells(rect, &s)) return false;
  for (i32 r = s.firstRow; r <= s.lastRow; ++r) {
    for (i32 c = s.firstCol; c <= s.lastCol; ++c) {
      if (IsCellSet(r, c)) return true;
    }
  }
  return false;
}

i32 CVXVisibleManager::InvalidateRect(const TRect& rect) {
  TCellSpan s;
  if (!RectToCells(rect, &s)) return 0;
  for (i32 r = s.firstRow; r <= s.lastRow; ++r) SetCells(r, s.firstCol, s.lastCol, true);
  isDirty = 1;
  return (s.lastRow - s.firstRow + 1) * (s.lastCol - s.firstCol + 1);
}

void CVXVisibleManager::InvalidateRectOutline(const TRect& r) {
  if (r.IsEmpty()) return;
  InvalidateRect({r.left, r.top, r.right, r.top});
  InvalidateRect({r.left, r.bottom, r.right, r.bottom});
  InvalidateRect({r.left, r.top + 1, r.left, r.bottom - 1});
  InvalidateRect({r.right, r.top + 1, r.right, r.bottom - 1});
}

void CVXVisibleManager::InvalidateAll() {
  if (terrainView) {
    terrainView->RedrawRect(scrollBounds);
  }
  InvalidateRect(viewRect);
}

// Takes dirty cells out of the grid as rects and clears them on the way. It takes the first run of
// a dirty row and extends it downward: a row with columns 0 to 1 above one with 0 to 3 gives two
// rects, as the lower run is wider. A result equal to max can mean that cells are left, and
// isDirty then stays set.
i32 CVXVisibleManager::GetDirtyRects(TRect* out, i32 max) {
  if (!isDirty) return 0;
  if (g_ViewLocal.invalidateAllSwitch && max > 0) {
    out[0] = viewRect;
    isDirty = 0;
    return 1;
  }
  i32 n = 0;
  i32 r = 0;
  auto rowEmpty = [this](i32 row) {
    const u32* words = &rows[static_cast<size_t>(row * wordsPerRow)];
    return std::all_of(words, words + wordsPerRow, [](u32 w) { return w == 0; });
  };
  while (n < max) {
    while (r < cellRows && rowEmpty(r)) ++r;
    if (r >= cellRows) break;
    i32 k = 0;
    while (!IsCellSet(r, k)) ++k;
    i32 m = k;
    while (m + 1 < cellCols && IsCellSet(r, m + 1)) ++m;
    SetCells(r, k, m, false);
    // Rows below join while they repeat exactly this run (neighbours clear).
    i32 i = r + 1;
    for (; i < cellRows; ++i) {
      bool joins = (k == 0 || !IsCellSet(i, k - 1)) && (m + 1 >= cellCols || !IsCellSet(i, m + 1));
      for (i32 c = k; joins && c <= m; ++c) joins = IsCellSet(i, c);
      if (!joins) break;
      SetCells(i, k, m, false);
    }
    // Columns 2 to 4 in rows 1 and 2 of a view at (0, 0) give (32, 16, 79, 47); the cut below
    // matters where the last cell sticks out of the view.
    TRect rect{viewRect.left + 16 * k, viewRect.top + 16 * r, viewRect.left + 16 * m + 15, viewRect.top + 16 * i - 1};
    rect.Intersect(viewRect);
    if (!rect.IsEmpty()) out[n++] = rect;
  }
  if (n < max) isDirty = 0;
  return n;
}

// Divides the view into 8 by 4 regions with one bit each. A view of 1024 by 768 has regions of 128
// by 192, so x 100 to 300 at y 0 to 50 gives 0x7. Two rects without a common bit cannot overlap
// inside the view; a common bit proves nothing.
u32 CVXVisibleManager::RegionMask(i32 l, i32 t, i32 r, i32 b) const {
  TRect rect{l, t, r, b};
  rect.Intersect(viewRect);
  if (rect.IsEmpty()) return 0;
  const i32 colW = (viewRect.right - viewRect.left) / 8 + 1;
  const i32 rowH = (viewRect.bottom - viewRect.top) / 4 + 1;
  if (colW <= 0 || rowH <= 0) return 0xFFFFFFFF;
  const i32 c0 = (rect.left - viewRect.left) / colW, c1 = std::min(7, (rect.right - viewRect.left) / colW);
  const i32 r0 = (rect.top - viewRect.top) / rowH, r1 = std::min(3, (rect.bottom - viewRect.top) / rowH);
  u32 mask = 0;
  for (i32 row = r0; row <= r1; ++row) {
    for (i32 col = c0; col <= c1; ++col) mask |= 1u << (row * 8 + col);
  }
  return mask;
}

// Joins neighbours in the list in place when the union adds little area. A union goes on into the
// next comparison, so a run of rects can grow into one. Two 16 by 16 rects touching at a corner
// would waste 1024 - 512 = 512 pixels.
i32 MergeDirtyRects(TRect* rects, i32 n) {
  if (n <= 1) return std::max(n, 0);
  i32 out = 0;
  for (i32 i = 0; i + 1 < n; ++i) {
    const TRect u = Union(rects[i], rects[i + 1]);
    const u32 waste = static_cast<u32>(Area(u) - Area(rects[i]) - Area(rects[i + 1]));
    if (waste < CVXVisibleManager::MERGE_WASTE) {
      rects[i + 1] = u;
    } else {
      rects[out++] = rects[i];
    }
  }
  rects[out++] = rects[n - 1];
  return out;
}

// ---- View ----

void CVXVisibleManager::SetViewRect(const TRect& requested, CDC* screen, TPoint screenOrigin) {
  TRect rect = requested;
  if (!(rect == viewRect)) {
    // Snaps left to a multiple of 4: 101 becomes 100, 102 and 103 become 104.
    const i32 e = rect.left & 3;
    if (e) {
      const i32 shift = (rect.left & 2) ? 4 - e : -e;
      rect.Offset(shift, 0);
    }
  }
  if (!scrollBounds.IsEmpty()) rect = ClampKeepSize(rect, scrollBounds);
  const TRect old = viewRect;

  // Keep what is pending: the cells move with the view.
  std::vector<TRect> pending(RECT_BATCH);
  i32 n = GetDirtyRects(pending.data(), RECT_BATCH);
  // A full batch may have left cells behind, so the whole old view counts as dirty.
  if (n == RECT_BATCH) {
    pending[0] = old;
    n = 1;
  }
  const bool resized = old.right - old.left != rect.right - rect.left || old.bottom - old.top != rect.bottom - rect.top ||
                       old.IsEmpty() != rect.IsEmpty();
  viewRect = rect;
  viewMoved = 1;
  if (resized || rows.empty()) {
    ResizeStore();
  }
  ClearStore();
  for (i32 i = 0; i < n; ++i) InvalidateRect(pending[static_cast<size_t>(i)]);

  if (terrainView) {
    (void)terrainView->SetViewRect(rect);
  }

  TRect overlap = old;
  overlap.Intersect(rect);
  CBitmap* bitmap = screen ? screen->GetBitmap() : nullptr;
  if (bitmap && !old.IsEmpty() && !overlap.IsEmpty()) {
    const i32 w = overlap.right - overlap.left + 1, h = overlap.bottom - overlap.top + 1;
    // Keeps the pixels both views share. Moving a view of x 0 to 1023 by 64 to the right copies
    // 960 columns from x 64 to x 0 and leaves x 1024 to 1087 to repaint.
    MoveBitmapRect(*bitmap, overlap.left - old.left + screenOrigin.x, overlap.top - old.top + screenOrigin.y,
                   overlap.left - rect.left + screenOrigin.x, overlap.top - rect.top + screenOrigin.y, w, h);
    // The four strips around the old view; one that lies outside the new view comes out empty and
    // is ignored.
    InvalidateRect({rect.left, rect.top, rect.right, std::min(rect.bottom, old.top - 1)});
    InvalidateRect({rect.left, std::max(rect.top, old.bottom + 1), rect.right, rect.bottom});
    InvalidateRect({rect.left, std::max(rect.top, old.top), std::min(rect.right, old.left - 1),
                    std::min(rect.bottom, old.bottom)});
    InvalidateRect({std::max(rect.left, old.right + 1), std::max(rect.top, old.top), rect.right,
                    std::min(rect.bottom, old.bottom)});
  } else {
    InvalidateRect(rect);
  }

  // Visibles that left the view go; each is visited once through layer 0.
  std::vector<CVXVisible*> owners;
  for (const TVXZBinEntry* e : AllEntries()) {
    if (e->layer == 0 && e->visible) owners.push_back(e->visible);
  }
  for (CVXVisible* v : owners) {
    // OnViewMoved runs for each owner, even one that stays, because the base version recomputes
    // the region mask. The owners were copied first, as deleting one changes the entry list.
    if (v->OnViewMoved() && !v->bounds.Overlaps(rect)) delete v;
  }

  g_ViewMoved.Send(rect, old);
}

bool CVXVisibleManager::NearViewMapArea(const TRect& view, TRect* mapArea) const {
  TRect area = view;
  area.Inflate(512, 512, 512, 767);
  if (!scrollBounds.IsEmpty()) area.Intersect(scrollBounds);
  if (area.IsEmpty()) return false;
  *mapArea = ScreenRectToMapRectClamped(area);
  return true;
}

void CVXVisibleManager::CenterView(i32 x, i32 y, CDC* screen, TPoint screenOrigin) {
  TRect r = viewRect;
  r.Offset(x - (r.left + r.right) / 2, y - (r.top + r.bottom) / 2);
  if (!scrollBounds.IsEmpty()) r = ClampKeepSize(r, scrollBounds);
  SetViewRect(r, screen, screenOrigin);
  ZoomMapFollowView();
}

// ---- Drawing ----

void CVXVisibleManager::DrawRegion(CDC& surface, const TRect& rect, const std::vector<TVXZBinEntry*>& entries) {
  const TWinRect savedClip = surface.GetClipRect();
  surface.SetClipRect(ToWin(rect));
  if (terrainView) {
    terrainView->DrawTo(surface);
  } else {
    g_ViewObjects->DrawGround(surface);
  }
  const u32 m = RegionMask(rect);
  // Saved so that a region drawn from inside a visible's Draw gives the outer list and mask back.
  const std::vector<TVXZBinEntry*>* outerEntries = drawnEntries;
  const u32 outerMask = drawnMask;
  drawnEntries = &entries;
  drawnMask = m;
  for (size_t i = 0; i < entries.size(); ++i) {
    PrefetchAhead(entries, i);
    TVXZBinEntry* e = entries[i];
    if (e->visible && (m & e->visible->regionMask)) e->visible->Draw(surface, *e);
  }
  drawnEntries = outerEntries;
  drawnMask = outerMask;
  if (!selRect.IsEmpty()) surface.DrawRect(ToWin(selRect), 0xFFFF, 0xFFFF);
  surface.SetClipRect(savedClip);
}

const std::vector<TVXZBinEntry*>& CVXVisibleManager::DrawnEntries(u32* regionMask) const {
  if (drawnEntries) {
    *regionMask = drawnMask;
    return *drawnEntries;
  }
  *regionMask = 0xFFFFFFFF;
  return AllEntries();
}

// Draws what is dirty and returns the rect around it. The entry pointers are held through the
// loop, so a Draw must not delete visibles.
TRect CVXVisibleManager::DrawDirty(CDC& surface) {
  std::vector<TRect> rects(RECT_BATCH);
  // Merge what is pending, put the merged rects back and find the entries
  // that touch them before the cells are consumed.
  i32 n = GetDirtyRects(rects.data(), RECT_BATCH);
  // One pass compares only neighbours, and a merge can make new ones, so it repeats.
  for (i32 pass = 0; pass < 3; ++pass) n = MergeDirtyRects(rects.data(), n);
  for (i32 i = 0; i < n; ++i) InvalidateRect(rects[static_cast<size_t>(i)]);
  std::vector<TVXZBinEntry*> entries;
  CollectEntries(entries, false);
  TRect bound;
  while ((n = GetDirtyRects(rects.data(), RECT_BATCH)) > 0) {
    for (i32 i = 0; i < n; ++i) {
      const TRect& r = rects[static_cast<size_t>(i)];
      bound = Union(bound, r);
      DrawRegion(surface, r, entries);
      if (g_ViewLocal.showDirtyRects) surface.DrawRect(ToWin(r), 0x7FFF, 0xFFFF);
    }
  }
  return bound;
}

// ---- Projection ----

TPoint CVXVisibleManager::MapToScreen(i32 x, i32 y) { return {x, ProjectY(x, y)}; }

TPoint CVXVisibleManager::ScreenToMap(i32 sx, i32 sy) { return ::ScreenToMap(g_CurrentMap, {sx, sy}); }

TPoint CVXVisibleManager::ScreenToMapNear(i32 sx, i32 sy, i32 y0) { return ::ScreenToMapNear(g_CurrentMap, {sx, sy}, y0); }

TRect CVXVisibleManager::ScreenRectToMapRect(i32 l, i32 t, i32 r, i32 b) {
  return {l, std::min(ScreenToMap(l, t).y, ScreenToMap(r, t).y), r, std::max(ScreenToMap(l, b).y, ScreenToMap(r, b).y)};
}

TRect CVXVisibleManager::ScreenRectToMapRectClamped(const TRect& rect) const {
  TRect out = ScreenRectToMapRect(rect.left, rect.top, rect.right, rect.bottom);
  if (!g_CurrentMap) return out;
  const TRect& map = g_CurrentMap->GetBounds();
  // The scroll bounds end before the map does, so a rect that reaches them is widened to the map's
  // edge; otherwise the strip beyond would be left out.
  if (rect.bottom >= scrollBounds.bottom) {
    out.bottom = map.bottom;
  } else if (rect.top <= scrollBounds.top) {
    out.top = map.top;
  }
  return out;
}

TRect CVXVisibleManager::MapRectToScreenRect(i32 l, i32 t, i32 r, i32 b) {
  return {l, std::min(ProjectY(l, t), ProjectY(r, t)), r, std::max(ProjectY(l, b), ProjectY(r, b))};
}

TPoint CVXVisibleManager::WindowToScreen(i32 x, i32 y) const {
  return {x + static_cast<i16>(viewRect.left), y + static_cast<i16>(viewRect.top)};
}

TPoint CVXVisibleManager::ClampedWindowToScreen(i32 x, i32 y) const {
  const TRect d = DisplayRect();
  x = std::clamp(x, d.left, std::max(d.left, d.right));
  y = std::clamp(y, d.top, std::max(d.top, d.bottom));
  return {x + static_cast<i16>(viewRect.left), y + static_cast<i16>(viewRect.top) - 80};
}

// ---- Picking ----

void CVXVisibleManager::PickScan(TVXPickRecord& rec, const TRect& mapArea) {
  CVXMap* map = g_CurrentMap;
  if (!map || mapArea.IsEmpty()) return;
  TRect area = mapArea;
  area.Intersect(map->GetBounds());
  if (area.IsEmpty()) return;
  const i32 c0 = area.left >> MAP_CELL_SHIFT, c1 = area.right >> MAP_CELL_SHIFT;
  const i32 r0 = area.top >> MAP_CELL_SHIFT;
  const i32 r1 = std::min(area.bottom >> MAP_CELL_SHIFT, static_cast<i32>(map->GetCellRows()) - 1);
  for (i32 cy = r0; cy <= r1; ++cy) {
    for (i32 cx = c0; cx <= c1 && cx < MAP_CELLS_PER_ROW; ++cx) {
      TVXMapCell& cell = map->GetCell(static_cast<u32>(cx), static_cast<u32>(cy));
      if (!(cell.Flags & rec.flagMask)) continue;
      const TRect cellRect{cx << MAP_CELL_SHIFT, cy << MAP_CELL_SHIFT, (cx << MAP_CELL_SHIFT) + MAP_CELL_SIZE - 1,
                           (cy << MAP_CELL_SHIFT) + MAP_CELL_SIZE - 1};
      const bool inside = cellRect.IsInside(mapArea);
      for (CVXMapObj* obj = cell.Head; obj; obj = obj->NextInCell) {
        if (!inside && !obj->Pos.IsInRect(mapArea)) continue;
        const u32 flags = obj->dwFlags;
        if (!(flags & rec.flagMask)) continue;
        // A restricted object can be picked only when one of its owner bits is among seeFlags.
        if ((flags & MAPOBJ_RESTRICTED) && !(flags & MAPOBJ_OWNER_MASK & rec.seeFlags)) continue;
        i32 z = 0;
        const i32 hit = g_ViewObjects->HitTestObject(*obj, rec.screenX, rec.screenY, &z);
        // Negative drops the object altogether; 0 is no pixel hit but still lets a unit count as
        // near.
        if (hit < 0) continue;
        if (rec.filter && !rec.filter(*obj)) continue;
        const i32 ox = obj->Pos.x, oy = obj->Pos.y;
        // Higher z wins, then larger y, then larger x: at z 30, an object at y 120 replaces one at
        // y 100.
        if (hit > 0 && (!rec.hitObj || rec.hitZ < z || (z == rec.hitZ && rec.hitY < oy) ||
                        (z == rec.hitZ && oy == rec.hitY && rec.hitX < ox))) {
          rec.hitObj = obj;
          rec.hitZ = z;
          rec.hitY = oy;
          rec.hitX = ox;
          // A better hit lifts the limit, so this object and those after it compete for nearUnit
          // afresh.
          rec.nearDist2 = 200000000;
        }
        if (flags & MAPOBJ_UNIT) {
          const i64 dx = ox - rec.mapX, dy = oy - rec.mapY;
          const i64 d2 = dx * dx + dy * dy;
          const i64 radius = g_ViewObjects->UnitRadius(*obj);
          // The distance has to be inside the unit's own radius and below the best so far; being
          // under 200000000, it fits 32 bits.
          if (d2 < radius * radius && d2 < rec.nearDist2) {
            rec.nearUnit = obj;
            rec.nearDist2 = static_cast<i32>(d2);
          }
        }
      }
    }
  }
}

CVXMapObj* CVXVisibleManager::PickObjectAt(TPoint pt, bool (*filter)(CVXMapObj& object)) {
  // A square of 1024 around the point, since a picture can lie well away from its object's ground
  // point, which is what PickScan tests against the area.
  TRect area{0, 0, 1023, 1023};
  const TPoint c = area.GetCenter();
  area.Offset(pt.x - c.x, pt.y - c.y);
  if (!scrollBounds.IsEmpty()) area.Intersect(scrollBounds);
  const TRect mapArea = ScreenRectToMapRectClamped(area);
  TVXPickRecord rec;
  rec.seeFlags = LocalSeeFlags();
  rec.screenX = pt.x;
  rec.screenY = pt.y;
  const TPoint ground = ScreenToMap(pt.x, pt.y);
  rec.mapX = ground.x;
  rec.mapY = ground.y;
  rec.filter = filter;
  PickScan(rec, mapArea);
  // With nothing under the point, eight points 10 pixels around it are tried. The results gather
  // in one record, so the best hit of the eight wins, and mapX and mapY stay on the original
  // point.
  if (!rec.hitObj && !rec.nearUnit) {
    static constexpr TPoint kSteps[8] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
    for (const TPoint s : kSteps) {
      rec.screenX = std::clamp(pt.x + 10 * s.x, 0, std::max(0, viewRect.right));
      rec.screenY = std::clamp(pt.y + 10 * s.y, 0, std::max(0, viewRect.bottom));
      PickScan(rec, mapArea);
    }
  }
  // The one further down the map is in front; with equal y the near unit wins.
  if (rec.hitObj && rec.nearUnit) return rec.hitObj->Pos.y > rec.nearUnit->Pos.y ? rec.hitObj : rec.nearUnit;
  return rec.hitObj ? rec.hitObj : rec.nearUnit;
}
