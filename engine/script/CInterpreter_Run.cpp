#include "engine/script/CInterpreter.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/script/CInterpreterBinding.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFastCode.h"
#include "engine/script/ScriptFastForms.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

template <class T>
void PushRaw(u8*& sp, T value) {
  std::memcpy(sp, &value, sizeof(T));
  sp += sizeof(T);
}
template <class T>
T PopRaw(u8*& sp) {
  sp -= sizeof(T);
  return ScriptLoad<T>(sp);
}

// The instruction limit of a run while an atomic section keeps it going:
// the budget times 10 plus 10, in unsigned 32-bit arithmetic.
constexpr u32 AtomicLimit(u32 budget, u32 givenBudget) { return (budget < givenBudget ? budget : givenBudget) * 10 + 10; }

// Whether the destructible arguments of a slot whose pops reach into the
// chain lie exactly where the chain holds values of their types, with no
// other value among the pops. Inline for native calls (str arguments right
// on top of the chain are common there), out of line for the rest.
[[gnu::always_inline]] inline bool LinkedArgsMatch(const u8* head, const u8* sp, u32 pop, u32 count,
                                                   const u32* expected) {
  if (count == 0) return false;
  for (u32 k = 0; k < count; ++k) {
    if (!head || head + SCRIPT_LINK_SIZE != sp - ScriptLinkedArgDepth(expected[k]) ||
        ScriptLoad<u16>(head + 2) != ScriptLinkedArgType(expected[k])) {
      return false;
    }
    head = ScriptChainNext(head);
  }
  return !head || head + SCRIPT_LINK_SIZE <= sp - pop;
}
[[gnu::noinline]] bool LinkedArgsFit(const u8* head, const u8* sp, const TScriptSlotInfo& si, const u32* linkedArgs) {
  return LinkedArgsMatch(head, sp, si.pop, si.linkedCount, linkedArgs + si.linkedFirst);
}

// The table of the dispatch loop: per opcode byte the address of its code.
// unmarked and marked hold, in the order of the opcode list, the entries of
// each opcode's unmarked and marked byte; every other byte goes to invalid.
using TDispatchTable = std::array<const void*, 256>;
TDispatchTable MakeDispatchTable(const void* const* unmarked, const void* const* marked, const void* invalid) {
  TDispatchTable table;
  table.fill(invalid);
  u32 k = 0;
#define ZV_ENTRY_PLACE(NAME, BYTE, LENGTH, KIND, LISTING) \
  table[BYTE] = unmarked[k];                              \
  table[BYTE | SCRIPT_OP_EXECUTED] = marked[k];           \
  ++k;
  ZV_SCRIPT_OPCODES(ZV_ENTRY_PLACE)
#undef ZV_ENTRY_PLACE
  return table;
}

// The loop's table of fused kinds: none here (the instruction runs on its
// own), the end of the code, a jump, a native call, the int result of one, a
// lone store or compare (or both), the pushes before a call; the rest
// (unmarked forms of all but the result too) go to other.
TDispatchTable MakeFusedTable(const void* other, const void* none, const void* finish, const void* jump,
                              const void* call, const void* result, const void* storeBranch, const void* pushes) {
  TDispatchTable table;
  table.fill(other);
  const auto at = [](EScriptFastKind kind) { return static_cast<u8>(kind); };
  table[at(EScriptFastKind::NONE)] = none;
  table[at(EScriptFastKind::FINISH)] = finish;
  table[at(EScriptFastKind::JUMP)] = jump;
  table[at(EScriptFastKind::CALL)] = call;
  table[at(EScriptFastKind::RESULT)] = result;
  table[at(EScriptFastKind::RESULT) | SCRIPT_FAST_UNMARKED] = result;
  table[at(EScriptFastKind::STORE)] = storeBranch;
  table[at(EScriptFastKind::STORE_BRANCH)] = storeBranch;
  table[at(EScriptFastKind::BRANCH)] = storeBranch;
  table[at(EScriptFastKind::PUSHES)] = pushes;
  return table;
}

// The loop state of a caller whose script function runs in the same loop
// (innermost last), kept until the function's frame ends.
struct TRunNested {
  CInterpreter* caller;
  CInterpreter* frame;        // the called function's
  const TScriptFastOp* call;  // the caller's fused native call
  u32 count;
  u32 budget;
  u32 givenBudget;
  u32 limit;
  u32 checkAt;
};
// One stack for all runs (a native may start a run of its own inside a
// call): the first g_RunNestedDepth entries. Every entry holds a call frame
// taken from the pool, which never holds more than SCRIPT_MAX_CALL_DEPTH, so
// the stack never grows past it either.
std::array<TRunNested, SCRIPT_MAX_CALL_DEPTH> g_RunNested;
u32 g_RunNestedDepth = 0;
// A called script function runs as a synchronous run does: its own count,
// the synchronous budget, the atomic limit that budget gives.
constexpr u32 NESTED_LIMIT = AtomicLimit(SCRIPT_SYNC_BUDGET, SCRIPT_SYNC_BUDGET);
constexpr u32 NESTED_CHECK_AT = NESTED_LIMIT == 0xFFFFFFFFu || SCRIPT_SYNC_BUDGET <= NESTED_LIMIT ? SCRIPT_SYNC_BUDGET
                                                                                                 : NESTED_LIMIT + 1;

}  // namespace

// The frames of script functions a run left unfinished (a native threw
// inside a call), innermost first: out of line, as it almost never runs.
[[gnu::noinline]] void CInterpreter::EndNestedRunsAbove(u32 floor) {
  while (g_RunNestedDepth > floor) EndNestedCall(g_RunNested[--g_RunNestedDepth].frame);
}

u32 CInterpreter::Run(u32 budget, i32* sleepOut, [[maybe_unused]] u32* hash) {
  i32 spareSleep = 0;
  CScriptCurrentScope scope(this);
  g_ScriptSleepOut = sleepOut ? sleepOut : &spareSleep;
  i32* const runSleep = g_ScriptSleepOut;
  if (!block || !stack.base) {
    error = error ? error : ERR_BADPARAMS;
    endState = SCRIPT_ERROR;
    return 0;
  }
  // Threaded dispatch: one entry per opcode byte, the marked forms separate.
  // The unmarked form of a marking opcode sets the mark and continues as the
  // marked form; every other byte is invalid.
#define ZV_ENTRY_UNMARKED_MARKED(NAME) &&mark_##NAME
#define ZV_ENTRY_UNMARKED_PLAIN(NAME) &&op_##NAME
#define ZV_ENTRY_UNMARKED_REFUSED(NAME) &&invalid
#define ZV_ENTRY_MARKED_MARKED(NAME) &&op_##NAME
#define ZV_ENTRY_MARKED_PLAIN(NAME) &&invalid
#define ZV_ENTRY_MARKED_REFUSED(NAME) &&invalid
#define ZV_ENTRY_UNMARKED(NAME, BYTE, LENGTH, KIND, LISTING) ZV_ENTRY_UNMARKED_##KIND(NAME),
#define ZV_ENTRY_MARKED(NAME, BYTE, LENGTH, KIND, LISTING) ZV_ENTRY_MARKED_##KIND(NAME),
  static const void* const UNMARKED[] = {ZV_SCRIPT_OPCODES(ZV_ENTRY_UNMARKED)};
  static const void* const MARKED[] = {ZV_SCRIPT_OPCODES(ZV_ENTRY_MARKED)};
#undef ZV_ENTRY_MARKED
#undef ZV_ENTRY_UNMARKED
#undef ZV_ENTRY_MARKED_REFUSED
#undef ZV_ENTRY_MARKED_PLAIN
#undef ZV_ENTRY_MARKED_MARKED
#undef ZV_ENTRY_UNMARKED_REFUSED
#undef ZV_ENTRY_UNMARKED_PLAIN
#undef ZV_ENTRY_UNMARKED_MARKED
  // Per fused kind byte (the unmarked forms included) where the loop runs it;
  // every kind the loop does not run itself goes to ScriptRunFused. Both
  // tables are made together: a run looks at one guard, not two.
  struct TRunTables {
    TDispatchTable dispatch;
    TDispatchTable fused;
  };
  static const TRunTables TABLES{MakeDispatchTable(UNMARKED, MARKED, &&invalid),
                                 MakeFusedTable(&&fusedOut, &&fusedNone, &&finished, &&fusedJump, &&nativeCall, &&fusedResult,
                                                &&fusedStoreBranch, &&fusedPushes)};
  const void* const* const DISPATCH = TABLES.dispatch.data();
  const void* const* const FUSED = TABLES.fused.data();
  using EInline = EScriptInlineOp;
  const TScriptHandler* const handlers = vm.GetHandlerTable();
  const TScriptSlotInfo* const slots = vm.GetSlotInfoTable();
  const u8* const inlineOps = vm.GetInlineOpTable();
  const u32* const linkedArgs = vm.GetLinkedArgTable();
  u32 count = 0;
  // A latent native that keeps waiting inside an atomic section moves the
  // budget up to the count each time; the section limit never grows past
  // the one of the budget this run was given, so such a loop ends too.
  u32 givenBudget = budget;
  u32 limit = AtomicLimit(budget, givenBudget);
  // The first count at which either the budget or the atomic limit needs a
  // look: below it an instruction only counts itself and goes on.
  auto checkFrom = [&] { return limit == 0xFFFFFFFFu || budget <= limit ? budget : limit + 1; };
  u32 checkAt = checkFrom();

  // A script function called through its fused call runs in this loop on
  // the call frame of its depth (see nestedCall): the caller's state waits
  // in g_RunNested above nestedFloor while the loop below runs the frame,
  // and it goes on after the call (resumeAfter) when the frame's run ends.
  // Should a native throw inside such a call, the frames end as the direct
  // path's scopes end them.
  const u32 nestedFloor = g_RunNestedDepth;
  struct TUnwind {
    u32 floor;
    ~TUnwind() {
      if (g_RunNestedDepth > floor) EndNestedRunsAbove(floor);
    }
  };
  const TUnwind unwind{nestedFloor};
  // The sleep value of a called script function's latent calls (dropped).
  i32 nestedSleep = 0;
  CInterpreter* runOn = this;
  const TScriptFastOp* resumeAfter = nullptr;

  // One round per interpreter switch: what stays fixed while one
  // interpreter's code runs is set up at the top.
  for (;;) {
  CInterpreter* const cur = runOn;
  u8* const base = cur->stack.base;
  u8* const codeEnd = cur->codeStart + cur->codeSize;
  // The stack's size (cur->stackSize + 1) is read where it is needed, not
  // held for the round: the loop keeps one value fewer across its code.
  u8 state = SCRIPT_RUNNING;
  // The instruction pointer lives here during the run; ip is brought up to
  // date before every handler call (natives may read it) and at the end.
  u8* pc = cur->ip;
  // The stack pointer too: handlers get it through stack around each call.
  u8* sp = cur->stack.sp;
  u16 f = 0;
  u32 length = 0;
  i32 r = 0;
  // The script function a fused call runs here, and its derived record.
  TScriptBlock* callee = nullptr;
  TScriptBlockDerived* calleeDerived = nullptr;

  // The chain of destructible values stays below the stack pointer: plain
  // pops must end at or above floor, the end of the topmost value (base when
  // there is none), so no push overwrites a heap index and destruction finds
  // every value. Only handlers change the chain.
  u8* floor = nullptr;
  auto setFloor = [&] { floor = cur->stack.chainHead ? cur->stack.chainHead + SCRIPT_LINK_SIZE : base; };
  setFloor();
  // Room for plain pops: floor is never above sp and never below base.
  auto plainBytes = [&] { return sp - floor; };
  // The handler of slot f may pop and push as declared without leaving the stack.
  auto fits = [&](u16 slot) {
    if (slot >= SCRIPT_HANDLER_SLOTS) return false;
    const TScriptSlotInfo& si = slots[slot];
    const u32 used = static_cast<u32>(sp - base);
    return handlers[slot] && used >= si.pop && used - si.pop + si.push <= (cur->stackSize + 1);
  };
  // A slot that fits pops plain values only above the chain, destructible
  // ones only where the chain holds values of their types.
  auto chainFits = [&](u16 slot) {
    const TScriptSlotInfo& si = slots[slot];
    // Destructible arguments must be exactly where the chain holds them, even
    // above the floor: a handler popping plain bytes as such a value would
    // push its result where no room was counted.
    return si.linkedCount ? LinkedArgsFit(cur->stack.chainHead, sp, si, linkedArgs) : sp - si.pop >= floor;
  };
  auto callHandler = [&](u16 slot, const void* operand) {
    cur->stack.sp = sp;
    cur->ip = pc;
    const i32 result = handlers[slot](cur->stack, operand);
    sp = cur->stack.sp;
    setFloor();
    return result;
  };
  auto jumpOk = [&](const u8* target) { return target >= cur->codeStart && target <= codeEnd; };
  // Translated code of the block, made on the first run that binds it; used
  // only while it matches what this run sees. A caller back from a script
  // function goes on with the code it ran before the call (as a caller
  // whose native ran the function in a Run of its own does).
  TScriptFastOp* fastOps = nullptr;
  const u32* fastAt = nullptr;
  TScriptFastCode* fastCode = nullptr;
  if (resumeAfter) {
    // The caller's translated code is the one its derived record holds: a
    // script function is only ever called from translated code, which is
    // always its derived record's.
    fastCode = cur->derived->fast;
    fastOps = fastCode->ops.data();
    fastAt = fastCode->opAt.data();
  } else if (g_ScriptFastCodeEnabled && cur->derived->vmSerial == vm.GetSerial()) {
    if (!cur->derived->fastTried) {
      cur->derived->fastTried = true;
      cur->derived->fast = ScriptFastCodeBuild(vm, *cur->derived, cur->codeStart);
    }
    fastCode = cur->derived->fast;
    // Sizes and the stack's size come from the same derived record as the code
    // (binding sets them from its header), so the code's place tells it all.
    if (fastCode && fastCode->code == cur->codeStart) {
      fastOps = fastCode->ops.data();
      fastAt = fastCode->opAt.data();
    }
  }
  // The fused operation starting at pc (set where ZV_GO finds one).
  TScriptFastOp* fusedOp = nullptr;
  // ScriptRefAddress of the reference stored at `at`, with the common case of
  // a variable on this interpreter's own stack answered without the cast.
  auto refAddress = [&](const u8* at, u32 size) -> u8* {
    const TScriptObjRef ref = ScriptRefRead(at);
    if (ref.handle != HANDLE_NONE && HandleGet(ref.handle) == &cur->stackMemory) {
      return ref.offset > (cur->stackSize + 1) || size > (cur->stackSize + 1) - ref.offset ? nullptr : base + ref.offset;
    }
    return ScriptRefAddress(ref, size);
  };
  // The same for writing an int: never into a destructible value, whose heap
  // index would be lost (the check is one compare while no such value lies above).
  auto intTarget = [&](const u8* at) -> u8* {
    const TScriptObjRef ref = ScriptRefRead(at);
    if (ref.handle != HANDLE_NONE && HandleGet(ref.handle) == &cur->stackMemory) {
      if (ref.offset > (cur->stackSize + 1) || 4 > (cur->stackSize + 1) - ref.offset) return nullptr;
      u8* to = base + ref.offset;
      return to >= floor || !ScriptStackOverlapsChain(cur->stack, to, 4) ? to : nullptr;
    }
    return ScriptRefPlainAddress(ref, 4);
  };

// The top of the loop: leave when the budget is spent outside an atomic
// section, else decode the next instruction.
#define ZV_DISPATCH()                                    \
  do {                                                   \
    if (count >= budget && cur->atomicDepth == 0) goto leave; \
    ZV_GO();                                             \
  } while (0)
// After an instruction: count it, break an atomic section that ran too long,
// finish at the end of the code, else go on.
#define ZV_NEXT()                        \
  do {                                   \
    ++count;                             \
    if (count >= checkAt) goto checked;  \
    if (pc == codeEnd) goto finished;    \
    ZV_GO();                             \
  } while (0)
// Decode at pc: the fused operation that starts there, else the instruction.
#define ZV_GO()                                       \
  do {                                                \
    if (fastAt) {                                     \
      if (const u32 index = fastAt[pc - cur->codeStart]) { \
        fusedOp = fastOps + index;                    \
        goto* FUSED[fusedOp->kind];                   \
      }                                               \
    }                                                 \
    goto* DISPATCH[*pc];                              \
  } while (0)
// Go on at the fused operation OP, found by the one before it (where none
// starts, the instruction at pc runs on its own; at the end of the code the
// run is finished).
#define ZV_GO_OP(OP)            \
  do {                          \
    fusedOp = (OP);             \
    goto* FUSED[fusedOp->kind]; \
  } while (0)
#define ZV_OP(NAME)                                  \
  mark_##NAME:                                       \
  *pc = static_cast<u8>(*pc | SCRIPT_OP_EXECUTED);   \
  op_##NAME
// Past the instruction of fixed length at pc, then on.
#define ZV_SKIP(NAME)                 \
  do {                                \
    pc += ScriptOpLength(OP_##NAME);  \
    ZV_NEXT();                        \
  } while (0)

  if (resumeAfter) {
    // Back from a script function: on as after the native's call.
    const TScriptFastOp* const call = resumeAfter;
    resumeAfter = nullptr;
    if (cur->stack.fault) goto bad;
    pc = cur->codeStart + call->next;
    ++count;
    if (count >= checkAt) goto checked;
    ZV_GO_OP(call->nextOp);
  }
  // Also true when an earlier slice ended right after a final END.
  if (pc == codeEnd) goto finished;
  ZV_DISPATCH();

ZV_OP(CALL):
  length = ScriptOpLength(OP_CALL);
  goto call;
ZV_OP(DBG_CALL):
  length = ScriptOpLength(OP_DBG_CALL);
  goto call;
ZV_OP(PUSH_A):
  if (cur->stack.end - sp < static_cast<ptrdiff_t>(SCRIPT_REF_SIZE)) goto bad;
  ScriptRefWrite(sp, TScriptObjRef{cur->stack.stackHandle, ScriptLoad<u32>(pc + 1)});
  sp += SCRIPT_REF_SIZE;
  ZV_SKIP(PUSH_A);
ZV_OP(CONS_V):
  f = ScriptLoad<u16>(pc + 1);
  if (!fits(f)) goto bad;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_CONSTRUCT)) {
    PushRaw<i32>(sp, 0);
  } else {
    if (callHandler(f, nullptr) == SCRIPT_STOP) goto stop;
  }
  ZV_SKIP(CONS_V);
ZV_OP(CONS_I):
  f = ScriptLoad<u16>(pc + 1);
  if (!fits(f)) goto bad;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_LITERAL)) {
    PushRaw(sp, ScriptLoad<i32>(pc + 3));
  } else {
    callHandler(f, pc + 3);
  }
  ZV_SKIP(CONS_I);
ZV_OP(CONS_F):
  f = ScriptLoad<u16>(pc + 1);
  if (!fits(f)) goto bad;
  callHandler(f, pc + 3);
  ZV_SKIP(CONS_F);
ZV_OP(CONS_S):
  f = ScriptLoad<u16>(pc + 1);
  if (!fits(f)) goto bad;
  callHandler(f, pc + 3);
  // The text ends at its first NUL, as for the verifier.
  pc += 4 + std::strlen(reinterpret_cast<const char*>(pc + 3));
  ZV_NEXT();
ZV_OP(CONS_B):
  f = ScriptLoad<u16>(pc + 1);
  if (!fits(f)) goto bad;
  callHandler(f, pc + 3);
  ZV_SKIP(CONS_B);
ZV_OP(CONS_A): {
  f = ScriptLoad<u16>(pc + 1);
  const u32 st = ScriptLoad<u32>(pc + 3);
  if (!fits(f) || st > (cur->stackSize + 1) || slots[f].push > (cur->stackSize + 1) - st) goto bad;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_COPY)) {
    std::memmove(sp, base + st, 4);
    sp += 4;
  } else {
    if (callHandler(f, base + st) == SCRIPT_STOP) goto stop;
  }
  ZV_SKIP(CONS_A);
}
ZV_OP(JUMP): {
  u8* target = pc + ScriptOpLength(OP_JUMP) + ScriptLoad<i32>(pc + 1);
  if (!jumpOk(target)) goto bad;
  pc = target;
  ZV_NEXT();
}
ZV_OP(JFALSE): {
  f = ScriptLoad<u16>(pc + 1);
  u8* target = pc + ScriptOpLength(OP_JFALSE) + ScriptLoad<i32>(pc + 3);
  if (!fits(f) || !chainFits(f) || !jumpOk(target)) goto bad;
  const u8 kind = inlineOps[f];
  if (kind == static_cast<u8>(EInline::BOOL_TRUTH)) {
    r = (*--sp != 0) ? 1 : 0;
  } else if (kind == static_cast<u8>(EInline::INT_TRUTH)) {
    r = PopRaw<i32>(sp) != 0 ? 1 : 0;
  } else {
    r = callHandler(f, nullptr);
  }
  pc = r == 0 ? target : pc + ScriptOpLength(OP_JFALSE);
  ZV_NEXT();
}
ZV_OP(END):
  // END counts like any instruction, then the run is finished.
  pc += ScriptOpLength(OP_END);
  ++count;
  if (count > limit) goto overLimit;
  goto finished;
ZV_OP(SRC_LINE):
  cur->srcLine = ScriptLoad<i32>(pc + 1);
  g_ScriptTrace.Record(cur->block, cur->srcLine);
  ZV_SKIP(SRC_LINE);
ZV_OP(DEREF): {
  f = ScriptLoad<u16>(pc + 1);
  if (plainBytes() < static_cast<ptrdiff_t>(SCRIPT_REF_SIZE)) goto bad;
  sp -= SCRIPT_REF_SIZE;
  if (!fits(f)) goto bad;
  const u8* at = refAddress(sp, slots[f].sourceBytes);
  if (!at) goto stop;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_COPY)) {
    std::memmove(sp, at, 4);
    sp += 4;
  } else {
    if (callHandler(f, at) == SCRIPT_STOP) goto stop;
  }
  ZV_SKIP(DEREF);
}
ZV_OP(NULL_INSTR):
  ZV_SKIP(NULL_INSTR);
ZV_OP(ENTERAS):
  if (cur->atomicDepth != 0xFFFF) ++cur->atomicDepth;
  ZV_SKIP(ENTERAS);
ZV_OP(LEAVEAS):
  if (cur->atomicDepth != 0) --cur->atomicDepth;
  ZV_SKIP(LEAVEAS);
ZV_OP(LATENT_CALL): {
  f = ScriptLoad<u16>(pc + 1);
  const u16 stateSize = ScriptLoad<u16>(pc + 3);
  u8* const head = cur->stack.chainHead;
  if (cur->pending == pc) {
    if (sp <= base) goto bad;
    sp[-1] = 0;
  } else {
    if (stateSize == 0 || cur->stack.end - sp < stateSize) goto bad;
    cur->pending = pc;
    // Fresh state bytes start zeroed: nothing reaches a native uninitialised.
    std::memset(sp, 0, stateSize);
    sp += stateSize;
    sp[-1] = 1;
  }
  if (!fits(f) || slots[f].kind != EScriptSlotKind::LATENT || !chainFits(f)) goto bad;
  r = callHandler(f, nullptr);
  if (cur->stack.fault) goto bad;
  if (r == SCRIPT_CONTINUE) {
    cur->pending = nullptr;
    pc += ScriptOpLength(OP_LATENT_CALL);
  } else if (r == SCRIPT_LATENT_WAIT) {
    cur->stack.chainHead = head;
    setFloor();
    budget = count;
    limit = AtomicLimit(budget, givenBudget);
    checkAt = checkFrom();
  } else if (r == SCRIPT_STOP) {
    cur->pending = nullptr;
    goto stop;
  } else if (r == SCRIPT_LATENT_SUSPEND) {
    pc += ScriptOpLength(OP_LATENT_CALL);
    cur->pending = nullptr;
    *g_ScriptSleepOut = -1;
    budget = count;
    limit = AtomicLimit(budget, givenBudget);
    checkAt = checkFrom();
  }
  ZV_NEXT();
}
op_JFALSE_BOOL:
op_JFALSE_INT: {
  const u32 size = *pc == OP_JFALSE_BOOL ? 1 : 4;
  static_assert(ScriptOpLength(OP_JFALSE_BOOL) == ScriptOpLength(OP_JFALSE_INT));
  u8* target = pc + ScriptOpLength(OP_JFALSE_BOOL) + ScriptLoad<i32>(pc + 3);
  if (plainBytes() < static_cast<ptrdiff_t>(size) || !jumpOk(target)) goto bad;
  bool zero;
  if (size == 1) zero = PopRaw<u8>(sp) == 0;
  else zero = PopRaw<i32>(sp) == 0;
  pc = zero ? target : pc + ScriptOpLength(OP_JFALSE_BOOL);
  ZV_NEXT();
}
op_CONS_V_INT:
  if (cur->stack.end - sp < 4) goto bad;
  PushRaw<i32>(sp, 0);
  ZV_SKIP(CONS_V_INT);
op_CONS_A_INT:
op_CONS_A_OBJ: {
  const u32 size = *pc == OP_CONS_A_INT ? 4 : SCRIPT_REF_SIZE;
  const u32 st = ScriptLoad<u32>(pc + 3);
  if (st > (cur->stackSize + 1) || size > (cur->stackSize + 1) - st || cur->stack.end - sp < static_cast<ptrdiff_t>(size)) goto bad;
  static_assert(ScriptOpLength(OP_CONS_A_INT) == ScriptOpLength(OP_CONS_A_OBJ));
  std::memmove(sp, base + st, size);
  sp += size;
  ZV_SKIP(CONS_A_INT);
}

call:
  // CALL and DBG_CALL: the built-ins of inlineOps here, any other handler called.
  f = ScriptLoad<u16>(pc + 1);
  if (f < SCRIPT_HANDLER_SLOTS && inlineOps[f] == static_cast<u8>(EInline::INT_DESTROY)) {
    // The drop of an int local (the end of a scope): a slot that pops four
    // plain bytes and pushes nothing fits whenever four plain bytes lie
    // above the floor (an inline kind means a handler is set). Anything
    // else takes the full checks below.
    const TScriptSlotInfo& si = slots[f];
    if (si.pop == 4 && si.push == 0 && si.linkedCount == 0 && plainBytes() >= 4) {
      sp -= 4;
      pc += length;
      ZV_NEXT();
    }
  }
  if (!fits(f) || !chainFits(f)) goto bad;
  switch (static_cast<EInline>(inlineOps[f])) {
    case EInline::INT_DESTROY:
      sp -= 4;
      pc += length;
      ZV_NEXT();
    case EInline::INT_ASSIGN: {
      const i32 v = PopRaw<i32>(sp);
      sp -= SCRIPT_REF_SIZE;
      if (u8* at = intTarget(sp)) std::memcpy(at, &v, 4);
      pc += length;
      ZV_NEXT();
    }
    case EInline::INT_ADD_ASSIGN:
    case EInline::INT_SUB_ASSIGN: {
      const bool add = inlineOps[f] == static_cast<u8>(EInline::INT_ADD_ASSIGN);
      const i32 v = PopRaw<i32>(sp);
      sp -= SCRIPT_REF_SIZE;
      i32 result = 0;
      if (u8* at = intTarget(sp)) {
        result = add ? ScriptIntWrapAdd(ScriptLoad<i32>(at), v) : ScriptIntWrapSub(ScriptLoad<i32>(at), v);
        std::memcpy(at, &result, 4);
      }
      PushRaw(sp, result);
      pc += length;
      ZV_NEXT();
    }
    case EInline::INT_ADD:
    case EInline::INT_SUB:
    case EInline::INT_MUL: {
      const i32 b = PopRaw<i32>(sp);
      const i32 a = PopRaw<i32>(sp);
      PushRaw(sp, ScriptIntArith(static_cast<EInline>(inlineOps[f]), a, b));
      pc += length;
      ZV_NEXT();
    }
    case EInline::INT_EQ:
    case EInline::INT_NE:
    case EInline::INT_LT:
    case EInline::INT_GT:
    case EInline::INT_LE:
    case EInline::INT_GE: {
      const i32 b = PopRaw<i32>(sp);
      const i32 a = PopRaw<i32>(sp);
      bool v = false;
      switch (static_cast<EInline>(inlineOps[f])) {
        case EInline::INT_EQ: v = a == b; break;
        case EInline::INT_NE: v = a != b; break;
        case EInline::INT_LT: v = a < b; break;
        case EInline::INT_GT: v = a > b; break;
        case EInline::INT_LE: v = a <= b; break;
        default: v = a >= b; break;
      }
      *sp++ = v ? 1 : 0;
      pc += length;
      ZV_NEXT();
    }
    default:
      break;
  }
  r = callHandler(f, nullptr);
  if (cur->stack.fault) goto bad;
  if (r == SCRIPT_CONTINUE) pc += length;
  else if (r == SCRIPT_STOP) goto stop;
  ZV_NEXT();

fusedNone:
  goto* DISPATCH[*pc];
fusedJump: {
  // A marked JUMP (the end of an if's branch over its else): on where it
  // leads when the budget leaves room for it, as ScriptRunFused runs it.
  const TScriptFastOp* const op = fusedOp;
  if (ScriptFastFitsBudget(count, op->count, checkAt)) {
    count += op->count;
    pc = cur->codeStart + op->next;
    ZV_GO_OP(op->nextOp);
  }
  goto fusedOut;
}
fusedResult : {
  // The int a native left: stored through the reference below it, or
  // compared and branched on; plain pops stay at or above floor.
  TScriptFastOp* const op = fusedOp;
  if (ScriptFastFitsBudget(count, op->count, checkAt) && static_cast<u32>(sp - base) - op->spMin <= op->spSpan &&
      sp - op->spMin >= floor) {
    i32 a = ScriptLoad<i32>(sp - 4);
    if (op->store != EInline::NONE) {
      // The reference lies below the int (with + - *, below the int under
      // it too): the bytes the operation reads, spMin, down.
      const TScriptObjRef ref = ScriptRefRead(sp - op->spMin);
      if (ref.handle == HANDLE_NONE || HandleGet(ref.handle) != &cur->stackMemory || ref.offset > (cur->stackSize + 1) - 4) {
        goto* DISPATCH[*pc];
      }
      u8* const to = base + ref.offset;
      if (to < floor && ScriptStackOverlapsChain(cur->stack, to, 4)) goto* DISPATCH[*pc];
      if (op->kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(*op, *fastCode, cur->codeStart);
      if (op->plainAssign) {
        sp -= op->spMin;
        std::memcpy(to, &a, 4);
      } else {
        if (op->arith != EInline::NONE) {
          // The operation leaves its value where the int below was.
          a = ScriptIntArith(op->arith, ScriptLoad<i32>(sp - 8), a);
          std::memcpy(sp - 8, &a, 4);
        }
        sp -= op->spMin;
        if (op->store == EInline::INT_ASSIGN) {
          std::memcpy(to, &a, 4);
        } else {
          const i32 old = ScriptLoad<i32>(to);
          const i32 result = op->store == EInline::INT_ADD_ASSIGN ? ScriptIntWrapAdd(old, a) : ScriptIntWrapSub(old, a);
          std::memcpy(to, &result, 4);
          std::memcpy(sp, &result, 4);
        }
      }
      count += op->count;
      pc = cur->codeStart + op->next;
      if (op->endsRun) goto finished;
      ZV_GO_OP(op->nextOp);
    }
    if (op->kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(*op, *fastCode, cur->codeStart);
    script_fast_detail::TBranchValues test;
    test.a = a;
    test.b = script_fast_detail::FastValue(base, op->b);
    test.truth = (op->compareBits >> ((test.a >= test.b) + (test.a > test.b))) & 1;
    sp -= 4;
    script_fast_detail::BranchTemps(sp, test);
    count += op->count;
    pc = cur->codeStart + (test.truth ? op->next : op->taken);
    ZV_GO_OP(test.truth ? op->nextOp : op->takenOp);
  }
  goto* DISPATCH[*pc];
}
fusedStoreBranch : {
  // A lone store, a store and its loop's compare and branch, or a lone
  // compare and branch (a script's if, the step of a loop that calls
  // natives) run here, as ScriptRunFused would run them: within the
  // budget's room, operands below the stack pointer, temporaries above
  // it, an int target on this stack outside every destructible value.
  namespace fd = script_fast_detail;
  const TScriptFastOp* const op = fusedOp;
  const u8 kind = op->kind;
  const bool store = kind != static_cast<u8>(EScriptFastKind::BRANCH);
  if (ScriptFastFitsBudget(count, op->count, checkAt) && static_cast<u32>(sp - base) - op->spMin <= op->spSpan) {
    const TScriptFastOp* branch = op;
    if (store) {
      u8* const to = base + op->target;
      const THandle handle = cur->stack.stackHandle;
      if (handle == HANDLE_NONE || HandleGet(handle) != &cur->stackMemory ||
          (to < floor && ScriptStackOverlapsChain(cur->stack, to, 4))) {
        goto fusedOut;
      }
      const fd::TStoreValues values = fd::StoreEval(base, *op);
      if (op->hasLine) {
        cur->srcLine = op->line;
        g_ScriptTrace.Record(cur->block, cur->srcLine);
      }
      fd::StoreTemps(sp, handle, *op, values);
      std::memcpy(to, &values.result, 4);
      count += op->storeCount;
      if (kind == static_cast<u8>(EScriptFastKind::STORE)) {
        pc = cur->codeStart + op->next;
        if (op->endsRun) goto finished;
        ZV_GO_OP(op->nextOp);
      }
      branch = op->then;
    }
    const fd::TBranchValues test = fd::BranchEval(base, fd::TBranchForm(*branch));
    if (branch->hasLine) {
      cur->srcLine = branch->line;
      g_ScriptTrace.Record(cur->block, cur->srcLine);
    }
    fd::BranchTemps(sp, test);
    count += branch->count;
    pc = cur->codeStart + (test.truth ? branch->next : branch->taken);
    ZV_GO_OP(test.truth ? branch->nextOp : branch->takenOp);
  }
}
fusedOut:
  if (fusedOp->kind != static_cast<u8>(EScriptFastKind::PUSHES)) {
    // What ScriptRunFused is handed, made only when it runs.
    TScriptFusedRun fused;
    fused.op = fusedOp;
    fused.base = base;
    fused.codeStart = cur->codeStart;
    fused.block = cur->block;
    fused.stack = &cur->stack;
    fused.stackMemory = &cur->stackMemory;
    fused.fastCode = fastCode;
    fused.sp = sp;
    fused.count = count;
    fused.srcLine = cur->srcLine;
    fused.checkAt = checkAt;
    fused.floor = floor;
    fused.pc = pc;
    const bool finishedRun = ScriptRunFused(fused);
    sp = fused.sp;
    count = fused.count;
    cur->srcLine = fused.srcLine;
    pc = fused.pc;
    fusedOp = fused.op;
    if (finishedRun) goto finished;
  }
fusedPushes:
  // Pushes before a call: run as steps when they may run here.
  if (fusedOp->kind == static_cast<u8>(EScriptFastKind::PUSHES) &&
      ScriptPushesFit(*fusedOp, count, checkAt, static_cast<u32>(sp - base))) {
    const TScriptFastOp* const pushes = fusedOp;
    sp = ScriptRunPushSteps(fastCode->steps.data() + pushes->stepFirst, sp, base, cur->stack.stackHandle, cur->block, cur->srcLine);
    count += pushes->count;
    pc = cur->codeStart + pushes->next;
    ZV_GO_OP(pushes->nextOp);
  }
  if (fusedOp->kind == static_cast<u8>(EScriptFastKind::CALL)) goto nativeCall;
  goto* DISPATCH[*pc];

nativeCall: {
  // A native CALL / DBG_CALL: fits and chainFits of its slot, decided from
  // what the translation worked out (pop, room for the push, the handler).
  const TScriptFastOp* const c = fusedOp;
  if (!(*pc & SCRIPT_OP_EXECUTED)) *pc = static_cast<u8>(*pc | SCRIPT_OP_EXECUTED);
  if (static_cast<u32>(sp - base) - c->spMin > c->spSpan) goto bad;
  if (c->linkedCount != 0) {
    const bool match = c->linkedCount != SCRIPT_FAST_LINKED_SLOT
                           ? LinkedArgsMatch(cur->stack.chainHead, sp, c->spMin, c->linkedCount, c->linked)
                           : LinkedArgsFit(cur->stack.chainHead, sp, slots[c->slot], linkedArgs);
    if (!match) goto bad;
  } else if (sp - c->spMin < floor) {
    goto bad;
  }
  if (c->handler == ScriptFunctionSlotNative && c->operand) {
    // A script function's call: run here when the native would run it (on
    // its direct path), else the native refuses it (the script stops).
    callee = *static_cast<TScriptBlock* const*>(c->operand);
    calleeDerived = callee ? ScriptBlockDerivedFor(vm, callee) : nullptr;
    const TScriptBlockDerived* const d = calleeDerived;
    if (d && d->directCall && static_cast<u32>(sp - base) >= d->directParamBytes &&
        static_cast<u32>(cur->stack.end - sp) + d->directParamBytes >= d->directResultBytes &&
        CScriptCallFrame::HasRoom()) {
      goto nestedCall;
    }
  }
  // As callHandler, with the handler (and operand) the translation looked up.
  cur->stack.sp = sp;
  cur->ip = pc;
  r = c->handler(cur->stack, c->operand);
  sp = cur->stack.sp;
  setFloor();
  if (cur->stack.fault) goto bad;
  if (r == SCRIPT_CONTINUE) {
    pc = cur->codeStart + c->next;
    ++count;
    if (count >= checkAt) goto checked;
    ZV_GO_OP(c->nextOp);
  }
  if (r == SCRIPT_STOP) goto stop;
  ZV_NEXT();
}

checked:
  // The budget is spent or the atomic limit is near: the full order of tests.
  if (count > limit) goto overLimit;
  if (pc == codeEnd) goto finished;
  ZV_DISPATCH();

nestedCall: {
  // What ScriptFunctionSlotNative does, with the called block run in this
  // loop on the call frame of its depth (taken, bound and ended as the
  // direct path does it) instead of in a Run of its own. The frame runs with
  // the budget of a synchronous run and a count of its own.
  const TScriptFastOp* const c = fusedOp;
  TScriptBlockDerived* const d = calleeDerived;
  // The caller as the native leaves it during the call: its parameters popped.
  sp -= d->directParamBytes;
  cur->stack.sp = sp;
  cur->ip = pc;
  CInterpreter* frame = nullptr;
  if (!BeginNestedCall(vm, callee, d, sp, frame)) {
    // Not bound: no run, a zero result.
    std::memset(sp, 0, d->directResultBytes);
    sp += d->directResultBytes;
    EndNestedCall(frame);
    setFloor();
    pc = cur->codeStart + c->next;
    ++count;
    if (count >= checkAt) goto checked;
    ZV_GO_OP(c->nextOp);
  }
  {
    // Field by field: an aggregate would be built aside and copied.
    TRunNested& n = g_RunNested[g_RunNestedDepth++];
    n.caller = cur;
    n.frame = frame;
    n.call = c;
    n.count = count;
    n.budget = budget;
    n.givenBudget = givenBudget;
    n.limit = limit;
    n.checkAt = checkAt;
  }
  g_CurrentInterpreter = frame;
  nestedSleep = 0;
  g_ScriptSleepOut = &nestedSleep;
  runOn = frame;
  // The round looks its translated code up (and makes it) as for any run.
  count = 0;
  budget = givenBudget = SCRIPT_SYNC_BUDGET;
  limit = NESTED_LIMIT;
  checkAt = NESTED_CHECK_AT;
  continue;
}
#undef ZV_SKIP
#undef ZV_OP
#undef ZV_GO_OP
#undef ZV_NEXT
#undef ZV_GO
#undef ZV_DISPATCH

invalid:
  cur->error = ERR_INVALID_COP;
  state = SCRIPT_ERROR;
  goto leave;
finished:
  state = SCRIPT_FINISHED;
  goto leave;
overLimit:
  DebugTrace("WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!");
  cur->error = ERR_INSTR_LIMITS;
  cur->atomicDepth = 0;
  state = SCRIPT_ERROR;
  goto leave;
bad:
  // Damaged code or stack: the instruction would leave the stack or break the value chain.
  cur->error = ERR_INVALID_COP;
  cur->stack.fault = 0;
  state = SCRIPT_ERROR;
  goto leave;
stop:
  state = SCRIPT_STOPPED;
leave:
  if (g_RunNestedDepth > nestedFloor) {
    // A script function's run ended (in any state): its result goes where
    // the caller's parameters were, the frame ends and the caller goes on.
    // Its positions and end state are not written back: ending the frame
    // rewinds them and nothing reads them before.
    const TRunNested& n = g_RunNested[g_RunNestedDepth - 1];
    // The frame is still bound to the called block (its derived record
    // tells the result's bytes), and the caller's translated code is the
    // one its derived record holds: a script function is only ever called
    // from translated code, which is always its derived record's.
    CInterpreter* const caller = n.caller;
    const u32 resultBytes = cur->derived->directResultBytes;
    ScriptCopySmall(caller->stack.sp, base, resultBytes);
    caller->stack.sp += resultBytes;
    EndNestedCall(cur);
    runOn = caller;
    count = n.count;
    budget = n.budget;
    givenBudget = n.givenBudget;
    limit = n.limit;
    checkAt = n.checkAt;
    resumeAfter = n.call;
    --g_RunNestedDepth;
    g_CurrentInterpreter = caller;
    g_ScriptSleepOut = g_RunNestedDepth == nestedFloor ? runSleep : &nestedSleep;
    continue;
  }
  cur->stack.sp = sp;
  cur->ip = pc;
  cur->endState = state;
  return count;
  }
}

