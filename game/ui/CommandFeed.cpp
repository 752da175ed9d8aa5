/*
 * Builds move orders for the local player's units and hands them to the game. A random draw picks
 * a living unit and a nearby point, and the result is a sequence of three commands that only works
 * in order: clear the selection, select the unit, move it. One caller repeats this at a limited
 * rate, another does it once around a set tick, and a third posts a single command of a given type
 * instead.
 */
#include "game/ui/CommandFeed.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

u32 CCommandFeed::Next() {
  // xorshift32: the feed is outside input, its own sequence.
  state ^= state << 13;
  // A nonzero state never becomes zero here, while a zero state would stay zero.
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

std::vector<TCmdPtr> CCommandFeed::NextOrder(CVXBasicGame& game) {
  std::vector<TCmdPtr> sequence;
  CVXPlayer* player = game.GetLocalPlayer();
  CVXMap* map = game.GetMap();
  TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd("move") : nullptr;
  if (!player || !map || !info) return sequence;
  TMapObjList found;
  map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  std::vector<CVXUnit*> units;
  for (CVXMapObj* object : found) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (unit && unit->GetPlayerIndex() == player->ID && !unit->IsDead()) units.push_back(unit);
  }
  if (units.empty()) return sequence;
  // Sorting by handle makes a draw pick the same unit whatever order the map search returned.
  std::sort(units.begin(), units.end(), [](const CVXUnit* a, const CVXUnit* b) { return a->handle < b->handle; });
  const CVXUnit& unit = *units[Next() % units.size()];
  const TPoint at = unit.GetPos();
  // The remainder runs from 0 to twice the reach; with a reach of 100, 0 gives -100 and 200 gives
  // 100.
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
  sequence.push_back(std::move(deselect));
  sequence.push_back(std::move(select));
  sequence.push_back(std::move(order));
  for (TCmdPtr& next : sequence) next->Init(player->ID);
  return sequence;
}

TErrorId CCommandFeed::Frame(CVXBasicGame& game) {
  if (++frame % COMMAND_FEED_EVERY != 0) return nullptr;
  // One order a tick at most: a run whose frames come fast gives the orders
  // of a player, not a flood that outgrows the tick records.
  const u32 tick = game.GetGameTime().tickCount;
  // Until something is posted, lastTick means nothing, so the count is tested first.
  if (posted && tick == lastTick) return nullptr;
  std::vector<TCmdPtr> sequence = NextOrder(game);
  if (sequence.empty()) return nullptr;
  for (TCmdPtr& next : sequence) {
    if (TErrorId err = game.PostCommand(std::move(next))) return err;
  }
  ++posted;
  lastTick = tick;
  return nullptr;
}

// Returns the tick after the current one on success, else 0. With tick 50 it first posts at 49 and
// returns 50. A refused command is not retried.
u32 CPlayerOrderAt::Frame(CVXBasicGame& game) {
  const u32 now = game.GetGameTime().tickCount;
  const CVXPlayer* local = game.GetLocalPlayer();
  const TVXCmdTraits* traits = FindCmdTraits(type);
  if (posted || now + 1 < tick || !local || !traits) return 0;
  posted = true;
  TCmdPtr command = traits->make();
  command->Init(local->ID);
  if (game.PostCommand(std::move(command))) return 0;
  return now + 1;
}

u32 CLoneOrder::Frame(CVXBasicGame& game) {
  const u32 now = game.GetGameTime().tickCount;
  if (given || now + 1 < tick) return 0;
  CCommandFeed feed(tick);
  std::vector<TCmdPtr> sequence = feed.NextOrder(game);
  if (sequence.empty()) return 0;
  // Set only once a sequence exists, so an empty one is tried again next frame.
  given = true;
  for (TCmdPtr& next : sequence) {
    if (game.cmdPump.AppendNetCmd(std::move(next))) return 0;
  }
  return now + 1;
}
