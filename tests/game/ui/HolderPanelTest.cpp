// The selection holder panel over the sample game: the groups of a hero's
// army, of a mixed selection and of two owners (with their summed bars and
// numbers), the picks of plain, Ctrl and Shift clicks, the attach order of
// Shift with a right click (and a peer's order towards another player's
// hero), the help line's texts, and the info bar's own holder following an
// army that changes.

#include <memory>
#include <string>
#include <vector>

#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHolder.h"
#include "game/ui/InfobarControls.h"
#include "tests/game/ui/UserInputFixture.h"

namespace user_input_test {
namespace {

class HolderPanelTest : public UserInputTest {
 protected:
  void SetUp() override {
    UserInputTest::SetUp();
    holder = std::make_unique<CVXUIHolder>(nullptr, &area, WS_VISIBLE);
  }
  void TearDown() override {
    holder.reset();
    UserInputTest::TearDown();
  }

  // A unit of the class near the Gauls, each on a place of its own.
  CVXScriptObj* Unit(const char* className, i32 player = 0) {
    const i32 n = placed++;
    return Make(className, player, {GAUL_AT.x - 200 + 45 * (n % 10), GAUL_AT.y + 120 + 45 * (n / 10)});
  }
  CVXHero* Hero(const std::vector<const char*>& army) {
    auto* hero = ObjectCast<CVXHero>(Unit("GaulHero"));
    EXPECT_NE(hero, nullptr);
    if (!hero) return nullptr;
    for (const char* className : army) {
      auto* unit = ObjectCast<CVXUnit>(Unit(className));
      EXPECT_TRUE(unit && unit->AttachHero(hero)) << className;
    }
    return hero;
  }
  void Select(const std::vector<CVXScriptObj*>& objects) {
    input->ClearSelection(true);
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
    ASSERT_EQ(input->GetSelection().Count(), objects.size());
    Send(UIM_SELECTION_CHANGED);
  }
  void Send(u32 id, std::uintptr_t param1 = 0) {
    TMessage msg = WindowMessage(nullptr, holder.get(), id, param1, 0);
    (void)holder->OnMessage(&msg);
  }
  // The row as "<class or hero>:<number>" per entry, "-" for no number.
  std::vector<std::string> Row() const {
    std::vector<std::string> out;
    for (i32 i = 0; i < holder->GetCount(); ++i) {
      const TVXIconEntry& entry = holder->EntryAt(i);
      std::string name = holder->GroupHero(i) != HANDLE_NONE ? "hero"
                         : holder->GroupClass(i)             ? holder->GroupClass(i)->name
                                                             : "?";
      name += ":" + (entry.number == ICON_NO_NUMBER ? std::string("-") : std::to_string(entry.number));
      if (entry.words[HOLDER_WORD_OWNER] != 0) name += "@" + std::to_string(entry.words[HOLDER_WORD_OWNER]);
      out.push_back(name);
    }
    return out;
  }
  void Shift(bool down) {
    Key(VKEY_SHIFT, down ? UIM_KEYDOWN : UIM_KEYUP);
    if (!down) holder->OnKey(UIM_KEYUP, VKEY_SHIFT, 0);
  }
  void Ctrl(bool down) { Key(VKEY_CONTROL, down ? UIM_KEYDOWN : UIM_KEYUP); }
  std::vector<std::string> SelectedClasses() const {
    std::vector<std::string> out;
    for (THandle handle : Selected()) {
      const auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
      out.push_back(object ? object->GetScriptClass()->name : "?");
    }
    return out;
  }

  // The units' orders run their scripts over the next ticks.
  void RunOrders() {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(harness.Tick());
  }

  const TWinRect area{0, 0, 299, 59};
  std::unique_ptr<CVXUIHolder> holder;
  i32 placed = 0;
};

TEST_F(HolderPanelTest, GroupsOfArmiesSelectionsAndOwners) {
  struct Case {
    const char* name;
    std::vector<std::string> row;
  };
  // Each case selects what it makes; the row is what the panel shows.
  CVXHero* fiveOfTwo = Hero({"GaulSlinger", "GaulSlinger", "GaulAxeman", "GaulSlinger", "GaulAxeman"});
  CVXHero* ofFour = Hero({"GaulSlinger", "GaulSlinger", "GaulSlinger", "GaulSlinger"});
  CVXHero* lonely = Hero({});
  ASSERT_TRUE(fiveOfTwo && ofFour && lonely);
  std::vector<CVXScriptObj*> slingers;
  for (int i = 0; i < 5; ++i) slingers.push_back(Unit("GaulSlinger"));
  CVXScriptObj* axeman = Unit("GaulAxeman");
  const std::vector<CVXScriptObj*> fourAndOne{slingers[0], slingers[1], slingers[2], slingers[3], axeman};
  const struct {
    Case expected;
    std::vector<CVXScriptObj*> selection;
  } cases[] = {
      // The hero himself has no entry in his own view.
      {{"a hero with 3 slingers and 2 axemen", {"GaulSlinger:3", "GaulAxeman:2"}}, {fiveOfTwo}},
      {{"a hero with an army of 4", {"GaulSlinger:4"}}, {ofFour}},
      {{"a hero without army", {}}, {lonely}},
      {{"five slingers of one class", {}}, slingers},
      {{"four slingers and an axeman", {"GaulSlinger:4", "GaulAxeman:1"}}, fourAndOne},
      // His army counts under him, summed into his bar.
      {{"a hero with five and an axeman", {"hero:5", "GaulAxeman:1"}}, {fiveOfTwo, axeman}},
      {{"a hero without army and an axeman", {"hero:-", "GaulAxeman:1"}}, {lonely, axeman}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.name);
    Select(c.selection);
    EXPECT_EQ(Row(), c.expected.row);
  }

  // The bars sum the group's health over its maximum; a refresh counts anew.
  auto* wounded = ObjectCast<CVXUnit>(HandleGet(ofFour->army.handles.front()));
  wounded->health = 40;
  Select({ofFour});
  Send(UIM_PANEL_REFRESH);
  Send(UIM_PANEL_REFRESH);
  ASSERT_EQ(holder->GetCount(), 1);
  i64 health = 0;
  i64 maximum = 0;
  for (THandle handle : ofFour->army.handles) {
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    health += unit->health;
    maximum += unit->maxhealth;
  }
  EXPECT_EQ(holder->EntryAt(0).barValue, health);
  EXPECT_EQ(holder->EntryAt(0).barMax, maximum);
  EXPECT_EQ(holder->EntryAt(0).number, 4);
  Select({fiveOfTwo, axeman});
  ASSERT_EQ(holder->GetCount(), 2);
  i64 armyHealth = fiveOfTwo->health;
  for (THandle handle : fiveOfTwo->army.handles) armyHealth += ObjectCast<CVXUnit>(HandleGet(handle))->health;
  EXPECT_EQ(holder->EntryAt(0).barValue, armyHealth);

  // Units of one class under two owners form two groups (the input never
  // selects them together: the army's owner record is swapped behind it).
  auto* turned = ObjectCast<CVXUnit>(HandleGet(ofFour->army.handles.back()));
  CVXPlayer* own = turned->player;
  turned->player = harness.Game().GetPlayer(1);
  Select({ofFour});
  EXPECT_EQ(Row(), (std::vector<std::string>{"GaulSlinger:3", "GaulSlinger:1@1"}));
  turned->player = own;
}

TEST_F(HolderPanelTest, PlainCtrlAndShiftPicks) {
  CVXHero* hero = Hero({"GaulSlinger", "GaulSlinger", "GaulSlinger", "GaulAxeman", "GaulAxeman"});
  ASSERT_NE(hero, nullptr);
  using Classes = std::vector<std::string>;
  const Classes three{"GaulSlinger", "GaulSlinger", "GaulSlinger"};
  const struct {
    const char* name;
    std::function<void()> clicks;
    Classes whileShift;  // the selection before Shift is released
    Classes after;
  } cases[] = {
      {"a click picks the group", [&] { holder->OnItemEvent(0, ICON_EVENT_CLICK); }, {}, three},
      {"Ctrl without Shift picks one at once",
       [&] {
         Ctrl(true);
         holder->OnItemEvent(0, ICON_EVENT_CTRL_CLICK);
         Ctrl(false);
       },
       {},
       {"GaulSlinger"}},
      {"Shift, Ctrl+click twice, then Shift released: two",
       [&] {
         Shift(true);
         Ctrl(true);
         holder->OnItemEvent(0, ICON_EVENT_SHIFT_CLICK);
         holder->OnItemEvent(0, ICON_EVENT_SHIFT_CLICK);
         Ctrl(false);
       },
       {"GaulHero"},
       {"GaulSlinger", "GaulSlinger"}},
      {"Shift+click on two groups: both once Shift is released",
       [&] {
         Shift(true);
         holder->OnItemEvent(0, ICON_EVENT_SHIFT_CLICK);
         holder->OnItemEvent(1, ICON_EVENT_SHIFT_CLICK);
       },
       {"GaulHero"},
       {"GaulSlinger", "GaulSlinger", "GaulSlinger", "GaulAxeman", "GaulAxeman"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select({hero});
    ASSERT_EQ(Row(), (std::vector<std::string>{"GaulSlinger:3", "GaulAxeman:2"}));
    c.clicks();
    if (!c.whileShift.empty()) {
      EXPECT_EQ(SelectedClasses(), c.whileShift);
      // The marks show on their frames until they are applied.
      EXPECT_EQ(holder->EntryAt(0).overlay, holder->selFrame);
      Shift(false);
    }
    EXPECT_EQ(SelectedClasses(), c.after);
  }
}

TEST_F(HolderPanelTest, ShiftRightClickAttachesThroughTheCommandRoad) {
  CVXHero* hero = Hero({"GaulSlinger"});
  CVXScriptObj* slinger = Unit("GaulSlinger");
  CVXScriptObj* axeman = Unit("GaulAxeman");
  ASSERT_TRUE(hero && slinger && axeman);
  Select({hero, slinger, axeman});
  ASSERT_EQ(Row(), (std::vector<std::string>{"hero:1", "GaulSlinger:1", "GaulAxeman:1"}));
  const std::vector<THandle> before = Selected();
  Shift(true);
  holder->OnItemEvent(0, ICON_EVENT_RIGHT_CLICK);
  Key(VKEY_SHIFT, UIM_KEYUP);
  // Sent as the local player's order after the selection; the view keeps
  // what was selected.
  const std::vector<std::string> posted = Posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(), "CVXCmdUI");
  EXPECT_EQ(Selected(), before);
  EXPECT_EQ(hero->ArmySize(), 1) << "nothing changes before the order runs";
  RunPosted();
  RunOrders();
  EXPECT_EQ(hero->ArmySize(), 3);
  EXPECT_TRUE(hero->InArmy(slinger->handle) && hero->InArmy(axeman->handle));

  // An order towards another player's hero (as a peer could send it) is
  // checked when it runs: nobody joins him.
  auto* romanHero = ObjectCast<CVXHero>(Make("RomanHero", 1, {ROMAN_AT.x + 60, ROMAN_AT.y}));
  ASSERT_NE(romanHero, nullptr);
  CVXScriptObj* free = Unit("GaulAxeman");
  input->ClearSelection(false);
  input->AddToSelection(free, true);
  input->SyncSelection();
  auto order = std::make_unique<CVXCmdUI>();
  order->info = g_CmdRegistry->FindUICmd("attach");
  ASSERT_NE(order->info, nullptr);
  order->handle = romanHero->handle;
  order->Init(0);
  ASSERT_EQ(harness.Game().PostCommand(std::move(order)), nullptr);
  RunPosted();
  RunOrders();
  EXPECT_EQ(romanHero->ArmySize(), 0);
  EXPECT_EQ(ObjectCast<CVXUnit>(free)->hero, HANDLE_NONE);
}

TEST_F(HolderPanelTest, HelpTextOfEachGroup) {
  CVXHero* hero = Hero({"GaulSlinger", "GaulSlinger"});
  CVXScriptObj* axeman = Unit("GaulAxeman");
  CVXScriptObj* axeman2 = Unit("GaulAxeman");
  CVXScriptObj* slinger = Unit("GaulSlinger");
  ASSERT_TRUE(hero && axeman && axeman2 && slinger);
  Select({hero, axeman, axeman2, slinger});
  ASSERT_EQ(Row(), (std::vector<std::string>{"hero:2", "GaulAxeman:2", "GaulSlinger:1"}));
  const CVXScriptClass* axemen = axeman->GetScriptClass();
  const CVXScriptClass* slingers = slinger->GetScriptClass();
  const struct {
    i32 index;
    std::string contains;
  } cases[] = {
      {0, hero->GetDisplayName()},
      {0, "(level " + std::to_string(hero->GetLevel()) + ")"},
      {1, "2 " + axemen->displayNamePlural},
      {2, slingers->displayName},
      {3, ""},
      {-1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    holder->OnItemEvent(c.index, ICON_EVENT_HOVER);
    const std::string text = holder->GetHelpText() ? holder->GetHelpText() : "";
    if (c.contains.empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    }
  }
}

// The info bar of the Gauls holds a holder; a unit that joins the selected
// hero shows in it at once, through the army hook of the running game.
class HolderDesktopTest : public UserInputDesktopTest {};

TEST_F(HolderDesktopTest, InfoBarHolderFollowsTheArmy) {
  CVXInterfaceWnd* bar = input->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  CVXUIHolder* shown = nullptr;
  for (CWindow* child = bar->GetFirstChild(); child && !shown; child = child->GetNextSibling()) {
    shown = ObjectCast<CVXUIHolder>(child);
  }
  ASSERT_NE(shown, nullptr) << "the Gauls' info bar has no holder";
  auto* hero = ObjectCast<CVXHero>(Make("GaulHero", 0, {GAUL_AT.x - 100, GAUL_AT.y}));
  auto* first = ObjectCast<CVXUnit>(Make("GaulSlinger", 0, {GAUL_AT.x - 140, GAUL_AT.y + 60}));
  ASSERT_TRUE(hero && first && first->AttachHero(hero));
  input->ClearSelection(true);
  input->AddToSelection(hero, true);
  ASSERT_EQ(shown->GetCount(), 1);
  EXPECT_EQ(shown->EntryAt(0).number, 1);
  auto* joining = ObjectCast<CVXUnit>(Make("GaulAxeman", 0, {GAUL_AT.x - 60, GAUL_AT.y + 60}));
  ASSERT_TRUE(joining && joining->AttachHero(hero));
  ASSERT_EQ(shown->GetCount(), 2);
  EXPECT_EQ(shown->EntryAt(1).number, 1);
  joining->DetachHero();
  EXPECT_EQ(shown->GetCount(), 1);
}

}  // namespace
}  // namespace user_input_test
