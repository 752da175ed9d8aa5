#pragma once

// What the fused-operation runner (ScriptRunFused, ScriptFastRun.cpp) shares
// with the rounds it hands out: the forms and evaluation of int stores and
// compares, the StrArray element helpers, and the records of the loop runs
// (ScriptFastLoop.cpp, ScriptFastStr.cpp) and the SEQ rounds
// (ScriptFastSeq.cpp). For those files and the translator only.

#include <cstring>

#include "engine/script/ScriptFastCode.h"
#include "engine/script/ScriptFastElem.h"

namespace script_fast_detail {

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

// A lone "=" of one operand (a STORE of plainAssign) whose checks passed:
// its value, its line, its temporaries (the reference and the value), then
// its target (to: base + op.target).
[[gnu::always_inline]] inline void PlainStoreRun(const u8* base, u8* sp, u8* to, THandle handle, const TScriptFastOp& op,
                                                 const TScriptBlock* block, i32& srcLine) {
  const i32 v = FastValue(base, op.a);
  if (op.hasLine) {
    srcLine = op.line;
    g_ScriptTrace.Record(block, op.line);
  }
  ScriptRefWrite(sp, TScriptObjRef{handle, op.target});
  std::memcpy(sp + SCRIPT_REF_SIZE, &v, 4);
  std::memcpy(to, &v, 4);
}

// The form of a store that loops run without looking at its fields.
// NONE: no store at all (a loop without a body store).
enum class EStoreShape : u8 { GENERIC, ADD_LIT, SUB_LIT, ADD_VAR, ASSIGN_VAR, NONE };
inline EStoreShape ShapeOf(const TStoreForm& st) {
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
inline u32 StepRow(const TStoreForm& step) {
  const EStoreShape shape = ShapeOf(step);
  return shape == EStoreShape::ADD_LIT ? 1 : shape == EStoreShape::SUB_LIT ? 2 : 0;
}
template <EStoreShape SHAPE, class F>
[[gnu::always_inline]] inline TStoreValues StoreEvalShaped(const u8* base, const F& st) {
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

// An int store of the form SHAPE: its values, its temporaries and its
// target, as StoreEval and StoreTemps make them.
template <EStoreShape SHAPE>
[[gnu::always_inline]] inline void StoreRunAs(u8* base, u8* sp, THandle handle, const TScriptFastOp& st) {
  if constexpr (SHAPE == EStoreShape::GENERIC) {
    const TStoreValues values = StoreEval(base, st);
    StoreTemps(sp, handle, st, values);
    std::memcpy(base + st.target, &values.result, 4);
  } else {
    const u32 target = st.target;
    const TStoreValues values = StoreEvalShaped<SHAPE>(base, st);
    ScriptRefWrite(sp, TScriptObjRef{handle, target});
    std::memcpy(sp + SCRIPT_REF_SIZE, &values.v, 4);
    if constexpr (SHAPE != EStoreShape::ASSIGN_VAR) std::memcpy(sp, &values.result, 4);
    std::memcpy(base + target, &values.result, 4);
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
// Runs the rounds of a LOOP through the variant made for its store shapes.
void LoopRun(TLoopRun& run);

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
// Runs the rounds of a STR_LOOP through the variant made for its shapes.
void StrLoopRun(TStrLoopRun& run);

// STR_STORE: PUSH_A of the StrArray, its index, "[", CONS_S of the literal,
// "=" of the str into the element. Runs where "[" answers a reference to an
// element of the array (growing it as "[" does) and the literal's str links
// into the chain; then the handlers' own steps run in their order: the
// literal's string made, the element's old string released after the new
// one is written. The stack keeps what they leave above sp: the element's
// reference over the array's, the str over the index. False when it may
// not run: nothing changed then but growth that the instructions repeat.
bool StrStoreRun(TScriptFastOp& op, const TScriptFastCode& fast, u8* base, u8* sp, const u8* head, u8* codeStart);

// MAP_BRANCH and MAP_STORE: the StrMap element of a name built from a str
// literal or a str variable and an int ("k" + i, name + id), then compared
// with a literal and branched on, or a literal stored into it. Runs where
// the map variable holds a map with a handle of its own, the name fits the
// number's string (so "+" puts the front in front of the number in place),
// the strings made and the compared literal's would come from the heap's
// free lists and "[" finds or adds the key (a new key's empty string made
// before); then the heap's table and cache end as the handlers leave them
// (CScriptHeap::TransientPair, or Transient where a variable's string is
// only copied and released),
// the element's string is copied and released by the compare without a
// change, or the stored literal's string is made and the element's old one
// released after it is written, as the handlers do. The stack keeps what
// they leave above sp: the number's str where the conversion pushed it,
// then the compare's two strs and its bool, or the element's reference
// and the stored str. Answers the compare's answer (a store: 1), -1 when
// it may not run: nothing changed then.
i32 MapNameRun(TScriptFastOp& op, const TScriptFastCode& fast, u8* base, u8* sp, const u8* head, u8* codeStart);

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
// Runs a SEQ's parts (and its rounds while it may) as TSeqRun describes.
void SeqRun(TSeqRun& r);

// A ROUNDS operation's rounds: its nodes from the round's start on, each
// writing what its instructions write (its temporaries too) and recording
// its line, while the budget leaves room for a whole round at each start.
// The runner checked what holds for all of them: the stack pointer range,
// the stack's own handle, the int store targets, the arrays (found once:
// no store of it writes their variables) and the executed marks (unmarked
// nodes are STOP). Left unset where declared: the runner fills each field.
struct TRoundsRun {
  u8* base;
  u8* sp;
  THandle handle;
  const TScriptFastNode* nodes;
  const TScriptFastElem* elems;
  CScriptIntArray* arrays[SCRIPT_FAST_SEQ_ARRAYS];
  const TScriptBlock* block;
  u32 roundMax;
  bool lateTrace;  // the operation's lateTrace
  u64 tracePos;
  i32 srcLine;
  u32 left;
  // Out: the node it stopped at: START when the budget stopped a round's
  // start, EXIT where the way left the body, else a node its own operation
  // runs (unmarked, or an element that did not resolve).
  const TScriptFastNode* end;
};
void RoundsRun(TRoundsRun& r);

}  // namespace script_fast_detail
