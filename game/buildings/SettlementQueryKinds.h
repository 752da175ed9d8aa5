#pragma once

#include <string>
#include <vector>

#include "game/objects/ScriptObjQueryKinds.h"

// What the computed query kinds read of settlements and heroes in the
// running game, beside the script objects' answers: a settlement by name
// (the first of the map's list whose name has the same bytes) with its
// buildings and its holder's units, and a hero's army. The buildings'
// services hold one and register it over the script objects' answers.
class CVXSettlementQueryKinds : public CVXScriptObjQueryKinds {
 public:
  bool FindSettlement(const std::string& name, TVXSettlementView& out) override;
  // HeldUnitHandles.
  void GetHeldUnits(std::vector<THandle>& out) override;
  // The army of a CVXHero in join order; false for any other object.
  bool GetArmy(CVXMapObj* hero, std::vector<THandle>& out) override;
};
