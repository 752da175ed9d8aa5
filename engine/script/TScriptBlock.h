#pragma once

#include <cstring>
#include <vector>

#include "engine/script/ScriptValues.h"
#include "zovm/base/CObject.h"

class CScriptVM;

ZV_ERROR_WORD(ERR_INVALID_COP, "INVALID_COP");

// A compiled script function: the 54-byte header, then the code. The block
// is one allocation from the default pointer pool (ScriptBlockAlloc) and is
// freed as a whole (ScriptBlockFree). Reach the header through
// ScriptBlockReadHeader/WriteHeader, never as a struct.
struct TScriptBlock {
  u8 bytes[1];
};

inline constexpr u32 SCRIPT_BLOCK_HEADER_SIZE = 54;
inline constexpr u8 SCRIPT_BLOCK_MARKER = 0xFF;
// Limits for blocks that come from outside (saves); the compiler stays far below.
inline constexpr u32 SCRIPT_MAX_CODE_SIZE = 16u << 20;

// Header offsets (little-endian, packed).
enum EScriptBlockField : u32 {
  SCRIPT_BLOCK_MARKER_AT = 0,
  SCRIPT_BLOCK_DEBUG_AT = 1,
  SCRIPT_BLOCK_PARAM_BYTES_AT = 2,
  SCRIPT_BLOCK_STACK_BYTES_AT = 6,
  SCRIPT_BLOCK_CODE_SIZE_AT = 10,
  SCRIPT_BLOCK_LATENT_AT = 14,
  SCRIPT_BLOCK_RESULT_AT = 18,
  SCRIPT_BLOCK_PARAM_TYPES_AT = 20,
  SCRIPT_BLOCK_PARAM_COUNT_AT = 52,
};

struct TScriptBlockHeader {
  u8 marker = SCRIPT_BLOCK_MARKER;
  u8 hasDebug = 0;
  u32 paramBytes = 0;
  u32 stackBytes = 0;
  u32 codeSize = 0;
  u32 callsLatent = 0;
  TScriptType resultType = 0;  // index 0 of the entries: the result
  TScriptType paramTypes[16] = {};
  u16 paramCount = 0;

  // Type word of entry i: 0 the result, 1..paramCount the parameters.
  TScriptType EntryType(u32 i) const { return i == 0 ? resultType : paramTypes[i - 1]; }
};

TScriptBlockHeader ScriptBlockReadHeader(const TScriptBlock* block);
void ScriptBlockWriteHeader(TScriptBlock* block, const TScriptBlockHeader& header);
inline u8* ScriptBlockCode(TScriptBlock* block) { return block->bytes + SCRIPT_BLOCK_HEADER_SIZE; }
inline const u8* ScriptBlockCode(const TScriptBlock* block) { return block->bytes + SCRIPT_BLOCK_HEADER_SIZE; }
// A block of header + codeSize bytes (header zero, code zero), or null.
TScriptBlock* ScriptBlockAlloc(u32 codeSize);
void ScriptBlockFree(TScriptBlock* block);

// What the interpreter works out once per block (never saved): kept in the
// same allocation as the block, just before its first byte, and freed with
// it. Null until the first run sets it. Writing the header drops it; code
// bytes other than the executed marks must not change once a block has run,
// or ScriptBlockDropDerived must follow the change.
struct TScriptBlockDerived;
inline constexpr u32 SCRIPT_BLOCK_DERIVED_PREFIX = 16;
inline TScriptBlockDerived* ScriptBlockGetDerived(const TScriptBlock* block) {
  TScriptBlockDerived* derived;
  std::memcpy(&derived, block->bytes - SCRIPT_BLOCK_DERIVED_PREFIX, sizeof derived);
  return derived;
}
// Takes ownership of derived, which holds any earlier data itself.
void ScriptBlockSetDerived(const TScriptBlock* block, TScriptBlockDerived* derived);
void ScriptBlockDropDerived(const TScriptBlock* block);
// Frees derived data and all it holds (defined beside its record).
void ScriptBlockDerivedFree(TScriptBlockDerived* derived);

// Opcodes. Bit 7 is the executed mark of the kinds that take it; the marked
// byte decodes as the unmarked one.
enum EScriptOpcode : u8 {
  OP_CALL = 10,          // f                      3
  OP_DBG_CALL = 11,      // f, i32 delta           7
  OP_PUSH_A = 12,        // i32 st                 5
  OP_PUSH_E = 13,        // u16 (invalid)          3
  OP_CONS_V = 14,        // f                      3
  OP_CONS_I = 15,        // f, i32                 7
  OP_CONS_F = 16,        // f, double              11
  OP_CONS_S = 17,        // f, text, NUL           4 + length
  OP_CONS_A = 18,        // f, i32 st              7
  OP_CONS_E = 19,        // f, u16 (invalid)       5
  OP_JUMP = 20,          // i32 rel                5
  OP_JFALSE = 21,        // f, i32 rel             7
  OP_END = 22,           //                        1
  OP_SRC_LINE = 23,      // i32 line               5
  OP_CONS_B = 24,        // f, byte                4
  OP_DEREF = 26,         // f                      3
  OP_NULL_INSTR = 27,    //                        1
  OP_ENTERAS = 28,       //                        1
  OP_LEAVEAS = 29,       //                        1
  OP_LATENT_CALL = 30,   // f, u16 state size      5
  OP_JFALSE_BOOL = 64,   // f (ignored), i32 rel   7
  OP_JFALSE_INT = 65,    // f (ignored), i32 rel   7
  OP_CONS_V_INT = 66,    // f (ignored)            3
  OP_CONS_A_INT = 67,    // f (ignored), i32 st    7
  OP_CONS_A_OBJ = 68,    // f (ignored), i32 st    7
};
inline constexpr u8 SCRIPT_OP_EXECUTED = 0x80;

// Whether op (with or without the mark) is one of the opcodes 10..30 that
// take the executed mark; only their marked forms are valid with bit 7.
inline constexpr bool ScriptOpTakesMark(u8 op) {
  const u8 base = op & 0x7F;
  return base >= OP_CALL && base <= OP_LATENT_CALL && base != OP_PUSH_E && base != OP_CONS_E && base != 25;
}

// Length of the instruction at code[0], with remaining bytes left in the
// code; 0 when the opcode is unknown or the instruction does not fit. The
// invalid PUSH_E and CONS_E have their lengths (for listings); the verifier
// refuses them.
u32 ScriptInstrLength(const u8* code, u32 remaining);

// Checks a block before it runs: header (marker, no debug table, sizes within
// the limits and totalSize, known parameter types whose sizes add up to the
// parameter bytes), every instruction (valid opcode, operands inside the
// code, handler slots registered with a fitting kind, latent state sizes as
// registered, frame offsets inside the stack, CONS_S text terminated, jump
// targets on instruction starts or the code end). With starts given, it
// receives one flag per code byte: 1 where an instruction starts.
// INVALIDFORMAT on any failure.
[[nodiscard]] TErrorId ScriptVerifyBlock(const CScriptVM& vm, const TScriptBlock* block, u32 totalSize,
                                         std::vector<u8>* starts = nullptr);
