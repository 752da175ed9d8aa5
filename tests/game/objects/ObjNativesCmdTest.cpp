// The command family of the "Obj::" script functions, called from compiled
// scripts and from the objects' own command scripts.

#include <memory>
#include <string>
#include <vector>

#include "engine/world/WorldServices.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/queries/ObjListNatives.h"
#include "tests/game/objects/ObjNativesFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

using TObjCmdMethods = std::vector<std::string>;

// A registry of two descriptions: "Hop" (method "texts", with a parameter,
// a rollover and a delay) and "Labour" (method "work").
class ObjCmdTest : public ObjAttrTest {
 public:
  void SetUp() override {
    ObjAttrTest::SetUp();
    registry = std::make_unique<CCmdRegistry>();
    auto hop = std::make_unique<TVXCmdInfo>();
    hop->name = "Hop";
    hop->method = "texts";
    hop->param = "hop far";
    hop->rollover = "Hops";
    hop->execDelay = 120;
    hopInfo = &registry->AddDescription(std::move(hop));
    auto labour = std::make_unique<TVXCmdInfo>();
    labour->name = "Labour";
    labour->method = "work";
    labourInfo = &registry->AddDescription(std::move(labour));
    g_CmdRegistry = registry.get();
  }
  void TearDown() override {
    ObjAttrTest::TearDown();
    g_CmdRegistry = nullptr;
    registry.reset();
  }
  // A hopper at work with "quick" waiting behind.
  CVXScriptObj* Busy() {
    CVXScriptObj* o = Make("ObjAttrHopper");
    RunTo(Now() + 1);
    EXPECT_TRUE(o->ExecCommand(Cmd(o, "work"), false));
    EXPECT_TRUE(o->AddCommand(Cmd(o, "quick"), false));
    return o;
  }
  CVXCmd* Described(CVXScriptObj* o, const char* method, const TVXCmdInfo* info) {
    CVXCmd* command = Cmd(o, method);
    if (command) command->cmd = info;
    return command;
  }

  std::unique_ptr<CCmdRegistry> registry;
  TVXCmdInfo* hopInfo = nullptr;
  TVXCmdInfo* labourInfo = nullptr;
};

TEST_F(ObjCmdTest, QueueReadersOfLiveDeadAndMissingObjects) {
  CVXScriptObj* o = Busy();
  ASSERT_TRUE(o->AddCommand(Described(o, "work", labourInfo), false));
  CVXScriptObj* dead = Busy();
  dead->health = 0;
  struct Case {
    const char* text;
    i32 live, dead, none;
  };
  const Case cases[] = {
      {"return o.CmdCount();", 3, 0, 0},
      {"return o.CmdCount(\"Labour\");", 1, 0, 0},
      {"return o.CmdCount(\"Nothing\");", 0, 0, 0},
      {"if (o.command() == \"work\") return 1; return 0;", 1, 1, 0},
      {"if (o.command(1) == \"quick\") return 1; return 0;", 1, 1, 0},
      {"if (o.command(3) == \"\") return 1; return 0;", 1, 1, 1},
      {"if (o.command(-1) == \"\") return 1; return 0;", 1, 1, 1},
      {"if (o.command(2147483647) == \"\") return 1; return 0;", 1, 1, 1},
      {"if (o.GetCmdEnable()) return 1; return 0;", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    EXPECT_EQ(RunObjIntScript(text, o->handle), c.live);
    EXPECT_EQ(RunObjIntScript(text, dead->handle), c.dead);
    EXPECT_EQ(RunObjIntScript(text, HANDLE_NONE), c.none);
  }
  // Counting for a dead object reports it as dead.
  reports.clear();
  RunObjIntScript("return o.CmdCount();", dead->handle);
  EXPECT_EQ(reports, (TObjCmdMethods{"The function 'Obj::CmdCount' called for a dead object."}));
}

TEST_F(ObjCmdTest, AddCommandPutsTheCommandInFrontOrAtTheBack) {
  struct Case {
    const char* call;
    TObjCmdMethods queue;
    bool reported;
  };
  const Case cases[] = {
      {"o.AddCommand(false, \"move\", p);", {"work", "quick", "move"}, false},
      {"o.AddCommand(true, \"move\", p);", {"work", "move", "quick"}, false},
      {"o.AddCommand(true, \"eraseme\");", {"work", "eraseme", "quick"}, false},
      {"o.AddCommand(false, \"greet\", o);", {"work", "quick", "greet"}, false},
      // A method the class does not have, or not for that kind of target:
      // reported, the queue unchanged.
      {"o.AddCommand(false, \"fly\");", {"work", "quick"}, true},
      {"o.AddCommand(false, \"aim\", o);", {"work", "quick"}, true},
      {"o.AddCommand(false, \"greet\", p);", {"work", "quick"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    CVXScriptObj* o = Busy();
    reports.clear();
    RunObjIntScript(std::string("point p; p = Point(300, 400); ") + c.call + " return 0;", o->handle);
    EXPECT_EQ(QueueOf(*o), c.queue);
    EXPECT_EQ(!reports.empty(), c.reported);
  }
  // The kinds carry their point and target.
  CVXScriptObj* o = Busy();
  RunObjIntScript("point p; p = Point(300, 400); o.AddCommand(false, \"move\", p); return 0;", o->handle);
  RunObjIntScript("o.AddCommand(false, \"greet\", o); return 0;", o->handle);
  RunTo(Now() + 1200);
  // work (2, 3, its finish 20), quick (4), move (300, 400), greet (the health), idle.
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 2, 3, 20, 4, 300, 400, 100, 1}));
}

TEST_F(ObjCmdTest, SetCommandRunsTheNewCommandAtOnce) {
  CVXScriptObj* o = Busy();
  RunObjIntScript("point p; p = Point(300, 400); o.SetCommand(\"move\", p); return 0;", o->handle);
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"move"}));
  RunTo(Now() + 1);
  // The running work never marked: it ends cancelled (21) and move runs.
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 21, 300}));
  // A method the class does not have: the waiting commands go, the running one stays.
  CVXScriptObj* other = Busy();
  reports.clear();
  RunObjIntScript("o.SetCommand(\"fly\"); return 0;", other->handle);
  EXPECT_EQ(QueueOf(*other), (TObjCmdMethods{"work"}));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ObjCmdTest, ClearAndKillCommandsOfLiveObjectsOnly) {
  CVXScriptObj* o = Busy();
  RunObjIntScript("o.ClearCommands(); return 0;", o->handle);
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"work"}));
  RunObjIntScript("o.AddCommand(false, \"quick\"); o.KillCommand(); return 0;", o->handle);
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"quick"}));
  // A dead object keeps its queue; the calls are reported.
  CVXScriptObj* dead = Busy();
  dead->health = 0;
  reports.clear();
  RunObjIntScript("o.ClearCommands(); o.KillCommand(); o.SetCmdEnable(false); return 0;", dead->handle);
  EXPECT_EQ(QueueOf(*dead), (TObjCmdMethods{"work", "quick"}));
  EXPECT_EQ(dead->cmdenabled, 1);
  EXPECT_EQ(reports.size(), 3u);
}

// The program running as the editor.
class CObjCmdEditorMode : public IVXWorldMode {
 public:
  bool IsEditor() override { return true; }
};

TEST_F(ObjCmdTest, TheEditorLeavesQueuesAlone) {
  CVXScriptObj* o = Busy();
  TServiceScope<IVXWorldMode, CObjCmdEditorMode> editor(g_WorldMode);
  for (const char* call : {"o.AddCommand(false, \"quick\");", "o.SetCommand(\"quick\");", "o.ClearCommands();",
                           "o.KillCommand();", "o.CmdDisable(\"Labour\");", "o.SetCmdEnable(false);"}) {
    SCOPED_TRACE(call);
    RunObjIntScript(std::string(call) + " return 0;", o->handle);
    EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"work", "quick"}));
    EXPECT_TRUE(o->GetDisabledCommands().empty());
    EXPECT_EQ(o->cmdenabled, 1);
  }
}

TEST_F(ObjCmdTest, CommandsAreEnabledByRegistryName) {
  CVXScriptObj* o = Make("ObjAttrHopper");
  RunObjIntScript("o.CmdDisable(\"Labour\"); o.CmdDisable(\"Nothing\"); return 0;", o->handle);
  EXPECT_EQ(o->GetDisabledCommands(), (std::vector<i32>{labourInfo->index}));
  RunObjIntScript("o.CmdEnable(\"Labour\"); return 0;", o->handle);
  EXPECT_TRUE(o->GetDisabledCommands().empty());
  RunObjIntScript("o.SetCmdEnable(false); return 0;", o->handle);
  EXPECT_EQ(o->cmdenabled, 0);
  EXPECT_EQ(RunObjIntScript("if (o.GetCmdEnable()) return 1; return 0;", o->handle), 0);
}

// The game's side of a dispatch as far as these tests need it: commands
// made by the object's class, enabled as the object says, queued by the
// object; the group centre of each queued command kept.
class CObjCmdDispatchLists : public IVXObjListObjects {
 public:
  CVXCmd* CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) override {
    auto* scriptObject = ObjectCast<CVXScriptObj>(object);
    return scriptObject ? CVXScriptObj::CreateCommandFor(scriptObject, method, target) : nullptr;
  }
  bool IsCommandEnabled(CHandleObject* object, i32 cmdIndex) override {
    auto* scriptObject = ObjectCast<CVXScriptObj>(object);
    return scriptObject && scriptObject->IsCommandEnabled(cmdIndex);
  }
};
class CObjCmdDispatchQueue : public IVXCmdObjects {
 public:
  void SetCommandInfo(CVXCmd* command, const TVXCmdInfo& info) override { command->cmd = &info; }
  void ExecCommand(CHandleObject* object, CVXCmd* command, bool replace) override {
    centres.push_back(g_CmdGroupCentre);
    auto* scriptObject = ObjectCast<CVXScriptObj>(object);
    if (!scriptObject || !scriptObject->ExecCommand(command, replace)) delete command;
  }
  void DeleteCommand(CVXCmd* command) override { delete command; }
  std::vector<TPoint> centres;
};

TEST_F(ObjCmdTest, ExecCmdDispatchesARegistryCommandOrReportsItsName) {
  TServiceScope<IVXObjListObjects, CObjCmdDispatchLists> lists(g_ObjListObjects);
  TServiceScope<IVXCmdObjects, CObjCmdDispatchQueue> queue(g_CmdObjects);
  CVXScriptObj* o = Busy();
  o->SetPosition({640, 480}, false, false);
  RunObjIntScript("point p; Obj none; o.ExecCmd(\"Labour\", p, none, false); return 0;", o->handle);
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"work", "quick", "work"}));
  ASSERT_NE(o->GetCommand(2), nullptr);
  EXPECT_EQ(o->GetCommand(2)->cmd, labourInfo);
  // The object's position is the dispatch's centre.
  EXPECT_EQ(queue.impl.centres, (std::vector<TPoint>{{640, 480}}));
  // Replacing: the new command runs at once in place of the whole queue.
  RunObjIntScript("point p; Obj none; o.ExecCmd(\"Labour\", p, none, true); return 0;", o->handle);
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"work"}));
  EXPECT_EQ(o->GetCommand(0)->cmd, labourInfo);
  reports.clear();
  RunObjIntScript("point p; Obj none; o.ExecCmd(\"Nothing\", p, none, false); return 0;", o->handle);
  EXPECT_EQ(reports, (TObjCmdMethods{"Invalid command 'Nothing' for script function 'ExecCmd'"}));
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"work"}));
  // A disabled command is not given; a dead object gets none and is reported.
  RunObjIntScript("point p; Obj none; o.CmdDisable(\"Labour\"); o.ExecCmd(\"Labour\", p, none, false); return 0;",
                  o->handle);
  EXPECT_EQ(QueueOf(*o), (TObjCmdMethods{"work"}));
  CVXScriptObj* dead = Busy();
  dead->health = 0;
  reports.clear();
  RunObjIntScript(
      "point p; Obj none; o.ExecCmd(\"Labour\", p, none, false); o.ExecDefaultCmd(p, none, false, false); "
      "return 0;",
      dead->handle);
  EXPECT_EQ(QueueOf(*dead), (TObjCmdMethods{"work", "quick"}));
  EXPECT_EQ(reports, (TObjCmdMethods{"The function 'Obj::ExecCmd' called for a dead object.",
                                     "The function 'Obj::ExecDefaultCmd' called for a dead object."}));
}

TEST_F(ObjCmdTest, TheRunningCommandsTextsReachItsScript) {
  CVXScriptObj* o = Make("ObjAttrHopper");
  RunTo(Now() + 1);
  ASSERT_TRUE(o->ExecCommand(Described(o, "texts", hopInfo), false));
  RunTo(Now() + 10);
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 60, 62}));
  // Without a description both are empty.
  CVXScriptObj* plain = Make("ObjAttrHopper");
  RunTo(Now() + 1);
  ASSERT_TRUE(plain->ExecCommand(Cmd(plain, "texts"), false));
  RunTo(Now() + 10);
  EXPECT_EQ(MarksOf(plain->handle), (std::vector<i32>{1, 61, 63}));
  EXPECT_EQ(RunObjIntScript("if (cmdparam() == \"\" && rollover() == \"\") return 1; return 0;", o->handle), 1);
  // The delay of the description is the running command's.
  EXPECT_EQ(RunObjIntScript("return o.cmddelay();", o->handle), 120);
}

TEST_F(ObjCmdTest, ProgressWaitsAndShowsItsSpan) {
  CVXScriptObj* o = Make("ObjAttrHopper");
  RunTo(Now() + 1);
  hopInfo->execDelay = 150;
  hopInfo->method = "progress";
  ASSERT_TRUE(o->ExecCommand(Described(o, "progress", hopInfo), false));
  RunTo(Now() + 20);
  ASSERT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 50}));
  const u32 start = Marks().back().time;
  // The description's delay: shown from now for 150.
  EXPECT_EQ(o->progressstarttime, static_cast<i32>(start));
  EXPECT_EQ(o->progressfinishtime, static_cast<i32>(start + 150));
  RunTo(start + 149);
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 50}));
  RunTo(start + 150);
  EXPECT_EQ(MarksOf(o->handle), (std::vector<i32>{1, 50, 51}));
  // The given time next; then the shortest sleep (one time unit) for 0 and
  // for a negative time.
  EXPECT_EQ(o->progressfinishtime, static_cast<i32>(start + 150 + 250));
  RunTo(start + 410);
  EXPECT_EQ(o->progressfinishtime, PROGRESS_NONE);
  std::vector<u32> times;
  for (const TMark& m : Marks()) {
    if (m.handle == o->handle && m.value >= 50) times.push_back(m.time - start);
  }
  EXPECT_EQ(times, (std::vector<u32>{0, 150, 400, 401, 402}));
}

TEST_F(ObjCmdTest, ProgressOfADeadObjectGoesOnAtOnce) {
  CVXScriptObj* dead = Make("ObjAttrHopper");
  dead->health = 0;
  reports.clear();
  EXPECT_EQ(RunObjIntScript("int keep; keep = 9; o.Progress(); return keep;", dead->handle), 9);
  EXPECT_EQ(reports, (TObjCmdMethods{"The function 'Obj::Progress' called for a dead object."}));
  EXPECT_EQ(RunObjIntScript("int keep; keep = 8; o.Progress(); return keep;", HANDLE_NONE), 8);
}

}  // namespace
}  // namespace scriptobj_test
