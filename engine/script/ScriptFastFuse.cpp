#include "engine/script/ScriptFastBuild.h"

#include <algorithm>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptContainers.h"

#include "zovm/base/SyncGuard.h"

// The translator: a block's instructions fused into operations.
namespace script_fast_detail {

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

}  // namespace

// One operation appended to fast's for each instruction start of its code
// that fuses (its index noted in opAt), its instructions' offsets in marks,
// what it indexes in elems and steps.
void FusePlainOps(const CScriptVM& vm, TScriptFastCode& fast) {
  thread_local TScratchPools scratch;
  const u8* const code = fast.code;
  const u32 codeSize = fast.codeSize;
  std::vector<TScriptFastOp>& gathered = fast.ops;
  const CTranslator translator(vm, code, codeSize, fast.capacity, scratch);
  // Instruction starts as a walk from the first one finds them; a jump
  // elsewhere runs single instructions until it meets one of them.
  for (u32 at = 0; at < codeSize;) {
    const u32 length = ScriptInstrLength(code + at, codeSize - at);
    if (length == 0) break;
    TScriptFastOp op;
    bool fused = translator.Fuse(at, op, fast.marks);
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FuseElemStore(at, op, fast.marks, fast.elems);
    }
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FuseStrBranch(at, op, fast.marks, fast.elems);
    }
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FuseStrStore(at, op, fast.marks, fast.elems);
    }
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FuseMapName(at, op, fast.marks, fast.elems);
    }
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FusePushes(at, op, fast.marks, fast.steps);
    }
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FuseCall(at, op);
    }
    if (!fused) {
      op = TScriptFastOp{};
      fused = translator.FuseResult(at, op, fast.marks);
    }
    if (fused) {
      fast.opAt[at] = static_cast<u32>(gathered.size());
      gathered.push_back(op);
    }
    at += length;
  }
}

}  // namespace script_fast_detail
