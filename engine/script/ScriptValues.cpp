#include "engine/script/ScriptValues.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "zovm/base/CPtrPool.h"

CScriptHeap g_ScriptHeap;
CInterpreter* g_CurrentInterpreter = nullptr;
i32* g_ScriptSleepOut = nullptr;

namespace {

TScriptStr* g_EmptyScriptStr = nullptr;

// Bytes of a string allocation: the fields before the text, then capacity + 1
// characters and the spare byte (total size - 4).
u32 AllocBytes(u32 totalSize) { return static_cast<u32>(offsetof(TScriptStr, text)) + totalSize - 4; }

}  // namespace

namespace {

CScriptMemory* RefMemory(const TScriptObjRef& ref, u32 size) {
  if (ref.handle == HANDLE_NONE) return nullptr;
  CScriptMemory* memory = ObjectCast<CScriptMemory>(HandleGet(ref.handle));
  if (!memory || !memory->bytes) return nullptr;
  if (ref.offset > memory->size || size > memory->size - ref.offset) return nullptr;
  return memory;
}

}  // namespace

u8* ScriptRefAddress(const TScriptObjRef& ref, u32 size) {
  CScriptMemory* memory = RefMemory(ref, size);
  return memory ? memory->bytes + ref.offset : nullptr;
}

u8* ScriptRefPlainAddress(const TScriptObjRef& ref, u32 size) {
  CScriptMemory* memory = RefMemory(ref, size);
  if (!memory) return nullptr;
  u8* at = memory->bytes + ref.offset;
  return memory->stack && ScriptStackOverlapsChain(*memory->stack, at, size) ? nullptr : at;
}

u8* ScriptRefLinkedAddress(const TScriptObjRef& ref, u16 typeId) {
  CScriptMemory* memory = RefMemory(ref, SCRIPT_LINKED_SIZE - SCRIPT_LINK_SIZE);
  if (!memory) return nullptr;
  u8* at = memory->bytes + ref.offset;
  if (!memory->stack) return at;
  // The value starting at `at` has its link 4 bytes up; walk down to it.
  for (const u8* link = memory->stack->chainHead; link && link + SCRIPT_LINK_SIZE > at;) {
    u16 field[2];  // distance, type id
    std::memcpy(field, link, 4);
    if (link == at + SCRIPT_LINKED_SIZE - SCRIPT_LINK_SIZE) return field[1] == typeId ? at : nullptr;
    link = field[0] ? link - field[0] : nullptr;
  }
  return nullptr;
}

u32 CScriptHeap::Add(void* object, u16 typeId) {
  u32 index = freeHead;
  if (index != 0) {
    freeHead = entries[index].nextFree;
  } else {
    if (entries.size() >= MAX_ENTRIES) return 0;
    index = static_cast<u32>(entries.size());
    entries.push_back(TEntry{});
  }
  entries[index] = TEntry{object, 0, typeId};
  ++liveCount;
  return index;
}

void CScriptHeap::Remove(u32 index) {
  if (index == 0 || index >= entries.size() || entries[index].typeId == 0) return;
  entries[index] = TEntry{nullptr, freeHead, 0};
  freeHead = index;
  --liveCount;
}

TScriptStr* ScriptStrAllocWith(u32 totalSize, const char* text, u32 length) {
  if (totalSize < SCRIPT_STR_OVERHEAD) totalSize = SCRIPT_STR_OVERHEAD;
  if (totalSize > SCRIPT_STR_MAX_TOTAL) return nullptr;
  auto* str = static_cast<TScriptStr*>(GetDefaultPtrPool()->Alloc(AllocBytes(totalSize)));
  if (!str) return nullptr;
  const u32 index = g_ScriptHeap.Add(str, SCRIPT_TYPE_STR);
  if (index == 0) {
    GetDefaultPtrPool()->Free(str);
    return nullptr;
  }
  str->heapIndex = index;
  str->totalSize = static_cast<u16>(totalSize);
  str->refCount = 1;
  // The characters, then zeros to the end: every byte of the text area is
  // defined, as saves write all of it.
  const u32 area = totalSize - 4;
  if (length > area) length = area;
  if (length) std::memcpy(str->text, text, length);
  std::memset(str->text + length, 0, area - length);
  return str;
}

TScriptStr* ScriptStrAlloc(u32 totalSize) { return ScriptStrAllocWith(totalSize, nullptr, 0); }

TScriptStr* ScriptStrNewN(const char* text, u32 length) {
  if (length > SCRIPT_STR_MAX_LENGTH) return nullptr;
  return ScriptStrAllocWith(length + SCRIPT_STR_OVERHEAD, text, length);
}

TScriptStr* ScriptStrNew(const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length > SCRIPT_STR_MAX_LENGTH) return nullptr;
  return ScriptStrNewN(text, static_cast<u32>(length));
}

TScriptStr* ScriptStrAddRef(TScriptStr* str) {
  if (!str || str->refCount == SCRIPT_STR_IMMORTAL) return str;
  if (str->refCount == SCRIPT_STR_IMMORTAL - 1) {
    // The count would reach the immortal mark: the new holder gets its own copy.
    return ScriptStrNew(str->text);
  }
  ++str->refCount;
  return str;
}

i32 ScriptStrRelease(TScriptStr* str) {
  if (!str) return 0;
  if (str->refCount == SCRIPT_STR_IMMORTAL) return 1;
  if (--str->refCount != 0) return 1;
  g_ScriptHeap.Remove(str->heapIndex);
  GetDefaultPtrPool()->Free(str);
  return 0;
}

TScriptStr* ScriptStrMakeUnique(TScriptStr* str, u32 totalSize) {
  if (!str) return ScriptStrAlloc(totalSize);
  if (str->refCount == 1 && (totalSize == 0 || totalSize < str->totalSize)) return str;
  if (totalSize == 0) totalSize = str->totalSize;
  TScriptStr* copy = ScriptStrAlloc(totalSize);
  if (!copy) return nullptr;
  const u32 capacity = copy->totalSize - SCRIPT_STR_OVERHEAD;
  const u32 length = ScriptStrLength(str);
  const u32 n = length < capacity ? length : capacity;
  std::memcpy(copy->text, str->text, n);
  copy->text[n] = 0;
  ScriptStrRelease(str);
  return copy;
}

TScriptStr* ScriptStrEmpty() {
  if (!g_EmptyScriptStr) {
    g_EmptyScriptStr = ScriptStrAlloc(SCRIPT_STR_OVERHEAD);
    if (g_EmptyScriptStr) g_EmptyScriptStr->refCount = SCRIPT_STR_IMMORTAL;
  }
  return g_EmptyScriptStr;
}

void TScriptStack::PushLinked(u32 heapIndex, u16 typeId) {
  u8* link = sp + 4;
  const ptrdiff_t distance = chainHead ? link - chainHead : 0;
  if (distance < 0 || distance > 0xFFFF) {
    // Cannot happen on stacks within SCRIPT_MAX_STACK_BYTES; keep the chain sound anyway.
    fault = 1;
    return;
  }
  const u16 d = static_cast<u16>(distance);
  std::memcpy(sp, &heapIndex, 4);
  std::memcpy(link, &d, 2);
  std::memcpy(link + 2, &typeId, 2);
  chainHead = link;
  sp += SCRIPT_LINKED_SIZE;
}

u32 TScriptStack::PopLinked() {
  u8* link = sp - SCRIPT_LINK_SIZE;
  if (sp - SCRIPT_LINKED_SIZE < base || chainHead != link) {
    fault = 1;
    return 0;
  }
  u16 distance;
  std::memcpy(&distance, link, 2);
  if (distance == 0) {
    chainHead = nullptr;
  } else if (link - distance >= base + SCRIPT_LINK_SIZE) {
    chainHead = link - distance;
  } else {
    fault = 1;
    chainHead = nullptr;
  }
  u32 index;
  std::memcpy(&index, sp - SCRIPT_LINKED_SIZE, 4);
  sp -= SCRIPT_LINKED_SIZE;
  return index;
}
