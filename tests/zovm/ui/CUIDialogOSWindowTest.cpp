// A dialog lifted into an OS window of its own, on the headless doubles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zovm/ui/ControlTestSupport.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CUIDialog.h"

namespace {

// A headless OS window that shows what the dialog set on it.
class CSizingWindow : public CHeadlessWindow {
 public:
  using CHeadlessWindow::CHeadlessWindow;
  TErrorId Open() override {
    ++openCount;
    return openError;
  }
  // The sizing callback's answer at a point; -1 without a callback.
  i32 AskSizing(TWinPoint point) { return sizingCallback ? sizingCallback(this, &point, sizingContext) : -1; }
  TWinRect Limits() const { return TWinRect{minWidth, minHeight, maxWidth, maxHeight}; }

  int openCount = 0;
  TErrorId openError = nullptr;
};

// The main desktop with a modal dialog (20, 10)-(119, 79) holding a probe
// child at (30, 20)-(49, 29) that has the focus, and a second OS window of
// 120 x 80 linked to the application.
struct TLiftScene : TControlScene {
  TLiftScene() {
    const TWinRect where{20, 10, 119, 79};
    dialog = MakeWindow<CUIDialog>(owner, &where, DLG_MODAL | WS_VISIBLE);
    dialog->SetSelfRef(&dialog);
    dialog->SetSizingBorder(4, 10);
    dialog->SetSizeLimits(60, 40, 300, 200);
    child = MakeWindow<CProbeWindow>(dialog, TWinRect{30, 20, 49, 29}, &log, "c", WS_VISIBLE, 0x1234);
    dialog->Open();
    desktop->SetFocus(child);
    window = new CSizingWindow(&app, 120, 80);
    app.LinkWindow(window);
    Idle();
    log.clear();
  }
  int WindowCount() {
    int n = 0;
    app.ForEachWindow([&n](COSWindow*) { ++n; });
    return n;
  }
  CDesktop* Home() const { return dialog ? dialog->GetDesktop() : nullptr; }

  std::vector<std::string> log;
  CUIDialog* dialog = nullptr;
  CProbeWindow* child = nullptr;
  CSizingWindow* window = nullptr;
};

TEST(CUIDialogOSWindow, LiftsTheDialogOntoADesktopOfItsOwn) {
  TLiftScene s;
  ASSERT_EQ(s.dialog->OpenInOSWindow(s.window), nullptr);
  CDesktop* home = s.Home();
  ASSERT_NE(home, s.desktop);
  EXPECT_EQ(home->GetOSWindow(), s.window);
  EXPECT_EQ(s.dialog->GetParent(), home);
  EXPECT_EQ(s.child->GetDesktop(), home);
  EXPECT_TRUE(s.dialog->HasStyle(DLG_OSWINDOW | DLG_OPEN));
  EXPECT_EQ(s.window->openCount, 1);
  // The whole desktop area, the child moved along with the dialog.
  TWinRect r;
  s.dialog->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{0, 0, 119, 79}));
  s.child->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{10, 10, 29, 19}));
  // The main desktop forgot it: no modal window, no focus, not a child.
  EXPECT_EQ(s.desktop->GetModal(), nullptr);
  EXPECT_EQ(s.desktop->GetFocus(), nullptr);
  EXPECT_EQ(s.owner->GetFirstChild(), nullptr);
  // Painted into the new window and presented there.
  EXPECT_GT(s.window->presentCount, 0);
  EXPECT_EQ(s.window->surface.GetPixel(15, 15), 0x1234u);
  // The window asks the dialog for its sizing areas and takes its limits.
  EXPECT_EQ(s.window->AskSizing(TWinPoint{1, 40}), SIZING_LEFT);
  EXPECT_EQ(s.window->AskSizing(TWinPoint{118, 78}), SIZING_RIGHT | SIZING_BOTTOM);
  EXPECT_EQ(s.window->AskSizing(TWinPoint{60, 6}), SIZING_MOVE);
  EXPECT_EQ(s.window->AskSizing(TWinPoint{60, 40}), 0);
  EXPECT_EQ(s.window->Limits(), (TWinRect{60, 40, 300, 200}));
  EXPECT_EQ(s.dialog->Close(0), 0);
}

TEST(CUIDialogOSWindow, InputResizeAndCloseGoThroughTheNewWindow) {
  TLiftScene s;
  ASSERT_EQ(s.dialog->OpenInOSWindow(s.window), nullptr);
  s.log.clear();  // the layout notices of the move
  // Mouse events of the new window reach the dialog's child.
  s.window->Notify(UIM_MOUSEMOVE, PackWinPoint(TWinPoint{15, 15}), 0, nullptr);
  s.window->Notify(UIM_LBUTTONDOWN, PackWinPoint(TWinPoint{15, 15}), 0, nullptr);
  EXPECT_EQ(s.log, (std::vector<std::string>{"c mouse 1 15,15", "c mouse 257 15,15", "c mouse 273 15,15"}));
  // The window grows: the dialog fills it again.
  s.window->Resize(150, 90);
  s.window->Notify(0x900, 0, 0, nullptr);
  TWinRect r;
  s.dialog->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{0, 0, 149, 89}));
  // Closing asks no parent: the desktop and the window go with the dialog.
  EXPECT_EQ(s.WindowCount(), 1);
  EXPECT_EQ(s.dialog->Close(5), 0);
  EXPECT_EQ(s.dialog, nullptr);
  EXPECT_EQ(s.WindowCount(), 0);
  s.Idle();  // nothing queued for the dead desktop is delivered
}

TEST(CUIDialogOSWindow, WindowGoingFirstTakesTheDialogAlong) {
  TLiftScene s;
  ASSERT_EQ(s.dialog->OpenInOSWindow(s.window), nullptr);
  // The window tells its desktop it is gone (as the platform window does
  // when it is destroyed): the desktop deletes itself and the dialog, and
  // the window's sizing callback forgets the dialog.
  s.window->Notify(0xB00, 0, 0, nullptr);
  EXPECT_EQ(s.dialog, nullptr);
  EXPECT_EQ(s.window->AskSizing(TWinPoint{1, 40}), -1);
  s.app.RemoveWindow(s.window);
  EXPECT_EQ(s.WindowCount(), 0);
}

TEST(CUIDialogOSWindow, RefusalsLeaveTheDialogWhereItWas) {
  TLiftScene s;
  EXPECT_EQ(s.dialog->OpenInOSWindow(nullptr), ERR_BADPARAMS);
  EXPECT_EQ(s.dialog->GetDesktop(), s.desktop);
  EXPECT_EQ(s.desktop->GetModal(), s.dialog);
  EXPECT_FALSE(s.dialog->HasStyle(DLG_OSWINDOW));
  // A window that cannot open: its error comes back; the dialog already
  // lives on the window's desktop and closes with it.
  s.window->openError = ERR_UNKNOWN;
  EXPECT_EQ(s.dialog->OpenInOSWindow(s.window), ERR_UNKNOWN);
  EXPECT_EQ(s.dialog->Close(0), 0);
  EXPECT_EQ(s.dialog, nullptr);
  EXPECT_EQ(s.WindowCount(), 0);
}

// On SDL's offscreen driver: the dialog gets a real window of its own beside
// the main one, takes its input and closes with it.
TEST(CUIDialogOSWindow, OpensAnSdlWindowOfItsOwn) {
  TSdlDesktop s;
  ASSERT_EQ(s.Open(), nullptr);
  std::vector<std::string> log;
  const TWinRect where{20, 10, 119, 79};
  auto* dialog = MakeWindow<CUIDialog>(s.desktop, &where, WS_VISIBLE);
  dialog->SetSelfRef(&dialog);
  MakeWindow<CProbeWindow>(dialog, TWinRect{30, 20, 49, 29}, &log, "c", WS_VISIBLE, 0x1234);
  auto* window = static_cast<CWin32Window*>(s.app.CreateWindow());
  ASSERT_NE(window, nullptr);
  window->SetFullScreen(0);
  ASSERT_EQ(window->SetRect(TWinRect{0, 0, 159, 99}, 0), nullptr);
  ASSERT_EQ(window->SetRect(TWinRect{0, 0, 159, 99}, 1), nullptr);
  ASSERT_EQ(window->SetSurfaceType(-1), nullptr);
  ASSERT_EQ(dialog->OpenInOSWindow(window), nullptr);
  ASSERT_NE(SdlWindowOf(*window), nullptr);
  EXPECT_NE(window->GetSdlWindowId(), s.Id());
  s.Drain();
  TWinRect r;
  dialog->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{0, 0, 159, 99}));
  // Painted into the new window's back buffer.
  ASSERT_NE(window->GetSurface(), nullptr);
  EXPECT_EQ(window->GetSurface()->GetPixel(15, 15), 0x1234u);
  // A click on the new window reaches the dialog's child; one on the main
  // window does not.
  log.clear();
  PushButton(s.Id(), SDL_BUTTON_LEFT, 1, 15, 15, true);
  PushButton(window->GetSdlWindowId(), SDL_BUTTON_LEFT, 1, 15, 15, true);
  s.app.PumpMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"c mouse 1 15,15", "c mouse 273 15,15"}));
  const u32 id = window->GetSdlWindowId();
  EXPECT_EQ(dialog->Close(0), 0);
  EXPECT_EQ(dialog, nullptr);
  EXPECT_EQ(s.app.FindWindowByHandle(id), nullptr);
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
  s.app.PumpMessages();
}

}  // namespace
