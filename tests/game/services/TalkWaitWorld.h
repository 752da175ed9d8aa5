#pragma once

// A small world for the talk wait list and the Wait functions: units that
// are map objects with handles, queries holding fixed members, and the
// answers of g_QueryKinds, g_QueryObjects and g_WaitObjects taken from the
// test's tables (who sees whom, who is dead, what each runs, health,
// settlements and areas). Scripts reach units by TestObj(h) and queries by
// TestQuery(h), and note values with Note(...).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/CVXMapObj.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/QueryHooks.h"
#include "game/queries/QueryScript.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/services/WaitObjects.h"
#include "tests/support/SeamScopes.h"

namespace talk_test {

class CTalkUnit : public CVXMapObj {
  ZV_CLASS(CTalkUnit, CVXMapObj)

 public:
  CTalkUnit() : CVXMapObj(nullptr, THandleKind::SYNC) {}
};

// A query whose members the test sets; due at `next`.
class CTalkQuery : public CVXAQuery {
  ZV_CLASS(CTalkQuery, CVXAQuery)

 public:
  CTalkQuery() : CVXAQuery(TCreate::ON_GAME) { AddRef(); }
  ObjList& GetList() override { return result; }
  bool IsValid() override { return true; }
  i32 GetRefreshInterval() override { return 0; }
  u32 GetNextRefresh() override { return next; }
  void Set(std::initializer_list<THandle> members) { result.handles = members; }

  u32 next = 0;
};

struct TTalkKinds : IVXQueryKinds {
  bool IsScriptObject(CVXMapObj* object) override { return ObjectCast<CTalkUnit>(object) != nullptr; }
  bool IsInSight(CVXMapObj* centre, CVXMapObj* object) override {
    return !blind.count(centre->handle) && !hidden.count(object->handle);
  }
  std::set<THandle> blind;   // units that see nothing
  std::set<THandle> hidden;  // units nobody sees
};

struct TTalkObjects : IVXQueryObjects {
  bool IsDeadOrNull(CHandleObject* object) override { return !object || dead.count(object->handle); }
  u32 GetFlags(CHandleObject* object) override { return nonUnits.count(object->handle) ? 0 : OBJFLAG_UNIT; }
  std::set<THandle> dead;
  std::set<THandle> nonUnits;
};

struct TSent {
  THandle unit;
  std::string method;
  THandle target;
  bool operator==(const TSent&) const = default;
};

struct TTalkWaitObjects : IVXWaitObjects {
  std::string CurrentCommand(CHandleObject* object) override {
    const auto found = commands.find(object->handle);
    return found == commands.end() ? std::string() : found->second;
  }
  bool GetHealth(CHandleObject* object, i32& h, i32& m) override {
    const auto found = health.find(object->handle);
    if (found == health.end()) return false;
    h = found->second.first;
    m = found->second.second;
    return true;
  }
  bool SendCommand(CHandleObject* unit, const char* method, THandle target) override {
    sent.push_back({unit->handle, method, target});
    commands[unit->handle] = method;
    return true;
  }
  THandle FindArea(const std::string& name) override {
    const auto found = areas.find(name);
    return found == areas.end() ? HANDLE_NONE : found->second;
  }
  bool AreaHolds(CHandleObject* area, CHandleObject* object) override {
    return inArea.count({area->handle, object->handle}) != 0;
  }
  i32 SettlementCount() override { return static_cast<i32>(settlements.size()); }
  bool GetSettlement(i32 index, std::string& name, i32& owner) override {
    if (index < 0 || index >= SettlementCount() || settlements[static_cast<size_t>(index)].first.empty()) return false;
    name = settlements[static_cast<size_t>(index)].first;
    owner = settlements[static_cast<size_t>(index)].second;
    return true;
  }

  std::map<THandle, std::string> commands;
  std::map<THandle, std::pair<i32, i32>> health;
  std::vector<TSent> sent;
  std::map<std::string, THandle> areas;
  std::set<std::pair<THandle, THandle>> inArea;
  // Name and owner index; an empty name is an empty place of the list.
  std::vector<std::pair<std::string, i32>> settlements;
};

class TalkWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    CreateTalkWaitList();
  }
  void TearDown() override {
    DestroyTalkWaitList();
    queries.clear();
    units.clear();
  }

  THandle Unit() {
    units.push_back(std::make_unique<CTalkUnit>());
    return units.back()->handle;
  }
  THandle Query(std::initializer_list<THandle> members) {
    queries.push_back(std::make_unique<CTalkQuery>());
    queries.back()->Set(members);
    return queries.back()->handle;
  }
  CTalkQuery& QueryAt(THandle handle) { return *ObjectCast<CTalkQuery>(HandleGet(handle)); }
  static ObjList& Selection(ObjList& list, std::initializer_list<THandle> members) {
    list.handles = members;
    return list;
  }

  CVXTalkWaitList& List() { return *g_TalkWaitList; }

  TServiceScope<IVXQueryKinds, TTalkKinds> kinds{g_QueryKinds};
  TServiceScope<IVXQueryObjects, TTalkObjects> objects{g_QueryObjects};
  TServiceScope<IVXWaitObjects, TTalkWaitObjects> world{g_WaitObjects};
  std::vector<std::unique_ptr<CTalkUnit>> units;
  std::vector<std::unique_ptr<CTalkQuery>> queries;
};

}  // namespace talk_test
