/*
 * Keeps a visible's rectangle, region mask and two hiding flags in step with the visible manager.
 * Without a manager the mask is 0 and nothing is invalidated.
 */
#include "engine/render/CVXVisible.h"

#include "engine/render/CVXVisibleManager.h"
#include "zovm/base/SyncGuard.h"

CVXVisible::CVXVisible() { effects.alpha = 100; }

void CVXVisible::SetRect(i32 l, i32 t, i32 r, i32 b) {
  rect.Set(l, t, r, b);
  regionMask = g_VisibleManager ? g_VisibleManager->RegionMask(rect) : 0;
}

void CVXVisible::Invalidate() {
  if (hidden || fogHidden || !g_VisibleManager) return;
  g_VisibleManager->InvalidateRect(rect);
}

void CVXVisible::SetHidden(bool h) {
  const bool shownBefore = !(hidden || fogHidden);
  const bool shownAfter = !(h || fogHidden);
  // Redraws only if the combined state changes: hiding something already hidden by fog costs
  // nothing.
  if (shownBefore != shownAfter && g_VisibleManager) g_VisibleManager->InvalidateRect(rect);
  hidden = h ? 1 : 0;
}

void CVXVisible::SetFogHidden(bool h) {
  const bool shownBefore = !(hidden || fogHidden);
  const bool shownAfter = !(hidden || h);
  if (shownBefore != shownAfter && g_VisibleManager) g_VisibleManager->InvalidateRect(rect);
  fogHidden = h ? 1 : 0;
}

bool CVXVisible::OnViewMoved() {
  // The rectangle stays put while the view moves, so its mask must be worked out again.
  regionMask = g_VisibleManager ? g_VisibleManager->RegionMask(rect) : 0;
  return true;
}

void FollowViewRect(CVXVisible& visible, TVXZBinEntry& entry) {
  if (!g_VisibleManager) return;
  const TRect& view = g_VisibleManager->GetViewRect();
  visible.x = view.left, visible.y = view.top;
  visible.bounds = view;
  visible.SetRect(view);
  if (entry.IsLinked()) {
    // The entry takes the new position before it is sorted again.
    entry.x = visible.x, entry.y = visible.y;
    g_VisibleManager->ResortEntry(entry);
  }
}
