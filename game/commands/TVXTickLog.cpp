#include "game/commands/TVXTickLog.h"

#include <utility>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The least a stored command takes: its type byte and its player byte.
constexpr u32 MIN_CMD_RECORD_BYTES = 2;
// The least a stored tick record takes: eight hash words, sixteen list
// sizes, its time and its hash word.
constexpr u32 MIN_TICK_RECORD_BYTES = 8 * 4 + CMD_PLAYER_COUNT * 4 + 4 + 4;

void PersistCmdRecord(CVXPersistStream& stream, TCmdPtr& command) {
  if (!g_CmdRegistry) throw CVXPersistException(ERR_NOTFOUND);
  // A type the registry cannot make would leave the rest of the stream
  // unreadable: the whole load fails.
  if (g_CmdRegistry->PersistCmd(stream, command)) {
    throw CVXPersistException(stream.loading ? ERR_INVALIDFORMAT : ERR_BADPARAMS);
  }
}

}  // namespace

bool TVXNetTick::IsEmpty() const {
  for (const TCmdList& list : lists) {
    if (!list.empty()) return false;
  }
  return true;
}

void TVXNetTick::Clear() {
  for (TCmdList& list : lists) list.clear();
}

void TVXNetTick::Persist(CVXPersistStream& stream) {
  hashes.Persist(stream);
  if (stream.loading) Clear();
  for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
    CVXPersistTag tag(stream, "NetTick");
    TCmdList& list = lists[p];
    u32 size = static_cast<u32>(list.size());
    stream.PersistUInt(size, "size");
    if (!stream.loading) {
      for (TCmdPtr& command : list) PersistCmdRecord(stream, command);
      continue;
    }
    stream.CheckCount(size, MIN_CMD_RECORD_BYTES);
    list.reserve(size);
    for (u32 i = 0; i < size; ++i) {
      TCmdPtr command;
      PersistCmdRecord(stream, command);
      // Every list holds its own player's commands only.
      if (command->player != static_cast<i32>(p)) throw CVXPersistException(ERR_INVALIDFORMAT);
      list.push_back(std::move(command));
    }
  }
}

TVXTickLog::TVXTickLog() = default;
TVXTickLog::~TVXTickLog() = default;

void TVXTickLog::Persist(CVXPersistStream& stream, u32 gameTime) {
  u32 count = static_cast<u32>(records.size());
  stream.PersistUInt(count, "count");
  if (stream.loading) {
    stream.CheckCount(count, MIN_TICK_RECORD_BYTES);
    records.clear();
    records.resize(count);
    position = 0;
  }
  u32 previousTime = 0;
  for (TVXTickRecord& record : records) {
    record.tick.Persist(stream);
    stream.PersistUInt(record.tickExecTime, "tick_exec_time");
    stream.PersistUInt(record.hash, "hash");
    // Playback waits for each record's time in turn: one due before its
    // predecessor would never come.
    if (stream.loading && record.tickExecTime < previousTime) throw CVXPersistException(ERR_INVALIDFORMAT);
    previousTime = record.tickExecTime;
  }
  if (!stream.loading) savedTime = gameTime;
  stream.PersistUInt(savedTime, "saved_time");
}

void TVXTickLog::PersistSettings(CVXPersistStream& stream) {
  CVXPersistent* result = stream.PersistObject(settings.get(), "game_settings", [](CVXPersistent* object) {
    return g_CmdGame->IsGameSettings(*object);
  });
  if (!stream.loading) return;
  if (result) stream.ClaimOwnership(result);
  settings.reset(result);
}

void TVXTickLog::Clear() {
  records.clear();
  position = 0;
}
