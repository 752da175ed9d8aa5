/*
 * Tests how destination locks are made around a map object from the points its entity supplies,
 * either by calling CreateDestLocks or by reading the object from XML. The points come from a fake
 * entity service that hands out whatever a test has put into HookPoints(). Locks() then collects
 * the results from the map itself in a fixed order, so that they can be compared with a table.
 */
#include "engine/world/CVXDestLock.h"

#include <optional>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/world/WorldFixture.h"
#include "zovm/file/CXmlReader.h"
#include "tests/engine/world/WorldFakes.h"

namespace world_test {
namespace {

// The points the fake entities hand out.
std::vector<TVXDestLockPoint>& HookPoints() {
  static std::vector<TVXDestLockPoint> points;
  return points;
}

u32 FakeDestLockPoints(CVXMapObj&, TVXDestLockPoint* out, u32 max) {
  // The caller's limit wins over the number of points, so the copy does not write past out.
  const u32 n = std::min(static_cast<u32>(HookPoints().size()), max);
  std::copy_n(HookPoints().begin(), n, out);
  return n;
}

class DestLockTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    classes->FindClass("House")->entity = &entity;
    lockClass = &AddClass(DEST_LOCK_CLASS, 0);
    entities.emplace(g_WorldEntities);
    // The list is static and would carry points from one test into the next.
    HookPoints().clear();
  }
  void TearDown() override {
    entities.reset();
    WorldTest::TearDown();
  }
  struct TLockPointEntities final : IVXWorldEntities {
    u32 EntityDestLockPoints(CVXMapObj& object, TVXDestLockPoint* out, u32 max) override {
      return FakeDestLockPoints(object, out, max);
    }
  };
  std::optional<TServiceScope<IVXWorldEntities, TLockPointEntities>> entities;
  // The locks on the map, by position.
  std::vector<CVXDestLock*> Locks() {
    TMapObjList found;
    map->FindObjectsInRect(found, map->GetBounds(), MAPOBJ_DEST_LOCK, nullptr, nullptr, -1);
    std::vector<CVXDestLock*> out;
    for (CVXMapObj* o : found) out.push_back(ObjectCast<CVXDestLock>(o));
    // Ordering by x and then y makes the expected tables independent of the order in which the map
    // finds the locks.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) {
      return a->Pos.x != b->Pos.x ? a->Pos.x < b->Pos.x : a->Pos.y < b->Pos.y;
    });
    return out;
  }

  TVXEntityDesc entity;
  CVXScriptClass* lockClass = nullptr;
};

TEST_F(DestLockTest, EntityPointsMakeFixedLocks) {
  struct TLock {
    TPoint pos;
    i32 radius;
  };
  struct Case {
    const char* name;
    TVXDestLockPoint point;
    std::vector<TLock> locks;
  };
  // The six points lie 60 degrees apart, 40 from the centre, in whole units: 40 * sin 60 = 34.6
  // gives 34. At the edge the ring around x = 20 has its leftmost point at 20 - 39 = -19, which is
  // dropped, while x = 0 is still on the map.
  const Case cases[] = {
      {"small", {{1000, 1000}, DEST_LOCK_POINT_SMALL}, {{{1000, 1000}, 20}}},
      {"middle", {{1000, 1000}, DEST_LOCK_POINT_MIDDLE}, {{{1000, 1000}, 40}}},
      {"large: a ring of six",
       {{2000, 2000}, DEST_LOCK_POINT_LARGE},
       {{{1961, 2000}, 40}, {{1980, 1966}, 40}, {{1981, 2034}, 40}, {{2019, 1966}, 40}, {{2020, 2034}, 40},
        {{2040, 2000}, 40}}},
      {"a ring at the map's edge loses what falls off",
       {{20, 1000}, DEST_LOCK_POINT_LARGE},
       {{{0, 966}, 40}, {{1, 1034}, 40}, {{39, 966}, 40}, {{40, 1034}, 40}, {{60, 1000}, 40}}},
      {"another kind", {{1000, 1000}, 7}, {}},
      {"outside the map", {{5000, 1000}, DEST_LOCK_POINT_SMALL}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each case keeps the locks of the case before out of the count.
    MakeMap(4096);
    HookPoints() = {c.point};
    CVXMapObj* house = NewObject("House");
    house->SetPosition({1000, 1000}, true, true);
    CreateDestLocks(*house);
    const std::vector<CVXDestLock*> locks = Locks();
    ASSERT_EQ(locks.size(), c.locks.size());
    for (size_t i = 0; i < locks.size(); ++i) {
      EXPECT_EQ(locks[i]->Pos, c.locks[i].pos);
      EXPECT_EQ(locks[i]->GetRadius(), c.locks[i].radius);
      EXPECT_EQ(locks[i]->GetOwner(), nullptr);
      EXPECT_EQ(locks[i]->GetScriptClass(), lockClass);
      EXPECT_EQ(locks[i]->handle < HANDLE_FIRST_ASYNC, true) << "synchronised";
    }
  }
}

// Reads one element's attributes into an object.
struct TReadXmlHandler : CXmlHandler {
  CVXMapObj* object = nullptr;
  TErrorId result = nullptr;
  // The callback returns nothing, so the error of ReadXml is kept for the test to check after
  // Parse.
  void OnStartElement(CXmlReader&, TXmlElement& e) override { result = object->ReadXml(e); }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}
};

TEST_F(DestLockTest, ReadingAnObjectMakesItsLocksOutsideTheEditor) {
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor);
    MakeMap(4096);
    TWorldModeScope mode(g_WorldMode);
    mode.impl.editor = editor;
    // The fake would give this point to the tree as well, so a total of one lock shows that the
    // missing entity stops it.
    HookPoints() = {{{1200, 1000}, DEST_LOCK_POINT_MIDDLE}};
    for (const char* name : {"House", "Tree"}) {  // a tree has no entity: no locks
      TReadXmlHandler handler;
      handler.object = NewObject(name);
      std::string text = "<scriptobj x=\"1000\" y=\"1000\"/>";
      CBufFile file(text.data(), static_cast<u32>(text.size()));
      CXmlReader reader(&handler, GetDefaultPtrPool(), false);
      ASSERT_EQ(reader.Parse(file, 64), nullptr);
      ASSERT_EQ(handler.result, nullptr);
    }
    EXPECT_EQ(Locks().size(), editor ? 0u : 1u);
  }
}

}  // namespace
}  // namespace world_test
