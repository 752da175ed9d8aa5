// The console's commands over the map: terrain renumbering, heights flat,
// blurred and marked, passability, decorations, the terrain export, the
// screenshots' names, the overlays and hidden visibles, and console lines
// with hostile arguments.

#include "game/services/ConsoleMapCommands.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/render/Overlay.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "game/services/ConsoleObjectCommands.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CFile.h"

namespace env_test {
namespace {

// The smallest map: 128 passability cells a side, 64 height nodes, 32
// terrain and decoration cells.
constexpr i32 MAP_SIZE = 2048;
constexpr i32 PASS_CELLS = MAP_SIZE / 16;

// Each repaint request is logged as one short word in call order, so a test can compare the whole
// sequence, missing and extra calls included. The hidden flag is folded into the word itself,
// "hide" or "show".
struct TMapTestView : IVXConsoleView {
  void InvalidateAll() override { calls.push_back("all"); }
  void RedrawViewTerrain() override { calls.push_back("terrain"); }
  void InvalidateView() override { calls.push_back("view"); }
  void SetVisiblesHidden(bool hidden) override { calls.push_back(hidden ? "hide" : "show"); }
  void RepaintDesktop() override { calls.push_back("desktop"); }
  void PaintBlackOnce() override { calls.push_back("black"); }
  // The bytes of screen go straight into the file the command opened, so a screenshot can be
  // checked by comparing file contents with this string. The result of the write is passed back,
  // so a failed write reaches the command as an error.
  TErrorId WriteScreen(CFile& file) override {
    u32 done = 0;
    return file.Write(screen.data(), static_cast<u32>(screen.size()), &done);
  }
  std::vector<std::string> calls;
  std::string screen = "BM a picture of the screen";
};

class ConsoleMapCommandsTest : public EnvScriptTest {
 public:
  // The base fixture comes first, and the global timers are in place before the map is
  // constructed. A new map for each test means heights, types and decorations never carry over.
  void SetUp() override {
    EnvScriptTest::SetUp();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(MAP_SIZE);
    g_CurrentMap = map.get();
  }
  // Each global is cleared before its object is destroyed, so neither pointer dangles. The order
  // mirrors SetUp: map, timers, then the base.
  void TearDown() override {
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    EnvScriptTest::TearDown();
  }
  CVXTerrainGrids& Terrain() { return map->GetTerrain(); }
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  // The fake is installed as the console's view for as long as the fixture lives; tests reach its
  // log through view.impl.
  TServiceScope<IVXConsoleView, TMapTestView> view{g_ConsoleView};
};

// The blur as written: every node from the window's current values.
std::vector<i32> NaiveBlur(std::vector<i32> v, i32 width, i32 height, i32 r) {
  // The parameter is a copy that is rewritten in place. A node therefore averages neighbours above
  // and to the left that are already blurred with ones to the right and below that are not, and
  // changing the row by row order would change the result.
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      i64 sum = 0, count = 0;
      // The window is clipped at the map's edges and the divisor follows the nodes really visited:
      // with r = 1 a corner has 3 neighbours, an edge node 5 and an inner node 8.
      for (i32 j = std::max(0, y - r); j <= std::min(height - 1, y + r); ++j) {
        for (i32 i = std::max(0, x - r); i <= std::min(width - 1, x + r); ++i) {
          // The node's own height is left out of its mean. With r = 0 nothing would be counted and
          // the division below would be by zero, so callers pass a radius of at least 1.
          if (i == x && j == y) continue;
          sum += v[j * width + i];
          ++count;
        }
      }
      // Integer division drops the fraction: neighbours 3, 4 and 4 sum to 11 and give 3. The
      // command has to round the same way for the comparison to hold.
      v[y * width + x] = static_cast<i32>(sum / count);
    }
  }
  return v;
}

TEST_F(ConsoleMapCommandsTest, ConvTerrainsRenumbersFiveAndNineOnly) {
  const u32 columns = 16;
  for (u32 row = 0; row < columns; ++row) {
    // An odd sum of row and column gets 5 and an even one 9, so the 256 cells start with 128 of
    // each.
    for (u32 column = 0; column < columns; ++column) Terrain().SetType(column, row, (row + column) % 2 ? 5 : 9);
  }
  // Both cells lie on the diagonal, where the sum is even, so they replace two 9s and leave 126.
  // Their values must survive each run.
  Terrain().SetType(3, 3, 200);
  Terrain().SetType(4, 4, 12);
  const auto count = [&](u32 type) {
    u32 n = 0;
    for (u32 row = 0; row < columns; ++row) {
      for (u32 column = 0; column < columns; ++column) n += Terrain().GetType(column, row) == type;
    }
    return n;
  };
  struct TStep {
    u32 fours;
    u32 fives;
    u32 nines;
  };
  // Once: the 5s become 4 and the 9s 5; twice: the former 9s are 4 as well.
  const TStep steps[] = {{128, 126, 0}, {254, 0, 0}};
  // The first run must keep the two groups apart: 128 fives become fours while 126 nines become
  // fives. If a cell were renumbered twice in one run, 254 fours would already show after the
  // first.
  for (const TStep& step : steps) {
    ASSERT_TRUE(Run("ConvTerrains;"));
    EXPECT_EQ(count(4), step.fours);
    EXPECT_EQ(count(5), step.fives);
    EXPECT_EQ(count(9), step.nines);
    EXPECT_EQ(Terrain().GetType(3, 3), 200u);
    EXPECT_EQ(Terrain().GetType(4, 4), 12u);
  }
  EXPECT_TRUE(view.impl.calls.empty());
}

TEST_F(ConsoleMapCommandsTest, MakePassableClearsAllButTheOutermostRing) {
  // Blocking the whole map first makes the ring a real check: its cells must be left alone, not
  // merely happen to be blocked. A step of 16 map units touches each cell once.
  for (i32 y = 0; y < MAP_SIZE; y += 16) {
    for (i32 x = 0; x < MAP_SIZE; x += 16) map->SetPassBlocked(x, y, true);
  }
  ASSERT_TRUE(Run("MakePassable;"));
  for (i32 row = 0; row < PASS_CELLS; ++row) {
    for (i32 column = 0; column < PASS_CELLS; ++column) {
      const bool ring = row == 0 || column == 0 || row == PASS_CELLS - 1 || column == PASS_CELLS - 1;
      // ASSERT stops at the first wrong cell, where EXPECT could print thousands of failures.
      ASSERT_EQ(map->IsPassBlocked(column * 16, row * 16), ring) << column << "," << row;
    }
  }
}

TEST_F(ConsoleMapCommandsTest, BlurMatchesTheNodeByNodeMeanAtEveryRadius) {
  // The grid gives the index of its last column and row, hence the 1 added for a count.
  const i32 width = Terrain().heights.GetLastColumn() + 1;
  const i32 height = Terrain().heights.GetLastRow() + 1;
  std::vector<i32> start(static_cast<size_t>(width * height));
  u32 seed = 12345;
  for (i32 i = 0; i < width * height; ++i) {
    // A fixed seed gives the same heights on every run. The multiplication wraps in u32, which is
    // well defined, and the upper half of the word supplies a height from 0 to 255.
    seed = seed * 1103515245u + 12345u;
    start[i] = static_cast<i32>((seed >> 16) % 256);
  }
  // A blur overwrites the grid, so each case reloads the starting heights; otherwise it would blur
  // the previous case's result.
  const auto load = [&] {
    for (i32 y = 0; y < height; ++y) {
      for (i32 x = 0; x < width; ++x) Terrain().SetHeight(x, y, static_cast<u32>(start[y * width + x]));
    }
  };
  const auto heights = [&] {
    std::vector<i32> v;
    for (i32 y = 0; y < height; ++y) {
      for (i32 x = 0; x < width; ++x) v.push_back(static_cast<i32>(Terrain().GetHeight(x, y)));
    }
    return v;
  };
  struct TCase {
    i32 radius;
    i32 applied;
  };
  // The applied radius is what the reference blur uses. A request for 1000000 has to give exactly
  // the result of BLUR_RADIUS_LIMIT: it is cut down, not refused.
  const TCase cases[] = {{1, 1}, {2, 2}, {7, 7}, {BLUR_RADIUS_LIMIT, BLUR_RADIUS_LIMIT}, {1000000, BLUR_RADIUS_LIMIT}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.radius);
    load();
    view.impl.calls.clear();
    ASSERT_TRUE(Run("BlurTerrain(" + std::to_string(c.radius) + ");"));
    EXPECT_EQ(heights(), NaiveBlur(start, width, height, c.applied));
    EXPECT_EQ(view.impl.calls, std::vector<std::string>{"all"});
  }
  // Radii below 1 leave the heights untouched, down to the smallest i32. That one is written as a
  // subtraction because 2147483648 does not fit an int.
  for (const i32 radius : {0, -1, -2147483647 - 1}) {
    load();
    ASSERT_TRUE(Run("BlurTerrain(" + std::to_string(radius) + ");"));
    EXPECT_EQ(heights(), start) << radius;
  }
}

TEST_F(ConsoleMapCommandsTest, FlatTerrainAndTheFlatGroundMarks) {
  // A raised block of nodes 11..19: flat inside and outside, not at its upper and left edges.
  for (u32 y = 11; y < 20; ++y) {
    for (u32 x = 11; x < 20; ++x) Terrain().SetHeight(x, y, 40);
  }
  ASSERT_TRUE(Run("ShowFlatTerrain;"));
  struct TCase {
    u32 column;
    u32 row;
    u32 type;
  };
  // Terrain cell (c, r) holds nodes 2c, 2c + 1; the last in row order decides.
  const TCase cases[] = {{2, 2, 11}, {5, 5, 0},   {6, 6, 11}, {7, 7, 11}, {5, 7, 0},
                         {7, 5, 0},  {9, 9, 11}, {10, 10, 11}, {0, 0, 11}, {15, 15, 11}};
  // Type 11 marks a flat cell and 0 an uneven one. Cell (5, 5) ends on node (11, 11), the block's
  // corner, and gets 0. Cell (10, 10) holds node (20, 20), which touches the block, but ends on
  // (21, 21) with level ground all round, and gets 11.
  for (const TCase& c : cases) EXPECT_EQ(Terrain().GetType(c.column, c.row), c.type) << c.column << "," << c.row;
  // This comes after the type checks because it levels the raised block they depend on.
  ASSERT_TRUE(Run("FlatTerrain;"));
  for (u32 y = 0; y < MAP_SIZE / 32; ++y) {
    for (u32 x = 0; x < MAP_SIZE / 32; ++x) ASSERT_EQ(Terrain().GetHeight(x, y), 0u);
  }
  EXPECT_EQ(view.impl.calls, (std::vector<std::string>{"all", "all"}));
}

TEST_F(ConsoleMapCommandsTest, DecorationCellsInsideTheGridOnly) {
  CDecorGrid& grid = map->GetDecorGrid();
  struct TCase {
    std::string call;
    i32 column;
    i32 row;
    u32 value;
    bool repaint;
  };
  // The cases share one grid and depend on their order. The third removes what the first inserted,
  // and the last reads cell (15, 15) again to show the second's value still there. Values keep
  // their low 16 bits, so 70000 is stored as 4464. For calls outside the grid, the cell read is
  // the nearest one inside.
  const TCase cases[] = {
      {"InsDecor(3, 4, 513);", 3, 4, 513, true},
      {"InsDecor(15, 15, 70000);", 15, 15, 70000 & 0xFFFF, true},
      {"DelDecor(3, 4);", 3, 4, 0, true},
      {"InsDecor(-1, 2, 9);", 0, 2, 0, false},
      {"InsDecor(32, 0, 9);", 31, 0, 0, false},
      {"DelDecor(2147483647, -2147483647);", 15, 15, 70000 & 0xFFFF, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    view.impl.calls.clear();
    ASSERT_TRUE(Run(c.call));
    // Commands take cell indices while the grid is read in map units, 64 to a cell.
    EXPECT_EQ(grid.Get(c.column * 64, c.row * 64), c.value);
    EXPECT_EQ(view.impl.calls.size(), c.repaint ? 1u : 0u);
  }
  // Cell (15, 15) still holds 4464 from the cases, so with this one ClearDecors has two filled
  // cells to empty.
  grid.Set(0, 0, 5);
  ASSERT_TRUE(Run("ClearDecors;"));
  EXPECT_EQ(grid.Get(0, 0), 0u);
  EXPECT_EQ(grid.Get(15 * 64, 15 * 64), 0u);
  EXPECT_EQ(grid.Get(31 * 64, 31 * 64), 0u);
}

TEST_F(ConsoleMapCommandsTest, ExportTerrainWritesAGridFileInsideTheDeveloperFolderOnly) {
  Terrain().SetType(0, 0, 7);
  ASSERT_TRUE(Run("ExportTerrain(\"\");"));
  EXPECT_FALSE(std::filesystem::exists(dir / EXPORT_TERRAIN_FILE)) << "nothing beside the program";
  const std::string bytes = dir.Read(std::string("Developer/") + EXPORT_TERRAIN_FILE);
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(bytes.substr(0, 4), "DIRG");
  // Words are put together low byte first. The cast to u8 comes before widening, since a plain
  // char above 127 could otherwise fill the upper bits with ones.
  const auto word = [&](size_t at) {
    return static_cast<u32>(static_cast<u8>(bytes[at])) | static_cast<u32>(static_cast<u8>(bytes[at + 1])) << 8 |
           static_cast<u32>(static_cast<u8>(bytes[at + 2])) << 16 | static_cast<u32>(static_cast<u8>(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(word(4), 64u);
  EXPECT_EQ(word(8), 8u);
  EXPECT_EQ(word(12), static_cast<u32>(MAP_SIZE));
  EXPECT_EQ(word(16), static_cast<u32>(MAP_SIZE));
  EXPECT_EQ(static_cast<u8>(bytes[20]), 7);
  struct TCase {
    const char* name;
    const char* written;  // null: nothing
  };
  // Subfolders are allowed; a climbing, absolute or drive name is refused. The last case starts
  // with an ordinary folder and only then climbs out, so looking at the first part alone would not
  // be enough.
  const TCase cases[] = {{"t.grid", "Developer/t.grid"}, {"sub/t.grid", "Developer/sub/t.grid"},
                         {"../t.grid", nullptr},         {"/tmp/t.grid", nullptr},
                         {"C:t.grid", nullptr},          {"a/../../t", nullptr}};
  for (const TCase& c : cases) {
    // A refused name is not a script error: the line still runs to its end.
    ASSERT_TRUE(Run(std::string("ExportTerrain(\"") + c.name + "\");"));
    if (c.written) {
      EXPECT_EQ(dir.Read(c.written).substr(0, 4), "DIRG") << c.name;
    }
  }
  // "../t.grid" would land here if resolved from the test's folder, and beside Developer if
  // resolved from Developer, so both places are checked.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Path()).parent_path() / "t.grid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "t.grid"));
  ASSERT_TRUE(Run("ExportObjs(\"objs/o.xml\");"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Developer/objs/o.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir / "objs"));
  EXPECT_EQ(ConsoleExportPath("", EXPORT_OBJECTS_FILE), EXPORT_OBJECTS_FILE);
  EXPECT_EQ(ConsoleExportPath("..", EXPORT_OBJECTS_FILE), "");
}

TEST_F(ConsoleMapCommandsTest, WritesThatFailKeepTheFormerFiles) {
  dir.Write("Developer/out/terrain.grid", "former");
  CFailingFileService* failing = CFailingFileService::Register("Developer/out");
  ASSERT_NE(failing, nullptr);
  // With this small budget the export fails. The script line still succeeds, and the old content
  // must remain whole, neither cut short nor partly overwritten.
  failing->SetBudget(10);
  ASSERT_TRUE(Run("ExportTerrain(\"out/terrain.grid\");"));
  EXPECT_EQ(dir.Read("Developer/out/terrain.grid"), "former");
  // Repeating the same command shows that the failed attempt left nothing behind that blocks a
  // later one.
  failing->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_TRUE(Run("ExportTerrain(\"out/terrain.grid\");"));
  EXPECT_EQ(dir.Read("Developer/out/terrain.grid").substr(0, 4), "DIRG");
}

TEST_F(ConsoleMapCommandsTest, ScreenShotsAreNumberedFromZeroInTheDeveloperFolder) {
  ASSERT_TRUE(Run("ScreenShot; ScreenShot; ScreenShot;"));
  for (const char* name : {"frame0000.bmp", "frame0001.bmp", "frame0002.bmp"}) {
    EXPECT_EQ(dir.Read(std::string("Developer/") + name), view.impl.screen) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
  // Asking for the name uses up number 3, which is why the shot taken below would be frame0004.
  EXPECT_EQ(NextFrameName(), "frame0003.bmp");
  // Without a screen nothing is written, and the number moves on.
  TServiceScope<IVXConsoleView, IVXConsoleView> none{g_ConsoleView};
  ASSERT_TRUE(Run("ScreenShot;"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Developer/frame0004.bmp"));
}

TEST_F(ConsoleMapCommandsTest, OverlaysAndHiddenVisiblesToggleBack) {
  // Other overlays may already be registered, so the test compares with this count instead of
  // assuming zero.
  const u32 overlays = GetMapOverlayCount();
  ASSERT_TRUE(Run("AddFD;"));
  EXPECT_TRUE(IsMapOverlay(&PassGridOverlay));
  ASSERT_TRUE(Run("RemFD; ToggleLD;"));
  EXPECT_FALSE(IsMapOverlay(&PassGridOverlay));
  EXPECT_TRUE(IsMapOverlay(&DestLockOverlay));
  ASSERT_TRUE(Run("ToggleLD;"));
  EXPECT_EQ(GetMapOverlayCount(), overlays);
  view.impl.calls.clear();
  // Six commands leave seven entries, because _Black paints black and then repaints the desktop.
  ASSERT_TRUE(Run("ToggleVis; ToggleVis; TogglePtDraw(-7); Invalidate; F5; _Black;"));
  EXPECT_EQ(view.impl.calls,
            (std::vector<std::string>{"hide", "show", "view", "all", "all", "black", "desktop"}));
}

TEST_F(ConsoleMapCommandsTest, HostileArgumentsChangeNothingTheyShouldNot) {
  struct TCase {
    std::string line;
    std::vector<std::string> printed;
  };
  // The printed list is the complete expected output, so an empty one means the line must stay
  // silent. The last case shows that text with percent signs is printed as it stands and not used
  // as a format.
  const TCase cases[] = {
      {"RayOfLight(17, 1, 1, 1);", {"RayOfLight: X must be below 17; the light stays as it was."}},
      {"RayOfLight(-2147483647, -1, 0, -99);", {"BuildLight() executed!"}},
      {"DeepWater(-1, 2147483647, -5);", {"BuildDark() cannot be executed - the source has been commented."}},
      {"ExportObjs(\"../../escape.xml\"); ExportObjs(\"/etc/x\");", {}},
      {"InsDecor(-2147483647, 2147483647, -1);", {}},
      {"TogglePtDraw(2147483647); PerlinTest; GenTransTables; IngameDebugSelected;", {}},
      {"PreLit;", {"BuildLight()"}},
      {"pr(\"%s%n%d\");", {"%s%n%d"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.line);
    console.impl.lines.clear();
    ASSERT_TRUE(Run(c.line));
    EXPECT_EQ(console.impl.lines, c.printed);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Path()).parent_path().parent_path() / "escape.xml"));
  // Without a map the grid commands do nothing.
  g_CurrentMap = nullptr;
  // The fixture still owns the map; only the global is cleared. Each command has to notice that
  // for itself and let the line run on.
  ASSERT_TRUE(Run("ConvTerrains; FlatTerrain; BlurTerrain(3); ShowFlatTerrain; MakePassable; RebuildPass; "
                  "InsDecor(1, 1, 1); DelDecor(1, 1); RemoveDecors; ClearDecors; ExportTerrain(\"\");"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Developer/" + EXPORT_TERRAIN_FILE));
  g_CurrentMap = map.get();
}

}  // namespace
}  // namespace env_test
