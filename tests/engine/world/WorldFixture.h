#pragma once

// The scoped state of the world tests: a fresh handle table, the class
// registry with the world's classes, a running game's timers, a script class
// registry with a few classes and, on request, a current map.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "tests/engine/core/PersistFixture.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace world_test {

class WorldTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedLogEnabled = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    checksum = 0;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    AddClass("Tree", 0);
    AddClass("Unit", 1);
    AddClass("House", 1);
    g_PosSyncHash = 0;
  }

  void TearDown() override {
    DestroyMap();
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
    GetLog().enabled = savedLogEnabled;
  }

  CVXScriptClass& AddClass(const char* name, i32 desyncHash) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->desyncHash = desyncHash;
    return classes->AddClass(std::move(c));
  }

  CVXMap& MakeMap(u32 width, u32 height = 0) {
    DestroyMap();
    map = std::make_unique<CVXMap>(width, height);
    g_CurrentMap = map.get();
    return *map;
  }
  void DestroyMap() {
    g_CurrentMap = nullptr;
    map.reset();
  }

  // A new object of a class, not placed; the map's cells own placed objects.
  CVXMapObj* NewObject(const char* className, u32 flags = 0) {
    CVXMapObj* object = nullptr;
    EXPECT_EQ(classes->Instantiate(className, &object), nullptr);
    object->dwFlags |= flags;
    return object;
  }

  ThreadManager& Sync() { return timers->syncManager; }

  // Save and load over memory, as the persistence tests run them.
  static Bytes Save(const std::function<void(CVXPersistStream&)>& body) { return PersistFixture::Save(body); }
  static TErrorId Load(const Bytes& bytes, const std::function<void(CVXPersistStream&)>& body) {
    return PersistFixture::Load(bytes, body);
  }

  u8 savedLogEnabled = 0;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
};

}  // namespace world_test
