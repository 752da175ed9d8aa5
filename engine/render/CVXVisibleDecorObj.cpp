/*
 * Shows map decorations, either cells of the decoration grid or standalone objects, as entity
 * pictures that play an animation now and then. A visible is built and linked into the z-bins
 * first and started afterwards; its play thread then alternates between a run of the animation and
 * an idle pause, while a count shared by the whole view limits how many run together. The free
 * functions make grid visibles for cells that meet the view and rebuild them when the map changes.
 * A grid visible has no object pointer, which is how the rebuild recognises it.
 */
#include "engine/render/CVXVisibleDecorObj.h"

#include <algorithm>

#include "engine/core/GameTimers.h"
#include "engine/render/DecorObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/ViewLocalState.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapCells.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"


namespace {

// With no game timers the manager is null, and Start then shows the state without arming the play
// thread.
ThreadManager* RealTimeManager() { return g_GameTimers ? &g_GameTimers->realTimeManager : nullptr; }

// The decoration types' entities come from the renderer's cache (full descriptions).
TVXEntityDescFull* TypeDesc(u32 value) {
  return static_cast<TVXEntityDescFull*>(g_DecorTypes.entities[value & 0xFF]);
}

// The map point of a decoration: the cell corner plus its place, kept on the map.
TPoint DecorPoint(u32 value, TPoint cell) {
  const TPoint offset = DecorCellOffset(value);
  TPoint p{cell.x + offset.x, cell.y + offset.y};
  if (g_CurrentMap) (void)p.ClampToRect(g_CurrentMap->GetBounds());
  return p;
}

bool HasAnimations(const TVXEntityDescFull* desc) {
  return desc && std::any_of(desc->animRecords.begin(), desc->animRecords.end(), [](const auto& a) { return a != nullptr; });
}

}  // namespace

CVXVisibleDecorObj::CVXVisibleDecorObj(TPoint cell, u32 value)
    : CVXVisibleEntity(TypeDesc(value), RealTimeManager()), gridCell(cell), gridValue(value) {
  const TPoint p = DecorPoint(value, cell);
  const TPoint screen = CVXVisibleManager::MapToScreen(p.x, p.y);
  x = screen.x, y = screen.y;
  // The low byte is the type and the next six bits pick the phase: value 0x0305 reads entry 3 of
  // type 5.
  idleDelay = static_cast<i32>(g_DecorTypes.animPhases[value & 0xFF][(value >> 8) & 63]);
  InsertLayerEntries();
}

CVXVisibleDecorObj::CVXVisibleDecorObj(CVXDecorObj& object, i32 newVariation, i32 newAnimIndex, i32 newIdleDelay)
    : CVXVisibleEntity(static_cast<TVXEntityDescFull*>(object.GetEntity()), RealTimeManager()),
      variation(newVariation),
      animIndex(newAnimIndex),
      idleDelay(newIdleDelay),
      decorObj(&object) {
  const TPoint screen = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  x = screen.x, y = screen.y;
  InsertLayerEntries();
  object.Visible = this;
}

CVXVisibleDecorObj::~CVXVisibleDecorObj() {
  // The object may point at a newer visible by now, so only a link to this one is cleared.
  if (decorObj && decorObj->Visible == static_cast<CVXVisible*>(this)) decorObj->Visible = nullptr;
  // A visible deleted in the middle of a play gives its place back, or the limit would shrink for
  // good.
  if (playing) --g_ViewLocal.decorAnimCount;
  UnlinkLayerEntries();
}

void CVXVisibleDecorObj::Start() {
  if (GetThreadManager()) {
    KillAllThreads();
    AllocThreadSlots();
  }
  if (decorObj) decorObj->UpdateVisibleAnim();
  const TPoint here{x, y};
  SetState(0, variation, &here);
  if (GetThreadManager() && HasAnimations(desc)) (void)SetThreadDelay(DECOR_PLAY_THREAD_ID, 0);
}

void CVXVisibleDecorObj::OnThread(TVXThread& thread) {
  if (thread.id == DECOR_PLAY_THREAD_ID) {
    Play(thread);
  } else {
    CVXVisibleEntity::OnThread(thread);
  }
}

// A firing can end a play, begin one or do both. With a duration of 1200 and an idleDelay of 500,
// a play starts, ends 1200 later, and the next starts after 500 more; with an idleDelay of 0 the
// firing that ends one play starts the next.
void CVXVisibleDecorObj::Play(TVXThread& thread) {
  const TVXEntityAnim* a = Anim(animIndex);
  // A play of no length would fire again in the same pass for ever.
  const u32 length = static_cast<u32>(std::max(1, a ? a->duration : 0));
  if (!g_ViewLocal.noObjectAnimations) {
    if (!animating || !a) return;
    if (playing) {
      --g_ViewLocal.decorAnimCount;
      playing = 0;
      if (idleDelay > 0) {
        (void)RescheduleThreadDelay(thread, static_cast<u32>(idleDelay));
        return;
      }
    }
    // With every place taken nothing starts, but the thread is still rescheduled below and asks
    // again one animation length later.
    if (g_ViewLocal.decorAnimCount < DECOR_MAX_PLAYING) {
      StartAnimation(animIndex, Now(), variation, x, y, x, y, 0);
      playing = 1;
      ++g_ViewLocal.decorAnimCount;
    }
  }
  (void)RescheduleThreadDelay(thread, length);
}

void DecorScreenRect(u32 value, i32 x, i32 y, TRect* out) {
  *out = TRect{};
  const TVXEntityDescFull* desc = TypeDesc(value);
  if (!desc || desc->bounds.IsEmpty()) return;
  const TPoint p = DecorPoint(value, {x, y});
  const TPoint screen = CVXVisibleManager::MapToScreen(p.x, p.y);
  *out = desc->bounds;
  out->Offset(screen.x, screen.y);
}

void CreateDecorCellVisible(u32 value, TPoint cell, const TRect* previousView) {
  if (!g_VisibleManager || !TypeDesc(value)) return;
  TRect r;
  DecorScreenRect(value, cell.x, cell.y, &r);
  if (r.IsEmpty() || !r.Overlaps(g_VisibleManager->GetViewRect())) return;
  // A cell that met the previous view is taken to have its visible already; making another would
  // draw it twice.
  if (previousView && r.Overlaps(*previousView)) return;
  // Owned by the visibles manager from here: the view deletes it when it leaves.
  auto* visible = new CVXVisibleDecorObj(cell, value);
  visible->Start();
}

void RefreshDecorVisibles() {
  if (!g_VisibleManager || !g_CurrentMap) return;
  g_VisibleManager->DeleteVisiblesIf([](CVXVisible& v) {
    const CVXVisibleDecorObj* d = ObjectCast<CVXVisibleDecorObj>(&v);
    return d && !d->GetDecorObj();
  });
  const TRect& scroll = g_VisibleManager->GetScrollBounds();
  if (!scroll.IsEmpty()) g_CurrentMap->CreateDecorVisibles(g_VisibleManager->ScreenRectToMapRectClamped(scroll), nullptr);
  TRect area = g_VisibleManager->GetViewRect();
  if (area.IsEmpty()) return;
  area.Inflate(512, 512, 512, 767);
  if (!scroll.IsEmpty()) area.Intersect(scroll);
  if (area.IsEmpty()) return;
  g_CurrentMap->RecreateObjectVisiblesInArea(TRectArea(g_VisibleManager->ScreenRectToMapRectClamped(area)));
}
