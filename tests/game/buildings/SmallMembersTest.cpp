// The one-line answers of the persistent classes: the paths' lengths and end
// points, the debug marks, a unit's sacrifice, the holders of buildings and
// ships, the complex queries' refresh fields and the supply record's layout.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathRetry.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXHero.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/services/CVXNotifications.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/SeamScopes.h"

namespace small_members_test {
namespace {

std::string PointText(TPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// A straight route as a save holds it: the 16.16 fields as given, two points.
std::unique_ptr<CVXSPath> LoadedRoute(i32 success, i32 pathLeft, i32 stepLen) {
  // The calls write the fields in the order in which the route reads them back, so a new or moved
  // field in the route's saved form needs the same change here. The count of 2 has to agree with
  // the two points written after it.
  const Bytes bytes = PersistSave([&](CVXPersistStream& stream) {
    i32 stepSize = 8, segment = 0, steps = 0, stepsDone = 0, count = 2;
    TPoint step{CVXSPath::NO_STEP, CVXSPath::NO_STEP};
    TPoint first{10, 20}, last{30, 40};
    stream.PersistInt(stepSize, "stepsize");
    stream.PersistInt(success, "success");
    stream.PersistInt(pathLeft, "pathleft");
    stream.PersistInt(segment, "segment");
    stream.PersistInt(steps, "steps");
    stream.PersistInt(stepsDone, "stepsdone");
    stream.PersistInt(stepLen, "steplen");
    stream.PersistPoint(step, "step");
    stream.PersistInt(count, "pointcount");
    stream.PersistPoint(first, "pt");
    stream.PersistPoint(last, "pt");
  });
  auto route = std::make_unique<CVXSPath>();
  // A refused load is reported as a failure, but the route is still returned, so the row that
  // asked for it goes on.
  EXPECT_EQ(PersistLoad(*route, bytes), nullptr);
  return route;
}

// A route of 100 units from (0, 0) to (100, 0) with that success word.
std::unique_ptr<CVXSPath> HundredUnits(i32 success) {
  // The 10 comes back as the step length in the waiting route's row below. The points are set
  // before ComputeLength, which gets the remaining 100 from them.
  auto route = std::make_unique<CVXSPath>(10);
  route->GetPoints() = {{0, 0}, {100, 0}};
  route->ComputeLength();
  route->SetSuccess(success);
  return route;
}

// Asks loaded routes for their fields, and the two wrapping routes for what they pass on from an
// inner route or change on the way.
TEST(SmallMembers, PathsAnswerFromTheirFieldsOrTheirInnerRoute) {
  struct TCase {
    const char* name;
    // A function and not a value, so each route is built only when the loop reaches its row.
    std::function<std::string()> ask;
    std::string want;
  };
  // Lengths are held in 16.16 fixed point, and the whole part is taken by dropping the low 16
  // bits. 0x648000 is 100.5 and gives 100; -0x18000 is -1.5 and gives -2, since dropping the bits
  // rounds down. The step length is read as unsigned: the same -0x18000 is then 0xFFFE8000, whose
  // upper half 0xFFFE is 65534.
  const TCase cases[] = {
      {"remaining keeps its sign: -1.5 is -2", [] { return std::to_string(LoadedRoute(0, -0x18000, 0)->GetRemaining()); },
       "-2"},
      {"remaining in whole units", [] { return std::to_string(LoadedRoute(0, 0x648000, 0)->GetRemaining()); }, "100"},
      {"step length without sign", [] { return std::to_string(LoadedRoute(0, 0, -0x18000)->GetStepLength()); },
       "65534"},
      {"step length", [] { return std::to_string(LoadedRoute(0, 0, 0x58000)->GetStepLength()); }, "5"},
      {"success field", [] { return std::to_string(LoadedRoute(3, 0, 0)->GetSuccess()); }, "3"},
      {"end point: the last point", [] { return PointText(LoadedRoute(0, 0, 0)->GetEndPoint()); }, "30,40"},
      {"retried route that missed: 32000 more",
       [] {
         // A success word of 2 stands for a route that missed its goal, so the retrying route adds
         // 32000 to the inner 100. With the word 0, in the next row, the plain 100 comes back.
         CVXPathRetry retry(nullptr);
         retry.SetInnerPath(HundredUnits(2));
         return std::to_string(retry.GetRemaining());
       },
       "32100"},
      {"retried route that arrives",
       [] {
         CVXPathRetry retry(nullptr);
         retry.SetInnerPath(HundredUnits(0));
         return std::to_string(retry.GetRemaining()) + " " + PointText(retry.GetEndPoint());
       },
       "100 100,0"},
      {"retried route's straight route",
       [] {
         CVXPathRetry retry(nullptr);
         // Asked before an inner route is set: there is no straight route yet, and the answer must
         // be null and not a crash.
         const bool none = retry.GetSPath() == nullptr;
         retry.SetInnerPath(HundredUnits(0));
         return std::to_string(none) + " " + std::to_string(retry.GetSPath() == retry.GetInner());
       },
       "1 1"},
      {"waiting route forwards",
       [] {
         // The same route with the success word 2 as above, but the waiting route adds no 32000:
         // remaining length, step length, success and end point all pass through unchanged.
         CVXPathCoop coop(HundredUnits(2), nullptr);
         return std::to_string(coop.GetRemaining()) + " " + std::to_string(coop.GetStepLength()) + " " +
                std::to_string(coop.GetSuccess()) + " " + PointText(coop.GetEndPoint());
       },
       "100 10 2 100,0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.ask(), c.want) << c.name;
}

// The console as "Obj::pr" writes to it.
struct TSmallConsole : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::string LastConsoleLine() override { return lines.empty() ? std::string() : lines.back(); }
  std::vector<std::string> lines;
};

class SmallMembersTest : public bldg_test::BldgTest {
 public:
  // As a member it is made with the test object, before SetUp runs, and goes only after TearDown.
  TServiceScope<IVXNotificationParts, TSmallConsole> console{g_NotificationParts};
};

// No inner route is set, so the end point falls back on the owner's position.
TEST_F(SmallMembersTest, RetriedRouteWithoutInnerRouteEndsAtItsOwner) {
  CVXScriptObj* owner = Make("Soldier", 0, {1234, 567});
  CVXPathRetry retry(owner);
  EXPECT_EQ(retry.GetEndPoint(), (TPoint{1234, 567}));
}

TEST_F(SmallMembersTest, DebugMarksLastUntilClearDebug) {
  CVXScriptObj* marked = Make("Soldier");
  CVXScriptObj* plain = Make("Soldier");
  marked->SetDebug(true);
  plain->SetDebug(false);
  // Prints through the object first and then returns its mark. Only a marked object's text reaches
  // the console, so one script checks both the output and the flag.
  const std::string ask = "o.pr(\"here\"); return o.GetDebug();";
  EXPECT_EQ(scriptobj_test::RunObjIntScript(ask, marked->handle), 1);
  EXPECT_EQ(scriptobj_test::RunObjIntScript(ask, plain->handle), 0);
  // Both objects ran the script, yet only one line was kept: the plain object's text was dropped.
  EXPECT_EQ(console.impl.lines, std::vector<std::string>{"here"});
  console.impl.lines.clear();
  // ClearDebug runs before the print in the same script, so the mark set from outside is already
  // gone when pr asks for it.
  EXPECT_EQ(scriptobj_test::RunObjIntScript("ClearDebug(); " + ask, marked->handle), 0);
  EXPECT_TRUE(console.impl.lines.empty());
  // A mark set after the clearing counts again.
  marked->SetDebug(true);
  EXPECT_EQ(scriptobj_test::RunObjIntScript(ask, marked->handle), 1);
}

// The question is asked through the base class, so each unit kind answers with its own override or
// the default, which is HANDLE_NONE.
TEST_F(SmallMembersTest, OnlyADruidBelongsToASacrifice) {
  struct TCase {
    const char* name;
    std::unique_ptr<CVXUnit> unit;
  };
  TCase cases[] = {{"unit", std::make_unique<CVXUnit>()},        {"hero", std::make_unique<CVXHero>()},
                   {"ghost", std::make_unique<CVXGhost>()},      {"ship", std::make_unique<CVXShip>()},
                   {"flying", std::make_unique<CVXFlyingUnit>()}, {"druid", std::make_unique<CVXDruid>()}};
  for (TCase& c : cases) {
    // The cast gives null for every kind but the druid, so only the druid gets a handle to answer
    // with.
    if (auto* druid = ObjectCast<CVXDruid>(c.unit.get())) druid->sacrifice_handle = 321;
    THandle out = 0;
    c.unit->GetSacrifice(out);
    EXPECT_EQ(out, std::string(c.name) == "druid" ? 321 : HANDLE_NONE) << c.name;
  }
}

TEST_F(SmallMembersTest, HolderOfABuildingIsItsSettlementsAndOfAShipItsOwn) {
  CVXBuilding* shed = MakeBuilding("Shed");
  ASSERT_NE(shed, nullptr);
  CVXSettlement* town = MakeTown(0, 0, 0, 10, {shed});
  ASSERT_NE(town->GetHolder(), nullptr);
  // The building has no holder of its own to offer: it must return the very object that its
  // settlement does.
  EXPECT_EQ(shed->GetHolder(), town->GetHolder());

  // The ship is made directly and not through the fixture's Make, so it is given its handle by
  // hand before the holder can name it as owner.
  auto ship = std::make_unique<CVXShip>();
  (void)HandleAllocSync(&ship->handle, ship.get());
  EXPECT_EQ(ship->GetHolder(), nullptr);
  auto hold = std::make_unique<CVXHolder>(HANDLE_NONE, 8);
  hold->SetOwnerObj(ship->handle);
  // The ship finds its holder by handle through this field; until it is set, GetHolder answers
  // null, as checked above.
  ship->boardHolder = hold->handle;
  EXPECT_EQ(ship->GetHolder(), hold.get());
}

// Both queries are asked through their common base class, so the two getters must read the fields
// set here in either kind.
TEST_F(SmallMembersTest, ComplexQueriesAnswerTheirRefreshFields) {
  CVXPartyQuery party;
  CVXObjsInSightQuery sight;
  for (CVXComplexQuery* query : std::initializer_list<CVXComplexQuery*>{&party, &sight}) {
    query->refreshInterval = 250;
    query->nextRefresh = 4321;
    EXPECT_EQ(query->GetRefreshInterval(), 250);
    EXPECT_EQ(query->GetNextRefresh(), 4321u);
  }
}

// The record takes six bytes, lowest byte first: the handle 0x1234 as 34 12, then the resource as
// a four-byte number, here 1. Saved games hold this layout, so neither the order nor the widths
// may change.
TEST(SmallMembers, SupplyRecordPersistsHandleThenResource) {
  TVXSupplyRecord record(0x1234, RESOURCE_FOOD);
  EXPECT_EQ(PersistSave(record), (Bytes{0x34, 0x12, 0x01, 0x00, 0x00, 0x00}));
  TVXSupplyRecord loaded;
  ASSERT_EQ(PersistLoad(loaded, PersistSave(record)), nullptr);
  EXPECT_EQ(loaded, record);
}

}  // namespace
}  // namespace small_members_test
