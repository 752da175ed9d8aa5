/*
 * Two controls that turn pointer input into notices for a target window: a scroll bar that maps a
 * position in a range to a pixel edge on its track and back, and a spin pair that sends signed
 * steps. The track edges and the thumb edge are derived from the rectangle, style, picture and
 * range, so whatever changes those ends in UpdateTrack or SetPos. The mouse handler keeps a state
 * that painting and the repeat messages also read: 0 idle, 1 hovered, 2 pressed with the pointer
 * elsewhere, 3 pressed with the pointer on the pressed part, 4 disabled. Repeats are delayed
 * messages a control posts to itself, and they stop when the handler declines to post the next.
 */
#include "zovm/ui/CUIScroll.h"

#include <algorithm>
#include <cstring>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"

namespace {

// The low bound wins when the bounds cross: Clamp(5, 10, 3) gives 10. std::clamp is undefined for
// such bounds.
i32 Clamp(i32 value, i32 low, i32 high) { return std::max(low, std::min(value, high)); }

// Whether window is still a window of root's tree (a saved pointer may
// outlive its window).
bool InTree(const CWindow* root, const CWindow* window) {
  // Walks the tree depth first without recursion: first child, then sibling, then the sibling of
  // the nearest ancestor that has one. The searched pointer is only compared, never dereferenced,
  // so it may point to a destroyed window.
  for (const CWindow* w = root; w;) {
    if (w == window) return true;
    if (w->GetFirstChild()) {
      w = w->GetFirstChild();
      continue;
    }
    while (w && w != root && !w->GetNextSibling()) w = w->GetParent();
    // Having climbed back to root means the whole tree was visited; going on would enter root's
    // own siblings.
    if (!w || w == root) break;
    w = w->GetNextSibling();
  }
  return false;
}

}  // namespace

// --- CUIScroll ---

CUIScroll::CUIScroll(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle | WS_TRANSPARENT, newId, newTargetId) {
  UpdateTrack();
}

CUIScroll::~CUIScroll() = default;

// The strip holds its frames side by side, so the full height is one frame's height but the width
// must be that of a single column.
i16 CUIScroll::ThumbLength() const {
  if (!thumb) return 0;
  return Vertical() ? thumb->GetHeight() : thumbWidth;
}

// The track holds leading edges of the thumb, not pixels it covers. With left 10, right 109 and a
// thumb 20 wide, trackEnd is 109 - 20 + 1 = 90, where the thumb covers 90 to 109.
void CUIScroll::UpdateTrack() {
  const i32 start = Vertical() ? rect.top : rect.left;
  const i32 end = Vertical() ? rect.bottom : rect.right;
  trackStart = static_cast<i16>(start);
  // A thumb longer than the bar leaves a track of one point.
  trackEnd = static_cast<i16>(thumb ? std::max(start, end - ThumbLength() + 1) : start);
  // The thumb is placed again even when the position stays.
  thumbPos = static_cast<i16>(trackStart - 1);
  SetPos(pos, 0);
}

void CUIScroll::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  // The base call comes first because UpdateTrack reads the stored rectangle.
  CUIControl::SetRect(newRect, invalidate, moveChildren);
  UpdateTrack();
}

void CUIScroll::SetStyle(u32 newStyle, i32 redraw) {
  CUIControl::SetStyle(newStyle, redraw);
  // The new style may flip the orientation, which swaps the sides the track is measured on.
  UpdateTrack();
}

TErrorId CUIScroll::SetThumb(u32 newBackId, u32 newForwardId, const CBitmap* newThumb, i16 x, i16 y,
                             const char* frameLetters) {
  backId = newBackId;
  forwardId = newForwardId;
  thumb = newThumb;
  i16 columns = 1;
  TErrorId err = ParseFrameLetters(frameLetters, frameOfState, &columns);
  // The parse result is tested first, so the width is divided only by a column count from a
  // successful parse. A strip 3 pixels wide with 5 columns gives 0 and is refused.
  if (!err && (!newThumb || newThumb->GetWidth() / columns < 1 || newThumb->GetHeight() < 1)) err = ERR_BADPARAMS;
  if (err) {
    // A picture that cannot be cut is not drawn: the bar only relays its buttons.
    thumb = nullptr;
    thumbWidth = 0;
    transparent = TRANSPARENT_NONE;
    UpdateTrack();
    return err;
  }
  // Set before UpdateTrack, since a horizontal track's length depends on it. A strip 60 wide with
  // 4 columns gives 15.
  thumbWidth = static_cast<i16>(newThumb->GetWidth() / columns);
  transparent = newThumb->GetPixel(x, y);
  UpdateTrack();
  return nullptr;
}

// A range that is no longer empty undoes the same bits, so a window disabled for another reason is
// enabled again here. With SBS_AUTODISABLE alone the visibility is left as it is.
void CUIScroll::ApplyRangeState(CWindow* window, bool empty) {
  if (!window) return;
  u32 set = 0;
  u32 clear = 0;
  if (style & (SBS_AUTODISABLE | SBS_AUTOHIDE)) (empty ? set : clear) |= UIS_DISABLED;
  if (style & SBS_AUTOHIDE) (empty ? clear : set) |= WS_VISIBLE;
  window->ModifyStyle(set, clear, 1);
}

void CUIScroll::SetRange(i32 newMin, i32 newMax, i32 newPage, i32 newStep, i32 redraw) {
  min = newMin;
  max = std::max(newMin, newMax);
  page = newPage;
  step = newStep;
  // Done before the early return, so each range change pulls the old position in: 80 becomes 50 in
  // a range of 0 to 50.
  SetPos(pos, redraw);
  if (!(style & (SBS_AUTODISABLE | SBS_AUTOHIDE))) return;
  const bool empty = min == max;
  for (u32 partId : {backId, forwardId, backgroundId}) {
    if (partId) ApplyRangeState(FindControl(partId), empty);
  }
  ApplyRangeState(this, empty);
}

// Sends no notice, so an owner may call it from inside a scroll notice without starting a loop.
void CUIScroll::SetPos(i32 newPos, i32 redraw) {
  newPos = Clamp(newPos, min, max);
  // An empty range would divide by zero. A span of 1 is harmless there, because newPos equals min
  // and the product is 0.
  const i64 span = max - min == 0 ? 1 : i64{max} - min;
  // With a track of 10 to 90, a range of 0 to 100 and position 25, the edge is 10 + 80 * 25 / 100
  // = 30.
  const i16 newThumbPos =
      static_cast<i16>(trackStart + i64{trackEnd - trackStart} * (i64{newPos} - min) / span);
  // Both are compared: a new range or track can move the thumb while the position stays.
  if (newPos == pos && newThumbPos == thumbPos) return;
  pos = newPos;
  thumbPos = newThumbPos;
  if (redraw) Invalidate(nullptr, 1);
}

// The inverse of the mapping in SetPos, rounded toward min for edges on the track: on a track of
// 10 to 90 with a range of 0 to 100, edge 30 gives 20 * 100 / 80 = 25. A track of one point
// carries no information, so the current position stands.
i32 CUIScroll::PosOfThumb(i32 edge) const {
  if (trackEnd == trackStart) return pos;
  return static_cast<i32>(min + i64{edge - trackStart} * (i64{max} - min) / (trackEnd - trackStart));
}

i16 CUIScroll::PartAt(TWinPoint point) const {
  if (!thumb) return SCROLL_NONE;
  const i32 dx = Vertical() ? point.x - rect.left : point.x - thumbPos;
  const i32 dy = Vertical() ? point.y - thumbPos : point.y - rect.top;
  // The width test is needed because the next frame's column follows in the same bitmap. The hit
  // test reads the first column whichever frame is drawn.
  if (dx >= 0 && dx < thumbWidth) {
    const u32 pixel = thumb->GetPixel(dx, dy);
    if (pixel != PIXEL_INVALID && pixel != transparent) return SCROLL_THUMB;
  }
  // Off the thumb's opaque pixels, its middle divides the two track parts. With a thumb 20 long, a
  // transparent pixel at 5 counts as before and one at 12 as after.
  const i32 along = Vertical() ? dy : dx;
  return along - ThumbLength() / 2 < 0 ? SCROLL_BEFORE : SCROLL_AFTER;
}

void CUIScroll::MoveBy(i32 delta, u32 notice) {
  // The sum is made in 64 bits so that a position near the i32 limit cannot wrap before it is
  // clamped.
  const i32 newPos = static_cast<i32>(Clamp(static_cast<i32>(std::clamp<i64>(i64{pos} + delta, INT32_MIN, INT32_MAX)),
                                            min, max));
  // At either end of the range a further step is silent.
  if (newPos == pos) return;
  // Told before the bar moves, so GetPos still returns the old position inside the notice unless
  // the owner calls SetPos.
  Notify(targetId, notice, static_cast<std::uintptr_t>(newPos), static_cast<std::uintptr_t>(pos), 0);
  if (style & SBS_AUTOMOVE) SetPos(newPos, 1);
}

void CUIScroll::Paint(CDC* dc, const TWinRect& clip) {
  // The disabled state is taken over from the style at paint time. Once enabled, the bar restarts
  // from idle, and a hover has to be noticed again.
  if (style & UIS_DISABLED) {
    state = 4;
  } else if (state == 4) {
    state = 0;
  }
  if (!thumb) return;
  const i16 x = Vertical() ? rect.left : thumbPos;
  const i16 y = Vertical() ? thumbPos : rect.top;
  dc->DrawBitmap(thumb, x, y, thumbWidth, thumb->GetHeight(), static_cast<i16>(frameOfState[state] * thumbWidth), 0,
                 transparent, nullptr);
}

i32 CUIScroll::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND && parent && msg->sender != 0) {
    // The buttons are siblings, so they are looked up through the parent on each command, and no
    // pointer to them is kept.
    CWindow* back = backId ? parent->FindChild(backId) : nullptr;
    CWindow* forward = forwardId ? parent->FindChild(forwardId) : nullptr;
    if (back && msg->sender == WindowAddress(back)) {
      MoveBy(-step, UIM_SCROLL_STEP);
    } else if (forward && msg->sender == WindowAddress(forward)) {
      MoveBy(step, UIM_SCROLL_STEP);
    }
  } else if (msg->id == UIM_SCROLL_REPEAT && msg->param1 == repeatSerial && state == 3) {
    if (part == SCROLL_BEFORE) MoveBy(-page, UIM_SCROLL_STEP);
    if (part == SCROLL_AFTER) MoveBy(page, UIM_SCROLL_STEP);
    if (style & SBS_AUTOREPEAT) (void)PostMessage(this, UIM_SCROLL_REPEAT, repeatSerial, 0, repeatInterval);
  }
  return CUIControl::OnMessage(msg);
}

void CUIScroll::OnMouse(u32 event, const TWinPoint* point) {
  // Events during a capture release are dropped whole, so the state chosen by the button release
  // stands.
  if (IsReleasingCapture()) return;
  if (style & UIS_DISABLED) {
    CUIControl::OnMouse(event, point);
    return;
  }
  const i16 oldState = state;
  switch (event) {
    case MOUSE_ENTER:
    case UIM_MOUSEMOVE:
      if (state == 0 || state == 4) state = 1;
      if (state == 1 && part == SCROLL_NONE) part = PartAt(*point);
      if (event == MOUSE_ENTER) {
        // Only an enter event compares the part under the pointer with the pressed one and
        // switches between states 2 and 3.
        const bool overPressed = PartAt(*point) == part;
        if (state == 2 && overPressed) state = 3;
        else if (state == 3 && !overPressed) state = 2;
      }
      if (event == UIM_MOUSEMOVE && (state == 2 || state == 3) && part == SCROLL_THUMB) {
        const i32 along = Vertical() ? point->y : point->x;
        // Keeps the grabbed point under the pointer: a press at 37 on a thumb at 30 stores offset
        // 7, and a move to 50 puts the edge at 43.
        const i16 newThumbPos = static_cast<i16>(Clamp(along - grabOffset, trackStart, trackEnd));
        if (newThumbPos != thumbPos) {
          Invalidate(nullptr, 1);
          thumbPos = newThumbPos;
          Invalidate(nullptr, 1);
        }
        const i32 newPos = PosOfThumb(thumbPos);
        if (newPos != pos) {
          Notify(targetId, UIM_SCROLL_DRAG, static_cast<std::uintptr_t>(newPos), static_cast<std::uintptr_t>(pos),
                 0);
          // Assigned directly because SetPos would snap the thumb to the rounded position. With a
          // range of 0 to 3 on a track of 10 to 90, edge 50 means position 1, which SetPos would
          // draw at 36.
          if (style & SBS_AUTOMOVE) pos = newPos;
        }
      }
      break;
    case MOUSE_LEAVE:
      if (state == 1) {
        state = 0;
        part = SCROLL_NONE;
      } else if (state == 3) {
        // The part is kept, so a returning pointer can be matched with what was pressed.
        state = 2;
      }
      break;
    case MOUSE_CAPTURE_LOST:
      state = 0;
      part = SCROLL_NONE;
      break;
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK:
      // A press counts only from the hovered state, so a second press during a drag changes
      // nothing.
      if (state != 1) break;
      state = 3;
      part = PartAt(*point);
      grabOffset = (Vertical() ? point->y : point->x) - thumbPos;
      // With the capture, moves and the release still reach the bar when the pointer is outside
      // it.
      if (desktop) desktop->SetCapture(this);
      if (part == SCROLL_BEFORE || part == SCROLL_AFTER) {
        const i32 oldPos = pos;
        const i32 newPos = static_cast<i32>(
            std::clamp<i64>(i64{pos} + (part == SCROLL_BEFORE ? -i64{page} : i64{page}), min, max));
        if (newPos != oldPos) {
          Notify(targetId, UIM_SCROLL_PAGE, static_cast<std::uintptr_t>(newPos), static_cast<std::uintptr_t>(oldPos),
                 0);
        }
        if (style & SBS_AUTOMOVE) SetPos(newPos, 1);
        if (style & SBS_AUTOREPEAT) {
          // A new serial cuts off repeat messages still pending from the last press. The first
          // wait is repeatDelay; later ones use repeatInterval.
          ++repeatSerial;
          (void)PostMessage(this, UIM_SCROLL_REPEAT, repeatSerial, 0, repeatDelay);
        }
      }
      break;
    case UIM_LBUTTONUP:
      if (state == 2 || (state == 3 && part == SCROLL_THUMB)) {
        part = PartAt(*point);
        const i32 newPos = PosOfThumb(thumbPos);
        // Sent even when the position is unchanged, so the owner learns that the drag is over.
        Notify(targetId, UIM_SCROLL_RELEASE, static_cast<std::uintptr_t>(newPos), static_cast<std::uintptr_t>(pos), 0);
        if (style & SBS_AUTOMOVE) pos = newPos;
      }
      Invalidate(nullptr, 1);
      // A release over the pressed part falls back to hovered; elsewhere the bar becomes idle and
      // forgets its part.
      state = state == 3 ? 1 : 0;
      if (state == 0) part = SCROLL_NONE;
      ReleaseCapture();
      break;
    default:
      break;
  }
  if (state != oldState) Invalidate(nullptr, 1);
  CUIControl::OnMouse(event, point);
}

// --- CUISpin ---

CUISpin::CUISpin(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId) {}

CUISpin::~CUISpin() = default;

TErrorId CUISpin::SetImages(const CBitmap* newButtons, const CBitmap* newUp, const CBitmap* newDown, i16 x, i16 y) {
  // Checked before anything is stored, so a refused call leaves the earlier pictures in use.
  if (!newButtons || newButtons->GetWidth() < 1 || newButtons->GetHeight() < 1) return ERR_BADPARAMS;
  buttons = newButtons;
  upPressed = newUp;
  downPressed = newDown;
  // The pressed pictures may be smaller than the rest picture (only the
  // button they cover), so the point may lie in one of them alone.
  transparent = newButtons->GetPixel(x, y);
  if (transparent == PIXEL_INVALID && newUp) transparent = newUp->GetPixel(x, y);
  if (transparent == PIXEL_INVALID && newDown) transparent = newDown->GetPixel(x, y);
  Invalidate(nullptr, 1);
  return nullptr;
}

bool CUISpin::Opaque(const CBitmap* picture, TWinPoint point) const {
  if (!picture) return false;
  const u32 pixel = picture->GetPixel(point.x - rect.left, point.y - rect.top);
  return pixel != PIXEL_INVALID && pixel != transparent;
}

void CUISpin::Paint(CDC* dc, const TWinRect& clip) {
  if (!buttons) return;
  dc->DrawBitmap(buttons, rect.left, rect.top, buttons->GetWidth(), buttons->GetHeight(), 0, 0, transparent, nullptr);
  const CBitmap* over = pressed == SPIN_UP ? upPressed : pressed == SPIN_DOWN ? downPressed : nullptr;
  if (over) dc->DrawBitmap(over, rect.left, rect.top, over->GetWidth(), over->GetHeight(), 0, 0, transparent, nullptr);
}

void CUISpin::OnMouse(u32 event, const TWinPoint* point) {
  switch (event) {
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONDBLCLK:
      if (held) break;
      pressed = SPIN_NONE;
      step = 0;
      // The upper picture is tested first and wins where the opaque pixels of both overlap.
      if (Opaque(upPressed, *point)) {
        step = 1;
        pressed = SPIN_UP;
      } else if (Opaque(downPressed, *point)) {
        step = -1;
        pressed = SPIN_DOWN;
      }
      mouse = *point;
      if (step != 0) {
        held = true;
        if (desktop) {
          // Remembers who held the capture before the press, so it can be handed back on release.
          savedCapture = desktop->GetCapture();
          desktop->SetCapture(this);
        }
        // Widened through a signed type, so -1 survives the trip through the unsigned parameter.
        Notify(targetId, UIM_SPIN, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(step)), 0, 0);
        (void)PostMessage(this, UIM_SPIN_REPEAT, 0, 0, SPIN_REPEAT_MS);
      }
      Invalidate(nullptr, 1);
      break;
    case UIM_MOUSEMOVE:
      if (!held) break;
      // Up and left count as positive: from (50, 40) to (48, 35) sends 90 - 83 = 7.
      Notify(targetId, UIM_SPIN,
             static_cast<std::uintptr_t>(static_cast<std::intptr_t>((mouse.x + mouse.y) - (point->x + point->y))), 0,
             0);
      mouse = *point;
      break;
    case UIM_LBUTTONUP:
      if (held) {
        held = false;
        if (desktop) {
          // The former holder may have been destroyed during the press, so it is looked up in the
          // desktop's tree before use.
          CWindow* restore = savedCapture && InTree(desktop, savedCapture) ? savedCapture : nullptr;
          savedCapture = nullptr;
          // Only a capture still held by this control is given away.
          if (desktop->GetCapture() == this) desktop->SetCapture(restore);
        }
      }
      pressed = SPIN_NONE;
      Invalidate(nullptr, 1);
      break;
    case MOUSE_CAPTURE_LOST:
      // Taken away by someone else: the release will not come here.
      if (held) {
        held = false;
        savedCapture = nullptr;
        pressed = SPIN_NONE;
        Invalidate(nullptr, 1);
      }
      break;
    default:
      break;
  }
  CUIControl::OnMouse(event, point);
}

i32 CUISpin::OnMessage(TMessage* msg) {
  if (msg->id == UIM_SPIN_REPEAT && held && rect.Contains(mouse.x, mouse.y)) {
    // The step doubles with each repeat but is scaled down before sending: 1 to 64 send 1, 128
    // sends 2, 1024 sends 11. The added or subtracted 1 keeps small steps from sending 0.
    const i32 amount = step > 0 ? step / 100 + 1 : step / 100 - 1;
    Notify(targetId, UIM_SPIN, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(amount)), 0, 0);
    if (step > -SPIN_STEP_LIMIT && step < SPIN_STEP_LIMIT) step *= 2;
    (void)PostMessage(this, UIM_SPIN_REPEAT, 0, 0, SPIN_REPEAT_MS);
  }
  return CUIControl::OnMessage(msg);
}
