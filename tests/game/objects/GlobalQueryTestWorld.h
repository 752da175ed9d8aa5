#pragma once

// The world of the global query and named-object function tests: the
// targeting world with the query functions registered, "=" for queries,
// "Keep" (holds the reference of a query value for the test to look at),
// "QueryHandle" (a value's handle, 0xFFFF for none) and "ObjHandle", two
// named areas ("Zone", a rectangle; "Ring", a circle), a settlement "Town"
// and the reports collected.

#include <optional>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "game/objects/QueryFunctions.h"
#include "game/objects/ScriptObjQueryKinds.h"
#include "game/queries/QueryScript.h"
#include "tests/game/objects/TargetTestWorld.h"
#include "tests/support/SeamScopes.h"

namespace global_query_test {

// The queries Keep took, each with the reference of its value.
inline std::vector<CVXAQuery*> g_Kept;

inline i32 KeepFunc(TScriptStack& s, const void*) {
  g_Kept.push_back(ScriptPopQuery(s));
  return SCRIPT_CONTINUE;
}
inline i32 QueryHandleFunc(TScriptStack& s, const void*) {
  CVXAQuery* query = ScriptPopQuery(s);
  s.Push<i32>(query ? query->handle : HANDLE_NONE);
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}
inline i32 ObjHandleFunc(TScriptStack& s, const void*) {
  s.Push<i32>(s.PopRef().handle);
  return SCRIPT_CONTINUE;
}

inline i32 RegisterQueryFunctionsUnderTest(CScriptVM& vm) {
  constexpr TScriptType QUERY = SCRIPT_TYPE_QUERY;
  RegisterObjToQueryCast(vm);
  RegisterGlobalQueryFunctions(vm);
  RegisterNative(vm, ScriptQueryAssign, "=", SCRIPT_TYPE_VOID, {QUERY | SCRIPT_TYPE_REF, QUERY});
  (void)RegisterNamedObjBindings(vm);
  RegisterNative(vm, KeepFunc, "Keep", SCRIPT_TYPE_VOID, {QUERY});
  RegisterNative(vm, QueryHandleFunc, "QueryHandle", SCRIPT_TYPE_INT, {QUERY});
  RegisterNative(vm, ObjHandleFunc, "ObjHandle", SCRIPT_TYPE_INT, {SCRIPT_TYPE_OBJ});
  return 0;
}

// The script objects' answers with one settlement, "Town".
struct TTownKinds : CVXScriptObjQueryKinds {
  bool FindSettlement(const std::string& name, TVXSettlementView& out) override {
    out = {};
    return name == "Town";
  }
};

class GlobalQueryWorld : public target_test::TargetWorldTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterQueryFunctionsUnderTest}; }

  void SetUp() override {
    target_test::TargetWorldTest::SetUp();
    if (HasFatalFailure()) return;
    kinds.emplace(g_QueryKinds);
    zone = MakeRect({1000, 1000, 2000, 1500});
    ring = MakeCircle({3000, 3000}, 400);
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(ring, nullptr);
    (void)zone->SetName("Zone");
    (void)ring->SetName("Ring");
    previousSink = SetScriptReportSink(&CollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    ReleaseKept();
    SetScriptReportSink(previousSink, previousContext);
    kinds.reset();
    target_test::TargetWorldTest::TearDown();
  }

  static void CollectReport(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
  }
  static void ReleaseKept() {
    for (CVXAQuery* query : g_Kept) ScriptReleaseQuery(query);
    g_Kept.clear();
  }

  std::optional<TServiceScope<IVXQueryKinds, TTownKinds>> kinds;
  CVXArea* zone = nullptr;
  CVXArea* ring = nullptr;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

}  // namespace global_query_test
