#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"

namespace objects_test {

struct BlockFree {
  void operator()(TScriptBlock* block) const { ScriptBlockFree(block); }
};
using BlockPtr = std::unique_ptr<TScriptBlock, BlockFree>;

inline BlockPtr CompileScript(const char* text, const char* signature) {
  BlockPtr block(ScriptCompile(text, signature, nullptr));
  EXPECT_NE(block, nullptr) << text;
  return block;
}

// The int a block answers for the arguments after its result; the run
// must finish within a few slices.
inline i32 RunScriptInt(TScriptBlock* block, std::vector<TScriptArg> args = {}) {
  i32 result = -12345;
  CScriptMemory memory;
  memory.bytes = reinterpret_cast<u8*>(&result);
  memory.size = sizeof result;
  HandleAllocAsync(&memory.handle, &memory);
  args.insert(args.begin(), TScriptArg::Ref({memory.handle, 0}));
  {
    CInterpreter interpreter(g_ScriptVM, block, args);
    EXPECT_EQ(interpreter.GetError(), nullptr);
    i32 sleep = 0;
    for (int slice = 0; slice < 8 && interpreter.GetEndState() == SCRIPT_RUNNING; ++slice) {
      interpreter.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    }
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED);
  }
  HandleFree(memory.handle);
  return result;
}

// A stack of its own for calling the handlers of one script type directly.
template <u16 TYPE>
struct TScratchStack {
  u8 bytes[128] = {};
  TScriptStack s;
  TScratchStack() {
    s.base = s.sp = bytes;
    s.end = bytes + sizeof bytes;
  }
  void Call(EScriptTypeSlot which, const void* operand = nullptr) {
    const TScriptHandler handler = g_ScriptVM.GetHandler(ScriptTypeSlot(TYPE, which));
    ASSERT_NE(handler, nullptr);
    handler(s, operand);
  }
};

}  // namespace objects_test
