#pragma once

#include <vector>

#include "game/commands/TVXTickLog.h"
#include "zovm/base/CObject.h"

class CVXBasicGame;

// The orders a scripted run gives in place of a player ("-feed=SEED"): every
// COMMAND_FEED_EVERY frames, but once a game tick at most, one living unit of
// the local player, drawn from the seed, is ordered to a point near it. Machines of a network game fed
// this way give their own orders at their own pace; the game must still run
// the same everywhere.
inline constexpr u32 COMMAND_FEED_EVERY = 5;
inline constexpr i32 COMMAND_FEED_REACH = 300;

class CCommandFeed {
 public:
  explicit CCommandFeed(u32 seed) : state(seed ? seed : 1) {}
  // Once per frame of a running game; the orders go through its command
  // pump as a player's would. The pump's error.
  [[nodiscard]] TErrorId Frame(CVXBasicGame& game);
  // Orders given so far.
  u32 GetPosted() const { return posted; }
  // The feed's next order, made for the local player: deselect all, select
  // one of its living units, move it; empty when it has none.
  std::vector<TCmdPtr> NextOrder(CVXBasicGame& game);

 private:
  u32 Next();

  u32 state;
  u32 frame = 0;
  u32 posted = 0;
  // The game tick of the last order.
  u32 lastTick = 0;
};

// "-loneorder=TICK": one order of the feed that this machine alone runs.
// It goes straight to the pump's net side, so no tick record carries it to
// the peers: the game runs it as it enters the next tick and from there on
// this machine's words differ from everyone else's. For testing desync
// reports.
// "-surrenderat=TICK" and "-assistat=TICK" of scripted runs: one command of
// the local player without arguments (a type number of the command traits:
// its surrender, its side handed to the computer), posted as its own order
// once the game stands at tick - 1 or later.
class CPlayerOrderAt {
 public:
  CPlayerOrderAt(u32 atTick, i32 commandType) : tick(atTick), type(commandType) {}
  // Once per frame of a running game; the tick the command was posted at,
  // 0 before and after.
  u32 Frame(CVXBasicGame& game);

 private:
  u32 tick;
  i32 type;
  bool posted = false;
};

class CLoneOrder {
 public:
  explicit CLoneOrder(u32 fromTick) : tick(fromTick) {}
  // Once per frame of a running game: gives the order in the first frame at
  // which the game stands at tick - 1 or later and has a unit to order. The
  // tick the order runs into, 0 until it is given (and after).
  u32 Frame(CVXBasicGame& game);

 private:
  u32 tick;
  bool given = false;
};
