// Feeds arbitrary bytes to the script class reader as a class file beside the
// class folder of tests/fixtures/classes (its root "Base" and the scripts it
// names, mounted as "data/classes/" and "data/scripts/"): the class is read,
// registered, linked to its parents and completed, then its object is made
// and its commands are checked and its events run with the real scripts.
// Base stays loaded for the process; the input's class is removed after each
// input.
#include <algorithm>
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
#include "fuzz/zovm/base/FuzzFirstInput.h"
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

// Makes an object of a linked class and checks its commands and runs its
// events with it.
void ExerciseFuzzScriptClass(CVXScriptClass& c, CVXScriptClass* base) {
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
}

constexpr char FUZZ_BASE_CLASS_FILE[] = "data/classes/Base.sc.xml";

// The VM, the script registry, the world's timers, the fixture's files and
// the class registry holding "Base", made once; Base is exercised once too,
// as nothing an input does changes it.
struct TScriptClassProcess {
  TScriptClassProcess() : timers(&checksum) {
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "tests/fixtures/classes/scripts", "data/scripts/");
    files.push_back({FUZZ_BASE_CLASS_FILE, "tests/fixtures/classes/Base.sc.xml"});
    (void)FuzzMountSourcePack(files, "", bytes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterScriptClassFuzzTypes};
    (void)g_ScriptVM.Init(registrars, 1, nullptr);
    g_ScriptRegistry = &scripts;
    HandleTableReset();
    const TClassRegistrar classRegistrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(classRegistrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    (void)classes.LoadAll("data/classes");
    base = classes.FindClass("Base");
    if (base) ExerciseFuzzScriptClass(*base, base);
  }
  // Base still answers to its id and altid.
  bool BaseIntact() const {
    return classes.FindClass(base->name.c_str()) == base &&
           (base->altid.empty() || classes.FindClass(base->altid.c_str()) == base);
  }
  // Drops every class the input added; when it took one of Base's keys, Base
  // is read again.
  void DropInputClasses() {
    std::vector<const CVXScriptClass*> added;
    classes.ForEachKey([&](const std::string&, const CVXScriptClass& c) {
      if (&c != base && std::find(added.begin(), added.end(), &c) == added.end()) added.push_back(&c);
    });
    for (const CVXScriptClass* c : added) (void)classes.RemoveRecord(*c);
    if (BaseIntact()) return;
    (void)classes.RemoveRecord(*base);
    (void)classes.AddClassFile(FUZZ_BASE_CLASS_FILE, "Base");
    base = classes.FindClass("Base");
  }

  std::vector<u8> bytes;
  CScriptRegistry scripts;
  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  CVXScriptClass* base = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TScriptClassProcess process;
  if (size > (1u << 16) || !process.base) return 0;
  // The input as "input/X.sc.xml", for this input only.
  std::vector<u8> pack;
  if (PackBuild({{"X.sc.xml", std::vector<u8>(data, data + size)}}, EPackCompression::NONE, pack)) return 0;
  auto file = std::make_unique<CBufFile>(pack.data(), static_cast<u32>(pack.size()));
  file->openFlag = 1;
  if (MountPackFile(std::move(file), "input/")) return 0;
  CVXSCRegistry& classes = process.classes;
  // Only linked chains are completed: a bad parent or a loop stops here.
  if (!classes.AddClass("input/X.sc.xml") && !classes.ResolveParents()) {
    CVXScriptClass* base = classes.FindClass("Base");
    classes.ForEachClass([&](CVXScriptClass& c) {
      if (&c != process.base) ExerciseFuzzScriptClass(c, base);
    });
  }
  process.DropInputClasses();
  // Base answers again, and nothing of the input is left.
  if (!process.base || !process.BaseIntact() || classes.GetClassCount() != 1) __builtin_trap();
  UnmountPackFile("input/");
  return 0;
}
