#include "engine/core/CVXPersistStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/engine/core/PersistFixture.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/file/CCompressedFile.h"

using namespace persist_test;

namespace {

// A shared object and a loop: a.first = b, b.first = a, a.second = b.second = s.
struct TGraph {
  CTestNode* a;
  CTestNode* b;
  CTestNode* s;
};

TGraph MakeGraph() {
  TGraph g{new CTestNode(1, "a"), new CTestNode(2, "b"), new CTestNode(3, "s")};
  g.a->first = g.b;
  g.a->second = g.s;
  g.b->first = g.a;
  g.b->second = g.s;
  return g;
}

const Bytes GRAPH_BYTES = {
    0xC8, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'a',   // a inline
    0xC8, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'b',   // a.first = b inline
    0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00,                                            // b.first = back to a
    0xC8, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 's',   // b.second = s inline
    0xFF, 0xFF, 0xFF, 0xFF,                                                        // s.first, s.second null
    0xFE, 0xFF, 0x02, 0x00, 0x00, 0x00,                                            // a.second = back to s
};

void SaveRoot(CVXPersistStream& stream, CTestNode* root) { stream.PersistObject(root, "root"); }

CTestNode* LoadRoot(CVXPersistStream& stream) {
  CTestNode* root = nullptr;
  PersistObjPointer(root, stream, "root");
  return root;
}


const Bytes RECORD_BYTES = {
    0x34, 0x12,                                            // handle
    0x03, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0xFF,        // point 3, -4
    0x01, 0x02, 0x03, 0x04,                                // raw
    0x02, 0x00, 0x00, 0x00, 'a', 'b',                      // string
    0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z',                 // C string
    0xFF,                                                  // char -1
    0xFF,                                                  // uchar 255
    0xEF, 0xBE,                                            // ushort
    0x00, 0x00, 0xC0, 0x3F,                                // float 1.5
    0xFE, 0xFF, 0xFF, 0xFF,                                // int -2
    0xEF, 0xBE, 0xAD, 0xDE,                                // uint
    0x04, 0x03, 0x02, 0x01,                                // long
};

}  // namespace

using PersistStream = PersistFixture;

TEST_F(PersistStream, RecordGoldenBytesAndRoundTrip) {
  CTestRecord record;
  FillSampleRecord(record);
  const Bytes saved = Save([&](CVXPersistStream& s) { s.PersistEmbedded(record, "record"); });
  EXPECT_EQ(saved, RECORD_BYTES);

  CTestRecord loaded;
  loaded.SetText("old");
  u32 end = 0;
  EXPECT_EQ(Load(saved, [&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "record"); }, &end), nullptr);
  EXPECT_EQ(end, saved.size());
  EXPECT_EQ(loaded.handleValue, 0x1234);
  EXPECT_EQ(loaded.y, -4);
  EXPECT_STREQ(loaded.text, "xyz");
  EXPECT_EQ(loaded.c, -1);
  EXPECT_EQ(loaded.f, 1.5f);
  EXPECT_EQ(loaded.ui, 0xDEADBEEFu);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "record"); }), saved);
}

TEST_F(PersistStream, SharedObjectAndLoopKeepIdentity) {
  TGraph g = MakeGraph();
  const Bytes saved = Save([&](CVXPersistStream& s) { SaveRoot(s, g.a); });
  EXPECT_EQ(saved, GRAPH_BYTES);

  DestroyHandleObjects();
  HandleTableReset();
  CTestNode* a = nullptr;
  u32 end = 0;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { a = LoadRoot(s); }, &end), nullptr);
  EXPECT_EQ(end, saved.size());
  ASSERT_NE(a, nullptr);
  CTestNode* b = a->first;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->first, a);
  EXPECT_EQ(a->second, b->second);
  EXPECT_EQ(a->second->name, "s");
  EXPECT_EQ(a->value, 1);
  EXPECT_EQ(b->name, "b");
  // Each node claimed the handle it was saved with.
  EXPECT_EQ(HandleGet(0), a);
  EXPECT_EQ(HandleGet(1), b);
  EXPECT_EQ(HandleGet(2), a->second);

  EXPECT_EQ(Save([&](CVXPersistStream& s) { SaveRoot(s, a); }), saved);
}

TEST_F(PersistStream, NullAndEmptyValues) {
  const Bytes nullRef = Save([](CVXPersistStream& s) { s.PersistObject(nullptr, "none"); });
  EXPECT_EQ(nullRef, (Bytes{0xFF, 0xFF}));

  std::string empty;
  char* emptyText = nullptr;
  const Bytes strings = Save([&](CVXPersistStream& s) {
    s.PersistString(empty, "s");
    s.PersistCStr(emptyText, "t");  // a null C string goes out as the empty one
  });
  EXPECT_EQ(strings, Bytes(8, 0));

  char* loaded = nullptr;
  ASSERT_EQ(Load(strings, [&](CVXPersistStream& s) {
              s.PersistString(empty, "s");
              s.PersistCStr(loaded, "t");
            }),
            nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded[0], '\0');
  GetDefaultPtrPool()->Free(loaded);
}

TEST_F(PersistStream, LongStringAndEmbeddedZero) {
  std::string text(2048, 'q');
  text[100] = 'z';
  const Bytes saved = Save([&](CVXPersistStream& s) { s.PersistString(text, "t"); });
  ASSERT_EQ(saved.size(), 4u + 2048u);
  std::string loaded;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { s.PersistString(loaded, "t"); }), nullptr);
  EXPECT_EQ(loaded, text);

  // A zero byte is kept like any other: saved again, the same bytes.
  const Bytes withZero = {0x03, 0x00, 0x00, 0x00, 'a', 0x00, 'b'};
  ASSERT_EQ(Load(withZero, [&](CVXPersistStream& s) { s.PersistString(loaded, "t"); }), nullptr);
  EXPECT_EQ(loaded, std::string("a\0b", 3));
  EXPECT_EQ(Save([&](CVXPersistStream& s) { s.PersistString(loaded, "t"); }), withZero);
}

TEST_F(PersistStream, EveryCutFailsCleanly) {
  TGraph g = MakeGraph();
  CTestList list;
  for (int n = 0; n < 3; ++n) {
    list.items.push_back(std::make_unique<CTestLeaf>());
    list.items.back()->label = "leaf";
  }
  CTestRecord record;
  FillSampleRecord(record);
  const Bytes saved = Save([&](CVXPersistStream& s) {
    SaveRoot(s, g.a);
    s.PersistObject(&list, "list");
    s.PersistObject(&record, "record");
  });
  DestroyHandleObjects();
  HandleTableReset();

  for (size_t cut = 0; cut < saved.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
    std::unique_ptr<CTestList> loadedList;
    std::unique_ptr<CTestRecord> loadedRecord;
    const TErrorId error = Load(part, [&](CVXPersistStream& s) {
      LoadRoot(s);
      PersistOwnedPointer(loadedList, s, "list");
      PersistOwnedPointer(loadedRecord, s, "record");
    });
    EXPECT_EQ(error, ERR_READFAIL);
    // Objects handed out before the cut belong to their holders; the rest
    // were destroyed by the stream (the leak checker watches this).
    loadedList.reset();
    loadedRecord.reset();
    DestroyHandleObjects();
    HandleTableReset();
  }
}

TEST_F(PersistStream, RefusesBadObjectReferences) {
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"class number without factory", {0x0C, 0x00}, ERR_UNKNOWN},
      {"number 0", {0x00, 0x00}, ERR_UNKNOWN},
      {"back-reference before any object", {0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00}, ERR_INVALIDFORMAT},
      {"back-reference past the objects read",
       {0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xFF},
       ERR_INVALIDFORMAT},
      {"leaf where a node belongs", {0xCB, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ERR_INVALIDFORMAT},
      {"node whose member gets a list",
       {0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xCA, 0x00, 0, 0, 0, 0, 0xFF, 0xFF},
       ERR_INVALIDFORMAT},
      {"list owning one leaf twice",
       {0xCA, 0x00, 0x02, 0x00, 0x00, 0x00, 0xCB, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00},
       ERR_INVALIDFORMAT},
      {"list owning itself", {0xCA, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00},
       ERR_INVALIDFORMAT},
      {"string length beyond the data", {0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'},
       ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) {
                if (s.GetBytesLeft() && c.bytes[0] == LIST_NUMBER) {
                  std::unique_ptr<CTestList> list;
                  PersistOwnedPointer(list, s, "list");
                } else {
                  LoadRoot(s);
                }
              }),
              c.want);
    DestroyHandleObjects();
  }
}

// Every object a load makes has one owner: a member that claims it, the
// handle table, or else the stream, which frees it and fails the load.
TEST_F(PersistStream, EveryLoadedObjectHasOneOwner) {
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      // Found by fuzz_persist: a node saved without a handle, through a plain pointer.
      {"handle-less root", {0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       ERR_INVALIDFORMAT},
      {"handle-less node inside a handled one",
       {0xC8, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,                          // root, handle 0
        0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // first: no handle
        0xFF, 0xFF},
       ERR_INVALIDFORMAT},
      {"handle-less node, then a cut",
       {0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xCA, 0x00, 0x05},
       ERR_READFAIL},
      {"handle-less node inside one whose Persist fails",
       {0xC8, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
        0xC8, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFE, 0xFF, 0x09, 0x00, 0x00, 0x00},
       ERR_INVALIDFORMAT},
      {"handled node kept by the table", {0xC8, 0x00, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) {
                LoadRoot(s);
                std::unique_ptr<CTestList> list;
                if (s.GetBytesLeft()) PersistOwnedPointer(list, s, "list");
              }),
              c.want);
    // What the table holds goes with the world's teardown; nothing else is left.
    DestroyHandleObjects();
    HandleTableReset();
    EXPECT_EQ(TNodeCount::live, 0);
  }
}

// An owner that destroys what it claimed during the load releases it
// first: the heap may make the next object at the same address, which its
// own owner then claims, and a back-reference to the released one is refused
// rather than handed out as freed memory.
TEST_F(PersistStream, AReleasedObjectLeavesTheStreamsRecords) {
  const Bytes leaf = {0xCB, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes twice = leaf;
  twice.insert(twice.end(), {0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00});
  std::unique_ptr<CVXPersistent> kept;
  // Claimed again after its release, as an object made where it stood is.
  EXPECT_EQ(Load(leaf, [&](CVXPersistStream& s) {
              kept.reset(s.PersistObject(nullptr, "leaf"));
              s.ClaimOwnership(kept.get());
              s.ReleaseOwnership(kept.get());
              s.ClaimOwnership(kept.get());
            }),
            nullptr);
  EXPECT_NE(kept, nullptr);
  kept.reset();
  CVXPersistent* again = nullptr;
  EXPECT_EQ(Load(twice, [&](CVXPersistStream& s) {
              std::unique_ptr<CVXPersistent> gone(s.PersistObject(nullptr, "leaf"));
              s.ClaimOwnership(gone.get());
              s.ReleaseOwnership(gone.get());
              gone.reset();
              again = s.PersistObject(nullptr, "leaf");
            }),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(again, nullptr);
}

TEST_F(PersistStream, NestingIsBounded) {
  // A chain of nodes (handles 0, 1, ...), each inline in the previous one's
  // first member.
  auto chain = [](u32 levels) {
    Bytes bytes;
    for (u32 n = 0; n < levels; ++n) {
      const u8 node[] = {0xC8, 0x00, static_cast<u8>(n), static_cast<u8>(n >> 8), 0, 0, 0, 0, 0, 0, 0, 0};
      bytes.insert(bytes.end(), std::begin(node), std::end(node));
    }
    bytes.insert(bytes.end(), {0xFF, 0xFF});  // the deepest node's first member
    for (u32 n = 0; n < levels; ++n) bytes.insert(bytes.end(), {0xFF, 0xFF});  // every second member
    return bytes;
  };
  CTestNode* root = nullptr;
  EXPECT_EQ(Load(chain(PERSIST_MAX_DEPTH), [&](CVXPersistStream& s) { root = LoadRoot(s); }), nullptr);
  ASSERT_NE(root, nullptr);
  CTestNode* deepest = root;
  while (deepest->first) deepest = deepest->first;
  EXPECT_EQ(HandleGet(PERSIST_MAX_DEPTH - 1), deepest);  // the table holds every node
  DestroyHandleObjects();
  HandleTableReset();
  EXPECT_EQ(Load(chain(PERSIST_MAX_DEPTH + 1), [](CVXPersistStream& s) { LoadRoot(s); }), ERR_INVALIDFORMAT);

  // Saving refuses such a graph too, rather than writing what cannot load.
  CTestNode* first = new CTestNode(0, "");
  CTestNode* at = first;
  for (u32 n = 0; n < PERSIST_MAX_DEPTH; ++n) {
    at->first = new CTestNode(0, "");
    at = at->first;
  }
  EXPECT_EQ(SaveError([&](CVXPersistStream& s) { SaveRoot(s, first); }), ERR_OUTOFRANGE);
}

TEST_F(PersistStream, UnregisteredClassWritesNothing) {
  CTestUnregistered object;
  Bytes buffer(16);
  CBufFile file(buffer.data(), 16);
  CVXPersistStreamSave stream;
  stream.Attach(&file);
  EXPECT_EQ(ThrownBy([&] { stream.PersistObject(&object, "object"); }), ERR_BADPARAMS);
  EXPECT_EQ(file.GetPosition(), 0u);
  // Embedding needs no number.
  stream.PersistEmbedded(object, "object");
  EXPECT_EQ(file.GetPosition(), 4u);
}

TEST_F(PersistStream, WriteAndUserValueFailures) {
  Bytes small(3);
  CBufFile file(small.data(), 3);
  CVXPersistStreamSave save;
  save.Attach(&file);
  i32 value = 5;
  EXPECT_EQ(ThrownBy([&] { save.PersistInt(value, "v"); }), ERR_WRITEFAIL);  // 3 of 4 bytes fit
  save.SetUserValue(42);
  EXPECT_EQ(save.GetUserValue(), 42u);

  CVXPersistStreamLoad load;
  EXPECT_EQ(ThrownBy([&] { load.SetUserValue(1); }), ERR_WHATAMESS);
}

TEST_F(PersistStream, SaveCloseForgetsBackReferences) {
  CTestLeaf leaf;
  Bytes buffer(64);
  CBufFile file(buffer.data(), 64);
  CVXPersistStreamSave stream;
  stream.Attach(&file);
  stream.PersistObject(&leaf, "leaf");
  stream.PersistObject(&leaf, "leaf");
  const u32 afterTwo = file.GetPosition();
  EXPECT_EQ(afterTwo, 2u + 12u + 6u);
  stream.Close();
  stream.Attach(&file);
  stream.PersistObject(&leaf, "leaf");
  EXPECT_EQ(file.GetPosition(), afterTwo + 14u);  // inline again, not a back-reference
}

using PersistStreamFile = PersistFileFixture;

// Saved handle lists: the handles come back in order, and a load refuses a
// count no list can have and one the bytes left cannot hold.
TEST_F(PersistStream, HandleListsKeepTheirOrderAndRefuseBadCounts) {
  const std::vector<THandle> handles{7, 3, 0xFFFE, 3};
  const Bytes saved = PersistSave([&](CVXPersistStream& s) {
    PersistHandleList(s, handles, "h", [](THandle) { ADD_FAILURE() << "a save adds nothing"; });
  });
  std::vector<THandle> back;
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) {
    PersistHandleList(s, back, "h", [&](THandle h) { back.push_back(h); });
  }), nullptr);
  EXPECT_EQ(back, handles);
  struct Case {
    u32 count;
    TErrorId want;
  } cases[] = {{0x80000000u, ERR_INVALIDFORMAT}, {0xFFFFFFFFu, ERR_INVALIDFORMAT}, {5, ERR_READFAIL}};
  for (const Case& c : cases) {
    Bytes bad = saved;
    little_endian::PutU32(bad.data(), c.count);  // the count leads the bytes
    u32 added = 0;
    EXPECT_EQ(PersistLoad(bad, [&](CVXPersistStream& s) {
      PersistHandleList(s, back, "h", [&](THandle) { ++added; });
    }), c.want) << c.count;
    EXPECT_EQ(added, 0u);
  }
}

TEST_F(PersistStreamFile, SavesThroughAnLzisFile) {
  TGraph g = MakeGraph();
  CTestList list;
  for (int n = 0; n < 2000; ++n) {
    list.items.push_back(std::make_unique<CTestLeaf>());
    list.items.back()->a = n;
    list.items.back()->label = "leaf";
  }
  const std::string path = dir / "game.sav";
  {
    CVXPersistStreamSave save;
    save.Open(path.c_str());
    SaveRoot(save, g.a);
    save.PersistObject(&list, "list");
    save.Close();
  }
  const std::string stored = dir.Read("game.sav");
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(stored.substr(0, 4), "LZIS");
  EXPECT_LT(stored.size(), 2000u * 14u);  // the repeated leaves compress

  DestroyHandleObjects();
  HandleTableReset();
  InstallCompressedFileHook();
  CTestNode* a = nullptr;
  std::unique_ptr<CTestList> loadedList;
  TErrorId error = nullptr;
  {
    CVXPersistStreamLoad load;
    try {
      load.Open(path.c_str());
      a = LoadRoot(load);
      PersistOwnedPointer(loadedList, load, "list");
      EXPECT_EQ(load.GetBytesLeft(), 0u);  // reading ends exactly at the end
      load.Finish();
    } catch (const CVXPersistException& e) {
      error = e.error;
    }
  }
  RemoveCompressedFileHook();
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->first->first, a);
  EXPECT_EQ(a->second, a->first->second);
  ASSERT_EQ(loadedList->items.size(), 2000u);
  EXPECT_EQ(loadedList->items[1999]->a, 1999);
}

TEST_F(PersistStreamFile, OpenFailuresThrowTheFileWord) {
  CVXPersistStreamLoad load;
  EXPECT_EQ(ThrownBy([&] { load.Open((dir / "missing.sav").c_str()); }), ERR_FILENOTFOUND);
  CVXPersistStreamSave save;
  EXPECT_EQ(ThrownBy([&] { save.Open((dir / "no/such/folder.sav").c_str()); }), ERR_PATHNOTFOUND);
}
