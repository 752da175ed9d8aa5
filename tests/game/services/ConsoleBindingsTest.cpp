// The developer console's commands: printing, the clock, the save, load,
// map and switch requests with their file names, the local player, the
// players' relations, the scratch values and the appended file.

#include "game/services/ConsoleBindings.h"

#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/WorldServices.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "tests/support/TempDir.h"

namespace env_test {
namespace {

struct TConsoleTestGame : IVXConsoleGame {
  void ClearConsole() override { calls.push_back("cls"); }
  void Quit() override { calls.push_back("quit"); }
  void TogglePause() override { calls.push_back("pause"); }
  u32 GameTimeMs() override { return time; }
  i32 LocalPlayerIndex() override { return local; }
  void SetLocalPlayerIndex(i32 index) override { local = index; }
  void ToggleFog() override { calls.push_back("toggle fog"); }
  void SetFog(bool on) override { calls.push_back(on ? "fog on" : "fog off"); }
  void SetNextSeason(i32 season) override { calls.push_back("season " + std::to_string(season)); }
  TErrorId DumpDesync(CFile& file) override {
    u32 done = 0;
    if (TErrorId err = file.Write("part", 4, &done)) return err;
    return desyncFails ? ERR_WRITEFAIL : file.Write(" whole", 6, &done);
  }
  void ReloadConstants() override { calls.push_back("reload"); }
  bool desyncFails = false;
  std::vector<std::string> calls;
  u32 time = 0;
  i32 local = 0;
};

struct TConsoleTestPlayers : IVXGamePlayers {
  TConsoleTestPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

struct TEditorMode : IVXWorldMode {
  bool IsEditor() override { return editor; }
  bool editor = false;
};

class ConsoleBindingsTest : public EnvScriptTest {
 public:
  void SetUp() override {
    EnvScriptTest::SetUp();
    ResetGameRequests();
  }
  void TearDown() override {
    ResetGameRequests();
    EnvScriptTest::TearDown();
  }
  TServiceScope<IVXConsoleGame, TConsoleTestGame> consoleGame{g_ConsoleGame};
  TServiceScope<IVXGamePlayers, TConsoleTestPlayers> players{g_GamePlayers};
  TServiceScope<IVXWorldMode, TEditorMode> mode{g_WorldMode};
};

TEST_F(ConsoleBindingsTest, PrintsTextNumbersAndTruthValues) {
  ASSERT_TRUE(Run("pr(\"hello\"); pr(-42); pr(true); pr(1 == 2); cls;"));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"hello", "-42", "true", "false"}));
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"cls"}));
}

TEST_F(ConsoleBindingsTest, ClockShowsHoursMinutesAndSeconds) {
  struct TCase {
    u32 ms;
    const char* text;
  };
  const TCase cases[] = {{3723000, "1:02:03"}, {59999, "0:00:59"}, {0, "0:00:00"}, {360000000, "100:00:00"}};
  for (const TCase& c : cases) EXPECT_EQ(ConsoleClockText(c.ms), c.text) << c.ms;
  consoleGame.impl.time = 3723000;
  ASSERT_TRUE(Run("Note(clock());"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1:02:03"}));
}

TEST_F(ConsoleBindingsTest, SaveAndLoadRequestTheirFiles) {
  struct TCase {
    const char* call;
    bool editor;
    i32* flag;
    const char* name;
  };
  const TCase cases[] = {
      {"Save;", false, &g_GameRequests.saveRequest, "test.svg"},
      {"Load;", false, &g_GameRequests.loadRequest, "test.svg"},
      {"Save(\"x\");", false, &g_GameRequests.saveRequest, "x.svg"},
      {"Save(\"x.sav\");", false, &g_GameRequests.saveRequest, "x.sav"},
      {"Load(\"quick\");", false, &g_GameRequests.loadRequest, "quick.svg"},
      {"Save(\"x\");", true, &g_GameRequests.saveRequest, "Scenarios/x"},
      {"Load(\"x.sav\");", true, &g_GameRequests.loadRequest, "Scenarios/x.sav"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    ResetGameRequests();
    g_GameRequests.requestName = "before";
    mode.impl.editor = c.editor;
    ASSERT_TRUE(Run(c.call));
    EXPECT_EQ(*c.flag, 1);
    EXPECT_EQ(g_GameRequests.saveRequest + g_GameRequests.loadRequest, 1);
    EXPECT_EQ(g_GameRequests.requestName, c.name);
  }
  EXPECT_EQ(ConsoleSavePath(std::string(300, 'n'), false).size(), 255u);
}

TEST_F(ConsoleBindingsTest, MapChangeSwitchAndGameControl) {
  ASSERT_TRUE(Run("ChMap(\"Valley\"); switch; Pause; quit; ToggleFog; SetFog(false); SetFog(true);"));
  EXPECT_EQ(g_GameRequests.mapChangeRequest, 1);
  EXPECT_EQ(g_GameRequests.mapChangeTarget, "Valley");
  EXPECT_EQ(g_GameRequests.abortGame, 1);
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"pause", "quit", "toggle fog", "fog off", "fog on"}));
}

TEST_F(ConsoleBindingsTest, LocalPlayerTakesNumbersOneToSixteen) {
  ASSERT_TRUE(
      Run("SetPlayer(3); Note(CurPlayer()); SetPlayer(0); SetPlayer(17); Note(CurPlayer()); SetPlayer(16); "
          "Note(CurPlayer());"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"3", "3", "16"}));
}

TEST_F(ConsoleBindingsTest, RelationsChangeBothWays) {
  CVXPlayer* p = players.impl.players;
  ASSERT_TRUE(Run("_PlayersAlly(2, 2); _PlayersAlly(2, 17); _PlayersAlly(0, 3);"));
  for (i32 i = 0; i < 16; ++i) {
    for (i32 j = 0; j < 16; ++j) {
      if (i != j) {
        EXPECT_EQ(p[i].relations[j], 0u) << i << " " << j;
      }
    }
  }
  ASSERT_TRUE(
      Run("_PlayersAlly(2, 5); _PlayersShareView(2, 5); _PlayersShareSupport(5, 2); "
          "_PlayersShareControl(2, 5);"));
  EXPECT_EQ(p[1].relations[4], 0x35u);
  EXPECT_EQ(p[4].relations[1], 0x35u);
  EXPECT_NE(p[1].viewflags & p[4].playerflag, 0u);
  ASSERT_TRUE(Run("_PlayersMakeEnemies(5, 2);"));
  EXPECT_EQ(p[1].relations[4], 0x34u);
  EXPECT_EQ(p[4].relations[1], 0x34u);
}

TEST_F(ConsoleBindingsTest, ScratchValuesLiveInTheEnvironment) {
  ASSERT_TRUE(Run("cvar1(5); cvar2(-3);", "7"));
  ASSERT_TRUE(Run("Note(EnvReadInt(\"/cvar1\")); Note(cvar2());", "/"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"5", "-3"}));
  EXPECT_EQ(env.values, (std::map<std::string, std::string>{{"/cvar1", "5"}, {"/cvar2", "-3"}}));
}

TEST_F(ConsoleBindingsTest, AppendFileAddsAtTheEnd) {
  dir.Write("log.txt", "start:");
  dir.Write("sub/kept.txt", "kept");
  ASSERT_TRUE(
      Run("AppendFile(\"log.txt\", \"ab\"); AppendFile(\"log.txt\", \"cd\"); AppendFile(\"new.txt\", \"x\");"
          "AppendFile(\"no/folder.txt\", \"y\"); AppendFile(\"" +
          dir.Path() +
          "/sub/kept.txt\", \"!\");"
          "AppendFile(\"sub/../sub/kept.txt\", \"!\");"));
  EXPECT_EQ(dir.Read("log.txt"), "start:abcd");
  EXPECT_EQ(dir.Read("new.txt"), "x");
  EXPECT_EQ(dir.Read("sub/kept.txt"), "kept");
}

TEST_F(ConsoleBindingsTest, ScriptPathsStayInsideTheProgramsFolder) {
  struct TCase {
    const char* path;
    bool inside;
  };
  const TCase cases[] = {
      {"x.svg", true},       {"saves/x.svg", true},   {"a..b.svg", true}, {"", false},
      {"/etc/x", false},     {"\\share\\x", false},   {"C:x.svg", false}, {"../x.svg", false},
      {"saves/../x", false}, {"saves\\..\\x", false}, {"..", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(ScriptPathStaysInside(c.path), c.inside) << c.path;
  ASSERT_TRUE(Run("Save(\"../quick\"); Load(\"/tmp/quick\");"));
  EXPECT_EQ(g_GameRequests.saveRequest + g_GameRequests.loadRequest, 0);
  EXPECT_EQ(g_GameRequests.requestName, DEFAULT_REQUEST_NAME);
}

TEST_F(ConsoleBindingsTest, TranslationTestsUseTheGamesTable) {
  dir.Write("game.loc.xml",
            "<translationtable>"
            "<translationtableentry text=\"Gate\" result=\"Tor\"/>"
            "<translationtableentry text=\"This is the %s2 (%d1) %s4 %s3 test\" result=\"%s2 - %d1 - %s4 - %s3\"/>"
            "</translationtable>");
  CTranslationTable table;
  ASSERT_EQ(table.Load("game.loc.xml"), nullptr);
  CTranslationTable* previous = g_GameTranslationTable;
  g_GameTranslationTable = &table;
  ASSERT_TRUE(Run("TTest(\"Gate\"); TTestf;"));
  g_GameTranslationTable = previous;
  EXPECT_EQ(console.impl.lines,
            (std::vector<std::string>{"Translation: [Gate] -> [Tor]", "Translatef test: This is the [s2] ([d1]) test ",
                                      "Result: [First - 1 - Third - Second]"}));
}

TEST_F(ConsoleBindingsTest, DesyncDumpReplacesItsFileOnlyWhenWhole) {
  dir.Write("desync_test.txt", "former");
  consoleGame.impl.desyncFails = true;
  ASSERT_TRUE(Run("Desync;"));
  EXPECT_EQ(dir.Read("desync_test.txt"), "former");
  consoleGame.impl.desyncFails = false;
  ASSERT_TRUE(Run("Desync; ReloadConstIni;"));
  EXPECT_EQ(dir.Read("desync_test.txt"), "part whole");
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"reload"}));
}

TEST_F(ConsoleBindingsTest, SeasonNamesByTheirFirstLetters) {
  struct TCase {
    const char* name;
    i32 season;
  };
  const TCase cases[] = {{"spring", 1}, {"SPR", 1}, {"Autumn", 2}, {"winter", 3}, {"summer", 0}, {"wi", 0}, {"", 0}};
  for (const TCase& c : cases) EXPECT_EQ(ConsoleSeasonOf(c.name), c.season) << c.name;
  ASSERT_TRUE(Run("_SetNextSeason(\"Winter\");"));
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"season 3"}));
}

}  // namespace
}  // namespace env_test
