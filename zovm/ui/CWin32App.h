#pragma once

#include <memory>
#include <vector>

#include "zovm/ui/COSApp.h"

class CWin32Window;

// A display mode as the application lists it. Every mode is reported as
// 16-bit 5-5-5, the format of the back buffers.
struct TDisplayMode {
  i16 width = 0;
  i16 height = 0;
  i16 refreshRate = 0;
};

// The sizes offered besides the display's own modes when they fit the
// desktop.
inline constexpr TDisplayMode STANDARD_DISPLAY_MODES[] = {{640, 480, 0}, {800, 600, 0}, {1024, 768, 0}, {1280, 1024, 0}};

// Application property: non-zero blocks the screen saver and monitor power-off.
inline constexpr u32 OSAPP_PROP_SCREENSAVER_BLOCK = 0x2000a;
// Application property: copy a built-in binary resource into a file.
inline constexpr u32 OSAPP_PROP_EXTRACT_RESOURCE = 0x2000b;

// The OS application over SDL video: drains SDL's event queue into its OS
// windows (as the notices of the window system), then runs the idle step.
// Display modes are sizes of a logical screen: a switch shows full-screen
// windows at the desktop's resolution with the chosen size letterboxed in
// them, so nothing is left to restore after a crash. Main thread only.
class CWin32App : public COSApp {
  ZV_CLASS(CWin32App, COSApp)

 public:
  // Starts SDL video; IsReady tells whether that worked (without it no window
  // can open and the pump runs only the idle step).
  explicit CWin32App(CMessageHeap* messageHeap);
  // Destroys the OS cursor, then the windows, then stops SDL video.
  ~CWin32App() override;

  bool IsReady() const;

  // Dispatches every pending event; an SDL quit ends the pump at once with 0,
  // leaving the rest queued and skipping the idle step. While a modal OS
  // window exists, mouse moves and buttons of the others are dropped (the
  // wheel and keys are not).
  i32 PumpMessages() override;
  void Quit() override;
  // SDL_OpenURL: the address goes to the desktop's handler as one argument.
  bool OpenUrl(const char* url) override;
  COSWindow* CreateWindow() override;
  void RemoveWindow(COSWindow* window) override;
  COSWindow* WindowAtPoint(TWinPoint point) override;
  COSWindow* GetCursorPos(TWinPoint* point) override;
  void ShowCursor() override;
  void HideCursor() override;
  void SetCapture(COSWindow* window) override;
  CCursor* GetCursor() override { return cursor; }
  // Makes a new OS cursor only when the object differs from the current one;
  // always shows it.
  void SetCursor(CCursor* cursor) override;
  void SetModalWindow(COSWindow* window) override;
  // The mouse buttons' and the keyboard's state; Shift and Ctrl also by
  // SDL's modifier state.
  i32 IsKeyDown(u32 virtualKey) override;
  COSWindow* GetFocusWindow() override;
  void SetFocusWindow(COSWindow* window) override;
  i16 GetDisplayMode() override;
  i32 SetDisplayMode(i16 mode) override;
  i16 NextDisplayMode(i16 mode) override;
  i32 GetDisplayModeInfo(i16 mode, i16* width, i16* height, i16* pixelType) override;
  u32 GetTime() override;
  void SetProperty(u32 id, std::uintptr_t value) override;

  // The OS window of the list with that SDL window id, null when none.
  CWin32Window* FindWindowByHandle(u32 sdlWindowId);
  // The size of the logical screen (the current display mode).
  i16 GetScreenWidth() const { return screenWidth; }
  i16 GetScreenHeight() const { return screenHeight; }
  const std::vector<TDisplayMode>& GetDisplayModes() const { return modes; }
  i32 IsScreenSaverBlocked() const { return screenSaverBlock; }

  // Called by a window that got the focus: activates the application (its
  // cursor is shown again); true when it was inactive.
  bool ActivateFromWindow();
  // Called by a window that lost the focus: true when no other window of the
  // application is about to get it, so the application is now inactive.
  bool DeactivateFromWindow(const CWin32Window* window);

  // SDL video and the OS cursor, for the platform sources (zovm/ui/SdlParts.h).
  struct TSdlParts;
  const TSdlParts& Sdl() const { return *sdl; }

 private:
  void BuildDisplayModes();
  void ForgetWindow(COSWindow* window);

  std::unique_ptr<TSdlParts> sdl;
  i32 screenSaverBlock{0};
  CCursor* cursor{nullptr};
  i32 cursorCounter{0};
  CWin32Window* captureWindow{nullptr};
  std::vector<TDisplayMode> modes;
  i16 screenWidth{0};
  i16 screenHeight{0};
};
