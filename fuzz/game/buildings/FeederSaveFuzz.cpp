// Feeds bytes to the load of a saved feeding wheel as a saved game reaches
// it: the counters, the wheel's shape (slots, food and health cycles: each
// cycle divides the slots, the slot indices lie inside), then every slot's
// entries as unit references (the first reference of a unit holds the unit,
// of the classes "FeedEater" and "FeedTwice", standing on a 2048 map). What loads is saved, loaded
// into a fresh table and saved again to the same bytes; then the wheel turns
// through a whole cycle of quanta (food and health steps on the loaded
// units), balances every slot, and its units leave and enter it again.
// Seeds: the saves of FeederTest (ZV_WRITE_CORPUS=1).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXFeeder.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void FeederFuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterFeederFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

// What does not depend on the input: the unit classes of the seeds and the
// persistent classes.
struct TFeederFuzzProcess {
  TFeederFuzzProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    for (auto [name, speed] : {std::pair{"FeedEater", 1}, std::pair{"FeedTwice", 2}}) {
      auto unitClass = std::make_unique<CVXScriptClass>();
      unitClass->name = name;
      unitClass->cppClass = "CVXUnit";
      unitClass->feeds = 1;
      unitClass->feedingSpeed = speed;
      unitClass->maxFood = 8;
      classes.AddClass(std::move(unitClass));
    }
    g_SCRegistry = &classes;
    const TClassRegistrar persistent[] = {&RegisterFeederFuzzClasses};
    CreateClassRegistry(persistent);
    // The units of the entries stand on a map.
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    g_GameTimers = nullptr;
  }
  CVXSCRegistry classes;
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
};

std::unique_ptr<CVXFeeder> LoadFeeder(const Bytes& bytes) {
  auto feeder = std::make_unique<CVXFeeder>(TVXFeederConstants{});
  CLoadingSavedGameScope loading;
  if (PersistLoad(bytes, [&](CVXPersistStream& s) { feeder->Persist(s); })) return nullptr;
  return feeder;
}

// Ends whatever a load left in the handle table (the units of the entries).
void DropFeederFuzzHandles() { FuzzDropHandleObjects(); }

// The entries a leaving unit gives up at least: its class's "feeding_speed"
// (unset values count as 0); -1 when the class does not feed (it keeps all).
i64 FeederFuzzSpeed(const CVXUnit& unit) {
  const CVXScriptClass* cls = unit.GetScriptClass();
  const auto value = [](i32 v) { return v == CLASS_INT_UNSET ? 0 : v; };
  if (!cls || value(cls->feeds) == 0) return -1;
  return std::max(value(cls->feedingSpeed), 0);
}

void ExerciseFeeder(CVXFeeder& feeder) {
  const u32 count = static_cast<u32>(feeder.GetSlots().size());
  const TVXFeederShape& shape = feeder.GetShape();
  FeederFuzzCheck(count == shape.slots && count % shape.foodCycle == 0 && count % shape.healthCycle == 0);
  for (u32 i = 0; i < count; ++i) {
    feeder.Tick();
    FeederFuzzCheck(feeder.cf_quant < count && feeder.ch_quant < count && feeder.curr_quant < count);
  }
  for (u32 i = 0; i < count; ++i) feeder.BalanceSlots(i);
  std::vector<CVXUnit*> units;
  for (const std::vector<THandle>& slot : feeder.GetSlots()) {
    for (THandle h : slot) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
      if (unit && std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
    }
  }
  for (CVXUnit* unit : units) {
    // Leaving stops once "feeding_speed" entries went: a unit a save placed
    // in more slots keeps the rest (and entering again adds none).
    const i64 before = feeder.CountEntries(unit->handle);
    const i64 speed = FeederFuzzSpeed(*unit);
    feeder.RemoveUnit(*unit);
    const i64 after = feeder.CountEntries(unit->handle);
    FeederFuzzCheck(speed < 0 ? after == before : before <= speed ? after == 0 : after + speed <= before);
    feeder.AddUnit(*unit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TFeederFuzzProcess* process = new TFeederFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  HandleTableReset();
  process->timers.Reset();
  g_GameTimers = &process->timers;
  g_CurrentMap = process->map.get();
  if (CVXFeeder* loaded = LoadFeeder(Bytes(data, data + size)).release()) {
    const auto save = [](CVXFeeder* f) { return PersistSave(*f); };
    const auto load = [](const Bytes& b) { return LoadFeeder(b).release(); };
    CVXFeeder* again = FuzzSaveRoundTrip(loaded, save, load, [](CVXFeeder* f) {
      delete f;
      DropFeederFuzzHandles();
    });
    if (again) ExerciseFeeder(*again);
    delete again;
  }
  DropFeederFuzzHandles();
  g_CurrentMap = nullptr;
  g_GameTimers = nullptr;
  return 0;
}
