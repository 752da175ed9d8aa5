#include "zovm/file/MapSymbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CBufFile.h"
#include "tests/support/BuildPaths.h"

namespace {

const std::string SAMPLE = FixtureDir() + "/mapfile/sample.map";

TErrorId LoadText(std::string text) {
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  return SymLoadMap(file);
}

std::string Format(u64 address) {
  char text[256] = {};
  if (SymFormat(address, SymFind(address), text, sizeof(text))) return "<error>";
  return text;
}

class MapSymbolsTest : public FileSystemTest {
 protected:
  void TearDown() override {
    SymRelease();
    SymSetLoadBias(0);
    FileSystemTest::TearDown();
  }
};

TEST_F(MapSymbolsTest, NamesAddressesOfTheSampleMap) {
  ASSERT_EQ(SymLoadMapFile(SAMPLE.c_str()), nullptr);
  EXPECT_EQ(SymCount(), 4u);
  // 548 bytes into the member function Tick of CVXCmdPump.
  EXPECT_EQ(Format(0x401000 + 548), "00401224 CVXCmdPump::Tick+0x0224 (cmdpump.obj)");
  EXPECT_EQ(Format(0x401501), "00401501 _LocalHelper+0x0001 (cmdpump.obj)");
  EXPECT_EQ(Format(0x401404), "00401404 _ProgramMain+0x0004 (main.obj)");
  // A function's own start is no return address; data is not code.
  EXPECT_EQ(Format(0x401000), "<error>");
  char start[64] = {};
  EXPECT_EQ(SymFormat(0x401000, SymFind(0x401000), start, sizeof(start), TSymStart::ACCEPT), nullptr);
  EXPECT_STREQ(start, "00401000 CVXCmdPump::Tick+0x0000 (cmdpump.obj)");
  EXPECT_EQ(Format(0x410011), "<error>");
  // Below the first symbol and above the last there is none.
  EXPECT_EQ(SymFind(0x400FFF), nullptr);
  EXPECT_EQ(SymFind(0x410011), nullptr);
  ASSERT_NE(SymFind(0x410010), nullptr);
  EXPECT_STREQ(SymFind(0x410010)->object, "game.obj");
  char text[8] = "x";
  EXPECT_EQ(SymFormat(0x401001, nullptr, text, sizeof(text)), ERR_UNKNOWN);
  EXPECT_STREQ(text, "x");
}

TEST_F(MapSymbolsTest, LoadBiasMovesRunTimeAddresses) {
  ASSERT_EQ(SymLoadMapFile(SAMPLE.c_str()), nullptr);
  SymSetLoadBias(0x7f0000000000ull);
  EXPECT_EQ(Format(0x7f0000401010ull), "7f0000401010 CVXCmdPump::Tick+0x0010 (cmdpump.obj)");
  EXPECT_EQ(SymFind(0x401010), nullptr);
}

TEST_F(MapSymbolsTest, MissingFileLoadsNothing) {
  EXPECT_EQ(SymLoadMapFile("no/such/file.map"), ERR_PATHNOTFOUND);
  EXPECT_EQ(SymCount(), 0u);
  EXPECT_EQ(SymFind(0x401010), nullptr);
}

TEST_F(MapSymbolsTest, ReadsBlocksAndLineBreaks) {
  struct Case {
    const char* name;
    std::string text;
    u32 count;
  };
  const std::string line = " 0001:00000000 ?F@C@@QAEXXZ 00001000 f   c.obj";
  const Case cases[] = {
      {"no header", line + "\n", 0},
      {"empty file", "", 0},
      {"header, skipped line, symbols", "  Address x\nskipped\n" + line + "\n" + line + "\n", 2},
      {"the skipped line may be the empty one", "  Address x\n\n" + line + "\n\n" + line + "\n", 1},
      {"block ends at an empty line", "  Address x\n\n" + line + "\n\njunk line\n", 1},
      {"headers compare without case", "  ADDRESS x\n\n" + line + "\n", 1},
      {"static block", " Static symbols\n\n" + line + "\n", 1},
      {"carriage returns alone", "  Address x\r\r" + line + "\r" + line + "\r", 2},
      {"line feed then carriage return is one break", "  Address x\n\r\n\r" + line + "\n\r" + line, 2},
      {"last line without a break", "  Address x\n\n" + line, 1},
      {"tabs between fields", "  Address x\n\n\t0001\t:00000000\t?F@C@@\t00001000 f   c.obj\n", 1},
      {"header needs two blanks", " Address x\n\n" + line + "\nrubbish\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadText(c.text), nullptr);
    EXPECT_EQ(SymCount(), c.count);
  }
}

TEST_F(MapSymbolsTest, RefusesBadSymbolLines) {
  const char* bad[] = {
      "0001 00000000 F 00001000 f   c.obj",                  // no colon
      ":00000000 F 00001000 f   c.obj",                      // no section
      "0001: F 00001000 f   c.obj",                          // no offset
      "0001:00000000 F",                                     // no address
      "0001:00000000 F 00001000 f",                          // flag column cut short
      "0001:00000000 F zz001000 f   c.obj",                  // address not hexadecimal
      "0001:00000000 F 11112222333344445 f   c.obj",         // address wider than 64 bits
      "100000000:00000000 F 00001000 f   c.obj",             // section wider than 32 bits
      "   ",                                                 // blanks only
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const std::string good = " 0001:00000000 G 00000800 f   g.obj\n";
    EXPECT_EQ(LoadText("  Address x\n\n" + good + line + "\n"), ERR_UNKNOWN);
    // A damaged map loses every name, never some.
    EXPECT_EQ(SymCount(), 0u);
    EXPECT_EQ(SymFind(0x900), nullptr);
  }
}

TEST_F(MapSymbolsTest, CutsLongNamesAndLines) {
  const std::string longName(300, 'N');
  const std::string longObject(100, 'o');
  ASSERT_EQ(LoadText("  Address x\n\n 0001:0 " + longName + " 00001000 f   " + longObject + "\n"), nullptr);
  const TSymbol* symbol = SymFind(0x1000);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(std::string(symbol->name), std::string(SYM_NAME_SIZE - 1, 'N'));
  EXPECT_EQ(std::string(symbol->object), std::string(SYM_OBJECT_SIZE - 1, 'o'));
  // A line beyond the reader's window is read as two lines: the rest of it
  // does not parse.
  const std::string huge = " 0001:0 F 00001000 f   " + std::string(SYM_LINE_SIZE, 'x');
  EXPECT_EQ(LoadText("  Address x\n\n" + huge + "\n"), ERR_UNKNOWN);
  // Outside a block a long line is only skipped.
  EXPECT_EQ(LoadText(std::string(3 * SYM_LINE_SIZE, 'y') + "\n  Address x\n\n 0001:0 F 00001000 f   c.obj\n"), nullptr);
  EXPECT_EQ(SymCount(), 1u);
}

// Records of a large map fill many of the table's blocks; every one stays
// reachable by its address.
TEST_F(MapSymbolsTest, FindsEverySymbolOfALargeMap) {
  constexpr u32 COUNT = 1500;
  std::string text = "  Address x\n\n";
  char line[96];
  // Listed in falling order, so that the sorted array is not the read order.
  for (u32 i = COUNT; i-- > 0;) {
    std::snprintf(line, sizeof line, " 0001:%08x F%u %08x f   o%u.obj\n", i * 16, i, 0x1000 + i * 16, i % 7);
    text += line;
  }
  ASSERT_EQ(LoadText(text), nullptr);
  EXPECT_EQ(SymCount(), COUNT);
  // Past the last symbol lies none; at its address it is found.
  EXPECT_EQ(SymFind(0x1000 + (COUNT - 1) * 16 + 5), nullptr);
  ASSERT_NE(SymFind(0x1000 + (COUNT - 1) * 16), nullptr);
  for (u32 i = 0; i + 1 < COUNT; ++i) {
    const TSymbol* symbol = SymFind(0x1000 + i * 16 + 5);
    ASSERT_NE(symbol, nullptr) << i;
    EXPECT_EQ(symbol->address, 0x1000u + i * 16) << i;
    EXPECT_EQ(std::string(symbol->name), "F" + std::to_string(i));
    EXPECT_EQ(std::string(symbol->object), "o" + std::to_string(i % 7) + ".obj");
  }
}

TEST(MapSymbols, Undecorates) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"?Tick@CVXCmdPump@@QAEXXZ", "CVXCmdPump::Tick"},
      {"?Tick@a::b::C@@", "a::b::C::Tick"},
      {"_ProgramMain@8", "_ProgramMain"},
      {"_F@C@@", "_F"},
      {"?g_Game@@3PAVCVXBasicGame@@A", "g_Game"},
      {"plain", "plain"},
      {"?F@", "F"},
  };
  for (const Case& c : cases) {
    char out[SYM_NAME_SIZE];
    SymUndecorate(c.name, out, sizeof(out));
    EXPECT_STREQ(out, c.want) << c.name;
  }
  // A class too long for the buffer is left out.
  char small[16];
  SymUndecorate("?Run@VeryLongClassName@@", small, sizeof(small));
  EXPECT_STREQ(small, "Run");
}

}  // namespace
