#include "editor/EditorWindows.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/modes/ActionShortcuts.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWindow.h"

namespace {

TEST(EditorExplorerPlaces, TheFirstPlaceNoOpenExplorerTakes) {
  std::vector<TWinPoint> all;
  for (i16 i = 0; i < EXPLORER_CASCADE_PLACES; ++i) all.push_back({static_cast<i16>(25 * i), static_cast<i16>(25 * i)});
  struct Case {
    const char* name;
    std::vector<TWinPoint> open;
    TWinPoint want;
  };
  const Case cases[] = {
      {"none open", {}, {0, 0}},
      {"the first taken", {{0, 0}}, {25, 25}},
      {"a corner inside the first place's cell", {{10, 24}}, {25, 25}},
      {"the second taken only", {{25, 25}}, {0, 0}},
      {"a corner off the diagonal takes nothing", {{0, 25}}, {0, 0}},
      {"all 64 taken", all, {1600, 1600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWinPoint got = FirstFreeCascadePlace(c.open);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
}

// The togglewnd key held down: the first release hides the windows, the next
// press shows them again, and the release right after that leaves them.
TEST(EditorToggleKey, HeldKeyHidesOnReleaseAndShowsOnTheNextPress) {
  CloseEditorWindows();
  CWindow tools(nullptr, nullptr, WS_VISIBLE);
  CWindow explorer(nullptr, nullptr, WS_VISIBLE);
  RegisterEditorWindow(&tools, EDITOR_WND_MAP_TOOLS);
  RegisterEditorWindow(&explorer, EDITOR_WND_EXPLORERS);
  struct Step {
    u32 message;
    u32 now;
    bool shown;
  };
  const Step steps[] = {
      {UIM_KEYDOWN, 1000, true},   // the first press: nothing yet
      {UIM_KEYDOWN, 1030, true},   // held: repeats change nothing
      {UIM_KEYUP, 1600, false},    // released: hidden
      {UIM_KEYDOWN, 2000, true},   // the next press shows them
      {UIM_KEYUP, 2100, true},     // its release within 500 ms: still shown
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(EditorKeyAction(s.message, ACTION_TOGGLE_WND, s.now, false), 0);
    EXPECT_EQ(tools.HasStyle(WS_VISIBLE) != 0, s.shown);
    EXPECT_EQ(explorer.HasStyle(WS_VISIBLE) != 0, s.shown);
  }
  // A text field keeps its keys; other actions pass.
  EXPECT_EQ(EditorKeyAction(UIM_KEYUP, ACTION_TOGGLE_WND, 5000, true), 1);
  EXPECT_EQ(EditorKeyAction(UIM_KEYUP, ACTION_UNDO, 5000, false), 1);
  EXPECT_EQ(tools.HasStyle(WS_VISIBLE) != 0, true);
  CloseEditorWindows();
}

TEST(EditorToggleKey, PlainToggleFlipsTheMapToolsAlone) {
  CloseEditorWindows();
  CWindow tools(nullptr, nullptr, WS_VISIBLE);
  CWindow explorer(nullptr, nullptr, WS_VISIBLE);
  RegisterEditorWindow(&tools, EDITOR_WND_MAP_TOOLS);
  RegisterEditorWindow(&explorer, EDITOR_WND_EXPLORERS);
  ToggleEditorWindows(EDITOR_WND_MAP_TOOLS, false);
  EXPECT_FALSE(tools.HasStyle(WS_VISIBLE));
  EXPECT_TRUE(explorer.HasStyle(WS_VISIBLE));
  EXPECT_EQ(GetHiddenEditorWindows(), 0u);
  ToggleEditorWindows(EDITOR_WND_MAP_TOOLS, false);
  EXPECT_TRUE(tools.HasStyle(WS_VISIBLE));
  // Hidden by the hold toggle, shown again by the cycle.
  ToggleEditorWindows(EDITOR_WND_ALL, true);
  EXPECT_FALSE(explorer.HasStyle(WS_VISIBLE));
  CycleEditorWindows();
  EXPECT_TRUE(explorer.HasStyle(WS_VISIBLE));
  UnregisterEditorWindow(&explorer);
  UnregisterEditorWindow(&tools);
  CloseEditorWindows();
}

}  // namespace
