/*
 * Compares the text DescribeMapFolder writes for the sample map without the game classes and with
 * them. The first test runs in an empty folder, the second inside the sample data between
 * InitGameModules and ShutdownGameModules. Both collect their answers first and check them after
 * cleaning up.
 */
#include "game/shell/MapInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/shell/GameModules.h"
#include "tests/game/shell/SampleDataFolder.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"

namespace {

const std::string SAMPLE = SourceDir() + "/content/packs/maps/maps/sample";

class MapInfoTest : public FileSystemTest {};

TEST_F(MapInfoTest, WithoutTheGameClassesTheObjectsAreNamedAsMissing) {
  // The current folder has no "data/classes".
  TempDir dir;
  // The current folder belongs to the whole process, so it is put back before the first ASSERT,
  // which would return from the test at once.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  std::string text;
  const TErrorId err = DescribeMapFolder(SAMPLE.c_str(), text);
  std::filesystem::current_path(old);
  ASSERT_EQ(err, nullptr);
  // Unknown classes are no error: the call returns null and the text reports 0 objects and names
  // what is missing.
  EXPECT_NE(text.find("16384 x 16384 units, 0 objects"), std::string::npos) << text;
  EXPECT_NE(text.find("classes data/classes: not loaded"), std::string::npos) << text;
  EXPECT_NE(text.find("missing class Peasant:"), std::string::npos) << text;
  EXPECT_NE(text.find("passable:"), std::string::npos) << text;
  EXPECT_EQ(g_SCRegistry, nullptr);
}

TEST_F(MapInfoTest, WithTheGameClassesItCountsItsObjects) {
  // The sample data's file tree and entities, with the game modules as the
  // program makes them.
  CSampleDataFolder data;
  ASSERT_EQ(data.Enter(), nullptr);
  ASSERT_EQ(InitGameModules(""), nullptr);
  std::string text;
  const TErrorId err = DescribeMapFolder(SAMPLE.c_str(), text);
  // Read before ShutdownGameModules, while the registry is still there.
  const bool loaded = g_SCRegistry->IsLoaded();
  std::string none;
  const TErrorId missingErr = DescribeMapFolder((SAMPLE + "/no-such-folder").c_str(), none);
  // The classes find the entities they name, the committed ones and those
  // the build draws.
  std::string without;
  for (const char* name : {"GaulHouse", "Peasant", "Shipyard", "HauntedRuin", "Crow", "ShipL"}) {
    CVXScriptClass* cls = g_SCRegistry->FindClass(name);
    // A class that is found but has no entity counts as missing too.
    if (!cls || !cls->GetEntity()) without += std::string(" ") + name;
  }
  (void)ShutdownGameModules();
  data.Leave();
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(without, "");
  EXPECT_TRUE(loaded);
  EXPECT_NE(text.find("194 objects"), std::string::npos) << text;
  EXPECT_EQ(text.find("missing class"), std::string::npos) << text;
  EXPECT_EQ(text.find("not loaded"), std::string::npos) << text;
  EXPECT_NE(missingErr, nullptr);
  // A folder that cannot be described gives an error and leaves the text empty.
  EXPECT_TRUE(none.empty());
}

}  // namespace
