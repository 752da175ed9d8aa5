// The global query functions: the order in which they check their
// arguments and what each reports, the query kind and values each asks
// for, equal requests sharing one query, the Obj -> Query conversion, and
// that dropping the values leaves the kinds' lists as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/objects/CVXArea.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/game/objects/GlobalQueryTestWorld.h"

namespace global_query_test {
namespace {

// Runs short script texts and looks at the queries they answer. A script's Keep(...) leaves each
// value it gets in g_Kept, a null one included, and problems land in reports as texts. A test runs
// a script, inspects both, then calls ReleaseKept, since a kept value holds its query alive and so
// keeps it listed in its kind's global list.
class GlobalQueryTest : public GlobalQueryWorld {
 protected:
  // Runs the script with o a unit, h the same unit as a Hero and none the
  // null reference.
  i32 Run(const std::string& text) {
    // Made on the first run and reused by later ones, so o and h name the same object through a
    // whole test. Its owner 0 is player 1 in script terms.
    if (!unit) unit = Make("Footman", 0, {1500, 1200});
    return scriptobj_test::RunTypedIntScript(text, "Obj o, Hero h, Obj none",
                                             {unit->handle, unit->handle, HANDLE_NONE});
  }
  // Compares addresses, not contents: the very query the script got must be in the list, an equal
  // one does not count.
  static bool Listed(const TVXQueryList& list, CVXAQuery* query) {
    return std::find(list.begin(), list.end(), query) != list.end();
  }

  // Null until the first Run, so a test may read unit->handle only after it has run a script this
  // way.
  CVXScriptObj* unit = nullptr;
};

// The cast gives null for a query of another kind. Checks that read a field straight from the
// result therefore rely on the request having reached the expected kind.
template <class T>
T* As(CVXAQuery* query) {
  return ObjectCast<T>(query);
}

// One request and its expected outcome. A case with a list or a check expects a query; a case with
// neither expects null, usually together with a report.
struct TGlobalCase {
  const char* text;    // one Keep(...) call
  TVXQueryList* list;  // where the query answered is listed; null: none is answered
  const char* report;  // null: none
  // A plain function pointer, which the table's lambdas convert to because they capture nothing.
  // Left out, just the listing of the query is tested.
  bool (*check)(CVXAQuery*) = nullptr;
};

// Order is tested by giving two bad arguments at once: ClassPlayerObjs("Nope", 0) must report the
// player number and say nothing of the class. As the reports are compared as a whole, a second
// message would fail the case too.
TEST_F(GlobalQueryTest, ArgumentsAreCheckedInOrderAndRequestsReachTheirKind) {
  // Scripts count players from 1 and queries store them from 0, so 16 in a text is matched by
  // player == 15 in its check.
  const TGlobalCase cases[] = {
      // Players count from 1 to 16 and are checked before the class.
      {"Keep(ClassPlayerObjs(\"Nope\", 0));", nullptr,
       "Function \"ClassPlayerObjs\": Player number should be between 1 and 16"},
      {"Keep(ClassPlayerObjs(\"Footman\", 17));", nullptr,
       "Function \"ClassPlayerObjs\": Player number should be between 1 and 16"},
      {"Keep(ClassPlayerObjs(\"Footman\", 16));", &g_ClassPlayerAreaQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXClassPlayerAreaQuery>(q)->player == 15; }},
      {"Keep(ClassPlayerObjs(\"Footman\", 1));", &g_ClassPlayerAreaQueries, nullptr,
       [](CVXAQuery* q) {
         // The form without an area uses the same query kind as ClassPlayerAreaObjs; HANDLE_NONE
         // in area is what tells the two requests apart.
         auto* k = As<CVXClassPlayerAreaQuery>(q);
         return k->player == 0 && k->className == "Footman" && k->area == HANDLE_NONE;
       }},
      {"Keep(ClassPlayerObjs(\"Footman,Wolf\", 1));", nullptr,
       "Could not find class named 'Footman,Wolf' in function 'ClassPlayerObjs'. Check the spelling."},
      // ClassPlayerAreaObjs checks the class before the area.
      {"Keep(ClassPlayerAreaObjs(\"Nope\", 1, \"Nowhere\"));", nullptr,
       "Could not find class named 'Nope' in function 'ClassPlayerAreaObjs'. Check the spelling."},
      {"Keep(ClassPlayerAreaObjs(\"Footman\", 1, \"Nowhere\"));", nullptr,
       "Could not find area named 'Nowhere' in function 'ClassPlayerAreaObjs'. Check the spelling."},
      {"Keep(ClassPlayerAreaObjs(\"Footman\", 0, \"Nowhere\"));", nullptr,
       "Function \"ClassPlayerAreaObjs\": Player number should be between 1 and 16"},
      {"Keep(ClassPlayerAreaObjs(\"Military\", 2, \"Zone\"));", &g_ClassPlayerAreaQueries, nullptr,
       [](CVXAQuery* q) {
         // The area's name is resolved when the query is made: the query holds the handle of
         // "Zone", not the text.
         auto* k = As<CVXClassPlayerAreaQuery>(q);
         return k->player == 1 && k->area == GetAreaByName("Zone")->handle;
       }},
      // The player relations.
      {"Keep(EnemyObjs(0, \"Nope\"));", nullptr, "Function \"EnemyObjs\": Player number should be between 1 and 16"},
      {"Keep(FriendlyObjs(17, \"Footman\"));", nullptr,
       "Function \"FriendlyObjs\": Player number should be between 1 and 16"},
      {"Keep(ControllableObjs(1, \"Nope\"));", nullptr,
       "Could not find class named 'Nope' in function 'ControllableObjs'. Check the spelling."},
      {"Keep(EnemyObjs(1, \"Footman\"));", &g_PlayerFlagsQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXPlayerFlagsQuery>(q)->player == 0 && As<CVXPlayerFlagsQuery>(q)->type == 2; }},
      {"Keep(FriendlyObjs(3, \"Footman\"));", &g_PlayerFlagsQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXPlayerFlagsQuery>(q)->player == 2 && As<CVXPlayerFlagsQuery>(q)->type == 1; }},
      {"Keep(ControllableObjs(16, \"Unit\"));", &g_PlayerFlagsQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXPlayerFlagsQuery>(q)->player == 15 && As<CVXPlayerFlagsQuery>(q)->type == 3; }},
      // Settlements before classes.
      {"Keep(BuildingsInSettlement(\"Nowhere\", \"Nope\"));", nullptr,
       "Could not find settlement named 'Nowhere' in function 'BuildingsInSettlement'. Check the spelling."},
      {"Keep(BuildingsInSettlement(\"town\", \"Footman\"));", nullptr,
       "Could not find settlement named 'town' in function 'BuildingsInSettlement'. Check the spelling."},
      {"Keep(UnitsGuardingSettlement(\"Town\", \"Nope\"));", nullptr,
       "Could not find class named 'Nope' in function 'UnitsGuardingSettlement'. Check the spelling."},
      {"Keep(BuildingsInSettlement(\"Town\", \"Unit\"));", &g_BuildingsInSettlementQueries, nullptr},
      {"Keep(UnitsInSettlement(\"Town\", \"Unit\"));", &g_UnitsInSettlementQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXUnitsInSettlementQuery>(q)->whichUnits == 0; }},
      {"Keep(UnitsAroundSettlement(\"Town\", \"Unit\"));", &g_UnitsInSettlementQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXUnitsInSettlementQuery>(q)->whichUnits == 1; }},
      {"Keep(UnitsGuardingSettlement(\"Town\", \"Unit\"));", &g_UnitsInSettlementQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXUnitsInSettlementQuery>(q)->whichUnits == 2; }},
      // Areas before classes; the area's shape picks the kind.
      {"Keep(AreaObjs(\"Nowhere\", \"Nope\"));", nullptr,
       "Could not find area named 'Nowhere' in function 'AreaObjs'. Check the spelling."},
      {"Keep(AreaObjs(\"Ring\", \"Nope\"));", nullptr,
       "Could not find class named 'Nope' in function 'AreaObjs'. Check the spelling."},
      {"Keep(AreaObjs(\"Ring\", \"Footman\"));", &g_CircleAreaQueries, nullptr,
       [](CVXAQuery* q) {
         // The query carries the squared radius next to the radius: 400 * 400 = 160000.
         const TCircleArea& c = As<CVXCircleAreaQuery>(q)->area;
         return c.x == 3000 && c.y == 3000 && c.radius == 400 && c.radiusSq == 160000;
       }},
      {"Keep(AreaObjs(\"Zone\", \"Footman\"));", &g_RectAreaQueries, nullptr,
       [](CVXAQuery* q) {
         const TRect& r = As<CVXRectAreaQuery>(q)->area.rect;
         return r.left == 1000 && r.top == 1000 && r.right == 2000 && r.bottom == 1500;
       }},
      {"rect r; r.Set(10, 20, 30, 40); Keep(ObjsInRect(r, \"Nope\"));", nullptr,
       "Could not find class named 'Nope' in function 'ObjsInRect'. Check the spelling."},
      {"rect r; r.Set(10, 20, 30, 40); Keep(ObjsInRect(r, \"Footman\"));", &g_RectAreaQueries, nullptr,
       [](CVXAQuery* q) {
         const TRect& r = As<CVXRectAreaQuery>(q)->area.rect;
         return r.left == 10 && r.top == 20 && r.right == 30 && r.bottom == 40;
       }},
      // A radius whose square needs more than 32 bits.
      {"Keep(ObjsInCircle(Point(5, 6), 100000, \"Footman\"));", &g_CircleAreaQueries, nullptr,
       [](CVXAQuery* q) {
         // 100000 squared is 10000000000, above the 4294967295 an unsigned 32-bit value can hold;
         // a product cut to 32 bits would come out as 1410065408.
         const TCircleArea& c = As<CVXCircleAreaQuery>(q)->area;
         return c.x == 5 && c.y == 6 && c.radiusSq == 10000000000;
       }},
      // A text with a comma passes unchecked where lists are taken.
      {"Keep(ObjsInCircle(Point(5, 6), 7, \"Footman,Nope\"));", &g_CircleAreaQueries, nullptr},
      {"Keep(ObjsInCircle(Point(5, 6), 7, \"Nope\"));", nullptr,
       "Could not find class named 'Nope' in function 'ObjsInCircle'. Check the spelling."},
      {"Keep(ObjsInSight(o, \"Footman,Wolf\"));", &g_ObjsInSightQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXObjsInSightQuery>(q)->visibleOnly == 0; }},
      {"Keep(VisibleObjsInSight(o, \"Footman,Wolf\"));", &g_ObjsInSightQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXObjsInSightQuery>(q)->visibleOnly == 1; }},
      {"Keep(ObjsInRange(o, \"Footman,Wolf\", 300));", nullptr,
       "Could not find class named 'Footman,Wolf' in function 'ObjsInRange'. Check the spelling."},
      {"Keep(ObjsInRange(o, \"Footman\", 300));", &g_ObjsInSightQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXObjsInSightQuery>(q)->range == 300; }},
      // Objects before classes.
      {"Keep(ObjsInSight(none, \"Nope\"));", nullptr,
       "Parameter #1 in function 'ObjsInSight' is uninitialized or invalid object."},
      {"Keep(VisibleObjsInSight(none, \"Footman\"));", nullptr,
       "Parameter #1 in function 'VisibleObjsInSight' is uninitialized or invalid object."},
      {"Keep(ObjsInRange(none, \"Footman\", 5));", nullptr,
       "Parameter #1 in function 'ObjsInRange' is uninitialized or invalid object."},
      {"Hero x; Keep(AttachedUnits(x, \"Nope\"));", nullptr,
       "Parameter #1 in function 'AttachedUnits' is uninitialized or invalid object."},
      {"Keep(AttachedUnits(h, \"Nope\"));", nullptr,
       "Could not find class named 'Nope' in function 'AttachedUnits'. Check the spelling."},
      {"Keep(AttachedUnits(h, \"Unit\"));", &g_AttachedUnitsQueries, nullptr},
      // Set operations: the first operand is checked first.
      {"Query a; Keep(Union(a, a));", nullptr, "Parameter #1 in function 'Union' is uninitialized or invalid object."},
      {"Query a; Keep(Intersect(ClassPlayerObjs(\"Unit\", 1), a));", nullptr,
       "Parameter #2 in function 'Intersect' is uninitialized or invalid object."},
      {"Query a; Keep(Subtract(a, ClassPlayerObjs(\"Unit\", 1)));", nullptr,
       "Parameter #1 in function 'Substract' is uninitialized or invalid object."},
      {"Keep(Union(ClassPlayerObjs(\"Unit\", 1), EnemyObjs(1, \"Unit\")));", &g_SetOpQueries, nullptr,
       [](CVXAQuery* q) {
         // Operation 0 is the union; the two cases below expect 1 for the intersection and 2 for
         // the difference. The operands stay in the order written, shown here by their different
         // kinds.
         auto* k = As<CVXSetOpQuery>(q);
         return k->operation == 0 && ObjectCast<CVXClassPlayerAreaQuery>(k->first) &&
                ObjectCast<CVXPlayerFlagsQuery>(k->second);
       }},
      {"Keep(Intersect(ClassPlayerObjs(\"Unit\", 1), EnemyObjs(1, \"Unit\")));", &g_SetOpQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXSetOpQuery>(q)->operation == 1; }},
      {"Keep(Substract(ClassPlayerObjs(\"Unit\", 1), EnemyObjs(1, \"Unit\")));", &g_SetOpQueries, nullptr,
       [](CVXAQuery* q) { return As<CVXSetOpQuery>(q)->operation == 2; }},
      {"Keep(PartyQuery());", nullptr, nullptr, [](CVXAQuery* q) { return q == g_PartyQuery; }},
  };
  for (const TGlobalCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Reports pile up from one run to the next, and the comparison below is with this case's text
    // alone.
    reports.clear();
    // The added return makes the text a complete int script. Reaching 0 also in the failing cases
    // shows that a report does not abort the script: Keep still runs and receives null.
    EXPECT_EQ(Run(std::string(c.text) + " return 0;"), 0);
    EXPECT_EQ(reports, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
    // Stops the test on a mismatch because the next line reads element 0. A null answer is counted
    // as well, so the size is 1 for failing requests too.
    ASSERT_EQ(g_Kept.size(), 1u);
    CVXAQuery* kept = g_Kept[0];
    // The party query has a check but no list, so either one means that a query is expected.
    const bool answered = c.list || c.check;
    EXPECT_EQ(kept != nullptr, answered);
    if (kept && c.list) {
      EXPECT_TRUE(Listed(*c.list, kept));
    }
    // The null test keeps a missing answer, already recorded as a failure above, from being
    // dereferenced in the check.
    if (kept && c.check) {
      EXPECT_TRUE(c.check(kept));
    }
    // Has to come before the lists are examined, as the kept value would still hold its query
    // there. It also empties g_Kept, so that the next case finds exactly one entry.
    ReleaseKept();
    // Once the values are gone, so are the queries (and the operands a set
    // query held); the party query is held by the game.
    for (const TVXQueryListInfo& info : GetComputedQueryLists()) EXPECT_TRUE(info.list->empty()) << info.section;
  }
}

TEST_F(GlobalQueryTest, EqualRequestsShareOneQueryWhileAnyValueHoldsIt) {
  // The variables a, b and f end with the script, so afterwards just the kept values and the set
  // queries' operands hold references.
  EXPECT_EQ(Run("Query a; Query b; Query f; a = EnemyObjs(2, \"Footman\"); b = EnemyObjs(2, \"Footman\");"
                "f = FriendlyObjs(2, \"Footman\"); Keep(a); Keep(b);"
                "Keep(Subtract(a, f)); Keep(Substract(a, f)); Keep(Substract(f, a)); return 0;"),
            0);
  ASSERT_EQ(g_Kept.size(), 5u);
  EXPECT_EQ(g_Kept[0], g_Kept[1]);
  // Both spellings are one function; the operands' order matters.
  EXPECT_EQ(g_Kept[2], g_Kept[3]);
  // a minus f and f minus a are different sets, so they must not be shared as one query.
  EXPECT_NE(g_Kept[2], g_Kept[4]);
  // A bare pointer that adds no reference. The count of 4 below is g_Kept[0], g_Kept[1], one for
  // the shared a-minus-f query and one for f-minus-a; g_Kept[2] and g_Kept[3] are the same query
  // and add one operand reference, not two.
  CVXAQuery* enemies = g_Kept[0];
  // Two kept values and one operand reference of each set query.
  EXPECT_EQ(enemies->refcount, 4);
  // Gives back one of the four references by hand; three remain, so the query must still be
  // listed.
  ScriptReleaseQuery(g_Kept[0]);
  EXPECT_TRUE(Listed(g_PlayerFlagsQueries, enemies));
  // The reference behind this entry is already returned. Leaving the entry in would make
  // ReleaseKept release it a second time.
  g_Kept.erase(g_Kept.begin());
  ReleaseKept();
  // The set queries drop their operands when they go, which is what finally empties this list, the
  // friendly query included.
  EXPECT_TRUE(g_PlayerFlagsQueries.empty());
  EXPECT_TRUE(g_SetOpQueries.empty());
}

// A refresh and the release of the last value walk a chain of set
// operations down on the stack: past the deepest one a script may build the
// function reports and answers no query.
TEST_F(GlobalQueryTest, SetOperationsStackAtMostTheirDeepestChain) {
  // The plain class query has depth 0 and each Union adds one, so the loop ends exactly at the
  // limit and the extra Union after it is the first to be refused. Using q for both operands makes
  // a chain with one new query per level.
  const std::string loop = "Query q; int i; q = ClassPlayerObjs(\"Footman\", 1); i = 0;"
                           "while (i < " + std::to_string(SETOP_MAX_DEPTH) + ") { q = Union(q, q); i = i + 1; }"
                           "Keep(q); Keep(Union(q, q)); return 0;";
  ASSERT_EQ(Run(loop), 0);
  ASSERT_EQ(g_Kept.size(), 2u);
  auto* deepest = As<CVXSetOpQuery>(g_Kept[0]);
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->GetDepth(), SETOP_MAX_DEPTH);
  EXPECT_EQ(g_Kept[1], nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{"Function 'Union': queries combined more than 1000 deep."});
  // Every level stays alive as the operand of the next one, although q has moved on. The refused
  // call adds nothing to the list.
  EXPECT_EQ(g_SetOpQueries.size(), static_cast<size_t>(SETOP_MAX_DEPTH));
  // Refreshes the whole chain from the top. A union of a set with itself yields each object once,
  // so the single Footman of player 1 comes out as one handle.
  EXPECT_EQ(std::vector<THandle>(deepest->GetList().handles.begin(), deepest->GetList().handles.end()),
            std::vector<THandle>{unit->handle});
  // Letting go of the top query releases its operand, and so on down through all levels.
  ReleaseKept();
  EXPECT_TRUE(g_SetOpQueries.empty());
  // Far past it: every later call finds no query to combine.
  reports.clear();
  ASSERT_EQ(Run("Query q; int i; q = ClassPlayerObjs(\"Footman\", 1); i = 0;"
                "while (i < 20000) { q = Union(q, q); i = i + 1; } Keep(q); return 0;"),
            0);
  ASSERT_EQ(g_Kept.size(), 1u);
  // A chain that deep ran out of stack in its first refresh.
  if (g_Kept[0]) (void)g_Kept[0]->GetList();
  // Once a Union is refused, q becomes null and the chain built so far is released. The remaining
  // rounds pass null operands and get null back, so the list is empty without a ReleaseKept.
  EXPECT_EQ(g_Kept[0], nullptr);
  EXPECT_TRUE(g_SetOpQueries.empty());
}

TEST_F(GlobalQueryTest, AnObjectConvertsToItsOneObjectQuery) {
  CVXScriptObj* other = Make("Wolf", 1, {2500, 2500});
  // The conversion happens on assignment to q and again when o is passed to Keep, and both must
  // give the same query. The null reference is converted twice, by Keep and by QueryHandle; 0xFFFF
  // is the handle value returned for the null query.
  EXPECT_EQ(Run("Query q; q = o; Keep(q); Keep(o); Keep(none); return QueryHandle(none);"), 0xFFFF);
  ASSERT_EQ(g_Kept.size(), 3u);
  ASSERT_NE(g_Kept[0], nullptr);
  EXPECT_EQ(g_Kept[0], g_Kept[1]);
  EXPECT_EQ(As<CVXObjQuery>(g_Kept[0])->object, unit->handle);
  EXPECT_EQ(g_Kept[2], nullptr);
  // The count constructor builds two equal texts, one for each conversion of none.
  EXPECT_EQ(reports, std::vector<std::string>(
                         2, "Parameter #1 in function 'Cast Obj->Query' is uninitialized or invalid object."));
  // Another object, another query.
  ReleaseKept();
  // With the first object's query gone, the query found next must come from the new request.
  EXPECT_TRUE(g_ObjQueries.empty());
  // Calls the runner directly because Run would pass unit as o, not the Wolf.
  EXPECT_EQ(scriptobj_test::RunObjIntScript("Keep(o); return 0;", other->handle), 0);
  ASSERT_EQ(g_Kept.size(), 1u);
  EXPECT_EQ(As<CVXObjQuery>(g_Kept[0])->object, other->handle);
}

}  // namespace
}  // namespace global_query_test
