// Feeds bytes to the load of a saved area as a saved game reaches it: the
// script object's record, "circular", then the circle ("CircleArea", its
// squared radius recomputed) or the rectangle ("RectArea"), and for an
// adventure area "NextMap", "TargetArea", "bEnabled". An area that loads is
// saved, loaded into a fresh table and saved again to the same bytes, then
// asked for its centre, containment, distance and a random passable point
// on a 2048 x 2048 map, and its party check runs.
// Seeds: the saves of AreaTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

void AreaSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterAreaFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
  RegisterAreaClasses(registry);
}

class TAreaSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// Everyone in the party stands wherever the bytes put the area.
class TAreaSaveFuzzParty final : public IVXAreaGame {
 public:
  const ObjList* GetParty() override { return &party; }
  ObjList party;
};

struct TAreaSaveFuzzProcess {
  TAreaSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterAreaFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  TAreaSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  TAreaSaveFuzzParty party;
  TServiceRegistration<IVXAreaGame> partyRegistration{g_AreaGame, party};
};

CVXArea* LoadArea(const Bytes& bytes) {
  return static_cast<CVXArea*>(FuzzLoadObjRecord(bytes, [](CVXPersistent* object) {
    return ObjectCast<CVXArea>(object) != nullptr;
  }));
}

void DropAreaHandles() { FuzzDropHandleObjects(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TAreaSaveFuzzProcess* process = new TAreaSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers& timers = input.timers;
  process->game.random.Seed(1);
  CVXArea* area = LoadArea(Bytes(data, data + size));
  if (area) {
    area = FuzzObjRecordRoundTrip(area, &LoadArea, [](CVXArea*) { DropAreaHandles(); });
  }
  if (area) {
    if (area->IsCircular()) AreaSaveCheck(area->circle.radiusSq == i64{area->circle.radius} * area->circle.radius);
    const TRect& b = process->map.GetBounds();
    const TPoint centre = area->GetCenter();
    (void)area->ContainsPoint(centre);
    (void)area->DistanceTo({b.left, b.bottom});
    const TPoint p = area->GetRandomPassablePoint(4);
    AreaSaveCheck(p == centre || p.IsInRect(b));
    if (auto* adv = ObjectCast<CVXAdvArea>(area)) {
      process->party.party.Clear();
      process->party.party.Add(adv->handle);
      adv->CheckParty();
    }
    (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 2000);
  }
  DropAreaHandles();
  return 0;
}
