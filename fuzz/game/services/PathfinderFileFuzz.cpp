// Feeds bytes as "pfsave.sav", the pathfinder file the console's PFPersist
// reads, on a 2048-unit map made once per process. A file that loads makes
// its pathfinder the current one, which then answers a search without harm;
// one that fails leaves the current pathfinder as it was.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathServices.h"
#include "engine/world/Passability.h"
#include "game/services/ConsoleObjectCommands.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// A smart pathfinder made without a current map: the process's map has its
// border marked once, which a new pathfinder would do per input.
CVXPersistent* MakeFileFuzzPathfinder() {
  CVXMap* map = g_CurrentMap;
  g_CurrentMap = nullptr;
  auto* pf = new CVXSmartPathfinder();
  g_CurrentMap = map;
  return pf;
}

void RegisterFileFuzzPathfinder(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXSmartPathfinder::CLASS_ID, &MakeFileFuzzPathfinder);
}

struct TPathfinderFileWorld {
  TPathfinderFileWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterPathClasses, &RegisterFileFuzzPathfinder};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    MarkMapBorder(*map);
  }
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static TPathfinderFileWorld* world = new TPathfinderFileWorld;
  g_GameTimers = &world->timers;
  g_CurrentMap = world->map.get();
  world->bytes.assign(data, data + size);
  CBufFile file(world->bytes.data(), static_cast<u32>(world->bytes.size()));
  // A marker of the current pathfinder: a failed load must leave it in place.
  CVXPathfinder* const before = g_Pathfinder;
  if (LoadPathfinderFile(file) != nullptr) {
    if (g_Pathfinder != before) __builtin_trap();
  } else {
    if (!g_Pathfinder) __builtin_trap();
    PathSearchResetAroundPoint(1500, 1500, 0, nullptr);
    PathDestAddPoint(1500, 1500);
    CVXSPath path(100);
    (void)g_Pathfinder->FindPath(300, 400, 0, 0, nullptr, path);
    delete g_Pathfinder;
    g_Pathfinder = nullptr;
  }
  g_CurrentMap = nullptr;
  return 0;
}
