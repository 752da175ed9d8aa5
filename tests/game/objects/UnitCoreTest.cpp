// Units: construction from the class, the map objects file attributes, the
// flag word kept in the cells, holders, levels and health, kill experience,
// the selection mark and the saved form.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitGame.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

namespace scriptobj_test {
namespace {

// What the tests' game answers units: a settable limit, view mode and
// speaker, and every statistics notice kept.
class CUnitTestGame : public IVXUnitGame {
 public:
  // The answer is read from a plain field, so a test can switch the limit on and off between two
  // calls on the same units.
  bool KillExperienceLimit() override { return limit; }
  void NoteUnitLevel(i32 player, i32 level, const std::string& name, bool military, bool ownerChange) override {
    (void)military, (void)ownerChange;
    // The military and ownerChange arguments are dropped here, so a test that compares the notes
    // says nothing about them.
    levels.push_back({player, level, name});
  }
  // The flag picks the list, and the owners land there in call order.
  void NoteMilitaryUnit(i32 player, bool gained) override { (gained ? gainedBy : lostBy).push_back(player); }
  i32 ViewMode() override { return viewMode; }
  // The speaker is matched by address. With speaker null no object matches, since a reference has
  // an address of its own.
  bool IsSpeaking(const CVXMapObj& object) override { return &object == speaker; }

  struct TLevelNote {
    i32 player, level;
    std::string name;
    // Needed so that a whole vector of notes can be compared with EXPECT_EQ.
    bool operator==(const TLevelNote&) const = default;
  };
  bool limit = false;
  i32 viewMode = 0;
  const CVXMapObj* speaker = nullptr;
  std::vector<TLevelNote> levels;
  std::vector<i32> gainedBy, lostBy;
};

// Adds the two globals that units read to the script object fixture: the unit constants and the
// unit game. Both are process-wide, so what SetUp changes TearDown must undo, or later tests would
// run with this fixture's values.
class UnitCoreTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    // The old constants are copied before the next line overwrites them.
    savedConstants = g_UnitConstants;
    // maxTrain1Level 10 makes levels 1 to 10 the first training tier, which the training tests
    // count on. The members not named here take their defaults.
    g_UnitConstants = TVXUnitConstants{.maxTrain1Level = 10};
    // Registered before a test makes its first unit, because making a military unit already
    // reports to the game through NoteMilitaryUnit.
    gameRegistration = std::make_unique<TServiceRegistration<IVXUnitGame>>(g_UnitGame, unitGame);
  }
  void TearDown() override {
    // The base teardown comes first, so whatever it does with the test's objects still finds the
    // unit game registered and the test constants in place.
    ScriptObjTest::TearDown();
    // Dropping the pointer ends the registration here and not when the fixture object is
    // destroyed.
    gameRegistration.reset();
    g_UnitConstants = savedConstants;
  }
  // Goes through the fixture's Make and casts the result. A class that is no unit fails the
  // expectation but still returns null, so the caller's next access would crash. Owner -1 with
  // g_NoPoint gives a unit off the map, as the attribute tests use it.
  CVXUnit* MakeUnit(const char* className = "Footman", i32 owner = 0, TPoint pos = {1000, 1000}) {
    auto* unit = ObjectCast<CVXUnit>(Make(className, owner, pos));
    EXPECT_NE(unit, nullptr) << className;
    return unit;
  }

  // Declared before gameRegistration. Members are destroyed in reverse order, so the game outlives
  // a registration that TearDown did not get to end.
  CUnitTestGame unitGame;
  std::unique_ptr<TServiceRegistration<IVXUnitGame>> gameRegistration;
  TVXUnitConstants savedConstants;
};

TEST_F(UnitCoreTest, ConstructionTakesTheClassValues) {
  CVXUnit* footman = MakeUnit("Footman");
  // "rage" and "charge" are the class's specialities; it feeds and carries food.
  EXPECT_EQ(footman->dwUnitFlags, 0x0002u | 0x0040u | UNITFLAG_FEEDS);
  EXPECT_EQ(footman->food, 5);
  EXPECT_EQ(footman->repair_rate, 3);
  EXPECT_EQ(footman->level, 1);
  EXPECT_EQ(footman->damage_magic, HANDLE_NONE);
  EXPECT_EQ(footman->firstpathfail, -1);
  // Beside one thread per script slot a unit has four more.
  EXPECT_EQ(footman->GetThreadCount(), static_cast<u32>(footman->GetMaxScripts()) + 4);
  // An ASSERT, because the cell is dereferenced below and a null one would end the whole test
  // program.
  ASSERT_NE(footman->Cell, nullptr);
  EXPECT_EQ(footman->dwFlags & (MAPOBJ_UNIT | MAPOBJ_CARRIES_FOOD), MAPOBJ_UNIT | MAPOBJ_CARRIES_FOOD);
  // The same two bits must show in the cell's mask, which is kept apart from the unit's own flag
  // word.
  EXPECT_EQ(footman->Cell->Flags & (MAPOBJ_UNIT | MAPOBJ_CARRIES_FOOD), MAPOBJ_UNIT | MAPOBJ_CARRIES_FOOD);
  EXPECT_TRUE(services->IsUnit(footman));
  EXPECT_FALSE(services->IsUnit(Make("Soldier")));

  // The wolf belongs to owner 0 too, yet the list checked at the end holds a single 0, so just one
  // of these two units is counted as military.
  CVXUnit* wolf = MakeUnit("Wolf");
  EXPECT_EQ(wolf->dwUnitFlags, UNITFLAG_WOLF | UNITFLAG_NO_TRANSPARENT);
  EXPECT_EQ(wolf->dwFlags & MAPOBJ_CARRIES_FOOD, 0u);
  // A military unit counts as gained by its owner.
  EXPECT_EQ(unitGame.gainedBy, std::vector<i32>{0});
}

// One row of attributes and what the unit must hold after reading them. The Level attribute counts
// from 0 while the expected level counts from 1, so Level 9 goes with level 10.
struct TUnitXmlCase {
  const char* what;
  const char* attributes;
  i32 experience;
  i32 level;
  // The full flag word is expected, so a bit set or lost by mistake fails the row as well.
  u32 unitFlags;
  const char* icon;
  const char* name;
};

TEST_F(UnitCoreTest, MapObjectAttributesReadTable) {
  // These are the two speciality bits the class sets. They lie in the low half of the flag word,
  // which the UnitFlags attribute leaves alone: 0x00040001 brings in 0x00040000, drops its low 1
  // and keeps these two. It also takes UNITFLAG_FEEDS away, because the high half is replaced and
  // not merged.
  const u32 spec = 0x0002u | 0x0040u;
  const TUnitXmlCase cases[] = {
      {"no attributes: the unit feeds and keeps its specialities", "player=\"1\"", 0, 1, spec | UNITFLAG_FEEDS, "",
       ""},
      {"Level 0 is level 1", "player=\"1\" Level=\"0\"", 0, 1, spec | UNITFLAG_FEEDS, "", ""},
      {"Level 9 starts level 10", "player=\"1\" level=\"9\"", 16, 10, spec | UNITFLAG_FEEDS, "", ""},
      {"Level above 1000 stops at the table's end", "player=\"1\" Level=\"5000\"", 492345, 1000,
       spec | UNITFLAG_FEEDS, "", ""},
      {"Level below 0 is 0", "player=\"1\" Level=\"-7\"", 0, 1, spec | UNITFLAG_FEEDS, "", ""},
      {"UnitFlags replaces the high bits only", "player=\"1\" UnitFlags=\"0x00040001\"", 0, 1, spec | UNITFLAG_NOAI,
       "", ""},
      {"UnitFlags in decimal", "player=\"1\" UNITFLAGS=\"8650752\"", 0, 1, spec | 0x00840000u, "", ""},
      {"a name and an icon", "player=\"1\" display_name=\"Brennus\" Icon=\"data/none.bmp\"", 0, 1,
       spec | UNITFLAG_FEEDS, "data/none.bmp", "Brennus"},
  };
  for (const TUnitXmlCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh unit for each row, without owner or place, so nothing read for one row can leak into
    // the next.
    CVXUnit* unit = MakeUnit("Footman", -1, g_NoPoint);
    // A null result means the attributes were read without an error.
    ASSERT_EQ(ScriptObjReadAttributes(*unit, c.attributes), nullptr);
    EXPECT_EQ(unit->experience, c.experience);
    EXPECT_EQ(unit->GetLevel(), c.level);
    EXPECT_EQ(unit->dwUnitFlags, c.unitFlags);
    EXPECT_EQ(unit->GetIconName(), c.icon);
    EXPECT_EQ(unit->username, c.name);
  }
}

TEST_F(UnitCoreTest, MapObjectAttributesWriteReadWriteIdentically) {
  // The variants cover what could drift between reading and writing: a level of zero, an escaped
  // ampersand that must be escaped again, the last level of the table, and a flag value in
  // decimal. 4294901760 is 0xFFFF0000, which sets the whole high half.
  const char* variants[] = {
      "player=\"2\"",
      "player=\"2\" Level=\"0\"",
      "player=\"3\" Level=\"37\" UnitFlags=\"0x00840000\" Icon=\"data/none.bmp\" display_name=\"A &amp; B\"",
      "player=\"1\" Level=\"999\" UnitFlags=\"4294901760\"",
  };
  for (const char* attributes : variants) {
    SCOPED_TRACE(attributes);
    CVXUnit* first = MakeUnit("Footman", -1, g_NoPoint);
    ASSERT_EQ(ScriptObjReadAttributes(*first, attributes), nullptr);
    // The text written from the first unit is the input for the second, so the writer's own output
    // has to be readable.
    const std::string written = ScriptObjWriteAttributes(*first);
    CVXUnit* second = MakeUnit("Footman", -1, g_NoPoint);
    ASSERT_EQ(ScriptObjReadAttributes(*second, written), nullptr);
    // An offset of one between Level and the stored level would show here: 37 read as level 38
    // must be written as 37 again.
    EXPECT_EQ(ScriptObjWriteAttributes(*second), written);
    // The fields are compared too, because equal texts would not reveal a value that both writes
    // left out.
    EXPECT_EQ(second->experience, first->experience);
    EXPECT_EQ(second->dwUnitFlags, first->dwUnitFlags);
  }
  // The unit's attributes come first, in their order, then the script object's.
  CVXUnit* unit = MakeUnit("Footman", -1, g_NoPoint);
  // The input names the attributes in another order than the expected text, so the order must come
  // from the writer. UnitFlags is not given and is written all the same: 131138 is 0x20042, the
  // two speciality bits 0x42 with the feeding bit above them.
  ASSERT_EQ(ScriptObjReadAttributes(*unit, "player=\"1\" Level=\"0\" display_name=\"N\" Icon=\"i.bmp\""), nullptr);
  // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means the
  // text begins with this prefix. What follows the player attribute is left open.
  EXPECT_EQ(ScriptObjWriteAttributes(*unit).rfind(
                "\r\n\tdisplay_name=\"N\"\r\n\tLevel=\"0\"\r\n\tUnitFlags=\"131138\"\r\n\tIcon=\"i.bmp\"\r\n\tplayer=\"1\"", 0),
            0u);
}

// The cell masks against the objects in the cells: every cell's mask is the OR
// of its objects' flags however flags and positions change.
TEST_F(UnitCoreTest, TheFlagWordStaysMirroredInTheCells) {
  CLcgRandom random;
  // A fixed seed repeats the same units and steps on each run, so the step number in a failure
  // message is enough to find the failing change again.
  random.Seed(4040);
  std::vector<CVXUnit*> units;
  for (i32 i = 0; i < 24; ++i) {
    // Every third unit is a wolf, starting with the first, and the rest are footmen. The classes
    // set different flags, so a cell shared by both holds a real mixture.
    units.push_back(MakeUnit(i % 3 ? "Footman" : "Wolf", i % 4, {random.Range(0, 1023), random.Range(0, 1023)}));
  }
  // Rebuilds each mask from the cell's object list and compares it with the stored one. The ASSERT
  // inside leaves the lambda and not the test, which is why the caller asks HasFatalFailure
  // afterwards.
  auto check = [&](i32 step) {
    for (u32 cy = 0; cy < map->GetCellRows(); ++cy) {
      for (u32 cx = 0; cx < 8; ++cx) {
        const TVXMapCell& cell = map->GetCell(cx, cy);
        u32 expected = 0;
        // An empty cell expects 0, so bits left behind by a unit that moved away are caught as
        // well as missing ones.
        for (CVXMapObj* o = cell.Head; o; o = o->NextInCell) expected |= o->dwFlags;
        ASSERT_EQ(cell.Flags, expected) << "step " << step << " cell " << cx << "," << cy;
      }
    }
  };
  for (i32 step = 0; step < 3000; ++step) {
    // Range includes both ends, hence the size less one.
    CVXUnit* unit = units[static_cast<size_t>(random.Range(0, static_cast<i32>(units.size()) - 1))];
    switch (random.Range(0, 4)) {
      case 0:
        unit->SetTraining(random.Range(0, 1) != 0);
        break;
      case 1:
        // Writing the field changes no flag by itself. UpdateFoodFlag must follow to bring the
        // carries-food bit, and with it the cell, in line with the new amount.
        unit->food = random.Range(0, 2);
        unit->UpdateFoodFlag();
        break;
      case 2:
        // One time in ten the draw is 0 and the unit leaves the map. Its old cell must then lose
        // the bits that no other unit there holds.
        unit->SetPosition(random.Range(0, 9) ? TPoint{random.Range(0, 2047), random.Range(0, 2047)} : g_NoPoint,
                          false, false);
        break;
      case 3:
        // This smaller square crowds the units together. Taking one out of a shared cell must keep
        // the bits its neighbours still set.
        unit->SetPosition({random.Range(0, 1023), random.Range(0, 1023)}, false, false);
        break;
      default:
        unit->SetPlayer(random.Range(0, 15));
        break;
    }
    check(step);
    // Stops at the first broken step, as the later ones would just report the same damage again.
    if (HasFatalFailure()) return;
  }
}

TEST_F(UnitCoreTest, AUnitDyingInsideAHolderIsErasedWithoutTheDeathAnimation) {
  CVXUnit* outside = MakeUnit();
  // The handle is copied while the unit exists, because the blow may destroy the object and Alive
  // needs a handle to check the pointer against.
  const THandle outsideHandle = outside->handle;
  CVXUnit* inside = MakeUnit();
  const THandle insideHandle = inside->handle;
  inside->holder = outsideHandle;  // any handle: the unit is inside something
  (void)outside->Damage(1000);
  (void)inside->Damage(1000);
  // The unit outside starts dying; the one inside is gone at once.
  EXPECT_TRUE(Alive(outside, outsideHandle));
  // Dying is a state of a unit that still exists: outside a holder the object stays alive with
  // this action after its health is gone.
  EXPECT_EQ(outside->action, OBJACTION_DYING);
  EXPECT_FALSE(Alive(inside, insideHandle));
  // Both ran their death event once.
  EXPECT_EQ(MarksOf(outsideHandle), std::vector<i32>{99});
  EXPECT_EQ(MarksOf(insideHandle), std::vector<i32>{99});
}

TEST_F(UnitCoreTest, PlacingAUnitInsideAHolder) {
  CVXUnit* unit = MakeUnit();
  // The test makes no object for 77. Setting the position treats the holder as a number to keep or
  // clear.
  unit->holder = 77;
  unit->SetPosition(g_NoPoint, false, false);
  EXPECT_EQ(unit->holder, 77);  // the no-position point keeps it inside
  unit->SetPosition({500, 500}, false, false);
  EXPECT_EQ(unit->holder, HANDLE_NONE);  // any other placement takes it out
}

TEST_F(UnitCoreTest, HealthKeepsItsProportionAcrossALevelChange) {
  struct TCase {
    i32 health, experience, maxhealth, after;
  };
  // Worked through for the last row: 491353 experience is level 1000, so the maximum is 100 + 999
  // * 5 = 5095, and half of it, 2547.5, is cut to 2547. In the third row 1 of 100 becomes 1.45 and
  // stays 1.
  const TCase cases[] = {
      {50, 16, 145, 72},    // level 10: 100 + 9 * 5; half health stays half, truncated
      {100, 16, 145, 145},
      {1, 16, 145, 1},
      {50, 491353, 5095, 2547},
  };
  for (const TCase& c : cases) {
    CVXUnit* unit = MakeUnit();
    unit->SetHealth(c.health);
    // The true asks for the recalculation at once, which derives the level, the maximum and the
    // scaled health from the new experience.
    unit->SetExperience(c.experience, true);
    EXPECT_EQ(unit->maxhealth, c.maxhealth) << c.experience;
    EXPECT_EQ(unit->health, c.after) << c.experience;
    // And back down to level 1.
    unit->SetExperience(0, true);
    // The maximum alone is checked on the way back, as truncation loses health: 72 of 145 is 49.6
    // of 100 and no longer the 50 it started from.
    EXPECT_EQ(unit->maxhealth, 100);
  }
  // Without recalc the level waits for the next recalculation.
  CVXUnit* unit = MakeUnit();
  // The experience is stored now, but the level goes on reading 1 until RecalcAttributes runs.
  unit->SetExperience(16, false);
  EXPECT_EQ(unit->GetLevel(), 1);
  unit->RecalcAttributes();
  EXPECT_EQ(unit->GetLevel(), 10);
}

TEST_F(UnitCoreTest, SetLevelClampsAndNotesTheBestUnit) {
  CVXUnit* unit = MakeUnit("Footman", 3);
  // Drops whatever was noted while the unit was made, so the list holds the notes of the SetLevel
  // calls below and nothing else.
  unitGame.levels.clear();
  unit->SetLevel(5000);
  EXPECT_EQ(unit->GetLevel(), 1000);
  // Level n starts at threshold n - 1, so the top level 1000 sits at index 999.
  EXPECT_EQ(unit->experience, g_ExpThresholds[999]);
  unit->SetLevel(1);
  EXPECT_EQ(unit->experience, 0);
  unit->SetLevel(-4);
  EXPECT_EQ(unit->experience, 0);
  // Three calls but two notes: the level of -4 is clamped to 1, where the unit already stands, and
  // adds none. The name noted is that of the class.
  const std::vector<CUnitTestGame::TLevelNote> expected = {{3, 1000, "Footman"}, {3, 1, "Footman"}};
  EXPECT_EQ(unitGame.levels, expected);
}

TEST_F(UnitCoreTest, KillExperienceUsesTheOwnersModifierAndTheSynchronisedDraws) {
  CVXUnit* killer = MakeUnit("Footman", 0);
  CVXUnit* victim = MakeUnit("Footman", 1);
  // The reward follows the victim's level: 17 / 8 is 2 in whole numbers, plus 1 makes 3.
  victim->SetLevel(17);
  EXPECT_EQ(killer->KillExperienceFor(victim), 17 / 8 + 1);
  EXPECT_EQ(killer->KillExperienceFor(Make("Soldier", 1)), 0);  // not a unit
  // 40 against 17 puts the killer 23 levels above. With the limit on that kill is worth nothing,
  // and with it off it pays the same 3 as for the level 1 killer.
  killer->SetLevel(40);
  unitGame.limit = true;
  EXPECT_EQ(killer->KillExperienceFor(victim), 0);  // 23 levels above
  unitGame.limit = false;
  EXPECT_EQ(killer->KillExperienceFor(victim), 3);

  players->players[0].expmodifier = 50;
  // Emptied so that the list shows the draws made by the one gain below.
  game->draws.clear();
  const i32 before = killer->experience;
  const i32 added = killer->GainKillExperience(3);
  // With a modifier of 50 the outcome hangs on the draw, so both the plain 3 and the doubled 6 are
  // right. What is fixed is that the unit gains exactly the amount returned.
  EXPECT_TRUE(added == 3 || added == 6) << added;
  EXPECT_EQ(killer->experience, before + added);
  // One draw from 0 to 99 and no more. The draws are shared game state, so an extra or missing one
  // would shift the results of everything drawn later.
  EXPECT_EQ(game->draws, (std::vector<std::pair<i32, i32>>{{0, 99}}));
  players->players[0].expmodifier = 0;
  EXPECT_EQ(killer->GainKillExperience(3), 3);
  // A modifier of 0 is settled without drawing, so the count stays at the one draw made before.
  EXPECT_EQ(game->draws.size(), 1u);
}

TEST_F(UnitCoreTest, ExperienceAtTheTopSaturatesInsteadOfWrapping) {
  // A save or a script may leave a unit just below the largest experience.
  // Training pays by the tier's span: with large curve constants the table
  // saturates, and the first tier spans the whole range.
  const TVXExpThresholds kept = g_ExpThresholds;
  struct TCase {
    const char* way;
    bool saturatedTable;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*gain)(CVXUnit& unit, CVXUnit& partner);
  };
  const TCase cases[] = {
      {"kill", false, [](CVXUnit& unit, CVXUnit&) { (void)unit.GainKillExperience(100); }},
      {"training", true, [](CVXUnit& unit, CVXUnit& partner) { unit.GainTrainingExperience(&partner, 100); }},
  };
  // Without a modifier the kill adds its 100 as it is, with no draw to double it.
  players->players[0].expmodifier = 0;
  for (const TCase& c : cases) {
    // Each row starts from the real table, whatever the row before it did.
    g_ExpThresholds = kept;
    // Filling starts at the second entry, so the first threshold keeps its value and the tier
    // still begins where level 1 begins.
    if (c.saturatedTable) std::fill(g_ExpThresholds.begin() + 1, g_ExpThresholds.end(), INT32_MAX);
    CVXUnit* unit = MakeUnit("Footman", 0);
    CVXUnit* partner = MakeUnit("Footman", 0, {1040, 1000});
    unit->SetTraining(true);
    partner->SetTraining(true);
    // Ten below the largest value: the gain of 100 must pass it, and an unchecked 32-bit sum would
    // overflow.
    unit->SetExperience(INT32_MAX - 10, true);
    const i32 level = unit->GetLevel();
    c.gain(*unit, *partner);
    EXPECT_EQ(unit->experience, INT32_MAX) << c.way;
    // Guards against a sum that wraps to a negative number, which would throw the unit back to a
    // low level.
    EXPECT_GE(unit->GetLevel(), level) << c.way;
  }
  // The table is global, so it is put back for the tests that follow. The loop uses EXPECT and not
  // ASSERT, so a failed row still reaches this line.
  g_ExpThresholds = kept;
}

TEST_F(UnitCoreTest, TrainingBlowsEarnTheTierSpan) {
  CVXUnit* trainer = MakeUnit("Footman", 0);
  CVXUnit* partner = MakeUnit("Footman", 0, {1040, 1000});
  // Without both training flags nothing is gained.
  trainer->GainTrainingExperience(partner, 50);
  EXPECT_EQ(trainer->experience, 0);
  trainer->SetTraining(true);
  partner->SetTraining(true);
  // Setting the training flag must reach the cell mask as well as the unit.
  EXPECT_NE(partner->Cell->Flags & SCRIPTOBJ_TRAINING, 0u);
  // Tier 0 spans T[0]..T[9] = 16: half a health of damage earns 8.
  trainer->GainTrainingExperience(partner, 50);
  // 50 damage against a maximum of 100 is half, and half of the tier's 16 is 8.
  EXPECT_EQ(trainer->experience, 8);
  EXPECT_EQ(trainer->BestTrainingTarget(), partner);
  EXPECT_EQ(partner->GetDanger(), 1);
  trainer->SetTraining(false);
  // The two stand 40 apart and may or may not share a cell. If they do, the partner still trains
  // and its bit must stay in the shared mask; otherwise the trainer's cell loses it.
  EXPECT_EQ(trainer->Cell->Flags & SCRIPTOBJ_TRAINING, partner->Cell == trainer->Cell ? SCRIPTOBJ_TRAINING : 0u);
}

TEST_F(UnitCoreTest, SelectionColours) {
  CVXUnit* hero = MakeUnit("Footman", 0);
  struct TCase {
    const char* what;
    bool selected, hasHero, heroSelected, speaking;
    i32 viewMode;
    i32 colour;
  };
  // The rows show the order of precedence: speaking beats all else, then comes the hero's colour,
  // then the plain selection. View mode 3 alters the colour of a selected unit without a hero.
  const TCase cases[] = {
      {"not selected, no hero", false, false, false, false, 0, -1},
      {"not selected, hero not selected", false, true, false, false, 0, -1},
      {"not selected, hero selected", false, true, true, false, 0, UNIT_COLOUR_HERO_SELECTED},
      {"selected with a hero", true, true, false, false, 0, UNIT_COLOUR_HERO_SELECTED},
      {"selected alone", true, false, false, false, 0, UNIT_COLOUR_SELECTED},
      {"selected alone in view mode 3", true, false, false, false, 3, UNIT_COLOUR_SELECTED_MODE3},
      {"speaking wins", true, true, true, true, 3, UNIT_COLOUR_SPEAKER},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new unit per row, so a selection or a hero from an earlier row cannot carry over. The hero
    // is shared by all rows, and its selection bit is therefore set or cleared each time.
    CVXUnit* unit = MakeUnit("Footman", 0);
    if (c.selected) unit->AddFlags(MAPOBJ_SELECTED);
    if (c.hasHero) unit->hero = hero->handle;
    if (c.heroSelected) {
      hero->AddFlags(MAPOBJ_SELECTED);
    } else {
      hero->ClearFlags(MAPOBJ_SELECTED);
    }
    unitGame.viewMode = c.viewMode;
    // Compared by address in IsSpeaking, so this very unit has to be named and not another of the
    // same class.
    unitGame.speaker = c.speaking ? unit : nullptr;
    EXPECT_EQ(unit->GetSelectionColor(), c.colour);
  }
}

TEST_F(UnitCoreTest, DamageMagicAnswersOneSourceAtATime) {
  CVXUnit* unit = MakeUnit();
  CVXUnit* other = MakeUnit("Footman", 0, {1800, 1800});
  // With no source noted yet, the first one to ask is accepted. The sources here are bare numbers
  // and need no objects.
  EXPECT_TRUE(unit->AcceptsDamageMagic(40));
  unit->ArmDamageMagicReset(40);
  other->ArmDamageMagicReset(40);
  EXPECT_TRUE(unit->AcceptsDamageMagic(40));
  // While 40 holds the unit, another source is turned away.
  EXPECT_FALSE(unit->AcceptsDamageMagic(41));
  // One past the delay, so the thread that clears the source has had its turn.
  RunTo(Now() + UNIT_DAMAGE_MAGIC_DELAY + 1);
  EXPECT_EQ(unit->damage_magic, HANDLE_NONE);  // thread 371 ran
  unit->ArmDamageMagicReset(41);
  other->ArmDamageMagicReset(40);
  // A static call that reaches the units by itself. It must clear those holding 40 and leave the
  // one holding 41 as it is.
  CVXUnit::ForgetDamageMagicSource(40);
  EXPECT_EQ(unit->damage_magic, 41);
  EXPECT_EQ(other->damage_magic, HANDLE_NONE);
}

TEST_F(UnitCoreTest, ACloneCarriesTheUnitsState) {
  CVXUnit* unit = MakeUnit("Footman", 4, {600, 600});
  // The values set from here on differ from what construction gives, such as level 1 and food 5. A
  // clone merely built anew from its class would fail the checks.
  unit->SetLevel(12);
  unit->username = "Litavicos";
  unit->SetIcon("data/none.bmp");
  unit->SetFlag(UNITFLAG_NOAI, true);
  unit->food = 0;
  unit->UpdateFoodFlag();
  auto* copy = ObjectCast<CVXUnit>(unit->Clone());
  ASSERT_NE(copy, nullptr);
  // Clone does not pass through the fixture's Make, so the copy is added by hand to the list of
  // objects the fixture keeps.
  made.emplace_back(copy->handle, copy);
  EXPECT_EQ(copy->GetPlayerIndex(), 4);
  EXPECT_EQ(copy->experience, unit->experience);
  EXPECT_EQ(copy->GetLevel(), 12);
  EXPECT_EQ(copy->dwUnitFlags, unit->dwUnitFlags);
  EXPECT_EQ(copy->username, "Litavicos");
  EXPECT_EQ(copy->GetIconName(), "data/none.bmp");
  EXPECT_NE(copy->icon.get(), unit->icon.get());  // a record of its own
  // The copy must take over the cleared bit too, although its class starts with food.
  EXPECT_EQ(copy->dwFlags & MAPOBJ_CARRIES_FOOD, 0u);
}

TEST_F(UnitCoreTest, SaveLoadSaveGivesTheSameBytes) {
  // ZV_WRITE_CORPUS=1 writes a unit off the map (the fuzzer has
  // no map) as a seed of the saved-object fuzzer.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    CVXUnit* seedUnit = MakeUnit("Footman", 2, g_NoPoint);
    seedUnit->SetExperience(100, true);
    seedUnit->username = "Vercassos";
    seedUnit->SetIcon("data/none.bmp");
    seedUnit->SetFlag(UNITFLAG_NOAI | UNITFLAG_MINIMAP, true);
    // The fuzzer knows none of the fixture's scripts: the unit runs none.
    for (i32 slot = 0; slot < seedUnit->GetMaxScripts(); ++slot) (void)seedUnit->KillThread(slot, 0, 1);
    seedUnit->ArmDamageMagicReset(9);
    const Bytes seed = PersistSave([&](CVXPersistStream& s) { s.PersistObject(seedUnit, "obj"); });
    // The seed unit is erased before the real test begins, so setting the variable does not change
    // what is compared below.
    seedUnit->Erase();
    std::ofstream(SourceDir() + "/fuzz/corpus/scriptobjcmds/unit.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  CVXUnit* unit = MakeUnit("Footman", 2, {700, 800});
  unit->SetExperience(100, true);
  unit->username = "Vercassos";
  unit->SetIcon("data/none.bmp");
  unit->SetFlag(UNITFLAG_NOAI | UNITFLAG_MINIMAP, true);
  // Food 0 differs from the class's 5, so a load that fell back on the class would write other
  // bytes.
  unit->food = 0;
  unit->UpdateFoodFlag();
  unit->squad = 0x123;
  (void)MakeUnit("Wolf", 1, {300, 300});
  // Lets the clock and the units' threads run on, so the save does not catch them in the state
  // they were made in.
  RunTo(Now() + 50);
  // The two compared saves are in the form without handles, while the load in between reads the
  // full form.
  const Bytes saved = SaveWithoutHandles();
  ASSERT_EQ(LoadObjects(SaveObjects()), nullptr);
  EXPECT_EQ(SaveWithoutHandles(), saved);
  CVXUnit* loaded = nullptr;
  // The pointers from before the load are not used again. The loaded unit is found by its name
  // among the objects the fixture now holds.
  for (auto& [handle, object] : made) {
    auto* u = ObjectCast<CVXUnit>(object);
    if (u && u->username == "Vercassos") loaded = u;
  }
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->experience, 100);
  EXPECT_EQ(loaded->GetIconName(), "data/none.bmp");
  // HasFlag returns the matching bits and not a yes or no, so comparing with the mask demands both
  // flags; a plain truth test would pass with one.
  EXPECT_EQ(loaded->HasFlag(UNITFLAG_NOAI | UNITFLAG_MINIMAP), UNITFLAG_NOAI | UNITFLAG_MINIMAP);
  EXPECT_EQ(loaded->squad, 0x123);
}

// Units of two owners train against each other, tick by tick: each picks a
// partner in sight, deals it a synchronised-random blow and gains the
// training experience (levels and maximum health follow). Saving at a tick,
// loading and running on gives every later tick's unit state of the
// uninterrupted run.
class UnitTrainingRunTest : public UnitCoreTest {
 public:
  // What is compared at each tick. The handle is part of it, so a loaded unit must also keep its
  // identity.
  struct TUnitRunState {
    THandle handle;
    i32 experience, level, health, maxhealth, danger;
    bool operator==(const TUnitRunState&) const = default;
  };
  std::vector<CVXUnit*> LiveUnits() {
    std::vector<CVXUnit*> out;
    for (auto& [handle, object] : made) {
      auto* unit = ObjectCast<CVXUnit>(object);
      if (unit && Alive(object, handle)) out.push_back(unit);
    }
    // Step uses a unit's place in this list to decide when it strikes. Sorting by handle makes
    // that place independent of the order of the fixture's list, which loading may rebuild.
    std::sort(out.begin(), out.end(), [](CVXUnit* a, CVXUnit* b) { return a->handle < b->handle; });
    return out;
  }
  void Step(u32 tick) {
    RunTo(tick * 10);
    // Fetched again on each tick, after the clock has moved, so no pointer is held across a load
    // or a death.
    std::vector<CVXUnit*> units = LiveUnits();
    for (size_t i = 0; i < units.size(); ++i) {
      // Each unit acts on one tick in five, staggered by its place: on tick 1 those at 4 and 9
      // act.
      if ((tick + i) % 5 != 0) continue;
      CVXUnit* partner = units[i]->BestTrainingTarget();
      if (!partner) continue;
      // Drawn after a partner is found, so a unit without one uses up no draw. If a loaded run
      // picked partners differently, its later blows would differ too.
      const i32 blow = game->SyncRange(1, 30);
      units[i]->GainTrainingExperience(partner, blow);
      // Training wounds but does not kill; the wounded rest back to full.
      partner->SetHealth(std::max(1, partner->health - blow));
      // A unit beaten down to 1 is healed at once. With 10 health a blow of 30 gives 1 and then
      // the full maximum.
      if (partner->health == 1) partner->SetHealth(partner->maxhealth);
    }
  }
  std::vector<TUnitRunState> State() {
    std::vector<TUnitRunState> out;
    for (CVXUnit* u : LiveUnits()) out.push_back({u->handle, u->experience, u->GetLevel(), u->health, u->maxhealth, u->danger});
    return out;
  }
};

TEST_F(UnitTrainingRunTest, ALoadedRunGoesOnAsTheUninterruptedOne) {
  for (i32 i = 0; i < 12; ++i) {
    // Three rows of four, 45 apart, with the owner changing from column to column, so neighbours
    // in a row belong to different players.
    CVXUnit* unit = MakeUnit("Footman", i % 2, {900 + (i % 4) * 45, 900 + (i / 4) * 45});
    unit->SetTraining(true);
  }
  constexpr u32 END = 1500;
  CLcgRandom pick;
  pick.Seed(63);
  u32 tick = 1;
  std::vector<TUnitRunState> last;
  for (i32 round = 0; round < 3; ++round) {
    // Each round moves on by 1 to 400 ticks, so the third save comes at tick 1201 at the latest
    // and leaves a long stretch before END.
    const u32 saveAt = tick + static_cast<u32>(pick.Range(1, 400));
    while (tick < saveAt) Step(tick++);
    const Bytes saved = SaveObjects();
    std::vector<std::vector<TUnitRunState>> uninterrupted;
    // The tick saveAt itself has not been stepped when the save is made, so both runs begin with
    // it.
    for (u32 t = saveAt; t <= END; ++t) {
      Step(t);
      uninterrupted.push_back(State());
    }
    ASSERT_EQ(LoadObjects(saved), nullptr);
    for (u32 t = saveAt; t <= END; ++t) {
      Step(t);
      // An ASSERT, because after the first difference every later tick would most likely differ as
      // well.
      ASSERT_EQ(State(), uninterrupted[t - saveAt]) << "saved at " << saveAt << ", tick " << t;
    }
    last = uninterrupted.back();
    // The second load goes back to the save once more, so the next round continues from there and
    // not from END.
    ASSERT_EQ(LoadObjects(saved), nullptr);
    tick = saveAt;
  }
  // The run trained: units rose above level 1 and their maximum health followed.
  i32 best = 0;
  for (const TUnitRunState& u : last) {
    best = std::max(best, u.level);
    // The rule behind the maximum health, five more for each level above the first: 145 at level
    // 10.
    EXPECT_EQ(u.maxhealth, 100 + (u.level - 1) * 5);
  }
  // Without this the comparison could pass on units that never trained at all.
  EXPECT_GT(best, 1);
}

}  // namespace
}  // namespace scriptobj_test
