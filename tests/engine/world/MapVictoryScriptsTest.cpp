// The game's victory condition script starts as eight threads of the map,
// one for each of the first eight players, with the condition's parameter.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace world_test {
namespace {

// What the scripts told, in the order they ran: "player:param".
std::vector<std::string> g_StartwarNotes;

// Arguments come off the stack last first: for Note(player, param) the string is popped before the
// number. Swapping the two pops would read each value as the other's type.
i32 StartwarNote(TScriptStack& s, const void*) {
  TScriptStr* param = s.PopStr();
  const i32 player = s.Pop<i32>();
  g_StartwarNotes.push_back(std::to_string(player) + ":" + ScriptStrText(param));
  // Released only after the note has copied the text, since param must not be read once its
  // reference is given back.
  ScriptStrRelease(param);
  return SCRIPT_CONTINUE;
}

// The type list follows the order in which the script writes the arguments, int then str, and must
// agree with the pops in StartwarNote.
i32 StartwarRegisterNote(CScriptVM& vm) {
  (void)vm.RegisterFunction(&StartwarNote, "Note", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT, SCRIPT_TYPE_STR});
  return 0;
}

class MapVictoryScriptsTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&StartwarRegisterNote};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
    // The working directory belongs to the whole process, so the old one is kept for TearDown
    // before the test moves to where the relative path data/GameScripts leads to its own scripts.
    previous = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "data/GameScripts");
    std::filesystem::current_path(dir.Path());
    g_StartwarNotes.clear();
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    DestroyMap();
    // The global is cleared before the registry is freed, so it does not point to a dead object.
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_ScriptVM.Shutdown();
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    WorldTest::TearDown();
  }

  void WriteScript(const char* name, const char* text) {
    std::ofstream(std::filesystem::path(dir.Path()) / "data/GameScripts" / name) << text;
  }
  void RunFor(u32 time) {
    for (u32 t = 100; t <= time; t += 100) (void)timers->AdvanceTo(t);
  }

  TempDir dir;
  std::filesystem::path previous;
  std::unique_ptr<CScriptRegistry> registry;
};

TEST_F(MapVictoryScriptsTest, EachOfTheFirstEightPlayersRunsTheScriptWithTheParameter) {
  WriteScript("duel.vs", "// void, int player, str param\nNote(player, param);\n");
  CVXMap& m = MakeMap(2048);
  ASSERT_EQ(m.StartVictoryScripts("duel", "500"), nullptr);
  RunFor(1000);
  // Comparing the whole list also checks the order, and a ninth player or a second run would add
  // an entry.
  EXPECT_EQ(g_StartwarNotes,
            (std::vector<std::string>{"1:500", "2:500", "3:500", "4:500", "5:500", "6:500", "7:500", "8:500"}));
}

TEST_F(MapVictoryScriptsTest, NoConditionOrNoScriptStartsNothing) {
  // The call lacks its closing parenthesis, so this script exists but does not compile, while
  // "missing" has no file at all.
  WriteScript("broken.vs", "// void, int player, str param\nNote(player;\n");
  struct TCase {
    const char* condition;
    bool fails;
  };
  const TCase cases[] = {{"", false}, {"missing", true}, {"broken", true}};
  for (const TCase& c : cases) {
    CVXMap& m = MakeMap(2048);
    EXPECT_EQ(m.StartVictoryScripts(c.condition, "") != nullptr, c.fails) << c.condition;
    RunFor(1000);
    // Looks at every slot, as a failed start must not leave some of the eight threads running.
    for (i32 slot = 0; slot < m.GetMaxScripts(); ++slot) EXPECT_FALSE(m.IsThreadRunning(slot)) << c.condition;
  }
  EXPECT_TRUE(g_StartwarNotes.empty());
}

}  // namespace
}  // namespace world_test
