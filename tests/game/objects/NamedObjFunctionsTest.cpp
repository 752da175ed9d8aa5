// The named-object functions: a value made before its object exists, the
// object given the name later, its death; the conversion to Obj; values
// without a query; the registry left with one entry and its own reference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/CVXUnit.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/ViewNatives.h"
#include "tests/game/objects/GlobalQueryTestWorld.h"

namespace global_query_test {
namespace {

// What the script noted, and the object NameHero names and KillHero kills.
std::vector<i32> g_Noted;
CVXScriptObj* g_Hero = nullptr;

i32 NoteFunc(TScriptStack& s, const void*) {
  g_Noted.push_back(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}
i32 NoteFlagFunc(TScriptStack& s, const void*) {
  g_Noted.push_back(s.Pop<u8>() ? 1 : 0);
  return SCRIPT_CONTINUE;
}
i32 NameHeroFunc(TScriptStack&, const void*) {
  (void)g_Hero->SetName("hero");
  return SCRIPT_CONTINUE;
}
i32 KillHeroFunc(TScriptStack&, const void*) {
  g_Hero->Die();
  return SCRIPT_CONTINUE;
}
i32 RegisterNamedTestNatives(CScriptVM& vm) {
  RegisterNative(vm, NoteFunc, "Note", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT});
  RegisterNative(vm, NoteFlagFunc, "NoteFlag", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_BOOL});
  RegisterNative(vm, NameHeroFunc, "NameHero", SCRIPT_TYPE_VOID, {});
  RegisterNative(vm, KillHeroFunc, "KillHero", SCRIPT_TYPE_VOID, {});
  return 0;
}

class NamedObjTest : public GlobalQueryWorld {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return {&RegisterQueryFunctionsUnderTest, &RegisterNamedTestNatives, &RegisterViewFunctions};
  }
  void SetUp() override {
    GlobalQueryWorld::SetUp();
    g_Noted.clear();
    g_Hero = Make("Footman", 0, {1500, 1200});
  }
  void TearDown() override {
    g_Hero = nullptr;
    GlobalQueryWorld::TearDown();
  }
  static i32 Run(const std::string& text) { return scriptobj_test::RunTypedIntScript(text, "", {}); }
};

TEST_F(NamedObjTest, AValueWaitsForItsObjectYieldsItAndSeesItsDeath) {
  EXPECT_EQ(Run("NamedObj n; NamedObj m;"
                "n = GetNamedObj(\"hero\"); m = GetNamedObj(\"hero\");"
                "Note(QueryHandle(n) - QueryHandle(m));"
                "NoteFlag(n.IsValid()); NoteFlag(n.IsDead()); Note(ObjHandle(n.obj())); Note(ObjHandle(n));"
                "NameHero();"
                "NoteFlag(m.IsDead()); Note(ObjHandle(m.obj())); Note(ObjHandle(n));"
                "KillHero();"
                "NoteFlag(n.IsDead()); Note(ObjHandle(n)); NoteFlag(n.IsValid());"
                "return 0;"),
            0);
  const i32 none = HANDLE_NONE;
  const i32 hero = g_Hero->handle;
  EXPECT_EQ(g_Noted, (std::vector<i32>{0,                 // one query for both values
                                       1, 1, none, none,  // valid, empty: no object yet
                                       0, hero, hero,     // the object named later
                                       1, none, 1}));     // dead at once, still valid
  const std::string deadReport = "Named unit hero is dead or not initialized!";
  EXPECT_EQ(reports, std::vector<std::string>(3, deadReport));
  // One entry, holding the query's only reference once the values are gone.
  EXPECT_EQ(g_pNamedObjRegistry->GetEntries().count("hero"), 1u);
  EXPECT_EQ(g_pNamedObjRegistry->Get("hero")->refcount, 1);
}

TEST_F(NamedObjTest, ANameAlreadyGivenYieldsItsObjectAndTemplatesAreNotAsked) {
  CVXNamedObjQuery* templateQuery = CVXNamedObjQuery::Create();
  (void)g_pTemplateNamedObjRegistry->AddNamedObj("blueprint", templateQuery);
  EXPECT_EQ(Run("NamedObj z; NamedObj b; z = GetNamedObj(\"Zone\"); b = GetNamedObj(\"blueprint\");"
                "Note(ObjHandle(z)); Note(QueryHandle(b)); return 0;"),
            0);
  EXPECT_EQ(g_Noted, (std::vector<i32>{zone->handle, g_pNamedObjRegistry->Get("blueprint")->handle}));
  EXPECT_NE(g_pNamedObjRegistry->Get("blueprint"), templateQuery);
  EXPECT_EQ(templateQuery->refcount, 1);
}

TEST_F(NamedObjTest, ValuesWithoutAQueryReportAndAnswerTheirDefaults) {
  EXPECT_EQ(Run("NamedObj x; NoteFlag(x.IsValid()); NoteFlag(x.IsDead()); Note(ObjHandle(x.obj()));"
                "Note(ObjHandle(x)); return 0;"),
            0);
  EXPECT_EQ(g_Noted, (std::vector<i32>{0, 1, HANDLE_NONE, HANDLE_NONE}));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "The function 'Query::IsValid' called for an uninitialized or invalid object.",
                         "The function 'named::isdead' called for an uninitialized or invalid object.",
                         "The function 'named::obj' called for an uninitialized or invalid object.",
                         "The function 'named::obj' called for an uninitialized or invalid object.",
                     }));
}

// The view's answers the following needs: what a unit is, and the two values.
struct TFollowView : IVXViewScriptGame {
  i32 UnitLife(CHandleObject* object) override {
    const auto* unit = ObjectCast<CVXUnit>(object);
    return !unit ? -1 : unit->IsDead() ? 0 : 1;
  }
  void SetViewLocked(i32 value) override { locked = value; }
  void SetFollowedUnit(THandle unit) override { followed = unit; }
  i32 locked = 0;
  THandle followed = 7;
};

TEST_F(NamedObjTest, FollowingANamedObjectGivesItsQueryBack) {
  TServiceScope<IVXViewScriptGame, TFollowView> view(g_ViewScriptGame);
  // A name of no object yet changes nothing.
  EXPECT_EQ(Run("StartViewFollow(GetNamedObj(\"hero\")); return 0;"), 0);
  EXPECT_EQ(view.impl.followed, 7);
  EXPECT_EQ(view.impl.locked, 0);
  // The living unit of the name is followed with the view locked.
  EXPECT_EQ(Run("NameHero(); StartViewFollow(GetNamedObj(\"hero\")); StartViewFollow(GetNamedObj(\"Zone\"));"
                "return 0;"),
            0);
  EXPECT_EQ(view.impl.locked, 1);
  // The zone is no unit: none followed, the lock stays.
  EXPECT_EQ(view.impl.followed, HANDLE_NONE);
  EXPECT_EQ(Run("StartViewFollow(GetNamedObj(\"hero\")); return 0;"), 0);
  EXPECT_EQ(view.impl.followed, g_Hero->handle);
  // Every call gave its reference back: the registry holds the only one.
  EXPECT_EQ(g_pNamedObjRegistry->Get("hero")->refcount, 1);
  EXPECT_EQ(g_pNamedObjRegistry->Get("Zone")->refcount, 1);
}

}  // namespace
}  // namespace global_query_test
