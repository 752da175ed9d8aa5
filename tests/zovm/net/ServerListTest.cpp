/*
 * Tests the server list from its text formats up to a separate master process. The first tests
 * call the parsers, the master and the reply limit directly, with times they choose; the
 * ServerListLoopTest ones use real sockets on loopback. There a reporter's heartbeat puts it on
 * the master's list, and the browser fetches that list, queries each address and tells its state
 * changes to Notify. PollUntil moves the socket traffic, while the test itself must call Think to
 * carry a running update to its end.
 */
#include "zovm/net/ServerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/BuildPaths.h"
#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/net/NetErrors.h"
#include "zovm/os/Clock.h"

using net_test::PollUntil;

namespace server_list_test {

// The list's tests use 127.0.0.20 and up, on ports of their own.
constexpr u32 MASTER_IP = 0x7F000014u;    // 127.0.0.20
constexpr u32 REPORTER_IP = 0x7F000015u;  // 127.0.0.21
constexpr u32 BROWSER_IP = 0x7F000016u;   // 127.0.0.22
// Tests add offsets to the two base ports, such as MASTER_PORT + 2 or REPORTER_PORT + 40, so that
// the sockets of one test do not meet those of another.
constexpr u16 MASTER_PORT = 28900;
constexpr u16 REPORTER_PORT = 28910;

// A game with fixed replies. Each reply is appended to out, so a query for several parts collects
// them in one string, and ReplyPlayers adds nothing, which makes a players query come back empty.
// Tests change name and reporting directly, even between two answers.
class CFakeSource : public IServerReportSource {
 public:
  explicit CFakeSource(std::string hostName) : name(std::move(hostName)) {}
  bool IsReporting() override { return reporting; }
  void ReplyBasic(std::string& out) override { out += "\\gamename\\test\\gamever\\1.00.00"; }
  void ReplyInfo(std::string& out) override { out += "\\hostname\\" + name; }
  void ReplyRules(std::string& out) override { out += "\\rules\\1\\map\\0"; }
  void ReplyPlayers(std::string& out) override {}

  std::string name;
  bool reporting = true;
};

TEST(ServerListValues, LookupsFallBackWhereTheTextSaysNothing) {
  CServerListValues values;
  // Keys and values alternate between backslashes, so the two in a row after "empty" enclose an
  // empty value and "word" is the next key. The text ends right after "odd", which leaves that key
  // without a value.
  const std::string text =
      "\\hostname\\Ann's game\\numplayers\\3\\max\\-12x\\empty\\\\word\\abc\\hostname\\second\\odd";
  values.Parse(text.data(), static_cast<u32>(text.size()));
  struct Case {
    const char* key;
    const char* text;
    i32 number;
  };
  const Case cases[] = {
      {"hostname", "Ann's game", 7},  // the first of a repeated key counts
      {"numplayers", "3", 3},
      {"max", "-12x", -12},            // digits up to the first other character
      {"empty", "", 7},                // no digits: the fallback
      {"word", "abc", 7},
      {"odd", "", 7},                  // the last key without its value
      {"missing", "fallback", 7},
      {"HOSTNAME", "fallback", 7},     // keys are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // GetString falls back only when the key is missing, GetInt also when the value has no leading
    // number. So "empty" gives "" here but 7 on the next line.
    EXPECT_STREQ(values.GetString(c.key, "fallback"), c.text);
    EXPECT_EQ(values.GetInt(c.key, 7), c.number);
  }
  // Twenty digits exceed even 64 bits, so the conversion has to stop at the limits of i32 instead
  // of wrapping round.
  const std::string huge = "\\a\\99999999999999999999\\b\\-99999999999999999999";
  values.Parse(huge.data(), static_cast<u32>(huge.size()));
  EXPECT_EQ(values.GetInt("a", 0), INT32_MAX);
  EXPECT_EQ(values.GetInt("b", 0), INT32_MIN);
}

TEST(ServerListText, BackslashesGoAndNamesAreCutAtWholeCharacters) {
  const std::string sixtyTwo(62, 'a');
  struct Case {
    const char* name;
    std::string text;
    u32 limit;
    std::string want;
  };
  // The limit counts bytes, not characters. Sixty-two letters and a two-byte character make 64
  // bytes; a cut at 63 would leave half a character, so both its bytes go and 62 remain. With 61
  // letters the same character ends exactly at 63 and stays. Backslashes have to go because they
  // separate keys and values in a reply, where one inside a name would start a new field.
  const Case cases[] = {
      {"backslashes and controls", "a\\b\\\\c\td\x7F", 63, "abcd"},
      {"fits", sixtyTwo + "b", 63, sixtyTwo + "b"},
      {"one byte over", sixtyTwo + "bc", 63, sixtyTwo + "b"},
      {"two-byte character at the cut", sixtyTwo + "\xC3\xA4", 63, sixtyTwo},
      {"two-byte character before it", std::string(61, 'a') + "\xC3\xA4x", 63, std::string(61, 'a') + "\xC3\xA4"},
      {"four-byte character", "\xF0\x9F\x98\x80!", 4, "\xF0\x9F\x98\x80"},
      {"broken sequence counts as one byte", "\xC3x", 63, "\xC3x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServerListCleanText(c.text.c_str(), c.limit), c.want);
  }
  EXPECT_EQ(ServerListCleanText(nullptr, 63), "");
}

TEST(ServerListMasterReply, OnlyWholeAddressesWithPortsCountOnce) {
  const std::string text =
      "10.0.0.1:8000\r\n\n10.0.0.2:8001\n10.0.0.1:8000\nbad line\n10.0.0.3\n10.0.0.4:0\n0.0.0.0:5\n"
      "300.1.1.1:8000\n10.0.0.5:65536\n 10.0.0.6:1\n10.0.0.7:9";
  const std::vector<CTCPAddr> list = ParseServerListMasterReply(text.data(), static_cast<u32>(text.size()));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].GetIP(), 0x0A000001u);
  EXPECT_EQ(list[0].GetPort(), 8000);
  EXPECT_EQ(list[1].GetIP(), 0x0A000002u);
  EXPECT_EQ(list[2].GetIP(), 0x0A000007u);
  EXPECT_EQ(list[2].GetPort(), 9);

  std::string many;
  for (u32 i = 0; i < SERVER_LIST_SERVERS_MAX + 10; ++i) {
    // Spreading the counter over two address parts keeps the entries distinct, as in 300 giving
    // 10.1.1.44. Repeats would be dropped and could hide whether the maximum is what stops the
    // list.
    many += "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":1\n";
  }
  EXPECT_EQ(ParseServerListMasterReply(many.data(), static_cast<u32>(many.size())).size(), SERVER_LIST_SERVERS_MAX);
}

TEST(ServerListAnswer, QueriesGetTheirRepliesOnlyWhileReporting) {
  CFakeSource source("host");
  struct Case {
    const char* query;
    const char* want;
  };
  // Parts are answered in the order asked, and a status query gives basic, info and rules in one
  // reply. An unknown key adds nothing.
  const Case cases[] = {
      {"\\basic\\", "\\gamename\\test\\gamever\\1.00.00"},
      {"\\info\\", "\\hostname\\host"},
      {"\\rules\\", "\\rules\\1\\map\\0"},
      {"\\players\\", ""},
      {"\\info\\\\basic\\", "\\hostname\\host\\gamename\\test\\gamever\\1.00.00"},
      {"\\status\\", "\\gamename\\test\\gamever\\1.00.00\\hostname\\host\\rules\\1\\map\\0"},
      {"\\echo\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ServerListAnswer(source, c.query, static_cast<u32>(std::strlen(c.query))), c.want);
  }
  // Replies that would not fit one datagram are left out whole, never cut.
  std::string many;
  for (int i = 0; i < 120; ++i) many += "\\rules\\";
  const std::string rules = ServerListAnswer(source, many.data(), static_cast<u32>(many.size()));
  // One rules reply is 14 bytes, so the 120 queries ask for 1680. Dividing and multiplying by 14
  // rounds the datagram limit down to whole replies.
  EXPECT_EQ(rules.size(), SERVER_LIST_DATAGRAM_MAX / 14 * 14);
  source.name.assign(5000, 'x');
  // The long name makes the info reply too big on its own, yet the basic reply before it still
  // goes out.
  EXPECT_EQ(ServerListAnswer(source, "\\basic\\\\info\\", 13), "\\gamename\\test\\gamever\\1.00.00");
  source.reporting = false;
  EXPECT_EQ(ServerListAnswer(source, "\\status\\", 8), "");
}

TEST(ServerListMaster, HeartbeatsKeepServersUntilTheyEndOrFallSilent) {
  CServerListMaster master(1000);
  const auto beat = [&](u32 ip, u16 port, const char* game, bool ending, u32 now) {
    const std::string text = ServerListHeartbeat(port, game, ending);
    // The heartbeat text carries only the port and the game. The address is passed apart, so a
    // server is listed under the address its heartbeat came from.
    master.TakeHeartbeat(text.data(), static_cast<u32>(text.size()), ip, now);
  };
  beat(0x0A000001u, 8000, "alpha", false, 0);
  beat(0x0A000002u, 8001, "alpha", false, 0);
  beat(0x0A000003u, 8000, "beta", false, 0);
  beat(0x0A000001u, 8000, "alpha", false, 500);  // the same server again
  const char* junk[] = {"\\heartbeat\\0\\gamename\\alpha", "\\heartbeat\\70000\\gamename\\alpha",
                        "\\heartbeat\\12\\gamename\\", "\\gamename\\alpha", "\\heartbeat\\1x\\gamename\\alpha"};
  for (const char* text : junk) master.TakeHeartbeat(text, static_cast<u32>(std::strlen(text)), 0x0A000009u, 0);
  EXPECT_EQ(master.ListText("alpha", 900), "10.0.0.1:8000\n10.0.0.2:8001\n");
  EXPECT_EQ(master.ListText("beta", 900), "10.0.0.3:8000\n");
  // The second fell silent; the first says it ends.
  EXPECT_EQ(master.ListText("alpha", 1200), "10.0.0.1:8000\n");
  // The last beat was at 500, so at 1300 the server is only 800 ms silent and would still be
  // listed under the limit of 1000. It is the ending flag that removes it.
  beat(0x0A000001u, 8000, "alpha", true, 1300);
  EXPECT_EQ(master.ListText("alpha", 1300), "");
  EXPECT_EQ(ServerListRequestedGame("\\list\\\\gamename\\alpha\\final\\", 27), "alpha");
  EXPECT_EQ(ServerListRequestedGame("\\heartbeat\\1\\gamename\\alpha", 27), "");
}

// Replies per source address and second, on a fixed clock: each source has
// its own count, a second after a source's first reply it may have as many
// again, and a full table refuses newcomers until one of its sources' second
// is over.
TEST(ServerReplyLimit, EachSourceGetsItsRepliesPerSecond) {
  constexpr u32 A = 0x0A000001u;
  constexpr u32 B = 0x0A000002u;
  struct Step {
    u32 ip;
    u32 now;
    bool allowed;
  };
  // A source's second starts at its first counted reply and does not slide. A's runs from 100, so
  // 1099 is still inside it and 1100 starts a new one, which is used up by 1500 and refuses 2000.
  // The last step needs unsigned time: as a signed number 0xFFFFFFF0 - 300 is negative, and the
  // second would seem not to be over.
  const Step steps[] = {
      {A, 100, true},  {A, 200, true},  {A, 300, false},  // two a second
      {B, 300, true},  {B, 301, true},  {B, 302, false},  // another source counts alone
      {A, 1099, false},                                   // A's second runs from 100
      {A, 1100, true}, {A, 1500, true}, {A, 2000, false},
      {B, 0xFFFFFFF0u, true},                             // the clock wraps: a new second
  };
  CServerReplyLimit limit(2);
  for (const Step& step : steps) {
    EXPECT_EQ(limit.Allow(step.ip, step.now), step.allowed) << std::hex << step.ip << std::dec << " at " << step.now;
  }

  CServerReplyLimit full(1);
  // Fills the table with different sources at one moment, so that at 5500 none has finished its
  // second and at 6000 all have.
  for (u32 i = 0; i < SERVER_LIST_LIMITED_SOURCES; ++i) ASSERT_TRUE(full.Allow(0x0B000000u + i, 5000));
  EXPECT_FALSE(full.Allow(0x0C000000u, 5500)) << "every counted source is inside its second";
  EXPECT_TRUE(full.Allow(0x0C000000u, 6000)) << "the counted seconds are over: a place is taken";
  // The newcomer is now counted itself: its one reply went at 6000, so it has to wait like the
  // others.
  EXPECT_FALSE(full.Allow(0x0C000000u, 6001));
  EXPECT_FALSE(CServerReplyLimit(0).Allow(A, 0));
}

// A master, reporters and a browser on loopback, polled in one process.
class ServerListLoopTest : public ::testing::Test {
 protected:
  // Declared before the master, so it is built first and destroyed last; the master has the shell
  // for its whole life.
  CSockShell shell{256};
  CServerListMaster master;
  std::vector<EServerListState> states;

  // Static, so it gets the fixture back through the data pointer that the tests pass as this to
  // the browser. The states are kept in order, which lets a test compare the whole sequence.
  static void Notify(CServerBrowser*, EServerListState state, void* data) {
    static_cast<ServerListLoopTest*>(data)->states.push_back(state);
  }
};

TEST_F(ServerListLoopTest, BrowserListsTheReportingServersOfItsGame) {
  // The master starts before the reporters, so that it is listening when their first heartbeats
  // come.
  ASSERT_EQ(master.Start(MASTER_IP, MASTER_PORT), nullptr);
  const CTCPAddr masterAddress(MASTER_IP, MASTER_PORT);
  CFakeSource first("first"), second("second"), idle("idle");
  idle.reporting = false;
  CServerReporter a(&first), b(&second), c(&idle);
  for (CServerReporter* reporter : {&a, &b, &c}) reporter->SetMaster(&masterAddress);
  ASSERT_EQ(a.Start(REPORTER_IP, REPORTER_PORT, "test"), nullptr);
  // The base port is taken: the next ones are used.
  ASSERT_EQ(b.Start(REPORTER_IP, REPORTER_PORT, "test"), nullptr);
  ASSERT_EQ(c.Start(REPORTER_IP, REPORTER_PORT, "test"), nullptr);
  EXPECT_EQ(a.GetPort(), REPORTER_PORT);
  EXPECT_EQ(b.GetPort(), REPORTER_PORT + 1);
  // Waits for both heartbeats, as a browser asking sooner could get a shorter list. The count is 2
  // for three started reporters because the idle one is not reporting.
  ASSERT_TRUE(PollUntil([&] { return master.GetServerCount() == 2; }));

  CServerBrowser browser(Notify, this);
  browser.SetLocalIP(BROWSER_IP);
  ASSERT_TRUE(browser.StartUpdate(masterAddress, "test", 8000));
  // A second update is refused while one is running, and the running one goes on to its end.
  EXPECT_FALSE(browser.StartUpdate(masterAddress, "test", 8000));
  ASSERT_TRUE(PollUntil([&] {
    browser.Think(OsClockTicks());
    return !browser.IsUpdating();
  }));
  EXPECT_EQ(states, (std::vector<EServerListState>{EServerListState::LISTING, EServerListState::QUERYING,
                                                   EServerListState::IDLE}));
  ASSERT_EQ(browser.GetCount(), 2u);
  std::vector<std::string> names;
  for (u32 i = 0; i < browser.GetCount(); ++i) {
    const TServerListEntry* entry = browser.GetServer(i);
    ASSERT_TRUE(entry->answered);
    // Both servers share this address and differ only in the port, so an entry is identified by
    // the two together.
    EXPECT_EQ(entry->address.GetIP(), REPORTER_IP);
    names.push_back(entry->values.GetString("hostname", ""));
  }
  // Sorted because the test does not rely on the order in which the master lists the servers.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(browser.GetServer(2), nullptr);

  // The end of a report takes the server off the master's list.
  a.SendEnding();
  ASSERT_TRUE(PollUntil([&] { return master.GetServerCount() == 1; }));
}

TEST_F(ServerListLoopTest, UpdatesEndWithoutAnswersAtTheirTimeOrWithoutAMaster) {
  CServerBrowser browser(Notify, this);
  browser.SetLocalIP(BROWSER_IP);
  // A server that never answers: the update ends at its time limit.
  const std::vector<CTCPAddr> silent{CTCPAddr(REPORTER_IP, REPORTER_PORT + 20)};
  // Read before the queries start, so the time measured below cannot come out shorter than the
  // update really took.
  const u32 started = OsClockTicks();
  // StartQueries takes the addresses from the caller and needs no master. The limit of 300 ms is
  // shorter than the wait before a second query, so here the limit ends the update and not the
  // number of tries.
  ASSERT_TRUE(browser.StartQueries(silent, 300));
  ASSERT_TRUE(PollUntil([&] {
    browser.Think(OsClockTicks());
    return !browser.IsUpdating();
  }));
  EXPECT_GE(OsClockTicks() - started, 300u);
  EXPECT_FALSE(browser.GetServer(0)->answered);
  EXPECT_EQ(browser.GetAnsweredCount(), 0u);

  // Nobody listens at the master's address: the update ends, empty.
  ASSERT_TRUE(browser.StartUpdate(CTCPAddr(MASTER_IP, MASTER_PORT + 1), "test", 8000));
  ASSERT_TRUE(PollUntil([&] {
    browser.Think(OsClockTicks());
    return !browser.IsUpdating();
  }));
  EXPECT_EQ(browser.GetCount(), 0u);

  // Replies from an address not listed are not taken.
  ASSERT_TRUE(browser.StartQueries(silent, 300));
  const char reply[] = "\\hostname\\x";
  // Same address as the listed server but port 1, so it does not match. The length 11 leaves out
  // the terminating zero.
  EXPECT_FALSE(browser.TakeReply(reinterpret_cast<const u8*>(reply), 11, CTCPAddr(REPORTER_IP, 1)));
  EXPECT_TRUE(browser.TakeReply(reinterpret_cast<const u8*>(reply), 11, silent[0]));
  EXPECT_EQ(browser.GetAnsweredCount(), 1u);
  browser.Cancel();
  EXPECT_FALSE(browser.IsUpdating());
}

// Connections that never ask are dropped after their time, so they cannot
// hold the master's places.
TEST_F(ServerListLoopTest, SilentListConnectionsAreDroppedAfterTheirTime) {
  // The frozen clock gives the three connections the same age. PollUntil still ends, because it
  // counts its rounds and does not read this clock.
  CClockOverride clock(1000, 0);
  ASSERT_EQ(master.Start(MASTER_IP, MASTER_PORT + 2), nullptr);
  std::vector<std::unique_ptr<CNetGate>> silent;
  for (int i = 0; i < 3; ++i) {
    silent.push_back(std::make_unique<CTCPGate>(NET_GATE_STREAM));
    (void)silent.back()->SelectEvents(NET_MASK_CONNECT);
    ASSERT_EQ(silent.back()->Connect(CTCPAddr(MASTER_IP, MASTER_PORT + 2)), nullptr);
  }
  ASSERT_TRUE(PollUntil([&] { return master.GetClientCount() == 3; }));
  // Tests both sides of the boundary: one millisecond short of the limit keeps all three, the
  // limit itself drops them.
  master.DropStaleClients(clock.Ticks() + SERVER_LIST_CLIENT_MS - 1);
  EXPECT_EQ(master.GetClientCount(), 3u);
  master.DropStaleClients(clock.Ticks() + SERVER_LIST_CLIENT_MS);
  EXPECT_EQ(master.GetClientCount(), 0u);
  for (auto& gate : silent) NetRelease(std::move(gate));
}

// A server that does not answer is asked three times, a second apart, and
// then given up, which ends the update before its time limit; one that
// answers a later try counts.
TEST_F(ServerListLoopTest, UnansweredQueriesGoAgainThenAreGivenUp) {
  CClockOverride clock(5000, 0);
  CServerBrowser browser(Notify, this);
  browser.SetLocalIP(BROWSER_IP);
  const std::vector<CTCPAddr> servers{CTCPAddr(REPORTER_IP, REPORTER_PORT + 21),
                                      CTCPAddr(REPORTER_IP, REPORTER_PORT + 22)};
  ASSERT_TRUE(browser.StartQueries(servers, 8000));
  std::vector<u32> tries;
  // The first server is asked at steps 0, 1 and 2. Step 3 finds its last wait over and gives it
  // up, so its tries stay at 3 and the update ends after three waits, well before 8000 ms.
  for (u32 step = 0; step < 4 && browser.IsUpdating(); ++step) {
    if (step == 1) {
      // The second server answers its second query.
      const char reply[] = "\\hostname\\late";
      EXPECT_TRUE(browser.TakeReply(reinterpret_cast<const u8*>(reply), sizeof(reply) - 1, servers[1]));
    }
    // Step 0 does not advance the clock because the first query goes out at once; each later step
    // moves exactly one retry wait.
    clock.Advance(step == 0 ? 0 : SERVER_LIST_QUERY_RETRY_MS);
    browser.Think(clock.Ticks());
    tries.push_back(browser.GetServer(0)->tries);
  }
  EXPECT_EQ(tries, (std::vector<u32>{1, 2, 3, 3}));
  EXPECT_FALSE(browser.IsUpdating());
  EXPECT_LT(clock.Ticks() - 5000, 8000u);
  // The reply was taken before the Think that would have asked again, so this server was queried
  // only once.
  EXPECT_EQ(browser.GetServer(1)->tries, 1u);
  EXPECT_TRUE(browser.GetServer(1)->answered);
  EXPECT_FALSE(browser.GetServer(0)->answered);
}

// A reporter flooded from one address answers it only its limit a second
// and goes on answering other addresses; on a fixed clock, the next second
// answers the first address again.
TEST_F(ServerListLoopTest, AReporterAnswersEachSourceOnlyItsLimitASecond) {
  // With the clock held still, all the queries below fall into the same second, however long the
  // polling takes.
  CClockOverride clock(7000, 0);
  CFakeSource hosting("limited");
  CServerReporter reporter(&hosting);
  reporter.ReplyLimit().SetPerSecond(3);
  ASSERT_EQ(reporter.Start(REPORTER_IP, REPORTER_PORT + 40, "test"), nullptr);
  // Uses the port the reporter really got, since Start moves on to a following port when the
  // wanted one is taken.
  const CTCPAddr reporterAddress(REPORTER_IP, reporter.GetPort());
  CTCPAddr floodAddress, otherAddress;
  std::unique_ptr<CNetGate> flood = net_test::BoundGate(NET_GATE_DATAGRAM, 22, floodAddress);
  std::unique_ptr<CNetGate> other = net_test::BoundGate(NET_GATE_DATAGRAM, 23, otherAddress);
  ASSERT_TRUE(flood && other);
  const auto query = [&](CNetGate& gate) {
    u32 sent = 0;
    ASSERT_EQ(gate.SendTo(SERVER_LIST_STATUS_QUERY, sizeof(SERVER_LIST_STATUS_QUERY) - 1, sent, &reporterAddress, 0),
              nullptr);
  };
  // Empties the gate: ReceiveFrom returns an error once no datagram is waiting, which ends the
  // loop.
  const auto replies = [](CNetGate& gate) {
    u32 count = 0;
    u8 buffer[SERVER_LIST_DATAGRAM_MAX];
    u32 received = 0;
    CTCPAddr from;
    while (!gate.ReceiveFrom(buffer, sizeof(buffer), received, &from, 0)) ++count;
    return count;
  };
  for (int i = 0; i < 5; ++i) query(*flood);
  query(*other);
  ASSERT_TRUE(PollUntil([&] { return reporter.GetAnswered() + reporter.GetRefused() == 6; }));
  // Three of the five flood queries and the single one from the other address are answered; the
  // remaining two are refused.
  EXPECT_EQ(reporter.GetAnswered(), 4u);
  EXPECT_EQ(reporter.GetRefused(), 2u);
  u32 floodReplies = 0;
  u32 otherReplies = 0;
  ASSERT_TRUE(PollUntil([&] {
    // The counts add up over the rounds, because the replies need not all arrive in the same one.
    floodReplies += replies(*flood);
    otherReplies += replies(*other);
    return floodReplies == 3 && otherReplies == 1;
  }));

  // A full second after the first reply, the flooding address has its replies back: the answered
  // count goes from 4 to 5 and the refused count stays at 2.
  clock.Advance(1000);
  query(*flood);
  ASSERT_TRUE(PollUntil([&] { return reporter.GetAnswered() == 5; }));
  EXPECT_EQ(reporter.GetRefused(), 2u);
  NetRelease(std::move(flood));
  NetRelease(std::move(other));
}

// The master tool as a process: hosts heartbeat it, a browser lists them,
// and it ends cleanly when told to.
TEST_F(ServerListLoopTest, MasterToolListsTheHostsThatReportToIt) {
  constexpr u32 TOOL_IP = 0x7F000017u;  // 127.0.0.23
  constexpr u16 TOOL_PORT = 28950;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string tool = BinaryDir() + "/tools/zmaster/zmaster";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl(tool.c_str(), tool.c_str(), "--address=127.0.0.23", "--port=28950", "--for=30",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char line[128] = {};
  // Blocks until the tool prints its line, so nothing is sent to it before it reports that it
  // listens. The parent has closed its own writing end by now; if the tool cannot be started, the
  // child exits and the read returns 0 instead of hanging. One byte less than the buffer keeps the
  // line terminated.
  const ssize_t got = ::read(out[0], line, sizeof(line) - 1);
  ::close(out[0]);
  EXPECT_GT(got, 0);
  EXPECT_STREQ(line, "zmaster: listening on port 28950\n");

  const CTCPAddr toolAddress(TOOL_IP, TOOL_PORT);
  CFakeSource hosting("hosting");
  CServerReporter reporter(&hosting);
  reporter.SetMaster(&toolAddress);
  ASSERT_EQ(reporter.Start(REPORTER_IP, REPORTER_PORT + 30, "test"), nullptr);
  CServerBrowser browser(Notify, this);
  browser.SetLocalIP(BROWSER_IP);
  // The heartbeat and the list request race: ask until the host is listed.
  bool listed = false;
  // Each round waits for its update to finish, because StartUpdate refuses while one is running,
  // and pauses 50 ms before asking again. A round that found the master's list still empty is
  // therefore no failure.
  for (int attempt = 0; attempt < 20 && !listed; ++attempt) {
    ASSERT_TRUE(browser.StartUpdate(toolAddress, "test", 2000));
    ASSERT_TRUE(PollUntil([&] {
      browser.Think(OsClockTicks());
      return !browser.IsUpdating();
    }));
    listed = browser.GetAnsweredCount() == 1;
    if (!listed) ::usleep(50000);
  }
  ASSERT_TRUE(listed);
  EXPECT_STREQ(browser.GetServer(0)->values.GetString("hostname", ""), "hosting");
  EXPECT_EQ(browser.GetServer(0)->address.GetPort(), REPORTER_PORT + 30);

  ::kill(child, SIGTERM);
  int status = -1;
  // Collects the child so that no zombie process stays behind. The checks below tell a tool that
  // handled SIGTERM and returned 0 from one that the signal simply killed, for which WIFEXITED
  // would be false.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace server_list_test
