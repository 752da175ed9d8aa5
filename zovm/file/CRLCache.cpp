/*
 * Keeps loaded resources for reuse in front of a chain of loaders, and splits resource names into
 * parts. Load looks up the type and name; a miss goes to the next list, and the info callback
 * decides whether the result gets an entry. Release finds the entry by the resource's address, and
 * the last release either parks it in the use order or passes it down the chain to be released.
 * From the use order a later Load takes it back, or Trim evicts it. The cached total counts just
 * the use order, so locked resources do not draw on the size limit.
 */
#include "zovm/file/CRLCache.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"

CRL* g_ResourceCache = nullptr;

// The base answers for itself even when there is a next list; an override that wants the chain has
// to call next, as the cache does.
TErrorId CRL::Load(u32 type, const char* name, void** out, i32 extra) { return ERR_NOTIMPLEMENTED; }

TErrorId CRL::Save(u32 type, const char* name, void* resource, i32 extra) { return ERR_NOTIMPLEMENTED; }

TErrorId CRL::Release(u32 type, void** resource) { return ERR_NOTIMPLEMENTED; }

TErrorId CRL::PassOn() { return next ? next->PassOn() : nullptr; }

namespace {

struct TNameKey {
  u32 type;
  const char* name;
};

struct TResourceKey {
  u32 type;
  void* resource;
};

// The type joins the name's sum before the modulo, so with 10 buckets the same name under types 7
// and 9 lands two buckets apart. bucketCount must not be 0.
u32 HashName(const void* key, u32 bucketCount) {
  const auto* k = static_cast<const TNameKey*>(key);
  return (StrISumHashMod(k->name, 0xFFFFFFFFu) + k->type) % bucketCount;
}

// element is the key inside the entry, found through the offset given to the table, not the entry
// itself. The result 1 for differing types means unequal, not an order.
i16 CompareName(const void* key, const void* element) {
  const auto* a = static_cast<const TNameKey*>(key);
  const auto* b = static_cast<const TNameKey*>(element);
  if (a->type != b->type) return 1;
  return StrICmp(a->name, b->name);
}

// The modulo is taken at pointer width and narrowed afterwards, so the upper half of a 64-bit
// address still counts.
u32 HashResource(const void* key, u32 bucketCount) {
  const auto* k = static_cast<const TResourceKey*>(key);
  return static_cast<u32>((reinterpret_cast<std::uintptr_t>(k->resource) + k->type) % bucketCount);
}

i16 CompareResource(const void* key, const void* element) {
  const auto* a = static_cast<const TResourceKey*>(key);
  const auto* b = static_cast<const TResourceKey*>(element);
  return a->type == b->type && a->resource == b->resource ? 0 : 1;
}

// Types whose holders' pointers the cache clears after a release.
bool ClearsPointer(u32 type) {
  return type == RESOURCE_INI || type == RESOURCE_BMP || type == RESOURCE_FONT || type == RESOURCE_AAFONT;
}

}  // namespace

// One record sits in up to three containers at once, through link fields it carries itself. It
// therefore has to leave each of them before FreeEntry gives its memory back.
struct CRLCache::TEntry {
  TNameKey nameKey{};
  TResourceKey resourceKey{};
  u32 size = 0;
  u16 flags = 0;
  u16 lockCount = 0;
  void* useNext = nullptr;
  void* usePrevious = nullptr;
  void* nameLink = nullptr;
  void* resourceLink = nullptr;
  char name[NAME_CAPACITY] = {};
};

CRLCache::CRLCache(CRL* nextList, u32 bucketCount, u32 limit, TResourceInfoFn callback)
    : CRL(nextList),
      useOrder(nullptr, offsetof(TEntry, useNext), offsetof(TEntry, usePrevious)),
      nameIndex(bucketCount, HashName, CompareName, nullptr, offsetof(TEntry, nameLink), offsetof(TEntry, nameKey)),
      resourceIndex(bucketCount, HashResource, CompareResource, nullptr, offsetof(TEntry, resourceLink),
                    offsetof(TEntry, resourceKey)),
      sizeLimit(limit),
      info(callback) {
  pool.SetParams(sizeof(TEntry), ENTRIES_PER_BLOCK);
}

CRLCache::~CRLCache() {
  // An entry in the use order counts at least one byte, so a target of 0 empties it. Eviction
  // releases through the next list, which has to outlive the cache.
  Trim(0);
  // Entries still locked stay with their holders; they are reported, and
  // their records go with the pool.
  struct TReport {
    static void Visit(void* element, void* user) {
      auto* entry = static_cast<TEntry*>(element);
      DebugTrace("Locked resource (0x%08lx, %d bytes): %s\n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(entry->resourceKey.resource)),
                 static_cast<int>(entry->size), entry->name);
      DebugTrace("RLCache ");
    }
  };
  // The resource index is walked because stale entries are missing from the name index.
  resourceIndex.ForEach(TReport::Visit, nullptr);
}

CRLCache::TEntry* CRLCache::FindByName(u32 type, const char* name) {
  const TNameKey key{type, name};
  return static_cast<TEntry*>(nameIndex.Find(&key));
}

CRLCache::TEntry* CRLCache::FindByResource(u32 type, void* resource) {
  const TResourceKey key{type, resource};
  return static_cast<TEntry*>(resourceIndex.Find(&key));
}

void CRLCache::FreeEntry(TEntry* entry) {
  entry->~TEntry();
  pool.Free(entry);
}

i32 CRLCache::GetLockCount(u32 type, void* resource) {
  if (TEntry* entry = FindByResource(type, resource)) return entry->lockCount;
  // Entries unlocked from the start are only in the name index.
  struct TSearch {
    u32 type;
    void* resource;
    TEntry* found;
    static void Visit(void* element, void* user) {
      auto* s = static_cast<TSearch*>(user);
      auto* e = static_cast<TEntry*>(element);
      if (e->resourceKey.type == s->type && e->resourceKey.resource == s->resource) s->found = e;
    }
  } search{type, resource, nullptr};
  // This is a walk over the whole name index, made just when the lookup by address fails.
  nameIndex.ForEach(TSearch::Visit, &search);
  return search.found ? search.found->lockCount : -1;
}

TErrorId CRLCache::Load(u32 type, const char* name, void** out, i32 extra) {
  if (!name || !out) return next ? next->Load(type, name, out, extra) : ERR_NOTIMPLEMENTED;
  if (TEntry* entry = FindByName(type, name)) {
    // A count at its largest cannot take another lock (it would wrap and the
    // next release would destroy the resource under its holders): that load
    // gets a separate copy, as an exclusive entry's does.
    if (((entry->flags & RL_EXCLUSIVE) && entry->lockCount > 0) || entry->lockCount == MAX_LOCKS) {
      return next ? next->Load(type, name, out, extra) : ERR_NOTIMPLEMENTED;
    }
    // The first lock takes a parked entry out of the use order, so that Trim cannot destroy it
    // under its holder. Its size leaves the total at the same time.
    if (!(entry->flags & RL_UNLOCKED) && entry->lockCount == 0) {
      useOrder.Remove(entry);
      cachedTotal -= entry->size;
    }
    *out = entry->resourceKey.resource;
    ++entry->lockCount;
    return nullptr;
  }
  if (!next) return ERR_NOTIMPLEMENTED;
  if (TErrorId err = next->Load(type, name, out, extra)) return err;
  u32 size = 0;
  u16 flags = 0;
  if (!info || !info(type, *out, &size, &flags)) return nullptr;
  // Longer names cannot be kept: the resource is handed out untracked.
  if (std::strlen(name) >= NAME_CAPACITY) return nullptr;
  void* memory = pool.Alloc(sizeof(TEntry));
  if (!memory) return nullptr;
  auto* entry = new (memory) TEntry();
  std::memcpy(entry->name, name, std::strlen(name) + 1);
  // The key points at the entry's own copy of the name, since the caller's string may be gone by
  // the next lookup.
  entry->nameKey = TNameKey{type, entry->name};
  entry->resourceKey = TResourceKey{type, *out};
  // A size of 0 counts as 1: otherwise a use order of such entries would total 0 and Trim(0) would
  // leave them in place.
  entry->size = size ? size : 1;
  entry->flags = flags;
  if (flags & RL_UNLOCKED) {
    entry->lockCount = 0;
    (void)useOrder.InsertAfter(entry, nullptr);
    cachedTotal += entry->size;
    Trim(sizeLimit > entry->size ? sizeLimit - entry->size : 0);
  } else {
    entry->lockCount = 1;
  }
  if (nameIndex.Add(entry) || (entry->lockCount != 0 && resourceIndex.Add(entry))) {
    // Without buckets nothing can be tracked: undo and hand out untracked.
    (void)nameIndex.Detach(&entry->nameKey, &memory);
    if (flags & RL_UNLOCKED) {
      useOrder.Remove(entry);
      cachedTotal -= entry->size;
    }
    FreeEntry(entry);
  }
  return nullptr;
}

TErrorId CRLCache::Release(u32 type, void** resource) {
  if (!resource) return next ? next->Release(type, resource) : ERR_NOTIMPLEMENTED;
  TEntry* entry = FindByResource(type, *resource);
  if (!entry) return next ? next->Release(type, resource) : ERR_NOTIMPLEMENTED;
  if (entry->lockCount > 0) --entry->lockCount;
  if (entry->lockCount == 0) {
    const bool stale = (entry->flags & RL_STALE) != 0;
    // A stale entry can no longer be found by name: keeping it would only
    // hold memory, so it goes like an entry that is not kept.
    if (entry->size >= sizeLimit || (entry->flags & RL_NOT_KEPT) || stale) {
      void* detached = nullptr;
      // Save already took a stale entry out of the name index. Detaching by its name again could
      // remove a newer entry loaded under the same name.
      if (!stale) (void)nameIndex.Detach(&entry->nameKey, &detached);
      (void)resourceIndex.Detach(&entry->resourceKey, &detached);
      FreeEntry(entry);
      return next ? next->Release(type, resource) : ERR_NOTIMPLEMENTED;
    }
    // Room is made before the entry joins: with a limit of 100 and a size of 30 the rest is
    // trimmed to 70, so the total stays within 100. The subtraction cannot wrap, because sizes at
    // or above the limit left in the branch above.
    Trim(sizeLimit - entry->size);
    (void)useOrder.InsertAfter(entry, nullptr);
    cachedTotal += entry->size;
    *resource = nullptr;
  }
  // These types lose the pointer on each tracked release, even while other locks remain; other
  // types lose it only when the entry is parked.
  if (ClearsPointer(type)) *resource = nullptr;
  return nullptr;
}

void CRLCache::Evict(TEntry* entry) {
  cachedTotal -= entry->size;
  void* detached = nullptr;
  (void)nameIndex.Detach(&entry->nameKey, &detached);
  if (!(entry->flags & RL_UNLOCKED)) (void)resourceIndex.Detach(&entry->resourceKey, &detached);
  useOrder.Remove(entry);
  // The resource and type are copied out first, because the entry is gone by the time the next
  // list is called.
  void* resource = entry->resourceKey.resource;
  const u32 type = entry->resourceKey.type;
  FreeEntry(entry);
  if (next) (void)next->Release(type, &resource);
}

void CRLCache::Trim(u32 target) {
  while (cachedTotal > target && useOrder.GetHead()) Evict(static_cast<TEntry*>(useOrder.GetHead()));
}

TErrorId CRLCache::Save(u32 type, const char* name, void* resource, i32 extra) {
  if (name) {
    if (TEntry* entry = FindByName(type, name)) {
      void* detached = nullptr;
      if (entry->lockCount == 0) {
        Evict(entry);
      } else {
        // Holders keep the old copy, and Release still finds it by address, while the next Load of
        // the name goes down the chain for the saved one.
        entry->flags = static_cast<u16>(entry->flags | RL_STALE);
        (void)nameIndex.Detach(&entry->nameKey, &detached);
      }
    }
  }
  return next ? next->Save(type, name, resource, extra) : ERR_NOTIMPLEMENTED;
}

// The parts point into name, which has to outlive them. For "x:/img/a.bmp#2" the scheme is "x",
// the directory "/img/", the file "a.bmp" and the fragment "2".
void SplitResourceName(TResourceNameParts& parts, const char* name) {
  parts = TResourceNameParts{};
  if (!name) return;
  const char* rest = name;
  const char* stop = name + std::strcspn(name, ":/#");
  // A name that starts with a delimiter is structured. In "img/a.bmp" the slash comes later and
  // there is no colon, so the whole text becomes the file name.
  bool structured = stop == name;
  if (*stop == ':') {
    parts.scheme = name;
    parts.schemeLength = static_cast<u32>(stop - name);
    rest = stop + 1;
    structured = true;
  }
  if (structured) {
    if (rest[0] == '/' && rest[1] == '/') {
      const char* host = rest + 2;
      const char* end = host + std::strcspn(host, "/#");
      parts.host = host;
      parts.hostLength = static_cast<u32>(end - host);
      rest = end;
    }
    if (rest[0] == '/') {
      // The search for the last slash stops at the hash: "/a#b/c" gives the directory "/", the
      // file "a" and the fragment "b/c".
      const char* hash = rest + std::strcspn(rest, "#");
      const char* lastSlash = rest;
      for (const char* p = rest; p < hash; ++p) {
        if (*p == '/') lastSlash = p;
      }
      parts.directory = rest;
      parts.directoryLength = static_cast<u32>(lastSlash - rest + 1);
      rest = lastSlash + 1;
    }
  }
  const char* hash = rest + std::strcspn(rest, "#");
  if (hash > rest) {
    parts.fileName = rest;
    parts.fileNameLength = static_cast<u32>(hash - rest);
  }
  // A lone "#" at the end gives a fragment of length 0 with a non-null start, unlike an absent
  // one.
  if (*hash == '#') {
    parts.fragment = hash + 1;
    parts.fragmentLength = static_cast<u32>(std::strlen(hash + 1));
  }
}
