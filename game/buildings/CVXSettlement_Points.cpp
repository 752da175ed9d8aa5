// A settlement's buildings picked by their entity points, the most damaged
// building, and the objects around the settlement.

#include <algorithm>
#include <vector>

#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/SettlementEconomy.h"
#include "game/commands/CmdDispatch.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Buildings that take part in the damage and entrance searches: those with
// an exit (2) or launch (3) point.
constexpr u32 SETTLE_EXIT_OR_LAUNCH = (1u << ENTITY_POINT_EXIT) | (1u << ENTITY_POINT_LAUNCH);
// Point types counted as entrances by the nearest-entrance search.
constexpr i32 SETTLE_ENTRANCE_BITS = 12;
// The distance the nearest-entrance search starts from.
constexpr u32 SETTLE_FAR = 10000000;

}  // namespace

// Gathers the buildings that have the point type, then lets one SyncRange draw choose among them.
// The type must be 0 to 31 because it becomes a bit of a 32-bit mask. An empty gathering returns
// null before the draw, so no draw is used up.
CVXBuilding* CVXSettlement::PickBuildingWithPoint(i32 type) const {
  if (type < 0 || type > 31) return nullptr;
  std::vector<CVXBuilding*> with;
  for (CVXBuilding* building : GetBuildingObjects()) {
    if (building->HasEntityPointTypes(1u << type)) with.push_back(building);
  }
  if (with.empty()) return nullptr;
  const i32 last = static_cast<i32>(with.size()) - 1;
  return with[static_cast<size_t>(std::clamp(g_CmdGame->SyncRange(0, last), 0, last))];
}

// The search starts from a damage of 0, so an undamaged building is not chosen and a settlement
// without damage gives null. On a tie the earlier building stays: damages of 0, 40 and 40 give the
// second one.
CVXBuilding* CVXSettlement::MostDamagedBuilding() const {
  CVXBuilding* most = nullptr;
  i32 taken = 0;
  for (CVXBuilding* building : GetBuildingObjects()) {
    if (!building->HasEntityPointTypes(SETTLE_EXIT_OR_LAUNCH) || building->damagetaken <= taken) continue;
    most = building;
    taken = building->damagetaken;
  }
  return most;
}

TPoint CVXSettlement::FindNearEnterExit(TPoint p) const {
  // A point has to be closer than this bound to count. When none is, the caller gets g_NoPoint and
  // must test for it.
  u32 best = SETTLE_FAR;
  TPoint nearest = g_NoPoint;
  for (CVXBuilding* building : GetBuildingObjects()) {
    if (!building->HasEntityPointTypes(SETTLE_EXIT_OR_LAUNCH)) continue;
    const auto& points = static_cast<const TVXEntityDescFull*>(building->GetEntity())->points;
    for (u32 i = 0; i < points.size(); ++i) {
      if (!(points[i].type & SETTLE_ENTRANCE_BITS)) continue;
      const TPoint at = building->GetSpecialPointPos(i);
      if (at == g_NoPoint) continue;
      const u32 d = PointDistance(p, at);
      if (d < best) {
        best = d;
        nearest = at;
      }
    }
  }
  return nearest;
}

// Adds the matching objects to what the list already holds. A null or unknown class name, or a
// missing registry, leaves the list as it was.
void CVXSettlement::CollectObjects(bool withHolderUnits, bool withObjectsAround, const char* className,
                                   ObjList& list) const {
  const CVXScriptClass* kind = g_SCRegistry && className ? g_SCRegistry->FindClass(className) : nullptr;
  if (!kind) return;
  // Starting from the old entries lets the final clean-up catch duplicates between them and the
  // new finds.
  std::vector<THandle> found(list.handles.begin(), list.handles.end());
  CVXHolder* garrison = GetHolder();
  if (withHolderUnits && garrison) {
    for (THandle unit : garrison->unitList.handles) {
      const auto* object = ObjectCast<CVXScriptObj>(HandleGet(unit));
      if (object && object->GetScriptClass() && object->GetScriptClass()->IsKindOf(kind)) found.push_back(unit);
    }
  }
  if (withObjectsAround && g_CurrentMap) {
    for (CVXBuilding* building : GetBuildingObjects()) {
      VisitLiveKindAround(*g_CurrentMap, building->Pos, building->sight, ~0u, kind,
                          [&found](CVXScriptObj& object) { found.push_back(object.handle); });
    }
  }
  // Buildings with overlapping sight report the same object more than once. Sorting puts equal
  // handles side by side, which unique needs, so the list leaves in handle order and not by
  // distance.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  list.handles.assign(found.begin(), found.end());
}
