#pragma once

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/zovm/net/NetTestSupport.h"
#include "zovm/os/Clock.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/net/LobbyMessages.h"
#include "zovm/net/NetErrors.h"

// Lobbies on real sockets: each test's machines sit on 127.<net>.<lan>.<host>
// (net 55 unless told), the host at .1, so tests running side by side never
// share an address.
namespace lobby_test {

inline CTCPAddr LanAddr(u8 lan, u8 host, u16 port, u8 net = 55) {
  return CTCPAddr(0x7F000000u | (u32(net) << 16) | (u32(lan) << 8) | host, port);
}

// Microseconds each poll round waits while nothing is done yet (benchmarks spin with 0).
inline u32 g_lobbyPollNap = 1000;

// Polls until the condition holds, for at most about two seconds (counted in
// naps, so a test's frozen clock cannot stretch it).
inline bool LobbyPollUntil(const std::function<bool()>& done) {
  const u32 start = OsClockTicks();
  for (u32 rounds = 0;; ++rounds) {
    NetPoll();
    if (done()) return true;
    if (g_lobbyPollNap) {
      if (rounds * g_lobbyPollNap > 2000000) return false;
      ::usleep(g_lobbyPollNap);
    } else if (OsClockTicks() - start > 2000) {
      return false;
    }
  }
}

// One notification as the owner got it (a chat's text copied).
struct TNote {
  u32 code = 0;
  intptr_t first = 0;
  intptr_t second = 0;
  std::string text;
};

struct TNotes {
  std::vector<TNote> list;
  int Count(u32 code) const {
    int n = 0;
    for (const TNote& note : list) n += note.code == code ? 1 : 0;
    return n;
  }
  const TNote* Last(u32 code) const {
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].code == code) return &list[i];
    }
    return nullptr;
  }
};

inline void RecordNote(CNGameShell* shell, u32 code, intptr_t first, intptr_t second) {
  auto* notes = static_cast<TNotes*>(shell->GetOwnerData());
  if (!notes) return;
  TNote note{code, first, second, {}};
  if (code == NET_LOBBY_NOTE_CHAT) note.text = reinterpret_cast<const char*>(second);
  notes->list.push_back(note);
}

// A plain stream client: connects from its own address and reads and writes
// whole byte strings, polling the shell meanwhile.
struct TRawClient {
  TRawClient(u8 lan, u8 host, u8 net = 55) {
    gate = std::make_unique<CTCPGate>(NET_GATE_STREAM);
    bindError = gate->Bind(LanAddr(lan, host, 0, net));
    (void)gate->SetHandler(&recorder, 0);
    (void)gate->SelectEvents(NET_MASK_CONNECT | NET_MASK_CLOSE | NET_MASK_ASYNC_RECEIVE | NET_MASK_ASYNC_SEND);
  }
  ~TRawClient() {
    if (gate) NetRelease(std::move(gate));
  }
  bool Connect(const CTCPAddr& to) {
    if (bindError || gate->Connect(to)) return false;
    return LobbyPollUntil([&] { return recorder.Saw(NET_EVENT_CONNECT) || Closed(); }) && !Closed();
  }
  bool Closed() const { return recorder.Saw(NET_EVENT_CLOSE) || recorder.Saw(NET_EVENT_ERROR); }
  // Exactly n bytes, or fewer when the connection closed first.
  std::vector<u8> Read(u32 n) {
    std::vector<u8> bytes(n);
    const size_t before = recorder.seen.size();
    u32 got = 0;
    if (gate->ReceiveFrom(bytes.data(), n, got, nullptr, 0)) return {};
    u32 done = 0;
    bool finished = LobbyPollUntil([&] {
      for (size_t i = before; i < recorder.seen.size(); ++i) {
        if (recorder.seen[i].code == NET_EVENT_RECEIVED && recorder.seen[i].buffer == bytes.data()) {
          done = recorder.seen[i].bytes;
          return true;
        }
      }
      return Closed();
    });
    bytes.resize(finished ? done : 0);
    return bytes;
  }
  bool Write(const std::vector<u8>& bytes) {
    keep.push_back(std::make_unique<std::vector<u8>>(bytes));
    u32 sent = 0;
    return gate->SendTo(keep.back()->data(), static_cast<u32>(bytes.size()), sent, nullptr, 0) == nullptr;
  }
  // The handshake: the challenge, the proof, the answer's header. The slot
  // given, or -1 when the host closed the connection.
  i32 Join(const char* password) {
    const std::vector<u8> challenge = Read(NET_LOBBY_CHALLENGE_SIZE);
    u8 request[NET_LOBBY_JOIN_REQUEST_SIZE];
    if (!NetLobbyBuildJoinRequest(challenge.data(), static_cast<u32>(challenge.size()), password, request)) {
      return -1;
    }
    if (!Write(std::vector<u8>(request, request + sizeof(request)))) return -1;
    const std::vector<u8> answer = Read(NET_LOBBY_HEADER_SIZE);
    return NetLobbyAcceptedSlot(answer.data(), static_cast<u32>(answer.size()), NET_LOBBY_MAX_PLAYERS);
  }

  std::unique_ptr<CNetGate> gate;
  TErrorId bindError = nullptr;
  net_test::CRecorder recorder;
  std::vector<std::unique_ptr<std::vector<u8>>> keep;
};

inline std::vector<u8> Message(u32 type, u16 player, const std::vector<u8>& data = {}) {
  std::vector<u8> bytes(NET_LOBBY_HEADER_SIZE);
  NetLobbyWriteHeader(bytes.data(), {type, player, static_cast<u16>(data.size())});
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

inline std::vector<u8> RecordBytes(const char* name, u8 extraSize) {
  TNPlayerRecord record;
  record.SetName(name);
  std::vector<u8> bytes(TNPlayerRecord::WireSize(extraSize));
  record.Write(bytes.data(), extraSize);
  return bytes;
}

// A host on 127.55.<lan>.1 and the joiners that come to it.
struct TLobby {
  explicit TLobby(u8 lanNumber, u8 netNumber = 55) : lan(lanNumber), net(netNumber) {}

  TErrorId StartHost(u16 maxPlayers, const char* password, u8 playerExtra = 4) {
    auto datagram = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
    if (TErrorId error = datagram->Bind(LanAddr(lan, 1, NET_LOBBY_DATAGRAM_PORT, net))) return error;
    auto stream = std::make_unique<CTCPGate>(NET_GATE_STREAM);
    if (TErrorId error = stream->Bind(LanAddr(lan, 1, NET_LOBBY_STREAM_PORT, net))) {
      NetRelease(std::move(datagram));
      return error;
    }
    const u8 extra[3] = {7, 8, 9};
    host = std::make_unique<CNGameShell>(&RecordNote, 0xC0FFEE, "Test game", "Host", std::move(datagram),
                                         std::move(stream), playerExtra, 3, extra, maxPlayers, password);
    host->SetOwnerData(&hostNotes);
    host->GetPlayer(0)->active = 1;  // the front end marks the host's record
    return nullptr;
  }

  // A joiner from 127.55.<lan>.<machine> that sends its record; null when refused.
  CNGameShell* Join(u8 machine, const char* password, bool sendRecord = true) {
    TRawClient client(lan, machine, net);
    if (!client.Connect(LanAddr(lan, 1, NET_LOBBY_STREAM_PORT, net))) return nullptr;
    const i32 slot = client.Join(password);
    if (slot < 0) return nullptr;
    auto datagram = std::make_unique<CTCPGate>(NET_GATE_DATAGRAM);
    if (datagram->Bind(LanAddr(lan, machine, NET_LOBBY_DATAGRAM_PORT, net))) return nullptr;
    notes.push_back(std::make_unique<TNotes>());
    auto shell = std::make_unique<CNGameShell>(&RecordNote, std::move(client.gate), std::move(datagram),
                                               LanAddr(lan, 1, NET_LOBBY_STREAM_PORT, net), static_cast<u16>(slot),
                                               host->GetGame());
    shell->SetOwnerData(notes.back().get());
    if (sendRecord) {
      TNPlayerEntry* self = shell->GetPlayer(slot);
      self->record.SetName(("Guest" + std::to_string(machine)).c_str());
      self->active = 1;
      (void)shell->SendPlayerTable(slot, -1, true);
    }
    joiners.push_back(std::move(shell));
    return joiners.back().get();
  }

  // A host and joiners from machines 2, 3, ... whose tables agree.
  bool StartWith(u16 maxPlayers, int joinerCount, const char* password) {
    if (StartHost(maxPlayers, password)) return false;
    for (int j = 0; j < joinerCount; ++j) {
      if (!Join(static_cast<u8>(2 + j), password)) return false;
    }
    return Settle();
  }
  // Every joiner was told code count times.
  bool AllJoinersHeard(u32 code, int count) const {
    for (const auto& n : notes) {
      if (n->Count(code) != count) return false;
    }
    return true;
  }

  // Every joiner's table shows what the host's shows: the same slots in use,
  // the same valid records with the same names, the same player count.
  bool TablesAgree() const {
    for (const auto& joiner : joiners) {
      if (!joiner || joiner->GetSlotCount() != host->GetSlotCount()) return false;
      if (joiner->GetGame().curPlayers != host->GetGame().curPlayers) return false;
      for (u16 s = 0; s < host->GetSlotCount(); ++s) {
        const TNPlayerEntry* mine = host->GetPlayer(s);
        const TNPlayerEntry* theirs = joiner->GetPlayer(s);
        if (mine->present != theirs->present || mine->active != theirs->active) return false;
        if (mine->active && std::strcmp(mine->record.name, theirs->record.name) != 0) return false;
      }
    }
    return true;
  }
  bool Settle() {
    return LobbyPollUntil([&] { return TablesAgree(); });
  }

  u8 lan;
  u8 net;
  TNotes hostNotes;
  std::unique_ptr<CNGameShell> host;
  std::vector<std::unique_ptr<TNotes>> notes;
  std::vector<std::unique_ptr<CNGameShell>> joiners;
};

}  // namespace lobby_test
