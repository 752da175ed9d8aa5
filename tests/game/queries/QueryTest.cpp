/*
 * Checks what the query kinds have in common and what groups and named objects add: reference
 * counts, cached results, dead members, templates, spawning and level changes. The fixture's
 * World() stands in for the game: its computed list is what a computed query finds at a refresh,
 * its refreshes field counts those refreshes, and its AI fields record what spawning did.
 * AdvanceTo moves the clock, and results fall due by that clock alone. Tests often write a query's
 * result or templates directly to set up states that Add would not produce.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tests/game/queries/QueryFixture.h"

namespace query_test {
namespace {

using QueryTest = QueryFixture;

TEST_F(QueryTest, ReleaseDestroysOnlyAtTheLastReference) {
  struct Case {
    i32 references;
    bool survives;
  };
  const Case cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.references);
    CTestQuery* query = NewComputed(&g_ObjQueries, c.references);
    // Taken before Release, because the pointer may be dead afterwards; the handle table can still
    // be asked whether the object exists.
    const THandle handle = query->handle;
    CVXAQuery* answer = query->Release();
    EXPECT_EQ(answer != nullptr, c.survives);
    EXPECT_EQ(HandleGet(handle) != nullptr, c.survives);
    // A destroyed query has left its kind's list.
    EXPECT_EQ(g_ObjQueries.size(), c.survives ? 1u : 0u);
    // The survivor gives up its last reference here, so the next case starts with an empty list.
    if (answer) (void)answer->Release();
  }
}

TEST_F(QueryTest, RemoveDeadKeepsTheSurvivorsInOrder) {
  CTestObj* a = NewObj();
  CTestObj* b = NewObj();
  CTestObj* c = NewObj();
  CTestObj* dead = NewObj();
  // Zero health is what makes a member dead here. A handle that finds no object is dropped in the
  // same way.
  dead->health = 0;
  const THandle gone = 4321;  // no object under it
  struct Case {
    const char* name;
    std::vector<THandle> members;
    std::vector<THandle> want;
  };
  const Case cases[] = {
      {"none dead", {c->handle, a->handle, b->handle, a->handle}, {c->handle, a->handle, b->handle, a->handle}},
      {"all dead", {dead->handle, gone, dead->handle}, {}},
      {"mixed", {dead->handle, b->handle, gone, a->handle, dead->handle, c->handle}, {b->handle, a->handle, c->handle}},
      {"empty", {}, {}},
  };
  CVXGroupQuery* group = NewGroup("g");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Written directly because Add keeps one entry per object, and the first case needs the same
    // live handle twice: RemoveDead must not remove duplicates.
    group->result.handles.assign(test.members.begin(), test.members.end());
    group->RemoveDead();
    EXPECT_EQ(Handles(group->result), test.want);
  }
}

TEST_F(QueryTest, TheRefreshThreadDropsDeadMembersEvery7000Units) {
  CTestObj* a = NewObj();
  CTestObj* b = NewObj();
  CVXGroupQuery* group = NewGroup("g");
  group->Add(a);
  group->Add(b);
  const TVXThread* thread = group->FindThread(QUERY_REFRESH_THREAD);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->time, 0u);  // first run at creation
  // Lets the first run, due at 0, take place while both members are alive, so b's death waits for
  // the second run.
  AdvanceTo(10);
  b->health = 0;
  AdvanceTo(6999);
  EXPECT_EQ(Handles(group->result), (std::vector<THandle>{a->handle, b->handle}));
  // The second run falls at 7000, not at 7010: the period counts from the time the first run was
  // due, and the run after this one is set to 14000.
  AdvanceTo(7000);
  EXPECT_EQ(Handles(group->result), (std::vector<THandle>{a->handle}));
  EXPECT_EQ(group->FindThread(QUERY_REFRESH_THREAD)->time, 14000u);
}

TEST_F(QueryTest, ComputedResultIsRecomputedOnlyWhenReadAndDue) {
  const THandle a = NewObj()->handle;
  const THandle b = NewObj()->handle;
  const THandle c = NewObj()->handle;
  World().computed = {a, b};
  // The clock starts away from zero so that due times tied to it can be told from fixed ones: 50
  // at creation, then 50 + 1000 after the first read.
  AdvanceTo(50);
  CTestQuery* query = NewComputed(&g_ObjQueries);
  EXPECT_EQ(query->GetNextRefresh(), 50u);  // due at creation
  EXPECT_EQ(query->GetRefreshInterval(), 1000);
  EXPECT_EQ(Handles(query->GetList()), (std::vector<THandle>{a, b}));
  EXPECT_EQ(World().refreshes, 1u);
  EXPECT_EQ(query->GetNextRefresh(), 1050u);

  // Between refreshes every answer comes from the cache.
  World().computed = {c};
  // The last unit before the refresh. The world already holds c, but list, Contains and IsEmpty
  // must agree on the old members without a second refresh.
  AdvanceTo(1049);
  EXPECT_EQ(Handles(query->GetList()), (std::vector<THandle>{a, b}));
  EXPECT_TRUE(query->Contains(b));
  EXPECT_FALSE(query->Contains(c));
  EXPECT_FALSE(query->IsEmpty());
  EXPECT_EQ(World().refreshes, 1u);

  // Due: Contains and IsEmpty of the base kind refresh through GetList.
  AdvanceTo(1050);
  // This call itself triggers the refresh, which the counter shows by moving from 1 to 2.
  EXPECT_TRUE(query->Contains(c));
  EXPECT_EQ(World().refreshes, 2u);
  EXPECT_EQ(query->GetNextRefresh(), 2050u);
  World().computed = {};
  AdvanceTo(2050);
  EXPECT_TRUE(query->IsEmpty());
  EXPECT_EQ(World().refreshes, 3u);
}

TEST_F(QueryTest, ContainsOfAKindThatMatchesFromTheWorldLeavesTheCacheAlone) {
  const THandle cached = NewObj()->handle;
  const THandle now = NewObj()->handle;
  World().computed = {cached};
  CTestQuery* query = NewComputed(&g_ObjQueries);
  // With this set, Contains asks the world and does not go through GetList.
  query->matchesFromWorld = true;
  (void)query->GetList();
  World().computed = {now};
  // The refresh is due at 1000, yet Contains leaves it undone and the counter stays at 1. The
  // cache is then read from the field, since GetList would refresh it.
  AdvanceTo(1000);
  EXPECT_TRUE(query->Contains(now));
  EXPECT_EQ(World().refreshes, 1u);
  EXPECT_EQ(Handles(query->result), (std::vector<THandle>{cached}));
}

TEST_F(QueryTest, ClearedResultsAnswerEmptyUntilTheRefreshIsDue) {
  const THandle member = NewObj()->handle;
  World().computed = {member};
  CTestQuery* query = NewComputed(&g_ObjQueries);
  // The party query is in no list, so clearing must reach it through its own global pointer.
  g_PartyQuery = NewComputed(nullptr);
  (void)query->GetList();
  (void)g_PartyQuery->GetList();
  AdvanceTo(400);
  ClearComputedQueryResults();
  // Clearing empties the result but does not bring the refresh forward: it was read at 0 and is
  // due at 1000, so at 400 the answer is empty although the world still has the member.
  EXPECT_TRUE(query->IsEmpty());
  EXPECT_TRUE(g_PartyQuery->result.handles.empty());
  EXPECT_FALSE(query->Contains(member));
  AdvanceTo(1000);
  EXPECT_EQ(Handles(query->GetList()), (std::vector<THandle>{member}));
}

TEST_F(QueryTest, GroupsAreAlwaysDueAndNeverRecompute) {
  CVXGroupQuery* group = NewGroup("g");
  for (u32 time : {0u, 1u, 123456u}) {
    AdvanceTo(time);
    EXPECT_EQ(group->GetRefreshInterval(), 0);
    // The next refresh is the current time itself, and with an interval of 0 it moves along with
    // the clock.
    EXPECT_EQ(group->GetNextRefresh(), time);
  }
  EXPECT_EQ(group->refcount, 1);  // the registry entry's reference
}

TEST_F(QueryTest, AddPutsTemplatesApartOutsideTheEditor) {
  struct Case {
    const char* name;
    bool editor;
    u32 flags;
    bool toTemplates;
  };
  // The flag alone does not decide: a template is set apart in the game but is an ordinary member
  // in the editor.
  const Case cases[] = {
      {"live object", false, OBJFLAG_UNIT, false},
      {"template in the game", false, OBJFLAG_TEMPLATE, true},
      {"template in the editor", true, OBJFLAG_TEMPLATE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World().editor = c.editor;
    CVXGroupQuery* group = NewGroup(c.name);
    CTestObj* obj = NewObj(c.flags);
    group->Add(obj);
    group->Add(obj);  // twice: still one entry
    const std::vector<THandle> one = {obj->handle};
    EXPECT_EQ(Handles(group->templates), c.toTemplates ? one : std::vector<THandle>{});
    EXPECT_EQ(Handles(group->result), c.toTemplates ? std::vector<THandle>{} : one);
    // HasObject and Contains look at the live members only, so a template that was added is
    // reported as absent.
    EXPECT_EQ(group->HasObject(obj), !c.toTemplates);
    EXPECT_EQ(group->Contains(obj->handle), !c.toTemplates);
  }
}

TEST_F(QueryTest, RemoveErasesTheFirstMemberOnly) {
  CTestObj* a = NewObj();
  CTestObj* b = NewObj();
  CVXGroupQuery* group = NewGroup("g");
  // The same object is entered twice here and once among the templates, which shows that Remove
  // takes a single entry and leaves the templates alone.
  group->result.handles = {a->handle, b->handle, a->handle};
  group->templates.handles = {a->handle};
  group->Remove(a);
  EXPECT_EQ(Handles(group->result), (std::vector<THandle>{b->handle, a->handle}));
  EXPECT_EQ(Handles(group->templates), (std::vector<THandle>{a->handle}));
  group->Remove(NewObj());  // absent: nothing happens
  EXPECT_EQ(group->result.handles.size(), 2u);
}

TEST_F(QueryTest, ValidityFollowsTheRegistryEntry) {
  CVXGroupQuery* group = NewGroup("g");
  CVXNamedObjQuery* live = NewNamedObj(g_pNamedObjRegistry, "n");
  CVXNamedObjQuery* tmpl = NewNamedObj(g_pTemplateNamedObjRegistry, "t");
  EXPECT_TRUE(group->IsValid());
  EXPECT_TRUE(live->IsValid());
  // An entry in the template registry does not make a named object valid; it has to be in the live
  // one.
  EXPECT_FALSE(tmpl->IsValid());
  ASSERT_EQ(g_pGroupRegistry->Remove(group), nullptr);
  EXPECT_FALSE(group->IsValid());
  // Once removed from the registry the group has no owner, so the test deletes it.
  delete group;
}

TEST_F(QueryTest, ASecondObjectUnderANameGetsAQueryOfItsOwn) {
  CVXNamedObjQuery* query = NewNamedObj(g_pNamedObjRegistry, "guard");
  CTestObj* first = NewObj();
  CTestObj* second = NewObj();
  query->Add(first);
  EXPECT_EQ(first->namedQuery, query->handle);
  EXPECT_EQ(GetScriptObjName(first), "guard");

  // The first object is alive and keeps its place. The second gets a new query entered under the
  // same name, and a lookup by name still finds the older one.
  query->Add(second);
  EXPECT_EQ(Handles(query->result), (std::vector<THandle>{first->handle}));
  ASSERT_EQ(g_pNamedObjRegistry->GetEntries().count("guard"), 2u);
  EXPECT_EQ(g_pNamedObjRegistry->Get("guard"), query);  // the older one
  auto* other = ObjectCast<CVXNamedObjQuery>(HandleGet(second->namedQuery));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, query);
  EXPECT_EQ(Handles(other->result), (std::vector<THandle>{second->handle}));
  // The extra query needs its own refresh thread, or its dead members would stay in it.
  EXPECT_NE(other->FindThread(QUERY_REFRESH_THREAD), nullptr);

  // Once the first object is dead the name is free again.
  first->health = 0;
  CTestObj* third = NewObj();
  // Add drops the dead member first, so the third object goes into this query and no further one
  // is made.
  query->Add(third);
  EXPECT_EQ(Handles(query->result), (std::vector<THandle>{third->handle}));
}

TEST_F(QueryTest, SecondQueriesOfTemplatesAndOfUnregisteredQueries) {
  // A template's object has no live name: the second query is entered under "".
  CVXNamedObjQuery* tmpl = NewNamedObj(g_pTemplateNamedObjRegistry, "proto");
  tmpl->Add(NewObj(OBJFLAG_TEMPLATE));
  tmpl->Add(NewObj(OBJFLAG_TEMPLATE));
  EXPECT_EQ(g_pTemplateNamedObjRegistry->GetEntries().count(""), 1u);
  // The two entries are "proto" and the one made for the second template.
  EXPECT_EQ(g_pTemplateNamedObjRegistry->GetEntries().size(), 2u);

  // A query in no registry takes no second object and makes no query.
  CVXNamedObjQuery* loose = CVXNamedObjQuery::Create();
  loose->Add(NewObj());
  CTestObj* refused = NewObj();
  loose->Add(refused);
  EXPECT_EQ(loose->result.handles.size(), 1u);
  EXPECT_EQ(refused->namedQuery, HANDLE_NONE);
  // No registry entry owns this query, so it is deleted by hand.
  delete loose;
}

TEST_F(QueryTest, SpawnCopiesUnitTemplatesWithNamesGroupsAndItems) {
  CTestObj* unitTemplate = NewObj(OBJFLAG_TEMPLATE);
  // The false argument makes an object that is no unit. It is added ahead of the unit below, so
  // Spawn must skip it and carry on.
  CTestObj* buildingTemplate = NewObj(OBJFLAG_TEMPLATE, false);
  CVXGroupQuery* group = NewGroup("raiders");
  CVXGroupQuery* other = NewGroup("all templates");
  CVXGroupQuery* unrelated = NewGroup("unrelated");
  for (CVXGroupQuery* g : {group, other}) {
    g->Add(buildingTemplate);
    g->Add(unitTemplate);
  }
  // Entered in the reverse of name order, so the expected order of a-name before b-name cannot
  // come from the order of insertion.
  NewNamedObj(g_pTemplateNamedObjRegistry, "b-name")->Add(unitTemplate);
  NewNamedObj(g_pTemplateNamedObjRegistry, "a-name")->Add(unitTemplate);
  // An unusual value, so that putting back the old switch can be told from simply setting it to 1.
  // It must read 7 again by the time the notice goes out, not just after Spawn returns.
  World().aiEnabled = 7;

  const std::vector<THandle> first = Handles(group->Spawn());
  ASSERT_EQ(first.size(), 1u);
  auto* copy = ObjectCast<CTestObj>(HandleGet(first[0]));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->clonedFrom, unitTemplate->handle);
  EXPECT_TRUE(copy->placed);
  EXPECT_TRUE(copy->itemsCopied);
  EXPECT_EQ(copy->names, (std::vector<std::string>{"a-name", "b-name"}));  // name order; the last wins
  EXPECT_TRUE(group->HasObject(copy));
  // A copy joins the other groups that list its template as well as the one that spawned it.
  EXPECT_TRUE(other->HasObject(copy));
  EXPECT_FALSE(unrelated->HasObject(copy));
  EXPECT_EQ(World().aiSwitchAtNotice, (std::vector<i32>{7}));
  EXPECT_EQ(World().aiEnabled, 7);

  // A second spawn: the list holds only its copies, the group both.
  const std::vector<THandle> second = Handles(group->Spawn());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
  // justSpawned starts anew with each Spawn, while the group's result goes on growing.
  EXPECT_EQ(Handles(group->justSpawned), second);
  EXPECT_EQ(Handles(group->result), (std::vector<THandle>{first[0], second[0]}));
}

TEST_F(QueryTest, SpawnWithoutUnitTemplatesCreatesNothing) {
  CVXGroupQuery* group = NewGroup("g");
  CTestObj* building = NewObj(OBJFLAG_TEMPLATE, false);
  CTestObj* gone = NewObj(OBJFLAG_TEMPLATE);
  group->Add(building);
  group->Add(gone);
  // A leftover handle from an earlier spawn. The empty answer below shows that Spawn clears the
  // list even when it creates nothing.
  group->justSpawned.handles = {99};
  // This works because gone was the last object made; its handle stays among the group's templates
  // but no longer finds anything.
  World().objects.pop_back();  // the unit template leaves the handle table
  const size_t objects = World().objects.size();
  EXPECT_TRUE(group->Spawn().handles.empty());
  EXPECT_EQ(World().objects.size(), objects);
  // No copy was made, so no notice was sent either.
  EXPECT_TRUE(World().aiSwitchAtNotice.empty());
}

TEST_F(QueryTest, SpawnInHolderPutsCopiesIntoTheHolder) {
  CVXGroupQuery* group = NewGroup("g");
  group->Add(NewObj(OBJFLAG_TEMPLATE));
  const std::vector<THandle> spawned = Handles(group->SpawnInHolder(321));
  ASSERT_EQ(spawned.size(), 1u);
  auto* copy = ObjectCast<CTestObj>(HandleGet(spawned[0]));
  EXPECT_EQ(copy->holder, 321);
  // A copy put into a holder is not placed on the map as well.
  EXPECT_FALSE(copy->placed);
}

TEST_F(QueryTest, NamedSpawnNeedsATemplateUnit) {
  struct Case {
    const char* name;
    bool member;
    u32 flags;
    bool unit;
    bool spawns;
  };
  // Both conditions must hold: the member has to be a template and a unit. Each of the middle two
  // cases fails one of them.
  const Case cases[] = {
      {"no member", false, OBJFLAG_TEMPLATE, true, false},
      {"live unit", true, OBJFLAG_UNIT, true, false},
      {"template building", true, OBJFLAG_TEMPLATE, false, false},
      {"template unit", true, OBJFLAG_TEMPLATE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record grows with every notice, so it is emptied to count those of this case alone.
    World().aiSwitchAtNotice.clear();
    World().aiEnabled = 1;
    CVXNamedObjQuery* query = NewNamedObj(g_pTemplateNamedObjRegistry, c.name);
    if (c.member) query->Add(NewObj(c.flags, c.unit));
    CHandleObject* copy = query->Spawn();
    EXPECT_EQ(copy != nullptr, c.spawns);
    // A named query returns its single copy directly and leaves justSpawned empty, unlike a group.
    EXPECT_TRUE(query->justSpawned.handles.empty());
    EXPECT_EQ(World().aiSwitchAtNotice, c.spawns ? std::vector<i32>{1} : std::vector<i32>{});
    EXPECT_EQ(World().aiEnabled, 1);
    if (copy) {
      // The copy receives the name of the query it was spawned from.
      EXPECT_EQ(ObjectCast<CTestObj>(copy)->names, (std::vector<std::string>{c.name}));
    }
  }
}

TEST_F(QueryTest, ModLevelChangesUnitMembersAndUnitTemplates) {
  CTestObj* member = NewObj(OBJFLAG_UNIT);
  CTestObj* building = NewObj(0, false);
  CTestObj* unitTemplate = NewObj(OBJFLAG_TEMPLATE);
  member->experience = 250;  // level 2
  building->experience = 250;
  unitTemplate->experience = 0;
  CVXGroupQuery* group = NewGroup("g");
  group->Add(member);
  group->Add(building);
  group->Add(unitTemplate);
  // A level is worth 100 here and the remainder is dropped: 250 is level 2, and level 5 starts at
  // 500, not 550. The template goes from level 0 to 3, which is 300, and the building keeps its
  // 250.
  group->ModLevel(3);
  EXPECT_EQ(member->experience, 500);
  EXPECT_EQ(building->experience, 250);
  EXPECT_EQ(unitTemplate->experience, 300);
  // Member: 5 - 4 = 1, which gives 100. Template: 3 - 4 = -1, which gives -100, so there is no
  // floor at level 1 or at zero.
  group->ModLevel(-4);  // below level 1 where the table allows it
  EXPECT_EQ(member->experience, 100);
  EXPECT_EQ(unitTemplate->experience, -100);
  // A change past the 32-bit range saturates instead of wrapping.
  group->ModLevel(std::numeric_limits<i32>::max());
  EXPECT_EQ(member->experience, std::numeric_limits<i32>::max());
  EXPECT_EQ(unitTemplate->experience, std::numeric_limits<i32>::max());
  member->experience = -1000;  // level -10
  // Starting from a negative level makes the sum itself pass the lower end of the range, so both
  // the level and the experience must stop there and not wrap to a large positive number.
  group->ModLevel(std::numeric_limits<i32>::min());
  EXPECT_EQ(member->experience, std::numeric_limits<i32>::min());
}

}  // namespace
}  // namespace query_test
