// The command queue and the behaviour scripts of script objects.

#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "game/commands/TVXCmdInfo.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

using TMethods = std::vector<std::string>;

constexpr i32 WORK_START = 2;
constexpr i32 WORK_END = 3;
constexpr i32 WORK_FINISHED = 20;
constexpr i32 WORK_CANCELLED = 21;

// An object that pays for its commands and counts what it paid back.
class CQueuePayer : public CVXScriptObj {
 public:
  explicit CQueuePayer(CVXScriptClass* scriptClass) : CVXScriptObj(scriptClass) {}
  bool PayCommandCost(CVXCmd& command) override {
    (void)command;
    if (!canPay) return false;
    ++paid;
    return true;
  }
  void RefundCommandCost(CVXCmd& command) override {
    (void)command;
    ++refunded;
  }
  bool canPay = true;
  i32 paid = 0;
  i32 refunded = 0;
};

class ScriptObjQueueTest : public ScriptObjTest {
 public:
  // A payer of the class with its scripts started, owned by player 0.
  CQueuePayer* MakePayer(const char* className = "Soldier") {
    auto* payer = new CQueuePayer(classes->FindClass(className));
    made.emplace_back(payer->handle, payer);
    payer->InitMaxScripts();
    payer->SetPlayer(0);
    return payer;
  }
  // A command of the object made for a description.
  CVXCmd* Described(CVXScriptObj* object, const char* method, const TVXCmdInfo& info) {
    CVXCmd* command = Cmd(object, method);
    if (command) command->cmd = &info;
    return command;
  }
  TVXCmdInfo costly;   // gold 5
  TVXCmdInfo oneTime;  // once per player
  void SetUp() override {
    ScriptObjTest::SetUp();
    costly.index = 3;
    costly.costGold = 5;
    oneTime.index = 4;
    oneTime.oneTime = 1;
  }
};

TEST_F(ScriptObjQueueTest, ExecCommandStartsOverIdleAndWaitsBehindWork) {
  CVXScriptObj* o = Make("Soldier");
  EXPECT_EQ(QueueOf(*o), (TMethods{"idle"}));
  EXPECT_EQ(o->method, "idle");
  RunTo(Now() + 1);
  // Over "idle" a command starts at once.
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "work"), false));
  EXPECT_EQ(QueueOf(*o), (TMethods{"work"}));
  EXPECT_EQ(o->method, "work");
  RunTo(Now() + 1);
  // Behind another command it waits its turn.
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "quick"), false));
  EXPECT_EQ(QueueOf(*o), (TMethods{"work", "quick"}));
  RunTo(Now() + 1000);
  // work ran to its end (finish script: not cancelled), quick ran, then idle again.
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, WORK_START, WORK_END, WORK_FINISHED, 4, 1}));
  EXPECT_EQ(QueueOf(*o), (TMethods{"idle"}));
}

TEST_F(ScriptObjQueueTest, ReplaceRemovesTheWaitingAndEndsTheRunning) {
  CQueuePayer* o = MakePayer();
  RunTo(Now() + 1);
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "work"), false));
  RunTo(Now() + 1);
  for (i32 i = 0; i < 3; ++i) ASSERT_TRUE(o->AddCommand(Described(o, "quick", costly), false));
  EXPECT_EQ(o->paid, 3);
  EXPECT_EQ(QueueOf(*o), (TMethods{"work", "quick", "quick", "quick"}));
  Marks().clear();
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "move", CMDKIND_POINT, {.x = 70, .y = 80}), true));
  // The three waiting ones were paid back; work was cancelled; move runs.
  EXPECT_EQ(o->refunded, 3);
  EXPECT_EQ(QueueOf(*o), (TMethods{"move"}));
  RunTo(Now() + 1);
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{WORK_CANCELLED, 70}));
}

TEST_F(ScriptObjQueueTest, AddCommandBehindWaitsUntilIdleEnds) {
  CVXScriptObj* o = Make("Soldier");
  RunTo(Now() + 1);
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), true));
  ASSERT_TRUE(o->AddCommand(Cmd(o, "quick"), true));
  // Each goes right behind the running command.
  EXPECT_EQ(QueueOf(*o), (TMethods{"idle", "quick", "work"}));
  EXPECT_EQ(o->method, "idle");
  RunTo(Now() + 3000);
  EXPECT_EQ(QueueOf(*o), (TMethods{"idle", "quick", "work"}));  // idle never ends by itself
  EXPECT_EQ(o->RemoveCommand(0), 2);
  EXPECT_EQ(QueueOf(*o), (TMethods{"quick", "work"}));
}

TEST_F(ScriptObjQueueTest, ClearingAllLeavesOneFreshIdle) {
  CVXScriptObj* o = Make("Soldier");
  const i32 firstIdle = o->GetCommand(0)->id;
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  ASSERT_TRUE(o->AddCommand(Cmd(o, "quick"), false));
  o->ClearCommands(true);
  ASSERT_EQ(QueueOf(*o), (TMethods{"idle"}));
  EXPECT_NE(o->GetCommand(0)->id, firstIdle);
  EXPECT_EQ(o->FindCommandById(firstIdle), -1);
  EXPECT_EQ(o->FindCommandById(o->GetCommand(0)->id), 0);
  // Clearing the waiting ones keeps the running one.
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  const i32 idle = o->GetCommand(0)->id;
  o->ClearCommands(false);
  ASSERT_EQ(QueueOf(*o), (TMethods{"idle"}));
  EXPECT_EQ(o->GetCommand(0)->id, idle);
}

TEST_F(ScriptObjQueueTest, RemoveCommandBeyondTheQueueChangesNothing) {
  CVXScriptObj* o = Make("Soldier");
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  EXPECT_EQ(o->RemoveCommand(2), 2);
  EXPECT_EQ(o->RemoveCommand(-1), 2);
  EXPECT_EQ(QueueOf(*o), (TMethods{"idle", "work"}));
  EXPECT_EQ(o->RemoveCommand(1), 1);
  EXPECT_EQ(QueueOf(*o), (TMethods{"idle"}));
}

// Cost and one-time cases: what the queue takes, pays and gives back.
TEST_F(ScriptObjQueueTest, CostsAndOneTimeCommands) {
  CQueuePayer* o = MakePayer();
  // Unpaid: refused, nothing to give back; the caller keeps the command.
  o->canPay = false;
  CVXCmd* refused = Described(o, "quick", costly);
  EXPECT_FALSE(o->AddCommand(refused, false));
  EXPECT_EQ(o->refunded, 0);
  delete refused;
  o->canPay = true;
  // Removing a waiting command with costs pays it back.
  ASSERT_TRUE(o->AddCommand(Described(o, "work", costly), false));
  EXPECT_EQ(o->RemoveCommand(1), 1);
  EXPECT_EQ(o->paid, 1);
  EXPECT_EQ(o->refunded, 1);
  // A one-time command offered twice by the same player: the second is
  // refused and what it paid comes back.
  oneTime.costFood = 2;
  ASSERT_TRUE(o->ExecCommand(Described(o, "work", oneTime), false));
  CVXCmd* second = Described(o, "work", oneTime);
  EXPECT_FALSE(o->AddCommand(second, false));
  delete second;
  EXPECT_EQ(o->paid, 3);
  EXPECT_EQ(o->refunded, 2);
  EXPECT_FALSE(players->players[0].IsOneTimeCmdFree(oneTime.index));
  // Another player may give it meanwhile.
  CQueuePayer* other = MakePayer();
  other->SetPlayer(1);
  CVXCmd* theirs = Described(other, "work", oneTime);
  EXPECT_TRUE(other->AddCommand(theirs, false));
  // Once the first has ended (dropped without refund) it can be given again.
  RunTo(Now() + 1000);
  EXPECT_EQ(o->refunded, 2);
  EXPECT_TRUE(players->players[0].IsOneTimeCmdFree(oneTime.index));
  EXPECT_TRUE(o->AddCommand(Described(o, "work", oneTime), false));
}

TEST_F(ScriptObjQueueTest, BehavioursRestartOneIntervalLater) {
  // Guard: patrol runs for ever (10), glance ends at once (11).
  CVXScriptObj* o = Make("Guard");
  const u32 start = Now();
  (void)TakeLog();
  RunTo(start + 1000);
  std::vector<u32> glances;
  for (const TMark& mark : Marks()) {
    if (mark.handle == o->handle && mark.value == 11) glances.push_back(mark.time);
  }
  // Once per interval, never twice in a tick; a behaviour that ends by itself
  // writes no log line.
  ASSERT_GE(glances.size(), 2u);
  for (size_t i = 1; i < glances.size(); ++i) EXPECT_EQ(glances[i] - glances[i - 1], 100u) << i;
  EXPECT_EQ(TakeLog().find("Restarting behavior script"), std::string::npos);
  // Sentry's behaviour is stopped by a script function: restarted with the log line.
  CVXScriptObj* s = Make("Sentry");
  RunTo(Now() + 250);
  const std::vector<i32> marks = MarksOf(s->handle);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 12), 3);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 13), 0);
  const std::string log = TakeLog();
  EXPECT_NE(log.find("\r\n Restarting behavior script: data/classes/scripts/halt.vs"), std::string::npos) << log;
}

TEST_F(ScriptObjQueueTest, NothingStartsInTheEditorOrWhileASaveLoads) {
  {
    CLoadingSavedGameScope loading;
    CVXScriptObj* o = Make("Guard");
    EXPECT_EQ(o->GetCommandCount(), 0);
    EXPECT_EQ(o->GetThreadData(0), nullptr);
    EXPECT_EQ(o->GetThreadData(1), nullptr);
    // Queueing keeps the command; nothing starts it.
    ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
    EXPECT_EQ(o->RemoveCommand(0), 0);  // no thread record yet
    EXPECT_EQ(o->GetThreadData(0), nullptr);
  }
  struct TEditor : IVXWorldMode {
    bool IsEditor() override { return true; }
  };
  TServiceScope<IVXWorldMode, TEditor> editor(g_WorldMode);
  CVXScriptObj* e = Make("Guard");
  EXPECT_EQ(e->GetCommandCount(), 0);
  EXPECT_EQ(e->GetThreadData(2), nullptr);
  RunTo(Now() + 500);
  EXPECT_TRUE(MarksOf(e->handle).empty());
}

TEST_F(ScriptObjQueueTest, DisabledCommands) {
  CVXScriptObj* o = Make("Soldier");
  EXPECT_TRUE(o->IsCommandEnabled(7));
  o->DisableCommand(7);
  o->DisableCommand(7);  // once only
  o->DisableCommand(9);
  EXPECT_EQ(o->GetDisabledCommands(), (std::vector<i32>{7, 9}));
  EXPECT_FALSE(o->IsCommandEnabled(7));
  o->EnableCommand(7);
  EXPECT_TRUE(o->IsCommandEnabled(7));
  o->cmdenabled = 0;
  EXPECT_FALSE(o->IsCommandEnabled(1));
}

TEST_F(ScriptObjQueueTest, CreateCommandNeedsTheMethodWithTheKindsPrototype) {
  CVXScriptObj* o = Make("Soldier");
  EXPECT_EQ(CVXScriptObj::CreateCommand(o, "work", -1), nullptr);
  EXPECT_EQ(CVXScriptObj::CreateCommand(o, "work", CMDKIND_COUNT), nullptr);
  EXPECT_EQ(CVXScriptObj::CreateCommand(o, "nosuch", CMDKIND_VOID), nullptr);
  EXPECT_EQ(CVXScriptObj::CreateCommand(o, "work", CMDKIND_POINT), nullptr);  // work takes no point
  CVXCmd* move = CVXScriptObj::CreateCommand(o, "move", CMDKIND_POINT, {.x = 3, .y = 4});
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->GetKind(), CMDKIND_POINT);
  EXPECT_EQ(move->obj, o);
  delete move;
}

}  // namespace
}  // namespace scriptobj_test
