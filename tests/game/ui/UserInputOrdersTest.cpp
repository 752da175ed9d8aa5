// Orders of the user input over the harness's game: Shift queues and Ctrl
// marks every order, a one-time command cancelled before it was sent is
// free again (sent, it stays locked until it ran), an order on open ground
// leaves a mark where one on a unit leaves none, and the cursor and help
// line tell what a click would do.
#include "tests/game/ui/UserInputFixture.h"

#include <gtest/gtest.h>

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXFeedback.h"
#include "game/commands/TVXCmdInfo.h"

namespace {

using namespace user_input_test;

// The last command the local player posted, as a user command.
const CVXCmdUser* LastPosted(CGameHarness& harness) {
  const auto& posted = harness.Game().cmdPump.local.lists[0];
  return posted.empty() ? nullptr : ObjectCast<CVXCmdUser>(posted.back().get());
}

// The feedback marks standing near a map point.
u32 MarksNear(TPoint at) {
  TMapObjList found;
  g_CurrentMap->FindObjectsInRect(found, TRect{at.x - 64, at.y - 64, at.x + 64, at.y + 64}, 0xFFFFFFFF, nullptr,
                                  nullptr, -1);
  u32 count = 0;
  for (CVXMapObj* object : found) count += ObjectCast<CVXFeedback>(object) != nullptr;
  return count;
}

TEST_F(UserInputTest, ShiftQueuesAndCtrlMarksEveryOrder) {
  struct TCase {
    bool shift, ctrl;
    u8 replace, modifier;
  };
  const TCase cases[] = {{false, false, 1, 0}, {true, false, 0, 0}, {false, true, 1, 1}, {true, true, 0, 1}};
  Click(WindowOf(gaul));
  TVXCmdInfo* move = g_CmdRegistry->FindUICmd("move");
  ASSERT_NE(move, nullptr);
  for (const TCase& c : cases) {
    if (c.shift) Key(VKEY_SHIFT, UIM_KEYDOWN);
    if (c.ctrl) Key(VKEY_CONTROL, UIM_KEYDOWN);
    // The default command of a right click.
    RightClick(WindowOf(GROUND_AT));
    const CVXCmdUser* order = LastPosted(harness);
    ASSERT_NE(ObjectCast<CVXCmdDefault>(const_cast<CVXCmdUser*>(order)), nullptr);
    EXPECT_EQ(order->replace, c.replace) << c.shift << c.ctrl;
    EXPECT_EQ(order->modifier, c.modifier) << c.shift << c.ctrl;
    // A command-bar command given its target.
    ASSERT_EQ(input->StartUICmd(move), 0);
    EXPECT_EQ(input->TargetPendingCmd(GROUND_AT, HANDLE_NONE), 1);
    order = LastPosted(harness);
    ASSERT_NE(ObjectCast<CVXCmdUI>(const_cast<CVXCmdUser*>(order)), nullptr);
    EXPECT_EQ(order->replace, c.replace) << c.shift << c.ctrl;
    EXPECT_EQ(order->modifier, c.modifier) << c.shift << c.ctrl;
    if (c.shift) Key(VKEY_SHIFT, UIM_KEYUP);
    if (c.ctrl) Key(VKEY_CONTROL, UIM_KEYUP);
    RunPosted();
  }
}

TEST_F(UserInputTest, ACancelledOneTimeCommandIsFreeAgain) {
  Click(WindowOf(gaul));
  TVXCmdInfo* move = g_CmdRegistry->FindUICmd("move");
  ASSERT_NE(move, nullptr);
  // Moving stands in for a one-time command that waits for a target.
  const u8 was = move->oneTime;
  move->oneTime = 1;
  ASSERT_EQ(input->StartUICmd(move), 0);
  EXPECT_FALSE(input->IsOneTimeCmdAvailable(*move)) << "taken while it waits";
  RightClick(WindowOf(GROUND_AT));
  EXPECT_FALSE(input->HasPendingCmd()) << "the right click cancels";
  EXPECT_TRUE(input->IsOneTimeCmdAvailable(*move)) << "cancelled before it was sent: free again";
  EXPECT_TRUE(Posted().empty());

  // Sent: locked until the command ran and released it.
  ASSERT_EQ(input->StartUICmd(move), 0);
  EXPECT_EQ(input->TargetPendingCmd(GROUND_AT, HANDLE_NONE), 1);
  EXPECT_FALSE(input->IsOneTimeCmdAvailable(*move));
  EXPECT_EQ(input->StartUICmd(move), 0);
  EXPECT_FALSE(input->HasPendingCmd()) << "refused while the first is on its way";
  input->ReleaseOneTimeCmd(*move);
  EXPECT_TRUE(input->IsOneTimeCmdAvailable(*move));
  move->oneTime = was;
}

TEST_F(UserInputTest, AnOrderOnOpenGroundLeavesAMark) {
  Click(WindowOf(gaul));
  const u32 before = MarksNear(roman->GetPos());
  RightClick(WindowOf(roman));
  EXPECT_EQ(MarksNear(roman->GetPos()), before) << "the unit blinks instead";
  ASSERT_EQ(MarksNear(GROUND_AT), 0u);
  RightClick(WindowOf(GROUND_AT));
  EXPECT_EQ(MarksNear(GROUND_AT), 1u);
  // A foreign selection orders nothing and marks nothing.
  Click(WindowOf(roman));
  RightClick(WindowOf({GROUND_AT.x + 300, GROUND_AT.y}));
  EXPECT_EQ(MarksNear({GROUND_AT.x + 300, GROUND_AT.y}), 0u);
}

TEST_F(UserInputTest, TheCursorAndHelpLineTellWhatAClickWouldDo) {
  struct TCase {
    const char* pending;  // a waiting command-bar command, or none
    bool overEnemy;       // the pointer over the Roman, else over open ground
    const char* cursor;
    const char* help;
  };
  const TCase cases[] = {
      {nullptr, true, "target", "Attack the unit"},
      {nullptr, false, "move", "Walk there"},
      // A waiting attack takes the unit, and not the ground (its fail text).
      {"attack", true, "select", "Attack the unit"},
      {"attack", false, "default", ""},
  };
  Click(WindowOf(gaul));
  for (const TCase& c : cases) {
    if (c.pending) {
      ASSERT_EQ(input->StartUICmd(g_CmdRegistry->FindUICmd(c.pending)), 0);
    }
    const TPoint at = c.overEnemy ? WindowOf(roman) : WindowOf(GROUND_AT);
    input->OnMouse(MOUSE_ENTER, at);
    input->OnMouse(UIM_MOUSEMOVE, at);
    input->UpdateViewCursor(false);
    EXPECT_EQ(input->GetCursorName(), c.cursor) << (c.pending ? c.pending : "-") << c.overEnemy;
    EXPECT_EQ(input->GetHelpLineText(), c.help) << (c.pending ? c.pending : "-") << c.overEnemy;
    input->StartCmd(nullptr);
  }
  // Nothing of the own to command: the line empties, the cursor is plain.
  Click(WindowOf(roman));
  input->UpdateViewCursor(false);
  EXPECT_EQ(input->GetCursorName(), "default");
  EXPECT_EQ(input->GetHelpLineText(), "");
}

}  // namespace
