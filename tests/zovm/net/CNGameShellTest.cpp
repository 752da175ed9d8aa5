/*
 * Checks the lobby's wire records and then a whole lobby of one host and several joiners that run
 * in this one process over loopback. The message tests work on plain byte buffers; the others
 * build a lobby on its own lan, join machines to it and compare what the host and the joiners hold
 * and which notes they heard. The joiners talk to the host, which relays changes to the rest, so a
 * test polls until the last link has heard before it asserts. Raw clients take a joiner's place
 * where a test has to send bytes a real shell would not, or watch a connection close.
 */
#include "zovm/net/CNGameShell.h"
#include "zovm/net/TransportSeal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/net/LobbyTestSupport.h"
#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/net/CSockShell.h"
#include "zovm/net/NetErrors.h"
#include "zovm/os/Clock.h"

using lobby_test::LanAddr;
using lobby_test::Message;
using lobby_test::RecordBytes;
using lobby_test::TLobby;
using lobby_test::TRawClient;
using net_test::PollUntil;

namespace lobby_shell_test {

// Each test's lobby sits on its own 127.55.<lan>.0/24.
enum : u8 {
  // Tests that loop over cases step on from their value: LAN_START adds 100 per case and uses 5,
  // 105 and 205, LAN_REFUSE wraps past 255 and uses 9, 109, 209, 53 and 153, and LAN_FAULTS adds
  // 40 and uses 11 up to 211. A new value should stay clear of these.
  LAN_WIRE = 1,
  LAN_PROOF,
  LAN_EIGHT,
  LAN_CHAT,
  LAN_START,
  LAN_KICK,
  LAN_TWICE,
  LAN_EARLY_LEAVE,
  LAN_REFUSE,
  LAN_PORT,
  LAN_FAULTS,
  LAN_SILENT,
  LAN_FORGED,
  LAN_STATUS,
  LAN_SEARCH,
  LAN_JOINER_RULES,
  LAN_CROWD,
};

TEST(LobbyMessagesTest, RecordsKeepTheirExactLayoutAndRefuseWrongLengths) {
  TNGameDesc game;
  game.SetName(std::string(80, 'g').c_str());  // cut to 63 characters
  game.maxPlayers = 8;
  game.curPlayers = 3;
  game.gameId = 0x11223344;
  game.playerExtraSize = 2;
  game.gameExtraSize = 3;
  game.gameExtra[2] = 0xAB;
  // 74 fixed bytes plus the 3 of game extra give 77: the name takes 64, then come two u16 counts,
  // the u32 id and the two extra sizes.
  std::vector<u8> bytes(game.WireSize());
  game.Write(bytes.data());
  ASSERT_EQ(bytes.size(), 77u);
  EXPECT_EQ(bytes[62], 'g');
  EXPECT_EQ(bytes[63], 0);
  EXPECT_EQ(little_endian::GetU16(&bytes[64]), 8);
  EXPECT_EQ(little_endian::GetU16(&bytes[66]), 3);
  EXPECT_EQ(little_endian::GetU32(&bytes[68]), 0x11223344u);
  EXPECT_EQ(bytes[72], 2);
  // The game extra starts at offset 74, so its third byte lands at 76.
  EXPECT_EQ(bytes[76], 0xAB);
  TNGameDesc back;
  ASSERT_TRUE(back.Read(bytes.data(), 77));
  EXPECT_EQ(back.gameId, game.gameId);
  // Read wants exactly the length the sizes inside the record add up to, so one byte less and one
  // byte more both fail.
  EXPECT_FALSE(back.Read(bytes.data(), 76));  // the extra size says 77
  bytes.push_back(0);
  EXPECT_FALSE(back.Read(bytes.data(), 78));

  TNPlayerRecord record;
  record.SetName("Ann");
  record.flags = 1;
  record.ping = 40;
  record.address[0] = 2;
  record.extra[0] = 5;
  // 88 fixed bytes and 1 of extra: name at 0, flags at 64, ping at 68, a 16-byte address at 72 and
  // the extra from 88.
  std::vector<u8> wire(TNPlayerRecord::WireSize(1));
  record.Write(wire.data(), 1);
  ASSERT_EQ(wire.size(), 89u);
  EXPECT_EQ(little_endian::GetU32(&wire[64]), 1u);
  EXPECT_EQ(little_endian::GetU32(&wire[68]), 40u);
  EXPECT_EQ(wire[72], 2);
  EXPECT_EQ(wire[88], 5);
  // A name without its zero comes back terminated.
  std::memset(wire.data(), 'x', 64);
  TNPlayerRecord read;
  ASSERT_TRUE(read.Read(wire.data(), 89, 1));
  EXPECT_EQ(std::strlen(read.name), 63u);
  // The extra size isn't stored in the record itself. Both sides have to know it, and the length
  // must match it to the byte.
  EXPECT_FALSE(read.Read(wire.data(), 88, 1));
  EXPECT_FALSE(read.Read(wire.data(), 90, 1));
}

TEST(LobbyMessagesTest, JoinProofNeedsTheSamePasswordAndNonce) {
  const u8 nonce[NET_LOBBY_NONCE_SIZE] = {1, 2, 3};
  // Differs from the first nonce in one byte, so a proof made for one challenge can't be used to
  // answer another.
  u8 other[NET_LOBBY_NONCE_SIZE] = {1, 2, 4};
  u8 proof[NET_LOBBY_PROOF_SIZE];
  NetLobbyJoinProof(nonce, "secret", proof);
  EXPECT_TRUE(NetLobbyCheckProof(nonce, "secret", proof));
  EXPECT_FALSE(NetLobbyCheckProof(nonce, "Secret", proof));
  EXPECT_FALSE(NetLobbyCheckProof(nonce, "", proof));
  EXPECT_FALSE(NetLobbyCheckProof(other, "secret", proof));

  // The request carries the proof, never the password's text.
  u8 challenge[NET_LOBBY_CHALLENGE_SIZE] = {};
  NetLobbyWriteHeader(challenge, {NET_LOBBY_CHALLENGE, NET_LOBBY_NO_PLAYER, NET_LOBBY_NONCE_SIZE});
  u8 request[NET_LOBBY_JOIN_REQUEST_SIZE];
  ASSERT_TRUE(NetLobbyBuildJoinRequest(challenge, sizeof(challenge), "secret", request));
  EXPECT_EQ(NetLobbyReadHeader(request).type, NET_LOBBY_JOIN);
  EXPECT_EQ(NetLobbyReadHeader(request).length, NET_LOBBY_PROOF_SIZE);
  const std::string secret = "secret";
  // std::search returns the end of the range when nothing matches, so equality here means the
  // password's text is absent.
  EXPECT_EQ(std::search(request, request + sizeof(request), secret.begin(), secret.end()), request + sizeof(request));
  // A challenge that is a byte short is refused, and so is a full-length one of another type
  // below.
  EXPECT_FALSE(NetLobbyBuildJoinRequest(challenge, sizeof(challenge) - 1, "secret", request));
  NetLobbyWriteHeader(challenge, {NET_LOBBY_GAME, 0, NET_LOBBY_NONCE_SIZE});
  EXPECT_FALSE(NetLobbyBuildJoinRequest(challenge, sizeof(challenge), "secret", request));
}

TEST(LobbyMessagesTest, OnlyAnAcceptanceOfAJoinerSlotGivesTheSlot) {
  struct TCase {
    const char* name;
    TNLobbyHeader header;
    u32 length;
    i32 slot;
  };
  // NetLobbyAcceptedSlot gives -1 for a refusal. With 8 players the valid answers are slots 1 to
  // 7, since 0 is the host's and 8 is one past the end.
  const TCase cases[] = {
      {"accepted into slot 3", {NET_LOBBY_JOIN, 3, 0}, 8, 3},
      {"a game description instead", {NET_LOBBY_GAME, 3, 0}, 8, -1},
      {"a kick instead", {NET_LOBBY_KICK, 3, 0}, 8, -1},
      {"the host's own slot", {NET_LOBBY_JOIN, 0, 0}, 8, -1},
      {"a slot past the game", {NET_LOBBY_JOIN, 8, 0}, 8, -1},
      {"with data", {NET_LOBBY_JOIN, 3, 4}, 8, -1},
      {"cut short", {NET_LOBBY_JOIN, 3, 0}, 7, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    u8 bytes[NET_LOBBY_HEADER_SIZE];
    NetLobbyWriteHeader(bytes, c.header);
    EXPECT_EQ(NetLobbyAcceptedSlot(bytes, c.length, 8), c.slot);
  }
}

class LobbyShellTest : public ::testing::Test {
 protected:
  // The lobbies are locals of the test bodies, so this socket shell is built before them and
  // outlives them.
  CSockShell shell{64};
};

TEST_F(LobbyShellTest, EightJoinersFillTheTableAndTheNinthFindsItFull) {
  TLobby lobby(LAN_EIGHT);
  // Nine places are the host's slot 0 and slots 1 to 8 for machines 2 to 9.
  ASSERT_EQ(lobby.StartHost(9, "pw"), nullptr);
  for (u8 machine = 2; machine <= 9; ++machine) ASSERT_NE(lobby.Join(machine, "pw"), nullptr) << int(machine);
  ASSERT_TRUE(lobby.Settle());
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 9);
  // The count of players is 9 with the host, but the host hears a joined note for the 8 others.
  EXPECT_EQ(lobby.hostNotes.Count(NET_LOBBY_NOTE_JOINED), 8);
  ASSERT_TRUE(PollUntil([&] { return lobby.AllJoinersHeard(NET_LOBBY_NOTE_TABLE, 1); }));
  // Full: the next machine's connection closes without an answer.
  EXPECT_EQ(lobby.Join(10, "pw"), nullptr);
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 9);
  // The refused connection must not linger among the pending ones either.
  EXPECT_EQ(lobby.host->GetPendingCount(), 0u);
  // Records the host relays carry the address of each player's connection.
  CTCPAddr seen;
  // Machines join in order, so machine 2 holds slot 1 and machine 9 slot 8. Joiner 0 learned this
  // address through the host, so it must show machine 9 and not the host.
  seen.SetSockAddr(lobby.joiners[0]->GetPlayer(8)->record.address);
  EXPECT_EQ(seen.GetIP(), LanAddr(LAN_EIGHT, 9, 0).GetIP());
}

TEST_F(LobbyShellTest, ChatReachesEveryOtherPlayerTerminated) {
  TLobby lobby(LAN_CHAT);
  ASSERT_TRUE(lobby.StartWith(4, 2, ""));
  CNGameShell* a = lobby.joiners[0].get();
  ASSERT_EQ(a->SendChat("hello all"), nullptr);
  ASSERT_TRUE(PollUntil([&] { return lobby.notes[1]->Count(NET_LOBBY_NOTE_CHAT) == 1; }));
  EXPECT_EQ(lobby.notes[1]->Last(NET_LOBBY_NOTE_CHAT)->text, "hello all");
  EXPECT_EQ(lobby.notes[1]->Last(NET_LOBBY_NOTE_CHAT)->first, a->GetLocalSlot());
  // A joiner's line travels through the host, so by the time the other joiner has it, the host has
  // heard it too and needs no wait.
  EXPECT_EQ(lobby.hostNotes.Last(NET_LOBBY_NOTE_CHAT)->text, "hello all");
  ASSERT_EQ(lobby.host->SendChat("from host"), nullptr);
  ASSERT_TRUE(PollUntil([&] { return lobby.notes[0]->Count(NET_LOBBY_NOTE_CHAT) == 1; }));
  EXPECT_EQ(lobby.notes[0]->Last(NET_LOBBY_NOTE_CHAT)->first, 0);
  // The author never hears its own line back.
  for (int i = 0; i < 30; ++i) NetPoll();
  EXPECT_EQ(lobby.notes[0]->Count(NET_LOBBY_NOTE_CHAT), 1);
}

TEST_F(LobbyShellTest, StartGame) {
  struct TCase {
    const char* name;
    int joiners;
    bool fromJoiner;
    TErrorId result;
    bool started;
  };
  // A host alone gets no error, yet the game doesn't start. A caller therefore has to look at
  // IsStarted as well as at the result.
  const TCase cases[] = {
      {"host alone", 0, false, nullptr, false},
      {"from a joiner", 1, true, ERR_NET_BADARGUMENTS, false},
      {"host with two joiners", 2, false, nullptr, true},
  };
  u8 lan = LAN_START;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLobby lobby(lan);
    lan = static_cast<u8>(lan + 100);
    ASSERT_TRUE(lobby.StartWith(4, c.joiners, "x"));
    CNGameShell& caller = c.fromJoiner ? *lobby.joiners[0] : *lobby.host;
    // The transport session belongs to the process and may be left over from an earlier case, so
    // it is cleared before the call.
    SetTransportSession(TTransportSession{});
    EXPECT_EQ(caller.StartGame(), c.result);
    EXPECT_EQ(lobby.host->IsStarted(), c.started);
    // The start hands out the game's transport key (host and joiners share
    // this process, so they share where it is kept).
    EXPECT_EQ(CurrentTransportSession().set, c.started);
    if (c.started) {
      const TTransportSession drawn = CurrentTransportSession();
      // Clears the key the host just stored. If the same key is back after the polls, it came out
      // of the start message a joiner received.
      SetTransportSession(TTransportSession{});
      ASSERT_TRUE(PollUntil([&] { return lobby.AllJoinersHeard(NET_LOBBY_NOTE_STARTED, 1); }));
      EXPECT_EQ(CurrentTransportSession().key, drawn.key);
      EXPECT_EQ(CurrentTransportSession().gameId, drawn.gameId);
      // Afterwards the host hears nothing: a late joiner stays outside.
      EXPECT_EQ(lobby.Join(9, "x"), nullptr);
    } else {
      for (int i = 0; i < 20; ++i) NetPoll();
      EXPECT_TRUE(lobby.AllJoinersHeard(NET_LOBBY_NOTE_STARTED, 0));
    }
  }
}

TEST_F(LobbyShellTest, KickPlayer) {
  TLobby lobby(LAN_KICK);
  // Five places with a host and two joiners leave slots 3 and 4 empty, so slot 4 is a valid but
  // empty target and slot 9 lies outside the table.
  ASSERT_TRUE(lobby.StartWith(5, 2, ""));
  CNGameShell* a = lobby.joiners[0].get();
  CNGameShell* b = lobby.joiners[1].get();
  struct TCase {
    const char* name;
    std::function<TErrorId()> call;
    TErrorId result;
  };
  const TCase refused[] = {
      {"host kicks slot 0", [&] { return lobby.host->KickPlayer(0); }, ERR_NET_BADARGUMENTS},
      {"host kicks an empty slot", [&] { return lobby.host->KickPlayer(4); }, ERR_NET_BADARGUMENTS},
      {"host kicks past the table", [&] { return lobby.host->KickPlayer(9); }, ERR_NET_BADARGUMENTS},
      {"joiner kicks another", [&] { return a->KickPlayer(b->GetLocalSlot()); }, ERR_NET_BADARGUMENTS},
      {"joiner kicks the host", [&] { return a->KickPlayer(0); }, ERR_NET_BADARGUMENTS},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.result);
    // The polls carry a wrongly sent kick to the other machines, so that the tables are compared
    // after it would have done harm.
    for (int i = 0; i < 10; ++i) NetPoll();
    EXPECT_EQ(lobby.host->GetGame().curPlayers, 3);
    EXPECT_TRUE(lobby.TablesAgree());
  }
  // The host kicks b: b hears it, a sees the slot empty.
  const u16 bSlot = b->GetLocalSlot();
  ASSERT_EQ(lobby.host->KickPlayer(bSlot), nullptr);
  // The host's own count falls from 3 to 2 inside the call, without a poll. The joiners learn of
  // it later.
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 2);
  ASSERT_TRUE(PollUntil([&] { return lobby.notes[1]->Count(NET_LOBBY_NOTE_KICK) == 1; }));
  // The kicked player finds the slot in the note's second value, while the host's note about a
  // player leaving by itself, checked further down, has it in the first.
  EXPECT_EQ(lobby.notes[1]->Last(NET_LOBBY_NOTE_KICK)->second, bSlot);
  ASSERT_TRUE(PollUntil([&] { return lobby.notes[0]->Count(NET_LOBBY_NOTE_LEFT) == 1; }));
  EXPECT_EQ(a->GetPlayer(bSlot)->present, 0u);
  EXPECT_EQ(a->GetGame().curPlayers, 2);
  // a leaves on its own.
  const u16 aSlot = a->GetLocalSlot();
  // A joiner may name its own slot, which is how it leaves. The same call with another slot was
  // refused above.
  ASSERT_EQ(a->KickPlayer(aSlot), nullptr);
  ASSERT_TRUE(PollUntil([&] { return lobby.host->GetPlayer(aSlot)->present == 0; }));
  EXPECT_EQ(lobby.hostNotes.Last(NET_LOBBY_NOTE_KICK)->first, aSlot);
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 1);
}

TEST_F(LobbyShellTest, ARecordTwiceJoinsOnceThenChanges) {
  TLobby lobby(LAN_TWICE);
  ASSERT_TRUE(lobby.StartWith(4, 2, ""));
  CNGameShell* a = lobby.joiners[0].get();
  CNGameShell* b = lobby.joiners[1].get();
  const u16 slot = a->GetLocalSlot();
  // Changes the joiner's own copy in place. Nobody else sees the new name until the table entry is
  // sent on the next line.
  a->GetPlayer(slot)->record.SetName("Renamed");
  ASSERT_EQ(a->SendPlayerTable(slot, -1, true), nullptr);
  // Later changes (a ping measured) may follow; the join is told once.
  ASSERT_TRUE(PollUntil([&] { return std::strcmp(b->GetPlayer(slot)->record.name, "Renamed") == 0; }));
  ASSERT_TRUE(lobby.Settle());
  EXPECT_EQ(lobby.hostNotes.Count(NET_LOBBY_NOTE_JOINED), 2);
  // At least one, because a measured ping also counts as a change and may add more.
  EXPECT_GE(lobby.hostNotes.Count(NET_LOBBY_NOTE_CHANGED), 1);
  EXPECT_GE(lobby.notes[1]->Count(NET_LOBBY_NOTE_CHANGED), 1);
  EXPECT_EQ(lobby.notes[1]->Count(NET_LOBBY_NOTE_JOINED), 2);  // the host and a
  // The second record must not be counted as another player: host, a and b make 3.
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 3);
}

TEST_F(LobbyShellTest, LeavingBeforeTheRecordLeavesTheCountAlone) {
  TLobby lobby(LAN_EARLY_LEAVE);
  ASSERT_EQ(lobby.StartHost(4, ""), nullptr);
  CNGameShell* a = lobby.Join(2, "");
  ASSERT_TRUE(a && lobby.Settle());
  // The last argument holds back the joiner's own record. It then has a slot, but the host doesn't
  // count it as a player yet.
  CNGameShell* quiet = lobby.Join(3, "", false);
  ASSERT_NE(quiet, nullptr);
  // Kept in a local, because the quiet pointer is dead once the joiner is removed below.
  const u16 slot = quiet->GetLocalSlot();
  // The quiet one's table shows its own slot and a's record.
  ASSERT_TRUE(PollUntil([&] { return lobby.notes[1]->Count(NET_LOBBY_NOTE_TABLE) == 1; }));
  // A slot is present from the moment it is handed out, while curPlayers moves when the record
  // arrives. The count stays at 2 for the host and a.
  EXPECT_EQ(lobby.host->GetPlayer(slot)->present, 1u);
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 2);
  lobby.joiners.pop_back();  // the quiet one goes away
  ASSERT_TRUE(PollUntil([&] { return lobby.host->GetPlayer(slot)->present == 0; }));
  // Had the host taken one off for the uncounted player, this would read 1.
  EXPECT_EQ(lobby.host->GetGame().curPlayers, 2);
  EXPECT_EQ(lobby.hostNotes.Last(NET_LOBBY_NOTE_LEFT)->second, slot);
  ASSERT_TRUE(PollUntil([&] { return a->GetPlayer(slot)->present == 0; }));
  EXPECT_TRUE(lobby.TablesAgree());
}

TEST_F(LobbyShellTest, JoinsThatAreRefused) {
  struct TCase {
    const char* name;
    u16 maxPlayers;
    const char* hostPassword;
    const char* joinPassword;
    bool accepting;
  };
  // In the full game the host itself takes the only place. In the last case the password would be
  // right, so the closed door alone refuses.
  const TCase cases[] = {
      {"wrong password", 4, "right", "wrong", true},
      {"password of another case", 4, "right", "Right", true},
      {"no password given", 4, "right", "", true},
      {"full game", 1, "", "", true},
      {"host not accepting", 4, "", "", false},
  };
  u8 lan = LAN_REFUSE;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLobby lobby(lan);
    lan = static_cast<u8>(lan + 100);
    ASSERT_EQ(lobby.StartHost(c.maxPlayers, c.hostPassword), nullptr);
    lobby.host->SetAccepting(c.accepting);
    // A raw client stands in for a joiner here, since the test has to see the connection being
    // closed.
    TRawClient client(lobby.lan, 2);
    ASSERT_TRUE(client.Connect(LanAddr(lobby.lan, 1, NET_LOBBY_STREAM_PORT)));
    EXPECT_EQ(client.Join(c.joinPassword), -1);
    EXPECT_TRUE(PollUntil([&] { return client.Closed(); }));
    EXPECT_EQ(lobby.host->GetPendingCount(), 0u);
    // A refusal must not leave a slot reserved, so all joiner slots are checked and not just the
    // first.
    for (u16 s = 1; s < lobby.host->GetSlotCount(); ++s) EXPECT_EQ(lobby.host->GetPlayer(s)->present, 0u);
    EXPECT_EQ(lobby.host->GetGame().curPlayers, 1);
  }
}

TEST_F(LobbyShellTest, APortTakenStopsASecondHost) {
  TLobby first(LAN_PORT);
  ASSERT_EQ(first.StartHost(4, ""), nullptr);
  TLobby second(LAN_PORT);
  EXPECT_EQ(second.StartHost(4, ""), ERR_NET_ADDRINUSE);
  // A failed start leaves no half-made host behind.
  EXPECT_EQ(second.host, nullptr);
}

// A joined player's connection that misbehaves goes, and the rest of the
// lobby keeps one table.
TEST_F(LobbyShellTest, StreamFaultsDropOnlyTheFaultyPlayer) {
  struct TCase {
    const char* name;
    std::vector<u8> bytes;
  };
  std::vector<u8> huge(65536);
  // A fixed pattern keeps the run repeatable. Its first four bytes are 7, 38, 69 and 100, which
  // read as a type of 0x64452607, far from any real one.
  for (size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<u8>(i * 31 + 7);
  std::vector<u8> cutChat = Message(NET_LOBBY_CHAT, 0, std::vector<u8>(100, 'c'));
  // The header announces 100 bytes of text and 50 follow, so the host is left waiting in the
  // middle of a message.
  cutChat.resize(NET_LOBBY_HEADER_SIZE + 50);
  const TCase cases[] = {
      {"gone mid-message", cutChat},
      {"half a header", {2, 0, 0, 0}},
      {"a length past the type's size", Message(NET_LOBBY_KICK, 0, {1, 2, 3})},
      {"a record longer than records", Message(NET_LOBBY_PLAYER, 0, std::vector<u8>(200))},
      {"an unknown type", Message(77, 0, {1})},
      {"64 KB at once", huge},
  };
  u8 lan = LAN_FAULTS;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLobby lobby(lan);
    lan = static_cast<u8>(lan + 40);
    ASSERT_EQ(lobby.StartHost(4, "pw"), nullptr);
    ASSERT_NE(lobby.Join(2, "pw"), nullptr);
    ASSERT_TRUE(lobby.Settle());
    auto faulty = std::make_unique<TRawClient>(lobby.lan, 3);
    ASSERT_TRUE(faulty->Connect(LanAddr(lobby.lan, 1, NET_LOBBY_STREAM_PORT)));
    const i32 slot = faulty->Join("pw");
    ASSERT_GT(slot, 0);
    // A proper record first makes the client a counted player, so the test covers dropping a full
    // member. The 4 is the extra size this lobby expects.
    ASSERT_TRUE(faulty->Write(Message(NET_LOBBY_PLAYER, static_cast<u16>(slot), RecordBytes("Faulty", 4))));
    ASSERT_TRUE(PollUntil([&] { return lobby.host->GetGame().curPlayers == 3; }));
    ASSERT_TRUE(faulty->Write(c.bytes));
    for (int i = 0; i < 20; ++i) NetPoll();
    faulty.reset();  // closes whatever is left
    ASSERT_TRUE(PollUntil([&] { return lobby.host->GetPlayer(slot)->present == 0; }));
    // Host and the first joiner remain. The faulty player is taken off once, however its
    // connection ended.
    EXPECT_EQ(lobby.host->GetGame().curPlayers, 2);
    EXPECT_TRUE(lobby.Settle());
    // The lobby still takes players.
    ASSERT_NE(lobby.Join(4, "pw"), nullptr);
    EXPECT_TRUE(lobby.Settle());
    EXPECT_EQ(lobby.host->GetGame().curPlayers, 3);
  }
}

TEST_F(LobbyShellTest, AConnectionThatNeverJoinsNeitherBlocksNorKeepsASlot) {
  TLobby lobby(LAN_SILENT);
  ASSERT_EQ(lobby.StartHost(2, ""), nullptr);  // one slot for a joiner
  TRawClient silent(lobby.lan, 2);
  ASSERT_TRUE(silent.Connect(LanAddr(lobby.lan, 1, NET_LOBBY_STREAM_PORT)));
  // A connection without a join request is pending and holds no slot, which is why the joiner
  // below can still take slot 1.
  ASSERT_TRUE(PollUntil([&] { return lobby.host->GetPendingCount() == 1; }));
  // The only slot still goes to the one that joins.
  CNGameShell* joiner = lobby.Join(3, "");
  ASSERT_NE(joiner, nullptr);
  EXPECT_EQ(joiner->GetLocalSlot(), 1);
  ASSERT_TRUE(lobby.Settle());
  // The silent one is closed when its time is up.
  CClockOverride clock(OsClockTicks(), 0);
  clock.Advance(NET_LOBBY_JOIN_TIMEOUT_MS + 1000);
  ASSERT_TRUE(PollUntil([&] { return lobby.host->GetPendingCount() == 0; }));
  // The challenge was sent when the connection was made and is still unread. It has to be taken
  // first, after which an empty read shows the end of the stream.
  EXPECT_EQ(silent.Read(NET_LOBBY_CHALLENGE_SIZE).size(), NET_LOBBY_CHALLENGE_SIZE);
  EXPECT_TRUE(silent.Read(1).empty());
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(lobby.TablesAgree());
}

// One machine holding silent connections cannot keep the others out: past
// two from its address the host closes them at once, and a joiner from
// another address still gets in.
TEST_F(LobbyShellTest, SilentConnectionsFromOneAddressAreBounded) {
  TLobby lobby(LAN_CROWD);
  ASSERT_EQ(lobby.StartHost(4, ""), nullptr);
  std::vector<std::unique_ptr<TRawClient>> crowd;
  for (int i = 0; i < 6; ++i) {
    crowd.push_back(std::make_unique<TRawClient>(lobby.lan, 2));
    ASSERT_TRUE(crowd.back()->Connect(LanAddr(lobby.lan, 1, NET_LOBBY_STREAM_PORT)));
    // Polling after each connection lets the host deal with it before the next one comes, so the
    // limit is met one by one.
    for (int k = 0; k < 10; ++k) NetPoll();
  }
  ASSERT_TRUE(PollUntil([&] {
    u32 closed = 0;
    for (const auto& client : crowd) closed += client->Closed() ? 1 : 0;
    // Six connections less the two allowed per address leave exactly four closed.
    return closed == 4;
  }));
  EXPECT_EQ(lobby.host->GetPendingCount(), NET_LOBBY_PENDING_PER_ADDRESS);
  // Joins from machine 3, whose address has no pending connections of its own, so the limit for
  // machine 2 doesn't touch it.
  CNGameShell* joiner = lobby.Join(3, "");
  ASSERT_NE(joiner, nullptr);
  EXPECT_TRUE(lobby.Settle());
}

// Messages a joiner may not send are ignored, and the joiner stays.
TEST_F(LobbyShellTest, ForgedMessagesFromAJoinerChangeNothing) {
  TLobby lobby(LAN_FORGED);
  ASSERT_EQ(lobby.StartHost(4, ""), nullptr);
  CNGameShell* a = lobby.Join(2, "");
  ASSERT_TRUE(a && lobby.Settle());
  TRawClient forger(lobby.lan, 3);
  ASSERT_TRUE(forger.Connect(LanAddr(lobby.lan, 1, NET_LOBBY_STREAM_PORT)));
  const i32 slot = forger.Join("");
  ASSERT_GT(slot, 0);
  ASSERT_TRUE(forger.Write(Message(NET_LOBBY_PLAYER, static_cast<u16>(slot), RecordBytes("Forger", 4))));
  ASSERT_TRUE(lobby.Settle());
  const u16 aSlot = a->GetLocalSlot();
  // Built from the host's real description with just the name changed, so it parses as valid and
  // has to be ignored because a joiner sent it.
  TNGameDesc fake = lobby.host->GetGame();
  fake.SetName("Hijacked");
  std::vector<u8> fakeBytes(fake.WireSize());
  fake.Write(fakeBytes.data());
  struct TCase {
    const char* name;
    std::vector<u8> bytes;
  };
  // The stolen records carry the right extra size, 4, so their slot is the reason to ignore them.
  // The short one has the forger's own slot and fails on its size.
  const TCase cases[] = {
      {"kick of another player", Message(NET_LOBBY_KICK, aSlot)},
      {"kick of the host", Message(NET_LOBBY_KICK, 0)},
      {"record of another slot", Message(NET_LOBBY_PLAYER, aSlot, RecordBytes("Stolen", 4))},
      {"record of the host", Message(NET_LOBBY_PLAYER, 0, RecordBytes("Stolen", 4))},
      {"a game description", Message(NET_LOBBY_GAME, static_cast<u16>(slot), fakeBytes)},
      {"a second join", Message(NET_LOBBY_JOIN, NET_LOBBY_NO_PLAYER, std::vector<u8>(32))},
      {"a start", Message(NET_LOBBY_START, 0)},
      {"a record of the wrong size", Message(NET_LOBBY_PLAYER, static_cast<u16>(slot), RecordBytes("Short", 2))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(forger.Write(c.bytes));
    for (int i = 0; i < 20; ++i) NetPoll();
    // The forger stays present after each message: ignored messages, unlike the stream faults
    // tested above, don't cost the connection.
    EXPECT_EQ(lobby.host->GetPlayer(slot)->present, 1u);
    EXPECT_EQ(lobby.host->GetPlayer(aSlot)->present, 1u);
    EXPECT_STREQ(lobby.host->GetPlayer(aSlot)->record.name, "Guest2");
    EXPECT_STREQ(lobby.host->GetPlayer(0)->record.name, "Host");
    EXPECT_STREQ(lobby.host->GetPlayer(slot)->record.name, "Forger");
    EXPECT_STREQ(lobby.host->GetGame().name, "Test game");
    EXPECT_FALSE(lobby.host->IsStarted());
    EXPECT_EQ(lobby.host->GetGame().curPlayers, 3);
    EXPECT_TRUE(lobby.TablesAgree());
  }
  // An unterminated chat line arrives terminated.
  ASSERT_TRUE(forger.Write(Message(NET_LOBBY_CHAT, static_cast<u16>(slot), {'a', 'b', 'c'})));
  ASSERT_TRUE(PollUntil([&] { return lobby.notes[0]->Count(NET_LOBBY_NOTE_CHAT) == 1; }));
  EXPECT_EQ(lobby.notes[0]->Last(NET_LOBBY_NOTE_CHAT)->text, "ab");
}

TEST_F(LobbyShellTest, StatusDatagramsMeasureRoundTripsFromEchoesOfTimesSent) {
  TLobby lobby(LAN_STATUS);
  ASSERT_EQ(lobby.StartHost(4, ""), nullptr);
  CNGameShell* a = lobby.Join(2, "");
  ASSERT_TRUE(a && lobby.Settle());
  const u16 slot = a->GetLocalSlot();
  // Three status datagrams, 200 ms apart, each echoed.
  ASSERT_TRUE(PollUntil([&] { return lobby.host->GetPlayer(slot)->rttCount == 3; }));
  // The countdown of status datagrams has reached 0, so the extra polls below must not produce a
  // fourth measurement.
  EXPECT_EQ(lobby.host->GetPlayer(slot)->statusCountdown, 0);
  ASSERT_TRUE(PollUntil([&] { return a->GetPlayer(0)->rttCount == 3; }));
  for (int i = 0; i < 30; ++i) NetPoll();
  EXPECT_EQ(lobby.host->GetPlayer(slot)->rttCount, 3u);

  // Echoes of times never sent, or from elsewhere, do not count.
  struct TCase {
    const char* name;
    u32 time;
    u8 fromMachine;
    u16 player;
    u32 length;
  };
  const u32 now = OsClockTicks();
  // The length of 12 is the 8-byte header and a 4-byte time; 7 cuts into the header. Slot 3 is
  // within the four places but has no player.
  const TCase cases[] = {
      {"a time never sent", now - 5000, 2, slot, 12},
      {"from another address", now, 9, slot, 12},
      {"to an empty slot", now, 2, 3, 12},
      {"too short", now, 2, slot, 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    u8 bytes[12];
    NetLobbyWriteHeader(bytes, {NET_LOBBY_STATUS, c.player, 4});
    little_endian::PutU32(bytes + 8, c.time);
    // Handing the datagram over directly lets the test choose any source address without binding a
    // gate there.
    lobby.host->FeedDatagram(bytes, c.length, LanAddr(lobby.lan, c.fromMachine, NET_LOBBY_DATAGRAM_PORT));
    EXPECT_EQ(lobby.host->GetPlayer(slot)->rttCount, 3u);
    // Slot 3 is checked as well, so an echo naming the empty slot must not be counted there
    // either.
    EXPECT_EQ(lobby.host->GetPlayer(3)->rttCount, 0u);
  }
}

TEST_F(LobbyShellTest, OnlyFullSizeSearchesAreAnsweredAndAnswersCarryNothingElse) {
  TLobby lobby(LAN_SEARCH);
  ASSERT_EQ(lobby.StartHost(4, ""), nullptr);
  CTCPAddr from;
  auto probe = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
  // Port 0 lets the system pick a free port, so answers have to go to the port the search came
  // from.
  ASSERT_EQ(probe->Bind(LanAddr(lobby.lan, 5, 0)), nullptr);
  const CTCPAddr hostDatagrams = LanAddr(lobby.lan, 1, NET_LOBBY_DATAGRAM_PORT);
  struct TCase {
    const char* name;
    u32 length;
    bool answered;
  };
  // The full search comes first on purpose. It shows that the host answers at all, without which
  // the silence in the other cases would prove nothing.
  const TCase cases[] = {
      {"a full search", NET_LOBBY_DATAGRAM_SIZE, true},
      {"a 200-byte search", 200, false},
      {"the pinger's four bytes", 4, false},
      {"a bare header", 8, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> search(c.length, 0);
    // A search datagram carries the same type as a join request, in its first four bytes.
    if (c.length >= 4) little_endian::PutU32(search.data(), NET_LOBBY_JOIN);
    u32 sent = 0;
    ASSERT_EQ(probe->SendTo(search.data(), c.length, sent, &hostDatagrams, 0), nullptr);
    std::vector<u8> answer(1024);
    u32 got = 0;
    if (!c.answered) {
      // The full search of the case before was answered at once; nothing comes for these.
      for (int i = 0; i < 100; ++i) NetPoll();
      ::usleep(20000);
      // A non-null result means that nothing was waiting, after 100 polls and a 20 ms pause.
      EXPECT_NE(probe->ReceiveFrom(answer.data(), 1024, got, &from, 0), nullptr);
      continue;
    }
    const bool answered = PollUntil([&] { return probe->ReceiveFrom(answer.data(), 1024, got, &from, 0) == nullptr; });
    ASSERT_TRUE(answered);
    ASSERT_EQ(got, NET_LOBBY_DATAGRAM_SIZE);
    const TNLobbyHeader header = NetLobbyReadHeader(answer.data());
    EXPECT_EQ(header.type, NET_LOBBY_GAME);
    EXPECT_EQ(header.length, lobby.host->GetGame().WireSize());
    TNGameDesc desc;
    ASSERT_TRUE(desc.Read(answer.data() + 8, header.length));
    EXPECT_EQ(desc.gameId, 0xC0FFEEu);
    // The answer has a fixed size, and whatever the description doesn't fill must be zero.
    for (u32 i = 8 + header.length; i < got; ++i) ASSERT_EQ(answer[i], 0) << i;
  }
  NetRelease(std::move(probe));
}

}  // namespace lobby_shell_test
