#pragma once
// The tick records of the transport benchmarks: a record with its checksum,
// and the wait for one to arrive whole at a transport socket.
#include <vector>

#include "zovm/net/CSockShell.h"
#include "zovm/net/CVXTransportSocket.h"

namespace tbench {

// length bytes: fields and commands, then their checksum.
inline std::vector<u8> BenchRecord(u32 length) {
  std::vector<u8> record(length - 2);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<u8>(i * 11);
  const u16 sum = TransportChecksum(record.data(), static_cast<u32>(record.size()));
  record.push_back(static_cast<u8>(sum));
  record.push_back(static_cast<u8>(sum >> 8));
  return record;
}

// The session both ends of a benchmark seal with.
inline TTransportSession BenchSession() {
  TTransportSession session;
  session.gameId = 0xBE4C;
  for (u32 i = 0; i < session.key.size(); ++i) session.key[i] = static_cast<u8>(i * 5 + 1);
  session.set = true;
  return session;
}

// Polls until the socket's received datagrams complete the slot; false when
// nothing completes it within a million polls.
inline bool TakeRecord(CVXTransportSocket& socket, TVXPeerTickSlot& slot) {
  std::vector<u32> got;
  for (u32 round = 0; round < 1000000; ++round) {
    NetPoll();
    socket.CollectReceived(got);
    bool complete = false;
    for (u32 index : got) {
      complete = AddFragment(slot, socket.GetReceived(index)->view);
      socket.FreeReceived(index);
    }
    if (complete) return true;
  }
  return false;
}

}  // namespace tbench
