/*
 * Checks which buildings a settlement counts as its own and what depends on that: the central
 * building, the owner, capture, destruction, the map's settlement records and the outline mark.
 * Membership is held on both sides, as a handle in the settlement's buildingList and as the
 * settlement handle in the building, so the tests look at both after a move. Settlements live in
 * the slots of map->GetSettlements(), and destroying one empties its slot. The marker tests put a
 * fake view behind g_SettlementView, start the settlement threads and run the clock with RunTo,
 * then read which ids the view was asked for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/SettleFixture.h"
#include "tests/support/SeamScopes.h"

namespace settle_test {
namespace {

// Copies the handles into a vector, so that a comparison covers their order as well as their
// presence.
std::vector<THandle> SettleMembers(const CVXSettlement& s) {
  return {s.buildingList.handles.begin(), s.buildingList.handles.end()};
}

// What the marker thread asked of the view.
class CSettleFakeView : public IVXSettlementView {
 public:
  void MakeOutlineIcon(CVXSettlement& settlement) override { outlines.push_back(settlement.id); }
  CVXSettlementMarker* MakeMarker(CVXSettlement& settlement, TPoint pos, CVXImage* icon) override {
    // The id is noted before the null answer, so a request for a marker shows up in the list even
    // though no marker object exists.
    markers.push_back(settlement.id);
    return nullptr;
  }
  std::vector<i32> outlines;
  std::vector<i32> markers;
};

TEST_F(SettleTest, BuildingsMoveBetweenSettlementsAndTheCentralOneStays) {
  CVXSettlement* a = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXSettlement* b = MakeKindSettlement(0, SETTLEMENT_KIND_VILLAGE);
  CVXBuilding* house = Build("SettleHouse", 0, {600, 600}, a);
  CVXBuilding* hall = Build("SettleTownHall", 0, {800, 800}, a);
  CVXBuilding* other = Build("SettleHouse", 0, {900, 600}, b);
  ASSERT_TRUE(house && hall && other);
  EXPECT_EQ(SettleMembers(*a), (std::vector<THandle>{house->handle, hall->handle}));
  // The house joined first, yet the hall is central: the choice depends on the building, not on
  // its place in the list.
  EXPECT_EQ(a->centralBuilding, hall->handle);
  // The centre is the position of the central building and not a mean of the members, which would
  // be (700, 700) here.
  EXPECT_EQ(a->GetCenterPos(), (TPoint{800, 800}));
  EXPECT_EQ(house->settlement, a->handle);

  // A building of another settlement moves: out of the old list, to the end of the new one.
  b->AddBuilding(house->handle);
  EXPECT_EQ(SettleMembers(*a), (std::vector<THandle>{hall->handle}));
  EXPECT_EQ(SettleMembers(*b), (std::vector<THandle>{other->handle, house->handle}));
  EXPECT_EQ(house->settlement, b->handle);

  // The central building leaves the list but stays the central one.
  a->RemoveBuilding(hall->handle);
  EXPECT_TRUE(SettleMembers(*a).empty());
  EXPECT_EQ(a->centralBuilding, hall->handle);
  // The building's own link is cleared although a->centralBuilding still names it, so that field
  // can name a building outside the list.
  EXPECT_EQ(hall->settlement, HANDLE_NONE);

  // A later central building replaces an earlier one.
  CVXBuilding* second = Build("SettleTownHall", 0, {1200, 800}, b);
  EXPECT_EQ(b->centralBuilding, second->handle);
  b->AddBuilding(hall->handle);
  // The second hall is still a member of b at this point; the central building added last wins.
  EXPECT_EQ(b->centralBuilding, hall->handle);

  // Handles of no object change nothing.
  const std::vector<THandle> before = SettleMembers(*b);
  b->AddBuilding(4321);
  b->RemoveBuilding(4321);
  b->AddBuilding(HANDLE_NONE);
  EXPECT_EQ(SettleMembers(*b), before);
  // Asking for the base class matches every building in the list, so the answer is its first
  // entry, which is still the other house.
  EXPECT_EQ(b->FindBuildingOfClassId(CVXBuilding::CLASS_ID), ObjectCast<CVXBuilding>(other));
}

TEST_F(SettleTest, OwnerChangeReachesEveryBuilding) {
  CVXSettlement* s = MakeKindSettlement(1, SETTLEMENT_KIND_TOWN);
  CVXBuilding* hall = Build("SettleTownHall", 1, {800, 800}, s);
  CVXBuilding* house = Build("SettleHouse", 1, {600, 600}, s);
  s->SetPlayer(6);
  EXPECT_EQ(hall->GetPlayerIndex(), 6);
  EXPECT_EQ(house->GetPlayerIndex(), 6);
  EXPECT_EQ(s->GetPlayerIndex(), 6);
  // Two buildings changed hands, but the AI is told once for the whole settlement.
  ASSERT_EQ(ai.notices.size(), 1u);
}

TEST_F(SettleTest, CaptureRulesWithACentralBuildingInOrder) {
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXBuilding* hall = Build("SettleTownHall", 0, {1000, 1000}, s);
  ASSERT_NE(hall, nullptr);
  CVXScriptObj* attacker = Make("Footman", 3, {1000, 1500});
  // The catapults stand 200 and 400 from the hall, one on each side of their sight, while the
  // attacker on foot stands 500 away.
  CVXScriptObj* nearCatapult = Make("Catapult", 3, {1000, 1200});
  CVXScriptObj* farCatapult = Make("Catapult", 3, {1000, 1400});
  // Each row sets the owner and the hall's health anew, because all rows share one settlement and
  // one hall. In the defender and catapult rows the health is 10, well under the limit of 60, so
  // health cannot be what decides them.
  struct TCase {
    const char* what;
    i32 owner;
    i32 hallHealth;         // of 200; 30 percent is 60
    const char* defender;   // class of a unit of the owner beside the hall, or null
    u32 defenderFlags;      // extra flags of the defender
    bool defenderDead;
    CVXScriptObj* unit;
    bool expected;
  } cases[] = {
      {"hall above its capture health", 0, 61, nullptr, 0, false, attacker, false},
      {"hall at its capture health", 0, 60, nullptr, 0, false, attacker, true},
      {"owner 14 ignores the hall's health", 14, 200, nullptr, 0, false, attacker, true},
      {"a military unit defends", 0, 10, "Footman", 0, false, attacker, false},
      {"a dead one does not", 0, 10, "Footman", 0, true, attacker, true},
      {"a hidden template does not", 0, 10, "Footman", SCRIPTOBJ_TEMPLATE, false, attacker, true},
      {"a peasant does not", 0, 10, "SettlePeasant", 0, false, attacker, true},
      {"a catapult within its sight", 0, 10, nullptr, 0, false, nearCatapult, true},
      {"a catapult beyond its sight", 0, 10, nullptr, 0, false, farCatapult, false},
  };
  for (const TCase& c : cases) {
    s->SetPlayer(c.owner);
    hall->health = c.hallHealth;
    CVXScriptObj* defender = nullptr;
    if (c.defender) {
      defender = Make(c.defender, c.owner, {1100, 1000});
      defender->AddFlags(MAPOBJ_UNIT | c.defenderFlags);
      if (c.defenderDead) defender->health = 0;
    }
    EXPECT_EQ(s->CanBeCaptured(c.unit), c.expected) << c.what;
    // Takes the defender off the map, since it would otherwise still stand beside the hall in the
    // following rows.
    if (defender) defender->SetPosition(g_NoPoint, false, false);
  }
}

TEST_F(SettleTest, DestroyingASettlementTakesItsBuildingsUnlessTold) {
  CVXSettlement* keep = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXSettlement* raze = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXBuilding* kept = Build("SettleHouse", 0, {600, 600}, keep);
  CVXBuilding* razed = Build("SettleHouse", 0, {900, 600}, raze);
  // The handles are copied while the objects exist; after Destroy the razed building must not be
  // read, and Alive gets the saved handle along with the pointer.
  const THandle keptHandle = kept->handle;
  const THandle razedHandle = razed->handle;
  const THandle holderHandle = raze->holder;
  // Only this settlement gives up its buildings alive; raze keeps the default, which destroys them
  // with it.
  keep->deleteBuildings = 0;
  raze->Destroy();
  keep->Destroy();
  EXPECT_EQ(map->GetSettlements()[0], nullptr);
  EXPECT_EQ(map->GetSettlements()[1], nullptr);
  EXPECT_TRUE(Alive(kept, keptHandle));
  EXPECT_EQ(kept->settlement, HANDLE_NONE);
  EXPECT_FALSE(Alive(razed, razedHandle));
  EXPECT_EQ(HandleGet(holderHandle), nullptr);
}

TEST_F(SettleTest, ABuildingListedByTwoSettlementsStaysWithTheOneItNames) {
  CVXSettlement* owner = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXSettlement* stray = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXBuilding* house = Build("SettleHouse", 0, {600, 600}, owner);
  const THandle houseHandle = house->handle;
  // As a bad save leaves it: the other list holds the building too.
  stray->buildingList.handles.push_back(house->handle);
  // Removal has to drop the entry from the stray list without clearing house->settlement, because
  // that link names the other settlement.
  stray->RemoveBuilding(house->handle);
  EXPECT_TRUE(SettleMembers(*stray).empty());
  EXPECT_EQ(house->settlement, owner->handle);
  // Listed again, as destruction takes a different path: stray has the default deleteBuildings,
  // and the house survives only because it names another settlement.
  stray->buildingList.handles.push_back(house->handle);
  stray->Destroy();
  ASSERT_TRUE(Alive(house, houseHandle));
  EXPECT_EQ(house->settlement, owner->handle);
  EXPECT_EQ(SettleMembers(*owner), (std::vector<THandle>{houseHandle}));
}

TEST_F(SettleTest, MapListWritesSettlementsWithBuildingsOnly) {
  CVXMapSettlementsKeeper keeper;
  CVXSettlement* empty = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  CVXSettlement* town = MakeKindSettlement(3, SETTLEMENT_KIND_VILLAGE, 10, 41, 42);
  (void)empty;
  town->name = "Mill";
  CVXBuilding* house = Build("SettleHouse", 3, {600, 600}, town);
  std::vector<TVXSettlementRecord> out;
  keeper.ListSettlements(*map, out);
  ASSERT_EQ(out.size(), 1u);
  const TVXSettlementRecord& r = out[0];
  // The empty settlement took id 0 and is left out, so the record's id is the settlement's own and
  // not its position in the output.
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.player, 3);
  // The only building is a SettleHouse, so this text is not taken from the class of the listed
  // building.
  EXPECT_EQ(r.classOfFirstBuilding, "Village");
  EXPECT_EQ(r.maxPopulation, 100);
  EXPECT_EQ(r.population, 50);
  EXPECT_EQ(r.maxGold, 1000);
  EXPECT_EQ(r.maxFood, 2000);
  EXPECT_EQ(r.gold, 41);
  EXPECT_EQ(r.food, 42);
  EXPECT_EQ(r.name, "Mill");
  EXPECT_EQ(keeper.BuildingSettlementId(*house), 1);
  town->RemoveBuilding(house->handle);
  EXPECT_EQ(keeper.BuildingSettlementId(*house), -1);
}

TEST_F(SettleTest, MarkerThreadMakesTheOutlineOfOutlineClassesOnly) {
  // The fake serves as the settlement view until the end of the test and collects the calls in
  // view.impl.
  TServiceScope<IVXSettlementView, CSettleFakeView> view(g_SettlementView);
  CVXSettlement* outlined = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  Build("SettleOutlineHall", 0, {800, 800}, outlined);
  CVXSettlement* plain = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  Build("SettleTownHall", 0, {1600, 800}, plain);
  CVXSettlement* bare = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  for (CVXSettlement* s : {outlined, plain, bare}) s->StartThreads();
  RunTo(5);
  EXPECT_EQ(view.impl.outlines, (std::vector<i32>{outlined->id}));
  // No icon was loaded: no marker for the plain hall, nothing without a hall.
  EXPECT_TRUE(view.impl.markers.empty());
  EXPECT_EQ(outlined->GetMarker(), nullptr);
  // The marker thread runs once.
  RunTo(3000);
  // A second pass of the thread would have added the same id again, so the count shows repeats
  // that a set of ids would hide.
  EXPECT_EQ(view.impl.outlines.size(), 1u);
}

TEST_F(SettleTest, LoadingMakesTheMarksWithoutTouchingTheSchedule) {
  TServiceScope<IVXSettlementView, CSettleFakeView> view(g_SettlementView);
  CVXSettlement* s = MakeKindSettlement(0, SETTLEMENT_KIND_TOWN);
  Build("SettleOutlineHall", 0, {800, 800}, s);
  s->StartThreads();
  RunTo(5);
  ASSERT_EQ(view.impl.outlines.size(), 1u);
  const Bytes bytes = PersistSave(*s);
  // The checksum is kept from before the load, so that a thread started by loading would show as a
  // difference.
  const u32 scheduleWord = checksum;
  // The buildings stay (they are loaded with the map's cells in a game).
  s->deleteBuildings = 0;
  DropSettlement(s);
  auto loaded = std::make_unique<CVXSettlement>();
  ASSERT_EQ(PersistLoad(*loaded, bytes), nullptr);
  // The count goes from 1 to 2 with no RunTo in between: the load itself asks for the outline, not
  // a thread.
  EXPECT_EQ(view.impl.outlines.size(), 2u);
  EXPECT_EQ(checksum, scheduleWord);
  EXPECT_EQ(loaded->FindThread(SETTLEMENT_THREAD_MARKER), nullptr);
  // The slot takes over ownership, so the map holds the loaded settlement where the dropped one
  // was.
  map->GetSettlements()[0] = std::move(loaded);
}

}  // namespace
}  // namespace settle_test
