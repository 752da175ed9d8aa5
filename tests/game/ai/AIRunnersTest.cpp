// The AI's script runners and variable functions over the runner fixture
// (tests/fixtures/ai/runners): player 1 plays the profile PROFILED, which
// has its own "Answer.vs"; player 2 plays the shared folder.

#include "game/ai/AIRunners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "game/ai/AIHooks.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/support/SeamScopes.h"

namespace ai_test {
namespace {

std::string g_RunnerLog;
void RunnerEcho(const char* piece) { g_RunnerLog += piece; }

class AIRunnersTest : public AITest {
 protected:
  const char* Fixture() const override { return "runners"; }
  void SetUp() override {
    AITest::SetUp();
    // The fixture has no order scripts; everything else compiles.
    for (const TAIFault& f : GetAIFaults()) {
      if (f.file.rfind("data/ai/AIO", 0) != 0) ADD_FAILURE() << f.file << ":" << f.line << " " << f.message;
    }
    MakeAI(0, "PROFILED", 2);
    MakeAI(1, "", 2);
    beta = FindAIConstValue("Beta");
    ASSERT_GE(beta, 0);
    g_RunnerLog.clear();
    GetLog().echo = &RunnerEcho;
    GetLog().enabled = 1;
  }
  void TearDown() override {
    GetLog().echo = nullptr;
    AITest::TearDown();
  }
  i32 Run(i32 player, const char* script, std::initializer_list<i32> ints = {}) {
    std::vector<TScriptArg> args;
    for (i32 v : ints) args.push_back(TScriptArg::Int(v));
    return RunAIScriptByName(player, script, args);
  }
  i32 Beta(i32 player) { return GetAIVarValue(player, beta); }

  i32 beta = -1;
};

TEST_F(AIRunnersTest, ScriptsResolveInTheProfileFirstAndIdsOfNoPlayerUseTheSharedFolder) {
  struct Case {
    i32 id;
    i32 want;
  };
  // "Drive.vs" answers AIIRun(id, "Answer.vs", 4, 2).
  const Case cases[] = {{1, 1042}, {2, 42}, {3, 42}, {0, 42}, {-1, 42}, {17, 42}, {INT_MIN, 42}};
  for (const Case& c : cases) EXPECT_EQ(Run(-1, "Drive.vs", {c.id}), c.want) << c.id;
}

TEST_F(AIRunnersTest, AIIRunAnswersZeroUnlessTheScriptComesToItsResult) {
  struct Case {
    const char* script;
    std::vector<TNativeArg> ints;
    i32 want;
    const char* logged;
  };
  const Case cases[] = {
      {"Missing.vs", {}, 0, "\r\n Unknown script: data/ai/Missing.vs"},  // not compiled
      {"../ai/Answer.vs", {4, 2}, 0, "Unknown script: data/ai/../ai/Answer.vs"},
      {"Spin.vs", {}, 0, "cut after its budget"},  // never comes to its result
      {"Answer.vs", {4, 2}, 1042, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    g_RunnerLog.clear();
    std::vector<TNativeArg> args = {1, TNativeArg::Text(c.script)};
    args.insert(args.end(), c.ints.begin(), c.ints.end());
    EXPECT_EQ(CallAINative("AIIRun", args), c.want);
    if (c.logged) EXPECT_NE(g_RunnerLog.find(c.logged), std::string::npos) << g_RunnerLog;
  }
}

TEST_F(AIRunnersTest, RunnersHandTheirArgumentsOnInOrder) {
  EXPECT_EQ(CallAINative("AIRun", {2, TNativeArg::Text("Record.vs"), 1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(Beta(0), 12345);
  // Too few integers for the script's signature: it is not run.
  EXPECT_EQ(CallAINative("AIRun", {2, TNativeArg::Text("Record.vs"), 9, 9}), 0);
  EXPECT_EQ(Beta(0), 12345);
  EXPECT_NE(g_RunnerLog.find("does not take the arguments"), std::string::npos);
  EXPECT_EQ(CallAINative("GAIKA::AIRun", {5, TNativeArg::Text("RecordArea.vs"), 2}), 0);
  EXPECT_EQ(Beta(0), 502);
  EXPECT_EQ(CallAINative("AIIRun", {2, TNativeArg::Text("Answer.vs"), 7, 3}), 73);
}

TEST_F(AIRunnersTest, VariablesReadAndWriteOnlyForPlayersWithAnAI) {
  // "Bits.vs": SetAIVar(id, Beta, 33, true), then Beta (+1000 when bit 1 reads set).
  struct Case {
    i32 id;
    i32 want;
  };
  const Case cases[] = {{1, 1002}, {2, 1002}, {3, 0}, {0, 0}, {-1, 0}, {17, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Run(-1, "Bits.vs", {c.id}), c.want);
  }
  EXPECT_EQ(CallAINative("AIVar", {1, FindAIConstValue("Alpha")}), 7);
  for (i32 var : {g_AIVarCount, -1, INT_MAX}) {
    SCOPED_TRACE(var);
    EXPECT_EQ(CallAINative("AIVar", {1, var}), 0);
    EXPECT_EQ(CallAINative("AIVar", {1, var, 0}), 0);
    EXPECT_EQ(CallAINative("SetAIVar", {1, var, 5}), 0);
    EXPECT_EQ(CallAINative("SetAIVar", {1, var, 3, 1}), 0);
  }
  EXPECT_EQ(CallAINative("SetAIVar", {1, beta, 35, 0}), 0);  // clears bit 3: nothing was set there
  EXPECT_EQ(CallAINative("SetAIVar", {1, beta, 33, 0}), 0);
  EXPECT_EQ(CallAINative("AIVar", {1, beta}), 0);
}

TEST_F(AIRunnersTest, RunsNestedInRunsAreBoundedInDepthAndShareOneBudget) {
  // "Self.vs" runs itself until the nesting limit refuses the next run.
  EXPECT_EQ(Run(0, "Self.vs", {0}), static_cast<i32>(AI_RUN_MAX_DEPTH));
  EXPECT_NE(g_RunnerLog.find("nested too deep"), std::string::npos);
  // The first spin uses up the shared budget; the second is refused at once
  // and the outer script, with its own budget given at its start, ends.
  g_RunnerLog.clear();
  EXPECT_EQ(Run(0, "SpinTwice.vs"), 9);
  EXPECT_NE(g_RunnerLog.find("cut after its budget"), std::string::npos);
  EXPECT_NE(g_RunnerLog.find("past their budget"), std::string::npos);
  // A new outermost run has the whole budget again.
  EXPECT_EQ(Run(0, "Answer.vs", {1, 2}), 1012);
}

// "AIRun" with a name alone starts the script as a thread of the running AI
// player in the first free general slot and answers the slot; anything it
// cannot start answers -1 and is reported on the log and the console.
TEST_F(AIRunnersTest, AIRunByNameStartsAThreadOfTheRunningPlayer) {
  TServiceScope<IVXNotificationParts, TAIConsoleLines> console(g_NotificationParts);
  CVXAI& ai = *GetPlayerAI(1);
  const i32 starter = ai.RunScript("Starter.vs", "void", -1);
  ASSERT_GE(starter, AI_FIRST_GENERAL_SLOT);
  AdvanceTo(Now() + 1);
  AdvanceTo(Now() + 2 * AI_SCRIPT_INTERVAL);
  const i32 started = GetAIVarValue(1, FindAIConstValue("Started"));
  EXPECT_GE(started, AI_FIRST_GENERAL_SLOT);
  EXPECT_LE(started, AI_LAST_GENERAL_SLOT);
  EXPECT_NE(started, starter);
  EXPECT_EQ(SlotScript(ai, started), "data/ai/Worker.vs");
  EXPECT_EQ(GetAIVarValue(1, FindAIConstValue("Worked")), 77) << "the started thread did not run";
  for (const char* var : {"Unknown", "Refused", "Unnamed"}) EXPECT_EQ(GetAIVarValue(1, FindAIConstValue(var)), -1) << var;
  for (const char* name : {"Missing.vs", "Record.vs", ""}) {
    const std::string text = std::string("Cannot run '") + name + "' script";
    EXPECT_NE(g_RunnerLog.find("\r\n " + text), std::string::npos) << text;
    EXPECT_NE(std::find(console.impl.lines.begin(), console.impl.lines.end(), text), console.impl.lines.end()) << text;
  }
  // Called where no AI player's script runs, it starts nothing.
  EXPECT_EQ(CallAINative("AIRun", {TNativeArg::Text("Worker.vs")}), -1);
}

}  // namespace
}  // namespace ai_test
