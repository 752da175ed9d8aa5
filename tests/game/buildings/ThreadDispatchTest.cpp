// Every persistent class's answer to every thread id in use: the step that
// runs, the fall-through (a script slice, nothing, or the "Invalid thread ID"
// line) and the size of its thread table.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/render/CVXFog.h"
#include "engine/render/DecorObj.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/buildings/CVXSacrifice.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/FeedingSeams.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/SeamScopes.h"

namespace dispatch_test {
namespace {

// What the steps left behind during one OnThread call, in order.
std::string& DispatchTrace() {
  static std::string text;
  return text;
}
void DispatchNote(const std::string& event) {
  if (!DispatchTrace().empty()) DispatchTrace() += ' ';
  DispatchTrace() += event;
}

// A map object that reports the animation step's end, a script slice and its
// own destruction.
template <class T>
class TMapProbe : public T {
 public:
  using T::T;
  ~TMapProbe() override { DispatchNote("gone"); }
  void OnAnimFinished() override { DispatchNote("anim"); }
  void BeforeScriptSlice(i32 slot) override {
    DispatchNote("script");
    T::BeforeScriptSlice(slot);
  }
};

template <class T>
class TPlainProbe : public T {
 public:
  using T::T;
  ~TPlainProbe() override { DispatchNote("gone"); }
};

// The steps that are virtual slots, each reporting itself.
class CWagonProbe : public TMapProbe<CVXWagon> {
  void CaptureScan(TVXThread&) override { DispatchNote("slot69"); }
  void LoyaltyStep(TVXThread&) override { DispatchNote("slot70"); }
};
class CGhostProbe : public TMapProbe<CVXGhost> {
  void GhostThread(TVXThread&) override { DispatchNote("slot69"); }
};
class CItemHolderProbe : public TMapProbe<CVXItemHolder> {
  void RespawnStep() override { DispatchNote("slot61"); }
};
class CAdvAreaProbe : public TMapProbe<CVXAdvArea> {
  void CheckParty() override { DispatchNote("slot61"); }
};
class CCatapultProbe : public TMapProbe<CVXCatapult> {
  void PlaceTowers() override { DispatchNote("slot67"); }
};
class COutpostProbe : public TMapProbe<CVXOutpost> {
  void PlaceFakeTowers() override { DispatchNote("slot67"); }
};
class CShotProbe : public TMapProbe<CVXCatapultShot> {
  bool FlightStep() override {
    DispatchNote("slot23");
    return false;
  }
};
class CSettlementProbe : public TPlainProbe<CVXSettlement> {
  void ProductionThread(TVXThread&) override { DispatchNote("slot8"); }
  void RepairThread(TVXThread&) override { DispatchNote("slot9"); }
  void GrowthThread(TVXThread&) override { DispatchNote("slot10"); }
  void DecreaseThread(TVXThread&) override { DispatchNote("slot11"); }
  void MarkerThread(TVXThread&) override { DispatchNote("slot12"); }
  void LoyaltyThread(TVXThread&) override { DispatchNote("slot13"); }
  void LoyaltyCapThread(TVXThread&) override { DispatchNote("slot14"); }
};
class CExplorationProbe : public TPlainProbe<CVXExploration> {
 public:
  CExplorationProbe() : TPlainProbe<CVXExploration>(64, nullptr) {}
  void SweepStep() override { DispatchNote("slot8"); }
};

// The world mode as the steps ask it: never the editor, each question noted.
struct TNotedWorldMode : IVXWorldMode {
  bool IsEditor() override {
    DispatchNote("editor");
    return false;
  }
};
// The feeding wheel: a unit's food search that is only rescheduled is noted.
struct TNotedFeeding : IVXUnitFeeding {
  void ScheduleFoodSearch(CVXUnit&) override { DispatchNote("feed"); }
};

// Script slot 0's thread; a script that spins through every slice.
constexpr u32 SCRIPT_ID = SCRIPT_THREAD_ID_BASE;
constexpr char SPIN_SCRIPT[] = "DispatchSpin";
constexpr i32 SCRIPT_SLOTS = 4;
constexpr u32 UNKNOWN_ID = 999;
constexpr u32 START_TIME = 100;

// Every id some class gives a meaning, the reserved one, a script slot's and
// one nobody knows.
const std::vector<u32>& IdsInUse() {
  static const std::vector<u32> ids = {1,  3,  4,  5,  6,  7,  8,  9,  10,  13,  18,  19,  22,  23,  24,  27,
                                       28, 31, 33, 40, 44, 50, 51, 52, 53,  58,  59,  61,  62,  63,  64,  71,
                                       225, 255, 256, 371, 388, 678, INVALID_THREAD_ID, SCRIPT_ID, UNKNOWN_ID};
  return ids;
}

// How an id that the class does not list ends.
enum class EFallThrough {
  SCRIPT,   // to the script machine: a script slot's id runs a slice, others nothing
  NOTHING,  // dropped without a word
  REPORT,   // the "Invalid thread ID" line
};

struct TDispatchRow {
  const char* name;
  std::function<CVXThreadable*()> make;
  EFallThrough fallThrough;
  // The ids the class lists and what their steps leave behind.
  std::map<u32, std::string> steps;
  // Puts the attached object where its steps show (none: as loaded).
  std::function<void(CVXThreadable&)> prepare = nullptr;
};

// The steps every script object runs: the animation step (its end, with no
// animation pending), the rescue scan of an object owned by a rescued player
// (no rescuer near: the scan again after 998), and the reserved id's line.
std::map<u32, std::string> ScriptObjSteps(std::map<u32, std::string> more = {}) {
  std::map<u32, std::string> steps = {{27, "anim"}, {63, "editor at+998"}, {INVALID_THREAD_ID, "log"}};
  for (auto& [id, trace] : more) steps[id] = trace;
  return steps;
}
// A unit's own: the food search (inside a holder without a tower: only
// rescheduled) and the end of a damage-magic binding.
std::map<u32, std::string> UnitSteps(std::map<u32, std::string> more = {}) {
  std::map<u32, std::string> steps = ScriptObjSteps({{31, "feed"}, {371, "magic"}});
  for (auto& [id, trace] : more) steps[id] = trace;
  return steps;
}
std::map<u32, std::string> BuildingSteps(std::map<u32, std::string> more = {}) {
  std::map<u32, std::string> steps = ScriptObjSteps({{58, "editor"}});
  for (auto& [id, trace] : more) steps[id] = trace;
  return steps;
}
// The classes that only add the animation step to the script machine's ids.
std::map<u32, std::string> AnimSteps(std::map<u32, std::string> more = {}) {
  std::map<u32, std::string> steps = {{27, "anim"}, {INVALID_THREAD_ID, "log"}};
  for (auto& [id, trace] : more) steps[id] = trace;
  return steps;
}

template <class T>
std::function<CVXThreadable*()> Maker() {
  return [] { return static_cast<CVXThreadable*>(new T); };
}

class ThreadDispatchTest : public bldg_test::BldgTest {
 public:
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ScriptRegistry->CompileAndStore(SPIN_SCRIPT, "int i = 0;\nwhile (1) i += 1;\n", "void", true),
              nullptr);
    RunTo(START_TIME);
    players->players[0].control = 3;  // rescued: its objects scan for rescuers
  }

  // The object on the game's synchronised wheel, with a handle and its
  // thread table, as a load leaves it.
  void Attach(CVXThreadable& object) {
    Bytes bytes;
    {
      CVXThreadable source(&timers->syncManager, THandleKind::SYNC);
      bytes = PersistSave([&](CVXPersistStream& stream) { source.CVXThreadable::Persist(stream); });
    }
    ASSERT_EQ(PersistLoad(bytes, [&](CVXPersistStream& stream) { object.CVXThreadable::Persist(stream); }), nullptr);
  }

  // A fresh object of the row that got thread id due now: what the call of
  // its OnThread left behind.
  std::string Fire(const TDispatchRow& row, u32 id) {
    CVXThreadable* object = row.make();
    auto* scriptable = ObjectCast<CVXScriptable>(object);
    if (scriptable) scriptable->SetMaxScripts(SCRIPT_SLOTS);
    Attach(*object);
    const THandle handle = object->handle;
    if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) scriptObject->player = &players->players[0];
    if (auto* unit = ObjectCast<CVXUnit>(object)) {
      (void)unit->SetFlag(UNITFLAG_FEEDS, true);
      unit->holder = 1;
      unit->damage_magic = 7;
    }
    if (row.prepare) row.prepare(*object);
    TVXThread* thread = nullptr;
    if (id == SCRIPT_ID && scriptable) {
      EXPECT_EQ(scriptable->StartScript(0, SPIN_SCRIPT, 0, 100), nullptr);
      thread = object->FindThread(SCRIPT_ID);
    } else {
      thread = object->SetThread(id, Now());
    }
    if (!thread) return "not armed";
    (void)TakeLog();
    DispatchTrace().clear();
    {
      TServiceScope<IVXWorldMode, TNotedWorldMode> mode(g_WorldMode);
      TServiceScope<IVXUnitFeeding, TNotedFeeding> feeding(g_UnitFeeding);
      object->OnThread(*thread);
    }
    const bool alive = HandleGet(handle) == object;
    if (alive) {
      if (const TVXThread* after = object->FindThread(id); after && after->time != Now()) {
        DispatchNote("at+" + std::to_string(after->time - Now()));
      }
      // A step that started an animation armed its thread.
      if (const TVXThread* anim = object->FindThread(ANIM_THREAD_ID); anim && id != ANIM_THREAD_ID) {
        DispatchNote("anim at+" + std::to_string(anim->time - Now()));
      }
      if (auto* unit = ObjectCast<CVXUnit>(object); unit && unit->damage_magic == HANDLE_NONE) DispatchNote("magic");
    }
    if (TakeLog().find("Invalid thread ID: " + std::to_string(static_cast<i32>(id))) != std::string::npos) {
      DispatchNote("log");
    }
    std::string trace = DispatchTrace();
    if (alive) delete object;
    DispatchTrace().clear();
    return trace;
  }

  std::vector<TDispatchRow> Rows() const;
};

std::vector<TDispatchRow> ThreadDispatchTest::Rows() const {
  const std::string shipRepair = "at+" + std::to_string(SHIP_DEFAULT_CONSTANTS.repairInterval);
  const std::string cfbRefresh = "at+" + std::to_string(g_ConvMarkConstants.refresh);
  using S = EFallThrough;
  return {
      {"CVXDestLock", Maker<TMapProbe<CVXDestLock>>(), S::SCRIPT, AnimSteps()},
      {"CVXScriptObj", Maker<TMapProbe<CVXScriptObj>>(), S::SCRIPT, ScriptObjSteps()},
      {"CVXArea", Maker<TMapProbe<CVXArea>>(), S::SCRIPT, ScriptObjSteps()},
      {"CVXSacrifice", Maker<TMapProbe<CVXSacrifice>>(), S::SCRIPT, ScriptObjSteps()},
      {"CVXProtectiveSacrifice", Maker<TMapProbe<CVXProtectiveSacrifice>>(), S::SCRIPT, ScriptObjSteps()},
      {"CVXUnit", Maker<TMapProbe<CVXUnit>>(), S::SCRIPT, UnitSteps()},
      {"CVXDruid", Maker<TMapProbe<CVXDruid>>(), S::SCRIPT, UnitSteps()},
      {"CVXHero", Maker<TMapProbe<CVXHero>>(), S::SCRIPT, UnitSteps({{28, "at+1013"}, {678, "at+2017"}})},
      {"CVXShip", Maker<TMapProbe<CVXShip>>(), S::SCRIPT, UnitSteps({{53, shipRepair}})},
      {"CVXGhost", Maker<CGhostProbe>(), S::SCRIPT, UnitSteps({{33, "slot69"}})},
      {"CVXFlyingUnit", Maker<TMapProbe<CVXFlyingUnit>>(), S::SCRIPT, UnitSteps({{256, "at+50"}})},
      {"CVXWagon", Maker<CWagonProbe>(), S::SCRIPT, UnitSteps({{9, "slot69"}, {10, "slot70"}, {71, "at+1000"}})},
      {"CVXItemHolder", Maker<CItemHolderProbe>(), S::SCRIPT, ScriptObjSteps({{44, "slot61"}})},
      {"CVXAdvArea", Maker<CAdvAreaProbe>(), S::SCRIPT, ScriptObjSteps({{50, "slot61"}})},
      {"CVXBuilding", Maker<TMapProbe<CVXBuilding>>(), S::SCRIPT, BuildingSteps()},
      {"CVXBarrack", Maker<TMapProbe<CVXBarrack>>(), S::SCRIPT, BuildingSteps()},
      {"CVXTavern", Maker<TMapProbe<CVXTavern>>(), S::SCRIPT, BuildingSteps()},
      {"CVXTeleport", Maker<TMapProbe<CVXTeleport>>(), S::SCRIPT, BuildingSteps()},
      {"CVXTownHall", Maker<TMapProbe<CVXTownHall>>(), S::SCRIPT, BuildingSteps()},
      {"CVXGate", Maker<TMapProbe<CVXGate>>(), S::SCRIPT, BuildingSteps({{52, "at+" + std::to_string(GATE_REST_PERIOD)}})},
      {"CVXCatapult", Maker<CCatapultProbe>(), S::SCRIPT, BuildingSteps({{61, "slot67"}})},
      {"CVXOutpost", Maker<COutpostProbe>(), S::SCRIPT, BuildingSteps({{61, "slot67"}})},
      {"CVXArrowShot", Maker<TMapProbe<CVXArrowShot>>(), S::SCRIPT, AnimSteps({{255, "at+50"}, {225, ""}})},
      {"CVXCatapultShot", Maker<CShotProbe>(), S::SCRIPT, AnimSteps({{51, "slot23"}})},
      // On the map, a mark's start step starts its animation a time unit on.
      {"CVXFeedback", Maker<TMapProbe<CVXFeedback>>(), S::SCRIPT, AnimSteps({{19, ""}, {18, "anim at+1"}}),
       [](CVXThreadable& mark) { static_cast<CVXMapObj&>(mark).SetPosition({1000, 1000}, false, false); }},
      {"CVXConvFeedback", Maker<TMapProbe<CVXConvFeedback>>(), S::SCRIPT, AnimSteps({{22, ""}, {23, "gone"}})},
      {"CVXGroupQuery", Maker<TPlainProbe<CVXGroupQuery>>(), S::NOTHING, {{62, "at+7000"}}},
      {"CVXNamedObjQuery", Maker<TPlainProbe<CVXNamedObjQuery>>(), S::NOTHING, {{62, "at+7000"}}},
      {"CVXSetOpQuery", Maker<TPlainProbe<CVXSetOpQuery>>(), S::NOTHING, {{62, "at+7000"}}},
      {"CVXMapAreaQuery<TCircleArea>", Maker<TPlainProbe<CVXMapAreaQuery<TCircleArea>>>(), S::NOTHING,
       {{62, "at+7000"}}},
      {"CVXObjQuery", Maker<TPlainProbe<CVXObjQuery>>(), S::NOTHING, {{62, "at+7000"}}},
      {"CVXGlobalSpells", Maker<TPlainProbe<CVXGlobalSpells>>(), S::NOTHING,
       {{388, ""}, {INVALID_THREAD_ID, "log"}}},
      {"CVXCFBMan", Maker<TPlainProbe<CVXCFBMan>>(), S::NOTHING, {{24, cfbRefresh}, {INVALID_THREAD_ID, "log"}}},
      {"CVXSettlement", Maker<CSettlementProbe>(), S::REPORT,
       {{3, "slot8"}, {4, "slot9"}, {5, "slot10"}, {7, "slot11"}, {8, "slot12"}, {9, "slot13"}, {10, "slot14"}}},
      {"CVXFireSmokePoint", Maker<TPlainProbe<CVXFireSmokePoint>>(), S::REPORT, {{59, "gone"}}},
      {"CVXExploration", Maker<CExplorationProbe>(), S::REPORT, {{13, "slot8 at+129"}}},
  };
}

TEST_F(ThreadDispatchTest, EveryClassAnswersEveryIdInUse) {
  for (const TDispatchRow& row : Rows()) {
    for (u32 id : IdsInUse()) {
      std::string want;
      if (auto step = row.steps.find(id); step != row.steps.end()) {
        want = step->second;
      } else if (row.fallThrough == EFallThrough::REPORT) {
        want = "log";
      } else if (row.fallThrough == EFallThrough::SCRIPT && id == SCRIPT_ID) {
        // One slice of the spinning script, then its next after the interval.
        want = "script at+100";
      }
      SCOPED_TRACE(std::string(row.name) + " id " + std::to_string(id));
      EXPECT_EQ(Fire(row, id), want);
    }
  }
}

// The size of each class's thread table, with four script slots where the
// class runs scripts.
TEST_F(ThreadDispatchTest, ThreadCountsOfEveryClass) {
  struct TCountCase {
    const char* name;
    std::function<CVXThreadable*()> make;
    u32 want;
  };
  const TCountCase cases[] = {
      {"CVXThreadable", Maker<CVXThreadable>(), 0},
      {"CVXGroupQuery", Maker<CVXGroupQuery>(), 1},
      {"CVXPartyQuery", Maker<CVXPartyQuery>(), 1},
      {"CVXFireSmokePoint", Maker<CVXFireSmokePoint>(), 1},
      {"CVXGlobalSpells", Maker<CVXGlobalSpells>(), 1},
      {"CVXExploration", [] { return static_cast<CVXThreadable*>(new CVXExploration(64, nullptr)); }, 1},
      {"CVXCFBMan", Maker<CVXCFBMan>(), 1},
      {"CVXFog", [] { return static_cast<CVXThreadable*>(new CVXFog(nullptr)); }, 1},
      {"CVXSettlement", Maker<CVXSettlement>(), 8},
      {"CVXScriptable", Maker<CVXScriptable>(), 4},
      {"CVXMapObj", Maker<CVXMapObj>(), 5},
      {"CVXDecorObj", Maker<CVXDecorObj>(), 5},
      {"CVXDestLock", Maker<CVXDestLock>(), 5},
      {"CVXFireSmoke", Maker<CVXFireSmoke>(), 5},
      {"CVXScriptObj", Maker<CVXScriptObj>(), 6},
      {"CVXArea", Maker<CVXArea>(), 6},
      {"CVXSacrifice", Maker<CVXSacrifice>(), 6},
      {"CVXProtectiveSacrifice", Maker<CVXProtectiveSacrifice>(), 6},
      {"CVXCatapultShot", Maker<CVXCatapultShot>(), 6},
      {"CVXBuilding", Maker<CVXBuilding>(), 7},
      {"CVXBarrack", Maker<CVXBarrack>(), 7},
      {"CVXTavern", Maker<CVXTavern>(), 7},
      {"CVXTeleport", Maker<CVXTeleport>(), 7},
      {"CVXTownHall", Maker<CVXTownHall>(), 7},
      {"CVXItemHolder", Maker<CVXItemHolder>(), 7},
      {"CVXAdvArea", Maker<CVXAdvArea>(), 7},
      {"CVXArrowShot", Maker<CVXArrowShot>(), 7},
      {"CVXFeedback", Maker<CVXFeedback>(), 7},
      {"CVXConvFeedback", Maker<CVXConvFeedback>(), 7},
      {"CVXUnit", Maker<CVXUnit>(), 8},
      {"CVXDruid", Maker<CVXDruid>(), 8},
      {"CVXGate", Maker<CVXGate>(), 8},
      {"CVXOutpost", Maker<CVXOutpost>(), 8},
      {"CVXCatapult", Maker<CVXCatapult>(), 8},
      {"CVXShip", Maker<CVXShip>(), 9},
      {"CVXGhost", Maker<CVXGhost>(), 9},
      {"CVXFlyingUnit", Maker<CVXFlyingUnit>(), 9},
      {"CVXHero", Maker<CVXHero>(), 10},
      {"CVXWagon", Maker<CVXWagon>(), 11},
  };
  for (const TCountCase& c : cases) {
    CVXThreadable* object = c.make();
    if (auto* scriptable = ObjectCast<CVXScriptable>(object)) scriptable->SetMaxScripts(SCRIPT_SLOTS);
    EXPECT_EQ(object->GetThreadCount(), c.want) << c.name;
    delete object;
  }
}

}  // namespace
}  // namespace dispatch_test
