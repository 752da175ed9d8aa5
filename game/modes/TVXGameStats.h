#pragma once

#include <array>
#include <map>
#include <span>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/SeamServices.h"

class CHashIni;
class CVXMap;
class CVXMapObj;
class TVXBasicGameSettings;
struct TRect;

// What one player did in a game: when it started, how long it ran, what was
// spent, produced, killed and lost, the highest unit level, the damage dealt
// and taken and the last power score. The fields are in the order of the
// saved block "gamestats".
struct TVXGameStats {
  std::string id;  // 32 upper-case hex digits, shared by every player of a game
  u16 year = 0;
  u16 month = 0;
  u16 day = 0;
  u16 hour = 0;
  u16 minute = 0;
  u32 duration = 0;  // game time played
  u32 mapSize = 0;
  u8 multiplayer = 0;
  u8 lost = 0;  // saved under "singleplayer"
  u32 goldSpent = 0;
  u32 foodSpent = 0;
  u32 unitsProduced = 0;
  u32 unitsKilled = 0;
  u32 unitsLost = 0;
  u32 unitsMax = 0;
  u32 highestLevel = 0;
  std::string highestLevelUnit;
  u32 healthSacrificed = 0;
  u32 priests = 0;
  std::string favoriteUnit;
  u32 enemiesCount = 0;
  u32 alliesCount = 0;
  i32 race = 0;
  u32 damageTaken = 0;
  u32 damageInflicted = 0;
  i32 playerId = 0;
  i32 goldCaptured = 0;
  u32 goldTownhall = 0;
  u32 goldOutpost = 0;
  i32 powerScore = 0;
  u32 killHealths = 0;
  u32 dieHealths = 0;
  // Gold spent per unit class, by the class's registry name.
  std::map<std::string, u32> classGold;

  // A new game id, the local date and time, the two values.
  void Start(bool multiplayerGame, i32 playerRace);
  // In a load, a class the script class registry does not know drops its
  // gold; a count beyond the stream fails.
  void Persist(CVXPersistStream& stream);
  // Adds to the class's entry (made when missing).
  void AddClassGold(const std::string& className, u32 gold);
  // Takes from the class's entry when it has one.
  void RemoveClassGold(const std::string& className, u32 gold);

  // A finished game in a profile file's section: first favoriteUnit (the
  // class with the most gold, the first of equals; none above 0: empty),
  // then the 30 keys ("id" ... "die_healths"), every number as a signed
  // 32-bit decimal. Stops at the first key that cannot be written.
  void WriteIni(const char* section, CHashIni& ini);
  // The same keys back, numbers cut to their fields' widths and the flags
  // 0 or 1. A missing "id" or "level_max_unit" is "Unknown error", a
  // missing or malformed number the INI reader's error; a missing
  // "favorite" ends the read with success and the later fields unread.
  // Fields read before an error keep their new values.
  [[nodiscard]] TErrorId ReadIni(const char* section, const CHashIni& ini);

  // (killHealths / 2 + damageInflicted + 1000) * 100 / (dieHealths / 2 +
  // damageTaken + 10000), unsigned.
  u32 CalcMilitaryScore() const;
  // goldSpent / 500.
  u32 CalcAchievementsScore() const;
  // The player's holdings while it plays, stored in powerScore; the stored
  // score once it left play.
  i32 CalcPowerScore();
  // military * power / 100 + achievements (signed product).
  i32 CalcOverallScore();
};

// The running totals of one power score: the player's gold and food in its
// settlements and wagons, its units' strength on the map and in
// settlements, and its settlements' points.
struct TVXPowerTally {
  u32 mask = 0;
  u32 gold = 0;
  u32 food = 0;
  u32 fieldUnits = 0;
  u32 garrisonUnits = 0;
  u32 settlementPoints = 0;
  u32 ownerMask = 0;

  // settlementPoints + (gold + food / 2 + fieldUnits + garrisonUnits) / 100.
  u32 Score() const { return settlementPoints + (gold + food / 2 + fieldUnits + garrisonUnits) / 100; }
  // The whole current map (g_CurrentMap; nothing without one): its units
  // by TallyUnitsInRect, then its settlements by TallySettlements.
  void Collect();
  // One object of the map walk: a unit of the player (its flags hold mask
  // and the unit bit, not the hidden bit) adds the low 16 bits of its
  // strength to fieldUnits, a wagon its cargo to gold (gold cargo) or food.
  // Always true, so a walk never stops early.
  bool AddUnit(CVXMapObj* object);
};

// Adds every object of the tally's player inside the rect (clipped to the
// map, edges included) through TVXPowerTally::AddUnit; the map's cells
// without the player's objects are skipped whole, and within a cell only the
// player's objects are touched (CVXMap::VisitMembersInRect).
void TallyUnitsInRect(CVXMap& map, const TRect& area, TVXPowerTally& tally);
// The map's settlements in list order: one the tally's player owns adds its
// warehouse's gold and food and 20 points when its central building's class
// is a kind of "BaseTownhall", else 3 (also without a central building);
// whoever owns it, the player's units in its holder (not hidden) add the
// low 16 bits of their strength to garrisonUnits.
void TallySettlements(CVXMap& map, TVXPowerTally& tally);

// Every player's tally at once, slot n for player n: its mask and ownerMask
// are 1 << n, or 0 for a player left out. One walk over the map fills them
// all with what a walk per player would add to each.
using TVXPowerTallies = std::array<TVXPowerTally, PLAYER_COUNT>;
// TallyUnitsInRect for every slot in one walk over the rect.
void TallyPlayersUnitsInRect(CVXMap& map, const TRect& area, TVXPowerTallies& tallies);
// TallySettlements for every slot in one pass over the settlements.
void TallyPlayersSettlements(CVXMap& map, TVXPowerTallies& tallies);
// The whole current map into every slot (nothing without a map).
void CollectPowerTallies(TVXPowerTallies& tallies);

// The date and id a record starts with; the program reads the local clock and
// the system's random source, tests give their own.
struct TVXStatsStamp {
  std::string id;
  u16 year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
// The local time and 16 random bytes as 32 hex digits.
TVXStatsStamp MakeStatsStamp();

// What the statistics ask of the parts not linked into the game.
class IVXGameStatsParts {
 public:
  virtual ~IVXGameStatsParts() = default;
  // A new record's date and id: MakeStatsStamp.
  virtual TVXStatsStamp Stamp() { return MakeStatsStamp(); }
  // Fills a tally from the current map (the settlements and units of the
  // tally's player): TVXPowerTally::Collect.
  virtual void CollectPower(TVXPowerTally& tally);
  // Fills every player's tally from the current map in one pass:
  // CollectPowerTallies.
  virtual void CollectPowers(TVXPowerTallies& tallies);
};
extern TService<IVXGameStatsParts> g_GameStatsParts;

// The game's seventeen records: a shared one, then one per player.
class TVXGameStatsTable {
 public:
  static constexpr i32 RECORD_COUNT = PLAYER_COUNT + 1;

  // The record of a playing player (status 1), else the shared one, so that
  // updates for players out of play are dropped with it. The shared record
  // also for an index outside 0..15.
  TVXGameStats& GetPlayerStats(i32 index);
  // The player's record whatever its status; null outside 0..15.
  TVXGameStats* GetStatsByIndex(i32 index);
  // Every player record's CalcPowerScore with one collection for all of
  // them (IVXGameStatsParts::CollectPowers): a record whose player plays
  // stores its new score, the others keep theirs.
  void CalcPowerScores();
  TVXGameStats& Shared() { return records[0]; }
  // Every record empty.
  void Clear();
  // The shared record, then the sixteen.
  void Persist(CVXPersistStream& stream);

 private:
  TVXGameStats records[RECORD_COUNT];
};

// The start of a new game: player 0's record starts (multiplayer flag, its
// race), every other player's is a copy with its own race and index, the
// shared record's frame counter (duration) is cleared, and each playing
// player counts the other playing players as allies (relation bit 0
// towards them) or enemies.
void InitGameStats(TVXGameStatsTable& stats, const TVXBasicGameSettings& settings, bool multiplayerGame,
                   std::span<const CVXPlayer> players);
