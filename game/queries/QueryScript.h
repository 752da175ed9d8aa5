#pragma once

#include "engine/script/ScriptValues.h"
#include "game/queries/CVXAQuery.h"

class CScriptVM;

// The script types of queries: "Query" and "NamedObj" (a named object's
// query, accepted wherever a Query is).
inline constexpr u16 SCRIPT_TYPE_QUERY = 32;
inline constexpr u16 SCRIPT_TYPE_NAMEDOBJ = 34;
inline constexpr u32 SCRIPT_QUERY_SIZE = 10;
inline constexpr u32 SCRIPT_QUERY_PAYLOAD = SCRIPT_QUERY_SIZE - SCRIPT_LINK_SIZE;

// The value of both types: 10 packed bytes on the stack and in saved stacks,
// u16 handle (0xFFFF: no query), u32 offset (0 in every value pushed here),
// then the link of every destructible value (u16 distance, u16 type id 32
// for both types). A value that names a query holds one reference on it.
struct TScriptQuery {
  THandle handle = HANDLE_NONE;
  u32 offset = 0;

  static TScriptQuery Read(const u8* payload);
  void Write(u8* payload) const;
  // The query the value names (the handle's object plus the offset), null
  // when none.
  CVXAQuery* Resolve() const;
};

// For natives. Pops a Query or NamedObj value and answers its query, null
// when it names none. The value's reference passes to the caller, who ends
// with ScriptReleaseQuery.
CVXAQuery* ScriptPopQuery(TScriptStack& stack);
// Drops one reference of a popped query (null is accepted).
void ScriptReleaseQuery(CVXAQuery* query);
// Pushes a Query value naming query with one new reference; null pushes the
// value without a query.
void ScriptPushQuery(TScriptStack& stack, CVXAQuery* query);

// Registers the types "Query" (id 32) and "NamedObj" (id 34, base type
// Query) with their handlers (construct, copy, destroy, no truth test, a
// persistence hook that does nothing); RegisterObjectScriptTypes calls it.
[[nodiscard]] TErrorId RegisterQueryTypes(CScriptVM& vm);
// The assignment "=" (Query by reference, Query): the variable's old query
// is released and the right-hand value's reference passes to the variable.
i32 ScriptQueryAssign(TScriptStack& s, const void*);
