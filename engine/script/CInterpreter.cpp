#include "engine/script/CInterpreter.h"

#include <cstring>
#include <new>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "zovm/file/CLog.h"

namespace {

template <class T>
T Get(const u8* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// Opcodes 10..30 that take the executed mark.
constexpr bool MARKABLE[128] = {
    false, false, false, false, false, false, false, false, false, false,  // 0-9
    true,  true,  true,  false, true,  true,  true,  true,  true,  false,  // 10-19
    true,  true,  true,  true,  true,  false, true,  true,  true,  true,   // 20-29
    true,                                                                  // 30
};

// Sets g_CurrentInterpreter (and optionally g_ScriptSleepOut) for a scope.
class CCurrentScope {
 public:
  explicit CCurrentScope(CInterpreter* interpreter) : previous(g_CurrentInterpreter), previousSleep(g_ScriptSleepOut) {
    g_CurrentInterpreter = interpreter;
  }
  ~CCurrentScope() {
    g_CurrentInterpreter = previous;
    g_ScriptSleepOut = previousSleep;
  }
  CCurrentScope(const CCurrentScope&) = delete;
  CCurrentScope& operator=(const CCurrentScope&) = delete;

 private:
  CInterpreter* previous;
  i32* previousSleep;
};

[[noreturn]] void Fail(TErrorId error) { throw CVXPersistException(error); }

// Linked values whose first four bytes are a heap index (str, containers).
bool HasHeapIndex(const CScriptTables& tables, u16 typeId) {
  const TScriptTypeRecord* t = tables.GetType(typeId);
  return t && t->size == SCRIPT_LINKED_SIZE;
}

}  // namespace

CInterpreter::CInterpreter(const CScriptVM& vm, TScriptBlock* block, std::span<const TScriptArg> args) : vm(vm) {
  BindBlock(block, false);
  if (!error) SetupArgs(args);
}

CInterpreter::CInterpreter(const CScriptVM& vm, TScriptBlock* block) : vm(vm) {
  if (block) BindBlock(block, false);
}

CInterpreter::~CInterpreter() {
  Unwind();
  ReleaseStack();
  FreeOwnedBlock();
}

void CInterpreter::ReleaseStack() {
  HandleFree(stackMemory.handle);
  stackMemory.handle = HANDLE_NONE;
  stackMemory.bytes = nullptr;
  stackMemory.size = 0;
  std::vector<u8>().swap(stackBytes);
  stack = TScriptStack{};
  placedEntries = 0;
  placedBytes = 0;
}

void CInterpreter::FreeOwnedBlock() {
  if (ownsBlock && block) ScriptBlockFree(block);
  ownsBlock = 0;
}

void CInterpreter::BindBlock(TScriptBlock* newBlock, bool owns) {
  Unwind();
  ReleaseStack();
  if (newBlock != block) FreeOwnedBlock();
  else owns = owns || ownsBlock;
  ownsBlock = 0;
  block = newBlock;
  codeStart = ip = pending = nullptr;
  srcLine = 0;
  error = nullptr;
  endState = SCRIPT_RUNNING;
  atomicDepth = 0;
  hasLabel = false;
  label.clear();
  stackSize = codeSize = paramBytes = 0;
  if (!block) return;
  ownsBlock = owns ? 1 : 0;
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  stackSize = header.stackBytes;
  codeSize = header.codeSize;
  paramBytes = header.paramBytes;
  codeStart = ip = ScriptBlockCode(block);
  if (stackSize >= SCRIPT_MAX_STACK_BYTES) {
    error = ERR_ALLOCFAIL;
    return;
  }
  try {
    stackBytes.assign(stackSize + 1, 0);
  } catch (const std::bad_alloc&) {
    error = ERR_ALLOCFAIL;
    return;
  }
  stack.base = stack.sp = stackBytes.data();
  stack.end = stack.base + stackSize + 1;
  stackMemory.bytes = stack.base;
  stackMemory.size = stackSize + 1;
  HandleAllocAsync(&stackMemory.handle, &stackMemory);
  stack.stackHandle = stackMemory.handle;
}

void CInterpreter::SetupArgs(std::span<const TScriptArg> args) {
  CCurrentScope scope(this);
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  const CScriptTables& tables = vm.GetTables();
  size_t next = 0;
  for (u32 i = 0; i <= header.paramCount; ++i) {
    const TScriptType type = header.EntryType(i);
    const u16 id = ScriptTypeId(type);
    if (id == 0) {
      if (i == 0) {
        ++placedEntries;
        continue;
      }
      error = ERR_BADPARAMS;
      return;
    }
    const TScriptTypeRecord* record = tables.GetType(id);
    if (!record || next >= args.size()) {
      error = ERR_BADPARAMS;
      return;
    }
    const TScriptArg& arg = args[next++];
    const u32 size = tables.SizeOf(type);
    if (size > static_cast<u32>(stack.end - stack.sp)) {
      error = ERR_BADPARAMS;
      return;
    }
    if (ScriptTypeIsRef(type)) {
      if (record->nativeIn || arg.kind != TScriptArg::EKind::REF) {
        error = ERR_BADPARAMS;
        return;
      }
      stack.PushRef(arg.ref);
    } else if (record->nativeIn) {
      if (arg.kind != TScriptArg::EKind::TEXT || !record->nativeIn(stack, arg)) {
        error = ERR_BADPARAMS;
        return;
      }
    } else {
      // Plain values come as their raw bytes; destructible kinds (those with a
      // persist handler) cannot be made from C.
      if (arg.kind != TScriptArg::EKind::VALUE || arg.size != size ||
          vm.GetHandler(ScriptTypeSlot(id, SCRIPT_SLOT_PERSIST))) {
        error = ERR_BADPARAMS;
        return;
      }
      std::memcpy(stack.sp, arg.bytes, size);
      stack.sp += size;
    }
    ++placedEntries;
    placedBytes = static_cast<u32>(stack.sp - stack.base);
  }
}

void CInterpreter::Unwind() {
  if (!stack.base) return;
  CCurrentScope scope(this);
  const CScriptTables& tables = vm.GetTables();
  const TScriptHandler* handlers = vm.GetHandlerTable();
  u8* const paramEnd = stack.base + placedBytes;
  // Values above the parameters, newest first, following the links as they were.
  u8* link = stack.chainHead;
  while (link && link >= stack.base + SCRIPT_LINK_SIZE && link + SCRIPT_LINK_SIZE <= stack.end) {
    u8* valueEnd = link + SCRIPT_LINK_SIZE;
    if (valueEnd <= paramEnd) break;
    const u16 distance = Get<u16>(link);
    const u16 typeId = Get<u16>(link + 2);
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
    const TScriptBlockHeader header = ScriptBlockReadHeader(block);
    u32 ends[SCRIPT_MAX_ARGS + 1] = {};
    u32 offset = 0;
    for (u32 i = 0; i < placedEntries && i <= header.paramCount; ++i) {
      offset += tables.SizeOf(header.EntryType(i));
      ends[i] = offset;
    }
    for (u32 i = placedEntries; i-- > 0;) {
      if (i > header.paramCount) continue;
      const TScriptType type = header.EntryType(i);
      if (ScriptTypeId(type) == 0 || ends[i] > placedBytes) continue;
      stack.sp = stack.base + ends[i];
      u16 slot = 0;
      if (ScriptTypeIsRef(type)) {
        slot = tables.unptrSlot;
      } else if (const TScriptTypeRecord* record = tables.GetType(ScriptTypeId(type))) {
        slot = record->destroySlot;
      }
      if (slot && handlers[slot]) handlers[slot](stack, nullptr);
    }
  }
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
  label = text ? text : "";
}

TErrorId CInterpreter::GetOutParam(u32 index, void* destination, u32 destinationSize) {
  if (!block) return ERR_BADPARAMS;
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  if (index > header.paramCount) return ERR_BADPARAMS;
  const TScriptType type = header.EntryType(index);
  if (!(type & SCRIPT_TYPE_OUT) || ScriptTypeId(type) == 0) return ERR_BADPARAMS;
  const CScriptTables& tables = vm.GetTables();
  u32 offset = 0;
  for (u32 i = 0; i < index; ++i) offset += tables.SizeOf(header.EntryType(i));
  const u32 size = tables.SizeOf(type);
  if (offset + size > placedBytes) return ERR_BADPARAMS;
  const u8* value = stack.base + offset;
  const TScriptTypeRecord* record = tables.GetType(ScriptTypeId(type));
  if (!ScriptTypeIsRef(type) && record && record->nativeOut) {
    return record->nativeOut(value, destination, destinationSize) ? nullptr : ERR_UNKNOWN;
  }
  if (destinationSize < size) return ERR_BADPARAMS;
  std::memcpy(destination, value, size);
  return nullptr;
}

u32 CInterpreter::Run(u32 budget, i32* sleepOut, [[maybe_unused]] u32* hash) {
  i32 spareSleep = 0;
  CCurrentScope scope(this);
  g_ScriptSleepOut = sleepOut ? sleepOut : &spareSleep;
  if (!block || !stack.base) {
    error = error ? error : ERR_BADPARAMS;
    endState = SCRIPT_ERROR;
    return 0;
  }
  const TScriptHandler* const handlers = vm.GetHandlerTable();
  const TScriptSlotInfo* const slots = vm.GetSlotInfoTable();
  u8* const base = stack.base;
  u8* const codeEnd = codeStart + codeSize;
  const u32 capacity = stackSize + 1;
  u32 count = 0;
  // A latent native that keeps waiting inside an atomic section moves the
  // budget up to the count each time; the section limit never grows past
  // the one of the budget this run was given, so such a loop ends too.
  const u32 givenBudget = budget;
  // Also true when an earlier slice ended right after a final END.
  bool finished = ip == codeEnd;
  u8 state = SCRIPT_RUNNING;

  // The handler of slot f may pop and push as declared without leaving the stack.
  auto fits = [&](u16 f) {
    if (f >= SCRIPT_HANDLER_SLOTS) return false;
    const TScriptSlotInfo& si = slots[f];
    const u32 used = static_cast<u32>(stack.sp - base);
    return handlers[f] && used >= si.pop && used - si.pop + si.push <= capacity;
  };
  auto jumpOk = [&](const u8* target) { return target >= codeStart && target <= codeEnd; };

  for (;;) {
    // A finished run reports so even when its last instruction used up the
    // budget; otherwise a slice could end on END and the next one run past it.
    if (finished) {
      state = SCRIPT_FINISHED;
      break;
    }
    if (count >= budget && atomicDepth == 0) break;
    const u8 raw = *ip;
    u8 op;
    if (raw & SCRIPT_OP_EXECUTED) {
      op = MARKABLE[raw & 0x7F] ? static_cast<u8>(raw & 0x7F) : 0;
    } else {
      op = raw;
      if (raw < 128 && MARKABLE[raw]) *ip = static_cast<u8>(raw | SCRIPT_OP_EXECUTED);
    }
    bool bad = false;
    bool stop = false;
    switch (op) {
      case OP_CALL:
      case OP_DBG_CALL: {
        const u16 f = Get<u16>(ip + 1);
        if (!fits(f)) {
          bad = true;
          break;
        }
        const i32 r = handlers[f](stack, nullptr);
        if (stack.fault) {
          bad = true;
        } else if (r == SCRIPT_CONTINUE) {
          ip += op == OP_CALL ? 3 : 7;
        } else if (r == SCRIPT_STOP) {
          stop = true;
        }
        break;
      }
      case OP_PUSH_A:
        if (stack.end - stack.sp < static_cast<ptrdiff_t>(SCRIPT_REF_SIZE)) {
          bad = true;
          break;
        }
        stack.PushRef(TScriptObjRef{stack.stackHandle, Get<u32>(ip + 1)});
        ip += 5;
        break;
      case OP_CONS_V: {
        const u16 f = Get<u16>(ip + 1);
        if (!fits(f)) {
          bad = true;
          break;
        }
        if (handlers[f](stack, nullptr) == SCRIPT_STOP) stop = true;
        else ip += 3;
        break;
      }
      case OP_CONS_I:
      case OP_CONS_F:
      case OP_CONS_S:
      case OP_CONS_B: {
        const u16 f = Get<u16>(ip + 1);
        if (!fits(f)) {
          bad = true;
          break;
        }
        handlers[f](stack, ip + 3);
        if (op == OP_CONS_I) ip += 7;
        else if (op == OP_CONS_F) ip += 11;
        else if (op == OP_CONS_B) ip += 4;
        else ip += 4 + std::strlen(reinterpret_cast<const char*>(ip + 3));
        break;
      }
      case OP_CONS_A: {
        const u16 f = Get<u16>(ip + 1);
        const u32 st = Get<u32>(ip + 3);
        if (!fits(f) || st > capacity || slots[f].push > capacity - st) {
          bad = true;
          break;
        }
        if (handlers[f](stack, base + st) == SCRIPT_STOP) stop = true;
        else ip += 7;
        break;
      }
      case OP_JUMP: {
        u8* target = ip + 5 + Get<i32>(ip + 1);
        if (!jumpOk(target)) {
          bad = true;
          break;
        }
        ip = target;
        break;
      }
      case OP_JFALSE: {
        const u16 f = Get<u16>(ip + 1);
        u8* target = ip + 7 + Get<i32>(ip + 3);
        if (!fits(f) || !jumpOk(target)) {
          bad = true;
          break;
        }
        const i32 r = handlers[f](stack, nullptr);
        ip = r == 0 ? target : ip + 7;
        break;
      }
      case OP_END:
        ip += 1;
        finished = true;
        break;
      case OP_SRC_LINE:
        srcLine = Get<i32>(ip + 1);
        g_ScriptTrace.Record(block, srcLine);
        ip += 5;
        break;
      case OP_DEREF: {
        const u16 f = Get<u16>(ip + 1);
        if (stack.sp - base < static_cast<ptrdiff_t>(SCRIPT_REF_SIZE)) {
          bad = true;
          break;
        }
        const TScriptObjRef ref = stack.PopRef();
        if (!fits(f)) {
          bad = true;
          break;
        }
        const u8* at = ScriptRefAddress(ref, slots[f].sourceBytes);
        if (!at || handlers[f](stack, at) == SCRIPT_STOP) stop = true;
        else ip += 3;
        break;
      }
      case OP_NULL_INSTR:
        ip += 1;
        break;
      case OP_ENTERAS:
        if (atomicDepth != 0xFFFF) ++atomicDepth;
        ip += 1;
        break;
      case OP_LEAVEAS:
        if (atomicDepth != 0) --atomicDepth;
        ip += 1;
        break;
      case OP_LATENT_CALL: {
        const u16 f = Get<u16>(ip + 1);
        const u16 stateSize = Get<u16>(ip + 3);
        u8* const head = stack.chainHead;
        if (pending == ip) {
          if (stack.sp <= base) {
            bad = true;
            break;
          }
          stack.sp[-1] = 0;
        } else {
          if (stateSize == 0 || stack.end - stack.sp < stateSize) {
            bad = true;
            break;
          }
          pending = ip;
          // Fresh state bytes start zeroed: nothing reaches a native uninitialised.
          std::memset(stack.sp, 0, stateSize);
          stack.sp += stateSize;
          stack.sp[-1] = 1;
        }
        if (!fits(f) || slots[f].kind != EScriptSlotKind::LATENT) {
          bad = true;
          break;
        }
        const i32 r = handlers[f](stack, nullptr);
        if (stack.fault) {
          bad = true;
        } else if (r == SCRIPT_CONTINUE) {
          pending = nullptr;
          ip += 5;
        } else if (r == SCRIPT_LATENT_WAIT) {
          stack.chainHead = head;
          budget = count;
        } else if (r == SCRIPT_STOP) {
          pending = nullptr;
          stop = true;
        } else if (r == SCRIPT_LATENT_SUSPEND) {
          ip += 5;
          pending = nullptr;
          *g_ScriptSleepOut = -1;
          budget = count;
        }
        break;
      }
      case OP_JFALSE_BOOL:
      case OP_JFALSE_INT: {
        const u32 size = op == OP_JFALSE_BOOL ? 1 : 4;
        u8* target = ip + 7 + Get<i32>(ip + 3);
        if (stack.sp - base < static_cast<ptrdiff_t>(size) || !jumpOk(target)) {
          bad = true;
          break;
        }
        bool zero;
        if (size == 1) zero = stack.Pop<u8>() == 0;
        else zero = stack.Pop<i32>() == 0;
        ip = zero ? target : ip + 7;
        break;
      }
      case OP_CONS_V_INT:
        if (stack.end - stack.sp < 4) {
          bad = true;
          break;
        }
        stack.Push<i32>(0);
        ip += 3;
        break;
      case OP_CONS_A_INT:
      case OP_CONS_A_OBJ: {
        const u32 size = op == OP_CONS_A_INT ? 4 : SCRIPT_REF_SIZE;
        const u32 st = Get<u32>(ip + 3);
        if (st > capacity || size > capacity - st || stack.end - stack.sp < static_cast<ptrdiff_t>(size)) {
          bad = true;
          break;
        }
        std::memmove(stack.sp, base + st, size);
        stack.sp += size;
        ip += 7;
        break;
      }
      default:
        error = ERR_INVALID_COP;
        state = SCRIPT_ERROR;
        break;
    }
    if (state == SCRIPT_ERROR) break;
    if (bad) {
      // Damaged code or stack: the instruction would leave the stack or break the value chain.
      error = ERR_INVALID_COP;
      stack.fault = 0;
      state = SCRIPT_ERROR;
      break;
    }
    if (stop) {
      state = SCRIPT_STOPPED;
      break;
    }
    ++count;
    if (count > (budget < givenBudget ? budget : givenBudget) * 10 + 10) {
      DebugTrace("WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!");
      error = ERR_INSTR_LIMITS;
      atomicDepth = 0;
      state = SCRIPT_ERROR;
      break;
    }
    if (ip == codeEnd) finished = true;
  }
  endState = state;
  return count;
}

void CInterpreter::VerifyLoadedState(u32 spOff, u32 ipOff, i32 lastIp, u32 chainOff, u8 status) {
  std::vector<u8> starts;
  if (ScriptVerifyBlock(vm, block, SCRIPT_BLOCK_HEADER_SIZE + codeSize, &starts)) Fail(ERR_INVALIDFORMAT);
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  if (header.stackBytes != stackSize || status > SCRIPT_STOPPED) Fail(ERR_INVALIDFORMAT);
  const u32 capacity = stackSize + 1;
  if (spOff > capacity || spOff < header.paramBytes) Fail(ERR_INVALIDFORMAT);
  if (ipOff > codeSize || (ipOff < codeSize && !starts[ipOff])) Fail(ERR_INVALIDFORMAT);
  if (lastIp >= 0 && static_cast<u32>(lastIp) < codeSize) {
    // A pending latent call is the instruction the run stopped on, with its state reserved.
    const u8* at = ScriptBlockCode(block) + lastIp;
    if (static_cast<u32>(lastIp) != ipOff || (at[0] & 0x7F) != OP_LATENT_CALL ||
        spOff < static_cast<u32>(header.paramBytes) + Get<u16>(at + 3)) {
      Fail(ERR_INVALIDFORMAT);
    }
  }
  // The value chain: links inside the used stack, strictly descending,
  // values not overlapping, known types that can be persisted.
  const CScriptTables& tables = vm.GetTables();
  u32 link = chainOff;
  u32 limit = spOff;  // the value must end at or below this
  while (link != 0) {
    if (link < SCRIPT_LINK_SIZE || limit < SCRIPT_LINK_SIZE || link > limit - SCRIPT_LINK_SIZE) Fail(ERR_INVALIDFORMAT);
    const u16 distance = Get<u16>(stack.base + link);
    const u16 typeId = Get<u16>(stack.base + link + 2);
    const TScriptTypeRecord* record = tables.GetType(typeId);
    if (!record || record->size < SCRIPT_LINK_SIZE) Fail(ERR_INVALIDFORMAT);
    if (!vm.GetHandler(ScriptTypeSlot(typeId, SCRIPT_SLOT_PERSIST))) Fail(ERR_NOTIMPLEMENTED);
    const u32 valueEnd = link + SCRIPT_LINK_SIZE;
    if (valueEnd < record->size) Fail(ERR_INVALIDFORMAT);
    limit = valueEnd - record->size;
    if (distance == 0) break;
    // The previous link lies inside the stack (offset 0 holds no link).
    if (distance >= link) Fail(ERR_INVALIDFORMAT);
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
      for (u8* link = stack.chainHead; link;) {
        const u16 distance = Get<u16>(link);
        if (HasHeapIndex(tables, Get<u16>(link + 2))) std::memset(raw.data() + (link - stack.base) - 4, 0, 4);
        link = distance ? link - distance : nullptr;
      }
      CVXPersistSection data(stream, "StackData");
      stream.PersistRaw(raw.data(), stackSize, "Stack");
    }
    CCurrentScope scope(this);
    for (u8* link = stack.chainHead; link;) {
      const u16 distance = Get<u16>(link);
      const u16 typeId = Get<u16>(link + 2);
      TScriptHandler persist = vm.GetHandler(ScriptTypeSlot(typeId, SCRIPT_SLOT_PERSIST));
      if (!persist) Fail(ERR_NOTIMPLEMENTED);
      TScriptStack at = stack;
      at.sp = link + SCRIPT_LINK_SIZE;
      persist(at, &stream);
      link = distance ? link - distance : nullptr;
    }
    return;
  }

  // Loading: sizes first, then the code, then the stack, each checked before use.
  if (savedCodeSize < 0 || static_cast<u32>(savedCodeSize) > SCRIPT_MAX_CODE_SIZE || savedStackSize < 0 ||
      static_cast<u32>(savedStackSize) >= SCRIPT_MAX_STACK_BYTES || (ownCode != 0 && ownCode != 1)) {
    Fail(ERR_INVALIDFORMAT);
  }
  TScriptBlock* loadedBlock = block;
  TScriptBlock* ownedBlock = nullptr;
  {
    CVXPersistSection code(stream, "CodeData");
    if (ownCode) {
      stream.CheckCount(static_cast<u32>(savedCodeSize), 1);
      ownedBlock = ScriptBlockAlloc(static_cast<u32>(savedCodeSize));
      if (!ownedBlock) Fail(ERR_ALLOCFAIL);
      // The header is not saved: keep the signature of the block bound before.
      TScriptBlockHeader header = block ? ScriptBlockReadHeader(block) : TScriptBlockHeader{};
      header.codeSize = static_cast<u32>(savedCodeSize);
      header.stackBytes = static_cast<u32>(savedStackSize);
      ScriptBlockWriteHeader(ownedBlock, header);
      try {
        stream.PersistRaw(ScriptBlockCode(ownedBlock), static_cast<u32>(savedCodeSize), "Code");
      } catch (...) {
        ScriptBlockFree(ownedBlock);
        throw;
      }
      loadedBlock = ownedBlock;
    }
  }
  if (!loadedBlock) Fail(ERR_INVALIDFORMAT);
  // Binds the block (owned or not) with a fresh stack; the old stack and handle go first.
  BindBlock(loadedBlock, ownedBlock != nullptr);
  if (error) Fail(error);
  if (codeSize != static_cast<u32>(savedCodeSize) || stackSize != static_cast<u32>(savedStackSize)) {
    Fail(ERR_INVALIDFORMAT);
  }
  HandleFree(stackMemory.handle);
  stackMemory.handle = HANDLE_NONE;
  stack.stackHandle = HANDLE_NONE;
  {
    CVXPersistSection data(stream, "StackData");
    stream.PersistRaw(stack.base, stackSize, "Stack");
  }
  VerifyLoadedState(static_cast<u32>(spOff), static_cast<u32>(ipOff), lastIp, static_cast<u32>(chainOff), status);
  if (savedHandle != HANDLE_NONE) {
    if (TErrorId err = HandleClaim(&stackMemory, savedHandle)) Fail(err);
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
  // The whole parameter list is on the stack of a loaded run.
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  placedEntries = header.paramCount + 1u;
  placedBytes = header.paramBytes;
  // Heap indices in the raw stack belong to the saving process: clear them
  // before the handlers rebuild the values, so a failure leaves null values.
  const CScriptTables& tables = vm.GetTables();
  for (u8* link = stack.chainHead; link;) {
    const u16 distance = Get<u16>(link);
    if (HasHeapIndex(tables, Get<u16>(link + 2))) std::memset(link - 4, 0, 4);
    link = distance ? link - distance : nullptr;
  }
  CCurrentScope scope(this);
  for (u8* link = stack.chainHead; link;) {
    const u16 distance = Get<u16>(link);
    TScriptHandler persist = vm.GetHandler(ScriptTypeSlot(Get<u16>(link + 2), SCRIPT_SLOT_PERSIST));
    TScriptStack at = stack;
    at.sp = link + SCRIPT_LINK_SIZE;
    persist(at, &stream);
    link = distance ? link - distance : nullptr;
  }
}
