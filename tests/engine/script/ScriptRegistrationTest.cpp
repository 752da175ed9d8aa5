// Natives registered as reading the current interpreter: which interpreter
// they see from engine calls, script functions (run in the caller's loop or
// through their native) and scripts a native runs itself; what the others
// get when they read it anyway.

#include "engine/script/ScriptRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptLexer.h"
#include "tests/engine/script/ScriptVmFixture.h"

namespace vmtest {
namespace {

// What Who() saw on each call: the interpreter and its block.
struct TSeen {
  const CInterpreter* interpreter = nullptr;
  const TScriptBlock* block = nullptr;
};
std::vector<TSeen> g_Seen;
// The block RunInner() runs on a call frame of its own.
TScriptBlock* g_InnerBlock = nullptr;
const CScriptVM* g_CurrentTestVm = nullptr;

void NoteCurrent() {
  const CInterpreter* in = ScriptCurrentInterpreter();
  g_Seen.push_back({in, in ? in->GetBlock() : nullptr});
}
// Who(): notes the current interpreter (registered as reading it).
i32 WhoNative(TScriptStack&, const void*) {
  NoteCurrent();
  return SCRIPT_CONTINUE;
}
// RunInner(): notes the current interpreter, runs g_InnerBlock to its end
// as the engine runs a script, then notes it again (registered as reading it).
i32 RunInnerNative(TScriptStack&, const void*) {
  NoteCurrent();
  {
    CScriptCallFrame frame(*g_CurrentTestVm, g_InnerBlock, {});
    (void)frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  }
  NoteCurrent();
  return SCRIPT_CONTINUE;
}
// Peek(): notes the current interpreter without being registered as reading it.
i32 PeekNative(TScriptStack&, const void*) {
  NoteCurrent();
  return SCRIPT_CONTINUE;
}

i32 RegisterCurrentTestNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(ScriptReadsCurrent<WhoNative>, "Who", 0, {}));
  KeepFirstError(vm, vm.RegisterFunction(ScriptReadsCurrent<RunInnerNative>, "RunInner", 0, {}));
  KeepFirstError(vm, vm.RegisterFunction(PeekNative, "Peek", 0, {}));
  KeepFirstError(vm, vm.RegisterScriptFunction("Inner", "void"));
  return 0;
}

class ScriptCurrentTest : public ScriptVmTest {
 public:
  void SetUp() override {
    ScriptVmTest::SetUp();
    vm->Shutdown();
    vm->SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {RegisterCurrentTestNatives};
    ASSERT_EQ(vm->Init(registrars, 1, nullptr), nullptr);
    g_CurrentTestVm = vm.get();
    g_Seen.clear();
  }
  void TearDown() override {
    (void)vm->BindScriptFunction("Inner", nullptr);
    g_InnerBlock = nullptr;
    g_CurrentTestVm = nullptr;
    ScriptVmTest::TearDown();
  }

  BlockPtr Compile(const char* signature, const std::string& text) const {
    CScriptLexer lexer(text.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
    u32 size = 0;
    BlockPtr block(CScriptCompiler::From(*vm)->CompileWithSignature(lexer, size, nullptr, signature));
    EXPECT_NE(block, nullptr) << text;
    if (block) {
      EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), size), nullptr) << text;
    }
    return block;
  }
};

TEST_F(ScriptCurrentTest, MarkedNativesSeeTheInterpreterWhoseCodeCallsThem) {
  // Inner and RunInner's block both note what they run on; the caller notes
  // itself before, between and after: a value left over from a call shows.
  BlockPtr inner = Compile("void", "Who();");
  BlockPtr outer = Compile("void", "Who(); Inner(); Who(); RunInner(); Who();");
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Inner", inner.get()), nullptr);
  g_InnerBlock = inner.get();
  const TScriptBlock* const o = outer.get();
  const TScriptBlock* const i = inner.get();
  const std::vector<const TScriptBlock*> blocks = {o, i, o, o, i, o, o};
  for (const bool translated : {false, true}) {
    for (const bool onFrame : {false, true}) {
      SCOPED_TRACE(std::string(translated ? "translated" : "bytecode") + (onFrame ? ", call frame" : ", interpreter"));
      const CFastCodeSwitch translation(translated);
      g_Seen.clear();
      const CInterpreter* running = nullptr;
      if (onFrame) {
        CScriptCallFrame frame(*vm, outer.get(), {});
        running = &*frame;
        (void)frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        EXPECT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
      } else {
        CInterpreter in(*vm, outer.get(), {});
        running = &in;
        (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
      }
      ASSERT_EQ(g_Seen.size(), blocks.size());
      for (size_t k = 0; k < blocks.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(g_Seen[k].block, blocks[k]);
        EXPECT_NE(g_Seen[k].interpreter, nullptr);
        EXPECT_EQ(g_Seen[k].interpreter == running, blocks[k] == o);
      }
      EXPECT_EQ(g_CurrentInterpreter, nullptr);
    }
  }
}

TEST_F(ScriptCurrentTest, OutsideEveryRunTheCurrentInterpreterIsNull) {
  EXPECT_EQ(ScriptCurrentInterpreter(), nullptr);
  // A handler called on a stack of no interpreter: a marked one sees none,
  // and an unmarked one reads null as well (nothing runs).
  ScratchStack scratch;
  EXPECT_EQ(scratch.Call(*vm, Fn("Who", {})), SCRIPT_CONTINUE);
  EXPECT_EQ(scratch.Call(*vm, Fn("Peek", {})), SCRIPT_CONTINUE);
  ASSERT_EQ(g_Seen.size(), 2u);
  EXPECT_EQ(g_Seen[0].interpreter, nullptr);
  EXPECT_EQ(g_Seen[1].interpreter, nullptr);
}

#ifndef ZV_RELEASE
TEST_F(ScriptCurrentTest, UnmarkedNativesReadingTheCurrentInterpreterFailInTestBuilds) {
  // Directly from an engine call, from a script function and from a script a
  // marked native runs (where the marked native's interpreter is current).
  BlockPtr peek = Compile("void", "Peek();");
  ASSERT_NE(peek, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Inner", peek.get()), nullptr);
  g_InnerBlock = peek.get();
  const char* const texts[] = {"Peek();", "Who(); Inner();", "Who(); RunInner();"};
  for (const char* text : texts) {
    for (const bool translated : {false, true}) {
      SCOPED_TRACE(std::string(text) + (translated ? " translated" : " bytecode"));
      BlockPtr block = Compile("void", text);
      ASSERT_NE(block, nullptr);
      EXPECT_DEATH(
          {
            const CFastCodeSwitch translation(translated);
            CInterpreter in(*vm, block.get(), {});
            (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
          },
          "not registered as reading it");
    }
  }
}
#endif

}  // namespace
}  // namespace vmtest
