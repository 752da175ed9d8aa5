// Himilco's guard in the real game over the sample map: the map brings the
// guard's seven templates (a captain and six men) as a group and the captain
// as a named template; the sample game's own script musters the guard, fewer
// and greener on an easier game, and the script of the hill's area
// ("GuardRound") walks it round the hill west of the Carthaginian camp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitLevels.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr const char* GUARD_SCRIPT = "valley_war";
constexpr const char* GUARD_GROUP = "HimilcoGuard";
constexpr const char* GUARD_CAPTAIN = "GuardCaptain";
constexpr size_t GUARD_TEMPLATES = 7;
constexpr i32 GUARD_PLAYER = 2;
// The round as the hill's script walks it: out west, on north, and back to
// the post 20 seconds after setting out; out again 10 seconds later. At a
// walking pace the guard has come near the north end when it is called back.
constexpr TPoint GUARD_POST{11700, 12400};
constexpr TPoint GUARD_WEST{10900, 12400};
constexpr TPoint GUARD_NORTH{11700, 11600};
// Ticks until the script's first slice has mustered the guard.
constexpr u32 GUARD_MUSTER_TICKS = 2;
// When the guard has come nearest the round's far end, stands back at the
// post, and has come nearest the far end of the next round; the guard's
// centre is then within the reach (the last steps short of the far end).
constexpr u32 GUARD_AT_NORTH = 19500;
constexpr u32 GUARD_AT_POST = 29500;
constexpr u32 GUARD_AT_NORTH_AGAIN = 49500;
constexpr i32 GUARD_REACH = 600;

struct TGuardCase {
  i32 difficulty;
  size_t mustered;
  i32 levels;
};

i32 GuardLevel(const CVXUnit& unit) { return GetLevelForExperience(unit.experience); }

std::string GuardCaseName(const ::testing::TestParamInfo<TGuardCase>& param) {
  static const char* const names[] = {"Easy", "Normal", "Hard"};
  return names[param.param.difficulty];
}

class GuardGroupHarnessTest : public ::testing::TestWithParam<TGuardCase> {};

TEST_P(GuardGroupHarnessTest, TheGameScriptMustersTheGuardByDifficultyAndWalksItsRound) {
  const TGuardCase c = GetParam();
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  ASSERT_NE(g_CurrentMap, nullptr);
  for (TPoint stop : {GUARD_POST, GUARD_WEST, GUARD_NORTH})
    EXPECT_FALSE(g_CurrentMap->IsPassBlocked(stop.x, stop.y)) << stop.x << ", " << stop.y;

  // What the map brought: templates only, the captain also by name.
  CVXGroupQuery* guard = g_pGroupRegistry ? g_pGroupRegistry->Get(GUARD_GROUP) : nullptr;
  ASSERT_NE(guard, nullptr);
  EXPECT_TRUE(guard->result.handles.empty());
  ASSERT_EQ(guard->templates.handles.size(), GUARD_TEMPLATES);
  const CVXNamedObjQuery* captainTemplate = g_pTemplateNamedObjRegistry->GetNamedObj(GUARD_CAPTAIN);
  ASSERT_NE(captainTemplate, nullptr);
  ASSERT_EQ(captainTemplate->result.handles.size(), 1u);
  EXPECT_EQ(captainTemplate->result.handles.front(), guard->templates.handles.front());
  std::map<const CVXScriptClass*, i32> templateLevels;
  for (THandle h : guard->templates.handles) {
    const auto* model = ObjectCast<CVXUnit>(HandleGet(h));
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(g_CurrentMap->IsPassBlocked(model->GetPos().x, model->GetPos().y));
    templateLevels[model->GetScriptClass()] = GuardLevel(*model);
  }

  harness.Game().difficulty = c.difficulty;
  const TErrorId scriptStarted = g_CurrentMap->StartVictoryScripts(GUARD_SCRIPT, "");
  ASSERT_EQ(scriptStarted, nullptr) << scriptStarted;
  for (u32 tick = 0; tick < GUARD_MUSTER_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  const std::vector<THandle> men(guard->result.handles.begin(), guard->result.handles.end());
  ASSERT_EQ(men.size(), c.mustered);
  size_t captains = 0;
  for (THandle h : men) {
    auto* man = ObjectCast<CVXUnit>(HandleGet(h));
    ASSERT_NE(man, nullptr);
    EXPECT_EQ(man->dwFlags & SCRIPTOBJ_TEMPLATE, 0u);
    EXPECT_EQ(man->GetPlayerIndex(), GUARD_PLAYER);
    EXPECT_EQ(GuardLevel(*man), templateLevels[man->GetScriptClass()] + c.levels);
    if (GetScriptObjName(man) == GUARD_CAPTAIN) {
      ++captains;
      EXPECT_NE(man->dwFlags & MAPOBJ_HERO, 0u);
    }
  }
  // The captain is never left behind.
  EXPECT_EQ(captains, 1u);

  struct TStop {
    u32 time;
    TPoint place;
    const char* what;
  };
  const TStop stops[] = {{GUARD_AT_NORTH, GUARD_NORTH, "the round's far end"},
                         {GUARD_AT_POST, GUARD_POST, "back at the post"},
                         {GUARD_AT_NORTH_AGAIN, GUARD_NORTH, "the next round's far end"}};
  for (const TStop& stop : stops) {
    SCOPED_TRACE(stop.what);
    while (harness.GameTime() < stop.time) ASSERT_TRUE(harness.Tick());
    i64 sumX = 0, sumY = 0;
    for (THandle h : men) {
      const auto* man = ObjectCast<CVXUnit>(HandleGet(h));
      ASSERT_NE(man, nullptr) << "nobody fights up on the hill";
      sumX += man->GetPos().x;
      sumY += man->GetPos().y;
    }
    const i64 n = static_cast<i64>(men.size());
    const TPoint centre{static_cast<i32>(sumX / n), static_cast<i32>(sumY / n)};
    EXPECT_LE(std::abs(centre.x - stop.place.x) + std::abs(centre.y - stop.place.y), GUARD_REACH)
        << centre.x << ", " << centre.y;
  }
}

// Seven men with the captain: easy erases four, normal two, hard none; the
// levels gained are those the script gives each difficulty.
INSTANTIATE_TEST_SUITE_P(Difficulties, GuardGroupHarnessTest,
                         ::testing::Values(TGuardCase{0, 3, 0}, TGuardCase{1, 5, 1}, TGuardCase{2, 7, 2}),
                         GuardCaseName);

// The templates stay what the map made them through a save and a load (the
// captain without the unit and hero bits a hidden object loses when read),
// and the loaded group musters the same guard.
TEST(GuardGroupSaveHarnessTest, TheTemplatesKeepTheirFlagsThroughASaveAndTheLoadedGroupMusters) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  ASSERT_TRUE(harness.Tick());
  auto templateFlags = [] {
    std::vector<u32> flags;
    const CVXGroupQuery* guard = g_pGroupRegistry ? g_pGroupRegistry->Get(GUARD_GROUP) : nullptr;
    if (!guard) return flags;
    for (THandle h : guard->templates.handles) {
      const auto* model = ObjectCast<CVXMapObj>(HandleGet(h));
      flags.push_back(model ? model->dwFlags : 0);
    }
    return flags;
  };
  const std::vector<u32> before = templateFlags();
  ASSERT_EQ(before.size(), GUARD_TEMPLATES);
  EXPECT_EQ(before.front() & (MAPOBJ_UNIT | MAPOBJ_HERO), 0u);

  const THarnessSave save = harness.SaveSettled();
  const TErrorId loaded = harness.LoadSettled(save);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(templateFlags(), before);
  EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";

  harness.Game().difficulty = 1;
  const TErrorId scriptStarted = g_CurrentMap->StartVictoryScripts(GUARD_SCRIPT, "");
  ASSERT_EQ(scriptStarted, nullptr) << scriptStarted;
  for (u32 tick = 0; tick < GUARD_MUSTER_TICKS; ++tick) ASSERT_TRUE(harness.Tick());
  EXPECT_EQ(GetScriptObjName(HandleGet(g_pGroupRegistry->Get(GUARD_GROUP)->result.handles.front())), GUARD_CAPTAIN);
  EXPECT_EQ(g_pGroupRegistry->Get(GUARD_GROUP)->result.handles.size(), 5u);
}

}  // namespace
