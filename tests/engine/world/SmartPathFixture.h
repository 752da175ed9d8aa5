#pragma once

// The smart pathfinder tests' state: the world fixture with the pathfinders'
// classes registered, no pathfinder and no build under way, and helpers that
// shape a map's passability cell by cell.

#include <memory>
#include <optional>

#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathServices.h"
#include "engine/world/SmartPathBuild.h"
#include "tests/engine/world/PathFakes.h"
#include "tests/engine/world/WorldFixture.h"

namespace world_test {

class SmartPathTest : public WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    DestroyClassRegistry();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterPathClasses,
                                          &RegisterSmartPathfinderClasses};
    CreateClassRegistry(registrars);
    g_Pathfinder = nullptr;
    pathGates.emplace(g_PathGates);
  }
  void TearDown() override {
    FreeSmartPathBuild();
    delete g_Pathfinder;
    g_Pathfinder = nullptr;
    pathGates.reset();
    WorldTest::TearDown();
  }

  // Sets the cells of a rectangle (cells, inclusive) blocked or free.
  static void SetCells(CVXMap& m, i32 left, i32 top, i32 right, i32 bottom, bool blocked) {
    for (i32 y = top; y <= bottom; ++y) {
      for (i32 x = left; x <= right; ++x) m.SetPassBlocked(x * 16, y * 16, blocked);
    }
  }
  static void BlockAll(CVXMap& m) {
    const i32 last = static_cast<i32>(m.GetWidth() / 16) - 1;
    SetCells(m, 0, 0, last, last, true);
  }

  // Registered for the test; a test sets the gates' answers through `impl`.
  std::optional<TServiceScope<IVXPathGates, CTestPathGates>> pathGates;
};

}  // namespace world_test
