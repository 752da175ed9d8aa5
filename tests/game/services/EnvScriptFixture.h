#pragma once

// Inside a fresh current folder (dir): a script VM with the object types, the environment's and the console's
// functions, the developer functions and a few of the tests' own, an environment in g_Environment, a
// handle table, and test objects that play settlements and buildings.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/EnvNatives.h"
#include "game/services/MiscBindings.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"

namespace env_test {

// An object the tests hand to scripts: a settlement when settlementId >= 0
// and not a building, a building of that settlement when building is set.
class CEnvTestObj : public CHandleObject {
  ZV_CLASS(CEnvTestObj, CHandleObject)

 public:
  CEnvTestObj(i32 settlement, bool isBuilding) : settlementId(settlement), building(isBuilding) {
    HandleAllocSync(&handle, this);
  }
  ~CEnvTestObj() override { HandleFree(handle); }
  void Persist(CVXPersistStream&) override {}

  i32 settlementId;
  bool building;
};

struct TEnvTestGame : IVXEnvironmentGame {
  std::string MapName() override { return map; }
  bool SettlementIdOf(CHandleObject* object, i32& id) override {
    auto* o = ObjectCast<CEnvTestObj>(object);
    if (!o || o->building || o->settlementId < 0) return false;
    id = o->settlementId;
    return true;
  }
  bool BuildingSettlementIdOf(CHandleObject* object, i32& id) override {
    auto* o = ObjectCast<CEnvTestObj>(object);
    if (!o || !o->building || o->settlementId < 0) return false;
    id = o->settlementId;
    return true;
  }
  bool FindCommand(const std::string& name, std::string& param, std::string& method) override {
    for (const TCommand& c : commands) {
      if (c.name != name) continue;
      param = c.param;
      method = c.method;
      return true;
    }
    return false;
  }
  struct TCommand {
    std::string name;
    std::string param;
    std::string method;
  };
  // The listings' dialogs, when the test gives them (else none: the
  // console shows the listing): by id, whether the user answered.
  u32 ShowListing(const std::string& text) override {
    if (!dialogs) return 0;
    shown.push_back(text);
    open[nextDialog] = false;
    return nextDialog++;
  }
  bool ListingAnswered(u32 id) override {
    const auto found = open.find(id);
    return found == open.end() || found->second;
  }
  void CloseListing(u32 id) override {
    closed.push_back(id);
    open.erase(id);
  }
  std::string map = "M1";
  std::vector<TCommand> commands;
  bool dialogs = false;
  u32 nextDialog = 1;
  std::map<u32, bool> open;
  std::vector<std::string> shown;
  std::vector<u32> closed;
};

struct TEnvTestConsole : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// What the scripts noted with Note(int) / Note(str) / Note(Obj).
inline std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

inline i32 NoteInt(TScriptStack& s, const void*) {
  Notes().push_back(std::to_string(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}
inline i32 NoteStr(TScriptStack& s, const void*) {
  TScriptStr* str = s.PopStr();
  Notes().push_back(ScriptStrText(str));
  ScriptStrRelease(str);
  return SCRIPT_CONTINUE;
}
inline i32 NoteObj(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  Notes().push_back("obj " + std::to_string(ref.handle));
  return SCRIPT_CONTINUE;
}
// Obj(int h), Settlement(int h), Building(int h): a reference to handle h.
inline i32 RefOf(TScriptStack& s, const void*) {
  const i32 handle = s.Pop<i32>();
  s.PushRef(TScriptObjRef{static_cast<THandle>(handle), 0});
  return SCRIPT_CONTINUE;
}

inline i32 RegisterEnvTestNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteInt, "Note", "void, int n"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteStr, "Note", "void, str s"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteObj, "NoteObj", "void, Obj o"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&RefOf, "TestObj", "Obj, int h"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&RefOf, "TestSettlement", "Settlement, int h"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&RefOf, "TestBuilding", "Building, int h"));
  // A script function for scripts calling scripts (the test binds its block).
  KeepFirstError(vm, vm.RegisterScriptFunction("TestInner", "void"));
  return 0;
}

inline void CollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

class EnvScriptTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterEnvBindings, &RegisterConsoleBindings,
                                           &RegisterMiscBindings, &RegisterEnvTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    g_Environment = &env;
    Notes().clear();
    previousSink = SetScriptReportSink(&CollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    g_Environment = nullptr;
    g_ScriptVM.Shutdown();
    CurrentFolderTest::TearDown();
  }

  // Runs the statements to their end under the label (null: none); false
  // when they do not compile.
  static bool Run(const std::string& text, const char* label = nullptr) {
    TScriptBlock* block = ScriptCompile(text.c_str(), "void", nullptr);
    if (!block) return false;
    {
      // The constructor of a fresh call: the one for loading leaves the stack
      // without a handle, so locals would not hold their values.
      CInterpreter interpreter(g_ScriptVM, block, {});
      if (label) interpreter.SetLabel(label);
      i32 sleep = 0;
      for (int slice = 0; slice < 8 && interpreter.GetEndState() == SCRIPT_RUNNING; ++slice) {
        interpreter.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
      }
      EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
    }
    ScriptBlockFree(block);
    return true;
  }

  CVXEnvironment env;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  TServiceScope<IVXEnvironmentGame, TEnvTestGame> game{g_EnvironmentGame};
  TServiceScope<IVXNotificationParts, TEnvTestConsole> console{g_NotificationParts};
};

}  // namespace env_test
