#pragma once

// Tests that make map objects: a folder of their own, the world's classes,
// game timers and an empty script class registry, the log quiet. Tests add
// their script classes to `classes`; a map they make goes into `map`.
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"

class WorldClassesTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
  }
  void TearDown() override {
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  u8 savedLog = 0;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
};
