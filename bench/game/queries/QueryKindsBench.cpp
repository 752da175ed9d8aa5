// The query kinds' costs beside the usual peers, over 10,000 script-class
// objects spread pseudo-randomly on a 16,384-unit map:
// - area scans of squares from one cell (256 units) to the whole map, by
//   the map's cells (VisitObjectsInArea), by a brute-force filter over a
//   flat array of positions, and by a boost::geometry R-tree (quadratic, 16
//   per node, bulk-loaded); items are objects found;
// - find-or-create among 10,000 live rectangle queries beside an
//   unordered_map keyed by a hash of the same parameters; items are lookups;
// - the union and intersection of two 5,000-member groups sharing half their
//   members (a set-operation refresh) beside std::sort + std::set_union /
//   std::set_intersection on copies; items are operand members.
// Arguments of the scans are the square's side in map units.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/CVXQueryKinds.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using TBoostPoint = bg::model::point<i32, 2, bg::cs::cartesian>;
using TBoostBox = bg::model::box<TBoostPoint>;
using TBoostEntry = std::pair<TBoostPoint, THandle>;

constexpr i32 MAP_SIZE = 16384;
constexpr u32 OBJECTS = 10000;
constexpr u32 LIVE_QUERIES = 10000;
constexpr u32 GROUP_MEMBERS = 5000;

struct TFlatObject {
  i32 x, y;
  u32 flags;
  THandle handle;
};

// One world for every benchmark, made at the first use.
struct TBenchWorld {
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
  std::vector<TFlatObject> flat;
  std::unique_ptr<bgi::rtree<TBoostEntry, bgi::quadratic<16>>> rtree;

  TBenchWorld() {
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterQueryClasses};
    CreateClassRegistry(registrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    auto unit = std::make_unique<CVXScriptClass>();
    unit->name = "Unit";
    classes->AddClass(std::move(unit));
    map = std::make_unique<CVXMap>(MAP_SIZE);
    g_CurrentMap = map.get();
    CreateNameRegistries();
    u32 state = 2024;
    std::vector<TBoostEntry> entries;
    for (u32 n = 0; n < OBJECTS; ++n) {
      state = state * 1103515245u + 12345u;
      const i32 x = static_cast<i32>((state >> 8) % MAP_SIZE);
      state = state * 1103515245u + 12345u;
      const i32 y = static_cast<i32>((state >> 8) % MAP_SIZE);
      CVXMapObj* object = nullptr;
      (void)classes->Instantiate("Unit", &object);
      object->dwFlags = 1u << (n % 8);
      object->SetPosition({x, y}, false, false);
      flat.push_back({x, y, object->dwFlags, object->handle});
      entries.emplace_back(TBoostPoint(x, y), object->handle);
    }
    rtree = std::make_unique<bgi::rtree<TBoostEntry, bgi::quadratic<16>>>(entries.begin(), entries.end());
  }
  ~TBenchWorld() {
    ClearNameRegistries();
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
  }
  TBenchWorld(const TBenchWorld&) = delete;
  TBenchWorld& operator=(const TBenchWorld&) = delete;
};

TBenchWorld& World() {
  static TBenchWorld world;
  return world;
}

// A square of the side at the map's centre (the whole map at its size).
TRect CentredSquare(i32 side) {
  const i32 left = side >= MAP_SIZE ? 0 : (MAP_SIZE - side) / 2;
  return {left, left, left + side - 1, left + side - 1};
}

void BM_AreaScanCells(benchmark::State& state) {
  World();
  const TRectArea area(CentredSquare(static_cast<i32>(state.range(0))));
  std::vector<THandle> found;
  for (auto _ : state) {
    found.clear();
    g_CurrentMap->VisitObjectsInArea(area, ~0u, [&](CVXMapObj* object) {
      found.push_back(object->handle);
      return true;
    });
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * found.size()));
}
BENCHMARK(BM_AreaScanCells)->Arg(256)->Arg(1024)->Arg(4096)->Arg(MAP_SIZE / 2)->Arg(MAP_SIZE);

void BM_AreaScanBruteForce(benchmark::State& state) {
  const std::vector<TFlatObject>& flat = World().flat;
  const TRect r = CentredSquare(static_cast<i32>(state.range(0)));
  std::vector<THandle> found;
  for (auto _ : state) {
    found.clear();
    for (const TFlatObject& o : flat) {
      if (o.flags && o.x >= r.left && o.x <= r.right && o.y >= r.top && o.y <= r.bottom) found.push_back(o.handle);
    }
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * found.size()));
}
BENCHMARK(BM_AreaScanBruteForce)->Arg(256)->Arg(1024)->Arg(4096)->Arg(MAP_SIZE / 2)->Arg(MAP_SIZE);

void BM_AreaScanRTree(benchmark::State& state) {
  const auto& rtree = *World().rtree;
  const TRect r = CentredSquare(static_cast<i32>(state.range(0)));
  const TBoostBox box(TBoostPoint(r.left, r.top), TBoostPoint(r.right, r.bottom));
  std::vector<TBoostEntry> found;
  for (auto _ : state) {
    found.clear();
    rtree.query(bgi::covered_by(box), std::back_inserter(found));
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * found.size()));
}
BENCHMARK(BM_AreaScanRTree)->Arg(256)->Arg(1024)->Arg(4096)->Arg(MAP_SIZE / 2)->Arg(MAP_SIZE);

// The 10,000 rectangles: one per object position, 100 units square.
TRectArea LiveRect(u32 n) {
  const TFlatObject& o = World().flat[n];
  return TRectArea(TRect{o.x, o.y, o.x + 100, o.y + 100});
}

// Lookups in a fixed scrambled order.
std::vector<u32> LookupOrder() {
  std::vector<u32> order;
  u32 state = 99;
  for (u32 n = 0; n < 1000; ++n) {
    state = state * 1103515245u + 12345u;
    order.push_back((state >> 8) % LIVE_QUERIES);
  }
  return order;
}

void BM_FindOrCreateAmongLive(benchmark::State& state) {
  World();
  if (g_RectAreaQueries.size() < LIVE_QUERIES) {
    for (u32 n = 0; n < LIVE_QUERIES; ++n) (void)CVXRectAreaQuery::FindOrCreate(LiveRect(n), "Unit");
  }
  const std::vector<u32> order = LookupOrder();
  for (auto _ : state) {
    for (u32 n : order) benchmark::DoNotOptimize(CVXRectAreaQuery::FindOrCreate(LiveRect(n), "Unit"));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}
BENCHMARK(BM_FindOrCreateAmongLive);

struct TRectKey {
  TRect rect;
  std::string classText;
  bool operator==(const TRectKey&) const = default;
};
struct TRectKeyHash {
  size_t operator()(const TRectKey& key) const {
    size_t h = std::hash<std::string>()(key.classText);
    for (i32 v : {key.rect.left, key.rect.top, key.rect.right, key.rect.bottom}) {
      h = (h ^ static_cast<size_t>(static_cast<u32>(v))) * 1099511628211ull;
    }
    return h;
  }
};

void BM_FindOrCreateHashedKey(benchmark::State& state) {
  World();
  std::unordered_map<TRectKey, u32, TRectKeyHash> live;
  for (u32 n = 0; n < LIVE_QUERIES; ++n) live.try_emplace(TRectKey{LiveRect(n).GetRect(), "Unit"}, n);
  const std::vector<u32> order = LookupOrder();
  for (auto _ : state) {
    for (u32 n : order) {
      auto at = live.try_emplace(TRectKey{LiveRect(n).GetRect(), "Unit"}, n).first;
      benchmark::DoNotOptimize(at->second);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * order.size()));
}
BENCHMARK(BM_FindOrCreateHashedKey);

// Two groups of 5,000 live objects in scrambled order, sharing half.
struct TGroups {
  CVXGroupQuery* a = nullptr;
  CVXGroupQuery* b = nullptr;
  std::vector<THandle> aHandles, bHandles;
  // The groups are in no registry: they go here, after the set operations
  // over them (whose end would otherwise reach them) and before the world.
  ~TGroups() {
    CQueryTeardownScope teardown;
    CVXSetOpQuery::DeleteAll();
    delete a;
    delete b;
  }
};
TGroups& Groups() {
  World();  // made first, so it ends after the groups
  static TGroups groups;
  if (groups.a) return groups;
  {
    TGroups& g = groups;
    const std::vector<TFlatObject>& flat = World().flat;
    for (u32 n = 0; n < GROUP_MEMBERS; ++n) {
      g.aHandles.push_back(flat[n].handle);
      g.bHandles.push_back(flat[n + GROUP_MEMBERS / 2].handle);
    }
    u32 s = 5;
    for (std::vector<THandle>* v : {&g.aHandles, &g.bHandles}) {
      for (size_t i = v->size(); i > 1; --i) {
        s = s * 1103515245u + 12345u;
        std::swap((*v)[i - 1], (*v)[(s >> 8) % i]);
      }
    }
    g.a = CVXGroupQuery::Create();
    g.b = CVXGroupQuery::Create();
    for (THandle h : g.aHandles) g.a->result.handles.push_back(h);
    for (THandle h : g.bHandles) g.b->result.handles.push_back(h);
  }
  return groups;
}

void RunSetOp(benchmark::State& state, i32 operation) {
  TGroups& g = Groups();
  CVXSetOpQuery* query = CVXSetOpQuery::FindOrCreate(operation, g.a, g.b);
  for (auto _ : state) {
    query->Refresh();
    benchmark::DoNotOptimize(query->result.handles.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * GROUP_MEMBERS));
}

void BM_SetOpUnion(benchmark::State& state) { RunSetOp(state, SETOP_UNION); }
BENCHMARK(BM_SetOpUnion);

void BM_SetOpIntersection(benchmark::State& state) { RunSetOp(state, SETOP_INTERSECTION); }
BENCHMARK(BM_SetOpIntersection);

template <class TCombine>
void RunStdSetOp(benchmark::State& state, TCombine&& combine) {
  TGroups& g = Groups();
  std::vector<THandle> out;
  for (auto _ : state) {
    std::vector<THandle> a = g.aHandles, b = g.bHandles;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    out.clear();
    combine(a, b, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * GROUP_MEMBERS));
}

void BM_StdSetUnion(benchmark::State& state) {
  RunStdSetOp(state, [](auto& a, auto& b, auto& out) {
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  });
}
BENCHMARK(BM_StdSetUnion);

void BM_StdSetIntersection(benchmark::State& state) {
  RunStdSetOp(state, [](auto& a, auto& b, auto& out) {
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  });
}
BENCHMARK(BM_StdSetIntersection);

}  // namespace
