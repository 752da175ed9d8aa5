#include "engine/world/MapFiles.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/core/LittleEndian.h"
#include "engine/world/GridCells.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "engine/world/WorldMessages.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/SeamScopes.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/support/BuildPaths.h"

namespace world_test {
namespace {

const std::string SAMPLE = SourceDir() + "/content/packs/maps/maps/sample";

Bytes GridBytes(u32 magic, u32 cell, u32 bits, u32 width, u32 height, u32 dataSize) {
  Bytes b(20 + dataSize);
  little_endian::PutU32(b.data(), magic);
  little_endian::PutU32(b.data() + 4, cell);
  little_endian::PutU32(b.data() + 8, bits);
  little_endian::PutU32(b.data() + 12, width);
  little_endian::PutU32(b.data() + 16, height);
  for (u32 i = 0; i < dataSize; ++i) b[20 + i] = static_cast<u8>(i * 7);
  return b;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MapFilesTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
  }
  void TearDown() override {
    DestroyMap();
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    WorldTest::TearDown();
  }

  // Registers the sample map's classes.
  void AddSampleClasses() {
    for (const char* name : {"Peasant", "Sheep", "Well", "Ruin", "Signpost", "Watchtower", "HauntedRuin"}) {
      AddClass(name, 1);
    }
  }

  std::string WriteObjects(CVXMap& m) {
    Bytes buffer(1 << 20);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    MapObjectsXmlHandler handler(m);
    EXPECT_EQ(handler.WriteMapObjectsXml(file), nullptr);
    return std::string(reinterpret_cast<char*>(buffer.data()), file.GetPosition());
  }

  TErrorId ReadObjects(CVXMap& m, std::string text) {
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    MapObjectsXmlHandler handler(m);
    return handler.LoadMapObjectsXml(file);
  }
};

TEST_F(MapFilesTest, GridFileHeaderAndCellsAreExact) {
  VXGrid<64, 4> grid(2048, 2048);
  GridSetCell(grid, 0, 0, 0x3);
  GridSetCell(grid, 1, 0, 0xA);
  GridSetCell(grid, 31, 31, 0xF);
  Bytes bytes(20 + grid.GetDataSize());
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  ASSERT_EQ(WriteGridFile(file, grid, 64, 4), nullptr);
  ASSERT_EQ(file.GetPosition(), 20u + 512u);
  const u8 header[20] = {'D', 'I', 'R', 'G', 64, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 20), 0);
  EXPECT_EQ(bytes[20], 0xA3);  // cell 0 in the low nibble
  EXPECT_EQ(bytes.back(), 0xF0);
  VXGrid<64, 4> back(2048, 2048);
  CBufFile in(bytes.data(), static_cast<u32>(bytes.size()));
  ASSERT_EQ(ReadGridFile(in, back, 64, 4), nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_EQ(std::memcmp(back.GetData(), grid.GetData(), grid.GetDataSize()), 0);
}

TEST_F(MapFilesTest, GridDataSizesFollowTheFormula) {
  // A 1024-unit map: pass 512, heights 1024, light 1024, terrain 256, trans 128, decor 512 bytes.
  EXPECT_EQ(VXGridBase::DataSize(16, 1, 1024, 1024), 512u);
  EXPECT_EQ(VXGridBase::DataSize(32, 8, 1024, 1024), 1024u);
  EXPECT_EQ(VXGridBase::DataSize(64, 8, 1024, 1024), 256u);
  EXPECT_EQ(VXGridBase::DataSize(64, 4, 1024, 1024), 128u);
  EXPECT_EQ(VXGridBase::DataSize(64, 16, 1024, 1024), 512u);
}

TEST_F(MapFilesTest, BadGridFilesAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const u32 n = VXGridBase::DataSize(32, 8, 2048, 2048);
  const Case cases[] = {
      {"magic GRID", GridBytes(0x44495247, 32, 8, 2048, 2048, n), ERR_BADFILEFORMAT},
      {"cell size 64", GridBytes(GRID_FILE_MAGIC, 64, 8, 2048, 2048, n), ERR_INVALIDFORMAT},
      {"4 bits", GridBytes(GRID_FILE_MAGIC, 32, 4, 2048, 2048, n), ERR_INVALIDFORMAT},
      {"other width", GridBytes(GRID_FILE_MAGIC, 32, 8, 4096, 2048, n), ERR_INVALIDFORMAT},
      {"huge height", GridBytes(GRID_FILE_MAGIC, 32, 8, 2048, 0xFFFFFFFF, n), ERR_INVALIDFORMAT},
      {"short data", GridBytes(GRID_FILE_MAGIC, 32, 8, 2048, 2048, n - 1), ERR_READFAIL},
      {"short header", Bytes{'D', 'I', 'R', 'G'}, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXGrid<32, 8> grid(2048, 2048);
    GridSetCell(grid, 5, 5, 99);
    Bytes copy = c.bytes;
    CBufFile file(copy.data(), static_cast<u32>(copy.size()));
    EXPECT_EQ(ReadGridFile(file, grid, 32, 8), c.want);
    EXPECT_EQ(GridGetCell(grid, 5, 5), 99u);  // unchanged on failure
  }
}

TEST_F(MapFilesTest, TerrainGridTakesBothForms) {
  CVXMap& m = MakeMap(2048);
  MapObjectsXmlHandler handler(m);
  Bytes old = GridBytes(GRID_FILE_MAGIC, 64, 4, 2048, 2048, 512);
  old[20] = 0xD3;  // cells 0 and 1: types 3 and 13
  CBufFile file4(old.data(), static_cast<u32>(old.size()));
  ASSERT_EQ(handler.LoadTerrainGrid(file4), nullptr);
  EXPECT_EQ(m.GetTerrain().GetType(0, 0), 3u);
  EXPECT_EQ(m.GetTerrain().GetType(1, 0), 13u);
  Bytes now = GridBytes(GRID_FILE_MAGIC, 64, 8, 2048, 2048, 1024);
  now[20] = 200;
  CBufFile file8(now.data(), static_cast<u32>(now.size()));
  ASSERT_EQ(handler.LoadTerrainGrid(file8), nullptr);
  EXPECT_EQ(m.GetTerrain().GetType(0, 0), 200u);
  Bytes wrong = GridBytes(GRID_FILE_MAGIC, 32, 8, 2048, 2048, 4096);
  CBufFile file32(wrong.data(), static_cast<u32>(wrong.size()));
  EXPECT_EQ(handler.LoadTerrainGrid(file32), ERR_INVALIDFORMAT);
}

TEST_F(MapFilesTest, LoadingAMapTellsWhoHearsTheMapBoundsOnceItIsCurrent) {
  AddSampleClasses();
  std::unique_ptr<CVXMap> m;
  std::vector<u32> widths;
  const TSubscription<> probe(g_MapBoundsChanged, MapBoundsChangedOrder::RENDER,
                              [&] { widths.push_back(g_CurrentMap ? g_CurrentMap->GetWidth() : 0); });
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), m), nullptr);
  EXPECT_EQ(widths, std::vector<u32>{16384});
}

TEST_F(MapFilesTest, SampleMapLoadsAndItsDerivedGridsAreCurrent) {
  AddSampleClasses();
  std::unique_ptr<CVXMap> m;
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), m), nullptr);
  EXPECT_EQ(m->GetWidth(), 16384u);
  TMapObjList all;
  m->FindObjectsInRect(all, m->GetBounds(), ~0u, nullptr, nullptr, -1);
  // The plain map objects: the scene's and the haunted ruin.
  EXPECT_EQ(all.size(), 33u);
  // The generator's light and passability equal the engine's.
  CVXTerrainGrids& t = m->GetTerrain();
  VXGrid<32, 8> light(16384, 16384);
  std::memcpy(light.GetData(), t.light.GetData(), light.GetDataSize());
  ComputeLightRect(t, m->GetBounds());
  EXPECT_EQ(std::memcmp(light.GetData(), t.light.GetData(), light.GetDataSize()), 0);
  TPassGrid pass(16384, 16384);
  std::memcpy(pass.GetData(), m->GetPassGrid().GetData(), pass.GetDataSize());
  RecalcPassabilityRect(*m, m->GetBounds());
  EXPECT_EQ(std::memcmp(pass.GetData(), m->GetPassGrid().GetData(), pass.GetDataSize()), 0);
  const u32 share = PassableShare(*m);
  EXPECT_GT(share, 700u);
  EXPECT_LT(share, 990u);
  // The ford crosses the river: shallow water there is passable.
  g_CurrentMap = nullptr;
}

// The sample map folder copied without the settlements and the groups of its
// objects file, which the world alone does not keep.
void MapFilesCopyWithoutTowns(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE)) {
    std::string bytes = ReadFile(entry.path().string());
    if (entry.path().filename() == "map.obj.xml") {
      for (const char* kind : {"settlement", "group"}) {
        const std::string start = std::string("\t\t<") + kind;
        const std::string end = std::string("\t\t</") + kind + ">\r\n";
        for (size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start)) {
          bytes.erase(at, bytes.find(end, at) + end.size() - at);
        }
      }
    }
    dir.Write(entry.path().filename().string(), bytes);
  }
}

// The world's own classes make the sample's plain map objects; its script
// objects and its towns wait for the game's factory and settlements (the
// game shell's sample map test writes them with those, byte for byte).
TEST_F(MapFilesTest, MapObjectsFileWriteReadWriteIsByteIdentical) {
  AddSampleClasses();
  std::unique_ptr<CVXMap> m;
  std::map<std::string, u32> skipped;
  // The towns and the groups are noted as not kept, so that the map is not
  // saved without them.
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), m, nullptr, &skipped), nullptr);
  const std::vector<std::string>& dropped = m->GetDroppedContent();
  // Fifteen settlements: five towns and the outposts, catapults, rings and
  // sacred site around them, the harbour town, the Gaulish village and the
  // old stones; the groups of the two towns' garrisons and of the guard, the
  // named captain, the ford's guard and ferryman and landing places.
  ASSERT_EQ(dropped.size(), 23u);
  EXPECT_EQ(std::count_if(dropped.begin(), dropped.end(),
                          [](const std::string& what) { return what.starts_with("settlement "); }),
            15);
  EXPECT_EQ(dropped[15], "group \"DunocorumGarrison\"");
  EXPECT_EQ(dropped[16], "group \"HimilcoGuard\"");
  EXPECT_EQ(dropped[17], "group \"VeteraGarrison\"");
  EXPECT_EQ(dropped[18], "named object \"Ferryman\"");
  EXPECT_EQ(dropped[19], "named object \"FordGuard\"");
  EXPECT_EQ(dropped[20], "named object \"GuardCaptain\"");
  EXPECT_EQ(dropped[21], "named object \"OnobaQuay\"");
  EXPECT_EQ(dropped[22], "named object \"SouthLanding\"");
  g_CurrentMap = nullptr;
  m.reset();
  TempDir plainFolder;
  MapFilesCopyWithoutTowns(plainFolder);
  ASSERT_EQ(LoadMapFromFolder(plainFolder.Path().c_str(), m, nullptr, &skipped), nullptr);
  const std::string written = WriteObjects(*m);
  // Every plain object of the file, in its order, and nothing of the skipped
  // ones; the numbers are given anew in the order written.
  std::string plain;
  const std::string file = ReadFile(SAMPLE + "/map.obj.xml");
  i32 number = 0;
  for (size_t at = file.find("\t<scriptobj"); at != std::string::npos;) {
    const size_t end = file.find("/>\r\n", at) + 4;
    std::string element = file.substr(at, end - at);
    if (element.find("player=") == std::string::npos) {
      const size_t num = element.find("num=\"") + 5;
      element.replace(num, element.find('"', num) - num, std::to_string(number++));
      plain += element;
    }
    at = file.find("\t<scriptobj", end);
  }
  EXPECT_EQ(written, "\t<mapobject>\r\n" + plain + "\t</mapobject>\r\n");
  EXPECT_FALSE(skipped.empty());
  m->ClearCells();
  ASSERT_EQ(ReadObjects(*m, written), nullptr);
  EXPECT_EQ(WriteObjects(*m), written);
  // And the six grid files through the folder's writer.
  TempDir dir;
  ASSERT_EQ(SaveMapToFolder(*m, dir.Path().c_str()), nullptr);
  for (const char* name : {"terrain.terrain.grid", "terrain.height.grid", "terrain.light.grid", "terrain.trans.grid",
                           "terrain.decor.grid", "terrain.pass.grid"}) {
    EXPECT_EQ(dir.Read(name), ReadFile(SAMPLE + "/" + name)) << name;
  }
  g_CurrentMap = nullptr;
}

TEST_F(MapFilesTest, BadMapObjectsAreRefusedAndTheRestIsRead) {
  CVXMap& m = MakeMap(2048);
  struct Case {
    const char* name;
    const char* text;
    TErrorId want;
    u32 objects;
  };
  const Case cases[] = {
      {"unknown class", "<m><scriptobj class=\"Dragon\" num=\"0\"/><scriptobj class=\"Tree\" num=\"1\" x=\"5\" y=\"5\"/></m>",
       nullptr, 1},
      {"outside the map", "<m><scriptobj class=\"Tree\" num=\"0\" x=\"2048\" y=\"5\"/><scriptobj class=\"Tree\" x=\"1\" y=\"1\"/></m>",
       ERR_INVALIDFORMAT, 1},
      {"grids leave their folder", "<m><grids file=\"../../etc/terrain\"/></m>", ERR_INVALIDFORMAT, 0},
      {"absolute grids", "<m><grids file=\"/tmp/terrain\"/></m>", ERR_INVALIDFORMAT, 0},
      {"broken XML", "<m><scriptobj class=\"Tree\"", ERR_EXPAT_UNCLOSED_TOKEN, 0},
      {"escaped class", "<m><scriptobj class=\"\\gTree\" x=\"1\" y=\"1\"/></m>", nullptr, 0},
      {"case of names", "<M><SCRIPTOBJ CLASS=\"Tree\" X=\"7\" Y=\"8\" NUM=\"3\"/></M>", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.ClearCells();
    EXPECT_EQ(ReadObjects(m, c.text), c.want);
    TMapObjList all;
    m.FindObjectsInRect(all, m.GetBounds(), ~0u, nullptr, nullptr, -1);
    EXPECT_EQ(all.size(), c.objects);
  }
}

TEST_F(MapFilesTest, AttributesAreEscaped) {
  CVXMap& m = MakeMap(2048);
  AddClass("a\"b<c>&\\d", 0);
  CVXMapObj* o = NewObject("a\"b<c>&\\d");
  o->SetPosition({3, 4}, true, true);
  const std::string text = WriteObjects(m);
  EXPECT_NE(text.find("class=\"a\\'b\\lc\\g\\a\\\\d\""), std::string::npos) << text;
  m.ClearCells();
  ASSERT_EQ(ReadObjects(m, text), nullptr);
  EXPECT_EQ(WriteObjects(m), text);
}

// A map objects file with every element kind: a party unit outside
// settlements, settlement 3 with one building, a group of the unit and the
// party list, laid out as the writer lays it out.
const char* const FULL_MAP_OBJECTS =
    "\t<mapobject>\r\n"
    "\t<scriptobj\r\n\t\tclass=\"Unit\"\r\n\t\tnum=\"0\"\r\n\tx=\"100\"\r\n\ty=\"120\"\r\n\tflags=\"0x80480001\"\r\n"
    "\tdir.x=\"0\"\r\n\tdir.y=\"1\"/>\r\n"
    "\t\t<settlement\r\n\t\t\tid=\"3\"\r\n\t\t\tplayer=\"1\"\r\n\t\t\tclassoffirstbuilding=\"House\"\r\n"
    "\t\t\tmaxpopulation=\"20\"\r\n\t\t\tmaxgold=\"500\"\r\n\t\t\tmaxfood=\"400\"\r\n\t\t\tpopulation=\"4\"\r\n"
    "\t\t\tgold=\"50\"\r\n\t\t\tfood=\"40\"\r\n\t\t\ticon=\"shield\"\r\n\t\t\tname=\"Northwatch\">\r\n"
    "\t<scriptobj\r\n\t\tclass=\"House\"\r\n\t\tnum=\"1\"\r\n\tx=\"300\"\r\n\ty=\"320\"\r\n\tflags=\"0x80800001\"\r\n"
    "\tdir.x=\"0\"\r\n\tdir.y=\"1\"/>\r\n"
    "\t\t</settlement>\r\n"
    "\t\t<group\r\n\t\t\tname=\"guards\"\r\n\t\t\ttype=\"1\">\r\n\t\t\t<obj\r\n\t\t\t\tnum=\"0\"/>\r\n\t\t</group>\r\n"
    "\t\t<group\r\n\t\t\tname=\"keep\"\r\n\t\t\ttype=\"0\">\r\n\t\t\t<obj\r\n\t\t\t\tnum=\"1\"/>\r\n\t\t</group>\r\n"
    "\t\t<partyunit\r\n\t\t\tnum=\"0\"/>\r\n"
    "\t</mapobject>\r\n";

// What the settlement classes, the queries and the game keep of a map file,
// standing in for them as the keepers of the content.
struct TFakeContent {
  std::vector<TVXSettlementRecord> settlements;
  std::vector<TVXMapGroupRecord> groups;
  std::vector<CVXMapObj*> party;
  i32 buildingSettlement = 0;  // -1: buildings belong to no settlement
};
TFakeContent* g_Fake = nullptr;

void InstallFakeContent(TFakeContent& fake) { g_Fake = &fake; }

// The keepers of settlements, groups and the party, over g_Fake.
class TFakeKeepers final : public IVXMapSettlements, public IVXMapGroups, public IVXMapParty, public IVXWorldObjects {
 public:
  bool MakeSettlement(CVXMap&, const TVXSettlementRecord& r) override {
    g_Fake->settlements.push_back(r);
    return true;
  }
  void ListSettlements(CVXMap&, std::vector<TVXSettlementRecord>& out) override { out = g_Fake->settlements; }
  i32 BuildingSettlementId(CVXMapObj&) override {
    return g_Fake->buildingSettlement < 0 || g_Fake->settlements.empty() ? -1 : g_Fake->settlements[0].id;
  }
  void AddToGroup(const std::string& name, i32 type, CVXMapObj& object) override {
    for (TVXMapGroupRecord& g : g_Fake->groups) {
      if (g.name == name && g.type == type) return g.members.push_back(&object);
    }
    g_Fake->groups.push_back({name, type, {&object}});
  }
  void ListGroups(std::vector<TVXMapGroupRecord>& out) override { out = g_Fake->groups; }
  void ListPartyUnits(std::vector<CVXMapObj*>& out) override { out = g_Fake->party; }
  // Party units read join the fake's party.
  void AddPartyUnit(CVXMapObj& unit) override { g_Fake->party.push_back(&unit); }
};

// The fake keepers registered for a scope.
struct TFakeKeepersScope {
  TFakeKeepers keepers;
  TServiceRegistration<IVXMapSettlements> settlements{g_MapSettlements, keepers};
  TServiceRegistration<IVXMapGroups> groups{g_MapGroups, keepers};
  TServiceRegistration<IVXMapParty> party{g_MapParty, keepers};
  TServiceRegistration<IVXWorldObjects> objects{g_WorldObjects, keepers};
};

TEST_F(MapFilesTest, EveryElementKindRoundTripsThroughTheContentKeepers) {
  CVXMap& m = MakeMap(2048);
  TFakeContent fake;
  InstallFakeContent(fake);
  const TFakeKeepersScope keepers;
  ASSERT_EQ(ReadObjects(m, FULL_MAP_OBJECTS), nullptr);
  ASSERT_EQ(fake.settlements.size(), 1u);
  const TVXSettlementRecord& r = fake.settlements[0];
  EXPECT_EQ(r.id, 3);
  EXPECT_EQ(r.player, 0);
  EXPECT_EQ(r.classOfFirstBuilding, "House");
  EXPECT_EQ(r.maxFood, 400);
  EXPECT_EQ(r.name, "Northwatch");
  ASSERT_EQ(fake.groups.size(), 2u);
  EXPECT_TRUE(m.GetDroppedContent().empty());
  EXPECT_EQ(WriteObjects(m), FULL_MAP_OBJECTS);
  fake = TFakeContent{};
  m.ClearCells();
  ASSERT_EQ(ReadObjects(m, FULL_MAP_OBJECTS), nullptr);
  EXPECT_EQ(WriteObjects(m), FULL_MAP_OBJECTS);
  g_Fake = nullptr;
}

TEST_F(MapFilesTest, KindsThatCannotBeMadeLoadButRefuseTheSave) {
  CVXMap& m = MakeMap(2048);
  ASSERT_EQ(ReadObjects(m, FULL_MAP_OBJECTS), nullptr);
  TMapObjList all;
  m.FindObjectsInRect(all, m.GetBounds(), ~0u, nullptr, nullptr, -1);
  EXPECT_EQ(all.size(), 2u);  // the unit and the building
  EXPECT_EQ(m.GetDroppedContent(),
            (std::vector<std::string>{"settlement 3 \"Northwatch\"", "group \"guards\"", "named object \"keep\""}));
  Bytes buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  MapObjectsXmlHandler handler(m);
  EXPECT_EQ(handler.WriteMapObjectsXml(file), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(file.GetPosition(), 0u);
  EXPECT_NE(handler.GetRefusal().find("settlement 3 \"Northwatch\""), std::string::npos) << handler.GetRefusal();
  TempDir dir;
  EXPECT_EQ(SaveMapToFolder(m, dir.Path().c_str()), ERR_NOTIMPLEMENTED);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // A building alone: without the settlement classes nobody knows its settlement.
  m.ClearMap();
  NewObject("House", MAPOBJ_BUILDING)->SetPosition({300, 320}, true, true);
  MapObjectsXmlHandler again(m);
  EXPECT_EQ(again.CheckWritable(), ERR_NOTIMPLEMENTED);
  EXPECT_NE(again.GetRefusal().find("building \"House\" at (300, 320)"), std::string::npos) << again.GetRefusal();
}

TEST_F(MapFilesTest, BuildingsOfNoSettlementAreNotKept) {
  CVXMap& m = MakeMap(2048);
  TFakeContent fake;
  fake.buildingSettlement = -1;
  InstallFakeContent(fake);
  const TFakeKeepersScope keepers;
  ASSERT_EQ(ReadObjects(m, FULL_MAP_OBJECTS), nullptr);
  TMapObjList all;
  m.FindObjectsInRect(all, m.GetBounds(), ~0u, nullptr, nullptr, -1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->GetScriptClass()->name, "Unit");
  // The group of the building keeps no member: the building was never numbered.
  ASSERT_EQ(fake.groups.size(), 1u);
  g_Fake = nullptr;
}

// Objects read without a position: the map has no cell for them, nothing
// places them and the writer would never write them. They are not kept, so
// neither groups nor the party nor anything else holds them after the read.
TEST_F(MapFilesTest, ObjectsWithoutAPositionAreNotKept) {
  CVXMap& m = MakeMap(2048);
  TFakeContent fake;
  InstallFakeContent(fake);
  const TFakeKeepersScope keepers;
  const auto liveMapObjects = [] {
    u32 count = 0;
    for (u32 h = 0; h < HANDLE_COUNT; ++h) count += ObjectCast<CVXMapObj>(HandleGet(static_cast<THandle>(h))) != nullptr;
    return count;
  };
  const u32 before = liveMapObjects();
  // A party unit and a tree without x and y, a tree at (-1, -1) written out,
  // a placed tree; all four in one group.
  const char* const text =
      "<mapobject>"
      "<scriptobj class=\"Unit\" num=\"0\" flags=\"0x80480001\"/>"
      "<scriptobj class=\"Tree\" num=\"1\"/>"
      "<scriptobj class=\"Tree\" num=\"2\" x=\"-1\" y=\"-1\"/>"
      "<scriptobj class=\"Tree\" num=\"3\" x=\"100\" y=\"200\"/>"
      "<group name=\"all\" type=\"1\"><obj num=\"0\"/><obj num=\"1\"/><obj num=\"2\"/><obj num=\"3\"/></group>"
      "</mapobject>";
  for (i32 round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    fake = TFakeContent{};
    ASSERT_EQ(ReadObjects(m, text), nullptr);
    TMapObjList all;
    m.FindObjectsInRect(all, m.GetBounds(), ~0u, nullptr, nullptr, -1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(liveMapObjects(), before + 1);
    ASSERT_EQ(fake.groups.size(), 1u);
    std::vector<TPoint> members;
    for (CVXMapObj* member : fake.groups[0].members) members.push_back(member->GetPos());
    EXPECT_EQ(members, (std::vector<TPoint>{{100, 200}}));
    EXPECT_TRUE(fake.party.empty());
    // Clearing the map leaves nothing behind: reading again does not pile up.
    m.ClearCells();
    EXPECT_EQ(liveMapObjects(), before);
  }
  g_Fake = nullptr;
}

// A settlement without an id reads as -1, the id of "no settlement": its
// pass must not write the map's other objects a second time.
TEST_F(MapFilesTest, ASettlementWithoutAnIdWritesEachObjectOnce) {
  CVXMap& m = MakeMap(2048);
  TFakeContent fake;
  InstallFakeContent(fake);
  const TFakeKeepersScope keepers;
  std::string text = FULL_MAP_OBJECTS;
  const std::string id = "\t\t\tid=\"3\"\r\n";
  ASSERT_NE(text.find(id), std::string::npos);
  text.erase(text.find(id), id.size());
  ASSERT_EQ(ReadObjects(m, text.c_str()), nullptr);
  ASSERT_EQ(fake.settlements.size(), 1u);
  EXPECT_EQ(fake.settlements[0].id, -1);
  const std::string first = WriteObjects(m);
  size_t objects = 0;
  for (size_t at = first.find("<scriptobj"); at != std::string::npos; at = first.find("<scriptobj", at + 1)) ++objects;
  EXPECT_EQ(objects, 1u) << first;  // the unit; the building had no settlement to belong to
  fake = TFakeContent{};
  m.ClearCells();
  ASSERT_EQ(ReadObjects(m, first.c_str()), nullptr);
  EXPECT_EQ(WriteObjects(m), first);
  g_Fake = nullptr;
}

TEST_F(MapFilesTest, PartyUnitsAreWrittenFromTheirFlagsWithoutAGame) {
  CVXMap& m = MakeMap(2048);
  const std::string text =
      "\t<mapobject>\r\n"
      "\t<scriptobj\r\n\t\tclass=\"Unit\"\r\n\t\tnum=\"0\"\r\n\tx=\"10\"\r\n\ty=\"10\"\r\n\tflags=\"0x80400001\"\r\n"
      "\tdir.x=\"0\"\r\n\tdir.y=\"1\"/>\r\n"
      "\t<scriptobj\r\n\t\tclass=\"Unit\"\r\n\t\tnum=\"1\"\r\n\tx=\"100\"\r\n\ty=\"120\"\r\n\tflags=\"0x80480001\"\r\n"
      "\tdir.x=\"0\"\r\n\tdir.y=\"1\"/>\r\n"
      "\t\t<partyunit\r\n\t\t\tnum=\"1\"/>\r\n"
      "\t</mapobject>\r\n";
  ASSERT_EQ(ReadObjects(m, text), nullptr);
  EXPECT_EQ(WriteObjects(m), text);
}

TEST_F(MapFilesTest, ObjectsOfUnknownClassesAreSkippedAndCounted) {
  std::unique_ptr<CVXMap> m;
  std::map<std::string, u32> missing;
  // No class registered: every object of the sample map is skipped, the map loads.
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), m, nullptr, &missing), nullptr);
  u32 skipped = 0;
  for (const auto& [name, count] : missing) skipped += count;
  EXPECT_EQ(skipped, 194u);
  for (const char* name : {"Peasant", "GaulAxeman", "RomanHouse", "Area"}) EXPECT_EQ(missing.count(name), 1u) << name;
  TMapObjList all;
  m->FindObjectsInRect(all, m->GetBounds(), ~0u, nullptr, nullptr, -1);
  EXPECT_TRUE(all.empty());
  g_CurrentMap = nullptr;
}

TEST_F(MapFilesTest, AMapWithoutItsLightFileComputesTheLight) {
  AddSampleClasses();
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE)) {
    if (entry.path().filename() != "terrain.light.grid") std::filesystem::copy(entry.path(), dir.Path());
  }
  std::unique_ptr<CVXMap> m;
  ASSERT_EQ(LoadMapFromFolder(dir.Path().c_str(), m), nullptr);
  // The other grids and the objects are read; the light is the heights'.
  std::unique_ptr<CVXMap> whole;
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), whole), nullptr);
  for (const auto& [name, a, b] : {std::tuple{"light", &m->GetTerrain().light, &whole->GetTerrain().light},
                                   std::tuple{"heights", &m->GetTerrain().heights, &whole->GetTerrain().heights}}) {
    EXPECT_EQ(std::memcmp(a->GetData(), b->GetData(), a->GetDataSize()), 0) << name;
  }
  EXPECT_EQ(std::memcmp(m->GetPassGrid().GetData(), whole->GetPassGrid().GetData(), m->GetPassGrid().GetDataSize()), 0);
  TMapObjList all;
  m->FindObjectsInRect(all, m->GetBounds(), ~0u, nullptr, nullptr, -1);
  // The plain map objects: the scene's and the haunted ruin.
  EXPECT_EQ(all.size(), 33u);
  g_CurrentMap = nullptr;
}

TEST_F(MapFilesTest, SingleGridsGoByPath) {
  CVXMap& m = MakeMap(2048);
  TempDir dir;
  m.SetPassBlocked(32, 48, true);
  m.GetTerrain().SetType(3, 4, 13);
  ASSERT_EQ(SavePassGrid(m, (dir / "p.pass.grid").c_str()), nullptr);
  ASSERT_EQ(SaveTerrainTypeGrid(m.GetTerrain(), (dir / "t.terrain.grid").c_str()), nullptr);
  const std::string terrain = dir.Read("t.terrain.grid");
  ASSERT_EQ(terrain.size(), 20u + 1024u);
  EXPECT_EQ(terrain.substr(0, 12), std::string("DIRG\x40\0\0\0\x08\0\0\0", 12));
  EXPECT_EQ(static_cast<u8>(terrain[20 + 4 * 32 + 3]), 13u);
  m.SetPassBlocked(32, 48, false);
  ASSERT_EQ(LoadPassGrid(m, (dir / "p.pass.grid").c_str()), nullptr);
  EXPECT_TRUE(m.IsPassBlocked(32, 48));
  EXPECT_EQ(LoadPassGrid(m, (dir / "missing.grid").c_str()), ERR_FILENOTFOUND);
}

TEST_F(MapFilesTest, AFailedSaveAtAnyPointKeepsTheOldMapFiles) {
  AddSampleClasses();
  std::unique_ptr<CVXMap> m;
  // Without its towns, whose settlements the world alone does not keep.
  TempDir plainFolder;
  MapFilesCopyWithoutTowns(plainFolder);
  ASSERT_EQ(LoadMapFromFolder(plainFolder.Path().c_str(), m), nullptr);
  TempDir dir;
  CFailingFileService* service = CFailingFileService::Register(dir.Path());
  ASSERT_NE(service, nullptr);
  const std::string folder = dir.Path() + "/map";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(SaveMapToFolder(*m, folder.c_str()), nullptr);
  std::map<std::string, std::string> before;
  u64 total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    before[entry.path().filename().string()] = dir.Read("map/" + entry.path().filename().string());
    total += before[entry.path().filename().string()].size();
  }
  ASSERT_EQ(before.size(), 8u);
  // A changed map whose save the disk cuts short at several points.
  m->SetPassBlocked(5000, 5000, !m->IsPassBlocked(5000, 5000));
  m->GetTerrain().SetHeight(10, 10, 77);
  std::filesystem::create_directory(folder + "-new");
  ASSERT_EQ(SaveMapToFolder(*m, (folder + "-new").c_str()), nullptr);
  // Down to the last byte of the last file.
  for (const u64 budget : {u64{0}, u64{300}, u64{70000}, u64{400000}, total - 1}) {
    SCOPED_TRACE(budget);
    service->SetBudget(budget);
    EXPECT_EQ(SaveMapToFolder(*m, folder.c_str()), ERR_DISKFULL);
    for (const auto& [name, bytes] : before) {
      const std::string now = dir.Read("map/" + name);
      // Each file is the old one or, once written whole, the new one: never cut.
      EXPECT_TRUE(now == bytes || now == dir.Read("map-new/" + name)) << name;
    }
  }
  service->SetBudget(CFailingFileService::UNLIMITED);
  g_CurrentMap = nullptr;
}

TEST(MapPaths, ConfinedPaths) {
  EXPECT_TRUE(IsConfinedPath("terrain"));
  EXPECT_TRUE(IsConfinedPath("maps/sample/terrain"));
  EXPECT_TRUE(IsConfinedPath("a\\b"));
  for (const char* bad : {"", "/abs", "\\abs", "c:/x", "../x", "a/../../x", "a//b", "a/..", "a/"}) {
    EXPECT_FALSE(IsConfinedPath(bad)) << bad;
  }
}

}  // namespace
}  // namespace world_test

// Rows whose cells end inside a 32-bit word own whole words: every cell keeps
// its own value and none shares bytes with the next row.
TEST(GridRows, RowsEndingInsideAWordKeepTheirCells) {
  struct Case {
    const char* name;
    u32 width, height, stride;
  };
  const Case cases[] = {
      {"5 columns", 320, 192, 2},
      {"65 columns", 65 * 64, 128, 17},
      {"1 column", 64, 256, 1},
      {"32 columns, whole words", 2048, 128, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXGrid<64, 8> grid(c.width, c.height);
    ASSERT_EQ(grid.GetRowStride(), c.stride);
    const u32 columns = static_cast<u32>(grid.GetLastColumn() + 1);
    const u32 rows = static_cast<u32>(grid.GetLastRow() + 1);
    ASSERT_GE(grid.GetDataSize(), rows * c.stride * 4);
    for (u32 y = 0; y < rows; ++y) {
      for (u32 x = 0; x < columns; ++x) GridSetCell(grid, x, y, (x * 7 + y * 13 + 1) & 0xFF);
    }
    for (u32 y = 0; y < rows; ++y) {
      for (u32 x = 0; x < columns; ++x) ASSERT_EQ(GridGetCell(grid, x, y), (x * 7 + y * 13 + 1) & 0xFF) << x << "," << y;
    }
  }
}
