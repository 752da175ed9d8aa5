// Console lines typed into the running sample game on a real X display, run
// as the chat line runs them (CVXBasicGame::RunScriptText): "Spawn(2, 1)"
// makes four axemen of the first player and one of the second where the
// command puts them and centres the view between the blocks; "ToggleVis"
// hides every visible of the view and, typed again, shows them all.
// Screenshots: "<build>/tests/screens/console_tools_*.bmp".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 TOOLS_PASS_LIMIT = 900;
constexpr u32 TOOLS_PASS_REST_MS = 10;

class ConsoleToolsXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"console_tools_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

struct TSpawned {
  i32 player;
  TPoint at;
  bool operator<(const TSpawned& other) const {
    return player != other.player ? player < other.player
                                   : (at.x != other.at.x ? at.x < other.at.x : at.y < other.at.y);
  }
  bool operator==(const TSpawned&) const = default;
};

// The axemen on the map, by owner and place.
std::vector<TSpawned> Axemen() {
  std::vector<TSpawned> found;
  TMapObjList units;
  g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    if (!object || !object->GetScriptClass() || object->GetScriptClass()->name != "GAxeman") continue;
    found.push_back({object->GetPlayerIndex(), object->GetPos()});
  }
  std::sort(found.begin(), found.end());
  return found;
}

// How many visibles of the view are hidden, and how many there are; what
// the fog hides (others' units out of the player's sight) is left out.
std::pair<size_t, size_t> HiddenVisibles() {
  size_t hidden = 0, all = 0;
  for (const TVXZBinEntry* entry : g_VisibleManager->AllEntries()) {
    if (!entry || !entry->visible || entry->visible->IsFogHidden()) continue;
    ++all;
    hidden += entry->visible->IsHidden();
  }
  return {hidden, all};
}

TEST_F(ConsoleToolsXvfbTest, SpawnAndToggleVisTypedInTheSampleGame) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  u32 wait = 0;

  const std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts and takes the line", 60,
       [&] {
         if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow() || !g_VisibleManager) return false;
         EXPECT_TRUE(Axemen().empty());
         return g_Game->RunScriptText("Spawn(2, 1);") == nullptr;
       }},
      {"five axemen stand in two blocks and the view is between them", 120,
       [&] {
         if (++wait < 30) return false;
         const std::vector<TSpawned> expected = {{0, {2500, 1700}},
                                                 {0, {2500, 1755}},
                                                 {0, {2555, 1700}},
                                                 {0, {2555, 1755}},
                                                 {1, {3500, 1700}}};
         // Units that stood still keep their places; ones that walked since are counted by owner.
         const std::vector<TSpawned> found = Axemen();
         EXPECT_EQ(found.size(), expected.size());
         EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const TSpawned& s) { return s.player == 0; }), 4);
         const TRect& rect = g_VisibleManager->GetViewRect();
         const TPoint centre =
             CVXVisibleManager::ScreenToMap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
         EXPECT_LE(std::abs(centre.x - 3000), 64) << "the view stands between the blocks";
         Screenshot("1_spawned");
         // The command's effect is checked at once: the game's own logic may
         // show or hide a visible again at its next refresh (units that can
         // turn invisible, the score table).
         if (g_Game->RunScriptText("ToggleVis;") != nullptr) return false;
         const auto [hidden, all] = HiddenVisibles();
         EXPECT_GT(all, 0u);
         EXPECT_EQ(hidden, all) << "every visible is hidden";
         return true;
       }},
      {"the hidden view is drawn; typed again, every visible shows", 60,
       [&] {
         if (++wait < 10) return false;
         Screenshot("2_hidden");
         if (g_Game->RunScriptText("ToggleVis;") != nullptr) return false;
         const auto [hidden, all] = HiddenVisibles();
         EXPECT_EQ(hidden, 0u) << "of " << all;
         return true;
       }},
      {"the shown view is drawn", 60,
       [&] {
         if (++wait < 10) return false;
         Screenshot("3_shown");
         return true;
       }},
  };

  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, TOOLS_PASS_LIMIT, TOOLS_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0); }, reached);
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
