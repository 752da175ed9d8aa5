// Loading a profile of 1,000 finished games ("player.ini" read, its keys, the
// setup and the summary with its check value over every game section) beside
// the bare INI load of the same file, which any reader of it pays. Items are
// game sections.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/modes/PlayerProfile.h"
#include "game/modes/TVXGameStats.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr u32 GAMES = 1000;

// A folder with the profile, written once for the process.
const std::string& ProfileBenchFolder() {
  static const std::string folder = [] {
    GetLog().enabled = 0;
    const std::string root = "/tmp/zv_bench_profile_" + std::to_string(::getpid());
    (void)std::system(("mkdir -p '" + root + "/Many'").c_str());
    (void)FileSystemInit(32);
    (void)RegisterWinFileService();
    TVXProfile profile("Many", root + "/Many");
    (void)profile.Save();
    CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
    (void)ini.Load(profile.FilePath().c_str());
    for (u32 n = 0; n < GAMES; ++n) {
      TVXGameStats game;
      game.id = std::to_string(1000000 + n) + "0123456789ABCDEF0123456789A";
      game.multiplayer = n % 4 == 0;
      game.lost = n % 3 == 0;
      game.race = static_cast<i32>(n % 5);
      game.duration = 1800000 + n;
      game.goldSpent = 1000 + n;
      game.damageInflicted = 50 * n;
      game.highestLevel = n % 7;
      game.highestLevelUnit = "Knight";
      game.WriteIni(("game" + std::to_string(n)).c_str(), ini);
    }
    (void)profile.summary.Load(ini, nullptr);
    (void)ini.SetInt("Player", "games", static_cast<i32>(profile.summary.Games()));
    (void)ini.SetInt("Player", "hash", static_cast<i32>(profile.summary.checkValue));
    (void)ini.Save(profile.FilePath().c_str());
    return root + "/Many";
  }();
  return folder;
}

void BM_ProfileLoad(benchmark::State& state) {
  const std::string& folder = ProfileBenchFolder();
  for (auto _ : state) {
    TVXProfile profile;
    if (profile.Load(folder.c_str()) || profile.games != GAMES) state.SkipWithError("the profile did not load");
    benchmark::DoNotOptimize(profile.summary.checkValue);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * GAMES);
}
BENCHMARK(BM_ProfileLoad);

void BM_BareIniLoad(benchmark::State& state) {
  const std::string path = ProfileBenchFolder() + "/player.ini";
  for (auto _ : state) {
    CHashIni ini(PROFILE_SECTION_BUCKETS, PROFILE_KEY_BUCKETS);
    if (ini.Load(path.c_str())) state.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(ini.GetFirstSection());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * GAMES);
}
BENCHMARK(BM_BareIniLoad);

}  // namespace
