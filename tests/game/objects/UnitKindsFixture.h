#pragma once

// What the tests of druids, ghosts and sacrifices share: the game's
// constants they read ("MaxTrain1Level" 10, "HealAmount" 9, "GhostDamage" 20,
// "GhostMinHealthPercent" 50, "SacrificeThroughput" 50), and recording fakes
// of the game's statistics, the AI's fight notice, the feedback marks and the
// ships (a unit whose class name starts with "Ship" is a ship). The classes
// of tests/fixtures/unitkinds: "BaseMage" (a kind), "UkDruid" (a druid of
// kind "BaseMage", sight 600, range 50), "UkSeer" (a mage, no druid),
// "UkGhost" (a ghost, range 400), "UkVictim" and "UkSturdy" (military units
// ghosts can and cannot hurt).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/ObjectSeams.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitKinds.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"

namespace unitkinds_test {

inline constexpr char UNIT_KINDS_CONSTANTS[] =
    "[GamePlay]\n"
    "MaxTrain1Level=10\n"
    "HealAmount=9\n"
    "GhostDamage=20\n"
    "GhostMinHealthPercent=50\n"
    "SacrificeThroughput=50\n";

// The game's constants (and its synchronised generator, as the tests' game).
class CUnitKindsConstGame : public scriptobj_test::CScriptObjTestGame {
 public:
  const CHashIni* Constants() override { return ini.get(); }
  std::unique_ptr<CHashIni> ini;
};

// Statistics and the druid count, as the game would raise them.
class CUnitKindsStats : public IVXCombatGame, public IVXUnitGame {
 public:
  struct TDamage {
    i32 attacker, target, amount;
    bool operator==(const TDamage&) const = default;
  };
  struct TGift {
    i32 player, amount;
    bool operator==(const TGift&) const = default;
  };
  void NoteDamage(i32 attackerPlayer, i32 targetPlayer, i32 amount) override {
    damages.push_back({attackerPlayer, targetPlayer, amount});
  }
  void NoteSacrificedHealth(i32 player, i32 amount) override { gifts.push_back({player, amount}); }
  void NoteDruid(i32 player) override { druids.push_back(player); }
  std::vector<TDamage> damages;
  std::vector<TGift> gifts;
  std::vector<i32> druids;
};

// The AI's fight notices.
class CUnitKindsAI : public IVXCombatAI {
 public:
  void OnFight(CVXUnit& unit, CVXScriptObj* attacker) override {
    (void)attacker;
    fights.push_back(unit.handle);
  }
  std::vector<THandle> fights;
};

// The marks objects asked for: (class, object).
class CUnitKindsMarks : public IVXObjectMarks {
 public:
  void AttachMark(const char* markClass, CVXScriptObj& object) override {
    marks.emplace_back(markClass, object.handle);
  }
  std::vector<std::pair<std::string, THandle>> marks;
};

// Units whose class name starts with "Ship" are ships.
class CUnitKindsShips : public IVXShipCombat {
 public:
  bool IsShip(const CVXUnit& unit) override {
    const CVXScriptClass* scriptClass = unit.GetScriptClass();
    return scriptClass && scriptClass->name.rfind("Ship", 0) == 0;
  }
};

// The fakes and the constants, registered for the scope's life (made after
// the world's own services).
struct TUnitKindsSeams {
  TUnitKindsSeams() {
    std::ofstream("uk_const.ini") << UNIT_KINDS_CONSTANTS;
    constGame.impl.random.Seed(777);
    constGame.impl.ini = std::make_unique<CHashIni>(8, 32);
    EXPECT_EQ(constGame.impl.ini->Load("uk_const.ini"), nullptr);
  }
  TServiceScope<IVXCmdGame, CUnitKindsConstGame> constGame{g_CmdGame};
  CUnitKindsStats stats;
  TServiceRegistration<IVXCombatGame> combatGame{g_CombatGame, stats};
  TServiceRegistration<IVXUnitGame> unitGame{g_UnitGame, stats};
  TServiceScope<IVXCombatAI, CUnitKindsAI> ai{g_CombatAI};
  TServiceScope<IVXObjectMarks, CUnitKindsMarks> marks{g_ObjectMarks};
  TServiceScope<IVXShipCombat, CUnitKindsShips> ships{g_ShipCombat};
};

// The texts of the invalid-object report while it lives.
class CReportCollector {
 public:
  CReportCollector() { previous = SetScriptReportSink(&Collect, &texts, &previousContext); }
  ~CReportCollector() { SetScriptReportSink(previous, previousContext); }
  CReportCollector(const CReportCollector&) = delete;
  CReportCollector& operator=(const CReportCollector&) = delete;
  std::vector<std::string> texts;

 private:
  static void Collect(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }
  TScriptTextSink previous = nullptr;
  void* previousContext = nullptr;
};

// Copies tests/fixtures/<folder> over the current folder (the tests' world
// made it) and loads the class folder anew into the world's registry.
inline void LoadMoreClasses(scriptobj_test::ScriptObjTest& world, const char* folder) {
  std::filesystem::copy(FixtureDir() + "/" + folder, world.dir->Path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  g_SCRegistry = nullptr;
  world.classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = world.classes.get();
  ASSERT_EQ(world.classes->LoadAll("data/classes"), nullptr) << world.TakeLog();
  (void)world.TakeLog();
}

// With ZV_WRITE_CORPUS=1, writes bytes as the seed `name` of the fuzz corpus
// folder.
inline void WriteCorpusSeed(const char* folder, const char* name, const Bytes& bytes) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  const std::string dir = SourceDir() + "/fuzz/corpus/" + folder;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Player a and player b are allies of each other (not at war).
inline void MakeAllies(scriptobj_test::CScriptObjTestPlayers& players, i32 a, i32 b) {
  for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    CVXPlayer& record = players.players[x];
    record.enemyflags &= ~(1u << y);
    record.relations[y] |= 1u;
  }
}

// The script object tests' world with the unit kinds' classes, the fakes
// and the constants, and the druids' script functions.
class UnitKindsTest : public scriptobj_test::ScriptObjTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterDruidBindings}; }
  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    LoadMoreClasses(*this, "unitkinds");
    seams = std::make_unique<TUnitKindsSeams>();
  }
  void TearDown() override {
    DestroyObjects();
    seams.reset();
    ScriptObjTest::TearDown();
  }
  template <class T = CVXUnit>
  T* MakeAs(const char* className, i32 owner = 0, TPoint pos = {1000, 1000}) {
    T* object = ObjectCast<T>(Make(className, owner, pos));
    EXPECT_NE(object, nullptr) << className;
    return object;
  }
  void MakeAllies(i32 a, i32 b) { unitkinds_test::MakeAllies(*players, a, b); }

  std::unique_ptr<TUnitKindsSeams> seams;
};

}  // namespace unitkinds_test
