// The script functions of the Druid type (the game's registrar slot "druid
// functions"). A druid that names no living object answers no object and
// changes nothing; so does a building or unit argument that names none.

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitKinds.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType DN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType DN_UNIT = SCRIPT_TYPE_UNIT;
constexpr TScriptType DN_BUILDING = SCRIPT_TYPE_BUILDING;
constexpr TScriptType DN_DRUID = SCRIPT_TYPE_DRUID;
constexpr TScriptType DN_VOID = SCRIPT_TYPE_VOID;

// The living druid a reference names, or null (reported).
CVXDruid* DruidSelf(const TScriptObjRef& ref, const char* function) {
  return NativeSelf<CVXDruid>(ref, function, true);
}

void DruidPushUnit(TScriptStack& s, THandle found) { s.PushRef({found, 0}); }

// Druid, int mode[, int range]: the search of the mode; without a range the
// druid's sight.
template <bool RANGE>
i32 DruidFindUnit2HTL(TScriptStack& s, const void*) {
  const i32 searchRange = RANGE ? s.Pop<i32>() : 0;
  const i32 mode = s.Pop<i32>();
  const CVXDruid* druid = DruidSelf(s.PopRef(), "Druid::FindUnit2HTL");
  DruidPushUnit(s, druid ? druid->FindPatientOrPeer(mode, RANGE ? searchRange : druid->sight) : HANDLE_NONE);
  return SCRIPT_CONTINUE;
}

// Druid, int level[, int range].
template <bool RANGE>
i32 DruidFindUnitBelowLevel(TScriptStack& s, const void*) {
  const i32 searchRange = RANGE ? s.Pop<i32>() : 0;
  const i32 level = s.Pop<i32>();
  const CVXDruid* druid = DruidSelf(s.PopRef(), "Druid::FindUnitBelowILevel");
  DruidPushUnit(s, druid ? druid->FindUnitBelowLevel(level, RANGE ? searchRange : druid->sight) : HANDLE_NONE);
  return SCRIPT_CONTINUE;
}

i32 DruidSetStonehenge(TScriptStack& s, const void*) {
  const auto* building = NativeQuiet<CVXScriptObj>(s.PopRef());
  CVXDruid* druid = DruidSelf(s.PopRef(), "Druid::SetStonehenge");
  if (druid && building && (building->dwFlags & MAPOBJ_BUILDING)) druid->stonehenge_handle = building->handle;
  return SCRIPT_CONTINUE;
}

i32 DruidGetJupiterAngerTarget(TScriptStack& s, const void*) {
  const CVXDruid* druid = DruidSelf(s.PopRef(), "Druid::GetJupiterAngerTarget");
  const auto* attacker = druid ? ObjectCast<CVXUnit>(HandleGet(druid->last_attacker)) : nullptr;
  DruidPushUnit(s, attacker ? attacker->handle : HANDLE_NONE);
  return SCRIPT_CONTINUE;
}

// A unit argument that names no unit clears the target.
i32 DruidSetJupiterAngerTarget(TScriptStack& s, const void*) {
  const auto* unit = NativeQuiet<CVXUnit>(s.PopRef());
  CVXDruid* druid = DruidSelf(s.PopRef(), "Druid::SetJupiterAngerTarget");
  if (druid) druid->last_attacker = unit ? unit->handle : HANDLE_NONE;
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterDruidBindings(CScriptVM& vm) {
  RegisterNative(vm, DruidFindUnit2HTL<false>, "Druid::FindUnit2HTL", DN_UNIT, {DN_DRUID, DN_INT});
  RegisterNative(vm, DruidFindUnit2HTL<true>, "Druid::FindUnit2HTL", DN_UNIT, {DN_DRUID, DN_INT, DN_INT});
  RegisterNative(vm, DruidFindUnitBelowLevel<false>, "Druid::FindUnitBelowILevel", DN_UNIT, {DN_DRUID, DN_INT});
  RegisterNative(vm, DruidFindUnitBelowLevel<true>, "Druid::FindUnitBelowILevel", DN_UNIT,
                 {DN_DRUID, DN_INT, DN_INT});
  RegisterNative(vm, DruidSetStonehenge, "Druid::SetStonehenge", DN_VOID, {DN_DRUID, DN_BUILDING});
  RegisterNative(vm, DruidGetJupiterAngerTarget, "Druid::GetJupiterAngerTarget", DN_UNIT, {DN_DRUID});
  RegisterNative(vm, DruidSetJupiterAngerTarget, "Druid::SetJupiterAngerTarget", DN_VOID, {DN_DRUID, DN_UNIT});
  return 0;
}
