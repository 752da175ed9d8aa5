/*
 * Turns season numbers into names and back, and puts a season's name into text. One table indexed
 * by season number serves all three functions, so its order fixes the numbers.
 */
#include "game/modes/SeasonNames.h"

#include <strings.h>

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr const char* SEASON_NAMES[SEASON_COUNT] = {"invalid", "spring", "autumn", "winter"};
constexpr char PLACEHOLDER[] = "%season%";
constexpr size_t PLACEHOLDER_LENGTH = sizeof PLACEHOLDER - 1;

bool PlaceholderAt(const char* text) { return strncasecmp(text, PLACEHOLDER, PLACEHOLDER_LENGTH) == 0; }

}  // namespace

const char* SeasonName(i32 season) { return season >= 0 && season < SEASON_COUNT ? SEASON_NAMES[season] : SEASON_NAMES[0]; }

i32 ParseSeason(const char* word) {
  if (!word) return 0;
  // Starts at 1, so "invalid" gives 0 just as an unknown word does.
  for (i32 season = 1; season < SEASON_COUNT; ++season) {
    if (strncasecmp(word, SEASON_NAMES[season], 3) == 0) return season;
  }
  return 0;
}

char* TranslateSeason(const char* text, i32 season) {
  if (!text) return nullptr;
  if (season <= 0 || season >= SEASON_COUNT) {
    if (GetLog().enabled) {
      GetLog().Printf("\r\n ");
      GetLog().PrintLine("Invalid Season Used in TranslateSeason");
    }
    return nullptr;
  }
  const char* name = SEASON_NAMES[season];
  const size_t nameLength = std::strlen(name);
  size_t count = 0;
  // A '%' that opens no placeholder is stepped over alone, so "%%season%" is still found at its
  // second '%'. The copy loop below must match the same places, as the buffer is sized from this
  // count.
  for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p, '%')) {
    if (PlaceholderAt(p)) {
      ++count;
      p += PLACEHOLDER_LENGTH;
    } else {
      ++p;
    }
  }
  // Adding before subtracting keeps the unsigned value from wrapping. "%season% map" with "spring"
  // gives 12 + 6 - 8 = 10 characters.
  const size_t length = std::strlen(text) + count * nameLength - count * PLACEHOLDER_LENGTH;
  char* out = static_cast<char*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(length + 1)));
  if (!out) return nullptr;
  char* w = out;
  for (const char* p = text; *p;) {
    if (*p == '%' && PlaceholderAt(p)) {
      std::memcpy(w, name, nameLength);
      w += nameLength;
      p += PLACEHOLDER_LENGTH;
    } else {
      *w++ = *p++;
    }
  }
  *w = '\0';
  return out;
}
