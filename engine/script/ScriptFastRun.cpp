#include "engine/script/ScriptFastCode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <cstring>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFastElem.h"
#include "engine/script/ScriptFastForms.h"

#include "zovm/base/SyncGuard.h"

// The fused-operation runner of the dispatch loop (see ScriptRunFused).

using namespace script_fast_detail;

namespace {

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

// Numbers the runner's calls (see TScriptFastOp::checkedRun); each thread
// counts in a range of its own, so no two calls anywhere share a number.
u64 FusedRunSerialBase() {
  static std::atomic<u64> threads{0};
  return (threads.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}
thread_local u64 t_fusedRunSerial = FusedRunSerialBase();

template <u32 SHAPE>
[[gnu::noinline]] bool ElemStoreOutOfLine(u8* base, u8* sp, THandle stackHandle, const TScriptFastOp& op,
                                          const TScriptFastElem* elems, TScriptElemCache& cache) {
  return ScriptFastElemStoreShaped<SHAPE>(base, sp, stackHandle, op, elems, cache);
}
template <u32... SHAPES>
constexpr std::array<TScriptElemStoreFn, sizeof...(SHAPES)> ElemStoreTable(std::integer_sequence<u32, SHAPES...>) {
  return {&ElemStoreOutOfLine<SHAPES>...};
}

// StoreRunAs of the operation's storeShape.
[[gnu::always_inline]] inline void StoreRun(u8* base, u8* sp, THandle handle, const TScriptFastOp& st) {
  switch (static_cast<EStoreShape>(st.storeShape)) {
    case EStoreShape::ADD_LIT: StoreRunAs<EStoreShape::ADD_LIT>(base, sp, handle, st); return;
    case EStoreShape::SUB_LIT: StoreRunAs<EStoreShape::SUB_LIT>(base, sp, handle, st); return;
    case EStoreShape::ADD_VAR: StoreRunAs<EStoreShape::ADD_VAR>(base, sp, handle, st); return;
    case EStoreShape::ASSIGN_VAR: StoreRunAs<EStoreShape::ASSIGN_VAR>(base, sp, handle, st); return;
    default: StoreRunAs<EStoreShape::GENERIC>(base, sp, handle, st); return;
  }
}

// ScriptFastElemStoreShaped per shape, by an ELEM_STORE's elemShape.
constexpr auto ELEM_STORES = ElemStoreTable(std::make_integer_sequence<u32, SCRIPT_FAST_SEQ_SHAPES>{});

// The shapes met most (an element read into a variable, a variable or an
// int sum stored into an element, an element added to a variable) run
// inline; the others through ELEM_STORES.
[[gnu::always_inline]] inline bool ElemStoreRun(u8* base, u8* sp, THandle stackHandle, const TScriptFastOp& op,
                                                const TScriptFastElem* elems, TScriptElemCache& cache) {
  constexpr u32 ELEM_TO_VAR = SCRIPT_FAST_ELEM_A * 6;
  constexpr u32 VAR_TO_ELEM = SCRIPT_FAST_ELEM_TARGET * 6;
  switch (op.elemShape) {
    case ELEM_TO_VAR: return ScriptFastElemStoreShaped<ELEM_TO_VAR>(base, sp, stackHandle, op, elems, cache);
    case ELEM_TO_VAR + 1: return ScriptFastElemStoreShaped<ELEM_TO_VAR + 1>(base, sp, stackHandle, op, elems, cache);
    case VAR_TO_ELEM: return ScriptFastElemStoreShaped<VAR_TO_ELEM>(base, sp, stackHandle, op, elems, cache);
    case VAR_TO_ELEM + 3: return ScriptFastElemStoreShaped<VAR_TO_ELEM + 3>(base, sp, stackHandle, op, elems, cache);
    default: return ELEM_STORES[op.elemShape](base, sp, stackHandle, op, elems, cache);
  }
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
#define ZV_FAST_UNMARKED_OUT(NAME) &&fast_NONE
#define ZV_FAST_MARKED(NAME, RUN, UNMARKED, MARK_TARGET) ZV_FAST_MARKED_##RUN(NAME),
#define ZV_FAST_UNMARKED(NAME, RUN, UNMARKED, MARK_TARGET) ZV_FAST_UNMARKED_##UNMARKED(NAME),
  static const void* const MARKED[] = {ZV_SCRIPT_FAST_KINDS(ZV_FAST_MARKED)};
  static const void* const UNMARKED[] = {ZV_SCRIPT_FAST_KINDS(ZV_FAST_UNMARKED)};
#undef ZV_FAST_UNMARKED
#undef ZV_FAST_MARKED
#undef ZV_FAST_UNMARKED_OUT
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
  const u64 serial = ++t_fusedRunSerial;
  // Code offset of op (ops[0], shared by every place without a fused operation, has none).
  u32 at = op->at;
  bool finished = false;
  // Stores go through a reference to this stack: it must resolve here.
  const THandle handle = run.stack->stackHandle;
  const bool ownStack = handle != HANDLE_NONE && HandleGet(handle) == run.stackMemory;
  const u8* const floor = run.floor;
  const TScriptBlock* const block = run.block;
  TScriptElemCache elemCache;
  const TScriptFastElem* const allElems = run.fastCode->elems.data();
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
// ZV_FAST_OK and the operation's own checks COND (its stack's handle, its
// int store target), these once a call: later dispatches of it in the same
// call check only the budget.
#define ZV_FAST_OK_ONCE(COND) \
  (op->count < left && (op->checkedRun == serial || (ZV_FAST_OK() && (COND) && ((op->checkedRun = serial), true))))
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
// checks passed, or the body store of a STORE_BRANCH, whose stack pointer
// range holds the body's); FAIL when its target may not be written here.
#define ZV_FAST_STORE(OP, FAIL)                         \
  do {                                                  \
    TScriptFastOp* const st = (OP);                     \
    const u32 target = st->target;                      \
    if (st->checkedRun != serial) {                     \
      if (!targetOk(base + target)) FAIL;               \
      st->checkedRun = serial;                          \
    }                                                   \
    left -= st->storeCount;                             \
    ZV_FAST_LINE(st);                                   \
    StoreRun(base, sp, handle, *st);                    \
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
  if (!ZV_FAST_OK_ONCE(true)) goto out;
  left -= op->count;
  ZV_FAST_BRANCH(op);
fast_STORE:
  if (!ZV_FAST_OK_ONCE(targetOk(base + op->target))) goto out;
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
  if (!ZV_FAST_OK_ONCE(ownStack && ((op->elemMask & SCRIPT_FAST_ELEM_TARGET) || targetOk(base + op->target)))) {
    goto out;
  }
  if (!ElemStoreRun(base, sp, handle, *op, allElems, elemCache)) goto out;
  if (op->kind & SCRIPT_FAST_UNMARKED) [[unlikely]] ScriptFastCodeMark(*op, *run.fastCode, codeStart);
  left -= op->count;
  ZV_FAST_LINE(op);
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
  // Int targets between the floor and the lowest destructible value, or
  // all above the floor, need no check; else each part checks its own.
  if (op->count >= left) ZV_FAST_NEXT(parts[0], parts[0]->at);
  bool targetsOk = true;
  if (op->checkedRun != serial) {
    if (!ZV_FAST_OK() || !ownStack) ZV_FAST_NEXT(parts[0], parts[0]->at);
    targetsOk = static_cast<u32>(floor - base) <= op->lowestTarget || base + op->highestTarget + 4 <= chainLowest();
    if (targetsOk) op->checkedRun = serial;
  }
  const TScriptFastElem* const elems = run.fastCode->elems.data();
  // Whole rounds pay off only where the sequence may run again at once:
  // its test leads back to it, or the enclosing loop's step does. A
  // sequence inside a branch (a push onto an array used as a stack) runs
  // once per dispatch, part by part below.
  const bool rounds = op->tail || (op->then && op->then->nextOp == op);
  if (op->seqFixed && targetsOk && rounds) {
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
      if (!ElemStoreRun(base, sp, handle, *part, elems, elemCache)) ZV_FAST_NEXT(part, part->at);
      left -= part->count;
      ZV_FAST_LINE(part);
    } else {
      left -= part->count;
      ZV_FAST_LINE(part);
      StoreRun(base, sp, handle, *part);
    }
  }
  if (op->then) {
    left -= op->then->count;
    ZV_FAST_BRANCH(op->then);
  }
  ZV_FAST_NEXT(op->nextOp, op->next);
}
fast_STORE_BRANCH: {
  if (!ZV_FAST_OK_ONCE(targetOk(base + op->target))) goto out;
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
fast_MAP_STORE:
  // Out of line (MapNameRun), as STR_STORE.
  if (!ZV_FAST_OK() || !ownStack || sp < floor ||
      MapNameRun(*op, *run.fastCode, base, sp, run.stack->chainHead, codeStart) < 0) {
    goto out;
  }
  left -= op->count;
  ZV_FAST_LINE(op);
  goto storeDone;
fast_MAP_BRANCH: {
  if (!ZV_FAST_OK() || !ownStack || sp < floor) goto out;
  const i32 truth = MapNameRun(*op, *run.fastCode, base, sp, run.stack->chainHead, codeStart);
  if (truth < 0) goto out;
  left -= op->count;
  ZV_FAST_LINE(op);
  if (truth) ZV_FAST_NEXT(op->nextOp, op->next);
  ZV_FAST_NEXT(op->takenOp, op->taken);
}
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
fast_ROUNDS: {
  // The loop body's rounds, once what holds for all its nodes passed: else
  // the operation it stands in for runs.
  TScriptFastOp* const fallback = op->fallback;
  if (op->roundMax >= left || !ownStack || static_cast<u32>(sp - base) - op->spMin > op->spSpan) {
    ZV_FAST_NEXT(fallback, at);
  }
  TScriptFastCode& fast = *run.fastCode;
  TScriptFastNode* const nodes = fast.nodes.data() + op->nodeFirst;
  if (op->checkedRun != serial) {
    // Int targets between the floor and the lowest destructible value, or
    // all above the floor, need no look each.
    if (!(static_cast<u32>(floor - base) <= op->lowestTarget || base + op->highestTarget + 4 <= chainLowest())) {
      for (u32 k = 1; k < op->nodeCount; ++k) {
        const TScriptFastNode& node = nodes[k];
        const bool intTarget = (node.runKind >= static_cast<u8>(EScriptFastNode::STORE) &&
                                node.runKind <= static_cast<u8>(EScriptFastNode::STORE_ASSIGN_VAR)) ||
                               (node.runKind >= static_cast<u8>(EScriptFastNode::ELEM) &&
                                !(node.op->elemMask & SCRIPT_FAST_ELEM_TARGET));
        if (intTarget && !targetOk(base + node.op->target)) ZV_FAST_NEXT(fallback, at);
      }
    }
    op->checkedRun = serial;
  }
  if (!op->nodesMarked) {
    // Nodes whose instructions never ran stop the rounds there: their own
    // operations run them (and set the marks).
    bool all = true;
    for (u32 k = 1; k < op->nodeCount; ++k) {
      TScriptFastNode& node = nodes[k];
      if (node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) continue;
      bool marked = true;
      for (u32 i = 0; i < node.count; ++i) marked = marked && (codeStart[fast.marks[node.markFirst + i]] & SCRIPT_OP_EXECUTED);
      node.kind = marked ? node.runKind : static_cast<u8>(EScriptFastNode::STOP);
      all = all && marked;
    }
    op->nodesMarked = all;
  }
  TRoundsRun rounds;
  for (u32 a = 0; a < op->seqArrayCount; ++a) {
    TScriptFastElem variable;
    variable.container = op->seqArrays[a];
    if (!(rounds.arrays[a] = ScriptFastElemArray(base, variable, elemCache))) ZV_FAST_NEXT(fallback, at);
  }
  rounds.base = base;
  rounds.sp = sp;
  rounds.handle = handle;
  rounds.nodes = nodes;
  rounds.elems = allElems;
  rounds.block = block;
  rounds.roundMax = op->roundMax;
  rounds.lateTrace = op->lateTrace;
  rounds.tracePos = tracePos;
  rounds.srcLine = srcLine;
  rounds.left = left;
  RoundsRun(rounds);
  tracePos = rounds.tracePos;
  srcLine = rounds.srcLine;
  left = rounds.left;
  const TScriptFastNode* const end = rounds.end;
  if (end == nodes) ZV_FAST_NEXT(fallback, at);
  ZV_FAST_NEXT(end->op, end->at);
}
#undef ZV_FAST_BRANCH
#undef ZV_FAST_STORE
#undef ZV_FAST_NEXT
#undef ZV_FAST_LINE
#undef ZV_FAST_OK_ONCE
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
