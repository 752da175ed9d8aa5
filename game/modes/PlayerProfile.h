#pragma once

#include <string>

#include "zovm/base/CObject.h"

struct TVXGameStats;
class CVXBasicGame;

// The player profile of a run: its name and its folder ("profiles/" and the
// name when that is a plain folder name, else none). The shell opens it.
struct TVXProfile {
  std::string name;
  std::string folder;
};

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
