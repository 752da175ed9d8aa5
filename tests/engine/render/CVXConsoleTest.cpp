/*
 * Tests the text lines shown over the view, from wrapping and storing a message to scrolling and
 * drawing it, and a band that darkens the pixels under it. WrapLine is tested alone first; the
 * console tests then print messages and read back the lines. The wrap width depends on the
 * desktop's rect, so a test sets the display before it builds a console. Lines take their screen
 * place from the view rect, and the scroll timer runs on a clock that the test advances by hand.
 */
#include "engine/render/CVXConsole.h"

#include <string>
#include <vector>

#include "engine/render/ViewServices.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/render/VisibleFixture.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"

namespace visible_test {
namespace {

using render_test::CFixedFont;

// An INI file read from text.
void ReadIni(CHashIni& ini, const char* text) {
  // The file works on this copy, which is declared first and so outlives it. ASSERT_EQ needs a
  // void function and on failure leaves only this helper, not the test that called it.
  std::string copy(text);
  CBufFile file(copy.data(), static_cast<u32>(copy.size()));
  ASSERT_EQ(ini.Read(&file), nullptr);
}

std::u16string U16(const char* ascii) {
  std::u16string s;
  // The step through u8 keeps a byte of 0x80 or more from being sign-extended where char is
  // signed.
  for (const char* p = ascii; *p; ++p) s.push_back(static_cast<char16_t>(static_cast<u8>(*p)));
  return s;
}

TEST(ConsoleWrap, CutsAtBreaksBlanksAndTheWidth) {
  const CFixedFont font;
  struct Case {
    const char* name;
    std::u16string text;
    i32 maxChars;
    i32 width;
    // Characters taken from the text, line break included, so the rest of the message starts at
    // this index.
    i32 consumed;
    // Characters to draw, without the line break. A blank at which the line wraps still counts, as
    // the 6 for "hello " shows.
    i32 shown;
  };
  const std::u16string ideographic = u"ab\u3000cdefgh";
  // Without a blank the cut falls one character before the last that fits. At width 40, 'f' (index
  // 5, edge 48) is the first to pass the limit, and the line takes 4 characters, not 5. The result
  // never drops to 0 for text that is not empty, or a caller that loops over the rest would not
  // get on.
  const Case cases[] = {
      {"CR LF ends the line and is consumed", U16("a\r\nb"), 255, 1000, 3, 1},
      {"LF CR counts as one break too", U16("a\n\rb"), 255, 1000, 3, 1},
      {"a lone LF", U16("a\nb"), 255, 1000, 2, 1},
      {"a lone CR", U16("a\rb"), 255, 1000, 2, 1},
      {"a leading break gives an empty line", U16("\nb"), 255, 1000, 1, 0},
      {"everything fits", U16("abc"), 255, 1000, 3, 3},
      // Right edges 8, 16, ...: 'o' of "world" (index 7, edge 64) passes 56;
      // the line breaks after the blank before it.
      {"break after the last blank", U16("hello world"), 255, 56, 6, 6},
      {"a word wider than the line breaks without a blank", U16("abcdefghij"), 255, 40, 4, 4},
      {"the ideographic space is a blank", ideographic, 255, 40, 3, 3},
      {"narrower than one character still takes one", U16("abc"), 255, 4, 1, 1},
      {"at most maxChars", std::u16string(300, u'a'), 255, 100000, 255, 255},
      {"empty text", U16(""), 255, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVXWrappedLine got = WrapLine(c.text.c_str(), -1, c.maxChars, c.width, &font);
    EXPECT_EQ(got.consumed, c.consumed);
    EXPECT_EQ(got.shown, c.shown);
  }
  // An explicit length stops before the terminator.
  const std::u16string text = U16("abc\ndef");
  // Length 2 ends the text inside the first line; with length 4 the LF is the last character and
  // is still consumed as a break.
  EXPECT_EQ(WrapLine(text.c_str(), 2, 255, 1000, &font).consumed, 2);
  EXPECT_EQ(WrapLine(text.c_str(), 4, 255, 1000, &font).consumed, 4);
}

class ConsoleTest : public VisibleTest {
 public:
  // The texts of the used lines.
  static std::vector<std::string> Texts(CVXConsole& console) {
    std::vector<std::string> out;
    for (i32 i = 0; i < console.GetUsedLines(); ++i) out.push_back(console.GetLine(i).GetText());
    return out;
  }

  // The display is the desktop's rect, which a test sets as a resized window would.
  struct TDisplay {
    TDisplay() { g_Desktop = &desktop; }
    ~TDisplay() { g_Desktop = previous; }
    TDisplay(const TDisplay&) = delete;
    TDisplay& operator=(const TDisplay&) = delete;
    void Set(const TRect& r) { desktop.SetRect(TWinRect().Set(r.left, r.top, r.right, r.bottom), 0, 0); }
    // Declared before desktop, so the old pointer is saved before the new desktop is constructed
    // and before the constructor's body replaces the global. The destructor puts it back for the
    // tests that follow.
    CDesktop* previous = g_Desktop;
    CDesktop desktop{nullptr};
  };

  CFixedFont font;
  TDisplay display;
};

TEST_F(ConsoleTest, LineKeepsWholeCharactersUpTo255Bytes) {
  CVXConsoleLine line(0, 0, &font, CONSOLE_ALIGN_LEFT);
  struct Case {
    const char* name;
    std::string text;
    size_t bytes;
    i32 chars;
  };
  const std::string e2 = "\xC3\xA9";      // 2 bytes
  const std::string e3 = "\xE2\x82\xAC";  // 3 bytes
  // The text ends at the last character that fits whole, and nothing behind it is taken: 253 + 3 =
  // 256 bytes is one too many, so the 3-byte character goes and the y after it goes too, though it
  // alone would fit.
  const Case cases[] = {
      {"300 ASCII bytes", std::string(300, 'x'), 255, 255},
      {"a 2-byte character across the limit", std::string(254, 'x') + e2, 254, 254},
      {"a 3-byte character across the limit", std::string(253, 'x') + e3 + "y", 253, 253},
      {"a 3-byte character ending on the limit", std::string(252, 'x') + e3 + "y", 255, 253},
      {"short multi-byte text", e2 + e3 + "z", 6, 3},
      {"empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.SetText(c.text.c_str());
    EXPECT_EQ(std::string(line.GetText()), c.text.substr(0, c.bytes));
    EXPECT_EQ(line.GetCharCount(), c.chars);
    // The outline adds one pixel on either side of the text, so an empty line is still 2 wide.
    EXPECT_EQ(line.GetWidth(), c.chars * CFixedFont::ADVANCE + 2);
  }
  CVXConsoleLine fontless(0, 0, nullptr, CONSOLE_ALIGN_LEFT);
  fontless.SetText("abc");
  EXPECT_EQ(fontless.GetWidth(), 0);
}

TEST_F(ConsoleTest, LinesSitRelativeToTheViewAndFollowIt) {
  manager->SetViewRect({100, 48, 739, 527});
  struct Case {
    i32 align;
    i32 left;
  };
  // "abc": width 3 * 8 + 2 = 26; line height 12 + 2 = 14.
  const Case cases[] = {{CONSOLE_ALIGN_LEFT, 100 + 20 - 1}, {CONSOLE_ALIGN_RIGHT, 100 + 20 - 1 - 26},
                        {CONSOLE_ALIGN_CENTRE, 100 + 20 - 1 - 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    CVXConsoleLine line(20, 30, &font, c.align);
    line.SetText("abc");
    // The rect includes its right and bottom edges and starts one pixel up-left of the pen, to
    // hold the outline. It is two line heights tall: from 77 to 104 are 28 rows.
    EXPECT_EQ(line.GetRect(), (TRect{c.left, 48 + 30 - 1, c.left + 26 - 1, 48 + 30 + 2 * 14 - 2}));
    // The screen position is the anchor, the same for all three alignments; only the rect shifts
    // with the text's width.
    EXPECT_EQ(line.GetScreenPos(), (TPoint{120, 78}));
    // The view moves: the line stays where it was in the window.
    manager->SetViewRect({200, 48, 839, 527});
    EXPECT_EQ(line.GetScreenPos(), (TPoint{220, 78}));
    EXPECT_EQ(line.GetRect().left, c.left + 100);
    // Back to the first view, because the next case computes its rect from a left edge of 100.
    manager->SetViewRect({100, 48, 739, 527});
  }
}

TEST_F(ConsoleTest, PrintWrapsScrollsAndCuts) {
  struct Case {
    const char* name;
    TRect display;
    i32 lineCount;
    std::vector<std::string> messages;
    std::vector<std::string> lines;
  };
  const TRect wide{0, 0, 4095, 767};  // wraps at 2730 pixels: never by width here
  const TRect normal{0, 0, 1023, 767};  // 682 pixels: 85 characters, broken before the 85th
  // In the normal display 300 characters give 84 + 84 + 84 + 48, so a console of three lines loses
  // the first 84.
  const Case cases[] = {
      {"300 bytes fill a line with 255 characters", wide, 4, {std::string(300, 'a')},
       {std::string(255, 'a'), std::string(45, 'a')}},
      {"wrapped by width first", normal, 4, {std::string(300, 'a')},
       {std::string(84, 'a'), std::string(84, 'a'), std::string(84, 'a'), std::string(48, 'a')}},
      {"the oldest lines scroll away", normal, 3, {std::string(300, 'a')},
       {std::string(84, 'a'), std::string(84, 'a'), std::string(48, 'a')}},
      {"CR LF gives two lines", wide, 4, {"a\r\nb"}, {"a", "b"}},
      {"with one line each message replaces the last", wide, 1, {"first", "second", "third"}, {"third"}},
      {"messages append at the bottom", wide, 3, {"one", "two"}, {"one", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the console is built and printed to, so that this case's width applies: two
    // thirds of the display, 1024 * 2 / 3 = 682.
    display.Set(c.display);
    CVXConsole console(&font, 8, 8, c.lineCount, &RealTime());
    for (const std::string& m : c.messages) console.Print(m.c_str());
    EXPECT_EQ(Texts(console), c.lines);
  }
  // Printf formats into 1023 bytes at most.
  display.Set(wide);
  CVXConsole console(&font, 8, 8, 8, &RealTime());
  // 1023 bytes wrap into 4 * 255 + 3, which is five of the eight lines, so nothing scrolls away
  // and the sum counts the whole message. The cut falls among the b's, and "-7" is lost.
  console.Printf("%s-%d", std::string(2000, 'b').c_str(), 7);
  size_t total = 0;
  for (const std::string& t : Texts(console)) total += t.size();
  EXPECT_EQ(total, 1023u);
  console.Clear();
  EXPECT_EQ(console.GetUsedLines(), 0);
  EXPECT_STREQ(console.GetLine(0).GetText(), "");
}

TEST_F(ConsoleTest, TheTimerKeepsTheLastLines) {
  TVXConsoleConstants constants;
  constants.scroll = 1;
  constants.scrollTime = 100;
  // The number of lines the timer leaves standing.
  constants.noScrolledLines = 2;
  CVXConsole console(&font, 8, 8, 4, &RealTime(), constants);
  console.Start();
  // All four are printed at time 0, so the wait after the last one ends at 100.
  for (const char* m : {"1", "2", "3", "4"}) console.Print(m);
  // Each message restarts the wait: nothing scrolls before it is over.
  (void)timers->AdvanceTo(99);
  EXPECT_EQ(console.GetUsedLines(), 4);
  (void)timers->AdvanceTo(100);
  EXPECT_EQ(Texts(console), (std::vector<std::string>{"2", "3", "4"}));
  (void)timers->AdvanceTo(1000);
  // One line goes per pass; once two are left, the later passes take none.
  EXPECT_EQ(Texts(console), (std::vector<std::string>{"3", "4"}));
  EXPECT_NE(console.FindThread(CONSOLE_SCROLL_THREAD_ID), nullptr) << "the timer goes on";

  // A scroll time of 0 still advances (no endless pass).
  constants.scrollTime = 0;
  constants.noScrolledLines = 0;
  CVXConsole quick(&font, 8, 8, 2, &RealTime(), constants);
  quick.Start();
  // Printed at time 1000 with no lines to keep, so the text has to be gone one tick later.
  quick.Print("x");
  (void)timers->AdvanceTo(1001);
  EXPECT_EQ(quick.GetUsedLines(), 0);
}

TEST_F(ConsoleTest, ConstantsComeFromGamePlay) {
  CHashIni ini(8, 32);
  ReadIni(ini, "[GamePlay]\r\nConsoleScroll=1\r\nConsoleScrollTime=250\r\n");
  TVXConsoleConstants values;
  values.noScrolledLines = 3;
  LoadConsoleConstants(ini, values);
  EXPECT_EQ(values.scroll, 1);
  EXPECT_EQ(values.scrollTime, 250);
  EXPECT_EQ(values.noScrolledLines, 3) << "a missing key keeps its value";
}

TEST_F(ConsoleTest, DrawsOutlinedTextAndHidesWithTheConsole) {
  auto bitmap = render_test::MakeBitmap(64, 40, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  // Neither white nor black, so untouched pixels can be told from the text and its outline.
  const u32 ground = 0x1234;
  dc.FillRect({0, 0, 63, 39}, ground);
  display.Set({0, 0, 1023, 767});
  CVXConsole console(&font, 10, 10, 2, &RealTime());
  console.Print("a\nb");  // one line per piece: "a", then "b"
  TVXZBinEntry& entry = console.GetLine(0).GetEntry();
  console.GetLine(0).Draw(dc, entry);
  // White at the pen, black one pixel up-left (the outline's second copy).
  EXPECT_EQ(bitmap->GetPixel(10, 10), 0x7FFFu);
  EXPECT_EQ(bitmap->GetPixel(15, 19), 0x7FFFu);
  EXPECT_EQ(bitmap->GetPixel(9, 9), 0u);
  EXPECT_EQ(bitmap->GetPixel(16, 20), 0u) << "the shadow copy one pixel down-right";
  EXPECT_EQ(bitmap->GetPixel(30, 10), ground);

  dc.FillRect({0, 0, 63, 39}, ground);
  // Even a direct call of Draw must leave the refilled ground alone while the console is hidden.
  console.SetShown(false);
  console.GetLine(0).Draw(dc, entry);
  EXPECT_EQ(bitmap->GetPixel(10, 10), ground);

  // The zoom map's copy: at the line's place in the view plus the offset.
  console.DrawAt(dc, {20, 0});
  EXPECT_EQ(bitmap->GetPixel(30, 10), 0x7FFFu);
}

TEST_F(ConsoleTest, DarkBandHalvesItsClippedPixels) {
  manager->SetViewRect({0, 0, 639, 479});
  auto bitmap = render_test::MakeBitmap(32, 16, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  dc.FillRect({0, 0, 31, 15}, 0x7FFF);
  CVXDarkRect band({4, 2, 40, 5});  // reaches past the surface on the right
  TVXZBinEntry unused;
  band.Draw(dc, unused);
  // Each channel is halved and rounded down: 31 becomes 15, and 15 in all three channels is
  // 0x3DEF.
  EXPECT_EQ(bitmap->GetPixel(4, 2), 0x3DEFu);
  EXPECT_EQ(bitmap->GetPixel(31, 5), 0x3DEFu);
  EXPECT_EQ(bitmap->GetPixel(3, 2), 0x7FFFu);
  EXPECT_EQ(bitmap->GetPixel(4, 6), 0x7FFFu);
  // Clipping limits only the drawing; the stored rect keeps its right edge of 40.
  EXPECT_EQ(band.GetRect(), (TRect{4, 2, 40, 5}));

  // From the help-text settings: the window's width, ending 80 above its bottom.
  CHashIni ini(8, 32);
  ReadIni(ini, "[HelpText]\r\nDarkRect=1\r\nDarkH=30\r\n");
  std::unique_ptr<CVXDarkRect> help = MakeHelpTextDarkRect(ini, {0, 0, 639, 479});
  ASSERT_NE(help, nullptr);
  // The bottom is 479 - 80 = 399 and counts as a row, so 30 rows start at 399 - 29 = 370.
  EXPECT_EQ(help->GetRect(), (TRect{0, 479 - 80 - 29, 639, 479 - 80}));
  // Heights at the ends of the file's range: the band stops at the window's
  // top, or stays empty.
  struct TCase {
    const char* height;
    TRect want;
  };
  // The top is 399 - (height - 1), but at least 0. A height of 0 gives top 400, one below the
  // bottom, which is the empty rect, and a negative height gives the same. The smallest i32 minus
  // 1 does not fit in 32 bits, so this case also covers the arithmetic.
  const TCase cases[] = {
      {"2147483647", {0, 0, 639, 399}},
      {"-2147483648", {0, 400, 639, 399}},
      {"0", {0, 400, 639, 399}},
  };
  for (const TCase& c : cases) {
    CHashIni extreme(8, 32);
    // The temporary string lives until the end of this statement, so its c_str() stays valid
    // during the call.
    ReadIni(extreme, (std::string("[HelpText]\r\nDarkRect=1\r\nDarkH=") + c.height + "\r\n").c_str());
    std::unique_ptr<CVXDarkRect> extremeBand = MakeHelpTextDarkRect(extreme, {0, 0, 639, 479});
    ASSERT_NE(extremeBand, nullptr) << c.height;
    EXPECT_EQ(extremeBand->GetRect(), c.want) << c.height;
  }
  CHashIni noHeight(8, 32);
  ReadIni(noHeight, "[HelpText]\r\nDarkRect=1\r\n");
  // Without DarkH no band is made at all, whereas DarkH=0 above makes an empty one.
  EXPECT_EQ(MakeHelpTextDarkRect(noHeight, {0, 0, 639, 479}), nullptr);
}

}  // namespace
}  // namespace visible_test
