// Feeds arbitrary bytes to the script class reader as a class file beside the
// class folder of tests/fixtures/classes (its root "Base" and the scripts it
// names, mounted as "data/classes/" and "data/scripts/"): the class is read,
// registered, linked to its parents and completed, then its object is made
// and its commands are checked and its events run with the real scripts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "zovm/file/CLog.h"

namespace {

i32 RegisterScriptClassFuzzTypes(CScriptVM& vm) {
  (void)vm.RegisterType("Obj", SCRIPT_TYPE_OBJ, SCRIPT_REF_SIZE, ScriptObjConstruct, ScriptObjCopy, ScriptObjDestroy,
                        ScriptObjTruth, nullptr);
  (void)vm.RegisterType("Settlement", 27, SCRIPT_REF_SIZE, ScriptObjConstruct, ScriptObjCopy, ScriptObjDestroy,
                        ScriptObjTruth, nullptr);
  return 0;
}

// The VM, the script registry, the world's timers and the fixture's files, made once.
struct TScriptClassProcess {
  TScriptClassProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "tests/fixtures/classes/scripts", "data/scripts/");
    files.push_back({"data/classes/Base.sc.xml", "tests/fixtures/classes/Base.sc.xml"});
    (void)FuzzMountSourcePack(files, "", bytes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterScriptClassFuzzTypes};
    (void)g_ScriptVM.Init(registrars, 1, nullptr);
    g_ScriptRegistry = &scripts;
    HandleTableReset();
    const TClassRegistrar classRegistrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(classRegistrars);
    g_GameTimers = &timers;
  }
  std::vector<u8> bytes;
  CScriptRegistry scripts;
  u32 checksum = 0;
  CGameTimers timers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScriptClassProcess process;
  if (size > (1u << 16)) return 0;
  // The input as "input/X.sc.xml", for this input only.
  std::vector<u8> pack;
  if (PackBuild({{"X.sc.xml", std::vector<u8>(data, data + size)}}, EPackCompression::NONE, pack)) return 0;
  auto file = std::make_unique<CBufFile>(pack.data(), static_cast<u32>(pack.size()));
  file->openFlag = 1;
  if (MountPackFile(std::move(file), "input/")) return 0;
  {
    CVXSCRegistry classes;
    g_SCRegistry = &classes;
    // Only linked chains are completed: a bad parent or a loop stops here.
    if (!classes.LoadAll("data/classes") && !classes.AddClass("input/X.sc.xml") && !classes.ResolveParents()) {
      CVXScriptClass* base = classes.FindClass("Base");
      classes.ForEachKey([&](const std::string&, CVXScriptClass& c) {
        if (c.InheritProperties() || c.InheritMethods()) return;
        (void)c.GetEntity();
        (void)c.IsKindOf(base);
        (void)CVXScriptClass::CommonAncestor(&c, base);
        CVXMapObj* object = nullptr;
        if (CVXScriptClass::CreateObject(&c, &object)) return;
        std::unique_ptr<CVXMapObj> owned(object);
        for (const auto& [key, script] : c.methods) {
          (void)c.CheckCommand(key.name.c_str(), *object);
          (void)c.CheckCommandAt(key.name.c_str(), *object, {5, 5});
          (void)c.CheckCommandOn(key.name.c_str(), *object, object);
          c.RunOnFinish(key.name.c_str(), *object, true);
        }
        c.RunOnDie(*object);
        c.RunOnKill(*object, *object);
        c.RunOnEnter(*object, nullptr);
      });
    }
    g_SCRegistry = nullptr;
  }
  UnmountPackFile("input/");
  return 0;
}
