// The placement script run over a generation: the generator's map, grids and
// layouts as the script's target.
#include <algorithm>
#include <string>

#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/GameObjectPlacement.h"
#include "game/randommap/PlacementScript.h"
#include "zovm/file/CHashIni.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Gives the script access to one generator through a borrowed reference and adds up the results of
// its object blocks in the generator's placement outcome.
class CGeneratorPlacementTarget final : public IPlacementTarget {
 public:
  explicit CGeneratorPlacementTarget(CVXRandomMapGenerator& owner) : generator(owner) {}

  // Set after construction because script and target need each other: the script takes the target
  // in its constructor.
  void SetScript(const CVXPlacementScript& running) { script = &running; }

  CVXPerlinMap* GetBaseLayer() override { return generator.GetBaseLayer(); }
  i32 GetMapWidth() const override { return static_cast<i32>(generator.GetMap().GetWidth()); }
  i32 GetMapHeight() const override { return static_cast<i32>(generator.GetMap().GetHeight()); }
  CDecorGrid* GetDecorGrid() override { return &generator.GetMap().GetDecorGrid(); }
  // The season's types as the game loaded them; a program that loaded none
  // places no trees or decorations.
  const TDecorTypes* GetDecorTypes() const override { return g_DecorTypes.loaded ? &g_DecorTypes : nullptr; }
  const CInfluenceMap* GetInfluence() const override { return &generator.GetInfluence(); }
  const CRaceGrid* GetRaceGrid() const override { return &generator.GetRaceGrid(); }
  bool IsWaterUnitClass(const std::string& cls) const override {
    // An empty name or a missing registry skips the lookup and counts as not water.
    const CVXScriptClass* c = g_SCRegistry && !cls.empty() ? g_SCRegistry->FindClass(cls.c_str()) : nullptr;
    return c && c->waterUnit > 0;
  }

  TErrorId PlaceGameObjects(std::vector<TGameObjRecord>& records, CVXPerlinMap& baseLayer) override {
    CGameObjectPlacement placement(generator.GetMap(), generator.GetLayouts(), generator.GetInfluence(),
                                   generator.GetSites(), generator.GetRandom());
    i32 percent = -1;
    // A constant that cannot be read is passed on as -1, whatever GetInt left in the variable.
    if (generator.GetConstants().GetInt("RandomMap", "TeleportMinDist", percent)) percent = -1;
    placement.SetTeleportMinDist(percent);
    i32 villagePop = -1;
    if (generator.GetConstants().GetInt("GamePlay", "IndependentVillagePop", villagePop)) villagePop = -1;
    placement.SetIndependentVillagePop(villagePop);
    // Uses the level the script has reached by now, as a "water-level" element may have come
    // before this block.
    placement.Run(records, &baseLayer, WaterLevel());
    TPlacementOutcome& outcome = generator.GetPlacementOutcome();
    outcome.report += placement.GetReport();
    for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
      const float share = placement.GetShares()[i];
      // A negative share means the block has none for the slot. A stored negative counts as 0
      // before adding: from -1, shares of 0.5 and then 0.25 give 0.5 and 0.75; a slot without
      // shares keeps its value.
      if (share >= 0.0f) outcome.shares[i] = std::max(outcome.shares[i], 0.0f) + share;
    }
    return nullptr;
  }

  TErrorId ApplyMountains() override {
    generator.ApplyMountains();
    return nullptr;
  }

  TErrorId ImportLayout(i32 id, i32 x, i32 y, i32 player, const CVXPerlinMap& layer, float waterLevel) override {
    CVXSettlementLayouts& layouts = generator.GetLayouts();
    // Must come before the fallback to index 0, which needs at least one layout.
    if (layouts.GetCount() == 0) return ERR_UNKNOWN;
    const i32 index = id >= 0 && id < layouts.GetCount() ? id : 0;
    TLayoutImport made;
    // The import pulls the ground towards the layout: it works on a copy so
    // that the script's layer stays as the script made it.
    CVXPerlinMap heights(layer.GetSize());
    std::copy(layer.GetValues(), layer.GetValues() + static_cast<size_t>(layer.GetSize()) * layer.GetSize(),
              heights.GetValues());
    return layouts.ImportMapObjects(generator.GetMap(), &heights, waterLevel, index, x, y, player, nullptr, made);
  }

 private:
  float WaterLevel() const { return script ? script->GetWaterLevel() : generator.GetWaterLevel(); }

  CVXRandomMapGenerator& generator;
  const CVXPlacementScript* script = nullptr;
};

}  // namespace

// The target is built first as the script keeps a reference to it. The water level travels in
// before the run and back after it, so a script that leaves it alone changes nothing. Level and
// refusals are stored even when parsing fails, because the elements before the fault have already
// taken effect.
TErrorId RunPlacementScript(CVXRandomMapGenerator& generator) {
  CGeneratorPlacementTarget target(generator);
  CVXPlacementScript script(generator.GetSettings(), generator.GetRandom(), target);
  target.SetScript(script);
  script.SetWaterLevel(generator.GetWaterLevel());
  TTemplateFailure failure;
  const TErrorId err = script.Run(PLACEMENT_SCRIPT_PATH, failure);
  generator.SetWaterLevel(script.GetWaterLevel());
  TPlacementOutcome& outcome = generator.GetPlacementOutcome();
  outcome.refusals.insert(outcome.refusals.end(), script.GetRefusals().begin(), script.GetRefusals().end());
  if (err) generator.SetFailure(failure);
  return err;
}
