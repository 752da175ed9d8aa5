#pragma once

#include "zovm/base/CObject.h"

class CVXBasicGame;

// The orders a scripted run gives in place of a player ("-feed=SEED"): every
// COMMAND_FEED_EVERY frames one living unit of the local player, drawn from
// the seed, is ordered to a point near it. Machines of a network game fed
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

 private:
  u32 Next();

  u32 state;
  u32 frame = 0;
  u32 posted = 0;
};
