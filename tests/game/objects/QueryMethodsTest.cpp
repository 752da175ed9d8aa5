// The Query functions run from scripts on real script objects and units: an
// unassigned query, assignment, owners, damage and healing, the orders and
// their offsets, experience shares, the nearest member, groups, holders,
// flags and the editor; every function consumes the query it was given.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/MapCells.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/QueryNatives.h"
#include "game/objects/UnitGame.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace {

using scriptobj_test::RunTypedIntScript;

// Scripts declare their values before any statement: the tests' scripts
// start with these and then the body.
constexpr const char* QM_DECLS = "Query q; point p; point d; Obj none; Obj r; ObjList l; int i; ";
// Prefixes the shared declarations and hands the object in as the script's one parameter, o. A
// body that leaves q unassigned therefore runs on an unassigned query, and a body has to end in an
// int return.
i32 QmRun(const std::string& body, THandle object = HANDLE_NONE) {
  return RunTypedIntScript(QM_DECLS + body, "Obj o", {object});
}

// ------------------------------------------------------------ test natives

// G(name): the group of that name, made when absent.
i32 QmGroup(TScriptStack& s, const void*) {
  // The popped string is released only after the lookup has read its text.
  TScriptStr* name = s.PopStr();
  CVXGroupQuery* group = GroupNamed(ScriptStrText(name), true);
  ScriptStrRelease(name);
  ScriptPushQuery(s, group);
  return SCRIPT_CONTINUE;
}
// NoQuery(): a value that names no query.
i32 QmNoQuery(TScriptStack& s, const void*) {
  // Pushes a null query, so a script can assign "no query" to a variable that held one before.
  ScriptPushQuery(s, nullptr);
  return SCRIPT_CONTINUE;
}
// Refs(name): the reference count of the group of that name, -1 for none.
i32 QmRefs(TScriptStack& s, const void*) {
  TScriptStr* name = s.PopStr();
  // Looks the group up without making it. Otherwise asking for a count would create the group, and
  // a missing one could not answer -1.
  CVXGroupQuery* group = GroupNamed(ScriptStrText(name), false);
  ScriptStrRelease(name);
  s.Push<i32>(group ? group->refcount : -1);
  return SCRIPT_CONTINUE;
}
// H(o): the handle an object value names.
i32 QmHandle(TScriptStack& s, const void*) {
  // Turns an object value into a plain int, so a script can return it and the test can compare it
  // with a member's handle.
  s.Push<i32>(s.PopRef().handle);
  return SCRIPT_CONTINUE;
}
// RegisterFunction answers null on success and anything else fails the running test here. The type
// lists must match what each native pops, since the natives take their arguments from the stack
// without checking them.
i32 RegisterQueryMethodsTestNatives(CScriptVM& vm) {
  EXPECT_EQ(vm.RegisterFunction(QmGroup, "G", SCRIPT_TYPE_QUERY, {SCRIPT_TYPE_STR}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(QmNoQuery, "NoQuery", SCRIPT_TYPE_QUERY, {}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(QmRefs, "Refs", SCRIPT_TYPE_INT, {SCRIPT_TYPE_STR}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(QmHandle, "H", SCRIPT_TYPE_INT, {SCRIPT_TYPE_OBJ}), nullptr);
  return 0;
}

// ------------------------------------------------------------ services

struct TQmEditor : IVXWorldMode {
  // Answers true unconditionally, so a test is in editor mode for as long as this stands in for
  // the world mode.
  bool IsEditor() override { return true; }
};

struct TQmSettlements : IVXPlaceSettlements {
  // Knows the one name Riverford, with handle 900. Other names answer HANDLE_NONE, which drives
  // the "could not find settlement" report.
  THandle HolderOfSettlement(const std::string& name) override { return name == "Riverford" ? 900 : HANDLE_NONE; }
};

struct TQmParty : IVXUnitGame {
  // Each call is noted as a sign and the unit's handle, for example "+12", so one vector shows who
  // was added or removed and in what order.
  void AddPartyUnit(CVXUnit& unit) override { calls.push_back("+" + std::to_string(unit.handle)); }
  void RemovePartyUnit(CVXUnit& unit) override { calls.push_back("-" + std::to_string(unit.handle)); }
  std::vector<std::string> calls;
};

struct TQmDefaultOrders : IVXObjListOrders {
  // Executes nothing and only records what arrives. The handles are copied because the test reads
  // them after the script has ended, when the list passed by reference need not exist any more.
  void ExecDefaultCmd(ObjList& list, TScriptPoint point, THandle to, bool replacing, bool modified) override {
    members.assign(list.handles.begin(), list.handles.end());
    at = point;
    target = to;
    replace = replacing;
    modifier = modified;
  }
  std::vector<THandle> members;
  TScriptPoint at;
  THandle target = 0;
  bool replace = false;
  bool modifier = false;
};

// ------------------------------------------------------------ the fixture

class QueryMethodsTest : public scriptobj_test::ScriptObjTest {
 public:
  // G and the other test natives use the query type in their signatures, and the scripts need them
  // together with the real Query bindings.
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return {&RegisterQueryMethodsTestNatives, &RegisterQueryBindings};
  }

  void SetUp() override {
    ScriptObjTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before dir and the other members are used.
    if (HasFatalFailure()) return;
    std::filesystem::copy(FixtureDir() + "/querymethods", std::filesystem::path(dir->Path()) / "querymethods",
                          std::filesystem::copy_options::recursive);
    // The tests' own classes in place of the script object classes.
    classes = std::make_unique<CVXSCRegistry>();
    // Assigning a new registry to classes lets go of the one it held, so the global pointer must
    // move to the new one before anything looks a class up.
    g_SCRegistry = classes.get();
    // The load must answer null, meaning no error. On failure the log text is printed, and the
    // test stops before it makes objects of classes that were not loaded.
    ASSERT_EQ(classes->LoadAll("querymethods"), nullptr) << TakeLog();
    RegisterAreaClasses(*g_ClassRegistry);
    // Keeps the earlier sink and its context for TearDown. From here on reports go into this
    // fixture's vector, passed as the context pointer.
    previousSink = SetScriptReportSink(&CollectReport, &reports, &previousContext);
    (void)TakeLog();
  }
  // The sink goes back first, so reports made during the base teardown no longer reach this
  // fixture's vector.
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    ScriptObjTest::TearDown();
  }
  // Static because the sink is a plain function pointer; the vector to fill comes in through the
  // context. The text is copied into a string of its own.
  static void CollectReport(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
  }

  // Objects of the class made into the group "squad" at the places, their
  // scripts started.
  std::vector<CVXScriptObj*> Squad(const char* className, std::vector<TPoint> places) {
    std::vector<CVXScriptObj*> out;
    // A second call in the same test gets the same group and adds to the members it still has, as
    // the reference test at the end does for each function.
    CVXGroupQuery* group = GroupNamed("squad", true);
    for (TPoint at : places) {
      CVXScriptObj* object = Make(className, 2, at);
      group->Add(object);
      out.push_back(object);
    }
    // Lets one step of game time pass so the members' scripts begin. The order tests rely on this:
    // they expect "idle" to be running already.
    RunTo(Now() + 1);
    return out;
  }
  // Null when the object is a plain script object, which the experience test uses to tell soldiers
  // from footmen.
  CVXUnit* Unit(CVXScriptObj* object) { return ObjectCast<CVXUnit>(object); }

  // Runs the script with q the group "squad" (made when absent) and o the
  // object given (none by default); answers its int.
  i32 RunOnSquad(const std::string& body, THandle object = HANDLE_NONE) {
    // The assignment gives q a reference of its own for the length of the script, beside the one
    // the registry holds.
    return QmRun("q = G(\"squad\");\n" + body, object);
  }
  // Reads the count from outside any script. With no script running 1 is expected, the registry's
  // own reference; a higher value means a function kept one.
  i32 SquadRefs() {
    CVXGroupQuery* group = GroupNamed("squad", false);
    return group ? group->refcount : -1;
  }
  // Copies the handles the group stores, without leaving out dead members here, so it shows
  // whether a function really removed them from the group.
  std::vector<THandle> SquadMembers() {
    CVXGroupQuery* group = GroupNamed("squad", false);
    if (!group) return {};
    return {group->result.handles.begin(), group->result.handles.end()};
  }
  // The point of the last queued command, (-1, -1) when it has none.
  static TPoint LastPoint(const CVXScriptObj& object) {
    // Reads the end of the queue, so after an Add call this is the order just appended. The cast
    // gives null for a command that carries no point, which also answers (-1, -1).
    const CVXCmd* last = object.GetCommand(object.GetCommandCount() - 1);
    const auto* point = ObjectCast<CVXCmdPoint>(const_cast<CVXCmd*>(last));
    return point ? TPoint{point->pt.x, point->pt.y} : TPoint{-1, -1};
  }

  // Collects the texts in the order they were reported. Tests clear it before the script whose
  // reports they compare, since earlier scripts may have added some.
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  // Positions for the members' centre, as the game gives them.
  CVXMapObjListPositions positions;
};

using TQmQueues = std::vector<std::vector<std::string>>;
// Gathers the queues in squad order, so a single comparison covers the members and the order of
// their commands.
TQmQueues QmQueuesOf(const std::vector<CVXScriptObj*>& objects) {
  TQmQueues out;
  for (const CVXScriptObj* object : objects) out.push_back(scriptobj_test::ScriptObjTest::QueueOf(*object));
  return out;
}

// ------------------------------------------------------------ the query value

struct TQmUnassignedCase {
  const char* script;
  i32 result;
  const char* function;
};

// None of these scripts assigns q. Each call must give its fixed answer, report exactly once under
// its own name and let the script run on: the list case adds 10 to an empty list's count to show
// that the next statement is still reached.
TEST_F(QueryMethodsTest, AnUnassignedQueryAnswersTheInvalidResultsAndChangesNoCount) {
  Squad("QmSoldier", {{100, 100}});
  const TQmUnassignedCase cases[] = {
      {"return q.count();", 0, "Query::count"},
      {"return q.IsEmpty();", 1, "Query::IsEmpty"},
      {"return q.IsValid();", 0, "Query::IsValid"},
      {"l = q.GetObjList(); return l.count() + 10;", 10, "Query::GetObjList"},
      {"return H(q.NearestObj(p));", HANDLE_NONE, "Query::NearestObj"},
      {"return q.Damage(5);", 0, "Query::Damage"},
  };
  for (const TQmUnassignedCase& c : cases) {
    SCOPED_TRACE(c.script);
    reports.clear();
    // Taken before the script, so the check holds that a failing call neither takes nor drops a
    // reference on a group it was never given.
    const i32 refs = SquadRefs();
    EXPECT_EQ(QmRun(c.script), c.result);
    EXPECT_EQ(reports, std::vector<std::string>{std::string("The function '") + c.function +
                                                "' called for an uninitialized or invalid object."});
    EXPECT_EQ(SquadRefs(), refs);
  }
}

TEST_F(QueryMethodsTest, AssignmentReleasesTheVariablesOldQuery) {
  // Both groups exist beforehand with the registry's reference alone. After the second assignment
  // "first" is back at 1 and "second" is at 2, so 1 * 10 + 2 gives 12. In the next script the null
  // value frees "first" again and IsValid answers 0, giving 10.
  GroupNamed("first", true);
  GroupNamed("second", true);
  // Inside the script: the first query is let go when the second comes in.
  EXPECT_EQ(QmRun("q = G(\"first\"); q = G(\"second\"); return Refs(\"first\") * 10 + Refs(\"second\");"), 12);
  // A value without a query leaves the variable without one.
  EXPECT_EQ(QmRun("q = G(\"first\"); q = NoQuery(); return Refs(\"first\") * 10 + q.IsValid();"), 10);
  // The registry's reference is all that is left.
  EXPECT_EQ(GroupNamed("first", false)->refcount, 1);
  EXPECT_EQ(GroupNamed("second", false)->refcount, 1);
}

// ------------------------------------------------------------ owners and health

TEST_F(QueryMethodsTest, SetPlayerCountsPlayersFromOneAndRefusesTheRest) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {200, 100}});
  struct TCase {
    i32 player;
    i32 index;  // the owner index afterwards
    bool refused;
  };
  // The cases run in turn on the same squad, so a refused player leaves the index from the last
  // accepted one: player 16 set 15, and 0, 17 and -3 keep it. Valid players run from 1 to 16 and
  // are stored one lower.
  const TCase cases[] = {{1, 0, false}, {16, 15, false}, {0, 15, true}, {17, 15, true}, {-3, 15, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.player);
    reports.clear();
    RunOnSquad("q.SetPlayer(" + std::to_string(c.player) + "); return 0;");
    for (const CVXScriptObj* object : squad) EXPECT_EQ(object->GetPlayerIndex(), c.index);
    // A refusal is reported once for the call, not once for each of the two members.
    EXPECT_EQ(reports.size(), c.refused ? 1u : 0u);
  }
  EXPECT_EQ(SquadRefs(), 1);
}

TEST_F(QueryMethodsTest, DamageCountsTheMembersItKillsAndDropsThem) {
  // Damage of 10 takes the first from 5 to below zero and the second from 100 to 90. The third was
  // dead before the call, so the answer is 1, yet both dead members have left the group
  // afterwards.
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {200, 100}, {300, 100}});
  squad[0]->health = 5;    // dies of the blow
  squad[1]->health = 100;  // survives
  squad[2]->Die();         // already dead: not counted again
  EXPECT_EQ(RunOnSquad("return q.Damage(10);"), 1);
  EXPECT_EQ(squad[1]->health, 90);
  EXPECT_EQ(SquadMembers(), std::vector<THandle>{squad[1]->handle});
}

TEST_F(QueryMethodsTest, HealNeverLowersHealthAndStopsAtTheMaximum) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}});
  struct TCase {
    i32 amount;
    i32 health;
  };
  // Starting from 70, adding 50 would reach 120 and is held at 100. The largest int would overflow
  // a plain 32-bit sum and must also end at 100, while -30 changes nothing.
  const TCase cases[] = {{-30, 70}, {0, 70}, {20, 90}, {50, 100}, {0x7FFFFFFF, 100}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.amount);
    // Reset for each case, so that one case's healing does not carry into the next.
    squad[0]->health = 70;
    RunOnSquad("q.Heal(" + std::to_string(c.amount) + "); return 0;");
    EXPECT_EQ(squad[0]->health, c.health);
  }
}

TEST_F(QueryMethodsTest, EraseLeavesBuildingsAndDropsTheErased) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {200, 100}});
  // Only the second member is marked as a building, so it is the one Erase has to spare.
  squad[1]->AddFlags(MAPOBJ_BUILDING);
  // The handle is saved beforehand because the pointer in squad[0] must not be read once the
  // object has been erased.
  const THandle gone = squad[0]->handle;
  RunOnSquad("q.Erase(); return 0;");
  EXPECT_EQ(HandleGet(gone), nullptr);
  EXPECT_EQ(SquadMembers(), std::vector<THandle>{squad[1]->handle});
}

// ------------------------------------------------------------ orders

TEST_F(QueryMethodsTest, OffsetOrdersKeepTheMembersFormationAroundTheTarget) {
  // The centre of the two members is (200, 100), so they stand 100 to the left and 100 to the
  // right of it. Around the target (1000, 1000) that gives 900 and 1100 on x, with the same y for
  // both.
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}});
  RunOnSquad("p = Point(1000, 1000); q.AddCommandOffset(false, \"move\", p); return 0;");
  // The Add form leaves the running "idle" in front; the move only waits behind it.
  EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"idle", "move"}, {"idle", "move"}}));
  EXPECT_EQ(LastPoint(*squad[0]), (TPoint{900, 1000}));
  EXPECT_EQ(LastPoint(*squad[1]), (TPoint{1100, 1000}));
  // The Set form clears the queue and runs the order next.
  RunOnSquad("p = Point(2000, 500); q.SetCommandOffset(\"move\", p); return 0;");
  // The Set form's new order takes over when time moves on, so the queue is compared after a step.
  RunTo(Now() + 1);
  EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"move"}, {"move"}}));
  EXPECT_EQ(LastPoint(*squad[0]), (TPoint{1900, 500}));
  EXPECT_EQ(LastPoint(*squad[1]), (TPoint{2100, 500}));
  // A far-off point wraps around the plane instead of overflowing.
  RunOnSquad("p = Point(0 - 2147483647 - 1, 500); q.AddCommandOffset(false, \"move\", p); return 0;");
  // The target x is the smallest 32-bit int, written as a subtraction because its magnitude does
  // not fit a positive int. Going 100 further left wraps to 2147483647 - 99; going 100 right stays
  // in range at -2147483647 + 99.
  EXPECT_EQ(LastPoint(*squad[0]).x, 2147483647 - 99);
  EXPECT_EQ(LastPoint(*squad[1]).x, 0 - 2147483647 + 99);
}

TEST_F(QueryMethodsTest, CommandFunctionsQueueEndAndClearOrders) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}});
  // The first argument chooses the place: false appends at the end, true puts the order directly
  // behind the running one. So "guard", though given second, comes before "drill".
  RunOnSquad("q.AddCommand(false, \"drill\"); q.AddCommand(true, \"guard\", o); return 0;", squad[1]->handle);
  EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"idle", "guard", "drill"}, {"idle", "guard", "drill"}}));
  // Clearing removes the waiting orders and keeps the one that is running.
  RunOnSquad("q.ClearCommands(); return 0;");
  EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"idle"}, {"idle"}}));
  RunOnSquad("p = Point(7, 8); q.SetCommand(\"move\", p); return 0;");
  RunTo(Now() + 1);
  EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"move"}, {"move"}}));
  EXPECT_EQ(LastPoint(*squad[0]), (TPoint{7, 8}));
  // Ends the running move. With nothing queued behind it, the members are back at "idle" after the
  // next step.
  RunOnSquad("q.KillCommand(); return 0;");
  RunTo(Now() + 1);
  EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"idle"}, {"idle"}}));
  EXPECT_EQ(SquadRefs(), 1);
}

// One faulty order call, with the reports it must give and the text it must leave in the debug log
// instead, if there is one.
struct TQmOrderReportCase {
  const char* script;
  std::vector<std::string> reports;
  const char* logged;  // a line the debug log holds afterwards, "" none
};

// A missing command is reported to the sink for the plain and the point forms, but the object form
// writes to the debug log and reports nothing. An object parameter that names nothing is reported
// before any command is looked up.
TEST_F(QueryMethodsTest, MissingMethodsAndTargetsAreReportedAndNothingIsQueued) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}});
  const TQmOrderReportCase cases[] = {
      {"q.AddCommand(false, \"dance\");", {"Query::AddCommand - Command dance not found"}, ""},
      {"q.AddCommand(true, \"dance\", p);", {"Query::AddCommand - Command dance not found"}, ""},
      {"q.AddCommandOffset(true, \"dance\", p);", {"Query::AddCommandOffset - Command dance not found"}, ""},
      {"q.AddCommand(true, \"guard\", none);",
       {"Parameter #2 in function 'Query::AddCommand' is uninitialized or invalid object."},
       ""},
      {"q.AddCommand(true, \"dance\", o);", {}, "Query::AddCommandObject - Command dance not found"},
      {"q.SetCommand(\"guard\", none);",
       {"Parameter #2 in function 'Query::SetCommand' is uninitialized or invalid object."},
       ""},
  };
  for (const TQmOrderReportCase& c : cases) {
    SCOPED_TRACE(c.script);
    reports.clear();
    (void)TakeLog();
    QmRun(std::string("q = G(\"squad\"); ") + c.script + " return 0;", squad[0]->handle);
    EXPECT_EQ(reports, c.reports);
    // Holds for the Set case too: with an invalid target the running "idle" is not ended either.
    EXPECT_EQ(QmQueuesOf(squad), (TQmQueues{{"idle"}}));
    // The log is searched only when the case names a line; it was emptied before the script, so a
    // match comes from this call.
    if (*c.logged) {
      EXPECT_NE(TakeLog().find(c.logged), std::string::npos);
    }
  }
  // The Set form with a missing method still ends the running order.
  QmRun("q = G(\"squad\"); q.SetCommand(\"dance\", o); return 0;", squad[0]->handle);
  // The command is missing, so nothing new was queued; after a step the soldier has a single
  // command again and is not left with an empty queue.
  RunTo(Now() + 1);
  EXPECT_EQ(squad[0]->GetCommandCount(), 1);
  EXPECT_NE(TakeLog().find("Query::SetCommandObject - Command dance not found"), std::string::npos);
  EXPECT_EQ(SquadRefs(), 1);
}

TEST_F(QueryMethodsTest, InTheEditorTheCommandFunctionsChangeNoQueue) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}});
  // The squad is made and started before the editor mode is set, so this is the queue of normally
  // running members.
  const TQmQueues before = QmQueuesOf(squad);
  TServiceScope<IVXWorldMode, TQmEditor> editor(g_WorldMode);
  const char* calls[] = {
      "q.ClearCommands();",
      "q.KillCommand();",
      "q.AddCommand(false, \"drill\");",
      "q.AddCommand(false, \"move\", p);",
      "q.AddCommand(false, \"guard\", o);",
      "q.AddCommandOffset(false, \"move\", p);",
      "q.SetCommand(\"drill\");",
      "q.SetCommand(\"move\", p);",
      "q.SetCommand(\"guard\", o);",
      "q.SetCommandOffset(\"move\", p);",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    QmRun(std::string("q = G(\"squad\"); p = Point(50, 60); ") + call + " return 0;", squad[1]->handle);
    // A step of time passes before the comparison, because an order that had been ended would only
    // show as a change then.
    RunTo(Now() + 1);
    EXPECT_EQ(QmQueuesOf(squad), before);
    EXPECT_EQ(SquadRefs(), 1);
  }
}

TEST_F(QueryMethodsTest, AreaOrdersSendEachMemberToItsOwnPointOfTheArea) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}, {500, 100}});
  // The area is made at no particular point; its extent comes from the rectangle set below.
  auto* area = ObjectCast<CVXArea>(Make("QmArea", 0, g_NoPoint));
  ASSERT_NE(area, nullptr);
  area->SetRect({1000, 1000, 1800, 1400});
  (void)area->SetName("Meadow");
  // The scripts find the area by name, so the test stops here if the lookup does not lead back to
  // this object.
  ASSERT_EQ(GetAreaByName("Meadow"), area);
  RunOnSquad("MoveToArea(q, \"Meadow\"); return 0;");
  RunTo(Now() + 1);
  std::vector<TPoint> points;
  for (CVXScriptObj* member : squad) {
    EXPECT_EQ(QueueOf(*member), std::vector<std::string>{"move"});
    const TPoint p = LastPoint(*member);
    EXPECT_TRUE(p.x >= 1000 && p.x <= 1800 && p.y >= 1000 && p.y <= 1400) << p.x << ", " << p.y;
    points.push_back(p);
  }
  // Fails only if the three points are identical. Two members may share a point, since each is
  // picked separately inside the rectangle.
  EXPECT_FALSE(points[0] == points[1] && points[1] == points[2]);
  // Attacking uses the command "advance" where moving uses "move", and it replaces the earlier
  // order instead of joining the queue behind it.
  RunOnSquad("AttackArea(q, \"Meadow\"); return 0;");
  RunTo(Now() + 1);
  for (CVXScriptObj* member : squad) EXPECT_EQ(QueueOf(*member), std::vector<std::string>{"advance"});
  reports.clear();
  RunOnSquad("MoveToArea(q, \"Swamp\"); return 0;");
  // MoveToArea and AttackArea share one message for an unknown area, which names them both.
  EXPECT_EQ(reports, std::vector<std::string>{"Could not find area named 'Swamp' in function 'Query::AttackArea or "
                                              "Query::MoveToArea'. Check the spelling."});
  EXPECT_EQ(SquadRefs(), 1);
}

TEST_F(QueryMethodsTest, TheDefaultCommandGoesToTheDispatchWithTheLiveMembers) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}, {500, 100}});
  TServiceScope<IVXObjListOrders, TQmDefaultOrders> orders(g_ObjListOrders);
  // Dies while still a group member, so the list handed on must leave it out: the first and third
  // remain, in their order.
  squad[1]->Die();
  // The two bools differ so that a swap of replace and modifier on the way to the dispatch would
  // be noticed.
  QmRun("q = G(\"squad\"); p = Point(5, 6); q.AddDefCmd(p, o, true, false); return 0;", squad[2]->handle);
  EXPECT_EQ(orders.impl.members, (std::vector<THandle>{squad[0]->handle, squad[2]->handle}));
  EXPECT_EQ(orders.impl.at.x, 5);
  EXPECT_EQ(orders.impl.at.y, 6);
  EXPECT_EQ(orders.impl.target, squad[2]->handle);
  EXPECT_TRUE(orders.impl.replace);
  EXPECT_FALSE(orders.impl.modifier);
  // A target that names no object goes as none.
  RunOnSquad("q.AddDefCmd(p, none, false, true); return 0;");
  EXPECT_EQ(orders.impl.target, HANDLE_NONE);
  EXPECT_TRUE(orders.impl.modifier);
}

TEST_F(QueryMethodsTest, FaceTurnsTheMembersAndEndsTheirOrders) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}});
  // The soldier stands at (100, 100) and the point lies straight along y, so x must be 0 and y
  // positive. The drill queued just before must be gone as well.
  RunOnSquad("q.AddCommand(false, \"drill\"); p = Point(100, 900); q.Face(p); return 0;");
  RunTo(Now() + 1);
  EXPECT_EQ(squad[0]->GetDirection().x, 0);
  EXPECT_GT(squad[0]->GetDirection().y, 0);
  EXPECT_EQ(QueueOf(*squad[0]), std::vector<std::string>{"idle"});
}

// ------------------------------------------------------------ units

TEST_F(QueryMethodsTest, ExperienceIsSharedWithTheRemainderToTheFirstUnit) {
  // One squad, the amount given, and what each member should hold afterwards.
  struct TCase {
    const char* what;
    std::vector<const char*> classes;
    i32 amount;
    std::vector<i32> experience;  // of each member afterwards (-1: no unit)
    size_t reports;
  };
  // Ten among three is 3 each with 1 left over, which goes to the first unit. The soldier still
  // counts in the division: the footmen get 4 and 3, and the share of 3 that falls to it is lost.
  const TCase cases[] = {
      {"three units", {"QmFootman", "QmFootman", "QmFootman"}, 10, {4, 3, 3}, 0},
      {"a script object shares but takes nothing", {"QmSoldier", "QmFootman", "QmFootman"}, 10, {-1, 4, 3}, 0},
      {"no member", {}, 10, {}, 0},
      {"a negative amount is refused", {"QmFootman", "QmFootman"}, -7, {0, 0}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes the registries anew, so "squad" starts empty; otherwise the members of the case before
    // would still be in it and change the shares.
    ClearNameRegistries();
    CreateNameRegistries();
    std::vector<CVXScriptObj*> squad;
    CVXGroupQuery* group = GroupNamed("squad", true);
    for (const char* className : c.classes) {
      squad.push_back(Make(className, 2, {100, 100}));
      group->Add(squad.back());
    }
    reports.clear();
    RunOnSquad("DistributeExperience(q, " + std::to_string(c.amount) + "); return 0;");
    for (size_t n = 0; n < squad.size(); ++n) {
      const CVXUnit* unit = Unit(squad[n]);
      EXPECT_EQ(unit ? unit->experience : -1, c.experience[n]) << n;
    }
    EXPECT_EQ(reports.size(), c.reports);
  }
}

TEST_F(QueryMethodsTest, FoodHoldersPartyFeedingAndMessengers) {
  const std::vector<CVXScriptObj*> squad = Squad("QmFootman", {{100, 100}, {300, 100}, {500, 100}});
  TServiceScope<IVXPlaceSettlements, TQmSettlements> settlements(g_PlaceSettlements);
  TServiceScope<IVXUnitGame, TQmParty> party(g_UnitGame);

  RunOnSquad("q.SetFood(4); return 0;");
  for (CVXScriptObj* member : squad) EXPECT_EQ(Unit(member)->food, 4);
  reports.clear();
  // A negative amount is reported and refused as a whole: the members keep the 4 from the call
  // before.
  RunOnSquad("q.SetFood(-1); return 0;");
  EXPECT_EQ(reports, std::vector<std::string>{"Query::SetFood: the parameter should be positive!"});
  EXPECT_EQ(Unit(squad[0])->food, 4);

  // Handle 900 is what the settlement service answers for Riverford. Two of the three units carry
  // it, hence the count of 2.
  Unit(squad[0])->holder = 900;
  Unit(squad[2])->holder = 900;
  EXPECT_EQ(RunOnSquad("return q.InHolder(\"Riverford\");"), 2);
  reports.clear();
  EXPECT_EQ(RunOnSquad("return q.InHolder(\"Nowhere\");"), 0);
  EXPECT_EQ(reports,
            std::vector<std::string>{
                "Could not find settlement named 'Nowhere' in function 'Query::InHolder'. Check the spelling."});
  // Takes the holder off again, so the calls that follow work on units outside any holder.
  Unit(squad[0])->holder = HANDLE_NONE;
  Unit(squad[2])->holder = HANDLE_NONE;

  RunOnSquad("q.SetParty(true); q.SetParty(false); return 0;");
  const std::string a = std::to_string(squad[0]->handle);
  const std::string b = std::to_string(squad[1]->handle);
  const std::string c = std::to_string(squad[2]->handle);
  // The members are visited in group order, and the first call is finished with the whole squad
  // before the second one begins.
  EXPECT_EQ(party.impl.calls, (std::vector<std::string>{"+" + a, "+" + b, "+" + c, "-" + a, "-" + b, "-" + c}));

  // Switched off first and then on, so both directions are seen whatever the class starts with.
  RunOnSquad("q.SetFeeding(false); return 0;");
  for (CVXScriptObj* member : squad) EXPECT_EQ(Unit(member)->HasFlag(UNITFLAG_FEEDS), 0u);
  RunOnSquad("q.SetFeeding(true); return 0;");
  for (CVXScriptObj* member : squad) EXPECT_NE(Unit(member)->HasFlag(UNITFLAG_FEEDS), 0u);

  // The messenger bit follows into the cell's mask and out of it again.
  TVXMapCell* cell = squad[0]->Cell;
  // The cell is kept from before the call, so its mask can be compared with the object's own flags
  // after each change.
  ASSERT_NE(cell, nullptr);
  RunOnSquad("q.SetMessengerStatus(true); return 0;");
  EXPECT_NE(squad[0]->dwFlags & SCRIPTOBJ_MESSENGER, 0u);
  EXPECT_NE(cell->Flags & SCRIPTOBJ_MESSENGER, 0u);
  RunOnSquad("q.SetMessengerStatus(false); return 0;");
  EXPECT_EQ(squad[0]->dwFlags & SCRIPTOBJ_MESSENGER, 0u);
  EXPECT_EQ(cell->Flags & SCRIPTOBJ_MESSENGER, 0u);
  EXPECT_EQ(SquadRefs(), 1);
}

TEST_F(QueryMethodsTest, FunctionsThatRefuseAnEmptyQuerySayWhich) {
  // The group exists but has no members, so q is valid. This is a different case from an
  // unassigned query and has its own message.
  GroupNamed("squad", true);
  const char* functions[] = {"SetParty(true)", "SetMessengerStatus(true)", "SetFeeding(true)"};
  for (const char* call : functions) {
    SCOPED_TRACE(call);
    reports.clear();
    RunOnSquad(std::string("q.") + call + "; return 0;");
    // Cuts the call at its bracket, so "SetParty(true)" gives the name SetParty that the report
    // must contain.
    const std::string name = std::string(call).substr(0, std::string(call).find('('));
    EXPECT_EQ(reports, std::vector<std::string>{"The function 'Query::" + name + "' was called for an empty query"});
  }
  reports.clear();
  EXPECT_EQ(RunOnSquad("d = q.GetAverageDirection(); return d.x * 100 + d.y;"), 0);
  EXPECT_EQ(reports,
            std::vector<std::string>{"The function 'Query::GetAverageDirection' was called for an empty query"});
}

TEST_F(QueryMethodsTest, TheAverageDirectionTruncatesTowardZero) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{500, 500}, {600, 500}, {700, 500}});
  squad[0]->FaceTowards({500, 0});     // (0, -1)
  squad[1]->FaceTowards({600, 0});     // (0, -1)
  squad[2]->FaceTowards({1700, 500});  // (1, 0)
  const TPoint a = squad[0]->GetDirection();
  const TPoint b = squad[1]->GetDirection();
  const TPoint c = squad[2]->GetDirection();
  // The expected value uses C++ integer division, which drops the fraction toward zero: a sum of
  // -2 over three members gives 0, where rounding down would give -1.
  const i32 x = (a.x + b.x + c.x) / 3;
  const i32 y = (a.y + b.y + c.y) / 3;
  // Packs x and y into the one int a script can return; the expected side is packed the same way,
  // so a negative y does no harm.
  EXPECT_EQ(RunOnSquad("d = q.GetAverageDirection(); return d.x * 100000 + d.y;"), x * 100000 + y);
}

// ------------------------------------------------------------ nearest

TEST_F(QueryMethodsTest, NearestObjPicksTheEarlierOfEqualDistances) {
  // The first member stands far off, so an answer that simply took the first of the group would be
  // noticed.
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{1000, 100}, {100, 100}, {100, 300}, {300, 100}});
  // Not in the group, and 50 away from the member at (1000, 100), which is therefore the nearest
  // when the script passes this object as o.
  const CVXScriptObj* outsider = Make("QmSoldier", 2, {950, 100});
  struct TCase {
    const char* call;
    i32 handle;
  };
  // From (200, 200) the members at (100, 100), (100, 300) and (300, 100) are each 100 away on both
  // axes. The tie goes to the one added first, squad[1]. Method and free function must agree.
  const TCase cases[] = {
      {"return H(q.NearestObj(p));", squad[1]->handle},
      {"return H(NearestObj(q, p));", squad[1]->handle},
      // (200, 200) is as far from every small-x member: the first of them wins.
      {"p = Point(200, 200); return H(NearestObj(q, p));", squad[1]->handle},
      {"return H(q.NearestObj(o));", squad[0]->handle},
      {"return H(NearestObj(q, o));", squad[0]->handle},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(QmRun(std::string("q = G(\"squad\"); p = Point(90, 90); ") + c.call, outsider->handle), c.handle);
  }
  reports.clear();
  EXPECT_EQ(RunOnSquad("return H(q.NearestObj(none));"), HANDLE_NONE);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "Parameter #1 in function 'Query::NearestObj' is uninitialized or invalid object."});
  // With new registries G makes "squad" again without members, and the nearest of nobody is no
  // object.
  ClearNameRegistries();
  CreateNameRegistries();
  EXPECT_EQ(RunOnSquad("return H(q.NearestObj(p));"), HANDLE_NONE);
  EXPECT_EQ(SquadRefs(), 1);
}

// ------------------------------------------------------------ groups

TEST_F(QueryMethodsTest, GroupMembershipChangesThroughTheQuery) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}, {500, 100}});
  const std::vector<THandle> all = SquadMembers();
  // Neither group exists yet: AddToGroup makes it, as the lookup below finds "guards" without
  // creating it.
  RunOnSquad("q.AddToGroup(\"guards\"); q.AddToGroup(\"watch\"); return 0;");
  EXPECT_EQ(GroupNamed("guards", false)->result.handles.size(), 3u);
  // Removing the query from its own group empties it, every member visited.
  RunOnSquad("q.RemoveFromGroup(\"squad\"); return 0;");
  EXPECT_EQ(SquadMembers(), std::vector<THandle>{});
  reports.clear();
  RunOnSquad("q.RemoveFromGroup(\"nobody\"); return 0;");
  EXPECT_EQ(reports,
            std::vector<std::string>{
                "Could not find group named 'nobody' in function 'Query::RemoveFromGroup'. Check the spelling."});
  // The query is the group "guards" itself, so its own list shrinks while its members are being
  // taken out. "watch" must be emptied by the same call, though the script never names it.
  QmRun("q = G(\"guards\"); q.RemoveFromAllGroups(); return 0;");
  EXPECT_EQ(GroupNamed("guards", false)->result.handles.size(), 0u);
  EXPECT_EQ(GroupNamed("watch", false)->result.handles.size(), 0u);
  // No members and IsEmpty true give 0 * 10 + 1.
  EXPECT_EQ(QmRun("q = G(\"guards\"); return q.count() * 10 + q.IsEmpty();"), 1);
  (void)all;
  EXPECT_EQ(GroupNamed("guards", false)->refcount, 1);
}

TEST_F(QueryMethodsTest, CountContainsAndTheListCopyLeaveOutTheDead) {
  const std::vector<CVXScriptObj*> squad = Squad("QmSoldier", {{100, 100}, {300, 100}, {500, 100}});
  // Still belongs to the group at first, but the calls below must treat it as absent.
  squad[1]->Die();
  EXPECT_EQ(RunOnSquad("return q.count();"), 2);
  EXPECT_EQ(RunOnSquad("return q.Contains(o);", squad[0]->handle), 1);
  EXPECT_EQ(RunOnSquad("return q.Contains(o);", squad[1]->handle), 0);
  // Clearing the list must not touch the query, because the script gets a copy: two living members
  // and an empty list give 2 * 10 + 0.
  EXPECT_EQ(RunOnSquad("l = q.GetObjList(); l.Clear(); return q.count() * 10 + l.count();"), 20);
  EXPECT_EQ(RunOnSquad("return q.IsValid() * 10 + q.IsEmpty();"), 10);
  EXPECT_EQ(SquadRefs(), 1);
}

// ------------------------------------------------------------ references

// A script calling one function for each Query function the machine knows,
// with q first and plain values after it.
std::string QmCallOf(const TScriptFuncDesc& desc) {
  // A name such as "Query::Heal" becomes a method call on q, and a name without a scope becomes a
  // free call with q as its first argument.
  const std::string name = desc.name;
  std::string args;
  // Starts at 1 because argument 0 is the query itself, which the call form below puts in place.
  for (u16 n = 1; n < desc.argCount; ++n) {
    args += n > 1 ? ", " : "";
    switch (desc.argTypes[n]) {
      case SCRIPT_TYPE_INT:
        args += "1";
        break;
      case SCRIPT_TYPE_BOOL:
        args += "false";
        break;
      case SCRIPT_TYPE_STR:
        args += "\"squad\"";
        // Any string parameter gets "squad". It names a real group for the group functions; where
        // a command or a place is wanted, the call takes its not-found path instead, which must
        // release the query too.
        break;
      case SCRIPT_TYPE_POINT:
        args += "p";
        break;
      default:
        args += "o";
        break;
    }
  }
  const size_t colons = name.find("::");
  std::string call = colons == std::string::npos ? name + "(q" + (args.empty() ? "" : ", ") + args + ")"
                                                 : "q." + name.substr(colons + 2) + "(" + args + ")";
  // A result is stored in the declared variable of its type, a void call stands alone, and the
  // remaining types such as int go to i.
  if (desc.resultType == SCRIPT_TYPE_OBJLIST) return "l = " + call + ";";
  if (desc.resultType == SCRIPT_TYPE_POINT) return "d = " + call + ";";
  if (desc.resultType == SCRIPT_TYPE_OBJ) return "r = " + call + ";";
  if (desc.resultType == SCRIPT_TYPE_VOID) return call + ";";
  return "i = " + call + ";";
}

// Goes through the machine's own function table, so a newly registered function that takes a query
// first is checked without being listed here. A parameter type that QmCallOf does not know is
// passed o, so a new type needs a case there.
TEST_F(QueryMethodsTest, EveryFunctionReleasesTheQueryItWasGiven) {
  u32 checked = 0;
  for (const TScriptFuncDesc& desc : g_ScriptVM.GetTables().functions) {
    // Functions that do not take a query first are passed over, and so is "=", whose name cannot
    // be written as the call QmCallOf builds.
    if (desc.argCount == 0 || desc.argTypes[0] != SCRIPT_TYPE_QUERY || std::string(desc.name) == "=") continue;
    // Fresh members each time: some functions erase or kill them.
    const THandle other = Squad("QmFootman", {{100, 100}, {300, 100}})[0]->handle;
    // An erasing function can leave o naming nothing by the second pass; the counts have to hold
    // then as well.
    for (bool valid : {true, false}) {
      const std::string call = QmCallOf(desc);
      SCOPED_TRACE(call + (valid ? " on the squad" : " on no query"));
      const std::string script = std::string(valid ? "q = G(\"squad\");" : "") +
                                 " p = Point(150, 150); i = Refs(\"squad\"); " + call + " return Refs(\"squad\");";
      // While the script runs, q holds one reference beside the registry's.
      EXPECT_EQ(QmRun(script, other), valid ? 2 : 1);
      // When the script has ended, q has given its reference back. A function that kept one would
      // leave 2 here and 3 inside the script; one that released twice would show 1 inside.
      EXPECT_EQ(SquadRefs(), 1);
    }
    ++checked;
  }
  // Fails if the filter matched no function, since the loop would then have passed without testing
  // anything.
  EXPECT_GT(checked, 0u);
}

}  // namespace
