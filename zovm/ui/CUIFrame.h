#pragma once

#include "zovm/ui/CUIControl.h"

class CBitmap;

// Messages a frame answers.
inline constexpr u32 UIM_FRAME_SHOW = 0x8008000;
inline constexpr u32 UIM_FRAME_HIDE = 0x8008001;
inline constexpr u32 UIM_FRAME_TOFRONT = 0x8008002;

// A picture from a bitmap stretched to the control's size by nine-slice
// tiling (corners once, edges and centre tiled); several pictures of equal
// height may be stacked in the bitmap as rows. Never takes the mouse: clicks
// reach what lies below.
class CUIFrame : public CUIControl {
  ZV_CLASS(CUIFrame, CUIControl)

 public:
  CUIFrame(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUIFrame() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override { return 0; }
  i32 OnMessage(TMessage* msg) override;

  // The bitmap (not owned; null: nothing drawn) cut into rows pictures and
  // each picture into nine pieces: the middle column starts at leftWidth and
  // is middleWidth wide, the middle row starts at topHeight and is
  // middleHeight high; splits past the picture are clamped to it. The pixel
  // at (x, y) is see-through ((-1, -1): none). A rect empty in width or
  // height takes the picture's. BADPARAMS for negative splits or more rows
  // than the bitmap has pixels; the frame then keeps its old picture.
  [[nodiscard]] TErrorId SetImage(const CBitmap* bitmap, i16 x, i16 y, i16 rows, i16 leftWidth, i16 middleWidth,
                                  i16 topHeight, i16 middleHeight);
  // The picture shown: row modulo the rows (a negative row counts from the
  // end). Redraws on a change when asked.
  void SetRow(i32 row, i32 redraw);

  i16 GetRow() const { return currentRow; }
  i16 GetRows() const { return rows; }
  i16 GetLeftWidth() const { return leftWidth; }
  i16 GetMiddleWidth() const { return middleWidth; }
  i16 GetTopHeight() const { return topHeight; }
  i16 GetMiddleHeight() const { return middleHeight; }

 private:
  i16 rows{1};
  i16 currentRow{0};
  i16 leftWidth{0};
  i16 middleWidth{0};
  i16 topHeight{0};
  i16 middleHeight{0};
  const CBitmap* bitmap{nullptr};
  u32 transparent{0xFFFFFFFF};
  i16 pictureWidth{0};
  i16 rowHeight{0};
};

// A rect filled with a colour and framed by up to two bevelled borders.
// Colours are 0x00RRGGBB.
class CUIBkgnd : public CUIControl {
  ZV_CLASS(CUIBkgnd, CUIControl)

 public:
  CUIBkgnd(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUIBkgnd() override;

  void Paint(CDC* dc, const TWinRect& clip) override;

  // Each colour is optional. Without a fill the control becomes transparent.
  // outer1 (inner1) sets both colours of the outer (inner) border, outer2
  // (inner2) only the bottom-right one.
  void SetColors(const u32* fill, const u32* outer1, const u32* outer2, const u32* inner1, const u32* inner2);
  // The fill colour (bytes blue, green, red from the lowest); false without
  // a fill.
  bool GetFill(u32* out) const {
    if (hasFill) *out = fill;
    return hasFill != 0;
  }

 private:
  i32 hasFill{0};
  i32 hasOuter{0};
  i32 hasInner{0};
  u32 fill{0};
  u32 outer1{0};
  u32 outer2{0};
  u32 inner1{0};
  u32 inner2{0};
  u32 fillPixel{0};
};

// Darkens whatever lies under it (halves each channel of 5-5-5 surfaces;
// other surfaces are left alone). Always transparent.
class CUIDarkFrame : public CUIControl {
  ZV_CLASS(CUIDarkFrame, CUIControl)

 public:
  CUIDarkFrame(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUIDarkFrame() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
};
