#pragma once

#include <array>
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
// How many times derived data was dropped (a block freed or its header
// written): what was worked out for a block while it stood at one value is
// still that block's while it stands there.
extern u64 g_ScriptDerivedDrops;
// Moves on whenever code worked out for running a block may no longer
// stand: derived data dropped, a VM's registration changed (its serial) or
// translation switched. An interpreter keeps the value its run code was
// worked out under and works it out again when it differs.
extern u64 g_ScriptRunCodeEpoch;
// Moves g_ScriptRunCodeEpoch on; the call frames' standing goes with it
// (CInterpreter.cpp).
void ScriptMoveRunCodeEpoch();
// Frees derived data and all it holds (defined beside its record).
void ScriptBlockDerivedFree(TScriptBlockDerived* derived);

// The opcode set, one line each: X(NAME, byte, length, kind, listing).
// length: the instruction's bytes (0 for CONS_S: 4 + its text up to the NUL);
// kind: MARKED (runs and takes the executed mark, bit 7, the marked byte
// decoding as the unmarked one), PLAIN (runs, never marked) or REFUSED
// (only its length is known: the interpreter and the verifier refuse it);
// listing: how the disassembler prints its operands (UNLISTED: not at all).
// Operands after the opcode: f a u16 handler slot, st an i32 stack offset,
// rel an i32 jump distance from the instruction's end.
#define ZV_SCRIPT_OPCODES(X)                                            \
  X(CALL, 10, 3, MARKED, F)               /* f */                       \
  X(DBG_CALL, 11, 7, MARKED, F_ST)        /* f, i32 delta */            \
  X(PUSH_A, 12, 5, MARKED, ST)            /* st */                      \
  X(PUSH_E, 13, 3, REFUSED, IDX)          /* u16 */                     \
  X(CONS_V, 14, 3, MARKED, F)             /* f */                       \
  X(CONS_I, 15, 7, MARKED, F_INT)         /* f, i32 */                  \
  X(CONS_F, 16, 11, MARKED, F_DOUBLE)     /* f, double */               \
  X(CONS_S, 17, 0, MARKED, F_TEXT)        /* f, text, NUL */            \
  X(CONS_A, 18, 7, MARKED, F_ST)          /* f, st */                   \
  X(CONS_E, 19, 5, REFUSED, F_IDX)        /* f, u16 */                  \
  X(JUMP, 20, 5, MARKED, REL)             /* rel */                     \
  X(JFALSE, 21, 7, MARKED, F_REL)         /* f, rel */                  \
  X(END, 22, 1, MARKED, BARE)             /* */                         \
  X(SRC_LINE, 23, 5, MARKED, LINE)        /* i32 line */                \
  X(CONS_B, 24, 4, MARKED, F_BOOL)        /* f, byte */                 \
  X(DEREF, 26, 3, MARKED, F)              /* f */                       \
  X(NULL_INSTR, 27, 1, MARKED, BARE)      /* */                         \
  X(ENTERAS, 28, 1, MARKED, BARE)         /* */                         \
  X(LEAVEAS, 29, 1, MARKED, BARE)         /* */                         \
  X(LATENT_CALL, 30, 5, MARKED, UNLISTED) /* f, u16 state size */       \
  X(JFALSE_BOOL, 64, 7, PLAIN, UNLISTED)  /* f (ignored), rel */        \
  X(JFALSE_INT, 65, 7, PLAIN, UNLISTED)   /* f (ignored), rel */        \
  X(CONS_V_INT, 66, 3, PLAIN, UNLISTED)   /* f (ignored) */             \
  X(CONS_A_INT, 67, 7, PLAIN, UNLISTED)   /* f (ignored), st */         \
  X(CONS_A_OBJ, 68, 7, PLAIN, UNLISTED)   /* f (ignored), st */

enum EScriptOpcode : u8 {
#define ZV_OPCODE_ENUM(NAME, BYTE, LENGTH, KIND, LISTING) OP_##NAME = BYTE,
  ZV_SCRIPT_OPCODES(ZV_OPCODE_ENUM)
#undef ZV_OPCODE_ENUM
};
inline constexpr u8 SCRIPT_OP_EXECUTED = 0x80;

enum class EScriptOpKind : u8 { INVALID, MARKED, PLAIN, REFUSED };
// The disassembler's operand forms.
enum class EScriptOpListing : u8 { UNLISTED, BARE, F, F_ST, ST, IDX, F_INT, F_DOUBLE, F_TEXT, F_IDX, REL, F_REL, LINE, F_BOOL };

// What the list says of one opcode byte (bit 7 clear); kind INVALID for the
// bytes it does not name.
struct TScriptOpInfo {
  EScriptOpKind kind = EScriptOpKind::INVALID;
  u8 length = 0;
  EScriptOpListing listing = EScriptOpListing::UNLISTED;
  const char* name = nullptr;
};
inline constexpr auto SCRIPT_OPS = [] {
  std::array<TScriptOpInfo, 128> ops{};
#define ZV_OPCODE_INFO(NAME, BYTE, LENGTH, KIND, LISTING) \
  ops[BYTE] = {EScriptOpKind::KIND, LENGTH, EScriptOpListing::LISTING, #NAME};
  ZV_SCRIPT_OPCODES(ZV_OPCODE_INFO)
#undef ZV_OPCODE_INFO
  return ops;
}();

// The fixed length of an opcode of the list (0 for CONS_S).
inline constexpr u32 ScriptOpLength(EScriptOpcode op) { return SCRIPT_OPS[op].length; }

// Whether op (with or without the mark) is one of the opcodes that take the
// executed mark; only their marked forms are valid with bit 7.
inline constexpr bool ScriptOpTakesMark(u8 op) { return SCRIPT_OPS[op & 0x7F].kind == EScriptOpKind::MARKED; }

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
