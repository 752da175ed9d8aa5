// Differential check of the interpreter's translated code: the input picks a
// short program of the instructions the translation fuses (int variables,
// new ones too, and literals, arithmetic, compares, stores, branches, jumps, source lines) mixed
// with strings (destructible values on the stack, natives taking them),
// IntArray values with their elements read and written (grown by index,
// reached through variables that hold other values), loops comparing
// StrArray elements with literals, StrMap elements of names built from a
// literal or a str variable and an int, whole int stores of
// variables, literals and elements, atomic sections, and calls of script
// functions (one calling the other), with
// frame offsets that may lie past the stack and jumps anywhere. The program
// runs in slices with the translation on and off; every slice must leave the
// same count, end state, error, positions, raw stack, executed marks and
// trace, else the target traps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFastCode.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "tests/engine/script/ScriptAsm.h"
#include "zovm/file/CLog.h"

namespace {

using vmtest::FnSlot;
using vmtest::ScriptAsm;

constexpr TScriptType INT = SCRIPT_TYPE_INT;
constexpr TScriptType REF_INT = SCRIPT_TYPE_INT | SCRIPT_TYPE_REF;
constexpr TScriptType STR = SCRIPT_TYPE_STR;
constexpr TScriptType REF_INTARRAY = SCRIPT_TYPE_INTARRAY | SCRIPT_TYPE_REF;

// Two script functions of "int OUT, int n": Inner (2n, with a source line
// and a str made and dropped) and Outer (Inner(n) + 1).
i32 RegisterFastFuzzFunctions(CScriptVM& vm) {
  (void)vm.RegisterScriptFunction("Inner", "int, int n");
  (void)vm.RegisterScriptFunction("Outer", "int, int n");
  return 0;
}

struct FuzzContext {
  FuzzContext() {
    GetLog().enabled = 0;
    const TScriptRegistrar registrars[] = {RegisterFastFuzzFunctions};
    (void)vm.Init(registrars, 1, nullptr);
    const CScriptTables& t = vm.GetTables();
    intLiteral = t.intLiteral.slot;
    strLiteral = t.strLiteral.slot;
    intCopy = ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_COPY);
    intDrop = ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_DESTROY);
    intConstruct = ScriptTypeSlot(SCRIPT_TYPE_INT, SCRIPT_SLOT_CONSTRUCT);
    strDrop = ScriptTypeSlot(SCRIPT_TYPE_STR, SCRIPT_SLOT_DESTROY);
    boolTruth = ScriptTypeSlot(SCRIPT_TYPE_BOOL, SCRIPT_SLOT_TRUTH);
    for (const char* name : {"+", "-", "*"}) arith.push_back(FnSlot(vm, name, {INT, INT}));
    for (const char* name : {"<", "<=", "==", "!=", ">", ">="}) compare.push_back(FnSlot(vm, name, {INT, INT}));
    for (const char* name : {"=", "+=", "-="}) store.push_back(FnSlot(vm, name, {REF_INT, INT}));
    // Natives whose arguments are strings: right on top of the chain, or not.
    for (const char* name : {"+", "==", "!="}) strCall.push_back(FnSlot(vm, name, {STR, STR}));
    strCall.push_back(FnSlot(vm, "=", {STR | SCRIPT_TYPE_REF, STR}));
    // IntArray: a new value, its drop, "[" and the int read of an element.
    array.push_back(ScriptTypeSlot(SCRIPT_TYPE_INTARRAY, SCRIPT_SLOT_CONSTRUCT));
    array.push_back(ScriptTypeSlot(SCRIPT_TYPE_INTARRAY, SCRIPT_SLOT_DESTROY));
    array.push_back(FnSlot(vm, "[", {REF_INTARRAY, INT}));
    array.push_back(intCopy);
    // StrArray: a new value, its drop, "[" and the str copy of an element.
    strArray.push_back(ScriptTypeSlot(SCRIPT_TYPE_STRARRAY, SCRIPT_SLOT_CONSTRUCT));
    strArray.push_back(ScriptTypeSlot(SCRIPT_TYPE_STRARRAY, SCRIPT_SLOT_DESTROY));
    strArray.push_back(FnSlot(vm, "[", {SCRIPT_TYPE_STRARRAY | SCRIPT_TYPE_REF, INT}));
    strArray.push_back(ScriptTypeSlot(SCRIPT_TYPE_STR, SCRIPT_SLOT_COPY));
    // StrMap: a new value, "[" by a str key; the int made text.
    strMap.push_back(ScriptTypeSlot(SCRIPT_TYPE_STRMAP, SCRIPT_SLOT_CONSTRUCT));
    strMap.push_back(FnSlot(vm, "[", {SCRIPT_TYPE_STRMAP | SCRIPT_TYPE_REF, STR}));
    if (const TScriptTypeRecord* intType = t.GetType(SCRIPT_TYPE_INT)) {
      for (u16 k = 0; k < intType->conversionCount; ++k) {
        if (intType->conversions[k].target == STR) intToStr = intType->conversions[k].slot;
      }
    }
    innerFn = FnSlot(vm, "Inner", {INT});
    outerFn = FnSlot(vm, "Outer", {INT});
    // Inner starts with a store, Outer with pushes: a call run in its
    // caller's loop enters either way.
    inner = FunctionBlock([&](ScriptAsm& a) {
      a.PushA(0).ConsA(intCopy, 4).ConsA(intCopy, 4).Call(arith[0]).Call(store[0]).SrcLine(90);
      a.ConsS(strLiteral, "s").Call(strDrop);
    });
    outer = FunctionBlock([&](ScriptAsm& a) {
      a.SrcLine(91).PushA(0).ConsA(intCopy, 4).Call(innerFn).ConsI(intLiteral, 1).Call(arith[0]).Call(store[0]);
    });
    (void)vm.BindScriptFunction("Inner", inner.get());
    (void)vm.BindScriptFunction("Outer", outer.get());
  }
  // A block of "int OUT, int n" whose code body writes, then END.
  template <class F>
  static vmtest::BlockPtr FunctionBlock(F body) {
    ScriptAsm a;
    body(a);
    a.End();
    a.header.resultType = INT | SCRIPT_TYPE_OUT;
    a.header.paramTypes[0] = INT;
    a.header.paramCount = 1;
    a.header.paramBytes = 8;
    a.header.stackBytes = 32;
    return a.Build();
  }
  CScriptVM vm;
  vmtest::BlockPtr inner, outer;
  u16 innerFn = 0, outerFn = 0;
  u16 intLiteral = 0, strLiteral = 0, intCopy = 0, intDrop = 0, intConstruct = 0, strDrop = 0, boolTruth = 0;
  u16 intToStr = 0;
  std::vector<u16> arith, compare, store, strCall, array, strArray, strMap;
};

// Reads the input a byte at a time; zeros once it is used up.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  u8 Next() { return at < size ? data[at++] : 0; }
  bool More() const { return at < size; }
};

// What one slice leaves.
struct Snapshot {
  u32 count = 0;
  u8 endState = 0;
  TErrorId error = nullptr;
  i32 srcLine = 0;
  u32 ip = 0, sp = 0, chain = 0;
  u16 atomic = 0;
  std::vector<u8> stack, code;
  // The whole trace ring: each entry's line and whether it names the block run.
  std::vector<std::pair<i32, bool>> trace;
  // The script heap: live values, the next freed entries, cached string blocks.
  u32 heapLive = 0, cachedBlocks = 0, cachedBytes = 0;
  std::vector<u32> heapFree;
  bool operator==(const Snapshot&) const = default;
};

// The slices of one side: out[0 .. count). The snapshots are kept from
// input to input, so that their buffers are allocated once.
struct Slices {
  std::vector<Snapshot> out;
  size_t count = 0;
  bool operator==(const Slices& other) const {
    return count == other.count && std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count),
                                              other.out.begin());
  }
};

void RunAll(const FuzzContext& c, const vmtest::BlockPtr& original, u32 budget, bool fast, Slices& slices) {
  const TScriptBlockHeader h = ScriptBlockReadHeader(original.get());
  vmtest::BlockPtr block = vmtest::CopyBlock(original.get());
  g_ScriptFastCodeEnabled = fast;
  HandleTableReset();
  // The shared empty string lives from the first run on: both sides start with it.
  (void)ScriptStrEmpty();
  vmtest::CanonicalHeapOrder(512);
  g_ScriptHeap.ReleaseCachedBlocks();
  g_ScriptTrace.Clear();
  slices.count = 0;
  {
    CInterpreter in(c.vm, block.get(), {});
    u32 total = 0;
    i32 sleep = 0;
    for (int slice = 0; slice < 64 && total < 3000 && in.GetEndState() == SCRIPT_RUNNING; ++slice) {
      if (slices.count == slices.out.size()) slices.out.emplace_back();
      Snapshot& s = slices.out[slices.count++];
      s.count = in.Run(budget, &sleep, nullptr);
      total += s.count;
      s.endState = in.GetEndState();
      s.error = in.GetError();
      s.srcLine = in.GetSourceLine();
      s.ip = in.GetIpOffset();
      s.sp = in.GetStackOffset();
      s.chain = in.GetChainOffset();
      s.atomic = in.GetAtomicDepth();
      s.stack.assign(in.GetStackBase(), in.GetStackBase() + h.stackBytes);
      s.code.assign(ScriptBlockCode(block.get()), ScriptBlockCode(block.get()) + h.codeSize);
      s.trace.clear();
      for (u32 i = 0; i < g_ScriptTrace.GetCount(); ++i) {
        const TScriptTraceEntry& e = g_ScriptTrace.GetEntry(i);
        s.trace.emplace_back(e.line, e.block == block.get());
      }
      s.heapLive = g_ScriptHeap.GetLiveCount();
      s.heapFree = g_ScriptHeap.GetFreeOrder(8);
      s.cachedBlocks = g_ScriptHeap.GetCachedBlockCount();
      s.cachedBytes = g_ScriptHeap.GetCachedBytes();
      if (s.endState == SCRIPT_ERROR && s.error == ERR_INSTR_LIMITS) break;
    }
  }
  g_ScriptFastCodeEnabled = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzContext c;
  if (size < 3) return 0;
  Reader in{data, size};
  const u32 stackBytes = 8 + in.Next() % 56;
  static constexpr u32 BUDGETS[] = {1, 2, 3, 5, 7, 13, 40, SCRIPT_SLICE_BUDGET};
  const u32 budget = BUDGETS[in.Next() % 8];
  // Frame offsets mostly on int slots inside the stack, sometimes just past it.
  auto frame = [&] { return static_cast<i32>((in.Next() % (stackBytes / 4 + 2)) * 4); };

  static const char* const TEXTS[] = {"s", "", "unit"};
  ScriptAsm a;
  std::vector<ScriptAsm::Label> starts;
  std::vector<std::pair<u32, u8>> jumps;  // code offset, raw target choice
  // Sometimes a StrArray at frame offset 0 and four ints above it first,
  // with a few elements set, for the loops over elements below.
  const u8 prologue = in.Next();
  const bool strArrayAtZero = prologue & 1;
  // Or a StrMap there, for its elements by built names below.
  const bool strMapAtZero = !strArrayAtZero && (prologue & 0x40);
  if (strMapAtZero) a.ConsV(c.strMap[0]);
  if (strArrayAtZero) {
    a.ConsV(c.strArray[0]);
    for (u32 k = 0; k < 4; ++k) a.ConsI(c.intLiteral, 0);
    for (u32 k = 0; k < (prologue >> 1) % 6u; ++k) {
      a.PushA(0).ConsI(c.intLiteral, static_cast<i32>(k)).DbgCall(c.strArray[2]);
      a.ConsS(c.strLiteral, TEXTS[(prologue >> (k % 6)) % 3]).DbgCall(c.strCall[3]);
    }
  }
  for (u32 n = 0; n < 48 && in.More(); ++n) {
    starts.push_back(a.NewLabel());
    a.Bind(starts.back());
    const u8 op = in.Next();
    switch (op % 16) {
      case 0:
        a.ConsA(c.intCopy, frame());
        break;
      case 1:
        // A copy of an int variable, or a new int variable.
        (op & 0x10) ? a.ConsV(c.intConstruct) : a.ConsA(c.intCopy, frame());
        break;
      case 2: a.ConsI(c.intLiteral, static_cast<i8>(in.Next())); break;
      case 3: a.PushA(frame()); break;
      case 4: a.DbgCall(c.arith[in.Next() % c.arith.size()]); break;
      case 5: a.DbgCall(c.compare[in.Next() % c.compare.size()]); break;
      case 6: a.DbgCall(c.store[in.Next() % c.store.size()]); break;
      case 7: a.DbgCall(c.intDrop); break;
      case 8:
        jumps.push_back({a.Here(), in.Next()});
        a.Op(OP_JFALSE).U16(c.boolTruth).I32(0);
        break;
      case 9:
        jumps.push_back({a.Here(), in.Next()});
        a.Op(OP_JUMP).I32(0);
        break;
      case 10: a.SrcLine(in.Next()); break;
      case 11: a.ConsS(c.strLiteral, "s"); break;
      case 12: a.DbgCall(c.strDrop); break;
      case 13: (op & 0x10) ? a.EnterAs() : a.LeaveAs(); break;
      case 14: a.End(); break;
      default:
        if (op & 0x40) {
          // A whole int store, its target and operands variables, literals
          // or IntArray elements: runs of them (and loops around them, by
          // the jumps) are what the translation fuses most.
          const u8 form = in.Next();
          auto element = [&] {
            a.PushA(frame());
            if (in.Next() & 1) a.ConsI(c.intLiteral, static_cast<i8>(in.Next()) % 6);
            else a.ConsA(c.intCopy, frame());
            a.DbgCall(c.array[2]);
          };
          auto operand = [&](u8 kind) {
            if (kind == 0) {
              a.ConsI(c.intLiteral, static_cast<i8>(in.Next()));
            } else if (kind == 1) {
              a.ConsA(c.intCopy, frame());
            } else {
              element();
              a.Deref(c.array[3]);
            }
          };
          if (form & 1) element();
          else a.PushA(frame());
          operand((form >> 1) % 3);
          if (form & 8) {
            operand((form >> 4) % 3);
            a.DbgCall(c.arith[in.Next() % c.arith.size()]);
          }
          const u16 storeSlot = c.store[(form >> 6) % c.store.size()];
          a.DbgCall(storeSlot);
          if (storeSlot != c.store[0]) a.DbgCall(c.intDrop);
        } else if (op & 0x10) {
          a.DbgCall(c.strCall[in.Next() % c.strCall.size()]);
        } else if (op & 0x20) {
          // IntArray: construct, destroy, "[" (indices past the end grow it), DEREF.
          switch (const u8 which = in.Next() % 4) {
            case 0: a.ConsV(c.array[which]); break;
            case 3: a.Deref(c.array[which]); break;
            default: a.DbgCall(c.array[which]); break;
          }
        } else if (op & 0x80) {
          // StrArray: construct, destroy, a literal stored to an element, or
          // an element compared with a literal and the branch on it.
          const u8 form = in.Next();
          if (form % 4 < 2) {
            form % 4 == 0 ? a.ConsV(c.strArray[0]) : a.DbgCall(c.strArray[1]);
          } else if (form & 0x40) {
            // A loop over elements as scripts write it: the test, the
            // element compare, maybe a store on true, the step back to it.
            const ScriptAsm::Label top = a.NewLabel(), step = a.NewLabel(), done = a.NewLabel();
            const i32 index = frame();
            a.Bind(top).ConsA(c.intCopy, index).ConsI(c.intLiteral, static_cast<i8>(in.Next()) % 12);
            a.DbgCall(c.compare[in.Next() % c.compare.size()]).JFalse(c.boolTruth, done);
            if (form & 0x80) a.SrcLine(in.Next());
            a.PushA(strArrayAtZero && (in.Next() & 1) ? 0 : frame()).ConsA(c.intCopy, index);
            a.DbgCall(c.strArray[2]).Deref(c.strArray[3]);
            a.ConsS(c.strLiteral, TEXTS[(form >> 2) % 3]).DbgCall(c.strCall[1 + (form >> 4) % 2]);
            a.JFalse(c.boolTruth, step);
            if (form & 0x20) {
              const u16 storeSlot = c.store[in.Next() % c.store.size()];
              a.PushA(frame()).ConsI(c.intLiteral, static_cast<i8>(in.Next())).DbgCall(storeSlot);
              if (storeSlot != c.store[0]) a.DbgCall(c.intDrop);
            }
            a.Bind(step).PushA(index).ConsI(c.intLiteral, (form & 0x80) ? -1 : 1).DbgCall(c.store[1]);
            a.DbgCall(c.intDrop).Jump(top).Bind(done);
          } else {
            a.PushA(frame());
            if (in.Next() & 1) a.ConsI(c.intLiteral, static_cast<i8>(in.Next()) % 6);
            else a.ConsA(c.intCopy, frame());
            a.DbgCall(c.strArray[2]);
            if (form % 4 == 2) {
              a.ConsS(c.strLiteral, TEXTS[(form >> 2) % 3]).DbgCall(c.strCall[3]);
            } else {
              a.Deref(c.strArray[3]).ConsS(c.strLiteral, TEXTS[(form >> 2) % 3]);
              a.DbgCall(c.strCall[1 + (form >> 4) % 2]);
              jumps.push_back({a.Here(), in.Next()});
              a.Op(OP_JFALSE).U16(c.boolTruth).I32(0);
            }
          }
        } else if (const u8 which = in.Next(); which & 1) {
          a.DbgCall(which & 2 ? c.innerFn : c.outerFn);
        } else if (which & 2) {
          // A StrMap: a new value, or its element of a name built from a
          // literal or a str variable and an int (m["k" + i], name + id),
          // compared with a literal and branched on, or given a literal.
          const u8 form = in.Next();
          if (form % 4 == 0) {
            a.ConsV(c.strMap[0]);
          } else {
            a.PushA(strMapAtZero && (form & 0x80) ? 0 : frame());
            if (form & 4) a.ConsA(c.strArray[3], frame());
            else a.ConsS(c.strLiteral, TEXTS[(form >> 4) % 3]);
            if (form & 8) a.ConsI(c.intLiteral, static_cast<i8>(in.Next()));
            else a.ConsA(c.intCopy, frame());
            a.DbgCall(c.intToStr).DbgCall(c.strCall[0]).DbgCall(c.strMap[1]);
            if (form % 4 == 1) {
              a.ConsS(c.strLiteral, TEXTS[(form >> 6) % 3]).DbgCall(c.strCall[3]);
            } else {
              a.Deref(c.strArray[3]).ConsS(c.strLiteral, TEXTS[(form >> 6) % 3]);
              a.DbgCall(c.strCall[1 + (form >> 5) % 2]);
              jumps.push_back({a.Here(), in.Next()});
              a.Op(OP_JFALSE).U16(c.boolTruth).I32(0);
            }
          }
        } else {
          a.Nop();
        }
        break;
    }
  }
  if (starts.empty()) return 0;
  a.header.stackBytes = stackBytes;
  vmtest::BlockPtr block = a.Build();
  // Jumps land on an instruction start or the code end.
  const std::vector<u8> code(ScriptBlockCode(block.get()), ScriptBlockCode(block.get()) + a.Here());
  std::vector<u32> offsets;
  for (u32 at = 0; at < code.size();) {
    offsets.push_back(at);
    at += ScriptInstrLength(code.data() + at, static_cast<u32>(code.size() - at));
  }
  offsets.push_back(static_cast<u32>(code.size()));
  for (auto [at, choice] : jumps) {
    const u32 length = (code[at] == OP_JUMP) ? 5 : 7;
    const i32 rel = static_cast<i32>(offsets[choice % offsets.size()]) - static_cast<i32>(at + length);
    std::memcpy(ScriptBlockCode(block.get()) + at + length - 4, &rel, 4);
  }

  static Slices slow, fast;
  RunAll(c, block, budget, false, slow);
  RunAll(c, block, budget, true, fast);
  if (!(slow == fast)) __builtin_trap();
  return 0;
}
