#pragma once

#include "zovm/ui/CDesktop.h"

class CCursor;

// The game's root window: a desktop that draws the picture of the item being
// dragged (the drag manager's record image) over every window, at the mouse.
// It answers as a CDesktop.
class CGameDesktop : public CDesktop {
 public:
  explicit CGameDesktop(COSWindow* window) : CDesktop(window) {}

  // Draws the drag image at the drag position after the windows.
  void PaintOver(CDC* dc, const TWinRect& clip) override;
  // The desktop's hover; then the drag image moves to the mouse: its old and
  // new rectangles are repainted. Once the drag ends, the place the image was
  // last drawn is repainted too.
  void UpdateHover(i32 force) override;
  // Repaints the image's rectangle at the drag position (the image changed).
  void InvalidateDragImage(const CCursor* image);

  TWinPoint GetDragPos() const { return dragPos; }

 private:
  TWinPoint dragPos{0, 0};
  bool imageShown = false;
  TWinRect shownRect{};
};

// The image being dragged, or null.
CCursor* CurrentDragImage();
// The rectangle an image covers when drawn at a point (its hot spot there).
TWinRect DragImageRect(const CCursor& image, TWinPoint at);
// InvalidateDragImage on g_Desktop when that is a CGameDesktop.
void InvalidateDragImage(const CCursor* image);
