// A computer player's siege orders over the sample map, with the game's AI
// (areas, armies, squads) running: a Gaulish squad of axemen and slingers
// besieges the Roman gate. Catapults of the Gauls' own kind are set down on
// the places facing the gate (at most the number asked for, counting one
// already aimed at it), the axemen, who cannot hurt a gate, are sent into
// them in squads of their own and build them, and the slingers storm the
// gate, or wait beyond the catapults when ten are already building. A wall
// that the attackers' strength takes, a settlement of the rescued and a
// target of no settlement are attacked at once. The slingers' fire-support
// position is the densest Roman squad of their area. The siege runs on the
// same ticks twice, and save, load, save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/Sieges.h"
#include "game/ai/SiegeSpots.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/GameAI.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjListScript.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 SIEGEORD_GAULS = 0;
constexpr i32 SIEGEORD_ROMANS = 1;
constexpr const char* SIEGEORD_BUILDER = "GaulAxeman";
constexpr const char* SIEGEORD_SHOOTER = "GaulSlinger";
constexpr const char* SIEGEORD_DEFENDER = "RomanLegionary";
// The besiegers gather this far south of the gate, beyond the siege places.
constexpr i32 SIEGEORD_SOUTH = 1500;
constexpr i32 SIEGEORD_SPACING = 40;
// The states the script gives the builders' squads and the besiegers.
constexpr u16 SIEGEORD_SIEGE_STATE = 5;
constexpr u16 SIEGEORD_ATTACK_STATE = 6;
// Ticks for the builders to walk into the catapults.
constexpr u32 SIEGEORD_BUILD_TICKS = 400;

// Calls a native of the game's script machine as the interpreter does, its
// arguments pushed by `push`, and answers whether it left the stack exactly
// as deep as its result.
template <class TPush>
bool CallNative(const char* name, TPush&& push) {
  const std::vector<u32>* found = g_ScriptVM.GetTables().FunctionsNamed(name);
  if (!found || found->size() != 1) return false;
  const TScriptFuncDesc& desc = g_ScriptVM.GetTables().functions[found->front()];
  std::vector<u8> buffer(512);
  TScriptStack s;
  s.base = s.sp = buffer.data();
  s.end = buffer.data() + buffer.size();
  push(s);
  if (g_ScriptVM.GetHandler(desc.slot)(s, nullptr) != SCRIPT_CONTINUE) return false;
  return s.sp == s.base + g_ScriptVM.GetTables().SizeOf(desc.resultType);
}

bool HasCommand(const CVXScriptObj* object, const char* method) {
  if (!object) return false;
  for (i32 i = 0; i < object->GetCommandCount(); ++i) {
    if (object->GetCommand(i)->method == method) return true;
  }
  return false;
}

class SiegeOrdersHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aiWas = AIEnabled;
    AIEnabled = 1;
    previousSink = SetScriptReportSink(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &reports, &previousContext);
    Start();
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    AIEnabled = aiWas;
  }

  void Start() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(g_GlobalAI, nullptr) << "the game's AI was not made";
    gate = nullptr;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* found = ObjectCast<CVXGate>(object);
      if (found && found->GetPlayerIndex() == SIEGEORD_ROMANS && found->GetSettlement()) gate = found;
    }
    ASSERT_NE(gate, nullptr) << "the Roman town has no gate";
    town = gate->GetSettlement();
    gateAt = gate->GetPos();
  }

  TPoint Free(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 24); }

  // count units of the class for the player in a row from `at`.
  std::vector<CVXUnit*> Row(const char* className, i32 player, TPoint at, i32 count) {
    std::vector<CVXUnit*> units;
    for (i32 i = 0; i < count; ++i) {
      auto* unit = ObjectCast<CVXUnit>(harness.Make(className, player, Free({at.x + i * SIEGEORD_SPACING, at.y})));
      EXPECT_NE(unit, nullptr) << className;
      if (unit) units.push_back(unit);
    }
    return units;
  }

  // The units in one new squad of their player.
  TVXSquad& SquadOf(const std::vector<CVXUnit*>& units) {
    TVXSquad& squad = *GetPlayerArmy(units.front()->GetPlayerIndex())->AllocSquad();
    for (CVXUnit* unit : units) EXPECT_TRUE(squad.AddUnit(unit->handle));
    return squad;
  }

  // The besiegers: builders, then shooters, in one squad south of the gate.
  TVXSquad& Besiegers(i32 builders, i32 shooters) {
    const TPoint at{gateAt.x - 200, gateAt.y + SIEGEORD_SOUTH};
    std::vector<CVXUnit*> units = Row(SIEGEORD_BUILDER, SIEGEORD_GAULS, at, builders);
    for (CVXUnit* unit : Row(SIEGEORD_SHOOTER, SIEGEORD_GAULS, {at.x, at.y + 80}, shooters)) units.push_back(unit);
    axemen.assign(units.begin(), units.begin() + builders);
    slingers.assign(units.begin() + builders, units.end());
    return SquadOf(units);
  }

  // The first point `distance` from `from` at the compass's eight points
  // (from the north-east on) that lies in the area with the point 40 east of
  // it, and 400 or more from `away`; (-1, -1) for none.
  static TPoint InArea(TPoint from, u16 area, i32 distance, TPoint away) {
    const i32 d = distance, e = distance * 3 / 5, f = distance * 4 / 5;
    for (const TPoint step : {TPoint{e, -f}, TPoint{d, 0}, TPoint{e, f}, TPoint{0, d}, TPoint{-e, f}, TPoint{-d, 0},
                              TPoint{-e, -f}, TPoint{0, -d}}) {
      const TPoint p{from.x + step.x, from.y + step.y};
      if (g_GlobalAI->GetGAIKAAt(p.x, p.y) == area && g_GlobalAI->GetGAIKAAt(p.x + 40, p.y) == area &&
          std::abs(p.x - away.x) + std::abs(p.y - away.y) >= 400) {
        return p;
      }
    }
    return {-1, -1};
  }

  // "Squad::Siege" as a script calls it.
  void Siege(u32 word, THandle target, i32 maxCats) {
    EXPECT_TRUE(CallNative("Squad::Siege", [&](TScriptStack& s) {
      s.Push<u32>(word);
      s.PushRef({target, 0});
      s.Push<i32>(maxCats);
      s.Push<i32>(SIEGEORD_SIEGE_STATE);
      s.Push<i32>(SIEGEORD_ATTACK_STATE);
    })) << "the stack is uneven";
  }

  // The player's catapults aimed at the gate.
  std::vector<CVXCatapult*> CatapultsAtGate() {
    std::vector<CVXCatapult*> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* c = ObjectCast<CVXCatapult>(object);
      if (c && c->GetPlayerIndex() == SIEGEORD_GAULS && c->target == gate->handle) out.push_back(c);
    }
    return out;
  }

  i32 Counting(const std::vector<CVXUnit*>& units, const char* method) {
    return static_cast<i32>(
        std::count_if(units.begin(), units.end(), [&](CVXUnit* u) { return HasCommand(u, method); }));
  }

  TServiceRegistration<IVXGameAI> aiServices{g_GameAI, GameAIServices()};
  CGameHarness harness;
  CVXGate* gate = nullptr;
  CVXSettlement* town = nullptr;
  TPoint gateAt;
  std::vector<CVXUnit*> axemen, slingers;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  i32 aiWas = 0;
};

TEST_F(SiegeOrdersHarnessTest, CatapultsGoOnTheGatesPlacesTheAxemenBuildThemAndTheSlingersStorm) {
  TVXSquad& squad = Besiegers(6, 3);
  Siege(squad.Id, gate->handle, 2);
  EXPECT_EQ(squad.State, SIEGEORD_ATTACK_STATE);

  // Two catapults of the Gauls' kind, each on a place facing the gate.
  const std::vector<CVXCatapult*> catapults = CatapultsAtGate();
  ASSERT_EQ(catapults.size(), 2u);
  const SiegeSpotList* spots = GetSiegeSpots(town->id);
  ASSERT_NE(spots, nullptr);
  for (const CVXCatapult* c : catapults) {
    EXPECT_EQ(c->GetScriptClass()->name, "GCatapult");
    const bool onSpot = std::any_of(spots->begin(), spots->end(), [&](const SiegeSpot& s) {
      return s.x == c->GetPos().x && s.y == c->GetPos().y && s.object == gate->handle;
    });
    EXPECT_TRUE(onSpot) << c->GetPos().x << "," << c->GetPos().y;
  }
  // Four axemen to one, two to the other, each group a squad of its own in
  // the siege state; the slingers storm the gate.
  EXPECT_EQ(Counting(axemen, "build_catapult"), 6);
  std::vector<const TVXSquad*> crews;
  for (CVXUnit* axeman : axemen) {
    const TVXSquad* own = GetUnitSquad(axeman);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &squad);
    EXPECT_EQ(own->State, SIEGEORD_SIEGE_STATE);
    if (std::find(crews.begin(), crews.end(), own) == crews.end()) crews.push_back(own);
  }
  ASSERT_EQ(crews.size(), 2u);
  std::vector<size_t> sizes = {crews[0]->Units.handles.size(), crews[1]->Units.handles.size()};
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 4}));
  EXPECT_EQ(Counting(slingers, "ai_attack_gate"), 3);
  EXPECT_TRUE(reports.empty()) << reports.front();

  // The fire-support position of a slinger: the densest Roman squad of its
  // area. Five legionaries 600 east of it (5 + 1200 - 600) and two 900 away
  // (2 + 1200 - 900).
  CVXUnit* slinger = slingers.front();
  const u16 area = GetUnitSquad(slinger)->GAIKAIn;
  ASSERT_NE(area, 0);
  const TPoint from = slinger->GetPos();
  const TVXSquad& five = SquadOf(Row(SIEGEORD_DEFENDER, SIEGEORD_ROMANS, {from.x + 600, from.y}, 5));
  const TPoint twoAt = InArea(from, area, 900, {from.x + 600, from.y});
  ASSERT_NE(twoAt, (TPoint{-1, -1})) << "no point 900 away in the slinger's area";
  const TVXSquad& two = SquadOf(Row(SIEGEORD_DEFENDER, SIEGEORD_ROMANS, twoAt, 2));
  ASSERT_EQ(five.GAIKAIn, area) << "the legionaries stand in another area";
  ASSERT_EQ(two.GAIKAIn, area);
  EXPECT_EQ(BestMDPos(*slinger, 200, 0, 1200, 2, false), five.GetLeader()->GetPos());
  // Sparing the Gauls' own: four slingers among the five leave 1, below 2.
  (void)Row(SIEGEORD_SHOOTER, SIEGEORD_GAULS, {from.x + 620, from.y + 40}, 4);
  EXPECT_EQ(BestMDPos(*slinger, 200, 0, 1200, 2, true), two.GetLeader()->GetPos());

  // The axemen walk into the catapults and build them.
  for (u32 n = 0; n < SIEGEORD_BUILD_TICKS; ++n) ASSERT_TRUE(harness.Tick());
  i32 crew = 0;
  for (const CVXCatapult* c : catapults) crew += c->CrewCount();
  EXPECT_GE(crew, 4) << "the builders did not go into the catapults";
}

TEST_F(SiegeOrdersHarnessTest, ProtectionGoesToTheGaulsSacredCircleAmongTheFight) {
  TVXSquad& squad = Besiegers(0, 1);
  CVXUnit* druid = slingers.front();
  const u16 area = squad.GAIKAIn;
  ASSERT_NE(area, 0);
  const TPoint from = druid->GetPos();
  const TPoint at = InArea(from, area, 600, {-10000, -10000});
  ASSERT_NE(at, (TPoint{-1, -1})) << "no point 600 away in the squad's area";
  // Three legionaries, three Gaulish veterans beside them (friends that are
  // no plain friends): E x F = 9.
  const TVXSquad& romans = SquadOf(Row(SIEGEORD_DEFENDER, SIEGEORD_ROMANS, at, 3));
  ASSERT_EQ(romans.GAIKAIn, area);
  for (CVXUnit* veteran : Row(SIEGEORD_BUILDER, SIEGEORD_GAULS, {at.x, at.y + 50}, 3)) {
    (void)veteran->SetFlag(SCAN_HARDENED_UNIT_FLAG, true);
  }
  EXPECT_EQ(BestProtPos(*druid, 200, 0, 1200, 5), romans.GetLeader()) << "the fight itself without a circle";
  EXPECT_EQ(BestProtPos(*druid, 200, 0, 1200, 10), nullptr) << "9 is below 10";
  // The Gauls' circle in the middle of it is where the protection goes.
  CVXScriptObj* circle = harness.Make("SacredCircle", SIEGEORD_GAULS, Free({at.x + 40, at.y + 100}));
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(BestProtPos(*druid, 200, 0, 1200, 5), circle);
  // The Romans' own circle is none of the Gauls'.
  circle->SetPlayer(SIEGEORD_ROMANS);
  EXPECT_EQ(BestProtPos(*druid, 200, 0, 1200, 5), romans.GetLeader());
}

TEST_F(SiegeOrdersHarnessTest, TheChoiceBetweenWaitingAndStorming) {
  struct TCase {
    const char* what;
    i32 builders, shooters, maxCats;
    bool aimedAlready;
    i32 placed, catapults, ordered;
    bool wait;
  };
  const TCase cases[] = {
      {"ten builders: the shooters wait", 10, 3, 3, false, 3, 3, 10, true},
      {"two at most, one already aimed", 8, 3, 2, true, 1, 2, 8, false},
      {"builders without a catapult join and outnumber the shooters", 4, 3, 0, false, 0, 0, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    if (c.aimedAlready) {
      const TPoint at = Free({gateAt.x + 300, gateAt.y + 900});
      CVXCatapult* old = PlaceCatapultOfClass(at.x, at.y, SIEGEORD_GAULS, "GCatapult");
      ASSERT_NE(old, nullptr);
      old->SetTarget(gate->handle);
    }
    TVXSquad& squad = Besiegers(c.builders, c.shooters);
    const std::vector<THandle> units(squad.Units.handles.begin(), squad.Units.handles.end());
    const TSiegeOutcome outcome = RunSiege(units, *gate, c.maxCats, SIEGEORD_SIEGE_STATE);
    EXPECT_TRUE(outcome.needCatapults);
    EXPECT_EQ(outcome.placed, c.placed);
    EXPECT_EQ(outcome.catapults, c.catapults);
    EXPECT_EQ(outcome.ordered, c.ordered);
    EXPECT_EQ(outcome.wait, c.wait);
    EXPECT_EQ(static_cast<i32>(CatapultsAtGate().size()), c.catapults);
    if (c.wait) {
      // Beyond a place facing the gate, away from it, then idle.
      EXPECT_EQ(Counting(slingers, "move"), c.shooters);
      EXPECT_EQ(Counting(slingers, "ai_attack_gate"), 0);
    } else {
      EXPECT_EQ(Counting(slingers, "ai_attack_gate"), c.shooters);
    }
  }
}

TEST_F(SiegeOrdersHarnessTest, TargetsTheAttackersTakeWithoutCatapults) {
  // A house of the Roman town (not its hall, not a gate) as a wall.
  CVXBuilding* wall = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* b = ObjectCast<CVXBuilding>(object);
    if (b && b->GetSettlement() == town && b != town->GetCentralBuilding() && !ObjectCast<CVXGate>(object)) wall = b;
  }
  ASSERT_NE(wall, nullptr);
  // Two slingers of 50 each: power 100; two axemen.
  const TPoint at = Free({wall->GetPos().x, wall->GetPos().y + 900});
  std::vector<CVXUnit*> units = Row(SIEGEORD_SHOOTER, SIEGEORD_GAULS, at, 2);
  for (CVXUnit* unit : units) unit->maxattack = 50;
  for (CVXUnit* unit : Row(SIEGEORD_BUILDER, SIEGEORD_GAULS, {at.x, at.y + 80}, 2)) units.push_back(unit);
  std::vector<THandle> handles;
  for (CVXUnit* unit : units) handles.push_back(unit->handle);

  struct TCase {
    const char* what;
    i32 health;
    bool need;
    i32 attacking;
  };
  const TCase cases[] = {
      // 500 < 600: catapults, but no place faces a house: the four have
      // nowhere to wait, their queues are only cleared.
      {"600 needs catapults", 600, true, 0},
      {"500 does not: all four attack", 500, false, 4},
  };
  for (const TCase& c : cases) {
    wall->health = c.health;
    const TSiegeOutcome outcome = RunSiege(handles, *wall, 2, SIEGEORD_SIEGE_STATE);
    EXPECT_EQ(outcome.power, 100) << c.what;
    EXPECT_EQ(outcome.needCatapults, c.need) << c.what;
    EXPECT_EQ(outcome.placed, 0) << c.what;
    EXPECT_EQ(Counting(units, "attack"), c.attacking) << c.what;
  }

  // A building of the rescued (owner 15) and a unit of no settlement are
  // attacked by everyone at once.
  town->SetPlayer(SIEGE_NEUTRAL_OWNER);
  wall->health = 600;
  EXPECT_FALSE(RunSiege(handles, *wall, 2, SIEGEORD_SIEGE_STATE).needCatapults);
  CVXUnit* lone = Row(SIEGEORD_DEFENDER, SIEGEORD_ROMANS, {at.x + 300, at.y}, 1).front();
  const TSiegeOutcome atUnit = RunSiege(handles, *lone, 2, SIEGEORD_SIEGE_STATE);
  EXPECT_FALSE(atUnit.needCatapults);
  EXPECT_FALSE(atUnit.wait);
  EXPECT_EQ(Counting(units, "attack"), 4);
  EXPECT_TRUE(CatapultsAtGate().empty());
}

TEST_F(SiegeOrdersHarnessTest, TheNativesRefuseWhatTheyCannotBesiege) {
  TVXSquad& squad = Besiegers(2, 1);
  const u16 stateBefore = squad.State;
  // An invalid target: the state is set, the report made, nothing ordered.
  Siege(squad.Id, HANDLE_NONE, 2);
  EXPECT_EQ(squad.State, SIEGEORD_ATTACK_STATE);
  EXPECT_EQ(reports,
            std::vector<std::string>{"Parameter #1 in function 'Squad::Siege' is uninitialized or invalid object."});
  // A squad the AI does not command, and words naming no squad.
  squad.State = stateBefore;
  squad.Flags |= SF_NOAI;
  Siege(squad.Id, gate->handle, 2);
  EXPECT_EQ(squad.State, stateBefore);
  for (u32 word : {0u, 0xFFFFu, 0x7FF1u, 0xFFF0u}) Siege(word, gate->handle, 2);
  EXPECT_TRUE(CatapultsAtGate().empty());
  EXPECT_EQ(Counting(axemen, "build_catapult"), 0);

  // "ObjList::Siege": the list value is released with or without a target.
  for (const THandle target : {THandle{HANDLE_NONE}, gate->handle}) {
    const u32 lists = g_ScriptHeap.GetLiveCount();
    ObjList* list = ScriptNewObjList();
    ASSERT_NE(list, nullptr);
    for (CVXUnit* axeman : axemen) list->Add(axeman->handle);
    EXPECT_TRUE(CallNative("ObjList::Siege", [&](TScriptStack& s) {
      ScriptPushObjList(s, list);
      s.PushRef({target, 0});
      s.Push<i32>(1);
      s.Push<i32>(SIEGEORD_SIEGE_STATE);
    }));
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), lists) << "the list was not released";
  }
  EXPECT_EQ(reports.back(), "Parameter #1 in function 'ObjList::Siege' is uninitialized or invalid object.");
  EXPECT_EQ(CatapultsAtGate().size(), 1u);
  EXPECT_EQ(Counting(axemen, "build_catapult"), 2);
  axemen.clear();

  // A list whose first unit has no object does nothing.
  CVXUnit* fresh = Row(SIEGEORD_BUILDER, SIEGEORD_GAULS, {gateAt.x + 300, gateAt.y + SIEGEORD_SOUTH}, 1).front();
  const std::vector<THandle> headless = {HANDLE_NONE, fresh->handle};
  EXPECT_FALSE(RunSiege(headless, *gate, 2, SIEGEORD_SIEGE_STATE).ran);
  EXPECT_EQ(CatapultsAtGate().size(), 1u);
  EXPECT_FALSE(HasCommand(fresh, "build_catapult"));
}

// The siege run on: the same ticks twice from the start; a save taken in the
// second run (builders on their way, crews going in) loads to the same bytes
// and runs on to the first run's hash words at every later tick.
TEST_F(SiegeOrdersHarnessTest, TheSiegeRunsAlikeAndSavesAsItLoads) {
  constexpr u32 SIEGEORD_RUN_TICKS = 300;
  constexpr u32 SIEGEORD_SAVE_TICK = 120;
  std::vector<u32> first;
  THarnessSave save;
  for (i32 run = 0; run < 2; ++run) {
    Start();
    TVXSquad& squad = Besiegers(6, 3);
    Siege(squad.Id, gate->handle, 2);
    std::vector<u32> words;
    for (u32 n = 1; n <= SIEGEORD_RUN_TICKS; ++n) {
      ASSERT_TRUE(harness.Tick());
      words.push_back(harness.Hashes().Combined());
      if (run == 1 && n == SIEGEORD_SAVE_TICK) save = harness.SaveSettled();
    }
    if (run == 0) {
      first = words;
    } else {
      EXPECT_EQ(words, first);
    }
  }
  const TErrorId loaded = harness.LoadSettled(save);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
  ASSERT_EQ(harness.LoadSettled(save), nullptr);
  for (u32 n = SIEGEORD_SAVE_TICK + 1; n <= SIEGEORD_RUN_TICKS; ++n) {
    ASSERT_TRUE(harness.Tick());
    if (harness.Hashes().Combined() != first[n - 1]) {
      ADD_FAILURE() << "the loaded game parts from the run at tick " << n;
      break;
    }
  }
}

}  // namespace
