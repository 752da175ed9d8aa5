#include "engine/script/ScriptFastCode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFastElem.h"

#include "zovm/base/SyncGuard.h"

// The fused-operation runner of the dispatch loop (see ScriptRunFused).

namespace {

[[gnu::always_inline]] inline i32 FastValue(const u8* base, const TScriptFastValue& v) {
  return static_cast<i32>(static_cast<u32>(v.literal) + (ScriptLoad<u32>(base + v.st) & v.mask));
}

// What a fused store reads and writes, taken out of its operation so that a
// loop keeps it in registers (stack writes could alias the operation).
struct TStoreForm {
  u32 target = 0;
  TScriptFastValue a;
  TScriptFastValue b;
  EScriptInlineOp arith = EScriptInlineOp::NONE;
  EScriptInlineOp store = EScriptInlineOp::NONE;

  explicit TStoreForm(const TScriptFastOp& op)
      : target(op.target), a(op.a), b(op.b), arith(op.arith), store(op.store) {}
};
struct TStoreValues {
  i32 b = 0;
  i32 v = 0;
  i32 result = 0;
};
// Everything is read before the target is written. F: a TStoreForm, or the
// operation itself where nothing is gained by copying its fields.
template <class F>
[[gnu::always_inline]] inline TStoreValues StoreEval(const u8* base, const F& st) {
  using EInline = EScriptInlineOp;
  TStoreValues s;
  const i32 a = FastValue(base, st.a);
  s.b = FastValue(base, st.b);
  const i32 old = ScriptLoad<i32>(base + st.target);
  s.v = st.arith == EInline::NONE ? a : ScriptIntArith(st.arith, a, s.b);
  s.result = st.store == EInline::INT_ASSIGN       ? s.v
             : st.store == EInline::INT_ADD_ASSIGN ? ScriptIntWrapAdd(old, s.v)
                                                   : ScriptIntWrapSub(old, s.v);
  return s;
}
// The temporaries the store's instructions leave above the stack pointer:
// the reference, the value (and the second operand), "+=" and "-=" push
// their result over the reference before it is dropped.
template <class F>
[[gnu::always_inline]] inline void StoreTemps(u8* sp, THandle handle, const F& st, const TStoreValues& s) {
  ScriptRefWrite(sp, TScriptObjRef{handle, st.target});
  if (st.arith != EScriptInlineOp::NONE) std::memcpy(sp + SCRIPT_REF_SIZE + 4, &s.b, 4);
  std::memcpy(sp + SCRIPT_REF_SIZE, &s.v, 4);
  if (st.store != EScriptInlineOp::INT_ASSIGN) std::memcpy(sp, &s.result, 4);
}

struct TBranchForm {
  TScriptFastValue a;
  TScriptFastValue b;
  u8 compareBits = 0;

  explicit TBranchForm(const TScriptFastOp& op) : a(op.a), b(op.b), compareBits(op.compareBits) {}
};
struct TBranchValues {
  i32 a = 0;
  i32 b = 0;
  u32 truth = 0;
};
[[gnu::always_inline]] inline TBranchValues BranchEval(const u8* base, const TBranchForm& br) {
  TBranchValues t;
  t.a = FastValue(base, br.a);
  t.b = FastValue(base, br.b);
  t.truth = (br.compareBits >> ((t.a >= t.b) + (t.a > t.b))) & 1;
  return t;
}
// a, then b, then the bool over a's low byte; JFALSE pops it.
[[gnu::always_inline]] inline void BranchTemps(u8* sp, const TBranchValues& t) {
  const u32 first = (static_cast<u32>(t.a) & 0xFFFFFF00u) | t.truth;
  std::memcpy(sp, &first, 4);
  std::memcpy(sp + 4, &t.b, 4);
}

// The form of a store that loops run without looking at its fields.
// NONE: no store at all (a loop without a body store).
enum class EStoreShape : u8 { GENERIC, ADD_LIT, SUB_LIT, ADD_VAR, ASSIGN_VAR, NONE };
EStoreShape ShapeOf(const TStoreForm& st) {
  using EInline = EScriptInlineOp;
  if (st.arith != EInline::NONE) return EStoreShape::GENERIC;
  const bool literal = st.a.mask == 0;
  if (!literal && (st.a.mask != ~0u || st.a.literal != 0)) return EStoreShape::GENERIC;
  switch (st.store) {
    case EInline::INT_ADD_ASSIGN: return literal ? EStoreShape::ADD_LIT : EStoreShape::ADD_VAR;
    case EInline::INT_SUB_ASSIGN: return literal ? EStoreShape::SUB_LIT : EStoreShape::GENERIC;
    default: return literal ? EStoreShape::GENERIC : EStoreShape::ASSIGN_VAR;
  }
}
// The row of a loop table for a step store: GENERIC, ADD_LIT or SUB_LIT.
u32 StepRow(const TStoreForm& step) {
  const EStoreShape shape = ShapeOf(step);
  return shape == EStoreShape::ADD_LIT ? 1 : shape == EStoreShape::SUB_LIT ? 2 : 0;
}
template <EStoreShape SHAPE>
[[gnu::always_inline]] inline TStoreValues StoreEvalShaped(const u8* base, const TStoreForm& st) {
  if constexpr (SHAPE == EStoreShape::GENERIC) {
    return StoreEval(base, st);
  } else {
    constexpr bool LITERAL = SHAPE == EStoreShape::ADD_LIT || SHAPE == EStoreShape::SUB_LIT;
    TStoreValues s;
    s.v = LITERAL ? st.a.literal : ScriptLoad<i32>(base + st.a.st);
    const i32 old = ScriptLoad<i32>(base + st.target);
    if constexpr (SHAPE == EStoreShape::ASSIGN_VAR) s.result = s.v;
    else if constexpr (SHAPE == EStoreShape::SUB_LIT) s.result = ScriptIntWrapSub(old, s.v);
    else s.result = ScriptIntWrapAdd(old, s.v);
    return s;
  }
}

// A loop of one store, a compare and branch and one body store: whole
// rounds while the budget leaves room for one more round after each.
struct TLoopRun {
  u8* base = nullptr;
  const TStoreForm* step = nullptr;
  const TBranchForm* test = nullptr;
  const TStoreForm* body = nullptr;
  u32 round = 0;  // instructions of one round
  u32 left = 0;
  u64 rounds = 0;
  TStoreValues stepValues;
  TStoreValues bodyValues;
  TBranchValues testValues;
};
template <EStoreShape STEP, EStoreShape BODY>
void LoopRounds(TLoopRun& run) {
  // Locals: the stack writes could alias run and the forms.
  u8* const base = run.base;
  const TStoreForm step = *run.step;
  const TBranchForm test = *run.test;
  const TStoreForm body = *run.body;
  const u32 round = run.round;
  u32 left = run.left;
  u64 rounds = 0;
  TStoreValues stepValues;
  TStoreValues bodyValues;
  TBranchValues testValues;
  for (;;) {
    stepValues = StoreEvalShaped<STEP>(base, step);
    std::memcpy(base + step.target, &stepValues.result, 4);
    testValues = BranchEval(base, test);
    if (!testValues.truth) break;
    bodyValues = StoreEvalShaped<BODY>(base, body);
    std::memcpy(base + body.target, &bodyValues.result, 4);
    left -= round;
    ++rounds;
    if (round >= left) break;
  }
  run.left = left;
  run.rounds = rounds;
  run.stepValues = stepValues;
  run.bodyValues = bodyValues;
  run.testValues = testValues;
}
void LoopRun(TLoopRun& run) {
  using EShape = EStoreShape;
  using TLoopFn = void (*)(TLoopRun&);
#define ZV_LOOP_ROW(STEP)                                                                                  \
  {&LoopRounds<STEP, EShape::GENERIC>, &LoopRounds<STEP, EShape::GENERIC>, &LoopRounds<STEP, EShape::GENERIC>, \
   &LoopRounds<STEP, EShape::ADD_VAR>, &LoopRounds<STEP, EShape::ASSIGN_VAR>}
  static constexpr TLoopFn LOOPS[3][5] = {ZV_LOOP_ROW(EShape::GENERIC), ZV_LOOP_ROW(EShape::ADD_LIT),
                                          ZV_LOOP_ROW(EShape::SUB_LIT)};
#undef ZV_LOOP_ROW
  LOOPS[StepRow(*run.step)][static_cast<u32>(ShapeOf(*run.body))](run);
}

// The StrArray of a STR_BRANCH element as "[" finds it: null when the
// variable holds none, it has no handle of its own or no storage.
[[gnu::always_inline]] inline CScriptStrArray* StrElemArray(const u8* base, const TScriptFastElem& elem) {
  auto* const array =
      static_cast<CScriptStrArray*>(g_ScriptHeap.Get(ScriptLoad<u32>(base + elem.container), SCRIPT_TYPE_STRARRAY));
  if (!array || array->handle == HANDLE_NONE || HandleGet(array->handle) != array || !array->bytes) return nullptr;
  return array;
}
// The slots of array that "[" finds without growing and whose bytes lie
// inside its storage: 1 .. limit - 1.
[[gnu::always_inline]] inline u32 StrElemLimit(const CScriptStrArray* array) {
  return std::min(array->GetSlotCount(), array->size / SCRIPT_STR_SLOT_SIZE);
}
// The string of the element an index names when "[" finds it without growing
// (bytes, limit: its array's) and the copy of it only counts a reference;
// false otherwise.
[[gnu::always_inline]] inline bool StrElemAt(const u8* bytes, u32 limit, i32 index, TScriptStr*& str) {
  if (index < 0 || static_cast<u32>(index) + 1 >= limit) return false;
  str = ScriptStrFromIndex(ScriptSlotIndex(bytes + (static_cast<u32>(index) + 1) * SCRIPT_STR_SLOT_SIZE));
  return !str || str->refCount != SCRIPT_STR_IMMORTAL - 1;
}
// The compare's answer: compareBits bit 1 when the texts agree, bit 0 when not.
[[gnu::always_inline]] inline bool StrCompare(const TScriptStr* str, const char* text, u32 length, u8 compareBits) {
  const bool same = ScriptStrLength(str) == length && ScriptTextEqual(ScriptStrText(str), text, length);
  return ((compareBits >> (same ? 1 : 0)) & 1) != 0;
}
// The two strs as the compare popped them, its bool over the first.
[[gnu::always_inline]] inline void StrBranchTemps(u8* sp, u32 strIndex, u16 firstLink, u32 literal, bool truth) {
  const u16 strType = SCRIPT_TYPE_STR;
  const u16 secondLink = SCRIPT_LINKED_SIZE;
  std::memcpy(sp, &strIndex, 4);
  std::memcpy(sp + 4, &firstLink, 2);
  std::memcpy(sp + 6, &strType, 2);
  std::memcpy(sp + 8, &literal, 4);
  std::memcpy(sp + 12, &secondLink, 2);
  std::memcpy(sp + 14, &strType, 2);
  sp[0] = truth ? 1 : 0;
}
// The compare's temporaries cover those of any int store.
static_assert(SCRIPT_REF_SIZE + 8 <= 2 * SCRIPT_LINKED_SIZE);

// A STR_LOOP's rounds: the step store, the compare and branch, the element
// compare and, when true, the body store; whole rounds while the budget
// leaves room for one more after each. Stops after the branch when it is
// false or the element or the literal's string would not come as the
// compare needs it (full stays false then).
struct TStrLoopRun {
  u8* base = nullptr;
  const TStoreForm* step = nullptr;
  const TBranchForm* test = nullptr;
  const TStoreForm* body = nullptr;
  const u8* bytes = nullptr;  // the array's storage and StrElemLimit
  u32 limit = 0;
  TScriptFastValue index;
  const char* text = nullptr;
  u32 length = 0;
  u8 compareBits = 0;
  u32 stepCount = 0;  // the step and branch
  u32 condCount = 0;
  u32 bodyCount = 0;
  u32 round = 0;
  u32 left = 0;
  // The source lines of the step, branch, compare and body (0: none).
  const TScriptBlock* block = nullptr;
  i32 lines[4] = {};
  bool hasLine[4] = {};
  u64 tracePos = 0;
  i32 srcLine = 0;
  // Out: the last values of each part, the literal's heap index (0 while
  // no compare ran), whether the body ran after the last compare.
  TStoreValues stepValues;
  TBranchValues testValues;
  TStoreValues bodyValues;
  u32 literal = 0;
  u32 strIndex = 0;
  bool truth = false;
  bool condRan = false;
  bool bodyRan = false;
  bool full = false;
};
// PLAIN: the test compares an int variable with a literal and the index is
// an int variable, so that neither needs its mask.
template <EStoreShape STEP, EStoreShape BODY, bool PLAIN>
void StrLoopRounds(TStrLoopRun& run) {
  // Locals: the stack writes could alias run and the forms.
  u8* const base = run.base;
  const TStoreForm step = *run.step;
  const TBranchForm test = *run.test;
  const TStoreForm body = BODY == EStoreShape::NONE ? step : *run.body;
  const u8* const bytes = run.bytes;
  const u32 limit = run.limit;
  const TScriptFastValue index = run.index;
  const char* const text = run.text;
  const u32 length = run.length;
  const u8 compareBits = run.compareBits;
  const u32 stepCount = run.stepCount, condCount = run.condCount, bodyCount = run.bodyCount, round = run.round;
  const TScriptBlock* const block = run.block;
  const i32 stepLine = run.lines[0], branchLine = run.lines[1], condLine = run.lines[2], bodyLine = run.lines[3];
  const bool hasStepLine = run.hasLine[0], hasBranchLine = run.hasLine[1], hasCondLine = run.hasLine[2],
             hasBodyLine = run.hasLine[3];
  u32 left = run.left;
  u64 tracePos = run.tracePos;
  i32 srcLine = run.srcLine;
  u32 literal = run.literal;
  u32 strIndex = 0;
  bool truth = false, condRan = false, bodyRan = false, full = false;
  TStoreValues stepValues, bodyValues;
  TBranchValues testValues;
  auto line = [&](bool has, i32 at) {
    if (has) {
      srcLine = at;
      g_ScriptTrace.Put(tracePos++, {block, at});
    }
  };
  for (;;) {
    stepValues = StoreEvalShaped<STEP>(base, step);
    line(hasStepLine, stepLine);
    std::memcpy(base + step.target, &stepValues.result, 4);
    if constexpr (PLAIN) {
      testValues.a = ScriptLoad<i32>(base + test.a.st);
      testValues.b = test.b.literal;
      testValues.truth = (test.compareBits >> ((testValues.a >= testValues.b) + (testValues.a > testValues.b))) & 1;
    } else {
      testValues = BranchEval(base, test);
    }
    line(hasBranchLine, branchLine);
    left -= stepCount;
    TScriptStr* str = nullptr;
    const i32 at = PLAIN ? ScriptLoad<i32>(base + index.st) : ScriptFastValueAt(base, index);
    if (!testValues.truth || !StrElemAt(bytes, limit, at, str) ||
        (!literal && !(literal = ScriptStrTransient(text, length)))) {
      break;
    }
    line(hasCondLine, condLine);
    left -= condCount;
    strIndex = ScriptStrIndex(str);
    truth = StrCompare(str, text, length, compareBits);
    condRan = true;
    bodyRan = false;
    if constexpr (BODY != EStoreShape::NONE) {
      if (truth) {
        bodyValues = StoreEvalShaped<BODY>(base, body);
        line(hasBodyLine, bodyLine);
        std::memcpy(base + body.target, &bodyValues.result, 4);
        left -= bodyCount;
        bodyRan = true;
      }
    }
    if (round >= left) {
      full = true;
      break;
    }
  }
  run.left = left;
  run.tracePos = tracePos;
  run.srcLine = srcLine;
  run.literal = literal;
  run.strIndex = strIndex;
  run.truth = truth;
  run.condRan = condRan;
  run.bodyRan = bodyRan;
  run.full = full;
  run.stepValues = stepValues;
  run.testValues = testValues;
  run.bodyValues = bodyValues;
}
void StrLoopRun(TStrLoopRun& run) {
  using EShape = EStoreShape;
  using TLoopFn = void (*)(TStrLoopRun&);
#define ZV_STR_LOOP_ROW(STEP, PLAIN)                                                                 \
  {&StrLoopRounds<STEP, EShape::NONE, PLAIN>, &StrLoopRounds<STEP, EShape::GENERIC, PLAIN>, \
   &StrLoopRounds<STEP, EShape::ADD_LIT, PLAIN>}
  static constexpr TLoopFn LOOPS[2][3][3] = {
      {ZV_STR_LOOP_ROW(EShape::GENERIC, false), ZV_STR_LOOP_ROW(EShape::ADD_LIT, false),
       ZV_STR_LOOP_ROW(EShape::SUB_LIT, false)},
      {ZV_STR_LOOP_ROW(EShape::GENERIC, true), ZV_STR_LOOP_ROW(EShape::ADD_LIT, true),
       ZV_STR_LOOP_ROW(EShape::SUB_LIT, true)}};
#undef ZV_STR_LOOP_ROW
  auto isVar = [](const TScriptFastValue& v) { return v.mask == ~0u && v.literal == 0; };
  const bool plain = isVar(run.test->a) && run.test->b.mask == 0 && isVar(run.index);
  const u32 column = !run.body ? 0 : ShapeOf(*run.body) == EShape::ADD_LIT ? 2 : 1;
  LOOPS[plain ? 1 : 0][StepRow(*run.step)][column](run);
}

// STR_STORE: PUSH_A of the StrArray, its index, "[", CONS_S of the literal,
// "=" of the str into the element. Runs where "[" answers a reference to an
// element of the array (growing it as "[" does) and the literal's str links
// into the chain; then the handlers' own steps run in their order: the
// literal's string made, the element's old string released after the new
// one is written. The stack keeps what they leave above sp: the element's
// reference over the array's, the str over the index. False when it may
// not run: nothing changed then but growth that the instructions repeat.
[[gnu::noinline]] bool StrStoreRun(TScriptFastOp& op, const TScriptFastCode& fast, u8* base, u8* sp,
                                   const u8* head, u8* codeStart) {
  const TScriptFastElem& elem = fast.elems[op.elemFirst];
  auto* const array =
      static_cast<CScriptStrArray*>(g_ScriptHeap.Get(ScriptLoad<u32>(base + elem.container), SCRIPT_TYPE_STRARRAY));
  if (!array || array->handle == HANDLE_NONE || HandleGet(array->handle) != array) return false;
  u8* const link = sp + SCRIPT_REF_SIZE + SCRIPT_LINK_SIZE;
  if (head && link - head > 0xFFFF) return false;
  u32 slot = 0;
  if (!array->SlotForIndex(ScriptFastValueAt(base, elem.index), slot)) return false;
  if (op.kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(op, fast, codeStart);
  TScriptStr* const str = ScriptStrNew(reinterpret_cast<const char*>(codeStart + op.target));
  const u32 strIndex = ScriptStrIndex(str);
  const TScriptObjRef ref{array->handle, slot * SCRIPT_STR_SLOT_SIZE};
  if (u8* const to = ScriptRefLinkedAddress(ref, SCRIPT_TYPE_STR)) {
    TScriptStr* const old = ScriptStrFromIndex(ScriptLoad<u32>(to));
    std::memcpy(to, &strIndex, 4);
    ScriptStrRelease(old);
  } else {
    ScriptStrRelease(str);
  }
  ScriptRefWrite(sp, ref);
  const u16 distance = head ? static_cast<u16>(link - head) : 0;
  const u16 strType = SCRIPT_TYPE_STR;
  std::memcpy(sp + SCRIPT_REF_SIZE, &strIndex, 4);
  std::memcpy(link, &distance, 2);
  std::memcpy(link + 2, &strType, 2);
  return true;
}

// A SEQ whose arrays stay the same throughout (seqFixed) and whose int
// targets may all be written: its parts run with their shapes known at
// compile time; the temporaries (only those of parts whose bytes stay in
// view) and the trace's lines are written once at the end; while its
// BRANCH leads back to it and the budget leaves room, its rounds go on in here.
// Left unset where declared: the runner fills each field before SeqRun.
struct TSeqRun {
  u8* base;
  u8* sp;
  THandle handle;
  const TScriptFastOp* seq;
  const TScriptFastSeqPart* info;
  const TScriptFastElem* elems;
  const i32* lines;  // the round's source lines
  CScriptIntArray* arrays[SCRIPT_FAST_SEQ_ARRAYS];
  const TScriptBlock* block;
  u64 tracePos;
  i32 srcLine;
  u32 left;
  const TScriptFastOp* tail;  // the SEQ's tail where it may run here, else null
  // Out: the part a round stopped at (partCount when none did), the
  // BRANCH's answer, whether the tail ran last and its BRANCH's answer.
  u32 stopAt;
  bool truth;
  bool endedInTail;
  bool tailTruth;
};
// The element an index operand names in array (growing as "[" does).
[[gnu::always_inline]] inline bool SeqElem(const u8* base, CScriptIntArray* array, const TScriptFastValue& index,
                                           TScriptElemAt& at) {
  at.array = array;
  at.index = ScriptFastValueAt(base, index);
  return array->SlotForIndex(at.index, at.slot);
}
// One part: its elements found, then its store.
template <u32 SHAPE>
[[gnu::always_inline]] inline bool SeqPart(u8* base, CScriptIntArray* const* arrays, const TScriptFastSeqPart& d,
                                           TScriptElemValues& v) {
  using S = TScriptElemShapeFixed<SHAPE>;
  constexpr u8 MASK = S::Mask();
  if constexpr ((MASK & SCRIPT_FAST_ELEM_TARGET) != 0) {
    if (!SeqElem(base, arrays[d.arrays[0]], d.index[0], v.at[0])) return false;
  }
  if constexpr ((MASK & SCRIPT_FAST_ELEM_A) != 0) {
    if (!SeqElem(base, arrays[d.arrays[1]], d.index[1], v.at[1])) return false;
  }
  if constexpr ((MASK & SCRIPT_FAST_ELEM_B) != 0 && S::HasArith()) {
    if (!SeqElem(base, arrays[d.arrays[2]], d.index[2], v.at[2])) return false;
  }
  ScriptFastElemStoreEvalAs(base, d, S{}, v);
  return true;
}
[[gnu::noinline]] void SeqRun(TSeqRun& r) {
  u8* const base = r.base;
  const TScriptFastOp* const seq = r.seq;
  const TScriptFastSeqPart* const info = r.info;
  CScriptIntArray* const* const arrays = r.arrays;
  const TScriptFastOp* const then = seq->then;
  const TScriptFastOp* const tail = r.tail;
  const u32 n = seq->partCount;
  const TScriptFastSeqPart* const last = info + n;
  const u32 round = seq->count;
  const TScriptBlock* const block = r.block;
  const i32* const lines = r.lines;
  const u32 lineCount = seq->lineCount;
  u64 tracePos = r.tracePos;
  i32 srcLine = r.srcLine;
  u32 left = r.left;
  TScriptElemValues values[SCRIPT_FAST_MAX_COUNT];
  TBranchValues test{};
  TStoreValues tailValues{};
  TBranchValues tailTest{};
  u64 rounds = 0;       // whole rounds of the parts run
  u64 tailRound = 0;    // rounds run when the tail last ran (0: never)
  u64 tailRuns = 0;
  // Bit k: whether the tail ran after the k-th last round. The trace takes
  // the lines at the end, for the newest rounds only (see below); rounds of
  // fewer than two lines record theirs as they go.
  u64 history = 0;
  const u32 tailLines = tail ? u32{tail->hasLine} + u32{tail->then->hasLine} : 0;
  const bool lateTrace = lineCount >= 2;
  const u64 traceStart = tracePos;
  bool endedInTail = false;
  const TScriptFastSeqPart* d = info;
  for (;;) {
    TScriptElemValues* v = values;
    for (d = info; d != last; ++d, ++v) {
      bool ok = false;
      switch (d->shape) {
#define ZV_SEQ_CASE(N) \
  case N: ok = SeqPart<N>(base, arrays, *d, *v); break;
#define ZV_SEQ_CASES6(N) \
  ZV_SEQ_CASE(N) ZV_SEQ_CASE(N + 1) ZV_SEQ_CASE(N + 2) ZV_SEQ_CASE(N + 3) ZV_SEQ_CASE(N + 4) ZV_SEQ_CASE(N + 5)
        ZV_SEQ_CASES6(0) ZV_SEQ_CASES6(6) ZV_SEQ_CASES6(12) ZV_SEQ_CASES6(18)
        ZV_SEQ_CASES6(24) ZV_SEQ_CASES6(30) ZV_SEQ_CASES6(36) ZV_SEQ_CASES6(42)
#undef ZV_SEQ_CASES6
#undef ZV_SEQ_CASE
        default: break;
      }
      if (!ok) break;
    }
    if (d != last) break;
    left -= round;
    ++rounds;
    history <<= 1;
    if (!lateTrace) {
      for (u32 k = 0; k < lineCount; ++k) g_ScriptTrace.Put(tracePos++, {block, lines[k]});
    }
    if (!then) break;
    test = BranchEval(base, TBranchForm(*then));
    if (test.truth) {
      if (then->nextOp != seq || round >= left) break;
      continue;
    }
    // The loop's step store and its test, where they lead back here.
    if (!tail || tail->count >= left) break;
    const TStoreForm step(*tail);
    tailValues = StoreEval(base, step);
    std::memcpy(base + step.target, &tailValues.result, 4);
    if (!lateTrace && tail->hasLine) g_ScriptTrace.Put(tracePos++, {block, tail->line});
    left -= tail->count;
    tailTest = BranchEval(base, TBranchForm(*tail->then));
    if (!lateTrace && tail->then->hasLine) g_ScriptTrace.Put(tracePos++, {block, tail->then->line});
    tailRound = rounds;
    ++tailRuns;
    history |= 1;
    if (!tailTest.truth || round >= left) {
      endedInTail = true;
      break;
    }
  }
  const u32 stopAt = static_cast<u32>(d - info);
  if (lateTrace) {
    // Only the newest CAPACITY entries are kept: from the end backwards,
    // each round's lines and its tail's, for at most 64 rounds (two lines
    // a round at least: as many as the trace keeps).
    tracePos = traceStart + rounds * lineCount + tailRuns * tailLines;
    u64 at = tracePos;
    auto put = [&](i32 line) { g_ScriptTrace.Put(--at, {block, line}); };
    for (u64 k = 0; k < rounds && k < 64 && tracePos - at < CScriptTrace::CAPACITY; ++k) {
      if ((history >> k) & 1) {
        if (tail->then->hasLine) put(tail->then->line);
        if (tail->hasLine) put(tail->line);
      }
      for (u32 j = lineCount; j-- > 0;) put(lines[j]);
    }
  }
  // The source line: the last recorded.
  if (rounds) {
    const bool tailLast = tailLines && (endedInTail || (lineCount == 0 && tailRound));
    if (tailLast) srcLine = tail->then->hasLine ? tail->then->line : tail->line;
    else if (lineCount) srcLine = lines[lineCount - 1];
  }
  // The temporaries, as the instructions would have left them: each kind of
  // write as its last time left it, in the order of those last times.
  u8* const sp = r.sp;
  const THandle handle = r.handle;
  const TScriptFastElem* const elems = r.elems;
  auto tailTemps = [&] {
    StoreTemps(sp, handle, TStoreForm(*tail), tailValues);
    BranchTemps(sp, tailTest);
  };
  if (tailRound && tailRound < rounds) tailTemps();
  if (stopAt == n) {
    for (u32 k = 0; k < n; ++k) {
      if (info[k].visible) ScriptFastElemStoreTemps(sp, handle, *info[k].op, elems, values[k]);
    }
    if (then) BranchTemps(sp, test);
    if (endedInTail) tailTemps();
  } else {
    // A round stopped at part stopAt: the round before it (its parts from
    // there on and its BRANCH; the same parts of this round cover the
    // bytes of the others) and its tail, then this round's parts before
    // it, which count and record their lines.
    if (rounds) {
      for (u32 k = stopAt; k < n; ++k) ScriptFastElemStoreTemps(sp, handle, *info[k].op, elems, values[k]);
      BranchTemps(sp, test);
      if (tailRound == rounds) tailTemps();
    }
    for (u32 k = 0; k < stopAt; ++k) {
      const TScriptFastOp& part = *info[k].op;
      ScriptFastElemStoreTemps(sp, handle, part, elems, values[k]);
      left -= part.count;
      if (part.hasLine) {
        srcLine = part.line;
        g_ScriptTrace.Put(tracePos++, {block, srcLine});
      }
    }
  }
  r.tracePos = tracePos;
  r.srcLine = srcLine;
  r.left = left;
  r.stopAt = stopAt;
  r.truth = test.truth != 0;
  r.endedInTail = endedInTail;
  r.tailTruth = tailTest.truth != 0;
}

// The dispatch table of ScriptRunFused over the kind byte: entry k the
// marked kind k, entry SCRIPT_FAST_UNMARKED + k its unmarked form; bytes
// that name no kind go to none (marked) or mark (unmarked).
using TFusedTable = std::array<const void*, 2 * SCRIPT_FAST_UNMARKED>;
TFusedTable MakeFusedTable(const void* const* marked, const void* const* unmarked, const void* none,
                           const void* mark) {
  TFusedTable table;
  for (u32 k = 0; k < SCRIPT_FAST_UNMARKED; ++k) {
    table[k] = k < SCRIPT_FAST_KIND_COUNT ? marked[k] : none;
    table[SCRIPT_FAST_UNMARKED + k] = k < SCRIPT_FAST_KIND_COUNT ? unmarked[k] : mark;
  }
  return table;
}

}  // namespace

[[gnu::noinline]] bool ScriptRunFused(TScriptFusedRun& run) {
  // Per kind byte the code that runs it: the marked kinds first, then the
  // same kinds with SCRIPT_FAST_UNMARKED (see ZV_SCRIPT_FAST_KINDS).
#define ZV_FAST_MARKED_OWN(NAME) &&fast_##NAME
#define ZV_FAST_MARKED_NONE(NAME) &&fast_NONE
#define ZV_FAST_UNMARKED_MARK(NAME) &&fast_mark
#define ZV_FAST_UNMARKED_SELF(NAME) &&fast_##NAME
#define ZV_FAST_UNMARKED_PARTS(NAME) &&fast_##NAME##_unmarked
#define ZV_FAST_MARKED(NAME, RUN, UNMARKED, MARK_TARGET) ZV_FAST_MARKED_##RUN(NAME),
#define ZV_FAST_UNMARKED(NAME, RUN, UNMARKED, MARK_TARGET) ZV_FAST_UNMARKED_##UNMARKED(NAME),
  static const void* const MARKED[] = {ZV_SCRIPT_FAST_KINDS(ZV_FAST_MARKED)};
  static const void* const UNMARKED[] = {ZV_SCRIPT_FAST_KINDS(ZV_FAST_UNMARKED)};
#undef ZV_FAST_UNMARKED
#undef ZV_FAST_MARKED
#undef ZV_FAST_UNMARKED_PARTS
#undef ZV_FAST_UNMARKED_SELF
#undef ZV_FAST_UNMARKED_MARK
#undef ZV_FAST_MARKED_NONE
#undef ZV_FAST_MARKED_OWN
  static const TFusedTable FAST = MakeFusedTable(MARKED, UNMARKED, &&fast_NONE, &&fast_mark);
  u8* const base = run.base;
  u8* const codeStart = run.codeStart;
  u8* sp = run.sp;
  // Instructions that may still run before checkAt.
  const u32 room = run.count < run.checkAt ? run.checkAt - run.count : 0;
  u32 left = room;
  TScriptFastOp* op = run.op;
  // Code offset of op (ops[0], shared by every place without a fused operation, has none).
  u32 at = op->at;
  bool finished = false;
  // Stores go through a reference to this stack: it must resolve here.
  const THandle handle = run.stack->stackHandle;
  const bool ownStack = handle != HANDLE_NONE && HandleGet(handle) == run.stackMemory;
  const u8* const floor = run.floor;
  const TScriptBlock* const block = run.block;
  TScriptElemCache elemCache;
  // The trace's position and the source line stay in registers: no handler
  // records in here, and both are written back at the end.
  u64 tracePos = g_ScriptTrace.GetPosition();
  i32 srcLine = run.srcLine;
  // A store's int may not land inside a destructible value. Below the
  // lowest of them (found once a run, when first needed) none can overlap.
  const u8* chainLow = nullptr;
  auto chainLowest = [&] {
    if (!chainLow) {
      chainLow = floor;
      for (const u8* link = run.stack->chainHead; link; link = ScriptChainNext(link)) {
        chainLow = link + SCRIPT_LINK_SIZE - SCRIPT_LINKED_SIZE;
      }
    }
    return chainLow;
  };
  auto targetOk = [&](const u8* to) {
    if (!ownStack) return false;
    if (to >= floor) return true;
    return to + 4 <= chainLowest() || !ScriptStackOverlapsChain(*run.stack, to, 4);
  };

#define ZV_FAST_OK() (op->count < left && static_cast<u32>(sp - base) - op->spMin <= op->spSpan)
#define ZV_FAST_LINE(OP)                       \
  do {                                         \
    if ((OP)->hasLine) {                       \
      srcLine = (OP)->line;                    \
      g_ScriptTrace.Put(tracePos++, {block, srcLine}); \
    }                                          \
  } while (0)
#define ZV_FAST_NEXT(OP, AT)               \
  do {                                     \
    at = (AT);                             \
    op = (OP);                             \
    goto* FAST[op->kind];                  \
  } while (0)
// The store of OP (a STORE, STORE_BRANCH or LOOP whose count and stack
// checks passed); FAIL when its target may not be written here.
#define ZV_FAST_STORE(OP, FAIL)                         \
  do {                                                  \
    const TScriptFastOp* const st = (OP);               \
    const u32 target = st->target;                      \
    if (!targetOk(base + target)) FAIL;                 \
    const TStoreValues values = StoreEval(base, *st);   \
    left -= st->storeCount;                             \
    ZV_FAST_LINE(st);                                   \
    StoreTemps(sp, handle, *st, values);                \
    std::memcpy(base + target, &values.result, 4);      \
  } while (0)
// The compare and branch of B (a BRANCH), going on where it leads.
#define ZV_FAST_BRANCH(B)                                          \
  do {                                                             \
    const TScriptFastOp* const br = (B);                           \
    const TBranchValues test = BranchEval(base, TBranchForm(*br)); \
    ZV_FAST_LINE(br);                                              \
    BranchTemps(sp, test);                                         \
    /* Two dispatch sites: each predicts its own successor. */     \
    if (test.truth) ZV_FAST_NEXT(br->nextOp, br->next);            \
    ZV_FAST_NEXT(br->takenOp, br->taken);                          \
  } while (0)

  goto* FAST[op->kind];
fast_mark: {
  // Marks only what then runs: the operation's own checks come first.
  const u8 kind = op->kind & static_cast<u8>(~SCRIPT_FAST_UNMARKED);
  const bool store = SCRIPT_FAST_MARK_CHECKS_TARGET[kind];
  if (!ZV_FAST_OK() || (store && !targetOk(base + op->target))) goto out;
  ScriptFastCodeMark(*op, *run.fastCode, codeStart);
  goto* FAST[op->kind];
}
fast_NONE:
  goto out;
fast_FINISH:
  finished = true;
  goto out;
fast_JUMP:
  if (op->count >= left) goto out;
  left -= op->count;
  ZV_FAST_NEXT(op->nextOp, op->next);
fast_BRANCH:
  if (!ZV_FAST_OK()) goto out;
  left -= op->count;
  ZV_FAST_BRANCH(op);
fast_STORE:
  if (!ZV_FAST_OK()) goto out;
  ZV_FAST_STORE(op, goto out);
storeDone:
  if (op->endsRun) {
    run.pc = codeStart + op->next;
    finished = true;
    goto done;
  }
  ZV_FAST_NEXT(op->nextOp, op->next);
fast_LOOP: {
  // Whole rounds of store, branch and body store while the budget leaves
  // room for one more; the operation's own code runs what remains.
  TScriptFastOp* const after = op->after;
  const TScriptFastOp* const br = op->then;
  const u32 round = op->count + after->storeCount;
  const TStoreForm step(*op);
  const TStoreForm body(*after);
  if (round >= left || (after->kind & SCRIPT_FAST_UNMARKED) || !ZV_FAST_OK() || !targetOk(base + step.target) ||
      !targetOk(base + body.target)) {
    goto fast_STORE_BRANCH;
  }
  const TBranchForm test(*br);
  TLoopRun loop;
  loop.base = base;
  loop.step = &step;
  loop.test = &test;
  loop.body = &body;
  loop.round = round;
  loop.left = left;
  LoopRun(loop);
  left = loop.left;
  const u64 rounds = loop.rounds;
  const TStoreValues& stepValues = loop.stepValues;
  const TStoreValues& bodyValues = loop.bodyValues;
  const TBranchValues& testValues = loop.testValues;
  if (rounds) {
    TScriptTraceEntry lines[3];
    u32 period = 0;
    const TScriptFastOp* const parts[3] = {op, br, after};
    for (const TScriptFastOp* part : parts) {
      if (part->hasLine) lines[period++] = {block, part->line};
    }
    if (period) {
      g_ScriptTrace.SetPosition(tracePos);
      g_ScriptTrace.RecordCycle(lines, period, rounds);
      tracePos = g_ScriptTrace.GetPosition();
      srcLine = lines[period - 1].line;
    }
    StoreTemps(sp, handle, body, bodyValues);
  }
  if (testValues.truth) goto fast_STORE_BRANCH;
  // The last round stopped at its branch.
  left -= op->count;
  ZV_FAST_LINE(op);
  StoreTemps(sp, handle, step, stepValues);
  ZV_FAST_LINE(br);
  BranchTemps(sp, testValues);
  ZV_FAST_NEXT(br->takenOp, br->taken);
}
fast_PUSHES:
  // Run by the interpreter's own loop (its first run here set the marks).
  goto out;
fast_ELEM_STORE: {
  if (!ZV_FAST_OK() || !ownStack) goto out;
  if (!(op->elemMask & SCRIPT_FAST_ELEM_TARGET) && !targetOk(base + op->target)) goto out;
  TScriptElemValues values;
  const TScriptFastElem* const elems = run.fastCode->elems.data();
  if (!ScriptFastElemStoreResolve(base, *op, elems, elemCache, values.at)) goto out;
  if (op->kind & SCRIPT_FAST_UNMARKED) [[unlikely]] ScriptFastCodeMark(*op, *run.fastCode, codeStart);
  left -= op->count;
  ZV_FAST_LINE(op);
  ScriptFastElemStoreEval(base, *op, values);
  ScriptFastElemStoreTemps(sp, handle, *op, elems, values);
  goto storeDone;
}
fast_ELEM_LOOP: {
  // Rounds of the step store, its compare and branch and the element body
  // store while the budget leaves room for a whole round; the checks that
  // hold for the whole loop come first. The temporaries are written once,
  // as the last round left them.
  TScriptFastOp* const body = op->after;
  const TScriptFastOp* const branch = op->then;
  const u32 round = op->count + body->count;
  if (round >= left || (body->kind & SCRIPT_FAST_UNMARKED) || !ZV_FAST_OK() || !ownStack ||
      !targetOk(base + op->target) || !(static_cast<u32>(sp - base) - body->spMin <= body->spSpan) ||
      (!(body->elemMask & SCRIPT_FAST_ELEM_TARGET) && !targetOk(base + body->target))) {
    // One round's step and branch as STORE_BRANCH runs them.
    if (!ZV_FAST_OK()) goto out;
    ZV_FAST_STORE(op, goto out);
    left -= op->then->count;
    ZV_FAST_BRANCH(op->then);
  }
  const TStoreForm step(*op);
  const TBranchForm test(*branch);
  const TScriptFastElem* const elems = run.fastCode->elems.data();
  TStoreValues stepValues;
  TBranchValues testValues;
  TScriptElemValues bodyValues;
  bool bodyRan = false;
  // The arrays stay the same for the whole loop: found once, each round
  // finds its elements only. The trace takes the rounds' lines at the end.
  CScriptIntArray* arrays[3] = {};
  const TScriptFastElem* const parts = elems + body->elemFirst;
  const u8 mask = body->elemMask;
  bool fixed = op->arraysFixed;
  for (u32 k = 0; fixed && k < 3; ++k) {
    if ((mask & (1u << k)) && !(arrays[k] = ScriptFastElemArray(base, parts[k], elemCache))) fixed = false;
  }
  if (fixed) {
    const u32 stepCount = op->count;
    const u32 bodyCount = body->count;
    u64 rounds = 0;
    bool full = false;
    for (;;) {
      stepValues = StoreEval(base, step);
      std::memcpy(base + step.target, &stepValues.result, 4);
      testValues = BranchEval(base, test);
      left -= stepCount;
      if (!testValues.truth) break;
      TScriptElemAt* const found = bodyValues.at;
      if (((mask & SCRIPT_FAST_ELEM_TARGET) && !ScriptFastElemSlot(base, arrays[0], parts[0], found[0])) ||
          ((mask & SCRIPT_FAST_ELEM_A) && !ScriptFastElemSlot(base, arrays[1], parts[1], found[1])) ||
          ((mask & SCRIPT_FAST_ELEM_B) && !ScriptFastElemSlot(base, arrays[2], parts[2], found[2]))) {
        break;
      }
      ScriptFastElemStoreEval(base, *body, bodyValues);
      left -= bodyCount;
      ++rounds;
      if (round >= left) {
        full = true;
        break;
      }
    }
    TScriptTraceEntry lines[3];
    u32 period = 0;
    for (const TScriptFastOp* part : {static_cast<const TScriptFastOp*>(op), branch, static_cast<const TScriptFastOp*>(body)}) {
      if (part->hasLine) lines[period++] = {block, part->line};
    }
    if (rounds && period) {
      g_ScriptTrace.SetPosition(tracePos);
      g_ScriptTrace.RecordCycle(lines, period, rounds);
      tracePos = g_ScriptTrace.GetPosition();
      srcLine = lines[period - 1].line;
    }
    if (full) {
      // A whole round ran last: step, branch, then the body's temporaries.
      StoreTemps(sp, handle, step, stepValues);
      BranchTemps(sp, testValues);
      ScriptFastElemStoreTemps(sp, handle, *body, elems, bodyValues);
      ZV_FAST_NEXT(op, op->at);
    }
    // The round stopped at its branch (false, or a body its own code
    // refuses): the body before it, then this step and branch.
    if (rounds) ScriptFastElemStoreTemps(sp, handle, *body, elems, bodyValues);
    ZV_FAST_LINE(op);
    ZV_FAST_LINE(branch);
    StoreTemps(sp, handle, step, stepValues);
    BranchTemps(sp, testValues);
    if (!testValues.truth) ZV_FAST_NEXT(branch->takenOp, branch->taken);
    ZV_FAST_NEXT(branch->nextOp, branch->next);
  }
  for (;;) {
    stepValues = StoreEval(base, step);
    ZV_FAST_LINE(op);
    std::memcpy(base + step.target, &stepValues.result, 4);
    testValues = BranchEval(base, test);
    ZV_FAST_LINE(branch);
    left -= op->count;
    if (!testValues.truth) break;
    TScriptElemAt found[3];
    if (!ScriptFastElemStoreResolve(base, *body, elems, elemCache, found)) break;
    std::memcpy(bodyValues.at, found, sizeof found);
    ZV_FAST_LINE(body);
    ScriptFastElemStoreEval(base, *body, bodyValues);
    left -= body->count;
    bodyRan = true;
    if (round >= left) {
      // A whole round ran last: step, branch, then the body's temporaries.
      StoreTemps(sp, handle, step, stepValues);
      BranchTemps(sp, testValues);
      ScriptFastElemStoreTemps(sp, handle, *body, elems, bodyValues);
      ZV_FAST_NEXT(op, op->at);
    }
  }
  // The round stopped at its branch (false, or a body its own code refuses):
  // the body before it, then this step and branch.
  if (bodyRan) ScriptFastElemStoreTemps(sp, handle, *body, elems, bodyValues);
  StoreTemps(sp, handle, step, stepValues);
  BranchTemps(sp, testValues);
  if (!testValues.truth) ZV_FAST_NEXT(branch->takenOp, branch->taken);
  ZV_FAST_NEXT(branch->nextOp, branch->next);
}
fast_SEQ_unmarked: {
  // Runs whole only once every instruction of it ran: marks are set by
  // the parts themselves, each when it runs.
  TScriptFastOp* const first = run.fastCode->seqParts[op->partFirst];
  for (u32 k = 0; k < op->count; ++k) {
    if (!(codeStart[run.fastCode->marks[op->markFirst + k]] & SCRIPT_OP_EXECUTED)) ZV_FAST_NEXT(first, first->at);
  }
  op->kind &= static_cast<u8>(~SCRIPT_FAST_UNMARKED);
  goto fast_SEQ;
}
fast_SEQ: {
  // Each part as its own operation runs it, the stack pointer range checked
  // for all first. A part whose int target may not be written or whose
  // elements do not resolve ends it there and starts on its own.
  TScriptFastOp* const* const parts = run.fastCode->seqParts.data() + op->partFirst;
  if (!ZV_FAST_OK() || !ownStack) ZV_FAST_NEXT(parts[0], parts[0]->at);
  // Int targets between the floor and the lowest destructible value, or
  // all above the floor, need no check; else each part checks its own.
  const bool targetsOk = static_cast<u32>(floor - base) <= op->lowestTarget ||
                            base + op->highestTarget + 4 <= chainLowest();
  const TScriptFastElem* const elems = run.fastCode->elems.data();
  if (op->seqFixed && targetsOk) {
    TSeqRun seqRun;
    bool found = true;
    for (u32 a = 0; a < op->seqArrayCount && found; ++a) {
      TScriptFastElem variable;
      variable.container = op->seqArrays[a];
      found = (seqRun.arrays[a] = ScriptFastElemArray(base, variable, elemCache)) != nullptr;
    }
    if (found) {
      seqRun.base = base;
      seqRun.sp = sp;
      seqRun.handle = handle;
      seqRun.seq = op;
      seqRun.info = run.fastCode->seqInfo.data() + op->partFirst;
      seqRun.elems = elems;
      seqRun.lines = run.fastCode->seqLines.data() + op->lineFirst;
      seqRun.block = block;
      seqRun.tracePos = tracePos;
      seqRun.srcLine = srcLine;
      seqRun.left = left;
      const TScriptFastOp* const tail = op->tail;
      seqRun.tail = tail && !(tail->kind & SCRIPT_FAST_UNMARKED) &&
                            static_cast<u32>(sp - base) - tail->spMin <= tail->spSpan && targetOk(base + tail->target)
                        ? tail
                        : nullptr;
      SeqRun(seqRun);
      tracePos = seqRun.tracePos;
      srcLine = seqRun.srcLine;
      left = seqRun.left;
      if (seqRun.stopAt < op->partCount) ZV_FAST_NEXT(parts[seqRun.stopAt], parts[seqRun.stopAt]->at);
      if (!op->then) ZV_FAST_NEXT(op->nextOp, op->next);
      if (seqRun.endedInTail) {
        const TScriptFastOp* const br = seqRun.tail->then;
        if (seqRun.tailTruth) ZV_FAST_NEXT(br->nextOp, br->next);
        ZV_FAST_NEXT(br->takenOp, br->taken);
      }
      if (seqRun.truth) ZV_FAST_NEXT(op->then->nextOp, op->then->next);
      ZV_FAST_NEXT(op->then->takenOp, op->then->taken);
    }
  }
  const u32 partCount = op->partCount;
  for (u32 k = 0; k < partCount; ++k) {
    TScriptFastOp* const part = parts[k];
    const bool varTarget = !(part->elemMask & SCRIPT_FAST_ELEM_TARGET);
    if (!targetsOk && varTarget && !targetOk(base + part->target)) ZV_FAST_NEXT(part, part->at);
    if (part->elemMask) {
      TScriptElemValues values;
      if (!ScriptFastElemStoreResolve(base, *part, elems, elemCache, values.at)) ZV_FAST_NEXT(part, part->at);
      left -= part->count;
      ZV_FAST_LINE(part);
      ScriptFastElemStoreEval(base, *part, values);
      ScriptFastElemStoreTemps(sp, handle, *part, elems, values);
    } else {
      const TStoreValues values = StoreEval(base, *part);
      left -= part->count;
      ZV_FAST_LINE(part);
      const u32 target = part->target;
      StoreTemps(sp, handle, *part, values);
      std::memcpy(base + target, &values.result, 4);
    }
  }
  if (op->then) {
    left -= op->then->count;
    ZV_FAST_BRANCH(op->then);
  }
  ZV_FAST_NEXT(op->nextOp, op->next);
}
fast_STORE_BRANCH: {
  if (!ZV_FAST_OK()) goto out;
  ZV_FAST_STORE(op, goto out);
  TScriptFastOp* const after = op->after;
  const TScriptFastOp* const br = op->then;
  left -= br->count;
  const TBranchValues test = BranchEval(base, TBranchForm(*br));
  ZV_FAST_LINE(br);
  BranchTemps(sp, test);
  if (!test.truth) ZV_FAST_NEXT(br->takenOp, br->taken);
  // The store the test leads to, when it may run here; else it starts on its own.
  if (!after || after->storeCount >= left) ZV_FAST_NEXT(br->nextOp, br->next);
  ZV_FAST_STORE(after, ZV_FAST_NEXT(br->nextOp, br->next));
  if (after->kind & SCRIPT_FAST_UNMARKED) [[unlikely]] ScriptFastCodeMark(*after, *run.fastCode, codeStart);
  ZV_FAST_NEXT(after->nextOp, after->next);
}
fast_STR_BRANCH: {
  // PUSH_A of the StrArray, its index, "[", DEREF of the str copy, CONS_S,
  // the compare, JFALSE. Runs only where "[" finds an element without
  // growing, the copy only counts a reference and the literal's string would
  // come from the heap's free lists: then the compare's release of it puts
  // its entry and block back where they were, the reference count of the
  // element is as before, and only the stack bytes and the literal's bytes
  // in its block remain, which this writes.
  if (!ZV_FAST_OK() || !ownStack || sp < floor) goto out;
  const TScriptFastElem& elem = run.fastCode->elems[op->elemFirst];
  const CScriptStrArray* const array = StrElemArray(base, elem);
  TScriptStr* str = nullptr;
  if (!array || !StrElemAt(array->bytes, StrElemLimit(array), ScriptFastValueAt(base, elem.index), str)) goto out;
  u8* const link = sp + SCRIPT_LINK_SIZE;
  const u8* const head = run.stack->chainHead;
  if (head && link - head > 0xFFFF) goto out;
  const char* const text = reinterpret_cast<const char*>(codeStart + op->target);
  const u32 length = static_cast<u32>(op->a.literal);
  const u32 literal = ScriptStrTransient(text, length);
  if (literal == 0) goto out;
  if (op->kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(*op, *run.fastCode, codeStart);
  left -= op->count;
  ZV_FAST_LINE(op);
  const bool truth = StrCompare(str, text, length, op->compareBits);
  StrBranchTemps(sp, ScriptStrIndex(str), head ? static_cast<u16>(link - head) : 0, literal, truth);
  if (truth) ZV_FAST_NEXT(op->nextOp, op->next);
  ZV_FAST_NEXT(op->takenOp, op->taken);
}
fast_STR_STORE:
  // Out of line (StrStoreRun): the heap work there keeps this loop's registers.
  if (!ZV_FAST_OK() || !ownStack || sp < floor ||
      !StrStoreRun(*op, *run.fastCode, base, sp, run.stack->chainHead, codeStart)) {
    goto out;
  }
  left -= op->count;
  ZV_FAST_LINE(op);
  goto storeDone;
fast_STR_LOOP: {
  // Whole rounds (see StrLoopRun) once the checks that hold for the whole
  // loop passed: no handler runs, so the array, the chain and the free
  // lists stay as they are. The literal's string is made once, at the
  // first compare: each compare's release leaves the heap as it found it.
  // The temporaries are written at the end, as the last parts left them
  // (the compare's cover a store's).
  const TScriptFastOp* const branch = op->then;
  TScriptFastOp* const cond = op->cond;
  TScriptFastOp* const body = op->body;
  const u32 round = op->count + cond->count + (body ? body->count : 0);
  const u32 spAt = static_cast<u32>(sp - base);
  u8* const link = sp + SCRIPT_LINK_SIZE;
  const u8* const head = run.stack->chainHead;
  const TScriptFastElem& elem = run.fastCode->elems[cond->elemFirst];
  const CScriptStrArray* array = nullptr;
  if (round >= left || (cond->kind & SCRIPT_FAST_UNMARKED) || (body && (body->kind & SCRIPT_FAST_UNMARKED)) ||
      !ZV_FAST_OK() || !ownStack || sp < floor || spAt - cond->spMin > cond->spSpan ||
      (body && spAt - body->spMin > body->spSpan) || (head && link - head > 0xFFFF) ||
      !targetOk(base + op->target) || (body && !targetOk(base + body->target)) ||
      !(array = StrElemArray(base, elem))) {
    goto fast_STORE_BRANCH;
  }
  const TStoreForm step(*op);
  const TBranchForm test(*branch);
  const TStoreForm bodyForm(body ? *body : *op);
  TStrLoopRun loop;
  loop.base = base;
  loop.step = &step;
  loop.test = &test;
  loop.body = body ? &bodyForm : nullptr;
  loop.bytes = array->bytes;
  loop.limit = StrElemLimit(array);
  loop.index = elem.index;
  loop.text = reinterpret_cast<const char*>(codeStart + cond->target);
  loop.length = static_cast<u32>(cond->a.literal);
  loop.compareBits = cond->compareBits;
  loop.stepCount = op->count;
  loop.condCount = cond->count;
  loop.bodyCount = body ? body->count : 0;
  loop.round = round;
  loop.left = left;
  loop.block = block;
  const TScriptFastOp* const parts[4] = {op, branch, cond, body};
  for (u32 k = 0; k < 4; ++k) {
    loop.hasLine[k] = parts[k] && parts[k]->hasLine;
    loop.lines[k] = parts[k] ? parts[k]->line : 0;
  }
  loop.tracePos = tracePos;
  loop.srcLine = srcLine;
  StrLoopRun(loop);
  left = loop.left;
  tracePos = loop.tracePos;
  srcLine = loop.srcLine;
  if (loop.condRan) {
    StrBranchTemps(sp, loop.strIndex, head ? static_cast<u16>(link - head) : 0, loop.literal, loop.truth);
  }
  if (loop.bodyRan) StoreTemps(sp, handle, bodyForm, loop.bodyValues);
  if (loop.full) ZV_FAST_NEXT(op, op->at);
  // The round stopped after its branch (false, or an element or literal the
  // compare's own code refuses).
  StoreTemps(sp, handle, step, loop.stepValues);
  BranchTemps(sp, loop.testValues);
  if (!loop.testValues.truth) ZV_FAST_NEXT(branch->takenOp, branch->taken);
  ZV_FAST_NEXT(branch->nextOp, branch->next);
}
#undef ZV_FAST_BRANCH
#undef ZV_FAST_STORE
#undef ZV_FAST_NEXT
#undef ZV_FAST_LINE
#undef ZV_FAST_OK

out:
  run.pc = codeStart + at;
  run.op = op;
done:
  g_ScriptTrace.SetPosition(tracePos);
  run.srcLine = srcLine;
  run.sp = sp;
  run.count += room - left;
  return finished;
}
