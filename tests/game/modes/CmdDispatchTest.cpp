#include "game/commands/CmdDispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXSelection.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/BitmapCache.h"

namespace {

constexpr u32 BUILDING = 0x800000;

// What the fake game objects were told, one line per call, in order.
std::vector<std::string> g_Calls;
std::vector<std::string> g_Made;
// Methods the classes lack: "Class.method", or "Class.method.kind" for one
// kind of target (obj, point, void).
std::vector<std::string> g_Lacking;

CVXMapObj* AsMapObj(CHandleObject* object) { return ObjectCast<CVXMapObj>(object); }

std::string Name(CHandleObject* object) {
  CVXMapObj* mapObj = AsMapObj(object);
  return mapObj && mapObj->GetScriptClass() ? mapObj->GetScriptClass()->name + "#" + std::to_string(object->handle)
                                             : "#" + std::to_string(object->handle);
}

std::string Describe(const TVXCmdTarget& target) {
  if (target.kind == ECmdTargetKind::POINT) {
    return "(" + std::to_string(target.point.x) + "," + std::to_string(target.point.y) + ")";
  }
  if (target.kind == ECmdTargetKind::OBJECT) return "obj#" + std::to_string(target.object.handle);
  return "void";
}

const char* KindName(ECmdTargetKind kind) {
  return kind == ECmdTargetKind::OBJECT ? "obj" : kind == ECmdTargetKind::POINT ? "point" : "void";
}

std::string Made(CVXCmd* command) { return g_Made.at(reinterpret_cast<uintptr_t>(command) - 1); }

// Units inside holders, heroes' attached units, objects that refuse the
// commands they are offered, and queue states.
std::map<THandle, THandle> g_HolderOf;
std::map<THandle, ObjList> g_Attached;
std::set<THandle> g_Refusing;
std::map<THandle, TVXCmdQueueFront> g_Queues;

// Runs of the research verifier "refuse.vs".
i32 g_ResearchRuns = 0;
i32 CountRun(TScriptStack&, const void*) {
  ++g_ResearchRuns;
  return SCRIPT_CONTINUE;
}
i32 RegisterCountRun(CScriptVM& vm) {
  EXPECT_EQ(vm.RegisterFunction(CountRun, "CountRun", SCRIPT_TYPE_VOID, {}), nullptr);
  return 0;
}

// The class checks: object commands strike, fight, shoot and repair;
// point commands go and patrol, except for archers; the command guard
// without a target. Each check asked is recorded as "class:method".
std::vector<std::string> g_Checks;
struct TDispatchTestClassChecks : IVXCmdClassChecks {
  i32 CheckCommandOn(const CVXScriptClass& c, const char* method, CVXMapObj&, CVXMapObj&) override {
    g_Checks.push_back(c.name + ":" + method);
    const std::string m = method;
    return m == "strike" || m == "fight" || m == "shoot" || m == "repair" ? 0 : 2;
  }
  i32 CheckCommandAt(const CVXScriptClass& c, const char* method, CVXMapObj& object, TPoint) override {
    g_Checks.push_back(c.name + ":" + method);
    if (object.GetScriptClass()->name == "Archer") return 1;
    const std::string m = method;
    return m == "go" || m == "patrol" ? 0 : 2;
  }
  i32 CheckCommand(const CVXScriptClass& c, const char* method, CVXMapObj&) override {
    g_Checks.push_back(c.name + ":" + method);
    return std::string(method) == "guard" ? 0 : 2;
  }
};

// The fake game objects: map objects whose flags, positions, holders and
// attached units the test sets, whose commands are recorded.
struct TDispatchQueryObjects : IVXQueryObjects {
  u32 GetFlags(CHandleObject* object) override { return AsMapObj(object) ? AsMapObj(object)->dwFlags : 0u; }
  bool IsUnit(CHandleObject* object) override {
    return AsMapObj(object) && (AsMapObj(object)->dwFlags & OBJFLAG_UNIT);
  }
};

struct TDispatchListObjects : IVXObjListObjects {
  TScriptPoint GetMapPos(CHandleObject* object) override {
    const TPoint at = AsMapObj(object)->Pos;
    return TScriptPoint{at.x, at.y};
  }
  bool IsCommandEnabled(CHandleObject* object, i32) override { return AsMapObj(object) != nullptr; }
  CVXCmd* CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) override {
    const std::string lack = AsMapObj(object)->GetScriptClass()->name + "." + method;
    for (const std::string& lacking : g_Lacking) {
      if (lacking == lack || lacking == lack + "." + KindName(target.kind)) return nullptr;
    }
    g_Made.push_back(std::string(method) + " " + Describe(target));
    return reinterpret_cast<CVXCmd*>(static_cast<uintptr_t>(g_Made.size()));
  }
  void AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) override {
    g_Calls.push_back(Name(object) + " add " + Made(command) + (atFront ? " front" : ""));
  }
  void RemoveCommand(CHandleObject* object, i32 index) override {
    g_Calls.push_back(Name(object) + " remove " + std::to_string(index));
  }
  void ClearCommands(CHandleObject* object, bool all) override {
    g_Calls.push_back(Name(object) + (all ? " clear all" : " clear"));
  }
  THandle GetHolder(CHandleObject* object) override {
    auto at = g_HolderOf.find(object->handle);
    return at == g_HolderOf.end() ? HANDLE_NONE : at->second;
  }
  const ObjList* GetAttachedUnits(CHandleObject* hero) override {
    auto at = g_Attached.find(hero->handle);
    return at == g_Attached.end() ? nullptr : &at->second;
  }
};

struct TDispatchCmdObjects : IVXCmdObjects {
  void ExecCommand(CHandleObject* object, CVXCmd* command, bool replace) override {
    g_Calls.push_back(Name(object) + " exec " + Made(command) + (replace ? " replace" : ""));
  }
  void DeleteCommand(CVXCmd* command) override { g_Calls.push_back("delete " + Made(command)); }
  bool AcceptCommand(CHandleObject* object, CVXCmd*) override { return !g_Refusing.count(object->handle); }
  void RunCommand(CHandleObject* object, CVXCmd* command) override {
    g_Calls.push_back(Name(object) + " run " + Made(command) + " param " + g_CmdParam);
  }
  TVXCmdQueueFront GetQueueFront(CHandleObject* object) override {
    auto at = g_Queues.find(object->handle);
    return at == g_Queues.end() ? TVXCmdQueueFront{} : at->second;
  }
  void KillRunningThread(CHandleObject* object) override { g_Calls.push_back(Name(object) + " kill"); }
  void NotifyCommandEnd(CHandleObject* object) override {
    g_Calls.push_back(Name(object) + " end canceled " + std::to_string(g_CmdCanceled));
  }
  void PushFront(CHandleObject* object, CVXCmd* command) override {
    g_Calls.push_back(Name(object) + " front " + Made(command));
  }
  void StartNextCommand(CHandleObject* object) override { g_Calls.push_back(Name(object) + " start"); }
  CHandleObject* GetHolderOwner(THandle holder) override { return HandleGet(holder); }
  u8 GroundAt(TPoint point) override { return point.x >= 10000 ? 13 : 0; }
  void Unboard(CHandleObject* owner, const ObjList& units, TPoint to, bool replace) override {
    std::string line = Name(owner) + " unboard";
    for (THandle unit : units.handles) line += " " + std::to_string(unit);
    g_Calls.push_back(line + " to (" + std::to_string(to.x) + "," + std::to_string(to.y) + ")" +
                      (replace ? " replace" : ""));
  }
};

// The shipped commands or the test's own, script classes, and fake map
// objects whose commands are recorded.
class CmdDispatchTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions,
                                           &RegisterCountRun};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 3, nullptr), nullptr);
    queryObjects.emplace(g_QueryObjects);
    listObjects.emplace(g_ObjListObjects);
    cmdObjects.emplace(g_CmdObjects);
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
    Class("Sheep")->noDefCmdInherit = 1;
  }
  void TearDown() override {
    lists.clear();
    objects.clear();
    g_CmdRegistry = nullptr;
    registry.reset();
    // The shipped train command's queue icon stays cached: nothing may
    // outlive the handle pool.
    BitmapCachePurge();
    cmdObjects.reset();
    listObjects.reset();
    queryObjects.reset();
    classChecks.reset();
    g_ScriptVM.Shutdown();
    g_Calls.clear();
    g_Made.clear();
    g_Lacking.clear();
    g_Checks.clear();
    g_HolderOf.clear();
    g_Attached.clear();
    g_Refusing.clear();
    g_Queues.clear();
    g_ResearchRuns = 0;
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  CVXScriptClass* Class(const char* name) { return classes.FindClass(name); }

  CVXMapObj* NewObj(const char* className, TPoint at, u32 flags = OBJFLAG_UNIT) {
    objects.push_back(std::make_unique<CVXMapObj>(Class(className), THandleKind::ASYNC, &timers.syncManager));
    CVXMapObj* object = objects.back().get();
    object->StorePos(at);
    object->dwFlags = flags;
    return object;
  }

  // A new list of the members, kept until the test ends.
  ObjList& ListOf(std::initializer_list<CVXMapObj*> members) {
    ObjList& list = lists.emplace_back();
    for (CVXMapObj* member : members) list.handles.push_back(member->handle);
    return list;
  }

  // The shipped commands folder, or one file of the test's commands there.
  void Use(const char* folder, const std::string& xml = "") {
    if (!xml.empty()) {
      std::filesystem::create_directories(dir / "data/commands");
      dir.Write("data/commands/c.xml", "<commands>" + xml + "</commands>");
    }
    registry = std::make_unique<CCmdRegistry>();
    ASSERT_EQ(registry->RegisterCmds(folder), nullptr);
    g_CmdRegistry = registry.get();
  }

  u32 checksum = 0;
  CGameTimers timers{&checksum};
  CVXSCRegistry classes;
  std::vector<std::unique_ptr<CVXMapObj>> objects;
  std::list<ObjList> lists;
  std::unique_ptr<CCmdRegistry> registry;
  u8 savedLog = 1;
  std::optional<TServiceScope<IVXQueryObjects, TDispatchQueryObjects>> queryObjects;
  std::optional<TServiceScope<IVXCmdClassChecks, TDispatchTestClassChecks>> classChecks;
  std::optional<TServiceScope<IVXObjListObjects, TDispatchListObjects>> listObjects;
  std::optional<TServiceScope<IVXCmdObjects, TDispatchCmdObjects>> cmdObjects;
};

TEST_F(CmdDispatchTest, ShippedGroupScriptsKeepTheGroupsShape) {
  std::filesystem::current_path(SourceDir() + "/content/packs/data");
  Use("data/commands/");
  const TVXCmdInfo* move = registry->FindUICmd("move");
  const TVXCmdInfo* attack = registry->FindUICmd("attack");
  ASSERT_NE(move, nullptr);
  ASSERT_NE(attack, nullptr);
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
    EXPECT_TRUE(g_CmdParam.empty());
  }

  // ObjList::ExecCmd reaches the same dispatch from a script.
  CVXCmdListOrders orders;
  g_Calls.clear();
  ObjList& group = ListOf({a, b});
  g_ObjListOrders->ExecCmd(group, move->index, {1000, 0}, HANDLE_NONE, false);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{A + " add move (900,0)", B + " add move (1100,0)"}));
  EXPECT_EQ(g_ObjListOrders->FindCmdIndex("attack"), attack->index);
}

TEST_F(CmdDispatchTest, PlainDispatchMakesOneCommandPerMember) {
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
    g_CmdGroupCentre = {200, 100};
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
  for (i32 k = 2; k >= 0; --k, ++group) {
    EXPECT_EQ(std::vector<THandle>(group->handles.begin(), group->handles.end()), clusters[k]) << k;
  }

  // Buildings join nobody; a unit too far from the seed starts its own group.
  CVXMapObj* unit = NewObj("Peasant", {0, 0});
  CVXMapObj* tower = NewObj("Tower", {10, 0}, BUILDING);
  CVXMapObj* near = NewObj("Peasant", {0, 0});
  CVXMapObj* far = NewObj("Peasant", {0, 136});
  SplitSelectionIntoGroups(ListOf({unit, tower, near, far}), groups);
  std::vector<std::vector<THandle>> got;
  for (const ObjList& g : groups) got.emplace_back(g.handles.begin(), g.handles.end());
  // The join distance is 45 * isqrt(3) = 45; the tower seeds a group of its own.
  EXPECT_EQ(got, (std::vector<std::vector<THandle>>{{far->handle}, {tower->handle}, {unit->handle, near->handle}}));
}

// In a running game the split asks the game: its constants give the join
// distance and each group draws one number of its synchronised generator.
TEST_F(CmdDispatchTest, InAGameTheSplitReadsTheGamesConstantsAndGenerator) {
  CHashIni constants{8, 8};
  ASSERT_EQ(constants.SetInt("GamePlay", "SubdivDelta", 1000), nullptr);
  CVXGameSingle game;
  game.constants = &constants;
  CLcgRandom twin;
  twin.Seed(game.GetSyncRandom().GetSeed());
  CVXMapObj* unit = NewObj("Peasant", {0, 0});
  CVXMapObj* far = NewObj("Peasant", {0, 136});
  std::list<ObjList> groups;
  SplitSelectionIntoGroups(ListOf({unit, far}), groups);
  // Without the game's 1000 the two would stand apart (45 * isqrt(1) = 45).
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.front().handles.size(), 2u);
  (void)twin.Range(0, 1);
  EXPECT_EQ(game.GetSyncRandom().GetSeed(), twin.GetSeed());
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
    dir.Write("scripts/refuse.vs", "CountRun(); reasonText = \"not yet\"; return false;");
    Use("data/commands/",
        "<cmd name=\"strike\"/><cmd name=\"go\"/><cmd name=\"guard\"/><cmd name=\"patrol\"/>"
        "<cmd name=\"repair\" researchverifier=\"scripts/refuse.vs\"/><cmd name=\"fight\"/>"
        "<cmd name=\"shoot\"/>");
    ASSERT_NE(Cmd("repair")->compiledResearchVerifier, nullptr);
    registry->AddCmdListInfo(Class("Peasant"), "Building", Cmd("repair"), 0);
    registry->AddCmdListInfo(Class("Unit"), "Building", Cmd("repair"), 0);
    registry->AddCmdListInfo(Class("Unit"), "Building", Cmd("strike"), 0);
    registry->AddCmdListInfo(Class("Unit"), "", Cmd("go"), 0);
    registry->AddCmdListInfo(Class("Unit"), "Nobody", Cmd("guard"), 0);  // no such class: no target
    registry->AddCmdListInfo(Class("Unit"), "", Cmd("patrol"), 5);
    registry->AddCmdListInfo(Class("Soldier"), "Unit", Cmd("fight"), 0);
    registry->AddCmdListInfo(Class("Archer"), "Soldier", Cmd("shoot"), 0);
    EXPECT_EQ(registry->Resolve(classes), 0u);
    classChecks.emplace(g_CmdClassChecks);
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
  DispatchDefaultCmd(ListOf({soldier, peasant}), {500, 500}, tower->handle, true, true, 0);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{Name(peasant) + " exec patrol " + T + " replace",
                                               Name(soldier) + " exec patrol " + T + " replace"}));
}

// A hook that grows the group while the walk runs: the walk reads its own
// copy, so every member gets one command and no freed storage is read.
TEST_F(CmdDispatchTest, DispatchWalksACopyOfTheGroup) {
  Use("data/commands/", "<cmd name=\"hit\"/>");
  const TVXCmdInfo* hit = registry->FindUICmd("hit");
  CVXMapObj* a = NewObj("Peasant", {0, 0});
  CVXMapObj* b = NewObj("Soldier", {10, 0});
  ObjList& group = ListOf({a, b});
  // Objects that grow the group when they are given a command.
  struct TGrowingObjects : TDispatchCmdObjects {
    explicit TGrowingObjects(ObjList& grown) : growing(grown) {}
    void ExecCommand(CHandleObject* object, CVXCmd* command, bool) override {
      g_Calls.push_back(Name(object) + " exec " + Made(command));
      for (THandle h = 0; h < 2000; ++h) growing.handles.push_back(static_cast<THandle>(60000 + h % 100));
    }
    ObjList& growing;
  };
  TServiceScope<IVXCmdObjects, TGrowingObjects> growing(g_CmdObjects, group);
  DispatchCmdToGroup(group, *hit, {0, 0}, HANDLE_NONE, false, false, 0);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{Name(a) + " exec hit (0,0)", Name(b) + " exec hit (0,0)"}));
  EXPECT_EQ(group.handles.size(), 4002u);
}

// Immediate descriptions run at once for the objects that take them and are
// never queued; research descriptions queue on idle objects, are refused
// while research runs, and interrupt other commands.
TEST_F(CmdDispatchTest, ImmediateAndResearchCommands) {
  Use("data/commands/",
      "<cmd name=\"heal\" immediate=\"yes\" param=\"p1\"/><cmd name=\"study\" researchcommand=\"yes\"/>"
      "<cmd name=\"dig\"/><cmd name=\"lore\" researchcommand=\"yes\"/>");
  const TVXCmdInfo* heal = registry->FindUICmd("heal");
  const TVXCmdInfo* study = registry->FindUICmd("study");
  ASSERT_TRUE(heal->immediate);
  ASSERT_TRUE(study->research);
  CVXMapObj* a = NewObj("Building", {0, 0}, BUILDING);
  CVXMapObj* b = NewObj("Building", {0, 0}, BUILDING);
  const std::string A = Name(a), B = Name(b);
  struct Case {
    const char* name;
    const TVXCmdInfo* info;
    std::vector<THandle> refusing;
    TVXCmdQueueFront queueOfA;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"immediate: run with its parameter, then freed", heal, {b->handle}, {},
       {A + " run heal (0,0) param p1", "delete heal (0,0)", "delete heal (0,0)"}},
      {"research on an empty queue: queued", study, {}, {},
       {A + " exec study (0,0) replace", B + " exec study (0,0) replace"}},
      {"research on an idle object: queued", study, {}, {1, true, nullptr},
       {A + " exec study (0,0) replace", B + " exec study (0,0) replace"}},
      {"research while research runs: refused", study, {}, {2, false, registry->FindUICmd("lore")},
       {"delete study (0,0)", B + " exec study (0,0) replace"}},
      {"research while a plain command without description runs: refused", study, {}, {1, false, nullptr},
       {"delete study (0,0)", B + " exec study (0,0) replace"}},
      {"research while a plain command runs: in front, the other waits", study, {}, {1, false, registry->FindUICmd("dig")},
       {A + " kill", A + " end canceled 1", A + " front study (0,0)", A + " start", B + " exec study (0,0) replace"}},
      {"research the object does not take: refused", study, {a->handle}, {1, false, registry->FindUICmd("dig")},
       {"delete study (0,0)", B + " exec study (0,0) replace"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Calls.clear();
    g_Refusing = {c.refusing.begin(), c.refusing.end()};
    g_Queues = {{a->handle, c.queueOfA}};
    DispatchCmdToGroup(ListOf({a, b}), *c.info, {0, 0}, HANDLE_NONE, true, false, 0);
    EXPECT_EQ(g_Calls, c.calls);
    EXPECT_TRUE(g_CmdParam.empty());
    EXPECT_EQ(g_CmdCanceled, 0);
  }
}

// Units inside a ship: ground marked 13 and holderless orders give them
// nothing; a point on open ground or a target outside makes the ship unboard
// them (with the units its heroes lead) and each queues its command; a
// target in the same ship needs no unboarding, one in another ship cannot
// be reached.
TEST_F(CmdDispatchTest, UnitsInsideAHolder) {
  Use("data/commands/", "<cmd name=\"go\"/><cmd name=\"wait\"/>");
  const TVXCmdInfo* go = registry->FindUICmd("go");
  const TVXCmdInfo* wait = registry->FindUICmd("wait");
  CVXMapObj* ship = NewObj("Building", {0, 0}, BUILDING);
  CVXMapObj* otherShip = NewObj("Building", {0, 0}, BUILDING);
  CVXMapObj* hero = NewObj("Soldier", {0, 0}, OBJFLAG_UNIT | OBJFLAG_HERO);
  CVXMapObj* follower = NewObj("Peasant", {0, 0});
  CVXMapObj* mate = NewObj("Peasant", {0, 0});
  CVXMapObj* outside = NewObj("Peasant", {700, 800});
  CVXMapObj* aboardOther = NewObj("Peasant", {0, 0});
  CVXMapObj* tower = NewObj("Tower", {300, 300}, BUILDING);
  for (CVXMapObj* unit : {hero, follower, mate}) g_HolderOf[unit->handle] = ship->handle;
  g_HolderOf[aboardOther->handle] = otherShip->handle;
  g_Attached[hero->handle].handles.push_back(follower->handle);
  g_Lacking = {"Soldier.wait.point", "Soldier.wait.obj"};
  const std::string H = Name(hero), S = Name(ship);
  const std::string unboardAll = S + " unboard " + std::to_string(hero->handle) + " " + std::to_string(follower->handle);
  auto on = [](CVXMapObj* target) { return "go obj#" + std::to_string(target->handle); };
  struct Case {
    const char* name;
    const TVXCmdInfo* info;
    TPoint point;
    CVXMapObj* target;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"a point on ground marked 13", go, {10000, 0}, nullptr, {"delete go (10000,0)"}},
      {"a point on open ground", go, {500, 600}, nullptr,
       {unboardAll + " to (500,600) replace", H + " exec go (500,600) replace"}},
      {"a unit outside", go, {0, 0}, outside, {unboardAll + " to (700,800) replace", H + " exec " + on(outside) + " replace"}},
      {"a building outside", go, {0, 0}, tower, {unboardAll + " to (300,300) replace", H + " exec " + on(tower) + " replace"}},
      {"a unit in the same ship", go, {0, 0}, mate, {H + " exec " + on(mate) + " replace"}},
      {"a unit in another ship", go, {0, 0}, aboardOther, {"delete " + on(aboardOther)}},
      {"no target at all", wait, {0, 0}, nullptr, {"delete wait void"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Calls.clear();
    g_Made.clear();
    // The point is not offset: go has no offset flag.
    DispatchCmdToGroup(ListOf({hero}), *c.info, c.point, c.target ? c.target->handle : HANDLE_NONE, true, false, 0);
    EXPECT_EQ(g_Calls, c.calls);
  }
}

// What the user interface was told by the orders.
std::vector<std::string> g_UiCalls;

// The command-bar and default orders as the running game executes them:
// posted to the pump, run at the next tick on the player's selection (dead
// members filtered out), split into groups around their own centres, and
// the interface told to clear its pending mark and to show the selection.
TEST_F(DefaultCmdTest, OrdersRunThroughThePumpOnThePlayersSelection) {
  // The selected objects are bare map objects, which the game would never
  // select: the plain answer (any object is a unit) stands in for it.
  TServiceScope<IVXSelectables, IVXSelectables> anyObject(g_Selectables);
  CVXGameSingle game;
  struct TDispatchUiNotes : IVXCmdUserInput {
    void ClearPendingMark(i32 index) override { g_UiCalls.push_back("clear mark " + std::to_string(index)); }
    void ApplySelection(i32 flag) override { g_UiCalls.push_back("apply " + std::to_string(flag)); }
  };
  TServiceScope<IVXCmdUserInput, TDispatchUiNotes> ui(g_CmdUserInput);
  registry->FindUICmd("go")->offset = 1;
  // Two clusters far apart; one member gone before the order runs.
  CVXMapObj* a = NewObj("Peasant", {0, 0});
  CVXMapObj* b = NewObj("Peasant", {40, 0});
  CVXMapObj* c = NewObj("Soldier", {5000, 0});
  CVXMapObj* d = NewObj("Soldier", {5000, 30});
  CVXMapObj* gone = NewObj("Soldier", {2000, 2000});
  CVXPlayer* player = game.GetPlayer(3);
  for (CVXMapObj* unit : {a, b, c, d, gone}) player->selection.Add(unit->handle);
  ASSERT_EQ(player->selection.Count(), 5u);
  const THandle goneHandle = gone->handle;
  objects.pop_back();
  ASSERT_EQ(HandleGet(goneHandle), nullptr);

  auto post = [&](TCmdPtr command) {
    command->Init(3);
    ASSERT_EQ(game.PostCommand(std::move(command)), nullptr);
    game.cmdPump.Tick();
    game.cmdPump.Tick();
  };
  auto order = std::make_unique<CVXCmdUI>();
  order->info = Cmd("go");
  order->x = 1000;
  order->y = 1000;
  order->replace = 1;
  post(std::move(order));
  // Newest group first; each member keeps its offset from its own centre.
  EXPECT_EQ(g_Calls, (std::vector<std::string>{Name(c) + " exec go (1000,985) replace",
                                               Name(d) + " exec go (1000,1015) replace",
                                               Name(a) + " exec go (980,1000) replace",
                                               Name(b) + " exec go (1020,1000) replace"}));
  EXPECT_EQ(g_UiCalls, (std::vector<std::string>{"clear mark " + std::to_string(Cmd("go")->index), "apply 1"}));
  EXPECT_EQ(player->selection.Count(), 4u);

  // Given twice at once.
  g_Calls.clear();
  g_UiCalls.clear();
  auto twice = std::make_unique<CVXCmdUIMultiple>();
  twice->info = Cmd("guard");
  twice->count = 2;
  post(std::move(twice));
  EXPECT_EQ(g_Calls.size(), 8u);
  EXPECT_EQ(g_UiCalls.size(), 4u);

  // The default order resolves each class's own command.
  g_Calls.clear();
  g_UiCalls.clear();
  CVXMapObj* tower = NewObj("Tower", {500, 500}, BUILDING);
  auto right = std::make_unique<CVXCmdDefault>();
  right->handle = tower->handle;
  post(std::move(right));
  const std::string T = "obj#" + std::to_string(tower->handle);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{Name(c) + " exec strike " + T, Name(d) + " exec strike " + T,
                                               Name(a) + " exec strike " + T, Name(b) + " exec strike " + T}));
  EXPECT_EQ(g_UiCalls, (std::vector<std::string>{"apply 1"}));

  // An empty selection: nothing, and the selection is not shown again.
  g_Calls.clear();
  g_UiCalls.clear();
  player->selection.Clear();
  post(std::make_unique<CVXCmdDefault>());
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_TRUE(g_UiCalls.empty());
}

}  // namespace
