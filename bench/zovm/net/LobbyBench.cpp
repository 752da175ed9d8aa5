// The lobby over loopback. Joining: eight joiners from their first connect to
// full player tables everywhere (handshake, table requests, records relayed),
// beside the same bytes exchanged on plain blocking TCP sockets in the same
// order. Chat: 10,000 lines from the host to seven joiners, beside a plain
// TCP fan-out writing each line to seven sockets and reading them back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/zovm/net/LobbyTestSupport.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/net/CSockShell.h"

using lobby_test::LanAddr;
using lobby_test::TLobby;

namespace {

constexpr int JOINERS = 8;
constexpr int CHAT_LINES = 10000;
constexpr u8 BENCH_NET = 60;  // 127.60-63.x.y: away from the tests' lobbies
const char CHAT_LINE[] = "a line of lobby chat, about this long";

// Every machine's table full: all slots valid, everywhere.
bool TablesFull(const TLobby& lobby) {
  // The host counts as a player, hence nine. It is judged by this count alone, while a joiner must
  // have the count and also every slot active.
  if (lobby.host->GetGame().curPlayers != JOINERS + 1) return false;
  for (const auto& joiner : lobby.joiners) {
    if (joiner->GetGame().curPlayers != JOINERS + 1) return false;
    for (u16 s = 0; s < joiner->GetSlotCount(); ++s) {
      if (!joiner->GetPlayer(s)->active) return false;
    }
  }
  return true;
}

void BM_LobbyJoinEight(benchmark::State& state) {
  // Declared before the loop, so it outlives the lobby that each round builds and destroys.
  CSockShell shell(64);
  // A global shared with the lobby helpers. It is put back to 1000 after the loop, which is why a
  // failed host start breaks out instead of returning.
  lobby_test::g_lobbyPollNap = 0;
  u32 round = 0;
  for (auto _ : state) {
    // A fresh host address each round: the last round's closed connections
    // still hold its stream port.
    state.PauseTiming();
    // The remainder keeps the first number within a byte: round 249 gives 249 and 60, round 250
    // gives 0 and 61.
    TLobby lobby(static_cast<u8>(round % 250), static_cast<u8>(BENCH_NET + round / 250));
    ++round;
    // StartHost returns true on failure, whereas Join below returns false on failure.
    if (lobby.StartHost(JOINERS + 1, "pw")) {
      state.SkipWithError("host bind");
      break;
    }
    state.ResumeTiming();
    for (u8 m = 2; m < 2 + JOINERS; ++m) {
      if (!lobby.Join(m, "pw")) state.SkipWithError("join");
    }
    if (!lobby_test::LobbyPollUntil([&] { return TablesFull(lobby); })) state.SkipWithError("tables");
    state.PauseTiming();
    // Emptied by hand while the clock is stopped, because the lobby's destructor runs at the end
    // of the loop body, after timing has resumed.
    lobby.joiners.clear();
    lobby.host.reset();
    for (int i = 0; i < 4; ++i) NetPoll();
    state.ResumeTiming();
  }
  lobby_test::g_lobbyPollNap = 1000;
}
BENCHMARK(BM_LobbyJoinEight)->Unit(benchmark::kMillisecond)->Iterations(100);

// ---- The plain peer: blocking sockets, the same bytes in the same order ----

int PlainListen(u32 ip, sockaddr_in& bound) {
  // The port stays 0, so the kernel picks a free one and getsockname reports it through bound for
  // the clients to connect to. Any failure closes the socket and returns -1.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(ip);
  socklen_t length = sizeof(bound);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Binding before connecting gives each client its own loopback address, as separate machines would
// have. TCP_NODELAY stops the kernel holding back small messages to merge them.
int PlainConnect(u32 fromIp, const sockaddr_in& to) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(fromIp);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the bytes, so it repeats until none are left. MSG_NOSIGNAL makes a
// closed peer an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const u8* bytes, size_t n) {
  while (n) {
    const ssize_t done = ::send(fd, bytes, n, MSG_NOSIGNAL);
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Blocks until exactly n bytes have come, so n must not exceed what the other end wrote. A closed
// connection gives 0 and ends it with false.
bool ReadAll(int fd, u8* bytes, size_t n) {
  while (n) {
    const ssize_t done = ::recv(fd, bytes, n, 0);
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// One message's bytes: header and data.
std::vector<u8> PlainMessage(u32 type, u16 player, u32 length) {
  std::vector<u8> bytes(NET_LOBBY_HEADER_SIZE + length, 0);
  NetLobbyWriteHeader(bytes.data(), {type, player, static_cast<u16>(length)});
  return bytes;
}

void BM_PlainJoinEight(benchmark::State& state) {
  const u32 recordSize = NET_LOBBY_HEADER_SIZE + TNPlayerRecord::WireSize(4);
  const u32 gameSize = NET_LOBBY_HEADER_SIZE + NET_LOBBY_GAME_BASE_SIZE + 3;
  // Has to hold the largest answer below, the last joiner's: the game and eight full records.
  std::vector<u8> buffer(8192);
  u32 round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const u32 net = 0x7F000000u | ((BENCH_NET + 2u + round / 250) << 16) | ((round % 250) << 8);
    ++round;
    sockaddr_in at{};
    const int listener = PlainListen(net | 1, at);
    if (listener < 0) {
      state.SkipWithError("listen");
      break;
    }
    std::vector<int> hostSide;
    std::vector<int> joinerSide;
    state.ResumeTiming();
    for (u32 m = 0; m < JOINERS; ++m) {
      // One thread plays both ends: connect completes against the listen backlog, before accept4
      // is called.
      const int client = PlainConnect(net | (2 + m), at);
      const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      const int one = 1;
      ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      bool ok = client >= 0 && server >= 0;
      // Challenge, join request, acceptance.
      const std::vector<u8> challenge = PlainMessage(NET_LOBBY_CHALLENGE, 0xFFFF, NET_LOBBY_NONCE_SIZE);
      // The 40 must match the size of the message written: a larger figure would block the read, a
      // smaller one would leave bytes for the next.
      ok = ok && WriteAll(server, challenge.data(), challenge.size()) && ReadAll(client, buffer.data(), 40);
      const std::vector<u8> request = PlainMessage(NET_LOBBY_JOIN, 0xFFFF, NET_LOBBY_PROOF_SIZE);
      ok = ok && WriteAll(client, request.data(), request.size()) && ReadAll(server, buffer.data(), 40);
      // Only the length matters to this exchange, so the request's first eight bytes stand for the
      // acceptance.
      ok = ok && WriteAll(server, request.data(), 8) && ReadAll(client, buffer.data(), 8);
      // The game and the table asked for and sent: the game, every other slot's message.
      const std::vector<u8> asks = PlainMessage(NET_LOBBY_GET_GAME, 1, 0);
      ok = ok && WriteAll(client, asks.data(), 8) && WriteAll(client, asks.data(), 8) &&
           ReadAll(server, buffer.data(), 16);
      // Always eight messages after the game: for m = 2, three full records and five bare headers.
      const u32 answer = gameSize + (m + 1) * recordSize + (JOINERS - 1 - m) * NET_LOBBY_HEADER_SIZE;
      ok = ok && WriteAll(server, buffer.data(), answer) && ReadAll(client, buffer.data(), answer);
      // The joiner's record, relayed to the others.
      ok = ok && WriteAll(client, buffer.data(), recordSize) && ReadAll(server, buffer.data(), recordSize);
      // The new pair joins the lists only after this loop, so the record goes to earlier joiners
      // alone: none for the first, seven for the last.
      for (size_t other = 0; ok && other < joinerSide.size(); ++other) {
        ok = WriteAll(hostSide[other], buffer.data(), recordSize) &&
             ReadAll(joinerSide[other], buffer.data(), recordSize);
      }
      if (!ok) state.SkipWithError("exchange");
      hostSide.push_back(server);
      joinerSide.push_back(client);
    }
    state.PauseTiming();
    for (int fd : hostSide) ::close(fd);
    for (int fd : joinerSide) ::close(fd);
    ::close(listener);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainJoinEight)->Unit(benchmark::kMillisecond)->Iterations(100);

// ---- Chat ----

struct TChatCount {
  u64 lines = 0;
};

// The owner data must already point to a TChatCount when a chat note arrives; other notes are
// ignored.
void CountChat(CNGameShell* shell, u32 code, intptr_t, intptr_t) {
  if (code == NET_LOBBY_NOTE_CHAT) ++static_cast<TChatCount*>(shell->GetOwnerData())->lines;
}

void BM_LobbyChatToSeven(benchmark::State& state) {
  CSockShell shell(64);
  lobby_test::g_lobbyPollNap = 0;
  TLobby lobby(0, BENCH_NET + 3);
  if (!lobby.StartWith(8, 7, "")) {
    state.SkipWithError("lobby");
    lobby_test::g_lobbyPollNap = 1000;
    return;
  }
  // Sized once and never resized, since each joiner keeps a pointer to its element.
  std::vector<TChatCount> counts(lobby.joiners.size());
  for (size_t j = 0; j < lobby.joiners.size(); ++j) {
    lobby.joiners[j]->SetOwner(&CountChat);
    lobby.joiners[j]->SetOwnerData(&counts[j]);
  }
  for (auto _ : state) {
    for (TChatCount& c : counts) c.lines = 0;
    for (int i = 0; i < CHAT_LINES; ++i) (void)lobby.host->SendChat(CHAT_LINE);
    // Waiting also for the host's messages in flight to reach 0 keeps one pass's work out of the
    // next. A line that failed to send shows up here as a count that falls short.
    const bool all = lobby_test::LobbyPollUntil([&] {
      for (const TChatCount& c : counts) {
        if (c.lines < CHAT_LINES) return false;
      }
      return lobby.host->GetMessagesInFlight() == 0;
    });
    if (!all) state.SkipWithError("lines lost");
  }
  // Items are deliveries, 70,000 a pass, as in the plain fan-out.
  state.SetItemsProcessed(state.iterations() * CHAT_LINES * 7);
  lobby_test::g_lobbyPollNap = 1000;
}

void BM_PlainFanOutToSeven(benchmark::State& state) {
  const u32 net = 0x7F000000u | ((BENCH_NET + 3u) << 16) | (1u << 8);
  sockaddr_in at{};
  const int listener = PlainListen(net | 1, at);
  std::vector<int> hostSide;
  std::vector<int> joinerSide;
  for (u32 m = 0; m < 7 && listener >= 0; ++m) {
    const int client = PlainConnect(net | (2 + m), at);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    hostSide.push_back(server);
    joinerSide.push_back(client);
  }
  std::vector<u8> line = PlainMessage(NET_LOBBY_CHAT, 0, sizeof(CHAT_LINE));
  // sizeof includes the terminating zero, so it is sent as well.
  std::memcpy(line.data() + NET_LOBBY_HEADER_SIZE, CHAT_LINE, sizeof(CHAT_LINE));
  const size_t total = line.size() * CHAT_LINES;
  std::vector<u8> sink(1 << 16);
  for (auto _ : state) {
    // Write each line to every socket, draining the readers whenever a
    // socket's buffer is full, as a single-threaded relay would.
    std::vector<size_t> got(joinerSide.size(), 0);
    // Takes what is waiting without blocking; an empty socket leaves the count unchanged.
    auto drain = [&](size_t j) {
      const ssize_t n = ::recv(joinerSide[j], sink.data(), sink.size(), MSG_DONTWAIT);
      if (n > 0) got[j] += static_cast<size_t>(n);
    };
    for (int i = 0; i < CHAT_LINES; ++i) {
      for (size_t j = 0; j < hostSide.size(); ++j) {
        size_t written = 0;
        while (written < line.size()) {
          const ssize_t n =
              ::send(hostSide[j], line.data() + written, line.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n > 0) {
            written += static_cast<size_t>(n);
          } else {
            // Every reader is drained, not just the one whose socket was full, and then the same
            // line resumes at the byte where it stopped.
            for (size_t k = 0; k < joinerSide.size(); ++k) drain(k);
          }
        }
      }
    }
    // Reads the remainder until each socket has delivered the whole pass, so the next pass can
    // count from zero.
    for (size_t j = 0; j < joinerSide.size(); ++j) {
      while (got[j] < total) drain(j);
    }
  }
  state.SetItemsProcessed(state.iterations() * CHAT_LINES * 7);
  for (int fd : hostSide) ::close(fd);
  for (int fd : joinerSide) ::close(fd);
  if (listener >= 0) ::close(listener);
}

BENCHMARK(BM_LobbyChatToSeven)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFanOutToSeven)->Unit(benchmark::kMillisecond);

}  // namespace
