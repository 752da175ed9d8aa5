// Tick records between two processes over loopback: this process on
// 127.0.0.2 sends a record, a forked peer on 127.0.0.3 sends it back, and the
// next goes when it is in. Through the transport sockets (the record as its
// datagram series, assembled and checked at each end) beside a bare UDP echo
// of the same datagrams on plain sockets, whose peer sends each datagram back
// as it comes. Records per second at 1 KB and 20 KB; at 64 bytes (one
// datagram) the time per iteration is a record's round trip beside a UDP
// round trip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/zovm/net/PlainUdpSocket.h"
#include "bench/zovm/net/TransportRecordSupport.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXTransportSocket.h"

namespace pbench {

constexpr u32 HERE = 0x7F000002u;
constexpr u32 THERE = 0x7F000003u;
constexpr u32 RECORD_TAG = 5;

// A port free on ip now (the system's pick, released again).
u16 FreePort(u32 ip) {
  sockaddr_in bound{};
  const int fd = PlainUdpSocket(ip, bound);
  if (fd < 0) return 0;
  ::close(fd);
  return ntohs(bound.sin_port);
}

// The other process: made by fork, told ready through a pipe, killed at the end.
class CPeerProcess {
 public:
  template <class TBody>
  explicit CPeerProcess(TBody body) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      body(ready[1]);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    up = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~CPeerProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;
  bool IsUp() const { return up; }

 private:
  pid_t pid = -1;
  bool up = false;
};

void SayReady(int fd) {
  const char byte = 1;
  (void)!::write(fd, &byte, 1);
  ::close(fd);
}

// The peer of the transport: every record that arrives whole goes back.
void TransportEchoPeer(u16 ownPort, u16 peerPort, int ready) {
  CSockShell shell(8);
  CVXTransportSocket socket(CTCPAddr(THERE, ownPort), true);
  CTCPAddr peers[TRANSPORT_PEER_COUNT];
  peers[0] = CTCPAddr(HERE, peerPort);
  socket.SetPeers(peers, 0x01);
  socket.SetSession(tbench::BenchSession());
  SayReady(ready);
  for (;;) {
    TVXPeerTickSlot slot;
    if (!tbench::TakeRecord(socket, slot)) continue;
    TVXPacketView view;
    view.data = slot.record.data();
    view.dataLength = slot.total;
    (void)socket.BuildPacket(0x01, RECORD_TAG, view);
  }
}

void BM_ProcessRecordEcho(benchmark::State& state) {
  const u16 herePort = FreePort(HERE);
  const u16 therePort = FreePort(THERE);
  CPeerProcess peer([&](int ready) { TransportEchoPeer(therePort, herePort, ready); });
  CSockShell shell(8);
  CVXTransportSocket socket(CTCPAddr(HERE, herePort), true);
  if (!peer.IsUp() || socket.GetLastError()) {
    state.SkipWithError("no peer process or no loopback socket");
    return;
  }
  CTCPAddr peers[TRANSPORT_PEER_COUNT];
  peers[1] = CTCPAddr(THERE, therePort);
  socket.SetPeers(peers, 0x02);
  socket.SetSession(tbench::BenchSession());
  const std::vector<u8> record = tbench::BenchRecord(static_cast<u32>(state.range(0)));
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  for (auto _ : state) {
    (void)socket.BuildPacket(0x02, RECORD_TAG, view);
    TVXPeerTickSlot back;
    if (!tbench::TakeRecord(socket, back)) {
      state.SkipWithError("a record did not come back");
      break;
    }
    benchmark::DoNotOptimize(back.record.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_ProcessRecordEcho)->Arg(64)->Arg(1024)->Arg(20480)->UseRealTime();

// The bare echo's peer: each datagram goes back to where it came from.
void PlainEchoPeer(int fd, int ready) {
  SayReady(ready);
  u8 buffer[2048];
  pollfd wait{fd, POLLIN, 0};
  for (;;) {
    if (::poll(&wait, 1, -1) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    ssize_t n = 0;
    while ((n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length)) >= 0) {
      ::sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from), length);
      length = sizeof(from);
    }
  }
}

void BM_ProcessUdpEcho(benchmark::State& state) {
  sockaddr_in there{};
  const int peerFd = PlainUdpSocket(THERE, there);
  CPeerProcess peer([&](int ready) { PlainEchoPeer(peerFd, ready); });
  if (peerFd >= 0) ::close(peerFd);
  sockaddr_in here{};
  const int fd = PlainUdpSocket(HERE, here);
  if (!peer.IsUp() || fd < 0) {
    if (fd >= 0) ::close(fd);
    state.SkipWithError("no peer process or no loopback socket");
    return;
  }
  // The record's own datagrams, made once: the echo moves the same bytes.
  const std::vector<u8> record = tbench::BenchRecord(static_cast<u32>(state.range(0)));
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  std::vector<std::unique_ptr<TVXPacket>> series;
  (void)BuildPacketSeries(RECORD_TAG, view, series);
  u8 buffer[2048];
  pollfd wait{fd, POLLIN, 0};
  for (auto _ : state) {
    for (const auto& packet : series) {
      ::sendto(fd, packet->data.data(), packet->length, 0, reinterpret_cast<const sockaddr*>(&there), sizeof(there));
    }
    size_t got = 0;
    while (got < series.size()) {
      if (::poll(&wait, 1, 1000) <= 0) break;
      while (::recvfrom(fd, buffer, sizeof(buffer), 0, nullptr, nullptr) >= 0) ++got;
    }
    if (got < series.size()) {
      state.SkipWithError("datagrams did not come back");
      break;
    }
    benchmark::DoNotOptimize(buffer[0]);
  }
  ::close(fd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_ProcessUdpEcho)->Arg(64)->Arg(1024)->Arg(20480)->UseRealTime();

}  // namespace pbench
