// Ghosts: the drain down to the fixed share, the victims they may touch,
// the damage-magic binding, the mark, the hidden ghost showing itself, the
// thread's start and stop, the statistics and the saved form.

#include <string>
#include <vector>

#include "engine/world/WorldServices.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/UnitKinds.h"
#include "tests/game/objects/UnitKindsFixture.h"

using namespace scriptobj_test;
using namespace unitkinds_test;

namespace {

// The editor's switch as the lower layers see it.
struct TGhostEditorMode : IVXWorldMode {
  bool IsEditor() override { return true; }
};

}  // namespace

class GhostTest : public UnitKindsTest {
 public:
  void TearDown() override {
    UnitKindsTest::TearDown();
    g_GhostConstants = {};
  }
  // A ghost of player 0 at (1000, 1000) (range 400): its step runs at 1000,
  // 2000, ...
  CVXGhost* Ghost(TPoint pos = {1000, 1000}, i32 owner = 0) { return MakeAs<CVXGhost>("UkGhost", owner, pos); }
  CVXUnit* Victim(TPoint pos = {1100, 1000}, const char* className = "UkVictim", i32 owner = 1) {
    return MakeAs(className, owner, pos);
  }
};

TEST_F(GhostTest, DrainAmountTable) {
  struct Case {
    i32 health, maxhealth, percent, damage, want;
  };
  const Case cases[] = {
      {100, 100, 50, 20, 20}, {60, 100, 50, 20, 10}, {50, 100, 50, 20, 0},  {30, 100, 50, 20, 0},
      {99, 100, 0, 20, 20},   {7, 100, 0, 20, 7},    {100, 100, 50, -5, 0}, {2000000000, 2000000000, 99, 1000, 1000},
      {100, 101, 50, 60, 50},  // the share truncates: 50
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GhostDrainAmount(c.health, c.maxhealth, c.percent, c.damage), c.want)
        << c.health << "/" << c.maxhealth << " " << c.percent << "% " << c.damage;
  }
}

TEST_F(GhostTest, AGhostTakesAVictimFrom100To80To60To50AndNoFurther) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  EXPECT_EQ(g_GhostConstants.damage, 20);
  EXPECT_EQ(g_GhostConstants.minHealthPercent, 50);
  const i32 expected[] = {80, 60, 50, 50, 50};
  u32 time = 0;
  for (i32 health : expected) {
    time += 1000;
    RunTo(time);
    EXPECT_EQ(victim->health, health) << time;
    EXPECT_EQ(victim->damage_magic, ghost->handle) << time;
  }
  // Damage inflicted by player 0 and taken by player 1, once per drain.
  using TDamage = CUnitKindsStats::TDamage;
  EXPECT_EQ(seams->stats.damages, (std::vector<TDamage>{{0, 1, 20}, {0, 1, 20}, {0, 1, 10}}));
  // The mark comes with every drain of a unit that carries none.
  ASSERT_EQ(seams->marks.impl.marks.size(), 3u);
  EXPECT_EQ(seams->marks.impl.marks[0], (std::pair<std::string, THandle>{"Death_Magic", victim->handle}));
}

TEST_F(GhostTest, OnlyVulnerableEnemyUnitsInRangeAreTouched) {
  MakeAllies(0, 2);
  CVXGhost* ghost = Ghost();
  struct Case {
    const char* name;
    const char* className;
    i32 owner;
    TPoint pos;
    bool touched;
  };
  const Case cases[] = {
      {"an enemy unit its class lets ghosts hurt", "UkVictim", 1, {1100, 1000}, true},
      {"a class that says 0", "UkSturdy", 1, {1000, 1100}, false},
      {"a class that never says", "Footman", 1, {900, 1000}, false},
      {"the ghost's own side", "UkVictim", 0, {1000, 900}, false},
      {"an ally", "UkVictim", 2, {1050, 1050}, false},
      {"out of range", "UkVictim", 1, {1000 + 500, 1000}, false},
  };
  std::vector<CVXScriptObj*> objects;
  for (const Case& c : cases) objects.push_back(Make(c.className, c.owner, c.pos));
  // An enemy object that is no unit.
  CVXScriptObj* rock = Make("Soldier", 1, {950, 950});
  EXPECT_EQ(ghost->DeathMagicStep(), 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto* unit = ObjectCast<CVXUnit>(objects[i]);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->health, cases[i].touched ? 80 : 100);
    EXPECT_EQ(unit->damage_magic, cases[i].touched ? ghost->handle : HANDLE_NONE);
  }
  EXPECT_EQ(rock->health, 100);
}

TEST_F(GhostTest, AVictimAtTheShareIsBoundButNotHurtNorMarked) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  victim->health = 50;
  EXPECT_EQ(ghost->DeathMagicStep(), 0);
  EXPECT_EQ(victim->health, 50);
  EXPECT_EQ(victim->damage_magic, ghost->handle);
  EXPECT_TRUE(seams->marks.impl.marks.empty());
  EXPECT_TRUE(seams->stats.damages.empty());
  // The binding ends by itself 500 after the step (the unit's thread 371).
  RunTo(Now() + 499);
  EXPECT_EQ(victim->damage_magic, ghost->handle);
  RunTo(Now() + 1);
  EXPECT_EQ(victim->damage_magic, HANDLE_NONE);
}

TEST_F(GhostTest, AMarkedVictimGetsNoSecondMark) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  victim->SetFlag(UNITFLAG_FEEDBACK, true);
  EXPECT_EQ(ghost->DeathMagicStep(), 1);
  EXPECT_EQ(victim->health, 80);
  EXPECT_TRUE(seams->marks.impl.marks.empty());
}

TEST_F(GhostTest, TwoGhostsTakeTurnsOnOneUnit) {
  CVXGhost* first = Ghost({1000, 1000});
  CVXGhost* second = Ghost({1200, 1000});
  CVXUnit* victim = Victim({1100, 1000});
  RunTo(1000);
  // Both stepped; the first one in thread order bound the unit.
  EXPECT_EQ(victim->health, 80);
  EXPECT_EQ(victim->damage_magic, first->handle);
  // The first walks away: the unit is free 500 after its last touch.
  first->SetPosition({100, 100}, false, false);
  RunTo(2000);
  EXPECT_EQ(victim->health, 60);
  EXPECT_EQ(victim->damage_magic, second->handle);
  // A ghost that goes frees its units at once.
  const THandle secondHandle = second->handle;
  delete second;
  EXPECT_EQ(HandleGet(secondHandle), nullptr);
  EXPECT_EQ(victim->damage_magic, HANDLE_NONE);
}

TEST_F(GhostTest, AHiddenGhostShowsItselfOnlyWhenItHurts) {
  CVXGhost* ghost = Ghost();
  ghost->AddFlags(MAPOBJ_RESTRICTED);
  CVXUnit* victim = Victim({1000 + 600, 1000});
  EXPECT_EQ(ghost->DeathMagicStep(), 0);
  EXPECT_TRUE(ghost->dwFlags & MAPOBJ_RESTRICTED);
  victim->SetPosition({1100, 1000}, false, false);
  EXPECT_EQ(ghost->DeathMagicStep(), 1);
  EXPECT_FALSE(ghost->dwFlags & MAPOBJ_RESTRICTED);
}

TEST_F(GhostTest, TheStepRunsOutsideTheEditorAndStopsForTemplatesAndTheDead) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  // Ghosts do not eat.
  EXPECT_FALSE(ghost->HasFlag(UNITFLAG_FEEDS));
  EXPECT_EQ(ghost->GetThreadCount(), static_cast<u32>(ghost->GetMaxScripts()) + 5);
  ghost->dwFlags |= SCRIPTOBJ_TEMPLATE;
  RunTo(1000);
  EXPECT_EQ(victim->health, 100);
  // The thread stopped: clearing the flag brings nothing back.
  ghost->dwFlags &= ~SCRIPTOBJ_TEMPLATE;
  RunTo(3000);
  EXPECT_EQ(victim->health, 100);

  CVXGhost* dead = Ghost({1200, 1000});
  dead->health = 0;
  RunTo(4000);
  EXPECT_EQ(victim->health, 100);
  dead->health = 100;
  RunTo(6000);
  EXPECT_EQ(victim->health, 100);

  // Placed in the editor: no step at all.
  TServiceScope<IVXWorldMode, TGhostEditorMode> editor(g_WorldMode);
  (void)Ghost({1100, 1100});
  RunTo(9000);
  EXPECT_EQ(victim->health, 100);
}

TEST_F(GhostTest, AStepCalledOutsideTheThreadSchedulesNothing) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  // Only the thread's own record moves: a loaded table full of other ids
  // never needs room for another one.
  ghost->CVXThreadable::KillThread(GHOST_THREAD_ID);
  EXPECT_EQ(ghost->DeathMagicStep(), 1);
  EXPECT_EQ(ghost->FindThread(GHOST_THREAD_ID), nullptr);
  RunTo(3000);
  EXPECT_EQ(victim->health, 80);
}

TEST_F(GhostTest, CastsAnswerGhostsOnly) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  const std::string text = "Ghost g; g = o.AsGhost(); if (g) return 1; return 0;";
  EXPECT_EQ(RunObjIntScript(text, ghost->handle), 1);
  EXPECT_EQ(RunObjIntScript(text, victim->handle), 0);
  EXPECT_EQ(RunObjIntScript("Druid d; d = o.AsDruid(); if (d) return 1; return 0;", ghost->handle), 0);
}

TEST_F(GhostTest, AGhostSurvivesSaveAndLoadAndGoesOnDraining) {
  CVXGhost* ghost = Ghost();
  CVXUnit* victim = Victim();
  RunTo(1000);
  ASSERT_EQ(victim->health, 80);
  const THandle ghostHandle = ghost->handle;
  const THandle victimHandle = victim->handle;
  const Bytes plain = SaveWithoutHandles();
  const Bytes saved = SaveObjects();
  // A load before any ghost was made reads the shared values.
  g_GhostConstants = {};
  ASSERT_EQ(LoadObjects(saved), nullptr);
  EXPECT_EQ(g_GhostConstants.damage, 20);
  EXPECT_EQ(g_GhostConstants.minHealthPercent, 50);
  EXPECT_EQ(SaveWithoutHandles(), plain);
  auto* loaded = ObjectCast<CVXGhost>(HandleGet(ghostHandle));
  auto* loadedVictim = ObjectCast<CVXUnit>(HandleGet(victimHandle));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loadedVictim, nullptr);
  EXPECT_EQ(loadedVictim->damage_magic, ghostHandle);
  RunTo(2000);
  EXPECT_EQ(loadedVictim->health, 60);
  for (i32 slot = 0; slot < loaded->GetMaxScripts(); ++slot) (void)loaded->KillThread(slot, 0, 0);
  WriteCorpusSeed("ghostsave", "ghost.sav",
                  PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loaded, "obj"); }));
}
