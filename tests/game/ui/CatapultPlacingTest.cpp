// The catapult's ghost while a crewman's "build_catapult" order waits: the
// placing class of the people most of the nearby selected crewmen belong to
// (the lower people on a tie), accepted exactly at the build distance and
// refused beyond it or over unexplored ground, hidden over a quick-info
// icon, held by handle, and a click on a refused place sends nothing.
#include "tests/game/ui/UserInputFixture.h"

#include <gtest/gtest.h>

#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/render/CVXVisible.h"
#include "game/commands/TVXCmdInfo.h"

namespace {

using namespace user_input_test;

class CatapultPlacingTest : public UserInputTest {
 public:
  void SetUp() override {
    UserInputTest::SetUp();
    // The local player knows the ground around the units.
    g_CurrentMap->GetExploration().ExploreCircle(GAUL_AT.x, GAUL_AT.y, 3000, 1u);
    gcrew = Make("GaulCrew", 0, {6100, 7100});
    gcrew2 = Make("GaulCrew", 0, {6140, 7120});
    rcrew = Make("RomanCrew", 0, {6180, 7100});
    ASSERT_TRUE(gcrew && gcrew2 && rcrew);
    build = g_CmdRegistry->FindUICmd("build_catapult");
    ASSERT_NE(build, nullptr);
  }
  // Selects the crewmen, starts the order and points at the map point.
  void Start(std::initializer_list<CVXScriptObj*> crew, TPoint at) {
    input->ClearSelection(true);
    for (CVXScriptObj* man : crew) input->AddToSelection(man, true);
    ASSERT_EQ(input->StartUICmd(build), 0) << "the order waits for its place";
    PointAt(at);
  }
  void PointAt(TPoint at) {
    input->OnMouse(MOUSE_ENTER, WindowOf(at));
    input->OnMouse(UIM_MOUSEMOVE, WindowOf(at));
  }
  std::string GhostClass() const {
    const CVXMapObj* ghost = input->GetCatapultGhost();
    return ghost && ghost->GetScriptClass() ? ghost->GetScriptClass()->name : std::string();
  }

  CVXScriptObj* gcrew = nullptr;
  CVXScriptObj* gcrew2 = nullptr;
  CVXScriptObj* rcrew = nullptr;
  TVXCmdInfo* build = nullptr;
};

TEST_F(CatapultPlacingTest, TheGhostTakesThePeopleOfMostNearbyCrewmen) {
  CVXScriptObj* rcrew2 = Make("RomanCrew", 0, {6220, 7120});
  ASSERT_NE(rcrew2, nullptr);
  struct TCase {
    std::vector<CVXScriptObj*> crew;
    const char* want;
  };
  const TCase cases[] = {
      {{gcrew, gcrew2}, "gcatapult_placing"},
      {{rcrew}, "rcatapult_placing"},
      {{gcrew, rcrew, rcrew2}, "rcatapult_placing"},
      // Two and two: the Gauls come first.
      {{rcrew, rcrew2, gcrew, gcrew2}, "gcatapult_placing"},
      // Nobody with a people: the Gauls' ghost.
      {{}, "gcatapult_placing"},
  };
  for (const TCase& c : cases) {
    std::vector<THandle> handles;
    for (CVXScriptObj* man : c.crew) handles.push_back(man->handle);
    EXPECT_STREQ(PlacingClassFor(handles, {6150, 7200}), c.want) << c.crew.size();
  }
  Start({rcrew, rcrew2, gcrew}, {6150, 7200});
  EXPECT_EQ(GhostClass(), "rcatapult_placing");
  // The majority changes: so does the ghost.
  input->AddToSelection(gcrew2, true);
  input->OnMouse(UIM_MOUSEMOVE, WindowOf(TPoint{6150, 7200}));
  EXPECT_EQ(GhostClass(), "gcatapult_placing");
}

TEST_F(CatapultPlacingTest, ThePlaceIsAcceptedExactlyAtTheBuildDistance) {
  const TPoint at{6150, 7250};
  Start({gcrew}, at);
  CVXMapObj* ghost = input->GetCatapultGhost();
  ASSERT_NE(ghost, nullptr);
  const TPoint pointer = input->GetMouseMapPoint();
  const i32 d = input->GetConstants().catapultBuildDistance;
  // The crewman exactly at the distance, then one step beyond.
  gcrew->SetPosition({pointer.x + d, pointer.y}, true, true);
  input->UpdateCatapultFeedback();
  EXPECT_EQ(ghost->GetAnim(), 0) << "accepted at the distance";
  gcrew->SetPosition({pointer.x + d + 1, pointer.y}, true, true);
  input->UpdateCatapultFeedback();
  EXPECT_EQ(ghost->GetAnim(), 1) << "refused beyond it";
  // A click on the refused place sends nothing and the order keeps waiting.
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(at));
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(input->HasPendingCmd());
}

TEST_F(CatapultPlacingTest, UnexploredGroundIsRefused) {
  // Far from everything the player knows, with a crewman right there.
  const TPoint far{11000, 11000};
  view->CenterView(CVXVisibleManager::MapToScreen(far.x, far.y).x, CVXVisibleManager::MapToScreen(far.x, far.y).y);
  Start({gcrew}, far);
  const TPoint pointer = input->GetMouseMapPoint();
  // Within the build distance, beyond the crewman's sight (a unit that
  // moves explores around it).
  gcrew->SetPosition({pointer.x + input->GetConstants().catapultBuildDistance - 50, pointer.y}, true, true);
  ASSERT_FALSE(g_CurrentMap->GetExploration().IsExplored(pointer, 0));
  input->UpdateCatapultFeedback();
  ASSERT_NE(input->GetCatapultGhost(), nullptr);
  EXPECT_EQ(input->GetCatapultGhost()->GetAnim(), 1);
  g_CurrentMap->GetExploration().ExploreCircle(pointer.x, pointer.y, 600, 1u);
  input->UpdateCatapultFeedback();
  EXPECT_EQ(input->GetCatapultGhost()->GetAnim(), 0) << "the same place, explored";
}

TEST_F(CatapultPlacingTest, AnAcceptedClickSendsTheOrderAndTheGhostGoes) {
  const TPoint at{6150, 7250};
  Start({gcrew, gcrew2}, at);
  ASSERT_NE(input->GetCatapultGhost(), nullptr);
  ASSERT_EQ(input->GetCatapultGhost()->GetAnim(), 0);
  // Over a quick-info icon it hides and stays.
  input->SetOverQuickInfoIcon(true);
  ASSERT_NE(input->GetCatapultGhost(), nullptr);
  EXPECT_TRUE(input->GetCatapultGhost()->Visible == nullptr || input->GetCatapultGhost()->Visible->IsHidden());
  input->SetOverQuickInfoIcon(false);
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(at));
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdUI"}));
  EXPECT_EQ(input->GetCatapultGhost(), nullptr);
  // The crewman walks there and sets the catapult down.
  const auto catapultsNear = [&] {
    i32 count = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const CVXScriptClass* cls = object->GetScriptClass();
      const TPoint p = object->GetPos();
      count += cls && cls->IsKindOfName("GCatapult") && std::abs(p.x - input->GetMouseMapPoint().x) < 400 &&
               std::abs(p.y - input->GetMouseMapPoint().y) < 400;
    }
    return count;
  };
  for (u32 tick = 0; tick < 400 && catapultsNear() == 0; ++tick) ASSERT_TRUE(harness.Tick());
  EXPECT_EQ(catapultsNear(), 1);
  // A right click cancels another one: its ghost goes too.
  ASSERT_EQ(input->StartUICmd(build), 0);
  PointAt(at);
  ASSERT_NE(input->GetCatapultGhost(), nullptr);
  RightClick(WindowOf(at));
  EXPECT_EQ(input->GetCatapultGhost(), nullptr);
  EXPECT_FALSE(input->HasPendingCmd());
}

TEST_F(CatapultPlacingTest, TheGhostIsHeldByHandle) {
  Start({gcrew}, {6150, 7250});
  CVXMapObj* ghost = input->GetCatapultGhost();
  ASSERT_NE(ghost, nullptr);
  // Something else ends it (the map goes, a script clears the marks).
  delete ghost;
  EXPECT_EQ(input->GetCatapultGhost(), nullptr);
  PointAt({6160, 7260});
  EXPECT_NE(input->GetCatapultGhost(), nullptr) << "a new one";
  input->StartCmd(nullptr);
  EXPECT_EQ(input->GetCatapultGhost(), nullptr);
}

TEST_F(CatapultPlacingTest, TheGhostNeverReachesTheGame) {
  const Bytes start = harness.Save();
  const auto run = [&](bool ghost) {
    std::vector<u32> hashes;
    for (int tick = 0; tick < 10; ++tick) {
      if (ghost) PointAt({6100 + 40 * tick, 7250});
      EXPECT_TRUE(harness.Tick());
      hashes.push_back(harness.Hashes().Combined());
    }
    return hashes;
  };
  const std::vector<u32> idle = run(false);
  const THandle crewHandle = gcrew->handle;
  LoadAnew(start);
  if (HasFatalFailure()) return;
  input->AddToSelection(ObjectCast<CVXMapObj>(HandleGet(crewHandle)), true);
  ASSERT_EQ(input->StartUICmd(build), 0);
  EXPECT_EQ(run(true), idle);
  EXPECT_NE(input->GetCatapultGhost(), nullptr);
}

}  // namespace
