#include "game/objects/UnitLevels.h"

#include <algorithm>
#include <cstdint>

#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The table of the built-in curve, until the game data load builds its own.
TVXExpThresholds UnitDefaultThresholds() {
  TVXExpThresholds table{};
  BuildExperienceTable(TVXExpCurve{}, table);
  return table;
}

constexpr char UNIT_GAMEPLAY[] = "GamePlay";

// Reads one key over value; a missing key keeps it. Answers the reader's
// error other than NOTFOUND.
TErrorId UnitReadKey(const CHashIni& ini, const char* key, i32& value) {
  i32 read = value;
  const TErrorId err = ini.GetInt(UNIT_GAMEPLAY, key, read);
  if (err == ERR_NOTFOUND) return nullptr;
  if (err) return err;
  value = read;
  return nullptr;
}

}  // namespace

TVXExpThresholds g_ExpThresholds = UnitDefaultThresholds();
TVXUnitConstants g_UnitConstants;

void BuildExperienceTable(const TVXExpCurve& curve, TVXExpThresholds& out) {
  // 64 bits: large constants overflow a 32-bit sum long before level 1000.
  i64 raw = 0;
  out[0] = 0;
  for (i32 i = 1; i < EXP_THRESHOLD_COUNT; ++i) {
    raw += curve.baseStep;
    if (i > curve.flatLevels) raw += i64{i - curve.flatLevels} * curve.growth;
    const i64 threshold = raw / 100;
    out[static_cast<size_t>(i)] = static_cast<i32>(std::clamp<i64>(threshold, INT32_MIN, INT32_MAX));
  }
}

void BuildExperienceTable(const CHashIni* ini) {
  TVXExpCurve curve;
  if (ini) {
    (void)UnitReadKey(*ini, "ExpA", curve.growth);
    (void)UnitReadKey(*ini, "ExpB", curve.baseStep);
    (void)UnitReadKey(*ini, "ExpT", curve.flatLevels);
  }
  BuildExperienceTable(curve, g_ExpThresholds);
}

TErrorId LoadUnitConstants(const CHashIni* ini, TVXUnitConstants& out, const char** badKey) {
  TVXUnitConstants read = out;
  auto refuse = [&](const char* key) {
    if (badKey) *badKey = key;
    return ERR_INVALIDFORMAT;
  };
  if (!ini) return refuse("MaxTrain1Level");
  // Both divide: a tier width of 0 and a divider of 0 are refused, and so is
  // a missing tier width (it has no built-in value).
  read.maxTrain1Level = 0;
  if (UnitReadKey(*ini, "MaxTrain1Level", read.maxTrain1Level) || read.maxTrain1Level <= 0) {
    return refuse("MaxTrain1Level");
  }
  if (UnitReadKey(*ini, "LevelExpDivider", read.levelExpDivider) || read.levelExpDivider <= 0) {
    return refuse("LevelExpDivider");
  }
  if (UnitReadKey(*ini, "HealthPerLevel", read.healthPerLevel)) return refuse("HealthPerLevel");
  if (UnitReadKey(*ini, "HeroHealthPerLevel", read.heroHealthPerLevel)) return refuse("HeroHealthPerLevel");
  out = read;
  if (badKey) *badKey = nullptr;
  return nullptr;
}

TErrorId LoadUnitLevelData(const CHashIni* ini) {
  BuildExperienceTable(ini);
  // Without game-play constants at all (tools, tests of other parts) the
  // built-in values stand and the tier width keeps its marker.
  if (!ini || !ini->FindSection(UNIT_GAMEPLAY)) return nullptr;
  const char* badKey = nullptr;
  TVXUnitConstants constants;
  if (TErrorId err = LoadUnitConstants(ini, constants, &badKey)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("\r\n Const.ini: \"%s\" of \"GamePlay\" is missing or not positive", badKey);
    return err;
  }
  g_UnitConstants = constants;
  return nullptr;
}

i32 GetLevelForExperience(i32 experience, const TVXExpThresholds& table) {
  if (experience < 0) return 0;
  if (experience == 0) return 1;
  // Counting stops at the first larger threshold, so a table that falls
  // somewhere (odd constants) still gives the level the walk gives.
  i32 level = 1;
  while (level < UNIT_MAX_LEVEL && table[static_cast<size_t>(level)] <= experience) ++level;
  return level;
}

i32 GetExperienceForLevel(i32 level, const TVXExpThresholds& table) {
  const i32 index = std::clamp(level, 1, EXP_THRESHOLD_COUNT) - 1;
  return table[static_cast<size_t>(std::min(index, EXP_THRESHOLD_COUNT - 1))];
}

i32 AdjustLevel(i32 oldExperience, i32 oldLevel, i32 newExperience, const TVXExpThresholds& table) {
  (void)oldExperience;
  i32 level = std::clamp(oldLevel, 0, UNIT_MAX_LEVEL);
  if (newExperience < 0) return 0;
  if (level == 0) level = 1;
  // Up while the next level's threshold does not exceed the experience.
  while (level < UNIT_MAX_LEVEL && table[static_cast<size_t>(level)] <= newExperience) ++level;
  // Down while the current level's threshold exceeds it.
  while (level > 1 && table[static_cast<size_t>(level - 1)] > newExperience) --level;
  return level;
}

void GetTrainingSpan(i32 level, i32 width, i32& low, i32& high, const TVXExpThresholds& table) {
  if (width <= 0) width = 1;
  const i32 base = std::max(level, 0) / width * width;
  auto at = [&](i64 index) { return table[static_cast<size_t>(std::clamp<i64>(index, 0, EXP_THRESHOLD_COUNT - 1))]; };
  low = at(base);
  high = base == 0 ? at(i64{base} + width - 1) : at(i64{base} + width);
}

i32 TrainingGain(i32 span, i32 healthBefore, i32 damage, i32 maxHealth) {
  if (maxHealth <= 0 || span <= 0) return 0;
  const u64 s = static_cast<u32>(span);
  const u64 m = static_cast<u32>(maxHealth);
  const u64 before = static_cast<u32>(std::max(healthBefore, 0));
  const u64 after = static_cast<u32>(std::max(healthBefore - std::max(damage, 0), 0));
  return static_cast<i32>(before * s / m - after * s / m);
}

i32 KillExperience(i32 attackerExpLevel, i32 victimExpLevel, i32 victimLevel, bool limit, i32 divider) {
  if (limit && i64{attackerExpLevel} - victimExpLevel >= 20) return 0;
  if (divider <= 0) divider = 1;
  return victimLevel / divider + 1;
}
