/*
 * Formats packet dumps and printf-style records into text and hands them to the log in one Write
 * each.
 */
#include "zovm/net/PacketLog.h"

#include <cstdarg>
#include <cstdio>

namespace {

// "{" + 4000 digits + "..." + "}\n" + the terminator.
constexpr u32 PACKET_LOG_LINE = 4096;

}  // namespace

std::string PacketDataText(const u8* data, u32 size) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  const u32 shown = size < PACKET_LOG_DATA_SHOWN ? size : PACKET_LOG_DATA_SHOWN;
  std::string text;
  // The 32 extra bytes cover the braces, dots, newlines and size line with a ten-digit size.
  text.reserve(shown * 2 + 32);
  text += '{';
  for (u32 i = 0; i < shown; ++i) {
    text += DIGITS[data[i] >> 4];
    text += DIGITS[data[i] & 0x0F];
  }
  if (size > PACKET_LOG_DATA_SHOWN) text += "...";
  text += "}\n";
  char tail[40];
  std::snprintf(tail, sizeof(tail), "Original size: %u\n", size);
  text += tail;
  return text;
}

void LogPacketData(IVXPacketLog* log, const u8* data, u32 size) {
  if (!log || !data) return;
  const std::string text = PacketDataText(data, size);
  log->Write(text.data(), static_cast<u32>(text.size()));
}

void PacketLogPrintf(IVXPacketLog* log, const char* format, ...) {
  if (!log) return;
  char buffer[PACKET_LOG_LINE];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length the whole text would have had, so a record of 5000 characters is
  // written as the 4095 that fit before the terminator.
  log->Write(buffer, static_cast<u32>(n) < sizeof(buffer) ? static_cast<u32>(n) : sizeof(buffer) - 1);
}
