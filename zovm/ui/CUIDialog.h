#pragma once

#include "zovm/ui/CUIControl.h"

class COSWindow;

// Dialog style bits.
inline constexpr u32 DLG_MODAL = 0x400;
inline constexpr u32 DLG_OSWINDOW = 0x800;  // lives in an OS window of its own
inline constexpr u32 DLG_OPEN = 0x1000;

// Sent by a closing dialog to its parent; param1 the result. A non-zero
// answer refuses the close.
inline constexpr u32 UIM_DIALOG_CLOSING = 0x2dfbdfd;

// Sizing areas (GetSizingArea): edges by bits, corners as their sums, 21 to
// move the whole dialog.
inline constexpr i16 SIZING_LEFT = 1;
inline constexpr i16 SIZING_RIGHT = 2;
inline constexpr i16 SIZING_TOP = 4;
inline constexpr i16 SIZING_BOTTOM = 8;
inline constexpr i16 SIZING_MOVE = 21;

// A window that groups controls: lays them out when resized, can be modal,
// presses its default button on Enter and its cancel button on Escape, moves
// the focus along its TABSTOP controls with Tab, and can be moved and resized
// through sizing areas. Main thread only.
class CUIDialog : public CWindow {
  ZV_CLASS(CUIDialog, CWindow)

 public:
  CUIDialog(CWindow* parent, const TWinRect* rect, u32 style);
  // Clears the self reference; in an OS window of its own, the window's
  // sizing callback loses the dialog.
  ~CUIDialog() override;

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void Paint(CDC* dc, const TWinRect& clip) override {}
  CWindow* GetCursorAt(TWinPoint point, CCursor** cursor) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Tells the children (UIM_DIALOG_OPEN), becomes modal with DLG_MODAL and
  // gives the focus to the initial control (or, modal, to itself).
  virtual void Open();
  virtual void StoreLayout();
  // Asks the parent (UIM_DIALOG_CLOSING) and, unless refused (its answer is
  // returned), deletes the dialog; the topmost remaining modal dialog beside
  // it becomes modal. The dialog must not be used after a 0 answer.
  // In an OS window of its own (DLG_OSWINDOW) the parent is not asked: the
  // dialog's desktop goes with it and the application removes the window.
  virtual i32 Close(i32 result);
  // Lifts the dialog out of its parent onto a new desktop over the window
  // (not yet open), where it takes the whole desktop area and follows its
  // size; the window asks the dialog for its sizing areas and takes its size
  // limits, then opens. BADPARAMS without a window, NOTENOUGHMEM when no
  // desktop can be made (the dialog stays where it was), or the window's
  // error from opening.
  [[nodiscard]] virtual TErrorId OpenInOSWindow(COSWindow* window);
  // The sizing code at a point in desktop coordinates; 0 none. The base
  // answers from its sizing border (see SetSizingBorder).
  virtual i16 GetSizingArea(TWinPoint point, CCursor** cursorOut);
  virtual void ModifyChildStyle(u32 id, u32 set, u32 clear, i32 redraw);
  // The direct child with that id as the class; null when absent or another.
  virtual void* GetControl(u32 id, TClassId classId);

  void SetIds(u32 focusId, u32 cancel, u32 defaultButton) {
    initialFocusId = focusId;
    cancelId = cancel;
    defaultId = defaultButton;
  }
  void SetSizeLimits(i16 minW, i16 minH, i16 maxW, i16 maxH) {
    minWidth = minW;
    minHeight = minH;
    maxWidth = maxW;
    maxHeight = maxH;
  }
  // Edges within border pixels resize, the top captionHeight pixels move; 0
  // for none (the default).
  void SetSizingBorder(i16 border, i16 captionHeight) {
    sizingBorder = border;
    sizingCaption = captionHeight;
  }
  // The variable is set to null when the dialog goes.
  void SetSelfRef(CUIDialog** ref) { selfRef = ref; }
  const TWinRect& GetLayoutRect() const { return layoutRect; }
  i16 GetSizingCode() const { return sizingCode; }
  // The Tab key's move: the next (or previous) visible, enabled TABSTOP
  // control in creation order, wrapping around.
  void FocusNextControl(bool backwards);

 protected:
  // Sends UIM_COMMAND for the button through its own Notify.
  void PressButton(u32 buttonId);

  TWinRect layoutRect;
  i16 sizingCode{0};
  CUIDialog** selfRef{nullptr};
  u32 initialFocusId{0};
  u32 cancelId{0};
  u32 defaultId{0};
  i16 minWidth{1};
  i16 minHeight{1};
  i16 maxWidth{32000};
  i16 maxHeight{32000};
  i16 sizingBorder{0};
  i16 sizingCaption{0};
  TWinPoint dragPos;
  // The OS window the dialog lives in (OpenInOSWindow), whose sizing
  // callback names the dialog; its desktop may forget the window first.
  COSWindow* ownWindow{nullptr};
};
