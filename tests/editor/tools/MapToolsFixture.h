#pragma once

// The scoped state of the map tools' tests: a fresh handle table, the game's
// timers, a current map of 2048 units and an undo stack as the editor
// session makes them; the map's grids read whole for comparisons.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/tools/EditorUndo.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"

namespace map_tools_test {

// Every byte of the grids an undo may touch.
struct TGridBytes {
  std::vector<u8> terrain;
  std::vector<u8> heights;
  std::vector<u8> light;
  std::vector<u8> decorations;
  std::vector<u8> passability;
  bool operator==(const TGridBytes&) const = default;
};

inline std::vector<u8> BytesOf(const VXGridBase& grid) {
  return {grid.GetData(), grid.GetData() + grid.GetDataSize()};
}

inline TGridBytes ReadGrids(CVXMap& map) {
  CVXTerrainGrids& t = map.GetTerrain();
  return {BytesOf(t.terrain), BytesOf(t.heights), BytesOf(t.light), BytesOf(map.GetDecorGrid()),
          BytesOf(map.GetPassGrid())};
}

class MapToolsTest : public ::testing::Test {
 protected:
  static constexpr u32 MAP_SIZE = 2048;

  void SetUp() override {
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(MAP_SIZE);
    g_CurrentMap = map.get();
    stack = std::make_unique<CVXUndoStack>(EDITOR_UNDO_BUDGET);
    g_UndoStack = stack.get();
  }
  void TearDown() override {
    g_UndoStack = nullptr;
    stack.reset();
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
  }

  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXUndoStack> stack;
};

}  // namespace map_tools_test
