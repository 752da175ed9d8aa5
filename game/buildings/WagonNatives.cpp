// The script functions of wagons: cargo, loading at a town hall, loyalty
// and capture. A wagon argument that names no living wagon changes nothing
// and the getters answer 0.

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr TScriptType WN_VOID = SCRIPT_TYPE_VOID;
constexpr TScriptType WN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType WN_WAGON = SCRIPT_TYPE_WAGON;

// The name is a template argument, so each wagon function passes its own script name to NativeSelf
// without any state at run time.
template <TNativeName NAME>
CVXWagon* WagonSelf(const TScriptObjRef& ref) {
  return NativeSelf<CVXWagon>(ref, NAME.text, true);
}

// Name and getter are both fixed at compile time, so each pair becomes a plain function whose
// address RegisterNative can take.
template <TNativeName NAME, i32 (*GET)(const CVXWagon&)>
i32 WagonGet(TScriptStack& s, const void*) {
  const CVXWagon* wagon = WagonSelf<NAME>(s.PopRef());
  // A result is pushed on both paths, because the script was promised an int even when the wagon
  // is not valid.
  s.Push<i32>(wagon ? GET(*wagon) : 0);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, void (*SET)(CVXWagon&, i32)>
i32 WagonSet(TScriptStack& s, const void*) {
  // Arguments come off in reverse order: for SetFood(wagon, 50) the 50 is popped first, then the
  // wagon. Both are popped before the wagon is judged, so the stack stays balanced on a bad
  // reference.
  const i32 value = s.Pop<i32>();
  if (CVXWagon* wagon = WagonSelf<NAME>(s.PopRef())) SET(*wagon, value);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, void (CVXWagon::*DO)()>
i32 WagonDo(TScriptStack& s, const void*) {
  // Nothing is pushed after the call, which matches the void type these functions are registered
  // with.
  if (CVXWagon* wagon = WagonSelf<NAME>(s.PopRef())) (wagon->*DO)();
  return SCRIPT_CONTINUE;
}

// These wrappers give fields and methods the one signature that WagonGet expects.
i32 WagonAmount(const CVXWagon& w) { return w.amount; }
i32 WagonType(const CVXWagon& w) { return w.type; }
i32 WagonLoyalty(const CVXWagon& w) { return w.GetLoyaltyPoints(); }

// SetFood and SetGold set the cargo outright (a negative amount stays, and
// carries no food); an amount of 0 empties the wagon, which dies.
void WagonSetFood(CVXWagon& w, i32 a) { w.SetCargo(RESOURCE_FOOD, a); }
void WagonSetGold(CVXWagon& w, i32 a) { w.SetCargo(RESOURCE_GOLD, a); }
// The result of Load is dropped, since the script function is void; a script has to read the
// amount to see what was loaded.
void WagonLoadFood(CVXWagon& w, i32 a) { (void)w.Load(RESOURCE_FOOD, a); }
void WagonLoadGold(CVXWagon& w, i32 a) { (void)w.Load(RESOURCE_GOLD, a); }
void WagonSetLoyalty(CVXWagon& w, i32 v) { w.SetLoyaltyPoints(v); }
void WagonDecreaseLoyalty(CVXWagon& w, i32 a) { w.DecreaseLoyalty(a); }

}  // namespace

// Each name stands twice, once for NativeSelf and once for the script, and both must change
// together. The parameter list must match what the template pops: a wagon and an int for WagonSet,
// a wagon alone for WagonGet and WagonDo.
i32 RegisterWagonBindings(CScriptVM& vm) {
  RegisterNative(vm, &WagonGet<"Wagon::amount", &WagonAmount>, "Wagon::amount", WN_INT, {WN_WAGON});
  RegisterNative(vm, &WagonGet<"Wagon::restype", &WagonType>, "Wagon::restype", WN_INT, {WN_WAGON});
  RegisterNative(vm, &WagonSet<"Wagon::SetFood", &WagonSetFood>, "Wagon::SetFood", WN_VOID, {WN_WAGON, WN_INT});
  RegisterNative(vm, &WagonSet<"Wagon::SetGold", &WagonSetGold>, "Wagon::SetGold", WN_VOID, {WN_WAGON, WN_INT});
  RegisterNative(vm, &WagonSet<"Wagon::LoadFood", &WagonLoadFood>, "Wagon::LoadFood", WN_VOID, {WN_WAGON, WN_INT});
  RegisterNative(vm, &WagonSet<"Wagon::LoadGold", &WagonLoadGold>, "Wagon::LoadGold", WN_VOID, {WN_WAGON, WN_INT});
  RegisterNative(vm, &WagonGet<"Wagon::loyalty", &WagonLoyalty>, "Wagon::loyalty", WN_INT, {WN_WAGON});
  RegisterNative(vm, &WagonSet<"Wagon::SetLoyalty", &WagonSetLoyalty>, "Wagon::SetLoyalty", WN_VOID,
                 {WN_WAGON, WN_INT});
  RegisterNative(vm, &WagonSet<"Wagon::DecreaseLoyalty", &WagonDecreaseLoyalty>, "Wagon::DecreaseLoyalty", WN_VOID,
                 {WN_WAGON, WN_INT});
  RegisterNative(vm, &WagonDo<"Wagon::StartCapture", &CVXWagon::StartCapture>, "Wagon::StartCapture", WN_VOID,
                 {WN_WAGON});
  RegisterNative(vm, &WagonDo<"Wagon::StopCapture", &CVXWagon::StopCapture>, "Wagon::StopCapture", WN_VOID,
                 {WN_WAGON});
  return 0;
}
