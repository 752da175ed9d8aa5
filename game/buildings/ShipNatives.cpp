// The script functions of ships and "Settlement::CreateShip".

#include <climits>
#include <cstring>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The unnamed namespace keeps these apart from the constants of the same names in
// SettlementNatives.cpp.
constexpr TScriptType SN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType SN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType SN_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType SN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType SN_UNIT = SCRIPT_TYPE_UNIT;
constexpr TScriptType SN_OBJLIST = SCRIPT_TYPE_OBJLIST;
constexpr TScriptType SN_SETTLEMENT = SCRIPT_TYPE_SETTLEMENT;
constexpr TScriptType SN_SHIP = SCRIPT_TYPE_SHIP;

// The state bytes of the latent calls: the launch holds its start time, exit
// point and a byte; the idle holds what is left of its idle time.
constexpr u16 SHIP_LAUNCH_STATE = 13;
// Room for one i32. Registration passes these sizes to the VM and the handlers subtract the same
// constants to find their arguments, so the two uses must stay equal.
constexpr u16 SHIP_IDLE_STATE = 4;

// A living ship, or null after the invalid-object report.
template <TNativeName NAME>
CVXShip* ShipSelf(const TScriptObjRef& ref) {
  // The last argument asks for a living ship, so a dead one is reported and answers null like an
  // invalid reference.
  return NativeSelf<CVXShip>(ref, NAME.text, true);
}

// A unit argument that names a living unit, else null (no report: the answer
// is the neutral one).
CVXUnit* ShipUnitArg(const TScriptObjRef& ref) {
  // Stays quiet, unlike ShipSelf: a dead or missing unit simply makes the caller do nothing or
  // answer false.
  auto* unit = NativeQuiet<CVXUnit>(ref);
  return unit && !unit->IsDead() ? unit : nullptr;
}

// Null becomes the empty reference, so a search without a result can be pushed directly.
TScriptObjRef ShipRef(const CHandleObject* object) {
  return object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{};
}

TScriptPoint ShipPoint(TPoint p) { return {p.x, p.y}; }

// ------------------------------------------------------------ the launch

i32 ShipShowBuildAnimation(TScriptStack& s, const void*) {
  // A latent call leaves its record on the stack between steps: the ship reference, the point (8
  // bytes), the state (13 bytes: start 4, exit 8, begun 1) and last the first-call byte. Walking
  // back from sp by these sizes finds its start.
  u8* record = s.sp - 1 - SHIP_LAUNCH_STATE - 8 - SCRIPT_REF_SIZE;
  const bool first = s.sp[-1] != 0;
  const TScriptObjRef self = ScriptRefRead(record);
  const TPoint dir = NativePointAt(record + SCRIPT_REF_SIZE);
  u8* stateAt = record + SCRIPT_REF_SIZE + 8;
  TVXShipLaunchState state;
  // The state is copied field by field with memcpy, because it lies at a byte offset that need not
  // be aligned and the struct may hold padding the 13 bytes do not have.
  std::memcpy(&state.start, stateAt, 4);
  state.exit = NativePointAt(stateAt + 4);
  state.begun = stateAt[12];
  CVXShip* ship = ShipSelf<"Ship::ShowBuildAnimation">(self);
  // A true answer from LaunchStep means the launch goes on: the state is written back for the next
  // step and the record stays on the stack. LaunchStep gets g_ScriptSleepOut to set the wait. A
  // ship that died in between is reported and ends the call.
  if (ship && ship->LaunchStep(dir, state, first, g_ScriptSleepOut)) {
    std::memcpy(stateAt, &state.start, 4);
    std::memcpy(stateAt + 4, &state.exit.x, 4);
    std::memcpy(stateAt + 8, &state.exit.y, 4);
    stateAt[12] = state.begun;
    return SCRIPT_LATENT_WAIT;
  }
  // Dropping sp to the start of the record removes arguments, state and first-call byte in one go.
  // That must happen only when the call is finished, since a waiting call needs them again.
  s.sp = record;
  return SCRIPT_CONTINUE;
}

i32 ShipIdle(TScriptStack& s, const void*) {
  u8* record = s.sp - 1 - SHIP_IDLE_STATE - SCRIPT_REF_SIZE;
  const bool first = s.sp[-1] != 0;
  // Being called a second time means the wait is over, so the record is dropped and the script
  // goes on. The ship is not looked at here, so one that died while idling causes no report.
  if (!first) {
    s.sp = record;
    return SCRIPT_CONTINUE;
  }
  // The state reads as the idle time left: the ship idles until a command
  // ends the wait.
  const i32 forever = INT32_MAX;
  std::memcpy(record + SCRIPT_REF_SIZE, &forever, 4);
  // The result of StandIdle is not needed, because the wait below is set either way.
  if (CVXShip* ship = ShipSelf<"Ship::Idle">(ScriptRefRead(record))) (void)ship->StandIdle();
  *g_ScriptSleepOut = -1;
  return SCRIPT_LATENT_WAIT;
}

// ------------------------------------------------------------ boarding

template <TNativeName NAME, void (CVXShip::*ACT)(CVXUnit&)>
i32 ShipUnitAction(TScriptStack& s, const void*) {
  // Both arguments are popped before either is tested, so the stack is balanced on each path. A
  // bad ship is reported even when the unit is bad too; a bad unit alone does nothing, silently.
  CVXUnit* unit = ShipUnitArg(s.PopRef());
  CVXShip* ship = ShipSelf<NAME>(s.PopRef());
  if (ship && unit) (ship->*ACT)(*unit);
  return SCRIPT_CONTINUE;
}

i32 ShipBoardingCancel(TScriptStack& s, const void*) {
  if (CVXShip* ship = ShipSelf<"Ship::NotifyShipBoardingCancel">(s.PopRef())) ship->CancelAllBoarding();
  return SCRIPT_CONTINUE;
}

i32 ShipAreUnitsToBoard(TScriptStack& s, const void*) {
  CVXShip* ship = ShipSelf<"Ship::AreUnitsToBoard">(s.PopRef());
  // The answer comes from PruneBoarding rather than from the size of the list. ShipNumUnitsToBoard
  // counts the handles without that call, so the two need not agree until this one has run.
  s.PushBool(ship && ship->PruneBoarding());
  return SCRIPT_CONTINUE;
}

i32 ShipBestCandidate(TScriptStack& s, const void*) {
  CVXShip* ship = ShipSelf<"Ship::BestCandidateToBoard">(s.PopRef());
  s.PushRef(ShipRef(ship ? ship->BestCandidate() : nullptr));
  return SCRIPT_CONTINUE;
}

i32 ShipBoardUnit(TScriptStack& s, const void*) {
  CVXUnit* unit = ShipUnitArg(s.PopRef());
  CVXShip* ship = ShipSelf<"Ship::BoardUnit">(s.PopRef());
  // The order matters: BoardUnit acts on the game, so it comes last and runs only for a living
  // ship and a living unit within boarding reach. The script gets false if any link fails.
  s.PushBool(ship && unit && ship->IsInBoardingReach(*unit) && ship->BoardUnit(*unit));
  return SCRIPT_CONTINUE;
}

i32 ShipNumUnitsToBoard(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::NumUnitsToBoard">(s.PopRef());
  s.Push<i32>(ship ? static_cast<i32>(ship->unitstoboard.handles.size()) : 0);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ unloading and the load

i32 ShipUnboardUnits(TScriptStack& s, const void*) {
  ObjList* list = ScriptPopObjList(s);
  CVXShip* ship = ShipSelf<"Ship::UnboardUnits">(s.PopRef());
  // The handles are copied into a vector of their own, so unloading does not walk the script's
  // list while units change places.
  if (ship && list) ship->UnboardUnits(std::vector<THandle>(list->handles.begin(), list->handles.end()));
  // Reached for an invalid ship too, so the popped list is released on each path.
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}

i32 ShipUnboardAll(TScriptStack& s, const void*) {
  if (CVXShip* ship = ShipSelf<"Ship::UnboardAllUnits">(s.PopRef())) ship->UnboardAll();
  return SCRIPT_CONTINUE;
}

i32 ShipUnitsCount(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::UnitsCount">(s.PopRef());
  s.Push<i32>(ship ? ship->UnitsCount() : 0);
  return SCRIPT_CONTINUE;
}

i32 ShipUnitsMax(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::UnitsMax">(s.PopRef());
  s.Push<i32>(ship ? ship->UnitsMax() : 0);
  return SCRIPT_CONTINUE;
}

i32 ShipUnitsOnBoard(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::GetUnitsOnBoard">(s.PopRef());
  // Fills a new list, so a script that edits the answer does not change the ship's load. An
  // invalid ship gives an empty list.
  ObjList* list = ScriptNewObjList();
  if (ship) {
    for (THandle h : ship->UnitsAboard()) list->handles.push_back(h);
  }
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

i32 ShipIsBuilding(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::IsBuilding">(s.PopRef());
  // A ship counts as being built while BuildFrame is above 0; an invalid ship answers false.
  s.PushBool(ship && ship->BuildFrame > 0);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ places

i32 ShipFindPointToStay(TScriptStack& s, const void*) {
  CVXShip* ship = ShipSelf<"Ship::FindPointToStay">(s.PopRef());
  // An invalid ship answers (-1, -1), as ShipGetTransPt does, so a script can tell it from a place
  // on the map.
  s.PushPoint(ShipPoint(ship ? ship->FindPointToStay() : TPoint{-1, -1}));
  return SCRIPT_CONTINUE;
}

i32 ShipIsPointInWater(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  // A question about the map alone: it takes no ship, and the script name has no "Ship::" prefix.
  s.PushBool(CVXShip::IsPointInWater({p.x, p.y}));
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ the AI's transport

i32 ShipHasAiTransport(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::HasAiTransport">(s.PopRef());
  // A transport counts as present when its signature text is not empty. Scripts can ask this
  // before using ShipGetTransPt, whose point alone does not say so.
  s.PushBool(ship && !ship->GetAiTransportSig().empty());
  return SCRIPT_CONTINUE;
}

i32 ShipGetTransPt(TScriptStack& s, const void*) {
  const CVXShip* ship = ShipSelf<"Ship::GetTransPt">(s.PopRef());
  s.PushPoint(ShipPoint(ship ? ship->GetAiTransportPoint() : TPoint{-1, -1}));
  return SCRIPT_CONTINUE;
}

i32 ShipApplyAiTransport(TScriptStack& s, const void*) {
  if (CVXShip* ship = ShipSelf<"Ship::ApplyAiTransport">(s.PopRef())) ship->ApplyAiTransport();
  return SCRIPT_CONTINUE;
}

i32 ShipClearAiTransport(TScriptStack& s, const void*) {
  if (CVXShip* ship = ShipSelf<"Ship::ClearAiTransport">(s.PopRef())) ship->ClearAiTransport();
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ settlements

i32 ShipCreateForSettlement(TScriptStack& s, const void*) {
  auto* settlement = ObjectCast<CVXSettlement>(ScriptRefObject(s.PopRef()));
  // Unlike a bad unit in the boarding calls, a bad settlement is reported here. A null from
  // CreateSettlementShip adds no report of its own and reaches the script as the empty reference.
  if (!settlement) NoOpReport("The function '%s' called for an uninitialized or invalid object.", "Settlement::CreateShip");
  s.PushRef(ShipRef(settlement ? CreateSettlementShip(*settlement) : nullptr));
  return SCRIPT_CONTINUE;
}

}  // namespace

// Ties each handler to its script name and types, which must match what the handler pops and
// pushes. The two latent calls also pass their state size, so that the VM reserves the bytes the
// handlers expect in the record. The function answers 0 whatever the single registrations gave.
i32 RegisterShipBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterLatentFunction(&ShipShowBuildAnimation, "Ship::ShowBuildAnimation", SHIP_LAUNCH_STATE,
                                               SN_VOID, {SN_SHIP, SN_POINT}));
  RegisterNative(vm, &ShipUnitAction<"Ship::NotifyBoardUnit", &CVXShip::AddUnitToBoard>, "Ship::NotifyBoardUnit",
                 SN_VOID, {SN_SHIP, SN_UNIT});
  RegisterNative(vm, &ShipUnitAction<"Ship::NotifyBoardUnitCancel", &CVXShip::CancelUnitBoarding>,
                 "Ship::NotifyBoardUnitCancel", SN_VOID, {SN_SHIP, SN_UNIT});
  RegisterNative(vm, &ShipBoardingCancel, "Ship::NotifyShipBoardingCancel", SN_VOID, {SN_SHIP});
  RegisterNative(vm, &ShipAreUnitsToBoard, "Ship::AreUnitsToBoard", SN_BOOL, {SN_SHIP});
  RegisterNative(vm, &ShipBestCandidate, "Ship::BestCandidateToBoard", SN_UNIT, {SN_SHIP});
  RegisterNative(vm, &ShipBoardUnit, "Ship::BoardUnit", SN_BOOL, {SN_SHIP, SN_UNIT});
  RegisterNative(vm, &ShipNumUnitsToBoard, "Ship::NumUnitsToBoard", SN_INT, {SN_SHIP});
  RegisterNative(vm, &ShipUnboardUnits, "Ship::UnboardUnits", SN_VOID, {SN_SHIP, SN_OBJLIST});
  RegisterNative(vm, &ShipUnboardAll, "Ship::UnboardAllUnits", SN_VOID, {SN_SHIP});
  RegisterNative(vm, &ShipUnitsCount, "Ship::UnitsCount", SN_INT, {SN_SHIP});
  RegisterNative(vm, &ShipUnitsMax, "Ship::UnitsMax", SN_INT, {SN_SHIP});
  RegisterNative(vm, &ShipUnitsOnBoard, "Ship::GetUnitsOnBoard", SN_OBJLIST, {SN_SHIP});
  RegisterNative(vm, &ShipIsBuilding, "Ship::IsBuilding", SN_BOOL, {SN_SHIP});
  KeepFirstError(vm, vm.RegisterLatentFunction(&ShipIdle, "Ship::Idle", SHIP_IDLE_STATE, SN_VOID, {SN_SHIP}));
  RegisterNative(vm, &ShipFindPointToStay, "Ship::FindPointToStay", SN_POINT, {SN_SHIP});
  RegisterNative(vm, &ShipIsPointInWater, "IsPointInWater", SN_BOOL, {SN_POINT});
  RegisterNative(vm, &ShipHasAiTransport, "Ship::HasAiTransport", SN_BOOL, {SN_SHIP});
  RegisterNative(vm, &ShipGetTransPt, "Ship::GetTransPt", SN_POINT, {SN_SHIP});
  // These two give their types as one text, result first and then the argument, instead of a type
  // list.
  KeepFirstError(vm, vm.RegisterFunctionSig(&ShipApplyAiTransport, "Ship::ApplyAiTransport", "void, Ship ship"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ShipClearAiTransport, "Ship::ClearAiTransport", "void, Ship ship"));
  RegisterNative(vm, &ShipCreateForSettlement, "Settlement::CreateShip", SN_SHIP, {SN_SETTLEMENT});
  return 0;
}
