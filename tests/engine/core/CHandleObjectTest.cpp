#include "engine/core/CHandleObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/engine/core/FuzzHandles.h"
#include "tests/engine/core/PersistFixture.h"

using namespace persist_test;

namespace {

THandle AllocSync(CHandleObject* object) {
  THandle h = 0;
  EXPECT_EQ(HandleAllocSync(&h, object), &h);
  return h;
}

THandle AllocAsync(CHandleObject* object) {
  THandle h = 0;
  HandleAllocAsync(&h, object);
  return h;
}

// The allocator state as HandleTablePersist writes it.
Bytes TableBytes() {
  return PersistFixture::Save([](CVXPersistStream& s) { HandleTablePersist(s); });
}

// Table bytes with one 32-bit list end or one link replaced.
Bytes WithEnd(Bytes bytes, int which, i32 value) {
  for (int i = 0; i < 4; ++i) bytes[4 * which + i] = static_cast<u8>(static_cast<u32>(value) >> (8 * i));
  return bytes;
}

void SetLink(Bytes& bytes, u32 handle, u16 link) {
  bytes[16 + 2 * handle] = static_cast<u8>(link);
  bytes[16 + 2 * handle + 1] = static_cast<u8>(link >> 8);
}

Bytes WithLink(Bytes bytes, u32 handle, u16 link) {
  SetLink(bytes, handle, link);
  return bytes;
}

// The links of a loaded state that takes 40000 out of the synchronised list
// and 65000 out of the local one, far from anything touched.
void LoadListsWithHoles() {
  Bytes saved = TableBytes();
  SetLink(saved, 39999, 40001);
  SetLink(saved, 40000, 0xFFFF);
  SetLink(saved, 64999, 65001);
  SetLink(saved, 65000, 0xFFFF);
  ASSERT_EQ(PersistFixture::Load(saved, [](CVXPersistStream& s) { HandleTablePersist(s); }), nullptr);
}

// Forgets every entry when the scope ends, before the objects declared ahead
// of it (those live on the stack and must not be destroyed by the fixture).
struct ForgetHandles {
  ~ForgetHandles() { HandleTableReset(); }
};

}  // namespace

using HandleTable = PersistFixture;

TEST_F(HandleTable, AllocatesInOrderAndReusesReleasedLast) {
  CHandleObject a, b, c, d;
  ForgetHandles forget;
  EXPECT_EQ(AllocSync(&a), 0);
  EXPECT_EQ(AllocSync(&b), 1);
  EXPECT_EQ(AllocSync(&c), 2);
  EXPECT_EQ(HandleGet(1), &b);
  HandleFree(1);
  EXPECT_EQ(HandleGet(1), nullptr);
  // 1 went to the tail, behind 3..49999.
  EXPECT_EQ(AllocSync(&d), 3);
  EXPECT_EQ(AllocAsync(&d), HANDLE_FIRST_ASYNC);
  EXPECT_EQ(AllocAsync(&d), HANDLE_FIRST_ASYNC + 1);
}

TEST_F(HandleTable, LastEntryIsNeverHandedOut) {
  CHandleObject object;
  ForgetHandles forget;
  for (u32 n = 0; n < HANDLE_FIRST_ASYNC - 1; ++n) ASSERT_EQ(AllocSync(&object), n);
  EXPECT_EQ(AllocSync(&object), HANDLE_NONE);
  EXPECT_EQ(HandleGet(HANDLE_FIRST_ASYNC - 1), nullptr);
  // Released handles come back first-in first-out.
  HandleFree(7);
  HandleFree(3);
  EXPECT_EQ(AllocSync(&object), HANDLE_FIRST_ASYNC - 1);
  EXPECT_EQ(AllocSync(&object), 7);
  EXPECT_EQ(AllocSync(&object), HANDLE_NONE);
}

TEST_F(HandleTable, ReleasingAnEntryStillInTheListOnlyClearsIt) {
  CHandleObject a, b;
  ForgetHandles forget;
  const Bytes fresh = TableBytes();
  HandleSet(5, &a);  // threaded in the list
  HandleFree(5);
  HandleSet(HANDLE_FIRST_ASYNC - 1, &a);  // the list's last entry
  HandleFree(HANDLE_FIRST_ASYNC - 1);
  HandleFree(HANDLE_NONE);  // no handle: ignored
  EXPECT_EQ(TableBytes(), fresh);
  EXPECT_EQ(HandleGet(5), nullptr);
}

TEST_F(HandleTable, ClaimAndSet) {
  CHandleObject a, b, c;
  ForgetHandles forget;
  EXPECT_EQ(HandleClaim(&a, 1), nullptr);
  EXPECT_EQ(HandleClaim(&b, 1), ERR_HANDLENOTFREE);
  EXPECT_EQ(HandleGet(1), &a);
  EXPECT_EQ(HandleClaim(&b, HANDLE_NONE), ERR_BADPARAMS);
  // The claimed entry sits in the list: allocation passes over it.
  EXPECT_EQ(AllocSync(&b), 0);
  EXPECT_EQ(AllocSync(&c), 2);
  HandleSwap(0, 2);
  EXPECT_EQ(HandleGet(0), &c);
  EXPECT_EQ(HandleGet(2), &b);
}

TEST_F(HandleTable, ObjectsComeInHandleOrderFromBothLists) {
  CHandleObject a, b, c;
  ForgetHandles forget;
  HandleSet(HANDLE_FIRST_ASYNC + 3, &a);
  HandleSet(HANDLE_FIRST_ASYNC - 1, &b);
  HandleSet(0, &c);
  HandleSet(7, &c);
  HandleFree(7);
  std::vector<CHandleObject*> held = {&a};  // appended to, not replaced
  HandleTableObjects(held);
  EXPECT_EQ(held, (std::vector<CHandleObject*>{&a, &c, &b, &a}));
}

TEST_F(HandleTable, PersistRoundTripIsExact) {
  CHandleObject object;
  CHandleObject kept;
  ForgetHandles forget;
  for (int n = 0; n < 10; ++n) AllocSync(&object);
  AllocAsync(&object);
  HandleFree(4);
  HandleFree(2);
  ASSERT_EQ(HandleClaim(&object, 20), nullptr);
  AllocSync(&object);
  const Bytes saved = TableBytes();
  ASSERT_EQ(saved.size(), 16u + 0x20000u);
  EXPECT_EQ(saved[0], 11);  // FirstFreeSync
  EXPECT_EQ(saved[4], 2);   // LastFreeSync
  EXPECT_EQ(saved[8], 0x51);  // FirstFreeAsync 50001
  EXPECT_EQ(saved[9], 0xC3);

  HandleTableReset();
  ASSERT_EQ(HandleClaim(&kept, 300), nullptr);
  u32 end = 0;
  ASSERT_EQ(Load(saved, [](CVXPersistStream& s) { HandleTablePersist(s); }, &end), nullptr);
  EXPECT_EQ(end, saved.size());
  EXPECT_EQ(TableBytes(), saved);
  EXPECT_EQ(HandleGet(300), &kept);  // the pointer table is not part of the state
  EXPECT_EQ(HandleGet(5), nullptr);
}

TEST_F(HandleTable, RefusesBrokenLists) {
  const Bytes good = TableBytes();
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"sync first outside its range", WithEnd(good, 0, 50000)},
      {"sync last negative", WithEnd(good, 1, -1)},
      {"async first in the sync range", WithEnd(good, 2, 10)},
      {"async last is no-handle", WithEnd(good, 3, 65535)},
      {"loop back to the head", WithLink(good, 100, 0)},
      {"link leaves the range", WithLink(good, 100, 50500)},
      {"chain ends before the last entry", WithLink(good, 100, 0xFFFF)},
      {"last entry links on", WithLink(good, 49999, 3)},
      {"async loop", WithLink(good, 60000, 50000)},
  };
  CHandleObject object;
  ForgetHandles forget;
  AllocSync(&object);
  const Bytes before = TableBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes, [](CVXPersistStream& s) { HandleTablePersist(s); }), ERR_INVALIDFORMAT);
    EXPECT_EQ(TableBytes(), before);
  }
  // Cut anywhere in the links, or with only the list ends: a failed read.
  for (const size_t size : {size_t{16}, size_t{17}, good.size() - 1}) {
    SCOPED_TRACE(size);
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(Load(cut, [](CVXPersistStream& s) { HandleTablePersist(s); }), ERR_READFAIL);
    EXPECT_EQ(TableBytes(), before);
  }
}

TEST_F(HandleTable, ObjectPersistsItsHandle) {
  CTestNode* node = new CTestNode(0, "n");
  CHandleObject blank;
  const Bytes saved = Save([&](CVXPersistStream& s) {
    s.PersistEmbedded(*node, "node");
    s.PersistEmbedded(blank, "blank");
  });
  // value/name/references follow the handle; a handle-less object writes FF FF.
  EXPECT_EQ(saved[0], 0x00);
  EXPECT_EQ(saved[1], 0x00);
  EXPECT_EQ(Bytes(saved.end() - 2, saved.end()), (Bytes{0xFF, 0xFF}));

  CHandleObject loadedBlank;
  CTestNode other(0, "holder");  // takes handle 1
  const THandle held = other.handle;
  // Loading releases the held handle and claims nothing for FF FF.
  ASSERT_EQ(Load(Bytes{0xFF, 0xFF}, [&](CVXPersistStream& s) { other.Persist(s); }), ERR_READFAIL);
  EXPECT_EQ(other.handle, HANDLE_NONE);
  EXPECT_EQ(HandleGet(held), nullptr);
  EXPECT_EQ(Load(Bytes{0xFF, 0xFF}, [&](CVXPersistStream& s) { loadedBlank.Persist(s); }), nullptr);
  EXPECT_EQ(loadedBlank.handle, HANDLE_NONE);
}

TEST_F(HandleTable, LoadOverAnOccupiedHandleFails) {
  CTestNode* owner = new CTestNode(0, "owner");  // handle 0
  CTestNode* loaded = nullptr;
  const Bytes stream = {0xC8, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Load(stream, [&](CVXPersistStream& s) { PersistObjPointer(loaded, s, "node"); }), ERR_HANDLENOTFREE);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(HandleGet(0), owner);  // the stream destroyed its half-built node without touching entry 0
}

TEST_F(HandleTable, DumpWritesTheHandle) {
  CTestNode* node = nullptr;
  for (int n = 0; n < 6; ++n) node = new CTestNode(n, "");
  char text[32] = {};
  CBufFile file(text, sizeof text);
  node->Dump(file);
  EXPECT_STREQ(text, "handle=5\n");
}

// A reset walks only the handles changed since the last one; whatever
// changed (allocations, releases, claims, swaps, a loaded state, a full
// list), it must leave the table exactly as a reset of the whole table does:
// every entry empty, each list linking its whole range in order.
TEST_F(HandleTable, ResetLeavesTheWholeTableFreshWhateverChanged) {
  Bytes expected(16 + 0x20000u);
  const i32 ends[4] = {0, HANDLE_FIRST_ASYNC - 1, HANDLE_FIRST_ASYNC, HANDLE_NONE - 1};
  for (int which = 0; which < 4; ++which) expected = WithEnd(expected, which, ends[which]);
  for (u32 h = 0; h < HANDLE_COUNT; ++h) {
    const bool last = h == HANDLE_FIRST_ASYNC - 1u || h == HANDLE_NONE - 1u || h == HANDLE_NONE;
    SetLink(expected, h, last ? 0xFFFF : static_cast<u16>(h + 1));
  }
  static CHandleObject s_ResetObject;
  struct Case {
    const char* name;
    void (*change)();
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"allocations and releases",
       [] {
         for (int n = 0; n < 40; ++n) AllocSync(&s_ResetObject);
         for (int n = 0; n < 5; ++n) AllocAsync(&s_ResetObject);
         HandleFree(3);
         HandleFree(HANDLE_FIRST_ASYNC + 1);
         AllocSync(&s_ResetObject);
       }},
      {"claims and swaps at both ends",
       [] {
         (void)HandleClaim(&s_ResetObject, HANDLE_NONE - 1);
         (void)HandleClaim(&s_ResetObject, HANDLE_FIRST_ASYNC - 1);
         HandleSet(7, &s_ResetObject);
         HandleSwap(7, 30000);
         HandleFree(HANDLE_NONE - 1);
       }},
      {"releases of handles untouched since the reset",
       [] {
         AllocAsync(&s_ResetObject);
         HandleFree(20000);
         HandleFree(HANDLE_FIRST_ASYNC - 1);
         HandleFree(HANDLE_NONE - 1);
         HandleFree(HANDLE_FIRST_ASYNC + 9);
         AllocSync(&s_ResetObject);
       }},
      {"a whole list handed out",
       [] {
         for (u32 n = 0; n < HANDLE_FIRST_ASYNC; ++n) AllocSync(&s_ResetObject);
         HandleFree(11);
       }},
      {"a loaded state with links changed far from any touched entry",
       [] {
         LoadListsWithHoles();
         AllocSync(&s_ResetObject);
       }},
      {"releases appended after a loaded list's last entry",
       [] {
         const THandle first = AllocAsync(&s_ResetObject);
         const THandle second = AllocAsync(&s_ResetObject);
         HandleFree(first);
         const Bytes saved = TableBytes();
         HandleTableReset();
         ASSERT_EQ(PersistFixture::Load(saved, [](CVXPersistStream& s) { HandleTablePersist(s); }), nullptr);
         HandleFree(second);
         AllocAsync(&s_ResetObject);
       }},
      {"a loaded local list ending before its fresh last entry, which is then released onto it",
       [] {
         Bytes saved = WithEnd(TableBytes(), 3, HANDLE_NONE - 2);
         SetLink(saved, HANDLE_NONE - 2, 0xFFFF);
         ASSERT_EQ(PersistFixture::Load(saved, [](CVXPersistStream& s) { HandleTablePersist(s); }), nullptr);
         HandleFree(HANDLE_NONE - 1);
         const THandle taken = AllocAsync(&s_ResetObject);
         HandleFree(taken);
       }},
      {"a loaded state",
       [] {
         for (int n = 0; n < 3; ++n) AllocSync(&s_ResetObject);
         HandleFree(1);
         const Bytes saved = TableBytes();
         HandleTableReset();
         ASSERT_EQ(PersistFixture::Load(saved, [](CVXPersistStream& s) { HandleTablePersist(s); }), nullptr);
         AllocAsync(&s_ResetObject);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleTableReset();
    c.change();
    HandleTableReset();
    EXPECT_EQ(TableBytes(), expected);
    u32 occupied = 0;
    for (u32 h = 0; h < HANDLE_COUNT; ++h) occupied += HandleGet(static_cast<THandle>(h)) != nullptr;
    EXPECT_EQ(occupied, 0u);
    // The next handles are those of a fresh table.
    EXPECT_EQ(AllocSync(&s_ResetObject), 0);
    EXPECT_EQ(AllocAsync(&s_ResetObject), HANDLE_FIRST_ASYNC);
  }
  HandleTableReset();
}

namespace {

// Counts the objects alive; a "maker" makes one more under a local handle as
// it is destroyed.
class CWalkedObject : public CHandleObject {
  ZV_CLASS(CWalkedObject, CHandleObject)

 public:
  explicit CWalkedObject(THandle at, bool makesOne = false) : maker(makesOne) {
    ++alive;
    if (at == HANDLE_NONE) {
      HandleAllocAsync(&handle, this);
    } else if (HandleClaim(this, at) == nullptr) {
      handle = at;
    }
  }
  ~CWalkedObject() override {
    --alive;
    if (maker) new CWalkedObject(HANDLE_NONE);
  }
  static inline int alive = 0;
  bool maker = false;
};

}  // namespace

// The fuzz targets' walks visit only the touched stretches of the table; they
// must still meet every object it holds, wherever it stands, including one a
// deletion earlier in the walk makes further on.
TEST_F(HandleTable, FuzzWalksMeetEveryHeldObject) {
  struct Case {
    const char* name;
    void (*place)();
  };
  const Case cases[] = {
      {"at both ends of both lists",
       [] {
         for (THandle at : {THandle{0}, THandle(HANDLE_FIRST_ASYNC - 1), HANDLE_FIRST_ASYNC, THandle(HANDLE_NONE - 1)}) {
           new CWalkedObject(at);
         }
       }},
      {"made by a deletion", [] { new CWalkedObject(5, true); }},
      {"after a load of the links",
       [] {
         new CWalkedObject(30000);
         Bytes saved = TableBytes();
         SetLink(saved, 39999, 40001);
         SetLink(saved, 40000, 0xFFFF);
         ASSERT_EQ(PersistFixture::Load(saved, [](CVXPersistStream& s) { HandleTablePersist(s); }), nullptr);
         new CWalkedObject(HANDLE_NONE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleTableReset();
    c.place();
    EXPECT_TRUE(FuzzAnyHandleObject<CWalkedObject>());
    FuzzDeleteHandleObjectsOf<CWalkedObject>();
    EXPECT_FALSE(FuzzAnyHandleObject<CWalkedObject>());
    FuzzDropHandleObjects();
    EXPECT_EQ(CWalkedObject::alive, 0);
    u32 occupied = 0;
    for (u32 h = 0; h < HANDLE_COUNT; ++h) occupied += HandleGet(static_cast<THandle>(h)) != nullptr;
    EXPECT_EQ(occupied, 0u);
  }
}

using HandleTableLog = PersistFileFixture;

TEST_F(HandleTableLog, ResetReportsLeaks) {
  const std::string path = dir / "vx.log";
  ASSERT_EQ(GetLog().Open(path.c_str()), nullptr);
  GetLog().enabled = 1;
  CHandleObject leaked;
  ASSERT_EQ(HandleClaim(&leaked, 5), nullptr);
  HandleTableReset();
  EXPECT_EQ(HandleGet(5), nullptr);  // forgotten, not destroyed
  DestroyLog();                      // closes and completes the file
  const std::string text = dir.Read("vx.log");
  char want[64];
  std::snprintf(want, sizeof want, "\r\n Handle leak: handle 5, pointer 0x%08llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&leaked)));
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

namespace {

// Everything the table is, byte for byte: entries, links, list ends and
// touched marks.
std::vector<u8> TableImage() {
  namespace hd = handle_detail;
  std::vector<u8> image;
  image.reserve(sizeof hd::g_HandleObjects + sizeof hd::g_HandleLists + 5 * sizeof(u32));
  const auto add = [&image](const void* at, size_t size) {
    const auto* bytes = static_cast<const u8*>(at);
    image.insert(image.end(), bytes, bytes + size);
  };
  add(hd::g_HandleObjects, sizeof hd::g_HandleObjects);
  add(&hd::g_HandleLists, sizeof hd::g_HandleLists);
  const hd::TTouched& touched = hd::g_Touched;
  const u32 marks[] = {touched.fresh, touched.sync.lo, touched.sync.hi, touched.async.lo, touched.async.hi};
  add(marks, sizeof marks);
  return image;
}

// Where two images first differ, or "same".
std::string FirstDifference(const std::vector<u8>& a, const std::vector<u8>& b) {
  if (a == b) return "same";
  const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return at == a.end() && a.size() == b.size() ? "same" : "differ at byte " + std::to_string(at - a.begin());
}

// Objects only stored in the table; their own handles stay none.
CHandleObject s_Held;
CHandleObject s_Taken;

// Takes every handle both lists give, in order, with s_Taken.
std::vector<THandle> DrawAll() {
  std::vector<THandle> drawn;
  for (THandle h = AllocSync(&s_Taken); h != HANDLE_NONE; h = AllocSync(&s_Taken)) drawn.push_back(h);
  for (THandle h = AllocAsync(&s_Taken); h != HANDLE_NONE; h = AllocAsync(&s_Taken)) {
    drawn.push_back(h);
  }
  return drawn;
}

// A table in use: handles held in both lists, released ones reordering both
// lists (and linking their fresh last entries on), a claim still threaded in
// the synchronised list.
void UseTable() {
  for (int n = 0; n < 12; ++n) AllocSync(&s_Held);
  for (int n = 0; n < 4; ++n) AllocAsync(&s_Held);
  HandleFree(5);
  HandleFree(2);
  HandleFree(HANDLE_FIRST_ASYNC + 1);
  ASSERT_EQ(HandleClaim(&s_Held, 30), nullptr);
}

struct TSnapshotChange {
  const char* name;
  void (*change)();
  // Whether the entries of a table in use still hold what they held.
  bool entriesKept;
};

const TSnapshotChange SNAPSHOT_CHANGES[] = {
    {"nothing", [] {}, true},
    {"handles taken",
     [] {
       for (int n = 0; n < 20; ++n) AllocSync(&s_Taken);
       AllocAsync(&s_Taken);
     },
     false},
    {"handles taken and given back",
     [] {
       const THandle a = AllocSync(&s_Taken);
       const THandle b = AllocSync(&s_Taken);
       const THandle c = AllocAsync(&s_Taken);
       HandleFree(b);
       HandleFree(c);
       HandleFree(a);
     },
     true},
    {"held handles given back, and untouched ones at the lists' ends",
     [] {
       HandleFree(0);
       HandleFree(HANDLE_FIRST_ASYNC);
       HandleFree(HANDLE_FIRST_ASYNC - 1);
       HandleFree(HANDLE_NONE - 1);
       HandleFree(20000);
     },
     false},
    {"claims and swaps at both ends",
     [] {
       (void)HandleClaim(&s_Taken, HANDLE_NONE - 1);
       (void)HandleClaim(&s_Taken, HANDLE_FIRST_ASYNC - 1);
       HandleSwap(HANDLE_FIRST_ASYNC - 1, 7);
       HandleFree(HANDLE_NONE - 1);
     },
     false},
    {"a loaded list", [] { LoadListsWithHoles(); }, true},
    {"a reset", [] { HandleTableReset(); }, false},
    {"a reset, then changes far from what was touched before",
     [] {
       HandleTableReset();
       LoadListsWithHoles();
       HandleSet(45000, &s_Taken);
       HandleFree(45000);
       HandleFree(HANDLE_FIRST_ASYNC - 1);
       HandleSet(60000, &s_Taken);
     },
     false},
    {"a whole list handed out, then one given back",
     [] {
       while (AllocSync(&s_Taken) != HANDLE_NONE) {
       }
       HandleFree(40000);
     },
     false},
};

}  // namespace

// Whatever happened since the snapshot, its restore leaves the table byte for
// byte as it was, and the lists then hand out the handles, in the order, that
// the unchanged table handed out.
TEST_F(HandleTable, SnapshotRestoreLeavesTheTableAsTaken) {
  struct Start {
    const char* name;
    void (*make)();
  };
  const Start starts[] = {{"fresh", [] {}}, {"in use", UseTable}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    HandleTableReset();
    start.make();
    CHandleTableSnapshot snapshot;
    snapshot.Take();
    const std::vector<u8> taken = TableImage();
    const std::vector<THandle> order = DrawAll();
    ASSERT_FALSE(order.empty());
    snapshot.Restore();
    ASSERT_EQ(FirstDifference(TableImage(), taken), "same");
    for (const TSnapshotChange& c : SNAPSHOT_CHANGES) {
      SCOPED_TRACE(c.name);
      c.change();
      snapshot.Restore();
      EXPECT_EQ(FirstDifference(TableImage(), taken), "same");
      EXPECT_EQ(DrawAll(), order);
      snapshot.Restore();
    }
    // A reset after a restore leaves what a reset leaves.
    HandleTableReset();
    const std::vector<u8> reset = TableImage();
    snapshot.Restore();
    HandleTableReset();
    EXPECT_EQ(FirstDifference(TableImage(), reset), "same");
  }
  HandleTableReset();
}

// The entries a snapshot tells held, and whether the table still holds them.
TEST_F(HandleTable, SnapshotTellsWhetherEntriesHoldWhatTheyHeld) {
  HandleTableReset();
  UseTable();
  CHandleTableSnapshot snapshot;
  snapshot.Take();
  const struct {
    THandle handle;
    CHandleObject* held;
  } held[] = {{0, &s_Held},
              {2, nullptr},
              {30, &s_Held},
              {40000, nullptr},
              {HANDLE_FIRST_ASYNC, &s_Held},
              {HANDLE_FIRST_ASYNC + 1, nullptr},
              {HANDLE_NONE, nullptr}};
  for (const auto& entry : held) EXPECT_EQ(snapshot.Held(entry.handle), entry.held) << entry.handle;
  for (const TSnapshotChange& c : SNAPSHOT_CHANGES) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(snapshot.EntriesAsTaken(), c.entriesKept);
    snapshot.Restore();
    EXPECT_TRUE(snapshot.EntriesAsTaken());
  }
  HandleTableReset();
}

namespace {

enum class LendOp {
  Bind,      // frame a takes a local handle for its stack
  End,       // frame a gives its handle back
  Take,      // someone else takes a local handle (kept as other a)
  TakeSync,  // ... a synchronised one
  Give,      // other a is given back
  FreeOf,    // someone else releases frame a's handle (the frame still names it)
  Claim,     // HandleClaim of handle a
  SetOf,     // HandleSet of frame a's handle: empty (b == 0) or to another object
  SwapOf,    // HandleSwap of frame a's handle and handle b
  Reset,
  Save,      // the table saved (the bytes are compared between the runs)
  Load,      // the last save loaded
  Snapshot,  // a snapshot taken
  Restore,   // ... and put back
  Drain,     // a local handles taken by someone else
};

struct TLendStep {
  LendOp op;
  u32 a = 0;
  u32 b = 0;
};

struct TLendRecord {
  std::vector<u8> image;
  THandle given = HANDLE_NONE;
  Bytes saved;
  std::vector<THandle> next;
};

void ExpectSameRecord(const TLendRecord& lent, const TLendRecord& plain) {
  EXPECT_EQ(lent.given, plain.given);
  EXPECT_EQ(lent.saved, plain.saved);
  EXPECT_EQ(lent.next, plain.next);
  ASSERT_EQ(FirstDifference(lent.image, plain.image), "same");
}

// Runs steps through the lending pair (HandleBorrowAsync, HandleGiveBack) or
// through the plain take and release, from a reset table; records the
// table as anything can see it and the handle each step was given, or
// compares each record with the one of another run as it goes.
class CLendRun {
 public:
  explicit CLendRun(bool lend) : lending(lend) {}

  std::vector<TLendRecord> Run(const std::vector<TLendStep>& steps, const std::vector<TLendRecord>* against) {
    HandleTableReset();
    std::vector<TLendRecord> records;
    const auto done = [&](TLendRecord&& record) {
      if (!against) {
        records.push_back(std::move(record));
        return;
      }
      const size_t n = records.size();
      records.emplace_back();
      SCOPED_TRACE("after step " + std::to_string(n));
      ASSERT_LT(n, against->size());
      ExpectSameRecord(record, (*against)[n]);
    };
    for (const TLendStep& step : steps) {
      TLendRecord record;
      record.given = Do(step, record.saved);
      record.image = TableImage();
      done(std::move(record));
    }
    // The handles the lists give next, to anyone.
    TLendRecord tail;
    tail.next = DrawAll();
    tail.image = TableImage();
    done(std::move(tail));
    HandleTableReset();
    return records;
  }

 private:
  THandle Do(const TLendStep& step, Bytes& saved) {
    THandle given = HANDLE_NONE;
    switch (step.op) {
      case LendOp::Bind:
        if (lending) {
          HandleBorrowAsync(&frame[step.a], &s_Held, loan[step.a]);
        } else {
          HandleAllocAsync(&frame[step.a], &s_Held);
        }
        return frame[step.a];
      case LendOp::End:
        if (lending) {
          HandleGiveBack(frame[step.a], loan[step.a]);
        } else {
          HandleFree(frame[step.a]);
        }
        frame[step.a] = HANDLE_NONE;
        break;
      case LendOp::Take: HandleAllocAsync(&other[step.a], &s_Taken); return other[step.a];
      case LendOp::TakeSync: HandleAllocSync(&other[step.a], &s_Taken); return other[step.a];
      case LendOp::Give: HandleFree(other[step.a]); break;
      case LendOp::FreeOf: HandleFree(frame[step.a]); break;
      case LendOp::Claim: EXPECT_EQ(HandleClaim(&s_Taken, static_cast<THandle>(step.a)), nullptr); break;
      case LendOp::SetOf: HandleSet(frame[step.a], step.b ? &s_Taken : nullptr); break;
      case LendOp::SwapOf: HandleSwap(frame[step.a], static_cast<THandle>(step.b)); break;
      case LendOp::Reset: HandleTableReset(); break;
      case LendOp::Save:
        save = TableBytes();
        saved = save;
        break;
      case LendOp::Load:
        EXPECT_EQ(PersistFixture::Load(save, [](CVXPersistStream& s) { HandleTablePersist(s); }), nullptr);
        break;
      case LendOp::Snapshot: snapshot.Take(); break;
      case LendOp::Restore: snapshot.Restore(); break;
      case LendOp::Drain:
        for (u32 n = 0; n < step.a; ++n) given = AllocAsync(&s_Taken);
        return given;
    }
    return given;
  }

  bool lending;
  THandle frame[4] = {HANDLE_NONE, HANDLE_NONE, HANDLE_NONE, HANDLE_NONE};
  THandleLoan loan[4];
  THandle other[4] = {HANDLE_NONE, HANDLE_NONE, HANDLE_NONE, HANDLE_NONE};
  Bytes save;
  CHandleTableSnapshot snapshot;
};

}  // namespace

// A call frame's handle is borrowed and, while the frame's loan is armed,
// given back without the release's tests; whatever happens around it
// (other frames' borrows and ends, a release of it by someone else, a load,
// a reset, a restore), the table must stand after every step as the plain
// take and release leave it, and hand out the same handles.
TEST_F(HandleTable, LentHandlesLeaveTheTableAsPlainTakesAndReleases) {
  using enum LendOp;
  constexpr u32 A0 = HANDLE_FIRST_ASYNC;
  // Local handles taken with 2 or 1 entries left in the list.
  constexpr u32 ALL_BUT_TWO = HANDLE_NONE - HANDLE_FIRST_ASYNC - 2;
  constexpr u32 ALL_BUT_ONE = ALL_BUT_TWO + 1;
  struct Case {
    const char* name;
    std::vector<TLendStep> steps;
  };
  const Case cases[] = {
      {"frames in turn, the first onto the fresh last entry", {{Bind, 0}, {End, 0}, {Bind, 0}, {End, 0}, {Bind, 1}, {End, 1}}},
      {"nested frames, inner ones in turn",
       {{Bind, 0}, {Bind, 1}, {Bind, 2}, {End, 2}, {Bind, 2}, {End, 2}, {End, 1}, {Bind, 1}, {End, 1}, {End, 0}}},
      {"frames ending out of order", {{Bind, 0}, {Bind, 1}, {End, 0}, {Bind, 2}, {End, 1}, {End, 2}}},
      {"takes and releases by others while bound",
       {{Bind, 0}, {Take, 0}, {End, 0}, {Give, 0}, {Bind, 0}, {Take, 1}, {Bind, 1}, {Give, 1}, {TakeSync, 2},
        {End, 1}, {Give, 2}, {End, 0}, {Bind, 2}, {Take, 3}, {Give, 3}, {End, 2}}},
      {"the lent handle released by someone else",
       {{Bind, 0}, {FreeOf, 0}, {Bind, 1}, {End, 0}, {End, 1}, {Bind, 2}, {FreeOf, 2}, {End, 2}}},
      {"the lent entry emptied, refilled or swapped",
       {{Bind, 0}, {SetOf, 0, 0}, {Bind, 1}, {End, 1}, {End, 0}, {Bind, 0}, {SetOf, 0, 1}, {End, 0}, {Bind, 0},
        {SwapOf, 0, A0 + 9}, {Bind, 1}, {End, 0}, {End, 1}}},
      {"a claimed entry at the head of the list",
       {{Claim, A0}, {Bind, 0}, {End, 0}, {Bind, 0}, {Claim, A0 + 3}, {Bind, 1}, {Bind, 2}, {End, 2}, {End, 1},
        {End, 0}}},
      {"resets while bound, the same handle lent again",
       {{Bind, 0}, {Reset}, {Bind, 1}, {End, 0}, {End, 1}, {Bind, 0}, {Bind, 1}, {Reset}, {End, 1}, {Bind, 2},
        {End, 0}, {End, 2}}},
      {"saves and loads while bound",
       {{Bind, 0}, {Save}, {Bind, 1}, {End, 1}, {Load}, {End, 0}, {Bind, 0}, {Bind, 1}, {Save}, {End, 1},
        {Bind, 1}, {Load}, {End, 1}, {End, 0}, {Load}}},
      {"a load of a state whose head was lent",
       {{Bind, 0}, {End, 0}, {Save}, {Bind, 0}, {Load}, {Bind, 1}, {End, 1}, {End, 0}}},
      {"a frame ending right after a load, a reset or a restore that freed its handle",
       {{Save}, {Bind, 0}, {Load}, {End, 0}, {Bind, 0}, {Reset}, {End, 0}, {Snapshot}, {Bind, 0}, {Restore},
        {End, 0}}},
      {"snapshots while bound",
       {{Bind, 0}, {Snapshot}, {Bind, 1}, {End, 1}, {Restore}, {End, 0}, {Bind, 0}, {Snapshot}, {End, 0},
        {Restore}, {Bind, 1}, {End, 1}, {End, 0}}},
      // Each frame's first end goes the general way and arms its loan: the
      // later ends find it armed unless something forgot loans since.
      {"armed loans, the outer handle released while nested frames come and go",
       {{Bind, 0}, {End, 0}, {Bind, 1}, {End, 1}, {Bind, 0}, {Bind, 1}, {End, 1}, {FreeOf, 0}, {Bind, 1}, {End, 1},
        {End, 0}, {Bind, 0}, {Bind, 1}, {End, 1}, {End, 0}}},
      {"armed loans, the outer entry set or swapped",
       {{Bind, 0}, {End, 0}, {Bind, 1}, {End, 1}, {Bind, 0}, {Bind, 1}, {SetOf, 0, 0}, {End, 1}, {End, 0},
        {Bind, 0}, {Bind, 1}, {End, 1}, {SwapOf, 0, A0 + 9}, {End, 0}, {Bind, 0}, {End, 0}}},
      {"armed loans across a reset, a load and a restore",
       {{Bind, 0}, {End, 0}, {Bind, 1}, {End, 1}, {Bind, 0}, {Reset}, {Bind, 1}, {End, 1}, {End, 0}, {Bind, 0},
        {End, 0}, {Save}, {Bind, 0}, {Load}, {Bind, 1}, {End, 1}, {End, 0}, {Bind, 0}, {End, 0}, {Snapshot},
        {Bind, 0}, {Restore}, {End, 0}, {Bind, 0}, {End, 0}}},
      {"armed loans, frames ending out of order",
       {{Bind, 0}, {End, 0}, {Bind, 1}, {End, 1}, {Bind, 2}, {End, 2}, {Bind, 0}, {Bind, 1}, {End, 0}, {Bind, 2},
        {End, 1}, {Bind, 0}, {End, 2}, {End, 0}}},
      {"an armed loan whose borrow found the list empty",
       {{Bind, 0}, {End, 0}, {Drain, ALL_BUT_ONE}, {Bind, 0}, {End, 0}, {Bind, 0}, {End, 0}}},
      {"two entries left",
       {{Drain, ALL_BUT_TWO}, {Bind, 0}, {End, 0}, {Bind, 0}, {Bind, 1}, {End, 1}, {End, 0}, {Bind, 0}, {Take, 0},
        {End, 0}}},
      {"one entry left", {{Drain, ALL_BUT_ONE}, {Bind, 0}, {End, 0}, {Give, 0}, {Bind, 0}, {Bind, 1}, {End, 1},
                          {End, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TLendRecord> plain = CLendRun(false).Run(c.steps, nullptr);
    CLendRun(true).Run(c.steps, &plain);
  }
}
