#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/world/CDecorGrid.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/PlacementScript.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "zovm/file/CBufFile.h"

namespace placement_fixtures {

// A map being made, as the placement script sees it: a decoration grid,
// decoration types, a race territory, a base layer, and a record of the
// world hooks' calls.
class CFakePlacementTarget : public IPlacementTarget {
 public:
  explicit CFakePlacementTarget(i32 side) : mapSide(side), decor(side, side), races(side, side), base(32) {
    types = std::make_unique<TDecorTypes>();
  }

  CVXPerlinMap* GetBaseLayer() override { return withBase ? &base : nullptr; }
  i32 GetMapWidth() const override { return mapSide; }
  i32 GetMapHeight() const override { return mapSide; }
  CDecorGrid* GetDecorGrid() override { return &decor; }
  const TDecorTypes* GetDecorTypes() const override { return types.get(); }
  const CInfluenceMap* GetInfluence() const override { return nullptr; }
  const CRaceGrid* GetRaceGrid() const override { return &races; }
  bool IsWaterUnitClass(const std::string& cls) const override { return cls == "Ship"; }
  TErrorId PlaceGameObjects(std::vector<TGameObjRecord>& records, CVXPerlinMap&) override {
    placedBlocks.push_back(records);
    return nullptr;
  }
  TErrorId ApplyMountains() override {
    ++mountains;
    return nullptr;
  }
  TErrorId ImportLayout(i32 id, i32 x, i32 y, i32 player, const CVXPerlinMap& layer, float waterLevel) override {
    imports.push_back({id, x, y, player, static_cast<i32>(layer.GetSize()), waterLevel});
    return nullptr;
  }

  // Gives a decoration type its group and subgroup names.
  void SetType(u32 type, const char* group, const char* subGroup) {
    types->groups[type] = group;
    types->subGroups[type] = subGroup;
  }

  struct TImport {
    i32 id, x, y, player, layerSide;
    float waterLevel;
  };

  i32 mapSide;
  CDecorGrid decor;
  CRaceGrid races;
  CVXPerlinMap base;
  bool withBase = true;
  std::unique_ptr<TDecorTypes> types;
  std::vector<std::vector<TGameObjRecord>> placedBlocks;
  std::vector<TImport> imports;
  i32 mountains = 0;
};

// Settings of a map of `side` with `players` used slots.
inline TVXRandomMapSettings PlacementSettings(i32 side, u32 players) {
  TVXRandomMapSettings settings;
  settings.mapsize = side;
  for (u32 slot = 0; slot < 8; ++slot) {
    settings.teams[slot] = slot < players ? static_cast<u8>(slot % 4) : RANDOM_MAP_UNUSED_SLOT;
    settings.race[slot] = slot < players ? 0 : RANDOM_MAP_UNUSED_SLOT;
  }
  return settings;
}

// Runs a script held in memory; the parse's answer.
inline TErrorId RunText(CVXPlacementScript& script, const std::string& text, TTemplateFailure* failure = nullptr) {
  std::vector<char> bytes(text.begin(), text.end());
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TTemplateFailure local;
  return script.Run(file, "test.xml", failure ? *failure : local);
}

// A script over a fake map of 1024 units, with settings of the side and
// player count given and a draw-counting generator.
struct TScriptRun {
  TVXRandomMapSettings settings;
  template_fixtures::CScriptedRandom random;
  CFakePlacementTarget target;
  CVXPlacementScript script;

  explicit TScriptRun(i32 side = 16384, u32 players = 2)
      : settings(PlacementSettings(side, players)), target(1024), script(settings, random, target) {}
};

}  // namespace placement_fixtures
