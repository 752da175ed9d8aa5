// Two games of the sample map in lockstep beside one single game, per tick
// (goal: at most 2.2 times the single game's cost).
//
// The single game is the harness's CVXGameSingle ticked by its frames. The
// lockstep pair is two CVXGameMultiplayer, this process's and a forked
// child's (a game is one per process), over the transport's UDP sockets on
// 127.0.0.2 and 127.0.0.3: every tick each sends its record and waits for the
// other's before the next. Both play the
// same frames (10 ms of the fake clock) and the same orders: every 40 ticks
// a few units of the machine's side walk. The pair's time is the wall time
// of a tick of this process, the child working beside it.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/game/harness/HarnessBenchGames.h"
#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/net/CVXTransport.h"
#include "game/net/TransportStart.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/TransportSeal.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "tests/game/harness/SideUnits.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CHashIni.h"

namespace {

constexpr u32 LOCKSTEP_ADDRESSES[2] = {0x0200007Fu, 0x0300007Fu};
constexpr u32 LOCKSTEP_FRAME_MS = 10;
// The game's transport key, the same in both processes (a lobby would
// hand out a random one).
void SetSharedSession() {
  TTransportSession session;
  session.gameId = 0x600D;
  for (u32 i = 0; i < session.key.size(); ++i) session.key[i] = static_cast<u8>(0x40 + 3 * i);
  session.set = true;
  SetTransportSession(session);
}

// The transport's port here, away from the game's own and the tests'.
constexpr char LOCKSTEP_CONFIG[] = "[NetWork]\nTransPort=40615\n";
constexpr u32 LOCKSTEP_NET_HANDLERS = 64;
// How long a machine waits for the other's record: LOCKSTEP_NAPS naps.
constexpr useconds_t LOCKSTEP_NAP_US = 200;
constexpr u32 LOCKSTEP_NAPS = 25000;
constexpr u32 LOCKSTEP_MOVE_EVERY = 40;
constexpr u32 LOCKSTEP_MOVED = 3;
// Ticks before the timing starts: the start's pause is over and the towns
// are busy.
constexpr u32 LOCKSTEP_WARM_TICKS = 20;
// Ticks timed: both games play the same stretch of the sample game.
constexpr u32 LOCKSTEP_TIMED_TICKS = 4000;

// The side's orders before the tick: a few units walk to one of two points.
void Orders(CVXBasicGame& game, i32 side, u32 tick) {
  if ((tick + 17 * static_cast<u32>(side)) % LOCKSTEP_MOVE_EVERY != 0) return;
  TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd("move") : nullptr;
  const std::vector<CVXScriptObj*> units = SideUnits(game, side);
  if (!info || units.empty()) return;
  const TPoint home = units.front()->GetPos();
  const u32 round = tick / LOCKSTEP_MOVE_EVERY;
  for (u32 i = 0; i < LOCKSTEP_MOVED && i < units.size(); ++i) {
    auto select = std::make_unique<CVXCmdSelAdd>();
    select->handles.push_back(units[(round * 3 + i) % units.size()]->handle);
    auto order = std::make_unique<CVXCmdUI>();
    order->info = info;
    order->x = home.x + (round % 2 ? 200 : -200);
    order->y = home.y + static_cast<i32>(i) * 60;
    order->replace = 1;
    select->Init(side);
    order->Init(side);
    (void)game.PostCommand(std::move(select));
    (void)game.PostCommand(std::move(order));
  }
}

// Only one harness lives at a time: the other benchmarks' games go first.
void EndOtherHarnesses() {
  EndSampleGameBench();
  EndAdventureBench();
}

// A multiplayer game of one machine on its own loopback address, in a
// harness of its own.
class CLockstepMachine {
 public:
  explicit CLockstepMachine(i32 slot) : side(slot) {
    std::FILE* config = std::fopen("Config.ini", "w");
    if (config) {
      std::fputs(LOCKSTEP_CONFIG, config);
      std::fclose(config);
    }
    netUp = NetStartup(LOCKSTEP_NET_HANDLERS) == nullptr;
    SetTransportOwnAddress(StartAddressFromPeerAddress(LOCKSTEP_ADDRESSES[slot]));
    SetSharedSession();
    started = netUp && !constants.Load("data/Const.ini");
    game = std::make_unique<CVXGameMultiplayer>();
    game->osClock = [this] { return clock; };
    game->constants = &constants;
    TVXGameMultiSettings settings;
    settings.gamepath = CGameHarness::GAME_PATH;
    settings.gamedata.startMap = CGameHarness::MAP_NAME;
    settings.gamedata.startPlayer = slot;
    settings.peerAddresses[0] = LOCKSTEP_ADDRESSES[0];
    settings.peerAddresses[1] = LOCKSTEP_ADDRESSES[1];
    started = started && !game->LoadGameData() && !game->Init(settings);
    if (started) game->Resume(0);
    transport = static_cast<CVXTransport*>(game->GetTransport());
  }
  ~CLockstepMachine() {
    (void)game->Close();
    (void)game->UnloadGameData();
    game.reset();
    HandleTableReset();
    SetTransportOwnAddress(0);
    if (netUp) NetShutdown();
  }

  // One tick with this machine's orders; false when the peer is gone or the
  // game ended.
  bool Tick() {
    if (!started || !transport || g_GameRequests.abortGame) return false;
    const u32 tick = transport->CurrentTick();
    Orders(*game, side, tick);
    u32 naps = 0;
    while (transport->CurrentTick() == tick) {
      if (game->gameTime.smoothedRealTime < game->gameTime.tickEndRealTime) clock += LOCKSTEP_FRAME_MS;
      if (game->UpdateFrame()) return false;
      if (transport->ConnectedPeerMask() == 0 || g_GameRequests.abortGame) return false;
      if (transport->CurrentTick() == tick && game->gameTime.smoothedRealTime >= game->gameTime.tickEndRealTime) {
        // The other machine has stopped playing.
        if (++naps > LOCKSTEP_NAPS) return false;
        usleep(LOCKSTEP_NAP_US);
      }
    }
    return true;
  }

 private:
  CGameHarness harness;
  i32 side;
  bool netUp = false;
  CVXTransportFactory factory;
  TServiceRegistration<IVXTransportFactory> registration{g_TransportFactory, factory};
  CHashIni constants{32, 128};
  std::unique_ptr<CVXGameMultiplayer> game;
  CVXTransport* transport = nullptr;
  u32 clock = 10000;
  bool started = false;
};

void BM_SingleGameTick(benchmark::State& state) {
  EndOtherHarnesses();
  CGameHarness harness;
  if (harness.Start()) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  u32 tick = 0;
  for (; tick < LOCKSTEP_WARM_TICKS; ++tick) harness.Tick();
  for (auto _ : state) {
    Orders(harness.Game(), 0, tick++);
    if (!harness.Tick()) {
      state.SkipWithError("no tick");
      break;
    }
  }
  state.counters["ticks"] = static_cast<double>(tick);
}
BENCHMARK(BM_SingleGameTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(LOCKSTEP_TIMED_TICKS);

void BM_LockstepPairTick(benchmark::State& state) {
  EndOtherHarnesses();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    {
      // The other machine ticks as long as this one plays.
      CLockstepMachine machine(1);
      while (machine.Tick()) {
      }
    }
    _exit(0);
  }
  {
    CLockstepMachine machine(0);
    bool ok = true;
    for (u32 n = 0; n < LOCKSTEP_WARM_TICKS && ok; ++n) ok = machine.Tick();
    for (auto _ : state) {
      if (!ok || !machine.Tick()) {
        ok = false;
        state.SkipWithError("the pair fell out of step");
        break;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
}
BENCHMARK(BM_LockstepPairTick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(LOCKSTEP_TIMED_TICKS);

}  // namespace
