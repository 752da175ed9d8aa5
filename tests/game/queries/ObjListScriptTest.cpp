/*
 * Compiles short scripts that use the ObjList script type, runs them on the shared script VM and
 * checks what they return, what they report and how many script heap entries stay live. The small
 * natives at the top give scripts a way to change and read lists, and one of them reaches a list
 * embedded in a game object through a global. The fixture registers types before the natives that
 * use them and records the heap count that tests compare against. Later tests call the type's slot
 * handlers directly on a scratch stack, then save a sleeping interpreter and finish the run in a
 * second one.
 */
#include "game/queries/ObjListScript.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/queries/ScriptRun.h"

namespace {


using objects_test::BlockPtr;

// A game object with a list of its own, as a hero keeps its army.
struct TOwner : CHandleObject {
  ObjList army;
  // The offset is measured from the CHandleObject base, because a script value names an embedded
  // list by its owner's handle plus a byte distance from the object behind that handle.
  u32 ArmyOffset() const {
    return static_cast<u32>(reinterpret_cast<const u8*>(&army) -
                            reinterpret_cast<const u8*>(static_cast<const CHandleObject*>(this)));
  }
};
// Natives receive just the script stack, so the owner reaches TestOwnerList through this global.
// While it is null, TestOwnerList pushes a value without a list.
TOwner* g_Owner = nullptr;

// Test natives: the changing and reading functions of the lists.
i32 TestAdd(TScriptStack& s, const void*) {
  // Arguments come off in reverse order: the int was pushed last, so it is popped before the list.
  const i32 handle = s.Pop<i32>();
  ObjList* list = ScriptPopObjList(s);
  // A value may resolve to no list, in which case the handle is dropped. The popped list is
  // released on both paths, which keeps refcounts balanced for the checks in the tests.
  if (list) list->handles.push_back(static_cast<THandle>(handle));
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}
i32 TestCount(TScriptStack& s, const void*) {
  ObjList* list = ScriptPopObjList(s);
  // -1 sets a value that names no list apart from an empty list, which gives 0.
  s.Push<i32>(list ? static_cast<i32>(list->handles.size()) : -1);
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}
i32 TestHandle(TScriptStack& s, const void*) {
  s.Push<i32>(s.PopRef().handle);
  return SCRIPT_CONTINUE;
}
i32 TestOwnerList(TScriptStack& s, const void*) {
  ScriptPushObjList(s, g_Owner ? &g_Owner->army : nullptr);
  return SCRIPT_CONTINUE;
}
// The ObjList and Obj types must already be registered when this runs. For a name of the form
// "Type::Method" the first parameter is the object the script calls the method on, so a.TestAdd(3)
// passes a as the LIST argument.
i32 RegisterTestNatives(CScriptVM& vm) {
  constexpr TScriptType LIST = SCRIPT_TYPE_OBJLIST;
  EXPECT_EQ(vm.RegisterFunction(TestAdd, "ObjList::TestAdd", SCRIPT_TYPE_VOID, {LIST, SCRIPT_TYPE_INT}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(TestCount, "ObjList::TestCount", SCRIPT_TYPE_INT, {LIST}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(TestHandle, "Obj::TestHandle", SCRIPT_TYPE_INT, {SCRIPT_TYPE_OBJ}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(TestOwnerList, "TestOwnerList", LIST, {}), nullptr);
  return 0;
}

// The context pointer is the fixture's reports vector, handed over in SetUp.
void CollectReport(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

class ObjListScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    // The order matters: the object types come first, since both later registrars name them in
    // their signatures.
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions,
                                           &RegisterTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 3, nullptr), nullptr);
    SetScriptReportSink(CollectReport, &reports);
    // Counted after Init, so entries made during registration are not mistaken for lists leaked by
    // a test.
    liveBefore = g_ScriptHeap.GetLiveCount();
  }
  void TearDown() override {
    // The sink's context is a member of this fixture, so it is detached before the fixture goes
    // away.
    SetScriptReportSink(nullptr, nullptr);
    g_ScriptVM.Shutdown();
    g_Owner = nullptr;
  }

  static BlockPtr Compile(const char* text, const char* signature) {
    return objects_test::CompileScript(text, signature);
  }
  static i32 RunInt(TScriptBlock* block, std::vector<TScriptArg> args = {}) {
    return objects_test::RunScriptInt(block, std::move(args));
  }

  std::vector<std::string> reports;
  u32 liveBefore = 0;
};

// Copying a value, as a method call does with its object, shares one list, while assignment gives
// the target its own contents. A bad index does not end the script: it is reported and yields a
// reference whose handle reads as 0xFFFF.
TEST_F(ObjListScriptTest, VariablesShareOnCopySeparateOnAssignAndIndexByPosition) {
  struct Case {
    const char* name;
    const char* text;
    i32 result;
    const char* report;  // null: none
  };
  // Results of the form x * 10 + y carry two counts at once. For b = a, both start with one handle
  // and b gains another, so a counts 1 and b counts 2, giving 12. For a = b, a starts with b's one
  // handle and gains two, giving 3 * 10 + 1 = 31.
  const Case cases[] = {
      {"a fresh list is empty and false", "ObjList a; if (a) return -1; return a.TestCount();", 0, nullptr},
      {"a list with a handle is true", "ObjList a; a.TestAdd(3); if (a) return 1; return 0;", 1, nullptr},
      {"a method changes the variable's list through its copy",
       "ObjList a; a.TestAdd(5); a.TestAdd(7); return a.TestCount();", 2, nullptr},
      {"after b = a, changing b leaves a",
       "ObjList a; ObjList b; a.TestAdd(5); b = a; b.TestAdd(7); return a.TestCount() * 10 + b.TestCount();", 12,
       nullptr},
      {"after a = b, changing a leaves b",
       "ObjList a; ObjList b; b.TestAdd(1); a = b; a.TestAdd(2); a.TestAdd(3); "
       "return a.TestCount() * 10 + b.TestCount();",
       31, nullptr},
      {"a = a keeps the handles", "ObjList a; a.TestAdd(4); a.TestAdd(6); a = a; return a[1].TestHandle();", 6,
       nullptr},
      {"index 0 of a one-element list", "ObjList a; a.TestAdd(9); return a[0].TestHandle();", 9, nullptr},
      {"index equal to the count", "ObjList a; a.TestAdd(9); return a[1].TestHandle();", 0xFFFF,
       "ObjList::[] : index [1] out of range"},
      {"negative index", "ObjList a; a.TestAdd(9); return a[-1].TestHandle();", 0xFFFF,
       "ObjList::[] : index [-1] out of range"},
      {"index of an empty list", "ObjList a; return a[0].TestHandle();", 0xFFFF,
       "ObjList::[] : index [0] out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports pile up across runs, so they are cleared to compare this case's alone.
    reports.clear();
    BlockPtr block = Compile(c.text, "int");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(RunInt(block.get()), c.result);
    EXPECT_EQ(reports, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    // The last value of every list freed it.
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), liveBefore);
  }
}

TEST_F(ObjListScriptTest, ArgumentListsAreSharedWithTheCallerAndOwnedListsOutliveTheirValues) {
  // The signature lists the return type first, then the parameters.
  BlockPtr addTwo = Compile("objs.TestAdd(5); objs.TestAdd(7); return objs.TestCount();", "int, ObjList objs");
  ASSERT_NE(addTwo, nullptr);

  // A caller's list lent to a run: the script's changes show, the list lives on.
  ObjList lent;
  lent.handles = {1};
  {
    // The inner scope ends the lend before the list is inspected. The list begins with one handle
    // and the script adds two, so the run returns 3, and afterwards no value still counts on the
    // list.
    CObjListLend lend(lent);
    EXPECT_EQ(RunInt(addTwo.get(), {ObjListArg(&lent)}), 3);
  }
  EXPECT_EQ(lent.handles, (std::deque<THandle>{1, 5, 7}));
  EXPECT_EQ(lent.refcount, 0);
  // No list: the value reads as empty and changes nothing.
  EXPECT_EQ(RunInt(addTwo.get(), {ObjListArg(nullptr)}), -1);

  // A list embedded in an object, owned: it survives its last value, and
  // values name it by its owner.
  auto owner = std::make_unique<TOwner>();
  // The handle is allocated first because EmbedIn records its value together with the offset.
  HandleAllocAsync(&owner->handle, owner.get());
  ASSERT_NE(owner->handle, HANDLE_NONE);
  owner->army.EmbedIn(owner->handle, owner->ArmyOffset());
  g_Owner = owner.get();
  // The two calls push separate values for the same embedded list, so the handle added through the
  // first is counted through the second.
  BlockPtr viaOwner = Compile("TestOwnerList().TestAdd(4); return TestOwnerList().TestCount();", "int");
  ASSERT_NE(viaOwner, nullptr);
  EXPECT_EQ(RunInt(viaOwner.get()), 1);
  EXPECT_EQ(owner->army.handles, (std::deque<THandle>{4}));
  EXPECT_EQ(owner->army.refcount, 0);

  // With index 0 there is no cached heap entry to go by, so resolving depends on the owner handle
  // and offset. An offset that is off by two bytes must find nothing, not a nearby address.
  const TScriptObjListRef byOwner{owner->handle, owner->ArmyOffset(), 0};
  const TScriptObjListRef wrongOffset{owner->handle, owner->ArmyOffset() + 2, 0};
  EXPECT_EQ(byOwner.Resolve(), &owner->army);
  EXPECT_EQ(wrongOffset.Resolve(), nullptr);
  // A stale index never reaches a list once its owner is gone.
  const TScriptObjListRef cached{owner->handle, owner->ArmyOffset(), owner->army.GetScriptIndex()};
  // Just the handle is freed. The object and g_Owner are still there, so the -1 from the last run
  // shows that a value stops resolving when its owner's handle dies, even though the list's memory
  // is still valid.
  HandleFree(owner->handle);
  owner->handle = HANDLE_NONE;
  EXPECT_EQ(cached.Resolve(), nullptr);
  EXPECT_EQ(RunInt(viaOwner.get()), -1);
}

// A stack of its own for calling the type handlers directly.
struct TScratchStack : objects_test::TScratchStack<SCRIPT_TYPE_OBJLIST> {
  // Runs the persist handler on the value at the top of the stack.
  void Persist(CVXPersistStream& stream) { Call(SCRIPT_SLOT_PERSIST, &stream); }
  // The stack grows upward, so the topmost value starts SCRIPT_OBJLIST_SIZE bytes below sp. The
  // result is null when that value names no list.
  ObjList* Top() const { return TScriptObjListRef::Read(s.sp - SCRIPT_OBJLIST_SIZE).Resolve(); }
};

// A list held by script values is saved in full with the value, and each load builds a new list. A
// value naming an owner's list writes no bytes and is found again through the owner.
TEST_F(ObjListScriptTest, SavedValuesWriteTheirListsWholeAndLoadListsOfTheirOwn) {
  TScratchStack saving;
  ObjList* list = ScriptNewObjList();
  list->handles = {5, 7, 5};
  list->owned = 1;
  ScriptPushObjList(saving.s, list);
  // A second value of the same list.
  saving.Call(SCRIPT_SLOT_COPY, saving.s.sp - SCRIPT_OBJLIST_SIZE);
  ASSERT_EQ(list->refcount, 2);
  // The count, handles, owned flag and refcount follow one another with no heap index among them.
  // The 2 is the number of values sharing the list at save time; a loaded list starts at 1
  // instead, for the single value that holds it.
  const Bytes one = {3, 0, 0, 0, 5, 0, 7, 0, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(PersistSave([&](CVXPersistStream& st) { saving.Persist(st); }), one);

  TScratchStack loading;
  // The same bytes are loaded into two values, to show that lists shared before the save come back
  // separate.
  for (int i = 0; i < 2; ++i) {
    ScriptPushObjList(loading.s, nullptr);
    // Whatever index the bytes held is never trusted.
    const u32 junk = 0x12345678;
    std::memcpy(loading.s.sp - 8, &junk, 4);
    ASSERT_EQ(PersistLoad(one, [&](CVXPersistStream& st) { loading.Persist(st); }), nullptr);
    ObjList* loaded = loading.Top();
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, list);
    EXPECT_EQ(loaded->handles, (std::deque<THandle>{5, 7, 5}));
    EXPECT_EQ(loaded->owned, 1);
    EXPECT_EQ(loaded->refcount, 1);  // the one value that holds it
  }
  // The two loaded values hold separate lists.
  const ObjList* upper = loading.Top();
  // Lowering sp by one value exposes the lower one to Top without destroying the upper. It is put
  // back so that the destroy calls at the end still find both.
  loading.s.sp -= SCRIPT_OBJLIST_SIZE;
  EXPECT_NE(loading.Top(), upper);
  loading.s.sp += SCRIPT_OBJLIST_SIZE;

  // The value without a list saves as an empty list; an owner's value saves nothing.
  TScratchStack others;
  ScriptPushObjList(others.s, nullptr);
  EXPECT_EQ(PersistSave([&](CVXPersistStream& st) { others.Persist(st); }), Bytes(12, 0));
  others.Call(SCRIPT_SLOT_DESTROY);
  auto owner = std::make_unique<TOwner>();
  HandleAllocAsync(&owner->handle, owner.get());
  ASSERT_NE(owner->handle, HANDLE_NONE);
  owner->army.EmbedIn(owner->handle, owner->ArmyOffset());
  ScriptPushObjList(others.s, &owner->army);
  EXPECT_EQ(PersistSave([&](CVXPersistStream& st) { others.Persist(st); }), Bytes{});
  ASSERT_EQ(PersistLoad({}, [&](CVXPersistStream& st) { others.Persist(st); }), nullptr);
  // Loading leaves the index at 0, and the next line shows that the owner handle and offset are
  // enough to reach the list.
  EXPECT_EQ(TScriptObjListRef::Read(others.s.sp - SCRIPT_OBJLIST_SIZE).index, 0u);
  EXPECT_EQ(others.Top(), &owner->army);
  others.Call(SCRIPT_SLOT_DESTROY);
  EXPECT_EQ(owner->army.refcount, 0);

  // Destroying the last value of each list frees it, the loaded owned ones too.
  for (TScratchStack* st : {&loading, &loading, &saving, &saving}) st->Call(SCRIPT_SLOT_DESTROY);
  EXPECT_EQ(loading.s.sp, loading.s.base);
  EXPECT_EQ(saving.s.chainHead, nullptr);
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), liveBefore + 1);  // the owner's list
  // An embedded list keeps its heap entry as long as the object containing it lives, so the count
  // returns to its starting value only here.
  owner.reset();
  EXPECT_EQ(g_ScriptHeap.GetLiveCount(), liveBefore);
}

TEST_F(ObjListScriptTest, ARunSavedMidwayLoadsSavesTheSameBytesAndFinishesAlike) {
  // Sleep(1) halts the run while both lists are alive and already separate. Afterwards a holds 2
  // handles, b holds 3 and b[2] is 5, so the result is 2 * 100 + 3 * 10 + 5 = 235.
  BlockPtr block = Compile(
      "ObjList a; ObjList b; a.TestAdd(5); a.TestAdd(7); b = a; Sleep(1); b.TestAdd(5); "
      "return a.TestCount() * 100 + b.TestCount() * 10 + b[2].TestHandle();",
      "int");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(RunInt(block.get()), 235);

  i32 result = 0;
  // The script writes its return value through a handle to this memory. The handle is part of the
  // saved state, so memory and result must outlive both interpreters.
  CScriptMemory memory;
  memory.bytes = reinterpret_cast<u8*>(&result);
  memory.size = sizeof result;
  HandleAllocAsync(&memory.handle, &memory);
  const TScriptArg args[] = {TScriptArg::Ref({memory.handle, 0})};
  auto first = std::make_unique<CInterpreter>(g_ScriptVM, block.get(), args);
  i32 sleep = 0;
  // One call runs up to the Sleep and returns with the script still running, which is the point
  // the save captures.
  first->Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
  ASSERT_EQ(first->GetEndState(), SCRIPT_RUNNING);
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { first->Persist(s); });
  first.reset();
  // Another list takes a freed heap entry, so the loaded lists get other indices.
  std::unique_ptr<ObjList> other(ScriptNewObjList());
  ASSERT_NE(other->GetScriptIndex(), 0u);

  // No arguments are passed: they arrive with the loaded state, including the reference through
  // which the result is written.
  CInterpreter second(g_ScriptVM, block.get());
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { second.Persist(s); }), nullptr);
  // The save does not show the heap indices.
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { second.Persist(s); }), saved);
  while (second.GetEndState() == SCRIPT_RUNNING) second.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
  EXPECT_EQ(second.GetEndState(), SCRIPT_FINISHED);
  EXPECT_EQ(result, 235);
  HandleFree(memory.handle);
}

}  // namespace
