// The store bin: what each operation leaves in it, the lookup by name and
// class, its save, and the map's destruction deleting what it still holds.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/world/WorldLoadState.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

namespace scriptobj_test {
namespace {

class StoreBinTest : public ScriptObjTest {
 public:
  void TearDown() override {
    ClearStoreBin();
    ScriptObjTest::TearDown();
  }
  static std::vector<THandle> Bin() {
    return {g_ScriptObjStoreBin.handles.begin(), g_ScriptObjStoreBin.handles.end()};
  }
};

TEST_F(StoreBinTest, OperationsPruneDeadAndStaleEntries) {
  struct TStoreBinCase {
    const char* name;
    // Works on the objects a, b, c; answers the expected bin.
    std::function<std::vector<CVXScriptObj*>(CVXScriptObj*, CVXScriptObj*, CVXScriptObj*)> run;
  };
  const TStoreBinCase cases[] = {
      {"add keeps the order", [](auto a, auto b, auto) {
         AddToStoreBin(*b);
         AddToStoreBin(*a);
         return std::vector{b, a};
       }},
      {"adding twice keeps one entry", [](auto a, auto b, auto) {
         AddToStoreBin(*a);
         AddToStoreBin(*b);
         AddToStoreBin(*a);
         return std::vector{a, b};
       }},
      {"remove takes the object out", [](auto a, auto b, auto c) {
         AddToStoreBin(*a);
         AddToStoreBin(*b);
         AddToStoreBin(*c);
         RemoveFromStoreBin(*b);
         RemoveFromStoreBin(*b);
         return std::vector{a, c};
       }},
      {"a dead object goes at the next operation", [](auto a, auto b, auto c) {
         AddToStoreBin(*a);
         AddToStoreBin(*b);
         (void)a->Damage(a->health + 1);
         EXPECT_EQ(g_ScriptObjStoreBin.handles.size(), 2u);
         AddToStoreBin(*c);
         return std::vector{b, c};
       }},
      {"a deleted object's handle goes", [](auto a, auto b, auto c) {
         AddToStoreBin(*a);
         AddToStoreBin(*b);
         delete b;
         RemoveFromStoreBin(*c);
         return std::vector{a};
       }},
  };
  for (const TStoreBinCase& c : cases) {
    SCOPED_TRACE(c.name);
    CVXScriptObj* objects[] = {Make("Guard", 0, g_NoPoint), Make("Soldier", 1, g_NoPoint), Make("Guard")};
    std::vector<THandle> want;
    for (CVXScriptObj* object : c.run(objects[0], objects[1], objects[2])) want.push_back(object->handle);
    EXPECT_EQ(Bin(), want);
    ClearStoreBin();
  }
}

TEST_F(StoreBinTest, FindPrefersTheNameThenTheLastOfTheClass) {
  CVXScriptObj* like = Make("Guard");
  CVXScriptObj* first = Make("Guard", 0, g_NoPoint);
  CVXScriptObj* named = Make("Soldier", 0, g_NoPoint);
  CVXScriptObj* later = Make("Guard", 0, g_NoPoint);
  ASSERT_EQ(named->SetName("hero_copy"), 1);
  EXPECT_EQ(FindInStoreBin(*like, "hero_copy"), nullptr);  // nothing stored yet
  for (CVXScriptObj* object : {first, named, later}) AddToStoreBin(*object);
  EXPECT_EQ(FindInStoreBin(*like, "hero_copy"), named);
  EXPECT_EQ(FindInStoreBin(*like, "nobody"), later);
  CVXScriptObj* sentry = Make("Sentry");
  EXPECT_EQ(FindInStoreBin(*sentry, "nobody"), nullptr);
  // The later one dead: the earlier one of the class answers.
  (void)later->Damage(later->health + 1);
  EXPECT_EQ(FindInStoreBin(*like, "nobody"), first);
}

TEST_F(StoreBinTest, SavedObjectsComeBackInOrderUnderTheirNewHandles) {
  CVXScriptObj* soldier = Make("Soldier", 2, g_NoPoint);
  CVXScriptObj* guard = Make("Guard", 1, g_NoPoint);
  ASSERT_EQ(guard->SetName("keeper"), 1);
  AddToStoreBin(*soldier);
  AddToStoreBin(*guard);
  const Bytes saved = PersistSave([](CVXPersistStream& stream) { PersistStoreBin(stream); });
  // A game without them loads the save.
  ClearStoreBin();
  AddToStoreBin(*Make("Sentry"));
  DestroyObjects();
  {
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(saved, [](CVXPersistStream& stream) { PersistStoreBin(stream); }), nullptr);
  }
  const std::vector<THandle> bin = Bin();
  ASSERT_EQ(bin.size(), 2u);
  std::vector<CVXScriptObj*> loaded;
  for (THandle handle : bin) {
    loaded.push_back(ObjectCast<CVXScriptObj>(HandleGet(handle)));
    ASSERT_NE(loaded.back(), nullptr);
    made.emplace_back(handle, loaded.back());
  }
  EXPECT_EQ(loaded[0]->GetScriptClass()->name, "Soldier");
  EXPECT_EQ(loaded[0]->GetPlayerIndex(), 2);
  EXPECT_EQ(loaded[1]->GetScriptClass()->name, "Guard");
  EXPECT_EQ(loaded[1]->GetName(), "keeper");
  EXPECT_EQ(FindInStoreBin(*loaded[0], "keeper"), loaded[1]);
  // Saved again, the same bytes.
  EXPECT_EQ(PersistSave([](CVXPersistStream& stream) { PersistStoreBin(stream); }), saved);
}

TEST_F(StoreBinTest, ALoadedBinHoldsEachObjectOnceAndNoEmptyEntry) {
  // Objects made as a load makes them run no scripts: the saves are also the
  // seeds of the saved-bin fuzzer, whose classes have none.
  std::optional<CLoadingSavedGameScope> noScripts(std::in_place);
  CVXScriptObj* soldier = Make("Soldier", 2, g_NoPoint);
  const auto saveBin = [](CVXPersistStream& stream) { PersistStoreBin(stream); };
  // A bin written with a repeat (the second entry refers to the first object).
  g_ScriptObjStoreBin.handles.push_back(soldier->handle);
  g_ScriptObjStoreBin.handles.push_back(soldier->handle);
  const Bytes twice = PersistSave(saveBin);
  // Two entries whose second names no object: the count, both placeholders,
  // the object of a one-entry save, then a null reference.
  ClearStoreBin();
  soldier = Make("Soldier", 2, g_NoPoint);
  AddToStoreBin(*soldier);
  const Bytes once = PersistSave(saveBin);
  const Bytes none = PersistSave([](CVXPersistStream& stream) {
    CVXScriptObj* nothing = nullptr;
    PersistObjPointer(nothing, stream, "store_bin_obj");
  });
  Bytes withEmpty = {2, 0, 0, 0, once[4], once[5], 0xFF, 0xFF};
  withEmpty.insert(withEmpty.end(), once.begin() + 6, once.end());
  withEmpty.insert(withEmpty.end(), none.begin(), none.end());
  AddToStoreBin(*Make("Guard", 5, g_NoPoint));
  const Bytes two = PersistSave(saveBin);
  if (std::getenv("ZV_WRITE_CORPUS")) {
    for (const auto& [name, seed] :
         {std::pair{"repeat.sav", &twice}, {"empty_entry.sav", &withEmpty}, {"two.sav", &two}}) {
      std::ofstream(SourceDir() + "/fuzz/corpus/storebinsave/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed->data()), static_cast<std::streamsize>(seed->size()));
    }
  }
  noScripts.reset();
  ClearStoreBin();
  DestroyObjects();

  for (const Bytes& bytes : {twice, withEmpty}) {
    {
      CLoadingSavedGameScope loading;
      ASSERT_EQ(PersistLoad(bytes, saveBin), nullptr);
    }
    const std::vector<THandle> bin = Bin();
    ASSERT_EQ(bin.size(), 1u);
    auto* loaded = ObjectCast<CVXScriptObj>(HandleGet(bin[0]));
    ASSERT_NE(loaded, nullptr);
    made.emplace_back(bin[0], loaded);
    EXPECT_EQ(loaded->GetPlayerIndex(), 2);
    // Taken out once, it is out.
    RemoveFromStoreBin(*loaded);
    EXPECT_TRUE(Bin().empty());
    DestroyObjects();
  }
}

TEST_F(StoreBinTest, ARefusedLoadLeavesNothingBehind) {
  // A live object whose handle a broken save names as a placeholder: the
  // bin must not keep it (the map's end would delete it).
  const THandle live = Make("Soldier", 0, g_NoPoint)->handle;
  const auto lo = static_cast<u8>(live & 0xFF);
  const auto hi = static_cast<u8>(live >> 8);
  // "count" -1, a count beyond the bytes left, and one entry whose object is cut off.
  for (const Bytes& bytes : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0x00, 0x00, 0x01, 0x00, 0x01, 0x00},
                             Bytes{0x01, 0x00, 0x00, 0x00, lo, hi}}) {
    EXPECT_NE(PersistLoad(bytes, [](CVXPersistStream& stream) { PersistStoreBin(stream); }), nullptr);
    EXPECT_TRUE(Bin().empty());
  }
}

// The script functions as the game's script machine compiles and runs them.
TEST_F(StoreBinTest, ScriptsPutObjectsInAndTakeThemOut) {
  const THandle a = Make("Soldier", 0, g_NoPoint)->handle;
  const THandle b = Make("Guard", 0, g_NoPoint)->handle;
  const struct {
    const char* what;
    const char* text;
    THandle object;
    std::vector<THandle> bin;  // after the step
  } steps[] = {
      {"in twice: one entry", "o.AddToStoreBin(); o.AddToStoreBin(); return 1;", a, {a}},
      {"another after it", "o.AddToStoreBin(); return 1;", b, {a, b}},
      {"out", "o.RemoveFromStoreBin(); return 1;", a, {b}},
      {"out again: nothing to take", "o.RemoveFromStoreBin(); return 1;", a, {b}},
      {"an invalid object changes nothing", "o.AddToStoreBin(); o.RemoveFromStoreBin(); return 1;", HANDLE_NONE, {b}},
      {"back in, behind the other", "o.AddToStoreBin(); return 1;", a, {b, a}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(RunObjIntScript(step.text, step.object), 1);
    EXPECT_EQ(Bin(), step.bin);
  }
}

TEST_F(StoreBinTest, ThrowawayMapsLeaveTheBinAlone) {
  // Map info, the map scene and previews make maps of their own, current
  // while they read and dropped before or after they stop being current.
  CVXScriptObj* first = Make("Soldier", 0, g_NoPoint);
  CVXScriptObj* second = Make("Guard", 0, g_NoPoint);
  AddToStoreBin(*first);
  AddToStoreBin(*second);
  const std::vector<THandle> stored = Bin();
  CVXMap* const gameMap = g_CurrentMap;
  for (const bool currentWhenDropped : {false, true}) {
    SCOPED_TRACE(currentWhenDropped ? "dropped while current" : "dropped after it stopped being current");
    auto throwaway = std::make_unique<CVXMap>(2048);
    g_CurrentMap = throwaway.get();
    if (!currentWhenDropped) g_CurrentMap = nullptr;
    throwaway.reset();
    g_CurrentMap = gameMap;
    EXPECT_EQ(Bin(), stored);
    EXPECT_EQ(HandleGet(stored[0]), first);
    EXPECT_EQ(HandleGet(stored[1]), second);
  }
  // The map the objects were stored on still takes them with it.
  g_CurrentMap = nullptr;
  map.reset();
  EXPECT_TRUE(Bin().empty());
  for (THandle handle : stored) EXPECT_EQ(HandleGet(handle), nullptr) << handle;
}

TEST_F(StoreBinTest, TheMapsDestructionDeletesWhatTheBinHolds) {
  CVXScriptObj* onMap = Make("Guard");
  CVXScriptObj* offMap = Make("Soldier", 0, g_NoPoint);
  CVXScriptObj* dead = Make("Guard", 0, g_NoPoint);
  const THandle handles[] = {onMap->handle, offMap->handle, dead->handle};
  AddToStoreBin(*offMap);
  AddToStoreBin(*dead);
  (void)dead->Damage(dead->health + 1);
  g_CurrentMap = nullptr;
  map.reset();
  EXPECT_TRUE(Bin().empty());
  // The cells deleted the object on the map, the bin the two off it (the
  // dead one too: no operation pruned it before).
  for (THandle handle : handles) EXPECT_EQ(HandleGet(handle), nullptr) << handle;
}

}  // namespace
}  // namespace scriptobj_test
