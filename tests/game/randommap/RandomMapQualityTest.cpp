#include "game/randommap/RandomMapQuality.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/Shipyards.h"
#include "game/randommap/VillageSites.h"
#include "tests/game/randommap/WorldClassesFixture.h"
#include "tests/support/SeamScopes.h"

namespace {

// Every class stands on one 16-unit pass cell.
struct TQualityDotEntity final : IVXWorldEntities {
  TQualityDotEntity() {
    dot.passGrid = std::make_unique<VXGrid<16, 1>>(TVXEntityDesc::PASS_GRID_SIZE, TVXEntityDesc::PASS_GRID_SIZE);
    dot.SetPassCell(1016, 1032);
  }
  TVXEntityDesc* LoadEntity(const char*) override { return &dot; }
  // A yard's slip water lies 192 units east of it.
  u32 EntityDestLockPoints(CVXMapObj& object, TVXDestLockPoint* out, u32 max) override {
    if (max < 1 || object.GetScriptClass()->name != "Yard") return 0;
    out[0] = {{object.GetPos().x + 192, object.GetPos().y}, SHIPYARD_WATER_POINT};
    return 1;
  }
  TVXEntityDesc dot;
};

// Two islands of 64-unit cells in deep water: west (columns 4..51) and east
// (columns 72..123), rows 4..123; a stronghold on each.
class RandomMapQualityTest : public WorldClassesTest {
 protected:
  void SetUp() override {
    WorldClassesTest::SetUp();
    CVXScriptClass* village = AddClass("BaseVillage", nullptr);
    AddClass("Hut", village);
    AddClass("House", nullptr);
    // A class file without "initial_z" leaves it unset: a ground unit's class.
    AddClass("Sheep", nullptr)->initialZ = CLASS_INT_UNSET;
    AddClass("Boat", nullptr)->waterUnit = 1;
    AddClass("Yard", AddClass("BaseShipyard", nullptr));
    map = std::make_unique<CVXMap>(8192u);
    g_CurrentMap = map.get();
    CVXTerrainGrids& t = map->GetTerrain();
    for (u32 y = 0; y < 128; ++y) {
      for (u32 x = 0; x < 128; ++x) {
        const bool land = y >= 4 && y < 124 && ((x >= 4 && x < 52) || (x >= 72 && x < 124));
        t.SetType(x, y, land ? 3 : TERRAIN_DEEP_WATER);
      }
    }
    for (i32 i = 0; i < 2; ++i) {
      sites.slots[i].slot = i;
      sites.slots[i].stronghold = i == 0 ? TPoint{1600, 4000} : TPoint{6400, 4000};
    }
    for (float& s : shares) s = -1.0f;
    shares[0] = 30.0f;
    shares[1] = 10.0f;
  }
  CVXScriptClass* AddClass(const char* name, CVXScriptClass* parent) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->entityNames[0] = "dot";
    c->parent = parent;
    return &classes->AddClass(std::move(c));
  }
  // The world's plain objects, flagged as the game's buildings or units.
  CVXMapObj* Place(const char* cls, TPoint at, i32 player, bool building, bool unit = false) {
    CVXMapObj* o = nullptr;
    EXPECT_EQ(MakeMapObject(cls, at.x, at.y, player, -1, o), nullptr);
    if (!o) return nullptr;
    o->dwFlags |= 1u << (player - 1);
    if (building) o->dwFlags |= MAPOBJ_BUILDING;
    if (unit) o->dwFlags |= MAPOBJ_UNIT;
    return o;
  }
  std::vector<u8> PassCells() const {
    std::vector<u8> cells;
    for (i32 y = 0; y < 8192; y += 16) {
      for (i32 x = 0; x < 8192; x += 16) cells.push_back(map->IsPassBlocked(x, y) ? 1 : 0);
    }
    return cells;
  }
  TRandomMapQuality Check(const TQualityRequest& request) {
    RecalcPassabilityRect(*map, map->GetBounds());
    TRandomMapQuality q;
    CheckRandomMapQuality(*map, sites, shares, request, q);
    return q;
  }

  const TServiceScope<IVXWorldEntities, TQualityDotEntity> entities{g_WorldEntities};
  TVillageSites sites;
  float shares[RANDOM_MAP_SLOTS] = {};
};

TEST_F(RandomMapQualityTest, BuildingsAndLandObjectsOffWaterAndBlockedGround) {
  struct TCase {
    const char* what;
    const char* cls;
    TPoint at;
    bool building, unit;
    u32 onWater, onBlocked, landOnWater, dryYards, unitsBlocked, boats;
  } const cases[] = {
      {"a house inland", "House", {1600, 2000}, true, false, 0, 0, 0, 0, 0, 0},
      {"a house in the sea", "House", {3900, 2000}, true, false, 1, 0, 0, 0, 0, 0},
      {"a house on the strip along the coast", "House", {3296, 2000}, true, false, 0, 1, 0, 0, 0, 0},
      {"a shipyard on the coast", "Yard", {3296, 2000}, true, false, 0, 0, 0, 0, 0, 0},
      {"a shipyard whose slip lies on land", "Yard", {1600, 2000}, true, false, 0, 0, 0, 1, 0, 0},
      {"a sheep in the sea", "Sheep", {3900, 2000}, false, false, 0, 0, 1, 0, 0, 0},
      {"a sheep inland", "Sheep", {1600, 2000}, false, false, 0, 0, 0, 0, 0, 0},
      {"a sheep unit inland", "Sheep", {1600, 2000}, false, true, 0, 0, 0, 0, 0, 0},
      {"a sheep unit on the strip along the coast", "Sheep", {3296, 2000}, false, true, 0, 0, 0, 0, 1, 0},
      {"a boat in the sea", "Boat", {3900, 2000}, false, true, 0, 0, 0, 0, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CVXMapObj* o = Place(c.cls, c.at, 15, c.building, c.unit);
    ASSERT_NE(o, nullptr);
    const TRandomMapQuality q = Check({false, false});
    EXPECT_EQ(q.buildingsOnWater, c.onWater);
    EXPECT_EQ(q.buildingsOnBlockedGround, c.onBlocked);
    EXPECT_EQ(q.landObjectsOnWater, c.landOnWater);
    EXPECT_EQ(q.shipyardsWithoutWater, c.dryYards);
    EXPECT_EQ(q.unitsOnBlockedGround, c.unitsBlocked);
    EXPECT_EQ(q.boats, c.boats);
    EXPECT_EQ(q.Passes(), c.onWater + c.onBlocked + c.landOnWater + c.dryYards + c.unitsBlocked == 0);
    // Islands want boats on the sea.
    EXPECT_EQ(Check({false, false, true}).Passes(), q.Passes() && c.boats > 0);
    g_WorldObjects->RemoveMisplacedObject(*o);
  }
  // A yard whose slip water turned medium launches ships that never sail.
  CVXMapObj* yard = Place("Yard", {3296, 2000}, 15, true);
  ASSERT_NE(yard, nullptr);
  EXPECT_EQ(Check({false, false}).shipyardsWithoutWater, 0u);
  for (u32 y = 30; y <= 32; ++y) {
    for (u32 x = 53; x <= 57; ++x) map->GetTerrain().SetType(x, y, TERRAIN_MEDIUM_WATER);
  }
  EXPECT_EQ(Check({false, false}).shipyardsWithoutWater, 1u);
  for (u32 y = 30; y <= 32; ++y) {
    for (u32 x = 53; x <= 57; ++x) map->GetTerrain().SetType(x, y, TERRAIN_DEEP_WATER);
  }
  g_WorldObjects->RemoveMisplacedObject(*yard);
  // A flying unit ("initial_z" given) may hover over blocked ground.
  CVXScriptClass* crow = AddClass("Crow", nullptr);
  crow->initialZ = 100;
  Place("Crow", {3296, 2000}, 15, false, true);
  EXPECT_EQ(Check({false, false}).unitsOnBlockedGround, 0u);
  // A tree on deep water is a land object there too.
  map->GetDecorGrid().Set(3904, 1984, 1);
  EXPECT_EQ(Check({false, false}).landObjectsOnWater, 1u);
}

TEST_F(RandomMapQualityTest, PassGridIsWholeAfterTheCheck) {
  Place("House", {1600, 2000}, 15, true);
  RecalcPassabilityRect(*map, map->GetBounds());
  const std::vector<u8> before = PassCells();
  TRandomMapQuality q;
  CheckRandomMapQuality(*map, sites, shares, {}, q);
  EXPECT_EQ(PassCells(), before);
}

TEST_F(RandomMapQualityTest, StrongholdsAcrossTheSeaAndIslandShipyards) {
  // The two strongholds are on two islands: a land template fails them.
  TRandomMapQuality q = Check({true, false});
  EXPECT_EQ(q.unreachableStrongholds, 1u);
  EXPECT_FALSE(q.Passes());
  // The island template wants a shipyard on each: the west one has it.
  Place("Yard", {3280, 3000}, 16, true);
  q = Check({false, true});
  EXPECT_EQ(q.unreachableStrongholds, 0u);
  EXPECT_EQ(q.islandsWithoutShipyard, 1u);
  Place("Yard", {7904, 6000}, 16, true);
  EXPECT_TRUE(Check({false, true}).Passes());
}

TEST_F(RandomMapQualityTest, SharesAndNearestIndependentVillage) {
  // A village of another player and a plain house of the independents do
  // not count; the independents' villages do, the nearest one per player.
  Place("Hut", {1600, 5000}, 2, true);
  Place("House", {6400, 4500}, 15, true);
  Place("Hut", {1600, 6000}, 15, true);
  Place("Hut", {6400, 7000}, 15, true);
  const TRandomMapQuality q = Check({});
  EXPECT_EQ(q.villageDistance[0], 2000);
  EXPECT_EQ(q.villageDistance[1], 3000);
  EXPECT_EQ(q.villageDistance[2], -1);
  EXPECT_FLOAT_EQ(q.shares[0], 0.75f);
  EXPECT_FLOAT_EQ(q.shares[1], 0.25f);
  EXPECT_FLOAT_EQ(q.shares[2], -1.0f);
  // Population deviation 10 over a mean of 20.
  EXPECT_FLOAT_EQ(q.shareSpread, 0.5f);
  EXPECT_FALSE(q.Fair());
}

}  // namespace
