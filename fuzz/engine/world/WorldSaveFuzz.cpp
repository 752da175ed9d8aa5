// Feeds arbitrary bytes to the world's save block as a saved game reaches it:
// the map's exploration, terrain grids, passability and decorations, every
// cell with its map objects and destination locks, the settlement slots.
// A world that loads is scanned, explored and run for a while; its save
// must load again into the emptied world and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/engine/world/FuzzEmptyWorld.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// What does not depend on the input: the persistent classes, the script
// classes the saves name, the timers (reset to new ones for each input) and
// the 2048-unit world, which each input loads in place (as a game restores
// its map) and leaves empty again.
struct TProcess {
  TProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    for (const char* name : {"Walker", DEST_LOCK_CLASS, "Tree"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      c->desyncHash = 1;
      classes.AddClass(std::move(c));
    }
    g_SCRegistry = &classes;
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    g_GameTimers = nullptr;
  }
  CVXSCRegistry classes;
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
};

// Loads bytes into the emptied world; null when they load whole.
TErrorId LoadWorld(const Bytes& bytes, CVXMap& map) {
  g_CurrentMap = &map;
  return PersistLoad(bytes, [&](CVXPersistStream& s) { map.Persist(s); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TProcess process;
  if (size > (1u << 20)) return 0;
  HandleTableReset();
  process.checksum = 0;
  CGameTimers& timers = process.timers;
  // The world's own threads (its exploration) go with the old schedule.
  timers.Reset();
  g_GameTimers = &timers;
  CVXMap& map = *process.map;
  if (LoadWorld(Bytes(data, data + size), map) == nullptr) {
    TMapObjList all;
    map.FindObjectsInRect(all, map.GetBounds(), ~0u, nullptr, nullptr, -1);
    for (CVXMapObj* o : all) Check(o->GetPos().IsInRect(map.GetBounds()));
    const Bytes saved = PersistSave([&](CVXPersistStream& s) { map.Persist(s); });
    FuzzEmptyWorld(map);
    Check(LoadWorld(saved, map) == nullptr);
    Check(PersistSave([&](CVXPersistStream& s) { map.Persist(s); }) == saved);
    // The loaded world runs: its threads, scans and exploration stay inside.
    map.GetExploration().ExploreCircle(1000, 1000, 300, 0xFF);
    (void)map.GetExploration().IsExplored({1000, 1000}, 3);
    timers.AdvanceTo(200);
    all.clear();
    map.FindObjectsInCircle(all, {1024, 1024}, 700, ~0u, nullptr, nullptr, 0);
  }
  FuzzEmptyWorld(map);
  g_GameTimers = nullptr;
  return 0;
}
