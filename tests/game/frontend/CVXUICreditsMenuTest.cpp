/*
 * Tests the credits page and the helpers under it, which compute the scroll speed, decode UTF-16
 * text, parse points and build section names. The helpers are checked with tables of inputs and
 * results. The page itself runs in a frame over the linked menu content, with a credits text and
 * pictures written by the fixture. Scrolling and picture timers are driven by Run with chosen
 * times, so the expected positions depend on the exact milliseconds passed. The fixture sets up
 * its caches before a page is shown and ends the frame before it removes them.
 */
#include "game/frontend/CVXUICreditsMenu.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIMainMenu.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

TEST(CreditsSpeed, PixelsASecondGiveTheStepAndItsPixels) {
  struct Case {
    i32 pixPerSec;
    TCreditsSpeed want;
  };
  // The results fit a speed held to 1 to 800, a step of 1000 / speed ms held to 25 to 500, and
  // speed x step / 1000 pixels, cut to a whole number and at least 1. At 100 the step of 10 ms is
  // raised to 25, and 100 x 25 / 1000 = 2.5 becomes 2 pixels.
  const Case cases[] = {
      {0, {500, 1, 1}},      // taken as 1: 500 ms steps of 1 pixel
      {-7, {500, 1, 1}},
      {1, {500, 1, 1}},
      {30, {33, 30, 1}},     // 33 ms steps; the computed 0 pixels raised to 1
      {100, {25, 100, 2}},
      {800, {25, 800, 20}},  // 25 ms steps of 20 pixels
      {5000, {25, 800, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixPerSec);
    const TCreditsSpeed got = CreditsSpeed(c.pixPerSec);
    EXPECT_EQ(got.stepInterval, c.want.stepInterval);
    EXPECT_EQ(got.pixelsPerSecond, c.want.pixelsPerSecond);
    EXPECT_EQ(got.pixelsPerStep, c.want.pixelsPerStep);
  }
}

TEST(CreditsText, BrokenUtf16EndsWhereItBreaks) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    std::u16string want;
  };
  // Units are stored low byte first: 0x3D, 0xD8 is the high surrogate D83D and 0x00, 0xDE the low
  // surrogate DE00, together U+1F600. In the broken cases the text before the break is kept and
  // the "b" after it is dropped, not skipped to.
  const Case cases[] = {
      {"with a byte-order mark", {0xFF, 0xFE, 'A', 0, 0xE4, 0}, u"A\u00E4"},
      {"without one", {'H', 0, 'i', 0}, u"Hi"},
      {"a pair kept", {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0}, u"a\U0001F600b"},
      {"a lone high surrogate", {'a', 0, 0x3D, 0xD8, 'b', 0}, u"a"},
      {"a high surrogate last", {'a', 0, 0x3D, 0xD8}, u"a"},
      {"a lone low surrogate", {'a', 0, 0x00, 0xDE, 'b', 0}, u"a"},
      {"an odd last byte", {'a', 0, 'b'}, u"a"},
      {"a zero unit", {'a', 0, 0, 0, 'b', 0}, u"a"},
      {"empty", {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreditsTextFromUtf16(c.bytes.data(), static_cast<u32>(c.bytes.size())), c.want);
  }
}

TEST(CreditsWords, TransparentPointsAndSectionNames) {
  struct Case {
    const char* text;
    bool ok;
    TWinPoint want;
  };
  // Blanks and tabs around the numbers are accepted, but there must be exactly two numbers. A
  // value too large for a 16-bit coordinate is held at the limit, so 99999 becomes 32767.
  const Case cases[] = {
      {"0, 0", true, {0, 0}},   {" 12 ,\t7 ", true, {12, 7}}, {"-3,99999", true, {-3, 32767}},
      {"5", false, {}},         {"5,", false, {}},            {",5", false, {}},
      {"1,2,3", false, {}},     {"a,b", false, {}},           {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Differs from each expected point, so a call that reports success without writing the point
    // is caught.
    TWinPoint point{-1, -1};
    EXPECT_EQ(ParseCreditsPoint(c.text, point), c.ok);
    if (c.ok) {
      EXPECT_EQ(point, c.want);
    }
  }
  EXPECT_EQ(CreditsPictureSection("owl"), "IMG_owl");
  const std::string longWord(600, 'w');
  // The prefix takes 4 characters of the limit, so the whole section name is CREDITS_WORD_LIMIT
  // characters long and the rest of the 600 is cut.
  EXPECT_EQ(CreditsPictureSection(longWord.c_str()), "IMG_" + std::string(CREDITS_WORD_LIMIT - 4, 'w'));
}

// The credits page over the shipped template, with a credits text of its own
// and small pictures for the template's words.
class CreditsMenuTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    LinkMenuContent(dir.Path());
    CreateTextShadeCache();
    cache = std::make_unique<TResourceCacheScope>();
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"Credit line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r\n";
    // The byte-order mark for little-endian UTF-16; the loop below writes each unit low byte first
    // to match it.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    dir.Write("CurrentLang/credits.txt", bytes);
    std::filesystem::create_directories("data/credits");
    MakePicture("data/credits/owl.bmp", 20, 10);
    MakePicture("data/credits/ship.bmp", 30, 16);
  }
  void TearDown() override {
    // The frame goes first, while the caches its page was built with still exist; then the caches
    // are removed in the reverse order of SetUp.
    EndFrame();
    cache.reset();
    DestroyTextShadeCache();
    FrontEndTest::TearDown();
  }
  static void MakePicture(const char* path, i16 width, i16 height) {
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(width, height, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    ASSERT_EQ(SaveBmp(path, &bitmap), nullptr);
  }
  // Returns null when the page was replaced during Run. The cast is made only once the frame's
  // current menu has proved to be this very page.
  CVXUICreditsMenu* ShowCredits() {
    MakeFrame();
    CVXUIMenu* page = StartCreditsMenu();
    frame->ShowMenu(page);
    Run();
    return frame->GetCurrentMenu() == page ? static_cast<CVXUICreditsMenu*>(page) : nullptr;
  }
  static i16 TextTop(CVXUICreditsMenu& page) {
    TWinRect r;
    page.GetCreditsText()->GetRect(&r);
    return r.top;
  }
  // Return is handed to the page itself with UI_PASSED_UP set, not to the input. The ASSERT leaves
  // just this helper when it fails, not the calling test.
  static void Type(CVXUICreditsMenu& page, const char* word) {
    ASSERT_EQ(page.GetWordInput()->SetText(word, 0), nullptr);
    page.OnKey(UIM_KEYDOWN | UI_PASSED_UP, VKEY_RETURN, 0);
  }

  std::unique_ptr<TResourceCacheScope> cache;
};

TEST_F(CreditsMenuTest, TheTextScrollsUpAtItsSpeedAndAClickPausesIt) {
  CVXUICreditsMenu* page = ShowCredits();
  ASSERT_NE(page, nullptr);
  // "PixPerSec" 30: one pixel every 33 ms, after a first step of 100 ms.
  EXPECT_EQ(page->GetSpeed().stepInterval, 33);
  EXPECT_EQ(page->GetSpeed().pixelsPerStep, 1);
  TWinRect clip;
  page->GetClipWindow()->GetRect(&clip);
  EXPECT_EQ(TextTop(*page), clip.bottom - 1);
  EXPECT_TRUE(page->GetClipWindow()->IsChild(page->GetCreditsText()));
  EXPECT_GT(page->GetCreditsText()->GetLineCount(), 30);
  Run(100);
  EXPECT_EQ(TextTop(*page), clip.bottom - 2);
  // Each Run delivers one step of one pixel, so ten of them take the top from bottom - 2 to bottom
  // - 12.
  for (int i = 0; i < 10; ++i) Run(33);
  EXPECT_EQ(TextTop(*page), clip.bottom - 12);
  // A click inside the window pauses: the text stays and the step count too.
  const TWinPoint inside{static_cast<i16>(clip.left + 5), static_cast<i16>(clip.top + 5)};
  page->GetClipWindow()->OnMouse(UIM_LBUTTONDOWN, &inside);
  EXPECT_TRUE(page->IsPaused());
  Run(33);  // the step already queued runs and stays where it is
  const i32 step = page->GetLastStep();
  for (int i = 0; i < 10; ++i) Run(33);
  EXPECT_EQ(TextTop(*page), clip.bottom - 12);
  EXPECT_EQ(page->GetLastStep(), step);
  page->GetClipWindow()->OnMouse(UIM_LBUTTONDOWN, &inside);
  EXPECT_FALSE(page->IsPaused());
  Run(33);
  // One pixel on from where it stood: the 363 ms spent paused are not caught up.
  EXPECT_EQ(TextTop(*page), clip.bottom - 13);
}

TEST_F(CreditsMenuTest, AWordShowsItsPictureForThirtySeconds) {
  CVXUICreditsMenu* page = ShowCredits();
  ASSERT_NE(page, nullptr);
  CVXCreditsPicture* picture = page->GetPictureWindow();
  Type(*page, "owl");
  ASSERT_NE(picture->GetPicture(), nullptr);
  EXPECT_EQ(picture->GetPicture()->GetWidth(), 20);
  EXPECT_EQ(picture->GetTransparentPoint(), (TWinPoint{0, 0}));
  EXPECT_EQ(ControlText(*page, CREDITS_WORD), "");
  // A newer word at 20 s: the first picture's timer comes late and is ignored.
  Run(20000);
  Type(*page, "ship");
  EXPECT_EQ(picture->GetPicture()->GetWidth(), 30);
  // The two pictures have different points, so one left over from "owl" would show here.
  EXPECT_EQ(picture->GetTransparentPoint(), (TWinPoint{-1, -1}));
  // This makes 30 s since "owl", whose timer is now due, but only 10 s since "ship", which has to
  // stay. The 20 s after it complete the 30 s of "ship".
  Run(10000);
  ASSERT_NE(picture->GetPicture(), nullptr);
  Run(20000);
  EXPECT_EQ(picture->GetPicture(), nullptr);
  // A word without a section shows nothing and removes what was shown.
  Type(*page, "ship");
  ASSERT_NE(picture->GetPicture(), nullptr);
  Type(*page, "nothing");
  EXPECT_EQ(picture->GetPicture(), nullptr);
}

TEST_F(CreditsMenuTest, EscapeAndTheBackButtonReturnToTheMainMenu) {
  // Each way out gets a frame and a page of its own, since the first one replaces the page.
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "escape" : "back button");
    CVXUICreditsMenu* page = ShowCredits();
    ASSERT_NE(page, nullptr);
    if (escape) {
      page->OnKey(UIM_KEYDOWN | UI_PASSED_UP, VKEY_ESCAPE, 0);
    } else {
      (void)page->SendMessage(page, UIM_COMMAND, CREDITS_BACK, 0, 0);
    }
    Run();
    EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
    EndFrame();
  }
}

TEST_F(CreditsMenuTest, WithoutItsTextThePageGivesWayToTheMainMenu) {
  std::filesystem::remove("CurrentLang/credits.txt");
  // The returned pointer is not used, because the page is expected to be replaced; the frame is
  // asked for its current menu instead.
  ShowCredits();
  Run();
  EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
}

}  // namespace
