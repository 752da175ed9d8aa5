#include "engine/script/ScriptFastForms.h"

#include "zovm/base/SyncGuard.h"

// The rounds of a SEQ with fixed arrays.
namespace script_fast_detail {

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

}  // namespace script_fast_detail
