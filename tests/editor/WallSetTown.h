#pragma once

// A town for the wall set's tests: a hall made the central building of a new
// settlement of its own in the map's first free slot, its footprint marked.

#include <memory>
#include <utility>

#include "engine/world/CVXMap.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"

inline CVXSettlement* FoundWallSetTown(CVXMap& map, CVXBuilding& hall, i32 player) {
  MarkObjectFootprint(map, hall);
  const i32 id = CVXSettlement::GetFreeIndex();
  auto& slots = map.GetSettlements();
  if (static_cast<size_t>(id) >= slots.size()) slots.resize(static_cast<size_t>(id) + 1);
  auto founded = std::make_unique<CVXSettlement>(id, player, *hall.GetScriptClass(), -1, -1, -1, -1, -1, -1, -1);
  CVXSettlement* town = founded.get();
  slots[static_cast<size_t>(id)] = std::move(founded);
  town->StartThreads();
  hall.SetSettlement(id);
  return town;
}
