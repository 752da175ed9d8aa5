/*
 * Paints picture frames, filled backgrounds, darkening frames and image buttons onto a headless
 * desktop and reads single pixels back to see which part of a picture ended up where. The test
 * pictures give each piece or frame its own pixel value, so one probe identifies both the column
 * and the row that was drawn. Painting happens in an idle pass or an explicit repaint, which is
 * why the tests run one between changing a control and reading a pixel. Other tests check sizes,
 * styles and the notices that reach the owner.
 */
#include "zovm/ui/CUIFrame.h"

#include <gtest/gtest.h>

#include "tests/zovm/ui/ControlTestSupport.h"
#include "zovm/ui/CUIImgButton.h"

namespace {

// A 9 x 9 picture per row: corners 3 x 3 in their own values, edges and
// centre in theirs, so the nine pieces can be told apart.
u16 PiecePixel(i32 x, i32 y, i32 row) {
  const i32 column = x < 3 ? 0 : x < 6 ? 1 : 2;
  const i32 band = y < 3 ? 0 : y < 6 ? 1 : 2;
  // The nine pieces of a row count from 1 to 9 above a base of 0x100 per row, so values of
  // different rows cannot meet. The centre pixel (4, 4) of row 1 is 0x200 + 3 + 1 + 1 = 0x205.
  return static_cast<u16>(0x100 * (row + 1) + 3 * band + column + 1);
}
std::unique_ptr<CBitmap> NinePieces(i16 rows) {
  auto bmp = std::make_unique<CBitmap>();
  EXPECT_EQ(bmp->Create(9, static_cast<i16>(9 * rows), PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  for (i32 y = 0; y < 9 * rows; ++y) {
    for (i32 x = 0; x < 9; ++x) bmp->SetPixel(x, y, PiecePixel(x, y % 9, y / 9));
  }
  return bmp;
}

TEST(CUIFrame, NineSlicesStretchOverTheRect) {
  TControlScene s;
  auto picture = NinePieces(2);
  const TWinRect r{10, 10, 39, 29};  // 30 x 20
  auto* frame = MakeWindow<CUIFrame>(s.owner, &r, WS_VISIBLE, 1, 0);
  // Two rows, then the left and middle widths and the top and middle heights. The right and bottom
  // pieces get what is left of the 9 pixels, here 3 each.
  ASSERT_EQ(frame->SetImage(picture.get(), -1, -1, 2, 3, 3, 3, 3), nullptr);
  // Row 1 instead of the initial row: its values start at 0x201, so a frame still drawing row 0
  // would fail at each probe.
  frame->SetRow(1, 1);
  s.Repaint();
  struct Probe {
    i16 x, y;
    i32 px, py;  // the picture pixel expected there
  };
  const Probe probes[] = {
      {10, 10, 0, 0}, {12, 12, 2, 2},   // top-left corner once
      {39, 29, 8, 8}, {37, 27, 6, 6},   // bottom-right corner at the far corner
      {13, 10, 3, 0}, {16, 10, 3, 0},   // top edge tiled every 3 pixels
      {20, 20, 4, 4},                   // centre tiled from its own origin
      {39, 15, 8, 5},                   // right edge
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(s.PixelAt(p.x, p.y), PiecePixel(p.px, p.py, 1)) << p.x << "," << p.y;
  }
}

TEST(CUIFrame, SetImageSizesClampsAndRefuses) {
  auto tall = MakeStrip(1, 3, 30, 20);  // 30 x 60, three rows
  // An empty rect: the right and bottom edges lie one before the left and top.
  const TWinRect empty{5, 5, 4, 4};
  CUIFrame frame(nullptr, &empty, WS_VISIBLE, 1, 0);
  ASSERT_EQ(frame.SetImage(tall.get(), 0, 0, 3, 50, 10, 12, 12), nullptr);
  TWinRect r;
  frame.GetRect(&r);
  // One row of the picture is 30 x 60 / 3 = 30 x 20, and the empty rect grows to that from its
  // corner (5, 5).
  EXPECT_EQ(r, (TWinRect{5, 5, 34, 24}));
  // Splits past the picture are clamped to it.
  EXPECT_EQ(frame.GetLeftWidth(), 30);
  // The left split of 50 is cut to the full 30, which leaves nothing for the middle. Vertically 12
  // of 20 go to the top and the middle's 12 is cut to 8.
  EXPECT_EQ(frame.GetMiddleWidth(), 0);
  EXPECT_EQ(frame.GetTopHeight(), 12);
  EXPECT_EQ(frame.GetMiddleHeight(), 8);

  struct Case {
    const char* name;
    i16 rows;
    i16 left, middle;
    TErrorId want;
  };
  // A split that is too large is clamped, but a negative one is refused. With 61 rows in 60 lines
  // a row would be less than a pixel high, so that is refused too.
  const Case cases[] = {
      {"rows below 1 count as 1", 0, 1, 1, nullptr},
      {"more rows than pixels", 61, 1, 1, ERR_BADPARAMS},
      {"negative split", 1, -1, 1, ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUIFrame other(nullptr, &empty, WS_VISIBLE, 1, 0);
    EXPECT_EQ(other.SetImage(tall.get(), 0, 0, c.rows, c.left, c.middle, 1, 1), c.want);
  }
}

TEST(CUIFrame, SetRowWrapsAndRedrawsOnlyWhenAsked) {
  TControlScene s;
  auto picture = MakeStrip(1, 3, 30, 20);
  const TWinRect r{10, 10, 39, 29};
  auto* frame = MakeWindow<CUIFrame>(s.owner, &r, WS_VISIBLE, 1, 0);
  ASSERT_EQ(frame->SetImage(picture.get(), -1, -1, 3, 1, 1, 1, 1), nullptr);
  // Clears the dirty areas left by creation, so the counts below come from SetRow alone.
  s.Idle();
  // Three rows: 5 wraps to 2 and 4 to 1. Below zero it wraps from the end, so -1 gives 2, where a
  // plain C++ remainder would stay -1. The second argument decides whether the frame is marked
  // dirty.
  frame->SetRow(5, 1);
  EXPECT_EQ(frame->GetRow(), 2);
  EXPECT_EQ(s.desktop->GetDirtyCount(), 1);
  s.Idle();
  frame->SetRow(4, 0);
  EXPECT_EQ(frame->GetRow(), 1);
  EXPECT_EQ(s.desktop->GetDirtyCount(), 0);
  frame->SetRow(-1, 0);
  EXPECT_EQ(frame->GetRow(), 2);
}

TEST(CUIFrame, ClicksGoThroughToTheControlBelow) {
  TControlScene s;
  auto strip = MakeStrip(4, 1, 20, 10, false);
  const TWinRect buttonRect{40, 20, 59, 29};
  auto* button = MakeWindow<CUIButton>(s.owner, &buttonRect, WS_VISIBLE, 7, 0);
  ASSERT_EQ(button->SetBitmap(strip.get(), -1, -1, "ABCCD", 1), nullptr);
  auto picture = NinePieces(1);
  const TWinRect frameRect{30, 10, 69, 39};
  // Made after the button and covering it completely, so the frame lies in front at the clicked
  // point (45, 25).
  auto* frame = MakeWindow<CUIFrame>(s.owner, &frameRect, WS_VISIBLE, 1, 0);
  ASSERT_EQ(frame->SetImage(picture.get(), -1, -1, 1, 3, 3, 3, 3), nullptr);
  s.Mouse(UIM_MOUSEMOVE, 45, 25);
  s.Mouse(UIM_LBUTTONDOWN, 45, 25);
  s.Mouse(UIM_LBUTTONUP, 45, 25);
  // Exactly one command with the button's id 7: the frame neither swallowed the click nor sent
  // anything itself.
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}), (TNotes{{UIM_COMMAND, 7, 0}}));
  // Show, hide and to-front by message.
  s.desktop->SendMessage(frame, UIM_FRAME_HIDE, 0, 0, 0);
  EXPECT_FALSE(frame->HasStyle(WS_VISIBLE));
  s.desktop->SendMessage(frame, UIM_FRAME_SHOW, 0, 0, 0);
  EXPECT_TRUE(frame->HasStyle(WS_VISIBLE));
  // Sent to the back first, otherwise the to-front message would have nothing to change. The first
  // child is the one in front.
  s.owner->SendChildToBack(frame, 0);
  s.desktop->SendMessage(frame, UIM_FRAME_TOFRONT, 0, 0, 0);
  EXPECT_EQ(s.owner->GetFirstChild(), frame);
}

TEST(CUIBkgnd, FillsAndFramesOrStaysTransparent) {
  TControlScene s;
  const TWinRect under{0, 0, 199, 99};
  auto* below = MakeWindow<CUIBkgnd>(s.owner, &under, WS_VISIBLE, 1, 0);
  const u32 grey = 0x808080;
  // A null pointer means that part is not drawn. With a fill the control covers its whole rect and
  // is not transparent.
  below->SetColors(&grey, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(below->HasStyle(WS_TRANSPARENT));

  // Only outer1: one colour on all four sides, no fill.
  const TWinRect r{10, 10, 29, 19};
  auto* border = MakeWindow<CUIBkgnd>(s.owner, &r, WS_VISIBLE, 2, 0);
  const u32 red = 0xFF0000;
  // Without a fill the inside has to show what lies below, so SetColors turns WS_TRANSPARENT on.
  border->SetColors(nullptr, &red, nullptr, nullptr, nullptr);
  EXPECT_TRUE(border->HasStyle(WS_TRANSPARENT));

  // Fill, a two-colour outer and an inner border.
  const TWinRect r2{50, 10, 69, 29};
  auto* full = MakeWindow<CUIBkgnd>(s.owner, &r2, WS_VISIBLE, 3, 0);
  const u32 fill = 0x0000FF, light = 0xFFFFFF, dark = 0x000000, inner = 0x00FF00;
  // The first outer colour goes to the top left and the second to the bottom right. The inner
  // border has no second colour, so its one colour is used on both sides, one pixel further in.
  full->SetColors(&fill, &light, &dark, &inner, nullptr);
  s.Idle();
  const u32 R = Pixel555(255, 0, 0);
  EXPECT_EQ(s.PixelAt(10, 10), R);
  EXPECT_EQ(s.PixelAt(29, 19), R);
  EXPECT_EQ(s.PixelAt(10, 19), R);
  EXPECT_EQ(s.PixelAt(15, 15), Pixel555(128, 128, 128));  // the window below shows
  EXPECT_EQ(s.PixelAt(50, 10), Pixel555(255, 255, 255));
  EXPECT_EQ(s.PixelAt(69, 29), 0u);
  EXPECT_EQ(s.PixelAt(51, 11), Pixel555(0, 255, 0));
  EXPECT_EQ(s.PixelAt(68, 28), Pixel555(0, 255, 0));
  EXPECT_EQ(s.PixelAt(60, 20), Pixel555(0, 0, 255));
}

TEST(CUIDarkFrame, HalvesFiveFiveFiveAndLeavesOtherSurfaces) {
  TControlScene s;
  const TWinRect under{0, 0, 199, 99};
  auto* white = MakeWindow<CUIBkgnd>(s.owner, &under, WS_VISIBLE, 1, 0);
  const u32 rgb = 0xFFFFFF;
  white->SetColors(&rgb, nullptr, nullptr, nullptr, nullptr);
  const TWinRect r{20, 20, 39, 39};
  auto* dark = MakeWindow<CUIDarkFrame>(s.owner, &r, WS_VISIBLE, 2, 0);
  EXPECT_TRUE(dark->HasStyle(WS_TRANSPARENT));
  EXPECT_TRUE(dark->HitTest(TWinPoint{25, 25}));  // unlike a frame, it takes the mouse
  s.Repaint();
  // Each 5-bit channel is halved, 31 to 15, so white 0x7FFF becomes 0x3DEF. The neighbours at
  // columns 19 and 40 lie just outside the rect and stay white.
  EXPECT_EQ(s.PixelAt(25, 25), 0x3DEFu);
  EXPECT_EQ(s.PixelAt(19, 25), 0x7FFFu);
  EXPECT_EQ(s.PixelAt(40, 25), 0x7FFFu);

  CBitmap surface565;
  ASSERT_EQ(surface565.Create(50, 50, PIXEL_565, nullptr, ROW_TOP_DOWN, 0), nullptr);
  surface565.SetPixel(25, 25, 0xFFFF);
  CMemoryDC dc(&surface565);
  // Painted straight onto a 565 surface, where the halving does not apply and the pixel must keep
  // its value.
  dark->Paint(&dc, r);
  EXPECT_EQ(surface565.GetPixel(25, 25), 0xFFFFu);
}

// --- CUIImgButton ---

struct TImgButtonScene : TControlScene {
  // A 3-column, `rows`-row bitmap image of 20 x 10 frames at (40, 20).
  explicit TImgButtonScene(const char* letters, i32 rows = 1, u32 buttonStyle = WS_VISIBLE) {
    auto image = std::make_unique<CBitmapImage>();
    // release() hands the strip over; the scene no longer deletes it.
    EXPECT_EQ(image->SetBitmap(MakeStrip(3, static_cast<i16>(rows), 20, 10, false).release(), 3, rows, 1), nullptr);
    const TWinRect r{40, 20, 59, 29};
    button = MakeWindow<CUIImgButton>(owner, &r, buttonStyle, 7, 0);
    EXPECT_EQ(button->SetImage(std::move(image), letters), nullptr);
    Repaint();
  }
  // Reads the middle of the button at (40, 20)-(59, 29), as last painted.
  u32 Shown() { return PixelAt(50, 25); }
  CUIImgButton* button = nullptr;
};

TEST(CUIImgButton, FrameLettersChooseTheColumnOfEachState) {
  struct Case {
    const char* letters;
    u32 normal, hover, pressed, disabledPressed;
  };
  // Letters count columns from A, digits from 1. In AABBC the fifth letter is the disabled state,
  // column 2. The string 12 names just the normal and hover states, and the states after it fall
  // back to column 0.
  const Case cases[] = {
      {"AABBC", FramePixel(0, 0), FramePixel(0, 0), FramePixel(1, 0), FramePixel(2, 0)},
      {"12", FramePixel(0, 0), FramePixel(1, 0), FramePixel(0, 0), FramePixel(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    TImgButtonScene s(c.letters);
    EXPECT_EQ(s.Shown(), c.normal);
    s.Mouse(UIM_MOUSEMOVE, 45, 25);
    EXPECT_EQ(s.Shown(), c.hover);
    s.Mouse(UIM_LBUTTONDOWN, 45, 25);
    EXPECT_EQ(s.Shown(), c.pressed);
    // Disabled while pressed: the disabled column all the same.
    s.button->ModifyStyle(UIS_DISABLED, 0, 1);
    s.Idle();
    // Disabling leaves the state at pressed; the disabled column is picked from the style.
    EXPECT_EQ(s.button->GetState(), BUTTON_PRESSED);
    EXPECT_EQ(s.Shown(), c.disabledPressed);
  }
}

TEST(CUIImgButton, ImageRowsAreTheCheckStates) {
  TImgButtonScene s("ABC", 3, WS_VISIBLE | BS_TOGGLE);
  EXPECT_EQ(s.button->GetCheckStates(), 3);
  EXPECT_EQ(s.button->GetFrameWidth(), 20);
  // Check values wrap at the number of image rows: 4 % 3 = 1.
  s.button->SetCheck(4, 1);
  s.Idle();
  EXPECT_EQ(s.Shown(), FramePixel(0, 1));
  // A click toggles on to row 2 and sends the command with it.
  s.Mouse(UIM_MOUSEMOVE, 45, 25);
  s.Mouse(UIM_LBUTTONDOWN, 45, 25);
  s.Mouse(UIM_LBUTTONUP, 45, 25);
  EXPECT_EQ(s.owner->Only({UIM_COMMAND}), (TNotes{{UIM_COMMAND, 7, 2}}));
  // The mouse is still over the button after the release, so the second letter, B, selects column
  // 1 in row 2.
  EXPECT_EQ(s.Shown(), FramePixel(1, 2));
}

TEST(CUIImgButton, TextIsCentredAtTheFirstPaintOnly) {
  TControlScene s;
  auto background = std::make_unique<CButtonImage>();
  background->Init(40, 20, 1, 1);
  auto text = std::make_unique<CTextImage>();
  // Ownership moves into the button below; this bare pointer is good for as long as the button
  // keeps the image.
  CTextImage* textImage = text.get();
  text->Init("", nullptr, std::move(background));
  const TWinRect r{10, 10, 49, 29};
  auto* button = MakeWindow<CUIImgButton>(s.owner, &r, WS_VISIBLE | BS_AUTOTEXTOFFSET, 1, 0);
  ASSERT_EQ(button->SetImage(std::move(text), "A"), nullptr);
  EXPECT_FALSE(button->HasStyle(WS_TRANSPARENT));  // a bevel has no see-through colour
  s.Repaint();
  // No font: the text counts 0 x 0 and sits in the middle.
  ASSERT_NE(textImage->GetFrameText(), nullptr);
  // Half of the 40 x 20 background, since the text adds no size of its own.
  EXPECT_EQ(textImage->GetFrameText()->x, 20);
  EXPECT_EQ(textImage->GetFrameText()->y, 10);
  // The first paint drops the style after centring, so the position set next survives the second
  // paint.
  EXPECT_FALSE(button->HasStyle(BS_AUTOTEXTOFFSET));
  textImage->SetFrameText(3, 4, TImageColour{});
  s.Repaint();
  EXPECT_EQ(textImage->GetFrameText()->x, 3);
}

TEST(CUIImgButton, SetImageRefusesBadLettersAndKeepsTheOldImage) {
  TImgButtonScene s("ABC");
  CImage* old = s.button->GetImage();
  // The question mark names no column, so the call fails and the button goes on with the image it
  // had.
  EXPECT_EQ(s.button->SetImage(std::make_unique<CButtonImage>(), "A?"), ERR_BADPARAMS);
  EXPECT_EQ(s.button->GetImage(), old);
  // A transparent image makes the button transparent.
  auto image = std::make_unique<CBitmapImage>();
  ASSERT_EQ(image->SetBitmap(MakeStrip(1, 1, 20, 10).release(), 1, 1, 1), nullptr);
  // Setting a transparent colour is what makes this image see-through; SetImage copies that into
  // the button's style.
  ASSERT_EQ(image->SetProperty(IMAGE_PROP_TRANSPARENT, MAGENTA_555), nullptr);
  ASSERT_EQ(s.button->SetImage(std::move(image), "A"), nullptr);
  EXPECT_TRUE(s.button->HasStyle(WS_TRANSPARENT));
}

}  // namespace
