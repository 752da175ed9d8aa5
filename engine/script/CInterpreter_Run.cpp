#include "engine/script/CInterpreter.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/script/CInterpreterBinding.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFastCode.h"
#include "engine/script/ScriptFastForms.h"
#include "zovm/base/Assert.h"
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

// A table of the VM, read through the VM's address where it is used: the
// tables lie at fixed places in the VM (the linked arguments behind one
// pointer), so a run keeps one value for all of them rather than one each.
template <typename T, const T* (CScriptVM::*GET)() const>
struct TVmTable {
  const CScriptVM* vm;
  const T& operator[](size_t i) const { return (vm->*GET)()[i]; }
  operator const T*() const { return (vm->*GET)(); }
};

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

// One row of the loop's table of fused kinds: the kind byte (the kind with
// SCRIPT_FAST_UNMARKED, SCRIPT_FAST_CHECKED, SCRIPT_FAST_CHECKED_PLAIN or
// SCRIPT_FAST_RETURNED added) and where the loop runs it.
struct TFusedEntry {
  u8 kindByte = 0;
  const void* label = nullptr;
};
constexpr u8 FusedAt(EScriptFastKind kind, u8 added = 0) { return static_cast<u8>(static_cast<u8>(kind) | added); }

// The loop's table of fused kinds from its rows: every byte no row names goes
// to other (ScriptRunFused); a plain kind's row serves that kind reached
// with the checked, plain-checked and returned bits too unless a row names
// that byte itself. A byte named twice is a fault in the rows.
TDispatchTable MakeFusedTable(const void* other, std::initializer_list<TFusedEntry> rows) {
  TDispatchTable table;
  table.fill(other);
  std::array<bool, 256> named{};
  for (const TFusedEntry& row : rows) {
    ZV_ASSERT(!named[row.kindByte]);
    named[row.kindByte] = true;
    if (row.kindByte >= SCRIPT_FAST_CHECKED) continue;
    table[row.kindByte] = row.label;
    for (const u8 added : {SCRIPT_FAST_CHECKED, SCRIPT_FAST_CHECKED_PLAIN, SCRIPT_FAST_RETURNED}) {
      table[added | row.kindByte] = row.label;
    }
  }
  for (const TFusedEntry& row : rows) {
    if (row.kindByte >= SCRIPT_FAST_CHECKED) table[row.kindByte] = row.label;
  }
  return table;
}

// A called script function runs as a synchronous run does: its own count,
// the synchronous budget, the atomic limit that budget gives.
constexpr u32 NESTED_LIMIT = AtomicLimit(SCRIPT_SYNC_BUDGET, SCRIPT_SYNC_BUDGET);
// The first count at which either the budget or the atomic limit needs a
// look: below it an instruction only counts itself and goes on.
constexpr u32 CheckFrom(u32 budget, u32 limit) { return limit == 0xFFFFFFFFu || budget <= limit ? budget : limit + 1; }
constexpr u32 NESTED_CHECK_AT = CheckFrom(SCRIPT_SYNC_BUDGET, NESTED_LIMIT);

// Where a call frame's run begins when its code is not translated: its
// first instruction on its own, or, without code, the end of the run.
TScriptFastOp PlainOp(EScriptFastKind kind) {
  TScriptFastOp op;
  op.kind = static_cast<u8>(kind);
  return op;
}
TScriptFastOp g_PlainStart = PlainOp(EScriptFastKind::NONE);
TScriptFastOp g_PlainEnd = PlainOp(EScriptFastKind::FINISH);

// What RunLoop runs: any run (Run) or a standing frame's (RunStanding),
// and what each is given (in the registers Run is given them in). Types of
// this file only, so that both loops are local functions, laid out as any
// other (a template over a bool would be a weak one, which the compiler does
// not split into hot and cold parts).
struct TRunAny {
  static constexpr bool STANDING = false;
  struct TArgs {
    u32 budget;
    i32* sleepOut;
  };
};
struct TRunStanding {
  static constexpr bool STANDING = true;
  struct TArgs {};
};

}  // namespace

// The frames of script functions a run left unfinished (a native threw
// inside a call), innermost first: out of line, as it almost never runs.
// Frames taken by natives (CScriptCallFrame, the direct path) end with
// their scopes, before the throw reaches the loop that runs these.
[[gnu::noinline]] void CInterpreter::EndNestedRunsAbove(u32 floor) {
  while (CScriptCallFrame::g_Pool.depth > floor) EndNestedCall(CScriptCallFrame::g_Pool.frames[CScriptCallFrame::g_Pool.depth - 1].get());
}

[[gnu::always_inline]] inline void CInterpreter::SetRunCode() {
  if (run.codeFor != derived || run.codeEpoch != g_ScriptRunCodeEpoch) [[unlikely]] WorkOutRunCode();
}

[[gnu::always_inline]] inline void CInterpreter::RefreshStanding() {
  const bool syncBudgets = run.budget == SCRIPT_SYNC_BUDGET && run.givenBudget == SCRIPT_SYNC_BUDGET &&
                           run.limit == NESTED_LIMIT && run.checkAt == NESTED_CHECK_AT;
  // A set-up that failed (its list not placed whole) left an error.
  if (rebindFor == derived && syncBudgets && !error) {
    Stand(derived);
  } else {
    Unstand();
  }
}

[[gnu::noinline]] void CInterpreter::WorkOutRunCode() {
  run.codeFor = derived;
  run.codeEpoch = g_ScriptRunCodeEpoch;
  RefreshStanding();
  run.codeEnd = codeStart + codeSize;
  run.fastOps = nullptr;
  run.fastAt = nullptr;
  run.fastCode = nullptr;
  run.entryOp = codeSize != 0 ? &g_PlainStart : &g_PlainEnd;
  if (!g_ScriptFastCodeEnabled || derived->vmSerial != vm.GetSerial()) return;
  if (!derived->fastTried) {
    derived->fastTried = true;
    derived->fast = ScriptFastCodeBuild(vm, *derived, codeStart);
  }
  TScriptFastCode* const fast = derived->fast;
  // Sizes and the stack's size come from the same derived record as the code
  // (binding sets them from its header), so the code's place tells it all.
  if (fast && fast->code == codeStart) {
    run.fastCode = fast;
    run.fastOps = fast->ops.data();
    run.fastAt = fast->opAt.data();
    // NONE (ops[0]) where no fused operation starts, FINISH without code.
    run.entryOp = run.fastOps + run.fastAt[0];
  }
}

template <bool SET_CODE>
[[gnu::always_inline]] inline void CInterpreter::StartNestedRun(CInterpreter* caller) {
  run.caller = caller;
  if constexpr (SET_CODE) {
    run.budget = run.givenBudget = SCRIPT_SYNC_BUDGET;
    run.limit = NESTED_LIMIT;
    run.checkAt = NESTED_CHECK_AT;
    SetRunCode();
    // The budgets may be the synchronous run's again with the code as it was.
    RefreshStanding();
  }
}

[[gnu::always_inline]] inline void CInterpreter::StartRunState(u32 budget) {
  // The limits follow from the budget and the given one wherever they are
  // set: a run given the budget the last one was given and left at (every
  // engine call of a frame) finds them standing.
  static_assert(TRunState{}.limit == AtomicLimit(0, 0) && TRunState{}.checkAt == CheckFrom(0, AtomicLimit(0, 0)));
  if (run.budget != budget || run.givenBudget != budget) [[unlikely]] {
    run.budget = run.givenBudget = budget;
    run.limit = AtomicLimit(budget, budget);
    run.checkAt = CheckFrom(run.budget, run.limit);
    // Whether the frame stands follows from the budgets too.
    ForgetStanding();
  }
  run.caller = nullptr;
  SetRunCode();
}

template <class MODE>
u32 CInterpreter::RunLoop(typename MODE::TArgs args) {
  constexpr bool STANDING = MODE::STANDING;
  // Where the latent natives of a run given no sleep pointer write theirs (dropped).
  i32 spareSleep = 0;
  const CScriptRunScope scope;
  i32* sleep = &spareSleep;
  if constexpr (!STANDING) sleep = args.sleepOut ? args.sleepOut : &spareSleep;
  g_ScriptSleepOut = sleep;
  // Only a binding of a block binds a stack.
  if (!STANDING && !stack.base) {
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
                                 MakeFusedTable(&&fusedOut, {
      // The loop's own kinds: none here (the instruction runs on its own),
      // the end of the code, a jump, a native call, the int result of one
      // (unmarked too: it marks itself), a lone store or compare or both,
      // the pushes before a call.
      {FusedAt(EScriptFastKind::NONE), &&fusedNone},
      {FusedAt(EScriptFastKind::FINISH), &&finished},
      {FusedAt(EScriptFastKind::JUMP), &&fusedJump},
      {FusedAt(EScriptFastKind::CALL), &&nativeCall},
      {FusedAt(EScriptFastKind::RESULT), &&fusedResult},
      {FusedAt(EScriptFastKind::RESULT, SCRIPT_FAST_UNMARKED), &&fusedResult},
      {FusedAt(EScriptFastKind::STORE), &&fusedStoreBranch},
      {FusedAt(EScriptFastKind::STORE_BRANCH), &&fusedStoreBranch},
      {FusedAt(EScriptFastKind::BRANCH), &&fusedStoreBranch},
      {FusedAt(EScriptFastKind::PUSHES), &&fusedPushesOp},
      // Reached through a BRANCH's checked way: a marked store or pushes
      // enter past their checks, a lone store of one operand and straight
      // pushes their own short forms.
      {FusedAt(EScriptFastKind::STORE, SCRIPT_FAST_CHECKED), &&fusedStoreBranchChecked},
      {FusedAt(EScriptFastKind::PUSHES, SCRIPT_FAST_CHECKED), &&fusedPushesChecked},
      {FusedAt(EScriptFastKind::STORE, SCRIPT_FAST_CHECKED_PLAIN), &&fusedPlainStoreChecked},
      {FusedAt(EScriptFastKind::PUSHES, SCRIPT_FAST_CHECKED_PLAIN), &&fusedStraightPushesChecked},
      // After a script function's call run here: straight pushes through
      // their own checks, a RESULT of + - * and "=" in a form of its own.
      {FusedAt(EScriptFastKind::PUSHES, SCRIPT_FAST_RETURNED), &&fusedStraightPushes},
      {FusedAt(EScriptFastKind::RESULT, SCRIPT_FAST_RETURNED), &&fusedResultReturned},
      // A call frame's first operation as its call enters it (entryChecked):
      // no way leads to a BRANCH or STORE_BRANCH with these bits.
      {FusedAt(EScriptFastKind::STORE_BRANCH, SCRIPT_FAST_CHECKED), &&fusedStoreBranchChecked},
      {FusedAt(EScriptFastKind::BRANCH, SCRIPT_FAST_CHECKED), &&fusedStoreBranchChecked},
      {FusedAt(EScriptFastKind::BRANCH, SCRIPT_FAST_RETURNED), &&fusedEntryCompare},
  })};
  const void* const* const DISPATCH = TABLES.dispatch.data();
  const void* const* const FUSED = TABLES.fused.data();
  using EInline = EScriptInlineOp;
  const TVmTable<TScriptHandler, &CScriptVM::GetHandlerTable> handlers{&vm};
  const TVmTable<TScriptSlotInfo, &CScriptVM::GetSlotInfoTable> slots{&vm};
  const TVmTable<u8, &CScriptVM::GetInlineOpTable> inlineOps{&vm};
  const TVmTable<u32, &CScriptVM::GetLinkedArgTable> linkedArgs{&vm};
  // A latent native that keeps waiting inside an atomic section moves the
  // budget up to the count each time; the section limit never grows past
  // the one of the budget this run was given, so such a loop ends too.
  // Translated code of the block is made on the first run that binds it,
  // and used only while it matches what this run sees.
  if constexpr (STANDING) {
    StartNestedRun<false>(nullptr);
  } else {
    StartRunState(args.budget);
  }

  // A script function called through its fused call runs in this loop on
  // the call frame of its depth (see nestedCall): cur becomes the frame
  // (its caller's count and the call it goes on after wait in the caller's
  // run state), and the caller goes on after the call when the frame's
  // run ends. Should a native throw inside such a call, the frames this
  // loop runs end as the direct path's scopes end theirs.
  struct TUnwind {
    u32 floor;
    ~TUnwind() {
      if (CScriptCallFrame::g_Pool.depth > floor) EndNestedRunsAbove(floor);
    }
  };
  TUnwind unwind{CScriptCallFrame::g_Pool.depth};
  // The sleep value of a called script function's latent calls (dropped):
  // g_ScriptSleepOut while a frame above this interpreter runs.
  i32 nestedSleep = 0;

  // The interpreter whose code runs: this one, or a call frame of a script
  // function. What stays fixed while its code runs is read through it.
  CInterpreter* cur = this;
  u8* base = stack.base;
  u32 count = 0;
  u8 state = SCRIPT_RUNNING;
  // The instruction pointer lives here during the run; ip is brought up to
  // date before every handler call (natives may read it) and at the end.
  u8* pc = STANDING ? codeStart : ip;
  // The stack pointer too: handlers get it through stack around each call.
  u8* sp = stack.sp;
  u16 f = 0;
  u32 length = 0;
  i32 r = 0;
  // The script function a fused call runs here.
  TScriptBlock* callee = nullptr;

  // The chain of destructible values stays below the stack pointer: plain
  // pops must end at or above floor, the end of the topmost value (base when
  // there is none), so no push overwrites a heap index and destruction finds
  // every value. Only handlers change the chain.
  u8* floor = nullptr;
  // The helpers below take what changes during the run (the interpreter
  // whose code runs, its base, the positions) as arguments or read it where
  // they are expanded: a closure holding references to those variables
  // would keep them in memory for the whole loop.
#define ZV_SET_FLOOR() (floor = cur->stack.chainHead ? cur->stack.chainHead + SCRIPT_LINK_SIZE : base)
  // A standing frame is bound with an empty chain: the floor is the base.
  if constexpr (STANDING) {
    floor = base;
  } else {
    ZV_SET_FLOOR();
  }
  // Room for plain pops: floor is never above sp and never below base.
#define ZV_PLAIN_BYTES() (sp - floor)
  // The handler of slot f may pop and push as declared without leaving the stack.
  const auto slotFits = [handlers, slots](u16 slot, u32 used, u32 capacity) {
    if (slot >= SCRIPT_HANDLER_SLOTS) return false;
    const TScriptSlotInfo& si = slots[slot];
    return handlers[slot] && used >= si.pop && used - si.pop + si.push <= capacity;
  };
#define ZV_FITS(SLOT) slotFits((SLOT), static_cast<u32>(sp - base), cur->stackSize + 1)
  // A slot that fits pops plain values only above the chain, destructible
  // ones only where the chain holds values of their types.
  const auto slotChainFits = [slots, linkedArgs](u16 slot, const u8* head, const u8* top, const u8* plainFloor) {
    const TScriptSlotInfo& si = slots[slot];
    // Destructible arguments must be exactly where the chain holds them, even
    // above the floor: a handler popping plain bytes as such a value would
    // push its result where no room was counted.
    return si.linkedCount ? LinkedArgsFit(head, top, si, linkedArgs) : top - si.pop >= plainFloor;
  };
#define ZV_CHAIN_FITS(SLOT) slotChainFits((SLOT), cur->stack.chainHead, sp, floor)
  // A handler call: the positions brought up to date around it; answers
  // what the handler answered (also left in r).
#define ZV_CALL_HANDLER(SLOT, OPERAND) \
  (cur->stack.sp = sp, cur->ip = pc, r = handlers[SLOT](cur->stack, (OPERAND)), sp = cur->stack.sp, ZV_SET_FLOOR(), r)
#define ZV_JUMP_OK(TARGET) ((TARGET) >= cur->codeStart && (TARGET) <= cur->run.codeEnd)
  // ScriptRefAddress of the reference stored at `at`, with the common case of
  // a variable on the running interpreter's own stack answered without the cast.
  const auto refAddress = [](const CInterpreter* in, u8* stackBase, const u8* at, u32 size) -> u8* {
    const TScriptObjRef ref = ScriptRefRead(at);
    if (ref.handle != HANDLE_NONE && HandleGet(ref.handle) == &in->stackMemory) {
      return ref.offset > (in->stackSize + 1) || size > (in->stackSize + 1) - ref.offset ? nullptr : stackBase + ref.offset;
    }
    return ScriptRefAddress(ref, size);
  };
  // ScriptRefPlainAddress of the reference stored at `at`, for writing a plain
  // value of SIZE bytes: never into a destructible value, whose heap index
  // would be lost (the check is one compare while no such value lies above).
  const auto plainTarget = []<u32 SIZE>(const CInterpreter* in, u8* stackBase, const u8* plainFloor, const u8* at) -> u8* {
    const TScriptObjRef ref = ScriptRefRead(at);
    if (ref.handle != HANDLE_NONE && HandleGet(ref.handle) == &in->stackMemory) {
      if (ref.offset > (in->stackSize + 1) || SIZE > (in->stackSize + 1) - ref.offset) return nullptr;
      u8* to = stackBase + ref.offset;
      return to >= plainFloor || !ScriptStackOverlapsChain(in->stack, to, SIZE) ? to : nullptr;
    }
    return ScriptRefPlainAddress(ref, SIZE);
  };
  const auto intTarget = [plainTarget](const CInterpreter* in, u8* stackBase, const u8* plainFloor, const u8* at) {
    return plainTarget.template operator()<4>(in, stackBase, plainFloor, at);
  };
  // The fused operation starting at pc (set where ZV_GO finds one).
  TScriptFastOp* fusedOp = nullptr;

// The top of the loop: leave when the budget is spent outside an atomic
// section, else decode the next instruction.
#define ZV_DISPATCH()                                    \
  do {                                                   \
    if (count >= cur->run.budget && cur->atomicDepth == 0) goto leave; \
    ZV_GO();                                             \
  } while (0)
// After an instruction: count it, break an atomic section that ran too long,
// finish at the end of the code, else go on.
#define ZV_NEXT()                        \
  do {                                   \
    ++count;                             \
    if (count >= cur->run.checkAt) goto checked;  \
    if (pc == cur->run.codeEnd) goto finished;    \
    ZV_GO();                             \
  } while (0)
// Decode at pc: the fused operation that starts there, else the instruction.
#define ZV_GO()                                       \
  do {                                                \
    if (const u32* const opAt = cur->run.fastAt) {    \
      if (const u32 index = opAt[pc - cur->codeStart]) { \
        fusedOp = cur->run.fastOps + index;           \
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
// What the steps of straight pushes do, from the operation's own fields
// (their line left to the caller): the result's reference where they push
// one, the argument (a variable plus or minus a literal, wrapping as
// ScriptIntWrapAdd) and the literal its sum left above it; pc and fusedOp
// on the call after them (marked here), which their range checked
// (callChecked): the caller goes on at nativeCallChecked. VALUE: the
// variable's value as a u32 (where the caller holds it, else read at a.st).
// The fields are read before the stack is written (its stores could alias
// the operation).
#define ZV_STRAIGHT_PUSHES(OP, VALUE)                                                                 \
  do {                                                                                                \
    const TScriptFastOp* const straightOp = (OP);                                                     \
    const bool pushRef = straightOp->pushRef;                                                         \
    const u32 refTarget = straightOp->target;                                                         \
    const u32 pushedSum = static_cast<u32>(straightOp->a.literal) + (VALUE);                          \
    count += straightOp->count;                                                                       \
    pc = cur->codeStart + straightOp->next;                                                           \
    fusedOp = straightOp->nextOp;                                                                     \
    if (pushRef) {                                                                                    \
      ScriptRefWrite(sp, TScriptObjRef{cur->stack.stackHandle, refTarget});                           \
      sp += SCRIPT_REF_SIZE;                                                                          \
    }                                                                                                 \
    /* The sum straight from its register (the call's frame reads it next); the */                  \
    /* literal read after it, so that the two are not merged into one store. */                       \
    std::memcpy(sp, &pushedSum, 4);                                                                   \
    std::memcpy(sp + 4, &straightOp->b.literal, 4);                                                   \
    sp += 4;                                                                                          \
    if (!(*pc & SCRIPT_OP_EXECUTED)) *pc = static_cast<u8>(*pc | SCRIPT_OP_EXECUTED);                 \
  } while (0)
// A script function's run ended (in any state): its result goes where the
// caller's parameters were, the frame ends and the caller goes on after its
// call. The frame's positions and end state are not written back: ending
// the frame rewinds them and nothing reads them before. CHAIN_EMPTY: no
// value was pushed on the frame's chain (no handler ran on it), so ending
// it tests only its marks. The call's shape is the block's (both ways in tested it): its high half is
// the result's bytes. (The call is read again at the end: kept across the
// frame's end, it would wait in memory.) The caller's stack fault stands as
// it was at the call: only the frame's stack was handed to handlers since.
#define ZV_NESTED_RETURN(CHAIN_EMPTY)                                                     \
  do {                                                                                    \
    CInterpreter* const caller = cur->run.caller;                                         \
    const u32 resultBytes = static_cast<u32>(caller->run.resume->callShape >> 32);        \
    sp = caller->stack.sp;                                                                \
    ScriptCopySmall(sp, base, resultBytes);                                               \
    sp += resultBytes;                                                                    \
    EndNestedRun<CHAIN_EMPTY>(cur);                                                       \
    cur = caller;                                                                         \
    base = cur->stack.base;                                                               \
    ZV_SET_FLOOR();                                                                       \
    count = cur->run.count + 1;                                                           \
    state = SCRIPT_RUNNING;                                                               \
    /* Only the interpreter the loop was started on has no caller. */                     \
    if (!cur->run.caller) g_ScriptSleepOut = sleep;                                       \
    const TScriptFastOp* const call = cur->run.resume;                                    \
    pc = cur->codeStart + call->next;                                                     \
    if (count >= cur->run.checkAt) goto checked;                                          \
    fusedOp = call->nextOp;                                                               \
    goto* FUSED[fusedOp->kind | call->nextChecked];                                       \
  } while (0)
// Past the instruction of fixed length at pc, then on.
#define ZV_SKIP(NAME)                 \
  do {                                \
    pc += ScriptOpLength(OP_##NAME);  \
    ZV_NEXT();                        \
  } while (0)

  if constexpr (STANDING) {
    // As a script function's fused call enters its frame (see nestedCall):
    // at the fused operation that starts the code, past its checks where
    // they stand.
    fusedOp = run.entryOp;
    if (fusedOp->entryChecked && !(fusedOp->kind & SCRIPT_FAST_UNMARKED)) goto fusedStoreBranchChecked;
    ZV_GO_OP(fusedOp);
  } else {
    // A run from the start given a budget goes on at the fused operation
    // there, worked out with the run's code (one that finishes a run of no
    // code); a slice resumed elsewhere looks its place up.
    if (pc == codeStart && args.budget != 0) ZV_GO_OP(run.entryOp);
  }
  // Also true when an earlier slice ended right after a final END.
  if (pc == cur->run.codeEnd) goto finished;
  if (count >= cur->run.budget && cur->atomicDepth == 0) goto leave;
  ZV_GO();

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
  if (!ZV_FITS(f)) goto bad;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_CONSTRUCT)) {
    PushRaw<i32>(sp, 0);
  } else {
    if (ZV_CALL_HANDLER(f, nullptr) == SCRIPT_STOP) goto stop;
  }
  ZV_SKIP(CONS_V);
ZV_OP(CONS_I):
  f = ScriptLoad<u16>(pc + 1);
  if (!ZV_FITS(f)) goto bad;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_LITERAL)) {
    PushRaw(sp, ScriptLoad<i32>(pc + 3));
  } else {
    (void)ZV_CALL_HANDLER(f, pc + 3);
  }
  ZV_SKIP(CONS_I);
ZV_OP(CONS_F):
  f = ScriptLoad<u16>(pc + 1);
  if (!ZV_FITS(f)) goto bad;
  (void)ZV_CALL_HANDLER(f, pc + 3);
  ZV_SKIP(CONS_F);
ZV_OP(CONS_S):
  f = ScriptLoad<u16>(pc + 1);
  if (!ZV_FITS(f)) goto bad;
  (void)ZV_CALL_HANDLER(f, pc + 3);
  // The text ends at its first NUL, as for the verifier.
  pc += 4 + std::strlen(reinterpret_cast<const char*>(pc + 3));
  ZV_NEXT();
ZV_OP(CONS_B):
  f = ScriptLoad<u16>(pc + 1);
  if (!ZV_FITS(f)) goto bad;
  (void)ZV_CALL_HANDLER(f, pc + 3);
  ZV_SKIP(CONS_B);
ZV_OP(CONS_A): {
  f = ScriptLoad<u16>(pc + 1);
  const u32 st = ScriptLoad<u32>(pc + 3);
  if (!ZV_FITS(f) || st > (cur->stackSize + 1) || slots[f].push > (cur->stackSize + 1) - st) goto bad;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_COPY)) {
    std::memmove(sp, base + st, 4);
    sp += 4;
  } else if (inlineOps[f] == static_cast<u8>(EInline::COPY_8) && slots[f].pop == 0 && slots[f].push == 8) {
    std::memmove(sp, base + st, 8);
    sp += 8;
  } else {
    if (ZV_CALL_HANDLER(f, base + st) == SCRIPT_STOP) goto stop;
  }
  ZV_SKIP(CONS_A);
}
ZV_OP(JUMP): {
  u8* target = pc + ScriptOpLength(OP_JUMP) + ScriptLoad<i32>(pc + 1);
  if (!ZV_JUMP_OK(target)) goto bad;
  pc = target;
  ZV_NEXT();
}
ZV_OP(JFALSE): {
  f = ScriptLoad<u16>(pc + 1);
  u8* target = pc + ScriptOpLength(OP_JFALSE) + ScriptLoad<i32>(pc + 3);
  if (!ZV_FITS(f) || !ZV_CHAIN_FITS(f) || !ZV_JUMP_OK(target)) goto bad;
  const u8 kind = inlineOps[f];
  if (kind == static_cast<u8>(EInline::BOOL_TRUTH)) {
    r = (*--sp != 0) ? 1 : 0;
  } else if (kind == static_cast<u8>(EInline::INT_TRUTH)) {
    r = PopRaw<i32>(sp) != 0 ? 1 : 0;
  } else {
    r = ZV_CALL_HANDLER(f, nullptr);
  }
  pc = r == 0 ? target : pc + ScriptOpLength(OP_JFALSE);
  ZV_NEXT();
}
ZV_OP(END):
  // END counts like any instruction, then the run is finished.
  pc += ScriptOpLength(OP_END);
  ++count;
  if (count > cur->run.limit) goto overLimit;
  goto finished;
ZV_OP(SRC_LINE):
  cur->srcLine = ScriptLoad<i32>(pc + 1);
  g_ScriptTrace.Record(cur->block, cur->srcLine);
  ZV_SKIP(SRC_LINE);
ZV_OP(DEREF): {
  f = ScriptLoad<u16>(pc + 1);
  if (ZV_PLAIN_BYTES() < static_cast<ptrdiff_t>(SCRIPT_REF_SIZE)) goto bad;
  sp -= SCRIPT_REF_SIZE;
  if (!ZV_FITS(f)) goto bad;
  const u8* at = refAddress(cur, base, sp, slots[f].sourceBytes);
  if (!at) goto stop;
  if (inlineOps[f] == static_cast<u8>(EInline::INT_COPY)) {
    std::memmove(sp, at, 4);
    sp += 4;
  } else {
    if (ZV_CALL_HANDLER(f, at) == SCRIPT_STOP) goto stop;
  }
  ZV_SKIP(DEREF);
}
ZV_OP(NULL_INSTR):
  ZV_SKIP(NULL_INSTR);
ZV_OP(ENTERAS):
  if (cur->atomicDepth != 0xFFFF) ++cur->atomicDepth;
  cur->endMarks |= END_LEFT_STATE;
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
    cur->endMarks |= END_LEFT_STATE;
    // Fresh state bytes start zeroed: nothing reaches a native uninitialised.
    std::memset(sp, 0, stateSize);
    sp += stateSize;
    sp[-1] = 1;
  }
  if (!ZV_FITS(f) || slots[f].kind != EScriptSlotKind::LATENT || !ZV_CHAIN_FITS(f)) goto bad;
  r = ZV_CALL_HANDLER(f, nullptr);
  if (cur->stack.fault) goto bad;
  if (r == SCRIPT_CONTINUE) {
    cur->pending = nullptr;
    pc += ScriptOpLength(OP_LATENT_CALL);
  } else if (r == SCRIPT_LATENT_WAIT) {
    cur->stack.chainHead = head;
    ZV_SET_FLOOR();
    cur->run.budget = count;
    cur->run.limit = AtomicLimit(count, cur->run.givenBudget);
    cur->run.checkAt = CheckFrom(count, cur->run.limit);
    cur->ForgetStanding();
  } else if (r == SCRIPT_STOP) {
    cur->pending = nullptr;
    goto stop;
  } else if (r == SCRIPT_LATENT_SUSPEND) {
    pc += ScriptOpLength(OP_LATENT_CALL);
    cur->pending = nullptr;
    *g_ScriptSleepOut = -1;
    cur->run.budget = count;
    cur->run.limit = AtomicLimit(count, cur->run.givenBudget);
    cur->run.checkAt = CheckFrom(count, cur->run.limit);
    cur->ForgetStanding();
  }
  ZV_NEXT();
}
op_JFALSE_BOOL:
op_JFALSE_INT: {
  const u32 size = *pc == OP_JFALSE_BOOL ? 1 : 4;
  static_assert(ScriptOpLength(OP_JFALSE_BOOL) == ScriptOpLength(OP_JFALSE_INT));
  u8* target = pc + ScriptOpLength(OP_JFALSE_BOOL) + ScriptLoad<i32>(pc + 3);
  if (ZV_PLAIN_BYTES() < static_cast<ptrdiff_t>(size) || !ZV_JUMP_OK(target)) goto bad;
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
    if (si.pop == 4 && si.push == 0 && si.linkedCount == 0 && ZV_PLAIN_BYTES() >= 4) {
      sp -= 4;
      pc += length;
      ZV_NEXT();
    }
  }
  if (!ZV_FITS(f) || !ZV_CHAIN_FITS(f)) goto bad;
  switch (static_cast<EInline>(inlineOps[f])) {
    case EInline::INT_DESTROY:
      sp -= 4;
      pc += length;
      ZV_NEXT();
    case EInline::INT_ASSIGN: {
      const i32 v = PopRaw<i32>(sp);
      sp -= SCRIPT_REF_SIZE;
      if (u8* at = intTarget(cur, base, floor, sp)) std::memcpy(at, &v, 4);
      pc += length;
      ZV_NEXT();
    }
    case EInline::INT_ADD_ASSIGN:
    case EInline::INT_SUB_ASSIGN: {
      const bool add = inlineOps[f] == static_cast<u8>(EInline::INT_ADD_ASSIGN);
      const i32 v = PopRaw<i32>(sp);
      sp -= SCRIPT_REF_SIZE;
      i32 result = 0;
      if (u8* at = intTarget(cur, base, floor, sp)) {
        result = add ? ScriptIntWrapAdd(ScriptLoad<i32>(at), v) : ScriptIntWrapSub(ScriptLoad<i32>(at), v);
        std::memcpy(at, &result, 4);
      }
      PushRaw(sp, result);
      pc += length;
      ZV_NEXT();
    }
    case EInline::POINT_ASSIGN: {
      // As RawAssign<8>: the value above the reference, stored where it resolves.
      const TScriptSlotInfo& si = slots[f];
      if (si.pop != SCRIPT_REF_SIZE + 8 || si.push != 0) break;
      sp -= SCRIPT_REF_SIZE + 8;
      if (u8* at = plainTarget.template operator()<8>(cur, base, floor, sp)) std::memmove(at, sp + SCRIPT_REF_SIZE, 8);
      pc += length;
      ZV_NEXT();
    }
    case EInline::POINT_X:
    case EInline::POINT_Y: {
      // A point's x then y: the field moved down to where the point began.
      const TScriptSlotInfo& si = slots[f];
      if (si.pop != 8 || si.push != 4) break;
      sp -= 8;
      if (inlineOps[f] == static_cast<u8>(EInline::POINT_Y)) std::memmove(sp, sp + 4, 4);
      sp += 4;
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
  r = ZV_CALL_HANDLER(f, nullptr);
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
  if (ScriptFastFitsBudget(count, op->count, cur->run.checkAt)) {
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
  if (ScriptFastFitsBudget(count, op->count, cur->run.checkAt) && static_cast<u32>(sp - base) - op->spMin <= op->spSpan &&
      sp - op->spMin >= floor) {
    // Its instructions are marked last, once the values are stored: nothing
    // of the operation is then kept across that (rare) call.
    if (op->store != EInline::NONE) {
      // The reference lies below the int (with + - *, below the int under
      // it too): the bytes the operation reads, spMin, down.
      const TScriptObjRef ref = ScriptRefRead(sp - op->spMin);
      if (ref.handle == HANDLE_NONE || HandleGet(ref.handle) != &cur->stackMemory || ref.offset > (cur->stackSize + 1) - 4) {
        goto* DISPATCH[*pc];
      }
      u8* const to = base + ref.offset;
      if (to < floor && ScriptStackOverlapsChain(cur->stack, to, 4)) goto* DISPATCH[*pc];
      i32 a = ScriptLoad<i32>(sp - 4);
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
      if (op->kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(*op, *cur->run.fastCode, cur->codeStart);
      count += op->count;
      pc = cur->codeStart + op->next;
      if (op->endsRun) goto finished;
      ZV_GO_OP(op->nextOp);
    }
    script_fast_detail::TBranchValues test;
    test.a = ScriptLoad<i32>(sp - 4);
    test.b = script_fast_detail::FastValue(base, op->b);
    test.truth = (op->compareBits >> ((test.a >= test.b) + (test.a > test.b))) & 1;
    sp -= 4;
    script_fast_detail::BranchTemps(sp, test);
    if (op->kind & SCRIPT_FAST_UNMARKED) ScriptFastCodeMark(*op, *cur->run.fastCode, cur->codeStart);
    count += op->count;
    pc = cur->codeStart + (test.truth ? op->next : op->taken);
    ZV_GO_OP(test.truth ? op->nextOp : op->takenOp);
  }
  goto* DISPATCH[*pc];
}
fusedResultReturned: {
  // The RESULT after a script function's call run here, marked, of the form
  // f(a) + f(b) stored: the int the call left + - * the int below it, "="
  // through the reference below those. Checked as fusedResult checks it;
  // the fields are read before the stack is written.
  const TScriptFastOp* const op = fusedOp;
  const u32 spMin = op->spMin;
  // The budget and range tests joined (floor is never above sp).
  if ((ScriptFastFitsBudget(count, op->count, cur->run.checkAt) & (static_cast<u32>(sp - base) - spMin <= op->spSpan) &
       (static_cast<u32>(sp - floor) >= spMin)) == 0) {
    goto* DISPATCH[*pc];
  }
  // The reference and the first two bytes of the int above it, read as one;
  // HANDLE_NONE names no object (its entry in the table stays null).
  static_assert(SCRIPT_REF_SIZE == 6);
  u64 refBytes = 0;
  std::memcpy(&refBytes, sp - spMin, 8);
  const u32 refOffset = static_cast<u32>(refBytes >> 16);
  if ((HandleGet(static_cast<THandle>(refBytes)) != &cur->stackMemory) | (refOffset > (cur->stackSize + 1) - 4)) {
    goto* DISPATCH[*pc];
  }
  u8* const to = base + refOffset;
  if (to < floor && ScriptStackOverlapsChain(cur->stack, to, 4)) goto* DISPATCH[*pc];
  const bool endsRun = op->endsRun;
  CInterpreter* const caller = cur->run.caller;
  const i32 a = ScriptIntArith(op->arith, ScriptLoad<i32>(sp - 8), ScriptLoad<i32>(sp - 4));
  // A call frame's run that ends here goes back to its caller: the frame's
  // count and positions are not read again.
  if (endsRun & (caller != nullptr)) {
    std::memcpy(sp - 8, &a, 4);
    std::memcpy(to, &a, 4);
    goto nestedReturn;
  }
  count += op->count;
  pc = cur->codeStart + op->next;
  fusedOp = op->nextOp;
  std::memcpy(sp - 8, &a, 4);
  std::memcpy(to, &a, 4);
  sp -= spMin;
  if (endsRun) goto finished;
  ZV_GO_OP(fusedOp);
}
fusedStoreBranch:
  // A lone store, a store and its loop's compare and branch, or a lone
  // compare and branch (a script's if, the step of a loop that calls
  // natives) run here, as ScriptRunFused would run them: within the
  // budget's room, operands below the stack pointer, temporaries above
  // it, an int target on this stack outside every destructible value.
  if (!ScriptFastFitsBudget(count, fusedOp->reach, cur->run.checkAt) ||
      static_cast<u32>(sp - base) - fusedOp->spMin > fusedOp->spSpan) {
    goto fusedOut;
  }
fusedStoreBranchChecked: {
  // Budget and stack range checked (above, by the call that entered it or
  // by the compare and branch that led here).
  namespace fd = script_fast_detail;
  const TScriptFastOp* const op = fusedOp;
  const u8 kind = op->kind;
  const bool store = kind != static_cast<u8>(EScriptFastKind::BRANCH);
  {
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
    fusedOp = test.truth ? branch->nextOp : branch->takenOp;
    goto* FUSED[fusedOp->kind | (test.truth ? branch->nextChecked : branch->takenChecked)];
  }
}
fusedEntryCompare: {
  // A call frame's first operation as its call enters it: an int variable
  // compared with a literal and branched on, its checks standing (see
  // nestedCall). Its way to a lone "=" that ends the run (return n) goes
  // back to the caller from here: the frame was just bound, its chain is
  // empty and no handler ran since, so a stack handle it took names its
  // stack. What its ways are is one field (entryWays), their marks and the
  // handle tested with it in one go.
  const TScriptFastOp* const op = fusedOp;
  const u8 ways = op->entryWays;
  script_fast_detail::TBranchValues test;
  // Read below the stack pointer, which the loop holds, rather than above
  // the base: the branch's answer then waits on fewer loads.
  test.a = ScriptLoad<i32>(sp - op->entryDepth);
  test.truth = static_cast<u32>(test.a) - op->truthLow <= op->truthSpan;
  if (test.truth) {
    const TScriptFastOp* const way = op->nextOp;
    const THandle handle = cur->stack.stackHandle;
    if ((((ways & SCRIPT_FAST_ENTRY_RETURNS) ^ SCRIPT_FAST_ENTRY_RETURNS) | (way->kind & SCRIPT_FAST_UNMARKED) |
         (handle == HANDLE_NONE)) == 0) {
      // The store's temporaries (reference and value) cover the compare's,
      // and the frame's line, count and positions are not read again: only
      // the store and the trace's two lines are left to write (the stack
      // first: the trace's rare wrap is a call).
      static_assert(SCRIPT_REF_SIZE + 4 >= 8);
      const i32 v = script_fast_detail::FastValue(base, way->a);
      const u32 target = way->target;
      const i32 firstLine = op->line;
      const i32 secondLine = way->line;
      ScriptRefWrite(sp, TScriptObjRef{handle, target});
      std::memcpy(sp + SCRIPT_REF_SIZE, &v, 4);
      std::memcpy(base + target, &v, 4);
      if (ways & SCRIPT_FAST_ENTRY_RETURN_LINES) {
        g_ScriptTrace.RecordTwo(cur->block, firstLine, secondLine);
      } else if (op->hasLine | way->hasLine) {
        g_ScriptTrace.Record(cur->block, op->hasLine ? firstLine : secondLine);
      }
      ZV_NESTED_RETURN(true);
    }
    test.b = op->b.literal;
    if (op->hasLine) {
      cur->srcLine = op->line;
      g_ScriptTrace.Record(cur->block, cur->srcLine);
    }
    script_fast_detail::BranchTemps(sp, test);
    count += op->count;
    pc = cur->codeStart + op->next;
    fusedOp = op->nextOp;
    goto* FUSED[fusedOp->kind | op->nextChecked];
  }
  TScriptFastOp* const way = op->takenOp;
  if ((((ways & SCRIPT_FAST_ENTRY_STRAIGHT_LINES) ^ SCRIPT_FAST_ENTRY_STRAIGHT_LINES) |
       (way->kind ^ static_cast<u8>(EScriptFastKind::PUSHES))) == 0) {
    // Straight pushes with a line of their own, marked, run past their
    // checks (the compare answered them): both lines recorded together.
    // Their bytes cover the compare's temporaries (at least the argument
    // and the literal above it), so those are not written.
    static_assert(4 + 4 >= 8);
    const i32 firstLine = op->line;
    const i32 secondLine = way->line;
    count += op->count;
    ZV_STRAIGHT_PUSHES(way, (ways & SCRIPT_FAST_ENTRY_STRAIGHT_SAME) ? static_cast<u32>(test.a)
                                                                     : ScriptLoad<u32>(base + way->a.st));
    cur->srcLine = secondLine;
    g_ScriptTrace.RecordTwo(cur->block, firstLine, secondLine);
    goto nativeCallChecked;
  }
  test.b = op->b.literal;
  if (op->hasLine) {
    cur->srcLine = op->line;
    g_ScriptTrace.Record(cur->block, cur->srcLine);
  }
  script_fast_detail::BranchTemps(sp, test);
  count += op->count;
  pc = cur->codeStart + op->taken;
  fusedOp = way;
  goto* FUSED[fusedOp->kind | op->takenChecked];
}
fusedPlainStoreChecked: {
  // A lone "=" of one operand a compare and branch led to, its budget and
  // stack range checked there: the rest of the store's checks, then its value
  // is all it reads and leaves.
  const TScriptFastOp* const op = fusedOp;
  u8* const to = base + op->target;
  const THandle handle = cur->stack.stackHandle;
  if (handle == HANDLE_NONE || HandleGet(handle) != &cur->stackMemory ||
      (to < floor && ScriptStackOverlapsChain(cur->stack, to, 4))) {
    goto fusedOut;
  }
  script_fast_detail::PlainStoreRun(base, sp, to, handle, *op, cur->block, cur->srcLine);
  count += op->count;
  pc = cur->codeStart + op->next;
  if (op->endsRun) goto finished;
  ZV_GO_OP(op->nextOp);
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
    fused.fastCode = cur->run.fastCode;
    fused.sp = sp;
    fused.count = count;
    fused.srcLine = cur->srcLine;
    fused.checkAt = cur->run.checkAt;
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
  // Pushes before a call: run as steps when they may run here (the table
  // of fused kinds enters at fusedPushesOp, the kind known).
  if (fusedOp->kind == static_cast<u8>(EScriptFastKind::PUSHES)) {
  fusedPushesOp:
    if (ScriptPushesFit(*fusedOp, count, cur->run.checkAt, static_cast<u32>(sp - base))) {
    fusedPushesChecked:
      // Budget and stack room checked (above, or by the compare and branch that led here).
      const TScriptFastOp* const pushes = fusedOp;
      sp = ScriptRunPushSteps(static_cast<const TScriptFastStep*>(pushes->operand), sp, base, cur->stack.stackHandle,
                              cur->block, cur->srcLine);
      count += pushes->count;
      pc = cur->codeStart + pushes->next;
      if (pushes->callChecked) {
        // The call after them, its stack checks answered by the pushes' range.
        fusedOp = pushes->nextOp;
        if (!(*pc & SCRIPT_OP_EXECUTED)) *pc = static_cast<u8>(*pc | SCRIPT_OP_EXECUTED);
        goto nativeCallChecked;
      }
      ZV_GO_OP(pushes->nextOp);
    }
    goto* DISPATCH[*pc];
  }
  if (fusedOp->kind == static_cast<u8>(EScriptFastKind::CALL)) goto nativeCall;
  goto* DISPATCH[*pc];
fusedStraightPushes:
  // Straight pushes after a script function's call: the checks of the steps' way.
  if (!ScriptPushesFit(*fusedOp, count, cur->run.checkAt, static_cast<u32>(sp - base))) goto* DISPATCH[*pc];
fusedStraightPushesChecked: {
  // What the steps of its FORM do (ZV_STRAIGHT_PUSHES).
  const TScriptFastOp* const pushes = fusedOp;
  const bool hasLine = pushes->hasLine;
  const i32 line = pushes->line;
  ZV_STRAIGHT_PUSHES(pushes, ScriptLoad<u32>(base + pushes->a.st));
  if (hasLine) {
    cur->srcLine = line;
    g_ScriptTrace.Record(cur->block, line);
  }
  goto nativeCallChecked;
}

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
}
nativeCallChecked:
  // The call marked and its stack checked (here above or by the pushes before it).
  if (fusedOp->operand) {
    // A script function's call (the only kind translated with an operand,
    // ScriptFunctionSlotNative's slot entry): run here (nestedCall) when the
    // native would run it on its direct path with the slot's stack effect
    // (the check above found room for that: the block's shape being the
    // slot's tells it all); any other call goes through the native, which
    // runs or refuses it.
    callee = *static_cast<TScriptBlock* const*>(fusedOp->operand);
    if (CScriptCallFrame::HasRoom()) {
      // Most calls find the frame of their depth standing for the block
      // (it ran it last and nothing changed since): it binds again without
      // looking the block's record up, nor its run code (see nestedCall).
      CInterpreter* const frame = CScriptCallFrame::PeekWithRoom();
      if (frame && frame->StandsForCall(callee, fusedOp->callShape, cur->vm)) [[likely]] {
        // The call shape, the slot's, tells the bytes the block pops and pushes.
        const TScriptFastOp* const c = fusedOp;
        // The caller as the native leaves it during the call: its parameters popped.
        sp -= static_cast<u32>(c->callShape);
        cur->stack.sp = sp;
        cur->ip = pc;
        // What the caller goes on from is stored first: the binding then
        // keeps fewer values live.
        cur->run.count = count;
        cur->run.resume = c;
        frame->run.caller = cur;
        ++CScriptCallFrame::g_Pool.depth;
        base = floor = frame->BindStanding(sp, sp);
        g_ScriptSleepOut = &nestedSleep;
        cur = frame;
        goto nestedEnter;
      }
      if (callee) goto nestedCall;
    }
  }
nativeHandlerCall: {
  const TScriptFastOp* const c = fusedOp;
  // As callHandler, with the handler (and operand) the translation looked up.
  cur->stack.sp = sp;
  cur->ip = pc;
  r = c->handler(cur->stack, c->operand);
  sp = cur->stack.sp;
  ZV_SET_FLOOR();
  if (cur->stack.fault) goto bad;
  if (r == SCRIPT_CONTINUE) {
    pc = cur->codeStart + c->next;
    ++count;
    if (count >= cur->run.checkAt) goto checked;
    ZV_GO_OP(c->nextOp);
  }
  if (r == SCRIPT_STOP) goto stop;
  ZV_NEXT();
}

checked:
  // The budget is spent or the atomic limit is near: the full order of tests.
  if (count > cur->run.limit) goto overLimit;
  if (pc == cur->run.codeEnd) goto finished;
  ZV_DISPATCH();

nestedCall: {
  // What ScriptFunctionSlotNative does, with the called block run in this
  // loop on the call frame of its depth (taken, bound and ended as the
  // direct path does it) instead of in a Run of its own. The frame runs with
  // the budget of a synchronous run and a count of its own. Here the frame
  // does not stand for the block (nativeCallChecked binds one that does):
  // the block's record is looked up for this VM, the frame taken (made when
  // new) and bound as any binding. Reached only while the pool HasRoom.
  const TScriptFastOp* const c = fusedOp;
  CInterpreter* frame = nullptr;
  TScriptBlockDerived* const d = ScriptBlockDerivedFor(cur->vm, callee);
  // A block of another shape: the native runs or refuses it.
  if (!d || d->directShape != c->callShape) goto nativeHandlerCall;
  sp -= d->directParamBytes;
  cur->stack.sp = sp;
  cur->ip = pc;
  if (!BeginNestedCall(cur->vm, callee, d, sp, frame)) [[unlikely]] {
    // Not bound: no run, a zero result.
    std::memset(sp, 0, d->directResultBytes);
    sp += d->directResultBytes;
    EndNestedCall(frame);
    ZV_SET_FLOOR();
    pc = cur->codeStart + c->next;
    ++count;
    if (count >= cur->run.checkAt) goto checked;
    ZV_GO_OP(c->nextOp);
  }
  frame->StartNestedRun(cur);
  g_ScriptSleepOut = &nestedSleep;
  cur->run.count = count;
  cur->run.resume = c;
  cur = frame;
  // Bound with an empty chain: the floor is the base.
  base = floor = frame->stack.base;
  sp = frame->stack.sp;
}
nestedEnter:
  pc = cur->codeStart;
  count = 0;
  fusedOp = cur->run.entryOp;
  // A marked store or compare whose range holds the depth the frame starts
  // at: its checks stand (a count of 0 leaves the synchronous budget room
  // for any operation).
  static_assert(NESTED_CHECK_AT > 0xFF);
  goto* FUSED[fusedOp->kind | fusedOp->entryChecked];

invalid:
  cur->error = ERR_INVALID_COP;
  state = SCRIPT_ERROR;
  goto leave;
finished:
  // A script function's run that finished goes straight back to its caller.
  if (cur->run.caller) goto nestedReturn;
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
  if (cur->run.caller) {
    // Whatever error ended the frame's run ends with it.
    cur->error = nullptr;
  nestedReturn:
    ZV_NESTED_RETURN(false);
  }
#undef ZV_SKIP
#undef ZV_NESTED_RETURN
#undef ZV_STRAIGHT_PUSHES
#undef ZV_OP
#undef ZV_GO_OP
#undef ZV_NEXT
#undef ZV_GO
#undef ZV_DISPATCH
#undef ZV_JUMP_OK
#undef ZV_CALL_HANDLER
#undef ZV_CHAIN_FITS
#undef ZV_FITS
#undef ZV_PLAIN_BYTES
#undef ZV_SET_FLOOR
  // Every frame this loop ran ended on the way here (a frame's run goes
  // back to its caller): the scope has nothing left to end.
  unwind.floor = ~u32{0};
  // A standing frame's positions and end state are not written back: the
  // direct path reads only its result before ending it.
  if constexpr (!STANDING) {
    cur->stack.sp = sp;
    cur->ip = pc;
    cur->endState = state;
  }
  return count;
}

u32 CInterpreter::Run(u32 budget, i32* sleepOut, [[maybe_unused]] u32* hash) {
  return RunLoop<TRunAny>({budget, sleepOut});
}

u32 CInterpreter::RunStanding() { return RunLoop<TRunStanding>({}); }
