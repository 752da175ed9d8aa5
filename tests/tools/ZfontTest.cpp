// The font tool: fonts it writes read back with the advances and kerning
// FreeType reported.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/CSFont.h"

namespace {

// The contents of the file that --advances makes the tool write: character codes with their
// advances, and pairs of codes with their kerning.
struct TReported {
  std::vector<std::pair<u32, i32>> advances;
  struct TPair {
    u32 first, second;
    i32 amount;
  };
  std::vector<TPair> kerning;
};

// Returns the exit status alone and throws both output streams away; a test that needs the message
// has to build its own command.
int RunZfont(const std::string& arguments) {
  const std::string command = std::string(ZV_ZFONT) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so a missing report shows up as a report
// with no advances.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report is read as words. "kern 65 86 -1" becomes a kerning pair, and any other word is taken
// as a decimal code followed by its advance, so "65 9" becomes {65, 9}. A word that is neither
// makes std::stoul throw, which fails the test.
TReported ReadReport(const std::string& path) {
  TReported out;
  std::istringstream in(ReadAll(path));
  std::string word;
  while (in >> word) {
    if (word == "kern") {
      TReported::TPair pair{};
      in >> pair.first >> pair.second >> pair.amount;
      out.kerning.push_back(pair);
    } else {
      i32 advance = 0;
      in >> advance;
      out.advances.emplace_back(static_cast<u32>(std::stoul(word)), advance);
    }
  }
  return out;
}

TEST(Zfont, AntiAliasedFontMeasuresTheAdvancesFreeTypeReported) {
  TempDir dir;
  // The same two paths serve both rounds, so the second run writes over the font and report of the
  // first.
  for (const char* options : {"--size=12", "--size=20 --bold"}) {
    SCOPED_TRACE(options);
    const std::string font = dir / "font.abcf";
    const std::string report = dir / "advances.txt";
    ASSERT_EQ(
        RunZfont(std::string("--format=abcf ") + options + " --advances=" + report + " " + ZV_DEJAVU_FONT + " " + font),
        0);
    const TReported reported = ReadReport(report);
    ASSERT_GT(reported.advances.size(), 300u);  // Latin-1 and Latin Extended-A
    const std::string bytes = ReadAll(font);
    CAAFont aa;
    // OpenBytes gets a pointer into bytes, which is declared before aa and therefore outlives it.
    ASSERT_EQ(aa.OpenBytes(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size())), nullptr);
    for (const auto& [code, advance] : reported.advances) {
      ASSERT_TRUE(aa.HasGlyph(code)) << code;
      // The pen moves by the advance from one character to the next (the
      // first character's negative A is not counted, so look at the second).
      const char16_t c16 = static_cast<char16_t>(code);
      // Three copies of one character give a step from the second to the third that is free of the
      // first character's special case.
      const char16_t text[3] = {c16, c16, c16};
      i32 pen[4];
      ASSERT_TRUE(aa.Layout(text, 3, nullptr, nullptr, nullptr, pen, nullptr, 4));
      // The step between two pens also holds the kerning of the character with itself, so that is
      // taken off to leave the bare advance. With an advance of 9 and a kerning of -1 the step is
      // 8, and 8 - (-1) is 9 again. One unit of difference is allowed for rounding.
      const i32 measured = pen[2] - pen[1] - static_cast<i32>(aa.GetKerning(code, code));
      EXPECT_LE(std::abs(measured - advance), 1) << "code " << code;
    }
    // Without this check a report that lists no pairs would let the loop below pass without
    // testing anything.
    ASSERT_FALSE(reported.kerning.empty());
    for (const auto& pair : reported.kerning) {
      // Compared exactly, unlike the advances: small whole numbers have an exact float value.
      EXPECT_EQ(aa.GetKerning(pair.first, pair.second), static_cast<float>(pair.amount))
          << pair.first << " " << pair.second;
    }
    // A code the font lacks is measured as the default character '?'.
    EXPECT_EQ(FontMeasureText(&aa, "\xE2\x98\x83", -1), FontMeasureText(&aa, "?", -1));
  }
}

TEST(Zfont, OneColourFontsCarryTheLatin1Advances) {
  TempDir dir;
  const std::string report = dir / "advances.txt";
  for (const char* format : {"sfnt", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string path = dir / "font.fnt";
    ASSERT_EQ(RunZfont(std::string("--format=") + format + " --size=14 --advances=" + report + " " + ZV_DEJAVU_FONT +
                       " " + path),
              0);
    std::string bytes = ReadAll(path);
    // The file object works on the memory of bytes, which lives until the end of the round.
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    // The two formats have different readers, so the class is chosen by format, and the rest of
    // the round works through the CFont base.
    std::unique_ptr<CFont> font;
    if (std::string(format) == "sfnt") {
      font = std::make_unique<CSFont>();
    } else {
      font = std::make_unique<CBMPFont>();
    }
    ASSERT_EQ(font->Load(&file), nullptr);
    i32 checked = 0;
    for (const auto& [code, advance] : ReadReport(report).advances) {
      // The report may list codes beyond Latin-1, while these fonts are checked for codes 0 to
      // 255.
      if (code > 255) continue;
      EXPECT_LE(std::abs(font->GetCharWidth(code) - advance), 1) << code;
      ++checked;
    }
    // Keeps the loop from passing on a report that is empty or cut short. Latin-1 has 191
    // printable codes (95 up to 0x7E and 96 from 0xA0), so more than 180 must have been compared.
    EXPECT_GT(checked, 180);
    EXPECT_GE(font->GetHeight(), 14);  // ascent + descent
  }
}

TEST(Zfont, RefusesBadCommandLinesAndMissingFonts) {
  TempDir dir;
  // Status 2 covers what is wrong in the command line: missing arguments, an unknown format, or a
  // range that runs backwards such as 9-1. The last command is well formed but names a font that
  // does not exist, which gives status 1.
  EXPECT_EQ(RunZfont("--format=abcf"), 2);
  EXPECT_EQ(RunZfont("--format=gif --size=12 a b"), 2);
  EXPECT_EQ(RunZfont("--format=abcf --size=12 --ranges=9-1 a b"), 2);
  EXPECT_EQ(RunZfont("--format=abcf --size=12 " + (dir / "none.ttf") + " " + (dir / "out.abcf")), 1);
}

TEST(Zfont, RangesInAnyOrderMakeFontsTheEngineReads) {
  TempDir dir;
  const std::string path = dir / "font.abcf";
  // The ranges are out of order and overlap: 0x61-0x7A and 0x41-0x5A both lie inside 0x20-0x7E.
  // The font must therefore hold the 95 codes of the widest range and still open.
  ASSERT_EQ(RunZfont(std::string("--format=abcf --size=12 --ranges=0x61-0x7A,0x20-0x7E,0x41-0x5A ") + ZV_DEJAVU_FONT +
                     " " + path),
            0);
  const std::string bytes = ReadAll(path);
  CAAFont aa;
  ASSERT_EQ(aa.OpenBytes(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size())), nullptr);
  for (u32 code = 0x20; code <= 0x7E; ++code) EXPECT_TRUE(aa.HasGlyph(code)) << code;
  // 0xE9 lies in none of the ranges, so finding it would mean that the tool adds codes nobody
  // asked for.
  EXPECT_FALSE(aa.HasGlyph(0xE9));
}

TEST(Zfont, FontsTooLargeForTheirFormatAreRefusedAndTheOldFileKept) {
  struct Case {
    const char* options;
    const char* because;  // a word of the message
  };
  const Case cases[] = {
      {"--format=sfnt --size=100", "offsets"},
      {"--format=bmp --size=150", "rows"},
  };
  TempDir dir;
  const std::string path = dir / "kept.fnt";
  const std::string message = dir / "message.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    { std::ofstream(path, std::ios::binary) << "old"; }
    // RunZfont would discard the message, so the command is built here with standard error going
    // to a file.
    const std::string command = std::string(ZV_ZFONT) + " " + c.options + " " + ZV_DEJAVU_FONT + " " + path +
                                " >/dev/null 2>" + message;
    const int status = std::system(command.c_str());
    // The exit status has a meaning only after a normal exit, so this has to hold before it is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadAll(message).find(c.because), std::string::npos) << ReadAll(message);
    // The refusal has to come from the format's limit and not from an allocation that failed on
    // the way.
    EXPECT_EQ(ReadAll(message).find("no memory"), std::string::npos);
    // The path held "old" before the run; a tool that opened its output before finding out that
    // the font does not fit would have emptied it.
    EXPECT_EQ(ReadAll(path), "old");
  }
  // The largest sizes that fit are written and read back.
  for (const char* options : {"--format=sfnt --size=60", "--format=bmp --size=120"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(RunZfont(std::string(options) + " " + ZV_DEJAVU_FONT + " " + path), 0);
    std::string bytes = ReadAll(path);
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    std::unique_ptr<CFont> font;
    // The format is recognised from the option text, as the list holds whole option strings.
    if (std::string(options).find("sfnt") != std::string::npos) {
      font = std::make_unique<CSFont>();
    } else {
      font = std::make_unique<CBMPFont>();
    }
    EXPECT_EQ(font->Load(&file), nullptr);
  }
}

}  // namespace
