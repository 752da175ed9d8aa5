// The shipped bonus scripts, AI helpers and the sample map's patrol compile
// with the program's own script functions, with the signatures the services
// give them, and the bonus list offers the shipped bonuses in their order.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptTypes.h"
#include "game/services/CVXScriptServices.h"
#include "game/shell/GameModules.h"
#include "tests/game/shell/SampleDataFolder.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"

namespace {

// Checks script content by compiling it, never by running it. Bonus scripts and AI helpers go
// through g_ScriptRegistry under their game paths, while the patrol and valley_war scripts are
// read straight from the source tree and handed to the compiler as text. Both routes need the
// fixture's SetUp, which enters the sample data folder and then starts the game modules. A null
// result from the registry's load calls means success; ScriptCompile instead returns null on
// failure.
std::string ShippedScriptText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScriptServicesContentTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    ASSERT_EQ(data.Enter(), nullptr);
    ASSERT_EQ(InitGameModules(""), nullptr);
  }
  // Undoes SetUp in reverse order. GoogleTest also calls this when an ASSERT in SetUp failed, so
  // it can run after a partial start.
  void TearDown() override {
    (void)ShutdownGameModules();
    data.Leave();
    FileSystemTest::TearDown();
  }
  // Only whether a block came back counts; the block is freed at once, so nothing stays
  // registered.
  bool Compiles(const std::string& text, const char* signature) {
    i32 size = 0;
    TScriptBlock* block = ScriptCompile(text.c_str(), signature, &size);
    if (!block) return false;
    ScriptBlockFree(block);
    return true;
  }

  CSampleDataFolder data;
};

TEST_F(ScriptServicesContentTest, TheShippedScriptsCompileWithTheirSignatures) {
  std::vector<std::string> names;
  for (const TBonusScript& bonus : ListBonusScripts()) {
    names.push_back(bonus.name);
    EXPECT_EQ(g_ScriptRegistry->LoadFile(bonus.path.c_str(), bonus.path.c_str(), BONUS_SCRIPT_SIGNATURE, false), nullptr)
        << bonus.path;
  }
  // Compares whole vectors, so a missing, extra or reordered bonus fails.
  EXPECT_EQ(names, (std::vector<std::string>{"Treasury", "Granary", "Big Town"}));
  // The helpers take the strings the sample map gives them.
  struct Helper {
    const char* path;
    u16 strings;
  };
  for (const Helper& helper : {Helper{"data/ai helpers/scout.vs", 2}, Helper{"data/ai helpers/guard.vs", 1}}) {
    TScriptParamInfo info;
    // No signature is passed here: the file's own header supplies it, and info receives the result
    // for the checks below.
    ASSERT_EQ(g_ScriptRegistry->LoadFileWithHeader(helper.path, helper.path, false, &info), nullptr) << helper.path;
    ASSERT_NE(g_ScriptRegistry->Find(helper.path), nullptr) << helper.path;
    EXPECT_EQ(info.resultType, SCRIPT_TYPE_VOID);
    ASSERT_EQ(info.paramCount, helper.strings) << helper.path;
    for (u16 i = 0; i < info.paramCount; ++i) EXPECT_EQ(info.params[i].type, SCRIPT_TYPE_STR) << helper.path;
  }
  const std::string map = SourceDir() + "/content/games/sample/Maps/sample/";
  EXPECT_TRUE(Compiles(ShippedScriptText(map + "vetera_patrol.vs"), PLAYER_SCRIPT_SIGNATURE));
  EXPECT_TRUE(Compiles(ShippedScriptText(SourceDir() + "/content/packs/data/data/GameScripts/valley_war.vs"),
                       "void, int player, str param"));
}

}  // namespace
