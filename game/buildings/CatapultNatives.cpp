// The script functions of catapults.

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXCatapult.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType CN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType CN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType CN_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType CN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType CN_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType CN_CATAPULT = SCRIPT_TYPE_CATAPULT;

// A null object becomes the default reference, so natives can pass on a failed placement or an
// empty search without testing it first.
TScriptObjRef CatRef(const CHandleObject* object) {
  return object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{};
}

// The script name is a template argument, so each native hands NativeSelf its own name for the
// report on a bad reference. After that report the result is null, and the callers must still push
// their answer.
template <TNativeName NAME>
CVXCatapult* CatSelf(const TScriptObjRef& ref) {
  return NativeSelf<CVXCatapult>(ref, NAME.text);
}

// Converts the game's point to the script's point; CatAttackPoint and CatLatentStart deal with the
// other direction.
TScriptPoint CatPoint(TPoint p) { return {p.x, p.y}; }

// ------------------------------------------------------------ placing and building

i32 CatPlace(TScriptStack& s, const void*) {
  // Arguments come off in the reverse of their registered order, race first and x last. All four
  // are ints, so the registration cannot reveal a swapped pair.
  const i32 race = s.Pop<i32>();
  const i32 player = s.Pop<i32>();
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  // Scripts count players from 1; a player outside 1..16 or a race outside
  // 0..3 places nothing.
  CVXCatapult* made = player >= 1 ? PlaceCatapult(x, y, player - 1, race) : nullptr;
  // Something is pushed on failure too: the script gets the null reference.
  s.PushRef(CatRef(made));
  return SCRIPT_CONTINUE;
}

// A reference that names no catapult is reported and answers false, the same as one still being
// built.
i32 CatIsBuilt(TScriptStack& s, const void*) {
  const CVXCatapult* catapult = CatSelf<"Catapult::IsBuilt">(s.PopRef());
  s.PushBool(catapult && catapult->built != 0);
  return SCRIPT_CONTINUE;
}

i32 CatSetBuilt(TScriptStack& s, const void*) {
  if (CVXCatapult* catapult = CatSelf<"Catapult::SetBuilt">(s.PopRef())) catapult->SetBuilt();
  return SCRIPT_CONTINUE;
}

// The progress lies above the reference and must be popped first, even if the reference then turns
// out to be bad.
i32 CatSetBuildFrame(TScriptStack& s, const void*) {
  const i32 progress = s.Pop<i32>();
  if (CVXCatapult* catapult = CatSelf<"Catapult::SetBuildFrame">(s.PopRef())) catapult->SetBuildFrame(progress);
  return SCRIPT_CONTINUE;
}

// Works on the point alone. There is no catapult argument, so no reference is checked and nothing
// is reported.
i32 CatAttackPoint(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  s.PushPoint(CatPoint(CatapultAttackPoint({p.x, p.y})));
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ turning and throwing

// The latent calls: (catapult, point) below the state byte. The call starts
// the turn or the throw and, when it has to wait, ends the slice with the
// script suspended until the catapult resumes its command script.
template <TNativeName NAME, bool (CVXCatapult::*START)(TPoint)>
i32 CatLatentStart(TScriptStack& s, const void*) {
  // From the top down lie one state byte, the point as two 4-byte values and the reference.
  // Stepping back over all of them gives the start of the reference; the point begins
  // SCRIPT_REF_SIZE bytes later.
  u8* record = s.sp - 1 - SCRIPT_REF_SIZE - 2 * 4;
  const TScriptObjRef self = ScriptRefRead(record);
  const TPoint p = NativePointAt(record + SCRIPT_REF_SIZE);
  // The arguments are dropped here, after both have been read and before any return, so the stack
  // is the same whether the call goes on or suspends. The function is void and pushes nothing.
  s.sp = record;
  CVXCatapult* catapult = CatSelf<NAME>(self);
  // START answers true when the script has to wait. A bad reference goes on at once, since
  // suspending would leave the script with no catapult to resume it.
  if (!catapult || !(catapult->*START)(p)) return SCRIPT_CONTINUE;
  return SCRIPT_LATENT_SUSPEND;
}

// ------------------------------------------------------------ aiming

i32 CatBestTarget(TScriptStack& s, const void*) {
  CVXCatapult* catapult = CatSelf<"Catapult::BestTarget">(s.PopRef());
  // Both a bad reference and a catapult that finds no target give the null reference; only the
  // first is reported.
  s.PushRef(CatRef(catapult ? catapult->BestTarget() : nullptr));
  return SCRIPT_CONTINUE;
}

i32 CatPointOnTarget(TScriptStack& s, const void*) {
  // The target was pushed last and is popped first. It is an argument, so a bad one is not
  // reported, unlike a bad catapult. Both references leave the stack before either is tested.
  auto* target = NativeQuiet<CVXScriptObj>(s.PopRef());
  CVXCatapult* catapult = CatSelf<"Catapult::GetPointOnTarget">(s.PopRef());
  // The point (0, 0) is the answer when either object is missing.
  TPoint p{0, 0};
  if (catapult && target) p = catapult->GetPointOnTarget(*target);
  s.PushPoint(CatPoint(p));
  return SCRIPT_CONTINUE;
}

i32 CatInRange(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  const CVXCatapult* catapult = CatSelf<"Catapult::InRange">(s.PopRef());
  s.PushBool(catapult && catapult->IsPointInRange(p.x, p.y));
  return SCRIPT_CONTINUE;
}

i32 CatAttackWait(TScriptStack& s, const void*) {
  CVXCatapult* catapult = CatSelf<"Catapult::AttackWait">(s.PopRef());
  // Without a catapult the wait is 0, so a script that sleeps for the answer is not held up.
  s.Push(catapult ? catapult->AttackWait() : 0);
  return SCRIPT_CONTINUE;
}

i32 CatEscape(TScriptStack& s, const void*) {
  CVXCatapult* catapult = CatSelf<"Catapult::CalcEscapeDirection">(s.PopRef());
  s.PushPoint(CatPoint(catapult ? catapult->CalcEscapeDirection() : TPoint{0, 0}));
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ targets

i32 CatCurrentTarget(TScriptStack& s, const void*) {
  const CVXCatapult* catapult = CatSelf<"Catapult::GetCurrentTarget">(s.PopRef());
  // The stored handle is wrapped without looking its object up. The reference tells which target
  // is set, not that the target still exists.
  s.PushRef(catapult && catapult->target != HANDLE_NONE ? TScriptObjRef{catapult->target, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 CatSetTarget(TScriptStack& s, const void*) {
  const auto* object = NativeQuiet<CVXScriptObj>(s.PopRef());
  if (CVXCatapult* catapult = CatSelf<"Catapult::SetTarget">(s.PopRef())) {
    // A target that names no object stores HANDLE_NONE, which has the same effect as
    // Catapult::ClearTarget.
    catapult->SetTarget(object ? object->handle : HANDLE_NONE);
  }
  return SCRIPT_CONTINUE;
}

i32 CatClearTarget(TScriptStack& s, const void*) {
  if (CVXCatapult* catapult = CatSelf<"Catapult::ClearTarget">(s.PopRef())) catapult->SetTarget(HANDLE_NONE);
  return SCRIPT_CONTINUE;
}

i32 CatClearTowerTarget(TScriptStack& s, const void*) {
  if (CVXCatapult* catapult = CatSelf<"Catapult::ClearTowerTarget">(s.PopRef())) catapult->ClearTowerTarget();
  return SCRIPT_CONTINUE;
}

}  // namespace

// Each type list gives the arguments in push order, and the native above pops them in reverse, so
// a change to one needs the same change in the other. The result is 0 whatever happens; errors of
// the latent registrations go to KeepFirstError.
i32 RegisterCatapultBindings(CScriptVM& vm) {
  RegisterNative(vm, &CatPlace, "PlaceCatapult", CN_CATAPULT, {CN_INT, CN_INT, CN_INT, CN_INT});
  RegisterNative(vm, &CatIsBuilt, "Catapult::IsBuilt", CN_BOOL, {CN_CATAPULT});
  RegisterNative(vm, &CatSetBuilt, "Catapult::SetBuilt", CN_VOID, {CN_CATAPULT});
  RegisterNative(vm, &CatSetBuildFrame, "Catapult::SetBuildFrame", CN_VOID, {CN_CATAPULT, CN_INT});
  RegisterNative(vm, &CatAttackPoint, "GetCatapultAttackPoint", CN_POINT, {CN_POINT});
  // Latent functions are called with a state byte on top of their arguments. CatLatentStart counts
  // its offsets for exactly this list, a catapult and a point, so another signature needs another
  // body.
  KeepFirstError(vm, vm.RegisterLatentFunction(&CatLatentStart<"Catapult::RotateTo", &CVXCatapult::RotateTo>,
                                               "Catapult::RotateTo", 0, CN_VOID, {CN_CATAPULT, CN_POINT}));
  KeepFirstError(vm, vm.RegisterLatentFunction(&CatLatentStart<"Catapult::Attack", &CVXCatapult::Attack>,
                                               "Catapult::Attack", 0, CN_VOID, {CN_CATAPULT, CN_POINT}));
  RegisterNative(vm, &CatBestTarget, "Catapult::BestTarget", CN_OBJ, {CN_CATAPULT});
  RegisterNative(vm, &CatPointOnTarget, "Catapult::GetPointOnTarget", CN_POINT, {CN_CATAPULT, CN_OBJ});
  RegisterNative(vm, &CatInRange, "Catapult::InRange", CN_BOOL, {CN_CATAPULT, CN_POINT});
  RegisterNative(vm, &CatAttackWait, "Catapult::AttackWait", CN_INT, {CN_CATAPULT});
  RegisterNative(vm, &CatEscape, "Catapult::CalcEscapeDirection", CN_POINT, {CN_CATAPULT});
  RegisterNative(vm, &CatCurrentTarget, "Catapult::GetCurrentTarget", CN_OBJ, {CN_CATAPULT});
  RegisterNative(vm, &CatSetTarget, "Catapult::SetTarget", CN_VOID, {CN_CATAPULT, CN_OBJ});
  RegisterNative(vm, &CatClearTarget, "Catapult::ClearTarget", CN_VOID, {CN_CATAPULT});
  RegisterNative(vm, &CatClearTowerTarget, "Catapult::ClearTowerTarget", CN_VOID, {CN_CATAPULT});
  return 0;
}
