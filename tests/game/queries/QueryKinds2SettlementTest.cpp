/*
 * Queries for the buildings and the units of a named settlement are checked here against a fake
 * list of settlements. Each entry gives a name, its buildings, whether it has a holder, and the
 * units in that holder. The query looks the settlement up by name when it refreshes, then filters
 * by script class, so a test may fill or change the list after making the query. Results are
 * cached between refreshes, which is why some tests step the clock to an exact time.
 */
#include <gtest/gtest.h>

#include "tests/game/queries/QueryKinds2Fixture.h"

namespace query_test {
namespace {

using QueryKinds2SettlementTest = QKinds2Fixture;

std::vector<THandle> QKinds2Result(CVXAQuery& query) { return Handles(query.GetList()); }

TEST_F(QueryKinds2SettlementTest, BuildingsComeFromTheFirstSettlementOfTheNameInListOrder) {
  CVXMapObj* tower = Place("Tower", 0, {500, 500});
  CVXMapObj* hall = Place("Building", 0, {900, 500});
  CVXMapObj* tree = Place("Tree", -1, {700, 700});
  CVXMapObj* otherTower = Place("Tower", 1, {3000, 3000});
  CVXMapObj* deadTower = Place("Tower", 0, {1200, 500});
  Kill(deadTower);
  const THandle gone = 4000;  // listed, but no object under it
  // The fake returns the first entry whose name is exactly equal, so the second Rome is not
  // reached and "rome" is a different settlement. The tree is listed as a building to show that
  // the class filter drops it.
  world->settlements = {
      {"Rome", {{hall->handle, gone, tower->handle, tree->handle, deadTower->handle}, false, {}}},
      {"rome", {{otherTower->handle}, false, {}}},
      {"Rome", {{otherTower->handle}, false, {}}},
  };
  struct Case {
    const char* settlement;
    const char* className;
    std::vector<THandle> want;
  };
  const Case cases[] = {
      // A base class gives every derived class, in the settlement's order;
      // a dead building stays while the settlement lists it.
      {"Rome", "Building", {hall->handle, tower->handle, deadTower->handle}},
      {"Rome", "Tower", {tower->handle, deadTower->handle}},
      {"rome", "Tower", {otherTower->handle}},
      {"ROME", "Tower", {}},
      {"Rome", "NoSuchClass", {}},
      {"Carthage", "Building", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settlement) + "/" + c.className);
    CVXBuildingsInSettlementQuery* query = CVXBuildingsInSettlementQuery::FindOrCreate(c.settlement, c.className);
    EXPECT_EQ(QKinds2Result(*query), c.want);
  }
}

TEST_F(QueryKinds2SettlementTest, ADeadBuildingLeavesAtTheNextDeadMemberRun) {
  CVXMapObj* tower = Place("Tower", 0, {500, 500});
  CVXMapObj* hall = Place("Building", 0, {900, 500});
  world->settlements = {{"Rome", {{tower->handle, hall->handle}, false, {}}}};
  CVXBuildingsInSettlementQuery* query = CVXBuildingsInSettlementQuery::FindOrCreate("Rome", "Building");
  EXPECT_EQ(QKinds2Result(*query), (std::vector<THandle>{tower->handle, hall->handle}));
  Kill(tower);
  AdvanceTo(1000);  // refreshed: still listed by the settlement
  EXPECT_EQ(QKinds2Result(*query), (std::vector<THandle>{tower->handle, hall->handle}));
  AdvanceTo(7000);  // the dead-member thread
  // The result is read directly, because the settlement still lists the tower and a refresh
  // through GetList would bring it back, as at 1000.
  EXPECT_EQ(Handles(query->result), (std::vector<THandle>{hall->handle}));
}

TEST_F(QueryKinds2SettlementTest, UnitsHeldAroundAndGuarding) {
  // Two buildings with sight 300; the holder lists units in its own order.
  CVXMapObj* hall = Place("Building", 0, {1000, 1000});
  CVXMapObj* tower = Place("Tower", 0, {2000, 1000});
  world->sight[hall->handle] = 300;
  world->sight[tower->handle] = 300;
  CVXMapObj* nearHall = Place("Soldier", 0, {1300, 1000});  // exactly at the sight
  CVXMapObj* outside = Place("Soldier", 0, {1301, 1000});   // one unit beyond it
  CVXMapObj* nearBoth = Place("Archer", 1, {1500, 1000});   // in neither circle
  // It is 100 off on both axes, about 141 from the tower and inside its sight of 300. It belongs
  // to player 1, so being counted shows that the owner does not matter.
  CVXMapObj* nearTower = Place("Archer", 1, {2100, 1100});
  CVXMapObj* deadNear = Place("Soldier", 0, {1000, 1100});
  Kill(deadNear);
  CVXMapObj* templateNear = Place("Soldier", 0, {1100, 1000}, OBJFLAG_TEMPLATE);
  // Near the hall and also listed in the holder below, the tree must be dropped from both sources
  // because it is no Unit.
  CVXMapObj* treeNear = Place("Tree", -1, {1000, 900});
  // Held units: off the map (in the holder), in holder order, one of them
  // also standing near the tower.
  CVXMapObj* heldA = Place("Soldier", 0, g_NoPoint);
  CVXMapObj* heldB = Place("Archer", 0, g_NoPoint);
  // The holder lists heldB before heldA, and 4001 has no object under it. nearTower is in the
  // holder as well as on the map, so it can be found in two ways.
  world->settlements = {{"Rome",
                         {{hall->handle, tower->handle},
                          true,
                          {heldB->handle, nearTower->handle, heldA->handle, treeNear->handle, 4001}}}};
  (void)outside;
  (void)nearBoth;
  (void)templateNear;
  // Unit results are expected in handle order, unlike building results, which keep the
  // settlement's order.
  auto sorted = [](std::vector<THandle> handles) {
    std::sort(handles.begin(), handles.end());
    return handles;
  };
  struct Case {
    const char* name;
    i32 which;
    const char* className;
    std::vector<THandle> want;
  };
  // Guarding joins the other two choices: three held units and two around give four, not five,
  // because nearTower is in both and appears once. The dead soldier and the template stand within
  // the hall's sight but are left out.
  const Case cases[] = {
      {"held", UNITS_HELD, "Unit", sorted({heldB->handle, nearTower->handle, heldA->handle})},
      {"held archers", UNITS_HELD, "Archer", sorted({heldB->handle, nearTower->handle})},
      {"around", UNITS_AROUND, "Unit", sorted({nearHall->handle, nearTower->handle})},
      {"guarding", UNITS_GUARDING, "Unit", sorted({heldB->handle, nearTower->handle, heldA->handle, nearHall->handle})},
      {"guarding soldiers", UNITS_GUARDING, "Soldier", sorted({heldA->handle, nearHall->handle})},
      {"no class", UNITS_GUARDING, "Nobody", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUnitsInSettlementQuery* query = CVXUnitsInSettlementQuery::FindOrCreate("Rome", c.className, c.which);
    EXPECT_EQ(QKinds2Result(*query), c.want);
  }
}

TEST_F(QueryKinds2SettlementTest, ASettlementWithoutBuildingsOrHolderHasNoUnits) {
  CVXMapObj* unit = Place("Soldier", 0, {100, 100});
  // "Empty" lists a unit but has no holder, so that unit must not be reported. "Bare" has a holder
  // with nothing in it. Neither has a building, so there is no sight circle to search.
  world->settlements = {{"Empty", {{}, false, {unit->handle}}}, {"Bare", {{}, true, {}}}};
  for (const char* name : {"Empty", "Bare"}) {
    for (i32 which : {UNITS_HELD, UNITS_AROUND, UNITS_GUARDING}) {
      SCOPED_TRACE(std::string(name) + std::to_string(which));
      EXPECT_TRUE(QKinds2Result(*CVXUnitsInSettlementQuery::FindOrCreate(name, "Unit", which)).empty());
    }
  }
}

TEST_F(QueryKinds2SettlementTest, ASettlementFoundLaterIsFoundAtTheNextRefresh) {
  CVXMapObj* unit = Place("Soldier", 0, g_NoPoint);
  // Held units need only the holder, so the settlement added below can do without buildings and
  // the unit can stay off the map.
  CVXUnitsInSettlementQuery* query = CVXUnitsInSettlementQuery::FindOrCreate("Later", "Unit", UNITS_HELD);
  EXPECT_TRUE(QKinds2Result(*query).empty());
  world->settlements = {{"Later", {{}, true, {unit->handle}}}};
  // The first read refreshed at time 0 and this kind waits 2000, so at 1999 the old empty answer
  // still stands and one step later the settlement is found.
  AdvanceTo(1999);
  EXPECT_TRUE(QKinds2Result(*query).empty());
  AdvanceTo(2000);
  EXPECT_EQ(QKinds2Result(*query), (std::vector<THandle>{unit->handle}));
}

TEST_F(QueryKinds2SettlementTest, EqualRequestsShareAQuery) {
  CVXUnitsInSettlementQuery* held = CVXUnitsInSettlementQuery::FindOrCreate("Rome", "Unit", UNITS_HELD);
  EXPECT_EQ(CVXUnitsInSettlementQuery::FindOrCreate("Rome", "Unit", UNITS_HELD), held);
  EXPECT_NE(CVXUnitsInSettlementQuery::FindOrCreate("Rome", "Unit", UNITS_AROUND), held);
  EXPECT_NE(CVXUnitsInSettlementQuery::FindOrCreate("rome", "Unit", UNITS_HELD), held);
  CVXBuildingsInSettlementQuery* buildings = CVXBuildingsInSettlementQuery::FindOrCreate("Rome", "Tower");
  EXPECT_EQ(CVXBuildingsInSettlementQuery::FindOrCreate("Rome", "Tower"), buildings);
  EXPECT_NE(CVXBuildingsInSettlementQuery::FindOrCreate("Rome", "tower"), buildings);
  // Three different requests were made: held, around, and held for "rome". The repeated one added
  // nothing. The buildings list has two for the same reason, "Tower" and "tower".
  EXPECT_EQ(g_UnitsInSettlementQueries.size(), 3u);
  EXPECT_EQ(g_BuildingsInSettlementQueries.size(), 2u);
  // The clock steps of the tests above rest on these intervals.
  EXPECT_EQ(held->GetRefreshInterval(), 2000);
  EXPECT_EQ(buildings->GetRefreshInterval(), 1000);
}

}  // namespace
}  // namespace query_test
