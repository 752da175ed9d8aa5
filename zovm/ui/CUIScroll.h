#pragma once

#include "zovm/ui/CUIControl.h"

class CBitmap;

// Scroll bar style bits.
inline constexpr u32 SBS_AUTOMOVE = 0x10000;     // the bar moves its own position when the user acts
inline constexpr u32 SBS_AUTOREPEAT = 0x20000;   // a held press on the track repeats
inline constexpr u32 SBS_AUTODISABLE = 0x40000;  // an empty range disables the bar and its buttons
inline constexpr u32 SBS_VSCROLL = 0x80000;      // vertical; else horizontal
inline constexpr u32 SBS_AUTOHIDE = 0x100000;    // an empty range hides the bar and its buttons

// Notices of the scroll bar to its owner: param1 the new, param2 the old
// position.
inline constexpr u32 UIM_SCROLL_PAGE = 0x23432301;
inline constexpr u32 UIM_SCROLL_STEP = 0x23432302;
inline constexpr u32 UIM_SCROLL_DRAG = 0x23432303;
inline constexpr u32 UIM_SCROLL_RELEASE = 0x23432304;
// The bar's own repeat timer; param1 the repeat serial.
inline constexpr u32 UIM_SCROLL_REPEAT = 0x23432315;

// Parts of a scroll bar under the mouse.
enum TScrollPart : i16 {
  SCROLL_NONE = 0,
  SCROLL_BEFORE = 1,  // the track before the thumb
  SCROLL_THUMB = 2,
  SCROLL_AFTER = 3,   // the track after the thumb
};

// A scroll bar: a thumb picture moving along the control's track, two arrow
// buttons (sibling CUIButtons known by id, whose owner id is the bar's) and
// an optional background control, keeping a position within a range. Tells
// its owner of every change the user makes; with SBS_AUTOMOVE it also moves
// itself, otherwise the owner calls SetPos.
class CUIScroll : public CUIControl {
  ZV_CLASS(CUIScroll, CUIControl)

 public:
  // Always transparent: the track shows what lies below.
  CUIScroll(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUIScroll() override;

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void SetStyle(u32 style, i32 redraw) override;
  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The arrow buttons' ids and the thumb strip (not owned) with its frame
  // letters; the pixel at (x, y) is see-through. The ids and bitmap are kept
  // in every case. BADPARAMS without a bitmap or letters, for bad letters
  // and for a bitmap with fewer pixels than columns.
  [[nodiscard]] TErrorId SetThumb(u32 backId, u32 forwardId, const CBitmap* thumb, i16 x, i16 y,
                                  const char* frameLetters);
  void SetBackgroundId(u32 newBackgroundId) { backgroundId = newBackgroundId; }
  // Range, page (a track press) and step (an arrow); max becomes at least
  // min. With AUTODISABLE or AUTOHIDE an empty range disables (and with
  // AUTOHIDE hides) the bar, its buttons and its background.
  void SetRange(i32 min, i32 max, i32 page, i32 step, i32 redraw);
  // Clamped into the range; the thumb follows.
  void SetPos(i32 pos, i32 redraw);

  i32 GetPos() const { return pos; }
  i32 GetMin() const { return min; }
  i32 GetMax() const { return max; }
  i32 GetPage() const { return page; }
  i32 GetStep() const { return step; }
  i16 GetThumbPos() const { return thumbPos; }
  i16 GetTrackStart() const { return trackStart; }
  i16 GetTrackEnd() const { return trackEnd; }
  i16 GetState() const { return state; }
  i16 GetPart() const { return part; }
  void SetRepeat(u32 delay, u32 interval) {
    repeatDelay = delay;
    repeatInterval = interval;
  }

 private:
  bool Vertical() const { return (style & SBS_VSCROLL) != 0; }
  i16 ThumbLength() const;
  void UpdateTrack();
  // The part of the bar under the point.
  i16 PartAt(TWinPoint point) const;
  // The position that matches a thumb edge.
  i32 PosOfThumb(i32 edge) const;
  // Clamps, tells the owner with notice and, with AUTOMOVE, moves.
  void MoveBy(i32 delta, u32 notice);
  void ApplyRangeState(CWindow* window, bool empty);

  i32 min{0};
  i32 max{100};
  i32 pos{0};
  i32 page{10};
  i32 step{1};
  i16 trackStart{0};
  i16 trackEnd{0};
  i16 thumbPos{0};
  u32 backId{0};
  u32 forwardId{0};
  u32 backgroundId{0};
  const CBitmap* thumb{nullptr};
  u8 frameOfState[5]{};
  u32 transparent{0xFFFFFFFF};
  i16 thumbWidth{0};
  i16 state{0};
  i16 part{SCROLL_NONE};
  u32 repeatDelay{1000};
  u32 repeatInterval{300};
  u32 repeatSerial{0};
  // Where the pointer took the thumb, from its leading edge.
  i32 grabOffset{0};
};

// Spin notices: UIM_SPIN to the owner with param1 the signed step (positive:
// up); UIM_SPIN_REPEAT to itself while held.
inline constexpr u32 UIM_SPIN = 0x1a000000;
inline constexpr u32 UIM_SPIN_REPEAT = 0x1a000001;
inline constexpr u32 SPIN_REPEAT_MS = 200;
// The step stops doubling here, far below where it would overflow.
inline constexpr i32 SPIN_STEP_LIMIT = 1 << 24;

// Which spin button is held.
enum TSpinPressed : i32 {
  SPIN_NONE = 0,
  SPIN_UP = 1,
  SPIN_DOWN = 2,
};

// A pair of spin buttons drawn from pictures: the buttons at rest and the
// pictures drawn while the upper or lower one is held, whose opaque pixels
// are also the buttons' hit areas. Sends signed steps to its owner, faster
// the longer a button is held; dragging while held spins by the distance.
class CUISpin : public CUIControl {
 public:
  CUISpin(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUISpin() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The three pictures (not owned; the pressed ones of any size, drawn and
  // hit-tested from the control's top-left). The pixel at (x, y) of buttons,
  // else of upPressed, else of downPressed, is see-through ((-1, -1): none).
  // BADPARAMS without a rest picture.
  [[nodiscard]] TErrorId SetImages(const CBitmap* buttons, const CBitmap* upPressed, const CBitmap* downPressed,
                                   i16 x, i16 y);

  i32 GetStep() const { return step; }
  i32 GetPressed() const { return pressed; }
  bool IsHeld() const { return held; }

 private:
  // Whether picture has an opaque pixel under the point (control-relative).
  bool Opaque(const CBitmap* picture, TWinPoint point) const;

  i32 step{0};
  const CBitmap* buttons{nullptr};
  const CBitmap* upPressed{nullptr};
  const CBitmap* downPressed{nullptr};
  TWinPoint mouse;
  bool held{false};
  CWindow* savedCapture{nullptr};
  u32 transparent{0xFFFFFFFF};
  i32 pressed{SPIN_NONE};
};
