#include "engine/world/MapFiles.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/LittleEndian.h"
#include "engine/world/GridCells.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "tests/engine/world/WorldFixture.h"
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
    for (const char* name : {"Peasant", "Sheep", "Well", "Ruin", "Signpost", "Watchtower"}) AddClass(name, 1);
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

TEST_F(MapFilesTest, SampleMapLoadsAndItsDerivedGridsAreCurrent) {
  AddSampleClasses();
  std::unique_ptr<CVXMap> m;
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), m), nullptr);
  EXPECT_EQ(m->GetWidth(), 16384u);
  TMapObjList all;
  m->FindObjectsInRect(all, m->GetBounds(), ~0u, nullptr, nullptr, -1);
  EXPECT_EQ(all.size(), 32u);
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

TEST_F(MapFilesTest, MapObjectsFileWriteReadWriteIsByteIdentical) {
  AddSampleClasses();
  std::unique_ptr<CVXMap> m;
  ASSERT_EQ(LoadMapFromFolder(SAMPLE.c_str(), m), nullptr);
  const std::string written = WriteObjects(*m);
  EXPECT_EQ(written, ReadFile(SAMPLE + "/map.obj.xml"));
  m->ClearCells();
  ASSERT_EQ(ReadObjects(*m, written), nullptr);
  EXPECT_EQ(WriteObjects(*m), written);
  // And through the six grid files and map.xml.
  TempDir dir;
  ASSERT_EQ(SaveMapToFolder(*m, dir.Path().c_str()), nullptr);
  for (const char* name : {"map.obj.xml", "terrain.terrain.grid", "terrain.height.grid", "terrain.light.grid",
                           "terrain.trans.grid", "terrain.decor.grid", "terrain.pass.grid"}) {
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
       ERR_NOTFOUND, 1},
      {"outside the map", "<m><scriptobj class=\"Tree\" num=\"0\" x=\"2048\" y=\"5\"/><scriptobj class=\"Tree\" x=\"1\" y=\"1\"/></m>",
       ERR_INVALIDFORMAT, 1},
      {"grids leave their folder", "<m><grids file=\"../../etc/terrain\"/></m>", ERR_INVALIDFORMAT, 0},
      {"absolute grids", "<m><grids file=\"/tmp/terrain\"/></m>", ERR_INVALIDFORMAT, 0},
      {"broken XML", "<m><scriptobj class=\"Tree\"", ERR_EXPAT_UNCLOSED_TOKEN, 0},
      {"escaped class", "<m><scriptobj class=\"\\gTree\" x=\"1\" y=\"1\"/></m>", ERR_NOTFOUND, 0},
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
