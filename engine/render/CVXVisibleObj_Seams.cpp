// The renderer's side of the world's and the view's seams: objects near the
// view get visible objects, decoration cells get decoration visibles, and the
// view's pick tests their pixels.

#include <set>
#include <vector>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/ViewMessages.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/MapCells.h"
#include "engine/world/WorldMessages.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The cast fails with null for other kinds of visible, which is why each user checks the result
// before touching entity members.
CVXVisibleEntity* AsEntity(CVXVisible* visible) { return ObjectCast<CVXVisibleEntity>(visible); }

bool IsNearView(CVXMapObj& object) {
  if (!g_VisibleManager) return false;
  const TRect& view = g_VisibleManager->GetViewRect();
  if (view.IsEmpty()) return false;
  const TPoint screen = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  // A position inside the view settles it without building a rect. Otherwise the object's screen
  // rect decides, which for a running animation also covers the current point of the movement.
  if (screen.IsInRect(view)) return true;
  TRect r;
  MapObjScreenRect(object, &r);
  return !r.IsEmpty() && r.Overlaps(view);
}

// The world's visibles: made, shown, moved and deleted through the objects.
class TWorldVisibles final : public IVXWorldVisibles {
 public:
  // The global qualifier is needed: a plain IsNearView would find this member and call itself
  // without end.
  bool IsNearView(CVXMapObj& object) override { return ::IsNearView(object); }

  CVXVisible* CreateObjVisible(CVXMapObj& object) override {
    const auto* desc = static_cast<const TVXEntityDescFull*>(object.GetEntity());
    // Null tells the world that this object has nothing to show: either no description or one
    // without layers.
    if (!desc || desc->layerCount < 1) return nullptr;
    // Owned by the object through its visible pointer (or deleted by the view).
    auto* visible = new CVXVisibleObj(object);
    visible->row = static_cast<i32>(object.GetDirectionFrame());
    // Start resets the threads and calls back into the owner's UpdateVisibleAnim. This works
    // because the constructor has already set the owner's Visible pointer, and the row is in place
    // by then.
    visible->Start();
    if (g_Fog) g_Fog->ApplyToVisible(*visible);
    return visible;
  }

  void DeleteVisible(CVXVisible* visible) override {
    // What it covered is drawn again without it.
    visible->Invalidate();
    // The pointer is dead after this. A CVXVisibleObj clears its owner's Visible itself, so an
    // object must not read its visible again after asking for the deletion.
    delete visible;
  }

  void InvalidateVisible(CVXVisible* visible) override { visible->Invalidate(); }

  void ShowVisibleState(CVXVisible* visible, i32 state, u32 row, const TPoint* mapPos) override {
    CVXVisibleEntity* e = AsEntity(visible);
    if (!e) return;
    // The position is optional; when given, it is in map coordinates and is projected before
    // SetState sees it.
    if (!mapPos) {
      e->SetState(state, static_cast<i32>(row));
      return;
    }
    const TPoint screen = CVXVisibleManager::MapToScreen(mapPos->x, mapPos->y);
    e->SetState(state, static_cast<i32>(row), &screen);
  }

  void PlayVisibleAnim(CVXVisible* visible, i32 anim, u32 t0, u32 row, TPoint from, TPoint to, u32 duration) override {
    CVXVisibleEntity* e = AsEntity(visible);
    if (!e) return;
    // The world speaks in map points and the visible moves in screen points, so both ends are
    // converted once, at the start of the animation.
    const TPoint a = CVXVisibleManager::MapToScreen(from.x, from.y);
    const TPoint b = CVXVisibleManager::MapToScreen(to.x, to.y);
    e->StartAnimation(anim, t0, static_cast<i32>(row), a.x, a.y, b.x, b.y, duration);
  }

  void SetVisibleRow(CVXVisible* visible, u32 row) override {
    // Only the row is stored; nothing is invalidated here, so a caller that wants the change drawn
    // has to see to that.
    if (CVXVisibleEntity* e = AsEntity(visible)) e->row = static_cast<i32>(row);
  }

  void FitVisibleRect(CVXVisible* visible) override {
    // Uses the position stored in the visible, not the owner's, so the two must agree before this
    // is called.
    if (CVXVisibleEntity* e = AsEntity(visible)) e->SetRect(e->DescBoundsAt(e->x, e->y));
  }

  bool HasDecorCellVisibles() override { return true; }
  void CreateDecorCellVisible(u32 value, TPoint cell, const TRect* previousView) override {
    ::CreateDecorCellVisible(value, cell, previousView);
  }

  void InvalidateView() override {
    if (g_VisibleManager) g_VisibleManager->InvalidateAll();
  }

  // Each visible once, though it may own an entry per layer.
  void InvalidateAllVisibles() override {
    if (!g_VisibleManager) return;
    std::vector<TVXZBinEntry*> entries;
    g_VisibleManager->CollectEntries(entries, true);
    // The set lets a visible with several entries through once: its second and later inserts
    // report false and are skipped.
    std::set<CVXVisible*> done;
    for (TVXZBinEntry* entry : entries) {
      if (entry->visible && done.insert(entry->visible).second) entry->visible->Invalidate();
    }
  }

  void InvalidateScreenRect(const TRect& rect) override {
    if (g_VisibleManager) (void)g_VisibleManager->InvalidateRect(rect);
  }

  bool VisibleScreenRect(CVXMapObj& object, TRect& out) override {
    // The rect itself could be worked out without a visible, but only an object that has one
    // counts as covering part of the screen.
    if (!object.Visible) return false;
    MapObjScreenRect(object, &out);
    return !out.IsEmpty();
  }

  // False also when no fog exists.
  bool IsFogShown() override { return g_Fog && g_Fog->IsShown(); }
};

// The entity descriptions as the world reads them.
class TWorldEntities final : public IVXWorldEntities {
 public:
  TVXEntityDesc* LoadEntity(const char* name) override { return LoadEntityForWorld(name); }

  // The entity's typed points as map points: each offset is taken from the
  // object's screen point and projected back onto the map.
  u32 EntityDestLockPoints(CVXMapObj& object, TVXDestLockPoint* out, u32 max) override {
    // Returns how many points were written, at most max. Without a description it returns 0 and
    // leaves out alone.
    const auto* desc = static_cast<const TVXEntityDescFull*>(object.GetEntity());
    if (!desc) return 0;
    const TPoint screen = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
    u32 n = 0;
    for (const TVXEntityPoint& p : desc->points) {
      if (n >= max) break;
      // Type 0 and off-screen points are passed over without using up room: with max 1, a point of
      // type 0 followed by a valid one of type 4 still yields the second.
      if (p.type == 0) continue;
      const i32 sx = screen.x + p.x, sy = screen.y + p.y;
      if (sx < 0 || sy < 0) continue;
      out[n++] = {CVXVisibleManager::ScreenToMap(sx, sy), p.type};
    }
    return n;
  }
};

// The view's pick, refits and frames.
class TViewObjects final : public IVXViewObjects {
 public:
  i32 HitTestObject(CVXMapObj& object, i32 sx, i32 sy, i32* z) override {
    CVXVisibleEntity* e = AsEntity(object.Visible);
    // Keeps "nothing to test" (-1) apart from "tested and missed" (0), so the caller can treat an
    // object without an entity visible differently.
    if (!e) return -1;
    return e->HitTest(sx, sy, z, true) ? 1 : 0;
  }
  // Falls back to 0 without a script class, and does not raise a negative radius as
  // SelectionRadius does.
  i32 UnitRadius(CVXMapObj& unit) override { return unit.GetScriptClass() ? unit.GetScriptClass()->radius : 0; }
  void RefreshAllVisibleObjRects() override { ::RefreshAllVisibleObjRects(); }
  void BeginFrame() override {
    if (g_TranslucentUnits) g_TranslucentUnits->BeginFrame();
  }
};

}  // namespace

// The order of members matters. They are built from top to bottom and destroyed in reverse, so the
// three services exist before they are registered, and the subscriptions and registrations end
// before the services they rely on are gone.
struct CVXVisibleSeams::TParts {
  TWorldVisibles worldVisibles;
  TWorldEntities worldEntities;
  TViewObjects viewObjects;
  TServiceRegistration<IVXWorldVisibles> worldVisiblesRegistration{g_WorldVisibles, worldVisibles};
  TServiceRegistration<IVXWorldEntities> worldEntitiesRegistration{g_WorldEntities, worldEntities};
  TServiceRegistration<IVXViewObjects> viewObjectsRegistration{g_ViewObjects, viewObjects};
  // The objects and decoration cells near the new view get their visibles.
  TSubscription<const TRect&, const TRect&> visibles{g_ViewMoved, ViewMovedOrder::VISIBLES,
                                                     [](const TRect& view, const TRect& oldView) {
                                                       TRect mapArea;
                                                       if (!g_VisibleManager || !g_CurrentMap) return;
                                                       // The view's rect is turned into a map area first;
                                                       // if that fails, neither objects nor decorations are
                                                       // touched.
                                                       if (!g_VisibleManager->NearViewMapArea(view, &mapArea)) return;
                                                       g_CurrentMap->RefreshObjectVisibles(TRectArea(mapArea),
                                                                                           0xFFFFFFFF);
                                                       // The old view is passed along for the decorations
                                                       // only; the refresh of the objects works from the
                                                       // new area alone.
                                                       g_CurrentMap->CreateDecorVisibles(mapArea, &oldView);
                                                     }};
  // A subscription of its own, so that its order constant, not its place in this struct, sets when
  // it runs among the listeners of a view move.
  TSubscription<const TRect&, const TRect&> coverGrid{g_ViewMoved, ViewMovedOrder::COVER_GRID,
                                                      [](const TRect&, const TRect&) {
                                                        if (g_TranslucentUnits) g_TranslucentUnits->RebuildCoverGrid();
                                                      }};
  TSubscription<const TRect&, const TRect&> fog{g_ViewMoved, ViewMovedOrder::FOG, [](const TRect&, const TRect&) {
                                                  // The globals are looked up on each move rather than
                                                  // captured, so the fog may be created or removed
                                                  // while the subscription lives.
                                                  if (g_Fog) g_Fog->RefreshFogHidden();
                                                }};
  // A new map: the view's scroll bounds follow.
  TSubscription<> mapBounds{g_MapBoundsChanged, MapBoundsChangedOrder::RENDER, [] {
                              if (g_VisibleManager) g_VisibleManager->RecalcScrollBounds();
                            }};
};

CVXVisibleSeams::CVXVisibleSeams() : parts(std::make_unique<TParts>()) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// TParts, which only this file defines.
CVXVisibleSeams::~CVXVisibleSeams() = default;
