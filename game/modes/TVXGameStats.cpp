/*
 * Keeps the statistics of the players in a game and turns them into scores. InitGameStats prepares
 * the table, the game then adds to the records, and the Calc methods derive the scores from them.
 * The player with index n has records[n + 1], and records[0] takes what belongs to no player in
 * play. Power is gathered through g_GameStatsParts, which must be set before a game is started or
 * a power score is calculated for a player in play.
 */
#include "game/modes/TVXGameStats.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/SyncGuard.h"

TService<IVXGameStatsParts> g_GameStatsParts;

namespace {

// Bytes of one class entry in a stream at least: the amount and an empty
// name's length.
constexpr u32 CLASS_GOLD_ENTRY_BYTES = 8;

bool InPlay(i32 index) {
  // Without a running game nobody is in play, so stored power scores are left alone.
  const CVXPlayer* player = g_Game ? g_Game->GetPlayer(static_cast<u32>(index)) : nullptr;
  return player && player->status == PLAYER_STATUS_PLAYING;
}

}  // namespace

void TVXGameStats::Start(bool multiplayerGame, i32 playerRace) {
  // One stamp supplies the id and the whole date, so they belong to the same moment. The counters
  // are not reset here; InitGameStats does that before the call.
  const TVXStatsStamp stamp = g_GameStatsParts->Stamp();
  id = stamp.id;
  multiplayer = multiplayerGame ? 1 : 0;
  race = playerRace;
  year = stamp.year;
  month = stamp.month;
  day = stamp.day;
  hour = stamp.hour;
  minute = stamp.minute;
}

void TVXGameStats::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "gamestats");
  stream.PersistString(id, "id");
  stream.PersistUShort(year, "year");
  stream.PersistUShort(month, "month");
  stream.PersistUShort(day, "day");
  stream.PersistUShort(hour, "hour");
  stream.PersistUShort(minute, "minute");
  stream.PersistUInt(duration, "duration");
  stream.PersistUInt(mapSize, "map_size");
  stream.PersistUChar(multiplayer, "multiplayer");
  stream.PersistUChar(lost, "singleplayer");
  stream.PersistUInt(goldSpent, "gold_used");
  stream.PersistUInt(foodSpent, "food_used");
  stream.PersistUInt(unitsProduced, "units_produced");
  stream.PersistUInt(unitsKilled, "units_killed");
  stream.PersistUInt(unitsLost, "units_lost");
  stream.PersistUInt(unitsMax, "units_max");
  stream.PersistUInt(highestLevel, "highest_level");
  stream.PersistString(highestLevelUnit, "highest_level_unit");
  stream.PersistUInt(healthSacrificed, "health_sacrificed");
  stream.PersistUInt(priests, "priests");
  stream.PersistString(favoriteUnit, "favorite_unit");
  stream.PersistUInt(enemiesCount, "enemies_count");
  stream.PersistUInt(alliesCount, "allies_count");
  stream.PersistInt(race, "race");
  stream.PersistUInt(damageTaken, "damage_taken");
  stream.PersistUInt(damageInflicted, "damage_inflicted");
  stream.PersistInt(playerId, "player_id");
  stream.PersistInt(goldCaptured, "gold_captured");
  stream.PersistUInt(goldTownhall, "gold_townhall");
  stream.PersistUInt(goldOutpost, "gold_outpost");
  stream.PersistInt(powerScore, "power_score");
  stream.PersistUInt(killHealths, "kill_healths");
  stream.PersistUInt(dieHealths, "die_healths");
  // When loading, this count is replaced by the stored one, which then drives the loop below.
  u32 size = static_cast<u32>(classGold.size());
  stream.PersistUInt(size, "size");
  if (!stream.loading) {
    for (auto& [name, gold] : classGold) {
      u32 amount = gold;
      // The map's key is const, while the stream's calls work in both directions and need
      // something they can write to.
      std::string className = name;
      stream.PersistUInt(amount, "gold");
      stream.PersistString(className, "class");
    }
    return;
  }
  // An entry takes at least 4 bytes for the amount and 4 for the name's length, so a count of 1000
  // stands for no less than 8000 bytes.
  stream.CheckCount(size, CLASS_GOLD_ENTRY_BYTES);
  classGold.clear();
  for (u32 i = 0; i < size; ++i) {
    u32 amount = 0;
    std::string className;
    stream.PersistUInt(amount, "gold");
    stream.PersistString(className, "class");
    // Both values are read before the class is looked up, so a skipped entry does not shift the
    // ones after it. Classes the registry does not know are dropped, and without a registry all
    // are.
    if (g_SCRegistry && g_SCRegistry->FindClass(className.c_str())) classGold[className] = amount;
  }
}

void TVXGameStats::AddClassGold(const std::string& className, u32 gold) { classGold[className] += gold; }

void TVXGameStats::RemoveClassGold(const std::string& className, u32 gold) {
  const auto found = classGold.find(className);
  // A class without an entry is ignored. The total is unsigned, so gold must not be more than the
  // entry holds.
  if (found != classGold.end()) found->second -= gold;
}

u32 TVXGameStats::CalcMilitaryScore() const {
  // The constants keep early scores steady: with nothing done yet the result is 1000 * 100 / 10000
  // = 10. Multiplying before dividing keeps two decimal places of the ratio.
  return (killHealths / 2 + damageInflicted + 1000) * 100 / (dieHealths / 2 + damageTaken + 10000);
}

u32 TVXGameStats::CalcAchievementsScore() const { return goldSpent / 500; }

i32 TVXGameStats::CalcPowerScore() {
  // A player who is out keeps the last score calculated while still in play.
  if (!InPlay(playerId)) return powerScore;
  TVXPowerTally tally;
  // Player 3 gets the mask 8; the & 15 keeps the shift within 0..15.
  tally.mask = tally.ownerMask = 1u << (static_cast<u32>(playerId) & 15);
  g_GameStatsParts->CollectPower(tally);
  powerScore = static_cast<i32>(tally.Score());
  return powerScore;
}

void TVXGameStatsTable::CalcPowerScores() {
  TVXPowerTallies tallies{};
  bool anyInPlay = false;
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    const i32 id = records[n + 1].playerId;
    if (!InPlay(id)) continue;
    // Tallies are indexed by player id, not by record number, and the second loop must use the
    // same index.
    TVXPowerTally& tally = tallies[static_cast<u32>(id) & 15];
    tally.mask = tally.ownerMask = 1u << (static_cast<u32>(id) & 15);
    anyInPlay = true;
  }
  if (!anyInPlay) return;
  // One collection serves all the players in play, where CalcPowerScore would need one for each.
  g_GameStatsParts->CollectPowers(tallies);
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    TVXGameStats& record = records[n + 1];
    if (InPlay(record.playerId)) record.powerScore = static_cast<i32>(tallies[static_cast<u32>(record.playerId) & 15].Score());
  }
}

i32 TVXGameStats::CalcOverallScore() {
  // This also refreshes powerScore, which is why the method is not const. With a military score of
  // 10, power 250 and 1500 gold spent the result is 2500 / 100 + 3 = 28.
  const i32 power = CalcPowerScore();
  // The product wraps like the 32-bit arithmetic it stands for.
  const i32 product = static_cast<i32>(static_cast<u32>(static_cast<i32>(CalcMilitaryScore())) * static_cast<u32>(power));
  return product / 100 + static_cast<i32>(CalcAchievementsScore());
}

TVXGameStats& TVXGameStatsTable::GetPlayerStats(i32 index) {
  // Callers always get a record they can add to; for a bad index or a player not in play it is
  // records[0], so the player's own figures stay as they were.
  if (index < 0 || index >= PLAYER_COUNT || !InPlay(index)) return records[0];
  return records[index + 1];
}

// Unlike GetPlayerStats this ignores whether the player is in play, so it also works while the
// table is being prepared.
TVXGameStats* TVXGameStatsTable::GetStatsByIndex(i32 index) {
  return index >= 0 && index < PLAYER_COUNT ? &records[index + 1] : nullptr;
}

void TVXGameStatsTable::Clear() {
  for (TVXGameStats& record : records) record = TVXGameStats{};
}

void TVXGameStatsTable::Persist(CVXPersistStream& stream) {
  // No count is stored, so the number and order of the records are part of the format.
  for (TVXGameStats& record : records) record.Persist(stream);
}

void InitGameStats(TVXGameStatsTable& stats, const TVXBasicGameSettings& settings, bool multiplayerGame,
                   std::span<const CVXPlayer> players) {
  TVXGameStats& first = *stats.GetStatsByIndex(0);
  first = TVXGameStats{};
  first.Start(multiplayerGame, settings.playerdata[0].race);
  first.playerId = 0;
  stats.Shared().duration = 0;
  for (i32 n = 1; n < PLAYER_COUNT; ++n) {
    TVXGameStats& record = *stats.GetStatsByIndex(n);
    // Copying the first record gives all players the same id and date. It has to happen before the
    // relations are counted, or player 0's allies and enemies would be copied along.
    record = first;
    record.race = settings.playerdata[n].race;
    record.playerId = n;
  }
  for (const CVXPlayer& a : players) {
    if (a.status != PLAYER_STATUS_PLAYING || a.ID < 0 || a.ID >= PLAYER_COUNT) continue;
    TVXGameStats& record = *stats.GetStatsByIndex(a.ID);
    for (const CVXPlayer& b : players) {
      if (&a == &b || b.status != PLAYER_STATUS_PLAYING || b.ID < 0 || b.ID >= PLAYER_COUNT) continue;
      // Only a's own view of b counts here. With three players in play and a cease-fire between 0
      // and 1 alone, player 0 gets one ally and one enemy, player 2 two enemies.
      if (a.relations[b.ID] & RELATION_CEASE_FIRE) {
        ++record.alliesCount;
      } else {
        ++record.enemiesCount;
      }
    }
  }
}
