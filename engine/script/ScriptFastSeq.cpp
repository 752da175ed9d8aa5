#include "engine/script/ScriptFastForms.h"

#include "zovm/base/SyncGuard.h"

// The rounds of a SEQ with fixed arrays, and those of ROUNDS.
namespace script_fast_detail {

// X(N) for each element store shape N (SCRIPT_FAST_SEQ_SHAPES of them).
#define ZV_ROUNDS_SHAPES(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) \
  X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) \
  X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) \
  X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) \
  X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) \
  X(40) X(41) X(42) X(43) X(44) X(45) X(46) X(47)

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

// The lines (at most one a node) and instructions a way through a ROUNDS
// body runs: from node 1, its branches taking the bits of path below its
// top bit (the first branch the highest), until the round's start, an EXIT
// or stop (not run). stretches: what START and the branches on the way led
// to count (see TScriptFastNode::stretchNext).
struct TRoundWay {
  u32 lines = 0;
  u64 count = 0;
  u64 stretches = 0;
};
TRoundWay WalkRound(const TScriptFastNode* nodes, u32 path, const TScriptFastNode* stop, i32* lines) {
  TRoundWay way;
  way.stretches = nodes[0].stretchNext;
  u32 bit = path ? 31 - static_cast<u32>(__builtin_clz(path)) : 0;
  for (const TScriptFastNode* n = nodes + 1; n != stop && n != nodes;) {
    if (n->runKind == static_cast<u8>(EScriptFastNode::EXIT)) break;
    way.count += n->count;
    if (n->hasLine) lines[way.lines++] = n->line;
    if (n->runKind != static_cast<u8>(EScriptFastNode::BRANCH)) {
      n = n->nextNode;
      continue;
    }
    const bool truth = bit && ((path >> --bit) & 1);
    way.stretches += truth ? n->stretchNext : n->stretchTaken;
    n = truth ? n->nextNode : n->takenNode;
  }
  return way;
}

// RoundsRun with the trace written as the nodes run (LATE false) or, for
// the newest rounds, at the end (LATE: each round's way kept as the bits
// of its branches, the count and lines summed by stretches).
template <bool LATE>
void RoundsRunAs(TRoundsRun& r) {
  using ENode = EScriptFastNode;
  // Per node kind (EScriptFastNode) the code that runs it.
  static const void* const KINDS[] = {
      &&node_START, &&node_STORE_GENERIC, &&node_STORE_ADD_LIT, &&node_STORE_SUB_LIT, &&node_STORE_ADD_VAR,
      &&node_STORE_ASSIGN_VAR, &&node_BRANCH, &&node_JUMP, &&node_end, &&node_end,
#define ZV_ROUNDS_E(N) &&node_ELEM_##N,
      ZV_ROUNDS_SHAPES(ZV_ROUNDS_E)
#undef ZV_ROUNDS_E
  };
  static_assert(sizeof(KINDS) / sizeof(KINDS[0]) == SCRIPT_FAST_NODE_KINDS);
  static_assert(static_cast<u32>(ENode::STORE_ASSIGN_VAR) == 5 && static_cast<u32>(ENode::ELEM) == 10);
  u8* const base = r.base;
  u8* const sp = r.sp;
  const THandle handle = r.handle;
  const TScriptFastNode* const nodes = r.nodes;
  const TScriptFastElem* const elems = r.elems;
  CScriptIntArray* const* const arrays = r.arrays;
  const TScriptBlock* const block = r.block;
  const u32 roundMax = r.roundMax;
  u64 tracePos = r.tracePos;
  i32 srcLine = r.srcLine;
  u32 left = r.left;
  // LATE: the ways of the newest rounds (round j at (j + 1) % HISTORY), the
  // START passes, the way of the round running now (a 1 above its bits)
  // and what its stretches summed (instructions low, lines high).
  constexpr u32 HISTORY = CScriptTrace::CAPACITY;
  u32 history[LATE ? HISTORY : 1];
  u64 starts = 0;
  u32 path = 1;
  u64 summed = 0;
  const TScriptFastNode* n = nodes;
#define ZV_NODE_GO(TO)    \
  do {                    \
    n = (TO);             \
    goto* KINDS[n->kind]; \
  } while (0)
#define ZV_NODE_RAN()                                      \
  do {                                                     \
    if constexpr (!LATE) {                                 \
      left -= n->count;                                    \
      if (n->hasLine) {                                    \
        srcLine = n->line;                                 \
        g_ScriptTrace.Put(tracePos++, {block, srcLine});   \
      }                                                    \
    }                                                      \
  } while (0)
#define ZV_NODE_STORE(SHAPE)                                \
  ZV_NODE_RAN();                                            \
  StoreRunAs<EStoreShape::SHAPE>(base, sp, handle, *n->op); \
  ZV_NODE_GO(n->nextNode);
  goto* KINDS[n->kind];
node_START:
  if constexpr (LATE) {
    history[starts++ % HISTORY] = path;
    path = 1;
    if (u64{roundMax} + static_cast<u32>(summed) >= left) goto node_end;
    summed += n->stretchNext;
  } else {
    if (roundMax >= left) goto node_end;
  }
  ZV_NODE_GO(n->nextNode);
node_STORE_GENERIC:
  ZV_NODE_STORE(GENERIC)
node_STORE_ADD_LIT:
  ZV_NODE_STORE(ADD_LIT)
node_STORE_SUB_LIT:
  ZV_NODE_STORE(SUB_LIT)
node_STORE_ADD_VAR:
  ZV_NODE_STORE(ADD_VAR)
node_STORE_ASSIGN_VAR:
  ZV_NODE_STORE(ASSIGN_VAR)
node_BRANCH: {
  ZV_NODE_RAN();
  const TBranchValues test = BranchEval(base, TBranchForm(*n->op));
  BranchTemps(sp, test);
  // Two dispatch sites: each predicts its own successor.
  if (test.truth) {
    if constexpr (LATE) {
      path = path * 2 + 1;
      summed += n->stretchNext;
    }
    ZV_NODE_GO(n->nextNode);
  }
  if constexpr (LATE) {
    path = path * 2;
    summed += n->stretchTaken;
  }
  ZV_NODE_GO(n->takenNode);
}
node_JUMP:
  ZV_NODE_RAN();
  ZV_NODE_GO(n->nextNode);
#define ZV_ROUNDS_E(N)                                                                         \
  node_ELEM_##N : {                                                                            \
    TScriptElemValues values;                                                                  \
    if (!SeqPart<N>(base, arrays, n->elem, values)) goto node_end;                             \
    ScriptFastElemStoreTempsAs(sp, handle, *n->op, TScriptElemShapeFixed<N>{}, elems, values); \
    ZV_NODE_RAN();                                                                             \
    ZV_NODE_GO(n->nextNode);                                                                   \
  }
  ZV_ROUNDS_SHAPES(ZV_ROUNDS_E)
#undef ZV_ROUNDS_E
#undef ZV_NODE_STORE
#undef ZV_NODE_RAN
#undef ZV_NODE_GO
node_end:
  if constexpr (LATE) {
    // The round running now ran up to n (nothing of it when n is START):
    // its stretches summed more than it ran.
    // One line a node at most.
    i32 lines[SCRIPT_FAST_ROUND_NODES];
    TRoundWay now;
    if (n != nodes) {
      now = WalkRound(nodes, path, n, lines);
      summed = summed - now.stretches + ((u64{now.lines} << 32) + now.count);
    }
    left -= static_cast<u32>(summed);
    const u64 from = tracePos;
    tracePos += summed >> 32;
    // The newest entries, from the end back: this round's lines, then
    // those of the whole rounds before it (each records one at least, so
    // HISTORY of them fill the trace), each round's in its order.
    u64 at = tracePos;
    auto put = [&](const i32* way, u32 count) {
      for (u32 k = count; k-- > 0 && at > from && tracePos - at < HISTORY;) {
        if (at == tracePos) srcLine = way[k];
        g_ScriptTrace.Put(--at, {block, way[k]});
      }
    };
    if (n != nodes) put(lines, now.lines);
    // starts - 1 whole rounds ran; round j's way is history[(j + 1) % HISTORY].
    for (u64 j = starts - 1; j-- > 0 && at > from && tracePos - at < HISTORY;) {
      const TRoundWay way = WalkRound(nodes, history[(j + 1) % HISTORY], nodes, lines);
      put(lines, way.lines);
    }
  }
  r.end = n;
  r.tracePos = tracePos;
  r.srcLine = srcLine;
  r.left = left;
}

void RoundsRun(TRoundsRun& r) {
  if (r.lateTrace) RoundsRunAs<true>(r);
  else RoundsRunAs<false>(r);
}

#undef ZV_ROUNDS_SHAPES

}  // namespace script_fast_detail
