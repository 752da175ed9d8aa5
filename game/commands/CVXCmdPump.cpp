#include "game/commands/CVXCmdPump.h"

#include <array>
#include <utility>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/TextFormat.h"
#include "game/commands/CCmdRegistry.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

CRingLog g_CmdTrace(CMD_TRACE_LINES);

namespace {

// The trace line of a command that is not a command-bar one.
constexpr char NOT_UI_TRACE[] = "CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n";

bool IsSync(const CVXCmdBase& command) { return g_CmdRegistry && g_CmdRegistry->IsSyncCmd(command); }

// Whether each command type is synchronised, read from the registry once per
// tick rather than once per command.
class TSyncTypes {
 public:
  TSyncTypes() {
    if (!g_CmdRegistry) return;
    for (i32 type = 0; type < CMD_TYPE_LIMIT; ++type) sync[static_cast<u32>(type)] = g_CmdRegistry->IsSyncType(type);
  }
  bool Is(const CVXCmdBase& command) const {
    const u32 type = static_cast<u32>(command.type);
    if (type >= CMD_TYPE_LIMIT) [[unlikely]] return IsSync(command);
    return sync[type];
  }

 private:
  std::array<bool, CMD_TYPE_LIMIT> sync{};
};

void FoldIntoHash(const CVXCmdBase& command) {
  g_GameHashes.netcmds =
      FoldCmdHash(g_GameHashes.netcmds, static_cast<u32>(command.type), static_cast<u32>(command.player));
}

// The trace line of a command-bar command, by its description's name.
[[gnu::noinline]] void TraceUICmd(CVXCmdBase& command) {
  const auto* ui = ObjectCast<CVXCmdUI>(&command);
  g_CmdTrace.RecordText("CVXCmdPump::Tick() --- Cmd: %s\n", ui && ui->info ? ui->info->GetName() : "");
}

void AppendListDump(std::string& out, const TVXNetTick& tick) {
  for (const TCmdList& list : tick.lists) {
    i32 index = 0;
    for (const TCmdPtr& command : list) {
      AppendFormat(out, "cmd%d = id(%d),player(%d)\n", index++, command->type, command->player);
    }
  }
}

}  // namespace

void CVXCmdPump::Classify(CVXCmdBase& command) {
  lastKind.id = command.GetClassId();
  lastKind.immediate = ObjectCast<CVXCmdImmediate>(&command) != nullptr;
  lastKind.ui = ObjectCast<CVXCmdUI>(&command) != nullptr;
  lastKind.plain = !lastKind.immediate && !lastKind.ui;
}

// The commands that are not plain: command-bar ones as they run at the tick,
// immediate ones as they enter their net list.
void CVXCmdPump::Run(CVXCmdBase& command, const TCmdKind& kind) {
  if (kind.ui) [[unlikely]] {
    TraceUICmd(command);
  } else {
    g_CmdTrace.RecordInt(NOT_UI_TRACE, command.type);
  }
  command.Execute();
  ++cmdsprocessed;
}

TErrorId CVXCmdPump::AddLocalCmd(TCmdPtr command) {
  if (!HasPlayer(command.get())) return ERR_BADPARAMS;
  local.lists[static_cast<u32>(command->player)].push_back(std::move(command));
  return nullptr;
}

TErrorId CVXCmdPump::InsertNetCmdFront(TCmdPtr command) {
  if (!HasPlayer(command.get())) return ERR_BADPARAMS;
  HandToNet(std::move(command), true);
  return nullptr;
}

void CVXCmdPump::FlushLocalCmds() {
  for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
    // Taken out first: a command that posts another while it runs queues it
    // for the next flush.
    TCmdList& moving = spare.lists[p];
    moving.swap(local.lists[p]);
    for (TCmdPtr& command : moving) HandToNet(std::move(command), false);
    moving.clear();
  }
}

void CVXCmdPump::Tick() {
  const u32 now = game.TimeNow();
  g_CmdTrace.RecordInt("CVXCmdPump::Tick --- Time: %d\n", static_cast<i32>(now));
  if (game.IsPlayingBack()) {
    g_CmdTrace.Printf("CVXCmdPump::Tick() --- YOU SHOULD NOT BE LOOKING AT THIS TEXT\n");
    // The recording runs instead of the live commands; only the local ones
    // (speed, fog) still run.
    for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
      TCmdList& running = spare.lists[p];
      running.swap(net.lists[p]);
      for (TCmdPtr& command : running) {
        if (!IsSync(*command)) command->Execute();
        ++cmdsprocessed;
        command.reset();
      }
      running.clear();
    }
  } else {
    // The net lists are taken whole: the record keeps exactly the commands
    // that ran, and whatever a command queues while it runs waits for the
    // next tick. Without a record (an adventure, an editor game) the
    // commands of a list are deleted when the list has run.
    const bool adventure = game.IsAdventure();
    const bool recording = tickLog && !adventure;
    const TSyncTypes sync;
    TVXTickRecord record;
    bool any = false;
    for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
      TCmdList& running = recording ? record.tick.lists[p] : spare.lists[p];
      running.swap(net.lists[p]);
      // The record keeps the storage it took: the next tick's list starts
      // at this one's size instead of growing step by step.
      if (recording) net.lists[p].reserve(running.size());
      for (TCmdPtr& command : running) {
        any = true;
        // An immediate command ran when it entered the net list.
        const TCmdKind& kind = KindOf(*command);
        if (kind.plain) [[likely]] {
          if (sync.Is(*command)) FoldIntoHash(*command);
          g_CmdTrace.RecordInt(NOT_UI_TRACE, command->type);
          command->Execute();
          ++cmdsprocessed;
        } else if (!kind.immediate) {
          if (sync.Is(*command)) FoldIntoHash(*command);
          Run(*command, kind);
        }
      }
      if (!recording) running.clear();
    }
    if (any && recording) {
      record.tick.hashes = g_GameHashes;
      record.tickExecTime = now;
      record.hash = TICK_RECORD_HASH;
      tickLog->records.push_back(std::move(record));
    }
  }
  for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
    TCmdList& moving = spare.lists[p];
    moving.swap(local.lists[p]);
    for (TCmdPtr& command : moving) HandToNet(std::move(command), false);
    moving.clear();
  }
}

bool CVXCmdPump::IsNextDueAt(u32 gameTime) const {
  if (!tickLog || !game.IsPlayingBack()) return false;
  if (tickLog->position < tickLog->records.size()) {
    // A record already late (a log whose times go back, a save loaded past
    // it) is due now: playing it ends the playback instead of waiting for a
    // time that has gone.
    return tickLog->records[tickLog->position].tickExecTime <= gameTime;
  }
  // The recording went on to the time it was saved at, with ticks that ran
  // no command: the end comes once that time has passed. Then the game is
  // paused, once per unit of game time at most, so a game that does not
  // pause cannot hold the clock here.
  return gameTime > tickLog->savedTime && endPausedAt != gameTime && !game.IsGamePaused();
}

void CVXCmdPump::PlayRecordedTick() {
  if (!tickLog) return;
  const u32 now = game.TimeNow();
  if (tickLog->position < tickLog->records.size() && tickLog->records[tickLog->position].tickExecTime < now) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Replay record late at %u: playback ends", now);
    tickLog->position = static_cast<u32>(tickLog->records.size());
  }
  if (tickLog->position >= tickLog->records.size()) {
    endPausedAt = now;
    game.PauseAtReplayEnd();
    return;
  }
  TVXTickRecord& record = tickLog->records[tickLog->position];
  if (record.tickExecTime != now) return;
  for (TCmdList& list : record.tick.lists) {
    for (TCmdPtr& command : list) {
      if (IsSync(*command)) {
        if (!ObjectCast<CVXCmdImmediate>(command.get())) FoldIntoHash(*command);
        command->Execute();
      }
      ++cmdsprocessed;
    }
  }
  ++tickLog->position;
}

void CVXCmdPump::WriteLocalCmds(CVXPersistStream& stream) {
  const CVXPlayer* player = game.LocalPlayer();
  if (!player || player->ID < 0 || player->ID >= CMD_PLAYER_COUNT) return;
  for (TCmdPtr& command : local.lists[static_cast<u32>(player->ID)]) {
    if (!g_CmdRegistry) throw CVXPersistException(ERR_NOTFOUND);
    if (TErrorId err = g_CmdRegistry->PersistCmd(stream, command)) throw CVXPersistException(err);
  }
}

void CVXCmdPump::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "CmdPump");
  local.Persist(stream);
  net.Persist(stream);
  CVXPersistTag tag(stream, "Property");
  stream.PersistUInt(cmdsprocessed, "cmdsprocessed");
}

void CVXCmdPump::AppendDump(std::string& out) const {
  AppendFormat(out, "\n[CMDPUMP]\ncmdsprocessed = %08x\n", cmdsprocessed);
  out += "\nLocal Commands\n";
  AppendListDump(out, local);
  out += "\nNet Commands\n";
  AppendListDump(out, net);
}

TErrorId CVXCmdPump::Dump(CFile& file) const {
  std::string text;
  AppendDump(text);
  return WriteDumpText(file, text);
}

void CVXCmdPump::Clear() {
  local.Clear();
  net.Clear();
}
