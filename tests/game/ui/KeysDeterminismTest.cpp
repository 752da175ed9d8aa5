// Two plays of the same game: one driven by keys (groups, halves, Escape,
// and the keys that stay local: see-through, the score modes, F4, the
// quick-info icons' refresh), one given the same choices through the
// input's own calls. The game hears both only as commands: every tick's
// hashes agree.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/ui/CVXQuickInfo.h"
#include "game/ui/CVXScoreVisible.h"
#include "game/ui/CVXStatusVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/game/ui/UserInputFixture.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelConverters.h"

namespace {

using namespace user_input_test;

struct TPlayUnits {
  CVXScriptObj* a;
  CVXScriptObj* b;
};

std::vector<TVXGameHashes> PlayKeys(const std::function<void(u32, CVXUserInput&, TPlayUnits&)>& act) {
  std::vector<TVXGameHashes> out;
  CGameHarness harness;
  EXPECT_EQ(harness.Start(), nullptr);
  EXPECT_EQ(ResolveGameCmdMaps(*g_SCRegistry), nullptr);
  TPlayUnits units{harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), GAUL_AT, 12)),
                   harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), GAUL2_AT, 12))};
  if (!units.a || !units.b) {
    ADD_FAILURE() << "no slingers";
    return out;
  }
  units.a->health = units.a->maxhealth / 3;
  CVXVisibleManager view;
  const TPoint centre = CVXVisibleManager::MapToScreen(GAUL_AT.x, GAUL_AT.y);
  view.SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
  {
    auto input = std::make_unique<CVXUserInput>();
    for (u32 tick = 0; tick < 40; ++tick) {
      act(tick, *input, units);
      if (!harness.Tick()) break;
      out.push_back(harness.Hashes());
    }
    ReleaseQuickInfoIcons();
  }
  return out;
}

void Key(CVXUserInput& input, u16 key, u32 event) { input.OnInput(event, key, 0); }
void Press(CVXUserInput& input, u16 key) {
  Key(input, key, UIM_KEYDOWN);
  Key(input, key, UIM_KEYUP);
}

TEST(KeysDeterminism, KeysAndTheSameCallsKeepEqualHashes) {
  const std::vector<TVXGameHashes> keyed = PlayKeys([](u32 tick, CVXUserInput& input, TPlayUnits& u) {
    switch (tick) {
      case 1:
        CreateQuickInfoIcons(nullptr);
        input.AddToSelection(u.a, true);
        input.AddToSelection(u.b, true);
        Key(input, VKEY_CONTROL, UIM_KEYDOWN);
        Press(input, '1');
        Key(input, VKEY_CONTROL, UIM_KEYUP);
        break;
      case 3:
        Press(input, VKEY_ESCAPE);
        Key(input, VKEY_OEM_5, UIM_KEYDOWN);
        Press(input, VKEY_OEM_2);
        Press(input, VKEY_OEM_PERIOD);
        Press(input, VKEY_F1 + 3);
        break;
      case 5:
        Key(input, VKEY_OEM_5, UIM_KEYUP);
        Press(input, '1');
        if (GetQuickInfoIcons()) GetQuickInfoIcons()->RefreshAll();
        break;
      case 7:
        Press(input, VKEY_PRIOR);
        (void)input.IssueDefaultCmd({GAUL_AT.x + 300, GAUL_AT.y + 200}, HANDLE_NONE);
        break;
      default:
        break;
    }
  });
  const std::vector<TVXGameHashes> called = PlayKeys([](u32 tick, CVXUserInput& input, TPlayUnits& u) {
    switch (tick) {
      case 1:
        input.AddToSelection(u.a, true);
        input.AddToSelection(u.b, true);
        input.AssignSelectionGroup(1);
        break;
      case 3:
        input.ClearSelection(true);
        break;
      case 5:
        (void)input.RecallSelectionGroup(1, false);
        break;
      case 7:
        input.SelectGroupPart(VKEY_PRIOR, false);
        (void)input.IssueDefaultCmd({GAUL_AT.x + 300, GAUL_AT.y + 200}, HANDLE_NONE);
        break;
      default:
        break;
    }
  });
  ASSERT_EQ(keyed.size(), 40u);
  ASSERT_EQ(called.size(), keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) EXPECT_TRUE(keyed[i] == called[i]) << "tick " << i;
}

// One machine's play with the team status panel: its scripts set status
// lines and announcements; with a view the panel's lines and table are made
// in a font, drawn every tick and keyed through the score modes. The words
// of every tick, and how often the panel refreshed.
struct TPanelRun {
  std::vector<TVXGameHashes> words;
  u32 refreshes = 0;
};

TPanelRun PlayPanel(bool viewed) {
  TPanelRun run;
  CGameHarness harness;
  EXPECT_EQ(harness.Start(), nullptr);
  CVXTeamStatus* panel = g_TeamStatus;
  if (!panel) {
    ADD_FAILURE() << "the game made no team status panel";
    return run;
  }
  EXPECT_EQ(panel->GetThreadManager(), &harness.Game().GetTimers().syncManager);
  CVXVisibleManager view;
  view.SetViewRect(TRect{0, 0, 799, 599});
  render_test::CFixedFont font;
  CBitmap bitmap;
  EXPECT_EQ(bitmap.Create(800, 600, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  CMemoryDC surface(&bitmap);
  if (viewed) panel->CreateScoreTable(&font);
  for (u32 tick = 0; tick < 60; ++tick) {
    if (tick == 4) {
      EXPECT_EQ(harness.Game().RunScriptText("SetPlayerStatus(1, 2, \"Hold the bridge\", true);"
                                             "ShowAnnouncement(\"$watch\", \"Dawn\");"),
                nullptr);
    }
    if (viewed) {
      if (tick == 8) panel->NextScoreMode();
      if (tick == 20) panel->ToggleStatusOnly();
      if (tick == 30) panel->PrevScoreMode();
      if (tick == 40) panel->ToggleStatusOnly();
      panel->GetStatusLines()->DrawAt(surface, {0, 0});
      panel->GetScoreTable()->DrawAt(surface, {0, 0});
    }
    if (!harness.Tick()) break;
    run.words.push_back(harness.Hashes());
  }
  EXPECT_EQ(panel->lists[0].at(2).text, "Hold the bridge");
  run.refreshes = panel->refreshCount;
  if (viewed) panel->ReleaseVisibles();
  return run;
}

// A machine with a view and one without both own the game's panel, its
// refresh on the synchronised wheel; what the view draws and keys stays
// local: every tick's words agree.
TEST(TeamStatusDeterminism, AViewedPanelAndAHeadlessOneKeepEqualHashes) {
  const TPanelRun viewed = PlayPanel(true);
  const TPanelRun headless = PlayPanel(false);
  ASSERT_EQ(viewed.words.size(), 60u);
  ASSERT_EQ(headless.words.size(), viewed.words.size());
  EXPECT_GT(headless.refreshes, 3u) << "the headless panel's thread ran";
  for (size_t i = 0; i < viewed.words.size(); ++i) EXPECT_TRUE(viewed.words[i] == headless.words[i]) << "tick " << i;
}

}  // namespace
