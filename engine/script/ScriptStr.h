#pragma once

#include <cstring>
#include <vector>

#include "engine/script/ScriptTypes.h"

class CPtrPool;

// Cached string blocks stay poisoned under AddressSanitizer, so a string used
// after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZV_SCRIPT_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define ZV_SCRIPT_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define ZV_SCRIPT_POISON(at, size) ((void)(at), (void)(size))
#define ZV_SCRIPT_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

// ---------------------------------------------------------------------------
// The process-wide table of live heap values (strings and container storages).
// Stack slots and container slots hold a 32-bit index into it instead of a
// pointer, so the saved 8-byte layout keeps its size on 64-bit machines. Index
// 0 is the null value. Every entry remembers its type id: a lookup with the
// wrong type answers null, so a damaged slot can never reach a foreign object.
// It also keeps the memory of small strings: a freed block waits in a list of
// its size class for the next string of that class instead of going back to
// the pool, so the many short-lived strings of a script (literals, numbers
// made text, concatenations) skip the pool and its lock. Blocks of the size
// classes are cut from slabs the heap takes from the pool a few KiB at a time,
// so that even strings that stay alive (the elements of a growing array) cost
// no pool call each; a freed block the cache has no room for waits in a spare
// list of its class, outside the cache's count, for the next miss. Like the
// table, this serves the main thread only.
class CScriptHeap {
 public:
  CScriptHeap() = default;
  // Empties the cache; the slabs stay (see slabs below).
  ~CScriptHeap() { ReleaseCachedBlocks(); }
  CScriptHeap(const CScriptHeap&) = delete;
  CScriptHeap& operator=(const CScriptHeap&) = delete;

  // Index of the new entry, 0 when the table is full.
  u32 Add(void* object, u16 typeId) {
    if (freeHead != 0) return AddReusing(object, typeId);
    // The table grows by one entry, without a call while it has room.
    if (entries.size() < entries.capacity() && entries.size() < MAX_ENTRIES) {
      entries.push_back(TEntry{object, 0, typeId});
      ++liveCount;
      return static_cast<u32>(entries.size() - 1);
    }
    const u32 index = Append();
    if (index == 0) return 0;
    entries[index] = TEntry{object, 0, typeId};
    ++liveCount;
    return index;
  }
  // Whether Add will reuse a freed entry (and so cannot fail).
  bool HasFreeEntry() const { return freeHead != 0; }
  // Add when HasFreeEntry().
  u32 AddReusing(void* object, u16 typeId) {
    const u32 index = freeHead;
    freeHead = entries[index].nextFree;
    entries[index] = TEntry{object, 0, typeId};
    ++liveCount;
    return index;
  }
  // The object of index when it is live and of typeId, else null.
  void* Get(u32 index, u16 typeId) const {
    if (index >= entries.size()) return nullptr;
    const TEntry& e = entries[index];
    return e.typeId == typeId ? e.object : nullptr;
  }
  void Remove(u32 index) {
    if (index == 0 || index >= entries.size() || entries[index].typeId == 0) return;
    entries[index] = TEntry{nullptr, freeHead, 0};
    freeHead = index;
    --liveCount;
  }
  u32 GetLiveCount() const { return liveCount; }
  // The next freed entries Add takes, in its order: at most max of them.
  std::vector<u32> GetFreeOrder(u32 max) const {
    std::vector<u32> order;
    for (u32 i = freeHead; i != 0 && order.size() < max; i = entries[i].nextFree) order.push_back(i);
    return order;
  }
  // Bytes of the cached string blocks, all classes together.
  u32 GetCachedBytes() const { return cachedBytes; }

  // The pool that new container storages and their memory come from: the
  // default pool unless one was set (tests set a failing pool). A storage
  // keeps the pool it came from, so setting another one affects only storages
  // made afterwards.
  CPtrPool* GetContainerPool() const;
  void SetContainerPool(CPtrPool* pool) { containerPool = pool; }

  // A string block of at least bytes from the cache of its size class, else
  // from the heap's slabs (a block of beyond the classes from the default
  // pool); null when the pool has no memory. Give it back
  // with FreeStrBlock and the same bytes.
  void* AllocStrBlock(u32 bytes) {
    if (void* block = TakeCachedStrBlock(bytes)) return block;
    return AllocStrBlockFromPool(bytes);
  }
  // AllocStrBlock from the cache only: null when the class has no cached block.
  void* TakeCachedStrBlock(u32 bytes) {
    const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
    if (sizeClass >= STR_BLOCK_CLASSES || !cachedHeads[sizeClass]) return nullptr;
    TCachedBlock* block = cachedHeads[sizeClass];
    const u32 classBytes = (sizeClass + 1) * STR_BLOCK_GRAIN;
    ZV_SCRIPT_UNPOISON(block, classBytes);
    cachedHeads[sizeClass] = block->next;
    cachedBytes -= classBytes;
    --cachedCount;
    return block;
  }
  void FreeStrBlock(void* block, u32 bytes) {
    const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
    const u32 classBytes = (sizeClass + 1) * STR_BLOCK_GRAIN;
    if (sizeClass < STR_BLOCK_CLASSES && cachedBytes + classBytes <= STR_CACHE_BYTES) {
      auto* cached = static_cast<TCachedBlock*>(block);
      cached->next = cachedHeads[sizeClass];
      cachedHeads[sizeClass] = cached;
      cachedBytes += classBytes;
      ++cachedCount;
      ZV_SCRIPT_POISON(block, classBytes);
      return;
    }
    FreeStrBlockToSpare(block, bytes);
  }
  // A value made and freed again before anything else allocates or frees:
  // when Add would reuse a freed entry and AllocStrBlock(bytes) would take
  // a cached block, runs fill(block, index) on that block and entry, then
  // leaves both as Remove and FreeStrBlock would (the table and the cache as
  // they were, the block's bytes past its link as fill wrote them) and
  // answers the index. 0 when either would not come from the free lists:
  // nothing changes then.
  template <class F>
  u32 Transient(u32 bytes, F&& fill) {
    const u32 sizeClass = (bytes - 1) / STR_BLOCK_GRAIN;
    if (freeHead == 0 || sizeClass >= STR_BLOCK_CLASSES || !cachedHeads[sizeClass]) return 0;
    TCachedBlock* const block = cachedHeads[sizeClass];
    const u32 classBytes = (sizeClass + 1) * STR_BLOCK_GRAIN;
    ZV_SCRIPT_UNPOISON(block, classBytes);
    TCachedBlock* const next = block->next;
    fill(static_cast<void*>(block), freeHead);
    block->next = next;
    ZV_SCRIPT_POISON(block, classBytes);
    return freeHead;
  }
  // Two values made, first then second, then the first freed and then the
  // second, before anything else allocates or frees (a name built from a
  // literal and a number: the literal's string, the number's, the literal's
  // released into the number's, the name released after its lookup): when
  // Add would reuse two freed entries and both blocks come from the cache,
  // runs fillFirst and fillSecond(block, index) on the blocks and entries
  // they take and leaves the table and the cache as the four steps do (the
  // two entries swapped at the head of the free list); answers the second's
  // index. 0 when either would not come from the free lists: nothing
  // changes then.
  template <class F, class G>
  u32 TransientPair(u32 firstBytes, u32 secondBytes, F&& fillFirst, G&& fillSecond) {
    if (!TransientPairFits(firstBytes, secondBytes)) return 0;
    void* const firstBlock = TakeCachedStrBlock(firstBytes);
    const u32 first = AddReusing(firstBlock, SCRIPT_TYPE_STR);
    fillFirst(firstBlock, first);
    void* const secondBlock = TakeCachedStrBlock(secondBytes);
    const u32 second = AddReusing(secondBlock, SCRIPT_TYPE_STR);
    fillSecond(secondBlock, second);
    Remove(first);
    FreeStrBlock(firstBlock, firstBytes);
    Remove(second);
    FreeStrBlock(secondBlock, secondBytes);
    return second;
  }
  // Whether TransientPair(firstBytes, secondBytes, ...) would run.
  bool TransientPairFits(u32 firstBytes, u32 secondBytes) const {
    const u32 firstClass = (firstBytes - 1) / STR_BLOCK_GRAIN;
    const u32 secondClass = (secondBytes - 1) / STR_BLOCK_GRAIN;
    if (freeHead == 0 || entries[freeHead].nextFree == 0 || firstClass >= STR_BLOCK_CLASSES ||
        secondClass >= STR_BLOCK_CLASSES || !cachedHeads[firstClass] || !cachedHeads[secondClass]) {
      return false;
    }
    if (firstClass != secondClass) return true;
    // The class must hold two blocks: the link of its first tells.
    TCachedBlock* const head = cachedHeads[firstClass];
    ZV_SCRIPT_UNPOISON(head, sizeof(TCachedBlock));
    const bool two = head->next != nullptr;
    ZV_SCRIPT_POISON(head, sizeof(TCachedBlock));
    return two;
  }
  // Blocks waiting in the cache.
  u32 GetCachedBlockCount() const { return cachedCount; }
  // Empties the cache: its blocks wait for later misses outside its count.
  void ReleaseCachedBlocks();

  // Most entries alive at once; beyond it allocation fails like an empty pool.
  static constexpr u32 MAX_ENTRIES = 1u << 24;
  // Blocks up to STR_BLOCK_GRAIN x STR_BLOCK_CLASSES bytes are cached, all
  // classes together holding at most STR_CACHE_BYTES.
  static constexpr u32 STR_BLOCK_GRAIN = 16;
  static constexpr u32 STR_BLOCK_CLASSES = 8;
  static constexpr u32 STR_CACHE_BYTES = 1u << 20;
  // Bytes of a slab that blocks of the size classes are cut from.
  static constexpr u32 STR_SLAB_BYTES = 16u << 10;

 private:
  struct TEntry {
    void* object;
    u32 nextFree;
    u16 typeId;  // 0 on a free entry
  };
  // A cached block links to the next one of its class through its first
  // bytes; it stays wholly poisoned while it waits, unpoisoned only when
  // taken (the link is read after unpoisoning).
  struct TCachedBlock {
    TCachedBlock* next;
  };
  // Grows the table by one free entry; 0 when it is full.
  u32 Append();
  // The cache misses: a block of the whole size class (any string of the
  // class can reuse it) from the spare list or a slab, or of bytes beyond the
  // cached classes from the pool.
  void* AllocStrBlockFromPool(u32 bytes);
  // A block the cache does not keep: a class block to its spare list, a
  // larger one back to the pool.
  void FreeStrBlockToSpare(void* block, u32 bytes);
  // A new slab to cut blocks from; false when the pool has no memory.
  bool TakeSlab();

  std::vector<TEntry> entries{TEntry{nullptr, 0, 0}};
  CPtrPool* containerPool = nullptr;
  u32 freeHead = 0;
  u32 liveCount = 0;
  // Each class a stack of cached blocks, the newest first.
  TCachedBlock* cachedHeads[STR_BLOCK_CLASSES] = {};
  u32 cachedBytes = 0;
  u32 cachedCount = 0;
  // Class blocks freed past the cache's budget, each class newest first.
  TCachedBlock* spareHeads[STR_BLOCK_CLASSES] = {};
  // The slab being cut (its uncut bytes from slabNext on) and every slab
  // taken, linked through their first bytes. Slabs stay with the heap while
  // the process runs: strings freed while statics go away still land in them.
  TCachedBlock* slabs = nullptr;
  u8* slabNext = nullptr;
  u32 slabLeft = 0;
};

extern CScriptHeap g_ScriptHeap;

// ---------------------------------------------------------------------------
// The refcounted script string. total size = capacity + 6 (as saved), at most
// 0xFFFF, so a string holds at most 65529 characters. The count 0xFFFF marks
// a string that is never freed (g_EmptyScriptStr); other strings hold at most
// 0xFFFE references: ScriptStrAddRef copies a string whose count is full.
// length is the position of the first NUL in text, kept so that no reader
// has to count: code that writes characters into a string (after
// ScriptStrMakeUnique) ends it with ScriptStrSetLength.
struct TScriptStr {
  u32 heapIndex;   // its entry in g_ScriptHeap
  u16 totalSize;   // capacity + 6
  u16 refCount;
  u16 length;
  char text[1];    // capacity + 1 characters, NUL-terminated, then a spare byte
};

inline constexpr u32 SCRIPT_STR_OVERHEAD = 6;
inline constexpr u32 SCRIPT_STR_MAX_TOTAL = 0xFFFF;
inline constexpr u32 SCRIPT_STR_MAX_LENGTH = SCRIPT_STR_MAX_TOTAL - SCRIPT_STR_OVERHEAD;
inline constexpr u16 SCRIPT_STR_IMMORTAL = 0xFFFF;

// A new string with the text (null = empty), count 1; null when the pool is
// exhausted or the text is longer than SCRIPT_STR_MAX_LENGTH.
TScriptStr* ScriptStrNew(const char* text);
TScriptStr* ScriptStrNewN(const char* text, u32 length);
// A new string of total size (at least 6) holding the empty text, count 1.
TScriptStr* ScriptStrAlloc(u32 totalSize);
// A new string of total size (at least 6) holding the first length
// characters of text, cut to its capacity; count 1. The characters past the
// text's NUL are undefined.
TScriptStr* ScriptStrAllocWith(u32 totalSize, const char* text, u32 length);
// Adds one reference and answers the string; at a full count it answers a
// new copy instead (null when that fails). Null passes through.
inline TScriptStr* ScriptStrAddRef(TScriptStr* str) {
  if (!str || str->refCount == SCRIPT_STR_IMMORTAL) return str;
  // The count would reach the immortal mark: the new holder gets its own copy.
  if (str->refCount == SCRIPT_STR_IMMORTAL - 1) return ScriptStrNewN(str->text, str->length);
  ++str->refCount;
  return str;
}
// Frees a string whose last reference is gone (ScriptStrRelease's slow path).
void ScriptStrFree(TScriptStr* str);
// Removes one reference and frees the string at 0. 1 while references remain,
// 0 when it was freed or null.
inline i32 ScriptStrRelease(TScriptStr* str) {
  if (!str) return 0;
  if (str->refCount == SCRIPT_STR_IMMORTAL) return 1;
  if (--str->refCount != 0) return 1;
  ScriptStrFree(str);
  return 0;
}
// Prepares a string for writing (see the value rules): the same string when
// it is unshared and big enough, else a new one of totalSize (0 = the current
// size) holding the old characters; the old one loses a reference. Null when
// the pool is exhausted (the old string keeps its reference then).
TScriptStr* ScriptStrMakeUnique(TScriptStr* str, u32 totalSize);
// Ends the text of a string being written after length characters (at most
// its capacity).
inline void ScriptStrSetLength(TScriptStr* str, u32 length) {
  str->text[length] = 0;
  str->length = static_cast<u16>(length);
}
// The text; the null string reads as "".
inline const char* ScriptStrText(const TScriptStr* str) { return str ? str->text : ""; }
inline u32 ScriptStrLength(const TScriptStr* str) { return str ? str->length : 0; }
// Copies length bytes between ranges that do not overlap; the short texts
// of scripts go by a few loads and stores instead of a library call.
inline void ScriptCopyText(char* to, const char* from, u32 length) {
  if (length >= 8 && length <= 16) {
    const u64 head = ScriptLoad<u64>(from);
    const u64 tail = ScriptLoad<u64>(from + length - 8);
    ScriptStore(to, head);
    ScriptStore(to + length - 8, tail);
  } else if (length >= 4 && length < 8) {
    const u32 head = ScriptLoad<u32>(from);
    const u32 tail = ScriptLoad<u32>(from + length - 4);
    ScriptStore(to, head);
    ScriptStore(to + length - 4, tail);
  } else if (length > 0 && length < 4) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  } else if (length > 16) {
    std::memcpy(to, from, length);
  }
}
// Whether length bytes at a and b agree; short texts as in ScriptCopyText.
inline bool ScriptTextEqual(const char* a, const char* b, u32 length) {
  if (length >= 8 && length <= 16) {
    return ScriptLoad<u64>(a) == ScriptLoad<u64>(b) &&
           ScriptLoad<u64>(a + length - 8) == ScriptLoad<u64>(b + length - 8);
  }
  if (length >= 4 && length < 8) {
    return ScriptLoad<u32>(a) == ScriptLoad<u32>(b) &&
           ScriptLoad<u32>(a + length - 4) == ScriptLoad<u32>(b + length - 4);
  }
  if (length < 4) {
    for (u32 i = 0; i < length; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  return std::memcmp(a, b, length) == 0;
}
// Whether two strings hold the same text (the null string reads as "").
inline bool ScriptStrEqual(const TScriptStr* a, const TScriptStr* b) {
  const u32 length = ScriptStrLength(a);
  return a == b || (length == ScriptStrLength(b) && ScriptTextEqual(ScriptStrText(a), ScriptStrText(b), length));
}
// The string behind a slot's heap index; null for 0 or a non-string entry.
inline TScriptStr* ScriptStrFromIndex(u32 index) {
  return static_cast<TScriptStr*>(g_ScriptHeap.Get(index, SCRIPT_TYPE_STR));
}
inline u32 ScriptStrIndex(const TScriptStr* str) { return str ? str->heapIndex : 0; }
// The shared empty string of new container slots; made on first use, never freed.
TScriptStr* ScriptStrEmpty();
// Whether ScriptStrEmpty made its string already (so that it allocates nothing).
bool ScriptStrEmptyMade();
// What ScriptStrNewN(text, length) and at once the release of the new
// string leave, without making it (CScriptHeap::Transient): the heap index
// the string would have had, 0 when the string would not come from the free
// lists (then nothing changed) or the text is longer than 16 characters.
u32 ScriptStrTransient(const char* text, u32 length);
// What a name built from a literal and a number leaves ("k" + i: the
// literal's string, the number's string of nameTotal, the literal put in
// front of the number in place and its string released, then the name's
// released), without making them (CScriptHeap::TransientPair): the heap
// index the name's string had, 0 when the strings would not come from the
// free lists (then nothing changed). The literal holds at most 16
// characters, the name (literal and number) fits nameTotal.
u32 ScriptStrNameTransient(const char* literal, u32 literalLength, const char* name, u32 nameLength, u32 nameTotal);
// Whether ScriptStrNameTransient would find its strings in the free lists.
bool ScriptStrNameFits(u32 literalLength, u32 nameTotal);
// What a name built from a str held elsewhere and a number leaves (name +
// id: only the number's string is made, the other's text put in front of
// it in place, and released after the lookup), as ScriptStrNameTransient:
// the index the name's string had, 0 when its string would not come from
// the free lists (then nothing changed). The name fits nameTotal.
u32 ScriptStrNumberTransient(const char* name, u32 nameLength, u32 nameTotal);
