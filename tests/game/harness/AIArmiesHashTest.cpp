// Two armies of AI_SIDE_UNITS units each (two heroes leading their armies,
// ships on the nearest deep water, wagons and ranks of soldiers) fight on
// the sample map with the AI running for the Romans as a computer player,
// the AI check on at every tick: the AI's accounts never differ from the
// units. The first run saves at ticks drawn from a fixed seed and at a tick
// where a save once changed what followed (a marching army's formation);
// a second run that never saves agrees with it tick by tick on the game's
// words and on a word folded over the AI's accounts (armies, squads, areas'
// lists): a save changes nothing. Both runs empty the computed queries'
// results at those ticks, as a load finds them. Each save, loaded into a
// fresh game, saves again to the same bytes and runs on to the first run's
// words. The number of ticks
// is AI_ARMIES_TICKS (the sanitizer build plays a short stretch, the release
// build the whole), or the environment's "ZV_AI_ARMIES_TICKS".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/ai/AICheck.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXShip.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr u32 AI_ARMIES_TICKS = 420;
constexpr u32 AI_ARMIES_SAVES = 2;
#else
constexpr u32 AI_ARMIES_TICKS = 20000;
constexpr u32 AI_ARMIES_SAVES = 4;
#endif
constexpr u32 AI_ARMIES_SAVE_SEED = 110;
// A save here once worked a formation's sample-path flag out anew, and the
// next tick a member searched a route where the unsaved run's stepped on.
constexpr u32 AI_ARMIES_SPLIT_TICK = 417;
// The parts of the AI check run at every tick: members, strength sums (the
// objects report health and attribute changes to the AI) and areas.
constexpr u32 AI_ARMIES_CHECKED = AICHECK_ALL;
constexpr i32 AI_SIDE_UNITS = 300;
// The Romans (player 1) play as a computer player of the shared profile.
constexpr i32 AI_COMPUTER = 1;
constexpr const char* AI_PROFILE = "default";
// Per side: the heroes, ships and wagons; soldiers make up the rest.
constexpr const char* AI_HEROES[2] = {"GaulHero", "RomanHero"};
constexpr i32 AI_HERO_COUNT = 2;
constexpr const char* AI_SHIP = "ShipL";
constexpr i32 AI_SHIP_COUNT = 4;
constexpr const char* AI_WAGON = "OxCart";
constexpr i32 AI_WAGON_COUNT = 6;
// Ships lie on the deep water nearest the side's centre, searched this far.
constexpr i32 AI_WATER_STEP = 48;
constexpr i32 AI_WATER_RINGS = 90;

u32 AIArmiesRunTicks() {
  const char* given = std::getenv("ZV_AI_ARMIES_TICKS");
  const long n = given ? std::strtol(given, nullptr, 10) : 0;
  return n > 0 ? static_cast<u32>(n) : AI_ARMIES_TICKS;
}

// The AI's accounts folded into one word: every army's totals and squads
// (word, strength, areas, state, order, units) and every area's squad list.
u64 FoldAIArmiesAccounts() {
  u64 word = HARNESS_FOLD_START;
  for (i32 player = 0; player < AI_PLAYER_COUNT; ++player) {
    const CVXArmy* army = GetPlayerArmy(player);
    if (!army) continue;
    for (i32 v : {army->MilUnits, army->MilEval, army->CivUnits, army->CivEval}) word = HarnessFold(word, v);
    for (const auto& squad : army->Squads) {
      for (i64 v : {i64{squad->Id}, i64{squad->Eval}, i64{squad->SrcGAIKA}, i64{squad->GAIKAIn},
                    i64{squad->DestGAIKA}, i64{squad->State}, i64{squad->Order}, i64{squad->Flags}}) {
        word = HarnessFold(word, v);
      }
      for (THandle h : squad->Units.handles) word = HarnessFold(word, h);
    }
  }
  if (g_GlobalAI) {
    for (u32 g = 0; g < g_GlobalAI->GetGAIKACount(); ++g) {
      const TVXGAIKA& area = g_GlobalAI->GetGAIKA(static_cast<u16>(g));
      if (!area.squads) continue;
      word = HarnessFold(word, g);
      for (u32 w : *area.squads) word = HarnessFold(word, w);
    }
  }
  return word;
}

std::string DescribeAIArmiesTick(const harness_run::TTickWords& seen, const harness_run::TTickWords& want) {
  const TVXGameHashes& a = seen.hashes;
  const TVXGameHashes& b = want.hashes;
  std::string text;
  const auto word = [&text](const char* name, u64 x, u64 y) {
    if (x != y) text += std::string(text.empty() ? "" : ", ") + name + " " + std::to_string(x) + " vs " + std::to_string(y);
  };
  word("slots", a.slots, b.slots);
  word("threads", a.threads, b.threads);
  word("pathfinder", a.pathfinder, b.pathfinder);
  word("exploration", a.exploration, b.exploration);
  word("scriptstate", a.scriptstate, b.scriptstate);
  word("netcmds", a.netcmds, b.netcmds);
  word("extra", a.extra, b.extra);
  word("ai", a.ai, b.ai);
  word("AI accounts", seen.watched, want.watched);
  return text;
}

class AIArmiesHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedEnabled = AIEnabled;
    AIEnabled = 1;
    harness.SetAICheck(AI_ARMIES_CHECKED);
  }
  void TearDown() override {
    harness.End();
    AIEnabled = savedEnabled;
  }

  // The nearest open deep water of the side's centre.
  TPoint Water(TPoint from) {
    for (i32 ring = 0; ring < AI_WATER_RINGS; ++ring) {
      for (i32 dy = -ring; dy <= ring; ++dy) {
        for (i32 dx = -ring; dx <= ring; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
          const TPoint at{from.x + dx * AI_WATER_STEP, from.y + dy * AI_WATER_STEP};
          if (HarnessOpenCell(*harness.Map(), at, true) && !taken.count({at.x, at.y})) {
            taken.insert({at.x, at.y});
            return at;
          }
        }
      }
    }
    ADD_FAILURE() << "no deep water near " << from.x << ", " << from.y;
    return from;
  }

  // A new game with the Romans as a computer player and the two sides made
  // and ordered at each other.
  void StartArmies() {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      settings.playerdata[AI_COMPUTER].control = ctrComputer;
      settings.playerdata[AI_COMPUTER].aiscript = AI_PROFILE;
    });
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(GetPlayerAI(AI_COMPUTER), nullptr) << "the Romans play without AI";
    ASSERT_NE(g_GlobalAI, nullptr);
    taken.clear();
    ships = wagons = heroMen = 0;
    for (i32 side = 0; side < 2; ++side) {
      const TPoint centre = grown_armies::ARMY_CENTRES[side];
      std::vector<THandle> army;
      i32 made = 0;
      const auto at = [&](i32 n) {
        const i32 row = n / grown_armies::ARMY_COLUMNS, column = n % grown_armies::ARMY_COLUMNS;
        return harness_run::FreePlace(
            harness.Map(),
            {centre.x + (column - grown_armies::ARMY_COLUMNS / 2) * grown_armies::ARMY_SPACING,
             centre.y + (row - AI_SIDE_UNITS / grown_armies::ARMY_COLUMNS / 2) * grown_armies::ARMY_SPACING},
            16);
      };
      for (i32 s = 0; s < AI_SHIP_COUNT; ++s, ++made) {
        CVXScriptObj* ship = harness.Make(AI_SHIP, side, Water(centre));
        ASSERT_NE(ObjectCast<CVXShip>(ship), nullptr);
        ++ships;
      }
      for (i32 w = 0; w < AI_WAGON_COUNT; ++w, ++made) {
        CVXScriptObj* wagon = harness.Make(AI_WAGON, side, at(made));
        ASSERT_NE(wagon, nullptr);
        army.push_back(wagon->handle);
        ++wagons;
      }
      std::vector<CVXHero*> heroes;
      for (i32 h = 0; h < AI_HERO_COUNT; ++h, ++made) {
        auto* hero = ObjectCast<CVXHero>(harness.Make(AI_HEROES[side], side, at(made)));
        ASSERT_NE(hero, nullptr);
        heroes.push_back(hero);
        army.push_back(hero->handle);
      }
      for (; made < AI_SIDE_UNITS; ++made) {
        const i32 row = made / grown_armies::ARMY_COLUMNS, column = made % grown_armies::ARMY_COLUMNS;
        auto* soldier = ObjectCast<CVXUnit>(
            harness.Make(grown_armies::ARMY_CLASSES[side][(row + column) % 2], side, at(made)));
        ASSERT_NE(soldier, nullptr);
        // The first soldiers fill the heroes' armies; the heroes lead them.
        CVXHero* hero = nullptr;
        for (CVXHero* h : heroes) {
          if (!h->IsArmyFull()) hero = h;
        }
        if (hero && soldier->AttachHero(hero)) {
          ++heroMen;
          continue;
        }
        army.push_back(soldier->handle);
      }
      grown_armies::OrderArmy(harness, side, army, "attack", grown_armies::ARMY_CENTRES[1 - side]);
    }
  }

  struct TSave {
    u32 tick;
    THarnessSave save;
  };

  harness_run::TTickWords Observe() { return {harness.Hashes(), FoldAIArmiesAccounts()}; }

  // A tick of any run; at a save tick, the save when saves are asked for,
  // and the computed queries' results emptied, as a load finds them.
  void RunTick(u32 tick, std::vector<TSave>* saves) {
    ASSERT_TRUE(harness.Tick()) << "tick " << tick << " " << harness.AIDifference();
    if (!std::binary_search(saveTicks.begin(), saveTicks.end(), tick)) return;
    if (saves) saves->push_back({tick, harness.SaveSettled()});
    ClearComputedQueryResults();
  }

  // The armies made afresh and played: the words of every tick (index 0:
  // before the first); the saves at the save ticks when asked.
  std::vector<harness_run::TTickWords> Run(std::vector<TSave>* saves) {
    std::vector<harness_run::TTickWords> words(ticks + 1);
    StartArmies();
    if (HasFatalFailure()) return words;
    words[0] = Observe();
    for (u32 tick = 1; tick <= ticks; ++tick) {
      RunTick(tick, saves);
      if (HasFatalFailure()) return words;
      words[tick] = Observe();
    }
    return words;
  }

  u32 Soldiers(i32 side) {
    u32 count = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      count += ObjectCast<CVXUnit>(object) && !object->IsDead() && object->GetPlayerIndex() == side;
    }
    return count;
  }

  // The program's AI services, as the running program registers them.
  CVXGameAIRegistration aiServices;
  CGameHarness harness;
  i32 savedEnabled = 0;
  std::set<std::pair<i32, i32>> taken;
  i32 ships = 0, wagons = 0, heroMen = 0;
  // The seeded save ticks and the split tick when the run reaches past it.
  static std::vector<u32> AIArmiesSaveTicks(u32 ticks) {
    std::vector<u32> out = harness_run::SaveTicks(AI_ARMIES_SAVE_SEED, ticks, AI_ARMIES_SAVES);
    if (AI_ARMIES_SPLIT_TICK < ticks) out.push_back(AI_ARMIES_SPLIT_TICK);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  u32 ticks = AIArmiesRunTicks();
  std::vector<u32> saveTicks = AIArmiesSaveTicks(ticks);
};

TEST_F(AIArmiesHashTest, TheAIsAccountsFollowTheUnitsAndRunsAndReloadsAgreeTickByTick) {
  std::vector<TSave> saves;
  const std::vector<harness_run::TTickWords> first = Run(&saves);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(ships, 2 * AI_SHIP_COUNT);
  EXPECT_EQ(wagons, 2 * AI_WAGON_COUNT);
  EXPECT_GT(heroMen, 0) << "the heroes lead armies";
  // The armies met and the AI's accounts changed along the way.
  const u32 romans = Soldiers(AI_COMPUTER), gauls = Soldiers(0);
  EXPECT_NE(first[ticks].watched, first[1].watched);
  std::printf("  %u ticks: Gauls %u, Romans %u units left; saves at", ticks, gauls, romans);
  for (u32 t : saveTicks) std::printf(" %u", t);
  std::printf("\n");
  ASSERT_EQ(saves.size(), saveTicks.size());

  // The second run saves nothing: a save changes nothing that follows.
  const std::vector<harness_run::TTickWords> second = Run(nullptr);
  ASSERT_FALSE(HasFatalFailure());
  for (u32 tick = 0; tick <= ticks; ++tick) {
    ASSERT_TRUE(second[tick] == first[tick]) << "the unsaved run parts at tick " << tick << ": "
                                             << DescribeAIArmiesTick(second[tick], first[tick]);
  }

  for (const TSave& save : saves) {
    SCOPED_TRACE(save.tick);
    const TErrorId loaded = harness.LoadSettled(save.save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_TRUE(harness.Save() == save.save.bytes) << "save, load, save changed the bytes";
    harness_run::RunOnAndCompare(
        save.tick + 1, ticks, first, [&](u32 tick) { RunTick(tick, nullptr); }, [&] { return Observe(); },
        DescribeAIArmiesTick);
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
