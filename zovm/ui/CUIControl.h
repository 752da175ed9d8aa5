#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "zovm/ui/CWindow.h"

class CBitmap;

// Control style bits (besides the window bits of CWindow.h).
inline constexpr u32 UIS_INACTIVE = 0x100;  // never hit by the mouse
inline constexpr u32 UIS_DISABLED = 0x200;  // drawn disabled, ignores input
inline constexpr u32 UIS_TABSTOP = 0x400;   // reached by the Tab key

// Button style bits.
inline constexpr u32 BS_AUTOREPEAT = 0x1000000;
inline constexpr u32 BS_TOGGLE = 0x2000000;
inline constexpr u32 BS_MOVETOHEAD = 0x4000000;
inline constexpr u32 BS_DBLCLICK = 0x8000000;
inline constexpr u32 BS_TRISTATE = 0x10000000;
inline constexpr u32 BS_AUTOTEXTOFFSET = 0x20000000;  // image buttons centre a text image once

// Notices of controls to their owners and to themselves.
inline constexpr u32 UIM_COMMAND = 0x12345604;      // param1 control id, param2 check state
inline constexpr u32 UIM_AUTOREPEAT = 0x12345605;   // param1 timer serial (a button to itself)
inline constexpr u32 UIM_BUTTONSTATE = 0x12345606;  // param1 new state, param2 old state
inline constexpr u32 UIM_DOUBLECLICK = 0x12345607;  // as UIM_COMMAND
// param1: address of the parent's new rect, param2: address of its layout rect.
inline constexpr u32 UIM_PARENT_MOVING = 0x2dfbdfa;
inline constexpr u32 UIM_DIALOG_OPEN = 0x2dfbdfb;
inline constexpr u32 UIM_STORE_LAYOUT = 0x2dfbdfc;
// param1: address of a CUIControl* that a control fills with itself; a
// control answers 1.
inline constexpr u32 UIM_IS_CONTROL = 0x2867354;

// What a control adds to an event or message id it passes up to its parent.
inline constexpr u32 UI_PASSED_UP = 0x8000;

// Notify's delay that sends at once instead of posting.
inline constexpr i32 NOTIFY_SEND = -1;

// While set, notifications that would be posted are dropped (dialogs being
// filled by code). Main thread only.
extern bool g_SuppressNotify;

// Layout weights of one axis: what share of the parent's growth goes before
// the control, into its size and after it.
struct TUIAlign {
  i16 before = 0;
  i16 size = 0;
  i16 after = 1;
};

class CUIControl;
using TUIDestroyCallback = void (*)(CUIControl* control);

// A resource a control keeps until it goes: a resource-cache object of that
// type, or with UI_HELD_MEMORY a default-pool block.
inline constexpr u32 UI_HELD_MEMORY = 0;
struct TUIHeldResource {
  u32 type = 0;
  void* resource = nullptr;
};

// The base of every control: an id, the id of the window its notifications
// go to (0: the parent), a help text and a layout that follows the parent's
// size. Whatever a control does not handle travels up to its parent with
// UI_PASSED_UP added. Subclasses call the CUIControl versions of OnMessage,
// OnMouse and OnKey for what they leave alone.
class CUIControl : public CWindow {
  ZV_CLASS(CUIControl, CWindow)

 public:
  CUIControl(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId,
             TUIDestroyCallback destroyCallback = nullptr);
  // Calls the destroy callback, then the window's destructor.
  ~CUIControl() override;

  u32 GetId() const override { return controlId; }
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  const char* GetHelpText() const { return helpText.get(); }
  // Keeps a copy (null clears).
  void SetHelpText(const char* text);
  // A notification to targetId (0 or unknown: the parent; a child or sibling
  // with that id otherwise). NOTIFY_SEND sends and answers the result; any
  // other delay posts (0: at the next idle step) and answers 0.
  i32 Notify(u32 targetId, u32 id, std::uintptr_t param1, std::uintptr_t param2, i32 delay);
  // The control with that id as Notify finds it (UIM_IS_CONTROL); null when
  // the window found is no control.
  CUIControl* FindControl(u32 wantedId);

  void SetId(u32 newId) { controlId = newId; }
  u32 GetTargetId() const { return targetId; }
  void SetTargetId(u32 newTargetId) { targetId = newTargetId; }
  // Runs when the control goes, after the subclasses' destructors.
  void SetDestroyCallback(TUIDestroyCallback callback) { destroyCallback = callback; }
  // Kept for the destroy callback, which gives them back.
  void HoldResource(u32 type, void* resource) { heldResources.push_back(TUIHeldResource{type, resource}); }
  std::vector<TUIHeldResource> TakeHeldResources() { return std::exchange(heldResources, {}); }
  const std::vector<TUIHeldResource>& GetHeldResources() const { return heldResources; }
  std::uintptr_t GetUserData() const { return userData; }
  void SetUserData(std::uintptr_t data) { userData = data; }
  TUIAlign GetHAlign() const { return hAlign; }
  TUIAlign GetVAlign() const { return vAlign; }
  void SetAlign(TUIAlign horizontal, TUIAlign vertical) {
    hAlign = horizontal;
    vAlign = vertical;
  }
  const TWinRect& GetLayoutRect() const { return layoutRect; }
  void SetLayoutRect(const TWinRect& r) { layoutRect = r; }

 protected:
  // The receiver of a notification to targetId.
  CWindow* FindTarget(u32 targetId);
  // Releases the desktop's mouse capture when this control holds it. The
  // lost capture and the leave the desktop answers with are this release
  // itself: IsReleasingCapture() is true while they arrive.
  void ReleaseCapture();
  bool IsReleasingCapture() const { return releasingCapture; }

  u32 controlId{0};  // the control's id (a member named id would hide CastTo's parameter)
  u32 targetId{0};
  std::uintptr_t userData{0};
  TUIAlign hAlign;
  TUIAlign vAlign;
  TWinRect layoutRect;
  TUIDestroyCallback destroyCallback{nullptr};
  std::vector<TUIHeldResource> heldResources;

 private:
  struct TFreeText {
    void operator()(char* text) const;
  };
  std::unique_ptr<char, TFreeText> helpText;
  bool releasingCapture{false};
};

// The rect of a control laid out by weights: the parent goes from layoutRect
// (where the control was at layout) to newRect; the control's own layout rect
// is childLayout. An axis whose weights sum to 0 keeps its place.
TWinRect UILayoutRect(const TWinRect& childLayout, TUIAlign hAlign, TUIAlign vAlign, const TWinRect& newRect,
                      const TWinRect& layoutRect);

// What a parent does when it moves from its rect to newRect: every child, from
// the bottom up, is sent UIM_PARENT_MOVING (newRect, layoutRect); a child that
// does not handle it moves by the change of the parent's left and top. The
// parent itself is not moved.
void UILayoutChildren(CWindow* parent, const TWinRect& newRect, const TWinRect& layoutRect);

// Frame letters name the picture column of each button state (normal, hover,
// pressed outside, pressed inside, disabled): "1"-"9" are columns 0-8, "A"-"Z"
// (any case) columns 0-25; letters past the fifth are ignored. Fills columns
// with the five entries and *count with the highest column + 1. BADPARAMS for
// a null or empty text or any other character.
[[nodiscard]] TErrorId ParseFrameLetters(const char* letters, u8 columns[5], i16* count);

// Button states.
enum TButtonState : i16 {
  BUTTON_NORMAL = 0,
  BUTTON_HOVER = 1,
  BUTTON_PRESSED_OUTSIDE = 2,
  BUTTON_PRESSED = 3,
  BUTTON_DISABLED = 4,  // only as a frame index
};

// A push, toggle or check button drawn from a strip of frames: a column per
// state, a row per check state. Tells its owner UIM_COMMAND on a release
// inside, UIM_BUTTONSTATE on every state change, repeats UIM_COMMAND while
// held with BS_AUTOREPEAT.
class CUIButton : public CUIControl {
  ZV_CLASS(CUIButton, CUIControl)

 public:
  CUIButton(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUIButton() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The strip (not owned) cut into columns by the frame letters and into
  // checkStates rows; the pixel at (x, y) is the see-through value ((-1, -1):
  // none). A rect empty in width or height takes the frame's. BADPARAMS for
  // bad letters or a bitmap too small for one pixel per frame; the button is
  // then left without a bitmap.
  [[nodiscard]] TErrorId SetBitmap(const CBitmap* bitmap, i16 x, i16 y, const char* frameLetters, i16 checkStates);
  // Check modulo the check states; redraws on a change when asked.
  void SetCheck(i16 check, i32 redraw);
  // What a release inside does: advances the check (TOGGLE, TRISTATE) and
  // posts the command. For keyboard activation; ignored while disabled.
  void Click();

  i16 GetState() const { return state; }
  i16 GetCheck() const { return check; }
  i16 GetCheckStates() const { return checkStates; }
  i16 GetFrameWidth() const { return frameWidth; }
  i16 GetFrameHeight() const { return frameHeight; }
  // The picture column shown in state 0-4.
  u8 GetFrameOfState(i16 index) const { return frameOfState[index]; }
  void SetRepeat(u32 delay, u32 interval) {
    repeatDelay = delay;
    repeatInterval = interval;
  }

 protected:
  // Restores the defaults every new picture starts from.
  void ResetButtonState();
  // The column drawn now (the disabled one while UIS_DISABLED).
  u8 CurrentColumn() const;

  i16 state{BUTTON_NORMAL};
  u8 frameOfState[5]{};
  const CBitmap* bitmap{nullptr};
  u32 transparent{0xFFFFFFFF};
  i16 frameWidth{0};
  i16 frameHeight{0};
  u32 repeatDelay{1000};
  u32 repeatInterval{300};
  u32 repeatSerial{0};
  bool doubleClicked{false};
  i16 checkStates{1};
  i16 check{0};
};
