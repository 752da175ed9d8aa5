/*
 * Checks which objects an in-sight query takes as members around a centre object, and how long
 * that answer lasts. Tests place objects near a centre at (2000, 2000), get a query from
 * FindOrCreate and compare GetList, IsEmptyNow or Matches with the handles they expect. GetList
 * serves a cached result until the refresh at time 1000, so a test that changes the world after a
 * read must move the clock to see it there, while Matches goes by the centre's sight at the time
 * of the call.
 */
#include <gtest/gtest.h>

#include "engine/world/CVXExploration.h"
#include "tests/game/queries/QueryKinds2Fixture.h"

namespace query_test {
namespace {

class QueryKinds2SightTest : public QKinds2Fixture {
 protected:
  // A centre of player 0 at (2000, 2000) with sight 600.
  CVXMapObj* Centre() {
    CVXMapObj* centre = Place("Soldier", 0, {2000, 2000});
    // Sight is stored by handle, so a test can change it later without touching the object. With
    // 600 here, a request with range -1 gets a range of 500.
    world->sight[centre->handle] = 600;
    return centre;
  }
};

std::vector<THandle> QKinds2Members(CVXAQuery& query) { return Handles(query.GetList()); }

TEST_F(QueryKinds2SightTest, MembersByRangeClassesLifeAndTemplates) {
  CVXMapObj* centre = Centre();
  CVXMapObj* atRange = Place("Archer", 1, {2500, 2000});    // exactly at 500
  CVXMapObj* beyond = Place("Archer", 1, {2000, 2501});     // 501
  CVXMapObj* diagonal = Place("Soldier", 0, {2300, 2400});  // 500 on the diagonal
  CVXMapObj* tree = Place("Tree", -1, {2100, 2000});
  CVXMapObj* dead = Place("Soldier", 1, {1900, 2000});
  Kill(dead);
  // 100 away and of a listed class, yet in none of the expected lists: the template flag alone
  // keeps it out.
  CVXMapObj* copy = Place("Soldier", 1, {2000, 1900}, OBJFLAG_TEMPLATE);
  // 200 away and alive, but its class is neither "Archer" nor an heir of "Unit", so only the text
  // with the blank finds it.
  CVXMapObj* spaced = Place(" Archer", 1, {1800, 2000});  // the class " Archer"
  (void)beyond;
  (void)tree;
  (void)copy;
  struct Case {
    const char* classText;
    std::vector<THandle> want;
  };
  // Scan order: cells top to bottom, left to right.
  const Case cases[] = {
      {"Unit", {atRange->handle, diagonal->handle}},
      {"Soldier,Archer", {atRange->handle, diagonal->handle}},
      {"Archer", {atRange->handle}},
      // The blank after the comma stays with the name.
      {"Soldier, Archer", {spaced->handle, diagonal->handle}},
      {"Nobody,", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classText);
    CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, c.classText, -1, 0);
    EXPECT_EQ(query->range, 500);
    std::vector<THandle> got = QKinds2Members(*query);
    std::vector<THandle> want = c.want;
    // Both lists are sorted first, so this compares membership alone and not the order of the
    // scan.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(query->IsEmptyNow(), want.empty());
  }
}

// The twin shares the centre's class, owner and point, so only the object's identity can tell them
// apart. At distance 0 it is inside even a range of 0, and -1 stands for the default of 500.
TEST_F(QueryKinds2SightTest, TheCentreIsNeverItsOwnMember) {
  CVXMapObj* centre = Centre();
  CVXMapObj* twin = Place("Soldier", 0, {2000, 2000});
  for (i32 range : {-1, 0, 10, 5000}) {
    SCOPED_TRACE(range);
    CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, "Unit", range, 0);
    EXPECT_EQ(QKinds2Members(*query), (std::vector<THandle>{twin->handle}));
  }
}

TEST_F(QueryKinds2SightTest, HiddenObjectsFollowTheSeeFlagsOfTheCentresOwner) {
  CVXMapObj* centre = Centre();
  world->seeFlags[0] = 0x1 | 0x4;  // player 0 sees what players 0 and 2 hide
  CVXMapObj* hiddenOwn = Place("Archer", 0, {2100, 2000}, MAPOBJ_RESTRICTED);
  CVXMapObj* hiddenAlly = Place("Archer", 2, {2200, 2000}, MAPOBJ_RESTRICTED);
  CVXMapObj* hiddenFoe = Place("Archer", 1, {2300, 2000}, MAPOBJ_RESTRICTED);
  CVXMapObj* openFoe = Place("Archer", 1, {2400, 2000});
  CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, "Archer", -1, 0);
  // Player n's bit is 1 << n: 0x5 covers owners 0 and 2 but not 1, so the restricted archer of
  // player 1 drops out while the open one stays. The list is compared unsorted, so it also fixes
  // the order, left to right.
  EXPECT_EQ(QKinds2Members(*query), (std::vector<THandle>{hiddenOwn->handle, hiddenAlly->handle, openFoe->handle}));
  // Matches does not ask the see flags.
  world->sight[centre->handle] = 1000;
  EXPECT_TRUE(query->Matches(hiddenFoe->handle));
}

TEST_F(QueryKinds2SightTest, VisibleOnlyKeepsWhatTheOwnerExplored) {
  CVXMapObj* centre = Centre();
  CVXMapObj* seen = Place("Archer", 1, {2200, 2000});
  CVXMapObj* unseen = Place("Archer", 1, {2000, 2400});
  // The mask 1u marks the circle as explored for player 0, the centre's owner. The other archer is
  // about 447 from the circle's middle, far outside its radius of 64, but still within the query's
  // range at 400 from the centre.
  map->GetExploration().ExploreCircleExact(2200, 2000, 64, 1u);
  CVXObjsInSightQuery* visible = CVXObjsInSightQuery::FindOrCreate(centre, "Archer", -1, 1);
  CVXObjsInSightQuery* all = CVXObjsInSightQuery::FindOrCreate(centre, "Archer", -1, 0);
  // The visible-only argument is part of what makes two requests equal; sharing one query here
  // would mix the two member lists.
  EXPECT_NE(visible, all);
  EXPECT_EQ(QKinds2Members(*visible), (std::vector<THandle>{seen->handle}));
  EXPECT_EQ(QKinds2Members(*all), (std::vector<THandle>{seen->handle, unseen->handle}));
  EXPECT_TRUE(visible->Matches(seen->handle));
  EXPECT_FALSE(visible->Matches(unseen->handle));
}

TEST_F(QueryKinds2SightTest, TheDefaultRadiusIsFixedAtCreation) {
  CVXMapObj* centre = Centre();
  CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, "Unit", -1, 0);
  EXPECT_EQ(query->range, 500);
  world->sight[centre->handle] = 900;
  // A new request now asks for 800: another query; the old one keeps 500.
  CVXObjsInSightQuery* wider = CVXObjsInSightQuery::FindOrCreate(centre, "Unit", -1, 0);
  EXPECT_NE(wider, query);
  EXPECT_EQ(wider->range, 800);
  EXPECT_EQ(query->range, 500);
  // Queries are matched by the range worked out at creation, not by the -1 that was passed, so an
  // explicit 500 finds the first query even though the sight is now 900.
  EXPECT_EQ(CVXObjsInSightQuery::FindOrCreate(centre, "Unit", 500, 0), query);
  // Equal requests share, and each script value counts one reference.
  query->AddRef();
  CVXObjsInSightQuery::FindOrCreate(centre, "Unit", 500, 0)->AddRef();
  // Two AddRef calls give exactly 2, so FindOrCreate takes no reference for its caller. The four
  // requests made two queries, with ranges 500 and 800.
  EXPECT_EQ(query->refcount, 2);
  EXPECT_EQ(g_ObjsInSightQueries.size(), 2u);
}

TEST_F(QueryKinds2SightTest, MovingTheCentreChangesMembersAtTheNextRefresh) {
  CVXMapObj* centre = Centre();
  CVXMapObj* west = Place("Archer", 1, {1600, 2000});
  CVXMapObj* east = Place("Archer", 1, {2900, 2000});
  CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, "Archer", -1, 0);
  EXPECT_EQ(QKinds2Members(*query), (std::vector<THandle>{west->handle}));
  // West goes from 400 to 1000 away and east from 900 to 300, so the two swap places around the
  // range of 500. Nothing shows until the refresh at 1000.
  centre->SetPosition({2600, 2000}, false, false);
  AdvanceTo(999);
  EXPECT_EQ(QKinds2Members(*query), (std::vector<THandle>{west->handle}));
  EXPECT_TRUE(query->Contains(west->handle));  // from the cached result
  AdvanceTo(1000);
  EXPECT_EQ(QKinds2Members(*query), (std::vector<THandle>{east->handle}));
  // The centre's position is not part of the request, so after the move the same query is still
  // found.
  EXPECT_EQ(CVXObjsInSightQuery::FindOrCreate(centre, "Archer", 500, 0), query);
}

TEST_F(QueryKinds2SightTest, ACentreThatDiesLeavesTheQueryEmptyForGood) {
  CVXMapObj* centre = Centre();
  CVXMapObj* archer = Place("Archer", 1, {2100, 2000});
  CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, "Archer", -1, 0);
  CVXObjsInSightQuery* other = CVXObjsInSightQuery::FindOrCreate(archer, "Soldier", -1, 0);
  EXPECT_FALSE(QKinds2Members(*query).empty());
  Kill(centre);
  // The clock has not moved since the kill, so IsEmptyNow does not wait for the next refresh as a
  // cached list would.
  EXPECT_TRUE(query->IsEmptyNow());
  AdvanceTo(1000);
  EXPECT_TRUE(QKinds2Members(*query).empty());
  // Only queries centred on this handle lose their centre; the one centred on the archer keeps its
  // own. Once cleared, the centre cannot be found again, even when the object no longer counts as
  // dead.
  CVXObjsInSightQuery::ForgetObject(centre->handle);
  EXPECT_EQ(query->centre, HANDLE_NONE);
  EXPECT_EQ(other->centre, archer->handle);
  world->dead.clear();  // the handle does not come back to life
  AdvanceTo(2000);
  EXPECT_TRUE(QKinds2Members(*query).empty());
  EXPECT_FALSE(query->Matches(archer->handle));
}

TEST_F(QueryKinds2SightTest, MatchesAsksTheCentresSightAndTheWholeClassText) {
  CVXMapObj* centre = Centre();
  CVXMapObj* near = Place("Archer", 1, {2200, 2000});
  CVXMapObj* far = Place("Archer", 1, {2550, 2000});  // beyond the range, inside the sight
  CVXMapObj* soldier = Place("Soldier", 1, {2100, 2000});
  CVXObjsInSightQuery* archers = CVXObjsInSightQuery::FindOrCreate(centre, "Archer", -1, 0);
  CVXObjsInSightQuery* both = CVXObjsInSightQuery::FindOrCreate(centre, "Archer,Soldier", -1, 0);
  EXPECT_TRUE(archers->Matches(near->handle));
  // 550 away is past the query's range of 500 but inside the sight of 600, so Matches can accept
  // an object that GetList leaves out.
  EXPECT_TRUE(archers->Matches(far->handle));
  EXPECT_FALSE(archers->Matches(soldier->handle));
  EXPECT_FALSE(archers->Matches(4002));
  // The scan takes either class; Matches names one class with the whole text.
  EXPECT_EQ(QKinds2Members(*both).size(), 2u);
  EXPECT_FALSE(both->Matches(near->handle));
  // A centre with no sight sees nothing.
  world->sight[centre->handle] = 0;
  EXPECT_FALSE(archers->Matches(near->handle));
}

TEST_F(QueryKinds2SightTest, TheDumpNamesTheCentreAndTheClasses) {
  CVXMapObj* centre = Centre();
  CVXObjsInSightQuery* query = CVXObjsInSightQuery::FindOrCreate(centre, "Archer,Tree", 42, 0);
  char buffer[256] = {};
  CBufFile file(buffer, sizeof buffer);
  query->Dump(file);
  // The length comes from the file's position, so the comparison covers exactly what was written.
  // The range of 42 does not appear in the dump.
  const std::string text(buffer, file.GetPosition());
  EXPECT_EQ(text, "object handle=" + std::to_string(centre->handle) + "\nclass=Archer,Tree\n");
}

}  // namespace
}  // namespace query_test
