// Feeds arbitrary bytes to the loaders of saved pathfinding state, as a saved
// game reaches them: a route embedded, any route as an object (straight,
// coop or retry), and the pathfinder. Whatever loads is then walked and
// searched with on a small map, which must stay within its data. The map is
// made once per process.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

template <class Body>
void LoadFrom(std::vector<u8>& bytes, Body body) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  try {
    body(stream);
    stream.Finish();
  } catch (const CVXPersistException&) {
  }
}

void Walk(CVXPath& path) {
  TPoint p;
  for (int i = 0; i < 64; ++i) {
    u32 duration = 100;
    if (!path.GetNextStep(p, duration)) break;
    path.AdvanceStep();
  }
  (void)path.GetEndPoint();
  (void)path.GetRemaining();
}

// The map and the engine state around it, made once per process: each input
// then costs what reading and walking its own bytes cost. Reset puts the map
// back as the first input found it.
struct TFuzzWorld {
  TFuzzWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    HandleTableReset();
    g_GameTimers = &timers;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    const TPassGrid& grid = map->GetPassGrid();
    pass.assign(grid.GetData(), grid.GetData() + grid.GetDataSize());
  }
  void Reset() {
    DestroyPathfinder();
    map->ClearCells();
    std::copy(pass.begin(), pass.end(), map->GetPassGrid().GetData());
    PathDestResetRect(TRect{0, 0, 0, 0}, nullptr);
  }

  u32 checksum = 0;
  CGameTimers timers;
  std::unique_ptr<CVXMap> map;
  std::vector<u8> pass;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole process on purpose (reachable, so no leak).
  static TFuzzWorld* world = new TFuzzWorld;
  std::vector<u8> bytes(data, data + size);

  CVXSPath embedded;
  bool loaded = false;
  LoadFrom(bytes, [&](CVXPersistStreamLoad& stream) {
    stream.PersistEmbedded(embedded, "path");
    loaded = true;
  });
  if (loaded) Walk(embedded);

  std::unique_ptr<CVXPath> path;
  LoadFrom(bytes, [&](CVXPersistStreamLoad& stream) { PersistOwnedPointer(path, stream, "path"); });
  if (path) Walk(*path);
  path.reset();

  LoadFrom(bytes, [&](CVXPersistStreamLoad& stream) { PersistPathfinder(stream); });
  if (g_Pathfinder) {
    CVXSPath route(200);
    PathSearchResetAroundPoint(1500, 1500, 0, nullptr);
    PathDestAddPoint(1500, 1500);
    g_Pathfinder->FindPath(100, 100, 1500, 1500, nullptr, route);
    Walk(route);
  }
  world->Reset();
  return 0;
}
