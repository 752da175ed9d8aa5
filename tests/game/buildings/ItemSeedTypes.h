#pragma once
#include <vector>
// The item types of the saved-items fuzz target and of the tests that write
// its seeds, and the VM their scripts compile with.
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXItem.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/queries/ObjectScriptTypes.h"

// A type whose scripts of the threaded kinds sleep a while and use the item;
// one without scripts.
inline constexpr char ITEM_SEED_TYPES[] =
    "<items><item id=\"Fuzzy\" usecount=\"3\""
    " use_script=\"Sleep(300); ItemUsed(1); Sleep(300);\""
    " location_script=\"Sleep(200);\" object_script=\"Sleep(200); SetUseCount(GetUseCount() + 1);\""
    " kill_script=\"Sleep(400);\" attachedkill_script=\"Sleep(400);\" attacheddie_script=\"Sleep(100);\""
    " equip_script=\"Item i; i = GetThis(); Sleep(250); i.SetUseCount(0);\"/>"
    "<item id=\"Plain\"/></items>";

// Stand-ins of the item tests' own functions, which do nothing here: a saved
// script runs only on the VM it was compiled with, so the fuzz target's VM
// registers what the tests' VM does, in the same order.
inline i32 ItemSeedMark(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  (void)s.PopRef();
  return SCRIPT_CONTINUE;
}
inline i32 ItemSeedErase(TScriptStack& s, const void*) {
  (void)s.PopRef();
  return SCRIPT_CONTINUE;
}
inline i32 ItemSeedHalt(TScriptStack&, const void*) { return SCRIPT_CONTINUE; }
inline i32 ItemSeedOf(TScriptStack& s, const void*) {
  const i32 h = s.Pop<i32>();
  s.PushRef(TScriptObjRef{static_cast<THandle>(h), 0});
  return SCRIPT_CONTINUE;
}
inline i32 RegisterItemSeedTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(&ItemSeedMark, "Mark", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_INT});
  (void)vm.RegisterFunction(&ItemSeedErase, "EraseObj", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJ});
  (void)vm.RegisterFunction(&ItemSeedHalt, "Halt", SCRIPT_TYPE_VOID, {});
  return 0;
}
inline i32 RegisterItemSeedOf(CScriptVM& vm) {
  (void)vm.RegisterFunction(&ItemSeedOf, "ItemTestOf", static_cast<TScriptType>(SCRIPT_TYPE_ITEM), {SCRIPT_TYPE_INT});
  return 0;
}

// What the item tests add to the script object tests' VM: the item
// functions, "ItemTestOf", and the feedback and unit bonus functions the
// shipped item scripts call.
inline constexpr TScriptRegistrar ITEM_SEED_MORE_NATIVES[] = {&RegisterItemBindings, &RegisterItemUseCountBindings,
                                                              &RegisterItemSeedOf, &RegisterFeedbackBindings,
                                                              &RegisterUnitBonusBindings};

// The VM as the item tests make it: the object types, the tests' functions,
// the areas', then the above.
inline TErrorId ItemSeedInitVM() {
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  std::vector<TScriptRegistrar> registrars = {&RegisterGameObjectScriptTypes, &RegisterItemSeedTestNatives,
                                              &RegisterAreaBindings};
  for (TScriptRegistrar more : ITEM_SEED_MORE_NATIVES) registrars.push_back(more);
  return g_ScriptVM.Init(registrars.data(), static_cast<u32>(registrars.size()), nullptr);
}
