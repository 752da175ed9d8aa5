// References of the query, named-object and list values in the game's script
// machine on the sample map: scripts that make and drop them, many times
// over, leave the handle table, the script heap, the computed kinds'
// instance lists and the name registries as they found them, and every
// function of the families gives back the references of its arguments.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/game/harness/QueryRefcountCalls.h"
#include "tests/game/harness/QueryRefcountSnapshot.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CLog.h"

namespace {

// Instructions per slice while a long script runs to its end.
constexpr u32 REFCOUNT_SLICE = 1u << 24;
constexpr u32 REFCOUNT_SLICES = 64;

class QueryRefcountHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    const TRect bounds = harness.Map()->GetBounds();
    const TPoint c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    CVXScriptObj* unit = harness.Make("GaulAxeman", 0, c);
    CVXScriptObj* dead = harness.Make("GaulAxeman", 0, {c.x + 100, c.y});
    CVXScriptObj* hero = harness.Make("GaulHero", 0, {c.x - 100, c.y});
    ASSERT_TRUE(unit && dead && hero);
    dead->Damage(dead->health + 1000);
    objects[0] = unit->handle;
    objects[1] = dead->handle;
    objects[2] = HANDLE_NONE;
    objects[3] = hero->handle;
  }
  void TearDown() override { GetLog().enabled = savedLog; }

  // Runs the script (query_calls::Script) to its end; the int it returns,
  // -1 when it did not finish.
  i32 Run(const std::string& statements, const std::string& declarations = {}) {
    const std::string text = query_calls::Script(declarations, statements);
    const std::string signature = std::string("int") + (query_calls::SIGNATURE + 4);
    TScriptBlock* block = ScriptCompile(text.c_str(), signature.c_str(), nullptr);
    EXPECT_NE(block, nullptr) << text;
    if (!block) return -1;
    // The result goes to memory the first argument names.
    i32 result = -1;
    CScriptMemory memory;
    memory.bytes = reinterpret_cast<u8*>(&result);
    memory.size = sizeof result;
    HandleAllocAsync(&memory.handle, &memory);
    u8 refs[4][SCRIPT_REF_SIZE];
    TScriptArg args[5] = {TScriptArg::Ref({memory.handle, 0})};
    for (int i = 0; i < 4; ++i) {
      ScriptRefWrite(refs[i], {objects[i], 0});
      args[i + 1] = TScriptArg::Bytes(refs[i], SCRIPT_REF_SIZE);
    }
    {
      CInterpreter in(g_ScriptVM, block, std::span<const TScriptArg>(args, 5));
      EXPECT_EQ(in.GetError(), nullptr) << in.GetError();
      for (u32 slice = 0; slice < REFCOUNT_SLICES && in.GetEndState() == SCRIPT_RUNNING; ++slice) {
        i32 sleep = 0;
        (void)in.Run(REFCOUNT_SLICE, &sleep, nullptr);
      }
      if (in.GetEndState() != SCRIPT_FINISHED) result = -1;
    }
    HandleFree(memory.handle);
    memory.handle = HANDLE_NONE;
    ScriptBlockFree(block);
    return result;
  }

  CGameHarness harness;
  THandle objects[4] = {};
  u8 savedLog = 1;
};

TEST_F(QueryRefcountHarnessTest, HundredThousandValuesMadeAndDroppedLeaveEverythingAsItWas) {
  // Each round makes a one-object query, two computed queries and their
  // union, a named value, a list of the union's members and a nearest
  // subset of it, assigns over one query, and drops them all.
  const std::string round =
      "a = o; b = ClassPlayerObjs(\"GaulAxeman\", 1); c = ObjsInCircle(Point(5000, 5000), 9000, \"GaulAxeman\");\n"
      "u = Union(b, c); n = GetNamedObj(\"refnamed\"); l = u.GetObjList(); near = l.FilterClosest(Point(0, 0), 3);\n"
      "if (a.count() == 1 && u.count() > 0 && near.count() > 0) { made += 1; }\n"
      "b = c;\n"
      "a = qn; b = qn; c = qn; u = qn; n = nb; l = ln; near = ln;\n";
  const std::string declarations =
      "Query a; Query b; Query c; Query u; NamedObj n; ObjList l; ObjList near; int made; int i;\n";
  const std::string loop =
      "made = 0; i = 0;\n"
      "while (i < ROUNDS) {\n" +
      round +
      "  i += 1;\n"
      "}\n"
      "return made;\n";
  auto withRounds = [&](int rounds) {
    std::string text = loop;
    for (size_t at = text.find("ROUNDS"); at != std::string::npos; at = text.find("ROUNDS"))
      text.replace(at, 6, std::to_string(rounds));
    return text;
  };
  // One round first: what it leaves for good (the named entry) is the
  // starting point.
  ASSERT_EQ(Run(withRounds(1), declarations), 1);
  const query_refcount::TSnapshot before = query_refcount::Take();
  ASSERT_EQ(Run(withRounds(100000), declarations), 100000) << "a round made an empty value";
  EXPECT_EQ(query_refcount::Changes(before, query_refcount::Take()), "");
}

TEST_F(QueryRefcountHarnessTest, EveryFunctionGivesBackItsArgumentsReferences) {
  const std::vector<TScriptFuncDesc> natives = query_calls::Natives(g_ScriptVM);
  ASSERT_FALSE(natives.empty());
  // Each argument drawn in each of its states in turn: the live value, then
  // the dead, unassigned, released and foreign ones.
  for (u8 state = 0; state < 9; ++state) {
    for (const TScriptFuncDesc& desc : natives) {
      const std::string call = query_calls::Statement(desc, [&] { return state; });
      if (call.empty()) continue;
      const query_refcount::TSnapshot before = query_refcount::Take();
      EXPECT_EQ(Run(call + call + "return 0;\n"), 0) << call;
      EXPECT_EQ(query_refcount::ReferenceChanges(before, query_refcount::Take()), "") << call;
    }
  }
}

}  // namespace
