// Class trees read from their class files, the commands files that name the
// classes, and what each class then shows on the command bar and offers on a
// right click.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CCmdRegistry.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"

namespace {

// What the class checks were asked ("Class:method@on", "@at", "@void"), and
// which they refuse ("Class:method" in every kind, or one "Class:method@kind");
// everything else may run.
std::vector<std::string> g_CmdListAsked;
std::set<std::string> g_CmdListRefused;

struct TCmdListClassChecks : IVXCmdClassChecks {
  static i32 Answer(const CVXScriptClass& c, const char* method, const char* kind) {
    const std::string asked = c.name + ":" + method;
    g_CmdListAsked.push_back(asked + "@" + kind);
    return g_CmdListRefused.count(asked) || g_CmdListRefused.count(asked + "@" + kind) ? 1 : 0;
  }
  i32 CheckCommand(const CVXScriptClass& c, const char* method, CVXMapObj&) override {
    return Answer(c, method, "void");
  }
  i32 CheckCommandAt(const CVXScriptClass& c, const char* method, CVXMapObj&, TPoint) override {
    return Answer(c, method, "at");
  }
  i32 CheckCommandOn(const CVXScriptClass& c, const char* method, CVXMapObj&, CVXMapObj&) override {
    return Answer(c, method, "on");
  }
};

struct TCmdListClassFile {
  const char* id;
  const char* parent;  // null: a root
  const char* body;    // the elements inside "class"
  const char* altid = nullptr;
};

// A right click of an object of class acting on an object of class target
// (null: on the ground) with the control flag; want is "on|at|void
// FoundAt TargetClass|- command", or "none". asked (when not null) lists the
// checks asked, in order; refused are the checks that say no.
struct TCmdListQuery {
  const char* acting;
  const char* target;
  u8 ctrl;
  const char* want;
  const char* asked = nullptr;
  std::vector<const char*> refused = {};
};

struct TCmdListTreeCase {
  const char* name;
  std::vector<TCmdListClassFile> classes;
  const char* commands;  // "cmd" elements of one commands file
  // "Class: shown... | sticky..." for each class named.
  std::vector<std::string> bars;
  std::vector<TCmdListQuery> queries;
};

class CmdListTreeTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 2, nullptr), nullptr);
  }
  void TearDown() override {
    g_ScriptVM.Shutdown();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  // The names of the commands of a list, space-separated.
  static std::string Names(const CCmdRegistry& registry, const std::vector<i32>& list) {
    std::string out;
    for (i32 index : list) out += (out.empty() ? "" : " ") + registry.GetUICmd(index)->name;
    return out;
  }
  static std::string Describe(const TVXTargetCmd& got) {
    if (!got.info) return "none";
    const char* kind = got.kind == ECmdTargetKind::OBJECT ? "on" : got.kind == ECmdTargetKind::POINT ? "at" : "void";
    return std::string(kind) + " " + got.actingClass->name + " " + (got.targetClass ? got.targetClass->name : "-") +
           " " + got.info->name;
  }
  static std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
  }

  void Run(const TCmdListTreeCase& c, u32 number) {
    SCOPED_TRACE(c.name);
    const std::string root = "case" + std::to_string(number);
    std::filesystem::create_directories(root + "/classes");
    std::filesystem::create_directories(root + "/commands");
    for (const TCmdListClassFile& file : c.classes) {
      std::ofstream out(root + "/classes/" + file.id + ".sc.xml");
      out << "<class id=\"" << file.id << "\" cpp_class=\"CVXMapObj\""
          << (file.parent ? std::string(" parent=\"") + file.parent + "\"" : std::string())
          << (file.altid ? std::string(" altid=\"") + file.altid + "\"" : std::string()) << ">" << file.body
          << "</class>";
    }
    {
      std::ofstream out(root + "/commands/c.xml");
      out << "<commands>" << c.commands << "</commands>";
    }
    CCmdRegistry registry;
    ASSERT_EQ(registry.RegisterCmds((root + "/commands/").c_str()), nullptr);
    CVXSCRegistry classes;
    {
      // The class files hand their default commands to this registry.
      TServiceScope<IVXClassDefaultCmds, CCmdRegistryDefaultCmds> defaults(g_ClassDefaultCmds, registry);
      ASSERT_EQ(classes.Load((root + "/classes").c_str()), nullptr);
    }
    ASSERT_EQ(classes.ResolveParents(), nullptr);
    EXPECT_EQ(registry.Resolve(classes), 0u);

    for (const std::string& bar : c.bars) {
      const std::string id = bar.substr(0, bar.find(':'));
      const CVXScriptClass* scriptClass = classes.FindClass(id.c_str());
      ASSERT_NE(scriptClass, nullptr) << id;
      EXPECT_EQ(id + ": " + Names(registry, scriptClass->barCmds) + " | " + Names(registry, scriptClass->stickyBarCmds),
                bar);
      EXPECT_TRUE(scriptClass->excludedBarCmds.empty()) << id;
      EXPECT_TRUE(scriptClass->barCmdsInherited) << id;
    }

    TServiceScope<IVXCmdClassChecks, TCmdListClassChecks> checks(g_CmdClassChecks);
    for (const TCmdListQuery& q : c.queries) {
      SCOPED_TRACE(std::string(q.acting) + " on " + (q.target ? q.target : "the ground") + " ctrl " +
                   std::to_string(q.ctrl));
      CVXMapObj acting(classes.FindClass(q.acting), THandleKind::ASYNC);
      std::unique_ptr<CVXMapObj> target;
      if (q.target) target = std::make_unique<CVXMapObj>(classes.FindClass(q.target), THandleKind::ASYNC);
      g_CmdListAsked.clear();
      g_CmdListRefused = std::set<std::string>(q.refused.begin(), q.refused.end());
      EXPECT_EQ(Describe(registry.ResolveTargetCmd(acting, target.get(), {40, 40}, q.ctrl)), q.want);
      if (q.asked) {
        EXPECT_EQ(Join(g_CmdListAsked), q.asked);
      }
    }
  }

  u8 savedLog = 1;
};

TEST_F(CmdListTreeTest, ClassTreesGiveTheirCommands) {
  const TCmdListTreeCase cases[] = {
      {"own entries first in index order, then the parent's without repeats",
       {{"Base", nullptr, ""}, {"Child", "Base", ""}, {"Grandchild", "Child", ""}},
       R"(<cmd name="c3"><src obj="Base"/></cmd>
          <cmd name="c5"><src obj="Base"/><src obj="Child"/><src obj="Child"/></cmd>
          <cmd name="c7"><src obj="Child"/></cmd>
          <cmd name="s1"><src obj="Base" sticky="yes"/><src obj="Child" sticky="yes"/></cmd>
          <cmd name="s2"><src obj="Child" sticky="yes"/></cmd>)",
       {"Base: c3 c5 | s1", "Child: c5 c7 c3 | s1 s2", "Grandchild: c5 c7 c3 | s1 s2"},
       {}},
      {"an exclusion holds for the class and below unless they add the command again",
       {{"Base", nullptr, ""},
        {"Mid", "Base", ""},
        {"Leaf", "Mid", ""},
        {"Again", "Mid", ""},
        {"Sibling", "Base", ""}},
       R"(<cmd name="a"><src obj="Base"/><nsrc obj="Mid"/><src obj="Again"/></cmd>
          <cmd name="b"><src obj="Base" sticky="yes"/><nsrc obj="Mid"/></cmd>
          <cmd name="c"><nsrc obj="Base"/><src obj="Mid"/></cmd>)",
       {"Base: a | b", "Mid: c | ", "Leaf: c | ", "Again: a c | ", "Sibling: a | b"},
       {}},
      {"class files give default commands by target, control key and kind",
       {{"Unit", nullptr,
         R"(<defaultcmd target="Animal"><cmd name="hunt"/></defaultcmd>
            <defaultcmd target="Hound"><cmd name="fetch"/></defaultcmd>
            <defaultcmd target=""><cmd name="rush" ctrl="-1"/></defaultcmd>
            <defaultcmd><cmd name="go"/><cmd name="halt" ctrl="0"/><cmd name="patrol" ctrl="2"/></defaultcmd>)"},
        {"Animal", nullptr, ""},
        {"Wolf", "Animal", ""},
        {"Dog", "Animal", "", "Hound"},
        {"Rock", nullptr, ""}},
       R"(<cmd name="hunt"/><cmd name="go"/><cmd name="halt"/><cmd name="patrol"/><cmd name="rush"/>
          <cmd name="fetch"/>)",
       {},
       {
           // The target's base class has the entry.
           {"Unit", "Wolf", 0, "on Unit Animal hunt", "Unit:hunt@on"},
           {"Unit", "Animal", 0, "on Unit Animal hunt"},
           // A target named by the class's altid.
           {"Unit", "Dog", 0, "on Unit Dog fetch", "Unit:fetch@on"},
           // No entry for the target's classes: point commands in file order.
           {"Unit", "Rock", 0, "at Unit - go", "Unit:go@at"},
           // Every point command refused: those without a target.
           {"Unit", nullptr, 0, "void Unit - go", "Unit:go@at Unit:halt@at Unit:go@void", {"Unit:go@at", "Unit:halt@at"}},
           // Any control value but 0 makes a control entry; they are asked alone.
           {"Unit", nullptr, 1, "at Unit - rush", "Unit:rush@at"},
           {"Unit", "Wolf", 9, "at Unit - patrol", "Unit:rush@at Unit:patrol@at", {"Unit:rush"}},
       }},
      {"refused descriptions are not asked again at a base class, in the same kind only",
       {{"Unit", nullptr,
         R"(<defaultcmd target="Building"><cmd name="strike"/><cmd name="repair"/></defaultcmd>
            <defaultcmd><cmd name="strike"/></defaultcmd>)"},
        {"Archer", "Unit", R"(<defaultcmd target="Tower"><cmd name="strike"/></defaultcmd>)"},
        {"Building", nullptr, ""},
        {"Tower", "Building", ""}},
       R"(<cmd name="strike"/><cmd name="repair"/>)",
       {},
       {
           {"Archer", "Tower", 0, "on Unit Building repair", "Archer:strike@on Unit:repair@on", {"Archer:strike"}},
           // Refused on the target at both classes: the same description is still asked as a point command.
           {"Archer", "Tower", 0, "at Unit - strike", "Archer:strike@on Unit:repair@on Unit:strike@at",
            {"Archer:strike", "Unit:repair"}},
       }},
      {"nodefcmdinherit stops the search at its class",
       {{"Unit", nullptr, R"(<defaultcmd><cmd name="go"/></defaultcmd>)"},
        {"Sheep", "Unit", "<nodefcmdinherit/>"},
        {"Lamb", "Sheep", ""},
        {"Dog", "Unit", R"(<nodefcmdinherit/><defaultcmd target="Sheep"><cmd name="herd"/></defaultcmd>)"}},
       R"(<cmd name="go"/><cmd name="herd"/>)",
       {},
       {
           {"Sheep", nullptr, 0, "none", ""},
           {"Lamb", nullptr, 0, "none", ""},
           {"Dog", "Lamb", 0, "on Dog Sheep herd"},
           {"Dog", nullptr, 0, "none", ""},
           {"Unit", "Lamb", 0, "at Unit - go"},
       }},
      {"misplaced and unknown entries add nothing",
       {{"Unit", nullptr,
         R"(<cmd name="go"/>
            <defaultcmd target="Unit"><cmd name="nosuch"/><cmd name="guard"/></defaultcmd>)"}},
       R"(<cmd name="go"/><cmd name="guard"/>)",
       {},
       {
           {"Unit", nullptr, 0, "none"},
           {"Unit", "Unit", 0, "on Unit Unit guard", "Unit:guard@on"},
       }},
  };
  u32 number = 0;
  for (const TCmdListTreeCase& c : cases) Run(c, number++);
}

}  // namespace
