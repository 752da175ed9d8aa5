#include "tests/engine/script/ScriptFastCodeFixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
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

namespace vmtest {

TScriptBlock* g_FibBlock = nullptr;
std::vector<u64> g_SaveHandleLists;
bool g_FailThrows = false;
CInterpreter* g_FastSaveTarget = nullptr;
CScriptVM* g_SwapVm = nullptr;
TScriptBlock* g_SwapBlock = nullptr;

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

namespace {

// Fib(int n) -> int: runs g_FibBlock on a nested interpreter, as synchronous
// script calls do.
const CScriptVM* g_FibVm = nullptr;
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
i32 FailNative(TScriptStack&, const void*) {
  if (g_FailThrows) throw std::runtime_error("native failed");
  return SCRIPT_CONTINUE;
}
// SaveHere(): saves the interpreter the run started on (g_FastSaveTarget)
// from inside whatever script runs now; the save goes to the probe log.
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

}  // namespace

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

void ScriptFastCodeTest::SetUp() {
  ScriptVmTest::SetUp();
  vm->Shutdown();
  vm->SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {RegisterFastTestNatives};
  ASSERT_EQ(vm->Init(registrars, 1, nullptr), nullptr);
  g_FibVm = vm.get();
}

void ScriptFastCodeTest::TearDown() {
  g_FibVm = nullptr;
  g_FibBlock = nullptr;
  ScriptVmTest::TearDown();
}

void ScriptFastCodeTest::MarkAsRun(TScriptBlock* block) {
  u8* const code = ScriptBlockCode(block);
  const u32 size = ScriptBlockReadHeader(block).codeSize;
  for (u32 at = 0; at < size;) {
    const u32 length = ScriptInstrLength(code + at, size - at);
    ASSERT_NE(length, 0u);
    if (ScriptOpTakesMark(code[at])) code[at] |= SCRIPT_OP_EXECUTED;
    at += length;
  }
}

BlockPtr ScriptFastCodeTest::Compile(const std::string& text) const {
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

Bytes ScriptFastCodeTest::SaveState(const std::function<void(CVXPersistStream&)>& body) {
  static Bytes buffer(1 << 20);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave stream;
  stream.Attach(&file);
  body(stream);
  return Bytes(buffer.begin(), buffer.begin() + file.GetPosition());
}

void ScriptFastCodeTest::StartSide() {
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
}

std::vector<TSnapshot> ScriptFastCodeTest::RunSide(const TScriptBlock* original, const std::vector<std::string>& words,
                                                 const TRunPlan& plan, bool fast) {
  const CFastCodeSwitch fastSwitch(fast);
  StartSide();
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

void ScriptFastCodeTest::ExpectSameRuns(const TScriptBlock* block, const std::vector<std::string>& words,
                                        std::vector<TRunPlan> plans) {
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

void ScriptFastCodeTest::ExpectProgramsAlike(std::span<const TProgram> programs) {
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

}  // namespace vmtest
