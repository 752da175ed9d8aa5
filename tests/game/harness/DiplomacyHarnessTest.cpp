// The diplomacy script functions on a running harness game: one table of
// scripts, each row ending in the relation words, masks, console lines,
// notifications and interface revalidations it must leave; the shared view
// revealing the granting player's surroundings one way; the exploration
// made again from the objects standing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

// What the scripts leave outside the records: console lines, notifications
// and the interface's revalidations.
struct TDiplomacyWitness : IVXNotificationParts, IVXGameParts, IVXCmdUserInput {
  void PrintConsole(const std::string& text) override { console.push_back(text); }
  void PostNotification(const char* key, const char* text) override {
    notifications.push_back(std::string(key) + "|" + text);
  }
  void RevalidateSelection(i32 flag) override { revalidations.push_back(flag); }

  std::vector<std::string> console;
  std::vector<std::string> notifications;
  std::vector<i32> revalidations;
};

class DiplomacyHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    previous = g_Environment;
    g_Environment = &env;
  }
  void TearDown() override { g_Environment = previous; }

  CVXPlayer& Player(i32 index) { return *harness.Game().GetPlayer(static_cast<u32>(index)); }
  // Runs the script with the witness standing in; the script's error.
  TErrorId Run(const std::string& text) {
    TServiceRegistration<IVXNotificationParts> console(g_NotificationParts, witness);
    TServiceRegistration<IVXGameParts> parts(g_GameParts, witness);
    TServiceRegistration<IVXCmdUserInput> input(g_CmdUserInput, witness);
    return harness.Game().RunScriptText(text.c_str());
  }
  // Every word between different players 0, the own words 0x35 (what
  // ClearDiplomacy leaves); then the witness forgets.
  void ClearAll() {
    ASSERT_EQ(Run("ClearDiplomacy();"), nullptr);
    witness = TDiplomacyWitness{};
  }

  CGameHarness harness;
  CVXEnvironment env;
  CVXEnvironment* previous = nullptr;
  TDiplomacyWitness witness;
};

TEST_F(DiplomacyHarnessTest, InitOfThreeHoldsOnlyItself) {
  CVXPlayer& three = Player(3);
  three.relations[5] = 0x11;
  three.Init(3);
  EXPECT_EQ(three.playerflag, 0x8u);
  EXPECT_EQ(three.enemyflags, 0xFFF7u);
  for (u32 mask : {three.viewflags, three.seeflags, three.supportflags, three.controlflags}) EXPECT_EQ(mask, 0x8u);
  EXPECT_EQ(three.relations[3], RELATION_SELF);
  // The other words keep what they held.
  EXPECT_EQ(three.relations[5], 0x11u);
}

// One script after ClearDiplomacy: the words and masks of records 0 and 1,
// the getters' answers (written to the environment as "/r"), the console
// lines, the notifications and the revalidations it leaves.
struct TDiplomacyRow {
  const char* name;
  const char* script;
  u32 word01;  // record 0's word towards record 1
  u32 word10;
  u32 view0;  // record 0's viewflags
  u32 see1;   // record 1's seeflags
  u32 enemy0;
  u32 support0;
  u32 control1;
  i32 result;  // "/r", -1 when the script writes none
  std::vector<std::string> console;
  u32 notifications;
  u32 revalidations;

  friend void PrintTo(const TDiplomacyRow& row, std::ostream* out) { *out << row.name; }
};

class DiplomacyRowsTest : public DiplomacyHarnessTest, public ::testing::WithParamInterface<TDiplomacyRow> {};

TEST_P(DiplomacyRowsTest, LeavesWhatTheRowSays) {
  const TDiplomacyRow& row = GetParam();
  ClearAll();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Run(row.script), nullptr) << row.script;
  EXPECT_EQ(Player(0).relations[1], row.word01);
  EXPECT_EQ(Player(1).relations[0], row.word10);
  EXPECT_EQ(Player(0).viewflags, row.view0);
  EXPECT_EQ(Player(1).seeflags, row.see1);
  EXPECT_EQ(Player(0).enemyflags, row.enemy0);
  EXPECT_EQ(Player(0).supportflags, row.support0);
  EXPECT_EQ(Player(1).controlflags, row.control1);
  if (row.result < 0) {
    EXPECT_EQ(env.values.count("/r"), 0u);
  } else {
    EXPECT_EQ(env.ReadInt("/r"), row.result);
  }
  EXPECT_EQ(witness.console, row.console);
  EXPECT_EQ(witness.notifications.size(), row.notifications);
  for (const std::string& posted : witness.notifications) EXPECT_EQ(posted, "diplomacy changed|");
  EXPECT_EQ(witness.revalidations, std::vector<i32>(row.revalidations, 1));
  // Whatever the script did, a player's word towards itself stays.
  for (i32 i = 0; i < PLAYER_COUNT; ++i) EXPECT_EQ(Player(i).relations[i], RELATION_SELF) << i;
}

const TDiplomacyRow DIPLOMACY_ROWS[] = {
    // One way: record 0 shares its view with record 1, not the reverse.
    {"ShareViewOneWay", "DiplShareView(1, 2, true);", 0x10, 0, 0x3, 0x3, 0xFFFE, 0x1, 0x2, -1, {}, 1, 0},
    {"ShareViewAndBack", "DiplShareView(1, 2, true); DiplShareView(1, 2, false);", 0, 0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, -1,
     {}, 2, 0},
    {"CeaseFireLeavesTheEnemyMask", "DiplCeaseFire(1, 2, true);", 0x01, 0, 0x1, 0x2, 0xFFFC, 0x1, 0x2, -1, {}, 1, 0},
    {"ShareSupport", "DiplShareSupport(1, 2, true); EnvWriteInt(\"/r\", DiplGetShareSupport(1, 2));", 0x04, 0, 0x1,
     0x2, 0xFFFE, 0x3, 0x2, 1, {}, 1, 0},
    {"TheGetterReadsTheDirectedWord", "DiplShareView(2, 1, true); EnvWriteInt(\"/r\", DiplGetShareView(1, 2));", 0,
     0x10, 0x1, 0x2, 0xFFFE, 0x1, 0x2, 0, {}, 1, 0},
    // The local player (record 0) is given control: the interface selects anew.
    {"ControlGivenToTheLocalPlayer", "DiplShareControl(2, 1, true);", 0, 0x20, 0x1, 0x2, 0xFFFE, 0x1, 0x3, -1, {}, 1,
     1},
    {"ControlBetweenOthersRevalidatesNothing", "DiplShareControl(3, 4, true);", 0, 0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, -1,
     {}, 1, 0},
    // Towards itself: nothing changes, the notification all the same.
    {"SelfNotifiesOnly", "DiplCeaseFire(3, 3, false); EnvWriteInt(\"/r\", DiplGetCeaseFire(3, 3));", 0, 0, 0x1, 0x2,
     0xFFFE, 0x1, 0x2, 1, {}, 1, 0},
    {"AlliedWithItself", "EnvWriteInt(\"/r\", DiplAreAllied(5, 5));", 0, 0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, 1, {}, 0, 0},
    // Players 0 and 17 are no players.
    {"AlliedWithPlayerZeroIsFalseSilently", "EnvWriteInt(\"/r\", DiplAreAllied(0, 5));", 0, 0, 0x1, 0x2, 0xFFFE, 0x1,
     0x2, 0, {}, 0, 0},
    {"GetterOfSeventeen", "EnvWriteInt(\"/r\", DiplGetCeaseFire(17, 1));", 0, 0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, 0,
     {"(called for players 17 and 1)"}, 0, 0},
    {"SetterOfZero", "DiplShareView(0, 2, true);", 0, 0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, -1,
     {"(called for players 0 and 2)"}, 0, 0},
    {"SetterOfSeventeen", "DiplShareControl(1, 17, true);", 0, 0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, -1,
     {"(called for players 1 and 17)"}, 0, 0},
    // ClearDiplomacy: 256 calls, each notifying; the masks hold only oneself.
    {"ClearDiplomacyNotifiesEveryCall", "DiplShareView(1, 2, true); DiplShareControl(2, 1, true); ClearDiplomacy();", 0,
     0, 0x1, 0x2, 0xFFFE, 0x1, 0x2, -1, {}, 2 + 256, 2},
};

INSTANTIATE_TEST_SUITE_P(Rows, DiplomacyRowsTest, ::testing::ValuesIn(DIPLOMACY_ROWS),
                         [](const auto& row) { return std::string(row.param.name); });

// Allied: both take part in alliances and each grants the other cease fire;
// cease fire one way is no alliance.
TEST_F(DiplomacyHarnessTest, AllianceNeedsBothWordsAndBothFlags) {
  ClearAll();
  Player(0).allied = 1;
  Player(1).allied = 1;
  auto allied = [&] {
    EXPECT_EQ(Run("EnvWriteInt(\"/r\", DiplAreAllied(1, 2));"), nullptr);
    return env.ReadInt("/r");
  };
  ASSERT_EQ(Run("DiplCeaseFire(1, 2, true);"), nullptr);
  EXPECT_EQ(allied(), 0);
  ASSERT_EQ(Run("DiplCeaseFire(2, 1, true);"), nullptr);
  EXPECT_EQ(allied(), 1);
  const CVXPlayer* pair[] = {&Player(0), &Player(1)};
  EXPECT_TRUE(AllPlayersAllied(pair));
  Player(1).allied = 0;
  EXPECT_EQ(allied(), 0);
}

// ClearDiplomacy leaves every player the enemy of all others, sharing
// nothing, whatever the settings gave.
TEST_F(DiplomacyHarnessTest, ClearDiplomacyLeavesEveryoneAlone) {
  ASSERT_EQ(Run("DiplShareView(3, 4, true); DiplShareSupport(5, 6, true); DiplCeaseFire(7, 8, true);"), nullptr);
  ClearAll();
  for (i32 i = 0; i < PLAYER_COUNT; ++i) {
    const CVXPlayer& p = Player(i);
    SCOPED_TRACE(i);
    for (i32 j = 0; j < PLAYER_COUNT; ++j) EXPECT_EQ(p.relations[j], i == j ? RELATION_SELF : 0u) << j;
    EXPECT_EQ(p.enemyflags, ~p.playerflag & 0xFFFFu);
    for (u32 mask : {p.viewflags, p.seeflags, p.supportflags, p.controlflags}) EXPECT_EQ(mask, p.playerflag);
  }
}

// Far from every Gaul the Romans' camp is unexplored for the Gauls; the view
// the Romans share reveals the ground around their objects to the Gauls
// alone, and hidden objects reveal nothing.
TEST_F(DiplomacyHarnessTest, ASharedViewRevealsTheGrantersSurroundingsOneWay) {
  CVXMap& map = *harness.Map();
  const TPoint campAt = harness_run::FreePlace(&map, {15000, 15000}, 12);
  const TPoint hiddenAt = harness_run::FreePlace(&map, {3000, 15000}, 12);
  CVXScriptObj* roman = harness.Make("RomanLegionary", 1, campAt);
  CVXScriptObj* hidden = harness.Make("RomanLegionary", 1, hiddenAt);
  ASSERT_TRUE(roman && hidden);
  hidden->AddFlags(MAPOBJ_HIDDEN);
  ClearAll();
  const CVXExploration& explored = map.GetExploration();
  ASSERT_FALSE(explored.IsExplored(campAt, 0));
  ASSERT_FALSE(explored.IsExplored(hiddenAt, 0));
  ASSERT_FALSE(explored.IsExplored(campAt, 2));

  ASSERT_EQ(Run("DiplShareView(2, 1, true);"), nullptr);
  EXPECT_TRUE(map.GetExploration().IsExplored(campAt, 0));
  EXPECT_FALSE(map.GetExploration().IsExplored(hiddenAt, 0));
  EXPECT_FALSE(map.GetExploration().IsExplored(campAt, 2));
  // Taking the view back hides nothing already explored.
  ASSERT_EQ(Run("DiplShareView(2, 1, false);"), nullptr);
  EXPECT_TRUE(map.GetExploration().IsExplored(campAt, 0));
}

// RecreateExploration forgets what no object sees now and explores again
// around every object for the players its owner shares its view with: the
// local player's view is its see mask's, the same on every machine.
TEST_F(DiplomacyHarnessTest, RecreateExplorationKeepsOnlyWhatTheObjectsSee) {
  CVXMap& map = *harness.Map();
  const TPoint campAt = harness_run::FreePlace(&map, {15000, 15000}, 12);
  const TPoint emptyAt{15000, 3000};
  ASSERT_NE(harness.Make("RomanLegionary", 1, campAt), nullptr);
  ClearAll();
  map.GetExploration().ExploreCircle(emptyAt.x, emptyAt.y, 300, 0x1);
  ASSERT_TRUE(map.GetExploration().IsExplored(emptyAt, 0));
  Player(1).SetDiplomacy(Player(0), RELATION_SHARE_VIEW);

  ASSERT_EQ(Run("RecreateExploration();"), nullptr);
  const CVXExploration& explored = map.GetExploration();
  EXPECT_FALSE(explored.IsExplored(emptyAt, 0));
  EXPECT_TRUE(explored.IsExplored(campAt, 0));
  EXPECT_TRUE(explored.IsExplored(campAt, 1));
  EXPECT_FALSE(explored.IsExplored(campAt, 2));
  // The game plays on over the new exploration.
  EXPECT_TRUE(harness.Tick());
}

}  // namespace
