// One pump tick of 16 players with 100 commands each: the commands enter the
// net lists, run (fold, trace line, execution) and go into the tick record;
// then the record hands them back for the next round. Beside it a peer that
// does exactly the pump's work per command in plain code over the same
// lists, and the bare moves of the pointers as a floor. Items are commands.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CVXCmdPump.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 PLAYERS = 16;
constexpr u32 PER_PLAYER = 100;
constexpr u32 COMMANDS = PLAYERS * PER_PLAYER;

u32 g_Executed = 0;
// What the cancel command does here: count.
struct TCountingExecution : IVXCmdExecution {
  void CancelCommand(CVXCmdCancelCmd&) override { ++g_Executed; }
};
TCountingExecution g_Counting;

// A game whose cancel commands count, over the game's own execution.
class TCountingGame : public CVXGameSingle {
  TServiceRegistration<IVXCmdExecution> counting{g_CmdExecution, g_Counting};
};

// The registry of the command classes and a pool of cancel commands, 100
// per player.
struct TSetup {
  TSetup() {
    GetLog().enabled = 0;
    (void)registry.RegisterCmds("no-such-folder/");
    g_CmdRegistry = &registry;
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
    g_CmdRegistry = nullptr;
  }
  CCmdRegistry registry;
  std::vector<TCmdPtr> pool;
  TServiceRegistration<IVXCmdExecution> counting{g_CmdExecution, g_Counting};
};

void BM_PumpTick(benchmark::State& state) {
  TSetup setup;
  TCountingGame game;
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

// The peer of the pump: the same lists of owned commands and, per command,
// exactly the pump's work, written as plain code around one tick: the
// player checked and the class asked once per class (immediate, command
// bar) as it enters its net list; at the tick the time line, each net list
// taken whole into the tick's record (the net list keeping room for as many),
// then per command the sync flag from a table read once per tick, the fold,
// the trace line, the execution and the count; the record kept in a
// growing log, as the tick log keeps it.
struct TPeerPump {
  struct TKind {
    TClassId id = nullptr;
    bool immediate = false;
    bool ui = false;
  };
  const TKind& KindOf(CVXCmdBase& command) {
    if (command.GetClassId() != kind.id) {
      kind.id = command.GetClassId();
      kind.immediate = ObjectCast<CVXCmdImmediate>(&command) != nullptr;
      kind.ui = ObjectCast<CVXCmdUI>(&command) != nullptr;
    }
    return kind;
  }
  bool Append(TCmdPtr command) {
    if (!command || command->player < 0 || command->player >= CMD_PLAYER_COUNT) return false;
    if (KindOf(*command).immediate) {
      g_CmdTrace.RecordInt("CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n", command->type);
      command->Execute();
      ++processed;
    }
    net[static_cast<u32>(command->player)].push_back(std::move(command));
    return true;
  }
  void Tick(u32 now) {
    g_CmdTrace.RecordInt("CVXCmdPump::Tick --- Time: %d\n", static_cast<i32>(now));
    std::array<bool, CMD_TYPE_LIMIT> sync{};
    for (i32 type = 0; type < CMD_TYPE_LIMIT; ++type) sync[static_cast<u32>(type)] = g_CmdRegistry->IsSyncType(type);
    TRecord record;
    bool any = false;
    for (u32 p = 0; p < PLAYERS; ++p) {
      record.lists[p].swap(net[p]);
      net[p].reserve(record.lists[p].size());
      for (TCmdPtr& command : record.lists[p]) {
        any = true;
        const TKind& k = KindOf(*command);
        if (k.immediate) continue;
        if (sync[static_cast<u32>(command->type)]) {
          hash = FoldCmdHash(hash, static_cast<u32>(command->type), static_cast<u32>(command->player));
        }
        g_CmdTrace.RecordInt("CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n", command->type);
        command->Execute();
        ++processed;
      }
    }
    if (any) {
      record.time = now;
      log.push_back(std::move(record));
    }
  }

  struct TRecord {
    std::array<TCmdList, PLAYERS> lists;
    u32 time = 0;
  };
  std::array<TCmdList, PLAYERS> net;
  std::vector<TRecord> log;
  TKind kind;
  u32 hash = 0;
  u32 processed = 0;
};

void BM_PeerPumpTick(benchmark::State& state) {
  TSetup setup;
  TPeerPump pump;
  u32 now = 0;
  for (auto _ : state) {
    for (TCmdPtr& command : setup.pool) {
      if (!pump.Append(std::move(command))) state.SkipWithError("refused");
    }
    pump.Tick(now++);
    // The record gives its commands back, as in BM_PumpTick.
    size_t at = 0;
    for (TCmdList& list : pump.log.back().lists) {
      for (TCmdPtr& command : list) setup.pool[at++] = std::move(command);
    }
    pump.log.pop_back();
  }
  benchmark::DoNotOptimize(pump.hash);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * COMMANDS);
}
BENCHMARK(BM_PeerPumpTick);

// The floor: the same pointers moved into 16 net lists and out into a
// record, with no work per command; storage kept between rounds.
void BM_BareListMoves(benchmark::State& state) {
  TSetup setup;
  std::vector<CVXCmdBase*> pool;
  for (TCmdPtr& command : setup.pool) pool.push_back(command.get());
  std::array<std::vector<CVXCmdBase*>, PLAYERS> net;
  std::array<std::vector<CVXCmdBase*>, PLAYERS> record;
  for (auto _ : state) {
    for (CVXCmdBase* command : pool) net[static_cast<u32>(command->player)].push_back(command);
    size_t at = 0;
    for (u32 p = 0; p < PLAYERS; ++p) {
      record[p].swap(net[p]);
      net[p].clear();
      for (CVXCmdBase* command : record[p]) pool[at++] = command;
    }
    benchmark::DoNotOptimize(pool.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * COMMANDS);
}
BENCHMARK(BM_BareListMoves);

}  // namespace
