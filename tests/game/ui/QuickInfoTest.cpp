// The quick-info icons over a running sample game: which icons show, what a
// group's icon holds (a hero's army, mixed owners), clicks, double clicks
// with the view locked or not, a click while an order waits for its target,
// and the hints.
#include "tests/game/ui/UserInputFixture.h"

#include <gtest/gtest.h>

#include "engine/core/CVXLanguage.h"
#include "game/objects/CVXHero.h"
#include "game/modes/TVXPlayerData.h"
#include "game/objects/CVXUnit.h"
#include "game/ui/CVXQuickInfo.h"
#include "zovm/gfx/Bmp.h"

namespace {

using namespace user_input_test;

// The fixture puts the quick-info icons on top of the user input desktop. Groups are numbered from
// 1 and icons from 0, so group 1 is shown by icon 0. The tests drive the icons through HitTest
// with points from Body and Corner, then compare the selection, the posted commands or the drawn
// state.
class QuickInfoTest : public UserInputDesktopTest {
 public:
  void SetUp() override {
    UserInputDesktopTest::SetUp();
    CreateQuickInfoIcons(nullptr);
    icons = GetQuickInfoIcons();
    ASSERT_NE(icons, nullptr);
  }
  // The view lock is a global that a test may leave set when it fails midway, so it is cleared
  // here for the tests that follow. The icons go before the desktop they were created on.
  void TearDown() override {
    g_ViewLocked = 0;
    ReleaseQuickInfoIcons();
    UserInputDesktopTest::TearDown();
  }
  // The view point inside icon i (0 to 4), off its corner.
  static TPoint Body(i32 i) { return {QUICK_INFO_LEFT + 10, QUICK_INFO_TOP + QUICK_INFO_STEP * i + 40}; }
  // A point 4 pixels in from the icon's right and top edges, where a click assigns the selection
  // even if the icon already holds a group.
  static TPoint Corner(i32 i) { return {QUICK_INFO_LEFT + QUICK_INFO_WIDTH - 4, QUICK_INFO_TOP + QUICK_INFO_STEP * i + 4}; }
  // Replaces the selection with the objects and stores it as the group; the posted commands must
  // run before the group can be relied on. The objects stay selected afterwards, so a test that
  // needs a click to select them has to clear the selection first.
  void Assign(i32 group, const std::vector<CVXScriptObj*>& objects) {
    input->ClearSelection(true);
    for (CVXScriptObj* object : objects) input->AddToSelection(object, true);
    input->AssignSelectionGroup(group);
    RunPosted();
  }
  // What the icon shows once drawn: the draw's refresh.
  const TVXQuickInfoState& Drawn(i32 i) {
    // Both refreshes are needed before the state is read: one over all icons, then the forced one
    // of this icon.
    icons->RefreshAll();
    icons->Icon(i).Refresh(true);
    return icons->Icon(i).GetState();
  }
  std::vector<bool> Shown() {
    icons->RefreshAll();
    std::vector<bool> out;
    for (i32 i = 0; i < QUICK_INFO_COUNT; ++i) out.push_back(icons->Icon(i).IsShown());
    return out;
  }
  TPoint ViewCentre() const { return view->GetViewRect().GetCenter(); }
  TPoint ScreenOf(TPoint map) const { return CVXVisibleManager::MapToScreen(map.x, map.y); }
  // The midpoint is in map units; ScreenOf turns it into the coordinates that the view's rectangle
  // uses.
  TPoint MidPoint(const CVXScriptObj* a, const CVXScriptObj* b) const {
    TPoint pa, pb;
    a->GetMapPos(pa);
    b->GetMapPos(pb);
    return {(pa.x + pb.x) / 2, (pa.y + pb.y) / 2};
  }

  CVXQuickInfoIcons* icons = nullptr;
};

// One empty icon follows the last assigned group as the place for the next one: no groups show one
// icon, one group shows two, two groups show three.
TEST_F(QuickInfoTest, EmptyIconsShowInAChainOfOne) {
  EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false, false, false}));
  Assign(1, {gaul});
  EXPECT_EQ(Shown(), (std::vector<bool>{true, true, false, false, false}));
  Assign(2, {gaul2});
  EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true, false, false}));
  // The icons sit at the view's left edge and follow it.
  const TRect& v = view->GetViewRect();
  EXPECT_EQ(icons->Icon(1).GetRect().left, v.left + QUICK_INFO_LEFT);
  EXPECT_EQ(icons->Icon(1).GetRect().top, v.top + QUICK_INFO_TOP + QUICK_INFO_STEP);
}

TEST_F(QuickInfoTest, AGroupShowsItsCountHealthAndMark) {
  gaul->health = gaul->maxhealth / 2;
  Assign(1, {gaul, gaul2});
  const TVXQuickInfoState& s = Drawn(0);
  EXPECT_FALSE(s.empty);
  EXPECT_EQ(s.number, 2);
  // Health is summed before it is divided, so objects with a larger maximum weigh more. With
  // maxima of 100 and 300 and healths of 50 and 300, the bar would be 350 of 400, or 875, not the
  // average of 500 and 1000.
  EXPECT_EQ(s.bar1, QuickInfoHealth(i64{gaul->health} + gaul2->health, i64{gaul->maxhealth} + gaul2->maxhealth));
  EXPECT_EQ(s.bar2, -1);
  EXPECT_EQ(s.colour, 0);
  EXPECT_TRUE(s.marked) << "the group is what is selected now";
  input->ClearSelection(true);
  // Clearing the selection leaves the group assigned; just its mark goes.
  EXPECT_FALSE(Drawn(0).marked);
  // One object: no number.
  Assign(2, {gaul2});
  EXPECT_EQ(Drawn(1).number, -1);
}

// The first bar changes its meaning. It is the hero's health while he is alone, but the army's
// once units are attached, and the hero's then moves to the second bar. A value of -1 means that
// there is no such bar or number.
TEST_F(QuickInfoTest, AHerosIconShowsItsArmy) {
  auto* hero = ObjectCast<CVXHero>(Make("GaulHero", 0, {GAUL_AT.x - 100, GAUL_AT.y}));
  ASSERT_NE(hero, nullptr);
  Assign(1, {hero});
  EXPECT_EQ(Drawn(0).bar1, 1000) << "without an army: the hero's health";
  EXPECT_EQ(Drawn(0).bar2, -1);
  EXPECT_EQ(Drawn(0).number, -1);
  for (i32 i = 0; i < 3; ++i) {
    auto* unit = ObjectCast<CVXUnit>(Make("GaulSlinger", 0, {GAUL_AT.x - 160 + 40 * i, GAUL_AT.y + 60}));
    ASSERT_TRUE(unit && unit->AttachHero(hero));
    unit->health = unit->maxhealth / 4;
  }
  hero->health = hero->maxhealth / 2;
  const TVXQuickInfoState& s = Drawn(0);
  // The number counts the three attached units without the hero, though the group itself holds
  // just the hero.
  EXPECT_EQ(s.number, 3);
  EXPECT_EQ(s.bar1, 250) << "the army below";
  EXPECT_EQ(s.bar2, 500) << "the hero above";
}

// A maximum of 0 gives -1, which differs from the 0 of an object without health. The result is
// rounded, so 2 of 3 gives 667, and it stops at 1000 when health exceeds the maximum. The last row
// needs 64-bit arithmetic.
TEST_F(QuickInfoTest, HealthInThousandths) {
  const struct {
    i64 health, maximum;
    i32 want;
  } table[] = {{0, 0, -1}, {0, 300, 0}, {1, 3, 333}, {2, 3, 667}, {300, 300, 1000}, {400, 300, 1000},
               {i64{3} << 40, i64{4} << 40, 750}};
  for (const auto& row : table) EXPECT_EQ(QuickInfoHealth(row.health, row.maximum), row.want) << row.health;
}

TEST_F(QuickInfoTest, MixedOwnersTakeColourFifteen) {
  // An ally who shares control: its unit and an own one in one group.
  CVXPlayer& ally = *harness.Game().GetPlayer(2);
  ally.relations[0] |= 0x35;
  CVXScriptObj* allied = Make("GaulSlinger", 2, {GAUL_AT.x, GAUL_AT.y + 150});
  ASSERT_NE(allied, nullptr);
  CVXSelection group(harness.Game().GetPlayer(0));
  group.Add(gaul->handle);
  group.Add(allied->handle);
  // Guards the colour check: had the selection refused the allied unit, one owner would be left
  // and the group would not be mixed.
  ASSERT_EQ(group.Count(), 2u);
  EXPECT_EQ(QuickInfoStateOf(group).colour, QUICK_INFO_MIXED_COLOUR);
  CVXSelection own(harness.Game().GetPlayer(0));
  own.Add(gaul->handle);
  EXPECT_EQ(QuickInfoStateOf(own).colour, 0);
}

TEST_F(QuickInfoTest, ClicksSelectAssignAndOrder) {
  Assign(1, {gaul, gaul2});
  input->ClearSelection(true);
  icons->HitTest(UIM_LBUTTONDOWN, Body(0));
  // The selection has already changed here, before the posted commands run.
  EXPECT_EQ(Selected(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
  EXPECT_EQ(Posted(), (std::vector<std::string>{"CVXCmdSelFilter", "CVXCmdSelRemove", "CVXCmdSelShortcut"}));
  RunPosted();
  // The corner, and an empty icon, assign the selection.
  Click(WindowOf(gaul));
  icons->HitTest(UIM_LBUTTONDOWN, Corner(0));
  RunPosted();
  // Assigning replaces the group's old content: it held both objects and now holds one.
  EXPECT_EQ(harness.Game().GetPlayer(0)->GetControlGroup(1)->GetHandles(), std::vector<THandle>{gaul->handle});
  Click(WindowOf(gaul2));
  icons->HitTest(UIM_LBUTTONDOWN, Body(1));
  RunPosted();
  EXPECT_EQ(harness.Game().GetPlayer(0)->GetControlGroup(2)->GetHandles(), std::vector<THandle>{gaul2->handle});
  // A right click gives the default order at the group's centre.
  icons->HitTest(UIM_RBUTTONDOWN, Body(1));
  EXPECT_EQ(Posted().back(), "CVXCmdDefault");
  // Outside the icons the view gets the event.
  EXPECT_TRUE(icons->HitTest(UIM_LBUTTONDOWN, {300, 300}));
  // Hovered icons count from 1, so 0 means that the pointer is over none.
  EXPECT_EQ(icons->GetHovered(), 0);
}

TEST_F(QuickInfoTest, ADoubleClickCentresUnlessTheViewIsLocked) {
  Assign(1, {gaul, gaul2});
  const TPoint centre = ScreenOf(MidPoint(gaul, gaul2));
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "free");
    g_ViewLocked = locked ? 1 : 0;
    input->ClearSelection(true);
    // Moves the view well away so that centring is visible. The position is read back afterwards,
    // since the locked case must compare with where the view really ended up.
    view->CenterView(centre.x + 3000, centre.y + 2000);
    const TPoint before = ViewCentre();
    icons->HitTest(UIM_LBUTTONDBLCLK, Body(0));
    EXPECT_EQ(Selected(), (std::vector<THandle>{gaul->handle, gaul2->handle}));
    if (locked) {
      EXPECT_EQ(ViewCentre(), before);
    } else {
      EXPECT_LE(std::abs(ViewCentre().x - centre.x), 4);
      EXPECT_LE(std::abs(ViewCentre().y - centre.y), 4);
    }
    // Empties the queue so that the second pass does not start with the first pass's commands.
    RunPosted();
  }
}

TEST_F(QuickInfoTest, AClickWhileAnOrderWaitsGivesItTheGroupsCentre) {
  Assign(1, {gaul2});
  Click(WindowOf(gaul));
  ASSERT_EQ(input->StartUICmd(g_CmdRegistry->FindUICmd("move")), 0);
  ASSERT_TRUE(input->HasPendingCmd());
  icons->HitTest(UIM_LBUTTONDOWN, Body(0));
  EXPECT_FALSE(input->HasPendingCmd());
  EXPECT_EQ(Selected(), std::vector<THandle>{gaul->handle}) << "the click targets, it does not select";
  ASSERT_FALSE(Posted().empty());
  EXPECT_EQ(Posted().back(), "CVXCmdUI");
  // Posted() gives just the names, so the newest command is taken from the queue itself to check
  // its target.
  const auto& posted = harness.Game().cmdPump.local.lists[0].back();
  const auto* order = dynamic_cast<const CVXCmdUI*>(posted.get());
  ASSERT_NE(order, nullptr);
  TPoint at;
  gaul2->GetMapPos(at);
  EXPECT_EQ(order->x, at.x);
  EXPECT_EQ(order->y, at.y);
  EXPECT_EQ(order->handle, gaul2->handle) << "one object: its handle";
}

TEST_F(QuickInfoTest, EveryIconGivesItsHint) {
  // Odd groups take gaul and even ones gaul2. Groups 1 to 4 fill icons 0 to 3, which leaves icon 4
  // empty with the assign hint over its whole area.
  for (i32 g = 1; g <= 4; ++g) Assign(g, {g % 2 ? gaul : gaul2});
  Click(WindowOf(gaul));
  const std::string select = "Click to select, right-click to perform default action";
  const std::string assign = "Click to assign the selection to this icon";
  for (i32 i = 0; i < QUICK_INFO_COUNT; ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(icons->HitTest(UIM_MOUSEMOVE, Body(i)));
    EXPECT_EQ(icons->GetHovered(), i + 1);
    icons->ShowHoverHint();
    EXPECT_EQ(input->GetHelpLineText(), i < 4 ? select : assign);
    icons->HitTest(UIM_MOUSEMOVE, Corner(i));
    icons->ShowHoverHint();
    EXPECT_EQ(input->GetHelpLineText(), assign);
  }
}

// The icons' frames are the local player's people's: when the local player
// changes to one of another people, the user input binds the new player and
// the icons bring that people's frames, and back again.
TEST_F(QuickInfoTest, ANewLocalPlayerOfAnotherPeopleBringsItsFrames) {
  // The pixel at (1, 1) stands for the whole frame. A file that fails to load and a missing icon
  // frame give different values, so two failures cannot pass as a match.
  const auto rim = [](i32 race) {
    const std::unique_ptr<CBitmap> frame = LoadBmp(QuickInfoFrameFile(race, 1));
    return frame ? frame->GetPixel(1, 1) : 0xFFFFFFFFu;
  };
  const auto shown = [this] { return icons->GetFrame(false) ? icons->GetFrame(false)->GetPixel(1, 1) : 0xFFFFFFFEu; };
  CVXPlayer* gauls = harness.Game().GetLocalPlayer();
  ASSERT_NE(gauls, nullptr);
  CVXPlayer* romans = harness.Game().GetPlayer(1);
  const i32 romansWere = romans->race;
  romans->race = rRoman;
  // With equal pixels the later checks would pass even if the frames never changed.
  ASSERT_NE(rim(gauls->race), rim(rRoman)) << "the peoples' frames differ";
  EXPECT_EQ(shown(), rim(gauls->race));
  harness.Game().SetLocalPlayer(static_cast<u32>(romans->ID));
  EXPECT_EQ(shown(), rim(rRoman));
  harness.Game().SetLocalPlayer(static_cast<u32>(gauls->ID));
  EXPECT_EQ(shown(), rim(gauls->race));
  romans->race = romansWere;
}

}  // namespace
