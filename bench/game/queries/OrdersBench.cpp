// The nearest members of a list (ObjList::FilterClosest, SelectClosestHandles)
// beside std::partial_sort, over the same 10,000 objects spread
// pseudo-randomly on a 16,384-unit map, their positions read through the
// list functions' position service as the game reads them. The peer reads
// each object's position once, keys it by its squared distance and
// partially sorts (distance, handle) pairs, as a careful user of the
// standard library would write it. Items are list members looked at;
// arguments are how many nearest are asked for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListNatives.h"

namespace orders_bench {

constexpr i32 MAP_SIZE = 16384;
constexpr u32 OBJECTS = 10000;
constexpr TScriptPoint CENTRE{MAP_SIZE / 2, MAP_SIZE / 2};

// An object with a handle and a map position.
class CPlaced : public CHandleObject {
 public:
  CPlaced(i32 px, i32 py) : x(px), y(py) { HandleAllocSync(&handle, this); }
  i32 x;
  i32 y;
};

// The position service over CPlaced objects, registered while it lives.
class CPlacedPositions : public IVXObjListObjects {
 public:
  TScriptPoint GetMapPos(CHandleObject* object) override {
    const auto* placed = static_cast<const CPlaced*>(object);
    return {placed->x, placed->y};
  }

 private:
  TServiceRegistration<IVXObjListObjects> registration{g_ObjListObjects, *this};
};

// The objects and a list of them, for one benchmark: made at its start and
// gone at its end, so other benchmarks of this program keep the handle table
// as they made it.
struct TOrdersWorld {
  TOrdersWorld() {
    THandle probe = HANDLE_NONE;
    HandleAllocSync(&probe, nullptr);
    if (probe == HANDLE_NONE) {
      HandleTableReset();  // nobody has opened the table yet
    } else {
      HandleFree(probe);
    }
    u32 state = 4242;
    for (u32 n = 0; n < OBJECTS; ++n) {
      state = state * 1103515245u + 12345u;
      const i32 x = static_cast<i32>((state >> 8) % MAP_SIZE);
      state = state * 1103515245u + 12345u;
      const i32 y = static_cast<i32>((state >> 8) % MAP_SIZE);
      objects.push_back(std::make_unique<CPlaced>(x, y));
      list.handles.push_back(objects.back()->handle);
    }
  }
  CPlacedPositions positions;
  std::vector<std::unique_ptr<CPlaced>> objects;
  ObjList list;
};

void BM_FilterClosest(benchmark::State& state) {
  TOrdersWorld world;
  const i32 n = static_cast<i32>(state.range(0));
  ObjList result;
  for (auto _ : state) {
    SelectClosestHandles(world.list, result, CENTRE, n);
    benchmark::DoNotOptimize(result.handles.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * OBJECTS);
}
BENCHMARK(BM_FilterClosest)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

void BM_PartialSortClosest(benchmark::State& state) {
  TOrdersWorld world;
  const u32 n = std::min<u32>(static_cast<u32>(state.range(0)), OBJECTS);
  std::vector<std::pair<i64, THandle>> keyed;
  keyed.reserve(OBJECTS);
  std::vector<THandle> result;
  IVXObjListObjects& positions = g_ObjListObjects.Get();
  for (auto _ : state) {
    keyed.clear();
    for (THandle handle : world.list.handles) {
      CHandleObject* object = HandleGet(handle);
      if (!object) continue;
      const TScriptPoint at = positions.GetMapPos(object);
      const i64 dx = static_cast<i64>(at.x) - CENTRE.x;
      const i64 dy = static_cast<i64>(at.y) - CENTRE.y;
      keyed.emplace_back(dx * dx + dy * dy, handle);
    }
    const auto middle = keyed.begin() + std::min<size_t>(n, keyed.size());
    std::partial_sort(keyed.begin(), middle, keyed.end());
    result.clear();
    for (auto at = keyed.begin(); at != middle; ++at) result.push_back(at->second);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * OBJECTS);
}
BENCHMARK(BM_PartialSortClosest)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace orders_bench
