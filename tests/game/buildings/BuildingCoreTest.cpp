/*
 * Drives buildings and their settlements through a small live world and checks health, damage
 * state, population, garrison, costs, fire, enter points, saving, map reading, commands, sight and
 * ownership. Most tests walk a table: each row gets a fresh building, often with a town around it,
 * one call is made, and the fields it should have moved are compared. Health is out of 1000 for
 * these classes, so ten points are one percent. Two orders matter throughout: UpdateDamageState
 * follows SetHealth before anything that depends on the state, and RunTo must pass time before
 * fires are looked at. Settlement constants and class radii are shared by all objects, so tests
 * set them at a chosen moment.
 */
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Projection.h"
#include "engine/world/CVXExploration.h"
#include "game/buildings/CVXHolder.h"
#include "game/commands/CCmdRegistry.h"
#include "game/services/CVXNotifications.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CXmlReader.h"

namespace bldg_test {
namespace {

// ------------------------------------------------------------ damage states

struct TBldgStateCase {
  const char* what;
  // The state held before the change. It decides the result as much as the percentage does: 29
  // percent is still broken when coming from broken, while 21 percent is still heavy damage when
  // coming from heavy damage.
  i32 old;
  i32 percent;
  i32 expected;
};

// A threshold is crossed downward at its value less the hysteresis and upward at its value plus
// it. With 75 and 5, an intact building turns damaged at 70 and intact again at 80; with 25 and 5,
// it breaks at 20 and leaves broken at 30. Both limits belong to the new state, and one step may
// pass several states, as 80 to 20 does.
constexpr TBldgStateCase BLDG_STATE_CASES[] = {
    {"intact falls to 72: stays", 0, 72, 0},
    {"intact falls to 70: damaged", 0, 70, 1},
    {"damaged healed to 78: stays", 1, 78, 1},
    {"damaged healed to 80: intact", 1, 80, 0},
    {"80 to 20: broken at once", 0, 20, 3},
    {"broken healed to 29: stays", 3, 29, 3},
    {"broken healed to 30: heavy damage", 3, 30, 2},
    {"broken healed to 90: intact at once", 3, 90, 0},
    {"heavy damage falls to 21: stays", 2, 21, 2},
    {"heavy damage falls to 20: broken", 2, 20, 3},
    {"damaged at 0: broken", 1, 0, 3},
};

// The pure function gets its own constants, while the building uses the global ones. The fixture
// holds the same 75/50/25 and 5, so one expected column serves both.
TEST_F(BldgTest, DamageStateFollowsHealthWithHysteresis) {
  const TVXBuildingConstants constants{{75, 50, 25}, 5, 50};
  for (const TBldgStateCase& c : BLDG_STATE_CASES) {
    EXPECT_EQ(NextDamageState(c.old, c.percent, constants), c.expected) << c.what;
    // The same through a building: its standing animation follows the state.
    CVXBuilding* shed = MakeBuilding("Shed");
    ASSERT_NE(shed, nullptr);
    shed->damagestate = c.old;
    // Percent times ten gives points of the class maximum of 1000, so 72 percent becomes a health
    // of 720.
    shed->SetHealth(c.percent * 10);
    shed->UpdateDamageState();
    EXPECT_EQ(shed->damagestate, c.expected) << c.what;
    // The old state is written straight into the field, which moves no animation. Only a real
    // change of state makes UpdateDamageState choose one, so the rows that stay have no animation
    // to compare.
    if (c.expected != c.old) {
      EXPECT_EQ(shed->GetAnim(), c.expected) << c.what;
    }
  }
}

// A health of 100 is 10 percent, which is state 3, but the entity's last standing animation is
// number 1. The state keeps its full value and only the animation index is held back.
TEST_F(BldgTest, DamageStateAnimationStopsAtTheEntitysLast) {
  CVXBuilding* keep = MakeBuilding("Keep");  // two standing animations
  ASSERT_NE(keep, nullptr);
  keep->SetHealth(100);
  keep->UpdateDamageState();
  EXPECT_EQ(keep->damagestate, BUILDING_BROKEN);
  EXPECT_EQ(keep->GetAnim(), 1);
}

// With a maximum of 0 there is no percentage to compute, so the state must stay as it was instead
// of dividing by zero or counting as 0 percent, which would be broken.
TEST_F(BldgTest, ZeroMaximumHealthKeepsTheState) {
  CVXBuilding* shed = MakeBuilding("Shed");
  ASSERT_NE(shed, nullptr);
  shed->maxhealth = 0;
  shed->SetHealth(0);
  shed->UpdateDamageState();
  EXPECT_EQ(shed->damagestate, BUILDING_INTACT);
  EXPECT_FALSE(shed->Damage(50));
  EXPECT_FALSE(shed->IsDead());
}

TEST_F(BldgTest, ConstantsOutsideTheirRangeAreLoggedAndKept) {
  {
    // The inner block closes the stream before the file is loaded; otherwise the text could still
    // sit in its buffer.
    std::ofstream ini("bldg_const.ini");
    ini << "[GamePlay]\nBuildingStateThreshold0=120\nBuildingStateThreshold1=50\n"
           "BuildingStateThreshold2=-3\nBestTargetBuildingTriggerPercent=101\n";
  }
  CHashIni ini(8, 32);
  ASSERT_EQ(ini.Load("bldg_const.ini"), nullptr);
  // The constants are read only once, so the reset must come first or the load below might leave
  // everything untouched.
  ResetBuildingConstants();
  (void)TakeLog();
  LoadBuildingConstants(&ini);
  const std::string log = TakeLog();
  EXPECT_EQ(g_BuildingConstants.threshold[0], 120);
  EXPECT_EQ(g_BuildingConstants.threshold[1], 50);
  // An out-of-range value is reported but still stored: -3 stays -3 and is neither clamped nor
  // replaced. Only a missing key falls back to the built-in value, and it is logged with the same
  // text as a bad one.
  EXPECT_EQ(g_BuildingConstants.threshold[2], -3);
  EXPECT_EQ(g_BuildingConstants.hysteresis, 5);  // missing: the built-in value
  EXPECT_NE(log.find("Error reading required value : BuildingStateThreshold0"), std::string::npos) << log;
  EXPECT_EQ(log.find("BuildingStateThreshold1"), std::string::npos) << log;
  EXPECT_NE(log.find("Error reading required value : BuildingStateThreshold2"), std::string::npos) << log;
  EXPECT_NE(log.find("Error reading required value : BuildingStateHysteresis"), std::string::npos) << log;
  EXPECT_NE(log.find("Incorrect param in ConstIni : BestTargetBuildingTriggerPercent"), std::string::npos) << log;
  // Read once: a second pass changes nothing.
  g_BuildingConstants.threshold[1] = 40;
  LoadBuildingConstants(&ini);
  // The file still says 50, so a second read would have put 50 back over the 40 written by hand.
  EXPECT_EQ(g_BuildingConstants.threshold[1], 40);
}

// ------------------------------------------------------------ damage, population, garrison

TEST_F(BldgTest, CentralBuildingSplitsABlowWithItsGarrison) {
  struct TCase {
    i32 health;
    i32 blow;
    i32 buildingLoses;
    i32 garrisonLoses;
  };
  // The building's share is the blow times its health percentage, and the garrison takes the rest.
  // At 60 percent a blow of 100 splits into 60 and 40. At 0.5 percent the minimum of 1 is taken
  // from the building on top of the garrison's full 100, so the two parts can add up to more than
  // the blow.
  const TCase cases[] = {
      {600, 100, 60, 40},  // 60 percent: the building takes its share
      {5, 100, 1, 100},    // 0.5 percent: the share rounds to 0, at least 1 is taken
      {1000, 100, 100, 0}, // intact: all of it
  };
  for (const TCase& c : cases) {
    CVXBuilding* keep = MakeBuilding("Keep");
    ASSERT_NE(keep, nullptr);
    CVXSettlement* town = MakeTown(0, 0, 0, 10, {keep});
    // After the town: a settlement reads the game's keys when it is made.
    g_SettlementConstants.damageAmplify = 100;
    auto* guard = ObjectCast<CVXUnit>(Make("Military", 0, g_NoPoint));
    ASSERT_NE(guard, nullptr);
    // 500 points outlast the hardest share of 100, so the guard survives and its loss can be read
    // from its health.
    guard->maxhealth = guard->health = 500;
    ASSERT_TRUE(town->GetHolder()->AddUnit(guard->handle, true));
    keep->SetHealth(c.health);
    EXPECT_FALSE(keep->Damage(c.blow));
    EXPECT_EQ(keep->health, c.health - c.buildingLoses) << c.health;
    // The counter records what the building itself lost, not the size of the blow.
    EXPECT_EQ(keep->damagetaken, c.buildingLoses) << c.health;
    EXPECT_EQ(guard->health, 500 - c.garrisonLoses) << c.health;
  }
}

// A house holds a share of people in proportion to its health, in whole numbers, and a blow drives
// out twice the drop in that share. From 1000 to 950 the share goes from 10 to 9.5, cut to 9, so
// two people leave.
TEST_F(BldgTest, HouseDamageTakesItsPeopleAndCountsTheDead) {
  struct TCase {
    i32 population;
    i32 healthAfter;  // of 1000, bonus 10
    i32 populationAfter;
    i32 died;
  };
  const TCase cases[] = {
      {30, 500, 20, 10},  // share 10 -> 5: twice the difference leaves
      {4, 500, 0, 4},     // stops at 0; only what was there died
      {30, 950, 28, 2},   // share 10 -> 9 (whole people only): two leave
  };
  for (const TCase& c : cases) {
    CVXBuilding* shed = MakeBuilding("Shed");
    ASSERT_NE(shed, nullptr);
    CVXSettlement* town = MakeTown(0, 0, 0, c.population, {shed});
    // Cleared after the town is made, so the count holds only the deaths from the blow that
    // follows.
    town->popDied = 0;
    (void)shed->Damage(1000 - c.healthAfter);
    EXPECT_EQ(town->population, c.populationAfter) << c.population << "/" << c.healthAfter;
    // The dead are counted from the people really removed: with 4 present and 10 due to leave, 4
    // are counted.
    EXPECT_EQ(town->popDied, c.died) << c.population << "/" << c.healthAfter;
  }
}

TEST_F(BldgTest, FakeTowerTakesNoDamageAndBuildingsNeverDie) {
  CVXBuilding* fake = MakeBuilding("FakeTower");
  ASSERT_NE(fake, nullptr);
  // The fake tower is recognised by its script class being the one this global holds.
  EXPECT_EQ(g_FakeTowerClass, fake->GetScriptClass());
  EXPECT_FALSE(fake->Damage(500));
  EXPECT_EQ(fake->health, 1000);
  CVXBuilding* block = MakeBuilding("Block");
  ASSERT_NE(block, nullptr);
  // A blow of five times the maximum stops at a health of 0. Damage still answers false and the
  // object stays alive as a broken building.
  EXPECT_FALSE(block->Damage(5000));
  EXPECT_EQ(block->health, 0);
  EXPECT_FALSE(block->IsDead());
  EXPECT_EQ(block->damagestate, BUILDING_BROKEN);
  EXPECT_TRUE(block->dwFlags & MAPOBJ_BUILDING);
}

// Repair returns the points really gained, which can be fewer than those offered: 980 plus 50
// gains 20.
TEST_F(BldgTest, RepairGainsUpToMaximumUnlessBrokenWithoutAutoRepair) {
  struct TCase {
    const char* cls;
    i32 health;
    i32 points;
    i32 gain;
  };
  // In the last row the missing health is 1000 - (INT32_MIN + 1000), which is 2147483648, one more
  // than an i32 holds. The gain is held at 2147483647, and the health ends at 999.
  const TCase cases[] = {
      {"Shed", 100, 50, 0},     // broken, no "auto_repair"
      {"Shed", 600, 50, 50},    // damaged: repaired
      {"Shed", 980, 50, 20},    // up to the maximum
      {"Block", 100, 300, 300}, // broken with "auto_repair": repaired, state follows
      // A health far below zero (a damaged save): what is missing leaves the
      // 32-bit range and the gain stops at its largest value.
      {"Block", INT32_MIN + 1000, INT32_MAX, INT32_MAX},
  };
  for (const TCase& c : cases) {
    CVXBuilding* building = MakeBuilding(c.cls);
    ASSERT_NE(building, nullptr);
    building->SetHealth(c.health);
    // The state is settled first because Repair refuses a broken building whose class lacks
    // "auto_repair".
    building->UpdateDamageState();
    EXPECT_EQ(building->Repair(c.points), c.gain) << c.cls << " " << c.health;
    EXPECT_EQ(building->health, c.health + c.gain) << c.cls << " " << c.health;
  }
  CVXBuilding* block = MakeBuilding("Block");
  block->SetHealth(100);
  block->UpdateDamageState();
  (void)block->Repair(300);
  // 100 plus 300 is 40 percent. That passes 25 + 5, so the building is no longer broken, but not
  // 50 + 5, so it stops at heavy damage.
  EXPECT_EQ(block->damagestate, 2);
}

// ------------------------------------------------------------ costs

// The running game's side of notifications: every line printed is kept.
struct TBldgNoticeParts : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::string LastConsoleLine() override { return lines.empty() ? std::string() : lines.back(); }
  std::vector<std::string> lines;
};

// Notifications whose text is their key, loaded from the current folder.
struct TBldgNotices {
  // The members are built before this body runs, so the recording parts are already in place when
  // the notifications load. For the same reason the destructor unloads them while the parts are
  // still there.
  TBldgNotices() {
    std::ofstream(NOTIFICATIONS_FILE)
        << "<notifications><notification id=\"gold lack\" text=\"gold lack\"/>"
           "<notification id=\"food lack\" text=\"food lack\"/><notification id=\"pop lack\" text=\"pop lack\"/>"
           "<notification id=\"building attacked\" text=\"building attacked\"/></notifications>";
    LoadNotifications();
  }
  ~TBldgNotices() { UnloadNotifications(); }
  TServiceScope<IVXNotificationParts, TBldgNoticeParts> parts{g_NotificationParts};
  // An empty string means nothing has been printed since the lines were last cleared, which is how
  // the tables express no notice.
  std::string Last() const { return parts.impl.lines.empty() ? std::string() : parts.impl.lines.back(); }
};

TEST_F(BldgTest, CommandCostsArePaidFromTheSettlementOrNothingIsTaken) {
  struct TCase {
    const char* what;
    i32 owner;
    i32 gold, food, population;
    i32 costGold, costFood, costPop;
    bool paid;
    const char* notice;  // the local player's (player 0's) notification
  };
  // A population cost must leave the minimum behind: a cost of 2 with a minimum of 10 needs 12
  // people, so 12 pays and 11 is refused. With no population cost the minimum is not applied, and
  // even an empty town can pay.
  const TCase cases[] = {
      {"enough", 0, 100, 50, 12, 60, 20, 2, true, ""},
      {"gold lack", 0, 59, 50, 12, 60, 20, 2, false, "gold lack"},
      {"food lack", 0, 100, 19, 12, 60, 20, 2, false, "food lack"},
      {"pop lack: below costpop + MinPopulation", 0, 100, 50, 11, 60, 20, 2, false, "pop lack"},
      {"no costpop: population not asked", 0, 100, 50, 0, 60, 20, 0, true, ""},
      {"another player's lack is not told here", 1, 0, 50, 12, 60, 20, 2, false, ""},
  };
  TBldgNotices notices;
  g_SettlementConstants.minPopulation = 10;
  g_SettlementConstants.loaded = true;  // set here, not read from the constants file
  // Declared outside the loop because each command keeps a pointer to it; only its costs change
  // from row to row.
  TVXCmdInfo info;
  info.name = "train";
  info.method = "idle";
  for (const TCase& c : cases) {
    CVXBuilding* hall = MakeBuilding("Block", c.owner);
    ASSERT_NE(hall, nullptr);
    CVXSettlement* town = MakeTown(c.owner, c.gold, c.food, c.population, {hall});
    // Cleared after the town is made, so that Last sees only what the payment prints.
    notices.parts.impl.lines.clear();
    CVXWarehouse* store = town->GetWarehouse();
    ASSERT_NE(store, nullptr);
    info.costGold = c.costGold;
    info.costFood = c.costFood;
    info.costPop = c.costPop;
    CVXCmd* command = Cmd(hall, "idle");
    ASSERT_NE(command, nullptr);
    // The command is pointed at the local description, so the costs come from the row and not from
    // a registered command.
    command->cmd = &info;
    EXPECT_EQ(hall->PayCommandCost(*command), c.paid) << c.what;
    // On a refusal nothing may be missing from any of the three stocks, even when only one was
    // short.
    const i32 taken = c.paid ? 1 : 0;
    EXPECT_EQ(store->stock[RESOURCE_GOLD], c.gold - taken * c.costGold) << c.what;
    EXPECT_EQ(store->stock[RESOURCE_FOOD], c.food - taken * c.costFood) << c.what;
    EXPECT_EQ(town->population, c.population - taken * c.costPop) << c.what;
    EXPECT_EQ(notices.Last(), c.notice) << c.what;
    if (c.paid) {
      // The refund is tried only after a payment. It must give back exactly what was taken: gold
      // goes from 100 to 40 and back to 100.
      hall->RefundCommandCost(*command);
      EXPECT_EQ(store->stock[RESOURCE_GOLD], c.gold) << c.what;
      EXPECT_EQ(store->stock[RESOURCE_FOOD], c.food) << c.what;
      EXPECT_EQ(town->population, c.population) << c.what;
    }
    // The test owns the command made by Cmd, so each pass must delete it.
    delete command;
  }
}

TEST_F(BldgTest, CostsWithoutSettlementAreRefused) {
  CVXBuilding* lone = MakeBuilding("Block");
  ASSERT_NE(lone, nullptr);
  TVXCmdInfo info;
  // The smallest cost that is not zero is enough to be refused, because there is no warehouse to
  // take it from.
  info.costGold = 1;
  CVXCmd* command = Cmd(lone, "idle");
  ASSERT_NE(command, nullptr);
  command->cmd = &info;
  EXPECT_FALSE(lone->PayCommandCost(*command));
  lone->RefundCommandCost(*command);  // nothing to give back to
  EXPECT_EQ(lone->GetHolder(), nullptr);
  delete command;
}

// ------------------------------------------------------------ fire

TEST_F(BldgTest, BuildingPlacedDamagedBurnsFromItsStart) {
  CVXBuilding* shed = MakeBuilding("Shed");
  ASSERT_NE(shed, nullptr);
  shed->SetHealth(400);
  shed->UpdateDamageState();
  CVXBuilding* intact = MakeBuilding("Shed", 0, {1400, 1000});
  ASSERT_NE(intact, nullptr);
  // Fires appear once the building's start has run, so time has to pass after the health was set.
  RunTo(Now() + 1);
  // 600 missing over two fire points; an intact building does not burn.
  ASSERT_EQ(shed->GetFireSmokes().size(), 2u);
  for (CVXFireSmokePoint* point : shed->GetFireSmokes()) {
    EXPECT_EQ(point->GetBuilding(), static_cast<IVXFireSite*>(shed));
    ASSERT_NE(point->GetFire(), nullptr);
    EXPECT_GT(point->GetFire()->GetAmount(), 0);
  }
  EXPECT_TRUE(intact->GetFireSmokes().empty());
  // Feeding the same place feeds the same point.
  const TPoint at = shed->GetFireSmokes()[0]->GetFirePoint();
  shed->AddFireSmokeAt(at.x, at.y, 5);
  EXPECT_EQ(shed->GetFireSmokes().size(), 2u);
}

TEST_F(BldgTest, HealthFarBelowZeroBurnsLikeNoHealthLeft) {
  // The class maximum (1000) less the lower two leaves the 32-bit range, as a
  // damaged saved game can hold them; they burn as hard as a health of 0.
  const i32 healths[] = {0, INT32_MIN + 1000, INT32_MIN};
  std::vector<CVXBuilding*> sheds;
  for (const i32 health : healths) {
    // The count before the push gives x positions 1000, 1400 and 1800, all inside the map of 2048.
    CVXBuilding* shed = MakeBuilding("Shed", 0, {1000 + 400 * static_cast<i32>(sheds.size()), 1000});
    ASSERT_NE(shed, nullptr);
    shed->SetHealth(health);
    shed->UpdateDamageState();
    sheds.push_back(shed);
  }
  // Time passes once for all three sheds together, so their fires have burnt equally long and
  // their amounts can be compared.
  RunTo(Now() + 1);
  for (size_t i = 0; i < sheds.size(); ++i) {
    ASSERT_EQ(sheds[i]->GetFireSmokes().size(), 2u) << healths[i];
    for (CVXFireSmokePoint* point : sheds[i]->GetFireSmokes()) {
      ASSERT_NE(point->GetFire(), nullptr) << healths[i];
      EXPECT_GT(point->GetFire()->GetAmount(), FIRESMOKE_INTACT_MAX) << healths[i];
      // The first point of the shed with health 0 is the measure for the others, so this also
      // checks that both points of one shed burn alike.
      EXPECT_EQ(point->GetFire()->GetAmount(), sheds[0]->GetFireSmokes()[0]->GetFire()->GetAmount()) << healths[i];
    }
  }
}

// ------------------------------------------------------------ points

TEST_F(BldgTest, ShipyardGetsAWaterPointBesideItsLandPoints) {
  // Deep water from one terrain row below the dock's points.
  CVXBuilding* dock = MakeBuilding("Dock", 0, {1000, 1000});
  ASSERT_NE(dock, nullptr);
  const TPoint screen = MapToScreen(*map, dock->GetPos());
  const TPoint firstPoint = ScreenToMap(*map, {screen.x - 64, screen.y + 30});
  CVXTerrainGrids& terrain = map->GetTerrain();
  // Terrain cells are 64 units wide and looked up with an offset of 32. The division finds the row
  // holding the first point, and adding 1 takes the next row below it.
  const u32 waterRow = static_cast<u32>(firstPoint.y + 32) / 64 + 1;
  // Makes sure the water begins at most 16 units below the point. If the dock or its points are
  // moved, this stops the test before it fails for a less obvious reason.
  ASSERT_LT(static_cast<i32>(waterRow * 64), firstPoint.y + 32 + 16 + 1);
  for (u32 column = 0; column < 32; ++column) {
    for (u32 row = waterRow; row < 32; ++row) terrain.SetType(column, row, 13);
  }
  // The position passed is where the visitor comes from. From x 0 the point left of the dock is
  // nearer, so the answer lies below x 1000.
  const TPoint ground = dock->GetEnterPoint(false, 0, 1000);
  EXPECT_NE(ground, dock->GetPos());
  EXPECT_LT(ground.x, 1000);  // the nearer of the two enter points
  // The point lists are read only after an enter point was asked for, with the terrain already
  // laid.
  EXPECT_EQ(dock->groundEnter.GetPoints().size(), 2u);
  ASSERT_EQ(dock->waterEnter.GetPoints().size(), 1u);
  ASSERT_EQ(dock->waterExit.GetPoints().size(), 1u);
  const TPoint water = dock->GetEnterPoint(true, 0, 0);
  // The water point must lie on the deep water itself, looked up with the same offset of 32 as
  // above.
  EXPECT_EQ(terrain.GetTypeAt(water.x + 32, water.y + 32), 13u);
  // A building without points is entered and left at its position.
  CVXBuilding* block = MakeBuilding("Block", 0, {500, 500});
  EXPECT_EQ(block->GetEnterPoint(false, 0, 0), block->GetPos());
  EXPECT_EQ(block->GetExitPoint(false, {0, 0}), block->GetPos());
}

// ------------------------------------------------------------ saved form and map file

TEST_F(BldgTest, SavedBuildingLoadsBackToTheSameBytes) {
  CVXBuilding* shed = MakeBuilding("Shed");
  ASSERT_NE(shed, nullptr);
  // The handle leads to no object, yet it must come back unchanged instead of being cleared by the
  // load.
  shed->settlement = 0x1234;  // a settlement the save does not hold
  shed->SetHealth(300);
  shed->UpdateDamageState();
  shed->SetDisplayName("Old mill");
  shed->damagetaken = 77;
  shed->lsaGround = 4;
  // Lets the fires start, so the saved form contains burning points and not just plain fields.
  RunTo(Now() + 1);
  ASSERT_FALSE(shed->GetFireSmokes().empty());
  const Bytes saved = SaveObjects();
  ASSERT_EQ(LoadObjects(saved), nullptr);
  EXPECT_EQ(SaveObjects(), saved);
  // The building is looked up again among the loaded objects; the pointer from before the load is
  // not used any more.
  CVXBuilding* loaded = nullptr;
  for (auto& [handle, object] : made) {
    if (auto* b = ObjectCast<CVXBuilding>(object)) loaded = b;
  }
  ASSERT_NE(loaded, nullptr);
  // 300 is 30 percent: below 50 - 5, so past damaged, but above 25 - 5, so not broken.
  EXPECT_EQ(loaded->damagestate, 2);
  EXPECT_EQ(loaded->username, "Old mill");
  EXPECT_EQ(loaded->damagetaken, 77);
  // The enter and exit points do not count as computed after a load.
  EXPECT_EQ(loaded->pointsComputed, 0);
  EXPECT_EQ(loaded->settlement, 0x1234);
  EXPECT_EQ(loaded->lsaGround, 4);
  for (CVXFireSmokePoint* point : loaded->GetFireSmokes()) {
    EXPECT_EQ(point->GetBuilding(), static_cast<IVXFireSite*>(loaded));
  }
  // ZV_WRITE_CORPUS=1 writes the building alone as a seed of the saved-building
  // fuzzer, without its script threads: the fuzzer has no scripts, and a thread
  // it cannot find would refuse the seed before the building's own fields.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    for (i32 slot = 0; slot < loaded->GetMaxScripts(); ++slot) (void)loaded->KillThread(slot, 0, 0);
    const Bytes seed = PersistSave([&](CVXPersistStream& s) { s.PersistObject(loaded, "obj"); });
    std::ofstream(SourceDir() + "/fuzz/corpus/buildingsave/burning.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

TEST_F(BldgTest, SavedDamageStateOutsideItsRangeFailsTheLoad) {
  CVXBuilding* block = MakeBuilding("Block");
  ASSERT_NE(block, nullptr);
  // The states run from 0 to 3. A value outside them must be refused with an error, since it would
  // otherwise serve as an index or a case nobody expects.
  block->damagestate = 7;
  const Bytes saved = SaveObjects();
  EXPECT_NE(LoadObjects(saved), nullptr);
}

// Reads one element with the given parent element around it.
struct TBldgXmlReader : CXmlHandler {
  CVXScriptObj* target = nullptr;
  // Stays null when no "scriptobj" element is met, so a null result alone does not prove that one
  // was read.
  TErrorId result = nullptr;
  void OnStartElement(CXmlReader&, TXmlElement& element) override {
    if (std::string(element.name) == "scriptobj") result = target->ReadXml(element);
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}
};

TErrorId BldgReadXml(CVXScriptObj& object, const std::string& text) {
  // The buffer file takes a writable pointer, so it works on a copy that lives until the parsing
  // is over.
  std::string copy = text;
  TBldgXmlReader handler;
  handler.target = &object;
  CBufFile file(copy.data(), static_cast<u32>(copy.size()));
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  // An error in the XML itself comes before whatever the object reported while reading its
  // element.
  if (TErrorId err = reader.Parse(file, 64)) return err;
  return handler.result;
}

TEST_F(BldgTest, MapFileNameAndSettlementOfTheParentElement) {
  CVXBuilding* anchor = MakeBuilding("Block");
  MakeTown(1, 0, 0, 0, {anchor});
  // This second town takes the next slot, so id 1 in the text below means this one and not the
  // anchor's.
  MakeTown(1, 0, 0, 0, {});
  CVXBuilding* shed = MakeBuilding("Shed");
  ASSERT_NE(shed, nullptr);
  ASSERT_EQ(BldgReadXml(*shed, "<settlement id=\"1\"><scriptobj player=\"2\" healthperc=\"60\" "
                               "display_name=\"Tom &amp; &quot;Jerry&quot;\"/></settlement>"),
            nullptr);
  EXPECT_EQ(shed->username, "Tom & \"Jerry\"");
  EXPECT_EQ(shed->GetDisplayName(), "Tom & \"Jerry\"");
  // 60 percent is below 75 - 5 but above 50 - 5, so reading the health percentage also brings the
  // state to damaged.
  EXPECT_EQ(shed->damagestate, 1);
  ASSERT_NE(shed->GetSettlement(), nullptr);
  EXPECT_EQ(shed->GetSettlement()->id, 1);
  const std::string written = scriptobj_test::ScriptObjWriteAttributes(*shed);
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // name is the first attribute written.
  EXPECT_EQ(written.rfind("\r\n\tdisplay_name=\"", 0), 0u) << written;
  CVXBuilding* again = MakeBuilding("Shed");
  ASSERT_EQ(BldgReadXml(*again, "<scriptobj " + written + "/>"), nullptr);
  // The name holds an ampersand and quotes, so it survives only if writing escapes them and
  // reading undoes that.
  EXPECT_EQ(again->username, shed->username);
  // Outside a settlement element, or naming no slot, nothing is joined.
  CVXBuilding* other = MakeBuilding("Shed");
  // Slot 0 does exist here; the element is passed over because its parent is not a settlement.
  ASSERT_EQ(BldgReadXml(*other, "<group id=\"0\"><scriptobj player=\"1\"/></group>"), nullptr);
  EXPECT_EQ(other->GetSettlement(), nullptr);
  ASSERT_EQ(BldgReadXml(*other, "<settlement id=\"9\"><scriptobj player=\"1\"/></settlement>"), nullptr);
  EXPECT_EQ(other->GetSettlement(), nullptr);
  EXPECT_EQ(other->GetDisplayName(), other->CVXScriptObj::GetDisplayName());
}

// ------------------------------------------------------------ command availability

TEST_F(BldgTest, BrokenBuildingOffersOnlyItsRepair) {
  ASSERT_EQ(CreateCmdRegistry("data/commands/"), nullptr);
  const i32 repair = g_CmdRegistry->FindUICmdIndex("repair");
  const i32 train = g_CmdRegistry->FindUICmdIndex("train");
  ASSERT_GE(repair, 0);
  ASSERT_GE(train, 0);
  struct TCase {
    const char* what;
    const char* cls;
    i32 health;
    const char* method;
    bool repairOn, trainOn;
  };
  // Health 400 is 40 percent, which is heavy damage and still allows training; only broken, at 10
  // percent, shuts it off. The repair command is for broken buildings that cannot mend by
  // themselves and are not already doing it.
  const TCase cases[] = {
      {"intact: no repair", "Shed", 1000, "", false, true},
      {"damaged: no repair", "Shed", 400, "", false, true},
      {"broken without auto_repair: repair only", "Shed", 100, "", true, false},
      {"broken and repairing: nothing", "Shed", 100, "repair", false, false},
      {"broken with auto_repair: nothing", "Block", 100, "", false, false},
  };
  for (const TCase& c : cases) {
    CVXBuilding* building = MakeBuilding(c.cls);
    ASSERT_NE(building, nullptr);
    building->SetHealth(c.health);
    building->UpdateDamageState();
    // The running method is set by name, which is enough for the building to count as being under
    // repair.
    building->method = c.method;
    EXPECT_EQ(building->IsCommandEnabled(repair), c.repairOn) << c.what;
    EXPECT_EQ(building->IsCommandEnabled(train), c.trainOn) << c.what;
    EXPECT_FALSE(building->IsCommandEnabled(9999)) << c.what;
  }
  // A disabled command stays disabled whatever the state.
  CVXBuilding* shed = MakeBuilding("Shed");
  shed->DisableCommand(train);
  EXPECT_FALSE(shed->IsCommandEnabled(train));
  DestroyCmdRegistry();
}

// ------------------------------------------------------------ visibility

// Each player sees only its own objects.
struct TBldgOwnSight : IVXWorldPlayers {
  // One bit for each of the players 0 to 15. Any other number gives no bits, which also keeps the
  // shift in range.
  u32 SeeFlags(i32 player) override { return player >= 0 && player < 16 ? 1u << player : 0; }
  u32 OwnMask(i32 player) override { return SeeFlags(player); }
};

TEST_F(BldgTest, OthersSeeABuildingOnceTheyExploredItOrItsEdge) {
  TServiceScope<IVXWorldPlayers, TBldgOwnSight> sight(g_WorldPlayers);
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1000, 1000});  // radius 100
  ASSERT_NE(shed, nullptr);
  EXPECT_TRUE(shed->IsVisibleToPlayer(0));
  EXPECT_FALSE(shed->IsVisibleToPlayer(1));
  EXPECT_FALSE(shed->IsVisibleToPlayer(16));
  // The edge point at angle 0 (straight down the map) explored by player 1.
  map->GetExploration().ExploreCircleExact(1000, 1100, 40, 1u << 1);
  ASSERT_FALSE(map->GetExploration().IsExplored({1000, 1000}, 1));
  EXPECT_TRUE(shed->IsVisibleToPlayer(1));
  EXPECT_FALSE(shed->IsVisibleToPlayer(2));
  shed->AddFlags(MAPOBJ_RESTRICTED);
  // The flag takes the building from players who merely explored it, while its owner keeps seeing
  // it.
  EXPECT_FALSE(shed->IsVisibleToPlayer(1));
  EXPECT_TRUE(shed->IsVisibleToPlayer(0));
}

// The ring's points come from a table of integers, and land where the double
// products sin(i x 0.628) x r and cos(i x 0.628) x r truncate to, for every
// radius a building class is given in practice; the largest radii stay in
// range.
TEST(BuildingSightRing, OffsetsAreTheTruncatedProductsOfTheRingAngles) {
  for (u32 i = 0; i < BUILDING_SIGHT_RING_POINTS; ++i) {
    const double angle = i * 0.628;
    for (i32 radius = -36000; radius <= 36000; ++radius) {
      // The casts cut towards zero on both sides: point 1 at radius 100 is 58.7 and 80.9, giving
      // 58 and 80, and at radius -100 it gives -58 and -80.
      const TPoint want{static_cast<i32>(std::sin(angle) * radius), static_cast<i32>(std::cos(angle) * radius)};
      const TPoint got = BuildingSightRingOffset(i, radius);
      if (got != want) ADD_FAILURE() << "point " << i << ", radius " << radius;
      // One failure is enough; without leaving here a wrong table entry could report tens of
      // thousands of radii.
      if (got != want) return;
    }
  }
  EXPECT_EQ(BuildingSightRingOffset(0, INT32_MAX), (TPoint{0, INT32_MAX}));
  EXPECT_EQ(BuildingSightRingOffset(0, INT32_MIN), (TPoint{0, INT32_MIN}));
  // The first index past the ring gives no offset instead of reading beyond the table.
  EXPECT_EQ(BuildingSightRingOffset(BUILDING_SIGHT_RING_POINTS, 100), (TPoint{0, 0}));
}

// Counters reach the largest i32 from saves and scripts, and class files set any
// radius: each sum stays there instead of wrapping.
class CBldgFogShown : public IVXWorldVisibles {
 public:
  // Switches the sight test below to its branch with fog; without this service the same radii run
  // through the other one.
  bool IsFogShown() override { return true; }
};

TEST_F(BldgTest, SumsAtTheExtremesSaturate) {
  struct TCounterCase {
    const char* what;
    i32 taken, died;  // before the blow
    i32 takenAfter, diedAfter;
  };
  // The blow takes 500 points and ten people. From -100 the counters reach 400 and -90 as usual,
  // while the rows near the top stop at INT32_MAX.
  const TCounterCase counters[] = {
      {"both at the top", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {"just below", INT32_MAX - 100, INT32_MAX - 3, INT32_MAX, INT32_MAX},
      {"far below", -100, -100, 400, -90},
  };
  for (const TCounterCase& c : counters) {
    CVXBuilding* shed = MakeBuilding("Shed");
    ASSERT_NE(shed, nullptr);
    CVXSettlement* town = MakeTown(0, 0, 0, 30, {shed});
    shed->damagetaken = c.taken;
    town->popDied = c.died;
    (void)shed->Damage(500);  // share 10 -> 5: ten people leave
    EXPECT_EQ(shed->damagetaken, c.takenAfter) << c.what;
    EXPECT_EQ(town->popDied, c.diedAfter) << c.what;
  }

  struct TGarrisonCase {
    i32 amplify, blow;
    bool dies;  // of 500 health
  };
  const TGarrisonCase garrison[] = {
      {200, INT32_MAX, true},        // twice the blow, past 32 bits
      {INT32_MAX, INT32_MAX, true},  // the largest product
      {-200, INT32_MAX, false},      // a negative scale heals nobody and hurts nobody
      {100, 400, false},
  };
  for (const TGarrisonCase& c : garrison) {
    CVXBuilding* keep = MakeBuilding("Keep");
    ASSERT_NE(keep, nullptr);
    CVXSettlement* town = MakeTown(0, 0, 0, 10, {keep});
    g_SettlementConstants.damageAmplify = c.amplify;
    auto* guard = ObjectCast<CVXUnit>(Make("Military", 0, g_NoPoint));
    ASSERT_NE(guard, nullptr);
    guard->maxhealth = guard->health = 500;
    ASSERT_TRUE(town->GetHolder()->AddUnit(guard->handle, true));
    // The handle is kept because a deadly blow may remove the unit; afterwards it is looked up
    // again and a missing object counts as dead.
    const THandle handle = guard->handle;
    town->DamageGarrison(c.blow);
    auto* still = ObjectCast<CVXUnit>(HandleGet(handle));
    EXPECT_EQ(!still || still->IsDead(), c.dies) << c.amplify << " " << c.blow;
    if (still && !c.dies) {
      // The negative scale leaves all 500 points, and the plain blow of 400 leaves 100.
      EXPECT_EQ(still->health, c.blow >= 500 ? 500 : 100) << c.amplify;
    }
  }

  // The sight search around a building and its explored edge, at the largest radii.
  TServiceScope<IVXWorldPlayers, TBldgOwnSight> sight(g_WorldPlayers);
  for (const bool fog : {true, false}) {
    // The replacement lives for one pass of the loop, so the pass without fog gets the usual
    // service back.
    std::optional<TServiceScope<IVXWorldVisibles, CBldgFogShown>> shown;
    if (fog) shown.emplace(g_WorldVisibles);
    for (const i32 radius : {INT32_MAX, INT32_MAX - 1000, INT32_MIN}) {
      CVXBuilding* shed = MakeBuilding("Shed", 0, {1000, 1000});
      ASSERT_NE(shed, nullptr);
      // The radius belongs to the class and is shared by every Shed, so it is set back to 100
      // before the next one is made.
      shed->GetScriptClass()->radius = radius;
      // Player 1 has explored nothing, so the answer must be no; a sum such as 1000 + INT32_MAX
      // that wrapped could search the wrong place.
      EXPECT_FALSE(shed->IsVisibleToPlayer(1)) << fog << " " << radius;
      shed->GetScriptClass()->radius = 100;
    }
  }
}

// ------------------------------------------------------------ owner

TEST_F(BldgTest, OwnerChangesOnlyWithTheWholeSettlement) {
  CVXBuilding* hall = MakeBuilding("Keep", 0);
  CVXBuilding* shed = MakeBuilding("Shed", 0, {1300, 1000});
  CVXSettlement* town = MakeTown(0, 0, 0, 0, {hall, shed});
  // Asked of one member, the change goes through the town and reaches the hall as well. A building
  // without a settlement, below, simply changes by itself.
  shed->SetPlayer(3);
  EXPECT_EQ(town->GetPlayerIndex(), 3);
  EXPECT_EQ(hall->GetPlayerIndex(), 3);
  EXPECT_EQ(shed->GetPlayerIndex(), 3);
  CVXBuilding* lone = MakeBuilding("Block", 0, {500, 500});
  lone->SetPlayer(5);
  EXPECT_EQ(lone->GetPlayerIndex(), 5);
}

}  // namespace
}  // namespace bldg_test
