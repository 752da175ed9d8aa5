/*
 * Checks the functions that let scripts ask about the selection, the map and exploration. The
 * arithmetic helpers are called directly; the other questions run as small scripts in the sample
 * game, which write their answers to the environment, where the fixture reads them back as text. A
 * last test plays the game twice, with and without such questions between the ticks, and compares
 * the hashes. The kept NoTents answer outlives a single game, so it is reset around each test and
 * before each run.
 */
#include "game/shell/MapQueryNatives.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/GridCells.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUserInput.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 I32_MAX = std::numeric_limits<i32>::max();
constexpr i32 I32_MIN = std::numeric_limits<i32>::min();

TEST(MapQueryNatives, VecTowardsScalesTruncatesAndNeverDividesByZero) {
  struct Case {
    const char* name;
    TPoint from, to;
    i32 length;
    TPoint want;
  };
  // The vector from one point to the other is scaled to the length and cut toward zero: for (-3,
  // -4) and 7 the distance is 5, so -21 / 5 gives -4 and -28 / 5 gives -5. Corner to corner, each
  // side is 2^32 - 1 and the sum of the squares is near 2^65, more than 64 bits hold; the answer
  // is 2147483647 / 1.41421 = 1518500249. A negative length turns the vector round.
  const Case cases[] = {
      {"three four five", {0, 0}, {3, 4}, 10, {6, 8}},
      {"toward zero", {0, 0}, {-3, -4}, 7, {-4, -5}},
      {"from elsewhere", {100, 100}, {100, 50}, 20, {0, -20}},
      {"equal points", {7, 7}, {7, 7}, 10, {0, 0}},
      {"length zero", {0, 0}, {3, 4}, 0, {0, 0}},
      {"corner to corner", {I32_MIN, I32_MIN}, {I32_MAX, I32_MAX}, I32_MAX, {1518500249, 1518500249}},
      {"saturated", {I32_MIN, 0}, {I32_MAX, 0}, I32_MIN, {I32_MIN, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPoint got = ScriptVecTowards(c.from, c.to, c.length);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
}

// The arguments are the sum, the count and the value for a count of zero. Half the count is added
// before dividing: (3 + 1) / 2 = 2, (4 + 1) / 3 = 1.
TEST(MapQueryNatives, RoundedAverageHalvesUpAndKeepsItsEmptyValue) {
  EXPECT_EQ(RoundedAverage(3, 2, 1), 2);   // levels 1 and 2
  EXPECT_EQ(RoundedAverage(4, 3, 0), 1);   // 1.33
  EXPECT_EQ(RoundedAverage(5, 3, 0), 2);   // 1.67
  EXPECT_EQ(RoundedAverage(0, 0, 1), 1);   // nothing taken
  EXPECT_EQ(RoundedAverage(0, 0, 0), 0);
  // An average too large for 32 bits is held at the largest i32 instead of wrapping.
  EXPECT_EQ(RoundedAverage(std::numeric_limits<i64>::max() / 2, 1, 0), I32_MAX);
}

// The sample game with the map and selection functions in reach of a
// script; results come back through the environment.
class MapQueryHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNoTentsAnswer();
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    map = harness.Map();
    ASSERT_NE(map, nullptr);
    // A view over the test's corner, the fog lifted: the input selects what
    // the player sees.
    view = std::make_unique<CVXVisibleManager>();
    const TPoint centre = CVXVisibleManager::MapToScreen(6300, 7000);
    // The rectangle is 800 by 600 with both edges counted, hence 399 and 299 on the far sides. The
    // tests place their units near its centre so that they can be selected.
    view->SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
    if (g_Fog) {
      g_Fog->Hide();
      g_Fog->RefreshFogHidden();
    }
    input = std::make_unique<CVXUserInput>();
  }
  void TearDown() override {
    // The input and the view go before the harness, which as a member lives until the fixture
    // itself is destroyed.
    input.reset();
    view.reset();
    ResetNoTentsAnswer();
  }

  // Runs the statements to their end; the environment's value of each key.
  std::vector<std::string> Values(const std::string& text, const std::vector<std::string>& keys) {
    CScriptSlices script(text);
    EXPECT_TRUE(script.Compiled()) << text;
    // A script that did not compile is not run; the keys are still read, so the result always has
    // one entry per key.
    if (script.Compiled()) {
      EXPECT_EQ(script.Slice(), -1) << text;
    }
    std::vector<std::string> out;
    for (const std::string& key : keys) {
      const std::string* value = g_Environment ? g_Environment->FindRaw(key) : nullptr;
      out.push_back(value ? *value : "<none>");
    }
    return out;
  }
  // An int expression's value.
  std::string Value(const std::string& expression) {
    return Values("EnvWriteInt(\"/t\", " + expression + ");", {"/t"})[0];
  }
  // A bool expression's value as "1" or "0".
  std::string Truth(const std::string& expression) {
    // Both branches write, because "/t" is shared by all calls and a "1" left by an earlier
    // question would otherwise be read again.
    return Values("if (" + expression + ") EnvWriteInt(\"/t\", 1); else EnvWriteInt(\"/t\", 0);", {"/t"})[0];
  }
  void Select(std::initializer_list<CVXScriptObj*> objects) {
    // Both selections are emptied first, so that the objects given are the whole selection.
    input->ClearSelection(false);
    input->ClearCurrentSelection();
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
  }

  CGameHarness harness;
  CVXMap* map = nullptr;
  std::unique_ptr<CVXVisibleManager> view;
  std::unique_ptr<CVXUserInput> input;
};

TEST_F(MapQueryHarnessTest, SelectionAveragesTakeUnitsAndTheHerosMembers) {
  CVXScriptObj* first = harness.Make("GaulSlinger", 0, {6200, 7000});
  CVXScriptObj* second = harness.Make("GaulSlinger", 0, {6320, 7000});
  CVXScriptObj* hero = harness.Make("GaulHero", 0, {6440, 7000});
  CVXScriptObj* house = harness.Make("GaulHouse", 0, {6000, 6700});
  ASSERT_TRUE(first && second && hero && house);
  auto* a = ObjectCast<CVXUnit>(first);
  auto* b = ObjectCast<CVXUnit>(second);
  auto* leader = ObjectCast<CVXHero>(hero);
  ASSERT_TRUE(a && b && leader);
  a->level = 1;
  b->level = 2;
  a->food = 10;
  b->food = 21;
  leader->food = 4;

  // With nothing to average, the level is 1 but the food is 0.
  EXPECT_EQ(Value("SelAvgLevel()"), "1") << "nothing selected";
  EXPECT_EQ(Value("SelAvgFood()"), "0");
  Select({first, second});
  ASSERT_EQ(input->GetSelection().GetHandles().size(), 2u);
  EXPECT_EQ(Value("SelAvgLevel()"), "2");  // (3 + 1) / 2
  EXPECT_EQ(Value("SelAvgFood()"), "16");  // (31 + 1) / 2

  // The hero counts with each member of its army that still exists.
  leader->army.Add(first->handle);
  leader->army.Add(second->handle);
  // A handle that no object answers to. Were it counted, the food would come to (35 + 2) / 4 = 9
  // instead of 12.
  leader->army.Add(HANDLE_NONE - 1);
  Select({hero});
  ASSERT_EQ(input->GetSelection().GetHandles().size(), 1u);
  EXPECT_EQ(Value("SelAvgFood()"), "12");  // (4 + 10 + 21 + 1) / 3
  leader->army.Remove(first->handle);
  leader->army.Remove(second->handle);
  leader->army.Remove(HANDLE_NONE - 1);

  Select({house});
  // The size check shows that the house really is selected; the answers below are those of an
  // empty selection because a house is not a unit.
  ASSERT_EQ(input->GetSelection().GetHandles().size(), 1u);
  EXPECT_EQ(Value("SelAvgLevel()"), "1");
  EXPECT_EQ(Value("SelAvgFood()"), "0");
}

TEST_F(MapQueryHarnessTest, SelectionCargoSumsTheSelectedWagonsOfEachKind) {
  CVXScriptObj* gold = harness.Make("OxCart", 0, {6200, 7000});
  CVXScriptObj* food = harness.Make("OxCart", 0, {6320, 7000});
  CVXScriptObj* slinger = harness.Make("GaulSlinger", 0, {6440, 7000});
  ASSERT_TRUE(gold && food && slinger);
  auto* goldCart = ObjectCast<CVXWagon>(gold);
  auto* foodCart = ObjectCast<CVXWagon>(food);
  ASSERT_TRUE(goldCart && foodCart);
  goldCart->type = RESOURCE_GOLD;
  goldCart->amount = 30;
  foodCart->type = RESOURCE_FOOD;
  foodCart->amount = 20;

  // Each wagon adds its amount to the sum of its own resource type, so the gold cart leaves the
  // food at 0. A selected slinger adds nothing.
  EXPECT_EQ(Value("SelectionGold()"), "0");
  Select({gold});
  EXPECT_EQ(Value("SelectionGold()"), "30");
  EXPECT_EQ(Value("SelectionFood()"), "0");
  Select({food});
  EXPECT_EQ(Value("SelectionFood()"), "20");
  Select({slinger});
  EXPECT_EQ(Value("SelectionGold()"), "0");
}

TEST_F(MapQueryHarnessTest, PassabilityAtTheEdgesAndCellBorders) {
  const TRect b = map->GetBounds();
  // A free cell with a blocked one to its right: only points within one unit
  // of their border tell the two functions apart.
  TPoint cell{6400, 6400};
  // Looks for a cell that is free along with its left, upper and lower neighbours, stepping two
  // cells of 16 units at a time. The right neighbour is not asked about, since it is blocked next.
  while (map->IsPassBlocked(cell.x, cell.y) || map->IsPassBlocked(cell.x - 16, cell.y) ||
         map->IsPassBlocked(cell.x, cell.y - 16) || map->IsPassBlocked(cell.x, cell.y + 16)) {
    cell.x += 32;
  }
  map->SetPassBlocked(cell.x + 16, cell.y, true);
  // The last of the cell's 16 columns, 0 to 15. The point itself is free, but one unit to the
  // right is cell.x + 16, the blocked cell, so IsPassable says yes and IsPassable3x3 says no.
  const i32 lastX = cell.x + 15;
  auto at = [](TPoint p) { return "Point(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; };
  struct Case {
    const char* name;
    TPoint p;
    const char* passable;
    const char* passable3x3;
  };
  const Case cases[] = {
      {"inside a free cell", {cell.x + 8, cell.y + 8}, "1", "1"},
      {"the cell's last column", {lastX, cell.y + 8}, "1", "0"},
      {"the blocked cell", {lastX + 1, cell.y + 8}, "0", "0"},
      {"left of the map", {b.left - 1, cell.y}, "0", "0"},
      {"beyond the right edge", {b.right + 1, cell.y}, "0", "0"},
      {"below the map", {cell.x, b.bottom + 1}, "0", "0"},
      {"the far corner", {I32_MAX, I32_MAX}, "0", "0"},
      {"the near corner", {I32_MIN, I32_MIN}, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Truth("IsPassable(" + at(c.p) + ")"), c.passable);
    EXPECT_EQ(Truth("IsPassable3x3(" + at(c.p) + ")"), c.passable3x3);
  }
  // The right edge belongs to the map: it is looked at, not refused.
  const TPoint edge{b.right, cell.y};
  // The wanted answer is worked out from the grid, as the edge may fall outside its cells.
  // GridContains comes first, so the blocked flag is asked for only where there is a cell.
  EXPECT_EQ(MapPointPassable(*map, edge), GridContains(map->GetPassGrid(), edge.x, edge.y) &&
                                              !map->IsPassBlocked(edge.x, edge.y));
}

TEST_F(MapQueryHarnessTest, WithoutAMapTheMapQueriesAnswerEmpty) {
  const TRect b = map->GetBounds();
  EXPECT_EQ(Values("EnvWriteInt(\"/l\", GetMapRect().left()); EnvWriteInt(\"/r\", GetMapRect().right());"
                   "EnvWriteInt(\"/b\", GetMapRect().bottom());",
                   {"/l", "/r", "/b"}),
            (std::vector<std::string>{std::to_string(b.left), std::to_string(b.right), std::to_string(b.bottom)}));
  CVXMap* const current = g_CurrentMap;
  // The EXPECT checks do not leave the test when they fail, so the map is always put back below.
  g_CurrentMap = nullptr;
  // The keys "/p", "/q" and "/n" start at 0 and turn to 1 only on a yes. The rectangle's sides
  // read 0 in place of the values just seen. The two explore calls have no result to check; the
  // script just has to run past them to its end.
  EXPECT_EQ(Values("EnvWriteInt(\"/l\", GetMapRect().left()); EnvWriteInt(\"/r\", GetMapRect().right());"
                   "EnvWriteInt(\"/b\", GetMapRect().bottom()); EnvWriteInt(\"/p\", 0); EnvWriteInt(\"/q\", 0);"
                   "EnvWriteInt(\"/n\", 0); if (IsPassable(Point(100, 100))) EnvWriteInt(\"/p\", 1);"
                   "if (IsPassable3x3(Point(100, 100))) EnvWriteInt(\"/q\", 1); if (NoTents()) EnvWriteInt(\"/n\", 1);"
                   "ExploreCircle(1, Point(100, 100), 500); ExploreArea(1, \"nowhere\");",
                   {"/l", "/r", "/b", "/p", "/q", "/n"}),
            (std::vector<std::string>{"0", "0", "0", "0", "0", "0"}));
  g_CurrentMap = current;
}

TEST_F(MapQueryHarnessTest, NoTentsKeepsItsFirstAnswer) {
  const std::string first = Truth("NoTents()");
  // Whatever the map holds later, the kept answer stands.
  CVXMap* const current = g_CurrentMap;
  g_CurrentMap = nullptr;
  // Without a map a fresh question would be answered "0", as the test above shows, so a "1" here
  // can only be the kept answer. This is why the first answer must be "1".
  EXPECT_EQ(Truth("NoTents()"), first);
  g_CurrentMap = current;
  EXPECT_EQ(Truth("NoTents()"), first);
  EXPECT_EQ(first, "1") << "the sample towns have halls, not tents";
}

TEST_F(MapQueryHarnessTest, ExploreCircleTakesPlayersOneToSixteen) {
  CVXExploration& exploration = map->GetExploration();
  CVXPlayer* gauls = harness.Game().GetPlayer(0);
  ASSERT_NE(gauls, nullptr);
  const TPoint far{map->GetBounds().right - 600, map->GetBounds().bottom - 600};
  // Scripts count players from 1 and the exploration from 0: script player 1 is index 0 here.
  ASSERT_FALSE(exploration.IsExplored(far, 0)) << "the test wants unexplored ground";
  struct Case {
    const char* name;
    std::string call;
    bool explored;
  };
  const std::string centre = "Point(" + std::to_string(far.x) + ", " + std::to_string(far.y) + ")";
  // The order matters, because explored ground stays explored: the one call that uncovers the
  // point comes last. The centre at -2000000000 is refused although its radius would reach x =
  // 147483647, beyond the point.
  const Case cases[] = {
      {"player 0", "ExploreCircle(0, " + centre + ", 400)", false},
      {"player 17", "ExploreCircle(17, " + centre + ", 400)", false},
      {"player -1", "ExploreCircle(-1, " + centre + ", 400)", false},
      {"a radius of 0", "ExploreCircle(1, " + centre + ", 0)", false},
      {"a centre far off the map", "ExploreCircle(1, Point(-2000000000, 5), 2147483647)", false},
      {"player 16 shares nothing", "ExploreCircle(16, " + centre + ", 400)", false},
      {"player 1", "ExploreCircle(1, " + centre + ", 400)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)Values(c.call + ";", {});
    EXPECT_EQ(exploration.IsExplored(far, 0), c.explored);
  }
  // The widest radius covers the whole map at once, from a centre off it.
  (void)Values("ExploreCircle(1, Point(-60000, -60000), 2147483647);", {});
  EXPECT_TRUE(exploration.IsExplored({map->GetBounds().right - 1, map->GetBounds().bottom - 1}, 0));
  // The circle was drawn for script player 1 alone; index 1, the second player, still has not seen
  // the corner.
  EXPECT_FALSE(exploration.IsExplored({map->GetBounds().right - 1, map->GetBounds().bottom - 1}, 1));
}

}  // namespace

namespace {

// The selections below repeat after six ticks (three people, one or two selected), so 24 ticks go
// through the pattern four times.
constexpr u32 LOCAL_RUN_TICKS = 24;

// The hash words after each tick of the sample game with three Gauls placed;
// with `asking`, the local selection changes every tick and a script asks
// every selection and map question between the ticks. What the player
// selects and asks stays on this machine: the game runs the same.
std::vector<TVXGameHashes> RunAsking(bool asking) {
  // Both runs start with no kept answer, so the second does not inherit one from the first.
  ResetNoTentsAnswer();
  std::vector<TVXGameHashes> words;
  CGameHarness harness;
  const TErrorId started = harness.Start();
  EXPECT_EQ(started, nullptr) << started;
  // An early return leaves the list empty, which the size check in the test below reports.
  if (started) return words;
  CVXScriptObj* first = harness.Make("GaulSlinger", 0, {6200, 7000});
  CVXScriptObj* second = harness.Make("GaulAxeman", 0, {6320, 7000});
  CVXScriptObj* hero = harness.Make("GaulHero", 0, {6440, 7000});
  EXPECT_TRUE(first && second && hero);
  if (!first || !second || !hero) return words;
  std::unique_ptr<CVXVisibleManager> view;
  std::unique_ptr<CVXUserInput> input;
  // The quiet run has neither a view nor an input, so the comparison also covers their presence.
  if (asking) {
    view = std::make_unique<CVXVisibleManager>();
    const TPoint centre = CVXVisibleManager::MapToScreen(6300, 7000);
    view->SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
    input = std::make_unique<CVXUserInput>();
  }
  CVXScriptObj* const people[] = {first, second, hero};
  for (u32 tick = 1; tick <= LOCAL_RUN_TICKS; ++tick) {
    if (asking) {
      input->ClearSelection(false);
      input->ClearCurrentSelection();
      input->AddToSelection(people[tick % 3], true);
      // Odd ticks select two: tick 1 takes people 1 and 2, tick 2 takes person 2 alone, tick 3
      // takes people 0 and 1.
      if (tick % 2) input->AddToSelection(people[(tick + 1) % 3], true);
      // The numbers are summed into a condition that does not come true, so they are computed
      // without acting on the game.
      CScriptSlices questions(
          "if (SelAvgLevel() + SelAvgFood() + SelectionGold() + SelectionFood() +"
          "    GetVec(Point(1, 1), Point(4, 5), 5).x() < -1000000) Party();"
          "if (NoTents()) Party(); if (IsPassable3x3(Point(6300, 7000))) Party();");
      EXPECT_TRUE(questions.Compiled());
      if (questions.Compiled()) {
        EXPECT_EQ(questions.Slice(), -1);
      }
    }
    // The questions have finished before the tick, so anything they changed in the game would show
    // in this hash or a later one.
    EXPECT_TRUE(harness.Tick());
    words.push_back(harness.Hashes());
  }
  return words;
}

TEST(MapQueryLocalState, SelectionQuestionsLeaveTheGameAsItRuns) {
  const std::vector<TVXGameHashes> quiet = RunAsking(false);
  const std::vector<TVXGameHashes> asked = RunAsking(true);
  // The size is checked first, because two runs that failed to start would give equal empty lists.
  ASSERT_EQ(quiet.size(), LOCAL_RUN_TICKS);
  EXPECT_TRUE(quiet == asked);
}

}  // namespace
