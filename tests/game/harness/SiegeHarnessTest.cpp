// A siege in the real game over the sample map. A Gaulish catapult is set
// down south of the Roman town's gate with its crew beside it: its behaviour
// calls the crew in, they build it, and they work it, throwing stones at the
// best target in reach, the gate. A Gaulish raiding party walks into the
// west ring, comes out beside its pair by the Roman town and is sent at the
// gate; the gate's own watch opens it for the Romans about it and shuts it
// before the raiders. Gaulish keepers go into the sacred site, whose script
// casts its global spells in the middle of the fight. The run ends a while
// after the gate breaks. A second run from the start agrees with the first
// at every tick (hash words and a folded word of the gate, the catapult, the
// raiders, the rings and the running spells); saves in it at ticks drawn
// from a fixed seed, among them one while the gate is half open and one
// while a spell runs, each loaded into a fresh game, run on to the first
// run's words at every later tick; save, load, save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXCatapult.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitDamage.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "zovm/base/Random.h"

namespace {

// The longest the siege may take before the gate breaks, and the ticks it
// runs on after that.
constexpr u32 SIEGE_TICK_LIMIT = 6000;
constexpr u32 SIEGE_AFTER_BREAK = 80;
// The peoples: the Gauls besiege the Romans.
constexpr i32 SIEGE_GAULS = 0;
constexpr i32 SIEGE_ROMANS = 1;
// The catapult stands this far south of the Roman gate: the gate is within
// its range, the town's other buildings beyond its sight.
constexpr i32 SIEGE_CATAPULT_SOUTH = 650;
constexpr i32 SIEGE_RACE_GAUL = 0;
constexpr const char* SIEGE_CREW = "GaulCrew";
constexpr TPoint SIEGE_CREW_PLACES[] = {{-60, 110}, {0, 130}, {60, 110}};
// The raiding party, made south of the west ring; from before the first tick
// on, one a tick walks into the ring through the pump.
constexpr const char* SIEGE_RAIDER = "GaulAxeman";
constexpr u32 SIEGE_RAIDERS = 6;
constexpr u32 SIEGE_FIRST_ORDER = 0;
constexpr i32 SIEGE_RAIDERS_SOUTH = 260;
constexpr i32 SIEGE_RAIDERS_SPACING = 48;
// Raiders standing this near the east ring are sent at the gate every this
// many ticks.
constexpr i32 SIEGE_OUT_REACH = 300;
constexpr u32 SIEGE_SEND_EVERY = 20;
// The sacred site's keepers (its script casts only while people keep it).
constexpr const char* SIEGE_KEEPER = "GaulSlinger";
constexpr u32 SIEGE_KEEPERS = 2;
constexpr const char* SIEGE_SITE_CLASS = "Stonehenge";
// The save ticks: one in each part of the run drawn from the seed, and one
// drawn among the ticks with the gate half open and among those with a
// spell running.
constexpr u32 SIEGE_SAVE_SEED = 4747;
constexpr u32 SIEGE_SAVES = 3;

using TSiegeTick = harness_run::TTickWords;

// A run as far as it went: every tick's words, and what it showed.
struct TSiegeRun {
  std::vector<TSiegeTick> ticks{1};  // ticks[0] unused: ticks count from 1
  std::vector<u32> halfOpen;         // ticks the gate stood half open after
  std::vector<u32> spellRunning;     // ticks a spell ran after
  std::set<THandle> through;         // raiders seen beside the east ring
  std::vector<u32> burning;          // ticks a building burned after
  u32 brokenTick = 0;
  u32 endTick = 0;
};

class SiegeHarnessTest : public ::testing::Test {
 protected:
  TPoint Free(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 16); }

  template <class T>
  static T* Get(THandle handle) {
    return ObjectCast<T>(HandleGet(handle));
  }

  // A new game with the siege set up: the gate, the rings and the site found
  // on the map, the catapult with its crew, the raiders and the keepers made.
  void StartSiege() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    // A game that ended with Bloodlust running took it with its spells.
    EXPECT_FALSE(g_BloodlustActive);
    gate = westRing = eastRing = site = HANDLE_NONE;
    raiders.clear();
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (auto* found = ObjectCast<CVXGate>(object); found && found->GetPlayerIndex() == SIEGE_ROMANS) {
        gate = found->handle;
      }
      if (auto* ring = ObjectCast<CVXTeleport>(object); ring && ring->GetDestinationTeleport()) {
        const CVXTeleport* pair = ring->GetDestinationTeleport();
        if (ring->GetPos().x < pair->GetPos().x) {
          westRing = ring->handle;
          eastRing = pair->handle;
        }
      }
      const CVXScriptClass* cls = object->GetScriptClass();
      if (cls && cls->IsKindOfName(SIEGE_SITE_CLASS) && ObjectCast<CVXBuilding>(object)) site = object->handle;
    }
    ASSERT_NE(Get<CVXGate>(gate), nullptr) << "the Roman town has no gate";
    ASSERT_NE(Get<CVXTeleport>(westRing), nullptr) << "the map has no paired rings";
    ASSERT_NE(Get<CVXBuilding>(site), nullptr) << "the map has no sacred site";

    // The catapult south of the gate, unbuilt, its crew beside it.
    const TPoint gateAt = Get<CVXGate>(gate)->GetPos();
    const TPoint engineAt = Free({gateAt.x, gateAt.y + SIEGE_CATAPULT_SOUTH});
    CVXCatapult* engine = PlaceCatapult(engineAt.x, engineAt.y, SIEGE_GAULS, SIEGE_RACE_GAUL);
    ASSERT_NE(engine, nullptr);
    catapult = engine->handle;
    for (const TPoint offset : SIEGE_CREW_PLACES) {
      ASSERT_NE(harness.Make(SIEGE_CREW, SIEGE_GAULS, Free({engineAt.x + offset.x, engineAt.y + offset.y})), nullptr);
    }

    // The raiders in a row south of the west ring.
    const TPoint ringAt = Get<CVXTeleport>(westRing)->GetPos();
    for (u32 n = 0; n < SIEGE_RAIDERS; ++n) {
      const i32 dx = (static_cast<i32>(n) - static_cast<i32>(SIEGE_RAIDERS) / 2) * SIEGE_RAIDERS_SPACING;
      CVXScriptObj* raider =
          harness.Make(SIEGE_RAIDER, SIEGE_GAULS, Free({ringAt.x + dx, ringAt.y + SIEGE_RAIDERS_SOUTH}));
      ASSERT_NE(raider, nullptr);
      raiders.push_back(raider->handle);
    }

    // The keepers go into the sacred site.
    auto* holy = Get<CVXBuilding>(site);
    ASSERT_NE(holy->GetSettlement(), nullptr);
    ASSERT_NE(holy->GetSettlement()->GetHolder(), nullptr);
    const TPoint siteAt = holy->GetPos();
    for (u32 n = 0; n < SIEGE_KEEPERS; ++n) {
      auto* keeper = ObjectCast<CVXUnit>(harness.Make(SIEGE_KEEPER, SIEGE_GAULS, Free({siteAt.x, siteAt.y + 200})));
      ASSERT_NE(keeper, nullptr);
      ASSERT_NE(keeper->EnterHolder(holy->GetSettlement()->GetHolder()->handle, true), 0);
    }
  }

  // The pump's orders of the tick: a raider a tick walks into the west ring;
  // raiders who stand by the east ring are sent at the gate.
  void Drive(u32 tick) {
    if (tick >= SIEGE_FIRST_ORDER && tick < SIEGE_FIRST_ORDER + SIEGE_RAIDERS) {
      auto* raider = Get<CVXUnit>(raiders[tick - SIEGE_FIRST_ORDER]);
      const auto* ring = Get<CVXTeleport>(westRing);
      ASSERT_NE(ring, nullptr);
      if (raider && !raider->IsDead()) {
        ASSERT_EQ(harness.Order(SIEGE_GAULS, raider, "teleport", ring->GetPos(), true, ring->handle), nullptr);
      }
    }
    if (tick % SIEGE_SEND_EVERY != 0) return;
    const auto* out = Get<CVXTeleport>(eastRing);
    const auto* target = Get<CVXGate>(gate);
    if (!out || !target) return;
    for (THandle handle : raiders) {
      auto* raider = Get<CVXUnit>(handle);
      if (!raider || raider->IsDead() || !NearEastRing(*raider)) continue;
      ASSERT_EQ(harness.Order(SIEGE_GAULS, raider, "attack", target->GetPos()), nullptr);
    }
  }

  bool NearEastRing(const CVXScriptObj& unit) {
    const auto* out = Get<CVXTeleport>(eastRing);
    if (!out) return false;
    const TPoint at = unit.GetPos(), ring = out->GetPos();
    return std::abs(at.x - ring.x) + std::abs(at.y - ring.y) <= SIEGE_OUT_REACH;
  }

  // The hash words and a word over the gate, the catapult, the raiders, the
  // rings' traversed masks and the running spells.
  TSiegeTick Observe() {
    TSiegeTick seen;
    seen.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    if (const auto* g = Get<CVXGate>(gate)) {
      for (i64 value : {i64{g->targetState}, i64{g->opening}, i64{g->moving}, i64{g->health}, i64{g->damagestate}})
        word = HarnessFold(word, value);
    }
    if (const auto* c = Get<CVXCatapult>(catapult)) {
      for (i64 value : {i64{c->built}, i64{c->health}, i64{c->GetDirection().x}, i64{c->GetDirection().y}})
        word = HarnessFold(word, value);
    } else {
      word = HarnessFold(word, -1);
    }
    for (THandle handle : raiders) {
      const auto* raider = Get<CVXUnit>(handle);
      if (!raider) {
        word = HarnessFold(word, -1);
        continue;
      }
      for (i64 value : {i64{raider->GetPos().x}, i64{raider->GetPos().y}, i64{raider->health}})
        word = HarnessFold(word, value);
    }
    for (THandle ring : {westRing, eastRing}) {
      if (const auto* r = Get<CVXTeleport>(ring)) word = HarnessFold(word, r->traversed);
    }
    if (g_GlobalSpells) {
      for (const TVXGlobalSpell& spell : g_GlobalSpells->GetSpells()) {
        for (i64 value : {i64{spell.type}, i64{spell.player}, i64{spell.start}, i64{spell.stonehenge}, i64{spell.data}})
          word = HarnessFold(word, value);
      }
    }
    seen.watched = word;
    return seen;
  }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  // Whether a building's fire point burns anywhere on the map.
  bool AnyFlame() {
    TMapObjList found;
    harness.Map()->FindObjectsInRect(found, harness.Map()->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
    return std::any_of(found.begin(), found.end(), [](CVXMapObj* o) { return ObjectCast<CVXFireSmoke>(o) != nullptr; });
  }

  bool GateBroken() {
    const auto* g = Get<CVXGate>(gate);
    return !g || g->damagestate == BUILDING_BROKEN;
  }

  // The siege from its start until SIEGE_AFTER_BREAK ticks after the gate
  // broke (or the limit); saves at the ticks given, settled; a want, when
  // given, must agree at every tick.
  void Siege(TSiegeRun& run, const std::vector<u32>& saveTicks, std::vector<std::pair<u32, THarnessSave>>* saves,
             const TSiegeRun* want) {
    StartSiege();
    ASSERT_FALSE(HasFatalFailure());
    for (u32 tick = 1; tick <= SIEGE_TICK_LIMIT + SIEGE_AFTER_BREAK; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      run.ticks.push_back(Observe());
      if (want) {
        ASSERT_LT(tick, want->ticks.size()) << "the second run went on past the first one's end";
        ASSERT_EQ(run.ticks[tick], want->ticks[tick]) << "the runs part at tick " << tick;
      }
      if (const auto* g = Get<CVXGate>(gate); g && g->opening > 0 && g->opening < GATE_OPENING_FULL)
        run.halfOpen.push_back(tick);
      if (g_GlobalSpells && g_GlobalSpells->CountRunning() > 0) run.spellRunning.push_back(tick);
      for (THandle handle : raiders) {
        if (const auto* raider = Get<CVXUnit>(handle); raider && NearEastRing(*raider)) run.through.insert(handle);
      }
      if (saves && std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
        saves->push_back({tick, harness.SaveSettled()});
      }
      if (AnyFlame()) run.burning.push_back(tick);
      if (!run.brokenTick && GateBroken()) run.brokenTick = tick;
      if (!run.brokenTick && tick >= SIEGE_TICK_LIMIT) break;
      if (run.brokenTick && tick == run.brokenTick + SIEGE_AFTER_BREAK) {
        run.endTick = tick;
        break;
      }
    }
  }

  CGameHarness harness;
  THandle gate = HANDLE_NONE;
  THandle catapult = HANDLE_NONE;
  THandle westRing = HANDLE_NONE;
  THandle eastRing = HANDLE_NONE;
  THandle site = HANDLE_NONE;
  std::vector<THandle> raiders;
};

TEST_F(SiegeHarnessTest, TheCatapultBreaksTheGateAndRunsAndReloadsAgreeHashByHash) {
  TSiegeRun first;
  Siege(first, {}, nullptr, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  // What happened: the catapult was built and broke the gate, which lets
  // everyone through under its grille; the raiders came through the rings;
  // the gate moved under its watch; the sacred site cast a spell.
  ASSERT_NE(first.endTick, 0u) << "the gate stood after " << SIEGE_TICK_LIMIT << " ticks";
  const auto* broken = Get<CVXGate>(gate);
  ASSERT_NE(broken, nullptr);
  EXPECT_TRUE(broken->IsPassable());
  EXPECT_EQ(broken->opening, 0);
  const auto* engine = Get<CVXCatapult>(catapult);
  ASSERT_NE(engine, nullptr) << "the catapult fell";
  EXPECT_EQ(engine->built, 1);
  EXPECT_TRUE(Get<CVXTeleport>(westRing)->WasTraversedBy(SIEGE_GAULS));
  EXPECT_FALSE(Get<CVXTeleport>(westRing)->WasTraversedBy(SIEGE_ROMANS));
  EXPECT_FALSE(first.through.empty()) << "nobody came through the rings";
  ASSERT_FALSE(first.spellRunning.empty()) << "no spell ran";
  EXPECT_LT(first.spellRunning.front(), first.brokenTick) << "the spell came after the fight";

  // The save ticks, drawn from a fixed seed: one in each part of the run,
  // one among the ticks with the gate half open, one among those with a
  // spell running and one among those with a building burning.
  std::vector<u32> saveTicks = harness_run::SaveTicks(SIEGE_SAVE_SEED, first.endTick, SIEGE_SAVES);
  CLcgRandom pick;
  pick.Seed(SIEGE_SAVE_SEED);
  for (const std::vector<u32>* among : {&first.halfOpen, &first.spellRunning, &first.burning}) {
    ASSERT_FALSE(among->empty()) << "the gate stood still, no spell ran or nothing burned";
    saveTicks.push_back((*among)[static_cast<size_t>(pick.Range(0, static_cast<i32>(among->size()) - 1))]);
  }
  std::sort(saveTicks.begin(), saveTicks.end());
  saveTicks.erase(std::unique(saveTicks.begin(), saveTicks.end()), saveTicks.end());

  // A second run agrees with the first at every tick, taking the saves.
  TSiegeRun second;
  std::vector<std::pair<u32, THarnessSave>> saves;
  Siege(second, saveTicks, &saves, &first);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(second.endTick, first.endTick);
  ASSERT_EQ(saves.size(), saveTicks.size());

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE("loaded at tick " + std::to_string(saveTick));
    const TErrorId loaded = harness.LoadSettled(save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
    ASSERT_EQ(harness.LoadSettled(save), nullptr);
    harness_run::RunOnAndCompare(
        saveTick + 1, first.endTick, first.ticks, [&](u32 tick) { RunTick(tick); }, [&] { return Observe(); },
        [](const TSiegeTick& seen, const TSiegeTick& want) {
          return seen.hashes == want.hashes ? std::string("the siege's word") : std::string("the hash words");
        });
    ASSERT_FALSE(HasFatalFailure());
  }
}

}  // namespace
