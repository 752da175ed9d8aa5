#pragma once

#include <cstring>

#include "engine/script/ScriptContainers.h"
#include "engine/script/ScriptFastCode.h"

// ELEM_STORE of the fused-operation runner: a store whose target or
// operands are IntArray elements. Resolving finds every element as the "["
// calls would, in their order (growing an array as they do) and refuses
// whatever they would not answer with a resolving reference: then nothing
// of the operation has run but growth that its instructions repeat alike.
// Running writes what the instructions write, in their order.

// Left unset where declared (the runner declares one per element store it
// runs): resolving fills each element a store names before anything reads it.
struct TScriptElemAt {
  CScriptIntArray* array;
  u32 slot;
  i32 index;
};

[[gnu::always_inline]] inline i32 ScriptFastValueAt(const u8* base, const TScriptFastValue& v) {
  return static_cast<i32>(static_cast<u32>(v.literal) + (ScriptLoad<u32>(base + v.st) & v.mask));
}

// The array a run of fused operations found last: the heap index its
// variable held and the storage under it. While the run lasts no handler
// runs, so no storage or handle comes or goes and an index names the same
// storage; the variable's bytes are read again each time (a plain int
// written over them by a store is a different index).
struct TScriptElemCache {
  u32 heapIndex = 0;
  CScriptIntArray* array = nullptr;
};

// The element an IntArray "[" finds for elem; false when it would not
// answer a reference that resolves (no array in the variable, no handle of
// its own, growth failing).
// The array of elem's variable, null when "[" would not answer a reference
// that resolves (no array there, or no handle of its own).
[[gnu::always_inline]] inline CScriptIntArray* ScriptFastElemArray(const u8* base, const TScriptFastElem& elem,
                                                                   TScriptElemCache& cache) {
  const u32 heapIndex = ScriptLoad<u32>(base + elem.container);
  CScriptIntArray* array = cache.array;
  if (cache.heapIndex != heapIndex || !array) [[unlikely]] {
    array = static_cast<CScriptIntArray*>(g_ScriptHeap.Get(heapIndex, SCRIPT_TYPE_INTARRAY));
    if (!array || array->handle == HANDLE_NONE || HandleGet(array->handle) != array) return nullptr;
    cache = TScriptElemCache{heapIndex, array};
  }
  return array;
}
// The element of array that elem's index names (growing as "[" does).
[[gnu::always_inline]] inline bool ScriptFastElemSlot(const u8* base, CScriptIntArray* array,
                                                      const TScriptFastElem& elem, TScriptElemAt& at) {
  at.array = array;
  at.index = ScriptFastValueAt(base, elem.index);
  return array->SlotForIndex(at.index, at.slot);
}
[[gnu::always_inline]] inline bool ScriptFastElemResolve(const u8* base, const TScriptFastElem& elem,
                                                         TScriptElemCache& cache, TScriptElemAt& at) {
  CScriptIntArray* const array = ScriptFastElemArray(base, elem, cache);
  return array && ScriptFastElemSlot(base, array, elem, at);
}

// Resolves the elements of an ELEM_STORE in instruction order.
[[gnu::always_inline]] inline bool ScriptFastElemStoreResolve(const u8* base, const TScriptFastOp& op,
                                                              const TScriptFastElem* elems, TScriptElemCache& cache,
                                                              TScriptElemAt at[3]) {
  const TScriptFastElem* const parts = elems + op.elemFirst;
  const u8 mask = op.elemMask;
  return (!(mask & SCRIPT_FAST_ELEM_TARGET) || ScriptFastElemResolve(base, parts[0], cache, at[0])) &&
         (!(mask & SCRIPT_FAST_ELEM_A) || ScriptFastElemResolve(base, parts[1], cache, at[1])) &&
         (!(mask & SCRIPT_FAST_ELEM_B) || ScriptFastElemResolve(base, parts[2], cache, at[2]));
}

[[gnu::always_inline]] inline u8* ScriptFastElemAddress(const TScriptElemAt& at) {
  return at.array->bytes + at.slot * SCRIPT_INT_SLOT_SIZE;
}

// PUSH_A of the array, its index (with a computed index: the variable and
// the literal, then their sum over the variable), then "[" leaving the
// element reference: at sp. The array's reference PUSH_A wrote lies wholly
// under the element's, so only the element's is written.
[[gnu::always_inline]] inline void ScriptFastElemTemps(u8* sp, const TScriptFastElem& elem, const TScriptElemAt& at) {
  std::memcpy(sp + SCRIPT_REF_SIZE, &at.index, 4);
  if (elem.indexArith) std::memcpy(sp + SCRIPT_REF_SIZE + 4, &elem.indexPushed, 4);
  ScriptRefWrite(sp, TScriptObjRef{at.array->handle, at.slot * SCRIPT_INT_SLOT_SIZE});
}

// What an ELEM_STORE computed: its elements, the operands as pushed, the
// value stored and the result ("+=" and "-=" push it). Unset where declared:
// ScriptFastElemStoreEval sets what ScriptFastElemStoreTemps reads.
struct TScriptElemValues {
  TScriptElemAt at[3];
  i32 a;
  i32 b;
  i32 v;
  i32 result;
};

// The shape of an ELEM_STORE as its own fields tell it.
struct TScriptElemShapeOf {
  const TScriptFastOp& op;
  u8 Mask() const { return op.elemMask; }
  bool HasArith() const { return op.arith != EScriptInlineOp::NONE; }
  EScriptInlineOp Store() const { return op.store; }
};
// A shape known at compile time (SCRIPT_FAST_SEQ_SHAPES: ScriptFastSeqShape).
template <u32 SHAPE>
struct TScriptElemShapeFixed {
  static constexpr u8 Mask() { return static_cast<u8>(SHAPE / 6); }
  static constexpr bool HasArith() { return (SHAPE % 6) >= 3; }
  static constexpr EScriptInlineOp Store() {
    return SHAPE % 3 == 0 ? EScriptInlineOp::INT_ASSIGN
           : SHAPE % 3 == 1 ? EScriptInlineOp::INT_ADD_ASSIGN
                            : EScriptInlineOp::INT_SUB_ASSIGN;
  }
};

// Reads the operands and writes the target: the effect of the store's
// instructions (values.at resolved). O: the store's fields (a, b, target,
// arith of a TScriptFastOp or TScriptFastSeqPart); S: its shape
// (TScriptElemShapeOf or TScriptElemShapeFixed).
template <class O, class S>
[[gnu::always_inline]] inline void ScriptFastElemStoreEvalAs(u8* base, const O& op, const S& shape,
                                                             TScriptElemValues& values) {
  using EInline = EScriptInlineOp;
  const u8 mask = shape.Mask();
  values.a = (mask & SCRIPT_FAST_ELEM_A) ? ScriptLoad<i32>(ScriptFastElemAddress(values.at[1]))
                                         : ScriptFastValueAt(base, op.a);
  values.v = values.a;
  if (shape.HasArith()) {
    values.b = (mask & SCRIPT_FAST_ELEM_B) ? ScriptLoad<i32>(ScriptFastElemAddress(values.at[2]))
                                           : ScriptFastValueAt(base, op.b);
    values.v = ScriptIntArith(op.arith, values.a, values.b);
  }
  // The target's address after every growth of the operation.
  u8* const target = (mask & SCRIPT_FAST_ELEM_TARGET) ? ScriptFastElemAddress(values.at[0]) : base + op.target;
  values.result = values.v;
  if (shape.Store() == EInline::INT_ADD_ASSIGN) values.result = ScriptIntWrapAdd(ScriptLoad<i32>(target), values.v);
  if (shape.Store() == EInline::INT_SUB_ASSIGN) values.result = ScriptIntWrapSub(ScriptLoad<i32>(target), values.v);
  std::memcpy(target, &values.result, 4);
}
[[gnu::always_inline]] inline void ScriptFastElemStoreEval(u8* base, const TScriptFastOp& op,
                                                           TScriptElemValues& values) {
  ScriptFastElemStoreEvalAs(base, op, TScriptElemShapeOf{op}, values);
}

// What the store's instructions leave above sp, in their order. S: its
// shape (TScriptElemShapeOf or TScriptElemShapeFixed).
template <class S>
[[gnu::always_inline]] inline void ScriptFastElemStoreTempsAs(u8* sp, THandle stackHandle, const TScriptFastOp& op,
                                                              const S& shape, const TScriptFastElem* elems,
                                                              const TScriptElemValues& values) {
  const TScriptFastElem* const parts = elems + op.elemFirst;
  const u8 mask = shape.Mask();
  if (mask & SCRIPT_FAST_ELEM_TARGET) {
    ScriptFastElemTemps(sp, parts[0], values.at[0]);
  } else {
    ScriptRefWrite(sp, TScriptObjRef{stackHandle, op.target});
  }
  u8* const top = sp + SCRIPT_REF_SIZE;
  if (mask & SCRIPT_FAST_ELEM_A) ScriptFastElemTemps(top, parts[1], values.at[1]);
  std::memcpy(top, &values.a, 4);
  if (shape.HasArith()) {
    if (mask & SCRIPT_FAST_ELEM_B) ScriptFastElemTemps(top + 4, parts[2], values.at[2]);
    std::memcpy(top + 4, &values.b, 4);
    std::memcpy(top, &values.v, 4);
  }
  if (shape.Store() != EScriptInlineOp::INT_ASSIGN) std::memcpy(sp, &values.result, 4);
}
[[gnu::always_inline]] inline void ScriptFastElemStoreTemps(u8* sp, THandle stackHandle, const TScriptFastOp& op,
                                                            const TScriptFastElem* elems,
                                                            const TScriptElemValues& values) {
  ScriptFastElemStoreTempsAs(sp, stackHandle, op, TScriptElemShapeOf{op}, elems, values);
}

// A whole ELEM_STORE of the shape SHAPE (its elemShape): its elements
// resolved in instruction order, its store and its temporaries. False when
// an element does not resolve: then nothing ran but growth that the
// instructions repeat alike.
template <u32 SHAPE>
[[gnu::always_inline]] inline bool ScriptFastElemStoreShaped(u8* base, u8* sp, THandle stackHandle, const TScriptFastOp& op,
                               const TScriptFastElem* elems, TScriptElemCache& cache) {
  using S = TScriptElemShapeFixed<SHAPE>;
  constexpr u8 MASK = S::Mask();
  const TScriptFastElem* const parts = elems + op.elemFirst;
  TScriptElemValues values;
  if constexpr ((MASK & SCRIPT_FAST_ELEM_TARGET) != 0) {
    if (!ScriptFastElemResolve(base, parts[0], cache, values.at[0])) return false;
  }
  if constexpr ((MASK & SCRIPT_FAST_ELEM_A) != 0) {
    if (!ScriptFastElemResolve(base, parts[1], cache, values.at[1])) return false;
  }
  if constexpr ((MASK & SCRIPT_FAST_ELEM_B) != 0) {
    if (!ScriptFastElemResolve(base, parts[2], cache, values.at[2])) return false;
  }
  ScriptFastElemStoreEvalAs(base, op, S{}, values);
  ScriptFastElemStoreTempsAs(sp, stackHandle, op, S{}, elems, values);
  return true;
}
using TScriptElemStoreFn = bool (*)(u8* base, u8* sp, THandle stackHandle, const TScriptFastOp& op,
                                    const TScriptFastElem* elems, TScriptElemCache& cache);
