// The area squad filter over squads of four players in the squad world's
// two areas (masks of sides and of relations to the area, peaceful squads,
// an enemy seen by a computer player), its three forms, the exact-class
// circle search, and the fire-support and protection positions chosen from
// the enemy squads of a unit's area.
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapCells.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXAI.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/ai/SquadFixture.h"

namespace squad_test {
namespace {


class AreaSquadScansTest : public SquadWorldTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterAIBindings}; }

  void TearDown() override {
    SetPlayerAI(0, nullptr);
    ai.reset();
    SquadWorldTest::TearDown();
  }

  // A squad of count Footmen of the player in a row from at, 20 apart,
  // bound for dest (0: none).
  TVXSquad& SquadOf(i32 player, TPoint at, i32 count, u16 dest = 0) {
    TVXSquad& squad = *Army(player).AllocSquad();
    for (CVXUnit* unit : Row("Footman", player, at, count, 20)) EXPECT_TRUE(squad.AddUnit(unit->handle));
    if (dest != 0) {
      AIChangeSquadDest(squad.Id, 0, dest);
      squad.DestGAIKA = dest;
    }
    return squad;
  }

  // A computer player 0 of a difficulty.
  void ComputerPlayer(u16 difficulty) {
    ai = std::make_unique<CVXAI>(&timers->syncManager, 0, static_cast<u16>(globalAI.GAIKAs.size()));
    ai->Difficulty = difficulty;
    SetPlayerAI(0, ai.get());
  }

  std::unique_ptr<CVXAI> ai;
};

TEST_F(AreaSquadScansTest, TheFilterPassesSquadsBySideAndByTheirWayToTheArea) {
  // In area 1 (x below 1024) unless said otherwise.
  players->players[0].relations[2] |= RELATION_CEASE_FIRE;
  const TVXSquad& leaving = SquadOf(0, {100, 100}, 1);          // own, in 1, bound nowhere
  const TVXSquad& coming = SquadOf(0, {1500, 100}, 2, 1);       // own, in 2, bound for 1
  const TVXSquad& staying = SquadOf(1, {100, 500}, 3, 1);       // enemy, in 1 and bound for 1
  TVXSquad& peaceful = SquadOf(1, {100, 900}, 4, 1);            // enemy, the same, peaceful
  peaceful.Flags |= SF_PEACEFUL;
  const TVXSquad& ally = SquadOf(2, {100, 1300}, 5);            // ally, in 1
  const TVXSquad& elsewhere = SquadOf(1, {1500, 900}, 6);       // enemy, in 2 only

  struct TCase {
    const char* what;
    u32 kindMask;
    i32 p;
    u32 relationMask;
    bool keepPeaceful;
    std::vector<u32> want;
  };
  const TCase cases[] = {
      {"no player: every side, no peaceful", 7, -1, 1, false, {leaving.Id, coming.Id, staying.Id, ally.Id}},
      {"no player, peaceful kept", 7, -1, 1, true, {leaving.Id, coming.Id, staying.Id, peaceful.Id, ally.Id}},
      {"no player is never an enemy", 7, -1, 4, false, {}},
      {"own squad only bound here: kind 1", 1, 0, 1, false, {coming.Id}},
      {"and not kind 6", 6, 0, 1, false, {leaving.Id}},
      {"the ally", 7, 0, 2, false, {ally.Id}},
      {"the enemies, peaceful kept", 7, 0, 4, true, {staying.Id, peaceful.Id}},
      {"staying only", 4, 0, 7, false, {staying.Id}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    i32 list = SQUAD_LIST_NONE;
    EXPECT_EQ(CollectGAIKASquads(1, list, c.kindMask, c.p, c.relationMask, c.keepPeaceful), 0);
    const TSquadListSlot* slot = SquadListGet(list);
    const std::vector<u32> got = slot && slot->squads ? std::vector<u32>(slot->squads->begin(), slot->squads->end())
                                                       : std::vector<u32>{};
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(list == SQUAD_LIST_NONE, c.want.empty()) << "a list is made only for a squad that passes";
    i64 sum = 1;
    EXPECT_EQ(SumGAIKASquadEval(1, sum, c.kindMask, c.p, c.relationMask, c.keepPeaceful), 0);
    i64 want = 1;
    for (u32 word : c.want) want += GetSquadOfWord(word)->Eval;
    EXPECT_EQ(sum, want);
    SquadListFree(list);
  }
  EXPECT_EQ(elsewhere.GAIKAIn, 2);
  // A list that exists is added to; areas outside the table and without a
  // global AI see no squads.
  i32 list = SquadListAlloc();
  SquadListAdd(list, 0x7F1);
  (void)CollectGAIKASquads(1, list, 1, 0, 1, false);
  EXPECT_EQ(SquadListGet(list)->Size(), 2u);
  SquadListFree(list);
  i64 sum = 0;
  (void)SumGAIKASquadEval(3, sum, 7, -1, 7, true);
  (void)SumGAIKASquadEval(0xFFFF, sum, 7, -1, 7, true);
  g_GlobalAI = nullptr;
  (void)SumGAIKASquadEval(1, sum, 7, -1, 7, true);
  g_GlobalAI = &globalAI;
  EXPECT_EQ(sum, 0);
}

TEST_F(AreaSquadScansTest, AComputerPlayerSeesEnemiesComingOnlyWithinItsReach) {
  globalAI.GAIKAs[1].ptm = {500, 1000};
  // Easy: 1000 from the area's centre. Both stand in area 2, bound for 1.
  const TVXSquad& atReach = SquadOf(1, {1500, 1000}, 1, 1);
  const TVXSquad& beyond = SquadOf(1, {1501, 1200}, 1, 1);
  // Idle in area 1: headed nowhere else, so it stays as the computer sees it.
  const TVXSquad& idle = SquadOf(1, {300, 300}, 1);
  // In area 1, bound for area 2: leaving.
  const TVXSquad& leaving = SquadOf(1, {300, 600}, 1, 2);

  struct TCase {
    const char* what;
    u16 difficulty;
    u32 kindMask;
    std::vector<u32> want;
  };
  const TCase cases[] = {
      {"without an AI every coming enemy counts", 0, 1, {atReach.Id, beyond.Id}},
      {"easy: 1000 away is in reach, 1001 is not", 1, 1, {atReach.Id}},
      {"hard reaches both", 3, 1, {atReach.Id, beyond.Id}},
      {"an idle enemy in the area stays", 1, 4, {idle.Id}},
      {"one bound elsewhere still leaves", 1, 2, {leaving.Id}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.difficulty != 0) ComputerPlayer(c.difficulty);
    i32 list = SQUAD_LIST_NONE;
    (void)CollectGAIKASquads(1, list, c.kindMask, 0, 4, false);
    const TSquadListSlot* slot = SquadListGet(list);
    EXPECT_EQ(slot && slot->squads ? std::vector<u32>(slot->squads->begin(), slot->squads->end())
                                   : std::vector<u32>{},
              c.want);
    SquadListFree(list);
  }
  // A computer player at difficulty 0 and players outside 0..15 keep the value.
  ai->Difficulty = 0;
  const i32 coming = SQUAD_AREA_COMING;
  EXPECT_EQ(RefineEnemyRelation(coming, &beyond, 1, 0), coming);
  EXPECT_EQ(RefineEnemyRelation(coming, &beyond, 1, 16), coming);
  EXPECT_EQ(RefineEnemyRelation(coming, &beyond, 1, -1), coming);
  EXPECT_EQ(RefineEnemyRelation(coming, nullptr, 1, 0), coming);
  EXPECT_EQ(SquadAreaRelation(nullptr, 1, true), 0);
}

TEST_F(AreaSquadScansTest, TheVisitorGetsEachSquadsUnitsUpToTheFirstItCannotUse) {
  TVXSquad& first = SquadOf(1, {100, 100}, 3);
  TVXSquad& second = SquadOf(1, {100, 500}, 3);
  const std::vector<THandle> a = HandlesOf(first.Units);
  const std::vector<THandle> b = HandlesOf(second.Units);
  // The second unit of the first squad is dead: the walk of that squad ends.
  ObjectCast<CVXUnit>(HandleGet(a[1]))->health = 0;
  std::vector<THandle> seen;
  // The visitor turns the second squad's second unit down.
  (void)VisitGAIKASquadUnits(
      1,
      [&](CVXUnit& unit) {
        seen.push_back(unit.handle);
        return unit.handle != b[1];
      },
      7, -1, 1, false);
  EXPECT_EQ(seen, (std::vector<THandle>{a[0], b[0], b[1]}));
}

TEST_F(AreaSquadScansTest, TheCircleSearchMatchesTheExactClassOnly) {
  CVXUnit* footman = Unit("Footman", 0, {700, 700});
  CVXScriptClass* footmanClass = classes->FindClass("Footman");
  CVXScriptClass* root = classes->FindClass("SqThing");
  ASSERT_NE(footmanClass, nullptr);
  ASSERT_NE(root, nullptr);
  struct TCase {
    const char* what;
    TCircleArea circle;
    u32 mask;
    const CVXScriptClass* wanted;
    bool found;
  };
  const TCase cases[] = {
      {"its own class", {650, 700, 60}, MAPOBJ_UNIT, footmanClass, true},
      {"on the edge of the circle", {600, 700, 100}, MAPOBJ_UNIT, footmanClass, true},
      {"one unit beyond it", {599, 700, 100}, MAPOBJ_UNIT, footmanClass, false},
      {"the class it derives from", {700, 700, 60}, MAPOBJ_UNIT, root, false},
      {"a mask it does not carry", {700, 700, 60}, MAPOBJ_BUILDING, footmanClass, false},
      {"a circle holding whole cells", {700, 700, 1200}, MAPOBJ_UNIT, footmanClass, true},
  };
  for (const TCase& c : cases) {
    TClassInCircleQuery query{c.mask, c.wanted, false};
    FindClassInCircle(c.circle, query);
    EXPECT_EQ(query.found, c.found) << c.what;
  }
  EXPECT_EQ(footman->GetScriptClass(), footmanClass);
}

TEST_F(AreaSquadScansTest, FireSupportAimsAtTheDensestEnemySquadInReach) {
  CVXUnit* slinger = Unit("Footman", 0, {100, 1000});
  TVXSquad& own = *Army(0).AllocSquad();
  ASSERT_TRUE(own.AddUnit(slinger->handle));
  ASSERT_EQ(own.GAIKAIn, 1);
  // Five enemies 500 away, three 781 away (500 east, 600 north).
  const TVXSquad& dense = SquadOf(1, {600, 1000}, 5);
  const TVXSquad& thin = SquadOf(1, {600, 400}, 3);
  const TPoint denseAt = dense.GetLeader()->GetPos();
  const TPoint thinAt = thin.GetLeader()->GetPos();
  struct TCase {
    const char* what;
    i32 mdRange, minRange, maxRange, minEval;
    bool protect;
    TPoint want;
  };
  const TCase cases[] = {
      {"the five, scoring 5 + 1000 - 500", 100, 0, 1000, 1, false, denseAt},
      {"the three out of reach", 100, 0, 600, 1, false, denseAt},
      {"the five too near", 100, 600, 1000, 1, false, thinAt},
      {"too few anywhere", 100, 0, 1000, 6, false, {-1, -1}},
      {"a score of 3 is not taken", 100, 600, 781, 0, false, {-1, -1}},
      {"a score of 4 is", 100, 600, 782, 0, false, thinAt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(BestMDPos(*slinger, c.mdRange, c.minRange, c.maxRange, c.minEval, c.protect), c.want) << c.what;
  }
  // Two own units among the five: sparing them leaves 3 below 4.
  (void)Row("Footman", 0, {620, 1010}, 2, 20);
  EXPECT_EQ(BestMDPos(*slinger, 100, 0, 1000, 4, false), denseAt);
  EXPECT_EQ(BestMDPos(*slinger, 100, 0, 1000, 4, true), (TPoint{-1, -1}));
  // A unit without squad, or a squad outside any area, finds nothing.
  CVXUnit* loner = Unit("Footman", 0, {120, 1000});
  EXPECT_EQ(BestMDPos(*loner, 100, 0, 1000, 1, false), (TPoint{-1, -1}));
  own.GAIKAIn = 0;
  EXPECT_EQ(BestMDPos(*slinger, 100, 0, 1000, 1, false), (TPoint{-1, -1}));
}

TEST_F(AreaSquadScansTest, ProtectionGoesWhereFriendsAndEnemiesAreBothMany) {
  CVXUnit* druid = Unit("Footman", 0, {100, 1000});
  TVXSquad& own = *Army(0).AllocSquad();
  ASSERT_TRUE(own.AddUnit(druid->handle));
  // Six enemies and six friends side by side from (560, 1000), 460 away.
  const TVXSquad& enemies = SquadOf(1, {560, 1000}, 6);
  const std::vector<CVXUnit*> friends = Row("Footman", 0, {560, 1020}, 6, 20);
  for (CVXUnit* unit : friends) (void)unit->SetFlag(SCAN_HARDENED_UNIT_FLAG, true);
  const CVXScriptObj* leader = enemies.GetLeader();
  struct TCase {
    const char* what;
    bool hardened;
    i32 minEval;
    const CVXScriptObj* want;
  };
  const TCase cases[] = {
      {"U 0, K 1, E x F 36 against 30", true, 30, leader},
      {"36 is below 37", true, 37, nullptr},
      {"six plain friends are too many for six friends", false, 30, nullptr},
  };
  for (const TCase& c : cases) {
    for (CVXUnit* unit : friends) (void)unit->SetFlag(SCAN_HARDENED_UNIT_FLAG, c.hardened);
    EXPECT_EQ(BestProtPos(*druid, 150, 0, 1000, c.minEval), c.want) << c.what;
  }
}

TEST_F(AreaSquadScansTest, TheNativesGiveTheirDefaultsForAnInvalidUnit) {
  using ai_test::CallAINative;
  using ai_test::TNativeArg;
  const TNativeArg none = TNativeArg::Ref({HANDLE_NONE, 0});
  // The stack is checked by the call; the point's value by the function. An
  // object result reads as its handle: none.
  (void)CallAINative("Unit::BestMDPos", {none, 100, 0, 1000, 1, 1});
  EXPECT_EQ(CallAINative("Unit::BestProtPos", {none, 100, 0, 1000, 1}), static_cast<i32>(HANDLE_NONE));
  CVXScriptObj* hut = Make("Hut", 0, {100, 100});
  EXPECT_EQ(CallAINative("Unit::BestProtPos", {TNativeArg::Ref({hut->handle, 0}), 100, 0, 1000, 1}),
            static_cast<i32>(HANDLE_NONE));
}

}  // namespace
}  // namespace squad_test
