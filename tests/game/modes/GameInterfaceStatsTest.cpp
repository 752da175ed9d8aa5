// The game's statistics records: which record an update reaches, the start
// of a new game, the gold per class, the scores and the saved block.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXGameStats.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

namespace {

using Bytes = std::vector<u8>;

TVXStatsStamp FixedStamp() {
  TVXStatsStamp stamp;
  stamp.id = "00112233445566778899AABBCCDDEEFF";
  stamp.year = 2026;
  stamp.month = 12;
  stamp.day = 13;
  stamp.hour = 7;
  stamp.minute = 30;
  return stamp;
}

// The tally of the power score's map walk, as a test sets it.
TVXPowerTally g_Holdings;
void CollectHoldings(TVXPowerTally& tally) {
  const u32 mask = tally.mask;
  tally = g_Holdings;
  tally.mask = tally.ownerMask = mask;
}

// The statistics' parts: the fixed stamp and the test's holdings.
struct TStatsTestParts : IVXGameStatsParts {
  TVXStatsStamp Stamp() override { return FixedStamp(); }
  void CollectPower(TVXPowerTally& tally) override { CollectHoldings(tally); }
};

class GameStatsTest : public ::testing::Test {
 public:
  TServiceScope<IVXGameStatsParts, TStatsTestParts> statsParts{g_GameStatsParts};
  void SetUp() override {
    g_Holdings = TVXPowerTally{};
    game = std::make_unique<CVXGameSingle>();
  }
  void TearDown() override {
    game.reset();
    g_SCRegistry = nullptr;
  }

  CVXPlayer& Player(i32 n) { return *game->GetPlayer(static_cast<u32>(n)); }

  std::unique_ptr<CVXGameSingle> game;
};

TEST_F(GameStatsTest, UpdatesReachPlayingPlayersOnly) {
  TVXGameStatsTable& stats = game->GetStats();
  struct Case {
    i32 index;
    i32 status;
    bool own;  // the player's record, else the shared one
  };
  const Case cases[] = {
      {0, PLAYER_STATUS_PLAYING, true}, {15, PLAYER_STATUS_PLAYING, true}, {3, PLAYER_STATUS_NONE, false},
      {4, PLAYER_STATUS_LOST, false},   {5, PLAYER_STATUS_WON, false},     {16, PLAYER_STATUS_PLAYING, false},
      {-1, PLAYER_STATUS_PLAYING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    if (CVXPlayer* player = game->GetPlayer(static_cast<u32>(c.index))) player->status = c.status;
    TVXGameStats& record = stats.GetPlayerStats(c.index);
    EXPECT_EQ(&record == &stats.Shared(), !c.own);
    if (c.own) {
      EXPECT_EQ(&record, stats.GetStatsByIndex(c.index));
    }
  }
  // By index the record is there whatever the status; not outside 0..15.
  EXPECT_NE(stats.GetStatsByIndex(4), nullptr);
  EXPECT_NE(stats.GetStatsByIndex(4), &stats.Shared());
  EXPECT_EQ(stats.GetStatsByIndex(16), nullptr);
  EXPECT_EQ(stats.GetStatsByIndex(-1), nullptr);
}

TEST_F(GameStatsTest, ANewGameSharesItsIdAndCountsAlliesAndEnemies) {
  TVXGameSingleSettings settings;
  for (i32 n = 0; n < PLAYER_COUNT; ++n) settings.playerdata[n].race = n % 4;
  for (i32 n = 0; n < 4; ++n) Player(n).status = PLAYER_STATUS_PLAYING;
  Player(3).status = PLAYER_STATUS_LOST;
  // 0 grants 1 cease fire, 1 grants nobody; 2 grants 0 and the lost 3.
  Player(0).relations[1] = RELATION_CEASE_FIRE;
  Player(2).relations[0] = RELATION_CEASE_FIRE;
  Player(2).relations[3] = RELATION_CEASE_FIRE;
  TVXGameStatsTable& stats = game->GetStats();
  stats.Shared().duration = 900;
  stats.GetStatsByIndex(7)->goldSpent = 55;
  InitGameStats(stats, settings, true, std::span<const CVXPlayer>(&Player(0), PLAYER_COUNT));

  struct Case {
    i32 index;
    u32 allies;
    u32 enemies;
  };
  const Case cases[] = {{0, 1, 1}, {1, 0, 2}, {2, 1, 1}, {3, 0, 0}, {9, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const TVXGameStats& record = *stats.GetStatsByIndex(c.index);
    EXPECT_EQ(record.alliesCount, c.allies);
    EXPECT_EQ(record.enemiesCount, c.enemies);
  }
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    const TVXGameStats& record = *stats.GetStatsByIndex(n);
    EXPECT_EQ(record.id, FixedStamp().id);
    EXPECT_EQ(record.year, 2026);
    EXPECT_EQ(record.minute, 30);
    EXPECT_EQ(record.multiplayer, 1);
    EXPECT_EQ(record.race, n % 4);
    EXPECT_EQ(record.playerId, n);
    EXPECT_EQ(record.goldSpent, 0u);
  }
  EXPECT_EQ(stats.Shared().duration, 0u);

  // The program's own stamp: 32 upper-case hex digits, new for every game.
  std::set<std::string> ids;
  for (int n = 0; n < 4; ++n) {
    const TVXStatsStamp stamp = MakeStatsStamp();
    ASSERT_EQ(stamp.id.size(), 32u);
    EXPECT_EQ(stamp.id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_GE(stamp.year, 2000);
    ids.insert(stamp.id);
  }
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(GameStatsTest, Scores) {
  TVXGameStats& record = *game->GetStats().GetStatsByIndex(2);
  record.playerId = 2;
  Player(2).status = PLAYER_STATUS_PLAYING;
  // Nothing dealt or taken scores 10; achievements are the gold spent / 500.
  EXPECT_EQ(record.CalcMilitaryScore(), 10u);
  EXPECT_EQ(record.CalcAchievementsScore(), 0u);
  record.killHealths = 2000;
  record.damageInflicted = 8000;
  record.dieHealths = 4000;
  record.damageTaken = 8000;
  EXPECT_EQ(record.CalcMilitaryScore(), (1000u + 8000 + 1000) * 100 / (2000 + 8000 + 10000));
  record.goldSpent = 1499;
  EXPECT_EQ(record.CalcAchievementsScore(), 2u);

  // Gold counts whole, food half, per 100; settlements count their points.
  g_Holdings.gold = 100;
  g_Holdings.food = 200;
  g_Holdings.fieldUnits = 150;
  g_Holdings.garrisonUnits = 50;
  g_Holdings.settlementPoints = 23;
  EXPECT_EQ(record.CalcPowerScore(), 23 + (100 + 100 + 150 + 50) / 100);
  EXPECT_EQ(record.powerScore, 27);
  EXPECT_EQ(record.CalcOverallScore(), static_cast<i32>(record.CalcMilitaryScore()) * 27 / 100 + 2);

  // Out of play the score stays what it was, whatever the map holds.
  Player(2).status = PLAYER_STATUS_LOST;
  g_Holdings.settlementPoints = 500;
  EXPECT_EQ(record.CalcPowerScore(), 27);
  EXPECT_EQ(record.CalcOverallScore(), static_cast<i32>(record.CalcMilitaryScore()) * 27 / 100 + 2);
}

TEST_F(GameStatsTest, ClassGoldAndTheSavedBlock) {
  CVXSCRegistry classes;
  for (const char* name : {"Archer", "Knight"}) {
    auto scriptClass = std::make_unique<CVXScriptClass>();
    scriptClass->name = name;
    classes.AddClass(std::move(scriptClass));
  }
  g_SCRegistry = &classes;
  TVXGameStats record;
  record.Start(false, 2);
  record.AddClassGold("Knight", 300);
  record.AddClassGold("Knight", 50);
  record.AddClassGold("Ghost", 70);
  record.AddClassGold("Archer", 10);
  // A refund takes from a class with gold and leaves others alone.
  record.RemoveClassGold("Archer", 4);
  record.RemoveClassGold("Scout", 4);
  EXPECT_EQ(record.classGold, (std::map<std::string, u32>{{"Archer", 6}, {"Ghost", 70}, {"Knight", 350}}));
  record.duration = 123456;
  record.lost = 1;
  record.highestLevelUnit = "Veteran";
  record.goldCaptured = -250;
  record.powerScore = -3;
  record.dieHealths = 0xFFFFFFFFu;

  auto save = [](TVXGameStats& r) {
    Bytes bytes(4096);
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    CVXPersistStreamSave stream;
    stream.Attach(&file);
    r.Persist(stream);
    bytes.resize(file.GetPosition());
    return bytes;
  };
  const Bytes first = save(record);
  TVXGameStats back;
  back.AddClassGold("Scout", 1);
  {
    Bytes bytes = first;
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    CVXPersistStreamLoad stream;
    stream.Attach(&file);
    back.Persist(stream);
    EXPECT_EQ(stream.GetBytesLeft(), 0u);
  }
  // A class the registry does not know loses its gold; the rest comes back.
  EXPECT_EQ(back.classGold, (std::map<std::string, u32>{{"Archer", 6}, {"Knight", 350}}));
  record.classGold.erase("Ghost");
  EXPECT_EQ(save(back), save(record));
  EXPECT_EQ(back.id, FixedStamp().id);
  EXPECT_EQ(back.race, 2);
  EXPECT_EQ(back.goldCaptured, -250);

  // A count beyond the stream is refused before anything is made of it.
  Bytes bad = first;
  // The count stands before the three entries (amount, name length, name).
  const size_t countAt = bad.size() - (4 + 4 + 6) - (4 + 4 + 5) - (4 + 4 + 6) - 4;
  bad[countAt + 3] = 0x7F;
  CBufFile file(bad.data(), static_cast<u32>(bad.size()));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  EXPECT_THROW(back.Persist(stream), CVXPersistException);
}

}  // namespace
