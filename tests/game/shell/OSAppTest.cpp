/*
 * Checks how a program path is turned into a name, and how one scope object sets up the message
 * queue, application and window globals and clears them when it ends.
 */
#include "game/shell/OSApp.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

namespace {

TEST(ProgramName, IsTheLastComponentWithoutItsExtension) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Both slash kinds separate components and only the last extension goes: "/opt/a.b/game.tar.gz"
  // gives "game.tar", and the dot in the folder name cuts nothing. A null path gives an empty
  // name.
  const Case cases[] = {
      {"zvgame", "zvgame"},
      {"./build/run/zvgame", "zvgame"},
      {"C:\\Games\\VX\\vx.exe", "vx"},
      {"/opt/a.b/game.tar.gz", "game.tar"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "null");
    EXPECT_EQ(ProgramName(c.path), c.want);
  }
}

i32 PassAll(TMessage*, i32*) { return 1; }

TEST(CreateOSApp, MakesTheQueueTheApplicationAndTheWindow) {
  // Set before the scope creates the window, so SDL picks its offscreen driver and needs no
  // display; the 1 replaces a value already in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  {
    COSAppScope scope("/usr/games/zvgame.bin");
    ASSERT_EQ(scope.GetError(), nullptr);
    ASSERT_NE(g_MessageHeap, nullptr);
    ASSERT_NE(g_OSApp, nullptr);
    ASSERT_NE(g_OSWindow, nullptr);
    EXPECT_EQ(g_OSApp->GetMessageHeap(), g_MessageHeap);
    EXPECT_EQ(g_MessageHeap->GetCapacity(), 1024u);
    // Room for ten filters, not for an eleventh.
    for (i32 i = 0; i < 10; ++i) EXPECT_EQ(g_MessageHeap->AddFilter(&PassAll, i), nullptr);
    EXPECT_NE(g_MessageHeap->AddFilter(&PassAll, 10), nullptr);
    EXPECT_EQ(g_OSApp->IsScreenSaverBlocked(), 1);

    EXPECT_EQ(g_OSApp->GetFirstWindow(), g_OSWindow);
    EXPECT_EQ(g_OSWindow->GetNextWindow(), nullptr);
    char title[128] = {};
    EXPECT_EQ(g_OSWindow->GetTitle(title, sizeof title), nullptr);
    // The title follows from the scope's path, "/usr/games/zvgame.bin" without folders and
    // extension.
    EXPECT_STREQ(title, "zvgame");
    std::uintptr_t style = 0;
    EXPECT_EQ(g_OSWindow->GetProperty(OSWND_PROP_STYLE, &style), nullptr);
    EXPECT_EQ(style, 0x80080000u);
    EXPECT_EQ(g_OSWindow->IsFullScreen(), 1);
  }
  // The inner block has closed, so the scope's destructor has already run.
  EXPECT_EQ(g_MessageHeap, nullptr);
  EXPECT_EQ(g_OSApp, nullptr);
  EXPECT_EQ(g_OSWindow, nullptr);
}

}  // namespace
