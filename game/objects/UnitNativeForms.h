#pragma once

// The forms most Unit script functions take: a query of the unit answering
// an int, a bool, a point or an object, and an action taking nothing, an int
// or a bool. Each resolves its unit first (with the report of a call for no
// unit; LIVE: for a dead unit too) and answers its form's default without
// one. Used by the unit registrars (UnitMoveNatives.cpp, UnitNatives.cpp).

#include <initializer_list>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitMoveNatives.h"

namespace unit_forms {

template <TNativeName NAME, auto QUERY, bool LIVE = false>
i32 BoolQuery(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE);
  s.PushBool(unit && QUERY(*unit));
  return SCRIPT_CONTINUE;
}

// NONE: the answer without a unit.
template <TNativeName NAME, auto QUERY, bool LIVE = false, i32 NONE = 0>
i32 IntQuery(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE);
  s.Push<i32>(unit ? QUERY(*unit) : NONE);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto QUERY, bool LIVE = false>
i32 PointQuery(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE);
  const TPoint p = unit ? QUERY(*unit) : g_NoPoint;
  s.PushPoint({p.x, p.y});
  return SCRIPT_CONTINUE;
}

// QUERY answers a handle; none is HANDLE_NONE.
template <TNativeName NAME, auto QUERY, bool LIVE = false>
i32 ObjQuery(TScriptStack& s, const void*) {
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE);
  s.PushRef({unit ? static_cast<THandle>(QUERY(*unit)) : HANDLE_NONE, 0});
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto ACTION, bool LIVE = false>
i32 VoidAction(TScriptStack& s, const void*) {
  if (CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE)) ACTION(*unit);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto ACTION, bool LIVE = false>
i32 IntAction(TScriptStack& s, const void*) {
  const i32 value = s.Pop<i32>();
  if (CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE)) ACTION(*unit, value);
  return SCRIPT_CONTINUE;
}

template <TNativeName NAME, auto ACTION, bool LIVE = false>
i32 BoolAction(TScriptStack& s, const void*) {
  const bool value = s.PopBool();
  if (CVXUnit* unit = UnitNativeSelf(s.PopRef(), NAME.text, LIVE)) ACTION(*unit, value);
  return SCRIPT_CONTINUE;
}

// Registers a plain function; the first failure stays in the tables' state.
inline void Register(CScriptVM& vm, TScriptHandler handler, const char* name, TScriptType result,
                     std::initializer_list<TScriptType> args) {
  KeepFirstError(vm, vm.RegisterFunction(handler, name, result, args));
}

}  // namespace unit_forms

// Registers a form under its own name: UNIT_FORM(vm, IntQuery, "Unit::food",
// getter, result type, argument types...). FN may be a lambda in parentheses.
#define UNIT_FORM(VM, FORM, NAME, FN, RESULT, ...) \
  unit_forms::Register(VM, unit_forms::FORM<NAME, FN>, NAME, RESULT, {__VA_ARGS__})
