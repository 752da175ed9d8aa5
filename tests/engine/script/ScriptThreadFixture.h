#pragma once

// The scoped state of the script-system tests: the file API over the disk, a
// fresh handle table, the VM with the compiler and a few test natives, the
// compiled-script registry, a running game's timers and a class registry
// that knows the test scriptable. Also save and load over memory.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCodeStore.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptSystem.h"
#include "tests/engine/core/PersistFixture.h"
#include "tests/engine/script/ScriptThreadClasses.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace script_test {

class ScriptThreadTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedLogEnabled = GetLog().enabled;
    GetLog().enabled = 0;
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
    HandleTableReset();
    const TClassRegistrar classes[] = {&RegisterTestClasses};
    CreateClassRegistry(classes);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 1, nullptr), nullptr);
    registry = std::make_unique<CScriptRegistry>();
    g_ScriptRegistry = registry.get();
    StartTimers();
    Outputs().clear();
  }

  void TearDown() override {
    g_ScriptStateHash = nullptr;
    objects.clear();
    g_ScriptCodeStore = nullptr;
    loadedStore.reset();
    StopTimers();
    g_ScriptRegistry = nullptr;
    registry.reset();
    g_ScriptVM.Shutdown();
    DestroyClassRegistry();
    HandleTableReset();
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    GetLog().enabled = savedLogEnabled;
  }

  void StartTimers() {
    checksum = 0;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
  }
  void StopTimers() {
    g_GameTimers = nullptr;
    timers.reset();
  }
  ThreadManager* Sync() { return &timers->syncManager; }

  // Compiles text under name (forced), expecting success.
  void Compile(const char* name, const char* text, const char* signature = "void") {
    ASSERT_EQ(g_ScriptRegistry->CompileAndStore(name, text, signature, true), nullptr) << name;
  }

  CTestScriptable* AddObject(i32 slots, bool hashed = false) {
    objects.push_back(std::make_unique<CTestScriptable>(Sync(), slots, hashed));
    return objects.back().get();
  }

  void AdvanceTo(u32 time) { (void)timers->AdvanceTo(time); }

  // Save and load over memory, as the persistence tests do them.
  static constexpr auto Save = &PersistFixture::Save;
  static constexpr auto SaveError = &PersistFixture::SaveError;
  static TErrorId Load(const Bytes& bytes, const std::function<void(CVXPersistStream&)>& body) {
    return PersistFixture::Load(bytes, body);
  }

  // The game's way of saving: allocator state, time, objects, then (with a
  // store) the code store, which is destroyed afterwards.
  Bytes SaveGame(bool withStore, u32* blocksSaved = nullptr) {
    CScriptCodeStore store;
    CScriptCodeStore* previous = g_ScriptCodeStore;
    if (withStore) g_ScriptCodeStore = &store;
    Bytes bytes = Save([&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      i32 count = static_cast<i32>(objects.size());
      stream.PersistInt(count, "count");
      for (auto& object : objects) stream.PersistObject(object.get(), "object");
      if (withStore) stream.PersistEmbedded(store, "code");
    });
    if (blocksSaved) *blocksSaved = store.GetBlockCount();
    g_ScriptCodeStore = previous;
    return bytes;
  }

  // Ends the running game (objects, timers, handles) and loads a saved one in
  // its place. The store of a load stays active, as in the game.
  TErrorId LoadGame(const Bytes& bytes, bool withStore) {
    objects.clear();
    g_ScriptCodeStore = nullptr;
    loadedStore.reset();
    StopTimers();
    HandleTableReset();
    StartTimers();
    if (withStore) {
      loadedStore = std::make_unique<CScriptCodeStore>();
      g_ScriptCodeStore = loadedStore.get();
    }
    return Load(bytes, [&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      i32 count = 0;
      stream.PersistInt(count, "count");
      for (i32 n = 0; n < count && n < 16; ++n) {
        std::unique_ptr<CTestScriptable> object;
        PersistOwnedPointer(object, stream, "object");
        objects.push_back(std::move(object));
      }
      if (withStore) stream.PersistEmbedded(*loadedStore, "code");
    });
  }

  std::unique_ptr<CScriptRegistry> registry;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::vector<std::unique_ptr<CTestScriptable>> objects;
  std::unique_ptr<CScriptCodeStore> loadedStore;
  TempDir dir;

 private:
  u8 savedLogEnabled = 0;
};

}  // namespace script_test
