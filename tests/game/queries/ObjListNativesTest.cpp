/*
 * Runs short scripts through the script VM against the object-list natives and checks what those
 * natives ask of the game. The fixture registers the natives and puts two fake services in place,
 * Run turns object names into handles and compiles and executes the text, and the fakes write each
 * request into g_Calls. A test then compares that log, the handles caught by Take, the collected
 * reports and the script's result with expected values. The logs are globals shared by the tests,
 * so the fixture empties them at its end and the case loops clear what they compare before each
 * script. Closest selection and point offsetting are also called directly, without a script.
 */
#include "game/queries/ObjListNatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/game/queries/QueryFixture.h"
#include "tests/game/queries/ScriptRun.h"

namespace {

using objects_test::BlockPtr;
using objects_test::CompileScript;
using objects_test::RunScriptInt;
using query_test::CTestObj;
using query_test::NewObj;
using query_test::World;

// What the fake game objects saw, one line per hook call, in order.
std::vector<std::string> g_Calls;
// Positions by handle, filled by Place and read by the fake GetMapPos and by ClosestByLeafWalk. A
// test can move an object by writing here, as the command walks do with the dead unit.
std::map<THandle, TScriptPoint> g_Pos;
// Handles of the list last given to the script function Take. A second Take overwrites the first,
// so a script should call it once, at the point where the list is to be checked.
std::vector<THandle> g_Taken;
// Callers use the result without a null check, so it is meant for objects that NewObj made.
CTestObj* AsNativesTestObj(CHandleObject* object) { return ObjectCast<CTestObj>(object); }

// Every class has "move" and "attack"; only buildings have "train".
bool HasMethod(CHandleObject* object, const std::string& method) {
  // The comparison is case-sensitive, so "Train" is missing on every object while "train" is
  // missing on units only. The train reporting case depends on both.
  return method == "move" || method == "attack" || (method == "train" && !AsNativesTestObj(object)->unit);
}
// A made command: what it was made for. Handed out as an opaque pointer.
std::vector<std::string> g_Commands;

std::string Name(CHandleObject* object) { return "#" + std::to_string(object->handle); }

// Gives a target the same text in every log line: no target is "void", the point 7, 8 is "(7,8)"
// and handle 12 is "obj#12". The expected strings in the tests are written in this form.
std::string Describe(const TVXCmdTarget& target) {
  switch (target.kind) {
    case ECmdTargetKind::VOID:
      return "void";
    case ECmdTargetKind::POINT:
      return "(" + std::to_string(target.point.x) + "," + std::to_string(target.point.y) + ")";
    case ECmdTargetKind::OBJECT:
      return "obj#" + std::to_string(target.object.handle);
  }
  return "?";
}

// The test's objects: every step they are asked for is noted in g_Calls.
struct TNativesTestObjects : IVXObjListObjects {
  // Not logged, so the expected call lists do not depend on how often a native reads a position. A
  // handle without an entry gets a default point, which the map then keeps.
  TScriptPoint GetMapPos(CHandleObject* object) override { return g_Pos[object->handle]; }
  CVXCmd* CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) override {
    // Logged before the method check, so a failed attempt still leaves its "create" line. The
    // cases with a missing method rely on that to show that each live member was tried.
    g_Calls.push_back("create " + Name(object) + " " + method + " " + Describe(target));
    if (!HasMethod(object, method)) return nullptr;
    // Pushed before the size is taken, so numbers start at 1 and no made command can be mistaken
    // for the null that stands for failure.
    g_Commands.push_back(std::string(method) + " " + Describe(target));
    // Never dereferenced: the number of the command, as a pointer.
    return reinterpret_cast<CVXCmd*>(static_cast<uintptr_t>(g_Commands.size()));
  }
  void AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) override {
    // Turns the pointer back into the command's number: pointer 1 is g_Commands[0]. The checked
    // at() throws for null or a number that was not handed out, instead of reading past the
    // vector.
    const size_t n = reinterpret_cast<uintptr_t>(command);
    g_Calls.push_back("add " + Name(object) + " " + g_Commands.at(n - 1) + (atFront ? " front" : " back"));
  }
  void RemoveCommand(CHandleObject* object, i32 index) override {
    g_Calls.push_back("remove " + Name(object) + " " + std::to_string(index));
  }
  void ClearCommands(CHandleObject* object, bool all) override {
    // The two words keep apart the callers' intentions: Face is expected to drop "all", while
    // SetCommand and ClearCommands are expected to drop only "queued".
    g_Calls.push_back("clear " + Name(object) + (all ? " all" : " queued"));
  }
  // Units may move; nobody may attack.
  bool IsCommandEnabled(CHandleObject* object, i32 index) override {
    // Index 0 is what FindCmdIndex of the fake orders returns for "move". The two fakes have to
    // agree, or GetCanExecCmd("move") would no longer keep the units and drop the building.
    return AsNativesTestObj(object)->unit && index == 0;
  }
  void StopAnim(CHandleObject* object) override { g_Calls.push_back("stop " + Name(object)); }
  void FaceTowards(CHandleObject* object, TScriptPoint p) override {
    g_Calls.push_back("face " + Name(object) + " " + Describe({ECmdTargetKind::POINT, p, {}}));
  }
  void SetFood(CHandleObject* object, i32 food) override {
    g_Calls.push_back("food " + Name(object) + " " + std::to_string(food));
  }
  void SetPlayer(CHandleObject* object, i32 player) override {
    g_Calls.push_back("player " + Name(object) + " " + std::to_string(player));
  }
  void SetVisible(CHandleObject* object, bool visible) override {
    g_Calls.push_back("visible " + Name(object) + (visible ? " 1" : " 0"));
  }
  // The object is ignored: whichever hero is asked about gets the same list. The list belongs to
  // the test, which must keep it alive while the pointer is set.
  const ObjList* GetAttachedUnits(CHandleObject*) override { return attached; }
  bool FindSettlementHolder(const char* name, THandle* holder) override {
    // An unknown name leaves *holder untouched and returns false, which is what the "Could not
    // find settlement" cases need. The tests compare the objects' holder field with the 900 set
    // below.
    if (std::string(name) != "Riverford") return false;
    *holder = 900;
    return true;
  }
  THandle GetHolder(CHandleObject* object) override { return AsNativesTestObj(object)->holder; }

  // Every hero's attached units; none unless a test sets them.
  const ObjList* attached = nullptr;
};

// The test's command names and dispatch, noted in g_Calls.
struct TNativesTestOrders : IVXObjListOrders {
  // Gives -1 for a name it does not know, which ExecCmd is expected to report and GetCanExecCmd to
  // answer with an empty list.
  i32 FindCmdIndex(const char* name) override {
    const std::string text = name;
    return text == "move" ? 0 : text == "attack" ? 1 : -1;
  }
  void ExecCmd(ObjList& list, i32 index, TScriptPoint p, THandle target, bool replace) override {
    // Logs the size of the list, not its members. A script list of a living unit, a gone handle,
    // another living unit and a dead one must show "exec 4", which proves that nothing was
    // filtered out on the way.
    g_Calls.push_back("exec " + std::to_string(list.handles.size()) + " cmd" + std::to_string(index) + " " +
                      Describe({ECmdTargetKind::POINT, p, {}}) + " target " + std::to_string(target) +
                      (replace ? " replace" : ""));
  }
  void ExecDefaultCmd(ObjList& list, TScriptPoint p, THandle target, bool replace, bool modifier) override {
    g_Calls.push_back("default " + std::to_string(list.handles.size()) + " " +
                      Describe({ECmdTargetKind::POINT, p, {}}) + " target " + std::to_string(target) +
                      (replace ? " replace" : "") + (modifier ? " modifier" : ""));
  }
};

// Test natives: an object by handle, and a list's handles taken out.
i32 TestObj(TScriptStack& s, const void*) {
  const i32 handle = s.Pop<i32>();
  // Builds the reference from the number alone, with no lookup. That lets a script hold a handle
  // with no object behind it, as O(4000) does.
  s.PushRef({static_cast<THandle>(handle), 0});
  return SCRIPT_CONTINUE;
}
i32 TestTake(TScriptStack& s, const void*) {
  ObjList* list = ScriptPopObjList(s);
  g_Taken.clear();
  // Copied before the release below, since the list may be gone after it. A null list leaves
  // g_Taken empty.
  if (list) g_Taken.assign(list->handles.begin(), list->handles.end());
  // Take owns the reference it popped. Without this release the list would stay on the script heap
  // and the live count check in Run would fail.
  ScriptReleaseObjList(list);
  return SCRIPT_CONTINUE;
}
// Expects null from each registration, the value that stands for success here as it does for Init.
// A failure is recorded by the test framework but does not stop the remaining registration.
i32 RegisterNativesTestNatives(CScriptVM& vm) {
  EXPECT_EQ(vm.RegisterFunction(TestObj, "O", SCRIPT_TYPE_OBJ, {SCRIPT_TYPE_INT}), nullptr);
  EXPECT_EQ(vm.RegisterFunction(TestTake, "Take", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJLIST}), nullptr);
  return 0;
}

// The context is the fixture's reports vector, given together with this function to
// SetScriptReportSink.
void CollectNativesReport(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

class ObjListNativesTest : public query_test::QueryFixture {
 protected:
  ObjListNativesTest() {
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterObjListFunctions,
                                           &RegisterNativesTestNatives};
    // The 3 is the length of registrars and has to grow with it, or an added registrar would not
    // be run.
    EXPECT_EQ(g_ScriptVM.Init(registrars, 3, nullptr), nullptr);
    SetScriptReportSink(CollectNativesReport, &reports);
    // Taken after Init, so whatever the set-up itself leaves on the script heap belongs to the
    // baseline and does not count as a leak of a script.
    liveBefore = g_ScriptHeap.GetLiveCount();
    // #a, #b units at (100, 100), (200, 100); #c a building at (400, 400);
    // #dead a dead unit at (1000, 1000).
    a = Place(NewObj(OBJFLAG_UNIT), {100, 100});
    b = Place(NewObj(OBJFLAG_UNIT), {200, 100});
    c = Place(NewObj(0, false), {400, 400});
    dead = Place(NewObj(OBJFLAG_UNIT), {1000, 1000});
    // Zero health makes the unit dead while its handle still finds it. This differs from a gone
    // handle such as 4000, and the command walks treat the two differently: dead units are
    // reported, gone handles are passed over silently.
    AsNativesTestObj(HandleGet(dead))->health = 0;
  }
  ~ObjListNativesTest() override {
    // The sink points at the reports member, which is destroyed right after this body, so it has
    // to be detached first. The globals cleared below outlive the fixture and would otherwise
    // carry over into the next test.
    SetScriptReportSink(nullptr, nullptr);
    g_ScriptVM.Shutdown();
    g_Calls.clear();
    g_Pos.clear();
    g_Taken.clear();
    g_Commands.clear();
  }

  // Returns the handle so that making, placing and remembering an object fits in one expression.
  // Placing the same object again replaces its position.
  static THandle Place(CTestObj* object, TScriptPoint at) {
    g_Pos[object->handle] = at;
    return object->handle;
  }

  // Runs "int" script text with %a %b %c %dead replaced by the objects.
  i32 Run(std::string text) {
    // Keys are replaced one after another in this order. None of them is the beginning of another;
    // a new "%d" would have to come after "%dead" or it would eat its start.
    const std::pair<const char*, THandle> names[] = {{"%dead", dead}, {"%a", a}, {"%b", b}, {"%c", c}};
    for (const auto& [key, handle] : names) {
      // With a handle of 5, "l.Add(%a)" becomes "l.Add(O(5))". The inserted text holds no percent
      // sign, so searching again from the start comes to an end.
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, std::strlen(key), "O(" + std::to_string(handle) + ")");
      }
    }
    BlockPtr block = CompileScript(text.c_str(), "int");
    // A text that does not compile gives a number that no case expects, so a comparison of the
    // result fails instead of passing by chance.
    if (!block) return -12345;
    const i32 result = RunScriptInt(block.get());
    // Every list the script made is gone again.
    EXPECT_EQ(g_ScriptHeap.GetLiveCount(), liveBefore) << text;
    return result;
  }

  // Gives a braced list a type and, through the call's parentheses, keeps its commas from being
  // read as separate arguments of the EXPECT macros.
  std::vector<THandle> H(std::initializer_list<THandle> handles) { return handles; }

  std::vector<std::string> reports;
  u32 liveBefore = 0;
  THandle a = HANDLE_NONE;
  THandle b = HANDLE_NONE;
  THandle c = HANDLE_NONE;
  THandle dead = HANDLE_NONE;
  // As members, both scopes are constructed before the fixture's constructor body and destroyed
  // after its destructor body, so they span Init and Shutdown. Tests reach the fake itself through
  // impl.
  TServiceScope<IVXObjListObjects, TNativesTestObjects> listObjects{g_ObjListObjects};
  TServiceScope<IVXObjListOrders, TNativesTestOrders> listOrders{g_ObjListOrders};
};

// Each script changes a list, passes it to Take and returns a number, so contents, order, result
// and reports are checked together. In the first case two members and a found %b give 2 * 10 + 1 =
// 21.
TEST_F(ObjListNativesTest, ListOperationsChangeOnlyTheList) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<THandle> taken;
    i32 result;
    std::vector<std::string> reports;
  };
  const THandle gone = 4000;  // no object under it
  const std::string gv = "O(" + std::to_string(gone) + ")";
  // In the AddList case the second Add of %b has no effect, so m holds b, a, c; c is already in l,
  // which leaves c, b, a. In the first FilterClosest case the squared distances from (190, 100)
  // are 100 for b, 8100 for a and 134100 for c, so two places go to b and a. With room for nine,
  // the gone handle comes last.
  const Case cases[] = {
      {"count and Contains", "ObjList l; l.Add(%a); l.Add(%b); Take(l); return l.count() * 10 + l.Contains(%b);",
       {a, b}, 21, {}},
      {"Add of a member leaves the list", "ObjList l; l.Add(%a); l.Add(%b); l.Add(%a); Take(l); return 0;",
       {a, b}, 0, {}},
      {"Add does not look the object up", "ObjList l; l.Add(" + gv + "); Take(l); return l.Contains(%a);", {gone}, 0,
       {}},
      {"Remove erases the first occurrence",
       "ObjList l; ObjList m; m.Add(%a); l.Add(%b); l.AddList(m); l.Remove(%b); Take(l); return 0;", {a}, 0, {}},
      {"Remove of an absent object reports", "ObjList l; l.Add(%a); l.Remove(%b); Take(l); return 0;", {a}, 0,
       {"ObjList::Remove: this element does not exist in the list!"}},
      {"AddList of 3, 3, 4 into 4 gives 4, 3",
       "ObjList l; ObjList m; l.Add(%c); m.Add(%b); m.Add(%a); m.Add(%c); m.Add(%b); l.AddList(m); Take(l); "
       "return 0;",
       {c, b, a}, 0, {}},
      {"RemoveList erases one occurrence per handle",
       "ObjList l; ObjList m; l.Add(%a); l.Add(%b); l.Add(%c); m.Add(%c); m.Add(%a); l.RemoveList(m); Take(l); "
       "return 0;",
       {b}, 0, {}},
      {"RemoveList of itself empties it",
       "ObjList l; l.Add(%a); l.Add(%b); l.RemoveList(l); Take(l); return l.count();", {}, 0, {}},
      {"ClearDead keeps the order of the living",
       "ObjList l; l.Add(%dead); l.Add(%b); l.Add(" + gv + "); l.Add(%a); l.ClearDead(); Take(l); return 0;",
       {b, a}, 0, {}},
      {"Clear", "ObjList l; l.Add(%a); l.Clear(); Take(l); return l.count();", {}, 0, {}},
      {"GetCanExecCmd keeps the members that may", "ObjList l; l.Add(%c); l.Add(%b); l.Add(" + gv +
       "); l.Add(%a); Take(l.GetCanExecCmd(\"move\")); return 0;", {b, a}, 0, {}},
      {"GetCanExecCmd of an unknown command", "ObjList l; l.Add(%a); Take(l.GetCanExecCmd(\"dance\")); return 0;",
       {}, 0, {}},
      {"FilterClosest nearest first",
       "ObjList l; l.Add(%c); l.Add(%a); l.Add(%b); Take(l.FilterClosest(Point(190, 100), 2)); return 0;", {b, a},
       0, {}},
      {"FilterClosest with n above the count",
       "ObjList l; l.Add(%a); l.Add(" + gv + "); l.Add(%c); l.Add(%b); Take(l.FilterClosest(Point(0, 0), 9)); "
       "return 0;",
       {a, b, c, gone}, 0, {}},
      {"FilterClosest with n below 1", "ObjList l; l.Add(%a); Take(l.FilterClosest(Point(0, 0), 0)); return 0;", {},
       0, {}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    reports.clear();
    g_Taken.clear();
    EXPECT_EQ(Run(cs.text), cs.result);
    EXPECT_EQ(g_Taken, cs.taken);
    EXPECT_EQ(reports, cs.reports);
  }
}

TEST_F(ObjListNativesTest, SelectClosestKeepsTheNearestOfLongLists) {
  // Twelve units on a line, in a scrambled order: the four nearest to 0 win.
  ObjList list;
  const i32 xs[] = {90, 10, 120, 50, 30, 110, 70, 20, 100, 60, 40, 80};
  // Finds a unit's handle by its x, which works because the values in xs are all different.
  std::map<i32, THandle> byX;
  for (i32 x : xs) {
    byX[x] = Place(NewObj(OBJFLAG_UNIT), {x, 0});
    list.handles.push_back(byX[x]);
  }
  ObjList result;
  SelectClosestHandles(list, result, {0, 0}, 4);
  std::vector<THandle> got(result.handles.begin(), result.handles.end());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], byX[10]);  // the nearest at the root
  // Only the root's place is checked; the other three are compared as a set. Handles do not follow
  // distance, because the units were made in the scrambled order, so the wanted list needs sorting
  // too.
  std::sort(got.begin(), got.end());
  std::vector<THandle> want = {byX[10], byX[20], byX[30], byX[40]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(ObjListNativesTest, SelectClosestOrdersFarCornersOfThePlane) {
  // Squared distances between far corners need 65 bits; a gone object is
  // farther than all of them.
  constexpr i32 LOW = std::numeric_limits<i32>::min();
  constexpr i32 HIGH = std::numeric_limits<i32>::max();
  // From the point (LOW, LOW), near is at squared distance 1, far at (2^32 - 1)^2 and farthest at
  // twice that. Cut to 64 bits, the last value would fall below far's, so the case with two places
  // would keep the wrong unit.
  const THandle farthest = Place(NewObj(OBJFLAG_UNIT), {HIGH, HIGH});
  const THandle far = Place(NewObj(OBJFLAG_UNIT), {HIGH, LOW});
  const THandle near = Place(NewObj(OBJFLAG_UNIT), {LOW + 1, LOW});
  ObjList list;
  // The gone handle stands second, so with two or three places it gets in while there is room and
  // must be pushed out again by a nearer object.
  for (THandle handle : {farthest, HANDLE_NONE, far, near}) list.handles.push_back(handle);
  const struct {
    i32 n;
    std::vector<THandle> want;  // sorted
  } cases[] = {{1, {near}}, {2, {far, near}}, {3, {farthest, far, near}}};
  for (const auto& cs : cases) {
    ObjList result;
    SelectClosestHandles(list, result, {LOW, LOW}, cs.n);
    std::vector<THandle> got(result.handles.begin(), result.handles.end());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], near) << cs.n;
    std::sort(got.begin(), got.end());
    std::vector<THandle> want = cs.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << cs.n;
  }
}

// The selection as scripts see it, written the plain way: each candidate
// walks the leaves for the farthest one farther than itself. The order of
// the result is the heap's, which scripts read, so the fast selection must
// give the same list, ties and gone objects included.
std::vector<THandle> ClosestByLeafWalk(const std::vector<THandle>& handles, TScriptPoint point, u32 size) {
  const auto closer = [&](THandle a, THandle b) {
    const auto key = [&](THandle h) -> std::pair<int, i64> {
      // The first part of the key outranks the distance, so a gone handle is farther than any live
      // object and all gone handles tie.
      if (!HandleGet(h)) return {1, 0};
      const TScriptPoint at = g_Pos[h];
      // The sum of squares is kept in 64 signed bits, enough for the small grid this function is
      // used with but not for the far corners of the plane.
      const i64 dx = static_cast<i64>(at.x) - point.x;
      const i64 dy = static_cast<i64>(at.y) - point.y;
      return {0, dx * dx + dy * dy};
    };
    // Strictly less, so equal distances count as not closer. A tying candidate therefore replaces
    // nothing, and sifting up stops below an equal parent; both decide the order of the result.
    return key(a) < key(b);
  };
  std::vector<THandle> heap;
  // Keeps the nearest at the root: an entry moves up while it is closer than its parent at (at -
  // 1) / 2. From index 4 the path is 1, then 0.
  const auto siftUp = [&](u32 at) {
    while (at > 0 && closer(heap[at], heap[(at - 1) / 2])) {
      std::swap(heap[at], heap[(at - 1) / 2]);
      at = (at - 1) / 2;
    }
  };
  // Becomes the smallest power of two above size: 8 for a size of 4 or 5. A full tree of span - 1
  // nodes then covers the heap, and its last level runs from span / 2 - 1 to span - 2. The size
  // must be at least 1, since 0 would make the walk index below the heap.
  i64 span = 1;
  while (span <= static_cast<i64>(size)) span *= 2;
  for (THandle candidate : handles) {
    // The first size handles go in without comparison to a limit, gone ones included. With no more
    // handles than places, the result holds them all in heap order.
    if (heap.size() < size) {
      heap.push_back(candidate);
      siftUp(static_cast<u32>(heap.size() - 1));
      continue;
    }
    i64 farthest = -1;
    // Looking at leaves is enough, because no parent is farther than its child. The walk goes
    // right to left, which matters when leaves tie.
    for (i64 at = span - 2; at >= span / 2 - 1; --at) {
      i64 leaf = at;
      // A position past the heap's end stands for its parent, taken only at odd positions, which
      // are left children: a node without a left child is a leaf. With a size of 5 the walk covers
      // 6 to 3: 6 is skipped, 5 gives leaf 2, then come 4 and 3.
      if (at >= static_cast<i64>(size)) {
        if (at % 2 == 0) continue;
        leaf = (at - 1) / 2;
      }
      if (!closer(candidate, heap[leaf])) continue;
      // Replaced only by a strictly farther leaf, so among equally far leaves the first one
      // visited is kept. Changing this comparison would change the order of the result.
      if (farthest < 0 || closer(heap[farthest], heap[leaf])) farthest = leaf;
    }
    if (farthest < 0) continue;
    heap[farthest] = candidate;
    // The candidate took a leaf, so nothing lies below it and moving up is enough to restore the
    // heap.
    siftUp(static_cast<u32>(farthest));
  }
  return heap;
}

TEST_F(ObjListNativesTest, SelectClosestGivesTheLeafWalksListInItsOrder) {
  // Positions on a small grid, so that many distances tie, and some gone
  // handles among them.
  std::vector<THandle> handles;
  u32 seed = 12345;
  // A fixed seed gives the same numbers on every run, and unsigned arithmetic wraps by definition.
  // The upper half is used because the low bits of such a generator repeat after short cycles.
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 300; ++i) {
    if (next() % 10 == 0) {
      handles.push_back(HANDLE_NONE);
      continue;
    }
    // Coordinates from 0 to 6 allow only 49 places for about 270 units, so ties are certain.
    // Braces evaluate from left to right, so x is drawn before y with any compiler.
    handles.push_back(Place(NewObj(OBJFLAG_UNIT), {static_cast<i32>(next() % 7), static_cast<i32>(next() % 7)}));
  }
  ObjList list;
  // Pushed straight into the handles, because the script's Add skips a member already present and
  // would leave just one of the repeated gone handles.
  for (THandle handle : handles) list.handles.push_back(handle);
  // The sizes cover a single place, full trees such as 3 and 31, partly filled last levels, and
  // one below, equal to and one above the 300 handles.
  for (const u32 n : {1u, 2u, 3u, 4u, 5u, 8u, 13u, 31u, 64u, 100u, 299u, 300u, 301u}) {
    ObjList result;
    SelectClosestHandles(list, result, {3, 2}, static_cast<i32>(n));
    const std::vector<THandle> got(result.handles.begin(), result.handles.end());
    // Compared without sorting, unlike the earlier selection tests, because here the heap order
    // itself is under test.
    EXPECT_EQ(got, ClosestByLeafWalk(handles, {3, 2}, n)) << n;
  }
}

TEST(ObjListOffsetPointTest, KeepsTheFormationAndWrapsFarPoints) {
  constexpr i32 LOW = std::numeric_limits<i32>::min();
  constexpr i32 HIGH = std::numeric_limits<i32>::max();
  // The wanted point is the target plus the member's offset from the centre: 1000 + (100 - 200) =
  // 900 in the first row. In the wrapping rows LOW - 100 comes round to HIGH - 99, and HIGH + 200
  // to LOW + 199.
  const struct {
    TScriptPoint position, target, centre, want;
  } cases[] = {
      {{100, 100}, {1000, 1000}, {200, 100}, {900, 1000}},
      {{300, 100}, {1000, 1000}, {200, 100}, {1100, 1000}},
      {{200, 100}, {200, 100}, {200, 100}, {200, 100}},
      // A script's far-off point wraps around instead of overflowing.
      {{100, 0}, {LOW, 0}, {200, 0}, {HIGH - 99, 0}},
      {{0, 300}, {0, HIGH}, {0, 100}, {0, LOW + 199}},
  };
  for (const auto& cs : cases) {
    const TScriptPoint got = ObjListOffsetPoint(cs.position, cs.target, cs.centre);
    EXPECT_EQ(got.x, cs.want.x);
    EXPECT_EQ(got.y, cs.want.y);
  }
}

// Every walk starts from the same four members. A gone handle leaves no trace, while a dead unit
// brings one report for the whole walk, after any reports about missing methods. Face is the
// exception: it acts on the dead unit as well and reports nothing.
TEST_F(ObjListNativesTest, CommandWalksGiveEachLiveMemberItsCommand) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> calls;  // %a/%b replaced below
    std::vector<std::string> reports;
  };
  // SetCommand's order matters: the queue is cleared, the new command is added behind the running
  // one, and only then is index 0 removed. In the offset case the centre is (150, 100), so a lies
  // 50 to its left and b 50 to its right, and the target (500, 500) gives (450,500) and (550,500).
  const Case cases[] = {
      {"AddCommand without target, at the front",
       "l.AddCommand(true, \"move\");",
       {"create %a move void", "add %a move void front", "create %b move void", "add %b move void front"},
       {"ObjList::AddCommandVoid dead units in obj list"}},
      {"AddCommand at a point", "l.AddCommand(false, \"move\", Point(7, 8));",
       {"create %a move (7,8)", "add %a move (7,8) back", "create %b move (7,8)", "add %b move (7,8) back"},
       {"ObjList::AddCommandPoint dead units in obj list"}},
      {"AddCommand on an object", "l.AddCommand(false, \"attack\", %c);",
       {"create %a attack obj#%c", "add %a attack obj#%c back", "create %b attack obj#%c",
        "add %b attack obj#%c back"},
       {"ObjList::AddCommandObject dead units in obj list"}},
      {"AddCommand on no object does nothing", "l.AddCommand(false, \"attack\", O(4000));", {},
       {"Parameter #3 in function 'ObjList::AddCommand' is uninitialized or invalid object."}},
      {"a method the class lacks is reported per member", "l.AddCommand(false, \"dance\", Point(1, 2));",
       {"create %a dance (1,2)", "create %b dance (1,2)"},
       {"ObjList::AddCommandPoint - Command dance not found", "ObjList::AddCommandPoint - Command dance not found",
        "ObjList::AddCommandPoint dead units in obj list"}},
      {"an unknown train goes unreported", "l.AddCommand(false, \"Train\"); l.Clear(); l.Add(%a); "
       "l.AddCommand(false, \"train\"); l.Add(%c); l.AddCommand(false, \"train\");",
       {"create %a Train void", "create %b Train void", "create %a train void", "create %a train void",
        "create %c train void", "add %c train void back"},
       {"ObjList::AddCommandVoid - Command Train not found", "ObjList::AddCommandVoid - Command Train not found",
        "ObjList::AddCommandVoid dead units in obj list"}},
      {"AddCommandOffset keeps the formation", "l.AddCommandOffset(false, \"move\", Point(500, 500));",
       {"create %a move (450,500)", "add %a move (450,500) back", "create %b move (550,500)",
        "add %b move (550,500) back"},
       {"ObjList::AddCommandPointOffset dead units in obj list"}},
      {"SetCommand replaces the queue and ends the running command", "l.SetCommand(\"move\", Point(3, 4));",
       {"clear %a queued", "create %a move (3,4)", "add %a move (3,4) back", "remove %a 0", "clear %b queued",
        "create %b move (3,4)", "add %b move (3,4) back", "remove %b 0"},
       {"ObjList::SetCommandPoint dead units in obj list"}},
      {"SetCommand of a missing method still ends the running command", "l.SetCommand(\"dance\");",
       {"clear %a queued", "create %a dance void", "remove %a 0", "clear %b queued", "create %b dance void",
        "remove %b 0"},
       {"ObjList::SetCommandVoid - Command dance not found", "ObjList::SetCommandVoid - Command dance not found",
        "ObjList::SetCommandVoid dead units in obj list"}},
      {"SetCommand on an object", "l.SetCommand(\"attack\", %c);",
       {"clear %a queued", "create %a attack obj#%c", "add %a attack obj#%c back", "remove %a 0",
        "clear %b queued", "create %b attack obj#%c", "add %b attack obj#%c back", "remove %b 0"},
       {"ObjList::SetCommandObject dead units in obj list"}},
      {"SetCommand on no object", "l.SetCommand(\"attack\", O(4000));", {},
       {"Parameter #2 in function 'ObjList::SetCommand' is uninitialized or invalid object."}},
      {"SetCommandOffset", "l.SetCommandOffset(\"move\", Point(150, 0));",
       {"clear %a queued", "create %a move (100,0)", "add %a move (100,0) back", "remove %a 0", "clear %b queued",
        "create %b move (200,0)", "add %b move (200,0) back", "remove %b 0"},
       {"ObjList::SetCommandPointOffset dead units in obj list"}},
      {"KillCommand", "l.KillCommand();", {"remove %a 0", "remove %b 0"},
       {"ObjList::KillCommand dead units in obj list"}},
      {"ClearCommands", "l.ClearCommands();", {"clear %a queued", "clear %b queued"},
       {"ObjList::ClearCommands dead units in obj list"}},
      {"Face turns and drops every command", "l.Face(Point(9, 9));",
       {"stop %a", "face %a (9,9)", "clear %a all", "stop %b", "face %b (9,9)", "clear %b all", "stop %dead",
        "face %dead (9,9)", "clear %dead all"},
       {}},
      {"ExecCmd hands the whole list over", "l.ExecCmd(\"move\", Point(5, 6), O(4000), true);",
       {"exec 4 cmd0 (5,6) target 4000 replace"}, {}},
      {"ExecCmd of an unknown command", "l.ExecCmd(\"dance\", Point(5, 6), %c, true);", {},
       {"Invalid command 'dance' for script function 'ExecCmd'"}},
      {"ExecDefaultCmd passes no target for no object", "l.ExecDefaultCmd(Point(5, 6), O(4000), false, true);",
       {"default 4 (5,6) target 65535 modifier"}, {}},
  };
  // Members: a, a gone handle, b and the dead unit.
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    reports.clear();
    g_Calls.clear();
    // Restarts the command numbers at 1 for each case; they have meaning only together with this
    // vector.
    g_Commands.clear();
    const std::string text = std::string("ObjList l; l.Add(%a); l.Add(O(4000)); l.Add(%b); l.Add(%dead); ") + cs.text +
                             " return 0;";
    // The dead unit counts for the centre: it stands midway between a and b,
    // so the centre is theirs.
    g_Pos[dead] = {150, 100};
    EXPECT_EQ(Run(text), 0);
    std::vector<std::string> want;
    for (std::string call : cs.calls) {
      const std::pair<const char*, THandle> names[] = {{"%dead", dead}, {"%a", a}, {"%b", b}, {"%c", c}};
      for (const auto& [key, handle] : names) {
        for (size_t at = call.find(key); at != std::string::npos; at = call.find(key)) {
          // Turns "create %a" into "create #5" but "obj#%c" into "obj#7", without a second hash
          // sign. Reading the character before the key needs some text ahead of it, which every
          // expected call has.
          call.replace(at, std::strlen(key), (call[at - 1] == '#' ? "" : "#") + std::to_string(handle));
        }
      }
      want.push_back(call);
    }
    // Compares the whole log, so an extra call or a changed order fails as surely as a missing
    // one.
    EXPECT_EQ(g_Calls, want);
    EXPECT_EQ(reports, cs.reports);
  }
}

TEST_F(ObjListNativesTest, CommandWalksDoNothingInTheEditor) {
  World().editor = true;
  // The dead unit would bring a report from each walk that really ran, so the empty reports below
  // show that the walks are skipped as a whole, not just their commands.
  Run("ObjList l; l.Add(%a); l.Add(%dead); l.AddCommand(false, \"move\"); l.SetCommand(\"move\", %c); "
      "l.AddCommandOffset(true, \"move\", Point(1, 1)); l.KillCommand(); l.ClearCommands(); return 0;");
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_TRUE(reports.empty());
  // ExecCmd is no command walk.
  Run("ObjList l; l.Add(%a); l.ExecCmd(\"move\", Point(1, 1), %c, false); return 0;");
  EXPECT_EQ(g_Calls.size(), 1u);
}

TEST_F(ObjListNativesTest, ObjectChangesCheckTheirArguments) {
  // The same number the fake gives for "Riverford", so InHolder has exactly one member to count.
  AsNativesTestObj(HandleGet(a))->holder = 900;
  CTestObj* hero = NewObj(OBJFLAG_UNIT | OBJFLAG_HERO);
  struct Case {
    const char* name;
    const char* text;
    i32 result;
    std::vector<std::string> calls;
    std::vector<std::string> reports;
  };
  const std::string A = "#" + std::to_string(a);
  const std::string B = "#" + std::to_string(b);
  const std::string C = "#" + std::to_string(c);
  const std::string D = "#" + std::to_string(dead);
  // Scripts number players from 1 and the objects get one less, so 16 arrives as 15. SetPlayer
  // reaches the building and the dead unit too, while SetFood leaves the building out. Arguments
  // out of range are reported and no object is touched.
  const Case cases[] = {
      {"SetPlayer 0", "l.SetPlayer(0); return 0;", 0, {},
       {"ObjList::SetPlayer: the parameter should be between 1 and 16 !"}},
      {"SetPlayer 17", "l.SetPlayer(17); return 0;", 0, {},
       {"ObjList::SetPlayer: the parameter should be between 1 and 16 !"}},
      {"SetPlayer 16 names record 15", "l.SetPlayer(16); return 0;", 0,
       {"player " + A + " 15", "player " + C + " 15", "player " + D + " 15"}, {}},
      {"SetFood below 0", "l.SetFood(-1); return 0;", 0, {}, {"ObjList::SetFood: the parameter should be positive!"}},
      {"SetFood 0 feeds the units", "l.SetFood(0); return 0;", 0, {"food " + A + " 0", "food " + D + " 0"}, {}},
      {"InHolder counts the units inside", "return l.InHolder(\"Riverford\");", 1, {}, {}},
      {"InHolder of an unknown settlement", "return l.InHolder(\"Riverfor\");", 0, {},
       {"Could not find settlement named 'Riverfor' in function 'ObjList::InHolder'. Check the spelling."}},
      {"AddToHolder of an unknown settlement", "l.AddToHolder(\"x\"); return 0;", 0, {},
       {"Could not find settlement named 'x' in function 'ObjList::AddToHolder'. Check the spelling."}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    reports.clear();
    g_Calls.clear();
    const std::string text = std::string("ObjList l; l.Add(%a); l.Add(O(4000)); l.Add(%c); l.Add(%dead); ") + cs.text;
    EXPECT_EQ(Run(text), cs.result);
    EXPECT_EQ(g_Calls, cs.calls);
    EXPECT_EQ(reports, cs.reports);
  }

  // AddToHolder moves every unit (the building stays out).
  AsNativesTestObj(HandleGet(a))->holder = HANDLE_NONE;
  Run("ObjList l; l.Add(%a); l.Add(%c); l.Add(%dead); l.AddToHolder(\"Riverford\"); return 0;");
  EXPECT_EQ(AsNativesTestObj(HandleGet(a))->holder, 900);
  EXPECT_EQ(AsNativesTestObj(HandleGet(c))->holder, HANDLE_NONE);
  EXPECT_EQ(AsNativesTestObj(HandleGet(dead))->holder, 900);

  // SetVisible shows a hero's attached units first, then the members.
  static ObjList attached;
  attached.handles = {b, 4000};
  listObjects.impl.attached = &attached;
  g_Calls.clear();
  Run("ObjList l; l.Add(%a); l.Add(O(" + std::to_string(hero->handle) + ")); l.SetVisible(false); return 0;");
  const std::string E = "#" + std::to_string(hero->handle);
  // The member a stands before the hero in the list, yet b comes first, so attached units are
  // handled ahead of all members. The gone handle 4000 leaves no line. The outer parentheses keep
  // the macro from splitting the braced list at its commas.
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"visible " + B + " 0", "visible " + A + " 0", "visible " + E + " 0"}));
}

// Each Run makes a new script list, but the groups live in the registry and keep their members
// from one script to the next. The steps build on each other and cannot be reordered.
TEST_F(ObjListNativesTest, GroupFunctionsUseTheGroupsRegistry) {
  Run("ObjList l; l.Add(%a); l.Add(%dead); l.Add(%b); l.AddToGroup(\"guards\"); l.AddToGroup(\"guards\"); "
      "return 0;");
  // Kept and read again after later scripts, so the test also relies on the group object staying
  // in place while its members change.
  CVXGroupQuery* guards = g_pGroupRegistry->Get("guards");
  ASSERT_NE(guards, nullptr);
  EXPECT_EQ(query_test::Handles(guards->GetList()), H({a, b}));  // the dead stay out, no doubles
  Run("ObjList l; l.Add(%b); l.AddToGroup(\"scouts\"); l.RemoveFromGroup(\"guards\"); return 0;");
  EXPECT_EQ(query_test::Handles(guards->GetList()), H({a}));
  // By now a is in "guards" and b is in "scouts", so this one call has to empty two different
  // groups.
  Run("ObjList l; l.Add(%a); l.Add(%b); l.RemoveFromAllGroups(); return 0;");
  EXPECT_TRUE(guards->GetList().handles.empty());
  EXPECT_TRUE(g_pGroupRegistry->Get("scouts")->GetList().handles.empty());
  reports.clear();
  Run("ObjList l; l.Add(%a); l.RemoveFromGroup(\"nobody\"); return 0;");
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Could not find group named 'nobody' in function 'ObjList::RemoveFromGroup'. Check the "
                         "spelling."}));
}

TEST_F(ObjListNativesTest, OverloadsReachTheirOwnForms) {
  // Overloads are picked by their argument types: each form reaches its own
  // native, so the wrong pick would show as a different call.
  g_Calls.clear();
  // With one living unit in the list, each form leaves exactly two lines, "create" and "add". The
  // target text tells the forms apart: "void", "(1,2)" or "obj#" with the building's handle.
  Run("ObjList l; l.Add(%a); l.AddCommand(false, \"move\"); l.AddCommand(false, \"move\", Point(1, 2)); "
      "l.AddCommand(false, \"move\", %c); return 0;");
  const std::string A = "#" + std::to_string(a);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"create " + A + " move void", "add " + A + " move void back",
                                               "create " + A + " move (1,2)", "add " + A + " move (1,2) back",
                                               "create " + A + " move obj#" + std::to_string(c),
                                               "add " + A + " move obj#" + std::to_string(c) + " back"}));
}

}  // namespace
