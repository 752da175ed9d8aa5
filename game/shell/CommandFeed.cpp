/*
 * Stands in for a player by posting a move order on every fifth call of Frame. A seeded generator
 * picks one living unit of the local player and an offset from its position, and the order goes
 * through PostCommand as three commands. A call that finds no player, map, move command or unit
 * draws no number, so the sequence advances only with real orders.
 */
#include "game/shell/CommandFeed.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

// The state must never be 0, which these steps would map to 0 forever; the constructor turns a
// seed of 0 into 1. From 1 the first result is 270369.
u32 CCommandFeed::Next() {
  // xorshift32: the feed is outside input, its own sequence.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

TErrorId CCommandFeed::Frame(CVXBasicGame& game) {
  if (++frame % COMMAND_FEED_EVERY != 0) return nullptr;
  CVXPlayer* player = game.GetLocalPlayer();
  CVXMap* map = game.GetMap();
  TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd("move") : nullptr;
  if (!player || !map || !info) return nullptr;
  TMapObjList found;
  map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  std::vector<CVXUnit*> units;
  for (CVXMapObj* object : found) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (unit && unit->GetPlayerIndex() == player->ID && !unit->IsDead()) units.push_back(unit);
  }
  if (units.empty()) return nullptr;
  // Sorting by handle makes the pick depend on which units exist, not on the order in which the
  // map lists them.
  std::sort(units.begin(), units.end(), [](const CVXUnit* a, const CVXUnit* b) { return a->handle < b->handle; });
  const CVXUnit& unit = *units[Next() % units.size()];
  const TPoint at = unit.GetPos();
  // The remainder runs from 0 to 600, so the offset runs from -300 to 300: a draw of 450 gives
  // 150.
  const i32 dx = static_cast<i32>(Next() % (2 * COMMAND_FEED_REACH + 1)) - COMMAND_FEED_REACH;
  const i32 dy = static_cast<i32>(Next() % (2 * COMMAND_FEED_REACH + 1)) - COMMAND_FEED_REACH;
  auto deselect = std::make_unique<CVXCmdSelRemove>();
  deselect->handles = player->selection.GetHandles();
  auto select = std::make_unique<CVXCmdSelAdd>();
  select->handles.push_back(unit.handle);
  auto order = std::make_unique<CVXCmdUI>();
  order->info = info;
  order->x = std::max(0, at.x + dx);
  order->y = std::max(0, at.y + dy);
  order->replace = 1;
  // The move names no unit, so the old selection must be removed and the chosen unit added before
  // it is posted.
  TCmdPtr sequence[] = {std::move(deselect), std::move(select), std::move(order)};
  for (TCmdPtr& next : sequence) {
    next->Init(player->ID);
    if (TErrorId err = game.PostCommand(std::move(next))) return err;
  }
  ++posted;
  return nullptr;
}
