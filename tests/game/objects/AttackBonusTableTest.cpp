// The attack bonus table: rows read from the file, spread to the subclasses
// of both classes, bad rows skipped, unreadable files refused.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/objects/CVXAttackBonusTable.h"
#include "tests/game/objects/TargetTestWorld.h"

namespace target_test {
namespace {

// The targeting classes: TgtThing > Unit > Military > {Footman, Idler,
// Ranged > Archer}, Unit > Animal > {Wolf, Fish}, TgtThing > {Hall, Marker}.
constexpr char BONUS_TEST_FILE[] = R"(<?xml version="1.0"?>
<bonuses>
  <bonus attacker="TgtThing" defender="TgtThing" bonus="70"/>
  <bonus attacker="Archer" defender="Wolf" bonus="150"/>
  <bonus attacker="Unit" defender="Wolf" bonus="80"/>
  <bonus attacker="Military" defender="Animal" bonus="120"/>
  <group>
    <BONUS ATTACKER="Footman" Defender="Hall" bonus="30"/>
  </group>
  <bonus attacker="Archer" defender="Wolf" bonus="999"/>
  <bonus attacker="Ghost" defender="Wolf" bonus="10"/>
  <bonus attacker="Idler" defender="Wolf" bonus="-5"/>
  <bonus attacker="Idler" defender="Hall"/>
  <bonus attacker="archer" defender="Hall" bonus="10"/>
  <row attacker="Idler" defender="Marker" bonus="10"/>
  <bonus attacker="Ranged" defender="Hall" bonus="0"/>
</bonuses>
)";

// One question to the table and the answer expected of it; what is printed when the check fails.
struct TBonusLookup {
  const char* what;
  const char* attacker;
  // The order counts: the attacker's class comes first, and the same two classes swapped round are
  // another pair with an answer of its own.
  const char* defender;
  i32 percent;
};

// Every answer here comes from the rows of BONUS_TEST_FILE. For Military at Wolf, the Unit/Wolf
// row is one step up on the attacker's side and Military/Animal one step up on the defender's, so
// neither is closer; Unit/Wolf stands earlier in the file and its 80 wins over 120.
const TBonusLookup BONUS_LOOKUPS[] = {
    {"a pair's own row", "Archer", "Wolf", 150},
    {"of two rows of one pair the first stays", "Archer", "Wolf", 150},
    {"a row covers its own subclasses", "Footman", "Wolf", 80},
    {"the closer row beats a root row met earlier", "Idler", "Wolf", 80},
    {"equally close rows: the one earlier in the file", "Military", "Wolf", 80},
    {"a row covers subclasses on both sides", "Idler", "Fish", 120},
    {"the row of a pair's own classes beats closer spread rows", "Military", "Animal", 120},
    {"names of elements and attributes ignore case", "Footman", "Hall", 30},
    {"a zero bonus is a row", "Archer", "Hall", 0},
    {"the root row covers what nothing closer does", "Wolf", "Footman", 70},
    {"the root row covers the root pair", "TgtThing", "TgtThing", 70},
    {"an element of another name is no row", "Idler", "Marker", 70},
};

TEST_F(TargetWorldTest, BonusRowsSpreadToSubclassesAndTheCloserRowWins) {
  CVXAttackBonusTable table;
  // LoadText answers nullptr on success, otherwise an error.
  ASSERT_EQ(table.LoadText(BONUS_TEST_FILE, *classes), nullptr);
  // Unknown classes (a class name's case counts), a negative or missing
  // bonus, a repeated pair and other elements gave no rows.
  EXPECT_EQ(table.GetRows().size(), 6u);
  for (const TBonusLookup& c : BONUS_LOOKUPS) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(table.GetClassBonus(classes->FindClass(c.attacker), classes->FindClass(c.defender)), c.percent);
  }
  // Objects answer their classes' pair.
  CVXScriptObj* archer = Make("Archer", 0, {1000, 1000});
  CVXScriptObj* wolf = Make("Wolf", 1, {1100, 1000});
  EXPECT_EQ(table.GetBonus(*archer, *wolf), 150);
  // The pair turned round finds no row of its own: Archer/Wolf does not work backwards, so only
  // the root row covers it and gives 70.
  EXPECT_EQ(table.GetBonus(*wolf, *archer), 70);
}

// Without a root row some pairs stay uncovered. A row spreads downwards only: Archer/Animal
// reaches neither the parent classes Ranged and Unit nor Footman on another branch.
TEST_F(TargetWorldTest, BonusPairsNoRowCoversAnswer100) {
  CVXAttackBonusTable table;
  ASSERT_EQ(table.LoadText(R"(<b><bonus attacker="Archer" defender="Animal" bonus="150"/></b>)", *classes), nullptr);
  struct TBonusMiss {
    const char* attacker;
    const char* defender;
  };
  for (const TBonusMiss& c : {TBonusMiss{"Wolf", "Archer"}, TBonusMiss{"Ranged", "Wolf"}, TBonusMiss{"Archer", "Unit"},
                              TBonusMiss{"Footman", "Wolf"}}) {
    SCOPED_TRACE(std::string(c.attacker) + " at " + c.defender);
    EXPECT_EQ(table.GetClassBonus(classes->FindClass(c.attacker), classes->FindClass(c.defender)),
              ATTACK_BONUS_NONE);
  }
  // Fish lies below Animal, so the single row does reach this pair.
  EXPECT_EQ(table.GetClassBonus(classes->FindClass("Archer"), classes->FindClass("Fish")), 150);
  // A null attacker class is allowed and answers as an uncovered pair does.
  EXPECT_EQ(table.GetClassBonus(nullptr, classes->FindClass("Fish")), ATTACK_BONUS_NONE);
}

// A failed load must not leave old rows or half of the new ones behind. Each case first fills the
// table, so that the emptiness checked afterwards comes from the failed load and not from a table
// that was never filled.
TEST_F(TargetWorldTest, UnreadableBonusFilesLeaveTheTableEmpty) {
  CVXAttackBonusTable table;
  const char* good = R"(<b><bonus attacker="Archer" defender="Wolf" bonus="150"/></b>)";
  struct TBonusBadFile {
    const char* what;
    const char* text;
  };
  // In the first text a complete, valid row comes before the mismatched tag, so a reader that kept
  // rows as it met them would leave one pair behind.
  const TBonusBadFile cases[] = {
      {"rows before a parse error", R"(<b><bonus attacker="Archer" defender="Wolf" bonus="150"/><bonus></b>)"},
      {"no element at all", ""},
  };
  for (const TBonusBadFile& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(table.LoadText(good, *classes), nullptr);
    ASSERT_GT(table.GetPairCount(), 0u);
    EXPECT_NE(table.LoadText(c.text, *classes), nullptr);
    // The spread pairs and the rows read are counted apart, and both have to be gone.
    EXPECT_EQ(table.GetPairCount(), 0u);
    EXPECT_TRUE(table.GetRows().empty());
  }
  // A missing file: the game's table is emptied and the error answered.
  ASSERT_EQ(g_AttackBonusTable.LoadText(good, *classes), nullptr);
  EXPECT_NE(LoadAttackBonusTable("data/no-such-bonus.xml"), nullptr);
  EXPECT_EQ(g_AttackBonusTable.GetPairCount(), 0u);
  // The game's file read through the running registry.
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the load below opens the file.
    std::ofstream(std::filesystem::path(dir->Path()) / "bonus-test.xml") << good;
  }
  ASSERT_EQ(LoadAttackBonusTable("bonus-test.xml"), nullptr);
  EXPECT_EQ(g_AttackBonusTable.GetClassBonus(classes->FindClass("Archer"), classes->FindClass("Wolf")), 150);
  // The game's table is a global that outlives this test, so its row is dropped here rather than
  // left to later tests.
  g_AttackBonusTable.Clear();
}

}  // namespace
}  // namespace target_test
