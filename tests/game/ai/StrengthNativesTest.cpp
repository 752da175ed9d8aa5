// The AI's strength and holdings counts: armies summed by side (the player
// among its allies, the stored MilEval left aside, 64-bit sums held at the
// 32-bit limit), the enemies' least, greatest and average strength, the
// settlements of each kind by side (owner 14 left out of the enemy counts,
// "Outposts" of every owner for player 0), the units near a point by side
// (the edge of the range included, 16 bits of each unit's strength) and a
// named group's strength.

#include <climits>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/ai/SettlementWorld.h"

namespace settle_ai_test {
namespace {

class StrengthNativesTest : public SettlementWorldTest {
 protected:
  void SetUp() override {
    SettlementWorldTest::SetUp();
    memory.bytes = reinterpret_cast<u8*>(vars);
    memory.size = sizeof vars;
    HandleAllocAsync(&memory.handle, &memory);
  }
  void TearDown() override {
    HandleFree(memory.handle);
    SettlementWorldTest::TearDown();
  }
  // Player index a grants b cease fire: b is a's ally.
  void Ally(i32 a, i32 b) { players->players[a].relations[b] |= RELATION_CEASE_FIRE; }
  // One squad of the army with this strength, and its stored figures.
  void SetArmy(i32 player, i32 milUnits, i32 strength) {
    CVXArmy& army = Army(player);
    army.MilUnits = milUnits;
    army.MilEval = 999'999;  // never read by the counts
    TVXSquad* squad = army.AllocSquad();
    ASSERT_NE(squad, nullptr);
    squad->Eval = strength;
  }
  // The script variable i passed by reference.
  TNativeArg Var(u32 i) { return TNativeArg::Ref({memory.handle, 4 * i}); }
  void FillVars() {
    for (i32& v : vars) v = -7;
  }

  i32 vars[3] = {};
  CScriptMemory memory;
};

TEST_F(StrengthNativesTest, ArmiesSummedBySide) {
  // Player 1 (index 0) is allied with index 1; index 2 grants 0 cease fire,
  // which makes it no ally of player 1; everyone else is an enemy.
  Ally(0, 1);
  Ally(2, 0);
  SetArmy(0, 2, 70);
  SetArmy(1, 5, 30);
  SetArmy(2, 4, 50);
  SetArmy(3, 1, 20);
  struct TCase {
    const char* name;
    i32 idPlayer;
    i32 want;
  };
  const TCase cases[] = {
      {"MilUnits", 1, 2},       {"MilEval", 1, 70},       {"AllyMilUnits", 1, 7},   {"AllyMilEval", 1, 100},
      {"EnemyMilUnits", 1, 5},  {"EnemyMilEval", 1, 70},  {"MilUnits", 3, 4},       {"AllyMilUnits", 3, 6},
      {"AllyMilEval", 3, 120},  {"EnemyMilEval", 3, 50}, {"EnemyMilUnits", 2, 7},  {"MilUnits", 0, 0},
      {"MilEval", 17, 0},       {"AllyMilUnits", -1, 0},  {"EnemyMilEval", INT_MIN, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative(c.name, {c.idPlayer}), c.want) << c.name << " (" << c.idPlayer << ")";
  }
  // Sums of two armies at the 32-bit limit stay there.
  SetArmy(1, INT_MAX, INT_MAX);
  EXPECT_EQ(CallAINative("AllyMilEval", {1}), INT_MAX);
  EXPECT_EQ(CallAINative("AllyMilUnits", {1}), INT_MAX);
  EXPECT_EQ(CallAINative("EnemyMilEval", {3}), INT_MAX);
}

TEST_F(StrengthNativesTest, EnemyPlayersEvalGivesLeastGreatestAndAverage) {
  struct TCase {
    const char* what;
    std::vector<i32> enemies;  // indices left enemies of player 1, the rest allied
    std::vector<i32> strengths;
    i32 idPlayer;
    i32 want, min, max, aver;
  };
  const TCase cases[] = {
      {"two enemies", {2, 3}, {50, 30}, 1, 80, 30, 50, 40},
      {"the average truncated", {2, 3, 4}, {10, 10, 11}, 1, 31, 10, 11, 10},
      {"no enemy", {}, {}, 1, 0, 0, 0, 0},
      {"one enemy of strength 0", {5}, {0}, 1, 0, 0, 0, 0},
      {"an enemy of strength 0 among others", {2, 5}, {40, 0}, 1, 40, 0, 40, 20},
      {"no player 0", {2}, {40}, 0, 0, 0, 0, 0},
      {"no player 17", {2}, {40}, 17, 0, 0, 0, 0},
      {"sums at the limit", {2, 3}, {INT_MAX, INT_MAX}, 1, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (i32 i = 1; i < 16; ++i) {
      players->players[0].relations[i] = RELATION_CEASE_FIRE;
      for (const auto& squad : Army(i).Squads) {
        if (squad) squad->Eval = 0;
      }
    }
    for (size_t k = 0; k < c.enemies.size(); ++k) {
      players->players[0].relations[c.enemies[k]] = 0;
      SetArmy(c.enemies[k], 1, c.strengths[k]);
    }
    FillVars();
    EXPECT_EQ(CallAINative("EnemyPlayersEval", {c.idPlayer, Var(0), Var(1), Var(2)}), c.want);
    EXPECT_EQ(vars[0], c.min);
    EXPECT_EQ(vars[1], c.max);
    EXPECT_EQ(vars[2], c.aver);
  }
}

TEST_F(StrengthNativesTest, SettlementsOfEachKindBySide) {
  // Player 1 (index 0) is allied with index 1; 2, 3 and 14 are enemies.
  Ally(0, 1);
  const struct {
    const char* centre;
    i32 owner;
  } towns[] = {{"AsHall", 0},      {"AsHall", 1},  {"AsHall", 2},  {"AsHall", 14},
               {"BaseVillage", 2}, {"Outpost", 0}, {"Outpost", 3}, {"Outpost", 14}};
  i32 x = 200;
  for (const auto& town : towns) Settlement(town.owner, {Building(town.centre, town.owner, {x += 200, 1000})});
  struct TCase {
    const char* name;
    i32 idPlayer;
    i32 want;
  };
  const TCase cases[] = {
      {"Strongholds", 1, 1},
      {"AllyStrongholds", 1, 2},
      {"EnemyStrongholds", 1, 1},  // owner 14's hall is left out
      {"Strongholds", 15, 1},      // though it is its owner's
      {"EnemyStrongholds", 15, 3},
      {"AllyStrongholds", 15, 1},
      {"Strongholds", 0, 0},
      {"Strongholds", 17, 0},
      {"EnemyStrongholds", 0, 0},
      {"Villages", 1, 0},
      {"AllyVillages", 1, 0},
      {"EnemyVillages", 1, 1},
      {"Villages", 3, 1},
      {"AllyVillages", 3, 1},
      {"Outposts", 1, 1},
      {"AllyOutposts", 1, 1},
      {"EnemyOutposts", 1, 1},  // index 3's; owner 14's left out
      {"Outposts", 0, 3},       // every owner's
      {"Outposts", -1, 3},
      {"Outposts", INT_MIN, 3},
      {"Outposts", 17, 0},
      {"AllyOutposts", 0, 0},
      {"EnemyOutposts", 0, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative(c.name, {c.idPlayer}), c.want) << c.name << " (" << c.idPlayer << ")";
  }
}

TEST_F(StrengthNativesTest, ClassCountsBySide) {
  Ally(0, 1);
  Army(0).ClassCount["Footman"] = 3;
  Army(1).ClassCount["Footman"] = 4;
  Army(1).ClassCount["Scout"] = 1;
  Army(2).ClassCount["Footman"] = 5;
  Army(5).ClassCount["Footman"] = INT_MAX;
  struct TCase {
    const char* name;
    i32 idPlayer;
    const char* className;
    i32 want;
  };
  const TCase cases[] = {
      {"Count", 1, "Footman", 3},    {"AllyCount", 1, "Footman", 7}, {"EnemyCount", 1, "Footman", INT_MAX},
      {"Count", 2, "Scout", 1},      {"AllyCount", 1, "Scout", 1},   {"EnemyCount", 3, "Scout", 1},
      {"Count", 1, "NoSuchClass", 0}, {"Count", 1, "", 0},            {"Count", 0, "Footman", 0},
      {"AllyCount", 17, "Footman", 0}, {"EnemyCount", -1, "Footman", 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative(c.name, {c.idPlayer, Text(c.className)}), c.want)
        << c.name << " (" << c.idPlayer << ", " << c.className << ")";
  }
}

TEST_F(StrengthNativesTest, EvalSumsTheUnitsWithinTheRangeBySide) {
  // Footmen are worth 34 at full health; player 1 (index 0) is allied with index 1.
  Ally(0, 1);
  const TPoint at{1000, 1000};
  Unit("Footman", 0, at);
  Unit("Footman", 0, {at.x + 300, at.y});        // exactly at the range
  Unit("Footman", 0, {at.x + 180, at.y + 240});  // 300 away on a slant
  Unit("Footman", 0, {at.x + 181, at.y + 240});  // just beyond
  Unit("Footman", 1, {at.x - 100, at.y});
  Unit("Footman", 2, {at.x, at.y - 299});
  Unit("Footman", 2, {at.x, at.y + 301});
  // Worth 65,636: its low 16 bits count (100).
  CVXUnit* giant = Unit("Footman", 3, {at.x - 200, at.y});
  giant->minattack = 37'490;
  Building("AsHall", 2, {at.x + 50, at.y});  // buildings count nothing
  struct TCase {
    const char* what;
    i32 idPlayer;
    TPoint pt;
    i32 range;
    i32 own, ally, enemy;
  };
  const TCase cases[] = {
      {"player 1", 1, at, 300, 3 * 34, 34, 34 + 100},
      {"player 3 sees it the other way", 3, at, 300, 34, 0, 4 * 34 + 100},
      {"range 0 on the own unit", 1, at, 0, 34, 0, 0},
      {"nobody there", 1, {100, 100}, 50, 0, 0, 0},
      {"no player 0", 0, at, 300, 0, 0, 0},
      {"no player 17", 17, at, 300, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    FillVars();
    (void)CallAINative("Eval", {c.idPlayer, TNativeArg::Point(c.pt.x, c.pt.y), c.range, Var(0), Var(1), Var(2)});
    EXPECT_EQ(vars[0], c.own);
    EXPECT_EQ(vars[1], c.ally);
    EXPECT_EQ(vars[2], c.enemy);
  }
}

TEST_F(StrengthNativesTest, EvalGroupSumsTheGroupsUnits) {
  CVXNameRegistry registry;
  CVXNameRegistry* previous = g_pGroupRegistry;
  g_pGroupRegistry = &registry;
  CVXGroupQuery* group = CVXGroupQuery::Create();
  (void)registry.AddGroup("guards", group);
  group->GetList().Add(Unit("Footman", 0, {500, 500})->handle);
  group->GetList().Add(Unit("Footman", 2, {1500, 500})->handle);
  group->GetList().Add(Building("AsHall", 0, {700, 700})->handle);
  EXPECT_EQ(CallAINative("EvalGroup", {Text("guards")}), 2 * 34);
  EXPECT_EQ(CallAINative("EvalGroup", {Text("Guards")}), 0) << "names are case-sensitive";
  EXPECT_EQ(CallAINative("EvalGroup", {Text("nobody")}), 0);
  g_pGroupRegistry = nullptr;
  EXPECT_EQ(CallAINative("EvalGroup", {Text("guards")}), 0) << "no registry";
  g_pGroupRegistry = previous;
  delete group;
}

}  // namespace
}  // namespace settle_ai_test
