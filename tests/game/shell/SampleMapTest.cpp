// The sample map's objects file read and written with the game's own classes
// and object factories, as the running program and the editor do.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/shell/GameModules.h"
#include "tests/engine/world/WorldFakes.h"
#include "tests/game/shell/SampleDataFolder.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/BitmapCache.h"

namespace {

const std::string kSampleMapFolder = SourceDir() + "/content/packs/maps/maps/sample";

std::string SampleMapReadDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The game's modules and classes from the sample data and its entities, a
// running game's timers, and the sample map loaded as the program loads it.
class SampleMapTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    ASSERT_EQ(data.Enter(), nullptr);
    ASSERT_EQ(InitGameModules(""), nullptr);
    ASSERT_EQ(g_SCRegistry->LoadAll("data/classes"), nullptr);
    // The chests hold items of the standard items file.
    ASSERT_EQ(LoadStandardItems(), nullptr);
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    ASSERT_EQ(LoadMapFromFolder(kSampleMapFolder.c_str(), map, nullptr, &missing), nullptr);
  }
  void TearDown() override {
    ClearNameRegistries();
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    g_ItemTypes.Reset();
    HandleTableReset();
    (void)ShutdownGameModules();
    // The command buttons' pictures stay cached at no reference; freed here,
    // not by the cache's own end after the handle table's.
    BitmapCachePurge();
    data.Leave();
    FileSystemTest::TearDown();
  }

  std::string WriteObjects() {
    std::string buffer(1 << 20, '\0');
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    MapObjectsXmlHandler handler(*map);
    EXPECT_EQ(handler.WriteMapObjectsXml(file), nullptr);
    buffer.resize(file.GetPosition());
    return buffer;
  }
  TErrorId ReadObjects(std::string text) {
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    MapObjectsXmlHandler handler(*map);
    return handler.LoadMapObjectsXml(file);
  }
  // The map's objects read again from the text into fresh name registries,
  // so that no group keeps a member of the objects read before.
  TErrorId RereadObjects(const std::string& text) {
    map->ClearCells();
    CreateNameRegistries();
    return ReadObjects(text);
  }
  // The script objects of the map by class name.
  std::map<std::string, CVXScriptObj*> ScriptObjects() {
    TMapObjList all;
    map->FindObjectsInRect(all, map->GetBounds(), ~0u, nullptr, nullptr, -1);
    std::map<std::string, CVXScriptObj*> out;
    for (CVXMapObj* o : all) {
      if (auto* s = ObjectCast<CVXScriptObj>(o)) out[s->GetScriptClass()->name] = s;
    }
    return out;
  }

  CSampleDataFolder data;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  std::map<std::string, u32> missing;
};

TEST_F(SampleMapTest, ScriptObjectsOfBothPeoplesAreMadeByTheirClasses) {
  EXPECT_TRUE(missing.empty());
  const auto objects = ScriptObjects();
  struct Case {
    const char* className;
    i32 player;
    bool unit;
  };
  const Case cases[] = {
      {"GaulAxeman", 0, true},      {"GaulSlinger", 0, true},      {"GaulHouse", 0, false},
      {"RomanLegionary", 1, true},  {"RomanJavelineer", 1, true},  {"RomanHouse", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    const auto it = objects.find(c.className);
    ASSERT_NE(it, objects.end());
    CVXScriptObj& o = *it->second;
    EXPECT_EQ(o.GetPlayerIndex(), c.player);
    EXPECT_EQ((o.dwFlags & MAPOBJ_UNIT) != 0, c.unit);
    // Full health from the class: "healthperc" 100 of its maxhealth.
    EXPECT_GT(o.maxhealth, 0);
    EXPECT_EQ(o.health, o.maxhealth);
  }
}

TEST_F(SampleMapTest, MapObjectsFileWriteReadWriteIsByteIdentical) {
  const std::string file = SampleMapReadDisk(kSampleMapFolder + "/map.obj.xml");
  // The editor writes maps: its groups keep their templates as members.
  world_test::TWorldModeScope editor(g_WorldMode);
  editor.impl.editor = true;
  ASSERT_EQ(RereadObjects(file), nullptr);
  const std::string written = WriteObjects();
  EXPECT_EQ(written, file);
  // A wounded unit keeps its share of health through a write and a read.
  CVXScriptObj* axeman = ScriptObjects()["GaulAxeman"];
  ASSERT_NE(axeman, nullptr);
  axeman->health = axeman->maxhealth / 2;
  const std::string wounded = WriteObjects();
  // The wounded one of the axemen.
  const size_t at = wounded.find("\tx=\"" + std::to_string(axeman->GetPos().x) + "\"\r\n\ty=\"" +
                                 std::to_string(axeman->GetPos().y) + "\"");
  ASSERT_NE(at, std::string::npos);
  const size_t from = wounded.rfind("class=", at);
  const std::string element = wounded.substr(from, wounded.find("/>", at) - from);
  ASSERT_EQ(element.find("class=\"GaulAxeman\""), 0u) << element;
  EXPECT_NE(element.find("\tplayer=\"1\"\r\n\thealthperc=\"50\"\r\n"), std::string::npos) << element;
  ASSERT_EQ(RereadObjects(wounded), nullptr);
  EXPECT_EQ(WriteObjects(), wounded);
  const auto objects = ScriptObjects();
  EXPECT_EQ(objects.at("GaulAxeman")->health, objects.at("GaulAxeman")->maxhealth / 2);
  EXPECT_EQ(objects.at("RomanHouse")->GetPlayerIndex(), 1);
  // The first read again, and the whole folder through the program's writer.
  ASSERT_EQ(RereadObjects(file), nullptr);
  TempDir dir;
  ASSERT_EQ(SaveMapToFolder(*map, dir.Path().c_str()), nullptr);
  for (const char* name : {"map.obj.xml", "terrain.terrain.grid", "terrain.height.grid", "terrain.light.grid",
                           "terrain.trans.grid", "terrain.decor.grid", "terrain.pass.grid"}) {
    EXPECT_EQ(dir.Read(name), SampleMapReadDisk(kSampleMapFolder + "/" + name)) << name;
  }
}

}  // namespace

// The sample towns are settlements of their peoples: each hall is the
// central building of its settlement, every building of the town belongs to
// it with the town's owner, and the town's garrison stands before its hall.
// Around them stand settlements of one building each (outposts, catapults
// with their crews standing by, the paired rings, the sacred site); the
// harbour town's hall is its shipyard; the Gauls' village and nobody's old
// stones are last.
TEST_F(SampleMapTest, TownsAreSettlementsOfTheirPeoples) {
  struct Case {
    const char* name;
    i32 player;
    const char* hall;
    u32 buildings;
    i32 garrison;
  };
  const Case cases[] = {
      {"Dunocorum", 0, "GaulHall", 14, 4},
      {"Castra Vetera", 1, "RomanHall", 14, 4},
      {"Millbrook", 14, "VillageHall", 4, 0},
      {"Dunocorum outpost", 0, "Outpost", 1, 0},
      {"Castra Vetera outpost", 1, "Outpost", 1, 0},
      {"", 0, "GCatapult", 1, 3},
      {"", 1, "RCatapult", 1, 3},
      {"West ring", 14, "Teleport", 1, 0},
      {"East ring", 14, "Teleport", 1, 0},
      {"Nemeton", 0, "Stonehenge", 1, 0},
      {"Gadir", 2, "CarthageHall", 5, 0},
      {"Oretum", 3, "IberianHall", 4, 0},
      // The harbour town: its shipyard is its hall, its people wait on the
      // quay before it.
      {"Onoba", 3, "Shipyard", 4, 3},
      // The Gauls' village north of Dunocorum (the wilds keep off the
      // ground before every hall).
      {"Brivodurum", 0, "VillageHall", 3, 0},
      // Nobody's old stones, a sacred site every people may command.
      {"Old Stones", 14, "StoneRing", 1, 0},
  };
  auto& slots = map->GetSettlements();
  ASSERT_GE(slots.size(), std::size(cases));
  for (size_t i = std::size(cases); i < slots.size(); ++i) EXPECT_EQ(slots[i], nullptr) << "slot " << i;
  TMapObjList units;
  map->FindObjectsInRect(units, map->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto* town = ObjectCast<CVXSettlement>(slots[i].get());
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->name, c.name);
    EXPECT_EQ(town->id, static_cast<i32>(i));
    EXPECT_EQ(town->GetPlayerIndex(), c.player);
    EXPECT_EQ(town->classOfFirstBuilding, c.hall);
    const std::vector<CVXBuilding*> buildings = town->GetBuildingObjects();
    ASSERT_EQ(buildings.size(), c.buildings);
    i32 halls = 0;
    for (CVXBuilding* b : buildings) {
      EXPECT_EQ(b->GetPlayerIndex(), c.player) << b->GetScriptClass()->name;
      EXPECT_EQ(CVXSettlement::FromHandle(b->settlement), town);
      halls += b->GetScriptClass()->name == c.hall;
    }
    EXPECT_EQ(halls, 1);
    ASSERT_NE(town->centralBuilding, HANDLE_NONE);
    auto* hall = ObjectCast<CVXBuilding>(HandleGet(town->centralBuilding));
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->GetScriptClass()->name, c.hall);
    const TPoint at = town->GetCenterPos();
    i32 garrison = 0;
    for (CVXMapObj* u : units) {
      // The garrison: the men south of the hall, not the carts beside them.
      auto* unit = ObjectCast<CVXScriptObj>(u);
      const TPoint pos = u->GetPos();
      if (unit && !ObjectCast<CVXWagon>(u) && unit->GetPlayerIndex() == c.player && std::abs(pos.x - at.x) < 400 && pos.y > at.y &&
          pos.y - at.y < 700) {
        ++garrison;
      }
    }
    EXPECT_EQ(garrison, c.garrison);
  }
}
