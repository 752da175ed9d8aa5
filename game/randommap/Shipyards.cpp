/*
 * Places shipyards along the coasts of a random map. PlaceShipyards runs the whole pass: it sorts
 * the yard classes into two lists, reads its distances, labels water bodies and land masses, and
 * then hands the coasts to PlaceAlongCoasts with a callback that picks a class and imports its
 * layout. The choice of class relies on the labels, which exist from LabelCoasts until the pass
 * ends. A separate function measures how large the imported layouts can be.
 */
#include "game/randommap/Shipyards.h"

#include <algorithm>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "game/randommap/RaceTerritory.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

// The map, layouts, sites and random source are held by reference and must outlive this object.
CShipyardPlacement::CShipyardPlacement(CVXMap& target, CVXSettlementLayouts& settlementLayouts,
                                       const TVillageSites& playerSites, CRandom& source)
    : map(target), layouts(settlementLayouts), sites(playerSites), random(source) {}

void CShipyardPlacement::RegisterShipyardClass(const CVXScriptClass& c) {
  if (!c.IsKindOfName("BaseShipyard") || c.name.empty()) return;
  // The first letter of the class name alone picks the list, and it is case-sensitive. A yard
  // whose name starts with another letter is never placed.
  if (c.name[0] == 'R') {
    DebugTrace("Roman shipyard: %s\n", c.name.c_str());
    roman.push_back(&c);
  } else if (c.name[0] == 'G') {
    DebugTrace("Gaul shipyard: %s\n", c.name.c_str());
    gaul.push_back(&c);
  }
}

void CShipyardPlacement::CollectClasses() {
  roman.clear();
  gaul.clear();
  if (!g_SCRegistry) return;
  std::vector<const CVXScriptClass*> all;
  g_SCRegistry->ForEachClass([&all](const CVXScriptClass& c) { all.push_back(&c); });
  // FindShipyardClass takes the first class that fits, so sorting by name keeps its choice
  // independent of the registry's own order.
  std::sort(all.begin(), all.end(), [](const CVXScriptClass* a, const CVXScriptClass* b) { return a->name < b->name; });
  for (const CVXScriptClass* c : all) RegisterShipyardClass(*c);
}

void CShipyardPlacement::LabelCoasts(i32 minArea) {
  const u32 side = map.GetWidth() / 64;
  CVXTerrainGrids& terrain = map.GetTerrain();
  std::vector<u8> water(static_cast<size_t>(side) * side);
  for (u32 y = 0; y < side; ++y) {
    // Only deep water counts as water here. Medium water and shore fall on the land side of the
    // labels.
    for (u32 x = 0; x < side; ++x) water[static_cast<size_t>(y) * side + x] = terrain.GetType(x, y) == TERRAIN_DEEP_WATER;
  }
  labels = std::make_unique<CCoastLabels>(side, water);
  labels->LabelBodies(minArea);
  // Collecting draws from the shared random source, so calling this one more time changes the
  // draws that follow.
  coasts = labels->CollectCoasts(random);
}

bool CShipyardPlacement::ShipyardFits(const CVXScriptClass& c, i32 x, i32 y) {
  DebugTrace("[[%s]] @ %d, %d\n", c.name.c_str(), x, y);
  // Without labels there is nothing to test against, so no class fits before LabelCoasts or after
  // PlaceShipyards has finished.
  if (!labels || !g_SCRegistry) return false;
  // The entity's points as the world sees them: those of an object of the
  // class standing at the point.
  CVXMapObj* probe = nullptr;
  // A non-zero error or a null object both mean that the class cannot be tried. The probe belongs
  // to this method and is deleted once its points are read.
  if (g_SCRegistry->Instantiate(c.name.c_str(), &probe) || !probe) return false;
  probe->StorePos({x, y});
  TVXDestLockPoint points[64];
  const u32 n = g_WorldEntities->EntityDestLockPoints(*probe, points, 64);
  delete probe;
  const i32 side = static_cast<i32>(labels->GetSide());
  for (u32 i = 0; i < n; ++i) {
    const i32 kind = points[i].kind;
    if (kind != SHIPYARD_WATER_POINT && kind != SHIPYARD_LAND_POINT) continue;
    const TPoint p = points[i].pos;
    // Negative positions are tested before dividing, since -1 / 64 is 0 in C++ and would pass as
    // the first cell.
    if (p.x < 0 || p.y < 0 || p.x / 64 >= side || p.y / 64 >= side) return false;
    const u32 label = labels->Get(p.x / 64, p.y / 64);
    if (kind == SHIPYARD_WATER_POINT ? !IsWaterBody(label) : !IsLandMass(label)) return false;
  }
  return true;
}

const CVXScriptClass* CShipyardPlacement::FindShipyardClass(i32 cx, i32 cy) {
  const i32 x = 64 * cx, y = 64 * cy;
  const i32 W = static_cast<i32>(map.GetWidth()), H = static_cast<i32>(map.GetHeight());
  // On a map 8192 units wide this allows x from 768 to 7424, which is cells 12 to 116.
  if (x < SHIPYARD_BORDER || y < SHIPYARD_BORDER || x > W - SHIPYARD_BORDER || y > H - SHIPYARD_BORDER) {
    return nullptr;
  }
  const i32 people = NearestRace(sites.strongholdsByPeople, x, y);
  // Gauls and Iberians try the Gaul yards first, Romans and Carthaginians the Roman ones.
  const bool gaulFirst = people == 0 || people == 3;
  for (const auto* list : {gaulFirst ? &gaul : &roman, gaulFirst ? &roman : &gaul}) {
    for (const CVXScriptClass* c : *list) {
      if (ShipyardFits(*c, x, y)) return c;
    }
  }
  return nullptr;
}

TErrorId CShipyardPlacement::PlaceShipyards(const CHashIni& constants, u32& placed, std::string& badKey) {
  // The count is set to 0 up front, so it is valid on an early error return too.
  placed = 0;
  CollectClasses();
  i32 minArea = 0, same = 0, different = 0;
  for (const auto& [key, value] : {std::pair<const char*, i32*>{"MinLakeIslandArea", &minArea},
                                   {"SYMinDistSameBound", &same},
                                   {"SYMinDistDiffBound", &different}}) {
    // The first key that fails ends the pass, before the terrain is labelled or any layout
    // imported.
    if (TErrorId err = constants.GetInt("RandomMap", key, *value)) {
      badKey = key;
      return err;
    }
  }
  LabelCoasts(minArea);
  layouts.ReloadWorkHeights(map);
  // The callback works in label cells and multiplies by 64 for world units. It returns false when
  // no class fits at the cell.
  placed = PlaceAlongCoasts(coasts, same, different, random, [this](const TCoastCell& cell) {
    const CVXScriptClass* c = FindShipyardClass(cell.x, cell.y);
    if (!c) return false;
    DebugTrace("placing shipyard %s at %d, %d\n", c->name.c_str(), cell.x, cell.y);
    // A layout that cannot be imported still spends the place.
    (void)layouts.ImportSettlement(map, -1, c->importSettlement, 64 * cell.x, 64 * cell.y, SHIPYARD_PLAYER, true,
                                   false);
    return true;
  });
  labels.reset();
  return nullptr;
}

i32 ShipyardLayoutsHalfExtent(const CVXSettlementLayouts& layouts, const CVXSCRegistry& classes) {
  i32 half = 0;
  classes.ForEachClass([&](const CVXScriptClass& c) {
    if (!c.IsKindOfName("BaseShipyard") || c.importSettlement.empty() || c.importSettlement == CLASS_TEXT_UNSET) return;
    for (const TSettlementLayout& layout : layouts.GetLayouts()) {
      // Half of the larger side, rounded down: a layout of 1000 by 700 gives 500. The largest
      // value over all matching layouts is kept.
      if (layout.name == c.importSettlement) half = std::max(half, std::max(layout.width, layout.height) / 2);
    }
  });
  return half;
}
