/*
 * Builds the world in which the object tools are tested and gives the tests short ways to fill it
 * and to drive a tool. Setup starts from the settlement tests' world, writes small class files,
 * registers them and hangs a hand-made entity on each class, then points the tool hooks at vectors
 * and an answer kept in the fixture. Tests put objects and towns at map points, while clicks and
 * drags are turned into screen points before the tool sees them. Teardown runs the other way:
 * hooks, tool and objects must go before the base world they refer to.
 */
#include "tests/editor/tools/ObjectToolsFixture.h"

#include <fstream>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "tests/game/buildings/SettleFixture.cpp"
#include "tests/game/objects/ScriptObjFixture.cpp"

namespace object_tools_test {

namespace {

// The id serves as both the file name and the registered class name, so it must match the id
// inside the text. Rows are loaded in order, with each parent ahead of the classes derived from
// it.
struct TObjectToolClass {
  const char* id;
  const char* text;
};

// Every building has radius 20; the points of "EdPointed" lie 40 left
// (an entrance) and 40 right (an exit) of it on the screen.
const TObjectToolClass OBJECT_TOOL_CLASSES[] = {
    {"Object", R"(<class id="Object" parent="Soldier" cpp_class="CVXScriptObj"/>)"},
    {"Building", R"(<class id="Building" parent="Object" cpp_class="CVXBuilding"/>)"},
    {"Unit", R"(<class id="Unit" parent="Object" cpp_class="CVXUnit"/>)"},
    {"Tower", R"(<class id="Tower" parent="Building" cpp_class="CVXBuilding"/>)"},
    {"BaseShipyard", R"(<class id="BaseShipyard" parent="Building" cpp_class="CVXBuilding"/>)"},
    {"EdHall", R"(<class id="EdHall" parent="Building" cpp_class="CVXBuilding">
       <properties is_central_building="1" can_be_cloned="1"/></class>)"},
    {"EdHouse", R"(<class id="EdHouse" parent="Building" cpp_class="CVXBuilding">
       <properties house_pop_bonus="5" can_be_cloned="1"/></class>)"},
    {"EdPointed", R"(<class id="EdPointed" parent="Building" cpp_class="CVXBuilding"/>)"},
    {"EdTower", R"(<class id="EdTower" parent="Tower" cpp_class="CVXBuilding"/>)"},
    {"EdShipyard", R"(<class id="EdShipyard" parent="BaseShipyard" cpp_class="CVXBuilding">
       <properties is_central_building="1"/></class>)"},
    {"EdPointedYard", R"(<class id="EdPointedYard" parent="BaseShipyard" cpp_class="CVXBuilding">
       <properties is_central_building="1"/></class>)"},
    {"EdFootman", R"(<class id="EdFootman" parent="Unit" cpp_class="CVXUnit">
       <properties can_be_cloned="1" snapdistance="35"/></class>)"},
    {"EdStatue", R"(<class id="EdStatue" parent="Unit" cpp_class="CVXUnit"/>)"},
    {"EdShip", R"(<class id="EdShip" parent="Unit" cpp_class="CVXUnit"><properties water_unit="1"/></class>)"},
    {"Teleport", R"(<class id="Teleport" parent="Building" cpp_class="CVXTeleport">
       <properties is_central_building="1"/></class>)"},
    {"EdCave", R"(<class id="EdCave" parent="Teleport" cpp_class="CVXTeleport">
       <properties is_central_building="1"/></class>)"},
    {"EdGrotto", R"(<class id="EdGrotto" parent="Teleport" cpp_class="CVXTeleport"/>)"},
    {"EdHarbour", R"(<class id="EdHarbour" parent="Building" cpp_class="CVXBuilding">
       <properties is_central_building="1" importsettlement="No such layout"/></class>)"},
    {"EdChest", R"(<class id="EdChest" parent="Object" cpp_class="CVXItemHolder"/>)"},
    {"EdArea", R"(<class id="EdArea" parent="Object" cpp_class="CVXArea"/>)"},
};

}  // namespace

void ObjectToolsTest::SetUp() {
  settle_test::SettleTest::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so without this check the
  // loops would run on a half-built world.
  if (HasFatalFailure()) return;
  for (const TObjectToolClass& c : OBJECT_TOOL_CLASSES) {
    const std::string path = std::string("data/classes/") + c.id + ".sc.xml";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when it is read on the next line.
    std::ofstream(path, std::ios::binary) << c.text << "\n";
    ASSERT_EQ(classes->AddClassFile(path.c_str(), c.id), nullptr) << c.id << TakeLog();
  }
  for (const TObjectToolClass& c : OBJECT_TOOL_CLASSES) {
    CVXScriptClass* cls = classes->FindClass(c.id);
    ASSERT_NE(cls, nullptr) << c.id;
    auto entity = std::make_unique<TVXEntityDescFull>();
    entity->directions = 8;
    if (std::string(c.id) == "EdPointed" || std::string(c.id) == "EdPointedYard") {
      entity->points[0] = {-40, 0, 1};
      entity->points[1] = {40, 0, 2};
      entity->pointCount = 2;
    }
    // The class keeps a bare pointer and the vector owns the entity. Moving the unique_ptr, or
    // growing the vector, does not move the entity itself, so the pointer stays good.
    cls->entity = entity.get();
    cls->entityResolved = 1;
    // Radius 20 is what the distance sums of the tests rest on, for example 40 between the centres
    // of two touching buildings. A class that already has a radius keeps it.
    if (cls->radius == CLASS_INT_UNSET || cls->radius == 0) cls->radius = 20;
    entities.push_back(std::move(entity));
  }
  // The answer is read after duringQuestion has run, so a test can use that callback to change the
  // world, or the answer, while the question is open.
  g_DefaultToolHooks.askYesNo = [this](const char* text) {
    questions.emplace_back(text);
    if (duringQuestion) duringQuestion();
    return answer;
  };
  g_DefaultToolHooks.notifyPages = [this](const char* topic) { topics.emplace_back(topic); };
  (void)TakeLog();
}

void ObjectToolsTest::TearDown() {
  // The hooks capture this fixture and must not outlive it.
  g_DefaultToolHooks = TDefaultToolHooks{};
  // The copies a test made go before the world they stand in.
  DestroyObjects();
  // The map may be missing when setup stopped early.
  if (map) {
    // Objects are gathered first and deleted afterwards, because deleting inside the walk would
    // change the members being walked.
    std::vector<CVXMapObj*> left;
    WalkMapMembersInRect(*map, map->GetBounds(), ~0u, [&](CVXMapObj* object) {
      left.push_back(object);
      return true;
    });
    for (CVXMapObj* object : left) EditorDeleteObject(object);
  }
  settle_test::SettleTest::TearDown();
}

CVXScriptObj* ObjectToolsTest::Put(const char* className, TPoint at, i32 player) { return Make(className, player, at); }

CVXSettlement* ObjectToolsTest::Town(TPoint at, i32 player, CVXBuilding** hall) {
  CVXSettlement* settlement = MakeKindSettlement(player, 1);
  CVXBuilding* centre = Build("EdHall", player, at, settlement);
  // If the hall could not be built, the settlement gets no centre and the caller receives a null
  // hall, which the tests check with ASSERT_NE.
  settlement->centralBuilding = centre ? centre->handle : HANDLE_NONE;
  if (hall) *hall = centre;
  return settlement;
}

void ObjectToolsTest::SetTerrain(TPoint at, u32 type) {
  // Changes a whole 64-unit cell: x = 1000 gives column 15, which covers 960 to 1023. The point
  // must lie on the map, since a negative coordinate would turn into a huge index.
  map->GetTerrain().SetType(static_cast<u32>(at.x) / 64, static_cast<u32>(at.y) / 64, type);
}

void DefaultToolTest::SetUp() {
  ObjectToolsTest::SetUp();
  if (HasFatalFailure()) return;
  tool = new CVXDefaultToolWnd();
}

void DefaultToolTest::TearDown() {
  // The tool goes while its world still exists. After a failed setup it is null, which delete
  // accepts.
  delete tool;
  tool = nullptr;
  ObjectToolsTest::TearDown();
}

void DefaultToolTest::Click(TPoint at) {
  const TPoint s = Screen(at);
  tool->OnLeftDown(s.x, s.y);
  tool->OnLeftUp(s.x, s.y);
}

void DefaultToolTest::Drag(TPoint from, TPoint to) {
  const TPoint a = Screen(from), b = Screen(to);
  tool->OnLeftDown(a.x, a.y);
  // A stop halfway gives the tool two drag steps, so it has to update a drag in progress and not
  // just handle its end.
  tool->OnLeftDrag((a.x + b.x) / 2, (a.y + b.y) / 2);
  tool->OnLeftDrag(b.x, b.y);
  tool->OnLeftUp(b.x, b.y);
}

}  // namespace object_tools_test
