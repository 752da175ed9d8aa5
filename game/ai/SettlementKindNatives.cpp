/*
 * Tells scripts about settlements: their kind, their relation to a player, their defences,
 * buildings and suppliers, and which settlements or ruins lie near a point. The natives pop their
 * arguments last one first and, unless declared void, push a neutral answer (false, 0, -1, no
 * object or no point) when the settlement is missing. Searches across the map start from
 * MapSettlements, and both supply natives rest on BestSupplierOf, so they agree on who supplies
 * whom. The gate natives run commands whose scripts can remove objects, so they work from copied
 * handles and look each one up again. FindRuins draws synchronized random numbers, so its tests
 * and their order must be alike on every machine.
 */
#include "game/ai/SettlementKindNatives.h"

#include <limits>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/SiegeSpots.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXBuildingKinds.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType SETTLEMENT = static_cast<TScriptType>(SCRIPT_TYPE_SETTLEMENT);

// The map's settlement list, in order (empty entries null).
std::vector<CVXSettlement*> MapSettlements() {
  // The list is built anew at each call and its pointers own nothing. Empty slots stay in it as
  // null, so each caller tests an entry before using it.
  std::vector<CVXSettlement*> out;
  if (!g_CurrentMap) return out;
  for (const auto& slot : g_CurrentMap->GetSettlements()) out.push_back(ObjectCast<CVXSettlement>(slot.get()));
  return out;
}

// The member buildings by handle, read again at each step: a script run on
// the way may take a building away.
std::vector<THandle> BuildingHandles(const CVXSettlement& settlement) {
  return {settlement.GetBuildings().handles.begin(), settlement.GetBuildings().handles.end()};
}

template <class T>
T* ObjectOf(THandle handle) {
  // HANDLE_NONE is caught before the lookup. The result is also null when the object is of another
  // type, so one test covers a missing and a wrong object.
  return ObjectCast<T>(handle == HANDLE_NONE ? nullptr : HandleGet(handle));
}

// The settlement's central building is, or derives from, the named class.
bool MainBuildingIsKindOf(const CVXSettlement& settlement, const std::string& className) {
  // A settlement without a central building, or whose central building has no script class, is of
  // no kind. A true answer therefore proves that the central building exists, which FindRuins
  // relies on.
  const CVXBuilding* main = settlement.GetCentralBuilding();
  const CVXScriptClass* cls = main ? main->GetScriptClass() : nullptr;
  return cls && cls->IsKindOfName(className.c_str());
}

// Closer than dist, the distance and dist compared without sign.
bool Within(TPoint a, TPoint b, i32 dist) { return PointDistance(a, b) < static_cast<u32>(dist); }

// A null object becomes a reference with HANDLE_NONE, which is how the searches tell a script that
// they found nothing.
void PushObject(TScriptStack& s, const CHandleObject* object) { s.PushRef({object ? object->handle : HANDLE_NONE, 0}); }

// ---- kinds and relations

template <TNativeName NAME, bool (*TEST)(const CVXSettlement*)>
i32 SettleKindNat(TScriptStack& s, const void*) {
  // One body serves all the kind questions; the predicate is a template argument and is called
  // only with a settlement that exists.
  const CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), NAME.text);
  s.PushBool(settlement && TEST(settlement));
  return SCRIPT_CONTINUE;
}

// Independent means owned by either of the two reserved players. The pointer must not be null; the
// caller tests it first.
bool IsIndependent(const CVXSettlement* settlement) {
  const i32 owner = settlement->GetPlayerIndex();
  return owner == SETTLEMENT_RESERVED_PLAYER_A || owner == SETTLEMENT_RESERVED_PLAYER_B;
}

i32 SettleIndependent(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  s.PushBool(settlement && IsIndependent(settlement));
  return SCRIPT_CONTINUE;
}

// How player idPlayer stands to the settlement's owner: 1 own, 2 allied (its
// diplomacy entry for the owner has the ally bit), 4 enemy; 0 for no
// settlement or an id outside 1..16. `allyBit` receives the bit itself.
i32 SettlementRelation(const CVXSettlement* settlement, i32 idPlayer, bool& allyBit) {
  allyBit = false;
  // Script ids count from 1 and player indices from 0: id 3 looks up index 2, and is the owner
  // when the owner's index is 2. The range test comes first, so an id such as 0 never turns into
  // index -1.
  if (!settlement || idPlayer < 1 || idPlayer > PLAYER_COUNT) return 0;
  const i32 owner = settlement->GetPlayerIndex();
  const CVXPlayer* player = g_GamePlayers->PlayerOfIndex(idPlayer - 1);
  // The entry read is the asking player's for the owner, not the owner's for the asking player. An
  // owner index outside the table has no entry, so the bit stays false and the answer becomes 4.
  allyBit = player && owner >= 0 && owner < PLAYER_COUNT && (player->relations[owner] & RELATION_CEASE_FIRE) != 0;
  // Ownership is tested after the bit is set and wins over it, so the owner gets 1 whatever its
  // entry for itself says, while the caller still receives that bit.
  if (owner + 1 == idPlayer) return 1;
  return allyBit ? 2 : 4;
}

enum class ERelationAsk : u8 { OWN, ALLY, ENEMY, REL };

// ASK is fixed when the template is instantiated, and it also fixes the type pushed: an int for
// REL, a bool for the others. The signature each form is registered with has to match.
template <ERelationAsk ASK>
i32 SettleRelation(TScriptStack& s, const void*) {
  const i32 idPlayer = s.Pop<i32>();
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  bool allyBit = false;
  const i32 relation = SettlementRelation(settlement, idPlayer, allyBit);
  switch (ASK) {
    case ERelationAsk::OWN:
      s.PushBool(relation == 1);
      break;
    case ERelationAsk::ALLY:
      // This answer and the enemy one follow the ally bit, not the number that REL gives. For the
      // owner's own settlement they therefore depend on the player's diplomacy entry for itself. A
      // relation of 0 makes both false.
      s.PushBool(relation != 0 && allyBit);
      break;
    case ERelationAsk::ENEMY:
      s.PushBool(relation != 0 && !allyBit);
      break;
    case ERelationAsk::REL:
      s.Push<i32>(relation);
      break;
  }
  return SCRIPT_CONTINUE;
}

i32 SettleCanBeCaptured(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  s.PushBool(settlement && settlement->canBeCaptured != 0);
  return SCRIPT_CONTINUE;
}

i32 SettleMaxPopulation(TScriptStack& s, const void*) {
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::MaxPopulation");
  s.Push<i32>(settlement ? settlement->maxPopulation : 0);
  return SCRIPT_CONTINUE;
}

i32 BuildingIsBarrack(TScriptStack& s, const void*) {
  s.PushBool(IsBarracks(NativeQuiet<CVXBuilding>(s.PopRef())));
  return SCRIPT_CONTINUE;
}

i32 BuildingIsVeryBroken(TScriptStack& s, const void*) {
  const auto* building = NativeQuiet<CVXBuilding>(s.PopRef());
  // Very broken means health below a twentieth of the maximum: with a maximum of 1000 the limit is
  // 50, so 49 is very broken and 50 is not. This is separate from the BUILDING_BROKEN damage state
  // used by the defence counts.
  s.PushBool(building && building->health < building->maxhealth / 20);
  return SCRIPT_CONTINUE;
}

// ---- defences

enum class EDefenceCount : u8 { TOWERS, TOWERS_BROKEN, GATES, GATES_BROKEN };

// The plain counts take in broken buildings too. With four towers of which one is broken, TOWERS
// counts 4 and TOWERS_BROKEN counts 1, so the ones still standing are the difference.
template <EDefenceCount WHAT>
bool Counts(CVXBuilding& building) {
  const bool tower = WHAT == EDefenceCount::TOWERS || WHAT == EDefenceCount::TOWERS_BROKEN;
  const bool broken = WHAT == EDefenceCount::TOWERS_BROKEN || WHAT == EDefenceCount::GATES_BROKEN;
  const bool kind = tower ? IsTower(&building) : ObjectCast<CVXGate>(&building) != nullptr;
  return kind && (!broken || building.GetDamageState() == BUILDING_BROKEN);
}

template <EDefenceCount WHAT, TNativeName NAME>
i32 SettleDefenceCount(TScriptStack& s, const void*) {
  // The towers' counts report an invalid settlement; the gates' do not.
  const bool reported = WHAT == EDefenceCount::TOWERS || WHAT == EDefenceCount::TOWERS_BROKEN;
  // The reference is popped before the choice between the two lookups, so the stack is the same
  // whichever is used.
  const TScriptObjRef ref = s.PopRef();
  const CVXSettlement* settlement =
      reported ? NativeSelf<CVXSettlement>(ref, NAME.text) : NativeQuiet<CVXSettlement>(ref);
  i32 count = 0;
  if (settlement) {
    for (CVXBuilding* building : settlement->GetBuildingObjects()) count += Counts<WHAT>(*building) ? 1 : 0;
  }
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

i32 SettleEvalDefences(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  s.Push<i32>(settlement ? EvalSettlementDefences(*settlement) : 0);
  return SCRIPT_CONTINUE;
}

// Picks the gate with the lowest sum of distance to the point and a fifth of its health, trading a
// longer way against a weaker gate. A gate 300 away with 1000 health scores 500; one 400 away with
// 200 health scores 440 and wins.
i32 SettleBestGate(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  const CVXGate* best = nullptr;
  i64 bestScore = 0;
  if (settlement) {
    for (CVXBuilding* building : settlement->GetBuildingObjects()) {
      const auto* gate = ObjectCast<CVXGate>(building);
      if (!gate) continue;
      // The sum is taken in 64 bits, so a large distance cannot overflow when the health is added.
      const i64 score = i64{PointDistance(gate->GetPos(), {p.x, p.y})} + gate->health / 5;
      // Only a strictly lower score replaces the choice, so between equal gates the first in the
      // building list stays.
      if (!best || score < bestScore) {
        best = gate;
        bestScore = score;
      }
    }
  }
  PushObject(s, best);
  return SCRIPT_CONTINUE;
}

// The spot for a catapult of the class (none: any mover fits).
TPoint CatapultSpot(CVXSettlement* settlement, TScriptPoint p, CVXScriptClass* mover) {
  // Without a settlement the answer is g_NoPoint and no search is made.
  return settlement ? FindSiegeSpot(p.x, p.y, settlement, nullptr, mover) : g_NoPoint;
}

i32 SettleCatapultSpot(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  const TPoint spot = CatapultSpot(NativeQuiet<CVXSettlement>(s.PopRef()), p, nullptr);
  s.PushPoint({spot.x, spot.y});
  return SCRIPT_CONTINUE;
}

// Turns the people's number, 0 to 3, into its catapult class and searches for a spot where that
// class fits. The arguments come off in reverse: people, point, settlement.
i32 SettleCatapultSpotOfPeople(TScriptStack& s, const void*) {
  const i32 race = s.Pop<i32>();
  const TScriptPoint p = s.PopPoint();
  auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  // A people without catapults has no spot.
  CVXScriptClass* mover = race >= 0 && race < 4 && g_SCRegistry
                              ? g_SCRegistry->FindClass(CATAPULT_RACE_CLASSES[static_cast<size_t>(race)])
                              : nullptr;
  // CatapultSpot takes a null class to mean any mover, so a class that was not found has to be
  // stopped here. Passed on, it would give a spot tested for no catapult at all.
  const TPoint spot = mover ? CatapultSpot(settlement, p, mover) : g_NoPoint;
  s.PushPoint({spot.x, spot.y});
  return SCRIPT_CONTINUE;
}

// Clears the commands of each gate that is neither open nor opening, then orders it to open on
// behalf of the settlement's owner. Both steps may run scripts, so the object pointers are not
// trusted across them.
i32 SettleOpenAllGates(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  if (!settlement) return SCRIPT_CONTINUE;
  // The handle and the owner are copied before the loop, because the settlement may be gone after
  // the first gate; from then on its pointer is not used.
  const THandle settlementHandle = settlement->handle;
  const i32 owner = settlement->GetPlayerIndex();
  for (THandle handle : BuildingHandles(*settlement)) {
    auto* gate = ObjectOf<CVXGate>(handle);
    // Gates already open or on their way are skipped, so their current commands are not cleared
    // for nothing.
    if (!gate || gate->IsFullyOpen() || gate->targetState == GATE_OPEN) continue;
    // The command is looked up only when a gate needs it, so a settlement whose gates are all open
    // reports nothing even if the command is absent.
    const TVXCmdInfo* info = AIFindCommand("opengate", nullptr);
    if (!info) {
      NoOpReport("No such command: opengate");
      return SCRIPT_CONTINUE;
    }
    // The old commands go first, since clearing after the dispatch would throw away the new order
    // as well.
    gate->ClearCommands(true);
    // A finish script of the cleared commands may have taken the gate away.
    if (ObjectOf<CVXGate>(handle) == gate) DispatchCmdToObject(handle, *info, g_NoPoint, HANDLE_NONE, true, false, owner);
    // Once the settlement itself is gone the rest of its former gates are left as they are.
    if (!ObjectOf<CVXSettlement>(settlementHandle)) return SCRIPT_CONTINUE;
  }
  return SCRIPT_CONTINUE;
}

// Clears the commands of each gate whose method is not "idle" already. The handle list is copied
// before the first clear, and the settlement is not needed after that, so the loop needs no test
// that it still exists.
i32 SettleIdleAllGates(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  if (!settlement) return SCRIPT_CONTINUE;
  for (THandle handle : BuildingHandles(*settlement)) {
    // Looked up by handle each time: clearing runs the finish scripts.
    if (auto* gate = ObjectOf<CVXGate>(handle); gate && gate->method != "idle") gate->ClearCommands(true);
  }
  return SCRIPT_CONTINUE;
}

// Adds up the value of the units inside the settlement's holder; without a settlement or a holder
// the answer is 0.
i32 SettleUnitsInHolderEval(TScriptStack& s, const void*) {
  const CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::UnitsInHolderEval");
  const CVXHolder* holder = settlement ? settlement->GetHolder() : nullptr;
  i64 sum = 0;
  if (holder) {
    // Each value counts as 16 bits without sign, from 0 to 65535, so no unit lowers the sum: a -1
    // would add 65535. The sum is kept in 64 bits and held within the 32-bit range only when
    // pushed.
    for (THandle unit : holder->unitList.handles) sum += static_cast<u16>(CalcUnitEvalByHandle(unit));
  }
  s.Push<i32>(ClampToI32(sum));
  return SCRIPT_CONTINUE;
}

// ---- buildings and numbering

i32 SettleFindBuilding(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  const CVXSettlement* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::FindBuilding");
  const CVXBuilding* found = nullptr;
  if (settlement) {
    for (CVXBuilding* building : settlement->GetBuildingObjects()) {
      const CVXScriptClass* cls = building->GetScriptClass();
      // Derived classes match too, so a base class name finds any of its kinds. The first match in
      // the building list ends the search.
      if (cls && cls->IsKindOfName(className.c_str())) {
        found = building;
        break;
      }
    }
  }
  PushObject(s, found);
  return SCRIPT_CONTINUE;
}

// Finds the unbroken barracks with the fewest queued commands, provided the queue is shorter than
// the limit. With a limit of 3 and queues of 3, 2 and 1 the first is out and the last is chosen;
// with a limit of 1 only an empty queue would do.
i32 SettleBestBarrack(TScriptStack& s, const void*) {
  // The limit is compared without sign: -1 becomes 4294967295 and so sets practically no limit,
  // while 0 lets no barracks through.
  const u32 limit = static_cast<u32>(s.Pop<i32>());
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  const CVXBarrack* best = nullptr;
  u32 fewest = 0;
  if (settlement) {
    for (CVXBuilding* building : settlement->GetBuildingObjects()) {
      const auto* barrack = ObjectCast<CVXBarrack>(building);
      // The class alone is not enough: the object must also pass IsBarracks, the same test that
      // Building::IsBarrack answers with.
      if (!barrack || !IsBarracks(barrack) || barrack->GetDamageState() == BUILDING_BROKEN) continue;
      const u32 queued = static_cast<u32>(barrack->GetCommandCount());
      // The test on best lets the first candidate in whatever its queue, since fewest still holds
      // 0 then. Equal queues keep the earlier barracks.
      if (queued < limit && (!best || queued < fewest)) {
        best = barrack;
        fewest = queued;
      }
    }
  }
  PushObject(s, best);
  return SCRIPT_CONTINUE;
}

// Gives the settlement's id, or -1 for no settlement. The same id is part of its environment keys,
// and IdxToSet turns it back into the object.
i32 SetToIdx(TScriptStack& s, const void*) {
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  s.Push<i32>(settlement ? settlement->id : -1);
  return SCRIPT_CONTINUE;
}

i32 IdxToSet(TScriptStack& s, const void*) {
  PushObject(s, CVXSettlement::FromId(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

// This is the length of the map's settlement list, empty slots included, so it can be higher than
// the number of settlements that exist. Without a map it is 0.
i32 MaxSetIdx(TScriptStack& s, const void*) {
  s.Push<i32>(g_CurrentMap ? ClampToI32(static_cast<i64>(g_CurrentMap->GetSettlements().size())) : 0);
  return SCRIPT_CONTINUE;
}

// ---- supply and search

i32 SettleBestToSupply(TScriptStack& s, const void*) {
  const CVXSettlement* settlement = AIParamSettlement(s.PopRef(), "Settlement::BestToSupply");
  PushObject(s, settlement ? BestSupplierOf(*settlement) : nullptr);
  return SCRIPT_CONTINUE;
}

// Counts the owner's settlements of the named kind that have this one as their best supplier. Only
// a settlement that passes IsBaseTownhall can supply, so others answer 0 without a search.
i32 SettleSupplyCount(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  const auto* settlement = NativeQuiet<CVXSettlement>(s.PopRef());
  i32 count = 0;
  if (settlement && IsBaseTownhall(settlement)) {
    for (const CVXSettlement* other : MapSettlements()) {
      // The supplier test comes last because it walks the whole map again for each candidate. The
      // settlement itself is not left out: as its own nearest supplier it is counted when its
      // central building is of the named class.
      if (other && other->GetPlayerIndex() == settlement->GetPlayerIndex() &&
          MainBuildingIsKindOf(*other, className) && BestSupplierOf(*other) == settlement) {
        ++count;
      }
    }
  }
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

i32 SettlementCount(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  const i32 dist = s.Pop<i32>();
  const TScriptPoint around = s.PopPoint();
  i32 count = 0;
  for (const CVXSettlement* settlement : MapSettlements()) {
    // The distance must be strictly below dist, so 0 matches nothing, while -1 reads as 4294967295
    // and takes in practically the whole map. Owners play no part in this count.
    if (settlement && Within(settlement->GetCenterPos(), {around.x, around.y}, dist) &&
        MainBuildingIsKindOf(*settlement, className)) {
      ++count;
    }
  }
  s.Push<i32>(count);
  return SCRIPT_CONTINUE;
}

// Chooses at random among the ruins within dist whose minimum level the given level reaches, which
// still hold items and which share the point's LSA. The answer is the central building, not the
// settlement.
i32 FindRuins(TScriptStack& s, const void*) {
  const i32 level = s.Pop<i32>();
  const i32 dist = s.Pop<i32>();
  const TScriptPoint around = s.PopPoint();
  const u16 lsa = GetLSAAtPoint(around.x, around.y);
  const std::string game = g_EnvironmentGame->MapName();
  THandle choice = HANDLE_NONE;
  for (const CVXSettlement* settlement : MapSettlements()) {
    if (!settlement || !Within(settlement->GetCenterPos(), {around.x, around.y}, dist) ||
        !MainBuildingIsKindOf(*settlement, "BaseRuins")) {
      continue;
    }
    // Not null here: the class test above is true only for a settlement that has a central
    // building.
    const CVXBuilding* main = settlement->GetCentralBuilding();
    const i32 minLevel = AIEnvInt(EnvBuildingKey(game, settlement->id, main->handle, "minlevel"));
    // All tests stand before the draw, so one number is drawn per qualifying ruin. Moving a test
    // behind the draw would change how many are drawn and shift the shared sequence for whatever
    // draws next.
    if (level < minLevel || main->GetItemCount() == 0 || GetObjLSA(main) != lsa) continue;
    // Each ruin that qualifies takes the place of the one before on a draw
    // of 1, alike on every machine.
    if (g_CmdGame->SyncRange(0, 1) == 1) choice = main->handle;
  }
  s.PushRef({choice, 0});
  return SCRIPT_CONTINUE;
}

}  // namespace

// Rates the kinds of defence present, not how many there are. Towers give 300, or 1000 when the
// settlement is occupied, meaning units in its holder or barracks among its buildings; a gate adds
// 4000. Three towers with barracks and no gate rate 1000, and with a gate 5000.
i32 EvalSettlementDefences(const CVXSettlement& settlement) {
  const CVXHolder* holder = settlement.GetHolder();
  bool occupied = holder && holder->units > 0;
  bool hasTower = false;
  bool hasGate = false;
  for (CVXBuilding* building : settlement.GetBuildingObjects()) {
    occupied = occupied || IsBarracks(building);
    hasTower = hasTower || IsTower(building);
    hasGate = hasGate || ObjectCast<CVXGate>(building) != nullptr;
  }
  // The sum waits for the end of the loop because barracks may come after the tower in the list.
  // Being occupied adds nothing without a tower.
  return (hasTower ? (occupied ? 1000 : 300) : 0) + (hasGate ? 4000 : 0);
}

// Finds the nearest settlement of the same owner that passes IsBaseTownhall and lies in the same
// LSA. The settlement itself is among the candidates, so one that passes the test is at distance 0
// from itself and normally its own supplier.
CVXSettlement* BestSupplierOf(const CVXSettlement& settlement) {
  const u16 area = g_GlobalAI ? g_GlobalAI->GetSettlementGAIKA(settlement.id) : 0;
  const u16 lsa = GetGAIKALSA(area);
  // An LSA of 0 is taken as no place at all, so no supplier is sought and settlements that also
  // have 0 are never matched with each other.
  if (lsa == 0) return nullptr;
  CVXSettlement* best = nullptr;
  u32 nearest = 0;
  for (CVXSettlement* other : MapSettlements()) {
    if (!other || other->GetPlayerIndex() != settlement.GetPlayerIndex() || !IsBaseTownhall(other)) continue;
    if (GetGAIKALSA(g_GlobalAI->GetSettlementGAIKA(other->id)) != lsa) continue;
    const u32 distance = PointDistance(other->GetCenterPos(), settlement.GetCenterPos());
    // Between suppliers equally far away the earlier in the map's list stays, so the answer
    // depends only on that order.
    if (!best || distance < nearest) {
      best = other;
      nearest = distance;
    }
  }
  return best;
}

// Registered apart from the other kind natives, so a VM that needs it has to be given this call as
// well.
i32 RegisterSettlementHolderEvalNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleUnitsInHolderEval, "Settlement::UnitsInHolderEval",
                                            "int, Settlement s"));
  return 0;
}

// Binds most of the settlement natives. Where a name also stands among the template arguments,
// that text is what the native passes on when it looks up its settlement; the other is the name
// scripts call. The two should be changed together.
i32 RegisterSettlementKindNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  KeepFirstError(vm, vm.RegisterFunction(&SettleDefenceCount<EDefenceCount::TOWERS, "Settlement::NumTowers">,
                                         "Settlement::NumTowers", INT, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleDefenceCount<EDefenceCount::TOWERS_BROKEN, "Settlement::NumTowersBroken">,
                                         "Settlement::NumTowersBroken", INT, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleDefenceCount<EDefenceCount::GATES, "Settlement::NumGates">,
                                         "Settlement::NumGates", INT, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleDefenceCount<EDefenceCount::GATES_BROKEN, "Settlement::NumGatesBroken">,
                                         "Settlement::NumGatesBroken", INT, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleEvalDefences, "Settlement::EvalDefences", INT, {SETTLEMENT}));
  // The table's form takes no people (any spot, no fit test); the people's
  // form tests where its catapult fits.
  KeepFirstError(vm, vm.RegisterFunction(&SettleCatapultSpot, "Settlement::FindCatapultSpot", POINT,
                                         {SETTLEMENT, POINT}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleCatapultSpotOfPeople, "Settlement::FindCatapultSpot",
                                            "point, Settlement s, point pt, int nRace"));
  KeepFirstError(vm, vm.RegisterFunction(&SettleBestGate, "Settlement::BestGate",
                                         static_cast<TScriptType>(SCRIPT_TYPE_GATE), {SETTLEMENT, POINT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleOpenAllGates, "Settlement::OpenAllGates", VOID, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleIdleAllGates, "Settlement::IdleAllGates", VOID, {SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&BuildingIsVeryBroken, "Building::IsVeryBroken", BOOL,
                                         {static_cast<TScriptType>(SCRIPT_TYPE_BUILDING)}));
  KeepFirstError(vm, vm.RegisterFunction(&SettleCanBeCaptured, "Settlement::CanBeCaptured", BOOL, {SETTLEMENT}));
  // A stronghold is whatever passes IsBaseTownhall, the same test that lets a settlement be a
  // supplier in BestSupplierOf.
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsStronghold", &IsBaseTownhall>,
                                            "Settlement::IsStronghold", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsVillage", &IsBaseVillage>,
                                            "Settlement::IsVillage", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsOutpost", &IsOutpost>,
                                            "Settlement::IsOutpost", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleKindNat<"Settlement::IsShipyard", &IsBaseShipyard>,
                                            "Settlement::IsShipyard", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleRelation<ERelationAsk::ALLY>, "Settlement::IsAlly",
                                            "bool, Settlement s, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleRelation<ERelationAsk::ENEMY>, "Settlement::IsEnemy",
                                            "bool, Settlement s, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleRelation<ERelationAsk::OWN>, "Settlement::IsOwn",
                                            "bool, Settlement s, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleIndependent, "Settlement::IsIndependent", "bool, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleRelation<ERelationAsk::REL>, "Settlement::GetRel",
                                            "int, Settlement s, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleMaxPopulation, "Settlement::MaxPopulation", "int, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunction(&SettleSupplyCount, "Settlement::SupplyCount", INT,
                                         {SETTLEMENT, static_cast<TScriptType>(SCRIPT_TYPE_STR)}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleBestToSupply, "Settlement::BestToSupply",
                                            "Settlement, Settlement s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettlementCount, "SettlementCount",
                                            "int, point around, int dist, str class"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&FindRuins, "FindRuins", "Obj, point around, int dist, int level"));
  return 0;
}

// The parameter nMinQueue works as an upper bound: only barracks with fewer queued commands than
// this are considered.
i32 RegisterSettlementBarrackNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleBestBarrack, "Settlement::BestBarrack",
                                            "Barrack, Settlement s, int nMinQueue"));
  return 0;
}

i32 RegisterSettlementFindBuildingNative(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&SettleFindBuilding, "Settlement::FindBuilding",
                                            "Building, Settlement s, str base_class"));
  return 0;
}

// Building::IsBarrack is bound here with the index natives, not with the kinds, so registering the
// kinds alone does not provide it.
i32 RegisterSettlementIndexNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&BuildingIsBarrack, "Building::IsBarrack", "bool, Building b"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SetToIdx, "SetToIdx", "int, Settlement pSet"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&IdxToSet, "IdxToSet", "Settlement, int nSetIdx"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&MaxSetIdx, "MaxSetIdx", "int"));
  return 0;
}
