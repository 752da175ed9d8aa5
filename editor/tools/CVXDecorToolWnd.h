#pragma once

#include <string>
#include <vector>

#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/DecorationTool.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "zovm/base/Random.h"

// What the map tools dialog gives the decoration tool: the way back to the
// default tool (delete mode's right click; the switch deletes the tool, so it
// must come after the click's handling) and the path of the selected tree
// item (the status line). Unset: nothing happens, the line stays empty.
using TDecorToolLeave = void (*)();
using TDecorToolStatusPath = std::string (*)();
extern TDecorToolLeave g_DecorToolLeave;
extern TDecorToolStatusPath g_DecorToolStatusPath;

// The decoration shown at the cursor before a single placement; it forgets
// itself in the tool when the view deletes it.
class CVXDecorPreviewVisible : public CVXVisibleDecorObj {
 public:
  CVXDecorPreviewVisible(TPoint cell, u32 value, CVXDecorPreviewVisible** holder);
  ~CVXDecorPreviewVisible() override;

 private:
  CVXDecorPreviewVisible** holder;
};

// The decoration tool: with a list of decoration types it places one chosen
// decoration at a spot inside a cell (size step 0; the right button takes
// the next type) or scatters random ones of the list over a round brush by
// density; without a list it erases under the brush. Every change is pushed
// on the undo stack first; Delete removes the decoration under the preview.
class CVXDecorToolWnd : public CVXBrushToolWnd {
 public:
  // types null or count 0: delete mode. The current type is drawn from the
  // list by the session's generator.
  CVXDecorToolWnd(const u32* types, i32 count);
  ~CVXDecorToolWnd() override;

  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void DrawFeedback(CDC& surface) override;
  void UpdateStatus() override;
  void Activate() override;
  void ReadOptions(CUIDialog* panel) override;
  void WriteOptions(CUIDialog* panel) override;
  void OnMouseMove(i32 x, i32 y) override;
  void OnLeftDown(i32 x, i32 y) override;
  void OnLeftDrag(i32 x, i32 y) override;
  void OnRightDown(i32 x, i32 y) override;
  void OnRightDoubleClick(i32 x, i32 y) override { OnRightDown(x, y); }
  i32 GetCellSize() override { return 64; }
  // The tool draws its own brush.
  void UpdateOutline() override {}
  void OnRedone() override;
  void OnUndone() override { OnRedone(); }
  i32 GetBrushSize() override { return DecorBrushRadius(sizeStep); }

  bool IsDeleteMode() const { return deleteMode; }
  bool IsSingleMode() const { return !deleteMode && sizeStep == 0; }
  u32 GetCurrentType() const { return currentType; }
  i32 GetDensity() const { return density; }
  void SetDensity(i32 value) { density = std::clamp(value, 0, 100); }
  TPoint GetCell() const { return cell; }
  u32 GetSpot() const { return spot; }
  CVXDecorPreviewVisible* GetPreview() const { return preview; }

 private:
  // Cell (and spot in single mode) under a screen point.
  void PickCell(i32 x, i32 y, TPoint& outCell, u32& outSpot) const;
  // Places (single or brush) or erases at the cell; redraws.
  void Apply();
  void UpdatePreview();
  void DropPreview();
  // Marks the grid decorations under the brush (and unmarks those that left
  // it); the view owns them, so they are found again by cell every time.
  void RefreshMarks();
  void InvalidateBrush(TPoint at);
  u32 RandomType();
  // The session's synchronised generator; without a game (tests) the tool's own.
  CRandom& Random();

  i32 density = DECOR_DENSITY_DEFAULT;
  std::vector<u32> types;
  CVXDecorPreviewVisible* preview = nullptr;
  u32 currentType = 0;
  TPoint cell;
  u32 spot = 0;
  bool deleteMode = false;
  CLcgRandom fallbackRandom;
};
