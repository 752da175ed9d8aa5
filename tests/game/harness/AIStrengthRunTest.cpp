// The strength of the shipped computer player, measured: the sample game with
// the Romans as a computer player against the Gauls, who give no orders (their
// units only defend themselves), once for each of twenty sync seeds. For each
// run the game minute at which the Gauls' gate first broke and at which their
// town became the Romans' are printed, then how many runs got there and the
// median and worst minutes. A measurement, not a check: it is run on demand
// (--gtest_also_run_disabled_tests --gtest_filter='AIStrengthRun*'), and
// AISTRENGTH_SEEDS / AISTRENGTH_MINUTES in the environment change its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/ai/CVXAI.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/game/harness/HarnessAIOn.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 AISTRENGTH_ROMANS = 1;
constexpr i32 AISTRENGTH_GAULS = 0;
constexpr u32 AISTRENGTH_TICKS_A_MINUTE = 60000 / SINGLE_TICK_MS;

u32 EnvOr(const char* name, u32 fallback) {
  const char* text = std::getenv(name);
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<u32>(value) : fallback;
}

// The first ticks of one run at which the gate broke and the town was taken
// (0: not within the run).
struct TStrengthRun {
  u32 seed = 0;
  u32 gateBroken = 0;
  u32 townTaken = 0;
};

TStrengthRun RunSeed(u32 seed, u32 ticks) {
  TStrengthRun run;
  run.seed = seed;
  THarnessAIOn aiOn;
  CGameHarness harness;
  const TErrorId started = harness.Start([seed](TVXGameSingleSettings& settings) {
    settings.syncseed = seed;
    settings.playerdata[AISTRENGTH_ROMANS].control = ctrComputer;
    settings.playerdata[AISTRENGTH_ROMANS].aiscript = "default";
  });
  EXPECT_EQ(started, nullptr) << started;
  if (started || !GetPlayerAI(AISTRENGTH_ROMANS)) return run;
  CVXSettlement* town = nullptr;
  std::vector<THandle> gates;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* gate = ObjectCast<CVXGate>(object);
    if (gate && gate->GetPlayerIndex() == AISTRENGTH_GAULS && gate->GetSettlement()) {
      gates.push_back(gate->handle);
      town = gate->GetSettlement();
    }
  }
  EXPECT_NE(town, nullptr) << "the Gauls' town has no gate";
  if (!town) return run;
  const THandle townHandle = town->handle;
  for (u32 tick = 1; tick <= ticks && run.townTaken == 0; ++tick) {
    if (!harness.Tick()) break;
    for (THandle handle : gates) {
      const auto* gate = ObjectCast<CVXGate>(HandleGet(handle));
      if (run.gateBroken == 0 && (!gate || gate->GetDamageState() == BUILDING_BROKEN)) run.gateBroken = tick;
    }
    const auto* now = ObjectCast<CVXSettlement>(HandleGet(townHandle));
    if (now && now->GetPlayerIndex() == AISTRENGTH_ROMANS) run.townTaken = tick;
  }
  return run;
}

std::string Minutes(u32 tick) {
  if (tick == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(tick) / AISTRENGTH_TICKS_A_MINUTE);
  return text;
}

// The median and the worst of the ticks reached, "-" for none.
std::string Summary(std::vector<u32> ticks) {
  ticks.erase(std::remove(ticks.begin(), ticks.end(), 0u), ticks.end());
  if (ticks.empty()) return "median -, worst -";
  std::sort(ticks.begin(), ticks.end());
  const size_t n = ticks.size();
  const u32 median = n % 2 ? ticks[n / 2] : (ticks[n / 2 - 1] + ticks[n / 2]) / 2;
  return "median " + Minutes(median) + ", worst " + Minutes(ticks.back());
}

TEST(AIStrengthRun, DISABLED_TheRomansAgainstAPassiveGaulTownOverTwentySeeds) {
  const u32 seeds = EnvOr("AISTRENGTH_SEEDS", 20);
  const u32 ticks = EnvOr("AISTRENGTH_MINUTES", 20) * AISTRENGTH_TICKS_A_MINUTE;
  std::vector<u32> broken, taken;
  u32 brokenRuns = 0, takenRuns = 0;
  std::printf("seed  gate broken (min)  town taken (min)\n");
  for (u32 seed = 1; seed <= seeds; ++seed) {
    const TStrengthRun run = RunSeed(seed, ticks);
    ASSERT_FALSE(HasFailure());
    std::printf("%4u  %17s  %16s\n", run.seed, Minutes(run.gateBroken).c_str(), Minutes(run.townTaken).c_str());
    std::fflush(stdout);
    broken.push_back(run.gateBroken);
    taken.push_back(run.townTaken);
    brokenRuns += run.gateBroken != 0 ? 1 : 0;
    takenRuns += run.townTaken != 0 ? 1 : 0;
  }
  std::printf("within %u game minutes: gate broken in %u of %u runs (%s), town taken in %u of %u (%s)\n",
              ticks / AISTRENGTH_TICKS_A_MINUTE, brokenRuns, seeds, Summary(broken).c_str(), takenRuns, seeds,
              Summary(taken).c_str());
}

}  // namespace
