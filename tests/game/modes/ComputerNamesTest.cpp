/*
 * Checks how a computer player's name is put together: an index drawn below the people's count
 * picks a key in the "GamePlay" section, and the translated word "AI" follows in brackets. Each
 * test fills the constants, scripts the random draws and compares the finished text. Where names
 * can be refused, the number of draws shows how many tries were made. The marks for used names
 * outlive a single call and the fixture itself, so they are reset on both sides of each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/modes/ComputerPlayerNames.h"
#include "tests/game/modes/ScriptedRandom.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"

namespace {

class ComputerNamesTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    ResetComputerPlayerNames();
  }
  void TearDown() override {
    ResetComputerPlayerNames();
    CurrentFolderTest::TearDown();
  }
  // A failed ASSERT here leaves only this helper; the calling test carries on and fails later on
  // the name.
  void Count(const char* key, i32 count) { ASSERT_EQ(constants.SetInt("GamePlay", key, count), nullptr); }
  void Name(const char* key, const char* name) { ASSERT_EQ(constants.SetString("GamePlay", key, name), nullptr); }
  CHashIni constants{8, 64};
};

TEST_F(ComputerNamesTest, RomanIndexSevenIsRName007WithTheTranslatedWord) {
  Count("RomanNames", 10);
  Name("RName007", "Marcus");
  dir.Write("game.loc.xml", "<t><translationtableentry text=\"AI\" result=\"KI\"/></t>");
  CTranslationTable table;
  ASSERT_EQ(table.Load("game.loc.xml"), nullptr);
  // The global points at a table on this test's stack until it is put back, so nothing in between
  // may return early.
  CTranslationTable* saved = g_GameTranslationTable;
  g_GameTranslationTable = &table;
  TScriptedRandom random({7});
  const std::string name = GetComputerPlayerName(1, random, &constants);
  g_GameTranslationTable = saved;
  EXPECT_EQ(name, "Marcus (KI)");
}

// Each people reads its own count and letter.
TEST_F(ComputerNamesTest, EachPeopleItsOwnList) {
  struct TCase {
    i32 people;
    const char* countKey;
    const char* nameKey;
  };
  const TCase cases[] = {{0, "GaelicNames", "GName002"},
                         {1, "RomanNames", "RName002"},
                         {2, "CarthageNames", "CName002"},
                         {3, "IberianNames", "IName002"}};
  for (const TCase& c : cases) {
    Count(c.countKey, 5);
    // The key doubles as the name, so the result shows which key was read: people 2 with index 2
    // gives "CName002 (AI)".
    Name(c.nameKey, c.nameKey);
  }
  for (const TCase& c : cases) {
    TScriptedRandom random({2});
    EXPECT_EQ(GetComputerPlayerName(c.people, random, &constants), std::string(c.nameKey) + " (AI)");
  }
}

// A used name is drawn again; once all are used, the draw after 256 failed
// ones is taken; a new game frees them.
TEST_F(ComputerNamesTest, UsedNamesAreSkippedUntilNoneIsLeft) {
  Count("GaelicNames", 2);
  Name("GName000", "Brenn");
  Name("GName001", "Ambio");
  TScriptedRandom first({0});
  EXPECT_EQ(GetComputerPlayerName(0, first, &constants), "Brenn (AI)");
  // Index 0 is already taken, so three draws are refused and the fourth, 1, gives the free name.
  TScriptedRandom second({0, 0, 0, 1});
  EXPECT_EQ(GetComputerPlayerName(0, second, &constants), "Ambio (AI)");
  EXPECT_EQ(second.draws, 4);
  // Both names are now taken: 256 refused draws plus the one accepted regardless make 257.
  TScriptedRandom third({1});
  EXPECT_EQ(GetComputerPlayerName(0, third, &constants), "Ambio (AI)");
  EXPECT_EQ(third.draws, 257);
  ResetComputerPlayerNames();
  TScriptedRandom fresh({1});
  EXPECT_EQ(GetComputerPlayerName(0, fresh, &constants), "Ambio (AI)");
  EXPECT_EQ(fresh.draws, 1);
  // Other peoples keep their own flags.
  Count("IberianNames", 2);
  Name("IName000", "Indibil");
  TScriptedRandom iberian({0});
  EXPECT_EQ(GetComputerPlayerName(3, iberian, &constants), "Indibil (AI)");
}

// Indices above 255 cannot be marked: they are drawn again while tries are
// left, and the last draw is taken whatever it is.
TEST_F(ComputerNamesTest, IndicesAboveTheFlagsAreRedrawn) {
  Count("CarthageNames", 400);
  Name("CName300", "Hanno");
  Name("CName012", "Mago");
  // 300 is within the count of 400 but beyond the last flag, 255, so one redraw follows and 12 is
  // taken.
  TScriptedRandom once({300, 12});
  EXPECT_EQ(GetComputerPlayerName(2, once, &constants), "Mago (AI)");
  TScriptedRandom always({300});
  EXPECT_EQ(GetComputerPlayerName(2, always, &constants), "Hanno (AI)");
  EXPECT_EQ(always.draws, 257);
}

// Lists that cannot give a name: the word alone.
TEST_F(ComputerNamesTest, NoListGivesTheWordAlone) {
  Count("RomanNames", 0);
  Count("CarthageNames", -3);
  Count("GaelicNames", 4);  // counted, but GName001 is missing
  struct TCase {
    i32 people;
    const CHashIni* ini;
  };
  // In order: a zero count, a negative one, one never set, a missing name, peoples outside 0 to 3,
  // and no constants at all. The space before the bracket stays even though the name is empty.
  const TCase cases[] = {{1, &constants}, {2, &constants},  {3, &constants}, {0, &constants},
                         {4, &constants}, {-1, &constants}, {0, nullptr}};
  for (const TCase& c : cases) {
    TScriptedRandom random({1});
    EXPECT_EQ(GetComputerPlayerName(c.people, random, c.ini), " (AI)") << c.people;
  }
}

}  // namespace
