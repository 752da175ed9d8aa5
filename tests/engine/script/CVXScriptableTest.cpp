#include "engine/script/CVXScriptable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "tests/engine/script/ScriptThreadFixture.h"
#include "tests/support/BuildPaths.h"

namespace script_test {
namespace {

using TEnd = CTestScriptable::TEnd;
using TSlice = CTestScriptable::TSlice;

constexpr char BUSY_TEXT[] = "int n = 0;\nwhile (1) n += 1;\n";

using CVXScriptableTest = ScriptThreadTest;

std::vector<u32> SliceTimes(const CTestScriptable& object) {
  std::vector<u32> times;
  for (const TSlice& s : object.slices) times.push_back(s.time);
  return times;
}

std::vector<i32> Values(const std::vector<TOut>& outputs) {
  std::vector<i32> values;
  for (const TOut& o : outputs) values.push_back(o.value);
  return values;
}

TEST_F(CVXScriptableTest, SleepThenIntervalWithTheSliceBudget) {
  static_assert(SCRIPT_THREAD_ID_BASE == 79328445u);
  Compile("Sleeper", "int i = 0;\nSleep(300);\nwhile (1) i += 1;\n");
  CTestScriptable* object = AddObject(4);
  ASSERT_EQ(object->StartScript(2, "Sleeper", 0, 100), nullptr);
  ASSERT_NE(object->FindThread(SCRIPT_THREAD_ID_BASE + 2), nullptr);
  EXPECT_TRUE(object->IsThreadRunning(2));
  EXPECT_EQ(object->GetThreadData(2)->GetIdentity(), std::string("Sleeper"));
  EXPECT_EQ(object->GetThreadData(2)->interval, 100);

  AdvanceTo(650);
  EXPECT_EQ(SliceTimes(*object), (std::vector<u32>{0, 300, 400, 500, 600}));
  // Every slice after the sleep spends the whole budget and not one more.
  for (size_t n = 1; n < object->slices.size(); ++n) EXPECT_EQ(object->slices[n].executed, SCRIPT_SLICE_BUDGET);
  EXPECT_LT(object->slices[0].executed, 100u);
  EXPECT_EQ(g_CurrentScriptable, nullptr);
  EXPECT_EQ(g_CurrentScriptSlot, -1);
}

TEST_F(CVXScriptableTest, FinishedAndStoppedScriptsEndInTheirTick) {
  Compile("Once", "Out(1);");
  Compile("Stops", "Out(2);\nKillScript();\nOut(3);");
  CTestScriptable* object = AddObject(4);
  ASSERT_EQ(object->StartScript(0, "Once", 5, 100), nullptr);
  ASSERT_EQ(object->StartScript(1, "Stops", 5, 100), nullptr);
  AdvanceTo(5);
  EXPECT_EQ(object->ends, (std::vector<TEnd>{{0, 0}, {1, 1}}));
  EXPECT_EQ(Values(Outputs()), (std::vector<i32>{1, 2}));
  EXPECT_EQ(object->GetThreadData(0), nullptr);
  EXPECT_EQ(object->GetThreadData(1), nullptr);
  EXPECT_EQ(object->GetThreadTableCount(), 0u);
}

TEST_F(CVXScriptableTest, KillThreadNotifiesOnlyWhenAsked) {
  Compile("Busy", BUSY_TEXT);
  CTestScriptable* object = AddObject(2);
  ASSERT_EQ(object->StartScript(0, "Busy", 0, 100), nullptr);
  ASSERT_EQ(object->StartScript(1, "Busy", 0, 100), nullptr);
  const THandle stack = object->GetThreadData(0)->interpreter->GetStackHandle();
  ASSERT_NE(HandleGet(stack), nullptr);
  EXPECT_EQ(object->KillThread(0, 0, 0), 0);
  EXPECT_EQ(HandleGet(stack), nullptr);  // the interpreter went with the thread
  EXPECT_TRUE(object->ends.empty());
  EXPECT_EQ(object->KillThread(1, 1, 1), 7);
  EXPECT_EQ(object->ends, (std::vector<TEnd>{{1, 1}}));
  EXPECT_EQ(object->GetThreadTableCount(), 0u);
  // Slots outside the object are not script slots: nothing happens.
  EXPECT_EQ(object->KillThread(-1, 1, 0), 0);
  EXPECT_EQ(object->KillThread(2, 1, 0), 0);
  EXPECT_EQ(object->ends.size(), 1u);
}

TEST_F(CVXScriptableTest, SuspendedThreadsWaitForResume) {
  Compile("Waits", "Out(1);\nSuspend();\nOut(2);");
  Compile("Busy", BUSY_TEXT);
  CTestScriptable* object = AddObject(2);
  ASSERT_EQ(object->StartScript(0, "Waits", 0, 100), nullptr);
  ASSERT_EQ(object->StartScript(1, "Busy", 0, 100), nullptr);
  AdvanceTo(10);
  // The latent call answered 3: the thread stays, off the schedule.
  EXPECT_FALSE(object->IsThreadRunning(0));
  ASSERT_NE(object->GetThreadData(0), nullptr);
  EXPECT_TRUE(object->IsThreadSuspended(SCRIPT_THREAD_ID_BASE));

  object->SuspendThread(1);
  const size_t busySlices = object->slices.size();
  AdvanceTo(500);
  EXPECT_EQ(Values(Outputs()), (std::vector<i32>{1}));
  EXPECT_EQ(object->slices.size(), busySlices);

  object->ResumeThread(0);
  object->ResumeThread(1);
  EXPECT_TRUE(object->IsThreadRunning(0));
  AdvanceTo(550);
  ASSERT_EQ(Outputs().size(), 2u);
  EXPECT_EQ(Outputs()[1], (TOut{500, 2}));
  EXPECT_EQ(object->ends, (std::vector<TEnd>{{0, 0}}));
  EXPECT_EQ(SliceTimes(*object).back(), 500u);
}

TEST_F(CVXScriptableTest, AClassThatTakesOverTheSliceDecidesAboutTheThread) {
  Compile("Busy", BUSY_TEXT);
  CTestScriptable* object = AddObject(1);
  object->afterAnswer = 1;
  ASSERT_EQ(object->StartScript(0, "Busy", 0, 100), nullptr);
  AdvanceTo(300);
  // Not re-armed by the class: gone after its one slice, without OnScriptEnd.
  EXPECT_EQ(object->slices.size(), 1u);
  EXPECT_EQ(object->GetThreadData(0), nullptr);
  EXPECT_TRUE(object->ends.empty());
}

TEST_F(CVXScriptableTest, FindFreeThreadSlot) {
  Compile("Busy", BUSY_TEXT);
  CTestScriptable* object = AddObject(32);
  ASSERT_EQ(object->StartScript(3, "Busy", 0, 100), nullptr);
  ASSERT_EQ(object->StartScript(4, "Busy", 0, 100), nullptr);
  i32 slot = -1;
  EXPECT_TRUE(object->FindFreeThreadSlot(&slot, 3, -1));
  EXPECT_EQ(slot, 5);
  EXPECT_TRUE(object->FindFreeThreadSlot(&slot, 0, -1));
  EXPECT_EQ(slot, 0);
  slot = -1;
  EXPECT_FALSE(object->FindFreeThreadSlot(&slot, 3, 4));
  EXPECT_FALSE(object->FindFreeThreadSlot(&slot, 40, -1));
  EXPECT_EQ(slot, -1);
}

TEST_F(CVXScriptableTest, StartFailuresScheduleNothing) {
  Compile("Busy", BUSY_TEXT);
  Compile("Takes", "Out(n);", "void, int n");
  CTestScriptable* object = AddObject(2);
  EXPECT_EQ(object->StartScript(0, "Nobody", 0, 100), ERR_NOTFOUND);
  EXPECT_EQ(object->StartScript(-1, "Busy", 0, 100), ERR_BADPARAMS);
  EXPECT_EQ(object->StartScript(2, "Busy", 0, 100), ERR_BADPARAMS);
  EXPECT_EQ(object->StartBlock(0, nullptr, false, 0, 100), ERR_BADPARAMS);
  EXPECT_EQ(object->StartScript(0, "Takes", 0, 100), ERR_BADPARAMS);
  EXPECT_EQ(object->GetThreadTableCount(), 0u);
  ASSERT_EQ(object->StartScript(0, "Takes", 0, 100, {TScriptArg::Int(12)}), nullptr);
  AdvanceTo(1);
  EXPECT_EQ(Values(Outputs()), (std::vector<i32>{12}));
}

TEST_F(CVXScriptableTest, ReplacingASlotEndsItsOldThread) {
  Compile("Busy", BUSY_TEXT);
  Compile("Other", "Out(5);");
  CTestScriptable* object = AddObject(2);
  ASSERT_EQ(object->StartScript(0, "Busy", 0, 100), nullptr);
  AdvanceTo(0);
  const THandle oldStack = object->GetThreadData(0)->interpreter->GetStackHandle();
  ASSERT_EQ(object->StartScript(0, "Other", 20, 100), nullptr);
  EXPECT_EQ(HandleGet(oldStack), nullptr);
  EXPECT_EQ(object->GetThreadTableCount(), 1u);
  EXPECT_TRUE(object->ends.empty());
  AdvanceTo(100);
  EXPECT_EQ(Outputs(), (std::vector<TOut>{{20, 5}}));
  EXPECT_EQ(object->ends, (std::vector<TEnd>{{0, 0}}));
}

TEST_F(CVXScriptableTest, ASliceMayReplaceOrKillItsOwnSlot) {
  Compile("Replaces", "Out(1);\nRestart();\nOut(2);");
  Compile("after", "Out(3);");
  Compile("Kills", "Out(4);\nKillMe();\nOut(5);");
  CTestScriptable* object = AddObject(3);
  ASSERT_EQ(object->StartScript(1, "Replaces", 0, 100), nullptr);
  ASSERT_EQ(object->StartScript(2, "Kills", 0, 100), nullptr);
  AdvanceTo(50);
  // The replaced slice runs to its end, its successor 10 later; the killed
  // one stops at the native that killed it and reports once.
  EXPECT_EQ(Outputs(), (std::vector<TOut>{{0, 1}, {0, 2}, {0, 4}, {10, 3}}));
  EXPECT_EQ(object->ends, (std::vector<TEnd>{{2, 1}, {1, 0}}));
  EXPECT_EQ(object->GetThreadTableCount(), 0u);
}

TEST_F(CVXScriptableTest, OwnedBlocksGoWithTheirThread) {
  i32 size = 0;
  TScriptBlock* block = ScriptCompile("Out(8);", "void", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_GT(size, static_cast<i32>(SCRIPT_BLOCK_HEADER_SIZE));
  CTestScriptable* object = AddObject(1);
  ASSERT_EQ(object->StartBlock(0, block, true, 0, 100), nullptr);
  EXPECT_EQ(object->GetThreadData(0)->GetIdentity(), nullptr);
  EXPECT_TRUE(object->GetThreadData(0)->interpreter->OwnsBlock());
  AdvanceTo(1);  // ends; the sanitizer sees the block freed with it
  EXPECT_EQ(Values(Outputs()), (std::vector<i32>{8}));
}

// ---------------------------------------------------------------- save and load

class ScriptableSaveTest : public ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    Compile("Counter", COUNTER_TEXT, "void, int id");
    Compile("Loud", LOUD_TEXT);
    Compile("Waiter", WAITER_TEXT);
  }

  // Two objects, five threads: two share the block of "Counter", one runs a
  // block started without a name, one is suspended.
  void StartWorld(bool withAnonymous) {
    CTestScriptable* a = AddObject(4);
    CTestScriptable* b = AddObject(2, true);
    ASSERT_EQ(a->StartScript(0, "Counter", 0, 100, {TScriptArg::Int(1)}), nullptr);
    ASSERT_EQ(a->StartScript(2, "Counter", 4, 100, {TScriptArg::Int(2)}), nullptr);
    ASSERT_EQ(a->StartScript(3, "Waiter", 2, 100), nullptr);
    ASSERT_EQ(b->StartScript(0, "Loud", 1, 50), nullptr);
    if (withAnonymous) {
      i32 size = 0;
      TScriptBlock* block = ScriptCompile(ANONYMOUS_TEXT, "void", &size);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(b->StartBlock(1, block, true, 3, 100), nullptr);
    }
  }

  // The rest of the game after the save point.
  struct TRun {
    std::vector<TOut> outputs;
    u32 checksum;
    std::vector<TEnd> endsA;
  };
  TRun RunOn() {
    Outputs().clear();
    AdvanceTo(250);
    objects[0]->ResumeThread(3);
    AdvanceTo(800);
    return {Outputs(), checksum, objects[0]->ends};
  }
};

TEST_F(ScriptableSaveTest, LoadedGameRunsOnLikeTheUninterruptedOne) {
  // Hashed objects hand the game's script-state word to their slices, which leave it alone.
  u32 stateHash = 0x1234;
  g_ScriptStateHash = &stateHash;
  StartWorld(true);
  AdvanceTo(205);
  const u32 savedChecksum = checksum;
  u32 blocks = 0;
  const Bytes saved = SaveGame(true, &blocks);
  EXPECT_EQ(blocks, 4u);  // five threads, "Counter" once
  const TRun expected = RunOn();
  ASSERT_GT(expected.outputs.size(), 20u);
  EXPECT_EQ(expected.endsA, (std::vector<TEnd>{{3, 0}, {0, 0}, {2, 0}}));

  ASSERT_EQ(LoadGame(saved, true), nullptr);
  checksum = savedChecksum;
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_FALSE(objects[0]->IsHashed());
  EXPECT_TRUE(objects[1]->IsHashed());
  const TScriptThreadRecord* first = objects[0]->GetThreadData(0);
  const TScriptThreadRecord* second = objects[0]->GetThreadData(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->identity, std::string("\x01\x01") + "Counter");
  // Both run the one loaded block, not the registry's.
  EXPECT_EQ(first->interpreter->GetBlock(), second->interpreter->GetBlock());
  EXPECT_EQ(first->interpreter->GetBlock(), loadedStore->FindBlock("Counter"));
  EXPECT_NE(first->interpreter->GetBlock(), g_ScriptRegistry->Find("Counter")->block);
  EXPECT_TRUE(objects[0]->IsThreadSuspended(SCRIPT_THREAD_ID_BASE + 3));

  // Editing the script now changes nothing for the loaded threads.
  Compile("Counter", "Out(99);", "void, int id");
  const TRun loaded = RunOn();
  EXPECT_EQ(loaded.outputs, expected.outputs);
  EXPECT_EQ(loaded.checksum, expected.checksum);
  EXPECT_EQ(loaded.endsA, expected.endsA);
  EXPECT_EQ(stateHash, 0x1234u);
}

TEST_F(ScriptableSaveTest, ALoadedGameSavesItsCodeAgain) {
  StartWorld(true);
  AdvanceTo(205);
  const u32 savedChecksum = checksum;
  const Bytes saved = SaveGame(true);
  const TRun expected = RunOn();

  ASSERT_EQ(LoadGame(saved, true), nullptr);
  checksum = savedChecksum;
  // A new store per save; the loaded one stays as the game's.
  CScriptCodeStore* gameStore = g_ScriptCodeStore;
  u32 blocks = 0;
  const Bytes again = SaveGame(true, &blocks);
  EXPECT_EQ(g_ScriptCodeStore, gameStore);
  EXPECT_EQ(blocks, 4u);
  // The scripts disappear from the registry: the save does not need them.
  registry = std::make_unique<CScriptRegistry>();
  g_ScriptRegistry = registry.get();

  ASSERT_EQ(LoadGame(again, true), nullptr);
  checksum = savedChecksum;
  EXPECT_EQ(objects[0]->GetThreadData(0)->identity, std::string("\x01\x02") + "Counter");
  const TRun loaded = RunOn();
  EXPECT_EQ(loaded.outputs, expected.outputs);
  EXPECT_EQ(loaded.checksum, expected.checksum);
}

TEST_F(ScriptableSaveTest, WithoutAStoreTheScriptMustBeUnchanged) {
  StartWorld(false);
  AdvanceTo(205);
  const u32 savedChecksum = checksum;
  const Bytes saved = SaveGame(false);
  const TRun expected = RunOn();

  ASSERT_EQ(LoadGame(saved, false), nullptr);
  checksum = savedChecksum;
  EXPECT_EQ(objects[0]->GetThreadData(0)->identity, "Counter");
  EXPECT_EQ(objects[0]->GetThreadData(0)->interpreter->GetBlock(), g_ScriptRegistry->Find("Counter")->block);
  const TRun loaded = RunOn();
  EXPECT_EQ(loaded.outputs, expected.outputs);
  EXPECT_EQ(loaded.checksum, expected.checksum);

  // The script file changed since the save.
  Compile("Counter", "Out(id);", "void, int id");
  EXPECT_EQ(LoadGame(saved, false), ERR_INVALIDFORMAT);
  // The script is gone.
  registry = std::make_unique<CScriptRegistry>();
  g_ScriptRegistry = registry.get();
  EXPECT_EQ(LoadGame(saved, false), ERR_INVALIDFORMAT);
}

TEST_F(ScriptableSaveTest, AnAnonymousThreadNeedsTheStore) {
  StartWorld(true);
  AdvanceTo(10);
  EXPECT_EQ(SaveError([&](CVXPersistStream& stream) { stream.PersistObject(objects[1].get(), "object"); }),
            ERR_WHATAMESS);
}

// A saved scriptable written field by field, for records no save would hold.
struct TCraftedThread {
  i32 time;
  i32 id;
  bool script;  // a script slot's parameters, else the base's two words
  const char* scriptId;
  i32 hash;
};

Bytes CraftScriptable(i32 maxScripts, const std::vector<TCraftedThread>& threads) {
  return ScriptThreadTest::Save([&](CVXPersistStream& stream) {
    u16 pid = SCRIPTABLE_NUMBER;
    stream.PersistUShort(pid, "pid");
    i32 max = maxScripts;
    i32 hashed = 0;
    stream.PersistInt(max, "MaxScripts");
    stream.PersistInt(hashed, "hashed");
    THandle handle = 7;
    stream.PersistHandle(handle, "Handle");
    u8 kind = THREAD_MANAGER_SYNC;
    stream.PersistUChar(kind, "num");
    for (const TCraftedThread& t : threads) {
      i32 time = t.time;
      i32 id = t.id;
      stream.PersistInt(time, "Time");
      stream.PersistInt(id, "id");
      i32 interval = 100;
      std::string scriptId = t.scriptId;
      i32 hash = t.hash;
      if (t.script) {
        stream.PersistInt(interval, "ThreadCallInterval");
        stream.PersistString(scriptId, "ScriptID");
        stream.PersistInt(hash, "Hash");
      } else {
        stream.PersistInt(interval, "dwParam1");
        stream.PersistInt(hash, "dwParam2");
      }
    }
    i32 end = -2;
    stream.PersistInt(end, "Time");
  });
}

TEST_F(ScriptableSaveTest, RejectsBrokenThreadRecords) {
  const i32 base = static_cast<i32>(SCRIPT_THREAD_ID_BASE);
  const i32 hash = static_cast<i32>(g_ScriptRegistry->Find("Counter")->codeHash);
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"negative slot count", CraftScriptable(-1, {}), ERR_INVALIDFORMAT},
      {"slot count past the limit", CraftScriptable(SCRIPT_MAX_SLOTS + 1, {}), ERR_INVALIDFORMAT},
      {"unknown script", CraftScriptable(2, {{10, base, true, "Nobody", 0}}), ERR_INVALIDFORMAT},
      {"changed script", CraftScriptable(2, {{10, base, true, "Counter", hash + 1}}), ERR_INVALIDFORMAT},
      {"slot given twice", CraftScriptable(2, {{10, base + 1, false, "", 0}, {10, base + 1, false, "", 0}}),
       ERR_INVALIDFORMAT},
      {"more threads than slots", CraftScriptable(1, {{10, 1, false, "", 0}, {10, 2, false, "", 0}}),
       ERR_INVALIDFORMAT},
      {"cut inside the interpreter", CraftScriptable(2, {{10, base, true, "Counter", hash}}), ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTestScriptable> object;
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& stream) { PersistOwnedPointer(object, stream, "object"); }),
              c.want);
    EXPECT_EQ(object, nullptr);
    HandleTableReset();
  }
}

TEST_F(ScriptableSaveTest, AThreadOutsideTheScriptSlotsIsLeftToTheClass) {
  // The id past the last slot is no script slot: its words load as plain
  // numbers and its firing runs nothing.
  const Bytes bytes = CraftScriptable(2, {{10, static_cast<i32>(SCRIPT_THREAD_ID_BASE) + 2, false, "", 12345}});
  std::unique_ptr<CTestScriptable> object;
  ASSERT_EQ(Load(bytes, [&](CVXPersistStream& stream) { PersistOwnedPointer(object, stream, "object"); }), nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetThreadTableCount(), 1u);
  AdvanceTo(20);
  EXPECT_EQ(object->GetThreadTableCount(), 0u);
  EXPECT_TRUE(object->slices.empty());
}

TEST_F(ScriptableSaveTest, AStoreWithoutTheThreadsBlockFailsTheLoad) {
  StartWorld(false);
  AdvanceTo(50);
  CScriptCodeStore store;
  g_ScriptCodeStore = &store;
  Bytes saved = Save([&](CVXPersistStream& stream) { stream.PersistObject(objects[0].get(), "object"); });
  g_ScriptCodeStore = nullptr;
  // An empty store follows the object.
  Bytes emptyStore = Save([](CVXPersistStream& stream) {
    i32 size = 0;
    stream.PersistInt(size, "size");
  });
  saved.insert(saved.end(), emptyStore.begin(), emptyStore.end());
  objects.clear();
  HandleTableReset();

  CScriptCodeStore loading;
  g_ScriptCodeStore = &loading;
  std::unique_ptr<CTestScriptable> object;
  EXPECT_EQ(Load(saved,
                 [&](CVXPersistStream& stream) {
                   PersistOwnedPointer(object, stream, "object");
                   EXPECT_EQ(loading.GetPendingCount(), 3u);
                   stream.PersistEmbedded(loading, "code");
                 }),
            ERR_INVALIDFORMAT);
  // Destroying the half-loaded threads leaves the store nothing to bind.
  object.reset();
  EXPECT_EQ(loading.GetPendingCount(), 0u);
  g_ScriptCodeStore = nullptr;
}

// ---------------------------------------------------------------- handles across a load

// Local handles in use: the stacks of the interpreters and anything else that took one.
u32 LocalHandlesInUse() {
  u32 used = 0;
  for (u32 h = HANDLE_FIRST_ASYNC; h < HANDLE_NONE; ++h) used += HandleGet(static_cast<THandle>(h)) ? 1u : 0u;
  return used;
}

// Local handles the allocator can still give out: all taken, then given back.
u32 LocalHandlesToGive() {
  CHandleObject probe;
  std::vector<THandle> taken;
  THandle h = HANDLE_NONE;
  while (*HandleAllocAsync(&h, &probe) != HANDLE_NONE) taken.push_back(h);
  for (THandle t : taken) HandleFree(t);
  return static_cast<u32>(taken.size());
}

TEST_F(ScriptableSaveTest, LoadingInPlaceKeepsTheHandlesAndTheBytes) {
  // Threads asleep inside their latent call with a string on the stack, one
  // suspended, one stopped by its budget: loaded over themselves again and again.
  StartWorld(false);
  AdvanceTo(205);
  const auto saveBoth = [&] {
    return Save([&](CVXPersistStream& stream) {
      for (auto& object : objects) stream.PersistEmbedded(*object, "object");
    });
  };
  const Bytes saved = saveBoth();
  const u32 used = LocalHandlesInUse();
  ASSERT_EQ(used, 4u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Load(saved,
                   [&](CVXPersistStream& stream) {
                     for (auto& object : objects) stream.PersistEmbedded(*object, "object");
                   }),
              nullptr);
    EXPECT_EQ(LocalHandlesInUse(), used);
    EXPECT_TRUE(saveBoth() == saved);
    // The allocator passes over the claimed handles; given back, they are
    // free to take again.
    (void)LocalHandlesToGive();
  }
  objects.clear();
  // Every local handle but the list's last is there to take.
  EXPECT_EQ(LocalHandlesToGive(), u32(HANDLE_NONE - HANDLE_FIRST_ASYNC - 1));
}

TEST_F(ScriptableSaveTest, ASavedGameLoadsAndSavesTheSameHandles) {
  for (const bool withStore : {false, true}) {
    SCOPED_TRACE(withStore ? "with the code store" : "with the registry");
    StartWorld(false);
    AdvanceTo(205);
    const Bytes saved = SaveGame(withStore);
    const u32 used = LocalHandlesInUse();
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(LoadGame(saved, withStore), nullptr);
      EXPECT_EQ(LocalHandlesInUse(), used);
      // The handle table leads the save: the free handles keep their order.
      // Without the store nothing of a thread changes by loading it either
      // (with it, the identities count their loads).
      const Bytes again = SaveGame(withStore);
      constexpr size_t TABLE_BYTES = 16 + 2 * HANDLE_COUNT;
      ASSERT_GT(again.size(), TABLE_BYTES);
      EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + TABLE_BYTES, again.begin()));
      if (!withStore) {
        EXPECT_TRUE(again == saved);
      }
    }
    objects.clear();
    g_ScriptCodeStore = nullptr;
    loadedStore.reset();
    HandleTableReset();
  }
}

// Threads asleep holding every container kind, their elements set (so the
// element memory is saved too), one of them copied into a second value
// between sleeps: a load claims the handles the save holds and takes none
// of its own, so saving again gives the same bytes, handle table included,
// and the game runs on as the uninterrupted one.
constexpr char KEEPER_TEXT[] =
    "IntArray a, b; StrArray t; StrMap m; int i = 0;\n"
    "while (i < 6) {\n"
    "  a[i] = id * 10 + i;\n"
    "  t[i] = \"e\" + i;\n"
    "  m[\"k\" + i] = \"v\" + id;\n"
    "  b = a;\n"
    "  i += 1;\n"
    "  Out(b[i - 1] + StrLen(t[i - 1]) * 100 + StrLen(m[\"k\" + (i - 1)]) * 1000);\n"
    "  Sleep(30 + id * 5);\n"
    "}\n";
TEST_F(ScriptableSaveTest, SavedContainersLoadAndSaveUnderTheSameHandles) {
  Compile("Keeper", KEEPER_TEXT, "void, int id");
  StartWorld(false);
  CTestScriptable* keeper = AddObject(2);
  ASSERT_EQ(keeper->StartScript(0, "Keeper", 0, 100, {TScriptArg::Int(1)}), nullptr);
  ASSERT_EQ(keeper->StartScript(1, "Keeper", 3, 100, {TScriptArg::Int(2)}), nullptr);
  AdvanceTo(205);
  const u32 savedChecksum = checksum;
  const Bytes saved = SaveGame(false);
  const u32 used = LocalHandlesInUse();
  const TRun uninterrupted = RunOn();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(LoadGame(saved, false), nullptr);
    EXPECT_EQ(LocalHandlesInUse(), used);
    const Bytes again = SaveGame(false);
    constexpr size_t TABLE_BYTES = 16 + 2 * HANDLE_COUNT;
    ASSERT_GT(again.size(), TABLE_BYTES);
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + TABLE_BYTES, again.begin()));
    EXPECT_TRUE(again == saved);
  }
  checksum = savedChecksum;
  const TRun loaded = RunOn();
  ASSERT_GT(loaded.outputs.size(), 8u);
  EXPECT_EQ(loaded.outputs, uninterrupted.outputs);
  EXPECT_EQ(loaded.checksum, uninterrupted.checksum);
  objects.clear();
  HandleTableReset();
}

// A thread asleep holding every container kind, saved in the script-save
// fuzzer's form (a byte with the store bit, the objects, the code store): it
// loads as the fuzzer loads it, and ZV_WRITE_CORPUS=1 keeps it as the
// fuzzer's seed "store_containers.bin", so its runs start inside the
// containers' loads.
TEST_F(ScriptableSaveTest, ContainersInTheFuzzersFormLoad) {
  Compile("Keeper", KEEPER_TEXT, "void, int id");
  CTestScriptable* keeper = AddObject(2);
  ASSERT_EQ(keeper->StartScript(0, "Keeper", 0, 100, {TScriptArg::Int(1)}), nullptr);
  AdvanceTo(205);
  CScriptCodeStore store;
  g_ScriptCodeStore = &store;
  const Bytes body = Save([&](CVXPersistStream& stream) {
    i32 count = 1;
    stream.PersistInt(count, "count");
    stream.PersistObject(keeper, "object");
    stream.PersistEmbedded(store, "code");
  });
  g_ScriptCodeStore = nullptr;
  Bytes seed = {1};
  seed.insert(seed.end(), body.begin(), body.end());
  if (std::getenv("ZV_WRITE_CORPUS")) {
    std::ofstream(SourceDir() + "/fuzz/corpus/scriptsave/store_containers.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  objects.clear();
  StopTimers();
  HandleTableReset();
  StartTimers();

  CScriptCodeStore loading;
  g_ScriptCodeStore = &loading;
  std::unique_ptr<CTestScriptable> object;
  ASSERT_EQ(Load(Bytes(seed.begin() + 1, seed.end()),
                 [&](CVXPersistStream& stream) {
                   i32 count = 0;
                   stream.PersistInt(count, "count");
                   PersistOwnedPointer(object, stream, "object");
                   stream.PersistEmbedded(loading, "code");
                 }),
            nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetThreadTableCount(), 1u);
  // The loaded thread runs on to its end.
  AdvanceTo(1000);
  EXPECT_EQ(object->GetThreadTableCount(), 0u);
  object.reset();
  g_ScriptCodeStore = nullptr;
}

}  // namespace
}  // namespace script_test
