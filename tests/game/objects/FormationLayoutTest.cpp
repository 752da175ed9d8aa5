// Formations: the formations file and its drop rules, membership, the
// rebuild's parts, slot geometry (against committed golden slots) and
// assignment, and the bonus of standing in position.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

namespace formlay_test {
namespace {

// The expected slot lines, one per layout case. SlotsMatchTheGoldenLayouts compares its whole text
// with this file and rewrites the file when ZV_UPDATE_GOLDEN is set.
const std::string FORMLAY_GOLDEN = FixtureDir() + "/formations/golden_slots.txt";

// The shapes of the layout cases. Ranks lists its root class first: the
// derived entries still come before it.
constexpr char FORMLAY_SHAPES[] = R"(<shapes>
  <Default Name="Ring"/>
  <FormationClass Name="Ring"><Class Name="FormFoot" CentralBlock="1"/></FormationClass>
  <FormationClass Name="Front3" Width="3" Height="1"><Class Name="FormFoot" FrontLine="1"/></FormationClass>
  <FormationClass Name="Wings"><Class Name="FormFoot" Wings="1"/></FormationClass>
  <FormationClass Name="CentreAndWings"><Class Name="FormFoot" CentralBlock="1" Wings="2"/></FormationClass>
  <FormationClass Name="Mixed" Width="2" Height="1"><Class Name="FormFoot" CentralBlock="1" FrontLine="1" Wings="2"/></FormationClass>
  <FormationClass Name="Ranks" Width="4" Height="1" OffsetFrontLineByY="10" OffsetWingsByX="20" OffsetWingsByY="30">
    <Class Name="FormThing" CentralBlock="1"/>
    <Class Name="FormFoot" FrontLine="1"/>
    <Class Name="FormBow" Wings="1"/>
  </FormationClass>
  <FormationClass Name="Empty"/>
  <FormationClass Name="ZeroWeights">
    <Class Name="FormFoot"/>
    <Class Name="FormThing" FrontLine="1"/>
  </FormationClass>
</shapes>)";

// The script object world with its class registry replaced by one read from the formation
// fixtures, and the global formation table filled from FORMLAY_SHAPES. Units belong to the base
// fixture's world; formations belong to this one and refer to both the units and the shapes in the
// table, which fixes the order of SetUp and TearDown.
class FormLayTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    // The class files must be in the test's own directory before LoadAll is asked for the
    // "formations" folder below.
    std::filesystem::copy(FixtureDir() + "/formations", std::filesystem::path(dir->Path()) / "formations",
                          std::filesystem::copy_options::recursive);
    // The assignment destroys the registry the base fixture made, so g_SCRegistry has to be
    // pointed at the new one before anything looks up a class.
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("formations"), nullptr) << TakeLog();
    // The shapes come after the classes, since LoadText resolves each entry's class name in the
    // registry it is given and drops entries whose class it does not find.
    ASSERT_EQ(g_FormationTable.LoadText(FORMLAY_SHAPES, *classes), nullptr);
    (void)TakeLog();
  }
  void TearDown() override {
    // Formations go first: the destructor still writes to the hero's record, so the hero must be
    // alive, and each formation's shape points into the table that is cleared next.
    formations.clear();
    g_FormationTable.Clear();
    ScriptObjTest::TearDown();
  }

  CVXUnit* Unit(const char* className, TPoint pos = {1000, 1000}) {
    auto* unit = ObjectCast<CVXUnit>(Make(className, 0, pos));
    EXPECT_NE(unit, nullptr) << className;
    return unit;
  }
  // Each formation sits in its own allocation, so a returned reference stays good when a later
  // call makes the vector grow. It ends only when its entry is erased or at TearDown.
  CVXFormObj& Formation(CVXUnit* leader, const char* shapeName, i32 chaos = 0) {
    formations.push_back(std::make_unique<CVXFormObj>(leader, shapeName, 0, chaos));
    return *formations.back();
  }
  // A hero at (1000, 1000) leading units of the classes, rebuilt once.
  CVXFormObj& Army(const char* shapeName, const std::vector<const char*>& members, i32 chaos = 0) {
    // The leader is made before the members, so the last members.size() entries of made are the
    // members in joining order; tests below rely on that to find them. AddUnit only puts a unit on
    // the waiting list, and it is Rebuild that gives out the slots.
    CVXFormObj& formation = Formation(Unit("FormLeader"), shapeName, chaos);
    for (const char* className : members) formation.AddUnit(Unit(className));
    formation.Rebuild();
    return formation;
  }

  std::vector<std::unique_ptr<CVXFormObj>> formations;
};

// "name: radius R | u<member index>(x,y) ..." in UnitList order.
std::string FormLaySlotLine(const char* name, const CVXFormObj& formation, const std::vector<CVXUnit*>& members) {
  std::ostringstream out;
  out << name << ": radius " << formation.radius << " |";
  for (const TVXFormSlot* slot : formation.UnitList) {
    // A unit that is not among members gets the index one past the end: with three members it
    // prints as u3, which no valid line of that case contains.
    const auto at = std::find(members.begin(), members.end(), slot->unit);
    out << " u" << (at - members.begin()) << "(" << slot->orig.x << "," << slot->orig.y << ")";
  }
  return out.str();
}

// ---- the formations file

TEST_F(FormLayTest, TheFileKeepsValidClassesAndDropsFaultyOnes) {
  struct Case {
    const char* name;
    const char* text;
    TErrorId want;
    std::vector<std::string> kept;  // class names in the table
    // The default name the table holds afterwards. It outlives the classes: the case that ends
    // without any class fails, yet still expects "A".
    const char* defaultName;
  };
  // Emptying the table takes the classes read so far but not the default name, so a Default C read
  // before the faulty class still stands for the C that follows it. A Default inside a kept class
  // is ignored, as the Z in the any-depth case shows.
  const Case cases[] = {
      {"the last Default counts; names and tags ignore case",
       R"(<x><default name="A"/><FORMATIONCLASS NAME="A"/><Default Name="B"/><FormationClass Name="B"/></x>)",
       nullptr,
       {"A", "B"},
       "B"},
      {"a class without name empties the table of the classes before it",
       R"(<x><Default Name="C"/><FormationClass Name="A"/><FormationClass Width="2"/><FormationClass Name="C"/></x>)",
       nullptr,
       {"C"},
       "C"},
      {"a class of width 0 or height 0 does the same",
       R"(<x><Default Name="C"/><FormationClass Name="A"/><FormationClass Name="B" Height="0"/><FormationClass Name="C"/></x>)",
       nullptr,
       {"C"},
       "C"},
      {"a negative width is refused like 0",
       R"(<x><Default Name="C"/><FormationClass Name="A"/><FormationClass Name="B" Width="-2"/><FormationClass Name="C"/></x>)",
       nullptr,
       {"C"},
       "C"},
      {"a duplicate name does the same",
       R"(<x><Default Name="C"/><FormationClass Name="A"/><FormationClass Name="B"/><FormationClass Name="A"/><FormationClass Name="C"/></x>)",
       nullptr,
       {"C"},
       "C"},
      {"a dropped class's children are read as outside it",
       R"(<x><FormationClass Name=""><Default Name="A"/><FormationClass Name="A"/></FormationClass></x>)",
       nullptr,
       {"A"},
       "A"},
      {"Default and FormationClass at any depth outside a class",
       R"(<x><a><b><Default Name="A"/></b><FormationClass Name="A"><Default Name="Z"/></FormationClass></a></x>)",
       nullptr,
       {"A"},
       "A"},
      {"names are decoded and compared exactly",
       R"(<x><Default Name="a&amp;b"/><FormationClass Name="a&amp;b"/><FormationClass Name="A&amp;B"/></x>)",
       nullptr,
       {"A&B", "a&b"},
       "a&b"},
      {"no default name empties the table", R"(<x><FormationClass Name="A"/></x>)", ERR_FORM_BADXML, {}, ""},
      {"a table without classes at the end fails",
       R"(<x><Default Name="A"/><FormationClass Name="A"/><FormationClass Name=""/></x>)",
       ERR_FORM_BADXML,
       {},
       "A"},
      {"a syntax error keeps what was read",
       R"(<x><Default Name="A"/><FormationClass Name="A"/><FormationClass Name="B"></x>)",
       ERR_EXPAT_TAG_MISMATCH,
       {"A", "B"},
       "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXFormationTable table;
    EXPECT_EQ(table.LoadText(c.text, *classes), c.want);
    std::vector<std::string> kept;
    // The expected lists are in name order, not file order: the file gives a&b before A&B, but
    // capitals sort before small letters, so A&B comes first.
    for (const auto& entry : table.GetClasses()) kept.push_back(entry.first);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(table.GetDefaultName(), c.defaultName);
  }
  EXPECT_NE(CVXFormationTable().Load("data/no-such-formations.xml", *classes), nullptr);
}

TEST_F(FormLayTest, ClassAttributesTakeDefaultsClampsAndTheLaterDefence) {
  CVXFormationTable table;
  ASSERT_EQ(table.LoadText(R"(<x><Default Name="P"/>
    <FormationClass Name="P"/>
    <FormationClass name="Q" width="3" HEIGHT="2" OffsetFrontLineByY="-5" OffsetWingsByX="7" OffsetWingsByY="x9"
      BonusAttack="2000" BonusDefenceSlash="40" BonusDefence="-3" BonusDefencePierce="15" BonusRange="1000"
      Description="a &lt;b&gt;" Unknown="1"/>
    <FormationClass Name="R" BonusDefencePierce="15" BonusDefence="25"/></x>)",
                           *classes),
            nullptr);
  const TVXFormationClass* p = table.Find("P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Width, 1);
  EXPECT_EQ(p->Height, 1);
  // One sum is enough to check all four bonuses, because each is clamped to 0 or more and none can
  // cancel another.
  EXPECT_EQ(p->BonusAttack + p->BonusDefencePierce + p->BonusDefenceSlash + p->BonusRange, 0);
  // Q's defence attributes are applied in turn: slash becomes 40, BonusDefence then puts -3 in
  // both slash and pierce, and the last one sets pierce to 15. The clamp turns the remaining slash
  // -3 into 0. Offsets are not clamped, so -5 stays, while "x9" does not start with a number and
  // reads as 0.
  const TVXFormationClass* q = table.Find("Q");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Description, "a <b>");
  EXPECT_EQ((std::vector<i32>{q->Width, q->Height, q->OffsetFrontLineByY, q->OffsetWingsByX, q->OffsetWingsByY}),
            (std::vector<i32>{3, 2, -5, 7, 0}));
  // Clamped to 0..1000 after reading; the defence attribute later in the
  // element wins over the one it overwrote.
  EXPECT_EQ((std::vector<i32>{q->BonusAttack, q->BonusDefenceSlash, q->BonusDefencePierce, q->BonusRange}),
            (std::vector<i32>{1000, 0, 15, 1000}));
  const TVXFormationClass* r = table.Find("R");
  ASSERT_NE(r, nullptr);
  // The same rule in the other order: BonusDefence is read last, so its 25 replaces the pierce
  // value 15 and fills the slash defence too.
  EXPECT_EQ(r->BonusDefencePierce, 25);
  EXPECT_EQ(r->BonusDefenceSlash, 25);
  // Only tags and attribute names ignore case. The value of a class name must match exactly, so Q
  // is found and q is not.
  EXPECT_EQ(table.Find("q"), nullptr);
}

TEST_F(FormLayTest, UnitClassEntriesStandMostSpecificFirst) {
  CVXFormationTable table;
  ASSERT_EQ(table.LoadText(R"(<x><Default Name="S"/><FormationClass Name="S">
      <Class Name="FormThing" CentralBlock="1"/>
      <Class Name="FormFoot" FrontLine="1"/>
      <Class Name="FormGhost" Wings="1"/>
      <Class Name="FormSpear" Wings="2" CentralBlock="3"/>
      <Class Name="FormBow" Wings="-1"/>
      <Class FrontLine="4"/>
      <Other Name="FormBow" Wings="1"/>
      <Class Name="FormFoot" FrontLine="9"/>
    </FormationClass></x>)",
                           *classes),
            nullptr);
  const TVXFormationClass* shape = table.Find("S");
  ASSERT_NE(shape, nullptr);
  // An unknown class and a negative weight drop the entry; an entry without
  // a name stays but matches nobody; of two entries for one class the later
  // comes first; another element is no entry.
  std::vector<std::string> order;
  for (const TVXFormationUnitClass& entry : shape->unitClasses) {
    // Each entry is written as class:central/front/wings, with "-" for an entry that has no class.
    // FormSpear, given as Wings 2 and CentralBlock 3, therefore reads FormSpear:3/0/2.
    order.push_back((entry.scriptClass ? entry.scriptClass->name : std::string("-")) + ":" +
                    std::to_string(entry.CentralBlock) + "/" + std::to_string(entry.FrontLine) + "/" +
                    std::to_string(entry.Wings));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"FormSpear:3/0/2", "FormFoot:0/9/0", "FormFoot:0/1/0", "FormThing:1/0/0",
                                             "-:0/4/0"}));
  // The search takes the first entry whose class is the unit's own or one of its bases, which is
  // why the order above matters. FormPike has no entry and meets the later FormFoot one (9) before
  // the earlier (1). FormBow's own entry was dropped for its negative weight, so it falls through
  // to FormThing.
  EXPECT_EQ(shape->FindUnitClass(classes->FindClass("FormPike"))->FrontLine, 9);
  EXPECT_EQ(shape->FindUnitClass(classes->FindClass("FormSpear"))->CentralBlock, 3);
  EXPECT_EQ(shape->FindUnitClass(classes->FindClass("FormBow"))->CentralBlock, 1);
}

// ---- layout

TEST_F(FormLayTest, SlotsMatchTheGoldenLayouts) {
  struct Case {
    const char* name;
    const char* shape;
    std::vector<const char*> members;
    i32 chaos;
  };
  const std::vector<const char*> nine(9, "FormFoot"), five(5, "FormFoot"), ten(10, "FormFoot"), six(6, "FormFoot");
  // A wing weight is shared by the left and the right wing, so the ten units of "wings of five"
  // make five on each side. The Ranks case mixes classes with entries of their own, classes
  // covered by a base's entry and all three offsets.
  const Case cases[] = {
      {"ring of nine", "Ring", nine, 0},
      {"one central unit beside wings", "CentreAndWings", {"FormFoot", "FormFoot", "FormFoot"}, 0},
      {"front line of five in 3 x 2", "Front3", five, 0},
      {"wings of five", "Wings", ten, 0},
      {"weights 1 1 2 over six", "Mixed", six, 0},
      {"classes, priorities and offsets",
       "Ranks",
       {"FormPike", "FormBow", "FormSpear", "FormWide", "FormFoot", "FormLoner", "FormBow", "FormSpear", "FormPike",
        "FormBow"},
       0},
      {"chaos 6", "Ring", five, 6},
  };
  std::string got;
  for (const Case& c : cases) {
    CVXFormObj& formation = Army(c.shape, c.members, c.chaos);
    std::vector<CVXUnit*> members;
    for (const TVXFormSlot* slot : formation.UnitList) members.push_back(slot->unit);
    // Member indices follow the joining order: every unit joined once, in order.
    std::vector<CVXUnit*> joined;
    for (size_t i = 0; i < c.members.size(); ++i) {
      // Counted from the end of made, because units of the earlier cases are still in it: with 14
      // entries and 3 members, i = 0 gives entry 11, the first to join.
      joined.push_back(ObjectCast<CVXUnit>(made[made.size() - c.members.size() + i].second));
    }
    got += FormLaySlotLine(c.name, formation, joined) + "\n";
  }
  // The write comes before the read, and the temporary stream closes at the end of the statement,
  // so an update run compares against the text it has just written. Binary mode on both sides
  // keeps line ends the same on every platform.
  if (std::getenv("ZV_UPDATE_GOLDEN")) std::ofstream(FORMLAY_GOLDEN, std::ios::binary) << got;
  std::ifstream in(FORMLAY_GOLDEN, std::ios::binary);
  ASSERT_TRUE(in) << FORMLAY_GOLDEN;
  std::ostringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

TEST_F(FormLayTest, TheRebuildDrawsTwicePerSlotAndKeepsTheLayoutsPromises) {
  // Chaos 0 still draws Range(0, 0) twice per slot, in slot order.
  game->draws.clear();
  CVXFormObj& ring = Army("Ring", std::vector<const char*>(9, "FormFoot"));
  // Nine slots at two draws each make 18. The whole list is compared, so a draw added or lost
  // anywhere in Army, even while making the units, would show here.
  EXPECT_EQ(game->draws, (std::vector<std::pair<i32, i32>>(18, {0, 0})));
  // Nine fill the first ring (half-size 40 + 16) and start the second with
  // one straight ahead; the radius is the corner's distance.
  ASSERT_EQ(ring.UnitList.size(), 9u);
  EXPECT_EQ(ring.UnitList.back()->orig, (TPoint{0, -72}));
  // The corner of the first ring lies at (56, 56), and the root of 56 x 56 x 2 is 79 after the
  // fraction is cut. That is further out than the ninth unit at 72, so the second ring does not
  // raise the radius.
  EXPECT_EQ(ring.radius, 79);
  EXPECT_EQ(ring.GetRadius(), 79);
  EXPECT_EQ(ring.units_alive, 9);
  EXPECT_EQ(ring.rebuild_flag, 0);
  // The rebuild has settled its own request, but it leaves one for matching units to slots by
  // nearness, which UpdateReassign carries out and clears.
  EXPECT_EQ(ring.reassign_flag, 1);
  for (const TVXFormSlot* slot : ring.UnitList) {
    ASSERT_NE(slot->unit, nullptr);
    // The unit owns its record through FormSlot and UnitList only points to it, so the two must
    // name each other; a mismatch would leave the list with a record that can vanish.
    EXPECT_EQ(slot->unit->FormSlot.get(), slot);
    EXPECT_EQ(slot->formation, &ring);
    EXPECT_EQ(slot->sample, (TPoint{0, 0}));
  }
  // Front line of five, Width 3 Height 1: 3 x 2, the outer row the middle
  // unit and a pair at the leader's half-width, the inner row one pair.
  CVXFormObj& front = Army("Front3", std::vector<const char*>(5, "FormFoot"));
  std::vector<TPoint> frontSlots;
  for (const TVXFormSlot* slot : front.UnitList) frontSlots.push_back(slot->orig);
  // The leader's half-size is 40 and the spacing 16: the inner row stands at 40 + 16 = 56 and the
  // outer at 40 + 32 = 72. The outer row is filled first.
  EXPECT_EQ(frontSlots, (std::vector<TPoint>{{0, -72}, {-40, -72}, {40, -72}, {-40, -56}, {40, -56}}));
  // Weights 1, 1, 2: parts in the order central, front, left, right,
  // central, front (ties to the lower part). Three units: one each in the
  // block (0, -l), the front line and the left wing; six: two each in the
  // block (beside the leader, as a front line follows) and the front line,
  // one per wing.
  struct Spread {
    size_t count;
    std::vector<TPoint> want;
  };
  const Spread spreads[] = {
      {3, {{0, -56}, {0, -72}, {-56, -72}}},
      {6, {{-56, 0}, {56, 0}, {-56, -56}, {56, -56}, {-72, -56}, {72, -56}}},
  };
  // With three units the block's one stands ahead at 56 and pushes the front line out to 72. With
  // six the block stands beside the leader, so the front line stays at 56, while the wings move
  // sideways from 56 to 72 to clear the wider front.
  for (const Spread& spread : spreads) {
    CVXFormObj& mixed = Army("Mixed", std::vector<const char*>(spread.count, "FormFoot"));
    std::vector<TPoint> got;
    for (const TVXFormSlot* slot : mixed.UnitList) got.push_back(slot->orig);
    EXPECT_EQ(got, spread.want) << spread.count;
  }
}

TEST_F(FormLayTest, ShapesThatPlaceNobodyLeaveUnitsWithoutSlots) {
  struct Case {
    const char* name;
    const char* shape;
    std::vector<const char*> members;
    size_t placed;
  };
  const Case cases[] = {
      {"a shape without entries", "Empty", {"FormFoot", "FormBow"}, 0},
      {"a name the table lacks (no shape)", "NoSuchShape", {"FormFoot"}, 0},
      {"a class no entry covers", "Ring", {"FormFoot", "FormBow", "FormFoot"}, 2},
      // The all-zero entry is passed over: its units follow the next entry.
      {"an entry of zero weights", "ZeroWeights", {"FormFoot", "FormSpear"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXFormObj& formation = Army(c.shape, c.members);
    EXPECT_EQ(formation.UnitList.size(), c.placed);
    EXPECT_EQ(formation.units_alive, static_cast<i32>(c.placed));
    // The waiting list is emptied even of units that got no slot: they are not kept back for the
    // next rebuild.
    EXPECT_TRUE(formation.UnitCacheList.empty());
    size_t withSlot = 0;
    for (size_t i = 0; i < c.members.size(); ++i) {
      const auto* unit = ObjectCast<CVXUnit>(made[made.size() - c.members.size() + i].second);
      if (unit->FormSlot) ++withSlot;
    }
    EXPECT_EQ(withSlot, c.placed);
    if (c.placed == 0) {
      EXPECT_EQ(formation.radius, 0);
      EXPECT_EQ(formation.GetRadius(), 40);  // the leader's class radius
    }
  }
  // The zero-weight entry's units stand in the front line of the root entry.
  EXPECT_LT(formations.back()->UnitList.front()->orig.y, -40);
}

TEST_F(FormLayTest, AbsurdSizesWrapToThirtyTwoBitsInsteadOfOverflowing) {
  // Loaded before any formation is made, because a formation's shape points into this table.
  ASSERT_EQ(g_FormationTable.LoadText(R"(<x><Default Name="Far"/><FormationClass Name="Far" Width="2147483647"
      OffsetFrontLineByY="2147483647" OffsetWingsByX="2147483647"><Class Name="FormFoot" FrontLine="1" Wings="1"/>
      </FormationClass></x>)",
                                      *classes),
            nullptr);
  // One unit each in the front line, the left and the right wing; the
  // front-line edge lies at 40 + 2147483647, one spacing (16) further out.
  CVXFormObj& far = Army("Far", {"FormFoot", "FormFoot", "FormFoot"});
  // The sum is made in 64 bits and cut to its low 32 through unsigned types, since overflow in a
  // signed 32-bit sum would be undefined. For the front line, -(40 + 2147483647 + 16) is
  // -2147483703, which wraps to 2147483593.
  auto wrap = [](i64 value) { return static_cast<i32>(static_cast<u32>(static_cast<u64>(value))); };
  const i64 edge = 40 + i64{2147483647};
  std::vector<TPoint> got;
  for (const TVXFormSlot* slot : far.UnitList) got.push_back(slot->orig);
  EXPECT_EQ(got, (std::vector<TPoint>{{0, wrap(-(edge + 16))},
                                      {wrap(-(40 + i64{2147483647}) - 16), wrap(-(edge + 16))},
                                      {wrap(40 + i64{2147483647} + 16), wrap(-(edge + 16))}}));
}

// ---- membership

TEST_F(FormLayTest, UnitsJoinAndLeave) {
  CVXUnit* hero = Unit("FormLeader", {500, 600});
  hero->SetDirection(3, -4);
  CVXFormObj& formation = Formation(hero, "Ring");
  EXPECT_EQ(formation.shape, g_FormationTable.Find("Ring"));
  ASSERT_TRUE(hero->FormSlot);
  EXPECT_EQ(hero->FormSlot->orig, (TPoint{0, 0}));
  EXPECT_EQ(hero->FormSlot->formation, &formation);
  // The constructor takes its direction from the hero, so SetDirection has to come first. The
  // check uses what the hero reports, not (3, -4), and so does not depend on how a direction is
  // stored.
  EXPECT_EQ((TPoint{formation.sample_dir_x, formation.sample_dir_y}), hero->GetDirection());
  EXPECT_EQ(g_FormationList.back(), &formation);
  EXPECT_EQ(formation.GetPos(), (TPoint{500, 600}));
  EXPECT_EQ(formation.GetLeader(), hero);

  CVXUnit* a = Unit("FormFoot");
  CVXUnit* b = Unit("FormFoot");
  CVXUnit* c = Unit("FormFoot");
  // Set by hand so that the reset can be seen. The slowest unit is remembered between calls, and a
  // newcomer could be slower, so AddUnit has to forget it.
  formation.minunit = a;
  formation.AddUnit(a);
  EXPECT_EQ(formation.minunit, nullptr);
  formation.AddUnit(b);
  formation.Rebuild();
  formation.AddUnit(c);
  EXPECT_EQ(formation.UnitCacheList, (std::vector<CVXUnit*>{c}));
  EXPECT_EQ(formation.rebuild_flag, 1);

  // Taking out a waiting unit leaves the counters; a placed one counts as died.
  formation.RemoveUnit(c);
  EXPECT_TRUE(formation.UnitCacheList.empty());
  EXPECT_EQ(formation.units_alive, 2);
  EXPECT_EQ(formation.units_died, 0);
  // The path and maxunit are set up only to be cleared: a unit that leaves must not go on along
  // its path, nor stay behind as the formation's fastest.
  a->SetPath(new CVXPathRetry(a));
  formation.maxunit = a;
  formation.RemoveUnit(a);
  EXPECT_EQ(formation.units_alive, 1);
  EXPECT_EQ(formation.units_died, 1);
  EXPECT_FALSE(a->FormSlot);
  EXPECT_EQ(a->path, nullptr);
  EXPECT_EQ(formation.maxunit, nullptr);
  EXPECT_EQ(formation.UnitList.size(), 1u);
  // Null is ignored. The count of died units is 2 further down, which is just the two placed units
  // that left.
  formation.RemoveUnit(nullptr);

  // Joining another hero's formation leaves the first one.
  CVXFormObj& other = Formation(Unit("FormLeader"), "Front3");
  // A unit has one record, so joining here takes it out of the first formation, where it counts as
  // died. Until the rebuild below it only waits in the new one.
  other.AddUnit(b);
  EXPECT_TRUE(formation.UnitList.empty());
  EXPECT_EQ(formation.units_died, 2);
  EXPECT_EQ(other.UnitCacheList, (std::vector<CVXUnit*>{b}));
  other.Rebuild();
  EXPECT_EQ(b->FormSlot->formation, &other);

  // A rebuild without members has radius 0; the radius is the leader's then.
  formation.Rebuild();
  EXPECT_EQ(formation.radius, 0);
  EXPECT_EQ(formation.GetRadius(), 40);
  // A change of shape moves nobody by itself; it only raises the flag that asks for a rebuild.
  formation.SetShapeClass("Front3");
  EXPECT_EQ(formation.shape, g_FormationTable.Find("Front3"));
  EXPECT_EQ(formation.rebuild_flag, 1);

  // The destructor leaves the list and the hero's record names no formation.
  CVXFormObj* gone = formations.front().get();
  formations.erase(formations.begin());
  EXPECT_EQ(std::find(g_FormationList.begin(), g_FormationList.end(), gone), g_FormationList.end());
  EXPECT_EQ(hero->FormSlot->formation, nullptr);
}

TEST_F(FormLayTest, AUnitJoiningTwiceTakesOneSlot) {
  CVXFormObj& formation = Formation(Unit("FormLeader"), "Ring");
  CVXUnit* twice = Unit("FormFoot");
  formation.AddUnit(twice);
  formation.AddUnit(twice);
  formation.Rebuild();
  // A second slot for the same unit would replace the record in FormSlot and so destroy the first
  // one, while UnitList still pointed to it.
  ASSERT_EQ(formation.UnitList.size(), 1u);
  EXPECT_EQ(formation.UnitList[0]->unit, twice);
  EXPECT_EQ(twice->FormSlot.get(), formation.UnitList[0]);
  EXPECT_EQ(formation.units_alive, 1);
}

TEST_F(FormLayTest, AssignmentMatchesEachClassByNearnessAfterTheShift) {
  CVXFormObj& formation = Formation(Unit("FormLeader"), "Ring");
  CVXUnit* foot1 = Unit("FormFoot", {100, 100});
  CVXUnit* bow = Unit("FormBow", {100, 100});
  CVXUnit* foot2 = Unit("FormFoot", {300, 100});
  // A record starts without a unit or an owner. AssignByClass hands it to the FormSlot of the unit
  // it matches, so whatever stays unmatched has to be deleted by the test.
  auto record = [&](const char* className, TPoint sample) {
    auto* slot = new TVXFormSlot;
    slot->unitClass = classes->FindClass(className);
    slot->sample = sample;
    return slot;
  };
  // The units are moved by b - a = (1000, 0): foot1 lands at (1100, 100),
  // foot2 at (1300, 100). A bow record is nearer to foot1 but of another class.
  std::vector<TVXFormSlot*> slots = {record("FormFoot", {1290, 100}), record("FormBow", {1100, 100}),
                                     record("FormFoot", {1120, 100}), record("FormFoot", {5000, 5000})};
  // After the shift foot1 is 20 from slots[2] and 190 from slots[0]; foot2 is 10 from slots[0] and
  // 180 from slots[2]. With four records for three units, the one at (5000, 5000) is left over.
  formation.AssignByClass({foot1, bow, foot2}, {0, 0}, slots, {1000, 0});
  EXPECT_EQ(slots[2]->unit, foot1);
  EXPECT_EQ(slots[0]->unit, foot2);
  EXPECT_EQ(slots[1]->unit, bow);
  EXPECT_EQ(slots[3]->unit, nullptr);
  EXPECT_EQ(foot1->FormSlot.get(), slots[2]);
  delete slots[3];
  // Equal distances: the earlier record wins.
  for (CVXUnit* unit : {foot1, foot2, bow}) (void)unit->FormSlot.release();
  // The units gave up their records without deleting them, so the same ones can be matched again.
  std::vector<TVXFormSlot*> tie = {slots[0], slots[2]};
  slots[0]->sample = {200, 0};
  slots[2]->sample = {0, 200};
  slots[0]->unit = slots[2]->unit = nullptr;
  // Both centres are the same, so nothing is shifted. From (100, 100) the records at (200, 0) and
  // (0, 200) are each 100 off on both axes, an exact tie.
  formation.AssignByClass({foot1}, {100, 100}, tie, {100, 100});
  EXPECT_EQ(slots[0]->unit, foot1);
  // slots[0] belongs to foot1 again and goes with it. The other two have had no owner since the
  // release.
  delete slots[1];
  delete slots[2];
}

// ---- standing in position

TEST_F(FormLayTest, StandingInPositionGivesTheFormationsBonuses) {
  ASSERT_EQ(g_FormationTable.LoadText(R"(<x><Default Name="Guard"/><FormationClass Name="Guard" BonusAttack="4"
      BonusDefenceSlash="50" BonusDefencePierce="25" BonusRange="30"><Class Name="FormFoot" CentralBlock="1"/>
      </FormationClass></x>)",
                                      *classes),
            nullptr);
  CVXUnit* hero = Unit("FormLeader");
  hero->AddFlags(MAPOBJ_HERO);
  Formation(hero, "Guard");
  CVXUnit* member = Unit("FormFoot");
  // The member is never added to the formation: its hero's handle alone leads it to the bonuses,
  // which is also why the outsider gets none.
  member->hero = hero->handle;
  CVXUnit* outsider = Unit("FormFoot");
  struct Case {
    const char* name;
    CVXUnit* unit;
    const char* method;
    std::vector<i32> want;  // attack rating, slash and pierce defence, range
  };
  // Without bonuses the values are 0, 10, 20 and 50. The attack bonus is added as it is (0 + 4);
  // the others are percentages: 10 + 50% = 15, 20 + 25% = 25 and 50 + 30% = 65.
  const Case cases[] = {
      {"the hero in position", hero, "stand_position", {4, 15, 25, 65}},
      {"a member in position", member, "stand_position", {4, 15, 25, 65}},
      {"a member doing something else", member, "idle", {0, 10, 20, 50}},
      {"a unit without hero", outsider, "stand_position", {0, 10, 20, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.unit->method = c.method;
    // The recalculation starts from the class values each time and does not build on the last
    // result, so the member that had 15 in the second case is back at 10 in the third.
    c.unit->RecalcAttributes();
    EXPECT_EQ((std::vector<i32>{c.unit->attackRating, c.unit->defensemelee, c.unit->defenserange, c.unit->range}),
              c.want);
  }
}

}  // namespace
}  // namespace formlay_test
