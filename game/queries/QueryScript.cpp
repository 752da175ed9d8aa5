#include "game/queries/QueryScript.h"

#include <cstring>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

TScriptQuery TScriptQuery::Read(const u8* payload) {
  TScriptQuery value;
  std::memcpy(&value.handle, payload, 2);
  std::memcpy(&value.offset, payload + 2, 4);
  return value;
}

void TScriptQuery::Write(u8* payload) const {
  std::memcpy(payload, &handle, 2);
  std::memcpy(payload + 2, &offset, 4);
}

// Queries are never embedded in other objects, so only offset 0 can name
// one; the class check keeps a stale or loaded handle that now names some
// other object from being taken for a query.
CVXAQuery* TScriptQuery::Resolve() const {
  if (handle == HANDLE_NONE || offset != 0) return nullptr;
  return ObjectCast<CVXAQuery>(HandleGet(handle));
}

namespace {

// The value naming query (its own handle, offset 0), or the value without a
// query. Adds no reference.
TScriptQuery ValueOf(CVXAQuery* query) {
  TScriptQuery value;
  if (query) value.handle = query->handle;
  return value;
}

// Both types link their values with the id of "Query".
void PushValue(TScriptStack& stack, const TScriptQuery& value) {
  u8 payload[SCRIPT_QUERY_PAYLOAD];
  value.Write(payload);
  stack.PushLinkedBytes(payload, sizeof payload, SCRIPT_TYPE_QUERY);
}

}  // namespace

CVXAQuery* ScriptPopQuery(TScriptStack& stack) {
  u8 payload[SCRIPT_QUERY_PAYLOAD];
  if (!stack.PopLinkedBytes(payload, sizeof payload)) return nullptr;
  return TScriptQuery::Read(payload).Resolve();
}

void ScriptReleaseQuery(CVXAQuery* query) {
  if (query) query->Release();
}

void ScriptPushQuery(TScriptStack& stack, CVXAQuery* query) {
  if (query) query->AddRef();
  PushValue(stack, ValueOf(query));
}

namespace {

i32 QueryConstruct(TScriptStack& s, const void*) {
  PushValue(s, TScriptQuery{});
  return SCRIPT_CONTINUE;
}

i32 QueryCopy(TScriptStack& s, const void* from) {
  ScriptPushQuery(s, TScriptQuery::Read(static_cast<const u8*>(from)).Resolve());
  return SCRIPT_CONTINUE;
}

i32 QueryDestroy(TScriptStack& s, const void*) {
  ScriptReleaseQuery(ScriptPopQuery(s));
  return SCRIPT_CONTINUE;
}

// Queries keep their handles and counts through a save, so a saved value
// needs nothing of its own.
i32 QueryPersist(TScriptStack&, const void*) { return SCRIPT_CONTINUE; }

}  // namespace

i32 ScriptQueryAssign(TScriptStack& s, const void*) {
  CVXAQuery* source = ScriptPopQuery(s);
  u8* at = ScriptRefLinkedAddress(s.PopRef(), SCRIPT_TYPE_QUERY, SCRIPT_QUERY_SIZE);
  if (!at) {
    ScriptReleaseQuery(source);
    return SCRIPT_CONTINUE;
  }
  CVXAQuery* old = TScriptQuery::Read(at).Resolve();
  ValueOf(source).Write(at);
  ScriptReleaseQuery(old);
  return SCRIPT_CONTINUE;
}

TErrorId RegisterQueryTypes(CScriptVM& vm) {
  if (TErrorId err = vm.RegisterType("Query", SCRIPT_TYPE_QUERY, SCRIPT_QUERY_SIZE, QueryConstruct, QueryCopy,
                                     QueryDestroy, nullptr, QueryPersist)) {
    return err;
  }
  if (TErrorId err = vm.RegisterType("NamedObj", SCRIPT_TYPE_NAMEDOBJ, SCRIPT_QUERY_SIZE, QueryConstruct, QueryCopy,
                                     QueryDestroy, nullptr, QueryPersist)) {
    return err;
  }
  vm.SetTypeLinkType(SCRIPT_TYPE_NAMEDOBJ, SCRIPT_TYPE_QUERY);
  vm.SetBaseType(SCRIPT_TYPE_NAMEDOBJ, SCRIPT_TYPE_QUERY);
  return nullptr;
}
