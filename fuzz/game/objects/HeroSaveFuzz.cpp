// Feeds bytes to the load of a saved hero as a saved game reaches it: the
// unit's record, "maxarmy", "lastarmyexpbonus", "armyexpgained",
// "lastattack", "lastattacker" and the army list. A hero that loads is saved,
// loaded into a fresh table and saved again to the same bytes; then its army
// experience steps run (with a divider of 7, so the conversion and the
// members' recalculation are reached), its movement and army queries answer,
// its threads run for a while and its army is released, which must leave the
// list empty whatever handles it named.
// Seeds: the saves of HeroTest (ZV_WRITE_CORPUS=1).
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
#include "game/objects/CVXHero.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

void HeroSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterHeroFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

class THeroSaveFuzzGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

struct THeroSaveFuzzProcess {
  THeroSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterHeroFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    SetFormationLogOn(false);
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  THeroSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
};

CVXHero* LoadHero(const Bytes& bytes) {
  return static_cast<CVXHero*>(
      FuzzLoadObjRecord(bytes, [](CVXPersistent* object) { return ObjectCast<CVXHero>(object) != nullptr; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static THeroSaveFuzzProcess* process = new THeroSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers& timers = input.timers;
  process->game.random.Seed(1);
  ResetExpFromArmyDivider(7, true);
  CVXHero* hero = LoadHero(Bytes(data, data + size));
  if (hero) hero = FuzzObjRecordRoundTrip(hero, &LoadHero, [](CVXHero*) { FuzzDropHandleObjects(); });
  if (hero) {
    const THandle self = hero->handle;
    HeroSaveCheck(hero->GetFormation() == nullptr);
    const u32 gained = hero->armyexpgained;
    hero->ArmyExperienceStep();
    if (static_cast<i32>(gained) >= 7) HeroSaveCheck(hero->armyexpgained == gained % 7);
    (void)hero->IsMoving();
    (void)hero->IsArmyOutside();
    (void)hero->IsArmyFull();
    hero->CancelArmyBoard();
    (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 3000);
    if (HandleGet(self) == hero) {
      hero->ReleaseArmy();
      HeroSaveCheck(hero->army.handles.empty());
    }
  }
  FuzzDropHandleObjects();
  return 0;
}
