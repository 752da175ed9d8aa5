// The game setup's lists over the content the project ships: the victory
// and bonus scripts, the computer profiles, the Const.ini lists and the
// scenarios the build makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/AIProfiles.h"
#include "game/frontend/GameSetup.h"
#include "game/frontend/GameSetupLists.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/BonusScripts.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"

namespace {

class SetupContentTest : public CurrentFolderTest {
 protected:
  // Links the shipped folders into the test's own current folder, where the game's relative paths
  // find them without a copy.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path data = SourceDir() + "/content/packs/data/data";
    fs::create_directories("data");
    for (const char* part : {"GameScripts", "BonusScripts", "ai", "Const.ini"}) fs::create_symlink(data / part, fs::path("data") / part);
    // Some lists are read under "Data" and others under "data"; the second name makes both
    // spellings work where the file system tells them apart.
    fs::create_symlink("data", "Data");
    fs::create_symlink(BinaryDir() + "/run/Scenarios", "Scenarios");
    // The template list is kept between calls, so one read in another folder must be dropped.
    ResetTemplateList();
  }
  void TearDown() override {
    // The profile list is global and would otherwise reach the next case.
    g_AIProfiles.clear();
    CurrentFolderTest::TearDown();
  }
};

std::vector<std::string> Pairs(const std::vector<TSetupListItem>& items) {
  std::vector<std::string> out;
  for (const TSetupListItem& item : items) out.push_back(item.display + "|" + item.data);
  return out;
}

TEST_F(SetupContentTest, ShippedListsReadAsTheSetupScreensShowThem) {
  // The number in front orders the scripts and is not shown, but stays in the data, which is what
  // a setup stores. A script without a number comes last.
  EXPECT_EQ(Pairs(GameScriptItems()), (std::vector<std::string>{"Elimination|1 Elimination", "Conquest|2 Conquest",
                                                                 "valley_war|valley_war"}));
  CHashIni ini(32, 256);
  ASSERT_EQ(ini.Load("data/Const.ini"), nullptr);
  bool found = false;
  EXPECT_EQ(Pairs(ConstIniItems(&ini, "1 Elimination", found)),
            (std::vector<std::string>{"No truce|0", "Five minutes of truce|5", "Ten minutes of truce|10"}));
  EXPECT_TRUE(ConstIniItems(&ini, "2 Conquest", found).empty());
  EXPECT_FALSE(found) << "conquest has no limit: its list stays disabled";
  EXPECT_EQ(LookupConstIniText(&ini, "1 Elimination", "5"), "Five minutes of truce");
  const std::pair<i32, const char*> speeds[] = {{700, "Slow"}, {1000, "Normal"}, {1400, "Fast"}, {2000, "Fastest"}};
  for (const auto& [speed, name] : speeds) EXPECT_EQ(GameSpeedName(&ini, speed), name);

  ScanAIProfiles();
  EXPECT_EQ(g_AIProfiles, (std::vector<std::string>{"BUILDER", "DEFAULT", "RAIDER", "_TEUTON"}));
  // The result holds indexes into g_AIProfiles, not names: DEFAULT and the name with a leading
  // underscore are not offered, which leaves BUILDER at 0 and RAIDER at 2.
  EXPECT_EQ(UsableAIProfiles(), (std::vector<u32>{0, 2}));

  std::vector<std::string> bonuses;
  for (const TBonusScript& bonus : ListBonusScripts()) bonuses.push_back(bonus.name);
  EXPECT_EQ(bonuses, (std::vector<std::string>{"Treasury", "Granary", "Big Town"}));
}

TEST_F(SetupContentTest, ScenariosStartWithTheirSlots) {
  // With -1 as the size, scenarios of different sizes are listed together.
  EXPECT_EQ(Pairs(ScenarioItems(0, -1)),
            (std::vector<std::string>{"Four peoples|scenarios/FourPeoples", "Open peoples|scenarios/OpenPeoples",
                                      "River duel|scenarios/RiverDuel", "Valley of eight|scenarios/ValleyEight"}));

  // Must run before the record is filled, because aiProfile holds an index into the scanned list;
  // the 2 below is RAIDER.
  ScanAIProfiles();
  TVXGameSetup setup;
  InitSetup(setup);
  SetDefaultSetupOptions(setup);
  setup.randomMap = 0;
  setup.players = 4;
  SetSetupText(setup.map, sizeof setup.map, "scenarios/FourPeoples");
  SetSetupText(setup.victory, sizeof setup.victory, "2 Conquest");
  setup.aiProfile[1] = 2;
  // Computed last, once the fields above have their final values.
  setup.key = ComputeSetupKey(setup);
  ASSERT_EQ(CheckGameSetup(setup, TSetupCheckLimits{static_cast<u32>(g_AIProfiles.size()), 2}), ESetupFault::OK);
  TVXSetupSlot slots[SETUP_SLOTS];
  // Slots go in order to the map players that are free. Player 2 is the map's own computer player
  // and takes none, so the closed slot 2 lands on player 3, which is disabled.
  slots[0] = {"Ana", SLOT_HUMAN, 0, 1, 0, 1, 0};
  slots[1] = {"", SLOT_COMPUTER, 1, 0, 1, 2, 0};
  slots[2] = {"", SLOT_CLOSED, -1, 0, 4, 0, 0};
  CSingleSetupSlots source(setup, slots);
  std::unique_ptr<TVXBasicGameSettings> settings;
  ASSERT_EQ(PrepareSetupStart(setup, source, settings), ESetupStart::READY);
  EXPECT_EQ(settings->gamepath, "scenarios/FourPeoples");
  EXPECT_EQ(settings->playerdata[0].name, "Ana");
  EXPECT_EQ(settings->playerdata[1].aiscript, "RAIDER");
  EXPECT_EQ(settings->playerdata[2].aiscript, "DEFAULT") << "the map's own computer player";
  EXPECT_EQ(settings->playerdata[3].control, ctrDisabled);
  EXPECT_EQ(settings->gamedata.victoryCondition, "2 Conquest");
  // An empty ini is enough here, since the map's line comes from the scenario.
  const CHashIni noConstants(8, 8);
  EXPECT_NE(BuildSetupSummary(setup, false, &noConstants).find("Map: Four peoples"), std::string::npos);
}

}  // namespace
