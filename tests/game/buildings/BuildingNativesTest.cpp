// The Building script functions: answers for no building, the class's
// values, the repair of a broken building, the interface's target, the town
// hall's global spells, the Stonehenge spells over the map, the arrows'
// target and the wait between two arrows.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/buildings/BuildingFight.h"
#include "game/buildings/BuildingNatives.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/TownHallSpells.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitLevels.h"
#include "game/services/CVXEnvironment.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

using namespace scriptobj_test;

namespace {

// Runs short script bodies against buildings and checks the integer they return, the fields they
// change or the calls they cause. RunBld turns its first handle into the script's b and its second
// into p, so one line of script covers one rule. SetUp puts a game with replaceable constants in
// place, loads the test classes and then installs this sink, which appends each script report to
// the vector passed as context. Single tests swap in further services that write their calls down.
// TearDown deletes arrows in flight and gives the services back in reverse order.
void UnitBldBuildingReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The game's constants of these tests (none until a test writes some).
class CUnitBldConstGame : public CScriptObjTestGame {
 public:
  // Gives null until SetGamePlay has loaded an ini, so a test that never calls it runs the game
  // code without any constants. The pointer is good only until SetGamePlay replaces the ini.
  const CHashIni* Constants() override { return ini.get(); }
  std::unique_ptr<CHashIni> ini;
};

// Town halls are the buildings of class "BnHall"; the calls are written down.
class CUnitBldHallSpells : public IVXTownHallSpells {
 public:
  // The class pointer is tested before its name is read, so a building without a script class
  // counts as no town hall.
  bool IsTownHall(CVXBuilding& building) override {
    return building.GetScriptClass() && building.GetScriptClass()->name == "BnHall";
  }
  bool IsSpellCasted(CVXBuilding&) override { return true; }
  // Writes spell, player and data into one string, so a single vector comparison checks the
  // arguments and the order of the calls together.
  void StartSpell(CVXBuilding&, i32 spell, i32 player, i32 data) override {
    calls.push_back("start " + std::to_string(spell) + " " + std::to_string(player) + " " + std::to_string(data));
  }
  void StopSpell(CVXBuilding&) override { calls.push_back("stop"); }
  void SetSpellData(CVXBuilding&, i32 data) override { calls.push_back("data " + std::to_string(data)); }
  // A fixed 5 that no script passes in: a script returning 5 must have got it through this
  // service.
  i32 GetSpell(CVXBuilding&) override { return 5; }
  std::vector<std::string> calls;
};

class CUnitBldSpellGame : public IVXBuildingSpellGame {
 public:
  // Answers yes only for player 14 and only once a test has set aiRuns, so the first spell has to
  // take the player over and a later one can be shown to leave him alone.
  bool AIRunsPlayer(i32 player) override { return aiRuns && player == 14; }
  void AITakeOverPlayer(i32 player, const char* profile, i32 mode) override {
    takeOvers.push_back(std::to_string(player) + " " + profile + " " + std::to_string(mode));
  }
  bool aiRuns = false;
  std::vector<std::string> takeOvers;
};

}  // namespace

class BuildingNativesTest : public bldg_test::BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterBuildingBindings}; }
  void SetUp() override {
    BldgTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that method, so it has to be asked for
    // here before anything the base builds is used.
    if (HasFatalFailure()) return;
    // Held by pointer so that TearDown can end the replacement of g_CmdGame at a chosen moment,
    // before the base fixture is taken down.
    constGame = std::make_unique<TServiceScope<IVXCmdGame, CUnitBldConstGame>>(g_CmdGame);
    auto arrow = std::make_unique<TVXEntityDescFull>();
    arrow->animCount = 1;
    arrow->stateCount = 1;
    arrow->anims[0].present = true;
    arrow->anims[0].duration = 300;
    arrow->layerCount = 1;
    arrow->layers[0].name = "body";
    entities->entities["bn_arrow"] = std::move(arrow);
    AddFixtureClasses("bldnatives");
    if (HasFatalFailure()) return;
    // Installed last, so that reports from loading the classes stay out of the vector. The old
    // sink and its context are both kept, since TearDown must put them back as a pair.
    previousSink = SetScriptReportSink(&UnitBldBuildingReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    // Arrows still flying go with the test.
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      // The tests keep no list of the arrows they shoot, so the whole handle range is walked. A
      // free handle or an object of another kind casts to null and is passed over.
      if (auto* shot = ObjectCast<CVXArrowShot>(HandleGet(static_cast<THandle>(h)))) delete shot;
    }
    constGame.reset();
    BldgTest::TearDown();
  }

  // "GamePlay" constants of the test, one "key=value" a line.
  void SetGamePlay(const std::string& lines) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load opens it below.
    std::ofstream("bn_const.ini") << "[GamePlay]\n" << lines;
    // A new ini for each call, so no key of an earlier case stays behind: a case with empty lines
    // must really find its limit missing.
    constGame->impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(constGame->impl.ini->Load("bn_const.ini"), nullptr);
  }
  CVXUnit* MakeUnit(const char* className, i32 player, TPoint pos) {
    return ObjectCast<CVXUnit>(Make(className, player, pos));
  }
  // Runs body with "Building b" set from o (and p as a second object);
  // "Obj x", "Unit u", "point q" and "str s" are declared.
  static i32 RunBld(const std::string& body, THandle building, THandle other = HANDLE_NONE) {
    // With HANDLE_NONE as building, b stays invalid, which is how the tests reach the answers for
    // no building. The body must return an integer itself; u, x, q and s start unset.
    return RunObjsIntScript("Building b; Obj x; Unit u; point q; str s; b = o.AsBuilding(); " + body,
                            {building, other});
  }

  std::unique_ptr<TServiceScope<IVXCmdGame, CUnitBldConstGame>> constGame;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

TEST_F(BuildingNativesTest, NoBuildingAnswersTheListedResultsAndReportsItsName) {
  CVXUnit* unit = MakeUnit("BnTrooper", 0, {700, 900});
  // The function is the one named by the first report. A body may call several, and then the first
  // one run counts: the sum that starts with b.minlevel() has to report Building::minlevel first.
  struct Case {
    const char* body;
    i32 expected;
    const char* function;
  };
  // Points are packed into one integer as x * 10000 + y: (700, 900) gives 7000900, and the exit
  // vector (-1, -1) of no building gives -10001.
  const Case cases[] = {
      {"if (b.IsBroken()) return 1; return 0;", 1, "Building::IsBroken"},
      {"if (b.IsCentralBuliding()) return 1; return 0;", 1, "Building::IsCentralBuliding"},
      {"x = b.BestTarget(); if (x.IsValid()) return 1; return 0;", 0, "Building::BestTarget"},
      {"x = b.GetUITarget(); if (x.IsValid()) return 1; return 0;", 0, "Building::GetUITarget"},
      // The unit's position, (0, 0) without a unit either.
      {"u = p.AsUnit(); q = b.GetEnterPoint(u); return q.x * 10000 + q.y;", 700 * 10000 + 900,
       "Building::GetEnterPoint"},
      {"q = b.GetEnterPoint(u); return q.x * 10000 + q.y;", 0, "Building::GetEnterPoint"},
      {"q = b.GetExitPoint(p, Point(12, 34)); return q.x * 10000 + q.y;", 12 * 10000 + 34, "Building::GetExitPoint"},
      {"q = b.GetExitPoint(Point(12, 34), true); return q.x * 10000 + q.y;", 12 * 10000 + 34, "Building::GetExitPoint"},
      {"q = b.GetExitVector(); return q.x * 10000 + q.y;", -10000 - 1, "Building::GetExitVector"},
      {"return b.minlevel() + b.levelperitem() + b.GetGlobalSpell() + b.CountMages();", 0, "Building::minlevel"},
      {"return b.GetGoldenRainObjects();", 0, "Building::GetGoldenRainObjects"},
      {"s = b.itemtypes(); if (s == \"\") return 0; return 1;", 0, "Building::itemtypes"},
      {"b.RRepair(); b.GoldenRain(0); b.WindOfWisdom(2147483647); b.ClearDamageTaken(); return 7;", 7,
       "Building::RRepair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Emptied for each case, so that reports[0] below is the first message of this body and not of
    // an earlier one.
    reports.clear();
    EXPECT_EQ(RunBld(c.body, HANDLE_NONE, unit->handle), c.expected);
    // Has to be an ASSERT: reading reports[0] from an empty vector would be undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0],
              std::string("The function '") + c.function + "' called for an uninitialized or invalid object.");
  }
}

TEST_F(BuildingNativesTest, ClassValuesAndPointsOfAValidBuilding) {
  CVXBuilding* hall = MakeBuilding("BnHall", 0, {1000, 1000});
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1400, 1000});
  ASSERT_TRUE(hall && shed);
  struct Case {
    CVXBuilding* building;
    const char* body;
    i32 expected;
  };
  // The hall's exit vector (40, -20) packs to 399980, while the shed answers (-1, -1), the same as
  // no building. The result 32 holds minlevel 3 in the tens and levelperitem 2 in the ones.
  const Case cases[] = {
      {hall, "q = b.GetExitVector(); return q.x * 10000 + q.y;", 40 * 10000 - 20},
      {shed, "q = b.GetExitVector(); return q.x * 10000 + q.y;", -10000 - 1},
      {hall, "return b.minlevel() * 10 + b.levelperitem();", 32},
      {shed, "return b.minlevel() * 10 + b.levelperitem();", 0},
      {hall, "s = b.itemtypes(); if (s == \"sword,shield\") return 1; return 0;", 1},
      {hall, "if (b.IsCentralBuliding()) return 1; return 0;", 1},
      {shed, "if (b.IsCentralBuliding()) return 1; return 0;", 0},
      {shed, "if (b.IsBroken()) return 1; return 0;", 0},
      // No unit: the building's own position.
      {hall, "q = b.GetEnterPoint(u); return q.x * 10000 + q.y;", 1000 * 10000 + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(RunBld(c.body, c.building->handle), c.expected);
  }
  // Nothing clears the reports between the cases, so this one check covers them all: a valid
  // building must cause no message, even when it is asked with an unset unit.
  EXPECT_TRUE(reports.empty());
}

TEST_F(BuildingNativesTest, RepairLiftsOnlyABrokenBuildingWithoutAutoRepairTo31Percent) {
  struct Case {
    const char* className;
    i32 health;
    i32 healthAfter;
    i32 stateAfter;
  };
  // Thresholds 75, 50, 25 and hysteresis 5: 25 + 5 + 1 percent of 1000.
  const Case cases[] = {
      {"Shed", 100, 310, 2},
      {"Block", 100, 100, BUILDING_BROKEN},  // "auto_repair": the settlement repairs it
      {"Shed", 900, 900, 0},                 // not broken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    CVXBuilding* building = MakeBuilding(c.className);
    building->SetHealth(c.health);
    // Brings the damage state into line with the health just set, because the repair goes by the
    // state: 100 of 1000 is 10 percent, under the threshold of 25, and so broken.
    building->UpdateDamageState();
    (void)RunBld("b.RRepair(); return 0;", building->handle);
    EXPECT_EQ(building->health, c.healthAfter);
    // The lifted shed ends in state 2 and not 0: 31 percent is above the lowest threshold of 25
    // but still below 50.
    EXPECT_EQ(building->GetDamageState(), c.stateAfter);
  }
}

TEST_F(BuildingNativesTest, InterfaceTargetAndDamageTaken) {
  CVXBuilding* hall = MakeBuilding("BnHall");
  CVXUnit* unit = MakeUnit("BnTrooper", 0, {900, 900});
  // Any value but 0 will do; it lets the check at the end see that ClearDamageTaken did something.
  hall->damagetaken = 55;
  EXPECT_EQ(
      RunBld("b.SetUITarget(p); x = b.GetUITarget(); if (x == p) return 1; return 0;", hall->handle, unit->handle), 1);
  // Here x is declared but never set, so SetUITarget gets an invalid object and thereby clears the
  // target left by the first script.
  EXPECT_EQ(RunBld("b.SetUITarget(x); b.ClearDamageTaken(); x = b.GetUITarget(); if (x.IsValid()) return 1; "
                   "return 0;",
                   hall->handle),
            0);
  EXPECT_EQ(hall->uitarget, HANDLE_NONE);
  EXPECT_EQ(hall->damagetaken, 0);
}

TEST_F(BuildingNativesTest, GlobalSpellsReachTownHallsWithSpellsOneToSeven) {
  TServiceScope<IVXTownHallSpells, CUnitBldHallSpells> spells(g_TownHallSpells);
  CVXBuilding* hall = MakeBuilding("BnHall");
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1400, 1000});
  // Tries both ends of each range: spells 1 and 7 pass, 0 and 8 do not; players 3 and 16 pass, 0
  // and 17 do not. The large negative numbers must be refused like the others.
  const char* body =
      "b.GlobalSpellStart(0, 1); b.GlobalSpellStart(1, 3); b.GlobalSpellStart(7, 16, 99); "
      "b.GlobalSpellStart(8, 1); b.GlobalSpellStart(-2147483647, 1); b.GlobalSpellStart(2, 0); "
      "b.GlobalSpellStart(2, 17, 5); b.GlobalSpellStart(2, -2147483647); b.SetGlobalSpellData(-4); "
      "b.GlobalSpellStop(); "
      "if (b.IsSpellCasted()) return b.GetGlobalSpell(); return 0;";
  EXPECT_EQ(RunBld(body, hall->handle), 5);
  // The player is given 1..16 (others start nothing) and handed on as an index.
  EXPECT_EQ(spells.impl.calls, (std::vector<std::string>{"start 1 2 0", "start 7 15 99", "data -4", "stop"}));
  // The same script then runs on a shed with an empty call list. Its result 0 shows that the fixed
  // answers of the service, true and 5, do not come through for a building that is no town hall.
  spells.impl.calls.clear();
  EXPECT_EQ(RunBld(body, shed->handle), 0);
  EXPECT_TRUE(spells.impl.calls.empty());
}

TEST_F(BuildingNativesTest, WindOfWisdomRaisesUnitsUpToTheLimit) {
  struct Case {
    const char* constants;
    i32 startLevel;
    i32 levels;
    i32 levelAfter;
  };
  // The new level is start plus levels, cut at the limit: 38 + 5 gives 40, and 8 + 5 with limit 10
  // gives 10. A limit of 0 works like a missing one, and zero or negative levels change nothing.
  const Case cases[] = {
      {"", 1, 3, 4},
      {"", 38, 5, 40},  // a missing limit is 40
      {"WindOfWisdomLimit=0\n", 38, 5, 40},
      {"WindOfWisdomLimit=10\n", 8, 5, 10},
      {"WindOfWisdomLimit=10\n", 12, 5, 12},  // above the limit: left alone
      {"", 1, INT_MAX, 40},                   // no overflow
      {"", 5, 0, 5},
      {"", 5, -3, 5},
  };
  CVXBuilding* circle = MakeBuilding("BnCircle");
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1400, 1000});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.constants) + " from " + std::to_string(c.startLevel) + " by " +
                 std::to_string(c.levels));
    SetGamePlay(c.constants);
    CVXUnit* trooper = MakeUnit("BnTrooper", 3, {200, 200});
    CVXUnit* footman = MakeUnit("Footman", 3, {300, 200});  // not of kind "Unit"
    trooper->SetExperience(GetExperienceForLevel(c.startLevel), true);
    // Another kind of building casts nothing.
    (void)RunBld("b.WindOfWisdom(" + std::to_string(c.levels) + "); return 0;", shed->handle);
    // Checked before the circle casts, since afterwards a raise by the shed could not be told from
    // the right one.
    EXPECT_EQ(trooper->GetInherentLevel(), c.startLevel);
    (void)RunBld("b.WindOfWisdom(" + std::to_string(c.levels) + "); return 0;", circle->handle);
    EXPECT_EQ(trooper->GetInherentLevel(), c.levelAfter);
    EXPECT_EQ(footman->GetInherentLevel(), 1);
    // Both units go before the next case, so each pass starts with a fresh pair at the same
    // places.
    trooper->Erase();
    footman->Erase();
  }
}

TEST_F(BuildingNativesTest, GoldenRainPaysEachHallAndStarvationTakesFood) {
  CVXBuilding* circle = MakeBuilding("BnCircle");
  CVXBuilding* hallA = MakeBuilding("BnHall", 0, {400, 400});
  CVXBuilding* hallA2 = MakeBuilding("BnHall", 0, {600, 400});
  CVXBuilding* hallB = MakeBuilding("BnHall", 1, {1600, 1600});
  (void)MakeBuilding("BnHall", 2, {1800, 400});  // outside any settlement
  CVXSettlement* townA = MakeTown(0, 100, 30, 10, {hallA, hallA2});
  CVXSettlement* townB = MakeTown(1, 0, 10, 10, {hallB});
  // Three of the four halls count; the one of player 2 stands in no settlement and is left out.
  EXPECT_EQ(RunBld("return b.GetGoldenRainObjects();", circle->handle), 3);
  struct Case {
    i32 divisor;
    i32 goldA;
    i32 goldB;
  };
  // Stocks carry over from case to case. Divisor 3 pays 100 a hall, so town A with two halls goes
  // from 100 to 300 and town B from 0 to 100. Divisor 1 pays 300 a hall, which makes 900 and 400.
  // Zero, negative and too large divisors pay nothing.
  const Case cases[] = {{3, 300, 100},           {0, 300, 100},    {-2, 300, 100},
                        {-2147483647, 300, 100}, {1000, 300, 100}, {1, 900, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    (void)RunBld("b.GoldenRain(" + std::to_string(c.divisor) + "); return 0;", circle->handle);
    EXPECT_EQ(townA->GetWarehouse()->GetStock(RESOURCE_GOLD), c.goldA);
    EXPECT_EQ(townB->GetWarehouse()->GetStock(RESOURCE_GOLD), c.goldB);
  }
  (void)RunBld("b.Starvation(); return 0;", circle->handle);
  EXPECT_EQ(townA->GetWarehouse()->GetStock(RESOURCE_FOOD), 0);  // 30 - 20 - 20, not below 0
  // One hall takes 20 from a stock of 10, which stops at 0 too.
  EXPECT_EQ(townB->GetWarehouse()->GetStock(RESOURCE_FOOD), 0);
}

TEST_F(BuildingNativesTest, FinalSacrificeHurtsMagesAndCountMagesSeesTheLocalPlayers) {
  CVXBuilding* circle = MakeBuilding("BnCircle", 0, {1000, 1000});
  CVXUnit* near = MakeUnit("BnMage", 0, {1200, 1000});
  CVXUnit* far = MakeUnit("BnMage", 0, {1900, 1900});
  CVXUnit* enemy = MakeUnit("BnMage", 1, {1100, 1000});
  CVXUnit* model = MakeUnit("BnMage", 0, {1000, 1100});
  // Marks this mage as a template, which must be neither counted nor hurt, although it stands
  // close to the circle.
  model->dwFlags |= SCRIPTOBJ_TEMPLATE;
  CVXUnit* trooper = MakeUnit("BnTrooper", 0, {1000, 900});
  // A mage that is no druid: counted among the mages, spared by the spell.
  CVXUnit* seer = MakeUnit("BnSeer", 0, {1000, 1050});
  // The 2 fits near and seer. The enemy belongs to player 1, the model is a template, the trooper
  // is no mage, and far stands about 1270 units away.
  EXPECT_EQ(RunBld("return b.CountMages();", circle->handle), 2);
  // Read before the spell, so the checks hold whatever health the class gives. Unlike the count,
  // the spell reaches the distant mage and the enemy's as well, each losing 40.
  const i32 full = near->health;
  (void)RunBld("b.FinalSacrifice(); return 0;", circle->handle);
  EXPECT_EQ(near->health, full - 40);
  EXPECT_EQ(far->health, full - 40);
  EXPECT_EQ(enemy->health, full - 40);
  EXPECT_EQ(model->health, full);
  EXPECT_EQ(trooper->health, trooper->maxhealth);
  EXPECT_EQ(seer->health, seer->maxhealth);
}

TEST_F(BuildingNativesTest, TeutonLevelFollowsTheGameTimeUnlessTheEnvironmentGivesOne) {
  struct Case {
    u32 time;
    i32 level;
  };
  // Each full 1200000 of game time adds 4 levels, with 1 as the least and 12 as the most. The last
  // time does not fit a signed 32-bit number, so it also shows that the time is taken as unsigned.
  const Case cases[] = {{0, 1}, {1199999, 1}, {1200000, 4}, {2400000, 8}, {3600000, 12}, {4000000000u, 12}};
  for (const Case& c : cases) EXPECT_EQ(TeutonDisasterLevel(c.time), c.level) << c.time;
  // The scenario's environment fixes the level.
  CVXEnvironment env;
  CVXEnvironment* const previous = g_Environment;
  g_Environment = &env;
  env.WriteInt("/TeutonDisasterLevel", 7);
  EXPECT_EQ(TeutonDisasterLevel(0), 7);
  // The environment is a local object, so the global must let go of it before the test returns.
  // The check above is an EXPECT, which lets a failure still reach this line.
  g_Environment = previous;
}

TEST_F(BuildingNativesTest, BestTargetTakesTheFirstEnemyUnitInRange) {
  CVXBuilding* tower = MakeBuilding("BnTower", 0, {1000, 1000});
  CVXUnit* own = MakeUnit("BnTrooper", 0, {1100, 1000});
  CVXUnit* hidden = MakeUnit("BnTrooper", 1, {1000, 1150});
  // The restricted unit is nearer than the right target, 150 against 300 units, so distance alone
  // would choose wrongly.
  hidden->dwFlags |= MAPOBJ_RESTRICTED;
  CVXUnit* enemy = MakeUnit("BnTrooper", 1, {1300, 1000});
  (void)own;
  const i32 danger = enemy->GetDanger();
  EXPECT_EQ(RunBld("x = b.BestTarget(); if (x == p) return 1; return 0;", tower->handle, enemy->handle), 1);
  // Being chosen raises the unit's danger by one, so asking for the best target is not a plain
  // query: it changes the unit it returns.
  EXPECT_EQ(enemy->GetDanger(), danger + 1);
  enemy->Erase();
  // The own trooper and the restricted one are still on the map, so the empty answer shows that
  // neither is taken even when nothing else is left.
  EXPECT_EQ(RunBld("x = b.BestTarget(); if (x.IsValid()) return 1; return 0;", tower->handle), 0);
}

TEST_F(BuildingNativesTest, ArrowsWaitForTheAttackDelayAndNeedAGarrison) {
  // A new building waits a whole delay before its first arrow.
  CVXBuilding* tower = MakeBuilding("BnTower", 0, {1000, 1000});
  EXPECT_EQ(BuildingShotWait(*tower, Now()), 1000u);
  // Goes past the first delay of 1000, so the checks that follow depend on the garrison alone.
  RunTo(Now() + 2000);
  CVXBuilding* wall = MakeBuilding("Shed", 1, {1300, 1000});
  CVXUnit* enemy = MakeUnit("BnTrooper", 1, {1200, 1000});
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {tower});
  g_SettlementConstants.baseFireRate = 400;  // one unit inside: a quarter second of reload
  // No unit in the holder: no fire rate, no arrow.
  EXPECT_FALSE(BuildingMayShoot(*tower, *enemy));
  CVXUnit* guard = MakeUnit("BnTrooper", 0, {900, 900});
  // The guard enters the settlement's holder, not the tower: the tower's fire rate comes from the
  // units inside its settlement.
  ASSERT_NE(guard->EnterHolder(town->GetHolder()->handle, true), 0);
  ASSERT_TRUE(BuildingMayShoot(*tower, *enemy));
  const u32 start = Now();
  EXPECT_EQ(BuildingShotWait(*tower, start), 0u);
  ASSERT_TRUE(BuildingShoot(*tower, *enemy, start));
  struct Case {
    u32 after;
    u32 wait;
  };
  // The class's delay of a second first, then the settlement's reload.
  const Case cases[] = {{0, 1000}, {1, 999}, {400, 600}, {999, 1}};
  for (const Case& c : cases) EXPECT_EQ(BuildingShotWait(*tower, start + c.after), c.wait) << c.after;
  // A building target takes the building projectile class.
  EXPECT_TRUE(BuildingShoot(*tower, *wall, start + 1000));
  // The clock is not run on after the two shots, as their times are only passed as arguments, so
  // both are still in flight and can be counted by class.
  i32 arrows = 0;
  i32 bolts = 0;
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    auto* shot = ObjectCast<CVXArrowShot>(HandleGet(static_cast<THandle>(h)));
    if (!shot || !shot->GetScriptClass()) continue;
    arrows += shot->GetScriptClass()->name == "BnArrow";
    bolts += shot->GetScriptClass()->name == "BnBolt";
  }
  EXPECT_EQ(arrows, 1);
  EXPECT_EQ(bolts, 1);
}

TEST_F(BuildingNativesTest, TeutonDisasterGivesTentsANewGarrisonOfPlayer14) {
  TServiceScope<IVXBuildingSpellGame, CUnitBldSpellGame> spellGame(g_BuildingSpellGame);
  SetGamePlay("TeutonDisasterCount=3\n");
  CVXBuilding* circle = MakeBuilding("BnCircle", 0, {1000, 1000});
  CVXBuilding* tent = MakeBuilding("TTent", 2, {400, 400});
  CVXBuilding* hall = MakeBuilding("BnHall", 3, {1600, 400});
  CVXSettlement* camp = MakeTown(2, 0, 0, 10, {tent});
  CVXSettlement* town = MakeTown(3, 0, 0, 10, {hall});
  ASSERT_EQ(camp->GetCentralBuilding(), tent);
  CVXUnit* old = MakeUnit("BnTrooper", 2, {500, 500});
  // Kept now because the spell may delete the unit; afterwards the old pointer can be judged only
  // together with its handle.
  const THandle oldHandle = old->handle;
  ASSERT_NE(old->EnterHolder(camp->GetHolder()->handle, true), 0);
  (void)RunBld("b.TeutonDisaster(); return 0;", circle->handle);
  RunTo(Now() + 100);

  EXPECT_EQ(camp->GetPlayerIndex(), 14);
  EXPECT_EQ(tent->GetPlayerIndex(), 14);
  EXPECT_EQ(town->GetPlayerIndex(), 3);
  EXPECT_FALSE(Alive(old, oldHandle));
  std::vector<std::string> garrison;
  for (THandle handle : camp->GetHolder()->unitList.handles) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    ASSERT_NE(unit, nullptr);
    // The spell created these units, not Make, so the test enters them in the fixture's list
    // itself.
    made.emplace_back(handle, unit);
    EXPECT_EQ(unit->GetPlayerIndex(), 14);
    EXPECT_EQ(unit->GetInherentLevel(), 1);  // the first 1200000 of a game
    garrison.push_back(unit->GetScriptClass()->name);
  }
  // N / 2 fighters, the rest archers.
  EXPECT_EQ(garrison, (std::vector<std::string>{"TeutonMetal", "TeutonArcher", "TeutonArcher"}));
  EXPECT_EQ(spellGame.impl.takeOvers, (std::vector<std::string>{"14 _Teuton 3"}));
  // The AI keeps a player it runs already.
  spellGame.impl.aiRuns = true;
  (void)RunBld("b.TeutonDisaster(); return 0;", circle->handle);
  EXPECT_EQ(spellGame.impl.takeOvers.size(), 1u);
  // The second spell may have brought in another garrison, so the units now in the holder are
  // entered as well.
  for (THandle handle : camp->GetHolder()->unitList.handles) {
    if (auto* unit = ObjectCast<CVXUnit>(HandleGet(handle))) made.emplace_back(handle, unit);
  }
}

TEST_F(BuildingNativesTest, ASecondArrowOfAScriptWaitsOutTheAttackDelay) {
  // Both towers are new at time 0, so their first arrow waits a whole delay too.
  CVXBuilding* manned = MakeBuilding("BnVolleyTower", 0, {500, 500});
  CVXBuilding* empty = MakeBuilding("BnVolleyTower", 0, {1500, 1500});
  (void)MakeUnit("BnTrooper", 1, {700, 500});
  (void)MakeUnit("BnTrooper", 1, {1700, 1500});
  CVXSettlement* mannedTown = MakeTown(0, 0, 0, 10, {manned});
  (void)MakeTown(0, 0, 0, 10, {empty});
  g_SettlementConstants.baseFireRate = 400;
  CVXUnit* guard = MakeUnit("BnTrooper", 0, {400, 400});
  ASSERT_NE(guard->EnterHolder(mannedTown->GetHolder()->handle, true), 0);
  // Long enough for both arrows of the manned tower, which are due at 1000 and 2000.
  RunTo(3000);
  std::vector<TMark> seen;
  for (const TMark& mark : Marks()) {
    // The towers' idle order marks 1 each second; the volley marks from 11 up.
    if ((mark.handle == manned->handle || mark.handle == empty->handle) && mark.value > 10) seen.push_back(mark);
  }
  // Without a garrison both calls answer false at once.
  EXPECT_EQ(
      seen,
      (std::vector<TMark>{
          {empty->handle, 12, 100}, {empty->handle, 14, 100}, {manned->handle, 11, 1000}, {manned->handle, 13, 2000}}));
}
