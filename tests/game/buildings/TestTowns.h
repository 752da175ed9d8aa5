#pragma once
// A town founded for a test in the first free slot of the current map's
// settlement list, as the map objects file's town records make them, with
// its stock and population given and the buildings joining it (a central
// building becomes its hall).

#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"

inline CVXSettlement* FoundTestTown(CVXMap& map, i32 player, i32 gold, i32 food, i32 population,
                                    std::span<CVXBuilding* const> members) {
  const i32 id = CVXSettlement::GetFreeIndex();
  auto town = std::make_unique<CVXSettlement>(id, player, SETTLEMENT_KIND_TOWN, 1000, 20, 10000, 10000, population,
                                              gold, food, std::string());
  CVXSettlement* founded = town.get();
  auto& slots = map.GetSettlements();
  if (static_cast<size_t>(id) == slots.size()) {
    slots.push_back(std::move(town));
  } else {
    slots[static_cast<size_t>(id)] = std::move(town);
  }
  for (CVXBuilding* building : members) founded->AddBuilding(building->handle);
  return founded;
}
