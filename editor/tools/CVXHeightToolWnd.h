#pragma once

#include <memory>

#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/HeightTools.h"

// What the height tools share while the program runs: the level (the
// raise/lower amount or the set-height level) and the size step a new height
// tool starts with. Main thread only.
struct THeightToolShared {
  i32 level = 0;
  i32 sizeStep = 0;
};
extern THeightToolShared g_HeightToolShared;

// The height tools: raise/lower, smooth and set height, one brush each over
// the 32-unit height nodes. A left click applies the brush once, a left drag
// along the cursor's path, a right drag changes the level ("*" and "/" by
// 20); each step limits the slopes around it, is pushed on the undo stack
// (one group from the press) and relights and redraws the ground.
class CVXHeightToolWnd : public CVXBrushToolWnd {
 public:
  CVXHeightToolWnd(THeightMode mode, bool smoothing);
  ~CVXHeightToolWnd() override;

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void UpdateStatus() override;
  void Activate() override;
  void ReadOptions(CUIDialog* panel) override;
  void WriteOptions(CUIDialog* panel) override;
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override;
  void OnRightDown(i32 x, i32 y) override;
  void OnRightDrag(i32 x, i32 y) override;
  void OnRightUp(i32 x, i32 y) override;
  i32 GetCellSize() override { return 32; }
  void OnRedone() override;
  void OnUndone() override { OnRedone(); }
  i32 GetBrushSize() override { return HeightBrushRadius(sizeStep); }

  void SetSmoothing(bool on);
  THeightMode GetMode() const { return stroke.GetMode(); }
  CHeightStroke& GetStroke() { return stroke; }

 private:
  // The node under a screen point.
  static TPoint NodeAt(i32 x, i32 y);
  // Limits the slopes, snapshots, stores and redraws the changed rectangle.
  void ApplyHeightRect(const TRect& changed, bool newGroup);
  i32 LevelMinimum() const { return HeightLevelMinimum(GetMode()); }

  CHeightStroke stroke;
  TPoint rightDragPoint{-1, -1};
  TPoint lastNode;
};
