// The units' notices to the AI: placing, removing, fights, moves between AI
// cells and areas, strength changes; and the fight memory they feed.
#include <vector>

#include "game/ai/AINotifications.h"
#include "game/ai/AIShared.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {

// Both AI flags are raised only once the base fixture's world stands, and are cleared before that
// world is taken down, so they never stay set for a later test.
class NoticeTest : public SquadWorldTest {
 public:
  void SetUp() override {
    SquadWorldTest::SetUp();
    AIEnabled = 1;
    AIInitted = 1;
  }
  void TearDown() override {
    AIEnabled = 0;
    AIInitted = 0;
    SquadWorldTest::TearDown();
  }
};

// The footman is in the list twice, so a MilUnits of 1 shows both that the ownerless and the
// flagged unit are left out and that a repeated notice does not count a unit again.
TEST_F(NoticeTest, PlacedUnitsJoinTheirArmiesOnceAndLeaveThem) {
  CVXUnit* footman = Unit("Footman", 0, {100, 100});
  CVXUnit* ownerless = Unit("Footman", -1, {120, 100});
  CVXUnit* outside = Unit("Footman", 0, {140, 100});
  outside->AddFlags(0x08000000);
  for (CVXUnit* u : {footman, footman, ownerless, outside}) AIOnUnitAdded(u);
  EXPECT_EQ(Army(0).MilUnits, 1);
  EXPECT_NE(footman->squad, 0);
  EXPECT_EQ(ownerless->squad, 0);
  EXPECT_EQ(outside->squad, 0);
  // The squad is fetched before the removal because the notice sets the unit's squad to 0;
  // afterwards the unit no longer leads to the squad that must be empty.
  TVXSquad* squad = GetUnitSquad(footman);
  AIOnUnitRemoved(*footman);
  EXPECT_EQ(Army(0).MilUnits, 0);
  EXPECT_EQ(footman->squad, 0);
  EXPECT_TRUE(squad->IsEmpty());
  AIOnUnitRemoved(*footman);
  EXPECT_EQ(Army(0).MilUnits, 0) << "a unit without squad is not taken off twice";
}

TEST_F(NoticeTest, UnitsPlacedBeforeTheAIWaitForIt) {
  // Without a global AI the notices can only queue handles, in the order they came, and no squad
  // is formed.
  g_GlobalAI = nullptr;
  CVXUnit* first = Unit("Footman", 0, {100, 100});
  CVXUnit* second = Unit("Peasant", 1, {300, 100});
  AIOnUnitAdded(first);
  AIOnUnitAdded(second);
  ASSERT_NE(g_PendingAIUnits, nullptr);
  EXPECT_EQ(HandlesOf(*g_PendingAIUnits), (std::vector<THandle>{first->handle, second->handle}));
  EXPECT_EQ(first->squad, 0);
  g_GlobalAI = &globalAI;
}

// A fight is remembered only when the area it happens in is neither the squad's source nor its
// destination: in area 2, the way 1 to 3 is remembered, while 2 to 1 and 1 to 2 are not.
TEST_F(NoticeTest, AFightOnTheWayIsRememberedOncePerTick) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {1200, 100}, 2, 10);  // GAIKA 2
  for (CVXUnit* u : units) AIOnUnitAdded(u);
  TVXSquad* squad = GetUnitSquad(units[0]);
  ASSERT_EQ(squad, GetUnitSquad(units[1]));
  CVXUnit* enemy = Unit("Footman", 1, {1250, 100});
  CVXUnit* other = Unit("Footman", 1, {1260, 100});

  struct TCase {
    const char* what;
    u16 src, dest;
    bool remembered;
  };
  const TCase cases[] = {
      {"in its own source area", 2, 1, false},
      {"in its destination area", 1, 2, false},
      {"between two other areas", 1, 3, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    globalAI.MAIKAs.clear();
    squad->SrcGAIKA = c.src;
    squad->DestGAIKA = c.dest;
    // Each case needs a tick of its own, since a second fight in the same tick is ignored and
    // LastFight would still hold the previous case's time.
    RunTo(Now() + 7);
    AIOnFight(*units[1], enemy);
    AIOnFight(*units[0], other);
    EXPECT_EQ(squad->LastFight, static_cast<i32>(Now()));
    EXPECT_EQ(squad->LastAttacker, enemy->handle) << "the second fight of the tick changes nothing";
    ASSERT_EQ(globalAI.MAIKAs.size(), c.remembered ? 1u : 0u);
    if (c.remembered) {
      EXPECT_EQ(globalAI.MAIKAs.front().maika, 2);
    }
  }
}

TEST(FightMemory, KeepsTheNewestWaysAndMovesARepeatToTheFront) {
  CVXGlobalAI ai;
  // One way more than the limit is stored, each with its own source, so source 1 drops off the
  // back and source 2 becomes the oldest.
  for (u16 i = 1; i <= MAIKA_LIMIT + 1; ++i) ai.RememberFight(i, 1000, 7);
  ASSERT_EQ(ai.MAIKAs.size(), MAIKA_LIMIT);
  EXPECT_EQ(ai.MAIKAs.front().src, MAIKA_LIMIT + 1);
  EXPECT_EQ(ai.MAIKAs.back().src, 2) << "the oldest went";
  ai.RememberFight(MAIKA_LIMIT + 1, 1000, 9);
  EXPECT_EQ(ai.MAIKAs.front().maika, 7) << "the front key keeps its value";
  // Unlike a repeat of the front way, a way found further back moves to the front and takes the
  // new value; the size stays at the limit because nothing is added.
  ai.RememberFight(5, 1000, 9);
  EXPECT_EQ(ai.MAIKAs.front().src, 5);
  EXPECT_EQ(ai.MAIKAs.front().maika, 9);
  EXPECT_EQ(ai.MAIKAs.size(), MAIKA_LIMIT);
}

TEST_F(NoticeTest, MovesBetweenCellsAndAreasFollowTheLeader) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {900, 100}, 2, 10);
  for (CVXUnit* u : units) AIOnUnitAdded(u);
  TVXSquad* squad = GetUnitSquad(units[0]);
  ASSERT_EQ(squad->GAIKAIn, 1);
  struct TCase {
    const char* what;
    CVXUnit* unit;
    TPoint from, to;
    u16 in;
  };
  // The squad carries over from case to case, so the leader's crossing must come last. The units
  // themselves are not moved: the points handed to the notice make the crossing, here between x
  // 1000 and 1030.
  const TCase cases[] = {
      {"within one AI cell: nothing", units[0], {900, 100}, {1000, 100}, 1},
      {"a follower into another area", units[1], {910, 100}, {1030, 100}, 1},
      {"the leader into another area", units[0], {900, 100}, {1030, 100}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    AIOnUnitMoved(*c.unit, c.from, c.to);
    EXPECT_EQ(squad->GAIKAIn, c.in);
    EXPECT_EQ(GetUnitSquad(c.unit), squad);
  }
  EXPECT_EQ(Listed(2), std::vector<u32>{squad->Id});
}

TEST_F(NoticeTest, AHerosManWithoutSquadIsCountedOnceHoweverItMoves) {
  CVXUnit* hero = Unit("Captain", 0, {300, 300});
  CVXUnit* man = Unit("Footman", 0, {320, 300});
  ASSERT_TRUE(man->AttachHero(hero));
  AIOnUnitAdded(man);  // before its hero: no squad yet
  EXPECT_EQ(man->squad, 0);
  // Three moves of 200 each, starting from x 300; every notice finds the man still without a squad
  // and must not add him to the army again.
  for (i32 x : {500, 700, 900}) AIOnUnitMoved(*man, {x - 200, 300}, {x, 300});
  EXPECT_EQ(Army(0).MilUnits, 1);
  AIOnUnitAdded(hero);
  EXPECT_EQ(GetUnitSquad(man), GetUnitSquad(hero));
}

TEST_F(NoticeTest, StrengthChangesReachSquadAndArmy) {
  CVXUnit* unit = Unit("Footman", 0, {100, 100});
  AIOnUnitAdded(unit);
  TVXSquad* squad = GetUnitSquad(unit);
  const i32 before = CalcUnitEval(*unit);
  // The old strength has to be taken off while the old health still holds, and the new one added
  // after the change; otherwise the sums of squad and army would keep the difference.
  AIRemoveUnitEval(*unit);
  unit->health = 20;
  AIAddUnitEval(*unit);
  const i32 after = CalcUnitEval(*unit);
  EXPECT_LT(after, before);
  EXPECT_EQ(squad->Eval, after);
  EXPECT_EQ(Army(0).MilEval, after);
}

TEST_F(NoticeTest, OnlyTheFirstOfMoreThanFourLeadsALargeSquad) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {100, 100}, 5, 10);
  for (size_t i = 0; i < units.size(); ++i) {
    AIOnUnitAdded(units[i]);
    // Index 4 is the fifth unit, the first to bring the squad above four.
    EXPECT_EQ(AILeadsLargeSquad(*units[0]), i == 4) << i;
  }
  EXPECT_FALSE(AILeadsLargeSquad(*units[1]));
}

}  // namespace
}  // namespace squad_test
