#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/GameTimers.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "engine/world/WorldServices.h"
#include "game/queries/QueryHooks.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

namespace query_test {

// A stand-in game object: flags, health and experience, and the handle of
// its named-object query.
class CTestObj : public CHandleObject {
  ZV_CLASS(CTestObj, CHandleObject)

 public:
  explicit CTestObj(u32 objectFlags = 0, bool isUnit = true) : flags(objectFlags), unit(isUnit) {
    HandleAllocSync(&handle, this);
  }

  u32 flags = 0;
  bool unit = true;
  i32 health = 1;
  i32 experience = 0;
  THandle namedQuery = HANDLE_NONE;
  // The template this object was cloned from, and where it was put.
  THandle clonedFrom = HANDLE_NONE;
  THandle holder = HANDLE_NONE;
  bool placed = false;
  bool itemsCopied = false;
  std::vector<std::string> names;  // every name given, in order
};

// The computed kind of the tests: its result is whatever the world list
// holds when it refreshes. It may answer Matches from the world directly, and
// may hold references on two operands as a set operation does.
class CTestQuery : public CVXComplexQuery {
  ZV_CLASS(CTestQuery, CVXComplexQuery)

 public:
  static constexpr u16 CLASS_NUMBER = 200;

  CTestQuery() = default;
  explicit CTestQuery(TCreate create) : CVXComplexQuery(create) {}
  ~CTestQuery() override;

  void Refresh() override;
  bool Matches(THandle member) override;

  bool matchesFromWorld = false;
  CVXAQuery* operands[2] = {nullptr, nullptr};
};

// What the tests' world holds and what the hooks saw.
struct TWorld {
  std::vector<THandle> computed;  // what every CTestQuery finds
  u32 refreshes = 0;
  std::vector<std::unique_ptr<CTestObj>> objects;
  i32 aiEnabled = 1;
  std::vector<i32> aiSwitchAtNotice;
  bool editor = false;
  // Destructor runs per query address, to show that teardown ends each once.
  std::map<const void*, u32> destroyed;
};

TWorld& World();

CTestObj* NewObj(u32 flags = 0, bool unit = true);
// What the tests' objects and program answer the queries.
struct TQueryTestObjects : IVXQueryObjects {
  bool IsDeadOrNull(CHandleObject* object) override;
  u32 GetFlags(CHandleObject* object) override;
  bool IsUnit(CHandleObject* object) override;
  THandle GetNamedQuery(CHandleObject* object) override;
  void SetNamedQuery(CHandleObject* object, THandle query) override;
  void SetScriptName(CHandleObject* object, const char* name) override;
  CHandleObject* CloneTemplate(CHandleObject* templateObject) override;
  void PlaceLikeTemplate(CHandleObject* copy, CHandleObject* templateObject) override;
  void EnterHolder(CHandleObject* copy, THandle holder) override;
  void CopyItems(CHandleObject* copy, CHandleObject* templateObject) override;
  i32 GetExperience(CHandleObject* unit) override;
  void SetExperience(CHandleObject* unit, i32 experience) override;
  i32 LevelForExperience(i32 experience) override;
  i32 ExperienceForLevel(i32 level) override;
};
// The editor switch of the test world.
struct TQueryTestWorldMode : IVXWorldMode {
  bool IsEditor() override;
};
struct TQueryTestProgram : IVXQueryProgram {
  i32 GetAIEnabled() override;
  void SetAIEnabled(i32 enabled) override;
  void AIOnUnitAdded(CHandleObject* unit) override;
};

// A group or named-object query entered under name.
CVXGroupQuery* NewGroup(const std::string& name);
CVXNamedObjQuery* NewNamedObj(CVXNameRegistry* registry, const std::string& name);
// A computed test query in list (null: none), AddRef'd count times.
CTestQuery* NewComputed(TVXQueryList* list, i32 count = 1);

std::vector<u8> SaveRegistries();
TErrorId LoadRegistries(std::vector<u8> bytes);
std::vector<THandle> Handles(const ObjList& list);

// Handle table, class registry (queries and the test kind), the running
// game's wheels, the test hooks and empty registries; all undone after.
class QueryFixture : public testing::Test {
 protected:
  QueryFixture();
  ~QueryFixture() override;

  void AdvanceTo(u32 time) { timers.AdvanceTo(time); }

  u32 checksum = 0;
  CGameTimers timers{&checksum};
  std::optional<TServiceScope<IVXQueryObjects, TQueryTestObjects>> objectsScope;
  std::optional<TServiceScope<IVXQueryProgram, TQueryTestProgram>> programScope;
  std::optional<TServiceScope<IVXWorldMode, TQueryTestWorldMode>> worldModeScope;
};

}  // namespace query_test
