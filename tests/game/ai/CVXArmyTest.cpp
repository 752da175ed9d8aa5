// Armies: counting units, placing them in squads, forming squads from lists,
// their limits, and their saved form.
#include <climits>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMapObj.h"
#include "game/ai/AIShared.h"
#include "game/objects/CVXHero.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/ai/SquadFixture.h"
#include "tests/support/BuildPaths.h"

namespace squad_test {
namespace {

using ArmyTest = SquadWorldTest;

// The four units stand at least 500 apart, beyond the 256 within which units join, so each counted
// one gets a squad of its own. The flag goes on before AddUnit, because a unit that isn't counted
// also gets no squad.
TEST_F(ArmyTest, CountsMilitaryAndCivilUnitsByClass) {
  CVXArmy& army = Army(0);
  CVXUnit* footman = Unit("Footman", 0, {100, 100});
  CVXUnit* peasant = Unit("Peasant", 0, {600, 100});
  CVXUnit* deer = Unit("Deer", 0, {100, 600});
  CVXUnit* hidden = Unit("Footman", 0, {600, 600});
  (void)hidden->SetFlag(UNITFLAG_NOT_COUNTED, true);
  for (CVXUnit* u : {footman, peasant, deer, hidden}) army.AddUnit(*u);
  EXPECT_EQ(army.MilUnits, 1);
  EXPECT_EQ(army.CivUnits, 2) << "peaceful and animal kinds are civil";
  // Each counted unit weighs 34 here. With full health that is 19 x 14 x 125 = 33250, divided by
  // 1000 and raised by 1. The peasant and the deer together give the 68 on the civil side.
  EXPECT_EQ(army.MilEval, 34);
  EXPECT_EQ(army.CivEval, 68);
  EXPECT_EQ(army.GetClassCount("Footman"), 1);
  EXPECT_EQ(army.GetClassCount("Deer"), 1);
  EXPECT_EQ(army.GetClassCount("Scout"), 0);
  EXPECT_EQ(hidden->squad, 0);
  EXPECT_NE(deer->squad, 0);
  EXPECT_EQ(GetUnitSquad(deer)->Flags, SF_PEACEFUL);
  EXPECT_EQ(GetUnitSquad(footman)->Flags, 0);

  army.RemoveUnit(*deer);
  army.RemoveUnit(*footman);
  // This unit was never counted, so taking it out must change nothing. If RemoveUnit lowered the
  // count for it all the same, MilUnits would end at -1 instead of 0.
  army.RemoveUnit(*hidden);
  EXPECT_EQ(army.CivUnits, 1);
  EXPECT_EQ(army.MilUnits, 0);
  EXPECT_EQ(army.MilEval, 0);
  EXPECT_EQ(army.GetClassCount("Deer"), 0);
  EXPECT_EQ(army.ClassCount.count("Deer"), 1u) << "entries stay at 0";
  EXPECT_EQ(deer->squad, 0);
  // Only the peasant is still placed, so the sum over the squads must come down to its 34. A squad
  // that kept the weight of a unit taken out would show up here.
  EXPECT_EQ(army.GetSquadEvalSum(), 34);
}

TEST_F(ArmyTest, UnitsJoinSquadsWithinReachOfTheirFirstUnit) {
  struct TCase {
    const char* what;
    const char* leaderClass;
    const char* joinerClass;
    TPoint offset;
    bool joins;
  };
  // The offsets lie on both sides of the reach of 256. The diagonal one is just inside: 181 x 181
  // + 181 x 181 = 65522, against 256 x 256 = 65536. The later rows stand only 10 apart, so there
  // distance can't be what keeps two units in separate squads.
  const TCase cases[] = {
      {"256 away", "Footman", "Footman", {256, 0}, true},
      {"257 away", "Footman", "Footman", {257, 0}, false},
      {"diagonal within reach", "Footman", "Footman", {181, 181}, true},
      {"civil and military keep apart", "Footman", "Peasant", {10, 0}, false},
      {"a druid keeps to druids", "Footman", "Druid", {10, 0}, false},
      {"druids together", "Druid", "Druid", {10, 0}, true},
      {"nobody joins a hero", "Captain", "Footman", {10, 0}, false},
  };
  // Each case with a player of its own.
  i32 player = 0;
  // Placing both units of a later case under an earlier player would let the joiner find squads
  // left from that earlier case, and the result would no longer depend on the row alone.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVXUnit* leader = Unit(c.leaderClass, player, {100, 100});
    CVXUnit* joiner = Unit(c.joinerClass, player, {100 + c.offset.x, 100 + c.offset.y});
    Army(player).AddUnit(*leader);
    Army(player).AddUnit(*joiner);
    EXPECT_EQ(leader->squad == joiner->squad, c.joins);
    // Two units without any squad would both hold 0 and so compare as equal above. This check
    // keeps such a pair from passing as a successful join.
    EXPECT_NE(joiner->squad, 0);
    ++player;
  }
}

// All eleven stand near enough to the first to join it, so only the size limit can turn the last
// one away. Units are placed in list order: the first ten fill one squad and the eleventh opens a
// new one.
TEST_F(ArmyTest, NoSquadTakesAnEleventhUnitByJoining) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {100, 100}, 11, 5);
  for (CVXUnit* u : units) Army(0).AddUnit(*u);
  const TVXSquad* first = GetUnitSquad(units[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Units.handles.size(), 10u);
  EXPECT_EQ(first->DestGAIKA, 1);
  const TVXSquad* own = GetUnitSquad(units[10]);
  ASSERT_NE(own, first);
  EXPECT_EQ(HandlesOf(own->Units), std::vector<THandle>{units[10]->handle});
}

// Distance to the leader is checked again when SetUnitDest places a unit, not while the unit
// moves. Both calls ask for destination 1, which the squad already has, so the split can come only
// from the distance: 600 from the leader at x 100 to the unit at x 700.
TEST_F(ArmyTest, AUnitFarFromItsLeaderLeavesAtItsNextPlacement) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {100, 100}, 3, 20);
  for (CVXUnit* u : units) Army(0).AddUnit(*u);
  TVXSquad* squad = GetUnitSquad(units[0]);
  ASSERT_EQ(squad->Units.handles.size(), 3u);
  units[2]->SetPosition({700, 100}, false, false);
  EXPECT_EQ(Army(0).SetUnitDest(*units[1], 1), squad) << "still near";
  TVXSquad* alone = Army(0).SetUnitDest(*units[2], 1);
  ASSERT_NE(alone, squad);
  EXPECT_EQ(HandlesOf(alone->Units), std::vector<THandle>{units[2]->handle});
  EXPECT_EQ(HandlesOf(squad->Units), (std::vector<THandle>{units[0]->handle, units[1]->handle}));
}

// A leader given a new destination keeps the squad object and its Id, and the followers are the
// ones moved out. They stay together in one new squad, in their old order and still bound for area
// 1.
TEST_F(ArmyTest, ALeaderBoundElsewhereLeavesItsFollowersBehind) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {100, 100}, 3, 20);
  for (CVXUnit* u : units) Army(0).AddUnit(*u);
  TVXSquad* squad = GetUnitSquad(units[0]);
  EXPECT_EQ(Army(0).SetUnitDest(*units[0], 2), squad);
  EXPECT_EQ(squad->DestGAIKA, 2);
  EXPECT_EQ(HandlesOf(squad->Units), std::vector<THandle>{units[0]->handle});
  const TVXSquad* rest = GetUnitSquad(units[1]);
  ASSERT_NE(rest, squad);
  EXPECT_EQ(rest->DestGAIKA, 1);
  EXPECT_EQ(HandlesOf(rest->Units), (std::vector<THandle>{units[1]->handle, units[2]->handle}));
  // The areas keep lists of squad words, so a change of destination has to enter the squad in the
  // list of area 2. The followers' squad must not appear there.
  EXPECT_EQ(Listed(2), std::vector<u32>{squad->Id});
}

// The two footmen stand 10 apart and would share a squad if the flag didn't separate them. It is
// set before AddUnit so that the placement already sees it.
TEST_F(ArmyTest, UnitsTheAIMayNotCommandFormSquadsOfTheirOwn) {
  CVXUnit* led = Unit("Footman", 0, {100, 100});
  CVXUnit* free = Unit("Footman", 0, {110, 100});
  (void)free->SetFlag(UNITFLAG_NOAI, true);
  Army(0).AddUnit(*led);
  Army(0).AddUnit(*free);
  ASSERT_NE(led->squad, free->squad);
  EXPECT_EQ(GetUnitSquad(free)->Flags, SF_NOAI);
  // An order given to such a squad must not reach its unit. The missing UNITFLAG_COMMANDED
  // afterwards shows that the command was held back.
  SquadSetCommand(GetUnitSquad(free), 2, 0, 0, "move", {500, 500});
  EXPECT_FALSE(free->HasFlag(UNITFLAG_COMMANDED));
}

// The men are attached before the hero is placed, so a single SetUnitDest call gathers all of
// them: eleven men and the hero make twelve. The limit of ten holds for units that join by
// nearness, not for a hero's army.
TEST_F(ArmyTest, AHeroLeadsASquadWithHisWholeArmy) {
  CVXUnit* hero = Unit("Captain", 0, {300, 300});
  std::vector<CVXUnit*> men = Row("Footman", 0, {320, 300}, 11, 10);
  for (CVXUnit* m : men) ASSERT_TRUE(m->AttachHero(hero));
  TVXSquad* squad = Army(0).SetUnitDest(*hero, 1);
  ASSERT_NE(squad, nullptr);
  EXPECT_EQ(squad->Units.handles.size(), 12u) << "the hero's army is not cut at ten";
  EXPECT_EQ(squad->GetLeader(), hero);
  // A follower asking for area 2 gets his hero's squad back instead of a new one. The destination
  // is checked only after the hero himself has been sent there.
  EXPECT_EQ(Army(0).SetUnitDest(*men[4], 2), squad) << "a member goes with its hero";
  EXPECT_EQ(Army(0).SetUnitDest(*hero, 2), squad);
  EXPECT_EQ(squad->DestGAIKA, 2);
}

// Squadize gets three things to cope with: more units than one squad holds, an empty handle at the
// end of the list, and an output list that already has an entry. The 77 must be gone afterwards
// and the empty handle must count for nothing, leaving exactly two words.
TEST_F(ArmyTest, SquadizingTwelveUnitsGivesTenAndTwo) {
  std::vector<CVXUnit*> units = Row("Footman", 0, {100, 100}, 12, 5);
  ObjList list;
  for (CVXUnit* u : units) list.handles.push_back(u->handle);
  list.handles.push_back(HANDLE_NONE);
  std::deque<u32> out{77};
  // The clock is moved on first, so that StateSetTime can match Now() only if Squadize stamps the
  // squads itself and doesn't leave an older time in them.
  RunTo(Now() + 40);
  Army(0).Squadize(list, out, 5);
  ASSERT_EQ(out.size(), 2u);
  const TVXSquad* ten = GetSquadOfWord(out[0]);
  const TVXSquad* two = GetSquadOfWord(out[1]);
  EXPECT_EQ(ten->Units.handles.size(), 10u);
  EXPECT_EQ(two->Units.handles.size(), 2u);
  EXPECT_EQ(ten->GetLeader(), units[0]);
  EXPECT_EQ(two->GetLeader(), units[10]);
  for (const TVXSquad* s : {ten, two}) {
    EXPECT_EQ(s->State, 5);
    EXPECT_EQ(s->StateSetTime, static_cast<i32>(Now()));
    EXPECT_EQ(s->DestGAIKA, 1);
  }
  // The squads units left behind were given out again, not piled up.
  EXPECT_LE(Army(0).Squads.size(), 4u);
}

TEST_F(ArmyTest, AnArmyStopsAtTheSquadsAWordCanName) {
  CVXArmy& army = Army(2);
  // Counting starts at 1 because index 0 is taken from the start and never handed out. After the
  // loop the list holds SQUAD_INDEX_LIMIT entries, including that first one.
  for (u32 i = 1; i < SQUAD_INDEX_LIMIT; ++i) {
    TVXSquad* squad = army.AllocSquad();
    ASSERT_NE(squad, nullptr) << i;
    // A squad without units or weight counts as free, and AllocSquad would hand it out again. The
    // empty handle and the weight of 1 mark it as used, so each call has to add a new entry.
    squad->Units.handles.push_back(HANDLE_NONE);
    squad->Eval = 1;
  }
  EXPECT_EQ(army.Squads.size(), SQUAD_INDEX_LIMIT);
  EXPECT_EQ(army.AllocSquad(), nullptr);
  // A unit that finds no squad stays without one instead of wrapping the word.
  CVXUnit* unit = Unit("Footman", 2, {100, 100});
  army.AddUnit(*unit);
  EXPECT_EQ(unit->squad, 0);
  // Clearing the units and the weight frees this one entry. The next call must find and return
  // that same object, since the list can't grow any further.
  army.Squads[4095]->Units.Clear();
  army.Squads[4095]->Eval = 0;
  EXPECT_EQ(army.AllocSquad(), army.Squads[4095].get());
}

// Strength is attack x defence x health / 1000 + 1, cut down to whole numbers. Full health enters
// as 125 and a health of 20 in 100 as 45, so the wounded row gives 19 x 14 x 45 = 11970, then 11 +
// 1 = 12. The added 1 is all that remains for a unit with no attack or defence.
TEST_F(ArmyTest, StrengthIsWeighedIn64BitsAndClamped) {
  CVXUnit* unit = Unit("Footman", 0, {100, 100});
  struct TCase {
    const char* what;
    i32 minattack, maxattack, defensemelee, defenserange, health, maxhealth;
    u32 flags;
    i32 eval;
  };
  const TCase cases[] = {
      {"no attack or defence", 0, 0, 0, 0, 100, 100, 0, 1},
      {"the class's values at level 1", 3, 7, 4, 5, 100, 100, 0, 34},  // 19 x 14 x 125 / 1000 + 1
      {"flag 0x400 lifts the level factor", 3, 7, 4, 5, 100, 100, 0x400, 41},  // 19 x 17 x 125
      {"wounded", 3, 7, 4, 5, 20, 100, 0, 12},  // 19 x 14 x 45 / 1000 + 1
      {"huge values saturate", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, INT32_MAX},
      {"huge negative values saturate", INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, 0, 0, INT32_MIN},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    unit->minattack = c.minattack;
    unit->maxattack = c.maxattack;
    unit->defensemelee = c.defensemelee;
    unit->defenserange = c.defenserange;
    unit->health = c.health;
    unit->maxhealth = c.maxhealth;
    (void)unit->SetFlag(0x400, c.flags != 0);
    EXPECT_EQ(CalcUnitEval(*unit), c.eval);
  }
  // Two of the strongest: the totals stop at the top instead of wrapping.
  CVXUnit* other = Unit("Footman", 0, {900, 100});
  for (CVXUnit* u : {unit, other}) {
    u->minattack = u->maxattack = u->defensemelee = u->defenserange = INT32_MAX;
    u->health = u->maxhealth = INT32_MAX;
    (void)u->SetFlag(0x400, false);
    // Each unit weighs INT32_MAX, and two of them added in 32 bits would wrap to -2. They stand
    // 800 apart and so form two squads, which makes the sum over the squads face the same overflow
    // as the army's total.
    Army(0).AddUnit(*u);
  }
  EXPECT_EQ(Army(0).MilEval, INT32_MAX);
  EXPECT_GT(Army(0).GetSquadEvalSum(), 0);
}

// The army's own bytes (the units and timers stay as they are).
Bytes SaveArmy(CVXArmy& army) {
  return PersistSave([&](CVXPersistStream& stream) { stream.PersistEmbedded(army, "army"); });
}

TErrorId LoadArmy(CVXArmy& army, const Bytes& bytes) {
  return PersistLoad(bytes, [&](CVXPersistStream& stream) { stream.PersistEmbedded(army, "army"); });
}

// The scene covers a squad of several units, a second squad out of reach, and foreign units near
// the first. Of the two foreigners only the one under the cease-fire may be listed in Strangers,
// so the relation is set before that unit is made.
TEST_F(ArmyTest, SaveLoadSaveKeepsEverySquad) {
  CVXArmy& army = Army(4);
  std::vector<CVXUnit*> units = Row("Footman", 4, {100, 100}, 4, 10);
  CVXUnit* far = Unit("Peasant", 4, {1500, 900});
  CVXUnit* enemy = Unit("Footman", 1, {150, 150});
  players->players[4].SetDiplomacy(players->players[2], RELATION_CEASE_FIRE);
  CVXUnit* ally = Unit("Footman", 2, {200, 150});
  for (CVXUnit* u : units) army.AddUnit(*u);
  army.AddUnit(*far);
  RunTo(Now() + 10);
  TVXSquad* squad = GetUnitSquad(units[0]);
  EXPECT_EQ(HandlesOf(squad->Units).size(), 4u);
  EXPECT_EQ(std::vector<THandle>(squad->Strangers.handles.begin(), squad->Strangers.handles.end()),
            std::vector<THandle>{ally->handle});
  // These fields are filled by hand so that the save carries values a fresh squad wouldn't have. A
  // field left out of the save would then differ after loading. One footman is taken out as well,
  // which is why the loaded army counts 3 and not 4.
  squad->LastAttacker = enemy->handle;
  squad->LastFight = 9;
  squad->Flags = SF_WANTDRUIDS;
  squad->Order = 3;
  army.RemoveUnit(*units[3]);

  const Bytes first = SaveArmy(army);
  // Any value of the variable, even an empty one, turns this on. Without it the test writes
  // nothing into the source tree. Binary mode keeps the bytes exactly as they were saved.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    std::ofstream(SourceDir() + "/fuzz/corpus/armysave/two_squads.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
  }
  // The army starts without a player or a sync manager, so the player number 4 and the squad's
  // thread checked below can have come only from the saved bytes.
  CVXArmy loaded;
  const TErrorId err = LoadArmy(loaded, first);
  ASSERT_EQ(err, nullptr) << err;
  EXPECT_EQ(SaveArmy(loaded), first);
  ASSERT_EQ(loaded.Squads.size(), army.Squads.size());
  // A squad's index is also its position in the list, so the same index must find the same squad
  // in the loaded army.
  const TVXSquad& back = *loaded.Squads[squad->GetIndex()];
  EXPECT_EQ(back.LastAttacker, enemy->handle);
  EXPECT_EQ(std::vector<THandle>(back.Strangers.handles.begin(), back.Strangers.handles.end()),
            std::vector<THandle>{ally->handle});
  EXPECT_EQ(back.Order, 3);
  EXPECT_EQ(loaded.GetPlayer(), 4);
  EXPECT_EQ(loaded.GetClassCount("Footman"), 3);
  EXPECT_EQ(loaded.GetClassCount("Peasant"), 1);
  EXPECT_NE(back.FindThread(SQUAD_THREAD_ID), nullptr) << "its look step goes on";
}

TEST_F(ArmyTest, ALoadRefusesSquadsOutOfPlace) {
  struct TCase {
    const char* what;
    void (*spoil)(CVXArmy& army);
    u32 count;  // written over the squad count when not 0
  };
  const TCase cases[] = {
      {"no squad 0", [](CVXArmy& a) { a.Squads.clear(); }, 0},
      {"a squad under another index", [](CVXArmy& a) { a.Squads[2]->Id = MakeSquadWord(4, 1); }, 0},
      {"a squad of another player", [](CVXArmy& a) { a.Squads[1]->Id = MakeSquadWord(5, 1); }, 0},
      {"more squads than a word names", [](CVXArmy&) {}, SQUAD_INDEX_LIMIT + 1},
      {"a negative count", [](CVXArmy&) {}, 0x80000000u},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVXArmy army(&timers->syncManager, 4);
    // Squad 1 is marked as used so that the second AllocSquad makes squad 2 and doesn't hand out
    // squad 1 again. The case that gives Squads[2] the wrong index needs that entry to exist.
    army.AllocSquad()->Units.handles.push_back(HANDLE_NONE);
    army.Squads[1]->Eval = 1;
    (void)army.AllocSquad();
    c.spoil(army);
    // The damaged army is saved like any other, so the load meets bytes in the normal layout with
    // wrong contents. Four totals of 4 bytes put the count at bytes 16 to 19, lowest byte first:
    // 0x80000000 is written as 00 00 00 80.
    Bytes bytes = SaveArmy(army);
    // The count follows the four totals.
    for (u32 i = 0; c.count != 0 && i < 4; ++i) bytes[16 + i] = static_cast<u8>(c.count >> (8 * i));
    CVXArmy loaded;
    EXPECT_EQ(LoadArmy(loaded, bytes), ERR_INVALIDFORMAT);
  }
}

}  // namespace
}  // namespace squad_test
