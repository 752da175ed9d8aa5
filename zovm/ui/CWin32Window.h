#pragma once

#include <memory>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/COSWindow.h"

class CWin32App;

ZV_ERROR_WORD(ERR_CREATINGWND, "CREATINGWND");

// Window styles (property 0x10001) that the OS window honours: with a caption
// it has a frame, with a sizing frame the user may resize it. The start style
// is a bare popup.
inline constexpr u32 OSWND_STYLE_POPUP = 0x80000000;
inline constexpr u32 OSWND_STYLE_CAPTION = 0x00C00000;
inline constexpr u32 OSWND_STYLE_SIZEFRAME = 0x00040000;
inline constexpr u32 OSWND_STYLE_SYSMENU = 0x00080000;

// OS window properties.
inline constexpr u32 OSWND_PROP_STYLE = 0x10001;
inline constexpr u32 OSWND_PROP_MENUFLAG = 0x10002;
inline constexpr u32 OSWND_PROP_CLASSNAME = 0x20001;
inline constexpr u32 OSWND_PROP_MENU = 0x20002;
inline constexpr u32 OSWND_PROP_EXSTYLE = 0x20003;
inline constexpr u32 OSWND_PROP_HANDLE = 0x20004;
inline constexpr u32 OSWND_PROP_PARENT = 0x20005;
inline constexpr u32 OSWND_PROP_MENUTEXT = 0x20007;
inline constexpr u32 OSWND_PROP_MENUCHECK = 0x20008;
inline constexpr u32 OSWND_PROP_MENUENABLE = 0x20009;
inline constexpr u32 OSWND_PROP_ICON = 0x20018;
inline constexpr u32 OSWND_PROP_INVALIDATE = 0x20019;
inline constexpr u32 OSWND_PROP_SMALLICON = 0x2001A;
inline constexpr u32 OSWND_PROP_IMEWINDOW = 0x2001B;
inline constexpr u32 OSWND_PROP_IMECANCEL = 0x2001C;

// OSWND_PROP_ICON and OSWND_PROP_SMALLICON take an icon resource: a number
// below 0x10000 or a pointer to its name. Icon resources are BMP files of the
// file tree, OSWND_ICON_FOLDER + "<number or name>.bmp"; pure magenta pixels
// (255, 0, 255) are transparent. The small icon is shown 16 x 16, and only
// while no large icon is set.
inline constexpr char OSWND_ICON_FOLDER[] = "data/icons/";
inline constexpr i32 OSWND_SMALL_ICON_SIZE = 16;

// The value of OSWND_PROP_IMEWINDOW: where the input method shows its
// composition; either part may be null (desktop-area coordinates).
struct TImeWindow {
  const TWinRect* area = nullptr;
  const TWinPoint* caret = nullptr;
};

// Notices of the OS window beyond the input events.
inline constexpr u32 OSWND_IDLE = 0x0;
inline constexpr u32 OSWND_DISPLAYCHANGED = 0x300;
inline constexpr u32 OSWND_REPAINT = 0x400;
inline constexpr u32 OSWND_PALETTECHANGED = 0x500;
inline constexpr u32 OSWND_CLOSEQUERY = 0x600;
inline constexpr u32 OSWND_DEACTIVATED = 0x701;
inline constexpr u32 OSWND_ACTIVATED = 0x702;
inline constexpr u32 OSWND_APPDEACTIVATED = 0x703;
inline constexpr u32 OSWND_APPACTIVATED = 0x704;
inline constexpr u32 OSWND_MOVED = 0x900;
inline constexpr u32 OSWND_CLOSED = 0xA00;
inline constexpr u32 OSWND_DESTROYING = 0xB00;
inline constexpr u32 OSWND_MOUSELEFT = 0xC00;
inline constexpr u32 OSWND_FOCUSGAINED = 0xD00;
inline constexpr u32 OSWND_FOCUSLOST = 0xE00;
inline constexpr u32 OSWND_COMPOSITIONSTART = 0x210;
inline constexpr u32 OSWND_COMPOSITIONEND = 0x211;

// Mouse states of an OS window.
inline constexpr i32 MOUSESTATE_OUTSIDE = 0;
inline constexpr i32 MOUSESTATE_INSIDE = 1;
inline constexpr i32 MOUSESTATE_CAPTURED = 2;

// Room of the pieces of one presentation and of the paint region.
inline constexpr i16 OSWND_PAINT_RECTS = 128;

// An OS window over an SDL window: a renderer with one streaming texture in
// the back buffer's pixel format. The back buffer (the surface) holds the
// desktop area; Present uploads only the presented rectangles (within the
// paint region) and draws the texture into the area, the margins black. SDL
// events of the window become the notices of the window system. Main thread
// only.
class CWin32Window : public COSWindow {
  ZV_CLASS(CWin32Window, COSWindow)

 public:
  // Made by the application's CreateWindow; the client and window rects are
  // the whole screen until set.
  explicit CWin32Window(CWin32App* app);
  // Cancels the queue's messages for the window, sends 0xB00 (its desktop
  // deletes itself), then destroys the SDL window.
  ~CWin32Window() override;

  void Idle() override;
  [[nodiscard]] TErrorId SetSurfaceType(i16 pixelType) override;
  // "CREATINGWND" when SDL cannot make the window or its renderer.
  [[nodiscard]] TErrorId Open() override;
  void Close() override;
  void ScreenToClient(TWinPoint* point) override;
  void ClientToScreen(TWinPoint* point) override;
  // "BUFFERTOOSMALL" (cut on a character boundary) when it does not fit,
  // "Unknown error" without a buffer.
  [[nodiscard]] TErrorId GetTitle(char* buffer, u32 size) override;
  // Keeps at most 127 bytes ("BUFFERTOOSMALL" beyond).
  [[nodiscard]] TErrorId SetTitle(const char* title) override;
  void GetRect(TWinRect* out, i32 client) override;
  [[nodiscard]] TErrorId SetRect(const TWinRect& rect, i32 client) override;
  // A memory surface over the back buffer (both kinds: the screen is only
  // reached through Present); null without one.
  std::unique_ptr<CDC> GetDC(i32 surface) override;
  void Present(std::unique_ptr<CDC> dc, const TWinRect* rects, i16 count) override;
  [[nodiscard]] TErrorId SetPaintRegion(const TWinRect* rects, i16 count) override;
  // The logical size becomes the area's; null gives back the size before.
  void SetShownArea(const TWinRect* area) override;
  // Copies the colours into a palettised surface's palette; sends 0x500.
  // "Unknown error" when the palette has no colours.
  [[nodiscard]] TErrorId SetPalette(CPalette* palette) override;
  // The palettised surface's colours; "Unknown error" otherwise (the display
  // is never palettised).
  [[nodiscard]] TErrorId GetPalette(CPalette* palette) override;
  i32 IsMouseOver() override { return pointerInside ? 1 : 0; }
  void ShowCursor() override;
  void HideCursor() override;
  CCursor* GetCursor() override { return cursor; }
  void SetCursor(CCursor* cursor) override;
  [[nodiscard]] TErrorId SetProperty(u32 id, std::uintptr_t value) override;
  [[nodiscard]] TErrorId GetProperty(u32 id, std::uintptr_t* value) override;
  CBitmap* GetSurface() override { return surface.get(); }

  // Keeps the mouse inside the window, or frees it. Only a full-screen window
  // without a frame holds the mouse (a framed window leaves it free, so the
  // other programs stay in reach); the wish is kept and applied when the
  // window opens.
  void ConfineMouse(bool confine);
  bool IsMouseConfineWanted() const { return mouseConfineWanted; }
  // True while SDL holds the mouse in the window.
  bool IsMouseConfined() const { return mouseConfined; }

  // The logical screen changed size (a display-mode switch).
  void OnDisplayModeChanged();
  // The SDL hit-test answer for a point of the client area: what the sizing
  // callback says there, nothing while another OS window is modal.
  i32 HitTestAt(i32 x, i32 y);

  u32 GetSdlWindowId() const { return sdlWindowId; }
  // True once an icon property has set an icon.
  bool HasIcon() const;
  bool HasFocus() const { return hasFocus; }
  i32 GetMouseState() const { return mouseState; }
  void SetMouseState(i32 state) { mouseState = state; }
  // The desktop area inside the client area.
  TWinRect GetAreaRect() const { return clientRect; }
  bool HasPaintRegion() const { return hasPaintRegion; }
  const std::vector<TWinRect>& GetPaintRegion() const { return paintRegion; }
  u32 GetPaintTime() const { return paintTime; }
  // The last mouse position in client coordinates.
  TWinPoint GetLastMouse() const { return lastMouse; }
  void ApplyOsCursor();

  // The SDL window, renderer, texture, cursor and icon, and the window
  // procedure over SDL events, for the platform sources (zovm/ui/SdlParts.h).
  struct TSdlParts;
  struct TProcedure;
  const TSdlParts& Sdl() const { return *sdl; }

 private:
  void DestroyOsWindow();
  // Re-reads the client size; a full-screen window keeps the desktop area's
  // size and centres it.
  void OnSize();
  void OnPaint();
  void OnClose();
  // The window procedure's handlers (CWin32Window_Input.cpp); SDL's event
  // and button codes travel as plain numbers.
  void OnWindowEvent(u32 windowEvent);
  void OnMouseMove(i32 x, i32 y);
  void OnMouseButton(bool down, u32 button, u32 clicks, i32 x, i32 y);
  // amount: notches, fractions included, already turned for flipped wheels.
  void OnWheel(float amount);
  void OnKey(bool down, i32 keycode, i32 scancode, u32 sdlModifiers);
  void OnText(const char* text);
  void OnComposition(const char* text);
  std::uintptr_t MousePoint(i32 x, i32 y);
  void ApplyStyle();
  void ApplySizeLimits();
  // Uploads a rectangle of the surface (surface coordinates, clipped here).
  void UploadRect(const TWinRect& rect);
  // A rect inside the surface through the 16-bit conversion table.
  void UploadHighColour(const TWinRect& rect);
  // The conversion table of a 16-bit surface; false when SDL made none.
  bool MakeHighColourTable();
  // Whether the texture has the surface's size and holds its type's pixels.
  bool TextureFitsSurface() const;
  // Uploads the rectangles within the paint region.
  void UploadClipped(const TWinRect* rects, i16 count);
  // Draws the texture into the area, margins black, and shows the frame.
  void RenderFrame();
  bool EnsureTexture();
  // Loads an icon resource (CWin32Window_Icon.cpp); the load's error word
  // when it fails, the icon set before staying.
  [[nodiscard]] TErrorId SetIcon(u32 id, std::uintptr_t resource);
  // Gives SDL the icon to show, when the OS window exists.
  void ApplyIcon();

  CWin32App* win32App{nullptr};
  TWinRect clientRect;
  TWinRect windowRect;
  std::unique_ptr<CBitmap> surface;
  bool hasPaintRegion{false};
  std::vector<TWinRect> paintRegion;
  u32 createTime{0};
  u32 paintTime{0};
  u32 surfaceTime{0};

  std::unique_ptr<TSdlParts> sdl;
  u32 sdlWindowId{0};
  i16 textureWidth{0};
  i16 textureHeight{0};
  u32 textureFormat{0};
  std::vector<u32> staging;  // palettised rows converted for upload
  // The part of the back buffer shown alone (SetShownArea), and the
  // renderer's logical size to go back to.
  bool showsArea{false};
  TWinRect shownArea;
  int logicalWidthBefore{0};
  int logicalHeightBefore{0};

  CCursor* cursor{nullptr};
  char title[128] = {};
  char className[128] = "OSWndClass";
  u32 exStyle{0};
  u32 style{OSWND_STYLE_POPUP};
  std::uintptr_t parentHandle{0};
  i32 mouseState{MOUSESTATE_OUTSIDE};
  bool pointerInside{false};
  bool hasFocus{false};
  bool composing{false};
  bool mouseConfineWanted{false};
  bool mouseConfined{false};
  TWinPoint lastMouse{0, 0};
  float wheelRemainder{0};
};
