#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CHashIni;
struct TVXGameStats;

// Nation numbers of a game record ("race"): the four peoples, then random.
inline constexpr i32 PROFILE_NATION_COUNT = 5;

// The totals of a profile's finished games ("game0", "game1", ... of its
// "player.ini") that the profile page and the main menu show, and the check
// value that tells whether those sections are still the ones the game wrote.
struct TVXProfileSummary {
  // The check value before any game section is mixed in.
  static constexpr u32 CHECK_SEED = 0x6B43A9B5u;

  u8 valid = 0;
  std::string rankName;  // translated; empty when no rank applies
  u32 singleGames = 0;
  u32 singleWinPercent = 0;
  u32 multiGames = 0;
  u32 multiWinPercent = 0;
  u64 totalDuration = 0;  // milliseconds
  u64 ratingSum = 0;
  i32 favoriteNation = 2;  // -1 when no game counted
  u32 favoriteNationPercent = 0;
  u64 totalGold = 0;
  u64 totalFood = 0;
  u64 totalKilled = 0;
  u64 totalLost = 0;
  u64 totalHealthSacrificed = 0;
  std::string bestUnit;
  u32 highestLevel = 0;
  i32 maxUnits = 0;
  u32 checkValue = CHECK_SEED;

  TErrorId Reset();
  // Recomputes everything from the game sections of file, read in index
  // order up to the first missing one; the rank from the "Ranks" section of
  // constants (none: no rank). A section that does not read ends the load
  // with its error, valid left 0.
  [[nodiscard]] TErrorId Load(const CHashIni& file, const CHashIni* constants);
  // As Load, with the program's constants ("data/Const.ini").
  [[nodiscard]] TErrorId Load(const CHashIni& file);
  // Mixes the bytes of text and its end into checkValue.
  void MixText(const char* text);
  // Mixes one number into checkValue.
  void MixNumber(u32 value);

  // ratingSum / games (at least 1).
  u64 AverageRating() const;
  u32 Games() const { return singleGames + multiGames; }

  // The rating of one game: the military score's formula.
  static u32 GameRating(const TVXGameStats& record);
};
