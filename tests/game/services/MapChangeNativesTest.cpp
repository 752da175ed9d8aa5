/*
 * Runs small scripts against the functions for changing maps, saving the adventure, setting the
 * season and translating text. A fake adventure stands in for the game: it answers the functions'
 * questions and records what they request, while the tests play the main loop by changing its
 * fields between slices. Scripts report back through Note, and error reports are collected in a
 * vector. A slice returns the time to sleep, or -1 once the script has ended, which is how the
 * tests tell a waiting call from a finished one.
 */
#include "game/services/MapChangeNatives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"

namespace {

// The adventure as the functions see it: what they asked for is kept.
struct TFakeAdventure : IVXAdventureScripts {
  std::string MapName() override { return map; }
  bool IsAdventure() override { return adventure; }
  std::vector<std::pair<std::string, std::string>> AdventureMaps() override { return maps; }
  // Folder and entry are joined into one string, so a case can compare a whole request at once:
  // "a_glade|Inn".
  void RequestMapChange(const std::string& folder, const std::string& entry) override {
    changes.push_back(folder + "|" + entry);
  }
  u32 MapChangeWord() override { return word; }
  std::string ProfileFolder() override { return profile; }
  // The save stays pending until a test clears the flag, as the main loop would after serving it.
  void RequestSave(const std::string& path) override {
    saves.push_back(path);
    pending = true;
  }
  bool SavePending() override { return pending; }
  void SetNextSeason(i32 value) override { season = value; }

  std::string map = "valley";
  bool adventure = true;
  std::vector<std::pair<std::string, std::string>> maps;
  u32 word = 7;
  std::string profile = "profiles/B";
  bool pending = false;
  i32 season = 0;
  std::vector<std::string> changes;
  std::vector<std::string> saves;
};

// The notes outlive a single test because natives are plain functions without access to the
// fixture; SetUp empties them.
std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

i32 NoteStr(TScriptStack& s, const void*) {
  TScriptStr* str = s.PopStr();
  Notes().emplace_back(ScriptStrText(str));
  // The popped string belongs to this function, so it is released, and only after its text has
  // been copied.
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}

i32 RegisterTestNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteStr, "Note", "void, str s"));
  return 0;
}

void CollectReport(const char* text, void* context) {
  // The context is the fixture's vector of reports, given when the sink was set.
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// Text goes into the XML without escaping, so entries must not contain quotes, ampersands or angle
// brackets.
std::string LocFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translationtable>\n";
  for (const auto& [text, result] : entries) {
    xml += "  <translationtableentry text=\"" + text + "\" result=\"" + result + "\"/>\n";
  }
  return xml + "</translationtable>\n";
}

class MapChangeNativesTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterMapChangeBindings, &RegisterWaitForMapChangeBinding,
                                           &RegisterTestNatives};
    // Init returns null on success and a message otherwise. The test's own Note is registered
    // along with the functions under test.
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    Notes().clear();
    previousSink = SetScriptReportSink(&CollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    // The global tables may point at tables this fixture owns, so the former pointers are put back
    // before the fixture is destroyed.
    g_GameTranslationTable = savedGame;
    g_AdvTranslationTable = savedAdventure;
    g_ScriptVM.Shutdown();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }
  // Runs the statements to their end (no latent call may wait).
  static void RunToEnd(const std::string& text) {
    CScriptSlices script(text);
    ASSERT_TRUE(script.Compiled()) << text;
    // The script must end in its first slice, so this also checks that a refused call does not
    // wait.
    EXPECT_EQ(script.Slice(), -1) << text;
  }
  // Tables from entries (none: the table is absent).
  void UseTables(const std::vector<std::pair<std::string, std::string>>* gameEntries,
                 const std::vector<std::pair<std::string, std::string>>* adventureEntries) {
    g_GameTranslationTable = Table(gameTable, "game.loc.xml", gameEntries);
    g_AdvTranslationTable = Table(adventureTable, "adventure.loc.xml", adventureEntries);
  }

  TServiceScope<IVXAdventureScripts, TFakeAdventure> adventure{g_AdventureScripts};
  std::vector<std::string> reports;

 private:
  // Writes the entries to a file in the current folder and loads them through the real reader. The
  // fixture keeps ownership and the caller gets a plain pointer; null entries give null, which is
  // how a test asks for a missing table.
  CTranslationTable* Table(std::unique_ptr<CTranslationTable>& table, const char* file,
                           const std::vector<std::pair<std::string, std::string>>* entries) {
    if (!entries) return nullptr;
    dir.Write(file, LocFile(*entries));
    table = std::make_unique<CTranslationTable>();
    EXPECT_EQ(table->Load(file), nullptr);
    return table.get();
  }

  u8 savedLog = 0;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  // The former pointers are taken when the fixture is constructed, before a test can replace them.
  CTranslationTable* savedGame = g_GameTranslationTable;
  CTranslationTable* savedAdventure = g_AdvTranslationTable;
  std::unique_ptr<CTranslationTable> gameTable;
  std::unique_ptr<CTranslationTable> adventureTable;
};

TEST_F(MapChangeNativesTest, ChangeMapTakesTheFirstFolderOfTheNameThenWaitsOnce) {
  adventure.impl.maps = {{"a_glade", "Glade"}, {"b_glade", "Glade"}, {"c_coast", "Coast"}};
  struct Case {
    const char* name;
    bool isAdventure;
    const char* map;
    std::vector<i32> slices;
    std::vector<std::string> changes;
    std::vector<std::string> reports;
  };
  // Maps are looked up by their shown name, and the first folder in the list wins: "Glade" leads
  // to a_glade, not b_glade. A successful call sleeps 2500 once and then lets the script continue.
  // A refused call reports and returns at once, so its only slice is the final -1.
  const Case cases[] = {
      {"a name two folders share", true, "Glade", {2500, -1}, {"a_glade|Inn"}, {}},
      {"a name of one folder", true, "Coast", {2500, -1}, {"c_coast|Inn"}, {}},
      {"a folder name is no map name", true, "a_glade", {-1}, {}, {"ChangeMap: No map is named a_glade"}},
      {"not an adventure", false, "Glade", {-1}, {}, {"ChangeMap: Maps can be changed only in adventure mode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adventure.impl.adventure = c.isAdventure;
    adventure.impl.changes.clear();
    reports.clear();
    CScriptSlices script(std::string("ChangeMap(\"") + c.map + "\", \"Inn\"); Note(\"after\");");
    ASSERT_TRUE(script.Compiled());
    std::vector<i32> slices;
    // The loop stops after four slices, so a call that kept waiting would fail the comparison and
    // not run forever.
    for (i32 sleep = 0; sleep != -1 && slices.size() < 4;) slices.push_back(sleep = script.Slice());
    EXPECT_EQ(slices, c.slices);
    EXPECT_EQ(adventure.impl.changes, c.changes);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(Notes().back(), "after");
  }
}

TEST_F(MapChangeNativesTest, SaveAdventureAsksForTheProfileFileAndWaitsWhileItIsPending) {
  CScriptSlices script("SaveAdventure(\"A\"); Note(\"saved\");");
  ASSERT_TRUE(script.Compiled());
  // The path is made of the profile's folder, the name and ".adv". The call then sleeps 500 at a
  // time for as long as the save is pending.
  EXPECT_EQ(script.Slice(), 500);
  EXPECT_EQ(adventure.impl.saves, std::vector<std::string>{"profiles/B/A.adv"});
  EXPECT_EQ(script.Slice(), 500);  // the main loop has not served it yet
  EXPECT_TRUE(Notes().empty());
  adventure.impl.pending = false;
  EXPECT_EQ(script.Slice(), -1);
  EXPECT_EQ(Notes(), std::vector<std::string>{"saved"});
  // Waking up only checks the pending flag; the save is not requested a second time.
  EXPECT_EQ(adventure.impl.saves.size(), 1u);
}

TEST_F(MapChangeNativesTest, SaveAdventureWritesNothingOutsideTheProfile) {
  struct Case {
    const char* name;
    const char* profile;
    const char* argument;  // script text of the name
    const char* report;
  };
  // The name must be a plain file name: separators of either kind, a drive colon, ".." and an
  // empty name are refused. An empty profile folder is refused too, as there is nowhere to save.
  const Case cases[] = {
      {"a parent folder", "profiles/B", "\"../A\"", "SaveAdventure: '../A' cannot be saved in the player's profile"},
      {"a sub-folder", "profiles/B", "\"x/A\"", "SaveAdventure: 'x/A' cannot be saved in the player's profile"},
      {"a back slash", "profiles/B", "\"..\\\\A\"", "SaveAdventure: '..\\A' cannot be saved in the player's profile"},
      {"a drive", "profiles/B", "\"C:A\"", "SaveAdventure: 'C:A' cannot be saved in the player's profile"},
      {"dot dot alone", "profiles/B", "\"..\"", "SaveAdventure: '..' cannot be saved in the player's profile"},
      {"empty", "profiles/B", "\"\"", "SaveAdventure: '' cannot be saved in the player's profile"},
      {"no profile", "", "\"A\"", "SaveAdventure: 'A' cannot be saved in the player's profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adventure.impl.profile = c.profile;
    reports.clear();
    RunToEnd(std::string("SaveAdventure(") + c.argument + ");");
    EXPECT_TRUE(adventure.impl.saves.empty());
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
  }
  // The limit is 255 characters, counted without folder and ending; at 256 the function returns an
  // empty path.
  EXPECT_EQ(AdventureSaveFile("profiles/B", std::string(255, 'n')), "profiles/B/" + std::string(255, 'n') + ".adv");
  EXPECT_EQ(AdventureSaveFile("profiles/B", std::string(256, 'n')), "");
  // The profile is valid again here, so the mode is the only reason left to refuse, and it has its
  // own report.
  adventure.impl.adventure = false;
  adventure.impl.profile = "profiles/B";
  reports.clear();
  RunToEnd("SaveAdventure(\"A\");");
  EXPECT_EQ(reports, std::vector<std::string>{"SaveAdventure called in a non-adventure game!"});
  EXPECT_TRUE(adventure.impl.saves.empty());
}

TEST_F(MapChangeNativesTest, WaitForMapChangeWaitsOnTheSameMapAndEndsOnAnother) {
  CScriptSlices script("WaitForMapChange(); Note(\"moved\");");
  ASSERT_TRUE(script.Compiled());
  // The word has not changed since the call began, so each slice sleeps 1 and checks again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(script.Slice(), 1);
  EXPECT_TRUE(Notes().empty());
  // The new word plays the arrival on another map; the next slice notices it and the script runs
  // to its end.
  ++adventure.impl.word;
  EXPECT_EQ(script.Slice(), -1);
  EXPECT_EQ(Notes(), std::vector<std::string>{"moved"});

  adventure.impl.adventure = false;
  RunToEnd("WaitForMapChange();");
  EXPECT_EQ(reports, std::vector<std::string>{"WaitForMapChange called in a non-adventure game!"});
}

TEST_F(MapChangeNativesTest, SetNextSeasonKnowsThreeWordsInAnyCase) {
  struct Case {
    const char* word;
    i32 season;  // 0: left as it was
  };
  // The whole word has to match, in any case: "win" and "winters" are both refused, and so is
  // "summer".
  const Case cases[] = {{"WINTER", 3}, {"winter", 3}, {"Autumn", 2}, {"spring", 1},
                        {"summer", 0}, {"win", 0},    {"winters", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Starting from 0, which no accepted word gives, shows whether the function set anything.
    adventure.impl.season = 0;
    RunToEnd(std::string("SetNextSeason(\"") + c.word + "\");");
    EXPECT_EQ(adventure.impl.season, c.season);
  }
}

TEST_F(MapChangeNativesTest, MapNameIsTheGamesMap) {
  RunToEnd("Note(MapName());");
  EXPECT_EQ(Notes(), std::vector<std::string>{"valley"});
}

TEST_F(MapChangeNativesTest, TranslateAsksTheGameTableFirstThenTheAdventures) {
  const std::vector<std::pair<std::string, std::string>> game = {{"Both", "game both"}, {"GameOnly", "game only"}};
  const std::vector<std::pair<std::string, std::string>> adv = {{"Both", "adventure both"},
                                                                {"AdvOnly", "adventure only"}};
  // "Both" is in each table and must come from the game's. "AdvOnly" falls through to the
  // adventure's table, and "Nobody", found in neither, comes back as it was asked for.
  UseTables(&game, &adv);
  RunToEnd(
      "Note(Translate(\"Both\")); Note(Translate(\"GameOnly\")); Note(Translate(\"AdvOnly\"));"
      "Note(Translate(\"Nobody\"));");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"game both", "game only", "adventure only", "Nobody"}));

  Notes().clear();
  // Without a game table the result is empty, even for a text that the adventure's table has, so
  // the second table is no replacement for the first.
  UseTables(nullptr, &adv);
  RunToEnd("Note(Translate(\"AdvOnly\")); Note(Translatef(\"AdvOnly\", \"x\"));");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"", ""}));
}

TEST_F(MapChangeNativesTest, TranslatefFillsItsParametersInEitherTable) {
  const std::vector<std::pair<std::string, std::string>> game = {
      {"Greeting", "Hello %s1, you hold %s2 of %s3"}, {"Gold", "gold pieces"}};
  const std::vector<std::pair<std::string, std::string>> adv = {{"Visit", "Visit %s1"},
                                                                {"Greeting", "adventure greeting %s1"}};
  UseTables(&game, &adv);
  // Parameters are translated as well, by the table that held the format: "Gold" becomes "gold
  // pieces" in the greeting but stays "Gold" in "Visit", whose table has no such entry. An unknown
  // format is used as its own text, with parameters placed by number, not by order. A number
  // beyond the parameters given turns the result into an error text.
  RunToEnd(
      "Note(Translatef(\"Greeting\", \"Ann\", \"3\", \"Gold\"));"
      "Note(Translatef(\"Visit\", \"Gold\"));"
      "Note(Translatef(\"Unknown %s2 and %s1\", \"a\", \"b\"));"
      "Note(Translatef(\"%s4\", \"a\"));");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"Hello Ann, you hold 3 of gold pieces", "Visit Gold",
                                               "Unknown b and a", "Bad parameter at pos 3"}));
}

TEST_F(MapChangeNativesTest, TranslatefHasNoLengthLimit) {
  const std::vector<std::pair<std::string, std::string>> game = {{"Twice", "[%s1|%s1]"}};
  UseTables(&game, nullptr);
  const std::string part(5000, 'x');
  // The parameter is used twice, so the result has 10003 characters.
  EXPECT_EQ(TranslateScriptFormat(g_GameTranslationTable, nullptr, "Twice", {part}), "[" + part + "|" + part + "]");
  // Cut at the first buffer's end, a result would lose its tail; a result
  // just short of it comes back whole too.
  for (size_t length : {4090u, 4091u, 4092u, 4093u, 4094u, 4095u, 4096u, 8200u}) {
    SCOPED_TRACE(length);
    // The lengths lie closely around 4096, where a result that just fits or just misses a buffer
    // would go wrong, and 8200 is past twice that size.
    const std::string text(length, 'y');
    EXPECT_EQ(TranslateScriptFormat(g_GameTranslationTable, nullptr, "%s1", {text}), text);
  }
}

}  // namespace
