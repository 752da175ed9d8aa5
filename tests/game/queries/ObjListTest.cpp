#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/queries/ObjList.h"
#include "tests/engine/core/PersistBytes.h"

namespace {


Bytes Save(ObjList& list) {
  return PersistSave([&](CVXPersistStream& s) { list.Persist(s); });
}

TErrorId Load(ObjList& list, const Bytes& bytes) {
  return PersistLoad(bytes, [&](CVXPersistStream& s) { list.Persist(s); });
}

TEST(ObjListTest, PersistWritesCountHandlesOwnedAndRefcountInOrder) {
  ObjList list;
  list.handles = {5, 7, 5};
  list.owned = 1;
  list.refcount = 2;
  const Bytes expected = {3, 0, 0, 0, 5, 0, 7, 0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  const Bytes bytes = Save(list);
  EXPECT_EQ(bytes, expected);

  ObjList loaded;
  loaded.handles = {9};
  ASSERT_EQ(Load(loaded, bytes), nullptr);
  EXPECT_EQ(loaded.handles, (std::deque<THandle>{5, 7, 5}));
  EXPECT_EQ(loaded.owned, 1);
  EXPECT_EQ(loaded.refcount, 2);
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(ObjListTest, CountBeyondTheBytesLeftFailsBeforeAllocating) {
  ObjList list;
  EXPECT_EQ(Load(list, {0xFF, 0xFF, 0xFF, 0x7F, 1, 0}), ERR_READFAIL);
}

TEST(ObjListTest, ReleaseFreesOnlyUnownedListsAtZero) {
  auto* list = new ObjList;
  list->refcount = 2;
  EXPECT_TRUE(list->Release());
  EXPECT_FALSE(list->Release());  // freed: ASan reports a leak otherwise

  ObjList owned;
  owned.owned = 1;
  owned.refcount = 1;
  EXPECT_TRUE(owned.Release());
  EXPECT_EQ(owned.refcount, 0);
}

TEST(ObjListTest, AddListAppendsOnlyHandlesNotYetHeld) {
  struct Case {
    const char* name;
    std::deque<THandle> list, other, want;
  };
  const Case cases[] = {
      {"a handle twice in the other list comes once", {4}, {3, 3, 4}, {4, 3}},
      {"into an empty list", {}, {9, 8, 9}, {9, 8}},
      {"duplicates already held stay", {1, 1}, {1, 2}, {1, 1, 2}},
      {"nothing to add", {1, 2}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjList list, other;
    list.handles = c.list;
    other.handles = c.other;
    list.AddList(other);
    EXPECT_EQ(list.handles, c.want);
    EXPECT_TRUE(c.want.empty() || list.Contains(c.want.back()));
    EXPECT_FALSE(list.Contains(77));
  }
  ObjList self;
  self.handles = {5, 6, 5};
  self.AddList(self);
  EXPECT_EQ(self.handles, (std::deque<THandle>{5, 6, 5}));
}

}  // namespace

namespace {

// The list operations written as plain scans over a vector: what the
// indexed list must answer, step for step.
struct TRefList {
  std::vector<THandle> items;

  bool Contains(THandle h) const { return std::find(items.begin(), items.end(), h) != items.end(); }
  void Add(THandle h) {
    if (!Contains(h)) items.push_back(h);
  }
  bool Remove(THandle h) {
    auto at = std::find(items.begin(), items.end(), h);
    if (at == items.end()) return false;
    items.erase(at);
    return true;
  }
  void AddList(const TRefList& other) {
    const std::vector<THandle> snapshot = other.items;
    for (THandle h : snapshot) Add(h);
  }
  void RemoveList(const TRefList& other) {
    const std::vector<THandle> snapshot = other.items;
    for (THandle h : snapshot) Remove(h);
  }
};

void ExpectSame(const ObjList& list, const TRefList& ref, std::mt19937& random) {
  ASSERT_TRUE(std::equal(list.handles.begin(), list.handles.end(), ref.items.begin(), ref.items.end()));
  // Probes: held handles, likely-absent ones, the edges of the handle range.
  std::vector<THandle> probes = {0, 1, 63, 64, 0xFFFE, 0xFFFF, static_cast<THandle>(random() % 300)};
  if (!ref.items.empty()) probes.push_back(ref.items[random() % ref.items.size()]);
  for (THandle h : probes) ASSERT_EQ(list.Contains(h), ref.Contains(h)) << "handle " << h;
}

}  // namespace

// Long random runs of every change to two lists, checked after each step
// against plain scans: contents, order and answers stay the same whether the
// membership index exists, is kept up to date, dropped or rebuilt, while the
// lists grow past the indexing size and shrink below it again.
TEST(ObjListTest, IndexedListsAnswerAsPlainScans) {
  std::mt19937 random(2718);
  int crossings = 0;
  for (int run = 0; run < 3; ++run) {
    bool above[2] = {false, false};
    SCOPED_TRACE(run);
    ObjList lists[2];
    TRefList refs[2];
    // Mostly a few hundred handles, so that they repeat; sometimes any.
    auto pick = [&] {
      return static_cast<THandle>(random() % 8 == 0 ? random() % 0x10000 : random() % 300);
    };
    for (int step = 0; step < 2400; ++step) {
      // Phases of growing and shrinking carry the sizes across the threshold
      // both ways several times.
      const bool growing = (step / 200) % 2 == 0;
      const u32 which = random() % 2;
      ObjList& list = lists[which];
      TRefList& ref = refs[which];
      ObjList& other = random() % 5 == 0 ? list : lists[1 - which];
      TRefList& otherRef = &other == &list ? ref : refs[1 - which];
      const u32 op = random() % 16;
      const THandle h = pick();
      SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
      switch (op) {
        case 0:
        case 1:
        case 2:
          if (growing) {
            list.handles.push_back(h);
            ref.items.push_back(h);
          } else {
            ASSERT_EQ(list.Remove(h), ref.Remove(h));
          }
          break;
        case 3:
        case 4:
          if (growing) {
            list.Add(h);
            ref.Add(h);
          } else if (!ref.items.empty()) {
            const THandle held = ref.items[random() % ref.items.size()];
            ASSERT_EQ(list.Remove(held), ref.Remove(held));
          }
          break;
        case 5:
          if (growing) {
            list.AddList(other);
            ref.AddList(otherRef);
          } else {
            list.RemoveList(other);
            ref.RemoveList(otherRef);
          }
          break;
        case 6:
          ASSERT_EQ(list.Remove(h), ref.Remove(h));
          break;
        case 7:
          if (growing) {
            list.handles.push_back(h);
            ref.items.push_back(h);
          } else if (!ref.items.empty()) {
            list.handles.pop_front();
            ref.items.erase(ref.items.begin());
          }
          break;
        case 8:
          if (growing) {
            list.Add(h);
            ref.Add(h);
          } else if (!ref.items.empty()) {
            list.handles.pop_back();
            ref.items.pop_back();
          }
          break;
        case 9: {
          if (growing) break;
          // A ClearDead-like filter.
          const THandle mod = static_cast<THandle>(5 + random() % 20);
          auto dead = [mod](THandle x) { return x % mod == 0; };
          list.handles.EraseIf(dead);
          ref.items.erase(std::remove_if(ref.items.begin(), ref.items.end(), dead), ref.items.end());
          break;
        }
        case 10:
          if (!ref.items.empty()) {
            // A write in place, then a ranged erase.
            const size_t at = random() % ref.items.size();
            list.handles.Set(at, h);
            ref.items[at] = h;
            if (growing) break;
            const size_t first = random() % ref.items.size();
            const size_t last = first + random() % (ref.items.size() - first + 1);
            list.handles.erase(list.handles.cbegin() + static_cast<std::ptrdiff_t>(first),
                               list.handles.cbegin() + static_cast<std::ptrdiff_t>(last));
            ref.items.erase(ref.items.begin() + static_cast<std::ptrdiff_t>(first),
                            ref.items.begin() + static_cast<std::ptrdiff_t>(last));
          }
          break;
        case 11: {
          const size_t at = ref.items.empty() ? 0 : random() % (ref.items.size() + 1);
          list.handles.insert(list.handles.cbegin() + static_cast<std::ptrdiff_t>(at), h);
          ref.items.insert(ref.items.begin() + static_cast<std::ptrdiff_t>(at), h);
          list.handles.push_front(h);
          ref.items.insert(ref.items.begin(), h);
          break;
        }
        case 12:
          if (&other != &list && random() % 4 == 0) {
            list.handles = other.handles;
            ref.items = otherRef.items;
          }
          break;
        case 13:
          if (random() % 30 == 0) {
            list.Clear();
            ref.items.clear();
          }
          break;
        case 14: {
          // Through a save and a load into a list that held something else.
          const Bytes bytes = Save(list);
          ObjList loaded;
          loaded.handles = {1, 2, 3};
          ASSERT_TRUE(loaded.Contains(2));
          ASSERT_EQ(Load(loaded, bytes), nullptr);
          ExpectSame(loaded, ref, random);
          list.handles = loaded.handles;
          break;
        }
        default: {
          // A copy made from the queue keeps answering like the list.
          ObjList copy;
          copy.handles = list.handles.Queue();
          ExpectSame(copy, ref, random);
          break;
        }
      }
      ExpectSame(list, ref, random);
      if (HasFatalFailure()) return;
      const size_t size = ref.items.size();
      if (size >= TObjListHandles::INDEX_MIN_SIZE) above[which] = true;
      if (above[which] && size < TObjListHandles::INDEX_MIN_SIZE / 2) {
        above[which] = false;
        ++crossings;
      }
    }
  }
  // The runs did carry the lists over the threshold and back.
  EXPECT_GE(crossings, 8) << crossings;
}

// Reading a long list's elements keeps its membership index: a loop that
// reads each element and asks the list about it stays a lookup per step
// instead of a rebuild per step.
TEST(ObjListTest, ReadsKeepTheMembershipIndex) {
  ObjList list;
  for (THandle h = 0; h < 200; ++h) list.handles.push_back(static_cast<THandle>(h * 3));
  ASSERT_TRUE(list.Contains(3));
  ASSERT_TRUE(list.handles.HasIndex());
  TObjListHandles& handles = list.handles;
  THandle sum = 0;
  for (size_t i = 0; i < handles.size(); ++i) {
    const THandle h = handles[i];
    EXPECT_TRUE(list.Contains(h));
    sum = static_cast<THandle>(sum + h);
  }
  for (THandle h : handles) sum = static_cast<THandle>(sum + h);
  sum = static_cast<THandle>(sum + handles.front() + handles.back() + *handles.begin());
  EXPECT_TRUE(handles.HasIndex());
  // A write in place keeps the index right.
  handles.Set(0, 1);
  EXPECT_TRUE(handles.HasIndex());
  EXPECT_TRUE(list.Contains(1));
  EXPECT_FALSE(list.Contains(0));
  EXPECT_NE(sum, 1);
}
