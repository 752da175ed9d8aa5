#pragma once

#include <memory>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/GameTransport.h"
#include "zovm/base/SeamServices.h"

class CFile;
class CVXGame;
class CVXGameAdv;
class CVXGameSingle;
class TVXBasicGameSettings;

// The first word of saved games and replays: the bytes "gsxv" in the file.
inline constexpr u32 SAVED_GAME_MAGIC = 0x76787367;
// The version word of this program, which a replay must carry.
inline constexpr u32 REPLAY_BUILD = 0x00010205;
// The oldest saved-game version the game's records can still read.
inline constexpr i32 OLDEST_SAVED_GAME_VERSION = 100;
// The first saved-game version that ends with "checksum": a CRC-32 over
// every byte of the body before it. Older versions carry none.
inline constexpr i32 CHECKED_SAVED_GAME_VERSION = 104;
// A saved game whose checksum does not match what it stores, or that is cut
// short or runs on past its end: damaged, refused before anything is read.
ZV_ERROR_WORD(ERR_SAVEDAMAGED, "SAVEDAMAGED");
// What a file holds ("gametype").
inline constexpr i32 SAVED_GAME_ADVENTURE = 1;
inline constexpr i32 SAVED_GAME_SINGLE = 2;
inline constexpr i32 SAVED_GAME_REPLAY = 3;

// The version of the saved game or replay being read or written (the
// records read older layouts by it): the world's g_SavedGameVersion.
extern int& g_SaveVersion;
// The file name of the last saved game loaded; empty once that game is gone.
extern std::string g_LastSavedGame;
// The version word that load read (for the crash log).
extern int g_LastSavedGameVersion;

// Who makes the games that saved games and replays rebuild, and owns them.
// The defaults keep one such game themselves; a running game they did not
// make is closed but stays its owner's.
class IVXSavedGameHost {
 public:
  virtual ~IVXSavedGameHost() = default;
  // A new single game, not started; it is g_Game from now on.
  virtual CVXGameSingle* MakeSingleGame();
  // A new adventure, not started; it is g_Game from now on.
  virtual CVXGameAdv* MakeAdventureGame();
  // Closes the running game (g_Game) when it has run and destroys it, with
  // whatever its owner keeps beside it (its map).
  virtual void DropGame();
  // Whether the running multiplayer game's transport has a connected peer
  // (its connected-peer mask; none without a transport).
  virtual bool HasConnectedPeer() { return g_Transport && g_Transport->ConnectedPeerMask() != 0; }
};
extern TService<IVXSavedGameHost> g_SavedGameHost;

// A saved game's body as one persistent object (see LoadGameByType).
class TVXSavedGame : public CVXPersistent {
  ZV_CLASS(TVXSavedGame, CVXPersistent)

 public:
  void Persist(CVXPersistStream& stream) override;
};

// The body of a saved game: "magic", "version", "gametype", the settings
// record, the season, for an adventure its pack, the language and the
// running game. Saving writes the running single game or adventure (a paused
// one as running, paused again after); a multiplayer game only while no peer
// is connected, as a single game; any other game is WHATAMESS. Loading
// refuses a wrong magic, a version outside 100..103 or another type than a
// single game or an adventure (INVALIDFORMAT) before the running game is
// touched, then replaces it with the game read. Throws CVXPersistException.
void LoadGameByType(CVXPersistStream& stream);

// Writes the running game to path through a replacing write: the body
// (LoadGameByType), then its "checksum". A failed save keeps the former file.
// The error id, null on success.
[[nodiscard]] TErrorId SaveGame(const char* path);
// Replaces the running game by the saved game at path. The whole file is read
// and, from CHECKED_SAVED_GAME_VERSION on, its checksum checked before the
// running game is touched: a file that cannot be read whole (READFAIL, or the
// compressed layer's error) or is damaged (SAVEDAMAGED) leaves it running, as
// does a body refused before the game's own records. A failure after the
// running game was closed leaves no game and no settings record. The error id
// (FILENOTFOUND, INVALIDFORMAT, MAPNOTTHESAME, or a record's).
[[nodiscard]] TErrorId LoadGame(const char* path);
// The checksum of saved games: CRC-32 (the reflected polynomial 0xEDB88320).
u32 SavedGameChecksum(const u8* bytes, size_t size);
// The game path in the settings record of an open saved game (read from its
// current position); empty when it is not a single game's or an adventure's
// save or cannot be read.
std::string ReadSavedGamePath(CFile& file);

// Writes the running played game's settings and tick log as a replay at path
// through a replacing write; null also when no played game runs (nothing is
// written).
[[nodiscard]] TErrorId WriteReplayHeader(const char* path);
// A replay's "magic", "build", "gametype", then the log's settings record
// and ticks, its saved time set to gameTime, then "newpf": the pathfinder
// choice the game was made under (the log's, else the configuration's).
void WriteReplay(CVXPersistStream& stream, TVXTickLog& log, u32 gameTime);
// Reads a replay's "magic", "build", "gametype", its settings record into
// log.settings, its ticks into log and its "newpf" into log.newPF (unset
// when the replay ends before it); returns the clone of the record to play
// under (playdemo set). INVALIDFORMAT for another version or type, or a record
// that is missing or not a single game's; the tick log's own errors.
std::unique_ptr<TVXBasicGameSettings> ReadReplay(CVXPersistStream& stream, TVXTickLog& log);
// Plays the replay at path back in a new single game, viewed as player 9
// without fog, its world made under the replay's pathfinder choice, its
// recorded ticks played through a CVXReplayChecker. The whole file is read before the running game is touched: a
// file that is cut short, of another version or type, or without a single
// game's settings record is refused (INVALIDFORMAT, READFAIL) with the running
// game going on.
[[nodiscard]] TErrorId LoadReplay(const char* path);

// What playing a replay back found: how many of its recorded ticks played,
// and the first of them whose eight words differ from those it recorded.
struct TVXReplayCheck {
  u32 played = 0;
  bool differs = false;
  // The first differing record (from 0), the game time it ran at, the first
  // of its words (in the hashes' order) that differs, and that word as
  // recorded and as played.
  u32 record = 0;
  u32 tickExecTime = 0;
  const char* word = "";
  u32 recorded = 0;
  u32 replayed = 0;
  // Whether the playback came to its end and paused there.
  bool endedPaused = false;
};

// The recorded ticks of a replay as its playback plays them, each compared
// with the game: the eight words gathered at the record's game time, before
// its commands, with "netcmds" after them, as the recorder kept them. The
// first record that parts from its recording is reported once, in the log
// and on the game's console. LoadReplay puts one around the game's pump.
class CVXReplayChecker final : public CVXRecordedTicks {
 public:
  CVXReplayChecker(CVXGame& played, CVXRecordedTicks& recorded) : game(played), ticks(recorded) {}
  bool IsNextDueAt(u32 gameTime) const override { return ticks.IsNextDueAt(gameTime); }
  void PlayNext() override;
  const TVXReplayCheck& Result() const { return check; }

 private:
  CVXGame& game;
  CVXRecordedTicks& ticks;
  TVXReplayCheck check;
};

// What the replay the running game plays back found so far; null when no
// replay plays.
const TVXReplayCheck* RunningReplayCheck();

// Plays the replay at path back (LoadReplay) as fast as the game runs, on a
// clock of its own, with its check. The game stays, paused at the end.
// LoadReplay's error; WHATAMESS when no single game plays it.
[[nodiscard]] TErrorId CheckReplay(const char* path, TVXReplayCheck& check);
