/*
 * Checks how the game setup finds its choices and turns a chosen record into something playable.
 * The first half writes small templates, scripts, scenarios and ini files into a temporary folder
 * and compares the lists read from them. The second half fills a setup record and follows it into
 * the summary text, the game settings and the outcome of a start. Template list, AI profiles, log
 * switch and translation table are global, so the fixtures and cases put them back; a list must be
 * reset before it can reflect another folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/ai/AIProfiles.h"
#include "game/frontend/GameSetup.h"
#include "game/frontend/GameSetupLists.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/BonusScripts.h"
#include "tests/game/modes/GamePack.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

// The name goes into the XML as it is, so a caller must escape it: the lakes are written with
// "&amp;" and read back with "&". The map holds one limit for a size and writes them in
// alphabetical order; cases that need a repeated size write their XML by hand.
std::string TemplateXml(const std::string& name, const std::map<std::string, i32>& limits) {
  std::string xml = "<map-template name=\"" + name + "\">";
  for (const auto& [size, players] : limits) {
    xml += "<limit map-size=\"" + size + "\" max-players=\"" + std::to_string(players) + "\"/>";
  }
  return xml + "<land/></map-template>";
}

std::vector<std::string> Displays(const std::vector<TSetupListItem>& items) {
  std::vector<std::string> out;
  for (const TSetupListItem& item : items) out.push_back(item.display + "|" + item.data);
  return out;
}

class SetupListsTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // Drops a list that was read from another folder, as GetTemplateList keeps what it has read.
    ResetTemplateList();
    // Several cases read broken files on purpose. The log is shared by the process, so TearDown
    // switches it on again.
    GetLog().enabled = 0;
  }
  void TearDown() override {
    GetLog().enabled = 1;
    ResetTemplateList();
    g_AIProfiles.clear();
    CurrentFolderTest::TearDown();
  }
  // Three templates that read, three that do not (late and nameless have no name, broken is not
  // closed), and two entries that are no templates at all.
  void WriteTemplates() {
    dir.Write("data/RandomMap/Continent.rm.xml", TemplateXml("Continent", {{"small", 4}, {"medium", 8}}));
    dir.Write("data/RandomMap/Lakes.rm.xml", TemplateXml("Lakes &amp; Hills", {{"small", 2}, {"large", 6}}));
    // Written in capitals to show that the ending is matched in either case and that the listed
    // path is recapitalised, to Empty.rm.xml.
    dir.Write("data/RandomMap/EMPTY.RM.XML", TemplateXml("Empty", {{"medium", 2}, {"small", 2}}));
    dir.Write("data/RandomMap/late.rm.xml",
              "<map-template><limit map-size=\"small\" max-players=\"2\"/></map-template>");
    dir.Write("data/RandomMap/nameless.rm.xml", "<map-template/>");
    dir.Write("data/RandomMap/broken.rm.xml", "<map-template name=\"B\">");
    dir.Write("data/RandomMap/notes.txt", "not a template");
    dir.Write("data/RandomMap/lakes/one.bmp", "");
  }
};

TEST_F(SetupListsTest, TemplatesByMapSize) {
  WriteTemplates();
  struct Case {
    // An index, not a length: 0 is small, 1 medium and 2 large.
    i32 size;
    // Leaves out the template called Empty, not one without players: at size 0 both it and the
    // lakes allow 2 players, and only the lakes stay.
    bool skipEmpty;
    std::vector<std::string> items;
    // The row of Continent, or 0 when it is not in the list, even when the list is empty.
    i32 select;
  };
  const Case cases[] = {
      {0, false, {"Continent|data/RandomMap/Continent.rm.xml", "Empty|data/RandomMap/Empty.rm.xml",
                  "Lakes & Hills|data/RandomMap/Lakes.rm.xml"}, 0},
      {0, true, {"Continent|data/RandomMap/Continent.rm.xml", "Lakes & Hills|data/RandomMap/Lakes.rm.xml"}, 0},
      // No limit at the medium size: the lakes are not offered.
      {1, false, {"Continent|data/RandomMap/Continent.rm.xml", "Empty|data/RandomMap/Empty.rm.xml"}, 0},
      {2, true, {"Lakes & Hills|data/RandomMap/Lakes.rm.xml"}, 0},
      {5, false, {}, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves it unset is noticed.
    i32 select = -1;
    EXPECT_EQ(Displays(RandomMapItems(c.size, c.skipEmpty, select)), c.items) << c.size << " " << c.skipEmpty;
    EXPECT_EQ(select, c.select);
  }
  // The templates that do not read are left out; the others keep folder order.
  std::vector<std::string> paths;
  for (const TTemplateEntry& entry : GetTemplateList()) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"data/RandomMap/Continent.rm.xml", "data/RandomMap/Empty.rm.xml",
                                             "data/RandomMap/Lakes.rm.xml"}));
  // Zero stands for a size the template gives no limit for; the lakes have small and large, but
  // not medium.
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/Lakes.rm.xml", 1), 0);
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/Lakes.rm.xml", 2), 6);
  // A size index beyond the known ones also gives 0.
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/Continent.rm.xml", 7), 0);
  EXPECT_EQ(GetTemplateName("data/RandomMap/Lakes.rm.xml"), "Lakes & Hills");
  // A file that cannot be read gives an empty name, not an error.
  EXPECT_EQ(GetTemplateName("data/RandomMap/missing.rm.xml"), "");
}

// Alps sorts before Continent, so the selected row must be 1. The file name in capitals shows that
// the match does not depend on case.
TEST_F(SetupListsTest, ContinentIsSelectedWhereverItStands) {
  dir.Write("data/RandomMap/Alps.rm.xml", TemplateXml("Alps", {{"medium", 4}}));
  dir.Write("data/RandomMap/CONTINENT.rm.xml", TemplateXml("Continent", {{"medium", 4}}));
  i32 select = -1;
  EXPECT_EQ(RandomMapItems(1, true, select).size(), 2u);
  EXPECT_EQ(select, 1);
}

TEST_F(SetupListsTest, ReaderErrors) {
  WriteTemplates();
  // This file has a limit but no name, and the name is required.
  EXPECT_EQ(ReadRandomMapTemplate("data/RandomMap/late.rm.xml"), ERR_INVALIDFORMAT);
  EXPECT_EQ(ReadRandomMapTemplate("data/RandomMap/nameless.rm.xml"), ERR_INVALIDFORMAT);
  // For text that is not well formed or a file that is not there, only the presence of an error is
  // checked, not its wording.
  EXPECT_NE(ReadRandomMapTemplate("data/RandomMap/broken.rm.xml"), nullptr);
  EXPECT_NE(ReadRandomMapTemplate("data/RandomMap/none.rm.xml"), nullptr);
  // A null result means success.
  EXPECT_EQ(ReadRandomMapTemplate("data/RandomMap/Continent.rm.xml"), nullptr);
  // A later limit of a size replaces the earlier one.
  dir.Write("data/RandomMap/twice.rm.xml",
            "<map-template name=\"T\"><limit map-size=\"small\" max-players=\"2\"/>"
            "<limit map-size=\"small\" max-players=\"5\"/><land><limit map-size=\"medium\" max-players=\"9\"/></land>"
            "</map-template>");
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/twice.rm.xml", 0), 5);
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/twice.rm.xml", 1), 0) << "only limits directly in the template";
  dir.Write("data/RandomMap/sizeless.rm.xml",
            "<map-template name=\"S\"><limit max-players=\"6\"/><limit map-size=\"\" max-players=\"5\"/>"
            "</map-template>");
  // No size index may match a limit whose size is missing or empty, including indexes that have no
  // size name of their own.
  for (i32 size = 0; size < 8; ++size) {
    EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/sizeless.rm.xml", size), 0) << "a limit without a size, " << size;
  }
}

TEST_F(SetupListsTest, TemplatesFolderFromConstIni) {
  // The ini is read at each call: the answers below change with the file, with no reset between
  // them.
  EXPECT_EQ(TemplatesFolder(), "data/RandomMap") << "no Const.ini";
  dir.Write("data/Const.ini", "[GamePlay]\nNormalSpeed=1000\n");
  EXPECT_EQ(TemplatesFolder(), "data/RandomMap") << "no TemplatesFolder key";
  dir.Write("data/Const.ini", "[RandomMap]\nTemplatesFolder=../outside\n");
  // A path with ".." is not used, and the default folder stands in for it.
  EXPECT_EQ(TemplatesFolder(), "data/RandomMap") << "a folder that leaves the tree";
  dir.Write("data/Const.ini", "[RandomMap]\nTemplatesFolder=data/Maps2\n");
  EXPECT_EQ(TemplatesFolder(), "data/Maps2");
  dir.Write("data/Maps2/Only.rm.xml", TemplateXml("Only", {{"small", 2}}));
  // The list is read for the first time here, after the folder has been set, and so comes from
  // Maps2.
  ASSERT_EQ(GetTemplateList().size(), 1u);
  EXPECT_EQ(GetTemplateList()[0].path, "data/Maps2/Only.rm.xml");
}

// 127 is the largest value of a signed byte; 130 templates show that neither the count nor the
// index is held in one.
TEST_F(SetupListsTest, EveryTemplateIsListedPastOneHundredTwentySeven) {
  for (i32 i = 0; i < 130; ++i) {
    char name[48];
    // Three digits with leading zeros make name order equal to number order, so row 129 is t129.
    // The path takes 26 characters, well inside the buffer.
    std::snprintf(name, sizeof name, "data/RandomMap/t%03d.rm.xml", i);
    dir.Write(name, TemplateXml("T" + std::to_string(i), {{"small", 2}}));
  }
  i32 select = -1;
  const std::vector<TSetupListItem> items = RandomMapItems(0, true, select);
  ASSERT_EQ(items.size(), 130u);
  EXPECT_EQ(items[129].data, "data/RandomMap/t129.rm.xml");
}

TEST_F(SetupListsTest, VictoryScriptsOrderedByNumberShownWithout) {
  // Written in the wrong order, so the expected one can come only from sorting.
  dir.Write("data/GameScripts/02 Conquest.vs", "");
  dir.Write("data/GameScripts/01 CAPTURE.VS", "");
  dir.Write("data/GameScripts/notes.txt", "");
  dir.Write("data/GameScripts/Plain.vs", "");
  // A folder whose name ends in .vs is not a script, and the file inside it is not found either.
  dir.Write("data/GameScripts/folder.vs/inside.vs", "");
  EXPECT_EQ(Displays(GameScriptItems()),
            (std::vector<std::string>{"Capture|01 Capture", "Conquest|02 Conquest", "Plain|Plain"}));
}

// Entries are read as prefix plus a running number. Gold1 has no text after a comma and is passed
// over, but the count goes on to Gold2; Gold3 does not exist and ends the list, so Gold4 is never
// reached. Spaces in the prefix stand for underscores in the key, and the value before the comma
// becomes the item's data.
TEST_F(SetupListsTest, ConstIniListsAndLookups) {
  CHashIni ini(8, 32);
  dir.Write("const.ini",
            "[GamePlay]\nGold0=1250, Little gold\nGold1=5000\nGold2=9000,Much gold\nGold4=1,After a gap\n"
            "Start_Gold0=100, A hundred\n1_Elimination0=5, Five towns\nElimination0=5, Five\nElimination1=6, Six\n");
  ASSERT_EQ(ini.Load("const.ini"), nullptr);
  struct Case {
    const char* prefix;
    std::vector<std::string> items;
    bool found;
  };
  const Case cases[] = {
      {"Gold", {"Little gold|1250", "Much gold|9000"}, true},
      {"Start Gold", {"A hundred|100"}, true},
      {"1 Elimination", {"Five towns|5"}, true},
      {"Silver", {}, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the call has to set it.
    bool found = !c.found;
    EXPECT_EQ(Displays(ConstIniItems(&ini, c.prefix, found)), c.items) << c.prefix;
    EXPECT_EQ(found, c.found) << c.prefix;
  }
  bool found = true;
  // Without an ini the list is empty and found is cleared, which the starting value of true shows.
  EXPECT_TRUE(ConstIniItems(nullptr, "Gold", found).empty());
  EXPECT_FALSE(found);

  // The lookup searches the keys without the leading number, unlike the list above: "1
  // Elimination" finds Elimination1, and there is no 1_Elimination1.
  EXPECT_EQ(LookupConstIniText(&ini, "1 Elimination", "6"), "Six") << "the lookup drops the number";
  EXPECT_EQ(LookupConstIniText(&ini, "Elimination", "5"), "Five");
  EXPECT_EQ(LookupConstIniText(&ini, "1 Elimination", "7"), "") << "no entry has the value";
  EXPECT_EQ(LookupConstIniText(&ini, "1 Elimination", "5 "), "") << "exact comparison";
  EXPECT_EQ(LookupConstIniText(nullptr, "1 Elimination", "5"), "");
}

// Sixteen fields of eight hexadecimal digits. The player's own field ends in 35, the others are
// zero: for player 1 the digits stand at positions 14 and 15. 0x35 is 53.
std::string Relations(i32 id) {
  std::string text(128, '0');
  text[static_cast<size_t>(id) * 8 + 6] = '3';
  text[static_cast<size_t>(id) * 8 + 7] = '5';
  return text;
}

// The name Map<id> and the AI "mapai" mark what comes from the map, so that later checks can tell
// it from what a slot supplies.
std::string PlayerXml(i32 id, const char* race, const char* control) {
  return "<playerdata id=\"" + std::to_string(id) + "\" name=\"Map" + std::to_string(id) + "\" race=\"" + race +
         "\" control=\"" + control + "\" AI=\"mapai\" color=\"31\" bonus=\"-1\" relations=\"" + Relations(id) +
         "\"/>";
}

// A scenario of six players: players 1 and 4 belong to the computer.
void MakeScenario(const std::string& name, i32 size, bool adventure = false) {
  std::map<std::string, std::string> files = {
      {"game.xml", "<game><properties name=\"" + name + " Game\" author=\"Us\" description=\"Rivers meet\" "
                   "start_map=\"m\" start_player=\"0\" season=\"spring\" adventure=\"" +
                       (adventure ? "1" : "0") + "\"/></game>"},
      {"Maps/m/map.xml", "<map name=\"m\" displayname=\"M\" descr=\"\"><size x=\"" + std::to_string(size) + "\" y=\"" +
                             std::to_string(size) + "\"/></map>"},
  };
  // Players 1 and 4 are the computer's and 6 and 7 are disabled, so setup slots 0, 1, 2 and 3 go
  // to map players 0, 2, 3 and 5. The settings cases below count on this.
  const char* controls[8] = {"Both", "Computer", "Both", "Human", "Computer", "Both", "Disabled", "Disabled"};
  // A mix of fixed races, Mutable and Random, so that a race taken from the wrong player is
  // noticed.
  const char* races[8] = {"Mutable", "Mutable", "Roman", "Gaul", "Iberian", "Mutable", "Random", "Random"};
  for (i32 k = 0; k < 8; ++k) files["player" + std::to_string(k) + ".xml"] = PlayerXml(k, races[k], controls[k]);
  MakeGamePack("Scenarios/" + name + ".bfzp", files);
}

TEST_F(SetupListsTest, ScenariosListedByGameNameSkippingAdventures) {
  MakeScenario("Rivers", 16384);
  MakeScenario("Hills", 8192);
  MakeScenario("Quest", 8192, true);
  dir.Write("Scenarios/broken.bfzp", "not a pack");
  dir.Write("Scenarios/readme.txt", "");
  // The list shows the game's name from inside the pack, sorted, while the data is the path in
  // lower-case folder form without the ending. The pack that does not open and the adventure are
  // left out.
  EXPECT_EQ(Displays(ScenarioItems(0, -1)),
            (std::vector<std::string>{"Hills Game|scenarios/Hills", "Rivers Game|scenarios/Rivers"}));
  // A size other than -1 keeps only scenarios whose map has that edge length.
  EXPECT_EQ(Displays(ScenarioItems(0, 16384)), (std::vector<std::string>{"Rivers Game|scenarios/Rivers"}));
}

TEST_F(SetupListsTest, ComputerProfilesAndBonusScripts) {
  for (const char* folder : {"data/ai/default", "data/ai/_", "data/ai/Teuton", "data/ai/.svn", "data/ai/Raider"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.Path()) / folder);
  }
  dir.Write("data/ai/ai.ini", "");
  ScanAIProfiles();
  // Names are turned to capitals and sorted, with the underscore after the letters. The hidden
  // folder and the file ai.ini are not profiles.
  EXPECT_EQ(g_AIProfiles, (std::vector<std::string>{"DEFAULT", "RAIDER", "TEUTON", "_"}));
  // Indexes into the list above: RAIDER and TEUTON. DEFAULT and the underscore name are kept in
  // the list but not offered.
  EXPECT_EQ(UsableAIProfiles(), (std::vector<u32>{1, 2}));

  dir.Write("Data/BonusScripts/02 more GOLD.VS", "");
  dir.Write("Data/BonusScripts/01 FAST BUILD.vs", "");
  dir.Write("Data/BonusScripts/Healer.vs", "");
  dir.Write("Data/BonusScripts/notes.vsx", "");
  dir.Write("Data/BonusScripts/plain", "");
  std::vector<std::string> listed;
  // The path keeps the spelling on disk while the name is changed: the number is dropped and words
  // in capitals are recased, but "more" stays as it is. Endings other than .vs are ignored.
  for (const TBonusScript& bonus : ListBonusScripts()) listed.push_back(bonus.name + "|" + bonus.path);
  EXPECT_EQ(listed, (std::vector<std::string>{"Fast Build|Data/BonusScripts/01 FAST BUILD.vs",
                                              "more Gold|Data/BonusScripts/02 more GOLD.VS",
                                              "Healer|Data/BonusScripts/Healer.vs"}));
}

TEST_F(SetupListsTest, NoProfilesWithoutTheFolder) {
  // A stale entry shows that a scan replaces the list even when it finds no folder.
  g_AIProfiles = {"OLD"};
  ScanAIProfiles();
  EXPECT_TRUE(g_AIProfiles.empty());
  EXPECT_TRUE(UsableAIProfiles().empty());
  EXPECT_TRUE(ListBonusScripts().empty());
}

// ---- the record's summary, settings and start ----

TVXGameSetup ScenarioSetup(const char* map) {
  // InitSetup gives the record its starting values, and the fields a scenario case depends on are
  // set over them.
  TVXGameSetup s;
  InitSetup(s);
  s.randomMap = 0;
  s.players = 6;
  s.worldPop = 150;
  // A value of -1 means no fixed choice; the summary shows it as "Default" for the gold and as
  // "Variable" for the speed.
  s.startingGold = -1;
  s.gameSpeed = -1;
  s.season = 2;
  s.seed = 77;
  SetSetupText(s.victory, sizeof s.victory, "1 Elimination");
  SetSetupText(s.limit, sizeof s.limit, "5");
  SetSetupText(s.map, sizeof s.map, map);
  // Taken after the other fields are filled, as it is computed from the record.
  s.key = ComputeSetupKey(s);
  return s;
}

// A line break at the end gives one more, empty line, and an empty text gives a single empty line.
// A stray break in a summary therefore fails the comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class SetupSummaryTest : public SetupListsTest {
 protected:
  void SetUp() override {
    SetupListsTest::SetUp();
    // The file names no templates folder, so templates are still looked for in data/RandomMap.
    dir.Write("data/Const.ini",
              "[GamePlay]\nSlowSpeed=500\nNormalSpeed=1000\nFastSpeed=1500\nElimination0=5, Five towns\n");
    ASSERT_EQ(ini.Load("data/Const.ini"), nullptr);
  }
  CHashIni ini{8, 32};
};

TEST_F(SetupSummaryTest, SpeedNames) {
  // A speed takes the name of the first entry that is not below it: 500 is still Slow, 501 is
  // already Normal, and 1501 is above Fast and has no name. -1 is handled apart from the entries.
  const std::pair<i32, const char*> cases[] = {{-1, "Variable"}, {1, "Slow"},  {500, "Slow"},
                                               {501, "Normal"},  {1500, "Fast"}, {1501, ""}};
  for (const auto& [speed, name] : cases) EXPECT_EQ(GameSpeedName(&ini, speed), name) << speed;
  EXPECT_EQ(GameSpeedName(nullptr, 500), "");
}

TEST_F(SetupSummaryTest, FixedMapSummary) {
  MakeScenario("Rivers", 16384);
  const TVXGameSetup setup = ScenarioSetup("scenarios/Rivers");
  // The limit line comes from the ini: the record's victory "1 Elimination" and limit "5" lead to
  // Elimination0, "Five towns".
  EXPECT_EQ(Lines(BuildSetupSummary(setup, false, &ini)),
            (std::vector<std::string>{"Map: Rivers Game", "Map size: Normal", "Victory: Elimination",
                                      "Limit: Five towns", "World pop: High", "Starting gold: Default",
                                      "Game speed: Variable", "Exploration: Yes", "Fog of war: Yes",
                                      "Shared control: No", "Shared support: No", "Map description: Rivers meet"}));
  // A map that cannot be read gives no summary at all, not a partial one.
  EXPECT_EQ(BuildSetupSummary(ScenarioSetup("scenarios/Missing"), false, &ini), "");
}

TEST_F(SetupSummaryTest, RandomMapSummary) {
  WriteTemplates();
  TVXGameSetup setup;
  MakeDefaultSetup(setup, 3);
  setup.mapSize = 2;
  setup.startingGold = 3000;
  setup.worldPop = 50;
  setup.gameSpeed = 1000;
  // The record holds this option negated, so 1 here becomes "Fog of war: No".
  setup.noFog = 1;
  setup.sharedControl = 1;
  // Three features are switched off but only two lines say "Disabled": the item holders have no
  // line of their own in the summary.
  setup.disabledFeatures = SETUP_NO_CAVES | SETUP_NO_WILDLIFE | SETUP_NO_ITEM_HOLDERS;
  SetSetupText(setup.limit, sizeof setup.limit, "9");  // no entry: no limit line
  EXPECT_EQ(Lines(BuildSetupSummary(setup, true, &ini)),
            (std::vector<std::string>{"Random map: Continent", "Map size: Huge", "Victory: Elimination",
                                      "World pop: Low", "Starting gold: 3000", "Game speed: Normal",
                                      "Exploration: Yes", "Fog of war: No", "Shared control: Yes",
                                      "Shared support: Yes", "Caves: Disabled", "Teuton tents: Enabled",
                                      "Stonehenges: Enabled", "Ruins: Enabled", "Outposts: Enabled",
                                      "Additional villages: Enabled", "Additional strongholds: Enabled",
                                      "Wildlife: Disabled"}));
}

TEST_F(SetupSummaryTest, MapRacesComeFromTheScenario) {
  MakeScenario("Rivers", 8192);
  TVXGameSetup setup = ScenarioSetup("scenarios/Rivers");
  // Kept to show that taking the races does not change the record's key.
  const u32 key = setup.key;
  ASSERT_TRUE(TakeMapRaces(setup, false));
  const u8 races[8] = {rMutable, rMutable, rRoman, rGaul, rIberian, rMutable, rRandom, rRandom};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(setup.mapRace[i], races[i]) << i;
  EXPECT_EQ(setup.key, key);
  TVXGameSetup missing = ScenarioSetup("scenarios/Gone");
  // A marker value: when the scenario cannot be read, the races already in the record must stay.
  missing.mapRace[0] = 3;
  EXPECT_FALSE(TakeMapRaces(missing, false));
  EXPECT_EQ(missing.mapRace[0], 3);
}

TEST_F(SetupSummaryTest, LongTextsAreNotCut) {
  // The translation repeats the name three times, so the line is over 9000 characters long; a
  // buffer of fixed size would cut it.
  const std::string name(3000, 'n');
  dir.Write("data/RandomMap/Continent.rm.xml", TemplateXml(name, {{"medium", 2}}));
  dir.Write("t.loc.xml",
            "<translationtable><translationtableentry text=\"Random map: %s1\" result=\"%s1 / %s1 / %s1\"/>"
            "</translationtable>");
  CTranslationTable table("");
  ASSERT_EQ(table.Load("t.loc.xml"), nullptr);
  CTranslationTable* saved = g_GameTranslationTable;
  // The global now points at a local table, so it must be put back before the case ends.
  g_GameTranslationTable = &table;
  TVXGameSetup setup;
  MakeDefaultSetup(setup, 1);
  const std::vector<std::string> lines = Lines(BuildSetupSummary(setup, false, &ini));
  // Restored before the ASSERT below, which may leave the case at once and would otherwise leave a
  // pointer to a destroyed table.
  g_GameTranslationTable = saved;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], name + " / " + name + " / " + name);
}

TEST_F(SetupSummaryTest, DefaultSetupTakesTheContinentsPlayers) {
  dir.Write("data/RandomMap/Continent.rm.xml", TemplateXml("Continent", {{"small", 4}, {"medium", 6}}));
  TVXGameSetup setup;
  // A marker beyond the six players, checked further down.
  setup.mapCtrl[7] = 9;
  MakeDefaultSetup(setup, 1000);
  // The default size is medium, and its limit in the template is 6.
  EXPECT_EQ(setup.players, 6);
  // The product is unsigned and wraps at 32 bits: for 1000 it is 3817748712.
  EXPECT_EQ(setup.seed, 1000u * 0x87654321u);
  EXPECT_STREQ(setup.map, "data/RandomMap/Continent.rm.xml");
  EXPECT_STREQ(setup.victory, "1 Elimination");
  EXPECT_EQ(setup.mapSize, 1);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(setup.mapCtrl[i], SETUP_CONTROL_ANY);
  EXPECT_EQ(setup.mapCtrl[7], 9) << "slots past the players are left alone";
  EXPECT_TRUE(HasCurrentSetupKey(setup));
  EXPECT_EQ(CheckGameSetup(setup, TSetupCheckLimits{}), ESetupFault::OK);
}

// A network game's slots as a lobby answers them.
class CFakeNetSlots final : public IVXSetupSlots {
 public:
  bool GetSlot(i32 slot, TVXSetupSlot& out) override {
    // A slot out of range and an absent one are both answered with false, and out is left
    // untouched.
    if (slot < 0 || slot >= 8 || !present[slot]) return false;
    out = slots[slot];
    return true;
  }
  i32 GetLocalSlot() override { return 1; }
  bool IsNetworkGame() override { return true; }
  u32 GetPlayerAddress(i32 slot) override { return 0x7f000002u + static_cast<u32>(slot); }
  TVXSetupSlot slots[8];
  // No slot is present until a case sets it.
  bool present[8] = {};
};

TEST_F(SetupSummaryTest, SettingsFromASingleGameSetup) {
  MakeScenario("Rivers", 16384);
  g_AIProfiles = {"DEFAULT", "RAIDER"};
  TVXGameSetup setup = ScenarioSetup("scenarios/Rivers");
  setup.sharedControl = 1;
  setup.sharedSupport = 1;
  setup.noBonus = 1;  // only network games drop the bonuses
  // Profile and difficulty are stored by slot, not by map player: slot 1 goes to map player 2,
  // which is where both are checked.
  setup.aiProfile[1] = 1;
  setup.aiDifficulty[1] = 2;
  setup.disabledFeatures = SETUP_NO_RUINS | SETUP_NO_VILLAGES;
  TVXSetupSlot slots[8];
  // The third value is the colour, the sixth the team and the last the bonus. Ana and Cy share
  // team 2, and Bot has team 0, which means no team.
  slots[0] = {"Ana", SLOT_HUMAN, 13, 1, 5, 2, 1};
  slots[1] = {"Bot", SLOT_COMPUTER, 3, 0, 1, 0, 0};
  slots[2] = {"Cy", SLOT_HUMAN, 4, 0, 2, 2, 0};
  slots[3] = {"", SLOT_OPEN, -1, 0, 4, 0, 0};
  slots[4] = {"", SLOT_UNAVAILABLE, -1, 0, 4, 0, 0};
  slots[5] = {"", SLOT_UNAVAILABLE, -1, 0, 4, 0, 0};
  CSingleSetupSlots source(setup, slots);
  std::unique_ptr<TVXBasicGameSettings> out;
  ASSERT_EQ(BuildGameSettings(setup, source, out), nullptr);
  auto* g = ObjectCast<TVXGameSettings>(out.get());
  ASSERT_NE(g, nullptr);
  // The two settings types tell a single game from a network game, so exactly one of the casts may
  // succeed.
  EXPECT_EQ(ObjectCast<TVXGameMultiSettings>(out.get()), nullptr);
  EXPECT_EQ(g->gamepath, "scenarios/Rivers");
  EXPECT_EQ(g->gamedata.victoryCondition, "1 Elimination");
  EXPECT_EQ(g->gamedata.victoryThreshold, "5");
  EXPECT_EQ(g->gamedata.season, 2);
  EXPECT_EQ(g->gamedata.singleOnly, 1);
  EXPECT_EQ(g->gamedata.startPlayer, 0);
  EXPECT_EQ(g->syncseed, 77u);
  EXPECT_EQ(g->normalseed, 0u);
  EXPECT_EQ(g->random, 0);
  EXPECT_EQ(g->worldpop, 150);
  // 8192 << 2 is 32768; for a fixed map this field does not follow the scenario's own 16384.
  EXPECT_EQ(g->rmsettings.mapsize, 8192 << 2);
  // A disabled feature is stored as its bit from the mask, not as 1; a feature left on is 0.
  EXPECT_EQ(g->rmsettings.no_ruins, 0x10);
  EXPECT_EQ(g->rmsettings.no_villages, 0x40);
  EXPECT_EQ(g->rmsettings.no_outposts, 0);

  // Map players 1 and 4 stay the computer's; the others take slots 0..3 in order.
  struct Expect {
    i32 control;
    std::string name;
    i32 race;
    u8 team;
  };
  // Player 3 is a Gaul on the map and comes out as rCarthage, so the race of the slot goes before
  // the map's. Team 255 is given to players without a filled slot, which differs from the 0 of
  // Bot.
  const Expect expect[8] = {
      {ctrHuman, "Ana", rRandom, 2}, {ctrComputer, "Map1", rRandom, 255}, {ctrComputer, "Bot", rRoman, 0},
      {ctrHuman, "Cy", rCarthage, 2}, {ctrComputer, "Map4", rIberian, 255}, {ctrDisabled, "", rRandom, 255},
      {ctrDisabled, "", rRandom, 255}, {ctrDisabled, "", rRandom, 255},
  };
  for (i32 k = 0; k < 8; ++k) {
    const TVXPlayerData& p = g->playerdata[k];
    EXPECT_EQ(p.control, expect[k].control) << k;
    EXPECT_EQ(p.name, expect[k].name) << k;
    EXPECT_EQ(p.race, expect[k].race) << k;
    EXPECT_EQ(g->rmsettings.teams[k], expect[k].team) << k;
  }
  EXPECT_EQ(g->playerdata[0].color, PlayerSlotColour(0)) << "colour 13 is built as colour 0";
  // Map player 2 has the colour of slot 1, which is 3.
  EXPECT_EQ(g->playerdata[2].color, PlayerSlotColour(3));
  EXPECT_EQ(g->playerdata[0].bonusindex, 1);
  EXPECT_EQ(g->playerdata[1].bonusindex, -1);
  // The settings count the difficulty one higher than the record: 2 becomes 3.
  EXPECT_EQ(g->playerdata[2].difficulty, 3);
  EXPECT_EQ(g->playerdata[2].aiscript, "RAIDER");
  // The map's own computer player keeps the script from its file.
  EXPECT_EQ(g->playerdata[1].aiscript, "mapai");
  EXPECT_EQ(g->rmsettings.race[4], 255);
  EXPECT_EQ(g->playerdata[0].real, 1);
  // Team 2 with both shared: 53 both ways; team 0 and the computer's are allied to nobody.
  EXPECT_EQ(g->playerdata[0].relation[3], 53u);
  EXPECT_EQ(g->playerdata[3].relation[0], 53u);
  EXPECT_EQ(g->playerdata[0].allied, 1);
  EXPECT_EQ(g->playerdata[3].allied, 1);
  EXPECT_EQ(g->playerdata[0].relation[2], 0u);
  EXPECT_EQ(g->playerdata[2].relation[0], 0u);
  EXPECT_EQ(g->playerdata[0].relation[0], 0x35u) << "a player's own relation stays the map's";
  EXPECT_EQ(g->playerdata[5].relation[6], 0u);
}

TEST_F(SetupSummaryTest, RelationsByTheSharedOptions) {
  MakeScenario("Rivers", 8192);
  TVXSetupSlot slots[8];
  slots[0] = {"A", SLOT_HUMAN, 0, 0, 0, 3, 0};
  slots[1] = {"B", SLOT_COMPUTER, 1, 0, 0, 3, 0};
  // 17 is the relation of allies who share nothing. Shared support adds 4 and shared control adds
  // 32: 17 + 4 = 21, 17 + 32 = 49, and both together make 53.
  const std::pair<std::pair<i32, i32>, u32> cases[] = {{{0, 0}, 17u}, {{0, 1}, 21u}, {{1, 0}, 49u}, {{1, 1}, 53u}};
  for (const auto& [flags, relation] : cases) {
    TVXGameSetup setup = ScenarioSetup("scenarios/Rivers");
    setup.sharedControl = flags.first;
    setup.sharedSupport = flags.second;
    CSingleSetupSlots source(setup, slots);
    std::unique_ptr<TVXBasicGameSettings> out;
    ASSERT_EQ(BuildGameSettings(setup, source, out), nullptr);
    // Slot 1 is map player 2, because player 1 is the computer's; the relation must be the same
    // seen from either side.
    EXPECT_EQ(out->playerdata[0].relation[2], relation);
    EXPECT_EQ(out->playerdata[2].relation[0], relation);
  }
}

TEST_F(SetupSummaryTest, NetworkSettingsCarryAddressesAndDropBonuses) {
  MakeScenario("Rivers", 8192);
  TVXGameSetup setup = ScenarioSetup("scenarios/Rivers");
  // The same flag leaves the bonus in place in a single game; here it turns the host's bonus into
  // -1.
  setup.noBonus = 1;
  CFakeNetSlots net;
  net.slots[0] = {"Host", SLOT_HUMAN, 0, 1, 0, 0, 2};
  net.slots[1] = {"Joiner", SLOT_HUMAN, 1, 1, 1, 0, 1};
  net.present[0] = net.present[1] = true;  // slots 2.. have no player: closed
  std::unique_ptr<TVXBasicGameSettings> out;
  ASSERT_EQ(BuildGameSettings(setup, net, out), nullptr);
  auto* multi = ObjectCast<TVXGameMultiSettings>(out.get());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->gamedata.startPlayer, 2) << "the local slot 1 is map player 2";
  EXPECT_EQ(multi->peerAddresses[0], PeerAddressFromStartAddress(0x7f000002u));
  // Addresses are stored by map player, so the joiner's from slot 1 is found at index 2. A player
  // without a peer has 0.
  EXPECT_EQ(multi->peerAddresses[2], PeerAddressFromStartAddress(0x7f000003u));
  EXPECT_EQ(multi->peerAddresses[3], 0u);
  EXPECT_EQ(multi->playerdata[0].bonusindex, -1);
  EXPECT_EQ(multi->playerdata[3].control, ctrDisabled);
}

TEST_F(SetupSummaryTest, MapDefaultKeepsTheScenariosVictory) {
  MakeGamePack("Scenarios/Own.bfzp",
               {{"game.xml", "<game><properties name=\"Own\" author=\"Us\" description=\"\" start_map=\"m\" "
                             "start_player=\"0\" season=\"spring\" victory_condition=\"valley_war\" "
                             "victory_threshold=\"3\"/></game>"},
                {"Maps/m/map.xml", "<map name=\"m\" displayname=\"M\" descr=\"\"><size x=\"8192\" y=\"8192\"/></map>"}});
  TVXSetupSlot slots[8];
  for (const auto& [victory, condition, threshold] :
       {std::tuple<const char*, const char*, const char*>{"Map Default", "valley_war", "3"},
        std::tuple<const char*, const char*, const char*>{"2 Conquest", "2 Conquest", "5"}}) {
    TVXGameSetup setup = ScenarioSetup("scenarios/Own");
    SetSetupText(setup.victory, sizeof setup.victory, victory);
    CSingleSetupSlots source(setup, slots);
    std::unique_ptr<TVXBasicGameSettings> out;
    ASSERT_EQ(BuildGameSettings(setup, source, out), nullptr);
    EXPECT_EQ(out->gamedata.victoryCondition, condition);
    EXPECT_EQ(out->gamedata.victoryThreshold, threshold);
  }
}

TEST_F(SetupSummaryTest, StartOutcomes) {
  MakeScenario("Rivers", 8192);
  TVXSetupSlot slots[8];
  slots[0] = {"A", SLOT_HUMAN, 0, 0, 0, 0, 0};
  std::unique_ptr<TVXBasicGameSettings> out;

  TVXGameSetup setup = ScenarioSetup("scenarios/Rivers");
  CSingleSetupSlots source(setup, slots);
  EXPECT_EQ(PrepareSetupStart(setup, source, out), ESetupStart::READY);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->playerdata[0].name, "A");

  // Emptied so that the null check below speaks for the failed start and not for the one before
  // it.
  out.reset();
  TVXGameSetup missing = ScenarioSetup("scenarios/Gone");
  CSingleSetupSlots missingSource(missing, slots);
  EXPECT_EQ(PrepareSetupStart(missing, missingSource, out), ESetupStart::NO_MAP);
  EXPECT_EQ(out, nullptr);
  // The record holds the path without the ending; the message adds it, so the player sees the name
  // of the file.
  EXPECT_EQ(MissingMapText(missing),
            "You don't have the map file 'scenarios/Gone.bfzp' and can't participate in this game.");

  // A template that is not there stops the start with the reader's error
  // and the file; a template path leaving its folder is refused unread.
  struct TTemplateCase {
    const char* path;
    const char* where;
    bool refused;  // BADPARAMS before any file is opened
  };
  const TTemplateCase templates[] = {{DEFAULT_SETUP_TEMPLATE, "data/randommap/continent.rm.xml:1", false},
                                     {"data/RandomMap/../Const.ini", "data/randommap/../const.ini:0", true}};
  for (const TTemplateCase& c : templates) {
    SCOPED_TRACE(c.path);
    out.reset();
    TVXGameSetup random;
    // No template was written in this case, and the default record is still made without one; the
    // missing file shows only at the start.
    MakeDefaultSetup(random, 1);
    SetSetupText(random.map, sizeof random.map, c.path);
    CSingleSetupSlots randomSource(random, slots);
    TSetupStartFailure failure;
    EXPECT_EQ(PrepareSetupStart(random, randomSource, out, &failure), ESetupStart::RANDOM_MAP);
    EXPECT_EQ(out, nullptr);
    // Checked first because the word is joined to a string below, which a null pointer does not
    // allow.
    ASSERT_NE(failure.word, nullptr);
    if (c.refused) {
      EXPECT_STREQ(failure.word, ERR_BADPARAMS);
    }
    // The place is the path in lower case with a line number: 1 for the file that could not be
    // read, 0 for the path that was refused.
    EXPECT_EQ(failure.where, c.where);
    EXPECT_EQ(RandomMapFailedText(failure),
              std::string("The random map cannot be made: ") + failure.word + " (" + c.where + ")");
  }
}

}  // namespace
