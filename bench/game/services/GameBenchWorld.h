#pragma once
// What the game benchmarks' worlds start with: a fresh handle table with the
// game's timers current before the map (its exploration) is made, sixteen
// players registered, and the fixed generator that places their objects.
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/SeamServices.h"

namespace game_bench {

class TPlayers final : public IVXGamePlayers {
 public:
  TPlayers() {
    for (i32 i = 0; i < PLAYER_COUNT; ++i) players[i].Init(i);
  }
  CVXPlayer* PlayerOfIndex(i32 index) override {
    return index >= 0 && index < PLAYER_COUNT ? &players[index] : nullptr;
  }
  CVXPlayer players[PLAYER_COUNT];
};

struct TTimers {
  TTimers() {
    HandleTableReset();
    g_GameTimers = &timers;
  }
  u32 checksum = 0;
  CGameTimers timers{&checksum};
};

// A world's first members: made before its map, ended after it.
struct TWorldBase {
  TTimers timers;
  TPlayers players;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, players};
};

// A fixed linear congruential sequence: the same places on every run.
class TPlaces {
 public:
  explicit TPlaces(u32 seed) : seed_(seed) {}
  i32 operator()(u32 range) {
    seed_ = seed_ * 1103515245u + 12345u;
    return static_cast<i32>((seed_ >> 8) % range);
  }

 private:
  u32 seed_;
};

}  // namespace game_bench
