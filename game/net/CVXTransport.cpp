#include "game/net/CVXTransport.h"

#include <string>
#include <utility>

#include "engine/core/CVXPersistStream.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CVXCmdPump.h"
#include "game/modes/CVXBasicGame.h"
#include "game/net/DesyncReport.h"
#include "game/net/PeerLink.h"
#include "game/services/CVXNotifications.h"
#include "game/services/GameRequests.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The smallest datagram: magic, tick, player, pause flag and value, the
// eight words and the command count.
constexpr u32 TICK_PACKET_HEADER = 4 + 4 + 4 + 1 + 4 + 8 * 4 + 4;
// The smallest command record: its type byte.
constexpr u32 TICK_COMMAND_LEAST = 1;

std::vector<u8> StoredBytes(CStoreFile& file) {
  std::vector<u8> bytes(static_cast<size_t>(file.GetSize()));
  if (file.Seek(0, SEEK_FROM_START) || file.Read(bytes.data(), static_cast<u32>(bytes.size()), nullptr)) bytes.clear();
  return bytes;
}

// The packet's fields before its commands, written or read.
void PersistHeader(CVXPersistStream& stream, TVXTickPacket& packet, u32& magic, u32& count) {
  stream.PersistUInt(magic, "magic");
  stream.PersistUInt(packet.tick, "tick");
  stream.PersistInt(packet.player, "player");
  stream.PersistUChar(packet.pauseRequest, "pause");
  stream.PersistInt(packet.pauseValue, "pausevalue");
  packet.hashes.Persist(stream);
  stream.PersistUInt(count, "count");
}

void TransportLog(const char* format, u32 a, u32 b) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf(format, a, b);
}

}  // namespace

std::vector<u8> WriteTickPacket(const TVXTickPacket& packet, u32 commandCount, const std::vector<u8>& commandBytes) {
  CStoreFile file;
  CVXPersistStreamSave save;
  save.Attach(&file);
  TVXTickPacket header;
  header.tick = packet.tick;
  header.player = packet.player;
  header.pauseRequest = packet.pauseRequest;
  header.pauseValue = packet.pauseValue;
  header.hashes = packet.hashes;
  u32 magic = TICK_PACKET_MAGIC;
  PersistHeader(save, header, magic, commandCount);
  std::vector<u8> bytes = StoredBytes(file);
  bytes.insert(bytes.end(), commandBytes.begin(), commandBytes.end());
  return bytes;
}

TErrorId ReadTickPacket(const std::vector<u8>& datagram, TVXTickPacket& packet, bool* cut) {
  if (cut) *cut = false;
  if (datagram.size() < TICK_PACKET_HEADER) return ERR_INVALIDFORMAT;
  std::vector<u8> bytes = datagram;
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  u32 count = 0;
  try {
    u32 magic = 0;
    PersistHeader(load, packet, magic, count);
    if (magic != TICK_PACKET_MAGIC) return ERR_INVALIDFORMAT;
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  // The count comes from the peer: bound it by the bytes that exist.
  if (count > TICK_PACKET_MAX_COMMANDS || count > load.GetBytesLeft() / TICK_COMMAND_LEAST) return ERR_INVALIDFORMAT;
  packet.commands.clear();
  for (u32 n = 0; n < count; ++n) {
    TCmdPtr command;
    TErrorId err = g_CmdRegistry ? nullptr : ERR_NOTFOUND;
    try {
      if (!err) err = g_CmdRegistry->PersistCmd(load, command);
    } catch (const CVXPersistException& e) {
      err = e.error;
    }
    if (err || !command) {
      // What follows an unreadable record cannot be found: the list ends.
      if (cut) *cut = true;
      break;
    }
    packet.commands.push_back(std::move(command));
  }
  return nullptr;
}

CVXTransport::CVXTransport(const TPeerAddresses& peerAddresses, CVXCmdPump& cmdPump, CVXBasicGame& owner,
                           CMessageHeap* queue, IVXPeerLink* peerLink)
    : pump(cmdPump), game(owner), messages(queue), link(peerLink) {
  const u32 own = link ? link->OwnAddress() : 0;
  for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
    const u32 address = peerAddresses[slot];
    if (address == 0) continue;
    activePlayers = static_cast<u8>(activePlayers | (1u << slot));
    if (self < 0 && link && address == own) {
      self = static_cast<i32>(slot);
      continue;
    }
    peers[slot].address = address;
    // Without a link no peer can be reached: the machine plays alone.
    peers[slot].connected = link != nullptr;
    lobbyPlayers = static_cast<u8>(lobbyPlayers | (1u << slot));
  }
  logStemPart = self >= 0 ? "-p" + std::to_string(self + 1) : std::string("-p0");
}

u8 CVXTransport::ConnectedPeerMask() const {
  u8 mask = 0;
  for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
    if (peers[slot].connected) mask = static_cast<u8>(mask | (1u << slot));
  }
  return mask;
}

void CVXTransport::ClearActivePlayer(i32 player) {
  if (player < 0 || player >= static_cast<i32>(TRANSPORT_PEER_COUNT)) return;
  activePlayers = static_cast<u8>(activePlayers & ~(1u << player));
}

void CVXTransport::TransportPlayerDropped() {
  for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
    if (!(droppedPending & (1u << slot))) continue;
    ClearActivePlayer(static_cast<i32>(slot));
    const CVXPlayer* player = game.GetPlayer(slot);
    g_NotificationParts->PrintConsole(std::string(player ? player->playername.c_str() : "") + " left the game");
  }
  droppedPending = 0;
}

void CVXTransport::Drop(u32 slot) {
  if (!peers[slot].connected) return;
  peers[slot].connected = false;
  peers[slot].waiting.clear();
  droppedPending = static_cast<u8>(droppedPending | (1u << slot));
  TransportLog("\r\n Transport: peer %u dropped at tick %u", slot, nextTick);
}

void CVXTransport::TransportPoll() {
  if (closed || !link) return;
  u32 from = 0;
  std::vector<u8> datagram;
  while (link->Receive(from, datagram)) Receive(from, datagram);
  if (droppedPending) TransportPlayerDropped();
  if (tickDue) AdvanceTick();
}

void CVXTransport::Receive(u32 from, const std::vector<u8>& datagram) {
  for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
    TPeer& peer = peers[slot];
    if (!peer.connected || peer.address != from) continue;
    TVXTickPacket packet;
    bool cut = false;
    if (ReadTickPacket(datagram, packet, &cut)) {
      TransportLog("\r\n Transport: unreadable packet from peer %u at tick %u", slot, nextTick);
      return;
    }
    if (cut) TransportLog("\r\n Transport: a command of peer %u at tick %u is unreadable", slot, packet.tick);
    // Packets come in tick order; a repeated or a far-ahead one is not
    // ours to keep.
    if (packet.tick != peer.expected || peer.waiting.size() >= TRANSPORT_MAX_WAITING) {
      TransportLog("\r\n Transport: packet of tick %u from peer %u refused", packet.tick, slot);
      return;
    }
    ++peer.expected;
    peer.waiting.push_back(std::move(packet));
    return;
  }
  // A datagram from a stranger is ignored.
}

void CVXTransport::ProcessPacket(i32 kind, i32 arg1, i32 arg2, i32 arg3) {
  (void)arg1;
  (void)arg2;
  (void)arg3;
  if (kind != TRANSPORT_EVENT_TICK_DUE || closed) return;
  tickDue = true;
  AdvanceTick();
}

bool CVXTransport::PeersReady() const {
  for (const TPeer& peer : peers) {
    if (peer.connected && peer.waiting.empty()) return false;
  }
  return true;
}

void CVXTransport::Send(const std::vector<u8>& datagram) {
  for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
    // A send that fails at once means the peer is gone.
    if (peers[slot].connected && !link->Send(peers[slot].address, datagram)) Drop(slot);
  }
}

void CVXTransport::AdvanceTick() {
  if (closed || desynced || !tickDue) return;
  bool pauseSwitch = lastPauseAsked;
  if (nextTick > 0) {
    if (!PeersReady()) return;
    const u32 previous = nextTick - 1;
    // Every peer's words first: a desynchronised game runs none of the tick.
    for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
      const TPeer& peer = peers[slot];
      if (!peer.connected) continue;
      if (!(peer.waiting.front().hashes == lastHashes)) {
        Desync(slot, previous, peer.waiting.front().hashes);
        return;
      }
    }
    for (u32 slot = 0; slot < TRANSPORT_PEER_COUNT; ++slot) {
      TPeer& peer = peers[slot];
      if (!peer.connected) continue;
      TVXTickPacket packet = std::move(peer.waiting.front());
      peer.waiting.pop_front();
      ++compared;
      pauseSwitch = pauseSwitch || packet.pauseRequest;
      for (TCmdPtr& command : packet.commands) {
        // A machine speaks for its own player only.
        if (command->player != packet.player || packet.player != static_cast<i32>(slot)) {
          TransportLog("\r\n Transport: a command for another player from peer %u at tick %u dropped", slot, previous);
          continue;
        }
        (void)pump.AppendNetCmd(std::move(command));
      }
    }
  }
  // Every machine switches the pause at the same tick, once however many
  // asked for it.
  if (pauseSwitch) (void)game.SetPaused(game.IsPaused() ? 0 : 1);
  tickDue = false;

  // The own player's commands that run at the next tick: the pump hands its
  // local lists to the net side at the end of this one.
  TVXTickPacket own;
  own.tick = nextTick;
  const CVXPlayer* local = game.GetLocalPlayer();
  own.player = local ? local->ID : -1;
  u32 count = 0;
  std::vector<u8> commandBytes;
  if (link && ConnectedPeerMask()) {
    if (local && local->ID >= 0 && local->ID < CMD_PLAYER_COUNT) {
      count = static_cast<u32>(pump.local.lists[static_cast<u32>(local->ID)].size());
    }
    CStoreFile file;
    CVXPersistStreamSave save;
    save.Attach(&file);
    try {
      pump.WriteLocalCmds(save);
    } catch (const CVXPersistException&) {
      // A command the registry cannot write stays on this machine and
      // shows as a desync; the list ends before it.
      count = 0;
      TransportLog("\r\n Transport: the commands of tick %u cannot be written (%u)", nextTick, 0);
    }
    if (count) commandBytes = StoredBytes(file);
  }

  game.gameTime.StartTick(SINGLE_TICK_MS, 0);
  game.CollectHashes();
  if (game.IsPaused()) {
    pump.FlushLocalCmds();
  } else if (!game.gameOver) {
    pump.Tick();
  }
  lastHashes = g_GameHashes;
  own.hashes = lastHashes;
  own.pauseRequest = static_cast<u8>(pauseRequest ? 1 : 0);
  own.pauseValue = pauseValue;
  lastPauseAsked = pauseRequest != 0;
  pauseRequest = 0;
  ++nextTick;
  if (link && ConnectedPeerMask()) Send(WriteTickPacket(own, count, commandBytes));
}

std::string CVXTransport::DesyncDumpName() const { return DesyncReportPath(); }

void CVXTransport::Desync(u32 slot, u32 tick, const TVXGameHashes& theirs) {
  desynced = true;
  desyncTick = tick;
  TransportLog("\r\n Transport: desync with peer %u at tick %u", slot, tick);
  (void)ReportDesync(tick, lastHashes.Combined(), theirs.Combined(), &game);
}

std::unique_ptr<IVXTransport> CVXTransportFactory::CreateTransport(const TPeerAddresses& peers, CVXCmdPump& pump,
                                                                   CVXBasicGame& game, CMessageHeap* queue) {
  return std::make_unique<CVXTransport>(peers, pump, game, queue, link);
}
