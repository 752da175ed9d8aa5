/*
 * Runs whole network lobbies inside one process: each machine is a CNetLobby bound to its own
 * loopback address, and the tests drive them all by hand from a single thread. Nothing moves
 * between machines unless NetPoll and each lobby's Poll are called, so a test acts on one lobby
 * and then pumps all of them until the expected state shows everywhere or time runs out. Each
 * lobby test keeps a CSockShell alive around its lobbies. The last two tests need no network and
 * check which places are seated and how a game is packed into bytes.
 */
#include "game/frontend/NetLobby.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/frontend/GameServerList.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/NetErrors.h"

namespace {

// 127.0.<lan>.<n>, the first dotted number in the highest byte; each test
// has its own lan, so tests running side by side never share the lobby's ports.
constexpr u32 LobbyAddress(u32 lan, u32 n) { return 0x7F000000u | lan << 8 | n; }

// One round polls the net, then each lobby, then asks whether the goal is reached. After 3000
// rounds with a sleep of 1 ms each, so at least three seconds, it gives up and returns false.
// Lobbies left out of the list make no progress of their own meanwhile.
bool PollLobbies(std::vector<CNetLobby*> lobbies, const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    NetPoll();
    for (CNetLobby* lobby : lobbies) lobby->Poll();
    if (done()) return true;
    ::usleep(1000);
  }
  return false;
}

// Joiners look for their host at n = 1, so the hosting machine of a lan must be made with n = 1
// and the others with different numbers. The lobby is only built here; the caller still has to
// open it.
std::unique_ptr<CNetLobby> Machine(u32 lan, bool host, const char* name, u32 n, const char* password = "pw",
                                   u16 seats = LOBBY_PLAYER_SLOTS) {
  TLobbyOptions options;
  options.host = host;
  options.playerName = name;
  options.password = password;
  options.hostAddress = LobbyAddress(lan, 1);
  options.bindAddress = LobbyAddress(lan, n);
  options.game = {"games/sample", 1234, 5678};
  options.seats = seats;
  return std::make_unique<CNetLobby>(options);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

TEST(NetLobby, PlayersJoinChatAreKickedOrLeaveAndAllStartWithTheSameAddresses) {
  CSockShell net(64);
  auto host = Machine(56, true, "Host", 1);
  ASSERT_EQ(host->Open(), nullptr);
  std::vector<std::unique_ptr<CNetLobby>> guests;
  std::vector<CNetLobby*> all{host.get()};
  for (u32 n = 2; n <= 5; ++n) {
    guests.push_back(Machine(56, false, ("Guest" + std::to_string(n)).c_str(), n));
    ASSERT_EQ(guests.back()->Open(), nullptr);
    all.push_back(guests.back().get());
  }
  // Everybody reaches the same full table.
  ASSERT_TRUE(PollLobbies(all, [&] {
    // All five must agree before the test goes on, since the later steps use the slots handed out
    // here.
    for (CNetLobby* lobby : all) {
      if (lobby->GetState() != ELobbyState::LOBBY || !lobby->IsTableComplete() || lobby->PlayerLines().size() != 5) {
        return false;
      }
    }
    return true;
  }));
  for (CNetLobby* lobby : all) EXPECT_EQ(lobby->PlayerLines(), host->PlayerLines());
  EXPECT_EQ(guests[0]->GetGame().path, "games/sample");
  EXPECT_EQ(guests[0]->GetGame().syncSeed, 1234u);

  // A chat line reaches every other machine.
  ASSERT_EQ(guests[1]->Say("hello"), nullptr);
  // Guests are numbered from 2, so guests[1] is Guest3. The sender is in the list too and must
  // show its own line.
  const std::string line = "Guest3: hello";
  ASSERT_TRUE(PollLobbies(all, [&] {
    for (CNetLobby* lobby : all) {
      if (!Contains(lobby->ChatLines(), line)) return false;
    }
    return true;
  }));

  // A joiner may not kick another; the host kicks one, another leaves.
  EXPECT_EQ(guests[0]->Kick(guests[1]->GetLocalSlot()), ERR_NET_BADARGUMENTS);
  ASSERT_EQ(host->Kick(guests[2]->GetLocalSlot()), nullptr);
  guests[3]->Leave();
  ASSERT_TRUE(PollLobbies(all, [&] {
    // Five players less the kicked one and the leaver makes three, and each remaining machine has
    // to see that. The two that went are still polled, which lets the kicked one learn of it.
    return guests[2]->GetState() == ELobbyState::LEFT && host->PlayerLines().size() == 3 &&
           guests[0]->PlayerLines().size() == 3 && guests[1]->PlayerLines().size() == 3;
  }));
  EXPECT_EQ(guests[3]->GetState(), ELobbyState::LEFT);

  ASSERT_EQ(host->StartGame(), nullptr);
  ASSERT_TRUE(PollLobbies(all, [&] {
    return guests[0]->GetState() == ELobbyState::STARTED && guests[1]->GetState() == ELobbyState::STARTED;
  }));
  u32 expected[LOBBY_PLAYER_SLOTS] = {};
  host->PeerAddresses(expected);
  // The first dotted number is the lowest byte.
  EXPECT_EQ(expected[0], 0x0138007Fu);
  EXPECT_EQ(expected[guests[0]->GetLocalSlot()], 0x0238007Fu);
  // The kicked lobby still knows its former slot, and the host must answer 0 there rather than a
  // stale address.
  EXPECT_EQ(expected[guests[2]->GetLocalSlot()], 0u);
  for (CNetLobby* lobby : {guests[0].get(), guests[1].get()}) {
    u32 addresses[LOBBY_PLAYER_SLOTS] = {};
    lobby->PeerAddresses(addresses);
    for (u32 slot = 0; slot < LOBBY_PLAYER_SLOTS; ++slot) EXPECT_EQ(addresses[slot], expected[slot]) << slot;
  }
}

// With a master named, a hosted lobby game is on the internet list with its
// host's name and players until it starts.
TEST(NetLobby, HostedGameIsReportedWhileItTakesPlayers) {
  CSockShell net(64);
  CServerListMaster master;
  ASSERT_EQ(master.Start(0x7F000020u, 28970), nullptr);  // 127.0.0.32
  TServerListConfig config;
  config.masterText = "127.0.0.32:28970";
  config.localIP = 0x7F00001Eu;  // 127.0.0.30, beside the host
  config.basePort = 28980;
  SetServerListConfig(&config);
  TLobbyOptions options;
  options.playerName = "Host\\name";
  options.bindAddress = 0x7F00001Eu;
  options.game = {"games/sample", 1, 2};
  // The same options serve both lobbies: the host is built first, then the fields that differ are
  // changed for the guest.
  auto host = std::make_unique<CNetLobby>(options);
  options.host = false;
  options.playerName = "Guest";
  options.hostAddress = 0x7F00001Eu;
  options.bindAddress = 0x7F00001Fu;
  auto guest = std::make_unique<CNetLobby>(options);
  ASSERT_EQ(host->Open(), nullptr);
  ASSERT_EQ(guest->Open(), nullptr);
  ASSERT_TRUE(PollLobbies({host.get(), guest.get()}, [&] {
    return host->IsTableComplete() && host->GetShell()->GetGame().curPlayers == 2 && master.GetServerCount() == 1;
  }));
  host->Poll();
  CGameServerReporting* reporting = GetServerReporting();
  ASSERT_NE(reporting, nullptr);
  // The backslash separates keys and values in the answer, so the one inside "Host\name" is
  // dropped from the reported name. The port is the basePort set above, and 6 is the length of the
  // query.
  EXPECT_EQ(ServerListAnswer(*reporting, "\\info\\", 6),
            "\\hostname\\Hostname\\hostport\\28980\\gamemode\\openplaying\\numplayers\\2\\maxplayers\\8");
  ASSERT_EQ(host->StartGame(), nullptr);
  ASSERT_TRUE(PollLobbies({host.get(), guest.get()}, [&] { return master.GetServerCount() == 0; }));
  EXPECT_EQ(ServerListAnswer(*reporting, "\\info\\", 6), "");
  guest.reset();
  host.reset();
  StopServerReporting();
  SetServerListConfig(nullptr);
}

TEST(NetLobby, AWrongPasswordFailsAfterItsAttempts) {
  CSockShell net(64);
  auto host = Machine(58, true, "Host", 1, "right");
  ASSERT_EQ(host->Open(), nullptr);
  auto guest = Machine(58, false, "Guest", 2, "wrong");
  ASSERT_EQ(guest->Open(), nullptr);
  // Waits for any state but FINDING, so a guest wrongly let in fails at the next check instead of
  // running out the time.
  ASSERT_TRUE(PollLobbies({host.get(), guest.get()}, [&] { return guest->GetState() != ELobbyState::FINDING; }));
  EXPECT_EQ(guest->GetState(), ELobbyState::FAILED);
  EXPECT_EQ(host->PlayerLines().size(), 1u);
}

// The host seats only as many players as its game has places: a joiner
// past them is refused, the table stays as it was.
TEST(NetLobby, JoinersPastTheGamesPlacesAreRefused) {
  CSockShell net(64);
  // The two seats include the host's own, which leaves room for one joiner.
  auto host = Machine(59, true, "Host", 1, "pw", 2);
  ASSERT_EQ(host->Open(), nullptr);
  auto first = Machine(59, false, "First", 2);
  ASSERT_EQ(first->Open(), nullptr);
  // First must be seated before Second opens, otherwise either of them could get the last seat.
  ASSERT_TRUE(PollLobbies({host.get(), first.get()}, [&] { return host->IsTableComplete() && host->PlayerLines().size() == 2; }));
  auto second = Machine(59, false, "Second", 3);
  ASSERT_EQ(second->Open(), nullptr);
  ASSERT_TRUE(PollLobbies({host.get(), first.get(), second.get()},
                          [&] { return second->GetState() != ELobbyState::FINDING; }));
  EXPECT_EQ(second->GetState(), ELobbyState::FAILED);
  EXPECT_EQ(host->PlayerLines(), (std::vector<std::string>{"0 Host", "1 First"}));
  EXPECT_EQ(first->GetState(), ELobbyState::LOBBY);
}

// Places a human may play, in order, among the first eight; computer-only,
// rescue and disabled places are not seated.
TEST(NetLobby, TheLobbySeatsThePlacesAHumanMayPlay) {
  struct TCase {
    std::vector<i32> controls;
    std::vector<u32> places;
  };
  const TCase cases[] = {
      {{ctrHuman, ctrComputer, ctrComputer, ctrComputer}, {0}},
      {{ctrBoth, ctrBoth, ctrComputer, ctrBoth}, {0, 1, 3}},
      {{ctrDisabled, ctrRescue, ctrBoth}, {2}},
      {{ctrComputer}, {}},
      {{ctrBoth, ctrBoth, ctrBoth, ctrBoth, ctrBoth, ctrBoth, ctrBoth, ctrBoth, ctrBoth, ctrBoth},
       {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const TCase& c : cases) {
    TVXGameMultiSettings settings;
    // Disabling every place first keeps those a case does not list out of the result. The last
    // case lists ten playable places and still gets only 0 to 7.
    for (TVXPlayerData& player : settings.playerdata) player.control = ctrDisabled;
    for (size_t place = 0; place < c.controls.size(); ++place) settings.playerdata[place].control = c.controls[place];
    EXPECT_EQ(LobbyPlaces(settings), c.places) << c.controls.size();
  }
}

TEST(NetLobby, GameExtraDataCarriesSeedsAndAGameOrScenarioPath) {
  struct TCase {
    std::string path;
    bool encodes;
  };
  // Accepted paths are "games/" or "scenarios/" followed by a single plain name. Missing, empty,
  // parent, nested or backslashed names are refused, as are other folders and a path of 256
  // characters.
  const TCase cases[] = {{"games/sample", true},       {"scenarios/ValleyEight", true},
                         {"games/my game-2.v1", true}, {"sample", false},
                         {"games/", false},            {"games/..", false},
                         {"games/../etc", false},      {"scenarios/a/b", false},
                         {"games/a\\b", false},        {"maps/sample", false},
                         {"games/" + std::string(250, 'x'), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 24));
    std::vector<u8> bytes;
    ASSERT_EQ(EncodeLobbyGame({c.path, 7, 9}, bytes), c.encodes);
    if (!c.encodes) continue;
    TLobbyGame back;
    ASSERT_TRUE(DecodeLobbyGame(bytes.data(), static_cast<u32>(bytes.size()), back));
    EXPECT_EQ(back.path, c.path);
    // The two seeds differ, so decoding them in swapped order would show.
    EXPECT_EQ(back.syncSeed, 7u);
    EXPECT_EQ(back.normalSeed, 9u);
    // Without its terminating zero the path is refused.
    EXPECT_FALSE(DecodeLobbyGame(bytes.data(), static_cast<u32>(bytes.size() - 1), back));
  }
  // Bytes made by hand, as the encoder refuses this path: two four-byte seeds, low byte first,
  // then "games/.." with its zero. The decoder has to check the path itself.
  const u8 sneaky[] = {1, 0, 0, 0, 2, 0, 0, 0, 'g', 'a', 'm', 'e', 's', '/', '.', '.', 0};
  TLobbyGame out;
  EXPECT_FALSE(DecodeLobbyGame(sneaky, sizeof(sneaky), out));
}

}  // namespace
