// The controller's own rules over the harness's game: the [GamePlay] values
// with their defaults, one deferred refresh for many changes, the box's
// points up a unit's picture, a double click on an army, the view timer's
// letting go of a foreign object in the fog, the hovered object held by
// handle, and the local state that never reaches the game's hashes.
#include "tests/game/ui/UserInputFixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/render/Blink.h"
#include "engine/world/CVXMap.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

using namespace user_input_test;

TEST_F(UserInputTest, MissingGamePlayKeysTakeTheirDefaults) {
  struct TCase {
    const char* text;
    TUserInputConstants want;
  };
  const TCase cases[] = {
      {"[Other]\nTrainMultipleCount=9\n", {}},
      {"[GamePlay]\nUserInputCenterSelectionWaitTime=250\nUserInputViewDontChangeLimit=40\n"
       "CatapultBuildDistance=900\nTrainMultipleCount=3\n",
       {250, 40, 900, 3}},
      // Only some keys: the others keep their defaults.
      {"[GamePlay]\nCatapultBuildDistance=700\n", {500, 100, 700, 5}},
      // Out of range: cut to the range (a count travels as one byte).
      {"[GamePlay]\nTrainMultipleCount=1000\nUserInputViewDontChangeLimit=-5\n", {500, 0, 1500, 255}},
      {"[GamePlay]\nTrainMultipleCount=0\n", {500, 100, 1500, 1}},
  };
  for (const TCase& c : cases) {
    // The harness's current folder is its own.
    const std::string path = "ConstTest.ini";
    std::ofstream(path, std::ios::trunc) << c.text;
    CHashIni ini(8, 32);
    ASSERT_EQ(ini.Load(path.c_str()), nullptr);
    const TUserInputConstants got = ReadUserInputConstants(&ini);
    EXPECT_EQ(got.centerSelectionWaitTime, c.want.centerSelectionWaitTime) << c.text;
    EXPECT_EQ(got.viewDontChangeLimit, c.want.viewDontChangeLimit) << c.text;
    EXPECT_EQ(got.catapultBuildDistance, c.want.catapultBuildDistance) << c.text;
    EXPECT_EQ(got.trainMultipleCount, c.want.trainMultipleCount) << c.text;
  }
  const TUserInputConstants none = ReadUserInputConstants(nullptr);
  EXPECT_EQ(none.trainMultipleCount, 5);
  EXPECT_EQ(none.catapultBuildDistance, 1500);
}

// The messages of the controller waiting in the desktop's queue.
u32 Queued(CMessageHeap& heap, const CVXUserInput& input, u32 id) {
  u32 count = 0;
  const auto self = MessageAddress(static_cast<const CMessageReceiver*>(&input));
  for (u32 i = 1; i <= heap.GetCount(); ++i) {
    const TMessage* msg = heap.GetAt(i);
    count += msg && msg->receiver == self && msg->receiverKind == RECEIVER_OBJECT && msg->id == id;
  }
  return count;
}

TEST_F(UserInputDesktopTest, ChangesOfAFrameCostOneRefresh) {
  CMessageHeap& queue = *desktop->GetMessageHeap();
  (void)queue.CancelMessages(MessageAddress(static_cast<CMessageReceiver*>(input.get())), UIM_USERINPUT_REFRESH);
  Click(WindowOf(gaul));
  ASSERT_FALSE(input->GetCmdList().empty());
  // Two changes without the bars: one refresh waits, and the command list
  // stays the old one until it runs.
  input->RemoveFromSelection(gaul, false);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_REFRESH), 1u);
  input->AddToSelection(roman, false);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_REFRESH), 1u);
  EXPECT_EQ(Selected(), std::vector<THandle>{roman->handle});
  EXPECT_FALSE(input->GetCmdList().empty());
  queue.DispatchDue(app.GetTime(), 100);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_REFRESH), 0u);
  EXPECT_TRUE(input->GetCmdList().empty()) << "rebuilt for the foreign unit";
  // Handled: the next change posts again.
  input->AddToSelection(gaul, false);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_REFRESH), 1u);
}

TEST_F(UserInputDesktopTest, TheTimersRearmFromTheirOwnDueTime) {
  CMessageHeap& queue = *desktop->GetMessageHeap();
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_VIEW_TIMER), 1u);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_CURSOR_TIMER), 1u);
  // However late the queue runs, each timer waits once.
  clock.Advance(5 * USERINPUT_TIMER_PERIOD);
  for (int i = 0; i < 10; ++i) queue.DispatchDue(app.GetTime(), 1);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_VIEW_TIMER), 1u);
  EXPECT_EQ(Queued(queue, *input, UIM_USERINPUT_CURSOR_TIMER), 1u);
}

TEST_F(UserInputTest, ABoxTakesAUnitByAPointUpItsPicture) {
  const TPoint ground = WindowOf(gaul);
  struct TCase {
    i32 top, bottom;  // the box's rows, from the ground point's row
    bool taken;
  };
  // The ground point itself does not count; the point two-fifths (or
  // two-sevenths) up the picture does.
  const TCase cases[] = {
      {-40, -2, true},  // just above the ground point
      {2, 40, false},   // below it
      {-400, -300, false},  // far above the picture
  };
  for (const TCase& c : cases) {
    input->ClearSelection(true);
    CVXSelection got(harness.Game().GetPlayer(0));
    input->BoxSelect(TRect{view->GetViewRect().left + ground.x - 3, view->GetViewRect().top + ground.y + c.top,
                           view->GetViewRect().left + ground.x + 3, view->GetViewRect().top + ground.y + c.bottom},
                     got);
    EXPECT_EQ(got.Contains(gaul->handle), c.taken) << c.top << ".." << c.bottom;
  }
}

TEST_F(UserInputTest, ADoubleClickOnAnArmyUnitSelectsTheWholeArmy) {
  auto* hero = ObjectCast<CVXHero>(Make("GaulHero", 0, {6250, 6900}));
  ASSERT_NE(hero, nullptr);
  auto* near = ObjectCast<CVXUnit>(gaul);
  auto* other = ObjectCast<CVXUnit>(gaul2);
  ASSERT_TRUE(near && other);
  ASSERT_TRUE(near->AttachHero(hero));
  ASSERT_TRUE(other->AttachHero(hero));
  // The second member walks out of the view: it still comes.
  other->SetPosition(harness_run::FreePlace(harness.Map(), {9000, 9000}, 12), true, true);
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(gaul));
  input->OnMouse(UIM_LBUTTONDBLCLK, WindowOf(gaul));
  input->OnMouse(UIM_LBUTTONUP, WindowOf(gaul));
  std::vector<THandle> got = Selected();
  std::sort(got.begin(), got.end());
  std::vector<THandle> army(hero->army.handles.begin(), hero->army.handles.end());
  std::sort(army.begin(), army.end());
  EXPECT_EQ(got, army);
}

TEST_F(UserInputTest, TheViewTimerLetsGoOfAForeignObjectInTheFog) {
  Click(WindowOf(roman));
  ASSERT_EQ(Selected(), std::vector<THandle>{roman->handle});
  TMessage tick;
  tick.id = UIM_USERINPUT_VIEW_TIMER;
  input->ReceiveMessage(&tick);
  EXPECT_EQ(Selected(), std::vector<THandle>{roman->handle}) << "still seen";
  const TPoint was = roman->GetPos();
  roman->SetPosition(g_NoPoint, true, true);
  input->ReceiveMessage(&tick);
  EXPECT_TRUE(Selected().empty());
  roman->SetPosition(was, true, true);
  // An own unit out of sight stays selected.
  Click(WindowOf(gaul));
  gaul->SetPosition(g_NoPoint, true, true);
  input->ReceiveMessage(&tick);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
}

// A building that joins the selection blinks, a unit does not; the target
// of a right-click order blinks.
TEST_F(UserInputTest, TheFirstNewBuildingAndAnOrdersTargetBlink) {
  ASSERT_NE(g_BlinkManager, nullptr);
  CVXScriptObj* hut = Make("GaulHouse", 0, {5800, 6000});
  ASSERT_NE(hut, nullptr);
  const auto blinks = [](const CVXScriptObj* object) {
    i32 kind = BLINK_NONE;
    return g_BlinkManager->Find(object->handle, &kind, nullptr) == 1 ? kind : BLINK_NONE;
  };
  Click(WindowOf(gaul));
  EXPECT_EQ(blinks(gaul), BLINK_NONE) << "a unit joining does not blink";
  input->ClearSelection(true);
  input->AddToSelection(hut, true);
  ASSERT_EQ(Selected(), std::vector<THandle>{hut->handle});
  EXPECT_NE(blinks(hut), BLINK_NONE) << "the building joining blinks";
  Click(WindowOf(gaul));
  RightClick(WindowOf(roman));
  EXPECT_NE(blinks(roman), BLINK_NONE) << "the order's target blinks";
}

TEST_F(UserInputTest, TheHoveredObjectIsHeldByHandle) {
  // Pressed on a unit that a script erases before the double click: the
  // double click finds nothing to match (a pointer would be freed memory).
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(gaul2));
  input->OnMouse(UIM_LBUTTONUP, WindowOf(gaul2));
  ASSERT_NE(input->GetHovered(), nullptr);
  gaul2->Erase();
  gaul2 = nullptr;
  EXPECT_EQ(input->GetHovered(), nullptr);
  input->OnMouse(UIM_LBUTTONDBLCLK, WindowOf(GROUND_AT));
  input->OnMouse(UIM_LBUTTONUP, WindowOf(GROUND_AT));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(UserInputTest, LeavingTheViewResetsTheCursor) {
  Click(WindowOf(gaul));
  input->OnMouse(MOUSE_ENTER, WindowOf(roman));
  EXPECT_TRUE(input->IsMouseInView());
  input->UpdateViewCursor(false);
  EXPECT_EQ(input->GetCursorName(), "target") << "the attack's cursor over the enemy";
  input->OnMouse(MOUSE_LEAVE, WindowOf(roman));
  EXPECT_EQ(input->GetCursorName(), "default");
  EXPECT_FALSE(input->IsMouseInView());
}

TEST_F(UserInputTest, ASaveInTheMiddleOfABoxLoadsAndSavesTheSameBytes) {
  Click(WindowOf(gaul));
  RightClick(WindowOf(GROUND_AT));
  // A box over the second unit is in the making: the current selection is
  // more than the pending one.
  Key(VKEY_SHIFT, UIM_KEYDOWN);
  input->OnMouse(UIM_LBUTTONDOWN, {WindowOf(gaul2).x - 30, WindowOf(gaul2).y + 20});
  input->OnMouse(UIM_MOUSEMOVE, {WindowOf(gaul2).x + 30, WindowOf(gaul2).y - 30});
  Key(VKEY_SHIFT, UIM_KEYUP);
  ASSERT_EQ(input->GetHoveredSelection().GetHandles(), std::vector<THandle>{gaul2->handle});
  ASSERT_EQ(input->GetPendingSelection().GetHandles(), std::vector<THandle>{gaul->handle});
  const Bytes saved = PersistSave([&](CVXPersistStream& stream) { input->Persist(stream); });
  WriteSeed("box.bin", saved);
  input->ClearSelection(true);
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& stream) { input->Persist(stream); }), nullptr);
  EXPECT_TRUE(gaul2->dwFlags & MAPOBJ_SELECTED) << "the loaded current selection shows";
  EXPECT_EQ(PersistSave([&](CVXPersistStream& stream) { input->Persist(stream); }), saved);
}

// Hover, the pending command, the hovered and current selections, the
// cursor, the help line and the ghost are the interface's own: a game whose
// input was stirred every tick keeps the hashes of an idle one.
TEST_F(UserInputTest, LocalStateNeverReachesTheGame) {
  const Bytes start = harness.Save();
  const THandle a = gaul->handle, b = gaul2->handle, r = roman->handle;
  const auto run = [&](bool stir) {
    std::vector<u32> hashes;
    for (int tick = 0; tick < 12; ++tick) {
      if (stir) {
        const CVXScriptObj* over = ObjectCast<CVXScriptObj>(HandleGet(tick % 2 ? a : r));
        input->OnMouse(MOUSE_ENTER, WindowOf(over));
        input->OnMouse(UIM_MOUSEMOVE, WindowOf(over));
        input->UpdateViewCursor(tick % 3 == 0);
        if (tick % 4 == 0) {
          input->OnMouse(UIM_LBUTTONDOWN, WindowOf(ObjectCast<CVXScriptObj>(HandleGet(b))));
          input->OnMouse(UIM_MOUSEMOVE, WindowOf(GROUND_AT));
        } else if (tick % 4 == 2) {
          input->OnMouse(UIM_LBUTTONUP, WindowOf(GROUND_AT));
          (void)input->StartUICmd(g_CmdRegistry->FindUICmd("move"));
        } else {
          (void)input->StartCmd(nullptr);
        }
      }
      EXPECT_TRUE(harness.Tick());
      hashes.push_back(harness.Hashes().Combined());
    }
    return hashes;
  };
  const std::vector<u32> idle = run(false);
  LoadAnew(start);
  if (HasFatalFailure()) return;
  EXPECT_EQ(run(true), idle);
  EXPECT_TRUE(harness.Game().cmdPump.local.lists[0].empty()) << "nothing was ordered";
}

}  // namespace
