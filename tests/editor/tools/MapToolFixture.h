#pragma once

// The scoped world of the map tools' tests: a handle table, the world's
// classes, game timers, a script class registry with a unit class, and a
// current map of flat ground.

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"

namespace edittools_test {

// A generator answering queued draws (clamped into the asked range), then
// the low bound.
class CQueuedRandom final : public CRandom {
 public:
  void Seed(u32) override {}
  i32 Range(i32 low, i32 high) override {
    ++draws;
    if (queue.empty()) return low;
    const i32 v = queue.front();
    queue.pop_front();
    return std::clamp(v, std::min(low, high), std::max(low, high));
  }
  std::deque<i32> queue;
  u32 draws = 0;
};

class MapToolTest : public ::testing::Test {
 public:
  void SetUp() override {
    savedLogEnabled = GetLog().enabled;
    GetLog().enabled = 0;
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    auto unit = std::make_unique<CVXScriptClass>();
    unit->name = "Unit";
    classes->AddClass(std::move(unit));
  }

  void TearDown() override {
    g_CurrentMap = nullptr;
    map.reset();
    g_DecorTypes = TDecorTypes{};
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
    GetLog().enabled = savedLogEnabled;
  }

  // A map of the side in units, every node at the height and every terrain
  // cell of the type.
  CVXMap& MakeMap(u32 side, u32 height = 0, u32 type = 1) {
    g_CurrentMap = nullptr;
    map = std::make_unique<CVXMap>(side, side);
    g_CurrentMap = map.get();
    CVXTerrainGrids& t = map->GetTerrain();
    for (u32 y = 0; y < side / 32; ++y) {
      for (u32 x = 0; x < side / 32; ++x) t.SetHeight(x, y, height);
    }
    for (u32 y = 0; y < side / 64; ++y) {
      for (u32 x = 0; x < side / 64; ++x) t.SetType(x, y, type);
    }
    return *map;
  }

  // A unit standing at the point (the map's cells own it).
  CVXMapObj* PlaceUnit(TPoint at) {
    CVXMapObj* object = nullptr;
    EXPECT_EQ(classes->Instantiate("Unit", &object), nullptr);
    object->dwFlags |= MAPOBJ_UNIT;
    object->SetPosition(at, 0, 0);
    return object;
  }

  u8 savedLogEnabled = 0;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
};

// FNV-1a over a grid's bytes: a golden value pins a whole grid.
inline u64 GridHash(const VXGridBase& grid) {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < grid.GetDataSize(); ++i) h = (h ^ grid.GetData()[i]) * 1099511628211ull;
  return h;
}

}  // namespace edittools_test
