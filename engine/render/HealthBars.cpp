#include "engine/render/HealthBars.h"

#include <algorithm>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/ViewLocalState.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

CVXHealthBars* g_HealthBars = nullptr;

namespace {

constexpr u16 SOLID = 0xFFFF;

i16 Narrow(i32 v) { return static_cast<i16>(v); }

// The pixels of one row from a to b, both included, in either order.
void FillRun(CDC& surface, i16 a, i16 b, i16 y, u32 colour) {
  surface.FillRect(TWinRect{std::min(a, b), y, std::max(a, b), y}, colour);
}

}  // namespace

CVXHealthBars::CVXHealthBars() {
  g_HealthBars = this;
  entry.Insert(this, HEALTH_BARS_Z, 0);
  FollowView();
}

CVXHealthBars::~CVXHealthBars() {
  entry.Unlink();
  if (g_HealthBars == this) g_HealthBars = nullptr;
}

void CVXHealthBars::FollowView() {
  FollowViewRect(*this, entry);
}

bool CVXHealthBars::OnViewMoved() {
  FollowView();
  return false;
}

void CVXHealthBars::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  if (g_ViewLocal.healthBarMode == 0 || !g_VisibleManager) return;
  // A bar lies within its visible's rect: the visibles of the region drawn
  // are all whose bars can show in it.
  u32 mask = 0;
  const std::vector<TVXZBinEntry*>& entries = g_VisibleManager->DrawnEntries(&mask);
  for (size_t i = 0; i < entries.size(); ++i) {
    PrefetchAhead(entries, i);
    const TVXZBinEntry* e = entries[i];
    if (e->layer != 0 || !e->visible || !(e->visible->regionMask & mask)) continue;
    CVXVisibleObj* vo = ObjectCast<CVXVisibleObj>(e->visible);
    if (!vo || vo->barColour == -1 || vo->IsHidden() || vo->IsFogHidden()) continue;
    const i32 h = vo->BarRadius();
    const i32 left = vo->x - h, right = vo->x + h - 1, y0 = vo->y + vo->barY;
    CVXMapObj* owner = vo->GetOwner();
    if (owner && (owner->dwFlags & MAPOBJ_UNIT) && carriesImportantItem && carriesImportantItem(*owner)) {
      TWinRect frame;
      frame.left = Narrow(right - 2), frame.top = Narrow(y0 - 1), frame.right = Narrow(right + 2), frame.bottom = Narrow(y0 + 1);
      surface.DrawRect(frame, 0xFFFF, SOLID);
    }
    const u32 colour = static_cast<u32>(vo->barColour);
    const i32 end = left + vo->barLength;
    // Each line of the bar is a run of pixels, both ends included, filled
    // at once rather than pixel by pixel.
    for (const i32 row : {y0, y0 + 1}) {
      FillRun(surface, Narrow(left), Narrow(end), Narrow(row), colour);
      if (Narrow(end) < Narrow(right)) FillRun(surface, Narrow(end), Narrow(right), Narrow(row), 0);
    }
  }
}
