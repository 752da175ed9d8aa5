/*
 * Drives a game locator against hosts on loopback addresses, first with a bare datagram gate as
 * the host, then with a real host shell, and last inside a network namespace. Searches go out as
 * datagrams, answers come back either over the wire or straight through TakeAnswer, and the
 * outcome reaches the test through an owner callback that records its code. Nothing moves unless
 * NetPoll runs, so the tests poll until a callback or datagram shows up and then assert. The
 * socket shell has to exist before the gates and locators that work through it.
 */
#include "zovm/net/CNGameLocator.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/net/NetErrors.h"

using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::PutU16;
using little_endian::PutU32;
#include "zovm/os/Clock.h"
#include "zovm/os/OsSocket.h"

using net_test::PollUntil;

namespace locator_test {

// Each test's machines sit on 127.0.<lan>.<host> with a lan of its own, so
// tests running side by side never share the lobby's ports.
u32 TestIP(u8 host) {
  // A test's position here picks its lan: the first entry gets 100, the next 101. A name that
  // isn't listed runs off the end at 14 and gets lan 114, so two unlisted tests would share
  // addresses. Renaming a test therefore means changing its entry too.
  static const char* const TESTS[] = {
      "ThreeSearchesLeaveOnePerWriteReadiness", "HostAnsweringEverySearchIsListedOnceWithItsLatestDescription",
      "OnlyWholeAnswersOfTypeEightCount",       "TwoHundredByteAnswerOverTheWireFindsNothing",
      "NegativeTimeStopsAtTheFirstGameAndNeverNotifiesAgain", "TimeEndsTheSearchWithTheCountFound",
      "SearchAndJoinNeedTheIdleState",          "FoundListGrowsByEightAndStopsAt256",
      "NameIsTerminatedWithinItsField",         "RightPasswordJoinsAndTheShellHasTheSlot",
      "RefusedJoinsFail",                       "APortInUseMakesNoHost",
      "HostAnswersOnlyWholeSearchesWithNothingBehindTheDescription", "AnswerOtherThanAnAcceptanceFailsTheJoin"};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  u32 lan = 0;
  while (lan < std::size(TESTS) && name != TESTS[lan]) ++lan;
  // The shift binds tighter than the bitwise or. For the first test and host 1 this gives
  // 0x7F000000 | 0x6400 | 1 = 0x7F006401, which is 127.0.100.1.
  return 0x7F000000u | (100u + lan) << 8 | host;
}
std::string TestIPText(u8 host) {
  // The lan is taken back out of TestIP's third byte, so the text and the number can't drift
  // apart.
  const u32 ip = TestIP(host);
  return "127.0." + std::to_string(ip >> 8 & 0xFF) + "." + std::to_string(host);
}

// What the owner heard.
struct TLocatorHeard {
  u32 code = 0;
  // Its meaning depends on the code: for LOCATOR_SEARCH_DONE it is the number of games found, for
  // LOCATOR_JOINED a pointer to the new shell.
  std::uintptr_t first = 0;
};
// Kept global because LocatorOwner is a plain function with no object of its own. It outlives a
// test, so SetUp empties it, and tests that loop over searches empty it again.
std::vector<TLocatorHeard> g_LocatorHeard;

int LocatorOwner(CNGameLocator*, u32 code, std::uintptr_t first, std::uintptr_t) {
  g_LocatorHeard.push_back({code, first});
  return 0;
}

// A 351-byte answer of type 8 describing game id with the given player counts.
std::vector<u8> Answer(u32 id, u16 current, const char* name = "Glade", u32 length = NET_LOBBY_DATAGRAM_SIZE, u32 type = 8) {
  // The vector starts zeroed and the header gets just its type, so its length field stays 0 and a
  // whole answer still counts. A length too short for the description carries the type alone; 200
  // or 350 bytes have room for the full description, so such answers can be refused for their size
  // only.
  std::vector<u8> bytes(length);
  if (length >= 4) PutU32(bytes.data(), type);
  if (length >= NET_LOBBY_HEADER_SIZE + NET_LOBBY_GAME_BASE_SIZE) {
    u8* d = bytes.data() + NET_LOBBY_HEADER_SIZE;
    // strncpy fills the rest of the 64-byte field with zeros. A name of 64 or more characters
    // would leave no terminator.
    std::strncpy(reinterpret_cast<char*>(d), name, 64);
    // The maximum of 8 players matters to the last join test, where slot 8 has to lie just past
    // the game.
    PutU16(d + 64, 8);
    PutU16(d + 66, current);
    PutU32(d + LOBBY_GAME_ID_OFFSET, id);
  }
  return bytes;
}

// A stand-in host: a plain datagram gate on the lobby's datagram port that
// keeps what it receives and can answer its sources.
struct TFakeHost {
  explicit TFakeHost(u32 ip) : gate(std::make_unique<CTCPGate>(NET_GATE_DATAGRAM)) {
    // Bind returns null on success. The result is kept in a flag because a constructor can't use a
    // fatal assertion; the tests check it instead.
    bound = gate->Bind(CTCPAddr(ip, NET_LOBBY_DATAGRAM_PORT)) == nullptr;
  }
  // Takes every waiting datagram; answers each with the answer's bytes when given.
  void Drain(const std::vector<u8>* answer = nullptr) {
    for (;;) {
      std::vector<u8> buffer(1024);
      CTCPAddr from;
      u32 n = 0;
      // A non-null result ends the loop, which is how an empty queue shows itself on this
      // non-waiting gate.
      if (gate->ReceiveFrom(buffer.data(), 1024, n, &from, 0)) break;
      // Cut to the received size, so a test can compare a whole datagram, length included, with
      // one vector.
      buffer.resize(n);
      got.push_back(buffer);
      if (answer) {
        u32 sent = 0;
        (void)gate->SendTo(answer->data(), static_cast<u32>(answer->size()), sent, &from, 0);
      }
    }
  }

  std::unique_ptr<CNetGate> gate;
  bool bound = false;
  std::vector<std::vector<u8>> got;
};

class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_LocatorHeard.clear();
    ASSERT_TRUE(host.bound);
  }
  std::string HostText() const { return TestIPText(1); }

  // Members are built in this order and destroyed in reverse, so the socket shell is there before
  // the host's gate and the locator and goes after both.
  CSockShell shell{64};
  TFakeHost host{TestIP(1)};
  // The second argument is the callback for a joined shell's notes. These tests never complete a
  // join, so it stays null.
  CTCPGameLocator locator{LocatorOwner, nullptr, TestIP(2)};
};

TEST_F(LocatorTest, ThreeSearchesLeaveOnePerWriteReadiness) {
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), 0), nullptr);
  // The first goes at once; each later one waits for a write event.
  std::vector<u32> left{locator.GetSearchesLeft()};
  for (int i = 0; i < 4; ++i) {
    NetPoll();
    left.push_back(locator.GetSearchesLeft());
  }
  // Two are left after the start, then one, then none, and the two further polls must not take the
  // count below zero.
  EXPECT_EQ(left, (std::vector<u32>{2, 1, 0, 0, 0}));
  ASSERT_TRUE(PollUntil([&] {
    host.Drain();
    return host.got.size() >= 3;
  }));
  // Twenty more polls give a fourth search the chance to turn up before the count is checked.
  for (int i = 0; i < 20; ++i) NetPoll();
  host.Drain();
  ASSERT_EQ(host.got.size(), 3u);
  // A search is 351 bytes, all zero but the type. The type is a little-endian u32, so writing 9 to
  // the first byte sets the whole field.
  std::vector<u8> expected(NET_LOBBY_DATAGRAM_SIZE, 0);
  expected[0] = 9;
  for (const std::vector<u8>& search : host.got) EXPECT_EQ(search, expected);
}

TEST_F(LocatorTest, HostAnsweringEverySearchIsListedOnceWithItsLatestDescription) {
  // These 300 ms run on the real clock, so the host has to read and answer all three searches
  // within them.
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), 300), nullptr);
  // Each search gets its own answer: the first says one player, the third three.
  ASSERT_TRUE(PollUntil([&] {
    for (;;) {
      std::vector<u8> buffer(1024);
      CTCPAddr from;
      u32 n = 0;
      if (host.gate->ReceiveFrom(buffer.data(), 1024, n, &from, 0)) break;
      // The buffer keeps its full 1024 bytes here, since this test uses just the number of
      // searches. That number becomes the player count below: 1, 2, then 3, all for game 77.
      host.got.push_back(buffer);
      const std::vector<u8> answer = Answer(77, static_cast<u16>(host.got.size()));
      u32 sent = 0;
      (void)host.gate->SendTo(answer.data(), NET_LOBBY_DATAGRAM_SIZE, sent, &from, 0);
    }
    return !g_LocatorHeard.empty();
  }));
  ASSERT_EQ(host.got.size(), 3u);
  ASSERT_EQ(g_LocatorHeard.size(), 1u);
  EXPECT_EQ(g_LocatorHeard[0].code, LOCATOR_SEARCH_DONE);
  // Three answers carried the same game id, so the count told to the owner is 1 and not 3.
  EXPECT_EQ(g_LocatorHeard[0].first, 1u);
  ASSERT_EQ(locator.GetFoundCount(), 1u);
  const TFoundGame& game = locator.GetFound(0);
  EXPECT_EQ(game.GameId(), 77u);
  // The last answer said three players, which shows that a repeated id overwrites the stored
  // description.
  EXPECT_EQ(game.CurrentPlayers(), 3u);
  EXPECT_STREQ(game.Name(), "Glade");
  ASSERT_NE(game.address, nullptr);
  // The stored address is the one the answer came from, the host's address with the lobby's
  // datagram port.
  EXPECT_TRUE(game.address->Equals(CTCPAddr(TestIP(1), NET_LOBBY_DATAGRAM_PORT)));
  EXPECT_EQ(locator.GetState(), ELocatorState::IDLE);
}

TEST_F(LocatorTest, OnlyWholeAnswersOfTypeEightCount) {
  struct TCase {
    const char* what;
    std::vector<u8> bytes;
    bool counts;
  };
  const TCase cases[] = {
      {"a 200-byte answer", Answer(5, 1, "Glade", 200), false},
      {"the pinger's four bytes", Answer(5, 1, "Glade", 4), false},
      {"seven bytes", Answer(5, 1, "Glade", 7), false},
      {"a byte short", Answer(5, 1, "Glade", 350), false},
      {"a search, not an answer", Answer(5, 1, "Glade", 351, 9), false},
      {"a whole answer", Answer(5, 1), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh locator per case keeps a game accepted in one case out of the next count. It sits on
    // the fixture locator's address, which is free because that one starts no search here.
    CTCPGameLocator probe(LocatorOwner, nullptr, TestIP(2));
    ASSERT_EQ(probe.StartSearch(HostText().c_str(), 1000), nullptr);
    // Feeding TakeAnswer directly leaves the network out of it, so the result depends on the bytes
    // and their length alone.
    EXPECT_EQ(probe.TakeAnswer(c.bytes.data(), static_cast<u32>(c.bytes.size()),
                               std::make_unique<CTCPAddr>(TestIP(1), NET_LOBBY_DATAGRAM_PORT)),
              c.counts);
    EXPECT_EQ(probe.GetFoundCount(), c.counts ? 1u : 0u);
  }
}

TEST_F(LocatorTest, TwoHundredByteAnswerOverTheWireFindsNothing) {
  // With the clock overridden, the search's 500 ms run out at the Advance below and not while the
  // datagrams are still travelling.
  CClockOverride clock(1000, 0);
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), 500), nullptr);
  const std::vector<u8> shortAnswer = Answer(5, 1, "Glade", 200);
  ASSERT_TRUE(PollUntil([&] {
    host.Drain(&shortAnswer);
    return host.got.size() >= 3;
  }));
  // The host has answered by now; these polls let the locator read the short answers before time
  // is called.
  for (int i = 0; i < 20; ++i) NetPoll();
  clock.Advance(500);
  NetPoll();
  ASSERT_EQ(g_LocatorHeard.size(), 1u);
  // The search still ends with a normal notice, carrying a count of 0.
  EXPECT_EQ(g_LocatorHeard[0].first, 0u);
  EXPECT_EQ(locator.GetFoundCount(), 0u);
}

TEST_F(LocatorTest, NegativeTimeStopsAtTheFirstGameAndNeverNotifiesAgain) {
  CClockOverride clock(1000, 0);
  // The minus sign asks for a stop at the first game; the 2000 remains as the limit when none is
  // found.
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), -2000), nullptr);
  const std::vector<u8> answer = Answer(42, 2);
  ASSERT_TRUE(PollUntil([&] {
    host.Drain(&answer);
    return !g_LocatorHeard.empty();
  }));
  ASSERT_EQ(g_LocatorHeard.size(), 1u);
  EXPECT_EQ(g_LocatorHeard[0].code, LOCATOR_SEARCH_DONE);
  EXPECT_EQ(g_LocatorHeard[0].first, 1u);
  EXPECT_EQ(locator.GetState(), ELocatorState::IDLE);
  // The early stop must also take the search's timer away, or it would fire later and notify a
  // second time.
  EXPECT_EQ(g_NetShell->GetTimerCount(), 0u);
  // The time passes and later answers come: nothing more is heard or listed.
  clock.Advance(2500);
  // Game 43 is a new id, so if the locator still listened after the stop, the found count would
  // rise to 2.
  const std::vector<u8> other = Answer(43, 1);
  for (int i = 0; i < 20; ++i) {
    NetPoll();
    host.Drain(&other);
  }
  EXPECT_EQ(g_LocatorHeard.size(), 1u);
  EXPECT_EQ(locator.GetFoundCount(), 1u);
}

TEST_F(LocatorTest, TimeEndsTheSearchWithTheCountFound) {
  struct TCase {
    i32 time;
    u32 notYet;
    u32 due;
  };
  // A time of 0 stands for 5000 ms. Both cases check one millisecond before the limit, where
  // nothing may be heard, and then the limit itself.
  for (const TCase& c : {TCase{0, 4999, 5000}, TCase{700, 699, 700}}) {
    SCOPED_TRACE(c.time);
    g_LocatorHeard.clear();
    // Built anew in the loop, so both cases start from tick 1000.
    CClockOverride clock(1000, 0);
    ASSERT_EQ(locator.StartSearch(HostText().c_str(), c.time), nullptr);
    clock.Advance(c.notYet);
    NetPoll();
    EXPECT_TRUE(g_LocatorHeard.empty());
    clock.Advance(c.due - c.notYet);
    NetPoll();
    ASSERT_EQ(g_LocatorHeard.size(), 1u);
    EXPECT_EQ(locator.GetState(), ELocatorState::IDLE);
    // Takes this case's searches off the host's socket so they don't wait there during the next
    // one.
    host.Drain();
  }
}

TEST_F(LocatorTest, SearchAndJoinNeedTheIdleState) {
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), 1000), nullptr);
  const std::vector<u8> answer = Answer(9, 1);
  // With game 0 listed, the JoinGame(0) below can fail for no reason but the running search. The
  // empty host text is likewise valid when idle, where it means a broadcast.
  ASSERT_TRUE(locator.TakeAnswer(answer.data(), NET_LOBBY_DATAGRAM_SIZE, std::make_unique<CTCPAddr>(TestIP(1), 1)));
  EXPECT_EQ(locator.JoinGame(0, ""), ERR_NET_BADARGUMENTS);
  EXPECT_EQ(locator.StartSearch("", 1000), ERR_NET_BADARGUMENTS);
  EXPECT_EQ(locator.GetState(), ELocatorState::SEARCHING);
  locator.StopSearch();
  EXPECT_EQ(g_NetShell->GetTimerCount(), 0u);
  // The locator is idle again, so this refusal comes from the index: one game was found and 1 lies
  // past it.
  EXPECT_EQ(locator.JoinGame(1, ""), ERR_NET_BADARGUMENTS);
  // An unreadable host text comes back as the address reader's error.
  EXPECT_EQ(locator.StartSearch("host.example", 1000), ERR_NET_INVALID);
  EXPECT_EQ(locator.GetState(), ELocatorState::IDLE);
}

TEST_F(LocatorTest, FoundListGrowsByEightAndStopsAt256) {
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), 60000), nullptr);
  std::vector<u32> capacities;
  for (u32 id = 1; id <= 300; ++id) {
    const std::vector<u8> answer = Answer(id, 1);
    (void)locator.TakeAnswer(answer.data(), NET_LOBBY_DATAGRAM_SIZE, std::make_unique<CTCPAddr>(TestIP(1), 1));
    // Samples the capacity at the edges: 32 games still fit the first block, the 33rd raises it to
    // 40, and the 41st to 48.
    if (id == 32 || id == 33 || id == 41) capacities.push_back(locator.GetFoundCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<u32>{32, 40, 48}));
  // Of the 300 different ids, the last 44 find the list full at 256 and are dropped.
  EXPECT_EQ(locator.GetFoundCount(), LOCATOR_FOUND_MAX);
  // A game already listed still gets its news.
  const std::vector<u8> news = Answer(3, 6);
  // The full list stops new ids only. Id 3 was listed third and so sits at index 2, and it is
  // matched by its id although this answer comes from another port.
  EXPECT_TRUE(locator.TakeAnswer(news.data(), NET_LOBBY_DATAGRAM_SIZE, std::make_unique<CTCPAddr>(TestIP(1), 2)));
  EXPECT_EQ(locator.GetFound(2).CurrentPlayers(), 6u);
  locator.StopSearch();
}

TEST_F(LocatorTest, NameIsTerminatedWithinItsField) {
  ASSERT_EQ(locator.StartSearch(HostText().c_str(), 1000), nullptr);
  std::vector<u8> answer = Answer(1, 1);
  // Fills the whole name field with no zero in it. The locator has to give up the last character
  // for the terminator, which leaves 63.
  std::memset(answer.data() + NET_LOBBY_HEADER_SIZE, 'x', 64);
  ASSERT_TRUE(locator.TakeAnswer(answer.data(), NET_LOBBY_DATAGRAM_SIZE, std::make_unique<CTCPAddr>(TestIP(1), 1)));
  EXPECT_EQ(std::strlen(locator.GetFound(0).Name()), 63u);
  locator.StopSearch();
}

}  // namespace locator_test

namespace locator_test {

// The lobby machines of a join test: the host, a guest and a third machine.
u32 JoinHostIP() { return TestIP(17); }
u32 JoinGuestIP() { return TestIP(18); }
u32 JoinThirdIP() { return TestIP(19); }
// No connection ever ends here, so no closed one holds the stream port.
u32 BusyHostIP() { return TestIP(33); }

std::vector<u32> g_ShellNotes;
void ShellOwner(CNGameShell*, u32 code, intptr_t, intptr_t) { g_ShellNotes.push_back(code); }

// A joining machine: its locator and, once joined, its shell.
struct TGuest {
  // The locator keeps this pointer for its callback, so a TGuest has to stay where it was built.
  explicit TGuest(u32 ip) : locator(GuestEvent, ShellOwner, ip) { locator.SetOwnerData(this); }
  static int GuestEvent(CNGameLocator* from, u32 code, std::uintptr_t first, std::uintptr_t) {
    auto* self = static_cast<TGuest*>(from->GetOwnerData());
    self->codes.push_back(code);
    // The joined shell arrives as a number and is owned by whoever receives the notice, so it goes
    // straight into the unique_ptr.
    if (code == LOCATOR_JOINED) self->shell.reset(reinterpret_cast<CNGameShell*>(first));
    return 0;
  }
  // Searches the host and, once it is found, joins it with the password.
  void FindAndJoin(const char* password) {
    // The negative time ends the search at the first answer, so codes[0] is the search's result
    // and codes[1] the join's. A failed assertion returns from this helper alone, so callers check
    // the codes or the shell themselves.
    ASSERT_EQ(locator.StartSearch(TestIPText(17).c_str(), -1000), nullptr);
    ASSERT_TRUE(PollUntil([&] { return !codes.empty(); }));
    ASSERT_EQ(locator.GetFoundCount(), 1u);
    ASSERT_EQ(locator.JoinGame(0, password), nullptr);
    ASSERT_TRUE(PollUntil([&] { return codes.size() >= 2; }));
  }

  CTCPGameLocator locator;
  std::vector<u32> codes;
  std::unique_ptr<CNGameShell> shell;
};

class LocatorJoinTest : public ::testing::Test {
 protected:
  void SetUp() override { g_ShellNotes.clear(); }
  // The gate addresses are fixed per test, so a host must be destroyed before the next one is made
  // on the same address.
  std::unique_ptr<CNGameShell> Host(u16 maxPlayers, const char* password, u32 ip = JoinHostIP()) {
    TErrorId error = nullptr;
    const u8 extra[3] = {'a', 'b', 'c'};
    auto shell = CreateHostGameShell(ShellOwner, 4711, "Valley", "Host", 24, 3, extra, error, maxPlayers, password, ip);
    EXPECT_EQ(error, nullptr);
    return shell;
  }

  CSockShell netShell{64};
};

TEST_F(LocatorJoinTest, RightPasswordJoinsAndTheShellHasTheSlot) {
  std::unique_ptr<CNGameShell> host = Host(8, "secret");
  ASSERT_NE(host, nullptr);
  TGuest guest(JoinGuestIP());
  guest.FindAndJoin("secret");
  ASSERT_EQ(guest.codes, (std::vector<u32>{LOCATOR_SEARCH_DONE, LOCATOR_JOINED}));
  ASSERT_NE(guest.shell, nullptr);
  EXPECT_FALSE(guest.shell->IsHost());
  // Slot 0 belongs to the host, so the first guest gets slot 1.
  EXPECT_EQ(guest.shell->GetLocalSlot(), 1u);
  EXPECT_EQ(guest.shell->GetGame().gameId, 4711u);
  // The host's three extra bytes reach the guest with the game's description. They have no
  // terminator, hence the explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest.shell->GetGame().gameExtra), 3), "abc");
  EXPECT_EQ(guest.locator.GetState(), ELocatorState::IDLE);
  // The host gave the slot to this connection, from this machine's address.
  ASSERT_TRUE(PollUntil([&] { return host->GetPlayer(1)->present != 0; }));
  CTCPAddr status;
  ASSERT_TRUE(host->GetStatusAddress(1, status));
  EXPECT_EQ(status.GetIP(), JoinGuestIP());
}

TEST_F(LocatorJoinTest, RefusedJoinsFail) {
  struct TCase {
    const char* what;
    u16 maxPlayers;
    const char* password;
    bool thirdJoinsFirst;
  };
  const TCase cases[] = {
      {"a wrong password", 8, "guess", false},
      {"a password of another case", 8, "Secret", false},
      {"a full game", 2, "secret", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CNGameShell> host = Host(c.maxPlayers, "secret");
    ASSERT_NE(host, nullptr);
    TGuest third(JoinThirdIP());
    if (c.thirdJoinsFirst) {
      third.FindAndJoin("secret");
      ASSERT_NE(third.shell, nullptr);
    }
    TGuest guest(JoinGuestIP());
    guest.FindAndJoin(c.password);
    // Comparing the whole list also rules out a joined notice or a second failure.
    EXPECT_EQ(guest.codes, (std::vector<u32>{LOCATOR_SEARCH_DONE, LOCATOR_JOIN_FAILED}));
    EXPECT_EQ(guest.shell, nullptr);
    EXPECT_EQ(guest.locator.GetState(), ELocatorState::IDLE);
    // The locator is idle again here, so index 5 is what gets refused: the search found one game.
    EXPECT_EQ(guest.locator.JoinGame(5, "secret"), ERR_NET_BADARGUMENTS);
  }
}

TEST_F(LocatorJoinTest, APortInUseMakesNoHost) {
  for (u16 port : {NET_LOBBY_DATAGRAM_PORT, NET_LOBBY_STREAM_PORT}) {
    SCOPED_TRACE(port);
    // A plain socket without address reuse holds the port.
    COsSocket holder;
    // Datagram and stream ports are separate spaces, so the holder has to be of the same kind as
    // the port it blocks.
    ASSERT_EQ(holder.Open(OS_FAMILY_INET,
                          port == NET_LOBBY_DATAGRAM_PORT ? EOsSocketKind::DATAGRAM : EOsSocketKind::STREAM),
              0);
    TOsSockAddr at;
    CTCPAddr(BusyHostIP(), port).GetSockAddr(at.bytes);
    ASSERT_EQ(holder.Bind(at), 0);
    TErrorId error = nullptr;
    auto shell = CreateHostGameShell(ShellOwner, 1, "Busy", "Host", 0, 0, nullptr, error, 8, nullptr, BusyHostIP());
    EXPECT_EQ(shell, nullptr);
    // Both cases report the same error, whichever of the host's two gates could not be bound.
    EXPECT_EQ(error, ERR_NET_ADDRINUSE);
    // Whatever was opened went again: the ports are free for the next host.
    holder.Close();
    NetPoll();
    // The host made here is a temporary that is destroyed at the end of the statement, so its
    // ports are free again for the next case.
    EXPECT_NE(Host(8, nullptr, BusyHostIP()), nullptr);
  }
}

TEST_F(LocatorJoinTest, HostAnswersOnlyWholeSearchesWithNothingBehindTheDescription) {
  std::unique_ptr<CNGameShell> host = Host(8, nullptr);
  ASSERT_NE(host, nullptr);
  CTCPAddr asker;
  std::unique_ptr<CNetGate> gate = net_test::BoundGate(NET_GATE_DATAGRAM, 57, asker);
  ASSERT_NE(gate, nullptr);
  const CTCPAddr to(JoinHostIP(), NET_LOBBY_DATAGRAM_PORT);
  // Short searches first: the host reads in order, so once the whole search
  // is answered the others have been read and must have gone unanswered.
  for (u32 length : {4u, 8u, 350u, 351u}) {
    std::vector<u8> search(length, 0);
    search[0] = 9;
    u32 sent = 0;
    ASSERT_EQ(gate->SendTo(search.data(), length, sent, &to, 0), nullptr);
  }
  std::vector<std::vector<u8>> answers;
  auto drain = [&] {
    for (;;) {
      std::vector<u8> answer(1024);
      u32 got = 0;
      if (gate->ReceiveFrom(answer.data(), 1024, got, nullptr, 0)) return;
      answer.resize(got);
      answers.push_back(answer);
    }
  };
  ASSERT_TRUE(PollUntil([&] {
    drain();
    return !answers.empty();
  }));
  // More polls after the first answer, so that a late answer to a short search would still be
  // counted.
  for (int i = 0; i < 10; ++i) NetPoll();
  drain();
  ASSERT_EQ(answers.size(), 1u);
  const std::vector<u8>& answer = answers[0];
  ASSERT_EQ(answer.size(), NET_LOBBY_DATAGRAM_SIZE);
  const TNLobbyHeader header = NetLobbyReadHeader(answer.data());
  EXPECT_EQ(header.type, NET_LOBBY_GAME);
  // The 3 is the extra data Host passes in. After the header and this length, the rest of the 351
  // bytes must be zero, so nothing from the host's memory goes out with the answer.
  EXPECT_EQ(header.length, NET_LOBBY_GAME_BASE_SIZE + 3);
  for (u32 i = NET_LOBBY_HEADER_SIZE + header.length; i < answer.size(); ++i) EXPECT_EQ(answer[i], 0) << "byte " << i;
}

}  // namespace locator_test

namespace locator_test {

// Differs from 0 and from the failure codes 10 to 14, so the parent can tell a refused namespace
// from a failed step.
constexpr int NAMESPACE_SKIP = 77;

// Enters a network namespace of its own with only loopback up and a route
// for the broadcast address over it; false when the system does not allow it.
bool EnterLoopbackNamespace() {
  // Read before unshare, because inside the new user namespace the ids are unmapped until the maps
  // below are written.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  auto write = [](const char* path, const std::string& text) {
    FILE* file = std::fopen(path, "w");
    if (!file) return false;
    // stdio buffers the text, so a refused write may not show until fclose. Both results have to
    // be good.
    const bool ok = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && ok;
  };
  (void)write("/proc/self/setgroups", "deny");
  // The kernel lets an unprivileged process write its gid_map only after setgroups has been
  // denied, so that write comes first. Each map takes a single line making id 0 inside stand for
  // the caller's own id outside.
  if (!write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return false;
  }
  // A new network namespace starts with loopback down and no routes. A missing ip command also
  // gives a nonzero status, which turns into a skip.
  return std::system("ip link set lo up && ip route add broadcast 255.255.255.255 dev lo table local") == 0;
}

// In the child: a host on every address answers a broadcast search from
// 127.0.0.1. The exit status tells the parent.
int BroadcastSearchInNamespace() {
  // Each later return code names the step that failed: 10 for the host, 11 for starting the
  // search, 12 for no notice, 13 for the wrong game, 14 for the wrong address.
  if (!EnterLoopbackNamespace()) return NAMESPACE_SKIP;
  CSockShell netShell(64);
  TErrorId error = nullptr;
  auto host = CreateHostGameShell(ShellOwner, 9001, "Hall", "Host", 0, 0, nullptr, error, 8, nullptr);
  if (!host) return 10;
  g_LocatorHeard.clear();
  CTCPGameLocator locator(LocatorOwner, nullptr, 0x7F000001u);
  if (locator.StartSearch("", -2000)) return 11;
  if (!PollUntil([&] { return !g_LocatorHeard.empty(); })) return 12;
  if (locator.GetFoundCount() != 1 || locator.GetFound(0).GameId() != 9001) return 13;
  if (!locator.GetFound(0).address->Equals(CTCPAddr(0x7F000001u, NET_LOBBY_DATAGRAM_PORT))) return 14;
  return 0;
}

TEST(LocatorBroadcast, SearchFindsTheHostInALoopbackOnlyNamespace) {
  // The namespace change can't be undone in the process, so a child makes it. The child also has a
  // single thread, which unshare needs for a user namespace.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves without running the exit handlers and test teardown inherited from the parent.
  if (child == 0) _exit(BroadcastSearchInNamespace());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == NAMESPACE_SKIP) GTEST_SKIP() << "no network namespace may be made here (unshare refused)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace locator_test

namespace locator_test {

// A host that answers the search and the join's challenge itself, then
// answers the join request with the given header.
TEST_F(LocatorJoinTest, AnswerOtherThanAnAcceptanceFailsTheJoin) {
  struct TCase {
    const char* what;
    TNLobbyHeader answer;
  };
  // The header fields are type, player and length. Each case differs from a proper acceptance in
  // one of them, and slots 1 to 7 would be valid for the 8 players the answer names.
  const TCase cases[] = {
      {"a game description", {NET_LOBBY_GAME, 1, 0}},
      {"an acceptance with data", {NET_LOBBY_JOIN, 1, 4}},
      {"the host's own slot", {NET_LOBBY_JOIN, 0, 0}},
      {"a slot past the game's players", {NET_LOBBY_JOIN, 8, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeHost searches(JoinHostIP());
    ASSERT_TRUE(searches.bound);
    auto listener = std::make_unique<CTCPGate>(NET_GATE_STREAM);
    ASSERT_EQ(listener->Bind(CTCPAddr(JoinHostIP(), NET_LOBBY_STREAM_PORT)), nullptr);
    ASSERT_EQ(listener->Listen(), nullptr);
    net_test::CRecorder listening;
    (void)listener->SetHandler(&listening, 0);
    (void)listener->SelectEvents(NET_MASK_ACCEPT);

    TGuest guest(JoinGuestIP());
    ASSERT_EQ(guest.locator.StartSearch(TestIPText(17).c_str(), -1000), nullptr);
    const std::vector<u8> answer = Answer(31, 1);
    ASSERT_TRUE(PollUntil([&] {
      searches.Drain(&answer);
      return !guest.codes.empty();
    }));
    ASSERT_EQ(guest.locator.JoinGame(0, "pw"), nullptr);

    std::unique_ptr<CNetGate> connection;
    ASSERT_TRUE(PollUntil([&] { return listening.Saw(NET_EVENT_ACCEPT); }));
    ASSERT_EQ(listener->Accept(connection), nullptr);
    u8 challenge[NET_LOBBY_CHALLENGE_SIZE] = {};
    // The nonce behind the header stays all zero, which is enough for the test to check the proof
    // against it.
    NetLobbyWriteHeader(challenge, {NET_LOBBY_CHALLENGE, NET_LOBBY_NO_PLAYER, static_cast<u16>(NET_LOBBY_NONCE_SIZE)});
    u32 sent = 0;
    ASSERT_EQ(connection->SendTo(challenge, sizeof(challenge), sent, nullptr, 0), nullptr);
    std::vector<u8> request;
    ASSERT_TRUE(PollUntil([&] {
      u8 buffer[64];
      u32 got = 0;
      if (connection->ReceiveFrom(buffer, sizeof(buffer), got, nullptr, 0) == nullptr) {
        // A stream may deliver the request in pieces, so they are collected until it is complete.
        request.insert(request.end(), buffer, buffer + got);
      }
      return request.size() >= NET_LOBBY_JOIN_REQUEST_SIZE;
    }));
    // Shows that the guest did its part correctly, so the failure that follows comes from the
    // reply.
    EXPECT_TRUE(NetLobbyCheckProof(challenge + NET_LOBBY_HEADER_SIZE, "pw", request.data() + NET_LOBBY_HEADER_SIZE));
    u8 reply[NET_LOBBY_HEADER_SIZE];
    NetLobbyWriteHeader(reply, c.answer);
    // Just the 8 header bytes go out. In the case with data the announced 4 bytes never follow, so
    // the guest has to refuse on the header alone.
    ASSERT_EQ(connection->SendTo(reply, sizeof(reply), sent, nullptr, 0), nullptr);
    ASSERT_TRUE(PollUntil([&] { return guest.codes.size() >= 2; }));
    EXPECT_EQ(guest.codes[1], LOCATOR_JOIN_FAILED);
    EXPECT_EQ(guest.shell, nullptr);
    EXPECT_EQ(guest.locator.GetState(), ELocatorState::IDLE);
    // The next case binds the same address and ports, so both gates are released and polled once
    // before the loop goes round.
    NetRelease(std::move(connection));
    NetRelease(std::move(listener));
    NetPoll();
  }
}

}  // namespace locator_test
