// The placement functions run from scripts: players and points checked,
// blocks in column order with their group, objects in a settlement's holder,
// and the summon posted as a command that makes its object when it runs.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CVXCmdBase.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/PlaceNatives.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/SeamScopes.h"

namespace scriptobj_test {
namespace {

// Keeps the handle of each unit the AI is told about, in order. Cases clear the list first, so it
// holds one case's calls.
struct TPlaceAIEar : IVXQueryProgram {
  void AIOnUnitAdded(CHandleObject* unit) override { added.push_back(unit->handle); }
  std::vector<THandle> added;
};

struct TPlaceConsole : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Takes ownership of a posted command and never runs it, so the test can read its fields while it
// has had no effect.
struct TPlacePosted : IVXScriptCommandPost {
  void PostCommand(std::unique_ptr<CVXCmdBase> command) override { posted.push_back(std::move(command)); }
  std::vector<std::unique_ptr<CVXCmdBase>> posted;
};

// Knows one settlement, and its name is matched with case: Oakford gives the holder, oakford gives
// HANDLE_NONE.
struct TPlaceTown : IVXPlaceSettlements {
  THandle HolderOfSettlement(const std::string& name) override { return name == "Oakford" ? holder : HANDLE_NONE; }
  THandle holder = 4321;
};

void PlaceCollectReport(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// Runs placement scripts in the base fixture's world and counts what they leave behind. Run clears
// the marks, runs the script, then adopts new objects; ObjectCount adopts again, so that objects
// made by a direct call count too.
class PlaceNativesTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    // A fatal failure in the base SetUp ends only that function, so without this check the lines
    // below would use a world that was not set up.
    if (HasFatalFailure()) return;
    // One present animation is enough of a picture for a block to be placed. The class gets this
    // description only in the tests that assign it.
    entity.anims[0] = {.present = true, .startState = 1, .endState = 1, .duration = 400, .actionTime = 100, .step = 1};
    soldierClass = classes->FindClass("Soldier");
    ASSERT_NE(soldierClass, nullptr);
    previousSink = SetScriptReportSink(&PlaceCollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    SetScriptReportSink(previousSink, previousContext);
    // The description is a member of this fixture, so the class must let go of it before the
    // fixture is gone.
    soldierClass->entity = nullptr;
    ScriptObjTest::TearDown();
  }

  // Runs the script (it must answer 1); every script object it made joins
  // the fixture's objects. Answers the handles it marked, in order.
  std::vector<THandle> Run(const std::string& text) {
    Marks().clear();
    EXPECT_EQ(RunObjIntScript(text, HANDLE_NONE), 1) << text;
    AdoptNewObjects();
    std::vector<THandle> marked;
    for (const TMark& mark : Marks()) marked.push_back(mark.handle);
    return marked;
  }
  void AdoptNewObjects() {
    // Tries every handle below HANDLE_NONE and passes over those without a script object behind
    // them. An object that was made and removed within one script is gone by now and is never
    // counted.
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)));
      if (!object) continue;
      bool known = false;
      for (const auto& entry : made) known = known || entry.second == object;
      if (!known) made.emplace_back(object->handle, object);
    }
  }
  size_t ObjectCount() {
    AdoptNewObjects();
    return made.size();
  }
  static CVXScriptObj* Obj(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }

  TVXEntityDesc entity;
  CVXScriptClass* soldierClass = nullptr;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
  TServiceScope<IVXQueryProgram, TPlaceAIEar> ai{g_QueryProgram};
  TServiceScope<IVXNotificationParts, TPlaceConsole> console{g_NotificationParts};
};

TEST_F(PlaceNativesTest, PlaceChecksThePlayerThePointAndTheClass) {
  struct TPlaceCase {
    const char* what;
    const char* call;
    bool made;
    TPoint pos;
    // Counted from 0, while the script counts players from 1: 3 in the call is owner 2 here.
    i32 owner;
    bool aiTold;
  };
  // The map runs from 0 to 2047 on both axes, so 2048 and a single -1 are refused. Point(-1, -1)
  // is the exception: it is accepted as the point off the map, and the object is made without the
  // AI being told.
  const TPlaceCase cases[] = {
      {"a unit on the map", "Place(\"Footman\", Point(1000, 700), 3)", true, {1000, 700}, 2, true},
      {"the far corner is inside", "Place(\"Footman\", Point(2047, 2047), 16)", true, {2047, 2047}, 15, true},
      {"off the map: no notice", "Place(\"Footman\", Point(-1, -1), 1)", true, g_NoPoint, 0, false},
      {"an object that is no unit", "Place(\"Soldier\", Point(10, 10), 1)", true, {10, 10}, 0, false},
      {"one unit right of the map", "Place(\"Footman\", Point(2048, 10), 1)", false, {}, 0, false},
      {"one unit above the map", "Place(\"Footman\", Point(10, -1), 1)", false, {}, 0, false},
      {"player 0", "Place(\"Footman\", Point(10, 10), 0)", false, {}, 0, false},
      {"player 17", "Place(\"Footman\", Point(10, 10), 17)", false, {}, 0, false},
      {"an unknown class", "Place(\"Nobody\", Point(10, 10), 1)", false, {}, 0, false},
  };
  for (const TPlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ai.impl.added.clear();
    reports.clear();
    // Objects of earlier cases stay alive, so each case counts from here and not from zero.
    const size_t before = ObjectCount();
    // Mark is called even when the call inside it makes nothing, so there is one mark either way;
    // a refused call leaves one that leads to no object.
    const std::vector<THandle> marked = Run(std::string("Mark(") + c.call + ", 1); return 1;");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(ObjectCount(), before + (c.made ? 1 : 0));
    EXPECT_EQ(reports.size(), c.made ? 0u : 1u);
    CVXScriptObj* object = Obj(marked[0]);
    ASSERT_EQ(object != nullptr, c.made);
    if (!object) continue;
    EXPECT_EQ(object->GetPos(), c.pos);
    EXPECT_EQ(object->GetPlayerIndex(), c.owner);
    EXPECT_EQ(ai.impl.added, c.aiTold ? std::vector<THandle>{object->handle} : std::vector<THandle>{});
  }
}

TEST_F(PlaceNativesTest, PlaceExKeepsObjectsInsideTheMargin) {
  struct TPlaceExCase {
    const char* what;
    const char* call;
    bool made;
    TPoint pos;
  };
  // Coordinates are clamped and not refused. The margin is 48 on each side: the low limit is 48
  // and the high one 2047 - 48 = 1999, so 90000 becomes 1999 and -90000 becomes 48.
  const TPlaceExCase cases[] = {
      {"the origin moves in by 48", "_PlaceEx(\"Footman\", 0, 0, 1)", true, {48, 48}},
      {"far out comes back to the far margin", "_PlaceEx(\"Footman\", 90000, -90000, 2)", true, {1999, 48}},
      {"inside stays", "_PlaceEx(\"Footman\", 700, 1500, 2)", true, {700, 1500}},
      {"player 0 makes nothing", "_PlaceEx(\"Footman\", 700, 700, 0)", false, {}},
      {"player 17 makes nothing", "_PlaceEx(\"Footman\", 700, 700, 17)", false, {}},
  };
  for (const TPlaceExCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<THandle> marked = Run(std::string("Mark(") + c.call + ", 1); return 1;");
    ASSERT_EQ(marked.size(), 1u);
    CVXScriptObj* object = Obj(marked[0]);
    ASSERT_EQ(object != nullptr, c.made);
    if (object) {
      EXPECT_EQ(object->GetPos(), c.pos);
    }
  }
  EXPECT_TRUE(console.impl.lines.empty());
  (void)Run("Mark(_PlaceEx(\"Nobody\", 10, 10, 1), 1); return 1;");
  EXPECT_EQ(console.impl.lines, std::vector<std::string>{"PlaceEx cannot create object 'Nobody'!"});
}

TEST_F(PlaceNativesTest, BlocksGoColumnByColumnIntoTheirGroup) {
  soldierClass->entity = &entity;
  (void)Run("_PlaceBlockEx(\"Soldier\", 4, 100, 200, 2, 3, 50, 30, \"squad\"); return 1;");
  CVXGroupQuery* squad = g_pGroupRegistry->Get("squad");
  ASSERT_NE(squad, nullptr);
  std::vector<TPoint> places;
  for (THandle handle : squad->GetList().handles) {
    CVXScriptObj* object = Obj(handle);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetPlayerIndex(), 3);
    places.push_back(object->GetPos());
  }
  // With 2 columns, 3 rows and steps of 50 and 30 from (100, 200), x stays at 100 while y goes
  // 200, 230, 260, then x moves to 150. The places are read in the group's own order, so the
  // comparison fixes the order of placement too.
  const std::vector<TPoint> want = {{100, 200}, {100, 230}, {100, 260}, {150, 200}, {150, 230}, {150, 260}};
  EXPECT_EQ(places, want);

  // The same group again: it is found, not made anew.
  (void)Run("_PlaceBlockEx(\"Soldier\", 4, 500, 500, 1, 1, 0, 0, \"squad\"); return 1;");
  EXPECT_EQ(g_pGroupRegistry->GetEntries().count("squad"), 1u);
  // Six from the first block and one from the 1 by 1 block. squad is the pointer taken before the
  // second call, so this also shows that the same group was extended.
  EXPECT_EQ(squad->GetList().handles.size(), 7u);
}

TEST_F(PlaceNativesTest, BlocksRefuseBadPlayersAndClassesWithoutPictures) {
  const size_t before = ObjectCount();
  soldierClass->entity = &entity;
  (void)Run("_PlaceBlockEx(\"Soldier\", 0, 100, 100, 2, 2, 10, 10); return 1;");
  (void)Run("_PlaceBlockEx(\"Soldier\", 17, 100, 100, 2, 2, 10, 10); return 1;");
  // The class has its picture here, so the player number alone is what stops these two; the same
  // call for player 1 makes 2 * 2 = 4 objects.
  EXPECT_EQ(ObjectCount(), before);
  (void)Run("_PlaceBlockEx(\"Soldier\", 1, 100, 100, 2, 2, 10, 10); return 1;");
  EXPECT_EQ(ObjectCount(), before + 4);

  // No picture: the log says so and nothing stays behind.
  soldierClass->entity = nullptr;
  (void)TakeLog();
  (void)Run("_PlaceBlockEx(\"Soldier\", 1, 100, 100, 2, 2, 10, 10); return 1;");
  EXPECT_EQ(ObjectCount(), before + 4);
  // The match is on the exact wording of the log line, so the two have to change together.
  EXPECT_NE(TakeLog().find("Coulnd't instantiate class Soldier"), std::string::npos);
}

TEST_F(PlaceNativesTest, PlaceInHolderPutsAUnitIntoTheNamedSettlement) {
  TServiceScope<IVXPlaceSettlements, TPlaceTown> town(g_PlaceSettlements);
  struct TPlaceHolderCase {
    const char* what;
    const char* call;
    bool made;
  };
  // Each refused row differs from the first in one argument, so it fails for that argument alone.
  const TPlaceHolderCase cases[] = {
      {"a unit", "PlaceInHolder(\"Footman\", \"Oakford\", 5)", true},
      {"no such settlement", "PlaceInHolder(\"Footman\", \"oakford\", 5)", false},
      {"not a unit: nothing stays", "PlaceInHolder(\"Soldier\", \"Oakford\", 5)", false},
      {"player 17", "PlaceInHolder(\"Footman\", \"Oakford\", 17)", false},
  };
  for (const TPlaceHolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    ai.impl.added.clear();
    const size_t before = ObjectCount();
    const std::vector<THandle> marked = Run(std::string("Mark(") + c.call + ", 1); return 1;");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(ObjectCount(), before + (c.made ? 1 : 0));
    auto* unit = ObjectCast<CVXUnit>(Obj(marked[0]));
    ASSERT_EQ(unit != nullptr, c.made);
    if (!unit) continue;
    EXPECT_EQ(unit->GetPlayerIndex(), 4);
    EXPECT_EQ(ai.impl.added, std::vector<THandle>{unit->handle});
  }
}

TEST_F(PlaceNativesTest, SummonPostsACommandOfTheLocalPlayer) {
  TServiceScope<IVXScriptCommandPost, TPlacePosted> post(g_ScriptCommandPost);
  (void)Run(
      "_Summon(\"Footman\", 300, 400, 7); _Summon(\"Footman\", 1, 1, 0); _Summon(\"Footman\", 1, 1, 17); "
      "return 1;");
  // Of the three calls only the one for player 7 is in range; 0 and 17 are dropped before anything
  // is posted.
  ASSERT_EQ(post.impl.posted.size(), 1u);
  auto* summon = ObjectCast<CVXCmdSummonObject>(post.impl.posted[0].get());
  ASSERT_NE(summon, nullptr);
  EXPECT_EQ(summon->player, 0);  // the local player
  // The script's 7, counted from 0. The owner gets the object and is kept apart from player, who
  // gives the command.
  EXPECT_EQ(summon->owner, 6);
  EXPECT_EQ(summon->x, 300);
  EXPECT_EQ(summon->y, 400);
  EXPECT_EQ(summon->className, "Footman");
  // Nothing is made before the command runs.
  EXPECT_EQ(ObjectCount(), 0u);
}

TEST_F(PlaceNativesTest, SummonObjectAtMakesScriptObjectsForPlayersInRange) {
  struct TSummonCase {
    const char* what;
    const char* className;
    i32 owner;
    TPoint at;
    bool made;
    bool aiTold;
  };
  // SummonObjectAt is called directly, so owners count from 0 here: 0 to 15 are taken, -1 and 16
  // are refused. The point is no reason to refuse in these rows: the object keeps it as given, and
  // the AI hears only of units on the map.
  const TSummonCase cases[] = {
      {"a unit on the map", "Footman", 0, {600, 600}, true, true},
      {"the last player", "Footman", 15, {600, 600}, true, true},
      {"a unit off the map", "Footman", 3, g_NoPoint, true, false},
      {"a script object", "Soldier", 2, {10, 10}, true, false},
      {"an owner below the players (from a peer)", "Footman", -1, {600, 600}, false, false},
      {"an owner above the players (from a peer)", "Footman", 16, {600, 600}, false, false},
      {"an unknown class", "Nobody", 0, {600, 600}, false, false},
      // A peer's point far outside: the object stands nowhere on the map.
      {"a point far outside (from a peer)", "Footman", 1, {-2147483647, 2147483647}, true, false},
  };
  for (const TSummonCase& c : cases) {
    SCOPED_TRACE(c.what);
    ai.impl.added.clear();
    const size_t before = ObjectCount();
    const THandle handle = SummonObjectAt(c.className, c.owner, c.at);
    EXPECT_EQ(ObjectCount(), before + (c.made ? 1 : 0));
    ASSERT_EQ(handle != HANDLE_NONE, c.made);
    if (!c.made) continue;
    CVXScriptObj* object = Obj(handle);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetPlayerIndex(), c.owner);
    EXPECT_EQ(object->GetPos(), c.at);
    EXPECT_EQ(ai.impl.added.size(), c.aiTold ? 1u : 0u);
  }
}

}  // namespace
}  // namespace scriptobj_test
