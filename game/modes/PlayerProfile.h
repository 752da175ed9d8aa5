#pragma once

#include <map>
#include <memory>
#include <string>

#include "game/modes/ProfileSummary.h"
#include "game/modes/TVXGameSetup.h"
#include "zovm/base/CObject.h"

class CHashIni;
struct TVXGameStats;
class CVXBasicGame;

// The setup a new profile keeps: InitSetup of the default options.
TVXGameSetup DefaultProfileSetup();

// The file that names the profile used last (key "default" of the section
// with the empty name), the profiles' folder and a profile's own file.
inline constexpr char PROFILES_INI[] = "profiles/profiles.ini";
inline constexpr char PROFILES_FOLDER[] = "profiles";
inline constexpr char PROFILE_FILE[] = "player.ini";
// Buckets of a profile file's INI. Its keys share one index over every
// section: a thousand games hold some 30,000 keys, which short chains keep
// quick to find (a prime, as the names' hash favours no bits).
inline constexpr u32 PROFILE_SECTION_BUCKETS = 1000;
inline constexpr u32 PROFILE_KEY_BUCKETS = 30011;

// A named player with the games that player finished: its folder below
// "profiles/" holds "player.ini" with the player's keys, the gold spent per
// unit class over all games ("favmap") and one section per finished game
// ("game0", "game1", ...), guarded by the check value of those sections.
class TVXProfile {
 public:
  std::string name = "----";
  i32 race = 2;
  i32 color = 0;
  TVXProfileSummary summary;
  u32 storedHash = TVXProfileSummary::CHECK_SEED;
  u32 games = 0;
  std::string folder;  // "profiles/" and the folder name; empty for none
  // Gold per unit class (by registry name) over all games.
  std::map<std::string, u32> classGoldTotals;
  std::string favoriteUnitName;
  u32 favoriteUnitGold = 0;
  // What its player chose last: the game setup and a single game's slots.
  TVXGameSetup setup = DefaultProfileSetup();
  TVXSetupSlot players[SETUP_SLOTS] = {{}, {"", SLOT_COMPUTER, 1, 1, SLOT_RACE_RANDOM, 0, 0}, {}, {}, {}, {}, {}, {}};

  TVXProfile() = default;
  TVXProfile(std::string playerName, std::string profileFolder)
      : name(std::move(playerName)), folder(std::move(profileFolder)) {}

  // Reads "player.ini" of folder (set first). The file's open or read error;
  // the INI reader's error for a missing or malformed key ("Unknown error"
  // for "name" or "fav"); a game section's error; "Unknown error" when the
  // game sections fail their check ("hash") or their count ("games"). The
  // fields read before an error keep their values.
  [[nodiscard]] TErrorId Load(const char* profileFolder);
  // Writes the player's keys into "player.ini" of folder (set first when
  // given), keeping the sections it does not write. The first INI or file
  // error; the file is replaced only by a complete write.
  [[nodiscard]] TErrorId Save(const char* profileFolder = nullptr);
  // Stores a finished game into "player.ini": the section of the same game
  // id, else the next one; the gold per class and the favourite unit; then
  // the summary, "games" and the check value anew (the caller saves the
  // profile so that the file's "games" and "hash" follow).
  [[nodiscard]] TErrorId AddGame(TVXGameStats& record);
  // favoriteUnitGold, with favoriteUnitName in name.
  u32 GetFavoriteUnit(std::string& unitName) const;
  // The folder's own name (after the last "/"), or empty.
  std::string FolderName() const;

  std::string FilePath() const { return folder + "/" + PROFILE_FILE; }
};

// A player's name can be written into "player.ini" and shown: not empty, no
// control characters and no ";" (the INI comment mark).
bool IsValidProfileName(const std::string& name);

// The stored setup into a record: the switches, numbers, texts and the
// slots' controls, races, strengths and profiles; the slot order, the seed
// and the human and free counts are left as the record had them; then the key.
void GetProfileGameSetup(const TVXProfile& profile, TVXGameSetup& out);
// Colour, people, setup and slots from the keys of a profile file (a
// missing key keeps the value).
void ReadProfileSetup(const CHashIni& ini, TVXProfile& profile);
// The same keys into a profile file; the first INI error.
[[nodiscard]] TErrorId WriteProfileSetup(CHashIni& ini, const TVXProfile& profile);
// ReadProfileSetup of the profile's "player.ini" (a missing file keeps the
// defaults).
[[nodiscard]] TErrorId LoadProfileSetup(TVXProfile& profile);
// WriteProfileSetup into the profile's "player.ini", keeping its other keys
// ("Unknown error" without a folder); the first INI or file error.
[[nodiscard]] TErrorId SaveProfileSetup(const TVXProfile& profile);

// The end of a game for the local player: its record goes to the current
// profile, which is saved, except in the editor and in adventures.
void RecordLocalGameResult(CVXBasicGame& game);
