/*
 * Settles whether this machine can start a multiplayer game: the configuration must load, then a
 * peer table entry must match the address set beforehand or, with none set, one of the host's
 * addresses.
 */
#include "game/net/TransportStart.h"

#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/net/CVXTransportSocket.h"

namespace {

u32 g_ownAddress = 0;

}  // namespace

void SetTransportOwnAddress(u32 address) { g_ownAddress = address; }

u32 TransportOwnAddress() { return g_ownAddress; }

i32 FindOwnPeerSlot(const TPeerAddresses& peers) {
  for (u32 n = 0; n < TRANSPORT_PEER_COUNT; ++n) {
    // A zero entry is an empty slot and must not match.
    if (peers[n] == 0) continue;
    const u32 address = StartAddressFromPeerAddress(peers[n]);
    if (g_ownAddress ? address == g_ownAddress : IsLocalAddress(CTCPAddr(address, 0))) return static_cast<i32>(n);
  }
  return -1;
}

TErrorId CheckTransportStart(const TPeerAddresses& peers, const char* configPath) {
  CHashIni config(32, 128);
  if (!configPath || config.Load(configPath)) return ERR_TRANSPORT_NOCONFIG;
  return FindOwnPeerSlot(peers) < 0 ? ERR_TRANSPORT_NOSELF : nullptr;
}
