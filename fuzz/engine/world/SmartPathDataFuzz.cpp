// Feeds arbitrary bytes to the smart pathfinder's saved data and to a saved
// build under way, on a 2048-unit map made once per process. Data that loads answers area lookups
// and a search without harm, and saves back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/Passability.h"
#include "engine/world/PathServices.h"
#include "engine/world/SmartPathBuild.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Loads with body; true when the whole load succeeded.
template <class TBody>
bool Load(std::vector<u8>& bytes, TBody&& body) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  try {
    body(stream);
    stream.Finish();
  } catch (const CVXPersistException&) {
    return false;
  }
  return true;
}

// A pathfinder made without a current map: a new one marks the border of
// the current map, which the process marked once (the marking only sets
// what is set already, and cost more than most inputs' loads).
std::unique_ptr<CVXSmartPathfinder> MakePathfinder() {
  CVXMap* map = g_CurrentMap;
  g_CurrentMap = nullptr;
  auto pf = std::make_unique<CVXSmartPathfinder>();
  g_CurrentMap = map;
  return pf;
}

// The class registry's maker of smart pathfinders for the saved builds: one
// made without a current map, as above (a load ran the border marking per
// input, a tenth of the target's time).
CVXPersistent* MakeLoadedPathfinder() { return MakePathfinder().release(); }

void RegisterFuzzPathfinderClass(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXSmartPathfinder::CLASS_ID, &MakeLoadedPathfinder);
}

void TryData(std::vector<u8>& bytes, std::vector<u8>& out) {
  const std::unique_ptr<CVXSmartPathfinder> made = MakePathfinder();
  CVXSmartPathfinder& pf = *made;
  u32 read = 0;
  if (!Load(bytes, [&](CVXPersistStream& s) {
        pf.Persist(s);
        read = static_cast<u32>(s.GetBytesLeft());
      })) {
    return;
  }
  // What was read writes back the same.
  out.resize(bytes.size() + 64);
  CBufFile file(out.data(), static_cast<u32>(out.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  pf.Persist(save);
  const u32 used = static_cast<u32>(bytes.size()) - read;
  Check(file.GetPosition() == used && std::memcmp(out.data(), bytes.data(), used) == 0);
  if (pf.GetData()) {
    for (i32 v = 0; v < 2048; v += 97) (void)pf.GetAreaAt({v, 2047 - v});
    PathSearchResetAroundPoint(1500, 1500, 0, nullptr);
    PathDestAddPoint(1500, 1500);
    CVXSPath path(100);
    (void)pf.FindPath(300, 400, 0, 0, nullptr, path);
  }
}

void TryBuild(std::vector<u8>& bytes) {
  if (Load(bytes, [](CVXPersistStream& s) { PersistSmartPathBuildFlag(s); }) && g_SmartPathBuild) {
    // The steps of the build run on what was loaded.
    CVXMap& map = *g_CurrentMap;
    TVXSmartPathBuild& build = *g_SmartPathBuild;
    for (int i = 0; i < 3 && build.init->FindAreasStep(map); ++i) {
    }
    if (TVXSmartPathData* data = build.pf->GetData()) {
      if (build.ly >= build.connect.top && build.ly <= build.connect.bottom) {
        data->ConnectRow(map, build.connect, build.ly);
      }
      for (size_t i = 0; i < build.newlinks.size() && i < 20; ++i) {
        data->AddLink(map, static_cast<u32>(build.newlinks[i][0]), static_cast<u32>(build.newlinks[i][1]));
      }
    }
  }
  FreeSmartPathBuild();
}

// What no input changes, made once per process: the class registry, the
// timers and the empty 2048-unit map with its border marked (the searches and
// the build steps only read its grids).
struct TSmartPathFuzzWorld {
  TSmartPathFuzzWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterPathClasses, &RegisterFuzzPathfinderClass};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    // Every smart pathfinder marks the border of its map: marked here, every
    // input meets the same map, the first one included.
    MarkMapBorder(*map);
  }
  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  // The input and the written copy, kept between inputs: a saved build holds
  // the 64 KiB grid of the smallest map, and fresh blocks of that size cost
  // more under the sanitizers than reading them.
  std::vector<u8> bytes;
  std::vector<u8> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run (never destroyed, so nothing depends on the order
  // of the static destructors at exit).
  static TSmartPathFuzzWorld* world = new TSmartPathFuzzWorld;
  g_GameTimers = &world->timers;
  g_CurrentMap = world->map.get();
  std::vector<u8>& bytes = world->bytes;
  bytes.assign(data, data + size);
  TryData(bytes, world->out);
  TryBuild(bytes);
  g_CurrentMap = nullptr;
  return 0;
}
