// The map view's keys over a running sample game: the Escape ladder and the
// page keys' mark, groups by Ctrl and digits with the double tap's centring,
// the halves of a group (a lone hero's army), Home, comma through the
// heroes, letters only while playing, and the keys that stay local.
#include "tests/game/ui/UserInputFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/render/ViewLocalState.h"
#include "engine/world/MapCells.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameSelectables.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/ui/CVXUINotesDialog.h"
#include "game/ui/GameView.h"

namespace {

using namespace user_input_test;

// The program around the view, as far as the keys reach it.
class TMenuHost final : public IVXGameViewHost {
 public:
  // The flag and the count do different work: menuOpen answers the view's next GameMenuOpen, while
  // opened lets a test tell one call from two.
  void OpenGameMenu() override {
    ++opened;
    menuOpen = true;
  }
  bool GameMenuOpen() override { return menuOpen; }
  void CloseGameMenu() override {
    ++closed;
    menuOpen = false;
  }
  // Accepts whatever key it is given and clears menuOpen, so a page replaces an open menu without
  // counting as a close. Tests compare the recorded keys with the one pressed.
  bool OpenPageByKey(std::uintptr_t key) override {
    pages.push_back(static_cast<u16>(key));
    menuOpen = false;
    return true;
  }
  i32 opened = 0;
  i32 closed = 0;
  bool menuOpen = false;
  std::vector<u16> pages;
};

// Puts the counting host in place of the program for the length of one test and undoes the global
// state that the key tests change.
class KeyboardTest : public UserInputDesktopTest {
 public:
  void SetUp() override {
    UserInputDesktopTest::SetUp();
    hostRegistration.emplace(g_GameViewHost, host);
  }
  void TearDown() override {
    // These globals and the fake key states outlive a single test body, so a dialog flag or held
    // Ctrl left set would change what the next test's keys do. The host is withdrawn before the
    // base fixture is torn down.
    g_GameDialogOpen = false;
    g_ViewLocal = {};
    app.keysDown[VKEY_CONTROL] = app.keysDown[VKEY_SHIFT] = false;
    hostRegistration.reset();
    UserInputDesktopTest::TearDown();
  }
  // A key pressed with Ctrl or Shift held as the OS reports them.
  void With(u16 modifier, u16 key) {
    // Only the reported key state changes; no key event is sent for the modifier itself. It is
    // cleared again at once so that a following Press is a plain one.
    app.keysDown[modifier] = true;
    Press(key);
    app.keysDown[modifier] = false;
  }
  // Makes a control group the way a player does: select, then Ctrl and the digit, so group 3
  // presses '3'. RunPosted carries out the posted commands, without which a later tap would find
  // no group. The objects stay selected afterwards.
  void Assign(i32 group, const std::vector<CVXScriptObj*>& objects) {
    input->ClearSelection(true);
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
    With(VKEY_CONTROL, static_cast<u16>('0' + group));
    RunPosted();
  }
  TPoint ViewCentre() const { return view->GetViewRect().GetCenter(); }
  // Converts to the coordinates of the view rectangle, so the result can be compared directly with
  // ViewCentre.
  TPoint ScreenOf(const CVXScriptObj* object) const {
    return CVXVisibleManager::MapToScreen(object->GetPos().x, object->GetPos().y);
  }
  // Makes a hero of player 0 and one attached slinger for each entry, which is a percentage of
  // full health. It uses EXPECT because gtest's ASSERT macros need a function returning void;
  // callers must therefore check the result for null.
  CVXHero* HeroWithArmy(const std::vector<i32>& healths) {
    auto* hero = ObjectCast<CVXHero>(Make("GaulHero", 0, {GAUL_AT.x - 100, GAUL_AT.y}));
    EXPECT_NE(hero, nullptr);
    for (std::size_t i = 0; hero && i < healths.size(); ++i) {
      // The slingers stand in a row 40 apart, starting 160 left of GAUL_AT, so that no two are
      // asked for the same place.
      auto* unit = ObjectCast<CVXUnit>(
          Make("GaulSlinger", 0, {GAUL_AT.x - 160 + 40 * static_cast<i32>(i), GAUL_AT.y + 60}));
      EXPECT_TRUE(unit && unit->AttachHero(hero));
      if (unit) unit->health = unit->maxhealth * healths[i] / 100;
    }
    return hero;
  }

  // Declared before the registration that refers to it, so it is destroyed after it.
  TMenuHost host;
  // Optional so that the registration can begin after the base SetUp and end before the base
  // TearDown instead of lasting as long as the fixture object.
  std::optional<TServiceRegistration<IVXGameViewHost>> hostRegistration;
};

// Starts with both a selected unit and a pending command, so that the first Escape has two things
// it could cancel and must take only the command.
TEST_F(KeyboardTest, EscapeCancelsThenClearsThenTogglesTheMenu) {
  Click(WindowOf(gaul));
  ASSERT_EQ(input->StartUICmd(g_CmdRegistry->FindUICmd("move")), 0);
  struct TStep {
    const char* what;
    bool pending;
    bool selected;
    i32 opened;
    i32 closed;
  };
  const TStep ladder[] = {
      {"the command goes", false, true, 0, 0},
      {"the selection goes", false, false, 0, 0},
      {"the menu opens", false, false, 1, 0},
      {"the open menu closes", false, false, 1, 1},
  };
  // The rows are not independent: each press starts from the state the previous one left, and the
  // host's counts add up across them, so the order of the table matters.
  for (const TStep& step : ladder) {
    SCOPED_TRACE(step.what);
    Press(VKEY_ESCAPE);
    EXPECT_EQ(input->HasPendingCmd(), step.pending);
    EXPECT_EQ(input->GetSelection().Count() != 0, step.selected);
    EXPECT_EQ(host.opened, step.opened);
    EXPECT_EQ(host.closed, step.closed);
  }
  EXPECT_TRUE(Posted().empty()) << "cancelling and clearing order nothing";
  // F10 is the ladder's last step; with the notes dialog open neither opens
  // the menu.
  Press(VKEY_F1 + 9);
  // The ladder had already opened and closed the menu once, so F10 brings opened to 2 and the next
  // F10 brings closed to 2. The menu is then shut, and the dialog flag alone must keep both keys
  // from raising opened to 3.
  EXPECT_EQ(host.opened, 2);
  Press(VKEY_F1 + 9);
  EXPECT_EQ(host.closed, 2);
  g_GameDialogOpen = true;
  Press(VKEY_ESCAPE);
  Press(VKEY_F1 + 9);
  EXPECT_EQ(host.opened, 2);
}

TEST_F(KeyboardTest, APageKeyTakesTheNextEscape) {
  for (u16 page : {u16(VKEY_F1 + 1), u16(VKEY_F1 + 2)}) {
    SCOPED_TRACE(page);
    // Assigning a fresh value resets the counts and the flag but keeps the object's address, so
    // the registration still refers to the right host.
    host = TMenuHost{};
    Press(page);
    ASSERT_EQ(host.pages, std::vector<u16>{page});
    Press(VKEY_ESCAPE);
    EXPECT_EQ(host.opened, 0) << "the first Escape is the page's";
    Press(VKEY_ESCAPE);
    EXPECT_EQ(host.opened, 1);
    // The third Escape closes the menu the second one opened, so the next page key starts with the
    // menu shut.
    Press(VKEY_ESCAPE);
  }
}

// The digit must post nothing for another player's unit or building, and exactly three commands,
// in this order, for the player's own units.
TEST_F(KeyboardTest, CtrlDigitAssignsOnlyWhatMayBeCommanded) {
  struct TCase {
    const char* what;
    std::function<void()> select;
    std::vector<std::string> posted;
  };
  CVXScriptObj* barracks = Make("RomanBarracks", 1, {5600, 5300});
  const TCase cases[] = {
      {"a foreign unit", [&] { Click(WindowOf(roman)); }, {}},
      {"a foreign building", [&] {
         input->ClearSelection(true);
         input->AddToSelection(barracks, true);
       }, {}},
      {"own units", [&] {
         input->ClearSelection(true);
         input->AddToSelection(gaul, true);
         input->AddToSelection(gaul2, true);
       }, {"CVXCmdSelFilter", "CVXCmdSelAdd", "CVXCmdSelSetNum"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a barracks there would be nothing to select, so that case is passed over and the
    // others still run.
    if (!barracks && std::string(c.what) == "a foreign building") continue;
    c.select();
    With(VKEY_CONTROL, '3');
    EXPECT_EQ(Posted(), c.posted);
    RunPosted();
  }
  // The case with own units comes last, so the state read here is the one its commands left. The
  // handles must stand in the order the units were added.
  EXPECT_EQ(Gauls().selection.GetHandles(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
}

TEST_F(KeyboardTest, ADoubleTapCentresOnlyOnAFarGroup) {
  Assign(3, {gaul});
  Assign(4, {gaul2});
  const TPoint far{ScreenOf(gaul).x + 1500, ScreenOf(gaul).y + 900};
  struct TCase {
    const char* what;
    u16 first, second;
    // Milliseconds are not the point here, only the contrast: a gap of 100 must count as a double
    // tap and one of 5000 must not. The exact limit between them is not fixed by this test.
    u32 gap;
    TPoint startAt;
    bool centred;
  };
  const TCase cases[] = {
      {"3, 3 quickly, far away", '3', '3', 100, far, true},
      {"3, 3 quickly, already near", '3', '3', 100, ScreenOf(gaul), false},
      {"3, 3 slowly", '3', '3', 5000, far, false},
      {"3, then 4", '3', '4', 100, far, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A long pause keeps a case's first tap from pairing with the last tap of the case before it.
    clock.Advance(10000);
    Press(c.first);
    // The view is placed between the two taps, so a later move can only come from the second one.
    // The centre is read back instead of being taken from startAt, since the not-centred cases
    // demand exact equality.
    view->CenterView(c.startAt.x, c.startAt.y);
    const TPoint before = ViewCentre();
    clock.Advance(c.gap);
    Press(c.second);
    const TPoint after = ViewCentre();
    if (c.centred) {
      EXPECT_LE(std::abs(after.x - ScreenOf(gaul).x), 4);
      EXPECT_LE(std::abs(after.y - ScreenOf(gaul).y), 4);
    } else {
      EXPECT_EQ(after, before);
    }
  }
  // A third quick tap is a double tap again.
  clock.Advance(10000);
  Press('3');
  clock.Advance(100);
  Press('3');
  clock.Advance(100);
  // The view moves away only before the third tap, 100 after the second. Ending up on the unit
  // shows that the second tap still counts as the first half of a new pair.
  view->CenterView(far.x, far.y);
  Press('3');
  EXPECT_LE(std::abs(ViewCentre().x - ScreenOf(gaul).x), 4);
}

// Group 3 loses its only unit between the taps while gaul2 is selected. Centring on whatever is
// selected, instead of on the group's own members, would move the view and fail here.
TEST_F(KeyboardTest, ADoubleTapOnAnEmptiedGroupLeavesTheView) {
  Assign(3, {gaul});
  clock.Advance(10000);
  Press('3');
  gaul->Erase();
  // The fixture's pointer is dropped so that nothing uses the erased unit later; the far point
  // below is taken from the view's centre for the same reason.
  gaul = nullptr;
  const TPoint far{ViewCentre().x + 1500, ViewCentre().y + 900};
  view->CenterView(far.x, far.y);
  const TPoint before = ViewCentre();
  clock.Advance(100);
  input->AddToSelection(gaul2, true);  // something is selected, as after a tap
  Press('3');
  EXPECT_EQ(ViewCentre(), before);
}

TEST_F(KeyboardTest, GroupKeysPickAHalfOrThePartPastAThreshold) {
  CVXScriptObj* third = Make("GaulSlinger", 0, {GAUL_AT.x, GAUL_AT.y + 120});
  CVXScriptObj* fourth = Make("GaulSlinger", 0, {GAUL_AT.x + 120, GAUL_AT.y + 120});
  ASSERT_TRUE(third && fourth);
  // Health in percent: 90, 20, 60, 30; levels 1, 3, 2, 3.
  const std::vector<CVXScriptObj*> units{gaul, gaul2, third, fourth};
  const i32 percent[] = {90, 20, 60, 30};
  // Insert and Delete choose by level as Page Up and Page Down do by health. The two units at
  // level 3 are gaul2 and fourth, and the lower half is gaul at 1 and third at 2.
  const i32 levels[] = {1, 3, 2, 3};
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto* unit = ObjectCast<CVXUnit>(units[i]);
    ASSERT_NE(unit, nullptr);
    unit->health = unit->maxhealth * percent[i] / 100;
    unit->level = levels[i];
  }
  struct TCase {
    u16 key;
    bool ctrl;
    std::vector<CVXScriptObj*> chosen;
  };
  // With Ctrl the size of the result follows from the values, not from the count: at 90, 20, 60
  // and 30 percent, 60 misses two thirds and is above a third, so third is in neither result.
  // Level 2 likewise falls in neither of the level results.
  const TCase cases[] = {
      {VKEY_PRIOR, false, {gaul, third}},   // the healthier half, healthiest first
      {VKEY_NEXT, false, {gaul2, fourth}},  // the weaker half
      {VKEY_INSERT, false, {gaul2, fourth}},
      {VKEY_DELETE, false, {gaul, third}},
      {VKEY_PRIOR, true, {gaul}},  // at least two thirds
      {VKEY_NEXT, true, {gaul2, fourth}},  // at most a third
      {VKEY_INSERT, true, {gaul2, fourth}},
      {VKEY_DELETE, true, {gaul}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << (c.ctrl ? " with Ctrl" : ""));
    // Each key narrows the selection, so all four units are selected anew for every case, in the
    // same order, because the comparison below depends on order.
    input->ClearSelection(true);
    for (CVXScriptObj* unit : units) input->AddToSelection(unit, true);
    if (c.ctrl) {
      With(VKEY_CONTROL, c.key);
    } else {
      Press(c.key);
    }
    std::vector<THandle> want;
    for (CVXScriptObj* unit : c.chosen) want.push_back(unit->handle);
    EXPECT_EQ(Selected(), want);
  }
  EXPECT_TRUE(Posted().empty()) << "choosing orders nothing";
}

TEST_F(KeyboardTest, PageUpOnTwoUnitsAndOnAHero) {
  input->AddToSelection(gaul, true);
  input->AddToSelection(gaul2, true);
  // Half of two is one, so only the healthier gaul2 remains.
  gaul->health = gaul->maxhealth / 2;
  Press(VKEY_PRIOR);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul2->handle});
  // A single unit is no group: the key leaves it.
  Press(VKEY_PRIOR);
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul2->handle});

  // A lone hero stands for its army: of 100, 40, 80 and 10 percent the healthier half is 100 and
  // 80. These are army[0] and army[2] as long as the army lists its units in the order they were
  // attached. The hero itself is not in the result.
  CVXHero* hero = HeroWithArmy({100, 40, 80, 10});
  ASSERT_NE(hero, nullptr);
  input->ClearSelection(true);
  input->AddToSelection(hero, true);
  ASSERT_EQ(input->GetSelection().kind, SELECTION_KIND_HERO);
  Press(VKEY_PRIOR);
  const std::vector<THandle> army(hero->army.handles.begin(), hero->army.handles.end());
  EXPECT_EQ(Selected(), (std::vector<THandle>{army[0], army[2]}));
}

// The game's objects as a selection sees them, counting what it asks.
class TCountingSelectables final : public IVXSelectables {
 public:
  bool Classify(THandle handle, TVXSelectable& out) override {
    // Counted before the question is passed on, so a unit that is then refused is counted too.
    ++asked[handle];
    return game.Classify(handle, out);
  }
  CVXGameSelectables game;
  std::map<THandle, i32> asked;
};

// Page Up checks each unit it keeps once, as it joins the selection; what it
// shows is what checking them all again gives.
TEST_F(KeyboardTest, PageUpChecksEachKeptUnitOnce) {
  std::vector<CVXScriptObj*> units{gaul, gaul2};
  for (i32 i = 0; i < 8; ++i) units.push_back(Make("GaulSlinger", 0, {GAUL_AT.x + 48 * i, GAUL_AT.y + 160}));
  input->ClearSelection(true);
  for (std::size_t i = 0; i < units.size(); ++i) {
    ASSERT_NE(units[i], nullptr);
    // Health rises with the index, from 10 percent for the first of ten units to 91 for the last,
    // so healthiest first is the reverse of the selection's order. The floor of 1 keeps a small
    // maximum from rounding down to no health.
    units[i]->health = std::max(1, units[i]->maxhealth * static_cast<i32>(10 + 9 * i) / 100);
    input->AddToSelection(units[i], true);
  }
  TCountingSelectables counting;
  {
    // The counter is in place for the key press alone. Questions asked while the units were being
    // selected, or by the checks below, stay out of the count.
    TServiceRegistration<IVXSelectables> registration(g_Selectables, counting);
    Press(VKEY_PRIOR);
  }
  std::vector<THandle> want;
  // The decrement happens in the condition, so with ten units the body sees 9, 8, 7, 6 and 5, the
  // healthier five with the healthiest first.
  for (std::size_t i = units.size(); i-- > units.size() / 2;) want.push_back(units[i]->handle);
  ASSERT_EQ(Selected(), want);
  for (THandle handle : want) EXPECT_EQ(counting.asked[handle], 1) << handle;
  const CVXSelection& shown = input->GetSelection();
  // A second selection is filled from the handles shown. Equal classes and kind mean that what was
  // worked out while the units joined matches a full rebuild.
  CVXSelection anew(shown.GetPlayer());
  anew.AddAll(shown);
  EXPECT_EQ(anew.GetHandles(), shown.GetHandles());
  EXPECT_EQ(anew.GetClasses(), shown.GetClasses());
  EXPECT_EQ(anew.kind, shown.kind);
}

// Equal keys across the half: the earlier selected go first, the half of an
// odd count rounds down; the units that leave lose their mark and those that
// stay keep it.
TEST_F(KeyboardTest, TiesAcrossTheHalfKeepTheSelectionsOrder) {
  std::vector<CVXScriptObj*> units{gaul, gaul2};
  for (i32 i = 0; i < 5; ++i) units.push_back(Make("GaulSlinger", 0, {GAUL_AT.x + 40 * i, GAUL_AT.y + 140}));
  for (CVXScriptObj* unit : units) ASSERT_NE(unit, nullptr);
  // Health in percent, levels.
  const i32 percent[] = {50, 90, 50, 90, 50, 20, 50};
  const i32 levels[] = {2, 2, 1, 2, 3, 1, 2};
  for (std::size_t i = 0; i < units.size(); ++i) {
    auto* unit = ObjectCast<CVXUnit>(units[i]);
    ASSERT_NE(unit, nullptr);
    unit->health = unit->maxhealth * percent[i] / 100;
    unit->level = levels[i];
  }
  struct TCase {
    u16 key;
    std::vector<std::size_t> chosen;
  };
  // Seven units give a half of three. For Delete, units 2 and 5 are at level 1, and the last place
  // goes to unit 0, the first selected of the four at level 2.
  const TCase cases[] = {
      {VKEY_PRIOR, {1, 3, 0}},   // 90, 90, then the first of four at 50
      {VKEY_NEXT, {5, 0, 2}},    // 20, then the first two at 50
      {VKEY_INSERT, {4, 0, 1}},  // level 3, then the first two of four at 2
      {VKEY_DELETE, {2, 5, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    input->ClearSelection(true);
    for (CVXScriptObj* unit : units) input->AddToSelection(unit, true);
    Press(c.key);
    std::vector<THandle> want;
    for (std::size_t i : c.chosen) want.push_back(units[i]->handle);
    EXPECT_EQ(Selected(), want);
    for (std::size_t i = 0; i < units.size(); ++i) {
      const bool chosen = std::find(c.chosen.begin(), c.chosen.end(), i) != c.chosen.end();
      EXPECT_EQ((units[i]->dwFlags & MAPOBJ_SELECTED) != 0, chosen) << i;
      ASSERT_NE(units[i]->Cell, nullptr);
      // The cell holds flags of its own for the unit, so a mark changed on the object alone would
      // leave the two unequal. This is checked for the units that left as well as for those that
      // stayed.
      EXPECT_EQ(units[i]->Cell->MemberOf(*units[i]).flags, units[i]->dwFlags) << "the cell knows the mark of " << i;
    }
  }
}

TEST_F(KeyboardTest, HomeCentresOnABuildingAndNotOnNothing) {
  CVXScriptObj* hut = Make("GaulHouse", 0, {5800, 6000});
  ASSERT_NE(hut, nullptr);
  // Starts well away from the units so that a move on Home would show; with an empty selection the
  // view must not move at all.
  view->CenterView(ScreenOf(gaul).x + 2000, ScreenOf(gaul).y + 2000);
  const TPoint before = ViewCentre();
  Press(VKEY_HOME);
  EXPECT_EQ(ViewCentre(), before) << "nothing selected";
  input->AddToSelection(hut, true);
  ASSERT_EQ(input->GetSelection().kind, SELECTION_KIND_BUILDING);
  Press(VKEY_HOME);
  EXPECT_LE(std::abs(ViewCentre().x - ScreenOf(hut).x), 4);
  EXPECT_LE(std::abs(ViewCentre().y - ScreenOf(hut).y), 4);
}

TEST_F(KeyboardTest, CommaStepsThroughTheHeroesShiftTheOtherWay) {
  CVXScriptObj* a = Make("GaulHero", 0, {GAUL_AT.x - 200, GAUL_AT.y});
  CVXScriptObj* b = Make("GaulHero", 0, {GAUL_AT.x + 200, GAUL_AT.y});
  ASSERT_TRUE(a && b);
  // The third hero is made after this selection, so the steps must take in a hero that appeared
  // later.
  input->AddToSelection(a, true);
  // Two heroes: one step either way is the other; the order of the steps
  // shows in a three-hero ring.
  CVXScriptObj* c = Make("GaulHero", 0, {GAUL_AT.x, GAUL_AT.y + 200});
  ASSERT_NE(c, nullptr);
  With(VKEY_SHIFT, VKEY_OEM_COMMA);
  const THandle next = input->GetSelection().GetHandles().front();
  Press(VKEY_OEM_COMMA);
  EXPECT_EQ(Selected(), std::vector<THandle>{a->handle}) << "comma goes back where Shift+comma came from";
  Press(VKEY_OEM_COMMA);
  const THandle previous = input->GetSelection().GetHandles().front();
  // Two plain commas from next pass through a to a third hero. All three being different shows a
  // ring walked in one direction; which of b and c comes first is left open.
  EXPECT_NE(previous, next);
  EXPECT_NE(previous, a->handle);
}

TEST_F(KeyboardTest, LettersReachTheBarOnlyWhilePlaying) {
  struct TCase {
    const char* what;
    i32 status;
    bool blocked;
    bool starts;
  };
  const TCase cases[] = {
      {"playing", PLAYER_STATUS_PLAYING, false, true},
      {"blocked", PLAYER_STATUS_PLAYING, true, false},
      {"lost", 2, false, false},
  };
  CVXPlayer& local = *harness.Game().GetPlayer(0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Click(WindowOf(gaul));
    // Blocking and status are varied separately, so each is shown to stop the letter by itself
    // while a unit that could take the command is selected.
    input->SetBlocked(c.blocked ? 1 : 0, 0);
    local.status = c.status;
    Press('M');
    EXPECT_EQ(input->HasPendingCmd(), c.starts);
    local.status = PLAYER_STATUS_PLAYING;
    input->SetBlocked(0, 0);
    // Drops the command the letter started; otherwise the next case would begin with one still
    // pending, and its click would not be a plain selection.
    input->StartCmd(nullptr);
  }
}

TEST_F(KeyboardTest, LocalKeysOrderNothing) {
  Click(WindowOf(gaul));
  Key(VKEY_OEM_5, UIM_KEYDOWN);
  EXPECT_TRUE(SeeThroughHeld());
  // If key down toggled the view instead of setting it, this second one would switch it off.
  Key(VKEY_OEM_5, UIM_KEYDOWN);  // the key repeats while held
  EXPECT_TRUE(SeeThroughHeld());
  Key(VKEY_OEM_5, UIM_KEYUP);
  EXPECT_FALSE(SeeThroughHeld());
  if (g_TeamStatus) {
    Press(VKEY_OEM_2);
    Press(VKEY_OEM_PERIOD);
    Press(VKEY_F4);
  }
  // One check at the end covers all the keys above, and the selection must also have come through
  // them unchanged.
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle});
}

// Needs no game, so it uses no fixture. Letters and punctuation give the character a command bar
// key is matched by; digits, function keys and Home give 0, meaning no character.
TEST(KeyboardHotKeys, KeyCodesGiveTheBarsCharacters) {
  const std::pair<u16, u32> table[] = {
      {'A', 'A'},          {'Z', 'Z'},          {VKEY_OEM_1, ';'},  {VKEY_OEM_PLUS, '='}, {VKEY_OEM_COMMA, ','},
      {VKEY_OEM_MINUS, '-'}, {VKEY_OEM_PERIOD, '.'}, {VKEY_OEM_2, '/'}, {VKEY_OEM_3, '`'},  {VKEY_OEM_4, '['},
      {VKEY_OEM_5, '\\'},  {VKEY_OEM_6, ']'},   {VKEY_OEM_7, '\''}, {'5', 0},            {VKEY_F1, 0},
      {VKEY_HOME, 0},
  };
  for (const auto& [key, character] : table) EXPECT_EQ(HotKeyCharacter(key), character) << key;
}

}  // namespace
