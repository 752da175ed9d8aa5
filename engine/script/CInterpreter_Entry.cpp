// The engine's way into a script: arguments placed on a bound block's stack,
// and a call frame taken from the pool, bound to the block and given its
// arguments, all inline in the frame's constructors (the engine calls small
// scripts many times a tick).
#include "engine/script/CInterpreter.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>

#include "engine/script/CInterpreterBinding.h"
#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

// Inline where a frame binds and where SetupArgs starts.
[[gnu::always_inline]] inline bool CInterpreter::PlaceIntArgs(const TScriptArg* given, u32 count, u32 entries) {
  // Kind and size read as one number: a 4-byte value. The first two
  // arguments (most lists have no more) are placed straight, the rest in a loop.
  static_assert(offsetof(TScriptArg, size) == offsetof(TScriptArg, kind) + 1);
  static_assert(std::endian::native == std::endian::little);
  constexpr u16 INT_TAG = static_cast<u16>(static_cast<u16>(TScriptArg::EKind::VALUE) | (4u << 8));
  const auto place = [](const TScriptArg& arg, u8* to) __attribute__((always_inline)) {
    u16 tag;
    std::memcpy(&tag, reinterpret_cast<const u8*>(&arg) + offsetof(TScriptArg, kind), 2);
    if (tag != INT_TAG) return false;
    std::memcpy(to, arg.bytes, 4);
    return true;
  };
  u8* const base = stack.base;
  if (!place(given[0], base)) return false;
  if (count > 1) {
    if (!place(given[1], base + 4)) return false;
    for (u32 k = 2; k < count; ++k) {
      if (!place(given[k], base + 4 * k)) return false;
    }
  }
  stack.sp = base + 4 * count;
  placedEntries = entries;
  placedBytes = 4 * count;
  return true;
}

[[gnu::always_inline]] inline bool CInterpreter::SetupPlainArgs(std::span<const TScriptArg> args) {
  const u32 first = derived->firstArgEntry;
  const u32 count = derived->entryCount - first;
  if (args.size() < count) return false;
  const TScriptArg* const given = args.data();
  if (derived->intArgCount) return PlaceIntArgs(given, count, derived->entryCount);
  // One pass: an argument of another kind or size ends it with the ones
  // before it copied, which SetupArgs then places again as the same bytes.
  u8* sp = stack.sp;
  const u32* const sizes = derived->entryBytes + first;
  for (u32 k = 0; k < count; ++k) {
    const u32 size = sizes[k];
    if (given[k].kind != TScriptArg::EKind::VALUE || given[k].size != size) return false;
    if (size == 4) std::memcpy(sp, given[k].bytes, 4);
    else ScriptCopySmall(sp, given[k].bytes, size);
    sp += size;
  }
  stack.sp = sp;
  placedEntries = derived->entryCount;
  placedBytes = static_cast<u32>(sp - stack.base);
  return true;
}

void CInterpreter::SetupArgs(std::span<const TScriptArg> args) {
  placedEntries = 0;
  placedBytes = 0;
  PlaceArgs(args);
  // A list not placed whole leaves a frame that does not stand.
  if (error) Unstand();
}

void CInterpreter::PlaceArgs(std::span<const TScriptArg> args) {
  using EPlace = TScriptEntryInfo::EPlace;
  // Raw values only: copied at once when every argument is of its entry's
  // kind and size; else the entries are placed one by one below (which
  // tells the failure and places what comes before it).
  if (derived->plainArgs && stack.sp == stack.base && SetupPlainArgs(args)) return;
  // Only native-in functions run handlers here.
  std::optional<CScriptRunScope> scope;
  if (derived->setupCallsNatives) scope.emplace();
  size_t next = 0;
  for (u32 i = 0; i <= derived->header.paramCount; ++i) {
    if (i >= derived->entryCount) {
      error = ERR_BADPARAMS;
      return;
    }
    const TScriptEntryInfo& entry = derived->entries[i];
    if (entry.place == EPlace::NONE) {
      ++placedEntries;
      continue;
    }
    if (entry.place == EPlace::BAD || next >= args.size()) {
      error = ERR_BADPARAMS;
      return;
    }
    const TScriptArg& arg = args[next++];
    const u32 size = derived->entryEnds[i] - (i ? derived->entryEnds[i - 1] : 0);
    if (size > static_cast<u32>(stack.end - stack.sp)) {
      error = ERR_BADPARAMS;
      return;
    }
    if (entry.place == EPlace::REF) {
      if (entry.refused || arg.kind != TScriptArg::EKind::REF) {
        error = ERR_BADPARAMS;
        return;
      }
      stack.PushRef(arg.ref);
    } else if (entry.place == EPlace::NATIVE) {
      // The type's handler decides which kinds of argument it takes (text for the strings).
      if (!entry.record->nativeIn(stack, arg)) {
        error = ERR_BADPARAMS;
        return;
      }
    } else {
      // Plain values come as their raw bytes.
      if (entry.refused || arg.kind != TScriptArg::EKind::VALUE || arg.size != size) {
        error = ERR_BADPARAMS;
        return;
      }
      ScriptCopySmall(stack.sp, arg.bytes, size);
      stack.sp += size;
    }
    ++placedEntries;
    placedBytes = static_cast<u32>(stack.sp - stack.base);
  }
}

// Inline in the call frame's binding: the engine calls scripts through it.
[[gnu::always_inline]] inline void CInterpreter::BeginCallInline(TScriptBlock* newBlock,
                                                                 std::span<const TScriptArg> args) {
  // An idle frame: EndCall (or construction without a block) left every
  // position and state at its start.
  error = nullptr;
  endState = SCRIPT_RUNNING;
  if (!newBlock) {
    BindNothing();
    return;
  }
  TScriptBlockDerived* const known = ScriptBlockDerivedFor(vm, newBlock);
  if (!Rebind(newBlock, known) && !Attach(newBlock, false, known)) return;
  // Raw values straight onto the fresh stack (the common engine call), else
  // SetupArgs, which places them one by one and tells what failed.
  if (derived->plainArgs && SetupPlainArgs(args)) return;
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
    // Nothing placed (binding cleared the counts): the frame does not stand.
    error = ERR_BADPARAMS;
    Unstand();
    return;
  }
  // The result's bytes stay as binding zeroed them.
  ScriptCopySmall(stack.base + resultBytes, params, bytes);
  stack.sp = stack.base + resultBytes + bytes;
  placedEntries = derived->entryCount;
  placedBytes = resultBytes + bytes;
}

// Whether a call frame can bind known again in place: Rebind applies and
// the stack lives in smallStack (cleared without a call).
[[gnu::always_inline]] inline bool CInterpreter::RebindsInPlace(const TScriptBlockDerived* known) const {
  return known == rebindFor && boundDrops == g_ScriptDerivedDrops && stackSize + 1 <= SMALL_STACK_BYTES;
}

// Rebind where RebindsInPlace holds.
[[gnu::always_inline]] inline void CInterpreter::RebindInPlace() {
  stack.stackHandle = HandleBorrowAsync(&stackMemory.handle, &stackMemory, stackLoan);
  ip = codeStart;
  ClearSmallStack();
  stack.base = stack.sp = stackMemory.bytes;
}

// The frame of the current depth when a call of known's block on vm can
// bind it there in place (RebindsInPlace), else null. A frame binds only
// records made for its own VM and no two VMs ever hold the same serial, so
// the frame's record for Rebind being known, of vm's serial, tells the
// frame is vm's too.
[[gnu::always_inline]] inline CInterpreter* CScriptCallFrame::InPlaceFrame(const CScriptVM& vm,
                                                                         const TScriptBlockDerived* known) {
  const std::unique_ptr<CInterpreter>* const at = g_Pool.frames.data() + g_Pool.depth;
  if (at == std::to_address(g_Pool.frames.end())) return nullptr;
  CInterpreter* const frame = at->get();
  // rebindFor is never null: it being known tells known is not either, so
  // the serial is read only then (RebindsInPlace looks at it again).
  if (!frame || known != frame->rebindFor || known->vmSerial != vm.GetSerial() || !frame->RebindsInPlace(known)) {
    return nullptr;
  }
  return frame;
}

namespace {
// Whether HandleBorrowAsync lends entry of the local list with no call on
// the way: free and not the list's last. A frame constructor's common path
// lends the list's first entry so, tested before anything changes, so that
// the lend's own test folds into this one and the path holds no value
// across a call (it saves few registers).
[[gnu::always_inline]] inline bool LendableInPlace(i32 entry) {
  namespace detail = handle_detail;
  return !detail::g_HandleObjects[entry] && entry != detail::g_HandleLists.async.last;
}
}  // namespace

// What both constructors' common path does before placing the arguments:
// the frame bound again where it stands and entered at this depth.
[[gnu::always_inline]] inline void CScriptCallFrame::BeginInPlace(CScriptCallFrame* self, CInterpreter* frame) {
  frame->RebindInPlace();
  ++g_Pool.depth;
  // Its last call's end left no error and the end state of a new run.
  self->interpreter = frame;
}

CScriptCallFrame::CScriptCallFrame(const CScriptVM& vm, TScriptBlock* block, std::span<const TScriptArg> args) {
  // The common call inline: the frame of this depth made before, given the
  // block it ran last, still bound as it was (its stack small, its handle
  // lendable), and raw values. Everything else goes out of line, so that
  // the common path keeps no value alive across a call.
  static constexpr auto bind = [](CScriptCallFrame* self, CInterpreter* frame, const TScriptBlockDerived* known,
                                  std::span<const TScriptArg> inArgs) __attribute__((always_inline)) {
    BeginInPlace(self, frame);
    // A list of 4-byte values placed here; any other list by SetupArgs.
    const u32 ints = known->intArgCount;
    if (ints && inArgs.size() >= ints && frame->PlaceIntArgs(inArgs.data(), ints, known->entryCount)) return;
    frame->SetupArgs(inArgs);
  };
  TScriptBlockDerived* const known = block ? ScriptBlockGetDerived(block) : nullptr;
  if (CInterpreter* const frame = InPlaceFrame(vm, known)) [[likely]] {
    const i32 first = handle_detail::g_HandleLists.async.first;
    if (LendableInPlace(first)) [[likely]] {
      bind(this, frame, known, args);
      return;
    }
  }
  // A frame to make for this depth, or a block to bind from the start.
  [](CScriptCallFrame* self, const CScriptVM& inVm, TScriptBlock* inBlock,
     std::span<const TScriptArg> inArgs) __attribute__((noinline)) {
    self->interpreter = Take(inVm);
    self->interpreter->BeginCall(inBlock, inArgs);
  }(this, vm, block, args);
}

CScriptCallFrame::CScriptCallFrame(const CScriptVM& vm, TScriptBlock* block, const u8* params, u32 paramBytes) {
  // The common call inline, bound as the direct path binds its frames (the
  // same placing as BeginCallWithBytes for such a block): the frame of this
  // depth made before, given the block it ran last (a block the direct path
  // serves, given all its parameters' bytes), bound in place. Everything
  // else goes out of line.
  static constexpr auto bind = [](CScriptCallFrame* self, CInterpreter* frame, const TScriptBlockDerived* known,
                                  const u8* inParams, u32 bytes) __attribute__((always_inline)) {
    BeginInPlace(self, frame);
    // The parameter list is raw values only and its bytes are the result's
    // and the parameters' (as BeginCallWithBytes checks); the result's bytes
    // stay as binding zeroed them. The copy comes last: of sizes other than
    // 4 and 8 it is a call, which then ends the constructor.
    const u32 resultBytes = known->directResultBytes;
    u8* const to = frame->stack.base + resultBytes;
    frame->stack.sp = to + bytes;
    frame->placedEntries = known->entryCount;
    frame->placedBytes = resultBytes + bytes;
    ScriptCopySmall(to, inParams, bytes);
  };
  TScriptBlockDerived* const known = block ? ScriptBlockGetDerived(block) : nullptr;
  CInterpreter* const frame = InPlaceFrame(vm, known);
  if (frame && known->directCall && known->directParamBytes == paramBytes) [[likely]] {
    const i32 first = handle_detail::g_HandleLists.async.first;
    if (LendableInPlace(first)) [[likely]] {
      bind(this, frame, known, params, paramBytes);
      return;
    }
  }
  [](CScriptCallFrame* self, const CScriptVM& inVm, TScriptBlock* inBlock, const u8* inParams,
     u32 inBytes) __attribute__((noinline)) {
    TScriptBlockDerived* const inKnown = inBlock ? ScriptBlockGetDerived(inBlock) : nullptr;
    if (inKnown && inKnown->vmSerial == inVm.GetSerial() && inKnown->directCall && inKnown->directParamBytes == inBytes) {
      self->interpreter = Take(inVm);
      (void)self->interpreter->BeginDirectCall(inBlock, inKnown, inParams);
      return;
    }
    self->interpreter = Take(inVm);
    self->interpreter->BeginCallWithBytes(inBlock, inParams, inBytes);
  }(this, vm, block, params, paramBytes);
}
