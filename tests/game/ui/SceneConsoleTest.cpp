/*
 * Checks that a scene console collects text from both the log and the pathfinder while it is still
 * hidden, and that its key shows and hides it. The console hooks itself into these two global
 * outputs when it is built and unhooks when it is destroyed, so the test keeps it in an inner
 * scope and looks at the globals again after that scope ends.
 */
#include "game/ui/SceneConsole.h"

#include <gtest/gtest.h>

#include "engine/render/CVXConsole.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/PathServices.h"
#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"

namespace {

// A font of one glyph, the default character, so that every text measures.
std::unique_ptr<CAAFont> OneGlyphFont() {
  fonttest::TAbcfSpec spec;
  spec.ranges.push_back({{fonttest::TTestGlyph{'?', 0, 4, 0, {0, 0, 0, 0}, {0xE0}}}, {}});
  return fonttest::OpenAbcf(fonttest::BuildAbcf(spec));
}

TEST(SceneConsole, ShowsTheProgramsMessagesAndTogglesOnItsKey) {
  std::unique_ptr<CAAFont> font = OneGlyphFont();
  ThreadManager realTime(16, 8);
  CVXVisibleManager manager;
  manager.SetScrollBounds({0, 0, 4095, 4095});
  manager.SetViewRect({0, 0, 639, 479});
  {
    CSceneConsole console(&realTime, nullptr, font.get(), false);
    CVXConsole* lines = console.Get();
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->IsShown());
    GetLog().PrintLine("%sTerrain types: %s", LOG_SEPARATOR, "NOTFOUND");
    ASSERT_TRUE(g_PathConsole.IsRegistered());
    g_PathConsole->Print("Recast!");
    ASSERT_EQ(lines->GetUsedLines(), 2);
    // The separator at the front of the log text does not reach the console's line.
    EXPECT_STREQ(lines->GetLine(0).GetText(), "Terrain types: NOTFOUND");
    EXPECT_STREQ(lines->GetLine(1).GetText(), "Recast!");

    struct Step {
      u32 event;
      std::uintptr_t key;
      bool taken;
      bool shown;
    };
    const Step steps[] = {
        {UIM_KEYDOWN, SCENE_CONSOLE_KEY, true, true},
        {UIM_KEYUP, SCENE_CONSOLE_KEY, true, true},
        {UIM_KEYDOWN, 'A', false, true},
        {UIM_KEYDOWN, SCENE_CONSOLE_KEY, true, false},
    };
    // The steps build on each other, each starting from the visibility the last one left.
    // Releasing the key is taken but does not toggle, or one press and release would undo itself.
    // Another key is passed on even while the console shows.
    for (const Step& s : steps) {
      EXPECT_EQ(console.OnKey(s.event, s.key), s.taken);
      EXPECT_EQ(lines->IsShown(), s.shown);
      EXPECT_EQ(lines->GetLine(0).IsHidden(), !s.shown);
    }
  }
  // The log and the pathfinder no longer write to it.
  EXPECT_EQ(GetLog().echo, nullptr);
  EXPECT_FALSE(g_PathConsole.IsRegistered());
  // Printing once more shows that the log still works after the console is gone.
  GetLog().PrintLine("after the console");
}

}  // namespace
