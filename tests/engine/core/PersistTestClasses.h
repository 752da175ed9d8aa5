#pragma once

// Small persistent classes that exercise every stream operation. Shared by the
// tests, the persist fuzzer and the persist benchmark.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "zovm/base/CPtrPool.h"

namespace persist_test {

// Numbers outside the program's own 11..90.
inline constexpr u16 NODE_NUMBER = 200;
inline constexpr u16 RECORD_NUMBER = 201;
inline constexpr u16 LIST_NUMBER = 202;
inline constexpr u16 LEAF_NUMBER = 203;

// Counts the nodes in existence, so tests can see that none is left behind.
struct TNodeCount {
  TNodeCount() { ++live; }
  TNodeCount(const TNodeCount&) { ++live; }
  TNodeCount& operator=(const TNodeCount&) = default;
  ~TNodeCount() { --live; }
  static inline int live = 0;
};

// A handle object with two references that do not own: graphs of nodes may
// share and loop. Nodes live in the handle table; DestroyHandleObjects ends them.
class CTestNode : public CHandleObject {
  ZV_CLASS(CTestNode, CHandleObject)

 public:
  CTestNode() = default;
  CTestNode(i32 newValue, std::string newName) : value(newValue), name(std::move(newName)) {
    HandleAllocSync(&handle, this);
  }

  void Persist(CVXPersistStream& stream) override {
    CVXPersistSection section(stream, "TestNode");
    CHandleObject::Persist(stream);
    stream.PersistInt(value, "value");
    stream.PersistString(name, "name");
    PersistObjPointer(first, stream, "first");
    PersistObjPointer(second, stream, "second");
  }

  i32 value = 0;
  std::string name;
  CTestNode* first = nullptr;
  CTestNode* second = nullptr;
  TNodeCount counted;
};

// One member of every primitive kind, in slot order.
class CTestRecord : public CVXPersistent {
  ZV_CLASS(CTestRecord, CVXPersistent)

 public:
  CTestRecord() = default;
  ~CTestRecord() override { GetDefaultPtrPool()->Free(text); }
  CTestRecord(const CTestRecord&) = delete;
  CTestRecord& operator=(const CTestRecord&) = delete;

  // Replaces the heap C string.
  void SetText(const char* value) {
    GetDefaultPtrPool()->Free(text);
    text = nullptr;
    if (!value) return;
    const u32 size = static_cast<u32>(std::char_traits<char>::length(value)) + 1;
    text = static_cast<char*>(GetDefaultPtrPool()->Alloc(size));
    std::char_traits<char>::copy(text, value, size);
  }

  void Persist(CVXPersistStream& stream) override {
    CVXPersistTag tag(stream, "Record");
    stream.PersistHandle(handleValue, "handle");
    stream.PersistPoint(x, y, "pos");
    stream.PersistRaw(raw, sizeof raw, "raw");
    stream.PersistString(label, "label");
    if (stream.loading) SetText(nullptr);
    stream.PersistCStr(text, "text");
    stream.PersistChar(c, "c");
    stream.PersistUChar(uc, "uc");
    stream.PersistUShort(us, "us");
    stream.PersistFloat(f, "f");
    stream.PersistInt(i, "i");
    stream.PersistUInt(ui, "ui");
    stream.PersistLong(l, "l");
  }

  THandle handleValue = 0;
  i32 x = 0;
  i32 y = 0;
  u8 raw[4] = {};
  std::string label;
  char* text = nullptr;
  i8 c = 0;
  u8 uc = 0;
  u16 us = 0;
  float f = 0;
  i32 i = 0;
  u32 ui = 0;
  i32 l = 0;
};

// The record of the golden tests: every field set to a telling value.
inline void FillSampleRecord(CTestRecord& r) {
  r.handleValue = 0x1234;
  r.x = 3;
  r.y = -4;
  const u8 raw[4] = {1, 2, 3, 4};
  std::char_traits<char>::copy(reinterpret_cast<char*>(r.raw), reinterpret_cast<const char*>(raw), 4);
  r.label = "ab";
  r.SetText("xyz");
  r.c = -1;
  r.uc = 255;
  r.us = 0xBEEF;
  r.f = 1.5f;
  r.i = -2;
  r.ui = 0xDEADBEEF;
  r.l = 0x01020304;
}

// A small object without a handle.
class CTestLeaf : public CVXPersistent {
  ZV_CLASS(CTestLeaf, CVXPersistent)

 public:
  void Persist(CVXPersistStream& stream) override {
    stream.PersistInt(a, "a");
    stream.PersistInt(b, "b");
    stream.PersistString(label, "label");
  }

  i32 a = 0;
  i32 b = 0;
  std::string label;
};

// Owns a counted list of leaves (null entries allowed).
class CTestList : public CVXPersistent {
  ZV_CLASS(CTestList, CVXPersistent)

 public:
  void Persist(CVXPersistStream& stream) override {
    CVXPersistSection section(stream, "List");
    u32 count = static_cast<u32>(items.size());
    stream.PersistUInt(count, "count");
    if (stream.loading) {
      // Each entry takes at least its two-byte reference.
      stream.CheckCount(count, 2);
      items.clear();
      items.resize(count);
    }
    for (auto& item : items) PersistOwnedPointer(item, stream, "item");
  }

  std::vector<std::unique_ptr<CTestLeaf>> items;
};

// A persistent class that has no class number.
class CTestUnregistered : public CVXPersistent {
  ZV_CLASS(CTestUnregistered, CVXPersistent)

 public:
  void Persist(CVXPersistStream& stream) override { stream.PersistInt(value, "value"); }
  i32 value = 7;
};

template <class T>
CVXPersistent* Make() {
  return new T();
}

inline void RegisterTestClasses(CVXClassRegistry& registry) {
  registry.Register(NODE_NUMBER, CTestNode::CLASS_ID, &Make<CTestNode>);
  registry.Register(RECORD_NUMBER, CTestRecord::CLASS_ID, &Make<CTestRecord>);
  registry.Register(LIST_NUMBER, CTestList::CLASS_ID, &Make<CTestList>);
  registry.Register(LEAF_NUMBER, CTestLeaf::CLASS_ID, &Make<CTestLeaf>);
}

// Destroys every object in the handle table (as a game's teardown does).
inline void DestroyHandleObjects() {
  for (u32 h = 0; h < HANDLE_NONE; ++h) delete HandleGet(static_cast<THandle>(h));
}

}  // namespace persist_test
