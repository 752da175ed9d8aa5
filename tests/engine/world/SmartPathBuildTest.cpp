/*
 * Checks that a smart pathfinder built in slices by script natives comes out byte for byte equal
 * to one built in a single constructor call. Each script is compiled and run by itself, so
 * progress passes between them only through the global g_SmartPathBuild, which has to be set up
 * before the natives have anything to work on. The last native, SPFDone, ends the build and leaves
 * the result in g_Pathfinder. Half-finished builds are also saved and loaded, both intact and
 * spoiled.
 */
#include "engine/world/SmartPathBuild.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/world/SmartPathFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/support/BuildPaths.h"

namespace world_test {
namespace {

// The build's natives in a VM with the compiler and a script registry.
class SmartBuildTest : public SmartPathTest {
 public:
  // The base fixture goes first because it creates the class registry and clears g_Pathfinder. The
  // compiler factory is set before Init, and the 1 passed to Init is the length of registrars, so
  // it has to grow with that array.
  void SetUp() override {
    SmartPathTest::SetUp();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterSmartPathfinderNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
  }
  // Undoes SetUp in reverse order. The global registry pointer is cleared before its object is
  // destroyed, so it never dangles. The base TearDown frees the build once more, which relies on
  // that call accepting that none is left.
  void TearDown() override {
    FreeSmartPathBuild();
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_ScriptVM.Shutdown();
    SmartPathTest::TearDown();
  }

  // Runs a script body ("void") to its end at once.
  static void Run(const char* text) {
    i32 size = 0;
    // The caller owns the compiled block and frees it after the run, even when the run reports an
    // error. A failed compile returns null and leaves this helper early with the source text in
    // the message.
    TScriptBlock* block = ScriptCompile(text, "void", &size);
    ASSERT_NE(block, nullptr) << text;
    EXPECT_EQ(ScriptRunBlock(block), nullptr);
    ScriptBlockFree(block);
  }

  // The walled test map; the same every time.
  CVXMap& MakeTestMap() {
    // 2048 units at 16 per cell give a grid of 128 by 128 cells, numbered 0 to 127. The rectangles
    // are inclusive, so the first wall is two cells thick and the last call blocks a single cell.
    CVXMap& m = MakeMap(2048);
    SetCells(m, 30, 2, 31, 90, true);
    SetCells(m, 60, 40, 61, 125, true);
    SetCells(m, 80, 20, 120, 21, true);
    SetCells(m, 95, 95, 95, 95, true);
    return m;
  }

  // The build state saved and loaded back in place of the running one.
  void SaveAndReloadBuild() {
    const Bytes bytes = Save([](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); });
    // The running build has to go before the load. Otherwise the check for a non-null build below
    // could pass on the old object instead of the one read from the bytes.
    FreeSmartPathBuild();
    ASSERT_EQ(Load(bytes, [](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); }), nullptr);
    ASSERT_NE(g_SmartPathBuild, nullptr);
  }

  static Bytes SavePathfinder(CVXPathfinder& pf) {
    return Save([&](CVXPersistStream& s) { pf.Persist(s); });
  }

  std::unique_ptr<CScriptRegistry> registry;
};

// Three steps only, so that a save after this script catches the area search under way.
constexpr const char* FIND_SOME_AREAS =
    "int i = 0;\n"
    "while (i < 3) { SPFFindAreas_Quant(); i += 1; }\n";
// Finishes the area search first, since the data set up next is derived from the areas. The
// connect pass then gets 50 steps and is left there for the next script to resume.
constexpr const char* FIND_AREAS_AND_CONNECT_ROWS =
    "int i = 0;\n"
    "while (SPFFindAreas_Quant()) i += 1;\n"
    "SPFInitData();\n"
    "SPFInitDirectionData();\n"
    "SPFInitPointToAreaData();\n"
    "SPFInitConnectData();\n"
    "i = 0;\n"
    "while (i < 50) { SPFCalcConnectHighRes_Quant(); i += 1; }\n";
// Runs the connect pass out, then takes a single shortcut step so that pending links are part of
// the saved state.
constexpr const char* CONNECT_AND_START_SHORTCUTS =
    "int i = 0;\n"
    "while (SPFCalcConnectHighRes_Quant()) i += 1;\n"
    "SPFIncreaseConnect();\n"
    "SPFIncreaseConnect_Quant();\n";
constexpr const char* FINISH =
    "int i = 0;\n"
    "while (SPFIncreaseConnect_Quant()) i += 1;\n"
    "SPFDone();\n";

TEST_F(SmartBuildTest, ScriptedBuildSavedAtEachStageEqualsTheBuildAtOnce) {
  MakeTestMap();
  const Bytes atOnce = [&] {
    CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
    return SavePathfinder(pf);
  }();

  // The map is made afresh so that both builds start from the same cells.
  CVXMap& m = MakeTestMap();
  g_Pathfinder = new CVXTilePathfinder;
  (void)BeginSmartPathBuild(m);
  // FINISH stays out of this loop because SPFDone leaves no build, and the reload helper requires
  // one.
  for (const char* stage : {FIND_SOME_AREAS, FIND_AREAS_AND_CONNECT_ROWS, CONNECT_AND_START_SHORTCUTS}) {
    Run(stage);
    SaveAndReloadBuild();
  }
  EXPECT_EQ(g_SmartPathBuild->init->areaCount, static_cast<i32>(g_SmartPathBuild->pf->GetData()->areas.size()));
  // Pending links must exist here, or the reload after the third stage would have tested only an
  // empty list.
  EXPECT_GT(g_SmartPathBuild->newlinks.size(), 0u);
  Run(FINISH);
  EXPECT_EQ(g_SmartPathBuild, nullptr);
  ASSERT_NE(g_Pathfinder, nullptr);
  ASSERT_NE(g_Pathfinder->CastTo(CVXSmartPathfinder::CLASS_ID), nullptr);
  EXPECT_EQ(SavePathfinder(*g_Pathfinder), atOnce);
}

TEST_F(SmartBuildTest, NativesWithoutABuildDoNothing) {
  MakeTestMap();
  g_Pathfinder = new CVXTilePathfinder;
  CVXPathfinder* tile = g_Pathfinder;
  // The loops driven by a native's result end only if it returns zero without a build; a nonzero
  // result would hang the test.
  Run(FIND_AREAS_AND_CONNECT_ROWS);
  Run(CONNECT_AND_START_SHORTCUTS);
  Run(FINISH);
  EXPECT_EQ(g_Pathfinder, tile);
  const Bytes bytes = Save([](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); });
  // With no build the saved form is the flag alone, a single zero byte.
  EXPECT_EQ(bytes, Bytes{0});
}

TEST_F(SmartBuildTest, RefusesBrokenBuildState) {
  CVXMap& m = MakeTestMap();
  (void)BeginSmartPathBuild(m);
  Run(FIND_SOME_AREAS);
  struct Case {
    const char* name;
    void (*spoil)(TVXSmartPathBuild& build);
    TErrorId want;
  };
  // The grid ends at cell 127, so the seed column 200 and the connect bound 400 both lie outside
  // it.
  const Case cases[] = {
      {"centres and area count differ", [](TVXSmartPathBuild& b) { b.init->areaCount = 9; }, ERR_INVALIDFORMAT},
      {"seed off the grid", [](TVXSmartPathBuild& b) { b.init->areaCentres[0] = {200, 3}; }, ERR_INVALIDFORMAT},
      {"connect rows off the grid", [](TVXSmartPathBuild& b) { b.connect = {2, 2, 400, 125}; }, ERR_INVALIDFORMAT},
      {"negative pair count", [](TVXSmartPathBuild& b) { b.newlinks.resize(0x7FFFFFF); }, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeSmartPathBuild();
    (void)BeginSmartPathBuild(m);
    Run(FIND_SOME_AREAS);
    if (std::string(c.name) == "negative pair count") {
      // Written by hand: a count no stream can hold.
      const Bytes good = Save([](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); });
      Bytes bad = good;
      // "linkssize" sits before the (empty) raw pairs and "dwidx", 8 bytes from the end.
      const u32 at = static_cast<u32>(bad.size() - 8);
      // Stored low byte first, this reads as 0x07FFFFFF, or 134217727 pairs, while only the 4
      // bytes of "dwidx" follow.
      bad[at] = 0xFF, bad[at + 1] = 0xFF, bad[at + 2] = 0xFF, bad[at + 3] = 0x07;
      FreeSmartPathBuild();
      EXPECT_EQ(Load(bad, [](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); }), c.want);
    } else {
      c.spoil(*g_SmartPathBuild);
      const Bytes bad = Save([](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); });
      // Freed before the load, so that the null check at the end of the loop shows a refused load
      // leaves no partial build behind.
      FreeSmartPathBuild();
      EXPECT_EQ(Load(bad, [](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); }), c.want);
    }
    EXPECT_EQ(g_SmartPathBuild, nullptr);
  }
}

// The game's way: the initialisation script from the file tree runs as the
// map's script thread and installs the smart pathfinder at its end.
TEST_F(SmartBuildTest, InitScriptRunsAsTheMapsThread) {
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  TempDir dir;
  std::filesystem::create_directories(dir / "data");
  std::filesystem::copy_file(SourceDir() + "/content/packs/data/data/pathfinderinit.vs",
                             dir / "data/pathfinderinit.vs");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The script was copied to data/ under the temporary directory, so relative paths have to
  // resolve from there until the build is over.
  std::filesystem::current_path(dir.Path());

  MakeTestMap();
  const Bytes atOnce = [&] {
    CVXSmartPathfinder pf(CVXSmartPathfinder::EBuild::NOW);
    return SavePathfinder(pf);
  }();
  CVXMap& m = MakeTestMap();
  m.SetMaxScripts(11);
  g_Pathfinder = new CVXTilePathfinder;
  SmartPathfinderInit();
  ASSERT_NE(g_SmartPathBuild, nullptr);
  // Each step moves the timers on by 100 and lets the script thread continue. The bound allows at
  // most 99999 steps, so a script that never finishes fails the next check instead of hanging.
  for (u32 t = 100; g_SmartPathBuild && t < 10000000; t += 100) (void)timers->AdvanceTo(t);
  std::filesystem::current_path(previous);
  EXPECT_EQ(g_SmartPathBuild, nullptr);
  ASSERT_NE(g_Pathfinder->CastTo(CVXSmartPathfinder::CLASS_ID), nullptr);
  EXPECT_EQ(SavePathfinder(*g_Pathfinder), atOnce);
  DestroyMap();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

}  // namespace
}  // namespace world_test
