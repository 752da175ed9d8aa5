#include "engine/script/ScriptFastCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptLexer.h"
#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/engine/script/ScriptFixtureFiles.h"
#include "tests/engine/script/ScriptVmFixture.h"

namespace vmtest {
namespace {

// Everything a slice leaves that the translated code could get wrong.
struct TSnapshot {
  u32 count = 0;
  u8 endState = 0;
  TErrorId error = nullptr;
  i32 srcLine = 0;
  u32 ip = 0;
  u32 sp = 0;
  u32 chain = 0;
  i32 pending = 0;
  u16 atomic = 0;
  i32 sleep = 0;
  Bytes stack;  // the whole raw stack
  Bytes code;   // with its executed marks
  u32 traceCount = 0;
  // The kept trace, oldest first: each line, negated where the entry names
  // another block than the one run.
  std::vector<i32> trace;
  std::vector<i32> records;  // what Record and Where saw so far
  std::vector<std::string> strs;  // what RecordStr saw so far
  TErrorId loadError = nullptr;
  // The script heap: live values, the next freed entries in the order new
  // values take them, cached string blocks (count and bytes).
  u32 heapLive = 0;
  std::vector<u32> heapFree;
  u32 cachedBlocks = 0;
  u32 cachedBytes = 0;
  Bytes saved;  // the interpreter's save after the slice, where the plan saves
  // The handle table's free lists (saved with a game): every call frame
  // takes a stack handle from the local list and gives it back at its end.
  u64 handleLists = 0;
  std::vector<u64> saveHandleLists;  // the same at each SaveHere so far
  bool operator==(const TSnapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TSnapshot& s) {
  os << "{count " << s.count << ", end " << int(s.endState) << ", error " << (s.error ? s.error : "-")
            << ", line " << s.srcLine << ", ip " << s.ip << ", sp " << s.sp << ", chain " << s.chain << ", atomic "
            << s.atomic << ", stack";
  for (u8 b : s.stack) os << ' ' << int(b);
  os << ", code";
  for (u8 b : s.code) os << ' ' << int(b);
  os << ", trace " << s.traceCount << "/" << (s.trace.empty() ? 0 : s.trace.back()) << ", records "
     << s.records.size() << ", heap " << s.heapLive << " free";
  for (u32 i : s.heapFree) os << ' ' << i;
  os << ", cached " << s.cachedBlocks << "/" << s.cachedBytes << "}";
  return os;
}

// A digest of the handle table's free lists: their ends and every link a
// take or a release changed since the last reset (outside those stretches the
// links stand as the reset left them).
u64 HandleListsDigest() {
  namespace hd = handle_detail;
  u64 hash = 1469598103934665603ull;
  auto mix = [&](u64 value) { hash = (hash ^ value) * 1099511628211ull; };
  mix(static_cast<u32>(hd::g_HandleLists.sync.first));
  mix(static_cast<u32>(hd::g_HandleLists.sync.last));
  mix(static_cast<u32>(hd::g_HandleLists.async.first));
  mix(static_cast<u32>(hd::g_HandleLists.async.last));
  for (const hd::TTouchedRange& range : {hd::g_Touched.sync, hd::g_Touched.async}) {
    for (u32 h = range.lo; h <= range.hi && h < HANDLE_COUNT; ++h) mix(h << 16 | hd::g_HandleLists.links[h]);
  }
  // The lists' fresh last entries, whose links are marked apart from the ranges.
  mix(hd::g_HandleLists.links[HANDLE_FIRST_ASYNC - 1]);
  mix(hd::g_HandleLists.links[HANDLE_NONE - 1]);
  return hash;
}
// HandleListsDigest at each SaveHere of a run.
std::vector<u64> g_SaveHandleLists;

// An interpreter's positions, raw stack and code (with its marks) after a slice.
void TakeState(TSnapshot& s, const CInterpreter& in, const TScriptBlock* block) {
  const TScriptBlockHeader h = ScriptBlockReadHeader(block);
  s.endState = in.GetEndState();
  s.error = in.GetError();
  s.srcLine = in.GetSourceLine();
  s.ip = in.GetIpOffset();
  s.sp = in.GetStackOffset();
  s.chain = in.GetChainOffset();
  s.pending = in.GetPendingOffset();
  s.atomic = in.GetAtomicDepth();
  s.stack.assign(in.GetStackBase(), in.GetStackBase() + h.stackBytes + 1);
  s.code.assign(ScriptBlockCode(block), ScriptBlockCode(block) + h.codeSize);
}
// What the runs so far left outside the interpreter: the trace (lines of
// other blocks than block negated), the probes' logs and the script heap.
void TakeEffects(TSnapshot& s, const TScriptBlock* block) {
  s.traceCount = g_ScriptTrace.GetCount();
  for (u32 k = 0; k < s.traceCount; ++k) {
    const TScriptTraceEntry& entry = g_ScriptTrace.GetEntry(k);
    s.trace.push_back(entry.block == block ? entry.line : -entry.line);
  }
  s.records = g_Probe.ints;
  s.strs = g_Probe.strs;
  s.heapLive = g_ScriptHeap.GetLiveCount();
  s.heapFree = g_ScriptHeap.GetFreeOrder(16);
  s.cachedBlocks = g_ScriptHeap.GetCachedBlockCount();
  s.cachedBytes = g_ScriptHeap.GetCachedBytes();
  s.handleLists = HandleListsDigest();
  s.saveHandleLists = g_SaveHandleLists;
}

// Fib(int n) -> int: runs g_FibBlock on a nested interpreter, as synchronous
// script calls do.
const CScriptVM* g_FibVm = nullptr;
TScriptBlock* g_FibBlock = nullptr;
i32 FibNative(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
  CInterpreter in(*g_FibVm, g_FibBlock, args);
  in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  i32 result = 0;
  (void)in.GetResult(&result, 4);
  s.Push(result);
  return 0;
}
// FibF(int n) -> int: the same on the call frame of its depth.
i32 FibFrameNative(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(n)};
  CScriptCallFrame in(*g_FibVm, g_FibBlock, args);
  in->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  i32 result = 0;
  (void)in->GetResult(&result, 4);
  s.Push(result);
  return 0;
}
// FibS(int n) -> int: the same on the direct path, the parameter taken
// from the calling script's stack.
i32 FibStackNative(TScriptStack& s, const void*) {
  return ScriptCallFromStack(*g_FibVm, g_FibBlock, s) ? SCRIPT_CONTINUE : SCRIPT_STOP;
}
// Where(): logs what a native sees of the interpreter calling it (ip, stack
// pointer, source line); asks to be run again on every third call.
i32 WhereNative(TScriptStack&, const void*) {
  const CInterpreter* in = ScriptCurrentInterpreter();
  g_Probe.ints.push_back(in ? static_cast<i32>(in->GetIpOffset()) : -1);
  g_Probe.ints.push_back(in ? static_cast<i32>(in->GetStackOffset()) : -1);
  g_Probe.ints.push_back(in ? in->GetSourceLine() : -1);
  return g_Probe.ints.size() % 9 == 6 ? 5 : SCRIPT_CONTINUE;
}
// Leftover(): logs what a call may leave on the interpreter calling it
// (a label, an open atomic section, a pending latent call).
i32 LeftoverNative(TScriptStack&, const void*) {
  const CInterpreter* in = ScriptCurrentInterpreter();
  g_Probe.ints.push_back(in && in->GetLabel() ? 1 : 0);
  g_Probe.ints.push_back(in ? in->GetAtomicDepth() : -1);
  g_Probe.ints.push_back(in ? in->GetPendingOffset() : -2);
  return SCRIPT_CONTINUE;
}
// Label(): labels the interpreter calling it.
i32 LabelNative(TScriptStack&, const void*) {
  if (CInterpreter* in = ScriptCurrentInterpreter()) in->SetLabel("left");
  return SCRIPT_CONTINUE;
}
// Halt(): stops the script.
i32 HaltNative(TScriptStack&, const void*) { return SCRIPT_STOP; }
// Fail(): throws while g_FailThrows is set.
bool g_FailThrows = false;
i32 FailNative(TScriptStack&, const void*) {
  if (g_FailThrows) throw std::runtime_error("native failed");
  return SCRIPT_CONTINUE;
}
// SaveHere(): saves the interpreter the run started on (g_FastSaveTarget)
// from inside whatever script runs now; the save goes to the probe log.
CInterpreter* g_FastSaveTarget = nullptr;
i32 SaveHereNative(TScriptStack&, const void*) {
  if (!g_FastSaveTarget) return SCRIPT_CONTINUE;
  const Bytes saved = ScriptVmTest::Save([](CVXPersistStream& st) { g_FastSaveTarget->Persist(st); });
  g_Probe.strs.emplace_back(saved.begin(), saved.end());
  // The handle lists as a save of the game taken here would hold them: the
  // frames of the calls in progress hold their handles.
  g_SaveHandleLists.push_back(HandleListsDigest());
  return SCRIPT_CONTINUE;
}
// Swap(): binds FibR to g_SwapBlock from inside the running script.
CScriptVM* g_SwapVm = nullptr;
TScriptBlock* g_SwapBlock = nullptr;
i32 SwapNative(TScriptStack&, const void*) {
  if (g_SwapVm) (void)g_SwapVm->BindScriptFunction("FibR", g_SwapBlock);
  return SCRIPT_CONTINUE;
}
// StackBytes(): logs every byte of the stack of the script calling it, the
// bytes above its stack pointer too (what a fresh stack would hold there).
i32 StackBytesNative(TScriptStack& s, const void*) {
  g_Probe.strs.emplace_back(s.base, s.end);
  return SCRIPT_CONTINUE;
}
// Mix4(a, b, c, d) -> int: records its arguments, answers their sum.
i32 Mix4Native(TScriptStack& s, const void*) {
  const i32 d = s.Pop<i32>();
  const i32 c = s.Pop<i32>();
  const i32 b = s.Pop<i32>();
  const i32 a = s.Pop<i32>();
  g_Probe.ints.insert(g_Probe.ints.end(), {a, b, c, d});
  s.Push(ScriptIntWrapAdd(ScriptIntWrapAdd(a, b), ScriptIntWrapAdd(c, d)));
  return SCRIPT_CONTINUE;
}
i32 RegisterFastTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunctionSig(FibNative, "Fib", "int, int n");
  (void)vm.RegisterFunctionSig(FibFrameNative, "FibF", "int, int n");
  (void)vm.RegisterFunctionSig(FibStackNative, "FibS", "int, int n");
  // FibR: the same block as a script function (its native found by the
  // CALL it runs from: a fused native call with translated code on, the
  // dispatch loop's call with it off).
  (void)vm.RegisterScriptFunction("FibR", "int, int n");
  (void)vm.RegisterScriptFunction("Note", "void, int n");
  (void)vm.RegisterScriptFunction("Mix", "int, int a, int b, int c");
  (void)vm.RegisterFunctionSig(Mix4Native, "Mix4", "int, int a, int b, int c, int d");
  (void)vm.RegisterFunction(SaveHereNative, "SaveHere", 0, {});
  (void)vm.RegisterFunction(ScriptReadsCurrent<WhereNative>, "Where", 0, {});
  (void)vm.RegisterFunction(ScriptReadsCurrent<LeftoverNative>, "Leftover", 0, {});
  (void)vm.RegisterFunction(ScriptReadsCurrent<LabelNative>, "Label", 0, {});
  (void)vm.RegisterFunction(HaltNative, "Halt", 0, {});
  (void)vm.RegisterFunction(FailNative, "Fail", 0, {});
  (void)vm.RegisterFunction(SwapNative, "Swap", 0, {});
  (void)vm.RegisterFunction(StackBytesNative, "StackBytes", 0, {});
  return RegisterProbes(vm);
}

struct TRunPlan {
  u32 budget = SCRIPT_SYNC_BUDGET;
  u32 maxInstructions = 4000;  // all slices together
  u32 saveEvery = 0;           // save and load after every n-th slice (0: never)
  u32 runs = 2;                // interpreters run one after the other on the same block
};

// The VM of ScriptVmTest, made again with the compiler and Fib.
class ScriptFastCodeTest : public ScriptVmTest {
 public:
  void SetUp() override {
    ScriptVmTest::SetUp();
    vm->Shutdown();
    vm->SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {RegisterFastTestNatives};
    ASSERT_EQ(vm->Init(registrars, 1, nullptr), nullptr);
    g_FibVm = vm.get();
  }
  void TearDown() override {
    g_FibVm = nullptr;
    g_FibBlock = nullptr;
    ScriptVmTest::TearDown();
  }

  u16 IntCopy() const { return TypeSlot(INT, SCRIPT_SLOT_COPY); }
  u16 IntDrop() const { return TypeSlot(INT, SCRIPT_SLOT_DESTROY); }
  u16 BoolTruth() const { return TypeSlot(BOOL, SCRIPT_SLOT_TRUTH); }

  // Every instruction of block marked as run, as a block that ran before
  // comes: its fused operations are then made marked.
  static void MarkAsRun(TScriptBlock* block) {
    u8* const code = ScriptBlockCode(block);
    const u32 size = ScriptBlockReadHeader(block).codeSize;
    for (u32 at = 0; at < size;) {
      const u32 length = ScriptInstrLength(code + at, size - at);
      ASSERT_NE(length, 0u);
      if (ScriptOpTakesMark(code[at])) code[at] |= SCRIPT_OP_EXECUTED;
      at += length;
    }
  }

  // Compiles a script text whose first line is its signature comment.
  BlockPtr Compile(const std::string& text) const {
    CScriptCompiler* compiler = CScriptCompiler::From(*vm);
    char signature[SCRIPT_HEADER_COMMENT_SIZE];
    TScriptParamInfo info;
    if (!compiler || !ReadScriptHeaderComment(text.c_str(), signature, sizeof(signature)) ||
        !compiler->ParseSignature(signature, info)) {
      return nullptr;
    }
    CScriptLexer lexer(text.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
    u32 size = 0;
    BlockPtr block(compiler->CompileFunction(lexer, size, nullptr, info));
    if (block && ScriptVerifyBlock(*vm, block.get(), size)) return nullptr;
    return block;
  }

  // Save over one roomy buffer kept for all runs: these runs save thousands
  // of times, and a fresh zeroed buffer each time would cost most of it.
  static Bytes SaveState(const std::function<void(CVXPersistStream&)>& body) {
    static Bytes buffer(1 << 20);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamSave stream;
    stream.Attach(&file);
    body(stream);
    return Bytes(buffer.begin(), buffer.begin() + file.GetPosition());
  }

  // Runs a copy of block in slices with translated code on or off; one
  // snapshot per slice. args come from words (ints, "true"/"false", other
  // text for str); a result that is not OUT goes to a slot of its own.
  std::vector<TSnapshot> RunSide(const TScriptBlock* original, const std::vector<std::string>& words,
                                 const TRunPlan& plan, bool fast) {
    const CFastCodeSwitch fastSwitch(fast);
    // Both sides take the same handles and heap indices: the stacks match.
    HandleTableReset();
    // The shared empty string lives from the first run on: both sides start with it.
    (void)ScriptStrEmpty();
    CanonicalHeapOrder();
    // Both sides start with no cached string blocks: the cache takes and keeps the same ones.
    g_ScriptHeap.ReleaseCachedBlocks();
    g_Probe = ProbeLog{};
    g_SaveHandleLists.clear();
    g_ScriptTrace.Clear();
    BlockPtr block = CopyBlock(original);
    BlockPtr fib = g_FibBlock ? CopyBlock(g_FibBlock) : nullptr;
    TScriptBlock* const savedFib = g_FibBlock;
    if (fib) g_FibBlock = fib.get();
    // FibR runs the copy when it has the function's signature.
    if (fib) (void)vm->BindScriptFunction("FibR", fib.get());
    ScratchStack resultSlot;
    std::vector<TSnapshot> out;
    const TScriptBlockHeader h = ScriptBlockReadHeader(block.get());
    for (u32 run = 0; run < plan.runs; ++run) {
      std::vector<TScriptArg> args;
      if (ScriptTypeId(h.resultType)) {
        args.push_back((h.resultType & OUT) ? TScriptArg::Bytes(Bytes(16, 0).data(), vm->GetTables().SizeOf(h.resultType))
                                            : TScriptArg::Ref(resultSlot.Ref(0)));
      }
      for (u32 i = 0; i < h.paramCount; ++i) {
        const std::string word = i < words.size() ? words[i] : "0";
        switch (ScriptTypeId(h.paramTypes[i])) {
          case SCRIPT_TYPE_BOOL: args.push_back(TScriptArg::Bool(word == "true")); break;
          case SCRIPT_TYPE_STR: args.push_back(TScriptArg::Text(i < words.size() ? words[i].c_str() : "")); break;
          default: args.push_back(TScriptArg::Int(std::stoi(word, nullptr, 0))); break;
        }
      }
      auto in = std::make_unique<CInterpreter>(*vm, block.get(), args);
      g_FastSaveTarget = in.get();
      EXPECT_EQ(in->GetError(), nullptr);
      u32 total = 0;
      for (u32 slice = 1; in->GetEndState() == SCRIPT_RUNNING && total < plan.maxInstructions; ++slice) {
        TSnapshot s;
        s.count = in->Run(std::min(plan.budget, plan.maxInstructions - total), &s.sleep, nullptr);
        total += s.count;
        TakeState(s, *in, block.get());
        TakeEffects(s, block.get());
        out.push_back(s);
        if (plan.saveEvery && slice % plan.saveEvery == 0 && s.endState == SCRIPT_RUNNING) {
          const Bytes saved = SaveState([&](CVXPersistStream& st) { in->Persist(st); });
          out.back().saved = saved;
          in = std::make_unique<CInterpreter>(*vm, block.get());
          g_FastSaveTarget = in.get();
          // A state the load refuses (damaged code left it) ends the run on both sides.
          out.back().loadError = Load(saved, [&](CVXPersistStream& st) { in->Persist(st); });
          if (out.back().loadError) break;
        }
      }
      if (fast && derivedHasFast == nullptr) derivedHasFast = ScriptBlockGetDerived(block.get())->fast;
      if (fast && derivedHasFast) {
        strBranches = strLoops = strStores = fixedSeqs = seqTails = resultStores = resultBranches = resultAriths = 0;
        mapBranches = mapStores = roundsOps = lateRounds = pushForms = 0;
        const TScriptFastCode& translated = *ScriptBlockGetDerived(block.get())->fast;
        for (const TScriptFastOp& op : ScriptBlockGetDerived(block.get())->fast->ops) {
          const u8 kind = op.kind & static_cast<u8>(~SCRIPT_FAST_UNMARKED);
          const bool seq = kind == static_cast<u8>(EScriptFastKind::SEQ);
          fixedSeqs += seq && op.seqFixed;
          seqTails += seq && op.seqFixed && op.tail;
          strBranches += kind == static_cast<u8>(EScriptFastKind::STR_BRANCH);
          strLoops += kind == static_cast<u8>(EScriptFastKind::STR_LOOP);
          strStores += kind == static_cast<u8>(EScriptFastKind::STR_STORE);
          mapBranches += kind == static_cast<u8>(EScriptFastKind::MAP_BRANCH);
          mapStores += kind == static_cast<u8>(EScriptFastKind::MAP_STORE);
          roundsOps += kind == static_cast<u8>(EScriptFastKind::ROUNDS);
          lateRounds += kind == static_cast<u8>(EScriptFastKind::ROUNDS) && op.lateTrace;
          const bool result = kind == static_cast<u8>(EScriptFastKind::RESULT);
          resultStores += result && op.store != EScriptInlineOp::NONE;
          resultBranches += result && op.store == EScriptInlineOp::NONE;
          resultAriths += result && op.arith != EScriptInlineOp::NONE;
          pushForms += kind == static_cast<u8>(EScriptFastKind::PUSHES) &&
                       translated.steps[op.stepFirst].kind == EScriptFastStep::FORM;
        }
      }
    }
    g_FastSaveTarget = nullptr;
    (void)vm->BindScriptFunction("FibR", nullptr);
    g_FibBlock = savedFib;
    return out;
  }

  // The same block, run with and without translated code under each plan,
  // gives the same snapshots.
  void ExpectSameRuns(const TScriptBlock* block, const std::vector<std::string>& words = {},
                      std::vector<TRunPlan> plans = {}) {
    if (plans.empty()) {
      // Slices of 5 to 13 end right after fused operations of every length.
      plans = {{1, 3000},      {2, 3000},      {3, 3000},  {5, 6000},  {6, 6000},
               {7, 20000},     {9, 20000},     {11, 20000}, {13, 20000}, {31, 20000}, {97, 60000},
               {SCRIPT_SLICE_BUDGET, 60000},
               {SCRIPT_SYNC_BUDGET, 60000}, {7, 20000, 3}, {1, 400, 5}, {12, 20000, 2}};
    }
    for (const TRunPlan& plan : plans) {
      SCOPED_TRACE("budget " + std::to_string(plan.budget) + ", save every " + std::to_string(plan.saveEvery));
      const std::vector<TSnapshot> single = RunSide(block, words, plan, false);
      const std::vector<TSnapshot> fused = RunSide(block, words, plan, true);
      ASSERT_EQ(fused.size(), single.size());
      for (size_t i = 0; i < single.size(); ++i) {
        const TSnapshot& f = fused[i];
        const TSnapshot& o = single[i];
        if (f == o) continue;
        size_t at = 0;
        while (at < f.stack.size() && at < o.stack.size() && f.stack[at] == o.stack[at]) ++at;
        size_t codeAt = 0;
        while (codeAt < f.code.size() && codeAt < o.code.size() && f.code[codeAt] == o.code[codeAt]) ++codeAt;
        FAIL() << "slice " << i << ": stack differs from byte " << at << ", code from byte " << codeAt << "\nfused  "
               << f << "\nsingle " << o;
      }
    }
  }

  // Compiled programs run alike with and without translated code, and some
  // of each is translated. A program named "fib" is what Fib() runs.
  struct TProgram {
    const char* name;
    const char* text;
    std::vector<std::string> args;
  };
  void ExpectProgramsAlike(std::span<const TProgram> programs) {
    for (const TProgram& c : programs) {
      SCOPED_TRACE(c.name);
      BlockPtr block = Compile(c.text);
      ASSERT_NE(block, nullptr);
      if (std::string(c.name) == "fib") g_FibBlock = block.get();
      derivedHasFast = nullptr;
      ExpectSameRuns(block.get(), c.args);
      g_FibBlock = nullptr;
      EXPECT_NE(derivedHasFast, nullptr) << "nothing was translated";
    }
  }

  const TScriptFastCode* derivedHasFast = nullptr;
  u32 strBranches = 0;  // STR_BRANCH operations of the last translated block
  u32 strLoops = 0;     // and its STR_LOOP operations
  u32 strStores = 0;    // and its STR_STORE operations
  u32 mapBranches = 0;  // and its MAP_BRANCH operations
  u32 mapStores = 0;    // and its MAP_STORE operations
  u32 fixedSeqs = 0;    // and its SEQ operations with fixed arrays
  u32 roundsOps = 0;    // and its ROUNDS operations
  u32 lateRounds = 0;   // those of them that write the trace at the end of a run
  u32 seqTails = 0;     // those of them with a loop step run along
  u32 resultStores = 0;    // and its RESULT operations that store
  u32 resultBranches = 0;  // and those that compare and branch
  u32 resultAriths = 0;    // and those that combine it with the int below first
  u32 pushForms = 0;       // and its PUSHES operations that run as a FORM
};

TEST_F(ScriptFastCodeTest, FixtureScriptsRunAlikeWithAndWithoutTranslation) {
  const std::vector<std::filesystem::path> scripts = scriptfixture::ScriptFiles();
  ASSERT_GE(scripts.size(), 5u);
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.filename().string());
    const std::string text = scriptfixture::ReadText(script);
    BlockPtr block = Compile(text);
    if (block) ExpectSameRuns(block.get(), scriptfixture::ArgsOf(text));  // some fixtures show compile errors
  }
}

// The benchmark's programs, with smaller counts.
TEST_F(ScriptFastCodeTest, BenchmarkScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"fib", "// int OUT, int n\nif (n < 2) return n;\nreturn Fib(n - 1) + Fib(n - 2);\n", {"7"}},
      {"nested loop",
       "// int OUT\nint i, j, s;\nfor (i = 0; i < 12; i += 1) for (j = 0; j < 9; j += 1) s += j;\nreturn s;\n", {}},
      {"loop expressions",
       "// int OUT, int n\nint i, k;\nfor (i = n; i > -3; i -= 2) { k = i * 3 - 1; k = k + i; if (k != 4) k -= i; "
       "if (k == i) Record(k); if (i <= 1) Record(i * i); if (i >= 5) Record(k - 7); }\nreturn k;\n",
       {"11"}},
      {"strings", "// int OUT\nint i; str s;\nfor (i = 0; i < 30; i += 1) s = s + \"ab\";\nif (s == \"\") return 0;\nreturn i;\n",
       {}},
      {"containers",
       "// int OUT\nint i, s; IntArray a; StrMap m;\nfor (i = 0; i < 20; i += 1) { a[i] = i; m[\"k\" + i] = \"v\"; }\n"
       "for (i = 0; i < 20; i += 1) { s += a[i]; if (m[\"k\" + i] == \"v\") s += 1; }\nreturn s;\n",
       {}},
  };
  ExpectProgramsAlike(cases);
}

// Loops whose step, test and body run as one operation: every store form,
// the body writing the loop's own int, more rounds than the trace keeps.
TEST_F(ScriptFastCodeTest, LoopScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"long nested loop",
       "// int OUT\nint i, j, s;\nfor (i = 0; i < 30; i += 1) for (j = 0; j < 70; j += 1) s += j;\nreturn s;\n", {}},
      {"loop forms",
       "// int OUT, int n\nint i, j, s;\n"
       "for (i = n; i > 0; i -= 3) s = i;\n"
       "for (i = 0; i <= n; i += 2) s -= i;\n"
       "for (i = 0; i != n; i += 1) s += 5;\n"
       "for (i = 0; i < n; i += 1) s = 7;\n"
       "for (i = 0; i < n; i = i + 1) s = s + i;\n"
       "for (i = 0; i < 160; i += 1) i += 2;\n"
       "j = -30;\n"
       "for (i = 0; i >= j; i -= 1) s = j;\n"
       "for (i = 0; i < 500; i += 1) j -= 2;\n"
       "for (i = 2147483640; i > 100; i += 3) s += i;\n"
       "for (i = n; i > 0; i -= 3) s += i;\n"
       "for (i = 0; i < n; i += 1) j = i;\n"
       "for (i = 0; i < n; i = i + 2) s += i;\n"
       "for (i = n; i > 0; i -= 1) s = s + 1;\n"
       "for (i = 0; i < n; i = i + 1) j = s;\n"
       "return s + i + j;\n",
       {"41"}},
  };
  ExpectProgramsAlike(cases);
}

// Element stores and reads, alone and as loop bodies: growth by index,
// indexed sums, an array as a stack, negative indices, every store form,
// elements on both sides, loops that end inside a round; string arrays.
TEST_F(ScriptFastCodeTest, ContainerScriptsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"array fill and sum",
       "// int OUT, int n\nint i, k, s; IntArray a;\nfor (i = 0; i < n; i += 1) a[i] = i * 3;\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < n; i += 1) s += a[i];\nreturn s + a.size();\n",
       {"11"}},
      {"array stack",
       "// int OUT\nint i, n, s; IntArray st;\nfor (i = 0; i < 12; i += 1) {\n  st[n] = i; n += 1;\n"
       "  st[n] = i + 1; n += 1;\n  n -= 1; s += st[n];\n  if (n >= 5) while (n > 0) { n -= 1; s -= st[n]; }\n}\n"
       "return s;\n",
       {}},
      {"element forms",
       "// int OUT, int n\nint i, j, s; IntArray a, b;\n"
       "for (i = 0; i < n; i += 1) a[i] = i - 5;\n"
       "for (i = 0; i < n; i += 1) a[i] += i;\n"
       "for (i = n; i > 0; i -= 2) a[i] -= 3;\n"
       "for (i = 0; i < n; i += 1) b[i] = a[i] * a[n - i];\n"
       "for (i = 0; i < n; i += 1) b[n + i] = a[i] + 7;\n"
       "for (i = 0; i < n; i += 1) j = a[i] - b[i];\n"
       "for (i = -2; i < n; i += 1) s -= a[i];\n"
       "a[-1] = 9; s += a[-1];\nb[2] = b[3]; a[0] = 4 - a[1];\n"
       "for (i = 0; i < n; i += 1) s = s + b[i];\n"
       "return s + j + a.size() + b.size();\n",
       {"7"}},
      // Int variables between two arrays: their stores check the chain.
      {"ints between arrays",
       "// int OUT, int n\nint i; IntArray a; int k, s; IntArray b;\n"
       "for (i = 0; i < n; i += 1) { a[i] = i; k += 1; b[k] = a[i] + k; s += b[k]; }\n"
       "for (i = 0; i < n; i += 1) s += b[i];\nreturn s + k;\n",
       {"9"}},
      {"string array",
       "// int OUT\nint i, k, s; StrArray a;\nfor (i = 0; i < 6; i += 1) a[i] = \"unit\";\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < 6; i += 1) if (a[i] == \"unit\") s += 1;\nreturn s;\n",
       {}},
  };
  ExpectProgramsAlike(cases);
}

// Shapes game scripts write: an array as an explicit stack with computed
// indices inside branches (st[sp + 1] = k - 2), computed indices on both
// sides and in loops, the index variable written by its own store, negative
// and refused computed indices; strings grown by appends chosen in
// branches; a StrMap keyed by built names.
TEST_F(ScriptFastCodeTest, GameScriptShapesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"explicit stack walk",
       "// int OUT, int n\nint sp, k, t; IntArray st;\nst[0] = n;\nwhile (sp >= 0) {\n  k = st[sp]; sp -= 1;\n"
       "  if (k < 2) t += k;\n  else { st[sp + 1] = k - 1; st[sp + 2] = k - 2; sp += 2; }\n}\nreturn t + st.size();\n",
       {"9"}},
      {"computed index forms",
       "// int OUT, int n\nint i, j, s; IntArray a, b;\n"
       "for (i = 0; i < n; i += 1) { a[i + 1] = a[i] + i; s += a[i - 1]; a[i + 2] -= a[i + 1]; }\n"
       "for (i = n; i > 0; i -= 1) b[i - 1] = a[i + 1] * 2 - b[i];\n"
       "j = 3; j = a[j - 1]; s += j;\ni = 2; i = b[i + 1] + i;\n"
       "a[i - 100] = 4; s += a[i - 100] + b[0 + 1];\n"
       "return s + i + a.size() + b.size();\n",
       {"8"}},
      {"growth refused by a computed index",
       "// int OUT\nint j, k; IntArray a;\nwhile (j < 3) { a[k + 5] = j; k += 16777215; j += 1; }\nreturn j;\n", {}},
      // Stores whose jump lands on further jumps: the end of an if, of the
      // if around it, and the loop's jump back.
      {"jumps onto jumps",
       "// int OUT, int n\nint i, s, t; IntArray a;\nwhile (i < n) {\n  i += 1;\n"
       "  if (i % 2 == 0) { if (i % 3 == 0) s += i; else t -= 1; }\n  else { if (i > 5) a[i] = s; else a[i + 1] = t; }\n"
       "}\nfor (i = 0; i < n; i += 1) { if (a[i] > 3) s -= a[i]; else { if (a[i] < 0) t += a[i]; } }\n"
       "return s * 1000 + t + a.size();\n",
       {"13"}},
      // Every kind of element store on an array used as a stack, inside
      // branches: an element from an element, element sums into elements,
      // "+=" and "-=" on elements, element targets with computed indices.
      {"element stores of every form in branches",
       "// int OUT, int n\nint sp, k, s; IntArray st, w;\nst[0] = n;\nwhile (sp >= 0 && k < 400) {\n  k += 1;\n"
       "  if (st[sp] < 2) { s += st[sp]; w[sp] -= st[sp]; sp -= 1; }\n"
       "  else if (sp % 3 == 0) { st[sp + 1] = st[sp] - 2; st[sp] = st[sp] - 1; w[sp] += st[sp + 1]; sp += 1; }\n"
       "  else { st[sp + 1] = st[sp] + w[sp]; st[sp + 1] -= 3; st[sp] -= 1; w[sp + 1] = st[sp] * st[sp + 1];"
       " sp += 1; }\n}\nreturn s + sp * 7 + w[0] + w.size();\n",
       {"9"}},
      {"appends in branches",
       "// int OUT, int n\nint i; str s, t;\nfor (i = 0; i < n; i += 1) {\n  if (i < 4) s = s + \"a\";\n"
       "  else s = s + \"bc\" + i;\n  if (s == \"aa\") t = s + t;\n}\nif (s == t) return 0;\nreturn i;\n",
       {"9"}},
      {"map keyed by built names",
       "// int OUT, int n\nint i, k, s; StrMap m;\nfor (i = 0; i < n; i += 1) m[\"unit\" + i] = \"u\" + (i % 3);\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < n; i += 1) if (m[\"unit\" + i] == \"u1\") s += 1;\nreturn s;\n",
       {"10"}},
  };
  ExpectProgramsAlike(cases);
}

// Loop bodies whose branches run as the rounds of one operation: arrays
// used as stacks, elements with computed indices on both sides, several
// arrays, a native called on one way (the rounds leave and come back), a
// way first taken late (its instructions unmarked until then), a loop
// inside the body (only the inner one runs in rounds), growth refused on
// one way, more branches on a way than a round's record of it holds (the
// trace written as the nodes run) and more rounds than the trace keeps. Slices cut rounds at every
// point and saves are taken in between.
TEST_F(ScriptFastCodeTest, LoopRoundsRunAlikeWithAndWithoutTranslation) {
  struct TCase {
    TProgram program;
    bool late;  // the rounds write the trace at the end of a run
  };
  // More branches on a way than a round's record of its way holds.
  std::string manyBranches = "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) {\n";
  for (u32 k = 0; k < SCRIPT_FAST_ROUND_BRANCHES + 1; ++k) {
    manyBranches += "  if (i > " + std::to_string(k) + ") s += " + std::to_string(k) + ";\n";
  }
  manyBranches += "}\nreturn s;\n";
  const TCase cases[] = {
      {{"more branches than a way's record holds", manyBranches.c_str(), {"40"}}, false},
      {{"tree walk",
        "// int OUT, int n\nint sp, node, k, total, leaves; IntArray st;\nst[0] = 1;\nwhile (sp >= 0) {\n"
        "  node = st[sp]; sp -= 1;\n  if (node >= n) { total += node; leaves += 1; }\n"
        "  else { k = node * 2; st[sp + 1] = k; st[sp + 2] = k + 1; sp += 2; }\n}\nreturn total - leaves;\n",
        {"64"}},
       true},
      {{"several arrays and element operands",
        "// int OUT, int n\nint i, k, s; IntArray a, b, c;\nfor (i = 0; i < n; i += 1) {\n  a[i + 1] = i * 3;\n"
        "  k = a[i + 1];\n  if (k > 20) { b[i] = a[i + 1] - a[i]; s += b[i]; }\n"
        "  else { c[i + 2] = k + s; s -= c[i + 2]; b[i] -= 2; }\n  if (s < 0) s = 0 - s;\n}\n"
        "return s + a.size() + b.size() + c.size();\n",
        {"40"}},
       true},
      {{"a native on one way",
        "// int OUT, int n\nint i, k, s; IntArray a;\nfor (i = 0; i < n; i += 1) {\n  a[i] = i * 7;\n  k = a[i];\n"
        "  if (k > 60) Record(k);\n  else s += k;\n}\nreturn s;\n",
        {"30"}},
       true},
      {{"a way first taken late",
        "// int OUT, int n\nint i, s, t; IntArray a;\nfor (i = 0; i < n; i += 1) {\n  s += i;\n"
        "  if (i == 37) { t += 1; a[t] = s; }\n  else a[0] = i;\n}\nreturn s + t + a[1];\n",
        {"60"}},
       true},
      {{"a loop inside",
        "// int OUT, int n\nint i, j, s; IntArray a;\nfor (i = 0; i < n; i += 1) {\n  j = 0;\n"
        "  while (j < i) {\n    if (j > 3) s += a[j];\n    else a[j] = s;\n    j += 1;\n  }\n}\nreturn s;\n",
        {"20"}},
       true},
      {{"growth refused on one way",
        "// int OUT\nint i, k, s; IntArray a;\nfor (i = 0; i < 40; i += 1) {\n  if (i < 30) { a[k] = i; k += 1; }\n"
        "  else { a[k + 16777000] = i; s += 1; }\n}\nreturn s + k;\n",
        {}},
       true},
      {{"long walk",
        "// int OUT, int n\nint sp, k, t; IntArray st;\nst[0] = n;\nwhile (sp >= 0) {\n  k = st[sp]; sp -= 1;\n"
        "  if (k < 2) t += k;\n  else { st[sp + 1] = k - 1; st[sp + 2] = k - 2; sp += 2; }\n}\nreturn t;\n",
        {"15"}},
       true},
  };
  for (const TCase& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c.program, 1));
    EXPECT_GT(roundsOps, 0u) << c.program.name;
    EXPECT_EQ(lateRounds != 0, c.late) << c.program.name;
  }
}

// The int a native leaves, stored through the reference below it ("=",
// "+=", "-=", at the end of the code) or compared with a literal or a
// variable and branched on; natives that record, stop and save between.
TEST_F(ScriptFastCodeTest, NativeResultsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"fib", "// int OUT, int n\nif (n < 2) return n;\nreturn Fib(n - 1) + Fib(n - 2);\n", {"4"}},
      {"results stored and compared",
       "// int OUT, int n\nint i, x, s;\nfor (i = 0; i < n; i += 1) {\n  x = Fib(i);\n  s += FibS(i);\n"
       "  s -= Fib(i - 1);\n  if (Fib(i) <= 3) Record(x);\n  if (FibS(i) != s) Record(s);\n"
       "  if (Fib(i) > x) Where();\n  if (i == 5) SaveHere();\n}\nx = Fib(n);\nreturn s + x;\n",
       {"9"}},
      {"result stored last", "// void, int n\nint x;\nx = Fib(n);\n", {"6"}},
      // Each operation goes on at the one after it: a run of stores, plain
      // instructions, a compare, a void native last before the end.
      {"results run on into stores, plain code and the end",
       "// void, int n\nint i, x, y, z; str t;\nfor (i = 0; i < n; i += 1) {\n  x = Fib(i);\n"
       "  y = x + 1; z = y * 2; y -= z;\n  t = t + x;\n  if (Fib(i) >= 3) z += Fib(i);\n}\nRecord(z + y);\n",
       {"8"}},
      {"stop after a stored result",
       "// int OUT, int n\nint i, x;\nwhile (i < n) { x += Fib(i); if (Fib(x) >= 8) Halt(); i += 1; }\nreturn x;\n",
       {"7"}},
  };
  ExpectProgramsAlike(cases);
  // Both forms were translated in the last program.
  EXPECT_GE(resultStores, 1u);
  EXPECT_GE(resultBranches, 1u);
}

// The int a native leaves combined with the int below it (+ - *: another
// native's result, a variable, a literal) and stored through the reference
// below both: "=", "+=", "-=", wrapping arithmetic, a target that is the
// loop's own counter, natives that stop or save between, and the same
// arithmetic where no store follows (it runs as bytecode).
TEST_F(ScriptFastCodeTest, NativeResultArithmeticRunsAlikeWithAndWithoutTranslation) {
  // What Fib and FibS run: itself a sum of two results.
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibS(n - 1) + Fib(n - 2);\n");
  ASSERT_NE(fib, nullptr);
  struct TCase {
    TProgram program;
    bool combined;  // translated with a result combined and stored
  };
  const TCase cases[] = {
      {{"sums of results", "// int OUT, int n\nif (n < 2) return n;\nreturn FibS(n - 1) + Fib(n - 2);\n", {"6"}}, true},
      {{"every operation and store",
        "// int OUT, int n\nint i, x, s;\nfor (i = 0; i < n; i += 1) {\n  x = Fib(i) * FibS(i + 1);\n"
        "  s += i - Fib(i);\n  s -= 3 * FibS(i);\n  x = 2147483647 * Fib(i + 2);\n  if (x < 0) Record(x);\n"
        "  if (i == 4) SaveHere();\n  i = i + Fib(0);\n}\nreturn s + x;\n",
        {"9"}},
       true},
      {{"not stored",
        "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) if (i + Fib(i) > 5) s += 1;\nreturn s;\n",
        {"7"}},
       false},
      {{"stop between",
        "// int OUT, int n\nint x;\nwhile (x < 100) { x = x + FibS(n); if (x > 40) Halt(); }\nreturn x;\n",
        {"6"}},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.program.name);
    BlockPtr block = Compile(c.program.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = fib.get();
    derivedHasFast = nullptr;
    ExpectSameRuns(block.get(), c.program.args);
    g_FibBlock = nullptr;
    ASSERT_NE(derivedHasFast, nullptr);
    EXPECT_EQ(resultAriths != 0, c.combined);
  }
}

// A script function called from translated code runs the block bound to it
// at the time of the call: bound again after the caller's code was
// translated, or unbound (the caller stops), it runs as the bytecode does.
TEST_F(ScriptFastCodeTest, ScriptFunctionsRunTheBlockBoundAtTheCall) {
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = FibR(n);\nRecord(s);\ns += FibR(n + 1);\nreturn s;\n");
  BlockPtr twice = Compile("// int OUT, int n\nreturn n * 2;\n");
  BlockPtr square = Compile("// int OUT, int n\nreturn n * n;\n");
  ASSERT_NE(caller, nullptr);
  ASSERT_NE(twice, nullptr);
  ASSERT_NE(square, nullptr);
  struct TStep {
    TScriptBlock* bound;
    i32 want;
    std::vector<i32> records;
    EScriptEndState end;
  };
  const TStep steps[] = {
      {twice.get(), 6 + 8, {6}, SCRIPT_FINISHED},
      {square.get(), 9 + 16, {9}, SCRIPT_FINISHED},
      {nullptr, 0, {}, SCRIPT_STOPPED},
      {twice.get(), 6 + 8, {6}, SCRIPT_FINISHED},
  };
  for (const bool fast : {false, true}) {
    const CFastCodeSwitch fastSwitch(fast);
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(fast ? "translated" : "bytecode") + ", result " + std::to_string(step.want));
      ASSERT_EQ(vm->BindScriptFunction("FibR", step.bound), nullptr);
      g_Probe = ProbeLog{};
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(3)};
      CInterpreter in(*vm, caller.get(), args);
      (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in.GetEndState(), step.end);
      EXPECT_EQ(g_Probe.ints, step.records);
      i32 result = -1;
      ASSERT_EQ(in.GetResult(&result, 4), nullptr);
      if (step.end == SCRIPT_FINISHED) {
        EXPECT_EQ(result, step.want);
      }
    }
    if (fast) {
      EXPECT_NE(ScriptBlockGetDerived(caller.get())->fast, nullptr);
    }
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// A script function bound to another block while its caller runs: the next
// call runs the new block, whether its translated code was made by an
// earlier run or not (and inside a call of the old block as well).
TEST_F(ScriptFastCodeTest, AFunctionBoundAgainDuringItsCallersRunRunsTheNewBlock) {
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = FibR(n);\nSwap();\ns = s * 100 + FibR(n);\nreturn s;\n");
  ASSERT_NE(caller, nullptr);
  struct TCase {
    const char* name;
    const char* first;    // bound when the caller starts
    bool secondRunBefore;  // the block swapped in ran (and was translated) before
    i32 want;              // for n = 3
  };
  const TCase cases[] = {
      {"swap to a new block", "return n * 2;\n", false, 6 * 100 + 9},
      {"swap to a block run before", "return n * 2;\n", true, 6 * 100 + 9},
      {"swap from inside the old block", "Swap();\nreturn FibR(n - 1) + 1;\n", true, 5 * 100 + 9},
  };
  for (const TCase& c : cases) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", translated" : ", bytecode"));
      const CFastCodeSwitch fastSwitch(fast);
      BlockPtr first = Compile(std::string("// int OUT, int n\n") + c.first);
      BlockPtr second = Compile("// int OUT, int n\nreturn n * n;\n");
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      if (c.secondRunBefore) {
        const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(1)};
        CInterpreter warm(*vm, second.get(), args);
        (void)warm.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      }
      ASSERT_EQ(vm->BindScriptFunction("FibR", first.get()), nullptr);
      g_SwapVm = &*vm;
      g_SwapBlock = second.get();
      const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(3)};
      CInterpreter in(*vm, caller.get(), args);
      (void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
      i32 result = -1;
      ASSERT_EQ(in.GetResult(&result, 4), nullptr);
      EXPECT_EQ(result, c.want);
      g_SwapVm = nullptr;
      g_SwapBlock = nullptr;
      ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
    }
  }
}

// Runs of element stores whose arrays stay put: their rounds loop in one
// operation (through the loop's own test, or through the step store and
// test of an enclosing loop), more rounds than the trace keeps, growth
// refused by "[" in the first round or a later one (the script stops: the
// temporaries of the round before and the parts run so far stay in view),
// more arrays than such a run follows (its parts run one by one), and a
// sequence inside a branch that runs once a dispatch (part by part too).
TEST_F(ScriptFastCodeTest, ElementSequencesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"long array stack",
       "// int OUT, int n\nint i, k, s; IntArray st;\nfor (i = 0; i < 300; i += 1) {\n  st[k] = i; k += 1;\n"
       "  st[k] = i * 3 + 1; k += 1;\n  k -= 1; s += st[k];\n  if (k >= n) while (k > 0) { k -= 1; s -= st[k]; }\n}\n"
       "return s + k;\n",
       {"90"}},
      {"growth refused in a later round",
       "// int OUT\nint j, k; IntArray a;\nwhile (j < 3) { a[k] = j; k += 16777215; j += 1; }\nreturn j;\n", {}},
      {"growth refused in a later part",
       "// int OUT\nint j, k; IntArray a;\nwhile (j < 3) { j += 1; a[j] = a[k] + 2; k += 16777215; }\nreturn j;\n",
       {}},
      {"growth refused after the loop step",
       "// int OUT\nint i, k, m, s; IntArray a;\nfor (i = 0; i < 5; i = i + 1) {\n  a[k] = i; k += m; m += 16777215;\n"
       "  a[0] += 1;\n  if (k < 0) s += 1;\n}\nreturn s;\n",
       {}},
      {"step loops with element sums",
       "// int OUT, int n\nint i, j, s; IntArray a, b;\nfor (i = 0; i < n; i += 1) {\n  a[i] = i - 4; b[i] = a[i] * 2;\n"
       "  s -= b[i] - a[i];\n  if (s > 1000) s = 0;\n}\n"
       "for (j = 0; j < 3; j += 1) for (i = n - 1; i >= 0; i -= 1) { s += a[i] + b[i]; a[i] += j; }\n"
       "return s + a.size() + b.size();\n",
       {"70"}},
      {"a sequence in a branch (run once a dispatch), growth refused part-way",
       "// int OUT, int n\nint i, k, m, sp, s; IntArray st;\nm = 1;\nfor (i = 0; i < n; i += 1) {\n"
       "  if (i % 3 != 2) { k = sp + m; st[sp] = i; st[k] = i * 2; sp += 2; }\n  else { sp -= 1; s += st[sp]; }\n"
       "  if (i == 7) m = 16777215;\n}\nreturn s + sp + st.size();\n",
       {"12"}},
      {"four arrays",
       "// int OUT, int n\nint i, s; IntArray a, b, c, d;\n"
       "for (i = 0; i < n; i += 1) { a[i] = i; b[i] = a[i] + 1; c[i] = b[i] + 1; d[i] = c[i] + 1; s += d[i]; }\n"
       "return s;\n",
       {"20"}},
  };
  u32 tails = 0;
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(fixedSeqs, 0u) << c.name;
    tails += seqTails;
  }
  EXPECT_GT(tails, 0u) << "no loop step ran along";
}

// A StrArray element compared with a literal: the compare runs fused where
// the literal's string would come from the heap's free lists and "[" finds
// the element; the heap's free entries and cached blocks, the stack and
// each save end up alike.
TEST_F(ScriptFastCodeTest, StrElementComparesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      // Texts of other lengths, the same length, the empty text (the null
      // string and the shared empty one), "!=", a 16-character literal and
      // a 17-character one (not fused), indices past the end and below 0
      // (growth: the plain instructions run).
      {"element compares",
       "// int OUT, int n\nint i, k, s; StrArray a; str t;\n"
       "a[0] = \"unit\"; a[1] = \"unix\"; a[2] = \"un\"; a[3] = \"\"; a[4] = \"abcdefghijklmnop\";\n"
       "a[5] = \"abcdefghijklmnopq\"; a.resize(9); t = a[0]; a[6] = t; a[7] = t;\n"
       "for (k = 0; k < 2; k += 1) for (i = -1; i < n; i += 1) {\n"
       "  if (a[i] == \"unit\") s += 1;\n  if (a[i] != \"unix\") s += 10;\n  if (a[i] == \"\") s += 100;\n"
       "  if (a[i] == \"abcdefghijklmnop\") s += 1000;\n  if (a[i] == \"abcdefghijklmnopq\") s += 10000;\n}\n"
       "return s + a.size();\n",
       {"11"}},
      // The literal's string made while other strings come and go: the
      // entries and blocks it takes depend on their order.
      {"compares among other strings",
       "// int OUT, int n\nint i, s; StrArray a; str t, u;\n"
       "for (i = 0; i < n; i += 1) { t = \"u\" + a[i]; a[i] = t; u = a[i] + \"x\"; if (a[i] == \"uu\") s += i; }\n"
       "return s;\n",
       {"6"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(strBranches, 0u) << c.name;
  }
}

// Loops whose body is a StrArray element compared with a literal and maybe a
// store: the rounds run as one operation until the loop ends, the budget
// runs short or an element or the literal's string would not come as the
// compare needs it (an index past the end grows the array; no cached block
// of the literal's size at first); more rounds than the trace keeps.
TEST_F(ScriptFastCodeTest, StrElementLoopsRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"counting loops",
       "// int OUT, int n\nint i, k, s; StrArray a;\n"
       "for (i = 0; i < n; i += 1) a[i] = \"unit\";\na[3] = \"unix\"; a[5] = \"\"; a[6] = \"unitunitunitunitu\";\n"
       "for (k = 0; k < 2; k += 1) for (i = 0; i < n; i += 1) if (a[i] == \"unit\") s += 1;\n"
       "for (i = 0; i < n; i += 1) if (a[i] != \"unit\") s += 100;\n"
       "for (i = n - 1; i >= 0; i -= 2) if (a[i] == \"\") s = s + i;\n"
       "for (i = 0; i < n; i += 1) if (a[i] == \"unix\") {}\n"
       "for (i = 0; i < n; i += 1) if (a[i] == \"unit\") i += 1;\n"
       "return s + i;\n",
       {"150"}},
      // The index runs past the end: "[" grows the array, the plain
      // instructions run that round; the literal is new to the heap's cache.
      {"loop past the end",
       "// int OUT, int n\nint i, s; StrArray a;\na[0] = \"x\"; a[1] = \"yy\";\n"
       "for (i = 0; i < n; i += 1) if (a[i] == \"yy\") s += i;\n"
       "for (i = 0; i < n + 4; i += 1) if (a[i] == \"abcdefghij\") s -= 1;\n"
       "return s + a.size();\n",
       {"9"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(strLoops, 0u) << c.name;
  }
}

// A str literal stored into a StrArray element: the new string's heap entry
// and block, the release of the element's old string (freed, or kept by
// another holder), growth by one slot, by many and into the reserved slot,
// the str's link over other strs on the chain; the heap's free order,
// cached blocks, stack and saves end up alike.
TEST_F(ScriptFastCodeTest, StrElementStoresRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"store forms",
       "// int OUT, int n\nint i, s; str t; StrArray a; str u;\n"
       "for (i = 0; i < n; i += 1) a[i] = \"unit\";\n"
       "t = a[2]; a[2] = \"x\"; a[3] = \"\"; a[4] = \"a literal longer than sixteen\";\n"
       "for (i = 0; i < n; i += 2) { u = t + a[i]; a[i] = \"y\"; }\n"
       "a[-1] = \"below\"; a[n + 5] = \"far\"; a[0] = \"y\";\n"
       "for (i = 0; i < n + 6; i += 1) if (a[i] == \"y\") s += 1;\n"
       "return s + a.size();\n",
       {"9"}},
      // Each round frees the string the round before stored: the entry and
      // block the next literal takes come from the free lists.
      {"stores over one element",
       "// int OUT, int n\nint i; StrArray a;\nfor (i = 0; i < n; i += 1) { a[0] = \"ab\"; a[1] = \"cd\"; a[0] = \"ef\"; }\n"
       "return a.size();\n",
       {"40"}},
      // Literals past the small size classes (their blocks come from the
      // pool, not the heap's slabs) stored over small ones and back.
      {"literals past the small classes",
       "// int OUT, int n\nint i, s; StrArray a;\n"
       "for (i = 0; i < n; i += 1) { a[i] = \"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\"; a[i + 1] = \"s\"; }\n"
       "for (i = 0; i < n; i += 1) { a[i] = \"s\"; a[i + 1] = \"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL\"; }\n"
       "for (i = 0; i <= n; i += 1) if (a[i] == \"s\") s += 1;\n"
       "return s * 100 + a.size();\n",
       {"7"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(strStores, 0u) << c.name;
  }
}

// StrMap elements of names built from a literal and an int ("k" + i),
// compared with a literal or given one: new keys and held ones, values
// freed by a store or kept by another holder, "!=", negative and literal
// numbers, literals of the number's size class (the two strings' blocks
// from one class) and of another, names too long for the number's string
// and values past the small classes (not fused or from the pool), strs on
// the chain below; the heap's free order, cached blocks, the map, the
// stack and each save end up alike.
TEST_F(ScriptFastCodeTest, MapElementsOfBuiltNamesRunAlikeWithAndWithoutTranslation) {
  const TProgram cases[] = {
      {"stores and compares",
       "// int OUT, int n\nint i, k, s; StrMap m; str t;\n"
       "for (i = 0; i < n; i += 1) m[\"unit\" + i] = \"u\";\n"
       "t = m[\"unit\" + 2]; m[\"unit\" + 2] = \"w\"; m[\"unit\" + 3] = \"w\";\n"
       "for (k = 0; k < 2; k += 1) for (i = -2; i < n + 2; i += 1) {\n"
       "  if (m[\"unit\" + i] == \"u\") s += 1;\n  if (m[\"unit\" + i] != \"w\") s += 10;\n"
       "  if (m[\"unit\" + i] == \"\") s += 100;\n}\n"
       "return s + m.size();\n",
       {"9"}},
      {"names of every length",
       "// int OUT, int n\nint i, j, k, s; StrMap m;\n"
       "for (i = 0; i < n; i += 1) {\n  j = i * 1000000000; k = i * 100000 - 3;\n"
       "  m[\"\" + i] = \"a\"; m[\"player\" + i] = \"bb\";\n"
       "  m[\"abcdefghijklmnop\" + k] = \"c\"; m[\"abcdefghi\" + j] = \"d\";\n"
       "  m[\"q\" + i] = \"a value longer than the small size classes of the heap's string blocks\";\n}\n"
       "for (i = 0; i < n; i += 1) {\n  j = i * 1000000000; k = i * 100000 - 3;\n"
       "  if (m[\"\" + i] == \"a\") s += 1;\n  if (m[\"player\" + i] == \"bb\") s += 10;\n"
       "  if (m[\"abcdefghijklmnop\" + k] == \"c\") s += 100;\n"
       "  if (m[\"abcdefghi\" + j] != \"d\") s += 1000;\n}\n"
       "return s + m.size();\n",
       {"7"}},
      // The compared literal's size class holds no block yet while the
      // name's strings find theirs (the literal's string comes from a slab).
      {"compared literal of another size class",
       "// int OUT, int n\nint i, s; StrMap m; str a, b, c;\n"
       "for (i = 0; i < n; i += 1) m[\"player\" + i] = \"abcdefgh\";\n"
       "a = \"abcdefgh\"; b = \"abcdefgh\"; c = \"abcdefgh\"; a = c; b = c;\n"
       "for (i = 0; i < n; i += 1) if (m[\"player\" + i] == \"bb\") s += 1;\n"
       "return s;\n",
       {"6"}},
      // Names built from str variables: a held name, an empty variable, a
      // name too long for some numbers, one shared with another variable
      // and one rebuilt each round.
      {"names built from variables",
       "// int OUT, int n\nint i, s; StrMap m; str name, none, far, same;\n"
       "name = \"unit\"; far = \"abcdefghijklmnopqrs\"; same = name;\n"
       "for (i = 0; i < n; i += 1) { m[name + i] = \"u\"; m[none + i] = \"v\"; m[far + i] = \"w\"; }\n"
       "for (i = -1; i <= n; i += 1) {\n  if (m[name + i] == \"u\") s += 1;\n  if (m[none + i] != \"v\") s += 10;\n"
       "  if (m[far + i] == \"w\") s += 100;\n  name = name + \"\";\n}\n"
       "return s + m.size();\n",
       {"12"}},
      // Each round frees the value the round before stored, while other
      // strings come and go around the lookups.
      {"stores over held keys among other strings",
       "// int OUT, int n\nint i, j, s; StrMap m; str t;\n"
       "for (i = 0; i < n; i += 1) { j = i % 3; m[\"k\" + j] = \"ab\"; t = t + \"x\"; m[\"k\" + j] = \"cd\";\n"
       "  if (m[\"k\" + 1] == \"cd\") s += i; t = m[\"k\" + 0]; }\n"
       "return s + m.size();\n",
       {"11"}},
  };
  for (const TProgram& c : cases) {
    ExpectProgramsAlike(std::span<const TProgram>(&c, 1));
    EXPECT_GT(mapBranches, 0u) << c.name;
    EXPECT_GT(mapStores, 0u) << c.name;
  }
}

// Hand-made blocks where fused operations may not run as they stand.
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

// Script functions (FibR, Note) run alike with and without translated code
// (their native reached by a fused call or by the loop's call). The called
// script builds and releases strings, loops, records, stops itself, shows a
// native where it stands, waits in a latent call and suspends (either ends
// its synchronous run), runs an atomic section, saves the interpreter the
// run started on from inside the call, and calls deeper; the callers call
// inside loops, conditions, expressions and atomic sections, keep strs
// across the call and drop results.
const char* const LOOP_FIB =
    "// int OUT, int n\nstr s; int i, k;\ns = \"n\" + n;\nfor (i = 0; i < n; i += 1) k += i;\n"
    "if (n == 3) Halt();\nif (n == 4) { Where(); SaveHere(); }\nif (n == 2) { k = Probe(n); Suspend(); }\n"
    "[ k += 1; Where(); ]\nif (n < 2) { Record(k); return n; }\nreturn FibR(n - 1) + FibR(n - 2);\n";
TEST_F(ScriptFastCodeTest, ScriptFunctionsRunAlikeWithAndWithoutTranslation) {
  BlockPtr fib = Compile(LOOP_FIB);
  BlockPtr note = Compile("// void, int n\nRecord(n * 100);\nif (n == 2) Suspend();\nRecord(FibR(n));\n");
  ASSERT_NE(fib, nullptr);
  ASSERT_NE(note, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Note", note.get()), nullptr);
  const TProgram callers[] = {
      {"fib", LOOP_FIB, {"7"}},
      {"loop", "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) { s += FibR(i) * 2; if (FibR(i) == 1) Record(i); }\n"
               "FibR(3);\nNote(i);\nreturn s;\n", {"6"}},
      {"atomic", "// int OUT, int n\nint s;\n[ s = FibR(n) + 1; Note(2); ]\nSaveHere();\nreturn s;\n", {"5"}},
      {"strs", "// int OUT, int n, str t\nstr u; int s;\nu = t + n;\ns = FibR(n);\nu = u + s;\nRecordStr(u);\n"
               "Note(1);\nreturn s;\n", {"6", "ab"}},
      // The caller suspends right after calls whose own suspensions were
      // dropped: its slice ends with its own sleep value.
      {"suspend after", "// int OUT, int n\nint s;\ns = FibR(n);\nSuspend();\nNote(2);\nSuspend();\nreturn s + FibR(1);\n",
       {"5"}},
  };
  for (const TProgram& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = fib.get();
    ExpectSameRuns(block.get(), c.args);
    g_FibBlock = nullptr;
  }
  ASSERT_EQ(vm->BindScriptFunction("Note", nullptr), nullptr);
}

// A script function whose code starts with a store runs that store, when
// its caller's loop runs the call, only where its stack has room for the
// store's temporaries at the depth the call starts it at (result and
// parameters placed): from no room to just enough, as the native runs it.
TEST_F(ScriptFastCodeTest, CalledFunctionsStartAlikeWhateverTheirStackRoom) {
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 record = Fn("Record", {INT});
  BlockPtr caller = Compile("// int OUT, int n\nint s;\ns = Mix(n, 2, 3);\nRecord(s);\nNote(n);\nreturn n;\n");
  ASSERT_NE(caller, nullptr);
  struct TCallee {
    const char* name;
    TScriptType result;
    u16 params;
  };
  // Started 16 and 4 bytes deep.
  const TCallee callees[] = {{"Mix", INT | SCRIPT_TYPE_OUT, 3}, {"Note", 0, 1}};
  for (const TCallee& callee : callees) {
    for (const u32 stackBytes : {8u, 12u, 13u, 14u, 16u, 20u, 24u, 25u, 26u, 40u}) {
      SCOPED_TRACE(std::string(callee.name) + ", stack " + std::to_string(stackBytes));
      const u32 placed = (callee.result ? 4 : 0) + 4u * callee.params;
      if (stackBytes + 1 < placed) continue;
      // The first int placed (the result, or n) = 5; Record(the last parameter).
      ScriptAsm a;
      a.PushA(0).ConsI(IntLit(), 5).DbgCall(assign).ConsA(IntCopy(), placed - 4).Call(record).End();
      a.header.resultType = callee.result;
      a.header.paramCount = callee.params;
      for (u16 k = 0; k < callee.params; ++k) a.header.paramTypes[k] = INT;
      a.header.paramBytes = placed;
      a.header.stackBytes = stackBytes;
      BlockPtr block = a.Build();
      MarkAsRun(block.get());
      ASSERT_EQ(vm->BindScriptFunction(callee.name, block.get()), nullptr);
      ExpectSameRuns(caller.get(), {"3"});
      ASSERT_EQ(vm->BindScriptFunction(callee.name, nullptr), nullptr);
    }
  }
}

// Arguments pushed before calls in the forms calls are written in (a
// variable, a literal, a variable plus or minus a literal; with and without
// a source line and the result's reference in front; one to three of them)
// and in the forms that stay instruction by instruction (a product, a
// negated literal, four arguments, a sum of two variables): script
// functions and natives called so, recursions through them that save the
// run's interpreter and show where they stand from deep inside, and sums
// that wrap. Slices stop the calls at every point and saves are taken
// between; every program's pushes before its calls are translated.
const char* const MIX =
    "// int OUT, int a, int b, int c\nif (a <= 0) { if (b == 4) { SaveHere(); Where(); } return b - c; }\n"
    "if (a == 3) return Mix(a - 1, b, c + 1) * 2;\n"
    "return Mix(a - 1, b + 1, c) + Mix(a - 2, 7, c - 2147483647) + Mix4(a, b - 3, 5, c);\n";
TEST_F(ScriptFastCodeTest, CallArgumentFormsRunAlikeWithAndWithoutTranslation) {
  BlockPtr mix = Compile(MIX);
  BlockPtr note = Compile("// void, int n\nRecord(n);\nRecord(Mix(2, n + 3, 1));\n");
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(mix, nullptr);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(fib, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Mix", mix.get()), nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Note", note.get()), nullptr);
  const TProgram callers[] = {
      {"recursion", "// int OUT, int n\nreturn Mix(n, 0, 1);\n", {"6"}},
      {"every form",
       "// int OUT, int n\nint i, x, s;\nfor (i = 0; i < n; i += 1) {\n  x = Mix(i, n, 2);\n  s += Mix(1, 2, 3);\n"
       "  Record(i + 1);\n  Record(i - 2147483647);\n  s -= Mix4(i, x, s, 4);\n  s += Mix(i * 2, -1, i);\n"
       "  s = s + Mix(i, i + i, x);\n  if (i == 3) SaveHere();\n}\nreturn s + FibR(n - 1);\n",
       {"5"}},
      {"calls as arguments",
       "// int OUT, int n\nint x;\nx = Mix(Mix4(n, 1, -2, -3), n + 1, Mix(n - 1, 1, 2));\nNote(x);\nreturn x;\n", {"4"}},
  };
  for (const TProgram& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = fib.get();
    derivedHasFast = nullptr;
    ExpectSameRuns(block.get(), c.args,
                   {{1, 20000}, {2, 20000}, {3, 20000}, {5, 20000}, {7, 20000}, {13, 40000},
                    {SCRIPT_SLICE_BUDGET, 60000}, {SCRIPT_SYNC_BUDGET, 60000}, {2, 20000, 3}, {5, 20000, 1}});
    g_FibBlock = nullptr;
    ASSERT_NE(derivedHasFast, nullptr);
    EXPECT_GT(pushForms, 0u);
  }
  // The called function's own pushes run as forms too.
  derivedHasFast = nullptr;
  (void)RunSide(mix.get(), {"3", "1", "2"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, true);
  EXPECT_GE(pushForms, 3u);
  ASSERT_EQ(vm->BindScriptFunction("Note", nullptr), nullptr);
  ASSERT_EQ(vm->BindScriptFunction("Mix", nullptr), nullptr);
}

// The int a script function's call leaves, used right after the call
// returns in its caller's loop: stored through a reference to the caller's
// stack (the caller keeping a str below it: the chain ends above the
// stack's base), stored into an array element (not the caller's stack),
// combined with the int below, compared. Hand-made callers where what the
// store reads below the int is missing or lies in a str, or where the
// stack has room for the call but not for what the compare pushes, stop
// alike; on a stack just large enough they go on alike.
TEST_F(ScriptFastCodeTest, ScriptFunctionResultsRunAlikeWhereverTheyGo) {
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(fib, nullptr);
  BlockPtr caller = Compile(
      "// int OUT, int n\nIntArray a; str t; int s;\nt = \"k\" + n;\na[1] = FibR(n);\na[0] += FibR(n - 1);\n"
      "s = FibR(n) + FibR(2);\nif (FibR(n) < 5) s -= 1;\nif (FibR(n - 4) < 5) s -= 10;\nRecordStr(t);\n"
      "return s + a[0] + a[1];\n");
  ASSERT_NE(caller, nullptr);
  g_FibBlock = fib.get();
  {
    SCOPED_TRACE("compiled");
    ExpectSameRuns(caller.get(), {"6"});
  }
  // Calls whose arguments are a variable with a literal added or taken
  // (their pushes run straight, the second after the first call's return)
  // and sums of two calls stored (run as the return finds them), with the
  // shapes beside them that run their own ways; FibR also runs a block that
  // shows its stack after such a sum. Marked programs are translated marked
  // (a sum whose store is refused runs its instructions and would never
  // mark its operation).
  struct Program {
    const char* name;
    const char* text;
    const char* fib;
    bool marked;
  };
  const char* const fibShowing =
      "// int OUT, int n\nint r;\nif (n < 2) return n;\nr = FibR(n - 1) - FibR(n + -2);\nStackBytes();\n"
      "return r;\n";
  // Calls with arguments below, at and above the ranges the called blocks below answer.
  const char* const entryCaller =
      "// int OUT, int n\nint s;\ns = FibR(n) + FibR(n - 7);\ns = s * 100 + FibR(n - 5) + FibR(n - 4);\n"
      "return s * 100 + FibR(n - 3) + FibR(n + 1);\n";
  const Program programs[] = {
      {"sums, differences and products stored",
       "// int OUT, int n\nint s;\nint t;\nif (n < 9) s = FibR(n - 1) - FibR(n + 1);\n"
       "s = s * 10 + FibR(n - 2) * FibR(n - 3);\ns -= FibR(n - 1);\nt = FibR(n - 4) * FibR(n - 3);\n"
       "return s + t + FibR(n - 1) + FibR(n - 2);\n",
       nullptr, false},
      {"a sum through a reference into another stack", "// int, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       nullptr, true},
      {"arguments of other shapes",
       "// int OUT, int n\nint s;\ns = FibR(n) + FibR(n * 2);\ns += FibR(3) + FibR(n - 1);\nreturn s + FibR(n - 1 - 1);\n",
       nullptr, true},
      {"a called block that shows its stack", "// int OUT, int n\nreturn FibR(n - 1) + FibR(n + 1);\n", fibShowing, false},
      // Called blocks that start with a compare of n and a literal (entered
      // through a form of their own where one range of n makes it true, the
      // lone "return n" on its true way run from there), the edges of those
      // ranges reached, and the near shapes that run the shared way.
      {"n <= 1 returning n", entryCaller, "// int OUT, int n\nif (n <= 1) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       true},
      {"n < 1 returning a literal, then n == 1",
       entryCaller, "// int OUT, int n\nif (n < 1) return 0;\nif (n == 1) return 1;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       false},
      {"n > 1 leading to the calls", entryCaller,
       "// int OUT, int n\nif (n > 1) return FibR(n - 1) + FibR(n - 2);\nreturn n;\n", true},
      {"n >= -1 leading to the calls", entryCaller,
       "// int OUT, int n\nif (n >= -1) return FibR(n - 2) + FibR(n - 3);\nreturn n;\n", true},
      {"n == 3 returning n", entryCaller, "// int OUT, int n\nif (n == 3) return n;\nreturn n * 2;\n", true},
      {"n < 2147483647 returning n", entryCaller, "// int OUT, int n\nif (n < 2147483647) return n;\nreturn 5;\n", true},
      {"n <= 2147483647, always true", entryCaller, "// int OUT, int n\nif (n <= 2147483647) return n;\nreturn 5;\n",
       true},
      {"n > 2147483647, never true", entryCaller, "// int OUT, int n\nif (n > 2147483647) return n;\nreturn 5;\n", true},
      {"n != 1, two ranges", entryCaller, "// int OUT, int n\nif (n != 1) return n;\nreturn 5;\n", true},
      {"a literal compared with n", entryCaller, "// int OUT, int n\nif (2 > n) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       true},
      // The leaf's compare and return recorded together, on lines of their own.
      {"n < 2 and return n on two lines", entryCaller,
       "// int OUT, int n\nif (n < 2)\n  return n;\nreturn FibR(n - 1) + FibR(n - 2);\n", true},
      {"n + 1 returned", entryCaller, "// int OUT, int n\nif (n < 2) return n + 1;\nreturn FibR(n - 1) + FibR(n - 2);\n",
       true},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    BlockPtr block = Compile(p.text);
    ASSERT_NE(block, nullptr);
    if (p.marked) MarkAsRun(block.get());
    BlockPtr called = p.fib ? Compile(p.fib) : nullptr;
    g_FibBlock = called ? called.get() : fib.get();
    ASSERT_NE(g_FibBlock, nullptr);
    ExpectSameRuns(block.get(), {"6"});
  }
  g_FibBlock = fib.get();
  const u16 fibR = Fn("FibR", {INT});
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 lt = Fn("<", {INT, INT});
  const u16 record = Fn("Record", {INT});
  const u16 add = Fn("+", {INT, INT});
  const u16 sub = Fn("-", {INT, INT});
  const u16 mul = Fn("*", {INT, INT});
  const u16 addTo = Fn("+=", {INT | REF, INT});
  const u16 strDrop = TypeSlot(STR, SCRIPT_SLOT_DESTROY);
  // Ints s at 0 and n at 4 (n = 7), a str at 8 when asked (the reference
  // below the sum then lies in it); if (n < 9) s = FibR(n - 1) ARITH
  // FibR(n + 2), stored with STORE: the first pushes reached from the
  // compare, the second from the first call's return. The second pushes
  // run straight on a stack of 25 bytes (27 with the str), not on one less.
  auto sum = [&](ScriptAsm& a, u16 arith, u16 store, bool withStr, u32 stackBytes) {
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.PushA(4).ConsI(IntLit(), 7).DbgCall(assign);
    if (withStr) a.ConsS(StrLit(), "ab");
    a.SrcLine(2).ConsA(IntCopy(), 4).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done);
    if (!withStr) a.SrcLine(3).PushA(0);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), 1).DbgCall(sub).Call(fibR);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), 2).DbgCall(add).Call(fibR).DbgCall(arith).DbgCall(store);
    if (store == addTo) a.Call(IntDrop());
    a.Bind(done);
    if (withStr) a.Call(strDrop);
    a.ConsA(IntCopy(), 0).Call(record).Call(IntDrop()).Call(IntDrop()).End();
    a.header.stackBytes = stackBytes;
  };
  // Ints at 0 and 4, then FibR(5) pushed 12 bytes deep, compared with 2.
  auto compare = [&](ScriptAsm& a, u32 stackBytes) {
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.ConsI(IntLit(), 5).Call(fibR).ConsI(IntLit(), 2).DbgCall(lt).JFalse(BoolTruth(), done);
    a.ConsI(IntLit(), 1).Call(record).Bind(done).Call(IntDrop()).Call(IntDrop()).End();
    a.header.stackBytes = stackBytes;
  };
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> build;
  };
  const Case cases[] = {
      {"store with nothing below the int", [&](ScriptAsm& a) {
         a.ConsI(IntLit(), 5).Call(fibR).DbgCall(assign).End();
         a.header.stackBytes = 40;
       }},
      {"store whose reference lies in a str", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).ConsS(StrLit(), "ab").ConsI(IntLit(), 5).Call(fibR);
         a.DbgCall(assign).Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      {"store past the stack", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(38).ConsI(IntLit(), 5).Call(fibR).DbgCall(assign);
         a.ConsA(IntCopy(), 0).Call(record).End();
         a.header.stackBytes = 40;
       }},
      {"store on a stack just large enough", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).ConsI(IntLit(), 5).Call(fibR).DbgCall(assign);
         a.ConsA(IntCopy(), 0).Call(record).End();
         a.header.stackBytes = 13;
       }},
      {"compare without room for its operand", [&](ScriptAsm& a) { compare(a, 11); }},
      {"compare with room for its operand", [&](ScriptAsm& a) { compare(a, 15); }},
      {"sum stored", [&](ScriptAsm& a) { sum(a, add, assign, false, 40); }},
      {"difference stored", [&](ScriptAsm& a) { sum(a, sub, assign, false, 40); }},
      {"product stored on a stack just large enough", [&](ScriptAsm& a) { sum(a, mul, assign, false, 25); }},
      {"sum stored on a stack one byte short", [&](ScriptAsm& a) { sum(a, add, assign, false, 24); }},
      {"sum added to its target", [&](ScriptAsm& a) { sum(a, add, addTo, false, 40); }},
      {"sum stored through a reference that lies in a str", [&](ScriptAsm& a) { sum(a, add, assign, true, 40); }},
      {"pushes over a str on a stack just large enough", [&](ScriptAsm& a) { sum(a, add, assign, true, 27); }},
      {"pushes over a str on a stack one byte short", [&](ScriptAsm& a) { sum(a, add, assign, true, 26); }},
      // After a call's return, pushes of a plain variable and of a literal:
      // s = 3, bytes above dirtied first, then s = FibR(n - 1) + FibR(n) + FibR(6).
      {"pushes after a call of a plain variable and of a literal", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(4).ConsI(IntLit(), 7).DbgCall(assign).PushA(0).ConsI(IntLit(), 3).DbgCall(assign);
         for (u32 k = 0; k < 5; ++k) a.ConsI(IntLit(), 0x01020304);
         for (u32 k = 0; k < 5; ++k) a.Call(IntDrop());
         a.SrcLine(2).PushA(0).ConsA(IntCopy(), 4).ConsI(IntLit(), 1).DbgCall(sub).Call(fibR);
         a.SrcLine(3).ConsA(IntCopy(), 4).Call(fibR).SrcLine(4).ConsI(IntLit(), 6).Call(fibR);
         a.DbgCall(add).DbgCall(add).DbgCall(assign).ConsA(IntCopy(), 0).Call(record).Call(IntDrop()).Call(IntDrop()).End();
         a.header.stackBytes = 40;
       }},
      {"pushes of a plain variable and a literal", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(4).ConsI(IntLit(), 7).DbgCall(assign);
         a.SrcLine(2).PushA(0).ConsA(IntCopy(), 4).Call(fibR).ConsI(IntLit(), 6).Call(fibR).DbgCall(add).DbgCall(assign);
         a.ConsA(IntCopy(), 0).Call(record).Call(IntDrop()).Call(IntDrop()).End();
         a.header.stackBytes = 40;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    c.build(a);
    BlockPtr block = a.Build();
    MarkAsRun(block.get());
    g_FibBlock = fib.get();
    ExpectSameRuns(block.get());
  }
  g_FibBlock = nullptr;
}

// Script functions calling script functions, many calls deep: the called
// block recurses far past the depths the other tests reach (the call frame
// pool grows during a slice), saves the interpreter the run started on from
// the deepest call, mixes the ways one script runs another (a script
// function, a native on a call frame, a native on the direct path, a native
// on a new interpreter) at every depth, stops itself or calls a function
// with nothing bound (either ends only its own run) and waits in a latent
// call at depth. Callers slice these calls with every budget of the plans,
// save and load between slices and go on after each call; with and without
// translated code they leave the same results, trace, records, saves and heap.
const char* const DEEP_CALLS =
    "// int OUT, int n\nint k; str s;\nif (n <= 0) { SaveHere(); Where(); return 0; }\ns = \"d\" + n;\n"
    "if (n == 5) return FibF(n - 1) + 1;\nif (n == 9) return FibS(n - 1) + 2;\nif (n == 13) return Fib(n - 1) + 3;\n"
    "if (n == 17) { Halt(); return 99; }\nif (n == 21) { Note(n); return FibR(n - 1) * 2; }\n"
    "if (n == 25) { k = Probe(n); return FibR(n - 1) + k; }\nreturn FibR(n - 1) + 1;\n";
TEST_F(ScriptFastCodeTest, DeepScriptFunctionCallsRunAlikeWithAndWithoutTranslation) {
  BlockPtr deep = Compile(DEEP_CALLS);
  ASSERT_NE(deep, nullptr);
  const TProgram callers[] = {
      // Straight down and back: no stop on the way below 17.
      {"deep", "// int OUT, int n\nreturn FibR(n);\n", {"16"}},
      // Far deeper than the rest: the stop at 17 ends that call only.
      {"deeper", "// int OUT, int n\nint s;\ns = FibR(n);\nRecord(s);\nreturn s + FibR(12);\n", {"160"}},
      // Calls of every depth from a loop, a latent wait inside some of them.
      {"loop", "// int OUT, int n\nint i, s;\nfor (i = 0; i < n; i += 1) { s += FibR(i); Record(s); }\nreturn s;\n",
       {"30"}},
      // Inside an atomic section: the calls' instructions are not the caller's.
      {"atomic", "// int OUT, int n\nint s;\n[ s = FibR(n) + FibR(n - 3); ]\nRecord(s);\nreturn s;\n", {"27"}},
  };
  // Note runs one level of the same recursion and leaves its result unused.
  BlockPtr note = Compile("// void, int n\nRecord(FibR(n - 18));\n");
  ASSERT_NE(note, nullptr);
  for (const TProgram& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = deep.get();
    ASSERT_EQ(vm->BindScriptFunction("Note", note.get()), nullptr);
    ExpectSameRuns(block.get(), c.args,
                   {{1, 20000}, {3, 20000}, {7, 20000}, {13, 40000}, {SCRIPT_SLICE_BUDGET, 60000},
                    {SCRIPT_SYNC_BUDGET, 60000}, {2, 20000, 3}, {5, 20000, 1}});
    g_FibBlock = nullptr;
    ASSERT_EQ(vm->BindScriptFunction("Note", nullptr), nullptr);
  }
  // Unbound Note: the call at depth 21 stops that call's run only.
  BlockPtr block = Compile("// int OUT, int n\nint s;\ns = FibR(n);\nRecord(s);\nreturn s;\n");
  ASSERT_NE(block, nullptr);
  g_FibBlock = deep.get();
  // Each depth on the way down counts: 1 each, 9 (through FibS) 2 and 13
  // (through Fib) 3; the bottom, reached through FibF at 5, saved once and
  // showed where it stood (three records) before the caller's record.
  for (const bool fast : {false, true}) {
    const std::vector<TSnapshot> runs = RunSide(block.get(), {"16"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, fast);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endState, SCRIPT_FINISHED);
    EXPECT_EQ(ScriptLoad<i32>(runs[0].stack.data()), 19);
    ASSERT_EQ(runs[0].records.size(), 4u);
    EXPECT_EQ(runs[0].records.back(), 19);
    EXPECT_EQ(runs[0].strs.size(), 1u);
  }
  ExpectSameRuns(block.get(), {"24"}, {{1, 20000}, {9, 20000}, {SCRIPT_SYNC_BUDGET, 60000}, {4, 20000, 2}});
  g_FibBlock = nullptr;
}

// Runaway recursion ends: the call that would nest past the depth bound is
// refused as a call of an unbound function is (its caller stops with the
// result it had), and every caller above goes on. The bottom of the
// recursion records its depth and saves the run's interpreter; with and
// without translated code the runs leave the same results, records and saves.
TEST_F(ScriptFastCodeTest, RunawayScriptRecursionStopsAtTheDepthBound) {
  const std::string depth = std::to_string(SCRIPT_MAX_CALL_DEPTH);
  BlockPtr endless = Compile("// int OUT, int n\nif (n == " + depth + " - 1) { Record(n); SaveHere(); }\n"
                    "return FibR(n + 1) + 1;\n");
  ASSERT_NE(endless, nullptr);
  const struct {
    const char* name;
    const char* text;
    i32 want;
  } callers[] = {
      // The caller's own run holds no frame: frames 1..bound run, the last stops.
      {"straight", "// int OUT, int n\nreturn FibR(n);\n", static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1},
      // Twice from a loop: the second descent is refused at the same depth.
      {"loop", "// int OUT, int n\nint i, s;\nfor (i = 0; i < 2; i += 1) s += FibR(n);\nRecord(s);\nreturn s;\n",
       2 * (static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1)},
  };
  for (const auto& c : callers) {
    SCOPED_TRACE(c.name);
    BlockPtr block = Compile(c.text);
    ASSERT_NE(block, nullptr);
    g_FibBlock = endless.get();
    for (const bool fast : {false, true}) {
      const std::vector<TSnapshot> runs = RunSide(block.get(), {"0"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, fast);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].endState, SCRIPT_FINISHED);
      EXPECT_EQ(ScriptLoad<i32>(runs[0].stack.data()), c.want);
      ASSERT_FALSE(runs[0].records.empty());
      EXPECT_EQ(runs[0].records.front(), static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1);
    }
    ExpectSameRuns(block.get(), {"0"}, {{1, 20000}, {7, 20000}, {SCRIPT_SYNC_BUDGET, 60000}, {3, 20000, 2}});
    g_FibBlock = nullptr;
  }
}

// The same bound when the descent passes through a native that runs the
// function in a run of its own (FibS) and back into script functions called
// in that run's loop: the frames of both kinds count alike, and the frames
// waiting in the outer run and in the inner runs all end in order.
TEST_F(ScriptFastCodeTest, RecursionThroughNativeRunsStopsAtTheSameDepthBound) {
  const std::string depth = std::to_string(SCRIPT_MAX_CALL_DEPTH);
  BlockPtr endless = Compile("// int OUT, int n\nif (n == " + depth + " - 1) { Record(n); SaveHere(); }\n"
                             "if (n > 100 && n < 200) return FibS(n + 1) + 1;\n"
                             "return FibR(n + 1) + 1;\n");
  BlockPtr block = Compile("// int OUT, int n\nreturn FibR(n);\n");
  ASSERT_NE(endless, nullptr);
  ASSERT_NE(block, nullptr);
  g_FibBlock = endless.get();
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const std::vector<TSnapshot> runs = RunSide(block.get(), {"0"}, TRunPlan{SCRIPT_SYNC_BUDGET, 60000, 0, 1}, fast);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endState, SCRIPT_FINISHED);
    EXPECT_EQ(ScriptLoad<i32>(runs[0].stack.data()), static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1);
    ASSERT_FALSE(runs[0].records.empty());
    EXPECT_EQ(runs[0].records.front(), static_cast<i32>(SCRIPT_MAX_CALL_DEPTH) - 1);
  }
  ExpectSameRuns(block.get(), {"0"}, {{1, 20000}, {7, 20000}, {SCRIPT_SYNC_BUDGET, 60000}});
  g_FibBlock = nullptr;
}

// A native that throws inside script functions many calls deep: every
// frame on the way ends as it would have (the strs on their stacks are
// released, the current interpreter is the one before the run), and the
// same scripts run on afterwards with and without translated code.
TEST_F(ScriptFastCodeTest, NativeThrowingInsideScriptFunctionsEndsTheirFrames) {
  BlockPtr callee = Compile("// int OUT, int n\nstr s;\ns = \"k\" + n;\nif (n == 0) { Fail(); return 0; }\n"
                            "return FibR(n - 1) + 1;\n");
  BlockPtr caller = Compile("// int OUT, int n\nstr t;\nt = \"c\" + n;\nreturn FibR(n);\n");
  ASSERT_NE(callee, nullptr);
  ASSERT_NE(caller, nullptr);
  ASSERT_EQ(vm->BindScriptFunction("FibR", callee.get()), nullptr);
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "translated" : "bytecode");
    const CFastCodeSwitch fastSwitch(fast);
    const u32 live = g_ScriptHeap.GetLiveCount();
    const TScriptArg args[] = {TScriptArg::Int(0), TScriptArg::Int(6)};
    {
      CInterpreter in(*vm, caller.get(), args);
      g_FailThrows = true;
      EXPECT_THROW((void)in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr), std::runtime_error);
      g_FailThrows = false;
      EXPECT_EQ(g_CurrentInterpreter, nullptr);
    }
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), live);
    CInterpreter again(*vm, caller.get(), args);
    (void)again.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(again.GetEndState(), SCRIPT_FINISHED);
    i32 result = 0;
    ASSERT_EQ(again.GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 6);
  }
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
}

// The engine's call of a script with a budget: a frame run for one slice
// that the budget ends anywhere (between the nested script calls of a loop,
// right after one, before the end), then ended. A save of the frame is taken
// from inside a nested call. With and without translated code the slice
// leaves the same count, positions, stack, marks, trace, records, saves and
// script heap.
TEST_F(ScriptFastCodeTest, FrameSlicesCutByTheirBudgetEndAlike) {
  BlockPtr fib = Compile(
      "// int OUT, int n\nstr s;\ns = \"f\" + n;\nif (n == 2) SaveHere();\nif (n < 2) return n;\n"
      "return FibR(n - 1) + FibR(n - 2);\n");
  BlockPtr behaviour = Compile(
      "// void, int id\nint i, x; str t;\nfor (i = 0; i < 3; i += 1) {\n  x = x + FibR(id + i);\n  t = t + x;\n"
      "  if (x > 3) Record(x);\n}\nRecordStr(t);\n");
  ASSERT_NE(fib, nullptr);
  ASSERT_NE(behaviour, nullptr);
  auto slice = [&](u32 budget, bool fast) {
    const CFastCodeSwitch fastSwitch(fast);
    HandleTableReset();
    (void)ScriptStrEmpty();
    CanonicalHeapOrder();
    g_ScriptHeap.ReleaseCachedBlocks();
    g_Probe = ProbeLog{};
    g_SaveHandleLists.clear();
    g_ScriptTrace.Clear();
    BlockPtr block = CopyBlock(behaviour.get());
    BlockPtr called = CopyBlock(fib.get());
    EXPECT_EQ(vm->BindScriptFunction("FibR", called.get()), nullptr);
    TSnapshot s;
    {
      const TScriptArg args[] = {TScriptArg::Int(2)};
      CScriptCallFrame frame(*vm, block.get(), args);
      g_FastSaveTarget = &*frame;
      s.count = frame->Run(budget, &s.sleep, nullptr);
      TakeState(s, *frame, block.get());
    }
    g_FastSaveTarget = nullptr;
    // The translated side ran translated code.
    if (fast) {
      EXPECT_NE(ScriptBlockGetDerived(block.get())->fast, nullptr);
    }
    // What the frame's end released shows in the heap.
    TakeEffects(s, block.get());
    EXPECT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
    return s;
  };
  const TSnapshot whole = slice(SCRIPT_SYNC_BUDGET, false);
  ASSERT_EQ(whole.endState, SCRIPT_FINISHED);
  ASSERT_FALSE(whole.strs.empty());  // saves from inside the nested calls, the text at the end
  for (u32 budget = 1; budget <= whole.count + 1; ++budget) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    const TSnapshot single = slice(budget, false);
    const TSnapshot fused = slice(budget, true);
    EXPECT_EQ(single.endState, budget >= whole.count ? SCRIPT_FINISHED : SCRIPT_RUNNING);
    ASSERT_EQ(fused, single);
  }
}

// Binding takes only blocks of the function's signature (result as OUT) that
// the direct path serves; a call of an unbound function stops the calling
// script, with and without translated code.
TEST_F(ScriptFastCodeTest, ScriptFunctionsBindOnlyBlocksOfTheirSignature) {
  BlockPtr fib = Compile("// int OUT, int n\nreturn n;\n");
  BlockPtr text = Compile("// int OUT, str t\nreturn 1;\n");
  BlockPtr byRef = Compile("// int, int n\nreturn n;\n");
  BlockPtr two = Compile("// int OUT, int a, int b\nreturn a;\n");
  BlockPtr boolParam = Compile("// int OUT, bool b\nreturn 1;\n");
  BlockPtr voidOne = Compile("// void, int n\nRecord(n);\n");
  for (const BlockPtr* b : {&fib, &text, &byRef, &two, &boolParam, &voidOne}) ASSERT_NE(*b, nullptr);
  struct TCase {
    const char* name;
    TScriptBlock* block;
    TErrorId want;
  };
  const TCase cases[] = {
      {"FibR", fib.get(), nullptr},       {"FibR", text.get(), ERR_BADPARAMS},  {"FibR", byRef.get(), ERR_BADPARAMS},
      {"FibR", two.get(), ERR_BADPARAMS}, {"FibR", boolParam.get(), ERR_BADPARAMS},
      {"FibR", voidOne.get(), ERR_BADPARAMS}, {"Note", voidOne.get(), nullptr}, {"Note", fib.get(), ERR_BADPARAMS},
      {"FibS", fib.get(), ERR_NOTFOUND},  {"Nothing", fib.get(), ERR_NOTFOUND}, {"FibR", nullptr, nullptr},
      {"Note", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vm->BindScriptFunction(c.name, c.block), c.want);
  }
  // Unbound now: the call stops the script after the first record.
  BlockPtr caller = Compile("// int OUT\nRecord(1);\nFibR(2);\nRecord(2);\nreturn 3;\n");
  ASSERT_NE(caller, nullptr);
  for (const bool fast : {false, true}) {
    std::vector<TSnapshot> runs = RunSide(caller.get(), {}, TRunPlan{SCRIPT_SYNC_BUDGET, 100, 0, 1}, fast);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].endState, SCRIPT_STOPPED);
    EXPECT_EQ(runs[0].records, std::vector<i32>{1});
  }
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
// and a call of the block from another VM (which runs that VM's natives).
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
  const auto run = [&](const CScriptVM& on, i32 tick) {
    g_Probe.ints.clear();
    CInterpreter in(on, caller.get(), args);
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
  ASSERT_EQ(vm->BindScriptFunction("FibR", nullptr), nullptr);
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

TEST_F(ScriptFastCodeTest, FallbacksRunAlikeWithAndWithoutTranslation) {
  const u16 lt = Fn("<", {INT, INT});
  const u16 addTo = Fn("+=", {INT | REF, INT});
  const u16 assign = Fn("=", {INT | REF, INT});
  const u16 add = Fn("+", {INT, INT});
  const u16 record = Fn("Record", {INT});
  // A countdown loop over the int at `at`: while (x < 5) { x += 1; y = x + 2 }.
  auto loop = [&](ScriptAsm& a, i32 at, i32 other) {
    ScriptAsm::Label top = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.Bind(top).SrcLine(3).ConsA(IntCopy(), at).ConsI(IntLit(), 5).DbgCall(lt).JFalse(BoolTruth(), done);
    a.SrcLine(4).PushA(other).ConsA(IntCopy(), at).ConsI(IntLit(), 2).DbgCall(add).DbgCall(assign);
    a.PushA(at).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).Jump(top);
    a.Bind(done).ConsA(IntCopy(), other).Call(record);
  };
  // Pushes before calls: reads above the stack pointer and of bytes pushed
  // by the same run, + - * on what it pushed; 14 bytes deep at most. A
  // variable with a literal and + - * on them runs as one step: here the
  // variable is bytes the literal is about to cover, then the bytes the
  // result goes to.
  const u16 mul = Fn("*", {INT, INT});
  const u16 sub = Fn("-", {INT, INT});
  auto pushes = [&](ScriptAsm& a, u32 stackBytes) {
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsI(IntLit(), 0x01020304).Call(IntDrop());
    a.SrcLine(2).PushA(0).ConsA(IntCopy(), 12).ConsA(IntCopy(), 4).DbgCall(mul).Call(record);
    a.SrcLine(3).ConsI(IntLit(), 7).ConsA(IntCopy(), 0).DbgCall(sub).ConsI(IntLit(), 2).DbgCall(mul).DbgCall(add);
    a.Call(record);
    a.SrcLine(4).ConsI(IntLit(), 9).ConsA(IntCopy(), 12).ConsI(IntLit(), 3).DbgCall(sub).DbgCall(add).Call(record);
    a.ConsA(IntCopy(), 4).ConsI(IntLit(), -5).DbgCall(mul).ConsA(IntCopy(), 0).ConsI(IntLit(), 6).DbgCall(add);
    a.DbgCall(add).Call(record).End();
    a.header.stackBytes = stackBytes;
  };
  // Pushes before a native that pushes more than they did (an int made a
  // str): the call's room decides, not the pushes' own.
  u16 intToStr = 0;
  const TScriptTypeRecord* intType = vm->GetTables().GetType(INT);
  for (u16 k = 0; intType && k < intType->conversionCount; ++k) {
    if (intType->conversions[k].target == STR) intToStr = intType->conversions[k].slot;
  }
  ASSERT_NE(intToStr, 0);
  auto widening = [&](ScriptAsm& a, u32 stackBytes) {
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).SrcLine(2).ConsA(IntCopy(), 0).Call(intToStr);
    a.Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).ConsA(IntCopy(), 0).Call(record).End();
    a.header.stackBytes = stackBytes;
  };
  const u16 concat = Fn("+", {STR, STR});
  const u16 strEq = Fn("==", {STR, STR});
  const u16 strAssign = Fn("=", {STR | REF, STR});
  const u16 where = Fn("Where", {});
  const u16 halt = Fn("Halt", {});
  const u16 strDrop = TypeSlot(STR, SCRIPT_SLOT_DESTROY);
  // A str variable at 4 set from natives on strings pushed right above it.
  auto strNatives = [&](ScriptAsm& a, u32 stackBytes) {
    ScriptAsm::Label differ = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsS(StrLit(), "ab").SrcLine(2).PushA(4);
    a.ConsS(StrLit(), "c").ConsS(StrLit(), "d").DbgCall(concat).DbgCall(strAssign).Call(where);
    a.ConsA(TypeSlot(STR, SCRIPT_SLOT_COPY), 4).ConsS(StrLit(), "cd").DbgCall(strEq).JFalse(BoolTruth(), differ);
    a.ConsA(TypeSlot(STR, SCRIPT_SLOT_COPY), 4).Call(Fn("RecordStr", {STR}));
    a.Bind(differ).Call(where).Call(strDrop).Call(IntDrop()).End();
    a.header.stackBytes = stackBytes;
  };
  const u16 intIndex = Fn("[", {IARR | REF, INT});
  // An array at 0 (8 bytes), ints at 8 and 12: while (x < 6) { a[x] += x; x += 1 }.
  auto elemLoop = [&](ScriptAsm& a, u32 stackBytes) {
    ScriptAsm::Label top = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.Bind(top).ConsA(IntCopy(), 8).ConsI(IntLit(), 6).DbgCall(lt).JFalse(BoolTruth(), done);
    a.SrcLine(4).PushA(0).ConsA(IntCopy(), 8).DbgCall(intIndex).ConsA(IntCopy(), 8).DbgCall(addTo).DbgCall(IntDrop());
    a.PushA(8).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).Jump(top);
    a.Bind(done).PushA(12).PushA(0).ConsI(IntLit(), 5).DbgCall(intIndex).Deref(IntCopy()).DbgCall(assign);
    a.ConsA(IntCopy(), 12).Call(record).Call(IntDrop()).Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY));
    a.End();
    a.header.stackBytes = stackBytes;
  };
  // Ints x at 0 and y at 4: while (x < 5) { y = x; Record(y), or
  // Mix4(x, x, x, x); x += 1 }, each round leaving one int more on the
  // stack. On the small
  // stack a later round's compare still has room for its temporaries where
  // the store's or the pushes' it leads to have none: the single steps fail
  // there, and so must the translated run, whose compare answers the checks
  // of the way it takes (the block comes marked as run: its operations run
  // from the start).
  // With straight, the pushes are y = FibR(x + 2)'s: a line, the
  // reference and x + 2, run straight from the compare's checked way.
  const u16 mix4 = Fn("Mix4", {INT, INT, INT, INT});
  const u16 fibR = Fn("FibR", {INT});
  auto roomless = [&](ScriptAsm& a, u32 stackBytes, bool call, bool straight = false) {
    ScriptAsm::Label top = a.NewLabel();
    ScriptAsm::Label done = a.NewLabel();
    a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.Bind(top).SrcLine(3).ConsA(IntCopy(), 0).ConsI(IntLit(), 5).DbgCall(lt).JFalse(BoolTruth(), done);
    if (straight) {
      a.SrcLine(4).PushA(4).ConsA(IntCopy(), 0).ConsI(IntLit(), 2).DbgCall(add).Call(fibR).DbgCall(assign);
    } else if (call) {
      a.SrcLine(4).ConsA(IntCopy(), 0).ConsA(IntCopy(), 0).ConsA(IntCopy(), 0).ConsA(IntCopy(), 0).Call(mix4);
      a.Call(IntDrop());
    } else {
      a.SrcLine(4).PushA(4).ConsA(IntCopy(), 0).DbgCall(assign).ConsA(IntCopy(), 4).Call(record);
    }
    a.PushA(0).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
    a.Jump(top);
    a.Bind(done).ConsA(IntCopy(), 4).Call(record).End();
    a.header.stackBytes = stackBytes;
  };
  struct Case {
    const char* name;
    std::function<void(ScriptAsm&)> build;
    bool marked = false;
  };
  const Case cases[] = {
      {"compare before a store that runs out of room, stack 27", [&](ScriptAsm& a) { roomless(a, 27, false); }, true},
      {"compare before a store with room, stack 41", [&](ScriptAsm& a) { roomless(a, 41, false); }, true},
      {"compare before pushes that run out of room, stack 29", [&](ScriptAsm& a) { roomless(a, 29, true); }, true},
      {"compare before pushes with room, stack 41", [&](ScriptAsm& a) { roomless(a, 41, true); }, true},
      {"compare before straight pushes that run out of room, stack 27",
       [&](ScriptAsm& a) { roomless(a, 27, true, true); }, true},
      {"compare before straight pushes with room, stack 41", [&](ScriptAsm& a) { roomless(a, 41, true, true); }, true},
      {"pushes, stack 16", [&](ScriptAsm& a) { pushes(a, 16); }},
      {"pushes, stack 17", [&](ScriptAsm& a) { pushes(a, 17); }},
      {"pushes, stack 40", [&](ScriptAsm& a) { pushes(a, 40); }},
      {"pushes before a wider push, stack 12", [&](ScriptAsm& a) { widening(a, 12); }},
      {"pushes before a wider push, stack 11", [&](ScriptAsm& a) { widening(a, 11); }},
      {"pushes at the end of the code", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).SrcLine(3).ConsI(IntLit(), 1).ConsA(IntCopy(), 0);
         a.header.stackBytes = 40;
       }},
      {"plain", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         loop(a, 0, 4);
         a.End();
         a.header.stackBytes = 40;
       }},
      // Stacks from too small for any temporary to just large enough.
      {"stack 9", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 9; }},
      {"stack 13", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 13; }},
      {"stack 20", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 20; }},
      {"stack 21", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 4); a.End(); a.header.stackBytes = 21; }},
      // Ints written into a str value (refused) and next to one (allowed).
      {"int target inside a str", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsS(vm->GetTables().strLiteral.slot, "text");
         loop(a, 0, 6);
         a.Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).Call(IntDrop()).End();
         a.header.stackBytes = 48;
       }},
      {"int below a str", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.ConsS(vm->GetTables().strLiteral.slot, "text");
         loop(a, 0, 4);
         a.Call(TypeSlot(STR, SCRIPT_SLOT_DESTROY)).Call(IntDrop()).Call(IntDrop()).End();
         a.header.stackBytes = 48;
       }},
      // Operands above the stack pointer, past the stack, and a target past it.
      {"operand above sp", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 12); a.End(); a.header.stackBytes = 40; }},
      {"operand past the stack", [&](ScriptAsm& a) { a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)); loop(a, 0, 38); a.End(); a.header.stackBytes = 40; }},
      {"target past the stack", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(1000).ConsI(IntLit(), 3).DbgCall(addTo).DbgCall(IntDrop());
         a.PushA(39).ConsI(IntLit(), 3).DbgCall(assign).End();
         a.header.stackBytes = 40;
       }},
      // Jumps into the middle of fused runs: after PUSH_A of a store (the
      // reference pushed elsewhere) and after the first operand of a compare.
      {"jumps into fused runs", [&](ScriptAsm& a) {
         ScriptAsm::Label midStore = a.NewLabel();
         ScriptAsm::Label midCompare = a.NewLabel();
         ScriptAsm::Label done = a.NewLabel();
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).Jump(midStore);
         a.PushA(0).Bind(midStore).ConsI(IntLit(), 4).DbgCall(addTo).DbgCall(IntDrop());
         a.ConsA(IntCopy(), 0).Jump(midCompare);
         a.ConsA(IntCopy(), 0).Bind(midCompare).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done);
         a.PushA(0).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).ConsA(IntCopy(), 0).Jump(midCompare);
         a.Bind(done).ConsA(IntCopy(), 0).Call(record).End();
         a.header.stackBytes = 40;
       }},
      // An atomic section around the loop: budgets 1..7 break it.
      {"atomic section", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).EnterAs();
         loop(a, 0, 4);
         a.LeaveAs().End();
         a.header.stackBytes = 40;
       }},
      // Single steps between fused operations leave the temporaries in view.
      {"temporaries between single steps", [&](ScriptAsm& a) {
         ScriptAsm::Label top = a.NewLabel();
         ScriptAsm::Label done = a.NewLabel();
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.Bind(top).PushA(0).ConsI(IntLit(), 1).DbgCall(addTo).DbgCall(IntDrop()).Nop();
         a.ConsA(IntCopy(), 0).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done).Nop();
         a.ConsA(IntCopy(), 0).ConsA(IntCopy(), 4).DbgCall(Fn("*", {INT, INT})).Nop().Call(IntDrop());
         a.PushA(4).ConsA(IntCopy(), 0).DbgCall(Fn("-=", {INT | REF, INT})).DbgCall(IntDrop()).Nop().Jump(top);
         a.Bind(done).End();
         a.header.stackBytes = 40;
       }},
      // Native calls: str arguments right on top of the chain, stacks with
      // just room for them and one byte less, a native result kept as a variable.
      {"str natives, stack 40", [&](ScriptAsm& a) { strNatives(a, 40); }},
      {"str natives, stack 20", [&](ScriptAsm& a) { strNatives(a, 20); }},
      {"str natives, stack 19", [&](ScriptAsm& a) { strNatives(a, 19); }},
      // Pops that reach into the chain where it holds no value of theirs:
      // ints over a str, an int native on a str, a str native on an int.
      {"str native on ints above a str", [&](ScriptAsm& a) {
         a.ConsS(StrLit(), "a").ConsI(IntLit(), 1).ConsI(IntLit(), 2).DbgCall(concat).End();
         a.header.stackBytes = 40;
       }},
      {"int native on a str", [&](ScriptAsm& a) {
         a.ConsS(StrLit(), "a").ConsI(IntLit(), 5).Call(record).Call(record).End();
         a.header.stackBytes = 40;
       }},
      {"str native on a str and an int", [&](ScriptAsm& a) {
         a.ConsS(StrLit(), "a").ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsS(StrLit(), "b").DbgCall(concat);
         a.End();
         a.header.stackBytes = 40;
       }},
      {"native pops below the stack", [&](ScriptAsm& a) {
         a.ConsI(IntLit(), 1).DbgCall(concat).End();
         a.header.stackBytes = 40;
       }},
      // Natives that look at the interpreter, ask to run again, stop it.
      {"natives ask again and stop", [&](ScriptAsm& a) {
         a.SrcLine(5).Call(where).ConsI(IntLit(), 3).DbgCall(where).Call(record).SrcLine(6).Call(where);
         a.DbgCall(where).Call(where).Call(halt).Call(where).End();
         a.header.stackBytes = 8;
       }},
      // Element stores whose "[" cannot answer a reference that resolves:
      // the variable holds an int, not an array (the store is lost, the
      // read stops the script); an index past the container limit (growth
      // refused: the script stops).
      {"element of a variable without an array", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.SrcLine(2).PushA(0).ConsI(IntLit(), 3).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.PushA(0).ConsI(IntLit(), 1).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(addTo).DbgCall(IntDrop());
         a.PushA(4).PushA(0).ConsA(IntCopy(), 4).DbgCall(intIndex).Deref(IntCopy()).DbgCall(assign).End();
         a.header.stackBytes = 40;
       }},
      {"element past the container limit", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(0).ConsI(IntLit(), 2).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.PushA(8).PushA(0).ConsI(IntLit(), 2).DbgCall(intIndex).Deref(IntCopy()).DbgCall(addTo).DbgCall(IntDrop());
         a.PushA(0).ConsI(IntLit(), 1 << 24).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // A store into an int inside the array's own value is refused; stacks
      // from too small for the element temporaries to just large enough.
      {"element into the array value", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(0).PushA(0).ConsI(IntLit(), 0).DbgCall(intIndex).Deref(IntCopy()).DbgCall(assign);
         a.Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // An int variable holding the array's heap index is taken for the
      // array, until a store gives it another value.
      {"array index in an int variable", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.PushA(8).ConsA(IntCopy(), 0).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 2).DbgCall(intIndex).ConsI(IntLit(), 5).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 0).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 1).DbgCall(intIndex).ConsI(IntLit(), 6).DbgCall(assign);
         a.PushA(8).ConsA(IntCopy(), 0).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 3).DbgCall(intIndex).ConsI(IntLit(), 7).DbgCall(assign);
         a.PushA(8).ConsI(IntLit(), 2).DbgCall(intIndex).Deref(IntCopy()).Call(record);
         a.Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // Runs of stores that stop at an element whose variable holds no array.
      {"stores up to an element without an array", [&](ScriptAsm& a) {
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.SrcLine(2).PushA(12).ConsI(IntLit(), 4).DbgCall(assign);
         a.SrcLine(3).PushA(0).ConsI(IntLit(), 1).DbgCall(intIndex).ConsA(IntCopy(), 12).DbgCall(assign);
         a.PushA(12).ConsI(IntLit(), 2).DbgCall(addTo).DbgCall(IntDrop());
         a.SrcLine(4).PushA(8).ConsI(IntLit(), 0).DbgCall(intIndex).ConsI(IntLit(), 6).DbgCall(assign);
         a.PushA(12).ConsI(IntLit(), 1).DbgCall(assign).ConsA(IntCopy(), 12).Call(record);
         a.Call(IntDrop()).Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      // An element loop whose step writes the array's variable (an int
      // holding its heap index): the arrays are looked for every round.
      {"element loop stepping its array variable", [&](ScriptAsm& a) {
         ScriptAsm::Label top = a.NewLabel();
         ScriptAsm::Label done = a.NewLabel();
         a.ConsV(TypeSlot(IARR, SCRIPT_SLOT_CONSTRUCT)).ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT));
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(8).ConsA(IntCopy(), 0).DbgCall(assign);
         a.Bind(top).SrcLine(3).ConsA(IntCopy(), 12).ConsI(IntLit(), 9).DbgCall(lt).JFalse(BoolTruth(), done);
         a.SrcLine(4).PushA(8).ConsA(IntCopy(), 12).DbgCall(intIndex).ConsA(IntCopy(), 12).DbgCall(assign);
         a.SrcLine(5).PushA(8).ConsA(IntCopy(), 12).DbgCall(addTo).DbgCall(IntDrop()).Jump(top);
         a.Bind(done).Call(IntDrop()).Call(IntDrop()).Call(TypeSlot(IARR, SCRIPT_SLOT_DESTROY)).End();
         a.header.stackBytes = 40;
       }},
      {"element stack 17", [&](ScriptAsm& a) { elemLoop(a, 17); }},
      {"element stack 18", [&](ScriptAsm& a) { elemLoop(a, 18); }},
      {"element stack 27", [&](ScriptAsm& a) { elemLoop(a, 27); }},
      {"element stack 28", [&](ScriptAsm& a) { elemLoop(a, 28); }},
      // A block whose code ends right after a store that jumps to its end.
      {"store jumps to the end", [&](ScriptAsm& a) {
         ScriptAsm::Label end = a.NewLabel();
         a.ConsV(TypeSlot(INT, SCRIPT_SLOT_CONSTRUCT)).PushA(0).ConsI(IntLit(), 7).DbgCall(assign).Jump(end);
         a.Nop().Bind(end);
         a.header.stackBytes = 40;
       }},
  };
  // FibR runs this block (the straight pushes' calls).
  BlockPtr fib = Compile("// int OUT, int n\nif (n < 2) return n;\nreturn FibR(n - 1) + FibR(n - 2);\n");
  ASSERT_NE(fib, nullptr);
  g_FibBlock = fib.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptAsm a;
    c.build(a);
    BlockPtr block = a.Build();
    if (c.marked) MarkAsRun(block.get());
    ExpectSameRuns(block.get());
  }
  g_FibBlock = nullptr;
}

// The executed marks are shared by every interpreter on a block: a fused
// operation marks its instructions once, and a block marked by single steps
// keeps running alike.
TEST_F(ScriptFastCodeTest, MarksAreSetOnceForAllInterpreters) {
  BlockPtr block = Compile("// int OUT\nint i, s;\nfor (i = 0; i < 4; i += 1) s += i;\nreturn s;\n");
  ASSERT_NE(block, nullptr);
  const u32 codeSize = ScriptBlockReadHeader(block.get()).codeSize;
  BlockPtr unmarked = CopyBlock(block.get());
  Bytes fusedCode, singleCode;
  for (bool fast : {true, false}) {
    const CFastCodeSwitch fastSwitch(fast);
    BlockPtr copy = CopyBlock(block.get());
    const TScriptArg args[] = {TScriptArg::Int(0)};
    CInterpreter in(*vm, copy.get(), args);
    in.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(in.GetEndState(), SCRIPT_FINISHED);
    i32 result = 0;
    EXPECT_EQ(in.GetResult(&result, 4), nullptr);
    EXPECT_EQ(result, 6);
    (fast ? fusedCode : singleCode).assign(ScriptBlockCode(copy.get()), ScriptBlockCode(copy.get()) + codeSize);
  }
  EXPECT_EQ(fusedCode, singleCode);
  EXPECT_NE(fusedCode, Bytes(ScriptBlockCode(unmarked.get()), ScriptBlockCode(unmarked.get()) + codeSize));
}

}  // namespace
}  // namespace vmtest
