#include "game/modes/ProfileSummary.h"

#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/TextFormat.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameStats.h"
#include "zovm/file/CHashIni.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr char RANKS_SECTION[] = "Ranks";

u32 RotateLeft(u32 value, u32 bits) { return (value << bits) | (value >> (32 - bits)); }

// The rank of an average rating: the last of the table's ascending points the
// average reaches; -1 for none.
i32 RankOf(const CHashIni& constants, u64 average) {
  i32 count = 0;
  if (constants.GetInt(RANKS_SECTION, "RanksCount", count) || count <= 0) return -1;
  i32 rank = 0;
  for (; rank < count; ++rank) {
    std::string key;
    AppendFormat(key, "RankPoints%d", rank);
    i32 points = 0;
    if (constants.GetInt(RANKS_SECTION, key.c_str(), points)) break;
    // Points below 0 are reached by every average.
    if (points >= 0 && static_cast<u64>(points) > average) break;
  }
  return rank - 1;
}

u32 Percent(u32 part, u32 whole) {
  return whole ? static_cast<u32>(static_cast<u64>(part) * 100 / whole) : 100;
}

}  // namespace

TErrorId TVXProfileSummary::Reset() {
  *this = TVXProfileSummary{};
  return nullptr;
}

void TVXProfileSummary::MixNumber(u32 value) {
  // One step of a one-at-a-time hash per byte, then a rotation between
  // numbers so that equal numbers in other places mix differently.
  for (u32 shift = 0; shift < 32; shift += 8) {
    checkValue += (value >> shift) & 0xFF;
    checkValue += checkValue << 10;
    checkValue ^= checkValue >> 6;
  }
  checkValue = RotateLeft(checkValue, 7) ^ 0x9E3779B9u;
}

void TVXProfileSummary::MixText(const char* text) {
  u32 length = 0;
  for (const char* c = text ? text : ""; *c; ++c, ++length) {
    checkValue += static_cast<u8>(*c);
    checkValue += checkValue << 10;
    checkValue ^= checkValue >> 6;
  }
  // The length ends the text, so that "ab" + "c" and "a" + "bc" differ.
  MixNumber(length);
}

u32 TVXProfileSummary::GameRating(const TVXGameStats& record) { return record.CalcMilitaryScore(); }

u64 TVXProfileSummary::AverageRating() const {
  const u64 games = static_cast<u64>(singleGames) + multiGames;
  return ratingSum / (games ? games : 1);
}

TErrorId TVXProfileSummary::Load(const CHashIni& file) { return Load(file, g_GameShell->Constants()); }

TErrorId TVXProfileSummary::Load(const CHashIni& file, const CHashIni* constants) {
  (void)Reset();
  u32 nations[PROFILE_NATION_COUNT] = {};
  u32 singleWins = 0;
  u32 multiWins = 0;
  for (u32 i = 0;; ++i) {
    std::string section;
    AppendFormat(section, "game%u", i);
    if (!file.FindSection(section.c_str())) break;
    // A fresh record for every section: a section that ends early (no
    // "favorite") must not count the fields of the one before it.
    // Its race is none until read.
    TVXGameStats record;
    record.race = -1;
    if (TErrorId err = record.ReadIni(section.c_str(), file)) return err;
    if (record.multiplayer) {
      ++multiGames;
      if (!record.lost) ++multiWins;
    } else {
      ++singleGames;
      if (!record.lost) ++singleWins;
    }
    totalDuration += record.duration;
    ratingSum += GameRating(record);
    if (record.race >= 0 && record.race < PROFILE_NATION_COUNT) ++nations[record.race];
    totalGold += record.goldSpent;
    totalFood += record.foodSpent;
    totalKilled += record.unitsKilled;
    totalLost += record.unitsLost;
    totalHealthSacrificed += record.healthSacrificed;
    if (record.highestLevel > highestLevel) {
      highestLevel = record.highestLevel;
      bestUnit = record.highestLevelUnit;
    }
    if (static_cast<i32>(record.unitsMax) > maxUnits) maxUnits = static_cast<i32>(record.unitsMax);

    // The running counts, then every number of the section as read, then
    // its texts.
    MixNumber(i);
    MixNumber(singleGames);
    MixNumber(multiGames);
    for (u32 count : nations) MixNumber(count);
    for (u32 value : {u32{record.year}, u32{record.month}, u32{record.day}, u32{record.hour}, u32{record.minute},
                      record.duration, record.mapSize, u32{record.multiplayer}, u32{record.lost}, record.goldSpent,
                      record.foodSpent, record.unitsProduced, record.unitsKilled, record.unitsLost, record.unitsMax,
                      record.highestLevel, record.healthSacrificed, record.priests, record.enemiesCount,
                      record.alliesCount, static_cast<u32>(record.race), record.damageTaken, record.damageInflicted,
                      static_cast<u32>(record.playerId), static_cast<u32>(record.powerScore), record.killHealths,
                      record.dieHealths}) {
      MixNumber(value);
    }
    MixText(record.highestLevelUnit.c_str());
    MixText(record.favoriteUnit.c_str());
    MixText(record.id.c_str());
  }

  const i32 rank = constants ? RankOf(*constants, AverageRating()) : -1;
  if (rank >= 0) {
    std::string key;
    AppendFormat(key, "RankName%d", rank);
    if (const char* name = constants->GetString(RANKS_SECTION, key.c_str())) {
      rankName = g_GameTranslationTable ? g_GameTranslationTable->Translate(name, "") : name;
    }
  }

  singleWinPercent = Percent(singleWins, singleGames);
  multiWinPercent = Percent(multiWins, multiGames);
  u64 nationGames = 0;
  for (u32 count : nations) nationGames += count;
  if (nationGames > 0) {
    favoriteNation = 0;
    for (i32 n = 1; n < PROFILE_NATION_COUNT; ++n) {
      if (nations[n] > nations[favoriteNation]) favoriteNation = n;
    }
    favoriteNationPercent = static_cast<u32>(static_cast<u64>(nations[favoriteNation]) * 100 / nationGames);
  } else {
    favoriteNation = -1;
    favoriteNationPercent = 100;
  }
  valid = 1;
  return nullptr;
}
