#pragma once
// The transport sessions of the tests: a fixed id and key made from a seed
// (both sides of a test, or both processes of a forked one, make the same),
// and a datagram sealed with one as a machine of that game sends it.
#include <vector>

#include "zovm/net/TransportSeal.h"

inline TTransportSession TestTransportSession(u8 seed) {
  TTransportSession session;
  session.gameId = 0x1000u + seed;
  for (u32 i = 0; i < session.key.size(); ++i) session.key[i] = static_cast<u8>(seed * 31 + i);
  session.set = true;
  return session;
}

inline std::vector<u8> SealedDatagram(const std::vector<u8>& bytes, const TTransportSession& session) {
  CTransportSealer sealer;
  sealer.SetSession(session);
  std::vector<u8> wire(bytes);
  wire.resize(bytes.size() + TRANSPORT_SEAL_SIZE);
  wire.resize(sealer.Seal(wire.data(), static_cast<u32>(bytes.size())));
  return wire;
}
