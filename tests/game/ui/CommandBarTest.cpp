// The bars of the user input over the harness's game on a headless desktop:
// the command bar's buttons (the limit, Ctrl modes, verifiers' reasons,
// cancel, hot keys, no rebuild while a button is held, blocking), the
// command list of mixed selections, the people's templates and the bars'
// places, the empty bar's rules and quick-save paths, and the verifiers
// leaving the game's synchronised generator as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <tuple>
#include <utility>

#include "engine/script/ScriptSystem.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "game/services/GameRequests.h"
#include "tests/game/ui/UserInputFixture.h"

namespace {

using namespace user_input_test;

// A command description changed for one test and put back after it.
class TInfoPatch {
 public:
  // Only the plain fields are copied here; the tests then change them directly through info. The
  // compiled verifiers stay in the description until Lend replaces one.
  explicit TInfoPatch(const char* name) : info(g_CmdRegistry->FindUICmd(name)) {
    EXPECT_NE(info, nullptr) << name;
    mode = info->modifierMode;
    oneTime = info->oneTime;
    priority = info->priority;
    hotKey = info->hotKey;
  }
  ~TInfoPatch() {
    info->modifierMode = mode;
    info->oneTime = oneTime;
    info->priority = priority;
    info->hotKey = hotKey;
    info->compiledGroupVerifier.swap(groupVerifier);
    info->compiledResearchVerifier.swap(researchVerifier);
  }
  // Two copies would both write the same description back when they go. Fixtures that need several
  // patches therefore hold them by pointer.
  TInfoPatch(const TInfoPatch&) = delete;
  TInfoPatch& operator=(const TInfoPatch&) = delete;

  // Lends the description a verifier compiled from the text for the test.
  void GroupVerifier(const char* text) { Lend(info->compiledGroupVerifier, groupVerifier, text, true); }
  void ResearchVerifier(const char* text) { Lend(info->compiledResearchVerifier, researchVerifier, text, false); }

  TVXCmdInfo* info;

 private:
  // The signature must match the kind of verifier, as it decides which names the script text can
  // use. The text is compiled before the slot is touched, so text that does not compile fails the
  // test and leaves the description as it was.
  void Lend(TScriptBlockPtr& slot, TScriptBlockPtr& kept, const char* text, bool group) {
    TScriptBlockPtr block(
        ScriptCompile(text, group ? CMD_GROUP_VERIFIER_SIGNATURE : CMD_RESEARCH_VERIFIER_SIGNATURE, nullptr));
    ASSERT_NE(block, nullptr) << text;
    if (!kept) kept = std::move(slot);
    slot = std::move(block);
  }

  u16 mode;
  u8 oneTime;
  i16 priority;
  std::string hotKey;
  TScriptBlockPtr groupVerifier;
  TScriptBlockPtr researchVerifier;
};

class CommandBarTest : public UserInputDesktopTest {
 public:
  void SetUp() override {
    UserInputDesktopTest::SetUp();
    ASSERT_NE(input->GetCmdBar(), nullptr);
    // The requests are global and the empty bar's buttons write them, so they are cleared on both
    // sides of a test to keep one test's save or load out of the next.
    ResetGameRequests();
  }
  void TearDown() override {
    ResetGameRequests();
    UserInputDesktopTest::TearDown();
  }
  // Fetched at each call, so a test that has called CreateBars works on the current bar. SetUp has
  // already checked that there is one.
  CVXCmdInterface& Bar() { return *input->GetCmdBar(); }
  void Rebuild() { Bar().Rebuild(); }
  // The names the selection's command list gives, in order.
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (i32 index : input->GetCmdList()) out.emplace_back(g_CmdRegistry->GetUICmd(index)->name);
    return out;
  }
  // The index must be below the bar's button count. A button without help text gives an empty
  // string, so comparisons need no null check.
  std::string HelpOf(u32 button) const {
    const char* text = input->GetCmdBar()->GetButton(button)->GetHelpText();
    return text ? text : "";
  }
  bool Disabled(u32 button) const { return input->GetCmdBar()->GetButton(button)->HasStyle(UIS_DISABLED); }
};

TEST_F(CommandBarTest, ButtonsFollowTheListUpToTheLimit) {
  Click(WindowOf(gaul));
  const std::vector<std::string> listed = Listed();
  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(Buttons(), listed) << "every listed command has a picture of the people's folder";
  // The limit acts at once: no rebuild is asked for here, and the first commands of the list are
  // the ones kept.
  Bar().SetMaxButtons(2);
  EXPECT_EQ(Buttons(), (std::vector<std::string>{listed[0], listed[1]}));
  Bar().SetMaxButtons(CMDBAR_DEFAULT_BUTTONS);
  EXPECT_EQ(Buttons(), listed);

  // One row centred on the bar, four pixels apart, each with its id.
  TWinRect band;
  Bar().GetRect(&band);
  TWinRect first;
  TWinRect last;
  Bar().GetButton(0)->GetRect(&first);
  Bar().GetButton(Bar().GetButtonCount() - 1)->GetRect(&last);
  // Each button counts with the gap after it.
  const i32 total = static_cast<i32>(Bar().GetButtonCount()) * (first.Width() + CMDBAR_BUTTON_GAP);
  EXPECT_EQ(first.left, band.left + (band.Width() - total) / 2);
  EXPECT_EQ(last.right + 1 + CMDBAR_BUTTON_GAP, first.left + total);
  for (u32 i = 1; i < Bar().GetButtonCount(); ++i) {
    TWinRect a;
    TWinRect b;
    Bar().GetButton(i - 1)->GetRect(&a);
    Bar().GetButton(i)->GetRect(&b);
    // Right edges are inclusive, so the next free column is right + 1 and the gap is counted from
    // there.
    EXPECT_EQ(b.left, a.right + 1 + CMDBAR_BUTTON_GAP);
    // Ids go by position in the row, not by command, so the same command can have another id after
    // a rebuild.
    EXPECT_EQ(Bar().GetButton(i)->GetId(), CMDBAR_BUTTON_FIRST + i);
  }
}

TEST_F(CommandBarTest, CtrlSwitchesBetweenTheModesAtTheNextRebuild) {
  Click(WindowOf(gaul));
  TInfoPatch move("move");
  struct TCase {
    u16 mode;
    bool ctrl;
    bool shown;
  };
  // Mode 0 shows the command only without Ctrl, mode 1 only with it, and mode 2 in both states.
  const TCase cases[] = {
      {0, false, true}, {0, true, false}, {1, false, false}, {1, true, true}, {2, false, true}, {2, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ctrl " << c.ctrl);
    move.info->modifierMode = c.mode;
    // Only the key's state changes; no key message is sent, so the bar has to read the state
    // itself when it rebuilds.
    app.keysDown[VKEY_CONTROL] = c.ctrl;
    Rebuild();
    // ButtonOf is compared with the count throughout these tests: an index below it means the
    // command has a button, anything else means it has none.
    EXPECT_EQ(ButtonOf("move") < Bar().GetButtonCount(), c.shown);
    EXPECT_LT(ButtonOf("stop"), Bar().GetButtonCount()) << "a mode-2 command stays";
  }
  app.keysDown[VKEY_CONTROL] = false;
  // The bar's own timer catches the key without a rebuild being asked for.
  move.info->modifierMode = 1;
  app.keysDown[VKEY_CONTROL] = true;
  // Time moves only through the overridden clock. One millisecond past the period makes the timer
  // due, and DispatchDue then runs it.
  clock.Advance(CMDBAR_TIMER_PERIOD + 1);
  heap.DispatchDue(app.GetTime(), 100);
  EXPECT_LT(ButtonOf("move"), Bar().GetButtonCount());
  app.keysDown[VKEY_CONTROL] = false;
}

TEST_F(CommandBarTest, VerifiersGreyACommandWithTheirReasonOrLeaveItOff) {
  Click(WindowOf(gaul));
  struct TCase {
    const char* what;
    const char* group;     // group verifier, null for none
    const char* research;  // research verifier, null for none
    bool oneTimePending;
    bool shown;
    bool disabled;
    const char* help;  // the button's help text
  };
  // A refusal with a reason keeps the button, greyed, with the reason as its help; a refusal
  // without one removes the button. A "yes" from the research verifier settles the matter, so in
  // that case the group verifier's "No" must not show up. A null help means the command's usual
  // rollover text.
  const TCase cases[] = {
      {"no verifier", nullptr, nullptr, false, true, false, nullptr},
      {"a group verifier says yes with a note", "reasonText = \"Ready\"; return true;", nullptr, false, true, false,
       "Ready"},
      {"a group verifier refuses with a reason", "reasonText = \"Too tired\"; return false;", nullptr, false, true,
       true, "Too tired"},
      {"a group verifier refuses without one", "return false;", nullptr, false, false, false, nullptr},
      {"a research verifier refuses with a reason", nullptr, "reasonText = \"Not learnt\"; return false;", false,
       true, true, "Not learnt"},
      {"a passing research verifier skips the group verifier", "reasonText = \"No\"; return false;",
       "return true;", false, true, false, nullptr},
      {"a one-time command waiting for its tick", nullptr, nullptr, true, true, true, " "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so the mode, one-time flag, priority and hot key a case changes do
    // not carry over to the next.
    TInfoPatch move("move");
    if (c.group) move.GroupVerifier(c.group);
    if (c.research) move.ResearchVerifier(c.research);
    if (c.oneTimePending) {
      move.info->oneTime = 1;
      // Drops any command still waiting for a target, so that the next call starts from a clean
      // state.
      input->StartCmd(nullptr);
      ASSERT_EQ(input->StartUICmd(move.info), 0);
      // Sent with its target: it stays locked until it runs.
      ASSERT_EQ(input->TargetPendingCmd(GROUND_AT, HANDLE_NONE), 1);
      ASSERT_FALSE(input->IsOneTimeCmdAvailable(*move.info));
    }
    // The lent verifiers and the one-time lock are only seen when the buttons are built again.
    Rebuild();
    const u32 at = ButtonOf("move");
    // Checked before the button is touched: for a case that hides the command the index names no
    // button, and the loop moves on below.
    ASSERT_EQ(at < Bar().GetButtonCount(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(Disabled(at), c.disabled);
    EXPECT_EQ(HelpOf(at), c.help ? std::string(c.help) : move.info->rollover);
    if (c.oneTimePending) {
      // The posted command is never run in this test, so the lock it would lift has to be cleared
      // by hand before the next case.
      input->ClearPendingMark(move.info->index);
    }
  }
}

TEST_F(CommandBarTest, OnlyTheCentredCancelShowsWhileATargetIsAwaited) {
  Click(WindowOf(gaul));
  ASSERT_LT(ButtonOf("move"), Bar().GetButtonCount());
  CUIButton* cancel = Bar().GetCancelButton();
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->HasStyle(WS_VISIBLE));

  // A click on the button through the desktop.
  ClickWindow(Bar().GetButton(ButtonOf("move")));
  ASSERT_TRUE(input->HasPendingCmd());
  // The cancel button is not one of the counted buttons, so the count is zero while it shows.
  EXPECT_EQ(Bar().GetButtonCount(), 0u);
  EXPECT_TRUE(cancel->HasStyle(WS_VISIBLE));
  TWinRect band;
  TWinRect r;
  Bar().GetRect(&band);
  cancel->GetRect(&r);
  // A single button has no gap to allow for, unlike the row of commands: 60 pixels wide on a bar
  // of 800, it would start at 370.
  EXPECT_EQ(r.left, band.left + (band.Width() - r.Width()) / 2);
  EXPECT_EQ(r.top, band.top + (band.Height() - r.Height()) / 2);

  ClickWindow(cancel);
  EXPECT_FALSE(input->HasPendingCmd());
  // Starting a command that needs a target posts nothing until the target is given, so cancelling
  // has nothing to take back.
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(cancel->HasStyle(WS_VISIBLE));
  EXPECT_LT(ButtonOf("move"), Bar().GetButtonCount());

  // A command without a target goes at once.
  ClickWindow(Bar().GetButton(ButtonOf("stop")));
  // One click posts three commands in this order: the two that carry the selection come first,
  // then the order itself.
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdUI"}));
}

TEST_F(CommandBarTest, AHotKeyOfAnUnavailableCommandDoesNothing) {
  Click(WindowOf(gaul));
  TInfoPatch move("move");
  TInfoPatch stop("stop");
  // Both answer to "m"; the first button is refused.
  stop.info->hotKey = "m";
  move.GroupVerifier("reasonText = \"Not now\"; return false;");
  Rebuild();
  // The rest depends on this order. The key goes to the first button that has it, even a greyed
  // one, so "move" must stand before "stop" for its refusal to be what stops the search.
  ASSERT_LT(ButtonOf("move"), ButtonOf("stop"));
  ASSERT_LT(ButtonOf("stop"), Bar().GetButtonCount());
  // The key counts as handled although nothing starts, so it is not offered to anyone else as a
  // free key.
  EXPECT_TRUE(input->OnInput(UIM_KEYDOWN, 'M', 0)) << "the key is the bar's";
  EXPECT_FALSE(input->HasPendingCmd());
  EXPECT_TRUE(Posted().empty()) << "the later button with the same key is not asked";
  // Available again: the key starts it (upper or lower case alike).
  move.info->compiledGroupVerifier.reset();
  Rebuild();
  // HandleHotKey is asked directly this time, with the small letter, where the call above sent the
  // capital through the input.
  EXPECT_TRUE(Bar().HandleHotKey('m'));
  EXPECT_TRUE(input->HasPendingCmd());
  EXPECT_FALSE(Bar().HandleHotKey('Q')) << "no button has it";
}

TEST_F(CommandBarTest, NoRebuildWhileAButtonIsHeld) {
  Click(WindowOf(gaul));
  CUIButton* held = Bar().GetButton(ButtonOf("stop"));
  TWinRect r;
  held->GetRect(&r);
  const TWinPoint at{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
  (void)osWindow.Notify(UIM_MOUSEMOVE, PackWinPoint(at), 0, nullptr);
  (void)osWindow.Notify(UIM_LBUTTONDOWN, PackWinPoint(at), 0, nullptr);
  // Makes sure the press really reached the button; without the capture the checks below would say
  // nothing about a held button.
  ASSERT_EQ(desktop->GetCapture(), held);
  input->ClearSelection(true);
  // The same object is compared, not just the same command: a rebuild here would replace the very
  // button that holds the mouse.
  EXPECT_EQ(Bar().GetButton(ButtonOf("stop")), held) << "the held button stays";
  (void)osWindow.Notify(UIM_LBUTTONUP, PackWinPoint(at), 0, nullptr);
  // Whatever the release left in the queue runs first, so the check on posted commands further
  // down covers it too.
  heap.DispatchDue(app.GetTime(), 100);
  Rebuild();
  EXPECT_EQ(Bar().GetButtonCount(), 0u);
  EXPECT_TRUE(Posted().empty()) << "the command left the list: the release gives nothing";
}

TEST_F(CommandBarTest, BlockingGreysEveryButtonAndHidingHidesTheBars) {
  Click(WindowOf(gaul));
  TInfoPatch move("move");
  move.GroupVerifier("reasonText = \"Not now\"; return false;");
  Rebuild();
  // The positions are kept for the whole test. Blocking only changes styles, and a greyed command
  // keeps its place in the row, so they still fit after the rebuild.
  const u32 moveAt = ButtonOf("move");
  const u32 stopAt = ButtonOf("stop");
  ASSERT_TRUE(Disabled(moveAt));
  ASSERT_FALSE(Disabled(stopAt));
  Bar().SetBlocked(1);
  EXPECT_TRUE(Disabled(moveAt) && Disabled(stopAt));
  Bar().SetBlocked(0);
  // Unblocking clears the grey from every button without asking the verifiers, so even the refused
  // "move" looks available until Rebuild asks again.
  EXPECT_FALSE(Disabled(moveAt) || Disabled(stopAt)) << "until the next rebuild";
  Rebuild();
  EXPECT_TRUE(Disabled(moveAt));
  EXPECT_FALSE(Disabled(stopAt));

  // Blocked with the bars hidden: all three go; lifted with nothing
  // selected: the information, command and empty bars come back.
  input->ClearSelection(true);
  input->SetBlocked(1, 1);
  for (CWindow* bar : std::initializer_list<CWindow*>{input->GetInfoBar(), input->GetCmdBar(), input->GetEmptyBar()}) {
    EXPECT_FALSE(bar->HasStyle(WS_VISIBLE));
  }
  input->SetBlocked(0, 0);
  for (CWindow* bar : std::initializer_list<CWindow*>{input->GetInfoBar(), input->GetCmdBar(), input->GetEmptyBar()}) {
    EXPECT_TRUE(bar->HasStyle(WS_VISIBLE));
  }
  Click(WindowOf(gaul));
  EXPECT_FALSE(input->GetEmptyBar()->HasStyle(WS_VISIBLE)) << "a selection shows the command bar alone";
  EXPECT_TRUE(input->GetCmdBar()->IsShown());
}

// Slingers and an axeman with lists of their own for the test: each class
// offers one command alone to any ("autofire", "teleport"); "stop" is
// offered to all by both, "move" by the slingers alone; equal priorities.
class MixedSelectionTest : public CommandBarTest {
 public:
  void SetUp() override {
    CommandBarTest::SetUp();
    axeman = Make("GaulAxeman", 0, {GAUL_AT.x - 150, GAUL_AT.y});
    ASSERT_NE(axeman, nullptr);
    // The lists belong to the class and are shared by all its objects, so the test changes the
    // class itself and has to put the lists back.
    slingerClass = const_cast<CVXScriptClass*>(gaul->GetScriptClass());
    axemanClass = const_cast<CVXScriptClass*>(axeman->GetScriptClass());
    ASSERT_NE(slingerClass, axemanClass);
    // The lists are stored by value, so replacing them below does not touch the saved ones.
    keep.emplace_back(slingerClass, slingerClass->barCmds, slingerClass->stickyBarCmds);
    keep.emplace_back(axemanClass, axemanClass->barCmds, axemanClass->stickyBarCmds);
    for (const char* name : {"autofire", "teleport", "move", "stop"}) {
      patches.push_back(std::make_unique<TInfoPatch>(name));
      // Equal priorities leave the listing order as the only thing that decides, until a test sets
      // others.
      patches.back()->info->priority = 5;
    }
    // The sticky lists hold what any one selected class may offer, the plain lists what all of
    // them must offer. Both hold indices into the command registry.
    slingerClass->stickyBarCmds = {Index("autofire")};
    axemanClass->stickyBarCmds = {Index("teleport")};
    slingerClass->barCmds = {Index("move"), Index("stop")};
    axemanClass->barCmds = {Index("stop")};
  }
  // The class lists and command descriptions outlive a single object, so they are restored before
  // the base fixture is taken down.
  void TearDown() override {
    for (auto& [c, shown, sticky] : keep) {
      c->barCmds = shown;
      c->stickyBarCmds = sticky;
    }
    patches.clear();
    CommandBarTest::TearDown();
  }
  static i32 Index(const char* name) { return g_CmdRegistry->FindUICmdIndex(name); }
  TVXCmdInfo& Info(const char* name) { return *g_CmdRegistry->GetUICmd(Index(name)); }

  CVXScriptObj* axeman = nullptr;
  CVXScriptClass* slingerClass = nullptr;
  CVXScriptClass* axemanClass = nullptr;
  std::vector<std::tuple<CVXScriptClass*, std::vector<i32>, std::vector<i32>>> keep;
  std::vector<std::unique_ptr<TInfoPatch>> patches;
};

// Offered by any selected class (kind 1) and offered by all (kind 0), in a
// stable order of priority.
TEST_F(MixedSelectionTest, MixedSelectionsListTheUnionAndTheIntersection) {
  input->AddToSelection(gaul, true);
  input->AddToSelection(axeman, true);
  // The sticky commands of both classes come first, in the order the units were selected. "stop"
  // is in both plain lists and stays; "move" is only in the slingers' and drops out.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"autofire", "teleport", "stop"}))
      << "equal priorities keep the order the classes listed them";
  // Disabled, the axeman offers nothing of its own, so "teleport" goes. It also breaks the "all"
  // condition for "stop". The slinger's "autofire" needs only the slinger.
  axeman->cmdenabled = 0;
  input->RefreshBars();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"autofire"})) << "all must have it enabled; any for the own list";
  axeman->cmdenabled = 1;
  Info("teleport").priority = 1;
  Info("stop").priority = 3;
  input->RefreshBars();
  // Lower numbers come first: 1, 3, then "autofire", still at 5.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"teleport", "stop", "autofire"}));
  input->ClearSelection(true);
  input->AddToSelection(gaul, true);
  // Alone, the slinger meets the "all" condition by itself, so "move" is back. "stop" leads with
  // priority 3; the other two tie at 5, and the sticky command is listed before the plain one.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"stop", "autofire", "move"}));
}

// Commands a script switched off on some objects: a class's own command
// stays while one object of that class still has it; a command offered to
// all goes when any object has it off.
TEST_F(MixedSelectionTest, CommandsSwitchedOffOnSomeObjectsOfAClass) {
  struct TCase {
    const char* what;
    std::vector<std::pair<CVXScriptObj*, const char*>> off;
    std::vector<std::string> listed;
  };
  // The last case switches off commands where that changes nothing: slingers do not offer
  // "teleport" themselves, and "move" was not listed because the axeman lacks it.
  const TCase cases[] = {
      {"none off", {}, {"autofire", "teleport", "stop"}},
      {"one slinger of two", {{gaul, "autofire"}}, {"autofire", "teleport", "stop"}},
      {"both slingers", {{gaul, "autofire"}, {gaul2, "autofire"}}, {"teleport", "stop"}},
      {"the axeman alone of its class", {{axeman, "teleport"}}, {"autofire", "stop"}},
      {"one object of all", {{gaul2, "stop"}}, {"autofire", "teleport"}},
      {"another command of the class", {{gaul, "teleport"}, {gaul2, "move"}}, {"autofire", "teleport", "stop"}},
  };
  input->AddToSelection(gaul, true);
  input->AddToSelection(gaul2, true);
  input->AddToSelection(axeman, true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The switches stay on the objects, so everything is turned on again before each case applies
    // its own.
    for (CVXScriptObj* object : {gaul, gaul2, axeman}) {
      for (const char* name : {"autofire", "teleport", "move", "stop"}) object->EnableCommand(Index(name));
    }
    // No refresh of the bars is asked for here, so the list has to follow the switches by itself.
    for (const auto& [object, name] : c.off) object->DisableCommand(Index(name));
    EXPECT_EQ(Listed(), c.listed);
  }
}

TEST_F(CommandBarTest, EveryPeopleHasItsFilesAndTheBarsTheirPlaces) {
  struct TCase {
    i32 race;
    const char* cmdBar;
    const char* folder;
  };
  // Races 4 and 5 have no files of their own and use those of race 0.
  const TCase cases[] = {
      {0, "gameini/cmdbar/cmdbar.ini", "gameres/cmdbar/"},
      {1, "gameini/cmdbar/cmdbarrome.ini", "gameres/cmdbarRome/"},
      {2, "gameini/cmdbar/cmdbarCarthage.ini", "gameres/cmdbarCarthage/"},
      {3, "gameini/cmdbar/cmdbarIberia.ini", "gameres/cmdbarIberia/"},
      {4, "gameini/cmdbar/cmdbar.ini", "gameres/cmdbar/"},
      {5, "gameini/cmdbar/cmdbar.ini", "gameres/cmdbar/"},
  };
  CVXPlayer* local = harness.Game().GetLocalPlayer();
  const i32 race = local->race;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.race);
    EXPECT_STREQ(PeopleBarFiles(c.race).cmdBar, c.cmdBar);
    EXPECT_STREQ(PeopleBarFiles(c.race).buttonFolder, c.folder);
    // Set before CreateBars, because the local player's race picks the files the bars are built
    // from.
    local->race = c.race;
    ASSERT_EQ(input->CreateBars(), nullptr);
    // The people's templates load whole.
    for (CUIIniDialog* bar : std::initializer_list<CUIIniDialog*>{input->GetInfoBar(), input->GetCmdBar(),
                                                                   input->GetEmptyBar()}) {
      ASSERT_NE(bar, nullptr);
      // Every load error is reported without stopping, so one run names all that is wrong with a
      // people's files.
      for (const TUIIniLoadError& error : bar->GetLoadErrors()) ADD_FAILURE() << error.Text();
    }
    ASSERT_NE(input->GetCmdBar()->GetCancelButton(), nullptr);
    // 800 x 600: the information bar on the top 80 rows, the command bar on
    // the bottom 54, the empty bar centred on it.
    TWinRect info;
    TWinRect cmd;
    TWinRect empty;
    input->GetInfoBar()->GetRect(&info);
    input->GetCmdBar()->GetRect(&cmd);
    input->GetEmptyBar()->GetRect(&empty);
    // Edges are inclusive: 80 rows are 0 to 79, and the bottom 54 of 600 are 546 to 599.
    EXPECT_EQ(info, (TWinRect{0, 0, 799, 79}));
    EXPECT_EQ(cmd, (TWinRect{0, 546, 799, 599}));
    EXPECT_EQ(empty.top, 546);
    // An empty bar 300 wide, for example, would start at (800 - 300) / 2 = 250.
    EXPECT_EQ(empty.left, (800 - empty.Width()) / 2);
    EXPECT_EQ(desktop->GetFirstChild(), input->GetEmptyBar()) << "in front";
    Click(WindowOf(gaul));
    EXPECT_LT(ButtonOf("move"), Bar().GetButtonCount()) << "the people's pictures";
    input->ClearSelection(true);
  }
  local->race = race;
}

TEST_F(CommandBarTest, TheVerifiersLeaveTheSynchronisedGeneratorAlone) {
  Click(WindowOf(gaul));
  TInfoPatch move("move");
  TInfoPatch stop("stop");
  // Verifiers that draw from the game's synchronised generator.
  move.ResearchVerifier("GetRandomHeroClass(\"Unit\", player); return true;");
  stop.GroupVerifier("GetRandomHeroClass(\"Unit\", 1); reasonText = \"\"; return true;");
  // Read after the click and the patches, so only what the timer does from here on can make a
  // difference.
  const u32 seed = harness.Game().GetSyncRandom().GetSeed();
  // Five timer periods give the bar repeated chances to ask the verifiers. How often that happens
  // depends on the local selection and clock, so a draw that stayed in the shared generator would
  // set machines in the same game apart.
  for (int i = 0; i < 5; ++i) {
    clock.Advance(CMDBAR_TIMER_PERIOD);
    heap.DispatchDue(app.GetTime(), 100);
  }
  // The button is still there, so the research verifier did not refuse it.
  EXPECT_LT(ButtonOf("move"), Bar().GetButtonCount());
  EXPECT_EQ(harness.Game().GetSyncRandom().GetSeed(), seed);
}

// The hall's drill is a one-time research: once given, its button greys
// (the one-time rule's reason) until the drill has run.
TEST_F(CommandBarTest, TheHallsDrillGreysUntilItRan) {
  CVXSettlement* town = harness.Settlement("Dunocorum");
  ASSERT_NE(town, nullptr);
  CVXBuilding* hall = town->GetCentralBuilding();
  ASSERT_NE(hall, nullptr);
  input->AddToSelection(hall, true);
  ASSERT_LT(ButtonOf("drill"), Bar().GetButtonCount());
  EXPECT_FALSE(Disabled(ButtonOf("drill")));
  ClickWindow(Bar().GetButton(ButtonOf("drill")));
  ASSERT_FALSE(Posted().empty()) << "no target: sent at once";
  Rebuild();
  EXPECT_TRUE(Disabled(ButtonOf("drill")));
  EXPECT_EQ(HelpOf(ButtonOf("drill")), " ");
  ClickWindow(Bar().GetButton(ButtonOf("drill")));
  // Still the three commands of the first click: two for the selection and the drill itself.
  EXPECT_EQ(Posted().size(), 3u) << "a greyed drill sends nothing more";
  // Running the posted commands lets the drill take place, which lifts the one-time lock; the
  // rebuild then shows it.
  RunPosted();
  Rebuild();
  EXPECT_FALSE(Disabled(ButtonOf("drill")));
}

// ---------------------------------------------------------------- empty bar

TEST(EmptyBarRules, ButtonsGreyedByTheGame) {
  struct TCase {
    const char* what;
    // The four flags are, in order: a replay, an adventure, a network game, a game that ended.
    TEmptyBarGame game;
    std::vector<u32> disabled;
  };
  // A replay decides alone, whatever the other flags say. Quick load is greyed only in a network
  // game, and an ended game adds quick save to a skirmish's list.
  const std::vector<TCase> cases = {
      {"a replay, whatever the game", {true, true, true, true},
       {EMPTYBAR_NOTES, EMPTYBAR_QUICK_SAVE, EMPTYBAR_DIPLOMACY, EMPTYBAR_CHAT}},
      {"a replay of a skirmish", {true, false, false, false},
       {EMPTYBAR_NOTES, EMPTYBAR_QUICK_SAVE, EMPTYBAR_DIPLOMACY, EMPTYBAR_CHAT}},
      {"a skirmish", {false, false, false, false}, {EMPTYBAR_NOTES, EMPTYBAR_DIPLOMACY, EMPTYBAR_PARTY}},
      {"a skirmish that ended", {false, false, false, true},
       {EMPTYBAR_NOTES, EMPTYBAR_QUICK_SAVE, EMPTYBAR_DIPLOMACY, EMPTYBAR_PARTY}},
      {"a network game", {false, false, true, false},
       {EMPTYBAR_NOTES, EMPTYBAR_QUICK_SAVE, EMPTYBAR_QUICK_LOAD, EMPTYBAR_PARTY}},
      {"an adventure", {false, true, false, false}, {EMPTYBAR_DIPLOMACY}},
  };
  for (const TCase& c : cases) {
    // The lists are compared element by element, so the order of the ids counts as well.
    EXPECT_EQ(EmptyBarDisabledIds(c.game), c.disabled) << c.what;
  }
}

TEST(EmptyBarRules, QuickSavePathsStayInTheProfileFolder) {
  struct TCase {
    const char* language;
    bool adventure;
    const char* name;
    const char* path;
  };
  // An adventure adds its name and ends in ".adv", anything else ends in ".snr". In Korean the
  // name gives way to a plain "adv". Slashes, backslashes, colons and line breaks each become one
  // underscore while dots stay, so "C:\\Win\ndows" turns into "C__Win_dows" and no name can add a
  // folder to the path.
  const TCase cases[] = {
      {"english", true, "Coast", "profiles/Ann/quicksave-Coast.adv"},
      {"korean", true, "Coast", "profiles/Ann/quicksave-adv.adv"},
      {"japanese", false, "", "profiles/Ann/quicksave.snr"},
      {"english", false, "", "profiles/Ann/quicksave.snr"},
      {"german", true, "../../etc/passwd", "profiles/Ann/quicksave-.._.._etc_passwd.adv"},
      {"english", true, "C:\\Win\ndows", "profiles/Ann/quicksave-C__Win_dows.adv"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(QuickSavePath("profiles/Ann", "quicksave", c.language, c.adventure, c.name), c.path) << c.name;
  }
  EXPECT_EQ(QuickSavePath("", "quicksave", "english", false, ""), "quicksave.snr") << "no profile: not at the root";
  EXPECT_EQ(QuickSavePath("p", "../quick/save", "english", false, ""), "p/.._quick_save.snr")
      << "the translated word too";
}

TEST_F(CommandBarTest, TheEmptyBarInASkirmish) {
  CVXUIEmptySelectionMenu* bar = input->GetEmptyBar();
  ASSERT_NE(bar, nullptr);
  // Set explicitly, since a finished game would grey quick save as well.
  harness.Game().gameOver = 0;
  bar->Open();
  const auto button = [&](u32 id) -> CUIButton* {
    for (CWindow* child = bar->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (child->GetId() == id) return ObjectCast<CUIButton>(child);
    }
    return nullptr;
  };
  const auto disabled = [&](u32 id) { return button(id)->HasStyle(UIS_DISABLED); };
  // Relies on the ids running without a break from the game menu to the party button.
  for (u32 id = EMPTYBAR_GAME_MENU; id <= EMPTYBAR_PARTY; ++id) {
    ASSERT_NE(button(id), nullptr) << id;
    const bool off = id == EMPTYBAR_NOTES || id == EMPTYBAR_DIPLOMACY || id == EMPTYBAR_PARTY;
    EXPECT_EQ(disabled(id), off) << id;
  }
  EXPECT_TRUE(bar->HasStyle(WS_VISIBLE)) << "nothing is selected";
  // Blocked input: a click does nothing.
  input->SetBlocked(1, 0);
  ClickWindow(button(EMPTYBAR_QUICK_SAVE));
  EXPECT_EQ(g_GameRequests.saveRequest, 0);
  input->SetBlocked(0, 0);
  ClickWindow(button(EMPTYBAR_QUICK_SAVE));
  // The click only leaves a request with the path in it; the saving itself is not part of this
  // test.
  EXPECT_EQ(g_GameRequests.saveRequest, 1);
  EXPECT_EQ(g_GameRequests.saveRequestName, CVXUIEmptySelectionMenu::GetQuickSavePath());
  ClickWindow(button(EMPTYBAR_QUICK_LOAD));
  EXPECT_EQ(g_GameRequests.loadRequest, 1);
  // The game ended: quick save greys.
  harness.Game().gameOver = 1;
  // Which buttons are greyed is worked out when the bar opens, so the change of gameOver needs
  // another Open to show.
  bar->Open();
  EXPECT_TRUE(disabled(EMPTYBAR_QUICK_SAVE));
  EXPECT_FALSE(disabled(EMPTYBAR_QUICK_LOAD));
}

}  // namespace

namespace {

// The log's echo is a plain function that carries no data, so the list it fills is reached through
// this global. While it is null, pieces are dropped.
std::vector<std::string>* g_LogLines = nullptr;
void KeepLogPiece(const char* piece) {
  if (g_LogLines) g_LogLines->emplace_back(piece);
}

TEST_F(CommandBarTest, MissingBarKeysAreLoggedAndKeepTheirValues) {
  const u32 hideBefore = input->GetHideDelay();
  ASSERT_NE(hideBefore, 0u) << "the shipped constants set it";
  {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before Load reads it.
    std::ofstream("bars_only_show.ini") << "[UIBars]\nUIShowDelay=333\n";
  }
  CHashIni ini(32, 128);
  ASSERT_EQ(ini.Load("bars_only_show.ini"), nullptr);
  TConstantsShell onlyShow(ini);
  // The shell with the short file stands in as the game's own until the test ends, so CreateBars
  // reads its constants from there.
  TServiceRegistration<IVXGameShell> registration(g_GameShell, onlyShow);
  std::vector<std::string> lines;
  g_LogLines = &lines;
  CLog& log = GetLog();
  const u8 wasEnabled = log.enabled;
  const auto wasEcho = log.echo;
  log.enabled = 1;
  log.echo = KeepLogPiece;
  ASSERT_EQ(input->CreateBars(), nullptr);
  log.echo = wasEcho;
  log.enabled = wasEnabled;
  g_LogLines = nullptr;

  EXPECT_EQ(input->GetShowDelay(), 333u);
  // The hide delay belongs to the input and keeps its earlier value. The two checks below are on
  // the newly made command bar, which falls back to its defaults.
  EXPECT_EQ(input->GetHideDelay(), hideBefore);
  EXPECT_EQ(input->GetCmdBar()->GetMaxButtons(), CMDBAR_DEFAULT_BUTTONS);
  EXPECT_EQ(input->GetCmdBar()->GetRefreshInterval(), PANEL_REFRESH_DEFAULT);
  for (const char* key : {"UIHideDelay", "UIRefreshTime", "CmdBarMaxButtons", "UIAutohide"}) {
    const std::string message = std::string("Can't read ") + key + " key from const ini";
    // The message only has to occur within a logged piece, so text the log puts around it does not
    // matter.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(message) != std::string::npos; }))
        << message;
  }
}

TEST_F(CommandBarTest, BarsShowAndHideAfterTheirDelays) {
  // Auto-hiding bars: hidden until shown.
  for (CVXInterfaceWnd* bar : {input->GetInfoBar(), static_cast<CVXInterfaceWnd*>(input->GetCmdBar())}) {
    bar->SetAutoHide(true);
  }
  ASSERT_TRUE(input->AreBarsShown());
  input->PostHideBars();
  // The answer changes as soon as the hide is posted, while the windows themselves stay up until
  // the delay is over.
  EXPECT_FALSE(input->AreBarsShown());
  clock.Advance(input->GetHideDelay() - 1);
  heap.DispatchDue(app.GetTime(), 100);
  EXPECT_TRUE(input->GetInfoBar()->IsShown()) << "not before the delay";
  // Together with the step above this makes exactly the delay, so the hide is due at the delay and
  // not one millisecond later.
  clock.Advance(1);
  heap.DispatchDue(app.GetTime(), 100);
  EXPECT_FALSE(input->GetInfoBar()->IsShown());
  EXPECT_FALSE(input->GetCmdBar()->IsShown());
  // A show cancels a hide still waiting, and the other way round.
  input->PostShowBars();
  input->PostHideBars();
  input->PostShowBars();
  // Waiting past the longer of the two delays gives a hide that was not cancelled the time to run,
  // and it would then show in the checks below.
  clock.Advance(std::max(input->GetShowDelay(), input->GetHideDelay()) + 1);
  heap.DispatchDue(app.GetTime(), 100);
  EXPECT_TRUE(input->GetInfoBar()->IsShown());
  EXPECT_TRUE(input->AreBarsShown());
}

}  // namespace
