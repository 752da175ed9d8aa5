/*
 * Feeds synthetic SDL events to a window and checks what comes out as notices, as messages to
 * child windows or as changed state. A test opens the window, pushes events carrying its SDL id,
 * and calls PumpMessages, which handles the queue in order and then runs the idle step unless a
 * quit cuts it short. CNoticeRecorder sees what the window sends, while CProbeWindow logs what the
 * desktop passes on to a child. The id belongs to the open SDL window, so events can be pushed
 * only after opening. Later tests cover titles, properties, surfaces and icons, partly on windows
 * that are not open yet.
 */
#include "zovm/ui/CWin32Window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

using TLog = std::vector<std::string>;

// Mouse notices carry both coordinates in one parameter, so expected values are packed by the same
// function.
std::uintptr_t Point(i16 x, i16 y) { return PackWinPoint(TWinPoint{x, y}); }
// The virtual key fills the bits from 16 up and the character the low 16, so KeyParam('A', 'A') is
// 0x410041. A character above 0xFFFF would run into the key.
std::uintptr_t KeyParam(u32 vk, u32 character) { return vk << 16 | character; }

// The id, param1 and param2 of each notice, without the sender.
std::vector<TNotice> Plain(std::vector<TNotice> notices) {
  // The sender is an address that changes from run to run, so it is zeroed to allow comparison
  // with fixed lists. The list is taken by value, which leaves the recorder's own notices intact.
  for (TNotice& n : notices) n.sender = 0;
  return notices;
}

TEST(CWin32Window, KeysBecomeKeyEventsWithVirtualKeysAndTranslatedCharacters) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    SDL_Scancode scancode;
    u16 mod;
    std::vector<TNotice> want;
  };
  // A key press always gives a key-down notice, but a character notice follows only for control
  // characters. Printable keys get theirs from SDL's text events, so sending one here too would
  // type them twice. With Ctrl a letter becomes its code minus 64, so Z gives 90 - 64 = 26, and
  // Ctrl+Enter gives 10 instead of 13. With Alt no character is sent.
  const Case cases[] = {
      {"shift+a", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, {{UIM_KEYDOWN, KeyParam('A', 'A'), KEYMOD_SHIFT}}},
      {"digit", SDLK_7, SDL_SCANCODE_7, 0, {{UIM_KEYDOWN, KeyParam('7', '7'), 0}}},
      {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0,
       {{UIM_KEYDOWN, KeyParam(VKEY_BACK, 8), 0}, {UIM_CHAR, 8, 0}}},
      {"tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, {{UIM_KEYDOWN, KeyParam(VKEY_TAB, 9), 0}, {UIM_CHAR, 9, 0}}},
      {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0,
       {{UIM_KEYDOWN, KeyParam(VKEY_RETURN, 13), 0}, {UIM_CHAR, 13, 0}}},
      {"ctrl+enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL,
       {{UIM_KEYDOWN, KeyParam(VKEY_RETURN, 13), KEYMOD_CTRL}, {UIM_CHAR, 10, KEYMOD_CTRL}}},
      {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0,
       {{UIM_KEYDOWN, KeyParam(VKEY_ESCAPE, 27), 0}, {UIM_CHAR, 27, 0}}},
      {"ctrl+z", SDLK_z, SDL_SCANCODE_Z, KMOD_RCTRL,
       {{UIM_KEYDOWN, KeyParam('Z', 'Z'), KEYMOD_CTRL}, {UIM_CHAR, 26, KEYMOD_CTRL}}},
      {"ctrl+shift+a", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LSHIFT,
       {{UIM_KEYDOWN, KeyParam('A', 'A'), KEYMOD_CTRL | KEYMOD_SHIFT}, {UIM_CHAR, 1, KEYMOD_CTRL | KEYMOD_SHIFT}}},
      {"alt+f4 types nothing", SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT, {{UIM_KEYDOWN, KeyParam(0x73, 0), KEYMOD_ALT}}},
      {"alt+x types nothing", SDLK_x, SDL_SCANCODE_X, KMOD_RALT, {{UIM_KEYDOWN, KeyParam('X', 'X'), KEYMOD_ALT}}},
      {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, {{UIM_KEYDOWN, KeyParam(0x65, '5'), 0}}},
      {"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, {{UIM_KEYDOWN, KeyParam(VKEY_LEFT, 0), 0}}},
      {"comma", SDLK_COMMA, SDL_SCANCODE_COMMA, 0, {{UIM_KEYDOWN, KeyParam(VKEY_OEM_COMMA, ','), 0}}},
      {"right shift alone", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT,
       {{UIM_KEYDOWN, KeyParam(VKEY_SHIFT, 0), KEYMOD_SHIFT}}},
      {"non-latin layout key falls back to the physical key", 0x0444 /* a Cyrillic letter */, SDL_SCANCODE_A, 0,
       {{UIM_KEYDOWN, KeyParam('A', 'A'), 0}}},
  };
  // One open window serves the whole table, so the recorder must be cleared before each case or
  // earlier notices would appear in the comparison.
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  CNoticeRecorder rec(&s.heap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.notices.clear();
    PushKey(s.Id(), c.key, c.scancode, c.mod, true);
    s.app.PumpMessages();
    EXPECT_EQ(Plain(rec.Input()), c.want);
  }
  rec.notices.clear();
  // Escape sends a character when pressed but not when released, so a single notice is expected.
  // Shift is reported from the state carried by this event.
  PushKey(s.Id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_LSHIFT, false);
  s.app.PumpMessages();
  EXPECT_EQ(Plain(rec.Input()), (std::vector<TNotice>{{UIM_KEYUP, KeyParam(VKEY_ESCAPE, 27), KEYMOD_SHIFT}}));
}

TEST(CWin32Window, KeysAndTextReachTheFocusWindowOfTheDesktop) {
  TSdlDesktop s;
  TLog log;
  auto* probe = MakeWindow<CProbeWindow>(s.desktop, TWinRect{10, 10, 99, 99}, &log, "p");
  // The probe gets the focus before the window opens, and the log is cleared afterwards so that
  // messages caused by opening do not count.
  s.desktop->SetFocus(probe);
  ASSERT_EQ(s.Open(), nullptr);
  log.clear();
  PushKey(s.Id(), SDLK_q, SDL_SCANCODE_Q, KMOD_LSHIFT, true);
  // The text holds two characters in three UTF-8 bytes, and each character must arrive as one
  // message: 81 for Q and 233 for the accented letter. In the log 513 is the press, 515 a
  // character and 514 the release.
  PushText(s.Id(), "Qé");
  PushKey(s.Id(), SDLK_q, SDL_SCANCODE_Q, KMOD_LSHIFT, false);
  s.app.PumpMessages();
  // The desktop passes the key and character halves of param1, not the
  // modifiers.
  EXPECT_EQ(log, (TLog{"p key 513 81 81", "p key 515 0 81", "p key 515 0 233", "p key 514 81 81"}));
}

TEST(CWin32Window, MouseButtonsDoubleClicksAndWheelArriveInAreaCoordinates) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  CNoticeRecorder rec(&s.heap);
  PushMotion(s.Id(), 5, 6);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 10, 20, true);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 10, 20, false);
  // SDL counts clicks in a row in the third argument. A count of 2 becomes the double-click notice
  // in place of a button-down, and the release after it stays an ordinary one.
  PushButton(s.Id(), SDL_BUTTON_LEFT, 2, 10, 20, true);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 2, 10, 20, false);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 3, 10, 20, true);  // a third click starts a new pair
  PushButton(s.Id(), SDL_BUTTON_RIGHT, 2, 11, 21, true);
  PushButton(s.Id(), SDL_BUTTON_RIGHT, 2, 11, 21, false);
  // The middle button has no double-click notice here: a count of 2 still arrives as a plain
  // button-down.
  PushButton(s.Id(), SDL_BUTTON_MIDDLE, 2, 12, 22, true);
  PushButton(s.Id(), SDL_BUTTON_MIDDLE, 2, 12, 22, false);
  // The wheel helper is given no position, so the notices carry the last known mouse point, (12,
  // 22) from the middle button.
  PushWheel(s.Id(), -2, -2.0f, SDL_MOUSEWHEEL_NORMAL);
  // A flipped wheel reports the opposite sign, so 1 has to arrive as -1.
  PushWheel(s.Id(), 1, 1.0f, SDL_MOUSEWHEEL_FLIPPED);
  // Fractions are added up until they make a whole notch: 0.5 sends nothing, and the second 0.5
  // brings the sum to 1 and sends one notice. The 14 events therefore give 13 notices.
  PushWheel(s.Id(), 0, 0.5f, SDL_MOUSEWHEEL_NORMAL);  // half a notch: nothing yet
  PushWheel(s.Id(), 0, 0.5f, SDL_MOUSEWHEEL_NORMAL);
  s.app.PumpMessages();
  EXPECT_EQ(Plain(rec.Input()), (std::vector<TNotice>{
                                    {UIM_MOUSEMOVE, Point(5, 6), 0},
                                    {UIM_LBUTTONDOWN, Point(10, 20), 0},
                                    {UIM_LBUTTONUP, Point(10, 20), 0},
                                    {UIM_LBUTTONDBLCLK, Point(10, 20), 0},
                                    {UIM_LBUTTONUP, Point(10, 20), 0},
                                    {UIM_LBUTTONDOWN, Point(10, 20), 0},
                                    {UIM_RBUTTONDBLCLK, Point(11, 21), 0},
                                    {UIM_RBUTTONUP, Point(11, 21), 0},
                                    {UIM_MBUTTONDOWN, Point(12, 22), 0},
                                    {UIM_MBUTTONUP, Point(12, 22), 0},
                                    {UIM_MOUSEWHEEL, Point(12, 22), -2},
                                    {UIM_MOUSEWHEEL, Point(12, 22), -1},
                                    {UIM_MOUSEWHEEL, Point(12, 22), 1},
                                }));
}

TEST(CWin32Window, DoubleClickReachesTheWindowThatHadTheFirstClick) {
  TSdlDesktop s;
  TLog log;
  MakeWindow<CProbeWindow>(s.desktop, TWinRect{0, 0, 99, 99}, &log, "p");
  ASSERT_EQ(s.Open(), nullptr);
  log.clear();
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 40, 50, true);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 40, 50, false);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 2, 40, 50, true);
  s.app.PumpMessages();
  // The move message 1 comes first although no motion was pushed, and it is not repeated for the
  // later events at the same point. The second press arrives as 275 instead of another 273, so the
  // release between the two does not break the pair.
  EXPECT_EQ(log, (TLog{"p mouse 1 40,50", "p mouse 273 40,50", "p mouse 274 40,50", "p mouse 275 40,50"}));
}

TEST(CWin32Window, FullScreenWindowCentresTheDesktopArea) {
  TSdlDesktop s;
  ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 639, 479}, 1), nullptr);
  ASSERT_EQ(s.Open(), nullptr);
  const i16 screenWidth = s.app.GetScreenWidth();
  const i16 screenHeight = s.app.GetScreenHeight();
  // Half of the space left over goes to each side. On a 1024 x 768 screen the 640 x 480 area would
  // start at column 192 and row 144.
  const i16 left = static_cast<i16>((screenWidth - 640) / 2);
  const i16 top = static_cast<i16>((screenHeight - 480) / 2);
  EXPECT_EQ(s.window->GetAreaRect(), (TWinRect{left, top, static_cast<i16>(left + 639), static_cast<i16>(top + 479)}));
  // The client rectangle starts at (0, 0) wherever the area lies on the screen, and the desktop's
  // rectangle has to agree with it.
  TWinRect client;
  s.window->GetRect(&client, 1);
  EXPECT_EQ(client, (TWinRect{0, 0, 639, 479}));
  TWinRect desktopRect;
  s.desktop->GetRect(&desktopRect);
  EXPECT_EQ(desktopRect, (TWinRect{0, 0, 639, 479}));
  ASSERT_NE(s.window->GetSurface(), nullptr);
  EXPECT_EQ(s.window->GetSurface()->GetWidth(), 640);
  EXPECT_EQ(s.window->GetSurface()->GetType(), PIXEL_555);

  CNoticeRecorder rec(&s.heap);
  // The event uses positions in the SDL window, margins included. A press on the first pixel of
  // the area must therefore arrive as (0, 0).
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, left, top, true);
  s.app.PumpMessages();
  ASSERT_FALSE(rec.Input().empty());
  EXPECT_EQ(Plain(rec.Input())[0], (TNotice{UIM_LBUTTONDOWN, Point(0, 0), 0}));

  TWinPoint p{static_cast<i16>(left + 5), static_cast<i16>(top + 6)};
  // Both conversions change the point in place, so the second call starts from the result of the
  // first and has to lead back to the starting column.
  s.window->ScreenToClient(&p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  s.window->ClientToScreen(&p);
  EXPECT_EQ(p.x, left + 5);
}

TEST(CWin32Window, FocusAndActivationNotices) {
  TSdlDesktop s;
  TLog log;
  auto* probe = MakeWindow<CProbeWindow>(s.desktop, TWinRect{10, 10, 99, 99}, &log, "p");
  s.desktop->SetFocus(probe);
  ASSERT_EQ(s.Open(), nullptr);
  // The focus is gained once before recording starts, so that the loss pushed below is a real
  // change of state.
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_FOCUS_GAINED);
  s.app.PumpMessages();
  CNoticeRecorder rec(&s.heap);
  log.clear();
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_FOCUS_LOST);
  // The loss is pumped alone, with no other window gaining the focus in the same run, and so the
  // application as a whole becomes inactive.
  s.app.PumpMessages();
  EXPECT_EQ(s.app.IsActive(), 0);
  EXPECT_EQ(s.app.GetFocusWindow(), nullptr);
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_FOCUS_GAINED);
  s.app.PumpMessages();
  EXPECT_EQ(s.app.IsActive(), 1);
  EXPECT_EQ(s.app.GetFocusWindow(), s.window);
  std::vector<u32> ids;
  for (const TNotice& n : rec.Input()) ids.push_back(n.id);
  // The order of the notices is part of the check. On the way out the window is told before the
  // application, on the way in the application comes first, and the keyboard focus notice is last
  // both times.
  EXPECT_EQ(ids, (std::vector<u32>{OSWND_DEACTIVATED, OSWND_APPDEACTIVATED, OSWND_FOCUSLOST, OSWND_APPACTIVATED,
                                   OSWND_ACTIVATED, OSWND_FOCUSGAINED}));
  // The desktop's focus window lost and regained the keys.
  EXPECT_EQ(log, (TLog{"p key 517 1 0", "p key 516 1 0"}));
}

TEST(CWin32Window, FocusMovingBetweenOwnWindowsKeepsTheApplicationActive) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  // The second window has an SDL window of its own, so its events need its own id and not that of
  // the fixture.
  auto* second = static_cast<CWin32Window*>(s.app.CreateWindow());
  second->SetFullScreen(0);
  ASSERT_EQ(second->SetRect(TWinRect{10, 10, 109, 109}, 0), nullptr);
  ASSERT_EQ(second->Open(), nullptr);
  s.Drain();
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_FOCUS_GAINED);
  s.app.PumpMessages();
  CNoticeRecorder rec(&s.heap);
  // Both events wait in the queue before a single pump. The loss must not deactivate the
  // application at once, because the gain that follows belongs to one of its own windows.
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(second->GetSdlWindowId(), SDL_WINDOWEVENT_FOCUS_GAINED);
  s.app.PumpMessages();
  EXPECT_EQ(s.app.IsActive(), 1);
  for (const TNotice& n : rec.Input()) {
    EXPECT_NE(n.id, OSWND_APPDEACTIVATED);
    EXPECT_NE(n.id, OSWND_APPACTIVATED);
  }
  EXPECT_EQ(s.app.GetFocusWindow(), second);
}

TEST(CWin32Window, CloseRequestClosesOnlyWhenAnswered) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  CNoticeRecorder rec(&s.heap);
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_CLOSE);
  s.app.PumpMessages();
  // The recorder has not answered the query yet, so the request leaves the SDL window in place.
  ASSERT_NE(SdlWindowOf(*s.window), nullptr);
  EXPECT_EQ(Plain(rec.Input()), (std::vector<TNotice>{{OSWND_CLOSEQUERY, 0, 0}}));
  rec.closeAnswer = 1;
  // The id is saved because the SDL window is gone after the next pump, and the key further down
  // still needs it. That event then names no open window and must be passed over without ending
  // the pump.
  const u32 id = s.Id();
  PushWindowEvent(id, SDL_WINDOWEVENT_CLOSE);
  s.app.PumpMessages();
  EXPECT_EQ(SdlWindowOf(*s.window), nullptr);
  // The object and its desktop stay until the application removes it.
  EXPECT_EQ(s.desktop->GetOSWindow(), s.window);
  // The pump is not ended by the last window closing.
  PushKey(id, SDLK_a, SDL_SCANCODE_A, 0, true);
  EXPECT_EQ(s.app.PumpMessages(), 1);
}

TEST(CWin32Window, QuitInTheMiddleOfABurstEndsThePumpWithoutTheIdleStep) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  CNoticeRecorder rec(&s.heap);
  PushKey(s.Id(), SDLK_a, SDL_SCANCODE_A, 0, true);
  // The quit goes into the queue between the two keys. The pump stops on reaching it and returns
  // 0, with B still waiting.
  s.app.Quit();
  PushKey(s.Id(), SDLK_b, SDL_SCANCODE_B, 0, true);
  EXPECT_EQ(s.app.PumpMessages(), 0);
  EXPECT_EQ(Plain(rec.Input()), (std::vector<TNotice>{{UIM_KEYDOWN, KeyParam('A', 'A'), 0}}));
  EXPECT_EQ(rec.IdleTicks(), 0);
  // What was left in the queue comes with the next pump, then the idle step.
  EXPECT_EQ(s.app.PumpMessages(), 1);
  // The recorder was not cleared, so its list still starts with A. The last element is the one
  // that the second pump delivered.
  EXPECT_EQ(Plain(rec.Input()).back(), (TNotice{UIM_KEYDOWN, KeyParam('B', 'B'), 0}));
  EXPECT_EQ(rec.IdleTicks(), 1);
}

// The system asking the process to end (SDL turns SIGTERM into a quit event)
// ends every pump from then on, not only the loop that saw it: a game's loop
// ends and so does the menu loop after it.
TEST(CWin32Window, AQuitFromOutsideEndsEveryLaterPump) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  s.app.Quit();
  EXPECT_EQ(s.app.PumpMessages(), 0);
  EXPECT_EQ(s.app.PumpMessages(), 1) << "our own quit ends one pump";
  // raise returns only after the signal handler has run, so the request is already noted when the
  // next pump starts.
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(s.app.PumpMessages(), 0);
  // New input must not bring the pump back to life: with a key waiting, it still answers 0, as
  // does the call after it.
  PushKey(s.Id(), SDLK_a, SDL_SCANCODE_A, 0, true);
  EXPECT_EQ(s.app.PumpMessages(), 0);
  EXPECT_EQ(s.app.PumpMessages(), 0);
}

TEST(CWin32Window, IdleStepDeliversAtMostAHundredDueMessages) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  // The handler has to be a plain function, so its lambda cannot capture a local counter and uses
  // a static one. A static keeps its value if the test runs again in the same process, hence the
  // separate reset.
  static int delivered = 0;
  delivered = 0;
  for (int i = 0; i < 150; ++i) {
    // The unary plus turns the lambda into a function pointer, whose address becomes the receiver
    // of the message.
    TMessage m{RECEIVER_FUNCTION, MessageAddress(reinterpret_cast<void*>(+[](TMessage*) -> i32 {
                 ++delivered;
                 return 0;
               }))};
    // The messages are due at once, so the limit is what holds some back: 150 are waiting, the
    // first pump delivers 100 and the second the remaining 50.
    m.dueTime = s.app.GetTime();
    ASSERT_EQ(s.heap.Post(m), nullptr);
  }
  s.app.PumpMessages();
  EXPECT_EQ(delivered, 100);
  s.app.PumpMessages();
  EXPECT_EQ(delivered, 150);
}

TEST(CWin32Window, ModalWindowTakesOtherWindowsClicksButNotTheirWheelOrKeys) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  auto* dialog = static_cast<CWin32Window*>(s.app.CreateWindow());
  dialog->SetFullScreen(0);
  ASSERT_EQ(dialog->SetRect(TWinRect{100, 100, 299, 199}, 0), nullptr);
  MakeWindow<CDesktop>(dialog);
  ASSERT_EQ(dialog->Open(), nullptr);
  s.Drain();
  s.app.SetModalWindow(dialog);
  CNoticeRecorder rec(&s.heap);
  // Motion, press and release on the blocked window must vanish, while its wheel and key events
  // still get through. The press on the dialog itself comes last and shows that the modal window
  // keeps its own input.
  PushMotion(s.Id(), 30, 30);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 30, 30, true);
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 30, 30, false);
  PushWheel(s.Id(), 1, 1.0f, SDL_MOUSEWHEEL_NORMAL);
  PushKey(s.Id(), SDLK_a, SDL_SCANCODE_A, 0, true);
  PushButton(dialog->GetSdlWindowId(), SDL_BUTTON_LEFT, 1, 5, 5, true);
  s.app.PumpMessages();
  const auto main = MessageAddress(s.window);
  const auto modal = MessageAddress(dialog);
  // The sender is kept in this comparison, since the ids alone would not tell which of the two
  // windows a notice came from.
  std::vector<std::pair<u32, std::uintptr_t>> got;
  for (const TNotice& n : rec.Input()) got.emplace_back(n.id, n.sender);
  EXPECT_EQ(got, (std::vector<std::pair<u32, std::uintptr_t>>{
                     {UIM_MOUSEWHEEL, main}, {UIM_KEYDOWN, main}, {UIM_LBUTTONDOWN, modal}}));
  // Removing the modal window ends the modal state.
  s.app.RemoveWindow(dialog);
  EXPECT_EQ(s.app.GetModalWindow(), nullptr);
  // Old notices are removed so that the first element below can only come from the new press.
  rec.notices.clear();
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 30, 30, true);
  s.app.PumpMessages();
  ASSERT_FALSE(rec.Input().empty());
  EXPECT_EQ(rec.Input()[0].id, UIM_LBUTTONDOWN);
}

TEST(CWin32Window, MouseMovesAreDroppedWhileTheQueueIsHalfFull) {
  struct Case {
    const char* name;
    int cancelled;
    bool sent;
  };
  // Both cases put 600 messages on the heap, but in the second only 400 are still live. The move
  // is dropped in the first and sent in the second, so cancelled messages must not count towards
  // the limit.
  const Case cases[] = {{"600 live", 0, false}, {"600 of which 200 cancelled", 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSdlDesktop s;
    ASSERT_EQ(s.Open(), nullptr);
    CNoticeRecorder rec(&s.heap);
    static int target = 0;
    std::vector<TMessage> posted;
    for (int i = 0; i < 600; ++i) {
      TMessage m{RECEIVER_OBJECT, MessageAddress(&target)};
      // The address of the vector serves as a second receiver that can be told apart from the
      // first; nothing is ever stored in it. The first 200 messages of the second case go to it.
      if (i < c.cancelled) m.receiver = MessageAddress(&posted);  // cancelled below
      // The due time lies far ahead so that the idle step does not deliver these messages. The
      // receivers are not message handlers, so a delivery would go wrong.
      m.dueTime = s.app.GetTime() + 100000;
      ASSERT_EQ(s.heap.Post(m), nullptr);
    }
    if (c.cancelled) s.heap.CancelForObject(MessageAddress(&posted));
    // Cancelled messages still occupy their places, so the count is 600 in both cases and cannot
    // by itself tell them apart.
    ASSERT_EQ(s.heap.GetCount(), 600u);
    PushMotion(s.Id(), 3, 4);
    s.app.PumpMessages();
    bool moved = false;
    for (const TNotice& n : rec.Input()) moved |= n.id == UIM_MOUSEMOVE;
    EXPECT_EQ(moved, c.sent);
    // The messages for the static integer are withdrawn before the fixture goes away, because
    // nothing there could receive them.
    s.heap.CancelForObject(MessageAddress(&target));
  }
}

TEST(CWin32Window, MouseLeavingTheWindowIsNoticedByTheIdleStep) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  CNoticeRecorder rec(&s.heap);
  PushMotion(s.Id(), 3, 4);
  s.app.PumpMessages();
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_INSIDE);
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_LEAVE);
  s.app.PumpMessages();
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_OUTSIDE);
  int left = 0;
  for (const TNotice& n : rec.Input()) left += n.id == OSWND_MOUSELEFT;
  // The notice must come once for the leave event, not again with each idle step.
  EXPECT_EQ(left, 1);
  // A captured mouse does not leave.
  PushMotion(s.Id(), 3, 4);
  s.app.PumpMessages();
  s.app.SetCapture(s.window);
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_CAPTURED);
  PushWindowEvent(s.Id(), SDL_WINDOWEVENT_LEAVE);
  s.app.PumpMessages();
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_CAPTURED);
  s.app.SetCapture(nullptr);
  // Releasing the capture gives the inside state although a leave event came in while the mouse
  // was captured.
  EXPECT_EQ(s.window->GetMouseState(), MOUSESTATE_INSIDE);
}

TEST(CWin32Window, CompositionStartIsCancelledUnlessAHandlerKeepsIt) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  CNoticeRecorder rec(&s.heap);
  // Nobody answers the start notice here, so the composition is dropped each time and two editing
  // events give two start notices.
  PushEditing(s.Id(), "k");
  PushEditing(s.Id(), "ka");  // cancelled above: starts again
  s.app.PumpMessages();
  std::vector<u32> ids;
  for (const TNotice& n : rec.Input()) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<u32>{OSWND_COMPOSITIONSTART, OSWND_COMPOSITIONSTART}));

  // A filter that keeps compositions: start once, the committed text, end.
  static bool keepIt = true;
  // The first parameter of the start notice holds the address of the answer, and writing 1 there
  // keeps the composition. The flag is static because a lambda without captures can still reach
  // it.
  auto keep = [](TMessage* msg, i32*) -> i32 {
    if (msg->id == OSWND_COMPOSITIONSTART && keepIt) *reinterpret_cast<i32*>(msg->param1) = 1;
    return 1;
  };
  ASSERT_EQ(s.heap.AddFilter(keep, 200), nullptr);
  rec.notices.clear();
  PushEditing(s.Id(), "k");
  PushEditing(s.Id(), "ka");
  PushText(s.Id(), "か");
  s.app.PumpMessages();
  // The start notice carries an address that cannot be known beforehand, so the expected entry
  // copies it from the recorded one. The second editing event adds nothing, the text arrives as
  // the single code point 0x304B, and the end notice follows it.
  EXPECT_EQ(Plain(rec.Input()), (std::vector<TNotice>{
                                    {OSWND_COMPOSITIONSTART, Plain(rec.Input())[0].param1, 0},
                                    {UIM_CHAR, 0x304B, 0},
                                    {OSWND_COMPOSITIONEND, 0, 0},
                                }));
  ASSERT_EQ(s.heap.RemoveFilter(keep), nullptr);
}

TEST(CWin32Window, TitleIsKeptUpTo127Bytes) {
  TSdlDesktop s;
  char buffer[128];
  ASSERT_EQ(s.window->SetTitle("Game"), nullptr);
  ASSERT_EQ(s.window->GetTitle(buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "Game");
  char small[3];
  // Three bytes hold two characters and the terminator. The call reports the shortage but still
  // leaves a terminated, shortened title in the buffer.
  EXPECT_EQ(s.window->GetTitle(small, sizeof small), ERR_BUFFERTOOSMALL);
  EXPECT_STREQ(small, "Ga");
  EXPECT_EQ(s.window->GetTitle(nullptr, 10), ERR_UNKNOWN);
  const std::string longTitle(200, 'x');
  // Despite the error the title is replaced, cut to its first 127 characters. Together with the
  // terminator that exactly fills the 128-byte buffer above.
  EXPECT_EQ(s.window->SetTitle(longTitle.c_str()), ERR_BUFFERTOOSMALL);
  ASSERT_EQ(s.window->GetTitle(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(127, 'x'));
  ASSERT_EQ(s.Open(), nullptr);
  // The title was set before there was an SDL window, so opening has to hand it on.
  EXPECT_STREQ(SDL_GetWindowTitle(SdlWindowOf(*s.window)), std::string(127, 'x').c_str());
}

TEST(CWin32Window, PropertiesAndMenusWithoutResources) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  // The starting value 77 is a marker that shows later whether a call wrote to the variable.
  // Pointers come back through the same integer type and are cast before use.
  std::uintptr_t value = 77;
  ASSERT_EQ(s.window->GetProperty(OSWND_PROP_CLASSNAME, &value), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "OSWndClass");
  ASSERT_EQ(s.window->GetProperty(OSWND_PROP_HANDLE, &value), nullptr);
  EXPECT_EQ(value, reinterpret_cast<std::uintptr_t>(SdlWindowOf(*s.window)));
  ASSERT_EQ(s.window->GetProperty(OSWND_PROP_STYLE, &value), nullptr);
  EXPECT_EQ(value, OSWND_STYLE_POPUP);
  // Unknown properties leave the value alone; the desktop relies on it.
  value = 77;
  ASSERT_EQ(s.window->GetProperty(OSWND_PROP_REPAINT_SURFACE, &value), nullptr);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(s.window->SetProperty(OSWND_PROP_MENUCHECK, 0), ERR_UNKNOWN);
  s.app.SetProperty(OSAPP_PROP_SCREENSAVER_BLOCK, 1);
  EXPECT_EQ(s.app.IsScreenSaverBlocked(), 1);
  // SDL reports whether the screen saver may run, so its answer is the opposite of the blocked
  // state.
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  s.app.SetProperty(OSAPP_PROP_SCREENSAVER_BLOCK, 0);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  // An invalidated window repaints: the desktop is asked (0x400) and the
  // surface shown again.
  CNoticeRecorder rec(&s.heap);
  ASSERT_EQ(s.window->SetProperty(OSWND_PROP_INVALIDATE, 0), nullptr);
  s.app.PumpMessages();
  ASSERT_FALSE(rec.Input().empty());
  const TWinRect area = s.window->GetAreaRect();
  // The second parameter packs the last column above the last row. An area of 640 x 480 would give
  // 639 << 16 | 479.
  EXPECT_EQ(Plain(rec.Input())[0], (TNotice{OSWND_REPAINT, 0,
                                            static_cast<i32>((area.Width() - 1) << 16 | (area.Height() - 1))}));
}

// The window is never opened here: the surface exists from the setters alone and is replaced
// whenever type or area changes.
TEST(CWin32Window, SurfaceFollowsTypeAndArea) {
  TSdlDesktop s;
  ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 99, 49}, 1), nullptr);
  ASSERT_EQ(s.window->SetSurfaceType(PIXEL_565), nullptr);
  EXPECT_EQ(s.window->GetSurface()->GetType(), PIXEL_565);
  EXPECT_EQ(s.window->GetSurface()->GetWidth(), 100);
  // A new area gives a surface of the new width, 29 - 0 + 1 = 30, while the chosen pixel type is
  // kept.
  ASSERT_EQ(s.window->SetRect(TWinRect{0, 0, 29, 19}, 1), nullptr);
  EXPECT_EQ(s.window->GetSurface()->GetWidth(), 30);
  EXPECT_EQ(s.window->GetSurface()->GetType(), PIXEL_565);
  // The value -1 selects the default type, which is 5-5-5 here, while 0 removes the surface
  // altogether. Without a surface, GetDC returns null and callers must check for that.
  ASSERT_EQ(s.window->SetSurfaceType(-1), nullptr);
  EXPECT_EQ(s.window->GetSurface()->GetType(), PIXEL_555);
  ASSERT_EQ(s.window->SetSurfaceType(0), nullptr);
  EXPECT_EQ(s.window->GetSurface(), nullptr);
  EXPECT_EQ(s.window->GetDC(1), nullptr);
  ASSERT_EQ(s.window->SetSurfaceType(PIXEL_PAL8), nullptr);
  ASSERT_NE(s.window->GetSurface()->GetPalette(), nullptr);
  CPalette out;
  EXPECT_EQ(s.window->GetPalette(&out), nullptr);
  EXPECT_EQ(out.GetCount(), 256u);
  // An unknown type is not ignored: the palettised surface from before is gone afterwards, and so
  // the palette query below fails.
  EXPECT_EQ(s.window->SetSurfaceType(99), ERR_BMPBADTYPE);
  EXPECT_EQ(s.window->GetSurface(), nullptr);
  EXPECT_EQ(s.window->GetPalette(&out), ERR_UNKNOWN);
}

}  // namespace

// Icon resources are read from the file tree, relative to the current folder.
class CWin32WindowIcon : public CurrentFolderTest {
 protected:
  // The base class goes first because the folder path is relative and is resolved against whatever
  // the current folder is at that moment.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    std::filesystem::create_directories("data/icons");
  }
  // A 4 x 2 palettised icon: magenta (transparent), red, green, blue.
  static void WriteSmallIcon(const char* path) {
    auto palette = std::make_unique<CPalette>();
    ASSERT_EQ(palette->SetSize(4), nullptr);
    // Red is in the high byte and blue in the low one, the same order as the low 24 bits of the
    // values that ArgbAt returns.
    const u32 colours[] = {0xFF00FF, 0xFF0000, 0x00FF00, 0x0000FF};
    for (u32 i = 0; i < 4; ++i) ASSERT_EQ(palette->SetEntry(i, colours[i]), nullptr);
    CBitmap icon;
    ASSERT_EQ(icon.Create(4, 2, PIXEL_PAL8, std::move(palette), ROW_TOP_DOWN, 0), nullptr);
    // The index equals the column in both rows, so column 0 is magenta, 1 red, 2 green and 3 blue.
    // A wrong row order would therefore not show in the checks below.
    for (i32 i = 0; i < 8; ++i) icon.SetPixel(i % 4, i / 4, static_cast<u32>(i % 4));
    ASSERT_EQ(SaveBmp(path, &icon), nullptr);
  }
  // The pitch is in bytes and may be larger than the visible row, so the row is found through a
  // byte pointer and the column counted in 32-bit pixels after that. The surface must have 32 bits
  // per pixel.
  static u32 ArgbAt(SDL_Surface* surface, i32 x, i32 y) {
    return reinterpret_cast<const u32*>(static_cast<const u8*>(surface->pixels) + y * surface->pitch)[x];
  }
};

TEST_F(CWin32WindowIcon, IconsComeFromBmpFilesOfTheFileTree) {
  WriteSmallIcon("data/icons/100.bmp");
  CBitmap flag;
  ASSERT_EQ(flag.Create(32, 32, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  for (i32 y = 0; y < 32; ++y) {
    for (i32 x = 0; x < 32; ++x) flag.SetPixel(x, y, Pixel555(0, 0, 255));
  }
  ASSERT_EQ(SaveBmp("data/icons/flag.bmp", &flag), nullptr);
  dir.Write("data/icons/words.bmp", "no picture here");

  TSdlDesktop s;
  EXPECT_FALSE(s.window->HasIcon());
  // Errors leave the window without icon.
  EXPECT_EQ(s.window->SetProperty(OSWND_PROP_ICON, 101), ERR_FILENOTFOUND);
  // A number that names no file and the number 0 are different errors: 101 is looked up and not
  // found, while 0 is refused as a parameter.
  EXPECT_EQ(s.window->SetProperty(OSWND_PROP_ICON, 0), ERR_BADPARAMS);
  EXPECT_FALSE(s.window->HasIcon());

  // A small icon by name, shown 16 x 16 while there is no large one.
  const char* flagName = "flag";
  // The property value is either a number or the address of a name: 100 leads to 100.bmp and
  // "flag" to flag.bmp in the icon folder.
  ASSERT_EQ(s.window->SetProperty(OSWND_PROP_SMALLICON, reinterpret_cast<std::uintptr_t>(flagName)), nullptr);
  SDL_Surface* shown = SdlIconOf(*s.window);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->w, 16);
  EXPECT_EQ(shown->h, 16);
  // The last pixel of the reduced picture is opaque blue, so scaling from 32 x 32 filled the whole
  // surface.
  EXPECT_EQ(ArgbAt(shown, 15, 15), 0xFF0000FFu);

  // The large icon by number takes over, at its own size; magenta is clear.
  ASSERT_EQ(s.window->SetProperty(OSWND_PROP_ICON, 100), nullptr);
  // The surface is fetched again because the large icon has replaced it, and the earlier pointer
  // must not be used any more.
  shown = SdlIconOf(*s.window);
  ASSERT_EQ(shown->w, 4);
  ASSERT_EQ(shown->h, 2);
  // A clear pixel is zero in its colour bits as well as in alpha, whereas the opaque ones below
  // have 0xFF in the top byte.
  EXPECT_EQ(ArgbAt(shown, 0, 0), 0u);
  EXPECT_EQ(ArgbAt(shown, 1, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(shown, 2, 1), 0xFF00FF00u);
  EXPECT_EQ(ArgbAt(shown, 3, 1), 0xFF0000FFu);

  // A file that is no picture keeps the icon there is.
  const char* wordsName = "words";
  EXPECT_EQ(s.window->SetProperty(OSWND_PROP_ICON, reinterpret_cast<std::uintptr_t>(wordsName)),
            ERR_BMP_BADFILEFORMAT);
  // Comparing the pointers shows that the surface was not even rebuilt by the failed call.
  EXPECT_EQ(SdlIconOf(*s.window), shown);
  // Opening hands the icon to SDL; setting one on an open window too.
  ASSERT_EQ(s.Open(), nullptr);
  EXPECT_EQ(s.window->SetProperty(OSWND_PROP_ICON, 100), nullptr);
  EXPECT_TRUE(s.window->HasIcon());
}
