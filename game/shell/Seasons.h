#pragma once

#include "zovm/base/CObject.h"

// Season numbers; the names of the table are "invalid", "spring", "autumn"
// and "winter".
enum TSeason : u32 {
  SEASON_INVALID = 0,
  SEASON_SPRING = 1,
  SEASON_AUTUMN = 2,
  SEASON_WINTER = 3,
};

// The placeholder that paths and texts carry for the season's name.
inline constexpr char SEASON_PLACEHOLDER[] = "%season%";

// The season's name; numbers above 3 answer "invalid".
const char* SeasonName(u32 season);
// 1, 2 or 3 when the word's first three letters are those of "spring",
// "autumn" or "winter" (case ignored); 0 otherwise.
u32 ParseSeason(const char* word);
// A copy of text from the default pool (the caller frees it) with every
// "%season%" (case ignored) replaced by the season's name. Null for a null
// text, and for season 0 or above 3 (logged).
char* TranslateSeason(const char* text, u32 season);
