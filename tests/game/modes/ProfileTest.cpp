// Player profiles: the summary of their games and its ranks, "player.ini"
// written and read back, the check of its game sections, the folders below
// "profiles/" and the profile a start opens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/ProfileFolders.h"
#include "game/modes/ProfileSummary.h"
#include "game/modes/TVXGameStats.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

namespace fs = std::filesystem;

// Binary, so that comparisons are byte for byte. A file that cannot be opened gives an empty text
// and no error.
std::string ProfileFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteProfileText(const std::string& path, const std::string& text) {
  // The path needs a folder part; missing parents are made, and an existing file is overwritten.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The section again without the key (it moves to the end of the file).
void DropProfileKey(CHashIni& ini, const char* section, const char* key) {
  // Names and values are copied out first, because deleting the section takes the keys being
  // walked with it. The other keys return in their old order and with their text unchanged.
  std::vector<std::pair<std::string, std::string>> keep;
  for (TIniKey* k = ini.GetFirstKey(section); k; k = CHashIni::GetNext(k)) {
    if (std::string(CHashIni::GetKeyName(k)) != key) keep.emplace_back(CHashIni::GetKeyName(k), CHashIni::GetKeyValue(k));
  }
  ASSERT_EQ(ini.DeleteSection(section), nullptr);
  for (const auto& [name, value] : keep) ASSERT_EQ(ini.SetString(section, name.c_str(), value.c_str()), nullptr);
}

// A finished game: rating (killHealths 0, damage 0) 10 unless damage is given.
TVXGameStats ProfileGame(const char* id, bool multiplayer, bool lost, i32 race) {
  // Callers change single fields afterwards; what is not set here keeps the default of
  // TVXGameStats. The id is what tells one game from another when it is added to a profile.
  TVXGameStats r;
  r.id = id;
  r.year = 2026;
  r.month = 12;
  r.day = 15;
  r.multiplayer = multiplayer ? 1 : 0;
  r.lost = lost ? 1 : 0;
  r.race = race;
  r.duration = 1800000;
  r.goldSpent = 1000;
  r.foodSpent = 50;
  r.unitsKilled = 3;
  r.unitsLost = 2;
  r.unitsMax = 12;
  r.highestLevel = 2;
  r.highestLevelUnit = "Archer";
  return r;
}

// Rank constants: "RanksCount" and points per rank, names "Rank0"...
void SetRanks(CHashIni& constants, const std::vector<i32>& points) {
  // Called again on the same constants, this overwrites the earlier table. The count says how many
  // of the numbered keys belong to it.
  ASSERT_EQ(constants.SetInt("Ranks", "RanksCount", static_cast<i32>(points.size())), nullptr);
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(constants.SetInt("Ranks", ("RankPoints" + std::to_string(i)).c_str(), points[i]), nullptr);
    ASSERT_EQ(constants.SetString("Ranks", ("RankName" + std::to_string(i)).c_str(), ("Rank" + std::to_string(i)).c_str()),
              nullptr);
  }
}

// A game section as a hand or another writer may have left it: keys in any
// order and letter case, one given twice, one that does not parse, the keys
// after "favorite" when it is missing.
TEST(GameSectionRead, KeysInAnyOrderTheLaterOfTwoAndTheRequiredOnes) {
  const std::vector<std::pair<std::string, std::string>> written = {
      {"id", "00AB"},        {"year", "2004"},        {"month", "7"},          {"day", "9"},
      {"hour", "21"},        {"minute", "5"},         {"duration", "3600000"}, {"mapsize", "2"},
      {"multi", "1"},        {"lost", "0"},           {"gold", "1200"},        {"food", "300"},
      {"units_prod", "40"},  {"units_killed", "12"},  {"units_lost", "8"},     {"units_max", "55"},
      {"level_max", "4"},    {"level_max_unit", "Knight"}, {"health_sacr", "90"}, {"priests", "2"},
      {"favorite", "Archer"}, {"enemies", "3"},       {"allies", "1"},         {"race", "2"},
      {"damage_taken", "700"}, {"damage_inflicted", "950"}, {"player_id", "1"}, {"poser_score", "66"},
      {"kill_healths", "5"}, {"die_healths", "6"}};
  // Each shape changes the written keys in one way, so that a wrong result points to one rule of
  // the reader.
  enum class EShape { WRITTEN, REVERSED, UPPER_CASE, GOLD_TWICE, NO_FAVORITE, BAD_NUMBER, NO_GOLD };
  struct Case {
    const char* name;
    EShape shape;
    TErrorId want;
    u32 wantGold;
    u32 wantEnemies;  // a key after "favorite"
  };
  const Case cases[] = {
      {"as written", EShape::WRITTEN, nullptr, 1200, 3},
      {"reversed", EShape::REVERSED, nullptr, 1200, 3},
      {"upper-case names", EShape::UPPER_CASE, nullptr, 1200, 3},
      {"a key twice: the later one", EShape::GOLD_TWICE, nullptr, 77, 3},
      {"no favorite: the keys after it are not read", EShape::NO_FAVORITE, nullptr, 1200, 0},
      {"a number that does not parse", EShape::BAD_NUMBER, ERR_INVALIDFORMAT, 0, 0},
      {"a required number missing", EShape::NO_GOLD, ERR_NOTFOUND, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each row, since the loop below changes names and values in place.
    auto keys = written;
    if (c.shape == EShape::REVERSED) std::reverse(keys.begin(), keys.end());
    CHashIni ini(8, 64);
    for (auto& [key, value] : keys) {
      if (c.shape == EShape::UPPER_CASE) {
        for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      if (c.shape == EShape::NO_FAVORITE && key == "favorite") continue;
      if (c.shape == EShape::NO_GOLD && key == "gold") continue;
      if (c.shape == EShape::BAD_NUMBER && key == "gold") value = "12x";
      ASSERT_EQ(ini.AddKey("game0", key.c_str(), value.c_str(), "", nullptr), nullptr);
    }
    if (c.shape == EShape::GOLD_TWICE) {
      // AddKey appends a second key where SetString would replace the first. The spelling "Gold"
      // also shows that names match without regard to case: the reader takes 77, not 1200.
      ASSERT_EQ(ini.AddKey("game0", "Gold", "77", "", nullptr), nullptr);
    }
    TVXGameStats record;
    EXPECT_EQ(record.ReadIni("game0", ini), c.want);
    // After an error the content of the record is left open, so nothing more is checked.
    if (c.want) continue;
    EXPECT_EQ(record.goldSpent, c.wantGold);
    EXPECT_EQ(record.enemiesCount, c.wantEnemies);
    EXPECT_EQ(record.id, "00AB");
    EXPECT_EQ(record.year, 2004);
    EXPECT_EQ(record.multiplayer, 1);
    EXPECT_EQ(record.highestLevelUnit, "Knight");
    // "After" means the order in which the reader asks for keys, not their order in the file: the
    // reversed section has "enemies" below "favorite" in the reading order but above it in the
    // file, and still reads whole. Without "favorite" the reading stops there without an error,
    // and the later numbers stay 0.
    EXPECT_EQ(record.favoriteUnit, c.shape == EShape::NO_FAVORITE ? "" : "Archer");
    EXPECT_EQ(record.dieHealths, c.shape == EShape::NO_FAVORITE ? 0u : 6u);
  }
}

TEST(ProfileSummaryLoad, NoGameSections) {
  CHashIni file(8, 8), constants(4, 16);
  SetRanks(constants, {0, 100});
  TVXProfileSummary summary;
  ASSERT_EQ(summary.Load(file, &constants), nullptr);
  EXPECT_EQ(summary.valid, 1);
  EXPECT_EQ(summary.Games(), 0u);
  // Without games there is nothing to take a share of: the percentages read 100, and -1 stands for
  // no favourite nation.
  EXPECT_EQ(summary.singleWinPercent, 100u);
  EXPECT_EQ(summary.multiWinPercent, 100u);
  EXPECT_EQ(summary.favoriteNation, -1);
  EXPECT_EQ(summary.favoriteNationPercent, 100u);
  EXPECT_EQ(summary.checkValue, TVXProfileSummary::CHECK_SEED);
  // The average 0 reaches rank 0 at 0 points, nothing above.
  EXPECT_EQ(summary.rankName, "Rank0");
  // The second table asks 1 point for rank 0, which the average 0 does not reach. The name from
  // the load before must be cleared, not kept.
  SetRanks(constants, {1, 100});
  ASSERT_EQ(summary.Load(file, &constants), nullptr);
  EXPECT_EQ(summary.rankName, "");
}

TEST(ProfileSummaryLoad, RanksByAverageRating) {
  struct Case {
    const char* name;
    u32 damageInflicted;  // rating = (damage + 1000) * 100 / 10000
    const char* want;
  };
  // Ratings 150, 200 and 10 over ranks at 0, 100, 200 (a 20 in the middle
  // stops the walk at rank 0 for the last).
  const Case cases[] = {{"150 reaches rank 1", 14000, "Rank1"},
                        {"200 reaches rank 2", 19000, "Rank2"},
                        {"below rank 0's points: no rank", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHashIni file(8, 64), constants(4, 16);
    // Damage 14000 gives 15000 * 100 / 10000 = 150, past 100 but short of 200. Damage 19000 gives
    // exactly 200, and equal points are enough. Damage 0 gives 10, below the 20 this row sets for
    // rank 0, so the ranks above are not reached either.
    SetRanks(constants, {c.damageInflicted ? 0 : 20, 100, 200});
    TVXGameStats game = ProfileGame("A", false, false, 0);
    game.damageInflicted = c.damageInflicted;
    game.WriteIni("game0", file);
    TVXProfileSummary summary;
    ASSERT_EQ(summary.Load(file, &constants), nullptr);
    EXPECT_EQ(summary.rankName, c.want);
  }
  // No rank table, or a count of 0: no rank and no error.
  CHashIni file(8, 64), empty(4, 4), zero(4, 4);
  // The count is there but names no ranks, which must act like a missing table.
  ASSERT_EQ(zero.SetInt("Ranks", "RanksCount", 0), nullptr);
  TVXProfileSummary summary;
  ASSERT_EQ(summary.Load(file, &empty), nullptr);
  EXPECT_EQ(summary.rankName, "");
  ASSERT_EQ(summary.Load(file, &zero), nullptr);
  EXPECT_EQ(summary.rankName, "");
}

TEST(ProfileSummaryLoad, TheShippedRanks) {
  CHashIni constants(64, 256);
  // Loading the INI file by path needs the file system and its service, but just for this one
  // file; the rows below work in memory.
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  const std::string path = SourceDir() + "/content/packs/data/data/Const.ini";
  ASSERT_EQ(constants.Load(path.c_str()), nullptr);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  // The ratings are 10, 25, 150 and 910. The last two share a name, as there is no rank above to
  // reach.
  const struct {
    u32 damageInflicted;
    const char* want;
  } cases[] = {{0, "Recruit"}, {1500, "Warrior"}, {14000, "Warlord"}, {90000, "Warlord"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    CHashIni file(8, 64);
    TVXGameStats game = ProfileGame("A", false, false, 0);
    game.damageInflicted = c.damageInflicted;
    game.WriteIni("game0", file);
    TVXProfileSummary summary;
    ASSERT_EQ(summary.Load(file, &constants), nullptr);
    EXPECT_EQ(summary.rankName, c.want);
  }
}

TEST(ProfileSummaryLoad, CountsTheGames) {
  // Sections 0, 1 and 3: the gap ends the list, so two games count.
  CHashIni file(8, 64);
  // First and second differ in kind, result and nation, so that the counts for single and
  // multiplayer games cannot be mixed up unnoticed.
  TVXGameStats first = ProfileGame("A", false, true, 1);
  first.highestLevel = 5;
  first.highestLevelUnit = "Knight";
  first.WriteIni("game0", file);
  TVXGameStats second = ProfileGame("B", true, false, 0);
  second.highestLevel = 5;
  second.highestLevelUnit = "Druid";  // equal level: the first game's unit stays
  second.unitsMax = 40;
  second.WriteIni("game1", file);
  // Lies behind the gap at "game2"; were it read, the single games, the sums and the nations would
  // all come out higher.
  ProfileGame("D", false, false, 3).WriteIni("game3", file);
  TVXProfileSummary summary;
  ASSERT_EQ(summary.Load(file, nullptr), nullptr);
  EXPECT_EQ(summary.singleGames, 1u);
  EXPECT_EQ(summary.multiGames, 1u);
  EXPECT_EQ(summary.singleWinPercent, 0u);  // the one single game was lost
  EXPECT_EQ(summary.multiWinPercent, 100u);
  EXPECT_EQ(summary.totalDuration, 3600000u);
  // Both games rate 10, and the sum is kept rather than the average.
  EXPECT_EQ(summary.ratingSum, 20u);
  EXPECT_EQ(summary.totalGold, 2000u);
  EXPECT_EQ(summary.totalKilled, 6u);
  EXPECT_EQ(summary.bestUnit, "Knight");
  EXPECT_EQ(summary.highestLevel, 5u);
  EXPECT_EQ(summary.maxUnits, 40);
  // Nations 1 and 0 once each: the lower index is the favourite, at 50%.
  EXPECT_EQ(summary.favoriteNation, 0);
  EXPECT_EQ(summary.favoriteNationPercent, 50u);
}

TEST(ProfileSummaryLoad, EachSectionStandsAlone) {
  CHashIni file(8, 64);
  TVXGameStats first = ProfileGame("A", false, false, 7);  // a race outside 0..4 counts for no nation
  first.unitsKilled = 0xFFFFFFFFu;                          // written as -1, read back whole
  first.duration = 0xFFFFFFFFu;
  // Goes through the signed text form: 0xFFFFFFFF must come back as the same unsigned value, not
  // as -1 added to the sum.
  first.WriteIni("game0", file);
  TVXGameStats second = ProfileGame("B", false, false, 2);
  second.unitsKilled = 0xFFFFFFFFu;
  second.duration = 0xFFFFFFFFu;
  second.WriteIni("game1", file);
  // The second section ends at a missing "favorite": its later keys are not
  // read, and they must not be the first section's.
  DropProfileKey(file, "game1", "favorite");
  TVXProfileSummary summary;
  ASSERT_EQ(summary.Load(file, nullptr), nullptr);
  // 8589934590 does not fit into 32 bits, so the totals have to be added up in 64.
  EXPECT_EQ(summary.totalKilled, 2 * u64{0xFFFFFFFFu});
  EXPECT_EQ(summary.totalDuration, 2 * u64{0xFFFFFFFFu});
  // "race" of the second section was not read: no nation counts.
  EXPECT_EQ(summary.favoriteNation, -1);

  // A section that does not read ends the load with its error.
  DropProfileKey(file, "game0", "gold");
  // The same summary loaded well a moment ago; the failed load must also take its valid mark away.
  EXPECT_EQ(summary.Load(file, nullptr), ERR_NOTFOUND);
  EXPECT_EQ(summary.valid, 0);
}

TEST(ProfileSummaryLoad, EveryStoredValueChangesTheCheck) {
  CHashIni file(8, 64);
  TVXGameStats game = ProfileGame("00112233445566778899AABBCCDDEEFF", true, true, 3);
  // Gives the "favorite" key a value, so that it too is worth editing below.
  game.AddClassGold("Archer", 10);
  game.WriteIni("game0", file);
  ProfileGame("FFEEDDCCBBAA99887766554433221100", false, false, 1).WriteIni("game1", file);
  TVXProfileSummary base;
  // The check of the unchanged file, which each edit below is compared with.
  ASSERT_EQ(base.Load(file, nullptr), nullptr);
  std::vector<std::pair<std::string, std::string>> keys;
  for (TIniKey* key = file.GetFirstKey("game0"); key; key = CHashIni::GetNext(key)) {
    keys.emplace_back(CHashIni::GetKeyName(key), CHashIni::GetKeyValue(key));
  }
  for (const auto& [name, value] : keys) {
    SCOPED_TRACE(name);
    // The edit must be one the reader notices. Text gets a letter more and a number goes up by
    // one, but a flag has to flip: 1 raised to 2 would still read as 1 and leave the check as it
    // was.
    const bool text = name == "id" || name == "level_max_unit" || name == "favorite";
    const bool flag = name == "multi" || name == "lost";  // any number but 0 reads as 1
    const std::string edited =
        text ? value + "x" : flag ? (value == "0" ? "1" : "0") : std::to_string(std::stoll(value) + 1);
    ASSERT_EQ(file.SetString("game0", name.c_str(), edited.c_str()), nullptr);
    TVXProfileSummary summary;
    ASSERT_EQ(summary.Load(file, nullptr), nullptr);
    EXPECT_NE(summary.checkValue, base.checkValue);
    // Puts the old value back, so the next round again differs from the base in one key.
    ASSERT_EQ(file.SetString("game0", name.c_str(), value.c_str()), nullptr);
  }
  // The sections swapped, or one fewer.
  CHashIni swapped(8, 64);
  // The same two games in the other order: the check depends on the position of a section, not
  // just on its content.
  ProfileGame("FFEEDDCCBBAA99887766554433221100", false, false, 1).WriteIni("game0", swapped);
  game.WriteIni("game1", swapped);
  TVXProfileSummary other;
  ASSERT_EQ(other.Load(swapped, nullptr), nullptr);
  EXPECT_NE(other.checkValue, base.checkValue);
  ASSERT_EQ(file.DeleteSection("game1"), nullptr);
  ASSERT_EQ(other.Load(file, nullptr), nullptr);
  EXPECT_NE(other.checkValue, base.checkValue);
}

// A folder of its own with the classes the profiles' gold names.
class ProfileFolderTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // The log is switched off for the test and its old state kept, since the switch is shared by
    // the whole program.
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    // The registry belongs to the fixture; TearDown clears the global pointer before the member is
    // destroyed.
    g_SCRegistry = &classes;
    // Gold totals of a profile are kept for registered classes, so tests may count on these three
    // names and on no others.
    for (const char* name : {"Archer", "Knight", "Druid"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      classes.AddClass(std::move(c));
    }
  }
  void TearDown() override {
    g_SCRegistry = nullptr;
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }
  // A profile of that name in "profiles/<folder>" with the games given.
  std::unique_ptr<TVXProfile> MakeProfile(const char* name, const char* folder, std::vector<TVXGameStats> games) {
    auto profile = std::make_unique<TVXProfile>(name, std::string("profiles/") + folder);
    // Puts "player.ini" on disk before the first game is added, because AddGame reads that file.
    EXPECT_EQ(profile->Save(), nullptr);
    for (TVXGameStats& game : games) {
      EXPECT_EQ(profile->AddGame(game), nullptr);
      // Saved after each game, as after a real one; the next AddGame starts from the file.
      EXPECT_EQ(profile->Save(), nullptr);
    }
    return profile;
  }
  CVXSCRegistry classes;
  u32 savedLog = 0;
};

TEST_F(ProfileFolderTest, WrittenReadAndWrittenAgain) {
  // Within the first game Knight leads with 700 to 500. Over both games Archer leads with 500 +
  // 300 = 800. The favourite of a game and that of the profile therefore differ, and the checks
  // below tell them apart.
  TVXGameStats won = ProfileGame("00000000000000000000000000000001", false, false, 1);
  won.AddClassGold("Archer", 500);
  won.AddClassGold("Knight", 700);
  TVXGameStats lost = ProfileGame("00000000000000000000000000000002", true, true, 1);
  lost.AddClassGold("Archer", 300);
  auto profile = MakeProfile("Ann Lee", "Ann Lee", {won, lost});
  EXPECT_EQ(profile->games, 2u);
  std::string unit;
  EXPECT_EQ(profile->GetFavoriteUnit(unit), 800u);
  EXPECT_EQ(unit, "Archer");

  const std::string path = "profiles/Ann Lee/player.ini";
  const std::string written = ProfileFileText(path);
  TVXProfile back;
  ASSERT_EQ(back.Load("profiles/Ann Lee"), nullptr);
  EXPECT_EQ(back.name, "Ann Lee");
  EXPECT_EQ(back.summary.singleGames, 1u);
  EXPECT_EQ(back.summary.multiWinPercent, 0u);
  EXPECT_EQ(back.favoriteUnitName, "Archer");
  // A load followed by a save must not change a byte: neither the order of sections and keys nor
  // the form of the numbers may drift.
  ASSERT_EQ(back.Save(), nullptr);
  EXPECT_EQ(ProfileFileText(path), written);

  CHashIni ini(16, 64);
  ASSERT_EQ(ini.Load(path.c_str()), nullptr);
  EXPECT_STREQ(ini.GetString("favmap", "Archer"), "800");
  EXPECT_STREQ(ini.GetString("favmap", "Knight"), "700");
  EXPECT_STREQ(ini.GetString("game0", "favorite"), "Knight");
}

TEST_F(ProfileFolderTest, AGameEndingTwiceKeepsOneSection) {
  TVXGameStats game = ProfileGame("00000000000000000000000000000001", false, false, 0);
  auto profile = MakeProfile("Bob", "Bob", {game});
  game.unitsKilled = 77;  // the saved game played on and ended again
  // The id is the same, so the section of the first ending is replaced and the number of games
  // stays 1.
  ASSERT_EQ(profile->AddGame(game), nullptr);
  ASSERT_EQ(profile->Save(), nullptr);
  EXPECT_EQ(profile->games, 1u);
  TVXProfile back;
  ASSERT_EQ(back.Load("profiles/Bob"), nullptr);
  EXPECT_EQ(back.summary.totalKilled, 77u);
  // Gold per class the registry does not know, or that is no plain number,
  // is dropped from "favmap".
  CHashIni ini(16, 64);
  ASSERT_EQ(ini.Load("profiles/Bob/player.ini"), nullptr);
  ASSERT_EQ(ini.SetString("favmap", "Dragon", "5000"), nullptr);
  ASSERT_EQ(ini.SetString("favmap", "Knight", "12x"), nullptr);
  ASSERT_EQ(ini.SetString("favmap", "Druid", "40"), nullptr);
  ASSERT_EQ(ini.Save("profiles/Bob/player.ini"), nullptr);
  TVXGameStats next = ProfileGame("00000000000000000000000000000002", false, false, 0);
  next.AddClassGold("Archer", 30);
  ASSERT_EQ(back.AddGame(next), nullptr);
  // Dragon is not registered and Knight's value does not parse, so both go. Druid's 40 stays and
  // beats the 30 that the new game adds for Archer.
  EXPECT_EQ(back.classGoldTotals, (std::map<std::string, u32>{{"Archer", 30}, {"Druid", 40}}));
  EXPECT_EQ(back.favoriteUnitName, "Druid");
  EXPECT_EQ(back.games, 2u);
}

TEST_F(ProfileFolderTest, ADamagedProfileIsRefusedAndLeftAlone) {
  auto profile = MakeProfile("Cleo", "Cleo",
                             {ProfileGame("00000000000000000000000000000001", false, false, 0),
                              ProfileGame("00000000000000000000000000000002", false, true, 2)});
  const std::string path = "profiles/Cleo/player.ini";
  const std::string good = ProfileFileText(path);
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;  // null: the key goes
    TErrorId want;
  };
  // Three kinds of refusal: a value that does not parse gives ERR_INVALIDFORMAT, a missing number
  // of a game gives ERR_NOTFOUND, and the other rows give ERR_UNKNOWN. Among these are values that
  // read well but no longer agree with the stored count or check value.
  const Case cases[] = {
      {"a count edited by hand", "game1", "units_killed", "99", ERR_UNKNOWN},
      {"the game count changed", "Player", "games", "3", ERR_UNKNOWN},
      {"the check value changed", "Player", "hash", "12345", ERR_UNKNOWN},
      {"a game's id missing", "game0", "id", nullptr, ERR_UNKNOWN},
      {"a number missing", "game0", "gold", nullptr, ERR_NOTFOUND},
      {"a number spoilt", "game1", "food", "5o", ERR_INVALIDFORMAT},
      {"no name", "Player", "name", nullptr, ERR_UNKNOWN},
      {"no favourite unit", "Player", "fav", nullptr, ERR_UNKNOWN},
      {"a colour spoilt", "Player", "color", "red", ERR_INVALIDFORMAT},
      {"a game section deleted", "game1", nullptr, nullptr, ERR_UNKNOWN},
      {"a slot order out of range", "Player", "indexmap", "01234568", ERR_INVALIDFORMAT},
      {"strengths for three slots", "Player", "difficulties", "012", ERR_INVALIDFORMAT},
      {"a control that is no digit", "Player", "control", "0123x444", ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row from the good file, so the damage of one row does not add to the next.
    WriteProfileText(path, good);
    CHashIni ini(16, 64);
    ASSERT_EQ(ini.Load(path.c_str()), nullptr);
    if (!c.key) {
      ASSERT_EQ(ini.DeleteSection(c.section), nullptr);
    } else if (!c.value) {
      DropProfileKey(ini, c.section, c.key);
    } else {
      ASSERT_EQ(ini.SetString(c.section, c.key, c.value), nullptr);
    }
    ASSERT_EQ(ini.Save(path.c_str()), nullptr);
    // Taken after the edit is saved, so that the comparison below sees writes by the profile code
    // and not the rewriting done here.
    const std::string damaged = ProfileFileText(path);
    TVXProfile back;
    EXPECT_EQ(back.Load("profiles/Cleo"), c.want);
    // The list leaves it out; nothing writes to it.
    TVXProfileList list;
    // The scan reports ERR_UNKNOWN for each kind of damage, whatever error the load itself gave.
    EXPECT_EQ(list.Scan(), ERR_UNKNOWN);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ProfileFileText(path), damaged);
  }
}

TEST_F(ProfileFolderTest, SavingReplacesTheFileWhole) {
  auto profile = MakeProfile("Dan", "Dan", {ProfileGame("00000000000000000000000000000001", false, false, 0)});
  const std::string path = "profiles/Dan/player.ini";
  // A file left read-only is written anyway and stays writable.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // A changed name, so that the save has something new to write over the read-only file.
  profile->name = "Daniel";
  ASSERT_EQ(profile->Save(), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // Holds the name "Daniel". If a failing save below wrote even in part, "Danny" or a cut-off file
  // would show.
  const std::string before = ProfileFileText(path);

  // Behind a service that runs out of room, a save and a game fail and the
  // file keeps its bytes.
  const std::string root = (fs::current_path() / "full").string();
  fs::create_directories(root + "/Dan");
  // Copied before the failing service takes the folder over, so the copy itself is complete.
  fs::copy_file(path, root + "/Dan/player.ini");
  CFailingFileService* full = CFailingFileService::Register(root);
  ASSERT_NE(full, nullptr);
  // Room for 40 is far less than a profile needs, so the writing breaks off midway and not at the
  // opening.
  full->SetBudget(40);
  profile->name = "Danny";
  EXPECT_NE(profile->Save((root + "/Dan").c_str()), nullptr);
  TVXGameStats game = ProfileGame("00000000000000000000000000000002", false, false, 0);
  EXPECT_NE(profile->AddGame(game), nullptr);
  // Both the save and the added game must leave the old file in place until the new one is
  // complete.
  EXPECT_EQ(ProfileFileText(root + "/Dan/player.ini"), before);
}

// Profiles the program wrote, kept in tests/fixtures/profile (ZV_WRITE_FIXTURES=1
// writes them anew): each loads to its summary and saves to the same bytes.
TEST_F(ProfileFolderTest, StoredProfilesLoadAndSaveTheSameBytes) {
  const std::string fixtures = FixtureDir() + "/profile";
  // This branch renews "zero" and "one" alone. The other two folders hold damaged files, which a
  // save could not produce, and stay as they are.
  if (std::getenv("ZV_WRITE_FIXTURES")) {
    (void)MakeProfile("Zero", "zero", {});
    TVXGameStats game = ProfileGame("0123456789ABCDEF0123456789ABCDEF", false, true, 2);
    game.AddClassGold("Knight", 900);
    (void)MakeProfile("One", "one", {game});
    for (const char* name : {"zero", "one"}) {
      fs::create_directories(fixtures + "/" + name);
      fs::copy_file(std::string("profiles/") + name + "/player.ini", fixtures + "/" + name + "/player.ini",
                    fs::copy_options::overwrite_existing);
    }
  }
  struct Case {
    const char* folder;
    TErrorId want;
    u32 games;
    u32 singleWinPercent;
    const char* favorite;
  };
  // The first two rows load: no games gives 100 percent, one lost single game gives 0. The damaged
  // ones must be refused, so their numbers are not looked at.
  const Case cases[] = {{"zero", nullptr, 0, 100, ""},
                        {"one", nullptr, 1, 0, "Knight"},
                        {"edited-count", ERR_UNKNOWN, 0, 0, ""},
                        {"no-name", ERR_UNKNOWN, 0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string source = fixtures + "/" + c.folder + "/player.ini";
    const std::string stored = ProfileFileText(source);
    // A missing fixture reads as an empty text; without this stop it would look like a profile
    // that fails to load.
    ASSERT_FALSE(stored.empty()) << source;
    const std::string folder = std::string("profiles/") + c.folder;
    // The profile works on a copy in the test's own folder, so saving it cannot touch the stored
    // file.
    WriteProfileText(folder + "/player.ini", stored);
    TVXProfile profile;
    ASSERT_EQ(profile.Load(folder.c_str()), c.want);
    if (c.want) continue;
    EXPECT_EQ(profile.games, c.games);
    EXPECT_EQ(profile.summary.singleWinPercent, c.singleWinPercent);
    EXPECT_EQ(profile.favoriteUnitName, c.favorite);
    ASSERT_EQ(profile.Save(), nullptr);
    // Fails as soon as the written form changes, even if old files still load: the stored bytes
    // are the format.
    EXPECT_EQ(ProfileFileText(folder + "/player.ini"), stored);
  }
}

TEST_F(ProfileFolderTest, AThousandGames) {
  // Written as AddGame writes them, without a thousand saves.
  TVXProfile profile("Many", "profiles/Many");
  ASSERT_EQ(profile.Save(), nullptr);
  CHashIni ini(1000, 100);
  ASSERT_EQ(ini.Load("profiles/Many/player.ini"), nullptr);
  for (u32 n = 0; n < 1000; ++n) {
    // Pads the number with zeros on the left to 32 characters, so that each game has an id of its
    // own in the usual length.
    std::string id = "00000000000000000000000000000000" + std::to_string(n);
    // Every fourth game is multiplayer and every third is lost. Of the 334 lost games 84 are also
    // multiplayer, which leaves 250 lost among 750 single ones. The five nations get 200 games
    // each.
    TVXGameStats game = ProfileGame(id.substr(id.size() - 32).c_str(), n % 4 == 0, n % 3 == 0, static_cast<i32>(n % 5));
    game.WriteIni(("game" + std::to_string(n)).c_str(), ini);
  }
  // The summary supplies the count and the check value written below; a file whose "Player"
  // section does not agree with its game sections would be refused by the load.
  ASSERT_EQ(profile.summary.Load(ini, nullptr), nullptr);
  ASSERT_EQ(ini.SetInt("Player", "games", static_cast<i32>(profile.summary.Games())), nullptr);
  // The check is unsigned but goes through the signed text form, like the large counts of a game.
  ASSERT_EQ(ini.SetInt("Player", "hash", static_cast<i32>(profile.summary.checkValue)), nullptr);
  ASSERT_EQ(ini.Save("profiles/Many/player.ini"), nullptr);
  const std::string written = ProfileFileText("profiles/Many/player.ini");

  TVXProfile back;
  ASSERT_EQ(back.Load("profiles/Many"), nullptr);
  EXPECT_EQ(back.games, 1000u);
  EXPECT_EQ(back.summary.multiGames, 250u);
  EXPECT_EQ(back.summary.singleWinPercent, 66u);  // 500 of 750 single games won
  EXPECT_EQ(back.summary.favoriteNationPercent, 20u);
  // All five nations tie at 200 of 1000, and the lowest index wins.
  EXPECT_EQ(back.summary.favoriteNation, 0);
  EXPECT_EQ(back.summary.totalDuration, 1000ull * 1800000);
  ASSERT_EQ(back.Save(), nullptr);
  EXPECT_EQ(ProfileFileText("profiles/Many/player.ini"), written);
}

TEST(ProfileFolderNames, MadeFromThePlayersName) {
  const std::string forty = "Abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
  struct Case {
    const char* name;
    std::string player;
    std::vector<std::string> existing;
    std::string want;
  };
  // A taken name gets the letter that the existing folders use least behind it, the first in the
  // alphabet among equals. Beside Bob, A is used twice (letter case aside) and C once, so B is
  // next. With all 26 used once the choice is A, which is taken, and the search goes on from
  // "BobA" to "BobAA". A name with a hyphen starts from "A" instead and then follows the same
  // rule.
  const Case cases[] = {
      {"free", "Bob", {"Ann"}, "Bob"},
      {"taken, letter case aside", "Bob", {"bob"}, "BobA"},
      {"the least used letter", "Bob", {"Bob", "BobA", "boba2", "BobC"}, "BobB"},
      {"every letter used once: on after A", "Bob",
       [] {
         // Builds the plain name and all 26 one-letter folders, so that no letter is used less
         // than another.
         std::vector<std::string> names{"Bob"};
         for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("Bob") + c);
         return names;
       }(),
       "BobAA"},
      {"a hyphen", "Jean-Luc", {}, "A"},
      {"a hyphen beside A", "Jean-Luc", {"A", "AA"}, "AB"},
      {"forty letters", forty, {}, forty.substr(0, 32)},
      {"forty letters taken", forty, {forty.substr(0, 32)}, forty.substr(0, 16) + "A"},
      {"spaces and digits", "Ann Lee 2", {}, "Ann Lee 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeProfileFolderName(c.player, c.existing), c.want);
  }
}

TEST_F(ProfileFolderTest, CreateRenameDelete) {
  // A folder Bob on disk whose profile does not load: not reused.
  WriteProfileText("profiles/Bob/player.ini", "[Player]\nname=Bob\n");
  TVXProfileList list;
  EXPECT_EQ(list.Scan(), ERR_UNKNOWN);
  ASSERT_EQ(list.Create("Bob"), nullptr);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetAt(0)->folder, "profiles/BobA");
  // The unreadable profile must keep its bytes; creating another Bob may not overwrite it.
  EXPECT_EQ(ProfileFileText("profiles/Bob/player.ini"), "[Player]\nname=Bob\n");

  // Names the INI file could not keep are refused.
  for (const char* bad : {"", "Semi;colon", "Line\nbreak", "Tab\there", "Bell\a"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(list.Create(bad), ERR_BADPARAMS);
    EXPECT_EQ(list.Rename(0, bad), ERR_BADPARAMS);
  }
  EXPECT_EQ(list.Count(), 1);

  // Renaming changes the name in the file, not the folder, so the folder and the player's name may
  // differ from here on.
  ASSERT_EQ(list.Rename(0, "Robert"), nullptr);
  TVXProfileList again;
  (void)again.Scan();
  // Bob's folder still does not load, so the scan ends with an error again, but the good profile
  // is listed all the same.
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again.GetAt(0)->name, "Robert");
  EXPECT_EQ(again.GetAt(0)->folder, "profiles/BobA");
  EXPECT_EQ(again.IndexOfName("Robert"), 0);
  // Player names are compared with their letter case, while folder names are compared without it.
  EXPECT_EQ(again.IndexOfName("robert"), -1);

  EXPECT_EQ(again.Delete(5), nullptr);  // past the end: nothing
  ASSERT_EQ(again.Delete(0), nullptr);
  EXPECT_EQ(again.Count(), 0);
  EXPECT_FALSE(fs::exists("profiles/BobA"));
  // Deleting takes away the folder of the listed profile and leaves its neighbour with the similar
  // name.
  EXPECT_TRUE(fs::exists("profiles/Bob/player.ini"));
}

TEST_F(ProfileFolderTest, DeletingStaysInsideTheFolder) {
  fs::create_directories("outside/keep");
  WriteProfileText("outside/keep/file", "kept");
  fs::create_directories("profiles/Eve/sub");
  WriteProfileText("profiles/Eve/sub/a", "a");
  WriteProfileText("profiles/Eve/player.ini", "x");
  // Links inside the folder are removed as links; the linked folder stays.
  fs::create_directory_symlink(fs::absolute("outside/keep"), "profiles/Eve/link");
  fs::create_directory_symlink(fs::absolute("outside/keep"), "profiles/Linked");
  const struct {
    const char* name;
    TErrorId want;
  } refused[] = {{"..", ERR_BADPARAMS}, {".", ERR_BADPARAMS}, {"Eve/sub", ERR_BADPARAMS},
                 {"Linked", ERR_BADPARAMS}, {"Missing", ERR_BADPARAMS}, {"", ERR_BADPARAMS}};
  // The name must be that of a real folder directly below "profiles": no path, no step to itself
  // or upwards, no link and nothing that is missing. A refusal happens before anything is removed,
  // as Eve is still complete for the next call.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeleteFolderTree("profiles", c.name), c.want);
  }
  ASSERT_EQ(DeleteFolderTree("profiles", "Eve"), nullptr);
  EXPECT_FALSE(fs::exists("profiles/Eve"));
  // Asks about the link itself; exists would follow it and answer for the target.
  EXPECT_TRUE(fs::is_symlink("profiles/Linked"));
  EXPECT_EQ(ProfileFileText("outside/keep/file"), "kept");
}

TEST_F(ProfileFolderTest, TheStartUpProfile) {
  // The first start makes the default name's profile and no "profiles.ini".
  std::unique_ptr<TVXProfile> profile;
  ASSERT_EQ(OpenStartupProfile(profile, "noname"), nullptr);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->folder, "profiles/noname");
  EXPECT_TRUE(fs::exists("profiles/noname/player.ini"));
  EXPECT_FALSE(fs::exists("profiles/profiles.ini"));
  TVXProfile fresh;
  ASSERT_EQ(fresh.Load("profiles/noname"), nullptr);
  EXPECT_EQ(fresh.games, 0u);
  // Without games the stored check is the bare seed, the same value an empty summary has.
  EXPECT_EQ(fresh.storedHash, TVXProfileSummary::CHECK_SEED);

  // The one used last, when it loads.
  auto zed = MakeProfile("Zed", "Zed", {});
  // Notes the profile in "profiles.ini", which the first start above had left unwritten.
  ASSERT_EQ(SaveDefaultProfile(zed.get()), nullptr);
  ASSERT_EQ(OpenStartupProfile(profile, "noname"), nullptr);
  EXPECT_EQ(profile->name, "Zed");
  // Damaged: the next choice, the first profile on disk that loads.
  WriteProfileText("profiles/Zed/player.ini", "[Player]\nname=Zed\n");
  ASSERT_EQ(OpenStartupProfile(profile, "noname"), nullptr);
  EXPECT_EQ(profile->name, "noname");
  EXPECT_EQ(ProfileFileText("profiles/Zed/player.ini"), "[Player]\nname=Zed\n");

  // "profiles.ini" names only a folder of "profiles/" that is on disk.
  fs::create_directories("elsewhere");
  // The copy would load well, so a refusal below can come from the rule about folders alone and
  // not from a broken file.
  fs::copy_file("profiles/noname/player.ini", "elsewhere/player.ini");
  // An outside folder, a path that leaves "profiles/" again, a folder that is missing, an absolute
  // path, and "profiles/" itself without a folder below it.
  for (const char* folder : {"elsewhere", "profiles/../elsewhere", "profiles/Missing", "/tmp", "profiles/"}) {
    SCOPED_TRACE(folder);
    WriteProfileText("profiles/profiles.ini", std::string("[]\ndefault=") + folder + "\n");
    std::unique_ptr<TVXProfile> last;
    EXPECT_EQ(LoadDefaultProfile(last), ERR_UNKNOWN);
  }
}

TEST_F(ProfileFolderTest, TheProfileOfTheCommandLine) {
  std::unique_ptr<TVXProfile> profile;
  ASSERT_EQ(OpenNamedProfile(profile, "Bob"), nullptr);
  EXPECT_EQ(profile->folder, "profiles/Bob");
  // "bob" is another player than "Bob", so a new profile is made; but the folder names clash
  // without letter case, and the new one becomes "bobA".
  ASSERT_EQ(OpenNamedProfile(profile, "bob"), nullptr);  // letter case counts
  EXPECT_EQ(profile->folder, "profiles/bobA");
  // Finds the profile made by the first call by its exact name instead of making a third.
  ASSERT_EQ(OpenNamedProfile(profile, "Bob"), nullptr);
  EXPECT_EQ(profile->folder, "profiles/Bob");
  // Neither name belongs to an existing profile, so both would have to be created, and the rule
  // for new names refuses the semicolon and the control character 0x1B.
  EXPECT_EQ(OpenNamedProfile(profile, "a;b"), ERR_BADPARAMS);
  EXPECT_EQ(OpenNamedProfile(profile, "a\x1b[2J"), ERR_BADPARAMS);
  // The pointer held Bob's profile until the refused calls; a failure must empty it, so that a
  // caller cannot go on with the former player.
  EXPECT_EQ(profile, nullptr);
}

}  // namespace
