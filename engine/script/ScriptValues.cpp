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

// The script memories most recently found under a few handles (one entry per
// handle modulo the size), so that resolving a reference usually skips the
// virtual class check. An entry only ever names a live memory: the
// destructor of CScriptMemory takes it out.
struct TMemoryCacheEntry {
  const CHandleObject* object = nullptr;
  CScriptMemory* memory = nullptr;
};
constexpr u32 MEMORY_CACHE_SIZE = 8;
TMemoryCacheEntry g_MemoryCache[MEMORY_CACHE_SIZE];

inline CScriptMemory* MemoryUnder(THandle handle) {
  CHandleObject* object = HandleGet(handle);
  TMemoryCacheEntry& entry = g_MemoryCache[handle % MEMORY_CACHE_SIZE];
  if (entry.object == object && object) return entry.memory;
  CScriptMemory* memory = ObjectCast<CScriptMemory>(object);
  if (memory) entry = TMemoryCacheEntry{object, memory};
  return memory;
}

inline CScriptMemory* RefMemory(const TScriptObjRef& ref, u32 size) {
  if (ref.handle == HANDLE_NONE) return nullptr;
  CScriptMemory* memory = MemoryUnder(ref.handle);
  if (!memory || !memory->bytes) return nullptr;
  if (ref.offset > memory->size || size > memory->size - ref.offset) return nullptr;
  return memory;
}

}  // namespace

CScriptMemory::~CScriptMemory() {
  for (TMemoryCacheEntry& entry : g_MemoryCache) {
    if (entry.memory == this) entry = TMemoryCacheEntry{};
  }
}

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

u32 CScriptHeap::Append() {
  if (entries.size() >= MAX_ENTRIES) return 0;
  entries.push_back(TEntry{});
  return static_cast<u32>(entries.size() - 1);
}

void* CScriptHeap::AllocStrBlockFromPool(u32 bytes) {
  const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
  return GetDefaultPtrPool()->Alloc(sizeClass < STR_BLOCK_CLASSES ? (sizeClass + 1) * STR_BLOCK_GRAIN : bytes);
}

void CScriptHeap::FreeStrBlockToPool(void* block) { GetDefaultPtrPool()->Free(block); }

void CScriptHeap::ReleaseCachedBlocks() {
  for (u32 c = 0; c < STR_BLOCK_CLASSES; ++c) {
    // A class with cached blocks answers from the cache.
    while (cachedHeads[c]) FreeStrBlockToPool(AllocStrBlock((c + 1) * STR_BLOCK_GRAIN));
  }
}

TScriptStr* ScriptStrAllocWith(u32 totalSize, const char* text, u32 length) {
  if (totalSize < SCRIPT_STR_OVERHEAD) totalSize = SCRIPT_STR_OVERHEAD;
  if (totalSize > SCRIPT_STR_MAX_TOTAL) return nullptr;
  auto* str = static_cast<TScriptStr*>(g_ScriptHeap.AllocStrBlock(AllocBytes(totalSize)));
  if (!str) return nullptr;
  const u32 index = g_ScriptHeap.Add(str, SCRIPT_TYPE_STR);
  if (index == 0) {
    g_ScriptHeap.FreeStrBlock(str, AllocBytes(totalSize));
    return nullptr;
  }
  str->heapIndex = index;
  str->totalSize = static_cast<u16>(totalSize);
  str->refCount = 1;
  const u32 capacity = totalSize - SCRIPT_STR_OVERHEAD;
  if (length > capacity) length = capacity;
  if (length) std::memcpy(str->text, text, length);
  ScriptStrSetLength(str, length);
  str->text[capacity + 1] = 0;  // the spare byte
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
  return ScriptStrAllocWith(static_cast<u32>(length) + SCRIPT_STR_OVERHEAD, text, static_cast<u32>(length));
}

TScriptStr* ScriptStrAddRef(TScriptStr* str) {
  if (!str || str->refCount == SCRIPT_STR_IMMORTAL) return str;
  if (str->refCount == SCRIPT_STR_IMMORTAL - 1) {
    // The count would reach the immortal mark: the new holder gets its own copy.
    return ScriptStrNewN(str->text, str->length);
  }
  ++str->refCount;
  return str;
}

void ScriptStrFree(TScriptStr* str) {
  g_ScriptHeap.Remove(str->heapIndex);
  g_ScriptHeap.FreeStrBlock(str, AllocBytes(str->totalSize));
}

TScriptStr* ScriptStrMakeUnique(TScriptStr* str, u32 totalSize) {
  if (!str) return ScriptStrAlloc(totalSize);
  if (str->refCount == 1 && (totalSize == 0 || totalSize < str->totalSize)) return str;
  if (totalSize == 0) totalSize = str->totalSize;
  TScriptStr* copy = ScriptStrAllocWith(totalSize, str->text, str->length);
  if (!copy) return nullptr;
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
