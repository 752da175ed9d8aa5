/*
 * Reads and writes the packed header of compiled script blocks, manages their memory together with
 * the cached run data in front of them, and checks a block's bytes before they run. A new
 * allocation is all zero, so its header has to be written before the block can pass
 * ScriptVerifyBlock. Writing a header and freeing a block both go through ScriptBlockDropDerived,
 * which also moves the global counters that tell others their cached results are stale. The
 * verifier steps through the code with ScriptInstrLength, which decides where each instruction
 * ends.
 */
#include "engine/script/TScriptBlock.h"

#include <cstring>

#include "engine/script/CScriptVM.h"
#include "zovm/base/CPtrPool.h"

#include "zovm/base/SyncGuard.h"

namespace {

bool SlotKindIs(const CScriptVM& vm, u16 slot, std::initializer_list<EScriptSlotKind> kinds) {
  // The kind is looked up only for a slot in range that has a handler, so an unregistered slot
  // number fails whatever kinds are asked for.
  if (slot >= SCRIPT_HANDLER_SLOTS || !vm.GetHandler(slot)) return false;
  const EScriptSlotKind kind = vm.GetSlotInfo(slot).kind;
  for (EScriptSlotKind k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// A frame offset operand: the value of size bytes at st lies inside the stack.
bool FrameFits(i32 st, u32 size, u32 stackBytes) {
  // Subtracting st from the stack size, instead of adding st and size, keeps huge operands from
  // wrapping. With 32 stack bytes and a size of 4, offset 28 fits and 29 does not.
  return st >= 0 && static_cast<u32>(st) <= stackBytes && size <= stackBytes - static_cast<u32>(st);
}

bool KnownValueType(const CScriptTables& tables, TScriptType type) {
  // Stray bits outside the id, REF and OUT masks are refused, not ignored.
  if (type & ~(SCRIPT_TYPE_ID_MASK | SCRIPT_TYPE_REF | SCRIPT_TYPE_OUT)) return false;
  return tables.GetType(ScriptTypeId(type)) != nullptr;
}

}  // namespace

// Fields are loaded by byte offset because the packed layout differs from TScriptBlockHeader:
// paramBytes sits at byte 2, where a u32 member would normally be padded to byte 4. Nothing is
// validated here, so the caller must know that 54 bytes are readable.
TScriptBlockHeader ScriptBlockReadHeader(const TScriptBlock* block) {
  const u8* b = block->bytes;
  TScriptBlockHeader h;
  h.marker = b[SCRIPT_BLOCK_MARKER_AT];
  h.hasDebug = b[SCRIPT_BLOCK_DEBUG_AT];
  h.paramBytes = ScriptLoad<u32>(b + SCRIPT_BLOCK_PARAM_BYTES_AT);
  h.stackBytes = ScriptLoad<u32>(b + SCRIPT_BLOCK_STACK_BYTES_AT);
  h.codeSize = ScriptLoad<u32>(b + SCRIPT_BLOCK_CODE_SIZE_AT);
  h.callsLatent = ScriptLoad<u32>(b + SCRIPT_BLOCK_LATENT_AT);
  h.resultType = ScriptLoad<u16>(b + SCRIPT_BLOCK_RESULT_AT);
  for (u32 i = 0; i < 16; ++i) h.paramTypes[i] = ScriptLoad<u16>(b + SCRIPT_BLOCK_PARAM_TYPES_AT + 2 * i);
  h.paramCount = ScriptLoad<u16>(b + SCRIPT_BLOCK_PARAM_COUNT_AT);
  return h;
}

void ScriptBlockWriteHeader(TScriptBlock* block, const TScriptBlockHeader& h) {
  // The slot lies in front of the block, so the block must come from ScriptBlockAlloc.
  ScriptBlockDropDerived(block);
  u8* b = block->bytes;
  b[SCRIPT_BLOCK_MARKER_AT] = h.marker;
  b[SCRIPT_BLOCK_DEBUG_AT] = h.hasDebug;
  ScriptStore<u32>(b + SCRIPT_BLOCK_PARAM_BYTES_AT, h.paramBytes);
  ScriptStore<u32>(b + SCRIPT_BLOCK_STACK_BYTES_AT, h.stackBytes);
  ScriptStore<u32>(b + SCRIPT_BLOCK_CODE_SIZE_AT, h.codeSize);
  ScriptStore<u32>(b + SCRIPT_BLOCK_LATENT_AT, h.callsLatent);
  ScriptStore<u16>(b + SCRIPT_BLOCK_RESULT_AT, h.resultType);
  for (u32 i = 0; i < 16; ++i) ScriptStore<u16>(b + SCRIPT_BLOCK_PARAM_TYPES_AT + 2 * i, h.paramTypes[i]);
  ScriptStore<u16>(b + SCRIPT_BLOCK_PARAM_COUNT_AT, h.paramCount);
}

namespace {

// Bytes before the block's first byte: the derived-data pointer, padded so
// the block keeps the pool's alignment.
constexpr u32 DERIVED_PREFIX = SCRIPT_BLOCK_DERIVED_PREFIX;

TScriptBlockDerived** DerivedSlot(const TScriptBlock* block) {
  return reinterpret_cast<TScriptBlockDerived**>(const_cast<u8*>(block->bytes) - DERIVED_PREFIX);
}

}  // namespace

// Testing the limit first keeps the sums below from wrapping. For 100 code bytes this takes 16 +
// 54 + 100 = 170 bytes and returns the address 16 bytes in. The code size is not stored; the
// caller writes it with the header.
TScriptBlock* ScriptBlockAlloc(u32 codeSize) {
  if (codeSize > SCRIPT_MAX_CODE_SIZE) return nullptr;
  const u32 total = SCRIPT_BLOCK_HEADER_SIZE + codeSize;
  auto* raw = static_cast<u8*>(GetDefaultPtrPool()->Alloc(DERIVED_PREFIX + total));
  if (!raw) return nullptr;
  // Zeroing the prefix is what makes the derived pointer start as null.
  std::memset(raw, 0, DERIVED_PREFIX + total);
  return reinterpret_cast<TScriptBlock*>(raw + DERIVED_PREFIX);
}

void ScriptBlockFree(TScriptBlock* block) {
  if (!block) return;
  // The derived pointer lives inside the allocation, so it must be dropped before the memory goes
  // back to the pool.
  ScriptBlockDropDerived(block);
  GetDefaultPtrPool()->Free(block->bytes - DERIVED_PREFIX);
}

void ScriptBlockSetDerived(const TScriptBlock* block, TScriptBlockDerived* derived) { *DerivedSlot(block) = derived; }

u64 g_ScriptDerivedDrops = 0;
u64 g_ScriptRunCodeEpoch = 0;

// The counters move even when the slot is null, as on the first header write of a new block.
// Clearing the slot afterwards keeps a later drop from freeing the same data twice.
void ScriptBlockDropDerived(const TScriptBlock* block) {
  ++g_ScriptDerivedDrops;
  ScriptMoveRunCodeEpoch();
  TScriptBlockDerived*& slot = *DerivedSlot(block);
  ScriptBlockDerivedFree(slot);
  slot = nullptr;
}

u32 ScriptInstrLength(const u8* code, u32 remaining) {
  if (remaining == 0) return 0;
  const u8 op = code[0];
  // Byte 138 is CALL (10) with the mark and passes; byte 192 is JFALSE_BOOL (64) with bit 7 set
  // and is refused.
  if ((op & SCRIPT_OP_EXECUTED) && !ScriptOpTakesMark(op)) return 0;
  const TScriptOpInfo& info = SCRIPT_OPS[op & 0x7F];
  if (info.kind == EScriptOpKind::INVALID) return 0;
  u32 length = info.length;
  if ((op & 0x7F) == OP_CONS_S) {
    // The text ends at its first NUL.
    if (remaining < 4) return 0;
    // The text starts after the opcode and the u16 slot. For "ab" the NUL is at index 5, giving
    // length 6; an empty text gives 4.
    const void* nul = std::memchr(code + 3, 0, remaining - 3);
    if (!nul) return 0;
    length = static_cast<u32>(static_cast<const u8*>(nul) - code) + 1;
  }
  return length <= remaining ? length : 0;
}

TErrorId ScriptVerifyBlock(const CScriptVM& vm, const TScriptBlock* block, u32 totalSize, std::vector<u8>* starts) {
  if (!block || totalSize < SCRIPT_BLOCK_HEADER_SIZE) return ERR_INVALIDFORMAT;
  const TScriptBlockHeader h = ScriptBlockReadHeader(block);
  const CScriptTables& tables = vm.GetTables();
  if (h.marker != SCRIPT_BLOCK_MARKER || h.hasDebug != 0) return ERR_INVALIDFORMAT;
  // totalSize is at least 54 by now, so the subtraction cannot wrap. A total of 60 demands a code
  // size of exactly 6.
  if (h.codeSize > SCRIPT_MAX_CODE_SIZE || h.codeSize != totalSize - SCRIPT_BLOCK_HEADER_SIZE) return ERR_INVALIDFORMAT;
  if (h.stackBytes >= SCRIPT_MAX_STACK_BYTES || h.paramCount > SCRIPT_MAX_ARGS || h.callsLatent > 1) {
    return ERR_INVALIDFORMAT;
  }
  // The entries: a void or known result, known parameters, unused words 0.
  u32 paramBytes = 0;
  if (h.resultType != 0) {
    if (!KnownValueType(tables, h.resultType)) return ERR_INVALIDFORMAT;
    paramBytes += tables.SizeOf(h.resultType);
  }
  for (u32 i = 0; i < SCRIPT_MAX_ARGS; ++i) {
    const TScriptType t = h.paramTypes[i];
    if (i >= h.paramCount) {
      if (t != 0) return ERR_INVALIDFORMAT;
      continue;
    }
    if (!KnownValueType(tables, t)) return ERR_INVALIDFORMAT;
    paramBytes += tables.SizeOf(t);
  }
  // The result's size counts towards the parameter bytes too, and the whole sum must fit in the
  // stack.
  if (paramBytes != h.paramBytes || paramBytes > h.stackBytes) return ERR_INVALIDFORMAT;

  const u8* code = ScriptBlockCode(block);
  const u32 size = h.codeSize;
  // One flag more than there are code bytes, so that a jump to the code's end can be looked up
  // like any other target.
  std::vector<u8> isStart(size + 1, 0);
  std::vector<u32> targets;
  u32 pos = 0;
  while (pos < size) {
    const u8* at = code + pos;
    const u32 length = ScriptInstrLength(at, size - pos);
    if (length == 0) return ERR_INVALIDFORMAT;
    // ScriptInstrLength has refused bit 7 on other opcodes, so marked and unmarked forms reach the
    // same case.
    const u8 op = at[0] & (ScriptOpTakesMark(at[0]) ? 0x7F : 0xFF);
    const u16 f = (length >= 3) ? ScriptLoad<u16>(at + 1) : 0;
    using K = EScriptSlotKind;
    // Only the range is checked here, in 64 bits so that no distance overflows; a forward target's
    // start is not known until the walk ends. A JUMP at 10 with rel -15 goes to 10 + 5 - 15 = 0.
    auto jumpTo = [&](i32 rel) {
      const i64 target = static_cast<i64>(pos) + length + rel;
      if (target < 0 || target > size) return false;
      targets.push_back(static_cast<u32>(target));
      return true;
    };
    bool ok = true;
    switch (op) {
      case OP_CALL: case OP_DBG_CALL:
        ok = SlotKindIs(vm, f, {K::NATIVE, K::CONVERSION, K::DESTROY, K::PTR_DROP});
        break;
      case OP_CONS_V: ok = SlotKindIs(vm, f, {K::CONSTRUCT}); break;
      case OP_CONS_I: ok = SlotKindIs(vm, f, {K::CONST_INT}); break;
      case OP_CONS_F: ok = SlotKindIs(vm, f, {K::CONST_FLOAT}); break;
      case OP_CONS_S: ok = SlotKindIs(vm, f, {K::CONST_STR}); break;
      case OP_CONS_B: ok = SlotKindIs(vm, f, {K::CONST_BOOL}); break;
      case OP_CONS_A:
        // The slot's push size is read only once the slot has proved to be a copy handler.
        ok = SlotKindIs(vm, f, {K::COPY, K::PTR_COPY}) && FrameFits(ScriptLoad<i32>(at + 3), vm.GetSlotInfo(f).push, h.stackBytes);
        break;
      case OP_DEREF: ok = SlotKindIs(vm, f, {K::COPY, K::PTR_COPY}); break;
      case OP_PUSH_A: {
        const i32 st = ScriptLoad<i32>(at + 1);
        ok = st >= 0 && static_cast<u32>(st) < h.stackBytes;
        break;
      }
      case OP_JUMP: ok = jumpTo(ScriptLoad<i32>(at + 1)); break;
      case OP_JFALSE: ok = SlotKindIs(vm, f, {K::TRUTH}) && jumpTo(ScriptLoad<i32>(at + 3)); break;
      case OP_JFALSE_BOOL: case OP_JFALSE_INT: ok = jumpTo(ScriptLoad<i32>(at + 3)); break;
      case OP_CONS_A_INT: ok = FrameFits(ScriptLoad<i32>(at + 3), 4, h.stackBytes); break;
      case OP_CONS_A_OBJ: ok = FrameFits(ScriptLoad<i32>(at + 3), SCRIPT_REF_SIZE, h.stackBytes); break;
      case OP_LATENT_CALL: {
        ok = SlotKindIs(vm, f, {K::LATENT});
        if (ok) {
          const TScriptFuncDesc& desc = tables.functions[vm.GetSlotInfo(f).funcIndex];
          ok = ScriptLoad<u16>(at + 3) == desc.latentStateSize;
        }
        break;
      }
      default:  // END, SRC_LINE, NULL_INSTR, ENTERAS, LEAVEAS, CONS_V of int; refused ones
        // Unknown bytes have already failed with length 0, so what fails here is PUSH_E or CONS_E.
        ok = SCRIPT_OPS[op & 0x7F].kind != EScriptOpKind::REFUSED;
        break;
    }
    if (!ok) return ERR_INVALIDFORMAT;
    isStart[pos] = 1;
    pos += length;
  }
  isStart[size] = 1;
  for (u32 target : targets) {
    if (!isStart[target]) return ERR_INVALIDFORMAT;
  }
  if (starts) {
    // The end is a valid target but no instruction, so its flag is cleared before the caller gets
    // the vector.
    isStart[size] = 0;
    *starts = std::move(isStart);
  }
  return nullptr;
}
