// The group and spawning functions run from scripts: a group fetched or made
// by name, its size, spawns that keep only their own copies, a named
// template's copy, and the difficulty's share of a group erased or its
// levels raised.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/GroupFunctions.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitLevels.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/QueryScript.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

using THandles = std::vector<THandle>;

// What KeepList(ObjList) saw, one entry a call.
std::vector<THandles>& KeptLists() {
  // The static outlives a single test, so entries from earlier tests would still be here; SetUp
  // clears it, and tests that loop over several calls clear it again for each case.
  static std::vector<THandles> kept;
  return kept;
}

// KeepList(ObjList l): keeps the list's handles.
i32 GroupTestKeepList(TScriptStack& s, const void*) {
  ObjList* list = ScriptPopObjList(s);
  THandles handles;
  // A null list leaves the handles empty but is still recorded, so the number of entries equals
  // the number of KeepList calls whether or not a spawn gave anything.
  if (list) handles.assign(list->handles.begin(), list->handles.end());
  KeptLists().push_back(handles);
  // The handles are copied before the reference is given back, because the list need not outlive
  // that release.
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}

// QueryHandle(Query q): the query's handle, -1 for none.
i32 GroupTestQueryHandle(TScriptStack& s, const void*) {
  CVXAQuery* query = ScriptPopQuery(s);
  // The handle is read while the popped reference still holds the query; releasing first could
  // leave nothing to read from.
  s.Push<i32>(query ? query->handle : -1);
  ScriptReleaseQuery(query);
  return SCRIPT_CONTINUE;
}

i32 RegisterGroupTestNatives(CScriptVM& vm) {
  RegisterGroupFunctions(vm);
  (void)vm.RegisterFunction(&GroupTestKeepList, "KeepList", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJLIST});
  (void)vm.RegisterFunction(&GroupTestQueryHandle, "QueryHandle", SCRIPT_TYPE_INT, {SCRIPT_TYPE_QUERY});
  return 0;
}

// Stands in for the game's difficulty setting. Tests write value through difficulty.impl before
// running a script; 0 is easy, 1 normal, 2 hard, and other numbers test the fallback.
struct TGroupDifficulty : IVXGroupGame {
  i32 Difficulty() override { return value; }
  i32 value = 1;
};

// A settlement "Oakford" whose holder takes every unit.
struct TGroupTown : IVXPlaceSettlements {
  // The name is compared exactly, and any other name answers HANDLE_NONE, which is what the
  // unknown settlement case relies on to get its report.
  THandle HolderOfSettlement(const std::string& name) override { return name == "Oakford" ? HOLDER : HANDLE_NONE; }
  static constexpr THandle HOLDER = 4321;
};
struct TGroupHolders : IVXUnitHolders {
  // Accepts every unit without touching it. A holder handle or cleared position seen on a copy
  // afterwards was therefore set by the code under test, not by this fake.
  bool AddUnit(u16, u16, bool) override { return true; }
};

void GroupCollectReport(const char* text, void* context) {
  // The context must be the vector of strings given along with this function when the sink was
  // set, since the cast has no way to check it.
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

class GroupFunctionsTest : public ScriptObjTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterGroupTestNatives}; }

  void SetUp() override {
    ScriptObjTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the flag has to be checked
    // here before going on with a half-built fixture.
    if (HasFatalFailure()) return;
    KeptLists().clear();
    // The context points at a member of this fixture, so the sink must not stay installed after
    // the test; the sink and context it replaces are kept for TearDown.
    previousSink = SetScriptReportSink(&GroupCollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    ScriptObjTest::TearDown();
  }

  // Runs the script (its int answered); the objects it made join the
  // fixture's, so that the teardown deletes them.
  i32 Run(const std::string& text) {
    // HANDLE_NONE means that the script runs without an object of its own. The result is kept back
    // until the new objects have been collected below.
    const i32 result = RunObjIntScript(text, HANDLE_NONE);
    // A script does not tell which objects it made, so every handle value below HANDLE_NONE is
    // looked up. This is also why a test can compare made.size() before and after a run to see
    // whether something was spawned.
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)));
      if (!object) continue;
      // Objects made by Make are in the list already; the pointer comparison keeps them from being
      // entered a second time.
      const bool known = std::any_of(made.begin(), made.end(), [&](const auto& e) { return e.second == object; });
      if (!known) made.emplace_back(object->handle, object);
    }
    return result;
  }

  // A template of the class at the point, in each named group.
  CVXScriptObj* Template(const char* className, TPoint at, std::initializer_list<const char*> groups) {
    // Templates and members both belong to player 2, which the spawn test later expects to find on
    // the copies.
    CVXScriptObj* object = Make(className, 2, at);
    if (!object) return nullptr;
    // The flag goes on before the object joins a group, so each Add already meets a template. The
    // tests expect such objects among the query's templates and not in its result, which holds the
    // live members.
    object->AddFlags(SCRIPTOBJ_TEMPLATE);
    for (const char* group : groups) GroupNamed(group, true)->Add(object);
    return object;
  }
  // A live member of the group.
  CVXScriptObj* Member(const char* className, const char* group) {
    CVXScriptObj* object = Make(className, 2, {400, 400});
    if (object) GroupNamed(group, true)->Add(object);
    return object;
  }
  static THandles Members(const char* group) {
    // Passing false looks the group up without making it. A name without a group gives the same
    // empty list as a group without members.
    const CVXGroupQuery* query = GroupNamed(group, false);
    return query ? THandles(query->result.handles.begin(), query->result.handles.end()) : THandles{};
  }
  static i32 LevelOf(CVXScriptObj* object) {
    const auto* unit = ObjectCast<CVXUnit>(object);
    // An object that does not cast to CVXUnit answers -1000 before and after a change, so it
    // cannot pass for one that gained levels: -1000 is not -1000 + 3.
    return unit ? GetLevelForExperience(unit->experience) : -1000;
  }

  // Puts the fake behind g_GroupGame for as long as the fixture lives. Each test gets a new
  // fixture, so value starts at 1 again.
  TServiceScope<IVXGroupGame, TGroupDifficulty> difficulty{g_GroupGame};
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// The two lookups are separate script runs, so the equal handles show that the query survives
// between scripts. The registry's reference keeps it alive after both script values are released.
TEST_F(GroupFunctionsTest, GroupMakesOneQueryPerNameAndItsSizeCountsMembersOnly) {
  const i32 first = Run("return QueryHandle(Group(\"Watch\"));");
  const i32 second = Run("return QueryHandle(Group(\"Watch\"));");
  CVXGroupQuery* watch = g_pGroupRegistry->Get("Watch");
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(first, watch->handle);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(watch->result.handles.empty());
  // The script values are gone: only the registry's reference is left.
  EXPECT_EQ(watch->refcount, 1);

  (void)Member("Footman", "Pair");
  (void)Member("Soldier", "Pair");
  (void)Template("Footman", {600, 600}, {"Pair"});
  struct TSizeCase {
    const char* name;
    i32 size;
  };
  // "Pair" has two live members and one template, so its size is 2 and not 3. "pair" gives 0
  // because names are compared with their case.
  const TSizeCase cases[] = {{"Pair", 2}, {"Watch", 0}, {"Nobody", 0}, {"pair", 0}};
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(std::string("return GetGroupSize(\"") + c.name + "\");"), c.size);
  }
  // Asking the size of an unknown name neither reports nor makes a group.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(g_pGroupRegistry->Get("Nobody"), nullptr);
}

// Both spawns run in one script, so the second one happens while the first copies are already
// members of the group. It must copy the templates again and leave those members out of its list.
TEST_F(GroupFunctionsTest, EachSpawnListHoldsOnlyItsOwnCopies) {
  CVXScriptObj* footman = Template("Footman", {500, 600}, {"Wave"});
  CVXScriptObj* hero = Template("HeroRed", {700, 600}, {"Wave", "Leaders"});
  (void)Template("Soldier", {900, 600}, {"Wave"});  // no unit: never copied
  ASSERT_TRUE(footman && hero);
  // The footman is turned so that the later comparison of directions has a value set by the test
  // to find on the copy.
  footman->SetDirection(-1, 0);

  ASSERT_EQ(Run("KeepList(SpawnGroup(\"Wave\")); KeepList(SpawnGroup(\"Wave\")); return 1;"), 1);
  ASSERT_EQ(KeptLists().size(), 2u);
  // These references point into the vector of kept lists. Another KeepList call could move its
  // storage, so no further script may call it while they are in use.
  const THandles& one = KeptLists()[0];
  const THandles& two = KeptLists()[1];
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(two.size(), 2u);
  for (THandle h : one) EXPECT_EQ(std::count(two.begin(), two.end(), h), 0) << h;

  const CVXGroupQuery* wave = GroupNamed("Wave", false);
  // Members are expected in the order they were spawned: the two handles of the first list, then
  // the two of the second. The three templates, the soldier among them, stay out of this list.
  THandles both = one;
  both.insert(both.end(), two.begin(), two.end());
  EXPECT_EQ(Members("Wave"), both);
  // Only the latest spawn is remembered here, so after two spawns it equals the second list and
  // not all four copies.
  EXPECT_EQ(THandles(wave->justSpawned.handles.begin(), wave->justSpawned.handles.end()), two);
  EXPECT_EQ(wave->templates.handles.size(), 3u);
  // A copy joins every group its template is a template of.
  EXPECT_EQ(Members("Leaders"), (THandles{one[1], two[1]}));

  // The order matches the order in which the templates joined "Wave", which is also the order of
  // the copies: index 0 is the footman and index 1 the hero.
  const CVXScriptObj* sources[] = {footman, hero};
  for (const THandles* spawn : {&one, &two}) {
    for (size_t i = 0; i < 2; ++i) {
      auto* copy = ObjectCast<CVXUnit>(HandleGet((*spawn)[i]));
      ASSERT_NE(copy, nullptr);
      EXPECT_NE(copy, sources[i]);
      EXPECT_EQ(copy->GetScriptClass(), sources[i]->GetScriptClass());
      EXPECT_EQ(copy->dwFlags & SCRIPTOBJ_TEMPLATE, 0u);
      EXPECT_NE(copy->dwFlags & MAPOBJ_UNIT, 0u);
      EXPECT_EQ(copy->GetPos(), sources[i]->GetPos());
      EXPECT_EQ(copy->GetDirection(), sources[i]->GetDirection());
      EXPECT_EQ(copy->GetPlayerIndex(), 2);
      // Only the copy at index 1 may be a hero, and both signs must agree: the flag on the object
      // and the class it casts to.
      EXPECT_EQ((copy->dwFlags & MAPOBJ_HERO) != 0, i == 1);
      EXPECT_EQ(ObjectCast<CVXHero>(copy) != nullptr, i == 1);
    }
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(GroupFunctionsTest, SpawnGroupInHolderPutsTheCopiesIntoTheSettlementsHolder) {
  TServiceScope<IVXPlaceSettlements, TGroupTown> town(g_PlaceSettlements);
  TServiceScope<IVXUnitHolders, TGroupHolders> holders(g_UnitHolders);
  (void)Template("Footman", {500, 600}, {"Wave"});
  (void)Template("Footman", {520, 600}, {"Wave"});
  ASSERT_EQ(Run("KeepList(SpawnGroupInHolder(\"Wave\", \"Oakford\")); return 1;"), 1);
  ASSERT_EQ(KeptLists().size(), 1u);
  ASSERT_EQ(KeptLists()[0].size(), 2u);
  for (THandle h : KeptLists()[0]) {
    auto* copy = ObjectCast<CVXUnit>(HandleGet(h));
    ASSERT_NE(copy, nullptr);
    // The settlement name was turned into the holder's handle, 4321, and the copy carries it.
    // Being inside a holder also takes it off the map, so its position is g_NoPoint and not the
    // template's point.
    EXPECT_EQ(copy->holder, TGroupTown::HOLDER);
    EXPECT_EQ(copy->GetPos(), g_NoPoint);
  }
}

TEST_F(GroupFunctionsTest, SpawnNamedCopiesTheTemplateUnderItsName) {
  CVXScriptObj* scout = Template("Footman", {800, 300}, {"Wave"});
  ASSERT_NE(scout, nullptr);
  // The template is registered only under the key "Scout" in the registry of template names.
  // SetName is not called on it, so the lookup has to go through that registry.
  CVXNamedObjQuery* named = CVXNamedObjQuery::Create();
  (void)g_pTemplateNamedObjRegistry->AddNamedObj("Scout", named);
  named->Add(scout);

  ASSERT_EQ(Run("Mark(SpawnNamed(\"Scout\"), 1); return 1;"), 1);
  ASSERT_EQ(Marks().size(), 1u);
  // Mark records the handle of the object it was given, which is how the test gets hold of the
  // copy that SpawnNamed returned.
  auto* copy = ObjectCast<CVXUnit>(HandleGet(Marks()[0].handle));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, scout);
  EXPECT_EQ(copy->dwFlags & SCRIPTOBJ_TEMPLATE, 0u);
  EXPECT_EQ(GetScriptObjName(copy), "Scout");
  // The named copy still joins its template's group as a member, though the group's list of just
  // spawned objects stays empty.
  EXPECT_EQ(Members("Wave"), THandles{copy->handle});
  // A named spawn is no group spawn.
  EXPECT_TRUE(GroupNamed("Wave", false)->justSpawned.handles.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(GroupFunctionsTest, FailedLookupsReportAndAnswerTheEmptyResult) {
  TServiceScope<IVXPlaceSettlements, TGroupTown> town(g_PlaceSettlements);
  (void)Template("Footman", {500, 600}, {"Wave"});
  // A name only the live named-objects registry holds is no template.
  CVXScriptObj* live = Make("Footman", 2, {300, 300});
  ASSERT_NE(live, nullptr);
  (void)live->SetName("LiveOnly");
  // A template name whose query has lost its object.
  (void)g_pTemplateNamedObjRegistry->AddNamedObj("Emptied", CVXNamedObjQuery::Create());

  // One failing call as script text and the exact report expected from it. The report has to name
  // the kind of thing looked up, the name and the function.
  struct TFailCase {
    const char* what;
    const char* call;
    const char* report;
  };
  const TFailCase cases[] = {
      {"spawn of an unknown group", "KeepList(SpawnGroup(\"wave\"))",
       "Could not find group named 'wave' in function 'SpawnGroup'. Check the spelling."},
      {"holder spawn of an unknown group", "KeepList(SpawnGroupInHolder(\"Nobody\", \"Oakford\"))",
       "Could not find group named 'Nobody' in function 'SpawnGroupInHolder'. Check the spelling."},
      {"holder spawn into an unknown settlement", "KeepList(SpawnGroupInHolder(\"Wave\", \"Nowhere\"))",
       "Could not find settlement named 'Nowhere' in function 'SpawnGroupInHolder'. Check the spelling."},
      {"a live name is no template", "Mark(SpawnNamed(\"LiveOnly\"), 1)",
       "Could not find named object named 'LiveOnly' in function 'SpawnNamed'. Check the spelling."},
      {"a template name without its object", "Mark(SpawnNamed(\"Emptied\"), 1)",
       "Could not find named object named 'Emptied' in function 'SpawnNamed'. Check the spelling."},
      {"reduction of an unknown group", "ReduceGroup(\"Nobody\")",
       "Could not find group named 'Nobody' in function 'ReduceGroup'. Check the spelling."},
  };
  for (const TFailCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All three collections are emptied so that the checks below see this case alone; otherwise
    // the report of the case before would still be in the list.
    reports.clear();
    KeptLists().clear();
    Marks().clear();
    const size_t before = made.size();
    // The "return 1" after the call shows that a failed lookup does not stop the script: the
    // answer is 1 only if it ran on to its end.
    ASSERT_EQ(Run(std::string(c.call) + "; return 1;"), 1);
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
    EXPECT_EQ(made.size(), before) << "nothing is spawned";
    // A case fills at most one of the two collections, and ReduceGroup fills neither, so a loop
    // over an empty one checks nothing.
    for (const THandles& kept : KeptLists()) EXPECT_TRUE(kept.empty());
    for (const TMark& mark : Marks()) EXPECT_EQ(mark.handle, HANDLE_NONE);
  }
  EXPECT_TRUE(Members("Wave").empty());
}

TEST_F(GroupFunctionsTest, ReduceGroupErasesTheFirstNonHeroUnitsByDifficulty) {
  struct TReduceCase {
    i32 difficulty;
    // Integer division over all seven units, the hero included: 2 * 7 / 3 = 4 and 7 / 3 = 2. The
    // hero counts towards the number but is passed over when units are erased.
    size_t erased;
  };
  // Seven units, one of them a hero: 2n/3 on easy, n/3 on normal, none else.
  const TReduceCase cases[] = {{0, 4}, {1, 2}, {2, 0}, {3, 0}, {-1, 0}};
  for (const TReduceCase& c : cases) {
    SCOPED_TRACE(c.difficulty);
    // Each case gets a group of its own, such as "Band0" or "Band-1", so survivors of an earlier
    // case do not change the count.
    const std::string name = "Band" + std::to_string(c.difficulty);
    THandles footmen;
    // One footman joins before the hero and five after. Erasing four therefore has to step over
    // the hero: members 0, 2, 3 and 4 go.
    footmen.push_back(Member("Footman", name.c_str())->handle);
    CVXScriptObj* leader = Member("HeroRed", name.c_str());
    ASSERT_NE(leader, nullptr);
    leader->AddFlags(MAPOBJ_HERO);
    const THandle hero = leader->handle;
    for (i32 i = 0; i < 5; ++i) footmen.push_back(Member("Footman", name.c_str())->handle);
    THandles expected = {footmen.begin(), footmen.begin() + static_cast<long>(c.erased)};
    // The expected rest is built from the group as it was before the call, so the comparison also
    // checks that the survivors keep their order.
    THandles kept = Members(name.c_str());
    for (THandle gone : expected) kept.erase(std::find(kept.begin(), kept.end(), gone));

    difficulty.impl.value = c.difficulty;
    ASSERT_EQ(Run("ReduceGroup(\"" + name + "\"); return 1;"), 1);
    EXPECT_EQ(Members(name.c_str()), kept);
    for (size_t i = 0; i < footmen.size(); ++i) {
      // Handles are used because the erased objects are gone; a handle that finds nothing proves
      // the deletion. With 4 erased, footmen 0 to 3 must be gone and 4 and 5 must remain.
      EXPECT_EQ(HandleGet(footmen[i]) == nullptr, i < c.erased) << "footman " << i;
    }
    EXPECT_NE(HandleGet(hero), nullptr);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(GroupFunctionsTest, ModLevelRaisesUnitsAndTemplatesByTheDifficultysLevels) {
  struct TLevelCase {
    i32 difficulty;
    i32 gained;
  };
  // ModLevel(name, 1, 3, 5): easy takes the second argument, normal the
  // third, hard the fourth; any other difficulty leaves the levels.
  const TLevelCase cases[] = {{0, 1}, {1, 3}, {2, 5}, {-1, 0}};
  for (const TLevelCase& c : cases) {
    SCOPED_TRACE(c.difficulty);
    const std::string name = "Vets" + std::to_string(c.difficulty);
    CVXScriptObj* member = Member("Footman", name.c_str());
    // The template shares the group with the live member, so one call has to raise both.
    CVXScriptObj* model = Template("Footman", {900, 900}, {name.c_str()});
    ASSERT_TRUE(member && model);
    // Levels are compared with those before the call, so the test does not depend on the level a
    // new footman starts with.
    const i32 memberLevel = LevelOf(member);
    const i32 modelLevel = LevelOf(model);
    difficulty.impl.value = c.difficulty;
    ASSERT_EQ(Run("ModLevel(\"" + name + "\", 1, 3, 5); return 1;"), 1);
    EXPECT_EQ(LevelOf(member), memberLevel + c.gained);
    EXPECT_EQ(LevelOf(model), modelLevel + c.gained);
  }
  // An unknown group: one line in the debug log, no report.
  (void)TakeLog();
  ASSERT_EQ(Run("ModLevel(\"Nobody\", 1, 3, 5); return 1;"), 1);
  // The log was emptied just before the call, so the text found here was written by it.
  EXPECT_NE(TakeLog().find("Invalid group name"), std::string::npos);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace scriptobj_test
