/*
 * Checks how the shell picks a display mode, places its screen on the display, and turns window
 * and key messages into actions. The display tests run on a fake mode list that notes what it was
 * asked for. Closing and keys are tried first as plain functions of their input, then as messages
 * through ShellMessageFilter with fake parts registered. The filter answers 1 to let a message
 * pass and 0 to consume it. The focus test needs a message heap and a desktop, since the focus
 * moves only when messages are dispatched.
 */
#include "game/shell/ShellWindow.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/shell/OSApp.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/VirtualKeys.h"
#include "tests/support/SeamScopes.h"
#include "tests/zovm/ui/HeadlessOS.h"

namespace {

// A display with a fixed mode list; switches change the current mode.
class CFakeModes : public CDisplayModeList {
 public:
  explicit CFakeModes(std::vector<TVXDisplayMode> list, u32 current = 0) : modes(std::move(list)), now(current) {}
  std::vector<TVXDisplayMode> GetModes() override { return modes; }
  // Counts from 1, while now and ChangeTo count from 0: the first mode in the list answers 1.
  u16 GetCurrentIndex() override { return static_cast<u16>(now + 1); }
  TVXDisplayMode GetCurrent() override { return modes[now]; }
  bool ChangeTo(u32 index) override {
    // Noted before the refusal, so chosen lists attempts and not successes; a refused switch
    // leaves now unchanged.
    chosen.push_back(index);
    if (refuse) return false;
    now = index;
    return true;
  }
  std::vector<TVXDisplayMode> modes;
  u32 now;
  bool refuse = false;
  std::vector<u32> chosen;
};

TEST(ShellWindow, ModeChoiceByRefreshLimit) {
  const std::vector<TVXDisplayMode> modes = {
      {1024, 768, 16, 85}, {640, 480, 32, 85}, {640, 480, 16, 60},  {640, 480, 16, 85},
      {640, 480, 16, 100}, {640, 480, 16, 85}, {800, 600, 16, 120},
  };
  struct Case {
    const char* name;
    TVXDisplayMode desktop;
    i32 width;
    i32 height;
    std::vector<TVXDisplayMode> list;
    std::vector<u32> chosen;  // every mode asked for, in order
    bool ok;
  };
  // In the first row modes 3 and 5 both have 85 Hz and the earlier one wins; mode 1 is passed over
  // for its 32 bits and mode 4 for its 100 Hz. In the second nothing is at or below 50 Hz, so the
  // 75 Hz limit finds mode 2 with 60. In the third only mode 6 has the size, and its 120 Hz is
  // reached when any rate is allowed. A limit without a match asks for no switch, hence a single
  // entry in chosen.
  const Case cases[] = {
      {"640 x 480 on an 85 Hz desktop: highest rate not above 85, first of a tie", {1024, 768, 16, 85}, 640, 480,
       modes, {3}, true},
      {"no mode at the desktop's rate: 75 Hz limit, then any rate", {1024, 768, 16, 50}, 640, 480, modes, {2},
       true},
      {"smaller desktop skips its rate", {320, 200, 16, 60}, 800, 600, modes, {6}, true},
      {"no mode of that size", {1024, 768, 16, 85}, 1280, 1024, modes, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeModes fake(c.list);
    EXPECT_EQ(SwitchDisplayMode(fake, c.desktop, c.width, c.height) == nullptr, c.ok);
    EXPECT_EQ(fake.chosen, c.chosen);
  }
  CFakeModes refusing(modes);
  // With each switch refused, the caller must get an error and not a success.
  refusing.refuse = true;
  EXPECT_EQ(ChangeDisplayMode(refusing, 640, 480, 0), ERR_WHATAMESS);
}

TEST(ShellWindow, ScreenIsCutOrCentredOnTheDisplay) {
  struct Case {
    const char* name;
    TVXDisplayMode display;
    i32 width;
    i32 height;
    TWinRect rect;
    i32 offsetX;
    i32 offsetY;
  };
  // The rect's right and bottom are inclusive, so a width of 640 ends at 639. The offset is half
  // the spare space: (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144. One spare pixel halves to
  // 0, and a screen larger than the display gets offset 0, not a negative one.
  const Case cases[] = {
      {"larger screen is cut", {800, 600, 16, 60}, 1024, 768, {0, 0, 799, 599}, 0, 0},
      {"smaller screen is centred", {1024, 768, 16, 60}, 640, 480, {0, 0, 639, 479}, 192, 144},
      {"odd difference truncates", {1025, 769, 16, 60}, 1024, 768, {0, 0, 1023, 767}, 0, 0},
      {"same size", {1024, 768, 16, 60}, 1024, 768, {0, 0, 1023, 767}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeModes fake({c.display});
    // With false no switch is made, so there is no earlier mode to answer; the placement is read
    // from the global g_ScreenLayout.
    EXPECT_EQ(SetVideoMode(fake, false, c.width, c.height), NO_DISPLAY_MODE);
    EXPECT_EQ(g_ScreenLayout.rect.right, c.rect.right);
    EXPECT_EQ(g_ScreenLayout.rect.bottom, c.rect.bottom);
    EXPECT_EQ(g_ScreenLayout.displayWidth, c.display.width);
    EXPECT_EQ(g_ScreenLayout.offsetX, c.offsetX);
    EXPECT_EQ(g_ScreenLayout.offsetY, c.offsetY);
  }
  // A switch answers the mode that was current before it.
  CFakeModes fake({{1024, 768, 16, 60}, {640, 480, 16, 60}});
  g_DesktopMode = {1024, 768, 16, 60};
  // The mode before was entry 0, which answers 1. The display is 640 wide after the switch, so the
  // offset is 0 and not the 192 it would be on the old mode.
  EXPECT_EQ(SetVideoMode(fake, true, 640, 480), 1);
  EXPECT_EQ(fake.now, 1u);
  EXPECT_EQ(g_ScreenLayout.offsetX, 0);
}

TEST(ShellWindow, EveryModeOfTheApplicationIs16BitType3) {
  CMessageHeap heap(16, 2);
  CWin32App app(&heap);
  COSAppDisplayModes list(&app);
  // Passing 0 starts the walk, and an answer of 0 ends it.
  for (i16 mode = app.NextDisplayMode(0); mode; mode = app.NextDisplayMode(mode)) {
    i16 width = 0, height = 0, type = 0;
    ASSERT_NE(app.GetDisplayModeInfo(mode, &width, &height, &type), 0);
    EXPECT_EQ(type, 3) << mode;
  }
  for (const TVXDisplayMode& mode : list.GetModes()) EXPECT_EQ(mode.bitsPerPixel, 16);
}

TEST(ShellWindow, CloseRoutingAndClipboardKeys) {
  struct CloseCase {
    const char* name;
    TCloseState state;
    TCloseRoute route;
  };
  // The rows pin the order of the checks. An open modal window wins even over a save answer of 2,
  // and that answer cancels before the kind of game matters. The editor row has the test game flag
  // set as well, yet quits the game instead of switching.
  const CloseCase closes[] = {
      {"front end", {false, 1, false, false, false, false}, CLOSE_APP_QUIT},
      {"single game", {false, 1, true, false, false, false}, CLOSE_GAME_QUIT},
      {"test game returns to the editor", {false, 1, true, false, true, false}, CLOSE_EDITOR_SWITCH},
      {"network game with players", {false, 1, true, false, false, true}, CLOSE_END_MULTIPLAYER},
      {"editor, save question answered", {false, 0, true, true, true, false}, CLOSE_GAME_QUIT},
      {"editor, save question cancelled", {false, 2, true, true, false, false}, CLOSE_CANCELLED},
      {"modal window open", {true, 2, true, false, false, false}, CLOSE_NOT_HANDLED},
  };
  for (const CloseCase& c : closes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RouteWindowClose(c.state), c.route);
  }

  struct KeyCase {
    u16 key;
    u32 modifiers;
    TShellKeyAction action;
  };
  // The clipboard keys need exactly one modifier: Ctrl+Shift+C does nothing. Insert copies with
  // Ctrl but pastes with Shift, and Delete cuts with Shift only. Escape is taken with or without a
  // modifier.
  const KeyCase keys[] = {
      {VKEY_INSERT, KEYMOD_CTRL, SHELL_KEY_COPY},   {'C', KEYMOD_CTRL, SHELL_KEY_COPY},
      {'A', KEYMOD_CTRL, SHELL_KEY_SELECT_ALL},     {'V', KEYMOD_CTRL, SHELL_KEY_PASTE},
      {'X', KEYMOD_CTRL, SHELL_KEY_CUT},            {VKEY_INSERT, KEYMOD_SHIFT, SHELL_KEY_PASTE},
      {VKEY_DELETE, KEYMOD_SHIFT, SHELL_KEY_CUT},   {'C', KEYMOD_CTRL | KEYMOD_SHIFT, SHELL_KEY_NONE},
      {'V', 0, SHELL_KEY_NONE},                     {VKEY_DELETE, KEYMOD_CTRL, SHELL_KEY_NONE},
      {VKEY_ESCAPE, 0, SHELL_KEY_CHAT_ESCAPE},      {VKEY_ESCAPE, KEYMOD_ALT, SHELL_KEY_CHAT_ESCAPE},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(testing::Message() << c.key << " mods " << c.modifiers);
    EXPECT_EQ(ShellKeyAction(c.key, c.modifiers), c.action);
  }
}

}  // namespace

namespace {

TEST(ShellWindow, MouseIsHeldWhileTheProgramIsActive) {
  COSAppScope osApp("zvgame");
  // Must stop the test on null, because the window is used through this pointer below.
  ASSERT_NE(g_OSWindow, nullptr);
  TMessage message;
  message.id = OSWND_APPACTIVATED;
  EXPECT_EQ(ShellMessageFilter(&message, nullptr), 1);
  EXPECT_TRUE(g_OSWindow->IsMouseConfineWanted());
  message.id = OSWND_APPDEACTIVATED;
  EXPECT_EQ(ShellMessageFilter(&message, nullptr), 1);
  EXPECT_FALSE(g_OSWindow->IsMouseConfineWanted());
  EXPECT_FALSE(g_OSWindow->IsMouseConfined());
}

}  // namespace

namespace {

// The parts the window close reaches, as a test sets them; each call is noted.
struct TCloseParts : IVXShellParts {
  // An answer of 2 cancels the close; 0 and 1 both let it go on.
  i32 saveAnswer = 1;
  bool game = false, testPlay = false, network = false, chatOpen = false;
  std::vector<std::string> calls;
  i32 AskSaveChanges() override { return saveAnswer; }
  bool HasGame() override { return game; }
  bool IsTestPlay() override { return testPlay; }
  bool NetworkHasPlayers() override { return network; }
  void RequestEditorSwitch() override { calls.push_back("editor switch"); }
  void OpenEndMultiplayer() override { calls.push_back("end multiplayer"); }
  void QuitGame() override { calls.push_back("quit game"); }
  bool ChatEscape() override {
    // Noted even when the chat is closed, so a test can tell being asked from consuming the key.
    calls.push_back("chat escape");
    return chatOpen;
  }
};

// Closing the OS window asks the registered parts and does what the route
// says; Esc goes to the chat dialog, consumed only when it was open.
TEST(ShellWindow, TheWindowCloseAsksTheParts) {
  struct Case {
    const char* name;
    i32 saveAnswer;
    bool game, testPlay, network;
    std::vector<std::string> calls;
    i32 handled;
  };
  // The last column is 1 only where the application itself quits. In the other rows a part is told
  // to act, or the close was cancelled, and it stays 0.
  const Case cases[] = {
      {"no game: the application quits", 1, false, false, false, {}, 1},
      {"the save question cancelled", 2, true, false, false, {}, 0},
      {"a game quits", 0, true, false, false, {"quit game"}, 0},
      {"a test play goes back to the editor", 1, true, true, false, {"editor switch"}, 0},
      {"a network game ends with its dialog", 1, true, false, true, {"end multiplayer"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so calls starts empty and the global pointer does not outlast the
    // row.
    TServiceScope<IVXShellParts, TCloseParts> parts(g_ShellParts);
    parts.impl.saveAnswer = c.saveAnswer;
    parts.impl.game = c.game;
    parts.impl.testPlay = c.testPlay;
    parts.impl.network = c.network;
    TMessage message;
    message.id = OSWND_CLOSEQUERY;
    message.senderKind = RECEIVER_OSWINDOW;
    i32 handled = 0;
    EXPECT_EQ(ShellMessageFilter(&message, &handled), 1);
    EXPECT_EQ(parts.impl.calls, c.calls);
    EXPECT_EQ(handled, c.handled);
  }

  // Esc: without the parts nothing takes it; a closed chat lets it pass, an
  // open one consumes it.
  TMessage escape;
  escape.id = UIM_KEYDOWN;
  escape.senderKind = RECEIVER_OSWINDOW;
  // The filter takes the key code from the bits above the low 16 of param1.
  escape.param1 = static_cast<std::uintptr_t>(VKEY_ESCAPE) << 16;
  EXPECT_EQ(ShellMessageFilter(&escape, nullptr), 1);
  for (const bool open : {false, true}) {
    TServiceScope<IVXShellParts, TCloseParts> parts(g_ShellParts);
    parts.impl.chatOpen = open;
    EXPECT_EQ(ShellMessageFilter(&escape, nullptr), open ? 0 : 1);
    // The chat is asked once in both cases; only its answer decides whether the key is consumed.
    EXPECT_EQ(parts.impl.calls, std::vector<std::string>{"chat escape"});
  }
}

// A desktop over the headless OS window, as the shell's message filter sees
// it.
struct THeadlessDesk {
  THeadlessDesk() : clock(1000, 0), heap(1024, 10), app(&heap), osWindow(&app, 200, 100) {
    desktop.reset(MakeWindow<CDesktop>(&osWindow));
    g_Desktop = desktop.get();
  }
  // Runs before the members are destroyed, so the global does not point to a desktop that is gone.
  ~THeadlessDesk() { g_Desktop = nullptr; }

  // The order of these members matters: app points to heap, osWindow to app, and desktop to
  // osWindow. They are built from the top down and destroyed from the bottom up, so each one
  // outlives what uses it.
  CClockOverride clock;
  CDesktopMessageHeap heap;
  CHeadlessApp app;
  CHeadlessWindow osWindow;
  std::unique_ptr<CDesktop> desktop;
};

TEST(ShellWindow, FocusGoesToTheMapViewWhenItsWindowGoes) {
  THeadlessDesk desk;
  ASSERT_EQ(desk.heap.AddFilter(&ShellMessageFilter, 0), nullptr);
  std::vector<std::string> log;
  auto* dialog = new CProbeWindow(desk.desktop.get(), {10, 10, 60, 60}, &log, "dialog");
  desk.desktop->SetFocus(dialog);
  CVXVisibleManager manager;
  std::unique_ptr<CVXMapWnd> view(MakeWindow<CVXMapWnd>(desk.desktop.get(), &manager, TWinRect{0, 0, 199, 99}));
  ASSERT_EQ(g_MapWnd, view.get());
  // Making the map view must not take the focus, or the check after the dialog's deletion would
  // prove nothing.
  ASSERT_EQ(desk.desktop->GetFocus(), dialog);

  delete dialog;
  // Deleting the focused window clears the focus at once; the map view gets it only when the
  // queued message is dispatched and passes the filter.
  EXPECT_EQ(desk.desktop->GetFocus(), nullptr);
  desk.heap.DispatchDue(desk.clock.Ticks(), 100);
  EXPECT_EQ(desk.desktop->GetFocus(), view.get());

  // A modal window keeps the focus where it is.
  auto* modal = new CProbeWindow(desk.desktop.get(), {10, 10, 60, 60}, &log, "modal");
  auto* field = new CProbeWindow(modal, {12, 12, 30, 30}, &log, "field");
  desk.desktop->SetModal(modal);
  desk.desktop->SetFocus(field);
  delete field;
  desk.heap.DispatchDue(desk.clock.Ticks(), 100);
  // The same deletion and dispatch as before, but now the focus stays empty instead of going to
  // the map view behind the modal window.
  EXPECT_EQ(desk.desktop->GetFocus(), nullptr);
  // Lifted before the delete, so the desktop does not hold a modal window that no longer exists.
  desk.desktop->SetModal(nullptr);
  delete modal;
  view.reset();
  (void)desk.heap.RemoveFilter(&ShellMessageFilter);
}

}  // namespace
