#pragma once

#include "engine/render/TVXDrawEffects.h"
#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

class CDC;
struct TVXZBinEntry;

// Everything the map view draws over the terrain. A visible knows its screen
// rect, whether game logic or the fog hides it, and draws one z-bin entry at
// a time when the visibles manager asks. Classes that own z-bin entries
// insert them when built and unlink them in their destructors; the base
// links nothing.
class CVXVisible : public virtual CObject {
  ZV_CLASS(CVXVisible, CObject)

 public:
  CVXVisible();
  CVXVisible(const CVXVisible&) = delete;
  CVXVisible& operator=(const CVXVisible&) = delete;
  ~CVXVisible() override = default;

  // Draws the part of the visible that belongs to the entry (one layer).
  virtual void Draw(CDC& surface, TVXZBinEntry& entry) = 0;
  // Hidden by game logic: marks the rect dirty when the visible appears or
  // disappears because of it.
  virtual void SetHidden(bool h);
  // Hidden by the fog of war; the same with the roles swapped.
  virtual void SetFogHidden(bool h);
  // Called on every live visible when the view moves. The base recomputes
  // the region mask and answers true: the visible may be deleted once its
  // bounds leave the view.
  virtual bool OnViewMoved();

  // Stores the rect and its region mask.
  void SetRect(i32 l, i32 t, i32 r, i32 b);
  void SetRect(const TRect& r) { SetRect(r.left, r.top, r.right, r.bottom); }
  // Marks the rect dirty unless the visible is hidden.
  void Invalidate();

  const TRect& GetRect() const { return rect; }
  const TRect& GetVisibleBounds() const { return bounds; }
  u32 GetRegionMask() const { return regionMask; }
  bool IsHidden() const { return hidden != 0; }
  bool IsFogHidden() const { return fogHidden != 0; }
  TPoint GetScreenPos() const { return {x, y}; }

  // The screen rect covered now; (0, 0, -1, -1) at construction.
  TRect rect;
  // The rect that decides deletion when the view moves; for a moving entity
  // it covers the whole path.
  TRect bounds;
  // The view-region mask of rect (CVXVisibleManager::RegionMask).
  u32 regionMask = 0;
  i32 hidden = 0;
  i32 fogHidden = 0;
  // Screen position: the projected ground point of the owner.
  i32 x = 0;
  i32 y = 0;
  TVXDrawEffects effects;
};

// For visibles that cover the whole view (health bars, fog, translucent
// units): takes the view rect of g_VisibleManager as position, rect and
// bounds, and re-sorts the entry when it is linked.
void FollowViewRect(CVXVisible& visible, TVXZBinEntry& entry);
