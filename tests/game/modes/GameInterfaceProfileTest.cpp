// What a game keeps in the player's profile (the game record of "player.ini",
// the profile used last in "profiles/profiles.ini") and the map scrolling
// settings its panels read.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "game/modes/CVXGame.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/ProfileFolders.h"
#include "game/modes/ScrollSettings.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXGameStats.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"

namespace {

// A record with a value in every field the profile keeps.
TVXGameStats FullRecord() {
  TVXGameStats r;
  r.id = "00112233445566778899AABBCCDDEEFF";
  r.year = 2026;
  r.month = 12;
  r.day = 13;
  r.hour = 23;
  r.minute = 59;
  r.duration = 123456;
  r.mapSize = 7;
  r.multiplayer = 1;
  r.lost = 1;
  r.goldSpent = 4000;
  r.foodSpent = 300;
  r.unitsProduced = 40;
  r.unitsKilled = 12;
  r.unitsLost = 9;
  r.unitsMax = 30;
  r.highestLevel = 5;
  r.highestLevelUnit = "Centurion";
  r.healthSacrificed = 80;
  r.priests = 2;
  r.enemiesCount = 3;
  r.alliesCount = 1;
  r.race = 2;
  r.damageTaken = 900;
  r.damageInflicted = 0xFFFFFFF0u;  // reads back through a signed decimal
  r.playerId = 6;
  r.powerScore = -4;
  r.killHealths = 500;
  r.dieHealths = 600;
  r.AddClassGold("Archer", 300);
  r.AddClassGold("Knight", 900);
  r.AddClassGold("Spearman", 900);
  return r;
}

TEST(GameRecordIni, RoundTripsEveryKept) {
  CHashIni ini(8, 64);
  TVXGameStats record = FullRecord();
  record.WriteIni("game0", ini);
  // The class with the most gold, the first of equals in order.
  EXPECT_EQ(record.favoriteUnit, "Knight");
  EXPECT_STREQ(ini.GetString("game0", "poser_score"), "-4");
  EXPECT_STREQ(ini.GetString("game0", "damage_inflicted"), "-16");
  EXPECT_STREQ(ini.GetString("game0", "favorite"), "Knight");

  TVXGameStats back;
  ASSERT_EQ(back.ReadIni("game0", ini), nullptr);
  EXPECT_EQ(back.favoriteUnit, "Knight");
  CHashIni again(8, 64);
  back.WriteIni("game0", again);
  for (TIniKey* key = ini.GetFirstKey("game0"); key; key = CHashIni::GetNext(key)) {
    const std::string name = CHashIni::GetKeyName(key);
    SCOPED_TRACE(name);
    // The favourite is worked out anew from the gold per class, which the
    // section does not keep.
    if (name == "favorite") {
      EXPECT_STREQ(again.GetString("game0", "favorite"), "");
      continue;
    }
    EXPECT_STREQ(again.GetString("game0", name.c_str()), CHashIni::GetKeyValue(key));
  }
  EXPECT_EQ(back.damageInflicted, 0xFFFFFFF0u);
  EXPECT_EQ(back.powerScore, -4);
  EXPECT_EQ(back.minute, 59);
  // Gold per class is not kept in the record's section.
  EXPECT_TRUE(back.classGold.empty());

  // No gold at all: the key is there, empty.
  TVXGameStats none;
  none.WriteIni("game1", ini);
  EXPECT_STREQ(ini.GetString("game1", "favorite"), "");
}

TEST(GameRecordIni, ReadStopsAtTheFirstBadKey) {
  struct Case {
    const char* name;
    const char* key;    // removed or spoilt
    const char* value;  // null: removed
    TErrorId want;
    u32 killHealths;   // read after "favorite"
    u32 unitsProduced;  // read before "level_max_unit"
  };
  const Case cases[] = {
      {"complete", nullptr, nullptr, nullptr, 500, 40},
      {"no id", "id", nullptr, ERR_UNKNOWN, 0, 0},
      {"no unit name", "level_max_unit", nullptr, ERR_UNKNOWN, 0, 40},
      {"no number", "units_prod", nullptr, ERR_NOTFOUND, 0, 0},
      {"a spoilt number", "units_killed", "12x", ERR_INVALIDFORMAT, 0, 40},
      {"no favourite ends the record early", "favorite", nullptr, nullptr, 0, 40},
      {"hexadecimal", "kill_healths", "0x1F4", nullptr, 500, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHashIni ini(8, 64);
    TVXGameStats record = FullRecord();
    record.WriteIni("game0", ini);
    if (c.key) {
      // A section without the key: everything written but it.
      CHashIni copy(8, 64);
      for (TIniKey* k = ini.GetFirstKey("game0"); k; k = CHashIni::GetNext(k)) {
        const char* name = CHashIni::GetKeyName(k);
        if (std::string(name) != c.key) {
          ASSERT_EQ(copy.SetString("game0", name, CHashIni::GetKeyValue(k)), nullptr);
        } else if (c.value) {
          ASSERT_EQ(copy.SetString("game0", name, c.value), nullptr);
        }
      }
      TVXGameStats back;
      EXPECT_EQ(back.ReadIni("game0", copy), c.want);
      EXPECT_EQ(back.killHealths, c.killHealths);
      EXPECT_EQ(back.unitsProduced, c.unitsProduced);
    } else {
      TVXGameStats back;
      EXPECT_EQ(back.ReadIni("game0", ini), c.want);
      EXPECT_EQ(back.killHealths, c.killHealths);
    }
  }
}

class ProfileFilesTest : public CurrentFolderTest {};

TEST_F(ProfileFilesTest, TheProfileUsedLast) {
  EXPECT_EQ(SaveDefaultProfile(nullptr), ERR_UNKNOWN);
  const TVXProfile bob{"Bob", "profiles/Bob"};
  const TVXProfile ann{"Ann", "profiles/Ann"};
  ASSERT_EQ(SaveDefaultProfile(&bob), nullptr);
  ASSERT_EQ(SaveDefaultProfile(&ann), nullptr);
  std::ifstream file("profiles/profiles.ini");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[]"), std::string::npos) << text;
  CHashIni ini(10, 10);
  ASSERT_EQ(ini.Load("profiles/profiles.ini"), nullptr);
  EXPECT_STREQ(ini.GetString("", "default"), "profiles/Ann");
}

// The end of a game for the local player: its record goes to the current
// profile, except in the editor and in adventures; a game start names the
// profile as the last used.
class ProfileGameTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    ASSERT_EQ(constants.SetInt("VXTIME", "GameSpeed", 1000), nullptr);
    shell.impl.profile = &cleo;
  }
  void TearDown() override {
    CurrentFolderTest::TearDown();
  }
  CHashIni constants{8, 8};
  u32 now = 10000;
  TVXProfile cleo{"Cleo", "profiles/Cleo"};
  TTestGameShellScope shell{g_GameShell};
  world_test::TWorldModeScope worldMode{g_WorldMode};
  TTestGameStepsScope gameSteps{g_GameSteps};
};

TEST_F(ProfileGameTest, TheGameWritesTheProfile) {
  struct Case {
    const char* name;
    u32 editor;
    i32 adventure;
    bool recorded;
  };
  const Case cases[] = {{"a game", 0, 0, true}, {"the editor", 1, 0, false}, {"an adventure", 0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("profiles");
    worldMode.impl.editor = c.editor != 0;
    auto game = MakeTestGame(now, constants);
    TVXGameSingleSettings settings;
    settings.gamedata.startMap = "sample";
    settings.gamedata.adventure = c.adventure;
    ASSERT_EQ(game->Init(settings), nullptr);
    CHashIni last(10, 10);
    ASSERT_EQ(last.Load("profiles/profiles.ini"), nullptr);
    EXPECT_STREQ(last.GetString("", "default"), "profiles/Cleo");

    game->GetStats().GetStatsByIndex(game->GetLocalPlayer()->ID)->unitsKilled = 5;
    RecordLocalGameResult(*game);
    CHashIni profile(8, 64);
    EXPECT_EQ(profile.Load("profiles/Cleo/player.ini") == nullptr, c.recorded);
    if (c.recorded) {
      EXPECT_STREQ(profile.GetString("game0", "units_killed"), "5");
    }
    ASSERT_EQ(game->Close(), nullptr);
  }
}

TEST(ScrollSettings, ReadFromTheConstants) {
  struct Case {
    const char* name;
    const char* stepMax;
    const char* alignment;
    const char* border;
    i32 wantStepMax, wantAlignment, wantBorder;
  };
  const Case cases[] = {
      {"no section: the defaults", nullptr, nullptr, nullptr, 64, 16, 3},
      {"garbage keeps the defaults", "lots", "x4", "wide", 64, 16, 3},
      {"the alignment a multiple of 4", "20", "10", "5", 16, 8, 5},
      {"at least one step of at least 4", "1", "2", "0", 4, 4, 0},
      {"the largest step a multiple of the alignment", "100", "12", "3", 96, 12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHashIni ini(4, 8);
    if (c.stepMax) {
      ASSERT_EQ(ini.SetString("Scroll", "ScrollStepMax", c.stepMax), nullptr);
      ASSERT_EQ(ini.SetString("Scroll", "StepAlignment", c.alignment), nullptr);
      ASSERT_EQ(ini.SetString("Scroll", "BorderWidth", c.border), nullptr);
    }
    TVXScrollSettings settings;
    ReadScrollSettings(&ini, settings);
    EXPECT_EQ(settings.stepMax, c.wantStepMax);
    EXPECT_EQ(settings.alignment, c.wantAlignment);
    EXPECT_EQ(settings.borderWidth, c.wantBorder);
    EXPECT_EQ(settings.refresh, 10);
    EXPECT_EQ(settings.delay, 10);
  }
  // Without a constants file the defaults stand.
  TVXScrollSettings none;
  ReadScrollSettings(nullptr, none);
  EXPECT_EQ(none.stepMax, 64);
}

}  // namespace
