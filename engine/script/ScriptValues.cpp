#include "engine/script/ScriptValues.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zovm/base/CPtrPool.h"

#include "zovm/base/SyncGuard.h"

CScriptHeap g_ScriptHeap;
CInterpreter* g_CurrentInterpreter = nullptr;
i32* g_ScriptSleepOut = nullptr;

#ifndef ZV_RELEASE
void ScriptCurrentReadUnmarked() {
  std::fprintf(stderr, "the current interpreter was read by a native not registered as reading it (ScriptReadsCurrent)\n");
  std::abort();
}
#endif

namespace {

TScriptStr* g_EmptyScriptStr = nullptr;

// Bytes of a string allocation: the fields before the text, then capacity + 1
// characters and the spare byte (total size - 4).
u32 AllocBytes(u32 totalSize) { return static_cast<u32>(offsetof(TScriptStr, text)) + totalSize - 4; }

}  // namespace

namespace script_memory_detail {

TCacheEntry g_Cache[CACHE_SIZE];

CScriptMemory* MemoryUnderUncached(THandle handle, CHandleObject* object) {
  CScriptMemory* memory = ObjectCast<CScriptMemory>(object);
  if (memory) {
    g_Cache[handle % CACHE_SIZE] = TCacheEntry{object, memory};
    memory->cachedIn = static_cast<u8>(memory->cachedIn | (1u << (handle % CACHE_SIZE)));
  }
  return memory;
}

}  // namespace script_memory_detail

using script_memory_detail::RefMemory;

CScriptMemory::~CScriptMemory() {
  for (u32 k = 0; cachedIn >> k; ++k) {
    script_memory_detail::TCacheEntry& entry = script_memory_detail::g_Cache[k];
    if ((cachedIn >> k & 1u) && entry.memory == this) entry = script_memory_detail::TCacheEntry{};
  }
}

u8* ScriptRefPlainAddress(const TScriptObjRef& ref, u32 size) {
  CScriptMemory* memory = RefMemory(ref, size);
  if (!memory) return nullptr;
  u8* at = memory->bytes + ref.offset;
  if (memory->stack) return ScriptStackOverlapsChain(*memory->stack, at, size) ? nullptr : at;
  return memory->holds == EScriptMemoryHolds::STR_SLOTS ? nullptr : at;
}

u8* ScriptRefLinkedAddress(const TScriptObjRef& ref, u16 typeId, u32 size) {
  if (size < SCRIPT_LINK_SIZE) return nullptr;
  CScriptMemory* memory = RefMemory(ref, size - SCRIPT_LINK_SIZE);
  if (!memory) return nullptr;
  u8* at = memory->bytes + ref.offset;
  if (!memory->stack) {
    switch (memory->holds) {
      case EScriptMemoryHolds::ANY: return at;
      case EScriptMemoryHolds::PLAIN: return nullptr;
      case EScriptMemoryHolds::STR_SLOTS:
        // A forged offset inside a slot would take bytes of two slots for a heap index.
        return typeId == SCRIPT_TYPE_STR && size == SCRIPT_LINKED_SIZE && ref.offset % SCRIPT_STR_SLOT_SIZE == 0
                   ? at
                   : nullptr;
    }
    return nullptr;
  }
  // The value starting at `at` has its link size - 4 bytes up; walk down to it.
  for (const u8* link = memory->stack->chainHead; link && link + SCRIPT_LINK_SIZE > at;) {
    u16 field[2];  // distance, type id
    std::memcpy(field, link, 4);
    if (link == at + size - SCRIPT_LINK_SIZE) return field[1] == typeId ? at : nullptr;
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
  if (sizeClass >= STR_BLOCK_CLASSES) return GetDefaultPtrPool()->Alloc(bytes);
  const u32 classBytes = (sizeClass + 1) * STR_BLOCK_GRAIN;
  if (TCachedBlock* spare = spareHeads[sizeClass]) {
    ZV_SCRIPT_UNPOISON(spare, classBytes);
    spareHeads[sizeClass] = spare->next;
    return spare;
  }
  if (slabLeft < classBytes && !TakeSlab()) return nullptr;
  void* const block = slabNext;
  slabNext += classBytes;
  slabLeft -= classBytes;
  ZV_SCRIPT_UNPOISON(block, classBytes);
  return block;
}

bool CScriptHeap::TakeSlab() {
  void* const memory = GetDefaultPtrPool()->Alloc(STR_SLAB_BYTES);
  if (!memory) return false;
  auto* const slab = static_cast<TCachedBlock*>(memory);
  slab->next = slabs;
  slabs = slab;
  // The link takes the first grain; the rest keeps the grain's alignment.
  slabNext = static_cast<u8*>(memory) + STR_BLOCK_GRAIN;
  slabLeft = STR_SLAB_BYTES - STR_BLOCK_GRAIN;
  ZV_SCRIPT_POISON(slabNext, slabLeft);
  return true;
}

void CScriptHeap::FreeStrBlockToSpare(void* block, u32 bytes) {
  const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
  if (sizeClass >= STR_BLOCK_CLASSES) {
    GetDefaultPtrPool()->Free(block);
    return;
  }
  auto* const spare = static_cast<TCachedBlock*>(block);
  spare->next = spareHeads[sizeClass];
  spareHeads[sizeClass] = spare;
  ZV_SCRIPT_POISON(block, (sizeClass + 1) * STR_BLOCK_GRAIN);
}

CPtrPool* CScriptHeap::GetContainerPool() const { return containerPool ? containerPool : GetDefaultPtrPool(); }

void CScriptHeap::ReleaseCachedBlocks() {
  for (u32 c = 0; c < STR_BLOCK_CLASSES; ++c) {
    // A class with cached blocks answers from the cache.
    while (cachedHeads[c]) FreeStrBlockToSpare(AllocStrBlock((c + 1) * STR_BLOCK_GRAIN), (c + 1) * STR_BLOCK_GRAIN);
  }
}

namespace {

// Fills a new string's fields in block, which heap index names.
[[gnu::always_inline]] inline TScriptStr* InitStr(void* block, u32 index, u32 totalSize, const char* text, u32 length) {
  auto* str = static_cast<TScriptStr*>(block);
  str->heapIndex = index;
  str->totalSize = static_cast<u16>(totalSize);
  str->refCount = 1;
  const u32 capacity = totalSize - SCRIPT_STR_OVERHEAD;
  if (length > capacity) length = capacity;
  ScriptCopyText(str->text, text, length);
  ScriptStrSetLength(str, length);
  str->text[capacity + 1] = 0;  // the spare byte
  return str;
}

// ScriptStrAllocWith where a cached block or a freed entry is missing, or the text is long.
[[gnu::noinline]] TScriptStr* AllocStrFromPool(u32 totalSize, const char* text, u32 length) {
  if (totalSize < SCRIPT_STR_OVERHEAD) totalSize = SCRIPT_STR_OVERHEAD;
  if (totalSize > SCRIPT_STR_MAX_TOTAL) return nullptr;
  void* block = g_ScriptHeap.AllocStrBlock(AllocBytes(totalSize));
  if (!block) return nullptr;
  const u32 index = g_ScriptHeap.Add(block, SCRIPT_TYPE_STR);
  if (index == 0) {
    g_ScriptHeap.FreeStrBlock(block, AllocBytes(totalSize));
    return nullptr;
  }
  return InitStr(block, index, totalSize, text, length);
}

}  // namespace

TScriptStr* ScriptStrAllocWith(u32 totalSize, const char* text, u32 length) {
  // The common case makes no call: a short text, a cached block of its class
  // and a freed heap entry (the same block and entry the full path takes).
  if (totalSize >= SCRIPT_STR_OVERHEAD && length <= 16 && g_ScriptHeap.HasFreeEntry()) {
    if (void* block = g_ScriptHeap.TakeCachedStrBlock(AllocBytes(totalSize))) {
      return InitStr(block, g_ScriptHeap.AddReusing(block, SCRIPT_TYPE_STR), totalSize, text, length);
    }
  }
  return AllocStrFromPool(totalSize, text, length);
}

TScriptStr* ScriptStrAlloc(u32 totalSize) { return ScriptStrAllocWith(totalSize, nullptr, 0); }

TScriptStr* ScriptStrNewN(const char* text, u32 length) {
  if (length > SCRIPT_STR_MAX_LENGTH) return nullptr;
  return ScriptStrAllocWith(length + SCRIPT_STR_OVERHEAD, text, length);
}

TScriptStr* ScriptStrNew(const char* text) {
  if (!text) text = "";
  // Most texts (literals of scripts) are short: count them here.
  size_t length = 0;
  while (length < 16 && text[length]) ++length;
  if (length == 16) length += std::strlen(text + 16);
  if (length > SCRIPT_STR_MAX_LENGTH) return nullptr;
  return ScriptStrAllocWith(static_cast<u32>(length) + SCRIPT_STR_OVERHEAD, text, static_cast<u32>(length));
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

u32 ScriptStrTransient(const char* text, u32 length) {
  // ScriptStrAllocWith's own common case: a short text, a freed entry, a cached block.
  if (length > 16) return 0;
  const u32 totalSize = length + SCRIPT_STR_OVERHEAD;
  return g_ScriptHeap.Transient(AllocBytes(totalSize),
                                [&](void* block, u32 index) { InitStr(block, index, totalSize, text, length); });
}

u32 ScriptStrNameTransient(const char* literal, u32 literalLength, const char* name, u32 nameLength, u32 nameTotal) {
  const u32 literalTotal = literalLength + SCRIPT_STR_OVERHEAD;
  return g_ScriptHeap.TransientPair(
      AllocBytes(literalTotal), AllocBytes(nameTotal),
      [&](void* block, u32 index) { InitStr(block, index, literalTotal, literal, literalLength); },
      // The number's string as the literal's move into it leaves it: the
      // name's text, its NUL and the spare byte; the bytes after them as
      // the block held them.
      [&](void* block, u32 index) { InitStr(block, index, nameTotal, name, nameLength); });
}

u32 ScriptStrNumberTransient(const char* name, u32 nameLength, u32 nameTotal) {
  return g_ScriptHeap.Transient(AllocBytes(nameTotal),
                                [&](void* block, u32 index) { InitStr(block, index, nameTotal, name, nameLength); });
}

bool ScriptStrNameFits(u32 literalLength, u32 nameTotal) {
  return g_ScriptHeap.TransientPairFits(AllocBytes(literalLength + SCRIPT_STR_OVERHEAD), AllocBytes(nameTotal));
}

bool ScriptStrEmptyMade() { return g_EmptyScriptStr != nullptr; }

TScriptStr* ScriptStrEmpty() {
  if (!g_EmptyScriptStr) {
    g_EmptyScriptStr = ScriptStrAlloc(SCRIPT_STR_OVERHEAD);
    if (g_EmptyScriptStr) g_EmptyScriptStr->refCount = SCRIPT_STR_IMMORTAL;
  }
  return g_EmptyScriptStr;
}
