// The scenario's sequences: the sequences files as read, prerequisites and
// autorun in declaration order, the states in the environment, the script
// functions, the prologue of named objects, damaged files, and a save in the
// middle of a run that goes on exactly as the run without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/EnvNatives.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CrashReport.h"

namespace {

struct TSequenceGame : IVXEnvironmentGame {
  std::string MapName() override { return "Ford"; }
};

struct TSequenceConsole : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// A file of the tests' sequences, scripts beside it.
constexpr char SEQUENCES[] =
    "<sequences>\n"
    " <prerequisite sequencename=\"Outside\"/>\n"
    " <sequence name=\"A\" script=\"s/a.vs\"/>\n"
    " <SEQUENCE SCRIPT=\"s/b.vs\" Name=\"B\"><prerequisite sequencename=\"Ghost\"/>"
    "<Prerequisite SequenceName=\"A\"/></SEQUENCE>\n"
    " <sequence name=\"C\" script=\"s/c.vs\" autorunallowed=\"no\"><prerequisite sequencename=\"A\"/></sequence>\n"
    " <sequence name=\"A\" script=\"s/other.vs\" autorunallowed=\"no\"><prerequisite sequencename=\"C\"/></sequence>\n"
    " <sequence name=\"Two words\" script=\"s/d.vs\" autorunallowed=\"No\"><prerequisite sequencename=\"B\"/>"
    "</sequence>\n"
    " <sequence name=\"Missing\" script=\"s/none.vs\"/>\n"
    " <sequence name=\"Broken\" script=\"s/broken.vs\"/>\n"
    " <sequence name=\"Outside\" script=\"../s/a.vs\"/>\n"
    " <sequence name=\"NoScript\"/>\n"
    "</sequences>\n";

class SequenceTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar classes[] = {&RegisterScriptServiceClasses};
    CreateClassRegistry(classes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterEnvBindings, &RegisterSequenceBindings};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
    g_Environment = &env;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    dir.Write("s/a.vs", "EnvWriteInt(\"/log\", EnvReadInt(\"/log\") * 10 + 1);\nSleep(100);\n"
                        "EnvWriteInt(\"/log\", EnvReadInt(\"/log\") * 10 + 2);\n");
    dir.Write("s/b.vs", "EnvWriteInt(\"/log\", EnvReadInt(\"/log\") * 10 + 3);\nSleep(250);\n"
                        "EnvWriteInt(\"/log\", EnvReadInt(\"/log\") * 10 + 4);\n");
    dir.Write("s/c.vs", "EnvWriteInt(\"/log\", EnvReadInt(\"/log\") * 10 + 5);\n");
    dir.Write("s/d.vs", "EnvWriteInt(\"/log\", EnvReadInt(\"/log\") * 10 + 6);\n");
    dir.Write("s/other.vs", "EnvWriteInt(\"/log\", 999);\n");
    dir.Write("s/broken.vs", "this is no script (\n");
    dir.Write("seq/sequences.xml", SEQUENCES);
  }
  void TearDown() override {
    manager.reset();
    g_GameTimers = nullptr;
    timers.reset();
    g_Environment = nullptr;
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_ScriptVM.Shutdown();
    DestroyClassRegistry();
    HandleTableReset();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  void MakeManager() {
    manager = std::make_unique<CVXSequenceManager>(&timers->syncManager, true);
    ASSERT_EQ(manager->Load("seq/sequences.xml", 1), nullptr);
    manager->SizeSlots();
    g_SequenceManager = manager.get();
  }
  std::string State(const char* name) { return env.ReadStringS(std::string("/SequenceStatus/Ford/") + name); }
  i32 Log() { return env.ReadIntS("/log"); }
  // Runs a statement list as a script would.
  void Run(const std::string& text) {
    RunScriptText(text, false);
  }

  Bytes Save() {
    return PersistSave([&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      stream.PersistUInt(checksum, "checksum");
      env.Persist(stream);
      CVXPersistent* object = manager.get();
      stream.PersistObject(object, "seqmgr");
    });
  }
  // Ends this run and loads a saved one in its place.
  TErrorId Load(const Bytes& bytes) {
    manager.reset();
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    return PersistLoad(bytes, [&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      stream.PersistUInt(checksum, "checksum");
      env.Persist(stream);
      CVXSequenceManager* read = nullptr;
      PersistObjPointer(read, stream, "seqmgr");
      if (read) stream.ClaimOwnership(read);
      manager.reset(read);
    });
  }

  u8 savedLog = 0;
  std::unique_ptr<CScriptRegistry> registry;
  CVXEnvironment env;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSequenceManager> manager;
  TServiceScope<IVXEnvironmentGame, TSequenceGame> game{g_EnvironmentGame};
  TServiceScope<IVXNotificationParts, TSequenceConsole> console{g_NotificationParts};
};

TEST_F(SequenceTest, ReadsTheFileInDeclarationOrder) {
  MakeManager();
  struct Case {
    const char* name;
    i32 compiled;
    i32 autorun;
    i32 slot;
    std::vector<std::string> prerequisites;
  };
  const Case cases[] = {
      {"A", 1, 1, 0, {}},
      {"B", 1, 1, 1, {"Ghost", "A"}},
      {"C", 1, 0, 2, {"A"}},
      // The duplicate "A" took slot 3 and is gone with its prerequisite.
      {"Two words", 1, 1, 4, {"B"}},  // "No" is not "no"
      {"Missing", 0, 1, 5, {}},
      {"Broken", 0, 1, 6, {}},
      {"Outside", 0, 1, 7, {}},  // a script outside the folders is not read
      {"NoScript", 0, 1, 8, {}},
  };
  ASSERT_EQ(manager->GetSequences().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const CVXSequence& s = *manager->GetSequences()[i];
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.compiled, c.compiled);
    EXPECT_EQ(s.autorun, c.autorun);
    EXPECT_EQ(s.slot, c.slot);
    EXPECT_EQ(s.local, 1);
    EXPECT_EQ(s.prerequisites, c.prerequisites);
  }
  // The first declaration's script stays registered under its name.
  EXPECT_NE(manager->Find("A")->source.find("EnvReadInt(\"/log\") * 10 + 1"), std::string::npos);
  EXPECT_EQ(manager->GetNextSlot(), 9);
  EXPECT_EQ(manager->Load("seq/absent.xml", 0), ERR_NOTFOUND);
}

TEST_F(SequenceTest, PrerequisitesAutorunAndRequests) {
  MakeManager();
  // Never looked at: in no state for the script functions.
  Run("if (IsWaiting(\"A\") || IsRunning(\"A\") || IsFinished(\"A\")) EnvWriteInt(\"/seen\", 1);");
  EXPECT_EQ(env.ReadIntS("/seen"), 0);
  manager->AutoRun();
  // Uncompiled sequences finish at once; B waits for A, C for a request.
  EXPECT_EQ(State("A"), "Running");
  EXPECT_EQ(State("B"), "Waiting");
  EXPECT_EQ(State("C"), "Waiting");
  EXPECT_EQ(State("Missing"), "Finished");
  EXPECT_EQ(State("Broken"), "Finished");
  EXPECT_EQ(State("NoScript"), "Finished");
  Run("if (IsWaiting(\"B\") && IsRunning(\"A\") && IsFinished(\"Missing\")) EnvWriteInt(\"/seen\", 1);");
  EXPECT_EQ(env.ReadIntS("/seen"), 1);
  (void)timers->AdvanceTo(0);
  EXPECT_EQ(Log(), 1);
  // A's end starts B in the same pass (the missing "Ghost" does not block).
  (void)timers->AdvanceTo(100);
  EXPECT_EQ(State("A"), "Finished");
  EXPECT_EQ(State("B"), "Running");
  (void)timers->AdvanceTo(1000);
  EXPECT_EQ(Log(), 12346);  // A, B, then "Two words" after B
  EXPECT_EQ(State("Two words"), "Finished");
  EXPECT_EQ(State("C"), "Waiting");
  // A request starts C; a second one while it runs does nothing; a finished
  // one starts again.
  EXPECT_EQ(manager->Start("C"), 1);
  EXPECT_EQ(manager->Start("C"), 0);
  (void)timers->AdvanceTo(1100);
  EXPECT_EQ(Log(), 123465);
  EXPECT_EQ(State("C"), "Finished");
  Run("RunSequence(\"C\"); RunSequence(\"Nobody\");");
  EXPECT_EQ(State("C"), "Running");
  EXPECT_EQ(manager->Start("Missing"), 0);
  EXPECT_EQ(manager->StatusLines("\n"),
            "'A' finished.\n'B' finished.\n'C' running. [Line 0]\n'Two words' finished.\n'Missing' finished.\n"
            "'Broken' finished.\n'Outside' finished.\n'NoScript' finished.\n");
  Run("_SequencesStatus();");
  EXPECT_EQ(console.impl.lines.size(), 8u);
  // The crash report's section holds the same lines.
  CrashReportReset();
  SequenceCrashSection(nullptr);
  EXPECT_STREQ(CrashReportText(),
               "\r\n---------------[ Sequence status ]--------------\r\n'A' finished.\r\n'B' finished.\r\n'C' "
               "running. [Line 0]\r\n'Two words' finished.\r\n'Missing' finished.\r\n'Broken' finished.\r\n"
               "'Outside' finished.\r\n'NoScript' finished.\r\n");
  CrashReportReset();
}

TEST_F(SequenceTest, DamagedFilesAreRefusedAndTheRestKept) {
  dir.Write("seq/damaged.xml", "<sequences><sequence name=\"X\" script=\"s/c.vs\"/><sequence name=\"Y\"");
  manager = std::make_unique<CVXSequenceManager>(&timers->syncManager, true);
  ASSERT_EQ(manager->Load("seq/sequences.xml", 1), nullptr);
  const std::size_t count = manager->GetSequences().size();
  const i32 slots = manager->GetNextSlot();
  EXPECT_NE(manager->Load("seq/damaged.xml", 0), nullptr);
  EXPECT_EQ(manager->GetSequences().size(), count);
  EXPECT_EQ(manager->Find("X"), nullptr);
  EXPECT_EQ(manager->GetNextSlot(), slots);
}

TEST_F(SequenceTest, TheLastSequenceAfterADuplicateHasASlot) {
  dir.Write("seq/dup.xml",
            "<sequences><sequence name=\"A\" script=\"s/c.vs\"/><sequence name=\"A\" script=\"s/c.vs\"/>"
            "<sequence name=\"B\" script=\"s/d.vs\"/></sequences>");
  manager = std::make_unique<CVXSequenceManager>(&timers->syncManager, true);
  ASSERT_EQ(manager->Load("seq/dup.xml", 0), nullptr);
  manager->SizeSlots();
  ASSERT_EQ(manager->Find("B")->slot, 2);
  EXPECT_EQ(manager->Start("B"), 1);
  EXPECT_EQ(State("B"), "Running");
  // B's end lets the autorun pass start A.
  (void)timers->AdvanceTo(100);
  EXPECT_EQ(Log(), 65);
}

TEST(SequencePrologue, NamesSortedUniqueAndIdentifiersOnly) {
  EXPECT_EQ(MakeSequencePrologueOf({"b", "a", "a", "two words", "9x", "_x1"}, {"g", "a", "h h", "g"}),
            "NamedObj _x1;NamedObj a;NamedObj b;Query g;_x1=GetNamedObj(\"_x1\");a=GetNamedObj(\"a\");"
            "b=GetNamedObj(\"b\");g=Group(\"g\");{");
  EXPECT_EQ(MakeSequencePrologueOf({}, {}), "{");
  const struct {
    const char* text;
    bool want;
  } cases[] = {{"a", true}, {"_", true}, {"A_9", true}, {"", false}, {"9a", false}, {"a b", false}, {"a-b", false}};
  for (const auto& c : cases) EXPECT_EQ(IsValidIdentifier(c.text), c.want) << c.text;
}

TEST_F(SequenceTest, ALoadInTheMiddleOfARunGoesOnAsTheRunWithoutIt) {
  MakeManager();
  manager->AutoRun();
  (void)timers->AdvanceTo(150);  // B sleeps
  const Bytes middle = Save();
  (void)timers->AdvanceTo(1000);
  const Bytes uninterrupted = Save();
  const u32 uninterruptedChecksum = checksum;
  ASSERT_EQ(Log(), 12346);

  ASSERT_EQ(Load(middle), nullptr);
  EXPECT_EQ(g_SequenceManager, manager.get());
  // Save, load, save: the same bytes.
  EXPECT_EQ(Save(), middle);
  EXPECT_EQ(State("B"), "Running");
  (void)timers->AdvanceTo(1000);
  EXPECT_EQ(Log(), 12346);
  EXPECT_EQ(Save(), uninterrupted);
  EXPECT_EQ(checksum, uninterruptedChecksum);
}

TEST_F(SequenceTest, TheSampleGameSequences) {
  // The sample game's folders as the game mounts them.
  const std::string sampleGame = SourceDir() + "/content/games/sample";
  std::filesystem::create_directory_symlink(sampleGame, dir.Path() + "/CurrentGame");
  std::filesystem::create_directory_symlink(sampleGame + "/Maps/sample", dir.Path() + "/CurrentMap");
  manager = std::make_unique<CVXSequenceManager>(&timers->syncManager, true);
  g_SequenceManager = manager.get();
  ASSERT_EQ(manager->Load("CurrentMap/Sequences/sequences.xml", 1), nullptr);
  ASSERT_EQ(manager->Load("CurrentGame/Sequences/sequences.xml", 0), nullptr);
  manager->SizeSlots();
  // The talks at the ford need the conversation, wait and query functions,
  // which this VM lacks: the program's VM compiles them (tests/game/ui's
  // ConversationTest); here their failed start lets their followers go on.
  const std::set<std::string> talks = {"FordTalkReady", "FordFerry"};
  for (const auto& sequence : manager->GetSequences()) {
    EXPECT_EQ(sequence->compiled, talks.count(sequence->name) ? 0 : 1) << sequence->name;
  }
  ASSERT_NE(manager->Find("FordOpen"), nullptr);
  EXPECT_EQ(manager->Find("FordOpen")->autorun, 0) << "the ford opens on request";
  for (const std::string& talk : talks) {
    ASSERT_NE(manager->Find(talk), nullptr) << talk;
    EXPECT_EQ(manager->Find(talk)->autorun, 1) << talk;
  }
  manager->AutoRun();
  (void)timers->AdvanceTo(1500);
  EXPECT_EQ(env.ReadStringS("/Ford/Watch"), "posted");
  // The talks wait for the watch, and the game's sequence behind them too.
  EXPECT_EQ(State("FordTalkReady"), "Waiting");
  EXPECT_EQ(State("ValleyCallsFord"), "Waiting");
  // The watch over, the talks (uncompiled here) count as finished at once
  // and the game's sequence goes on.
  (void)timers->AdvanceTo(3000);
  EXPECT_EQ(State("FordTalkReady"), "Finished");
  EXPECT_EQ(State("FordFerry"), "Finished");
  EXPECT_EQ(State("ValleyCallsFord"), "Running");
  EXPECT_EQ(State("FordOpen"), "Waiting");
  // The guard met: the game's sequence asks for the ford to open.
  env.WriteIntS("/Ford/Met", 1);
  (void)timers->AdvanceTo(6000);
  EXPECT_EQ(State("ValleyCallsFord"), "Finished");
  EXPECT_EQ(State("FordOpen"), "Finished");
  EXPECT_EQ(env.ReadStringS("/Ford/Passage"), "open");
}

}  // namespace
