// The unit kinds of the sample map acting together: the shipyard's ships
// launched down their slide, carrying units across the lake and putting
// them out on the far shore; wagons on the trade road between the towns;
// druids healing; birds flying over the map and landing; the ghost of the
// haunted ruin draining the units near it; druids giving their health at the
// sacred circle. The game runs 6,000 ticks twice, both runs agreeing at
// every tick (the game's hash words and a folded word of every object of
// these kinds); quick saves at ticks drawn from a fixed seed, at the first
// boarding and during the first launch slide, each loaded into a fresh game,
// save again to their own bytes and run on to the uninterrupted run's words;
// the run's replay plays back to its words at every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/CVXWagon.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 KINDS_TICKS = 6000;
// Quick saves: one in each of KINDS_RANDOM_SAVES parts of the run from a
// fixed seed, one at the first tick a ship is on its launch slide (a tick
// after it began),
// one at the tick a unit first goes aboard a ship and one at the first tick
// a ship sails with units aboard. Each load runs on KINDS_RUN_ON ticks (the
// boarding and sailing saves on to the first unloading on the far shore,
// when that comes later).
constexpr u32 KINDS_SAVE_SEED = 149;
constexpr u32 KINDS_RANDOM_SAVES = 3;
constexpr u32 KINDS_RUN_ON = 300;

// The classes of the kinds, as the sample content names them (a class of
// the kind or derived from it).
constexpr const char* KIND_SHIP = "ShipL";
constexpr const char* KIND_WAGONS[] = {"Trader", "ShipS"};
constexpr const char* KIND_DRUID = "Druid";
constexpr const char* KIND_BIRD = "Crow";
constexpr const char* KIND_GHOST = "Ghost";
constexpr const char* KIND_SACRIFICE = "SacredCircle";

// At KINDS_GHOST_VISIT the KINDS_VISITORS fighters of player
// KINDS_VISITORS_PLAYER nearest to the ruin's ghost are sent to stand
// KINDS_VISIT_OFFSET south of it, in its reach.
constexpr const char* KIND_FIGHTER = "Military";
constexpr u32 KINDS_GHOST_VISIT = 60;
constexpr i32 KINDS_VISITORS = 2;
constexpr i32 KINDS_VISITORS_PLAYER = 0;
constexpr i32 KINDS_VISIT_OFFSET = 160;

// The drawn animations the counters watch.
constexpr i32 ANIM_DRUID_CAST = 4;
constexpr i32 ANIM_BIRD_FLY = 20;
constexpr i32 ANIM_BIRD_TAKE_OFF = 21;
constexpr i32 ANIM_BIRD_LAND = 22;

// A unit put out this far from where it went aboard was carried across the
// lake.
constexpr i32 KINDS_FAR_SHORE = 1000;
// A wagon that empties its load (or goes, emptied) this far from where it
// took it made a trip.
constexpr i32 KINDS_TRIP = 1000;
// A unit this close to a casting druid is healed by it when its health rises.
constexpr i32 KINDS_HEAL_REACH = 1500;

enum EKind { KIND_NONE, SHIP, WAGON, DRUID, BIRD, GHOST, SACRIFICE, KIND_COUNT };
constexpr const char* KIND_NAMES[KIND_COUNT] = {"", "ships", "wagons", "druids", "birds", "ghosts", "sacrifices"};

EKind KindOfClass(const CVXScriptClass* cls) {
  if (!cls) return KIND_NONE;
  if (cls->IsKindOfName(KIND_SHIP)) return SHIP;
  for (const char* wagon : KIND_WAGONS)
    if (cls->IsKindOfName(wagon)) return WAGON;
  if (cls->IsKindOfName(KIND_DRUID)) return DRUID;
  if (cls->IsKindOfName(KIND_BIRD)) return BIRD;
  if (cls->IsKindOfName(KIND_GHOST)) return GHOST;
  if (cls->IsKindOfName(KIND_SACRIFICE)) return SACRIFICE;
  return KIND_NONE;
}

// The kinds of the classes met so far (a class's kind looked up by name
// once); emptied when the classes may have been loaded anew.
std::map<const CVXScriptClass*, EKind> g_KindOfClass;

EKind KindOf(const CVXScriptObj& object) {
  const CVXScriptClass* cls = object.GetScriptClass();
  const auto known = g_KindOfClass.find(cls);
  if (known != g_KindOfClass.end()) return known->second;
  return g_KindOfClass[cls] = KindOfClass(cls);
}

// The animation an object shows: the running one, else its standing state.
i32 ShownAnim(const CVXScriptObj& object) {
  const i32 running = object.GetRunningAnim();
  return running >= 0 ? running : object.GetAnim();
}

i64 KindsDistance(TPoint a, TPoint b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return static_cast<i64>(std::sqrt(dx * dx + dy * dy));
}

std::vector<u32> KeysOf(const std::map<u32, u32>& map) {
  std::vector<u32> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

Bytes KindsReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the run has seen the kinds do, counted from the state of each tick
// and the one before.
struct TKindCounts {
  u32 shipsLaunched = 0;
  u32 unloadedFarShore = 0;
  u32 wagonTrips = 0;
  u32 heals = 0;        // health points gained beside a casting druid
  u32 birdLandings = 0;
  u32 ghostDrained = 0;  // health lost by units bound to a ghost
  u32 healthSacrificed = 0;
};

// What one object of a kind showed at the tick before.
struct TSeen {
  EKind kind = KIND_NONE;
  TPoint pos{0, 0};
  i32 health = 0;
  i32 anim = -1;
  THandle ship = HANDLE_NONE;  // units: the ship they are aboard
  TPoint boardedAt{0, 0};      // units: where they went aboard
  bool loaded = false;         // wagons: carrying a load
  TPoint loadedAt{0, 0};       // wagons: where they took it
  bool launching = false;      // ships: on the launch slide
  bool landing = false;  // birds: in the landing animation
};

class UnitKindsHarnessTest : public saved_games::SavedGamesFixture {
 protected:
  void SetUp() override {
    SavedGamesFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
  }

  // Looks at every script object after a tick: the counters, the first
  // boarding and the first launch, and a word folded over the kinds' state.
  u64 Observe(u32 tick) {
    u64 word = HARNESS_FOLD_START;
    std::map<THandle, TSeen> now;
    std::vector<const CVXScriptObj*> casting;
    std::vector<CVXScriptObj*> objects = harness.ScriptObjects();
    // Units aboard a ship are off the map: they come from the ships'
    // holders, in the holders' order.
    const size_t onMap = objects.size();
    for (size_t n = 0; n < onMap; ++n) {
      if (KindOf(*objects[n]) != SHIP) continue;
      const auto* hold = ObjectCast<CVXHolder>(objects[n]->GetHolder());
      if (!hold) continue;
      for (THandle handle : hold->unitList.handles) {
        if (auto* unit = ObjectCast<CVXUnit>(HandleGet(handle))) objects.push_back(unit);
      }
    }
    std::map<THandle, bool> ghosts;
    for (CVXScriptObj* object : objects) {
      const EKind kind = KindOf(*object);
      if (kind == GHOST) ghosts[object->handle] = true;
      if (kind == DRUID && ShownAnim(*object) == ANIM_DRUID_CAST && !object->IsDead()) casting.push_back(object);
    }
    for (CVXScriptObj* object : objects) {
      const EKind kind = KindOf(*object);
      auto* unit = ObjectCast<CVXUnit>(object);
      if (kind == KIND_NONE && !unit) continue;
      kindsSeen[kind] = true;
      TSeen seen;
      const auto before = seen_.find(object->handle);
      const bool had = before != seen_.end() && before->second.kind == kind;
      if (had) seen = before->second;
      seen.kind = kind;
      seen.pos = object->GetPos();
      const i32 health = object->health;
      const i32 anim = ShownAnim(*object);
      const THandle ship = unit ? unit->GetHolderShip() : HANDLE_NONE;

      if (unit && had) {
        // Aboard, and put out on the far shore.
        if (seen.ship == HANDLE_NONE && ship != HANDLE_NONE) {
          seen.boardedAt = before->second.pos;
          if (!firstBoarding) firstBoarding = tick;
        }
        if (seen.ship != HANDLE_NONE && ship == HANDLE_NONE && !object->IsDead() &&
            KindsDistance(seen.pos, seen.boardedAt) >= KINDS_FAR_SHORE) {
          ++counts.unloadedFarShore;
          if (!firstUnloading) firstUnloading = tick;
        }
        // Healed beside a casting druid.
        if (health > seen.health && kind != DRUID && ship == HANDLE_NONE && !unit->IsInHolder()) {
          for (const CVXScriptObj* druid : casting) {
            if (KindsDistance(druid->GetPos(), seen.pos) <= KINDS_HEAL_REACH) {
              counts.heals += static_cast<u32>(health - seen.health);
              break;
            }
          }
        }
        // Drained by a ghost.
        if (health < seen.health && ghosts.count(unit->damage_magic)) {
          counts.ghostDrained += static_cast<u32>(seen.health - health);
        }
      }
      switch (kind) {
        case SHIP:
          if (const auto* ship = ObjectCast<CVXShip>(object)) {
            // Launched: the slide ended. Mid-slide: a tick after the slide
            // began, its frames stepping.
            if (ship->bBuildAnimation && !midSlide && had && seen.launching && ship->BuildFrame > 0 && tick > 0)
              midSlide = tick;
            if (had && seen.launching && !ship->bBuildAnimation) ++counts.shipsLaunched;
            seen.launching = ship->bBuildAnimation != 0;
            // Sailing: moving with units aboard and nobody waiting to board.
            if (had && !firstSailing && ship->UnitsCount() > 0 && ship->unitstoboard.handles.empty() &&
                !ship->bBuildAnimation && !(seen.pos == before->second.pos))
              firstSailing = tick;
            for (i64 value : {static_cast<i64>(ship->bBuildAnimation), static_cast<i64>(ship->BuildFrame),
                              static_cast<i64>(ship->unitstoboard.handles.size()), static_cast<i64>(ship->fireRate),
                              static_cast<i64>(ship->UnitsCount())}) {
              word = HarnessFold(word, value);
            }
          }
          break;
        case WAGON:
          // A trip: a load taken at one place and emptied (or the emptied
          // wagon gone) far from there.
          if (const auto* wagon = ObjectCast<CVXWagon>(object)) {
            if (wagon->amount > 0 && !seen.loaded) {
              seen.loaded = true;
              seen.loadedAt = seen.pos;
            } else if (wagon->amount <= 0 && seen.loaded) {
              seen.loaded = false;
              if (KindsDistance(seen.pos, seen.loadedAt) >= KINDS_TRIP) ++counts.wagonTrips;
            }
            for (i64 value : {static_cast<i64>(wagon->amount), static_cast<i64>(wagon->type),
                              static_cast<i64>(wagon->loyalty)}) {
              word = HarnessFold(word, value);
            }
          }
          break;
        case BIRD:
          if (anim == ANIM_BIRD_LAND) {
            seen.landing = true;
          } else if (seen.landing && anim != ANIM_BIRD_FLY && anim != ANIM_BIRD_TAKE_OFF) {
            seen.landing = false;
            ++counts.birdLandings;
          }
          break;
        default:
          break;
      }
      seen.health = health;
      seen.anim = anim;
      seen.ship = ship;
      now[object->handle] = seen;
      if (kind != KIND_NONE || ship != HANDLE_NONE) {
        for (i64 value : {static_cast<i64>(object->handle), static_cast<i64>(kind), static_cast<i64>(seen.pos.x),
                          static_cast<i64>(seen.pos.y), static_cast<i64>(health), static_cast<i64>(anim),
                          static_cast<i64>(ship), static_cast<i64>(object->GetPlayerIndex())}) {
          word = HarnessFold(word, value);
        }
      }
    }
    for (const auto& [handle, before] : seen_) {
      if (before.kind == WAGON && before.loaded && now.count(handle) == 0 &&
          KindsDistance(before.pos, before.loadedAt) >= KINDS_TRIP)
        ++counts.wagonTrips;
    }
    seen_ = std::move(now);
    u32 sacrificed = 0;
    for (i32 player = 0; player < PLAYER_COUNT; ++player)
      sacrificed += harness.Game().GetStats().GetPlayerStats(player).healthSacrificed;
    counts.healthSacrificed = sacrificed;
    return word;
  }

  // Nobody's way leads past the haunted ruin: the Gauls' fighters nearest to
  // its ghost (which drifts round the ruin) are ordered beside it (through
  // the pump, so that the replay holds the orders).
  void SendToTheRuin() {
    const CVXScriptObj* ghost = nullptr;
    std::vector<CVXScriptObj*> fighters;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const CVXScriptClass* cls = object->GetScriptClass();
      if (!cls) continue;
      if (KindOf(*object) == GHOST) ghost = object;
      if (cls->IsKindOfName(KIND_FIGHTER) && object->GetPlayerIndex() == KINDS_VISITORS_PLAYER && !object->IsDead())
        fighters.push_back(object);
    }
    ASSERT_NE(ghost, nullptr) << "no ghost";
    const TPoint at = ghost->GetPos();
    std::stable_sort(fighters.begin(), fighters.end(), [&](const CVXScriptObj* a, const CVXScriptObj* b) {
      return KindsDistance(a->GetPos(), at) < KindsDistance(b->GetPos(), at);
    });
    ASSERT_GE(fighters.size(), static_cast<size_t>(KINDS_VISITORS)) << "too few fighters";
    for (i32 n = 0; n < KINDS_VISITORS; ++n) {
      const TPoint near = harness_run::FreePlace(harness.Map(), {at.x - 60 + 120 * n, at.y + KINDS_VISIT_OFFSET}, 8);
      ASSERT_EQ(harness.Order(KINDS_VISITORS_PLAYER, fighters[static_cast<size_t>(n)], "move", near), nullptr);
    }
  }

  std::string SavePath(u32 tick) const { return Path("kinds" + std::to_string(tick) + ".sav"); }

  // Whether the tick is a save tick: drawn, mid-slide, the first boarding,
  // the first sailing with units aboard.
  bool IsSaveTick(u32 tick) const {
    return std::binary_search(randomTicks.begin(), randomTicks.end(), tick) || tick == midSlide ||
           tick == firstBoarding || tick == firstSailing;
  }

  // A tick of either run: the tick, what it shows, and at a save tick the
  // quick save (twice: the first stamps the clock the second holds) and the
  // computed queries' results emptied, as a load finds them.
  // A save tick already saved (a loaded game running on) only empties the
  // results.
  harness_run::TTickWords RunTick(u32 tick) {
    if (tick == KINDS_GHOST_VISIT) SendToTheRuin();
    EXPECT_TRUE(harness.Tick()) << "tick " << tick;
    harness_run::TTickWords words{harness.Hashes(), Observe(tick)};
    if (!IsSaveTick(tick)) return words;
    if (saveClock.count(tick) == 0) {
      for (int stamp = 0; stamp < 2; ++stamp) EXPECT_EQ(SaveGame(SavePath(tick).c_str()), nullptr) << tick;
      saveClock[tick] = harness.Clock();
    }
    ClearComputedQueryResults();
    return words;
  }

  // The whole run from the start; the counters and event ticks start afresh.
  std::vector<harness_run::TTickWords> Run() {
    counts = {};
    seen_.clear();
    g_KindOfClass.clear();
    kindsSeen.assign(KIND_COUNT, false);
    midSlide = firstBoarding = firstSailing = firstUnloading = 0;
    saveClock.clear();
    (void)Observe(0);
    std::vector<harness_run::TTickWords> words(KINDS_TICKS + 1);
    for (u32 tick = 1; tick <= KINDS_TICKS && !HasFailure(); ++tick) words[tick] = RunTick(tick);
    return words;
  }

  std::vector<u32> randomTicks = harness_run::SaveTicks(KINDS_SAVE_SEED, KINDS_TICKS, KINDS_RANDOM_SAVES);
  std::map<THandle, TSeen> seen_;
  TKindCounts counts;
  std::vector<bool> kindsSeen = std::vector<bool>(KIND_COUNT, false);
  u32 firstBoarding = 0;
  u32 midSlide = 0;
  u32 firstSailing = 0;
  u32 firstUnloading = 0;
  std::map<u32, u32> saveClock;  // save tick -> the clock it was taken at
};

TEST_F(UnitKindsHarnessTest, SixKindsActTogetherAndSavesAndTheReplayKeepTheirWords) {
  // Until the sample content has every kind's class, there is nothing to
  // play.
  for (const char* name : {KIND_SHIP, KIND_DRUID, KIND_BIRD, KIND_GHOST, KIND_SACRIFICE}) {
    if (!g_SCRegistry->Exists(name)) GTEST_SKIP() << "the sample content has no class \"" << name << "\" yet";
  }
  // The first run.
  const std::vector<harness_run::TTickWords> straight = Run();
  ASSERT_FALSE(HasFailure());
  std::string missing;
  for (i32 kind = SHIP; kind < KIND_COUNT; ++kind) {
    if (!kindsSeen[kind]) missing += std::string(" ") + KIND_NAMES[kind];
  }
  EXPECT_TRUE(missing.empty()) << "the game had no" << missing;
  const TKindCounts first = counts;
  const std::map<u32, u32> firstSaves = saveClock;
  std::printf("ships launched %u, units unloaded on the far shore %u, wagon trips %u, health healed %u, "
              "bird landings %u, health drained by ghosts %u, health sacrificed %u\n",
              first.shipsLaunched, first.unloadedFarShore, first.wagonTrips, first.heals, first.birdLandings,
              first.ghostDrained, first.healthSacrificed);
  EXPECT_GT(first.shipsLaunched, 0u);
  EXPECT_GT(first.unloadedFarShore, 0u);
  EXPECT_GT(first.wagonTrips, 0u);
  EXPECT_GT(first.heals, 0u);
  EXPECT_GT(first.birdLandings, 0u);
  EXPECT_GT(first.ghostDrained, 0u);
  EXPECT_GT(first.healthSacrificed, 0u);
  EXPECT_NE(firstBoarding, 0u) << "nobody went aboard a ship";
  EXPECT_NE(midSlide, 0u) << "no ship was seen on its launch slide";
  EXPECT_NE(firstSailing, 0u) << "no ship sailed with units aboard";
  std::printf("saves at the drawn ticks %u, %u, %u; mid-slide %u, boarding %u, sailing %u\n", randomTicks[0],
              randomTicks[1], randomTicks[2], midSlide, firstBoarding, firstSailing);

  // The replay of the first run plays back to its words at every record.
  const std::string replay = Path("kinds.rpl");
  ASSERT_EQ(WriteReplayHeader(replay.c_str()), nullptr);
  const size_t records = harness.Game().tickLog.records.size();
  TVXReplayCheck check;
  ASSERT_EQ(CheckReplay(replay.c_str(), check), nullptr);
  EXPECT_FALSE(check.differs) << "record " << check.record << " at " << check.tickExecTime << ": " << check.word << " "
                              << check.replayed << " instead of " << check.recorded;
  EXPECT_EQ(check.played, records);

  // The second run from the start agrees at every tick. Its saves (taken at
  // the same ticks, on its own clock) are the ones loaded below.
  const TErrorId restarted = saved_games::StartAsTheProgram(harness);
  ASSERT_EQ(restarted, nullptr) << restarted;
  const std::vector<harness_run::TTickWords> again = Run();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(KeysOf(saveClock), KeysOf(firstSaves)) << "the second run saved at other ticks";
  for (u32 tick = 1; tick <= KINDS_TICKS; ++tick) {
    if (!(again[tick] == straight[tick])) {
      ADD_FAILURE() << "the second run differs first at tick " << tick;
      break;
    }
  }
  EXPECT_EQ(counts.wagonTrips, first.wagonTrips);
  EXPECT_EQ(counts.birdLandings, first.birdLandings);
  const std::map<u32, u32> saves = saveClock;

  // Each quick save, loaded into a fresh game, saves again to its own bytes
  // and runs on to the first run's words.
  for (const auto& [saveTick, clock] : saves) {
    SCOPED_TRACE(saveTick);
    harness.SetClock(clock);
    const TErrorId loaded = LoadGame(SavePath(saveTick).c_str());
    ASSERT_EQ(loaded, nullptr) << loaded;
    harness.Game().Resume(0);
    const std::string resaved = Path("again.sav");
    ASSERT_EQ(SaveGame(resaved.c_str()), nullptr);
    EXPECT_TRUE(KindsReadFile(resaved) == KindsReadFile(SavePath(saveTick))) << "save, load, save changed the bytes";
    u32 last = std::min(saveTick + KINDS_RUN_ON, KINDS_TICKS);
    if (saveTick == firstBoarding && firstUnloading > last) last = std::min(firstUnloading + 10, KINDS_TICKS);
    // The loaded game's kinds are seen afresh: the word compares their state.
    seen_.clear();
    g_KindOfClass.clear();
    (void)Observe(saveTick);
    harness_run::TTickWords words;
    harness_run::RunOnAndCompare(
        saveTick + 1, last, straight, [&](u32 tick) { words = RunTick(tick); }, [&] { return words; },
        [](const harness_run::TTickWords& now, const harness_run::TTickWords& want) {
          return ::testing::Message() << "slots " << now.hashes.slots << " vs " << want.hashes.slots << ", threads "
                                      << now.hashes.threads << " vs " << want.hashes.threads << ", kinds' word "
                                      << now.watched << " vs " << want.watched;
        });
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
