// Heroes: joining and leaving the army, the army's experience, level
// announcements, the last attack, the Hero script functions and the random
// hero class.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/world/CVXPathRetry.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

using namespace scriptobj_test;

namespace {

// The console lines of the notifications.
class CHeroTestConsole : public IVXNotificationParts {
 public:
  // Texts are kept in print order, so a test can check how many were printed as well as what they
  // say.
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Whether the formation holds the unit (placed, or waiting for the next rebuild).
bool HeroFormationHolds(const CVXFormObj* formation, const CVXUnit* unit) {
  // A null formation holds nobody, so callers may pass the result of GetFormation() without
  // checking it first.
  if (!formation) return false;
  // A unit that has just joined can sit in this cache without a slot, so a search of the slots
  // alone would miss it until the formation is rebuilt.
  const auto& cache = formation->UnitCacheList;
  if (std::find(cache.begin(), cache.end(), unit) != cache.end()) return true;
  // The slot list may contain null entries, so the pointer is tested before its unit is compared.
  return std::any_of(formation->UnitList.begin(), formation->UnitList.end(),
                     [unit](const TVXFormSlot* slot) { return slot && slot->unit == unit; });
}

// Copies the handles in list order, so the comparisons below check the order of joining as well as
// the membership.
std::vector<THandle> HeroArmyOf(const CVXHero& hero) { return {hero.army.handles.begin(), hero.army.handles.end()}; }

// Holder 50 belongs to a ship, holder 60 to a settlement.
class CHeroTestHolders : public IVXUnitHolders {
 public:
  // Every holder but 50 answers 0xFFFF, the same as a holder that belongs to no ship. The ship
  // handle 0x4321 is just an answer; no object is made for it.
  u16 HolderShip(u16 holder) override { return holder == 50 ? 0x4321 : 0xFFFF; }
};

}  // namespace

// The experience divider and the formation table are globals that outlive a single test. The
// fixture puts both back, so a test may change them without affecting the next one.
class HeroTest : public ScriptObjTest {
 public:
  void TearDown() override {
    ScriptObjTest::TearDown();
    ResetExpFromArmyDivider();
    g_FormationTable.Clear();
  }
  // Two shapes, "Line" the default (walkers in its front line) and "Wedge".
  void LoadShapes() {
    // LoadText answers null on success. A failed ASSERT leaves only this helper, not the test that
    // called it, so the test would go on without the shapes.
    ASSERT_EQ(g_FormationTable.LoadText("<shapes><Default Name=\"Line\"/><FormationClass Name=\"Line\" Width=\"3\">"
                                        "<Class Name=\"MoveWalker\" FrontLine=\"1\"/></FormationClass>"
                                        "<FormationClass Name=\"Wedge\" Width=\"2\" Height=\"2\"/></shapes>",
                                        *classes),
              nullptr);
  }
  // The class is checked with EXPECT because ASSERT needs a function that returns void. If Make
  // yields something other than a hero, the caller gets null.
  CVXHero* Hero(const char* className = "HeroBase", TPoint pos = {1000, 1000}, i32 owner = 0) {
    auto* hero = ObjectCast<CVXHero>(Make(className, owner, pos));
    EXPECT_NE(hero, nullptr);
    return hero;
  }
  // Makes a MoveWalker, the class that LoadShapes puts in the front line of "Line".
  CVXUnit* Member(TPoint pos, i32 owner = 0) {
    auto* unit = ObjectCast<CVXUnit>(Make("MoveWalker", owner, pos));
    EXPECT_NE(unit, nullptr);
    return unit;
  }
};

TEST_F(HeroTest, UnitsJoinWithinSightUntilTheArmyIsFull) {
  CVXHero* leader = Hero();
  // About 1270 away from the hero on the diagonal, while the four other units stand exactly 100
  // away.
  CVXUnit* far = Member({1900, 1900});
  CVXUnit* a = Member({1100, 1000});
  CVXUnit* b = Member({1000, 1100});
  CVXUnit* c = Member({900, 1000});
  CVXUnit* d = Member({1000, 900});
  // The limit of three is what the rest of the test counts on: a, b and c fill the army and d is
  // one too many.
  EXPECT_EQ(leader->maxarmy, 3);
  EXPECT_TRUE(leader->dwFlags & MAPOBJ_HERO);

  // Out of the hero's sight (300, edge to edge).
  EXPECT_FALSE(far->AttachHero(leader));
  EXPECT_EQ(far->hero, HANDLE_NONE);
  // A member asking again keeps its one entry.
  EXPECT_TRUE(a->AttachHero(leader));
  // One of three places is taken at this point, so the repeated request succeeds. Further down the
  // same request fails, because the full army is refused even to a unit that already belongs to
  // it.
  EXPECT_TRUE(a->AttachHero(leader));
  EXPECT_TRUE(b->AttachHero(leader));
  EXPECT_TRUE(c->AttachHero(leader));
  EXPECT_TRUE(leader->IsArmyFull());
  // A full army takes nobody (and answers a member's request no).
  EXPECT_FALSE(d->AttachHero(leader));
  EXPECT_EQ(d->hero, HANDLE_NONE);
  EXPECT_FALSE(a->AttachHero(leader));
  // The refused requests of d and a left the list as it was, in the order of joining. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(HeroArmyOf(*leader), (std::vector<THandle>{a->handle, b->handle, c->handle}));
  // In these scripts o stands for the object whose handle is passed as the second argument.
  EXPECT_EQ(RunObjIntScript("Hero h; h = o.AsHero(); if (h.IsHeroArmyFull()) return 1; return 0;", leader->handle), 1);
  EXPECT_EQ(RunObjIntScript("Hero h; ObjList l; h = o.AsHero(); l = h.army(); return l.count();", leader->handle), 3);
  for (CVXUnit* unit : {a, b, c}) {
    // Membership is recorded in three places that must agree: the hero's handle list, the unit's
    // hero field and the hero's formation.
    EXPECT_EQ(unit->hero, leader->handle);
    EXPECT_TRUE(HeroFormationHolds(leader->GetFormation(), unit));
  }
  // A hero never joins an army.
  CVXHero* other = Hero("HeroBase", {1050, 1050});
  EXPECT_FALSE(other->AttachHero(leader));

  // Leaving: out of the list and the formation, the hero field cleared.
  b->DetachHero();
  EXPECT_EQ(b->hero, HANDLE_NONE);
  EXPECT_FALSE(HeroFormationHolds(leader->GetFormation(), b));
  EXPECT_EQ(HeroArmyOf(*leader), (std::vector<THandle>{a->handle, c->handle}));
  // The place b gave up is free again, so the unit refused earlier now gets in.
  EXPECT_TRUE(d->AttachHero(leader));
}

TEST_F(HeroTest, ASecondHeroTakesTheUnitOutOfTheFirstArmyAndFormation) {
  CVXHero* first = Hero("HeroBase", {1000, 1000});
  // The unit stands between the two heroes, 100 from each, so sight stops neither of the requests.
  CVXHero* second = Hero("HeroBase", {1200, 1000});
  CVXUnit* unit = Member({1100, 1000});
  ASSERT_TRUE(unit->AttachHero(first));
  ASSERT_TRUE(HeroFormationHolds(first->GetFormation(), unit));

  // No DetachHero comes first: AttachHero itself must undo all three records of the old army
  // before it makes the new ones.
  ASSERT_TRUE(unit->AttachHero(second));
  EXPECT_EQ(unit->hero, second->handle);
  EXPECT_TRUE(HeroArmyOf(*first).empty());
  EXPECT_FALSE(HeroFormationHolds(first->GetFormation(), unit));
  EXPECT_EQ(HeroArmyOf(*second), std::vector<THandle>{unit->handle});
  EXPECT_TRUE(HeroFormationHolds(second->GetFormation(), unit));
}

TEST_F(HeroTest, ReleasingTheArmyDropsGoneAndForeignEntries) {
  CVXHero* leader = Hero("HeroBase", {1000, 1000});
  CVXHero* rival = Hero("HeroBase", {1100, 1100});
  CVXUnit* kept = Member({1100, 1000});
  CVXUnit* gone = Member({1000, 1100});
  CVXUnit* foreign = Member({1050, 1050});
  ASSERT_TRUE(kept->AttachHero(leader));
  ASSERT_TRUE(gone->AttachHero(leader));
  ASSERT_TRUE(foreign->AttachHero(rival));
  // The handle is copied before Erase, since the object may not be read afterwards and Alive needs
  // both the pointer and the handle.
  const THandle goneHandle = gone->handle;
  // A member erased while its handle stays listed, and a unit serving another hero.
  gone->hero = HANDLE_NONE;
  gone->Erase();
  ASSERT_FALSE(Alive(gone, goneHandle));
  // Written straight into the list, because AttachHero would have moved the unit out of the
  // rival's army. The foreign unit is now listed by two heroes, while its hero field names just
  // the rival.
  leader->army.handles.push_back(foreign->handle);

  EXPECT_EQ(
      RunObjIntScript("Hero h; h = o.AsHero(); h.DetachArmy(); if (h.HasArmy()) return 1; return 0;", leader->handle),
      0);
  EXPECT_EQ(kept->hero, HANDLE_NONE);
  // Releasing an army clears the hero field only where it names the releasing hero. Without that
  // check the rival would still list a unit that no longer points back to it.
  EXPECT_EQ(foreign->hero, rival->handle);
  EXPECT_EQ(HeroArmyOf(*rival), std::vector<THandle>{foreign->handle});

  // A dying hero lets its army go.
  ASSERT_TRUE(kept->AttachHero(rival));
  // The rival now has two members, foreign and kept. Death must clear both hero fields and the
  // list, as DetachArmy does.
  rival->Die();
  EXPECT_EQ(kept->hero, HANDLE_NONE);
  EXPECT_EQ(foreign->hero, HANDLE_NONE);
  EXPECT_TRUE(rival->army.handles.empty());
}

TEST_F(HeroTest, ArmyExperienceTurnsIntoHeroExperienceByTheDivider) {
  // The division is a whole-number one and its remainder stays for later: 25 by 10 adds 2 to the
  // hero and keeps 5, while 9 by 10 adds nothing and keeps 9. A divider of 0 or -1 converts
  // nothing and keeps the full amount.
  struct Case {
    const char* name;
    i32 divider;
    u32 gained;
    i32 added;
    u32 kept;
  };
  const Case cases[] = {
      {"25 by 10", 10, 25, 2, 5},
      {"below the divider", 10, 9, 0, 9},
      {"missing key", -1, 25, 0, 25},
      {"zero divider", 0, 25, 0, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetExpFromArmyDivider(c.divider, true);
    CVXHero* leader = Hero();
    leader->SetExperience(CVXUnit::GetExperienceForLevel(12), false);
    // Read after the starting experience is set, so the difference below is just what the army
    // step adds.
    const i32 before = leader->experience;
    leader->AddArmyExperience(static_cast<i32>(c.gained));
    // The army step runs 1011 after the hero is made.
    RunTo(Now() + HERO_ARMY_EXP_FIRST_DELAY);
    // Time runs on from case to case, which is why the step's moment is counted from Now() and not
    // from zero.
    EXPECT_EQ(leader->experience - before, c.added);
    EXPECT_EQ(leader->armyexpgained, c.kept);
    leader->Erase();
  }
}

TEST_F(HeroTest, AMembersKillExperienceReachesTheHeroAsTheMemberGotIt) {
  CVXHero* leader = Hero();
  auto* member = ObjectCast<CVXUnit>(Make("HeroSwordsman", 0, {1100, 1000}));
  CVXUnit* victim = Member({1130, 1000}, 1);
  ASSERT_TRUE(member && member->AttachHero(leader));
  // The owner's experience modifier doubles what the member gains.
  players->players[0].expmodifier = 100;
  players->players[0].relations[1] = 0;
  // With one point of health left, a single shot is enough for the kill.
  victim->SetHealth(1);
  const i32 before = member->experience;
  ASSERT_TRUE(member->ShootAt(victim));
  // Measured on the member, so it already includes the owner's modifier. The hero's count must
  // match this amount and not the one before the modifier.
  const i32 added = member->experience - before;
  // If the member gained nothing, the comparison that follows would hold for a hero that had
  // received nothing either.
  EXPECT_GT(added, 0);
  EXPECT_EQ(leader->armyexpgained, static_cast<u32>(added));
}

TEST_F(HeroTest, TheHerosLevelLendsItsArmyExperience) {
  ResetExpFromArmyDivider(10, true);
  CVXHero* leader = Hero();
  CVXUnit* member = Member({1100, 1000});
  ASSERT_TRUE(member->AttachHero(leader));
  // A new hero lends 15.
  EXPECT_EQ(member->GetLevel(), CVXUnit::GetLevelForExperience(HERO_FIRST_ARMY_EXP_BONUS));
  leader->SetExperience(CVXUnit::GetExperienceForLevel(20), false);
  // Called directly, so the loan is worked out anew at once and no time has to pass.
  leader->ArmyExperienceStep();
  // Ten percent of the hero's experience plus 2, multiplied before dividing so that the fraction
  // is dropped last. A hero with 1005 would lend 10050 / 100 + 2 = 102.
  const i32 bonus = CVXUnit::GetExperienceForLevel(20) * 10 / 100 + 2;
  EXPECT_EQ(leader->lastarmyexpbonus, bonus);
  EXPECT_EQ(member->GetLevel(), CVXUnit::GetLevelForExperience(bonus));
  // The loan counts in GetLevel only; the member's own experience stays untouched, so nothing has
  // to be taken back when it leaves.
  EXPECT_EQ(member->experience, 0);
  // Leaving the army takes the loan away.
  member->DetachHero();
  EXPECT_EQ(member->GetLevel(), 1);
}

TEST_F(HeroTest, AnExperienceAndArmyLoanBeyondTheI32RangeGiveTheLevelAtItsBound) {
  // Both sums leave the i32 range: high - 5 plus high lies far above it and low + 5 plus low far
  // below. A plain i32 addition would be undefined, so the level has to come from the nearer
  // bound.
  struct Case {
    const char* name;
    i32 experience;
    i32 loan;
    i32 bound;
  };
  constexpr i32 high = std::numeric_limits<i32>::max();
  constexpr i32 low = std::numeric_limits<i32>::min();
  const Case cases[] = {
      {"above", high - 5, high, high},
      {"below", low + 5, low, low},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXHero* leader = Hero();
    CVXUnit* member = Member({1100, 1000});
    ASSERT_TRUE(member->AttachHero(leader));
    // A loaded game brings both values as saved.
    leader->lastarmyexpbonus = c.loan;
    member->SetExperience(c.experience, true);
    EXPECT_EQ(member->GetLevel(), CVXUnit::GetLevelForExperience(c.bound));
    member->DetachHero();
    member->Erase();
    leader->Erase();
  }
}

TEST_F(HeroTest, LevelUpsAreAnnouncedForTheLocalPlayersHeroAtBandsOfFive) {
  std::filesystem::create_directories("data");
  // The stream is a temporary that closes at the end of this statement, so the whole text is on
  // disk before LoadNotifications runs.
  std::ofstream("data/vxNotifications.xml")
      << "<notifications><notification id=\"hero level up\" activetime=\"4000\"/></notifications>";
  // A level up is announced when level / 5 changes and the hero's owner is the local player. From
  // 4 to 5 it goes from 0 to 1, from 5 to 6 it stays 1. From 2 to 12 it passes two bands, yet
  // gives one line, which names level 12.
  struct Case {
    const char* name;
    i32 owner;
    i32 from, to;
    bool announced;
  };
  // The local player is player 0.
  const Case cases[] = {
      {"4 to 5", 0, 4, 5, true},
      {"9 to 10", 0, 9, 10, true},
      {"5 to 6", 0, 5, 6, false},
      {"3 to 4", 0, 3, 4, false},
      {"another player's 4 to 5", 1, 4, 5, false},
      {"2 to 12", 0, 2, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case, so lines from an earlier case are not counted.
    TServiceScope<IVXNotificationParts, CHeroTestConsole> console(g_NotificationParts);
    LoadNotifications();
    CVXHero* leader = Hero("HeroBase", {1000, 1000}, c.owner);
    // With false the hero is raised silently. The way up to 9 passes level 5, and the "9 to 10"
    // case still expects a single line in all.
    leader->SetExperience(CVXUnit::GetExperienceForLevel(c.from), false);
    ASSERT_EQ(leader->GetLevel(), c.from);
    leader->SetExperience(CVXUnit::GetExperienceForLevel(c.to), true);
    ASSERT_EQ(leader->GetLevel(), c.to);
    if (c.announced) {
      // Stops the test before lines[0] is read from an empty list.
      ASSERT_EQ(console.impl.lines.size(), 1u);
      const std::string expected =
          "Your hero " + leader->GetDisplayName() + " has reached level " + std::to_string(c.to);
      EXPECT_EQ(console.impl.lines[0], expected);
    } else {
      EXPECT_TRUE(console.impl.lines.empty());
    }
    UnloadNotifications();
    leader->Erase();
  }
}

TEST_F(HeroTest, TheLastAttackNamesTheAttackedMember) {
  CVXHero* leader = Hero();
  CVXUnit* member = Member({1100, 1000});
  CVXUnit* enemy = Member({1150, 1000}, 1);
  ASSERT_TRUE(member->AttachHero(leader));
  RunTo(400);
  member->OnAttacked(enemy);
  // Despite its name the field holds the handle of the army member that was attacked, not of the
  // enemy that did it.
  EXPECT_EQ(leader->lastattacker, member->handle);
  EXPECT_EQ(leader->lastattack, 400);
  RunTo(650);
  // The attack was noted at 400 and the clock now stands at 650, which leaves 250.
  EXPECT_EQ(RunObjIntScript("Hero h; h = o.AsHero(); return h.TimePastLastAttack();", leader->handle), 250);
  // Run for the member: its hero's last attacker is the member itself.
  EXPECT_EQ(RunObjIntScript("Unit u; Hero h; Obj x; u = o.AsUnit(); h = u.hero(); x = h.LastAttacker(); "
                            "if (x == o) return 1; return 0;",
                            member->handle),
            1);
  // The hero attacked itself.
  leader->OnAttacked(enemy);
  EXPECT_EQ(leader->lastattacker, leader->handle);
}

TEST_F(HeroTest, HeroFunctionsAnswerTheirDefaultsForNoHero) {
  // Each script runs twice, once on a real hero and once on none. Without a hero the army counts
  // as full, so a script that looks for a free place does not find one there.
  struct Case {
    const char* text;
    i32 valid;    // a hero with one member outside
    i32 invalid;  // no hero
  };
  const Case cases[] = {
      {"if (h.IsHeroArmyFull()) return 1; return 0;", 0, 1},
      {"if (h.HasArmy()) return 1; return 0;", 1, 0},
      {"if (h.IsArmyOutside()) return 1; return 0;", 1, 0},
      {"l = h.army(); return l.count();", 1, 0},
      {"return h.FormPathLeft();", 0, 0},
      {"return h.TimePastLastAttack();", 300, 300},
      {"h.SetFormation(\"no such formation\"); return 7;", 7, 7},
  };
  CVXHero* leader = Hero();
  CVXUnit* member = Member({1100, 1000});
  ASSERT_TRUE(member->AttachHero(leader));
  // Nobody has been attacked, so the time past the last attack is counted from 0 and both runs
  // answer 300.
  RunTo(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string("Hero h; ObjList l; h = o.AsHero(); ") + c.text;
    // The log is taken only when the comparison fails, because the streamed part is not evaluated
    // otherwise.
    EXPECT_EQ(RunObjIntScript(text, leader->handle), c.valid) << TakeLog();
    EXPECT_EQ(RunObjIntScript(text, HANDLE_NONE), c.invalid) << TakeLog();
  }
  // A plain unit is no hero.
  EXPECT_EQ(RunObjIntScript("Hero h; h = o.AsHero(); if (h.HasArmy()) return 1; return 0;", member->handle), 0);
}

TEST_F(HeroTest, RandomHeroClassesAreDrawnEvenlyAmongTheFreeOnes) {
  // A format string: the %d takes the player's number. The script turns the drawn class into 1, 2
  // or 3, an empty answer into 0 and any other name into -1.
  const std::string draw =
      "str s; s = GetRandomHeroClass(\"HeroBase\", %d); if (s == \"HeroBlue\") return 1; if (s == \"HeroGreen\") "
      "return 2; if (s == \"HeroRed\") return 3; if (s == \"\") return 0; return -1;";
  auto drawFor = [&](i32 player) {
    char text[400];
    std::snprintf(text, sizeof(text), draw.c_str(), player);
    return RunObjIntScript(text, HANDLE_NONE);
  };
  // Three drawn classes, none in use: each about a third of 600 draws.
  i32 counts[4] = {};
  game->draws.clear();
  for (i32 i = 0; i < 600; ++i) {
    const i32 got = drawFor(1);
    // Must stop the test here, since -1 would index outside counts.
    ASSERT_GE(got, 1);
    ++counts[got];
  }
  // The spread of such a count is about 11.5, the root of 600 * 1/3 * 2/3, so a margin of 45 is
  // nearly four times that and a fair draw very rarely misses it.
  for (i32 k = 1; k <= 3; ++k) EXPECT_NEAR(counts[k], 200, 45) << k;
  ASSERT_EQ(game->draws.size(), 600u);
  // Each call draws once, from 0 to 2, an index into the three free classes.
  EXPECT_TRUE(std::all_of(game->draws.begin(), game->draws.end(), [](auto d) { return d == std::pair{0, 2}; }));

  // Another player's red hero leaves player 1's choice alone.
  Hero("HeroRed", {400, 500}, 1);
  game->draws.clear();
  (void)drawFor(1);
  // Scripts number players from 1 while owners count from 0, so the hero of owner 1 belongs to
  // player 2.
  EXPECT_EQ(game->draws.back(), (std::pair{0, 2}));
  // Player 1 leads a red hero: only blue and green stay free.
  Hero("HeroRed", {500, 500}, 0);
  game->draws.clear();
  for (i32 i = 0; i < 50; ++i) EXPECT_NE(drawFor(1), 3);
  // One draw for each call: the used class is left out before drawing, and the range shrinks to 0
  // to 1. Drawing again after hitting a used class would show up here as extra draws.
  EXPECT_EQ(game->draws.size(), 50u);
  EXPECT_EQ(game->draws.front(), (std::pair{0, 1}));

  // Every class in use: classes repeat.
  Hero("HeroBlue", {600, 500}, 0);
  Hero("HeroGreen", {700, 500}, 0);
  bool seen[4] = {};
  // With three equal classes the chance that 60 draws miss one of them is below one in a billion.
  for (i32 i = 0; i < 60; ++i) seen[drawFor(1)] = true;
  EXPECT_TRUE(seen[1] && seen[2] && seen[3]);

  // Players are numbered 1 to 16.
  game->draws.clear();
  // Numbers outside 1 to 16 give an empty class name, and they are refused before a random number
  // is used up.
  EXPECT_EQ(drawFor(0), 0);
  EXPECT_EQ(drawFor(17), 0);
  EXPECT_TRUE(game->draws.empty());
}

TEST_F(HeroTest, BoardingCancelledDropsTheMembersWhoseShipStateDiffers) {
  TServiceScope<IVXUnitHolders, CHeroTestHolders> holders(g_UnitHolders);
  // A member stays if it and the hero are both aboard a ship or both not. Holder 60 has no ship,
  // so a unit in it counts as ashore: it stays with a hero ashore and is dropped by one aboard.
  struct Case {
    const char* name;
    u16 heroHolder;
    u16 memberHolders[3];
    bool stays[3];
  };
  const Case cases[] = {
      {"hero ashore", HANDLE_NONE, {50, HANDLE_NONE, 60}, {false, true, true}},
      {"hero aboard", 50, {50, HANDLE_NONE, 60}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXHero* leader = Hero();
    CVXUnit* members[3] = {Member({1100, 1000}), Member({1000, 1100}), Member({900, 1000})};
    for (CVXUnit* unit : members) ASSERT_TRUE(unit->AttachHero(leader));
    // Placed in their holders directly: the holders are the fake's.
    leader->holder = c.heroHolder;
    for (i32 i = 0; i < 3; ++i) members[i]->holder = c.memberHolders[i];
    // Whoever stays sits in a holder: the army is not outside.
    EXPECT_EQ(RunObjIntScript("Hero h; h = o.AsHero(); h.CancelArmyBoard(); if (h.IsArmyOutside()) return 1; return 0;",
                              leader->handle),
              0);
    for (i32 i = 0; i < 3; ++i) EXPECT_EQ(members[i]->hero == leader->handle, c.stays[i]) << i;
    // Holders 50 and 60 exist only as numbers in the fake, so the fields are cleared before the
    // hero is erased and before the next case starts.
    leader->holder = HANDLE_NONE;
    for (CVXUnit* unit : members) unit->holder = HANDLE_NONE;
    leader->Erase();
  }
}

TEST_F(HeroTest, AHeroMovesWhileItOrAMemberFollowsAPath) {
  CVXHero* leader = Hero();
  CVXUnit* member = Member({1100, 1000});
  ASSERT_TRUE(member->AttachHero(leader));
  // For a hero this asks about its army too, so the answer can be yes while the hero itself has no
  // path.
  const char* hasPath = "Unit u; u = o.AsUnit(); if (u.HasPath()) return 1; return 0;";
  EXPECT_EQ(RunObjIntScript(hasPath, leader->handle), 0);
  // A member on a plain path does not move the army; one following its slot does.
  auto* plain = new CVXPathRetry(member);
  member->SetPath(plain);
  EXPECT_EQ(RunObjIntScript(hasPath, leader->handle), 0);
  auto* slot = new CVXPathRetry(member);
  // The destination slot is the one difference between the two paths, so it alone turns the answer
  // from 0 to 1.
  slot->SetDestSlot(leader->GetFormation());
  member->SetPath(slot);
  EXPECT_EQ(RunObjIntScript(hasPath, leader->handle), 1);
  member->SetPath(nullptr);
  EXPECT_FALSE(leader->IsMoving());
}

TEST_F(HeroTest, TheHeroTakesTheDefaultShapeAndOnlyKnownShapesAfterIt) {
  LoadShapes();
  CVXHero* leader = Hero();
  ASSERT_NE(leader->GetFormation(), nullptr);
  EXPECT_EQ(leader->GetFormation()->shape, g_FormationTable.Find("Line"));
  // The radius only gives the script a number to return; the tests look at the shape afterwards.
  const char* shapeOf = "Hero h; h = o.AsHero(); h.SetFormation(\"%s\"); return h.FormRadius();";
  char text[160];
  std::snprintf(text, sizeof(text), shapeOf, "Wedge");
  (void)RunObjIntScript(text, leader->handle);
  EXPECT_EQ(leader->GetFormation()->shape, g_FormationTable.Find("Wedge"));
  std::snprintf(text, sizeof(text), shapeOf, "Square");
  (void)RunObjIntScript(text, leader->handle);
  // The table has no "Square", so the request changes nothing and the hero keeps "Wedge" rather
  // than falling back to the default.
  EXPECT_EQ(leader->GetFormation()->shape, g_FormationTable.Find("Wedge"));
}

TEST_F(HeroTest, RestartedScriptsGiveTheArmyANewFormation) {
  LoadShapes();
  CVXHero* leader = Hero();
  CVXUnit* a = Member({1100, 1000});
  CVXUnit* b = Member({1000, 1100});
  ASSERT_TRUE(a->AttachHero(leader));
  ASSERT_TRUE(b->AttachHero(leader));
  // Moves the waiting members into slots. Without it they might have no FormSlot yet, and the test
  // could not show that links to the old formation are dropped.
  leader->GetFormation()->Rebuild();
  ASSERT_TRUE(a->FormSlot && a->FormSlot->formation == leader->GetFormation());
  // Kept for comparing addresses only; it must not be read through once the scripts have
  // restarted.
  const CVXFormObj* old = leader->GetFormation();
  leader->RestartBehaviorScripts();
  const CVXFormObj* fresh = leader->GetFormation();
  ASSERT_NE(fresh, nullptr);
  // The members wait in the new formation; no record names the old one.
  for (CVXUnit* unit : {a, b}) {
    EXPECT_TRUE(HeroFormationHolds(fresh, unit));
    // A member without a slot is fine, since it may still wait in the new formation's cache. A
    // slot that belongs to the old formation is not.
    EXPECT_TRUE(!unit->FormSlot || unit->FormSlot->formation != old);
  }
  // The hero, unlike its members, must have its slot in the new formation right away.
  ASSERT_NE(leader->FormSlot, nullptr);
  EXPECT_EQ(leader->FormSlot->formation, fresh);
}

TEST_F(HeroTest, AFormationMoveWaitsAboardAndStepsOutOfOtherHolders) {
  TServiceScope<IVXUnitHolders, CHeroTestHolders> holders(g_UnitHolders);
  CVXHero* leader = Hero();
  // Gives the hero a path, so the waiting round can be shown to leave it in place.
  leader->SetPath(new CVXPathRetry(leader));
  // Aboard a ship: wait and ask again.
  leader->holder = 50;
  TVXMoveRound round = leader->FormSetupRound({1500, 1500}, HANDLE_NONE, false, 100, 0, true);
  EXPECT_EQ(round.kind, EMoveRound::WAIT);
  // The wait is the 100 passed in, after which the caller is to ask again.
  EXPECT_EQ(round.wait, 100);
  EXPECT_NE(leader->path, nullptr);
  // In another holder: the hero steps out toward the point and the move goes on.
  leader->holder = 60;
  // The same call as before with only the holder changed, so the different outcome comes from the
  // ship test alone.
  round = leader->FormSetupRound({1500, 1500}, HANDLE_NONE, false, 100, 0, true);
  EXPECT_EQ(round.kind, EMoveRound::DONE_TRUE);
  EXPECT_FALSE(leader->IsInHolder());
  // An object that is gone ends the call.
  round = leader->FormSetupRound(g_NoPoint, 0x4444, true, 100, 0, true);
  EXPECT_EQ(round.kind, EMoveRound::DONE_FALSE);
}

TEST_F(HeroTest, TheFormationLogIsWrittenOnlyWhenOnUnderLogsWithASafeName) {
  // Slashes, backslashes, dots, colons and spaces each become one underscore, so "../../" turns
  // into six and the name cannot lead out of logs. An empty class name leaves the brackets empty.
  struct Case {
    THandle handle;
    const char* className;
    const char* path;
  };
  const Case cases[] = {
      {12, "GaulHero", "logs/12(GaulHero).log.txt"},
      {7, "../../etc/passwd", "logs/7(______etc_passwd).log.txt"},
      {3, "C:\\x y.z", "logs/3(C__x_y_z).log.txt"},
      {0, "", "logs/0().log.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeroLogPath(c.handle, c.className), c.path) << c.className;

  auto logFile = [](const CVXHero& hero) { return "logs/" + std::to_string(hero.handle) + "(HeroBase).log.txt"; };
  SetFormationLogOn(false);
  CVXHero* quiet = Hero();
  ASSERT_TRUE(Member({1100, 1000})->AttachHero(quiet));
  // With the log off not even the directory may appear, so this has to come before the switch is
  // turned on.
  EXPECT_FALSE(std::filesystem::exists("logs"));

  SetFormationLogOn(true);
  CVXHero* traced = Hero("HeroBase", {1500, 1500});
  ASSERT_TRUE(Member({1600, 1500})->AttachHero(traced));
  // The switch is global, so it goes off again before the checks, where a failure could no longer
  // leave it on.
  SetFormationLogOn(false);
  // The hero still lives here, so its lines must reach the file as they are written and not when
  // the hero goes.
  std::ifstream in(logFile(*traced));
  // The parentheses around the first iterator keep this from being read as the declaration of a
  // function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("CVXUnit :: AttachHero\n"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(logFile(*quiet)));
}

TEST_F(HeroTest, AHeroSurvivesSaveAndLoadWithItsArmy) {
  CVXHero* leader = Hero();
  CVXUnit* member = Member({1100, 1000});
  ASSERT_TRUE(member->AttachHero(leader));
  // Each saved field gets a value of its own, so two fields swapped on loading would be noticed.
  leader->AddArmyExperience(7);
  leader->NoteAttack(member->handle, 120);
  leader->lastarmyexpbonus = 33;
  // Both handles are copied now because DestroyObjects leaves leader and member pointing at
  // nothing usable.
  const THandle leaderHandle = leader->handle;
  const THandle memberHandle = member->handle;
  // ZV_WRITE_CORPUS=1 writes the hero alone as a seed of the saved-hero fuzzer.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    const Bytes seed = PersistSave([&](CVXPersistStream& s) { s.PersistObject(leader, "obj"); });
    std::ofstream(SourceDir() + "/fuzz/corpus/herosave/hero.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  const Bytes saved = SaveObjects();
  // Two saves of the same state: the first is loaded back, this one is kept for the comparison at
  // the end.
  const Bytes plain = SaveWithoutHandles();
  DestroyObjects();
  ASSERT_EQ(LoadObjects(saved), nullptr);
  auto* loaded = ObjectCast<CVXHero>(HandleGet(leaderHandle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->maxarmy, 3);
  EXPECT_EQ(loaded->armyexpgained, 7u);
  EXPECT_EQ(loaded->lastattack, 120);
  EXPECT_EQ(loaded->lastattacker, memberHandle);
  EXPECT_EQ(loaded->lastarmyexpbonus, 33);
  EXPECT_TRUE(loaded->dwFlags & MAPOBJ_HERO);
  ASSERT_EQ(loaded->army.handles.size(), 1u);
  // The loaded list is the hero's own again: the script value names it.
  EXPECT_EQ(RunObjIntScript("Hero h; ObjList l; h = o.AsHero(); l = h.army(); return l.count();", leaderHandle), 1);
  // Saving the loaded objects again must give the same bytes, which also covers saved fields that
  // the checks above do not name.
  EXPECT_EQ(SaveWithoutHandles(), plain);
}
