/*
 * Gives a map object its on-screen form: the entity's layer entries plus one extra entry for the
 * selection highlight, all drawn through the same Draw. The constructor projects the owner's map
 * position, links the entries and sets the owner's Visible pointer; the destructor undoes both.
 * Rects come from the base class and are widened for the highlight and the bar, so a refit covers
 * these too. The free functions work out an object's rect without a visible, and refresh one
 * visible or all those in the z-bins.
 */
#include "engine/render/CVXVisibleObj.h"

#include <algorithm>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/render/Colours.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/base/SyncGuard.h"

namespace {

ThreadManager* AsyncManager() { return g_GameTimers ? &g_GameTimers->asyncManager : nullptr; }

// Every entity the renderer is handed comes from its own cache, which makes
// the full descriptions.
TVXEntityDescFull* FullDesc(TVXEntityDesc* entity) { return static_cast<TVXEntityDescFull*>(entity); }

// The entity's bounds at a screen point taken as 16-bit values.
TRect BoundsAt(const TVXEntityDescFull& desc, TPoint screen) {
  // The offset wraps to 16 bits: a screen x of 40000 shifts the bounds by -25536. Empty bounds
  // come back unshifted.
  TRect r = desc.bounds;
  if (r.IsEmpty()) return r;
  r.Offset(static_cast<i16>(screen.x), static_cast<i16>(screen.y));
  return r;
}

}  // namespace

CVXVisibleObj::CVXVisibleObj(CVXMapObj& mapObj)
    : CVXVisibleEntity(FullDesc(mapObj.GetEntity()), AsyncManager()), owner(&mapObj) {
  const TPoint screen = CVXVisibleManager::MapToScreen(mapObj.Pos.x, mapObj.Pos.y);
  x = screen.x, y = screen.y;
  if (desc) {
    InsertLayerEntries();
    highlightEntry.Insert(this, HIGHLIGHT_Z, -1);
  }
  mapObj.Visible = this;
}

CVXVisibleObj::~CVXVisibleObj() {
  UnlinkLayerEntries();
  highlightEntry.Unlink();
  // Cleared only while it still names this visible, so another one set on the owner in the
  // meantime keeps its link.
  if (owner && owner->Visible == static_cast<CVXVisible*>(this)) owner->Visible = nullptr;
}

i32 CVXVisibleObj::SelectionRadius() const {
  const CVXScriptClass* c = owner ? owner->GetScriptClass() : nullptr;
  return c ? std::max(0, c->radius) : 0;
}

i32 CVXVisibleObj::BarRadius() const { return SelectionRadius(); }

TRect CVXVisibleObj::WithExtras(TRect r) const {
  if (highlight != -1) {
    const i32 s = SelectionRadius();
    // Relative to the position and twice as tall as wide: radius 20 with zero offsets gives left
    // -20, top -39, right 20, bottom 41.
    r = UniteRects(r, {highlightDX - s, highlightDY + 1 - 2 * s, highlightDX + s, highlightDY + 1 + 2 * s});
  }
  if (barColour != -1) {
    const i32 h = BarRadius();
    r.left = std::min(r.left, -h);
    r.top = std::min(r.top, barY - 1);
    r.right = std::max(r.right, h);
  }
  return r;
}

TRect CVXVisibleObj::GetCurrentRect() { return WithExtras(CVXVisibleEntity::GetCurrentRect()); }
TRect CVXVisibleObj::GetStateRect(i32 s) { return WithExtras(CVXVisibleEntity::GetStateRect(s)); }

void CVXVisibleObj::UpdateEntries() {
  if (highlightEntry.IsLinked() && g_VisibleManager) {
    // The entry takes the new position before the re-sort, so that it is filed where the visible
    // now stands.
    highlightEntry.x = x;
    highlightEntry.y = y;
    g_VisibleManager->ResortEntry(highlightEntry);
  }
  CVXVisibleEntity::UpdateEntries();
}

void CVXVisibleObj::Start() {
  if (GetThreadManager()) {
    KillAllThreads();
    AllocThreadSlots();
  }
  if (owner) owner->UpdateVisibleAnim();
}

void CVXVisibleObj::Draw(CDC& surface, TVXZBinEntry& entry) {
  if (hidden || fogHidden) return;
  if (&entry != &highlightEntry) {
    CVXVisibleEntity::Draw(surface, entry);
    return;
  }
  if (highlight == -1 || !g_VisibleManager) return;
  const TRect& scroll = g_VisibleManager->GetScrollBounds();
  // The test uses the position, not the shifted centre, so a highlight goes undrawn once its
  // visible stands outside the scroll bounds.
  if (!TPoint{x, y}.IsInRect(scroll)) return;
  const i32 r = SelectionRadius();
  const u32 value = static_cast<u32>(highlight);
  if (flatHighlight == 0) {
    if (!g_CurrentMap) return;
    // The circle lies on the ground, so its shifted screen centre is projected back to map
    // coordinates; the ellipse below stays in screen pixels.
    const TPoint ground = CVXVisibleManager::ScreenToMap(x + highlightDX, y + highlightDY);
    DrawCircleOutline(surface, *g_CurrentMap, ground.x, ground.y, r, value);
  } else {
    (void)DrawScreenEllipse(surface, x + highlightDX, y + highlightDY, r, value);
  }
}

void MapObjScreenRect(CVXMapObj& object, TRect* out) {
  *out = TRect{};
  const TVXEntityDescFull* desc = FullDesc(object.GetEntity());
  if (!desc) return;
  const TPoint at = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  *out = BoundsAt(*desc, at);
  if (object.GetRunningAnim() < 0) return;
  const TPoint now = object.GetCurrentPos();
  *out = UniteRects(*out, BoundsAt(*desc, CVXVisibleManager::MapToScreen(now.x, now.y)));
}

void RefreshVisibleObjRect(CVXVisible& visible) {
  CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(&visible);
  if (!vo || !vo->GetOwner()) return;
  // Invalidated twice on purpose: here for the area covered so far, and after the refit for the
  // new one.
  vo->Invalidate();
  vo->GetOwner()->UpdateVisibleAnim();
  vo->Refit();
  vo->Invalidate();
}

void RefreshAllVisibleObjRects() {
  if (!g_VisibleManager) return;
  // Collected first: refitting re-sorts entries under the walk.
  std::vector<CVXVisibleObj*> objects;
  for (TVXZBinEntry* e = g_VisibleManager->BeginVisibles(); e; e = g_VisibleManager->IterNext(e)) {
    // Layer 0 picks one entry per visible; the highlight entry is inserted with layer -1 and drops
    // out here.
    if (e->layer != 0 || !e->visible) continue;
    if (CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(e->visible)) objects.push_back(vo);
  }
  for (CVXVisibleObj* vo : objects) RefreshVisibleObjRect(*vo);
}
