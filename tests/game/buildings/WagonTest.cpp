// Wagons: loading at a friendly town hall capped by "max_load", the empty
// wagon's death, the load commands, the carries-food flag on every path
// (holders, feeding, saves, the map objects file), the capture's loyalty,
// the warehouses' mules and boats as wagons, and the saved form with its bad
// input.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/BuildingNatives.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXWagon.h"
#include "game/commands/CCmdRegistry.h"
#include "tests/game/buildings/SmallKindsFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CHashIni.h"

namespace kinds_test {
namespace {

using scriptobj_test::RunTypedIntScript;

// The keys the tests run with: scans every 100, steps every 200, at most 5
// points a step, 5 tenths per own military unit, full loyalty 1000.
constexpr char WAGON_KEYS[] =
    "WagonLoyaltyInterval=100\nWagonLoyaltyCapInterval=200\nWagonLoyaltyChangeCap=5\n"
    "WagonLoyaltyIncreasePerUnit=5\nLoyaltyWagonsInitial=1000\n";

class WagonTest : public KindsTest {
 public:
  // The texts run through Script() call wagon methods such as LoadGold and StartCapture, so the
  // wagon bindings have to be registered with the base fixture's own.
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return {&RegisterTeleportBindings, &RegisterWagonBindings};
  }

  // Builds on the base fixture, then swaps in the wagon data: files first, then classes, then
  // commands, then the carrier classes and constants. Later steps use what earlier ones loaded, so
  // the order matters.
  void SetUp() override {
    KindsTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    // Files of the same name already in the test's directory are replaced, so the loads below see
    // the wagon versions.
    std::filesystem::copy(FixtureDir() + "/wagons", dir->Path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // The assignment to classes destroys the registry it held before, so the global pointer is
    // cleared first and set again once the new one exists.
    g_SCRegistry = nullptr;
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
    DestroyCmdRegistry();
    ASSERT_EQ(CreateCmdRegistry("data/commands/"), nullptr);
    // Comes after LoadAll, since the classes of mules and boats are looked up among the loaded
    // ones. TearDown clears the pointers to them.
    CVXWarehouse::ResolveCarrierClasses();
    SetKeys(WAGON_KEYS);
    (void)TakeLog();
  }

  // Runs even when SetUp failed, hence the check for a map. Objects go before the settlements they
  // belong to, and the class pointers and constants are reset so that nothing carries over into
  // the next test.
  void TearDown() override {
    DestroyObjects();
    if (map) map->GetSettlements().clear();
    g_TraderClass = nullptr;
    g_ShipSClass = nullptr;
    ResetWagonConstants();
    KindsTest::TearDown();
  }

  // Reads the "GamePlay" lines into the wagons' constants.
  void SetKeys(const std::string& lines) {
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before Load reads it.
    std::ofstream("wagon_const.ini") << "[GamePlay]\n" << lines;
    CHashIni ini(8, 32);
    ASSERT_EQ(ini.Load("wagon_const.ini"), nullptr);
    // Replaces the whole set: a key that the lines leave out returns to its default and does not
    // keep the value of an earlier call.
    LoadWagonConstants(&ini);
  }

  // The default place is 200 away from the default hall of Town(), near enough for loading, so
  // tests that use both defaults get a wagon that can load.
  CVXWagon* Cart(i32 player = 0, TPoint at = {1000, 1000}) { return MakeAs<CVXWagon>("Cart", player, at); }

  // A town of the player around a town hall ("Forum") at the point.
  CVXSettlement* Town(i32 player, i32 gold, i32 food, TPoint at = {1200, 1000}) {
    CVXBuilding* hall = MakeBuilding("Forum", player, at);
    EXPECT_NE(hall, nullptr);
    CVXSettlement* town = MakeTown(player, gold, food, 10, {hall});
    // Loading looks for a town hall, so the fixture checks that the Forum really became the town's
    // central building.
    EXPECT_EQ(town->centralBuilding, hall->handle);
    return town;
  }

  // Runs the text with w the wagon; a text without an answer answers 0.
  static i32 Script(const std::string& text, const CVXWagon* wagon) {
    // A plain search for the word "return": texts that have it run unchanged, others get an answer
    // added so that they fit a script that returns an int. A null wagon is passed as HANDLE_NONE.
    const std::string body = text.find("return") == std::string::npos ? text + " return 0;" : text;
    return RunTypedIntScript(body, "Wagon w", {wagon ? wagon->handle : HANDLE_NONE});
  }

  // Reads the object's own flag. Whether the map's search sees it too is checked separately with
  // FindObjectsInCircle.
  bool Carries(const CVXWagon& wagon) const { return (wagon.dwFlags & MAPOBJ_CARRIES_FOOD) != 0; }
};

// ------------------------------------------------------------ loading

TEST_F(WagonTest, LoadsTakeWhatTheHallsWarehouseHasUpToMaxLoad) {
  struct Case {
    const char* what;
    const char* call;  // run with w
    i32 type;          // the cargo before (gold 0, food 1)
    i32 amount;        // 0: an empty wagon
    i32 gold;          // the warehouse's gold
    i32 food;
    i32 amountAfter;
    i32 goldAfter;
    i32 foodAfter;
    bool alive;
  };
  // The Cart's load is 40. With 30 on board and 50 asked, 10 are taken, which gives 40 on the
  // wagon and 90 left of 100. A wagon already at 60 keeps its 60 and the warehouse its 100. A
  // wagon that is still empty after the attempt dies.
  const Case cases[] = {
      {"50 asked, 40 loaded", "w.LoadGold(50);", 0, 0, 100, 0, 40, 60, 0, true},
      {"what the warehouse has", "w.LoadGold(50);", 0, 0, 10, 0, 10, 0, 0, true},
      {"up to the load", "w.LoadGold(50);", 0, 30, 100, 0, 40, 90, 0, true},
      {"food the same way", "w.LoadFood(15);", 1, 0, 0, 100, 15, 0, 85, true},
      {"more of the same goods", "w.LoadFood(50);", 1, 20, 0, 100, 40, 0, 80, true},
      {"no gold onto food", "w.LoadGold(10);", 1, 5, 100, 100, 5, 100, 100, true},
      {"over the load: nothing goes back", "w.LoadGold(10);", 0, 60, 100, 0, 60, 100, 0, true},
      {"a negative request takes nothing", "w.LoadGold(-5);", 0, 8, 100, 0, 8, 100, 0, true},
      {"empty and nothing got: it dies", "w.LoadGold(5);", 0, 0, 0, 0, 0, 0, 0, false},
      {"empty and a negative request: it dies", "w.LoadGold(-5);", 0, 0, 100, 0, 0, 100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXSettlement* town = Town(0, c.gold, c.food);
    CVXWagon* wagon = Cart();
    ASSERT_NE(wagon, nullptr);
    // Cargo is written straight into the fields because the rows need states that SetCargo is not
    // meant to produce here: an empty wagon that is still alive, and one loaded beyond its limit.
    wagon->type = c.type;
    wagon->amount = c.amount;
    const THandle handle = wagon->handle;
    (void)Script(c.call, wagon);
    EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_GOLD), c.goldAfter);
    EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_FOOD), c.foodAfter);
    EXPECT_EQ(!wagon->IsDead(), c.alive);
    // The script's answer and the field are checked apart, since a dead wagon answers scripts with
    // 0 whatever its fields hold.
    EXPECT_EQ(Script("return w.amount();", wagon), c.alive ? c.amountAfter : 0) << "a dead wagon answers 0";
    EXPECT_EQ(wagon->amount, c.amountAfter);
    ASSERT_EQ(HandleGet(handle), wagon) << "a dead wagon on the map lies dying";
    DestroyObjects();
    // Halls of the rows stand at the same point, so a town left over from this row could serve the
    // next row's wagon.
    map->GetSettlements().clear();
  }
}

TEST_F(WagonTest, LoadingNeedsAFriendlyTownHallNearOrTheHolderOfOne) {
  // Player 0's wagon; towns of player 0 (own), 1 (ally: relation bit 4) and
  // 2 (no bit); the hall near (200 away) or far (beyond the wagon's sight).
  players->players[0].relations[1] = 0x4;
  // A relation that is not zero but lacks bit 4, so the row for player 2 fails if any relation at
  // all were taken for an alliance.
  players->players[0].relations[2] = 0x1;
  struct Case {
    const char* what;
    i32 owner;
    TPoint hall;
    bool inHolder;  // the wagon stands inside the town's holder
    bool loads;
  };
  // The far hall is about 1273 away (900 on both axes). Inside a town's holder that distance does
  // not count, but the town's owner still has to be friendly.
  const Case cases[] = {
      {"own hall near", 0, {1200, 1000}, false, true},
      {"ally's hall near", 1, {1200, 1000}, false, true},
      {"other player's hall near", 2, {1200, 1000}, false, false},
      {"own hall far", 0, {1900, 1900}, false, false},
      {"inside its own town", 0, {1900, 1900}, true, true},
      {"inside another player's town", 2, {1900, 1900}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXSettlement* town = Town(c.owner, 100, 0, c.hall);
    CVXWagon* wagon = Cart();
    ASSERT_NE(wagon, nullptr);
    // With 5 gold on board a refused load leaves the wagon alive; an empty one would die and hide
    // the result.
    wagon->SetCargo(RESOURCE_GOLD, 5);
    if (c.inHolder) {
      ASSERT_EQ(wagon->EnterHolder(town->holder, true), 1);
    }
    EXPECT_EQ(wagon->FindLoadSource() != nullptr, c.loads);
    // 5 + 10 stays below the load of 40 and the town has 100 gold, so neither limit comes into
    // play and the answer depends on the source alone.
    EXPECT_EQ(wagon->Load(RESOURCE_GOLD, 10), c.loads ? 10 : 0);
    EXPECT_EQ(wagon->amount, c.loads ? 15 : 5);
    DestroyObjects();
    map->GetSettlements().clear();
  }
}

TEST_F(WagonTest, LoadCommandsAreOnOnlyNextToAFriendlyHallForTheGoodsCarried) {
  const i32 gold1 = CmdId("loadgold1");
  const i32 gold2 = CmdId("loadgold2");
  const i32 food1 = CmdId("loadfood1");
  const i32 food2 = CmdId("loadfood2");
  struct Case {
    const char* what;
    bool hall;
    i32 type;
    i32 amount;
    bool gold;
    bool food;
  };
  // An amount of 0 or less leaves both goods open. With cargo on board, the commands for the same
  // goods stay on and the others go off.
  const Case cases[] = {
      {"empty by a hall", true, RESOURCE_GOLD, 0, true, true},
      {"negative cargo counts as empty", true, RESOURCE_FOOD, -3, true, true},
      {"gold by a hall", true, RESOURCE_GOLD, 10, true, false},
      {"food by a hall", true, RESOURCE_FOOD, 10, false, true},
      {"empty without a hall", false, RESOURCE_GOLD, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The town has neither gold nor food: the commands ask for a friendly hall nearby, not for
    // stock in it.
    if (c.hall) (void)Town(0, 0, 0);
    CVXWagon* wagon = Cart();
    ASSERT_NE(wagon, nullptr);
    wagon->type = c.type;
    wagon->amount = c.amount;
    EXPECT_EQ(wagon->IsCommandEnabled(gold1), c.gold);
    EXPECT_EQ(wagon->IsCommandEnabled(gold2), c.gold);
    EXPECT_EQ(wagon->IsCommandEnabled(food1), c.food);
    EXPECT_EQ(wagon->IsCommandEnabled(food2), c.food);
    // Other commands are the script object's.
    EXPECT_TRUE(wagon->IsCommandEnabled(CmdId("tribute")));
    // Shows that the answer for other commands follows what was disabled on this object and is not
    // a fixed yes.
    wagon->DisableCommand(CmdId("tribute"));
    EXPECT_FALSE(wagon->IsCommandEnabled(CmdId("tribute")));
    DestroyObjects();
    map->GetSettlements().clear();
  }
}

TEST_F(WagonTest, OnlyWagonsCastToWagon) {
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  CVXScriptObj* soldier = Make("Military");
  // A failed cast is no script error; it gives a Wagon that is not valid. The same holds for an
  // object handle of none, which the last check passes in.
  const std::string cast = "Wagon w; w = o.AsWagon(); if (w.IsValid()) return 1; return 0;";
  EXPECT_EQ(scriptobj_test::RunObjIntScript(cast, wagon->handle), 1);
  EXPECT_EQ(scriptobj_test::RunObjIntScript(cast, soldier->handle), 0);
  EXPECT_EQ(scriptobj_test::RunObjIntScript(cast, HANDLE_NONE), 0);
}

// ------------------------------------------------------------ cargo and the empty wagon

TEST_F(WagonTest, AnEmptiedWagonDiesRatherThanSwitchGoods) {
  struct Case {
    const char* what;
    const char* call;
    bool editor;
    bool alive;
    i32 type;
    i32 amount;
    bool carries;
  };
  // Exactly 0 kills, outside the editor. A negative amount does not, but the carries-food flag
  // needs food above 0, so -5 leaves it off.
  const Case cases[] = {
      {"food set to 0 kills", "w.SetFood(0);", false, false, RESOURCE_FOOD, 0, false},
      {"gold set to 0 kills", "w.SetGold(0);", false, false, RESOURCE_GOLD, 0, false},
      {"a negative amount lives without the flag", "w.SetFood(-5);", false, true, RESOURCE_FOOD, -5, false},
      {"food", "w.SetFood(7);", false, true, RESOURCE_FOOD, 7, true},
      {"gold", "w.SetGold(7);", false, true, RESOURCE_GOLD, 7, false},
      {"the editor keeps an empty wagon", "w.SetFood(0);", true, true, RESOURCE_FOOD, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXWagon* wagon = Cart();
    ASSERT_NE(wagon, nullptr);
    // Starts with gold, so the food rows also switch the goods: SetFood(0) first makes it a food
    // wagon and then kills it, which the type check confirms.
    wagon->SetCargo(RESOURCE_GOLD, 3);
    {
      // The editor mode covers the script call alone; the checks after it run in the usual mode.
      TServiceScope<IVXWorldMode, TEditorMode> editor(g_WorldMode);
      editor.impl.editor = c.editor;
      (void)Script(c.call, wagon);
    }
    EXPECT_EQ(!wagon->IsDead(), c.alive);
    EXPECT_EQ(wagon->type, c.type);
    EXPECT_EQ(wagon->amount, c.amount);
    EXPECT_EQ(Carries(*wagon), c.carries);
    // For the first row the field still says food, which is 1, while the dead wagon answers 0.
    EXPECT_EQ(Script("return w.restype();", wagon), c.alive ? c.type : 0);
    DestroyObjects();
  }
  // A food wagon emptied by its buyers dies: it never turns into a gold wagon.
  CVXSettlement* town = Town(0, 500, 0);
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  wagon->SetCargo(RESOURCE_FOOD, 2);
  EXPECT_EQ(wagon->Load(RESOURCE_GOLD, 10), 0) << "food on board";
  // Goes through the carrier cargo service rather than the wagon's own method. The step from 2 to
  // 1 leaves it alive; the step to 0 kills it.
  g_CarrierCargo->SetCargo(*wagon, RESOURCE_FOOD, 1);
  g_CarrierCargo->SetCargo(*wagon, RESOURCE_FOOD, 0);
  EXPECT_TRUE(wagon->IsDead());
  EXPECT_EQ(Script("w.LoadGold(10); return w.amount();", wagon), 0);
  // The dead wagon's LoadGold took nothing, so the town still has its 500.
  EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_GOLD), 500);
}

TEST_F(WagonTest, MulesAndBoatsAreWagonsAndUnloadIntoTheWarehouse) {
  CVXSettlement* home = Town(0, 300, 300);
  CVXSettlement* away = Town(0, 0, 0, {1600, 1600});
  // Room for 60 food, less than the 100 a mule brings, so the unloading below has something to
  // lose.
  away->GetWarehouse()->maxStock[RESOURCE_FOOD] = 60;
  // Both carriers are asked to take 1000, more than the stock of 300. What they get is limited by
  // their own load, 100 for the mule and 250 for the boat, which leaves 200 food and 50 gold at
  // home.
  auto* mule = ObjectCast<CVXWagon>(home->GetWarehouse()->CreateCarrier(1000, RESOURCE_FOOD, false));
  auto* boat = ObjectCast<CVXWagon>(home->GetWarehouse()->CreateCarrier(1000, RESOURCE_GOLD, true));
  ASSERT_NE(mule, nullptr);
  ASSERT_NE(boat, nullptr);
  // The warehouse created these two, not the fixture's Make functions, so they are entered by hand
  // in the list of objects the fixture looks after.
  made.emplace_back(mule->handle, mule);
  made.emplace_back(boat->handle, boat);
  EXPECT_EQ(mule->type, RESOURCE_FOOD);
  EXPECT_EQ(mule->amount, 100);
  EXPECT_EQ(boat->type, RESOURCE_GOLD);
  EXPECT_EQ(boat->amount, 250);
  EXPECT_EQ(home->GetWarehouse()->GetStock(RESOURCE_FOOD), 200);
  EXPECT_EQ(home->GetWarehouse()->GetStock(RESOURCE_GOLD), 50);
  EXPECT_TRUE(Carries(*mule)) << "a food mule inside its holder";
  EXPECT_FALSE(mule->HasFlag(UNITFLAG_FEEDS)) << "a wagon never eats";
  // Unloading keeps what fits; the emptied mule dies.
  const THandle muleHandle = mule->handle;
  away->GetWarehouse()->UnloadCarrier(*mule);
  EXPECT_EQ(away->GetWarehouse()->GetStock(RESOURCE_FOOD), 60) << "what fits; the rest is lost";
  EXPECT_NE(HandleGet(muleHandle), mule) << "inside its holder the dead mule goes at once";
  // The mule no longer exists, so its entry has to go too, or the list would keep a pointer to a
  // destroyed object.
  made.erase(std::remove_if(made.begin(), made.end(), [&](const auto& m) { return m.first == muleHandle; }),
             made.end());
}

// ------------------------------------------------------------ the carries-food flag

TEST_F(WagonTest, TheCarriesFoodFlagFollowsTheCargoOnEveryPath) {
  struct Path {
    const char* what;
    // Returns the wagon to be checked, which may be another object than the one passed in (a
    // loaded one or a copy). The lambdas capture nothing, as a plain function pointer requires,
    // and so receive the fixture as t.
    CVXWagon* (*run)(WagonTest& t, CVXWagon& wagon);
  };
  const Path paths[] = {
      {"a saved game",
       [](WagonTest& t, CVXWagon& wagon) {
         const THandle h = wagon.handle;
         Bytes first;
         // The call fills first, and EXPECT_EQ takes both operands by reference, so the comparison
         // sees the filled bytes.
         EXPECT_EQ(t.SaveLoadSave(first), first);
         return ObjectCast<CVXWagon>(HandleGet(h));
       }},
      {"leaving a holder (the units' ration rule runs)",
       [](WagonTest& t, CVXWagon& wagon) {
         // The town has food in stock, so leaving its holder can hand the unit a ration. That rule
         // deals with a unit's own food and must not disturb the flag that stands for the cargo.
         CVXSettlement* town = t.Town(0, 0, 50);
         EXPECT_EQ(wagon.EnterHolder(town->holder, true), 1);
         EXPECT_EQ(wagon.ExitHolder(900, 900), 0);
         EXPECT_FALSE(wagon.IsInHolder());
         return &wagon;
       }},
      {"the unit's own food emptied",
       [](WagonTest&, CVXWagon& wagon) {
         // A unit's own food and a wagon's cargo are separate: with none of the first and 9 of the
         // second, the flag has to stay on when it is worked out again.
         wagon.food = 0;
         static_cast<CVXUnit&>(wagon).UpdateFoodFlag();
         return &wagon;
       }},
      {"a copy",
       [](WagonTest& t, CVXWagon& wagon) {
         auto* copy = ObjectCast<CVXWagon>(wagon.Clone());
         EXPECT_NE(copy, nullptr);
         if (!copy) return copy;
         t.made.emplace_back(copy->handle, copy);
         // A copy without a place is put where the original stands, since the circle search below
         // looks around its position.
         if (copy->Pos == g_NoPoint) copy->SetPosition(wagon.Pos, false, false);
         return copy;
       }},
      {"the map objects file",
       [](WagonTest&, CVXWagon& wagon) {
         const std::string attributes = scriptobj_test::ScriptObjWriteAttributes(wagon);
         // The flag and the amount are wiped after writing, so finding them again proves that
         // reading the attributes restored both.
         wagon.ClearFlags(MAPOBJ_CARRIES_FOOD);
         wagon.amount = 0;
         EXPECT_EQ(scriptobj_test::ScriptObjReadAttributes(wagon, attributes), nullptr) << attributes;
         return &wagon;
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    CVXWagon* wagon = Cart(0, {900, 900});
    ASSERT_NE(wagon, nullptr);
    wagon->SetCargo(RESOURCE_FOOD, 9);
    CVXWagon* after = path.run(*this, *wagon);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->amount, 9);
    EXPECT_TRUE(Carries(*after));
    EXPECT_FALSE(after->HasFlag(UNITFLAG_FEEDS));
    // The map cell knows too, so the food search finds it.
    TMapObjList found;
    // Searches by the flag within 10 of the wagon. This fails if the flag was set on the object
    // without the map being told.
    map->FindObjectsInCircle(found, after->Pos, 10, MAPOBJ_CARRIES_FOOD, nullptr, nullptr, -1);
    EXPECT_NE(std::find(found.begin(), found.end(), after), found.end());
    // The amount stays 9 and the goods alone change, so the flag has to depend on the type as well
    // as on the amount.
    after->SetCargo(RESOURCE_GOLD, 9);
    EXPECT_FALSE(Carries(*after));
    DestroyObjects();
  }
}

TEST_F(WagonTest, HungryUnitsEatFromAFoodWagonNearUntilItDies) {
  CVXWagon* wagon = Cart(0, {1000, 1000});
  ASSERT_NE(wagon, nullptr);
  wagon->SetCargo(RESOURCE_FOOD, 7);
  const THandle handle = wagon->handle;
  // Military units take a ration of 5.
  for (i32 expected : {2, 0}) {
    auto* unit = MakeAs<CVXUnit>("Military", 0, {1050, 1000});
    ASSERT_NE(unit, nullptr);
    // No food of its own and the feeding flag make this unit look for a meal. The step is called
    // directly instead of waiting for its thread.
    unit->food = 0;
    unit->SetFlag(UNITFLAG_FEEDS, true);
    unit->ArmyFeedingThread();
    // Of 7 food the first unit takes 5 and leaves 2. The second gets just those 2, less than a
    // full ration, and the wagon dies.
    EXPECT_EQ(unit->food, expected == 2 ? 5 : 2);
    EXPECT_EQ(wagon->amount, expected);
  }
  EXPECT_TRUE(wagon->IsDead()) << "the last food taken";
  EXPECT_FALSE(Carries(*wagon));
  EXPECT_EQ(HandleGet(handle), wagon) << "on the map it lies dying";
}

TEST_F(WagonTest, StarvationTakesFoodFromFoodWagonsOnly) {
  CVXBuilding* circle = MakeBuilding("Stonehenge", 0, {200, 200});
  ASSERT_NE(circle, nullptr);
  CVXWagon* full = Cart(0, {400, 400});
  CVXWagon* light = Cart(1, {1400, 400});
  CVXWagon* gold = Cart(0, {400, 1400});
  ASSERT_TRUE(full && light && gold);
  full->SetCargo(RESOURCE_FOOD, 50);
  light->SetCargo(RESOURCE_FOOD, 15);
  gold->SetCargo(RESOURCE_GOLD, 50);
  // Takes 20 from a food wagon, or what it has: 50 becomes 30 and 15 becomes 0. The light wagon
  // belongs to player 1, so the owner of the circle's player number gives no protection to others.
  StonehengeStarvation(*circle);
  EXPECT_EQ(full->amount, 30);
  EXPECT_EQ(light->amount, 0);
  EXPECT_TRUE(light->IsDead()) << "emptied by the spell";
  EXPECT_EQ(gold->amount, 50);
  EXPECT_FALSE(gold->IsDead());
}

// ------------------------------------------------------------ loyalty and capture

TEST_F(WagonTest, ALoyaltyStepMovesAtMostTheCapAndStaysWithinTheFullLoyalty) {
  struct Case {
    i32 loyalty;
    i32 collected;
    i32 cap;
    i32 full;
    i32 after;
  };
  // Loyalty, collected change and full loyalty are in tenths of a point, the cap is in whole
  // points. A cap of 5 therefore lets 50 tenths through: 1000 - 120 ends at 950. With a cap of
  // INT_MAX neither the conversion to tenths nor the sum may overflow.
  const Case cases[] = {
      {1000, -120, 5, 1000, 950},   // the rest of the change is dropped
      {1000, 120, 5, 1000, 1000},   // never above the full loyalty
      {30, -120, 5, 1000, 0},       // never below 0
      {500, 30, 5, 1000, 530},      // within the cap
      {500, -30, 0, 1000, 500},     // a cap of 0 changes nothing
      {500, INT_MIN, INT_MAX, 1000, 0},
      {500, INT_MAX, INT_MAX, 1000, 1000},
      {700, 50, 5, 600, 600},       // a loyalty above a lowered full loyalty comes down
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WagonSteppedLoyalty(c.loyalty, c.collected, c.cap, c.full), c.after)
        << c.loyalty << " " << c.collected << " " << c.cap << " " << c.full;
  }
}

TEST_F(WagonTest, ACaptureFollowsTheMilitaryAroundAndEndsWithoutEnemies) {
  CVXWagon* wagon = Cart(0, {1000, 1000});
  ASSERT_NE(wagon, nullptr);
  // Scripts see whole points, the field holds tenths: 1000 reads as 100.
  EXPECT_EQ(Script("return w.loyalty();", wagon), 100);
  // Out of range and negative changes are refused.
  EXPECT_EQ(Script("w.SetLoyalty(101); w.SetLoyalty(-1); w.DecreaseLoyalty(-4); return w.loyalty();", wagon), 100);
  EXPECT_EQ(wagon->capture, 0);
  // Two enemy soldiers near, one own soldier near and one own far beyond the
  // scan's 480.
  std::vector<CVXScriptObj*> enemies{Make("Military", 1, {1100, 1000}), Make("Military", 1, {1000, 1300})};
  (void)Make("Military", 0, {900, 1000});
  (void)Make("Military", 0, {1600, 1600});
  const u32 start = Now();
  (void)Script("w.DecreaseLoyalty(12);", wagon);
  EXPECT_EQ(wagon->capture, 1);
  // The field loyaltyCap holds the change collected so far, in tenths. Loyalty itself stays as it
  // is until the next loyalty step applies that change.
  EXPECT_EQ(wagon->loyaltyCap, -120);
  RunTo(start + 100);
  EXPECT_EQ(wagon->loyaltyCap, -115) << "one own soldier adds 5 tenths a scan";
  RunTo(start + 200);
  EXPECT_EQ(wagon->loyalty, 950) << "a step moves 50 tenths at most";
  // At 200 both threads are due. The step comes first, takes its 50 and clears the collected
  // change, and then the scan adds 5. The other order would leave 0 here.
  EXPECT_EQ(wagon->loyaltyCap, 5) << "the rest dropped; the scan after the step collected 5";
  EXPECT_EQ(Script("return w.loyalty();", wagon), 95);
  RunTo(start + 400);
  // The 5 left at 200 and the 5 from the scan at 300 go into the step at 400: 950 + 10.
  EXPECT_EQ(wagon->loyalty, 960) << "the own soldier wins back 5 + 5 tenths";
  // A second start changes nothing while the capture runs.
  (void)Script("w.StartCapture();", wagon);
  EXPECT_EQ(wagon->loyalty, 960);
  // The enemies leave: the next scan ends the capture with full loyalty.
  for (CVXScriptObj* enemy : enemies) enemy->SetPosition({1900, 200}, false, false);
  // The enemies are now about 1200 away, beyond the scan's 480. The scan at 500 finds none,
  // restores the full 1000 at once and removes both threads.
  RunTo(start + 500);
  EXPECT_EQ(wagon->capture, 0);
  EXPECT_EQ(wagon->loyalty, 1000);
  EXPECT_EQ(wagon->FindThread(WAGON_CAPTURE_THREAD_ID), nullptr);
  EXPECT_EQ(wagon->FindThread(WAGON_LOYALTY_THREAD_ID), nullptr);
  // Set by the scripts; stopped by them.
  (void)Script("w.SetLoyalty(20); w.StartCapture(); w.StopCapture();", wagon);
  // Stopping by script also restores the full loyalty, so the 20 points set just before are gone.
  EXPECT_EQ(wagon->loyalty, 1000);
  EXPECT_EQ(wagon->capture, 0);
}

TEST_F(WagonTest, MissingOrRefusedKeysKeepTheirDefaults) {
  SetKeys("WagonLoyaltyInterval=0\nWagonLoyaltyChangeCap=-3\nLoyaltyWagonsInitial=800\n");
  // An interval of 0 is refused. The key for loyaltyCapInterval is missing here, and its 200 from
  // SetUp gives way to the default of 1000.
  EXPECT_EQ(g_WagonConstants.loyaltyInterval, 1000);
  EXPECT_EQ(g_WagonConstants.loyaltyCapInterval, 1000);
  EXPECT_EQ(g_WagonConstants.changeCap, 5);
  EXPECT_EQ(g_WagonConstants.increasePerUnit, 5);
  EXPECT_EQ(g_WagonConstants.initial, 800);
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  // The initial loyalty is in tenths and taken over when a wagon is made, so the keys have to be
  // set before Cart().
  EXPECT_EQ(wagon->loyalty, 800);
}

// ------------------------------------------------------------ saved form

TEST_F(WagonTest, ASavedWagonLoadsBackWithItsCargoLoyaltyAndCapture) {
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  // An enemy has to stay near, or the first scan after the load would end the capture and restore
  // the full loyalty.
  std::vector<CVXScriptObj*> enemies{Make("Military", 1, {1100, 1000})};
  wagon->SetCargo(RESOURCE_FOOD, 17);
  wagon->SetLoyaltyPoints(73);
  // Collects -30 tenths and starts the capture by itself; there is no call to StartCapture.
  wagon->DecreaseLoyalty(3);
  // Stops halfway to the first scan at 100, so the save holds threads that are under way and a
  // change not yet applied.
  RunTo(Now() + 50);
  const THandle handle = wagon->handle;
  Bytes first;
  EXPECT_EQ(SaveLoadSave(first), first);
  auto* loaded = ObjectCast<CVXWagon>(HandleGet(handle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->type, RESOURCE_FOOD);
  EXPECT_EQ(loaded->amount, 17);
  EXPECT_EQ(loaded->loyalty, 730);
  EXPECT_EQ(loaded->loyaltyCap, -30);
  EXPECT_EQ(loaded->capture, 1);
  EXPECT_NE(loaded->FindThread(WAGON_CAPTURE_THREAD_ID), nullptr);
  EXPECT_NE(loaded->FindThread(WAGON_LOYALTY_THREAD_ID), nullptr);
  EXPECT_NE(loaded->FindThread(WAGON_COMMANDS_THREAD_ID), nullptr);
  EXPECT_TRUE(Carries(*loaded));
  // The capture goes on as before.
  RunTo(Now() + 200);
  // The step due 200 after the capture's start has run by now and applied the -30: 730 becomes
  // 700. No own soldier is near to add to it.
  EXPECT_EQ(loaded->loyalty, 700);
  WriteSeed(*loaded, "wagonsave", "capturing.sav");
}

TEST_F(WagonTest, SavesBeforeVersion101HaveNoCaptureAndBadCargoTypesAreRefused) {
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  wagon->SetCargo(RESOURCE_GOLD, 12);
  auto save = [&] { return PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(wagon, "obj"); }); };
  // The form with the capture off, kept for comparison with the wagon loaded from the older save.
  const Bytes off = save();
  wagon->capture = 1;
  Bytes older = save();
  // The record ends with amount, type, loyalty, the collected change and the
  // capture flag, each 32 bits, little-endian.
  const Bytes tail(older.end() - 20, older.end());
  // In order: amount 12, type 0 for gold, loyalty 0x03E8 = 1000, collected change 0, capture 1.
  EXPECT_EQ(tail, (Bytes{12, 0, 0, 0, 0, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  ASSERT_EQ(older.size(), off.size());
  // Cuts off the 1 just checked. If the loader still asked for the field under version 100, it
  // would run out of bytes.
  older.resize(older.size() - 4);  // "capture" is the record's last field
  CVXPersistent* loaded = nullptr;
  g_SavedGameVersion = 100;
  const TErrorId err = LoadInto(older, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); });
  // Put back before the result is asserted, because a failing ASSERT leaves the test and would
  // leave the old version set for later tests.
  g_SavedGameVersion = SAVED_GAME_VERSION;
  ASSERT_EQ(err, nullptr);
  auto* copy = ObjectCast<CVXWagon>(loaded);
  ASSERT_NE(copy, nullptr);
  made.emplace_back(copy->handle, copy);
  EXPECT_EQ(copy->capture, 0);
  EXPECT_EQ(copy->amount, 12);
  // Apart from the capture flag nothing was changed, so the loaded wagon has to save to the same
  // bytes as the original before its flag was set.
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(copy, "obj"); }), off);
  WriteSeed(*copy, "wagonsave", "gold.sav");
  // A cargo type other than gold or food, in a save and in the map objects file.
  for (i32 bad : {2, -1, 7}) {
    CVXWagon* spoilt = Cart();
    ASSERT_NE(spoilt, nullptr);
    spoilt->SetCargo(RESOURCE_FOOD, 3);
    // Written directly after SetCargo to get a type into the save that is neither 0 nor 1.
    spoilt->type = bad;
    const Bytes spoiled = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(spoilt, "obj"); });
    EXPECT_EQ(LoadInto(spoiled, [&](CVXPersistStream& s) { (void)s.PersistObject(nullptr, "obj"); }),
              ERR_INVALIDFORMAT)
        << bad;
    CVXWagon* fresh = Cart();
    ASSERT_NE(fresh, nullptr);
    const std::string attributes = "amount=\"5\" type=\"" + std::to_string(bad) + "\"";
    EXPECT_EQ(scriptobj_test::ScriptObjReadAttributes(*fresh, attributes), ERR_INVALIDFORMAT) << bad;
  }
}

TEST_F(WagonTest, ASavedLoyaltyLoadsWithinZeroToTheFullLoyalty) {
  // Capturing, so the loyalty thread is in the save, and its next step
  // further off than the checks below.
  SetKeys("WagonLoyaltyCapInterval=100000\nLoyaltyWagonsInitial=1000\n");
  // Values in between load unchanged, others move to the nearer end. The low 16 bits of 0x200002BC
  // are 700, which is in range, so the row also shows that the whole 32 bits are judged.
  const struct {
    i32 saved;
    i32 loaded;
  } cases[] = {
      {730, 730}, {0, 0}, {1000, 1000}, {-40, 0}, {1005, 1000}, {0x200002BC, 1000}, {std::numeric_limits<i32>::min(), 0},
  };
  for (const auto& c : cases) {
    CVXWagon* wagon = Cart();
    ASSERT_NE(wagon, nullptr);
    wagon->SetCargo(RESOURCE_FOOD, 17);
    wagon->StartCapture();
    // Set after StartCapture and straight into the field, so that the save holds this exact
    // number, in range or not.
    wagon->loyalty = c.saved;
    const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(wagon, "obj"); });
    CVXPersistent* loaded = nullptr;
    ASSERT_EQ(LoadInto(saved, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); }), nullptr)
        << c.saved;
    auto* copy = ObjectCast<CVXWagon>(loaded);
    ASSERT_NE(copy, nullptr);
    made.emplace_back(copy->handle, copy);
    EXPECT_NE(copy->FindThread(WAGON_LOYALTY_THREAD_ID), nullptr);
    EXPECT_EQ(copy->loyalty, c.loaded) << c.saved;
    EXPECT_EQ(Script("return w.loyalty();", copy), c.loaded / 10) << c.saved;
  }
}

TEST_F(WagonTest, ASavedThreadTableHoldsOnlyTheWagonsOwnIds) {
  // A table full of the wagon's own ids (its command script runs "idle")
  // loads, and its capture starts on it.
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  for (u32 id : {ANIM_THREAD_ID, RESCUE_THREAD_ID, UNIT_FOOD_THREAD_ID, UNIT_DAMAGE_MAGIC_THREAD_ID,
                 WAGON_CAPTURE_THREAD_ID, WAGON_LOYALTY_THREAD_ID, WAGON_COMMANDS_THREAD_ID}) {
    // A delay of 100000 lies beyond this test's time, so none of the threads fires and the table
    // stays as filled.
    ASSERT_NE(wagon->SetThreadDelay(id, 100000), nullptr) << id;
  }
  const THandle handle = wagon->handle;
  Bytes first;
  EXPECT_EQ(SaveLoadSave(first), first);
  auto* loaded = ObjectCast<CVXWagon>(HandleGet(handle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetThreadTableCount(), loaded->GetThreadCount()) << "the command script holds its slot";
  // The table has no free entry left. Starting the capture works because its two ids are already
  // in the table and are set anew, not added.
  loaded->DecreaseLoyalty(5);
  EXPECT_EQ(loaded->capture, 1);
  // The scan moved from 100000 ahead to the interval of 100, which shows that the entry from the
  // save was armed again.
  EXPECT_EQ(loaded->FindThread(WAGON_CAPTURE_THREAD_ID)->time, Now() + 100);
  loaded->ArmDamageMagicReset(HANDLE_NONE);
  loaded->StopCapture();
  EXPECT_EQ(loaded->loyalty, 1000);
  // A foreign id takes the room of one of the wagon's: the load is refused.
  for (i32 slot = 0; slot < loaded->GetMaxScripts(); ++slot) (void)loaded->KillThread(slot, 0, 0);
  // Fills up to the table's size and no further, so the count is valid and the load can be refused
  // only for the ids.
  for (u32 id = 900; loaded->GetThreadTableCount() < loaded->GetThreadCount(); ++id) {
    ASSERT_NE(loaded->SetThreadDelay(id, 100000), nullptr);
  }
  const Bytes foreign = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loaded, "obj"); });
  WriteSeed(*loaded, "wagonsave", "foreign.sav");
  EXPECT_EQ(LoadInto(foreign, [&](CVXPersistStream& s) { (void)s.PersistObject(nullptr, "obj"); }),
            ERR_INVALIDFORMAT);
}

TEST_F(WagonTest, TheMapObjectsFileHoldsAmountAndTypeFirst) {
  CVXWagon* wagon = Cart();
  ASSERT_NE(wagon, nullptr);
  ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*wagon, "AMOUNT=\"0\" Type=\"1\" UnitFlags=\"0\""), nullptr);
  EXPECT_EQ(wagon->amount, 0);
  EXPECT_EQ(wagon->type, RESOURCE_FOOD);
  EXPECT_FALSE(wagon->IsDead()) << "reading is no emptying";
  const std::string written = scriptobj_test::ScriptObjWriteAttributes(*wagon);
  // Starts-with test: amount and type come before Level, written in lower case although they were
  // read as "AMOUNT" and "Type".
  EXPECT_EQ(written.rfind("\r\n\tamount=\"0\"\r\n\ttype=\"1\"\r\n\tLevel=", 0), 0u) << written;
  // A map file without them keeps a new wagon's empty gold cargo.
  CVXWagon* plain = Cart();
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*plain, "player=\"1\""), nullptr);
  EXPECT_EQ(plain->type, RESOURCE_GOLD);
  EXPECT_EQ(plain->amount, 0);
  // The dump names the cargo.
  CStoreFile dump;
  wagon->Dump(dump);
  // Made as long as the dump beforehand, because Read copies into the string's own buffer. The
  // seek to the start is needed since the dump was just written to the same file.
  std::string text(dump.GetSize(), '\0');
  (void)dump.Seek(0, SEEK_FROM_START);
  (void)dump.Read(text.data(), dump.GetSize(), nullptr);
  EXPECT_NE(text.find("resource type=food\nresource amount=0\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kinds_test
