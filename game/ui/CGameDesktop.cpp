/*
 * Draws the picture of a dragged item over the windows and repaints what it uncovers. UpdateHover
 * moves dragPos to the mouse and invalidates the places concerned; PaintOver draws at dragPos and
 * records the rectangle for the end of the drag.
 */
#include "game/ui/CGameDesktop.h"

#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDragManager.h"

CCursor* CurrentDragImage() {
  return g_DragManager && g_DragManager->record ? g_DragManager->record->image : nullptr;
}

// Right and bottom are inclusive, hence the - 1: a 32 by 32 image with hot spot (8, 8) at (100,
// 50) covers 92 to 123 and 42 to 73.
TWinRect DragImageRect(const CCursor& image, TWinPoint at) {
  if (!image.image) return {};
  const i32 left = at.x - image.hotX;
  const i32 top = at.y - image.hotY;
  return {static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(left + image.image->GetWidth() - 1),
          static_cast<i16>(top + image.image->GetHeight() - 1)};
}

void CGameDesktop::PaintOver(CDC* dc, const TWinRect& clip) {
  CDesktop::PaintOver(dc, clip);
  const CCursor* image = CurrentDragImage();
  if (!image || !image->image) return;
  dc->DrawCursor(image, dragPos);
  imageShown = true;
  shownRect = DragImageRect(*image, dragPos);
}

void CGameDesktop::UpdateHover(i32 force) {
  CDesktop::UpdateHover(force);
  const CCursor* image = CurrentDragImage();
  if (!image || !image->image) {
    // Without an image its size is unknown, so the recorded rectangle is used.
    if (imageShown) InvalidateRect(shownRect, nullptr, 1);
    imageShown = false;
    return;
  }
  const TWinPoint mouse = GetMousePos();
  if (mouse.x == dragPos.x && mouse.y == dragPos.y) return;
  // Has to precede the change of dragPos, or the old picture would stay on screen.
  InvalidateRect(DragImageRect(*image, dragPos), nullptr, 1);
  dragPos = mouse;
  InvalidateRect(DragImageRect(*image, dragPos), nullptr, 1);
}

void CGameDesktop::InvalidateDragImage(const CCursor* image) {
  if (image && image->image) InvalidateRect(DragImageRect(*image, dragPos), nullptr, 1);
}

void InvalidateDragImage(const CCursor* image) {
  // The shell's desktop is the only one of this kind; it answers as CDesktop,
  // so the cast is by C++ type.
  if (auto* desktop = dynamic_cast<CGameDesktop*>(g_Desktop)) desktop->InvalidateDragImage(image);
}
