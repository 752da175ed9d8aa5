#include "engine/script/ScriptContainers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/script/CScriptStrMap.h"
#include "engine/script/ScriptRunner.h"
#include "tests/engine/script/ScriptCompilerFixture.h"
#include "tests/engine/script/ScriptVmFixture.h"
#include "tests/zovm/file/IniXmlTestFiles.h"

namespace vmtest {
namespace {

// Containers driven through their handlers on a scratch stack: the container
// variable lives at offset 0, operands above it.
class ContainersTest : public ScriptVmTest {
 public:
  // a[i] as a reference.
  TScriptObjRef Index(ScratchStack& st, TScriptType type, i32 i) {
    st.s.PushRef(st.Ref(0));
    st.s.Push(i);
    st.Call(*vm, Fn("[", {static_cast<TScriptType>(type | REF), INT}));
    return st.s.PopRef();
  }
  TScriptObjRef Key(ScratchStack& st, const char* key) {
    st.s.PushRef(st.Ref(0));
    st.s.PushStr(ScriptStrNew(key));
    st.Call(*vm, Fn("[", {SMAP | REF, STR}));
    return st.s.PopRef();
  }
  i32 IntAt(const TScriptObjRef& ref) {
    const u8* at = ScriptRefAddress(ref, 4);
    EXPECT_NE(at, nullptr);
    i32 v = 0;
    if (at) std::memcpy(&v, at, 4);
    return v;
  }
  void SetInt(const TScriptObjRef& ref, i32 v) {
    u8* at = ScriptRefAddress(ref, 4);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, &v, 4);
  }
  // Stores text through a str reference with the script "=".
  void SetStr(ScratchStack& st, const TScriptObjRef& ref, const char* text) {
    st.s.PushRef(ref);
    st.s.PushStr(ScriptStrNew(text));
    st.Call(*vm, Fn("=", {STR | REF, STR}));
  }
  std::string StrAt(const TScriptObjRef& ref) {
    const u8* at = ScriptRefAddress(ref, 4);
    EXPECT_NE(at, nullptr);
    u32 index = 0;
    if (at) std::memcpy(&index, at, 4);
    return at ? ScriptStrText(ScriptStrFromIndex(index)) : "?";
  }
  i32 Method(ScratchStack& st, const char* name, TScriptType type, std::initializer_list<i32> ints = {}) {
    st.s.PushRef(st.Ref(0));
    std::initializer_list<TScriptType> args = {static_cast<TScriptType>(type | REF)};
    for (i32 v : ints) st.s.Push(v);
    const u16 slot = ints.size() ? Fn(name, {static_cast<TScriptType>(type | REF), INT}) : Fn(name, args);
    st.Call(*vm, slot);
    const bool returnsInt = vm->GetTables().functions[vm->GetSlotInfo(slot).funcIndex].resultType == INT;
    return returnsInt ? st.s.Pop<i32>() : 0;
  }
};

TEST_F(ContainersTest, IntArrayGrowsFindsAndResizes) {
  ScratchStack st;
  st.Call(*vm, Cons(IARR));
  EXPECT_EQ(Method(st, "IntArray::size", IARR), 0);
  SetInt(Index(st, IARR, 5), 7);
  EXPECT_EQ(Method(st, "IntArray::size", IARR), 6);
  for (i32 i = 0; i < 5; ++i) EXPECT_EQ(IntAt(Index(st, IARR, i)), 0);
  EXPECT_EQ(IntAt(Index(st, IARR, 5)), 7);
  // a[-1] is the reserved slot: no element changes, and find then reports 0.
  SetInt(Index(st, IARR, -1), 42);
  EXPECT_EQ(Method(st, "IntArray::size", IARR), 6);
  EXPECT_EQ(Method(st, "IntArray::find", IARR, {42}), 0);
  // Element i is found as slot i + 1.
  EXPECT_EQ(Method(st, "IntArray::find", IARR, {7}), 6);
  EXPECT_EQ(Method(st, "IntArray::find", IARR, {99}), -1);
  Method(st, "IntArray::resize", IARR, {-3});
  EXPECT_EQ(Method(st, "IntArray::size", IARR), 0);
  st.Call(*vm, Destroy(IARR));
}

// Filling an array element by element, then reading it back in and out of range.
TEST_F(ContainersTest, IntArrayFilledElementByElement) {
  ScratchStack st;
  st.Call(*vm, Cons(IARR));
  const TScriptObjRef first = Index(st, IARR, 0);
  for (i32 i = 0; i < 1000; ++i) SetInt(Index(st, IARR, i), i * 3);
  EXPECT_EQ(Method(st, "IntArray::size", IARR), 1000);
  for (i32 i = 0; i < 1000; ++i) ASSERT_EQ(IntAt(Index(st, IARR, i)), i * 3) << i;
  EXPECT_EQ(IntAt(first), 0);
  EXPECT_EQ(first, Index(st, IARR, 0));
  EXPECT_EQ(IntAt(Index(st, IARR, 1000)), 0);  // one past the end grows by one
  EXPECT_EQ(Method(st, "IntArray::size", IARR), 1001);
  st.Call(*vm, Destroy(IARR));
}

TEST_F(ContainersTest, ElementReferenceSurvivesGrowth) {
  ScratchStack st;
  st.Call(*vm, Cons(IARR));
  const TScriptObjRef ref = Index(st, IARR, 1);
  SetInt(ref, 11);
  const u8* before = ScriptRefAddress(ref, 4);
  SetInt(Index(st, IARR, 100000), 5);  // moves the element memory
  EXPECT_NE(ScriptRefAddress(ref, 4), before);
  EXPECT_EQ(IntAt(ref), 11);
  // After the storage is gone the reference no longer resolves.
  st.Call(*vm, Destroy(IARR));
  EXPECT_EQ(ScriptRefAddress(ref, 4), nullptr);
}

TEST_F(ContainersTest, StrArrayCopiesAreIndependent) {
  ScratchStack st;
  st.Call(*vm, Cons(SARR));
  SetStr(st, Index(st, SARR, 0), "one");
  SetStr(st, Index(st, SARR, 2), "three");
  EXPECT_EQ(StrAt(Index(st, SARR, 1)), "");  // new elements hold the empty string
  // Copy the value (as CONS_A does) into a second variable at 8.
  st.Call(*vm, Copy(SARR), st.s.base);
  ScratchStack* other = &st;
  const TScriptObjRef copyVar = st.Ref(8);
  st.s.PushRef(copyVar);
  st.s.Push<i32>(0);
  st.Call(*vm, Fn("[", {SARR | REF, INT}));
  const TScriptObjRef inCopy = st.s.PopRef();
  SetStr(*other, inCopy, "changed");
  EXPECT_EQ(StrAt(Index(st, SARR, 0)), "one");
  EXPECT_EQ(StrAt(inCopy), "changed");
  // find: the empty string matches the reserved slot; equal texts match.
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(ScriptStrNew("three"));
  st.Call(*vm, Fn("StrArray::find", {SARR | REF, STR}));
  EXPECT_EQ(st.s.Pop<i32>(), 3);
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(nullptr);
  st.Call(*vm, Fn("StrArray::find", {SARR | REF, STR}));
  EXPECT_EQ(st.s.Pop<i32>(), 0);
  // "=" copies the slots into the destination, which keeps its handle.
  const THandle handle = inCopy.handle;
  st.s.PushRef(copyVar);
  st.s.PushRef(st.Ref(0));
  st.Call(*vm, Fn("=", {SARR | REF, SARR | REF}));
  EXPECT_EQ(StrAt(inCopy), "one");
  EXPECT_EQ(ObjectCast<CScriptStrArray>(HandleGet(handle))->GetSize(), 3u);
  Method(st, "StrArray::resize", SARR, {1});
  EXPECT_EQ(Method(st, "StrArray::size", SARR), 1);
  st.Call(*vm, Destroy(SARR));
  st.Call(*vm, Destroy(SARR));
}

TEST_F(ContainersTest, StrMapErasedSlotIsReused) {
  ScratchStack st;
  st.Call(*vm, Cons(SMAP));
  const TScriptObjRef a = Key(st, "a");
  SetStr(st, a, "first");
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(ScriptStrNew("a"));
  st.Call(*vm, Fn("StrMap::erase", {SMAP | REF, STR}));
  const TScriptObjRef b = Key(st, "b");
  EXPECT_EQ(b.offset, a.offset);  // the freed slot
  EXPECT_EQ(StrAt(b), "");
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(ScriptStrNew("b"));
  st.Call(*vm, Fn("StrMap::exists", {SMAP | REF, STR}));
  EXPECT_TRUE(st.s.PopBool());
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(ScriptStrNew("a"));
  st.Call(*vm, Fn("StrMap::exists", {SMAP | REF, STR}));
  EXPECT_FALSE(st.s.PopBool());
  st.s.PushRef(st.Ref(0));
  st.Call(*vm, Fn("StrMap::size", {SMAP | REF}));
  EXPECT_EQ(st.s.Pop<i32>(), 1);
  // A value reference taken early still designates its value after many keys.
  SetStr(st, b, "kept");
  for (int i = 0; i < 500; ++i) SetStr(st, Key(st, ("k" + std::to_string(i)).c_str()), "v");
  EXPECT_EQ(StrAt(b), "kept");
  EXPECT_EQ(StrAt(Key(st, "b")), "kept");
  st.Call(*vm, Destroy(SMAP));
}

class ContainerPersistTest : public ContainersTest {
 public:
  template <class T>
  static TScriptContainerPtr<T> New(bool takeHandle = true) {
    TScriptContainerPtr<T> storage(ScriptContainerNew<T>(takeHandle));
    EXPECT_NE(storage, nullptr);
    return storage;
  }
  template <class T>
  Bytes SaveStorage(T& storage) {
    return Save([&](CVXPersistStream& s) { storage.Persist(s); });
  }
  template <class T>
  TErrorId LoadStorage(const Bytes& bytes) {
    const TScriptContainerPtr<T> storage = New<T>(false);
    return Load(bytes, [&](CVXPersistStream& s) { storage->Persist(s); });
  }
};

TEST_F(ContainerPersistTest, IntArrayGoldenAndRoundTrip) {
  const TScriptContainerPtr<CScriptIntArray> a = New<CScriptIntArray>();
  u32 slot = 0;
  ASSERT_TRUE(a->SlotForIndex(1, slot));
  a->SetSlot(slot, -2);
  const THandle handle = a->handle;
  const Bytes saved = SaveStorage(*a);
  Bytes want = {static_cast<u8>(handle), static_cast<u8>(handle >> 8), 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(saved, want);
  HandleFree(a->handle);
  a->handle = HANDLE_NONE;
  const TScriptContainerPtr<CScriptIntArray> back = New<CScriptIntArray>(false);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  EXPECT_EQ(back->handle, handle);
  EXPECT_EQ(HandleGet(handle), back.get());
  EXPECT_EQ(back->GetSlot(2), -2);
  EXPECT_EQ(SaveStorage(*back), saved);
}

// Loaded data may hold a NUL before its last character: the text ends there,
// for length, comparison and the next save alike.
TEST_F(ContainerPersistTest, LoadedStringEndsAtItsFirstNul) {
  const Bytes saved = {9, 0, 'a', 0, 'c', 0};
  TScriptStr* loaded = nullptr;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { ScriptPersistStrBody(s, loaded); }), nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->totalSize, 9);
  EXPECT_EQ(ScriptStrLength(loaded), 1u);
  TScriptStr* a = ScriptStrNew("a");
  EXPECT_TRUE(ScriptStrEqual(loaded, a));
  EXPECT_EQ(Save([&](CVXPersistStream& s) { ScriptPersistStrBody(s, loaded); }), (Bytes{7, 0, 'a', 0}));
  ScriptStrRelease(a);
  ScriptStrRelease(loaded);
}

TEST_F(ContainerPersistTest, StrMapRoundTripKeepsKeysValuesAndFreeList) {
  ScratchStack st;
  st.Call(*vm, Cons(SMAP));
  SetStr(st, Key(st, "x"), "1");
  SetStr(st, Key(st, "y"), "2");
  SetStr(st, Key(st, "z"), "3");
  st.s.PushRef(st.Ref(0));
  st.s.PushStr(ScriptStrNew("y"));
  st.Call(*vm, Fn("StrMap::erase", {SMAP | REF, STR}));
  CScriptStrMap* map = static_cast<CScriptStrMap*>(g_ScriptHeap.Get(st.s.Peek<u32>(8), SMAP));
  ASSERT_NE(map, nullptr);
  const Bytes saved = SaveStorage(*map);
  const THandle handle = map->handle;
  st.Call(*vm, Destroy(SMAP));

  const TScriptContainerPtr<CScriptStrMap> back = New<CScriptStrMap>(false);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  EXPECT_EQ(back->handle, handle);
  EXPECT_EQ(back->GetKeyCount(), 2u);
  EXPECT_EQ(back->GetFreeHead(), 1);
  u32 slot = 0;
  ASSERT_TRUE(back->SlotForKey("z", slot));
  EXPECT_STREQ(ScriptStrText(back->GetValue(slot)), "3");
  EXPECT_EQ(SaveStorage(*back), saved);
  ASSERT_TRUE(back->SlotForKey("new", slot));
  EXPECT_EQ(slot, 1u);  // the saved free list is in use
}

// The hash index beside the keys answers exactly what the keys hold, through
// erasing (probe runs shifted back), slot reuse, index growth, packing of the
// key texts after many erasures, a copy and a load. Keys run from empty to
// 26 characters, through every length the hash and the comparison treat apart.
TEST_F(ContainerPersistTest, StrMapIndexAgreesWithKeysThroughEraseCopyAndLoad) {
  std::map<std::string, u32> model;
  auto keyFor = [](u32 k) {
    return k == 399 ? std::string() : "key" + std::to_string(k) + std::string(k % 21, static_cast<char>('a' + k % 7));
  };
  auto check = [&](const CScriptStrMap& m, const char* when) {
    ASSERT_EQ(m.GetKeyCount(), model.size()) << when;
    for (u32 k = 0; k < 400; ++k) {
      const std::string key = keyFor(k);
      auto it = model.find(key);
      EXPECT_EQ(m.FindSlot(key.c_str()), it == model.end() ? -1 : static_cast<i32>(it->second)) << when << " " << key;
      EXPECT_EQ(m.Exists(key.c_str()), it != model.end()) << when << " " << key;
    }
    EXPECT_EQ(m.FindSlot(""), model.count("") ? static_cast<i32>(model[""]) : -1) << when;
  };
  u32 seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  auto run = [&](CScriptStrMap& m, u32 steps) {
    for (u32 step = 0; step < steps; ++step) {
      const std::string key = keyFor(next() % 400);
      if (next() % 3 == 0) {
        m.Erase(key.c_str());
        model.erase(key);
        continue;
      }
      u32 slot = 0;
      ASSERT_TRUE(m.SlotForKey(key.c_str(), slot));
      auto [it, added] = model.emplace(key, slot);
      EXPECT_EQ(slot, it->second) << key;
      if (added) {
        for (auto& [other, otherSlot] : model) EXPECT_TRUE(other == key || otherSlot != slot) << key;
      }
    }
  };
  const TScriptContainerPtr<CScriptStrMap> map = New<CScriptStrMap>();
  run(*map, 3000);
  check(*map, "after edits");

  const TScriptContainerPtr<CScriptStrMap> copy = New<CScriptStrMap>();
  ASSERT_TRUE(copy->CopyFrom(*map));
  check(*copy, "copy");

  const Bytes saved = SaveStorage(*map);
  HandleFree(map->handle);
  map->handle = HANDLE_NONE;
  const TScriptContainerPtr<CScriptStrMap> back = New<CScriptStrMap>(false);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { back->Persist(s); }), nullptr);
  check(*back, "loaded");
  EXPECT_EQ(SaveStorage(*back), saved);
  run(*back, 2000);
  check(*back, "edited after load");
}

TEST_F(ContainerPersistTest, StrMapSavesKeysInTextOrderWhateverTheirSlots) {
  const TScriptContainerPtr<CScriptStrMap> map = New<CScriptStrMap>();
  u32 slot = 0;
  for (const char* key : {"zeta", "alpha", "mid", "Upper"}) ASSERT_TRUE(map->SlotForKey(key, slot));
  const Bytes saved = SaveStorage(*map);
  const std::string text(saved.begin(), saved.end());
  const size_t upper = text.find("Upper"), alpha = text.find("alpha"), mid = text.find("mid"), zeta = text.find("zeta");
  ASSERT_NE(zeta, std::string::npos);
  EXPECT_LT(upper, alpha);
  EXPECT_LT(alpha, mid);
  EXPECT_LT(mid, zeta);
}

// A load that finds no memory for the saved slots answers ALLOCFAIL and
// leaves a storage that still works (the reserved slot, no keys).
TEST_F(ContainerPersistTest, LoadWithoutMemoryIsRefused) {
  const TScriptContainerPtr<CScriptIntArray> a = New<CScriptIntArray>();
  const TScriptContainerPtr<CScriptStrMap> m = New<CScriptStrMap>();
  u32 slot = 0;
  for (i32 i = 0; i < 50; ++i) ASSERT_TRUE(a->SlotForIndex(i, slot) && m->SlotForKey(std::to_string(i), slot));
  const Bytes savedArray = SaveStorage(*a);
  const Bytes savedMap = SaveStorage(*m);
  HandleFree(a->handle);
  HandleFree(m->handle);
  a->handle = m->handle = HANDLE_NONE;
  // The pools give a new array its storage and reserved slot, a new map its storage, then nothing.
  TTestFailingPool arrayPool(3), mapPool(2);
  g_ScriptHeap.SetContainerPool(&arrayPool);
  const TScriptContainerPtr<CScriptIntArray> array = New<CScriptIntArray>(false);
  EXPECT_EQ(Load(savedArray, [&](CVXPersistStream& s) { array->Persist(s); }), ERR_ALLOCFAIL);
  g_ScriptHeap.SetContainerPool(&mapPool);
  const TScriptContainerPtr<CScriptStrMap> map = New<CScriptStrMap>(false);
  EXPECT_EQ(Load(savedMap, [&](CVXPersistStream& s) { map->Persist(s); }), ERR_ALLOCFAIL);
  g_ScriptHeap.SetContainerPool(nullptr);
  EXPECT_EQ(array->GetSize(), 0u);
  EXPECT_EQ(map->GetKeyCount(), 0u);
  // The array keeps drawing from its own pool: growth fails there, then works once it has memory.
  EXPECT_FALSE(array->SlotForIndex(3, slot));
  EXPECT_EQ(array->GetSize(), 0u);
  arrayPool.failAt = 0;
  EXPECT_TRUE(array->SlotForIndex(3, slot));
  EXPECT_EQ(array->GetSize(), 4u);
}

TEST_F(ContainerPersistTest, DamagedStorageIsRefused) {
  // StrMap: base_handle, free head, key count, keys (owned, size, data, index), slot count, slots.
  auto map = [](i32 head, i32 keys, std::initializer_list<u8> keyBytes, i32 slots, std::initializer_list<u8> slotBytes) {
    Bytes b = {0xFF, 0xFF};
    auto i32le = [&](i32 v) {
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<u8>(static_cast<u32>(v) >> (8 * k)));
    };
    i32le(head);
    i32le(keys);
    b.insert(b.end(), keyBytes);
    i32le(slots);
    b.insert(b.end(), slotBytes);
    return b;
  };
  // A key "a" (owned 1, size 7, "a\0") naming value slot 0.
  const std::initializer_list<u8> keyA = {1, 0, 0, 0, 7, 0, 'a', 0, 0, 0, 0, 0};
  const std::initializer_list<u8> heldSlot = {1, 0, 0, 0, 0, 0};
  const std::initializer_list<u8> freeSlotToSelf = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(LoadStorage<CScriptStrMap>(map(-1, 1, keyA, 1, heldSlot)), nullptr);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"negative key count", map(-1, -1, {}, 0, {})},
      {"key beyond the slots", map(-1, 1, keyA, 0, {})},
      {"free list loops", map(0, 0, {}, 1, freeSlotToSelf)},
      {"free head out of range", map(5, 0, {}, 0, {})},
      {"free slot missing from the list", map(-1, 0, {}, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"key on a free slot", map(0, 1, keyA, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"owned byte 2", map(-1, 0, {}, 1, {2, 0, 0, 0})},
      {"slot count beyond the data", map(-1, 0, {}, 1000000, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(LoadStorage<CScriptStrMap>(c.bytes), nullptr);
  }
  // Arrays: at least the reserved slot, no more than the data holds.
  EXPECT_EQ(LoadStorage<CScriptIntArray>({0xFF, 0xFF, 0, 0, 0, 0}), ERR_INVALIDFORMAT);
  EXPECT_NE(LoadStorage<CScriptIntArray>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), nullptr);
  EXPECT_EQ(LoadStorage<CScriptStrArray>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), ERR_INVALIDFORMAT);
  // A saved handle already in use is refused.
  const TScriptContainerPtr<CScriptIntArray> holder = New<CScriptIntArray>();
  const Bytes taken = {static_cast<u8>(holder->handle), static_cast<u8>(holder->handle >> 8), 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(LoadStorage<CScriptIntArray>(taken), ERR_HANDLENOTFREE);
}

}  // namespace
}  // namespace vmtest

namespace compiler_test {
namespace {

// String elements through compiled scripts: every element reference is read
// (DEREF), written ("=") and passed to natives taking a str& (StrCat,
// ParseStr). String slots are 6 bytes while a str value on the stack is 8,
// so the last slot of a storage is the one a resolution with the stack size
// would miss.
TEST_F(ScriptCompilerTest, StringElementsResolveAtEveryPosition) {
  struct Case {
    const char* name;
    const char* declare;  // the container and how it is filled (3 elements)
    const char* element;  // the element under test
  };
  const Case cases[] = {
      {"StrArray first", "StrArray c;\nc.resize(3);\n", "c[0]"},
      {"StrArray middle", "StrArray c;\nc.resize(3);\n", "c[1]"},
      {"StrArray last", "StrArray c;\nc.resize(3);\n", "c[2]"},
      {"StrArray grown by index", "StrArray c;\nc[2] = \"z\";\n", "c[2]"},
      {"StrMap first", "StrMap c;\nc[\"a\"] = \"1\"; c[\"b\"] = \"2\"; c[\"c\"] = \"3\";\n", "c[\"a\"]"},
      {"StrMap middle", "StrMap c;\nc[\"a\"] = \"1\"; c[\"b\"] = \"2\"; c[\"c\"] = \"3\";\n", "c[\"b\"]"},
      {"StrMap last", "StrMap c;\nc[\"a\"] = \"1\"; c[\"b\"] = \"2\"; c[\"c\"] = \"3\";\n", "c[\"c\"]"},
      {"StrMap added by reading", "StrMap c;\nWrite(c[\"new\"] + \"<\");\n", "c[\"new\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string e = c.element;
    const std::string text = "// void\n" + std::string(c.declare) + e + " = \"v\";\nWrite(" + e + ");\nStrCat(" + e +
                             ", \"+\");\nWrite(" + e + ");\nWrite(ParseStr(\"f,rest\", " + e + "));\nWrite(" + e +
                             ");\nWrite(c.size());\n";
    std::string output, errors;
    EXPECT_EQ(ScriptRunText(g_ScriptVM, "t.vs", text.c_str(), std::vector<std::string>{}, 100000, output, errors), 0);
    EXPECT_EQ(errors, "");
    const bool added = std::string(c.name).ends_with("by reading");
    EXPECT_EQ(output, std::string(added ? "<\n" : "") + "v\nv+\nf\nrest\n" + (added ? "1" : "3") + "\n");
  }
}

// Every allocation of a container (its storage, growth by index, resize,
// copies, new keys) comes from the container pool: when the pool fails the
// Nth allocation the script stops there, as for any other allocation, and
// nothing it made is left behind. With enough memory it finishes as usual.
TEST_F(ScriptCompilerTest, ContainerAllocationFailureStopsTheScript) {
  struct Case {
    const char* name;
    const char* body;
    const char* output;
  };
  const Case cases[] = {
      {"IntArray grown by index", "IntArray a; int i;\nfor (i = 0; i < 100; i += 1) a[i] = i;\nWrite(a[99]);\n", "99\n"},
      {"IntArray resize and copy", "IntArray a, b;\na.resize(300); a[7] = 5;\nb = a;\nWrite(b[7] + b.size());\n",
       "305\n"},
      {"StrArray grown by index", "StrArray a; int i;\nfor (i = 0; i < 50; i += 1) a[i] = \"s\" + i;\nWrite(a[49]);\n",
       "s49\n"},
      {"StrMap keys", "StrMap m; int i;\nfor (i = 0; i < 40; i += 1) m[\"k\" + i] = \"v\";\nWrite(m.size());\n",
       "40\n"},
      {"StrMap copied", "StrMap m, n;\nm[\"a\"] = \"1\"; m[\"b\"] = \"2\";\nn = m;\nWrite(n[\"b\"]);\n", "2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("// void\n") + c.body;
    ScriptStrEmpty();  // made once, never freed: not counted as left behind
    const u32 liveBefore = g_ScriptHeap.GetLiveCount();
    u32 stops = 0;
    bool finished = false;
    for (u32 failAt = 1; failAt < 200 && !finished; ++failAt) {
      TTestFailingPool pool(failAt);
      g_ScriptHeap.SetContainerPool(&pool);
      std::string output, errors;
      const int status = ScriptRunText(g_ScriptVM, "t.vs", text.c_str(), std::vector<std::string>{}, 1000000, output,
                                       errors);
      g_ScriptHeap.SetContainerPool(nullptr);
      EXPECT_EQ(g_ScriptHeap.GetLiveCount(), liveBefore) << failAt;
      if (status == 0) {
        EXPECT_EQ(output, c.output);
        finished = true;
      } else {
        EXPECT_EQ(errors, "t.vs: stopped\n") << failAt;
        EXPECT_EQ(output, "") << failAt;
        ++stops;
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(stops, 0u);
  }
}

}  // namespace
}  // namespace compiler_test
