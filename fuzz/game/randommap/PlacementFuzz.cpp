// Runs a placement script from the input on a 256-unit map with a few
// decoration types, two peoples' territories, an influence-free map and a
// base layer, so that conditionals, every layer operation, game object
// blocks, tree tables, planting and decorations see what the input made of
// them; then checks what the script may leave behind. Game object blocks
// place for real, on a map of their own of the smallest side a map has
// (2048 units) with classes, layouts and influence, and
// every input must end within kInputSeconds: a script's counts may not
// make a placement run that does not end.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/game/randommap/FuzzRandomMapWorld.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/GameObjectPlacement.h"
#include "game/randommap/InfluenceMap.h"
#include "game/randommap/PlacementLayers.h"
#include "game/randommap/PlacementScript.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"

namespace {

constexpr i32 kFuzzMapSide = 256;
constexpr u32 kObjectMapSide = 2048;
constexpr double kInputSeconds = 10.0;

// The placement's world with the players' sites, made once.
struct TObjectWorld {
  TObjectWorld() {
    sites.slots[0] = {0, -1, -1, {500, 500}, {900, 500}};
    sites.slots[1] = {1, -1, -1, {1500, 1500}, {1100, 1500}};
    sites.strongholdsByPeople[0].push_back({500, 500});
    sites.strongholdsByPeople[1].push_back({1500, 1500});
  }
  TFuzzMapClasses classes;
  TVillageSites sites;
};

// The four decoration types, made once: the script only reads them, and the
// table (some 90 KiB) cost more to make and clear than most scripts' runs.
const TDecorTypes& FuzzDecorTypes() {
  static const TDecorTypes* const types = [] {
    auto* made = new TDecorTypes();
    const char* names[][2] = {{"Vegetation", "Trees"}, {"Stones", "Rocks"}, {"Vegetation", "Bushes"},
                              {"Stones", "Pebbles"}};
    for (u32 t = 0; t < 4; ++t) {
      made->groups[t + 1] = names[t][0];
      made->subGroups[t + 1] = names[t][1];
    }
    return made;
  }();
  return *types;
}

class CFuzzPlacementTarget : public IPlacementTarget {
 public:
  CFuzzPlacementTarget() : decor(kFuzzMapSide, kFuzzMapSide), races(kFuzzMapSide, kFuzzMapSide), base(8) {
    for (i32 y = 0; y < kFuzzMapSide; y += 128) races.Set(128, y, 2);
  }

  CVXPerlinMap* GetBaseLayer() override { return &base; }
  i32 GetMapWidth() const override { return kFuzzMapSide; }
  i32 GetMapHeight() const override { return kFuzzMapSide; }
  CDecorGrid* GetDecorGrid() override { return &decor; }
  const TDecorTypes* GetDecorTypes() const override { return types; }
  const CInfluenceMap* GetInfluence() const override { return nullptr; }
  const CRaceGrid* GetRaceGrid() const override { return &races; }
  bool IsWaterUnitClass(const std::string& cls) const override { return cls == "ShipS"; }
  TErrorId PlaceGameObjects(std::vector<TGameObjRecord>& records, CVXPerlinMap& layer) override {
    if (records.empty() || records.size() > PLACEMENT_MAX_GAME_OBJECTS) __builtin_trap();
    i64 total = 0;
    for (const TGameObjRecord& r : records) {
      if (r.maximum < r.minimum || r.minimum < 0 || r.maximum > PLACEMENT_MAX_RULE_COUNT) __builtin_trap();
      if (r.maxgroup >= 2 && (r.maxgroup <= r.mingroup || r.mingroup < 0 || r.maxgroup > PLACEMENT_MAX_GROUP ||
                              r.groupdist < 1 || r.groupdist > PLACEMENT_MAX_GROUP_DIST)) {
        __builtin_trap();
      }
      for (const TRaceAlternative& a : r.raceAlternatives) {
        if (a.people < 0 || a.people > 3) __builtin_trap();
      }
      total += r.maximum;
    }
    if (total > PLACEMENT_MAX_BLOCK_COUNT) __builtin_trap();
    static TObjectWorld* const world = new TObjectWorld;
    auto map = std::make_unique<CVXMap>(kObjectMapSide);
    g_CurrentMap = map.get();
    CInfluenceMap influence;
    TInfluenceSources sources;
    sources.mapWidth = sources.mapHeight = static_cast<i32>(kObjectMapSide);
    influence.Build(sources, TInfluenceSettings{});
    CLcgRandom random;
    random.Seed(static_cast<u32>(records.size()));
    CVXSettlementLayouts layouts;
    ReadFuzzLayouts(layouts, 2);
    CGameObjectPlacement placement(*map, layouts, influence, world->sites, random);
    placement.SetTeleportMinDist(10);
    placement.SetIndependentVillagePop(50);
    placement.Run(records, &layer, 0.1f);
    for (size_t i = 0; i < records.size(); ++i) {
      if (placement.GetPlaced()[i] > placement.GetAttempts()[i] ||
          placement.GetAttempts()[i] > std::max(records[i].minimum, records[i].maximum)) {
        __builtin_trap();
      }
    }
    map->ClearMap();
    g_CurrentMap = nullptr;
    ++blocks;
    return nullptr;
  }
  TErrorId ApplyMountains() override { return nullptr; }
  TErrorId ImportLayout(i32, i32 x, i32 y, i32, const CVXPerlinMap&, float) override {
    if (x <= 0 || y <= 0) __builtin_trap();
    return nullptr;
  }

  CDecorGrid decor;
  CRaceGrid races;
  CVXPerlinMap base;
  const TDecorTypes* types = &FuzzDecorTypes();
  u32 blocks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each element costs at most one pass over a 256 x 256 layer, so the size
  // bounds the time an input takes.
  if (size > 4096) return 0;
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TVXRandomMapSettings settings;
  settings.mapsize = kFuzzMapSide;
  settings.teams[0] = 0;
  settings.teams[1] = 1;
  for (u32 slot = 2; slot < RANDOM_MAP_SLOTS; ++slot) settings.teams[slot] = RANDOM_MAP_UNUSED_SLOT;
  settings.no_wildlife = 1;
  CLcgRandom random;
  random.Seed(7);
  CFuzzPlacementTarget target;
  // Layers kept between inputs (a layer taken is a new one again): a fresh
  // layer is new pages under the sanitizers, which cost more than most
  // elements' arithmetic. Filled at once for every side a script can ask of
  // the map, so that inputs find it full: a full pool frees what an input
  // gives back beyond what it took, and libFuzzer sees no input's
  // allocations outlive it.
  static CPlacementLayerPool* const layers = [] {
    auto* pool = new CPlacementLayerPool;
    for (i32 bits = 0; bits <= 8; ++bits) {
      const u32 side = PlacementLayerSide(kFuzzMapSide, bits);
      for (size_t i = 0; i < PLACEMENT_SPARES_PER_SIDE; ++i) pool->Give(std::make_unique<CVXPerlinMap>(side));
    }
    return pool;
  }();
  CVXPlacementScript script(settings, random, target, layers);
  TTemplateFailure failure;
  if (script.Run(file, "fuzz.xml", failure) && (!failure.word || failure.file != "fuzz.xml")) __builtin_trap();
  for (u32 p = 0; p < 4; ++p) {
    const TTreeTable& table = script.GetTreeTable(p);
    if (table.groupCount > TREE_MAX_GROUPS || table.subgroupCount > TREE_MAX_SUBGROUPS ||
        table.decorCount > TREE_MAX_DECORS) {
      __builtin_trap();
    }
    for (u32 d = 0; d < table.decorCount; ++d) {
      if (table.decors[d] < 1 || table.decors[d] > 4) __builtin_trap();
    }
  }
  for (i32 y = 0; y < kFuzzMapSide; y += 64) {
    for (i32 x = 0; x < kFuzzMapSide; x += 64) {
      const u32 type = target.decor.Get(x, y) & 255;
      if (type > 4 && type != TREE_FALLBACK_DECOR) __builtin_trap();
    }
  }
  if (script.GetRecords().size() > PLACEMENT_MAX_GAME_OBJECTS) __builtin_trap();
  if (target.blocks > 0) FuzzDropHandleObjects();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (spent.count() > kInputSeconds) __builtin_trap();
  return 0;
}
