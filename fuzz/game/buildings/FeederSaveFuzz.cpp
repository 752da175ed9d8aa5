// Feeds bytes to the load of a saved feeding wheel as a saved game reaches
// it: the counters, the wheel's shape (slots, food and health cycles: each
// cycle divides the slots, the slot indices lie inside), then every slot's
// entries as unit references (the first reference of a unit holds the unit,
// of the classes "FeedEater" and "FeedTwice"). What loads is saved, loaded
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
  }
  CVXSCRegistry classes;
  u32 checksum = 0;
  CGameTimers timers;
};

std::unique_ptr<CVXFeeder> LoadFeeder(const Bytes& bytes) {
  auto feeder = std::make_unique<CVXFeeder>(TVXFeederConstants{});
  CLoadingSavedGameScope loading;
  if (PersistLoad(bytes, [&](CVXPersistStream& s) { feeder->Persist(s); })) return nullptr;
  return feeder;
}

// Ends whatever a load left in the handle table (the units of the entries).
void DropFeederFuzzHandles() {
  for (u32 h = 0; h < HANDLE_NONE; ++h) delete HandleGet(static_cast<THandle>(h));
  HandleTableReset();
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
    feeder.RemoveUnit(*unit);
    FeederFuzzCheck(feeder.CountEntries(unit->handle) == 0);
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
  g_GameTimers = nullptr;
  return 0;
}
