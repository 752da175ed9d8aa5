/*
 * Converts between season numbers and names, and writes a season's name into texts that carry the
 * placeholder. All of it rests on one name table indexed by the season number, so the table's
 * order must match TSeason.
 */
#include "game/shell/Seasons.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"

namespace {

constexpr const char* SEASON_NAMES[] = {"invalid", "spring", "autumn", "winter"};
constexpr u32 SEASON_COUNT = 4;
constexpr u32 PLACEHOLDER_LENGTH = sizeof(SEASON_PLACEHOLDER) - 1;

// The next placeholder at or after p, or null.
const char* NextPlaceholder(const char* p) {
  // After a '%' that starts no placeholder the search moves on by one character, so "%%season%" is
  // still found at its second '%'.
  for (p = std::strchr(p, '%'); p; p = std::strchr(p + 1, '%')) {
    if (StrNICmp(p, SEASON_PLACEHOLDER, PLACEHOLDER_LENGTH) == 0) return p;
  }
  return nullptr;
}

}  // namespace

const char* SeasonName(u32 season) { return SEASON_NAMES[season < SEASON_COUNT ? season : SEASON_INVALID]; }

u32 ParseSeason(const char* word) {
  if (!word) return SEASON_INVALID;
  for (u32 season = SEASON_SPRING; season < SEASON_COUNT; ++season) {
    if (StrNICmp(word, SEASON_NAMES[season], 3) == 0) return season;
  }
  return SEASON_INVALID;
}

char* TranslateSeason(const char* text, u32 season) {
  if (!text) return nullptr;
  if (season == SEASON_INVALID || season >= SEASON_COUNT) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Invalid Season Used in TranslateSeason");
    return nullptr;
  }
  const char* name = SEASON_NAMES[season];
  const std::size_t nameLength = std::strlen(name);
  std::size_t count = 0;
  for (const char* p = NextPlaceholder(text); p; p = NextPlaceholder(p + PLACEHOLDER_LENGTH)) ++count;
  // With "map_%season%.ini" and "spring" this is 16 + 6 - 8 = 14. Adding before subtracting keeps
  // the unsigned sum from dipping below zero.
  const std::size_t length = std::strlen(text) + count * nameLength - count * PLACEHOLDER_LENGTH;
  char* out = static_cast<char*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(length + 1)));
  if (!out) return nullptr;
  char* w = out;
  const char* from = text;
  for (const char* p = NextPlaceholder(text); p; p = NextPlaceholder(from)) {
    std::memcpy(w, from, static_cast<std::size_t>(p - from));
    w += p - from;
    std::memcpy(w, name, nameLength);
    w += nameLength;
    from = p + PLACEHOLDER_LENGTH;
  }
  // Copies the tail with its terminator, or the whole text when it has no placeholder.
  std::strcpy(w, from);
  return out;
}
