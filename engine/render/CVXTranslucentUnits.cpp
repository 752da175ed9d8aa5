/*
 * Finds units standing where buildings draw their high layers and draws those units again,
 * faintly, on top. Each entity description gets a cover mask once, RebuildCoverGrid stamps the
 * masks of the entities in the z-bins into a grid over the view, and PickUnits looks units up in
 * that grid. The grid must therefore be rebuilt after the visibles exist and before the first draw
 * of a frame, since that draw does the picking. Picked units are held as plain pointers, so the
 * list has to be emptied whenever visibles may have been deleted.
 */
#include "engine/render/CVXTranslucentUnits.h"

#include <algorithm>

#include "engine/core/ISqrt.h"
#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/GridCells.h"

#include "zovm/base/SyncGuard.h"

CVXTranslucentUnits* g_TranslucentUnits = nullptr;
TService<IVXTranslucentQueries> g_TranslucentQueries;

namespace {

constexpr i32 MASK_PIXELS = COVER_MASK_CELLS * 16;

// The run-length image a layer draws, looking through frame-order wrappers.
const CVXRLEImage* RunLengthImageOf(CVXImage* image) {
  // Looks at four images at most, so wrappers that lead back to each other can't loop forever.
  for (i32 depth = 0; image && depth < 4; ++depth) {
    if (const CVXRLEImage* rle = ObjectCast<CVXRLEImage>(image)) return rle;
    CVXRemapImage* wrapper = ObjectCast<CVXRemapImage>(image);
    image = wrapper ? wrapper->GetInner() : nullptr;
  }
  return nullptr;
}

// Marks the mask cells that the opaque runs of a tile touch, the tile's
// top-left at (left, top) in mask pixels.
void MarkTile(VXGrid<16, 1>& mask, const CRLE2Image& tile, i32 left, i32 top) {
  const i32 width = tile.GetWidth();
  const u32 valueBytes = tile.GetBitsPerPixel() / 8u;
  for (i32 row = 0; row < tile.GetHeight(); ++row) {
    const i32 py = top + row;
    if (py < 0 || py >= MASK_PIXELS) continue;
    const u8* runs = tile.RowRuns(row);
    for (i32 column = 0; column < width;) {
      // A run is a skip byte, a count byte and then count pixel values. Only the counted pixels
      // are opaque, and the skips and counts of a row must add up to its width for the loop to end
      // properly.
      const i32 skip = runs[0], count = runs[1];
      runs += 2 + static_cast<u32>(count) * valueBytes;
      column += skip;
      // The span is clipped to the mask and its end is inclusive: 5 pixels from 30 cover 30..34,
      // which marks cells 1 and 2.
      const i32 from = std::max(left + column, 0), to = std::min(left + column + count, MASK_PIXELS) - 1;
      for (i32 cx = from >> 4; count > 0 && from <= to && cx <= to >> 4; ++cx) {
        GridSetCell(mask, static_cast<u32>(cx), static_cast<u32>(py >> 4), 1);
      }
      column += count;
    }
  }
}

bool NearPathEnd(CVXMapObj& unit) {
  TPoint dest;
  if (!g_TranslucentQueries->PathDestination(unit, &dest)) return false;
  const i64 dx = dest.x - unit.Pos.x, dy = dest.y - unit.Pos.y;
  // ISqrt takes 32 bits, so larger squares are capped. The capped root is still far above the
  // limit, so a distant unit stays distant. Offsets of 300 and 400 give exactly 500, which is not
  // near.
  const i64 d2 = std::min<i64>(dx * dx + dy * dy, 0xFFFFFFFFll);
  return static_cast<i32>(ISqrt(static_cast<u32>(d2))) < TRANSLUCENT_DEST_DISTANCE;
}

}  // namespace

// ---- Cover grid ----

void TVXCoverGrid::Resize(i32 cols, i32 rowCount) {
  columns = std::max(0, cols);
  rows = std::max(0, rowCount);
  // Rounds up to whole words, so each row starts on a word of its own: 81 columns take 3 words.
  wordsPerRow = (columns + 31) / 32;
  words.assign(static_cast<size_t>(wordsPerRow) * static_cast<size_t>(rows), 0);
}

void TVXCoverGrid::Clear() { std::fill(words.begin(), words.end(), 0u); }

bool TVXCoverGrid::Get(i32 cx, i32 cy) const {
  if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) return false;
  // With 3 words a row, cell (40, 2) is bit 8 of word 7.
  return (words[static_cast<size_t>(cy * wordsPerRow + cx / 32)] >> (cx % 32)) & 1;
}

void TVXCoverGrid::Set(i32 cx, i32 cy) {
  if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) return;
  words[static_cast<size_t>(cy * wordsPerRow + cx / 32)] |= 1u << (cx % 32);
}

void TVXCoverGrid::Reset(i32 cx, i32 cy) {
  if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) return;
  words[static_cast<size_t>(cy * wordsPerRow + cx / 32)] &= ~(1u << (cx % 32));
}

void BuildEntityCoverMask(TVXEntityDescFull& d) {
  // Set before any early return, so "no mask" is remembered as a result too and the work isn't
  // repeated on every rebuild.
  d.coverMaskBuilt = 1;
  d.coverMask.reset();
  if (!d.passGrid) return;
  const i32 layers = std::clamp(d.layerCount, 0, static_cast<i32>(TVXEntityDescFull::LAYER_SLOTS));
  const auto high = [](const TVXEntityLayer& l) { return l.z >= COVER_LAYER_Z; };
  // Avoids allocating a mask that would stay empty.
  if (std::none_of(d.layers.begin(), d.layers.begin() + layers, high)) return;
  auto mask = std::make_unique<VXGrid<16, 1>>(MASK_PIXELS, MASK_PIXELS);
  if (!mask->GetData()) return;
  for (i32 i = 0; i < layers; ++i) {
    const TVXEntityLayer& layer = d.layers[static_cast<size_t>(i)];
    if (!high(layer) || layer.image < 0 || layer.image >= static_cast<i32>(TVXEntityDescFull::IMAGE_SLOTS)) continue;
    const CVXRLEImage* image = RunLengthImageOf(d.images[static_cast<size_t>(layer.image)].get());
    const TVXRLETile* tile = image ? image->GetCurrentTile() : nullptr;
    if (!tile || !tile->Image) continue;
    // Half the mask is added so that the entity's origin lands in its centre: a layer offset of
    // -40 and a tile left of 8 give pixel 992, cell 62.
    MarkTile(*mask, *tile->Image, layer.offsetX + tile->Rect.left + MASK_PIXELS / 2,
             layer.offsetY + tile->Rect.top + MASK_PIXELS / 2);
  }
  d.coverMask = std::move(mask);
}

// ---- Translucent units ----

CVXTranslucentUnits::CVXTranslucentUnits() {
  g_TranslucentUnits = this;
  entry.Insert(this, TRANSLUCENT_UNITS_Z, 0);
  // Follows the insertion because only a linked entry is moved to the view's corner and sorted
  // again.
  FollowViewRect(*this, entry);
}

CVXTranslucentUnits::~CVXTranslucentUnits() {
  entry.Unlink();
  // A newer instance may have taken over the global and must keep it.
  if (g_TranslucentUnits == this) g_TranslucentUnits = nullptr;
}

bool CVXTranslucentUnits::OnViewMoved() {
  FollowViewRect(*this, entry);
  // The view's deletions may have taken picked units: pick again.
  BeginFrame();
  return false;
}

bool CVXTranslucentUnits::Holds(const CVXVisibleObj& visible) const {
  return std::find(units.begin(), units.end(), &visible) != units.end();
}

void CVXTranslucentUnits::BeginFrame() {
  needsRebuild = 1;
  units.clear();
}

void CVXTranslucentUnits::RebuildCoverGrid() {
  if (!g_VisibleManager) return;
  const TRect& view = g_VisibleManager->GetViewRect();
  // Counts one cell beyond the whole ones, so a partly filled last column is included: widths of
  // 800 and 805 both give 51.
  const i32 cols = view.IsEmpty() ? 0 : (view.right - view.left + 16) / 16;
  const i32 rowCount = view.IsEmpty() ? 0 : (view.bottom - view.top + 16) / 16;
  if (cols != coverGrid.GetColumns() || rowCount != coverGrid.GetRows()) {
    coverGrid.Resize(cols, rowCount);
  } else {
    coverGrid.Clear();
  }
  for (TVXZBinEntry* e = g_VisibleManager->BeginVisibles(); e; e = g_VisibleManager->IterNext(e)) {
    // An object can have an entry for each layer; taking layer 0 alone handles it once.
    if (e->layer != 0 || !e->visible) continue;
    CVXVisibleEntity* ve = ObjectCast<CVXVisibleEntity>(e->visible);
    TVXEntityDescFull* d = ve ? ve->GetDesc() : nullptr;
    if (!d) continue;
    if (!d->coverMaskBuilt) {
      CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(ve);
      const CVXScriptClass* c = vo && vo->GetOwner() ? vo->GetOwner()->GetScriptClass() : nullptr;
      if (c && g_TranslucentQueries->ClassNoCover(*c)) {
        // Marks the description as decided, without a mask, so the class isn't asked again.
        d->coverMaskBuilt = 1;
        continue;
      }
      BuildEntityCoverMask(*d);
    }
    if (!d->coverMask) continue;
    const i32 ax = (ve->x - view.left) / 16, ay = (ve->y - view.top) / 16;
    // The mask reaches 64 cells each way from the entity and is clipped to the view. With ax = 10
    // the loop starts at cell 0, which is mask column 54.
    const i32 cx0 = std::max(0, ax - COVER_MASK_CENTRE), cx1 = std::min(cols, ax + COVER_MASK_CENTRE);
    const i32 cy0 = std::max(0, ay - COVER_MASK_CENTRE), cy1 = std::min(rowCount, ay + COVER_MASK_CENTRE);
    for (i32 cy = cy0; cy < cy1; ++cy) {
      for (i32 cx = cx0; cx < cx1; ++cx) {
        const u32 mx = static_cast<u32>(cx - ax + COVER_MASK_CENTRE), my = static_cast<u32>(cy - ay + COVER_MASK_CENTRE);
        if (GridGetCell(*d->coverMask, mx, my)) coverGrid.Set(cx, cy);
      }
    }
  }
}

void CVXTranslucentUnits::PickUnits() {
  needsRebuild = 0;
  units.clear();
  if (!g_VisibleManager) return;
  const TRect& view = g_VisibleManager->GetViewRect();
  // Cells are used up in a copy, so coverGrid stays whole for the picks of later frames.
  TVXCoverGrid free = coverGrid;
  const i32 now = static_cast<i32>(SyncGameTime());
  for (TVXZBinEntry* e = g_VisibleManager->BeginVisibles(); e; e = g_VisibleManager->IterNext(e)) {
    if (e->layer != 0 || !e->visible) continue;
    CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(e->visible);
    CVXMapObj* unit = vo ? CVXMapObj::AsUnit(vo->GetOwner()) : nullptr;
    if (!unit) continue;
    const u32 flags = g_UnitFlags->Of(*unit);
    if (flags & UNIT_FLAG_NO_TRANSLUCENT) continue;
    if ((flags & UNIT_FLAG_NEAR_DEST_OPAQUE) && NearPathEnd(*unit)) continue;
    // A unit checked at 12000 is passed over up to 17000 and considered again from 17001. The
    // stamp is then cleared, so it doesn't hold the unit back next time.
    if (vo->coverCheckTime != COVER_CHECK_NEVER && now <= vo->coverCheckTime + COVER_RECHECK_TIME) continue;
    vo->coverCheckTime = COVER_CHECK_NEVER;
    if (!vo->GetScreenPos().IsInRect(view)) continue;
    const i32 cx = (vo->x - view.left) / 16, cy = (vo->y - view.top) / 16;
    if (!free.Get(cx, cy)) continue;
    // One unit per cell: the first met in bin order.
    free.Reset(cx, cy);
    units.push_back(vo);
  }
}

void CVXTranslucentUnits::Draw(CDC& surface, TVXZBinEntry&) {
  // Draw can run for several regions in a frame; the first one picks and the others reuse the
  // list.
  if (needsRebuild) PickUnits();
  for (CVXVisibleObj* vo : units) {
    // The opacity belongs to the unit's own visible, so it is put back afterwards for its normal
    // drawing.
    const i32 saved = vo->percent;
    vo->percent = TRANSLUCENT_PERCENT;
    for (i32 i = 0; i < vo->GetLayerCount(); ++i) {
      TVXZBinEntry& layerEntry = vo->GetEntry(i);
      if (layerEntry.IsLinked() && layerEntry.key >= COVER_LAYER_Z) vo->Draw(surface, layerEntry);
    }
    vo->percent = saved;
  }
}
