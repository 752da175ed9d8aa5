// Feeds bytes to the load of a building's fire points as a saved game
// reaches them: a building (the fire tests' site) listing its points inline,
// each with its thread, its flame and smoke (map objects with their
// animation threads), the building reference and the class names. A site
// that loads is saved, loaded again and saved again to the same bytes; then
// its fires burn on a 2048 x 2048 map for a while (with "Fire" and
// "FireSmoke" classes of three animations) and everything is deleted, also
// what a refused load left under handles.
// Seeds: the saves of FireSmokeTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/objects/FireTestSite.h"
#include "zovm/file/CLog.h"

namespace {

void FireSaveCheck(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterFireFuzzClasses(CVXClassRegistry& registry) {
  RegisterWorldClasses(registry);
  RegisterFireSmokeClasses(registry);
  fire_test::RegisterFireTestSite(registry);
}

struct TFireFuzzProcess {
  TFireFuzzProcess() {
    GetLog().enabled = 0;
    const TClassRegistrar persistent[] = {&RegisterFireFuzzClasses};
    CreateClassRegistry(persistent);
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    for (u32 n = 0; n < 3; ++n) {
      entity.anims[n].present = true;
      entity.anims[n].duration = 100 + 50 * n;
    }
    for (const char* name : {FIRE_CLASS_NAME, SMOKE_CLASS_NAME}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      c->ClearUnsetProperties();
      c->entity = &entity;
      classes.AddClass(std::move(c));
    }
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  TVXEntityDesc entity;
  CVXSCRegistry classes;
  fire_test::CFireTestGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
};

// The thread records and cell lists an input's points and flames take are
// kept for reuse (a pool of records in the timers, each cell's list of
// members): made once here for a few hundred objects, so that an input
// leaves nothing allocated behind it and libFuzzer does not scan for leaks.
constexpr u32 WARM_POINTS = 256;
constexpr u32 WARM_CELL_MEMBERS = 16;

void WarmKeptPools(CVXMap& map) {
  const u32 cells = map.GetWidth() / MAP_CELL_SIZE;
  for (u32 cy = 0; cy < map.GetCellRows(); ++cy) {
    for (u32 cx = 0; cx < cells; ++cx) map.GetCell(cx, cy).Members.reserve(WARM_CELL_MEMBERS);
  }
  TFuzzInputTimers warm;
  std::vector<std::unique_ptr<CVXFireSmokePoint>> points;
  for (u32 n = 0; n < WARM_POINTS; ++n) {
    points.push_back(std::make_unique<CVXFireSmokePoint>(0, 0, nullptr, nullptr, nullptr));
    points.back()->Start();
  }
}

std::unique_ptr<fire_test::CFireTestSite> LoadFireSite(const Bytes& bytes) {
  std::unique_ptr<fire_test::CFireTestSite> site;
  const TErrorId error = PersistLoad(bytes, [&](CVXPersistStream& s) { PersistOwnedPointer(site, s, "site"); });
  if (error) site.reset();
  return site;
}

Bytes SaveFireSite(fire_test::CFireTestSite& site) {
  return PersistSave([&](CVXPersistStream& s) {
    CVXPersistent* object = &site;
    (void)s.PersistObject(object, "site");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFireFuzzProcess* process = [] {  // kept to the end on purpose
    auto* made = new TFireFuzzProcess;
    WarmKeptPools(made->map);
    return made;
  }();
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  CGameTimers* timers = &input.timers;
  process->game.random.Seed(1);
  std::unique_ptr<fire_test::CFireTestSite> site = LoadFireSite(Bytes(data, data + size));
  if (site) {
    Bytes saved;
    bool savable = true;
    try {
      saved = SaveFireSite(*site);
    } catch (const CVXPersistException&) {
      savable = false;
    }
    if (savable) {
      // Again on a fresh wheel at the same time: the same bytes.
      const u32 now = timers->syncManager.CurrentTime;
      site.reset();
      timers->Reset();
      timers->syncManager.CurrentTime = now;
      site = LoadFireSite(saved);
      FireSaveCheck(site != nullptr);
      FireSaveCheck(SaveFireSite(*site) == saved);
    }
    for (u32 t = 0; t < 20000 && !site->points.empty(); t += 500) {
      (void)timers->AdvanceTo(timers->syncManager.CurrentTime + 500);
      if (!site->points.empty()) site->points.front()->AddAmount(static_cast<i32>(t % 7) - 2);
    }
  }
  site.reset();
  // A refused load leaves what it read under handles: points first, each
  // with its flame and smoke.
  FuzzDropLoadedObjects<CVXFireSmokePoint>();
  return 0;
}
