#include <ctime>
#include <random>

#include "engine/core/TextFormat.h"
#include "game/modes/TVXGameStats.h"

// Reads the wall clock and the system's random source, so it stays out of the
// simulation sources: nothing of it reaches the synchronised state.
TVXStatsStamp MakeStatsStamp() {
  TVXStatsStamp stamp;
  std::random_device source;
  for (i32 n = 0; n < 16; ++n) AppendFormat(stamp.id, "%02X", static_cast<u32>(source() & 0xFF));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) {
    stamp.year = static_cast<u16>(local.tm_year + 1900);
    stamp.month = static_cast<u16>(local.tm_mon + 1);
    stamp.day = static_cast<u16>(local.tm_mday);
    stamp.hour = static_cast<u16>(local.tm_hour);
    stamp.minute = static_cast<u16>(local.tm_min);
  }
  return stamp;
}
