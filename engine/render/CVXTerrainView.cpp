/*
 * Keeps a 15-bit picture of the map's terrain for the current view and brings it up to date as the
 * view moves, the grids change or the terrain animates. SetViewRect shifts the pixels that stay
 * visible and renders the uncovered strips, while a new or distant view is assembled from a cache
 * of square pieces. Both ways end in RenderRect, which works in columns of up to 32 pixels,
 * composing a flat strip and passing it to Relief. It writes through viewRect, pixels and pitch,
 * which must describe the same target; RenderPiece swaps them for a while to draw into a piece.
 * The animation thread advances the frame and re-renders only the animated runs.
 */
#include "engine/render/CVXTerrainView.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/render/Colours.h"
#include "engine/world/GridCells.h"
#include "engine/world/Projection.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Without a given manager or global timers this is null; the view still draws, but Start then does
// nothing.
ThreadManager* RealTimeManager(ThreadManager* given) {
  if (given) return given;
  return g_GameTimers ? &g_GameTimers->realTimeManager : nullptr;
}

// The screen rect of the kept piece at origin.
TRect PieceRect(TPoint origin) {
  // Rects include their right and bottom edges, hence the - 1.
  return {origin.x, origin.y, origin.x + (CVXTerrainView::PIECE_SIZE - 1), origin.y + (CVXTerrainView::PIECE_SIZE - 1)};
}

}  // namespace

CVXTerrainView::CVXTerrainView(CVXTerrainGrids& newGrids, CVXTerrainTypeList& newTypes, ThreadManager* timerManager)
    : CVXThreadable(RealTimeManager(timerManager), THandleKind::NONE), grids(newGrids), types(newTypes) {
  mapRect.Set(0, 0, static_cast<i32>(grids.GetWidth()) - 1, static_cast<i32>(grids.GetHeightUnits()) - 1);
}

CVXTerrainView::~CVXTerrainView() {
  // The threads go before the members they read.
  if (GetThreadManager()) KillAllThreads();
  // The lock holds the pixels of buffer, so it is let go before the bitmap is destroyed.
  bufferLock.reset();
}

void CVXTerrainView::Start() {
  if (!GetThreadManager()) return;
  if (GetThreadTableCount() == 0 && !FindThread(ANIMATION_THREAD)) AllocThreadSlots();
  // A repeated Start drops the running thread first, so two cannot advance the frame side by side.
  KillAllThreads();
  (void)SetThreadDelay(ANIMATION_THREAD, 0);
}

// ---- Grids ----

u32 CVXTerrainView::NodeHeight(i32 nx, i32 ny) const {
  // Positions past the grid take the border node's height, which lets callers ask for nx + 1 at
  // the map's right edge without a check.
  nx = std::clamp(nx, 0, grids.heights.GetLastColumn());
  ny = std::clamp(ny, 0, grids.heights.GetLastRow());
  return GridGetCell(grids.heights, static_cast<u32>(nx), static_cast<u32>(ny));
}

u32 CVXTerrainView::NodeLight(i32 nx, i32 ny) const {
  nx = std::clamp(nx, 0, grids.light.GetLastColumn());
  ny = std::clamp(ny, 0, grids.light.GetLastRow());
  // Levels above the table's last one are lit as the brightest.
  return std::min(GridGetCell(grids.light, static_cast<u32>(nx), static_cast<u32>(ny)), LIGHT_LEVELS - 1);
}

// One terrain cell covers 64 x 64 map units. The grid must not be empty, as std::clamp needs its
// low bound not above the high one; IsAnimatedAt and DrawFromPieces test for that first.
u32 CVXTerrainView::TypeAt(i32 x, i32 y) const {
  const i32 cx = std::clamp(x / 64, 0, grids.terrain.GetLastColumn());
  const i32 cy = std::clamp(y / 64, 0, grids.terrain.GetLastRow());
  return GridGetCell(grids.terrain, static_cast<u32>(cx), static_cast<u32>(cy));
}

i32 CVXTerrainView::GetHeight(i32 x, i32 y) const { return grids.HeightAt(x, y); }

bool CVXTerrainView::IsAnimatedAt(i32 x, i32 y) const {
  // A position up to one cell past the right or bottom edge counts as the last cell, which serves
  // AnimateView's probes at x + 64 and y + 64. With mapRect.right at 639, x = 640 becomes 576,
  // while 704 becomes 640 and is still outside.
  if (x >= mapRect.right + 1) x -= 64;
  if (y >= mapRect.bottom + 1) y -= 64;
  if (!TPoint{x, y}.IsInRect(mapRect) || grids.terrain.GetLastColumn() < 0) return false;
  return types[TypeAt(x, y)].frames > 1;
}

// ---- Masks ----

const TVXTerrainMask* CVXTerrainView::GetMask(u32 slot) const {
  if (slot >= masks.size()) return nullptr;
  if (!masks[slot] && pendingMasks.test(slot)) {
    // Cleared before the attempt, so a mask that could not be made is not tried again on each
    // later call.
    pendingMasks.reset(slot);
    const u32 generated = slot / MASKS_PER_SET - FILE_MASK_SETS;
    const u32 odd = generated % 2;
    const u32 m = slot % MASKS_PER_SET;
    // Even generated sets blend source sets 0 and 2, odd ones 1 and 3. Generated set 5 has odd =
    // 1, reads sets 1 and 3, and passes 5 / 2 = 2 to the generator.
    const TVXTerrainMask* p = maskSources[odd * MASKS_PER_SET + m].get();
    const TVXTerrainMask* q = maskSources[(2 + odd) * MASKS_PER_SET + m].get();
    // Out of memory leaves the slot empty: the tile keeps its base.
    if (p && q) masks[slot] = GenerateTerrainMask(generated / 2, *p, *q);
  }
  return masks[slot].get();
}

void CVXTerrainView::SetMask(u32 slot, std::unique_ptr<TVXTerrainMask> mask) {
  if (slot >= masks.size()) return;
  masks[slot] = std::move(mask);
  // A mask set by hand, even a null one, cancels the pending generation for its slot. The kept
  // pieces go because they may show the old mask; the view's buffer is not redrawn here.
  pendingMasks.reset(slot);
  pieces.clear();
}

void CVXTerrainView::FreeMasks() {
  for (auto& mask : masks) mask.reset();
  for (auto& source : maskSources) source.reset();
  pendingMasks.reset();
  pieces.clear();
}

void CVXTerrainView::SetMaskSources(
    std::array<std::unique_ptr<TVXTerrainMask>, FILE_MASK_SETS * MASKS_PER_SET> sources) {
  maskSources = std::move(sources);
  pieces.clear();
  for (u32 slot = FILE_MASK_SETS * MASKS_PER_SET; slot < masks.size(); ++slot) {
    const u32 odd = (slot / MASKS_PER_SET - FILE_MASK_SETS) % 2;
    const u32 m = slot % MASKS_PER_SET;
    const bool made = maskSources[odd * MASKS_PER_SET + m] && maskSources[(2 + odd) * MASKS_PER_SET + m];
    // Slots that already hold a mask keep it, so new sources take effect there only after
    // FreeMasks.
    pendingMasks.set(slot, made && !masks[slot]);
  }
}

// ---- The buffer ----

TErrorId CVXTerrainView::SetViewRect(i32 left, i32 top, i32 right, i32 bottom) {
  const TRect rect{left, top, right, bottom};
  if (rect.IsEmpty()) {
    bufferLock.reset();
    buffer.reset();
    pixels = nullptr;
    viewRect = TRect{};
    return nullptr;
  }
  // Widened to 64 bits because right - left can overflow i32. The limit is the largest side that
  // fits the i16 sizes CBitmap::Create takes.
  const i64 width = static_cast<i64>(right) - left + 1;
  const i64 height = static_cast<i64>(bottom) - top + 1;
  if (width > 0x7FFF || height > 0x7FFF) return ERR_BADPARAMS;
  if (!buffer || buffer->GetWidth() != width || buffer->GetHeight() != height) {
    // The old buffer goes before the new one is made, so a failure below leaves the view empty,
    // with neither buffer nor rect.
    bufferLock.reset();
    buffer.reset();
    viewRect = TRect{};
    auto made = std::make_unique<CBitmap>();
    if (TErrorId err = made->Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_555, nullptr,
                                    ROW_TOP_DOWN, 0)) {
      return err;
    }
    auto lock = std::make_unique<TMemLock>(made->GetPixels());
    if (!*lock) return ERR_LOCKFAIL;
    pixels = made->GetPixelAddress(0, 0);
    pitch = made->GetPitch();
    buffer = std::move(made);
    bufferLock = std::move(lock);
    // The rect, address and pitch must all describe the new buffer before anything is drawn into
    // it.
    viewRect = rect;
    DrawFromPieces(rect);
    return nullptr;
  }
  const TRect old = viewRect;
  viewRect = rect;
  if (!old.Overlaps(rect)) {
    DrawFromPieces(rect);
    return nullptr;
  }
  TRect common = old;
  common.Intersect(rect);
  // The source is relative to the old view and the target to the new one. Moving a view of 0..99
  // right by 10 makes the common part 10..99: 90 columns are copied from 10 to 0, and the right
  // strip below becomes 100..109.
  MoveBitmapRect(*buffer, common.left - old.left, common.top - old.top, common.left - rect.left,
                 common.top - rect.top, common.right - common.left + 1, common.bottom - common.top + 1);
  // The side strips span only the rows shared with the old view and the top and bottom ones the
  // full width, so the four do not overlap. A side that uncovered nothing gives an empty rect and
  // is skipped.
  const TRect strips[] = {
      {left, std::max(top, old.top), std::min(old.left - 1, right), std::min(bottom, old.bottom)},
      {left, top, right, std::min(bottom, old.top - 1)},
      {std::max(left, old.right + 1), std::max(top, old.top), right, std::min(bottom, old.bottom)},
      {left, std::max(old.bottom + 1, top), right, bottom},
  };
  for (const TRect& part : strips) {
    if (!part.IsEmpty()) RenderRect(part.left, part.top, part.right, part.bottom);
  }
  return nullptr;
}

void CVXTerrainView::DrawTo(CDC& surface) const {
  if (!buffer) return;
  surface.DrawBitmap(buffer.get(), static_cast<i16>(viewRect.left), static_cast<i16>(viewRect.top),
                     buffer->GetWidth(), buffer->GetHeight(), 0, 0, TRANSPARENT_NONE, nullptr);
}

void CVXTerrainView::RedrawRect(i32 left, i32 top, i32 right, i32 bottom) {
  // Without this a later view built from pieces would bring back the pixels from before the
  // redraw.
  DropPieces({left, top, right, bottom});
  RenderRect(left, top, right, bottom);
}

void CVXTerrainView::RenderRect(i32 left, i32 top, i32 right, i32 bottom) {
  if (!buffer || !bufferLock || mapRect.IsEmpty() || grids.terrain.GetLastColumn() < 0) return;
  // Widens the rect to whole groups of 4 columns, so 5..9 becomes 4..11; the view's edges may cut
  // a group short again.
  TRect rect{left & ~3, top, right | 3, bottom};
  rect.Intersect(viewRect);
  if (rect.IsEmpty()) return;
  // Pixels that no terrain reaches are black: left and right of the map here,
  // above and below it as the columns are drawn.
  ClearRect(rect.left, rect.top, std::min(rect.right, -1), rect.bottom);
  ClearRect(std::max(rect.left, mapRect.right + 1), rect.top, rect.right, rect.bottom);
  // The map rows whose lifted terrain can reach the rect.
  const i32 first = std::max(FlatMapY(rect.top) & ~31, 0);
  // Height lifts terrain up the screen, so rows well below the rect's bottom can still show in it.
  // The 415 ends the range on the last row of a 32-row band: a flat row of 100 gives 96 + 415 =
  // 511.
  const i32 last = std::min((FlatMapY(rect.bottom) & ~31) + 415, mapRect.bottom);
  if (first > last) {
    ClearRect(rect.left, rect.top, rect.right, rect.bottom);
    return;
  }
  const size_t stripRows = static_cast<size_t>(FlatScreenY(last - first + 1) + 1);
  // The strip is scratch space shared by all columns; it grows to the largest size needed and is
  // not shrunk.
  if (strip.size() < stripRows * 32) strip.resize(stripRows * 32);
  // Steps to the next multiple of 32, so only the first and last columns can be partial: x = 5
  // covers 5..31 and goes on at 32. This holds for negative x too, where -5 goes on at 0.
  for (i32 x = rect.left; x <= rect.right && x <= mapRect.right; x = (x | 31) + 1) {
    if (x < 0) continue;  // left of the map
    const i32 x1 = std::min({x | 31, rect.right, mapRect.right});
    RenderColumn(x, x1, rect.top, rect.bottom, first, last);
  }
}

void CVXTerrainView::ClearRect(i32 left, i32 top, i32 right, i32 bottom) {
  TRect rect{left, top, right, bottom};
  // Clipping here lets callers pass rects that are inverted or partly outside the view.
  rect.Intersect(viewRect);
  if (rect.IsEmpty()) return;
  for (i32 y = rect.top; y <= rect.bottom; ++y) {
    std::memset(At(rect.left, y), 0, 2 * static_cast<size_t>(rect.right - rect.left + 1));
  }
}

void CVXTerrainView::RenderColumn(i32 x0, i32 x1, i32 t, i32 b, i32 first, i32 last) {
  const i32 nx = x0 / 32;
  // Rows lifted wholly above the top edge, then rows lying wholly below the
  // bottom edge, are left out.
  i32 i = first;
  while (i + 32 < last) {
    const i32 ny = (i + 32) / 32;
    const i32 limit = FlatScreenY(i + 32) - t;
    // A corner appears at its flat row minus its height, so it lies above t when the height
    // exceeds limit. With a flat row of 100 and t = 40 the limit is 60, and heights 70 and 65 put
    // the corners at rows 30 and 35, so the band is skipped. One band at least is kept.
    if (static_cast<i32>(NodeHeight(nx, ny)) > limit && static_cast<i32>(NodeHeight(nx + 1, ny)) > limit) {
      i += 32;
    } else {
      break;
    }
  }
  i32 end = last;
  while (end - 32 > i) {
    // The top row of the last 32-row band. If both of its corners still lie below b after lifting,
    // the band is dropped.
    const i32 row = end - 31;
    const i32 limit = FlatScreenY(row) - b;
    if (static_cast<i32>(NodeHeight(nx, row / 32)) < limit && static_cast<i32>(NodeHeight(nx + 1, row / 32)) < limit) {
      end -= 32;
    } else {
      break;
    }
  }
  const i32 rows = FlatScreenY(end + 1) - FlatScreenY(i);
  if (rows <= 0) {
    ClearRect(x0, t, x1, b);
    return;
  }
  ComposeFlatStrip(strip.data(), rows, x0, x1, i, end);
  Relief(strip.data(), rows, x0, x1, i, end, t, b);
}

// ---- Pieces ----

void CVXTerrainView::DrawFromPieces(const TRect& rect) {
  if (!buffer || !bufferLock || mapRect.IsEmpty() || grids.terrain.GetLastColumn() < 0) return;
  // A view far off any map (a save may place it anywhere) is rendered as it
  // stands: the pieces' edges and the rows they read stay well inside i32.
  constexpr i32 REACH = 1 << 28;
  if (rect.left < -REACH || rect.top < -REACH || rect.right > REACH || rect.bottom > REACH) {
    RenderRect(rect.left, rect.top, rect.right, rect.bottom);
    return;
  }
  // Masking with the negated size rounds down to a piece edge, for negative coordinates too, and
  // needs PIECE_SIZE to be a power of two.
  for (i32 py = rect.top & -PIECE_SIZE; py <= rect.bottom; py += PIECE_SIZE) {
    for (i32 px = rect.left & -PIECE_SIZE; px <= rect.right; px += PIECE_SIZE) {
      const TPoint origin{px, py};
      TRect part = PieceRect(origin);
      part.Intersect(rect);
      // The reference is used up before the next call, which may hand the same slot to another
      // piece.
      const TPiece& piece = PieceWith(origin, part);
      const size_t width = 2 * static_cast<size_t>(part.right - part.left + 1);
      for (i32 y = part.top; y <= part.bottom; ++y) {
        const size_t from = static_cast<size_t>(y - origin.y) * PIECE_SIZE + static_cast<size_t>(part.left - origin.x);
        std::memcpy(At(part.left, y), piece.pixels.data() + from, width);
      }
    }
  }
}

// Returns the piece at origin with at least the need part rendered, reusing what is already there.
// Pieces are filled in only as far as views ask for them.
const CVXTerrainView::TPiece& CVXTerrainView::PieceWith(TPoint origin, const TRect& need) {
  TPiece* slot = nullptr;
  for (TPiece& piece : pieces) {
    if (!piece.drawn.IsEmpty() && piece.origin == origin) {
      slot = &piece;
      break;
    }
  }
  // A piece goes stale when the grids have been written since it was drawn or, if it shows
  // animation, when the frame has moved on. Still pieces survive frame changes.
  if (slot && (slot->gridWrites != grids.GetWriteCount() || (slot->animated && slot->frame != frame))) {
    slot->drawn = TRect{};
  }
  if (!slot) {
    if (pieces.size() < PIECE_SLOTS) {
      slot = &pieces.emplace_back();
    } else {
      // The least recently used, empty ones first.
      slot = &*std::min_element(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) {
        return a.drawn.IsEmpty() != b.drawn.IsEmpty() ? a.drawn.IsEmpty() : a.lastUse < b.lastUse;
      });
    }
    slot->drawn = TRect{};
    slot->origin = origin;
  }
  slot->lastUse = ++pieceUses;
  TPiece& piece = *slot;
  if (piece.drawn.IsEmpty()) {
    piece.pixels.resize(static_cast<size_t>(PIECE_SIZE) * PIECE_SIZE);
    piece.gridWrites = grids.GetWriteCount();
    piece.frame = frame;
    // Tested for the whole piece and not just need, because the flag stays in force as the drawn
    // part grows.
    piece.animated = ShowsAnimation(PieceRect(origin));
    RenderPiece(piece, need);
    piece.drawn = need;
    return piece;
  }
  if (need.IsInside(piece.drawn)) return piece;
  // The drawn part grows to the rect around it and need: the strips it
  // gains above, below, left and right of it are rendered.
  const TRect old = piece.drawn;
  // The drawn part has to stay a single rect, so gaps are rendered as well: columns 0..9 drawn and
  // 20..29 needed grow to 0..29, and the right strip covers 10..29.
  const TRect grown{std::min(old.left, need.left), std::min(old.top, need.top), std::max(old.right, need.right),
                    std::max(old.bottom, need.bottom)};
  const TRect strips[] = {
      {grown.left, grown.top, grown.right, old.top - 1},
      {grown.left, old.bottom + 1, grown.right, grown.bottom},
      {grown.left, old.top, old.left - 1, old.bottom},
      {old.right + 1, old.top, grown.right, old.bottom},
  };
  for (const TRect& part : strips) {
    if (!part.IsEmpty()) RenderPiece(piece, part);
  }
  piece.drawn = grown;
  return piece;
}

void CVXTerrainView::RenderPiece(TPiece& piece, const TRect& rect) {
  // The composition writes through the view's rect and address: they stand
  // for the piece while it renders.
  struct TTarget {
    CVXTerrainView& view;
    TRect rect;
    u8* pixels;
    i32 pitch;
    // Restoring in a destructor puts the view's own target back even if rendering throws.
    ~TTarget() { view.viewRect = rect, view.pixels = pixels, view.pitch = pitch; }
  } saved{*this, viewRect, pixels, pitch};
  viewRect = PieceRect(piece.origin);
  pixels = reinterpret_cast<u8*>(piece.pixels.data());
  pitch = 2 * PIECE_SIZE;
  RenderRect(rect.left, rect.top, rect.right, rect.bottom);
  ++piecesRendered;
}

bool CVXTerrainView::ShowsAnimation(const TRect& rect) const {
  // The map rows RenderRect reads for the rect, and a tile more each way:
  // a corner's type blends into its neighbours.
  const i32 first = std::max(FlatMapY(rect.top) & ~31, 0) - 64;
  // The same row range as in RenderRect, widened by 64. If the reach changes there, it must change
  // here too, or a piece with animated terrain could pass as still.
  const i32 last = std::min((FlatMapY(rect.bottom) & ~31) + 415, mapRect.bottom) + 64;
  for (i32 y = std::max(first, 0) & ~63; y <= last && y <= mapRect.bottom; y += 64) {
    for (i32 x = std::max(rect.left - 64, 0) & ~63; x <= rect.right + 64 && x <= mapRect.right; x += 64) {
      const TVXTerrainType& type = types[TypeAt(x, y)];
      // Frames of its own, or transitions whose masks follow the frame.
      if (type.frames > 1 || type.animateTransition) return true;
    }
  }
  return false;
}

void CVXTerrainView::DropPieces(const TRect& rect) {
  for (TPiece& piece : pieces) {
    // Emptying the drawn part keeps the slot and its pixel memory for reuse.
    if (PieceRect(piece.origin).Overlaps(rect)) piece.drawn = TRect{};
  }
}

// ---- Animation ----

void CVXTerrainView::OnThread(TVXThread& thread) {
  if (thread.id != ANIMATION_THREAD) return;
  if (!g_TerrainViewHost->NoWaterAnimation()) {
    ++frame;
    for (u32 n = 0; n < CVXTerrainTypeList::COUNT; ++n) {
      TVXTerrainType& type = types[n];
      // The unsigned arithmetic keeps the result within 0..frames - 1 even if a loaded frame is
      // negative. With frame 7 and 4 frames it gives 8 % 4 = 0.
      if (type.frames > 0) type.frame = static_cast<i32>((static_cast<u32>(frame) + 1) % static_cast<u32>(type.frames));
    }
  }
  const u32 paints = g_TerrainViewHost->PaintCount(lastPaintCount);
  // Re-rendering waits until the host's paint count has changed since the last tick; the frame
  // counter moves on regardless.
  if (paints != lastPaintCount) {
    lastPaintCount = paints;
    AnimateView();
  }
  (void)RescheduleThreadDelay(thread, ANIMATION_INTERVAL);
}

void CVXTerrainView::AnimateView() {
  if (!buffer || viewRect.IsEmpty()) return;
  const i32 firstRow = std::max(FlatMapY(viewRect.top) & ~31, 0);
  // Rounded down to the start of a 32-row band, since y below walks over band starts.
  const i32 lastRow = std::min((FlatMapY(viewRect.bottom) & ~31) + 416, mapRect.bottom & ~31);
  auto animated = [&](i32 x, i32 y) {
    // The neighbours to the right and below are tested too, because their types blend into this
    // cell's corners.
    return IsAnimatedAt(x, y) || IsAnimatedAt(x + 64, y) || IsAnimatedAt(x, y + 64) || IsAnimatedAt(x + 64, y + 64);
  };
  for (i32 x = std::max(viewRect.left & ~31, 0); x <= viewRect.right && x <= mapRect.right; x += 32) {
    const i32 nx = x / 32;
    i32 y = firstRow;
    while (y <= lastRow) {
      if (!animated(x, y)) {
        y += 32;
        continue;
      }
      const i32 runTop = y;
      while (y <= lastRow && animated(x, y)) y += 32;
      // The run covers map rows runTop..y - 1; its screen rows reach from the
      // highest lifted top corner to the lowest bottom corner.
      const i32 liftTop = static_cast<i32>(std::max(NodeHeight(nx, runTop / 32), NodeHeight(nx + 1, runTop / 32)));
      const i32 liftBottom = static_cast<i32>(std::min(NodeHeight(nx, y / 32), NodeHeight(nx + 1, y / 32)));
      TRect dirty{x, FlatScreenY(runTop) - liftTop, x + 31, FlatScreenY(std::min(y, mapRect.bottom + 1)) - liftBottom};
      dirty.Intersect(viewRect);
      // The inner loop has already moved y past the run, so the search carries on after it.
      if (dirty.IsEmpty()) continue;
      // Goes straight to the buffer. Kept pieces with animation are not updated here; PieceWith
      // finds them stale by their frame.
      RenderRect(dirty.left, dirty.top, dirty.right, dirty.bottom);
      g_TerrainViewHost->Invalidate(dirty);
    }
  }
}

// ---- Persistence ----

void CVXTerrainView::Persist(CVXPersistStream& stream) {
  CVXPersistTag scope(stream, "terain");
  // Loading fills these copies, so the members stay as they are until the map rect has been
  // checked.
  TRect view = viewRect;
  TRect map = mapRect;
  for (auto [rect, name] : {std::pair<TRect*, const char*>{&view, "rcview"}, {&map, "rcmap"}}) {
    CVXPersistTag tag(stream, name);
    stream.PersistInt(rect->left, "left");
    stream.PersistInt(rect->top, "top");
    stream.PersistInt(rect->right, "right");
    stream.PersistInt(rect->bottom, "bottom");
  }
  i32 loadedFrame = frame;
  stream.PersistInt(loadedFrame, "frame");
  if (!stream.loading) return;
  // The grids are the map's: a view saved over another map does not fit them.
  if (map != mapRect) throw CVXPersistException(ERR_INVALIDFORMAT);
  frame = loadedFrame;
  pieces.clear();
  // Dropping the buffer makes SetViewRect build a new one instead of shifting old pixels. The
  // frame is set and the pieces are cleared first, as that call draws at once.
  bufferLock.reset();
  buffer.reset();
  pixels = nullptr;
  viewRect = TRect{};
  if (TErrorId err = SetViewRect(view)) throw CVXPersistException(err);
}
