/*
 * Checks how game objects are put on a random map, from the choice of the next rule to the
 * finished objects, their positions and the report. Two plain tests feed number tables to the
 * phase picker and the spread measure. The others use a fixture that builds a fresh 8192 map with
 * five equal classes, two strongholds and flat influence before each test. Tests of the placement
 * make their own CGameObjectPlacement over that world and drive it through Run or through its
 * single steps, then compare the map's objects with the rules' own records. Seeded draws serve
 * checks of general limits, scripted draws those that need exact positions or draw counts.
 */
#include "game/randommap/GameObjectPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/InfluenceMap.h"
#include "game/randommap/PlacementScript.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "tests/game/randommap/WorldClassesFixture.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

using template_fixtures::CScriptedRandom;

namespace {

// Every class's entity: one pass cell at the origin.
struct TDotEntities final : IVXWorldEntities {
  TDotEntities() {
    dot.passGrid = std::make_unique<VXGrid<16, 1>>(TVXEntityDesc::PASS_GRID_SIZE, TVXEntityDesc::PASS_GRID_SIZE);
    dot.SetPassCell(1016, 1032);
  }
  // The name is ignored and the same description is returned each time. It belongs to this struct,
  // so the struct must outlive every user of the pointer.
  TVXEntityDesc* LoadEntity(const char*) override { return &dot; }
  TVXEntityDesc dot;
};

// Whole-number distance. On this map a coordinate difference stays within 8192, so the sum of
// squares is at most 134217728 and fits a signed 32-bit value; much larger coordinates would
// overflow.
u32 Apart(TPoint a, TPoint b) {
  return ISqrt(static_cast<u32>((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
}

class GameObjectPlacementTest : public WorldClassesTest {
 protected:
  // The base SetUp comes first because the loop below adds to its class registry. The radius of
  // 100 is what the margin and candidate numbers in later tests are worked out from, so changing
  // it breaks them.
  void SetUp() override {
    WorldClassesTest::SetUp();
    // Every class has a radius of 100 (margins of 6 and 10 cells).
    for (const char* name : {"Rock", "Teleport", "Wolf", "Deer", "Hut"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      c->entityNames[0] = "dot";
      c->radius = 100;
      classes->AddClass(std::move(c));
    }
    map = std::make_unique<CVXMap>(8192u);
    // The global only borrows the map; the smart pointer keeps ownership.
    g_CurrentMap = map.get();
    // Only slots 0 and 1 are filled, and each stronghold position is entered by slot and again by
    // people. Later tests count on these points: (4000, 4000) lies midway between them, and a town
    // rule's positions begin with (2000, 2000).
    sites.slots[0] = {0, -1, -1, {2000, 2000}, {3000, 2000}};
    sites.slots[1] = {1, -1, -1, {6000, 6000}, {5000, 6000}};
    sites.strongholdsByPeople[0].push_back({2000, 2000});
    sites.strongholdsByPeople[1].push_back({6000, 6000});
    // Flat influence 0 everywhere: every land point passes.
    TInfluenceSources sources;
    sources.mapWidth = sources.mapHeight = 8192;
    influence.Build(sources, TInfluenceSettings{});
  }
  // Layouts "Gaul Town A" and "Rome Town A": one hut each.
  void ReadTownLayouts() {
    // The file object is given a pointer into this string, so the string is declared first and
    // outlives it.
    std::string xml = "<mapobject>\n";
    for (const char* name : {"Gaul Town A", "Rome Town A"}) {
      xml += std::string("<settlement name=\"") + name + "\">\n<scriptobj class=\"Hut\" x=\"1000\" y=\"1000\"/>\n"
             "</settlement>\n";
    }
    xml += "</mapobject>\n";
    CBufFile file(xml.data(), static_cast<u32>(xml.size()));
    // A failed ASSERT leaves only this helper: FinishLayouts is then skipped, but the calling test
    // carries on.
    ASSERT_EQ(layouts.ReadObjects(file, "layouts"), nullptr);
    layouts.FinishLayouts(0);
  }
  // Searches the whole map and filters by class name afterwards, skipping objects without a script
  // class. The count covers everything placed so far in the test, so callers that place in several
  // rounds subtract an earlier count.
  u32 CountObjects(const char* cls) {
    TMapObjList found;
    map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
    u32 n = 0;
    for (CVXMapObj* o : found) n += o->GetScriptClass() && o->GetScriptClass()->name == cls;
    return n;
  }
  // A mindist of 0 lets objects of one rule stand at any distance from each other; tests about
  // spacing set their own.
  static TGameObjRecord Rule(const char* cls, i32 minimum, i32 maximum) {
    TGameObjRecord r;
    r.cls = cls;
    r.minimum = minimum;
    r.maximum = maximum;
    r.mindist = 0;
    return r;
  }

  // Being the first member declared here, it is built before SetUp runs and destroyed after the
  // layouts, influence and sites below it.
  const TServiceScope<IVXWorldEntities, TDotEntities> entities{g_WorldEntities};
  CVXSettlementLayouts layouts;
  CInfluenceMap influence;
  TVillageSites sites;
};

}  // namespace

// Each pick is fed back through the attempts, so the order depends on what went before. With
// counts {2, 6} rule 0 comes up at picks 2 and 6, once in every four, instead of both at the start
// or end. Equal counts go in index order.
TEST(GameObjectPhases, RulesAreTriedAtAnEvenPace) {
  struct TCase {
    std::vector<i32> counts;
    std::vector<i32> order;
  } const cases[] = {
      {{2, 6}, {1, 1, 0, 1, 1, 1, 0, 1}},
      {{1, 1, 1}, {0, 1, 2}},
      {{0, 3}, {1, 1, 1}},
      {{0, 0}, {}},
  };
  for (const TCase& c : cases) {
    std::vector<i32> attempts(c.counts.size(), 0), order;
    i64 total = 0;
    for (i32 n : c.counts) total += n;
    for (i64 k = 0; k < total; ++k) {
      const i32 i = PickPhaseRule(c.counts, attempts, k, total);
      // Stops the test before a -1 could be used as an index.
      ASSERT_GE(i, 0);
      order.push_back(i);
      ++attempts[static_cast<size_t>(i)];
    }
    EXPECT_EQ(order, c.order);
    // Once all counts are used up there is no rule left. For {0, 0} the loop never runs, so this
    // also covers a total of 0.
    EXPECT_EQ(PickPhaseRule(c.counts, attempts, total, total), -1);
  }
}

// A share of -1 marks an unused slot and is left out. For {10, 30} the mean is 20 and the
// deviation 10, giving 0.5; dividing by the number of values less one would give about 0.71. A
// mean of 0 yields 0 rather than a division by zero.
TEST(GameObjectPhases, SpreadIsTheCoefficientOfVariationOfUsedShares) {
  struct TCase {
    float shares[RANDOM_MAP_SLOTS];
    float spread;
  } const cases[] = {
      {{-1, -1, -1, -1, -1, -1, -1, -1}, 0.0f},
      {{0, 0, -1, -1, -1, -1, -1, -1}, 0.0f},
      {{10, 10, -1, -1, -1, -1, -1, -1}, 0.0f},
      {{10, 30, -1, -1, -1, -1, -1, -1}, 0.5f},
      {{0, 20, -1, -1, -1, -1, -1, -1}, 1.0f},
  };
  for (const TCase& c : cases) EXPECT_FLOAT_EQ(BenefitSpread(c.shares), c.spread);
}

TEST_F(GameObjectPlacementTest, PhasesGiveEachRuleItsMinimumThenItsMaximum) {
  CLcgRandom random;
  random.Seed(3);
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  std::vector<TGameObjRecord> rules{Rule("Rock", 0, 3), Rule("Hut", 2, 2), Rule("Nothing", 1, 1)};
  placement.Run(rules, nullptr, 0.0f);
  // The class "Nothing" is not registered, so its one attempt counts but places nothing, and the
  // missed minimum is not made up by further attempts.
  EXPECT_EQ(placement.GetAttempts(), (std::vector<i32>{3, 2, 1}));
  EXPECT_EQ(placement.GetPlaced(), (std::vector<i32>{3, 2, 0}));
  EXPECT_EQ(CountObjects("Rock"), 3u);
  EXPECT_EQ(placement.GetReport(),
            "\nGame Objects placed:\n  Rock: 3 (0-3)\n  Hut: 2 (2-2)\n  Nothing: 0 (1-1)\n");
  // Both used slots received benefit shares; the unused ones stay out.
  EXPECT_EQ(placement.GetShares()[2], -1.0f);
}

TEST_F(GameObjectPlacementTest, MinimumDistancesHoldAndTownsKeepOffStrongholds) {
  ReadTownLayouts();
  CLcgRandom random;
  random.Seed(11);
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  TGameObjRecord town = Rule("", 4, 6);
  town.name = "Town";
  town.mindist = 1500;
  TGameObjRecord rocks = Rule("Rock", 10, 10);
  rocks.mindist = 900;
  // The vector holds copies, and Run records positions in those: results must be read from rules,
  // not from town or rocks.
  std::vector<TGameObjRecord> rules{town, rocks};
  placement.Run(rules, nullptr, 0.0f);
  // The town rule starts with the players' strongholds among its positions.
  ASSERT_GE(rules[0].placed.size(), 3u);
  EXPECT_EQ(rules[0].placed[0], (TPoint{2000, 2000}));
  for (const auto& rule : rules) {
    for (size_t i = 0; i < rule.placed.size(); ++i) {
      // Distances are compared within one rule only, never between towns and rocks. Since the
      // strongholds are in the town rule's list, the same loop proves that towns keep 1500 away
      // from them.
      for (size_t j = 0; j < i; ++j) EXPECT_GE(Apart(rule.placed[i], rule.placed[j]), static_cast<u32>(rule.mindist));
    }
  }
  // Each layout holds one hut, and the two stronghold entries are positions without an object.
  EXPECT_EQ(CountObjects("Hut"), rules[0].placed.size() - 2);
}

TEST_F(GameObjectPlacementTest, RulesStopAfterARunOfEmptySearches) {
  // One rock fits at a distance of a whole map; the rule then stops after
  // its run of empty searches instead of searching for every count, and a
  // later success clears a run (the second rule's sparse spacing).
  CLcgRandom random;
  random.Seed(3);
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  TGameObjRecord lone = Rule("Rock", PLACEMENT_MAX_RULE_COUNT, PLACEMENT_MAX_RULE_COUNT);
  // Longer than the map's diagonal of about 11585, so no second rock can ever fit.
  lone.mindist = 20000;
  TGameObjRecord spread = Rule("Deer", 0, 40);
  spread.mindist = 200;
  std::vector<TGameObjRecord> rules{lone, spread};
  placement.Run(rules, nullptr, 0.0f);
  EXPECT_EQ(placement.GetPlaced()[0], 1);
  // One success, then an unbroken run of failures up to the limit. The Deer rule still gets all
  // its 40 attempts, so the stop applies to the one rule and not to the whole run.
  EXPECT_EQ(placement.GetAttempts()[0], 1 + RULE_MAX_FAILED_SEARCHES);
  EXPECT_EQ(placement.GetAttempts()[1], 40);
  EXPECT_EQ(placement.GetPlaced()[1], 40);
}

TEST_F(GameObjectPlacementTest, GroupsHoldOneToBelowTheMaximumAndLoneMembersAreNotRecorded) {
  CLcgRandom random;
  random.Seed(5);
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  std::vector<u32> sizes;
  u32 recorded = 0;
  for (i32 g = 0; g < 40; ++g) {
    // A new rule each round, so its list of positions starts empty and shows this group alone,
    // while the wolves of earlier groups stay on the map.
    TGameObjRecord wolves = Rule("Wolf", 1, 1);
    wolves.mingroup = 1;
    wolves.maxgroup = 4;
    wolves.groupdist = 48;
    const u32 before = CountObjects("Wolf");
    ASSERT_TRUE(placement.PlaceGroup(wolves, 1000 + 150 * g, 4000));
    sizes.push_back(CountObjects("Wolf") - before);
    // A group of two or three leaves one position for the whole group, not one per wolf.
    EXPECT_EQ(wolves.placed.size(), sizes.back() == 1 ? 0u : 1u);
    recorded += static_cast<u32>(wolves.placed.size());
  }
  for (u32 n : sizes) {
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 3u);
  }
  // The upper bound is exclusive: maxgroup 4 gives 1 to 3 wolves. Both ends must turn up among the
  // 40 groups, so a draw that never reaches 1 or 3 fails here.
  EXPECT_NE(std::count(sizes.begin(), sizes.end(), 1u), 0);
  EXPECT_NE(std::count(sizes.begin(), sizes.end(), 3u), 0);
  EXPECT_GT(recorded, 0u);
  // A group starts only where the ground matches its rule: no water here.
  TGameObjRecord fish = Rule("Deer", 1, 1);
  fish.maxgroup = 3;
  fish.water = true;
  EXPECT_FALSE(placement.PlaceGroup(fish, 1000, 6000));
}

TEST_F(GameObjectPlacementTest, WaterObjectsLeaveTheSeaFloorWhereItIs) {
  // A sea floor below the water level: a land object pulls the ground under
  // it up to the level, a boat leaves it (else it would stand on an islet).
  for (const bool water : {false, true}) {
    SCOPED_TRACE(water);
    CLcgRandom random;
    CGameObjectPlacement placement(*map, layouts, influence, sites, random);
    CVXPerlinMap floor(256);
    std::fill(floor.GetValues(), floor.GetValues() + 256 * 256, 0.02f);
    std::vector<TGameObjRecord> none;
    // A run without rules places nothing; it hands the layer and the level of 0.1 to the
    // placement, and so must come before PlaceRuleAt.
    placement.Run(none, &floor, 0.1f);
    TGameObjRecord rule = Rule("Deer", 1, 1);
    rule.water = water;
    CVXMapObj* made = nullptr;
    ASSERT_TRUE(placement.PlaceRuleAt(rule, 4000, 4000, made));
    // The layer has 256 cells over 8192 units, 32 to a cell, so position 4000 falls in cell 125.
    // The limit 0.05 lies between the floor's 0.02 and the level 0.1, which tells raised ground
    // from untouched ground.
    EXPECT_EQ(*floor.At(125, 125) > 0.05f, !water);
  }
}

TEST_F(GameObjectPlacementTest, WolvesStartAtTheTwelfthThreshold) {
  // A unit reading "Level" L takes the experience of threshold entry L.
  EXPECT_EQ(RuleObjectAttributes("Wolf"), (TObjectAttributes{{"Level", "11"}}));
  EXPECT_TRUE(RuleObjectAttributes("Deer").empty());
  EXPECT_TRUE(RuleObjectAttributes("wolf").empty());
  CLcgRandom random;
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  ASSERT_NE(placement.CreateRuleObject(Rule("Wolf", 1, 1), 1000, 1000, 0), nullptr);
  EXPECT_EQ(placement.CreateRuleObject(Rule("Nothing", 1, 1), 3000, 1000, 0), nullptr);
}

TEST_F(GameObjectPlacementTest, TeleportsComeInPairsOrNotAtAll) {
  // Margins of 6 and 10 cells: a candidate is (32 * (6 + draw), 32 * (10 + draw)).
  // The Roman end of a pair whose Roman class is unknown cannot be made.
  struct TCase {
    const char* what;
    // The four draws give (1984, 1984) and (5984, 6016), one end near each stronghold.
    std::vector<i32> draws;
    i32 minDist;
    bool romanEndFails;
    bool placed;
  } const cases[] = {
      {"both ends placed", {56, 52, 181, 178}, 10, false, true},
      {"ends too close every time", {}, 200, false, false},
      {"the second end fails", {56, 52, 181, 178}, 10, true, false},
      {"no distance key", {56, 52, 181, 178}, -1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CScriptedRandom random(c.draws);
    CGameObjectPlacement placement(*map, layouts, influence, sites, random);
    placement.SetTeleportMinDist(c.minDist);
    TGameObjRecord rule = Rule("Teleport", 1, 1);
    // For people 1 the rule now names an unregistered class, so the second end fails although both
    // positions are good.
    if (c.romanEndFails) rule.raceAlternatives.push_back({1, "Nothing"});
    const u32 before = CountObjects("Teleport");
    EXPECT_EQ(placement.PlaceRuleObject(rule, false), c.placed);
    // A pair is all or nothing: when the second end fails, neither the map nor the rule's list may
    // keep the first. The count before matters because the pair from the first case stays on the
    // map.
    EXPECT_EQ(CountObjects("Teleport") - before, c.placed ? 2u : 0u);
    EXPECT_EQ(rule.placed.size(), c.placed ? 2u : 0u);
  }
}

TEST_F(GameObjectPlacementTest, CandidatesRespectMarginsWaterAndInfluence) {
  CScriptedRandom random;
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  TPoint p;
  // A class wider than the map leaves no room: no candidate and no draw.
  auto wide = std::make_unique<CVXScriptClass>();
  wide->name = "Wide";
  wide->radius = 5000;
  classes->AddClass(std::move(wide));
  EXPECT_FALSE(placement.FindCandidate(Rule("Wide", 1, 1), p));
  EXPECT_FALSE(placement.FindCandidate(Rule("Unknown", 1, 1), p));
  EXPECT_EQ(random.draws, 0u);
  // No zero cell on this map: a water rule finds nothing in its 100 tries.
  TGameObjRecord ship = Rule("Rock", 1, 1);
  ship.water = true;
  EXPECT_FALSE(placement.FindCandidate(ship, p));
  // Two draws for each of the 100 tries, one per axis. The total includes the calls above, which
  // must have drawn nothing.
  EXPECT_EQ(random.draws, 200u);
  // Land: margins of (100 + 32) / 32 + 2 = 6 and + 6 = 10 cells.
  for (i32 i = 0; i < 50; ++i) {
    ASSERT_TRUE(placement.FindCandidate(Rule("Rock", 1, 1), p));
    EXPECT_GE(p.x, 6 * 32);
    // The map is 256 cells wide, so with a margin of 6 the last column allowed is 249, and 249 *
    // 32 = 7968.
    EXPECT_LE(p.x, 8192 - 7 * 32);
    EXPECT_GE(p.y, 10 * 32);
    EXPECT_LE(p.y, 8192 - 11 * 32);
  }
}

TEST_F(GameObjectPlacementTest, FairChoiceEvensTheShares) {
  CScriptedRandom random;
  CGameObjectPlacement placement(*map, layouts, influence, sites, random);
  float shares[RANDOM_MAP_SLOTS] = {0, 0, -1, -1, -1, -1, -1, -1};
  // On a stronghold the distance counts as 1, never 0.
  placement.AddBenefit(shares, 2000, 2000, 1);
  EXPECT_FLOAT_EQ(shares[0], 8192.0f);
  EXPECT_EQ(shares[2], -1.0f);
  // Halfway between the two strongholds is fairest.
  const std::vector<TPoint> candidates{{2100, 2000}, {4000, 4000}, {5900, 6000}};
  // The outer candidates lie 100 from one stronghold and about 5587 from the other; the middle one
  // is about 2828 from both, so the two shares end equal.
  EXPECT_EQ(placement.ChooseFairCandidate(candidates, 5), 1u);
  EXPECT_FLOAT_EQ(placement.GetShares()[0], placement.GetShares()[1]);
}

TEST_F(GameObjectPlacementTest, IndependentSettlementsStartWithTheirOwnPopulation) {
  // Returns the address of the class held by the registry so that it can serve as a parent; the
  // inner call therefore registers the base class first.
  auto add = [&](const char* name, CVXScriptClass* parent) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->parent = parent;
    return &classes->AddClass(std::move(c));
  };
  add("TownHall", add("BaseTownhall", nullptr));
  add("VillageHall", add("BaseVillage", nullptr));
  struct TCase {
    const char* hall;
    i32 maxPopulation, villagePercent;
    bool adjusted;
    i32 wantMax, wantPopulation;
  } const cases[] = {
      {"TownHall", 61, 40, true, 30, INDEPENDENT_TOWN_POP},
      {"VillageHall", 50, 40, true, 50, 20},
      {"VillageHall", 50, 10, true, 50, INDEPENDENT_VILLAGE_MIN_POP},
      {"VillageHall", 50, -1, false, 0, 0},
      {"VillageHall", -1, 40, false, 0, 0},
      {"Rock", 50, 40, false, 0, 0},
      {"Nothing", 50, 40, false, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.hall) + " " + std::to_string(c.villagePercent));
    TSettlementLayout layout;
    layout.classOfFirstBuilding = c.hall;
    layout.maxPopulation = c.maxPopulation;
    layout.gold = 7;
    TVXSettlementRecord record;
    ASSERT_EQ(IndependentSettlement(layout, c.villagePercent, record), c.adjusted);
    // When nothing is adjusted only the return value is checked; the zeros in those rows are
    // fillers.
    if (!c.adjusted) continue;
    EXPECT_EQ(record.maxPopulation, c.wantMax);
    EXPECT_EQ(record.population, c.wantPopulation);
    EXPECT_EQ(record.gold, 7);
  }
}
