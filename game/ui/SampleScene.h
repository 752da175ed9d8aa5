#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zovm/base/CObject.h"

class CBitmap;
class CDesktop;
class COSApp;
class CUIControl;
class CWin32App;
class CWin32Window;
class CWindow;

// Where the sample scene runs and for how long.
struct TSampleSceneOptions {
  // The program's OS application and window (the shell's g_OSApp and
  // g_OSWindow).
  CWin32App* app = nullptr;
  CWin32Window* window = nullptr;
  // Pump rounds before the scene ends by itself; 0: until the window closes
  // or Esc is pressed.
  u32 frames = 0;
  // When set, the back buffer is saved here as a BMP file at the end.
  const char* screenshot = nullptr;
  // When set, receives the screenshot's own result, which then no longer
  // ends the scene with an error: a run that showed its frames succeeded.
  TErrorId* screenshotError = nullptr;
};

// Opens the program's window (1024 x 768, 16-bit 5-5-5, the program icon)
// over the mounted data and shows the control gallery on the tiled ground.
// The desktop goes at the end; the window stays. Returns "Unknown error"
// without an application and window, or when no window can be opened (no display),
// the dialog loader's error when the gallery's dialog file cannot be read.
// Pictures and fonts come through g_ResourceCache.
[[nodiscard]] TErrorId RunSampleScene(const TSampleSceneOptions& options);

// Ids of the gallery's windows.
enum TGalleryId : u32 {
  GALLERY_DIALOG = 1000,
  GALLERY_OPEN,          // push button: counts commands
  GALLERY_REPEAT,        // auto-repeat button: counts commands while held
  GALLERY_DISABLED,      // a disabled push button
  GALLERY_BEVEL,         // image button drawn as a bevel: resets the counters
  GALLERY_CHECK_FOG,     // check boxes
  GALLERY_CHECK_NIGHT,
  GALLERY_RADIO_EASY,    // radio buttons, one chosen at a time
  GALLERY_RADIO_NORMAL,
  GALLERY_RADIO_HARD,
  GALLERY_VSCROLL,       // vertical bar 0..100, page 10
  GALLERY_VSCROLL_UP,
  GALLERY_VSCROLL_DOWN,
  GALLERY_VSCROLL_TRACK,
  GALLERY_HSCROLL,       // horizontal bar 1..10, page 3
  GALLERY_HSCROLL_LEFT,
  GALLERY_HSCROLL_RIGHT,
  GALLERY_HSCROLL_TRACK,
  GALLERY_SPIN,          // spin of the soldiers, 0..99
  GALLERY_QUIT,
  GALLERY_RESERVED,      // the well kept for text fields, lists and combo boxes
  GALLERY_STATUS,        // the status line
  GALLERY_REPEAT_LABEL,  // the labels the controls update
  GALLERY_VOLUME_LABEL,
  GALLERY_SPEED_LABEL,
  GALLERY_SOLDIERS_LABEL,
  GALLERY_ABOUT,         // opens the message box
  GALLERY_BRUSHES,       // the game's controls: brush sizes, player list,
  GALLERY_PLAYERS,       // menu entry and its text
  GALLERY_ENTRY,
  GALLERY_ENTRY_TEXT,
};

// The gallery's dialog file in the file tree.
inline constexpr char GALLERY_DIALOG_FILE[] = "menuini/Gallery.ini";
// The message box's dialog file and the id of its message text.
inline constexpr char MESSAGE_BOX_FILE[] = "menuini/MessageBox.ini";
inline constexpr u32 MESSAGE_BOX_TEXT = 100;

// Limits of the gallery's spin value.
inline constexpr i32 GALLERY_SOLDIERS_MIN = 0;
inline constexpr i32 GALLERY_SOLDIERS_MAX = 99;

// What the user has done in the gallery.
struct TGalleryState {
  i32 opened = 0;      // commands of GALLERY_OPEN
  i32 repeats = 0;     // commands of GALLERY_REPEAT
  i32 volume = 40;     // GALLERY_VSCROLL
  i32 speed = 3;       // GALLERY_HSCROLL
  i32 soldiers = 12;   // GALLERY_SPIN
  i32 difficulty = 1;  // 0 easy, 1 normal, 2 hard
  bool fog = true;
  bool night = false;
  std::string status;  // the last notice, as the status line shows it
};

class CGalleryDialog;

// A dialog with one of each control on a tiled ground, built from the dialog
// file menuini/Gallery.ini, usable with the mouse and the keyboard (Tab moves
// the focus, Space and Enter press the focused button, the arrows move the
// focused scroll bar or spin, Esc presses Quit). Pictures and fonts come
// from the file tree through the resource cache.
class CSampleGallery {
 public:
  // Builds the ground and the dialog as the desktop's children. Null with
  // the error when the dialog file cannot be read or its dialog section
  // fails; a control that fails is left out (and logged).
  static std::unique_ptr<CSampleGallery> Create(CDesktop* desktop, COSApp* app, TErrorId* err);
  // Deletes its windows, then its pictures.
  ~CSampleGallery();
  CSampleGallery(const CSampleGallery&) = delete;
  CSampleGallery& operator=(const CSampleGallery&) = delete;

  const TGalleryState& GetState() const;
  // A window of the dialog by id; null.
  CWindow* Find(u32 id) const;
  CWindow* GetDialog() const;
  // Called while the message box waits for its answer (the program's default
  // sleeps a little; tests answer the box from here).
  void SetMessageBoxIdle(std::function<void()> idle);
  CWindow* GetGround() const { return ground; }

  // The pictures the code draws (the ground, the list's icons).
  struct TArt;

 private:
  CSampleGallery() = default;

  std::unique_ptr<TArt> art;
  CWindow* ground = nullptr;  // owned by the desktop; deleted first here
  CGalleryDialog* dialog = nullptr;
};
