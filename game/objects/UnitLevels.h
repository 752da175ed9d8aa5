#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "zovm/base/CObject.h"

class CHashIni;

// The experience thresholds and the unit constants of "data/Const.ini",
// section "GamePlay". One table and one set of constants for the whole game,
// built when the game data load; they never change during a game.

inline constexpr i32 UNIT_MAX_LEVEL = 1000;
// T[0] = 0 starts level 1; T[k] (k = 1..1000) is where level k + 1 begins.
inline constexpr i32 EXP_THRESHOLD_COUNT = UNIT_MAX_LEVEL + 1;

// The threshold table's construction values ("ExpA", "ExpB", "ExpT").
struct TVXExpCurve {
  i32 growth = 100;     // "ExpA": growth of the step per level above ExpT
  i32 baseStep = 180;   // "ExpB": base step per level
  i32 flatLevels = 10;  // "ExpT": levels with the base step only
};

// The unit constants. maxTrain1Level stays at its marker -1 until a constant
// file supplies it; LoadUnitConstants refuses a file without a positive one.
struct TVXUnitConstants {
  i32 maxTrain1Level = -1;     // "MaxTrain1Level": width of a training tier in levels
  i32 levelExpDivider = 8;     // "LevelExpDivider": divides the victim's level in kill experience
  i32 healthPerLevel = 5;      // "HealthPerLevel": maximum health per level above 1
  i32 heroHealthPerLevel = 20; // "HeroHealthPerLevel": the same for heroes
};

using TVXExpThresholds = std::array<i32, EXP_THRESHOLD_COUNT>;

// The game's table: the built-in curve's until BuildExperienceTable.
extern TVXExpThresholds g_ExpThresholds;
// The game's unit constants.
extern TVXUnitConstants g_UnitConstants;

// Fills a table from a curve: raw[i] = raw[i-1] + ExpB + (i > ExpT ? (i - ExpT) * ExpA : 0)
// in 64 bits, T[i] = raw[i] / 100.
void BuildExperienceTable(const TVXExpCurve& curve, TVXExpThresholds& out);
// Reads "ExpA", "ExpB", "ExpT" of "GamePlay" (a missing key keeps its
// default; ini may be null) and builds g_ExpThresholds.
void BuildExperienceTable(const CHashIni* ini);

// Reads the unit keys of "GamePlay" over out (a missing key keeps out's
// value). Refuses (INVALIDFORMAT, out unchanged) a "MaxTrain1Level" or
// "LevelExpDivider" that is missing, unreadable or not positive; badKey then
// names the key. ini null: the same refusal for "MaxTrain1Level".
[[nodiscard]] TErrorId LoadUnitConstants(const CHashIni* ini, TVXUnitConstants& out, const char** badKey = nullptr);
// The game data load: the threshold table and g_UnitConstants; the refusal
// (with the key named in the log) of LoadUnitConstants. A file without a
// "GamePlay" section (or none) leaves the constants as they are.
[[nodiscard]] TErrorId LoadUnitLevelData(const CHashIni* ini);

// Level lookups over a table (the game's by default).
// 1 for 0; for a positive value 1 plus the thresholds T[1].. not above it
// (at most level 1000); 0 for a negative value.
i32 GetLevelForExperience(i32 experience, const TVXExpThresholds& table = g_ExpThresholds);
// T[level - 1]; level clamped to 1..1001.
i32 GetExperienceForLevel(i32 level, const TVXExpThresholds& table = g_ExpThresholds);
// Walks from the old level up or down to the level of newExperience (0..1000).
i32 AdjustLevel(i32 oldExperience, i32 oldLevel, i32 newExperience, const TVXExpThresholds& table = g_ExpThresholds);

// The thresholds (low, high) of a training tier for the attacker's level:
// base = level / width * width; low = T[base]; high = T[base + width - 1]
// for tier 0, else T[base + width]; indexes clamped to the table.
void GetTrainingSpan(i32 level, i32 width, i32& low, i32& high, const TVXExpThresholds& table = g_ExpThresholds);
// The experience of one training blow: h * span / M - (h - d) * span / M,
// each product divided separately, unsigned; 0 for a maximum health <= 0.
i32 TrainingGain(i32 span, i32 healthBefore, i32 damage, i32 maxHealth);
// Kill experience of a victim at victimLevel: victimLevel / divider + 1; with
// the limit on, 0 when attacker's level by experience - victim's is 20 or more.
i32 KillExperience(i32 attackerExpLevel, i32 victimExpLevel, i32 victimLevel, bool limit,
                   i32 divider = g_UnitConstants.levelExpDivider);

// The experience modifier applied to a gain. draw answers 0..99 from the
// game's synchronised generator; it is called only when a chance is needed.
// m > 0: gain * (1 + m / 100), plus one more gain with a chance of m % 100
// percent; m <= 0: 0 with a chance of -m percent, else gain. The modifier
// comes from scripts and the gain from class files: the product is worked out
// in 64 bits and saturated to i32.
template <typename TDraw>
i32 ChanceMultiply(i32 gain, i32 modifier, TDraw&& draw) {
  if (modifier > 0) {
    i64 result = i64{gain} * (1 + modifier / 100);
    if (modifier % 100 != 0 && draw() < modifier % 100) result += gain;
    return static_cast<i32>(std::clamp<i64>(result, INT32_MIN, INT32_MAX));
  }
  if (modifier < 0 && draw() < -i64{modifier}) return 0;
  return gain;
}
