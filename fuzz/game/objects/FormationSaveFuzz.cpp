// Feeds bytes to the load of a saved formation as a saved game reaches it:
// the units it names (class "MoveWalker", no orders), then the formation with
// its hero, slowest and fastest member, sample path (a route with its inner
// path and gates), shape name, waiting units and slot records by handle, the
// hero's own record and its counters. A world that loads is saved, loaded
// into a fresh table and saved again to the same bytes; then the formation
// marches on over a 2048 x 2048 map with a wall (samples, slots laid onto
// free ground, reassignment, keeping order, speed and timing) and is taken
// apart before its units go.
// Seeds: the save of FormMoveTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/objects/FormMoveSave.h"
#include "zovm/file/CLog.h"

namespace {

void FormSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterFormSaveFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

// The synchronised generator the units' draws take.
class CFormSaveFuzzGame : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

struct TFormSaveFuzzProcess {
  TFormSaveFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterFormSaveFuzzClasses};
    CreateClassRegistry(persistent);
    entity.anims[0] = {.present = true, .startState = 1, .endState = 1, .duration = 640, .actionTime = 0, .step = 64};
    entity.anims[1] = {.present = true, .startState = 1, .endState = 1, .duration = 1000, .actionTime = 0, .step = 1};
    auto walker = std::make_unique<CVXScriptClass>();
    walker->name = "MoveWalker";
    walker->ClearUnsetProperties();
    walker->radius = 10;
    walker->speed = 100;
    walker->maxHealth = 100;
    walker->entity = &entity;
    classes.AddClass(std::move(walker));
    g_SCRegistry = &classes;
    for (i32 y = 600; y <= 1300; y += 16) map.SetPassBlocked(1400, y, true);
    g_CurrentMap = &map;
    g_Pathfinder = &pathfinder;
    g_GameTimers = nullptr;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  TVXEntityDesc entity;
  CVXSCRegistry classes;
  CVXTilePathfinder pathfinder;
  CFormSaveFuzzGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
};

// One load: the objects and the formation, or an error (the stream then
// freed the formation; the units stay with the handle table).
TErrorId LoadFormationWorld(const Bytes& bytes, CGameTimers& timers, CLcgRandom& random,
                            std::unique_ptr<CVXFormObj>& formation) {
  CLoadingSavedGameScope loading;
  std::vector<CVXScriptObj*> objects;
  return PersistLoad(bytes, [&](CVXPersistStream& s) {
    FormMovePersistWorld(s, EFormMoveSaveScope::OBJECTS, timers, random, objects, formation);
  });
}

Bytes SaveFormationWorld(CGameTimers& timers, CLcgRandom& random, std::unique_ptr<CVXFormObj>& formation) {
  std::vector<CVXScriptObj*> objects;
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)))) objects.push_back(object);
  }
  return PersistSave([&](CVXPersistStream& s) {
    FormMovePersistWorld(s, EFormMoveSaveScope::OBJECTS, timers, random, objects, formation);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFormSaveFuzzProcess* process = new TFormSaveFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CLcgRandom& random = process->game.random;
  std::unique_ptr<CVXFormObj> formation;
  if (LoadFormationWorld(Bytes(data, data + size), input.timers, random, formation) != nullptr) {
    FuzzDropHandleObjects();
    return 0;
  }
  Bytes saved;
  try {
    saved = SaveFormationWorld(input.timers, random, formation);
  } catch (const CVXPersistException&) {
    // A state the load accepts but no save can write: nothing to compare.
    FormMoveDropFormation(formation);
    FuzzDropHandleObjects();
    return 0;
  }
  FormMoveDropFormation(formation);
  FuzzDropHandleObjects();
  FormSaveCheck(LoadFormationWorld(saved, input.timers, random, formation) == nullptr);
  FormSaveCheck(SaveFormationWorld(input.timers, random, formation) == saved);
  if (formation && formation->hero) {
    formation->UpdateMinSpeed(false);
    for (int i = 0; i < 4; ++i) (void)formation->CreateNextSample();
    formation->rebuild_flag = 1;
    formation->UpdateMove();
    formation->reassign_flag = 1;
    formation->PlaceSample(formation->GetPos(), formation->GetDirection());
    formation->UpdateSampleTimes();
    (void)formation->GetDestPoint();
  }
  FormMoveDropFormation(formation);
  FuzzDropHandleObjects();
  return 0;
}
