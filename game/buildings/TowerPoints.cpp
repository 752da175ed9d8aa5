/*
 * Builds one tower of the named class on each usable tower point of a building's entity and hands
 * it to the owner's player and settlement.
 */
#include "game/buildings/TowerPoints.h"

#include "engine/world/CVXSCRegistry.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"

#include "zovm/base/SyncGuard.h"

i32 PlaceTowerBuildings(CVXBuilding& owner, const char* className) {
  CVXSettlement* settlement = owner.GetSettlement();
  if (!settlement || !owner.GetEntity() || !g_SCRegistry) return 0;
  CVXScriptClass* towerClass = g_SCRegistry->FindClass(className);
  if (!towerClass) return 0;
  TPoint points[TOWER_POINTS_MAX];
  const u32 count = owner.BuildingEntityPoints(ENTITY_POINT_TOWER, points, TOWER_POINTS_MAX);
  i32 placed = 0;
  for (u32 i = 0; i < count; ++i) {
    TPoint at;
    // A point that fails to project is skipped and not counted, so the result can be below count.
    if (!owner.EntityPointToMap(points[i].x, points[i].y, true, at)) continue;
    auto* tower = new CVXBuilding(towerClass);
    tower->InitMaxScripts();
    if (owner.GetPlayerIndex() >= 0) tower->SetPlayer(owner.GetPlayerIndex());
    tower->SetPosition(at, true, true);
    settlement->AddBuilding(tower->handle);
    ++placed;
  }
  return placed;
}
