// The shipped classes and commands as the game loads them: the command
// registry made first, the class files read into it, the command maps
// resolved; then what the units show on the command bar and what a right
// click gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXHero.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/objects/UnitKinds.h"
#include "game/objects/UnitNatives.h"
#include "game/queries/ObjListNatives.h"
#include "game/services/EnvNatives.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

// The game's answers: the acting class's own checks, the object's owner.
struct TCmdListShippedChecks : IVXCmdClassChecks {
  i32 CheckCommand(const CVXScriptClass& c, const char* method, CVXMapObj& object) override {
    return c.CheckCommand(method, object);
  }
  i32 CheckCommandAt(const CVXScriptClass& c, const char* method, CVXMapObj& object, TPoint point) override {
    return c.CheckCommandAt(method, object, point);
  }
  i32 CheckCommandOn(const CVXScriptClass& c, const char* method, CVXMapObj& object, CVXMapObj& target) override {
    return c.CheckCommandOn(method, object, &target);
  }
  i32 Owner(CVXMapObj& object) override {
    const CVXScriptObj* owned = ObjectCast<CVXScriptObj>(&object);
    return owned && owned->GetPlayerIndex() >= 0 ? owned->GetPlayerIndex() : 0;
  }
};

// The teleports' script functions come with the buildings, which these
// tests do not link: their signatures stand in, so that the units'
// "teleport" method compiles as it does in the game.
i32 TeleportStandInRef(TScriptStack& s, const void*) {
  (void)s.PopRef();
  s.PushRef(TScriptObjRef{});
  return SCRIPT_CONTINUE;
}
i32 TeleportStandInPoint(TScriptStack& s, const void*) {
  (void)s.PopRef();
  s.PushPoint({0, 0});
  return SCRIPT_CONTINUE;
}
i32 TeleportStandInTraverse(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  (void)s.PopRef();
  return SCRIPT_CONTINUE;
}
i32 RegisterTeleportStandIns(CScriptVM& vm) {
  const TScriptType teleport = SCRIPT_TYPE_TELEPORT;
  RegisterNative(vm, &TeleportStandInRef, "Obj::AsTeleport", teleport, {SCRIPT_TYPE_OBJ});
  RegisterNative(vm, &TeleportStandInRef, "Teleport::destination", teleport, {teleport});
  RegisterNative(vm, &TeleportStandInPoint, "Teleport::exit_vector", SCRIPT_TYPE_POINT, {teleport});
  RegisterNative(vm, &TeleportStandInTraverse, "Teleport::Traverse", SCRIPT_TYPE_VOID, {teleport, SCRIPT_TYPE_INT});
  return 0;
}

class CmdListShippedTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    // The game's script functions, which the shipped scripts call; the
    // fixture's classes and scripts go first.
    g_SCRegistry = nullptr;
    classes.reset();
    g_ScriptRegistry = nullptr;
    scripts.reset();
    g_ScriptVM.Shutdown();
    ResetCmdPrototypes();
    const TScriptRegistrar natives[] = {&RegisterGameObjectScriptTypes, &RegisterObjListFunctions,
                                        &RegisterHeroBindings,          &RegisterTeleportStandIns,
                                        &RegisterDruidBindings,         &RegisterFlyingBindings,
                                        // The units' and the environment's, which the soldiers' training
                                        // and the barrack levels call.
                                        &RegisterUnitBindings,          &RegisterEnvBindings};
    ASSERT_EQ(g_ScriptVM.Init(natives, std::size(natives), nullptr), nullptr);
    scripts = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = scripts.get();

    namespace fs = std::filesystem;
    for (const char* folder : {"data/classes", "data/commands"}) {
      fs::remove_all(folder);
      fs::copy(SourceDir() + "/content/packs/data/" + folder, folder, fs::copy_options::recursive);
    }
    ASSERT_EQ(CreateCmdRegistry("data/commands/"), nullptr);
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
    const std::string log = TakeLog();
    EXPECT_EQ(log.find("Unknown Command"), std::string::npos) << log;
    // Every method compiles, but the catapults' "autofire", the halls'
    // "buildcatapult", the crewmen's "build_catapult" and the carriers'
    // "unload": they call the catapult,
    // settlement and wagon functions, which come with the buildings (their
    // behaviours are passed over the same way); and the ships', the
    // shipyards' and the units' boarding, which call the ship, settlement and
    // building functions, the ox carts' trade and loading, which call the
    // wagon functions, the druids' idle, which calls the sacrifice
    // functions, and the units' "go_talk", which calls the conversation
    // hand-over of the scripted services.
    std::string rest = log;
    for (const std::string catapultMethod : {"Compilation failed for script data/classes/scripts/catapult_autofire.vs",
                                             "Compilation failed for script data/classes/scripts/catapult_build.vs",
                                             "Compilation failed for script data/classes/scripts/crew_build_catapult.vs",
                                             "Compilation failed for script data/classes/scripts/carrier_unload.vs",
                                             "Compilation failed for script data/classes/scripts/ship_idle.vs",
                                             "Compilation failed for script data/classes/scripts/ship_launch.vs",
                                             "Compilation failed for script data/classes/scripts/ship_boardunit.vs",
                                             "Compilation failed for script data/classes/scripts/ship_unload.vs",
                                             "Compilation failed for script data/classes/scripts/ship_unboard.vs",
                                             "Compilation failed for script data/classes/scripts/ship_landat.vs",
                                             "Compilation failed for script data/classes/scripts/shipyard_build.vs",
                                             "Compilation failed for script data/classes/scripts/unit_board.vs",
                                             "Compilation failed for script data/classes/scripts/oxcart_trade.vs",
                                             "Compilation failed for script data/classes/scripts/wagon_load.vs",
                                             "Compilation failed for script data/classes/scripts/druid_idle.vs",
                                             "Compilation failed for script data/classes/scripts/inn_travel.vs",
                                             "Compilation failed for script data/classes/scripts/unit_talk.vs"}) {
      for (size_t at = rest.find(catapultMethod); at != std::string::npos; at = rest.find(catapultMethod)) {
        rest.erase(at, catapultMethod.size());
      }
    }
    EXPECT_EQ(rest.find("Compilation failed"), std::string::npos) << log;
    ASSERT_EQ(ResolveGameCmdMaps(*classes), nullptr);
    // The shipped buildings name the engine class "CVXBuilding", which lives
    // above the objects: here they are plain script objects, which is all the
    // command choice looks at.
    buildingRow.emplace("CVXBuilding", &MakeScriptObj);
  }
  void TearDown() override {
    buildingRow.reset();
    DestroyCmdRegistry();
    ScriptObjTest::TearDown();
  }

  std::optional<CVXClassFactoryRegistration> buildingRow;

  static std::string Shown(const CVXScriptClass& scriptClass) {
    std::string out;
    for (i32 index : scriptClass.barCmds) out += (out.empty() ? "" : " ") + g_CmdRegistry->GetUICmd(index)->name;
    return out;
  }
};

TEST_F(CmdListShippedTest, UnitsShowTheirOrdersAndTakeTheRightOneOnAClick) {
  for (const char* name : {"GaulAxeman", "GaulSlinger", "RomanLegionary", "RomanJavelineer"}) {
    EXPECT_EQ(Shown(*classes->FindClass(name)), "move attack stop enter repair teleport board") << name;
  }
  // A ship takes none of the units' ways into buildings and rings, nor
  // boards another; it puts everybody aboard ashore. A shipyard builds ships
  // and boats.
  EXPECT_EQ(Shown(*classes->FindClass("ShipL")), "unloadship move attack stop");
  EXPECT_EQ(Shown(*classes->FindClass("Shipyard")), "build_large_ship build_small_ship");
  EXPECT_EQ(Shown(*classes->FindClass("Peasant")), "move attack stop enter repair");
  for (const char* name : {"GaulHall", "RomanHall"}) {
    EXPECT_EQ(Shown(*classes->FindClass(name)), "train train_ranged train_crew catapult") << name;
  }
  // The barracks learn their levels too, the third each people's own.
  EXPECT_EQ(Shown(*classes->FindClass("GaulBarracks")),
            "train train_ranged train_crew catapult Barrack Level 1 Barrack Level 2 GBarrack Level 3");
  EXPECT_EQ(Shown(*classes->FindClass("RomanBarracks")),
            "train train_ranged train_crew catapult Barrack Level 1 Barrack Level 2 RBarrack Level 3");

  TServiceScope<IVXCmdClassChecks, TCmdListShippedChecks> checks(g_CmdClassChecks);
  CVXScriptObj* axeman = Make("GaulAxeman", 0);
  CVXScriptObj* slinger = Make("GaulSlinger", 0);
  CVXScriptObj* legionary = Make("RomanLegionary", 1);
  CVXScriptObj* ownHouse = Make("GaulHouse", 0);
  CVXScriptObj* romanHouse = Make("RomanHouse", 1);
  struct Case {
    const char* name;
    CVXScriptObj* target;
    const char* command;
    ECmdTargetKind kind;
  };
  const Case cases[] = {
      {"another player's unit is attacked", legionary, "attack", ECmdTargetKind::OBJECT},
      {"the player's own building is entered", ownHouse, "enter", ECmdTargetKind::OBJECT},
      {"another player's building is attacked", romanHouse, "attack", ECmdTargetKind::OBJECT},
      {"an own unit is no target: walk there", slinger, "move", ECmdTargetKind::POINT},
      {"the ground: walk there", nullptr, "move", ECmdTargetKind::POINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXTargetCmd got = g_CmdRegistry->ResolveTargetCmd(*axeman, c.target, {1200, 1200}, 0);
    ASSERT_NE(got.info, nullptr);
    EXPECT_EQ(got.info->name, c.command);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.actingClass, classes->FindClass("Unit"));
  }
}

}  // namespace
}  // namespace scriptobj_test

namespace scriptobj_test {
namespace {

TEST_F(CmdListShippedTest, ShippedBonusRowsNameShippedClasses) {
  // Rows naming unknown classes are skipped without a word: every row of the
  // shipped file must name shipped classes.
  std::ifstream in(SourceDir() + "/content/packs/data/data/bonus.xml");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t rows = 0;
  for (size_t at = text.find("<bonus "); at != std::string::npos; at = text.find("<bonus ", at + 1)) ++rows;
  CVXAttackBonusTable table;
  ASSERT_EQ(table.LoadText(text, *classes), nullptr);
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(table.GetRows().size(), rows);
  // Spread: the Gauls' units against Roman buildings, a row of its own
  // beating the Gauls' units against all Romans.
  EXPECT_EQ(table.GetClassBonus(classes->FindClass("GaulAxeman"), classes->FindClass("RomanHouse")), 50);
  EXPECT_EQ(table.GetClassBonus(classes->FindClass("GaulSlinger"), classes->FindClass("RomanHouse")), 20);
  EXPECT_EQ(table.GetClassBonus(classes->FindClass("GaulAxeman"), classes->FindClass("RomanLegionary")), 90);
  // The halls are town halls, not their people's buildings, and keep the
  // bonuses of one: close fighters 50, ranged units 20.
  struct Case {
    const char* attacker;
    const char* hall;
    i32 bonus;
  };
  const Case halls[] = {{"GaulAxeman", "RomanHall", 50}, {"GaulSlinger", "RomanHall", 20},
                        {"RomanLegionary", "GaulHall", 50}, {"RomanJavelineer", "GaulHall", 20}};
  for (const Case& c : halls) {
    SCOPED_TRACE(std::string(c.attacker) + " against " + c.hall);
    ASSERT_TRUE(classes->FindClass(c.hall)->IsKindOfName("BaseTownhall"));
    EXPECT_EQ(table.GetClassBonus(classes->FindClass(c.attacker), classes->FindClass(c.hall)), c.bonus);
  }
}

}  // namespace
}  // namespace scriptobj_test
