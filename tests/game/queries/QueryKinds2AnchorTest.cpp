/*
 * Queries anchored to something in the world are checked here: a hero's army, the one adventure
 * party and a single object. Each test places map objects, fills the fake world that the fixture's
 * services answer from, and asks FindOrCreate or Get for a query. GetList gives a cached result
 * that is renewed only when due, while Matches and IsEmptyNow look at the present state. Tests
 * therefore move the clock before they expect a changed list, and the order of kills, clock steps
 * and reads matters.
 */
#include <gtest/gtest.h>

#include "tests/game/queries/QueryKinds2Fixture.h"

namespace query_test {
namespace {

using QueryKinds2AnchorTest = QKinds2Fixture;

// Goes through GetList, which may refresh a query that is due. Tests that must see the cached
// members untouched read the result field instead.
std::vector<THandle> QKinds2List(CVXAQuery& query) { return Handles(query.GetList()); }

TEST_F(QueryKinds2AnchorTest, AnArmyQueryHoldsTheWholeArmyWhileMatchesAsksTheClass) {
  CVXMapObj* hero = Place("Unit", 0, {1000, 1000});
  CVXMapObj* archer = Place("Archer", 0, {1100, 1000});
  CVXMapObj* soldier = Place("Soldier", 0, {1200, 1000});
  CVXMapObj* dead = Place("Archer", 0, {1300, 1000});
  Kill(dead);
  CVXMapObj* stranger = Place("Archer", 0, {1400, 1000});
  // The order differs from the order of placing, so the list check below shows that the army's own
  // order is kept.
  world->armies[hero->handle] = {soldier->handle, dead->handle, archer->handle};
  CVXAttachedUnitsQuery* archers = CVXAttachedUnitsQuery::FindOrCreate(hero, "Archer");
  EXPECT_EQ(CVXAttachedUnitsQuery::FindOrCreate(hero, "Archer"), archers);
  EXPECT_NE(CVXAttachedUnitsQuery::FindOrCreate(hero, "Soldier"), archers);
  // The army's order, every class, the dead included.
  EXPECT_EQ(QKinds2List(*archers), (std::vector<THandle>{soldier->handle, dead->handle, archer->handle}));
  struct Case {
    CVXMapObj* member;
    bool matches;
  };
  // The soldier is in the army but is no Archer, and the stranger is an Archer outside the army.
  // Matches needs both conditions, and death does not matter to it.
  const Case cases[] = {{archer, true}, {soldier, false}, {dead, true}, {stranger, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member->handle);
    EXPECT_EQ(archers->Matches(c.member->handle), c.matches);
  }
  EXPECT_FALSE(archers->IsEmptyNow());
}

TEST_F(QueryKinds2AnchorTest, AnArmyQueryOfAnEmptyDeadOrMissingHeroIsEmpty) {
  CVXMapObj* lonely = Place("Unit", 0, {1000, 1000});
  CVXMapObj* fallen = Place("Unit", 0, {2000, 1000});
  CVXMapObj* noHero = Place("Unit", 0, {3000, 1000});
  CVXMapObj* member = Place("Soldier", 0, {1000, 1100});
  world->armies[lonely->handle] = {};
  world->armies[fallen->handle] = {member->handle};
  Kill(fallen);
  // Three ways to have no army: lonely has an entry with no members, fallen has a member but is
  // dead, and noHero has no entry, so the fake GetArmy returns false.
  for (CVXMapObj* hero : {lonely, fallen, noHero}) {
    SCOPED_TRACE(hero->handle);
    CVXAttachedUnitsQuery* query = CVXAttachedUnitsQuery::FindOrCreate(hero, "Unit");
    EXPECT_TRUE(query->IsEmptyNow());
    EXPECT_TRUE(query->IsEmpty());
    EXPECT_TRUE(QKinds2List(*query).empty());
    EXPECT_FALSE(query->Matches(member->handle));
  }
}

TEST_F(QueryKinds2AnchorTest, AForgottenHeroLeavesItsQueriesEmpty) {
  CVXMapObj* hero = Place("Unit", 0, {1000, 1000});
  CVXMapObj* member = Place("Soldier", 0, {1000, 1100});
  world->armies[hero->handle] = {member->handle};
  CVXAttachedUnitsQuery* query = CVXAttachedUnitsQuery::FindOrCreate(hero, "Unit");
  EXPECT_EQ(QKinds2List(*query), (std::vector<THandle>{member->handle}));
  CVXAttachedUnitsQuery::ForgetObject(member->handle);  // not a hero of any query
  EXPECT_EQ(query->hero, hero->handle);
  CVXAttachedUnitsQuery::ForgetObject(hero->handle);
  EXPECT_EQ(query->hero, HANDLE_NONE);
  // The list was filled at time 0 and is cached, so the clock has to move before the lost hero
  // shows in it.
  AdvanceTo(1000);
  EXPECT_TRUE(QKinds2List(*query).empty());
  // A new request for the live hero is a new query.
  EXPECT_NE(CVXAttachedUnitsQuery::FindOrCreate(hero, "Unit"), query);
}

TEST_F(QueryKinds2AnchorTest, ThePartyQueryIsOneQueryCountedByTheGlobalAndItsHolders) {
  EXPECT_EQ(g_PartyQuery, nullptr);
  CVXPartyQuery* party = CVXPartyQuery::Get();
  EXPECT_EQ(g_PartyQuery, party);
  EXPECT_EQ(party->refcount, 1);
  party->AddRef();  // a script value
  // Get adds no reference of its own, so a holder must call AddRef. The global's 1 and these two
  // make the 3 expected below.
  CVXPartyQuery::Get()->AddRef();
  EXPECT_EQ(CVXPartyQuery::Get(), party);
  EXPECT_EQ(party->refcount, 3);
  // Without a party the query is empty.
  EXPECT_TRUE(QKinds2List(*party).empty());
  EXPECT_TRUE(party->IsEmptyNow());
  CVXMapObj* first = Place("Soldier", 0, {1000, 1000});
  CVXMapObj* second = Place("Archer", 0, {1100, 1000});
  world->party = {second->handle, first->handle};
  // The list read at time 0 is still the empty one, yet Matches and IsEmptyNow already see the new
  // party. The list follows at 1000.
  EXPECT_TRUE(party->Matches(first->handle));
  EXPECT_FALSE(party->IsEmptyNow());
  AdvanceTo(1000);
  EXPECT_EQ(QKinds2List(*party), (std::vector<THandle>{second->handle, first->handle}));
  // A dead member stays until the dead-member thread runs.
  Kill(second);
  AdvanceTo(2000);
  EXPECT_EQ(QKinds2List(*party), (std::vector<THandle>{second->handle, first->handle}));
  AdvanceTo(7000);
  // Read without GetList, because the fake party still names the dead member and a refresh would
  // take it back, as the one at 2000 did.
  EXPECT_EQ(Handles(party->result), (std::vector<THandle>{first->handle}));
  // The holders' releases leave the global's reference; the party query
  // leaves the global when it goes.
  (void)party->Release();
  (void)party->Release();
  EXPECT_EQ(g_PartyQuery, party);
  // The count went from 3 to 1 above. This release gives up the global's own reference, so the
  // query ends and Release returns null.
  EXPECT_EQ(party->Release(), nullptr);
  EXPECT_EQ(g_PartyQuery, nullptr);
}

TEST_F(QueryKinds2AnchorTest, AOneObjectQueryForgetsItsObjectAtTheRefreshAfterDeath) {
  CVXMapObj* unit = Place("Soldier", 0, {1000, 1000});
  const THandle handle = unit->handle;
  CVXObjQuery* query = CVXObjQuery::FindOrCreate(handle);
  EXPECT_EQ(CVXObjQuery::FindOrCreate(handle), query);
  EXPECT_EQ(QKinds2List(*query), (std::vector<THandle>{handle}));
  EXPECT_FALSE(query->IsEmptyNow());
  Kill(unit);
  // Dead but not refreshed: Matches still names it, the emptiness test not.
  EXPECT_TRUE(query->Matches(handle));
  EXPECT_TRUE(query->IsEmptyNow());
  EXPECT_TRUE(query->Contains(handle));  // the cached result until 1000
  AdvanceTo(1000);
  EXPECT_TRUE(QKinds2List(*query).empty());
  // The refresh found the object dead and cleared the field. That makes the loss permanent, even
  // if the same handle is alive again later.
  EXPECT_EQ(query->object, HANDLE_NONE);
  EXPECT_FALSE(query->Matches(handle));
  // The query's object is now HANDLE_NONE too, so a bare comparison of handles would wrongly
  // accept this one.
  EXPECT_FALSE(query->Matches(HANDLE_NONE));
  // Alive again under the same handle, it is not taken back.
  world->dead.clear();
  AdvanceTo(2000);
  EXPECT_TRUE(QKinds2List(*query).empty());
  // The old query no longer names the handle, so the search by object passes it over and a second
  // query is made.
  EXPECT_NE(CVXObjQuery::FindOrCreate(handle), query);
}

TEST_F(QueryKinds2AnchorTest, AReleasedQueryIsMadeAgainWithANewHandle) {
  CVXMapObj* unit = Place("Soldier", 0, {1000, 1000});
  CVXObjQuery* query = CVXObjQuery::FindOrCreate(unit->handle);
  query->AddRef();
  const THandle first = query->handle;
  // FindOrCreate hands out a query without a reference. The single AddRef is the whole count, and
  // this release ends the query and takes it off its list.
  EXPECT_EQ(query->Release(), nullptr);
  EXPECT_TRUE(g_ObjQueries.empty());
  CVXObjQuery* again = CVXObjQuery::FindOrCreate(unit->handle);
  // Handles are compared rather than pointers, since the new query may be allocated at the address
  // of the freed one.
  EXPECT_NE(again->handle, first);
  EXPECT_EQ(g_ObjQueries.size(), 1u);
}

TEST_F(QueryKinds2AnchorTest, DeleteAllEmptiesEachKindWhateverTheCounts) {
  CVXMapObj* unit = Place("Soldier", 0, {1000, 1000});
  // The changing name, number or handle makes the three requests of each kind differ. Equal
  // requests would share one query, and the lists would hold fewer than three.
  for (i32 n = 0; n < 3; ++n) {
    const std::string name = "S" + std::to_string(n);
    for (CVXComplexQuery* query : std::initializer_list<CVXComplexQuery*>{
             CVXBuildingsInSettlementQuery::FindOrCreate(name, "Unit"),
             CVXUnitsInSettlementQuery::FindOrCreate(name, "Unit", n),
             CVXObjsInSightQuery::FindOrCreate(unit, name, n, 0), CVXAttachedUnitsQuery::FindOrCreate(unit, name),
             CVXObjQuery::FindOrCreate(static_cast<THandle>(100 + n))}) {
      query->AddRef();
      query->AddRef();
    }
  }
  const std::pair<TVXQueryList*, void (*)()> kinds[] = {
      {&g_BuildingsInSettlementQueries, &CVXBuildingsInSettlementQuery::DeleteAll},
      {&g_UnitsInSettlementQueries, &CVXUnitsInSettlementQuery::DeleteAll},
      {&g_ObjsInSightQueries, &CVXObjsInSightQuery::DeleteAll},
      {&g_AttachedUnitsQueries, &CVXAttachedUnitsQuery::DeleteAll},
      {&g_ObjQueries, &CVXObjQuery::DeleteAll},
  };
  for (const auto& [list, deleteAll] : kinds) {
    // Checked anew for each kind, this also shows that the DeleteAll calls of earlier rounds left
    // the other lists alone.
    ASSERT_EQ(list->size(), 3u);
    std::vector<THandle> handles;
    // Handles are copied out first, because the query pointers dangle after deleteAll. A null from
    // HandleGet then proves each query gone despite its two references.
    for (CVXComplexQuery* query : *list) handles.push_back(query->handle);
    deleteAll();
    EXPECT_TRUE(list->empty());
    for (THandle handle : handles) EXPECT_EQ(HandleGet(handle), nullptr);
  }
}

}  // namespace
}  // namespace query_test
