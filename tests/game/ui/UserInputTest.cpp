// The user input over a running sample game: clicks and boxes on a view of
// the harness's map select, right clicks and the command bar give orders
// through the pump, keys pause and cancel, and the "UserInput" block keeps
// the selection across a save.
#include "tests/game/ui/UserInputFixture.h"

#include <gtest/gtest.h>

#include "game/services/CVXTalkWaitList.h"

namespace {

using namespace user_input_test;

TEST_F(UserInputTest, ClicksSelectOwnObjectsAndShiftToggles) {
  Click(WindowOf(gaul));
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
  EXPECT_TRUE(gaul->dwFlags & MAPOBJ_SELECTED);

  Click(WindowOf(gaul2), true);
  EXPECT_EQ(Selected(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
  Click(WindowOf(gaul), true);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul2->handle});
  EXPECT_FALSE(gaul->dwFlags & MAPOBJ_SELECTED);

  // Shift on empty ground keeps the selection; a plain click there empties it.
  Click(WindowOf(GROUND_AT), true);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul2->handle});
  Click(WindowOf(GROUND_AT));
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(gaul2->dwFlags & MAPOBJ_SELECTED);
}

TEST_F(UserInputTest, AnErasedObjectLeavesTheSelection) {
  Click(WindowOf(gaul));
  Click(WindowOf(gaul2), true);
  const THandle gone = gaul->handle;
  gaul->Erase();
  gaul = nullptr;
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul2->handle});
  // Nothing of it is left to come back with the next order.
  RightClick(WindowOf(GROUND_AT));
  RunPosted();
  EXPECT_EQ(Gauls().selection.GetHandles(), std::vector<THandle>{gaul2->handle});
  EXPECT_FALSE(input->GetSentSelection().Contains(gone));
}

TEST_F(UserInputTest, DoubleClickSelectsTheOwnUnitsOfAKindInView) {
  CVXScriptObj* axeman = Make("GaulAxeman", 0, {6260, 7120});
  ASSERT_NE(axeman, nullptr);
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(gaul));
  input->OnMouse(UIM_LBUTTONUP, WindowOf(gaul));
  input->OnMouse(UIM_LBUTTONDBLCLK, WindowOf(gaul));
  input->OnMouse(UIM_LBUTTONUP, WindowOf(gaul));
  std::vector<THandle> got = Selected();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<THandle>{gaul->handle, gaul2->handle}));
  // On an enemy: none of the own units is of its kind.
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(roman));
  input->OnMouse(UIM_LBUTTONDBLCLK, WindowOf(roman));
  input->OnMouse(UIM_LBUTTONUP, WindowOf(roman));
  EXPECT_EQ(Selected(), std::vector<THandle>{roman->handle});
}

TEST_F(UserInputTest, HomeCentresTheViewOnTheSelection) {
  Click(WindowOf(gaul));
  const TPoint gaulScreen = CVXVisibleManager::MapToScreen(gaul->GetPos().x, gaul->GetPos().y);
  view->CenterView(gaulScreen.x + 900, gaulScreen.y + 700);
  Press(VKEY_HOME);
  const TRect& r = view->GetViewRect();
  EXPECT_LE(std::abs((r.left + r.right) / 2 - gaulScreen.x), 4);
  EXPECT_LE(std::abs((r.top + r.bottom) / 2 - gaulScreen.y), 1);
  // Nothing selected: the view stays.
  Press(VKEY_ESCAPE);
  view->CenterView(gaulScreen.x + 900, gaulScreen.y + 700);
  const TRect before = view->GetViewRect();
  Press(VKEY_HOME);
  EXPECT_EQ(view->GetViewRect(), before);
}

TEST_F(UserInputTest, BoxSelectsOnlyOwnUnits) {
  const TPoint a = WindowOf(gaul), b = WindowOf(roman);
  const TPoint from{std::min(a.x, b.x) - 30, std::min(a.y, b.y) - 30};
  const TPoint to{std::max(a.x, b.x) + 30, std::max(a.y, b.y) + 30};
  Drag(from, to);
  EXPECT_EQ(Selected(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
  EXPECT_FALSE(input->IsDragging());

  // Over the enemy alone: nothing, while dragging and after.
  const TPoint r = WindowOf(roman);
  input->OnMouse(UIM_LBUTTONDOWN, {r.x - 70, r.y - 40});
  input->OnMouse(UIM_MOUSEMOVE, {r.x + 70, r.y + 40});
  EXPECT_TRUE(Selected().empty());
  input->OnMouse(UIM_LBUTTONUP, {r.x + 70, r.y + 40});
  EXPECT_TRUE(Selected().empty());
}

TEST_F(UserInputTest, RightClickGivesTheDefaultCommandThroughTheSelectionCommands) {
  Click(WindowOf(gaul));
  EXPECT_TRUE(Gauls().selection.GetHandles().empty()) << "the game's selection waits for an order";

  RightClick(WindowOf(GROUND_AT));
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdDefault"}));
  RunPosted();
  EXPECT_EQ(Gauls().selection.GetHandles(), std::vector<THandle>{gaul->handle});
  EXPECT_EQ(FirstCmdMethod(gaul), "move");

  // On the enemy: attack; the sent selection is unchanged, so only the filter
  // goes with it.
  RightClick(WindowOf(roman));
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdDefault"}));
  RunPosted();
  EXPECT_EQ(FirstCmdMethod(gaul), "attack");

  // Another unit instead: the first leaves the game's selection.
  Click(WindowOf(gaul2));
  RightClick(WindowOf(GROUND_AT));
  EXPECT_EQ(Posted(),
            (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelRemove", "CVXCmdSelAdd", "CVXCmdDefault"}));
  EXPECT_EQ(input->GetSentSelection().GetHandles(), std::vector<THandle>{gaul2->handle});
  RunPosted();
  EXPECT_EQ(Gauls().selection.GetHandles(), std::vector<THandle>{gaul2->handle});
}

// Someone a script waits for the selected unit to talk to: the cursor says
// so, and the right click (the same default command through the pump) sends
// the unit to talk at its tick instead of attacking.
TEST_F(UserInputTest, ARightClickOnATalkerTalksInsteadOfOrdering) {
  ASSERT_NE(g_TalkWaitList, nullptr) << "the world has its talk wait list";
  g_TalkWaitList->Add(&gaul->handle, &roman->handle);
  Click(WindowOf(gaul));
  input->OnMouse(UIM_MOUSEMOVE, WindowOf(roman));
  input->UpdateViewCursor(false);
  EXPECT_EQ(input->GetCursorName(), "talk");
  input->OnMouse(UIM_MOUSEMOVE, WindowOf(GROUND_AT));
  input->UpdateViewCursor(false);
  EXPECT_NE(input->GetCursorName(), "talk");

  RightClick(WindowOf(roman));
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdDefault"}));
  RunPosted();
  EXPECT_EQ(FirstCmdMethod(gaul), "go_talk");
  ASSERT_EQ(g_TalkWaitList->Entries().size(), 1u);
  EXPECT_EQ(g_TalkWaitList->Entries()[0].objsource, gaul->handle);
  EXPECT_EQ(g_TalkWaitList->Entries()[0].objtarget, roman->handle);
  // Another selected unit is no talker: its right click on the Roman orders.
  Click(WindowOf(gaul2));
  RightClick(WindowOf(roman));
  RunPosted();
  EXPECT_EQ(FirstCmdMethod(gaul2), "attack");
}

TEST_F(UserInputTest, NothingIsOrderedForAnEnemySelectionOrWhileBlocked) {
  Click(WindowOf(roman));
  EXPECT_EQ(Selected(), std::vector<THandle>{roman->handle}) << "a foreign unit is looked at";
  RightClick(WindowOf(GROUND_AT));
  EXPECT_TRUE(Posted().empty());

  Click(WindowOf(gaul));
  input->SetBlocked(1, 1);
  EXPECT_TRUE(input->AreBarsHidden());
  RightClick(WindowOf(GROUND_AT));
  Click(WindowOf(gaul2));
  Press('S');
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});

  input->SetBlocked(0, 0);
  RightClick(WindowOf(GROUND_AT));
  EXPECT_FALSE(Posted().empty());
}

TEST_F(UserInputDesktopTest, CommandBarWaitsForATargetAndEscapeCancels) {
  Click(WindowOf(gaul));
  TVXCmdInfo* move = g_CmdRegistry->FindUICmd("move");
  ASSERT_NE(move, nullptr);
  ASSERT_TRUE(Lists("move"));

  EXPECT_EQ(input->StartUICmd(move), 0);
  EXPECT_TRUE(input->HasPendingCmd());
  EXPECT_TRUE(Posted().empty());
  ASSERT_NE(input->GetCmdBar(), nullptr);
  EXPECT_TRUE(Buttons().empty()) << "only the cancel button shows";
  EXPECT_TRUE(input->GetCmdBar()->GetCancelButton()->HasStyle(WS_VISIBLE));

  // The press is the input's while something waits or is selected (the view
  // then keeps its own Escape); the release acts.
  EXPECT_TRUE(input->OnInput(UIM_KEYDOWN, VKEY_ESCAPE, 0));
  EXPECT_TRUE(input->OnInput(UIM_KEYUP, VKEY_ESCAPE, 0));
  EXPECT_FALSE(input->HasPendingCmd());
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle}) << "the first Escape only cancels";
  EXPECT_TRUE(input->OnInput(UIM_KEYDOWN, VKEY_ESCAPE, 0));
  EXPECT_TRUE(input->OnInput(UIM_KEYUP, VKEY_ESCAPE, 0));
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(input->OnInput(UIM_KEYDOWN, VKEY_ESCAPE, 0)) << "nothing to cancel: the press is free";
  const u32 menus = input->GetMenuEscapes();
  EXPECT_TRUE(input->OnInput(UIM_KEYUP, VKEY_ESCAPE, 0));
  EXPECT_EQ(input->GetMenuEscapes(), menus + 1) << "the third reaches the game menu";

  // The hot key starts it again; a right click cancels; a left click targets.
  Click(WindowOf(gaul));
  Press('M');
  ASSERT_TRUE(input->HasPendingCmd());
  RightClick(WindowOf(GROUND_AT));
  EXPECT_FALSE(input->HasPendingCmd());
  EXPECT_TRUE(Posted().empty());
  Press('M');
  input->OnMouse(UIM_LBUTTONDOWN, WindowOf(GROUND_AT));
  EXPECT_FALSE(input->HasPendingCmd());
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle}) << "a targeting click selects nothing";
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdUI"}));
  RunPosted();
  EXPECT_EQ(FirstCmdMethod(gaul), "move");
}

TEST_F(UserInputTest, CommandWithoutTargetIsPostedAtOnce) {
  Click(WindowOf(gaul));
  TVXCmdInfo* stop = g_CmdRegistry->FindUICmd("stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(input->StartUICmd(stop), 1);
  EXPECT_FALSE(input->HasPendingCmd());
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdUI"}));
}

TEST_F(UserInputTest, OneTimeCommandWaitsForItsTick) {
  TVXCmdInfo* stop = g_CmdRegistry->FindUICmd("stop");
  ASSERT_NE(stop, nullptr);
  struct TRestore {
    TVXCmdInfo* info;
    ~TRestore() { info->oneTime = 0; }
  } restore{stop};
  stop->oneTime = 1;
  Click(WindowOf(gaul));
  EXPECT_EQ(input->StartUICmd(stop), 1);
  EXPECT_FALSE(input->IsOneTimeCmdAvailable(*stop));
  EXPECT_EQ(input->StartUICmd(stop), 0) << "refused while the first waits";
  EXPECT_EQ(Posted().size(), 3u);
  // Once it ran, the game clears the mark.
  RunPosted();
  EXPECT_TRUE(input->IsOneTimeCmdAvailable(*stop));
  EXPECT_EQ(input->StartUICmd(stop), 1);
}

TEST_F(UserInputTest, TrainingInABarracksIsQueued) {
  CVXScriptObj* barracks = Make("GaulBarracks", 0, {5600, 5300});
  ASSERT_NE(barracks, nullptr);
  input->AddToSelection(barracks, true);
  TVXCmdInfo* train = g_CmdRegistry->FindUICmd("train");
  ASSERT_NE(train, nullptr);
  ASSERT_TRUE(Lists("train"));
  EXPECT_EQ(input->StartUICmd(train), 1);
  const auto& posted = harness.Game().cmdPump.local.lists[0];
  ASSERT_FALSE(posted.empty());
  auto* order = ObjectCast<CVXCmdUI>(posted.back().get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->info, train);
  EXPECT_EQ(order->replace, 0) << "training queues after what the building does";
  EXPECT_EQ(ObjectCast<CVXCmdUIMultiple>(order), nullptr);

  // With Ctrl: several at once, as many as the constants say.
  Key(VKEY_CONTROL, UIM_KEYDOWN);
  EXPECT_EQ(input->StartUICmd(train), 1);
  Key(VKEY_CONTROL, UIM_KEYUP);
  auto* several = ObjectCast<CVXCmdUIMultiple>(posted.back().get());
  ASSERT_NE(several, nullptr);
  EXPECT_EQ(several->info, train);
  EXPECT_EQ(several->count, 5);
  EXPECT_EQ(several->modifier, 1);
  EXPECT_EQ(several->replace, 0);
  EXPECT_EQ(several->player, 0);
}

TEST_F(UserInputDesktopTest, ADoubleTapOfAGroupCentresTheViewOnIt) {
  // The application's clock is the desktop's.
  Click(WindowOf(gaul));
  app.keysDown[VKEY_CONTROL] = true;
  Key('4', UIM_KEYDOWN);
  app.keysDown[VKEY_CONTROL] = false;
  RunPosted();
  const TPoint gaulScreen = CVXVisibleManager::MapToScreen(gaul->GetPos().x, gaul->GetPos().y);
  const auto farAway = [&] { view->CenterView(gaulScreen.x + 900, gaulScreen.y + 700); };
  const auto centred = [&] { return std::abs(view->GetViewRect().GetCenter().x - gaulScreen.x) <= 4; };

  // Taps further apart than the wait time, or of two digits: the view stays.
  farAway();
  Key('4', UIM_KEYDOWN);
  clock.Advance(600);
  Key('4', UIM_KEYDOWN);
  EXPECT_FALSE(centred());
  clock.Advance(600);
  Key('5', UIM_KEYDOWN);
  clock.Advance(100);
  Key('4', UIM_KEYDOWN);
  EXPECT_FALSE(centred());
  // A quick second tap goes to the group.
  clock.Advance(100);
  Key('4', UIM_KEYDOWN);
  EXPECT_TRUE(centred());
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
}

TEST_F(UserInputDesktopTest, TheDesktopMayGoFirst) {
  desktop.reset();
  g_Desktop = nullptr;
  EXPECT_EQ(input->GetCmdBar(), nullptr);
  input->RefreshBars();
}

TEST_F(UserInputTest, TheHallsBarSetsDownACatapult) {
  CVXSettlement* town = harness.Settlement("Dunocorum");
  ASSERT_NE(town, nullptr);
  CVXBuilding* hall = town->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  // The catapult costs 60 gold.
  ASSERT_NE(town->GetWarehouse(), nullptr);
  town->GetWarehouse()->AddResource(200, RESOURCE_GOLD);
  const auto catapults = [&] {
    i32 count = 0;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      const CVXScriptClass* cls = object->GetScriptClass();
      count += cls && cls->IsKindOfName("GCatapult") && object->GetPlayerIndex() == 0;
    }
    return count;
  };
  const i32 before = catapults();

  input->AddToSelection(hall, true);
  TVXCmdInfo* catapult = g_CmdRegistry->FindUICmd("catapult");
  ASSERT_NE(catapult, nullptr);
  ASSERT_TRUE(Lists("catapult"));
  EXPECT_EQ(input->StartUICmd(catapult), 1) << "no target: posted at once";
  for (u32 tick = 0; tick < 200 && catapults() == before; ++tick) ASSERT_TRUE(harness.Tick());
  EXPECT_EQ(catapults(), before + 1);
}

// A script switches a selected object's commands off or on (as
// "Obj::SetCmdEnable" does, which asks for no rebuild); the command bar keeps
// what it shows until a game object asks the running game for a rebuild of
// the command list (a loan set, a supply link started or stopped), which the
// game's services pass on to the input.
TEST_F(UserInputTest, AGameObjectsRebuildShowsTheSelectedObjectsCommandsAnew) {
  CVXSettlement* town = harness.Settlement("Dunocorum");
  ASSERT_NE(town, nullptr);
  CVXBuilding* hall = town->GetCentralBuilding();
  CVXSettlement* other = harness.Settlement("Castra Vetera");
  ASSERT_TRUE(hall && town->GetWarehouse() && other);
  const auto shows = [&](const char* name) { return Lists(name); };
  struct TCase {
    const char* what;
    CVXScriptObj* selected;
    const char* command;  // one of its bar commands
    std::function<void()> rebuild;
  };
  const std::vector<TCase> cases = {
      {"a building, a loan set", hall, "catapult", [&] { town->SetLoan(100); }},
      {"a unit, a supply link stopped", gaul, "move", [&] { town->GetWarehouse()->StopSupply(); }},
      {"a unit, a supply link started", gaul, "stop", [&] { town->GetWarehouse()->StartSupplyFood(*other); }},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.what);
    input->ClearSelection(true);
    input->AddToSelection(row.selected, true);
    ASSERT_EQ(Selected(), std::vector<THandle>{row.selected->handle});
    ASSERT_TRUE(shows(row.command));

    row.selected->cmdenabled = 0;
    EXPECT_TRUE(shows(row.command)) << "nothing asked for a rebuild yet";
    row.rebuild();
    EXPECT_FALSE(shows(row.command)) << "the commands are off";
    EXPECT_TRUE(input->GetCmdList().empty());

    row.selected->cmdenabled = 1;
    row.rebuild();
    EXPECT_TRUE(shows(row.command)) << "the commands are on again";
  }
  // A command offered to all of the selection needs every object to have it
  // enabled.
  input->AddToSelection(gaul2, true);
  EXPECT_TRUE(shows("move"));
  gaul->cmdenabled = 0;
  town->SetLoan(0);
  EXPECT_FALSE(shows("move")) << "one slinger has its commands off";
  gaul->cmdenabled = 1;
  town->SetLoan(0);
  EXPECT_TRUE(shows("move"));
}

TEST_F(UserInputDesktopTest, AnInputMadeBeforeTheLocalPlayerBindsAtItsFirstEvent) {
  input.reset();
  CVXPlayer* local = harness.Game().GetLocalPlayer();
  {
    // Made while the game has no local player yet (as the game's services
    // are made before its start): the bars come with the local player, whose
    // change runs the game's step CreateBars.
    harness.Game().SetLocalPlayer(0xFFFFFFFFu);
    input = std::make_unique<CVXUserInput>();
    EXPECT_EQ(input->GetCmdBar(), nullptr);
    harness.Game().SetLocalPlayer(static_cast<u32>(local->ID));
  }
  EXPECT_NE(input->GetCmdBar(), nullptr);
  Click(WindowOf(gaul));
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
  RightClick(WindowOf(GROUND_AT));
  EXPECT_FALSE(Posted().empty());
}

TEST_F(UserInputTest, TheZoomMapsClicksSelectAndOrder) {
  // What the zoom map asks of its host while it shows.
  IVXZoomMapHost& zoom = *g_ZoomMapHost;
  zoom.ResetPointerState();
  EXPECT_TRUE(input->IsZoomMapActive());
  Click(WindowOf(gaul));
  EXPECT_TRUE(Selected().empty()) << "the covered view hears no clicks";

  zoom.MapClick(UIM_LBUTTONDOWN, gaul->GetPos(), gaul->handle);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
  EXPECT_TRUE(zoom.IsSelected(gaul->handle));
  EXPECT_EQ(zoom.FirstSelected(), gaul->handle);
  zoom.MapClick(UIM_RBUTTONDOWN, GROUND_AT, HANDLE_NONE);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdDefault"}));
  RunPosted();
  EXPECT_EQ(FirstCmdMethod(gaul), "move");

  // A command that waits: the zoom map's click gives its target.
  ASSERT_EQ(input->StartUICmd(g_CmdRegistry->FindUICmd("attack")), 0);
  EXPECT_EQ(zoom.PendingCommand(), EZoomPendingCmd::OTHER);
  zoom.MapClick(UIM_LBUTTONDOWN, roman->GetPos(), roman->handle);
  EXPECT_EQ(zoom.PendingCommand(), EZoomPendingCmd::NONE);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
  RunPosted();
  EXPECT_EQ(FirstCmdMethod(gaul), "attack");

  zoom.ClearPointerFlags();
  Click(WindowOf(gaul2));
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul2->handle});
}

TEST_F(UserInputTest, TheWheelStepsThroughTheOwnHeroes) {
  const auto wheel = [&](i32 notches) {
    return input->OnMessage(UIM_MOUSEWHEEL, 0, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(notches)));
  };
  // The sample map's Gaulish hero is the only one: nearest, and its own next.
  ASSERT_TRUE(wheel(1));
  ASSERT_EQ(Selected().size(), 1u);
  CVXScriptObj* first = ObjectCast<CVXScriptObj>(HandleGet(Selected()[0]));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->dwFlags & MAPOBJ_HERO);
  EXPECT_EQ(first->GetPlayerIndex(), 0);
  const TPoint centre = CVXVisibleManager::MapToScreen(first->GetPos().x, first->GetPos().y);
  EXPECT_LE(std::abs(view->GetViewRect().GetCenter().x - centre.x), 4) << "the view follows";

  // A second one: each turn alternates.
  CVXScriptObj* second = Make("GaulHero", 0, GAUL_AT);
  ASSERT_NE(second, nullptr);
  std::vector<THandle> seen;
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_TRUE(wheel(turn % 2 ? -1 : 1));
    seen.push_back(Selected().at(0));
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[3]) << "back and forth between the two";
  input->SetBlocked(1, 0);
  EXPECT_FALSE(wheel(1));
}

TEST_F(UserInputTest, ThePauseKeyTogglesPauseAndPIsALetter) {
  ASSERT_FALSE(harness.Game().IsPaused());
  Key(VKEY_PAUSE, UIM_KEYDOWN);
  EXPECT_TRUE(harness.Game().IsPaused());
  Key(VKEY_PAUSE, UIM_KEYDOWN);
  EXPECT_FALSE(harness.Game().IsPaused());
  // Letters are the command bar's hot keys.
  Key('P', UIM_KEYDOWN);
  EXPECT_FALSE(harness.Game().IsPaused());
}

TEST_F(UserInputTest, ControlGroupsGoThroughCommands) {
  Drag({WindowOf(gaul).x - 30, WindowOf(gaul).y - 30}, {WindowOf(gaul2).x + 30, WindowOf(gaul2).y + 30});
  Key(VKEY_CONTROL, UIM_KEYDOWN);
  Key('3', UIM_KEYDOWN);
  Key(VKEY_CONTROL, UIM_KEYUP);
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdSelSetNum"}));
  RunPosted();
  Click(WindowOf(GROUND_AT));
  EXPECT_TRUE(Selected().empty());
  Key('3', UIM_KEYDOWN);
  EXPECT_EQ(Selected(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
}

TEST_F(UserInputTest, UserInputBlockKeepsTheSelectionAcrossASave) {
  // An idle input writes what the game writes without one.
  const Bytes idle = PersistSave([&](CVXPersistStream& stream) { input->Persist(stream); });
  WriteSeed("idle.bin", idle);
  IVXUserInput none;
  EXPECT_EQ(idle, PersistSave([&](CVXPersistStream& stream) { none.Persist(stream); }));
  EXPECT_EQ(PersistLoad(idle, [&](CVXPersistStream& stream) { none.Persist(stream); }), nullptr);

  Click(WindowOf(gaul));
  Click(WindowOf(gaul2), true);
  RightClick(WindowOf(GROUND_AT));
  const Bytes saved = PersistSave([&](CVXPersistStream& stream) { input->Persist(stream); });
  WriteSeed("two_units.bin", saved);
  input->ClearSelection(true);
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& stream) { input->Persist(stream); }), nullptr);
  EXPECT_EQ(Selected(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
  EXPECT_TRUE(gaul2->dwFlags & MAPOBJ_SELECTED);
  EXPECT_EQ(PersistSave([&](CVXPersistStream& stream) { input->Persist(stream); }), saved);
  // A block cut short is refused.
  Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(saved.size() / 2));
  EXPECT_NE(PersistLoad(cut, [&](CVXPersistStream& stream) { input->Persist(stream); }), nullptr);
}

}  // namespace
