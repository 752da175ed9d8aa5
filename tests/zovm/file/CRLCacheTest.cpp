// The resource cache over a recording loader: shared loads, lock counts,
// eviction by size in least-recently-released order, stale entries, flags.
#include "zovm/file/CRLCache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 CACHED = 9;
constexpr u32 UNCACHED = 99;
constexpr u32 UNLOCKED = 1;
constexpr u32 NOT_KEPT = 20;
constexpr u32 EXCLUSIVE = 21;
constexpr u32 OTHER_CACHED = 30;  // cached, but its pointer is left to the caller

// A resource of the fake loader: its size is part of its name ("r60" is 60
// bytes).
struct TFake {
  std::string name;
  u32 size;
};

// The end of the chain: makes a TFake per load and records every call.
class CFakeLoader : public CRL {
 public:
  TErrorId Load(u32 type, const char* name, void** out, i32 extra) override {
    ++loads[name];
    lastExtra = extra;
    if (std::string(name) == "missing") return ERR_NOTFOUND;
    *out = new TFake{name, static_cast<u32>(std::stoul(name + 1))};
    ++alive;
    return nullptr;
  }
  TErrorId Save(u32 type, const char* name, void* resource, i32 extra) override {
    saves.push_back(name);
    return nullptr;
  }
  TErrorId Release(u32 type, void** resource) override {
    released.push_back(static_cast<TFake*>(*resource)->name);
    delete static_cast<TFake*>(*resource);
    *resource = nullptr;
    --alive;
    return nullptr;
  }

  std::map<std::string, int> loads;
  std::vector<std::string> released;
  std::vector<std::string> saves;
  int alive = 0;
  i32 lastExtra = 0;
};

int Info(u32 type, void* resource, u32* size, u16* flags) {
  *size = static_cast<TFake*>(resource)->size;
  *flags = 0;
  switch (type) {
    case CACHED:
    case OTHER_CACHED:
      return 1;
    case UNLOCKED:
      *flags = RL_UNLOCKED;
      return 1;
    case NOT_KEPT:
      *flags = RL_NOT_KEPT;
      return 1;
    case EXCLUSIVE:
      *flags = RL_EXCLUSIVE;
      return 1;
    default:
      return 0;
  }
}

struct CRLCacheTest : public ::testing::Test {
  CFakeLoader loader;
  CRLCache cache{&loader, 7, 100, Info};

  void* Load(u32 type, const char* name) {
    void* out = nullptr;
    EXPECT_EQ(cache.Load(type, name, &out, RESOURCE_EXTRA_NONE), nullptr) << name;
    return out;
  }
  void Release(u32 type, void* resource) {
    void* pointer = resource;
    EXPECT_EQ(cache.Release(type, &pointer), nullptr);
  }
};

TEST_F(CRLCacheTest, SharedResourceLoadsOnceAndCountsLocks) {
  void* a = Load(CACHED, "r10");
  void* b = Load(CACHED, "R10");  // names match without regard to case
  EXPECT_EQ(a, b);
  EXPECT_EQ(loader.loads["r10"], 1);
  EXPECT_EQ(loader.lastExtra, RESOURCE_EXTRA_NONE);
  EXPECT_EQ(cache.GetLockCount(CACHED, a), 2);
  Release(CACHED, a);
  EXPECT_EQ(cache.GetLockCount(CACHED, a), 1);
  EXPECT_EQ(cache.GetCachedTotal(), 0u);
  // The last release keeps it for reuse, counted in the total.
  Release(CACHED, a);
  EXPECT_EQ(cache.GetLockCount(CACHED, a), 0);
  EXPECT_EQ(cache.GetCachedTotal(), 10u);
  EXPECT_EQ(cache.GetUnlockedCount(), 1u);
  EXPECT_TRUE(loader.released.empty());
  // Loading it again takes it out of the use order without the loader.
  EXPECT_EQ(Load(CACHED, "r10"), a);
  EXPECT_EQ(loader.loads["r10"], 1);
  EXPECT_EQ(cache.GetCachedTotal(), 0u);
  Release(CACHED, a);
  // The same name under another type is another resource.
  void* other = Load(OTHER_CACHED, "r10");
  EXPECT_NE(other, a);
  Release(OTHER_CACHED, other);
}

// The lock count is 16 bits: a load past its largest value must not wrap it,
// or one release would destroy the resource under 65,535 holders.
TEST_F(CRLCacheTest, LoadsPastTheLargestLockCountGetSeparateCopies) {
  void* shared = Load(CACHED, "r10");
  for (u32 i = 1; i < CRLCache::MAX_LOCKS; ++i) ASSERT_EQ(Load(CACHED, "r10"), shared);
  EXPECT_EQ(cache.GetLockCount(CACHED, shared), CRLCache::MAX_LOCKS);
  void* copy = Load(CACHED, "r10");
  EXPECT_NE(copy, shared);
  EXPECT_EQ(cache.GetLockCount(CACHED, shared), CRLCache::MAX_LOCKS);
  EXPECT_EQ(loader.loads["r10"], 2);
  Release(CACHED, copy);
  EXPECT_EQ(loader.released, std::vector<std::string>{"r10"});
  EXPECT_EQ(static_cast<TFake*>(shared)->name, "r10");  // still alive
  for (u32 i = 0; i < CRLCache::MAX_LOCKS; ++i) Release(CACHED, shared);
  EXPECT_EQ(cache.GetLockCount(CACHED, shared), 0);
  EXPECT_EQ(loader.alive, 1);
}

TEST_F(CRLCacheTest, EvictsUnlockedEntriesBySizeLeastRecentlyReleasedFirst) {
  void* r60 = Load(CACHED, "r60");
  void* r30 = Load(CACHED, "r30");
  void* r50 = Load(CACHED, "r50");
  Release(CACHED, r60);
  Release(CACHED, r30);
  EXPECT_EQ(cache.GetCachedTotal(), 90u);
  // 90 + 50 exceeds 100: the least recently released (60) goes first, and
  // that is enough.
  Release(CACHED, r50);
  EXPECT_EQ(loader.released, std::vector<std::string>{"r60"});
  EXPECT_EQ(cache.GetCachedTotal(), 80u);
  // Reusing 30 makes 50 the oldest.
  Release(CACHED, Load(CACHED, "r30"));
  Release(CACHED, Load(CACHED, "r40"));
  EXPECT_EQ(loader.released, (std::vector<std::string>{"r60", "r50"}));
  EXPECT_EQ(cache.GetCachedTotal(), 70u);
  // An entry at least as large as the limit is freed by its last release.
  void* big = Load(CACHED, "r150");
  Release(CACHED, big);
  EXPECT_EQ(loader.released.back(), "r150");
  EXPECT_EQ(cache.GetCachedTotal(), 70u);
  cache.Trim(0);
  EXPECT_EQ(cache.GetCachedTotal(), 0u);
  EXPECT_EQ(loader.alive, 0);
}

TEST_F(CRLCacheTest, SavingWhileLockedLeavesTheHolderAndReloadsTheName) {
  auto* held = static_cast<TFake*>(Load(CACHED, "r20"));
  ASSERT_EQ(cache.Save(CACHED, "r20", held, RESOURCE_EXTRA_NONE), nullptr);
  EXPECT_EQ(loader.saves, std::vector<std::string>{"r20"});
  EXPECT_TRUE(loader.released.empty());
  EXPECT_EQ(held->name, "r20");  // still usable
  // The next load reads the name afresh.
  void* fresh = Load(CACHED, "r20");
  EXPECT_NE(fresh, held);
  EXPECT_EQ(loader.loads["r20"], 2);
  // The stale copy goes when its holder lets go; the fresh one stays cached.
  Release(CACHED, held);
  EXPECT_EQ(loader.released, std::vector<std::string>{"r20"});
  Release(CACHED, fresh);
  EXPECT_EQ(cache.GetCachedTotal(), 20u);
  // Saving an unlocked name drops the cached copy at once.
  ASSERT_EQ(cache.Save(CACHED, "r20", fresh, RESOURCE_EXTRA_NONE), nullptr);
  EXPECT_EQ(loader.released.size(), 2u);
  EXPECT_EQ(cache.GetCachedTotal(), 0u);
}

TEST_F(CRLCacheTest, FlagsAndUntrackedResources) {
  // Uncached types pass through: every load reaches the loader, releases too.
  void* u1 = Load(UNCACHED, "r5");
  void* u2 = Load(UNCACHED, "r5");
  EXPECT_NE(u1, u2);
  EXPECT_EQ(loader.loads["r5"], 2);
  Release(UNCACHED, u1);
  Release(UNCACHED, u2);
  EXPECT_EQ(loader.released.size(), 2u);
  // Not kept: freed by the last release.
  Release(NOT_KEPT, Load(NOT_KEPT, "r7"));
  EXPECT_EQ(loader.released.back(), "r7");
  // Exclusive: a second load while locked gets its own untracked copy.
  void* e1 = Load(EXCLUSIVE, "r8");
  void* e2 = Load(EXCLUSIVE, "r8");
  EXPECT_NE(e1, e2);
  EXPECT_EQ(cache.GetLockCount(EXCLUSIVE, e2), -1);
  Release(EXCLUSIVE, e2);
  Release(EXCLUSIVE, e1);
  EXPECT_EQ(Load(EXCLUSIVE, "r8"), e1);
  Release(EXCLUSIVE, e1);
  // Unlocked from the start: in the use order at once, with lock count 0.
  void* free1 = Load(UNLOCKED, "r3");
  EXPECT_EQ(cache.GetLockCount(UNLOCKED, free1), 0);
  EXPECT_EQ(Load(UNLOCKED, "r3"), free1);
  EXPECT_EQ(cache.GetLockCount(UNLOCKED, free1), 1);
  // Names of 256 bytes or more are handed out untracked.
  const std::string longName = "r1" + std::string(260, ' ');
  void* untracked = Load(CACHED, longName.c_str());
  EXPECT_EQ(cache.GetLockCount(CACHED, untracked), -1);
  Release(CACHED, untracked);
  // The loader's errors come back unchanged.
  void* out = nullptr;
  EXPECT_EQ(cache.Load(CACHED, "missing", &out, 0), ERR_NOTFOUND);
}

TEST(CRLCache, ClearsTheCallersPointerForTheEngineTypes) {
  CFakeLoader loader;
  auto info = [](u32 type, void* resource, u32* size, u16* flags) -> int {
    *size = 10;
    *flags = 0;
    return 1;
  };
  CRLCache cache(&loader, 7, 100, info);
  for (u32 type : {RESOURCE_INI, RESOURCE_BMP, RESOURCE_FONT, RESOURCE_AAFONT, OTHER_CACHED}) {
    SCOPED_TRACE(type);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(cache.Load(type, "r10", &a, 0), nullptr);
    ASSERT_EQ(cache.Load(type, "r10", &b, 0), nullptr);
    ASSERT_EQ(cache.Release(type, &a), nullptr);
    EXPECT_EQ(a == nullptr, type != OTHER_CACHED);
    ASSERT_EQ(cache.Release(type, &b), nullptr);
    EXPECT_EQ(b, nullptr);  // the last release always clears it
  }
  // Destroying the cache releases what it keeps.
}

TEST(CRL, ChainEndAnswersNotImplemented) {
  CRL end;
  void* out = nullptr;
  EXPECT_EQ(end.Load(1, "x", &out, 0), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(end.Save(1, "x", &out, 0), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(end.Release(1, &out), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(end.PassOn(), nullptr);
  CRLCache alone(nullptr, 3, 100, Info);
  EXPECT_EQ(alone.Load(CACHED, "r1", &out, 0), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(alone.Release(CACHED, &out), ERR_NOTIMPLEMENTED);
}

TEST(SplitResourceName, SplitsSchemeHostDirectoryFileAndFragment) {
  struct Case {
    const char* name;
    const char* scheme;
    const char* host;
    const char* directory;
    const char* file;
    const char* fragment;
  };
  const Case cases[] = {
      {"data/x.bmp", nullptr, nullptr, nullptr, "data/x.bmp", nullptr},
      {"file:/data/x.bmp", "file", nullptr, "/data/", "x.bmp", nullptr},
      {"http://host/a/b.ini#part", "http", "host", "/a/", "b.ini", "part"},
      {"/top.ini", nullptr, nullptr, "/", "top.ini", nullptr},
      {"x.bmp#7", nullptr, nullptr, nullptr, "x.bmp", "7"},
      {"#only", nullptr, nullptr, nullptr, nullptr, "only"},
      {"res://h#f", "res", "h", nullptr, nullptr, "f"},
      {"", nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  auto part = [](const char* start, u32 length) { return start ? std::string(start, length) : std::string("<none>"); };
  auto want = [](const char* text) { return text ? std::string(text) : std::string("<none>"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TResourceNameParts parts;
    SplitResourceName(parts, c.name);
    EXPECT_EQ(part(parts.scheme, parts.schemeLength), want(c.scheme));
    EXPECT_EQ(part(parts.host, parts.hostLength), want(c.host));
    EXPECT_EQ(part(parts.directory, parts.directoryLength), want(c.directory));
    EXPECT_EQ(part(parts.fileName, parts.fileNameLength), want(c.file));
    EXPECT_EQ(part(parts.fragment, parts.fragmentLength), want(c.fragment));
  }
}

}  // namespace
