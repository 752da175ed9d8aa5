// Call frames bound again: frames standing for their block, rebinding in
// place or anew, the stack handles they take, the VM they serve and the
// run code they work out again when what it rests on changes.

#include "engine/script/ScriptFastCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptBlockDerived.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/engine/script/ScriptFastCodeFixture.h"

namespace vmtest {
namespace {

// A script that logs its whole stack as it starts (StackBytes), answers
// the sum of its int locals (zero on a fresh stack) and then leaves n in
// every one of them: a frame that kept bytes of the run before would log
// them, or answer more than 0.
std::string FrameLocalsScript(u32 locals) {
  std::string text = "// int OUT, int n\nint s";
  for (u32 k = 0; k < locals; ++k) text += ", v" + std::to_string(k);
  text += ";\nStackBytes();\ns = 0";
  for (u32 k = 0; k < locals; ++k) text += " + v" + std::to_string(k);
  text += ";\n";
  for (u32 k = 0; k < locals; ++k) text += "v" + std::to_string(k) + " = n;\n";
  return text + "return s;\n";
}

// The handle table's allocator state as HandleTablePersist writes it.
Bytes HandleTableBytes() {
  return PersistSave([](CVXPersistStream& s) { HandleTablePersist(s); });
}

// Recursive script functions whose frames stand at every depth: the
// parameters of each call go after the result, whatever the sizes of both
// (four, twelve bytes; a stack inside the frame's own buffer or outside
// it), in the caller's loop and through the direct path.
TEST_F(ScriptFastCodeTest, StandingFramesPlaceParametersAfterTheResult) {
  std::string wide = "// int OUT, int n\nint v0";
  for (u32 k = 1; k < 40; ++k) wide += ", v" + std::to_string(k);
  wide += ";\nv39 = n;\nif (n < 2) return v39;\nreturn FibR(n - 1) + FibR(n - 2);\n";
  BlockPtr small = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  BlockPtr large = Compile(wide);
  BlockPtr mix = Compile("// int OUT, int a, int b, int c\nif (a < 1) return b * 10 + c;\nreturn Mix(a - 1, c, b * 2 + 1) + a;\n");
  BlockPtr flat = Compile("// int OUT, int a, int b, int c\nreturn c;\n");
  BlockPtr fibCaller = Compile("// int OUT, int n\nreturn FibR(n) * 1000 + FibR(n - 1);\n");
  BlockPtr mixCaller = Compile("// int OUT, int n\nreturn Mix(n, 2, 3) * 1000 + Mix(n - 1, 3, 2);\n");
  for (const BlockPtr* made : {&small, &large, &mix, &flat, &fibCaller, &mixCaller}) ASSERT_NE(*made, nullptr);
  const auto fib = [](i32 n) {
    i32 a = 0, b = 1;
    for (i32 k = 0; k < n; ++k) {
      const i32 next = a + b;
      a = b;
      b = next;
    }
    return a;
  };
  const auto mixOf = [](i32 a, i32 b, i32 c) {
    i32 added = 0;
    for (; a >= 1; --a) {
      added += a;
      const i32 next = b * 2 + 1;
      b = c;
      c = next;
    }
    return b * 10 + c + added;
  };
  struct TCase {
    const char* name;
    const char* function;
    TScriptBlock* bound;
    TScriptBlock* caller;
    i32 want;
  };
  const TCase cases[] = {
      {"stack in the frame's buffer", "FibR", small.get(), fibCaller.get(), fib(9) * 1000 + fib(8)},
      {"stack outside it", "FibR", large.get(), fibCaller.get(), fib(9) * 1000 + fib(8)},
      {"twelve bytes of parameters, the stack in one chunk", "Mix", flat.get(), mixCaller.get(), 3 * 1000 + 2},
      {"twelve bytes of parameters", "Mix", mix.get(), mixCaller.get(), mixOf(9, 2, 3) * 1000 + mixOf(8, 3, 2)},
  };
  for (const bool fast : {false, true}) {
    const CFastCodeSwitch fastSwitch(fast);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", translated" : ", bytecode"));
      ASSERT_EQ(vm->BindScriptFunction(c.function, c.bound), nullptr);
      // Twice: the second run finds the frames standing from the first.
      for (int round = 0; round < 2; ++round) {
        const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(9)};
        CInterpreter in(*vm, c.caller, args);
        (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
        i32 result = -1;
        ASSERT_EQ(in.GetResult(&result, 4), nullptr);
        EXPECT_EQ(result, c.want) << "round " << round;
      }
      // The direct path, one frame above the standing ones.
      u8 bytes[16] = {};
      TScriptStack caller;
      caller.base = caller.sp = bytes;
      caller.end = bytes + sizeof bytes;
      caller.Push<i32>(9);
      ASSERT_TRUE(ScriptCallFromStack(*vm, c.caller, caller));
      EXPECT_EQ(ScriptLoad<i32>(bytes), c.want);
      ASSERT_EQ(vm->BindScriptFunction(c.function, nullptr), nullptr);
    }
  }
}

// A frame bound after other blocks starts as a new interpreter does: every
// stack byte zero, whichever stack sizes came before (inside the frame's own
// buffer up to its last byte, or outside it), and with no block given, the
// positions, error and result of a new interpreter without one.
TEST_F(ScriptFastCodeTest, CallFramesReboundStartAsNewInterpreters) {
  // Stacks inside the first chunk the frames clear, then from 39 bytes up
  // to well past the frame's own buffer.
  std::vector<BlockPtr> blocks;
  blocks.push_back(Compile("// int OUT, int n\nStackBytes();\nreturn 0;\n"));
  ASSERT_NE(blocks.back(), nullptr);
  for (const u32 locals : {1u, 5u, 6u, 7u, 20u, 29u, 30u, 31u, 40u}) {
    blocks.push_back(Compile(FrameLocalsScript(locals)));
    ASSERT_NE(blocks.back(), nullptr) << locals;
  }
  std::vector<size_t> order;
  for (size_t k = 0; k < blocks.size(); ++k) order.push_back(k);
  for (size_t k = blocks.size(); k-- > 0;) order.push_back(k);
  for (size_t k = 0; k < blocks.size(); ++k) order.push_back(k % 2 ? k : blocks.size() - 1 - k);
  // Each block twice in a row after the smallest, so a frame run dirty binds
  // the same block again (the rebinding's clear) after a stack of one chunk.
  for (size_t k = 1; k < blocks.size(); ++k) order.insert(order.end(), {0, k, k});
  for (const bool fast : {false, true}) {
    CFastCodeSwitch translated(fast);
    for (const size_t k : order) {
      SCOPED_TRACE("block " + std::to_string(k) + (fast ? ", translated" : ", bytecode"));
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(7)};
      CInterpreter fresh(*vm, blocks[k].get(), args);
      CScriptCallFrame frame(*vm, blocks[k].get(), args);
      ASSERT_EQ(frame->GetError(), nullptr);
      const u32 size = ScriptBlockReadHeader(blocks[k].get()).stackBytes + 1;
      ASSERT_EQ(std::memcmp(frame->GetStackBase(), fresh.GetStackBase(), size), 0);
      // Through the direct path too (one frame deeper), then the frame itself.
      u8 bytes[16] = {};
      TScriptStack caller;
      caller.base = caller.sp = bytes;
      caller.end = bytes + sizeof bytes;
      caller.Push<i32>(7);
      g_Probe.strs.clear();
      ASSERT_TRUE(ScriptCallFromStack(*vm, blocks[k].get(), caller));
      EXPECT_EQ(ScriptLoad<i32>(bytes), 0);
      for (CInterpreter* in : {&fresh, &*frame}) {
        in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        i32 result = -1;
        EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
        EXPECT_EQ(in->GetResult(&result, 4), nullptr);
        EXPECT_EQ(result, 0);
      }
      // The stacks the three runs started on: the direct path's, the fresh
      // interpreter's and the frame's, byte for byte.
      ASSERT_EQ(g_Probe.strs.size(), 3u);
      EXPECT_EQ(g_Probe.strs[0], g_Probe.strs[1]);
      EXPECT_EQ(g_Probe.strs[2], g_Probe.strs[1]);
    }
    // No block, after frames held blocks at this depth and the next; its
    // end gives no handle back, so the handle table stands as it did.
    const Bytes table = HandleTableBytes();
    {
      const TScriptArg none[] = {TScriptArg::Int(0)};
      CInterpreter fresh(*vm, nullptr, none);
      CScriptCallFrame frame(*vm, nullptr, none);
      for (CInterpreter* in : {&fresh, &*frame}) {
        EXPECT_EQ(in->GetError(), ERR_BADPARAMS);
        EXPECT_EQ(in->GetIpOffset(), 0u);
        EXPECT_EQ(in->GetStackOffset(), 0u);
        EXPECT_EQ(in->GetBlock(), nullptr);
        EXPECT_EQ(in->GetStackHandle(), HANDLE_NONE);
        EXPECT_EQ(in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), 0u);
        EXPECT_EQ(in->GetEndState(), SCRIPT_ERROR);
        i32 result = 0;
        EXPECT_EQ(in->GetResult(&result, 4), ERR_BADPARAMS);
      }
    }
    EXPECT_EQ(HandleTableBytes(), table);
  }
}

// A frame of the pool serves the VM it was made for: an engine call on
// another VM at the same depth takes a frame of that VM, and one block run
// on both in turn runs on each as a new interpreter of that VM runs it.
TEST_F(ScriptFastCodeTest, CallFramesServeTheVmTheyAreCalledOn) {
  BlockPtr add = Compile("// int OUT, int n\nint k;\nk = n * 2;\nreturn k + 1;\n");
  ASSERT_NE(add, nullptr);
  CScriptVM other;
  other.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {RegisterFastTestNatives};
  ASSERT_EQ(other.Init(registrars, 1, nullptr), nullptr);
  for (const bool fast : {false, true}) {
    CFastCodeSwitch translated(fast);
    i32 n = 1;
    for (const CScriptVM* on : {vm.get(), &other, &other, vm.get(), &other}) {
      SCOPED_TRACE(std::string(on == vm.get() ? "fixture's VM" : "other VM") + (fast ? ", translated" : ", bytecode"));
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
      CInterpreter fresh(*on, add.get(), args);
      CScriptCallFrame frame(*on, add.get(), args);
      ASSERT_EQ(frame->GetError(), nullptr);
      EXPECT_EQ(&frame->GetVM(), on);
      const u32 size = ScriptBlockReadHeader(add.get()).stackBytes + 1;
      EXPECT_EQ(std::memcmp(frame->GetStackBase(), fresh.GetStackBase(), size), 0);
      // The parameter as its bytes, one frame deeper.
      CScriptCallFrame bytes(*on, add.get(), reinterpret_cast<const u8*>(&n), 4);
      ASSERT_EQ(bytes->GetError(), nullptr);
      EXPECT_EQ(&bytes->GetVM(), on);
      EXPECT_EQ(std::memcmp(bytes->GetStackBase(), fresh.GetStackBase(), size), 0);
      const u32 count = fresh.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      for (CInterpreter* in : {&fresh, &*frame, &*bytes}) {
        if (in != &fresh) {
          EXPECT_EQ(in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), count);
        }
        i32 result = -1;
        EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
        EXPECT_EQ(in->GetResult(&result, 4), nullptr);
        EXPECT_EQ(result, n * 2 + 1);
      }
      n = n * 2 + 1;
    }
  }
}

// Engine calls on frames take and give back the stack handles new
// interpreters take, call after call of one block (bound again in place, or
// out of it for a stack past the frame's own buffer), also while the local
// list's first free entry is claimed by another object (no lend in place
// then), after it was released again, and for calls made while calls of
// the same kind hold their handles (the inner one's lend completes the take
// of the outer one's): the handles, results and the table's free lists
// match after every call.
TEST_F(ScriptFastCodeTest, EngineCallFramesTakeTheHandlesNewInterpretersTake) {
  BlockPtr small = Compile("// int OUT, int n\nreturn n + 1;\n");
  BlockPtr large = Compile(FrameLocalsScript(40));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  ASSERT_GE(ScriptBlockReadHeader(large.get()).stackBytes, 128u);
  enum class ESide { NEW_INTERPRETER, ARGUMENT_LIST, BYTES };
  struct TCall {
    std::vector<THandle> handles;  // outermost first
    std::vector<i32> results;      // innermost first
    u64 lists = 0;
    bool operator==(const TCall&) const = default;
  };
  // A call of block given n, with nested calls of the same kind made inside
  // it (while it holds its handle, before it runs).
  const auto call = [&](ESide side, TScriptBlock* block, i32 n, u32 nested) {
    TCall made;
    const std::function<void(u32)> level = [&](u32 depth) {
      const auto run = [&](CInterpreter& in) {
        EXPECT_EQ(in.GetError(), nullptr);
        made.handles.push_back(in.GetStackHandle());
        if (depth < nested) level(depth + 1);
        in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
        i32 result = -1;
        EXPECT_EQ(in.GetResult(&result, 4), nullptr);
        made.results.push_back(result);
      };
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
      if (side == ESide::NEW_INTERPRETER) {
        CInterpreter fresh(*vm, block, args);
        run(fresh);
      } else if (side == ESide::ARGUMENT_LIST) {
        CScriptCallFrame frame(*vm, block, args);
        run(*frame);
      } else {
        CScriptCallFrame frame(*vm, block, reinterpret_cast<const u8*>(&n), 4);
        run(*frame);
      }
    };
    level(0);
    made.lists = HandleListsDigest();
    return made;
  };
  for (TScriptBlock* block : {small.get(), large.get()}) {
    for (const bool fast : {false, true}) {
      CFastCodeSwitch translated(fast);
      std::vector<std::vector<TCall>> sides;
      for (const ESide side : {ESide::NEW_INTERPRETER, ESide::ARGUMENT_LIST, ESide::BYTES}) {
        HandleTableReset();
        std::vector<TCall> calls;
        calls.push_back(call(side, block, 1, 0));
        calls.push_back(call(side, block, 2, 0));
        CScriptMemory holder;
        const THandle claimed = static_cast<THandle>(handle_detail::g_HandleLists.async.first);
        EXPECT_EQ(HandleClaim(&holder, claimed), nullptr);
        calls.push_back(call(side, block, 3, 0));
        EXPECT_NE(calls.back().handles[0], claimed);
        calls.push_back(call(side, block, 4, 1));
        HandleFree(claimed);
        calls.push_back(call(side, block, 5, 0));
        calls.push_back(call(side, block, 6, 1));
        calls.push_back(call(side, block, 7, 2));
        calls.push_back(call(side, block, 8, 0));
        sides.push_back(calls);
      }
      SCOPED_TRACE(std::string(block == small.get() ? "small stack" : "large stack") +
                   (fast ? ", translated" : ", bytecode"));
      EXPECT_EQ(sides[0][1].results, std::vector<i32>{block == small.get() ? 3 : 0});
      for (size_t side = 1; side < sides.size(); ++side) {
        for (size_t k = 0; k < sides[0].size(); ++k) {
          EXPECT_EQ(sides[side][k], sides[0][k]) << "side " << side << ", call " << k;
        }
      }
    }
  }
}

// A block written over in place (code and header: its derived data is
// dropped and made again, maybe at the same address) binds anew on the
// frames and the direct path that ran it before, as a new interpreter binds
// it: its stack size and code, not the ones the last call there used.
TEST_F(ScriptFastCodeTest, CallFramesBindABlockWrittenOverSinceTheirLastCall) {
  BlockPtr few = Compile(FrameLocalsScript(1));
  BlockPtr many = Compile(FrameLocalsScript(40));
  ASSERT_NE(few, nullptr);
  ASSERT_NE(many, nullptr);
  const u32 room = std::max(ScriptBlockReadHeader(few.get()).codeSize, ScriptBlockReadHeader(many.get()).codeSize);
  BlockPtr block(ScriptBlockAlloc(room));
  ASSERT_NE(block, nullptr);
  for (const bool fast : {false, true}) {
    CFastCodeSwitch translated(fast);
    for (const TScriptBlock* from : {few.get(), many.get(), few.get(), many.get()}) {
      const TScriptBlockHeader h = ScriptBlockReadHeader(from);
      std::memcpy(ScriptBlockCode(block.get()), from->bytes + SCRIPT_BLOCK_HEADER_SIZE, h.codeSize);
      ScriptBlockWriteHeader(block.get(), h);
      for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(std::string(from == few.get() ? "few" : "many") + (fast ? ", translated" : ", bytecode") +
                     ", call " + std::to_string(call));
        const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(7)};
        {
          CScriptCallFrame frame(*vm, block.get(), args);
          ASSERT_EQ(frame->GetError(), nullptr);
          EXPECT_EQ(frame->GetStackOffset(), 8u);
          frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
          EXPECT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
          i32 result = -1;
          EXPECT_EQ(frame->GetResult(&result, 4), nullptr);
          EXPECT_EQ(result, 0);
        }
        u8 bytes[16] = {};
        TScriptStack caller;
        caller.base = caller.sp = bytes;
        caller.end = bytes + sizeof bytes;
        caller.Push<i32>(7);
        u32 count = 0;
        ASSERT_TRUE(ScriptCallFromStack(*vm, block.get(), caller, &count));
        EXPECT_EQ(ScriptLoad<i32>(bytes), 0);
        EXPECT_GT(count, 0u);
      }
    }
  }
}

// A frame binds its last block again in place only while that binding
// stands as it was left: a block handed to the frame, its binding and stack
// released, a call without a block or one whose binding failed at that
// depth in between make the next call of the block bind it anew, and it
// then starts as a new interpreter does (stack, result, not owning it).
TEST_F(ScriptFastCodeTest, FramesBindTheirLastBlockAnewAfterTheirBindingChanged) {
  BlockPtr block = Compile(FrameLocalsScript(3));
  ASSERT_NE(block, nullptr);
  // The same code, asking for a stack no binding gives.
  const TScriptBlockHeader h = ScriptBlockReadHeader(block.get());
  BlockPtr huge(ScriptBlockAlloc(h.codeSize));
  ASSERT_NE(huge, nullptr);
  std::memcpy(ScriptBlockCode(huge.get()), ScriptBlockCode(block.get()), h.codeSize);
  TScriptBlockHeader hugeHeader = h;
  hugeHeader.stackBytes = SCRIPT_MAX_STACK_BYTES;
  ScriptBlockWriteHeader(huge.get(), hugeHeader);
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(7)};
  struct TBetweenCase {
    const char* name;
    std::function<void(CInterpreter&)> onFrame;  // inside the first call
    bool callBetween;                            // then a call of between at the same depth
    TScriptBlock* between;
  };
  const TBetweenCase cases[] = {
      // The frame ends owning the block: the next binding takes it back.
      {"handed the block", [](CInterpreter& in) { in.SetOwnsBlock(true); }, false, nullptr},
      {"released its binding", [](CInterpreter& in) { in.BindBlock(nullptr, false); }, false, nullptr},
      {"called without a block", [](CInterpreter&) {}, true, nullptr},
      {"failed to bind", [](CInterpreter&) {}, true, huge.get()},
  };
  for (const TBetweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    THandle gaveBack = HANDLE_NONE;
    {
      CScriptCallFrame frame(*vm, block.get(), args);
      ASSERT_EQ(frame->GetError(), nullptr);
      frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      gaveBack = frame->GetStackHandle();
      c.onFrame(*frame);
    }
    if (c.callBetween) {
      // The handle the first call gave back, claimed by another object
      // since, stays that object's: a call that binds nothing gives back
      // no handle.
      CHandleObject holder;
      ASSERT_EQ(HandleClaim(&holder, gaveBack), nullptr);
      holder.handle = gaveBack;
      {
        CScriptCallFrame between(*vm, c.between, args);
        EXPECT_NE(between->GetError(), nullptr);
      }
      EXPECT_EQ(HandleGet(gaveBack), &holder);
    }
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      CInterpreter fresh(*vm, block.get(), args);
      CScriptCallFrame frame(*vm, block.get(), args);
      ASSERT_EQ(frame->GetError(), nullptr);
      EXPECT_FALSE(frame->OwnsBlock());
      EXPECT_EQ(frame->GetBlock(), block.get());
      EXPECT_EQ(frame->GetStackOffset(), fresh.GetStackOffset());
      EXPECT_EQ(frame->GetIpOffset(), 0u);
      EXPECT_NE(frame->GetStackHandle(), HANDLE_NONE);
      EXPECT_EQ(std::memcmp(frame->GetStackBase(), fresh.GetStackBase(), h.stackBytes + 1), 0);
      const u32 count = fresh.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), count);
      EXPECT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
      i32 result = -1;
      EXPECT_EQ(frame->GetResult(&result, 4), nullptr);
      EXPECT_EQ(result, 0);
    }
  }
}

// Tick(int n): logs n; TickAgain logs -n. Registered under one name by
// different registrars, so a VM initialised again with the other one has the
// same slot run another native.
i32 TickNative(TScriptStack& s, const void*) {
  g_Probe.ints.push_back(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}
i32 TickAgainNative(TScriptStack& s, const void*) {
  g_Probe.ints.push_back(-s.Pop<i32>());
  return SCRIPT_CONTINUE;
}
i32 RegisterTick(CScriptVM& vm) { return vm.RegisterFunctionSig(TickNative, "Tick", "void, int n") ? 1 : 0; }
i32 RegisterTickAgain(CScriptVM& vm) { return vm.RegisterFunctionSig(TickAgainNative, "Tick", "void, int n") ? 1 : 0; }

// The code a frame runs (translated or not, with the handlers it calls) is
// worked out again when what it was worked out under changes between two
// runs of the frame: translation switched, the VM initialised again, the
// block's derived data dropped.
TEST_F(ScriptFastCodeTest, FramesWorkTheirRunCodeOutAgainAfterItsGroundsChange) {
  const TScriptRegistrar withTick[] = {RegisterFastTestNatives, RegisterTick};
  const TScriptRegistrar withTickAgain[] = {RegisterFastTestNatives, RegisterTickAgain};
  const auto initWith = [&](const TScriptRegistrar* registrars) {
    vm->Shutdown();
    vm->SetCompilerFactory(&CreateScriptCompiler);
    return vm->Init(registrars, 2, nullptr);
  };
  ASSERT_EQ(initWith(withTick), nullptr);
  const u16 tickSlot = Fn("Tick", {INT});
  BlockPtr block = Compile("// void, int n\nint i;\nfor (i = 0; i < n; i += 1) Tick(i);\n");
  ASSERT_NE(block, nullptr);
  const TScriptArg args[] = {TScriptArg::Int(6)};
  const std::vector<i32> ticks{0, 1, 2, 3, 4, 5};
  {
    SCOPED_TRACE("translation switched on between two calls");
    for (const bool fast : {false, true}) {
      CFastCodeSwitch translated(fast);
      g_Probe.ints.clear();
      CScriptCallFrame frame(*vm, block.get(), args);
      EXPECT_GT(frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), 0u);
      EXPECT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
      EXPECT_EQ(g_Probe.ints, ticks);
      // Translated code is made on the first run that uses it.
      EXPECT_EQ(ScriptBlockGetDerived(block.get())->fast != nullptr, fast);
    }
  }
  {
    SCOPED_TRACE("VM initialised again between two slices");
    CFastCodeSwitch translated(true);
    u32 whole = 0;
    {
      CScriptCallFrame frame(*vm, block.get(), args);
      whole = frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    }
    g_Probe.ints.clear();
    CScriptCallFrame frame(*vm, block.get(), args);
    const u32 first = frame->Run(whole / 2, nullptr, nullptr);
    ASSERT_EQ(frame->GetEndState(), SCRIPT_RUNNING);
    ASSERT_NE(ScriptBlockGetDerived(block.get())->fast, nullptr);
    const size_t before = g_Probe.ints.size();
    ASSERT_GT(before, 0u);
    ASSERT_LT(before, ticks.size());
    ASSERT_EQ(initWith(withTickAgain), nullptr);
    ASSERT_EQ(Fn("Tick", {INT}), tickSlot);
    // The rest of the run calls what the slot holds now.
    EXPECT_GT(frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), 0u);
    EXPECT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
    std::vector<i32> want(ticks.begin(), ticks.begin() + static_cast<std::ptrdiff_t>(before));
    for (size_t k = before; k < ticks.size(); ++k) want.push_back(-ticks[k]);
    EXPECT_EQ(g_Probe.ints, want) << "first slice " << first;
  }
  {
    SCOPED_TRACE("derived data dropped");
    // A record made again may take the dropped one's place, where a frame
    // that ran the block would find it as the record its code was worked
    // out for (never under AddressSanitizer, which keeps freed memory
    // aside: CallFramesBindABlockWrittenOverSinceTheirLastCall runs the
    // rest), so the counter itself must move.
    const u64 before = g_ScriptRunCodeEpoch;
    ScriptBlockDropDerived(block.get());
    EXPECT_NE(g_ScriptRunCodeEpoch, before);
  }
}

// A frame that an engine call bound to a block and ended without running
// keeps the code it worked out for the block it ran before: a script
// function's call of the bound block on that frame runs that block's code.
TEST_F(ScriptFastCodeTest, CalledFunctionsRunTheirOwnCodeOnFramesBoundButNotRun) {
  const BlockPtr caller = Compile("// int OUT, int n\nint a;\na = FibR(n);\nreturn a;\n");
  const BlockPtr ran = Compile("// int OUT, int n\nreturn n * 2;\n");
  const BlockPtr bound = Compile("// int OUT, int n\nreturn n + 1;\n");
  ASSERT_NE(caller, nullptr);
  ASSERT_NE(ran, nullptr);
  ASSERT_NE(bound, nullptr);
  const CFastCodeSwitch translated(true);
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(5)};
  ASSERT_EQ(vm->BindScriptFunction("FibR", bound.get()), nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      CScriptCallFrame frame(*vm, ran.get(), args);
      frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      i32 result = 0;
      EXPECT_EQ(frame->GetResult(&result, 4), nullptr);
      EXPECT_EQ(result, 10);
    }
    { const CScriptCallFrame frame(*vm, bound.get(), args); }
    CInterpreter in(*vm, caller.get(), args);
    in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
    i32 result = 0;
    EXPECT_EQ(in.GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 6);
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// A script function's call frame that stood for its block (called again
// with nothing changed, it binds and runs as it stands) runs the next call
// as a frame bound anew once what it stood on changed: translation switched
// on (the block's translated code is made then), the frame run on a budget
// of its own by an engine call in between (the call still runs to its end),
// a call of the block from another VM (which runs that VM's natives, also
// from a caller that makes no record then), and the block's record made for
// another VM while the frame stood.
TEST_F(ScriptFastCodeTest, ScriptFunctionFramesStandOnlyWhileWhatTheyStoodOnStands) {
  const TScriptRegistrar withTick[] = {RegisterFastTestNatives, RegisterTick};
  const TScriptRegistrar withTickAgain[] = {RegisterFastTestNatives, RegisterTickAgain};
  vm->Shutdown();
  vm->SetCompilerFactory(&CreateScriptCompiler);
  ASSERT_EQ(vm->Init(withTick, 2, nullptr), nullptr);
  CScriptVM other;
  other.SetCompilerFactory(&CreateScriptCompiler);
  ASSERT_EQ(other.Init(withTickAgain, 2, nullptr), nullptr);
  const BlockPtr caller = Compile("// int OUT, int n\nreturn FibR(n) + FibR(n + 1);\n");
  const BlockPtr callee =
      Compile("// int OUT, int n\nint i;\nint s;\nfor (i = 0; i < 20; i += 1) s += n;\nTick(n);\nreturn s;\n");
  ASSERT_NE(caller, nullptr);
  ASSERT_NE(callee, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("FibR", callee.get()), nullptr);
  ASSERT_EQ(other.BindScriptFunction("FibR", callee.get()), nullptr);
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(3)};
  // Both calls of a run take the same frame: the second finds it standing.
  const auto run = [&](const CScriptVM& on, i32 tick, TScriptBlock* from = nullptr) {
    g_Probe.ints.clear();
    CInterpreter in(on, from ? from : caller.get(), args);
    in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
    i32 result = -1;
    EXPECT_EQ(in.GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 20 * 3 + 20 * 4);
    EXPECT_EQ(g_Probe.ints, (std::vector<i32>{3 * tick, 4 * tick}));
  };
  {
    SCOPED_TRACE("translation switched on");
    const CFastCodeSwitch bytecode(false);
    run(*vm, 1);
    ASSERT_EQ(ScriptBlockGetDerived(callee.get())->fast, nullptr);
    const CFastCodeSwitch translated(true);
    run(*vm, 1);
    EXPECT_NE(ScriptBlockGetDerived(callee.get())->fast, nullptr);
  }
  const CFastCodeSwitch translated(true);
  {
    SCOPED_TRACE("an engine call's budget in between");
    run(*vm, 1);
    {
      CScriptCallFrame frame(*vm, callee.get(), args);
      EXPECT_GT(frame->Run(5, nullptr, nullptr), 0u);
      EXPECT_EQ(frame->GetEndState(), SCRIPT_RUNNING);
    }
    run(*vm, 1);
  }
  for (const CScriptVM* on : {&other, vm.get(), &other}) {
    SCOPED_TRACE(on == &other ? "other VM" : "fixture's VM");
    run(*on, on == &other ? -1 : 1);
  }
  {
    // Its record and translated code made once for the other VM, so that
    // its later runs make no record: only the frame tells which VM it is.
    SCOPED_TRACE("a caller of the other VM's own");
    const BlockPtr own = Compile("// int OUT, int n\nreturn FibR(n) + FibR(n + 1);\n");
    ASSERT_NE(own, nullptr);
    for (const CScriptVM* on : {&other, vm.get(), &other}) run(*on, on == &other ? -1 : 1, on == &other ? own.get() : nullptr);
  }
  {
    SCOPED_TRACE("the block's record made for another VM in between");
    run(*vm, 1);
    // As binding the block on the other VM makes it, the frame left alone.
    ASSERT_NE(ScriptBlockDerivedFor(other, callee.get()), nullptr);
    run(*vm, 1);
    // The call ran on a record of its own VM, made again.
    EXPECT_EQ(ScriptBlockGetDerived(callee.get())->vmSerial, vm->GetSerial());
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

}  // namespace
}  // namespace vmtest
