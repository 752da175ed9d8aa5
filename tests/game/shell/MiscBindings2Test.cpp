// The further bindings as the game registers them: each of their functions
// once, in their order, the console's commands beside them; RandomPathCast's
// draws from its own copy of the C library's generator over the map's width,
// leaving the C library's sequence alone.

#include "game/shell/MiscBindings2.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/WorldServices.h"
#include "game/shell/GameModules.h"

namespace {

// Where the registered functions of a name stand in the VM's table.
std::vector<size_t> PlacesOf(const char* name) {
  std::vector<size_t> places;
  const auto& functions = g_ScriptVM.GetTables().functions;
  for (size_t i = 0; i < functions.size(); ++i) {
    if (std::string(functions[i].name) == name) places.push_back(i);
  }
  return places;
}

TEST(MiscBindings2, EachFunctionOnceInItsOrder) {
  ASSERT_EQ(InitGameModules(""), nullptr);
  struct TCase {
    const char* name;
    size_t count;
  };
  // The further bindings in their order (the AI's own join them once the
  // AI's types exist; EndGame's plain form comes with the game's functions).
  const TCase further[] = {{"Unit::SetFreedom", 1},  {"EndGame", 2},          {"Hero::IsArmyOutside", 1},
                           {"RandomPathCast", 1},    {"DiplAreAllied", 1},    {"SetUseCount", 1},
                           {"Item::SetUseCount", 1}, {"WaitForMapChange", 1}, {"Unit::SetNoFeedingFlag", 1}};
  size_t last = 0;
  for (const TCase& c : further) {
    const std::vector<size_t> places = PlacesOf(c.name);
    ASSERT_EQ(places.size(), c.count) << c.name;
    EXPECT_GT(places.back(), last) << c.name;
    last = places.back();
  }
  // The console's commands, once each.
  for (const char* name : {"Spawn", "ToggleVis", "DumpObj", "ConvTerrains", "ScreenShot", "GAIKAFD", "selu"}) {
    EXPECT_EQ(PlacesOf(name).size(), 1u) << name;
  }
  EXPECT_EQ(ShutdownGameModules(), nullptr);
}

// The C library's generator as written: x * 214013 + 2531011, bits 16 to 30.
struct TCrtSequence {
  u32 state = 1;
  u32 Next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
  }
};

class CRecordingPathfinder : public CVXPathfinder {
  ZV_CLASS(CRecordingPathfinder, CVXPathfinder)

 public:
  bool FindPath(i32 fromX, i32 fromY, i32 toX, i32 toY, CVXMapObj* mover, CVXSPath&) override {
    calls.push_back({fromX, fromY, toX, toY, mover != nullptr});
    return false;
  }
  void RestoreGate(CVXMapObj&) override {}
  void BlockGate(CVXMapObj&) override {}
  void Persist(CVXPersistStream&) override {}
  struct TCall {
    i32 fromX, fromY, toX, toY;
    bool mover;
  };
  std::vector<TCall> calls;
};

TEST(MiscBindings2, RandomPathCastDrawsItsOwnSequenceOverTheMapWidth) {
  // The first draws of a run follow the C library's sequence from seed 1.
  TCrtSequence expected;
  const u32 widths[] = {4096, 2048, 1, 60000, 7};
  for (const u32 width : widths) {
    const u32 r1 = expected.Next() % width, r2 = expected.Next() % width, r3 = expected.Next() % width,
              r4 = expected.Next() % width;
    std::srand(99);
    const TPathCastDraw draw = DrawPathCast(width);
    EXPECT_EQ(draw.from.x, static_cast<i32>(r2)) << width;
    EXPECT_EQ(draw.from.y, static_cast<i32>(r1)) << width;
    EXPECT_EQ(draw.target.x, static_cast<i32>(r4)) << width;
    EXPECT_EQ(draw.target.y, static_cast<i32>(r3)) << width;
  }
  EXPECT_EQ(DrawPathCast(0).from.x, 0);

  // On a map: every point within the width, the search from the first
  // point with no mover; the C library's own sequence goes on undisturbed.
  HandleTableReset();
  u32 checksum = 0;
  auto timers = std::make_unique<CGameTimers>(&checksum);
  g_GameTimers = timers.get();
  auto map = std::make_unique<CVXMap>(2048);
  g_CurrentMap = map.get();
  CRecordingPathfinder pathfinder;
  g_Pathfinder = &pathfinder;
  std::srand(5);
  const int first = std::rand();
  std::srand(5);
  for (int i = 0; i < 200; ++i) RandomPathCast();
  EXPECT_EQ(std::rand(), first);
  ASSERT_EQ(pathfinder.calls.size(), 200u);
  for (const auto& call : pathfinder.calls) {
    EXPECT_LT(static_cast<u32>(call.fromX), 2048u);
    EXPECT_LT(static_cast<u32>(call.fromY), 2048u);
    EXPECT_EQ(call.toX, 0);
    EXPECT_EQ(call.toY, 0);
    EXPECT_FALSE(call.mover);
  }
  g_Pathfinder = nullptr;
  RandomPathCast();
  g_CurrentMap = nullptr;
  map.reset();
  g_GameTimers = nullptr;
  timers.reset();
  HandleTableReset();
}

}  // namespace
