#include "game/randommap/Shipyards.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "tests/game/randommap/WorldClassesFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

using template_fixtures::CScriptedRandom;

namespace {

// Yards whose slip (water point) lies 192 units south of the object and yard
// (land point) 192 north ("R..", "G2"), or the other way round ("G1").
struct TYardEntities final : IVXWorldEntities {
  TYardEntities() {
    dot.passGrid = std::make_unique<VXGrid<16, 1>>(TVXEntityDesc::PASS_GRID_SIZE, TVXEntityDesc::PASS_GRID_SIZE);
    dot.SetPassCell(1016, 1032);
  }
  TVXEntityDesc* LoadEntity(const char*) override { return &dot; }
  u32 EntityDestLockPoints(CVXMapObj& object, TVXDestLockPoint* out, u32 max) override {
    const i32 south = object.GetScriptClass()->name == "GYard1" ? -1 : 1;
    const TPoint p = object.GetPos();
    if (max < 3) return 0;
    out[0] = {{p.x, p.y + 192 * south}, SHIPYARD_WATER_POINT};
    out[1] = {{p.x, p.y - 192 * south}, SHIPYARD_LAND_POINT};
    out[2] = {{p.x + 5000, p.y}, 2};  // other kinds do not count
    return 3;
  }
  TVXEntityDesc dot;
};

class ShipyardsTest : public WorldClassesTest {
 protected:
  void SetUp() override {
    WorldClassesTest::SetUp();
    base = AddClass("BaseShipyard", nullptr);
    for (const char* name : {"RYard", "GYard1", "GYard2", "Xyard"}) AddClass(name, base);
    AddClass("Rock", nullptr);
    // Land above row 64 of 64-unit cells, deep water below; a lake of 3 x 3
    // cells in the land and an island of 2 x 2 in the water, both smaller
    // than 24 cells.
    map = std::make_unique<CVXMap>(8192u);
    g_CurrentMap = map.get();
    CVXTerrainGrids& t = map->GetTerrain();
    for (u32 y = 0; y < 128; ++y) {
      for (u32 x = 0; x < 128; ++x) {
        const bool lake = x >= 30 && x < 33 && y >= 30 && y < 33;
        const bool island = x >= 90 && x < 92 && y >= 100 && y < 102;
        t.SetType(x, y, (y >= 64) != island || lake ? TERRAIN_DEEP_WATER : 3);
      }
    }
    sites.strongholdsByPeople[1].push_back({1000, 1000});  // Rome, west
    sites.strongholdsByPeople[0].push_back({7000, 1000});  // Gaul, east
    for (const auto& key : {std::pair{"MinLakeIslandArea", "24"}, {"SYMinDistSameBound", "24"},
                            {"SYMinDistDiffBound", "12"}}) {
      ASSERT_EQ(constants.SetString("RandomMap", key.first, key.second), nullptr);
    }
  }
  CVXScriptClass* AddClass(const char* name, CVXScriptClass* parent) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->entityNames[0] = "dot";
    c->parent = parent;
    c->importSettlement = std::string("Harbour of ") + name;
    return &classes->AddClass(std::move(c));
  }

  const TServiceScope<IVXWorldEntities, TYardEntities> entities{g_WorldEntities};
  CVXScriptClass* base = nullptr;
  CVXSettlementLayouts layouts;
  TVillageSites sites;
  CHashIni constants{8, 32};
};

}  // namespace

TEST_F(ShipyardsTest, ClassesAreSortedIntoRomanAndGaulLists) {
  CScriptedRandom random;
  CShipyardPlacement yards(*map, layouts, sites, random);
  yards.CollectClasses();
  ASSERT_EQ(yards.GetRoman().size(), 1u);
  EXPECT_EQ(yards.GetRoman()[0]->name, "RYard");
  ASSERT_EQ(yards.GetGaul().size(), 2u);
  EXPECT_EQ(yards.GetGaul()[0]->name, "GYard1");
  EXPECT_EQ(yards.GetGaul()[1]->name, "GYard2");
}

TEST_F(ShipyardsTest, ClassesFitWhereTheirPointsMeetBodyAndMass) {
  CScriptedRandom random;
  CShipyardPlacement yards(*map, layouts, sites, random);
  yards.CollectClasses();
  yards.LabelCoasts(24);
  // The small lake became land, the small island water; the shore row is coast.
  EXPECT_TRUE(IsLandMass(yards.GetLabels()->Get(31, 31)));
  EXPECT_TRUE(IsWaterBody(yards.GetLabels()->Get(90, 100)));
  EXPECT_GE(yards.GetLabels()->Get(20, 63), COAST_CELL_BASE);
  struct TCase {
    const char* what;
    i32 cx, cy;
    const char* found;  // null: none
  } const cases[] = {
      {"Roman side: the Roman yard", 20, 62, "RYard"},
      {"Gaul side: the Gaul yard that faces the water", 100, 62, "GYard2"},
      {"slip on the coast row", 20, 60, nullptr},
      {"slip in the folded lake", 31, 28, nullptr},
      {"yard point in the folded island", 90, 104, nullptr},
      {"too near the west border", 11, 62, nullptr},
      {"too near the south border", 60, 117, nullptr},
      {"inland", 60, 20, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CVXScriptClass* found = yards.FindShipyardClass(c.cx, c.cy);
    EXPECT_EQ(found ? found->name : std::string("none"), c.found ? c.found : "none");
  }
}

TEST_F(ShipyardsTest, PlacesAlongTheCoastAndNeedsItsKeys) {
  {
    CScriptedRandom random;
    CShipyardPlacement yards(*map, layouts, sites, random);
    u32 placed = 0;
    std::string badKey;
    ASSERT_EQ(yards.PlaceShipyards(constants, placed, badKey), nullptr);
    // One coast, 105 of its cells clear of the borders; each yard clears the
    // cells less than 18 to 30 away: at least 2 (105 / 59) and at most 6
    // (105 / 18 + 1) yards.
    EXPECT_GE(placed, 2u);
    EXPECT_LE(placed, 6u);
  }
  {
    // Without a Roman or Gaul class nothing is placed.
    for (const char* name : {"RYard", "GYard1", "GYard2"}) classes->FindClass(name)->parent = nullptr;
    CScriptedRandom random;
    CShipyardPlacement yards(*map, layouts, sites, random);
    u32 placed = 9;
    std::string badKey;
    ASSERT_EQ(yards.PlaceShipyards(constants, placed, badKey), nullptr);
    EXPECT_EQ(placed, 0u);
  }
  CHashIni partial(8, 32);
  ASSERT_EQ(partial.SetString("RandomMap", "MinLakeIslandArea", "24"), nullptr);
  CScriptedRandom random;
  CShipyardPlacement yards(*map, layouts, sites, random);
  u32 placed = 0;
  std::string badKey;
  EXPECT_EQ(yards.PlaceShipyards(partial, placed, badKey), ERR_NOTFOUND);
  EXPECT_EQ(badKey, "SYMinDistSameBound");
  EXPECT_EQ(random.draws, 0u);
}

TEST_F(ShipyardsTest, TheShipyardMarginIsHalfTheLargestShipyardLayout) {
  EXPECT_EQ(ShipyardLayoutsHalfExtent(layouts, *classes), 0) << "no layouts";
  struct TLayout {
    const char* name;
    i32 width, height;
  };
  // The yards' own layouts count by their larger side; a rock's and an
  // unnamed one's do not, however large.
  for (const TLayout& l : {TLayout{"Harbour of RYard", 600, 900}, TLayout{"Harbour of GYard2", 1300, 400},
                           TLayout{"Harbour of Rock", 5000, 5000}, TLayout{"Elsewhere", 7000, 100}}) {
    TSettlementLayout layout;
    layout.name = l.name;
    layout.width = l.width;
    layout.height = l.height;
    layouts.GetLayouts().push_back(layout);
  }
  EXPECT_EQ(ShipyardLayoutsHalfExtent(layouts, *classes), 650);
}
