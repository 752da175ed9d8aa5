#pragma once

#include <string>

#include "game/modes/TVXGameSetup.h"
#include "zovm/base/CObject.h"

struct TVXGameStats;
class CVXBasicGame;

// The setup a new profile keeps: InitSetup of the default options.
TVXGameSetup DefaultProfileSetup();

// The player profile of a run: its name and its folder ("profiles/" and the
// name when that is a plain folder name, else none). The shell opens it.
// It also keeps what its player chose last: colour, people, the last game
// setup and a single game's slots (LoadProfileSetup, SaveProfileSetup).
struct TVXProfile {
  std::string name;
  std::string folder;
  i32 color = 0;
  i32 race = 2;
  TVXGameSetup setup = DefaultProfileSetup();
  TVXSetupSlot players[SETUP_SLOTS] = {{}, {"", SLOT_COMPUTER, 1, 1, SLOT_RACE_RANDOM, 0, 0}, {}, {}, {}, {}, {}, {}};
};

// The stored setup into a record: the switches, numbers, texts and the
// slots' controls, races, strengths and profiles; the slot order, the seed
// and the human and free counts are left as the record had them; then the key.
void GetProfileGameSetup(const TVXProfile& profile, TVXGameSetup& out);
// Reads colour, people, setup and slots from the profile's "player.ini"
// (a missing file or key keeps the defaults); the first INI error other
// than a missing file.
[[nodiscard]] TErrorId LoadProfileSetup(TVXProfile& profile);
// Writes them into "player.ini", keeping its other keys ("Unknown error"
// without a folder); the first INI or file error.
[[nodiscard]] TErrorId SaveProfileSetup(const TVXProfile& profile);

// The file that names the profile used last, and its key (in the section
// with the empty name).
inline constexpr char PROFILES_INI[] = "profiles/profiles.ini";
inline constexpr char PROFILE_FILE[] = "player.ini";

// "profiles/profiles.ini" names the profile's folder as the one used last
// (when a game starts). "Unknown error" without a profile or folder; else
// the first INI or file error.
[[nodiscard]] TErrorId SaveDefaultProfile(const TVXProfile* profile);
// Stores a finished game into the profile's "player.ini" (kept as it is
// otherwise; made when missing): as the section "game%u" that holds the same
// game id, else as the next free one, and the count "Player" "games". The
// first INI or file error.
[[nodiscard]] TErrorId RecordGameResult(const TVXProfile& profile, TVXGameStats& record);
// The end of a game for the local player: its record goes to the current
// profile, except in the editor and in adventures.
void RecordLocalGameResult(CVXBasicGame& game);
