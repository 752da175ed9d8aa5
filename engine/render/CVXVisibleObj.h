#pragma once

#include <memory>

#include "engine/render/CVXVisibleEntity.h"

class CVXMapObj;
class CVXScriptClass;

// z of a visible object's highlight entry.
inline constexpr i32 HIGHLIGHT_Z = 850;
// The translucent units' check time of an object never checked.
inline constexpr i32 COVER_CHECK_NEVER = -162;

// The visible of a map object: the entity's layers plus a selection
// highlight (an extra entry at z 850) and the data of its health bar. The
// object makes it when it comes near the view and drives its state and
// animation; it runs on the game's asynchronous thread manager.
class CVXVisibleObj : public CVXVisibleEntity {
 public:
  static constexpr char CLASS_NAME[] = "CVXVisibleObj";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisibleEntity::CastTo(id); }

  // Sets the owner's visible pointer. Without an entity description the
  // visible has no entries and an empty rect.
  explicit CVXVisibleObj(CVXMapObj& owner);
  // Unlinks every entry and clears the owner's visible pointer.
  ~CVXVisibleObj() override;

  void Draw(CDC& surface, TVXZBinEntry& entry) override;
  TRect GetCurrentRect() override;
  TRect GetStateRect(i32 s) override;
  void UpdateEntries() override;
  // Resets the threads and lets the owner re-apply its animation.
  void Start() override;

  void SetHighlight(i32 value) { highlight = value; }
  CVXMapObj* GetOwner() const { return owner; }
  // The radii the highlight and the bar use, from the owner's script class.
  i32 SelectionRadius() const;
  i32 BarRadius() const;

  TVXZBinEntry highlightEntry;
  i32 highlight = -1;     // pixel value of the selection highlight; -1 none
  i32 barColour = -1;     // pixel value of the health bar; -1 no bar
  i16 barLength = 0;      // pixels of the coloured part
  i16 barY = 0;           // vertical offset of the bar from the position
  i32 coverCheckTime = COVER_CHECK_NEVER;
  // The game time at which the owner last stepped out of a holder.
  i32 holderExitTime = 0;
  // 1 while the fog is shown and the translucent units hold this visible
  // (set by the owner's UpdateVisibleAnim).
  i32 translucentDraw = 0;
  i32 flatHighlight = 0;  // 0: ground circle; else a flat ellipse (flying units)
  i32 highlightDX = 0;
  i32 highlightDY = 0;

 private:
  // Widens a rect relative to the position by the highlight and the bar.
  TRect WithExtras(TRect r) const;

  CVXMapObj* owner = nullptr;
};

// The screen rect an object's visible would cover, without a visible: at
// its position when standing, across its movement otherwise.
void MapObjScreenRect(CVXMapObj& object, TRect* out);
// Invalidates, re-applies the owner's animation and refits the rect of a
// visible object.
void RefreshVisibleObjRect(CVXVisible& visible);
// The same for every visible object in the z-bins.
void RefreshAllVisibleObjRects();

// The renderer's visibles in the world's and the view's seams for as long as
// it lives: it registers as the world's entities (entity loading, dest-lock
// points) and visibles (objects near the view made, drawn, moved and deleted
// through the objects; decoration visibles of the map's cells; screen rects;
// the fog's switch) and as the view's objects (the pixel pick, the units'
// radius, refits, the translucent units' frame), and hears the view's moves
// (the visibles near the new view, the translucent units' cover grid, the
// fog's hidden visibles) and the map's bounds (the view's scroll bounds).
class CVXVisibleSeams {
 public:
  CVXVisibleSeams();
  ~CVXVisibleSeams();
  CVXVisibleSeams(const CVXVisibleSeams&) = delete;
  CVXVisibleSeams& operator=(const CVXVisibleSeams&) = delete;

 private:
  struct TParts;
  std::unique_ptr<TParts> parts;
};
