// Turns bytes into a script of list function calls on two lists and five
// objects (one of them dead, one handle without an object) with small
// arguments, compiles it and runs it with fake objects that make and drop
// commands. Whatever the sequence: the run finishes, every command made is
// handed on exactly once, and every list the script made is freed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryHooks.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"

namespace {

i32 g_Made = 0;

i32 TestObj(TScriptStack& s, const void*) {
  const i32 handle = s.Pop<i32>();
  s.PushRef({static_cast<THandle>(handle), 0});
  return SCRIPT_CONTINUE;
}
i32 RegisterTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(TestObj, "O", SCRIPT_TYPE_OBJ, {SCRIPT_TYPE_INT});
  return 0;
}

// The object at an odd handle is dead; every object is a unit.
struct TFuzzQueryObjects : IVXQueryObjects {
  bool IsDeadOrNull(CHandleObject* object) override { return !object || (object->handle & 1) != 0; }
  bool IsUnit(CHandleObject*) override { return true; }
};
// Commands are made and handed over (counted); methods starting with 'x'
// are missing.
struct TFuzzListObjects : IVXObjListObjects {
  TScriptPoint GetMapPos(CHandleObject* object) override { return TScriptPoint{object->handle * 100, 50}; }
  CVXCmd* CreateCommand(CHandleObject*, const char* method, const TVXCmdTarget&) override {
    if (method[0] == 'x') return nullptr;
    ++g_Made;
    return reinterpret_cast<CVXCmd*>(static_cast<uintptr_t>(1));
  }
  void AddCommand(CHandleObject*, CVXCmd*, bool) override { --g_Made; }
  bool IsCommandEnabled(CHandleObject* object, i32) override { return (object->handle & 2) != 0; }
};
struct TFuzzListOrders : IVXObjListOrders {
  i32 FindCmdIndex(const char* name) override { return name[0] == 'm' ? 0 : -1; }
};

bool InitVm() {
  GetLog().enabled = 0;
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions,
                                         &RegisterTestNatives};
  if (g_ScriptVM.Init(registrars, 3, nullptr)) return false;
  static TServiceScope<IVXQueryObjects, TFuzzQueryObjects> query(g_QueryObjects);
  static TServiceScope<IVXObjListObjects, TFuzzListObjects> objects(g_ObjListObjects);
  static TServiceScope<IVXObjListOrders, TFuzzListOrders> orders(g_ObjListOrders);
  return true;
}

// The statements a byte picks; each %d takes the next byte as a small
// number, each %o as one of the objects.
const char* const STATEMENTS[] = {
    "l.Add(%o);",
    "m.Add(%o);",
    "l.Remove(%o);",
    "l.AddList(m);",
    "m.RemoveList(l);",
    "l.RemoveList(l);",
    "l = m;",
    "m = l;",
    "l.ClearDead();",
    "m.Clear();",
    "n = n + l.count();",
    "if (l.Contains(%o)) n = n + 1;",
    "m = l.FilterClosest(Point(%d, %d), %d);",
    "l.AddList(m.GetCanExecCmd(\"move\"));",
    "l.AddCommand(true, \"move\");",
    "l.AddCommand(false, \"xmove\", Point(%d, %d));",
    "m.AddCommand(false, \"move\", %o);",
    "l.AddCommandOffset(true, \"move\", Point(%d, %d));",
    "l.SetCommand(\"move\");",
    "m.SetCommand(\"xmove\", Point(%d, %d));",
    "l.SetCommand(\"move\", %o);",
    "m.SetCommandOffset(\"move\", Point(%d, %d));",
    "l.KillCommand();",
    "m.ClearCommands();",
    "l.Face(Point(%d, %d));",
    "l.SetFood(%d);",
    "m.SetPlayer(%d);",
    "n = n + l.InHolder(\"x\");",
    "l.AddToHolder(\"x\");",
    "l.SetVisible(true);",
    "l.ExecCmd(\"move\", Point(%d, %d), %o, true);",
    "m.ExecDefaultCmd(Point(%d, %d), %o, false, true);",
    "if (l[%d].IsValid()) n = n + 1;",
};
constexpr size_t STATEMENT_COUNT = sizeof STATEMENTS / sizeof STATEMENTS[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  static const bool ready = InitVm();
  if (!ready) __builtin_trap();
  HandleTableReset();
  // Four objects (those at odd handles dead), a handle whose object is gone,
  // and no handle.
  CHandleObject objects[5];
  for (CHandleObject& object : objects) HandleAllocAsync(&object.handle, &object);
  THandle handles[6] = {objects[0].handle, objects[1].handle, objects[2].handle, objects[3].handle,
                        objects[4].handle, HANDLE_NONE};
  HandleFree(objects[4].handle);
  objects[4].handle = HANDLE_NONE;

  std::string text = "ObjList l; ObjList m; int n = 0; ";
  size_t at = 0;
  auto next = [&](i32 range) { return at < size ? static_cast<i32>(data[at++] % range) - range / 4 : 0; };
  while (at < size) {
    const char* statement = STATEMENTS[data[at++] % STATEMENT_COUNT];
    for (const char* c = statement; *c; ++c) {
      if (c[0] == '%' && c[1] == 'd') {
        text += std::to_string(next(8));
        ++c;
      } else if (c[0] == '%' && c[1] == 'o') {
        text += "O(" + std::to_string(handles[at < size ? data[at++] % 6 : 0]) + ")";
        ++c;
      } else {
        text += *c;
      }
    }
    text += ' ';
  }
  text += "return n;";

  const u32 liveBefore = g_ScriptHeap.GetLiveCount();
  g_Made = 0;
  TScriptBlock* block = ScriptCompile(text.c_str(), "int", nullptr);
  if (!block) __builtin_trap();  // every statement is well formed
  i32 result = 0;
  CScriptMemory memory;
  memory.bytes = reinterpret_cast<u8*>(&result);
  memory.size = sizeof result;
  HandleAllocAsync(&memory.handle, &memory);
  {
    const TScriptArg args[] = {TScriptArg::Ref({memory.handle, 0})};
    CInterpreter interpreter(g_ScriptVM, block, args);
    i32 sleep = 0;
    interpreter.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    if (interpreter.GetEndState() != SCRIPT_FINISHED) __builtin_trap();
  }
  HandleFree(memory.handle);
  ScriptBlockFree(block);
  if (g_Made != 0 || g_ScriptHeap.GetLiveCount() != liveBefore) __builtin_trap();
  return 0;
}
