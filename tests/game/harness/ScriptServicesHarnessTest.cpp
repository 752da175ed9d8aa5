// The players' scripts, bonuses and AI helpers in the real game over the
// sample map: a bonus chosen in the settings runs at the start with the
// player's first town hall, the valley's war starts the Romans' watchers (a
// player script and two helpers), and a save in the middle of their run
// loads into a game that goes on with the same hashes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/GameHashes.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXScriptServices.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr char SERVICES_BONUS_TOWN[] = "Dunocorum";

// The player's first settlement in map order whose central building is a
// town hall: the one a bonus script is given.
const CVXSettlement* ServicesFirstTownhall(i32 owner) {
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement || settlement->GetPlayerIndex() != owner) continue;
    const auto* building = ObjectCast<CVXMapObj>(HandleGet(settlement->centralBuilding));
    const CVXScriptClass* cls = building ? building->GetScriptClass() : nullptr;
    if (cls && cls->IsKindOfName("BaseTownhall")) return settlement;
  }
  return nullptr;
}
// "03 Big Town.vs", the third of the shipped bonuses: twenty more people.
constexpr i32 SERVICES_BIG_TOWN = 2;
constexpr i32 SERVICES_BIG_TOWN_ROOM = 20;
constexpr u32 SERVICES_WATCH_TICKS = 40;
// Time for the bonus's first slice.
constexpr u32 SERVICES_BONUS_TICKS = 10;

TEST(ScriptServicesHarnessTest, AChosenBonusRunsAtTheStartWithTheFirstTownHall) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  ASSERT_NE(g_PlayerBonus, nullptr);
  EXPECT_TRUE(g_PlayerBonus->GetCompiledScripts().empty());
  for (u32 tick = 0; tick < SERVICES_BONUS_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  const CVXSettlement* town = harness.Settlement(SERVICES_BONUS_TOWN);
  ASSERT_NE(town, nullptr);
  const i32 owner = town->GetPlayerIndex();
  town = ServicesFirstTownhall(owner);
  ASSERT_NE(town, nullptr);
  const i32 id = town->id;
  const i32 plain = town->maxPopulation;

  ASSERT_EQ(harness.Start([&](TVXGameSingleSettings& settings) {
    settings.playerdata[owner].bonusindex = SERVICES_BIG_TOWN;
    // A choice beyond the list is passed over.
    settings.playerdata[(owner + 1) % BONUS_PLAYERS].bonusindex = 99;
  }),
            nullptr);
  for (u32 tick = 0; tick < SERVICES_BONUS_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  town = ServicesFirstTownhall(owner);
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(town->id, id);
  EXPECT_EQ(town->maxPopulation, plain + SERVICES_BIG_TOWN_ROOM);
  EXPECT_EQ(g_PlayerBonus->GetCompiledScripts(), std::vector<std::string>{"Data/BonusScripts/03 Big Town.vs"});
  harness.End();
  EXPECT_EQ(g_PlayerBonus, nullptr);
  EXPECT_EQ(g_PlayerScripts, nullptr);
  EXPECT_EQ(g_AIHelper, nullptr);
}

TEST(ScriptServicesHarnessTest, TheRomansWatchersRunOnAcrossASave) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  ASSERT_NE(g_CurrentMap, nullptr);
  ASSERT_EQ(g_CurrentMap->StartVictoryScripts("valley_war", ""), nullptr);
  for (u32 tick = 0; tick < SERVICES_WATCH_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  auto watching = [] {
    return g_PlayerScripts && g_AIHelper &&
           g_PlayerScripts->GetPlayerScript(1, 0) == "CurrentGame/Maps/sample/vetera_patrol.vs" &&
           g_AIHelper->IsRunning("vetera_scout") && g_AIHelper->IsRunning("vetera_guard");
  };
  ASSERT_TRUE(watching());
  EXPECT_EQ(g_AIHelper->GetCompiledHelpers(),
            (std::vector<std::string>{"data/ai helpers/scout.vs", "data/ai helpers/guard.vs"}));

  const THarnessSave save = harness.SaveSettled();
  std::vector<TVXGameHashes> uninterrupted;
  for (u32 tick = 0; tick < SERVICES_WATCH_TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick());
    uninterrupted.push_back(harness.Hashes());
  }
  const TErrorId loaded = harness.LoadSettled(save);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
  EXPECT_TRUE(watching());
  for (u32 tick = 0; tick < SERVICES_WATCH_TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick());
    ASSERT_EQ(harness.Hashes(), uninterrupted[tick]) << "the runs part " << tick << " ticks after the load";
  }
  EXPECT_TRUE(watching());
}

}  // namespace
