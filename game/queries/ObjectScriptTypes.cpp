/*
 * Registers the script types of game objects and the natives that work on their values. The
 * registrar walks one table twice, first to register each type with the shared value handlers,
 * then to link the bases, and adds operators, the bool conversion and the list and query types.
 * The natives take their operands off the script stack and push any answer there, keeping no state
 * between calls. A failed registration goes to KeepFirstError and the later ones still run.
 */
#include "game/queries/ObjectScriptTypes.h"

#include <cstring>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/QueryScript.h"

#include "zovm/base/SyncGuard.h"

namespace {

struct TObjectType {
  const char* name;
  u16 id;
  u16 base;  // 0: none
};

constexpr TObjectType OBJECT_TYPES[] = {
    {"Obj", SCRIPT_TYPE_OBJ, 0},
    {"Unit", SCRIPT_TYPE_UNIT, SCRIPT_TYPE_OBJ},
    {"Building", SCRIPT_TYPE_BUILDING, SCRIPT_TYPE_OBJ},
    {"Hero", SCRIPT_TYPE_HERO, SCRIPT_TYPE_UNIT},
    {"Tower", SCRIPT_TYPE_TOWER, SCRIPT_TYPE_BUILDING},
    {"Wagon", SCRIPT_TYPE_WAGON, SCRIPT_TYPE_UNIT},
    {"Settlement", SCRIPT_TYPE_SETTLEMENT, 0},
    {"ItemHolder", SCRIPT_TYPE_ITEMHOLDER, SCRIPT_TYPE_OBJ},
    {"Item", SCRIPT_TYPE_ITEM, 0},
    {"Barrack", SCRIPT_TYPE_BARRACK, SCRIPT_TYPE_BUILDING},
    {"Druid", SCRIPT_TYPE_DRUID, SCRIPT_TYPE_UNIT},
    {"Ghost", SCRIPT_TYPE_GHOST, SCRIPT_TYPE_UNIT},
    {"Catapult", SCRIPT_TYPE_CATAPULT, SCRIPT_TYPE_BUILDING},
    {"Sacrifice", SCRIPT_TYPE_SACRIFICE, SCRIPT_TYPE_OBJ},
    {"Gate", SCRIPT_TYPE_GATE, SCRIPT_TYPE_BUILDING},
    {"Teleport", SCRIPT_TYPE_TELEPORT, SCRIPT_TYPE_BUILDING},
    {"Ship", SCRIPT_TYPE_SHIP, SCRIPT_TYPE_UNIT},
    {"Flying", SCRIPT_TYPE_FLYING, SCRIPT_TYPE_UNIT},
};

// The cost the compiler counts for the implicit Obj -> bool conversion.
constexpr u16 OBJ_TO_BOOL_COST = 10;

// The right operand lies on top, so b is popped before a. Comparing the outcome with EQUAL lets
// one body serve both operators: two different objects push false for "==" and true for "!=".
template <bool EQUAL>
i32 ObjCompare(TScriptStack& s, const void*) {
  const TScriptObjRef b = s.PopRef();
  const TScriptObjRef a = s.PopRef();
  s.PushBool((a == b) == EQUAL);
  return SCRIPT_CONTINUE;
}

i32 ObjIsValid(TScriptStack& s, const void*) {
  // The reference is resolved at the moment of the call; one that yields no object pushes false.
  s.PushBool(ScriptRefObject(s.PopRef()) != nullptr);
  return SCRIPT_CONTINUE;
}

// "Obj::Clear": the variable a reference designates becomes the null reference.
i32 ObjClear(TScriptStack& s, const void*) {
  u8 null[SCRIPT_REF_SIZE];
  ScriptRefWrite(null, TScriptObjRef{});
  // Without a plain address nothing is written, but the argument has left the stack either way.
  if (u8* at = ScriptRefPlainAddress(s.PopRef(), SCRIPT_REF_SIZE)) std::memcpy(at, null, SCRIPT_REF_SIZE);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterObjectScriptTypes(CScriptVM& vm) {
  for (const TObjectType& type : OBJECT_TYPES) {
    KeepFirstError(vm, vm.RegisterType(type.name, type.id, SCRIPT_REF_SIZE, ScriptObjConstruct, ScriptObjCopy,
                                       ScriptObjDestroy, ScriptObjTruth, nullptr));
  }
  // Bases are linked once all ids of the table are registered, so a row may stand before its base.
  for (const TObjectType& type : OBJECT_TYPES) {
    if (type.base) vm.SetBaseType(type.id, type.base);
  }
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  constexpr TScriptType ITEM = SCRIPT_TYPE_ITEM;
  KeepFirstError(vm, vm.RegisterFunction(ScriptObjAssign, "=", SCRIPT_TYPE_VOID, {OBJ | SCRIPT_TYPE_REF, OBJ}));
  // Item has no base in the table, so it gets its own assignment and IsValid.
  KeepFirstError(vm, vm.RegisterFunction(ScriptObjAssign, "=", SCRIPT_TYPE_VOID, {ITEM | SCRIPT_TYPE_REF, ITEM}));
  KeepFirstError(vm, vm.RegisterFunction(ObjCompare<true>, "==", SCRIPT_TYPE_BOOL, {OBJ, OBJ}));
  KeepFirstError(vm, vm.RegisterFunction(ObjCompare<false>, "!=", SCRIPT_TYPE_BOOL, {OBJ, OBJ}));
  // Conditions take an object as its IsValid test.
  KeepFirstError(vm, vm.RegisterConversion(OBJ, SCRIPT_TYPE_BOOL, ObjIsValid, OBJ_TO_BOOL_COST));
  KeepFirstError(vm, vm.RegisterFunction(ObjClear, "Obj::Clear", SCRIPT_TYPE_VOID, {OBJ | SCRIPT_TYPE_REF}));
  KeepFirstError(vm, vm.RegisterFunction(ObjIsValid, "Obj::IsValid", SCRIPT_TYPE_BOOL, {OBJ}));
  KeepFirstError(vm, vm.RegisterFunction(ObjIsValid, "Item::IsValid", SCRIPT_TYPE_BOOL, {ITEM}));
  KeepFirstError(vm, RegisterObjListType(vm));
  KeepFirstError(vm, RegisterQueryTypes(vm));
  return 0;
}
