#pragma once

#include <string>
#include <utility>

#include "engine/core/CDebugLog.h"
#include "game/commands/TVXTickLog.h"
#include "zovm/base/SyncHash.h"

class CFile;
class CVXPlayer;

// Lines the command trace keeps.
inline constexpr u32 CMD_TRACE_LINES = 40000;

// The last executed-command lines of the program, written into desync dumps;
// cleared when a new game's world is made.
extern CRingLog g_CmdTrace;

// The command hash: rotate left by one, then mix in the type and the player.
constexpr u32 FoldCmdHash(u32 hash, u32 type, u32 player) { return MixSyncWord(hash, (type << 8) ^ player); }

// What the pump asks of the game it belongs to: its clock, its pause, whether
// a replay plays back, its kind and its local player. The game implements it and hands itself to its pump.
class IVXCmdPumpGame {
 public:
  // The game time now.
  virtual u32 TimeNow() const = 0;
  // Whether a replay plays back (the program's settings ask for it).
  virtual bool IsPlayingBack() const = 0;
  // Whether the game is an adventure (its ticks are not recorded).
  virtual bool IsAdventure() const = 0;
  // Whether the game is paused.
  virtual bool IsGamePaused() = 0;
  // Pauses the game with its pause menu closed: the end of a replay.
  virtual void PauseAtReplayEnd() = 0;
  // The player at this machine, if any.
  virtual const CVXPlayer* LocalPlayer() const = 0;

 protected:
  ~IVXCmdPumpGame() = default;
};

// The door through which commands enter the simulation. Commands issued here
// wait in the local lists; each tick the net lists run (players 0 to 15, each
// in queue order), every synchronised command folded into the "netcmds" hash
// before it runs, the tick goes into the tick log, and the local lists move
// to the net lists, so a command issued during tick N runs at tick N+1.
// Immediate commands run as they enter a net list. The pump owns the commands
// in its lists; a recorded tick takes its commands over. Main thread only.
//
// As the game time's source of recorded ticks it plays the tick log back
// during replay playback.
class CVXCmdPump : public CVXRecordedTicks {
 public:
  explicit CVXCmdPump(IVXCmdPumpGame& owner) : game(owner) {}
  CVXCmdPump(const CVXCmdPump&) = delete;
  CVXCmdPump& operator=(const CVXCmdPump&) = delete;

  // The log that ticks go into and are played back from; none (an editor
  // game) records nothing.
  void SetTickLog(TVXTickLog* log) { tickLog = log; }

  // Each of these takes the command; a null one or one whose player is not
  // 0-15 is deleted with BADPARAMS.
  // Queues at the end of the player's local list; nothing runs.
  [[nodiscard]] TErrorId AddLocalCmd(TCmdPtr command);
  // Runs an immediate command (traced, counted), then queues the command at
  // the end (front) of the player's net list. Appending is inline: the
  // transport and the tick hand every command through it.
  [[nodiscard]] TErrorId AppendNetCmd(TCmdPtr command) {
    if (!HasPlayer(command.get())) return ERR_BADPARAMS;
    HandToNet(std::move(command), false);
    return nullptr;
  }
  [[nodiscard]] TErrorId InsertNetCmdFront(TCmdPtr command);
  // Moves every local command to the net side as AppendNetCmd does.
  void FlushLocalCmds();
  // One game tick (see the class comment). During replay playback the live
  // net commands are consumed instead: only those that are not synchronised
  // run. An adventure records nothing and deletes its commands once they ran.
  void Tick();
  // Plays the next record of the tick log when it is due at the current game
  // time; past the last one, once the log's saved time has passed, it pauses
  // the game with its pause menu closed. A record already late ends the
  // playback there (a log line), as its end does.
  void PlayRecordedTick();
  // The local player's local commands as command records, left in place.
  // Throws the stream's and the registry's errors.
  void WriteLocalCmds(CVXPersistStream& stream);
  // "CmdPump": the local lists, the net lists, "cmdsprocessed".
  void Persist(CVXPersistStream& stream);
  // The "[CMDPUMP]" part of the desync dump.
  void AppendDump(std::string& out) const;
  [[nodiscard]] TErrorId Dump(CFile& file) const;
  // Deletes every queued command.
  void Clear();

  // CVXRecordedTicks: the replay's next record (or its end) is due.
  bool IsNextDueAt(u32 gameTime) const override;
  void PlayNext() override { PlayRecordedTick(); }

  u32 cmdsprocessed = 0;
  TVXNetTick net;
  TVXNetTick local;

 private:
  // What the pump asks of a command's class, kept for the class last seen
  // (CastTo answers by class alone): most commands of a tick share a class.
  struct TCmdKind {
    TClassId id = nullptr;
    bool immediate = false;
    bool ui = false;
    // Neither: the common case, run inline with the plain trace line.
    bool plain = true;
  };
  const TCmdKind& KindOf(CVXCmdBase& command) {
    if (command.GetClassId() != lastKind.id) [[unlikely]] Classify(command);
    return lastKind;
  }
  void Classify(CVXCmdBase& command);
  // Trace line, execution and count of a command that runs now (the plain
  // ones run inline in the tick).
  void Run(CVXCmdBase& command, const TCmdKind& kind);
  static bool HasPlayer(const CVXCmdBase* command) {
    return command && command->player >= 0 && command->player < CMD_PLAYER_COUNT;
  }
  // Executes an immediate command and queues it on the net side.
  void HandToNet(TCmdPtr&& command, bool front) {
    if (const TCmdKind& kind = KindOf(*command); kind.immediate) [[unlikely]] Run(*command, kind);
    TCmdList& list = net.lists[static_cast<u32>(command->player)];
    if (front) {
      list.insert(list.begin(), std::move(command));
    } else {
      list.push_back(std::move(command));
    }
  }

  IVXCmdPumpGame& game;
  TVXTickLog* tickLog = nullptr;
  // The game time at which the end of the replay last paused the game.
  u32 endPausedAt = 0xFFFFFFFFu;
  // Lists kept between ticks so their storage is reused.
  TVXNetTick spare;
  TCmdKind lastKind;
};
