// The renderer's side of the world's and the view's hooks: objects near the
// view get visible objects, decoration cells get decoration visibles, and the
// view's pick tests their pixels.

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/ViewHooks.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "zovm/base/SyncGuard.h"

namespace {

CVXVisibleEntity* AsEntity(CVXVisible* visible) { return ObjectCast<CVXVisibleEntity>(visible); }

bool IsNearView(CVXMapObj& object) {
  if (!g_VisibleManager) return false;
  const TRect& view = g_VisibleManager->GetViewRect();
  if (view.IsEmpty()) return false;
  const TPoint screen = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  if (screen.IsInRect(view)) return true;
  TRect r;
  MapObjScreenRect(object, &r);
  return !r.IsEmpty() && r.Overlaps(view);
}

CVXVisible* CreateObjVisible(CVXMapObj& object) {
  const auto* desc = static_cast<const TVXEntityDescFull*>(object.GetEntity());
  if (!desc || desc->layerCount < 1) return nullptr;
  // Owned by the object through its visible pointer (or deleted by the view).
  auto* visible = new CVXVisibleObj(object);
  visible->row = static_cast<i32>(object.GetDirectionFrame());
  visible->Start();
  return visible;
}

void DeleteVisible(CVXVisible* visible) {
  // What it covered is drawn again without it.
  visible->Invalidate();
  delete visible;
}

void InvalidateVisible(CVXVisible* visible) { visible->Invalidate(); }

void ShowVisibleState(CVXVisible* visible, i32 state, u32 row, const TPoint* mapPos) {
  CVXVisibleEntity* e = AsEntity(visible);
  if (!e) return;
  if (!mapPos) {
    e->SetState(state, static_cast<i32>(row));
    return;
  }
  const TPoint screen = CVXVisibleManager::MapToScreen(mapPos->x, mapPos->y);
  e->SetState(state, static_cast<i32>(row), &screen);
}

void PlayVisibleAnim(CVXVisible* visible, i32 anim, u32 t0, u32 row, TPoint from, TPoint to, u32 duration) {
  CVXVisibleEntity* e = AsEntity(visible);
  if (!e) return;
  const TPoint a = CVXVisibleManager::MapToScreen(from.x, from.y);
  const TPoint b = CVXVisibleManager::MapToScreen(to.x, to.y);
  e->StartAnimation(anim, t0, static_cast<i32>(row), a.x, a.y, b.x, b.y, duration);
}

void SetVisibleRow(CVXVisible* visible, u32 row) {
  if (CVXVisibleEntity* e = AsEntity(visible)) e->row = static_cast<i32>(row);
}

void FitVisibleRect(CVXVisible* visible) {
  if (CVXVisibleEntity* e = AsEntity(visible)) e->SetRect(e->DescBoundsAt(e->x, e->y));
}

void RefreshObjectVisiblesHook(const TRect& mapArea, const TRect& oldView) {
  if (g_CurrentMap) g_CurrentMap->RefreshObjectVisibles(TRectArea(mapArea), 0xFFFFFFFF);
}

void CreateDecorVisiblesHook(const TRect& mapArea, const TRect& oldView) {
  if (g_CurrentMap) g_CurrentMap->CreateDecorVisibles(mapArea, &oldView);
}

i32 HitTestObject(CVXMapObj& object, i32 sx, i32 sy, i32* z) {
  CVXVisibleEntity* e = AsEntity(object.Visible);
  if (!e) return -1;
  return e->HitTest(sx, sy, z, true) ? 1 : 0;
}

void InvalidateView() {
  if (g_VisibleManager) g_VisibleManager->InvalidateAll();
}

i32 UnitRadius(CVXMapObj& unit) { return unit.GetScriptClass() ? unit.GetScriptClass()->radius : 0; }

// Fills every hook, or clears every one.
void SetVisibleHooks(bool install) {
  const auto pick = [install](auto hook) { return install ? hook : nullptr; };
  TWorldHooks& w = g_WorldHooks;
  w.loadEntity = pick(&LoadEntityForWorld);
  w.isNearView = pick(&IsNearView);
  w.createObjVisible = pick(&CreateObjVisible);
  w.deleteVisible = pick(&DeleteVisible);
  w.invalidateVisible = pick(&InvalidateVisible);
  w.showVisibleState = pick(&ShowVisibleState);
  w.playVisibleAnim = pick(&PlayVisibleAnim);
  w.setVisibleRow = pick(&SetVisibleRow);
  w.fitVisibleRect = pick(&FitVisibleRect);
  w.createDecorCellVisible = pick(&CreateDecorCellVisible);
  w.invalidateView = pick(&InvalidateView);
  g_ViewHooks.refreshObjectVisibles = pick(&RefreshObjectVisiblesHook);
  g_ViewHooks.createDecorVisibles = pick(&CreateDecorVisiblesHook);
  g_ViewHooks.hitTestObject = pick(&HitTestObject);
  g_ViewHooks.unitRadius = pick(&UnitRadius);
  g_MapWndHooks.refreshAllVisibleObjRects = pick(&RefreshAllVisibleObjRects);
}

}  // namespace

void InstallVisibleHooks() { SetVisibleHooks(true); }
void UninstallVisibleHooks() { SetVisibleHooks(false); }
