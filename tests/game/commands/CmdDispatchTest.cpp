/*
 * Tests how an order given to a group turns into commands for its members: through a command's
 * group script, through plain dispatch, or through the default command found along the class
 * chains. No real command runs. The fixture installs hooks that write what they are told as text
 * into global vectors, and the tests compare those lines, order included. A made command is just a
 * number in pointer form that leads back to its text. Dispatch tests load a command registry
 * first, then create objects and dispatch; the hooks only append, so the call list is cleared
 * between cases.
 */
#include "game/commands/CmdDispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryHooks.h"
#include "game/commands/CCmdRegistry.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/BitmapCache.h"

namespace {

// Given to towers in place of the default OBJFLAG_UNIT, not added to it, so a tower does not carry
// the unit flag.
constexpr u32 BUILDING = 0x800000;

// What the fake game objects were told, one line per call, in order.
std::vector<std::string> g_Calls;
// One text per made command, such as "move (900,0)". A fake command pointer is the entry's
// position plus one, so entries must not be removed or reordered while such pointers are in use.
std::vector<std::string> g_Made;
// Methods the classes lack: "Class.method", or "Class.method.kind" for one
// kind of target (obj, point, void).
std::vector<std::string> g_Lacking;

CVXMapObj* AsMapObj(CHandleObject* object) { return ObjectCast<CVXMapObj>(object); }

// Gives "Peasant#5" for an object with a script class and "#5" for one without. The object must
// not be null, since both forms read its handle.
std::string Name(CHandleObject* object) {
  CVXMapObj* mapObj = AsMapObj(object);
  return mapObj && mapObj->GetScriptClass() ? mapObj->GetScriptClass()->name + "#" + std::to_string(object->handle)
                                             : "#" + std::to_string(object->handle);
}

// The target part of a g_Made entry: the point {900, 0} becomes "(900,0)", the object with handle
// 7 becomes "obj#7". A kind that is neither point nor object falls through to "void".
std::string Describe(const TVXCmdTarget& target) {
  if (target.kind == ECmdTargetKind::POINT) {
    return "(" + std::to_string(target.point.x) + "," + std::to_string(target.point.y) + ")";
  }
  if (target.kind == ECmdTargetKind::OBJECT) return "obj#" + std::to_string(target.object.handle);
  return "void";
}

// These words are the optional last part of a g_Lacking entry, so they must stay the same as the
// ones the tests write there.
const char* KindName(ECmdTargetKind kind) {
  return kind == ECmdTargetKind::OBJECT ? "obj" : kind == ECmdTargetKind::POINT ? "point" : "void";
}

// Undoes the numbering of the createCommand hook: pointer value 1 is entry 0. A null command wraps
// round to a huge index, and at() throws instead of returning another command's text.
std::string Made(CVXCmd* command) { return g_Made.at(reinterpret_cast<uintptr_t>(command) - 1); }

// Runs of the research verifier "refuse.vs".
i32 g_ResearchRuns = 0;
// Called by the refusing script itself, so the counter shows how often the verifier was really
// evaluated. SCRIPT_CONTINUE lets the script go on to its "return false".
i32 CountRun(TScriptStack&, const void*) {
  ++g_ResearchRuns;
  return SCRIPT_CONTINUE;
}
// The return value is 0 in either case; a failed registration shows through the EXPECT.
i32 RegisterCountRun(CScriptVM& vm) {
  EXPECT_EQ(vm.RegisterFunction(CountRun, "CountRun", SCRIPT_TYPE_VOID, {}), nullptr);
  return 0;
}

// The class checks: object commands strike, fight, shoot and repair;
// point commands go and patrol, except for archers; the command guard
// without a target. Each check asked is recorded as "class:method".
std::vector<std::string> g_Checks;
// A check that returns 0 lets the command through. Each one records the question before answering
// it, so refused commands appear in g_Checks too. The class recorded is the one whose entry is
// being tried, not the object's own: a soldier using Unit's entry gives "Unit:go".
TVXCmdClassChecks FakeChecks() {
  TVXCmdClassChecks checks;
  checks.checkCommandOn = [](const CVXScriptClass& c, const char* method, CVXMapObj&, CVXMapObj&) {
    g_Checks.push_back(c.name + ":" + method);
    const std::string m = method;
    return m == "strike" || m == "fight" || m == "shoot" || m == "repair" ? 0 : 2;
  };
  checks.checkCommandAt = [](const CVXScriptClass& c, const char* method, CVXMapObj& object, TPoint) {
    g_Checks.push_back(c.name + ":" + method);
    // Looks at the object's own class rather than at c, because the entry for go belongs to Unit
    // and c would be Unit for an archer as well.
    if (object.GetScriptClass()->name == "Archer") return 1;
    const std::string m = method;
    return m == "go" || m == "patrol" ? 0 : 2;
  };
  checks.checkCommand = [](const CVXScriptClass& c, const char* method, CVXMapObj&) {
    g_Checks.push_back(c.name + ":" + method);
    return std::string(method) == "guard" ? 0 : 2;
  };
  return checks;
}

// The hooks capture nothing and share their state through the globals above, so they can outlive
// this call. TearDown replaces them with empty sets.
void InstallFakeObjects() {
  TVXQueryHooks query;
  query.getFlags = [](CHandleObject* object) { return AsMapObj(object) ? AsMapObj(object)->dwFlags : 0u; };
  query.isUnit = [](CHandleObject* object) { return AsMapObj(object) && (AsMapObj(object)->dwFlags & OBJFLAG_UNIT); };
  SetQueryHooks(query);
  TVXObjListHooks hooks;
  hooks.getMapPos = [](CHandleObject* object) {
    const TPoint at = AsMapObj(object)->Pos;
    return TScriptPoint{at.x, at.y};
  };
  hooks.isCommandEnabled = [](CHandleObject* object, i32) { return AsMapObj(object) != nullptr; };
  // Compares only the object's own class, not its bases. "Soldier.hit.obj" blocks just the object
  // form, while "Peasant.hit" blocks the three forms. A blocked attempt returns before anything is
  // recorded, so it leaves no trace in g_Made.
  hooks.createCommand = [](CHandleObject* object, const char* method, const TVXCmdTarget& target) -> CVXCmd* {
    const std::string lack = AsMapObj(object)->GetScriptClass()->name + "." + method;
    for (const std::string& lacking : g_Lacking) {
      if (lacking == lack || lacking == lack + "." + KindName(target.kind)) return nullptr;
    }
    g_Made.push_back(std::string(method) + " " + Describe(target));
    // The size is taken after the push, so the first command is 1 and never null; null is kept for
    // "this class lacks the method". The pointer must never be dereferenced.
    return reinterpret_cast<CVXCmd*>(static_cast<uintptr_t>(g_Made.size()));
  };
  // Writes "add", while the execCommand hook below writes "exec", so the expected lines also tell
  // which route a command took to the object.
  hooks.addCommand = [](CHandleObject* object, CVXCmd* command, bool atFront) {
    g_Calls.push_back(Name(object) + " add " + Made(command) + (atFront ? " front" : ""));
  };
  hooks.removeCommand = [](CHandleObject* object, i32 index) {
    g_Calls.push_back(Name(object) + " remove " + std::to_string(index));
  };
  hooks.clearCommands = [](CHandleObject* object, bool all) {
    g_Calls.push_back(Name(object) + (all ? " clear all" : " clear"));
  };
  hooks.getHolder = [](CHandleObject*) { return HANDLE_NONE; };
  SetObjListHooks(hooks);
  TVXCmdDispatchHooks dispatch;
  dispatch.execCommand = [](CHandleObject* object, CVXCmd* command, bool replace) {
    g_Calls.push_back(Name(object) + " exec " + Made(command) + (replace ? " replace" : ""));
  };
  SetCmdDispatchHooks(dispatch);
}

// The shipped commands or the test's own, script classes, and fake map
// objects whose commands are recorded.
class CmdDispatchTest : public CurrentFolderTest {
 public:
  // Runs before any test body, so the script VM, the hooks and the class tree are in place when a
  // test loads its commands.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    // Done before the test creates its objects, whose handles become part of the expected texts.
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions,
                                           &RegisterCountRun};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 3, nullptr), nullptr);
    InstallFakeObjects();
    // The classes are all registered before the parents are linked, because Class() finds them by
    // name.
    for (const char* name : {"Unit", "Peasant", "Soldier", "Archer", "Sheep", "Building", "Tower", "Rock"}) {
      auto scriptClass = std::make_unique<CVXScriptClass>();
      scriptClass->name = name;
      classes.AddClass(std::move(scriptClass));
    }
    // Peasant, Soldier < Unit; Archer < Soldier; Tower < Building.
    Class("Peasant")->parent = Class("Unit");
    Class("Soldier")->parent = Class("Unit");
    Class("Archer")->parent = Class("Soldier");
    Class("Tower")->parent = Class("Building");
    Class("Sheep")->parent = Class("Unit");
    // Sheep has Unit as its parent like Peasant and Soldier, so only this flag keeps Unit's
    // default commands from it.
    Class("Sheep")->noDefCmdInherit = 1;
  }
  void TearDown() override {
    lists.clear();
    objects.clear();
    // The global pointer is cleared before the registry is freed, so it never points at a dead
    // one. The registry, whose commands carry compiled scripts, goes while the script VM is still
    // up.
    g_CmdRegistry = nullptr;
    registry.reset();
    // The shipped train command's queue icon stays cached: nothing may
    // outlive the handle pool.
    BitmapCachePurge();
    SetObjListHooks({});
    SetQueryHooks({});
    SetCmdDispatchHooks({});
    SetCmdClassChecks({});
    g_ScriptVM.Shutdown();
    // These globals live on between tests; a line left here would show up in the next test's
    // comparison.
    g_Calls.clear();
    g_Made.clear();
    g_Lacking.clear();
    g_Checks.clear();
    g_ResearchRuns = 0;
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  CVXScriptClass* Class(const char* name) { return classes.FindClass(name); }

  // The fixture owns the object. The vector holds pointers, so the returned address stays valid
  // when more objects are added, until TearDown clears them.
  CVXMapObj* NewObj(const char* className, TPoint at, u32 flags = OBJFLAG_UNIT) {
    objects.push_back(std::make_unique<CVXMapObj>(Class(className), THandleKind::ASYNC, &timers.syncManager));
    CVXMapObj* object = objects.back().get();
    object->Pos = at;
    object->dwFlags = flags;
    return object;
  }

  // A new list of the members, kept until the test ends.
  ObjList& ListOf(std::initializer_list<CVXMapObj*> members) {
    // Lists sit in a std::list so that references handed out earlier survive later calls; a
    // growing vector would move them.
    ObjList& list = lists.emplace_back();
    for (CVXMapObj* member : members) list.handles.push_back(member->handle);
    return list;
  }

  // The shipped commands folder, or one file of the test's commands there.
  void Use(const char* folder, const std::string& xml = "") {
    // Without xml nothing is written and the folder is read as it stands, relative to the current
    // folder. With xml the commands go into a single file under the test's own directory.
    if (!xml.empty()) {
      std::filesystem::create_directories(dir / "data/commands");
      dir.Write("data/commands/c.xml", "<commands>" + xml + "</commands>");
    }
    registry = std::make_unique<CCmdRegistry>();
    ASSERT_EQ(registry->RegisterCmds(folder), nullptr);
    // Set only after registration succeeded: a failed ASSERT above leaves this function early, and
    // the global keeps its former value.
    g_CmdRegistry = registry.get();
  }

  // Declared ahead of the timers, which take its address. The objects in turn follow the timers,
  // whose sync manager they were given, and members are destroyed in reverse order.
  u32 checksum = 0;
  CGameTimers timers{&checksum};
  CVXSCRegistry classes;
  std::vector<std::unique_ptr<CVXMapObj>> objects;
  std::list<ObjList> lists;
  std::unique_ptr<CCmdRegistry> registry;
  u8 savedLog = 1;
};

TEST_F(CmdDispatchTest, ShippedGroupScriptsKeepTheGroupsShape) {
  // The path is relative from here on, so Use reads the shipped commands and, getting no xml,
  // writes nothing into the source tree.
  std::filesystem::current_path(SourceDir() + "/content/packs/data");
  Use("data/commands/");
  const TVXCmdInfo* move = registry->FindUICmd("move");
  const TVXCmdInfo* attack = registry->FindUICmd("attack");
  ASSERT_NE(move, nullptr);
  ASSERT_NE(attack, nullptr);
  // Both commands must have a compiled group script, otherwise the cases below would not exercise
  // the script route.
  ASSERT_NE(move->compiledGroupDispatch, nullptr);
  ASSERT_NE(attack->compiledGroupDispatch, nullptr);
  CVXMapObj* a = NewObj("Peasant", {100, 100});
  CVXMapObj* b = NewObj("Peasant", {300, 100});
  CVXMapObj* c = NewObj("Soldier", {200, 400});
  CVXMapObj* enemy = NewObj("Soldier", {900, 900});
  const std::string A = Name(a), B = Name(b), C = Name(c);
  // The group's middle is (200, 200).
  struct Case {
    const char* name;
    const TVXCmdInfo* info;
    CVXMapObj* target;
    bool replace;
    std::vector<std::string> calls;
  };
  const std::string E = "obj#" + std::to_string(enemy->handle);
  // At a point target each member keeps its offset from the middle: a stands (-100,-100) from it,
  // so (2000,2000) becomes (1900,1900), and c at (0,+200) gets (2000,2200). An object target has
  // no offsets; the members share it. Replacing runs clear, add and remove 0 for one member before
  // the next one's turn.
  const Case cases[] = {
      {"move to a point, queued", move, nullptr, false,
       {A + " add move (1900,1900)", B + " add move (2100,1900)", C + " add move (2000,2200)"}},
      {"move to a point, replacing",
       move,
       nullptr,
       true,
       {A + " clear", A + " add move (1900,1900)", A + " remove 0", B + " clear", B + " add move (2100,1900)",
        B + " remove 0", C + " clear", C + " add move (2000,2200)", C + " remove 0"}},
      {"move after a unit", move, enemy, false, {A + " add move " + E, B + " add move " + E, C + " add move " + E}},
      {"attack a unit", attack, enemy, false,
       {A + " add attack " + E, B + " add attack " + E, C + " add attack " + E}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    g_Calls.clear();
    ObjList& group = ListOf({a, b, c});
    DispatchCmdToGroup(group, *cs.info, {2000, 2000}, cs.target ? cs.target->handle : HANDLE_NONE, cs.replace,
                       false, 0);
    EXPECT_EQ(g_Calls, cs.calls);
    EXPECT_EQ(group.handles.size(), 3u);  // the group is the caller's
    // The dispatch must leave no command parameter behind that a later command could pick up.
    EXPECT_TRUE(g_CmdParam.empty());
  }

  // ObjList::ExecCmd reaches the same dispatch from a script.
  InstallCmdDispatchHooks();
  TVXObjListHooks hooks = GetObjListHooks();
  ASSERT_NE(hooks.execCmd, nullptr);
  g_Calls.clear();
  // The middle is now (200,100), so the target (1000,0) becomes (900,0) for a and (1100,0) for b.
  ObjList& group = ListOf({a, b});
  hooks.execCmd(group, move->index, {1000, 0}, HANDLE_NONE, false);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{A + " add move (900,0)", B + " add move (1100,0)"}));
  EXPECT_EQ(hooks.findCmdIndex("attack"), attack->index);
}

TEST_F(CmdDispatchTest, PlainDispatchMakesOneCommandPerMember) {
  // These commands name no group script, so the dispatcher makes the commands itself and hands
  // them over through execCommand. Only walk has the offset flag and only drill is a train
  // command.
  Use("data/commands/",
      "<cmd name=\"walk\" offset=\"1\"/><cmd name=\"hit\"/><cmd name=\"drill\" traincommand=\"yes\"/>");
  const TVXCmdInfo* walk = registry->FindUICmd("walk");
  const TVXCmdInfo* hit = registry->FindUICmd("hit");
  const TVXCmdInfo* drill = registry->FindUICmd("drill");
  CVXMapObj* a = NewObj("Peasant", {100, 100});
  CVXMapObj* b = NewObj("Soldier", {300, 100});
  CVXMapObj* foe = NewObj("Soldier", {0, 0});
  const std::string A = Name(a), B = Name(b);
  const std::string F = "obj#" + std::to_string(foe->handle);
  struct Case {
    const char* name;
    const TVXCmdInfo* info;
    THandle target;
    std::vector<std::string> lacking;
    std::vector<std::string> calls;
  };
  // The fallback from object to point to no target is taken by each member for itself: when only
  // Soldier lacks the object form, the peasant still gets the object and the soldier the point. A
  // member lacking the three forms is passed over without a line.
  const Case cases[] = {
      {"offset points around the centre", walk, HANDLE_NONE, {},
       {A + " exec walk (400,500) replace", B + " exec walk (600,500) replace"}},
      {"the target object first", hit, foe->handle, {}, {A + " exec hit " + F + " replace", B + " exec hit " + F + " replace"}},
      {"then the point, unmoved without the offset flag", hit, foe->handle, {"Soldier.hit.obj"},
       {A + " exec hit " + F + " replace", B + " exec hit (500,500) replace"}},
      {"then no target; no method: nothing", hit, foe->handle, {"Soldier.hit.obj", "Soldier.hit.point", "Peasant.hit"},
       {B + " exec hit void replace"}},
      {"a train command never replaces", drill, HANDLE_NONE, {}, {A + " exec drill (500,500)", B + " exec drill (500,500)"}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    g_Calls.clear();
    g_Lacking = cs.lacking;
    ObjList& group = ListOf({a, b});
    // The middle of (100,100) and (300,100). Walk to (500,500) therefore gives a (400,500) and b
    // (600,500).
    g_CmdGroupCentre = {200, 100};
    // Replacing is asked for in each case, so the missing " replace" of the train command comes
    // from the dispatcher and not from the arguments.
    DispatchCmdToGroup(group, *cs.info, {500, 500}, cs.target, true, false, 0);
    EXPECT_EQ(g_Calls, cs.calls);
  }
}

TEST_F(CmdDispatchTest, SelectionsSplitIntoClustersNewestFirst) {
  // Twelve units in three clusters far apart, interleaved; no game, so the
  // join distance is 45 * isqrt(11) = 135 (the farthest member stands 123
  // from its seed).
  const TPoint corners[] = {{0, 0}, {5000, 0}, {0, 5000}};
  ObjList selection;
  std::vector<THandle> clusters[3];
  // The clusters take turns in the selection, so neighbours in the list are far apart on the map
  // and the split cannot rely on list order.
  for (i32 n = 0; n < 4; ++n) {
    for (i32 k = 0; k < 3; ++k) {
      CVXMapObj* unit = NewObj("Peasant", {corners[k].x + 40 * n, corners[k].y + 10 * n});
      selection.handles.push_back(unit->handle);
      clusters[k].push_back(unit->handle);
    }
  }
  std::list<ObjList> groups;
  SplitSelectionIntoGroups(selection, groups);
  ASSERT_EQ(groups.size(), 3u);
  auto group = groups.begin();
  // Counts down because the cluster seeded last comes first. Inside a group the members keep their
  // selection order.
  for (i32 k = 2; k >= 0; --k, ++group) {
    EXPECT_EQ(std::vector<THandle>(group->handles.begin(), group->handles.end()), clusters[k]) << k;
  }

  // Buildings join nobody; a unit too far from the seed starts its own group.
  CVXMapObj* unit = NewObj("Peasant", {0, 0});
  // Only 10 from the first unit, well within the join distance, so it is the flag and not the
  // distance that keeps the tower apart.
  CVXMapObj* tower = NewObj("Tower", {10, 0}, BUILDING);
  CVXMapObj* near = NewObj("Peasant", {0, 0});
  CVXMapObj* far = NewObj("Peasant", {0, 136});
  // The list still holds the three groups of the first split. The expected result contains only
  // the new ones, so the call must drop what was there.
  SplitSelectionIntoGroups(ListOf({unit, tower, near, far}), groups);
  std::vector<std::vector<THandle>> got;
  for (const ObjList& g : groups) got.emplace_back(g.handles.begin(), g.handles.end());
  // The join distance is 45 * isqrt(3) = 45; the tower seeds a group of its own.
  EXPECT_EQ(got, (std::vector<std::vector<THandle>>{{far->handle}, {tower->handle}, {unit->handle, near->handle}}));
}

// Default commands: Unit offers strike on buildings (after repair, which
// its research verifier refuses), go at a point and guard without a target,
// patrol with the control key; Peasant repair on buildings; Soldier fight on
// units; Archer shoot on soldiers; Sheep inherits nothing.
class DefaultCmdTest : public CmdDispatchTest {
 public:
  void SetUp() override {
    CmdDispatchTest::SetUp();
    std::filesystem::create_directories(dir / "scripts");
    // Must be on disk before Use, since the compiled verifier is expected right after the commands
    // are registered.
    dir.Write("scripts/refuse.vs", "CountRun(); reasonText = \"not yet\"; return false;");
    Use("data/commands/",
        "<cmd name=\"strike\"/><cmd name=\"go\"/><cmd name=\"guard\"/><cmd name=\"patrol\"/>"
        "<cmd name=\"repair\" researchverifier=\"scripts/refuse.vs\"/><cmd name=\"fight\"/>"
        "<cmd name=\"shoot\"/>");
    ASSERT_NE(Cmd("repair")->compiledResearchVerifier, nullptr);
    // Repair is listed at Peasant and again at Unit, ahead of strike, so a peasant's lookup meets
    // the same refused command twice on its way up.
    registry->AddCmdListInfo(Class("Peasant"), "Building", Cmd("repair"), 0);
    registry->AddCmdListInfo(Class("Unit"), "Building", Cmd("repair"), 0);
    registry->AddCmdListInfo(Class("Unit"), "Building", Cmd("strike"), 0);
    registry->AddCmdListInfo(Class("Unit"), "", Cmd("go"), 0);
    registry->AddCmdListInfo(Class("Unit"), "Nobody", Cmd("guard"), 0);  // no such class: no target
    registry->AddCmdListInfo(Class("Unit"), "", Cmd("patrol"), 5);
    registry->AddCmdListInfo(Class("Soldier"), "Unit", Cmd("fight"), 0);
    registry->AddCmdListInfo(Class("Archer"), "Soldier", Cmd("shoot"), 0);
    // Runs once the entries are complete. The result is 0 although "Nobody" matches no class, so
    // an unknown target name does not count here.
    EXPECT_EQ(registry->Resolve(classes), 0u);
    SetCmdClassChecks(FakeChecks());
  }
  TVXCmdInfo* Cmd(const char* name) { return registry->FindUICmd(name); }
};

TEST_F(DefaultCmdTest, ResolvesThroughBothClassChains) {
  struct Case {
    const char* name;
    const char* acting;
    const char* target;  // null: none
    u8 control;
    ECmdTargetKind kind;
    const char* foundAt;      // null: no command
    const char* targetClass;  // null: none
    const char* command;
    std::vector<std::string> checks;
    i32 researchRuns;
  };
  // In the first case Peasant's repair runs the verifier once and is refused before any class
  // check, so "Peasant:repair" is not recorded. At Unit repair is skipped without a second run and
  // strike passes. In the refused point case the lookup asks go and guard twice before it settles
  // on guard. With the control key the result is a point command even though a tower is given.
  const Case cases[] = {
      {"a refused description is not tried again at the base class", "Peasant", "Tower", 0,
       ECmdTargetKind::OBJECT, "Unit", "Building", "strike", {"Unit:strike"}, 1},
      {"the target's own class before its bases", "Archer", "Archer", 0, ECmdTargetKind::OBJECT, "Archer",
       "Soldier", "shoot", {"Archer:shoot"}, 0},
      {"a base class's entry for the target's base class", "Soldier", "Peasant", 0, ECmdTargetKind::OBJECT,
       "Soldier", "Unit", "fight", {"Soldier:fight"}, 0},
      {"no object entry for the target: a point command", "Soldier", "Rock", 0, ECmdTargetKind::POINT, "Unit",
       nullptr, "go", {"Unit:go"}, 0},
      {"without a target", "Peasant", nullptr, 0, ECmdTargetKind::POINT, "Unit", nullptr, "go", {"Unit:go"}, 0},
      {"point refused: the command without a target", "Archer", nullptr, 0, ECmdTargetKind::VOID, "Unit", nullptr,
       "guard", {"Unit:go", "Unit:guard", "Unit:go", "Unit:guard"}, 0},
      {"nodefcmdinherit stops at the class", "Sheep", "Tower", 0, ECmdTargetKind::VOID, nullptr, nullptr, nullptr,
       {}, 0},
      {"the control key asks only its own entries", "Peasant", "Tower", 1, ECmdTargetKind::POINT, "Unit", nullptr,
       "patrol", {"Unit:patrol"}, 0},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    g_Checks.clear();
    g_ResearchRuns = 0;
    CVXMapObj* acting = NewObj(cs.acting, {0, 0});
    // Targets get the unit flag here, towers and rocks included. The lookup goes by class: Tower
    // still matches the Building entry and Rock does not match Unit.
    CVXMapObj* target = cs.target ? NewObj(cs.target, {50, 50}) : nullptr;
    const TVXTargetCmd got = registry->ResolveTargetCmd(*acting, target, {50, 50}, cs.control);
    EXPECT_EQ(got.kind, cs.kind);
    EXPECT_EQ(got.actingClass, cs.foundAt ? Class(cs.foundAt) : nullptr);
    EXPECT_EQ(got.targetClass, cs.targetClass ? Class(cs.targetClass) : nullptr);
    EXPECT_EQ(got.info, cs.command ? Cmd(cs.command) : nullptr);
    EXPECT_EQ(g_Checks, cs.checks);
    EXPECT_EQ(g_ResearchRuns, cs.researchRuns);
  }
}

TEST_F(DefaultCmdTest, DefaultDispatchGivesEachClassItsOwnCommand) {
  CVXMapObj* soldier = NewObj("Soldier", {0, 0});
  CVXMapObj* peasant = NewObj("Peasant", {20, 0});
  CVXMapObj* archer = NewObj("Archer", {40, 0});
  CVXMapObj* sheep = NewObj("Sheep", {60, 0});
  CVXMapObj* farPeasant = NewObj("Peasant", {3000, 0});
  CVXMapObj* tower = NewObj("Tower", {500, 500}, BUILDING);
  const std::string T = "obj#" + std::to_string(tower->handle);
  // Five members give a join distance of 45 * isqrt(4) = 90, so the four within 60 of the soldier
  // stay together and the peasant at 3000 is alone. The soldier strikes rather than fights because
  // a tower is no Unit, and the peasants' repair is refused.
  DispatchDefaultCmd(ListOf({soldier, peasant, farPeasant, archer, sheep}), {500, 500}, tower->handle, false, false,
                     0);
  // Two groups, the far peasant's first; classes in name order; the sheep
  // has no default command.
  EXPECT_EQ(g_Calls, (std::vector<std::string>{Name(farPeasant) + " exec strike " + T,
                                               Name(archer) + " exec strike " + T,
                                               Name(peasant) + " exec strike " + T,
                                               Name(soldier) + " exec strike " + T}));
  // With the control key everyone gets patrol; its command is still made on
  // the target object first.
  g_Calls.clear();
  // Patrol is found as a point command, yet the texts name the tower: no class lacks patrol's
  // object form here, and dispatch tries that form first.
  DispatchDefaultCmd(ListOf({soldier, peasant}), {500, 500}, tower->handle, true, true, 0);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{Name(peasant) + " exec patrol " + T + " replace",
                                               Name(soldier) + " exec patrol " + T + " replace"}));
}

}  // namespace
