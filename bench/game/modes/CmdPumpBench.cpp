// One pump tick of 16 players with 100 commands each: the commands enter the
// net lists, run (fold, trace line, execution) and go into the tick record;
// then the record hands them back for the next round. Beside it, the same
// pointers moved between std::deque lists the same way: once bare, once with
// the same work per command as the pump does. Items are commands.
#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdPump.h"
#include "game/modes/CVXGame.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 PLAYERS = 16;
constexpr u32 PER_PLAYER = 100;
constexpr u32 COMMANDS = PLAYERS * PER_PLAYER;

u32 g_Executed = 0;
void Count(CVXCmdBase&) { ++g_Executed; }

// The registry of the command classes, the handler of the cancel command,
// and a pool of cancel commands, 100 per player.
struct TSetup {
  TSetup() {
    GetLog().enabled = 0;
    (void)registry.RegisterCmds("no-such-folder/");
    g_CmdRegistry = &registry;
    SetCmdExecuteHandler(CMD_CANCEL, &Count);
    for (u32 p = 0; p < PLAYERS; ++p) {
      for (u32 n = 0; n < PER_PLAYER; ++n) {
        auto command = std::make_unique<CVXCmdCancelCmd>();
        command->Init(static_cast<i32>(p));
        command->cmdId = static_cast<i32>(n);
        pool.push_back(std::move(command));
      }
    }
  }
  ~TSetup() {
    SetCmdExecuteHandler(CMD_CANCEL, nullptr);
    g_CmdRegistry = nullptr;
  }
  CCmdRegistry registry;
  std::vector<TCmdPtr> pool;
};

void BM_PumpTick(benchmark::State& state) {
  TSetup setup;
  CVXGameSingle game;
  CVXCmdPump& pump = game.cmdPump;
  for (auto _ : state) {
    for (TCmdPtr& command : setup.pool) {
      if (pump.AppendNetCmd(std::move(command))) state.SkipWithError("refused");
    }
    pump.Tick();
    // The record gives its commands back.
    TVXTickRecord& record = game.tickLog.records.back();
    size_t at = 0;
    for (TCmdList& list : record.tick.lists) {
      for (TCmdPtr& command : list) setup.pool[at++] = std::move(command);
    }
    game.tickLog.records.pop_back();
  }
  benchmark::DoNotOptimize(g_Executed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * COMMANDS);
}
BENCHMARK(BM_PumpTick);

// Pointers only: into 16 net deques, out of them into 16 record deques, and
// back into the pool.
template <bool WORK>
void RunDeques(benchmark::State& state) {
  TSetup setup;
  std::array<std::deque<CVXCmdBase*>, PLAYERS> net;
  std::vector<std::array<std::deque<CVXCmdBase*>, PLAYERS>> records;
  std::vector<CVXCmdBase*> pool;
  for (TCmdPtr& command : setup.pool) pool.push_back(command.get());
  u32 hash = 0;
  for (auto _ : state) {
    for (CVXCmdBase* command : pool) net[static_cast<u32>(command->player)].push_back(command);
    auto& record = records.emplace_back();
    for (u32 p = 0; p < PLAYERS; ++p) {
      while (!net[p].empty()) {
        CVXCmdBase* command = net[p].front();
        net[p].pop_front();
        if constexpr (WORK) {
          if (g_CmdRegistry->IsSyncCmd(*command)) {
            hash = FoldCmdHash(hash, static_cast<u32>(command->type), static_cast<u32>(command->player));
          }
          g_CmdTrace.RecordInt("CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n", command->type);
          command->Execute();
        }
        record[p].push_back(command);
      }
    }
    size_t at = 0;
    for (auto& list : records.back()) {
      for (CVXCmdBase* command : list) pool[at++] = command;
    }
    records.pop_back();
  }
  benchmark::DoNotOptimize(hash);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * COMMANDS);
}

void BM_DequeMoves(benchmark::State& state) { RunDeques<false>(state); }
BENCHMARK(BM_DequeMoves);

void BM_DequeMovesWithTheSameWork(benchmark::State& state) { RunDeques<true>(state); }
BENCHMARK(BM_DequeMovesWithTheSameWork);

}  // namespace
