#pragma once

#include <functional>

#include "zovm/ui/CUIIniDialog.h"

class CUIControl;

// Messages of the interface panels: the periodic refresh, and the range a
// panel hands on to all its controls.
inline constexpr u32 UIM_PANEL_REFRESH = 0x17050001;
inline constexpr u32 UIM_PANEL_FIRST = 0x17050000;
inline constexpr u32 UIM_PANEL_LAST = 0x170500FF;
// Style of a panel that may hide.
inline constexpr u32 PANEL_AUTOHIDE = 0x100;
inline constexpr u32 PANEL_REFRESH_DEFAULT = 200;
// A right click opens help only after the pointer rested this long.
inline constexpr u32 PANEL_HELP_HOVER = 500;

// A panel of the game screen made of INI-built controls: it fades in and
// out as a whole over 256 ms (one step per desktop flush, a reversal going
// on from the alpha reached), refreshes its controls on a timer while it is
// shown, shows the hovered control's help text in the game's help line and
// opens the interface help topic on a right click after the pointer rested.
class CVXInterfaceWnd : public CUIIniDialog {
 public:
  // With a template, its controls are loaded at once (a failure is logged).
  CVXInterfaceWnd(CWindow* parent, const char* templatePath);
  // Tells the owner (SetGoneHook) that the panel goes, also when its parent
  // deletes it first.
  ~CVXInterfaceWnd() override;

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  void Open() override;
  void Paint(CDC* dc, const TWinRect& clip) override {}
  void PaintOver(CDC* dc, const TWinRect& clip) override;
  // The command bar follows the blocked input; a plain panel does not.
  virtual void SetBlocked(i32 blocked) {}

  void Show();
  void Hide();
  bool HoverTimeElapsed() const;
  // The game's help line shows the control's help text while it is the
  // hovered window.
  void UpdateHelpLine(CUIControl* control);

  // The target state set without a fade: what the panel's owner shows in
  // its place decides (the command bar under the empty bar).
  void SetShownState(bool on) { shown = on; }
  void SetGoneHook(std::function<void()> hook) { goneHook = std::move(hook); }
  void SetRefreshInterval(u32 ms) { refreshInterval = ms; }
  void SetAutoHide(bool on) { ModifyStyle(on ? PANEL_AUTOHIDE : 0, on ? 0 : PANEL_AUTOHIDE, 0); }
  bool IsShown() const { return shown; }
  bool IsFading() const { return fading; }
  i32 GetAlpha() const { return alpha; }
  u32 GetRefreshInterval() const { return refreshInterval; }

 private:
  u32 Now() const;
  void SetControlsVisible(bool visible);
  void SendToControls(u32 id, std::uintptr_t param1, std::uintptr_t param2);
  // One step of the fade at the current flush; false when none was due.
  void StepFade();

  bool shown{true};
  bool fading{false};
  u32 refreshInterval{PANEL_REFRESH_DEFAULT};
  i32 alpha{0};
  i32 alphaAtStart{0};
  u32 fadeStart{0};
  i32 lastFlush{0};
  u32 lastEnter{0};
  std::function<void()> goneHook;
};
