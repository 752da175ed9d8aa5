/*
 * Checks that a script value naming a query owns exactly one reference to it, from construction
 * through copying and assignment to destruction. SetUp registers the object types and a few test
 * natives and fills g_Pool with three queries; scripts fetch them by index and return a handle or
 * a count as an int. The pool adds no reference of its own, so a count left above 1 after a script
 * is a leaked value. The last test calls the type's stack handlers directly, without a script.
 */
#include "game/queries/QueryScript.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/game/queries/QueryFixture.h"
#include "tests/game/queries/ScriptRun.h"

namespace query_script_test {

using objects_test::BlockPtr;
using query_test::CTestQuery;
using query_test::QueryFixture;
using query_test::World;

// The queries the test natives hand out by index; out of range gives none.
std::vector<CVXAQuery*> g_Pool;

CVXAQuery* PoolAt(i32 index) {
  return index >= 0 && static_cast<size_t>(index) < g_Pool.size() ? g_Pool[static_cast<size_t>(index)] : nullptr;
}

i32 TestQuery(TScriptStack& s, const void*) {
  ScriptPushQuery(s, PoolAt(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}
// The handle of the query a value names, 0xFFFF for none.
i32 TestHandle(TScriptStack& s, const void*) {
  // Popping hands the value's reference to this function, which must give it back. The handle is
  // pushed before the release because that release may destroy the query.
  CVXAQuery* query = ScriptPopQuery(s);
  s.Push<i32>(query ? query->handle : HANDLE_NONE);
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}
// The reference count of the query, the value's own reference included.
i32 TestRefs(TScriptStack& s, const void*) {
  CVXAQuery* query = ScriptPopQuery(s);
  // Read before the release, so the popped value still counts; -1 cannot be mistaken for a real
  // count.
  s.Push<i32>(query ? query->refcount : -1);
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}

i32 RegisterTestNatives(CScriptVM& vm) {
  constexpr TScriptType QUERY = SCRIPT_TYPE_QUERY;
  // Null from RegisterFunction means success. The left side is a reference to a variable and the
  // right side a value, which is the order in which the direct call in the last test pushes them.
  EXPECT_EQ(vm.RegisterFunction(ScriptQueryAssign, "=", SCRIPT_TYPE_VOID, {QUERY | SCRIPT_TYPE_REF, QUERY}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(TestQuery, "TestQuery", QUERY, {SCRIPT_TYPE_INT}), nullptr);
  // The same native under another return type: the script then holds a NamedObj value, which must
  // be accepted wherever a Query is.
  EXPECT_EQ(vm.RegisterFunction(TestQuery, "TestNamed", SCRIPT_TYPE_NAMEDOBJ, {SCRIPT_TYPE_INT}), nullptr);
  // The "Query::" prefix is what lets scripts write the call as a method, as in q.TestHandle().
  EXPECT_EQ(vm.RegisterFunction(TestHandle, "Query::TestHandle", SCRIPT_TYPE_INT, {QUERY}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(TestRefs, "Query::TestRefs", SCRIPT_TYPE_INT, {QUERY}), nullptr);
  return 0;
}

class QueryScriptTest : public QueryFixture {
 protected:
  void SetUp() override {
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 2, nullptr), nullptr);
    // Two groups and a named object, each held by its registry entry only.
    g_Pool = {query_test::NewGroup("a"), query_test::NewGroup("b"),
              query_test::NewNamedObj(g_pNamedObjRegistry, "hero")};
  }
  void TearDown() override {
    // The pool is global and holds bare pointers, so it is emptied before the next test fills it
    // again.
    g_Pool.clear();
    g_ScriptVM.Shutdown();
  }

  static i32 Run(const char* text) {
    BlockPtr block = objects_test::CompileScript(text, "int");
    // A script that fails to compile gives a number that no case expects, so the comparison fails
    // and no block is run.
    if (!block) return -12345;
    return objects_test::RunScriptInt(block.get());
  }
  static std::vector<i32> Counts() {
    std::vector<i32> counts;
    for (CVXAQuery* query : g_Pool) counts.push_back(query->refcount);
    return counts;
  }
};

// A stack of its own for calling the type handlers directly.
struct TScratch : objects_test::TScratchStack<SCRIPT_TYPE_QUERY> {
  // The stack pointer is just past the top value, so the value begins one full query size below
  // it.
  const u8* Top() const { return s.sp - SCRIPT_QUERY_SIZE; }
  u16 TopLinkType() const {
    u16 type = 0;
    // The link type is the last two bytes of the value. They are copied out because the address
    // may not be aligned for a u16.
    std::memcpy(&type, s.sp - 2, 2);
    return type;
  }
};

TEST_F(QueryScriptTest, VariablesHoldOneReferenceEachAndAssignmentPassesTheRightHandOne) {
  struct Case {
    const char* name;
    const char* text;
    i32 result;  // a pool index's handle when >= 1000 (index + 1000), else the value itself
  };
  // The expected counts add up the holders. For two variables it is the registry, q, p and the
  // copy passed to TestRefs, which makes 4; after reassignment the first query has the registry
  // and the passed value, which makes 2.
  const Case cases[] = {
      {"an unassigned variable names no query", "Query q; return q.TestHandle();", 0xFFFF},
      {"an unassigned variable counts nothing", "Query q; return q.TestRefs();", -1},
      {"a variable takes the query", "Query q; q = TestQuery(0); return q.TestHandle();", 1000},
      {"variable, copy as argument and registry", "Query q; q = TestQuery(0); return q.TestRefs();", 3},
      {"two variables share the query", "Query q; Query p; q = TestQuery(0); p = q; return p.TestRefs();", 4},
      {"reassigning releases the old query",
       "Query q; q = TestQuery(0); q = TestQuery(1); return TestQuery(0).TestRefs();", 2},
      {"assigning itself keeps the reference", "Query q; q = TestQuery(0); q = q; q = q; return q.TestRefs();", 3},
      {"assigning no query leaves 0xFFFF", "Query q; q = TestQuery(0); q = TestQuery(7); return q.TestHandle();",
       0xFFFF},
      {"a named object is a query", "return TestNamed(2).TestHandle();", 1002},
      {"a named object variable", "NamedObj n; Query q; n = TestNamed(2); q = n; return q.TestRefs();", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1002 stands for the handle of pool entry 2. The upper bound keeps 0xFFFF, the answer for no
    // query, from being taken for an index.
    const i32 expected =
        c.result >= 1000 && c.result < 0xFFFF ? g_Pool[static_cast<size_t>(c.result - 1000)]->handle : c.result;
    EXPECT_EQ(Run(c.text), expected);
    // Every value is gone: only the registries hold the queries.
    EXPECT_EQ(Counts(), (std::vector<i32>{1, 1, 1}));
  }
}

TEST_F(QueryScriptTest, TheLastValueOfAnUnregisteredQueryDestroysIt) {
  // Made with no references and in no list, so the script's values are its only holders.
  CTestQuery* computed = query_test::NewComputed(nullptr, 0);
  g_Pool.push_back(computed);
  // q, p and the argument make 3; no registry adds a fourth.
  EXPECT_EQ(Run("Query q; Query p; q = TestQuery(3); p = q; return p.TestRefs();"), 3);
  // The query is gone by now, and its pointer serves only as a key into the record.
  EXPECT_EQ(World().destroyed[computed], 1u);
  g_Pool.pop_back();
}

TEST_F(QueryScriptTest, HandlersResolveOnlyQueriesAndKeepCountsBalanced) {
  CVXAQuery* group = g_Pool[0];
  // Construct: no query, offset 0, linked as a Query.
  {
    TScratch stack;
    stack.Call(SCRIPT_SLOT_CONSTRUCT);
    const TScriptQuery value = TScriptQuery::Read(stack.Top());
    EXPECT_EQ(value.handle, HANDLE_NONE);
    EXPECT_EQ(value.offset, 0u);
    EXPECT_EQ(stack.TopLinkType(), SCRIPT_TYPE_QUERY);
    stack.Call(SCRIPT_SLOT_DESTROY);
    // The stack is back at its base, so destroy removes the whole value together with its link.
    EXPECT_EQ(stack.s.sp, stack.bytes);
  }
  // Copy: a value naming a query adds a reference; destroy drops it.
  struct Case {
    const char* name;
    TScriptQuery source;
    THandle copied;
  };
  query_test::CTestObj* object = query_test::NewObj();
  // Just the first source resolves to a query at offset 0. The others must be copied as no query,
  // not carried along as they are, and must leave the group's count alone.
  const Case cases[] = {
      {"a query", {group->handle, 0}, group->handle},
      {"a query at another offset", {group->handle, 4}, HANDLE_NONE},
      {"an object that is no query", {object->handle, 0}, HANDLE_NONE},
      {"a free handle", {static_cast<THandle>(object->handle + 100), 0}, HANDLE_NONE},
      {"no query", {HANDLE_NONE, 0}, HANDLE_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u8 source[SCRIPT_QUERY_PAYLOAD];
    c.source.Write(source);
    TScratch stack;
    stack.Call(SCRIPT_SLOT_COPY, source);
    const TScriptQuery copy = TScriptQuery::Read(stack.Top());
    EXPECT_EQ(copy.handle, c.copied);
    EXPECT_EQ(copy.offset, 0u);
    // One reference is the registry's; the second exists only if the copy named the group.
    EXPECT_EQ(group->refcount, c.copied == HANDLE_NONE ? 1 : 2);
    stack.Call(SCRIPT_SLOT_DESTROY);
    EXPECT_EQ(group->refcount, 1);
  }
  // "=" into something that is no Query variable keeps nothing.
  TScratch stack;
  // A default reference names no variable, so the assignment has nowhere to store the query. It
  // must still drop the pushed value's reference, clear both arguments off the stack and raise no
  // fault.
  stack.s.PushRef(TScriptObjRef{});
  ScriptPushQuery(stack.s, group);
  EXPECT_EQ(group->refcount, 2);
  ScriptQueryAssign(stack.s, nullptr);
  EXPECT_EQ(group->refcount, 1);
  EXPECT_EQ(stack.s.sp, stack.bytes);
  EXPECT_EQ(stack.s.fault, 0);
}

}  // namespace query_script_test
