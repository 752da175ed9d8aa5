// A long game of the sample map played by a script of orders for both
// peoples: squads sent to attack the other town's buildings and people,
// others moved back home, the camps and halls training, reinforcements
// summoned as commands. Quick saves at a spread of ticks, from the first
// skirmishes to the late game, each loaded into a fresh game, run on to the
// words of the run that was never interrupted (which empties the computed
// queries' results at each save tick, as a load finds them); a save right
// after the load is the saved file again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CCompressedFile.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 LONG_TICKS = 20000;
constexpr i32 LONG_SIDES = 2;
// Side 0 (the Gauls) holds town 0, side 1 (the Romans) town 1.
constexpr const char* LONG_CAMPS[LONG_SIDES] = {"GaulBarracks", "RomanBarracks"};
constexpr const char* LONG_RECRUITS[LONG_SIDES][2] = {{"GaulAxeman", "GaulSlinger"},
                                                      {"RomanLegionary", "RomanJavelineer"}};
// Every LONG_ATTACK_EVERY ticks a side sends LONG_SQUAD of its units against
// one of the other side's buildings (or people, once no building stands);
// the sides take turns, half a period apart.
constexpr u32 LONG_ATTACK_EVERY = 60;
constexpr u32 LONG_SQUAD = 6;
// Every LONG_MOVE_EVERY ticks a side moves LONG_MOVED units back near its hall.
constexpr u32 LONG_MOVE_EVERY = 90;
constexpr u32 LONG_MOVED = 3;
constexpr i32 LONG_RALLY = 500;
// Every LONG_TRAIN_EVERY ticks each side's camp and hall train.
constexpr u32 LONG_TRAIN_EVERY = 400;
// Every LONG_SUMMON_EVERY ticks a side with fewer than LONG_ARMY units
// summons recruits beside its hall: the Gauls, who lose more, more of them.
constexpr u32 LONG_SUMMON_EVERY = 500;
constexpr u32 LONG_SUMMONED[LONG_SIDES] = {8, 4};
constexpr size_t LONG_ARMY = 30;
// The save ticks: one in each of LONG_SAVES parts of the run, from a fixed
// seed; each load runs on for LONG_RUN_ON ticks.
constexpr u32 LONG_SAVE_SEED = 48;
constexpr u32 LONG_SAVES = 8;
constexpr u32 LONG_RUN_ON = 300;
// A save tick is amid fights when damage was dealt within this many ticks
// before it.
constexpr u32 LONG_FIGHT_WINDOW = 200;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LongGameTest : public saved_games::SavedGamesFixture {
 protected:
  void SetUp() override {
    SavedGamesFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    for (i32 side = 0; side < LONG_SIDES; ++side) {
      ASSERT_NE(CVXSettlement::FromId(side), nullptr) << side;
      const CVXBuilding* hall = CVXSettlement::FromId(side)->GetCentralBuilding();
      ASSERT_NE(hall, nullptr) << side;
      home[side] = hall->GetPos();
    }
  }

  // The side's units standing on the map, by handle.
  std::vector<CVXScriptObj*> Units(i32 side) {
    std::vector<CVXScriptObj*> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (ObjectCast<CVXUnit>(object) && object->GetPlayerIndex() == side && !object->IsDead()) out.push_back(object);
    }
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->handle < b->handle; });
    return out;
  }
  // The side's buildings still standing, by handle.
  static std::vector<CVXBuilding*> Buildings(i32 side) {
    std::vector<CVXBuilding*> out;
    const CVXSettlement* town = CVXSettlement::FromId(side);
    if (!town) return out;
    for (CVXBuilding* building : town->GetBuildingObjects()) {
      if (building && building->health > 0) out.push_back(building);
    }
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->handle < b->handle; });
    return out;
  }
  static CVXBuilding* BuildingOf(i32 side, const char* className) {
    for (CVXBuilding* building : Buildings(side)) {
      const CVXScriptClass* cls = building->GetScriptClass();
      if (cls && cls->name == className) return building;
    }
    return nullptr;
  }

  void Order(i32 side, CVXScriptObj* object, const char* command, TPoint at, THandle target = HANDLE_NONE) {
    ASSERT_EQ(harness.Order(side, object, command, at, true, target), nullptr) << command;
  }

  // The orders of a tick, decided from the tick and the state of the game
  // alone, so that a loaded game gives the same ones.
  void Drive(u32 tick) {
    for (i32 side = 0; side < LONG_SIDES; ++side) {
      const i32 enemy = 1 - side;
      const u32 turn = tick + static_cast<u32>(side) * (LONG_ATTACK_EVERY / 2);
      if (turn % LONG_ATTACK_EVERY == 0) {
        const u32 round = turn / LONG_ATTACK_EVERY;
        const std::vector<CVXScriptObj*> units = Units(side);
        const std::vector<CVXBuilding*> targets = Buildings(enemy);
        const std::vector<CVXScriptObj*> foes = Units(enemy);
        for (u32 i = 0; i < LONG_SQUAD && i < units.size(); ++i) {
          CVXScriptObj* unit = units[(round * LONG_SQUAD + i) % units.size()];
          if (!targets.empty()) {
            const CVXBuilding* target = targets[round % targets.size()];
            Order(side, unit, "attack", target->GetPos(), target->handle);
          } else if (!foes.empty()) {
            const CVXScriptObj* foe = foes[round % foes.size()];
            Order(side, unit, "attack", foe->GetPos(), foe->handle);
          }
        }
      }
      if ((tick + 7 * static_cast<u32>(side)) % LONG_MOVE_EVERY == 0) {
        const std::vector<CVXScriptObj*> units = Units(side);
        const u32 round = tick / LONG_MOVE_EVERY;
        for (u32 i = 0; i < LONG_MOVED && i < units.size(); ++i) {
          CVXScriptObj* unit = units[(round * 5 + i * 3) % units.size()];
          const i32 sway = static_cast<i32>((round + i) % 5) * 100 - 200;
          Order(side, unit, "move",
                harness_run::FreePlace(harness.Map(), {home[side].x + sway, home[side].y + LONG_RALLY}, 8));
        }
      }
      if ((tick + 13 * static_cast<u32>(side)) % LONG_TRAIN_EVERY == 0) {
        if (CVXBuilding* camp = BuildingOf(side, LONG_CAMPS[side])) {
          Order(side, camp, "train", camp->GetPos());
          Order(side, camp, "train_ranged", camp->GetPos());
        }
        if (CVXBuilding* hall = CVXSettlement::FromId(side)->GetCentralBuilding(); hall && hall->health > 0) {
          Order(side, hall, "train", hall->GetPos());
        }
      }
      if ((tick + 250 * static_cast<u32>(side)) % LONG_SUMMON_EVERY == 0 && Units(side).size() < LONG_ARMY) {
        for (u32 i = 0; i < LONG_SUMMONED[side]; ++i) {
          const TPoint at = harness_run::FreePlace(harness.Map(),
                                                   {home[side].x + (static_cast<i32>(i % 4) - 2) * 80,
                                                    home[side].y + LONG_RALLY + 200 + static_cast<i32>(i / 4) * 80},
                                                   8);
          auto summon = std::make_unique<CVXCmdSummonObject>();
          summon->Init(side);
          summon->owner = side;
          summon->x = at.x;
          summon->y = at.y;
          summon->className = LONG_RECRUITS[side][i % 2];
          ASSERT_EQ(harness.Game().PostCommand(std::move(summon)), nullptr);
        }
      }
    }
  }

  // The damage both sides have dealt so far.
  u32 DamageDealt() {
    u32 total = 0;
    for (i32 side = 0; side < LONG_SIDES; ++side)
      total += harness.Game().GetStats().GetPlayerStats(side).damageInflicted;
    return total;
  }
  static u32 Burning() {
    u32 count = 0;
    for (i32 side = 0; side < LONG_SIDES; ++side) {
      for (const CVXBuilding* building : Buildings(side)) count += building->GetDamageState() > BUILDING_INTACT;
    }
    return count;
  }

  std::string SavePath(u32 tick) const { return Path("quick" + std::to_string(tick) + ".sav"); }

  // A tick of every run: its orders, the tick, and at a save tick the quick
  // save (twice: the first stamps the clock the second holds) and the
  // computed queries' results emptied, as a load finds them.
  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
    if (!std::binary_search(saveTicks.begin(), saveTicks.end(), tick)) return;
    for (int stamp = 0; stamp < 2; ++stamp) ASSERT_EQ(SaveGame(SavePath(tick).c_str()), nullptr) << tick;
    ClearComputedQueryResults();
  }

  std::vector<u32> saveTicks = harness_run::SaveTicks(LONG_SAVE_SEED, LONG_TICKS, LONG_SAVES);
  TPoint home[LONG_SIDES];
};

TEST_F(LongGameTest, QuickSavesRunOnToTheUninterruptedWordsAndTheReplayPlaysBack) {
  struct TSaveSeen {
    u32 clock = 0;
    bool fighting = false;
    u32 burning = 0;
  };
  std::vector<TVXGameHashes> straight(LONG_TICKS + 1);
  std::vector<u32> dealt(LONG_TICKS + 1);
  std::vector<TSaveSeen> seen;
  for (u32 tick = 1; tick <= LONG_TICKS; ++tick) {
    RunTick(tick);
    ASSERT_FALSE(HasFatalFailure());
    straight[tick] = harness.Hashes();
    dealt[tick] = DamageDealt();
    if (std::binary_search(saveTicks.begin(), saveTicks.end(), tick)) {
      const u32 before = dealt[tick > LONG_FIGHT_WINDOW ? tick - LONG_FIGHT_WINDOW : 0];
      seen.push_back({harness.Clock(), dealt[tick] > before, Burning()});
    }
  }
  // Both sides fought, buildings burned, and the saves fall amid it.
  for (i32 side = 0; side < LONG_SIDES; ++side) {
    EXPECT_GT(harness.Game().GetStats().GetPlayerStats(side).damageInflicted, 0u) << side;
  }
  ASSERT_EQ(seen.size(), LONG_SAVES);
  u32 amidFights = 0;
  u32 withFire = 0;
  std::string saves;
  for (size_t n = 0; n < seen.size(); ++n) {
    const TSaveSeen& save = seen[n];
    saves += " " + std::to_string(saveTicks[n]) + (save.fighting ? " fights, " : " quiet, ") +
             std::to_string(save.burning) + " burning;";
    amidFights += save.fighting;
    withFire += save.burning > 0;
  }
  EXPECT_GE(amidFights, LONG_SAVES - 1) << saves;
  // The first fires start a while into the run (the towns' garrisons hold
  // their halls); from then on every save finds some.
  EXPECT_GE(withFire, LONG_SAVES - 3) << saves;
  EXPECT_GT(seen.back().burning, 0u) << saves;

  // The replay of the run plays back to its words at every recorded tick.
  const std::string replay = Path("long.rpl");
  ASSERT_EQ(WriteReplayHeader(replay.c_str()), nullptr);
  const size_t records = harness.Game().tickLog.records.size();
  TVXReplayCheck check;
  ASSERT_EQ(CheckReplay(replay.c_str(), check), nullptr);
  EXPECT_FALSE(check.differs) << "record " << check.record << " at " << check.tickExecTime << ": " << check.word << " "
                              << check.replayed << " instead of " << check.recorded;
  EXPECT_EQ(check.played, records);
  EXPECT_TRUE(check.endedPaused);

  // Each quick save, loaded into a fresh game, saves again to its own bytes
  // and runs on to the uninterrupted run's words.
  for (size_t n = 0; n < saveTicks.size(); ++n) {
    const u32 saveTick = saveTicks[n];
    SCOPED_TRACE(saveTick);
    harness.SetClock(seen[n].clock);
    const TErrorId loaded = LoadGame(SavePath(saveTick).c_str());
    ASSERT_EQ(loaded, nullptr) << loaded;
    harness.Game().Resume(0);
    const std::string again = Path("again.sav");
    ASSERT_EQ(SaveGame(again.c_str()), nullptr);
    EXPECT_TRUE(ReadFile(again) == ReadFile(SavePath(saveTick))) << "save, load, save changed the bytes";
    harness_run::RunOnAndCompare(
        saveTick + 1, std::min(saveTick + LONG_RUN_ON, LONG_TICKS), straight, [this](u32 tick) { RunTick(tick); },
        [this] { return harness.Hashes(); },
        [](const TVXGameHashes& now, const TVXGameHashes& want) {
          return ::testing::Message() << "slots " << now.slots << " vs " << want.slots << ", threads " << now.threads
                                      << " vs " << want.threads << ", netcmds " << now.netcmds << " vs "
                                      << want.netcmds;
        });
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
