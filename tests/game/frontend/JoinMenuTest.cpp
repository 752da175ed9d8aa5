// The command-line join screen over a frame: it polls the program's network
// start each round until that ends it, and says hello to the game's other
// machines (a plain datagram socket on 127.0.57.20 listens) while it waits.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/frontend/FrontEnd.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXPeerPinger.h"
#include "zovm/ui/CWin32App.h"

namespace {

// The listening machine, first dotted number highest.
constexpr u32 LISTENER_ADDRESS = 0x7F393914;

// A network start that waits a few polls, then ends as told.
class CScriptedNetworkStart final : public IVXFrontEndHost {
 public:
  // Notes its arguments so that the test can compare them with the join data. An answer of false
  // stands for a start that never opened: the screen must then not poll at all, yet still call
  // EndNetworkGame once.
  bool StartNetworkGame(bool host, u32 address) override {
    startedHost = host;
    startedAddress = address;
    return opens;
  }
  i32 PollNetworkGame(std::unique_ptr<TVXBasicGameSettings>& settings) override {
    // The count goes up before the comparison, so with waitingPolls at 3 the first two polls
    // answer -1 (still waiting) and the third gives the outcome.
    if (++polls < waitingPolls) return -1;
    // Only outcome 1 delivers a record. With 0 the caller's pointer stays as it was, so whether it
    // ends up null depends on the join screen.
    if (outcome == 1) settings = std::make_unique<TVXBasicGameSettings>();
    return outcome;
  }
  void EndNetworkGame() override { ++ends; }

  bool opens = true;
  i32 waitingPolls = 3;
  i32 outcome = 1;
  bool startedHost = false;
  u32 startedAddress = 0;
  i32 polls = 0;
  i32 ends = 0;
};

class CJoinGameShell final : public IVXGameShell {
 public:
  explicit CJoinGameShell(CWin32App* osApp) : app(osApp) {}
  CWin32App* OSApp() override { return app; }

 private:
  CWin32App* app;
};

// Every datagram waiting on the pinger's port of 127.0.57.20.
class CHelloListener {
 public:
  // Non-blocking, because Take reads until nothing is waiting; a blocking socket would hang the
  // test there.
  CHelloListener() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(LISTENER_ADDRESS);
    at.sin_port = htons(PEER_PINGER_PORT);
    bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
  }
  ~CHelloListener() {
    if (fd >= 0) ::close(fd);
  }
  CHelloListener(const CHelloListener&) = delete;
  CHelloListener& operator=(const CHelloListener&) = delete;
  std::string Take() {
    std::string got;
    char buffer[64];
    // Joins all waiting datagrams into one string and stops at the first failing recv, normally an
    // empty queue. A second hello would therefore show as "QDLXQDLX" and fail the comparison.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) >= 0;) got.append(buffer, static_cast<size_t>(n));
    return got;
  }
  int fd;
  bool bound = false;
};

TEST_F(FrontEndTest, JoinScreenPollsTheNetworkStartAndSaysHelloWhileItWaits) {
  ASSERT_EQ(NetStartup(64), nullptr);
  CHelloListener listener;
  ASSERT_TRUE(listener.bound);
  CWin32App app(&desk.heap);
  CJoinGameShell shell(&app);
  const TServiceRegistration<IVXGameShell> shellRegistration(g_GameShell, shell);
  struct Case {
    const char* name;
    bool opens;
    i32 outcome;
    bool game;
    i32 polls;
    const char* hello;
  };
  const Case cases[] = {
      {"the start ends the screen with the game's record", true, 1, true, 3, "QDLX"},
      {"a lobby left or failed ends it without a game", true, 0, false, 3, "QDLX"},
      {"no lobby to run it: no game, no poll", false, 1, false, 0, "QDLX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedNetworkStart start;
    start.opens = c.opens;
    start.outcome = c.outcome;
    const TServiceRegistration<IVXFrontEndHost> hostRegistration(g_FrontEndHost, start);
    const u32 pinged[] = {LISTENER_ADDRESS};
    TJoinStart join;
    join.host = true;
    join.address = 0x7F393902;
    join.pinged = pinged;
    join.pingedCount = 1;
    TFrontEndRun run;
    run.restMs = 0;
    // A record is put in beforehand so that the null check means something: in the two cases
    // without a game the scripted start never touches it, so the join screen itself must have
    // cleared it.
    result = std::make_unique<TVXBasicGameSettings>();
    EXPECT_EQ(StartJoinMenu(&result, run, join), c.game);
    EXPECT_EQ(result != nullptr, c.game);
    EXPECT_EQ(start.polls, c.polls);
    EXPECT_EQ(start.ends, 1);
    EXPECT_TRUE(start.startedHost);
    EXPECT_EQ(start.startedAddress, join.address);
    // Taking the hello also empties the socket, so each case sees only its own. The hello is
    // expected even when the start does not open.
    EXPECT_EQ(listener.Take(), c.hello);
  }
  result.reset();
  NetShutdown();
}

}  // namespace
