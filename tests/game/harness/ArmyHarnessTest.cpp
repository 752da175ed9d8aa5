// Four heroes, one of each people, each leading an army of twenty in
// formation over the sample map, ordered through the pump (the heroes'
// "move" method moves the army in formation): the Gauls cross the ford and
// meet the Romans on its east bank; the Carthaginians and
// the Iberians skirt the forest from its north and its south and meet on
// its east side. The armies fight (their members' idle and their heroes'
// watch, which leads the army at enemies in sight); soldiers carrying items
// drop them into a holder when they fall, and the heroes take what lies in
// the chests and holders they come by. A second run agrees with the first hash by hash;
// saves taken at ticks drawn from a fixed seed, formations on the march
// among them, each loaded into a fresh game, run on to the first run's
// words at every later tick; save, load, save gives the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXItem.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXNameRegistry.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "zovm/base/Random.h"

namespace {

// How long the run goes: the marches take the first tens of ticks, the
// fights most of the rest.
constexpr u32 ARMY_TICKS = 1500;
// An army: the hero, then twenty soldiers in ranks of ARMY_FILES behind it,
// ARMY_SPACING apart, the close fighters in front.
constexpr i32 ARMY_SOLDIERS = 20;
constexpr i32 ARMY_MELEE = 12;
constexpr i32 ARMY_FILES = 5;
constexpr i32 ARMY_SPACING = 80;
// A hero that stands still this close to its waypoint has reached it; one
// that stands still farther away is ordered there again.
constexpr i32 ARMY_ARRIVED = 400;
// Orders are given no more often than this many ticks apart to one hero.
constexpr u32 ARMY_ORDER_GAP = 12;
// Save ticks: one in each part of the run, drawn from a fixed seed.
constexpr u32 ARMY_SAVE_SEED = 4343;
constexpr u32 ARMY_SAVES = 4;
// The river's ford (the sample map's start point lies on its east bank) and
// the forest in the south-west, as the sample map's generator lays them.
constexpr TPoint ARMY_FORD{5600, 5000};
constexpr TPoint ARMY_FOREST{3277, 12288};
constexpr i32 ARMY_FOREST_RADIUS = 1920;

// Items: the first soldiers of each army carry a healing draught, the next
// one the people's seal (important: it is dropped at death whatever
// happens); a chest with a sword stands at each army's first waypoint.
// A hero takes what lies in a holder within ARMY_TAKE_REACH of it.
constexpr const char* ARMY_DRAUGHT = "HealingDraught";
constexpr const char* ARMY_SEAL = "ChieftainSeal";
constexpr const char* ARMY_CHEST_ITEM = "IronSword";
constexpr const char* ARMY_CHEST = "DefItemHolder";
constexpr i32 ARMY_DRAUGHTS = 3;
constexpr i32 ARMY_TAKE_REACH = 300;

constexpr i32 ARMY_MAX_WAYPOINTS = 3;
struct TArmyPeople {
  i32 player;
  const char* hero;
  const char* melee;
  const char* ranged;
  TPoint start;
  // Where the hero leads the army, in order; the army stands at `start`
  // facing the first, soldiers behind the hero.
  std::array<TPoint, ARMY_MAX_WAYPOINTS> route;
  i32 waypoints;
};
constexpr TArmyPeople ARMY_PEOPLES[] = {
    // The Gauls cross the ford eastward; the Romans come to its east bank
    // and meet them where they come out of the river.
    {0,
     "GaulHero",
     "GaulAxeman",
     "GaulSlinger",
     {ARMY_FORD.x - 1500, ARMY_FORD.y},
     {{{ARMY_FORD.x - 400, ARMY_FORD.y}, {ARMY_FORD.x + 900, ARMY_FORD.y}, {}}},
     2},
    {1,
     "RomanHero",
     "RomanLegionary",
     "RomanJavelineer",
     {ARMY_FORD.x + 2000, ARMY_FORD.y},
     {{{ARMY_FORD.x + 1400, ARMY_FORD.y}, {ARMY_FORD.x + 900, ARMY_FORD.y + 200}, {}}},
     2},
    // Around the forest from its north and from its south to its east side.
    {2,
     "CarthageHero",
     "CarthageSwordsman",
     "CarthageSkirmisher",
     {ARMY_FOREST.x, ARMY_FOREST.y - ARMY_FOREST_RADIUS - 700},
     {{{ARMY_FOREST.x + ARMY_FOREST_RADIUS, ARMY_FOREST.y - ARMY_FOREST_RADIUS - 300},
       {ARMY_FOREST.x + ARMY_FOREST_RADIUS + 500, ARMY_FOREST.y - 300},
       {}}},
     2},
    {3,
     "IberianHero",
     "IberianWarrior",
     "IberianSlinger",
     {ARMY_FOREST.x, ARMY_FOREST.y + ARMY_FOREST_RADIUS + 300},
     {{{ARMY_FOREST.x + ARMY_FOREST_RADIUS, ARMY_FOREST.y + ARMY_FOREST_RADIUS},
       {ARMY_FOREST.x + ARMY_FOREST_RADIUS + 500, ARMY_FOREST.y + 300},
       {}}},
     2},
};
constexpr i32 ARMY_PEOPLE_COUNT = static_cast<i32>(std::size(ARMY_PEOPLES));

// What the test itself keeps between ticks (the route each hero is on and
// when it was last ordered): saved beside each game save, since a reloaded
// game goes on with the same orders.
struct TArmyDriver {
  std::array<i32, ARMY_PEOPLE_COUNT> waypoint{};
  std::array<u32, ARMY_PEOPLE_COUNT> lastOrder{};
  std::array<i32, ARMY_PEOPLE_COUNT> taken{};  // items each hero took from holders
};

struct TArmyTick {
  TVXGameHashes hashes;
  u64 units = 0;
  bool operator==(const TArmyTick&) const = default;
};

struct TArmySave {
  u32 tick = 0;
  THarnessSave save;
  TArmyDriver driver;
  bool marching = false;  // a formation was on the move
};

class ArmyHarnessTest : public ::testing::Test {
 public:
  // A new game with the four armies made, each soldier in its hero's army.
  void StartArmies() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    // The armies meet at the ford alone: the ford's guard and ferryman, who
    // stand there for the talk at the ford, go first.
    for (const char* name : {"FordGuard", "Ferryman"}) {
      CVXGroupQuery* named = g_pNamedObjRegistry ? g_pNamedObjRegistry->Get(name) : nullptr;
      ASSERT_TRUE(named && !named->GetList().handles.empty()) << name;
      auto* person = ObjectCast<CVXScriptObj>(HandleGet(named->GetList().handles[0]));
      ASSERT_NE(person, nullptr) << name;
      person->Erase();
    }
    driver = {};
    for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
      const TArmyPeople& people = ARMY_PEOPLES[p];
      soldiers[p].clear();
      CVXScriptObj* made = harness.Make(people.hero, people.player, FreePlace(people.start));
      ASSERT_NE(made, nullptr) << people.hero;
      auto* hero = ObjectCast<CVXHero>(made);
      ASSERT_NE(hero, nullptr) << people.hero << " makes no hero";
      heroes[p] = hero->handle;
      // The ranks stand behind the hero, away from its first waypoint.
      const TPoint towards{people.route[0].x - people.start.x, people.route[0].y - people.start.y};
      const i32 back = std::abs(towards.x) >= std::abs(towards.y) ? (towards.x > 0 ? -1 : 1) : 0;
      const i32 backY = back == 0 ? (towards.y > 0 ? -1 : 1) : 0;
      for (i32 n = 0; n < ARMY_SOLDIERS; ++n) {
        const i32 rank = n / ARMY_FILES + 1;
        const i32 file = n % ARMY_FILES - ARMY_FILES / 2;
        const TPoint at{people.start.x + back * rank * ARMY_SPACING + backY * file * ARMY_SPACING,
                        people.start.y + backY * rank * ARMY_SPACING + back * file * ARMY_SPACING};
        const char* cls = n < ARMY_MELEE ? people.melee : people.ranged;
        auto* soldier = ObjectCast<CVXUnit>(harness.Make(cls, people.player, FreePlace(at)));
        ASSERT_NE(soldier, nullptr) << cls;
        ASSERT_TRUE(soldier->AttachHero(hero)) << cls << " " << n << " did not join the " << people.hero;
        soldiers[p].push_back(soldier->handle);
        if (n <= ARMY_DRAUGHTS) {
          CVXItem* item = CVXItem::CreateByName(n < ARMY_DRAUGHTS ? ARMY_DRAUGHT : ARMY_SEAL);
          ASSERT_NE(item, nullptr) << "no item type for the soldiers";
          ASSERT_TRUE(soldier->AddItem(item)) << cls << " took no item";
        }
      }
      // The chest at the first waypoint.
      auto* chest = ObjectCast<CVXItemHolder>(harness.Make(ARMY_CHEST, 15, FreePlace(people.route[0])));
      ASSERT_NE(chest, nullptr) << ARMY_CHEST << " makes no item holder";
      CVXItem* sword = CVXItem::CreateByName(ARMY_CHEST_ITEM);
      ASSERT_NE(sword, nullptr);
      ASSERT_TRUE(chest->AddItem(sword));
      ASSERT_EQ(hero->ArmySize(), ARMY_SOLDIERS);
      ASSERT_TRUE(hero->IsArmyFull() || hero->maxarmy > ARMY_SOLDIERS);
    }
  }

  // The passable point nearest the wanted one on a 16-unit spiral.
  TPoint FreePlace(TPoint wanted) { return harness_run::FreePlace(harness.Map(), wanted, 12); }

  CVXHero* Hero(i32 p) { return ObjectCast<CVXHero>(HandleGet(heroes[p])); }
  CVXUnit* Unit(THandle handle) { return ObjectCast<CVXUnit>(HandleGet(handle)); }
  u32 StandingOf(i32 p) {
    u32 standing = 0;
    for (THandle handle : soldiers[p]) {
      const CVXUnit* unit = Unit(handle);
      standing += unit && !unit->IsDead();
    }
    return standing;
  }
  bool AnyMarching() {
    for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
      const CVXHero* hero = Hero(p);
      if (hero && !hero->IsDead() && hero->IsMoving() && hero->ArmySize() > 0) return true;
    }
    return false;
  }

  // The pump's orders of the tick: a hero that stands still is ordered on
  // to its next waypoint once it has reached the last one given, else again
  // to that one.
  void Drive(u32 tick) {
    TakeItems();
    for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
      const TArmyPeople& people = ARMY_PEOPLES[p];
      CVXHero* hero = Hero(p);
      i32& next = driver.waypoint[p];
      if (!hero || hero->IsDead() || next >= people.waypoints) continue;
      if (driver.lastOrder[p] != 0 && (tick - driver.lastOrder[p] < ARMY_ORDER_GAP || hero->IsMoving())) continue;
      if (driver.lastOrder[p] != 0 &&
          hero->GetDistanceToPoint(people.route[next].x, people.route[next].y) <= ARMY_ARRIVED) {
        if (++next >= people.waypoints) continue;
      }
      ASSERT_EQ(harness.Order(people.player, hero, "move", people.route[next]), nullptr) << people.hero;
      driver.lastOrder[p] = tick;
    }
  }

  // Every living hero takes the items of the holders within its reach (the
  // chests, and what fallen soldiers dropped), as far as it has room.
  void TakeItems() {
    std::vector<CVXItemHolder*> holders;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (auto* holder = ObjectCast<CVXItemHolder>(object); holder && !holder->IsDead()) holders.push_back(holder);
    }
    for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
      CVXHero* hero = Hero(p);
      if (!hero || hero->IsDead()) continue;
      for (CVXItemHolder* holder : holders) {
        if (holder->IsDead() || holder->GetItemCount() == 0 || hero->GetDistanceTo(*holder) > ARMY_TAKE_REACH) continue;
        driver.taken[p] += holder->TransferItemsTo(*hero);
      }
    }
  }

  u32 ItemHolders() {
    u32 count = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) count += ObjectCast<CVXItemHolder>(object) != nullptr;
    return count;
  }

  // The hash words and every hero's and soldier's handle, owner, position,
  // health, death, hero and army size, in the order of the peoples.
  TArmyTick Observe() {
    TArmyTick seen;
    seen.hashes = harness.Hashes();
    u64 word = HARNESS_FOLD_START;
    for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
      const CVXHero* hero = Hero(p);
      word = HarnessFold(word, heroes[p]);
      word = HarnessFold(word, hero ? hero->ArmySize() : -1);
      for (THandle handle : soldiers[p]) {
        const CVXUnit* unit = Unit(handle);
        word = HarnessFold(word, handle);
        if (!unit) {
          word = HarnessFold(word, -1);
          continue;
        }
        for (i64 value : {i64{unit->GetPlayerIndex()}, i64{unit->GetPos().x}, i64{unit->GetPos().y}, i64{unit->health},
                          i64{unit->IsDead()}, i64{unit->hero}, i64{unit->GetItemCount()}}) {
          word = HarnessFold(word, value);
        }
      }
      if (hero) {
        for (i64 value : {i64{hero->GetPos().x}, i64{hero->GetPos().y}, i64{hero->health}, i64{hero->IsDead()},
                          i64{hero->GetItemCount()}}) {
          word = HarnessFold(word, value);
        }
      }
    }
    seen.units = HarnessFold(word, ItemHolders());
    return seen;
  }

  void RunTick(u32 tick) {
    Drive(tick);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(harness.Tick()) << "tick " << tick;
  }

  // The whole run from the start; saves at the ticks given; a want, when
  // given, must agree at every tick.
  void March(std::vector<TArmyTick>& run, const std::vector<u32>& saveTicks, std::vector<TArmySave>* saves,
             const std::vector<TArmyTick>* want) {
    StartArmies();
    ASSERT_FALSE(HasFatalFailure());
    run.assign(1, TArmyTick{});  // ticks count from 1
    marchingTicks.clear();
    for (u32 tick = 1; tick <= ARMY_TICKS; ++tick) {
      RunTick(tick);
      ASSERT_FALSE(HasFatalFailure());
      run.push_back(Observe());
      if (AnyMarching()) marchingTicks.push_back(tick);
      if (want) {
        ASSERT_EQ(run[tick], (*want)[tick]) << "the runs part at tick " << tick;
      }
      if (saves && std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
        saves->push_back({tick, harness.SaveSettled(), driver, AnyMarching()});
      }
    }
  }

  CGameHarness harness;
  std::array<THandle, ARMY_PEOPLE_COUNT> heroes{};
  std::array<std::vector<THandle>, ARMY_PEOPLE_COUNT> soldiers;
  TArmyDriver driver;
  std::vector<u32> marchingTicks;  // the ticks of the run at whose end a formation marched
};

TEST_F(ArmyHarnessTest, FourHeroesLeadTheirArmiesInFormationAndRunsAndReloadsAgreeHashByHash) {
  std::vector<TArmyTick> first;
  March(first, {}, nullptr, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
    SCOPED_TRACE(ARMY_PEOPLES[p].hero);
    // Every hero went past its first waypoint, leading its army.
    EXPECT_GE(driver.waypoint[p], 1);
  }
  // Fallen soldiers dropped their items into holders of their own, and the
  // heroes took from the holders they came by: each its chest at least.
  EXPECT_GT(ItemHolders(), 0u);
  for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) EXPECT_GE(driver.taken[p], 1) << ARMY_PEOPLES[p].hero;
  EXPECT_GT(*std::max_element(driver.taken.begin(), driver.taken.end()), 1) << "no hero took a fallen soldier's item";
  for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p) {
    const CVXHero* hero = Hero(p);
    std::printf("%s: waypoint %d, soldiers standing %u, items taken %d, hero %s at %d,%d\n", ARMY_PEOPLES[p].hero,
                driver.waypoint[p], StandingOf(p), driver.taken[p], hero && !hero->IsDead() ? "standing" : "fallen",
                hero ? hero->GetPos().x : 0, hero ? hero->GetPos().y : 0);
  }
  std::printf("ticks with a formation on the march: %zu of %u\n", marchingTicks.size(), ARMY_TICKS);
  // The pairs met and fought: each lost soldiers.
  for (i32 p = 0; p < ARMY_PEOPLE_COUNT; ++p)
    EXPECT_LT(StandingOf(p), static_cast<u32>(ARMY_SOLDIERS)) << ARMY_PEOPLES[p].hero;

  // The second run agrees with the first at every tick. Saves: one in each
  // part of the run, and one more while a formation marches, all drawn from
  // a fixed seed.
  ASSERT_FALSE(marchingTicks.empty()) << "no formation ever marched";
  std::vector<u32> saveTicks = harness_run::SaveTicks(ARMY_SAVE_SEED, ARMY_TICKS, ARMY_SAVES);
  CLcgRandom pick;
  pick.Seed(ARMY_SAVE_SEED);
  const u32 marching = marchingTicks[pick.Range(0, static_cast<i32>(marchingTicks.size()) - 1)];
  if (std::find(saveTicks.begin(), saveTicks.end(), marching) == saveTicks.end()) saveTicks.push_back(marching);
  std::vector<TArmyTick> second;
  std::vector<TArmySave> saves;
  March(second, saveTicks, &saves, &first);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(saves.size(), saveTicks.size());
  EXPECT_TRUE(std::any_of(saves.begin(), saves.end(), [](const TArmySave& s) { return s.marching; }))
      << "no save was taken while a formation marched";

  for (const TArmySave& save : saves) {
    SCOPED_TRACE(save.tick);
    const TErrorId loaded = harness.LoadSettled(save.save);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(harness.Save(), save.save.bytes) << "save, load, save changed the bytes";
    driver = save.driver;
    harness_run::RunOnAndCompare(
        save.tick + 1, ARMY_TICKS, first, [&](u32 tick) { RunTick(tick); }, [&] { return Observe(); },
        [](const TArmyTick& seen, const TArmyTick& want) {
          return "units " + std::to_string(seen.units == want.units) + ", slots " + std::to_string(seen.hashes.slots) +
                 " vs " + std::to_string(want.hashes.slots);
        });
  }
}

}  // namespace
