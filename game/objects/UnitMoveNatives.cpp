// The movement functions of the Unit script type: the latent Goto family,
// Stop and the formation moves, path queries, holders, the army link and the
// walk animations.

#include "game/objects/UnitMoveNatives.h"

#include <algorithm>
#include <cstring>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitNativeForms.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

// Carries out the movement calls that scripts make on a unit: each handler takes its arguments
// from the script stack, finds the unit through UnitNativeSelf, lets CVXUnit do the work and
// leaves the answer on the stack. Latent handlers can run over several rounds, so they read their
// arguments in place through MoveFrameOf and end through MoveFinish. Plain handlers finish in one
// call and pop their arguments last to first. RegisterUnitMoveBindings ties both kinds to their
// script names, and the argument types listed there must agree with the bytes each handler reads.
CVXUnit* UnitNativeSelf(const TScriptObjRef& ref, const char* function, bool live) {
  return NativeSelf<CVXUnit>(ref, function, live);
}

namespace {

constexpr TScriptType MV_INT = SCRIPT_TYPE_INT;
constexpr TScriptType MV_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType MV_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType MV_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType MV_UNIT = SCRIPT_TYPE_UNIT;
constexpr TScriptType MV_VOID = SCRIPT_TYPE_VOID;
constexpr u32 MV_REF = SCRIPT_REF_SIZE;
// The Goto handlers use this size to find their frame and the registrations use it to declare the
// state, so both sides must keep the same value.
constexpr u32 MV_GOTO_STATE = 4;

}  // namespace

// Works downwards from the stack top without popping: one flag byte, then the state, then the
// arguments. For the point form of Goto, state is sp - 5 and args lies MV_REF + 21 bytes below
// that. A wrong argBytes or stateBytes shifts every value read from the frame.
TMoveFrame MoveFrameOf(TScriptStack& s, u32 argBytes, u32 stateBytes) {
  u8* state = s.sp - 1 - stateBytes;
  return {state - argBytes, state, s.sp[-1] != 0};
}

// Turns the outcome of a round into the answer for the script machine. Only a completed call
// touches the stack; WAIT and STOP return with sp where it was.
i32 MoveFinish(TScriptStack& s, const TMoveFrame& frame, const TVXMoveRound& round, bool voidResult) {
  switch (round.kind) {
    // The arguments and state stay on the stack, so the next round finds the same frame with
    // whatever the unit wrote into its state.
    case EMoveRound::WAIT:
      *g_ScriptSleepOut = std::max(1, round.wait);
      return SCRIPT_LATENT_WAIT;
    case EMoveRound::STOP:
      return SCRIPT_STOP;
    // The DONE kinds leave the switch and complete the call below.
    default:
      break;
  }
  // Moving sp back to the first argument drops arguments, state and flag in one step. This has to
  // come before the push, so that the result lands where the arguments began.
  s.sp = frame.args;
  if (!voidResult) s.PushBool(round.kind == EMoveRound::DONE_TRUE);
  return SCRIPT_CONTINUE;
}

namespace {

// ---- the Goto family

// Unit, point, int interval, int range, bool face, int timeout.
template <bool ENTER>
i32 UnitGotoPoint(TScriptStack& s, const void*) {
  // Adds up to 21 bytes after the unit reference: 8 for the point, 4 for the interval, 4 for the
  // range, 1 for the bool and 4 for the timeout.
  constexpr u32 argBytes = MV_REF + 8 + 4 + 4 + 1 + 4;
  const TMoveFrame frame = MoveFrameOf(s, argBytes, MV_GOTO_STATE);
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(frame.args), ENTER ? "Unit::GotoEnter" : "Unit::Goto");
  // Without a unit the call still completes through MoveFinish, so its frame is removed and the
  // script gets false instead of waiting.
  if (!unit) return MoveFinish(s, frame, {EMoveRound::DONE_FALSE, 0}, false);
  // The offsets below follow the argument order without padding: point 0, interval 8, range 12,
  // face 16, timeout 17. A changed argument moves all the later ones.
  const u8* at = frame.args + MV_REF;
  TVXGotoArgs args;
  args.point = NativePointAt(at);
  args.interval = NativeIntAt(at + 8);
  args.range = NativeIntAt(at + 12);
  args.face = at[16] != 0;
  args.timeout = NativeIntAt(at + 17);
  args.enter = ENTER;
  // The state pointer aims into the script stack, so what GotoRound stores there lasts between
  // rounds.
  return MoveFinish(s, frame, unit->GotoRound(args, frame.state, frame.first), false);
}

// Unit, Obj, int interval, [int range,] bool face, int timeout.
template <bool ATTACK>
i32 UnitGotoObject(TScriptStack& s, const void*) {
  constexpr u32 argBytes = MV_REF + MV_REF + 4 + (ATTACK ? 0 : 4) + 1 + 4;
  const TMoveFrame frame = MoveFrameOf(s, argBytes, MV_GOTO_STATE);
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(frame.args), ATTACK ? "Unit::GotoAttack" : "Unit::Goto");
  if (!unit) return MoveFinish(s, frame, {EMoveRound::DONE_FALSE, 0}, false);
  const u8* at = frame.args + MV_REF;
  TVXGotoArgs args;
  args.toObject = true;
  args.attack = ATTACK;
  // Only the handle is taken and nothing is resolved here, so GotoRound receives it even when its
  // object no longer exists.
  args.target = ScriptRefRead(at).handle;
  at += MV_REF;
  args.interval = NativeIntAt(at);
  at += 4;
  // The attack form leaves args.range at the default of TVXGotoArgs. Counted from the interval,
  // face is at byte 8 with a range and at byte 4 without one.
  if (!ATTACK) {
    args.range = NativeIntAt(at);
    at += 4;
  }
  args.face = at[0] != 0;
  args.timeout = NativeIntAt(at + 1);
  return MoveFinish(s, frame, unit->GotoRound(args, frame.state, frame.first), false);
}

i32 UnitStop(TScriptStack& s, const void*) {
  // Stop has no state bytes, so frame.state points at the first-call flag itself and must not be
  // written.
  const TMoveFrame frame = MoveFrameOf(s, MV_REF + 4, 0);
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(frame.args), "Unit::Stop");
  if (!unit) return MoveFinish(s, frame, {EMoveRound::DONE_FALSE, 0}, false);
  return MoveFinish(s, frame, unit->StopRound(NativeIntAt(frame.args + MV_REF), frame.first), false);
}

i32 UnitFormAcceptMove(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, MV_REF, 0);
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(frame.args), "Unit::FormAcceptMove");
  // The last argument marks a void function: the frame is dropped and no bool is pushed, whatever
  // kind the round ends with.
  if (!unit) return MoveFinish(s, frame, {EMoveRound::DONE_FALSE, 0}, true);
  return MoveFinish(s, frame, unit->FormAcceptMoveRound(), true);
}

i32 UnitFormKeepMoving(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, MV_REF + 4, 0);
  CVXUnit* unit = UnitNativeSelf(ScriptRefRead(frame.args), "Unit::FormKeepMoving");
  if (!unit) return MoveFinish(s, frame, {EMoveRound::DONE_FALSE, 0}, true);
  // The first-call flag is the only thing that tells the opening round from later ones here, since
  // the function is registered with no state.
  return MoveFinish(s, frame, unit->FormKeepMovingRound(NativeIntAt(frame.args + MV_REF), frame.first), true);
}

// ---- plain functions

i32 UnitExitHolder(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::ExitHolder");
  // A unit outside a holder is left alone without a report. The script function is void, so the
  // outcome of ExitHolder is dropped.
  if (unit && unit->IsInHolder()) (void)unit->ExitHolder(p.x, p.y);
  return SCRIPT_CONTINUE;
}

i32 UnitEnterHolder(TScriptStack& s, const void*) {
  CHandleObject* target = ScriptRefObject(s.PopRef());
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::EnterHolder");
  // Both references are already popped, so leaving here keeps the stack balanced. A unit that is
  // in a holder does not change to another one; it has to exit first.
  if (!unit || unit->IsInHolder() || !target) return SCRIPT_CONTINUE;
  // A building answers its settlement's holder, a ship its own; a unit
  // target without one gives the holder it is in.
  THandle into = HANDLE_NONE;
  if (auto* object = ObjectCast<CVXScriptObj>(target)) {
    if (CHandleObject* own = object->GetHolder()) into = own->handle;
  }
  if (auto* targetUnit = ObjectCast<CVXUnit>(target); targetUnit && into == HANDLE_NONE) into = targetUnit->holder;
  if (into != HANDLE_NONE) (void)unit->EnterHolder(into, true);
  return SCRIPT_CONTINUE;
}

// Compares the holder handles only, so two units that both have HANDLE_NONE there count as being
// in the same holder. Both references are resolved before the test, so each missing unit gets its
// own report.
i32 UnitSameHolderAs(TScriptStack& s, const void*) {
  CVXUnit* b = UnitNativeSelf(s.PopRef(), "Unit::SameHolderAs");
  CVXUnit* a = UnitNativeSelf(s.PopRef(), "Unit::SameHolderAs");
  s.PushBool(a && b && a->holder == b->holder);
  return SCRIPT_CONTINUE;
}

i32 UnitAttachTo(TScriptStack& s, const void*) {
  auto* leader = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::AttachTo", true);
  // The unit is checked for life by UnitNativeSelf, with a report; a missing or dead leader just
  // gives false.
  s.PushBool(unit && leader && !leader->IsDead() && unit->AttachHero(leader));
  return SCRIPT_CONTINUE;
}

i32 UnitDetachFrom(TScriptStack& s, const void*) {
  auto* leader = ObjectCast<CVXUnit>(ScriptRefObject(s.PopRef()));
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::DetachFrom", true);
  // Detaches only from the leader named in the call. If the unit follows another hero by now, that
  // link stays. The leader may be dead, unlike in AttachTo.
  if (unit && leader && unit->hero == leader->handle) unit->DetachHero();
  return SCRIPT_CONTINUE;
}

// Unit, point or Obj, int radius, int (not used) -> int.
template <bool OBJECT>
i32 UnitPathTo(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  // Arguments come off in reverse order, so the radius follows the unused int and precedes the
  // point or object.
  const i32 radius = s.Pop<i32>();
  TPoint point{0, 0};
  CVXScriptObj* target = nullptr;
  if constexpr (OBJECT) {
    target = ObjectCast<CVXScriptObj>(ScriptRefObject(s.PopRef()));
  } else {
    const TScriptPoint p = s.PopPoint();
    point = {p.x, p.y};
  }
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::PathTo");
  // Two different failures reach the script: -1 for a unit whose target object is missing, and 0
  // when the unit itself is missing.
  i32 length = -1;
  // Both PathTo calls are compiled in either form, which is why point and target exist in both;
  // the null target of the point form is never dereferenced.
  if (unit && (!OBJECT || target)) length = OBJECT ? unit->PathTo(*target, radius) : unit->PathTo(point, radius);
  s.Push<i32>(unit ? length : 0);
  return SCRIPT_CONTINUE;
}

i32 UnitGetUnexploredPoint(TScriptStack& s, const void*) {
  const i32 radius = s.Pop<i32>();
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::GetUnexploredPoint");
  const TPoint p = unit ? unit->GetUnexploredPoint(radius) : g_NoPoint;
  s.PushPoint({p.x, p.y});
  return SCRIPT_CONTINUE;
}

// Gives the speed set in the unit's class, without speedfactor applied. A unit without a class, or
// a class with the value unset, gives 0 so that the unset marker never reaches scripts.
i32 MoveClassSpeed(CVXUnit& unit) {
  const i32 value = unit.GetScriptClass() ? unit.GetScriptClass()->speed : 0;
  return value == CLASS_INT_UNSET ? 0 : value;
}

}  // namespace

// Two entries share the name "Unit::Goto" and differ in their second argument type, point or
// object. Each latent entry repeats the state size its handler passes to MoveFrameOf.
i32 RegisterUnitMoveBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterLatentFunction(UnitGotoPoint<false>, "Unit::Goto", MV_GOTO_STATE, MV_BOOL,
                                               {MV_UNIT, MV_POINT, MV_INT, MV_INT, MV_BOOL, MV_INT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(UnitGotoPoint<true>, "Unit::GotoEnter", MV_GOTO_STATE, MV_BOOL,
                                               {MV_UNIT, MV_POINT, MV_INT, MV_INT, MV_BOOL, MV_INT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(UnitGotoObject<false>, "Unit::Goto", MV_GOTO_STATE, MV_BOOL,
                                               {MV_UNIT, MV_OBJ, MV_INT, MV_INT, MV_BOOL, MV_INT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(UnitGotoObject<true>, "Unit::GotoAttack", MV_GOTO_STATE, MV_BOOL,
                                               {MV_UNIT, MV_OBJ, MV_INT, MV_BOOL, MV_INT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(UnitStop, "Unit::Stop", 0, MV_BOOL, {MV_UNIT, MV_INT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(UnitFormAcceptMove, "Unit::FormAcceptMove", 0, MV_VOID, {MV_UNIT}));
  KeepFirstError(vm,
                 vm.RegisterLatentFunction(UnitFormKeepMoving, "Unit::FormKeepMoving", 0, MV_VOID, {MV_UNIT, MV_INT}));

  UNIT_FORM(vm, IntQuery, "Unit::speed", MoveClassSpeed, MV_INT, MV_UNIT);
  UNIT_FORM(
      vm, IntQuery, "Unit::speed_factor", [](CVXUnit& u) { return u.speedfactor; }, MV_INT, MV_UNIT);
  UNIT_FORM(vm, IntAction, "Unit::SetSpeedFactor", ([](CVXUnit& u, i32 v) { u.speedfactor = v; }), MV_VOID, MV_UNIT,
            MV_INT);
  UNIT_FORM(
      vm, BoolQuery, "Unit::HasPath", [](CVXUnit& u) { return u.HasPathForScript(); }, MV_BOOL, MV_UNIT);
  UNIT_FORM(
      vm, PointQuery, "Unit::dest", [](CVXUnit& u) { return u.GetPathDest(); }, MV_POINT, MV_UNIT);
  UNIT_FORM(
      vm, IntQuery, "Unit::TimeWithoutWalking", [](CVXUnit& u) { return u.TimeWithoutWalking(); }, MV_INT, MV_UNIT);
  UNIT_FORM(
      vm, BoolQuery, "Unit::InHolder", [](CVXUnit& u) { return u.IsInHolder(); }, MV_BOOL, MV_UNIT);
  UNIT_FORM(
      vm, ObjQuery, "Unit::GetHolderSett", [](CVXUnit& u) { return u.GetHolderSettlement(); }, SCRIPT_TYPE_SETTLEMENT,
      MV_UNIT);
  // Being in a holder is not enough: this is true only when GetHolderShip names a ship.
  UNIT_FORM(
      vm, BoolQuery, "Unit::InShip", [](CVXUnit& u) { return u.GetHolderShip() != HANDLE_NONE; }, MV_BOOL, MV_UNIT);
  UNIT_FORM(
      vm, ObjQuery, "Unit::GetShip", [](CVXUnit& u) { return u.GetHolderShip(); }, SCRIPT_TYPE_SHIP, MV_UNIT);
  unit_forms::Register(vm, UnitExitHolder, "Unit::ExitHolder", MV_VOID, {MV_UNIT, MV_POINT});
  unit_forms::Register(vm, UnitEnterHolder, "Unit::EnterHolder", MV_VOID, {MV_UNIT, MV_OBJ});
  UNIT_FORM(
      vm, ObjQuery, "Unit::hero", [](CVXUnit& u) { return static_cast<THandle>(u.hero); }, SCRIPT_TYPE_HERO, MV_UNIT);
  unit_forms::Register(vm, UnitAttachTo, "Unit::AttachTo", MV_BOOL, {MV_UNIT, SCRIPT_TYPE_HERO});
  unit_forms::Register(vm, UnitDetachFrom, "Unit::DetachFrom", MV_VOID, {MV_UNIT, SCRIPT_TYPE_HERO});
  unit_forms::Register(vm, UnitPathTo<false>, "Unit::PathTo", MV_INT, {MV_UNIT, MV_POINT, MV_INT, MV_INT});
  unit_forms::Register(vm, UnitPathTo<true>, "Unit::PathTo", MV_INT, {MV_UNIT, MV_OBJ, MV_INT, MV_INT});
  UNIT_FORM(
      vm, BoolQuery, "Unit::_OnImpassable", [](CVXUnit& u) { return u.IsOnImpassable(); }, MV_BOOL, MV_UNIT);
  unit_forms::Register(vm, UnitGetUnexploredPoint, "Unit::GetUnexploredPoint", MV_POINT, {MV_UNIT, MV_INT});
  UNIT_FORM(
      vm, IntQuery, "Unit::PathLeft", [](CVXUnit& u) { return u.GetPathLeft(); }, MV_INT, MV_UNIT);
  UNIT_FORM(
      vm, ObjQuery, "Unit::GetShipToBoard", [](CVXUnit& u) { return static_cast<THandle>(u.shiptoboard); },
      SCRIPT_TYPE_SHIP, MV_UNIT);
  unit_forms::Register(vm, UnitSameHolderAs, "Unit::SameHolderAs", MV_BOOL, {MV_UNIT, MV_UNIT});
  // SetEntering and GetEntering work on the single bit UNITFLAG_ENTERING; nothing else on the unit
  // is changed by these lambdas.
  UNIT_FORM(vm, BoolAction, "Unit::SetEntering", ([](CVXUnit& u, bool on) { (void)u.SetFlag(UNITFLAG_ENTERING, on); }),
            MV_VOID, MV_UNIT, MV_BOOL);
  UNIT_FORM(
      vm, BoolQuery, "Unit::GetEntering", [](CVXUnit& u) { return u.HasFlag(UNITFLAG_ENTERING) != 0; }, MV_BOOL,
      MV_UNIT);
  // Scripts count walk animations from 1 and the unit from 0, so a script's 1 becomes 0 and its 0
  // becomes -1. The subtraction is unsigned because the smallest i32 minus 1 would overflow as a
  // signed value.
  UNIT_FORM(vm, IntAction, "Unit::SetWalkAnim",
            ([](CVXUnit& u, i32 n) { u.SetWalkAnim(static_cast<i32>(static_cast<u32>(n) - 1u)); }), MV_VOID, MV_UNIT,
            MV_INT);
  // The form without a number passes 0 directly, which equals a script's SetWalkAnim(1).
  UNIT_FORM(
      vm, VoidAction, "Unit::SetWalkAnim", [](CVXUnit& u) { u.SetWalkAnim(0); }, MV_VOID, MV_UNIT);
  UNIT_FORM(
      vm, VoidAction, "Unit::SetCarryWaterAnim", [](CVXUnit& u) { u.SetCarryWaterAnim(); }, MV_VOID, MV_UNIT);
  UNIT_FORM(
      vm, VoidAction, "Unit::SetCarryGoodsAnim", [](CVXUnit& u) { u.SetCarryGoodsAnim(); }, MV_VOID, MV_UNIT);
  UNIT_FORM(
      vm, BoolQuery, "Unit::DoCarryNothing", [](CVXUnit& u) { return u.walkanim == 0; }, MV_BOOL, MV_UNIT);
  UNIT_FORM(
      vm, VoidAction, "Unit::Disappear", [](CVXUnit& u) { u.Disappear(); }, MV_VOID, MV_UNIT);
  UNIT_FORM(
      vm, PointQuery, "Unit::PathDestFound", [](CVXUnit& u) { return u.GetPathDestFound(); }, MV_POINT, MV_UNIT);
  return 0;
}
