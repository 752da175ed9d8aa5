// The Unit script functions of the unit's values and flags, run through
// scripts the VM compiles: values read back, level clamps, feeding and
// speciality flags, the experience modifiers of the players, the party and
// AI hooks, and the answers for no unit or a dead one.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitLevels.h"
#include "game/objects/UnitNatives.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

using namespace scriptobj_test;

namespace {

// The context must be the vector that SetUp registers, since the cast is unchecked. The text is
// copied into a string, so a report stays readable after the caller's buffer is gone.
void UnitBldCollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The party and the AI's notices the unit functions hand to the game.
class CUnitBldGame : public IVXUnitGame {
 public:
  // The fake changes the party flag itself as well as logging the call, so the unit's state
  // matches when a script reads GetParty after SetParty.
  void AddPartyUnit(CVXUnit& unit) override {
    unit.dwFlags |= MAPOBJ_PARTY;
    calls.push_back("party+");
  }
  void RemovePartyUnit(CVXUnit& unit) override {
    unit.dwFlags &= ~MAPOBJ_PARTY;
    calls.push_back("party-");
  }
  void AIOnUnitRemoved(CVXUnit&) override { calls.push_back("ai-removed"); }
  void PlayUnitTalk(CVXUnit&) override { calls.push_back("talk"); }
  // One log is shared by all four hooks, so a test can compare the order of calls across different
  // hooks and not just their number.
  std::vector<std::string> calls;
};

// A script body run with "Unit u" set from the object o (and "Obj x",
// "Sacrifice z" declared).
std::string UnitBldScript(const std::string& body) { return "Unit u; Obj x; Sacrifice z; u = o.AsUnit(); " + body; }

}  // namespace

// Runs short script bodies on real units with the unit bindings added, and collects what the
// script layer reports meanwhile. A test makes a unit with Footman, hands it to Run by handle,
// then checks the returned number, the unit's own fields and the reports.
class UnitNativesTest : public ScriptObjTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterUnitBindings}; }
  void SetUp() override {
    ScriptObjTest::SetUp();
    // The sink gets a pointer to this test's vector, so the sink and context it displaces are kept
    // for TearDown to put back.
    previousSink = SetScriptReportSink(&UnitBldCollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    // The old sink returns before the base teardown, in the reverse order of SetUp. Left in place,
    // the sink would keep a pointer to a vector that dies with the test object.
    SetScriptReportSink(previousSink, previousContext);
    ScriptObjTest::TearDown();
  }
  // Each call makes a new unit. A gtest ASSERT can't be used in a function that returns a value,
  // so a failed cast is recorded and null goes back to the caller.
  CVXUnit* Footman(i32 player = 0) {
    auto* unit = ObjectCast<CVXUnit>(Make("Footman", player));
    EXPECT_NE(unit, nullptr);
    return unit;
  }
  // A null unit is passed as HANDLE_NONE, which is how the tests get a "u" that refers to nothing.
  // The body must end in its own return statement, because the prefix adds only declarations and
  // the assignment.
  i32 Run(const std::string& body, const CVXUnit* unit) {
    return RunObjIntScript(UnitBldScript(body), unit ? unit->handle : HANDLE_NONE);
  }

  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

TEST_F(UnitNativesTest, ValuesReadBackAfterTheirSetters) {
  struct Case {
    const char* body;
    i32 expected;
  };
  // Some rows pack two answers into one number: 101 is level 1 times 100 plus inherent level 1,
  // and 50 is speed 0 times 1000 plus factor 50.
  const Case cases[] = {
      {"u.SetUser(-7); return u.user();", -7},
      {"u.SetFood(3); return u.food();", 3},
      {"return u.maxfood();", 5},
      {"u.SetExperience(500); return u.experience();", 500},
      {"return u.level() * 100 + u.inherentlevel();", 101},
      // The class speed stays when the factor changes; the factor answers apart.
      {"u.SetSpeedFactor(50); return u.speed() * 1000 + u.speed_factor();", 50},
      {"u.StartTraining(); if (u.IsTraining()) return 1; return 0;", 1},
      {"u.StartTraining(); u.StopTraining(); if (u.IsTraining()) return 1; return 0;", 0},
      {"u.SetCommanded(true); if (u.GetCommanded()) return 1; return 0;", 1},
      {"u.SetFreedom(true); if (u.HasFreedom()) return 1; return 0;", 1},
      {"u.SetFreedom(true); u.SetFreedom(false); if (u.HasFreedom()) return 1; return 0;", 0},
      {"if (u.IsCursed()) return 1; return 0;", 0},
      {"if (u.IsRanged()) return 1; return 0;", 0},
      {"return max_train_1_level();", g_UnitConstants.maxTrain1Level},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new unit for each row keeps one row's setters from deciding the next row's answer.
    CVXUnit* unit = Footman();
    EXPECT_EQ(Run(c.body, unit), c.expected);
  }
  // The sink gathers over the whole loop, so a single report from any row fails here.
  EXPECT_TRUE(reports.empty());
}

TEST_F(UnitNativesTest, FoodCarriesTheFoodFlagAlong) {
  CVXUnit* unit = Footman();
  (void)Run("u.SetFood(2); return 0;", unit);
  // The flag is read from the unit itself after each script: food 2 must raise it and food 0 must
  // drop it again.
  EXPECT_TRUE(unit->dwFlags & MAPOBJ_CARRIES_FOOD);
  (void)Run("u.SetFood(0); return 0;", unit);
  EXPECT_FALSE(unit->dwFlags & MAPOBJ_CARRIES_FOOD);
}

TEST_F(UnitNativesTest, LevelsClampAndSetTheThresholdExperience) {
  struct Case {
    i32 level;
    i32 expectedLevel;
  };
  // The first two rows lie in range and come back unchanged. 0 and -3 rise to 1, while 5000 and
  // 1000 both end at UNIT_MAX_LEVEL.
  const Case cases[] = {{1, 1}, {5, 5}, {0, 1}, {-3, 1}, {5000, UNIT_MAX_LEVEL}, {1000, UNIT_MAX_LEVEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    CVXUnit* unit = Footman();
    // Starting from an unrelated amount makes the threshold check below meaningful: SetLevel has
    // to replace these 12345 points, not merely leave or add to them.
    unit->SetExperience(12345, true);
    (void)Run("u.SetLevel(" + std::to_string(c.level) + "); return 0;", unit);
    EXPECT_EQ(Run("return u.inherentlevel();", unit), c.expectedLevel);
    EXPECT_EQ(unit->experience, GetExperienceForLevel(c.expectedLevel));
    // The script's level is compared with GetLevel and not with the table, because only the
    // inherent level is what SetLevel is checked to fix.
    EXPECT_EQ(Run("return u.level();", unit), unit->GetLevel());
  }
}

TEST_F(UnitNativesTest, FlagWordsFollowTheirSetters) {
  struct Case {
    const char* body;
    u32 flag;
    bool set;
  };
  // Rows that end in a cleared flag, or in one set again, first move it the other way where
  // needed, so a setter that does nothing can't pass on them.
  const Case cases[] = {
      {"u.SetFeeding(false);", UNITFLAG_FEEDS, false},
      {"u.SetFeeding(false); u.SetFeeding(true);", UNITFLAG_FEEDS, true},
      // The no-feeding flag is the feeds flag turned round.
      {"u.SetNoFeedingFlag(true);", UNITFLAG_FEEDS, false},
      {"u.SetNoFeedingFlag(true); u.SetNoFeedingFlag(false);", UNITFLAG_FEEDS, true},
      {"u.SetNoAIFlag(true);", UNITFLAG_NOAI, true},
      {"u.SetMinimapFlag(true);", UNITFLAG_MINIMAP, true},
      {"u.SetMinimapFlag(true); u.SetMinimapFlag(false);", UNITFLAG_MINIMAP, false},
      {"u.SetNoselectFlag(true);", UNITFLAG_NOSELECT, true},
      {"u.SetCommanded(true);", UNITFLAG_COMMANDED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CVXUnit* unit = Footman();
    (void)Run(std::string(c.body) + " return 0;", unit);
    EXPECT_EQ(unit->HasFlag(c.flag) != 0, c.set);
    // The script's feeds() has to agree with the flag word in every row, including the rows that
    // change some other flag.
    EXPECT_EQ(Run("if (u.feeds()) return 1; return 0;", unit), unit->HasFlag(UNITFLAG_FEEDS) ? 1 : 0);
  }
}

TEST_F(UnitNativesTest, GetFlagsTestsTheMaskAgainstTheSpecialities) {
  CVXUnit* unit = Footman();
  // The rows below need a class that brings specialities along; without any, the spec_mask row
  // would fail for a reason unrelated to GetFlags.
  ASSERT_NE(unit->HasFlag(UNITFLAG_SPEC_MASK), 0u);  // rage and charge from the class
  struct Case {
    const char* mask;
    i32 expected;
  };
  // One shared bit is enough for a yes: spec_mask also covers freedom and bleeding, which this
  // unit lacks. A mask of 0 shares no bit and answers no.
  const Case cases[] = {
      {"spec_mask", 1},     {"spec_rage", 1}, {"spec_charge", 1}, {"spec_freedom", 0}, {"spec_bleeding", 0},
      {"UNITFLAG_NOAI", 0}, {"0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(Run(std::string("if (u.GetFlags(") + c.mask + ")) return 1; return 0;", unit), c.expected);
  }
  (void)Run("u.SetNoAIFlag(true); return 0;", unit);
  // NOAI answered 0 in the table and answers 1 once set, so the test covers flags outside the
  // specialities' names too.
  EXPECT_EQ(Run("if (u.GetFlags(UNITFLAG_NOAI)) return 1; return 0;", unit), 1);
  // Checks the values of the constants as scripts see them: 4096 + 65535 = 69631.
  EXPECT_EQ(Run("return spec_freedom + spec_mask;", unit), 0x1000 + 0xffff);
}

TEST_F(UnitNativesTest, ExperienceModifiersReachPlayersZeroToFifteenOnly) {
  struct Case {
    i32 player;
    i32 readBack;
  };
  // Player numbers just outside both ends, and near the integer limits, must read back 0 even
  // though the script has just tried to store 50.
  const Case cases[] = {{0, 50}, {15, 50}, {-1, 0}, {16, 0}, {INT32_MIN + 1, 0}, {INT32_MAX, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    const std::string p = std::to_string(c.player);
    EXPECT_EQ(
        RunObjIntScript("SetExperienceModifier(" + p + ", 50); return GetExperienceModifier(" + p + ");", HANDLE_NONE),
        c.readBack);
  }
  // The array is inspected directly because reading back through the script would not reveal a
  // write that landed on the wrong player. Only 0 and 15 may hold 50; 1 to 14 must still be 0.
  EXPECT_EQ(players->players[0].expmodifier, 50);
  EXPECT_EQ(players->players[15].expmodifier, 50);
  for (i32 i = 1; i < 15; ++i) EXPECT_EQ(players->players[i].expmodifier, 0) << i;
}

TEST_F(UnitNativesTest, PartySpeechAndUnselectableGoToTheGame) {
  // Puts the logging fake behind g_UnitGame for the length of this test; its log is reached
  // through unitGame.impl.
  TServiceScope<IVXUnitGame, CUnitBldGame> unitGame(g_UnitGame);
  CVXUnit* unit = Footman();
  EXPECT_EQ(Run("u.SetParty(true); if (u.GetParty()) return 1; return 0;", unit), 1);
  EXPECT_EQ(Run("u.SetParty(false); if (u.GetParty()) return 1; return 0;", unit), 0);
  // The AI forgets a unit once, when it becomes unselectable.
  (void)Run("u.SetNoselectFlag(true); u.SetNoselectFlag(true); u.SetNoselectFlag(false); u.Talk(); return 0;", unit);
  EXPECT_EQ(unitGame.impl.calls, (std::vector<std::string>{"party+", "party-", "ai-removed", "talk"}));
}

TEST_F(UnitNativesTest, NoUnitOrADeadOneAnswersTheDefaults) {
  struct Case {
    const char* body;
    i32 expected;
    const char* function;  // named in the report
    bool liveOnly;         // a dead unit answers the default too
  };
  const Case cases[] = {
      {"return u.user();", 0, "Unit::user", false},
      {"return u.food();", 0, "Unit::food", false},
      {"return u.maxfood();", 0, "Unit::maxfood", false},
      {"return u.experience();", 0, "Unit::experience", true},
      {"return u.level();", 1, "Unit::level", false},
      {"return u.inherentlevel();", 1, "Unit::inherentlevel", false},
      {"if (u.feeds()) return 1; return 0;", 0, "Unit::feeds", false},
      {"if (u.GetFlags(spec_mask)) return 1; return 0;", 0, "Unit::GetFlags", false},
      {"x = u.BestTrainingTarget(); if (x.IsValid()) return 1; return 0;", 0, "Unit::BestTrainingTarget", false},
      {"z = u.GetSacrifice(); if (z.IsValid()) return 1; return 0;", 0, "Unit::GetSacrifice", false},
      {"u.SetExperience(700); return 0;", 0, "Unit::SetExperience", true},
      {"u.SetLevel(9); return 0;", 0, "Unit::SetLevel", true},
      {"u.SetUser(5); return 0;", 0, "Unit::SetUser", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Emptied before each run, so that the count of one below belongs to this call alone.
    reports.clear();
    EXPECT_EQ(Run(c.body, nullptr), c.expected);
    // Has to stop the test on a wrong count, since the next check indexes the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              std::string("The function '") + c.function + "' called for an uninitialized or invalid object.");
    if (!c.liveOnly) continue;
    CVXUnit* unit = Footman();
    // 300 is a marker that differs from the default 0 and from the 700 that one row tries to
    // store, so the check after the run can tell them apart.
    unit->SetExperience(300, true);
    unit->Die();
    ASSERT_TRUE(unit->IsDead());
    reports.clear();
    EXPECT_EQ(Run(c.body, unit), c.expected);
    // The getter answered 0 although the unit still holds 300, and the two setters must have left
    // that amount alone.
    EXPECT_EQ(unit->experience, 300);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string("The function '") + c.function + "' called for a dead object.");
  }
}
