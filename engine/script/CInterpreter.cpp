#include "engine/script/CInterpreter.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CInterpreterBinding.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptLatentDrop.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Linked values whose four bytes before the link are a heap index (str,
// containers, object lists).
bool HasHeapIndex(const CScriptTables& tables, u16 typeId) {
  const TScriptTypeRecord* t = tables.GetType(typeId);
  return t && t->heapIndexed;
}

}  // namespace

bool CInterpreter::AttachLargeStack() {
  if (stackSize >= SCRIPT_MAX_STACK_BYTES) {
    error = ERR_ALLOCFAIL;
    return false;
  }
  try {
    stackBytes.assign(stackSize + 1, 0);
  } catch (const std::bad_alloc&) {
    error = ERR_ALLOCFAIL;
    return false;
  }
  stack.base = stack.sp = stackBytes.data();
  return true;
}

CInterpreter::CInterpreter(const CScriptVM& scriptVm, TScriptBlock* code, std::span<const TScriptArg> args)
    : vm(scriptVm), derived(&g_ScriptUnboundDerived) {
  // The stack's memory stands for this interpreter's stack record for good.
  stackMemory.stack = &stack;
  stack.interpreter = this;
  // A fresh interpreter has nothing to release before it binds.
  if (code) Attach(code, false);
  if (!error) SetupArgs(args);
}

CInterpreter::CInterpreter(const CScriptVM& scriptVm, TScriptBlock* code) : vm(scriptVm), derived(&g_ScriptUnboundDerived) {
  stackMemory.stack = &stack;
  stack.interpreter = this;
  if (code) Attach(code, false, nullptr, false);
}

CInterpreter::~CInterpreter() {
  if (pending) ScriptNotifyLatentDropped(*this);
  Unwind();
  ReleaseStack();
  FreeOwnedBlock();
}

void CInterpreter::ReleaseStack(bool keepStorage) {
  // An ended call frame's handle went back at its end.
  if (stack.base) HandleGiveBack(stackMemory.handle, stackLoan);
  stackMemory.handle = HANDLE_NONE;
  stackLoan = {};
  stackMemory.bytes = nullptr;
  stackMemory.size = 0;
  rebindFor = &g_ScriptUnboundDerived;
  Unstand();
  if (!keepStorage && !stackBytes.empty()) std::vector<u8>().swap(stackBytes);
  stack = TScriptStack{};
  stack.interpreter = this;
  placedEntries = 0;
  placedBytes = 0;
}

void CInterpreter::FreeOwnedBlock() {
  if (ownsBlock && block) ScriptBlockFree(block);
  ownsBlock = 0;
}

void CInterpreter::BindBlock(TScriptBlock* newBlock, bool owns, bool takeHandle) {
  if (pending) ScriptNotifyLatentDropped(*this);
  Unwind();
  ReleaseStack();
  if (newBlock != block) FreeOwnedBlock();
  else owns = owns || ownsBlock;
  ownsBlock = 0;
  block = nullptr;
  codeStart = ip = pending = nullptr;
  srcLine = 0;
  error = nullptr;
  endState = SCRIPT_RUNNING;
  atomicDepth = 0;
  hasLabel = false;
  label.clear();
  stackSize = codeSize = 0;
  derived = &g_ScriptUnboundDerived;
  endMarks &= static_cast<u8>(~END_RELEASES);
  if (newBlock) Attach(newBlock, owns, nullptr, takeHandle);
}

void CInterpreter::BindNothing() {
  // The positions and sizes of an unbound interpreter (the block an ended
  // call left for Rebind is forgotten).
  block = nullptr;
  derived = &g_ScriptUnboundDerived;
  endMarks &= static_cast<u8>(~END_RELEASES);
  rebindFor = &g_ScriptUnboundDerived;
  Unstand();
  placedEntries = 0;
  placedBytes = 0;
  // No handle: its end gives none back (an armed loan would append one).
  stackMemory.handle = HANDLE_NONE;
  stackLoan = {};
  codeStart = ip = nullptr;
  stackSize = codeSize = 0;
  stack = TScriptStack{};
  stack.interpreter = this;
  error = ERR_BADPARAMS;
}

void CInterpreter::EndCallOther() { EndCallBody<true>(); }

CScriptCallFrame::TPool CScriptCallFrame::g_Pool;
TScriptBlockDerived g_ScriptUnboundDerived;

CInterpreter* CScriptCallFrame::MakeFrame(const CScriptVM& vm) {
  const u32 depth = g_Pool.depth;
  if (depth == g_Pool.frames.size()) g_Pool.frames.push_back(nullptr);
  std::unique_ptr<CInterpreter>& frame = g_Pool.frames[depth];
  frame = std::make_unique<CInterpreter>(vm, nullptr);
  g_Pool.depth = depth + 1;
  if (g_Pool.made < depth + 1) g_Pool.made = depth + 1;
  return frame.get();
}

void ScriptMoveRunCodeEpoch() {
  ++g_ScriptRunCodeEpoch;
  std::vector<std::unique_ptr<CInterpreter>>& frames = CScriptCallFrame::g_Pool.frames;
  for (u32 k = 0; k < CScriptCallFrame::g_Pool.made; ++k) {
    if (frames[k]) frames[k]->Unstand();
  }
}

namespace {
[[gnu::noinline]] bool ScriptCallFromStackGeneral(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller,
                                                  u32* instructions);
}  // namespace

// The direct path's body, inline in both natives that run it: a script
// function's call reaches the nested run without another call in between.
template <bool GENERAL>
[[gnu::always_inline]] inline bool ScriptCallFromStackInline(const CScriptVM& vm, TScriptBlock* block,
                                                             TScriptStack& caller, u32* instructions) {
  TScriptBlockDerived* d = nullptr;
  CInterpreter* frame = nullptr;
  // A block the path does not serve has no call shape (all ones).
  if constexpr (GENERAL) {
    d = block ? ScriptBlockDerivedFor(vm, block) : nullptr;
    if (!d || d->directShape == ~u64{0} || !CScriptCallFrame::HasRoom()) [[unlikely]] return false;
  } else {
    // The frame standing for the block's current record tells the record
    // is made for vm (see StandsFor); the general case looks it up. Only
    // the general case may make anything, so the order of the tests before
    // it does not matter.
    d = block ? ScriptBlockGetDerived(block) : nullptr;
    frame = CScriptCallFrame::HasRoom() ? CScriptCallFrame::PeekWithRoom(vm) : nullptr;
    if (!frame || !frame->StandsFor(d)) [[unlikely]] return ScriptCallFromStackGeneral(vm, block, caller, instructions);
    if (d->directShape == ~u64{0}) [[unlikely]] return false;
  }
  const u32 resultBytes = d->directResultBytes;
  const u32 paramBytes = d->directParamBytes;
  if (static_cast<u32>(caller.sp - caller.base) < paramBytes ||
      static_cast<u32>(caller.end - caller.sp) + paramBytes < resultBytes) [[unlikely]] {
    return false;
  }
  caller.sp -= paramBytes;
  // A call frame taken, bound and ended here as CScriptCallFrame does it,
  // with its binding and ending inline.
  struct TFrameEnd {
    CInterpreter* frame;
    ~TFrameEnd() {
      frame->EndCallInline();
      --CScriptCallFrame::g_Pool.depth;
    }
  };
  if constexpr (GENERAL) {
    frame = CScriptCallFrame::Take(vm);
  } else {
    ++CScriptCallFrame::g_Pool.depth;
  }
  const TFrameEnd end{frame};
  bool placed = true;
  u32 count = 0;
  if constexpr (GENERAL) {
    placed = frame->BeginDirectCall(block, d, caller.sp);
    if (placed) count = frame->Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
  } else {
    // Bound where it stands (it cannot fail) and run from the start of its
    // code on the run code it has.
    (void)frame->BeginDirectCall<true>(block, d, caller.sp);
    count = frame->RunStanding();
  }
  if (instructions) *instructions = count;
  // The result as GetResult copies it (the bytes at the bottom of the
  // frame's stack), zero when the call could not be set up.
  if (resultBytes) {
    if (placed) ScriptCopySmall(caller.sp, frame->GetStackBase(), resultBytes);
    else std::memset(caller.sp, 0, resultBytes);
    caller.sp += resultBytes;
  }
  return true;
}

namespace {
bool ScriptCallFromStackGeneral(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions) {
  return ScriptCallFromStackInline<true>(vm, block, caller, instructions);
}
}  // namespace

bool ScriptCallFromStack(const CScriptVM& vm, TScriptBlock* block, TScriptStack& caller, u32* instructions) {
  return ScriptCallFromStackInline<false>(vm, block, caller, instructions);
}

i32 ScriptFunctionNative(TScriptStack& stack, const void* operand) {
  const CInterpreter* caller = stack.interpreter;
  if (!caller) return SCRIPT_STOP;
  TScriptBlock* block = static_cast<TScriptBlock*>(const_cast<void*>(operand));
  if (!block && caller->GetBlock()) {
    // Called by the dispatch loop: the CALL at the caller's instruction
    // pointer names the slot, whose bound block runs.
    const u8* at = ScriptBlockCode(caller->GetBlock()) + caller->GetIpOffset();
    const u8 op = static_cast<u8>(*at & ~SCRIPT_OP_EXECUTED);
    if (op == OP_CALL || op == OP_DBG_CALL) {
      const u16 slot = ScriptLoad<u16>(at + 1);
      if (slot < SCRIPT_HANDLER_SLOTS) block = caller->GetVM().GetScriptFunctionTable()[slot];
    }
  }
  if (!block) return SCRIPT_STOP;
  return ScriptCallFromStackInline<false>(caller->GetVM(), block, stack, nullptr) ? SCRIPT_CONTINUE : SCRIPT_STOP;
}

i32 ScriptFunctionSlotNative(TScriptStack& stack, const void* entry) {
  const CInterpreter* caller = stack.interpreter;
  TScriptBlock* const block = entry ? *static_cast<TScriptBlock* const*>(entry) : nullptr;
  if (!caller || !block) return SCRIPT_STOP;
  return ScriptCallFromStackInline<false>(caller->GetVM(), block, stack, nullptr) ? SCRIPT_CONTINUE : SCRIPT_STOP;
}

void CInterpreter::Unwind() {
  if (!stack.base) return;
  if (!stack.chainHead && derived->releaseOnlyDrops) {
    // Nothing to destroy: only the positions go back.
    Rewind();
    return;
  }
  const CScriptRunScope scope;
  const CScriptTables& tables = vm.GetTables();
  const TScriptHandler* handlers = vm.GetHandlerTable();
  u8* const paramEnd = stack.base + placedBytes;
  // Values above the parameters, newest first, following the links as they were.
  u8* link = stack.chainHead;
  while (link && link >= stack.base + SCRIPT_LINK_SIZE && link + SCRIPT_LINK_SIZE <= stack.end) {
    u8* valueEnd = link + SCRIPT_LINK_SIZE;
    if (valueEnd <= paramEnd) break;
    const u16 distance = ScriptLoad<u16>(link);
    const u16 typeId = ScriptLoad<u16>(link + 2);
    const TScriptTypeRecord* record = tables.GetType(typeId);
    if (record && record->destroySlot && valueEnd >= stack.base + record->size) {
      stack.sp = valueEnd;
      stack.chainHead = link;
      handlers[record->destroySlot](stack, nullptr);
    }
    if (distance == 0 || distance > link - stack.base) {
      link = nullptr;
    } else {
      link -= distance;
    }
  }
  stack.chainHead = link && link + SCRIPT_LINK_SIZE <= paramEnd ? link : nullptr;
  // The placed entries, last first: references through ~ptr(), values through their destroy handler.
  if (block && placedEntries) {
    const u32* const ends = derived->entryEnds;
    for (u32 i = placedEntries; i-- > 0;) {
      if (i >= derived->entryCount) continue;
      const TScriptType type = derived->header.EntryType(i);
      if (ScriptTypeId(type) == 0 || ends[i] > placedBytes) continue;
      stack.sp = stack.base + ends[i];
      const u16 slot = derived->entries[i].releaseSlot;
      if (slot && handlers[slot]) handlers[slot](stack, nullptr);
    }
  }
  Rewind();
}

void CInterpreter::Rewind() {
  placedEntries = 0;
  placedBytes = 0;
  ip = codeStart;
  stack.sp = stack.base;
  stack.chainHead = nullptr;
  stack.fault = 0;
  srcLine = 0;
  endState = SCRIPT_RUNNING;
}

void CInterpreter::SetLabel(const char* text) {
  hasLabel = text != nullptr;
  endMarks |= END_LEFT_STATE;
  label = text ? text : "";
}

TErrorId CInterpreter::GetOutParam(u32 index, void* destination, u32 destinationSize) {
  if (!block || index >= derived->entryCount) return ERR_BADPARAMS;
  const TScriptType type = derived->header.EntryType(index);
  if (!(type & SCRIPT_TYPE_OUT) || ScriptTypeId(type) == 0) return ERR_BADPARAMS;
  const u32 size = derived->entryBytes[index];
  const u32 offset = derived->entryEnds[index] - size;
  if (offset + size > placedBytes) return ERR_BADPARAMS;
  const u8* value = stack.base + offset;
  const TScriptTypeRecord* record = derived->entries[index].record;
  if (!ScriptTypeIsRef(type) && record && record->nativeOut) {
    return record->nativeOut(value, destination, destinationSize) ? nullptr : ERR_UNKNOWN;
  }
  if (destinationSize < size) return ERR_BADPARAMS;
  ScriptCopySmall(destination, value, size);
  return nullptr;
}

void CInterpreter::VerifyLoadedState(u32 spOff, u32 ipOff, i32 lastIp, u32 chainOff, u8 status) {
  std::vector<u8> starts;
  if (ScriptVerifyBlock(vm, block, SCRIPT_BLOCK_HEADER_SIZE + codeSize, &starts)) ThrowPersistError(ERR_INVALIDFORMAT);
  if (derived->header.stackBytes != stackSize || status > SCRIPT_STOPPED) ThrowPersistError(ERR_INVALIDFORMAT);
  const u32 capacity = stackSize + 1;
  if (spOff > capacity || spOff < derived->header.paramBytes) ThrowPersistError(ERR_INVALIDFORMAT);
  if (ipOff > codeSize || (ipOff < codeSize && !starts[ipOff])) ThrowPersistError(ERR_INVALIDFORMAT);
  if (lastIp >= 0 && static_cast<u32>(lastIp) < codeSize) {
    // A pending latent call is the instruction the run stopped on, with its state reserved.
    const u8* at = ScriptBlockCode(block) + lastIp;
    if (static_cast<u32>(lastIp) != ipOff || (at[0] & 0x7F) != OP_LATENT_CALL ||
        spOff < static_cast<u32>(derived->header.paramBytes) + ScriptLoad<u16>(at + 3)) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  // The value chain: links inside the used stack, strictly descending,
  // values not overlapping, known types that can be persisted.
  const CScriptTables& tables = vm.GetTables();
  u32 link = chainOff;
  u32 limit = spOff;  // the value must end at or below this
  while (link != 0) {
    if (link < SCRIPT_LINK_SIZE || limit < SCRIPT_LINK_SIZE || link > limit - SCRIPT_LINK_SIZE) ThrowPersistError(ERR_INVALIDFORMAT);
    const u16 distance = ScriptLoad<u16>(stack.base + link);
    const u16 typeId = ScriptLoad<u16>(stack.base + link + 2);
    const TScriptTypeRecord* record = tables.GetType(typeId);
    if (!record || record->size < SCRIPT_LINK_SIZE) ThrowPersistError(ERR_INVALIDFORMAT);
    if (!vm.GetHandler(ScriptTypeSlot(typeId, SCRIPT_SLOT_PERSIST))) ThrowPersistError(ERR_NOTIMPLEMENTED);
    const u32 valueEnd = link + SCRIPT_LINK_SIZE;
    if (valueEnd < record->size) ThrowPersistError(ERR_INVALIDFORMAT);
    limit = valueEnd - record->size;
    if (distance == 0) break;
    // The previous link lies inside the stack (offset 0 holds no link).
    if (distance >= link) ThrowPersistError(ERR_INVALIDFORMAT);
    link -= distance;
  }
}

void CInterpreter::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Interpreter");
  const bool loading = stream.loading != 0;
  i32 spOff = loading ? 0 : static_cast<i32>(GetStackOffset());
  i32 ipOff = loading ? 0 : static_cast<i32>(GetIpOffset());
  i32 lastIp = loading ? 0 : GetPendingOffset();
  i32 chainOff = loading ? 0 : static_cast<i32>(GetChainOffset());
  i32 line = srcLine;
  i32 savedCodeSize = static_cast<i32>(codeSize);
  i32 savedStackSize = static_cast<i32>(stackSize);
  u8 status = endState;
  i32 ownCode = ownsBlock;
  THandle savedHandle = stack.stackHandle;
  u16 atomic = atomicDepth;
  u8 validContext = hasLabel ? 1 : 0;
  std::string context = label;
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistInt(line, "SrcLine");
    stream.PersistInt(spOff, "SP");
    stream.PersistInt(ipOff, "IP");
    stream.PersistInt(lastIp, "LastIP");
    stream.PersistInt(chainOff, "CO");
    stream.PersistInt(savedCodeSize, "CodeSize");
    stream.PersistInt(savedStackSize, "StackSize");
    stream.PersistUChar(status, "Status");
    stream.PersistInt(ownCode, "OwnCode");
    stream.PersistUShort(savedHandle, "StackHandle");
    stream.PersistUShort(atomic, "AtomicSection");
    stream.PersistUChar(validContext, "validcontext");
    if (validContext) stream.PersistString(context, "Context");
  }
  if (!loading) {
    {
      CVXPersistSection code(stream, "CodeData");
      if (ownsBlock) stream.PersistRaw(codeStart, codeSize, "Code");
    }
    {
      // Heap indices mean nothing outside this process (the handlers below
      // save the values): they are written as 0, so equal states save equal bytes.
      std::vector<u8> raw(stack.base, stack.base + stackSize);
      const CScriptTables& tables = vm.GetTables();
      for (u8* link = stack.chainHead; link; link = ScriptChainNext(link)) {
        if (HasHeapIndex(tables, ScriptLoad<u16>(link + 2))) std::memset(raw.data() + (link - stack.base) - 4, 0, 4);
      }
      CVXPersistSection data(stream, "StackData");
      stream.PersistRaw(raw.data(), stackSize, "Stack");
    }
    const CScriptRunScope scope;
    for (u8* link = stack.chainHead; link; link = ScriptChainNext(link)) {
      const u16 typeId = ScriptLoad<u16>(link + 2);
      TScriptHandler persist = vm.GetHandler(ScriptTypeSlot(typeId, SCRIPT_SLOT_PERSIST));
      if (!persist) ThrowPersistError(ERR_NOTIMPLEMENTED);
      TScriptStack at = stack;
      at.sp = link + SCRIPT_LINK_SIZE;
      persist(at, &stream);
    }
    return;
  }

  // Loading: sizes first, then the code, then the stack, each checked before use.
  if (savedCodeSize < 0 || static_cast<u32>(savedCodeSize) > SCRIPT_MAX_CODE_SIZE || savedStackSize < 0 ||
      static_cast<u32>(savedStackSize) >= SCRIPT_MAX_STACK_BYTES || (ownCode != 0 && ownCode != 1)) {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
  TScriptBlock* loadedBlock = block;
  TScriptBlock* ownedBlock = nullptr;
  {
    CVXPersistSection code(stream, "CodeData");
    if (ownCode) {
      stream.CheckCount(static_cast<u32>(savedCodeSize), 1);
      ownedBlock = ScriptBlockAlloc(static_cast<u32>(savedCodeSize));
      if (!ownedBlock) ThrowPersistError(ERR_ALLOCFAIL);
      // The header is not saved: keep the signature of the block bound before.
      TScriptBlockHeader ownedHeader = block ? ScriptBlockReadHeader(block) : TScriptBlockHeader{};
      ownedHeader.codeSize = static_cast<u32>(savedCodeSize);
      ownedHeader.stackBytes = static_cast<u32>(savedStackSize);
      ScriptBlockWriteHeader(ownedBlock, ownedHeader);
      try {
        stream.PersistRaw(ScriptBlockCode(ownedBlock), static_cast<u32>(savedCodeSize), "Code");
      } catch (...) {
        ScriptBlockFree(ownedBlock);
        throw;
      }
      loadedBlock = ownedBlock;
    }
  }
  if (!loadedBlock) ThrowPersistError(ERR_INVALIDFORMAT);
  // Binds the block (owned or not) with a fresh stack; the old stack and
  // handle go first. The new stack takes no handle of its own: taking and
  // giving one back would move it to the end of the free list, and the list
  // is part of the save.
  BindBlock(loadedBlock, ownedBlock != nullptr, false);
  if (error) ThrowPersistError(error);
  if (codeSize != static_cast<u32>(savedCodeSize) || stackSize != static_cast<u32>(savedStackSize)) {
    ThrowPersistError(ERR_INVALIDFORMAT);
  }
  {
    CVXPersistSection data(stream, "StackData");
    stream.PersistRaw(stack.base, stackSize, "Stack");
  }
  VerifyLoadedState(static_cast<u32>(spOff), static_cast<u32>(ipOff), lastIp, static_cast<u32>(chainOff), status);
  if (savedHandle != HANDLE_NONE) {
    if (TErrorId err = HandleClaim(&stackMemory, savedHandle)) ThrowPersistError(err);
    stackMemory.handle = savedHandle;
    stack.stackHandle = savedHandle;
  }
  stack.sp = stack.base + spOff;
  ip = codeStart + ipOff;
  pending = (lastIp >= 0 && static_cast<u32>(lastIp) < codeSize) ? codeStart + lastIp : nullptr;
  stack.chainHead = chainOff ? stack.base + chainOff : nullptr;
  srcLine = line;
  endState = status;
  atomicDepth = atomic;
  hasLabel = validContext != 0;
  label = hasLabel ? context : std::string();
  endMarks |= END_LEFT_STATE;
  // The whole parameter list is on the stack of a loaded run.
  placedEntries = derived->header.paramCount + 1u;
  placedBytes = derived->header.paramBytes;
  // Heap indices in the raw stack belong to the saving process: clear them
  // before the handlers rebuild the values, so a failure leaves null values.
  const CScriptTables& tables = vm.GetTables();
  for (u8* link = stack.chainHead; link; link = ScriptChainNext(link)) {
    if (HasHeapIndex(tables, ScriptLoad<u16>(link + 2))) std::memset(link - 4, 0, 4);
  }
  const CScriptRunScope scope;
  for (u8* link = stack.chainHead; link; link = ScriptChainNext(link)) {
    TScriptHandler persist = vm.GetHandler(ScriptTypeSlot(ScriptLoad<u16>(link + 2), SCRIPT_SLOT_PERSIST));
    TScriptStack at = stack;
    at.sp = link + SCRIPT_LINK_SIZE;
    persist(at, &stream);
  }
}
