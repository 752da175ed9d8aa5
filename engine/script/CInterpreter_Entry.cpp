// The engine's way into a script: a call frame taken from the pool, bound to
// the block and given its arguments, all inline in the frame's constructors
// (the engine calls small scripts many times a tick).
#include "engine/script/CInterpreter.h"

#include <cstring>
#include <span>

#include "engine/script/CInterpreterBinding.h"
#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Places the arguments of a block whose entries are all raw values (or a void
// result) from sp on, as their bytes: the new stack pointer, or null when an
// argument is not of its entry's kind and size or some are missing (the ones
// before it may be copied already; SetupArgs then places them again as the
// same bytes).
[[gnu::always_inline]] inline u8* PlacePlainArgs(const TScriptBlockDerived& d, u8* sp, std::span<const TScriptArg> args) {
  const u32 first = d.firstArgEntry;
  const u32 count = d.entryCount - first;
  if (args.size() < count) return nullptr;
  const TScriptArg* const given = args.data();
  const u32* const sizes = d.entryBytes + first;
  for (u32 k = 0; k < count; ++k) {
    const u32 size = sizes[k];
    if (given[k].kind != TScriptArg::EKind::VALUE || given[k].size != size) return nullptr;
    if (size == 4) std::memcpy(sp, given[k].bytes, 4);
    else ScriptCopySmall(sp, given[k].bytes, size);
    sp += size;
  }
  return sp;
}

}  // namespace

bool CInterpreter::SetupPlainArgs(std::span<const TScriptArg> args) {
  u8* const sp = PlacePlainArgs(*derived, stack.sp, args);
  if (!sp) return false;
  stack.sp = sp;
  placedEntries = derived->entryCount;
  placedBytes = static_cast<u32>(sp - stack.base);
  return true;
}

// Inline in the call frame's binding: the engine calls scripts through it.
[[gnu::always_inline]] inline void CInterpreter::BeginCallInline(TScriptBlock* newBlock,
                                                                 std::span<const TScriptArg> args) {
  // An idle frame: EndCall (or construction without a block) left every
  // position and state at its start.
  error = nullptr;
  endState = SCRIPT_RUNNING;
  if (!newBlock) {
    // Nothing bound: the positions and sizes of an unbound interpreter.
    codeStart = ip = nullptr;
    stackSize = codeSize = 0;
    stack = TScriptStack{};
    error = ERR_BADPARAMS;
    return;
  }
  if (!Attach(newBlock, false)) return;
  // Raw values straight onto the fresh stack (the common engine call), else
  // SetupArgs, which places them one by one and tells what failed.
  if (derived->plainArgs) {
    if (u8* const sp = PlacePlainArgs(*derived, stack.sp, args)) {
      stack.sp = sp;
      placedEntries = derived->entryCount;
      placedBytes = static_cast<u32>(sp - stack.base);
      return;
    }
  }
  SetupArgs(args);
}

void CInterpreter::BeginCall(TScriptBlock* newBlock, std::span<const TScriptArg> args) {
  BeginCallInline(newBlock, args);
}

void CInterpreter::BeginCallWithBytes(TScriptBlock* newBlock, const u8* params, u32 bytes, TScriptBlockDerived* known) {
  if (!newBlock) {
    // As a call without a block given an argument list.
    BeginCallInline(nullptr, {});
    return;
  }
  error = nullptr;
  endState = SCRIPT_RUNNING;
  if (!Attach(newBlock, false, known)) return;
  const u32 resultBytes = derived->firstArgEntry ? 0 : derived->entryBytes[0];
  if (!derived->plainArgs || derived->entryEnds[derived->entryCount - 1] != resultBytes + bytes) {
    error = ERR_BADPARAMS;
    return;
  }
  // The result's bytes stay as binding zeroed them.
  ScriptCopySmall(stack.base + resultBytes, params, bytes);
  stack.sp = stack.base + resultBytes + bytes;
  placedEntries = derived->entryCount;
  placedBytes = resultBytes + bytes;
}

CScriptCallFrame::CScriptCallFrame(const CScriptVM& vm, TScriptBlock* block, std::span<const TScriptArg> args)
    : interpreter(Take(vm)) {
  interpreter->BeginCallInline(block, args);
}

// Flattened: the binding above runs here without a call in between.
[[gnu::flatten]] CScriptCallFrame::CScriptCallFrame(const CScriptVM& vm, TScriptBlock* block, const u8* params,
                                                    u32 paramBytes)
    : interpreter(Take(vm)) {
  interpreter->BeginCallWithBytes(block, params, paramBytes);
}
