/*
 * Checks the name registries, which map names to group and named-object queries, and the byte
 * stream that saves them together with the query lists and the party query. The first tests use a
 * local registry for lookup, order, renaming and removal. The later ones fill the global
 * registries, save them to bytes, clear them, load the bytes and compare the state or a second
 * save. Since the registries and query lists are globals, a clear has to come between a save and
 * the load meant to rebuild it. Hand-made and damaged streams then check the format and the
 * refusals, and the teardown test checks that shared queries end once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "tests/game/queries/QueryFixture.h"
#include "tests/support/BuildPaths.h"

namespace query_test {
namespace {

using NameRegistryTest = QueryFixture;

// Copies the entries in iteration order, so that one comparison covers the names, the order and
// any duplicates.
std::vector<std::pair<std::string, CVXGroupQuery*>> Entries(const CVXNameRegistry& registry) {
  return {registry.GetEntries().begin(), registry.GetEntries().end()};
}

// Little-endian helpers for hand-made streams.
void PutU32(std::vector<u8>& bytes, u32 value) {
  // The lowest byte goes first: 25 becomes 19 00 00 00 in hex.
  for (int n = 0; n < 4; ++n) bytes.push_back(static_cast<u8>(value >> (8 * n)));
}
void PutU16(std::vector<u8>& bytes, u16 value) {
  bytes.push_back(static_cast<u8>(value));
  bytes.push_back(static_cast<u8>(value >> 8));
}
// A string is its length in four bytes and then its characters with no terminator, so "ab" takes
// six bytes: 02 00 00 00 61 62.
void PutString(std::vector<u8>& bytes, const std::string& text) {
  PutU32(bytes, static_cast<u32>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}
// Empty registries and lists after the given registry bytes.
std::vector<u8> EmptyTail() {
  // Nine zero counts, a class number that stands for no query, and one more zero: 36 + 2 + 4 = 42
  // bytes.
  std::vector<u8> bytes;
  for (int n = 0; n < 9; ++n) PutU32(bytes, 0);
  PutU16(bytes, CLASS_NUMBER_NONE);
  PutU32(bytes, 0);
  return bytes;
}

TEST_F(NameRegistryTest, LookupsFollowNameOrderThenEntryOrder) {
  CVXNameRegistry registry;
  auto* first = CVXGroupQuery::Create();
  auto* second = CVXGroupQuery::Create();
  auto* lower = CVXGroupQuery::Create();
  auto* untouched = CVXGroupQuery::Create();
  (void)registry.AddGroup("Guards", first);
  (void)registry.AddGroup("Guards", second);
  (void)registry.AddGroup("guards", lower);
  (void)registry.AddGroup("Guard", second);

  struct Case {
    const char* name;
    CVXGroupQuery* want;
  };
  const Case cases[] = {
      {"Guards", first},  // entered first under an equal name
      {"guards", lower},  // case-sensitive
      {"Guard", second},
      {"GUARDS", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a query that was never registered, so that a failed Find can be seen to leave the
    // output as it was. Find signals success by a null error.
    CVXGroupQuery* found = untouched;
    EXPECT_EQ(registry.Find(c.name, found), c.want ? nullptr : ERR_NOTFOUND);
    EXPECT_EQ(found, c.want ? c.want : untouched);
    EXPECT_EQ(registry.Get(c.name), c.want);
  }
  // Byte order: a proper prefix first, capitals before small letters.
  EXPECT_EQ(Entries(registry), (std::vector<std::pair<std::string, CVXGroupQuery*>>{
                                   {"Guard", second}, {"Guards", first}, {"Guards", second}, {"guards", lower}}));
  std::string name;
  ASSERT_EQ(registry.GetName(second, name), nullptr);
  // This query is entered as both "Guard" and "Guards"; the name that sorts first is the one given
  // back.
  EXPECT_EQ(name, "Guard");
  EXPECT_TRUE(registry.HasQuery(lower));
  EXPECT_EQ(registry.GetNamedObj("Guards"), nullptr);  // a group, not a named object
  // The loop goes by query and not by entry, because "second" stands under two names but may be
  // deleted only once.
  for (CVXGroupQuery* query : {first, second, lower, untouched}) delete query;
}

TEST_F(NameRegistryTest, RenameAndRemoveTouchOnlyWhatTheySay) {
  CVXNameRegistry registry;
  auto* twice = CVXGroupQuery::Create();
  auto* other = CVXGroupQuery::Create();
  auto* absent = CVXGroupQuery::Create();
  (void)registry.AddGroup("b", twice);
  (void)registry.AddGroup("d", twice);
  (void)registry.AddGroup("c", other);

  // Only the entry that sorts first moves; it goes behind an equal name.
  ASSERT_EQ(registry.Rename(twice, "c"), nullptr);
  // The "b" entry became "c" and now follows the "c" that was there before, while the same query's
  // "d" entry kept its name.
  EXPECT_EQ(Entries(registry),
            (std::vector<std::pair<std::string, CVXGroupQuery*>>{{"c", other}, {"c", twice}, {"d", twice}}));
  EXPECT_EQ(registry.Rename(absent, "x"), ERR_NOTFOUND);

  const auto before = Entries(registry);
  EXPECT_EQ(registry.Remove(absent), ERR_NOTFOUND);
  EXPECT_EQ(Entries(registry), before);
  // One Remove drops both entries of this query, "c" and "d", and leaves the other query's "c" in
  // place.
  ASSERT_EQ(registry.Remove(twice), nullptr);
  EXPECT_EQ(Entries(registry), (std::vector<std::pair<std::string, CVXGroupQuery*>>{{"c", other}}));
  // A recognisable text shows that a failed GetName does not touch the caller's string.
  std::string name = "kept";
  EXPECT_EQ(registry.GetName(twice, name), ERR_NOTFOUND);
  EXPECT_EQ(name, "kept");
  for (CVXGroupQuery* query : {twice, other, absent}) delete query;
}

TEST_F(NameRegistryTest, NothingToSaveWritesZeroCountsAndANullPartyQuery) {
  std::vector<u8> want;
  // One zero count for each of the three registries: groups, named objects and template named
  // objects.
  for (int n = 0; n < 3; ++n) PutU32(want, 0);
  const std::vector<u8> tail = EmptyTail();
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(SaveRegistries(), want);

  // After a clear the registry pointers are null, so the load has to create the registries even
  // when the stream holds no entries for them.
  ClearNameRegistries();
  EXPECT_EQ(g_pGroupRegistry, nullptr);
  ASSERT_EQ(LoadRegistries(want), nullptr);
  ASSERT_NE(g_pGroupRegistry, nullptr);
  ASSERT_NE(g_pNamedObjRegistry, nullptr);
  ASSERT_NE(g_pTemplateNamedObjRegistry, nullptr);
  EXPECT_TRUE(g_pGroupRegistry->GetEntries().empty());
  EXPECT_EQ(g_PartyQuery, nullptr);
  EXPECT_EQ(SaveRegistries(), want);
}

// Spells out the bytes of one saved group field by field. A change to the saved layout fails here
// even if saving and loading still agree with each other, which the round-trip tests could not
// notice.
TEST_F(NameRegistryTest, GroupBlockGolden) {
  CTestObj* member = NewObj();
  CTestObj* tmpl = NewObj(OBJFLAG_TEMPLATE);
  CVXGroupQuery* group = NewGroup("ab");
  group->Add(member);
  group->Add(tmpl);
  std::vector<u8> want;
  PutU32(want, 1);
  PutString(want, "ab");
  PutU16(want, 25);  // class number of CVXGroupQuery
  // Handles are taken from the live objects, since their numbers are handed out at run time.
  PutU16(want, group->handle);
  want.push_back(0);              // synchronised wheel
  PutU32(want, 0);                // thread 62 due at 0
  PutU32(want, QUERY_REFRESH_THREAD);
  PutU32(want, 0);                // its parameters
  PutU32(want, 0);
  PutU32(want, 0xFFFFFFFEu);      // end of threads
  PutU32(want, 1);                // refcount
  PutString(want, "ab");
  // Add put the plain object and the template into separate lists. Each list is written as a count
  // followed by its handles, then the empty list of spawned members follows.
  PutU32(want, 1);
  PutU16(want, member->handle);
  PutU32(want, 1);
  PutU16(want, tmpl->handle);
  PutU32(want, 0);                // nothing spawned
  PutU32(want, 0);                // no named objects
  PutU32(want, 0);
  const std::vector<u8> tail = EmptyTail();
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(SaveRegistries(), want);
}

TEST_F(NameRegistryTest, SaveLoadSaveIsByteIdenticalAndAddsNoEntries) {
  CTestObj* a = NewObj();
  CTestObj* b = NewObj();
  CTestObj* tmpl = NewObj(OBJFLAG_TEMPLATE);
  CVXGroupQuery* raiders = NewGroup("raiders");
  raiders->Add(a);
  raiders->Add(b);
  raiders->Add(tmpl);
  // Filled directly, so that the third list has content to carry through the save as well.
  raiders->justSpawned.handles = {a->handle};
  (void)g_pGroupRegistry->AddGroup("alias", raiders);  // one group, two names
  (void)g_pGroupRegistry->AddGroup("raiders", raiders);  // and the same pair twice
  CVXGroupQuery* empty = NewGroup("empty");
  // Raises the count to 2, one more than the registry entry accounts for, to show that the saved
  // count is restored and not recomputed from the entries.
  empty->AddRef();
  NewNamedObj(g_pNamedObjRegistry, "hero")->Add(a);
  NewNamedObj(g_pNamedObjRegistry, "nobody");
  NewNamedObj(g_pTemplateNamedObjRegistry, "proto")->Add(tmpl);
  AdvanceTo(20);  // the threads have run once and wait for 7000

  // Four pairs at this point: "raiders" twice, "alias" and "empty".
  const auto groups = Entries(*g_pGroupRegistry);
  const std::vector<u8> first = SaveRegistries();
  ClearNameRegistries();
  ASSERT_EQ(LoadRegistries(first), nullptr);
  // Equal bytes would not be enough if both saves dropped the same thing, so the checks that
  // follow look into the loaded queries themselves.
  EXPECT_EQ(SaveRegistries(), first);

  // The same pairs as before, no more.
  ASSERT_EQ(g_pGroupRegistry->GetEntries().size(), groups.size());
  CVXGroupQuery* loaded = g_pGroupRegistry->Get("raiders");
  ASSERT_NE(loaded, nullptr);
  // Both names must lead to the same object after the load; two copies with equal contents would
  // fail.
  EXPECT_EQ(g_pGroupRegistry->Get("alias"), loaded);
  EXPECT_EQ(g_pGroupRegistry->GetEntries().count("raiders"), 2u);
  EXPECT_EQ(Handles(loaded->result), (std::vector<THandle>{a->handle, b->handle}));
  EXPECT_EQ(Handles(loaded->templates), (std::vector<THandle>{tmpl->handle}));
  EXPECT_EQ(Handles(loaded->justSpawned), (std::vector<THandle>{a->handle}));
  EXPECT_EQ(g_pGroupRegistry->Get("empty")->refcount, 2);
  EXPECT_EQ(g_pNamedObjRegistry->GetEntries().size(), 2u);
  EXPECT_TRUE(g_pNamedObjRegistry->GetNamedObj("hero")->IsValid());
  // "proto" was given only a template, which is kept apart from the ordinary members, so there is
  // no valid object to answer with.
  EXPECT_FALSE(g_pTemplateNamedObjRegistry->GetNamedObj("proto")->IsValid());
  EXPECT_EQ(loaded->FindThread(QUERY_REFRESH_THREAD)->time, 7000u);

  // Cycles do not grow the registries.
  ClearNameRegistries();
  // The same stream is loaded once more into cleared registries. Entries added by each load, on
  // top of the saved ones, would show up as extra bytes.
  ASSERT_EQ(LoadRegistries(first), nullptr);
  EXPECT_EQ(SaveRegistries(), first);
}

TEST_F(NameRegistryTest, ALoadedComputedQueryAnswersEmptyUntilItsRefreshIsDue) {
  const THandle a = NewObj()->handle;
  const THandle b = NewObj()->handle;
  // The test query takes its answer from this list, which stays filled during the whole test. An
  // empty answer after the load therefore means that the query has not computed yet.
  World().computed = {a, b};
  CTestQuery* query = NewComputed(&g_ObjQueries, 2);
  (void)query->GetList();
  // Saves between two refreshes: the next one is due at 1000, and at 300 the list has already been
  // asked for once.
  AdvanceTo(300);
  const std::vector<u8> saved = SaveRegistries();
  ClearNameRegistries();
  ASSERT_EQ(LoadRegistries(saved), nullptr);

  EXPECT_EQ(SaveRegistries(), saved);
  ASSERT_EQ(g_ObjQueries.size(), 1u);
  CVXComplexQuery* loaded = g_ObjQueries[0];
  EXPECT_EQ(loaded->refcount, 2);
  EXPECT_EQ(loaded->GetNextRefresh(), 1000u);
  // The members are not restored by the load, and asking for them does not bring the refresh
  // forward. All three ways of asking must agree on empty until time 1000.
  EXPECT_TRUE(loaded->GetList().handles.empty());
  EXPECT_TRUE(loaded->IsEmpty());
  EXPECT_FALSE(loaded->Contains(a));
  AdvanceTo(1000);
  EXPECT_EQ(Handles(loaded->GetList()), (std::vector<THandle>{a, b}));
}

TEST_F(NameRegistryTest, SavingAnUnregisteredGroupIsNotFound) {
  CVXGroupQuery* loose = CVXGroupQuery::Create();
  CVXNamedObjQuery* looseNamed = CVXNamedObjQuery::Create();
  for (CVXGroupQuery* query : {loose, static_cast<CVXGroupQuery*>(looseNamed)}) {
    // Far more room than one query needs, so that the expected error can't be confused with a full
    // buffer.
    std::vector<u8> buffer(4096);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamSave save;
    save.Attach(&file);
    // Stays null if Persist returns normally, which then fails the check below.
    TErrorId error = nullptr;
    try {
      query->Persist(save);
    } catch (const CVXPersistException& e) {
      error = e.error;
    }
    EXPECT_EQ(error, ERR_NOTFOUND);
    delete query;
  }
}

TEST_F(NameRegistryTest, BrokenStreamsAreRefusedWithoutLeaksOrDanglingEntries) {
  // A valid group block to build broken streams from.
  NewGroup("g")->Add(NewObj());
  NewNamedObj(g_pNamedObjRegistry, "n");
  const std::vector<u8> valid = SaveRegistries();
  ClearNameRegistries();
  // Registered groups whose saved count leaves out their registry entry.
  std::vector<std::vector<u8>> uncounted;
  // Each round adds a group stream and then a named-object stream, so indexes 0 and 1 hold the
  // count 0 and indexes 2 and 3 hold -3.
  for (i32 count : {0, -3}) {
    CreateNameRegistries();
    NewGroup("g")->refcount = count;
    uncounted.push_back(SaveRegistries());
    ClearNameRegistries();
    CreateNameRegistries();
    NewNamedObj(g_pNamedObjRegistry, "n")->refcount = count;
    uncounted.push_back(SaveRegistries());
    ClearNameRegistries();
  }

  const std::vector<u8> emptyRegistry = {0, 0, 0, 0};
  // Joins the given group and named-object blocks with an empty template registry and the empty
  // tail, so a case has to supply only the part that is broken.
  auto registries = [&](std::vector<u8> groups, std::vector<u8> named) {
    std::vector<u8> bytes = groups;
    bytes.insert(bytes.end(), named.begin(), named.end());
    bytes.insert(bytes.end(), emptyRegistry.begin(), emptyRegistry.end());
    const std::vector<u8> tail = EmptyTail();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  std::vector<u8> negative;
  // Reads as -1 when the count is taken as signed.
  PutU32(negative, 0xFFFFFFFFu);
  std::vector<u8> nullData;
  PutU32(nullData, 1);
  PutString(nullData, "x");
  PutU16(nullData, CLASS_NUMBER_NONE);
  std::vector<u8> groupAsNamed;  // a group block under the named objects
  PutU32(groupAsNamed, 1);
  PutString(groupAsNamed, "x");
  // The block stops at the class number and leaves out the group's body, because the wrong class
  // has to be refused before any body is read.
  PutU16(groupAsNamed, 25);
  std::vector<u8> huge;
  // The largest positive signed count. It is not negative, so the load has to fail by running out
  // of bytes, hence the read error and not the format error.
  PutU32(huge, 0x7FFFFFFF);
  std::vector<u8> twiceListed = registries(emptyRegistry, emptyRegistry);  // one query in two lists
  // Keeps the three empty registry counts, 3 times 4 bytes, and drops the tail so that query lists
  // with content can be appended in its place.
  twiceListed.resize(12);
  PutU32(twiceListed, 1);
  PutU16(twiceListed, CTestQuery::CLASS_NUMBER);
  {
    CTestQuery* query = NewComputed(nullptr);
    std::vector<u8> block(1024);
    CBufFile file(block.data(), static_cast<u32>(block.size()));
    CVXPersistStreamSave save;
    save.Attach(&file);
    query->Persist(save);
    // Cuts the buffer to what Persist wrote; leftover zeros would shift everything appended after
    // it.
    block.resize(file.GetPosition());
    delete query;
    twiceListed.insert(twiceListed.end(), block.begin(), block.end());
  }
  PutU32(twiceListed, 1);
  PutU16(twiceListed, 0xFFFE);  // back-reference to the query just read
  PutU32(twiceListed, 0);

  struct Case {
    const char* name;
    std::vector<u8> bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"negative count", registries(negative, emptyRegistry), ERR_INVALIDFORMAT},
      {"null query", registries(nullData, emptyRegistry), ERR_INVALIDFORMAT},
      {"group among named objects", registries(emptyRegistry, groupAsNamed), ERR_INVALIDFORMAT},
      {"count beyond the bytes", registries(huge, emptyRegistry), ERR_READFAIL},
      {"truncated", std::vector<u8>(valid.begin(), valid.begin() + 40), ERR_READFAIL},
      {"query in two lists", twiceListed, ERR_INVALIDFORMAT},
      {"registered group counted 0", uncounted[0], ERR_INVALIDFORMAT},
      {"named object counted 0", uncounted[1], ERR_INVALIDFORMAT},
      {"registered group counted below 0", uncounted[2], ERR_INVALIDFORMAT},
      {"named object counted below 0", uncounted[3], ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadRegistries(c.bytes), c.want);
    ClearNameRegistries();  // ends whatever was read: ASan shows any fault
    // A refused stream may have put queries on the lists before the error, and the clear has to
    // take those off too.
    EXPECT_TRUE(g_ObjQueries.empty() && g_SetOpQueries.empty());
  }
}

// Builds a web of shared queries whose reference counts can't all be trusted to reach zero in a
// convenient order, then checks that a single clear ends each of them exactly once and empties the
// globals.
TEST_F(NameRegistryTest, TeardownDestroysEveryQueryOnceWhateverHoldsIt) {
  CVXGroupQuery* group = NewGroup("g");
  (void)g_pGroupRegistry->AddGroup("again", group);
  CVXNamedObjQuery* named = NewNamedObj(g_pNamedObjRegistry, "n");
  (void)g_pTemplateNamedObjRegistry->AddNamedObj("n", named);  // in two registries
  // A computed operand listed before the set operation that holds it, and a
  // set operation over another one; both hold the group too.
  CTestQuery* operand = NewComputed(&g_ClassPlayerAreaQueries, 0);
  CTestQuery* inner = NewComputed(&g_SetOpQueries, 0);
  CTestQuery* outer = NewComputed(&g_SetOpQueries, 1);
  for (CTestQuery* holder : {inner, outer}) {
    holder->operands[0] = group;
    // Every holder takes its own reference, so the group is held by two registry entries and by
    // both set operations.
    group->AddRef();
  }
  inner->operands[1] = operand;
  operand->AddRef();
  outer->operands[1] = inner;
  inner->AddRef();
  // Made without a list, so the party pointer is the only global that leads to this query.
  g_PartyQuery = NewComputed(nullptr, 3);
  CTestQuery* party = static_cast<CTestQuery*>(g_PartyQuery);
  // Taken before the clear, since the queries can't be read afterwards. The pointers serve below
  // only as keys into the count of destroyed queries.
  const THandle handles[] = {group->handle, named->handle, operand->handle, inner->handle, outer->handle};

  ClearNameRegistries();
  for (CTestQuery* query : {operand, inner, outer, party}) EXPECT_EQ(World().destroyed[query], 1u);
  for (THandle handle : handles) EXPECT_EQ(HandleGet(handle), nullptr);
  EXPECT_EQ(g_pGroupRegistry, nullptr);
  EXPECT_EQ(g_PartyQuery, nullptr);
  EXPECT_TRUE(g_ClassPlayerAreaQueries.empty() && g_SetOpQueries.empty());

  // After the teardown releases destroy again.
  CreateNameRegistries();
  CTestQuery* later = NewComputed(&g_ObjQueries, 1);
  const u32 before = World().destroyed[later];  // the address may be reused
  // With a count of 1 this release is the last one, and it must destroy the query by itself with
  // no clear involved.
  EXPECT_EQ(later->Release(), nullptr);
  EXPECT_EQ(World().destroyed[later], before + 1);
}

TEST_F(NameRegistryTest, LoadingKeepsQueriesTheStreamDoesNotName) {
  // A group made before the load (or read earlier in the stream) keeps its
  // entry when the registry is replaced.
  const std::vector<u8> empty = SaveRegistries();
  // Made after the empty stream was saved, so nothing in that stream mentions it.
  CVXGroupQuery* earlier = NewGroup("earlier");
  ASSERT_EQ(LoadRegistries(empty), nullptr);
  EXPECT_EQ(g_pGroupRegistry->Get("earlier"), earlier);
}

// A query's one slot holds its sweep of dead members, which nothing arms
// again after a load: with another id there the query would keep its dead
// members for good, and a restart of the sweep would find the table full.
TEST_F(NameRegistryTest, QueriesSavedWithAnotherThreadIdAreRefused) {
  const struct {
    const char* name;
    CVXAQuery* (*make)();
  } kinds[] = {
      {"group", [] { return static_cast<CVXAQuery*>(NewGroup("g")); }},
      {"computed query", [] { return static_cast<CVXAQuery*>(NewComputed(&g_ObjQueries, 2)); }},
  };
  // Each round starts from cleared registries and makes a single query. The choice of the loaded
  // query further down depends on this, as it takes an empty g_ObjQueries to mean the group round.
  ClearNameRegistries();
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    CreateNameRegistries();
    CVXAQuery* query = kind.make();
    // Counted from the current time because the clock runs on from one round to the next.
    AdvanceTo(timers.syncManager.CurrentTime + 20);
    // Loading this stream first proves that the query is accepted with its own thread id, so the
    // later refusal comes down to the changed thread.
    const std::vector<u8> clean = SaveRegistries();
    (void)query->KillAllThreads();
    // The old thread has to be ended first to free the slot. The assertion makes sure that the
    // other id really was entered before the save.
    ASSERT_NE(query->SetThreadDelay(QUERY_REFRESH_THREAD + 1, 100), nullptr);
    const std::vector<u8> foreign = SaveRegistries();
    // ZV_WRITE_CORPUS=1 writes the group's as a seed of the registries' fuzzer.
    if (kind.name[0] == 'g' && std::getenv("ZV_WRITE_CORPUS")) {
      std::ofstream(SourceDir() + "/fuzz/corpus/queryregistries/foreign_thread_ids.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
    }
    ClearNameRegistries();
    ASSERT_EQ(LoadRegistries(clean), nullptr);
    CVXAQuery* loaded = g_ObjQueries.empty() ? static_cast<CVXAQuery*>(g_pGroupRegistry->Get("g")) : g_ObjQueries[0];
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->FindThread(QUERY_REFRESH_THREAD), nullptr);
    ClearNameRegistries();
    EXPECT_EQ(LoadRegistries(foreign), ERR_INVALIDFORMAT);
    ClearNameRegistries();  // ends whatever was read: ASan shows any fault
  }
  // Puts the registries back, since the loop ends with them cleared.
  CreateNameRegistries();
}

}  // namespace
}  // namespace query_test
