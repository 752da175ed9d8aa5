#pragma once
// The tick records that the machines of one network game kept with
// "-record=", read back in the test's own process and compared record by
// record.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

// What the machines recorded: how many records all of them have, and the
// first where one differs from the first machine (empty: none).
struct TRecordedTicks {
  std::string failure;
  size_t common = 0;
  std::string differs;
  // The game time of the last record all of them have.
  u32 lastTime = 0;
  // The game time each compared machine saved its replay at.
  std::vector<u32> savedTimes;
  // The players each network split of the first machine's records forgot
  // (one mask per split).
  std::vector<u32> splitMasks;
  // For each machine, the record and player of each side handed to the
  // computer at its player's request ("AIAssist"), in order.
  std::vector<std::vector<std::pair<size_t, i32>>> assists;
};

// The tick records of a replay, or the reason they cannot be read.
inline TErrorId ReadRecordedTicks(const std::filesystem::path& path, TVXTickLog& log) {
  try {
    CVXPersistStreamLoad stream;
    stream.Open(path.c_str());
    const std::unique_ptr<TVXBasicGameSettings> played = ReadReplay(stream, log);
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

// Reads every replay (the first is the one the others are held to): same
// game time and same hash words, record by record.
inline TRecordedTicks CompareRecordedTicks(const std::vector<std::filesystem::path>& replays) {
  TRecordedTicks result;
  if (replays.empty()) {
    result.failure = "no replays";
    return result;
  }
  if (FileSystemInit(32) || RegisterWinFileService()) {
    result.failure = "no file system";
    return result;
  }
  InstallCompressedFileHook();
  const TClassRegistrar settingsClasses[] = {&RegisterSettingsClasses};
  CreateClassRegistry(settingsClasses);
  // The feed's orders as the replays keep them: the command classes and the
  // description of "move" (no script machine here).
  const u8 logged = GetLog().enabled;
  GetLog().enabled = 0;
  CCmdRegistry registry;
  (void)registry.RegisterCmds("no-such-folder/");
  auto move = std::make_unique<TVXCmdInfo>();
  move->name = move->method = "move";
  registry.AddDescription(std::move(move));
  g_CmdRegistry = &registry;
  std::vector<TVXTickLog> logs(replays.size());
  for (size_t n = 0; n < replays.size(); ++n) {
    if (TErrorId err = ReadRecordedTicks(replays[n], logs[n])) {
      result.failure = "the replay of machine " + std::to_string(n) + ": " + err;
    }
  }
  result.common = logs[0].records.size();
  for (const TVXTickLog& log : logs) result.common = std::min(result.common, log.records.size());
  for (size_t t = 0; t < result.common && result.differs.empty(); ++t) {
    for (size_t n = 1; n < logs.size() && result.differs.empty(); ++n) {
      const TVXTickRecord& mine = logs[n].records[t];
      const TVXTickRecord& first = logs[0].records[t];
      if (mine.tickExecTime != first.tickExecTime || !(mine.tick.hashes == first.tick.hashes)) {
        result.differs = "record " + std::to_string(t) + " of machine " + std::to_string(n);
      }
    }
  }
  if (result.common) result.lastTime = logs[0].records[result.common - 1].tickExecTime;
  for (const TVXTickRecord& record : logs[0].records) {
    for (const TCmdList& list : record.tick.lists) {
      for (const TCmdPtr& command : list) {
        if (const auto* split = dynamic_cast<const CVXNetworkSplit*>(command.get())) {
          result.splitMasks.push_back(split->forgetMask);
        }
      }
    }
  }
  for (const TVXTickLog& log : logs) {
    result.assists.emplace_back();
    for (size_t t = 0; t < log.records.size(); ++t) {
      for (const TCmdList& list : log.records[t].tick.lists) {
        for (const TCmdPtr& command : list) {
          if (dynamic_cast<const CVXCmdAIAssist*>(command.get())) result.assists.back().emplace_back(t, command->player);
        }
      }
    }
  }
  for (const TVXTickLog& log : logs) result.savedTimes.push_back(log.savedTime);
  for (TVXTickLog& log : logs) log.records.clear();
  g_CmdRegistry = nullptr;
  GetLog().enabled = logged;
  DestroyClassRegistry();
  RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  return result;
}
