// Units of both peoples in the real game over the sample map for 10,000
// ticks: they stand with their behaviours, march east together exploring
// new ground, train against each other on the game's synchronised generator
// and level up, and walk into sight of a house of the rescue-controlled
// player, whose rescue scan hands it to them. Saves at ticks drawn from a
// fixed seed, each loaded into a fresh game, run on to the hash words and
// the units' state of the uninterrupted run at every later tick; save, load,
// save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 UNITRUN_TICKS = 10000;
// The player the game hands to whoever comes near (the last slot of a game
// that is no adventure).
constexpr i32 UNITRUN_RESCUE_PLAYER = 15;
// The group's march: every this many ticks each unit steps east.
constexpr u32 UNITRUN_MARCH_EVERY = 10;
constexpr i32 UNITRUN_MARCH_STEP = 2;
// Training: a unit strikes its partner every this many ticks, in turn.
constexpr u32 UNITRUN_TRAIN_EVERY = 5;
// The seed of the save ticks and how many saves are reloaded.
constexpr u32 UNITRUN_SAVE_SEED = 40;
constexpr u32 UNITRUN_SAVES = 4;

// Units made beside the map's own, two of each people.
const THarnessPlacement UNITRUN_MADE[] = {
    {"GaulAxeman", 0, {6140, 5660}},
    {"GaulSlinger", 0, {6080, 5610}},
    {"RomanLegionary", 1, {6230, 5670}},
    {"RomanJavelineer", 1, {6300, 5580}},
};
// The rescue player's house, east of the group and out of its sight at the
// start: the march brings the first units within the house's sight late in
// the first half of the run.
constexpr TPoint UNITRUN_CAPTIVE_POS{7300, 5600};

struct TUnitRunTick {
  TVXGameHashes hashes;
  u64 units = 0;
  bool operator==(const TUnitRunTick&) const = default;
};

class UnitHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    for (const THarnessPlacement& person : UNITRUN_MADE) {
      ASSERT_NE(harness.Make(person.className, person.player, person.pos), nullptr);
    }
    CVXScriptObj* captive = harness.Make("GaulHouse", UNITRUN_RESCUE_PLAYER, UNITRUN_CAPTIVE_POS);
    ASSERT_NE(captive, nullptr);
    captiveHandle = captive->handle;
    u32 ofPlayer[2] = {};
    for (CVXUnit* unit : Units()) {
      ++ofPlayer[unit->GetPlayerIndex()];
      unit->SetTraining(true);
    }
    // The map's two of each people and the made ones.
    ASSERT_GE(ofPlayer[0], 4u);
    ASSERT_GE(ofPlayer[1], 4u);
  }

  // The units of both peoples, in handle order.
  std::vector<CVXUnit*> Units() {
    std::vector<CVXUnit*> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* unit = ObjectCast<CVXUnit>(object);
      if (!unit || unit->IsDead()) continue;
      // The towns' garrison models only stand for the copies a script makes.
      if (unit->dwFlags & SCRIPTOBJ_TEMPLATE) continue;
      // The trade road's carts neither fight nor train.
      if (unit->GetScriptClass()->IsKindOfName("Wagon")) continue;
      const i32 player = unit->GetPlayerIndex();
      if (player == 0 || player == 1) out.push_back(unit);
    }
    std::sort(out.begin(), out.end(), [](CVXUnit* a, CVXUnit* b) { return a->handle < b->handle; });
    return out;
  }
  CVXScriptObj* Captive() { return ObjectCast<CVXScriptObj>(HandleGet(captiveHandle)); }

  // What the world does before a tick: the group marches east, and one unit
  // in turn strikes the training partner it picks with a blow drawn from the
  // game's synchronised generator. Training wounds but does not kill; the
  // wounded rest back to full.
  void Drive(u32 tick) {
    std::vector<CVXUnit*> units = Units();
    if (tick % UNITRUN_MARCH_EVERY == 0) {
      const i32 sway = (tick / UNITRUN_MARCH_EVERY) % 2 == 0 ? 1 : -1;
      for (CVXUnit* unit : units) {
        const TPoint at = unit->GetPos();
        unit->SetPosition({at.x + UNITRUN_MARCH_STEP, at.y + sway}, false, false);
      }
    }
    for (size_t i = 0; i < units.size(); ++i) {
      if ((tick + i) % UNITRUN_TRAIN_EVERY != 0) continue;
      CVXUnit* partner = units[i]->BestTrainingTarget();
      if (!partner) continue;
      const i32 blow = harness.Game().GetSyncRandom().Range(1, 30);
      units[i]->GainTrainingExperience(partner, blow);
      partner->SetHealth(std::max(1, partner->health - blow));
      if (partner->health == 1) partner->SetHealth(partner->maxhealth);
    }
  }

  // The units' state of a tick folded into a word: owner, position,
  // experience, level, health and danger of every unit, in handle order.
  TUnitRunTick Observe() {
    TUnitRunTick seen;
    seen.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    for (CVXUnit* unit : Units()) {
      for (i64 value : {i64{unit->handle}, i64{unit->GetPlayerIndex()}, i64{unit->GetPos().x}, i64{unit->GetPos().y},
                        i64{unit->experience}, i64{unit->GetLevel()}, i64{unit->health}, i64{unit->maxhealth},
                        i64{unit->GetDanger()}}) {
        word = HarnessFold(word, value);
      }
    }
    const CVXScriptObj* captive = Captive();
    seen.units = HarnessFold(word, captive ? captive->GetPlayerIndex() : -2);
    return seen;
  }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  i32 BestLevel() {
    i32 best = 0;
    for (CVXUnit* unit : Units()) best = std::max(best, unit->GetLevel());
    return best;
  }

  CGameHarness harness;
  THandle captiveHandle = HANDLE_NONE;
};

TEST_F(UnitHarnessTest, UnitsTrainLevelAndRescueAndReloadsRunOnToTheSameTicks) {
  // One save tick in each of the run's quarters, drawn from a fixed seed.
  const std::vector<u32> saveTicks = harness_run::SaveTicks(UNITRUN_SAVE_SEED, UNITRUN_TICKS, UNITRUN_SAVES);

  std::vector<TUnitRunTick> straight(UNITRUN_TICKS + 1);
  std::vector<std::pair<u32, THarnessSave>> saves;
  u32 rescuedAt = 0;
  i32 rescuer = -1;
  const i32 startLevel = BestLevel();
  for (u32 tick = 1; tick <= UNITRUN_TICKS; ++tick) {
    RunTick(tick);
    ASSERT_FALSE(HasFatalFailure());
    straight[tick] = Observe();
    const CVXScriptObj* captive = Captive();
    ASSERT_NE(captive, nullptr) << "tick " << tick;
    if (!rescuedAt && captive->GetPlayerIndex() != UNITRUN_RESCUE_PLAYER) {
      rescuedAt = tick;
      rescuer = captive->GetPlayerIndex();
    }
    if (std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
      saves.push_back({tick, harness.SaveSettled()});
    }
  }
  // The run did what it claims: the house went to a people's unit after the
  // march brought one near (between the first and the last save, so reloads
  // cross it both ways), the units trained up several levels, the group
  // explored to the end.
  ASSERT_NE(rescuedAt, 0u) << "the house was never rescued";
  EXPECT_TRUE(rescuer == 0 || rescuer == 1) << rescuer;
  EXPECT_GT(rescuedAt, saveTicks.front());
  EXPECT_LT(rescuedAt, saveTicks.back());
  const i32 endLevel = BestLevel();
  EXPECT_GT(endLevel, startLevel + 1);
  for (CVXUnit* unit : Units()) EXPECT_GT(unit->experience, 0) << unit->GetScriptClass()->name;
  EXPECT_NE(straight[UNITRUN_TICKS].hashes.exploration, straight[UNITRUN_TICKS - 100].hashes.exploration);
  EXPECT_NE(straight[UNITRUN_TICKS].units, straight[UNITRUN_TICKS - 1].units);

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(saveTick);
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    harness_run::RunOnAndCompare(
        saveTick + 1, UNITRUN_TICKS, straight, [this](u32 tick) { RunTick(tick); }, [this] { return Observe(); },
        [](const TUnitRunTick& seen, const TUnitRunTick& want) {
          return ::testing::Message() << "units " << (seen.units == want.units) << ", slots " << seen.hashes.slots
                                      << " vs " << want.hashes.slots << ", threads " << seen.hashes.threads << " vs "
                                      << want.hashes.threads << ", exploration " << seen.hashes.exploration << " vs "
                                      << want.hashes.exploration;
        });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(BestLevel(), endLevel);
  }
}

}  // namespace
