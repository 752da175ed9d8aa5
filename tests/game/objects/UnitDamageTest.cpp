// What one blow does: ratings, the bonus, the training floor, the
// specialities and their order, the cover of a sacrifice, and the attack
// points between two objects' entity points.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/Projection.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitDamage.h"
#include "tests/game/objects/TargetTestWorld.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CHashIni.h"

namespace target_test {
namespace {

// The keys every case starts from; a case changes what it shows.
TVXDamageConstants DmgTestConstants() {
  // The values are chosen for easy sums with an attack of 10 to 20 and 100 health: spikes return 4
  // of 20, a death blow is due at 10 health left, and cover leaves 5 of 20. fullArmor and
  // minDamage are points, not percentages.
  TVXDamageConstants k;
  k.deathBlowPerc = 10;
  k.spreadPerc = 50;
  k.chargeTime = 5000;
  k.chargeBonusPerc = 50;
  k.spikePerc = 20;
  k.tramplePerc = 50;
  k.vampireBlowPerc = 25;
  k.bleedingPerc = 5;
  k.ragePerc = 50;
  k.fullArmor = 3;
  k.minDamage = 1;
  k.coverOfMercy = 25;
  // Marks the constants as read. Left false, the first blow would replace them with the game's
  // own, as TheFirstBlowReadsTheKeysOfTheGame shows.
  k.loaded = true;
  return k;
}

// Adds to the target world what a blow looks up: the classes of the effects it may show, a bonus
// table, the damage constants and the bloodlust switch. The last three are globals, so TearDown
// puts them back before the world itself goes.
class UnitDamageTest : public TargetWorldTest {
 public:
  void SetUp() override {
    TargetWorldTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // setup would go on with a half-built world.
    if (HasFatalFailure()) return;
    // The effect classes carry nothing but a name. The blow returns a pointer to one of them, and
    // the cases compare that name.
    for (const char* name : {"Rage", "Charge", "DeathBlow", "DefensiveStand"}) {
      auto effect = std::make_unique<CVXScriptClass>();
      effect->name = name;
      (void)classes->AddClass(std::move(effect));
    }
    // Loaded after the classes exist, since the table is read against them. A bonus is a
    // percentage of the blow, so 150 turns 20 into 30.
    ASSERT_EQ(g_AttackBonusTable.LoadText(R"(<bonuses>
        <bonus attacker="Footman" defender="Military" bonus="150"/>
        <bonus attacker="Footman" defender="Hall" bonus="150"/>
      </bonuses>)",
                                          *classes),
              nullptr);
    g_DamageConstants = DmgTestConstants();
    g_BloodlustActive = false;
  }
  void TearDown() override {
    g_AttackBonusTable.Clear();
    ResetDamageConstants();
    g_BloodlustActive = false;
    TargetWorldTest::TearDown();
  }

  // A fighter with 100 of 100 health, attack 10 to 20, no rating, defence
  // or specialities, at level 1.
  CVXUnit* Fighter(const char* className, i32 owner, TPoint pos) {
    // Values are written over those of the class, so the cases do not depend on the class's own
    // numbers. What still comes from the class is the damage type, the range and the projectile.
    auto* unit = ObjectCast<CVXUnit>(Make(className, owner, pos));
    // Null is handed on so that the test can stop with an ASSERT instead of crashing here.
    if (!unit) return nullptr;
    unit->health = unit->maxhealth = 100;
    unit->minattack = 10;
    unit->maxattack = 20;
    unit->attackRating = unit->defensemelee = unit->defenserange = 0;
    unit->level = 1;
    // Clears the speciality bits and keeps the other unit flags, so a case starts with none but
    // those it sets.
    unit->dwUnitFlags &= ~UNITFLAG_SPEC_MASK;
    unit->attacks = 1;  // not the first blow at the target (defensive stand)
    // With the last attack at 0 the charge time counts as passed, so a case needs just the charge
    // flag.
    unit->lastattack = 0;
    return unit;
  }
};

// Turns a missing effect into a word, so the table can state it and a failure message can show it.
std::string DmgEffectName(const CVXScriptClass* effect) { return effect ? effect->name : "none"; }

// One blow of a Military (slash, melee) or a Footman (pierce, bonus 150 against
// Military) at a Military 60 apart (edge distance 28, in range 50); both 100/100,
// attack 10-20, level 1, equal ratings unless a case says otherwise.
struct TDmgCase {
  const char* what;
  const char* attackerClass;
  // Changes the attacker, the target or the constants after both fighters have been reset and
  // before the blow is worked out.
  void (*setup)(CVXUnit& a, CVXUnit& t, TVXDamageConstants& k);
  // Both changes are signed: a loss of health is negative and a gain positive, as with the 5 a
  // vampire blow gives back.
  i32 attackerChange;
  i32 targetChange;
  const char* effect;
  const char* defensive;
  // False unless a row says otherwise, so most rows can leave it out.
  bool counterBlow = false;
};

// Some rows also fix the order of the steps. Rage and charge together give 20 + 50 = 70 and then
// half as much again, 105; the other order would give 80. Results are cut to whole numbers, as 15
// x 150 % gives 22.
const TDmgCase DMG_CASES[] = {
    // Ratings and the roll.
    {"equal ratings hit with maxattack", "Military", [](CVXUnit&, CVXUnit&, TVXDamageConstants&) {}, 0, -20, "none", "none"},
    {"a rating 20 below hits with minattack", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.defensemelee = 20; }, 0, -10, "none", "none"},
    {"further below stays at minattack", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.level = 40; }, 0, -10, "none", "none"},
    {"10 below is halfway", "Military", [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.defensemelee = 10; }, 0, -15,
     "none", "none"},
    {"a piercing class meets defenserange, not defensemelee", "Footman",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) {
       // The two defences differ to tell them apart: 10 puts the roll halfway at 15 and the blow
       // at 22, while 20 would give 10 and a blow of 15.
       t.defensemelee = 20;
       t.defenserange = 10;
     },
     0, -22, "none", "none"},  // 15 x 150 %
    {"a damage type other than slash or pierce meets no defence", "Idler",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) {
       // Either defence would pull the blow down to 10 if it counted. The full 20 shows that
       // neither does.
       t.defensemelee = 20;
       t.defenserange = 20;
     },
     0, -20, "none", "none"},
    {"penetrating ignores the defence", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // Without this flag the defence of 20 set below would bring the blow down to 10.
       a.dwUnitFlags |= UNITSPEC_PENETRATING;
       t.defensemelee = 20;
     },
     0, -20, "none", "none"},
    {"combat skill adds the blows at the target on both sides", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // The attacker rates 5 more and the target 15 more on top of its defence of 10, so the
       // attacker is 20 below and hits with 10. Were the target's blows not counted, it would be
       // just 5 below.
       a.dwUnitFlags |= UNITSPEC_COMBAT_SKILL;
       a.attacks = 5;
       t.dwUnitFlags |= UNITSPEC_COMBAT_SKILL;
       t.attacks = 15;
       t.defensemelee = 10;
     },
     0, -10, "none", "none"},
    {"bloodlust hits with maxattack whatever the ratings", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) {
       t.defensemelee = 20;
       // A global and not one of the constants, so the loop over the cases switches it off after
       // each blow.
       g_BloodlustActive = true;
     },
     0, -20, "none", "none"},
    {"a cursed attacker deals minattack scaled by the bonus", "Footman",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) { a.dwUnitFlags |= UNITFLAG_CURSED; }, 0, -15, "none", "none"},
    {"products run in 64 bits", "Footman",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // 1000000000 x 150 does not fit into 32 bits, though the result after dividing by 100 does.
       // The target's health is raised so that the clamp does not hide the result.
       a.minattack = a.maxattack = 1000000000;
       t.health = t.maxhealth = 2000000000;
     },
     0, -1500000000, "none", "none"},
    // Training.
    {"training: a blow of 3 at a target at its tenth leaves it there", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // The floor is a tenth of the maximum, here 10. The target stands on it already, so nothing
       // of the 3 is taken.
       a.minattack = a.maxattack = 3;
       a.SetTraining(true);
       t.health = 10;
     },
     0, 0, "none", "none"},
    {"training: a target above its tenth stops at it", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.minattack = a.maxattack = 3;
       // Here the target trains and the attacker does not, so one of the two is enough to bring in
       // the floor. From 12 there are 2 left to take.
       t.SetTraining(true);
       t.health = 12;
     },
     0, -2, "none", "none"},
    {"training: a target already below its tenth takes nothing", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.SetTraining(true);
       // Already under the floor of 10. The change must be 0 and not +2, as the floor limits a
       // blow and does not heal.
       t.health = 8;
     },
     0, 0, "none", "none"},
    {"training skips the specialities", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) {
       a.SetTraining(true);
       // The same two flags cost the attacker 50 health and carry both marks' rules in a real
       // fight. Here the plain blow of 20 is left.
       a.dwUnitFlags |= UNITSPEC_RAGE | UNITSPEC_CHARGE;
     },
     0, -20, "none", "none"},
    // Specialities.
    {"spread damage keeps SpreadPerc against a wounded target", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_SPREAD_DAMAGE;
       // At half its health the target takes 15 of the 20, not half of it, because spreadPerc
       // keeps part of the blow from shrinking.
       t.health = 50;
     },
     0, -15, "none", "none"},
    {"rage spends the health above RagePerc", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) { a.dwUnitFlags |= UNITSPEC_RAGE; }, -50, -70, "Rage", "none"},
    {"rage of 5 or less shows no mark", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_RAGE;
       // 55 is 5 above the half that ragePerc leaves. The 5 are spent and added to the blow, but
       // that is too little for the mark.
       a.health = 55;
     },
     -5, -25, "none", "none"},
    {"a charge after ChargeTime adds its bonus", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) { a.dwUnitFlags |= UNITSPEC_CHARGE; }, 0, -30, "Charge", "none"},
    {"a charge mark replaces the rage mark", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) { a.dwUnitFlags |= UNITSPEC_RAGE | UNITSPEC_CHARGE; }, -50, -100,
     "Charge", "none"},  // -105, clamped to the target's health
    {"full armour takes FullArmor off", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.dwUnitFlags |= UNITSPEC_FULL_ARMOR; }, 0, -17, "none", "none"},
    {"MinDamage applies after full armour", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants& k) {
       t.dwUnitFlags |= UNITSPEC_FULL_ARMOR;
       // The armour takes more than the blow has: 20 - 50 is -30, and minDamage lifts that to 4.
       k.fullArmor = 50;
       k.minDamage = 4;
     },
     0, -4, "none", "none"},
    {"a death blow takes all when the blow leaves the target at the threshold", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_DEATH_BLOW;
       // 30 - 20 leaves 10, exactly a tenth of the maximum, and the threshold itself counts.
       t.health = 30;
     },
     0, -30, "DeathBlow", "none"},
    {"no death blow above the threshold", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_DEATH_BLOW;
       // One more health leaves 11, just above the threshold, and the blow stays at 20.
       t.health = 31;
     },
     0, -20, "none", "none"},
    {"spikes return SpikePerc to a melee attacker", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.dwUnitFlags |= UNITSPEC_SPIKE_DAMAGE; }, -4, -20, "none",
     "none"},
    {"spikes spare an attacker with a projectile class", "Archer",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.dwUnitFlags |= UNITSPEC_SPIKE_DAMAGE; }, 0, -20, "none",
     "none"},
    {"a bleeding blow takes BleedingPerc of the maximum", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_BLEEDING;
       // 5 % of 1000 is 50, which stands in place of the 20 and is not added to it. The target's
       // health stays at 100, enough not to clamp the result.
       t.maxhealth = 1000;
     },
     0, -50, "none", "none"},
    {"a bleeding blow at a hero is a plain blow", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_BLEEDING;
       t.maxhealth = 1000;
       // The flag is set through AddFlags and not written into the word, because the cell the unit
       // stands in mirrors it.
       t.AddFlags(MAPOBJ_HERO);
     },
     0, -20, "none", "none"},
    {"a defensive stand takes nothing from the first blow; its effects go", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // No blow dealt yet makes this the first. The stand must cancel the attacker's 50 health
       // spent on rage and its mark too, and the cover's minimum of 2 must not bring damage back.
       a.attacks = 0;
       a.dwUnitFlags |= UNITSPEC_RAGE | UNITSPEC_CHARGE;
       t.dwUnitFlags |= UNITSPEC_DEFENSIVE_STAND | UNITFLAG_PROTECTED;
     },
     0, 0, "none", "DefensiveStand"},
    {"a defensive stand takes the second blow", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.dwUnitFlags |= UNITSPEC_DEFENSIVE_STAND; }, 0, -20, "none",
     "none"},
    {"a vampire blow heals the attacker", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) { a.dwUnitFlags |= UNITSPEC_VAMPIRE_BLOW; }, 5, -20, "none",
     "none"},
    {"trampling adds TramplePerc of the target's counter blow", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.dwUnitFlags |= UNITSPEC_TRAMPLE_DAMAGE; }, -10, -20, "none",
     "none"},
    {"no trampling out of the target's range", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // In range the target would strike back for half of its 20 and cost the attacker 10, as in
       // the row before.
       t.dwUnitFlags |= UNITSPEC_TRAMPLE_DAMAGE;
       t.minrange = 40;  // the attacker stands 28 away
     },
     0, -20, "none", "none"},
    {"the blow takes at most the target's health", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.health = 5; }, 0, -5, "none", "none"},
    {"a counter blow skips death blow, spikes, bleeding and the stand", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       a.dwUnitFlags |= UNITSPEC_DEATH_BLOW | UNITSPEC_BLEEDING;
       a.attacks = 0;
       t.dwUnitFlags |= UNITSPEC_SPIKE_DAMAGE | UNITSPEC_DEFENSIVE_STAND;
       // With 5 health left the result is still -20, so a counter blow is returned without the
       // clamp to the target's health.
       t.health = 5;
     },
     0, -20, "none", "none", true},
    // Cover of mercy.
    {"a protected target keeps CoverOfMercy of the blow", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants&) { t.dwUnitFlags |= UNITFLAG_PROTECTED; }, 0, -5, "none", "none"},
    {"a protected target takes at least 2 of a blow above 2", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants&) {
       // A quarter of 3 is less than 1 and would vanish when cut to a whole number, so the minimum
       // of 2 applies.
       a.minattack = a.maxattack = 3;
       t.dwUnitFlags |= UNITFLAG_PROTECTED;
     },
     0, -2, "none", "none"},
    {"a protected attacker's own loss shrinks too", "Military",
     [](CVXUnit& a, CVXUnit&, TVXDamageConstants&) { a.dwUnitFlags |= UNITSPEC_RAGE | UNITFLAG_PROTECTED; }, -12, -70,
     "Rage", "none"},
    // Values that would heal.
    {"negative attack values never heal", "Military",
     [](CVXUnit& a, CVXUnit& t, TVXDamageConstants& k) {
       a.minattack = -50;
       a.maxattack = -30;
       // At half health there is room to heal, so a positive change would not be hidden by a limit
       // at the maximum.
       t.health = 50;
       k.minDamage = -100;
     },
     0, 0, "none", "none"},
    {"a negative MinDamage after full armour never heals", "Military",
     [](CVXUnit&, CVXUnit& t, TVXDamageConstants& k) {
       t.dwUnitFlags |= UNITSPEC_FULL_ARMOR;
       // 20 - 500 is far below zero and the negative minimum would let -100 through. The result
       // must still end at 0.
       k.fullArmor = 500;
       k.minDamage = -100;
       t.health = 50;
     },
     0, 0, "none", "none"},
};

TEST_F(UnitDamageTest, BlowsFollowRatingsSpecialitiesAndKeys) {
  for (const TDmgCase& c : DMG_CASES) {
    SCOPED_TRACE(c.what);
    CVXUnit* attacker = Fighter(c.attackerClass, 0, {1000, 1000});
    // 60 to the right of the attacker, inside the melee range of both, so the trample row gets its
    // counter blow.
    CVXUnit* target = Fighter("Military", 1, {1060, 1000});
    ASSERT_NE(attacker, nullptr);
    ASSERT_NE(target, nullptr);
    // Set afresh before each setup, as some rows change the constants. The setup gets the global
    // itself, so its changes reach the blow.
    g_DamageConstants = DmgTestConstants();
    c.setup(*attacker, *target, g_DamageConstants);
    const TVXBlow blow = CalcAttackDamage(*attacker, *target, c.counterBlow);
    EXPECT_EQ(blow.attackerChange, c.attackerChange);
    EXPECT_EQ(blow.targetChange, c.targetChange);
    EXPECT_EQ(DmgEffectName(blow.effect), c.effect);
    EXPECT_EQ(DmgEffectName(blow.defensiveEffect), c.defensive);
    // Switched off here for the next row, since the fixture's teardown runs once after all of
    // them.
    g_BloodlustActive = false;
    // Clears the field, so the next pair stands alone at the same two places.
    DestroyObjects();
  }
}

TEST_F(UnitDamageTest, BlowsAtOrFromOtherObjectsStopAfterTheBonus) {
  // A Hall is no unit: it rates 1 whatever its defence, and the
  // specialities, the training floor and the keys take no part.
  CVXUnit* footman = Fighter("Footman", 0, {1000, 1000});
  footman->dwUnitFlags |= UNITSPEC_RAGE | UNITSPEC_CHARGE | UNITSPEC_BLEEDING;
  footman->SetTraining(true);
  CVXScriptObj* hall = Make("Hall", 1, {1200, 1000});
  // Enough health that the clamp cannot shape the result.
  hall->health = hall->maxhealth = 1000;
  // A piercing attacker would meet this defence at a unit and fall to 10, or 15 with the bonus.
  // The 30 expected below shows that it is not asked for here.
  hall->defenserange = 100;
  hall->minattack = 4;
  hall->maxattack = 8;
  // Higher than either blow of this test. If the minimum took part, both results would read -50.
  g_DamageConstants.minDamage = 50;
  TVXBlow blow = CalcAttackDamage(*footman, *hall);
  EXPECT_EQ(blow.targetChange, -30);  // maxattack 20 x 150 %
  EXPECT_EQ(blow.attackerChange, 0);
  EXPECT_EQ(blow.effect, nullptr);
  // As attacker it rates 1 too: 29 below a level-30 footman, minattack.
  footman->level = 30;
  blow = CalcAttackDamage(*hall, *footman);
  // 29 below is past the 20 at which the roll reaches the lowest attack, and the table has no
  // bonus for a hall against a footman.
  EXPECT_EQ(blow.targetChange, -4);
  EXPECT_EQ(blow.attackerChange, 0);
}

TEST_F(UnitDamageTest, TheFirstBlowReadsTheKeysOfTheGame) {
  // Without keys set, the blow reads the game's constants: none here, so
  // every key is 0 and MinDamage 0 lets a fully armoured target take nothing.
  ResetDamageConstants();
  CVXUnit* attacker = Fighter("Military", 0, {1000, 1000});
  CVXUnit* target = Fighter("Military", 1, {1060, 1000});
  // The two flags bring in both steps that read a key: the armour takes 0 off the 20, and the
  // cover then scales it by 0 %.
  target->dwUnitFlags |= UNITSPEC_FULL_ARMOR | UNITFLAG_PROTECTED;
  const TVXBlow blow = CalcAttackDamage(*attacker, *target);
  // ResetDamageConstants left the keys unread, so the blow itself must have read them and set this
  // mark.
  EXPECT_TRUE(g_DamageConstants.loaded);
  EXPECT_EQ(g_DamageConstants.fullArmor, 0);
  EXPECT_EQ(blow.targetChange, -2);  // cover 0 % of 20, at least 2
}

TEST_F(UnitDamageTest, TheShippedConstantsSetEveryDamageKey) {
  // A key missing from the file reads as 0 without a word: the shipped file
  // must name all of them (none of its values is 0).
  CHashIni ini(32, 128);
  // A null result means the file was read. The path starts at the source directory, so the test
  // checks the file in the tree.
  ASSERT_EQ(ini.Load((SourceDir() + "/content/packs/data/data/Const.ini").c_str()), nullptr);
  TVXDamageConstants k;
  LoadDamageConstants(&ini, k);
  EXPECT_TRUE(k.loaded);
  // All twelve keys by hand. A key added to the structure has to be added here too, or its absence
  // from the file would go unnoticed.
  const i32 values[] = {k.deathBlowPerc,   k.spreadPerc,   k.chargeTime, k.chargeBonusPerc,
                        k.spikePerc,       k.tramplePerc,  k.vampireBlowPerc, k.bleedingPerc,
                        k.ragePerc,        k.fullArmor,    k.minDamage,  k.coverOfMercy};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_NE(values[i], 0) << "key " << i;
  // Without a file every key is 0.
  LoadDamageConstants(nullptr, k);
  // The same structure still held the file's values, so a 0 shows that loading without a file
  // overwrites them and does not just leave them.
  EXPECT_EQ(k.minDamage, 0);
  // Having no file counts as loaded too, so a later blow does not try to read the keys again.
  EXPECT_TRUE(k.loaded);
}

// ---------------------------------------------------------------- attack points

// An entity holding the points given and nothing else.
std::unique_ptr<TVXEntityDescFull> DmgPointEntity(std::initializer_list<TVXEntityPoint> points) {
  auto entity = std::make_unique<TVXEntityDescFull>();
  u32 slot = 0;
  for (const TVXEntityPoint& point : points) {
    // The points fill the slots in the order given, which the check on equally close pairs depends
    // on.
    entity->points[slot++] = point;
    // One bit for each kind present: a launch point, kind 3, sets 8. Several points of one kind
    // set the same bit.
    entity->pointTypes |= 1u << point.type;
  }
  entity->pointCount = static_cast<i32>(slot);
  return entity;
}

// The map point of an entity point of an object at pos, as the game draws it.
TPoint DmgExpectedPoint(TPoint pos, i32 dx, i32 dy) {
  // The offsets are in screen pixels, so they are added to the position on screen and the sum is
  // turned back into a map point. Adding them to the map position would give another place.
  const TPoint screen = MapToScreen(g_CurrentMap, pos);
  return ScreenToMap(g_CurrentMap, {screen.x + dx, screen.y + dy});
}

// Lets a test lend made-up entities to classes. The classes hold plain pointers to them, so the
// entities must live until TearDown has taken them away again.
class UnitAttackPointsTest : public UnitDamageTest {
 public:
  void TearDown() override {
    // Must come before the base teardown, while the classes still exist, and before the owned
    // entities are destroyed with the fixture.
    for (const char* name : {"Archer", "Hall"}) classes->FindClass(name)->ResetEntity();
    UnitDamageTest::TearDown();
  }
  void GiveEntity(const char* className, std::unique_ptr<TVXEntityDescFull> entity) {
    CVXScriptClass* scriptClass = classes->FindClass(className);
    scriptClass->entity = entity.get();
    // Marks the entity as already found, so the one set above is the one in use.
    scriptClass->entityResolved = 1;
    // Moving the pointer into the list does not move the entity, so the address given to the class
    // stays valid.
    owned.push_back(std::move(entity));
  }
  // Entities are added and not replaced. The hall gets two in one test, and the first stays alive
  // behind the second.
  std::vector<std::unique_ptr<TVXEntityDescFull>> owned;
};

TEST_F(UnitAttackPointsTest, TheClosestPairOfLaunchAndFirePointsWins) {
  // Launch points (kind 3) of the archer, fire points (kind 4) of the hall;
  // points of other kinds take no part.
  GiveEntity("Archer", DmgPointEntity({{-10, -30, ENTITY_POINT_LAUNCH},
                                       {12, -30, ENTITY_POINT_LAUNCH},
                                       {40, -10, ENTITY_POINT_FIRE}}));
  // The launch point at -90 lies nearer to the archer than the fire point at -50, and the archer's
  // own fire point at 40 nearer to the hall. If the kinds were ignored, those two would win.
  GiveEntity("Hall", DmgPointEntity({{60, -20, ENTITY_POINT_FIRE},
                                     {-50, -20, ENTITY_POINT_FIRE},
                                     {-90, -20, ENTITY_POINT_LAUNCH}}));
  CVXScriptObj* archer = Make("Archer", 0, {800, 800});
  CVXScriptObj* hall = Make("Hall", 1, {1000, 800});
  TPoint from, to;
  FindClosestAttackPoints(*archer, *hall, from, to);
  // The hall stands to the right, so the archer's right-hand launch point and the hall's left-hand
  // fire point make the shortest pair.
  EXPECT_EQ(from, DmgExpectedPoint({800, 800}, 12, -30));
  EXPECT_EQ(to, DmgExpectedPoint({1000, 800}, -50, -20));

  // Without points of its kind an object offers its position.
  CVXScriptObj* idler = Make("Military", 1, {1200, 900});
  FindClosestAttackPoints(*archer, *idler, from, to);
  EXPECT_EQ(from, DmgExpectedPoint({800, 800}, 12, -30));
  // The position is handed over as it stands, without the trip through screen coordinates that
  // entity points take.
  EXPECT_EQ(to, (TPoint{1200, 900}));

  // Of equally close pairs the first stays.
  GiveEntity("Hall", DmgPointEntity({{-30, 0, ENTITY_POINT_FIRE}, {30, 0, ENTITY_POINT_FIRE}}));
  CVXScriptObj* hall2 = Make("Hall", 1, {800, 1400});
  // Straight above the hall, so the two fire points, 30 to the left and 30 to the right, are
  // equally far away.
  CVXScriptObj* above = Make("Military", 0, {800, 1000});
  FindClosestAttackPoints(*above, *hall2, from, to);
  EXPECT_EQ(to, DmgExpectedPoint({800, 1400}, -30, 0));
}

TEST_F(UnitAttackPointsTest, EntityPointsBecomeMapPointsInPlaceClampedToTheView) {
  // An offset of zero, an ordinary one, and one far beyond the view in both directions.
  TPoint points[] = {{0, 0}, {25, -40}, {-5000, -5000}};
  // The offsets in the array are replaced by map points, and each is taken relative to the
  // position 700, 900.
  EntityPointsToMap(points, 3, 700, 900);
  EXPECT_EQ(points[0], DmgExpectedPoint({700, 900}, 0, 0));
  EXPECT_EQ(points[1], DmgExpectedPoint({700, 900}, 25, -40));
  // Far off the view: moved onto its edge, not dropped.
  const TRect view = CVXVisibleManager::ScrollBoundsOf(g_CurrentMap->GetBounds());
  // Both coordinates are too small, so the point ends in the top left corner of the view, turned
  // back into map coordinates.
  EXPECT_EQ(points[2], ScreenToMap(g_CurrentMap, {view.left, view.top}));
  // An unclamped point off the view is refused.
  TPoint out;
  // The same far offset as above, but with clamping off, so the call reports failure instead of
  // moving the point.
  EXPECT_FALSE(EntityPointToMap({700, 900}, -5000, -5000, false, out));
  EXPECT_TRUE(EntityPointToMap({700, 900}, 25, -40, false, out));
  // For a point inside the view the clamp changes nothing, so both ways must give the same result.
  EXPECT_EQ(out, points[1]);
}

}  // namespace
}  // namespace target_test
