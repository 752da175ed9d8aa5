#include "game/randommap/CVXSettlementLayouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXPerlinMap.h"
#include "tests/game/randommap/WorldClassesFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackWriter.h"

namespace {

// One entity: a square of 113 x 113 units around its origin (bounds -56..56).
struct TSquareEntities final : IVXWorldEntities {
  TSquareEntities() {
    square.passGrid = std::make_unique<VXGrid<16, 1>>(TVXEntityDesc::PASS_GRID_SIZE, TVXEntityDesc::PASS_GRID_SIZE);
    for (i32 y = 976; y <= 1088; y += 16) {
      for (i32 x = 960; x <= 1072; x += 16) square.SetPassCell(x, y);
    }
  }
  TVXEntityDesc* LoadEntity(const char* name) override { return std::string(name) == "square" ? &square : nullptr; }
  TVXEntityDesc square;
};

std::string Obj(const char* cls, i32 x, i32 y) {
  return "<scriptobj class=\"" + std::string(cls) + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\"/>\n";
}

class SettlementLayoutsTest : public WorldClassesTest {
 protected:
  void SetUp() override {
    WorldClassesTest::SetUp();
    for (const char* name : {"Hut", "Rock"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      if (std::string(name) == "Hut") c->entityNames[0] = "square";
      classes->AddClass(std::move(c));
    }
    ASSERT_EQ(constants.SetString("RandomMap", "SettlementsNeighborhood", "100"), nullptr);
  }
  CVXMap& MakeMap(u32 side) {
    map = std::make_unique<CVXMap>(side);
    g_CurrentMap = map.get();
    return *map;
  }
  // "Rome Town A": two huts 400 apart around (4100, 6200); "Rocks": objects
  // without an entity; around them a hut exactly on the widened box's edge
  // (centre + 100 + width / 2) and one a unit beyond it.
  void WriteLayoutsMap() {
    dir.Write("layouts/map.obj.xml", "<mapobject>\n" + Obj("Hut", 4100 + 100 + 256, 6200) +
                                         Obj("Hut", 4100 + 100 + 257, 6200) +
                                         "<settlement name=\"Rome Town A\" population=\"7\" classoffirstbuilding=\"Hut\">\n" +
                                         Obj("Hut", 3900, 6200) + Obj("Hut", 4300, 6200) +
                                         "<group>" + Obj("Hut", 1, 1) + "</group>\n</settlement>\n" +
                                         "<settlement name=\"Rocks\">\n" + Obj("Rock", 500, 600) +
                                         Obj("Hut", -5, 600) + Obj("Hut", 500, 2147483647) +
                                         "</settlement>\n</mapobject>\n");
  }

  // The layouts map's terrain: type 15 (none) except 17 west of the town's centre.
  static bool FillPackTerrain(CVXSettlementLayouts& layouts) { return FillTerrain(layouts.GetTerrain()); }
  static bool FillTerrain(VXGrid<64, 8>& pack) {
    if (pack.Resize(8192, 8192)) return false;
    for (u32 row = 0; row < 128; ++row) {
      for (u32 column = 0; column < 128; ++column) {
        pack.GetData()[row * pack.GetRowStride() * 4 + column] = column * 64 < 4100 ? 17 : 15;
      }
    }
    return true;
  }

  CHashIni constants{8, 32};
};

TEST_F(SettlementLayoutsTest, LayoutsTakeTheirBoxesCentresAndNeighbourhoods) {
  const TServiceScope<IVXWorldEntities, TSquareEntities> entities(g_WorldEntities);
  WriteLayoutsMap();
  CVXSettlementLayouts layouts;
  ASSERT_EQ(layouts.LoadFromFolder(constants, "layouts/"), nullptr);
  ASSERT_EQ(layouts.GetCount(), 2);
  const TSettlementLayout& town = layouts.GetLayouts()[0];
  EXPECT_EQ(town.name, "Rome Town A");
  EXPECT_EQ(town.population, 7);
  EXPECT_EQ(town.maxGold, -1);
  // A scriptobj inside another element than the settlement is not its own.
  EXPECT_EQ(town.objectCount, 2);
  EXPECT_EQ(town.width, 400 + 113);
  EXPECT_EQ(town.height, 113);
  EXPECT_EQ(town.centreX, 4100);
  EXPECT_EQ(town.centreY, 6200);
  EXPECT_EQ(layouts.GetSettlementObjects()[0].x, -200);
  ASSERT_EQ(town.neighbourhood.size(), 1u);
  EXPECT_EQ(town.neighbourhood[0].x, 356);
  // A layout without boxes keeps its objects where they were.
  const TSettlementLayout& rocks = layouts.GetLayouts()[1];
  EXPECT_EQ(rocks.width, 0);
  // Objects off any map are left out.
  EXPECT_EQ(rocks.objectCount, 1);
  EXPECT_EQ(layouts.GetSettlementObjects()[2].x, 500);
  EXPECT_TRUE(rocks.neighbourhood.empty());
  EXPECT_EQ(layouts.GetLargestWidth(), 513);
}

// A grid as its file holds it.
template <u32 CELL, u32 BITS>
std::string LayoutGridFileBytes(const VXGrid<CELL, BITS>& grid) {
  CGrowFile file;
  if (WriteGridFile(file, grid, CELL, BITS)) return {};
  return std::string(file.bytes.begin(), file.bytes.end());
}

// ZV_WRITE_CORPUS=1 writes the layouts map's files as the settlement layouts
// fuzzer reads them: each after a line "====", the pack's changes last.
void WriteLayoutsSeed(const char* name, const std::vector<std::string>& parts) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::string seed;
  for (const std::string& part : parts) seed += (seed.empty() ? "" : "\n====\n") + part;
  std::ofstream(SourceDir() + "/fuzz/corpus/settlementlayouts/" + name, std::ios::binary) << seed;
}

// The layouts map with its terrain and decorations reads the same from its
// folder and from a block pack made of it; the pack is mounted only while it
// is read, and one cut short is refused under its own name.
TEST_F(SettlementLayoutsTest, PackAndFolderReadTheSameLayouts) {
  const TServiceScope<IVXWorldEntities, TSquareEntities> entities(g_WorldEntities);
  WriteLayoutsMap();
  VXGrid<64, 8> terrain;
  ASSERT_TRUE(FillTerrain(terrain));
  CDecorGrid decor(8192, 8192);
  // By the town, 4 east and 8 south in its cell; the other far from any layout.
  decor.Set(4096, 6144, 0x2105);
  decor.Set(640, 640, 0x0003);
  const char* names[] = {"map.obj.xml", "terrain.terrain.grid", "terrain.decor.grid"};
  std::vector<std::string> files = {dir.Read("layouts/map.obj.xml"), LayoutGridFileBytes(terrain), LayoutGridFileBytes(decor)};
  std::vector<TPackSource> sources;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_FALSE(files[i].empty()) << names[i];
    dir.Write(std::string("layouts/") + names[i], files[i]);
    sources.push_back({std::string("Maps/1/") + names[i], std::vector<u8>(files[i].begin(), files[i].end())});
  }
  std::vector<u8> pack;
  ASSERT_EQ(BlockPackBuild(sources, 512, pack), nullptr);
  dir.Write("Packs/layouts.bfzp", std::string(pack.begin(), pack.end()));
  WriteLayoutsSeed("layouts-with-grids", files);

  CVXSettlementLayouts fromFolder;
  CVXSettlementLayouts fromPack;
  ASSERT_EQ(fromFolder.LoadFromFolder(constants, "layouts/"), nullptr);
  ASSERT_EQ(fromPack.LoadSettlementLayouts(constants, "Packs/layouts.bfzp"), nullptr);
  EXPECT_FALSE(FileExists((std::string(SETTLEMENT_PACK_MAP) + "map.obj.xml").c_str()));
  for (CVXSettlementLayouts* layouts : {&fromFolder, &fromPack}) {
    SCOPED_TRACE(layouts == &fromPack ? "pack" : "folder");
    ASSERT_EQ(layouts->GetCount(), 2);
    const TSettlementLayout& town = layouts->GetLayouts()[0];
    EXPECT_EQ(town.objectCount, 2);
    EXPECT_EQ(town.neighbourhood.size(), 1u);
    ASSERT_EQ(town.decorations.size(), 1u);
    EXPECT_EQ(town.decorations[0].x, 4096 + 4 - 4100);
    EXPECT_EQ(town.decorations[0].y, 6144 + 8 - 6200);
    EXPECT_EQ(town.decorations[0].value, 0x2105u);
    EXPECT_TRUE(layouts->GetLayouts()[1].decorations.empty());
    ASSERT_EQ(layouts->GetTerrain().GetDataSize(), terrain.GetDataSize());
    EXPECT_EQ(std::memcmp(layouts->GetTerrain().GetData(), terrain.GetData(), terrain.GetDataSize()), 0);
  }

  // Cut inside a block: the pack's reader refuses it.
  pack.resize(pack.size() - 100);
  dir.Write("Packs/layouts.bfzp", std::string(pack.begin(), pack.end()));
  WriteLayoutsSeed("layouts-pack-cut", {files[0], files[1], files[2], "\xF0"});
  CVXSettlementLayouts cut;
  EXPECT_EQ(cut.LoadSettlementLayouts(constants, "Packs/layouts.bfzp"), ERR_INVALIDFORMAT);
  EXPECT_EQ(cut.GetFailure().file, "Packs/layouts.bfzp");
  EXPECT_FALSE(FileExists((std::string(SETTLEMENT_PACK_MAP) + "map.obj.xml").c_str()));
}

TEST_F(SettlementLayoutsTest, LoadFailuresNameTheirCause) {
  CVXSettlementLayouts layouts;
  CHashIni none(8, 32);
  EXPECT_EQ(layouts.LoadFromFolder(none, "layouts/"), ERR_NOTFOUND);
  EXPECT_EQ(layouts.GetFailure().file, "SettlementsNeighborhood");
  dir.Write("layouts/map.obj.xml", "<mapobject>\n<settlement name=\"x\">\n</mapobject>\n");
  EXPECT_NE(layouts.LoadFromFolder(constants, "layouts/"), nullptr);
  EXPECT_EQ(layouts.GetFailure().file, "layouts/map.obj.xml");
  EXPECT_EQ(layouts.GetFailure().line, 3u);
  EXPECT_NE(layouts.LoadSettlementLayouts(constants, "Packs/none.bfzp"), nullptr);
}

TEST_F(SettlementLayoutsTest, ImportAnchorsOnTheLayoutsGridAndMovesOntoTheMap) {
  const TServiceScope<IVXWorldEntities, TSquareEntities> entities(g_WorldEntities);
  WriteLayoutsMap();
  CVXSettlementLayouts layouts;
  ASSERT_EQ(layouts.LoadFromFolder(constants, "layouts/"), nullptr);
  struct Case {
    const char* name;
    i32 x, y;
    TPoint first;
    size_t objects;
  };
  const Case cases[] = {
      // 1000 / 128 * 128 + 4100 % 128 = 900, 896 + 6200 % 128 = 952.
      {"anchor", 1000, 1000, {900 - 200, 952}, 3},
      // Clamped to half the width from the map's edges; the neighbourhood's
      // hut beyond the right edge is left out.
      {"left edge", 10, 1000, {257 - 200, 952}, 3},
      {"right edge", 8191, 1000, {8192 - 256 - 2 - 200, 952}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMap& m = MakeMap(8192);
    TLayoutImport made;
    ASSERT_EQ(layouts.ImportMapObjects(m, nullptr, 0.0f, 0, c.x, c.y, 3, nullptr, made), nullptr);
    ASSERT_EQ(made.positions.size(), 2u);
    EXPECT_EQ(made.positions[0], c.first);
    EXPECT_EQ(made.positions[1], (TPoint{c.first.x + 400, c.first.y}));
    ASSERT_NE(made.object, nullptr);
    EXPECT_EQ(made.object->GetPos(), made.positions[1]);
    // The neighbourhood's hut comes along where it fits.
    TMapObjList all;
    m.FindObjectsInRect(all, m.GetBounds(), ~0u, nullptr, nullptr, -1);
    EXPECT_EQ(all.size(), c.objects);
  }
}

TEST_F(SettlementLayoutsTest, ImportRefusals) {
  const TServiceScope<IVXWorldEntities, TSquareEntities> entities(g_WorldEntities);
  WriteLayoutsMap();
  CVXSettlementLayouts layouts;
  ASSERT_EQ(layouts.LoadFromFolder(constants, "layouts/"), nullptr);
  struct Case {
    const char* name;
    u32 side;
    i32 index, player;
    const char* cls;
    TErrorId want;
  };
  const Case cases[] = {
      {"player 0", 8192, 0, 0, nullptr, ERR_BADPARAMS},
      {"player 17", 8192, 0, 17, nullptr, ERR_BADPARAMS},
      {"layout and class", 8192, 0, 1, "Hut", ERR_BADPARAMS},
      {"neither", 8192, -1, 1, nullptr, ERR_BADPARAMS},
      {"unknown class", 8192, -1, 1, "Nothing", ERR_BADPARAMS},
      {"class without entity", 8192, -1, 1, "Rock", ERR_UNKNOWN},
      {"single object", 8192, -1, 1, "Hut", nullptr},
      {"layout without boxes", 8192, 1, 1, nullptr, ERR_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMap& m = MakeMap(c.side);
    TLayoutImport made;
    EXPECT_EQ(layouts.ImportMapObjects(m, nullptr, 0.0f, c.index, 4000, 4000, c.player, c.cls, made), c.want);
    // A single non-building gets no settlement.
    EXPECT_EQ(made.settlement, 0);
  }
  layouts.GetLayouts()[0].width = LAYOUT_MAX_EXTENT + 1;
  TLayoutImport made;
  EXPECT_EQ(layouts.ImportMapObjects(MakeMap(8192), nullptr, 0.0f, 0, 4000, 4000, 1, nullptr, made),
            ERR_BUFFERTOOSMALL);
  // A layout wider than the map cannot be moved onto it.
  layouts.GetLayouts()[0].width = 513;
  EXPECT_EQ(layouts.ImportMapObjects(MakeMap(2048), nullptr, 0.0f, 0, 1000, 1000, 1, nullptr, made), nullptr);
  layouts.GetSettlementObjects()[1].x = 2400;
  EXPECT_EQ(layouts.ImportMapObjects(MakeMap(2048), nullptr, 0.0f, 0, 1000, 1000, 1, nullptr, made), ERR_BADPARAMS);
}

TEST_F(SettlementLayoutsTest, ImportCopiesTerrainAndLevelsTheGround) {
  const TServiceScope<IVXWorldEntities, TSquareEntities> entities(g_WorldEntities);
  WriteLayoutsMap();
  CVXSettlementLayouts layouts;
  ASSERT_EQ(layouts.LoadFromFolder(constants, "layouts/"), nullptr);
  ASSERT_TRUE(FillPackTerrain(layouts));
  for (const bool withLayer : {false, true}) {
    SCOPED_TRACE(withLayer ? "with a height layer" : "without");
    CVXMap& m = MakeMap(8192);
    CVXTerrainGrids& t = m.GetTerrain();
    for (u32 row = 0; row < 128; ++row) {
      for (u32 column = 0; column < 128; ++column) t.SetType(column, row, 2);
    }
    CVXPerlinMap layer(256);
    for (u32 y = 0; y < 256; ++y) {
      for (u32 x = 0; x < 256; ++x) *layer.At(x, y) = x < 40 ? 0.0f : 0.6f;
    }
    TLayoutImport made;
    ASSERT_EQ(layouts.ImportMapObjects(m, withLayer ? &layer : nullptr, 0.5f, 0, 4100, 4100, 1, nullptr, made),
              nullptr);
    // Anchor (4100, 4152): the town's left half lies on pack type 17.
    EXPECT_EQ(t.GetType(3900 / 64, 4152 / 64), 17u);
    EXPECT_EQ(t.GetType(4300 / 64, 4152 / 64), withLayer ? 15u : 2u);
    // Outside the box widened by 200 nothing changes.
    EXPECT_EQ(t.GetType(4100 / 64, 4700 / 64), 2u);
    if (withLayer) {
      // The core takes the mean of its surroundings, never below the minimum.
      EXPECT_NEAR(*layer.At(4100 / 32, 4152 / 32), 0.6f, 1e-5f);
      EXPECT_EQ(*layer.At(10, 10), 0.0f);
    }
  }
}

}  // namespace

namespace {

// A layout put onto a finished map: found by name, its pack terrain copied
// and levelled, coast around it turned to medium water, objects only when
// asked.
TEST_F(SettlementLayoutsTest, SettlementsImportOntoFinishedMaps) {
  const TServiceScope<IVXWorldEntities, TSquareEntities> entities(g_WorldEntities);
  WriteLayoutsMap();
  CVXSettlementLayouts layouts;
  ASSERT_EQ(layouts.LoadFromFolder(constants, "layouts/"), nullptr);
  ASSERT_TRUE(FillPackTerrain(layouts));
  struct Case {
    const char* name;
    i32 index;
    const char* layout;
    i32 player;
    TErrorId want;
  };
  const Case refusals[] = {
      {"unknown name", -1, "Gaul Town", 1, ERR_NOTFOUND},
      {"player 0", 0, "", 0, ERR_BADPARAMS},
      {"index past the end", 2, "", 1, ERR_BADPARAMS},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layouts.ImportSettlement(MakeMap(8192), c.index, c.layout, 4000, 4000, c.player, true, false), c.want);
  }
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "with objects" : "without objects");
    CVXMap& m = MakeMap(8192);
    CVXTerrainGrids& t = m.GetTerrain();
    for (u32 y = 0; y < 256; ++y) {
      for (u32 x = 0; x < 256; ++x) t.SetHeight(x, y, 100);
    }
    // Deep water south of the town.
    for (u32 row = 0; row < 128; ++row) {
      for (u32 column = 0; column < 128; ++column) t.SetType(column, row, row >= 4400 / 64 ? TERRAIN_DEEP_WATER : 2);
    }
    layouts.ReloadWorkHeights(m);
    ASSERT_EQ(layouts.ImportSettlement(m, -1, "Rome Town A", 4100, 4100, 2, create, true), nullptr);
    TMapObjList all;
    m.FindObjectsInRect(all, m.GetBounds(), ~0u, nullptr, nullptr, -1);
    EXPECT_EQ(all.size(), create ? 2u : 0u);
    // The area is the last hut's box: the pack's ground west of the centre
    // within 256 of it is copied and levelled to 0; the first hut's ground
    // further west is not.
    EXPECT_EQ(t.GetType(4032 / 64, 4100 / 64), 17u);
    EXPECT_EQ(t.GetHeight(4032 / 32, 4100 / 32), 0u);
    EXPECT_EQ(t.GetType(3840 / 64, 4100 / 64), 2u);
    // Ground the pack leaves without terrain near the water became medium water.
    EXPECT_EQ(t.GetType(4300 / 64, 4352 / 64), TERRAIN_MEDIUM_WATER);
    // Far away nothing changed.
    EXPECT_EQ(t.GetType(10, 10), 2u);
    EXPECT_EQ(t.GetHeight(10, 10), 100u);
  }
}

}  // namespace
