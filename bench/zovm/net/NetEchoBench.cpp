// A UDP echo over loopback: one datagram from 127.0.0.2 to 127.0.0.3 and back
// per iteration. Through the socket layer (gates, NetPoll, handlers that
// receive and answer) beside the same echo written on plain non-blocking
// sockets with poll(), sendto and recvfrom.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/zovm/net/PlainUdpSocket.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CSockGate.h"
#include "zovm/net/CSockShell.h"

namespace {

// Answers every datagram it can read with the same bytes to its source.
class CEchoer : public CNetCallback {
 public:
  int OnEvent(const TNetEvent* event) override {
    if (event->code != NET_EVENT_READ) return 0;
    u32 got = 0;
    CTCPAddr from;
    while (event->gate->ReceiveFrom(buffer, sizeof(buffer), got, &from, 0) == nullptr) {
      u32 sent = 0;
      (void)event->gate->SendTo(buffer, got, sent, &from, 0);
    }
    return 0;
  }
  u8 buffer[2048] = {};
};

// Counts the echoes that came back.
class CCatcher : public CNetCallback {
 public:
  int OnEvent(const TNetEvent* event) override {
    if (event->code != NET_EVENT_READ) return 0;
    u32 got = 0;
    while (event->gate->ReceiveFrom(buffer, sizeof(buffer), got, nullptr, 0) == nullptr) ++echoes;
    return 0;
  }
  u8 buffer[2048] = {};
  u64 echoes = 0;
};

std::unique_ptr<CTCPGate> BoundDatagramGate(u32 ip, CTCPAddr& bound) {
  auto gate = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  if (gate->Bind(CTCPAddr(ip, 0))) return nullptr;
  std::unique_ptr<CNetAddr> local;
  if (gate->GetLocalAddr(local) || !local) return nullptr;
  bound.Assign(*local);
  return gate;
}

void BM_LayerUdpEcho(benchmark::State& state) {
  CSockShell shell(8);
  CTCPAddr echoAddr;
  CTCPAddr clientAddr;
  std::unique_ptr<CTCPGate> echo = BoundDatagramGate(0x7F000003u, echoAddr);
  std::unique_ptr<CTCPGate> client = BoundDatagramGate(0x7F000002u, clientAddr);
  if (!echo || !client) {
    state.SkipWithError("no loopback sockets");
    return;
  }
  CEchoer echoer;
  CCatcher catcher;
  (void)echo->SetHandler(&echoer, 0);
  (void)echo->SelectEvents(NET_MASK_READ);
  (void)client->SetHandler(&catcher, 0);
  (void)client->SelectEvents(NET_MASK_READ);
  std::vector<u8> payload(static_cast<size_t>(state.range(0)), 0x42);
  for (auto _ : state) {
    const u64 want = catcher.echoes + 1;
    u32 sent = 0;
    (void)client->SendTo(payload.data(), static_cast<u32>(payload.size()), sent, &echoAddr, 0);
    while (catcher.echoes < want) NetPoll();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_LayerUdpEcho)->Arg(64)->Arg(420)->Arg(1400);

// The same echo as its best users write it: both sockets in one poll() set,
// whoever is readable drains its queue and the echo side answers at once.
void BM_PlainUdpEcho(benchmark::State& state) {
  sockaddr_in echoAddr{};
  sockaddr_in clientAddr{};
  const int echo = PlainUdpSocket(0x7F000003u, echoAddr);
  const int client = PlainUdpSocket(0x7F000002u, clientAddr);
  if (echo < 0 || client < 0) {
    state.SkipWithError("no loopback sockets");
    return;
  }
  std::vector<u8> payload(static_cast<size_t>(state.range(0)), 0x42);
  u8 buffer[2048];
  pollfd fds[2] = {{echo, POLLIN, 0}, {client, POLLIN, 0}};
  for (auto _ : state) {
    ::sendto(client, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&echoAddr), sizeof(echoAddr));
    bool back = false;
    while (!back) {
      if (::poll(fds, 2, 0) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = 0;
        while ((n = ::recvfrom(echo, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength)) >= 0) {
          ::sendto(echo, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
          fromLength = sizeof(from);
        }
      }
      if (fds[1].revents & POLLIN) {
        while (::recvfrom(client, buffer, sizeof(buffer), 0, nullptr, nullptr) >= 0) back = true;
      }
    }
  }
  ::close(echo);
  ::close(client);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_PlainUdpEcho)->Arg(64)->Arg(420)->Arg(1400);

}  // namespace
