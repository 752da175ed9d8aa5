#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "game/commands/CVXCmdBase.h"
#include "game/commands/GameHashes.h"

class CVXPersistStream;
class CVXPersistent;

// The constant word every tick record carries ("Tavk" read big-endian).
inline constexpr u32 TICK_RECORD_HASH = 0x5461766b;

// A command list owns its commands; moving a list moves pointers only.
using TCmdPtr = std::unique_ptr<CVXCmdBase>;
using TCmdList = std::vector<TCmdPtr>;

// One command list per player 0-15, each in queue order, with a copy of the
// game hashes (in a tick record: the state after that tick's commands).
struct TVXNetTick {
  std::array<TCmdList, CMD_PLAYER_COUNT> lists;
  TVXGameHashes hashes;

  bool IsEmpty() const;
  // Deletes every command.
  void Clear();
  // The hashes, then per player "size" and that many command records. A load
  // replaces the lists and fails with INVALIDFORMAT for a type without a
  // class, a command whose player is not the list's, and READFAIL for a size
  // the bytes left cannot hold. Saving needs g_CmdRegistry for any command.
  void Persist(CVXPersistStream& stream);
};

// One recorded tick: the lists as they ran (the same command objects), the
// hashes after it, the game time it ran at.
struct TVXTickRecord {
  TVXNetTick tick;
  u32 tickExecTime = 0;
  u32 hash = TICK_RECORD_HASH;
};

// The recorded ticks of a replay as game time plays them back.
class CVXRecordedTicks {
 public:
  virtual ~CVXRecordedTicks() = default;
  // Whether a record is still to be played and runs at this game time.
  virtual bool IsNextDueAt(u32 gameTime) const = 0;
  // Plays that record and moves on to the next one.
  virtual void PlayNext() = 0;
};

// The ticks of a played game in the order they ran: what a replay stores and
// plays back, with the settings the game was recorded under (owned).
class TVXTickLog {
 public:
  TVXTickLog();
  ~TVXTickLog();
  TVXTickLog(const TVXTickLog&) = delete;
  TVXTickLog& operator=(const TVXTickLog&) = delete;

  // "count", the records, "saved_time". Saving first sets saved_time to
  // gameTime, the time of the game that owns the log. A load replaces the
  // records (READFAIL for a count the bytes left cannot hold, INVALIDFORMAT
  // for a record whose time is below the one before it) and starts playback
  // at the first one.
  void Persist(CVXPersistStream& stream, u32 gameTime);
  // The settings record as the object "game_settings" (may be null); a load
  // refuses an object the game does not take for its settings,
  // IVXCmdGame::IsGameSettings (INVALIDFORMAT).
  void PersistSettings(CVXPersistStream& stream);
  // Drops the records (and their commands) and rewinds.
  void Clear();

  u32 position = 0;  // the next record to play back
  u32 savedTime = 0;
  std::vector<TVXTickRecord> records;
  // The game's settings record (a TVXGameSettings of the modes).
  std::unique_ptr<CVXPersistent> settings;
  // The configuration's pathfinder choice ("NewPF") the game was made under,
  // which changes how units find their ways: a replay carries it and plays
  // under it. Unset for a replay from before it was carried.
  std::optional<i32> newPF;
};
