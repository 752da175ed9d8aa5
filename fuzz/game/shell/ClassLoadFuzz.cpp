// Feeds a load stream one object reference as saves carry them: a class
// number (the first two bytes, any value), then whatever the object reads.
// Every persistent class of the game modules is registered; a 2048 world with
// the game's timers stands as the current map. An object that loads is saved
// again, then destroyed as its owner would (Destroy with flags 1); what the
// handle table still holds goes after it, and the world is emptied.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/world/FuzzEmptyWorld.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/shell/GameModules.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

// What does not depend on the input: the game modules with their registries,
// the timers (reset to new ones for each input) and the world, emptied after
// each input. Kept to the end of the process.
struct TClassLoadProcess {
  TClassLoadProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    (void)InitGameModules("");
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    g_GameTimers = nullptr;
  }
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TClassLoadProcess* process = new TClassLoadProcess;
  if (size > (1u << 16)) return 0;
  HandleTableReset();
  process->checksum = 0;
  process->timers.Reset();
  g_GameTimers = &process->timers;
  g_CurrentMap = process->map.get();
  CVXPersistent* loaded = nullptr;
  const TErrorId error = PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& s) {
    loaded = s.PersistObject(nullptr, "obj");
    if (loaded) s.ClaimOwnership(loaded);
  });
  if (loaded) {
    if (!error) {
      try {
        (void)PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loaded, "obj"); });
      } catch (const CVXPersistException&) {
        // Some states are saved only inside their owner.
      }
    }
    // Claimed: the stream left it to us, as to its owner.
    loaded->Destroy(1);
  }
  FuzzEmptyWorld(*process->map);
  process->timers.Reset();
  g_GameTimers = nullptr;
  return 0;
}
