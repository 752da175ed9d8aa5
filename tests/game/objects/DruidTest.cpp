// Druids: the heal search's scores and ties, the first-met rule of the
// teach, learn and below-level searches, the last attacker, the disabled
// commands of a global spell, the Druid script functions, copies, the
// statistics and the saved form.

#include <functional>
#include <string>
#include <vector>

#include "game/objects/CVXDruid.h"
#include "game/objects/UnitKinds.h"
#include "tests/game/objects/UnitKindsFixture.h"

using namespace scriptobj_test;
using namespace unitkinds_test;

namespace {

// One unit around the druid of a search case.
struct TDruidAround {
  // Any class the fixture knows, units or not: "Soldier" and "ShipUk" rows put objects into a
  // search that must not choose them.
  const char* className;
  i32 owner;
  TPoint pos;
  i32 health;  // heal cases: the unit's health; first-met cases: its experience
};

}  // namespace

// Each table test starts a case with NextCase, places the druid and the case's units, runs one
// search and turns the handle it answers back into a row index with IndexOf. Placing order does
// not decide who is met first; the searches walk the map's cells by position.
class DruidTest : public UnitKindsTest {
 public:
  // The default place is the one the heal table's distances are worked out from, so moving it
  // changes every expected score there.
  CVXDruid* Druid(i32 owner = 0, TPoint pos = {1000, 1000}) { return MakeAs<CVXDruid>("UkDruid", owner, pos); }
  // The units of a case, in the order given.
  std::vector<CVXScriptObj*> Around(const std::vector<TDruidAround>& units, bool healthIsExperience) {
    // Every row adds one entry, units and other objects alike, so an index into the result is also
    // the row's index in the case.
    std::vector<CVXScriptObj*> placed;
    for (const TDruidAround& u : units) {
      CVXScriptObj* object = Make(u.className, u.owner, u.pos);
      auto* unit = ObjectCast<CVXUnit>(object);
      // In the experience cases an object that is no unit has nowhere to keep the value, so its
      // number in the table has no effect.
      if (healthIsExperience && unit) {
        unit->experience = u.health;
      } else if (!healthIsExperience) {
        // Health is written after the object is made, so a row can start wounded or, with 0, dead.
        object->health = u.health;
      }
      placed.push_back(object);
    }
    return placed;
  }
  // The index of the found handle among the units; -1 none, -2 another object.
  static i32 IndexOf(THandle found, const std::vector<CVXScriptObj*>& units) {
    // None and a wrong object are kept apart: a search that picked the druid itself or an object
    // made by a setup gives -2 and fails even a case that wants -1.
    if (found == HANDLE_NONE) return -1;
    for (size_t i = 0; i < units.size(); ++i) {
      if (units[i]->handle == found) return static_cast<i32>(i);
    }
    return -2;
  }
  // A fresh world for the next case: no objects, the players as made.
  void NextCase() {
    // Alliances and sight flags set by one case live in the players object, so it is replaced as
    // well as the map objects. The registration refers to the old players and has to go before
    // they are destroyed; the new one can only be made once the new players exist.
    DestroyObjects();
    playersRegistration.reset();
    players = std::make_unique<CScriptObjTestPlayers>();
    playersRegistration = std::make_unique<TServiceRegistration<IVXGamePlayers>>(g_GamePlayers, *players);
  }
};

// The druid stands at (1000, 1000) with sight 600, range 50 and radius 20
// (units have radius 20); its heal is its level 1 plus "HealAmount" 9. A
// patient missing less than 10 scores 1000; any other scores its edge
// distance beyond the range plus 300 x health / maxhealth.
TEST_F(DruidTest, HealScoresAndTiesTable) {
  struct Case {
    const char* name;
    std::vector<TDruidAround> units;
    // Runs after the druid and the units are placed, so it can change either of them; null when
    // the rows alone describe the case.
    std::function<void(DruidTest&, CVXDruid&, std::vector<CVXScriptObj*>&)> setup;
    // Zero does not mean a reach of nothing: with it the cases still expect patients 400 away to
    // be found.
    i32 range;
    i32 want;    // index of the patient chosen, -1 none
    u32 score;   // its score
  };
  // The lowest score wins. In the first case the unit at 300 is 300 - 20 - 20 = 260 from edge to
  // edge, 210 beyond the range of 50, and half health adds 150: 360 beats the 1000 of the nearer
  // unit, which misses only 5. In the range case 60 - 40 = 20 lies inside 50, so only 300 x 60 /
  // 100 = 180 is left, against 310 + 90 = 400 for the other.
  const Case cases[] = {
      {"a small wound scores 1000 and loses to a deeper one",
       {{"Footman", 0, {1100, 1000}, 95}, {"Footman", 0, {1300, 1000}, 50}}, nullptr, 0, 1, 210 + 150},
      {"a small wound is chosen when nobody misses more",
       {{"Footman", 0, {1100, 1000}, 95}, {"Footman", 0, {1050, 1000}, 100}}, nullptr, 0, 0, 1000},
      {"equal scores: the first met in the cell walk (rows from the top) wins",
       {{"Footman", 0, {1300, 1000}, 50}, {"Footman", 0, {1000, 700}, 50}}, nullptr, 0, 1, 210 + 150},
      {"equal distance: less health wins", {{"Footman", 0, {1300, 1000}, 80}, {"Footman", 0, {700, 1000}, 40}},
       nullptr, 0, 1, 210 + 120},
      {"within the druid's range the distance counts nothing",
       {{"Footman", 0, {1060, 1000}, 60}, {"Footman", 0, {1000, 1400}, 30}}, nullptr, 0, 0, 180},
      {"an enemy, a dead unit, the druid itself and a ship are passed over",
       {{"Footman", 1, {1100, 1000}, 10}, {"Footman", 0, {1200, 1000}, 0}, {"ShipUk", 0, {1000, 1100}, 10}},
       [](DruidTest&, CVXDruid& druid, std::vector<CVXScriptObj*>&) { druid.health = 20; }, 0, -1, 0},
      {"a druid serving a sacrifice is passed over, one serving none is healed",
       {{"UkDruid", 0, {1100, 1000}, 20}, {"UkDruid", 0, {1400, 1000}, 60}},
       [](DruidTest& t, CVXDruid&, std::vector<CVXScriptObj*>& units) {
         // The sacrifice must be an object that exists. Without it this druid would score 10 + 60
         // = 70 and win over the 490 of the other, so the case fails if the check is lost.
         ObjectCast<CVXDruid>(units[0])->sacrifice_handle = t.Make("Soldier", 0, {100, 100})->handle;
       },
       0, 1, 310 + 180},
      {"a druid whose sacrifice is gone is healed",
       {{"UkDruid", 0, {1100, 1000}, 20}}, [](DruidTest&, CVXDruid&, std::vector<CVXScriptObj*>& units) {
         // A handle left over from a vanished sacrifice must not keep the druid from being healed:
         // the object has to be there, not just a handle other than none.
         ObjectCast<CVXDruid>(units[0])->sacrifice_handle = 4321;
       },
       0, 0, 10 + 60},
      {"an ally is healed", {{"Footman", 2, {1100, 1000}, 50}},
       [](DruidTest& t, CVXDruid&, std::vector<CVXScriptObj*>&) { t.MakeAllies(0, 2); }, 0, 0, 10 + 150},
      {"a hidden ally the owner does not see is passed over", {{"Footman", 2, {1100, 1000}, 50}},
       [](DruidTest& t, CVXDruid&, std::vector<CVXScriptObj*>& units) {
         t.MakeAllies(0, 2);
         // The alliance alone would make this unit a patient, as the case before shows, so the
         // flag is the one thing that rules it out.
         units[0]->AddFlags(MAPOBJ_RESTRICTED);
       },
       0, -1, 0},
      {"a hidden ally the owner sees is healed", {{"Footman", 2, {1100, 1000}, 50}},
       [](DruidTest& t, CVXDruid&, std::vector<CVXScriptObj*>& units) {
         t.MakeAllies(0, 2);
         // The flags belong to the player who looks, with one bit for each player whose hidden
         // units are seen: here player 0 sees those of player 2.
         t.players->players[0].seeflags |= 1u << 2;
         units[0]->AddFlags(MAPOBJ_RESTRICTED);
       },
       0, 0, 10 + 150},
      {"beyond the sight nobody is seen, whatever range is asked", {{"Footman", 0, {1000 + 700, 1000}, 10}}, nullptr,
       5000, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    CVXDruid* druid = Druid();
    std::vector<CVXScriptObj*> units = Around(c.units, false);
    if (c.setup) c.setup(*this, *druid, units);
    const THandle found = druid->FindPatientOrPeer(DRUID_MODE_HEAL, c.range);
    EXPECT_EQ(IndexOf(found, units), c.want);
    u32 score = 0;
    // The search answers only a handle, so the score is worked out again for the expected patient,
    // with the same heal amount that decides what counts as a small wound.
    if (c.want >= 0 && druid->HealScore(*units[static_cast<size_t>(c.want)], druid->HealAmount(), score)) {
      EXPECT_EQ(score, c.score);
    }
  }
}

// The druid stands at (1000, 1400), below the units of each case (cell rows
// are walked from the top), with experience 100; the search radius is 1000.
TEST_F(DruidTest, FirstMetRuleOfTheOtherSearchesTable) {
  enum EWhich { TEACH, LEARN, BELOW_LEVEL_5 };
  // The experience for a level is asked of the unit class, so the cases hold whatever the level
  // table says.
  const i32 level1 = CVXUnit::GetExperienceForLevel(1);
  const i32 level10 = CVXUnit::GetExperienceForLevel(10);
  struct Case {
    const char* name;
    EWhich which;
    std::vector<TDruidAround> units;  // health: experience
    i32 want;
  };
  // The first object met is only a fallback: a later one that qualifies replaces it, and it is
  // answered only if it qualifies itself. Both limits are strict. With the druid at 100, teaching
  // needs less than 50, so 10 and 20 pass while 50 fails; learning needs more than 100, so 150
  // passes and 100 fails.
  const Case cases[] = {
      {"teach: the first met qualifies and a later one too: the later",
       TEACH, {{"Footman", 0, {1000, 500}, 10}, {"Footman", 0, {1000, 700}, 20}}, 1},
      {"teach: only the first met qualifies: the first", TEACH,
       {{"Footman", 0, {1000, 500}, 10}, {"Footman", 0, {1000, 700}, 80}}, 0},
      {"teach: half the druid's experience is not below it", TEACH, {{"Footman", 0, {1000, 500}, 60},
       {"Footman", 0, {1000, 700}, 50}}, -1},
      {"teach: the first met is no unit, a later unit qualifies", TEACH,
       {{"Soldier", 0, {1000, 500}, 0}, {"Footman", 0, {1000, 700}, 10}}, 1},
      {"teach: a mage is no military unit", TEACH, {{"Wolf", 0, {1000, 500}, 0}, {"UkSeer", 0, {1000, 700}, 0}},
       -1},
      {"learn: a later unit with more experience", LEARN,
       {{"Footman", 0, {1000, 500}, 10}, {"Footman", 0, {1000, 700}, 150}}, 1},
      {"learn: an enemy teaches nothing", LEARN, {{"Footman", 0, {1000, 500}, 10}, {"Footman", 1, {1000, 700}, 500}},
       -1},
      {"learn: equal experience is not more", LEARN, {{"Footman", 0, {1000, 500}, 100}}, -1},
      {"below level 5: a mage met after a veteran", BELOW_LEVEL_5,
       {{"Footman", 0, {1000, 500}, level10}, {"UkSeer", 0, {1000, 700}, level1}}, 1},
      {"below level 5: only the first met qualifies", BELOW_LEVEL_5,
       {{"Footman", 0, {1000, 500}, level1}, {"Footman", 0, {1000, 700}, level10}}, 0},
      {"below level 5: neither military nor mage, nor an enemy, nor the druid itself", BELOW_LEVEL_5,
       {{"Wolf", 0, {1000, 500}, level1}, {"Footman", 1, {1000, 700}, level1}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    std::vector<CVXScriptObj*> units = Around(c.units, true);
    // At y 1400 the druid is in a lower row than its units, so it is never the first met. They
    // stand 900 and 700 away, beyond its sight of 600 but inside the radius of 1000: unlike
    // healing, these searches are not cut off at the sight.
    CVXDruid* druid = Druid(0, {1000, 1400});
    druid->experience = 100;
    THandle found = HANDLE_NONE;
    switch (c.which) {
      case TEACH:
        found = druid->FindPatientOrPeer(DRUID_MODE_TEACH, 1000);
        break;
      case LEARN:
        // Mode 3 is the learn search, which looks for a unit more experienced than the druid.
        found = druid->FindPatientOrPeer(3, 1000);
        break;
      case BELOW_LEVEL_5:
        found = druid->FindUnitBelowLevel(5, 1000);
        break;
    }
    EXPECT_EQ(IndexOf(found, units), c.want);
  }
}

TEST_F(DruidTest, AnAttackedDruidRecordsItsAttackerAndDoesNotReact) {
  CVXDruid* druid = Druid();
  CVXUnit* enemy = MakeAs("Footman", 1, {1100, 1000});
  CVXUnit* footman = MakeAs("Footman", 0, {900, 1000});
  druid->OnAttacked(enemy);
  EXPECT_EQ(druid->last_attacker, enemy->handle);
  // Other units tell the AI of the fight; the druid does not.
  footman->OnAttacked(enemy);
  // The druid was attacked first, yet only the footman is in the list.
  EXPECT_EQ(seams->ai.impl.fights, std::vector<THandle>{footman->handle});
  // An attack without an attacker clears the record instead of keeping the earlier one.
  druid->OnAttacked(nullptr);
  EXPECT_EQ(druid->last_attacker, HANDLE_NONE);
}

TEST_F(DruidTest, AGlobalSpellDisablesEveryCommand) {
  CVXDruid* druid = Druid();
  EXPECT_TRUE(druid->IsCommandEnabled(3));
  druid->method = DRUID_GLOBAL_SPELL_METHOD;
  EXPECT_FALSE(druid->IsCommandEnabled(3));
  EXPECT_FALSE(druid->IsCommandEnabled(0));
  // The answer follows the current method alone, so the commands come back as soon as the spell's
  // method is replaced.
  druid->method = "heal";
  EXPECT_TRUE(druid->IsCommandEnabled(3));
}

TEST_F(DruidTest, ScriptFunctionsCheckTheirObjects) {
  CVXDruid* druid = Druid();
  CVXUnit* patient = MakeAs("Footman", 0, {1100, 1000});
  patient->health = 40;
  // With 80 the patient is above half the druid's 100 and cannot be taught, which leaves the
  // recruit as the answer of mode 2, while its wound makes it the answer of mode 1.
  patient->experience = 80;
  CVXUnit* recruit = MakeAs("Footman", 0, {1000, 600});
  druid->experience = 100;
  CVXDruid* dead = Druid(0, {1200, 1200});
  dead->health = 0;
  CVXScriptObj* hall = Make("Soldier", 0, {1500, 1500});
  // The hall and the rock are of the same class; only this flag makes one of them a building.
  hall->AddFlags(MAPOBJ_BUILDING);
  CVXScriptObj* rock = Make("Soldier", 0, {1600, 1500});
  CReportCollector collector;
  std::vector<std::string>& reports = collector.texts;
  // Answers 1 for a, 2 for b, 9 for another object, 0 for none.
  const std::string which = "if (u) { if (u == a) return 1; if (u == b) return 2; return 9; } return 0;";
  // The body must leave its result in u, which is declared ahead of it and read by the common
  // ending.
  const auto run = [&](const std::string& body, THandle d, THandle a, THandle b) {
    return RunTypedIntScript("Unit u; " + body + which, "Druid d, Unit a, Unit b", {d, a, b});
  };
  struct Case {
    const char* body;
    THandle druid;
    i32 want;
    const char* report;  // the text for no druid, or null
  };
  const Case cases[] = {
      {"u = d.FindUnit2HTL(1);", druid->handle, 1, nullptr},
      {"u = d.FindUnit2HTL(1, 5000);", druid->handle, 1, nullptr},
      {"u = d.FindUnit2HTL(2, 500);", druid->handle, 2, nullptr},
      {"u = d.FindUnitBelowILevel(5);", druid->handle, 2, nullptr},
      {"u = d.FindUnit2HTL(1);", HANDLE_NONE, 0,
       "The function 'Druid::FindUnit2HTL' called for an uninitialized or invalid object."},
      {"u = d.FindUnit2HTL(1);", dead->handle, 0, "The function 'Druid::FindUnit2HTL' called for a dead object."},
      {"u = d.FindUnitBelowILevel(5, 900);", HANDLE_NONE, 0,
       "The function 'Druid::FindUnitBelowILevel' called for an uninitialized or invalid object."},
      {"d.SetJupiterAngerTarget(b); u = d.GetJupiterAngerTarget();", druid->handle, 2, nullptr},
      {"d.SetJupiterAngerTarget(a); u = d.GetJupiterAngerTarget();", HANDLE_NONE, 0,
       "The function 'Druid::SetJupiterAngerTarget' called for an uninitialized or invalid object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    reports.clear();
    EXPECT_EQ(run(c.body, c.druid, patient->handle, recruit->handle), c.want);
    if (c.report) {
      ASSERT_FALSE(reports.empty());
      // Only the first report is compared, since a body with two calls on a missing druid may
      // report more than once.
      EXPECT_EQ(reports.front(), c.report);
    } else {
      EXPECT_TRUE(reports.empty()) << reports.front();
    }
  }
  // The target is cleared by a unit argument naming none; one that is gone
  // or no unit is no target.
  EXPECT_EQ(run("d.SetJupiterAngerTarget(b); u = d.GetJupiterAngerTarget();", druid->handle, patient->handle,
                HANDLE_NONE),
            0);
  // The script's target is kept in the same field that OnAttacked writes, so setting one replaces
  // the other. The table left the recruit there, and the empty argument cleared it.
  EXPECT_EQ(druid->last_attacker, HANDLE_NONE);
  // The field is written directly, because the script function takes a unit and the rock is none.
  druid->last_attacker = rock->handle;
  EXPECT_EQ(run("u = d.GetJupiterAngerTarget();", druid->handle, patient->handle, recruit->handle), 0);
  druid->last_attacker = 4321;
  EXPECT_EQ(run("u = d.GetJupiterAngerTarget();", druid->handle, patient->handle, recruit->handle), 0);
  // The Stonehenge: a building only.
  EXPECT_EQ(RunTypedIntScript("d.SetStonehenge(b); return 0;", "Druid d, Building b", {druid->handle, rock->handle}),
            0);
  EXPECT_EQ(druid->stonehenge_handle, HANDLE_NONE);
  EXPECT_EQ(RunTypedIntScript("d.SetStonehenge(b); return 0;", "Druid d, Building b", {druid->handle, hall->handle}),
            0);
  EXPECT_EQ(druid->stonehenge_handle, hall->handle);
  EXPECT_EQ(RunTypedIntScript("d.SetStonehenge(b); return 0;", "Druid d, Building b", {druid->handle, HANDLE_NONE}),
            0);
  // Unlike the anger target, the Stonehenge is not cleared by an empty argument: the hall stays.
  EXPECT_EQ(druid->stonehenge_handle, hall->handle);
}

TEST_F(DruidTest, CastsAnswerDruidsOnly) {
  CVXDruid* druid = Druid();
  CVXUnit* seer = MakeAs("UkSeer", 0, {1100, 1000});
  const std::string text = "Druid d; d = o.AsDruid(); if (d) return 1; return 0;";
  EXPECT_EQ(RunObjIntScript(text, druid->handle), 1);
  // The seer is a unit and a mage but no druid, so the cast gives an empty reference.
  EXPECT_EQ(RunObjIntScript(text, seer->handle), 0);
  EXPECT_EQ(RunObjIntScript("Druid d; Unit u; d = o.AsDruid(); u = d; if (u == o) return 1; return 0;", druid->handle),
            1);
}

TEST_F(DruidTest, OwnersCountTheirDruidsAndCopiesServeNothing) {
  CVXDruid* druid = Druid(2);
  druid->SetPlayer(2);
  druid->SetPlayer(5);
  (void)MakeAs("Footman", 1);
  // Naming player 2 again adds no second entry, the change to player 5 adds one, and the footman
  // adds none.
  EXPECT_EQ(seams->stats.druids, (std::vector<i32>{2, 5}));
  druid->sacrifice_handle = 77;
  druid->stonehenge_handle = 78;
  druid->last_attacker = 79;
  druid->experience = 55;
  auto* copy = ObjectCast<CVXDruid>(druid->Clone());
  ASSERT_NE(copy, nullptr);
  // The copy did not come from the fixture's Make, so it is entered by hand in the list of made
  // objects.
  made.emplace_back(copy->handle, copy);
  // The copy drops the handles that tie the original to other objects but keeps its own progress,
  // the experience.
  EXPECT_EQ(copy->sacrifice_handle, HANDLE_NONE);
  EXPECT_EQ(copy->stonehenge_handle, HANDLE_NONE);
  EXPECT_EQ(copy->last_attacker, HANDLE_NONE);
  EXPECT_EQ(copy->experience, 55);
  THandle sacrifice = HANDLE_NONE;
  druid->GetSacrifice(sacrifice);
  // Copying leaves the original's sacrifice in place.
  EXPECT_EQ(sacrifice, 77);
}

TEST_F(DruidTest, ADruidSurvivesSaveAndLoadWithItsHandles) {
  CVXDruid* druid = Druid(3, {700, 800});
  const THandle stone = Make("Soldier", 0, {100, 100})->handle;
  druid->sacrifice_handle = stone;
  // No object needs to stand behind this handle or the next: both must come back as the plain
  // numbers they were.
  druid->stonehenge_handle = 0x1234;
  druid->last_attacker = 0x0042;
  druid->experience = 321;
  druid->health = 70;
  const THandle handle = druid->handle;
  // The scripts of every slot are ended before anything is saved, so no running thread is part of
  // the forms compared below.
  for (i32 slot = 0; slot < druid->GetMaxScripts(); ++slot) (void)druid->KillThread(slot, 0, 0);
  WriteCorpusSeed("druidsave", "druid.sav",
                  PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(druid, "obj"); }));
  const Bytes plain = SaveWithoutHandles();
  ASSERT_EQ(LoadObjects(SaveObjects()), nullptr);
  // The druid is looked up by its handle after loading, since the pointer from before belongs to
  // the old set of objects.
  auto* loaded = ObjectCast<CVXDruid>(HandleGet(handle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->sacrifice_handle, stone);
  EXPECT_EQ(loaded->stonehenge_handle, 0x1234);
  EXPECT_EQ(loaded->last_attacker, 0x0042);
  EXPECT_EQ(loaded->experience, 321);
  EXPECT_EQ(loaded->health, 70);
  EXPECT_EQ(loaded->GetPlayerIndex(), 3);
  EXPECT_EQ(loaded->Pos, (TPoint{700, 800}));
  // Saving again and comparing with the form taken before the load also catches a saved field that
  // is not checked by name above.
  EXPECT_EQ(SaveWithoutHandles(), plain);
}
