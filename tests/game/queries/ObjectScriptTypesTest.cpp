/*
 * Checks how scripts treat object references: comparison by handle, validity, conversion between
 * related types and clearing. Each test compiles small scripts with a bool result and most run
 * them through one helper, which packs two handles as arguments and reads the answer back from a
 * byte of script memory. The fixture resets the handle table and starts the VM with just the
 * object types, so objects must get their handles inside the test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <span>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/script/TScriptBlock.h"
#include "game/queries/ObjectScriptTypes.h"

namespace {

// A compiled block is given back through ScriptBlockFree, so the smart pointer needs its own
// deleter.
struct TypesBlockFree {
  void operator()(TScriptBlock* block) const { ScriptBlockFree(block); }
};
using TypesBlockPtr = std::unique_ptr<TScriptBlock, TypesBlockFree>;

class ObjectScriptTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
  }
  void TearDown() override {
    g_ScriptVM.Shutdown();
  }

  // The bool a script answers for two object handles (offset 0).
  static bool Run(TScriptBlock* block, THandle a, THandle b) {
    // A reference argument is six bytes: the handle fills the first two and the zeros after it are
    // the offset.
    u8 refA[6] = {}, refB[6] = {};
    std::memcpy(refA, &a, 2);
    std::memcpy(refB, &b, 2);
    // The result goes to a byte of script memory.
    u8 result = 2;
    CScriptMemory memory;
    memory.bytes = &result;
    memory.size = 1;
    HandleAllocAsync(&memory.handle, &memory);
    // The reference to the result byte goes first, matching the signature, where the return type
    // precedes the parameters.
    const TScriptArg args[] = {TScriptArg::Ref({memory.handle, 0}), TScriptArg::Bytes(refA, 6),
                               TScriptArg::Bytes(refB, 6)};
    CInterpreter interpreter(g_ScriptVM, block, args);
    EXPECT_EQ(interpreter.GetError(), nullptr);
    // The scripts do not sleep, so a single call must bring them to their end.
    interpreter.Run(1000, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED);
    // The byte started as 2, which is neither false nor true, so a script that never wrote its
    // result is noticed.
    EXPECT_NE(result, 2);
    return result == 1;
  }
};

TEST_F(ObjectScriptTypesTest, ReferencesCompareByHandleAndResolveThroughTheTable) {
  CHandleObject object;
  HandleAllocAsync(&object.handle, &object);
  TypesBlockPtr equal(ScriptCompile("return a == b;", "bool, Obj a, Unit b", nullptr));
  // && binds tighter than ||, so this reads (a is valid and equals b) or b is valid. With a live
  // and b null the left side fails on the comparison and the right on validity, giving false; with
  // the two swapped, b alone makes it true.
  TypesBlockPtr valid(ScriptCompile("return a.IsValid() && !(a != b) || b.IsValid();", "bool, Obj a, Obj b", nullptr));
  ASSERT_NE(equal, nullptr);
  ASSERT_NE(valid, nullptr);
  struct Case {
    THandle a, b;
    bool equal, valid;
  };
  const Case cases[] = {
      {HANDLE_NONE, HANDLE_NONE, true, false},
      {object.handle, object.handle, true, true},
      {object.handle, HANDLE_NONE, false, false},
      {HANDLE_NONE, object.handle, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(Run(equal.get(), c.a, c.b), c.equal);
    EXPECT_EQ(Run(valid.get(), c.a, c.b), c.valid);
  }
}

// Comparing with an Obj compiles only if the other operand's type derives from Obj, directly or
// through further bases. Settlement and Item do not, so compilation gives a null block.
TEST_F(ObjectScriptTypesTest, DerivedTypesPassAsTheirBaseOnly) {
  struct Case {
    const char* signature;
    bool compiles;
  };
  const Case cases[] = {
      {"bool, Hero a, Obj b", true},      // Hero -> Unit -> Obj
      {"bool, Tower a, Obj b", true},     // Tower -> Building -> Obj
      {"bool, Settlement a, Obj b", false},
      {"bool, Item a, Obj b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    TypesBlockPtr block(ScriptCompile("return a == b;", c.signature, nullptr));
    EXPECT_EQ(block != nullptr, c.compiles);
  }
}

TEST_F(ObjectScriptTypesTest, AnObjectStandsForItsValidityAndClearEmptiesTheVariable) {
  CHandleObject object;
  HandleAllocAsync(&object.handle, &object);
  CHandleObject gone;
  HandleAllocAsync(&gone.handle, &gone);
  // The number is kept so that a script can be given a handle whose object is no longer in the
  // table.
  const THandle goneHandle = gone.handle;
  HandleFree(gone.handle);
  // The condition takes the Obj -> bool conversion; Clear leaves a's value alone.
  TypesBlockPtr truth(ScriptCompile("if (a) return true; return false;", "bool, Obj a, Obj b", nullptr));
  // b is passed as HANDLE_NONE, so c == b proves that Clear left a null reference and not merely
  // an invalid one.
  TypesBlockPtr cleared(ScriptCompile("Obj c; c = a; c.Clear(); if (c) return false; return c == b;",
                                      "bool, Obj a, Obj b", nullptr));
  // d takes its copy before c is cleared. Equality looks at handles and not validity, so d == a
  // holds for the null and freed handles too.
  TypesBlockPtr kept(ScriptCompile("Obj c; Obj d; c = a; d = a; c.Clear(); return d == a;", "bool, Obj a, Obj b",
                                   nullptr));
  ASSERT_NE(truth, nullptr);
  ASSERT_NE(cleared, nullptr);
  ASSERT_NE(kept, nullptr);
  struct Case {
    const char* what;
    THandle a;
    bool valid;
  };
  const Case cases[] = {
      {"live object", object.handle, true},
      {"null reference", HANDLE_NONE, false},
      {"freed handle", goneHandle, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(truth.get(), c.a, HANDLE_NONE), c.valid);
    EXPECT_TRUE(Run(cleared.get(), c.a, HANDLE_NONE));
    EXPECT_TRUE(Run(kept.get(), c.a, HANDLE_NONE));
  }
}

}  // namespace
