// zmaster: the master server of the internet game list.
//   zmaster [--address=A.B.C.D] [--port=N] [--ttl=SECONDS] [--for=SECONDS]
// Hosts send heartbeat datagrams to the port; a browser connects to the same
// port over TCP, asks for the games of its program and gets their query
// addresses ("a.b.c.d:port" lines) before the master closes. A host silent
// for the time to live (default 300 s) is forgotten. It runs until
// interrupted (or for the seconds --for gives) and prints one line once it
// listens. Exit status: 0 done, 1 the port could not be opened, 2 bad
// command line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/common/ToolUsage.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/ServerList.h"
#include "zovm/os/Clock.h"

namespace {

constexpr char USAGE[] = "usage: zmaster [--address=A.B.C.D] [--port=N] [--ttl=SECONDS] [--for=SECONDS]\n";

volatile std::sig_atomic_t g_Stop = 0;

void OnSignal(int) { g_Stop = 1; }

bool ParseCount(const char* text, unsigned long limit, unsigned long& value) {
  char* end = nullptr;
  if (!*text || *text == '-') return false;
  value = std::strtoul(text, &end, 10);
  return *end == 0 && value > 0 && value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
  const int status =
      ToolCheckArguments(argc, argv, USAGE, {"--address=", "--port=", "--ttl=", "--for="}, EOptionScan::ALL_ARGUMENTS);
  if (status != TOOL_GO_ON) return status;
  u32 ip = 0;
  unsigned long port = 28900;
  unsigned long ttl = 300;
  unsigned long runFor = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--address=", 10) == 0) {
      CTCPAddr address;
      u8 bytes[NET_SOCKADDR_SIZE];
      address.GetSockAddr(bytes);
      if (NetStringToAddr(bytes, arg + 10)) return ToolUsageError(USAGE);
      address.SetSockAddr(bytes);
      ip = address.GetIP();
    } else if (std::strncmp(arg, "--port=", 7) == 0) {
      if (!ParseCount(arg + 7, 65535, port)) return ToolUsageError(USAGE);
    } else if (std::strncmp(arg, "--ttl=", 6) == 0) {
      if (!ParseCount(arg + 6, 86400, ttl)) return ToolUsageError(USAGE);
    } else if (std::strncmp(arg, "--for=", 6) == 0) {
      if (!ParseCount(arg + 6, 86400, runFor)) return ToolUsageError(USAGE);
    } else {
      return ToolUsageError(USAGE);
    }
  }
  if (NetStartup(64)) {
    std::fprintf(stderr, "zmaster: the network does not start\n");
    return 1;
  }
  int result = 0;
  {
    CServerListMaster master(static_cast<u32>(ttl * 1000));
    if (TErrorId error = master.Start(ip, static_cast<u16>(port))) {
      std::fprintf(stderr, "zmaster: port %lu: %s\n", port, error);
      result = 1;
    } else {
      std::signal(SIGINT, OnSignal);
      std::signal(SIGTERM, OnSignal);
      std::printf("zmaster: listening on port %lu\n", port);
      std::fflush(stdout);
      const u32 started = OsClockTicks();
      while (!g_Stop && (runFor == 0 || OsClockTicks() - started < runFor * 1000)) {
        NetPoll();
        OsSleepMilliseconds(5);
      }
    }
  }
  NetShutdown();
  return result;
}
