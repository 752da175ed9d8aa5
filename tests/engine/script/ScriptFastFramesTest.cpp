// Call frames and the direct path: what a call leaves and the next one
// starts without, what the direct path serves, how arguments are placed
// and refused and how results are read.

#include "engine/script/ScriptFastCode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptDiagnostics.h"
#include "tests/engine/script/ScriptFastCodeFixture.h"

namespace vmtest {
namespace {

// Scripts calling scripts through call frames: the nested runs build and
// release strings, loop, record, stop themselves, and nest deeper; the
// outer slices end and save at every instruction around the calls.
const char* const FRAME_FIB =
    "// int OUT, int n\nstr s; int i, k;\ns = \"n\" + n;\nfor (i = 0; i < n; i += 1) k += i;\n"
    "if (n == 3) Halt();\nif (n < 2) { Record(k); return n; }\nreturn FibF(n - 1) + FibF(n - 2);\n";
TEST_F(ScriptFastCodeTest, CallFrameScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {{"fib", FRAME_FIB, {"6"}}};
  ExpectProgramsAlike(cases);
}

// A script run through call frames, with TScriptArg arguments (FibF),
// straight from its stack (FibS) or as a script function (FibR), leaves
// what one run through new interpreters (Fib) leaves: stack, trace, records, heap and its saves (the
// stack handles are taken and given back in the same order: the handle
// table's free lists match after every slice and at saves taken two and
// four calls deep, before and after the calls below them returned).
TEST_F(ScriptFastCodeTest, CallFramesLeaveWhatNewInterpretersLeave) {
  auto calling = [](const char* name) {
    std::string text = FRAME_FIB;
    text.replace(text.find("if (n < 2)"), 0, "if (n == 4 || n == 2) SaveHere();\n");
    text.replace(text.rfind("return "), 0, "k = FibF(n - 1);\nif (n == 4) SaveHere();\n");
    for (size_t at = text.find("FibF("); at != std::string::npos; at = text.find("FibF(", at + 1)) {
      text.replace(at, 4, name);
    }
    return text;
  };
  BlockPtr fresh = Compile(calling("Fib"));
  ASSERT_NE(fresh, nullptr);
  for (const char* name : {"FibF", "FibS", "FibR"}) {
    BlockPtr framed = Compile(calling(name));
    ASSERT_NE(framed, nullptr);
    for (const TRunPlan& plan : {TRunPlan{1, 3000, 1}, TRunPlan{4, 20000, 2}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000}}) {
      for (const bool fast : {false, true}) {
        SCOPED_TRACE(std::string(name) + ", budget " + std::to_string(plan.budget) + (fast ? ", translated" : ", bytecode"));
        g_FibBlock = framed.get();
        std::vector<TSnapshot> a = RunSide(framed.get(), {"6"}, plan, fast);
        g_FibBlock = fresh.get();
        std::vector<TSnapshot> b = RunSide(fresh.get(), {"6"}, plan, fast);
        g_FibBlock = nullptr;
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.back().endState, SCRIPT_FINISHED);
        for (size_t i = 0; i < a.size(); ++i) {
          a[i].code.clear();  // the calls name different natives
          b[i].code.clear();
          ASSERT_EQ(a[i], b[i]) << "slice " << i;
        }
      }
    }
  }
}

// A call may leave a label, an open atomic section or a pending latent call
// on its frame; the next call on that frame starts without any of them,
// whichever way the calls run (in the caller's loop, through the native).
TEST_F(ScriptFastCodeTest, FramesStartWithoutWhatTheirLastCallLeft) {
  struct Case {
    const char* name;
    const char* leave;
  };
  const Case cases[] = {
      {"label", "Label();"},
      {"atomic section", "[ return 1; ]"},
      {"latent call", "k = Probe(n);"},
  };
  const BlockPtr caller = Compile("// int OUT, int n\nint a;\na = FibR(n);\na = FibR(n + 1);\nreturn a;\n");
  ASSERT_NE(caller, nullptr);
  for (const Case& c : cases) {
    const BlockPtr callee =
        Compile(std::string("// int OUT, int n\nint k;\nLeftover();\nif (n == 1) { ") + c.leave + " }\nreturn n;\n");
    ASSERT_NE(callee, nullptr) << c.name;
    ASSERT_EQ(vm->BindScriptFunction("FibR", callee.get()), nullptr);
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", translated" : ", bytecode"));
      const CFastCodeSwitch translated(fast);
      g_Probe = ProbeLog{};
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(1)};
      CInterpreter in(*vm, caller.get(), args);
      in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
      // Both calls ran on the frame of depth 0 and found nothing left there.
      EXPECT_EQ(g_Probe.ints, (std::vector<i32>{0, 0, -1, 0, 0, -1}));
    }
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// A call on a frame may end stopped or in an error; the next call on that
// frame (bound again in place, by either constructor) starts as a new
// interpreter starts: no error, running.
TEST_F(ScriptFastCodeTest, FramesStartWithoutTheEndTheirLastCallReached) {
  const BlockPtr block =
      Compile("// int OUT, int n\nif (n == 1) { [ while (n > 0) { n = n + 0; } ] }\nif (n == 2) Halt();\nreturn n;\n");
  ASSERT_NE(block, nullptr);
  struct Case {
    const char* name;
    i32 n;
    u32 budget;
    EScriptEndState end;
    TErrorId error;
  };
  const Case cases[] = {
      {"atomic limit", 1, 50, SCRIPT_ERROR, ERR_INSTR_LIMITS},
      {"stopped", 2, SCRIPT_SYNC_BUDGET, SCRIPT_STOPPED, nullptr},
  };
  for (const bool bytes : {false, true}) {
    for (const bool fast : {false, true}) {
      const CFastCodeSwitch translated(fast);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (bytes ? ", bytes" : ", argument list") + (fast ? ", translated" : ", bytecode"));
        const auto call = [&](i32 n, const std::function<void(CInterpreter&)>& use) {
          if (bytes) {
            CScriptCallFrame frame(*vm, block.get(), reinterpret_cast<const u8*>(&n), 4);
            use(*frame);
          } else {
            const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
            CScriptCallFrame frame(*vm, block.get(), args);
            use(*frame);
          }
        };
        call(c.n, [&](CInterpreter& in) {
          in.Run(c.budget, nullptr, nullptr);
          EXPECT_EQ(in.GetEndState(), c.end);
          EXPECT_EQ(in.GetError(), c.error);
        });
        call(3, [&](CInterpreter& in) {
          EXPECT_EQ(in.GetError(), nullptr);
          EXPECT_EQ(in.GetEndState(), SCRIPT_RUNNING);
          in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
          EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
          i32 result = 0;
          EXPECT_EQ(in.GetResult(&result, 4), nullptr);
          EXPECT_EQ(result, 3);
        });
      }
    }
  }
}

// A script function's call that ends in an error (its caller goes on)
// leaves its frame as any call's end does: the next call on that frame,
// bound again in place, starts without the error.
TEST_F(ScriptFastCodeTest, FramesStartWithoutTheErrorAFunctionCallEndedIn) {
  const BlockPtr caller = Compile("// int OUT, int n\nint a;\na = FibR(n);\nreturn n;\n");
  const BlockPtr callee = Compile("// int OUT, int n\nreturn n;\n");
  ASSERT_NE(caller, nullptr);
  ASSERT_NE(callee, nullptr);
  // Damaged: its first byte is no opcode.
  ScriptBlockCode(callee.get())[0] = 0;
  ASSERT_EQ(vm->BindScriptFunction("FibR", callee.get()), nullptr);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const CFastCodeSwitch translated(fast);
    const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(3)};
    CInterpreter in(*vm, caller.get(), args);
    in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
    const i32 n = 3;
    CScriptCallFrame frame(*vm, callee.get(), reinterpret_cast<const u8*>(&n), 4);
    EXPECT_EQ(frame->GetError(), nullptr);
    EXPECT_EQ(frame->GetEndState(), SCRIPT_RUNNING);
    frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(frame->GetError(), ERR_INVALID_COP);
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// The direct path serves only blocks of an OUT (or void) result and raw
// parameters that the caller's stack holds: others are refused with the
// caller's stack untouched.
TEST_F(ScriptFastCodeTest, DirectCallsRefuseWhatTheyDoNotServe) {
  BlockPtr add = Compile("// int OUT, int a, int b\nreturn a + b;\n");
  BlockPtr text = Compile("// int OUT, str t\nreturn 1;\n");
  BlockPtr byRef = Compile("// int, int a\nreturn a;\n");
  ASSERT_NE(add, nullptr);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(byRef, nullptr);
  u8 bytes[32] = {};
  TScriptStack caller;
  caller.base = bytes;
  caller.end = bytes + sizeof bytes;
  caller.sp = bytes;
  caller.Push<i32>(40);
  caller.Push<i32>(2);
  u32 count = 0;
  ASSERT_TRUE(ScriptCallFromStack(*vm, add.get(), caller, &count));
  EXPECT_EQ(caller.sp, bytes + 4);
  EXPECT_EQ(ScriptLoad<i32>(bytes), 42);
  EXPECT_GT(count, 0u);
  for (TScriptBlock* refused : {text.get(), byRef.get()}) {
    EXPECT_FALSE(ScriptCallFromStack(*vm, refused, caller));
    EXPECT_EQ(caller.sp, bytes + 4);
  }
  // Two parameters wanted, one on the stack.
  EXPECT_FALSE(ScriptCallFromStack(*vm, add.get(), caller));
  EXPECT_EQ(caller.sp, bytes + 4);
  EXPECT_EQ(ScriptLoad<i32>(bytes), 42);
  EXPECT_FALSE(ScriptCallFromStack(*vm, nullptr, caller));
  EXPECT_EQ(caller.sp, bytes + 4);
  // A result the caller's stack has no room for: refused while the stack
  // is full, served once there is room.
  BlockPtr one = Compile("// int OUT\nreturn 1;\n");
  ASSERT_NE(one, nullptr);
  caller.end = caller.sp + 3;
  EXPECT_FALSE(ScriptCallFromStack(*vm, one.get(), caller));
  EXPECT_EQ(caller.sp, bytes + 4);
  caller.end = caller.sp + 4;
  ASSERT_TRUE(ScriptCallFromStack(*vm, one.get(), caller));
  EXPECT_EQ(caller.sp, bytes + 8);
  EXPECT_EQ(ScriptLoad<i32>(bytes + 4), 1);
  EXPECT_EQ(ScriptLoad<i32>(bytes), 42);
}

// A block stopped partway (Halt) and called again on the direct path runs
// from the start of its code: the frame that still stands for the block
// binds again at the top, not where the stopped run left off (there r would
// be zero and the answer 1).
TEST_F(ScriptFastCodeTest, DirectCallsRunFromTheStartAfterAStoppedRun) {
  const BlockPtr block = Compile("// int OUT, int n\nint r;\nr = n * 2;\nif (n == 0) Halt();\nreturn r + 1;\n");
  ASSERT_NE(block, nullptr);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const CFastCodeSwitch translated(fast);
    u8 bytes[16] = {};
    TScriptStack caller;
    caller.base = bytes;
    caller.end = bytes + sizeof bytes;
    for (const i32 n : {5, 0, 5, 5}) {
      caller.sp = bytes;
      caller.Push<i32>(n);
      ASSERT_TRUE(ScriptCallFromStack(*vm, block.get(), caller));
      EXPECT_EQ(caller.sp, bytes + 4);
      // A stopped run returned nothing: the result as binding zeroed it.
      EXPECT_EQ(ScriptLoad<i32>(bytes), n == 0 ? 0 : 11) << n;
    }
  }
}

// A direct call on the frame its depth's last run left standing for the
// block runs as a new interpreter's whole run does (the same result, count
// and trace), whatever that last run was: an engine run cut by a small
// budget, stopped or broken by the atomic limit, a direct call that stopped,
// or one made before translation was switched; and an engine call on the
// frame after a direct call that stopped starts as a new interpreter does.
TEST_F(ScriptFastCodeTest, DirectCallsRunWholeWhateverTheFrameRanLast) {
  const BlockPtr block = Compile(
      "// int OUT, int n\nint k;\nif (n == 1) { [ while (n > 0) { n = n + 0; } ] }\nif (n == 2) Halt();\n"
      "for (k = 0; k < n; k += 1) n = n - 1;\nreturn n * 3 + k;\n");
  ASSERT_NE(block, nullptr);
  struct TCase {
    const char* name;
    // Before the direct call: an engine run of n with budget, or (budget 0)
    // a direct call of n, with translation the other way when switched.
    i32 n;
    u32 budget;
    bool switched;
  };
  const TCase cases[] = {
      {"engine run cut by its budget", 9, 3, false},
      {"engine run stopped", 2, SCRIPT_SYNC_BUDGET, false},
      {"engine run over the atomic limit", 1, 50, false},
      {"direct call stopped", 2, 0, false},
      {"direct call", 9, 0, false},
      {"direct call before translation was switched", 9, 0, true},
  };
  const auto direct = [&](i32 n, u32& count) {
    u8 bytes[8] = {};
    TScriptStack caller;
    caller.base = caller.sp = bytes;
    caller.end = bytes + sizeof bytes;
    caller.Push<i32>(n);
    EXPECT_TRUE(ScriptCallFromStack(*vm, block.get(), caller, &count));
    EXPECT_EQ(caller.sp, bytes + 4);
    return ScriptLoad<i32>(bytes);
  };
  const auto traceLines = [] {
    std::vector<i32> lines;
    for (u32 k = 0; k < g_ScriptTrace.GetCount(); ++k) lines.push_back(g_ScriptTrace.GetEntry(k).line);
    return lines;
  };
  for (const bool fast : {false, true}) {
    for (const TCase& c : cases) {
      for (const i32 n : {9, 0}) {
        SCOPED_TRACE(std::string(c.name) + ", then n = " + std::to_string(n) + (fast ? ", translated" : ", bytecode"));
        // The fresh interpreter's run first: the frame runs next after the
        // run before it, with nothing between.
        const CFastCodeSwitch translated(fast);
        const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
        g_ScriptTrace.Clear();
        CInterpreter fresh(*vm, block.get(), args);
        const u32 freshCount = fresh.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        ASSERT_EQ(fresh.GetEndState(), SCRIPT_FINISHED);
        i32 want = 0;
        ASSERT_EQ(fresh.GetResult(&want, 4), nullptr);
        const std::vector<i32> freshTrace = traceLines();
        {
          std::optional<CFastCodeSwitch> other;
          if (c.switched) other.emplace(!fast);
          if (c.budget) {
            const TScriptArg before[] = {TScriptArg::Int(0), TScriptArg::Int(c.n)};
            CScriptCallFrame frame(*vm, block.get(), before);
            frame->Run(c.budget, nullptr, nullptr);
            EXPECT_NE(frame->GetEndState(), SCRIPT_FINISHED);
          } else {
            u32 count = 0;
            (void)direct(c.n, count);
          }
        }
        g_ScriptTrace.Clear();
        u32 count = 0;
        EXPECT_EQ(direct(n, count), want);
        EXPECT_EQ(count, freshCount);
        EXPECT_EQ(traceLines(), freshTrace);
        // An engine call on that frame next, as on a new interpreter.
        CScriptCallFrame frame(*vm, block.get(), args);
        EXPECT_EQ(frame->GetEndState(), SCRIPT_RUNNING);
        EXPECT_EQ(frame->GetError(), nullptr);
        EXPECT_EQ(frame->GetIpOffset(), 0u);
        EXPECT_EQ(frame->GetStackOffset(), 8u);
        EXPECT_EQ(frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), freshCount);
        i32 result = 0;
        EXPECT_EQ(frame->GetResult(&result, 4), nullptr);
        EXPECT_EQ(result, want);
      }
    }
  }
}

// A direct call on a frame standing for a block whose first operation has
// not run yet (its last run was given no budget) marks the code it runs as
// a new interpreter's run marks it.
TEST_F(ScriptFastCodeTest, DirectCallsMarkTheCodeTheyRunFirst) {
  const BlockPtr original = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn n * 2 + 2;\n");
  ASSERT_NE(original, nullptr);
  const u32 codeSize = ScriptBlockReadHeader(original.get()).codeSize;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const CFastCodeSwitch translated(fast);
    const BlockPtr block = CopyBlock(original.get());
    const BlockPtr freshBlock = CopyBlock(original.get());
    const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(5)};
    {
      CScriptCallFrame frame(*vm, block.get(), args);
      EXPECT_EQ(frame->Run(0, nullptr, nullptr), 0u);
    }
    u8 bytes[8] = {};
    TScriptStack caller;
    caller.base = caller.sp = bytes;
    caller.end = bytes + sizeof bytes;
    caller.Push<i32>(5);
    ASSERT_TRUE(ScriptCallFromStack(*vm, block.get(), caller));
    EXPECT_EQ(ScriptLoad<i32>(bytes), 12);
    CInterpreter fresh(*vm, freshBlock.get(), args);
    fresh.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    const u8* code = ScriptBlockCode(block.get());
    const u8* freshCode = ScriptBlockCode(freshBlock.get());
    EXPECT_EQ(std::vector<u8>(code, code + codeSize), std::vector<u8>(freshCode, freshCode + codeSize));
  }
}

// A frame places and releases as a new interpreter does: a refused argument
// list is BADPARAMS and the next call at that depth works; str arguments and
// values left on the stack are released; frames serve other blocks in turn.
TEST_F(ScriptFastCodeTest, CallFramesPlaceReleaseAndServeOtherBlocks) {
  BlockPtr add = Compile("// int OUT, int a, int b\nreturn a + b;\n");
  BlockPtr text = Compile("// int OUT, str t\nstr u; IntArray a;\nu = t + t; a[3] = 1;\nif (u == \"abcabc\") return 6;\nreturn 0;\n");
  ASSERT_NE(add, nullptr);
  ASSERT_NE(text, nullptr);
  const u32 live = g_ScriptHeap.GetLiveCount();
  {
    const TScriptArg shortList[] = {TScriptArg::Int(0), TScriptArg::Int(1)};
    CScriptCallFrame bad(*vm, add.get(), shortList);
    EXPECT_EQ(bad->GetError(), ERR_BADPARAMS);
    const TScriptArg wrongSize[] = {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Bool(true)};
    CScriptCallFrame nested(*vm, add.get(), wrongSize);
    EXPECT_EQ(nested->GetError(), ERR_BADPARAMS);
  }
  for (i32 round = 0; round < 3; ++round) {
    const TScriptArg sum[] = {TScriptArg::Int(0), TScriptArg::Int(round), TScriptArg::Int(40)};
    CScriptCallFrame first(*vm, add.get(), sum);
    ASSERT_EQ(first->GetError(), nullptr);
    first->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    i32 result = 0;
    EXPECT_EQ(first->GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 40 + round);
    // A deeper frame while the first is still held, on another block.
    const TScriptArg word[] = {TScriptArg::Int(0), TScriptArg::Text("abc")};
    CScriptCallFrame second(*vm, text.get(), word);
    ASSERT_EQ(second->GetError(), nullptr);
    second->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(second->GetEndState(), SCRIPT_FINISHED);
    EXPECT_EQ(second->GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 6);
    EXPECT_NE(first->GetStackHandle(), second->GetStackHandle());
  }
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), live);
}

// GetResult reads a raw OUT result inline: on frames and new interpreters,
// finished or never set up, every result kind and destination size answers
// what GetOutParam(0) answers, error and bytes.
TEST_F(ScriptFastCodeTest, ResultsReadAsOutParamsReadThem) {
  struct TResultCase {
    const char* text;
    bool byRef;  // the result is not OUT: a reference is given
  };
  const TResultCase cases[] = {
      {"// int OUT, int n\nreturn n + 7;\n", false},
      {"// float OUT, int n\nreturn 2.5;\n", false},
      {"// bool OUT, int n\nreturn n > 0;\n", false},
      {"// point OUT, int n\nreturn Point(n, 4);\n", false},
      {"// rect OUT, int n\nrect r;\nreturn r;\n", false},
      {"// str OUT, int n\nreturn \"abc\";\n", false},
      {"// int, int n\nreturn n;\n", true},
      {"// void, int n\nreturn;\n", false},
  };
  ScratchStack resultSlot;
  for (const TResultCase& c : cases) {
    SCOPED_TRACE(c.text);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    const TScriptBlockHeader h = ScriptBlockReadHeader(block.get());
    std::vector<TScriptArg> args;
    if (c.byRef) {
      args.push_back(TScriptArg::Ref(resultSlot.Ref(0)));
    } else if (ScriptTypeId(h.resultType) == SCRIPT_TYPE_STR) {
      args.push_back(TScriptArg::Text(""));
    } else if (ScriptTypeId(h.resultType) != 0) {
      const u8 zeros[16] = {};
      args.push_back(TScriptArg::Bytes(zeros, vm->GetTables().SizeOf(h.resultType)));
    }
    args.push_back(TScriptArg::Int(3));
    // Both reads of one interpreter, for destinations of every size around the result's.
    auto expectAlike = [](CInterpreter& in) {
      for (const u32 size : {0u, 1u, 3u, 4u, 7u, 8u, 15u, 16u, 64u}) {
        SCOPED_TRACE("destination " + std::to_string(size));
        u8 inlineRead[64];
        u8 outRead[64];
        std::memset(inlineRead, 0xA5, sizeof inlineRead);
        std::memset(outRead, 0xA5, sizeof outRead);
        EXPECT_EQ(in.GetResult(inlineRead, size), in.GetOutParam(0, outRead, size));
        EXPECT_EQ(Bytes(inlineRead, inlineRead + 64), Bytes(outRead, outRead + 64));
      }
    };
    {
      CScriptCallFrame frame(*vm, block.get(), args);
      ASSERT_EQ(frame->GetError(), nullptr);
      expectAlike(*frame);  // placed, not run
      frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      ASSERT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
      expectAlike(*frame);
    }
    CInterpreter fresh(*vm, block.get(), args);
    fresh.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    expectAlike(fresh);
    // A list refused part-way: nothing of the result is placed.
    std::vector<TScriptArg> refused(args.begin(), args.end() - 1);
    refused.push_back(TScriptArg::Text("x"));
    CInterpreter bad(*vm, block.get(), refused);
    EXPECT_EQ(bad.GetError(), ERR_BADPARAMS);
    expectAlike(bad);
  }
  // An interpreter that holds no block.
  CInterpreter none(*vm, nullptr);
  u8 bytes[8] = {};
  EXPECT_EQ(none.GetResult(bytes, 8), ERR_BADPARAMS);
}

// An argument list refused at a later argument leaves a frame's stack as it
// leaves a new interpreter's: the arguments before it placed, the rest
// zero, the same error, and nothing left behind for the next call. A list
// of 4-byte parameters (placed with one compare each) takes ints and nothing
// else: another kind or size anywhere in it, or fewer arguments, is refused.
TEST_F(ScriptFastCodeTest, RefusedArgumentListsLeaveFramesAsNewInterpreters) {
  const u8 raw[2] = {1, 2};
  struct TRefusedCase {
    const char* text;
    std::vector<std::vector<TScriptArg>> refused;
    std::vector<TScriptArg> good;
    i32 want;
  };
  const TRefusedCase cases[] = {
      {"// int OUT, int a, float b, int c\nreturn a + c;\n",
       {{TScriptArg::Int(0), TScriptArg::Int(5), TScriptArg::Int(6), TScriptArg::Int(7)},
        {TScriptArg::Int(0), TScriptArg::Int(5), TScriptArg::Float(1.5), TScriptArg::Text("7")},
        {TScriptArg::Int(0), TScriptArg::Bool(true), TScriptArg::Float(1.5), TScriptArg::Int(7)}},
       {TScriptArg::Int(0), TScriptArg::Int(5), TScriptArg::Float(1.5), TScriptArg::Int(7)},
       12},
      {"// int OUT, int a, int b, int c\nreturn a * 100 + b * 10 + c;\n",
       {{TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Text("2"), TScriptArg::Int(3)},
        {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Bool(true)},
        {TScriptArg::Int(0), TScriptArg::Float(1.0), TScriptArg::Int(2), TScriptArg::Int(3)},
        {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Bytes(raw, 2), TScriptArg::Int(3)},
        {TScriptArg::Ref(TScriptObjRef{}), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Int(3)}},
       {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Int(3)},
       123},
      // The lists placed straight (one and two arguments), a list too short,
      // and a later argument of a longer list.
      {"// int OUT, int n\nreturn n + 1;\n",
       {{TScriptArg::Int(0), TScriptArg::Float(1.0)},
        {TScriptArg::Int(0)},
        {TScriptArg::Text("0"), TScriptArg::Int(1)},
        {TScriptArg::Bool(false)}},
       {TScriptArg::Int(0), TScriptArg::Int(4)},
       5},
      {"// int OUT, int a, int b, int c, int d, int e\nreturn a + b + c + d + e;\n",
       {{TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Int(3), TScriptArg::Int(4),
         TScriptArg::Bool(true)},
        {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Int(3), TScriptArg::Int(4)},
        {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Int(3), TScriptArg::Float(4.0),
         TScriptArg::Int(5)}},
       {TScriptArg::Int(0), TScriptArg::Int(1), TScriptArg::Int(2), TScriptArg::Int(3), TScriptArg::Int(4),
        TScriptArg::Int(5)},
       15},
  };
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(c.text);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    const u32 stackBytes = ScriptBlockReadHeader(block.get()).stackBytes;
    for (const std::vector<TScriptArg>& args : c.refused) {
      CInterpreter fresh(*vm, block.get(), args);
      const Bytes freshStack(fresh.GetStackBase(), fresh.GetStackBase() + stackBytes + 1);
      {
        CScriptCallFrame frame(*vm, block.get(), args);
        EXPECT_EQ(frame->GetError(), fresh.GetError());
        EXPECT_EQ(frame->GetError(), ERR_BADPARAMS);
        EXPECT_EQ(frame->GetStackOffset(), fresh.GetStackOffset());
        EXPECT_EQ(Bytes(frame->GetStackBase(), frame->GetStackBase() + stackBytes + 1), freshStack);
      }
      CScriptCallFrame next(*vm, block.get(), c.good);
      ASSERT_EQ(next->GetError(), nullptr);
      next->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      i32 result = 0;
      EXPECT_EQ(next->GetResult(&result, 4), nullptr);
      EXPECT_EQ(result, c.want);
    }
  }
}

// A frame given its parameters as their stack bytes binds as one given the
// same values as an argument list: the same error, stack and result; a byte
// count that is not the parameter list's, a block with a parameter that is
// not a raw value, or no block is BADPARAMS, and the depth serves the next
// call as before.
TEST_F(ScriptFastCodeTest, ByteFramesBindAsArgumentListFrames) {
  struct TByteCase {
    const char* text;
    std::vector<TScriptArg> params;  // the parameters (no result)
    u32 byteCount;                   // given with their bytes
    bool refused;
    i32 want;                        // the int result when run
  };
  const TByteCase cases[] = {
      {"// int OUT, int n\nreturn n + 1;\n", {TScriptArg::Int(41)}, 4, false, 42},
      {"// int OUT, int a, float f, int b\nreturn a - b;\n",
       {TScriptArg::Int(9), TScriptArg::Float(0.5), TScriptArg::Int(2)}, 16, false, 7},
      {"// int OUT, bool b, int n\nif (b) return n;\nreturn 0;\n", {TScriptArg::Bool(true), TScriptArg::Int(5)}, 5,
       false, 5},
      {"// int OUT, int n\nreturn n + 1;\n", {TScriptArg::Int(41)}, 3, true, 0},
      {"// int OUT, int n\nreturn n + 1;\n", {TScriptArg::Int(41), TScriptArg::Int(0)}, 8, true, 0},
      {"// int OUT, str t\nreturn 1;\n", {TScriptArg::Int(0)}, 4, true, 0},
      {nullptr, {TScriptArg::Int(0)}, 4, true, 0},
  };
  BlockPtr next = Compile("// int OUT, int n\nreturn n * 2;\n");
  ASSERT_NE(next, nullptr);
  for (const TByteCase& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no block");
    BlockPtr block = c.text ? Compile(c.text) : nullptr;
    if (c.text) {
      ASSERT_NE(block, nullptr);
    }
    Bytes params;
    for (const TScriptArg& arg : c.params) params.insert(params.end(), arg.bytes, arg.bytes + arg.size);
    ASSERT_GE(params.size(), c.byteCount);
    std::vector<TScriptArg> list{TScriptArg::Int(0)};
    list.insert(list.end(), c.params.begin(), c.params.end());
    const u32 size = block ? ScriptBlockReadHeader(block.get()).stackBytes + 1 : 0;
    for (const bool fast : {false, true}) {
      CFastCodeSwitch translated(fast);
      CScriptCallFrame listed(*vm, block.get(), list);
      const Bytes listedStack(listed->GetStackBase(), listed->GetStackBase() + size);
      {
        CScriptCallFrame frame(*vm, block.get(), params.data(), c.byteCount);
        EXPECT_EQ(frame->GetError(), c.refused ? ERR_BADPARAMS : nullptr);
        if (!c.refused) {
          EXPECT_EQ(listed->GetError(), nullptr);
          EXPECT_EQ(frame->GetStackOffset(), listed->GetStackOffset());
          EXPECT_EQ(Bytes(frame->GetStackBase(), frame->GetStackBase() + size), listedStack);
          frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
          EXPECT_EQ(frame->GetEndState(), SCRIPT_FINISHED);
          i32 result = 0;
          EXPECT_EQ(frame->GetResult(&result, 4), nullptr);
          EXPECT_EQ(result, c.want);
        } else if (!block) {
          EXPECT_EQ(frame->GetStackHandle(), HANDLE_NONE);
          EXPECT_EQ(frame->GetStackOffset(), 0u);
          EXPECT_EQ(frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), 0u);
          EXPECT_EQ(frame->GetEndState(), SCRIPT_ERROR);
        }
      }
      const i32 n = 21;
      CScriptCallFrame after(*vm, next.get(), reinterpret_cast<const u8*>(&n), 4);
      ASSERT_EQ(after->GetError(), nullptr);
      after->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      i32 result = 0;
      EXPECT_EQ(after->GetResult(&result, 4), nullptr);
      EXPECT_EQ(result, 42);
    }
  }
}

}  // namespace
}  // namespace vmtest
