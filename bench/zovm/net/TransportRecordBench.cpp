// One tick record there and back over loopback between two transport sockets
// on 127.0.0.2 and 127.0.0.3: the sender builds the datagram series, the
// receiver takes the datagrams, assembles and checks the record and sends it
// back the same way. Beside it the same datagrams (same sizes and count) moved
// on plain non-blocking sockets with poll(), sendto and recvfrom, joined and
// checked with the same checksum.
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
#include "bench/zovm/net/TransportRecordSupport.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXTransportSocket.h"

namespace tbench {

void BM_TransportRecordRoundTrip(benchmark::State& state) {
  CSockShell shell(8);
  CVXTransportSocket a(CTCPAddr(0x7F000002u, 0), true);
  CVXTransportSocket b(CTCPAddr(0x7F000003u, 0), true);
  if (a.GetLastError() || b.GetLastError()) {
    state.SkipWithError("no loopback sockets");
    return;
  }
  CTCPAddr peersOfA[TRANSPORT_PEER_COUNT];
  CTCPAddr peersOfB[TRANSPORT_PEER_COUNT];
  peersOfA[1] = b.GetBoundAddress();
  peersOfB[0] = a.GetBoundAddress();
  a.SetPeers(peersOfA, 0x02);
  b.SetPeers(peersOfB, 0x01);
  a.SetSession(BenchSession());
  b.SetSession(BenchSession());
  const std::vector<u8> record = BenchRecord(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    TVXPacketView view;
    view.data = record.data();
    view.dataLength = static_cast<u32>(record.size());
    (void)a.BuildPacket(0x02, 5, view);
    TVXPeerTickSlot atB;
    if (!TakeRecord(b, atB)) {
      state.SkipWithError("a record did not arrive");
      break;
    }
    view.data = atB.record.data();
    view.dataLength = atB.total;
    (void)b.BuildPacket(0x01, 5, view);
    TVXPeerTickSlot atA;
    if (!TakeRecord(a, atA)) {
      state.SkipWithError("a record did not come back");
      break;
    }
    benchmark::DoNotOptimize(atA.record.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_TransportRecordRoundTrip)->Arg(64)->Arg(1024)->Arg(20480);

// The plain version: the same datagrams (made once, outside the loop), each
// sealed as it is sent, in a row; the receiver drains its socket until it
// has them all, opens each, joins their data and checks the checksum, then
// sends its datagrams back.
void BM_PlainRecordRoundTrip(benchmark::State& state) {
  sockaddr_in addrA{};
  sockaddr_in addrB{};
  const int fdA = PlainUdpSocket(0x7F000002u, addrA);
  const int fdB = PlainUdpSocket(0x7F000003u, addrB);
  if (fdA < 0 || fdB < 0) {
    state.SkipWithError("no loopback sockets");
    return;
  }
  const std::vector<u8> record = BenchRecord(static_cast<u32>(state.range(0)));
  TVXPacketView view;
  view.data = record.data();
  view.dataLength = static_cast<u32>(record.size());
  std::vector<std::unique_ptr<TVXPacket>> series;
  (void)BuildPacketSeries(5, view, series);
  const u32 header = static_cast<u32>(series[0]->view.data - series[0]->data.data());
  std::vector<u8> joined(record.size());
  u8 buffer[2048];
  CTransportSealer sealer;
  sealer.SetSession(BenchSession());
  const auto exchange = [&](int from, int to, const sockaddr_in& toAddr) {
    for (const auto& packet : series) {
      const u32 wire = sealer.Seal(packet->data.data(), packet->length);
      ::sendto(from, packet->data.data(), wire, 0, reinterpret_cast<const sockaddr*>(&toAddr), sizeof(toAddr));
    }
    pollfd fd{to, POLLIN, 0};
    size_t got = 0;
    size_t at = 0;
    while (got < series.size()) {
      if (::poll(&fd, 1, 0) <= 0) continue;
      ssize_t n = 0;
      while ((n = ::recvfrom(to, buffer, sizeof(buffer), 0, nullptr, nullptr)) >= 0) {
        n = sealer.Open(buffer, static_cast<u32>(n));
        if (n == 0) continue;
        const u32 skip = got == 0 ? header : TRANSPORT_HEADER_SIZE + 1;
        std::memcpy(joined.data() + at, buffer + skip, static_cast<size_t>(n) - skip);
        at += static_cast<size_t>(n) - skip;
        ++got;
      }
    }
    benchmark::DoNotOptimize(TransportChecksum(joined.data(), static_cast<u32>(joined.size() - 2)));
  };
  for (auto _ : state) {
    exchange(fdA, fdB, addrB);
    exchange(fdB, fdA, addrA);
  }
  ::close(fdA);
  ::close(fdB);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_PlainRecordRoundTrip)->Arg(64)->Arg(1024)->Arg(20480);

}  // namespace tbench
