/*
 * Draws an entity as a stack of layer images and moves it across the screen while it animates.
 * stateCode holds an animation index or, from VISIBLE_STATE_BASE up, a static state, and the rect,
 * drawing and hit code branch on that. SetState and StartAnimation choose what is shown; the
 * animation thread then advances frames and positions through Animate and PlaceAt. An image keeps
 * one current frame, so the code selects the frame just before it measures or draws. Steps and
 * moves mark the rect dirty before and after, so the old place and the new one are both repainted.
 */
#include "engine/render/CVXVisibleEntity.h"

#include <algorithm>

#include "engine/render/CVXImage.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/ViewLocalState.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

TVXDrawEffects g_DefaultDrawEffects;

// Without the empty tests, (0, 0, -1, -1) united with (10, 10, 20, 20) would stretch to (0, 0, 20,
// 20).
TRect UniteRects(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

namespace {

TRect Moved(TRect r, i32 dx, i32 dy) {
  if (r.IsEmpty()) return r;
  r.Offset(dx, dy);
  return r;
}

// Time from start to t; 0 when start still lies ahead of t.
u64 Elapsed(u32 t, u32 start) {
  // The signed difference survives a wrap of the clock: start 0xFFFFFFF0 and t 0x10 give 32.
  const i32 d = static_cast<i32>(t - start);
  return d > 0 ? static_cast<u64>(d) : 0;
}

// value when it lies in 0..count - 1, else 0.
i32 InRangeOrZero(i32 value, i32 count) { return value >= 0 && value < count ? value : 0; }

}  // namespace

void* CVXVisibleEntity::CastTo(TClassId id) {
  if (id == CLASS_ID) return this;
  if (void* p = CVXVisible::CastTo(id)) return p;
  return CVXThreadable::CastTo(id);
}

// No layer is linked here because the position is not known yet; a derived constructor sets x and
// y and then calls InsertLayerEntries.
CVXVisibleEntity::CVXVisibleEntity(TVXEntityDescFull* description, ThreadManager* timerManager)
    : CVXThreadable(timerManager, THandleKind::NONE), desc(description) {
  effects.kinds = 0;
  effects.count = 0;
  std::fill(std::begin(effects.params), std::end(effects.params), 0);
  if (timerManager) AllocThreadSlots();
}

CVXVisibleEntity::~CVXVisibleEntity() { UnlinkLayerEntries(); }

i32 CVXVisibleEntity::GetLayerCount() const {
  return desc ? std::clamp<i32>(desc->layerCount, 0, VISIBLE_LAYER_SLOTS) : 0;
}

void CVXVisibleEntity::InsertLayerEntries() {
  for (i32 i = 0; i < GetLayerCount(); ++i) {
    // Insert takes the bare position of the visible; UpdateEntries below adds the sort offsets and
    // sorts again.
    entries[static_cast<size_t>(i)].Insert(this, desc->layers[static_cast<size_t>(i)].z, i);
  }
  UpdateEntries();
}

void CVXVisibleEntity::UnlinkLayerEntries() {
  // Goes over all slots, since Unlink does nothing for an entry that is not linked; a derived
  // destructor and the base one can both call this.
  for (TVXZBinEntry& e : entries) e.Unlink();
}

u32 CVXVisibleEntity::Now() const { return GetThreadManager() ? GetThreadManager()->CurrentTime : 0; }

const TVXEntityAnim* CVXVisibleEntity::Anim(i32 anim) const {
  if (!desc || anim < 0 || anim >= static_cast<i32>(TVXEntityDesc::ANIM_SLOTS)) return nullptr;
  return desc->animRecords[static_cast<size_t>(anim)].get();
}

CVXImage* CVXVisibleEntity::ImageAt(i32 index) const {
  if (!desc || index < 0 || index >= static_cast<i32>(TVXEntityDescFull::IMAGE_SLOTS)) return nullptr;
  return desc->images[static_cast<size_t>(index)].get();
}

void CVXVisibleEntity::SelectFrame(CVXImage& image, i32 imageRow) const {
  // row picks the image column: row 5 with an image of a single column shows column 0.
  const i32 column = row >= 0 && row < image.GetColumns() ? row : 0;
  (void)image.SetFrame(column, InRangeOrZero(imageRow, image.GetRows()));
}

TRect CVXVisibleEntity::DescBoundsAt(i32 px, i32 py) const {
  return desc ? Moved(desc->bounds, px, py) : TRect{};
}

void CVXVisibleEntity::OnThread(TVXThread& thread) {
  if (thread.id == ENTITY_ANIM_THREAD_ID) {
    Animate(thread);
  } else {
    ReportInvalidThread(thread.id);
  }
}

// ---- Rects ----

TRect CVXVisibleEntity::GetStateRect(i32 s) {
  TRect out;
  for (i32 i = 0; i < GetLayerCount(); ++i) {
    const TVXEntityLayer& layer = desc->layers[static_cast<size_t>(i)];
    CVXImage* image = ImageAt(layer.image);
    if (!image) continue;
    SelectFrame(*image, s);
    const TPoint extra = layerOffset[static_cast<size_t>(i)];
    out = UniteRects(out, Moved(image->GetFrameRect(), layer.offsetX + extra.x, layer.offsetY + extra.y));
  }
  return out;
}

// The choice of picture has to match Draw, or the dirty rect would not cover what is drawn. With 6
// frames, frame 0 shows the start state, frames 1 to 4 show rows 0 to 3 of the replacement images
// and frame 5 shows the end state.
TRect CVXVisibleEntity::GetCurrentRect() {
  if (IsStatic()) return GetStateRect(stateCode - VISIBLE_STATE_BASE);
  const TVXEntityAnim* a = Anim(stateCode);
  if (!a) return {};
  if (frame <= 0) return GetStateRect(a->startState);
  if (frame >= a->frames - 1) return GetStateRect(a->endState);
  TRect out;
  for (i32 i = 0; i < GetLayerCount(); ++i) {
    const size_t l = static_cast<size_t>(i);
    const TVXEntityLayer& layer = desc->layers[l];
    // -1 means the animation leaves this layer as it looks in the start state.
    const i32 replaced = a->replaceImage[l];
    CVXImage* image = ImageAt(replaced == -1 ? layer.image : replaced);
    if (!image) continue;
    SelectFrame(*image, replaced == -1 ? a->startState : frame - 1);
    const TPoint offset = replaced == -1 ? TPoint{layer.offsetX, layer.offsetY} : a->replaceOffset[l];
    out = UniteRects(out, Moved(image->GetFrameRect(), offset.x + layerOffset[l].x, offset.y + layerOffset[l].y));
  }
  return out;
}

void CVXVisibleEntity::Refit() { SetRect(Moved(GetCurrentRect(), x, y)); }

void CVXVisibleEntity::UpdateMoveBounds() {
  bounds = UniteRects(DescBoundsAt(x, y), DescBoundsAt(x + moveDX, y + moveDY));
}

void CVXVisibleEntity::UpdateEntries() {
  if (!g_VisibleManager) return;
  for (i32 i = 0; i < GetLayerCount(); ++i) {
    TVXZBinEntry& e = entries[static_cast<size_t>(i)];
    if (!e.IsLinked()) continue;
    const TVXEntityLayer& layer = desc->layers[static_cast<size_t>(i)];
    e.x = x + layer.sortOffsetX;
    e.y = y + layer.sortOffsetY;
    g_VisibleManager->ResortEntry(e);
  }
}

// ---- States and animations ----

void CVXVisibleEntity::SetState(i32 state, i32 newRow, const TPoint* pos) {
  // Runs before the checks, so a running animation stops even when the state or row is then
  // ignored.
  if (GetThreadManager()) KillThread(ENTITY_ANIM_THREAD_ID);
  if (!desc || state < 0 || state >= desc->stateCount || newRow < 0 ||
      newRow >= static_cast<i32>(std::max<u32>(desc->directions, 1))) {
    return;
  }
  row = newRow;
  frame = 0;
  const bool changed = stateCode != state + VISIBLE_STATE_BASE || (pos && (pos->x != x || pos->y != y));
  if (changed) Invalidate();
  if (pos) x = pos->x, y = pos->y;
  bounds = DescBoundsAt(x, y);
  stateCode = state + VISIBLE_STATE_BASE;
  SetRect(Moved(GetStateRect(state), x, y));
  if (changed) Invalidate();
  UpdateEntries();
}

void CVXVisibleEntity::PlaceAt(u32 t) {
  // The elapsed time is kept within the movement: a late firing does not
  // overshoot, and a start still ahead (the owner's clock runs on another
  // manager) counts as the start.
  const u64 elapsed = std::min<u64>(Elapsed(t, moveStart), moveDuration);
  if (moveDuration == 0) {
    x = moveX0 + moveDX, y = moveY0 + moveDY;
  } else {
    // Counted from the start of the movement, so rounding does not build up: moveX0 100, moveDX 60
    // and 100 of 300 elapsed give 120. The 64-bit product keeps long movements from overflowing.
    x = static_cast<i32>(moveX0 + i64{moveDX} * static_cast<i64>(elapsed) / moveDuration);
    y = static_cast<i32>(moveY0 + i64{moveDY} * static_cast<i64>(elapsed) / moveDuration);
  }
  Refit();
  UpdateMoveBounds();
  UpdateEntries();
}

// Joins an animation at the point it has reached by now, so a visible made in the middle of a walk
// shows the right frame and place.
void CVXVisibleEntity::StartAnimation(i32 anim, u32 t0, i32 newRow, i32 fromX, i32 fromY, i32 toX, i32 toY,
                                      u32 dur) {
  const TVXEntityAnim* a = Anim(anim);
  if (!a) return;
  const u32 total = static_cast<u32>(std::max(0, a->duration));
  if (dur == 0) dur = total;
  const u32 now = Now();
  // Frames of duration 0 are skipped; with no time at all the animation is over.
  const u64 elapsed = total && dur ? Elapsed(now, t0) * total / dur : 0;
  const i32 frames = std::clamp<i32>(a->frames, 0, TVXEntityAnim::MAX_FRAMES);
  i32 f = 0;
  u64 sum = 0;
  while (f < frames) {
    const u32 d = static_cast<u32>(std::max(0, a->frameDuration[static_cast<size_t>(f)]));
    if (d != 0 && sum + d > elapsed) break;
    sum += d;
    ++f;
  }
  if (f >= frames || total == 0) {
    const TPoint to{toX, toY};
    SetState(a->endState, newRow, &to);
    return;
  }
  if (GetThreadManager()) KillThread(ENTITY_ANIM_THREAD_ID);
  moveX0 = fromX, moveY0 = fromY;
  moveDX = toX - fromX, moveDY = toY - fromY;
  stateCode = anim;
  row = newRow;
  frame = f;
  moveStart = t0;
  moveDuration = dur;
  // Kept in the animation's own time, unlike moveStart and moveDuration; Animate scales it by
  // moveDuration / total.
  frameStart = static_cast<u32>(sum);
  if (GetThreadManager()) {
    const u64 frameEnd = sum + static_cast<u32>(a->frameDuration[static_cast<size_t>(f)]);
    const u32 due = t0 + static_cast<u32>(frameEnd * dur / total);
    const u32 step = static_cast<u32>(std::max(1, maxMoveStep));
    // A moving visible takes its first step within maxMoveStep too, not only
    // at the end of the frame it starts in.
    if ((moveDX != 0 || moveDY != 0) && due > now && due - now > step) {
      // dwParam1 holds the time still left until the frame change after this firing; 0 marks a
      // firing that changes the frame.
      if (TVXThread* thread = SetThread(ENTITY_ANIM_THREAD_ID, now + step)) thread->dwParam1 = due - now - step;
    } else {
      (void)SetThread(ENTITY_ANIM_THREAD_ID, due);
    }
  }
  Invalidate();
  PlaceAt(now);
  Invalidate();
}

// A firing either moves the visible between two frames or goes on to the next frame, depending on
// dwParam1. Returning without rescheduling leaves the animation where it is.
void CVXVisibleEntity::Animate(TVXThread& thread) {
  if (!animating) return;
  const TVXEntityAnim* a = IsStatic() ? nullptr : Anim(stateCode);
  if (!a) return;
  const u32 now = Now();
  // A step below one unit would never use up the remainder.
  const u32 step = static_cast<u32>(std::max(1, maxMoveStep));
  Invalidate();
  if (thread.dwParam1 != 0) {
    // An intermediate position between two frame changes.
    PlaceAt(static_cast<u32>(thread.time));
    Invalidate();
    const u32 remainder = static_cast<u32>(thread.dwParam1);
    const u32 next = std::min(remainder, step);
    // With 320 left and a step of 150 the next firings come after 150, 150 and 20, and the one
    // that finds 0 changes the frame.
    thread.dwParam1 = remainder - next;
    (void)RescheduleThreadDelay(thread, next);
    return;
  }
  const i32 frames = std::clamp<i32>(a->frames, 0, TVXEntityAnim::MAX_FRAMES);
  const auto duration = [&](i32 f) { return static_cast<u32>(std::max(0, a->frameDuration[static_cast<size_t>(f)])); };
  if (frame >= 0 && frame < frames) frameStart += duration(frame);
  ++frame;
  while (frame < frames && duration(frame) == 0) ++frame;
  const u32 total = static_cast<u32>(std::max(0, a->duration));
  if (frame >= frames || total == 0) {
    // Over: the last frame (the end state) stays, at the destination.
    frame = std::max(0, frames - 1);
    // The end time puts the visible exactly on its destination; stateCode stays on the animation,
    // whose last frame draws the end state.
    PlaceAt(moveStart + moveDuration);
    Invalidate();
    return;
  }
  PlaceAt(now);
  Invalidate();
  // Measured from moveStart, so a firing that came 10 units late makes the next wait 10 units
  // shorter instead of delaying later frames.
  const u32 wait = moveStart + static_cast<u32>((u64{frameStart} + duration(frame)) * moveDuration / total) - now;
  if ((moveDX != 0 || moveDY != 0) && wait > step) {
    thread.dwParam1 = wait - step;
    (void)RescheduleThreadDelay(thread, step);
  } else {
    thread.dwParam1 = 0;
    (void)RescheduleThreadDelay(thread, wait);
  }
}

void CVXVisibleEntity::MoveTo(i32 nx, i32 ny) {
  Invalidate();
  // Shifting the start too keeps a running movement in step: start 100, x 120, moved to 150 gives
  // start 130, and the next PlaceAt goes on from there.
  moveX0 += nx - x;
  moveY0 += ny - y;
  x = nx, y = ny;
  Refit();
  UpdateMoveBounds();
  Invalidate();
  UpdateEntries();
}

void CVXVisibleEntity::SetFrame(i32 newFrame) {
  // Makes Animate return without rescheduling, so a later firing does not replace the frame set
  // here.
  animating = 0;
  Invalidate();
  frame = newFrame;
  Refit();
  Invalidate();
}

void CVXVisibleEntity::SetLayerOffset(i32 layer, i32 ox, i32 oy) {
  if (layer < 0 || layer >= VISIBLE_LAYER_SLOTS) return;
  Invalidate();
  layerOffset[static_cast<size_t>(layer)] = {ox, oy};
  Refit();
  UpdateMoveBounds();
  Invalidate();
}

void CVXVisibleEntity::SetLayerEffects(i32 layer, bool own) {
  if (layer < 0 || layer >= VISIBLE_LAYER_SLOTS) return;
  const u32 bit = 1u << layer;
  layerEffectsMask = own ? layerEffectsMask | bit : layerEffectsMask & ~bit;
}

// ---- Drawing ----

const TVXDrawEffects* CVXVisibleEntity::EffectsFor(i32 layer) {
  const TVXEntityLayer& l = desc->layers[static_cast<size_t>(layer)];
  const i32 g = l.xray && g_ViewLocal.xRayView ? 40 : 100;
  effects.layerPercent = l.percent;
  // Three percentages multiplied: a layer at 50, the visible at 80 and an x-ray factor of 40 give
  // 16.
  effects.alpha = static_cast<u8>(i64{l.percent} * percent * g / 10000);
  return (layerEffectsMask >> layer) & 1 ? &effects : &g_DefaultDrawEffects;
}

void CVXVisibleEntity::DrawLayer(CDC& surface, const TVXZBinEntry& entry, i32 s) {
  const i32 layer = entry.layer;
  if (!desc || layer < 0 || layer >= GetLayerCount()) return;
  const size_t l = static_cast<size_t>(layer);
  const i32 stateIndex = InRangeOrZero(s, std::min<i32>(desc->stateCount, TVXEntityDescFull::STATE_SLOTS));
  const TVXEntityState& st = desc->states[static_cast<size_t>(stateIndex)];
  CVXImage* image = nullptr;
  i32 imageRow = 0;
  TPoint at{x + st.offsetX, y + st.offsetY};
  // A state takes its picture from an animation frame, from an image of its own, or from the
  // layer's image, in that order; 0xFFFF and a negative imageIdx mean that source is not used.
  if (st.animIdx != 0xFFFF) {
    const TVXEntityAnim* a = Anim(st.animIdx);
    image = a ? ImageAt(a->replaceImage[l]) : nullptr;
    imageRow = st.animFrame;
  } else if (st.imageIdx >= 0) {
    image = ImageAt(st.imageIdx);
    imageRow = st.imageRow;
  } else {
    const TVXEntityLayer& lr = desc->layers[l];
    image = ImageAt(lr.image);
    imageRow = s;
    at = {x + lr.offsetX + layerOffset[l].x, y + lr.offsetY + layerOffset[l].y};
  }
  if (!image) return;
  SelectFrame(*image, imageRow);
  image->DrawEffects(surface, at.x, at.y, EffectsFor(layer));
}

void CVXVisibleEntity::Draw(CDC& surface, TVXZBinEntry& entry) {
  if (hidden || fogHidden || !desc) return;
  const i32 layer = entry.layer;
  if (layer < 0 || layer >= GetLayerCount() || IsLayerHidden(layer)) return;
  if (IsStatic()) {
    DrawLayer(surface, entry, stateCode - VISIBLE_STATE_BASE);
    return;
  }
  const TVXEntityAnim* a = Anim(stateCode);
  if (!a) return;
  if (frame <= 0) {
    DrawLayer(surface, entry, a->startState);
    return;
  }
  if (frame >= a->frames - 1) {
    DrawLayer(surface, entry, a->endState);
    return;
  }
  const size_t l = static_cast<size_t>(layer);
  const i32 index = a->replaceImage[l];
  if (index == -1) {
    DrawLayer(surface, entry, a->startState);
    return;
  }
  CVXImage* image = ImageAt(index);
  if (!image) return;
  SelectFrame(*image, frame - 1);
  image->DrawEffects(surface, x + a->replaceOffset[l].x + layerOffset[l].x, y + a->replaceOffset[l].y + layerOffset[l].y,
                     EffectsFor(layer));
}

// ---- Hit test ----

void CVXVisibleEntity::SetLayerHidden(i32 layer, bool on) {
  if (layer < 0 || layer >= 32 || IsLayerHidden(layer) == on) return;
  // The early return has established that the bit differs, so flipping it sets the wanted value.
  hiddenLayers ^= 1u << layer;
  Invalidate();
}

bool CVXVisibleEntity::HitTest(i32 sx, i32 sy, i32* z, bool skipShadows) {
  if (!desc) return false;
  const TVXEntityAnim* a = IsStatic() ? nullptr : Anim(stateCode);
  bool hit = false;
  // Does not stop at the first hit, since a later layer may lie higher.
  for (i32 i = 0; i < GetLayerCount(); ++i) {
    if (IsLayerHidden(i)) continue;
    const size_t l = static_cast<size_t>(i);
    const TVXEntityLayer& layer = desc->layers[l];
    CVXImage* image = nullptr;
    TPoint offset{layer.offsetX, layer.offsetY};
    i32 column = 0, imageRow = 0;
    if (a) {
      // While an animation runs, only layers with a replacement image can be hit.
      if (a->replaceImage[l] == -1) continue;
      image = ImageAt(a->replaceImage[l]);
      if (!image) continue;
      offset = a->replaceOffset[l];
      // During an animation the column and the row are clamped to the image.
      column = std::clamp(row, 0, std::max(0, image->GetColumns() - 1));
      imageRow = std::clamp(frame - 1, 0, std::max(0, image->GetRows() - 1));
    } else {
      image = ImageAt(layer.image);
      if (!image) continue;
      column = row >= 0 && row < image->GetColumns() ? row : 0;
      imageRow = InRangeOrZero(stateCode - VISIBLE_STATE_BASE, image->GetRows());
    }
    if (skipShadows && image->GetDrawMode() == DRAW_SHADOW) continue;
    (void)image->SetFrame(column, imageRow);
    const i32 px = x + offset.x + layerOffset[l].x, py = y + offset.y + layerOffset[l].y;
    const TRect frameRect = Moved(image->GetFrameRect(), px, py);
    if (frameRect.IsEmpty() || !TPoint{sx, sy}.IsInRect(frameRect)) continue;
    if (image->IsTransparentAt(sx - px, sy - py)) continue;
    // Raises *z and does not lower it, so the caller has to give it a start value: from 0, hits at
    // z 10 and 30 leave 30.
    if (z) *z = std::max(*z, layer.z);
    hit = true;
  }
  return hit;
}
