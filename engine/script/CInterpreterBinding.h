#pragma once

// The binding of a block to an interpreter, inline where calls are made:
// the call frames, the direct path and the dispatch loop's script function
// calls (the end of a call is inline in CInterpreter.h, for the call
// frames' destructor). Only the interpreter's own sources include it.

#include <cstring>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"

// memcpy with the common value sizes copied inline: set-up and out
// parameters run once per synchronous call. Four bytes (an int), the
// commonest, are the straight path.
inline void ScriptCopySmall(void* to, const void* from, u32 size) {
  if (size == 4) [[likely]] {
    std::memcpy(to, from, 4);
  } else if (size == 8) {
    std::memcpy(to, from, 8);
  } else {
    std::memcpy(to, from, size);
  }
}

// Inline in every binding: a call frame binds once per call.
[[gnu::always_inline]] inline bool CInterpreter::Attach(TScriptBlock* newBlock, bool owns, TScriptBlockDerived* known,
                                                        bool takeHandle) {
  block = newBlock;
  ownsBlock = owns ? 1 : 0;
  rebindFor = &g_ScriptUnboundDerived;
  placedEntries = 0;
  placedBytes = 0;
  // The number and loan an ended call left (see EndCallBody).
  stackMemory.handle = HANDLE_NONE;
  stackLoan = {};
  const TScriptBlockDerived* const stood = standsFor;
  Unstand();
  // The header and the parameter list's offsets are read once per block:
  // set-up, unwinding and out parameters all walk them.
  TScriptBlockDerived* made = known ? known : ScriptBlockDerivedFor(vm, block);
  if (!made) {
    derived = &g_ScriptUnboundDerived;
    endMarks &= static_cast<u8>(~END_RELEASES);
    error = ERR_ALLOCFAIL;
    stack = TScriptStack{};
    stack.interpreter = this;
    return false;
  }
  derived = made;
  endMarks = static_cast<u8>((endMarks & END_LEFT_STATE) | (made->releaseOnlyDrops ? 0 : END_RELEASES));
  boundDrops = g_ScriptDerivedDrops;
  stackSize = derived->header.stackBytes;
  stackInChunk = stackSize + 1 <= SMALL_STACK_CHUNK;
  codeSize = derived->header.codeSize;
  codeStart = ip = ScriptBlockCode(block);
  // Small stacks (most scripts) live inside the interpreter: nested
  // synchronous runs then allocate nothing for their stack.
  if (stackSize + 1 <= SMALL_STACK_BYTES) {
    ClearSmallStack();
    stack.base = stack.sp = smallStack;
  } else if (!AttachLargeStack()) {
    stack = TScriptStack{};
    stack.interpreter = this;
    // No storage for Rebind either.
    stackMemory.bytes = nullptr;
    return false;
  }
  stack.end = stack.base + stackSize + 1;
  stackMemory.bytes = stack.base;
  stackMemory.size = stackSize + 1;
  stack.stackHandle = takeHandle ? HandleBorrowAsync(&stackMemory.handle, &stackMemory, stackLoan) : stackMemory.handle;
  if (!owns) {
    rebindFor = made;
    // Bound again as it stood, it stands still; else the next run works
    // its code out again, which tells whether it stands.
    if (stood == made) Stand(made);
    else run.codeFor = nullptr;
  }
  return true;
}

[[gnu::always_inline]] inline void CInterpreter::ClearSmallStackChunk() {
  // The chunk is copied from zeroes: a memset of it may become a string
  // store, slow to start, where the copy stays a few vector moves.
  static constexpr u8 ZEROES[SMALL_STACK_CHUNK] = {};
  std::memcpy(smallStack, ZEROES, SMALL_STACK_CHUNK);
}

[[gnu::always_inline]] inline void CInterpreter::ClearSmallStack() {
  // Only the stack's own bytes are ever read or saved; they are cleared as
  // one chunk of a fixed size, or the whole buffer (no call for a few bytes).
  static_assert(SMALL_STACK_CHUNK < SMALL_STACK_BYTES);
  ClearSmallStackChunk();
  if (stackSize + 1 > SMALL_STACK_CHUNK) {
    std::memset(smallStack + SMALL_STACK_CHUNK, 0, SMALL_STACK_BYTES - SMALL_STACK_CHUNK);
  }
}

[[gnu::always_inline]] inline bool CInterpreter::Rebind(TScriptBlock* newBlock, const TScriptBlockDerived* known) {
  // known is newBlock's record: while no record was dropped since the
  // binding, the bound record being known tells the block is newBlock too
  // (a record belongs to one block and lives as long as it does).
  // rebindFor stands for the rest: the record bound, its storage kept, the block not owned.
  if (known != rebindFor || boundDrops != g_ScriptDerivedDrops) [[unlikely]] return false;
  // Sizes, code, the stack's end and its memory's bytes and size stand as
  // the last binding set them; the stack is cleared as Attach clears it.
  ip = codeStart;
  // The handle first: the positions set after it are then known to the
  // caller without reading them back. The base is stored apart from the
  // stack pointer (which the caller sets again): stored together they
  // become a vector built from both.
  stack.stackHandle = HandleBorrowAsync(&stackMemory.handle, &stackMemory, stackLoan);
  u8* const bytes = stackMemory.bytes;
  stack.base = bytes;
  if (stackInChunk) [[likely]] {
    ClearSmallStackChunk();
  } else if (stackSize + 1 <= SMALL_STACK_BYTES) {
    ClearSmallStack();
  } else {
    std::memset(bytes, 0, stackSize + 1);
  }
  stack.sp = bytes;
  return true;
}

[[gnu::always_inline]] inline u8* CInterpreter::BindStanding(const u8* params, u8*& top) {
  // The frame starts at codeStart in its caller's loop (the direct path's
  // or a script function call's), which brings ip up to date before any
  // handler may read it.
  stack.stackHandle = HandleBorrowAsync(&stackMemory.handle, &stackMemory, stackLoan);
  // Clearing the stack's bytes may write anywhere as far as the compiler
  // knows: what is stored or answered after it is read before. The base is
  // stored apart from the stack pointer: stored together they become a
  // vector built from both.
  u8* const bytes = stackMemory.bytes;
  u8* const to = standingParams;
  top = standingSp;
  stack.base = bytes;
  // The parameter list is raw values only; the result's bytes stay as the
  // clear left them.
  if (standingPlain) [[likely]] {
    ClearSmallStackChunk();
    std::memcpy(to, params, 4);
  } else {
    if (stackSize + 1 <= SMALL_STACK_BYTES) ClearSmallStack();
    else std::memset(bytes, 0, stackSize + 1);
    ScriptCopySmall(to, params, static_cast<u32>(top - to));
  }
  stack.sp = top;
  return bytes;
}

// Inline in the direct path: it binds once per script-to-script call.
template <bool STANDING>
[[gnu::always_inline]] inline bool CInterpreter::BeginDirectCall(TScriptBlock* newBlock, TScriptBlockDerived* known,
                                                                 const u8* params) {
  // A frame STANDING keeps where its parameters go and its stack pointer
  // after them (see Stand), and the placed counts from its last binding.
  if constexpr (STANDING) {
    u8* top = nullptr;
    (void)BindStanding(params, top);
    return true;
  }
  // A frame taken from the pool: its last call's end left no error and the
  // end state of a new run.
  if (!Rebind(newBlock, known) && !Attach(newBlock, false, known)) [[unlikely]] return false;
  // The parameter list is raw values only and its bytes are the result's
  // and the parameters' (as BeginCallWithBytes checks); the result's bytes
  // stay as binding zeroed them. Nothing is read after the copy: it may
  // write anywhere as far as the compiler knows. The placed counts are
  // stored on either side of it (as a pair they become a vector built from
  // both).
  const u32 bytes = known->directParamBytes;
  const u32 resultBytes = known->directResultBytes;
  u8* const to = stack.base + resultBytes;
  stack.sp = to + bytes;
  placedEntries = known->entryCount;
  ScriptCopySmall(to, params, bytes);
  placedBytes = resultBytes + bytes;
  return true;
}

[[gnu::always_inline]] inline bool CInterpreter::BeginNestedCall(const CScriptVM& vm, TScriptBlock* block, TScriptBlockDerived* known,
                                                                const u8* params, CInterpreter*& frame) {
  frame = CScriptCallFrame::Take(vm);
  return frame->BeginDirectCall(block, known, params);
}

[[gnu::always_inline]] inline void CInterpreter::EndNestedCall(CInterpreter* frame) {
  frame->EndCallInline();
  --CScriptCallFrame::g_Pool.depth;
}

template <bool CHAIN_EMPTY>
[[gnu::always_inline]] inline void CInterpreter::EndNestedRun(CInterpreter* frame) {
  if ((!CHAIN_EMPTY && frame->stack.chainHead) || frame->endMarks) [[unlikely]] {
    frame->EndCallOther();
  } else {
    frame->EndCallBody<false, true>();
  }
  --CScriptCallFrame::g_Pool.depth;
}

