#pragma once
// The sample game grown to two armies ordered at each other, as the tick
// benchmark and the long hash test play it: a grid of ARMY_COLUMNS columns a
// side, ARMY_SPACING apart, on the open ground between the two towns, close-
// quarters and ranged units in turn, each side selected whole and ordered to
// attack the other side's centre.
#include <memory>
#include <vector>

#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "tests/harness/GameHarness.h"

namespace grown_armies {

inline constexpr i32 ARMY_COLUMNS = 40;
inline constexpr i32 ARMY_SPACING = 36;
inline constexpr TPoint ARMY_CENTRES[2] = {{5400, 5300}, {8000, 4300}};
inline constexpr const char* ARMY_CLASSES[2][2] = {{"GaulAxeman", "GaulSlinger"},
                                                   {"RomanLegionary", "RomanJavelineer"}};

// A side selected whole and ordered, as a player's box and right click do.
inline void OrderArmy(CGameHarness& harness, i32 side, const std::vector<THandle>& army, const char* command,
                      TPoint at) {
  auto select = std::make_unique<CVXCmdSelAdd>();
  select->handles = army;
  select->Init(side);
  (void)harness.Game().PostCommand(std::move(select));
  auto order = std::make_unique<CVXCmdUI>();
  order->info = g_CmdRegistry->FindUICmd(command);
  order->x = at.x;
  order->y = at.y;
  order->replace = 1;
  order->Init(side);
  (void)harness.Game().PostCommand(std::move(order));
}

// The sample game started afresh with `units` fighting units (half a side,
// in rows of ARMY_COLUMNS centred on the side's place), both armies ordered;
// false when the game does not start or a unit cannot be made.
inline bool GrowArmies(CGameHarness& harness, i32 units) {
  if (saved_games::StartAsTheProgram(harness)) return false;
  const i32 perSide = units / 2;
  const i32 rows = (perSide + ARMY_COLUMNS - 1) / ARMY_COLUMNS;
  for (i32 side = 0; side < 2; ++side) {
    std::vector<THandle> army;
    for (i32 n = 0; n < perSide; ++n) {
      const i32 row = n / ARMY_COLUMNS, column = n % ARMY_COLUMNS;
      const TPoint wanted{ARMY_CENTRES[side].x + (column - ARMY_COLUMNS / 2) * ARMY_SPACING,
                          ARMY_CENTRES[side].y + (row - rows / 2) * ARMY_SPACING};
      CVXScriptObj* unit = harness.Make(ARMY_CLASSES[side][(row + column) % 2], side,
                                        harness_run::FreePlace(harness.Map(), wanted, 16));
      if (!unit) return false;
      army.push_back(unit->handle);
    }
    OrderArmy(harness, side, army, "attack", ARMY_CENTRES[1 - side]);
  }
  return true;
}

}  // namespace grown_armies
