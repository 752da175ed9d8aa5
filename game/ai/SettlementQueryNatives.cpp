/*
 * Answers the scripts' questions about settlements and map areas and carries out a few orders on
 * settlements. Each native pops its arguments last one first, resolves them to engine objects and
 * pushes one result unless it is registered as void; what cannot be resolved gives 0 or an empty
 * handle. The nearest searches share one walk over the map's settlements, while the economy script
 * is kept in the owner's computer player. Repairs go out as dispatched commands, which can run
 * scripts, so objects are looked up again by handle between them. The Register functions bind the
 * natives to their script names.
 */
#include "game/ai/SettlementQueryNatives.h"

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIHooks.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GoldReserves.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The owner's relation bits a mask asks for pass; idPlayer 0 or less asks
// for any owner.
bool OwnerPasses(const CVXSettlement& settlement, i32 idPlayer, i32 mask) {
  // Scripts count players from 1 and the engine from 0, hence the - 1: idPlayer 3 asks for the
  // relation of player index 2. A mask of 0 passes no settlement once a player is given.
  return idPlayer <= 0 || (PlayerRelation(idPlayer - 1, settlement.GetPlayerIndex()) & mask) != 0;
}

// The central building's class is, or derives from, the named class.
bool CentralIsKindOf(const CVXSettlement& settlement, const std::string& className) {
  // A settlement without a central building, or whose central building has no class, matches no
  // name.
  const CVXBuilding* central = settlement.GetCentralBuilding();
  const CVXScriptClass* cls = central ? central->GetScriptClass() : nullptr;
  return cls && cls->IsKindOfName(className.c_str());
}

// The nearest settlement of the map's list that passes `kind` and the
// owner mask; the first of equal distances; null when none.
template <class TKind>
const CVXSettlement* Nearest(TScriptPoint at, i32 idPlayer, i32 mask, TKind&& kind) {
  // The kind is asked before the owner, and both before the distance. The variable nearest means
  // nothing until best is set, so the first match is taken whatever its distance. The strict
  // comparison then keeps the earlier of equals: distances 500, 300, 300 give the second
  // settlement.
  if (!g_CurrentMap) return nullptr;
  const CVXSettlement* best = nullptr;
  u32 nearest = 0;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (!settlement || !kind(*settlement) || !OwnerPasses(*settlement, idPlayer, mask)) continue;
    const u32 distance = PointDistance({at.x, at.y}, settlement->GetCenterPos());
    if (!best || distance < nearest) {
      best = settlement;
      nearest = distance;
    }
  }
  return best;
}

// A null settlement is still pushed, as a reference to HANDLE_NONE, so the script finds a value on
// its stack in either case.
void PushSettlement(TScriptStack& s, const CVXSettlement* settlement) {
  s.PushRef({settlement ? settlement->handle : HANDLE_NONE, 0});
}

// "NearestStronghold" with ARGS of (idPlayer, fltPlayer) given after the point.
template <int ARGS>
i32 NearestStronghold(TScriptStack& s, const void*) {
  // The arguments come off in the reverse of the signature's order, so the point is popped last.
  // The template number must match the count of arguments after the point in the registered
  // signature, or the stack goes out of step. Without idPlayer the 0 lets any owner pass and the
  // mask is not looked at.
  const i32 mask = ARGS >= 2 ? s.Pop<i32>() : 1;
  const i32 idPlayer = ARGS >= 1 ? s.Pop<i32>() : 0;
  const TScriptPoint at = s.PopPoint();
  PushSettlement(s, Nearest(at, idPlayer, mask, [](const CVXSettlement& c) { return IsBaseTownhall(&c); }));
  return SCRIPT_CONTINUE;
}

// "NearestSet" with ARGS of (type, idPlayer, fltPlayer) given after the point.
template <int ARGS>
i32 NearestSet(TScriptStack& s, const void*) {
  // The same reverse order as in NearestStronghold, with the class name between the point and the
  // player. The shortest form searches for "Building" and the classes derived from it.
  const i32 mask = ARGS >= 3 ? s.Pop<i32>() : 1;
  const i32 idPlayer = ARGS >= 2 ? s.Pop<i32>() : 0;
  const std::string type = ARGS >= 1 ? NativePopText(s) : std::string("Building");
  const TScriptPoint at = s.PopPoint();
  PushSettlement(s, Nearest(at, idPlayer, mask, [&](const CVXSettlement& c) { return CentralIsKindOf(c, type); }));
  return SCRIPT_CONTINUE;
}

// The list holds the handles of the central buildings, not of the settlements. An idPlayer of 0 or
// less takes the settlements of all owners; there is no relation mask here, only the exact owner.
// Without a map the list is pushed as it was made.
i32 GetSettlements(TScriptStack& s, const void*) {
  const i32 idPlayer = s.Pop<i32>();
  const std::string className = NativePopText(s);
  ObjList* list = ScriptNewObjList();
  if (g_CurrentMap && list) {
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      if (!settlement || (idPlayer > 0 && settlement->GetPlayerIndex() + 1 != idPlayer)) continue;
      // A match implies that the central building exists, so its handle is read without a further
      // test.
      if (CentralIsKindOf(*settlement, className)) list->Add(settlement->GetCentralBuilding()->handle);
    }
  }
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

// The owner is read at the moment of the call, so a settlement that changes hands is served by its
// new owner's computer player from then on. The result may be null and both callers test it.
CVXAI* OwnerAI(const CVXSettlement& settlement) { return GetPlayerAI(settlement.GetPlayerIndex()); }

// Only proposes a script for the given player, who need not be the owner; nothing is stored here.
// The range test comes before the hook because the hook gets the index counted from 0. An invalid
// settlement or player gives 0.
i32 GetEconomyScript(TScriptStack& s, const void*) {
  const i32 idPlayer = s.Pop<i32>();
  auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  const bool player = idPlayer >= 1 && idPlayer <= PLAYER_COUNT;
  s.Push<i32>(settlement && player ? RunGetEconomyScriptHook(settlement, idPlayer - 1) : 0);
  return SCRIPT_CONTINUE;
}

// Both arguments are popped even if nothing can be stored, which keeps the stack balanced. The
// script number is cut to 16 bits, so 65537 would be stored as 1. Without a computer player for
// the owner the call does nothing.
i32 RunEconomyScript(TScriptStack& s, const void*) {
  const i32 script = s.Pop<i32>();
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  if (CVXAI* ai = settlement ? OwnerAI(*settlement) : nullptr) ai->SetSettlementScript(settlement->id, static_cast<u16>(script));
  return SCRIPT_CONTINUE;
}

// Reads back what RunEconomyScript stored with the same owner. After a change of owner the answer
// comes from the new owner's record, and it is 0 when that owner has no computer player.
i32 EconomyScript(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  CVXAI* ai = settlement ? OwnerAI(*settlement) : nullptr;
  s.Push<i32>(ai ? ai->GetSettlementScript(settlement->id) : 0);
  return SCRIPT_CONTINUE;
}

// The area comes from the global AI's own record by settlement id, not from the settlement's
// position; 0 stands for no area.
i32 SettlementGaika(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  s.Push<i32>(settlement && g_GlobalAI ? g_GlobalAI->GetSettlementGAIKA(settlement->id) : 0);
  return SCRIPT_CONTINUE;
}

// The command goes to the central building, as the settlement itself is not the object dispatched
// to. Without a central building, or if the command is not found, nothing is sent.
i32 CancelSupply(TScriptStack& s, const void*) {
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::CancelSupply");
  const CVXBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
  const TVXCmdInfo* info = central ? AIFindCommand("stoptribute", nullptr) : nullptr;
  if (info) {
    DispatchCmdToObject(central->handle, *info, g_NoPoint, HANDLE_NONE, true, false, settlement->GetPlayerIndex());
  }
  return SCRIPT_CONTINUE;
}

i32 RepairAll(TScriptStack& s, const void*) {
  if (CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::RepairAll")) {
    RepairBrokenBuildings(*settlement);
  }
  return SCRIPT_CONTINUE;
}

// The area record of an id, null without the global AI or outside its table.
const TVXGAIKA* AreaOf(i32 gaika) {
  // Id 0 is accepted if the table holds it, although NearestHospital starts at 1 and uses 0 for
  // "none". The pointer leads into the global AI's table, so use it at once and do not keep it.
  if (!g_GlobalAI || gaika < 0 || static_cast<u32>(gaika) >= g_GlobalAI->GetGAIKACount()) return nullptr;
  return &g_GlobalAI->GetGAIKA(static_cast<u16>(gaika));
}

i32 AreaNeighbours(TScriptStack& s, const void*) {
  const TVXGAIKA* area = AreaOf(s.Pop<i32>());
  s.Push<i32>(area ? area->adjcount : 0);
  return SCRIPT_CONTINUE;
}

// The index runs from 0 to the value of "GAIKA::Neighbors" less 1. It is held against both the
// stored count and the real size of the list; outside either the answer is 0.
i32 AreaNeighbour(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  const TVXGAIKA* area = AreaOf(s.Pop<i32>());
  const bool inside = area && index >= 0 && index < area->adjcount && static_cast<size_t>(index) < area->adj.size();
  s.Push<i32>(inside ? area->adj[static_cast<size_t>(index)] : 0);
  return SCRIPT_CONTINUE;
}

// A point as the hospital search compares it: each coordinate taken to its
// low 16 bits, signed.
TPoint ShortPoint(TPoint p) { return {static_cast<i16>(p.x), static_cast<i16>(p.y)}; }

// Answers the area of the chosen settlement, not the settlement itself. The lowest product of
// route and weighted distance wins, and the lower area id wins among equals. The result is 0
// without a squad, a leader or a fitting settlement.
i32 NearestHospital(TScriptStack& s, const void*) {
  // Only the low 16 bits of the script's value name the squad; the rest is masked off before the
  // lookup.
  const TVXSquad* squad = GetSquadOfWord(static_cast<u32>(s.Pop<i32>()) & 0xFFFF);
  const CVXUnit* leader = squad ? squad->GetLeader() : nullptr;
  u16 best = 0;
  if (leader && g_GlobalAI && g_CurrentMap) {
    const i32 player = squad->GetPlayer();
    const i64 strength = squad->Eval;
    const TPoint at = ShortPoint(AIMapPosOf(*leader));
    const u16 fromLSA = GetGAIKALSA(squad->GAIKAIn);
    i64 bestScore = 0;
    for (u32 g = 1; g < g_GlobalAI->GetGAIKACount(); ++g) {
      const u16 area = static_cast<u16>(g);
      const CVXSettlement* settlement = CVXSettlement::FromId(g_GlobalAI->GetGAIKA(area).settlement);
      if (!settlement || settlement->GetPlayerIndex() != player) continue;
      const CVXHolder* holder = settlement->GetHolder();
      const CVXWarehouse* store = settlement->GetWarehouse();
      // One free place in the garrison is enough, whatever the size of the squad. The food test
      // lets exactly 300 pass.
      if (!holder || holder->units >= holder->maxunits || !store || store->GetStock(RESOURCE_FOOD) < 300) continue;
      i64 enemy = 0;
      (void)SumGAIKASquadEval(area, enemy, SQUAD_AREA_STAYING, player, SQUAD_SIDE_ENEMY, false);
      // Enemies above three quarters of the squad's strength rule the area out: with a strength of
      // 1000, 750 still passes and 751 does not.
      if (enemy > strength * 3 / 4) continue;
      i64 distance = PointDistance(ShortPoint(settlement->GetCenterPos()), at);
      if (IsBaseVillage(settlement)) distance = distance * 3 / 2;
      // The penalties multiply. For a squad of strength 1000, a village at distance 1000 with
      // enemies worth 600 counts as 1000 * 3 / 2 = 1500, then doubled to 3000.
      if (enemy > strength / 2) distance *= 2;
      // The route is asked for last, only for areas that passed the other tests. A length of 0
      // drops the area; it would otherwise give a score of 0 and beat all others.
      const i64 route = FindLSARoute(fromLSA, GetGAIKALSA(area), player, "", -1, -1);
      if (route == 0) continue;
      // Area 0 can mark "none yet" because the loop starts at 1. Route 2 at distance 1000 scores
      // 2000 and so beats route 3 at distance 800, which scores 2400.
      if (best == 0 || route * distance < bestScore) {
        best = area;
        bestScore = route * distance;
      }
    }
  }
  s.Push<i32>(best);
  return SCRIPT_CONTINUE;
}

// The class's first command named exactly "repair", of its shown then its
// sticky bar; null when none.
const TVXCmdInfo* RepairCommandOf(const CVXScriptClass& cls) {
  for (const std::vector<i32>* list : {&cls.barCmds, &cls.stickyBarCmds}) {
    for (i32 index : *list) {
      const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd(index) : nullptr;
      if (info && info->name == "repair") return info;
    }
  }
  return nullptr;
}

}  // namespace

// Works on a copy of the member handles, since a dispatched command may change the settlement's
// own list during the walk. If the settlement's handle no longer leads to the same object, the
// walk ends before the reference is used again.
void RepairBrokenBuildings(CVXSettlement& settlement) {
  const THandle self = settlement.handle;
  const std::vector<THandle> members(settlement.GetBuildings().handles.begin(), settlement.GetBuildings().handles.end());
  for (THandle handle : members) {
    // A dispatch runs scripts: the settlement and the building are looked up again.
    if (ObjectCast<CVXSettlement>(HandleGet(self)) != &settlement) return;
    auto* building = ObjectCast<CVXBuilding>(HandleGet(handle));
    if (!building || building->GetDamageState() != BUILDING_BROKEN || !building->GetScriptClass()) continue;
    const TVXCmdInfo* repair = RepairCommandOf(*building->GetScriptClass());
    // A building whose repair cannot be paid is passed over and the walk goes on, as a later one
    // of another class may cost less.
    if (!repair || AffordableCount(settlement, repair->costPop, repair->costGold, repair->costFood, true) < 1) {
      continue;
    }
    DispatchCmdToObject(handle, *repair, g_NoPoint, HANDLE_NONE, true, false, building->GetPlayerIndex());
  }
}

// Failed registrations are handed to KeepFirstError, so the rest are still attempted and the
// function returns 0 in each case.
i32 RegisterAreaNeighbourNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&AreaNeighbours, "GAIKA::Neighbors", "int, GAIKA g"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&AreaNeighbour, "GAIKA::Neighbor", "GAIKA, GAIKA g, int idx"));
  return 0;
}

// In a signature string the first word is the return type and the rest are the parameters in
// script order, which the natives pop from the end. The forms of one name differ only in their
// parameters, and each is bound to the template instance that pops just that many.
i32 RegisterSettlementQueryNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestHospital, "NearestHospital", "GAIKA, Squad sq"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestStronghold<2>, "NearestStronghold",
                                            "Settlement, point pt, int idPlayer, int fltPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestStronghold<1>, "NearestStronghold",
                                            "Settlement, point pt, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestStronghold<0>, "NearestStronghold", "Settlement, point pt"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestSet<3>, "NearestSet",
                                            "Settlement, point pt, str type, int idPlayer, int fltPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestSet<2>, "NearestSet",
                                            "Settlement, point pt, str type, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NearestSet<0>, "NearestSet", "Settlement, point pt"));
  constexpr TScriptType SETTLEMENT = static_cast<TScriptType>(SCRIPT_TYPE_SETTLEMENT);
  KeepFirstError(vm, vm.RegisterFunction(&GetSettlements, "GetSettlements", static_cast<TScriptType>(SCRIPT_TYPE_OBJLIST),
                                         {SCRIPT_TYPE_STR, SCRIPT_TYPE_INT}));
  KeepFirstError(vm, vm.RegisterFunction(&GetEconomyScript, "Settlement::GetEconomyScript", SCRIPT_TYPE_INT,
                                         {SETTLEMENT, SCRIPT_TYPE_INT}));
  KeepFirstError(vm, vm.RegisterFunction(&RunEconomyScript, "Settlement::RunEconomyScript", SCRIPT_TYPE_VOID,
                                         {SETTLEMENT, SCRIPT_TYPE_INT}));
  KeepFirstError(vm, vm.RegisterFunction(&EconomyScript, "Settlement::EconomyScript", SCRIPT_TYPE_INT, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettlementGaika, "Settlement::GetGaika",
                                         static_cast<TScriptType>(SCRIPT_TYPE_GAIKA), {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&CancelSupply, "Settlement::CancelSupply", SCRIPT_TYPE_VOID, {SETTLEMENT}));
  return 0;
}

i32 RegisterRepairAllNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(&RepairAll, "Settlement::RepairAll", SCRIPT_TYPE_VOID,
                                         {static_cast<TScriptType>(SCRIPT_TYPE_SETTLEMENT)}));
  return 0;
}
