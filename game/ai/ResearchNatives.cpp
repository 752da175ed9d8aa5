/*
 * Answers scripts' questions about upgrades and command costs, and starts research in a
 * settlement's building. Each native pops its arguments last one first, finds the command or class
 * by name and, unless declared void, pushes one answer even when something is missing. Questions
 * about progress go through ReadUpgradeState, which turns the command's parameter list into an
 * environment key and reads the text stored there. Questions about where to research go through
 * FindOfferingBuilding, which matches the command's index against the buildings' command bars. The
 * code only reads the research state and never writes it; Research just dispatches the command.
 */
#include "game/ai/ResearchNatives.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIShared.h"
#include "game/ai/GoldReserves.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr const char* NO_SUCH_UPGRADE = "No such upgrade";

EUpgradeState StateOfValue(const std::string& value) {
  if (value == "researched") return EUpgradeState::RESEARCHED;
  if (value == "researching") return EUpgradeState::RESEARCHING;
  return EUpgradeState::NONE;
}

EUpgradeState StateAt(const std::string& key) { return StateOfValue(AIEnvText(key)); }

bool IsIdle(const CVXBuilding& building) { return building.method == "idle"; }

// The settlement and player forms of "IsResearched" and "IsResearching":
// true when the upgrade's state is `want`.
template <EUpgradeState WANT, TNativeName NAME>
i32 SettlementUpgradeIs(TScriptStack& s, const void*) {
  // The last argument lies on top of the stack, so the name comes off before the settlement.
  const std::string name = NativePopText(s);
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), NAME.text);
  // Without a settlement the name is not looked up, and the null info then makes the answer false.
  const TVXCmdInfo* info = settlement ? AIFindCommand(name, NO_SUCH_UPGRADE) : nullptr;
  s.PushBool(info && ReadUpgradeState(*info, {settlement, 0}).state == WANT);
  return SCRIPT_CONTINUE;
}

// The player number goes on unchanged: script player 3 reads the key of Player3, with no step from
// index to number.
template <EUpgradeState WANT>
i32 PlayerUpgradeIs(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const i32 player = s.Pop<i32>();
  const TVXCmdInfo* info = AIFindCommand(name, NO_SUCH_UPGRADE);
  bool is = false;
  if (info) {
    const TUpgradeRead read = ReadUpgradeState(*info, {nullptr, player});
    // The report does not end the call: the state read is still NONE, so both registered forms
    // answer false for a settlement upgrade.
    if (read.settlementUpgrade) NoOpReport("%s is not player upgrade", name.c_str());
    is = read.state == WANT;
  }
  s.PushBool(is);
  return SCRIPT_CONTINUE;
}

// Writes the two costs through the script's references. For an unknown command it answers false
// and leaves both variables as they were, so a script has to test the answer before using them.
i32 GetCmdCost(TScriptStack& s, const void*) {
  const TScriptObjRef food = s.PopRef();
  const TScriptObjRef gold = s.PopRef();
  const TVXCmdInfo* info = AIFindCommand(NativePopText(s), nullptr);
  if (info) {
    AIWriteIntRef(gold, info->costGold);
    AIWriteIntRef(food, info->costFood);
  }
  s.PushBool(info != nullptr);
  return SCRIPT_CONTINUE;
}

i32 CanResearch(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "CanResearch");
  const TVXCmdInfo* info = settlement ? AIFindCommand(name, NO_SUCH_UPGRADE) : nullptr;
  bool can = false;
  // Asks for an idle building that offers the upgrade and for a state that is neither done nor
  // under way. Costs are not looked at, so Research may still do nothing after a true answer here.
  if (info && FindOfferingBuilding(*settlement, *info, true)) {
    const EUpgradeState state = ReadUpgradeState(*info, {settlement, 0}).state;
    can = state != EUpgradeState::RESEARCHED && state != EUpgradeState::RESEARCHING;
  }
  s.PushBool(can);
  return SCRIPT_CONTINUE;
}

i32 Research(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::Research");
  const TVXCmdInfo* info = settlement ? AIFindCommand(name, NO_SUCH_UPGRADE) : nullptr;
  // The reservation holds even for this upgrade: its state is left to the
  // command's own scripts.
  if (!info || AffordableCount(*settlement, info->costPop, info->costGold, info->costFood, true) <= 0) {
    return SCRIPT_CONTINUE;
  }
  // Only an idle building takes the order. When all that offer it are busy, nothing is queued for
  // later and the script gets no sign of it, so it has to ask again.
  if (const CVXBuilding* lab = FindOfferingBuilding(*settlement, *info, true)) {
    DispatchCmdToObject(lab->handle, *info, g_NoPoint, HANDLE_NONE, true, false, settlement->GetPlayerIndex());
  }
  return SCRIPT_CONTINUE;
}

i32 FindResearchLab(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  const TVXCmdInfo* info = settlement ? AIFindCommand(name, NO_SUCH_UPGRADE) : nullptr;
  // Busy buildings count here, unlike in CanResearch and Research, so the lab returned may be
  // unable to start at once.
  const CVXBuilding* lab = info ? FindOfferingBuilding(*settlement, *info, false) : nullptr;
  s.PushRef({lab ? lab->handle : HANDLE_NONE, 0});
  return SCRIPT_CONTINUE;
}

i32 GetClassHealt(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass(name.c_str()) : nullptr;
  // An unknown class, a missing registry and a class with no health set all answer 0, so the unset
  // marker never reaches a script.
  s.Push<i32>(cls && cls->maxHealth != CLASS_INT_UNSET ? cls->maxHealth : 0);
  return SCRIPT_CONTINUE;
}

// Answers 0 for an unknown command as well as for a free one; GetCmdCost tells the two apart.
i32 GetTrainGold(TScriptStack& s, const void*) {
  const TVXCmdInfo* info = AIFindCommand(NativePopText(s), nullptr);
  s.Push<i32>(info ? info->costGold : 0);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Walks the parameter list a triple at a time and stops at the first kind it knows, so later
// triples have no say. For a settlement whose owner has index 2, a "NamePlr" triple with key K
// reads K of Player3, while a "NameSet" triple reads K under the settlement's own id. A list with
// neither kind returns the defaults: NONE and not found.
TUpgradeRead ReadUpgradeState(const TVXCmdInfo& info, const TUpgradeOwner& owner) {
  TUpgradeRead out;
  const std::string map = g_EnvironmentGame->MapName();
  i32 position = 0;
  while (position != -1) {
    const std::string kind = NextListItem(info.param, position);
    const std::string key = NextListItem(info.param, position);
    (void)NextListItem(info.param, position);
    if (kind == "NamePlr") {
      // Player indices count from 0 and the numbers in keys from 1, so the owner's index is raised
      // by one. A number given by a script is used as it is.
      const i32 number = owner.settlement ? owner.settlement->GetPlayerIndex() + 1 : owner.playerNumber;
      out.found = true;
      out.state = StateAt(EnvPlayerKey(map, number, key));
      return out;
    }
    if (kind == "NameSet") {
      // A player alone does not say which settlement's key to read, so the search ends here, even
      // if a "NamePlr" triple follows.
      if (!owner.settlement) {
        out.settlementUpgrade = true;
        return out;
      }
      out.found = true;
      out.state = StateAt(EnvSettlementKey(map, owner.settlement->id, key));
      return out;
    }
  }
  return out;
}

// Compares command indices, not names, and looks in both bar lists. A building without a script
// class offers nothing.
bool BuildingOffers(const CVXBuilding& building, const TVXCmdInfo& info) {
  const CVXScriptClass* cls = building.GetScriptClass();
  if (!cls) return false;
  const auto holds = [&](const std::vector<i32>& list) {
    return std::find(list.begin(), list.end(), info.index) != list.end();
  };
  return holds(cls->barCmds) || holds(cls->stickyBarCmds);
}

CVXBuilding* FindOfferingBuilding(const CVXSettlement& settlement, const TVXCmdInfo& info, bool idleOnly) {
  for (THandle handle : settlement.GetBuildings().handles) {
    // A handle that no longer leads to a building gives null and is passed over. Among several
    // that fit, the order of the settlement's handle list decides.
    auto* building = ObjectCast<CVXBuilding>(HandleGet(handle));
    if (building && (!idleOnly || IsIdle(*building)) && BuildingOffers(*building, info)) return building;
  }
  return nullptr;
}

i32 RegisterResearchLabNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&FindResearchLab, "Settlement::FindResearchLab",
                                            "Building, Settlement s, str strTech"));
  return 0;
}

// The settlement and player forms share one script name and differ in the type of the first
// parameter, so the signature texts must keep Settlement and int apart.
i32 RegisterUpgradeStateNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettlementUpgradeIs<EUpgradeState::RESEARCHED, "IsResearched">,
                                            "IsResearched", "bool, Settlement set, str research"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&PlayerUpgradeIs<EUpgradeState::RESEARCHED>, "IsResearched",
                                            "bool, int idPlayer, str research"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettlementUpgradeIs<EUpgradeState::RESEARCHING, "IsResearching">,
                                            "IsResearching", "bool, Settlement set, str research"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&PlayerUpgradeIs<EUpgradeState::RESEARCHING>, "IsResearching",
                                            "bool, int idPlayer, str research"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetCmdCost, "GetCmdCost", "bool, str cmd, int *gold, int *food"));
  return 0;
}

i32 RegisterResearchStartNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&CanResearch, "Settlement::CanResearch",
                                            "bool, Settlement set, str research"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Research, "Settlement::Research", "void, Settlement set, str research"));
  return 0;
}

i32 RegisterCostQueryNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(&GetClassHealt, "GetClassHealt", SCRIPT_TYPE_INT, {SCRIPT_TYPE_STR}));
  KeepFirstError(vm, vm.RegisterFunction(&GetTrainGold, "GetTrainGold", SCRIPT_TYPE_INT, {SCRIPT_TYPE_STR}));
  return 0;
}
