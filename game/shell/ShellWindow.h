#pragma once

#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"
#include "zovm/gfx/TWinRect.h"

class CWin32App;
struct TMessage;

// A display mode as the shell chooses among them.
struct TVXDisplayMode {
  i32 width = 0;
  i32 height = 0;
  i32 bitsPerPixel = 16;
  i32 refresh = 0;  // Hz; 0 the driver's default
};

// The display modes and the switch between them; the program's list is the
// OS application's, tests give their own.
class CDisplayModeList {
 public:
  virtual ~CDisplayModeList() = default;
  virtual std::vector<TVXDisplayMode> GetModes() = 0;
  // 1-based index of the current mode, 0 when none matches.
  virtual u16 GetCurrentIndex() = 0;
  virtual TVXDisplayMode GetCurrent() = 0;
  // Switches to modes[index]; false when refused.
  virtual bool ChangeTo(u32 index) = 0;
};

// The OS application's modes: every mode is 16-bit (pixel type 3).
class COSAppDisplayModes : public CDisplayModeList {
 public:
  explicit COSAppDisplayModes(CWin32App* osApp) : app(osApp) {}
  std::vector<TVXDisplayMode> GetModes() override;
  u16 GetCurrentIndex() override;
  TVXDisplayMode GetCurrent() override;
  bool ChangeTo(u32 index) override;

 private:
  CWin32App* app;
};

// The game screen over the display: rectangle (inclusive), the display's
// size and the offset that centres the screen in a larger display.
struct TVXScreenLayout {
  TWinRect rect{};
  i32 displayWidth = 0;
  i32 displayHeight = 0;
  i32 offsetX = 0;
  i32 offsetY = 0;
};
extern TVXScreenLayout g_ScreenLayout;
// The desktop's mode at start-up and the mode to restore at exit (0xFFFF:
// nothing to restore).
extern TVXDisplayMode g_DesktopMode;
extern u16 g_SavedDisplayMode;
inline constexpr u16 NO_DISPLAY_MODE = 0xFFFF;

// Among the 16-bit modes of that size with a refresh rate not above the limit
// (0: none), the one with the highest rate (the first on a tie). WHATAMESS
// when none fits or the switch is refused.
[[nodiscard]] TErrorId ChangeDisplayMode(CDisplayModeList& list, i32 width, i32 height, i32 limit);
// Tries the desktop's rate as the limit (when the desktop is at least that
// large), 75 Hz for 640 x 480, then any rate.
[[nodiscard]] TErrorId SwitchDisplayMode(CDisplayModeList& list, const TVXDisplayMode& desktop, i32 width,
                                         i32 height);
// Lays the screen out over the display (switching first when doSwitch); the
// index of the previous mode when switched, else NO_DISPLAY_MODE (also when
// the switch failed: "Video Mode Unavailable" is shown then). The layout
// goes to g_ScreenLayout and the OS window when there is one.
u16 SetVideoMode(CDisplayModeList& list, bool doSwitch, i32 width, i32 height);
// Switches back to the mode saved at start-up (g_SavedDisplayMode) when one
// was saved and the display is in another; false when the switch was refused.
bool RestoreSavedDisplayMode(CDisplayModeList& list);

// What closing the OS window does, by the state of the program.
enum TCloseRoute : u8 {
  CLOSE_NOT_HANDLED = 0,      // a modal window is open: the close goes on as usual
  CLOSE_CANCELLED = 1,        // the editor's save question was cancelled
  CLOSE_EDITOR_SWITCH = 2,    // the editor's test game returns to the editor
  CLOSE_END_MULTIPLAYER = 3,  // the end-of-game dialog of a network game
  CLOSE_GAME_QUIT = 4,        // the game's Quit
  CLOSE_APP_QUIT = 5,         // no game: the application quits
};

struct TCloseState {
  bool modalOpen = false;
  i32 saveAnswer = 0;  // AskSaveChanges: 0 yes, 1 no, 2 cancel
  bool game = false;
  bool editorMode = false;
  bool testPlay = false;
  bool networkPlayers = false;  // a network game with a player in the lobby mask
};
TCloseRoute RouteWindowClose(const TCloseState& state);

// Clipboard key actions of text controls (and Esc for the chat dialog).
enum TShellKeyAction : u8 {
  SHELL_KEY_NONE = 0,
  SHELL_KEY_COPY,
  SHELL_KEY_PASTE,
  SHELL_KEY_CUT,
  SHELL_KEY_SELECT_ALL,
  SHELL_KEY_CHAT_ESCAPE,
};
// By virtual key and modifier state (2 Ctrl alone, 8 Shift alone).
TShellKeyAction ShellKeyAction(u16 virtualKey, u32 modifiers);

// The parts of the program the window close and the chat key reach (the
// editor, the game, the network, the chat). Without them there is no save
// question (the answer is "no"), no game, no test play, no network player
// and no chat dialog, and nothing to switch, open or quit.
class IVXShellParts {
 public:
  virtual ~IVXShellParts() = default;
  // The editor's save question: 0 yes, 1 no, 2 cancel.
  virtual i32 AskSaveChanges() { return 1; }
  virtual bool HasGame() { return false; }
  virtual bool IsTestPlay() { return false; }
  virtual bool NetworkHasPlayers() { return false; }
  virtual void RequestEditorSwitch() {}
  virtual void OpenEndMultiplayer() {}
  virtual void QuitGame() {}
  // Esc for the chat dialog: true when the dialog was open and took it.
  virtual bool ChatEscape() { return false; }
};
extern TService<IVXShellParts> g_ShellParts;
// 1 while the program runs as the editor.
extern u32 g_EditorMode;

// The shell's message filter on the queue (priority 0): the mouse held in the
// window while the program is active, the focus handed to the map view when
// the desktop's focus window went and no other has it, the window close,
// the clipboard keys of a focused text control (carried out and consumed, so
// the control does not act a second time), Esc for the chat dialog. 0
// consumes.
i32 ShellMessageFilter(TMessage* message, i32* handled);
