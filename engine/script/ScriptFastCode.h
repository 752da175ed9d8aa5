#pragma once

#include <cstring>
#include <vector>

#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/TScriptBlock.h"

class CScriptVM;
struct TScriptBlock;
struct TScriptBlockDerived;

// Translated code: at instruction starts of a block, fused operations that
// stand for a short run of bytecode instructions (int compare and branch,
// int stores, int arithmetic, pushes before a call), and native calls with
// their slot's checks worked out. The interpreter runs a fused operation only
// when its effect equals running its instructions one by one (budget left,
// stack room, operands below the stack pointer, the target outside every
// destructible value, its own stack handle); otherwise, and wherever no fused
// operation starts, it runs the bytecode instruction. Made for one VM state:
// the inline kinds and stack effects of the handler slots are baked in.

// The kinds of fused operation, one line a kind: its name, how ScriptRunFused
// runs it once marked (OWN: code of its own; NONE: not in there, the
// interpreter runs it), what it does while some of its opcodes lack their
// executed mark (MARK: checks, then marks them all and runs; SELF: its own
// code marks them once its checks passed; PARTS: its parts run on their own
// until all are marked; OUT: left to the interpreter), and whether marking checks its int store target
// first. The list generates the enum and ScriptRunFused's dispatch table.
#define ZV_SCRIPT_FAST_KINDS(X)                                                                               \
  X(NONE, OWN, MARK, false)        /* no fused operation here: the instruction runs on its own */             \
  X(FINISH, OWN, MARK, false)      /* the end of the code: the run is finished */                             \
  X(JUMP, OWN, MARK, false)        /* JUMP to an instruction start */                                         \
  X(BRANCH, OWN, MARK, false)      /* two int operands, a compare, JFALSE on the bool */                      \
  X(STORE, OWN, MARK, true)        /* PUSH_A t, an int operand (or two and + - *), then "=", or "+=" / "-="   \
                                      and the drop of its result */                                           \
  X(STORE_BRANCH, OWN, MARK, true) /* STORE (with its JUMP), then the BRANCH where it goes on, then maybe a   \
                                      STORE */                                                                \
  X(LOOP, OWN, MARK, true)         /* STORE_BRANCH whose STORE after the BRANCH goes on at itself: a loop of  \
                                      one body store */                                                       \
  X(PUSHES, OWN, MARK, false)      /* SRC_LINE, PUSH_A, int operands (a new int variable's zero too) and      \
                                      + - * on two of them, in any order (before a call) */                   \
  X(CALL, NONE, MARK, false)       /* CALL / DBG_CALL of a native handler: its checks from the stack pointer, \
                                      then the call */                                                        \
  X(ELEM_STORE, OWN, SELF, false)  /* STORE whose target or operands are IntArray elements (see               \
                                      TScriptFastElem) */                                                     \
  X(ELEM_LOOP, OWN, MARK, true)    /* STORE_BRANCH whose BRANCH leads to an ELEM_STORE that goes on at it:    \
                                      the loop's rounds */                                                    \
  X(SEQ, OWN, PARTS, false)        /* STORE and ELEM_STORE operations that go on at each other, maybe a       \
                                      BRANCH last: one dispatch (with fixed arrays, whole rounds through the  \
                                      BRANCH or a loop step: see SeqRun) */                                   \
  X(STR_BRANCH, OWN, SELF, false)  /* a StrArray element "==" / "!=" a str literal, JFALSE on the bool */     \
  X(STR_LOOP, OWN, MARK, true)     /* STORE_BRANCH whose BRANCH leads to a STR_BRANCH that goes on at it,     \
                                      maybe through a STORE */                                                \
  X(STR_STORE, OWN, SELF, false)   /* a str literal stored into a StrArray element */                         \
  X(RESULT, NONE, OUT, false)      /* the int a native left on the stack (maybe + - * with the int below      \
                                      it first): "=" (or "+=" / "-=" and the drop) through the reference      \
                                      below, or (alone) compared with an int operand and JFALSE on the bool;  \
                                      the interpreter runs and marks it */                                    \
  X(MAP_BRANCH, OWN, SELF, false)  /* the StrMap element of a name built from a str literal or variable and   \
                                      an int operand (m["k" + i]) "==" / "!=" a str literal, JFALSE */        \
  X(MAP_STORE, OWN, SELF, false)   /* a str literal stored into the StrMap element of such a name */         \
  X(ROUNDS, OWN, MARK, false)      /* a loop's rounds from the first operation of its body: the int and      \
                                      element stores, compares and branches and jumps of every way through   \
                                      the body as nodes (see TScriptFastNode); stands in for that operation */

enum class EScriptFastKind : u8 {
#define ZV_FAST_KIND_ENUM(NAME, RUN, UNMARKED, MARK_TARGET) NAME,
  ZV_SCRIPT_FAST_KINDS(ZV_FAST_KIND_ENUM)
#undef ZV_FAST_KIND_ENUM
};
#define ZV_FAST_KIND_ONE(NAME, RUN, UNMARKED, MARK_TARGET) +1
inline constexpr u32 SCRIPT_FAST_KIND_COUNT = 0 ZV_SCRIPT_FAST_KINDS(ZV_FAST_KIND_ONE);
#undef ZV_FAST_KIND_ONE
// Per kind: whether marking its opcodes checks its int store target first.
inline constexpr bool SCRIPT_FAST_MARK_CHECKS_TARGET[] = {
#define ZV_FAST_KIND_TARGET(NAME, RUN, UNMARKED, MARK_TARGET) MARK_TARGET,
    ZV_SCRIPT_FAST_KINDS(ZV_FAST_KIND_TARGET)
#undef ZV_FAST_KIND_TARGET
};
// Added to the kind while some opcode byte of the operation still lacks its
// executed mark: the first run sets the marks and drops it.
inline constexpr u8 SCRIPT_FAST_UNMARKED = 32;
static_assert(SCRIPT_FAST_KIND_COUNT <= SCRIPT_FAST_UNMARKED);

// Added to the kind of the operation a BRANCH's checked way leads to where
// the dispatch loop looks it up: it enters that operation past its checks;
// SCRIPT_FAST_CHECKED_PLAIN for a STORE of plainAssign (its own short form).
// A straight PUSHES (see TScriptFastOp::straight) is led to with
// SCRIPT_FAST_CHECKED_PLAIN. Added to the kind of the operation after a
// script function's call when the loop goes on there from the run of the
// function's frame: SCRIPT_FAST_RETURNED (both bits, no other way sets
// them) enters a straight PUSHES through its own checks, a marked RESULT
// of + - * and "=" through a form of its own. A script function's call
// enters the first operation of the called code with its entryChecked
// added (SCRIPT_FAST_CHECKED, or SCRIPT_FAST_RETURNED for the BRANCH form
// of its own): no way leads to a BRANCH or STORE_BRANCH with those bits.
inline constexpr u8 SCRIPT_FAST_CHECKED = 64;
inline constexpr u8 SCRIPT_FAST_CHECKED_PLAIN = 128;
inline constexpr u8 SCRIPT_FAST_RETURNED = SCRIPT_FAST_CHECKED | SCRIPT_FAST_CHECKED_PLAIN;
static_assert(SCRIPT_FAST_UNMARKED * 2 <= SCRIPT_FAST_CHECKED);

// TScriptFastOp::entryWays, worked out with the translation so that the
// entry compare's form tests them at once: its true way is a STORE of
// plainAssign that ends the run, checked by the compare's reach
// (nextChecked), which returns from there once marked (RETURNS); that store
// and the compare both have a line (RETURN_LINES, only with RETURNS); its
// false way is straight pushes it checks (takenChecked) and both have a
// line (STRAIGHT_LINES); those pushes' argument is the compared variable's
// sum with a literal (STRAIGHT_SAME, only with STRAIGHT_LINES).
inline constexpr u8 SCRIPT_FAST_ENTRY_RETURNS = 1;
inline constexpr u8 SCRIPT_FAST_ENTRY_RETURN_LINES = 2;
inline constexpr u8 SCRIPT_FAST_ENTRY_STRAIGHT_LINES = 4;
inline constexpr u8 SCRIPT_FAST_ENTRY_STRAIGHT_SAME = 8;

// CALL: linked arguments are read from the slot (more than fit in the operation).
inline constexpr u16 SCRIPT_FAST_LINKED_SLOT = 0xFFFF;

// The most bytecode instructions one fused operation stands for.
inline constexpr u32 SCRIPT_FAST_MAX_COUNT = 32;

// An int operand: a literal (CONS_I) or the int variable at a stack offset
// (CONS_A). Its value is literal + (the i32 at st & mask): a literal reads
// offset 0 with mask 0.
struct TScriptFastValue {
  i32 literal = 0;
  u32 st = 0;
  u32 mask = 0;
};

// An int element of an IntArray variable, as ELEM_STORE reads or writes it:
// PUSH_A of the variable, an int operand as the index, the "[" call (and,
// for an operand, DEREF of the int copy).
// The index may be a variable plus or minus a literal (st[sp + 1]): index
// then holds the sum, and indexArith tells that the literal (indexPushed, as
// pushed) and the + or - came between the variable and "[".
struct TScriptFastElem {
  u32 container = 0;  // stack offset of the IntArray value
  TScriptFastValue index;
  bool indexArith = false;
  i32 indexPushed = 0;
};
// ELEM_STORE: which of its parts are elements.
inline constexpr u8 SCRIPT_FAST_ELEM_TARGET = 1;
inline constexpr u8 SCRIPT_FAST_ELEM_A = 2;
inline constexpr u8 SCRIPT_FAST_ELEM_B = 4;

// One instruction of a PUSHES operation: SRC_LINE, PUSH_A, an int variable
// or literal, + - * of the two ints on top; END follows the last. The
// VAR_*_LITERAL kinds stand for three: an int variable, a literal pushed on
// it and + - * of the two (an argument such as n - 1).
// FORM stands for a whole PUSHES of the shape calls are written in: maybe a
// SRC_LINE, maybe a PUSH_A (the result's reference), then int arguments,
// each a variable, a literal or a variable plus or minus a literal; the
// arguments follow it as ARG steps, and nothing after them is read.
enum class EScriptFastStep : u8 {
  LINE, REF, VAR, LITERAL, ADD, SUB, MUL, VAR_ADD_LITERAL, VAR_SUB_LITERAL, VAR_MUL_LITERAL, END, FORM, ARG
};
// FORM: what its shape holds besides the count of its ARG steps (shifted
// by SCRIPT_FAST_FORM_ARG_SHIFT).
inline constexpr u8 SCRIPT_FAST_FORM_LINE = 1;
inline constexpr u8 SCRIPT_FAST_FORM_REF = 2;
inline constexpr u8 SCRIPT_FAST_FORM_ARG_SHIFT = 2;
// ARG: the literal pushed over the variable stays above the argument.
inline constexpr u8 SCRIPT_FAST_ARG_TEMP = 1;
struct TScriptFastStep {
  EScriptFastStep kind = EScriptFastStep::END;
  u8 shape = 0;     // FORM: SCRIPT_FAST_FORM_* and its argument count; ARG: SCRIPT_FAST_ARG_TEMP or 0
  i32 value = 0;    // the line, stack offset or literal (FORM: the line; ARG: the variable's stack offset)
  i32 literal = 0;  // VAR_*_LITERAL: the literal; FORM: the reference's stack offset; ARG: the literal added
  u32 mask = 0;     // ARG: ~0 when it reads a variable, else 0
  i32 temp = 0;     // ARG: the literal as pushed
};

struct TScriptFastOp {
  u8 kind = 0;   // EScriptFastKind, plus SCRIPT_FAST_UNMARKED
  u8 count = 0;  // bytecode instructions, SRC_LINE and what was taken along included
  EScriptInlineOp arith = EScriptInlineOp::NONE;  // STORE, RESULT: INT_ADD / INT_SUB / INT_MUL or NONE
  EScriptInlineOp store = EScriptInlineOp::NONE;  // STORE: INT_ASSIGN, INT_ADD_ASSIGN or INT_SUB_ASSIGN
  u8 storeShape = 0;  // an int store's form as the runner sorts it (0: the generic form)
  // BRANCH: the compare's answer when a < b (bit 0), a == b (bit 1), a > b (bit 2).
  u8 compareBits = 0;
  bool hasLine = false;  // a SRC_LINE comes first
  bool endsRun = false;  // STORE: an END follows
  // RESULT: "=" of the native's int as it stands; STORE: "=" of its one operand.
  bool plainAssign = false;
  // PUSHES: the CALL it goes on at pops only bytes it pushed, none of them a
  // destructible value, and spSpan leaves that call room for its push: the
  // call's own stack checks hold whenever the pushes ran.
  bool callChecked = false;
  // STORE, STORE_BRANCH, BRANCH at the start of a block the direct path
  // serves: its stack range holds the depth a call frame of the block
  // starts at (result and parameters placed), so a script function's call
  // run in its caller's loop enters it without the range check: added to
  // the kind there, SCRIPT_FAST_CHECKED, or SCRIPT_FAST_RETURNED for a
  // BRANCH of an int variable against a literal (entered through a form of
  // its own, see truthLow); 0 where it is not.
  u8 entryChecked = 0;
  // A BRANCH entered with SCRIPT_FAST_RETURNED: its compare is true when the
  // variable (a.st, entryDepth bytes below the stack pointer its frame
  // starts at) less truthLow is at most truthSpan (both as u32), b the
  // literal; entryWays: SCRIPT_FAST_ENTRY_* of the ways it leads to.
  u32 truthLow = 0;
  u32 truthSpan = 0;
  u32 entryDepth = 0;
  u8 entryWays = 0;
  // The instructions the dispatch loop's budget test covers before it runs
  // the operation: count, or (BRANCH) count and those of the operations its
  // checked ways lead to.
  u8 reach = 0;
  // The stack pointer offset it needs: spMin <= offset <= spMin + spSpan
  // (operands and target below it, room for the temporaries above it).
  u32 spMin = 0;
  u32 spSpan = 0;
  i32 line = 0;
  u32 target = 0;  // STORE: the stack offset of the int written
  TScriptFastValue a;
  TScriptFastValue b;
  u32 at = 0;     // code offset of its first instruction
  u32 next = 0;   // code offset where the run goes on (BRANCH: when the compare is true)
  u32 taken = 0;  // BRANCH: code offset when false
  TScriptFastOp* nextOp = nullptr;
  TScriptFastOp* takenOp = nullptr;
  // STORE_BRANCH: the BRANCH it runs after the store, and the STORE where
  // that BRANCH goes on when true (run along when it may, else null).
  const TScriptFastOp* then = nullptr;
  TScriptFastOp* after = nullptr;
  u8 storeCount = 0;  // STORE, STORE_BRANCH: the instructions of the store (and its JUMP)
  // BRANCH: SCRIPT_FAST_CHECKED (or SCRIPT_FAST_CHECKED_PLAIN) where the
  // operation its way leads to (when true, when false) runs with the budget
  // and stack range checks this operation's answered (reach and its range
  // cover that operation's), else 0. A script function's CALL:
  // SCRIPT_FAST_RETURNED (nextChecked) where the operation after it is a
  // straight PUSHES or a RESULT of + - * and "=", else 0.
  u8 nextChecked = 0;
  u8 takenChecked = 0;
  // The opcode offsets to mark: marks[markFirst .. markFirst + count).
  u32 markFirst = 0;
  // PUSHES: its instructions are steps[stepFirst .. stepFirst + count), then END.
  u32 stepFirst = 0;
  // CALL: the slot and its handler; spMin is the slot's pop, spSpan the
  // stack bytes minus its push (count stays 0: the interpreter marks it).
  // The slot's linked-argument entries when it has at most two (else
  // linkedCount is SCRIPT_FAST_LINKED_SLOT: read them from the slot).
  // A script function's CALL calls ScriptFunctionSlotNative with operand
  // the slot's entry in the VM's table of bound blocks; others get none.
  // PUSHES: operand is steps.data() + stepFirst of its translation.
  u16 slot = 0;
  u16 linkedCount = 0;
  u32 linked[2] = {};
  TScriptHandler handler = nullptr;
  const void* operand = nullptr;
  // A script function's CALL: ScriptCallShape of the slot's pop and push.
  u64 callShape = 0;
  // STR_BRANCH, STR_STORE: the element is elems[elemFirst]; target is the
  // code offset of the literal's text, a.literal its length; compareBits
  // 0b010 for "==", 0b101 for "!=" (bit 1: the answer when the texts agree).
  // ELEM_STORE: SCRIPT_FAST_ELEM_* of the parts that are elements; the
  // target's, a's and b's descriptions are elems[elemFirst + 0, 1, 2].
  // MAP_BRANCH, MAP_STORE: the map variable and the number are
  // elems[elemFirst] (its container and index); target and a.literal the
  // name's literal (code offset of its text, length), or where a.mask is
  // set the str variable at stack offset a.st instead; valueText and
  // valueLength the other literal's; compareBits as for STR_BRANCH.
  u8 elemMask = 0;
  u8 elemShape = 0;  // ELEM_STORE: ScriptFastSeqShape of it
  u32 elemFirst = 0;
  u32 valueText = 0;
  u32 valueLength = 0;
  // ELEM_LOOP: no store of the loop writes a byte of a container variable
  // of its body, so each round finds the same arrays.
  bool arraysFixed = false;
  // SEQ: its operations are seqParts[partFirst .. partFirst + partCount),
  // then maybe the BRANCH then; each int store target lies at or above
  // lowestTarget and at or below highestTarget.
  u32 partFirst = 0;
  u32 partCount = 0;
  u32 lowestTarget = 0;
  u32 highestTarget = 0;
  // SEQ: whether its parts may run as seqInfo describes them (no int
  // store of it writes a byte of the seqArrayCount container variables its
  // element parts name, at most SCRIPT_FAST_SEQ_ARRAYS of them); the source
  // lines of a whole round (its parts', then the BRANCH's) are
  // seqLines[lineFirst .. lineFirst + lineCount).
  bool seqFixed = false;
  u8 seqArrayCount = 0;
  u32 seqArrays[3] = {};
  u32 lineFirst = 0;
  u32 lineCount = 0;
  // SEQ: the STORE_BRANCH its BRANCH leads to when false and whose BRANCH
  // leads back to it when true (a loop's step and test), its store's target
  // outside the container variables; null when none.
  const TScriptFastOp* tail = nullptr;
  // STR_LOOP: the STR_BRANCH its BRANCH leads to, and the STORE it runs
  // when that compare is true (null when it goes on at the loop itself).
  TScriptFastOp* cond = nullptr;
  TScriptFastOp* body = nullptr;
  // ROUNDS: its nodes are nodes[nodeFirst .. nodeFirst + nodeCount); the
  // most instructions one round runs; the operation it stands in for (run
  // where the rounds may not); whether every node's instructions carry
  // their executed marks (until then unmarked nodes stop the rounds). Its
  // int store targets lie within lowestTarget .. highestTarget, its arrays
  // are the seqArrayCount variables seqArrays (no store of it writes them).
  u32 nodeFirst = 0;
  u32 nodeCount = 0;
  u32 roundMax = 0;
  bool nodesMarked = false;
  // ROUNDS: every round records a source line and has at most
  // SCRIPT_FAST_ROUND_BRANCHES branches on each way: the trace then takes
  // the lines of the newest rounds at the end of a run (see RoundsRun).
  bool lateTrace = false;
  u16 pushed = 0;  // PUSHES: the bytes its instructions leave pushed
  // PUSHES before a call its range checks (callChecked) of one argument, a
  // variable plus or minus a literal (n - 1), maybe after a SRC_LINE (hasLine,
  // line) and a PUSH_A (pushRef, the offset in target): the loop runs it
  // from these fields, the argument as a (its literal negated for a
  // subtraction), the literal as pushed in b.literal.
  bool straight = false;
  bool pushRef = false;
  TScriptFastOp* fallback = nullptr;
  // The runner call (ScriptRunFused's serial) in which this operation's
  // stack pointer range, its stack's own handle and its int store targets
  // last passed their checks: none of them changes during one call (the
  // stack pointer stays put and no handler runs), so later dispatches of the
  // same call check only the budget. 0: never.
  u64 checkedRun = 0;
};

// A SEQ part as its rounds run it (see ScriptRunFused): its shape
// (ScriptFastSeqShape), the fields of its store, for each element the index
// of its array among the SEQ's seqArrays and its index operand, whether
// some byte of its temporaries stays in view after the whole SEQ (no later
// part nor the BRANCH writes over it), and its operation.
inline constexpr u32 SCRIPT_FAST_SEQ_ARRAYS = 3;
struct TScriptFastSeqPart {
  u8 shape = 0;
  u8 arrays[3] = {};
  bool visible = true;
  u8 count = 0;
  EScriptInlineOp arith = EScriptInlineOp::NONE;
  u32 target = 0;
  TScriptFastValue a;
  TScriptFastValue b;
  TScriptFastValue index[3];
  const TScriptFastOp* op = nullptr;
};
// The shape of a store: which parts are elements, whether it has + - *, and
// its store kind (0 "=", 1 "+=", 2 "-="): 8 x 2 x 3 shapes.
inline constexpr u32 SCRIPT_FAST_SEQ_SHAPES = 48;
inline u8 ScriptFastSeqShape(const TScriptFastOp& op) {
  const u32 store = op.store == EScriptInlineOp::INT_ASSIGN       ? 0
                    : op.store == EScriptInlineOp::INT_ADD_ASSIGN ? 1
                                                                  : 2;
  return static_cast<u8>((op.elemMask & 7u) * 6 + (op.arith != EScriptInlineOp::NONE ? 3 : 0) + store);
}

// What a ROUNDS node runs (its runKind), one line a kind; ELEM is followed by
// one kind per element store shape (ScriptFastSeqShape).
enum class EScriptFastNode : u8 {
  START,  // a round begins: the budget must leave room for a whole one
  STORE,  // int stores, one kind per EStoreShape but NONE (GENERIC first)
  STORE_ADD_LIT,
  STORE_SUB_LIT,
  STORE_ADD_VAR,
  STORE_ASSIGN_VAR,
  BRANCH,  // a compare and JFALSE
  JUMP,
  EXIT,  // the run leaves the loop body here
  STOP,  // a node whose instructions lack their executed marks: the dispatch runs it
  ELEM,  // + ScriptFastSeqShape: an element store
};
inline constexpr u32 SCRIPT_FAST_NODE_KINDS = static_cast<u32>(EScriptFastNode::ELEM) + SCRIPT_FAST_SEQ_SHAPES;

// A ROUNDS node: one fused store, compare and branch or jump of a loop body
// (a STORE_BRANCH gives two: its store, then its compare's node), or a way
// out. next and taken are node indices; node 0 is the round's start, node 1
// the first operation of the body.
struct TScriptFastNode {
  u8 kind = 0;     // EScriptFastNode as the runner dispatches it: runKind, or STOP while unmarked
  u8 runKind = 0;
  u8 count = 0;    // its bytecode instructions
  bool hasLine = false;
  i32 line = 0;
  u16 next = 0;   // BRANCH: when true
  u16 taken = 0;  // BRANCH: when false
  const TScriptFastNode* nextNode = nullptr;  // the same as pointers
  const TScriptFastNode* takenNode = nullptr;
  // The stretch from next (and from taken) on to the next BRANCH (itself
  // included) or the round's end: its instructions in the low 32 bits, its
  // source lines in the high ones. A round's count and lines are the sums
  // of those its START and its branches lead to.
  u64 stretchNext = 0;
  u64 stretchTaken = 0;
  u32 at = 0;     // code offset of its first instruction (EXIT: where the run goes on)
  // Stores and compares: the operation whose fields it runs (a STORE_BRANCH's
  // store: the STORE_BRANCH, its compare: the BRANCH); EXIT: the operation
  // the run goes on at; STOP and element stores: the operation that runs it alone.
  TScriptFastOp* op = nullptr;
  u32 markFirst = 0;  // its instructions: marks[markFirst .. markFirst + count)
  // Element stores: the store as a SEQ part describes it (its arrays index
  // the ROUNDS operation's seqArrays).
  TScriptFastSeqPart elem;
};

// The most branches a way through a ROUNDS body may take for its trace to
// be written at the end of a run.
inline constexpr u32 SCRIPT_FAST_ROUND_BRANCHES = 30;
// The most nodes of a ROUNDS body but its ways out.
inline constexpr u32 SCRIPT_FAST_ROUND_NODES = 96;

struct TScriptFastCode {
  const u8* code = nullptr;  // the code it was made from
  u32 codeSize = 0;
  u32 capacity = 0;  // stack bytes + 1 the stack checks were made for
  // ops[0] is NONE, ops[1] FINISH; the others are fused operations.
  std::vector<TScriptFastOp> ops;
  // Per code offset (and the end): the index of the operation that starts
  // there, 0 when none.
  std::vector<u32> opAt;
  std::vector<u32> marks;
  std::vector<TScriptFastStep> steps;
  std::vector<TScriptFastElem> elems;
  std::vector<TScriptFastOp*> seqParts;
  std::vector<TScriptFastSeqPart> seqInfo;  // beside seqParts
  std::vector<i32> seqLines;
  std::vector<TScriptFastNode> nodes;
};

// Translates the block's code (derived->header tells its sizes); null when
// nothing could be fused or memory ran out.
TScriptFastCode* ScriptFastCodeBuild(const CScriptVM& vm, const TScriptBlockDerived& derived, const u8* code);

// Sets the executed marks of op's instructions in code and drops SCRIPT_FAST_UNMARKED from its kind.
void ScriptFastCodeMark(TScriptFastOp& op, const TScriptFastCode& fast, u8* code);

// Int arithmetic of an inline kind: INT_ADD, INT_SUB, else INT_MUL.
[[gnu::always_inline]] inline i32 ScriptIntArith(EScriptInlineOp op, i32 a, i32 b) {
  switch (op) {
    case EScriptInlineOp::INT_ADD: return ScriptIntWrapAdd(a, b);
    case EScriptInlineOp::INT_SUB: return ScriptIntWrapSub(a, b);
    default: return ScriptIntWrapMul(a, b);
  }
}

// What fused operations read and change of an interpreter's run.
struct TScriptFusedRun {
  u8* base = nullptr;
  u8* codeStart = nullptr;
  const TScriptBlock* block = nullptr;
  const TScriptStack* stack = nullptr;
  const CScriptMemory* stackMemory = nullptr;
  TScriptFastCode* fastCode = nullptr;
  const u8* floor = nullptr;
  u32 checkAt = 0;
  u8* sp = nullptr;
  u32 count = 0;
  i32 srcLine = 0;
  TScriptFastOp* op = nullptr;
  u8* pc = nullptr;
};

// Runs fused operations from run.op on while they may run. Each first checks
// that running its instructions one by one would go the same way: the count
// stays below checkAt (so no budget or atomic test falls inside, and none
// right after it), the stack pointer lies where its operands are below it
// and its temporaries fit above it. Each writes every byte its instructions
// write (the temporaries stay above the stack pointer), sets their marks and
// counts them. No handler runs in here, so the stack's handle and its chain
// of destructible values stay as they were at the call. Ends with pc on the
// instruction to run on its own and op on the operation there (ops[0] where
// none starts; PUSHES and CALL always end it: the caller runs those, PUSHES
// through ScriptRunPushSteps), or answers true
// when the run finished (the code ended or an END was taken along; the count
// then stays below the atomic limit).
bool ScriptRunFused(TScriptFusedRun& run);

// Whether a fused operation of ops instructions runs wholly below checkAt
// from count: count < checkAt and ops < checkAt - count, as one compare.
[[gnu::always_inline]] inline bool ScriptFastFitsBudget(u32 count, u32 ops, u32 checkAt) {
  return u64{count} + ops < checkAt;
}

// Whether the PUSHES operation op may run as steps at this count and stack
// depth: the count stays below checkAt and the stack has room for its deepest point.
[[gnu::always_inline]] inline bool ScriptPushesFit(const TScriptFastOp& op, u32 count, u32 checkAt, u32 depth) {
  return ScriptFastFitsBudget(count, op.count, checkAt) && depth <= op.spSpan;
}

// A PUSHES of FORM form: its line, the reference and ARGS arguments.
template <bool LINE, bool REF, u32 ARGS>
[[gnu::always_inline]] inline u8* ScriptRunPushForm(const TScriptFastStep* form, u8* sp, u8* base, THandle handle,
                                                    const TScriptBlock* block, i32& srcLine) {
  if constexpr (LINE) {
    srcLine = form->value;
    g_ScriptTrace.Record(block, form->value);
  }
  if constexpr (REF) {
    ScriptRefWrite(sp, TScriptObjRef{handle, static_cast<u32>(form->literal)});
    sp += SCRIPT_REF_SIZE;
  }
  for (u32 k = 1; k <= ARGS; ++k) {
    const TScriptFastStep& arg = form[k];
    // Wrapping, as ScriptIntWrapAdd: the literal of a subtraction is negated.
    const u32 v = static_cast<u32>(arg.literal) + (ScriptLoad<u32>(base + static_cast<u32>(arg.value)) & arg.mask);
    std::memcpy(sp, &v, 4);
    if (arg.shape & SCRIPT_FAST_ARG_TEMP) std::memcpy(sp + 4, &arg.temp, 4);
    sp += 4;
  }
  return sp;
}

// Runs the steps of a PUSHES operation from step to its END: the source
// lines, pushes and int arithmetic of its instructions. Answers the new
// stack pointer. Inline: the dispatch loop runs it before most native calls.
[[gnu::always_inline]] inline u8* ScriptRunPushSteps(const TScriptFastStep* step, u8* sp, u8* base, THandle handle,
                                                     const TScriptBlock* block, i32& srcLine) {
  // A FORM is the whole operation (its first step): the pushes of most
  // calls, looked at before the other kinds.
  if (step->kind == EScriptFastStep::FORM) {
    // Straight through, no dispatch per instruction: a form per shape.
    switch (step->shape) {
#define ZV_FAST_FORM_CASE(LINE, REF, ARGS)                                                                    \
  case (LINE ? SCRIPT_FAST_FORM_LINE : 0) | (REF ? SCRIPT_FAST_FORM_REF : 0) | ARGS << SCRIPT_FAST_FORM_ARG_SHIFT: \
    return ScriptRunPushForm<LINE, REF, ARGS>(step, sp, base, handle, block, srcLine);
      ZV_FAST_FORM_CASE(true, true, 0)
      ZV_FAST_FORM_CASE(true, true, 1)
      ZV_FAST_FORM_CASE(true, true, 2)
      ZV_FAST_FORM_CASE(true, true, 3)
      ZV_FAST_FORM_CASE(true, false, 0)
      ZV_FAST_FORM_CASE(true, false, 1)
      ZV_FAST_FORM_CASE(true, false, 2)
      ZV_FAST_FORM_CASE(true, false, 3)
      ZV_FAST_FORM_CASE(false, true, 0)
      ZV_FAST_FORM_CASE(false, true, 1)
      ZV_FAST_FORM_CASE(false, true, 2)
      ZV_FAST_FORM_CASE(false, true, 3)
      ZV_FAST_FORM_CASE(false, false, 0)
      ZV_FAST_FORM_CASE(false, false, 1)
      ZV_FAST_FORM_CASE(false, false, 2)
      ZV_FAST_FORM_CASE(false, false, 3)
#undef ZV_FAST_FORM_CASE
      default:
        // The translation makes a FORM of at most three arguments.
        __builtin_unreachable();
    }
  }
  for (;; ++step) {
    const i32 value = step->value;
    switch (step->kind) {
      case EScriptFastStep::LINE:
        srcLine = value;
        g_ScriptTrace.Record(block, value);
        break;
      case EScriptFastStep::REF:
        ScriptRefWrite(sp, TScriptObjRef{handle, static_cast<u32>(value)});
        sp += SCRIPT_REF_SIZE;
        break;
      case EScriptFastStep::VAR:
        std::memmove(sp, base + static_cast<u32>(value), 4);
        sp += 4;
        break;
      case EScriptFastStep::LITERAL:
        std::memcpy(sp, &value, 4);
        sp += 4;
        break;
      case EScriptFastStep::VAR_ADD_LITERAL:
      case EScriptFastStep::VAR_SUB_LITERAL:
      case EScriptFastStep::VAR_MUL_LITERAL: {
        // The literal's bytes stay above the result, as its push left them.
        const i32 a = ScriptLoad<i32>(base + static_cast<u32>(value));
        const i32 b = step->literal;
        const i32 v = step->kind == EScriptFastStep::VAR_ADD_LITERAL   ? ScriptIntWrapAdd(a, b)
                      : step->kind == EScriptFastStep::VAR_SUB_LITERAL ? ScriptIntWrapSub(a, b)
                                                                       : ScriptIntWrapMul(a, b);
        std::memcpy(sp, &v, 4);
        std::memcpy(sp + 4, &b, 4);
        sp += 4;
        break;
      }
      case EScriptFastStep::ADD:
      case EScriptFastStep::SUB:
      case EScriptFastStep::MUL: {
        const i32 a = ScriptLoad<i32>(sp - 8);
        const i32 b = ScriptLoad<i32>(sp - 4);
        const i32 v = step->kind == EScriptFastStep::ADD   ? ScriptIntWrapAdd(a, b)
                      : step->kind == EScriptFastStep::SUB ? ScriptIntWrapSub(a, b)
                                                           : ScriptIntWrapMul(a, b);
        std::memcpy(sp - 8, &v, 4);
        sp -= 4;
        break;
      }
      case EScriptFastStep::END:
        return sp;
      default:
        // The translation writes only the kinds above.
        __builtin_unreachable();
    }
  }
}

// Whether interpreters use translated code (on by default). Tests turn it off
// to compare runs with and without it. Read as a bool; every change moves
// g_ScriptRunCodeEpoch on, so no interpreter keeps code worked out under the
// other setting.
class CScriptFastCodeSetting {
 public:
  operator bool() const { return on; }
  CScriptFastCodeSetting& operator=(bool value) {
    on = value;
    ScriptMoveRunCodeEpoch();
    return *this;
  }

 private:
  bool on = true;
};
extern CScriptFastCodeSetting g_ScriptFastCodeEnabled;
