/*
 * Drives a scroll bar and a spin control with simulated mouse input and clock time, and checks
 * what they report, where they stand and what they paint. Tests compare the notices recorded by
 * the owner; a scroll notice gives the new position and then the old one. TScrollScene ties the
 * bar, two arrow buttons and a background together by ids, and TSpinScene builds pictures whose
 * opaque halves act as the two buttons. Both run pending messages and clear the notices after
 * setup, so expected lists start with the test's own input.
 */
#include "zovm/ui/CUIScroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/zovm/ui/ControlTestSupport.h"

namespace {

constexpr u32 BAR_ID = 10;
constexpr u32 BACK_ID = 11;
constexpr u32 FORWARD_ID = 12;
constexpr u32 BACKGROUND_ID = 13;

// A vertical bar at x 100..109, y 0..99 with an 8 x 10 thumb (columns
// normal, hover, pressed; magenta corner): the track runs 0..90, and x 108
// and 109 are never on the thumb. Arrow
// buttons beside it at (120, 0) and (120, 90).
struct TScrollScene : TControlScene {
  explicit TScrollScene(u32 barStyle = WS_VISIBLE | SBS_VSCROLL | SBS_AUTOMOVE, i32 min = 0, i32 max = 10) {
    thumb = MakeStrip(3, 1, 8, 10);
    arrows = MakeStrip(4, 1, 10, 10, false);
    const TWinRect r{100, 0, 109, 99};
    bar = MakeWindow<CUIScroll>(owner, &r, barStyle, BAR_ID, 0);
    // The letters map states to picture columns, one letter a state: state 0 shows column A, and
    // state 4, disabled, shows A again. The two ids tell the bar which buttons belong to it; the
    // buttons in turn name BAR_ID as their target.
    EXPECT_EQ(bar->SetThumb(BACK_ID, FORWARD_ID, thumb.get(), 0, 0, "ABCCA"), nullptr);
    bar->SetBackgroundId(BACKGROUND_ID);
    const TWinRect backRect{120, 0, 129, 9};
    const TWinRect forwardRect{120, 90, 129, 99};
    back = MakeWindow<CUIButton>(owner, &backRect, WS_VISIBLE, BACK_ID, BAR_ID);
    forward = MakeWindow<CUIButton>(owner, &forwardRect, WS_VISIBLE, FORWARD_ID, BAR_ID);
    EXPECT_EQ(back->SetBitmap(arrows.get(), -1, -1, "ABCCD", 1), nullptr);
    EXPECT_EQ(forward->SetBitmap(arrows.get(), -1, -1, "ABCCD", 1), nullptr);
    const TWinRect backgroundRect{98, 0, 111, 99};
    background = MakeWindow<CUIControl>(owner, &backgroundRect, WS_VISIBLE, BACKGROUND_ID, 0);
    // The background spans x 98..111 and so overlaps the whole bar. It is sent behind it to keep
    // the thumb in view and the mouse on the bar.
    owner->SendChildToBack(background, 0);
    bar->SetRange(min, max, 10, 1, 1);
    Idle();
    owner->notes.clear();
  }
  TNotes Scrolls() const {
    return owner->Only({UIM_SCROLL_PAGE, UIM_SCROLL_STEP, UIM_SCROLL_DRAG, UIM_SCROLL_RELEASE});
  }
  void Click(i16 x, i16 y) {
    Mouse(UIM_MOUSEMOVE, x, y);
    Mouse(UIM_LBUTTONDOWN, x, y);
    Mouse(UIM_LBUTTONUP, x, y);
  }

  std::unique_ptr<CBitmap> thumb;
  std::unique_ptr<CBitmap> arrows;
  CUIScroll* bar = nullptr;
  CUIButton* back = nullptr;
  CUIButton* forward = nullptr;
  CUIControl* background = nullptr;
};

TEST(CUIScroll, ThumbFollowsThePositionAlongTheTrack) {
  struct Case {
    const char* name;
    u32 style;
    i32 min, max, pos;
    i32 wantPos;
    i16 wantThumb;
  };
  const u32 V = WS_VISIBLE | SBS_VSCROLL;
  // The thumb stands at start + (pos - min) * track / (max - min), rounded down: 95 * 90 / 100 =
  // 85.5 gives 85, and with the negative range 5 * 90 / 10 = 45. A position outside the range is
  // moved to its nearer end. When max is not above min, the position is min and the thumb rests at
  // the start, which also avoids a division by zero.
  const Case cases[] = {
      {"middle", V, 0, 10, 5, 5, 45},
      {"below the range", V, 0, 10, -3, 0, 0},
      {"above the range", V, 0, 10, 99, 10, 90},
      {"truncated", V, 0, 100, 95, 95, 85},
      {"empty range", V, 5, 5, 7, 5, 0},
      {"max below min", V, 8, 3, 9, 8, 0},
      {"negative range", V, -20, -10, -15, -15, 45},
      // Horizontal: the bar is only 10 wide, the track 100..102.
      {"horizontal bar", WS_VISIBLE, 0, 10, 5, 5, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScrollScene s(c.style);
    s.bar->SetRange(c.min, c.max, 10, 1, 1);
    s.bar->SetPos(c.pos, 1);
    EXPECT_EQ(s.bar->GetPos(), c.wantPos);
    EXPECT_EQ(s.bar->GetThumbPos(), c.wantThumb);
  }
}

TEST(CUIScroll, HorizontalTrackLeavesRoomForTheThumb) {
  TControlScene s;
  auto thumb = MakeStrip(2, 1, 8, 6);
  const TWinRect r{20, 50, 119, 55};
  auto* bar = MakeWindow<CUIScroll>(s.owner, &r, WS_VISIBLE, BAR_ID, 0);
  ASSERT_EQ(bar->SetThumb(0, 0, thumb.get(), 0, 0, "AB"), nullptr);
  EXPECT_EQ(bar->GetTrackStart(), 20);
  // The last place is where an 8-wide thumb still ends on x 119: 119 - 8 + 1 = 112. Position 2 of
  // 0..4 is half of the 92 pixels, 20 + 46 = 66; after the resize it is half of 192, 20 + 96 =
  // 116.
  EXPECT_EQ(bar->GetTrackEnd(), 112);
  bar->SetRange(0, 4, 1, 1, 0);
  bar->SetPos(2, 0);
  EXPECT_EQ(bar->GetThumbPos(), 66);
  // A new rect recomputes the track and places the thumb again.
  bar->SetRect(TWinRect{20, 50, 219, 55}, 0, 1);
  EXPECT_EQ(bar->GetTrackEnd(), 212);
  EXPECT_EQ(bar->GetThumbPos(), 116);
}

TEST(CUIScroll, DraggingTheThumbReportsDragThenRelease) {
  for (const bool automove : {true, false}) {
    SCOPED_TRACE(automove);
    TScrollScene s(WS_VISIBLE | SBS_VSCROLL | (automove ? SBS_AUTOMOVE : 0));
    s.bar->SetPos(5, 1);
    // Take the thumb (45..54) 5 pixels below its top and drag it to 60.
    s.Mouse(UIM_MOUSEMOVE, 105, 50);
    s.Mouse(UIM_LBUTTONDOWN, 105, 50);
    EXPECT_EQ(s.bar->GetPart(), SCROLL_THUMB);
    EXPECT_EQ(s.desktop->GetCapture(), s.bar);
    s.Mouse(UIM_MOUSEMOVE, 105, 65);
    // The thumb follows the mouse less the 5 pixels of the grab, 65 - 5 = 60. That reads as
    // position 60 * 10 / 90 = 6, although position 6 set by SetPos would put the thumb at 54.
    EXPECT_EQ(s.bar->GetThumbPos(), 60);
    // Past the end the thumb stops at the track's end; back again.
    s.Mouse(UIM_MOUSEMOVE, 160, 300);
    EXPECT_EQ(s.bar->GetThumbPos(), 90);
    s.Mouse(UIM_MOUSEMOVE, 105, 65);
    s.Mouse(UIM_LBUTTONUP, 105, 65);
    const i32 old = automove ? 6 : 5;
    // With AUTOMOVE the bar takes each reported position, so the old value trails the new one: 5,
    // 6, 10, 6. Without it the position stays 5 through the whole drag even though the thumb
    // moves, and taking the new value is left to the owner.
    EXPECT_EQ(s.Scrolls(), (TNotes{{UIM_SCROLL_DRAG, 6, 5},
                                   {UIM_SCROLL_DRAG, 10, automove ? 6 : 5},
                                   {UIM_SCROLL_DRAG, 6, automove ? 10 : 5},
                                   {UIM_SCROLL_RELEASE, 6, old}}));
    EXPECT_EQ(s.bar->GetPos(), automove ? 6 : 5);
    EXPECT_EQ(s.desktop->GetCapture(), nullptr);
  }
}

TEST(CUIScroll, TrackPressesPageUntilTheEnds) {
  struct Case {
    const char* name;
    u32 style;
    i32 pos;
    i16 y;  // where the track is pressed
    TNotes want;
    i32 wantPos;
  };
  const u32 V = WS_VISIBLE | SBS_VSCROLL;
  // A page is 10 and the target is held within 0..100, so 95 goes to 100, not 105. A press that
  // would not change the position sends no notice. Without AUTOMOVE the notice still proposes 60,
  // but the bar stays at 50.
  const Case cases[] = {
      {"after the thumb", V | SBS_AUTOMOVE, 95, 95, {{UIM_SCROLL_PAGE, 100, 95}}, 100},
      {"at the end nothing", V | SBS_AUTOMOVE, 100, 95, {}, 100},
      {"before the thumb", V | SBS_AUTOMOVE, 95, 5, {{UIM_SCROLL_PAGE, 85, 95}}, 85},
      {"before at the start nothing", V | SBS_AUTOMOVE, 0, 0, {}, 0},
      {"without AUTOMOVE the owner decides", V, 50, 95, {{UIM_SCROLL_PAGE, 60, 50}}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScrollScene s(c.style, 0, 100);
    s.bar->SetPos(c.pos, 1);
    // x 108 is beside the 8-wide thumb, so the press counts as a track press even at a height the
    // thumb covers.
    s.Click(108, c.y);
    EXPECT_EQ(s.Scrolls(), c.want);
    EXPECT_EQ(s.bar->GetPos(), c.wantPos);
  }
}

TEST(CUIScroll, HeldTrackPressRepeatsAfterTheDelay) {
  TScrollScene s(WS_VISIBLE | SBS_VSCROLL | SBS_AUTOMOVE | SBS_AUTOREPEAT, 0, 100);
  s.Mouse(UIM_MOUSEMOVE, 108, 95);
  s.Mouse(UIM_LBUTTONDOWN, 108, 95);
  EXPECT_EQ(s.Scrolls(), (TNotes{{UIM_SCROLL_PAGE, 10, 0}}));
  s.Advance(999);
  EXPECT_EQ(s.Scrolls().size(), 1u);
  s.Advance(1);
  s.Advance(300);
  // The first repeat comes 1000 ms after the press, the second within the next 300 ms. Repeats are
  // reported as steps, yet each moves by the page size of 10, as the press did.
  EXPECT_EQ(s.Scrolls(), (TNotes{{UIM_SCROLL_PAGE, 10, 0}, {UIM_SCROLL_STEP, 20, 10}, {UIM_SCROLL_STEP, 30, 20}}));
  // The release ends the chain; a stale timer finds no pressed bar.
  s.Mouse(UIM_LBUTTONUP, 108, 95);
  s.Advance(2000);
  EXPECT_EQ(s.bar->GetPos(), 30);
}

TEST(CUIScroll, ArrowButtonsStepTheBar) {
  TScrollScene s;
  s.Click(125, 95);  // forward
  s.Click(125, 95);
  s.Click(125, 5);  // back
  EXPECT_EQ(s.Scrolls(), (TNotes{{UIM_SCROLL_STEP, 1, 0}, {UIM_SCROLL_STEP, 2, 1}, {UIM_SCROLL_STEP, 1, 2}}));
  EXPECT_EQ(s.bar->GetPos(), 1);
  // At the start the back button changes nothing.
  s.bar->SetPos(0, 1);
  s.owner->notes.clear();
  s.Click(125, 5);
  EXPECT_TRUE(s.Scrolls().empty());
}

TEST(CUIScroll, EmptyRangeDisablesOrHidesTheBarAndItsParts) {
  struct Case {
    const char* name;
    u32 extra;
    bool disabled;
    bool hidden;
  };
  const Case cases[] = {
      {"plain", 0, false, false},
      {"AUTODISABLE", SBS_AUTODISABLE, true, false},
      {"AUTOHIDE", SBS_AUTOHIDE, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScrollScene s(WS_VISIBLE | SBS_VSCROLL | c.extra);
    // An empty range leaves nothing to scroll. The bar passes the change on to both buttons and
    // the background, which it knows by their ids, and the SetRange below has to undo it for all
    // four windows.
    s.bar->SetRange(0, 0, 10, 1, 1);
    for (CWindow* w : std::vector<CWindow*>{s.bar, s.back, s.forward, s.background}) {
      EXPECT_EQ(w->HasStyle(UIS_DISABLED), c.disabled);
      EXPECT_EQ(!w->HasStyle(WS_VISIBLE), c.hidden);
    }
    s.bar->SetRange(0, 10, 10, 1, 1);
    for (CWindow* w : std::vector<CWindow*>{s.bar, s.back, s.forward, s.background}) {
      EXPECT_FALSE(w->HasStyle(UIS_DISABLED));
      EXPECT_TRUE(w->HasStyle(WS_VISIBLE));
    }
  }
}

TEST(CUIScroll, PaintsTheThumbColumnOfItsState) {
  TScrollScene s;
  s.bar->SetPos(5, 1);
  s.Repaint();
  EXPECT_EQ(s.PixelAt(105, 50), FramePixel(0, 0));
  s.Mouse(UIM_MOUSEMOVE, 105, 50);
  EXPECT_EQ(s.PixelAt(105, 50), FramePixel(1, 0));
  s.Mouse(UIM_LBUTTONDOWN, 105, 50);
  EXPECT_EQ(s.PixelAt(105, 50), FramePixel(2, 0));
  s.Mouse(UIM_LBUTTONUP, 105, 50);
  s.bar->ModifyStyle(UIS_DISABLED, 0, 1);
  s.Idle();
  EXPECT_EQ(s.bar->GetState(), 4);
  EXPECT_EQ(s.PixelAt(105, 50), FramePixel(0, 0));  // "ABCCA": disabled shows A
  // A disabled bar does not react to the mouse.
  s.owner->notes.clear();
  s.Click(105, 95);
  EXPECT_TRUE(s.Scrolls().empty());
}

TEST(CUIScroll, SetThumbRefusesWhatCannotBeCut) {
  auto thumb = MakeStrip(2, 1, 3, 5);  // 6 x 5
  struct Case {
    const char* name;
    bool withThumb;
    const char* letters;
    TErrorId want;
  };
  // The highest letter gives the number of columns the picture is cut into. "AB" cuts the 6 pixels
  // into two columns of 3, while "AG" asks for seven columns, and 6 / 7 leaves a width of zero.
  const Case cases[] = {
      {"fine", true, "AB", nullptr},
      {"no bitmap", false, "AB", ERR_BADPARAMS},
      {"no letters", true, nullptr, ERR_BADPARAMS},
      {"bad letter", true, "A!", ERR_BADPARAMS},
      {"columns narrower than a pixel", true, "AG", ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWinRect r{0, 0, 5, 49};
    CUIScroll bar(nullptr, &r, WS_VISIBLE | SBS_VSCROLL, 1, 0);
    EXPECT_EQ(bar.SetThumb(3, 4, c.withThumb ? thumb.get() : nullptr, 0, 0, c.letters), c.want);
    // A bar without a usable thumb has a track of one point.
    EXPECT_EQ(bar.GetTrackEnd(), c.want ? 0 : 45);
  }
}

// --- CUISpin ---

// A 20 x 20 spin at (150, 40): the upper half of the up picture and the
// lower half of the down picture are opaque.
struct TSpinScene : TControlScene {
  TSpinScene() {
    rest = MakeStrip(1, 1, 20, 20);
    up = HalfPicture(true);
    down = HalfPicture(false);
    const TWinRect r{150, 40, 169, 59};
    spin = MakeWindow<CUISpin>(owner, &r, WS_VISIBLE, 20, 0);
    // A pressed picture marks its button by its opaque pixels. The point (0, 0) chooses the
    // see-through colour, here the magenta corner of the rest picture, so the magenta halves made
    // by HalfPicture take no presses.
    EXPECT_EQ(spin->SetImages(rest.get(), up.get(), down.get(), 0, 0), nullptr);
    Idle();
    owner->notes.clear();
  }
  static std::unique_ptr<CBitmap> HalfPicture(bool upper) {
    auto bmp = MakeStrip(1, 1, 20, 20);
    for (i32 y = 0; y < 20; ++y) {
      for (i32 x = 0; x < 20; ++x) {
        if ((y < 10) != upper) bmp->SetPixel(x, y, MAGENTA_555);
      }
    }
    return bmp;
  }
  std::vector<i32> Spins() const {
    std::vector<i32> out;
    // The amount travels in an unsigned parameter; the cast brings a down step back to -1.
    for (const TNote& n : owner->Only({UIM_SPIN})) out.push_back(static_cast<i32>(n.param1));
    return out;
  }
  std::unique_ptr<CBitmap> rest;
  std::unique_ptr<CBitmap> up;
  std::unique_ptr<CBitmap> down;
  CUISpin* spin = nullptr;
};

TEST(CUISpin, HeldButtonSpeedsUpByDoubling) {
  TSpinScene s;
  s.Mouse(UIM_MOUSEMOVE, 155, 45);
  s.Mouse(UIM_LBUTTONDOWN, 155, 45);
  EXPECT_EQ(s.spin->GetPressed(), SPIN_UP);
  for (int i = 0; i < 5; ++i) s.Advance(200);
  // One second: the press and five repeats of 1.
  EXPECT_EQ(s.Spins(), (std::vector<i32>{1, 1, 1, 1, 1, 1}));
  for (int i = 0; i < 3; ++i) s.Advance(200);
  // Repeats 6-8 have steps 32, 64, 128: the eighth sends 2.
  EXPECT_EQ(s.Spins(), (std::vector<i32>{1, 1, 1, 1, 1, 1, 1, 1, 2}));
  s.Mouse(UIM_LBUTTONUP, 155, 45);
  s.Advance(1000);
  EXPECT_EQ(s.Spins().size(), 9u);
  EXPECT_FALSE(s.spin->IsHeld());
  EXPECT_EQ(s.spin->GetPressed(), SPIN_NONE);
}

TEST(CUISpin, PressesDragsAndStops) {
  struct Case {
    const char* name;
    i16 y;  // press point
    std::vector<TWinPoint> moves;
    u32 wait;
    std::vector<i32> want;
  };
  // A drag sends the movement on both axes added together, with the sign turned round: (155, 45)
  // to (158, 47) is 3 + 2, sent as -5, and to (100, 10) is -55 - 35, sent as 90. The leading 1 or
  // -1 comes from the press, and the down case adds one repeat after 200 ms.
  const Case cases[] = {
      {"down button", 55, {}, 200, {-1, -1}},
      {"drag up by 5", 45, {{155, 40}}, 0, {1, 5}},
      {"drag down-right", 45, {{158, 47}}, 0, {1, -5}},
      {"a move to the same point sends 0", 45, {{155, 45}}, 0, {1, 0}},
      {"outside the control the repeat stops", 45, {{100, 10}}, 400, {1, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSpinScene s;
    s.Mouse(UIM_MOUSEMOVE, 155, c.y);
    s.Mouse(UIM_LBUTTONDOWN, 155, c.y);
    for (const TWinPoint& p : c.moves) s.Mouse(UIM_MOUSEMOVE, p.x, p.y);
    s.Advance(c.wait);
    EXPECT_EQ(s.Spins(), c.want);
  }
}

TEST(CUISpin, MissingPressedPicturesLeaveNoHitArea) {
  TControlScene s;
  auto rest = MakeStrip(1, 1, 20, 20);
  const TWinRect r{150, 40, 169, 59};
  auto* spin = MakeWindow<CUISpin>(s.owner, &r, WS_VISIBLE, 20, 0);
  ASSERT_EQ(spin->SetImages(rest.get(), nullptr, nullptr, 0, 0), nullptr);
  s.Mouse(UIM_MOUSEMOVE, 155, 45);
  s.Mouse(UIM_LBUTTONDOWN, 155, 45);
  s.Advance(400);
  EXPECT_TRUE(s.owner->Only({UIM_SPIN}).empty());
  EXPECT_FALSE(spin->IsHeld());
}

TEST(CUISpin, StepStopsGrowingLongBeforeItOverflows) {
  TSpinScene s;
  s.Mouse(UIM_MOUSEMOVE, 155, 45);
  s.Mouse(UIM_LBUTTONDOWN, 155, 45);
  for (int i = 0; i < 40; ++i) s.Advance(200);
  const std::vector<i32> spins = s.Spins();
  ASSERT_EQ(spins.size(), 41u);
  // Unchecked doubling would reach 2 to the power 39 at the fortieth repeat, far beyond an i32, so
  // the step is held at the limit. A wrapped step would show as a zero or negative amount in the
  // loop below.
  EXPECT_EQ(spins.back(), SPIN_STEP_LIMIT / 100 + 1);
  for (i32 v : spins) EXPECT_GT(v, 0);
}

TEST(CUISpin, PressedPicturesMayBeSmallerThanTheRestPicture) {
  // The up picture covers only the upper button (20 x 10); the down picture
  // is whole, opaque in its lower half.
  TControlScene s;
  auto rest = MakeStrip(1, 1, 20, 20);
  auto up = MakeStrip(1, 1, 20, 10, false);
  auto down = TSpinScene::HalfPicture(false);
  const TWinRect r{150, 40, 169, 59};
  auto* spin = MakeWindow<CUISpin>(s.owner, &r, WS_VISIBLE, 20, 0);
  EXPECT_EQ(spin->SetImages(nullptr, up.get(), down.get(), 0, 0), ERR_BADPARAMS);
  ASSERT_EQ(spin->SetImages(rest.get(), up.get(), down.get(), 0, 0), nullptr);
  // y 55 is row 15, below the 10-high up picture, so that picture cannot claim the press and the
  // opaque half of the down picture does.
  for (const auto& [y, want] : {std::pair<i16, i32>{45, 1}, std::pair<i16, i32>{55, -1}}) {
    s.owner->notes.clear();
    s.Mouse(UIM_MOUSEMOVE, 155, y);
    s.Mouse(UIM_LBUTTONDOWN, 155, y);
    s.Mouse(UIM_LBUTTONUP, 155, y);
    const std::vector<TNote> spins = s.owner->Only({UIM_SPIN});
    ASSERT_EQ(spins.size(), 1u) << y;
    EXPECT_EQ(static_cast<i32>(spins[0].param1), want) << y;
  }
}

TEST(CUISpin, SeeThroughPixelFromTheFirstPictureThatHasThePoint) {
  TControlScene s;
  auto rest = MakeStrip(1, 1, 20, 10);
  auto up = MakeStrip(1, 1, 20, 20, false);
  up->SetPixel(5, 15, 0x1234);
  const TWinRect r{150, 40, 169, 59};
  auto* spin = MakeWindow<CUISpin>(s.owner, &r, WS_VISIBLE, 20, 0);
  // (5, 15) lies below the rest picture: the up picture's pixel counts, and
  // is then no part of the up button.
  ASSERT_EQ(spin->SetImages(rest.get(), up.get(), nullptr, 5, 15), nullptr);
  // x 155 hits exactly the pixel (5, 15) whose colour was made see-through; its neighbour at 156
  // has another colour and belongs to the button.
  for (const auto& [x, spins] : {std::pair<i16, size_t>{155, 0}, std::pair<i16, size_t>{156, 1}}) {
    s.owner->notes.clear();
    s.Mouse(UIM_MOUSEMOVE, x, 55);
    s.Mouse(UIM_LBUTTONDOWN, x, 55);
    s.Mouse(UIM_LBUTTONUP, x, 55);
    EXPECT_EQ(s.owner->Only({UIM_SPIN}).size(), spins) << x;
  }
}

}  // namespace
