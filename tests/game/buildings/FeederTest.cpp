// The feeding wheel: its shape and constants, registration, the quanta with
// their food and health steps, foragers, persistence with its bad input, and
// the units' food search.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "engine/world/WorldLoadState.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingGame.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXFeeder.h"
#include "game/buildings/CVXInns.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/HolderFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace holder_test {
namespace {

void FeedWriteFile(const char* path, const char* text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// ZV_WRITE_CORPUS=1 keeps a save as a seed of the saved feeder fuzzer.
void FeedWriteSeed(const char* file, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/feedersave/" + file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The wheel of the worked example: Q 1000, food every 3000, health every 2000.
TVXFeederConstants FeedExampleConstants() {
  TVXFeederConstants c;
  c.quantum = 1000;
  c.foodInterval = 3000;
  c.healthInterval = 2000;
  c.healthDecrease = 7;
  c.healthInHolderFactor = 3;
  c.healthDropBoundPercent = 40;
  c.foodSearchFreq = 1000;
  c.foodSearchFreqVar = 0;
  return c;
}

// Food used by player, as the game's statistics count it.
class CFeedTestStats : public IVXBuildingGame {
 public:
  void AddSpent(i32 player, u32 gold, u32 food) override {
    (void)gold;
    foodUsed[player] += static_cast<i32>(food);
  }
  std::map<i32, i32> foodUsed;
};

// The game's current map folder, which the foraging keys name.
class CFeedTestMapFolder : public IVXInnsGame {
 public:
  std::string CurrentMapFolder() override { return "valley"; }
};

// The notifications' game: a clock that moves on at each question, and the console.
class CFeedTestNoticeParts : public IVXNotificationParts {
 public:
  u32 Now() override { return now += 10; }
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  u32 now = 0;
  std::vector<std::string> lines;
};

// A unit that does not search for food (as ships do).
class CFeedTestShip : public CVXUnit {
 public:
  using CVXUnit::CVXUnit;
  bool SearchesFood() const override { return false; }
};

class FeedTest : public HolderTest {
 public:
  void SetUp() override {
    HolderTest::SetUp();
    if (HasFatalFailure()) return;
    FeedWriteFile("data/classes/FeedEater.sc.xml",
                  "<class id=\"FeedEater\" parent=\"Military\" cpp_class=\"CVXUnit\">\n"
                  "  <properties max_food=\"8\" feeds=\"1\" feeding_speed=\"1\" sight=\"300\"/>\n</class>\n");
    FeedWriteFile("data/classes/FeedTwice.sc.xml",
                  "<class id=\"FeedTwice\" parent=\"FeedEater\" cpp_class=\"CVXUnit\">\n"
                  "  <properties feeding_speed=\"2\"/>\n</class>\n");
    FeedWriteFile("data/classes/FeedForager.sc.xml",
                  "<class id=\"FeedForager\" parent=\"FeedEater\" cpp_class=\"CVXUnit\">\n"
                  "  <properties shaman_food_gain=\"2\" max_food=\"5\"/>\n</class>\n");
    FeedWriteFile("data/classes/FeedNoEater.sc.xml",
                  "<class id=\"FeedNoEater\" parent=\"FeedEater\" cpp_class=\"CVXUnit\">\n"
                  "  <properties feeds=\"0\"/>\n</class>\n");
    for (const char* id : {"FeedEater", "FeedTwice", "FeedForager", "FeedNoEater"}) {
      const std::string path = std::string("data/classes/") + id + ".sc.xml";
      ASSERT_EQ(classes->AddClassFile(path.c_str(), id), nullptr) << id << TakeLog();
    }
    (void)TakeLog();
  }
  void TearDown() override {
    DestroyObjects();
    HolderTest::TearDown();
  }

  // A unit of the class at a point (g_NoPoint: off the map) with the food given.
  CVXUnit* Eater(const char* className, i32 food, TPoint pos = {1000, 1000}, i32 player = 0) {
    CVXUnit* unit = ObjectCast<CVXUnit>(Make(className, player, pos));
    unit->food = food;
    unit->UpdateFoodFlag();
    return unit;
  }
  // A unit of the class inside the town's holder.
  CVXUnit* Inside(CVXSettlement& town, const char* className, i32 food) {
    CVXUnit* unit = Eater(className, food, g_NoPoint, town.GetPlayerIndex());
    EXPECT_TRUE(town.GetHolder()->TakeIn(*unit, true));
    return unit;
  }
  // Whether the unit's food search is armed.
  static bool Searching(CVXUnit& unit) { return unit.FindThread(UNIT_FOOD_THREAD_ID) != nullptr; }

  TServiceScope<IVXBuildingGame, CFeedTestStats> stats{g_BuildingGame};
  TServiceScope<IVXInnsGame, CFeedTestMapFolder> mapFolder{g_InnsGame};
};

// ------------------------------------------------------------ shape and keys

TEST_F(FeedTest, WheelShapeIsTheLeastCommonMultipleOfTheCycles) {
  struct Case {
    i32 q, food, health;
    u32 e, d, n;
  };
  const Case cases[] = {
      {1000, 3000, 2000, 3, 2, 6},  // the worked example
      {1000, 2500, 1000, 3, 1, 3},  // cycles round up to whole quanta
      {1000, 1000, 1000, 1, 1, 1},
      {7, 30, 20, 5, 3, 15},
      {1000, 4000, 6000, 4, 6, 12},
  };
  for (const Case& c : cases) {
    TVXFeederConstants k;
    k.quantum = c.q;
    k.foodInterval = c.food;
    k.healthInterval = c.health;
    const TVXFeederShape shape = ComputeFeederShape(k);
    EXPECT_EQ(shape.foodCycle, c.e) << c.q << " " << c.food << " " << c.health;
    EXPECT_EQ(shape.healthCycle, c.d) << c.q << " " << c.food << " " << c.health;
    EXPECT_EQ(shape.slots, c.n) << c.q << " " << c.food << " " << c.health;
  }
}

TEST_F(FeedTest, KeysRefuseZeroOrEndlessIntervalsAndClampTheBound) {
  const TVXFeederConstants defaults;
  struct Case {
    const char* key;
    const char* value;
    i32 TVXFeederConstants::*field;
    i32 want;
  };
  const Case cases[] = {
      {"FeedinQuantIvl", "0", &TVXFeederConstants::quantum, defaults.quantum},
      {"DropFoodByOneIvl", "0", &TVXFeederConstants::foodInterval, defaults.foodInterval},
      {"HealthDropIvl", "-5", &TVXFeederConstants::healthInterval, defaults.healthInterval},
      {"FeedinQuantIvl", "250", &TVXFeederConstants::quantum, 250},
      {"HealthDropBoundPercent", "150", &TVXFeederConstants::healthDropBoundPercent, 100},
      {"HealthDropBoundPercent", "-3", &TVXFeederConstants::healthDropBoundPercent, 0},
      {"FoodSearchFreqVar", "-1", &TVXFeederConstants::foodSearchFreqVar, 0},
      {"HealthDecrease", "9", &TVXFeederConstants::healthDecrease, 9},
  };
  for (const Case& c : cases) {
    CHashIni ini{8, 32};
    ASSERT_EQ(ini.SetString("GamePlay", c.key, c.value), nullptr);
    TVXFeederConstants read;
    LoadFeederConstants(&ini, read);
    EXPECT_EQ(read.*c.field, c.want) << c.key << "=" << c.value;
    const TVXFeederShape shape = ComputeFeederShape(read);
    EXPECT_GT(shape.slots, 0u) << c.key << "=" << c.value;
  }
  // Cycles whose common multiple would be an endless wheel fall back to the
  // default intervals together, and the refusal names the key.
  CHashIni ini{8, 32};
  ASSERT_EQ(ini.SetString("GamePlay", "FeedinQuantIvl", "1"), nullptr);
  ASSERT_EQ(ini.SetString("GamePlay", "DropFoodByOneIvl", "65537"), nullptr);
  ASSERT_EQ(ini.SetString("GamePlay", "HealthDropIvl", "65539"), nullptr);
  (void)TakeLog();
  TVXFeederConstants read;
  LoadFeederConstants(&ini, read);
  EXPECT_EQ(read.quantum, defaults.quantum);
  EXPECT_EQ(read.foodInterval, defaults.foodInterval);
  EXPECT_EQ(read.healthInterval, defaults.healthInterval);
  EXPECT_NE(TakeLog().find("FeedinQuantIvl"), std::string::npos);
  // The same values handed to a feeder directly are refused alike.
  TVXFeederConstants endless;
  endless.quantum = 1;
  endless.foodInterval = 65537;
  endless.healthInterval = 65539;
  CVXFeeder feeder(endless);
  EXPECT_EQ(feeder.GetSlots().size(), ComputeFeederShape(defaults).slots);
}

// ------------------------------------------------------------ registration

TEST_F(FeedTest, UnitsStandInTheWheelFeedingSpeedTimesSpreadEvenly) {
  CVXFeeder feeder(FeedExampleConstants());
  ASSERT_EQ(feeder.GetSlots().size(), 6u);
  CVXUnit* a = Eater("FeedEater", 8);
  CVXUnit* b = Eater("FeedEater", 8);
  CVXUnit* twice = Eater("FeedTwice", 8);
  CVXUnit* none = Eater("FeedNoEater", 8);
  feeder.AddUnit(*a);
  feeder.AddUnit(*b);
  feeder.AddUnit(*twice);
  feeder.AddUnit(*none);
  feeder.AddUnit(*a);  // counted again, but stands in the wheel once
  EXPECT_EQ(feeder.total_unit_count, 5u);
  const auto& slots = feeder.GetSlots();
  // a in the first empty slot, b in the next, twice in slots 2 and 2 + 6 / 2.
  EXPECT_EQ(slots[0], std::vector<THandle>{a->handle});
  EXPECT_EQ(slots[1], std::vector<THandle>{b->handle});
  EXPECT_EQ(slots[2], std::vector<THandle>{twice->handle});
  EXPECT_EQ(slots[5], std::vector<THandle>{twice->handle});
  EXPECT_EQ(feeder.CountEntries(none->handle), 0u);

  // Leaving takes every entry and ends the unit's food search.
  feeder.ScheduleFoodSearch(*twice);
  ASSERT_TRUE(Searching(*twice));
  feeder.RemoveUnit(*twice);
  EXPECT_EQ(feeder.CountEntries(twice->handle), 0u);
  EXPECT_FALSE(Searching(*twice));
  EXPECT_EQ(feeder.total_unit_count, 4u);
}

TEST_F(FeedTest, BalancingMovesHalfTheDifferenceFromTheLargerSlot) {
  struct Case {
    u32 a, b, wantA, wantB;
  };
  const Case cases[] = {{4, 0, 2, 2}, {3, 2, 3, 2}, {0, 5, 2, 3}, {6, 1, 4, 3}};
  for (const Case& c : cases) {
    CVXFeeder feeder(FeedExampleConstants());
    THandle next = 1;
    for (u32 i = 0; i < c.a; ++i) feeder.slots[0].push_back(next++);
    for (u32 i = 0; i < c.b; ++i) feeder.slots[1].push_back(next++);
    const std::vector<THandle> largerFront = c.a >= c.b ? feeder.slots[0] : feeder.slots[1];
    feeder.BalanceSlots(0);
    EXPECT_EQ(feeder.slots[0].size(), c.wantA) << c.a << "/" << c.b;
    EXPECT_EQ(feeder.slots[1].size(), c.wantB) << c.a << "/" << c.b;
    // The moved entries come from the front of the larger slot, in order.
    const std::vector<THandle>& smaller = c.a >= c.b ? feeder.slots[1] : feeder.slots[0];
    const u32 moved = (std::max(c.a, c.b) - std::min(c.a, c.b)) / 2;
    if (moved >= 1) {
      EXPECT_TRUE(std::equal(largerFront.begin(), largerFront.begin() + moved, smaller.end() - moved))
          << c.a << "/" << c.b;
    }
  }
}

// ------------------------------------------------------------ the quanta

TEST_F(FeedTest, EveryEntryEatsOncePerFoodCycleAndHealsOncePerHealthCycle) {
  CVXFeeder feeder(FeedExampleConstants());
  std::vector<CVXUnit*> units;
  for (i32 i = 0; i < 6; ++i) {
    units.push_back(Eater("FeedEater", 8));
    units.back()->health = 50;
    feeder.AddUnit(*units.back());
  }
  CVXUnit* twice = Eater("FeedTwice", 8);
  feeder.AddUnit(*twice);
  // Each quantum: two slots eat, three heal.
  feeder.Tick();
  EXPECT_EQ(feeder.GetNextTick(), 1000u);
  EXPECT_EQ(feeder.cf_quant, 2u);
  EXPECT_EQ(feeder.ch_quant, 3u);
  std::vector<i32> food, health;
  for (CVXUnit* u : units) food.push_back(u->food);
  for (CVXUnit* u : units) health.push_back(u->health);
  EXPECT_EQ(food, (std::vector<i32>{7, 7, 8, 8, 8, 8}));
  EXPECT_EQ(health, (std::vector<i32>{57, 57, 57, 50, 50, 50}));
  // A food cycle (3 quanta) feeds everyone once; the unit of speed 2 eats twice.
  feeder.Tick();
  feeder.Tick();
  for (CVXUnit* u : units) EXPECT_EQ(u->food, 7);
  EXPECT_EQ(twice->food, 6);
  EXPECT_EQ(feeder.GetNextTick(), 3000u);
  EXPECT_EQ(feeder.curr_quant, 3u);
  EXPECT_EQ(stats.impl.foodUsed[0], 8);
}

TEST_F(FeedTest, AUnitInATownEatsFromTheWarehouseThenItsOwnFoodThenAWagon) {
  CVXFeeder feeder(FeedExampleConstants());
  CVXSettlement* town = MakeTown(3, 10, 0, 1);
  CVXUnit* unit = Inside(*town, "FeedEater", 2);
  CVXUnit* wagon = Inside(*town, "FeedNoEater", 0);
  cargo.SetCargo(*wagon, RESOURCE_FOOD, 2);
  ASSERT_EQ(unit->GetPlayerIndex(), 3);
  // (warehouse food after, unit food after, wagon cargo after, searching)
  struct Step {
    i32 stock, food, wagonCargo;
    bool searching;
  };
  const Step steps[] = {
      {0, 2, 2, false},  // the warehouse's last food; the unit keeps its own
      {0, 1, 2, false},  // then its own
      {0, 0, 2, true},   // the last of it arms the search and clears the flag
      {0, 0, 1, true},   // then the wagon's
      {0, 0, 0, true},
      {0, 0, 0, true},   // nothing left: nothing happens
  };
  i32 n = 0;
  for (const Step& step : steps) {
    feeder.FoodStep(*unit);
    EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_FOOD), step.stock) << n;
    EXPECT_EQ(unit->food, step.food) << n;
    EXPECT_EQ(cargo.CargoAmount(*wagon), step.wagonCargo) << n;
    EXPECT_EQ(Searching(*unit), step.searching) << n;
    EXPECT_EQ((unit->dwFlags & MAPOBJ_CARRIES_FOOD) != 0, unit->food > 0) << n;
    ++n;
  }
  EXPECT_EQ(stats.impl.foodUsed[3], 5);
}

TEST_F(FeedTest, ALastMealArmsTheSearchUnlessTheUnitNeverSearches) {
  CVXFeeder feeder(FeedExampleConstants());
  CVXUnit* unit = Eater("FeedEater", 1);
  auto* ship = new CFeedTestShip(classes->FindClass("FeedEater"));
  made.emplace_back(ship->handle, ship);
  ship->food = 1;
  feeder.FoodStep(*unit);
  feeder.FoodStep(*ship);
  EXPECT_EQ(unit->food, 0);
  EXPECT_EQ(ship->food, 0);
  EXPECT_TRUE(Searching(*unit));
  EXPECT_FALSE(Searching(*ship));
  // The search falls due after "FoodSearchFreq" (its random part is 0 here).
  EXPECT_EQ(unit->FindThread(UNIT_FOOD_THREAD_ID)->time, Now() + 1000);
}

TEST_F(FeedTest, HealthStepsHealTheFedAndStarveOthersDownToTheirBound) {
  CVXSettlement* stocked = MakeTown(0, 10, 0, 5);
  CVXSettlement* empty = MakeTown(0, 10, 0, 0);
  struct Case {
    const char* name;
    const char* cls;
    i32 food;
    CVXSettlement* town;
    bool feeds;
    i32 health;
    i32 want;
  };
  // maxhealth 100, HealthDecrease 7, in a holder x3, bound 40 percent.
  const Case cases[] = {
      {"fed by itself", "FeedEater", 2, nullptr, true, 50, 57},
      {"fed, capped at the maximum", "FeedEater", 2, nullptr, true, 96, 100},
      {"fed by itself inside", "FeedEater", 2, empty, true, 50, 71},
      {"fed by the warehouse", "FeedEater", 0, stocked, true, 50, 71},
      {"starving", "FeedEater", 0, nullptr, true, 100, 93},
      {"starving in an empty town", "FeedEater", 0, empty, true, 100, 93},
      {"starving down to the bound", "FeedEater", 0, nullptr, true, 45, 40},
      {"at the bound", "FeedEater", 0, nullptr, true, 40, 40},
      {"below the bound", "FeedEater", 0, nullptr, true, 30, 30},
      {"without the feeds flag", "FeedEater", 0, nullptr, false, 100, 100},
      {"a forager never starves", "FeedForager", 0, nullptr, true, 50, 57},
  };
  CVXFeeder feeder(FeedExampleConstants());
  for (const Case& c : cases) {
    CVXUnit* unit = c.town ? Inside(*c.town, c.cls, c.food) : Eater(c.cls, c.food);
    unit->SetFlag(UNITFLAG_FEEDS, c.feeds);
    unit->health = c.health;
    feeder.HealthStep(*unit);
    EXPECT_EQ(unit->health, c.want) << c.name;
  }
  // Health steps consume nothing.
  EXPECT_EQ(stocked->GetWarehouse()->GetStock(RESOURCE_FOOD), 5);
}

TEST_F(FeedTest, AWagonInTheHolderFeedsItsUnitsWhenTheTownHasNoFood) {
  CVXFeeder feeder(FeedExampleConstants());
  CVXSettlement* town = MakeTown(0, 10, 0, 0);
  CVXUnit* unit = Inside(*town, "FeedEater", 0);
  CVXUnit* wagon = Inside(*town, "FeedNoEater", 0);
  unit->health = 50;
  feeder.HealthStep(*unit);
  EXPECT_EQ(unit->health, 43);
  cargo.SetCargo(*wagon, RESOURCE_FOOD, 1);
  feeder.HealthStep(*unit);
  EXPECT_EQ(unit->health, 64);
  EXPECT_EQ(cargo.CargoAmount(*wagon), 1);
}

TEST_F(FeedTest, ForagersGatherOnlyOnceTheirOwnerResearchedForaging) {
  CVXFeeder feeder(FeedExampleConstants());
  CVXUnit* mine = Eater("FeedForager", 0, {1000, 1000}, 0);
  CVXUnit* theirs = Eater("FeedForager", 4, {1000, 1000}, 1);
  CVXEnvironment env;
  CVXEnvironment* const previous = g_Environment;
  g_Environment = &env;
  feeder.FoodStep(*mine);
  EXPECT_EQ(mine->food, 0);
  // Player index 1 is "Player2"; a key of another map, or another word, does not count.
  env.SetRaw("/valley/Player2/Foraging", "researched");
  env.SetRaw("/valley/Player1/Foraging", "started");
  env.SetRaw("/glade/Player1/Foraging", "researched");
  feeder.FoodStep(*mine);
  feeder.FoodStep(*theirs);
  EXPECT_EQ(mine->food, 0);  // never eats, never gathers
  EXPECT_EQ(theirs->food, 5);  // 4 + 2, capped at "max_food"
  EXPECT_TRUE(theirs->dwFlags & MAPOBJ_CARRIES_FOOD);
  EXPECT_FALSE(Searching(*mine));
  EXPECT_TRUE(stats.impl.foodUsed.empty());
  g_Environment = previous;
}

// ------------------------------------------------------------ persistence

TEST_F(FeedTest, TheWheelKeepsItsSlotsAndShapeThroughASave) {
  CVXFeeder feeder(FeedExampleConstants());
  std::vector<CVXUnit*> units;
  for (const char* cls : {"FeedEater", "FeedTwice", "FeedEater"}) {
    units.push_back(Eater(cls, 8));
    feeder.AddUnit(*units.back());
  }
  feeder.Tick();
  feeder.Tick();
  // The units go first on the stream, as the map saves them before the wheel.
  const auto persist = [&](CVXPersistStream& s, CVXFeeder& wheel) {
    for (CVXUnit*& u : units) {
      CVXPersistent* read = s.PersistObject(u, "unit");
      if (s.loading) u = ObjectCast<CVXUnit>(read);
    }
    wheel.Persist(s);
  };
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { persist(s, feeder); });
  const std::vector<std::vector<THandle>> slots = feeder.GetSlots();
  DestroyObjects();
  HandleTableReset();
  // Loaded under other intervals, it keeps the wheel it was saved with.
  TVXFeederConstants other = FeedExampleConstants();
  other.foodInterval = 5000;
  CVXFeeder back(other);
  ASSERT_EQ(back.GetSlots().size(), 10u);
  {
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { persist(s, back); }), nullptr);
  }
  for (CVXUnit* u : units) made.emplace_back(u->handle, u);
  EXPECT_EQ(back.GetSlots(), slots);
  EXPECT_EQ(back.GetShape().slots, 6u);
  EXPECT_EQ(back.GetShape().foodCycle, 3u);
  EXPECT_EQ(back.GetShape().healthCycle, 2u);
  EXPECT_EQ(back.GetNextTick(), 2000u);
  EXPECT_EQ(back.cf_quant, feeder.cf_quant);
  EXPECT_EQ(back.ch_quant, feeder.ch_quant);
  EXPECT_EQ(back.curr_quant, 2u);
  EXPECT_EQ(back.total_unit_count, 3u);
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { persist(s, back); }), saved);
  // The seed holds the units inline, without their script threads: the
  // fuzzer has no scripts.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    for (CVXUnit* u : units) {
      for (i32 slot = 0; slot < u->GetMaxScripts(); ++slot) (void)u->KillThread(slot, 0, 0);
    }
    FeedWriteSeed("wheel.sav", PersistSave(back));
  }
}

TEST_F(FeedTest, ALoadRefusesABrokenWheel) {
  CVXFeeder feeder(FeedExampleConstants());
  CVXUnit* unit = Eater("FeedEater", 8);
  feeder.AddUnit(*unit);
  const Bytes good = PersistSave([&](CVXPersistStream& s) {
    (void)s.PersistObject(unit, "unit");
    feeder.Persist(s);
  });
  // The wheel's words after the unit: five counters, then slots, e and d.
  const u32 at =
      static_cast<u32>(PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(unit, "unit"); }).size());
  const u32 cf = at + 4, slotsAt = at + 20, foodAt = at + 24, countAt = at + 32;
  struct Case {
    const char* name;
    u32 offset;
    u32 value;
    TErrorId want;
  };
  const Case cases[] = {
      {"no slots", slotsAt, 0, ERR_INVALIDFORMAT},
      {"slots beyond the limit", slotsAt, FEEDER_MAX_SLOTS + 1, ERR_INVALIDFORMAT},
      {"a cycle that does not divide", foodAt, 4, ERR_INVALIDFORMAT},
      {"a zero cycle", foodAt, 0, ERR_INVALIDFORMAT},
      {"food slot outside the wheel", cf, 6, ERR_INVALIDFORMAT},
      {"more slots than the bytes", slotsAt, 60000, ERR_READFAIL},
      {"a count beyond the bytes", countAt, 0x10000000, ERR_READFAIL},
  };
  DestroyObjects();
  HandleTableReset();
  for (const Case& c : cases) {
    Bytes bytes = good;
    for (u32 i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<u8>(c.value >> (8 * i));
    CVXFeeder back(FeedExampleConstants());
    CVXUnit* read = nullptr;
    CLoadingSavedGameScope loading;
    EXPECT_EQ(PersistLoad(bytes,
                          [&](CVXPersistStream& s) {
                            read = ObjectCast<CVXUnit>(s.PersistObject(nullptr, "unit"));
                            back.Persist(s);
                          }),
              c.want)
        << c.name;
    delete read;
    HandleTableReset();
  }
}

TEST_F(FeedTest, ALoadRefusesAWheelUnitTheHandleTableDoesNotHold) {
  CVXFeeder feeder(FeedExampleConstants());
  CVXUnit* unit = Eater("FeedEater", 8);
  feeder.AddUnit(*unit);
  // The entry's unit is written inline in its slot without a handle: loaded,
  // no handle reaches it and the stream ends it.
  const THandle own = unit->handle;
  unit->handle = HANDLE_NONE;
  const Bytes bytes = PersistSave(feeder);
  unit->handle = own;
  DestroyObjects();
  HandleTableReset();
  CVXFeeder back(FeedExampleConstants());
  CLoadingSavedGameScope loading;
  EXPECT_EQ(PersistLoad(back, bytes), ERR_INVALIDFORMAT);
}

// ------------------------------------------------------------ the food search

class FoodSearchTest : public FeedTest {
 public:
  void SetUp() override {
    FeedTest::SetUp();
    if (HasFatalFailure()) return;
    // A map made while feeding runs has its wheel.
    feeding = std::make_unique<CVXFeedingServices>();
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    FeedWriteFile("data/vxNotifications.xml",
                  "<notifications>\n"
                  "  <notification id=\"army starving\" text=\"starving\" activetime=\"0\"/>\n"
                  "</notifications>\n");
    LoadNotifications();
    buildingRow = std::make_unique<CVXClassFactoryRegistration>("CVXBuilding", &MakeBuilding);
    FeedWriteFile("data/classes/FeedHall.sc.xml",
                  "<class id=\"FeedHall\" parent=\"Soldier\" cpp_class=\"CVXBuilding\"/>\n");
    ASSERT_EQ(classes->AddClassFile("data/classes/FeedHall.sc.xml", "FeedHall"), nullptr) << TakeLog();
  }
  void TearDown() override {
    UnloadNotifications();
    DestroyObjects();
    if (map) map->GetSettlements().clear();
    feeding.reset();
    buildingRow.reset();
    FeedTest::TearDown();
  }
  std::unique_ptr<CVXFeedingServices> feeding;
  TServiceScope<IVXNotificationParts, CFeedTestNoticeParts> notices{g_NotificationParts};
  std::unique_ptr<CVXClassFactoryRegistration> buildingRow;
};

TEST_F(FoodSearchTest, AFriendGivesHalfItsFoodUpToARation) {
  struct Case {
    const char* name;
    i32 friendFood;
    i32 friendPlayer;
    TPoint friendAt;
    i32 got;
    i32 friendLeft;
  };
  // The ration is 8 ("max_food"); the searcher's sight 300 + 512.
  const Case cases[] = {
      {"half of 10", 10, 0, {1200, 1000}, 5, 5},
      {"a ration at most", 30, 0, {1200, 1000}, 8, 22},
      {"one unit of food is not shared", 1, 0, {1200, 1000}, 0, 1},
      {"another player's unit", 10, 1, {1200, 1000}, 0, 10},
      {"out of sight", 10, 0, {1000, 1500}, 0, 10},
  };
  for (const Case& c : cases) {
    CVXUnit* hungry = Eater("FeedEater", 0);
    CVXUnit* other = Eater("FeedEater", c.friendFood, c.friendAt, c.friendPlayer);
    hungry->ArmyFeedingThread();
    EXPECT_EQ(hungry->food, c.got) << c.name;
    EXPECT_EQ(other->food, c.friendLeft) << c.name;
    EXPECT_EQ((hungry->dwFlags & MAPOBJ_CARRIES_FOOD) != 0, c.got > 0) << c.name;
    EXPECT_EQ(Searching(*hungry), c.got == 0) << c.name;
    DestroyObjects();
  }
}

TEST_F(FoodSearchTest, ASightAtTheTopReachesFarFriendsWithoutWrapping) {
  // The search adds a margin to the sight that scripts and class files set.
  for (const i32 sight : {INT32_MAX, INT32_MAX - 511, INT32_MAX - 512}) {
    CVXUnit* hungry = Eater("FeedEater", 0);
    CVXUnit* other = Eater("FeedEater", 10, {1000, 1900});
    hungry->sight = sight;
    hungry->ArmyFeedingThread();
    EXPECT_EQ(hungry->food, 5) << sight;
    EXPECT_EQ(other->food, 5) << sight;
    DestroyObjects();
  }
}

TEST_F(FoodSearchTest, AFriendlyTownsWarehouseComesFirstAndGivesWhatItHas) {
  struct Case {
    const char* name;
    i32 townPlayer;
    i32 stock;
    i32 got;
    i32 stockLeft;
    i32 friendLeft;
  };
  // The ration is 8; a friend with 10 food stands by.
  const Case cases[] = {
      {"less than a ration", 0, 3, 3, 0, 10},
      {"a full ration", 0, 50, 8, 42, 10},
      {"an empty warehouse", 0, 0, 5, 0, 5},
      {"another player's town", 1, 50, 5, 50, 5},
  };
  for (const Case& c : cases) {
    CVXSettlement* town = MakeTown(c.townPlayer, 10, 0, c.stock);
    auto* hall = ObjectCast<CVXBuilding>(Make("FeedHall", c.townPlayer, {1300, 1000}));
    ASSERT_NE(hall, nullptr);
    town->AddBuilding(hall->handle);
    CVXUnit* hungry = Eater("FeedEater", 0);
    CVXUnit* other = Eater("FeedEater", 10, {900, 1000});
    hungry->ArmyFeedingThread();
    EXPECT_EQ(hungry->food, c.got) << c.name;
    EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_FOOD), c.stockLeft) << c.name;
    EXPECT_EQ(other->food, c.friendLeft) << c.name;
    DestroyObjects();
    map->GetSettlements().clear();
  }
}

TEST_F(FoodSearchTest, AUnitInAnOrdinaryHolderOnlyReschedules) {
  CVXSettlement* town = MakeTown(0, 10, 0, 50);
  CVXUnit* unit = Inside(*town, "FeedEater", 0);
  Eater("FeedEater", 10, {1000, 1000});
  unit->ArmyFeedingThread();
  EXPECT_EQ(unit->food, 0);
  EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_FOOD), 50);
  EXPECT_TRUE(Searching(*unit));
  // Rescheduling in a holder is no failed search: nothing is posted.
  EXPECT_TRUE(notices.impl.lines.empty());
}

TEST_F(FoodSearchTest, EveryFailedSearchOfTheLocalPlayersUnitPostsArmyStarving) {
  CVXUnit* mine = Eater("FeedEater", 0, {1000, 1000}, 0);
  CVXUnit* theirs = Eater("FeedEater", 0, {1500, 1500}, 1);
  for (i32 i = 0; i < 3; ++i) {
    mine->ArmyFeedingThread();
    theirs->ArmyFeedingThread();
  }
  EXPECT_EQ(notices.impl.lines, (std::vector<std::string>{"starving", "starving", "starving"}));
  EXPECT_EQ(GetNotifications()->LastX(), 1000);
  // A unit without the feeds flag does not search at all; one with food ends it.
  mine->SetFlag(UNITFLAG_FEEDS, false);
  mine->ArmyFeedingThread();
  theirs->food = 2;
  theirs->ArmyFeedingThread();
  EXPECT_EQ(notices.impl.lines.size(), 3u);
}

TEST_F(FoodSearchTest, UnitsEnterAndLeaveTheirMapsWheelThroughTheirLife) {
  CVXFeeder* wheel = GetMapFeeder(map.get());
  ASSERT_NE(wheel, nullptr);
  CVXUnit* a = Eater("FeedEater", 8);
  CVXUnit* b = Eater("FeedTwice", 8);
  EXPECT_EQ(wheel->CountEntries(a->handle), 1u);
  EXPECT_EQ(wheel->CountEntries(b->handle), 2u);
  EXPECT_EQ(wheel->total_unit_count, 2u);
  const THandle aHandle = a->handle;
  a->RemoveFromMap();
  EXPECT_EQ(wheel->CountEntries(aHandle), 0u);
  delete a;  // off the map, the object is its taker's
  b->Die();
  EXPECT_EQ(wheel->CountEntries(b->handle), 0u);
  // The thread 31 the wheel arms runs the search.
  CVXUnit* c = Eater("FeedEater", 0);
  Eater("FeedEater", 6, {1100, 1000});
  wheel->ScheduleFoodSearch(*c);
  RunTo(Now() + 5000);
  EXPECT_EQ(c->food, 3);
  // A map going takes its wheel first; its units find none to leave.
  const THandle handle = c->handle;
  map.reset();
  g_CurrentMap = nullptr;
  made.erase(std::remove_if(made.begin(), made.end(), [&](const auto& m) { return !HandleGet(m.first); }),
             made.end());
  EXPECT_EQ(HandleGet(handle), nullptr);
}

}  // namespace
}  // namespace holder_test
