/*
 * Answers lookups about settlements, held units and hero armies by copying object handles out of
 * the running game, so the caller's lists do not follow later changes in a garrison, building list
 * or army.
 */
#include "game/buildings/SettlementQueryKinds.h"

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXHero.h"

#include "zovm/base/SyncGuard.h"

bool CVXSettlementQueryKinds::FindSettlement(const std::string& name, TVXSettlementView& out) {
  // Both false answers leave out untouched.
  if (!g_CurrentMap) return false;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement || settlement->name != name) continue;
    const auto& buildings = settlement->GetBuildings().handles;
    out.buildings.assign(buildings.begin(), buildings.end());
    const CVXHolder* holder = settlement->GetHolder();
    out.hasHolder = holder != nullptr;
    // out may still carry units from an earlier lookup, so the list is emptied even without a
    // holder.
    out.heldUnits.clear();
    if (holder) out.heldUnits.assign(holder->unitList.handles.begin(), holder->unitList.handles.end());
    return true;
  }
  return false;
}

void CVXSettlementQueryKinds::GetHeldUnits(std::vector<THandle>& out) { out = HeldUnitHandles(); }

bool CVXSettlementQueryKinds::GetArmy(CVXMapObj* hero, std::vector<THandle>& out) {
  const auto* leader = ObjectCast<CVXHero>(hero);
  if (!leader) return false;
  out.assign(leader->army.handles.begin(), leader->army.handles.end());
  return true;
}
