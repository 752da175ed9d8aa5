// Ticks a second of two machines in lockstep on loopback (127.0.0.2, this
// process, and 127.0.0.3, a forked child), each a multiplayer game without a
// map driven as the game's frame does it (game time, transport poll, the
// tick when due) on the wall clock: on a clean link, during a flood of
// 26,000 datagrams a second at this machine (two thirds from a stranger,
// 127.0.0.9, a third from the peer's address on another port, shaped like
// the transport's datagrams but not sealed), and in the 5 s after it. Goal:
// 80 % of the clean rate during the flood, all of it after. Every phase is
// bounded in time, the flood in count; the child ends by itself.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/modes/CVXGame.h"
#include "game/net/CVXTransport.h"
#include "game/net/TransportStart.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/TransportSeal.h"

namespace {

constexpr u32 FLOOD_OWN_IP = 0x7F000002;
constexpr u32 FLOOD_PEER_IP = 0x7F000003;
constexpr u32 FLOOD_STRANGER_IP = 0x7F000009;
constexpr u32 FLOOD_PER_SECOND = 26000;
// Phases (ms): the start-up ticks (fixed lengths, 3.4 s), the clean link,
// the flood, the time after it.
constexpr u32 FLOOD_STARTUP_MS = 5000;
constexpr u32 FLOOD_CLEAN_MS = 3000;
constexpr u32 FLOOD_FLOOD_MS = 3000;
constexpr u32 FLOOD_AFTER_MS = 5000;
constexpr u32 FLOOD_TOTAL_MS = FLOOD_STARTUP_MS + FLOOD_CLEAN_MS + FLOOD_FLOOD_MS + FLOOD_AFTER_MS;
// A frame of the machines' loops (µs), as the lockstep benchmark plays them.
constexpr useconds_t FLOOD_FRAME_US = 10000;

u32 WallMs() {
  return static_cast<u32>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}

u16 FloodPort() { return static_cast<u16>(41000 + getpid() % 8000); }

// One machine: its game and transport, as the program sets them up.
class CFloodMachine {
 public:
  CFloodMachine(u32 ownIp, u16 port) {
    std::FILE* config = std::fopen("Config.ini", "w");
    if (config) {
      std::fprintf(config, "[NetWork]\nTransPort=%u\n", port);
      std::fclose(config);
    }
    filesUp = FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
    netUp = NetStartup(16) == nullptr;
    SetTransportOwnAddress(ownIp);
    TTransportSession session;
    session.gameId = 0xF100D;
    for (u32 i = 0; i < session.key.size(); ++i) session.key[i] = static_cast<u8>(7 * i + 3);
    session.set = true;
    SetTransportSession(session);
    game = std::make_unique<CVXGameMultiplayer>();
    game->osClock = [] { return WallMs(); };
    game->gameOver = 0;
    // No map: the game time schedules the ticks but has no world to step.
    game->gameTime.Pause();
    for (u32 n = 0; n < 2; ++n) game->GetPlayer(n)->status = PLAYER_STATUS_PLAYING;
    TPeerAddresses table{};
    table[0] = FLOOD_OWN_IP;
    table[1] = FLOOD_PEER_IP;
    transport = std::make_unique<CVXTransport>(table, game->cmdPump, *game, nullptr);
    g_Transport = transport.get();
  }
  ~CFloodMachine() {
    g_Transport = nullptr;
    transport.reset();
    game.reset();
    SetTransportOwnAddress(0);
    SetTransportSession(TTransportSession{});
    if (netUp) NetShutdown();
    if (filesUp) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
  }
  bool Ready() const { return filesUp && netUp && transport && !transport->StartError(); }
  // One frame of the multiplayer game's update.
  void Frame() {
    game->gameTime.Update(WallMs());
    transport->TransportPoll();
    if (game->gameTime.smoothedRealTime >= game->gameTime.tickEndRealTime) {
      transport->ProcessPacket(TRANSPORT_EVENT_TICK_DUE, -1, -1, -1);
    }
  }
  // Frames until the wall clock reaches end.
  void RunUntil(u32 end) {
    while (static_cast<i32>(end - WallMs()) > 0) {
      Frame();
      ::usleep(FLOOD_FRAME_US);
    }
  }
  u32 Tick() const { return transport->CurrentTick(); }

 private:
  bool filesUp = false;
  bool netUp = false;
  std::unique_ptr<CVXGameMultiplayer> game;
  std::unique_ptr<CVXTransport> transport;
};

// Sends the flood for ms: every millisecond its share of datagrams, from the
// stranger and from the peer's address on another port.
void Flood(u16 port, u32 ms, std::atomic<u64>& sent) {
  const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int spoof = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(FLOOD_STRANGER_IP);
  (void)::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from);
  from.sin_addr.s_addr = htonl(FLOOD_PEER_IP);
  (void)::bind(spoof, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(FLOOD_OWN_IP);
  to.sin_port = htons(port);
  // A record of the next ticks, as the transport's datagrams look.
  u8 junk[40] = {TRANSPORT_MAGIC, 0, 0, 0, 0, 0};
  const auto start = std::chrono::steady_clock::now();
  u64 count = 0;
  for (u32 at = 0; at < ms; ++at) {
    const u32 due = static_cast<u32>(static_cast<u64>(FLOOD_PER_SECOND) * (at + 1) / 1000);
    for (; count < due; ++count) {
      junk[2] = static_cast<u8>(count);
      const int fd = count % 3 == 2 ? spoof : stranger;
      (void)::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(at + 1));
  }
  sent = count;
  ::close(stranger);
  ::close(spoof);
}

void BM_TransportTicksThroughAFlood(benchmark::State& state) {
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zvflood-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  const u16 port = FloodPort();
  for (auto _ : state) {
    const u32 start = WallMs();
    const pid_t child = ::fork();
    if (child == 0) {
      {
        // Its own folder: the two machines' files stay apart.
        std::filesystem::create_directories("peer");
        std::filesystem::current_path("peer");
        CFloodMachine peer(FLOOD_PEER_IP, port);
        if (peer.Ready()) peer.RunUntil(start + FLOOD_TOTAL_MS + 1000);
      }
      ::_exit(0);
    }
    {
      CFloodMachine own(FLOOD_OWN_IP, port);
      if (child < 0 || !own.Ready()) {
        state.SkipWithError("no peer process or no transport");
      } else {
        own.RunUntil(start + FLOOD_STARTUP_MS);
        const u32 t0 = own.Tick();
        own.RunUntil(start + FLOOD_STARTUP_MS + FLOOD_CLEAN_MS);
        const u32 t1 = own.Tick();
        std::atomic<u64> sent{0};
        std::thread flood(Flood, port, FLOOD_FLOOD_MS, std::ref(sent));
        own.RunUntil(start + FLOOD_STARTUP_MS + FLOOD_CLEAN_MS + FLOOD_FLOOD_MS);
        flood.join();
        const u32 t2 = own.Tick();
        own.RunUntil(start + FLOOD_TOTAL_MS);
        const u32 t3 = own.Tick();
        const double clean = (t1 - t0) * 1000.0 / FLOOD_CLEAN_MS;
        state.counters["clean_ticks_per_s"] = clean;
        state.counters["flood_ticks_per_s"] = (t2 - t1) * 1000.0 / FLOOD_FLOOD_MS;
        state.counters["after_ticks_per_s"] = (t3 - t2) * 1000.0 / FLOOD_AFTER_MS;
        state.counters["flood_datagrams_per_s"] = static_cast<double>(sent.load()) * 1000.0 / FLOOD_FLOOD_MS;
        state.counters["flood_percent"] = clean > 0 ? 100.0 * (t2 - t1) * 1000.0 / FLOOD_FLOOD_MS / clean : 0;
        state.counters["after_percent"] = clean > 0 ? 100.0 * (t3 - t2) * 1000.0 / FLOOD_AFTER_MS / clean : 0;
      }
    }
    if (child > 0) {
      int status = 0;
      (void)::waitpid(child, &status, 0);
    }
  }
  std::filesystem::current_path(home);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_TransportTicksThroughAFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
