// Feeds bytes to the load of a saved flying unit as a saved game reaches it:
// the unit's record, then "z", "targetz" and "targetonground". A unit that
// loads is saved, loaded into a fresh table and saved again to the same
// bytes; then its height is asked at every tick of a while (through a flight
// step it starts and any animation the save held), the flock's choices run
// (flying and landing points, the near bird, the edge turn) and its threads
// (the height refresh among them) run a game tick at a time.
// Seeds: the saves of FlyingTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXFlyingUnit.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 FLYING_FUZZ_TICK = 150;

void FlyingSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterFlyingFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

class TFlyingSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

struct TFlyingSaveFuzzProcess {
  TFlyingSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterFlyingFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  TFlyingSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
};

CVXFlyingUnit* LoadFlying(const Bytes& bytes) {
  return static_cast<CVXFlyingUnit*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXFlyingUnit>(object) != nullptr; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFlyingSaveFuzzProcess* process = new TFlyingSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers& timers = input.timers;
  process->game.random.Seed(1);
  CVXFlyingUnit* unit = LoadFlying(Bytes(data, data + size));
  if (unit) unit = FuzzObjRecordRoundTrip(unit, &LoadFlying, [](CVXFlyingUnit*) { FuzzDropHandleObjects(); });
  if (unit) {
    const THandle self = unit->handle;
    FlyingSaveCheck(unit->targetonground == 0 || unit->targetonground == 1);
    (void)unit->PickFlyingPoint(unit->z);
    (void)unit->PickLandingPoint(unit->targetz);
    (void)unit->FindNearBird();
    TPoint v{unit->z, unit->targetz};
    unit->AdjustFlyDir(v);
    if (unit->GetPos() != g_NoPoint) (void)unit->StartFlightStep(20, {unit->z, unit->targetz}, unit->targetz % 1025);
    for (u32 t = 0; t < 3000 && HandleGet(self) == unit; t += FLYING_FUZZ_TICK) {
      (void)unit->GetZ();
      unit->ApplyDueStepEnd();
      (void)timers.AdvanceTo(timers.syncManager.CurrentTime + FLYING_FUZZ_TICK);
    }
  }
  FuzzDropHandleObjects();
  return 0;
}
