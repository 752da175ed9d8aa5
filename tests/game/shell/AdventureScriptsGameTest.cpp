// The adventure's map-change and saving functions in the sample adventure:
// a script's change of maps and its save go through the main loop's
// requests, served here as the main loop serves them.
#include "game/shell/AdventureScriptsGame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "game/modes/CVXGameAdv.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/modes/PlayerProfile.h"
#include "game/services/Announcements.h"
#include "game/services/GameRequests.h"
#include "game/shell/ShellServices.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/harness/AdventureHarness.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CMountFS.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so that two saves can be compared byte for byte. A file that cannot be
// opened gives an empty string, which is why the caller checks that its first copy is not empty.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the sample adventure and plays the main loop's part by hand. Scripts only leave their
// wishes in g_GameRequests; ServeMapChange and ServeSave carry them out and clear them, so a test
// decides between which two slices that happens. The profile "B" is the current one meanwhile,
// which sends the saves to "profiles/B".
class AdventureScriptsGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRequests();
    const TErrorId started = adventure.Start();
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_TRUE(adventure.Tick());
    previousProfile = g_CurrentProfile;
    g_CurrentProfile = &profile;
    fs::create_directories("profiles/B");
  }
  void TearDown() override {
    // The current profile is a member of this fixture, so the global must stop pointing at it
    // before the fixture goes.
    g_CurrentProfile = previousProfile;
    ResetGameRequests();
  }

  // The map change a script asked for, served as the main loop serves it.
  void ServeMapChange() {
    ASSERT_EQ(g_GameRequests.mapChangeRequest, 1);
    CVXGameAdv& game = adventure.Game();
    // The game is paused for the change and resumed at the end, with the same argument both times.
    game.Pause(0);
    const TErrorId changed = game.ChangeMap(g_GameRequests.mapChangeTarget.c_str());
    ASSERT_EQ(changed, nullptr) << changed;
    g_GameRequests.mapChangeRequest = 0;
    // Cleared only now because ChangeMap reads the target through the pointer from c_str().
    g_GameRequests.mapChangeTarget.clear();
    game.Resume(0);
  }
  // The save a script asked for, served as the main loop serves it; its error.
  TErrorId ServeSave() {
    EXPECT_EQ(g_GameRequests.saveRequest, 1);
    const TErrorId saved = adventure.SaveGame(g_GameRequests.saveRequestName);
    // Reset after a failed save too. A script that waits for its save goes on once the request is
    // gone, whatever the result.
    g_GameRequests.saveRequest = 0;
    return saved;
  }
  // The name the adventure's table gives a map folder.
  std::string NameOf(const std::string& folder) {
    const auto& maps = adventure.Game().GetMaps();
    const auto found = maps.find(folder);
    // A folder missing from the table gives an empty name, which the caller must check for.
    return found == maps.end() ? std::string() : found->second;
  }

  CAdventureHarness adventure;
  TVXProfile profile{"B", "profiles/B"};
  TVXProfile* previousProfile = nullptr;
};

TEST_F(AdventureScriptsGameTest, AScriptChangesMapsByNameAndAWaitingOneSeesTheChange) {
  const std::string glade = NameOf(CAdventureHarness::OTHER_MAP);
  ASSERT_FALSE(glade.empty());
  EXPECT_EQ(adventure.Game().mapName, CAdventureHarness::START_MAP);
  CScriptSlices waiting("WaitForMapChange();");
  // The script names the map by the name in the adventure's table, while the request it leaves
  // holds the map's folder.
  CScriptSlices change("ChangeMap(\"" + glade + "\", \"" + CAdventureHarness::GLADE_ENTRY + "\");");
  ASSERT_TRUE(waiting.Compiled() && change.Compiled());
  // WaitForMapChange asks again after a sleep of 1 for as long as the map stays the same.
  EXPECT_EQ(waiting.Slice(), 1);
  EXPECT_EQ(waiting.Slice(), 1) << "still on the same map";

  EXPECT_EQ(change.Slice(), 2500);
  EXPECT_EQ(g_GameRequests.mapChangeTarget, CAdventureHarness::OTHER_MAP);
  EXPECT_EQ(adventure.Game().GetEntryName(), CAdventureHarness::GLADE_ENTRY);
  EXPECT_EQ(adventure.Game().mapName, CAdventureHarness::START_MAP) << "the main loop changes maps, not the script";
  EXPECT_EQ(waiting.Slice(), 1);

  ServeMapChange();
  EXPECT_EQ(adventure.Game().mapName, CAdventureHarness::OTHER_MAP);
  EXPECT_EQ(waiting.Slice(), -1);
  EXPECT_EQ(change.Slice(), -1);
  EXPECT_EQ(g_GameRequests.mapChangeRequest, 0);

  // A name no map has asks for nothing.
  CScriptSlices nowhere("ChangeMap(\"" + std::string(CAdventureHarness::OTHER_MAP) + "x\", \"A\");");
  // The script ends in its first slice without the sleep of 2500 that a real change asks for.
  EXPECT_EQ(nowhere.Slice(), -1);
  EXPECT_EQ(g_GameRequests.mapChangeRequest, 0);
}

TEST_F(AdventureScriptsGameTest, SaveAdventureWritesIntoTheProfileAndAFailedWriteKeepsTheOldFile) {
  CScriptSlices save("SaveAdventure(\"A\");");
  ASSERT_TRUE(save.Compiled());
  EXPECT_EQ(save.Slice(), 500);
  // The script gives only "A"; the profile's folder goes in front of it and ".adv" behind.
  EXPECT_EQ(g_GameRequests.saveRequestName, "profiles/B/A.adv");
  EXPECT_EQ(g_GameRequests.lastScriptSave, "profiles/B/A.adv");
  EXPECT_EQ(save.Slice(), 500) << "the save is still waiting for the main loop";
  ASSERT_EQ(ServeSave(), nullptr);
  EXPECT_EQ(save.Slice(), -1);
  const std::string first = FileBytes("profiles/B/A.adv");
  ASSERT_FALSE(first.empty());

  // The same name again on a disk that fills up: the file saved before
  // stays as it was, and the script goes on.
  ASSERT_TRUE(adventure.Tick());
  CFailingFileService* failing = CFailingFileService::Register("profiles");
  ASSERT_NE(failing, nullptr);
  // The budget runs out in the middle of the save, so ServeSave returns an error where the first
  // save returned null.
  failing->SetBudget(1000);
  CScriptSlices again("SaveAdventure(\"A\");");
  EXPECT_EQ(again.Slice(), 500);
  EXPECT_NE(ServeSave(), nullptr);
  EXPECT_EQ(again.Slice(), -1);
  EXPECT_EQ(FileBytes("profiles/B/A.adv"), first);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("profiles/B")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"A.adv"}) << "no temporary file stays behind";
  (void)UnregisterFileService("profiles/");
  // Deleted only after it was unregistered, so that no file access can reach a freed service. The
  // load below then works without it.
  delete failing;

  // The save loads back into the adventure.
  const TErrorId loaded = adventure.LoadGame("profiles/B/A.adv");
  EXPECT_EQ(loaded, nullptr) << loaded;
}

TEST_F(AdventureScriptsGameTest, AnInnsTravelOrderKeepsTheJourneyInTheProfile) {
  CVXGroupQuery* query = nullptr;
  // Find returns an error, null when it succeeds, and hands the query over through its second
  // argument.
  ASSERT_TRUE(g_pNamedObjRegistry && !g_pNamedObjRegistry->Find("FordInn", query) && query);
  ASSERT_FALSE(query->GetList().handles.empty());
  const THandle hall = query->GetList().handles.front();
  std::ifstream in("data/classes/scripts/inn_travel.vs");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The signature gives the script one parameter, `this`, so the interpreter below must get
  // exactly one argument.
  TScriptBlock* block = ScriptCompile(text.c_str(), "void, Obj this", nullptr);
  ASSERT_NE(block, nullptr);
  {
    u8 ref[SCRIPT_REF_SIZE] = {};
    ScriptRefWrite(ref, {hall, 0});
    const TScriptArg self = TScriptArg::Bytes(ref, SCRIPT_REF_SIZE);
    // The interpreter runs the compiled block, so its scope has to close before ScriptBlockFree.
    CInterpreter order(g_ScriptVM, block, std::span<const TScriptArg>(&self, 1));
    ASSERT_EQ(order.GetError(), nullptr);
    i32 sleep = 0;
    order.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    EXPECT_EQ(sleep, 500);
    EXPECT_EQ(g_GameRequests.saveRequestName, "profiles/B/inn.adv");
    EXPECT_EQ(g_AnnouncementSets[0].Entries().count("innrest"), 0u) << "the panel waits for the save";
    ASSERT_EQ(ServeSave(), nullptr);
    // The second run goes on behind the save. Only now is "innrest" announced, where the first run
    // stopped at the sleep of 500 with no such entry.
    order.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    EXPECT_EQ(order.GetEndState(), SCRIPT_FINISHED);
    EXPECT_EQ(g_AnnouncementSets[0].Entries().count("innrest"), 1u);
  }
  ScriptBlockFree(block);
  EXPECT_TRUE(fs::exists("profiles/B/inn.adv"));
}

}  // namespace
