// The script functions of items: those about the running item script's own
// item, and those on Item values.

#include <algorithm>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/world/CVXMap.h"
#include "game/buildings/CVXItem.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The placeholder takes the script name of the function. The functions on Item values share this
// text.
constexpr char ITEM_INVALID_FORMAT[] = "The function '%s' called for an uninitialized or invalid object.";

// Makes no report itself. Null means that the reference names no object or one that is not an
// item, and each caller reports it under its own function name.
CVXItem* ItemOfRef(const TScriptObjRef& ref) { return ObjectCast<CVXItem>(ScriptRefObject(ref)); }

// The item of the running item script, or null.
CVXItem* ItemOfCurrentScript(bool& inItemScript) {
  // Two cases end in a null item: no item script is running, or one is running but its item is
  // gone. The flag lets callers tell them apart.
  CVXItemScript* script = CurrentItemScript();
  inItemScript = script != nullptr;
  return script ? script->GetItem() : nullptr;
}

i32 ItemUsedFunc(TScriptStack& s, const void*) {
  // The argument is popped before the first return, so the stack is balanced on the error path as
  // well.
  const i32 n = s.Pop<i32>();
  bool inScript = false;
  CVXItem* item = ItemOfCurrentScript(inScript);
  if (!inScript) {
    NoOpReport("Function item used called in object that is not item");
    return SCRIPT_CONTINUE;
  }
  // The result is dropped and a missing item is passed over without a report; only a call from
  // outside an item script is reported.
  if (item) (void)item->Used(n);
  return SCRIPT_CONTINUE;
}

i32 ItemGetUseCountFunc(TScriptStack& s, const void*) {
  bool inScript = false;
  CVXItem* item = ItemOfCurrentScript(inScript);
  // Tests the item and not the flag, so both null cases give the same report and the answer 0.
  if (!item) NoOpReport("Function GetUseCount called in object that is not item");
  s.Push<i32>(item ? item->GetUseCount() : 0);
  return SCRIPT_CONTINUE;
}

i32 ItemSetUseCountFunc(TScriptStack& s, const void*) {
  const i32 count = s.Pop<i32>();
  bool inScript = false;
  CVXItem* item = ItemOfCurrentScript(inScript);
  // Unlike GetUseCount, the two null cases are reported with different texts. In both, the count
  // is left alone.
  if (!inScript) {
    NoOpReport("Function SetUseCount called in object that is not item");
  } else if (!item) {
    NoOpReport("Function SetUseCount count called in object that is not item");
  } else {
    item->SetUseCount(count);
  }
  return SCRIPT_CONTINUE;
}

i32 ItemRefUseCountFunc(TScriptStack& s, const void*) {
  CVXItem* item = ItemOfRef(s.PopRef());
  if (!item) NoOpReport(ITEM_INVALID_FORMAT, "Item::GetUseCount");
  // An invalid reference gives -1 here, while GetUseCount without an item gives 0.
  s.Push<i32>(item ? item->GetUseCount() : -1);
  return SCRIPT_CONTINUE;
}

i32 ItemRefSetUseCountFunc(TScriptStack& s, const void*) {
  const i32 count = s.Pop<i32>();
  CVXItem* item = ItemOfRef(s.PopRef());
  if (!item) {
    NoOpReport(ITEM_INVALID_FORMAT, "Item::SetUseCount");
  } else {
    item->SetUseCount(count);
  }
  return SCRIPT_CONTINUE;
}

i32 ItemNameFunc(TScriptStack& s, const void*) {
  // Only a reference that names no item is reported. An item without a type gets its answer
  // silently, and a string is pushed in every case.
  CVXItem* item = ItemOfRef(s.PopRef());
  if (!item) NoOpReport(ITEM_INVALID_FORMAT, "Item::name");
  // An item whose type was not found at its load has no name.
  s.PushStr(ScriptStrNew(item && item->GetType() ? item->GetType()->id.c_str() : ""));
  return SCRIPT_CONTINUE;
}

// A nonzero error id means failure. The three Item::Use functions share this report, which does
// not include the id.
void ItemReportUse(TErrorId err) {
  if (err) NoOpReport("Item::Use failed");
}

i32 ItemUseFunc(TScriptStack& s, const void*) {
  CVXItem* item = ItemOfRef(s.PopRef());
  if (!item) {
    NoOpReport(ITEM_INVALID_FORMAT, "Item::Use");
    return SCRIPT_CONTINUE;
  }
  ItemReportUse(item->Use());
  return SCRIPT_CONTINUE;
}

i32 ItemUseOnFunc(TScriptStack& s, const void*) {
  // The target lies above the item. Both references are popped before either is tested, so each
  // early return leaves a clean stack.
  const TScriptObjRef targetRef = s.PopRef();
  CVXItem* item = ItemOfRef(s.PopRef());
  if (!item) {
    NoOpReport(ITEM_INVALID_FORMAT, "Item::Use");
    return SCRIPT_CONTINUE;
  }
  const auto* target = ObjectCast<CVXScriptObj>(ScriptRefObject(targetRef));
  // A target that is missing, not a script object or already dead is refused here, before the
  // item's own UseOn runs.
  if (!target || target->IsDead()) {
    NoOpReport("Invalid target for Item::Use");
    return SCRIPT_CONTINUE;
  }
  ItemReportUse(item->UseOn(target->handle));
  return SCRIPT_CONTINUE;
}

i32 ItemUseAtFunc(TScriptStack& s, const void*) {
  TScriptPoint pt = s.PopPoint();
  CVXItem* item = ItemOfRef(s.PopRef());
  if (!item) {
    NoOpReport(ITEM_INVALID_FORMAT, "Item::Use");
    return SCRIPT_CONTINUE;
  }
  // The point is pulled inside the map: with bounds 0 to 100, an x of 150 becomes 100 and -5
  // becomes 0. std::clamp needs an upper bound not below the lower one, which the inner max
  // ensures: left 10 and right 5 give the range 10 to 10. Without a current map the point is used
  // as given.
  if (g_CurrentMap) {
    const TRect& bounds = g_CurrentMap->GetBounds();
    pt.x = std::clamp<i32>(pt.x, bounds.left, std::max<i32>(bounds.left, bounds.right));
    pt.y = std::clamp<i32>(pt.y, bounds.top, std::max<i32>(bounds.top, bounds.bottom));
  }
  ItemReportUse(item->UseAt(pt.x, pt.y));
  return SCRIPT_CONTINUE;
}

i32 ItemGetThisFunc(TScriptStack& s, const void*) {
  bool inScript = false;
  CVXItem* item = ItemOfCurrentScript(inScript);
  if (!inScript) {
    NoOpReport("Function GetThis(item) called in object that is not item");
  } else if (!item) {
    NoOpReport("Function GetThis called in object that is not item");
  }
  // A reference is pushed after a report as well, then with HANDLE_NONE, because the function is
  // registered with an Item result.
  s.PushRef(TScriptObjRef{item ? item->handle : HANDLE_NONE, 0});
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterItemBindings(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType NONE = SCRIPT_TYPE_VOID;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  constexpr auto ITEM = static_cast<TScriptType>(SCRIPT_TYPE_ITEM);
  // Registration stops at the first error, so every later function in the chain is missing as
  // well. That error goes to KeepFirstError, and the return value stays 0.
  TErrorId err = vm.RegisterFunction(ItemUsedFunc, "ItemUsed", NONE, {INT});
  if (!err) err = vm.RegisterFunction(ItemGetUseCountFunc, "GetUseCount", INT, {});
  if (!err) err = vm.RegisterFunction(ItemRefUseCountFunc, "Item::use_count", INT, {ITEM});
  if (!err) err = vm.RegisterFunction(ItemNameFunc, "Item::name", STR, {ITEM});
  // Item::Use is registered three times. The parameter lists tell the versions apart: the item
  // alone, with an object, or with a point.
  if (!err) err = vm.RegisterFunction(ItemUseFunc, "Item::Use", NONE, {ITEM});
  if (!err) err = vm.RegisterFunction(ItemUseOnFunc, "Item::Use", NONE, {ITEM, OBJ});
  if (!err) err = vm.RegisterFunction(ItemUseAtFunc, "Item::Use", NONE, {ITEM, POINT});
  if (!err) err = vm.RegisterFunction(ItemGetThisFunc, "GetThis", ITEM, {});
  KeepFirstError(vm, err);
  return 0;
}

// The two functions that change the count are registered apart from the rest, so a caller that
// needs all item functions has to call both registrars.
i32 RegisterItemUseCountBindings(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType NONE = SCRIPT_TYPE_VOID;
  constexpr auto ITEM = static_cast<TScriptType>(SCRIPT_TYPE_ITEM);
  TErrorId err = vm.RegisterFunction(ItemSetUseCountFunc, "SetUseCount", NONE, {INT});
  if (!err) err = vm.RegisterFunction(ItemRefSetUseCountFunc, "Item::SetUseCount", NONE, {ITEM, INT});
  KeepFirstError(vm, err);
  return 0;
}
