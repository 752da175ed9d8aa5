/*
 * Tests script object commands from creation through running, dumping and saving to loading. The
 * fixture brings up the script VM, compiles one small script per method and builds an object whose
 * class maps each method name and prototype to its script. A test then makes commands on that
 * object and runs them at once or through the sync timers; the scripts report their arguments
 * through native functions into one shared list of notes, which the test compares. The save tests
 * send object and commands through a persist stream and compare dumps, fields or bytes. Much of
 * the state hangs on global pointers, so the order of set-up and tear-down matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace {

// What the command scripts saw: each Note(int) in order.
std::vector<i32> g_CmdTestNotes;

i32 CmdTestNote(TScriptStack& s, const void*) {
  g_CmdTestNotes.push_back(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}

// Serves both objects and items: either arrives as a reference, and its handle is what gets noted.
i32 CmdTestNoteObj(TScriptStack& s, const void*) {
  g_CmdTestNotes.push_back(s.PopRef().handle);
  return SCRIPT_CONTINUE;
}

// NoteObj and NoteItem share one function but need two registrations, because the script type of
// the parameter differs.
i32 RegisterCmdTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(CmdTestNote, "Note", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
  (void)vm.RegisterFunction(CmdTestNoteObj, "NoteObj", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJ});
  (void)vm.RegisterFunction(CmdTestNoteObj, "NoteItem", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_ITEM});
  return 0;
}

// The method scripts of the test class: one per kind, each noting what it
// was given; "only_pt" and "only_list" exist with one kind's prototype only.
struct TCmdTestMethod {
  const char* method;
  // Index into both CMD_TEST_SIGNATURES and g_CmdPrototypes, so the script is compiled and looked
  // up for the same kind.
  i32 kind;
  const char* text;
};
// The first number each script notes tells which script ran, and the rest are its arguments in
// order. "go" at point (7, -3) leaves 1, 7, -3.
const TCmdTestMethod CMD_TEST_METHODS[] = {
    {"idle", CMDKIND_VOID, "Note(0); NoteObj(obj);"},
    {"go", CMDKIND_POINT, "Note(1); Note(pt.x); Note(pt.y);"},
    {"hit", CMDKIND_OBJECT, "Note(2); NoteObj(obj);"},
    {"give", CMDKIND_ITEM_OBJECT, "Note(3); NoteItem(item); NoteObj(obj);"},
    {"only_pt", CMDKIND_ITEM_POINT, "Note(4); NoteItem(item); Note(pt.x); Note(pt.y);"},
    {"only_list", CMDKIND_OBJLIST_POINT, "Note(5); Note(ol.count()); Note(pt.x); Note(pt.y);"},
};
// Indexed by kind, so the entries must keep the order of the CMDKIND values. The parameter names
// are the ones the script texts use. For the first two kinds "obj" is the commanded object itself;
// where "this" comes first, "obj" is the target, which is why "idle" notes its own handle and
// "hit" the other one.
const char* const CMD_TEST_SIGNATURES[CMDKIND_COUNT] = {
    "void, Obj obj",
    "void, Obj obj, point pt",
    "void, Obj this, Obj obj",
    "void, Obj this, Item item, Obj obj",
    "void, Obj this, Item item, point pt",
    "void, Obj this, ObjList ol, point pt",
};

// The persistent classes a command stream needs.
void RegisterCmdTestClasses(CVXClassRegistry& registry) {
  // Both sets are needed, since a saved stream here holds the script object as well as its
  // commands.
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

// The game's seed and start time as a test sets them.
struct TCmdTestGameState : IVXCmdGameState {
  // Hands out the present seed and then steps it: the first two ids are 100 and 101, and the seed
  // is left at 102.
  i32 NextCmdId() override { return seed++; }
  u32 GetLastCmdStartTime() override { return lastStart; }
  void SetLastCmdStartTime(u32 time) override { lastStart = time; }
  i32 seed = 100;
  u32 lastStart = 0;
};

class CVXCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handles and notes are global, so what an earlier test left is cleared before anything new is
    // made.
    HandleTableReset();
    g_CmdTestNotes.clear();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    // These run inside Init, before the first script is compiled below, because the script texts
    // call the functions and use the types registered here.
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &RegisterObjListFunctions,
                                           &RegisterCmdTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 3, nullptr), nullptr);
    scripts = std::make_unique<CScriptRegistry>();
    // The global only borrows the registry; the fixture owns it and clears the pointer in TearDown
    // before freeing it.
    g_ScriptRegistry = scripts.get();
    g_GameTimers = &timers;
    const TClassRegistrar persistent[] = {&RegisterCmdTestClasses};
    CreateClassRegistry(persistent);
    auto made = std::make_unique<CVXScriptClass>();
    made->name = "Tester";
    // The class registry takes ownership, and the fixture keeps a plain pointer for adding methods
    // and making further objects.
    scriptClass = &classes.AddClass(std::move(made));
    g_SCRegistry = &classes;
    for (const TCmdTestMethod& m : CMD_TEST_METHODS) {
      const std::string name = std::string("cmdtest_") + m.method;
      ASSERT_EQ(scripts->CompileAndStore(name.c_str(), m.text, CMD_TEST_SIGNATURES[m.kind], true), nullptr)
          << m.method;
      // The key is the method name together with the kind's prototype, so one name can lead to
      // different scripts for different kinds. The prototypes are read after Init has run.
      scriptClass->methods[TMethodKey{m.method, g_CmdPrototypes[m.kind]}] = name;
    }
    // "go" also with the item-and-point prototype, under another script.
    ASSERT_EQ(scripts->CompileAndStore("cmdtest_go_item", "Note(44);", CMD_TEST_SIGNATURES[CMDKIND_ITEM_POINT], true),
              nullptr);
    scriptClass->methods[TMethodKey{"go", g_CmdPrototypes[CMDKIND_ITEM_POINT]}] = "cmdtest_go_item";
    object = std::make_unique<CVXScriptObj>(scriptClass, THandleKind::SYNC, &timers.syncManager);
    // The number of scripts is set before the slots are allocated for it; with one slot the object
    // has room for a single script.
    object->SetMaxScripts(1);
    object->AllocThreadSlots();
    target = std::make_unique<CHandleObject>();
    HandleAllocAsync(&target->handle, target.get());
  }
  // Object and target go first, while the registries, timers and VM they were built on still
  // stand. The compiled scripts are freed before the VM shuts down.
  void TearDown() override {
    object.reset();
    target.reset();
    DestroyClassRegistry();
    g_SCRegistry = nullptr;
    g_GameTimers = nullptr;
    g_ScriptRegistry = nullptr;
    scripts.reset();
    g_ScriptVM.Shutdown();
    ResetCmdPrototypes();
  }

  // The caller owns the command returned. It is nullptr when the object's class has no method of
  // that name for the kind.
  CVXCmd* Make(i32 kind, const char* method, const TVXCmdArgs& args = {}) {
    return CVXScriptObj::CreateCommand(object.get(), method, kind, args);
  }
  void AdvanceTo(u32 time) { timers.AdvanceTo(time); }

  // The object and the command written by a save stream and read back by a
  // load stream, after the object is gone: the loaded object takes its place.
  std::unique_ptr<CVXCmd> SaveAndLoad(CVXCmd& command) {
    // The object is written before the command, and the load below has to read them in the same
    // order.
    const Bytes bytes = PersistSave([&](CVXPersistStream& s) {
      s.PersistObject(object.get(), "obj");
      s.PersistObject(&command, "cmd");
    });
    // The caller still uses this command after the object is deleted, so its pointer is cleared
    // first and does not dangle.
    command.obj = nullptr;
    object.reset();
    CVXPersistent* loadedObject = nullptr;
    CVXPersistent* loaded = nullptr;
    const TErrorId error = PersistLoad(bytes, [&](CVXPersistStream& s) {
      loadedObject = s.PersistObject(nullptr, "obj");
      loaded = s.PersistObject(nullptr, "cmd");
      if (loaded) s.ClaimOwnership(loaded);  // as the queue does
    });
    EXPECT_EQ(error, nullptr) << (error ? error : "");
    // On failure the fixture is left without an object, so a caller must stop at a null result
    // before making more commands.
    if (error) return nullptr;
    // The loaded object becomes the fixture's own. Tests that loop over cases make their next
    // command on it, so it has to work as a full replacement.
    object.reset(ObjectCast<CVXScriptObj>(loadedObject));
    return std::unique_ptr<CVXCmd>(ObjectCast<CVXCmd>(loaded));
  }

  std::unique_ptr<CScriptRegistry> scripts;
  CGameTimers timers{nullptr};
  CVXSCRegistry classes;
  // Owned by the class registry above.
  CVXScriptClass* scriptClass = nullptr;
  std::unique_ptr<CVXScriptObj> object;
  std::unique_ptr<CHandleObject> target;
};

// Each case lists the notes its script should leave: the script's mark, then the arguments in the
// order of its signature. The list case expects 5, 2, 9, 10: mark, count of handles, x and y.
TEST_F(CVXCmdTest, EachKindHandsItsArgumentsInPrototypeOrder) {
  ObjList list;
  list.Add(target->handle);
  list.Add(object->handle);
  struct Case {
    i32 kind;
    const char* method;
    TVXCmdArgs args;
    std::vector<i32> notes;
  };
  const THandle self = object->handle;
  const THandle other = target->handle;
  const Case cases[] = {
      {CMDKIND_VOID, "idle", {}, {0, self}},
      {CMDKIND_POINT, "go", {.x = 7, .y = -3}, {1, 7, -3}},
      {CMDKIND_OBJECT, "hit", {.target = other}, {2, other}},
      {CMDKIND_ITEM_OBJECT, "give", {.target = other, .item = 77}, {3, 77, other}},
      {CMDKIND_ITEM_POINT, "only_pt", {.x = 5, .y = 6, .item = 78}, {4, 78, 5, 6}},
      {CMDKIND_OBJLIST_POINT, "only_list", {.x = 9, .y = 10, .list = &list}, {5, 2, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Both ways of running must give the same notes. RunNow has run the script by the time it
    // returns, while after Start the sync timers are moved on by one unit before the notes are
    // compared.
    for (bool now : {true, false}) {
      g_CmdTestNotes.clear();
      std::unique_ptr<CVXCmd> command(Make(c.kind, c.method, c.args));
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(command->GetKind(), c.kind);
      if (now) {
        EXPECT_EQ(command->RunNow(), nullptr);
      } else {
        EXPECT_EQ(command->Start(), nullptr);
        AdvanceTo(timers.syncManager.CurrentTime + 1);
      }
      EXPECT_EQ(g_CmdTestNotes, c.notes) << (now ? "RunNow" : "Start");
    }
  }
  // The caller keeps its own list as it was.
  EXPECT_EQ(list.handles.size(), 2u);
}

// "hit" exists, but not with a point prototype, so the name alone is not enough.
TEST_F(CVXCmdTest, AMethodMissingForTheKindMakesNoCommand) {
  EXPECT_EQ(Make(CMDKIND_POINT, "hit"), nullptr);
  EXPECT_EQ(Make(CMDKIND_VOID, "nothing"), nullptr);
  // Kinds run from 0 to CMDKIND_COUNT - 1; the values just outside either end are answered with
  // nullptr too.
  EXPECT_EQ(Make(6, "idle"), nullptr);
  EXPECT_EQ(Make(-1, "idle"), nullptr);
}

// A described command starts at the later of now and last start + 8, and that moment becomes the
// new last start. With now 5007 and last start 5000 it is due at 5008, a delay of 1; with last
// start 1024 it is due at 5000 at once. A command without a description neither waits nor moves
// the last start.
TEST_F(CVXCmdTest, CommandsWithDescriptionsStartEightApartAndNeverInThePast) {
  TServiceScope<IVXCmdGameState, TCmdTestGameState> state(g_CmdGameState);
  TVXCmdInfo info;
  struct Case {
    const char* what;
    u32 now;
    u32 lastStart;
    bool described;
    u32 delay;
    u32 lastAfter;
  };
  const Case cases[] = {
      {"first at the same time", 1000, 1000, true, 8, 1008},
      {"second at the same time", 1000, 1008, true, 16, 1016},
      {"without a description at once", 1000, 1016, false, 0, 1016},
      {"last start 8 in the past", 1024, 1016, true, 0, 1024},
      {"last start long ago", 5000, 1024, true, 0, 5000},
      {"last start 7 in the past", 5007, 5000, true, 1, 5008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for every case, so no case depends on what the one before it stored.
    state.impl.lastStart = c.lastStart;
    std::unique_ptr<CVXCmd> command(Make(CMDKIND_VOID, "idle"));
    ASSERT_NE(command, nullptr);
    // The empty description is enough, as only its presence is varied here.
    command->cmd = c.described ? &info : nullptr;
    EXPECT_EQ(command->TakeStartDelay(c.now), c.delay);
    EXPECT_EQ(state.impl.lastStart, c.lastAfter);
  }
}

TEST_F(CVXCmdTest, TwoDescribedCommandsStartedTogetherRunEightUnitsApart) {
  TServiceScope<IVXCmdGameState, TCmdTestGameState> state(g_CmdGameState);
  TVXCmdInfo info;
  AdvanceTo(500);
  state.impl.lastStart = 0;
  // Each object has one script slot, so the second command gets an object of its own and the gap
  // measured comes from the start delay, not from waiting for a slot.
  auto second = std::make_unique<CVXScriptObj>(scriptClass, THandleKind::SYNC, &timers.syncManager);
  second->SetMaxScripts(1);
  second->AllocThreadSlots();
  std::unique_ptr<CVXCmd> a(Make(CMDKIND_POINT, "go", {.x = 1}));
  std::unique_ptr<CVXCmd> b(CVXScriptObj::CreateCommand(second.get(), "go", CMDKIND_POINT, {.x = 2}));
  a->cmd = &info;
  b->cmd = &info;
  ASSERT_EQ(a->Start(), nullptr);
  ASSERT_EQ(b->Start(), nullptr);
  // The first is due at 500 (its last start lay long ago), the second at 508.
  AdvanceTo(507);
  // The notes are the mark of "go", then x = 1 and y = 0, which was left at its default. One unit
  // before 508 the second command has added nothing.
  EXPECT_EQ(g_CmdTestNotes, (std::vector<i32>{1, 1, 0}));
  AdvanceTo(508);
  EXPECT_EQ(g_CmdTestNotes, (std::vector<i32>{1, 1, 0, 1, 2, 0}));
}

TEST_F(CVXCmdTest, IdsComeFromTheSeedAndALoadKeepsThemWithoutDrawing) {
  TServiceScope<IVXCmdGameState, TCmdTestGameState> state(g_CmdGameState);
  std::unique_ptr<CVXCmd> first(Make(CMDKIND_VOID, "idle"));
  std::unique_ptr<CVXCmd> second(Make(CMDKIND_POINT, "go", {.x = 3, .y = 4}));
  EXPECT_EQ(first->id, 100);
  EXPECT_EQ(second->id, 101);
  EXPECT_EQ(state.impl.seed, 102);
  std::unique_ptr<CVXCmd> loaded = SaveAndLoad(*second);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->id, 101);
  // Had the load drawn an id for the command it builds, the seed would stand at 103.
  EXPECT_EQ(state.impl.seed, 102);
}

// A saved command carries its description as an index, which the load looks up in the running
// registry. An index the registry does not hold becomes no description instead of an error.
TEST_F(CVXCmdTest, DescriptionIndexTravelsAndMinusOneLoadsAsNone) {
  CCmdRegistry commands;
  for (const char* name : {"first", "second"}) {
    auto info = std::make_unique<TVXCmdInfo>();
    info->name = name;
    commands.AddDescription(std::move(info));
  }
  g_CmdRegistry = &commands;
  TVXCmdInfo unregistered;
  unregistered.name = "elsewhere";
  // The registry holds two descriptions, so 7 lies beyond its end.
  unregistered.index = 7;
  struct Case {
    const char* what;
    const TVXCmdInfo* cmd;
    const TVXCmdInfo* loaded;
    const char* line;
  };
  const Case cases[] = {
      {"no description", nullptr, nullptr, "script=cmdtest_idle id=42 cmd=None\n"},
      {"a registered one", commands.GetUICmd(1), commands.GetUICmd(1), "script=cmdtest_idle id=42 cmd=second\n"},
      {"an index beyond the registry", &unregistered, nullptr, "script=cmdtest_idle id=42 cmd=None\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CVXCmd> command(Make(CMDKIND_VOID, "idle"));
    // A fixed id makes the whole dump line predictable.
    command->id = 42;
    command->cmd = c.cmd;
    std::unique_ptr<CVXCmd> loaded = SaveAndLoad(*command);
    ASSERT_NE(loaded, nullptr);
    // Pointers are compared: the loaded command must refer to the registry's own description, not
    // to a copy with the same name.
    EXPECT_EQ(loaded->cmd, c.loaded);
    std::string line;
    loaded->AppendDump(line);
    EXPECT_EQ(line, c.line);
  }
  g_CmdRegistry = nullptr;
}

TEST_F(CVXCmdTest, DumpLinesPerKind) {
  ObjList list;
  struct Case {
    i32 kind;
    const char* method;
    TVXCmdArgs args;
    const char* tail;
  };
  // The handles are plain numbers that no script runs on here, since a dump only prints the
  // command's fields.
  const Case cases[] = {
      {CMDKIND_VOID, "idle", {}, "\n"},
      {CMDKIND_POINT, "go", {.x = 3, .y = -4}, "point = (3,-4)\n"},
      {CMDKIND_OBJECT, "hit", {.target = 12}, "handle = 12\n"},
      {CMDKIND_ITEM_OBJECT, "give", {.target = 13, .item = 14}, "handle = 13 itemhandle\n"},
      {CMDKIND_ITEM_POINT, "only_pt", {.x = 5, .y = 6, .item = 15}, "itemhandle = 15 pt = 5, 6\n"},
      {CMDKIND_OBJLIST_POINT, "only_list", {.x = 7, .y = 8, .list = &list}, "point=(7,8)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::unique_ptr<CVXCmd> command(Make(c.kind, c.method, c.args));
    ASSERT_NE(command, nullptr);
    command->id = 9;
    std::string line;
    command->AppendDump(line);
    // The tail follows directly after "None", without a space: a "go" command reads
    // "script=cmdtest_go id=9 cmd=Nonepoint = (3,-4)". Spacing differs between kinds and is
    // compared exactly.
    EXPECT_EQ(line, std::string("script=cmdtest_") + c.method + " id=9 cmd=None" + c.tail);
  }
}

TEST_F(CVXCmdTest, EveryKindReloadsWithItsFieldsAndItsOwnPrototype) {
  ObjList list;
  list.Add(target->handle);
  // Values chosen to be recognised again: they must pass from this list into the command's copy
  // and from there through the stream.
  list.refcount = 3;
  list.owned = 1;
  struct Case {
    i32 kind;
    const char* method;
    TVXCmdArgs args;
    const char* script;
  };
  // "go" has a point method and an item-and-point method: each kind finds its own.
  const Case cases[] = {
      {CMDKIND_VOID, "idle", {}, "cmdtest_idle"},
      {CMDKIND_POINT, "go", {.x = 3, .y = -4}, "cmdtest_go"},
      {CMDKIND_OBJECT, "hit", {.target = 12}, "cmdtest_hit"},
      {CMDKIND_ITEM_OBJECT, "give", {.target = 13, .item = 14}, "cmdtest_give"},
      {CMDKIND_ITEM_POINT, "go", {.x = 5, .y = 6, .item = 15}, "cmdtest_go_item"},
      {CMDKIND_ITEM_POINT, "only_pt", {.x = 5, .y = 6, .item = 15}, "cmdtest_only_pt"},
      {CMDKIND_OBJLIST_POINT, "only_list", {.x = 7, .y = 8, .list = &list}, "cmdtest_only_list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::unique_ptr<CVXCmd> command(Make(c.kind, c.method, c.args));
    ASSERT_NE(command, nullptr);
    // The script name is settled when the command is made, before anything is saved.
    EXPECT_EQ(command->script, c.script);
    std::unique_ptr<CVXCmd> loaded = SaveAndLoad(*command);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetClassId(), command->GetClassId());
    EXPECT_EQ(loaded->script, c.script);
    EXPECT_EQ(loaded->method, c.method);
    EXPECT_EQ(loaded->id, command->id);
    std::string before, after;
    command->AppendDump(before);
    loaded->AppendDump(after);
    EXPECT_EQ(after, before);
    // The dump of this kind shows the point but not the list, so equal dumps prove nothing about
    // it and its fields are checked apart.
    if (c.kind == CMDKIND_OBJLIST_POINT) {
      const ObjList* back = static_cast<CVXCmdObjListPoint&>(*loaded).pobjlist;
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->handles.size(), 1u);
      EXPECT_EQ(back->refcount, 3);
      EXPECT_EQ(back->owned, 1);
    }
  }
}

// ZV_WRITE_CORPUS=1 writes the saved objects of these tests as the seeds of
// the saved-object fuzzer.
void WriteCmdSeed(const char* name, const Bytes& bytes) {
  // In an ordinary run the variable is unset and nothing is written.
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  std::ofstream(SourceDir() + "/fuzz/corpus/scriptobjcmds/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(CVXCmdTest, AQueueOfEveryKindSavesLoadsAndSavesAlike) {
  // Captures the fixture by reference, so the same call saves the first object now and the loaded
  // one at the end.
  const auto save = [&] { return PersistSave([&](CVXPersistStream& s) { s.PersistObject(object.get(), "obj"); }); };
  WriteCmdSeed("empty.sav", save());
  ObjList list;
  list.Add(target->handle);
  TVXCmdInfo info;
  // One set of arguments serves all kinds; each command takes the fields its kind uses.
  const TVXCmdArgs args = {.x = 3, .y = 4, .target = target->handle, .item = 9, .list = &list};
  const char* methods[CMDKIND_COUNT] = {"idle", "go", "hit", "give", "only_pt", "only_list"};
  // The kind is also the index of its method name, so the names above must follow the order of the
  // kinds.
  for (i32 kind = 0; kind < CMDKIND_COUNT; ++kind) object->cmdlist.push_back(Make(kind, methods[kind], args));
  // A second command of this kind, under a name that has two prototypes, checks that a queue load
  // also picks the right script.
  object->cmdlist.push_back(Make(CMDKIND_ITEM_POINT, "go", args));
  for (CVXCmd* command : object->cmdlist) ASSERT_NE(command, nullptr);
  const Bytes saved = save();
  WriteCmdSeed("queue.sav", saved);
  std::string before;
  // Dumped before the object is dropped, because the queued commands belong to it.
  for (CVXCmd* command : object->cmdlist) command->AppendDump(before);
  object.reset();
  CVXPersistent* loaded = nullptr;
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); }), nullptr);
  object.reset(dynamic_cast<CVXScriptObj*>(loaded));
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->GetCommandCount(), CMDKIND_COUNT + 1);
  std::string after;
  for (CVXCmd* command : object->cmdlist) {
    // A loaded command must point to the object that was loaded with it, not to the one deleted
    // above.
    EXPECT_EQ(command->obj, object.get());
    command->AppendDump(after);
  }
  EXPECT_EQ(after, before);
  // Equal bytes also cover what the dumps leave out, such as the contents of the object list.
  EXPECT_EQ(save(), saved);
}

// Without its class number a queue holding such a command could not be saved.
TEST_F(CVXCmdTest, AnObjectListCommandHasAClassNumberOfItsOwn) {
  EXPECT_EQ(g_ClassRegistry->GetNumber(CVXCmdObjListPoint::CLASS_ID), CMD_OBJLIST_POINT_CLASS_NUMBER);
  const TClassId kinds[] = {CVXCmdItemPt::CLASS_ID, CVXCmdVoid::CLASS_ID, CVXCmdPoint::CLASS_ID,
                            CVXCmdObject::CLASS_ID, CVXCmdItemObject::CLASS_ID};
  // The kinds are listed in the order of their numbers, so CVXCmdItemPt must be 31, CVXCmdVoid 32
  // and so on up to CVXCmdItemObject at 35.
  u16 number = 31;
  for (TClassId kind : kinds) EXPECT_EQ(g_ClassRegistry->GetNumber(kind), number++) << kind;
  ObjList list;
  std::unique_ptr<CVXCmd> command(Make(CMDKIND_OBJLIST_POINT, "only_list", {.list = &list}));
  // A failing save throws, so the error is taken from the exception; nullptr means that the save
  // went through.
  const auto saveError = [&] {
    try {
      (void)PersistSave([&](CVXPersistStream& s) { s.PersistObject(command.get(), "cmd"); });
    } catch (const CVXPersistException& e) {
      return e.error;
    }
    return TErrorId{};
  };
  EXPECT_EQ(saveError(), nullptr);
  // The registry as it stood without the number: the stream refuses the class.
  DestroyClassRegistry();
  // Only the other five kinds are registered. Their factories may answer null because nothing is
  // loaded from here on.
  const TClassRegistrar without[] = {[](CVXClassRegistry& registry) {
    for (TClassId kind : {CVXCmdItemPt::CLASS_ID, CVXCmdVoid::CLASS_ID, CVXCmdPoint::CLASS_ID,
                          CVXCmdObject::CLASS_ID, CVXCmdItemObject::CLASS_ID}) {
      (void)registry.RegisterByName(kind, [] { return static_cast<CVXPersistent*>(nullptr); });
    }
  }};
  // TearDown destroys this registry in place of the fixture's first one.
  CreateClassRegistry(without);
  EXPECT_EQ(saveError(), ERR_BADPARAMS);
}

// The command holds a list of its own, apart from the caller's, and exactly one side must free it:
// the command if it never ran, the script's value if it did.
TEST_F(CVXCmdTest, AnObjectListCommandDeletedBeforeItStartsFreesItsList) {
  ObjList list;
  list.Add(target->handle);
  // ASan's leak check sees a list left behind.
  std::unique_ptr<CVXCmd> command(Make(CMDKIND_OBJLIST_POINT, "only_list", {.list = &list}));
  ASSERT_NE(command, nullptr);
  command.reset();
  // A started one hands it to the script, whose value frees it at the end.
  std::unique_ptr<CVXCmd> started(Make(CMDKIND_OBJLIST_POINT, "only_list", {.list = &list}));
  EXPECT_EQ(started->RunNow(), nullptr);
  // The pointer is cleared when the list is handed over, so deleting the command afterwards does
  // not free the list a second time.
  EXPECT_EQ(static_cast<CVXCmdObjListPoint&>(*started).pobjlist, nullptr);
}

}  // namespace
