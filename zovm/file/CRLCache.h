#pragma once

#include "zovm/base/CFixedSizePool.h"
#include "zovm/base/CHashTable.h"
#include "zovm/base/CLinkList.h"
#include "zovm/base/CObject.h"

// Resource types: what the loaders make for a type and a name.
inline constexpr u32 RESOURCE_INI = 7;
inline constexpr u32 RESOURCE_BMP = 9;
inline constexpr u32 RESOURCE_FONT = 10;
inline constexpr u32 RESOURCE_AAFONT = 13;
inline constexpr u32 RESOURCE_IMAGE_VALUE = 25;

// The extra argument the user interface passes through to the loaders.
inline constexpr i32 RESOURCE_EXTRA_NONE = -1;

// One list of a chain of resource lists: it serves a request or passes it to
// the next list. A resource is an object pointer whose class the type names.
// The chain's end answers "Not implemented yet".
class CRL : public CObject {
  ZV_CLASS(CRL, CObject)

 public:
  explicit CRL(CRL* nextList = nullptr) : next(nextList) {}
  CRL(const CRL&) = delete;
  CRL& operator=(const CRL&) = delete;
  ~CRL() override = default;

  [[nodiscard]] virtual TErrorId Load(u32 type, const char* name, void** out, i32 extra);
  [[nodiscard]] virtual TErrorId Save(u32 type, const char* name, void* resource, i32 extra);
  // *resource may be set to null by the list that releases it.
  [[nodiscard]] virtual TErrorId Release(u32 type, void** resource);
  // Passes down the chain; 0 at its end.
  [[nodiscard]] virtual TErrorId PassOn();

  CRL* GetNext() const { return next; }

 protected:
  CRL* next;
};

// Entry flags of the cache, given by the info callback.
enum TRLFlags : u16 {
  RL_UNLOCKED = 0x1,   // joins the use order at once; loads and releases pass by the lock count
  RL_STALE = 0x2,      // saved under its name while locked: no longer found by name
  RL_NOT_KEPT = 0x4,   // the last release frees it at once
  RL_EXCLUSIVE = 0x8,  // a load while locked gets a separate, untracked copy
};

// Asked for each new resource: nonzero when resources of the type are to be
// cached, with their size in bytes and flags.
using TResourceInfoFn = int (*)(u32 type, void* resource, u32* size, u16* flags);

// The head of the chain: keeps loaded resources by type and name, counts
// their locks, keeps released ones for reuse within a size budget and evicts
// the least recently released first. Names of 256 bytes or more are not
// cached (handed out untracked).
class CRLCache : public CRL {
  ZV_CLASS(CRLCache, CRL)

 public:
  static constexpr u32 NAME_CAPACITY = 256;
  static constexpr u32 ENTRIES_PER_BLOCK = 50;
  // Locks an entry counts; further loads of it get untracked copies.
  static constexpr u16 MAX_LOCKS = 0xFFFF;

  CRLCache(CRL* next, u32 bucketCount, u32 sizeLimit, TResourceInfoFn info);
  // Evicts every unlocked entry, reports the locked ones to the trace and
  // releases them through the next list.
  ~CRLCache() override;

  [[nodiscard]] TErrorId Load(u32 type, const char* name, void** out, i32 extra) override;
  // Drops the cached copy of the name (marks it stale when locked), then saves
  // through the next list.
  [[nodiscard]] TErrorId Save(u32 type, const char* name, void* resource, i32 extra) override;
  [[nodiscard]] TErrorId Release(u32 type, void** resource) override;

  void SetInfoCallback(TResourceInfoFn callback) { info = callback; }
  u32 GetCachedTotal() const { return cachedTotal; }
  u32 GetSizeLimit() const { return sizeLimit; }
  // The lock count of the cached resource, -1 when the cache does not track it.
  i32 GetLockCount(u32 type, void* resource);
  // Entries in the use order (unlocked, kept for reuse).
  u32 GetUnlockedCount() const { return useOrder.GetCount(); }
  // Evicts unlocked entries, oldest first, until the cached total is at most
  // target.
  void Trim(u32 target);

 private:
  struct TEntry;
  TEntry* FindByName(u32 type, const char* name);
  TEntry* FindByResource(u32 type, void* resource);
  void Evict(TEntry* entry);
  void FreeEntry(TEntry* entry);

  CFixedSizePool pool;
  CDLinkList useOrder;
  CHashTable nameIndex;
  CHashTable resourceIndex;
  u32 cachedTotal = 0;
  u32 sizeLimit;
  TResourceInfoFn info;
};

// The chain the user interface asks: set at start-up, null otherwise.
extern CRL* g_ResourceCache;

// A resource name split into (start, length) parts; absent parts are
// (null, 0).
struct TResourceNameParts {
  const char* scheme = nullptr;
  u32 schemeLength = 0;
  const char* host = nullptr;
  u32 hostLength = 0;
  const char* directory = nullptr;
  u32 directoryLength = 0;
  const char* fileName = nullptr;
  u32 fileNameLength = 0;
  const char* fragment = nullptr;
  u32 fragmentLength = 0;
};

// scheme ":" "//" host directory/ file "#" fragment; a name without a scheme
// or a leading ":", "/" or "#" is all file name (and fragment).
void SplitResourceName(TResourceNameParts& parts, const char* name);
