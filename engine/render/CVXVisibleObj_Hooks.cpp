// The renderer's side of the world's and the view's hooks: objects near the
// view get visible objects, decoration cells get decoration visibles, and the
// view's pick tests their pixels.

#include <set>
#include <vector>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/ViewHooks.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Gives null for a visible that is not a CVXVisibleEntity; the functions below then do nothing, or
// answer -1 in the pick.
CVXVisibleEntity* AsEntity(CVXVisible* visible) { return ObjectCast<CVXVisibleEntity>(visible); }

bool IsNearView(CVXMapObj& object) {
  if (!g_VisibleManager) return false;
  const TRect& view = g_VisibleManager->GetViewRect();
  if (view.IsEmpty()) return false;
  const TPoint screen = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  // The cheap point test comes first. The rect test catches an object standing outside whose
  // picture reaches in: with the view's left edge at 100, a screen x of 90 and bounds from -30 to
  // 30 give a rect from 60 to 120, which overlaps if the heights do too.
  if (screen.IsInRect(view)) return true;
  TRect r;
  MapObjScreenRect(object, &r);
  return !r.IsEmpty() && r.Overlaps(view);
}

CVXVisible* CreateObjVisible(CVXMapObj& object) {
  const auto* desc = static_cast<const TVXEntityDescFull*>(object.GetEntity());
  // An entity with no layers has nothing to draw, so the object gets null and stays without a
  // visible.
  if (!desc || desc->layerCount < 1) return nullptr;
  // Owned by the object through its visible pointer (or deleted by the view).
  auto* visible = new CVXVisibleObj(object);
  // The row is set before Start, which has the owner re-apply its animation; the fog is applied
  // last, to a visible that is already set up.
  visible->row = static_cast<i32>(object.GetDirectionFrame());
  visible->Start();
  if (g_Fog) g_Fog->ApplyToVisible(*visible);
  return visible;
}

void DeleteVisible(CVXVisible* visible) {
  // What it covered is drawn again without it.
  visible->Invalidate();
  // For a map object's visible the destructor also unlinks the entries and clears the owner's
  // pointer, so the invalidation has to come first.
  delete visible;
}

void InvalidateVisible(CVXVisible* visible) { visible->Invalidate(); }

void ShowVisibleState(CVXVisible* visible, i32 state, u32 row, const TPoint* mapPos) {
  CVXVisibleEntity* e = AsEntity(visible);
  if (!e) return;
  // A null position is allowed: the state and row are then set without passing a screen point.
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
  // Both ends of the movement are projected here because StartAnimation takes screen points; the
  // start time and duration pass through unchanged.
  const TPoint a = CVXVisibleManager::MapToScreen(from.x, from.y);
  const TPoint b = CVXVisibleManager::MapToScreen(to.x, to.y);
  e->StartAnimation(anim, t0, static_cast<i32>(row), a.x, a.y, b.x, b.y, duration);
}

void SetVisibleRow(CVXVisible* visible, u32 row) {
  if (CVXVisibleEntity* e = AsEntity(visible)) e->row = static_cast<i32>(row);
}

void FitVisibleRect(CVXVisible* visible) {
  // Fits around the x and y the visible holds at the time of the call, so a move has to be stored
  // first.
  if (CVXVisibleEntity* e = AsEntity(visible)) e->SetRect(e->DescBoundsAt(e->x, e->y));
}

void RefreshObjectVisiblesHook(const TRect& mapArea, const TRect& oldView) {
  // Without a current map there are no objects to refresh and the call does nothing.
  if (g_CurrentMap) g_CurrentMap->RefreshObjectVisibles(TRectArea(mapArea), 0xFFFFFFFF);
}

void CreateDecorVisiblesHook(const TRect& mapArea, const TRect& oldView) {
  if (g_CurrentMap) g_CurrentMap->CreateDecorVisibles(mapArea, &oldView);
}

// Three answers: 1 for a hit, 0 for a miss, and -1 when the object has no entity visible to test.
// With -1, z is left untouched.
i32 HitTestObject(CVXMapObj& object, i32 sx, i32 sy, i32* z) {
  CVXVisibleEntity* e = AsEntity(object.Visible);
  if (!e) return -1;
  return e->HitTest(sx, sy, z, true) ? 1 : 0;
}

void InvalidateView() {
  if (g_VisibleManager) g_VisibleManager->InvalidateAll();
}

void RebuildCoverGridHook() {
  if (g_TranslucentUnits) g_TranslucentUnits->RebuildCoverGrid();
}

void FogRefreshHook() {
  if (g_Fog) g_Fog->RefreshFogHidden();
}

void BeginFrameHook() {
  if (g_TranslucentUnits) g_TranslucentUnits->BeginFrame();
}

// The entity's typed points as map points: each offset is taken from the
// object's screen point and projected back onto the map.
u32 EntityDestLockPoints(CVXMapObj& object, TVXDestLockPoint* out, u32 max) {
  const auto* desc = static_cast<const TVXEntityDescFull*>(object.GetEntity());
  if (!desc) return 0;
  const TPoint screen = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  u32 n = 0;
  for (const TVXEntityPoint& p : desc->points) {
    // Skipped points take no slot in the output. With max 2 and point types 0, 3, 5 and 7, all on
    // screen, types 3 and 5 are written and 2 is returned.
    if (n >= max) break;
    if (p.type == 0) continue;
    const i32 sx = screen.x + p.x, sy = screen.y + p.y;
    // Points left of or above the screen origin are dropped: an object at screen x 100 with a
    // point offset of -120 gives -20.
    if (sx < 0 || sy < 0) continue;
    out[n++] = {CVXVisibleManager::ScreenToMap(sx, sy), p.type};
  }
  return n;
}

void MapBoundsChanged() {
  if (g_VisibleManager) g_VisibleManager->RecalcScrollBounds();
}

// Each visible once, though it may own an entry per layer.
void InvalidateAllVisibles() {
  if (!g_VisibleManager) return;
  std::vector<TVXZBinEntry*> entries;
  g_VisibleManager->CollectEntries(entries, true);
  std::set<CVXVisible*> done;
  for (TVXZBinEntry* entry : entries) {
    // The second member of insert's result is true only the first time a visible is seen, so three
    // entries of one visible lead to a single Invalidate.
    if (entry->visible && done.insert(entry->visible).second) entry->visible->Invalidate();
  }
}

void InvalidateScreenRect(const TRect& rect) {
  if (g_VisibleManager) (void)g_VisibleManager->InvalidateRect(rect);
}

bool VisibleScreenRect(CVXMapObj& object, TRect& out) {
  // An object without a visible answers false and leaves out untouched. Otherwise out is written
  // even when the answer is false, and is then empty.
  if (!object.Visible) return false;
  MapObjScreenRect(object, &out);
  return !out.IsEmpty();
}

bool IsFogShown() { return g_Fog && g_Fog->IsShown(); }

// An object without a script class has radius 0. The class's value is passed on as it stands,
// whereas SelectionRadius raises negative ones to 0.
i32 UnitRadius(CVXMapObj& unit) { return unit.GetScriptClass() ? unit.GetScriptClass()->radius : 0; }

// Fills every hook, or clears every one.
void SetVisibleHooks(bool install) {
  // Generic because the hooks have different function pointer types; each call returns its own
  // type, either the function or null.
  const auto pick = [install](auto hook) { return install ? hook : nullptr; };
  // Installing and clearing share this one list, so a hook added here is also cleared on
  // uninstall. The entries are spread over three tables: the world's, the view's and the map
  // window's.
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
  w.entityDestLockPoints = pick(&EntityDestLockPoints);
  w.mapBoundsChanged = pick(&MapBoundsChanged);
  w.invalidateAllVisibles = pick(&InvalidateAllVisibles);
  w.invalidateScreenRect = pick(&InvalidateScreenRect);
  w.visibleScreenRect = pick(&VisibleScreenRect);
  w.isFogShown = pick(&IsFogShown);
  g_ViewHooks.refreshObjectVisibles = pick(&RefreshObjectVisiblesHook);
  g_ViewHooks.createDecorVisibles = pick(&CreateDecorVisiblesHook);
  g_ViewHooks.hitTestObject = pick(&HitTestObject);
  g_ViewHooks.unitRadius = pick(&UnitRadius);
  g_MapWndHooks.refreshAllVisibleObjRects = pick(&RefreshAllVisibleObjRects);
  g_ViewHooks.rebuildCoverGrid = pick(&RebuildCoverGridHook);
  g_ViewHooks.fogRefresh = pick(&FogRefreshHook);
  g_MapWndHooks.beginFrame = pick(&BeginFrameHook);
}

}  // namespace

void InstallVisibleHooks() { SetVisibleHooks(true); }
// Puts null in every slot that installing filled, whatever it holds at that moment; an earlier
// value is not restored.
void UninstallVisibleHooks() { SetVisibleHooks(false); }
