// Sacrifices: the fair shares of a consumption with the rotating remainder,
// the druid list and its pruning, the safe forms of a consumption, the mist,
// the cover of mercy, destruction, the Sacrifice script functions and the
// saved form.

#include <string>
#include <vector>

#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXSacrifice.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/UnitKinds.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"
#include "tests/game/objects/UnitKindsFixture.h"

using namespace scriptobj_test;
using namespace unitkinds_test;

// The building tests' world with the unit kinds' classes and the
// sacrifices of tests/fixtures/sacrifices: "UkAltar" (a sacrifice, its mist
// reaches 300; the order "consume" waits 1000, takes 60 and marks what it
// got), "Hide" (the invisibility sacrifice) and "UkMercy" (the cover of
// mercy, radius 300). "SacrificeThroughput" is 50.
class SacrificeTest : public bldg_test::BldgTest {
 public:
  // Hands the Sacrifice and Druid script bindings to the base fixture, since the scripts run in
  // these tests call functions of both types.
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return {&RegisterSacrificeBindings, &RegisterDruidBindings};
  }
  // A fatal assertion in the base only returns from the base's own function, so the failure is
  // asked for here before classes are loaded into a half-made world.
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    LoadMoreClasses(*this, "unitkinds");
    LoadMoreClasses(*this, "sacrifices");
    seams = std::make_unique<TUnitKindsSeams>();
  }
  // The objects are destroyed while the seams and the base's world still stand, and only then are
  // those two taken down. The ghost constants are global, so they are put back to their defaults
  // to keep one test's values out of the next.
  void TearDown() override {
    DestroyObjects();
    seams.reset();
    BldgTest::TearDown();
    g_GhostConstants = {};
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A class that is
  // not a sacrifice is therefore reported here, and the caller still gets the null.
  CVXSacrifice* Altar(const char* className = "UkAltar", i32 owner = 0, TPoint pos = {1000, 1000}) {
    auto* altar = ObjectCast<CVXSacrifice>(Make(className, owner, pos));
    EXPECT_NE(altar, nullptr) << className;
    return altar;
  }
  // A druid (maximum health 100, so its tenth is 10) at the health given.
  CVXDruid* Druid(i32 health, i32 owner = 0, TPoint pos = {1200, 1000}) {
    auto* druid = ObjectCast<CVXDruid>(Make("UkDruid", owner, pos));
    EXPECT_NE(druid, nullptr);
    // Written straight into the field after the object is made, so the test chooses the health and
    // the class keeps its maximum of 100.
    druid->health = health;
    return druid;
  }
  CVXUnit* Unit(const char* className, i32 owner, TPoint pos) {
    auto* unit = ObjectCast<CVXUnit>(Make(className, owner, pos));
    EXPECT_NE(unit, nullptr) << className;
    return unit;
  }

  std::unique_ptr<TUnitKindsSeams> seams;
};

// Checks the sharing arithmetic on plain numbers, with no objects. The wanted pairs are (index
// into `above`, share), the poorest first, and a druid whose share is 0 is left out. In the first
// row an even split of 60 would be 20 each; the third can give only 8, so the remaining 52 is
// split into 26 and 26.
TEST_F(SacrificeTest, SharesTable) {
  using TShares = std::vector<TVXSacrificeShare>;
  struct Case {
    const char* name;
    // What each druid can give, that is its health above a tenth of its maximum, in list order.
    std::vector<i64> above;
    // `cap` is the most one druid may give. `count` is the number of the consumption, 1 for the
    // first, and decides who gets the remainder: among three druids 1 picks index 2, 2 picks index
    // 1 and 3 picks index 0.
    i64 amount, cap, count;
    TShares want;
  };
  const Case cases[] = {
      {"a poor druid gives all it has, the others make up for it", {50, 50, 8}, 60, 40, 1,
       {{2, 8}, {0, 26}, {1, 26}}},
      {"the remainder goes to the third on the first consumption", {100, 100, 100}, 10, 100, 1,
       {{0, 3}, {1, 3}, {2, 4}}},
      {"to the second on the next", {100, 100, 100}, 10, 100, 2, {{0, 3}, {1, 4}, {2, 3}}},
      {"to the first on the one after", {100, 100, 100}, 10, 100, 3, {{0, 4}, {1, 3}, {2, 3}}},
      {"a poor druid and a remainder together", {2, 100, 100}, 11, 100, 1, {{0, 2}, {1, 4}, {2, 5}}},
      {"the cap holds every druid back", {100, 100}, 100, 30, 1, {{0, 30}, {1, 30}}},
      {"more is asked than all can give", {5, 7}, 100, 40, 1, {{0, 5}, {1, 7}}},
      {"one druid", {10}, 60, 40, 1, {{0, 10}}},
      {"less than one point each: the remainder alone", {100, 100, 100}, 1, 100, 1, {{2, 1}}},
      {"a cap of 0 takes nothing", {100, 100}, 10, 0, 1, {}},
      {"nothing asked", {100}, 0, 40, 1, {}},
      {"a negative amount takes nothing", {100}, -20, 40, 1, {}},
      {"no druids", {}, 60, 40, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SacrificeShares(c.above, c.amount, c.cap, c.count), c.want);
  }
}

// Follows the first row of the shares table through real druids. With a tenth of 10, healths of
// 60, 60 and 18 leave 50, 50 and 8 to give.
TEST_F(SacrificeTest, ConsumeSharesFairlyAmongTheDruids) {
  CVXSacrifice* altar = Altar();
  CVXDruid* a = Druid(60, 0);
  // Owned by another player than the altar, which shows that the list takes such druids and that
  // the gift is counted for the druid's owner.
  CVXDruid* b = Druid(60, 3);
  CVXDruid* poor = Druid(18, 0);
  // The time lies far ahead, so in this test a druid can be released only because of its health.
  for (CVXDruid* druid : {a, b, poor}) ASSERT_TRUE(altar->AddDruid(*druid, 100000));
  // Throughput 50 over 800: no druid gives more than 40.
  EXPECT_EQ(altar->Consume(60, 800), 60);
  // 60 - 26 = 34 for the two rich druids, and 18 - 8 = 10 for the poor one, which stops exactly at
  // its tenth.
  EXPECT_EQ(a->health, 34);
  EXPECT_EQ(b->health, 34);
  EXPECT_EQ(poor->health, 10);
  using TGift = CUnitKindsStats::TGift;
  // Each gift is (owner of the druid, amount), recorded in the order of the shares: the poorest
  // first, then the two equal ones in list order.
  EXPECT_EQ(seams->stats.gifts, (std::vector<TGift>{{0, 8}, {0, 26}, {3, 26}}));
  EXPECT_EQ(altar->consumecount, 1);
  // At a tenth of its maximum the poor druid is released by the next one.
  EXPECT_EQ(altar->Consume(2, 800), 2);
  EXPECT_EQ(poor->sacrifice_handle, HANDLE_NONE);
  EXPECT_EQ(altar->Entries().size(), 2u);
  EXPECT_EQ(poor->health, 10);
}

// Four consumptions of 10 among three equal druids: each gives 3 and one point is left over. The
// turn moves from the last druid to the first and then starts again, so the fourth row equals the
// first.
TEST_F(SacrificeTest, TheRemainderRotates3_3_4) {
  CVXSacrifice* altar = Altar();
  std::vector<CVXDruid*> druids = {Druid(100), Druid(100), Druid(100)};
  for (CVXDruid* druid : druids) ASSERT_TRUE(altar->AddDruid(*druid, 100000));
  const std::vector<std::vector<i32>> given = {{3, 3, 4}, {3, 4, 3}, {4, 3, 3}, {3, 3, 4}};
  for (const std::vector<i32>& want : given) {
    // Healths are read afresh before each consumption, because the rows give what one consumption
    // takes and not the running total.
    std::vector<i32> before;
    for (CVXDruid* druid : druids) before.push_back(druid->health);
    // Throughput 50 over 1000: a cap of 50, below what each has above its
    // tenth, so the three stay in one bucket in list order.
    EXPECT_EQ(altar->Consume(10, 1000), 10);
    for (size_t i = 0; i < druids.size(); ++i) EXPECT_EQ(before[i] - druids[i]->health, want[i]) << i;
  }
}

// Finds both edges of the pruning. A druid stays while its time is not earlier than now, so a time
// equal to now still counts, and while its health is above a tenth of its maximum: 11 of 100
// stays, 10 goes.
TEST_F(SacrificeTest, PruningReleasesDruidsTable) {
  struct Case {
    const char* name;
    i32 health;
    i32 duration;  // committed until the current time plus this
    i32 later;     // the consumption comes this much later
    bool kept;
  };
  const Case cases[] = {
      {"committed for 0 and consumed later", 80, 0, 1, false},
      {"committed for 0 and consumed at once", 80, 0, 0, true},
      {"the time not yet over", 80, 500, 400, true},
      {"at a tenth of the maximum", 10, 5000, 0, false},
      {"just above a tenth", 11, 5000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without the altar and druid of the row before, so only its own pair takes
    // part.
    DestroyObjects();
    CVXSacrifice* altar = Altar();
    CVXDruid* druid = Druid(c.health);
    // The list stores an absolute end time, so the row's duration is added to the altar's clock.
    ASSERT_TRUE(altar->AddDruid(*druid, altar->NowTime() + c.duration));
    // Moves the clock on between the commitment and the consumption; with `later` at 0 both happen
    // at the same time.
    RunTo(Now() + static_cast<u32>(c.later));
    // Asks for a single point, so the druid at 11 can pay in full and ends at its tenth.
    const i32 taken = altar->Consume(1, 1000);
    EXPECT_EQ(taken, c.kept ? 1 : 0);
    // `empty` tells that the consumption found no druid left after the pruning, and the druid's
    // own back reference must agree with that.
    EXPECT_EQ(altar->empty, c.kept ? 0 : 1);
    EXPECT_EQ(druid->sacrifice_handle, c.kept ? altar->handle : HANDLE_NONE);
    EXPECT_EQ(druid->health, c.health - taken);
  }
}

// A druid belongs to one sacrifice at a time, and the list entry and the druid's
// `sacrifice_handle` must change together. The steps build on each other, so their order matters.
TEST_F(SacrificeTest, DruidsMoveBetweenSacrificesAndLeave) {
  CVXSacrifice* first = Altar();
  CVXSacrifice* second = Altar("UkAltar", 0, {1500, 1500});
  CVXDruid* druid = Druid(80);
  CVXDruid* other = Druid(80);
  ASSERT_TRUE(first->AddDruid(*druid, 100));
  ASSERT_TRUE(first->AddDruid(*other, 100));
  // Joining the second altar takes the druid off the first one's list with no call to RemoveDruid.
  ASSERT_TRUE(second->AddDruid(*druid, 200));
  EXPECT_EQ(first->Entries(), (std::vector<TVXSacrificeEntry>{{other->handle, 100}}));
  EXPECT_EQ(druid->sacrifice_handle, second->handle);
  // Committed again: the time is replaced, the place kept.
  ASSERT_TRUE(first->AddDruid(*other, 900));
  // Brings the druid back from the second altar. It is appended behind `other`, which makes the
  // next line a real check that a renewed commitment keeps its place in front.
  ASSERT_TRUE(first->AddDruid(*druid, 300));
  ASSERT_TRUE(first->AddDruid(*other, 950));
  EXPECT_EQ(first->Entries(), (std::vector<TVXSacrificeEntry>{{other->handle, 950}, {druid->handle, 300}}));
  EXPECT_TRUE(second->Entries().empty());
  // `other` is listed at the first altar, so a removal asked of the second must not clear its back
  // reference.
  second->RemoveDruid(*other);  // not listed there: nothing changes
  EXPECT_EQ(other->sacrifice_handle, first->handle);
  first->RemoveDruid(*other);
  EXPECT_EQ(other->sacrifice_handle, HANDLE_NONE);
  EXPECT_EQ(first->Entries(), (std::vector<TVXSacrificeEntry>{{druid->handle, 300}}));
  // A druid that goes leaves the list at the next pruning; a sacrifice that
  // goes releases its druids.
  const THandle otherHandle = other->handle;
  ASSERT_TRUE(first->AddDruid(*other, 300));
  delete other;
  ASSERT_EQ(HandleGet(otherHandle), nullptr);
  // Deleting the druid leaves a dead entry behind. The pruning drops that one, and the entry of
  // `druid` is what remains.
  first->Prune(0);
  EXPECT_EQ(first->Entries().size(), 1u);
  delete first;
  EXPECT_EQ(druid->sacrifice_handle, HANDLE_NONE);
}

// Taking a negative share would add health: -30 from a druid at 80 would leave it at 110. Each row
// makes the amount or the cap zero or negative and expects nothing to be taken.
TEST_F(SacrificeTest, AConsumptionNeverHeals) {
  CVXSacrifice* altar = Altar();
  CVXDruid* druid = Druid(80);
  ASSERT_TRUE(altar->AddDruid(*druid, 100000));
  struct Case {
    const char* name;
    i32 amount, time, throughput;
  };
  const Case cases[] = {
      {"a negative amount", -30, 1000, 50},
      {"a negative time", 30, -1000, 50},
      {"a cap of 0 (50 x 19 / 1000)", 30, 19, 50},
      {"a throughput of 0", 30, 1000, 0},
      {"a negative throughput", 30, 1000, -50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One altar and one druid serve all rows, with the throughput of the class overwritten for
    // each. This works because no row may change the druid.
    altar->throughput = c.throughput;
    EXPECT_EQ(altar->Consume(c.amount, c.time), 0);
    EXPECT_EQ(druid->health, 80);
  }
  // Nothing taken also means nothing reported: no gift of 0 reaches the statistics. The druid
  // stays committed, since a consumption of nothing is no reason to release it.
  EXPECT_TRUE(seams->stats.gifts.empty());
  EXPECT_EQ(druid->sacrifice_handle, altar->handle);
}

// `damage_magic` names the one magic that may hurt a unit. The mist claims units that are free or
// bound to something that no longer exists, and leaves alone those held by another living magic.
TEST_F(SacrificeTest, TheMistHurtsFriendAndFoeUnlessAnotherMagicHoldsThem) {
  CVXSacrifice* altar = Altar("UkAltar", 0, {1000, 1000});
  // Stands far outside the mist's reach of 300, so it only serves as the living magic that holds
  // `haunted`.
  CVXGhost* ghost = ObjectCast<CVXGhost>(Make("UkGhost", 1, {100, 1800}));
  ASSERT_NE(ghost, nullptr);
  CVXUnit* friendly = Unit("UkVictim", 0, {1100, 1000});
  CVXUnit* foe = Unit("UkVictim", 1, {1000, 1100});
  CVXUnit* haunted = Unit("UkVictim", 1, {900, 1000});
  // Binds the unit to the ghost before the mist acts; the checks below find the same handle in
  // `damage_magic` afterwards.
  haunted->ArmDamageMagicReset(ghost->handle);
  CVXUnit* stale = Unit("UkVictim", 1, {1000, 900});
  stale->damage_magic = 4321;  // names nothing that exists
  // Within reach but at health 0, so it must be neither hurt nor bound.
  CVXUnit* dead = Unit("UkVictim", 1, {1050, 1050});
  dead->health = 0;
  CVXUnit* far = Unit("UkVictim", 1, {1000 + 400, 1000});
  // Takes 15 from each unit it may hurt, 100 - 15 = 85, the owner's own unit among them.
  altar->MistAction(15);
  EXPECT_EQ(friendly->health, 85);
  EXPECT_EQ(foe->health, 85);
  EXPECT_EQ(stale->health, 85);
  EXPECT_EQ(haunted->health, 100);
  EXPECT_EQ(dead->health, 0);
  EXPECT_EQ(far->health, 100);
  EXPECT_EQ(foe->damage_magic, altar->handle);
  EXPECT_EQ(haunted->damage_magic, ghost->handle);
  EXPECT_EQ(dead->damage_magic, HANDLE_NONE);
  using TDamage = CUnitKindsStats::TDamage;
  // One record for each of the friendly, the foe and the stale unit. A record is (owner of the
  // altar, owner of the unit, amount), so the first one belongs to a unit of player 1.
  EXPECT_EQ(seams->stats.damages.size(), 3u);
  EXPECT_EQ(seams->stats.damages.front(), (TDamage{0, 1, 15}));
  // Bound to the sacrifice, the units answer to it again; a negative mist
  // takes nothing and heals nothing.
  altar->MistAction(-40);
  EXPECT_EQ(foe->health, 85);
  // The foe is bound to this same altar by now, and that must not protect it: 85 - 5 = 80.
  altar->MistAction(5);
  EXPECT_EQ(foe->health, 80);
  // A sacrifice that goes frees the units of its mist.
  delete altar;
  EXPECT_EQ(foe->damage_magic, HANDLE_NONE);
  EXPECT_EQ(haunted->damage_magic, ghost->handle);
}

// The mark goes to living units of the owner and its allies within the radius, except templates
// and allies the owner cannot see. Each row of the table places one unit, and `units` follows the
// order of the rows.
TEST_F(SacrificeTest, TheCoverOfMercyMarksItsSide) {
  MakeAllies(*players, 0, 2);
  // The helper answers the base type, so the cover is cast back to reach its list and its update.
  auto* cover = ObjectCast<CVXProtectiveSacrifice>(Altar("UkMercy", 0, {1000, 1000}));
  ASSERT_NE(cover, nullptr);
  // Its class-id cast answers the sacrifice too.
  EXPECT_EQ(ObjectCast<CVXSacrifice>(cover), cover);
  struct Case {
    const char* name;
    i32 owner;
    TPoint pos;
    bool marked;
  };
  const Case cases[] = {
      {"its owner's unit", 0, {1100, 1000}, true},
      {"an ally's unit", 2, {1000, 1200}, true},
      {"an enemy's unit", 1, {900, 1000}, false},
      {"outside the radius", 0, {1000 + 400, 1000}, false},
      {"a template", 0, {1000, 900}, false},
      {"a hidden ally the owner does not see", 2, {1050, 1050}, false},
  };
  std::vector<CVXUnit*> units;
  for (const Case& c : cases) units.push_back(Unit("UkVictim", c.owner, c.pos));
  // Indices 4 and 5 are the template row and the hidden ally row. Moving or inserting rows in the
  // table means changing these numbers too.
  units[4]->dwFlags |= SCRIPTOBJ_TEMPLATE;
  units[5]->AddFlags(MAPOBJ_RESTRICTED);
  cover->UpdateCoverOfMercy();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // HasFlag answers the flag's bits, so the result is turned into a bool before it is compared
    // with the table.
    EXPECT_EQ(units[i]->HasFlag(UNITFLAG_PROTECTED) != 0, cases[i].marked);
  }
    // In the walk's order: cell rows from the top.
  EXPECT_EQ(cover->protectedUnits, (std::vector<u16>{units[0]->handle, units[1]->handle}));
  // A unit that walked away loses the mark at the next update.
  units[0]->SetPosition({1800, 1800}, false, false);
  cover->UpdateCoverOfMercy();
  EXPECT_FALSE(units[0]->HasFlag(UNITFLAG_PROTECTED));
  EXPECT_TRUE(units[1]->HasFlag(UNITFLAG_PROTECTED));
  // The cover that goes unmarks its units.
  delete cover;
  EXPECT_FALSE(units[1]->HasFlag(UNITFLAG_PROTECTED));
}

// Runs each script function on a valid sacrifice and on the empty handle. A call on the empty
// handle must report its name and give a harmless result: false, 0 or an empty list, but true for
// IsEmpty.
TEST_F(SacrificeTest, ScriptFunctionsAndTheirInvalidObjects) {
  CVXSacrifice* altar = Altar();
  CVXSacrifice* hide = Altar("Hide", 0, {1500, 1000});
  auto* cover = ObjectCast<CVXProtectiveSacrifice>(Altar("UkMercy", 0, {500, 500}));
  CVXUnit* friendly = Unit("UkVictim", 0, {550, 500});
  CVXDruid* a = Druid(80);
  CVXDruid* b = Druid(80);
  CVXDruid* dead = Druid(0);
  // Catches the script reports; `reports` refers to its list, which is cleared before each row so
  // that a report belongs to one script.
  CReportCollector collector;
  std::vector<std::string>& reports = collector.texts;
  // The parameters every script declares, in the order in which the handles are passed below.
  const std::string params = "Sacrifice s, Druid a, Druid b";
  struct Case {
    const char* body;
    THandle sacrifice;
    i32 want;
    const char* report;
  };
  const THandle none = HANDLE_NONE;
  // The rows share their objects and must stay in this order: the first two commit both druids,
  // the count is then 2, the removal of `b` makes it 1, and the last consumption finds only `a` to
  // take from.
  const Case cases[] = {
      {"if (s.AddDruid(a, 500)) return 1; return 0;", altar->handle, 1, nullptr},
      {"if (s.AddDruid(b, 500)) return 1; return 0;", altar->handle, 1, nullptr},
      {"if (s.AddDruid(a, 500)) return 1; return 0;", none, 0,
       "The function 'Sacrifice::AddUnit' called for an uninitialized or invalid object."},
      {"ObjList l; l = s.Druids(); return l.count();", altar->handle, 2, nullptr},
      {"ObjList l; l = s.Druids(); return l.count();", none, 0,
       "The function 'Sacrifice::Druids' called for an uninitialized or invalid object."},
      {"ObjList l; s.RemoveDruid(b); l = s.Druids(); return l.count();", altar->handle, 1, nullptr},
      {"s.RemoveDruid(b); return 0;", none, 0,
       "The function 'Sacrifice::RemoveUnit' called for an uninitialized or invalid object."},
      {"if (s.IsEmpty()) return 1; return 0;", altar->handle, 0, nullptr},
      {"if (s.IsEmpty()) return 1; return 0;", none, 1,
       "The function 'Sacrifice::IsEmpty' called for an uninitialized or invalid object."},
      {"if (s.IsInvisibility()) return 1; return 0;", hide->handle, 1, nullptr},
      {"if (s.IsInvisibility()) return 1; return 0;", altar->handle, 0, nullptr},
      {"if (s.IsInvisibility()) return 1; return 0;", none, 0,
       "The function 'Sacrifice::IsInvisibility' called for an uninitialized or invalid object."},
      {"s.MistAction(5); return 0;", none, 0,
       "The function 'Sacrifice::MistAction' called for an uninitialized or invalid object."},
      {"s.UpdateCoverOfMercy(); return 0;", none, 0,
       "The function 'Sacrifice::UpdateCoverOfMercy' called for an uninitialized or invalid object."},
      {"s.UpdateCoverOfMercy(); return 0;", altar->handle, 0, nullptr},
      {"return s.Consume(20, 1000, false);", altar->handle, 20, nullptr},
      {"return s.Consume(20, 1000, false);", none, 0,
       "The function 'Sacrifice::Consume' called for an uninitialized or invalid object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    reports.clear();
    EXPECT_EQ(RunTypedIntScript(c.body, params, {c.sacrifice, a->handle, b->handle}), c.want);
    if (c.report) {
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.front(), c.report);
    } else {
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(reports.empty()) << reports.front();
    }
  }
  // All 20 points came from `a`, the only druid still listed: 80 - 20 = 60.
  EXPECT_EQ(a->health, 60);
  // A dead druid is not committed; the cover marks through its function.
  EXPECT_EQ(RunTypedIntScript("if (s.AddDruid(b, 500)) return 1; return 0;", params,
                              {altar->handle, a->handle, dead->handle}),
            0);
  EXPECT_EQ(dead->sacrifice_handle, HANDLE_NONE);
  // The cover is passed as a plain Sacrifice, so the script function has to reach the protective
  // kind's own update. The unit stands 50 away from it, well inside the radius of 300.
  EXPECT_EQ(RunTypedIntScript("s.UpdateCoverOfMercy(); return 0;", params, {cover->handle, a->handle, b->handle}), 0);
  EXPECT_TRUE(friendly->HasFlag(UNITFLAG_PROTECTED));
  // The casts.
  EXPECT_EQ(RunObjIntScript("Sacrifice s; s = o.AsSacrifice(); if (s) return 1; return 0;", cover->handle), 1);
  EXPECT_EQ(RunObjIntScript("Sacrifice s; s = o.AsSacrifice(); if (s) return 1; return 0;", a->handle), 0);
}

TEST_F(SacrificeTest, ConsumeWithWaitSleepsFirst) {
  CVXSacrifice* altar = Altar();
  CVXDruid* druid = Druid(90);
  ASSERT_TRUE(altar->AddDruid(*druid, 100000));
  // Taken before the order is given, so the two checks at 900 and 1200 lie on either side of its
  // wait of 1000.
  const u32 start = Now();
  ASSERT_TRUE(altar->ExecCommand(Cmd(altar, "consume"), false));
  RunTo(start + 900);
  EXPECT_EQ(druid->health, 90);
  // No mark yet shows that the order is still asleep, not that it ran and took nothing.
  EXPECT_TRUE(MarksOf(altar->handle).empty());
  RunTo(start + 1200);
  // 60 asked, 50 x 1000 / 1000 = 50 at most from the one druid.
  EXPECT_EQ(druid->health, 40);
  EXPECT_EQ(MarksOf(altar->handle), std::vector<i32>{50});
}

// Covers the druid list, the consumption count, the throughput and the covered units in a saved
// world. The objects are looked up again by handle after loading, and a second save must give the
// same bytes as the first.
TEST_F(SacrificeTest, SacrificesSurviveSaveAndLoad) {
  CVXSacrifice* altar = Altar();
  auto* cover = ObjectCast<CVXProtectiveSacrifice>(Altar("UkMercy", 0, {500, 500}));
  CVXUnit* friendly = Unit("UkVictim", 0, {550, 500});
  CVXDruid* a = Druid(90);
  CVXDruid* b = Druid(90);
  // `b` is committed before `a`, against the order in which they were made, so a load that rebuilt
  // the list in order of creation would be noticed.
  ASSERT_TRUE(altar->AddDruid(*b, 7000));
  ASSERT_TRUE(altar->AddDruid(*a, 3000));
  // Brings the count to 1 before the save; two druids with 80 each to give pay 5 apiece.
  EXPECT_EQ(altar->Consume(10, 1000), 10);
  cover->UpdateCoverOfMercy();
  // Handles, entries and covered units are copied out now, because the old pointers must not be
  // used once the world has been loaded again.
  const THandle altarHandle = altar->handle;
  const THandle coverHandle = cover->handle;
  const std::vector<TVXSacrificeEntry> entries = altar->Entries();
  const std::vector<u16> covered = cover->protectedUnits;
  ASSERT_EQ(covered, std::vector<u16>{friendly->handle});
  const Bytes plain = SaveWithoutHandles();
  ASSERT_EQ(LoadObjects(SaveObjects()), nullptr);
  auto* loaded = ObjectCast<CVXSacrifice>(HandleGet(altarHandle));
  auto* loadedCover = ObjectCast<CVXProtectiveSacrifice>(HandleGet(coverHandle));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loadedCover, nullptr);
  EXPECT_EQ(loaded->Entries(), entries);
  EXPECT_EQ(loaded->consumecount, 1);
  EXPECT_EQ(loaded->throughput, 50);
  EXPECT_EQ(loaded->empty, 0);
  EXPECT_EQ(loadedCover->protectedUnits, covered);
  EXPECT_EQ(SaveWithoutHandles(), plain);
  // The loaded one goes on where the saved one stood: the remainder's turn too.
  EXPECT_EQ(loaded->Consume(3, 1000), 3);
  for (CVXScriptObj* object : {static_cast<CVXScriptObj*>(loaded), static_cast<CVXScriptObj*>(loadedCover)}) {
    // Ends the scripts in every slot of both objects before they are written out as seeds below.
    for (i32 slot = 0; slot < object->GetMaxScripts(); ++slot) (void)object->KillThread(slot, 0, 0);
  }
  // Each seed holds a single object under the name "obj", the form in which the last test of this
  // file reads one back.
  WriteCorpusSeed("sacrificesave", "sacrifice.sav",
                  PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loaded, "obj"); }));
  WriteCorpusSeed("sacrificesave", "cover.sav",
                  PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loadedCover, "obj"); }));
}

// Runs the shared check on both kinds of sacrifice: a saved thread table may name the two ids
// listed as the object's own, while the food thread's id stands for a foreign one.
TEST_F(SacrificeTest, ASavedThreadTableHoldsOnlyTheSacrificesOwnIds) {
  const struct {
    const char* className;
    const char* seed;  // in the saved-sacrifice fuzzer's corpus
  } kinds[] = {
      {"UkAltar", "sacrificesave/foreign_thread_ids.sav"},
      {"UkMercy", "sacrificesave/protective_foreign_thread_ids.sav"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.className);
    // Each kind is tried in a world without the objects of the kind before.
    DestroyObjects();
    CVXSacrifice* altar = Altar(kind.className);
    ASSERT_NE(altar, nullptr);
    ExpectOnlyOwnThreadIdsLoad(*this, altar->handle, {ANIM_THREAD_ID, RESCUE_THREAD_ID}, UNIT_FOOD_THREAD_ID,
                               kind.seed);
  }
}

TEST_F(SacrificeTest, ASaveListingADruidTwiceIsRefused) {
  CVXSacrifice* altar = Altar();
  CVXDruid* druid = Druid(90);
  ASSERT_TRUE(altar->AddDruid(*druid, 500));
  const Bytes good = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(altar, "obj"); });
  // Put into the list directly, because AddDruid would only replace the time of the entry already
  // there. The times differ, 500 and 900, so it is the repeated handle alone that makes the save
  // invalid.
  altar->druids.push_back({druid->handle, 900});
  const Bytes twice = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(altar, "obj"); });
  // Takes the second entry off again, so the living altar is back in a valid state.
  altar->druids.pop_back();
  CVXPersistent* loaded = nullptr;
  // Loads one object from the bytes and gives the error, null for success; the object itself comes
  // out through `loaded`.
  const auto load = [&](const Bytes& bytes) {
    return LoadInto(bytes, [&](CVXPersistStream& s) { loaded = s.PersistObject(nullptr, "obj"); });
  };
  EXPECT_EQ(load(twice), ERR_INVALIDFORMAT);
  // The same altar without the second entry loads, which ties the refusal to the duplicate and not
  // to the way it was saved.
  ASSERT_EQ(load(good), nullptr);
  auto* again = ObjectCast<CVXSacrifice>(loaded);
  ASSERT_NE(again, nullptr);
  // This object came from the stream and not from Make, so it is entered in `made` by hand to be
  // destroyed with the others.
  made.emplace_back(again->handle, again);
  EXPECT_EQ(again->Entries().size(), 1u);
}
