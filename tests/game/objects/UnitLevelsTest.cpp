// The experience table, level lookups, kill and training experience, the
// experience modifier and the unit constants of the constants file.

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "game/objects/UnitLevels.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"

namespace {

TVXExpThresholds UnitLevelsDefaultTable() {
  TVXExpThresholds table{};
  BuildExperienceTable(TVXExpCurve{}, table);
  return table;
}

// The committed copy: one threshold a line after the comment lines.
std::vector<i32> UnitLevelsGolden() {
  std::ifstream in(FixtureDir() + "/unitlevels/exp_thresholds.txt");
  std::vector<i32> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') out.push_back(std::stoi(line));
  }
  return out;
}

TEST(UnitLevelsTest, TheDefaultTableEqualsTheCommittedCopy) {
  const TVXExpThresholds table = UnitLevelsDefaultTable();
  const std::vector<i32> golden = UnitLevelsGolden();
  ASSERT_EQ(golden.size(), table.size());
  for (size_t k = 0; k < table.size(); ++k) ASSERT_EQ(table[k], golden[k]) << "T[" << k << "]";
  // The thresholds of levels 2 to 16, and where levels 21 and 1000 begin.
  const i32 levels2To16[] = {1, 3, 5, 7, 9, 10, 12, 14, 16, 18, 20, 24, 29, 35, 42};
  for (i32 level = 2; level <= 16; ++level) {
    EXPECT_EQ(GetExperienceForLevel(level, table), levels2To16[level - 2]) << level;
  }
  EXPECT_EQ(GetExperienceForLevel(21, table), 91);
  EXPECT_EQ(GetExperienceForLevel(1000, table), 491353);
}

TEST(UnitLevelsTest, LargeConstantsDoNotWrapTheTable) {
  TVXExpThresholds table{};
  BuildExperienceTable(TVXExpCurve{.growth = 1000000, .baseStep = 180, .flatLevels = 10}, table);
  for (size_t k = 1; k < table.size(); ++k) ASSERT_GE(table[k], table[k - 1]) << k;
  EXPECT_EQ(table.back(), INT32_MAX);
}

TEST(UnitLevelsTest, LevelLookups) {
  const TVXExpThresholds table = UnitLevelsDefaultTable();
  struct TCase {
    i32 experience;
    i32 level;
  };
  const TCase cases[] = {
      {-1, 0},       {INT_MIN, 0},  {0, 1},    {1, 2},           {2, 2},           {3, 3},
      {41, 15},      {42, 16},      {90, 20},  {91, 21},         {491352, 999},    {491353, 1000},
      {492345, 1000}, {INT_MAX, 1000},
  };
  for (const TCase& c : cases) EXPECT_EQ(GetLevelForExperience(c.experience, table), c.level) << c.experience;
  // Levels beyond the table read its ends.
  EXPECT_EQ(GetExperienceForLevel(0, table), 0);
  EXPECT_EQ(GetExperienceForLevel(1001, table), table[1000]);
  EXPECT_EQ(GetExperienceForLevel(5000, table), table[1000]);
}

TEST(UnitLevelsTest, AdjustingFromAFittingLevelGivesTheFullLookup) {
  const TVXExpThresholds table = UnitLevelsDefaultTable();
  CLcgRandom random;
  random.Seed(40);
  for (i32 n = 0; n < 2000; ++n) {
    const i32 oldExperience = random.Range(-5, 500000);
    const i32 newExperience = n % 7 == 0 ? random.Range(-5, 60) : random.Range(-5, 500000);
    const i32 oldLevel = GetLevelForExperience(oldExperience, table);
    ASSERT_EQ(AdjustLevel(oldExperience, oldLevel, newExperience, table), GetLevelForExperience(newExperience, table))
        << oldExperience << " -> " << newExperience;
  }
}

TEST(UnitLevelsTest, KillExperienceWithAndWithoutTheLimit) {
  struct TCase {
    i32 attacker, victim, victimLevel;
    bool limit;
    i32 divider, gain;
  };
  const TCase cases[] = {
      {21, 1, 1, true, 8, 0},     // 20 levels above: nothing
      {20, 1, 1, true, 8, 1},     // 19 above: level / 8 + 1
      {21, 1, 1, false, 8, 1},    // no limit
      {1, 40, 40, true, 8, 6},    // below the victim: always
      {1, 40, 17, true, 8, 3},    // the victim's level with its items counts
      {5, 5, 5, false, 1, 6},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(KillExperience(c.attacker, c.victim, c.victimLevel, c.limit, c.divider), c.gain)
        << c.attacker << " " << c.victim << " " << c.limit;
  }
}

TEST(UnitLevelsTest, TrainingTiers) {
  const TVXExpThresholds table = UnitLevelsDefaultTable();
  struct TCase {
    i32 level, width, low, high;
  };
  const TCase cases[] = {
      {1, 10, table[0], table[9]},     // tier 0 spans levels 1 to 10
      {9, 10, table[0], table[9]},
      {10, 10, table[10], table[20]},  // later tiers: thresholds of levels base + 1 and base + width + 1
      {25, 10, table[20], table[30]},
      {1000, 10, table[1000], table[1000]},  // beyond the table: its end
      {995, 10, table[990], table[1000]},
      {3, 5000, table[0], table[1000]},
  };
  for (const TCase& c : cases) {
    i32 low = -1;
    i32 high = -1;
    GetTrainingSpan(c.level, c.width, low, high, table);
    EXPECT_EQ(low, c.low) << c.level << "/" << c.width;
    EXPECT_EQ(high, c.high) << c.level << "/" << c.width;
  }
}

TEST(UnitLevelsTest, TrainingGainSpreadsTheSpanOverOneFullHealth) {
  struct TCase {
    i32 span, health, damage, maxHealth, gain;
  };
  const TCase cases[] = {
      {90, 100, 100, 100, 90},  // one full health of damage: the whole span
      {90, 100, 50, 100, 45},
      {90, 30, 500, 100, 27},   // overkill counts only the health there was
      {3, 67, 33, 100, 1},      // each product divided separately: 201 / 100 - 102 / 100
      {7, 100, 15, 100, 2},     // 7 - 85 * 7 / 100 = 7 - 5
      {90, 100, 10, 0, 0},      // no maximum to divide by
      {2000000, 2000000, 2000000, 2000000, 2000000},  // no 32-bit overflow
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TrainingGain(c.span, c.health, c.damage, c.maxHealth), c.gain) << c.span << " " << c.damage;
  }
}

TEST(UnitLevelsTest, TheExperienceModifierDrawsItsChances) {
  struct TCase {
    i32 gain, modifier;
    std::vector<i32> draws;  // what the generator answers, in order
    i32 result;
    size_t drawn;
  };
  const TCase cases[] = {
      {4, 0, {}, 4, 0},            // no modifier: no draw
      {4, 50, {49}, 8, 1},         // a 50 percent chance of one more gain
      {4, 50, {50}, 4, 1},
      {4, 150, {10}, 12, 1},       // 1 + 1 times, plus the chance of 50
      {4, 200, {}, 12, 0},         // a whole multiple: no chance to draw
      {4, -30, {29}, 0, 1},        // a 30 percent chance of nothing
      {4, -30, {30}, 4, 1},
      {4, -100, {99}, 0, 1},
      // Scripts set any modifier and class files any gain: saturated, not wrapped.
      {INT32_MAX, 100, {}, INT32_MAX, 0},
      {1000000, INT32_MAX, {46}, INT32_MAX, 1},
      {-1000000, INT32_MAX, {47}, INT32_MIN, 1},
      {INT32_MAX, 50, {0}, INT32_MAX, 1},
      {4, INT32_MIN, {99}, 0, 1},
  };
  for (const TCase& c : cases) {
    size_t next = 0;
    const i32 result = ChanceMultiply(c.gain, c.modifier, [&] { return c.draws.at(next++); });
    EXPECT_EQ(result, c.result) << c.modifier;
    EXPECT_EQ(next, c.drawn) << c.modifier;
  }
  // Over many kills: +50 doubles about half the gains, -30 removes about 30 percent.
  CLcgRandom random;
  random.Seed(9);
  i32 doubled = 0;
  i32 removed = 0;
  for (i32 n = 0; n < 10000; ++n) {
    doubled += ChanceMultiply(3, 50, [&] { return random.Range(0, 99); }) == 6;
    removed += ChanceMultiply(3, -30, [&] { return random.Range(0, 99); }) == 0;
  }
  EXPECT_NEAR(doubled, 5000, 300);
  EXPECT_NEAR(removed, 3000, 300);
}

TEST(UnitLevelsTest, UnitConstantsAreReadOrRefusedWithTheKeyNamed) {
  struct TCase {
    const char* text;
    const char* badKey;  // null: accepted
    TVXUnitConstants expected;
  };
  const TCase cases[] = {
      {"MaxTrain1Level=10\nLevelExpDivider=4\nHealthPerLevel=7\nHeroHealthPerLevel=30\n", nullptr, {10, 4, 7, 30}},
      {"MaxTrain1Level=10\n", nullptr, {10, 8, 5, 20}},  // the others keep their values
      {"LevelExpDivider=4\n", "MaxTrain1Level", {}},     // no built-in tier width
      {"MaxTrain1Level=0\n", "MaxTrain1Level", {}},
      {"MaxTrain1Level=-3\n", "MaxTrain1Level", {}},
      {"MaxTrain1Level=ten\n", "MaxTrain1Level", {}},
      {"MaxTrain1Level=10\nLevelExpDivider=0\n", "LevelExpDivider", {}},
      {"MaxTrain1Level=10\nLevelExpDivider=-8\n", "LevelExpDivider", {}},
      {"MaxTrain1Level=10\nHealthPerLevel=5x\n", "HealthPerLevel", {}},
  };
  for (const TCase& c : cases) {
    CHashIni ini(8, 32);
    std::string text = c.text;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      const size_t eq = line.find('=');
      ASSERT_EQ(ini.SetString("GamePlay", line.substr(0, eq).c_str(), line.substr(eq + 1).c_str()), nullptr);
      start = end + 1;
    }
    TVXUnitConstants out;
    const char* badKey = "untouched";
    const TErrorId err = LoadUnitConstants(&ini, out, &badKey);
    if (c.badKey) {
      EXPECT_NE(err, nullptr) << c.text;
      EXPECT_STREQ(badKey, c.badKey) << c.text;
      EXPECT_EQ(out.maxTrain1Level, -1) << "refused values are not taken: " << c.text;
    } else {
      EXPECT_EQ(err, nullptr) << c.text;
      EXPECT_EQ(out.maxTrain1Level, c.expected.maxTrain1Level);
      EXPECT_EQ(out.levelExpDivider, c.expected.levelExpDivider);
      EXPECT_EQ(out.healthPerLevel, c.expected.healthPerLevel);
      EXPECT_EQ(out.heroHealthPerLevel, c.expected.heroHealthPerLevel);
    }
  }
  TVXUnitConstants out;
  const char* badKey = nullptr;
  EXPECT_NE(LoadUnitConstants(nullptr, out, &badKey), nullptr);
  EXPECT_STREQ(badKey, "MaxTrain1Level");
}

TEST(UnitLevelsTest, TheGameTableFollowsTheConstantsFile) {
  const TVXExpThresholds saved = g_ExpThresholds;
  const TVXUnitConstants savedConstants = g_UnitConstants;
  CHashIni ini(8, 32);
  ASSERT_EQ(ini.SetString("GamePlay", "ExpB", "100"), nullptr);
  ASSERT_EQ(ini.SetString("GamePlay", "ExpT", "1000"), nullptr);
  ASSERT_EQ(ini.SetString("GamePlay", "MaxTrain1Level", "12"), nullptr);
  EXPECT_EQ(LoadUnitLevelData(&ini), nullptr);
  EXPECT_EQ(g_ExpThresholds[1], 1);
  EXPECT_EQ(g_ExpThresholds[1000], 1000);  // one experience a level, no growth
  EXPECT_EQ(g_UnitConstants.maxTrain1Level, 12);
  // A refused file leaves the game's constants as they were.
  ASSERT_EQ(ini.SetString("GamePlay", "LevelExpDivider", "0"), nullptr);
  EXPECT_NE(LoadUnitLevelData(&ini), nullptr);
  EXPECT_EQ(g_UnitConstants.levelExpDivider, 8);
  // No game-play section at all: the built-in table, the constants kept.
  CHashIni other(8, 32);
  ASSERT_EQ(other.SetString("zoommap", "ToggleTreshold", "300"), nullptr);
  EXPECT_EQ(LoadUnitLevelData(&other), nullptr);
  EXPECT_EQ(g_ExpThresholds[999], 491353);
  EXPECT_EQ(g_UnitConstants.maxTrain1Level, 12);
  g_ExpThresholds = saved;
  g_UnitConstants = savedConstants;
}

}  // namespace
