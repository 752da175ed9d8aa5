// Feeds bytes to the load of a saved script object as a saved game reaches
// it: the map object and its threads, the script object's record and its
// command queue, each command with its own fields (a point, handles, an
// embedded object list), method, object reference, id and description
// index, its script found again from the class. An object that loads is
// dumped with its commands, saved, loaded into a fresh table and saved again
// to the same bytes; then the front command runs at once and the timers run.
// Units load here too (class number 16): their "Unit" record, path and
// portrait after the script object's.
// Seeds: the saves of CVXCmdTest and UnitCoreTest (ZV_WRITE_CORPUS=1), and
// no-handle.sav, a unit saved without a handle.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/commands/CCmdRegistry.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/queries/ObjListNatives.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void RegisterCmdFuzzClasses(CVXClassRegistry& registry) {
  RegisterCmdClasses(registry);
  RegisterScriptObjClasses(registry);
}

// The methods of the seeds' class "Tester", one per kind, under the names
// the seeds' commands were made with.
struct TCmdFuzzMethod {
  const char* method;
  i32 kind;
  const char* signature;
};
constexpr TCmdFuzzMethod CMD_FUZZ_METHODS[] = {
    {"idle", CMDKIND_VOID, "void, Obj obj"},
    {"go", CMDKIND_POINT, "void, Obj obj, point pt"},
    {"hit", CMDKIND_OBJECT, "void, Obj this, Obj obj"},
    {"give", CMDKIND_ITEM_OBJECT, "void, Obj this, Item item, Obj obj"},
    {"only_pt", CMDKIND_ITEM_POINT, "void, Obj this, Item item, point pt"},
    {"go", CMDKIND_ITEM_POINT, "void, Obj this, Item item, point pt"},
    {"only_list", CMDKIND_OBJLIST_POINT, "void, Obj this, ObjList ol, point pt"},
};

// What does not depend on the input: the script machine, the scripts, the
// class with its methods, the persistent classes, three descriptions and the
// timers (reset to new ones for each input).
struct TCmdFuzzProcess {
  TCmdFuzzProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &RegisterObjListFunctions};
    Check(g_ScriptVM.Init(registrars, 2, nullptr) == nullptr);
    g_ScriptRegistry = &scripts;
    auto made = std::make_unique<CVXScriptClass>();
    made->name = "Tester";
    CVXScriptClass& tester = classes.AddClass(std::move(made));
    u32 n = 0;
    for (const TCmdFuzzMethod& m : CMD_FUZZ_METHODS) {
      const std::string name = "cmdfuzz_" + std::to_string(n++);
      Check(scripts.CompileAndStore(name.c_str(), "Sleep(10);", m.signature, true) == nullptr);
      tester.methods[TMethodKey{m.method, g_CmdPrototypes[m.kind]}] = name;
    }
    g_SCRegistry = &classes;
    (void)commands.RegisterCmds("");
    for (int i = 0; i < 3; ++i) commands.AddDescription(std::make_unique<TVXCmdInfo>());
    g_CmdRegistry = &commands;
    const TClassRegistrar persistent[] = {&RegisterCmdFuzzClasses};
    CreateClassRegistry(persistent);
  }
  CScriptRegistry scripts;
  CVXSCRegistry classes;
  CCmdRegistry commands;
  u32 checksum = 0;
  CGameTimers timers;
};

// Whether the handle table holds the object, so that the teardown of the
// table ends it.
bool HeldByTable(const CVXScriptObj* object) {
  return object->handle != HANDLE_NONE && HandleGet(object->handle) == object;
}

// Loads one object from bytes; null when the bytes do not load whole. The
// object is the caller's: one saved without a handle is in no table, and the
// stream would end it as ownerless unless taken here.
CVXScriptObj* LoadScriptObj(const Bytes& bytes) {
  CVXScriptObj* loaded = nullptr;
  const TErrorId error = PersistLoad(bytes, [&](CVXPersistStream& s) {
    loaded = ObjectCast<CVXScriptObj>(s.PersistObject(nullptr, "obj", [](CVXPersistent* object) {
      return ObjectCast<CVXScriptObj>(object) != nullptr;
    }));
    if (loaded) s.ClaimOwnership(loaded);
  });
  if (!error) return loaded;
  if (loaded && !HeldByTable(loaded)) delete loaded;
  return nullptr;
}

// Ends the object (when the table does not hold it) and all the table holds.
void DropObjects(CVXScriptObj* object) {
  if (object && !HeldByTable(object)) delete object;
  FuzzDropHandleObjects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TCmdFuzzProcess* process = new TCmdFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  HandleTableReset();
  process->checksum = 0;
  CGameTimers& timers = process->timers;
  timers.Reset();
  g_GameTimers = &timers;
  CVXScriptObj* object = LoadScriptObj(Bytes(data, data + size));
  if (object) {
    std::string dump;
    for (CVXCmd* command : object->GetCommands()) {
      Check(command != nullptr);
      command->AppendDump(dump);
    }
    Bytes saved;
    try {
      saved = PersistSave([&](CVXPersistStream& s) { s.PersistObject(object, "obj"); });
    } catch (const CVXPersistException&) {
      // A state the load accepts but no save can write (threads of a kind
      // the running game has not): nothing to compare.
      DropObjects(object);
      g_GameTimers = nullptr;
      return 0;
    }
    DropObjects(object);  // the object, objects its commands named inline
    object = LoadScriptObj(saved);
    Check(object != nullptr);
    Check(PersistSave([&](CVXPersistStream& s) { s.PersistObject(object, "obj"); }) == saved);
    if (object->GetCommandCount() > 0 && object->GetThreadManager()) {
      (void)object->GetCommand(0)->RunNow();
      (void)timers.AdvanceTo(timers.syncManager.CurrentTime + 50);
    }
  }
  DropObjects(object);
  g_GameTimers = nullptr;
  return 0;
}
