// 50 catapults, each in its own settlement with a crew of three, throwing at
// houses 1,000 units away on an 8192 x 8192 map: every catapult that stands
// idle is told to throw again, so once the first shots land some 200 stones
// are in the air at any tick (a flight of 1,000 units takes 10,000 game-time
// units, and a catapult throws every 2,400 plus its throw of 600). One
// iteration is one game tick of 100 game-time units: the catapults' throws
// and turns, the stones' flight steps with their shadows and trail marks,
// the explosions and their splash damage, the marks of the trail and the
// explosion coming and going. The figure to set beside it is the tick
// budget of 10 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "tests/game/buildings/CatapultEntity.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace {

constexpr i32 CAT_BENCH_MAP = 8192;
constexpr u32 CAT_BENCH_CATAPULTS = 50;
constexpr u32 CAT_BENCH_CREW = 3;
constexpr i32 CAT_BENCH_REACH = 1000;
constexpr u32 CAT_BENCH_TICK = 100;
// Ticks run before measuring: the first stones are well in the air.
constexpr u32 CAT_BENCH_WARMUP = 150;

class TCatBenchGame final : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override { return random.Range(low, high); }
  CLcgRandom random;
};

// The catapult's entity (its throw lasts 600, the stone leaves at 250) and
// the stone's.
class TCatBenchEntities final : public IVXWorldEntities {
 public:
  TCatBenchEntities() {
    stone.animCount = 1;
    stone.anims[0].present = true;
    stone.anims[0].duration = 200;
  }
  TVXEntityDesc* LoadEntity(const char* name) override {
    const std::string n = name ? name : "";
    return n == "engine" ? engine.get() : n == "stone" ? &stone : nullptr;
  }
  std::unique_ptr<TVXEntityDescFull> engine = catapult_entity::Make(false);
  TVXEntityDescFull stone;
};

struct TCatBenchWorld : game_bench::TWorldBase {
  TCatBenchWorld() : map(CAT_BENCH_MAP) {
    GetLog().enabled = 0;
    g_CurrentMap = &map;
    CVXScriptClass& catapult = AddClass("GCatapult", "CVXCatapult", 60);
    catapult.entityNames[0] = "engine";
    catapult.maxHealth = 200;
    catapult.sight = 2000;
    catapult.range = 1500;
    catapult.minRange = 200;
    catapult.maxAttack = 200;
    catapult.splashRadius = 300;
    catapult.shotHeight = 40;
    catapult.shotTan = 800;
    catapult.damageType = 1;
    catapult.maxUnits = 5;
    catapult.isCentralBuilding = 1;
    catapult.projectileClass = "Stone";
    catapult.projectileShadow = "StoneShadow";
    catapult.projectileFire = "StoneTrail";
    catapult.projectileExplosion = "StoneBlast";
    // The stone and its shadow fly; the trail marks and the explosion are
    // marks that play once and go, as the game's do.
    for (const char* name : {"Stone", "StoneShadow"}) AddClass(name, "CVXMapObj", 10).entityNames[0] = "stone";
    for (const char* name : {"StoneTrail", "StoneBlast"}) AddClass(name, "CVXFeedback", 10).entityNames[0] = "stone";
    CVXScriptClass& house = AddClass("House", "CVXBuilding", 100);
    house.maxHealth = 1 << 30;
    AddClass("Crew", "CVXUnit", 20).maxHealth = 100;
    g_SCRegistry = &registry;
    for (u32 c = 0; c < CAT_BENCH_CATAPULTS; ++c) {
      const TPoint at{600 + static_cast<i32>(c % 5) * 1500, 600 + static_cast<i32>(c / 5) * 700};
      CVXCatapult* placed = PlaceCatapultOfClass(at.x, at.y, static_cast<i32>(c % 2), "GCatapult");
      if (!placed) continue;
      placed->SetHealth(placed->maxhealth);
      placed->SetBuilt();
      for (u32 u = 0; u < CAT_BENCH_CREW; ++u) {
        CVXMapObj* made = nullptr;
        if (registry.Instantiate("Crew", &made) || !made) continue;
        auto* unit = ObjectCast<CVXUnit>(made);
        unit->SetPlayer(static_cast<i32>(c % 2));
        (void)placed->GetCrew()->TakeIn(*unit, true);
      }
      CVXMapObj* target = nullptr;
      if (!registry.Instantiate("House", &target) && target) {
        ObjectCast<CVXScriptObj>(target)->SetPlayer(static_cast<i32>(1 - c % 2));
        target->SetPosition({at.x + CAT_BENCH_REACH, at.y}, false, false);
      }
      catapults.push_back(placed->handle);
    }
    for (u32 i = 0; i < CAT_BENCH_WARMUP; ++i) (void)Tick();
  }
  ~TCatBenchWorld() {
    for (THandle h : catapults) delete ObjectCast<CVXCatapult>(HandleGet(h));
    map.GetSettlements().clear();
    map.ClearCells();
    g_SCRegistry = nullptr;
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  CVXScriptClass& AddClass(const char* name, const char* cppClass, i32 radius) {
    auto made = std::make_unique<CVXScriptClass>();
    made->name = name;
    made->cppClass = cppClass;
    made->radius = radius;
    return registry.AddClass(std::move(made));
  }
  // Idle catapults whose wait is over throw again at their house.
  u32 Tick() {
    for (THandle h : catapults) {
      auto* catapult = ObjectCast<CVXCatapult>(HandleGet(h));
      if (!catapult || catapult->action != OBJACTION_NONE) continue;
      if (now < readyAt[h]) continue;
      const TPoint p = catapult->GetPos();
      if (catapult->Attack({p.x + CAT_BENCH_REACH - 100, p.y})) readyAt[h] = now + catapult->AttackWait() + 600;
    }
    now += CAT_BENCH_TICK;
    (void)timers.timers.AdvanceTo(now);
    return now;
  }
  size_t ShotsInFlight() {
    TMapObjList found;
    map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
    size_t count = 0;
    for (CVXMapObj* object : found) count += ObjectCast<CVXCatapultShot>(object) != nullptr;
    return count;
  }
  size_t ObjectsOnMap() {
    TMapObjList found;
    map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFF, nullptr, nullptr, -1);
    return found.size();
  }

  TCatBenchEntities entities;
  TServiceRegistration<IVXWorldEntities> entitiesRegistration{g_WorldEntities, entities};
  TCatBenchGame game;
  TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
  CVXMap map;
  CVXSCRegistry registry;
  CVXScriptObjServices objects;
  CVXBuildingServices buildings;
  std::vector<THandle> catapults;
  std::vector<u32> readyAt = std::vector<u32>(1u << 16, 0);
  u32 now = 0;
};

void BM_CatapultSiegeTick(benchmark::State& state) {
  TCatBenchWorld world;
  for (auto _ : state) benchmark::DoNotOptimize(world.Tick());
  state.counters["shots_in_flight"] = static_cast<double>(world.ShotsInFlight());
  state.counters["catapults"] = static_cast<double>(world.catapults.size());
  state.counters["objects_on_map"] = static_cast<double>(world.ObjectsOnMap());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CatapultSiegeTick)->Unit(benchmark::kMicrosecond);

}  // namespace
