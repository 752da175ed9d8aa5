// The named-object functions: a NamedObj value is the query of one name in
// the named-objects registry, valid before the object of that name exists
// and after it has died.

#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "game/objects/NativeKit.h"
#include "game/objects/QueryFunctions.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryScript.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The compiler's cost of the implicit NamedObj -> Obj conversion.
constexpr u16 NAMEDOBJ_TO_OBJ_COST = 10;

// The query of the name, made and entered (its first reference standing for
// the entry) when the name has none yet; null without a world.
CVXGroupQuery* NamedQuery(const std::string& name) {
  return g_pNamedObjRegistry ? NamedObjQueryNamed(*g_pNamedObjRegistry, name) : nullptr;
}

i32 GetNamedObjFunc(TScriptStack& s, const void*) {
  ScriptPushQuery(s, NamedQuery(NativePopText(s)));
  return SCRIPT_CONTINUE;
}

// The popped value's query, null after the invalid-object report.
CVXAQuery* PopNamed(TScriptStack& s, const char* function) {
  CVXAQuery* query = ScriptPopQuery(s);
  if (!query) NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
  return query;
}

i32 NamedIsValidFunc(TScriptStack& s, const void*) {
  CVXAQuery* query = PopNamed(s, "Query::IsValid");
  s.PushBool(query && query->IsValid());
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}

// Dead members go first, so a death shows at once.
i32 NamedIsDeadFunc(TScriptStack& s, const void*) {
  CVXAQuery* query = PopNamed(s, "named::isdead");
  bool dead = true;
  if (query) {
    query->RemoveDead();
    dead = query->GetList().handles.empty();
  }
  s.PushBool(dead);
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}

// "NamedObj::obj" and the conversion to Obj: the living object of the name.
i32 NamedObjFunc(TScriptStack& s, const void*) {
  CVXAQuery* query = PopNamed(s, "named::obj");
  TScriptObjRef object;
  if (query) {
    query->RemoveDead();
    const ObjList& members = query->GetList();
    if (!members.handles.empty()) {
      object.handle = members.handles.front();
    } else {
      auto* named = ObjectCast<CVXNamedObjQuery>(query);
      NoOpReport("Named unit %s is dead or not initialized!", named ? named->GetName().c_str() : "");
    }
  }
  s.PushRef(object);
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterNamedObjBindings(CScriptVM& vm) {
  constexpr TScriptType NAMED = SCRIPT_TYPE_NAMEDOBJ;
  RegisterNative(vm, GetNamedObjFunc, "GetNamedObj", NAMED, {SCRIPT_TYPE_STR});
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_NAMEDOBJ, SCRIPT_TYPE_OBJ, NamedObjFunc, NAMEDOBJ_TO_OBJ_COST));
  RegisterNative(vm, NamedIsValidFunc, "NamedObj::IsValid", SCRIPT_TYPE_BOOL, {NAMED});
  RegisterNative(vm, NamedIsDeadFunc, "NamedObj::IsDead", SCRIPT_TYPE_BOOL, {NAMED});
  RegisterNative(vm, NamedObjFunc, "NamedObj::obj", SCRIPT_TYPE_OBJ, {NAMED});
  return 0;
}
