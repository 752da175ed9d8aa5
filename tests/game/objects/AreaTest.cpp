// Areas: containment (edges included, 64-bit squares, the visibility filter,
// units inside buildings), distances, random passable points, the map
// attributes, the saved form, names and the adventure area's party check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/MapFiles.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjList.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/game/objects/TargetTestWorld.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

namespace target_test {
namespace {

// Runs areas, rectangles and circles alike, through geometry, random points, map attributes,
// saving, name lookup, party checks and script calls. Most tests walk a table of cases: each row
// builds its objects in the fixture's world, checks them and destroys them again where the next
// row needs a clean world. Coordinates grow to the right and downward, and a rectangle includes
// all four of its edges. Objects made past the fixture's own helpers have to be entered in its
// list by hand. The log and the recorded random draws are emptied before a step whose output is to
// be checked.
constexpr TRect AREA_TEST_RECT{1000, 1000, 2000, 1500};

// ---------------------------------------------------------------- containment

struct TAreaPointCase {
  const char* what;
  bool circular;  // the circle of radius 300 at (1000, 1000), else AREA_TEST_RECT
  TPoint p;
  bool inside;
};

// The diagonal rows sit on either side of the radius 300, whose square is 90000: 212 on both axes
// gives 2 * 44944 = 89888, inside, and 213 gives 2 * 45369 = 90738, outside.
const TAreaPointCase AREA_POINT_CASES[] = {
    {"the rectangle's top left corner", false, {1000, 1000}, true},
    {"the rectangle's bottom right corner", false, {2000, 1500}, true},
    {"one left of the left edge", false, {999, 1200}, false},
    {"one right of the right edge", false, {2001, 1200}, false},
    {"one below the bottom edge", false, {1500, 1501}, false},
    {"exactly the radius from the centre", true, {1300, 1000}, true},
    {"exactly the radius straight up", true, {1000, 700}, true},
    {"one past the radius", true, {1301, 1000}, false},
    {"a diagonal point just inside", true, {1212, 1212}, true},
    {"a diagonal point just outside", true, {1213, 1213}, false},
};

TEST_F(TargetWorldTest, AreaEdgesBelongToTheArea) {
  for (const TAreaPointCase& c : AREA_POINT_CASES) {
    SCOPED_TRACE(c.what);
    CVXArea* area = c.circular ? MakeCircle({1000, 1000}, 300) : MakeRect(AREA_TEST_RECT);
    CVXScriptObj* object = Make("Marker", 0, c.p);
    EXPECT_EQ(area->ContainsPoint(c.p), c.inside);
    // The marker stands on the tested point, so the object test must agree with the point test.
    // Player 0 asks for no visibility filter.
    EXPECT_EQ(area->Contains(*object, 0, nullptr), c.inside ? 1 : 0);
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, AreaSquaresDoNotOverflow) {
  // 50000² is beyond 32 bits: a 32-bit square would wrap negative and take
  // in points far outside.
  CVXArea* area = MakeCircle({1000, 1000}, 50000);
  // The centre is at x = 1000, so 51000 lies exactly on the edge and 51001 is one past it.
  EXPECT_TRUE(area->ContainsPoint({51000, 1000}));
  EXPECT_FALSE(area->ContainsPoint({51001, 1000}));
  // Here the sum overflows too: the offsets -61000 and 69000 square to 3721000000 and 4761000000,
  // together 8482000000.
  EXPECT_FALSE(area->ContainsPoint({-60000, 70000}));
  EXPECT_EQ(area->DistanceTo({1000, 101000}), 50000);
  // The largest offset a 32-bit x can have from this centre; its square, about 4.6e18, still fits
  // a signed 64-bit number.
  EXPECT_EQ(area->DistanceTo({INT32_MAX, 1000}), INT32_MAX - 1000 - 50000);
}

TEST_F(TargetWorldTest, AreaVisibilityFilter) {
  // Records and owners count from 0, but Contains takes player numbers from 1. Bit n of seeflags
  // stands for the player with index n, so 0x4 is player 3, the owner of both footmen below.
  PlayerRecord(0).seeflags = 0x1;        // player 1 sees only its own
  PlayerRecord(2).seeflags = 0x1 | 0x4;  // player 3 sees player 1's and its own
  CVXArea* area = MakeRect(AREA_TEST_RECT);
  // The filter looks at this flag first. The other footman has the same owner but not the flag, so
  // even player 1, who does not see that owner, finds it in the area.
  CVXScriptObj* hidden = MakeWith("Footman", 2, {1500, 1200}, MAPOBJ_RESTRICTED);
  CVXScriptObj* open = Make("Footman", 2, {1600, 1200});
  struct {
    const char* what;
    CVXScriptObj* object;
    i32 player;
    i32 inside;
  } const cases[] = {
      {"no filter", hidden, 0, 1},
      {"a player who does not see the owner", hidden, 1, 0},
      {"a player who sees the owner", hidden, 3, 1},
      {"a player number outside 1-16 filters nothing", hidden, 17, 1},
      {"an object that is not hidden", open, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(area->Contains(*c.object, c.player, nullptr), c.inside);
  }
  // An object with no owner bits is in no area.
  CVXScriptObj* ownerless = Make("Marker", -1, {1500, 1200});
  EXPECT_EQ(area->Contains(*ownerless, 0, nullptr), 0);
}

// A building whose units sit in a holder of its own.
class CAreaTestBuilding : public CVXScriptObj {
 public:
  using CVXScriptObj::CVXScriptObj;
  // A unit names its holder object by handle, not the building. Through this answer the area can
  // get from that holder back to the building and so to a position on the map.
  CVXMapObj* GetHolder() override { return holderObject; }
  CVXMapObj* holderObject = nullptr;
};

TEST_F(TargetWorldTest, AreaCountsAUnitInsideABuildingInIt) {
  CVXScriptObj* holder = Make("Marker", 0, g_NoPoint);
  auto* building = new CAreaTestBuilding(classes->FindClass("Hall"));
  // The building is created directly and not by Make, so it must be entered here for the fixture
  // to know it like the others.
  made.emplace_back(building->handle, building);
  building->SetPlayer(0);
  building->AddFlags(MAPOBJ_BUILDING);
  building->SetPosition({1500, 1200}, false, false);
  building->holderObject = holder;
  auto* unit = ObjectCast<CVXUnit>(Make("Footman", 0, g_NoPoint));
  ASSERT_NE(unit, nullptr);
  // The unit has no point of its own. That it counts as inside the first area and outside the
  // second can only come from the building's position, (1500, 1200).
  unit->holder = holder->handle;
  CVXArea* around = MakeRect(AREA_TEST_RECT);
  CVXArea* elsewhere = MakeCircle({300, 300}, 200);
  EXPECT_EQ(around->Contains(*unit, 0, nullptr), 1);
  EXPECT_EQ(elsewhere->Contains(*unit, 0, nullptr), 0);
  // The list form builds the holders once and keeps the list's order.
  CVXScriptObj* outside = Make("Footman", 0, {100, 100});
  CVXScriptObj* inside = Make("Footman", 0, {1100, 1100});
  ObjList list;
  for (CVXScriptObj* o : {static_cast<CVXScriptObj*>(unit), outside, inside}) list.Add(o->handle);
  // The caller owns the returned list, hence the unique_ptr. The footman at (100, 100) drops out
  // and the other two keep their order.
  std::unique_ptr<ObjList> found(around->GetObjectsInside(list, 0));
  EXPECT_EQ(std::vector<THandle>(found->handles.Queue().begin(), found->handles.Queue().end()),
            (std::vector<THandle>{unit->handle, inside->handle}));
}

// ---------------------------------------------------------------- distances and centres

TEST_F(TargetWorldTest, AreaDistances) {
  // For a rectangle the distance is the larger of the gaps on the two axes: from (990, 950) they
  // are 10 and 50, so the answer is 50. For a circle the radius is taken off the distance to the
  // centre: 500 - 300 = 200. Points inside or on the edge give 0 and never a negative number.
  struct {
    const char* what;
    bool circular;
    TPoint p;
    i32 distance;
  } const cases[] = {
      {"inside a rectangle", false, {1500, 1200}, 0},
      {"on a rectangle's corner", false, {2000, 1500}, 0},
      {"left of a rectangle", false, {900, 1200}, 100},
      {"diagonally off a corner: the larger axis, not 50", false, {2030, 1540}, 40},
      {"diagonally off the top left corner", false, {990, 950}, 50},
      {"inside a circle", true, {1100, 1100}, 0},
      {"on a circle's edge", true, {1300, 1000}, 0},
      {"beyond a circle", true, {1000, 1500}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVXArea* area = c.circular ? MakeCircle({1000, 1000}, 300) : MakeRect(AREA_TEST_RECT);
    EXPECT_EQ(area->DistanceTo(c.p), c.distance);
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, AreaCentreBoundsAndPosition) {
  CVXArea* rect = MakeRect({-3, -3, 0, 0});
  EXPECT_EQ(rect->GetCenter(), (TPoint{-1, -1}));  // halves toward zero
  EXPECT_EQ(rect->GetBounds(), (TRect{-3, -3, 0, 0}));
  CVXArea* odd = MakeRect({1001, 1001, 1004, 1006});
  // Odd sums lose their half: (1001 + 1004) / 2 is 1002 and (1001 + 1006) / 2 is 1003. The
  // object's position follows the same centre.
  EXPECT_EQ(odd->GetCenter(), (TPoint{1002, 1003}));
  EXPECT_EQ(odd->GetPos(), (TPoint{1002, 1003}));
  CVXArea* circle = MakeCircle({700, 800}, 50);
  EXPECT_EQ(circle->GetBounds(), (TRect{650, 750, 750, 850}));
  EXPECT_EQ(circle->GetPos(), (TPoint{700, 800}));
  // The square is stored beside the radius, so whatever changes the radius must renew it as well.
  EXPECT_EQ(circle->circle.radiusSq, 2500);
  // A new area is a circle of radius -1.
  auto* blank = ObjectCast<CVXArea>(Make("Area", 0, g_NoPoint));
  EXPECT_TRUE(blank->IsCircular());
  EXPECT_EQ(blank->circle.radius, -1);
}

// ---------------------------------------------------------------- random points

TEST_F(TargetWorldTest, AreaRandomPointOfABlockedAreaIsTheLastTried) {
  CVXArea* area = MakeRect({480, 480, 560, 560});
  // Both ends of the area can be drawn, so the loops include 560. Steps of 16 from 480 reach it
  // exactly, and no clear point is left in the area.
  for (i32 y = 480; y <= 560; y += 16) {
    for (i32 x = 480; x <= 560; x += 16) map->SetPassBlocked(x, y, true);
  }
  // A copy of the generator, taken before the call, repeats the same draws afterwards without
  // touching the game's own.
  CLcgRandom replay = game->random;
  game->draws.clear();
  const TPoint p = area->GetRandomPassablePoint(20);
  // Twenty tries at two draws each. The replay below depends on x being drawn before y; swapping
  // them in the area code would change the points and every later draw of the game.
  ASSERT_EQ(game->draws.size(), 40u);
  TPoint last{};
  for (i32 i = 0; i < 20; ++i) {
    last.x = replay.Range(480, 560);
    last.y = replay.Range(480, 560);
  }
  EXPECT_EQ(p, last);
}

TEST_F(TargetWorldTest, AreaRandomPointFindsAClearCell) {
  CVXArea* area = MakeCircle({1024, 1024}, 100);
  // Just one cell is blocked, so twenty tries are plenty to reach a clear one. If all of them
  // failed, the last point tried would come back, blocked or not.
  map->SetPassBlocked(1024, 1024, true);
  for (i32 i = 0; i < 50; ++i) {
    const TPoint p = area->GetRandomPassablePoint(20);
    EXPECT_TRUE(area->ContainsPoint(p));
    EXPECT_FALSE(map->IsPassBlocked(p.x, p.y));
  }
}

// When no point can be found, the call must end at once, answer the centre and leave the random
// generator alone. In the second row the box around the circle reaches (40, 40), but the map's
// nearest point (0, 0) is about 141.4 from the centre and the radius is 140.
TEST_F(TargetWorldTest, AreaRandomPointEndsForShapesOffTheMap) {
  struct {
    const char* what;
    bool circular;
    TRect r;  // a circle: centre (left, top), radius right
    i32 tries;
  } const cases[] = {
      {"a circle wholly off the map", true, {-5000, -5000, 100, 0}, 20},
      {"a circle whose corner box meets the map but the circle does not", true, {-100, -100, 140, 0}, 20},
      {"a rectangle wholly off the map", false, {3000, 3000, 3500, 3500}, 20},
      {"no tries", false, {100, 100, 200, 200}, 0},
      {"negative tries", true, {500, 500, 50, 0}, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVXArea* area = c.circular ? MakeCircle({c.r.left, c.r.top}, c.r.right) : MakeRect(c.r);
    game->draws.clear();
    EXPECT_EQ(area->GetRandomPassablePoint(c.tries), area->GetCenter());
    EXPECT_TRUE(game->draws.empty());
    DestroyObjects();
  }
  // A circle half off the map draws only points on the map.
  CVXArea* corner = MakeCircle({0, 0}, 200);
  // With a single try there is no second chance, so each answer shows that points off the map are
  // ruled out before the try is spent.
  for (i32 i = 0; i < 50; ++i) {
    const TPoint p = corner->GetRandomPassablePoint(1);
    EXPECT_TRUE(corner->ContainsPoint(p));
    EXPECT_TRUE(p.IsInRect(map->GetBounds()));
  }
}

// ---------------------------------------------------------------- map attributes

TEST_F(TargetWorldTest, AreaAttributesReadAndWrite) {
  struct {
    const char* what;
    const char* className;
    const char* attributes;
    const char* written;  // the area's own lines of the written attributes
  } const cases[] = {
      {"a rectangle", "Area", R"(player="1" type="0" left="100" top="200" right="300" bottom="250")",
       "\r\n\ttype=\"0\"\r\n\ttop=\"200\"\r\n\tbottom=\"250\"\r\n\tright=\"300\"\r\n\tleft=\"100\""},
      {"a circle, names in any case", "Area", R"(player="1" TYPE="1" PtX="640" pty="480" R="90")",
       "\r\n\ttype=\"1\"\r\n\tptx=\"640\"\r\n\tpty=\"480\"\r\n\tr=\"90\""},
      {"another type is a circle too; missing values are 0", "Area", R"(player="1" type="7" r="5")",
       "\r\n\ttype=\"1\"\r\n\tptx=\"0\"\r\n\tpty=\"0\"\r\n\tr=\"5\""},
      {"an adventure area", "AdvArea",
       R"(player="1" type="0" left="10" top="20" right="30" bottom="40" nextmap="Coast &amp; Isles" targetarea="Landing")",
       "\r\n\tnextmap=\"Coast \\a Isles\"\r\n\ttargetarea=\"Landing\"\r\n\ttype=\"0\"\r\n\ttop=\"20\"\r\n\tbottom="
       "\"40\"\r\n\tright=\"30\"\r\n\tleft=\"10\""},
  };
  // The ampersand changes form on the way: it is read from its XML entity, written as a backslash
  // and the letter a, and must be understood again when that text is read back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* area = ObjectCast<CVXArea>(Make(c.className, 0, g_NoPoint));
    ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*area, c.attributes), nullptr);
    const std::string first = scriptobj_test::ScriptObjWriteAttributes(*area);
    // Only the beginning is compared, because the attributes of the base object follow the area's
    // own lines.
    EXPECT_EQ(first.substr(0, std::string(c.written).size()), c.written);
    // What was written reads back to the same lines.
    auto* again = ObjectCast<CVXArea>(Make(c.className, 0, g_NoPoint));
    std::string attributes = first;
    // The written text is broken over lines; turning breaks and tabs into spaces makes one
    // attribute string of it. The search position needs no step forward, since the replaced
    // character no longer matches.
    for (size_t at = 0; (at = attributes.find_first_of("\r\n\t", at)) != std::string::npos;) attributes[at] = ' ';
    ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*again, attributes), nullptr);
    EXPECT_EQ(scriptobj_test::ScriptObjWriteAttributes(*again), first);
    EXPECT_EQ(again->GetPos(), again->GetCenter());
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, AreaWithoutTypeKeepsItsShapeAndLogs) {
  CVXArea* area = MakeCircle({400, 400}, 60);
  (void)TakeLog();
  // A missing type is not an error of the read: it returns null, logs a line and leaves the shape
  // as it was, although a new centre and radius are given. A type of -1 is treated the same way
  // below.
  ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*area, R"(player="1" ptx="900" pty="900" r="10")"), nullptr);
  EXPECT_NE(TakeLog().find("Can't read Area params"), std::string::npos);
  EXPECT_EQ(area->circle.x, 400);
  EXPECT_EQ(area->circle.radius, 60);
  ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*area, R"(player="1" type="-1" r="10")"), nullptr);
  EXPECT_NE(TakeLog().find("Can't read Area params"), std::string::npos);
  EXPECT_EQ(area->circle.radius, 60);
}

// The areas the handle table holds, each with whether it stands in a cell.
std::vector<std::pair<CVXArea*, bool>> AreasInTable() {
  // Goes through the handle table and not through the map's cells, because an area that stands in
  // no cell would be missed there.
  std::vector<std::pair<CVXArea*, bool>> out;
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (auto* area = ObjectCast<CVXArea>(HandleGet(static_cast<THandle>(h)))) out.emplace_back(area, area->Cell);
  }
  return out;
}

// An area moves to its shape's centre after "x" and "y" were checked: a
// centre off the map left it in no cell, so the map's clearing never
// destroyed it.
TEST_F(TargetWorldTest, AreaReadWithItsCentreOffTheMapIsNotKept) {
  // The map's last point is 2047 on both axes, so 2048 is already off it. What counts is the
  // centre and not the extent: -500 to 600 gives 50 and is kept, while -900 to -10 gives -455 and
  // is not. The edges 2147483600 and 2147483647 add up to 4294967247, so the centre can't be had
  // from a 32-bit sum.
  struct {
    const char* what;
    const char* shape;
    bool kept;
  } const cases[] = {
      {"a circle centred past the right edge", R"(type="1" ptx="4996" pty="1500" r="300")", false},
      {"a circle centred one past the last column", R"(type="1" ptx="2048" pty="10" r="5")", false},
      {"a rectangle centred above the map", R"(type="0" left="100" top="-900" right="300" bottom="-10")", false},
      {"a rectangle whose edges sum past 32 bits",
       R"(type="0" left="2147483600" top="0" right="2147483647" bottom="9")", false},
      {"a circle centred on the last point", R"(type="1" ptx="2047" pty="2047" r="40000")", true},
      {"a rectangle reaching off the map, centred on it", R"(type="0" left="-500" top="-500" right="600" bottom="600")",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The x and y given here lie on the map and pass their own check, so a row can fail through
    // the centre of its shape alone.
    std::string text = std::string("<mapobject><scriptobj class=\"AdvArea\" num=\"0\" player=\"1\" ") +
                       "x=\"800\" y=\"230\" flags=\"0x80000001\" nextmap=\"Coast\" " + c.shape + "/></mapobject>";
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    MapObjectsXmlHandler reader(*map);
    // An area that is not kept does not fail the load: null comes back for all rows, and the
    // handle table tells whether the area stayed.
    EXPECT_EQ(reader.LoadMapObjectsXml(file), nullptr);
    const auto areas = AreasInTable();
    ASSERT_EQ(areas.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_TRUE(areas[0].second);
      EXPECT_EQ(areas[0].first->GetPos(), areas[0].first->GetCenter());
    }
    // Clearing must leave no area behind in either case; one that stayed in the table without a
    // cell would show up here.
    map->ClearMap();
    EXPECT_TRUE(AreasInTable().empty());
  }
}

// ---------------------------------------------------------------- saved form

TEST_F(TargetWorldTest, AreaSaveLoadSave) {
  CVXArea* circle = MakeCircle({640, 480}, 300);
  CVXArea* rect = MakeRect({10, 20, 30, 40});
  auto* adv = ObjectCast<CVXAdvArea>(Make("AdvArea", 0, g_NoPoint));
  // The adventure area gets values that differ from one another, and a cleared enabled flag, so
  // that a field lost in saving shows after the load.
  adv->SetRect({100, 100, 400, 300});
  adv->NextMap = "Coast";
  adv->TargetArea = "Landing";
  adv->bEnabled = 0;
  // ZV_WRITE_CORPUS=1 writes each area alone as a seed of the saved-area fuzzer.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    const std::pair<const char*, CVXArea*> seeds[] = {{"circle.sav", circle}, {"rect.sav", rect}, {"adv.sav", adv}};
    for (const auto& [file, area] : seeds) {
      CVXArea* seedArea = area;  // clang 14 does not let a lambda capture a structured binding
      const Bytes seed = PersistSave([&](CVXPersistStream& s) { s.PersistObject(seedArea, "obj"); });
      std::ofstream(SourceDir() + "/fuzz/corpus/areasave/" + file, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  const Bytes saved = SaveObjects();
  ASSERT_EQ(LoadObjects(saved), nullptr);
  // Saving the loaded objects must give the same bytes again, which also catches fields that no
  // line below looks at.
  EXPECT_EQ(SaveObjects(), saved);
  // The loaded areas are taken from the fixture's list instead of the pointers made above. They
  // come in the order of their creation: circle, rectangle, adventure area.
  std::vector<CVXArea*> areas;
  for (auto& [handle, object] : made) {
    if (auto* area = ObjectCast<CVXArea>(object)) areas.push_back(area);
  }
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_TRUE(areas[0]->IsCircular());
  EXPECT_EQ(areas[0]->circle.radiusSq, 90000);  // recomputed from the radius
  EXPECT_EQ(areas[1]->rect.rect, (TRect{10, 20, 30, 40}));
  auto* loadedAdv = ObjectCast<CVXAdvArea>(areas[2]);
  ASSERT_NE(loadedAdv, nullptr);
  EXPECT_EQ(loadedAdv->NextMap, "Coast");
  EXPECT_EQ(loadedAdv->TargetArea, "Landing");
  EXPECT_EQ(loadedAdv->bEnabled, 0);
}

TEST_F(TargetWorldTest, ASavedThreadTableHoldsOnlyTheAreasOwnIds) {
  const struct {
    const char* className;
    std::vector<u32> kindIds;
    const char* seed;  // in the saved-area fuzzer's corpus
  } kinds[] = {
      {"Area", {}, "areasave/foreign_thread_ids.sav"},
      {"AdvArea", {ADVAREA_THREAD_ID}, "areasave/adv_foreign_thread_ids.sav"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    DestroyObjects();
    CVXScriptObj* area = Make(kind.className, 0, g_NoPoint);
    ASSERT_NE(ObjectCast<CVXArea>(area), nullptr);
    // Both kinds may have the animation and rescue threads, and the adventure area adds its party
    // check. The food thread belongs to neither, so it serves as the foreign id that a load must
    // not let in.
    std::vector<u32> own = {ANIM_THREAD_ID, RESCUE_THREAD_ID};
    own.insert(own.end(), kind.kindIds.begin(), kind.kindIds.end());
    scriptobj_test::ExpectOnlyOwnThreadIdsLoad(*this, area->handle, own, UNIT_FOOD_THREAD_ID, kind.seed);
  }
}

// ---------------------------------------------------------------- names

TEST_F(TargetWorldTest, AreasByName) {
  CVXArea* area = MakeCircle({640, 480}, 30);
  (void)area->SetName("Pond");
  (void)Make("Footman", 0, {100, 100})->SetName("Hero");
  (void)TakeLog();
  // The two lookups differ only in what happens on a miss: both answer null, but GetAreaByName
  // also writes a log line and FindAreaByName stays quiet.
  EXPECT_EQ(GetAreaByName("Pond"), area);
  EXPECT_EQ(FindAreaByName("Hero"), nullptr);  // named, but no area
  EXPECT_EQ(GetAreaByName("Lake"), nullptr);
  EXPECT_NE(TakeLog().find("GetAreaByName: Cannot find area named Lake"), std::string::npos);
  EXPECT_EQ(FindAreaByName("Lake"), nullptr);
  EXPECT_EQ(TakeLog(), "");
}

// ---------------------------------------------------------------- adventure areas

class CAreaTestGame : public IVXAreaGame {
 public:
  const ObjList* GetParty() override { return &party; }
  // Notes the two names joined by ">" and grants the request, so that a test can count how often
  // the area asked.
  bool RequestMapChange(const std::string& nextMap, const std::string& targetArea) override {
    requests.push_back(nextMap + ">" + targetArea);
    return true;
  }
  ObjList party;
  std::vector<std::string> requests;
};

TEST_F(TargetWorldTest, AdventureAreaMovesTheWholePartyOnly) {
  struct {
    const char* what;
    std::vector<TPoint> members;  // g_NoPoint: a member erased but still listed
    const char* targetArea;
    bool enabled;
    bool requested;
  } const cases[] = {
      {"every member inside", {{1100, 1100}, {1900, 1400}}, "Landing", true, true},
      {"one member outside", {{1100, 1100}, {2100, 1400}}, "Landing", true, false},
      {"an empty party", {}, "Landing", true, false},
      {"a removed member still listed", {{1100, 1100}, g_NoPoint}, "Landing", true, false},
      {"no target area: never", {{1100, 1100}}, "", true, false},
      {"disabled", {{1100, 1100}}, "Landing", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new game service for each row, so that neither the party nor the requests of the row
    // before carry over.
    TServiceScope<IVXAreaGame, CAreaTestGame> areaGame(g_AreaGame);
    auto* area = ObjectCast<CVXAdvArea>(Make("AdvArea", 0, g_NoPoint));
    area->SetRect(AREA_TEST_RECT);
    area->NextMap = "Coast";
    area->TargetArea = c.targetArea;
    area->bEnabled = c.enabled ? 1 : 0;
    for (TPoint p : c.members) {
      CVXScriptObj* member = Make("Footman", 0, p == g_NoPoint ? TPoint{1200, 1200} : p);
      areaGame.impl.party.Add(member->handle);
      // Erased after it was added, so the party still lists a handle whose object is gone. Such a
      // member counts as not inside and holds the whole party back.
      if (p == g_NoPoint) member->Erase();
    }
    // Runs one step past the check delay, so the check has come due once; the row then expects one
    // request or none.
    RunTo(Now() + ADVAREA_CHECK_DELAY + 1);
    EXPECT_EQ(areaGame.impl.requests.size(), c.requested ? 1u : 0u);
    // An unarmed area stops checking; an armed one goes on.
    EXPECT_EQ(area->FindThread(ADVAREA_THREAD_ID) != nullptr, area->IsArmed());
    DestroyObjects();
  }
}

TEST_F(TargetWorldTest, AdventureAreaEnableAndDisable) {
  auto* area = ObjectCast<CVXAdvArea>(Make("AdvArea", 0, g_NoPoint));
  area->SetRect(AREA_TEST_RECT);
  area->NextMap = "Coast";
  // Disabling clears the flag and ends the checking thread as well.
  area->Disable();
  EXPECT_EQ(area->bEnabled, 0);
  EXPECT_EQ(area->FindThread(ADVAREA_THREAD_ID), nullptr);
  // Enabled without a target area: the flag only, no check.
  area->Enable();
  EXPECT_EQ(area->bEnabled, 1);
  EXPECT_EQ(area->FindThread(ADVAREA_THREAD_ID), nullptr);
  area->TargetArea = "Landing";
  // Both conditions hold from here on: after another Disable and Enable the area has its flag and
  // a target, and the check runs.
  area->Disable();
  area->Enable();
  EXPECT_NE(area->FindThread(ADVAREA_THREAD_ID), nullptr);
}

}  // namespace
}  // namespace target_test

// ---------------------------------------------------------------- script functions

namespace target_test {
namespace {

// The int a script of signature "int, Obj o" answers (o: the null reference).
i32 AreaScriptRunInt(const std::string& text) { return scriptobj_test::RunObjIntScript(text, HANDLE_NONE); }

TEST_F(TargetWorldTest, AreaScriptFunctionsAndUnknownNames) {
  (void)MakeCircle({640, 480}, 30)->SetName("Pond");
  (void)MakeRect({1000, 1000, 1200, 1100})->SetName("Field");
  auto* gate = ObjectCast<CVXAdvArea>(Make("AdvArea", 0, g_NoPoint));
  gate->SetRect({100, 100, 200, 200});
  (void)gate->SetName("Gate");
  (void)Make("Footman", 0, {300, 300})->SetName("Hero");
  (void)TakeLog();
  // Where a row returns a whole point, it is packed into one int as x * 10000 + y: the centre
  // (640, 480) gives 6400480. An unknown name gives the centre (-1, -1), so -10001, but the random
  // point (1000, 1000). From (640, 480) to the field the gaps are 360 and 520, and the larger one
  // counts. The last row returns 7 only if the script runs on past a plain area and an unknown
  // name.
  struct {
    const char* text;
    i32 result;
  } const cases[] = {
      {"point p; p = AreaCenter(\"Pond\"); return p.x * 10000 + p.y;", 640 * 10000 + 480},
      {"point p; p = AreaCenter(\"Field\"); return p.x * 10000 + p.y;", 1100 * 10000 + 1050},
      {"point p; p = AreaCenter(\"Lake\"); return p.x * 10000 + p.y;", -10000 - 1},
      {"point p; p = AreaCenter(\"Hero\"); return p.x;", -1},  // named, but no area
      {"point p; p = GetRandomPointInArea(\"Lake\"); return p.x * 10000 + p.y;", 1000 * 10000 + 1000},
      {"return AreaDistTo(AreaCenter(\"Pond\"), \"Pond\");", 0},
      {"return AreaDistTo(AreaCenter(\"Pond\"), \"Field\");", 1000 - 480},  // the larger axis
      {"return AreaDistTo(AreaCenter(\"Pond\"), \"Lake\");", -1},
      {"DisableArea(\"Gate\"); DisableArea(\"Pond\"); DisableArea(\"Lake\"); return 7;", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AreaScriptRunInt(c.text), c.result);
  }
  // Of the three names disabled by the last row, the gate is the adventure area, and its flag is
  // the one that shows the effect.
  EXPECT_EQ(gate->bEnabled, 0);
  // The script functions look names up without a log line.
  EXPECT_EQ(TakeLog(), "");
  EXPECT_EQ(AreaScriptRunInt("EnableArea(\"Gate\"); return 1;"), 1);
  EXPECT_EQ(gate->bEnabled, 1);
}

TEST_F(TargetWorldTest, AreaScriptPlacesAnAdventureCircle) {
  (void)MakeCircle({640, 480}, 30)->SetName("Pond");
  // The centre comes from another area's name, so the new circle must land on (640, 480), the
  // centre of the pond.
  EXPECT_EQ(AreaScriptRunInt("_AdvPlaceAreaCirc(\"Ring\", AreaCenter(\"Pond\"), 50, \"Coast\", \"Landing\"); "
                             "return 1;"),
            1);
  auto* ring = ObjectCast<CVXAdvArea>(FindAreaByName("Ring"));
  ASSERT_NE(ring, nullptr);
  // The script made this area behind the fixture's back; entering it here lets it be handled like
  // the objects from Make.
  made.emplace_back(ring->handle, ring);
  EXPECT_TRUE(ring->IsCircular());
  EXPECT_EQ(ring->GetCenter(), (TPoint{640, 480}));
  EXPECT_EQ(ring->circle.radius, 50);
  EXPECT_EQ(ring->NextMap, "Coast");
  EXPECT_EQ(ring->TargetArea, "Landing");
  EXPECT_EQ(ring->GetPlayerIndex(), 0);  // the local player
  // Placing the area with both names set is enough to start its check; the script calls no
  // EnableArea.
  EXPECT_NE(ring->FindThread(ADVAREA_THREAD_ID), nullptr);
}

}  // namespace
}  // namespace target_test
