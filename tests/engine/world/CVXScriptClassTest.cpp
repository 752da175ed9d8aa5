/*
 * Checks script classes from their XML files to running scripts. A test writes class and script
 * files into a folder of its own, loads them through a CVXSCRegistry or into a single
 * CVXScriptClass, and then looks at inherited fields, found methods, returned errors and log
 * lines. Scripts report back through native functions that append to a global list of notes, and
 * the log is gathered in a global string; set-up empties both. The engine is reached through
 * global pointers, so set-up fills them in order, from the script VM to the class registry and the
 * timers, and tear-down goes back the other way.
 */
#include "engine/world/CVXScriptClass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"

namespace {

// The same number has to be given when the type is registered and in the argument lists of the
// natives that take it, or the scripts' calls would not match.
constexpr u16 CLASS_TEST_OBJ_TYPE = 20;
constexpr u16 CLASS_TEST_SETTLEMENT_TYPE = 27;

// What the test scripts told the test: Note(int) and NoteObj(Obj) append here.
std::vector<i32> g_ClassTestNotes;
// Gathers the log text piece by piece; searched through Logged.
std::string g_ClassTestLog;
// What the Verdict() native answers. Changing it turns a verifier script from yes to no without
// touching the script.
bool g_ClassTestVerdict = true;

i32 ClassTestNote(TScriptStack& s, const void*) {
  g_ClassTestNotes.push_back(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}
// Notes an object by its handle, so that numbers and objects share one list and their order can be
// compared. A null object is noted as 0xFFFF.
i32 ClassTestNoteObj(TScriptStack& s, const void*) {
  g_ClassTestNotes.push_back(s.PopRef().handle);
  return SCRIPT_CONTINUE;
}
i32 ClassTestVerdict(TScriptStack& s, const void*) {
  s.PushBool(g_ClassTestVerdict);
  return SCRIPT_CONTINUE;
}

// Stops the script before it reaches its return statement, which is how a verifier that fails, and
// does not merely say no, is made.
i32 ClassTestHalt(TScriptStack&, const void*) { return SCRIPT_STOP; }

i32 RegisterClassTestNatives(CScriptVM& vm) {
  // Both types are plain object references with the same size and handlers, differing only in name
  // and id. That is why one native can serve NoteObj and NoteSett alike.
  for (const auto& [typeName, id] : {std::pair{"Obj", CLASS_TEST_OBJ_TYPE}, {"Settlement", CLASS_TEST_SETTLEMENT_TYPE}}) {
    (void)vm.RegisterType(typeName, id, SCRIPT_REF_SIZE, ScriptObjConstruct, ScriptObjCopy, ScriptObjDestroy,
                          ScriptObjTruth, nullptr);
  }
  (void)vm.RegisterFunction(ClassTestNote, "Note", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
  (void)vm.RegisterFunction(ClassTestNoteObj, "NoteObj", SCRIPT_TYPE_VOID, {CLASS_TEST_OBJ_TYPE});
  (void)vm.RegisterFunction(ClassTestNoteObj, "NoteSett", SCRIPT_TYPE_VOID, {CLASS_TEST_SETTLEMENT_TYPE});
  (void)vm.RegisterFunction(ClassTestVerdict, "Verdict", SCRIPT_TYPE_BOOL, {});
  (void)vm.RegisterFunction(ClassTestHalt, "Halt", SCRIPT_TYPE_VOID, {});
  return 0;
}

void ClassTestEcho(const char* piece) { g_ClassTestLog += piece; }

// Entities by name: every name asked for is remembered; "missing..." names fail.
struct TClassTestEntities : IVXWorldEntities {
  // Makes a new description at each call, even for a name asked before. Two equal pointers from
  // GetEntity therefore prove that the class remembered its entity and did not ask again.
  TVXEntityDesc* LoadEntity(const char* entityName) override {
    asked.push_back(entityName);
    if (std::string(entityName).starts_with("missing")) return nullptr;
    return &descs.emplace_back();
  }
  std::vector<std::string> asked;
  // A deque leaves its elements in place when it grows at the end, so pointers already handed out
  // stay valid; a vector could move them.
  std::deque<TVXEntityDesc> descs;
};

struct TClassTestSeason : IVXGameSeason {
  i32 Season() override { return season; }
  i32 season = 0;
};

// A class folder of the test's own under the current folder: class files in
// "data/classes", scripts in "data/scripts"; the VM with the object types
// and the notes, a script registry, the world's timers.
class ScriptClassTest : public CurrentFolderTest {
 protected:
  // Each step leans on the ones before: natives must be known to the VM before a script using them
  // compiles, and the C++ classes must be registered before objects can be made by their cpp_class
  // name. The global class registry is the fixture's own; tests that make another one call it
  // directly.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterClassTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    scripts = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = scripts.get();
    HandleTableReset();
    const TClassRegistrar classRegistrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(classRegistrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    g_SCRegistry = &registry;
    // The log settings belong to the whole process, so the old value is kept for tear-down.
    savedEnabled = GetLog().enabled;
    GetLog().enabled = 1;
    GetLog().echo = &ClassTestEcho;
    g_ClassTestLog.clear();
    g_ClassTestNotes.clear();
    g_ClassTestVerdict = true;
    std::filesystem::create_directories("data/classes");
    std::filesystem::create_directories("data/scripts");
    // A class loads through the registry only if it can reach an idle method, so nearly every test
    // needs this script.
    Write("data/scripts/idle.vs", "// void, Obj this\nNote(1);\n");
  }
  // Set-up in reverse. Each global pointer is cleared before the object behind it is destroyed,
  // and the echo goes first so that nothing logged during tear-down lands in the test's string.
  void TearDown() override {
    GetLog().echo = nullptr;
    GetLog().enabled = savedEnabled;
    g_SCRegistry = nullptr;
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
    g_ScriptRegistry = nullptr;
    scripts.reset();
    g_ScriptVM.Shutdown();
    CurrentFolderTest::TearDown();
  }

  static void Write(const std::string& path, const std::string& text) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name such as "outside.vs" has no folder part, and there is nothing to create for
    // it.
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream(path, std::ios::binary) << text;
  }
  // A class file "data/classes/<id>.sc.xml" with the given inner elements.
  static void WriteClass(const std::string& id, const std::string& parent, const std::string& inner,
                         const std::string& extraAttrs = "") {
    // The texts go in as they are, without escaping: a quote inside a script attribute has to be
    // written as &quot; by the caller, and extraAttrs must begin with a blank.
    std::string head = "<class id=\"" + id + "\" cpp_class=\"CVXMapObj\"";
    if (!parent.empty()) head += " parent=\"" + parent + "\"";
    Write("data/classes/" + id + ".sc.xml", head + extraAttrs + ">" + inner + "</class>");
  }
  // Given to classes without a parent; their subclasses inherit it and can leave it out.
  static std::string Idle() { return "<method sig=\"idle\" vs=\"data/scripts/idle.vs\"/>"; }

  TErrorId LoadAll() { return registry.LoadAll("data/classes"); }
  CVXScriptClass& Class(const char* id) {
    CVXScriptClass* c = registry.FindClass(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }
  // The line break and blank in front tie the match to the start of a log line. The end is open,
  // so text may follow the part searched for.
  static bool Logged(const std::string& line) { return g_ClassTestLog.find("\r\n " + line) != std::string::npos; }

  std::unique_ptr<CScriptRegistry> scripts;
  std::unique_ptr<CGameTimers> timers;
  u32 checksum = 0;
  CVXSCRegistry registry;
  u8 savedEnabled = 1;
};

// ------------------------------------------------------------------ inheritance

// One row: what the parent's and the child's properties element hold, what
// the child ends with.
struct TInheritRow {
  const char* kind;
  const char* parentAttrs;
  const char* childAttrs;
  // Exactly one of the two member pointers is set in each row. The null one skips its check, so
  // numbers and texts fit one table.
  i32 CVXScriptClass::* intField;
  std::string CVXScriptClass::* textField;
  i32 intExpected;
  const char* textExpected;
};

TEST_F(ScriptClassTest, EachPropertyKindInheritsByItsRule) {
  // Some results worth knowing: sight="0" beats the parent's 300, as 0 is a value and not the
  // unset marker; race="none" counts as unset, so a child cannot drop its parent's race; an exit
  // vector with only x given is replaced whole, so x ends as 5 and not 9. In speciality
  // "rage,charge" sets bits 1 and 6, which is 66, but with a blank after the comma only bit 1 is
  // set.
  const TInheritRow rows[] = {
      {"marker: absent takes the parent's", "sight=\"300\"", "", &CVXScriptClass::sight, nullptr, 300, nullptr},
      {"marker: own value wins", "sight=\"300\"", "sight=\"0\"", &CVXScriptClass::sight, nullptr, 0, nullptr},
      {"marker: unset through the chain keeps the marker", "", "", &CVXScriptClass::maxHealth, nullptr,
       CLASS_INT_UNSET, nullptr},
      {"default: snapdistance 1", "", "", &CVXScriptClass::snapDistance, nullptr, 1, nullptr},
      {"default: interface 0x30", "", "", &CVXScriptClass::interfaceFlags, nullptr, 0x30, nullptr},
      {"keyword: damage_type absent", "damage_type=\"pierce\"", "", &CVXScriptClass::damageType, nullptr, 1, nullptr},
      {"keyword: bad damage_type takes the parent's", "damage_type=\"siege\"", "damage_type=\"Slash\"",
       &CVXScriptClass::damageType, nullptr, 2, nullptr},
      {"keyword: race none carries the parent's", "race=\"Rome\"", "race=\"none\"", &CVXScriptClass::race, nullptr, 1,
       nullptr},
      {"keyword: race Iberian", "race=\"Rome\"", "race=\"Iberian\"", &CVXScriptClass::race, nullptr, 3, nullptr},
      {"keyword: auto_repair YES", "auto_repair=\"no\"", "auto_repair=\"YES\"", &CVXScriptClass::autoRepair, nullptr,
       1, nullptr},
      {"keyword: auto_repair bad keeps the parent's", "auto_repair=\"yes\"", "auto_repair=\"maybe\"",
       &CVXScriptClass::autoRepair, nullptr, 1, nullptr},
      {"list: speciality bare comma", "", "speciality=\"rage,charge\"", &CVXScriptClass::speciality, nullptr,
       (1 << 1) | (1 << 6), nullptr},
      {"list: speciality blank after comma", "", "speciality=\"rage, charge\"", &CVXScriptClass::speciality, nullptr,
       1 << 1, nullptr},
      {"list: speciality absent takes the parent's", "speciality=\"freedom\"", "", &CVXScriptClass::speciality, nullptr,
       1 << 12, nullptr},
      {"list: interface", "", "interface=\"nothumb, items\"", &CVXScriptClass::interfaceFlags, nullptr, 0x24, nullptr},
      {"list: interface takes keywords with case only", "", "interface=\"Holder,queue\"",
       &CVXScriptClass::interfaceFlags, nullptr, 0x32, nullptr},
      {"pair: exit vector half set takes both", "exit_vector_x=\"5\" exit_vector_y=\"6\"", "exit_vector_x=\"9\"",
       &CVXScriptClass::exitVectorX, nullptr, 5, nullptr},
      {"text: absent takes the parent's", "help=\"parent help\"", "", nullptr, &CVXScriptClass::help, 0,
       "parent help"},
      {"text: empty stays empty", "help=\"parent help\"", "help=\"\"", nullptr, &CVXScriptClass::help, 0, ""},
      {"text: unset through the chain keeps the marker", "", "", nullptr, &CVXScriptClass::wallSet, 0,
       CLASS_TEXT_UNSET},
      {"text default: importsettlement empty", "", "", nullptr, &CVXScriptClass::importSettlement, 0, ""},
      {"attribute names match whatever their case", "", "SIGHT=\"77\"", &CVXScriptClass::sight, nullptr, 77, nullptr},
  };
  for (const TInheritRow& row : rows) {
    SCOPED_TRACE(row.kind);
    // A registry for each row, since every row writes the same two classes anew.
    CVXSCRegistry fresh;
    WriteClass("P", "", Idle() + "<properties " + row.parentAttrs + "/>");
    WriteClass("C", "P", std::string("<properties ") + row.childAttrs + "/>");
    ASSERT_EQ(fresh.LoadAll("data/classes"), nullptr);
    CVXScriptClass& c = *fresh.FindClass("C");
    if (row.intField) {
      EXPECT_EQ(c.*row.intField, row.intExpected);
    }
    if (row.textField) {
      EXPECT_EQ(c.*row.textField, row.textExpected);
    }
  }
}

TEST_F(ScriptClassTest, SoundsValuesAndIconsInheritByTheirOwnRules) {
  const std::string parentValues =
      "<value0 script=\"return &quot;zero&quot;;\" flags=\"3\" help=\"h0\"/><value2 help=\"h2\"/>"
      "<sounds walk=\"step.wav\" attack=\"hit.wav\" select=\"sel.wav\" anim20=\"roar.wav\"/>";
  WriteClass("P", "", Idle() + parentValues);
  // Silent writes empty texts where Echo writes nothing, which tells apart an empty value and an
  // absent one.
  WriteClass("Silent", "P", "<sounds walk=\"\" select=\"\"/><value1 help=\"mine\"/>");
  WriteClass("Echo", "P", "");
  ASSERT_EQ(LoadAll(), nullptr);
  const CVXScriptClass& p = Class("P");
  const CVXScriptClass& silent = Class("Silent");
  const CVXScriptClass& echo = Class("Echo");
  // "**DontInherit**": an empty walk stays empty; absent attack inherits.
  for (u32 i = 0; i < 4; ++i) {
    // One walk attribute fills the four names from 0 to 3, and attack fills 4 to 7.
    EXPECT_EQ(silent.soundNames[i], "") << i;
    EXPECT_EQ(echo.soundNames[i], "step.wav") << i;
    EXPECT_EQ(silent.soundNames[4 + i], "hit.wav") << i;
  }
  // The attribute counts from 1 and the array from 0, so anim20 is entry 19.
  EXPECT_EQ(silent.soundNames[19], "roar.wav");
  // select: an empty value stays empty, as written, and is not a marker.
  EXPECT_EQ(silent.selectSound, "");
  EXPECT_EQ(echo.selectSound, "sel.wav");
  // Values: own value 1, the others shared with the parent (not owned).
  ASSERT_NE(p.values[0].script, nullptr);
  // The child points at the parent's compiled script without owning it. If both counted as owners,
  // the same block would be released twice.
  EXPECT_EQ(silent.values[0].script, p.values[0].script);
  EXPECT_EQ(silent.values[0].ownsScript, 0u);
  EXPECT_EQ(silent.values[0].flags, 3);
  EXPECT_EQ(silent.values[1].help, "mine");
  EXPECT_EQ(silent.values[2].help, "h2");
  // Neither class writes a value3, and this is the state such an entry has.
  EXPECT_EQ(silent.values[3].state, 1u);
  // Holds the names written in the class's own file, empty ones included; walk was given as "" and
  // counts, the inherited attack does not.
  EXPECT_TRUE(silent.ownProperties.count("walk"));
  EXPECT_FALSE(silent.ownProperties.count("attack"));
}

// ------------------------------------------------------------------ file edge cases

struct TFileRow {
  const char* what;
  const char* file;  // written as data/classes/X.sc.xml
  bool loads;
  const char* logLine;  // expected in the log (null: none checked)
};

TEST_F(ScriptClassTest, ClassFileEdgeCasesAnswerAndLogAsDocumented) {
  // Only a missing id, a missing cpp_class and malformed XML make the load fail. The other faults
  // are logged, the part concerned is passed over and the class still loads. Keywords differ in
  // how they treat case: race="ROME" is refused although "Rome" is known, while auto_repair took
  // "YES" in the table above.
  const TFileRow rows[] = {
      {"only id and cpp_class", "<class id=\"X\" cpp_class=\"CVXMapObj\"/>", true, nullptr},
      {"no id", "<class cpp_class=\"CVXMapObj\"/>", false, "Script class in file data/classes/X.sc.xml has no name"},
      {"no cpp_class", "<class id=\"X\"/>", false,
       "Script class X in file data/classes/X.sc.xml has no CPP class specified"},
      {"unknown tag", "<class id=\"X\" cpp_class=\"CVXMapObj\"><bogus/></class>", true,
       "Unrecognized tag in script class: <bogus>"},
      {"defaultcmd outside class", "<root><class id=\"X\" cpp_class=\"CVXMapObj\"/><defaultcmd/></root>", true,
       "'defaultcmd' tag should appear only inside 'class' tag"},
      {"cmd outside defaultcmd", "<class id=\"X\" cpp_class=\"CVXMapObj\"><cmd/></class>", true,
       "'cmd' tag should apear inside a 'defaultcmd' tag.Error!"},
      {"bad attack type", "<class id=\"X\" cpp_class=\"CVXMapObj\"><properties damage_type=\"fire\"/></class>", true,
       "Invalid attack type in class definition for fire"},
      {"bad race", "<class id=\"X\" cpp_class=\"CVXMapObj\"><properties race=\"ROME\"/></class>", true,
       "Invalid race in class definition for ROME"},
      {"bad auto_repair", "<class id=\"X\" cpp_class=\"CVXMapObj\"><properties auto_repair=\"1\"/></class>", true,
       "Invalid auto_repair value in class X"},
      {"method without sig", "<class id=\"X\" cpp_class=\"CVXMapObj\"><method vs=\"a.vs\"/></class>", true,
       "Empty signature in method in class X"},
      {"method without vs", "<class id=\"X\" cpp_class=\"CVXMapObj\"><method sig=\"go\"/></class>", true,
       "Method go has no VS file reference in class X"},
      {"method script missing", "<class id=\"X\" cpp_class=\"CVXMapObj\"><method sig=\"go\" vs=\"data/none.vs\"/></class>",
       true, "Compilation failed for script data/none.vs"},
      {"behaviour that does not compile",
       "<class id=\"X\" cpp_class=\"CVXMapObj\"><behavior script=\"data/scripts/broken.vs\"/></class>", true,
       "Can't compile Behavior Script: data/scripts/broken.vs"},
      {"malformed XML", "<class id=\"X\" cpp_class=\"CVXMapObj\">", false, nullptr},
  };
  // Lies outside data/classes, which is emptied for each row.
  Write("data/scripts/broken.vs", "// void, Obj This\nthis is not a script\n");
  for (const TFileRow& row : rows) {
    SCOPED_TRACE(row.what);
    g_ClassTestLog.clear();
    std::filesystem::remove_all("data/classes");
    Write("data/classes/X.sc.xml", row.file);
    // Loaded without a registry, so neither parents nor the idle method are checked, and the rows
    // can do without one.
    CVXScriptClass record;
    const TErrorId err = record.LoadFromFile("data/classes/X.sc.xml");
    // The error is null when the load succeeds, and a null text must not be streamed.
    EXPECT_EQ(err == nullptr, row.loads) << (err ? err : "");
    if (row.logLine) {
      EXPECT_TRUE(Logged(row.logLine)) << g_ClassTestLog;
    }
  }
}

TEST_F(ScriptClassTest, DestLockHasNoEntityWhileLocksAreNotShown) {
  // Both classes name an entity in their files, and only the one with the id DestLock comes out
  // without it.
  WriteClass("DestLock", "", Idle(), " entity=\"lock.ent.xml\"");
  WriteClass("Tree", "", Idle(), " entity=\"tree.ent.xml\" entity_spring=\"blossom.ent.xml\"");
  ASSERT_EQ(LoadAll(), nullptr);
  EXPECT_EQ(Class("DestLock").entityNames[0], "");
  EXPECT_FALSE(Class("DestLock").HasEntityName());
  EXPECT_EQ(Class("Tree").entityNames[1], "blossom.ent.xml");
}

TEST_F(ScriptClassTest, TheEntityFollowsTheSeasonAndIsLookedUpOnce) {
  TServiceScope<IVXWorldEntities, TClassTestEntities> entities(g_WorldEntities);
  TServiceScope<IVXGameSeason, TClassTestSeason> season(g_GameSeason);
  WriteClass("Tree", "", Idle(), " entity=\"tree\" entity_spring=\"blossom\"");
  WriteClass("Broken", "Tree", "", " entity=\"missing\"");
  ASSERT_EQ(LoadAll(), nullptr);
  // Season 1 has a name of its own in entity_spring; season 3 has none in the file and falls back
  // to the plain entity.
  struct {
    i32 season;
    const char* asked;
  } const rows[] = {{0, "tree"}, {1, "blossom"}, {3, "tree"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.season);
    season.impl.season = row.season;
    entities.impl.asked.clear();
    // A class remembers the entity it looked up. Without this reset the second row would get the
    // first row's answer and ask for nothing.
    registry.ResetEntities();
    TVXEntityDesc* first = Class("Tree").GetEntity();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Class("Tree").GetEntity(), first);
    // GetEntity was called twice, and one name was asked for.
    ASSERT_EQ(entities.impl.asked.size(), 1u);
    EXPECT_EQ(entities.impl.asked[0], row.asked);
  }
  // A name that does not resolve: the message, then the parent's entity.
  EXPECT_EQ(Class("Broken").GetEntity(), Class("Tree").GetEntity());
  EXPECT_TRUE(Logged("Invalid entity (missing) specified for script class Broken"));
}

// ------------------------------------------------------------------ registry

TEST_F(ScriptClassTest, TheRegistryFindsRelatesAndMakesClasses) {
  WriteClass("Root", "", Idle());
  // The altid is a second key to the same class, not a second class.
  WriteClass("Mid", "Root", "", " altid=\"Middle\"");
  WriteClass("Leaf", "Mid", "");
  WriteClass("Other", "", Idle(), "");
  // The cpp_class differs from the registered name in case only. The file loads, and the mismatch
  // shows when an object is to be made.
  Write("data/classes/Cased.sc.xml", "<class id=\"Cased\" cpp_class=\"cvxmapobj\">" + Idle() + "</class>");
  // Holds a valid class, but the name does not end in .sc.xml, so it is passed over.
  Write("data/classes/readme.txt", "<class id=\"Ignored\" cpp_class=\"CVXMapObj\"/>");
  // Without the trailing separator the same files are read.
  ASSERT_EQ(registry.LoadAll("data/classes"), nullptr);
  EXPECT_TRUE(registry.IsLoaded());
  EXPECT_FALSE(registry.Exists("Ignored"));
  EXPECT_EQ(registry.FindClass("Middle"), registry.FindClass("Mid"));
  // Five classes, but six keys, as Mid can also be found as Middle.
  EXPECT_EQ(registry.GetClassCount(), 5u);
  EXPECT_EQ(registry.GetKeyCount(), 6u);
  CVXScriptClass& leaf = Class("Leaf");
  CVXScriptClass& root = Class("Root");
  // Depth counts the links up to the top: Root 0, Mid 1, Leaf 2.
  EXPECT_EQ(leaf.depth, 2u);
  EXPECT_TRUE(leaf.IsKindOfName("Middle"));
  EXPECT_TRUE(leaf.IsKindOfName("Mid"));
  EXPECT_FALSE(leaf.IsKindOfName("Other"));
  EXPECT_FALSE(leaf.IsKindOfName("Nobody"));
  EXPECT_FALSE(leaf.IsKindOf(nullptr));
  // A class counts as its own base.
  EXPECT_TRUE(root.IsBaseOf(&root));
  EXPECT_TRUE(root.IsBaseOf(&leaf));
  EXPECT_FALSE(leaf.IsBaseOf(&root));
  // The order of the two does not matter, a class can itself be the common ancestor, and classes
  // without one give null.
  EXPECT_EQ(CVXScriptClass::CommonAncestor(&root, &leaf), &root);
  EXPECT_EQ(CVXScriptClass::CommonAncestor(&leaf, &root), &root);
  EXPECT_EQ(CVXScriptClass::CommonAncestor(&root, &Class("Other")), nullptr);
  EXPECT_EQ(CVXScriptClass::CommonAncestor(&leaf, &Class("Mid")), &Class("Mid"));

  CVXMapObj* made = nullptr;
  ASSERT_EQ(registry.Instantiate("Leaf", &made), nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetScriptClass(), &leaf);
  // The caller owns the object. The pointer now dangles, and the next call, though it fails, has
  // to set it back to null.
  delete made;
  EXPECT_EQ(registry.Instantiate("Cased", &made), ERR_BADPARAMS);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(registry.Instantiate("Nobody", &made), ERR_NOTFOUND);
  EXPECT_TRUE(Logged("Attempting to instanciate an object of undefined class Nobody"));
  EXPECT_EQ(CVXScriptClass::CreateObject(nullptr, &made), ERR_BADPARAMS);
  // A row no library filled answers as an unknown cpp_class would.
  leaf.cppClass = "CVXUnit";
  EXPECT_EQ(CVXScriptClass::CreateObject(&leaf, &made), ERR_BADPARAMS);
  {
    // The factory is known only while this object lives: the same call fails before the block,
    // succeeds inside it and fails again after it.
    const CVXClassFactoryRegistration units("CVXUnit", [](CVXScriptClass& c) -> CVXMapObj* {
      return new CVXMapObj(&c, THandleKind::SYNC);
    });
    ASSERT_EQ(CVXScriptClass::CreateObject(&leaf, &made), nullptr);
    delete made;
  }
  EXPECT_EQ(CVXScriptClass::CreateObject(&leaf, &made), ERR_BADPARAMS);
}

TEST_F(ScriptClassTest, AFolderWithoutClassFilesLoadsNothingAndAMissingOneFails) {
  Write("data/classes/notes.txt", "not a class");
  // An existing folder with no class files is a success with nothing in it; only a missing folder
  // is an error.
  EXPECT_EQ(LoadAll(), nullptr);
  EXPECT_EQ(registry.GetKeyCount(), 0u);
  CVXSCRegistry other;
  EXPECT_NE(other.LoadAll("data/nowhere/"), nullptr);
  EXPECT_TRUE(Logged("Empty directory specified for CVXSCRegistry::Load"));
  EXPECT_FALSE(other.IsLoaded());
}

TEST_F(ScriptClassTest, AFailingFileFailsTheLoadAndALaterLoadReadsAgain) {
  WriteClass("Good", "", Idle());
  Write("data/classes/Bad.sc.xml", "<class id=\"Bad\"/>");
  EXPECT_EQ(LoadAll(), ERR_INVALIDFORMAT);
  EXPECT_TRUE(Logged("Load of script class from file data/classes/Bad.sc.xml failed"));
  EXPECT_TRUE(Logged("CVXScriptClass::AddClass failed for Bad.sc.xml"));
  EXPECT_FALSE(registry.IsLoaded());
  // Replaces the bad file with a good one. The same registry object has to read the folder again,
  // as the failed load did not count as done.
  WriteClass("Bad", "Good", "");
  EXPECT_EQ(LoadAll(), nullptr);
  EXPECT_TRUE(registry.IsLoaded());
}

// A class counts as loaded only once its parents resolve: after a missing
// parent or a loop a later LoadAll checks again instead of answering 0.
TEST_F(ScriptClassTest, BadParentsAndLoopsLeaveTheRegistryUnloaded) {
  // The log names the class from which the walk up the parents started, which need not be part of
  // the loop: A0 is reported although only L1 and L2 form it.
  struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> classes;  // id, parent
    TErrorId error;
    const char* logLine;
  } const rows[] = {
      {"undefined parent", {{"A", "Ghost"}}, ERR_CLASS_INVALID_PARENT, "Undefined class specified for parent of class A"},
      {"self", {{"A", "A"}}, ERR_CLASS_INHERITANCE_LOOP, "Script class A derives from itself."},
      {"two-class loop", {{"A", "B"}, {"B", "A"}}, ERR_CLASS_INHERITANCE_LOOP, "Script class A derives from itself."},
      // The walk from A0 never comes back to A0: the loop lies above it.
      {"loop above the class walked", {{"A0", "L1"}, {"L1", "L2"}, {"L2", "L1"}}, ERR_CLASS_INHERITANCE_LOOP,
       "Script class A0 derives from itself."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all("data/classes");
    g_ClassTestLog.clear();
    CVXSCRegistry fresh;
    for (const auto& [id, parent] : row.classes) WriteClass(id, parent, Idle());
    EXPECT_EQ(fresh.LoadAll("data/classes"), row.error);
    EXPECT_TRUE(Logged(row.logLine)) << g_ClassTestLog;
    // The files themselves were all read without error; unresolved parents alone keep the registry
    // from counting as loaded.
    EXPECT_FALSE(fresh.IsLoaded());
    // Mended files: the next LoadAll checks again and succeeds.
    std::filesystem::remove_all("data/classes");
    // The same classes without any parent, read by the same registry object.
    for (const auto& [id, parent] : row.classes) WriteClass(id, "", Idle());
    EXPECT_EQ(fresh.LoadAll("data/classes"), nullptr);
    EXPECT_TRUE(fresh.IsLoaded());
  }
}

// Chains are data: a mod may stack classes thousands deep. Each class's
// inheritances (properties, methods, entity, command lists) walk the chain
// without recursing per ancestor, and the parents resolve in one walk, loops
// still found. The deepest class comes first in name order, so that the first
// class resolved has the whole chain above it.
TEST_F(ScriptClassTest, AChainTwentyThousandDeepResolvesAndALoopAtItsTopIsFound) {
  constexpr i32 DEPTH = 20000;
  const auto id = [](i32 level) {
    char text[16];
    // Turns the order round: level 0, the root, becomes D19999 and the deepest level becomes
    // D00000. The padding to five digits keeps name order and number order the same.
    std::snprintf(text, sizeof text, "D%05d", DEPTH - 1 - level);
    return std::string(text);
  };
  const TServiceScope<IVXWorldEntities, TClassTestEntities> entities(g_WorldEntities);
  // Only the root has an idle method, a sight and an entity, so whatever the leaf shows of them
  // has come down through 19999 links.
  WriteClass(id(0), "", Idle() + "<properties sight=\"9\"/>", " entity=\"root.ent\"");
  for (i32 level = 1; level < DEPTH; ++level) WriteClass(id(level), id(level - 1), "");
  ASSERT_EQ(LoadAll(), nullptr);
  CVXScriptClass& root = Class(id(0).c_str());
  CVXScriptClass& leaf = Class(id(DEPTH - 1).c_str());
  EXPECT_EQ(leaf.depth, static_cast<u32>(DEPTH - 1));
  EXPECT_EQ(Class(id(DEPTH / 2).c_str()).depth, static_cast<u32>(DEPTH / 2));
  EXPECT_EQ(leaf.sight, 9);
  EXPECT_NE(leaf.FindMethodScript("idle", CVXScriptClass::FixedSignature(SIG_METHOD)), nullptr);
  // Added after the load, so the leaf gets it only when its lists are inherited again; the command
  // has to come down from the root through the whole chain.
  root.AddOfferedCmd(7);
  leaf.InheritCommandLists();
  EXPECT_EQ(leaf.barCmds, std::vector<i32>{7});
  ASSERT_NE(leaf.GetEntity(), nullptr);
  EXPECT_EQ(leaf.GetEntity(), root.GetEntity());
  // Several GetEntity calls on two classes, and one lookup: the leaf answers with the description
  // the root already has.
  EXPECT_EQ(entities.impl.asked, std::vector<std::string>{"root.ent"});

  // The root made a child of the leaf: one loop through every class.
  g_ClassTestLog.clear();
  WriteClass(id(0), id(DEPTH - 1), Idle());
  // The first registry is already loaded, so a new one reads the changed files.
  CVXSCRegistry looped;
  EXPECT_EQ(looped.LoadAll("data/classes"), ERR_CLASS_INHERITANCE_LOOP);
  // D00000 comes first in name order, so the walk that meets the loop starts there. The failure
  // text is cut to 400 characters because the log may be long.
  EXPECT_TRUE(Logged("Script class " + id(DEPTH - 1) + " derives from itself.")) << g_ClassTestLog.substr(0, 400);
}

TEST_F(ScriptClassTest, AddClassFileAddsOneClassAfterTheLoad) {
  WriteClass("Root", "", Idle());
  ASSERT_EQ(LoadAll(), nullptr);
  Write("extra/Late.sc.xml", "<class id=\"Late\" parent=\"Root\" cpp_class=\"CVXMapObj\"><properties sight=\"9\"/></class>");
  // The second argument is the id the file is expected to define. A readable file that defines
  // another one, as below, answers ERR_NOTFOUND.
  ASSERT_EQ(registry.AddClassFile("extra/Late.sc.xml", "Late"), nullptr);
  EXPECT_EQ(Class("Late").parent, &Class("Root"));
  EXPECT_TRUE(Class("Late").FindMethodScript("idle", CVXScriptClass::FixedSignature(SIG_METHOD)));
  Write("extra/Other.sc.xml", "<class id=\"Other\" cpp_class=\"CVXMapObj\"/>");
  EXPECT_EQ(registry.AddClassFile("extra/Other.sc.xml", "NotIt"), ERR_NOTFOUND);
}

// A removed class leaves no key and no pointer behind: its subclasses stay
// with their own copies, unlinked, and a class of the same name links them
// again.
TEST_F(ScriptClassTest, ARemovedClassIsGoneAndItsSubclassesStayUnlinked) {
  WriteClass("Root", "", Idle() + "<value0 script=\"return &quot;root&quot;;\"/>");
  // Mid owns the script of value 1 and Root that of value 0, and Leaf shares both. Removing one
  // owner must clear exactly the pointer that led to it.
  WriteClass("Mid", "Root", "<value1 script=\"return &quot;mid&quot;;\"/><properties sight=\"7\"/>",
             " altid=\"Middle\" entity=\"mid.ent\"");
  WriteClass("Leaf", "Mid", "");
  const TServiceScope<IVXWorldEntities, TClassTestEntities> entities(g_WorldEntities);
  ASSERT_EQ(LoadAll(), nullptr);
  CVXScriptClass& root = Class("Root");
  CVXScriptClass& leaf = Class("Leaf");
  // Kept to show later that the pointer in the leaf is still the same one, and not just some
  // script.
  const TScriptBlock* rootValue = root.values[0].script;
  ASSERT_NE(rootValue, nullptr);
  ASSERT_NE(leaf.values[1].script, nullptr);
  // Asking now makes the leaf remember the entity it got through Mid. The null after the removal
  // then shows that the remembered pointer was dropped as well.
  ASSERT_NE(leaf.GetEntity(), nullptr);
  ASSERT_EQ(leaf.depth, 2u);

  // By its altid: both keys go.
  EXPECT_EQ(registry.RemoveClass("Middle"), nullptr);
  EXPECT_FALSE(registry.Exists("Mid"));
  EXPECT_FALSE(registry.Exists("Middle"));
  // Root and Leaf remain. Mid had two keys, and removing it by either one takes both.
  EXPECT_EQ(registry.GetKeyCount(), 2u);
  EXPECT_EQ(registry.RemoveClass("Mid"), ERR_NOTFOUND);
  EXPECT_EQ(registry.RemoveClass(nullptr), ERR_NOTFOUND);
  EXPECT_EQ(leaf.parent, nullptr);
  EXPECT_EQ(leaf.depth, 0u);
  EXPECT_FALSE(leaf.IsKindOf(&root));
  EXPECT_FALSE(leaf.IsKindOfName("Mid"));
  EXPECT_EQ(CVXScriptClass::CommonAncestor(&leaf, &root), nullptr);
  // The leaf names no entity of its own, and with its parent gone there is none to fall back on.
  EXPECT_EQ(leaf.GetEntity(), nullptr);
  // Its own copies stay; the value script the removed class owned goes, its
  // parent's stays.
  EXPECT_EQ(leaf.sight, 7);
  EXPECT_EQ(leaf.values[1].script, nullptr);
  EXPECT_EQ(leaf.values[0].script, rootValue);
  CVXMapObj* made = nullptr;
  ASSERT_EQ(registry.Instantiate("Leaf", &made), nullptr);
  // The unlinked class must still work: its inherited idle is found, and running an ondie it does
  // not have does nothing.
  EXPECT_EQ(leaf.CheckCommand("idle", *made), 0);
  leaf.RunOnDie(*made);
  delete made;

  // A class of the parent's name links the leaf again, with its depth.
  WriteClass("Mid", "Root", "");
  ASSERT_EQ(registry.AddClassFile("data/classes/Mid.sc.xml", "Mid"), nullptr);
  // The leaf still knows its parent by name, so adding a class of that name links it without
  // reading the leaf's file again.
  EXPECT_EQ(leaf.parent, &Class("Mid"));
  EXPECT_EQ(leaf.depth, 2u);
  EXPECT_EQ(CVXScriptClass::CommonAncestor(&leaf, &root), &root);

  // A record another file replaced is held until removed, and its
  // subclasses let go of it too.
  CVXScriptClass& oldMid = Class("Mid");
  // Reading the same id again gives the key a new record, but the old one stays alive, because the
  // leaf still points at it.
  ASSERT_EQ(registry.AddClass("data/classes/Mid.sc.xml"), nullptr);
  CVXScriptClass& newMid = Class("Mid");
  ASSERT_NE(&newMid, &oldMid);
  EXPECT_EQ(leaf.parent, &oldMid);
  EXPECT_TRUE(registry.RemoveRecord(oldMid));
  EXPECT_EQ(leaf.parent, nullptr);
  // Removing the old record must not take away the key, which by now leads to the new one.
  EXPECT_EQ(&Class("Mid"), &newMid);
  // Never added to the registry, so there is nothing to remove.
  const CVXScriptClass stranger;
  EXPECT_FALSE(registry.RemoveRecord(stranger));
  // The root owned the value script the leaf shares through its chain.
  EXPECT_EQ(registry.RemoveClass("Root"), nullptr);
  // The leaf has had no parent since the old Mid went, so the shared pointer has to be found
  // without following parent links.
  EXPECT_EQ(leaf.values[0].script, nullptr);
  // The new Mid and Leaf.
  EXPECT_EQ(registry.GetClassCount(), 2u);
}

// ------------------------------------------------------------------ methods

TEST_F(ScriptClassTest, WithoutAReachableIdleTheLoadFails) {
  WriteClass("Lazy", "", "");
  EXPECT_EQ(LoadAll(), ERR_CLASS_NO_IDLE);
  EXPECT_TRUE(Logged("Script class Lazy has no idle method"));
  // An idle with another signature does not count.
  CVXSCRegistry other;
  // Lazy has to go, or its missing idle would fail the load before Odd is judged.
  std::filesystem::remove_all("data/classes");
  Write("data/scripts/idle_at.vs", "// void, Obj this, point pt\nNote(2);\n");
  WriteClass("Odd", "", "<method sig=\"idle\" vs=\"data/scripts/idle_at.vs\"/>");
  EXPECT_EQ(other.LoadAll("data/classes"), ERR_CLASS_NO_IDLE);
}

TEST_F(ScriptClassTest, ScriptPathsLeavingTheDataTreeAreRefused) {
  // A real script that would compile, so a refusal comes from the path and not from a missing
  // file.
  Write("outside.vs", "// void, Obj this\nNote(9);\n");
  const char* const paths[] = {"../outside.vs", "/tmp/outside.vs", "C:outside.vs", "data/../outside.vs"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    g_ClassTestLog.clear();
    CVXScriptClass record;
    Write("data/classes/X.sc.xml", std::string("<class id=\"X\" cpp_class=\"CVXMapObj\"><method sig=\"go\" vs=\"") +
                                       path + "\"/><behavior script=\"" + path + "\"/></class>");
    // The load itself succeeds; only the method and the behaviour with the refused path are left
    // out.
    ASSERT_EQ(record.LoadFromFile("data/classes/X.sc.xml"), nullptr);
    EXPECT_TRUE(record.methods.empty());
    EXPECT_EQ(record.behaviourCount, 0u);
    EXPECT_TRUE(Logged(std::string("Script path ") + path + " of class X leaves the data folder; refused"))
        << g_ClassTestLog;
    // The path was turned down before anything was stored under it.
    EXPECT_EQ(g_ScriptRegistry->Find(path), nullptr);
  }
}

TEST_F(ScriptClassTest, MethodsVerifiersAndBehavioursAreFoundInheritedAndChecked) {
  // The first line of a method script is a comment that declares its return type and arguments. It
  // is read as the signature, which is what tells apart methods of the same name. The behaviour
  // scripts below have no such line.
  Write("data/scripts/go.vs", "// void, Obj this\nNote(10);\n");
  Write("data/scripts/go_at.vs", "// void, Obj this, point pt\nNote(11);\n");
  Write("data/scripts/go_on.vs", "// void, Obj this, Obj other\nNote(12);\n");
  Write("data/scripts/may_go.vs", "// bool, Obj this\nreturn Verdict();\n");
  Write("data/scripts/fail.vs", "// bool, Obj this, Obj other\nHalt();\nreturn true;\n");
  for (const char* b : {"b1", "b2", "b3", "b4", "b5"}) {
    Write(std::string("data/scripts/") + b + ".vs", "Note(20);\n");
  }
  // Two methods named go with different signatures stand side by side; only the first has a
  // verifier.
  WriteClass("Base", "", Idle() +
                             "<method sig=\"go\" vs=\"data/scripts/go.vs\" verify=\"data/scripts/may_go.vs\"/>"
                             "<method sig=\"go\" vs=\"data/scripts/go_at.vs\"/>"
                             "<behavior script=\"data/scripts/b4.vs\"/><behavior script=\"data/scripts/b5.vs\"/>");
  // Three behaviours of its own leave room for one of the parent's two.
  WriteClass("Many", "Base",
             "<behavior script=\"data/scripts/b1.vs\"/><behavior script=\"data/scripts/b2.vs\"/>"
             "<behavior script=\"data/scripts/b3.vs\"/><method sig=\"go\" vs=\"data/scripts/go_on.vs\" "
             "verify=\"data/scripts/fail.vs\"/>");
  WriteClass("Five", "", Idle() +
                             "<behavior script=\"data/scripts/b1.vs\"/><behavior script=\"data/scripts/b2.vs\"/>"
                             "<behavior script=\"data/scripts/b3.vs\"/><behavior script=\"data/scripts/b4.vs\"/>"
                             "<behavior script=\"data/scripts/b5.vs\"/>");
  ASSERT_EQ(LoadAll(), nullptr);
  CVXScriptClass& base = Class("Base");
  CVXScriptClass& many = Class("Many");
  // Two methods "go", one per signature.
  EXPECT_STREQ(base.FindMethodScript("go", CVXScriptClass::FixedSignature(SIG_METHOD)), "data/scripts/go.vs");
  EXPECT_STREQ(base.FindMethodScript("go", CVXScriptClass::FixedSignature(SIG_METHOD_AT)), "data/scripts/go_at.vs");
  EXPECT_EQ(base.FindMethodScript("go", CVXScriptClass::FixedSignature(SIG_METHOD_ON)), nullptr);
  // Behaviours: own first, then the parent's while fewer than four; a fifth own is ignored.
  std::string script;
  // b1 to b3 fill entries 0 to 2, b4 from the parent takes entry 3, and b5 finds no room, which is
  // logged.
  EXPECT_EQ(many.behaviourCount, 4u);
  ASSERT_TRUE(many.GetBehaviourScript(3, script));
  EXPECT_EQ(script, "data/scripts/b4.vs");
  EXPECT_FALSE(many.GetBehaviourScript(4, script));
  EXPECT_TRUE(Logged("class can't inherit behavior from parent. Too many behavior scripts"));
  EXPECT_EQ(Class("Five").behaviourCount, 4u);
  // The idle and both methods of the parent reach the child; its own "go" on an object too.
  EXPECT_STREQ(many.FindMethodScript("go", CVXScriptClass::FixedSignature(SIG_METHOD_AT)), "data/scripts/go_at.vs");

  CVXMapObj* object = nullptr;
  ASSERT_EQ(registry.Instantiate("Many", &object), nullptr);
  std::unique_ptr<CVXMapObj> owned(object);
  // The answers are 0 for allowed, 1 when the verifier says no, 2 when there is no matching method
  // or no target, and 3 when the verifier does not run to its end. The calls are made while the
  // table is being filled, with the verdict still true, so the answer 1 needs a call of its own
  // afterwards.
  struct {
    const char* what;
    i32 answer;
    i32 expected;
  } const rows[] = {
      {"verifier says yes", base.CheckCommand("go", *object), 0},
      {"method with a point, no verifier", base.CheckCommandAt("go", *object, {1, 2}), 0},
      {"unknown name", base.CheckCommand("fly", *object), 2},
      {"no target", many.CheckCommandOn("go", *object, nullptr), 2},
      {"verifier fails", many.CheckCommandOn("go", *object, object), 3},
      {"method on an object missing in the parent", base.CheckCommandOn("go", *object, object), 2},
  };
  for (const auto& row : rows) EXPECT_EQ(row.answer, row.expected) << row.what;
  g_ClassTestVerdict = false;
  EXPECT_EQ(base.CheckCommand("go", *object), 1);
}

TEST_F(ScriptClassTest, EventAndFinishScriptsRunWithTheirArguments) {
  // Each script notes the argument that sets its event apart, so the list of notes shows both that
  // it ran and what it was given.
  Write("data/scripts/die.vs", "// void, Obj This\nNoteObj(This);\n");
  Write("data/scripts/kill.vs", "// void, Obj This, Obj Victim\nNoteObj(Victim);\n");
  Write("data/scripts/enter.vs", "// void, Obj This, Settlement sett\nNoteSett(sett);\n");
  Write("data/scripts/done.vs", "// void, Obj This, bool bCanceled\nif (bCanceled) Note(7); else Note(8);\n");
  Write("data/scripts/go.vs", "// void, Obj this\nNote(10);\n");
  WriteClass("Base", "", Idle() + "<method sig=\"ondie\" vs=\"data/scripts/die.vs\"/>"
                                  "<method sig=\"onkill\" vs=\"data/scripts/kill.vs\"/>"
                                  "<method sig=\"onenter\" vs=\"data/scripts/enter.vs\"/>"
                                  "<method sig=\"go\" vs=\"data/scripts/go.vs\" onfinish=\"data/scripts/done.vs\"/>");
  WriteClass("Plain", "", Idle());
  ASSERT_EQ(LoadAll(), nullptr);
  CVXMapObj* a = nullptr;
  CVXMapObj* b = nullptr;
  ASSERT_EQ(registry.Instantiate("Base", &a), nullptr);
  ASSERT_EQ(registry.Instantiate("Base", &b), nullptr);
  std::unique_ptr<CVXMapObj> ownA(a), ownB(b);
  const CVXScriptClass& base = Class("Base");
  base.RunOnDie(*a);
  base.RunOnKill(*a, *b);
  // Entering no settlement still runs the script, with a null reference.
  base.RunOnEnter(*a, nullptr);
  base.RunOnEnter(*a, b);
  base.RunOnFinish("go", *a, true);
  base.RunOnFinish("go", *a, false);
  // An empty command name, a method without an onfinish script and a class without ondie must all
  // run nothing and add no note.
  base.RunOnFinish("", *a, true);
  base.RunOnFinish("idle", *a, true);
  Class("Plain").RunOnDie(*a);
  // One note for each script that ran, in the order of the calls; 7 stands for canceled and 8 for
  // finished.
  const std::vector<i32> expected = {a->handle, b->handle, 0xFFFF, b->handle, 7, 8};
  EXPECT_EQ(g_ClassTestNotes, expected);
}

TEST_F(ScriptClassTest, AScriptCompiledOnceIsNotCompiledAgain) {
  WriteClass("One", "", Idle());
  WriteClass("Two", "", Idle());
  ASSERT_EQ(LoadAll(), nullptr);
  const TScriptEntry* entry = g_ScriptRegistry->Find("data/scripts/idle.vs");
  ASSERT_NE(entry, nullptr);
  // The file changes on disk: a class read later keeps the stored script.
  Write("data/scripts/idle.vs", "// void, Obj this, int extra\nNote(extra);\n");
  // A fresh compile would give idle an extra argument, and an idle with another signature does not
  // count, so the class loads because the stored script is used.
  Write("extra/Three.sc.xml", "<class id=\"Three\" cpp_class=\"CVXMapObj\">" + Idle() + "</class>");
  ASSERT_EQ(registry.AddClassFile("extra/Three.sc.xml", "Three"), nullptr);
  EXPECT_EQ(g_ScriptRegistry->Find("data/scripts/idle.vs"), entry);
}

}  // namespace
