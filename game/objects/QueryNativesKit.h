#pragma once

// What the two sources of the Query functions share: the query argument
// every function pops last and releases when it returns, and the functions
// and registrars of the orders (QueryNatives_Cmd.cpp).

#include <vector>

#include "engine/script/ScriptValues.h"
#include "game/queries/CVXAQuery.h"

class CScriptVM;

// The query a function was called for, popped from the stack; a value that
// names no query is reported with the function's name. The value's
// reference is dropped when the argument goes out of scope, so every path
// out of a function releases it.
class CQueryArg {
 public:
  CQueryArg(TScriptStack& s, const char* function);
  ~CQueryArg();
  CQueryArg(const CQueryArg&) = delete;
  CQueryArg& operator=(const CQueryArg&) = delete;

  explicit operator bool() const { return query != nullptr; }
  CVXAQuery* operator->() const { return query; }
  // A copy of the member handles in list order (dead members dropped first
  // when asked); none without a query. Visits may change the query's list.
  std::vector<THandle> Members(bool dropDead);

 private:
  CVXAQuery* query;
};

// "Query::AddDefCmd" and "Query::Face".
i32 QueryAddDefCmd(TScriptStack& s, const void*);
i32 QueryFace(TScriptStack& s, const void*);
// "Query::ClearCommands" ... "Query::SetCommandOffset", in that order.
void RegisterQueryOrders(CScriptVM& vm);
// "AttackArea" and "MoveToArea".
void RegisterQueryAreaOrders(CScriptVM& vm);
