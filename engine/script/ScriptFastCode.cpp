#include "engine/script/ScriptFastCode.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <new>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBlockDerived.h"
#include "engine/script/ScriptContainers.h"
#include "engine/script/ScriptFastForms.h"

#include "zovm/base/SyncGuard.h"

CScriptFastCodeSetting g_ScriptFastCodeEnabled;

namespace {

using EInline = EScriptInlineOp;

// One decoded instruction: its opcode without the mark (0 for the dedicated
// forms and invalid bytes, which are never fused), offset and length.
struct TInstr {
  u8 op = 0;
  u32 at = 0;
  u32 length = 0;
  u16 f = 0;
  i32 operand = 0;  // CONS_I literal, CONS_A / PUSH_A offset, SRC_LINE line, JUMP / JFALSE rel
};

// Buffers of one kind lent to the Fuse* calls, emptied, for what one
// operation gathers: kept for the thread from block to block, so that once
// they have grown a translation allocates only what the block keeps. A call
// made while another one holds a buffer gets one of its own (past DEPTH of
// them, one that lives as long as the loan).
template <class T>
struct TScratchPool {
  static constexpr size_t DEPTH = 4;
  std::vector<T> buffers[DEPTH];
  size_t lent = 0;
};
template <class T>
class CScratch {
 public:
  explicit CScratch(TScratchPool<T>& from)
      : pool(from), buffer(from.lent < TScratchPool<T>::DEPTH ? &from.buffers[from.lent] : &own) {
    ++pool.lent;
    buffer->clear();
  }
  ~CScratch() { --pool.lent; }
  CScratch(const CScratch&) = delete;
  CScratch& operator=(const CScratch&) = delete;
  std::vector<T>& operator*() const { return *buffer; }

 private:
  TScratchPool<T>& pool;
  std::vector<T> own;
  std::vector<T>* buffer;
};
// A decoded instruction of the block, by code offset: each Fuse* call
// decodes the instructions from its start again, so the first decode of an
// offset is kept for the others. stamp tells the block it was made for.
struct TDecoded {
  TInstr in;
  u32 stamp = 0;
};
// Blocks of more code decode each time (the cache would hold 24 bytes a code byte).
inline constexpr u32 DECODE_CACHE_CODE_SIZE = 256u << 10;

struct TScratchPools {
  TScratchPool<u32> u32s;
  TScratchPool<TScriptFastStep> steps;
  std::vector<TDecoded> decoded;
  u32 stamp = 0;  // the block being translated (never 0)
};

class CTranslator {
 public:
  CTranslator(const CScriptVM& scriptVm, const u8* blockCode, u32 blockCodeSize, u32 stackCapacity,
              TScratchPools& scratchPools)
      : vm(scriptVm), code(blockCode), codeSize(blockCodeSize), capacity(stackCapacity), scratch(scratchPools) {
    if (codeSize > DECODE_CACHE_CODE_SIZE) return;
    std::vector<TDecoded>& cache = scratch.decoded;
    if (cache.size() < codeSize) cache.resize(codeSize);
    if (++scratch.stamp == 0) {
      for (TDecoded& entry : cache) entry.stamp = 0;
      scratch.stamp = 1;
    }
    decoded = cache.data();
  }

  [[gnu::always_inline]] TInstr Decode(u32 at) const {
    if (at >= codeSize || !decoded) return DecodeAt(at);
    TDecoded& entry = decoded[at];
    if (entry.stamp != scratch.stamp) {
      entry.in = DecodeAt(at);
      entry.stamp = scratch.stamp;
    }
    return entry.in;
  }

  [[gnu::noinline]] TInstr DecodeAt(u32 at) const {
    TInstr in;
    if (at >= codeSize) return in;
    const u32 length = ScriptInstrLength(code + at, codeSize - at);
    if (length == 0 || !ScriptOpTakesMark(code[at])) return in;
    in.op = code[at] & 0x7F;
    in.at = at;
    in.length = length;
    if (length >= 3) in.f = ScriptLoad<u16>(code + at + 1);
    switch (in.op) {
      case OP_CONS_I: case OP_CONS_A: case OP_JFALSE: in.operand = ScriptLoad<i32>(code + at + 3); break;
      case OP_PUSH_A: case OP_SRC_LINE: case OP_JUMP: in.operand = ScriptLoad<i32>(code + at + 1); break;
      default: break;
    }
    return in;
  }

  // The inline kind of slot f when its handler exists and its declared stack
  // effect is exactly the inline one (the checks of a single step then follow
  // from the fused operation's own).
  EInline InlineKind(u16 f, u32 pop, u32 push) const {
    if (f >= SCRIPT_HANDLER_SLOTS || !vm.GetHandlerTable()[f]) return EInline::NONE;
    const TScriptSlotInfo& si = vm.GetSlotInfoTable()[f];
    if (si.pop != pop || si.push != push) return EInline::NONE;
    return static_cast<EInline>(vm.GetInlineOpTable()[f]);
  }

  // CONS_I of the int literal handler or CONS_A of the int copy.
  bool Value(const TInstr& in, TScriptFastValue& value, u32& readEnd) const {
    if (in.op == OP_CONS_I && InlineKind(in.f, 0, 4) == EInline::INT_LITERAL) {
      value.literal = in.operand;
      return true;
    }
    if (in.op == OP_CONS_A && InlineKind(in.f, 0, 4) == EInline::INT_COPY) {
      value.st = static_cast<u32>(in.operand);
      value.mask = ~0u;
      if (value.st > capacity || capacity - value.st < 4) return false;
      readEnd = std::max(readEnd, value.st + 4);
      return true;
    }
    return false;
  }

  // The inline kind of a CALL / DBG_CALL with the given stack effect.
  EInline CallKind(const TInstr& in, u32 pop, u32 push) const {
    if (in.op != OP_CALL && in.op != OP_DBG_CALL) return EInline::NONE;
    return InlineKind(in.f, pop, push);
  }

  static bool IsArith(EInline k) { return k == EInline::INT_ADD || k == EInline::INT_SUB || k == EInline::INT_MUL; }
  static u8 CompareBits(EInline k) {
    switch (k) {
      case EInline::INT_EQ: return 0b010;
      case EInline::INT_NE: return 0b101;
      case EInline::INT_LT: return 0b001;
      case EInline::INT_GT: return 0b100;
      case EInline::INT_LE: return 0b011;
      case EInline::INT_GE: return 0b110;
      default: return 0;
    }
  }

  bool JumpTarget(const TInstr& in, u32& target) const {
    const i64 to = static_cast<i64>(in.at) + in.length + in.operand;
    if (to < 0 || to > codeSize) return false;
    target = static_cast<u32>(to);
    return true;
  }

  // The fused operation starting at `at`, if any; its instructions' offsets go to marks.
  bool Fuse(u32 at, TScriptFastOp& op, std::vector<u32>& marks) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    TInstr in = Decode(at);
    op.at = at;
    if (in.op == OP_JUMP) {
      if (!JumpTarget(in, op.next)) return false;
      op.kind = static_cast<u8>(EScriptFastKind::JUMP);
      offsets.push_back(at);
      return Finish(op, offsets, marks, 0, 0);
    }
    if (in.op == OP_SRC_LINE) {
      op.hasLine = true;
      op.line = in.operand;
      offsets.push_back(at);
      in = Decode(at + in.length);
    }
    u32 readEnd = 0;
    u32 depth = 0;
    auto step = [&](const TInstr& i) {
      offsets.push_back(i.at);
      return Decode(i.at + i.length);
    };
    if (in.op == OP_PUSH_A) {
      // STORE: PUSH_A t; value [value arith]; "=" | "+=" / "-=" and the int drop.
      op.target = static_cast<u32>(in.operand);
      if (op.target > capacity || capacity - op.target < 4) return false;
      readEnd = op.target + 4;
      depth = SCRIPT_REF_SIZE + 4;
      in = step(in);
      if (!Value(in, op.a, readEnd)) return false;
      in = step(in);
      if (Value(in, op.b, readEnd)) {
        const TInstr arith = step(in);
        op.arith = CallKind(arith, 8, 4);
        if (!IsArith(op.arith)) return false;
        depth += 4;
        in = step(arith);
      }
      if (CallKind(in, SCRIPT_REF_SIZE + 4, 0) == EInline::INT_ASSIGN) {
        op.store = EInline::INT_ASSIGN;
        in = step(in);
      } else {
        op.store = CallKind(in, SCRIPT_REF_SIZE + 4, 4);
        if (op.store != EInline::INT_ADD_ASSIGN && op.store != EInline::INT_SUB_ASSIGN) return false;
        in = step(in);
        if (CallKind(in, 4, 0) != EInline::INT_DESTROY) return false;
        in = step(in);
      }
      op.kind = static_cast<u8>(EScriptFastKind::STORE);
      op.plainAssign = op.store == EInline::INT_ASSIGN && op.arith == EInline::NONE;
      TakeAlong(in, op, offsets);
      return Finish(op, offsets, marks, readEnd, depth);
    }
    // BRANCH (value value compare JFALSE); value value arith is left to FusePushes.
    if (!Value(in, op.a, readEnd)) return false;
    in = step(in);
    if (!Value(in, op.b, readEnd)) return false;
    in = step(in);
    depth = 8;
    const EInline kind = CallKind(in, 8, 1);
    if (CompareBits(kind)) {
      op.compareBits = CompareBits(kind);
      in = step(in);
      if (in.op != OP_JFALSE || InlineKind(in.f, 1, 0) != EInline::BOOL_TRUTH) return false;
      if (!JumpTarget(in, op.taken)) return false;
      op.kind = static_cast<u8>(EScriptFastKind::BRANCH);
      op.next = in.at + in.length;
      offsets.push_back(in.at);
      return Finish(op, offsets, marks, readEnd, depth);
    }
    return false;
  }

  // The IntArray "[" call: pops the array reference and the index, pushes the element reference.
  bool IsIntIndexCall(const TInstr& in) const {
    if ((in.op != OP_CALL && in.op != OP_DBG_CALL) || in.f >= SCRIPT_HANDLER_SLOTS) return false;
    const TScriptSlotInfo& si = vm.GetSlotInfoTable()[in.f];
    return vm.GetHandlerTable()[in.f] == ScriptContainerIndexHandler(SCRIPT_TYPE_INTARRAY) &&
           si.pop == SCRIPT_REF_SIZE + 4 && si.push == SCRIPT_REF_SIZE && si.linkedCount == 0;
  }

  // PUSH_A c; an int operand; "[" (from `in` on): an element, its
  // temporaries from depth on. in then stands after the call.
  bool Elem(TInstr& in, TScriptFastElem& elem, u32& readEnd, u32& depth, u32& maxDepth,
            std::vector<u32>& offsets) const {
    if (in.op != OP_PUSH_A) return false;
    elem.container = static_cast<u32>(in.operand);
    if (elem.container > capacity || capacity - elem.container < 4) return false;
    const TInstr index = Decode(in.at + in.length);
    if (!Value(index, elem.index, readEnd)) return false;
    TInstr call = Decode(index.at + index.length);
    // A computed index: the variable, a literal, + or - (the sum kept as
    // one operand; the literal as pushed for the temporaries).
    const TInstr addend = call;
    TScriptFastValue literal;
    u32 literalEnd = 0;
    elem.indexArith = false;
    if (elem.index.mask != 0 && addend.op == OP_CONS_I && Value(addend, literal, literalEnd)) {
      const TInstr arith = Decode(addend.at + addend.length);
      const EInline kind = CallKind(arith, 8, 4);
      if (kind != EInline::INT_ADD && kind != EInline::INT_SUB) return false;
      elem.indexArith = true;
      elem.indexPushed = literal.literal;
      elem.index.literal = kind == EInline::INT_ADD ? literal.literal : ScriptIntWrapSub(0, literal.literal);
      call = Decode(arith.at + arith.length);
      if (!IsIntIndexCall(call)) return false;
      offsets.insert(offsets.end(), {in.at, index.at, addend.at, arith.at, call.at});
    } else {
      if (!IsIntIndexCall(call)) return false;
      offsets.insert(offsets.end(), {in.at, index.at, call.at});
    }
    readEnd = std::max(readEnd, elem.container + 4);
    maxDepth = std::max(maxDepth, depth + SCRIPT_REF_SIZE + (elem.indexArith ? 8 : 4));
    depth += SCRIPT_REF_SIZE;
    in = Decode(call.at + call.length);
    return true;
  }

  // An int operand of ELEM_STORE: a literal, a variable or an element read
  // by DEREF of the int copy; mask receives bit when it is an element.
  bool ElemOperand(TInstr& in, TScriptFastValue& value, TScriptFastElem& elem, u8 bit, u8& mask, u32& readEnd,
                   u32& depth, u32& maxDepth, std::vector<u32>& offsets) const {
    if (Value(in, value, readEnd)) {
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
      depth += 4;
      maxDepth = std::max(maxDepth, depth);
      return true;
    }
    if (!Elem(in, elem, readEnd, depth, maxDepth, offsets)) return false;
    if (in.op != OP_DEREF || InlineKind(in.f, 0, 4) != EInline::INT_COPY ||
        vm.GetSlotInfoTable()[in.f].sourceBytes != 4) {
      return false;
    }
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    depth -= SCRIPT_REF_SIZE - 4;
    mask |= bit;
    return true;
  }

  // The instruction an operation at `at` starts with, after a SRC_LINE it takes along.
  TInstr Start(u32 at, TScriptFastOp& op, std::vector<u32>& offsets) const {
    TInstr in = Decode(at);
    op.at = at;
    if (in.op == OP_SRC_LINE) {
      op.hasLine = true;
      op.line = in.operand;
      offsets.push_back(at);
      in = Decode(at + in.length);
    }
    return in;
  }

  // ELEM_STORE: a STORE (target, operand, maybe a second operand and + - *,
  // "=" or "+=" / "-=" with the drop of its result, a JUMP or END taken
  // along) where the target or an operand is an IntArray element.
  bool FuseElemStore(u32 at, TScriptFastOp& op, std::vector<u32>& marks, std::vector<TScriptFastElem>& elems) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    TInstr in = Start(at, op, offsets);
    TScriptFastElem parts[3];
    u32 readEnd = 0;
    u32 depth = 0;
    u32 maxDepth = 0;
    u8 mask = 0;
    if (Elem(in, parts[0], readEnd, depth, maxDepth, offsets)) {
      mask |= SCRIPT_FAST_ELEM_TARGET;
    } else if (in.op == OP_PUSH_A) {
      op.target = static_cast<u32>(in.operand);
      if (op.target > capacity || capacity - op.target < 4) return false;
      readEnd = std::max(readEnd, op.target + 4);
      depth = maxDepth = SCRIPT_REF_SIZE;
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
    } else {
      return false;
    }
    if (!ElemOperand(in, op.a, parts[1], SCRIPT_FAST_ELEM_A, mask, readEnd, depth, maxDepth, offsets)) return false;
    // A second operand and + - *, else (all restored) the store follows.
    const TInstr second = in;
    const size_t secondOffsets = offsets.size();  // the operand only appends to them
    const u32 secondReadEnd = readEnd, secondDepth = depth, secondMaxDepth = maxDepth;
    const u8 secondMask = mask;
    if (ElemOperand(in, op.b, parts[2], SCRIPT_FAST_ELEM_B, mask, readEnd, depth, maxDepth, offsets)) {
      op.arith = CallKind(in, 8, 4);
      if (!IsArith(op.arith)) return false;
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
      depth -= 4;
    } else {
      in = second;
      offsets.resize(secondOffsets);
      readEnd = secondReadEnd;
      depth = secondDepth;
      maxDepth = secondMaxDepth;
      mask = secondMask;
      op.b = TScriptFastValue{};
    }
    if (CallKind(in, SCRIPT_REF_SIZE + 4, 0) == EInline::INT_ASSIGN) {
      op.store = EInline::INT_ASSIGN;
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
    } else {
      op.store = CallKind(in, SCRIPT_REF_SIZE + 4, 4);
      if (op.store != EInline::INT_ADD_ASSIGN && op.store != EInline::INT_SUB_ASSIGN) return false;
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
      if (CallKind(in, 4, 0) != EInline::INT_DESTROY) return false;
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
    }
    if (mask == 0) return false;
    op.kind = static_cast<u8>(EScriptFastKind::ELEM_STORE);
    TakeAlong(in, op, offsets);
    if (!Finish(op, offsets, marks, readEnd, maxDepth)) return false;
    op.elemMask = mask;
    op.elemShape = ScriptFastSeqShape(op);
    op.elemFirst = static_cast<u32>(elems.size());
    elems.insert(elems.end(), parts, parts + 3);
    return true;
  }

  // Whether slot f holds handler with this stack effect.
  bool SlotIs(u16 f, TScriptHandler handler, u32 pop, u32 push) const {
    if (f >= SCRIPT_HANDLER_SLOTS || !handler || vm.GetHandlerTable()[f] != handler) return false;
    const TScriptSlotInfo& si = vm.GetSlotInfoTable()[f];
    return si.pop == pop && si.push == push;
  }

  // PUSH_A of a StrArray variable, an int operand and its "[" (from `in`
  // on): the element. in then stands after the call.
  bool StrElem(TInstr& in, TScriptFastElem& elem, u32& readEnd, std::vector<u32>& offsets) const {
    if (in.op != OP_PUSH_A) return false;
    elem.container = static_cast<u32>(in.operand);
    if (elem.container > capacity || capacity - elem.container < 4) return false;
    readEnd = std::max(readEnd, elem.container + 4);
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    if (!Value(in, elem.index, readEnd)) return false;
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    if ((in.op != OP_CALL && in.op != OP_DBG_CALL) ||
        !SlotIs(in.f, ScriptContainerIndexHandler(SCRIPT_TYPE_STRARRAY), SCRIPT_REF_SIZE + 4, SCRIPT_REF_SIZE) ||
        vm.GetSlotInfoTable()[in.f].linkedCount != 0) {
      return false;
    }
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    return true;
  }

  // CONS_S of the str literal handler (from `in` on): textAt and textLength
  // receive its text's offset and length. in then stands after it.
  bool StrLiteral(TInstr& in, u32& textAt, u32& textLength, std::vector<u32>& offsets) const {
    if (in.op != OP_CONS_S || !SlotIs(in.f, ScriptStrHandler(EScriptStrHandler::LITERAL), 0, SCRIPT_LINKED_SIZE)) {
      return false;
    }
    textAt = in.at + 3;
    textLength = static_cast<u32>(std::strlen(reinterpret_cast<const char*>(code + textAt)));
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    return true;
  }

  // A CALL / DBG_CALL of handler with this stack effect whose destructible
  // arguments are `strs` strs, the chain holding them on top in order.
  bool StrCall(const TInstr& in, TScriptHandler handler, u32 pop, u32 push, u32 strs) const {
    if ((in.op != OP_CALL && in.op != OP_DBG_CALL) || !SlotIs(in.f, handler, pop, push)) return false;
    const TScriptSlotInfo& si = vm.GetSlotInfoTable()[in.f];
    if (si.linkedCount != strs) return false;
    const u32* const linked = vm.GetLinkedArgTable() + si.linkedFirst;
    for (u32 k = 0; k < strs; ++k) {
      if (ScriptLinkedArgDepth(linked[k]) != k * SCRIPT_LINKED_SIZE || ScriptLinkedArgType(linked[k]) != SCRIPT_TYPE_STR) {
        return false;
      }
    }
    return true;
  }

  // "==" or "!=" of two strs (from `in` on): compareBits receives the
  // compare's answers. in then stands after it.
  bool StrCompareCall(TInstr& in, u8& compareBits, std::vector<u32>& offsets) const {
    const u32 pop = 2 * SCRIPT_LINKED_SIZE;
    if (StrCall(in, ScriptStrHandler(EScriptStrHandler::EQ), pop, 1, 2)) {
      compareBits = 0b010;
    } else if (StrCall(in, ScriptStrHandler(EScriptStrHandler::NE), pop, 1, 2)) {
      compareBits = 0b101;
    } else {
      return false;
    }
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    return true;
  }

  // "=" of a str through the reference below it (from `in` on). in then
  // stands after it.
  bool StrAssignCall(TInstr& in, std::vector<u32>& offsets) const {
    if (!StrCall(in, ScriptStrHandler(EScriptStrHandler::ASSIGN), SCRIPT_REF_SIZE + SCRIPT_LINKED_SIZE, 0, 1)) {
      return false;
    }
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    return true;
  }

  // A JFALSE on the bool (from `in` on): op's taken and next.
  bool BoolJump(const TInstr& in, TScriptFastOp& op, std::vector<u32>& offsets) const {
    if (in.op != OP_JFALSE || InlineKind(in.f, 1, 0) != EInline::BOOL_TRUTH || !JumpTarget(in, op.taken)) return false;
    offsets.push_back(in.at);
    op.next = in.at + in.length;
    return true;
  }

  // MAP_BRANCH / MAP_STORE: PUSH_A of a StrMap variable, CONS_S of a text of
  // at most 16 characters (or CONS_A of a str variable's copy), an int operand, the int made text, "+" of the
  // two strs, "[" of the map; then DEREF of the str copy, CONS_S of a text
  // of at most 16 characters, "==" or "!=", JFALSE on the bool; or CONS_S
  // of a text and "=" of the str (a JUMP or END taken along).
  bool FuseMapName(u32 at, TScriptFastOp& op, std::vector<u32>& marks, std::vector<TScriptFastElem>& elems) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    TInstr in = Start(at, op, offsets);
    if (in.op != OP_PUSH_A) return false;
    TScriptFastElem elem;
    elem.container = static_cast<u32>(in.operand);
    if (elem.container > capacity || capacity - elem.container < 4) return false;
    u32 readEnd = elem.container + 4;
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    // The name's front: a literal, or a str variable's copy.
    u32 textAt = 0;
    u32 textLength = 0;
    if (in.op == OP_CONS_A && SlotIs(in.f, ScriptStrHandler(EScriptStrHandler::COPY), 0, SCRIPT_LINKED_SIZE)) {
      op.a.st = static_cast<u32>(in.operand);
      op.a.mask = ~0u;
      if (op.a.st > capacity || capacity - op.a.st < SCRIPT_LINKED_SIZE) return false;
      readEnd = std::max(readEnd, op.a.st + SCRIPT_LINKED_SIZE);
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
    } else if (!StrLiteral(in, textAt, textLength, offsets) || textLength > 16) {
      return false;
    }
    if (!Value(in, elem.index, readEnd)) return false;
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    auto call = [&](TScriptHandler handler, u32 pop, u32 push, u32 strs) {
      if (!StrCall(in, handler, pop, push, strs)) return false;
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
      return true;
    };
    if (!call(ScriptStrHandler(EScriptStrHandler::INT_TO_STR), 4, SCRIPT_LINKED_SIZE, 0) ||
        !call(ScriptStrHandler(EScriptStrHandler::CONCAT), 2 * SCRIPT_LINKED_SIZE, SCRIPT_LINKED_SIZE, 2) ||
        !call(ScriptContainerIndexHandler(SCRIPT_TYPE_STRMAP), SCRIPT_REF_SIZE + SCRIPT_LINKED_SIZE, SCRIPT_REF_SIZE,
              1)) {
      return false;
    }
    const bool copy = in.op == OP_DEREF && SlotIs(in.f, ScriptStrHandler(EScriptStrHandler::COPY), 0, SCRIPT_LINKED_SIZE) &&
                      vm.GetSlotInfoTable()[in.f].sourceBytes == 4;
    if (copy) {
      offsets.push_back(in.at);
      in = Decode(in.at + in.length);
    }
    if (!StrLiteral(in, op.valueText, op.valueLength, offsets)) return false;
    if (copy) {
      if (op.valueLength > 16 || !StrCompareCall(in, op.compareBits, offsets) || !BoolJump(in, op, offsets)) return false;
      op.kind = static_cast<u8>(EScriptFastKind::MAP_BRANCH);
    } else {
      if (!StrAssignCall(in, offsets)) return false;
      op.kind = static_cast<u8>(EScriptFastKind::MAP_STORE);
      TakeAlong(in, op, offsets);
    }
    op.target = textAt;
    op.a.literal = static_cast<i32>(textLength);
    // Deepest: the map's reference, the literal's str and the number's.
    if (!Finish(op, offsets, marks, readEnd, SCRIPT_REF_SIZE + 2 * SCRIPT_LINKED_SIZE)) return false;
    op.elemFirst = static_cast<u32>(elems.size());
    elems.push_back(elem);
    return true;
  }

  // STR_STORE: PUSH_A of a StrArray, an int operand, "[", CONS_S of a
  // literal, "=" of a str into the element (a JUMP or END taken along).
  bool FuseStrStore(u32 at, TScriptFastOp& op, std::vector<u32>& marks, std::vector<TScriptFastElem>& elems) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    TInstr in = Start(at, op, offsets);
    TScriptFastElem elem;
    u32 readEnd = 0;
    u32 textAt = 0;
    u32 textLength = 0;
    if (!StrElem(in, elem, readEnd, offsets) || !StrLiteral(in, textAt, textLength, offsets)) return false;
    if (!StrAssignCall(in, offsets)) return false;
    op.target = textAt;
    op.a.literal = static_cast<i32>(textLength);
    op.kind = static_cast<u8>(EScriptFastKind::STR_STORE);
    TakeAlong(in, op, offsets);
    // Deepest: the element's reference and the literal's str.
    if (!Finish(op, offsets, marks, readEnd, SCRIPT_REF_SIZE + SCRIPT_LINKED_SIZE)) return false;
    op.elemFirst = static_cast<u32>(elems.size());
    elems.push_back(elem);
    return true;
  }

  // STR_BRANCH: PUSH_A of a StrArray, an int operand, "[", DEREF of the str
  // copy, CONS_S of a text of at most 16 characters, "==" or "!=" of two
  // strs, JFALSE on the bool.
  bool FuseStrBranch(u32 at, TScriptFastOp& op, std::vector<u32>& marks, std::vector<TScriptFastElem>& elems) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    TInstr in = Start(at, op, offsets);
    TScriptFastElem elem;
    u32 readEnd = 0;
    if (!StrElem(in, elem, readEnd, offsets)) return false;
    if (in.op != OP_DEREF || !SlotIs(in.f, ScriptStrHandler(EScriptStrHandler::COPY), 0, SCRIPT_LINKED_SIZE) ||
        vm.GetSlotInfoTable()[in.f].sourceBytes != 4) {
      return false;
    }
    offsets.push_back(in.at);
    in = Decode(in.at + in.length);
    u32 textAt = 0;
    u32 textLength = 0;
    if (!StrLiteral(in, textAt, textLength, offsets) || textLength > 16) return false;
    // Its arguments as the chain holds them: the literal on top, the copy below it.
    if (!StrCompareCall(in, op.compareBits, offsets) || !BoolJump(in, op, offsets)) return false;
    op.target = textAt;
    op.a.literal = static_cast<i32>(textLength);
    op.kind = static_cast<u8>(EScriptFastKind::STR_BRANCH);
    // Deepest: the two strs pushed.
    if (!Finish(op, offsets, marks, readEnd, 2 * SCRIPT_LINKED_SIZE)) return false;
    op.elemFirst = static_cast<u32>(elems.size());
    elems.push_back(elem);
    return true;
  }

  // PUSHES: from `at` on, SRC_LINE, PUSH_A, int operands and + - * on the
  // two ints just pushed by the same run, as long as they come; at least two.
  bool FusePushes(u32 at, TScriptFastOp& op, std::vector<u32>& marks, std::vector<TScriptFastStep>& steps) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    const CScratch<TScriptFastStep> runBuffer(scratch.steps);
    std::vector<TScriptFastStep>& run = *runBuffer;
    const CScratch<u32> sizesBuffer(scratch.u32s);
    std::vector<u32>& sizes = *sizesBuffer;  // of the values pushed so far, the last on top
    u32 depth = 0;
    u32 maxDepth = 0;
    for (TInstr in = Decode(at); offsets.size() < SCRIPT_FAST_MAX_COUNT; in = Decode(in.at + in.length)) {
      TScriptFastStep step;
      TScriptFastValue value;
      u32 readEnd = 0;
      const size_t n = sizes.size();
      if (in.op == OP_SRC_LINE) {
        step.kind = EScriptFastStep::LINE;
        step.value = in.operand;
      } else if (in.op == OP_PUSH_A) {
        step.kind = EScriptFastStep::REF;
        step.value = in.operand;
        sizes.push_back(SCRIPT_REF_SIZE);
      } else if (Value(in, value, readEnd)) {
        step.kind = value.mask ? EScriptFastStep::VAR : EScriptFastStep::LITERAL;
        step.value = value.mask ? static_cast<i32>(value.st) : value.literal;
        sizes.push_back(4);
      } else if (in.op == OP_CONS_V && InlineKind(in.f, 0, 4) == EInline::INT_CONSTRUCT) {
        // A new int variable (a script's locals, declared first): a zero.
        step.kind = EScriptFastStep::LITERAL;
        sizes.push_back(4);
      } else if (n >= 2 && sizes[n - 1] == 4 && sizes[n - 2] == 4 && IsArith(CallKind(in, 8, 4))) {
        const EInline arith = CallKind(in, 8, 4);
        step.kind = arith == EInline::INT_ADD   ? EScriptFastStep::ADD
                    : arith == EInline::INT_SUB ? EScriptFastStep::SUB
                                                : EScriptFastStep::MUL;
        sizes.pop_back();
      } else {
        break;
      }
      if (sizes.size() > n) {
        depth += sizes.back();
        maxDepth = std::max(maxDepth, depth);
      } else if (sizes.size() < n) {
        depth -= 4;
      }
      offsets.push_back(in.at);
      run.push_back(step);
    }
    if (offsets.size() < 2 || maxDepth > capacity) return false;
    op.kind = static_cast<u8>(EScriptFastKind::PUSHES);
    op.at = at;
    op.next = NextOffset(offsets);
    op.count = static_cast<u8>(offsets.size());
    // Pushes only: any stack pointer with room for the deepest point.
    op.spMin = 0;
    op.spSpan = capacity - maxDepth;
    op.pushed = static_cast<u16>(depth);
    op.markFirst = static_cast<u32>(marks.size());
    marks.insert(marks.end(), offsets.begin(), offsets.end());
    op.stepFirst = static_cast<u32>(steps.size());
    if (PushForm(run, steps)) return true;
    // A variable, a literal and their + - * run as one step.
    for (size_t k = 0; k < run.size(); ++k) {
      if (k + 2 < run.size() && run[k].kind == EScriptFastStep::VAR && run[k + 1].kind == EScriptFastStep::LITERAL &&
          (run[k + 2].kind == EScriptFastStep::ADD || run[k + 2].kind == EScriptFastStep::SUB ||
           run[k + 2].kind == EScriptFastStep::MUL)) {
        TScriptFastStep joined;
        joined.kind = run[k + 2].kind == EScriptFastStep::ADD   ? EScriptFastStep::VAR_ADD_LITERAL
                      : run[k + 2].kind == EScriptFastStep::SUB ? EScriptFastStep::VAR_SUB_LITERAL
                                                                : EScriptFastStep::VAR_MUL_LITERAL;
        joined.value = run[k].value;
        joined.literal = run[k + 1].value;
        steps.push_back(joined);
        k += 2;
        continue;
      }
      steps.push_back(run[k]);
    }
    steps.emplace_back();
    return true;
  }

  // The FORM of a PUSHES whose instructions (run) are maybe a SRC_LINE,
  // maybe a PUSH_A, then int arguments (a variable, a literal, a variable
  // and a literal added or subtracted), appended to steps; false (nothing
  // appended) for any other run.
  static bool PushForm(const std::vector<TScriptFastStep>& run, std::vector<TScriptFastStep>& steps) {
    TScriptFastStep form;
    form.kind = EScriptFastStep::FORM;
    size_t k = 0;
    if (k < run.size() && run[k].kind == EScriptFastStep::LINE) {
      form.shape |= SCRIPT_FAST_FORM_LINE;
      form.value = run[k++].value;
    }
    if (k < run.size() && run[k].kind == EScriptFastStep::REF) {
      form.shape |= SCRIPT_FAST_FORM_REF;
      form.literal = run[k++].value;
    }
    const size_t first = steps.size();
    steps.push_back(form);
    u32 args = 0;
    while (k < run.size()) {
      TScriptFastStep arg;
      arg.kind = EScriptFastStep::ARG;
      const bool var = run[k].kind == EScriptFastStep::VAR;
      if (var || run[k].kind == EScriptFastStep::LITERAL) {
        arg.value = var ? run[k].value : 0;
        arg.literal = var ? 0 : run[k].value;
        arg.mask = var ? ~0u : 0;
        ++k;
        // A variable with a literal added or subtracted (n - 1).
        if (var && k + 1 < run.size() && run[k].kind == EScriptFastStep::LITERAL &&
            (run[k + 1].kind == EScriptFastStep::ADD || run[k + 1].kind == EScriptFastStep::SUB)) {
          arg.temp = run[k].value;
          arg.literal = run[k + 1].kind == EScriptFastStep::ADD ? arg.temp : ScriptIntWrapSub(0, arg.temp);
          arg.shape = SCRIPT_FAST_ARG_TEMP;
          k += 2;
        }
      } else {
        break;
      }
      steps.push_back(arg);
      ++args;
    }
    // The shapes ScriptRunPushSteps runs as forms: at most three arguments.
    if (k != run.size() || args > 3) {
      steps.resize(first);
      return false;
    }
    steps[first].shape = static_cast<u8>(form.shape | args << SCRIPT_FAST_FORM_ARG_SHIFT);
    return true;
  }

  // CALL: a CALL / DBG_CALL of a native (no inline form) whose declared
  // stack effect fits the stack, so that its stack checks are two compares.
  bool FuseCall(u32 at, TScriptFastOp& op) const {
    const TInstr in = Decode(at);
    if ((in.op != OP_CALL && in.op != OP_DBG_CALL) || in.f >= SCRIPT_HANDLER_SLOTS) return false;
    const TScriptHandler handler = vm.GetHandlerTable()[in.f];
    const TScriptSlotInfo& si = vm.GetSlotInfoTable()[in.f];
    if (!handler || static_cast<EInline>(vm.GetInlineOpTable()[in.f]) != EInline::NONE || si.pop > capacity ||
        si.push > capacity) {
      return false;
    }
    op.kind = static_cast<u8>(EScriptFastKind::CALL);
    op.at = at;
    op.next = at + in.length;
    op.spMin = si.pop;
    op.spSpan = capacity - si.push;
    op.slot = in.f;
    op.handler = handler;
    if (handler == ScriptFunctionNative) {
      // The block bound at the time of the call, read through the slot's entry.
      op.handler = ScriptFunctionSlotNative;
      op.operand = vm.GetScriptFunctionTable() + in.f;
      op.callShape = ScriptCallShape(si.pop, si.push);
    }
    op.linkedCount = si.linkedCount <= 2 ? si.linkedCount : SCRIPT_FAST_LINKED_SLOT;
    for (u32 k = 0; k < si.linkedCount && k < 2; ++k) op.linked[k] = vm.GetLinkedArgTable()[si.linkedFirst + k];
    return true;
  }

  // RESULT: what follows a call that left an int on the stack. "=" (or
  // "+=" / "-=" and the drop of its result) through the reference below
  // that int, a JUMP or END taken along; or an int operand, a compare and
  // JFALSE on the bool. The stack holds the int (and the reference) on entry.
  bool FuseResult(u32 at, TScriptFastOp& op, std::vector<u32>& marks) const {
    const CScratch<u32> offsetsBuffer(scratch.u32s);
    std::vector<u32>& offsets = *offsetsBuffer;
    TInstr in = Decode(at);
    op.at = at;
    auto step = [&](const TInstr& i) {
      offsets.push_back(i.at);
      return Decode(i.at + i.length);
    };
    op.kind = static_cast<u8>(EScriptFastKind::RESULT);
    // The int below it combined with it first (f(a) + f(b)), before a store.
    u32 below = 0;
    if (const EInline arith = CallKind(in, 8, 4); IsArith(arith)) {
      op.arith = arith;
      below = 4;
      in = step(in);
    }
    if (CallKind(in, SCRIPT_REF_SIZE + 4, 0) == EInline::INT_ASSIGN) {
      op.store = EInline::INT_ASSIGN;
      in = step(in);
    } else if (const EInline store = CallKind(in, SCRIPT_REF_SIZE + 4, 4);
               store == EInline::INT_ADD_ASSIGN || store == EInline::INT_SUB_ASSIGN) {
      op.store = store;
      in = step(in);
      if (CallKind(in, 4, 0) != EInline::INT_DESTROY) return false;
      in = step(in);
    }
    if (op.store != EInline::NONE) {
      op.plainAssign = op.store == EInline::INT_ASSIGN && op.arith == EInline::NONE;
      TakeAlong(in, op, offsets);
      // The bytes read are those the store pops: the runner finds the reference spMin down.
      return Finish(op, offsets, marks, SCRIPT_REF_SIZE + 4 + below, 0);
    }
    if (below) return false;
    u32 readEnd = 4;
    if (!Value(in, op.b, readEnd)) return false;
    in = step(in);
    op.compareBits = CompareBits(CallKind(in, 8, 1));
    if (!op.compareBits) return false;
    in = step(in);
    if (in.op != OP_JFALSE || InlineKind(in.f, 1, 0) != EInline::BOOL_TRUTH) return false;
    if (!JumpTarget(in, op.taken)) return false;
    op.next = in.at + in.length;
    offsets.push_back(in.at);
    // The operand is pushed over the int.
    return Finish(op, offsets, marks, readEnd, 4);
  }

  // Where a store goes on: a JUMP or END that follows is taken along.
  void TakeAlong(const TInstr& in, TScriptFastOp& op, std::vector<u32>& offsets) const {
    op.next = NextOffset(offsets);
    if (in.op == OP_JUMP && JumpTarget(in, op.next)) {
      offsets.push_back(in.at);
      // A jump onto jumps (the end of an if inside a loop body, then the
      // loop's jump back) takes those along too.
      for (u32 hops = 0; hops < 4; ++hops) {
        const TInstr to = Decode(op.next);
        u32 target = 0;
        if (to.op != OP_JUMP || !JumpTarget(to, target) ||
            std::find(offsets.begin(), offsets.end(), to.at) != offsets.end()) {
          break;
        }
        offsets.push_back(to.at);
        op.next = target;
      }
    } else if (in.op == OP_END) {
      op.endsRun = true;
      op.next = in.at + 1;
      offsets.push_back(in.at);
    }
  }

  // Offset after the last of the instructions taken (when the next one does not decode).
  u32 NextOffset(const std::vector<u32>& offsets) const {
    const u32 last = offsets.back();
    return last + ScriptInstrLength(code + last, codeSize - last);
  }

  bool Finish(TScriptFastOp& op, const std::vector<u32>& offsets, std::vector<u32>& marks, u32 readEnd,
              u32 depth) const {
    if (offsets.size() > SCRIPT_FAST_MAX_COUNT || depth > capacity || readEnd > capacity - depth) return false;
    op.count = static_cast<u8>(offsets.size());
    op.spMin = readEnd;
    op.spSpan = capacity - depth - readEnd;
    op.markFirst = static_cast<u32>(marks.size());
    marks.insert(marks.end(), offsets.begin(), offsets.end());
    return true;
  }

 private:
  const CScriptVM& vm;
  const u8* code;
  u32 codeSize;
  u32 capacity;
  TScratchPools& scratch;
  TDecoded* decoded = nullptr;  // by code offset; null: decode each time
};

bool IsKind(const TScriptFastOp& op, EScriptFastKind kind) { return op.kind == static_cast<u8>(kind); }

// Makes a PUSHES straight (see TScriptFastOp::straight) where its FORM is
// one argument, a variable with a literal added or subtracted (only those
// keep their literal as a temporary).
void StraightPushes(TScriptFastOp& op, const TScriptFastStep* form) {
  if (form->kind != EScriptFastStep::FORM || form->shape >> SCRIPT_FAST_FORM_ARG_SHIFT != 1 ||
      !(form[1].shape & SCRIPT_FAST_ARG_TEMP)) {
    return;
  }
  op.straight = true;
  op.hasLine = (form->shape & SCRIPT_FAST_FORM_LINE) != 0;
  op.line = form->value;
  op.pushRef = (form->shape & SCRIPT_FAST_FORM_REF) != 0;
  op.target = static_cast<u32>(form->literal);
  op.a = TScriptFastValue{form[1].literal, static_cast<u32>(form[1].value), ~0u};
  op.b.literal = form[1].temp;
}


// The stack bytes above the stack pointer a store's instructions write
// (bit k: byte k): the target's reference (and an element's index, with a
// computed index its literal too), the first operand (an element's
// reference and index), the second operand.
u32 StoreTempBytes(const TScriptFastOp& part, const TScriptFastElem* elems) {
  auto bytes = [](u32 from, u32 to) { return ((1u << to) - 1) & ~((1u << from) - 1); };
  // An element's reference and index (and literal) from `at`, else an int there.
  auto operand = [&](u32 at, u8 bit, u32 e, u32 plain) {
    if (!(part.elemMask & bit)) return bytes(at, at + plain);
    return bytes(at, at + SCRIPT_REF_SIZE + (elems[part.elemFirst + e].indexArith ? 8 : 4));
  };
  u32 mask = operand(0, SCRIPT_FAST_ELEM_TARGET, 0, SCRIPT_REF_SIZE);
  const u32 top = SCRIPT_REF_SIZE;
  mask |= operand(top, SCRIPT_FAST_ELEM_A, 1, 4);
  if (part.arith != EInline::NONE) mask |= operand(top + 4, SCRIPT_FAST_ELEM_B, 2, 4);
  return mask;
}

// A store as a SEQ part or a ROUNDS node runs it: its fields, and for each
// element the index of its array among arrays (added there when new) and
// its index operand. False when it would name more than
// SCRIPT_FAST_SEQ_ARRAYS arrays.
bool DescribePart(const TScriptFastCode& fast, const TScriptFastOp& part, u32* arrays, u8& arrayCount,
                  TScriptFastSeqPart& d) {
  d.shape = ScriptFastSeqShape(part);
  d.count = part.count;
  d.arith = part.arith;
  d.target = part.target;
  d.a = part.a;
  d.b = part.b;
  d.op = &part;
  for (u32 e = 0; e < 3; ++e) {
    if (!(part.elemMask & (1u << e))) continue;
    const u32 container = fast.elems[part.elemFirst + e].container;
    u32 found = 0;
    while (found < arrayCount && arrays[found] != container) ++found;
    if (found == arrayCount) {
      if (found == SCRIPT_FAST_SEQ_ARRAYS) return false;
      arrays[arrayCount++] = container;
    }
    d.arrays[e] = static_cast<u8>(found);
    d.index[e] = fast.elems[part.elemFirst + e].index;
  }
  return true;
}

// What ScriptRunSeq needs of a SEQ: its parts' shapes, the arrays they name
// (when no store of it writes their variables), which parts leave
// temporaries in view at its end.
void DescribeSequence(TScriptFastCode& fast, TScriptFastOp& seq, const std::vector<TScriptFastOp*>& parts) {
  auto overlaps = [](u32 x, u32 y) { return x < y + 4 && y < x + 4; };
  seq.seqFixed = true;
  u32 later = seq.then ? 0xFFu : 0;  // a compare's two ints
  std::vector<TScriptFastSeqPart> info(parts.size());
  for (size_t k = parts.size(); k-- > 0;) {
    const TScriptFastOp& part = *parts[k];
    TScriptFastSeqPart& d = info[k];
    if (!DescribePart(fast, part, seq.seqArrays, seq.seqArrayCount, d)) seq.seqFixed = false;
    const u32 bytes = StoreTempBytes(part, fast.elems.data());
    d.visible = (bytes & ~later) != 0;
    later |= bytes;
  }
  for (const TScriptFastOp* part : parts) {
    if (part->elemMask & SCRIPT_FAST_ELEM_TARGET) continue;
    for (u32 a = 0; a < seq.seqArrayCount; ++a) {
      if (overlaps(part->target, seq.seqArrays[a])) seq.seqFixed = false;
    }
  }
  for (u32 a = 0; seq.tail && a < seq.seqArrayCount; ++a) {
    if (overlaps(seq.tail->target, seq.seqArrays[a])) seq.tail = nullptr;
  }
  fast.seqInfo.insert(fast.seqInfo.end(), info.begin(), info.end());
  seq.lineFirst = static_cast<u32>(fast.seqLines.size());
  for (const TScriptFastOp* part : parts) {
    if (part->hasLine) fast.seqLines.push_back(part->line);
  }
  if (seq.then && seq.then->hasLine) fast.seqLines.push_back(seq.then->line);
  seq.lineCount = static_cast<u32>(fast.seqLines.size()) - seq.lineFirst;
}

// SEQ operations: from each STORE or ELEM_STORE on, the stores that go on at
// one another (at least two, none ending the run), and a BRANCH where the
// last goes on. All share one stack pointer range. Every operation that
// goes on at the first store then goes on at its SEQ.
void BuildSequences(TScriptFastCode& fast) {
  std::vector<TScriptFastOp>& ops = fast.ops;
  const size_t plain = ops.size();
  std::vector<u32> seqOf(plain, 0);
  std::vector<TScriptFastOp*> parts;
  for (size_t i = 2; i < plain; ++i) {
    TScriptFastOp* first = &ops[i];
    TScriptFastOp seq;
    seq.kind = static_cast<u8>(EScriptFastKind::SEQ);
    seq.at = first->at;
    seq.spMin = 0;
    u32 highest = UINT32_MAX;
    seq.lowestTarget = UINT32_MAX;
    seq.partFirst = static_cast<u32>(fast.seqParts.size());
    parts.clear();
    u32 count = 0;
    auto fits = [&](const TScriptFastOp& part) {
      return count + part.count <= 255 && std::max(seq.spMin, part.spMin) <= std::min(highest, part.spMin + part.spSpan);
    };
    auto take = [&](const TScriptFastOp& part) {
      count += part.count;
      seq.spMin = std::max(seq.spMin, part.spMin);
      highest = std::min(highest, part.spMin + part.spSpan);
    };
    for (TScriptFastOp* part = first;
         (IsKind(*part, EScriptFastKind::STORE) || IsKind(*part, EScriptFastKind::ELEM_STORE)) && !part->endsRun &&
         parts.size() < SCRIPT_FAST_MAX_COUNT && fits(*part) &&
         std::find(parts.begin(), parts.end(), part) == parts.end();
         part = part->nextOp) {
      take(*part);
      parts.push_back(part);
      if (!part->elemMask || !(part->elemMask & SCRIPT_FAST_ELEM_TARGET)) {
        seq.lowestTarget = std::min(seq.lowestTarget, part->target);
        seq.highestTarget = std::max(seq.highestTarget, part->target);
      }
    }
    if (parts.size() < 2) continue;
    TScriptFastOp* const last = parts.back()->nextOp;
    seq.next = parts.back()->next;
    seq.nextOp = last;
    if (IsKind(*last, EScriptFastKind::BRANCH) && fits(*last)) {
      take(*last);
      seq.then = last;
      const TScriptFastOp* const step = last->takenOp;
      if (IsKind(*step, EScriptFastKind::STORE_BRANCH) && step->then->nextOp == first) seq.tail = step;
    }
    seq.count = static_cast<u8>(count);
    seq.spSpan = highest - seq.spMin;
    seq.partCount = static_cast<u32>(parts.size());
    seq.markFirst = static_cast<u32>(fast.marks.size());
    if (seq.then) parts.push_back(const_cast<TScriptFastOp*>(seq.then));
    for (const TScriptFastOp* part : parts) {
      for (u32 k = 0; k < part->count; ++k) {
        const u32 offset = fast.marks[part->markFirst + k];
        fast.marks.push_back(offset);
      }
    }
    if (seq.then) parts.pop_back();
    DescribeSequence(fast, seq, parts);
    fast.seqParts.insert(fast.seqParts.end(), parts.begin(), parts.end());
    seqOf[i] = static_cast<u32>(ops.size());
    ops.push_back(seq);
  }
  for (TScriptFastOp& op : ops) {
    auto repoint = [&](TScriptFastOp*& to) {
      const size_t k = static_cast<size_t>(to - ops.data());
      if (k < plain && seqOf[k]) to = &ops[seqOf[k]];
    };
    repoint(op.nextOp);
    repoint(op.takenOp);
  }
  for (size_t i = 2; i < plain; ++i) {
    if (seqOf[i]) fast.opAt[ops[i].at] = seqOf[i];
  }
}

// Calls f with each array of the records, the same member of each at once.
template <class F, class... R>
void EachArray(F&& f, R&... fast) {
  // An array added to TScriptFastCode must be added here too.
  static_assert(sizeof(TScriptFastCode) == sizeof(void*) + 2 * sizeof(u32) + 9 * sizeof(std::vector<u32>),
                "pass each array of TScriptFastCode here");
  f(fast.ops...);
  f(fast.opAt...);
  f(fast.marks...);
  f(fast.steps...);
  f(fast.elems...);
  f(fast.seqParts...);
  f(fast.seqInfo...);
  f(fast.seqLines...);
  f(fast.nodes...);
}

// Empties what a translation gathers, keeping the buffers' room.
void ClearTranslation(TScriptFastCode& fast) {
  EachArray([](auto& array) { array.clear(); }, fast);
}

// The record and arrays of the translation freed last on this thread, kept
// for the next one made here: blocks compiled, run once and freed (a script
// console's, an editor's, a test's) then allocate nothing for their
// translations. It is poisoned while it waits, so that code still reading a
// freed translation is caught under AddressSanitizer.
class CSpareTranslation {
 public:
  // The most bytes of arrays a spare keeps.
  static constexpr size_t MAX_BYTES = 256u << 10;

  CSpareTranslation() = default;
  ~CSpareTranslation() {
    (void)Take();
    gone = true;
  }
  CSpareTranslation(const CSpareTranslation&) = delete;
  CSpareTranslation& operator=(const CSpareTranslation&) = delete;

  // The thread's spare; null once it was destroyed as the thread ends (a
  // translation freed by a destructor after that is freed at once).
  static CSpareTranslation* ForThread() {
    thread_local CSpareTranslation spare;
    return gone ? nullptr : &spare;
  }

  // The spare (null when none), no longer poisoned.
  std::unique_ptr<TScriptFastCode> Take() {
    if (!spare) return nullptr;
    ZV_SCRIPT_UNPOISON(spare.get(), sizeof(TScriptFastCode));
    EachArray([](auto& array) { ZV_SCRIPT_UNPOISON(array.data(), array.capacity() * sizeof(array[0])); }, *spare);
    return std::move(spare);
  }
  // Keeps fast as the spare when there is none and its arrays are small enough, else frees it.
  void Give(std::unique_ptr<TScriptFastCode> fast) {
    size_t bytes = 0;
    EachArray([&](const auto& array) { bytes += array.capacity() * sizeof(array[0]); }, *fast);
    if (spare || bytes > MAX_BYTES) return;
    EachArray([](auto& array) { ZV_SCRIPT_POISON(array.data(), array.capacity() * sizeof(array[0])); }, *fast);
    ZV_SCRIPT_POISON(fast.get(), sizeof(TScriptFastCode));
    spare = std::move(fast);
  }

 private:
  std::unique_ptr<TScriptFastCode> spare;
  // Trivially destroyed: still readable after the thread's spare is gone.
  static thread_local bool gone;
};
thread_local bool CSpareTranslation::gone = false;

// Copies an array gathered into the kept one. A spare's array serves when it
// has room for it and no more than as much again to spare (or 16 KiB): a
// block's array never outgrows that bound; else the array is made at its size.
template <class T>
void KeepArray(std::vector<T>& kept, const std::vector<T>& gathered) {
  const size_t size = gathered.size();
  if (kept.capacity() >= size && kept.capacity() <= 2 * size + 16384 / sizeof(T)) {
    kept.assign(gathered.begin(), gathered.end());
  } else {
    std::vector<T>(gathered).swap(kept);
  }
}

// The block's translation from what ScriptFastCodeBuild gathered, in the
// thread's spare record and arrays when there is one, else each array
// allocated at its size (the gathering buffers keep their room for the next
// block); the links between operations and between nodes are moved over to
// the block's own arrays.
std::unique_ptr<TScriptFastCode> KeepTranslation(const TScriptFastCode& gathered) {
  // Every link into ops or nodes is moved below: one added to an operation,
  // a node or a SEQ part must be moved there too.
  static_assert(sizeof(TScriptFastOp) == 288 && sizeof(TScriptFastNode) == 152 && sizeof(TScriptFastSeqPart) == 80,
                "move each new link into ops or nodes over in KeepTranslation");
  CSpareTranslation* const spare = CSpareTranslation::ForThread();
  std::unique_ptr<TScriptFastCode> kept = spare ? spare->Take() : nullptr;
  if (!kept) kept = std::make_unique<TScriptFastCode>();
  kept->code = gathered.code;
  kept->codeSize = gathered.codeSize;
  kept->capacity = gathered.capacity;
  EachArray([](auto& array, const auto& from) { KeepArray(array, from); }, *kept, gathered);
  TScriptFastOp* const ops = kept->ops.data();
  TScriptFastNode* const nodes = kept->nodes.data();
  auto moveOp = [&](auto*& link) {
    if (link) link = ops + (link - gathered.ops.data());
  };
  auto moveNode = [&](const TScriptFastNode*& link) {
    if (link) link = nodes + (link - gathered.nodes.data());
  };
  for (TScriptFastOp& op : kept->ops) {
    moveOp(op.nextOp);
    moveOp(op.takenOp);
    moveOp(op.then);
    moveOp(op.after);
    moveOp(op.tail);
    moveOp(op.cond);
    moveOp(op.body);
    moveOp(op.fallback);
  }
  // Pushes run their steps straight from operand.
  for (TScriptFastOp& op : kept->ops) {
    if ((op.kind & ~SCRIPT_FAST_UNMARKED) == static_cast<u8>(EScriptFastKind::PUSHES)) {
      op.operand = kept->steps.data() + op.stepFirst;
    }
  }
  for (TScriptFastOp*& part : kept->seqParts) moveOp(part);
  for (TScriptFastSeqPart& part : kept->seqInfo) moveOp(part.op);
  for (TScriptFastNode& node : kept->nodes) {
    moveOp(node.op);
    moveOp(node.elem.op);
    moveNode(node.nextNode);
    moveNode(node.takenNode);
  }
  return kept;
}

// Whether op runs whole loop rounds of its own: LOOP, ELEM_LOOP, STR_LOOP, a
// SEQ with fixed arrays whose BRANCH leads back to it or to its loop's step.
bool RunsOwnRounds(const TScriptFastOp& op) {
  if (IsKind(op, EScriptFastKind::LOOP) || IsKind(op, EScriptFastKind::ELEM_LOOP) ||
      IsKind(op, EScriptFastKind::STR_LOOP)) {
    return true;
  }
  return IsKind(op, EScriptFastKind::SEQ) && op.seqFixed && (op.tail || (op.then && op.then->nextOp == &op));
}

// The ROUNDS of a loop body (see EScriptFastNode): from a first store or
// compare E, the operations every way from it goes through until it comes
// back to E or leaves (at an operation of another kind, one that some other
// loop's rounds hold, or one the way met before: a loop inside the body or
// around it). Inner loops are built first. Refused where no way comes back,
// or where its int stores write a variable holding one of its arrays.
class CRoundsBuilder {
 public:
  static constexpr u32 MAX_NODES = SCRIPT_FAST_ROUND_NODES;

  CRoundsBuilder(TScriptFastCode& code, size_t plainCount)
      : fast(code), ops(code.ops), plain(plainCount), state(plainCount, 0), nodeOf(plainCount, 0),
        owner(plainCount, 0) {}

  void Build() {
    // Operations that loops of their own run: never part of a body.
    for (TScriptFastOp& op : ops) {
      if (!RunsOwnRounds(op)) continue;
      std::vector<const TScriptFastOp*> held = {&op, op.then, op.tail, op.after, op.cond, op.body};
      if (IsKind(op, EScriptFastKind::SEQ)) {
        for (u32 k = 0; k < op.partCount; ++k) held.push_back(fast.seqParts[op.partFirst + k]);
      }
      for (const TScriptFastOp* h : held) {
        if (h && Index(h) < plain) owner[Index(h)] = HELD;
      }
    }
    // A compare that a store takes along (a loop's test after its step)
    // is reached through that store only: a body starting there would not
    // be met again once its rounds stopped.
    std::vector<u8> takenAlong(plain, 0);
    for (size_t i = 2; i < plain; ++i) {
      if (IsKind(ops[i], EScriptFastKind::STORE_BRANCH)) takenAlong[Index(ops[i].then)] = 1;
    }
    // Inner loops first: a candidate's rank is the length of the shortest
    // jump back (a way from an operation to one at or before it) around it.
    std::vector<std::pair<u32, u32>> backs;
    for (size_t i = 2; i < plain; ++i) {
      const TScriptFastOp& op = ops[i];
      for (const TScriptFastOp* to : std::initializer_list<const TScriptFastOp*>{op.nextOp, op.takenOp, op.then}) {
        if (to && to->at <= op.at && Index(to) >= 2) backs.emplace_back(to->at, op.at);
      }
    }
    std::vector<std::pair<u32, size_t>> candidates;
    for (size_t i = 2; i < plain; ++i) {
      const TScriptFastOp& first = ops[i];
      if (!(Body(first) || IsKind(first, EScriptFastKind::BRANCH)) || owner[i] || takenAlong[i]) continue;
      u32 rank = UINT32_MAX;
      for (const auto& [from, to] : backs) {
        if (from <= first.at && first.at <= to) rank = std::min(rank, to - from);
      }
      if (rank != UINT32_MAX) candidates.emplace_back(rank, i);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<TScriptFastOp*, TScriptFastOp*>> stands;  // (operation at E, ROUNDS) pairs
    for (const auto& [rank, i] : candidates) {
      TScriptFastOp& first = ops[i];
      if (owner[i]) continue;
      TScriptFastOp* const at = &ops[fast.opAt[first.at]];
      if (RunsOwnRounds(*at)) continue;
      if (!Try(first)) continue;
      stands.emplace_back(at, &ops.back());
      if (at != &first) stands.emplace_back(&first, &ops.back());
    }
    if (stands.empty()) return;
    // What went on at a loop body's first operation goes on at its ROUNDS.
    auto repoint = [&](TScriptFastOp*& to) {
      for (const auto& [from, rounds] : stands) {
        if (to == from) to = rounds;
      }
    };
    for (TScriptFastOp& op : ops) {
      if (IsKind(op, EScriptFastKind::ROUNDS)) continue;
      repoint(op.nextOp);
      repoint(op.takenOp);
      // A store run along after a loop's compare would run it outside its rounds.
      for (const auto& [from, rounds] : stands) {
        if (op.after == from && IsKind(op, EScriptFastKind::STORE_BRANCH)) op.after = nullptr;
      }
    }
    for (TScriptFastNode& node : fast.nodes) {
      if (node.kind == static_cast<u8>(EScriptFastNode::EXIT)) repoint(node.op);
    }
    // The nodes stay where they are from here on: their ways as pointers.
    for (const TScriptFastOp& op : ops) {
      if (!IsKind(op, EScriptFastKind::ROUNDS)) continue;
      TScriptFastNode* const body = fast.nodes.data() + op.nodeFirst;
      for (u32 k = 0; k < op.nodeCount; ++k) {
        body[k].nextNode = body + body[k].next;
        body[k].takenNode = body + body[k].taken;
      }
    }
  }

 private:
  static constexpr u8 HELD = 1;
  static constexpr u8 IN_ROUNDS = 2;

  size_t Index(const TScriptFastOp* op) const { return static_cast<size_t>(op - ops.data()); }
  // An operation a body may hold: stores that go on, compares, jumps.
  static bool Body(const TScriptFastOp& op) {
    return ((IsKind(op, EScriptFastKind::STORE) || IsKind(op, EScriptFastKind::ELEM_STORE)) && !op.endsRun) ||
           IsKind(op, EScriptFastKind::STORE_BRANCH);
  }
  // The plain operation a way goes on at (a SEQ's first part).
  TScriptFastOp* Plain(TScriptFastOp* op) const {
    return IsKind(*op, EScriptFastKind::SEQ) ? fast.seqParts[op->partFirst] : op;
  }
  u16 Exit(TScriptFastOp* to, u32 at) {
    TScriptFastNode node;
    node.kind = node.runKind = static_cast<u8>(EScriptFastNode::EXIT);
    node.op = to;
    node.at = at;
    nodes.push_back(node);
    return static_cast<u16>(nodes.size() - 1);
  }
  // The node where a way goes on at `to` (code offset at); false when the
  // body grows past its most nodes.
  bool Visit(TScriptFastOp* to, u32 at, u16& index) {
    if (nodes.size() >= 2 * MAX_NODES) return false;
    if (RunsOwnRounds(*to)) {
      index = Exit(to, at);
      return true;
    }
    TScriptFastOp* const p = Plain(to);
    if (p == entry) {
      index = 0;
      comesBack = true;
      return true;
    }
    const size_t k = Index(p);
    const bool branch = IsKind(*p, EScriptFastKind::BRANCH);
    const bool jump = IsKind(*p, EScriptFastKind::JUMP);
    if (k >= plain || owner[k] || !(Body(*p) || branch || jump)) {
      index = Exit(to, at);
      return true;
    }
    // A way that meets an operation on itself again (a loop inside the
    // body, or the loop around it) leaves the rounds there.
    if (state[k] == 1) {
      index = Exit(to, at);
      return true;
    }
    if (state[k] == 2) {
      index = nodeOf[k];
      return true;
    }
    return MakeNode(*p, index);
  }
  // The node of p (a body operation met for the first time) and those of
  // the ways on from it.
  bool MakeNode(TScriptFastOp& op, u16& index) {
    TScriptFastOp* const p = &op;
    const size_t k = Index(p);
    const bool branch = IsKind(*p, EScriptFastKind::BRANCH);
    const bool jump = IsKind(*p, EScriptFastKind::JUMP);
    if (nodes.size() + 2 > MAX_NODES) return false;
    state[k] = 1;
    visited.push_back(k);
    index = static_cast<u16>(nodes.size());
    nodeOf[k] = index;
    nodes.emplace_back();
    TScriptFastNode& node = nodes.back();
    node.op = p;
    node.at = p->at;
    node.hasLine = p->hasLine;
    node.line = p->line;
    node.markFirst = p->markFirst;
    node.count = p->count;
    u16 next = 0;
    u16 taken = 0;
    bool ok = true;
    if (branch) {
      node.runKind = static_cast<u8>(EScriptFastNode::BRANCH);
      ok = Visit(p->nextOp, p->next, next) && Visit(p->takenOp, p->taken, taken);
    } else if (jump) {
      node.runKind = static_cast<u8>(EScriptFastNode::JUMP);
      ok = Visit(p->nextOp, p->next, next);
    } else if (IsKind(*p, EScriptFastKind::ELEM_STORE)) {
      node.runKind = static_cast<u8>(static_cast<u32>(EScriptFastNode::ELEM) + p->elemShape);
      if (!DescribePart(fast, *p, arrays, arrayCount, node.elem)) return false;
      if (!(p->elemMask & SCRIPT_FAST_ELEM_TARGET)) targets.push_back(p->target);
      ok = Visit(p->nextOp, p->next, next);
    } else {
      // A STORE, or a STORE_BRANCH's store and then its compare's node.
      node.runKind = static_cast<u8>(static_cast<u32>(EScriptFastNode::STORE) + p->storeShape);
      node.count = p->storeCount;
      targets.push_back(p->target);
      if (IsKind(*p, EScriptFastKind::STORE_BRANCH)) {
        TScriptFastOp* const then = const_cast<TScriptFastOp*>(p->then);
        ok = Visit(then, then->at, next);
      } else {
        ok = Visit(p->nextOp, p->next, next);
      }
    }
    if (!ok) return false;
    nodes[index].next = next;
    nodes[index].taken = taken;
    state[k] = 2;
    return true;
  }
  // The most instructions a round runs from node n on.
  u32 Longest(u16 n, std::vector<u32>& memo) const {
    const TScriptFastNode& node = nodes[n];
    if (n == 0 || node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) return 0;
    if (memo[n]) return memo[n];
    u32 rest = Longest(node.next, memo);
    if (node.runKind == static_cast<u8>(EScriptFastNode::BRANCH)) rest = std::max(rest, Longest(node.taken, memo));
    return memo[n] = node.count + rest;
  }
  bool Ends(u16 n) const {
    return n == 0 || nodes[n].runKind == static_cast<u8>(EScriptFastNode::EXIT);
  }
  bool Branch(u16 n) const { return nodes[n].runKind == static_cast<u8>(EScriptFastNode::BRANCH); }
  // The stretch from node n on (see TScriptFastNode::stretchNext).
  u64 Stretch(u16 n, std::vector<u64>& memo) const {
    if (Ends(n)) return 0;
    if (memo[n] != UINT64_MAX) return memo[n];
    const TScriptFastNode& node = nodes[n];
    const u64 own = (u64{node.hasLine} << 32) + node.count;
    return memo[n] = Branch(n) ? own : own + Stretch(node.next, memo);
  }
  // The fewest source lines a way from node n back to the round's start records.
  u32 FewestLines(u16 n, std::vector<u32>& memo) const {
    if (n == 0) return 0;
    if (Ends(n)) return UINT32_MAX / 2;
    if (memo[n] != UINT32_MAX) return memo[n];
    const TScriptFastNode& node = nodes[n];
    u32 rest = FewestLines(node.next, memo);
    if (Branch(n)) rest = std::min(rest, FewestLines(node.taken, memo));
    return memo[n] = std::min<u32>(UINT32_MAX / 2, rest + node.hasLine);
  }
  // The most branches a way from node n on takes.
  u32 MostBranches(u16 n, std::vector<u32>& memo) const {
    if (Ends(n)) return 0;
    if (memo[n] != UINT32_MAX) return memo[n];
    const TScriptFastNode& node = nodes[n];
    if (!Branch(n)) return memo[n] = MostBranches(node.next, memo);
    return memo[n] = 1 + std::max(MostBranches(node.next, memo), MostBranches(node.taken, memo));
  }
  bool Try(TScriptFastOp& first) {
    entry = &first;
    nodes.assign(1, TScriptFastNode{});
    nodes[0].kind = nodes[0].runKind = static_cast<u8>(EScriptFastNode::START);
    nodes[0].next = 1;
    nodes[0].at = first.at;
    arrayCount = 0;
    targets.clear();
    comesBack = false;
    for (size_t k : visited) state[k] = 0;
    visited.clear();
    // E's own node is node 1; the ways back to it go to node 0.
    u16 index = 0;
    if (!MakeNode(first, index) || !comesBack || nodes.size() < 3) return false;
    auto overlaps = [](u32 x, u32 y) { return x < y + 4 && y < x + 4; };
    u32 lowestTarget = UINT32_MAX;
    u32 highestTarget = 0;
    for (u32 t : targets) {
      for (u32 a = 0; a < arrayCount; ++a) {
        if (overlaps(t, arrays[a])) return false;
      }
      lowestTarget = std::min(lowestTarget, t);
      highestTarget = std::max(highestTarget, t);
    }
    // One stack pointer range for all (stores and compares leave it as they found it).
    u32 lowest = 0;
    u32 highest = UINT32_MAX;
    u32 work = 0;
    for (const TScriptFastNode& node : nodes) {
      if (node.runKind == static_cast<u8>(EScriptFastNode::START) || node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) {
        continue;
      }
      lowest = std::max(lowest, node.op->spMin);
      highest = std::min(highest, node.op->spMin + node.op->spSpan);
      ++work;
    }
    if (lowest > highest || work < 2) return false;
    std::vector<u32> memo(nodes.size(), 0);
    const u32 roundMax = Longest(1, memo);
    TScriptFastOp rounds;
    rounds.kind = static_cast<u8>(EScriptFastKind::ROUNDS);
    rounds.at = first.at;
    rounds.next = first.at;
    rounds.spMin = lowest;
    rounds.spSpan = highest - lowest;
    rounds.lowestTarget = lowestTarget;
    rounds.highestTarget = highestTarget;
    rounds.seqArrayCount = static_cast<u8>(arrayCount);
    std::copy(arrays, arrays + arrayCount, rounds.seqArrays);
    rounds.nodeFirst = static_cast<u32>(fast.nodes.size());
    rounds.nodeCount = static_cast<u32>(nodes.size());
    rounds.roundMax = roundMax;
    rounds.fallback = &ops[fast.opAt[first.at]];
    for (TScriptFastNode& node : nodes) node.kind = node.runKind;
    std::vector<u64> stretch(nodes.size(), UINT64_MAX);
    nodes[0].stretchNext = Stretch(1, stretch);
    for (TScriptFastNode& node : nodes) {
      if (node.runKind == static_cast<u8>(EScriptFastNode::START) || node.runKind == static_cast<u8>(EScriptFastNode::EXIT)) {
        continue;
      }
      node.stretchNext = Stretch(node.next, stretch);
      node.stretchTaken = Stretch(node.taken, stretch);
    }
    std::vector<u32> fewest(nodes.size(), UINT32_MAX);
    std::vector<u32> most(nodes.size(), UINT32_MAX);
    rounds.lateTrace = FewestLines(1, fewest) >= 1 && MostBranches(1, most) <= SCRIPT_FAST_ROUND_BRANCHES;
    fast.nodes.insert(fast.nodes.end(), nodes.begin(), nodes.end());
    for (size_t k : visited) owner[k] = IN_ROUNDS;
    fast.opAt[first.at] = static_cast<u32>(ops.size());
    ops.push_back(rounds);
    return true;
  }
  TScriptFastCode& fast;
  std::vector<TScriptFastOp>& ops;
  size_t plain;
  std::vector<u8> state;  // per plain operation: 0 not met, 1 on the way, 2 done
  std::vector<u16> nodeOf;
  std::vector<u8> owner;  // HELD, IN_ROUNDS or 0
  std::vector<size_t> visited;
  std::vector<TScriptFastNode> nodes;
  TScriptFastOp* entry = nullptr;
  u32 arrays[SCRIPT_FAST_SEQ_ARRAYS] = {};
  u8 arrayCount = 0;
  std::vector<u32> targets;
  bool comesBack = false;
};

// ROUNDS operations for the loop bodies CRoundsBuilder accepts.
void BuildRounds(TScriptFastCode& fast, size_t plain) { CRoundsBuilder(fast, plain).Build(); }

// A compare and branch whose way leads to a lone store or to pushes before
// a call answers that operation's budget and stack range checks too: its
// own budget test covers the instructions of both (reach), its stack range
// is narrowed to the depths the other's range holds (a compare and branch
// leaves the stack pointer where it was). A store that runs the compare
// along (then) takes the same reach beyond its own count and the narrowed
// range, as its run leaves through the compare's ways. Ways whose ranges
// do not meet stay unchecked. Every other operation's reach is its count.
void MarkCheckedWays(TScriptFastCode& fast) {
  std::vector<TScriptFastOp>& ops = fast.ops;
  for (TScriptFastOp& op : ops) op.reach = op.count;
  const auto meets = [](const TScriptFastOp& op, u32 lowest, u32 highest) {
    return std::max(lowest, op.spMin) <= std::min(highest, op.spMin + op.spSpan);
  };
  const auto narrow = [](TScriptFastOp& op, u32 lowest, u32 highest) {
    const u32 low = std::max(lowest, op.spMin);
    op.spSpan = std::min(highest, op.spMin + op.spSpan) - low;
    op.spMin = low;
  };
  // The operations that run a compare along, by the compare's index.
  std::vector<std::pair<size_t, TScriptFastOp*>> owners;
  for (TScriptFastOp& op : ops) {
    if (op.then) owners.emplace_back(static_cast<size_t>(op.then - ops.data()), &op);
  }
  std::sort(owners.begin(), owners.end());
  for (size_t i = 2; i < ops.size(); ++i) {
    TScriptFastOp& op = ops[i];
    if (!IsKind(op, EScriptFastKind::BRANCH)) continue;
    const auto first = std::lower_bound(owners.begin(), owners.end(), std::pair<size_t, TScriptFastOp*>{i, nullptr});
    auto last = first;
    while (last != owners.end() && last->first == i) ++last;
    u32 extra = 0;
    u32 lowest = op.spMin;
    u32 highest = op.spMin + op.spSpan;
    u8 checked[2] = {};
    for (const bool truth : {true, false}) {
      const TScriptFastOp& way = truth ? *op.nextOp : *op.takenOp;
      const bool store = IsKind(way, EScriptFastKind::STORE);
      if ((!store && !IsKind(way, EScriptFastKind::PUSHES)) || !meets(way, lowest, highest)) continue;
      lowest = std::max(lowest, way.spMin);
      highest = std::min(highest, way.spMin + way.spSpan);
      extra = std::max<u32>(extra, way.count);
      checked[truth] = (store && way.plainAssign) || way.straight ? SCRIPT_FAST_CHECKED_PLAIN : SCRIPT_FAST_CHECKED;
    }
    // The operations that run it along must fit what it then needs.
    bool fits = op.count + extra <= 0xFF;
    for (auto k = first; k != last; ++k) fits = fits && k->second->count + extra <= 0xFF && meets(*k->second, lowest, highest);
    if (!fits || !(checked[0] | checked[1])) continue;
    op.nextChecked = checked[1];
    op.takenChecked = checked[0];
    op.reach = static_cast<u8>(op.count + extra);
    narrow(op, lowest, highest);
    for (auto k = first; k != last; ++k) {
      k->second->reach = static_cast<u8>(k->second->count + extra);
      narrow(*k->second, lowest, highest);
    }
  }
}

// An entry BRANCH of an int variable against a literal whose answer is
// true on one range of the variable's values (any compare but "!=" of a
// literal that leaves none): entered through its own form (see truthLow).
void MakeEntryCompare(TScriptFastOp& entry) {
  if (!IsKind(entry, EScriptFastKind::BRANCH) || entry.a.mask != ~0u || entry.a.literal != 0 || entry.b.mask != 0) return;
  const u32 bits = entry.compareBits & 7u;
  if (bits == 0) return;
  const u32 lo = static_cast<u32>(std::countr_zero(bits));
  const u32 hi = 31u - static_cast<u32>(std::countl_zero(bits));
  if (bits != (2u << hi) - (1u << lo)) return;
  // The values below, equal to and above the literal, by compareBits' bits.
  const i64 literal = entry.b.literal;
  const i64 lows[3] = {std::numeric_limits<i32>::min(), literal, literal + 1};
  const i64 highs[3] = {literal - 1, literal, std::numeric_limits<i32>::max()};
  const i64 low = lows[lo];
  const i64 high = highs[hi];
  if (low > high) return;
  entry.truthLow = static_cast<u32>(static_cast<i32>(low));
  entry.truthSpan = static_cast<u32>(high - low);
  entry.entryChecked = SCRIPT_FAST_RETURNED;
  const TScriptFastOp& way = *entry.nextOp;
  entry.returnsWhenTrue = entry.nextChecked == SCRIPT_FAST_CHECKED_PLAIN && IsKind(way, EScriptFastKind::STORE) &&
                          way.plainAssign && way.endsRun;
}

}  // namespace

TScriptFastCode* ScriptFastCodeBuild(const CScriptVM& vm, const TScriptBlockDerived& derived, const u8* code) {
  const u32 codeSize = derived.header.codeSize;
  const u32 capacity = derived.header.stackBytes + 1;
  if (codeSize == 0 || capacity == 0) return nullptr;
  try {
    // The translation gathers in buffers kept for the thread from block to
    // block; KeepTranslation then gives the block arrays of its own.
    thread_local TScriptFastCode gathering;
    thread_local TScratchPools scratch;
    TScriptFastCode* const fast = &gathering;
    ClearTranslation(*fast);
    fast->code = code;
    fast->codeSize = codeSize;
    fast->capacity = capacity;
    fast->opAt.assign(codeSize + 1, 0);
    // The plain operations first: NONE, FINISH, then one per instruction start that fuses.
    std::vector<TScriptFastOp>& gathered = fast->ops;
    gathered.resize(2);
    gathered[1].kind = static_cast<u8>(EScriptFastKind::FINISH);
    gathered[1].at = codeSize;
    fast->opAt[codeSize] = 1;
    const CTranslator translator(vm, code, codeSize, capacity, scratch);
    // Instruction starts as a walk from the first one finds them; a jump
    // elsewhere runs single instructions until it meets one of them.
    for (u32 at = 0; at < codeSize;) {
      const u32 length = ScriptInstrLength(code + at, codeSize - at);
      if (length == 0) break;
      TScriptFastOp op;
      bool fused = translator.Fuse(at, op, fast->marks);
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FuseElemStore(at, op, fast->marks, fast->elems);
      }
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FuseStrBranch(at, op, fast->marks, fast->elems);
      }
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FuseStrStore(at, op, fast->marks, fast->elems);
      }
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FuseMapName(at, op, fast->marks, fast->elems);
      }
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FusePushes(at, op, fast->marks, fast->steps);
      }
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FuseCall(at, op);
      }
      if (!fused) {
        op = TScriptFastOp{};
        fused = translator.FuseResult(at, op, fast->marks);
      }
      if (fused) {
        fast->opAt[at] = static_cast<u32>(gathered.size());
        gathered.push_back(op);
      }
      at += length;
    }
    if (gathered.size() == 2) return nullptr;
    std::vector<TScriptFastOp>& ops = fast->ops;
    // Room for a SEQ and a ROUNDS per operation: pointers into ops stay valid.
    ops.reserve(ops.size() * 3);
    for (TScriptFastOp& op : ops) {
      op.nextOp = &ops[fast->opAt[std::min(op.next, codeSize)]];
      op.takenOp = &ops[fast->opAt[std::min(op.taken, codeSize)]];
    }
    // Pushes before a native call that pops only what they pushed (plain
    // values): their stack range narrowed to the depths that leave the call
    // room for its push, the call then needs no stack checks of its own.
    for (TScriptFastOp& op : ops) {
      const TScriptFastOp& call = *op.nextOp;
      // Pushes are made unmarked where their code has not run yet.
      const u8 kind = op.kind & ~SCRIPT_FAST_UNMARKED;
      if (kind != static_cast<u8>(EScriptFastKind::PUSHES) || !IsKind(call, EScriptFastKind::CALL) ||
          call.linkedCount != 0 || call.spMin > op.pushed || u64{call.spSpan} + call.spMin < op.pushed) {
        continue;
      }
      // At depth d the call finds d + pushed bytes and needs d + pushed - spMin <= its spSpan.
      op.spSpan = std::min(op.spSpan, call.spSpan + call.spMin - op.pushed);
      op.callChecked = true;
      StraightPushes(op, fast->steps.data() + op.stepFirst);
    }
    // A store whose run goes on at a compare and branch (a loop's step and
    // its test) takes the branch along when the two fit in one operation.
    for (size_t i = 2; i < ops.size(); ++i) {
      TScriptFastOp& op = ops[i];
      const TScriptFastOp& then = *op.nextOp;
      if (op.kind != static_cast<u8>(EScriptFastKind::STORE) || op.endsRun ||
          then.kind != static_cast<u8>(EScriptFastKind::BRANCH) || op.count + then.count > SCRIPT_FAST_MAX_COUNT) {
        continue;
      }
      // Both run at the same stack pointer (a store leaves it where it was).
      const u32 lowest = std::max(op.spMin, then.spMin);
      const u32 highest = std::min(op.spMin + op.spSpan, then.spMin + then.spSpan);
      if (lowest > highest) continue;
      const u32 first = static_cast<u32>(fast->marks.size());
      for (const TScriptFastOp* part : {static_cast<const TScriptFastOp*>(&op), &then}) {
        for (u32 k = 0; k < part->count; ++k) {
          const u32 at = fast->marks[part->markFirst + k];
          fast->marks.push_back(at);
        }
      }
      op.kind = static_cast<u8>(EScriptFastKind::STORE_BRANCH);
      op.storeCount = op.count;
      op.markFirst = first;
      op.count = static_cast<u8>(op.count + then.count);
      op.spMin = lowest;
      op.spSpan = highest - lowest;
      op.then = &then;
    }
    // A loop whose test leads to a store: the store runs along on the true
    // way (it marks its own instructions; its count is checked there).
    for (size_t i = 2; i < ops.size(); ++i) {
      TScriptFastOp& op = ops[i];
      if (op.kind != static_cast<u8>(EScriptFastKind::STORE_BRANCH)) continue;
      TScriptFastOp& after = *op.then->nextOp;
      // A body store on IntArray elements that goes on at this operation:
      // the loop's rounds run in here, each part with its own checks.
      if (after.kind == static_cast<u8>(EScriptFastKind::ELEM_STORE) && !after.endsRun && after.nextOp == &op) {
        op.kind = static_cast<u8>(EScriptFastKind::ELEM_LOOP);
        op.after = &after;
        op.arraysFixed = true;
        auto overlaps = [](u32 x, u32 y) { return x < y + 4 && y < x + 4; };
        for (u32 k = 0; k < 3; ++k) {
          if (!(after.elemMask & (1u << k))) continue;
          const u32 container = fast->elems[after.elemFirst + k].container;
          if (overlaps(container, op.target) ||
              (!(after.elemMask & SCRIPT_FAST_ELEM_TARGET) && overlaps(container, after.target))) {
            op.arraysFixed = false;
          }
        }
        continue;
      }
      // A body that compares a StrArray element with a literal and on true
      // maybe runs a store: the rounds run in here while the array and the
      // literal's string stay as they were (no store writes the array variable).
      if (after.kind == static_cast<u8>(EScriptFastKind::STR_BRANCH) && after.takenOp == &op) {
        TScriptFastOp* const body = after.nextOp;
        const bool storeBody = body->kind == static_cast<u8>(EScriptFastKind::STORE) && !body->endsRun &&
                               body->nextOp == &op;
        const u32 container = fast->elems[after.elemFirst].container;
        auto overlaps = [container](u32 x) { return x < container + 4 && container < x + 4; };
        if ((body == &op || storeBody) && !overlaps(op.target) && !(storeBody && overlaps(body->target))) {
          op.kind = static_cast<u8>(EScriptFastKind::STR_LOOP);
          op.cond = &after;
          op.body = storeBody ? body : nullptr;
        }
        continue;
      }
      if (after.kind != static_cast<u8>(EScriptFastKind::STORE) || after.endsRun) continue;
      const u32 lowest = std::max(op.spMin, after.spMin);
      const u32 highest = std::min(op.spMin + op.spSpan, after.spMin + after.spSpan);
      if (lowest > highest) continue;
      op.spMin = lowest;
      op.spSpan = highest - lowest;
      op.after = &after;
      // The body store's run goes on at this operation: the whole loop can
      // run in here (its stack checks are the ones just narrowed).
      if (after.nextOp == &op) op.kind = static_cast<u8>(EScriptFastKind::LOOP);
    }
    for (TScriptFastOp& op : ops) {
      if (op.kind == static_cast<u8>(EScriptFastKind::STORE)) op.storeCount = op.count;
    }
    const size_t plain = ops.size();
    BuildSequences(*fast);
    for (TScriptFastOp& op : ops) {
      if (op.store != EInline::NONE && !op.elemMask) {
        op.storeShape = static_cast<u8>(script_fast_detail::ShapeOf(script_fast_detail::TStoreForm(op)));
      }
    }
    BuildRounds(*fast, plain);
    MarkCheckedWays(*fast);
    // After a script function's call run in the loop, a straight PUSHES or
    // a RESULT of f(a) + f(b) stored is entered through its own form.
    for (TScriptFastOp& op : ops) {
      if (!IsKind(op, EScriptFastKind::CALL) || !op.operand) continue;
      const TScriptFastOp& next = *op.nextOp;
      const bool sumStored = IsKind(next, EScriptFastKind::RESULT) && next.arith != EInline::NONE &&
                             next.store == EInline::INT_ASSIGN;
      if (next.straight || sumStored) op.nextChecked = SCRIPT_FAST_RETURNED;
    }
    // A script function's call frame starts its code with the result and the
    // parameters placed: a store or compare there whose stack range holds
    // that depth runs without its range check when a call enters it.
    if (derived.directCall) {
      TScriptFastOp& entry = ops[fast->opAt[0]];
      const u32 depth = derived.directResultBytes + derived.directParamBytes;
      const bool storeOrBranch = IsKind(entry, EScriptFastKind::STORE) ||
                                 IsKind(entry, EScriptFastKind::STORE_BRANCH) || IsKind(entry, EScriptFastKind::BRANCH);
      if (storeOrBranch && entry.spMin <= depth && depth - entry.spMin <= entry.spSpan) {
        entry.entryChecked = SCRIPT_FAST_CHECKED;
        MakeEntryCompare(entry);
      }
    }
    for (TScriptFastOp& op : ops) {
      for (u32 k = 0; k < op.count; ++k) {
        if (!(code[fast->marks[op.markFirst + k]] & SCRIPT_OP_EXECUTED)) op.kind |= SCRIPT_FAST_UNMARKED;
      }
    }
    return KeepTranslation(*fast).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void ScriptFastCodeMark(TScriptFastOp& op, const TScriptFastCode& fast, u8* code) {
  for (u32 i = 0; i < op.count; ++i) code[fast.marks[op.markFirst + i]] |= SCRIPT_OP_EXECUTED;
  op.kind &= static_cast<u8>(~SCRIPT_FAST_UNMARKED);
}

void ScriptFastCodeFree(TScriptFastCode* fast) {
  std::unique_ptr<TScriptFastCode> freed(fast);
  CSpareTranslation* const spare = CSpareTranslation::ForThread();
  if (freed && spare) spare->Give(std::move(freed));
}
