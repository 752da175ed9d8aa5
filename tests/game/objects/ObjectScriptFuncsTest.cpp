/*
 * Runs short scripts against map objects and checks what the script functions of objects answer:
 * casts, races, players, and the command prototypes that registration fills in. The fixture brings
 * up the handle table, the script VM and the class registry before each test. A test makes an
 * object, hands its handle to the script as o, and compares the int that comes back; strings are
 * compared inside the script for that reason. Reports about bad references reach the fixture's
 * list through the report sink.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/game/objects/ScriptObjFixture.h"

namespace {

void FuncsCollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// Script classes of each race and map objects of them, with the flags a
// test gives.
class ObjectScriptFuncsTest : public ::testing::Test {
 protected:
  // The compiler factory goes in before Init, because the registrar that Init runs also gets the
  // command prototypes compiled. The report sink is set last, so a test's list starts without
  // anything from the setup.
  void SetUp() override {
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    g_SCRegistry = &classes;
    // Races 0 to 3 have names; 5 and -1 lie outside them, and their race strings are empty. The
    // first entry is spelled std::pair to give the list its element type, which the braced entries
    // then take.
    for (const auto& [name, race] : {std::pair{"GaulSword", 0}, {"RomeBow", 1}, {"CarthageHall", 2},
                                     {"IberiaHouse", 3}, {"Mutable", 5}, {"NoRace", -1}}) {
      auto scriptClass = std::make_unique<CVXScriptClass>();
      scriptClass->name = name;
      scriptClass->race = race;
      classes.AddClass(std::move(scriptClass));
    }
    // Classes whose engine class answers a class cast.
    for (const auto& [name, engineClass] : {std::pair{"Siege", "CVXCatapult"}, {"Drill", "CVXBarrack"}}) {
      auto scriptClass = std::make_unique<CVXScriptClass>();
      scriptClass->name = name;
      scriptClass->cppClass = engineClass;
      classes.AddClass(std::move(scriptClass));
    }
    previousSink = SetScriptReportSink(&FuncsCollectReport, &reports, &previousContext);
  }
  // The old sink goes back first, so nothing more is written to reports. The objects go before the
  // registry pointer is cleared and the VM shuts down, as they were built on classes the registry
  // owns.
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    objects.clear();
    g_SCRegistry = nullptr;
    g_ScriptVM.Shutdown();
    ResetCmdPrototypes();
  }

  THandle NewObj(const char* className, u32 flags) {
    objects.push_back(std::make_unique<CVXMapObj>(classes.FindClass(className), THandleKind::ASYNC));
    objects.back()->dwFlags = flags;
    return objects.back()->handle;
  }

  // The int a script answers for one object argument.
  static i32 RunInt(const std::string& text, THandle object) { return scriptobj_test::RunObjIntScript(text, object); }

  // Declared ahead of objects: members are destroyed in reverse order, so the classes outlive the
  // map objects that were built with pointers to them.
  CVXSCRegistry classes;
  std::vector<std::unique_ptr<CVXMapObj>> objects;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

TEST_F(ObjectScriptFuncsTest, CastsAnswerTheSameObjectOrTheNullReference) {
  const THandle unit = NewObj("GaulSword", MAPOBJ_UNIT);
  const THandle hero = NewObj("RomeBow", MAPOBJ_UNIT | MAPOBJ_HERO);
  const THandle building = NewObj("CarthageHall", MAPOBJ_BUILDING);
  const THandle plain = NewObj("NoRace", 0);
  const THandle catapult = NewObj("Siege", MAPOBJ_BUILDING);
  const THandle barrack = NewObj("Drill", MAPOBJ_BUILDING);
  // A handle whose object is no map object: AsUnit must refuse it by its type, not because the
  // handle leads nowhere.
  CHandleObject notMapObj;
  HandleAllocAsync(&notMapObj.handle, &notMapObj);
  struct Case {
    const char* cast;
    THandle object;
    bool same;  // false: the null reference
  };
  const Case cases[] = {
      {"AsUnit", unit, true},
      {"AsUnit", hero, true},
      {"AsUnit", building, false},
      {"AsUnit", HANDLE_NONE, false},
      {"AsUnit", notMapObj.handle, false},
      {"AsBuilding", building, true},
      {"AsBuilding", unit, false},
      // Any building is a tower, whatever its class.
      {"AsTower", building, true},
      {"AsTower", plain, false},
      {"AsHero", hero, true},
      {"AsHero", unit, false},
      // Class casts: catapults and barracks by their class's engine class;
      // no object is of the others yet.
      {"AsCatapult", catapult, true},
      {"AsCatapult", barrack, false},
      {"AsBarrack", barrack, true},
      {"AsBarrack", catapult, false},
      {"AsBarrack", HANDLE_NONE, false},
      {"AsDruid", unit, false},
      {"AsGhost", unit, false},
      {"AsWagon", unit, false},
      {"AsCatapult", building, false},
      {"AsItemHolder", plain, false},
      {"AsBarrack", building, false},
      {"AsSacrifice", plain, false},
      {"AsShip", unit, false},
      {"AsFlying", unit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cast) + " of " + std::to_string(c.object));
    // The cast's result compared with the object through its base type,
    // and its own validity.
    const std::string text = std::string("Obj r; r = o.") + c.cast + "(); if (r == o && r.IsValid()) return 1; " +
                             "if (!r.IsValid()) return 0; return 2;";
    // The script's 2, a valid reference to some other object, matches neither expectation. For
    // HANDLE_NONE both sides of r == o are null, so it is IsValid that keeps the answer at 0.
    EXPECT_EQ(RunInt(text, c.object), c.same ? 1 : 0);
  }
  // A null reference is no invalid object to report.
  EXPECT_TRUE(reports.empty());
}

// Comparison goes by the object referred to, not by the declared type of the reference, and two
// references that were never assigned equal each other.
TEST_F(ObjectScriptFuncsTest, ARefOfAnotherTypeEqualsTheObject) {
  const THandle unit = NewObj("GaulSword", MAPOBJ_UNIT);
  EXPECT_EQ(RunInt("Unit u; u = o.AsUnit(); if (u == o) return 1; return 0;", unit), 1);
  EXPECT_EQ(RunInt("Obj a; Obj b; if (a == b) return 1; return 0;", unit), 1);
}

TEST_F(ObjectScriptFuncsTest, RacesOfClassesObjectsAndNumbers) {
  struct Case {
    const char* className;  // null: an invalid object
    i32 race;
    const char* name;
    const char* prefix;
    const char* lower;
  };
  const Case cases[] = {
      {"GaulSword", 0, "Gaul", "G", "g"},    {"RomeBow", 1, "Rome", "R", "r"},
      {"CarthageHall", 2, "Carthage", "C", "c"}, {"IberiaHouse", 3, "Iberia", "I", "i"},
      {"Mutable", 5, "", "", ""},            {"NoRace", -1, "", "", ""},
      {nullptr, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className ? c.className : "invalid");
    reports.clear();
    const THandle object = c.className ? NewObj(c.className, MAPOBJ_UNIT) : HANDLE_NONE;
    // An invalid object answers 0, the same number as Gaul, so only the report tells the two
    // apart.
    EXPECT_EQ(RunInt("return o.race();", object), c.race);
    // For raceStr and Gaul the script is: if (o.raceStr() == "Gaul") return 1; return 0; An empty
    // expected text has to match too, so a race without a name must give an empty string.
    const auto same = [&](const char* expression, const char* text) {
      return RunInt(std::string("if (") + expression + " == \"" + text + "\") return 1; return 0;", object);
    };
    EXPECT_EQ(same("o.raceStr()", c.name), 1);
    EXPECT_EQ(same("o.raceStrPref()", c.prefix), 1);
    EXPECT_EQ(same("o.raceStrPrefLow()", c.lower), 1);
    if (c.className) {
      const std::string number = std::to_string(c.race);
      EXPECT_EQ(same(("GetRaceStr(" + number + ")").c_str(), c.name), 1);
      EXPECT_EQ(same(("GetRaceStrPref(" + number + ")").c_str(), c.prefix), 1);
      EXPECT_EQ(same(("GetRaceStrPrefLow(" + number + ")").c_str(), c.lower), 1);
      EXPECT_EQ(RunInt(std::string("return GetClassRace(\"") + c.className + "\");", object), c.race);
      EXPECT_TRUE(reports.empty());
    } else {
      // One report for race and one for each of the three string functions. The count is asserted
      // before reports[0] is read.
      ASSERT_EQ(reports.size(), 4u);
      EXPECT_EQ(reports[0], "The function 'Obj::race' called for an uninitialized or invalid object.");
    }
  }
  EXPECT_EQ(RunInt("return GetClassRace(\"NoSuchClass\");", HANDLE_NONE), -1);
  // Each constant gets its own decimal digit: 0 + 1 * 10 + 2 * 100 + 3 * 1000 = 3210, so two
  // swapped values would show.
  EXPECT_EQ(RunInt("return Gaul + Rome * 10 + Carthage * 100 + Iberia * 1000;", HANDLE_NONE), 3210);
}

TEST_F(ObjectScriptFuncsTest, RegistrationCompilesTheCommandPrototypesInPlace) {
  // The kinds' parameter lists as the script compiler reads them.
  const std::vector<std::vector<TScriptType>> expected = {
      {SCRIPT_TYPE_OBJ},
      {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_POINT},
      {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_OBJ},
      {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_ITEM, SCRIPT_TYPE_OBJ},
      {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_ITEM, SCRIPT_TYPE_POINT},
      {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_OBJLIST, SCRIPT_TYPE_POINT},
  };
  // The rows of expected follow the numeric order of the kinds and are indexed by kind, so a new
  // kind needs its row at the same place. Registration has already run in SetUp; here the records
  // are only read.
  for (i32 kind = 0; kind < CMDKIND_COUNT; ++kind) {
    SCOPED_TRACE(GetCmdPrototypeText(kind));
    const TScriptParamInfo& info = g_CmdPrototypes[kind];
    EXPECT_EQ(info.resultType, SCRIPT_TYPE_VOID);
    ASSERT_EQ(info.paramCount, expected[kind].size());
    for (u32 n = 0; n < info.paramCount; ++n) EXPECT_EQ(info.params[n].type, expected[kind][n]);
  }
  EXPECT_EQ(GetCmdPrototypeText(CMDKIND_COUNT), nullptr);
  // Before compiling, a record is the empty prototype.
  ResetCmdPrototypes();
  // The cast gives 65535, so an empty prototype cannot pass for a compiled one with no parameters.
  // The check of params[15] shows that the reset reaches past the three parameters the longest
  // kind uses.
  EXPECT_EQ(g_CmdPrototypes[CMDKIND_POINT].paramCount, static_cast<u16>(-1));
  EXPECT_EQ(g_CmdPrototypes[CMDKIND_POINT].resultType, 0x0101);
  EXPECT_EQ(g_CmdPrototypes[CMDKIND_POINT].params[15].type, 0x0101);
}

TEST_F(ObjectScriptFuncsTest, PlayerCountsOwnersFromOne) {
  std::vector<std::unique_ptr<CVXScriptObj>> owned;
  // Owners are single low flag bits: 0x1 is player 1, 0x4 is bit 2 and so player 3, 0x8000 is bit
  // 15 and so player 16. These are CVXScriptObj because the plain map objects of NewObj are
  // expected to answer -1 below.
  auto scriptObj = [&](u32 flags, i32 health) {
    owned.push_back(std::make_unique<CVXScriptObj>(classes.FindClass("GaulSword"), THandleKind::ASYNC));
    owned.back()->dwFlags = flags;
    owned.back()->health = health;
    return owned.back()->handle;
  };
  struct Case {
    const char* name;
    THandle object;
    i32 player;
    bool reported;
  };
  const Case cases[] = {
      {"the first player", scriptObj(MAPOBJ_UNIT | 0x1, 10), 1, false},
      {"the sixteenth player", scriptObj(MAPOBJ_BUILDING | 0x8000, 10), 16, false},
      // A dead object keeps its owner.
      {"a dead object", scriptObj(MAPOBJ_UNIT | 0x4, 0), 3, false},
      {"a map object without an owner record", NewObj("GaulSword", MAPOBJ_UNIT | 0x2), -1, true},
      {"no object", HANDLE_NONE, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    EXPECT_EQ(RunInt("return o.player();", c.object), c.player);
    EXPECT_EQ(reports.size(), c.reported ? 1u : 0u);
  }
}

}  // namespace
