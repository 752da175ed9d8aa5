// The script functions of the type Flying ("Flying::PlayAnim", the flock's
// choices) and the general direction and terrain functions registered with
// them ("GetTerrainHeight", "GetVecByDir", "GetAngleByDir", "GetDirByAngle",
// "MapSize", "Unit::GetAnimDuration", "Unit::dir", "OnLeft").
//
// Arguments are checked: a Flying or Unit that names no object answers the
// neutral value of its function; points given to the map functions are
// clamped into the map; a point reference that does not resolve is left
// alone.

#include <algorithm>
#include <cstring>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitMoveNatives.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType FL_INT = SCRIPT_TYPE_INT;
constexpr TScriptType FL_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType FL_POINT_REF = SCRIPT_TYPE_POINT | SCRIPT_TYPE_REF;
constexpr TScriptType FL_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType FL_UNIT = SCRIPT_TYPE_UNIT;
constexpr TScriptType FL_FLYING = SCRIPT_TYPE_FLYING;
constexpr TScriptType FL_VOID = SCRIPT_TYPE_VOID;
// "Flying::PlayAnim": Flying, int anim, point dest, int z.
constexpr u32 FL_PLAYANIM_ANIM = SCRIPT_REF_SIZE;
constexpr u32 FL_PLAYANIM_DEST = SCRIPT_REF_SIZE + 4;
constexpr u32 FL_PLAYANIM_Z = SCRIPT_REF_SIZE + 12;
constexpr u32 FL_PLAYANIM_ARGS = SCRIPT_REF_SIZE + 16;
constexpr u32 FL_POINT_SIZE = 8;

CVXFlyingUnit* FlyingSelf(const TScriptObjRef& ref, const char* function) {
  return NativeSelf<CVXFlyingUnit>(ref, function);
}

void FlyingPushPoint(TScriptStack& s, TPoint p) { s.PushPoint({p.x, p.y}); }

// The animation of the unit's entity, or null when it has none of that number.
const TVXEntityDesc::TAnim* FlyingAnim(const TVXEntityDesc* entity, i32 anim) {
  if (!entity || anim < 0 || anim >= static_cast<i32>(TVXEntityDesc::ANIM_SLOTS)) return nullptr;
  const TVXEntityDesc::TAnim& record = entity->anims[static_cast<u32>(anim)];
  return record.present ? &record : nullptr;
}

// ---- Flying

// Latent: the first call starts the step and sleeps to its end; the call
// that wakes applies a landing that is due and ends.
i32 FlyingPlayAnim(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, FL_PLAYANIM_ARGS, 0);
  const auto finish = [&] {
    s.sp = frame.args;
    return SCRIPT_CONTINUE;
  };
  CVXFlyingUnit* unit = FlyingSelf(ScriptRefRead(frame.args), "Flying::PlayAnim");
  if (!unit) return finish();
  const i32 anim = NativeIntAt(frame.args + FL_PLAYANIM_ANIM);
  const TPoint dest = NativePointAt(frame.args + FL_PLAYANIM_DEST);
  const i32 height = NativeIntAt(frame.args + FL_PLAYANIM_Z);
  if (height < FLYING_Z_GROUND || height > FLYING_Z_MAX) {
    NoOpReport("Invalid Z value specified in function 'Flying::PlayAnim' (must be between -1 and 1024)");
    return finish();
  }
  if (!FlyingAnim(unit->GetEntity(), anim)) {
    NoOpReport("Invalid animation specified in function 'Flying::PlayAnim'!");
    return finish();
  }
  if (!frame.first) {
    unit->ApplyDueStepEnd();
    return finish();
  }
  const u32 wait = unit->StartFlightStep(anim, dest, height);
  *g_ScriptSleepOut = static_cast<i32>(std::clamp<u32>(wait, 1, INT32_MAX));
  return SCRIPT_LATENT_WAIT;
}

template <bool LANDING>
i32 FlyingAirTest(TScriptStack& s, const void*) {
  const CVXFlyingUnit* unit = FlyingSelf(s.PopRef(), LANDING ? "Flying::IsLanding" : "Flying::IsInAir");
  s.PushBool(unit && (LANDING ? unit->IsLanding() : unit->IsInAir()));
  return SCRIPT_CONTINUE;
}

i32 FlyingZ(TScriptStack& s, const void*) {
  const CVXFlyingUnit* unit = FlyingSelf(s.PopRef(), "Flying::z");
  s.Push<i32>(unit ? unit->GetZ() : 0);
  return SCRIPT_CONTINUE;
}

template <bool LANDING>
i32 FlyingPickPoint(TScriptStack& s, const void*) {
  const i32 distance = s.Pop<i32>();
  CVXFlyingUnit* unit = FlyingSelf(s.PopRef(), LANDING ? "Flying::PickLandingPoint" : "Flying::PickFlyingPoint");
  TPoint p{0, 0};
  if (unit) p = LANDING ? unit->PickLandingPoint(distance) : unit->PickFlyingPoint(distance);
  FlyingPushPoint(s, p);
  return SCRIPT_CONTINUE;
}

i32 FlyingFindNearBird(TScriptStack& s, const void*) {
  CVXFlyingUnit* unit = FlyingSelf(s.PopRef(), "Flying::FindNearBird");
  CVXMapObj* bird = unit ? unit->FindNearBird() : nullptr;
  s.PushRef(bird ? TScriptObjRef{bird->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

i32 FlyingAdjustFlyDir(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  const CVXFlyingUnit* unit = FlyingSelf(s.PopRef(), "Flying::AdjustFlyDir");
  u8* at = unit ? ScriptRefPlainAddress(ref, FL_POINT_SIZE) : nullptr;
  if (!at) return SCRIPT_CONTINUE;
  TPoint v = NativePointAt(at);
  unit->AdjustFlyDir(v);
  std::memcpy(at, &v.x, 4);
  std::memcpy(at + 4, &v.y, 4);
  return SCRIPT_CONTINUE;
}

// ---- general

i32 GetTerrainHeight(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  i32 height = 0;
  if (g_CurrentMap) {
    const TRect& b = g_CurrentMap->GetBounds();
    height = g_CurrentMap->GetHeightAt({std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)});
  }
  s.Push<i32>(height);
  return SCRIPT_CONTINUE;
}

i32 GetVecByDir(TScriptStack& s, const void*) {
  const i32 length = s.Pop<i32>();
  const TScriptPoint v = s.PopPoint();
  FlyingPushPoint(s, ScaleVector({v.x, v.y}, length, {0, 0}));
  return SCRIPT_CONTINUE;
}

i32 GetAngleByDir(TScriptStack& s, const void*) {
  const TScriptPoint v = s.PopPoint();
  s.Push<i32>(GetVectorAngle(v.x, v.y));
  return SCRIPT_CONTINUE;
}

i32 GetDirByAngleNative(TScriptStack& s, const void*) {
  FlyingPushPoint(s, GetDirByAngle(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

i32 MapSize(TScriptStack& s, const void*) {
  s.Push<i32>(g_CurrentMap ? g_CurrentMap->GetBounds().right : 0);
  return SCRIPT_CONTINUE;
}

// Any unit: the duration of the class entity's animation; 0 for no unit or
// an animation the entity does not have.
i32 UnitGetAnimDuration(TScriptStack& s, const void*) {
  const i32 anim = s.Pop<i32>();
  const CVXUnit* unit = NativeSelf<CVXUnit>(s.PopRef(), "Unit::GetAnimDuration");
  CVXScriptClass* scriptClass = unit ? unit->GetScriptClass() : nullptr;
  const TVXEntityDesc::TAnim* record = scriptClass ? FlyingAnim(scriptClass->GetEntity(), anim) : nullptr;
  s.Push<i32>(record ? static_cast<i32>(std::min<u32>(record->duration, INT32_MAX)) : 0);
  return SCRIPT_CONTINUE;
}

// Any unit: its direction vector; (-1, -1) for no unit.
i32 UnitDir(TScriptStack& s, const void*) {
  const CVXUnit* unit = NativeSelf<CVXUnit>(s.PopRef(), "Unit::dir");
  FlyingPushPoint(s, unit ? unit->GetDirection() : g_NoPoint);
  return SCRIPT_CONTINUE;
}

// b points to the left of a on the map (whose y axis grows downwards).
i32 OnLeft(TScriptStack& s, const void*) {
  const TScriptPoint b = s.PopPoint();
  const TScriptPoint a = s.PopPoint();
  s.PushBool(i64{b.x} * a.y - i64{b.y} * a.x > 0);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterFlyingBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterLatentFunction(FlyingPlayAnim, "Flying::PlayAnim", 0, FL_VOID,
                                               {FL_FLYING, FL_INT, FL_POINT, FL_INT}));
  RegisterNative(vm, FlyingAirTest<false>, "Flying::IsInAir", FL_BOOL, {FL_FLYING});
  RegisterNative(vm, FlyingAirTest<true>, "Flying::IsLanding", FL_BOOL, {FL_FLYING});
  RegisterNative(vm, FlyingZ, "Flying::z", FL_INT, {FL_FLYING});
  RegisterNative(vm, FlyingPickPoint<false>, "Flying::PickFlyingPoint", FL_POINT, {FL_FLYING, FL_INT});
  RegisterNative(vm, FlyingPickPoint<true>, "Flying::PickLandingPoint", FL_POINT, {FL_FLYING, FL_INT});
  RegisterNative(vm, FlyingFindNearBird, "Flying::FindNearBird", FL_FLYING, {FL_FLYING});
  RegisterNative(vm, FlyingAdjustFlyDir, "Flying::AdjustFlyDir", FL_VOID, {FL_FLYING, FL_POINT_REF});
  RegisterNative(vm, GetTerrainHeight, "GetTerrainHeight", FL_INT, {FL_POINT});
  RegisterNative(vm, GetVecByDir, "GetVecByDir", FL_POINT, {FL_POINT, FL_INT});
  RegisterNative(vm, GetAngleByDir, "GetAngleByDir", FL_INT, {FL_POINT});
  RegisterNative(vm, GetDirByAngleNative, "GetDirByAngle", FL_POINT, {FL_INT});
  RegisterNative(vm, MapSize, "MapSize", FL_INT, {});
  RegisterNative(vm, UnitGetAnimDuration, "Unit::GetAnimDuration", FL_INT, {FL_UNIT, FL_INT});
  RegisterNative(vm, UnitDir, "Unit::dir", FL_POINT, {FL_UNIT});
  RegisterNative(vm, OnLeft, "OnLeft", FL_BOOL, {FL_POINT, FL_POINT});
  return 0;
}
