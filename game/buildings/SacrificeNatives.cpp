// The script functions of the Sacrifice type (the game's registrar slot
// "sacrifice functions"). A sacrifice argument that names no sacrifice is
// reported and gives the function's neutral answer; a druid argument that
// names no living druid changes nothing.

#include <algorithm>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXSacrifice.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitMoveNatives.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType SN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType SN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType SN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType SN_DRUID = SCRIPT_TYPE_DRUID;
constexpr TScriptType SN_SACRIFICE = SCRIPT_TYPE_SACRIFICE;
constexpr TScriptType SN_OBJLIST = SCRIPT_TYPE_OBJLIST;
constexpr u32 SN_REF = SCRIPT_REF_SIZE;

// The sacrifice a reference names, or null after the report naming `function`.
CVXSacrifice* SacrificeSelf(const TScriptObjRef& ref, const char* function) {
  return NativeSelf<CVXSacrifice>(ref, function);
}

// A living druid, or null (no report: the druid is an argument, not the object).
CVXDruid* SacrificeLiveDruid(const TScriptObjRef& ref) {
  CVXDruid* druid = NativeQuiet<CVXDruid>(ref);
  return druid && !druid->IsDead() ? druid : nullptr;
}

// Sacrifice, Druid, int duration.
i32 SacrificeAddDruid(TScriptStack& s, const void*) {
  const i32 duration = s.Pop<i32>();
  CVXDruid* druid = SacrificeLiveDruid(s.PopRef());
  CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::AddUnit");
  bool added = false;
  if (sacrifice && druid) {
    const i64 until = i64{sacrifice->NowTime()} + duration;
    added = sacrifice->AddDruid(*druid, static_cast<i32>(std::clamp<i64>(until, INT32_MIN, INT32_MAX)));
  }
  s.PushBool(added);
  return SCRIPT_CONTINUE;
}

// Sacrifice, Druid.
i32 SacrificeRemoveDruid(TScriptStack& s, const void*) {
  CVXDruid* druid = NativeQuiet<CVXDruid>(s.PopRef());
  CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::RemoveUnit");
  if (sacrifice && druid) sacrifice->RemoveDruid(*druid);
  return SCRIPT_CONTINUE;
}

// Sacrifice, int amount, int time, bool wait: latent. With wait the first
// call sleeps for the time; the consumption is made when the call goes on.
i32 SacrificeConsume(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, SN_REF + 4 + 4 + 1, 0);
  const u8* at = frame.args + SN_REF;
  const i32 amount = NativeIntAt(at);
  const i32 time = NativeIntAt(at + 4);
  const bool wait = at[8] != 0;
  CVXSacrifice* sacrifice = SacrificeSelf(ScriptRefRead(frame.args), "Sacrifice::Consume");
  if (sacrifice && wait && frame.first) {
    *g_ScriptSleepOut = std::max(0, time);
    return SCRIPT_LATENT_WAIT;
  }
  const i32 taken = sacrifice ? sacrifice->Consume(amount, time) : 0;
  s.sp = frame.args;
  s.Push<i32>(taken);
  return SCRIPT_CONTINUE;
}

i32 SacrificeIsEmpty(TScriptStack& s, const void*) {
  const CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::IsEmpty");
  s.PushBool(sacrifice ? sacrifice->empty != 0 : true);
  return SCRIPT_CONTINUE;
}

i32 SacrificeMistAction(TScriptStack& s, const void*) {
  const i32 damage = s.Pop<i32>();
  if (CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::MistAction")) sacrifice->MistAction(damage);
  return SCRIPT_CONTINUE;
}

i32 SacrificeIsInvisibility(TScriptStack& s, const void*) {
  const CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::IsInvisibility");
  s.PushBool(sacrifice && sacrifice->IsInvisibility());
  return SCRIPT_CONTINUE;
}

// A new list of the listed druids in list order; empty for no sacrifice.
i32 SacrificeDruids(TScriptStack& s, const void*) {
  const CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::Druids");
  ObjList* list = ScriptNewObjList();
  if (sacrifice && list) {
    for (const TVXSacrificeEntry& entry : sacrifice->Entries()) list->Add(entry.druid);
  }
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

i32 SacrificeUpdateCoverOfMercy(TScriptStack& s, const void*) {
  CVXSacrifice* sacrifice = SacrificeSelf(s.PopRef(), "Sacrifice::UpdateCoverOfMercy");
  if (auto* cover = ObjectCast<CVXProtectiveSacrifice>(sacrifice)) cover->UpdateCoverOfMercy();
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterSacrificeBindings(CScriptVM& vm) {
  RegisterNative(vm, SacrificeAddDruid, "Sacrifice::AddDruid", SN_BOOL, {SN_SACRIFICE, SN_DRUID, SN_INT});
  RegisterNative(vm, SacrificeRemoveDruid, "Sacrifice::RemoveDruid", SN_VOID, {SN_SACRIFICE, SN_DRUID});
  KeepFirstError(vm, vm.RegisterLatentFunction(SacrificeConsume, "Sacrifice::Consume", 0, SN_INT,
                                               {SN_SACRIFICE, SN_INT, SN_INT, SN_BOOL}));
  RegisterNative(vm, SacrificeIsEmpty, "Sacrifice::IsEmpty", SN_BOOL, {SN_SACRIFICE});
  RegisterNative(vm, SacrificeMistAction, "Sacrifice::MistAction", SN_VOID, {SN_SACRIFICE, SN_INT});
  RegisterNative(vm, SacrificeIsInvisibility, "Sacrifice::IsInvisibility", SN_BOOL, {SN_SACRIFICE});
  RegisterNative(vm, SacrificeDruids, "Sacrifice::Druids", SN_OBJLIST, {SN_SACRIFICE});
  RegisterNative(vm, SacrificeUpdateCoverOfMercy, "Sacrifice::UpdateCoverOfMercy", SN_VOID, {SN_SACRIFICE});
  return 0;
}
