/*
 * Tests the decor values stored per map cell, from their packing to their effect on passability
 * and the loading of their types from an ini file. A value's low byte picks an entity in
 * g_DecorTypes, whose footprint RecalcPassabilityRect blocks. That table is global, so the fixture
 * empties it after each test.
 */
#include "engine/world/CDecorGrid.h"

#include "engine/world/Passability.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/support/SeamScopes.h"

namespace world_test {
namespace {

class CDecorGridTest : public WorldTest {
 public:
  void TearDown() override {
    // The table holds addresses of entities that belong to single tests, one of them on the stack.
    g_DecorTypes = TDecorTypes{};
    WorldTest::TearDown();
  }
};

TEST_F(CDecorGridTest, ValuesPlaceTypesInsideTheirCells) {
  // The high byte is the offset in steps of 4, x in its low four bits and y in its high four: 0x23
  // gives 3 * 4 = 12 and 2 * 4 = 8.
  EXPECT_EQ(DecorCellOffset(0x2305), (TPoint{12, 8}));
  EXPECT_EQ(0x2305 & 0xFF, 5);
  EXPECT_EQ(DecorCellOffset(0xFF01), (TPoint{60, 60}));
  CVXMap& m = MakeMap(8192);
  u32 word = 0, shift = 0;
  m.GetDecorGrid().CellRef(192, 64, word, shift);
  // Cells are 64 units wide, 128 to a row, two to a word: (192, 64) is cell 1 * 128 + 3 = 131, so
  // the upper half of word 65.
  EXPECT_EQ(word, 65u);
  EXPECT_EQ(shift, 16u);
  m.GetDecorGrid().Set(192, 64, 0x2305);
  u32 raw = 0;
  std::memcpy(&raw, m.GetDecorGrid().GetData() + 65 * 4, 4);
  EXPECT_EQ(raw, 0x23050000u);
  EXPECT_EQ(m.GetDecorGrid().Get(128, 64), 0u);
}

TEST_F(CDecorGridTest, ClearingATreeFreesItsFootprint) {
  CVXMap& m = MakeMap(4096);
  TVXEntityDesc tree;
  tree.SetPassCell(1008, 1024);
  g_DecorTypes.entities[5] = &tree;
  m.GetDecorGrid().Set(2000, 2000, 0x2305);
  const TRect area{1920, 1920, 2111, 2111};
  RecalcPassabilityRect(m, area);
  // The tree stands at its cell corner (1984, 1984) plus (12, 8).
  EXPECT_TRUE(m.IsPassBlocked(1984 + 12 - 8, 1984 + 8));
  // Clearing frees the passability too, without a second RecalcPassabilityRect.
  ClearDecorGridRect(m, area);
  EXPECT_EQ(m.GetDecorGrid().Get(2000, 2000), 0u);
  EXPECT_FALSE(m.IsPassBlocked(1984 + 12 - 8, 1984 + 8));
}

TEST_F(CDecorGridTest, TypesLoadOncePerSeason) {
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  TempDir dir;
  dir.Write("decors.ini",
            "[Oak]\r\nEntity=oak\r\nEntity_winter=oak_snow\r\ntype=5\r\nName=Oak\r\nGroup=Trees\r\n"
            "[Zero]\r\nEntity=rock\r\ntype=0\r\n[Big]\r\nEntity=rock\r\ntype=256\r\n"
            "[Missing]\r\nEntity=nothing\r\ntype=9\r\n[Rock]\r\nEntity=rock\r\ntype=7\r\n");
  // Static, because member functions of a local struct cannot use the automatic variables around
  // it.
  static TVXEntityDesc oak, snow, rock;
  static u32 loads = 0;
  loads = 0;
  oak.anims[0] = {true, 0, 0, 300, 0};
  struct TDecorEntities final : IVXWorldEntities {
    TVXEntityDesc* LoadEntity(const char* name) override {
      ++loads;
      const std::string n = name;
      return n == "oak" ? &oak : n == "oak_snow" ? &snow : n == "rock" ? &rock : nullptr;
    }
  };
  const TServiceScope<IVXWorldEntities, TDecorEntities> entities(g_WorldEntities);
  const std::string path = dir / "decors.ini";
  ASSERT_EQ(LoadDecorTypes(path.c_str(), 0), nullptr);
  EXPECT_EQ(g_DecorTypes.entities[5], &oak);
  EXPECT_EQ(g_DecorTypes.entities[7], &rock);
  EXPECT_EQ(g_DecorTypes.entities[9], nullptr);
  EXPECT_EQ(g_DecorTypes.entities[0], nullptr);
  // Types 0 and 256 do not enter, and 9 is left out because LoadEntity finds nothing for it.
  EXPECT_EQ(g_DecorTypes.typeOrder, (std::vector<u32>{5, 7}));
  EXPECT_EQ(g_DecorTypes.maxType, 7u);
  EXPECT_EQ(g_DecorTypes.names[5], "Oak");
  EXPECT_EQ(g_DecorTypes.groups[5], "Trees");
  for (u32 phase : g_DecorTypes.animPhases[5]) EXPECT_LE(phase, 300u);
  const u32 first = loads;
  ASSERT_EQ(LoadDecorTypes(path.c_str(), 0), nullptr);
  EXPECT_EQ(loads, first);
  ASSERT_EQ(LoadDecorTypes(path.c_str(), 3), nullptr);
  EXPECT_EQ(g_DecorTypes.entities[5], &snow);
  EXPECT_NE(LoadDecorTypes((dir / "none.ini").c_str(), 1), nullptr);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

}  // namespace
}  // namespace world_test
