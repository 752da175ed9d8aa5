#pragma once
// What a computer player's scripts learn about upgrades and command costs.
// An upgrade is a command description; its "param" list holds triples
// (kind, key, value), and the first "NamePlr" or "NameSet" triple names the
// environment key of its research state ("/<game>/Player<n>/<key>" or
// "/<game>/Settlement<index>/<key>"): exactly "researched" when done, exactly
// "researching" while under way, anything else not researched. A building
// offers a command that its class's command bar holds (shown or sticky), and
// is idle while its current method is "idle".

#include <string>

#include "zovm/base/Types.h"

class CScriptVM;
class CVXBuilding;
class CVXSettlement;
struct TVXCmdInfo;

enum class EUpgradeState : u8 {
  NONE,         // no key (the list names none) or another value
  RESEARCHING,  // "researching"
  RESEARCHED,   // "researched"
};

// Where an upgrade's state is read: a settlement's (its index and its
// owner's player number) or a player's (the number as a script gives it).
struct TUpgradeOwner {
  const CVXSettlement* settlement = nullptr;
  i32 playerNumber = 0;
};

// The state of the upgrade for the owner; `found` tells whether its list has
// a "NamePlr" or "NameSet" triple the owner can read. For a player, a
// "NameSet" triple first is no player upgrade: NONE, not found, and
// `settlementUpgrade` set.
struct TUpgradeRead {
  EUpgradeState state = EUpgradeState::NONE;
  bool found = false;
  bool settlementUpgrade = false;
};
TUpgradeRead ReadUpgradeState(const TVXCmdInfo& info, const TUpgradeOwner& owner);

// The building offers the command (its class's shown or sticky command list
// holds its index).
bool BuildingOffers(const CVXBuilding& building, const TVXCmdInfo& info);
// The first building of the settlement that offers the command, idle ones
// only when `idleOnly`; null when none.
CVXBuilding* FindOfferingBuilding(const CVXSettlement& settlement, const TVXCmdInfo& info, bool idleOnly);

// "Settlement::FindResearchLab". Answers 0.
i32 RegisterResearchLabNative(CScriptVM& vm);
// "IsResearched" and "IsResearching" (settlement and player forms) and
// "GetCmdCost". Answers 0.
i32 RegisterUpgradeStateNatives(CScriptVM& vm);
// "Settlement::CanResearch" and "Settlement::Research". Answers 0.
i32 RegisterResearchStartNatives(CScriptVM& vm);
// "GetClassHealt" and "GetTrainGold". Answers 0.
i32 RegisterCostQueryNatives(CScriptVM& vm);
