// Squads: their units, leaders and areas, the look step over the sight
// circles, commands and the area lists they keep.
#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMapObj.h"
#include "game/ai/AIShared.h"
#include "game/objects/CVXCmd.h"
#include "tests/game/ai/SquadFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

namespace squad_test {
namespace {

using SquadTest = SquadWorldTest;

// The rows run in order on the same two squads, so each expectation builds on what the row before
// left behind. AddUnit takes a unit out of its old squad, appends it to the new one and moves its
// value along, so a unit counts in one squad's Eval at a time.
TEST_F(SquadTest, UnitsJoinOnceAndMoveBetweenSquads) {
  CVXArmy& army = Army(0);
  TVXSquad& a = *army.AllocSquad();
  CVXUnit* first = Unit("Footman", 0, {100, 100});
  CVXUnit* second = Unit("Footman", 0, {120, 100});
  ASSERT_TRUE(a.AddUnit(first->handle));
  TVXSquad& b = *army.AllocSquad();
  ASSERT_NE(&a, &b);
  // The table is written in multiples of this value. With 34 for one Footman, a squad of two must
  // show an Eval of 68 and drop back to 34 when one moves out.
  const i32 one = CalcUnitEval(*first);
  EXPECT_EQ(one, 34);

  struct TCase {
    const char* what;
    TVXSquad* into;
    CVXUnit* unit;
    bool added;
    std::vector<THandle> inA, inB;
    i32 evalA, evalB;
  };
  const TCase cases[] = {
      {"the same unit again changes nothing", &a, first, false, {first->handle}, {}, one, 0},
      {"a second unit", &a, second, true, {first->handle, second->handle}, {}, 2 * one, 0},
      {"a unit of another squad moves", &b, first, true, {second->handle}, {first->handle}, one, one},
      {"and moves back to the end", &a, first, true, {second->handle, first->handle}, {}, 2 * one, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.into->AddUnit(c.unit->handle), c.added);
    EXPECT_EQ(c.unit->squad, c.into->Id);
    EXPECT_EQ(HandlesOf(a.Units), c.inA);
    EXPECT_EQ(HandlesOf(b.Units), c.inB);
    EXPECT_EQ(a.Eval, c.evalA);
    EXPECT_EQ(b.Eval, c.evalB);
  }
  EXPECT_FALSE(a.AddUnit(HANDLE_NONE));
  EXPECT_FALSE(b.RemoveUnit(second->handle)) << "not one of b's";
}

// Joining an empty squad starts its look thread and enters it in the list of the area the unit
// stands in. Removing the last unit undoes both and also gives up the destination.
TEST_F(SquadTest, FirstUnitStartsTheLookAndLastUnitEndsItsAreas) {
  TVXSquad& squad = *Army(0).AllocSquad();
  CVXUnit* unit = Unit("Footman", 0, {1500, 300});  // GAIKA 2
  // The squad's field and the area's list are separate records, so both are set here. SetSquadDest
  // takes the old area and then the new one, with 0 for none.
  squad.DestGAIKA = 1;
  globalAI.SetSquadDest(squad.Id, 0, 1);
  EXPECT_EQ(squad.FindThread(SQUAD_THREAD_ID), nullptr);

  ASSERT_TRUE(squad.AddUnit(unit->handle));
  ASSERT_NE(squad.FindThread(SQUAD_THREAD_ID), nullptr);
  // The first look is due at the moment of joining, not one interval later.
  EXPECT_EQ(squad.FindThread(SQUAD_THREAD_ID)->time, Now());
  EXPECT_EQ(squad.GAIKAIn, 2);
  EXPECT_EQ(squad.SrcGAIKA, 2);
  EXPECT_EQ(Listed(1), std::vector<u32>{squad.Id});
  EXPECT_EQ(Listed(2), std::vector<u32>{squad.Id});

  ASSERT_TRUE(squad.RemoveUnit(unit->handle));
  EXPECT_EQ(squad.FindThread(SQUAD_THREAD_ID), nullptr);
  EXPECT_EQ(squad.Eval, 0);
  EXPECT_EQ(squad.DestGAIKA, 0);
  EXPECT_EQ(squad.GAIKAIn, 0);
  EXPECT_EQ(globalAI.GAIKAs[1].squads, nullptr) << "an emptied list goes";
  EXPECT_EQ(globalAI.GAIKAs[2].squads, nullptr);
}

// The leader is the first unit of the list, and the squad's current area follows the leader alone.
// The second unit standing in area 2 therefore changes nothing until it moves up to first place.
TEST_F(SquadTest, ANewLeaderTakesTheSquadIntoItsArea) {
  TVXSquad& squad = *Army(0).AllocSquad();
  CVXUnit* leader = Unit("Footman", 0, {300, 300});  // GAIKA 1
  CVXUnit* next = Unit("Footman", 0, {1300, 300});   // GAIKA 2
  CVXUnit* last = Unit("Footman", 0, {310, 300});
  for (CVXUnit* u : {leader, next, last}) ASSERT_TRUE(squad.AddUnit(u->handle));
  EXPECT_EQ(squad.GAIKAIn, 1);

  struct TCase {
    const char* what;
    CVXUnit* leaves;
    CVXUnit* leader;
    u16 in;
  };
  const TCase cases[] = {
      {"a follower leaves: nothing moves", last, leader, 1},
      {"the leader leaves: the next one leads, in its area", leader, next, 2},
  };
  // The rows depend on each other: the second starts with the two units that the first one left.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(squad.RemoveUnit(c.leaves->handle));
    EXPECT_EQ(squad.GetLeader(), c.leader);
    EXPECT_EQ(squad.GAIKAIn, c.in);
    EXPECT_EQ(Listed(c.in), std::vector<u32>{squad.Id});
  }
  // The squad has no destination, so nothing keeps it in area 1's list once its leader stands in
  // area 2.
  EXPECT_TRUE(Listed(1).empty());
  EXPECT_EQ(squad.SrcGAIKA, 1) << "where it set out from";
}

// An area lists a squad for either of two reasons, standing there or going there, and drops it
// only when neither holds. The squad has no units here, so the lists change only through the
// direct calls.
TEST_F(SquadTest, AreaListsHoldASquadOnceWhereItStandsAndWhereItGoes) {
  TVXSquad& squad = *Army(3).AllocSquad();
  globalAI.SetSquadGAIKAIn(squad.Id, 0, 1);
  globalAI.SetSquadDest(squad.Id, 0, 1);
  // SetSquadGAIKAIn updates the squad's own field, as the check of GAIKAIn below shows, while the
  // test writes DestGAIKA itself after each change of destination.
  squad.DestGAIKA = 1;
  EXPECT_EQ(Listed(1), std::vector<u32>{squad.Id}) << "standing in its destination: once";
  globalAI.SetSquadGAIKAIn(squad.Id, 1, 2);
  EXPECT_EQ(Listed(1), std::vector<u32>{squad.Id}) << "still its destination";
  EXPECT_EQ(Listed(2), std::vector<u32>{squad.Id});
  EXPECT_EQ(squad.GAIKAIn, 2);
  // The squad already stands in area 2, so with the destination gone too, area 1 has no reason
  // left to list it. Area 2 now has both reasons and must still name it once.
  globalAI.SetSquadDest(squad.Id, 1, 2);
  squad.DestGAIKA = 2;
  EXPECT_EQ(globalAI.GAIKAs[1].squads, nullptr);
  EXPECT_EQ(Listed(2), std::vector<u32>{squad.Id});
  // Words naming no squad and areas past the list change nothing.
  globalAI.SetSquadDest(MakeSquadWord(3, 99), 0, 1);
  globalAI.SetSquadGAIKAIn(squad.Id, 2, 77);
  EXPECT_EQ(globalAI.GAIKAs[1].squads, nullptr);
}

// The look step against a field of objects around two units of player 0.
class SquadLookTest : public SquadWorldTest {
 public:
  void SetUp() override {
    SquadWorldTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked here
    // before the players are used.
    if (HasFatalFailure()) return;
    // Player 2 is allied with player 0: its objects are strangers.
    players->players[0].SetDiplomacy(players->players[2], RELATION_CEASE_FIRE);
    squad = Army(0).AllocSquad();
  }
  // Adds the members in the given order, runs one look directly instead of through the timer, and
  // joins both results in one vector: enemies, then HANDLE_NONE as a divider, then strangers. One
  // comparison thus checks the contents and the order of both lists.
  std::vector<THandle> Seen(const std::vector<CVXUnit*>& members) {
    for (CVXUnit* m : members) EXPECT_TRUE(squad->AddUnit(m->handle));
    squad->Look();
    std::vector<THandle> seen = HandlesOf(squad->Enemies);
    seen.push_back(HANDLE_NONE);
    for (THandle h : squad->Strangers.handles) seen.push_back(h);
    return seen;
  }
  TVXSquad* squad = nullptr;
};

TEST_F(SquadLookTest, EnemiesAndStrangersInSightCellByCell) {
  CVXUnit* scout = Unit("Scout", 0, {1000, 1000});  // sight 600
  // The edge of the circle counts as seen: a distance of 600 is in, while the 601 of the next unit
  // is out.
  CVXUnit* edge = Unit("Footman", 1, {1600, 1000});  // exactly 600 away
  CVXUnit* beyond = Unit("Footman", 1, {1000, 1601});
  CVXUnit* nearEnemy = Unit("Footman", 1, {900, 950});
  CVXUnit* dead = Unit("Footman", 1, {1000, 900});
  dead->health = 0;
  CVXUnit* ally = Unit("Footman", 2, {1100, 1000});
  CVXUnit* own = Unit("Footman", 0, {1010, 1000});
  CVXScriptObj* hut = Make("Hut", 1, {1200, 1200});
  // The flag alone makes the hut visible. It lies about 283 from the scout, well in sight, and the
  // second hut of the same class stays unseen without it.
  hut->AddFlags(MAPOBJ_BUILDING);
  CVXScriptObj* plain = Make("Hut", 1, {1050, 1050});  // neither unit nor building
  (void)beyond, (void)own, (void)plain;
  // Cells row by row, left to right: row 3 holds the near enemy (column 3),
  // the ally (4) and the one on the edge (6); row 4 the hut.
  EXPECT_EQ(Seen({scout}), (std::vector<THandle>{nearEnemy->handle, edge->handle, hut->handle, HANDLE_NONE,
                                                 ally->handle}));
}

// A circle lies inside another when the distance between the centres plus the smaller sight is at
// most the larger sight. Such a unit must neither add objects nor list one twice, whatever its
// place in the squad.
TEST_F(SquadLookTest, CirclesInsideOthersAddNothing) {
  // The scout sees 600 around (1000, 1000); footmen see 300.
  struct TCase {
    const char* what;
    std::vector<TPoint> footmen;
    bool scoutFirst;
  };
  // Worked for the scout's 600: the footman at (1100, 1000) reaches 100 + 300 = 400, and the one
  // at (1300, 1000) exactly 300 + 300 = 600. The latter is still 301 away from the enemy at x
  // 1601, so the expected result is the same in each row.
  const TCase cases[] = {
      {"scout alone", {}, true},
      {"a footman well inside, before the scout", {{1100, 1000}}, false},
      {"a footman touching the edge from inside", {{1300, 1000}}, true},
      {"two footmen inside after the scout", {{900, 900}, {1000, 1200}}, true},
      {"two footmen inside before the scout", {{900, 900}, {1000, 1200}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh objects each time: enemies at the scout's edge and one beyond it.
    CVXUnit* e1 = Unit("Footman", 1, {1000, 400});
    CVXUnit* e2 = Unit("Footman", 1, {1601, 1000});
    std::vector<CVXUnit*> members;
    for (TPoint at : c.footmen) members.push_back(Unit("Footman", 0, at));
    CVXUnit* scout = Unit("Scout", 0, {1000, 1000});
    members.insert(c.scoutFirst ? members.begin() : members.end(), scout);
    EXPECT_EQ(Seen(members), (std::vector<THandle>{e1->handle, HANDLE_NONE}));
    // The squad and the world are shared by the rows, so the members leave and the row's units are
    // left dead. A living enemy would turn up again in the next row's result.
    for (CVXUnit* m : members) (void)squad->RemoveUnit(m->handle);
    e1->health = e2->health = 0;
    for (CVXUnit* m : members) m->health = 0;
  }
  // A footman reaching past the scout's circle sees what the scout cannot.
  CVXUnit* far = Unit("Footman", 1, {1601, 1000});
  CVXUnit* scout = Unit("Scout", 0, {1000, 1000});
  // This circle reaches 400 + 300 = 700 from the scout's centre and so is not covered. The enemy
  // is 601 from the scout but only 201 from this footman.
  CVXUnit* reach = Unit("Footman", 0, {1400, 1000});
  EXPECT_EQ(Seen({scout, reach}), (std::vector<THandle>{far->handle, HANDLE_NONE}));
}

TEST_F(SquadLookTest, DeadAndMissingUnitsSeeNothing) {
  CVXUnit* enemy = Unit("Footman", 1, {1000, 1100});
  CVXUnit* watcher = Unit("Footman", 0, {1000, 1000});
  ASSERT_TRUE(squad->AddUnit(watcher->handle));
  squad->Look();
  EXPECT_EQ(HandlesOf(squad->Enemies), std::vector<THandle>{enemy->handle});
  // The dead watcher stays in the squad. The next look must still empty the lists, or the enemy
  // found before would remain in them.
  watcher->health = 0;
  squad->Look();
  EXPECT_TRUE(squad->Enemies.handles.empty());
  EXPECT_TRUE(squad->Strangers.handles.empty());
}

TEST_F(SquadLookTest, TheLookStepRepeatsOnItsInterval) {
  CVXUnit* watcher = Unit("Footman", 0, {1000, 1000});
  ASSERT_TRUE(squad->AddUnit(watcher->handle));
  // Runs the first look while no enemy exists, so that only a second look can find the one placed
  // next.
  RunTo(Now() + 1);
  EXPECT_TRUE(squad->Enemies.handles.empty());
  CVXUnit* enemy = Unit("Footman", 1, {1000, 1100});
  // With T as the time of joining, the clock is at T + 1 and the next look is due at T + interval.
  // This run stops at T + interval - 1, and the one after it at T + interval + 1.
  RunTo(Now() + static_cast<u32>(GetSquadLookIvl()) - 2);
  EXPECT_TRUE(squad->Enemies.handles.empty()) << "not due yet";
  RunTo(Now() + 2);
  EXPECT_EQ(HandlesOf(squad->Enemies), std::vector<THandle>{enemy->handle});
}

// The game's constants from an ini text.
class CSquadConstGame : public scriptobj_test::CScriptObjTestGame {
 public:
  // Null until a row has stored its ini. The game object keeps ownership of what it returns.
  const CHashIni* Constants() override { return ini.get(); }
  std::unique_ptr<CHashIni> ini;
};

TEST_F(SquadTest, TheLookIntervalComesFromTheGamePlayConstants) {
  struct TCase {
    const char* text;
    i32 interval;
  };
  const TCase cases[] = {{"[GamePlay]\nSquadLookIvl=250\n", 250},
                         {"[GamePlay]\nSquadLookIvl=0\n", SQUAD_LOOK_DEFAULT},
                         {"[GamePlay]\nOther=5\n", SQUAD_LOOK_DEFAULT}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TServiceScope<IVXCmdGame, CSquadConstGame> constants{g_CmdGame};
    std::ofstream("squad_const.ini") << c.text;
    constants.impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(constants.impl.ini->Load("squad_const.ini"), nullptr);
    // This squad is built directly and not by an army, so its thread slots are allocated by hand
    // before AddUnit starts the look thread.
    TVXSquad squad(&timers->syncManager, MakeSquadWord(1, 1));
    squad.AllocThreadSlots();
    EXPECT_EQ(GetSquadLookIvl(), c.interval);
    CVXUnit* unit = Unit("Footman", 1, {100, 100});
    ASSERT_TRUE(squad.AddUnit(unit->handle));
    RunTo(Now() + 1);
    ASSERT_NE(squad.FindThread(SQUAD_THREAD_ID), nullptr);
    // The clock stands one past the time of joining, hence the - 1: the first look ran at that
    // time and set the next one a full interval later, 250 for the first row.
    EXPECT_EQ(squad.FindThread(SQUAD_THREAD_ID)->time, Now() - 1 + static_cast<u32>(c.interval));
  }
}

TEST_F(SquadTest, CommandsReachEveryUnitUnlessTheSquadIsNotTheAIs) {
  struct TCase {
    const char* what;
    u16 flags;
    bool commanded;
  };
  const TCase cases[] = {{"an AI squad", 0, true}, {"SF_NOAI", SF_NOAI, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TVXSquad& squad = *Army(0).AllocSquad();
    std::vector<CVXUnit*> units = Row("Footman", 0, {400, 400}, 3, 20);
    for (CVXUnit* u : units) ASSERT_TRUE(squad.AddUnit(u->handle));
    // The start values differ from what the command writes: state 7 against 3, and a flag that the
    // call is to clear. A squad left alone can thus be told from a commanded one.
    squad.Flags = c.flags | SF_WANTDRUIDS;
    squad.State = 7;
    // Moves the clock on, so that a written StateSetTime differs from the 0 of an untouched squad.
    RunTo(Now() + 5);
    SquadSetCommand(&squad, 3, SF_PEACEFUL, SF_WANTDRUIDS, "move", {700, 800});
    EXPECT_EQ(squad.State, c.commanded ? 3 : 7);
    EXPECT_EQ(squad.StateSetTime, c.commanded ? static_cast<i32>(Now()) : 0);
    EXPECT_EQ(squad.Flags, c.commanded ? (c.flags | SF_PEACEFUL) : (c.flags | SF_WANTDRUIDS));
    for (CVXUnit* u : units) {
      EXPECT_EQ(u->HasFlag(UNITFLAG_COMMANDED) != 0, c.commanded);
      const std::vector<std::string> queue = QueueOf(*u);
      EXPECT_EQ(!queue.empty() && queue.front() == "move", c.commanded);
    }
  }
  // A null squad must be accepted; the check is that the call returns.
  SquadSetCommand(nullptr, 1, 0, 0, "move", {0, 0});
}

// Units get the command in list order up to and including the first hero, here the Captain. Those
// behind it are left out, so the order of joining matters.
TEST_F(SquadTest, AHeroEndsTheCommandedUnits) {
  TVXSquad& squad = *Army(0).AllocSquad();
  CVXUnit* before = Unit("Footman", 0, {400, 400});
  CVXUnit* hero = Unit("Captain", 0, {420, 400});
  CVXUnit* after = Unit("Footman", 0, {440, 400});
  for (CVXUnit* u : {before, hero, after}) ASSERT_TRUE(squad.AddUnit(u->handle));
  SquadSetCommand(&squad, 1, 0, 0, "move", {900, 900});
  EXPECT_TRUE(before->HasFlag(UNITFLAG_COMMANDED));
  EXPECT_TRUE(hero->HasFlag(UNITFLAG_COMMANDED));
  EXPECT_FALSE(after->HasFlag(UNITFLAG_COMMANDED));
}

// The result is replaced, not extended: 99 and 98 must be gone. Squads come in the order in which
// their first unit appears, and the unit without a squad and the empty handle add nothing.
TEST_F(SquadTest, CollectSquadsListsEachSquadOnce) {
  TVXSquad& a = *Army(0).AllocSquad();
  CVXUnit* a1 = Unit("Footman", 0, {100, 100});
  ASSERT_TRUE(a.AddUnit(a1->handle));
  TVXSquad& b = *Army(1).AllocSquad();
  CVXUnit* b1 = Unit("Footman", 1, {200, 100});
  ASSERT_TRUE(b.AddUnit(b1->handle));
  CVXUnit* a2 = Unit("Footman", 0, {110, 100});
  ASSERT_TRUE(a.AddUnit(a2->handle));
  CVXUnit* loose = Unit("Footman", 0, {300, 100});
  ObjList list;
  for (THandle h : {loose->handle, a1->handle, b1->handle, a2->handle, HANDLE_NONE}) list.handles.push_back(h);
  std::deque<u32> words{99, 98};
  CollectSquads(list, words);
  EXPECT_EQ(words, (std::deque<u32>{a.Id, b.Id}));
}

TEST_F(SquadTest, SquadWordsFindTheirSquads) {
  CVXArmy& army = Army(5);
  TVXSquad* s1 = army.AllocSquad();
  // The table needs two different squads, so s1 is given an entry before the second one is
  // requested. Nothing in this test looks the handle up as a unit.
  s1->Units.handles.push_back(1);
  TVXSquad* s2 = army.AllocSquad();
  struct TCase {
    i32 player;
    u32 index;
    TVXSquad* squad;
  };
  // Slot 0 exists although the first squad handed out has index 1. An index past the last squad
  // and player numbers outside the range give null.
  const TCase cases[] = {{5, 0, army.Squads[0].get()}, {5, 1, s1}, {5, 2, s2}, {5, 3, nullptr},
                         {16, 1, nullptr},            {-1, 1, nullptr}};
  for (const TCase& c : cases) EXPECT_EQ(GetPlayerSquad(c.player, c.index), c.squad) << c.player << "/" << c.index;
  EXPECT_EQ(GetSquadOfWord(MakeSquadWord(5, 2)), s2);
  EXPECT_EQ(GetSquadOfWord(0), nullptr);
  // Without an army even index 0, which player 5 has, must give null.
  players->players[7].ReleaseArmy();
  EXPECT_EQ(GetPlayerSquad(7, 0), nullptr);
}

}  // namespace
}  // namespace squad_test
