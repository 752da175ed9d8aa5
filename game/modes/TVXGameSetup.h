#pragma once

#include <string>

#include "zovm/base/Types.h"

// The record of a game being set up: the map or random-map template, the
// victory condition, the options, the eight slots' owners and the computer
// players. It travels as its 240 raw bytes between players (after the lobby
// game description's head) and into the player profile, so its layout is
// fixed: ReadGameSetup and WriteGameSetup convert it field by field,
// little-endian.

inline constexpr u32 SETUP_SLOTS = 8;
inline constexpr u32 GAME_SETUP_SIZE = 240;
inline constexpr u32 SETUP_PLAYER_EXTRA_SIZE = 24;
// The program's version word the key carries (major 1, minor 2).
inline constexpr u32 SETUP_VERSION_WORD = 0x00010200;

// mapRace: the map lets the slot's player choose.
inline constexpr u8 SETUP_RACE_FREE = 5;
// mapCtrl: the map's player control that leaves the slot to a human or a computer.
inline constexpr u8 SETUP_CONTROL_ANY = 2;
// mapCtrl: a player the map gives to the computer; it takes no slot.
inline constexpr u8 SETUP_CONTROL_COMPUTER = 1;

// disabledFeatures bits (random maps).
enum : u32 {
  SETUP_NO_CAVES = 0x2,
  SETUP_NO_TEUTON_TENTS = 0x4,
  SETUP_NO_STONEHENGES = 0x8,
  SETUP_NO_RUINS = 0x10,
  SETUP_NO_OUTPOSTS = 0x20,
  SETUP_NO_VILLAGES = 0x40,
  SETUP_NO_STRONGHOLDS = 0x80,
  SETUP_NO_WILDLIFE = 0x100,
  SETUP_NO_ITEM_HOLDERS = 0x200,
};

struct TVXGameSetup {
  u32 key = 0;
  i32 noBonus = 0;
  i32 noFog = 0;
  i32 noExploration = 0;
  i32 sharedControl = 0;
  i32 sharedSupport = 0;
  i32 randomMap = 0;
  u8 owner[SETUP_SLOTS] = {};
  u8 mapRace[SETUP_SLOTS] = {};
  u8 mapCtrl[SETUP_SLOTS] = {};
  u32 disabledFeatures = 0;
  u32 seed = 0;
  i32 mapSize = 0;  // 0 small, 1 normal, 2 huge
  i32 startingGold = -1;
  i32 worldPop = 100;
  u16 players = 0;
  u8 humans = 0;
  u8 free = 0;
  u8 aiDifficulty[SETUP_SLOTS] = {};  // 0 easy, 1 medium, 2 hard
  u8 aiProfile[SETUP_SLOTS] = {};     // index into g_AIProfiles
  i32 gameSpeed = -1;
  char victory[32] = {};  // "<n> <word>": the victory script's name
  char limit[16] = {};
  char map[92] = {};  // "scenarios/<name>", or a random-map template's path
  i32 season = 1;
};

// A lobby player's 24 bytes of extra data: six 32-bit fields in this order.
struct TVXSetupPlayerExtra {
  i32 ready = 0;
  i32 kind = 0;
  i32 colour = -1;
  i32 race = 4;
  i32 team = 0;
  i32 bonus = 0;
};

// Slot kinds.
enum : i32 {
  SLOT_OPEN = 0,
  SLOT_COMPUTER = 1,
  SLOT_CLOSED = 2,
  SLOT_HUMAN = 3,
  SLOT_UNAVAILABLE = 4,  // beyond the map's number of players
};

// Races of a slot: 0 Gaul, 1 Rome, 2 Carthage, 3 Iberia, 4 random; 5 (free
// choice) only in the map's fixed-race table.
inline constexpr i32 SLOT_RACE_RANDOM = 4;
inline constexpr i32 SETUP_COLOURS = 12;
inline constexpr i32 SETUP_TEAMS = 5;  // 0 none, 1 to 4

// A slot of a single game (kept by the setup page and the profile).
struct TVXSetupSlot {
  std::string name;
  i32 kind = SLOT_OPEN;
  i32 colour = -1;
  i32 ready = 0;
  i32 race = SLOT_RACE_RANDOM;
  i32 team = 0;
  i32 bonus = 0;
};

// The default slot: empty name, open, no colour, not ready, random race, no team, bonus 0.
void InitSetupSlot(TVXSetupSlot& slot);

// (players + 4 noFog + 16 sharedControl + 32 sharedSupport + 8 randomMap +
// 2 noExploration + gameSpeed + worldPop + startingGold + mapSize + seed +
// disabledFeatures + noBonus) * 65536 + the version word, wrapping in 32 bits.
// Owners, races, controls, computer players and the texts do not count.
u32 ComputeSetupKey(const TVXGameSetup& setup);
// Whether the stored key is the one its fields give (else the record comes
// from another program version).
bool HasCurrentSetupKey(const TVXGameSetup& setup);

// Owners 0..7, races, controls, computer strengths and profiles 0, map size 2,
// every option and count 0; the victory, limit, map, seed, players, speed,
// gold, population and season are left as they are.
void InitSetup(TVXGameSetup& setup);

// The options a new setup has (besides InitSetup's): gold and speed -1,
// population 100, season 1, shared support, victory "1 Elimination", no
// limit, the continent template as a random map at normal size.
void SetDefaultSetupOptions(TVXGameSetup& setup);

// The record from exactly its 240 bytes (false, nothing written, for less).
bool ReadGameSetup(const u8* data, size_t size, TVXGameSetup& out);
void WriteGameSetup(const TVXGameSetup& setup, u8 (&out)[GAME_SETUP_SIZE]);
bool ReadSetupPlayerExtra(const u8* data, size_t size, TVXSetupPlayerExtra& out);
void WriteSetupPlayerExtra(const TVXSetupPlayerExtra& extra, u8 (&out)[SETUP_PLAYER_EXTRA_SIZE]);

// What the checks know of this machine: the number of usable computer
// profiles and of handicap bonus scripts, and the folder of the random-map
// templates.
struct TSetupCheckLimits {
  u32 aiProfiles = 0;
  u32 bonuses = 0;
  std::string templatesFolder = "data/RandomMap";
};

// Why a record is refused; OK for one that may be applied.
enum class ESetupFault : u8 {
  OK,
  KEY,            // another program version's key
  OWNER,          // an owner outside 0..7
  RACE,           // a map race outside 0..5
  STRENGTH,       // a computer strength outside 0..2
  PROFILE,        // a computer profile this machine does not have
  COUNTS,         // players above 8 or humans / free above players
  TEXT,           // victory, limit or map without its terminating zero
  MAP,            // map neither "scenarios/<name>" nor a template of the folder
  KIND,           // a player extra's kind outside 0..4
  COLOUR,         // colour outside 0..11 (-1: none chosen yet)
  TEAM,           // team outside 0..4
  BONUS,          // a bonus this machine does not have
};

// A record from outside (a peer, a profile) is checked before it is applied;
// a refused one is never applied. The key is checked too: a record of another
// version is refused as such.
ESetupFault CheckGameSetup(const TVXGameSetup& setup, const TSetupCheckLimits& limits);
ESetupFault CheckSetupPlayerExtra(const TVXSetupPlayerExtra& extra, const TSetupCheckLimits& limits);
// A short English word for logs ("owner", "colour", ...).
const char* SetupFaultName(ESetupFault fault);

// The text of a fixed field up to its zero (the whole field when it has none).
std::string SetupText(const char* field, size_t width);
// Stores text into a fixed field, cut to leave room for the zero; false when it was cut.
bool SetSetupText(char* field, size_t width, const std::string& text);
