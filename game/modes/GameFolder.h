#pragma once

#include <memory>

#include "game/modes/TVXGameSettings.h"

class CFile;
class TVXMapDescr;

// What kind of game CreateGameSettings makes.
enum TVXGameKind : i32 {
  GAME_KIND_SINGLE = 0,  // single game, or an adventure when the game is one
  GAME_KIND_MULTI = 1,
  GAME_KIND_EDIT = 2,
  GAME_KIND_NONE = 3,  // a settings file that names no kind
};

// Reads the game folder gamePath (mounted as "CurrentGame/" from
// gamePath + ".BFZP" while it is read, unmounted on every path) into game,
// the sixteen players and, when map is given, the start map's description.
// A missing player file gives that slot its index defaults; a player file's
// id is always its slot. The game's own translation table (or the one kept
// beside the game under "local/") translates the description, author and
// name. Errors: the mount's, the game file's or map file's load error,
// a player file's load error, BADPARAMS for a start map that is not one
// folder name or a game path that could leave its folder, INVALIDFORMAT for
// a map that is not square or larger than the largest map.
[[nodiscard]] TErrorId ReadGameFolder(const char* gamePath, TVXGameData& game,
                                      TVXPlayerData (&players)[PLAYER_SLOT_COUNT], TVXMapDescr* map);

// A new settings record of kind for the game folder gamePath, stored in out
// (the caller's) on success. ReadGameFolder's error; "Unknown error" (logged)
// for a single-only game asked as multiplayer and for a kind outside 0..2.
[[nodiscard]] TErrorId CreateGameSettings(const char* gamePath, std::unique_ptr<TVXBasicGameSettings>& out,
                                          i32 kind, TVXMapDescr* map);

// A new settings record of kind for a generated map: no game folder is
// read; the sixteen players take their index defaults, disabled, the description its
// defaults (neither an adventure nor single-only), "random" is set and
// "gamepath" is gamePath. "Unknown error" (logged) for a kind outside 0..2.
[[nodiscard]] TErrorId CreateRandomMapSettings(const char* gamePath, std::unique_ptr<TVXBasicGameSettings>& out,
                                               i32 kind);

// Writes "CurrentGame/player%d.xml" for players 0..15 into the mounted game
// folder; every file is tried, the first error returned.
[[nodiscard]] TErrorId WritePlayerFiles(const TVXPlayerData (&players)[PLAYER_SLOT_COUNT]);

// Reads the settings file at path (the game to test and its options) into a
// new record in out, of the kind the file names; a file naming no kind (or
// an unknown one) leaves out empty and succeeds. Then the record's game
// folder is read (not for a generated map): its description replaces the
// record's, and its players too, except for the control, AI script,
// difficulty and colour the file gave. Errors: the file's open or parse
// error, ReadGameFolder's (the record then stays in out).
[[nodiscard]] TErrorId LoadGameSettingsXml(const char* path, std::unique_ptr<TVXBasicGameSettings>& out);
// As LoadGameSettingsXml, from the rest of an open file.
[[nodiscard]] TErrorId LoadGameSettingsFrom(CFile& file, std::unique_ptr<TVXBasicGameSettings>& out);

// The 15-bit colour of 8-bit red, green and blue: the top five bits of each.
constexpr i32 PlayerColour15(u32 red, u32 green, u32 blue) {
  return static_cast<i32>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}
