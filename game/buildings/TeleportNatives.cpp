// The teleports' script functions (the game's registrar slot "teleport
// functions").

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXTeleport.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType TP_TELEPORT = SCRIPT_TYPE_TELEPORT;

TScriptObjRef TeleportRef(const CVXTeleport* teleport) {
  return teleport ? TScriptObjRef{teleport->handle, 0} : TScriptObjRef{};
}

// Obj -> Teleport: the object when it is a teleport, else none.
i32 TpAsTeleport(TScriptStack& s, const void*) {
  s.PushRef(TeleportRef(NativeQuiet<CVXTeleport>(s.PopRef())));
  return SCRIPT_CONTINUE;
}

// Teleport -> Teleport: the paired teleport; none for an invalid or unpaired one.
i32 TpDestination(TScriptStack& s, const void*) {
  const CVXTeleport* self = NativeSelf<CVXTeleport>(s.PopRef(), "Teleport::destination");
  s.PushRef(TeleportRef(self ? self->GetDestinationTeleport() : nullptr));
  return SCRIPT_CONTINUE;
}

// Teleport -> point: the exit vector as stored; the off-map point for an
// invalid teleport.
i32 TpExitVector(TScriptStack& s, const void*) {
  const CVXTeleport* self = NativeSelf<CVXTeleport>(s.PopRef(), "Teleport::exit_vector");
  const TPoint vector = self ? self->GetExitVector() : g_NoPoint;
  s.PushPoint({vector.x, vector.y});
  return SCRIPT_CONTINUE;
}

// Teleport, int player (1..16): the player's see flags join the traversed
// mask; another number changes nothing.
i32 TpTraverse(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  CVXTeleport* self = NativeSelf<CVXTeleport>(s.PopRef(), "Teleport::Traverse");
  if (self && player >= 1 && player <= 16) self->Traverse(player - 1);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterTeleportBindings(CScriptVM& vm) {
  RegisterNative(vm, TpAsTeleport, "Obj::AsTeleport", TP_TELEPORT, {SCRIPT_TYPE_OBJ});
  RegisterNative(vm, TpDestination, "Teleport::destination", TP_TELEPORT, {TP_TELEPORT});
  RegisterNative(vm, TpExitVector, "Teleport::exit_vector", SCRIPT_TYPE_POINT, {TP_TELEPORT});
  RegisterNative(vm, TpTraverse, "Teleport::Traverse", SCRIPT_TYPE_VOID, {TP_TELEPORT, SCRIPT_TYPE_INT});
  return 0;
}
