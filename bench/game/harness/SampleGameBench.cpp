// The sample game as the harness plays it headless.
//
// A tick: the sample map grown to 2,000 fighting units (1,000 a side, half
// close-quarters and half ranged, each side selected whole and ordered to
// attack the other), ticked while the armies close and fight (goal: under
// 10 ms a tick on one core); the same at 500, 1,000 and 4,000 units (goal:
// 4,000 within 2.2 times 2,000); at 2,000 and 4,000 units also without a
// search budget and with a smaller one.
//
// Saving and loading that game: the game's persist stream into memory and
// back, and its bytes through the LZIS block coder of saved games (level 2,
// 128 KiB blocks) beside zlib level 1 and lz4 on the same bytes in the same
// blocks; the whole quick save and quick load through the files. Throughput
// is of uncompressed bytes; "ratio" is stored bytes / uncompressed bytes.
//
// Power scores: every player's power score of the grown game (the map
// walk of each player's cells and the settlements) beside a bare loop over
// the same units adding each one's strength and cargo to its owner (goal:
// at most 2 times the bare loop).
//
// Playback: a replay of the sample game with both sides' orders, played back
// headless by the replay check; "realtime" is the game time played over the
// time taken (goal: 50 times real time, ticks of 150 ms).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef ZV_HAVE_LZ4
#include <lz4.h>
#endif

#include "bench/game/harness/HarnessBenchGames.h"
#include "bench/zovm/file/BlockCoders.h"
#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/PathBudget.h"
#include "engine/world/SharedRoutes.h"
#include "engine/world/WorldLoadState.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXWagon.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameStats.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitEval.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CLzis.h"

// Under callgrind (--instr-atstart=no) only the measured loops are counted.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

using grown_armies::ARMY_CENTRES;
// The grown game's fighting units (1,000 a side).
constexpr i32 GROWN_UNITS = 2000;
// The sanitized test build runs each benchmark once to keep it building:
// there a few ticks do.
#if defined(__SANITIZE_ADDRESS__)
constexpr u32 RUN_SCALE = 10;
#else
constexpr u32 RUN_SCALE = 1;
#endif
// Ticks before the measured ones (the armies set out), and measured ticks.
constexpr u32 GROW_WARM_TICKS = 20 / RUN_SCALE;
constexpr u32 GROW_MEASURED_TICKS = 60 / RUN_SCALE;
// The saved games' coder: LZIS level 2 in 128 KiB blocks.
constexpr u32 SAVE_BLOCK = 0x20000;
constexpr u32 SAVE_LZIS_LEVEL = 2;
// The replay played back: this many ticks of both sides' orders.
constexpr u32 REPLAY_TICKS = 1500 / RUN_SCALE;
constexpr u32 REPLAY_ORDER_EVERY = 10;
constexpr double TICK_SECONDS = 0.150;

// One harness for the whole program (one harness at a time), its saves
// rebuilt by it.
struct TSampleGame {
  TSampleGame() { InstallCompressedFileHook(); }
  ~TSampleGame() { RemoveCompressedFileHook(); }
  CGameHarness harness;
  saved_games::CHarnessHost host{harness};
  TServiceRegistration<IVXSavedGameHost> registration{g_SavedGameHost, host};
};

// Made at first use and ended by main before the program's statics go: the
// harness's end still uses them.
std::unique_ptr<TSampleGame> g_Sample;

TSampleGame& Sample() {
  if (!g_Sample) {
    EndAdventureBench();
    g_Sample = std::make_unique<TSampleGame>();
  }
  return *g_Sample;
}

// The sample game started afresh and grown to the armies of `units`
// fighting units, ordered at each other and set out; false when the game does
// not start.
bool GrowArmies(CGameHarness& harness, i32 units = GROWN_UNITS) {
  if (!grown_armies::GrowArmies(harness, units)) return false;
  for (u32 tick = 0; tick < GROW_WARM_TICKS; ++tick) {
    if (!harness.Tick()) return false;
  }
  return true;
}

u32 FightingUnits(CGameHarness& harness) {
  u32 count = 0;
  for (CVXScriptObj* object : harness.ScriptObjects()) count += ObjectCast<CVXUnit>(object) && !object->IsDead();
  return count;
}

// The harness with the grown game, or null with the benchmark skipped.
CGameHarness* GrownOrSkip(benchmark::State& state, i32 units = GROWN_UNITS) {
  CGameHarness& harness = Sample().harness;
  if (GrowArmies(harness, units)) return &harness;
  state.SkipWithError("the grown game did not start");
  return nullptr;
}

// This thread's processor time in milliseconds.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The arguments are the number of fighting units grown and the search
// budget of a tick in expanded nodes (0: the program's; -1: none); "median_ms"
// is the median tick's wall time and "cpu_median_ms" its processor time (the
// time columns are means, which a tick of many deaths or new searches pulls
// up); the searches, their nodes and the searches turned away by the budget
// are counted a tick, and the routes shared with a unit of the same order
// and the searches held back as futile (with the nodes those had spent).
void BM_GrownGameTick(benchmark::State& state) {
  const i64 budget = state.range(1);
  g_PathBudget.SetWindowNodes(budget == 0   ? CVXPathBudget::DEFAULT_WINDOW_NODES
                              : budget < 0  ? 0xFFFFFFFFu
                                            : static_cast<u32>(budget));
  CGameHarness* grown = GrownOrSkip(state, static_cast<i32>(state.range(0)));
  if (!grown) return;
  CGameHarness& harness = *grown;
  const u32 before = FightingUnits(harness);
  const u32 searchesBefore = g_PathRetrySearches;
  const u64 nodesBefore = g_PathBudget.GetTotalNodes(), awayBefore = g_PathBudget.GetTurnedAway();
  const u64 sharedBefore = g_SharedRoutes.GetTaken(), heldBefore = g_FutileSearches.GetHeld();
  const u64 sparedBefore = g_FutileSearches.GetSparedNodes();
  std::vector<double> wall, cpu;
  wall.reserve(GROW_MEASURED_TICKS);
  cpu.reserve(GROW_MEASURED_TICKS);
  CALLGRIND_START_INSTRUMENTATION;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = ThreadMilliseconds();
    if (!harness.Tick()) {
      state.SkipWithError("no tick opened");
      break;
    }
    cpu.push_back(ThreadMilliseconds() - startCpu);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["units_before"] = before;
  state.counters["units_after"] = FightingUnits(harness);
  const double ticks = static_cast<double>(std::max<size_t>(wall.size(), 1));
  state.counters["searches_tick"] = (g_PathRetrySearches - searchesBefore) / ticks;
  state.counters["knodes_tick"] = static_cast<double>(g_PathBudget.GetTotalNodes() - nodesBefore) / ticks / 1000;
  state.counters["away_tick"] = static_cast<double>(g_PathBudget.GetTurnedAway() - awayBefore) / ticks;
  state.counters["carried_end"] = static_cast<double>(g_PathBudget.GetCarried().size());
  state.counters["shared_tick"] = static_cast<double>(g_SharedRoutes.GetTaken() - sharedBefore) / ticks;
  state.counters["held_tick"] = static_cast<double>(g_FutileSearches.GetHeld() - heldBefore) / ticks;
  state.counters["spared_knodes_tick"] =
      static_cast<double>(g_FutileSearches.GetSparedNodes() - sparedBefore) / ticks / 1000;
  g_PathBudget.SetWindowNodes(CVXPathBudget::DEFAULT_WINDOW_NODES);
  if (!wall.empty()) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_ms"] = wall[wall.size() / 2];
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_max_ms"] = cpu.back();
  }
}
BENCHMARK(BM_GrownGameTick)
    ->ArgNames({"units", "budget"})
    ->Args({500, 0})
    ->Args({1000, 0})
    ->Args({GROWN_UNITS, 0})
    ->Args({4000, 0})
    ->Args({GROWN_UNITS, -1})
    ->Args({4000, -1})
    ->Args({GROWN_UNITS, 100000})
    ->Args({4000, 100000})
    ->Iterations(GROW_MEASURED_TICKS)
    ->Unit(benchmark::kMillisecond);

// The burst tick: of the first BURST_SCAN_TICKS ticks after the armies are
// ordered, the one whose searches expand the most nodes (found by a first
// play of the grown game), measured alone in a second play of the same game
// (the simulation is deterministic): the tick a profile of a burst of
// searches looks at (under callgrind only that tick is counted).
constexpr u32 BURST_SCAN_TICKS = 80 / RUN_SCALE;

void BM_GrownGameBurstTick(benchmark::State& state) {
  const i32 units = static_cast<i32>(state.range(0));
  CGameHarness& harness = Sample().harness;
  if (!grown_armies::GrowArmies(harness, units)) {
    state.SkipWithError("the grown game did not start");
    return;
  }
  u32 burst = 0;
  u64 burstNodes = 0;
  for (u32 tick = 0; tick < BURST_SCAN_TICKS; ++tick) {
    const u64 before = g_PathBudget.GetTotalNodes();
    if (!harness.Tick()) break;
    const u64 nodes = g_PathBudget.GetTotalNodes() - before;
    if (nodes > burstNodes) burst = tick, burstNodes = nodes;
  }
  if (!grown_armies::GrowArmies(harness, units)) {
    state.SkipWithError("the grown game did not start again");
    return;
  }
  for (u32 tick = 0; tick < burst; ++tick) (void)harness.Tick();
  const u32 searchesBefore = g_PathRetrySearches;
  const u64 nodesBefore = g_PathBudget.GetTotalNodes();
  const u64 sharedBefore = g_SharedRoutes.GetTaken(), heldBefore = g_FutileSearches.GetHeld();
  CALLGRIND_START_INSTRUMENTATION;
  for (auto _ : state) {
    if (!harness.Tick()) state.SkipWithError("no tick opened");
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  state.counters["burst_tick"] = burst + 1;
  state.counters["knodes"] = static_cast<double>(g_PathBudget.GetTotalNodes() - nodesBefore) / 1000;
  state.counters["knodes_first_play"] = static_cast<double>(burstNodes) / 1000;
  state.counters["searches"] = g_PathRetrySearches - searchesBefore;
  state.counters["shared"] = static_cast<double>(g_SharedRoutes.GetTaken() - sharedBefore);
  state.counters["held"] = static_cast<double>(g_FutileSearches.GetHeld() - heldBefore);
}
BENCHMARK(BM_GrownGameBurstTick)->ArgNames({"units"})->Arg(GROWN_UNITS)->Iterations(1)->Unit(benchmark::kMillisecond);

// A tick of the GROWN_UNITS units fighting their way across the map with the
// AI's accounts kept (ai 1: AIEnabled, so every player record has its army,
// every unit its squad, and the notifications follow every placement, move,
// path and death; no computer player gives orders, so the ticks played are
// the very ticks of ai 0) beside the same ticks without AI (ai 0). Goal: at
// most 0.5 ms more a tick. "cpu_mean_ms" is the measured ticks' mean
// processor time, "slots" the position word after them (equal in both: the
// same play), "squads" the squads with units at the end.
void BM_GrownGameTickWithAI(benchmark::State& state) {
  // The program's AI services while the game runs; the game ends with them.
  const CVXGameAIRegistration aiServices;
  const i32 savedEnabled = AIEnabled;
  AIEnabled = static_cast<i32>(state.range(0));
  CGameHarness* grown = GrownOrSkip(state);
  if (!grown) {
    Sample().harness.End();
    AIEnabled = savedEnabled;
    return;
  }
  CGameHarness& harness = *grown;
  std::vector<double> cpu;
  cpu.reserve(GROW_MEASURED_TICKS);
  for (auto _ : state) {
    const double startCpu = ThreadMilliseconds();
    if (!harness.Tick()) {
      state.SkipWithError("no tick opened");
      break;
    }
    cpu.push_back(ThreadMilliseconds() - startCpu);
  }
  u32 squads = 0;
  for (i32 player = 0; player < AI_PLAYER_COUNT; ++player) {
    if (const CVXArmy* army = GetPlayerArmy(player)) {
      for (const auto& squad : army->Squads) squads += !squad->IsEmpty();
    }
  }
  state.counters["squads"] = squads;
  state.counters["slots"] = harness.Hashes().slots;
  state.counters["units_after"] = FightingUnits(harness);
  if (!cpu.empty()) {
    double sum = 0;
    for (double ms : cpu) sum += ms;
    state.counters["cpu_mean_ms"] = sum / static_cast<double>(cpu.size());
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
  }
  harness.End();
  AIEnabled = savedEnabled;
}
BENCHMARK(BM_GrownGameTickWithAI)
    ->ArgName("ai")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(GROW_MEASURED_TICKS)
    ->Unit(benchmark::kMillisecond);

void BM_PowerScoresAllPlayers(benchmark::State& state) {
  CGameHarness* grown = GrownOrSkip(state);
  if (!grown) return;
  TVXGameStatsTable& stats = grown->Game().GetStats();
  i64 total = 0;
  CALLGRIND_START_INSTRUMENTATION;
  for (auto _ : state) {
    stats.CalcPowerScores();
    for (i32 n = 0; n < PLAYER_COUNT; ++n) total += stats.GetStatsByIndex(n)->powerScore;
    benchmark::DoNotOptimize(total);
  }
  u32 playing = 0;
  for (i32 n = 0; n < PLAYER_COUNT; ++n) {
    const CVXPlayer* player = grown->Game().GetPlayer(static_cast<u32>(n));
    playing += player && player->status == PLAYER_STATUS_PLAYING;
  }
  state.counters["units"] = FightingUnits(*grown);
  state.counters["playing"] = playing;
  state.counters["map_size"] = grown->Map()->GetWidth();
}
BENCHMARK(BM_PowerScoresAllPlayers)->Unit(benchmark::kMicrosecond);

// The same scores asked one player at a time, a walk each.
void BM_PowerScoresPlayerByPlayer(benchmark::State& state) {
  CGameHarness* grown = GrownOrSkip(state);
  if (!grown) return;
  TVXGameStatsTable& stats = grown->Game().GetStats();
  i64 total = 0;
  for (auto _ : state) {
    for (i32 n = 0; n < PLAYER_COUNT; ++n) total += stats.GetStatsByIndex(n)->CalcPowerScore();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PowerScoresPlayerByPlayer)->Unit(benchmark::kMicrosecond);

struct TBareSum {
  u32 strength = 0, gold = 0, food = 0;
};
using TBareSums = std::array<TBareSum, PLAYER_COUNT>;

// The peer's pass, out of line so that a profile counts it alone.
[[gnu::noinline]] TBareSums BarePowerPass(const std::vector<CVXUnit*>& units) {
  TBareSums sums{};
  for (CVXUnit* unit : units) {
    const u32 owner = unit->dwFlags & MAPOBJ_OWNER_MASK;
    if (owner == 0 || (unit->dwFlags & MAPOBJ_HIDDEN)) continue;
    TBareSum& sum = sums[static_cast<u32>(std::countr_zero(owner))];
    sum.strength += static_cast<u32>(CalcUnitEval(*unit)) & 0xFFFFu;
    if (const auto* wagon = ObjectCast<CVXWagon>(unit)) {
      (wagon->type == RESOURCE_GOLD ? sum.gold : sum.food) += static_cast<u32>(wagon->amount);
    }
  }
  return sums;
}

// The peer's units: a plain vector in the game's object order.
std::vector<CVXUnit*> BareUnits(CGameHarness& grown) {
  std::vector<CVXUnit*> units;
  for (CVXScriptObj* object : grown.ScriptObjects()) {
    if (auto* unit = ObjectCast<CVXUnit>(object)) units.push_back(unit);
  }
  return units;
}

// The peer: the units in a plain vector, one pass adding each live unit's
// strength and a wagon's cargo to its owner's sums.
void BM_PowerScoresBareLoop(benchmark::State& state) {
  CGameHarness* grown = GrownOrSkip(state);
  if (!grown) return;
  const std::vector<CVXUnit*> units = BareUnits(*grown);
  CALLGRIND_START_INSTRUMENTATION;
  for (auto _ : state) {
    TBareSums sums = BarePowerPass(units);
    benchmark::DoNotOptimize(sums);
  }
  state.counters["units"] = static_cast<double>(units.size());
}
BENCHMARK(BM_PowerScoresBareLoop)->Unit(benchmark::kMicrosecond);

// Both passes back to back in every iteration, so that a change of the
// machine's load between them weighs on both: "ratio" is the median of the
// iterations' times of all players' scores over the peer's pass.
void BM_PowerScoresOverBareLoop(benchmark::State& state) {
  CGameHarness* grown = GrownOrSkip(state);
  if (!grown) return;
  TVXGameStatsTable& stats = grown->Game().GetStats();
  const std::vector<CVXUnit*> units = BareUnits(*grown);
  std::vector<double> ratios;
  i64 total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    stats.CalcPowerScores();
    const auto scored = std::chrono::steady_clock::now();
    TBareSums sums = BarePowerPass(units);
    const auto bare = std::chrono::steady_clock::now();
    for (i32 n = 0; n < PLAYER_COUNT; ++n) total += stats.GetStatsByIndex(n)->powerScore;
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(sums);
    const double bareTime = std::max<double>(1.0, static_cast<double>((bare - scored).count()));
    ratios.push_back(static_cast<double>((scored - start).count()) / bareTime);
  }
  if (ratios.empty()) return;
  const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::nth_element(ratios.begin(), middle, ratios.end());
  state.counters["ratio"] = *middle;
  state.counters["units"] = static_cast<double>(units.size());
}
BENCHMARK(BM_PowerScoresOverBareLoop)->Unit(benchmark::kMicrosecond);

// The grown game's save bytes (the game's own Persist, uncompressed), made
// once for the coders.
const Bytes& GrownSave() {
  static const Bytes bytes = [] {
    CGameHarness& harness = Sample().harness;
    if (!GrowArmies(harness)) return Bytes{};
    return harness.Save();
  }();
  return bytes;
}

void BM_GrownGamePersistSave(benchmark::State& state) {
  CGameHarness* grown = GrownOrSkip(state);
  if (!grown) return;
  CGameHarness& harness = *grown;
  size_t bytes = 0;
  for (auto _ : state) {
    const Bytes saved = harness.Save();
    bytes = saved.size();
    benchmark::DoNotOptimize(saved.data());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * bytes));
}
BENCHMARK(BM_GrownGamePersistSave)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GrownGamePersistLoad(benchmark::State& state) {
  const Bytes& saved = GrownSave();
  if (saved.empty()) {
    state.SkipWithError("the grown game did not start");
    return;
  }
  for (auto _ : state) {
    if (Sample().harness.Load(saved)) {
      state.SkipWithError("the load failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * saved.size()));
}
BENCHMARK(BM_GrownGamePersistLoad)->Iterations(5)->Unit(benchmark::kMillisecond);

// The saved games' coder and zlib at level 1, as the templates below make them.
struct TSaveLzisCoder : TLzisCoder {
  TSaveLzisCoder() : TLzisCoder(SAVE_LZIS_LEVEL) {}
};
struct TZlib1Coder : TZlibCoder {
  TZlib1Coder() : TZlibCoder(1) {}
};

#ifdef ZV_HAVE_LZ4
struct TLz4Coder : TCoder {
  bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    const int out = LZ4_compress_default(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(target),
                                         static_cast<int>(length), static_cast<int>(targetLength));
    if (out <= 0) return false;
    targetLength = static_cast<u32>(out);
    return true;
  }
  bool Decompress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    const int out = LZ4_decompress_safe(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(target),
                                        static_cast<int>(length), static_cast<int>(targetLength));
    if (out < 0) return false;
    targetLength = static_cast<u32>(out);
    return true;
  }
};
#endif

// The save cut into the saved games' blocks, each in the coder's stored form.
struct TPacked {
  std::vector<std::vector<u8>> blocks;
  u64 stored = 0;
};

bool Pack(TCoder& coder, const Bytes& source, TPacked& packed) {
  packed = {};
  for (size_t at = 0; at < source.size(); at += SAVE_BLOCK) {
    const u32 length = static_cast<u32>(std::min<size_t>(SAVE_BLOCK, source.size() - at));
    std::vector<u8> block(length + length / 2 + 1024);
    u32 stored = static_cast<u32>(block.size());
    if (!coder.Compress(source.data() + at, length, block.data(), stored)) return false;
    block.resize(stored);
    packed.stored += stored;
    packed.blocks.push_back(std::move(block));
  }
  return true;
}

// The grown game's save packed by the coder once; false with the benchmark
// skipped when there is nothing to code. The counters of both directions.
bool PackOrSkip(benchmark::State& state, TCoder& coder, const Bytes& source, TPacked& packed) {
  if (!source.empty() && Pack(coder, source, packed)) return true;
  state.SkipWithError("nothing to code");
  return false;
}
void CountCoded(benchmark::State& state, const Bytes& source, const TPacked& packed) {
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * source.size()));
  state.counters["ratio"] = static_cast<double>(packed.stored) / static_cast<double>(source.size());
}

template <class TKind>
void BM_SaveCompress(benchmark::State& state) {
  const Bytes& source = GrownSave();
  TKind coder;
  TPacked packed;
  if (!PackOrSkip(state, coder, source, packed)) return;
  for (auto _ : state) {
    Pack(coder, source, packed);
    benchmark::DoNotOptimize(packed.stored);
  }
  CountCoded(state, source, packed);
}

template <class TKind>
void BM_SaveDecompress(benchmark::State& state) {
  const Bytes& source = GrownSave();
  TKind coder;
  TPacked packed;
  if (!PackOrSkip(state, coder, source, packed)) return;
  Bytes out(SAVE_BLOCK);
  for (auto _ : state) {
    for (const std::vector<u8>& block : packed.blocks) {
      u32 length = SAVE_BLOCK;
      if (!coder.Decompress(block.data(), static_cast<u32>(block.size()), out.data(), length)) {
        state.SkipWithError("a block did not decode");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  CountCoded(state, source, packed);
}

BENCHMARK(BM_SaveCompress<TSaveLzisCoder>)->Name("BM_SaveCompress/lzis2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCompress<TZlib1Coder>)->Name("BM_SaveCompress/zlib1")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDecompress<TSaveLzisCoder>)->Name("BM_SaveDecompress/lzis2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDecompress<TZlib1Coder>)->Name("BM_SaveDecompress/zlib1")->Unit(benchmark::kMillisecond);
#ifdef ZV_HAVE_LZ4
BENCHMARK(BM_SaveCompress<TLz4Coder>)->Name("BM_SaveCompress/lz4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDecompress<TLz4Coder>)->Name("BM_SaveDecompress/lz4")->Unit(benchmark::kMillisecond);
#endif

// The whole quick save and quick load of the grown game through files.
void BM_GrownGameQuickSaveLoad(benchmark::State& state) {
  if (!GrownOrSkip(state)) return;
  const std::string path = (std::filesystem::current_path() / "quick.sav").string();
  const bool load = state.range(0) != 0;
  if (SaveGame(path.c_str())) {
    state.SkipWithError("the save failed");
    return;
  }
  for (auto _ : state) {
    if (load ? LoadGame(path.c_str()) : SaveGame(path.c_str())) {
      state.SkipWithError("the save or load failed");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_GrownGameQuickSaveLoad)->ArgName("load")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The sample game with both sides ordering a unit about every few ticks,
// recorded as a replay; its path.
std::string RecordReplay() {
  CGameHarness& harness = Sample().harness;
  if (saved_games::StartAsTheProgram(harness)) return {};
  std::vector<THandle> units[2];
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const i32 owner = object->GetPlayerIndex();
    if ((owner == 0 || owner == 1) && ObjectCast<CVXUnit>(object)) units[owner].push_back(object->handle);
  }
  if (units[0].empty() || units[1].empty()) return {};
  for (u32 tick = 0; tick < REPLAY_TICKS; ++tick) {
    if (tick % REPLAY_ORDER_EVERY == 0) {
      for (i32 side = 0; side < 2; ++side) {
        const std::vector<THandle>& own = units[side];
        auto* unit = ObjectCast<CVXScriptObj>(HandleGet(own[(tick / REPLAY_ORDER_EVERY) % own.size()]));
        if (!unit || unit->IsDead()) continue;
        const i32 sway = static_cast<i32>(tick % 7) * 150;
        const TPoint to = harness_run::FreePlace(
            harness.Map(), {ARMY_CENTRES[1 - side].x + sway, ARMY_CENTRES[1 - side].y + sway / 2}, 8);
        (void)harness.Order(side, unit, tick % 20 == 0 ? "attack" : "move", to);
      }
    }
    if (!harness.Tick()) return {};
  }
  const std::string path = (std::filesystem::current_path() / "bench.rpl").string();
  if (WriteReplayHeader(path.c_str())) return {};
  return path;
}

void BM_ReplayPlayback(benchmark::State& state) {
  static const std::string path = RecordReplay();
  if (path.empty()) {
    state.SkipWithError("no replay was recorded");
    return;
  }
  TVXReplayCheck check;
  u64 ticks = 0;
  for (auto _ : state) {
    if (CheckReplay(path.c_str(), check) || check.differs) {
      state.SkipWithError("the replay did not play back to its words");
      break;
    }
    ticks += Sample().harness.TickCount();
  }
  state.counters["records"] = check.played;
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(ticks) * TICK_SECONDS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayPlayback)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

void EndSampleGameBench() { g_Sample.reset(); }

CGameHarness& SampleBenchHarness() { return Sample().harness; }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  EndSampleGameBench();
  EndAdventureBench();
  benchmark::Shutdown();
  return 0;
}
