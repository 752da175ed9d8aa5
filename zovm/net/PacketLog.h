#pragma once

#include <string>

#include "zovm/base/Types.h"

// Where the transport socket writes the record of every datagram it builds
// (a file the game opens; see game/net TransportLog). Main thread only.
class IVXPacketLog {
 public:
  virtual ~IVXPacketLog() = default;
  virtual void Write(const char* text, u32 length) = 0;
};

// The data shown in hexadecimal at most; longer data ends in "...".
inline constexpr u32 PACKET_LOG_DATA_SHOWN = 2000;

// "{" + two lower-case hex digits per byte (the first 2000 at most, then
// "..." when longer) + "}\n" + "Original size: %u\n".
std::string PacketDataText(const u8* data, u32 size);
// Writes PacketDataText to the log; nothing without a log or data.
void LogPacketData(IVXPacketLog* log, const u8* data, u32 size);
// Formats (printf rules, cut at 4096 bytes) and writes; nothing without a log.
void PacketLogPrintf(IVXPacketLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
