// The placement feedback: the checks of where an object may stand, the
// settlement distances, ownership taken from a nearby settlement, snapping
// and the shown list.
#include <gtest/gtest.h>

#include <string>

#include "editor/tools/CVXObjectFeedback.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "tests/editor/tools/ObjectToolsFixture.h"

namespace object_tools_test {
namespace {

using FeedbackTest = ObjectToolsTest;

// One row of the placement table. Terrain and blocked cells are laid under the spot before the
// check and taken away after it, so rows do not depend on their order.
struct TPlacementCase {
  const char* name;
  const char* className;
  TPoint at;
  u32 terrain;        // under the object; 0 land
  bool blocked;       // the 16-unit cell under the object (and the points) blocked
  bool shift;
  bool valid;
  const char* message;
};

// A refusal is read through two outputs, the returned bool and the message. The "nowhere" row
// shows that they are separate: an object at g_NoPoint is not valid, yet the message is still the
// plain prompt to click.
TEST_F(FeedbackTest, PlacementChecksFollowTheKindsTerrainAndShift) {
  const TPlacementCase cases[] = {
      {"nowhere", "EdHall", g_NoPoint, 0, false, false, false, "Left click to place"},
      {"off the map", "EdFootman", {3000, 900}, 0, false, false, false, "Object is out of map"},
      {"hall on land", "EdHall", {1000, 1000}, 0, false, false, true, "Left click to place"},
      {"hall on water", "EdHall", {1000, 1000}, 12, false, false, false, "Buildings cannot be placed on water"},
      {"hall on water, Shift", "EdHall", {1000, 1000}, 12, false, true, true, "Left click to place"},
      {"unit on deep water", "EdFootman", {1000, 1000}, 13, false, false, false,
       "Units cannot be placed on deep water"},
      {"unit on shallow water", "EdFootman", {1000, 1000}, 12, false, false, true, "Left click to place"},
      {"unit on impassable", "EdFootman", {1000, 1000}, 0, true, false, false, "Object is on impassable"},
      {"unit on impassable, Shift", "EdFootman", {1000, 1000}, 0, true, true, true, "Left click to place"},
      {"ship on land", "EdShip", {1000, 1000}, 0, false, false, false, "Object must be placed on deep water"},
      {"ship on shallow water", "EdShip", {1000, 1000}, 12, false, false, false,
       "Object must be placed on deep water"},
      {"ship on deep water", "EdShip", {1000, 1000}, 13, false, false, true, "Left click to place"},
      {"ship on land, Shift", "EdShip", {1000, 1000}, 0, false, true, true, "Left click to place"},
      {"shipyard on deep water", "EdShipyard", {1000, 1000}, 13, false, false, true, "Left click to place"},
      {"points on impassable", "EdPointedYard", {1000, 1000}, 0, true, false, true, "Left click to place"},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The object itself is still put at g_NoPoint. Only the terrain and passability writes need a
    // real point, so that row prepares (1000, 1000) instead.
    const TPoint ground = c.at == g_NoPoint ? TPoint{1000, 1000} : c.at;
    if (ground.IsInRect(map->GetBounds())) SetTerrain(ground, c.terrain);
    // Nine cells from 64 left to 64 right are set, not just the one under the centre, so the
    // entrance and exit of "EdPointedYard" 40 to either side are covered too. For the entrance at
    // 960, the step at dx = -32 writes x = 968, which lies in the same cell, 960 to 975.
    for (i32 dx = -64; dx <= 64; dx += 16) {
      if (ground.IsInRect(map->GetBounds())) map->SetPassBlocked(ground.x + dx, ground.y, c.blocked);
    }
    CVXScriptObj* object = Put(c.className, c.at);
    ASSERT_NE(object, nullptr);
    CVXObjectFeedback feedback;
    // The key is held until the end of this pass of the loop, when the pointer goes and its
    // destructor reports the key up. A row with Shift therefore cannot leak into the next one.
    std::unique_ptr<CHeldKey> shift = c.shift ? std::make_unique<CHeldKey>(VKEY_SHIFT) : nullptr;
    EXPECT_EQ(feedback.IsPlacementValid(*object), c.valid);
    EXPECT_STREQ(feedback.GetMessage(), c.message);
    // The object goes in every row, accepted or not, because the next row puts its own object on
    // the same spot.
    EditorDeleteObject(object);
    if (ground.IsInRect(map->GetBounds())) SetTerrain(ground, 0);
    for (i32 dx = -64; dx <= 64; dx += 16) {
      if (ground.IsInRect(map->GetBounds())) map->SetPassBlocked(ground.x + dx, ground.y, false);
    }
  }
}

TEST_F(FeedbackTest, BuildingPointsOnImpassableRefuseABuildingButNotAShipyard) {
  CVXScriptObj* pointed = Put("EdPointed", {1000, 1000});
  CVXScriptObj* yard = Put("EdPointedYard", {1600, 1600});
  // The hall at x = 300 leaves an edge gap of 1000 - 300 - 40 = 660 to the pointed building,
  // beyond the 500 a building may stand from a settlement. The message expected below is
  // nevertheless the one about the points, so that check must report ahead of the distance.
  Town({300, 1000}, 0);  // a settlement within reach of neither: the house would be "too far"
  // The entrance 40 left of the building on the screen.
  map->SetPassBlocked(960, 1000, true);
  // Same layout for the yard: 1600 - 40 = 1560 is its entrance. A blocked entrance does not refuse
  // a class derived from "BaseShipyard".
  map->SetPassBlocked(1560, 1600, true);
  CVXObjectFeedback feedback;
  EXPECT_FALSE(feedback.IsPlacementValid(*pointed));
  EXPECT_STREQ(feedback.GetMessage(), "Building points are on impassable");
  EXPECT_TRUE(feedback.IsPlacementValid(*yard)) << feedback.GetMessage();
  // A point beyond the map's screen fails as well.
  pointed->SetPosition({20, 1000}, false, false);
  // The old entrance cell is cleared first, so it cannot cause the refusal. At x = 20 the entrance
  // falls at 20 - 40 = -20, off the map, while the gap to the hall is only 300 - 20 - 40 = 240, so
  // distance cannot be the cause either.
  map->SetPassBlocked(960, 1000, false);
  EXPECT_FALSE(feedback.IsPlacementValid(*pointed));
}

struct TDistanceCase {
  const char* name;
  const char* className;
  i32 edgeGap;  // edge to edge from the town hall of player 1
  bool valid;
  const char* message;
};

// The rows come in pairs around each limit to pin which side the limit itself belongs to. At a gap
// of exactly 500 a central building is still too near and a house is still in reach; at 501 both
// answers flip.
TEST_F(FeedbackTest, CentralBuildingsKeepTheirDistanceFromOtherSettlements) {
  CVXBuilding* hall = nullptr;
  Town({1000, 1000}, 1, &hall);
  ASSERT_NE(hall, nullptr);
  // Centres 20 + 20 apart beyond the gap.
  const char* tooNear = "Building is too near to existing settlement";
  const char* tooFar = "Building is too far away from any existing settlement";
  const char* fine = "Left click to place";
  // A tower reaches 700 instead of 500: it joins the town up to there.
  const TDistanceCase cases[] = {
      {"hall at 500", "EdHall", 500, false, tooNear},   {"hall at 501", "EdHall", 501, true, fine},
      {"shipyard at 500", "EdShipyard", 500, false, tooNear}, {"house at 500", "EdHouse", 500, true, fine},
      {"house at 501", "EdHouse", 501, false, tooFar},  {"tower at 700", "EdTower", 700, true, fine},
      {"tower at 701", "EdTower", 701, false, tooFar},
  };
  for (const TDistanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both buildings have radius 20, so the centre lies at 1000 + 20 + gap + 20. A gap of 500
    // gives x = 1540.
    CVXScriptObj* object = Put(c.className, {1000 + 40 + c.edgeGap, 1000}, 0);
    CVXObjectFeedback feedback;
    EXPECT_EQ(feedback.IsPlacementValid(*object), c.valid) << feedback.GetMessage();
    EXPECT_STREQ(feedback.GetMessage(), c.message);
    // A building left standing would count in the distances of the next row.
    EditorDeleteObject(object);
  }
}

TEST_F(FeedbackTest, ACentralBuildingNearItsOwnSettlementIsAccepted) {
  CVXBuilding* hall = nullptr;
  CVXSettlement* town = Town({1000, 1000}, 1, &hall);
  // The gap to the first hall is 200 - 40 = 160, far below the 500 that refuses a foreign hall.
  // Only belonging to the same settlement lets this one pass.
  CVXBuilding* second = Build("EdHall", 1, {1200, 1000});
  ASSERT_NE(second, nullptr);
  town->AddBuilding(second->handle);
  // The centre is named after the second hall has joined, so the result does not hang on what
  // joining does to the centre.
  town->centralBuilding = hall->handle;
  CVXObjectFeedback feedback;
  EXPECT_TRUE(feedback.IsPlacementValid(*second)) << feedback.GetMessage();
  // A lone building counts as a centre of its own.
  CVXBuilding* lone = Build("EdHouse", 2, {1000, 1400});
  // The lone house is 300 away, a gap of 260, while the first hall is 700 away, a gap of 660. The
  // refusal can therefore come only from the lone house.
  CVXBuilding* newHall = Build("EdHall", 1, {1000, 1700});
  ASSERT_NE(lone, nullptr);
  EXPECT_FALSE(feedback.IsPlacementValid(*newHall));
}

TEST_F(FeedbackTest, ABuildingNearASettlementTakesItsOwnerAndFarAwayIsRefused) {
  CVXBuilding* hall = nullptr;
  CVXSettlement* town = Town({1000, 1000}, 2, &hall);
  // Put for player 0 on purpose: the check itself changes the owner to that of the settlement
  // found, so asking whether a placement is valid has a side effect on the object.
  CVXScriptObj* house = Put("EdHouse", {1300, 1000}, 0);
  CVXObjectFeedback feedback;
  EXPECT_TRUE(feedback.IsPlacementValid(*house)) << feedback.GetMessage();
  EXPECT_EQ(house->GetPlayerIndex(), 2);
  EXPECT_EQ(feedback.GetPlayerOverride(), 2);
  EXPECT_EQ(feedback.GetFoundSettlement(), town);
  EXPECT_EQ(FindSettlementBuildingNear(*house), hall);

  // 800 from the hall, a gap of 760, so no settlement is found. The owner then stays as it was and
  // the override reads -1.
  CVXScriptObj* far = Put("EdHouse", {1000, 1800}, 0);
  CVXObjectFeedback other;
  EXPECT_FALSE(other.IsPlacementValid(*far));
  EXPECT_STREQ(other.GetMessage(), "Building is too far away from any existing settlement");
  EXPECT_EQ(far->GetPlayerIndex(), 0);
  EXPECT_EQ(other.GetPlayerOverride(), -1);
}

TEST_F(FeedbackTest, RemovingAnObjectThatIsNotShownDoesNothing) {
  CVXScriptObj* shownUnit = Put("EdFootman", {900, 900});
  CVXScriptObj* other = Put("EdFootman", {1100, 900});
  // The handles are copied while both objects live. Alive later looks the handle up and only
  // compares the pointer, so it may be asked about a deleted object.
  const THandle shownHandle = shownUnit->handle, otherHandle = other->handle;
  {
    CVXObjectFeedback feedback;
    feedback.AddObject(*shownUnit);
    EXPECT_TRUE(IsFeedbackObject(*shownUnit));
    EXPECT_FALSE(IsFeedbackObject(*other));
    for (bool erase : {false, true}) {
      feedback.RemoveObject(*other, erase);
      EXPECT_TRUE(Alive(other, otherHandle));
    }
    feedback.RemoveObject(*shownUnit, false);
    EXPECT_FALSE(feedback.IsShown(*shownUnit));
    EXPECT_TRUE(Alive(shownUnit, shownHandle));
    // Shown again: the feedback deletes what it still shows when it goes.
    feedback.AddObject(*shownUnit);
  }
  EXPECT_FALSE(Alive(shownUnit, shownHandle));
  EXPECT_TRUE(Alive(other, otherHandle));
}

TEST_F(FeedbackTest, MovedObjectsSnapDownToTheirClassStepAndCreatedOnesAreShown) {
  CVXObjectFeedback feedback;
  CVXScriptClass* footman = classes->FindClass("EdFootman");
  CVXMapObj* placed = feedback.CreateObject({700, 700}, *footman, 3);
  ASSERT_NE(placed, nullptr);
  EXPECT_TRUE(feedback.IsShown(*placed));
  EXPECT_EQ(ObjectCast<CVXScriptObj>(placed)->GetPlayerIndex(), 3);
  // The class has a snapdistance of 35 and each coordinate is rounded down to a multiple of it:
  // 1000 becomes 28 * 35 = 980 and 1017 becomes 29 * 35 = 1015.
  feedback.MoveObject(*placed, {1000, 1017});
  EXPECT_EQ(placed->Pos, (TPoint{980, 1015}));
  feedback.SetOwner(5);
  EXPECT_EQ(ObjectCast<CVXScriptObj>(placed)->GetPlayerIndex(), 5);
  EXPECT_TRUE(feedback.AllPlaceable());
  // The terrain changes under an object that has not moved, so the answer must be worked out
  // afresh on each call and not remembered from the move.
  SetTerrain(placed->Pos, TERRAIN_DEEP_WATER);
  EXPECT_FALSE(feedback.AllPlaceable());
}

}  // namespace
}  // namespace object_tools_test
