/*
 * Checks that COSApp::Idle can walk its window list while the windows' own idle calls remove
 * entries from it. TIdleList sets up windows a, b and c that write to one shared log; a test hangs
 * a hook on a window, runs Idle and compares the log, which shows who was visited and when a
 * removed window was deleted.
 */
#include "zovm/ui/COSApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/zovm/ui/HeadlessOS.h"

namespace {

// An application whose windows run a test's action at their idle call.
class CIdleApp : public COSApp {
 public:
  using COSApp::COSApp;
  COSWindow* CreateWindow() override;

  std::vector<std::string>* log = nullptr;
};

class CIdleWindow : public COSWindow {
 public:
  CIdleWindow(COSApp* owner, std::vector<std::string>* record) : COSWindow(owner), log(record) {}
  ~CIdleWindow() override { log->push_back("delete " + name); }

  void Idle() override {
    log->push_back("idle " + name);
    if (onIdle) onIdle();
  }
  void GetRect(TWinRect* out, i32) override { *out = TWinRect{0, 0, 0, 0}; }
  std::unique_ptr<CDC> GetDC(i32) override { return nullptr; }
  void Present(std::unique_ptr<CDC>, const TWinRect*, i16) override {}
  TErrorId SetPaintRegion(const TWinRect*, i16) override { return nullptr; }

  std::string name;
  std::vector<std::string>* log;
  std::function<void()> onIdle;
};

COSWindow* CIdleApp::CreateWindow() {
  auto* window = new CIdleWindow(this, log);
  LinkWindow(window);
  return window;
}

struct TIdleList {
  TIdleList() : heap(16, 2), app(&heap) {
    app.log = &log;
    // Made c, b, a: the list runs a, b, c from its head.
    for (const char* name : {"c", "b", "a"}) {
      auto* w = static_cast<CIdleWindow*>(app.CreateWindow());
      w->name = name;
      windows.insert(windows.begin(), w);
    }
  }
  // Declared before app, so it is destroyed after it, and a window deleted late still has a log to
  // write to. The application's log pointer must be set before the first CreateWindow, which
  // copies it into the window.
  std::vector<std::string> log;
  CDesktopMessageHeap heap;
  CIdleApp app;
  std::vector<CIdleWindow*> windows;  // a, b, c
};

TEST(COSApp, IdleSurvivesHandlersThatRemoveWindows) {
  struct Case {
    const char* name;
    int handler;  // the window whose idle call removes
    int removed;  // the window it removes
    std::vector<std::string> want;
  };
  // A removed window gets no further idle call: when a closes b, the walk goes on with c. When b
  // closes itself, the walk still has to reach c without reading the deleted b.
  const Case cases[] = {
      {"a window closes itself", 1, 1, {"idle a", "idle b", "delete b", "idle c"}},
      {"the last window closes itself", 2, 2, {"idle a", "idle b", "idle c", "delete c"}},
      {"a window closes the next one", 0, 1, {"idle a", "delete b", "idle c"}},
      {"a window closes one already visited", 2, 0, {"idle a", "idle b", "idle c", "delete a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIdleList list;
    CIdleWindow* victim = list.windows[c.removed];
    COSApp* app = &list.app;
    list.windows[c.handler]->onIdle = [app, victim] { app->RemoveWindow(victim); };
    EXPECT_EQ(list.app.Idle(), 1);
    EXPECT_EQ(list.log, c.want);
    // The list holds the two others, in order.
    std::vector<COSWindow*> left;
    for (COSWindow* w = list.app.GetFirstWindow(); w; w = w->GetNextWindow()) left.push_back(w);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(std::count(left.begin(), left.end(), victim), 0);
  }
}

TEST(COSApp, IdleNestedInAHandlerKeepsBothWalks) {
  TIdleList list;
  CIdleWindow* a = list.windows[0];
  CIdleWindow* b = list.windows[1];
  COSApp* app = &list.app;
  // a's idle runs a modal loop of its own that closes b, then closes a.
  bool nested = false;
  // The guard makes a's handler return at once when the inner walk reaches a again. The inner walk
  // then visits b, which closes itself, and c; after it a is closed. The outer walk was still at a
  // and must go on with c, so c is logged twice.
  a->onIdle = [app, a, b, &nested] {
    if (nested) return;
    nested = true;
    b->onIdle = [app, b] { app->RemoveWindow(b); };
    app->Idle();
    app->RemoveWindow(a);
  };
  list.app.Idle();
  EXPECT_EQ(list.log, (std::vector<std::string>{"idle a", "idle a", "idle b", "delete b", "idle c", "delete a",
                                                "idle c"}));
  EXPECT_EQ(list.app.GetFirstWindow(), list.windows[2]);
}

}  // namespace
