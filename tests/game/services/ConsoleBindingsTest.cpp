// The developer console's commands: printing, the clock, the save, load,
// map and switch requests with their file names, the local player, the
// players' relations, the scratch values and the appended file.

#include "game/services/ConsoleBindings.h"

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/WorldServices.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CFile.h"

namespace env_test {
namespace {

// Plays the game behind the console commands. Requests are noted as text in calls, in the order
// they arrive, and the answers come from fields a test can set beforehand.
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
  // Writes a first part before it can fail, so a failing dump has already put something into its
  // file. That shows whether the command keeps the former file until the new one is complete.
  TErrorId DumpDesync(CFile& file) override {
    u32 done = 0;
    if (TErrorId err = file.Write("part", 4, &done)) return err;
    return desyncFails ? ERR_WRITEFAIL : file.Write(" whole", 6, &done);
  }
  void ReloadConstants() override { calls.push_back("reload"); }
  bool HasGame() override { return true; }
  bool IsNetworkGame() override { return network; }
  TPoint MouseWindowPos() override { return {17, 402}; }
  bool MouseOverMapView(TPoint& mapPoint) override {
    // The point is filled in even when the mouse is outside the view, so the caller has to go by
    // the result and not by the point.
    mapPoint = {1234, 987};
    return overView;
  }
  TMemoryCounts MemoryCounts() override { return memory; }
  bool ShowIniDialog(const std::string& ini, const TRect& place) override {
    // Notes the call before deciding the result, so a dialog that fails to load still shows that
    // the game was asked. A path refused earlier leaves no entry.
    calls.push_back("dialog " + ini + " " + std::to_string(place.left) + "," + std::to_string(place.top) + "-" +
                    std::to_string(place.right) + "," + std::to_string(place.bottom));
    return ini != "missing.ini";
  }
  void PlayIntro(const std::string& ini, const std::string& section) override {
    calls.push_back("intro " + ini + " " + section);
  }
  void OpenConversation(const std::string& name) override { calls.push_back("conversation " + name); }
  void ShowDiplomacy() override { calls.push_back("diplomacy"); }
  bool GiveItemToSelectedUnit(const std::string& item) override {
    calls.push_back("item " + item);
    return true;
  }
  void SetCursor(const std::string& name) override { calls.push_back("cursor " + name); }
  bool network = false;
  bool overView = true;
  TMemoryCounts memory;
  bool desyncFails = false;
  std::vector<std::string> calls;
  u32 time = 0;
  i32 local = 0;
};

// Sixteen players reset to their indexes, with null for any index outside 0 to 15. The console
// counts players from 1, so its player 2 is players[1].
struct TConsoleTestPlayers : IVXGamePlayers {
  TConsoleTestPlayers() {
    for (i32 i = 0; i < 16; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < 16 ? &players[index] : nullptr; }
  CVXPlayer players[16];
};

// Tells the commands whether they run in the editor, which changes the folder and the extension of
// save names.
struct TEditorMode : IVXWorldMode {
  bool IsEditor() override { return editor; }
  bool editor = false;
};

// Runs console statements as scripts against the services above. The requests live in the global
// g_GameRequests, so they are reset before and after each test to keep one test's save or load
// from showing up in the next.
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
  // These scopes are members, so the services are in place from the fixture's construction to its
  // destruction and cover SetUp and TearDown as well.
  TServiceScope<IVXConsoleGame, TConsoleTestGame> consoleGame{g_ConsoleGame};
  TServiceScope<IVXGamePlayers, TConsoleTestPlayers> players{g_GamePlayers};
  TServiceScope<IVXWorldMode, TEditorMode> mode{g_WorldMode};
};

TEST_F(ConsoleBindingsTest, PrintsTextNumbersAndTruthValues) {
  // The comparison 1 == 2 is printed as the word false, not as 0. cls prints nothing and goes to
  // the game, so it is looked for in calls and not among the lines.
  ASSERT_TRUE(Run("pr(\"hello\"); pr(-42); pr(true); pr(1 == 2); cls;"));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"hello", "-42", "true", "false"}));
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"cls"}));
}

TEST_F(ConsoleBindingsTest, ClockShowsHoursMinutesAndSeconds) {
  struct TCase {
    u32 ms;
    const char* text;
  };
  // 3723000 ms is 1 h (3600000) + 2 min (120000) + 3 s (3000). Milliseconds are cut off, not
  // rounded, so 59999 stays at 59 seconds. Hours are neither padded nor turned into days:
  // 360000000 ms gives 100:00:00.
  const TCase cases[] = {{3723000, "1:02:03"}, {59999, "0:00:59"}, {0, "0:00:00"}, {360000000, "100:00:00"}};
  for (const TCase& c : cases) EXPECT_EQ(ConsoleClockText(c.ms), c.text) << c.ms;
  consoleGame.impl.time = 3723000;
  ASSERT_TRUE(Run("Note(clock());"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1:02:03"}));
}

TEST_F(ConsoleBindingsTest, SaveAndLoadRequestTheirFiles) {
  // The flag points at the request the call should raise, so one loop can check saves and loads.
  struct TCase {
    const char* call;
    bool editor;
    i32* flag;
    const char* name;
  };
  // Outside the editor a missing name becomes test.svg, and .svg is added only to a name without
  // an extension. In the editor the name goes under Scenarios/ and gets no extension.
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
    // A name none of the calls would produce, so a command that raised its flag without setting
    // the name would be noticed.
    g_GameRequests.requestName = "before";
    mode.impl.editor = c.editor;
    ASSERT_TRUE(Run(c.call));
    EXPECT_EQ(*c.flag, 1);
    // With the flag above at 1, a sum of 1 shows that the other request was not raised.
    EXPECT_EQ(g_GameRequests.saveRequest + g_GameRequests.loadRequest, 1);
    EXPECT_EQ(g_GameRequests.requestName, c.name);
  }
  // A name of 300 letters is cut, so the whole path is 255 characters long.
  EXPECT_EQ(ConsoleSavePath(std::string(300, 'n'), false).size(), 255u);
}

TEST_F(ConsoleBindingsTest, MapChangeSwitchAndGameControl) {
  // The map change and switch only leave a request in g_GameRequests, where switch sets abortGame.
  // Pause, quit and the fog commands call the game at once and appear in its list in this order.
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
  // 0 and 17 are ignored, so the second note still shows player 3. 16 is the last number accepted.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"3", "3", "16"}));
}

TEST_F(ConsoleBindingsTest, RelationsChangeBothWays) {
  CVXPlayer* p = players.impl.players;
  // A player paired with itself and the numbers 17 and 0 must change nothing, not even for the
  // valid player of the pair.
  ASSERT_TRUE(Run("_PlayersAlly(2, 2); _PlayersAlly(2, 17); _PlayersAlly(0, 3);"));
  for (i32 i = 0; i < 16; ++i) {
    for (i32 j = 0; j < 16; ++j) {
      // The entry of a player towards itself is left out because Init sets it to RELATION_SELF,
      // which is not 0.
      if (i != j) {
        EXPECT_EQ(p[i].relations[j], 0u) << i << " " << j;
      }
    }
  }
  ASSERT_TRUE(
      Run("_PlayersAlly(2, 5); _PlayersShareView(2, 5); _PlayersShareSupport(5, 2); "
          "_PlayersShareControl(2, 5);"));
  // The four commands add up bit by bit: 0x01 for the alliance, 0x10 for view, 0x04 for support
  // and 0x20 for control make 0x35. Support was given with the numbers swapped, and still both
  // directions hold the same value.
  EXPECT_EQ(p[1].relations[4], 0x35u);
  EXPECT_EQ(p[4].relations[1], 0x35u);
  EXPECT_NE(p[1].viewflags & p[4].playerflag, 0u);
  ASSERT_TRUE(Run("_PlayersMakeEnemies(5, 2);"));
  // Making enemies takes away only the bit 0x01, and the shared view, support and control stay:
  // 0x35 becomes 0x34.
  EXPECT_EQ(p[1].relations[4], 0x34u);
  EXPECT_EQ(p[4].relations[1], 0x34u);
}

TEST_F(ConsoleBindingsTest, ScratchValuesLiveInTheEnvironment) {
  // The two runs get different second arguments, "7" and "/". The values are still stored under
  // /cvar1 and /cvar2, so the second run finds what the first one wrote.
  ASSERT_TRUE(Run("cvar1(5); cvar2(-3);", "7"));
  ASSERT_TRUE(Run("Note(EnvReadInt(\"/cvar1\")); Note(cvar2());", "/"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"5", "-3"}));
  EXPECT_EQ(env.values, (std::map<std::string, std::string>{{"/cvar1", "5"}, {"/cvar2", "-3"}}));
}

// Files land in the developer folder, made on the first write; names that
// would leave it write nothing.
TEST_F(ConsoleBindingsTest, AppendFileAddsAtTheEndInTheDeveloperFolder) {
  dir.Write("Developer/log.txt", "start:");
  // A file outside the developer folder that the absolute and the ../ path below both aim at. Its
  // unchanged content shows that neither reached it.
  dir.Write("sub/kept.txt", "kept");
  // The two appends to log.txt must both land after "start:". Each refused name is followed by
  // more statements or the end of the script, and the run has to succeed regardless.
  ASSERT_TRUE(
      Run("AppendFile(\"log.txt\", \"ab\"); AppendFile(\"log.txt\", \"cd\"); AppendFile(\"new.txt\", \"x\");"
          "AppendFile(\"made/folder.txt\", \"y\"); AppendFile(\"empty.txt\", \"\"); AppendFile(\"" +
          dir.Path() +
          "/sub/kept.txt\", \"!\");"
          "AppendFile(\"../sub/kept.txt\", \"!\"); AppendFile(\"\", \"!\");"));
  EXPECT_EQ(dir.Read("Developer/log.txt"), "start:abcd");
  EXPECT_EQ(dir.Read("Developer/new.txt"), "x");
  EXPECT_EQ(dir.Read("Developer/made/folder.txt"), "y");
  // Appending nothing to a missing file still creates it.
  EXPECT_TRUE(std::filesystem::exists(dir / "Developer/empty.txt"));
  EXPECT_EQ(dir.Read("sub/kept.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "Developer/log.txt.tmp"));
}

TEST_F(ConsoleBindingsTest, DeveloperPathsStayInTheFolder) {
  struct TCase {
    const char* name;
    const char* path;
  };
  // An empty result means the name is refused. Backslashes become slashes before the check
  // matters, so a\b.txt is accepted as a/b.txt, while a leading slash or backslash, a drive letter
  // or a climb above the folder is not.
  const TCase cases[] = {
      {"x.txt", "Developer/x.txt"}, {"a/b.txt", "Developer/a/b.txt"}, {"a\\b.txt", "Developer/a/b.txt"},
      {"", ""},                     {"/etc/passwd", ""},               {"../x", ""},
      {"a/../../x", ""},            {"C:x", ""},                       {"\\\\share\\x", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(DevFilePath(c.name), c.path) << c.name;
  // A refused name comes back as an error from both functions before anything is written, whereas
  // the script command just carries on.
  EXPECT_EQ(WriteDevFile("../x", "y"), ERR_BADPARAMS);
  EXPECT_EQ(AppendDevFile("/x", "y"), ERR_BADPARAMS);
}

// A disk that fills during the write leaves the former file whole and no
// temporary file beside it.
TEST_F(ConsoleBindingsTest, AFailedAppendKeepsTheFormerFile) {
  CFailingFileService* disk = CFailingFileService::Register(dir.Path() + "/full");
  ASSERT_NE(disk, nullptr);
  // The former file is written before the budget is set, so it is complete when the appends start
  // to fail.
  dir.Write("full/dev/log.txt", "former lines\n");
  // The developer folder is a global setting, so the former one is kept here and put back at the
  // end for the tests that follow.
  const std::string before = DevFolder();
  SetDevFolder(dir.Path() + "/full/dev");
  // Less than either append needs, so the write breaks off after it has begun.
  disk->SetBudget(5);
  const TErrorId failed = AppendDevFile("log.txt", "a new line that does not fit\n");
  EXPECT_NE(failed, nullptr);
  // The statement succeeds even though its append fails: a full disk does not stop a script.
  ASSERT_TRUE(Run("AppendFile(\"log.txt\", \"another\");"));
  EXPECT_EQ(dir.Read("full/dev/log.txt"), "former lines\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "full/dev/log.txt.tmp"));
  disk->SetBudget(CFailingFileService::UNLIMITED);
  // Once there is room again the same file takes a new line directly after the former text, so the
  // failed attempts left nothing behind in it.
  EXPECT_EQ(AppendDevFile("log.txt", "more"), nullptr);
  EXPECT_EQ(dir.Read("full/dev/log.txt"), "former lines\nmore");
  SetDevFolder(before);
}

TEST_F(ConsoleBindingsTest, ScriptPathsStayInsideTheProgramsFolder) {
  struct TCase {
    const char* path;
    bool inside;
  };
  // Two dots count only as a whole part of the path, so a..b.svg is fine. saves/../x is refused
  // although it would end up inside the folder again, because any such part is enough.
  const TCase cases[] = {
      {"x.svg", true},       {"saves/x.svg", true},   {"a..b.svg", true}, {"", false},
      {"/etc/x", false},     {"\\share\\x", false},   {"C:x.svg", false}, {"../x.svg", false},
      {"saves/../x", false}, {"saves\\..\\x", false}, {"..", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(ScriptPathStaysInside(c.path), c.inside) << c.path;
  // Refused paths raise no request and do not touch the name either, which keeps its default after
  // the reset.
  ASSERT_TRUE(Run("Save(\"../quick\"); Load(\"/tmp/quick\");"));
  EXPECT_EQ(g_GameRequests.saveRequest + g_GameRequests.loadRequest, 0);
  EXPECT_EQ(g_GameRequests.requestName, DEFAULT_REQUEST_NAME);
}

TEST_F(ConsoleBindingsTest, TranslationTestsUseTheGamesTable) {
  // The numbers in the second entry are deliberately out of order, in the text as well as in the
  // result, so that a translation filling them in by position would give another line.
  dir.Write("game.loc.xml",
            "<translationtable>"
            "<translationtableentry text=\"Gate\" result=\"Tor\"/>"
            "<translationtableentry text=\"This is the %s2 (%d1) %s4 %s3 test\" result=\"%s2 - %d1 - %s4 - %s3\"/>"
            "</translationtable>");
  CTranslationTable table;
  ASSERT_EQ(table.Load("game.loc.xml"), nullptr);
  CTranslationTable* previous = g_GameTranslationTable;
  // The global points at a table on this test's stack, so the previous pointer has to be put back
  // before the test ends.
  g_GameTranslationTable = &table;
  ASSERT_TRUE(Run("TTest(\"Gate\"); TTestf;"));
  g_GameTranslationTable = previous;
  // In the result each placeholder takes the argument of its number: s2 is First, d1 is 1, s4 is
  // Third and s3 is Second, which gives "First - 1 - Third - Second".
  EXPECT_EQ(console.impl.lines,
            (std::vector<std::string>{"Translation: [Gate] -> [Tor]", "Translatef test: This is the [s2] ([d1]) test ",
                                      "Result: [First - 1 - Third - Second]"}));
}

TEST_F(ConsoleBindingsTest, DesyncDumpReplacesItsFileOnlyWhenWhole) {
  dir.Write("Developer/desync_test.txt", "former");
  consoleGame.impl.desyncFails = true;
  // The dump fails after "part" has been written. The statement still succeeds, and the file must
  // hold "former", not the fragment.
  ASSERT_TRUE(Run("Desync;"));
  EXPECT_EQ(dir.Read("Developer/desync_test.txt"), "former");
  consoleGame.impl.desyncFails = false;
  ASSERT_TRUE(Run("Desync; ReloadConstIni;"));
  EXPECT_EQ(dir.Read("Developer/desync_test.txt"), "part whole");
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"reload"}));
}

TEST_F(ConsoleBindingsTest, SeasonNamesByTheirFirstLetters) {
  struct TCase {
    const char* name;
    i32 season;
  };
  // Three letters are enough and their case does not matter, so SPR is spring. Two are too few,
  // which is why "wi" gives 0, the value for a name that matches no season. The same value stands
  // for summer, which has no number of its own.
  const TCase cases[] = {{"spring", 1}, {"SPR", 1}, {"Autumn", 2}, {"winter", 3}, {"summer", 0}, {"wi", 0}, {"", 0}};
  for (const TCase& c : cases) EXPECT_EQ(ConsoleSeasonOf(c.name), c.season) << c.name;
  ASSERT_TRUE(Run("_SetNextSeason(\"Winter\");"));
  EXPECT_EQ(consoleGame.impl.calls, (std::vector<std::string>{"season 3"}));
}

// The tools' commands: what each prints and asks of the game.
TEST_F(ConsoleBindingsTest, ToolCommandsPrintAndAskTheGame) {
  // Lines are what the statement prints and calls what reaches the game, both in order. An empty
  // list is checked as well, so a command must not do more than stated.
  struct TCase {
    const char* statement;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
  };
  const std::string editor = EDITOR_ONLY_LINE;
  // Both failing dialogs print the same kind of line, but missing.ini reaches the game and fails
  // there, while ../x.ini is refused before the game is asked. Eight editor commands in one
  // statement print the editor line eight times. The dialog is placed at 500,500 and reaches
  // 819,699, which is 319 and 199 further.
  const TCase cases[] = {
      {"MousePos;", {"Mouse position: (17,402)"}, {}},
      {"gmp;", {"1234,987"}, {}},
      {"EdgeOfForever;", {"ScopeStack: []"}, {}},
      {"UndoMemory; TestSave; TestLoad; Explorer; AdvExplorer; ae; TestAdventure; TestAdventureDebug;",
       {editor, editor, editor, editor, editor, editor, editor, editor},
       {}},
      {"_chs(\"winter\");", {editor}, {}},
      {"Splash(\"menuini/intro.ini\", \"Start\");", {}, {"intro menuini/intro.ini Start"}},
      {"Dlg(\"menuini/Notes.ini\");", {}, {"dialog menuini/Notes.ini 500,500-819,699"}},
      {"Dlg(\"missing.ini\");", {"Dlg: 'missing.ini' does not load"}, {"dialog missing.ini 500,500-819,699"}},
      {"Dlg(\"../x.ini\");", {"Dlg: '../x.ini' does not load"}, {}},
      {"Conv; sd;", {}, {"conversation test", "diplomacy"}},
      {"GetItem(\"ring\"); _SetCursor(\"attack\");", {}, {"item ring", "cursor attack"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.statement);
    // Both lists are emptied for each case, since the service objects live as long as the test.
    console.impl.lines.clear();
    consoleGame.impl.calls.clear();
    ASSERT_TRUE(Run(c.statement));
    EXPECT_EQ(console.impl.lines, c.lines);
    EXPECT_EQ(consoleGame.impl.calls, c.calls);
  }
  // Outside the map view gmp says nothing.
  console.impl.lines.clear();
  // The game still fills in the point 1234,987 but reports that the mouse is elsewhere, so nothing
  // may be printed.
  consoleGame.impl.overView = false;
  ASSERT_TRUE(Run("gmp;"));
  EXPECT_TRUE(console.impl.lines.empty());
  ASSERT_TRUE(Run("SaveEdit;"));
  EXPECT_EQ(g_GameRequests.saveRequest, 1);
  EXPECT_EQ(g_GameRequests.requestName, "Scenarios/Console/scenario.svg");
}

TEST_F(ConsoleBindingsTest, MemoryStatisticsShowLockedHandlesOnlyWhenThereAreSome) {
  // 120 handles, none of them locked, 4000 pointers and 77 for operator new. With a locked count
  // of 0 the line for it is left out altogether.
  consoleGame.impl.memory = {120, 0, 4000, 77};
  ASSERT_TRUE(Run("PrintMemStats;"));
  EXPECT_EQ(console.impl.lines, (std::vector<std::string>{"Memory statistics:", "Handles: 120 (0) ",
                                                          "Pointers: 4000 (0)", "operator new: 77 (0)"}));
  console.impl.lines.clear();
  consoleGame.impl.memory.lockedHandles = 3;
  ASSERT_TRUE(Run("PrintMemStats;"));
  // The line comes in directly after the one for the handles, at index 2, and moves the pointers
  // down by one.
  EXPECT_EQ(console.impl.lines[2], "Locked: 3 (0)");
}

// Lines a developer or a map may type with hostile arguments: each runs to
// its end, writes nothing outside the developer folder and asks for nothing
// it must not.
TEST_F(ConsoleBindingsTest, HostileArgumentsChangeNothingTheyMustNot) {
  // The longest text a script's constant may hold.
  const std::string huge(255, 'x');
  // The statement is a std::string because some cases are put together at run time from the long
  // text. The counts are the requests each statement may raise, and any other number is an error.
  struct TCase {
    std::string statement;
    i32 saves;
    i32 loads;
  };
  // -2147483647 - 1 reaches the smallest 32-bit number without writing 2147483648, which would not
  // fit. The long name is a valid one, so its save is requested, but 255 letters plus .svg would
  // be 259, so the name has to be cut. Save(\"\") raises nothing, unlike Save without an argument.
  // Percent signs in printed text must be treated as plain characters.
  const TCase cases[] = {
      {"SetPlayer(-2147483647 - 1); SetPlayer(2147483647); SetPlayer(-1);", 0, 0},
      {"_PlayersAlly(-1, 99999); _PlayersShareView(16, 17); _PlayersMakeEnemies(0, 0);", 0, 0},
      {"Save(\"\"); Load(\"/etc/passwd\"); Save(\"..\\\\x\"); Load(\"C:\\\\x.svg\");", 0, 0},
      {"AppendFile(\"/tmp/zv_hostile.txt\", \"x\"); AppendFile(\"..\", \"x\"); AppendFile(\"a/../../b\", \"x\");", 0,
       0},
      {"pr(\"%n%s%s%s\"); TTest(\"%s%n\"); pr(-2147483647 - 1);", 0, 0},
      {"pr(\"" + huge + "\"); AppendFile(\"" + huge + "\", \"x\");", 0, 0},
      {"Save(\"" + huge + "\");", 1, 0},
      {"ChMap(\"\"); GetItem(\"\"); _SetNextSeason(\"\"); Splash(\"\", \"\"); Dlg(\"\"); _SetCursor(\"\");", 0, 0},
      {"cvar1(-2147483647 - 1); cvar2(2147483647); Goto(-2147483647 - 1, 2147483647);", 0, 0},
  };
  for (const TCase& c : cases) {
    // Cuts the trace to 80 characters, as the long cases would otherwise fill the output.
    SCOPED_TRACE(c.statement.substr(0, 80));
    // Resets the requests for each case, so the counts belong to one statement. The relations and
    // the local player are not reset and are checked once after the loop for all cases together.
    ResetGameRequests();
    ASSERT_TRUE(Run(c.statement));
    EXPECT_EQ(g_GameRequests.saveRequest, c.saves);
    EXPECT_EQ(g_GameRequests.loadRequest, c.loads);
    EXPECT_LE(g_GameRequests.requestName.size(), 255u);
  }
  EXPECT_FALSE(FileExists("/tmp/zv_hostile.txt"));
  // From the developer folder, a/../../b would lead to b in the test's own folder, so this is
  // where a write that got out would appear.
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  // Still the initial value, so none of the three SetPlayer calls was accepted.
  EXPECT_EQ(consoleGame.impl.local, 0);
  for (i32 i = 0; i < 16; ++i) {
    for (i32 j = 0; j < 16; ++j) {
      if (i != j) {
        EXPECT_EQ(players.impl.players[i].relations[j], 0u) << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace env_test
