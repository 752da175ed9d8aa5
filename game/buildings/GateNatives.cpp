// The script functions of the Gate type ("gate functions").

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXGate.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType GN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType GN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType GN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType GN_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType GN_GATE = SCRIPT_TYPE_GATE;

// "Obj::AsGate": the same object as a gate, or the null reference.
i32 ObjAsGate(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  // NativeQuiet makes no report, so a script can use this conversion to test whether an object is
  // a gate.
  const CVXGate* gate = NativeQuiet<CVXGate>(ref);
  s.PushRef(gate ? TScriptObjRef{gate->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

// A bool of the gate; `invalid` for no gate (after the report).
template <TNativeName NAME, bool (*ANSWER)(const CVXGate&), bool INVALID>
i32 GateBool(TScriptStack& s, const void*) {
  // ANSWER runs only with a real gate, so the small functions below need no null check of their
  // own.
  const CVXGate* gate = NativeSelf<CVXGate>(s.PopRef(), NAME.text);
  s.PushBool(gate ? ANSWER(*gate) : INVALID);
  return SCRIPT_CONTINUE;
}

bool GateOpened(const CVXGate& gate) { return gate.IsFullyOpen(); }
bool GateClosed(const CVXGate& gate) { return gate.IsClosed(); }
// This and GateFriends read stored fields. No search is made when the script asks, so the answer
// is as old as the last update of the field.
bool GateEnemies(const CVXGate& gate) { return gate.enemiesAround != 0; }
bool GateFriends(const CVXGate& gate) { return gate.friendsAround != 0; }

// "Gate::LookAround" (Gate, int radius).
i32 GateLookAround(TScriptStack& s, const void*) {
  const i32 radius = s.Pop<i32>();
  if (CVXGate* gate = NativeSelf<CVXGate>(s.PopRef(), "Gate::LookAround")) gate->LookAround(radius);
  return SCRIPT_CONTINUE;
}

// "Gate::OpenNow" and "Gate::CloseNow": latent, yet they end at the first
// call; the thread moves the grille.
template <TNativeName NAME, i32 STATE>
i32 GateSetTarget(TScriptStack& s, const void*) {
  // The state byte is on top and the reference directly below it. The reference is read in place,
  // without popping.
  u8* args = s.sp - 1 - SCRIPT_REF_SIZE;
  if (CVXGate* gate = NativeSelf<CVXGate>(ScriptRefRead(args), NAME.text)) gate->SetTarget(STATE);
  // The arguments and the state byte are dropped for a bad reference too; otherwise they would
  // stay on the script's stack.
  s.sp = args;
  // The script goes on while the grille is still moving. To learn when it is done, it has to ask
  // Gate::IsOpened or Gate::IsClosed.
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterGateBindings(CScriptVM& vm) {
  RegisterNative(vm, &ObjAsGate, "Obj::AsGate", GN_GATE, {GN_OBJ});
  // A missing gate counts as opened, and in the next line as not closed. A script that waits for a
  // gate to open therefore does not wait forever on one that is gone.
  RegisterNative(vm, &GateBool<"Gate::IsOpened", &GateOpened, true>, "Gate::IsOpened", GN_BOOL, {GN_GATE});
  RegisterNative(vm, &GateBool<"Gate::IsClosed", &GateClosed, false>, "Gate::IsClosed", GN_BOOL, {GN_GATE});
  RegisterNative(vm, &GateBool<"Gate::AreEnemiesAround", &GateEnemies, false>, "Gate::AreEnemiesAround", GN_BOOL,
                 {GN_GATE});
  RegisterNative(vm, &GateBool<"Gate::AreFriendsAround", &GateFriends, false>, "Gate::AreFriendsAround", GN_BOOL,
                 {GN_GATE});
  RegisterNative(vm, &GateLookAround, "Gate::LookAround", GN_VOID, {GN_GATE, GN_INT});
  // GATE_OPEN or GATE_CLOSE is fixed as a template argument, so both script functions share one
  // body and take only the gate.
  KeepFirstError(vm, vm.RegisterLatentFunction(&GateSetTarget<"Gate::OpenNow", GATE_OPEN>, "Gate::OpenNow", 0, GN_VOID,
                                               {GN_GATE}));
  KeepFirstError(vm, vm.RegisterLatentFunction(&GateSetTarget<"Gate::CloseNow", GATE_CLOSE>, "Gate::CloseNow", 0,
                                               GN_VOID, {GN_GATE}));
  return 0;
}
