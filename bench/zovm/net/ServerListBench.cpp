// The internet list's queries over loopback: a browser asking 1,000
// reporters for their status (at most 256 waiting at once) until every one
// answered, the reporters answering through the socket layer in the same
// process; beside a bare loop doing the same on plain sockets: one poll()
// over the client and 1,000 responders, each responder answering its query
// with the same bytes, the client keeping every answer by its server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/zovm/net/PlainUdpSocket.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/ServerList.h"
#include "zovm/os/Clock.h"

namespace {

constexpr u32 SERVERS = 1000;
constexpr u32 IN_FLIGHT = SERVER_LIST_QUERIES_IN_FLIGHT;
constexpr u32 REPORTER_IP = 0x7F000028u;  // 127.0.0.40
constexpr u32 BROWSER_IP = 0x7F000029u;   // 127.0.0.41
constexpr u32 PLAIN_IP = 0x7F00002Au;     // 127.0.0.42
constexpr u16 FIRST_PORT = 31000;

std::string StatusText(u32 index) {
  return "\\gamename\\dunmarrow\\gamever\\1.02.00\\location\\3\\hostname\\Bench host " + std::to_string(index) +
         "\\hostport\\8000\\gamemode\\openplaying\\numplayers\\3\\maxplayers\\8\\rules\\1\\map\\0";
}

class CBenchSource : public IServerReportSource {
 public:
  explicit CBenchSource(u32 index) : status(StatusText(index)) {}
  bool IsReporting() override { return true; }
  void ReplyBasic(std::string& out) override { out += status; }
  void ReplyInfo(std::string&) override {}
  void ReplyRules(std::string&) override {}
  void ReplyPlayers(std::string&) override {}

 private:
  std::string status;
};

void BM_ServerListBrowse1000(benchmark::State& state) {
  CSockShell shell(4 * SERVERS);
  std::vector<std::unique_ptr<CBenchSource>> sources;
  std::vector<std::unique_ptr<CServerReporter>> reporters;
  std::vector<CTCPAddr> list;
  for (u32 i = 0; i < SERVERS; ++i) {
    sources.push_back(std::make_unique<CBenchSource>(i));
    reporters.push_back(std::make_unique<CServerReporter>(sources.back().get()));
    // The browser asks every reporter again each pass, hundreds of times a
    // second from one address: far past a player's refreshes, which the
    // reply limit is made for. The limit's own cost stays in the figures.
    reporters.back()->ReplyLimit().SetPerSecond(UINT32_MAX);
    if (reporters.back()->Start(REPORTER_IP, static_cast<u16>(FIRST_PORT + i), "dunmarrow")) {
      state.SkipWithError("reporter bind");
      return;
    }
    list.emplace_back(REPORTER_IP, reporters.back()->GetPort());
  }
  CServerBrowser browser(nullptr, nullptr);
  browser.SetLocalIP(BROWSER_IP);
  for (auto _ : state) {
    if (!browser.StartQueries(list, 8000)) {
      state.SkipWithError("start");
      break;
    }
    while (browser.IsUpdating()) {
      NetPoll();
      browser.Think(OsClockTicks());
    }
    if (browser.GetAnsweredCount() != SERVERS) {
      state.SkipWithError("unanswered servers");
      break;
    }
    benchmark::DoNotOptimize(browser.GetServer(SERVERS - 1)->values.GetString("hostname", ""));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SERVERS);
}
BENCHMARK(BM_ServerListBrowse1000)->Unit(benchmark::kMillisecond);

void BM_PlainUdpQuery1000(benchmark::State& state) {
  std::vector<int> responders;
  std::vector<sockaddr_in> addresses;
  std::vector<std::string> answers;
  for (u32 i = 0; i < SERVERS; ++i) {
    sockaddr_in bound{};
    const int fd = PlainUdpSocket(PLAIN_IP, bound);
    if (fd < 0) {
      state.SkipWithError("responder bind");
      for (int r : responders) ::close(r);
      return;
    }
    responders.push_back(fd);
    addresses.push_back(bound);
    answers.push_back(StatusText(i));
  }
  sockaddr_in clientAddress{};
  const int client = PlainUdpSocket(BROWSER_IP, clientAddress);
  std::vector<pollfd> fds(SERVERS + 1);
  fds[0] = {client, POLLIN, 0};
  for (u32 i = 0; i < SERVERS; ++i) fds[i + 1] = {responders[i], POLLIN, 0};
  const std::string query = SERVER_LIST_STATUS_QUERY;
  std::vector<std::string> replies(SERVERS);
  std::vector<bool> answered(SERVERS);
  const u16 firstPort = ntohs(addresses[0].sin_port);
  for (auto _ : state) {
    std::fill(answered.begin(), answered.end(), false);
    u32 sent = 0;
    u32 received = 0;
    while (received < SERVERS) {
      while (sent < SERVERS && sent - received < IN_FLIGHT) {
        (void)::sendto(client, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&addresses[sent]),
                       sizeof(sockaddr_in));
        ++sent;
      }
      if (::poll(fds.data(), fds.size(), 0) <= 0) continue;
      char buffer[SERVER_LIST_DATAGRAM_MAX];
      for (u32 i = 0; i < SERVERS; ++i) {
        if (!(fds[i + 1].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        while (::recvfrom(responders[i], buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength) >
               0) {
          (void)::sendto(responders[i], answers[i].data(), answers[i].size(), 0, reinterpret_cast<sockaddr*>(&from),
                         fromLength);
          fromLength = sizeof(from);
        }
      }
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        ssize_t got = 0;
        while ((got = ::recvfrom(client, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength)) > 0) {
          // Responders' ports are consecutive as the system gave them, or not:
          // look the server up by its port.
          u32 index = static_cast<u32>(ntohs(from.sin_port) - firstPort);
          if (index >= SERVERS || addresses[index].sin_port != from.sin_port) {
            index = SERVERS;
            for (u32 k = 0; k < SERVERS; ++k) {
              if (addresses[k].sin_port == from.sin_port) index = k;
            }
          }
          if (index < SERVERS && !answered[index]) {
            replies[index].assign(buffer, static_cast<size_t>(got));
            answered[index] = true;
            ++received;
          }
          fromLength = sizeof(from);
        }
      }
    }
    benchmark::DoNotOptimize(replies[SERVERS - 1].data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SERVERS);
  ::close(client);
  for (int fd : responders) ::close(fd);
}
BENCHMARK(BM_PlainUdpQuery1000)->Unit(benchmark::kMillisecond);

}  // namespace
