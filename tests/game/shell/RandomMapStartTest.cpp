// A game started from a random-map setup page over the templates, placement
// script and settlement layouts the build generates: the map is generated as
// the game starts, from the setup's template, size, teams and peoples and its
// seed, with each player's stronghold and village on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "engine/world/CVXMapObj.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXPlayerData.h"
#include "game/modes/RandomMapWorld.h"
#include "engine/core/CHandleObject.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/QueryHooks.h"
#include "tests/support/SeamScopes.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXPlayer.h"
#include "engine/world/CVXScriptClass.h"
#include "tests/game/shell/RandomMapContent.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace fs = std::filesystem;

namespace {

// What tells two generated maps apart: each 256-unit cell's height and
// terrain type, and the owners of the settlements.
struct TMapPrint {
  std::vector<u32> ground;
  std::map<i32, int> settlementsByOwner;
  bool operator==(const TMapPrint&) const = default;
};

TMapPrint PrintOf(CVXMap& map) {
  TMapPrint print;
  CVXTerrainGrids& terrain = map.GetTerrain();
  for (u32 y = 0; y < map.GetHeight() / 32; y += 8) {
    for (u32 x = 0; x < map.GetWidth() / 32; x += 8) {
      print.ground.push_back(terrain.GetHeight(x, y) << 8 | terrain.GetType(x / 2, y / 2));
    }
  }
  for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    if (const auto* settlement = ObjectCast<CVXSettlement>(slot.get())) ++print.settlementsByOwner[settlement->GetPlayerIndex()];
  }
  return print;
}

class RandomMapStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutRandomMapContent();
  }

  ESetupStart Prepare(const TVXGameSetup& setup, TSetupStartFailure& failure) {
    return PrepareGaulAndRoman(setup, settings, failure);
  }

  TErrorId Start() {
    return harness.Start([this](TVXGameSingleSettings& played) {
      played = *ObjectCast<TVXGameSingleSettings>(settings.get());
    });
  }

  CGameHarness harness;
  std::unique_ptr<TVXBasicGameSettings> settings;
};

TEST_F(RandomMapStartTest, TheContinentStartsWithEachPlayersStrongholdAndVillage) {
  TSetupStartFailure failure;
  ASSERT_EQ(Prepare(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 20261215), failure), ESetupStart::READY) << failure.where;
  ASSERT_NE(ObjectCast<TVXGameSingleSettings>(settings.get()), nullptr);
  EXPECT_EQ(settings->rmsettings.mapsize, 8192);
  const TErrorId started = Start();
  ASSERT_EQ(started, nullptr) << started;
  CVXMap* map = harness.Map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetWidth(), 8192u);
  const TMapPrint first = PrintOf(*map);
  // Each player holds its stronghold and its village.
  std::string owners;
  for (const auto& [owner, count] : first.settlementsByOwner) owners += std::to_string(owner) + ":" + std::to_string(count) + " ";
  EXPECT_GE(first.settlementsByOwner.count(0) ? first.settlementsByOwner.at(0) : 0, 2) << owners;
  EXPECT_GE(first.settlementsByOwner.count(1) ? first.settlementsByOwner.at(1) : 0, 2) << owners;
  // The game opens on the human player's stronghold: its start point is
  // where the generator put the Gaul hall, well away from its village.
  const CVXPlayer* local = harness.Game().GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  const TPoint start{local->startX, local->startY};
  std::map<std::string, TPoint> halls;
  for (const std::unique_ptr<CVXPersistent>& slot : map->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    const CVXBuilding* hall = settlement && settlement->GetPlayerIndex() == local->ID ? settlement->GetCentralBuilding() : nullptr;
    if (hall && hall->GetScriptClass()) halls[hall->GetScriptClass()->name] = hall->GetPos();
  }
  ASSERT_TRUE(halls.count("GaulHall") && halls.count("VillageHall")) << owners;
  const auto apart = [](TPoint a, TPoint b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); };
  EXPECT_LT(apart(start, halls["GaulHall"]), 400.0) << start.x << "," << start.y;
  EXPECT_GT(apart(start, halls["VillageHall"]), 1000.0);
  for (int n = 0; n < 10; ++n) harness.Tick();
  // Its save loads without a game folder: the map comes from the save.
  const Bytes saved = harness.Save();
  const TErrorId loaded = harness.Load(saved);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(PrintOf(*harness.Map()), first);

  // The same setup and seed make the same map; another seed another one.
  ASSERT_EQ(Start(), nullptr);
  EXPECT_EQ(PrintOf(*harness.Map()), first);
  ASSERT_EQ(Prepare(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 7), failure), ESetupStart::READY);
  ASSERT_EQ(Start(), nullptr);
  EXPECT_NE(PrintOf(*harness.Map()).ground, first.ground);
}

// The placement's objects reach the game: a house raises its settlement's
// limit by its class's "house_pop_bonus" (a settlement without a limit keeps
// none), and a placed unit is told to the AI's accounting.
TEST_F(RandomMapStartTest, PlacedObjectsJoinTheGamesSettlementsAndAI) {
  TSetupStartFailure failure;
  ASSERT_EQ(Prepare(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 20261215), failure), ESetupStart::READY) << failure.where;
  ASSERT_EQ(Start(), nullptr);
  CVXBuilding* house = nullptr;
  for (const std::unique_ptr<CVXPersistent>& slot : harness.Map()->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    for (CVXBuilding* b : settlement ? settlement->GetBuildingObjects() : std::vector<CVXBuilding*>{}) {
      if (!house && b->GetScriptClass() && b->GetScriptClass()->housePopBonus > 0) house = b;
    }
  }
  ASSERT_NE(house, nullptr);
  CVXSettlement* settlement = house->GetSettlement();
  ASSERT_NE(settlement, nullptr);
  const i32 bonus = house->GetScriptClass()->housePopBonus;
  CRandomMapGameObjects objects;
  struct TCase {
    i32 limit;
    i32 after;
  };
  for (const TCase& c : {TCase{40, 40 + bonus}, TCase{0, 0}, TCase{INT32_MAX - 1, INT32_MAX}}) {
    settlement->maxPopulation = c.limit;
    objects.AddHousePopulation(*house);
    EXPECT_EQ(settlement->maxPopulation, c.after) << c.limit;
  }

  struct TAIEar : IVXQueryProgram {
    void AIOnUnitAdded(CHandleObject* unit) override { told.push_back(unit); }
    std::vector<CHandleObject*> told;
  };
  TServiceScope<IVXQueryProgram, TAIEar> ai(g_QueryProgram);
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, {3000, 3000});
  ASSERT_NE(unit, nullptr);
  objects.OnUnitAdded(*unit);
  ASSERT_EQ(ai.impl.told.size(), 1u);
  EXPECT_EQ(ai.impl.told[0], unit);
}

// The shipped placement rules place what they name, on the continent at the
// small and the normal size: taverns and supply caches, boats that stay on
// deep water, yards that launch onto water (their launch and slip points on
// water), towns of free people with a free town's population (half the
// layout's 60, 5 living there), and no unit of the ground on a blocked
// cell; the shipped classes of the ground leave "initial_z" unset, so a
// unit of theirs on a blocked cell is removed.
TEST_F(RandomMapStartTest, TheShippedRulesPlaceWhatTheyName) {
  for (const i32 size : {0, 1}) {
    SCOPED_TRACE(size);
    TVXGameSetup setup = ContinentSetup(DEFAULT_SETUP_TEMPLATE, 20261215);
    setup.mapSize = size;
    setup.key = ComputeSetupKey(setup);
    TSetupStartFailure failure;
    ASSERT_EQ(Prepare(setup, failure), ESetupStart::READY) << failure.where;
    ASSERT_EQ(Start(), nullptr);
    CVXMap& map = *harness.Map();
    ASSERT_EQ(map.GetWidth(), size == 0 ? 8192u : 16384u);
    TMapObjList objects;
    map.FindObjectsInRect(objects, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
    std::map<std::string, int> counts;
    int boats = 0, yards = 0;
    const auto onWater = [&map](TPoint p) {
      const u32 type = map.GetTerrain().GetTypeAt(p.x, p.y);
      return type == TERRAIN_MEDIUM_WATER || type == TERRAIN_DEEP_WATER;
    };
    for (CVXMapObj* o : objects) {
      const CVXScriptClass* c = o->GetScriptClass();
      if (!c) continue;
      ++counts[c->name];
      if ((o->dwFlags & MAPOBJ_UNIT) && c->waterUnit > 0) {
        ++boats;
        EXPECT_EQ(map.GetTerrain().GetTypeAt(o->GetPos().x, o->GetPos().y), TERRAIN_DEEP_WATER) << c->name;
      } else if ((o->dwFlags & MAPOBJ_UNIT) && c->initialZ == CLASS_INT_UNSET) {
        EXPECT_FALSE(map.IsPassBlocked(o->GetPos().x, o->GetPos().y))
            << c->name << " at " << o->GetPos().x << "," << o->GetPos().y;
      }
      if ((o->dwFlags & MAPOBJ_BUILDING) && c->IsKindOfName("BaseShipyard")) {
        ++yards;
        TVXDestLockPoint points[64];
        const u32 n = g_WorldEntities->EntityDestLockPoints(*o, points, 64);
        for (u32 i = 0; i < n; ++i) {
          if (points[i].kind == 3 || points[i].kind == 5) {
            EXPECT_TRUE(onWater(points[i].pos)) << c->name << " at " << o->GetPos().x << "," << o->GetPos().y
                                                << ": point of kind " << points[i].kind;
          }
        }
      }
    }
    EXPECT_GT(counts["Tavern"], 0);
    EXPECT_GT(counts["SupplyCache"], 0);
    EXPECT_GT(boats, 0);
    EXPECT_GT(yards, 0);
    int freeTowns = 0;
    for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      const CVXBuilding* hall = settlement ? settlement->GetCentralBuilding() : nullptr;
      if (!hall || !hall->GetScriptClass() || settlement->GetPlayerIndex() != 14) continue;
      const std::string& name = hall->GetScriptClass()->name;
      if (name != "GaulHall" && name != "RomanHall" && name != "CarthageHall" && name != "IberianHall") continue;
      ++freeTowns;
      EXPECT_EQ(settlement->population, 5) << name;
      EXPECT_EQ(settlement->maxPopulation, 30) << name;
    }
    EXPECT_GT(freeTowns, 0);
  }
  // A warrior on the Gaul hall's footprint is misplaced; a crow above it flies.
  CVXMap& map = *harness.Map();
  const CVXPlayer* local = harness.Game().GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  TPoint blocked{-1, -1};
  for (i32 r = 0; r <= 256 && blocked.x < 0; r += 16) {
    for (i32 dx = -r; dx <= r && blocked.x < 0; dx += 16) {
      const TPoint p{local->startX + dx, local->startY + r};
      if (map.IsPassBlocked(p.x, p.y) && map.GetTerrain().GetTypeAt(p.x, p.y) != TERRAIN_DEEP_WATER) blocked = p;
    }
  }
  ASSERT_GE(blocked.x, 0);
  CVXScriptObj* warrior = harness.Make("GaulAxeman", 14, blocked);
  CVXScriptObj* crow = harness.Make("Crow", 14, blocked);
  ASSERT_NE(warrior, nullptr);
  ASSERT_NE(crow, nullptr);
  EXPECT_EQ(warrior->GetScriptClass()->initialZ, CLASS_INT_UNSET);
  const THandle warriorHandle = warrior->handle, crowHandle = crow->handle;
  ASSERT_TRUE(map.IsPassBlocked(warrior->GetPos().x, warrior->GetPos().y));
  RemoveMisplacedUnits(map);
  EXPECT_EQ(HandleGet(warriorHandle), nullptr);
  EXPECT_NE(HandleGet(crowHandle), nullptr);
}

// A coast yard the generator put on the islands, ordered to build a ship,
// launches it off its slip onto the water the harbour kept, two warriors
// of the yard's owner go aboard at the yard, and the ship carries them
// across to another shore.
TEST_F(RandomMapStartTest, AGeneratedCoastYardLaunchesAShipThatUnitsBoard) {
  TVXGameSetup setup = ContinentSetup("data/RandomMap/islands.rm.xml", 20261215);
  setup.mapSize = 1;
  setup.key = ComputeSetupKey(setup);
  TSetupStartFailure failure;
  ASSERT_EQ(Prepare(setup, failure), ESetupStart::READY) << failure.where;
  ASSERT_EQ(Start(), nullptr);
  CVXMap& map = *harness.Map();
  CVXBuilding* yard = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* building = ObjectCast<CVXBuilding>(object);
    if (!yard && building && object->GetScriptClass() && object->GetScriptClass()->IsKindOfName("BaseShipyard")) {
      yard = building;
    }
  }
  ASSERT_NE(yard, nullptr);
  const i32 owner = yard->GetPlayerIndex();
  CVXSettlement* home = yard->GetSettlement();
  ASSERT_NE(home, nullptr);
  home->GetWarehouse()->AddResource(500, RESOURCE_GOLD);
  ASSERT_EQ(harness.Order(owner, yard, "build_large_ship", yard->GetPos()), nullptr);
  CVXUnit* ship = nullptr;
  ASSERT_TRUE(harness.TickUntil(600, [&] {
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* unit = ObjectCast<CVXUnit>(object);
      if (unit && object->GetScriptClass()->name == "ShipL" && unit->method == "launch") ship = unit;
    }
    return ship != nullptr;
  })) << "the yard at " << yard->GetPos().x << "," << yard->GetPos().y << " launched no ship";
  const THandle shipHandle = ship->handle;
  ASSERT_TRUE(harness.TickUntil(600, [&] {
    auto* slid = ObjectCast<CVXUnit>(HandleGet(shipHandle));
    return slid && slid->method != "launch" && !slid->IsInHolder();
  })) << "the ship did not come off the slip";
  const u32 afloat = map.GetTerrain().GetTypeAt(ship->GetPos().x, ship->GetPos().y);
  EXPECT_TRUE(afloat == TERRAIN_MEDIUM_WATER || afloat == TERRAIN_DEEP_WATER)
      << ship->GetPos().x << "," << ship->GetPos().y << ": " << afloat;
  // Open land at the yard (rings of 16-unit cells).
  TPoint quay{-1, -1};
  for (i32 r = 0; r <= 512 && quay.x < 0; r += 16) {
    for (i32 dy = -r; dy <= r && quay.x < 0; dy += 16) {
      for (i32 dx = -r; dx <= r && quay.x < 0; dx += 16) {
        const TPoint p{yard->GetPos().x + dx, yard->GetPos().y + dy};
        const u32 ground = map.GetTerrain().GetTypeAt(p.x + 32, p.y + 32);
        if (p.IsInRect(map.GetBounds()) && !map.IsPassBlocked(p.x, p.y) && ground != TERRAIN_MEDIUM_WATER &&
            ground != TERRAIN_DEEP_WATER) {
          quay = p;
        }
      }
    }
  }
  ASSERT_GE(quay.x, 0);
  std::vector<CVXUnit*> folk;
  for (i32 i = 0; i < 2; ++i) {
    auto* unit = ObjectCast<CVXUnit>(harness.Make("GaulAxeman", owner, quay));
    ASSERT_NE(unit, nullptr);
    folk.push_back(unit);
    ASSERT_EQ(harness.Order(owner, unit, "board", ship->GetPos(), true, shipHandle), nullptr);
  }
  ASSERT_TRUE(harness.TickUntil(900, [&] { return folk[0]->IsInHolder() && folk[1]->IsInHolder(); }))
      << "the warriors did not go aboard";
  // The ship lies on open deep water and sails: ordered ashore on the
  // nearest land of another shore it reaches, it carries the two across and
  // puts them out there (no walk from the quay gets there).
  ASSERT_TRUE(HarnessOpenCell(map, ship->GetPos(), true))
      << "the ship lies on no open water at " << ship->GetPos().x << "," << ship->GetPos().y;
  const std::vector<u8> sea = HarnessOpenReach(map, ship->GetPos(), true);
  const std::vector<u8> quayGround = HarnessOpenReach(map, quay, false);
  const i32 columns = static_cast<i32>(map.GetWidth()) / 16;
  const auto marked = [columns](const std::vector<u8>& cells, i32 cx, i32 cy) {
    if (cx < 0 || cy < 0 || cx >= columns || cy >= columns) return false;
    return cells[static_cast<size_t>(cy) * static_cast<size_t>(columns) + static_cast<size_t>(cx)] != 0;
  };
  // Open land off the quay's ground within a ship's reach (6 cells) of the
  // open water: the first in rings of cells around the yard.
  const auto landing = [&](i32 cx, i32 cy) {
    if (marked(quayGround, cx, cy) || !HarnessOpenCell(map, {cx * 16, cy * 16}, false)) return false;
    for (i32 dy = -6; dy <= 6; ++dy) {
      for (i32 dx = -6; dx <= 6; ++dx) {
        if (marked(sea, cx + dx, cy + dy)) return true;
      }
    }
    return false;
  };
  const TPoint from{yard->GetPos().x / 16, yard->GetPos().y / 16};
  TPoint shore{-1, -1};
  for (i32 r = 1; r < columns && shore.x < 0; ++r) {
    for (i32 d = -r; d <= r && shore.x < 0; ++d) {
      for (const TPoint c : {TPoint{from.x + d, from.y - r}, TPoint{from.x + d, from.y + r}, TPoint{from.x - r, from.y + d},
                             TPoint{from.x + r, from.y + d}}) {
        if (shore.x < 0 && landing(c.x, c.y)) shore = {c.x * 16, c.y * 16};
      }
    }
  }
  ASSERT_GE(shore.x, 0) << "no other shore lies on the ship's water";
  for (CVXUnit* unit : folk) ASSERT_EQ(harness.Order(owner, unit, "move", shore), nullptr);
  const auto ashore = [&](const CVXUnit* unit) {
    const TPoint p = unit->GetPos();
    const i64 dx = p.x - shore.x, dy = p.y - shore.y;
    return !unit->IsInHolder() && !unit->IsDead() && !marked(quayGround, p.x / 16, p.y / 16) && dx * dx + dy * dy <= 192 * 192;
  };
  EXPECT_TRUE(harness.TickUntil(3000, [&] { return ashore(folk[0]) && ashore(folk[1]); }))
      << "the warriors were not carried from " << quay.x << "," << quay.y << " to " << shore.x << "," << shore.y;
}

// A new game on a scenario of placeholder settlements: each becomes a layout
// of its owner's people, keeping its name, stock and population; a disabled
// owner's goes; neutral villages are replaced too.
TEST_F(RandomMapStartTest, ANewGameReplacesPlaceholdersByTheirOwnersPeoples) {
  fs::create_directories("Scenarios");
  fs::create_symlink(BinaryDir() + "/run/Scenarios/OpenPeoples.BFZP", "Scenarios/OpenPeoples.BFZP");
  TVXGameSetup setup;
  MakeDefaultSetup(setup, 1);
  setup.randomMap = 0;
  setup.players = 3;
  SetSetupText(setup.map, sizeof setup.map, "scenarios/OpenPeoples");
  for (u32 s = 0; s < SETUP_SLOTS; ++s) setup.owner[s] = static_cast<u8>(s);
  setup.key = ComputeSetupKey(setup);
  TVXSetupSlot slots[SETUP_SLOTS];
  // The first player's people is drawn as the game starts; the second is Carthaginian.
  slots[0] = {"Ana", SLOT_HUMAN, 0, 1, rRandom, 1, 0};
  slots[1] = {"", SLOT_COMPUTER, 1, 0, rCarthage, 2, 0};
  for (u32 s = 2; s < SETUP_SLOTS; ++s) slots[s] = {"", SLOT_CLOSED, -1, 0, rRandom, 0, 0};
  CSingleSetupSlots source(setup, slots);
  TSetupStartFailure failure;
  ASSERT_EQ(PrepareSetupStart(setup, source, settings, &failure), ESetupStart::READY) << failure.where;
  ASSERT_EQ(settings->playerdata[2].control, ctrDisabled);
  const i32 worldPop = settings->worldpop;
  ASSERT_EQ(Start(), nullptr);

  std::map<std::string, const CVXSettlement*> byName;
  for (const std::unique_ptr<CVXPersistent>& slot : harness.Map()->GetSettlements()) {
    if (const auto* settlement = ObjectCast<CVXSettlement>(slot.get())) byName[settlement->name] = settlement;
  }
  const auto hallOf = [](const CVXSettlement* settlement) {
    const CVXBuilding* hall = settlement ? settlement->GetCentralBuilding() : nullptr;
    return hall && hall->GetScriptClass() ? hall->GetScriptClass()->name : std::string("(none)");
  };
  const char* const peopleHalls[] = {"GaulHall", "RomanHall", "CarthageHall", "IberianHall"};
  const i32 drawn = harness.Game().GetPlayer(0)->race;
  ASSERT_GE(drawn, 0);
  ASSERT_LT(drawn, 4);
  struct TCase {
    const char* name;
    i32 owner;
    std::string hall;
  };
  const TCase cases[] = {
      {"Dunocorum", 0, peopleHalls[drawn]},
      {"Castra Vetera", 1, "CarthageHall"},
      {"Millbrook", 14, "VillageHall"},
      {"Brivodurum", 9, "VillageHall"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(byName.count(c.name), 1u);
    EXPECT_EQ(byName[c.name]->GetPlayerIndex(), c.owner);
    EXPECT_EQ(hallOf(byName[c.name]), c.hall);
    EXPECT_EQ(byName[c.name]->loyalty, 1000);
  }
  // The Carthaginian town keeps the Roman camp's stock and people.
  const CVXSettlement* camp = byName["Castra Vetera"];
  ASSERT_NE(camp->GetWarehouse(), nullptr);
  EXPECT_EQ(camp->GetWarehouse()->GetStock(RESOURCE_FOOD), 80);
  EXPECT_EQ(camp->population, 20);
  EXPECT_EQ(camp->maxPopulation, 40 * worldPop / 100);
  // The owner who does not take part loses Gadir, and no placeholder is left.
  EXPECT_EQ(byName.count("Gadir"), 0u);
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const CVXScriptClass* c = object->GetScriptClass();
    EXPECT_FALSE(c && (c->IsKindOfName("MutableStronghold") || c->IsKindOfName("MutableVillage"))) << c->name;
  }
}

TEST_F(RandomMapStartTest, ABrokenTemplateStopsTheStartWithItsError) {
  {
    std::FILE* f = std::fopen("data/RandomMap/broken.rm.xml", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<template>\n<bitmap file=\"x.bmp\"</template>\n", f);
    std::fclose(f);
  }
  struct TCase {
    const char* path;
    const char* where;
  };
  const TCase cases[] = {{"data/RandomMap/broken.rm.xml", "data/randommap/broken.rm.xml:2"},
                         {"data/RandomMap/Missing.rm.xml", "data/randommap/missing.rm.xml:1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    TSetupStartFailure failure;
    EXPECT_EQ(Prepare(ContinentSetup(c.path, 1), failure), ESetupStart::RANDOM_MAP);
    EXPECT_EQ(settings, nullptr);
    ASSERT_NE(failure.word, nullptr);
    EXPECT_EQ(failure.where, c.where);
  }
}

// A template that reads but whose bitmap is gone passes the start's check;
// its map fails as the game starts, and the failure goes to the watch the
// front end keeps (not to the game's error box) with the bitmap's place.
TEST_F(RandomMapStartTest, AMapThatCannotBeGeneratedIsToldToTheWatch) {
  {
    std::FILE* f = std::fopen("data/RandomMap/gone.rm.xml", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<map-template name=\"Gone\">\n"
               "  <limit map-size=\"small\" max-players=\"4\"/>\n"
               "  <bitmap file=\"data/randommap/gone.bmp\"/>\n</map-template>\n",
               f);
    std::fclose(f);
  }
  TSetupStartFailure failure;
  ASSERT_EQ(Prepare(ContinentSetup("data/RandomMap/gone.rm.xml", 1), failure), ESetupStart::READY) << failure.where;
  CMapGenerationWatch outer;
  {
    CMapGenerationWatch watch;
    EXPECT_NE(Start(), nullptr);
    ASSERT_NE(watch.word, nullptr);
    EXPECT_EQ(watch.where.rfind("data/randommap/gone.bmp", 0), 0u) << watch.where;
    EXPECT_EQ(outer.word, nullptr);
  }
  // The outer watch takes the next failure once the inner one is gone.
  EXPECT_EQ(ActiveMapGenerationWatch(), &outer);
  EXPECT_NE(Start(), nullptr);
  EXPECT_NE(outer.word, nullptr);
}

}  // namespace

