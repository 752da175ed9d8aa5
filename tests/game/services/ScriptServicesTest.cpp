// The script threads of the game-level services: the players' scripts with
// their eight slots each, the bonus list and the bonuses a new game runs,
// the AI helpers under their ids, and all three saved and loaded in the
// middle of a run, which then goes on exactly as the run without it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptSystem.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/EnvNatives.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/ScriptServicesWorld.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

// What the services wrote to the engine log and to the script reports.
std::string g_ServicesLog;
std::string g_ServicesReports;

class ScriptServicesTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    CLog& log = GetLog();
    savedLog = log.enabled;
    savedEcho = log.echo;
    log.enabled = 1;
    log.echo = [](const char* piece) { g_ServicesLog += piece; };
    g_ServicesLog.clear();
    g_ServicesReports.clear();
    g_BonusProbes.clear();
    savedSink = SetScriptReportSink([](const char* text, void*) { g_ServicesReports += std::string(text) + "\n"; },
                                    nullptr, &savedSinkContext);
    HandleTableReset();
    const TClassRegistrar classes[] = {&RegisterScriptServiceClasses};
    CreateClassRegistry(classes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    ASSERT_EQ(g_ScriptVM.Init(SCRIPT_SERVICES_REGISTRARS, std::size(SCRIPT_SERVICES_REGISTRARS), nullptr), nullptr);
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
    g_Environment = &env;
    NewTimers();
    for (const auto& [path, text] : ScriptServicesFiles()) dir.Write(path, text);
  }
  void TearDown() override {
    DeletePlayerBonus(&timers->syncManager);
    DeleteAIHelper(&timers->syncManager);
    DeletePlayerScripts(&timers->syncManager);
    g_GameTimers = nullptr;
    timers.reset();
    g_Environment = nullptr;
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_ScriptVM.Shutdown();
    DestroyClassRegistry();
    HandleTableReset();
    (void)SetScriptReportSink(savedSink, savedSinkContext);
    GetLog().echo = savedEcho;
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  // The three objects, their wheels and handles go; new wheels come.
  void EndRun() {
    DeletePlayerBonus(&timers->syncManager);
    DeleteAIHelper(&timers->syncManager);
    DeletePlayerScripts(&timers->syncManager);
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
    NewTimers();
  }
  // The game's wheels, saving the scheduling serials as the game's saves do.
  void NewTimers() {
    timers = std::make_unique<CGameTimers>(&checksum);
    timers->syncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    timers->asyncManager.SetSaveFormat(EThreadSaveFormat::SERIALS);
    g_GameTimers = timers.get();
  }
  void Run(const std::string& text) { RunScriptText(text, false); }
  i32 Int(const char* key) { return env.ReadIntS(key); }
  std::string Str(const char* key) { return env.ReadStringS(key); }
  // The name GetPlayerScript gives a script.
  std::string PlayerScript(i32 player, i32 index) {
    Run("EnvWriteString(\"/name\", GetPlayerScript(" + std::to_string(player) + ", " + std::to_string(index) + "));");
    return Str("/name");
  }
  void MakeAll() {
    CreatePlayerScripts(&timers->syncManager);
    CreateAIHelper(&timers->syncManager, nullptr);
  }

  Bytes Save() {
    return PersistSave([&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      stream.PersistUInt(checksum, "checksum");
      env.Persist(stream);
      PersistScriptServices(stream, &timers->syncManager);
    });
  }
  // Ends this run and loads a saved one in its place, in a program whose
  // script registry has compiled nothing yet.
  TErrorId Load(const Bytes& bytes) {
    EndRun();
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
    return PersistLoad(bytes, [&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      stream.PersistUInt(checksum, "checksum");
      env.Persist(stream);
      PersistScriptServices(stream, &timers->syncManager);
    });
  }

  u8 savedLog = 0;
  void (*savedEcho)(const char*) = nullptr;
  TScriptTextSink savedSink = nullptr;
  void* savedSinkContext = nullptr;
  std::unique_ptr<CScriptRegistry> registry;
  CVXEnvironment env;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
};

// ---- Player scripts ----

TEST_F(ScriptServicesTest, PlayerScriptsTakeTheirPlayersSlotsOnce) {
  MakeAll();
  Run("StartPlayerScript(3, \"ps/watch.vs\");");
  EXPECT_EQ(PlayerScript(3, 0), "ps/watch.vs");
  (void)timers->AdvanceTo(0);
  EXPECT_EQ(Int("/watch"), 3);  // the player's number is its argument
  // A second start of the same name starts nothing.
  g_ServicesLog.clear();
  Run("StartPlayerScript(3, \"ps/watch.vs\");");
  EXPECT_EQ(g_ServicesLog, "\r\n Trying to start a player script for the second time");
  EXPECT_EQ(PlayerScript(3, 1), "");
  // The same script for another player is that player's.
  Run("StartPlayerScript(5, \"ps/watch.vs\");");
  (void)timers->AdvanceTo(1000);
  EXPECT_EQ(Int("/watch"), 3 + 3 + 5 + 5);
  // Seven more fill player 3's slots; the ninth names the record index 2.
  for (int i = 0; i < 7; ++i) Run("StartPlayerScript(3, \"ps/s" + std::to_string(i) + ".vs\");");
  EXPECT_EQ(PlayerScript(3, 7), "ps/s6.vs");
  g_ServicesLog.clear();
  Run("StartPlayerScript(3, \"ps/s7.vs\");");
  EXPECT_EQ(g_ServicesLog, "\r\n No free slot for running script ps/s7.vs for player 2");
  // Compile failures take no slot; players outside 1..16 do nothing.
  g_ServicesLog.clear();
  Run("StartPlayerScript(1, \"ps/broken.vs\"); StartPlayerScript(1, \"ps/absent.vs\");"
      "StartPlayerScript(0, \"ps/once.vs\"); StartPlayerScript(17, \"ps/once.vs\");");
  EXPECT_EQ(g_ServicesLog, "\r\n Error compiling player script ps/broken.vs\r\n Error compiling player script ps/absent.vs");
  EXPECT_EQ(PlayerScript(1, 0), "");
  for (i32 slot = 0; slot < 16; ++slot) EXPECT_EQ(g_PlayerScripts->GetThreadData(slot), nullptr) << slot;
}

TEST_F(ScriptServicesTest, GetPlayerScriptAnswersEmptyOutsideItsRanges) {
  MakeAll();
  Run("StartPlayerScript(1, \"ps/s0.vs\"); StartPlayerScript(16, \"ps/s1.vs\");");
  struct Case {
    i32 player, index;
    const char* name;
  };
  const Case cases[] = {{1, 0, "ps/s0.vs"}, {16, 0, "ps/s1.vs"}, {0, 0, ""}, {1, 8, ""},
                        {1, -1, ""},        {17, 0, ""},         {16, 7, ""}};
  for (const Case& c : cases) EXPECT_EQ(PlayerScript(c.player, c.index), c.name) << c.player << " " << c.index;
  // Eight for every player, whatever the argument.
  Run("EnvWriteInt(\"/count\", GetPlayerScriptsCount(99) * 10 + GetPlayerScriptsCount(1));");
  EXPECT_EQ(Int("/count"), 88);
}

TEST_F(ScriptServicesTest, StoppingSparesSuspendedScriptsAndEndingFreesTheSlot) {
  MakeAll();
  Run("StartPlayerScript(3, \"ps/watch.vs\"); StartPlayerScript(3, \"ps/once.vs\");");
  const i32 watchSlot = 2 * CVXPlayerScripts::PER_PLAYER;
  g_PlayerScripts->SuspendThread(watchSlot);
  Run("StopPlayerScript(3, \"ps/watch.vs\");");
  EXPECT_EQ(PlayerScript(3, 0), "ps/watch.vs");
  EXPECT_NE(g_PlayerScripts->GetThreadData(watchSlot), nullptr);
  // Another player's stop and numbers outside 1..16 do nothing either.
  g_PlayerScripts->ResumeThread(watchSlot);
  Run("StopPlayerScript(4, \"ps/watch.vs\"); StopPlayerScript(19, \"ps/watch.vs\");");
  EXPECT_EQ(PlayerScript(3, 0), "ps/watch.vs");
  Run("StopPlayerScript(3, \"ps/watch.vs\");");
  EXPECT_EQ(PlayerScript(3, 0), "");
  EXPECT_EQ(g_PlayerScripts->GetThreadData(watchSlot), nullptr);
  // A script that returns frees its slot, and the name can start again.
  (void)timers->AdvanceTo(0);
  EXPECT_EQ(Int("/once"), 3);
  EXPECT_EQ(PlayerScript(3, 1), "");
  Run("StartPlayerScript(3, \"ps/once.vs\");");
  EXPECT_EQ(PlayerScript(3, 0), "ps/once.vs");
  (void)timers->AdvanceTo(100);
  EXPECT_EQ(Int("/once"), 6);
  EXPECT_EQ(PlayerScript(3, 0), "");
}

// ---- Bonus scripts ----

TEST_F(ScriptServicesTest, TheBonusListOrdersByNameThenFileName) {
  std::filesystem::remove_all("Data/BonusScripts");
  dir.Write("Data/BonusScripts/02 b.vs", "");
  dir.Write("Data/BonusScripts/01 a.vs", "");
  dir.Write("Data/BonusScripts/notes.txt", "");
  dir.Write("Data/BonusScripts/x.y.vs", "");
  dir.Write("Data/BonusScripts/noext", "");
  // Both sort as "03 ab": the file names decide, on every machine alike.
  dir.Write("Data/BonusScripts/03 ab.vs", "");
  dir.Write("Data/BonusScripts/03 aB.vs", "");
  dir.Write("Data/BonusScripts/04 BIG TOWN.Vs", "");
  std::filesystem::create_directories("Data/BonusScripts/05 folder.vs");
  std::vector<std::string> listed;
  for (const TBonusScript& bonus : ListBonusScripts()) listed.push_back(bonus.name + "|" + bonus.path);
  EXPECT_EQ(listed, (std::vector<std::string>{"a|Data/BonusScripts/01 a.vs", "b|Data/BonusScripts/02 b.vs",
                                              "ab|Data/BonusScripts/03 aB.vs", "ab|Data/BonusScripts/03 ab.vs",
                                              "Big Town|Data/BonusScripts/04 BIG TOWN.Vs"}));
}

TEST_F(ScriptServicesTest, ChosenBonusesRunOnceWithTheFirstTownHall) {
  dir.Write("Data/BonusScripts/01 Gold.vs", "// void, Settlement set, int playerid\nProbe(set, playerid);\n");
  dir.Write("Data/BonusScripts/02 Food.vs", "Probe(set, playerid * 100);\n");
  dir.Write("Data/BonusScripts/03 Broken.vs", "this is no script (\n");
  // The list: Gold 0, Food 1, Broken 2.
  std::array<TBonusChoice, BONUS_PLAYERS> choices{};
  choices[0] = {0, true};   // active, no town hall: the null settlement
  choices[1] = {-1, true};  // a town hall and no bonus: nothing, not again in the second pass
  choices[2] = {0, true};   // two town halls: the first
  choices[3] = {2, true};   // does not compile: logged, the others run
  choices[4] = {1, false};  // not playing and no town hall
  choices[5] = {7, true};   // beyond the list
  choices[6] = {0, false};  // not playing but with a town hall
  choices[7] = {1, true};
  const std::vector<TBonusTownhall> halls = {{8, 40}, {2, 11}, {1, 12}, {2, 10}, {6, 13}, {-1, 14}, {3, 15}};
  CreatePlayerBonus(&timers->syncManager, choices, halls);
  ASSERT_NE(g_PlayerBonus, nullptr);
  EXPECT_EQ(g_ServicesLog, "\r\n Error compiling bonus script Data/BonusScripts/03 Broken.vs");
  (void)timers->AdvanceTo(0);
  // Town halls first, in map order, then the active players without one;
  // player index 8 has none.
  EXPECT_EQ(g_BonusProbes,
            (std::vector<TBonusProbe>{{11, 3}, {13, 7}, {HANDLE_NONE, 1}, {HANDLE_NONE, 800}}));
  // Gold chosen by three players is compiled once and listed once.
  EXPECT_EQ(g_PlayerBonus->GetCompiledScripts(),
            (std::vector<std::string>{"Data/BonusScripts/01 Gold.vs", "Data/BonusScripts/02 Food.vs"}));
  // A bonus script's end changes nothing here.
  (void)timers->AdvanceTo(1000);
  EXPECT_EQ(g_PlayerBonus->GetCompiledScripts().size(), 2u);
}

// ---- AI helpers ----

TEST_F(ScriptServicesTest, HelpersRunUnderTheirIds) {
  MakeAll();
  struct Case {
    const char* statement;
    const char* report;  // what NoOpReport was told, "" nothing
    bool running;        // IsAIHelperRunning("h") afterwards
  };
  const Case cases[] = {
      {"RunAIHelper(\"h\", \"idle\");", "", true},
      {"StopAIHelper(\"h\");", "", false},
      {"StopAIHelper(\"unknown\");", "", false},
      // An extra argument against a helper without parameters.
      {"RunAIHelper(\"h\", \"idle\", \"extra\");", "Invalid parms for data/ai helpers/idle.vs AI helper\n", false},
      {"RunAIHelper(\"h\", \"two\", \"only one\");", "Invalid parms for data/ai helpers/two.vs AI helper\n", false},
      {"RunAIHelper(\"h\", \"byref\", \"x\");", "Invalid parms for data/ai helpers/byref.vs AI helper\n", false},
      {"RunAIHelper(\"h\", \"absent\");", "AI helper data/ai helpers/absent.vs not found\n", false},
      {"RunAIHelper(\"h\", \"bare\");", "AI helper data/ai helpers/bare.vs not found\n", false},
      {"RunAIHelper(\"h\", \"broken\");", "AI helper data/ai helpers/broken.vs not found\n", false},
      {"RunAIHelper(\"h\", \"two\", \"left \", \"right\");", "", true},
  };
  for (const Case& c : cases) {
    g_ServicesReports.clear();
    Run(std::string(c.statement) + "EnvWriteInt(\"/running\", 0); if (IsAIHelperRunning(\"h\")) EnvWriteInt(\"/running\", 1);");
    EXPECT_EQ(g_ServicesReports, c.report) << c.statement;
    EXPECT_EQ(Int("/running"), c.running ? 1 : 0) << c.statement;
  }
  (void)timers->AdvanceTo(0);
  EXPECT_EQ(Str("/two"), "left right");
  // Every helper that got as far as compiling is listed, once.
  EXPECT_EQ(g_AIHelper->GetCompiledHelpers(),
            (std::vector<std::string>{"data/ai helpers/idle.vs", "data/ai helpers/two.vs", "data/ai helpers/byref.vs"}));
}

TEST_F(ScriptServicesTest, OneIdTwiceAndHelpersThatEnd) {
  MakeAll();
  ASSERT_EQ(g_AIHelper->GetExecutionInterval(), CVXAIHelper::DEFAULT_EXECUTION_INTERVAL);
  Run("RunAIHelper(\"x\", \"idle\"); RunAIHelper(\"x\", \"idle\");");
  EXPECT_EQ(g_AIHelper->GetIdMap(), (std::map<std::string, i32>{{"x", 1}}));
  (void)timers->AdvanceTo(0);
  EXPECT_EQ(Int("/idle"), 2);
  // The first one ending leaves the id with the second.
  (void)g_AIHelper->KillThread(0, 1, 0);
  EXPECT_TRUE(g_AIHelper->IsRunning("x"));
  // Stopping the id stops the second only.
  Run("RunAIHelper(\"x\", \"idle\");");  // the freed slot 0 under x; slot 1 runs on unnamed
  Run("StopAIHelper(\"x\");");
  EXPECT_FALSE(g_AIHelper->IsRunning("x"));
  EXPECT_EQ(g_AIHelper->GetThreadData(0), nullptr);
  EXPECT_NE(g_AIHelper->GetThreadData(1), nullptr);
  // A helper that returns is no longer running.
  Run("RunAIHelper(\"y\", \"once\");");
  EXPECT_TRUE(g_AIHelper->IsRunning("y"));
  (void)timers->AdvanceTo(100);
  EXPECT_EQ(Int("/helperonce"), 1);
  EXPECT_FALSE(g_AIHelper->IsRunning("y"));
  EXPECT_EQ(g_AIHelper->GetIdMap().size(), 0u);
}

TEST_F(ScriptServicesTest, AFullHelperObjectOrNoneStartsNothing) {
  // Without a game world the functions do nothing.
  Run("RunAIHelper(\"a\", \"idle\"); StopAIHelper(\"a\"); if (!IsAIHelperRunning(\"a\")) EnvWriteInt(\"/none\", 1);"
      "StartPlayerScript(1, \"ps/once.vs\"); StopPlayerScript(1, \"ps/once.vs\");"
      "EnvWriteString(\"/name\", GetPlayerScript(1, 0));");
  EXPECT_EQ(Int("/none"), 1);
  EXPECT_EQ(Str("/name"), "");
  MakeAll();
  for (i32 i = 0; i < CVXAIHelper::SLOTS; ++i) ASSERT_TRUE(g_AIHelper->RunHelper("h" + std::to_string(i), "idle", {}));
  g_ServicesReports.clear();
  EXPECT_FALSE(g_AIHelper->RunHelper("extra", "idle", {}));
  EXPECT_EQ(g_ServicesReports, "No free slot for AI helper data/ai helpers/idle.vs\n");
  EXPECT_FALSE(g_AIHelper->IsRunning("extra"));
}

TEST_F(ScriptServicesTest, TheHelpersIntervalComesFromTheConstants) {
  struct Case {
    const char* ini;
    i32 interval;
    bool logged;
  };
  const Case cases[] = {
      {"[GamePlay]\nAIHelperExecutionInterval=500\n", 500, false},
      {"[GamePlay]\nOther=1\n", CVXAIHelper::DEFAULT_EXECUTION_INTERVAL, true},
      {"[GamePlay]\nAIHelperExecutionInterval=0\n", CVXAIHelper::DEFAULT_EXECUTION_INTERVAL, true},
      {"[GamePlay]\nAIHelperExecutionInterval=-5\n", CVXAIHelper::DEFAULT_EXECUTION_INTERVAL, true},
  };
  for (const Case& c : cases) {
    dir.Write("Const.ini", c.ini);
    CHashIni ini(16, 8);
    ASSERT_EQ(ini.Load("Const.ini"), nullptr);
    g_ServicesLog.clear();
    EXPECT_EQ(ReadAIHelperExecutionInterval(&ini), c.interval) << c.ini;
    EXPECT_EQ(g_ServicesLog, c.logged ? "\r\n [GamePlay] AIHelperExecutionInterval missing, 2000 taken" : "") << c.ini;
  }
  g_ServicesLog.clear();
  EXPECT_EQ(ReadAIHelperExecutionInterval(nullptr), CVXAIHelper::DEFAULT_EXECUTION_INTERVAL);
  EXPECT_FALSE(g_ServicesLog.empty());
  // The helpers' slices follow it.
  CreateAIHelper(&timers->syncManager, nullptr);
  dir.Write("data/ai helpers/busy.vs", "// void\nEnvWriteInt(\"/busy\", EnvReadInt(\"/busy\") + 1);\n"
                                       "while (1 == 1) EnvWriteInt(\"/busy\", EnvReadInt(\"/busy\") + 1);\n");
  ASSERT_TRUE(g_AIHelper->RunHelper("b", "busy", {}));
  (void)timers->AdvanceTo(0);
  const i32 first = Int("/busy");
  (void)timers->AdvanceTo(CVXAIHelper::DEFAULT_EXECUTION_INTERVAL - 1);
  EXPECT_EQ(Int("/busy"), first);
  (void)timers->AdvanceTo(CVXAIHelper::DEFAULT_EXECUTION_INTERVAL);
  EXPECT_GT(Int("/busy"), first);
}

// ---- Saving ----

// Player scripts, a bonus and helpers in the middle of their runs.
class ScriptServicesSaveTest : public ScriptServicesTest {
 protected:
  void StartEverything() {
    MakeAll();
    StartScriptServicesRun(&timers->syncManager);
  }
};

TEST_F(ScriptServicesSaveTest, ALoadInTheMiddleGoesOnAsTheRunWithout) {
  StartEverything();
  (void)timers->AdvanceTo(1200);
  const Bytes middle = Save();
  if (std::getenv("ZV_WRITE_CORPUS")) {
    const Bytes seed =
        PersistSave([&](CVXPersistStream& stream) { PersistScriptServicesRun(stream, *timers, checksum, env); });
    std::ofstream(SourceDir() + "/fuzz/corpus/scriptservicessave/middle.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  (void)timers->AdvanceTo(4000);
  const Bytes uninterrupted = Save();
  const u32 uninterruptedChecksum = checksum;
  const std::string uninterruptedEnv = Str("/watch") + "|" + std::to_string(Int("/watch")) + "|" +
                                       std::to_string(Int("/idle")) + "|" + std::to_string(Int("/bonus"));
  EXPECT_EQ(Int("/bonus"), 12);

  ASSERT_EQ(Load(middle), nullptr);
  ASSERT_NE(g_AIHelper, nullptr);
  ASSERT_NE(g_PlayerScripts, nullptr);
  ASSERT_NE(g_PlayerBonus, nullptr);
  EXPECT_EQ(g_AIHelper->GetIdMap(), (std::map<std::string, i32>{{"pair", 1}, {"scout", 0}}));
  EXPECT_EQ(g_PlayerBonus->GetCompiledScripts(), std::vector<std::string>{"Data/BonusScripts/01 Gold.vs"});
  EXPECT_EQ(g_PlayerScripts->GetPlayerScript(3, 0), "ps/watch.vs");
  // Save, load, save: the same bytes.
  EXPECT_EQ(Save(), middle);
  (void)timers->AdvanceTo(4000);
  EXPECT_EQ(Str("/watch") + "|" + std::to_string(Int("/watch")) + "|" + std::to_string(Int("/idle")) + "|" +
                std::to_string(Int("/bonus")),
            uninterruptedEnv);
  EXPECT_EQ(Save(), uninterrupted);
  EXPECT_EQ(checksum, uninterruptedChecksum);
}

TEST_F(ScriptServicesSaveTest, TwoGamesInLockstepKeepEqualChecksums) {
  StartEverything();
  (void)timers->AdvanceTo(3000);
  const Bytes first = Save();
  const u32 firstChecksum = checksum;
  // The second game starts from nothing with the same steps.
  checksum = 0;
  EndRun();
  env.Clear();
  StartEverything();
  (void)timers->AdvanceTo(3000);
  EXPECT_EQ(checksum, firstChecksum);
  EXPECT_EQ(Save(), first);
  // A thread more in one of them shows in its checksum.
  Run("RunAIHelper(\"late\", \"idle\");");
  (void)timers->AdvanceTo(3500);
  EXPECT_NE(checksum, firstChecksum);
}

TEST_F(ScriptServicesSaveTest, ASaveWhoseScriptsAreGoneDoesNotLoad) {
  struct Case {
    const char* removed;
  };
  const Case cases[] = {{"data/ai helpers/idle.vs"}, {"Data/BonusScripts/01 Gold.vs"}, {"ps/watch.vs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    env.Clear();
    StartEverything();
    (void)timers->AdvanceTo(500);
    const Bytes saved = Save();
    const std::string text = dir.Read(c.removed);
    std::filesystem::remove(c.removed);
    EXPECT_EQ(Load(saved), ERR_INVALIDFORMAT);
    dir.Write(c.removed, text);
  }
}

}  // namespace
