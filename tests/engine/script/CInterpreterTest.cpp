#include "engine/script/CInterpreter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/script/ScriptContainers.h"
#include "engine/script/ScriptFastCode.h"
#include "tests/engine/script/ScriptVmFixture.h"
#include "tests/support/BuildPaths.h"

namespace vmtest {
namespace {

class InterpreterTest : public ScriptVmTest {
 public:
  // A void block with the given stack size around the code of a.
  BlockPtr Block(ScriptAsm& a, u32 stackBytes = 64) {
    a.header.stackBytes = stackBytes;
    return a.Build();
  }
};

TEST_F(InterpreterTest, HandAssembledBlockCallsNativesAndFinishes) {
  ScriptAsm a;
  a.ConsI(IntLit(), 2).ConsI(IntLit(), 3).DbgCall(Fn("+", {INT, INT}), -4).Call(Fn("Record", {INT}));
  a.ConsS(StrLit(), "hi").Call(Fn("RecordStr", {STR})).End();
  BlockPtr block = Block(a);
  ASSERT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
  auto in = Make(block.get());
  ASSERT_EQ(in->GetError(), nullptr);
  EXPECT_EQ(in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), 7u);
  EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(g_Probe.ints, std::vector<i32>{5});
  EXPECT_EQ(g_Probe.strs, std::vector<std::string>{"hi"});
}

// Natives taking str arguments called on plain bytes (no str there): the run
// ends with INVALID_COP before the native runs, so it can neither push past
// the stack nor leave a value outside it. Both with the stack inside the
// interpreter and with a larger one on the heap, with and without a str
// below the plain bytes, and with the translated code on and off.
TEST_F(InterpreterTest, StrNativesOnPlainBytesEndTheRun) {
  for (const bool fast : {true, false}) {
    for (const u32 stackBytes : {19u, 300u}) {
      for (const bool strBelow : {false, true}) {
        SCOPED_TRACE(testing::Message() << "fast " << fast << " stack " << stackBytes << " str below " << strBelow);
        const bool previous = g_ScriptFastCodeEnabled;
        g_ScriptFastCodeEnabled = fast;
        ScriptAsm a;
        if (strBelow) a.ConsS(StrLit(), "s");
        a.ConsI(IntLit(), 1).ConsI(IntLit(), 2).ConsI(IntLit(), 3).ConsI(IntLit(), 4);
        const u32 callAt = a.Here();
        a.DbgCall(Fn("+", {STR, STR})).End();
        // The ints fill the stack to within 3 bytes of its end (without the str).
        BlockPtr block = Block(a, stackBytes + (strBelow ? 8 : 0));
        auto in = Make(block.get());
        in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
        EXPECT_EQ(in->GetEndState(), SCRIPT_ERROR);
        EXPECT_EQ(in->GetError(), ERR_INVALID_COP);
        EXPECT_EQ(in->GetIpOffset(), callAt);
        EXPECT_EQ(in->GetStackOffset(), (strBelow ? 8u : 0u) + 16u);
        in.reset();
        EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
        g_ScriptFastCodeEnabled = previous;
      }
    }
  }
}

TEST_F(InterpreterTest, EmptyCodeAndMissingEndFinish) {
  ScriptAsm empty;
  BlockPtr b0 = Block(empty);
  auto in0 = Make(b0.get());
  EXPECT_EQ(in0->Run(100, nullptr, nullptr), 0u);
  EXPECT_EQ(in0->GetEndState(), SCRIPT_FINISHED);

  ScriptAsm noEnd;
  noEnd.ConsI(IntLit(), 9).Call(Fn("Record", {INT}));
  BlockPtr b1 = Block(noEnd);
  auto in1 = Make(b1.get());
  EXPECT_EQ(in1->Run(100, nullptr, nullptr), 2u);
  EXPECT_EQ(in1->GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(g_Probe.ints, std::vector<i32>{9});
}

// A run given no budget runs nothing from the start of its code (the
// fused operation there not either), except that a run of no code finishes;
// the next run given a budget starts at the top.
TEST_F(InterpreterTest, ARunWithoutBudgetRunsNothingButFinishesEmptyCode) {
  ScriptAsm empty;
  ScriptAsm store;
  store.ConsV(Cons(INT)).PushA(0).ConsI(IntLit(), 5).Call(Fn("=", {INT | REF, INT})).Call(Destroy(INT));
  store.ConsA(Copy(INT), 0).Call(Fn("Record", {INT})).End();
  BlockPtr blocks[] = {Block(empty), Block(store)};
  for (const bool fast : {false, true}) {
    const CFastCodeSwitch translated(fast);
    for (const BlockPtr& block : blocks) {
      const bool isEmpty = &block == &blocks[0];
      SCOPED_TRACE(std::string(isEmpty ? "empty" : "store") + (fast ? ", translated" : ", bytecode"));
      g_Probe = ProbeLog{};
      auto in = Make(block.get());
      EXPECT_EQ(in->Run(0, nullptr, nullptr), 0u);
      EXPECT_EQ(in->GetEndState(), isEmpty ? SCRIPT_FINISHED : SCRIPT_RUNNING);
      EXPECT_EQ(in->GetIpOffset(), 0u);
      EXPECT_TRUE(g_Probe.ints.empty());
      if (isEmpty) continue;
      EXPECT_GT(in->Run(100, nullptr, nullptr), 0u);
      EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
      EXPECT_EQ(g_Probe.ints, std::vector<i32>{5});
    }
  }
}

TEST_F(InterpreterTest, ExecutedMarkIsSetOnceAndDecodesTheSame) {
  ScriptAsm a;
  ScriptAsm::Label skip = a.NewLabel();
  a.ConsB(BoolLit(), false).JFalse(Truth(BOOL), skip).ConsI(IntLit(), 1).Call(Fn("Record", {INT}));
  a.Bind(skip).ConsI(IntLit(), 2).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a);
  const u32 jfalseAt = 4;
  for (int run = 0; run < 2; ++run) {
    auto in = Make(block.get());
    in->Run(100, nullptr, nullptr);
    EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
    EXPECT_EQ(ScriptBlockCode(block.get())[jfalseAt], 0x95);
  }
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{2, 2}));
  // Marked blocks still verify.
  EXPECT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
}

TEST_F(InterpreterTest, SliceStopsAtBudgetAndResumes) {
  // i = 0; loop: Record(i); i += 1; jump loop
  ScriptAsm a;
  ScriptAsm::Label loop = a.NewLabel();
  a.ConsV(Cons(INT));
  a.Bind(loop).ConsA(Copy(INT), 0).Call(Fn("Record", {INT}));
  a.PushA(0).ConsI(IntLit(), 1).Call(Fn("+=", {INT | REF, INT})).Call(Destroy(INT)).Jump(loop);
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  EXPECT_EQ(in->Run(7, nullptr, nullptr), 7u);
  EXPECT_EQ(in->GetEndState(), SCRIPT_RUNNING);
  const u32 ip = in->GetIpOffset();
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{0}));
  // The next slice continues at the same instruction.
  EXPECT_EQ(ip, 3u + 7u + 3u + 5u + 7u + 3u + 3u);
  EXPECT_EQ(in->Run(7, nullptr, nullptr), 7u);
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{0, 1}));
}

TEST_F(InterpreterTest, RepeatCodeRunsTheCallAgainWithinTheSlice) {
  g_Probe.repeatLeft = 3;
  ScriptAsm a;
  a.Call(Fn("Repeat", {})).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  EXPECT_EQ(in->Run(100, nullptr, nullptr), 5u);  // 3 repeats + the final call + END
  EXPECT_EQ(g_Probe.ints.size(), 4u);
  EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
}

TEST_F(InterpreterTest, EndStatesOfStopAndInvalidOpcodes) {
  ScriptAsm stop;
  stop.Call(Fn("KillScript", {})).End();
  BlockPtr b0 = Block(stop);
  auto in0 = Make(b0.get());
  in0->Run(100, nullptr, nullptr);
  EXPECT_EQ(in0->GetEndState(), SCRIPT_STOPPED);
  EXPECT_EQ(in0->GetError(), nullptr);

  for (u8 op : {u8{13}, u8{19}, u8{25}, u8{0}, u8{31}, u8{0xC0}, u8{0x8D}}) {
    SCOPED_TRACE(op);
    ScriptAsm bad;
    bad.Nop().Op(op).U16(0).U16(0).End();
    BlockPtr b = Block(bad);
    auto in = Make(b.get());
    EXPECT_EQ(in->Run(100, nullptr, nullptr), 1u);
    EXPECT_EQ(in->GetEndState(), SCRIPT_ERROR);
    EXPECT_EQ(in->GetError(), ERR_INVALID_COP);
    EXPECT_EQ(in->GetIpOffset(), 1u);
  }

  // A reference that does not resolve stops the script at DEREF.
  // (The reference variable at 0 holds handle 0, which names nothing.)
  ScriptAsm deref;
  deref.ConsA(vm->GetTables().ptrSlot, 0).Deref(Copy(INT)).End();
  BlockPtr b2 = Block(deref);
  auto in2 = Make(b2.get());
  in2->Run(100, nullptr, nullptr);
  EXPECT_EQ(in2->GetEndState(), SCRIPT_STOPPED);
}

TEST_F(InterpreterTest, DerefReadsTheLastElementOfAContainer) {
  // m["k"] = "v"; RecordStr(m["k"]): the value slot is the last 6 bytes of the map's memory.
  ScriptAsm a;
  a.ConsV(Cons(SMAP));
  a.PushA(0).ConsS(StrLit(), "k").Call(Fn("[", {SMAP | REF, STR})).ConsS(StrLit(), "v").Call(Fn("=", {STR | REF, STR}));
  a.PushA(0).ConsS(StrLit(), "k").Call(Fn("[", {SMAP | REF, STR})).Deref(Copy(STR)).Call(Fn("RecordStr", {STR}));
  a.Call(Destroy(SMAP)).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  in->Run(100, nullptr, nullptr);
  EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(g_Probe.strs, std::vector<std::string>{"v"});
}

TEST_F(InterpreterTest, DamagedCodeEndsWithAnErrorInsteadOfLeavingTheStack) {
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> emit;
  };
  const Case cases[] = {
      {"call pops an empty stack", [&](ScriptAsm& a) { a.Call(Fn("+", {INT, INT})); }},
      {"pushes past the top", [&](ScriptAsm& a) { for (int i = 0; i < 20; ++i) a.ConsI(IntLit(), i); }},
      {"str destroy of an int", [&](ScriptAsm& a) { a.ConsI(IntLit(), 1).ConsI(IntLit(), 1).Call(Destroy(STR)); }},
      {"int drop of an empty stack", [&](ScriptAsm& a) { a.Call(Destroy(INT)); }},
      {"int drop into a str below",
       [&](ScriptAsm& a) { a.ConsS(StrLit(), "s").ConsI(IntLit(), 1).Call(Destroy(INT)).Call(Destroy(INT)); }},
      {"handler slot beyond the table", [&](ScriptAsm& a) { a.Call(5000); }},
      {"empty handler slot", [&](ScriptAsm& a) { a.Call(4000); }},
      {"frame offset beyond the stack", [&](ScriptAsm& a) { a.ConsA(Copy(INT), 60); }},
      {"jump out of the code", [&](ScriptAsm& a) { a.Op(OP_JUMP).I32(1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    c.emit(a);
    a.End();
    BlockPtr block = Block(a, 16);
    auto in = Make(block.get());
    in->Run(1000, nullptr, nullptr);
    EXPECT_EQ(in->GetEndState(), SCRIPT_ERROR);
    EXPECT_EQ(in->GetError(), ERR_INVALID_COP);
  }
}

TEST_F(InterpreterTest, AtomicOverrunBreaksTheSectionWithInstrLimits) {
  ScriptAsm a;
  ScriptAsm::Label loop = a.NewLabel();
  a.EnterAs().Bind(loop).Nop().Jump(loop);
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  const u32 budget = 5;
  EXPECT_EQ(in->Run(budget, nullptr, nullptr), budget * 10 + 11);
  EXPECT_EQ(in->GetEndState(), SCRIPT_ERROR);
  EXPECT_EQ(in->GetError(), ERR_INSTR_LIMITS);
  EXPECT_EQ(in->GetAtomicDepth(), 0);
  // The script can run on: outside the section the budget holds again.
  EXPECT_EQ(in->Run(budget, nullptr, nullptr), budget);
  EXPECT_EQ(in->GetEndState(), SCRIPT_RUNNING);
}

TEST_F(InterpreterTest, AtomicSectionRunsPastTheBudgetUntilItCloses) {
  ScriptAsm a;
  a.EnterAs().ConsI(IntLit(), 1).Call(Fn("Record", {INT})).LeaveAs().ConsI(IntLit(), 2).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  // Budget 0 leaves at once when no section is open.
  EXPECT_EQ(in->Run(0, nullptr, nullptr), 0u);
  EXPECT_EQ(in->Run(1, nullptr, nullptr), 4u);  // ENTERAS, CONS_I, CALL, LEAVEAS
  EXPECT_EQ(g_Probe.ints, std::vector<i32>{1});
  EXPECT_EQ(in->GetEndState(), SCRIPT_RUNNING);
}

TEST_F(InterpreterTest, LatentNativeSeesFirstFlagThenItsKeptState) {
  // Record(Probe(4)), with Probe waiting once after its first call.
  g_Probe.probeWaits = 2;
  ScriptAsm a;
  a.ConsI(IntLit(), 4).Latent(Fn("Probe", {INT}), 5).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  i32 sleep = 0;
  EXPECT_EQ(in->Run(100, &sleep, nullptr), 2u);
  EXPECT_EQ(in->GetEndState(), SCRIPT_RUNNING);
  EXPECT_EQ(sleep, 7);
  EXPECT_EQ(in->GetPendingOffset(), 7);
  EXPECT_EQ(in->Run(100, &sleep, nullptr), 1u);  // waits again
  EXPECT_EQ(in->Run(100, &sleep, nullptr), 3u);
  EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(g_Probe.flags, (std::vector<u8>{1, 0, 0}));
  EXPECT_EQ(g_Probe.states, (std::vector<i32>{0, 40, 40}));
  EXPECT_EQ(g_Probe.ints, std::vector<i32>{40});
  EXPECT_EQ(in->GetPendingOffset(), -1);
}

TEST_F(InterpreterTest, SleepInsideAtomicSectionResumesAtOnceAndEndsTheSliceAfterIt) {
  ScriptAsm a;
  a.EnterAs().ConsI(IntLit(), 300).Latent(Fn("Sleep", {INT}), 1);
  a.ConsI(IntLit(), 1).Call(Fn("Record", {INT})).LeaveAs();
  a.ConsI(IntLit(), 2).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  i32 sleep = 0;
  in->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  EXPECT_EQ(sleep, 300);
  EXPECT_EQ(g_Probe.ints, std::vector<i32>{1});
  EXPECT_EQ(in->GetEndState(), SCRIPT_RUNNING);
  in->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{1, 2}));
  EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
}

TEST_F(InterpreterTest, LatentWaitLoopInsideAtomicSectionIsBounded) {
  g_Probe.probeWaits = 1 << 30;  // never finishes
  ScriptAsm a;
  a.EnterAs().ConsI(IntLit(), 1).Latent(Fn("Probe", {INT}), 5).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  i32 sleep = 0;
  const u32 budget = 5;
  EXPECT_EQ(in->Run(budget, &sleep, nullptr), budget * 10 + 11);
  EXPECT_EQ(in->GetError(), ERR_INSTR_LIMITS);
  EXPECT_EQ(in->GetEndState(), SCRIPT_ERROR);
}

// A call frame runs call after call on one interpreter: each run's atomic
// limit follows the budget it is given, whatever budget the run before it
// was given or left moved (a latent wait inside the section moves it).
TEST_F(InterpreterTest, AtomicLimitsFollowTheBudgetOfEachCallOnAFrame) {
  g_Probe.probeWaits = 1 << 30;  // never finishes
  ScriptAsm overrun;
  ScriptAsm::Label loop = overrun.NewLabel();
  overrun.EnterAs().Bind(loop).Nop().Jump(loop);
  ScriptAsm waiting;
  waiting.EnterAs().ConsI(IntLit(), 1).Latent(Fn("Probe", {INT}), 5).Call(Fn("Record", {INT})).End();
  BlockPtr blocks[] = {Block(overrun), Block(waiting)};
  for (const BlockPtr& block : blocks) {
    SCOPED_TRACE(&block == &blocks[0] ? "overrun" : "latent wait");
    for (u32 budget = 1; budget <= 70; ++budget) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      for (const u32 given : {5u, budget}) {
        CScriptCallFrame frame(*vm, block.get(), {});
        i32 sleep = 0;
        EXPECT_EQ(frame->Run(given, &sleep, nullptr), given * 10 + 11);
        EXPECT_EQ(frame->GetError(), ERR_INSTR_LIMITS);
      }
    }
  }
}

TEST_F(InterpreterTest, LatentSuspendStoresMinusOne) {
  ScriptAsm a;
  a.Latent(Fn("Suspend", {}), 1).ConsI(IntLit(), 3).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a);
  auto in = Make(block.get());
  i32 sleep = 0;
  EXPECT_EQ(in->Run(100, &sleep, nullptr), 1u);
  EXPECT_EQ(sleep, -1);
  EXPECT_EQ(in->GetEndState(), SCRIPT_RUNNING);
  EXPECT_EQ(in->GetIpOffset(), 5u);
  in->Run(100, &sleep, nullptr);
  EXPECT_EQ(g_Probe.ints, std::vector<i32>{3});
}

TEST_F(InterpreterTest, ArgumentsOutParametersAndResult) {
  // int OUT, int a, str s, int OUT b: result = a + 1; b = a * 2; RecordStr(s)
  ScriptAsm a;
  a.header.resultType = INT | OUT;
  a.header.paramCount = 3;
  a.header.paramTypes[0] = INT;
  a.header.paramTypes[1] = STR;
  a.header.paramTypes[2] = INT | OUT;
  a.header.paramBytes = 4 + 4 + 8 + 4;
  a.PushA(0).ConsA(Copy(INT), 4).ConsI(IntLit(), 1).Call(Fn("+", {INT, INT})).Call(Fn("=", {INT | REF, INT}));
  a.PushA(16).ConsA(Copy(INT), 4).ConsI(IntLit(), 2).Call(Fn("*", {INT, INT})).Call(Fn("=", {INT | REF, INT}));
  a.ConsA(Copy(STR), 8).Call(Fn("RecordStr", {STR})).End();
  BlockPtr block = Block(a, 64);
  ASSERT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(20), TScriptArg::Text("name"), TScriptArg::Int(0)};
  auto in = Make(block.get(), args);
  ASSERT_EQ(in->GetError(), nullptr);
  in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  ASSERT_EQ(in->GetEndState(), SCRIPT_FINISHED);
  i32 result = 0, b = 0;
  EXPECT_EQ(in->GetResult(&result, 4), nullptr);
  EXPECT_EQ(in->GetOutParam(3, &b, 4), nullptr);
  EXPECT_EQ(result, 21);
  EXPECT_EQ(b, 40);
  EXPECT_EQ(g_Probe.strs, std::vector<std::string>{"name"});
  EXPECT_EQ(in->GetOutParam(1, &b, 4), ERR_BADPARAMS);  // not OUT
  EXPECT_EQ(in->GetOutParam(4, &b, 4), ERR_BADPARAMS);  // out of range
  EXPECT_EQ(in->GetOutParam(3, &b, 2), ERR_BADPARAMS);  // does not fit
}

TEST_F(InterpreterTest, ArgumentSetupRefusesWhatCannotBePlaced) {
  struct Case {
    const char* name;
    TScriptType type;
    TScriptArg arg;
  };
  const std::string longText(256, 'x');
  const Case cases[] = {
      {"pstr over 255 characters", PSTR, TScriptArg::Text(longText.c_str())},
      {"str by reference", STR | REF, TScriptArg::Ref(TScriptObjRef{})},
      {"int given as text", INT, TScriptArg::Text("1")},
      {"int given 8 bytes", INT, TScriptArg::Float(1.0)},
      {"container from C", IARR, TScriptArg::Int(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    a.header.paramCount = 1;
    a.header.paramTypes[0] = c.type;
    a.header.paramBytes = vm->GetTables().SizeOf(c.type);
    a.End();
    BlockPtr block = Block(a, 300);
    const TScriptArg args[] = {c.arg};
    auto in = Make(block.get(), args);
    EXPECT_EQ(in->GetError(), ERR_BADPARAMS);
  }
  // Missing arguments are refused too.
  ScriptAsm a;
  a.header.paramCount = 2;
  a.header.paramTypes[0] = STR;
  a.header.paramTypes[1] = INT;
  a.header.paramBytes = 12;
  a.End();
  BlockPtr block = Block(a);
  const TScriptArg one[] = {TScriptArg::Text("kept until destroyed")};
  auto in = Make(block.get(), one);
  EXPECT_EQ(in->GetError(), ERR_BADPARAMS);
}

TEST_F(InterpreterTest, DestructionReleasesEveryValueLeftOnTheStack) {
  // A str parameter, locals str and StrMap with an entry, left on the stack by a stopped script.
  ScriptAsm a;
  a.header.paramCount = 1;
  a.header.paramTypes[0] = STR;
  a.header.paramBytes = 8;
  a.ConsV(Cons(STR)).ConsV(Cons(SMAP));
  a.PushA(8).ConsS(StrLit(), "text").Call(Fn("=", {STR | REF, STR}));
  a.PushA(16).ConsS(StrLit(), "key").Call(Fn("[", {SMAP | REF, STR})).ConsS(StrLit(), "value");
  a.Call(Fn("=", {STR | REF, STR})).ConsS(StrLit(), "pending").Call(Fn("KillScript", {})).End();
  BlockPtr block = Block(a, 80);
  const TScriptArg args[] = {TScriptArg::Text("param")};
  auto in = Make(block.get(), args);
  in->Run(100, nullptr, nullptr);
  EXPECT_EQ(in->GetEndState(), SCRIPT_STOPPED);
  EXPECT_GT(g_ScriptHeap.GetLiveCount(), heapBase + 4);
  in.reset();
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
}

// References are bytes a damaged block can forge (a jump into the middle of a
// statement runs an assignment on other values than it was written for): a
// write through one into a container's memory must fit what lies there, or
// a string ends up owned by nobody, or plain bytes are released as a heap
// index. Every block passes the verifier; each leaves the element as it was
// and nothing live once its interpreter is gone, translated or not. The
// container is the variable at 0.
TEST_F(InterpreterTest, WritesThroughForgedReferencesKeepContainerValuesOwned) {
  const u16 strAssign = Fn("=", {STR | REF, STR});
  const u16 intAssign = Fn("=", {INT | REF, INT});
  const u16 strIndex = Fn("[", {SARR | REF, INT});
  const u16 mapIndex = Fn("[", {SMAP | REF, STR});
  const u16 intIndex = Fn("[", {IARR | REF, INT});
  const auto strElement = [&](ScriptAsm& a) { a.PushA(0).ConsI(IntLit(), 0).Call(strIndex); };
  const auto mapValue = [&](ScriptAsm& a) { a.PushA(0).ConsS(StrLit(), "k").Call(mapIndex); };
  const auto intElement = [&](ScriptAsm& a) { a.PushA(0).ConsI(IntLit(), 0).Call(intIndex); };
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> body;
    std::vector<i32> ints;
    std::vector<std::string> strs;
  };
  const Case cases[] = {
      {"str at an offset inside a StrArray slot",
       [&](ScriptAsm& a) {
         // &a[0] is {handle, 6}; its offset's upper bytes dropped and 2
         // pushed in their place make {handle, 2}, across slots 0 and 1.
         a.ConsV(Cons(SARR));
         strElement(a);
         a.Call(Destroy(INT)).ConsI(IntLit(), 2).ConsS(StrLit(), "unit").Call(strAssign);
         strElement(a);
         a.Deref(Copy(STR)).Call(Fn("RecordStr", {STR}));
       },
       {},
       {""}},
      {"int over a StrArray element's string",
       [&](ScriptAsm& a) {
         a.ConsV(Cons(SARR));
         strElement(a);
         a.ConsS(StrLit(), "unit").Call(strAssign);
         strElement(a);
         a.ConsI(IntLit(), 0).Call(intAssign);
         strElement(a);
         a.Deref(Copy(STR)).Call(Fn("RecordStr", {STR}));
       },
       {},
       {"unit"}},
      {"int over a StrMap value's string",
       [&](ScriptAsm& a) {
         a.ConsV(Cons(SMAP));
         mapValue(a);
         a.ConsS(StrLit(), "unit").Call(strAssign);
         mapValue(a);
         a.ConsI(IntLit(), 0).Call(intAssign);
         mapValue(a);
         a.Deref(Copy(STR)).Call(Fn("RecordStr", {STR}));
       },
       {},
       {"unit"}},
      {"str into an IntArray element",
       [&](ScriptAsm& a) {
         a.ConsV(Cons(IARR));
         intElement(a);
         a.ConsI(IntLit(), 7).Call(intAssign);
         intElement(a);
         a.ConsS(StrLit(), "unit").Call(strAssign);
         intElement(a);
         a.Deref(Copy(INT)).Call(Fn("Record", {INT}));
       },
       {7},
       {}},
  };
  for (const Case& c : cases) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (fast ? ", translated" : ""));
      const bool previous = g_ScriptFastCodeEnabled;
      g_ScriptFastCodeEnabled = fast;
      g_Probe = ProbeLog{};
      ScriptAsm a;
      c.body(a);
      a.End();
      BlockPtr block = Block(a, 48);
      ASSERT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
      auto in = Make(block.get());
      in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
      EXPECT_EQ(g_Probe.ints, c.ints);
      EXPECT_EQ(g_Probe.strs, c.strs);
      in.reset();
      EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
      g_ScriptFastCodeEnabled = previous;
    }
  }
}

// The persist round trip: a loop that fills a string and an IntArray, keeps
// a reference to one element on the stack and sleeps in every iteration.
class InterpreterPersistTest : public InterpreterTest {
 public:
  BlockPtr LoopBlock(u32* totalSize) {
    ScriptAsm a;
    ScriptAsm::Label loop = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(Cons(INT)).ConsV(Cons(STR)).ConsV(Cons(IARR));                  // i@0 s@4 a@12
    a.PushA(12).ConsI(IntLit(), 2).Call(Fn("[", {IARR | REF, INT}));         // &a[2] @20
    a.Bind(loop).ConsA(Copy(INT), 0).ConsI(IntLit(), 5).Call(Fn("<", {INT, INT})).JFalse(Truth(BOOL), done);
    a.PushA(12).ConsA(Copy(INT), 0).Call(Fn("[", {IARR | REF, INT}));
    a.ConsA(Copy(INT), 0).ConsA(Copy(INT), 0).Call(Fn("*", {INT, INT})).Call(Fn("=", {INT | REF, INT}));
    a.PushA(4).ConsA(Copy(STR), 4).ConsA(Copy(INT), 0).Call(ConvSlot(*vm, INT, STR));
    a.Call(Fn("+", {STR, STR})).Call(Fn("=", {STR | REF, STR}));
    a.ConsI(IntLit(), 1).Latent(Fn("Sleep", {INT}), 1);
    a.PushA(0).ConsI(IntLit(), 1).Call(Fn("+=", {INT | REF, INT})).Call(Destroy(INT)).Jump(loop);
    a.Bind(done).ConsA(vm->GetTables().ptrSlot, 20).Deref(Copy(INT)).Call(Fn("Record", {INT}));
    a.ConsA(Copy(STR), 4).Call(Fn("RecordStr", {STR}));
    a.PushA(12).Call(Fn("IntArray::size", {IARR | REF})).Call(Fn("Record", {INT}));
    a.Call(vm->GetTables().unptrSlot).Call(Destroy(IARR)).Call(Destroy(STR)).Call(Destroy(INT)).End();
    a.header.stackBytes = 80;
    a.header.callsLatent = 1;
    *totalSize = a.TotalSize();
    return a.Build();
  }
};

TEST_F(InterpreterPersistTest, SaveAndLoadMidRunGivesTheSameResult) {
  u32 total = 0;
  BlockPtr block = LoopBlock(&total);
  ASSERT_EQ(ScriptVerifyBlock(*vm, block.get(), total), nullptr);

  // Uninterrupted.
  auto straight = Make(block.get());
  i32 sleep = 0;
  while (straight->GetEndState() == SCRIPT_RUNNING) straight->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  ASSERT_EQ(straight->GetEndState(), SCRIPT_FINISHED);
  const ProbeLog expected = g_Probe;
  EXPECT_EQ(expected.ints, (std::vector<i32>{4, 5}));
  EXPECT_EQ(expected.strs, std::vector<std::string>{"01234"});
  straight.reset();
  g_Probe = ProbeLog{};

  // Saved and loaded after each of several slices.
  for (int cut = 1; cut <= 4; ++cut) {
    SCOPED_TRACE(cut);
    g_Probe = ProbeLog{};
    auto first = Make(block.get());
    for (int i = 0; i < cut; ++i) first->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
    ASSERT_EQ(first->GetEndState(), SCRIPT_RUNNING);
    const u32 sp = first->GetStackOffset(), ip = first->GetIpOffset(), co = first->GetChainOffset();
    const i32 pending = first->GetPendingOffset();
    const THandle handle = first->GetStackHandle();
    first->SetLabel("ctx");
    const Bytes saved = Save([&](CVXPersistStream& s) { first->Persist(s); });
    first.reset();

    auto second = std::make_unique<CInterpreter>(*vm, block.get());
    ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { second->Persist(s); }), nullptr);
    EXPECT_EQ(second->GetStackOffset(), sp);
    EXPECT_EQ(second->GetIpOffset(), ip);
    EXPECT_EQ(second->GetChainOffset(), co);
    EXPECT_EQ(second->GetPendingOffset(), pending);
    EXPECT_EQ(second->GetStackHandle(), handle);
    EXPECT_STREQ(second->GetLabel(), "ctx");
    // Saving the loaded state gives the same bytes.
    EXPECT_EQ(Save([&](CVXPersistStream& s) { second->Persist(s); }), saved);
    while (second->GetEndState() == SCRIPT_RUNNING) second->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
    EXPECT_EQ(second->GetEndState(), SCRIPT_FINISHED);
    EXPECT_EQ(g_Probe.ints, expected.ints);
    EXPECT_EQ(g_Probe.strs, expected.strs);
  }
}

TEST_F(InterpreterPersistTest, OwnedCodeTravelsWithTheSave) {
  u32 total = 0;
  BlockPtr block = LoopBlock(&total);
  TScriptBlock* owned = ScriptBlockAlloc(total - SCRIPT_BLOCK_HEADER_SIZE);
  std::memcpy(owned->bytes, block->bytes, total);
  auto first = std::make_unique<CInterpreter>(*vm, nullptr);
  first->BindBlock(owned, true);
  i32 sleep = 0;
  first->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  const Bytes saved = Save([&](CVXPersistStream& s) { first->Persist(s); });
  first.reset();
  // The loader knows the signature from the block it was bound to; the code comes from the save.
  auto second = std::make_unique<CInterpreter>(*vm, block.get());
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { second->Persist(s); }), nullptr);
  EXPECT_TRUE(second->OwnsBlock());
  EXPECT_NE(second->GetBlock(), block.get());
  while (second->GetEndState() == SCRIPT_RUNNING) second->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{4, 5}));
}

// Offsets of the properties in a binary save of the loop block's interpreter:
// SrcLine 0, SP 4, IP 8, LastIP 12, CO 16, CodeSize 20, StackSize 24, Status
// 28, OwnCode 29, StackHandle 33, AtomicSection 35, validcontext 37; then the
// stack (80 bytes) at 38 when no code is owned.
TEST_F(InterpreterPersistTest, LoadRefusesDamagedState) {
  u32 total = 0;
  BlockPtr block = LoopBlock(&total);
  auto first = Make(block.get());
  i32 sleep = 0;
  first->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  first->Run(SCRIPT_SLICE_BUDGET, &sleep, nullptr);
  const Bytes saved = Save([&](CVXPersistStream& s) { first->Persist(s); });
  const u32 co = first->GetChainOffset();
  first.reset();

  auto put32 = [](Bytes b, u32 at, i32 v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  auto put8 = [](Bytes b, u32 at, u8 v) {
    b[at] = v;
    return b;
  };
  const u32 stackAt = 38;
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"SP beyond the stack", put32(saved, 4, 500), ERR_INVALIDFORMAT},
      {"SP below the parameters", put32(saved, 4, -1), ERR_INVALIDFORMAT},
      {"IP inside an instruction", put32(saved, 8, 1), ERR_INVALIDFORMAT},
      {"IP past the code", put32(saved, 8, 100000), ERR_INVALIDFORMAT},
      {"LastIP not a latent call", put32(saved, 12, 0), ERR_INVALIDFORMAT},
      {"CO outside the used stack", put32(saved, 16, 79), ERR_INVALIDFORMAT},
      {"CO not a link", put32(saved, 16, static_cast<i32>(co) - 2), nullptr},
      {"code size of another block", put32(saved, 20, 12), ERR_INVALIDFORMAT},
      {"stack size of another block", put32(saved, 24, 70000), ERR_INVALIDFORMAT},
      {"status out of range", put8(saved, 28, 9), ERR_INVALIDFORMAT},
      {"unknown type in the chain", put8(saved, stackAt + co + 2, 60), ERR_INVALIDFORMAT},
      {"chain type without persistence", put8(saved, stackAt + co + 2, SCRIPT_TYPE_INT), ERR_NOTIMPLEMENTED},
      {"link distance past the base", put8(put8(saved, stackAt + co, 0xFF), stackAt + co + 1, 0x7F),
       ERR_INVALIDFORMAT},
      {"truncated", Bytes(saved.begin(), saved.begin() + 60), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto second = std::make_unique<CInterpreter>(*vm, block.get());
    const TErrorId err = Load(c.bytes, [&](CVXPersistStream& s) { second->Persist(s); });
    if (c.want) {
      EXPECT_EQ(err, c.want);
    } else {
      EXPECT_NE(err, nullptr);
    }
    second.reset();  // destruction after a failed load is safe and leaks nothing
  }
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
}

TEST_F(InterpreterPersistTest, LoadedOwnedCodeIsVerified) {
  u32 total = 0;
  BlockPtr block = LoopBlock(&total);
  TScriptBlock* owned = ScriptBlockAlloc(total - SCRIPT_BLOCK_HEADER_SIZE);
  std::memcpy(owned->bytes, block->bytes, total);
  auto first = std::make_unique<CInterpreter>(*vm, nullptr);
  first->BindBlock(owned, true);
  const Bytes saved = Save([&](CVXPersistStream& s) { first->Persist(s); });
  first.reset();
  // The code follows the properties (38 bytes); its first instruction is CONS_V (14).
  Bytes bad = saved;
  ASSERT_EQ(bad[38], OP_CONS_V);
  bad[38] = 13;
  auto second = std::make_unique<CInterpreter>(*vm, block.get());
  EXPECT_EQ(Load(bad, [&](CVXPersistStream& s) { second->Persist(s); }), ERR_INVALIDFORMAT);
}

// A fuzzer input of tests/fixtures/vmstate: a binding byte, then an "Interpreter" section.
Bytes ReadVmState(const char* name) {
  Bytes bytes;
  if (std::FILE* f = std::fopen((FixtureDir() + "/vmstate/" + name).c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<u8>(c));
    std::fclose(f);
  }
  return bytes;
}

// Saved states that once read outside the stack while their chain was checked.
TEST_F(InterpreterPersistTest, FuzzFoundStatesAreRefused) {
  BlockPtr block = MakeLoopBlock(*vm);
  for (const char* name : {"chain-offset-wraps.bin", "chain-link-to-offset-zero.bin"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadVmState(name);
    ASSERT_FALSE(bytes.empty());
    // The first byte chooses the binding, as in the fuzzer; both files bind the block.
    ASSERT_EQ(bytes[0] & 1, 0);
    auto in = std::make_unique<CInterpreter>(*vm, block.get());
    EXPECT_EQ(Load(Bytes(bytes.begin() + 1, bytes.end()), [&](CVXPersistStream& s) { in->Persist(s); }),
              ERR_INVALIDFORMAT);
  }
}

// Loaded states whose stack does not match what the code expects at IP, run
// as the fuzzer runs them. They once lost destructible values: a str assigned
// through a reference to bytes that hold no str, and plain pops (a native's,
// a latent call's) reaching into a str or array so that the next push
// overwrote its heap index. Writes through such references are refused and
// such pops end the run with INVALID_COP; destruction then frees everything.
TEST_F(InterpreterPersistTest, FuzzFoundStatesKeepTheChainWhole) {
  BlockPtr block = MakeLoopBlock(*vm);
  struct Case {
    const char* name;
    EScriptEndState end;
  };
  const Case cases[] = {
      {"str-assigned-into-plain-bytes.bin", SCRIPT_STOPPED},
      {"latent-pops-into-chain.bin", SCRIPT_ERROR},
      {"native-pops-into-chain.bin", SCRIPT_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = ReadVmState(c.name);
    ASSERT_FALSE(bytes.empty());
    auto in = std::make_unique<CInterpreter>(*vm, (bytes[0] & 1) ? nullptr : block.get());
    ASSERT_EQ(Load(Bytes(bytes.begin() + 1, bytes.end()), [&](CVXPersistStream& s) { in->Persist(s); }), nullptr);
    i32 sleep = 0;
    for (int slice = 0; slice < 8 && in->GetEndState() == SCRIPT_RUNNING; ++slice) in->Run(1000, &sleep, nullptr);
    EXPECT_EQ(static_cast<int>(in->GetEndState()), static_cast<int>(c.end));
    if (c.end == SCRIPT_ERROR) {
      EXPECT_EQ(in->GetError(), ERR_INVALID_COP);
    }
    in.reset();
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), heapBase);
  }
}

}  // namespace
}  // namespace vmtest

namespace vmtest {
namespace {

// The interpreter performs the common int and bool handlers inline; through
// a run they must give exactly what the handlers give.
TEST_F(InterpreterTest, InlinedIntOperatorsMatchTheirHandlers) {
  struct Case {
    const char* op;
    i32 a;
    i32 b;
    i32 want;  // comparisons: 1 or 0
  };
  const Case cases[] = {
      {"+", INT_MAX, 1, INT_MIN}, {"-", INT_MIN, 1, INT_MAX}, {"*", INT_MIN, -1, INT_MIN}, {"*", 65536, 65536, 0},
      {"+", 2, 3, 5},             {"-", 2, 3, -1},            {"*", -4, 3, -12},          {"==", 3, 3, 1},
      {"!=", 3, 3, 0},            {"<", INT_MIN, INT_MAX, 1}, {">", -1, 0, 0},            {"<=", 5, 5, 1},
      {">=", 4, 5, 0},            {"/", 7, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    g_Probe = {};
    const bool compare = std::string(c.op).find_first_of("<>=!") != std::string::npos;
    ScriptAsm a;
    a.ConsI(IntLit(), c.a).ConsI(IntLit(), c.b).DbgCall(Fn(c.op, {INT, INT}));
    if (compare) {
      ScriptAsm::Label no = a.NewLabel();
      ScriptAsm::Label done = a.NewLabel();
      a.JFalse(Truth(BOOL), no).ConsI(IntLit(), 1).Call(Fn("Record", {INT})).Jump(done);
      a.Bind(no).ConsI(IntLit(), 0).Call(Fn("Record", {INT})).Bind(done).End();
    } else {
      a.Call(Fn("Record", {INT})).End();
    }
    BlockPtr block = Block(a);
    auto in = Make(block.get());
    in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
    EXPECT_EQ(g_Probe.ints, std::vector<i32>{c.want});
  }
}

// "=", "+=" and "-=" through references: the own stack, a variable on another
// interpreter's stack, a reference past the end of the stack and the null
// reference (which store nothing, and the compound forms answer 0).
TEST_F(InterpreterTest, InlinedAssignmentsResolveEveryKindOfReference) {
  // The other interpreter: a block whose one int* parameter we hand around.
  ScriptAsm holder;
  holder.End();
  BlockPtr holderBlock = Block(holder, 16);
  auto other = Make(holderBlock.get());
  const TScriptObjRef otherVar{other->GetStackHandle(), 8};
  auto otherValue = [&] {
    i32 v;
    std::memcpy(&v, other->GetStackBase() + 8, 4);
    return v;
  };

  ScriptAsm a;
  a.header.paramCount = 1;
  a.header.paramTypes[0] = INT | REF;
  a.header.paramBytes = SCRIPT_REF_SIZE;
  // Own variable at 6: = 40, += 2, -= 1, each compound result recorded.
  a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
  a.PushA(6).ConsI(IntLit(), 40).Call(Fn("=", {INT | REF, INT}));
  a.PushA(6).ConsI(IntLit(), 2).Call(Fn("+=", {INT | REF, INT})).Call(Fn("Record", {INT}));
  a.PushA(6).ConsI(IntLit(), 1).Call(Fn("-=", {INT | REF, INT})).Call(Fn("Record", {INT}));
  // The parameter designates the other interpreter's variable.
  a.ConsA(vm->GetTables().ptrSlot, 0).ConsI(IntLit(), 5).Call(Fn("=", {INT | REF, INT}));
  a.ConsA(vm->GetTables().ptrSlot, 0).ConsI(IntLit(), 3).Call(Fn("+=", {INT | REF, INT})).Call(Fn("Record", {INT}));
  // Past the end of this stack (it holds 32 + 1 bytes): nothing is written, 0 comes back.
  a.PushA(31).ConsI(IntLit(), 9).Call(Fn("+=", {INT | REF, INT})).Call(Fn("Record", {INT}));
  a.PushA(31).ConsI(IntLit(), 9).Call(Fn("=", {INT | REF, INT}));
  a.ConsA(Copy(INT), 6).Call(Fn("Record", {INT})).End();
  BlockPtr block = Block(a, 32);
  ASSERT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
  const TScriptArg args[] = {TScriptArg::Ref(otherVar)};
  auto in = Make(block.get(), args);
  ASSERT_EQ(in->GetError(), nullptr);
  in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{42, 41, 8, 0, 41}));
  EXPECT_EQ(otherValue(), 8);

  // The null reference as the parameter.
  g_Probe = {};
  const TScriptArg nullArgs[] = {TScriptArg::Ref(TScriptObjRef{})};
  auto nullIn = Make(block.get(), nullArgs);
  nullIn->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  EXPECT_EQ(nullIn->GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(g_Probe.ints, (std::vector<i32>{42, 41, 0, 0, 41}));
}

// The point "=" and copy run inline as well: stores through the own stack,
// another interpreter's stack and the null reference, none past the end of
// the stack nor over a str on it (whose string stays owned), translated or not.
TEST_F(InterpreterTest, InlinedPointStoresResolveEveryKindOfReference) {
  ScriptAsm holder;
  holder.End();
  BlockPtr holderBlock = Block(holder, 16);
  const u16 assign = Fn("=", {POINT | REF, POINT});
  const u16 make = Fn("Point", {INT, INT});
  const u16 x = Fn("point::x", {POINT});
  const u16 y = Fn("point::y", {POINT});
  const u16 record = Fn("Record", {INT});
  ScriptAsm a;
  a.header.paramCount = 1;
  a.header.paramTypes[0] = POINT | REF;
  a.header.paramBytes = SCRIPT_REF_SIZE;
  // Own point at 6, a str at 14.
  a.ConsV(Cons(POINT)).ConsV(Cons(STR));
  a.PushA(6).ConsI(IntLit(), 3).ConsI(IntLit(), -4).Call(make).Call(assign);
  a.ConsA(Copy(POINT), 6).Call(x).Call(record).ConsA(Copy(POINT), 6).Call(y).Call(record);
  // The parameter's point.
  a.ConsA(vm->GetTables().ptrSlot, 0).ConsI(IntLit(), 5).ConsI(IntLit(), 6).Call(make).Call(assign);
  // Over the str and past the end of the stack (48 + 1 bytes): nothing is written.
  a.PushA(14).ConsI(IntLit(), 7).ConsI(IntLit(), 8).Call(make).Call(assign);
  a.PushA(44).ConsI(IntLit(), 9).ConsI(IntLit(), 10).Call(make).Call(assign);
  a.ConsA(Copy(STR), 14).Call(Fn("RecordStr", {STR}));
  a.ConsA(Copy(POINT), 6).Call(x).Call(record).End();
  BlockPtr block = Block(a, 48);
  ASSERT_EQ(ScriptVerifyBlock(*vm, block.get(), a.TotalSize()), nullptr);
  for (const bool translated : {true, false}) {
    SCOPED_TRACE(translated ? "translated" : "not translated");
    CFastCodeSwitch fast(translated);
    auto other = Make(holderBlock.get());
    const TScriptArg args[] = {TScriptArg::Ref(TScriptObjRef{other->GetStackHandle(), 4})};
    const TScriptArg nullArgs[] = {TScriptArg::Ref(TScriptObjRef{})};
    for (const auto& given : {std::span<const TScriptArg>(args), std::span<const TScriptArg>(nullArgs)}) {
      g_Probe = {};
      auto in = Make(block.get(), given);
      in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in->GetEndState(), SCRIPT_FINISHED);
      EXPECT_EQ(g_Probe.ints, (std::vector<i32>{3, -4, 3}));
      EXPECT_EQ(g_Probe.strs, std::vector<std::string>{""});
    }
    i32 stored[2];
    std::memcpy(stored, other->GetStackBase() + 4, 8);
    EXPECT_EQ(stored[0], 5);
    EXPECT_EQ(stored[1], 6);
  }
}

}  // namespace
}  // namespace vmtest
