#pragma once

#include "zovm/base/CObject.h"

// The seasons a game plays in, by number: 0 "invalid", 1 "spring",
// 2 "autumn", 3 "winter".
inline constexpr i32 SEASON_COUNT = 4;

// The name of a season; numbers outside 0..3 give "invalid".
const char* SeasonName(i32 season);
// 1, 2 or 3 when the word's first three letters are those of "spring",
// "autumn" or "winter" without regard to case; 0 otherwise (or for null).
i32 ParseSeason(const char* word);
// A copy of text from the default pool with every "%season%" (any case)
// replaced by the season's name; the caller frees it. Null for no text, and
// for season 0 or a number without a name (logged).
char* TranslateSeason(const char* text, i32 season);
