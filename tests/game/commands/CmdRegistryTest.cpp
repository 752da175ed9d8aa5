/*
 * Checks how command descriptions are read from XML files, tied to script classes, and used to run
 * the scripts they name. The tests built on small files write them under the test's current
 * folder, register them in a fresh registry and look at the descriptions by index or name. The
 * class tests then call Resolve, which moves what was collected under class names onto the class
 * objects, so classes have to be added before it. Script tests also write the script files first,
 * because registering compiles them, and that needs the global script VM already initialised by
 * the fixture. The last test does the same with the shipped command files and pins their exact set
 * and order.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/WorldServices.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/commands/CCmdRegistry.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/BitmapCache.h"

namespace {

// What the test native "Record" received, in order.
std::vector<i32> g_Recorded;
// Pops exactly one integer, matching the single int parameter it is registered with; the two have
// to change together or the script stack goes out of step.
i32 Record(TScriptStack& s, const void*) {
  g_Recorded.push_back(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}
// Runs as one of the registrars that SetUp hands to the VM. A failed registration shows up as a
// test failure here, not through the returned 0.
i32 RegisterRecord(CScriptVM& vm) {
  EXPECT_EQ(vm.RegisterFunction(Record, "Record", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT}), nullptr);
  return 0;
}

// A script VM with the object and list types, a quiet log, and the test's folder as
// the current folder for commands files.
class CmdRegistryTest : public CurrentFolderTest {
 public:
  // The base fixture goes first, since it provides the folder. The log flag is saved before it is
  // cleared, so that TearDown can put back the value found here.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    // The scripts' results go through local handles.
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    // The count given to Init has to match this array; a registrar added here without raising the
    // 3 would not be run.
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions, &RegisterRecord};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 3, nullptr), nullptr);
    // The recorder is a global and would otherwise carry values over from an earlier test in the
    // same process.
    g_Recorded.clear();
  }
  void TearDown() override {
    // The descriptions hold compiled scripts, so the registry is destroyed while the VM is still
    // up, and before the base fixture takes its folder down.
    registry.reset();
    g_ScriptVM.Shutdown();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  // A registry over data/commands/ holding files name -> text.
  TErrorId Register(const std::vector<std::pair<std::string, std::string>>& files) {
    // The folder is created even for an empty list of files, so a test can register a folder that
    // exists but holds no commands.
    std::filesystem::create_directories(dir / "data/commands");
    for (const auto& [name, text] : files) dir.Write("data/commands/" + name, text);
    // Each call replaces the registry, so description pointers taken from the one before are no
    // longer usable. Files from earlier calls stay in the folder, but RegisterOne reuses the name
    // c.xml and so overwrites its own last body.
    registry = std::make_unique<CCmdRegistry>();
    return registry->RegisterCmds("data/commands/");
  }
  // One file with the elements inside "commands".
  TErrorId RegisterOne(const std::string& body) { return Register({{"c.xml", "<commands>" + body + "</commands>"}}); }

  std::unique_ptr<CCmdRegistry> registry;
  u8 savedLog = 1;
};

// The empty text gives 0 and "a" (0x61) gives 0xC2, twice its code. Different texts can share a
// value, as the two high bytes do, so the hash cannot stand in for comparing names.
TEST(CmdNameHash, SixteenBitStringHash) {
  struct Case {
    const char* text;
    u16 want;
  };
  // Bytes above 0x7F count as 0xFFFF whatever their value.
  const Case cases[] = {{"", 0}, {"a", 0xC2}, {"abc", 0x83A0}, {"\x80", 0xFFFF}, {"\xFF", 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(CmdNameHash16(c.text), c.want) << c.text;
}

// The final term is the complement of the number of commands, which is why an empty registry gives
// ~0, or 0xFFFFFFFF. With one method "abc" the doubled hash 0x10740 is combined with ~1 to
// 0xFFFEF8BE; with two it is 0x20E80 combined with ~2, giving 0xFFFDF17D.
TEST_F(CmdRegistryTest, NamesHashCoversTheMethodsInOrder) {
  ASSERT_EQ(Register({}), nullptr);
  EXPECT_EQ(registry->GetUICmdCount(), 0u);
  EXPECT_EQ(registry->GetHash(), 0xFFFFFFFFu);

  ASSERT_EQ(RegisterOne(R"(<cmd name="x" method="abc"/>)"), nullptr);
  EXPECT_EQ(registry->GetHash(), (2u * 0x83A0) ^ ~1u);

  // The method counts, not the name; a missing method is the name.
  ASSERT_EQ(RegisterOne(R"(<cmd name="abc"/><cmd name="y" method="abc"/>)"), nullptr);
  EXPECT_EQ(registry->GetHash(), (4u * 0x83A0) ^ ~2u);
}

// The command "a" comes first only so that "stop" gets index 1, which shows that the index is the
// position among the commands read and not a constant.
TEST_F(CmdRegistryTest, BareCmdGetsTheDefaults) {
  ASSERT_EQ(RegisterOne(R"(<cmd name="a"/><cmd name="stop"/>)"), nullptr);
  const TVXCmdInfo* info = registry->FindUICmd("stop");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->index, 1);
  EXPECT_EQ(info->method, "stop");
  EXPECT_EQ(info->priority, 17);
  EXPECT_EQ(info->modifierMode, 2);
  // The rollover is a title, a newline and a description. With both texts missing the newline
  // still remains, so an empty rollover is never an empty string here.
  EXPECT_EQ(info->rollover, "\n");
  EXPECT_EQ(info->hotKey, "");
  // The flags are added up so that one check covers them all; a failure says that some flag is
  // set, but not which one.
  EXPECT_EQ(info->oneTime + info->research + info->playerResearch + info->train + info->immediate + info->offset +
                info->transparentIcon,
            0);
  EXPECT_EQ(info->costGold + info->costFood + info->costPop + info->execDelay + info->voidGroupDispatch, 0);
  EXPECT_EQ(info->compiledGroupDispatch, nullptr);
  EXPECT_FALSE(info->IsRepair());
}

// Each case registers a single command named "c" with its attributes and checks the description
// that results. Attribute names and yes/no values match whatever their case, as METHOD, "YES" and
// "No" show.
TEST_F(CmdRegistryTest, AttributesOfCmd) {
  struct Case {
    const char* name;
    const char* cmd;
    std::function<void(const TVXCmdInfo&)> check;
  };
  // Only one cost goes into the rollover: with 50 gold and 20 food the title ends in "(50 gold)"
  // and the food is left out. A hot key is shown in upper case there, while the hotKey field keeps
  // the letter as written. Research turns on one-time unless onetime="no" says otherwise.
  const Case cases[] = {
      {"research without onetime is one-time", R"(researchcommand="yes")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.research, 1); EXPECT_EQ(i.oneTime, 1); }},
      {"onetime no makes it repeatable", R"(researchcommand="YES" onetime="no")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.research, 1); EXPECT_EQ(i.oneTime, 0); }},
      {"player research sets research too", R"(plrresearch="yes")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.playerResearch, 1); EXPECT_EQ(i.research, 1); EXPECT_EQ(i.oneTime, 1); }},
      {"flags are set by anything but no", R"(traincommand="maybe" immediate="No" offset="3" transpicon="0")",
       [](const TVXCmdInfo& i) {
         // The transparent icon differs from the other flags: its "0" leaves it off, while "maybe"
         // and "3" switch theirs on. "No" clears a flag in spite of its capital.
         EXPECT_EQ(i.train, 1); EXPECT_EQ(i.immediate, 0); EXPECT_EQ(i.offset, 1); EXPECT_EQ(i.transparentIcon, 0);
       }},
      {"gold before food", R"(rollover="Train" description="A soldier" costgold="50" costfood="20")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.rollover, "Train (50 gold)\nA soldier"); }},
      {"food alone", R"(rollover="Feed" description="Eat" costfood="20")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.rollover, "Feed (20 food)\nEat"); }},
      {"hot key", R"(rollover="Move" key="m" description="Walk there")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.rollover, "Move (Hotkey : M)\nWalk there"); EXPECT_EQ(i.hotKey, "m"); }},
      {"modifier modes", R"(mod="YES")", [](const TVXCmdInfo& i) { EXPECT_EQ(i.modifierMode, 1); }},
      {"modifier off", R"(mod="no")", [](const TVXCmdInfo& i) { EXPECT_EQ(i.modifierMode, 0); }},
      {"numbers with a sign, leading digits", R"(priority="-5" costpop="3x" execdelay="+40" voidgroupdispatch="1")",
       [](const TVXCmdInfo& i) {
         // Reading stops at the first character that is not a digit, so "3x" gives 3, and a
         // leading plus is accepted, so "+40" gives 40.
         EXPECT_EQ(i.priority, -5); EXPECT_EQ(i.costPop, 3); EXPECT_EQ(i.execDelay, 40); EXPECT_EQ(i.voidGroupDispatch, 1);
       }},
      {"the last of a repeated attribute counts", R"(METHOD="walk" method="repair")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.method, "repair"); EXPECT_TRUE(i.IsRepair()); }},
      {"texts as they are, escapes undone", R"(param="a&amp;b" sclass="Peasant" failtext="No" help="h" cursor="c")",
       [](const TVXCmdInfo& i) {
         EXPECT_EQ(i.param, "a&b"); EXPECT_EQ(i.scriptClass, "Peasant"); EXPECT_EQ(i.failText, "No");
             EXPECT_EQ(i.help, "h"); EXPECT_EQ(i.cursor, "c");
       }},
      {"a missing script leaves nothing compiled", R"(researchverifier="data/none.vs")",
       [](const TVXCmdInfo& i) { EXPECT_EQ(i.compiledResearchVerifier, nullptr); EXPECT_EQ(i.researchVerifier, "data/none.vs"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegisterOne(std::string("<cmd name=\"c\" ") + c.cmd + "/>"), nullptr);
    // Has to stop the test when it fails, because GetUICmd gives null for an index past the end
    // and the result is dereferenced next.
    ASSERT_EQ(registry->GetUICmdCount(), 1u);
    c.check(*registry->GetUICmd(0));
  }
}

// Two opposite rules for repeats meet here: the first text for a target is kept, while the last
// bar entry for a class and command wins.
TEST_F(CmdRegistryTest, ChildElementsReferToTheLatestCmd) {
  ASSERT_EQ(Register({
                {"a.xml", R"(<commands>
                   <src obj="Early"/>
                   <cmd name="move">
                     <cmdtext text="Go" default-text="Walk" target="Sheep"/>
                     <cmdtext text="Run" target="Sheep"/>
                     <cmdtext text="Any"/>
                     <src obj="Peasant"/><src obj="Peasant" sticky="yes"/><nsrc obj="Sheep"/><src obj="Sheep"/>
                     <src obj="Ruin"/><nsrc obj="Ruin"/>
                     <bogus/>
                   </cmd>
                   <cmd name="stop"><src obj="Peasant" sticky="No"/></cmd>
                   <group><cmd name="ignored"/></group>
                 </commands>)"},
                // A cmd out of place is ignored, and what it holds goes to the
                // latest cmd read, here that of the file before.
                {"b.xml", R"(<other><cmd name="lost"><src obj="Well"/></cmd></other>)"},
            }),
            nullptr);
  EXPECT_EQ(registry->GetUICmdCount(), 2u);
  EXPECT_EQ(registry->FindUICmdIndex("ignored"), -1);
  EXPECT_EQ(registry->FindUICmdIndex("lost"), -1);
  const TVXCmdInfo* move = registry->GetUICmd(0);
  // Three texts leave two entries: "Run" comes second for Sheep and is dropped, and the text
  // without a target is kept under the empty name.
  ASSERT_EQ(move->textsByClassName.size(), 2u);
  EXPECT_EQ(move->textsByClassName.at("Sheep").text, "Go");
  EXPECT_EQ(move->textsByClassName.at("Sheep").defaultText, "Walk");
  EXPECT_EQ(move->textsByClassName.at("").text, "Any");
  const auto& lists = registry->GetBarLists();
  // This entry stood before any cmd had been read, so there was no command to attach it to.
  EXPECT_EQ(lists.count("Early"), 0u);
  // For command 0 the sticky entry replaced the plain one before it, so the command is listed
  // once. For command 1 sticky="No" counts as an ordinary shown entry.
  EXPECT_EQ(lists.at("Peasant"), (TUCmdListInfo{{0, CMD_BAR_STICKY}, {1, CMD_BAR_SHOWN}}));
  // The same replacement works both ways: Sheep was excluded and then shown, Ruin was shown and
  // then excluded, and each keeps only the later state.
  EXPECT_EQ(lists.at("Sheep"), (TUCmdListInfo{{0, CMD_BAR_SHOWN}}));
  EXPECT_EQ(lists.at("Ruin"), (TUCmdListInfo{{0, CMD_BAR_EXCLUDED}}));
  // Index 1 is "stop", the last command accepted from a.xml; the latest command is remembered from
  // one file to the next.
  EXPECT_EQ(lists.at("Well"), (TUCmdListInfo{{1, CMD_BAR_SHOWN}}));
}

// The extension is matched whatever its case, other extensions and subfolders are passed over, and
// a file that breaks off does not make RegisterCmds fail.
TEST_F(CmdRegistryTest, FilesAreReadInNameOrderAndBrokenOnesSkipped) {
  ASSERT_EQ(Register({
                {"b.xml", R"(<commands><cmd name="b"/></commands>)"},
                {"a.XML", R"(<commands><cmd name="a"/></commands>)"},
                {"c.xml", R"(<commands><cmd name="c1"/><cmd name="c2">)"},
                {"d.txt", R"(<commands><cmd name="d"/></commands>)"},
                {"e.xml", R"(<commands><cmd name="e"/><cmd name="b"/></commands>)"},
                {"sub/f.xml", R"(<commands><cmd name="f"/></commands>)"},
            }),
            nullptr);
  // a, b, then what c held before it broke, then e.
  std::vector<std::string> names;
  for (u32 i = 0; i < registry->GetUICmdCount(); ++i) names.push_back(registry->GetUICmd(static_cast<i32>(i))->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c1", "c2", "e", "b"}));
  // Both descriptions named "b" stay in the registry, at indexes 1 and 5, and a search by name
  // gives the first. Names are compared with their case, so "B" finds nothing.
  EXPECT_EQ(registry->FindUICmdIndex("b"), 1);
  EXPECT_EQ(registry->FindUICmdIndex("B"), -1);
  EXPECT_EQ(registry->FindUICmd("d"), nullptr);
  EXPECT_EQ(registry->GetUICmd(-1), nullptr);
  EXPECT_EQ(registry->GetUICmd(static_cast<i32>(registry->GetUICmdCount())), nullptr);
}

// Starts the VM again without registrars, so the object types that the prototypes need are
// unknown. The error is reported only after the descriptions and command classes are in place, so
// a caller that gets it still has a filled registry.
TEST_F(CmdRegistryTest, WithoutTheObjectTypesThePrototypesFail) {
  g_ScriptVM.Shutdown();
  ASSERT_EQ(g_ScriptVM.Init(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(RegisterOne(R"(<cmd name="a"/>)"), ERR_UNKNOWN);
  // The classes and descriptions are there all the same.
  EXPECT_EQ(registry->GetUICmdCount(), 1u);
  EXPECT_NE(registry->CreateCmd(CMD_DEFAULT), nullptr);
}

// Script classes Base <- Mid <- Leaf and a lone Other.
class CmdResolveTest : public CmdRegistryTest {
 public:
  // The parent is looked up by name at once, so it has to be added before its children. The
  // registry takes ownership, and the reference returned is to the class it holds.
  CVXScriptClass& Add(const char* name, const char* parent) {
    auto scriptClass = std::make_unique<CVXScriptClass>();
    scriptClass->name = name;
    scriptClass->parent = parent ? classes.FindClass(parent) : nullptr;
    return classes.AddClass(std::move(scriptClass));
  }
  void MakeClasses() {
    Add("Base", nullptr);
    Add("Mid", "Base");
    Add("Leaf", "Mid");
    Add("Other", nullptr);
  }
  // Gives a copy of the list, and expects a name that has been added.
  std::vector<i32> Shown(const char* name) { return classes.FindClass(name)->barCmds; }

  // TearDown drops the command registry while these classes are still alive, which matters because
  // default commands are entered with pointers to them.
  CVXSCRegistry classes;
};

// Leaf shows how the lists are built: its own commands 0 and 3 come first, then 1 from Mid.
// Command 0 is not repeated, and Mid's exclusion of it does not reach Leaf, which adds it again.
// The sticky command 2 passes from Base through Mid to Leaf in a list of its own.
TEST_F(CmdResolveTest, BarListsInheritWithExclusions) {
  MakeClasses();
  // 0 a: Base shows, Mid excludes, Leaf shows again.
  // 1 b: Base excludes, Mid shows.
  // 2 c: Base shows sticky.  3 d: Leaf shows; Ghost names no class.
  ASSERT_EQ(RegisterOne(R"(
      <cmd name="a"><src obj="Base"/><nsrc obj="Mid"/><src obj="Leaf"/></cmd>
      <cmd name="b"><nsrc obj="Base"/><src obj="Mid"/></cmd>
      <cmd name="c"><src obj="Base" sticky="yes"/><nsrc obj="Other"/></cmd>
      <cmd name="d"><src obj="Leaf"/><src obj="Ghost"/></cmd>)"),
            nullptr);
  // Ghost does not raise the result, so a bar entry for an unknown class is passed over without
  // being counted, unlike the unknown targets of texts and default commands.
  EXPECT_EQ(registry->Resolve(classes), 0u);
  struct Case {
    const char* name;
    std::vector<i32> shown, sticky;
  };
  const Case cases[] = {
      {"Base", {0}, {2}},
      // Its own entry first, then the base's that it does not exclude.
      {"Mid", {1}, {2}},
      // Own entries in index order, then inherited ones.
      {"Leaf", {0, 3, 1}, {2}},
      {"Other", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CVXScriptClass* scriptClass = classes.FindClass(c.name);
    EXPECT_EQ(scriptClass->barCmds, c.shown);
    EXPECT_EQ(scriptClass->stickyBarCmds, c.sticky);
    // Exclusions matter only while the lists are being inherited, and are gone from the class
    // afterwards.
    EXPECT_TRUE(scriptClass->excludedBarCmds.empty());
    EXPECT_TRUE(scriptClass->barCmdsInherited);
  }
  // A second resolve adds nothing twice.
  EXPECT_EQ(registry->Resolve(classes), 0u);
  EXPECT_EQ(Shown("Leaf"), (std::vector<i32>{0, 3, 1}));
}

TEST_F(CmdResolveTest, TextsAndDefaultCommandsFindTheirClasses) {
  MakeClasses();
  ASSERT_EQ(RegisterOne(R"(
      <cmd name="a"><cmdtext text="to base" target="Base"/><cmdtext text="all"/><cmdtext text="x" target="Ghost"/></cmd>
      <cmd name="b"><cmdtext text="y" target="Nobody"/></cmd>)"),
            nullptr);
  TVXCmdInfo* a = registry->GetUICmd(0);
  TVXCmdInfo* b = registry->GetUICmd(1);
  const CVXScriptClass* leaf = classes.FindClass("Leaf");
  // The command with the higher index is entered first, so that the checks below can tell order of
  // entry from index order.
  registry->AddCmdListInfo(leaf, "Base", b, 0);
  registry->AddCmdListInfo(leaf, "Base", a, 0);
  registry->AddCmdListInfo(leaf, "Ghost", a, 0);
  registry->AddCmdListInfo(leaf, "", b, 0);
  registry->AddCmdListInfo(leaf, "Other", a, 1);
  // Three uses name a missing class, a text and a default command for Ghost and a text for Nobody,
  // yet the result is 2, so it is not a count of uses.
  EXPECT_EQ(registry->Resolve(classes), 2u);  // Ghost and Nobody
  EXPECT_EQ(a->textsByClass.size(), 2u);
  EXPECT_EQ(a->textsByClass.at("Base").text, "to base");
  EXPECT_EQ(a->textsByClass.at("").text, "all");
  // Resolving empties the map by name. Texts whose class was not found are in neither map
  // afterwards, which is why b ends up with no texts at all.
  EXPECT_TRUE(a->textsByClassName.empty());
  EXPECT_TRUE(b->textsByClass.empty());

  using List = std::vector<TVXCmdInfo*>;
  EXPECT_EQ(*registry->FindDefaultCmds(*leaf, 0, "Base"), (List{b, a}));
  // Targets that name no class collect under none, in key order.
  EXPECT_EQ(*registry->FindDefaultCmds(*leaf, 0, ""), (List{b, a}));
  // The control flag is part of the key: this target was entered with control 1 only, so asking
  // with 0 gives null and not an empty list.
  EXPECT_EQ(registry->FindDefaultCmds(*leaf, 0, "Other"), nullptr);
  EXPECT_EQ(*registry->FindDefaultCmds(*leaf, 1, "Other"), (List{a}));
  // The lookup does not search other classes; Mid gets null although its child Leaf has an entry
  // for the same target.
  EXPECT_EQ(registry->FindDefaultCmds(*classes.FindClass("Mid"), 0, "Base"), nullptr);
  // Pending entries are used once; new ones add to the table.
  registry->AddCmdListInfo(leaf, "Base", a, 0);
  (void)registry->Resolve(classes);
  // The new entry goes to the end of the list already there, and a command that is in it already
  // is added again. Had the earlier pending entries been used a second time, the list would be
  // longer than three.
  EXPECT_EQ(*registry->FindDefaultCmds(*leaf, 0, "Base"), (List{b, a, a}));
}

TEST_F(CmdRegistryTest, ScriptsCompileAndRunWithTheirSignatures) {
  // The opening comment of each script lists its result and parameters, and these have to agree
  // with what the Run methods pass in.
  dir.Write("data/verify.vs",
            "// bool, int player, str OUT reasonText\n"
            "if (player == 3) return true;\nreasonText = \"Not yours\";\nreturn false;\n");
  dir.Write("data/broken.vs", "return (;\n");
  dir.Write("data/addremove.vs", "// bool, Obj This, bool bAdd\nreturn bAdd && !This.IsValid();\n");
  ASSERT_EQ(RegisterOne(R"(
      <cmd name="a" researchverifier="data/verify.vs" onaddremovescript="data/addremove.vs"/>
      <cmd name="b" researchverifier="data/broken.vs"/>)"),
            nullptr);
  const TVXCmdInfo* a = registry->GetUICmd(0);
  ASSERT_NE(a->compiledResearchVerifier, nullptr);
  ASSERT_NE(a->compiledAddRemoveScript, nullptr);
  std::string reason = "unchanged";
  // Player 2 reaches the script as 3, the one it accepts. The script leaves its OUT text alone on
  // this path, so the caller's string keeps its old value.
  EXPECT_TRUE(a->RunResearchVerifier(2, reason));  // scripts count players from 1
  EXPECT_EQ(reason, "unchanged");
  EXPECT_FALSE(a->RunResearchVerifier(0, reason));
  EXPECT_EQ(reason, "Not yours");
  // The empty handle makes This invalid, so the script's answer comes down to bAdd, and the two
  // calls show that the flag gets through.
  EXPECT_TRUE(a->RunAddRemoveScript(HANDLE_NONE, true));
  EXPECT_FALSE(a->RunAddRemoveScript(HANDLE_NONE, false));

  const TVXCmdInfo* b = registry->GetUICmd(1);
  EXPECT_EQ(b->compiledResearchVerifier, nullptr);
  // A script that does not compile acts like one that was never named: registering still succeeds
  // and the research is allowed.
  EXPECT_TRUE(b->RunResearchVerifier(0, reason));  // nothing to ask
}

// The verifier and the dispatcher work on the caller's own list, lent to the script for the call,
// so both its handles and its reference count have to be the same afterwards.
TEST_F(CmdRegistryTest, GroupScriptsSeeTheCallersListAndTheOrder) {
  dir.Write("data/group.vs",
            "// bool, ObjList objs, str OUT reasonText\n"
            "if (objs[1].IsValid()) return true;\nreasonText = \"Two needed\";\nreturn false;\n");
  dir.Write("data/dispatch.vs",
            "// void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player\n"
            "Record(player);\nif (bReplace) Record(10);\nif (bModifier) Record(20);\n"
            "if (obj.IsValid()) Record(30);\nif (objs[0] == obj) Record(40);\nif (objs) Record(50);\n");
  ASSERT_EQ(RegisterOne(R"(
      <cmd name="a" groupverifier="data/group.vs" groupdispatch="data/dispatch.vs" voidgroupdispatch="1"/>
      <cmd name="b"/>)"),
            nullptr);
  const TVXCmdInfo* a = registry->GetUICmd(0);
  ASSERT_NE(a->compiledGroupVerifier, nullptr);
  ASSERT_NE(a->compiledGroupDispatch, nullptr);
  // Real objects with live handles are needed here, because the scripts tell a valid object from
  // an empty one.
  CHandleObject one, two;
  HandleAllocAsync(&one.handle, &one);
  ASSERT_NE(one.handle, HANDLE_NONE);
  HandleAllocAsync(&two.handle, &two);
  ASSERT_NE(two.handle, HANDLE_NONE);

  struct Case {
    std::deque<THandle> handles;
    bool ok;
    const char* reason;
  };
  // The last case has two entries but an empty second one: the script asks for a valid second
  // object, so a length of 2 is not enough.
  const Case cases[] = {
      {{one.handle, two.handle}, true, ""},
      {{one.handle}, false, "Two needed"},
      {{}, false, "Two needed"},
      {{one.handle, HANDLE_NONE}, false, "Two needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handles.size());
    ObjList objs;
    objs.handles = c.handles;
    std::string reason = "unchanged";
    EXPECT_EQ(a->RunGroupVerifier(objs, reason), c.ok);
    EXPECT_EQ(reason, c.reason);  // given whatever the answer
    EXPECT_EQ(objs.handles, c.handles);
    EXPECT_EQ(objs.refcount, 0);  // lent and given back
  }

  ObjList objs;
  objs.handles = {two.handle, one.handle};
  // Player 4 is recorded as 5, and the modifier's 20 is missing because that flag is false. The
  // target is also the first of the list, hence 40, and a list that holds objects counts as true,
  // hence 50.
  EXPECT_TRUE(a->RunGroupDispatch(objs, {3, 4}, two.handle, true, false, 4));
  EXPECT_EQ(g_Recorded, (std::vector<i32>{5, 10, 30, 40, 50}));  // the player counted from 1
  g_Recorded.clear();
  ObjList none;
  EXPECT_TRUE(a->RunGroupDispatch(none, {0, 0}, HANDLE_NONE, false, true, 0));
  // The missing 30 and 50 show that the empty target is not valid and that an empty list counts as
  // false.
  EXPECT_EQ(g_Recorded, (std::vector<i32>{1, 20, 40}));  // past the end, objs[0] is the empty object

  // Without scripts: nothing to verify, nothing dispatched.
  const TVXCmdInfo* b = registry->GetUICmd(1);
  std::string reason = "unchanged";
  EXPECT_TRUE(b->RunGroupVerifier(objs, reason));
  EXPECT_EQ(reason, "unchanged");
  // The result tells the caller whether a dispatch script took the order, so without one it is
  // false, while the verifier's answer without a script is true.
  EXPECT_FALSE(b->RunGroupDispatch(objs, {0, 0}, HANDLE_NONE, false, false, 0));
}

TEST_F(CmdRegistryTest, ShippedCommandsLoad) {
  // The descriptions name their scripts by paths relative to the current folder, so the test moves
  // to the shipped data before registering. Register is not used, since it would write files
  // there.
  std::filesystem::current_path(SourceDir() + "/content/packs/data");
  registry = std::make_unique<CCmdRegistry>();
  ASSERT_EQ(registry->RegisterCmds("data/commands/"), nullptr);
  // The sequence matters as well as the names: it is compared index by index further down, so a
  // newly shipped order belongs at the place where its file is read.
  const char* const orders[] = {"move",     "attack",     "stop",       "enter",
                                "repair",   "train",      "cancel",     "train_ranged",
                                "travel",   "autofire",   "teleport",   "train_crew", "catapult",
                                "loadgold1", "loadgold2", "loadfood1", "loadfood2",
                                "board",    "unloadship", "build_large_ship", "build_small_ship",
                                "build_catapult", "drill"};
  // The upgrades scripts grant, which no bar shows.
  const char* const upgrades[] = {"palisade", "ironworking"};
  // The info bar's own orders, which no class offers.
  const char* const infoBar[] = {"attach"};
  // The computer players' trainings by unit name, which no class offers: each
  // trains the class its parameter names.
  const std::pair<const char*, const char*> aiTrainings[] = {
      {"trainGAxeman", "GAxeman"}, {"trainGArcher", "GArcher"}, {"trainRSwordsman", "RHastatus"},
      {"trainRArcher", "RArcher"}};
  for (const char* name : orders) {
    SCOPED_TRACE(name);
    const TVXCmdInfo* info = registry->FindUICmd(name);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->button.empty());
    EXPECT_NE(info->rollover.find('\n'), std::string::npos);
    // Every script a description names compiles.
    EXPECT_EQ(info->researchVerifier.empty(), info->compiledResearchVerifier == nullptr);
    EXPECT_EQ(info->addRemoveScript.empty(), info->compiledAddRemoveScript == nullptr);
    EXPECT_EQ(info->groupVerifier.empty(), info->compiledGroupVerifier == nullptr);
    EXPECT_EQ(info->groupDispatch.empty(), info->compiledGroupDispatch == nullptr);
  }
  // The orders aimed at a target check that the group still has someone to send.
  CHandleObject unit;
  HandleAllocAsync(&unit.handle, &unit);
  ASSERT_NE(unit.handle, HANDLE_NONE);
  for (const char* name : {"attack", "enter", "repair"}) {
    SCOPED_TRACE(name);
    const TVXCmdInfo* info = registry->FindUICmd(name);
    ASSERT_NE(info->compiledGroupVerifier, nullptr);
    struct Case {
      std::deque<THandle> handles;
      bool ok;
    };
    // The first object decides: a valid one followed by an empty one passes, while the same two
    // the other way round are refused, as is an empty group.
    const Case cases[] = {{{unit.handle, HANDLE_NONE}, true}, {{}, false}, {{HANDLE_NONE, unit.handle}, false}};
    for (const Case& c : cases) {
      ObjList group;
      group.handles = c.handles;
      std::string reason;
      EXPECT_EQ(info->RunGroupVerifier(group, reason), c.ok);
      EXPECT_EQ(reason, c.ok ? "" : "Nobody is left to carry out the order");
    }
  }
  // The orders, the production (with the inns' "travel"), the siege's ("autofire", "teleport",
  // "train_crew", "catapult"), the wagons' loads and the water's ("board",
  // "unloadship", "build_large_ship", "build_small_ship") and the crew's
  // "build_catapult" of the placing orders, the halls' one-time "drill" and
  // the upgrades "palisade" and "ironworking" and the info bar's "attach", in
  // the files' name order.
  std::vector<std::string> all(std::begin(orders), std::end(orders));
  all.insert(all.end(), std::begin(upgrades), std::end(upgrades));
  all.insert(all.end(), std::begin(infoBar), std::end(infoBar));
  // Here unit is the class name that the training's parameter must hold, and it hides the handle
  // object of the same name above.
  for (const auto& [name, unit] : aiTrainings) {
    all.push_back(name);
    const TVXCmdInfo* info = registry->FindUICmd(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->train, 1) << name;
    EXPECT_EQ(info->method, "train") << name;
    EXPECT_EQ(info->param, unit) << name;
    EXPECT_GT(info->costGold, 0) << name;
  }
  // The barracks' levels, read last.
  for (const char* name : {"Barrack Level 1", "Barrack Level 2", "GBarrack Level 3", "RBarrack Level 3"}) {
    all.push_back(name);
    const TVXCmdInfo* info = registry->FindUICmd(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->method, "barracklevel") << name;
    EXPECT_GT(info->costGold, 0) << name;
  }
  // Together with the loop below this pins the whole shipped set, so adding, removing or moving a
  // command means changing the lists above too.
  EXPECT_EQ(registry->GetUICmdCount(), all.size());
  for (u32 i = 0; i < all.size(); ++i) EXPECT_EQ(registry->GetUICmd(static_cast<i32>(i))->name, all[i]);
  EXPECT_TRUE(registry->FindUICmd("repair")->IsRepair());
  // The two trainings run one method; the parameter names the kind.
  for (const char* name : {"train", "train_ranged", "train_crew"}) {
    EXPECT_EQ(registry->FindUICmd(name)->train, 1) << name;
    EXPECT_EQ(registry->FindUICmd(name)->method, "train") << name;
  }
  EXPECT_EQ(registry->FindUICmd("train")->param, "melee");
  EXPECT_EQ(registry->FindUICmd("train_ranged")->param, "ranged");
  EXPECT_EQ(registry->FindUICmd("train_crew")->param, "crew");
  EXPECT_EQ(registry->FindUICmd("catapult")->train, 1);
  EXPECT_EQ(registry->FindUICmd("catapult")->method, "buildcatapult");
  // The buttons: the water's are drawn by the build (make_command_buttons.py
  // --ships), the others are shipped.
  const auto drawnByTheBuild = [](const std::string& name) {
    return name == "board" || name == "unloadship" || name == "build_large_ship" || name == "build_small_ship";
  };
  registry->LoadButton("data/ui/commands/");
  for (const char* name : orders) {
    if (!drawnByTheBuild(name)) {
      EXPECT_NE(registry->FindUICmd(name)->buttonImage, nullptr) << name;
    }
  }
  // These images come from the build folder, so they are there only after the build step that
  // draws them has run. The first call covered the shipped folder, and each group of buttons is
  // checked after its own call.
  registry->LoadButton((BinaryDir() + "/content/shipbuttons/data/ui/commands/").c_str());
  for (const char* name : orders) {
    if (drawnByTheBuild(name)) {
      EXPECT_NE(registry->FindUICmd(name)->buttonImage, nullptr) << name;
    }
  }
  // Peasants show the unit orders; the camps train; the ruin cancels. The
  // orders' help texts name units and buildings.
  CVXSCRegistry classes;
  // Each class that a shipped text is aimed at has to be in this list, or Resolve would count it
  // as unknown and not return 0.
  for (const char* name : {"Peasant", "Sheep", "Ruin", "GaulBarracks", "Unit", "Building"}) {
    auto scriptClass = std::make_unique<CVXScriptClass>();
    scriptClass->name = name;
    classes.AddClass(std::move(scriptClass));
  }
  EXPECT_EQ(registry->Resolve(classes), 0u);
  // The classes made here have no parents, so these sizes count only the entries that name the
  // class itself.
  EXPECT_EQ(classes.FindClass("Peasant")->barCmds.size(), 5u);
  EXPECT_EQ(classes.FindClass("Ruin")->barCmds.size(), 1u);
  EXPECT_EQ(classes.FindClass("GaulBarracks")->barCmds.size(), 4u);
  // The descriptions give their images back; nothing of them stays cached.
  registry.reset();
  BitmapCachePurge();
  EXPECT_EQ(BitmapCacheCount(), 0u);
}

}  // namespace
