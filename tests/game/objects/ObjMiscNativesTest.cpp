// The "Obj::" functions of groups, names, the local selection, animation and
// debug output, run from scripts on fixture objects.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

// Keeps console output as lines, so a test can compare what the scripts printed.
struct TObjMiscConsole : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// The context is the vector given at registration, here the fixture's reports, so each report
// lands there in order.
void ObjMiscCollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// Lends its own animation table to the Soldier class and catches script reports and console lines.
// Both loans point into the fixture and have to be taken back in TearDown before its members are
// destroyed.
class ObjMiscNativesTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the classes are used.
    if (HasFatalFailure()) return;
    // Animation 1 (script 2) lasts 400 with its action moment at 150.
    entity.anims[1] = {.present = true, .startState = 1, .endState = 1, .duration = 400, .actionTime = 150, .step = 1};
    soldierClass = classes->FindClass("Soldier");
    ASSERT_NE(soldierClass, nullptr);
    soldierClass->entity = &entity;
    previousSink = SetScriptReportSink(&ObjMiscCollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    soldierClass->entity = nullptr;
    ScriptObjTest::TearDown();
  }
  // Slot 0 is the local player, which scripts call player 1.
  std::vector<THandle> LocalSelection() { return players->players[0].selection.GetHandles(); }

  TVXEntityDesc entity;
  CVXScriptClass* soldierClass = nullptr;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  TServiceScope<IVXNotificationParts, TObjMiscConsole> console{g_NotificationParts};
};

// The steps run in order on the same two objects, and each starts from the groups the earlier ones
// left. Where two answers are joined, red is the tens digit and blue the units, so 1 means in blue
// only.
TEST_F(ObjMiscNativesTest, GroupsAreMadeByNameAndLeftOneByOneOrAllAtOnce) {
  const THandle a = Make("Soldier")->handle;
  const THandle b = Make("Soldier")->handle;
  const struct {
    const char* what;
    const char* text;
    THandle object;
    i32 want;
  } steps[] = {
      {"no group yet", "return o.IsInGroup(\"red\");", a, 0},
      {"joining makes the group", "o.AddToGroup(\"red\"); o.AddToGroup(\"blue\"); return o.IsInGroup(\"red\");", a, 1},
      {"another object is not in it", "return o.IsInGroup(\"red\");", b, 0},
      {"names are exact", "return o.IsInGroup(\"Red\");", a, 0},
      {"leaving one group", "o.RemoveFromGroup(\"red\"); return o.IsInGroup(\"red\") * 10 + o.IsInGroup(\"blue\");", a,
       1},
      {"leaving a group that does not exist", "o.RemoveFromGroup(\"green\"); return 1;", a, 1},
      {"leaving all",
       "o.AddToGroup(\"red\"); o.RemoveFromAllGroups(); "
       "return o.IsInGroup(\"red\") * 10 + o.IsInGroup(\"blue\");",
       a, 0},
      {"an invalid object is in no group", "return o.IsInGroup(\"red\");", HANDLE_NONE, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(RunObjIntScript(step.text, step.object), step.want);
  }
  // Red and blue stay registered although both are empty by now, and neither asking for "Red" nor
  // leaving "green" has made an entry.
  EXPECT_EQ(g_pGroupRegistry->GetEntries().size(), 2u);
  // Just two steps report: leaving the unknown group and asking an invalid object. Asking about a
  // group that does not exist answers 0 silently.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("'green'"), std::string::npos);
  EXPECT_EQ(reports[1], "The function 'Obj::IsInGroup' called for an uninitialized or invalid object.");
}

TEST_F(ObjMiscNativesTest, SetNameNamesTheObject) {
  CVXScriptObj* object = Make("Soldier");
  EXPECT_EQ(RunObjIntScript("o.SetName(\"captain\"); return 1;", object->handle), 1);
  EXPECT_EQ(object->GetName(), "captain");
  // An empty name is accepted and takes the old one away.
  EXPECT_EQ(RunObjIntScript("o.SetName(\"\"); return 1;", object->handle), 1);
  EXPECT_EQ(object->GetName(), "");
}

TEST_F(ObjMiscNativesTest, SelectionFollowsTheLocalPlayerOnly) {
  CVXScriptObj* a = Make("Soldier");
  CVXScriptObj* b = Make("Soldier");
  // Damage of one more than its health kills it; its handle is still read for the step with the
  // dead object.
  CVXScriptObj* dead = Make("Soldier");
  (void)dead->Damage(dead->health + 1);
  // The selection carries over from step to step, so the order of the rows matters: the wanted
  // list is the whole selection after the step, oldest member first.
  const struct {
    const char* what;
    const char* text;
    THandle object;
    std::vector<THandle> want;
  } steps[] = {
      {"another player's selection is not ours", "o.Select(2); return 1;", a->handle, {}},
      {"the local player is 1", "o.Select(1); return 1;", a->handle, {a->handle}},
      {"a second one joins behind", "o.Select(1); return 1;", b->handle, {a->handle, b->handle}},
      {"a dead object never joins", "o.Select(1); return 1;", dead->handle, {a->handle, b->handle}},
      {"deselect for another player", "o.Deselect(2); return 1;", a->handle, {a->handle, b->handle}},
      {"deselect for the local player", "o.Deselect(1); return 1;", a->handle, {b->handle}},
      {"deselect without a player", "o.Deselect(); return 1;", b->handle, {}},
      {"clear for another player", "o.Select(1); ClearSelection(3); return 1;", a->handle, {a->handle}},
      {"clear for the local player", "ClearSelection(1); return 1;", a->handle, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(RunObjIntScript(step.text, step.object), 1);
    EXPECT_EQ(LocalSelection(), step.want);
    // The selected flag sits exactly on the members.
    for (CVXScriptObj* object : {a, b}) {
      // Both living objects are looked at after each step, so a flag left behind on a deselected
      // object fails too.
      const bool member = std::find(step.want.begin(), step.want.end(), object->handle) != step.want.end();
      EXPECT_EQ((object->dwFlags & MAPOBJ_SELECTED) != 0, member);
    }
  }
}

TEST_F(ObjMiscNativesTest, GetSelectionListsTheSelectionInOrder) {
  CVXScriptObj* a = Make("Soldier");
  CVXScriptObj* b = Make("Soldier");
  EXPECT_EQ(RunObjIntScript("return _GetSelection().count();", HANDLE_NONE), 0);
  // Here o is a and p is b. Selecting p first puts b in front, and -1 would mean that one of the
  // two is missing from the list.
  EXPECT_EQ(RunObjsIntScript("p.Select(1); o.Select(1); "
                             "if (_GetSelection().Contains(o) && _GetSelection().Contains(p)) "
                             "return _GetSelection().count(); return -1;",
                             {a->handle, b->handle}),
            2);
  EXPECT_EQ(LocalSelection(), (std::vector<THandle>{b->handle, a->handle}));
}

TEST_F(ObjMiscNativesTest, AnimationsAreCountedFromOneAndTimedFromNow) {
  CVXScriptObj* object = Make("Soldier");
  const THandle h = object->handle;
  EXPECT_EQ(RunObjIntScript("return o.GetAnim();", h), 0);
  EXPECT_EQ(RunObjIntScript("return o.TimeToAnimFinish() + o.TimeToActionMoment();", h), 0);
  // Three questions were asked without a running animation, and two reports came of them.
  EXPECT_EQ(reports.size(), 2u);
  // Animation 2 lasts 400, which gives the 4000; 3 is not present and 0 lies below the first
  // number, so both add nothing.
  EXPECT_EQ(RunObjIntScript("return o.GetAnimTime(2) * 10 + o.GetAnimTime(3) + o.GetAnimTime(0);", h), 4000);

  EXPECT_EQ(RunObjIntScript("o.StartAnim(2, Point(1100, 1000)); return 1;", h), 1);
  RunTo(Now() + 1);
  EXPECT_EQ(RunObjIntScript("return o.GetAnim();", h), 2);
  // The object turns towards the given point: from (1000, 1000) to (1100, 1000) is (100, 0).
  EXPECT_EQ(object->GetDirection(), (TPoint{100, 0}));
  const u32 started = Now();
  RunTo(started + 100);
  const i32 action = RunObjIntScript("return o.TimeToActionMoment();", h);
  const i32 finish = RunObjIntScript("return o.TimeToAnimFinish();", h);
  // Both times count down from the same start, so their difference is 400 - 150 = 250 however late
  // the animation really began.
  EXPECT_EQ(finish - action, 250);
  EXPECT_GT(action, 0);
  RunTo(started + 200);
  // At 200 the action moment at 150 is over, and the answer stops at 0 instead of going negative.
  EXPECT_EQ(RunObjIntScript("return o.TimeToActionMoment();", h), 0);  // passed
}

TEST_F(ObjMiscNativesTest, StartingAnAnimationOfADeadObjectIsRefused) {
  // Its next action step would erase it: starting an animation must not run
  // that step under the function's feet.
  const struct {
    const char* className;
    TPoint pos;
    const char* text;
  } cases[] = {
      {"Soldier", {1000, 1000}, "o.StartAnim(2, Point(0, 0)); return 1;"},
      {"Footman", {1000, 1000}, "o.StartAnim(2, Point(0, 0)); return 1;"},
      {"Footman", g_NoPoint, "o.StartAnim(2, Point(0, 0)); return 1;"},
      {"Footman", {1000, 1000}, "o.StartDelayedAnim(2, Point(0, 0), 5); return 1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.className) + ": " + c.text);
    CVXScriptObj* object = Make(c.className, 0, c.pos);
    const THandle handle = object->handle;
    // Dead with no animation running: its next action step erases it.
    object->health = 0;
    // Both conditions are needed for the case to mean anything: a living object, or one still busy
    // with an animation, would not be erased by its next action step.
    ASSERT_TRUE(object->IsDead());
    ASSERT_TRUE(object->IsAnimDone());
    const char* text = c.text;
    reports.clear();
    // The refusal does not abort the script, which goes on to its return.
    EXPECT_EQ(RunObjIntScript(text, handle), 1);
    EXPECT_EQ(reports.size(), 1u);
    // The count above is only an expectation, so the test continues after a mismatch and must not
    // index an empty vector.
    if (!reports.empty()) {
      EXPECT_NE(reports[0].find("called for a dead object"), std::string::npos);
    }
  }
}

TEST_F(ObjMiscNativesTest, DelayedAnimationsWait) {
  CVXScriptObj* object = Make("Soldier");
  EXPECT_EQ(RunObjIntScript("o.StartDelayedAnim(2, Point(1000, 1000), 300); return 1;", object->handle), 1);
  RunTo(Now() + 200);
  // 200 of the 300 have passed, so nothing runs yet. The object itself counts animations from
  // zero, with -1 for none.
  EXPECT_EQ(object->GetRunningAnim(), -1);
  RunTo(Now() + 200);
  // At 400 the delay is over; 1 is the script's animation 2.
  EXPECT_EQ(object->GetRunningAnim(), 1);
}

// Waiting applies only to the script the object runs as its command, so the block is started on
// the object with StartBlock and not through RunObjIntScript.
TEST_F(ObjMiscNativesTest, PlayAnimHoldsTheCommandScriptUntilTheAnimationEnds) {
  CVXScriptObj* object = Make("Soldier");
  TScriptBlock* block =
      ScriptCompile("Mark(this, 1); this.PlayAnim(2, Point(1000, 1200)); Mark(this, 2);", "void, Obj this", nullptr);
  ASSERT_NE(block, nullptr);
  // The script's "this" is passed as raw reference bytes: the object's handle with offset 0.
  u8 self[SCRIPT_REF_SIZE];
  ScriptRefWrite(self, {object->handle, 0});
  ASSERT_EQ(object->StartBlock(0, block, true, 1, 400, {TScriptArg::Bytes(self, SCRIPT_REF_SIZE)}), nullptr);
  const u32 start = Now();
  RunTo(start + 50);
  // The first mark is set at once, while the second waits behind PlayAnim.
  EXPECT_EQ(MarksOf(object->handle), std::vector<i32>{1});
  EXPECT_EQ(object->action, OBJACTION_SCRIPT_ANIM);
  EXPECT_EQ(object->GetRunningAnim(), 1);
  EXPECT_EQ(object->GetDirection(), (TPoint{0, 200}));
  // Still short of the 400, so the script has to be held.
  RunTo(start + 350);
  EXPECT_EQ(MarksOf(object->handle), std::vector<i32>{1});
  RunTo(start + 600);
  // The script goes on once the animation has run its 400.
  std::vector<TMark> marks = Marks();
  // Fatal, because the second mark is indexed next.
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[1].value, 2);
  EXPECT_GE(marks[1].time, marks[0].time + 400);
  EXPECT_EQ(object->action, OBJACTION_NONE);
}

TEST_F(ObjMiscNativesTest, PlayAnimOffTheMapDoesNotHoldTheScript) {
  CVXScriptObj* object = Make("Soldier", 0, g_NoPoint);
  // The long Sleep keeps the script alive at the check below, so an action of none there cannot
  // come from the script having ended.
  TScriptBlock* block = ScriptCompile("Mark(this, 1); this.PlayAnim(2, Point(0, 0)); Mark(this, 2); Sleep(100000);",
                                      "void, Obj this", nullptr);
  ASSERT_NE(block, nullptr);
  u8 self[SCRIPT_REF_SIZE];
  ScriptRefWrite(self, {object->handle, 0});
  ASSERT_EQ(object->StartBlock(0, block, true, 1, 400, {TScriptArg::Bytes(self, SCRIPT_REF_SIZE)}), nullptr);
  RunTo(Now() + 50);
  // Both marks within 50, far less than the 400 of the animation, show that PlayAnim returned at
  // once.
  EXPECT_EQ(MarksOf(object->handle), (std::vector<i32>{1, 2}));
  EXPECT_EQ(object->action, OBJACTION_NONE);
}

TEST_F(ObjMiscNativesTest, PlayAnimOutsideTheCommandScriptDoesNotWait) {
  CVXScriptObj* object = Make("Soldier");
  EXPECT_EQ(RunObjIntScript("o.PlayAnim(2, Point(0, 0)); return 7;", object->handle), 7);
  // An invalid object does not stop the script either.
  EXPECT_EQ(RunObjIntScript("o.PlayAnim(2, Point(0, 0)); return 8;", HANDLE_NONE), 8);
  EXPECT_EQ(object->action, OBJACTION_NONE);
}

TEST_F(ObjMiscNativesTest, DebugOutputFollowsTheGeneration) {
  CVXScriptObj* a = Make("Soldier");
  CVXScriptObj* b = Make("Soldier");
  // The same text serves with debugging off and on: three prints, then the flag of o as the
  // result.
  const std::string printAll = "o.pr(\"text\"); o.pr(42); o.pr(p); return o.GetDebug();";
  EXPECT_EQ(RunObjsIntScript(printAll, {a->handle, b->handle}), 0);
  EXPECT_TRUE(console.impl.lines.empty());

  EXPECT_EQ(RunObjIntScript("o.SetDebug(true); return o.GetDebug();", a->handle), 1);
  EXPECT_EQ(RunObjsIntScript(printAll, {a->handle, b->handle}), 1);
  // An object prints as its handle and offset, so p shows the handle of b with offset 0.
  const std::vector<std::string> want = {"text", "42", "(h:" + std::to_string(b->handle) + ",o:0)"};
  EXPECT_EQ(console.impl.lines, want);

  console.impl.lines.clear();
  // ClearDebug names no object, yet a loses the flag set on it before, and its prints are silent
  // again.
  EXPECT_EQ(RunObjsIntScript("ClearDebug(); " + printAll, {a->handle, b->handle}), 0);
  EXPECT_TRUE(console.impl.lines.empty());
}

}  // namespace
}  // namespace scriptobj_test
