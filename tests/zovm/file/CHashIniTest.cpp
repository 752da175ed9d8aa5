/*
 * Feeds texts to the INI reader from memory and compares the sections and keys it holds, and the
 * text it writes back, with exact strings. Order, comments and duplicates must survive a read and
 * a write, while names are looked up without regard to case. Further tests make writes, reads and
 * allocations fail at chosen points to show that an error leaves either the old contents or none.
 * The last ones load and save real files in a temporary folder.
 */
#include "zovm/file/CHashIni.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/file/IniXmlTestFiles.h"

namespace {

// The memory file is gone when this returns, so the checks that follow rest on what the object
// keeps itself.
TErrorId ReadIniText(CHashIni& ini, const std::string& text) {
  TTestMemoryFile file(text);
  return ini.Read(&file);
}

std::string WriteText(CHashIni& ini) {
  TTestMemoryFile file;
  EXPECT_EQ(ini.Write(&file), nullptr);
  return file.written;
}

// "name=value" for every key of every section, "[section]" before them.
std::string Dump(const CHashIni& ini) {
  // Comments are left out, so a line with nothing but a comment, kept as a key with empty name and
  // value, appears as " =".
  std::string out;
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    out += "[" + std::string(CHashIni::GetSectionName(s)) + "]";
    for (TIniKey* k = CHashIni::GetSectionKeys(s); k; k = CHashIni::GetNext(k)) {
      out += std::string(" ") + CHashIni::GetKeyName(k) + "=" + CHashIni::GetKeyValue(k);
    }
  }
  return out;
}

// Reads written back: it must write the same bytes and hold the same keys.
void ExpectRereadsTheSame(const CHashIni& original, const std::string& written) {
  CHashIni again(100, 1000);
  ASSERT_EQ(ReadIniText(again, written), nullptr);
  EXPECT_EQ(WriteText(again), written);
  EXPECT_EQ(Dump(again), Dump(original));
}

TEST(CHashIni, CommentsSurviveAReadWriteCycle) {
  CHashIni ini(10, 10);
  ASSERT_EQ(ReadIniText(ini, "[Sec] ;c\r\n  Key =1 2 = 3 ;note\r\n;alone"), nullptr);
  EXPECT_STREQ(ini.GetString("Sec", "Key"), "1 2 = 3");
  EXPECT_STREQ(ini.GetString("sec", "KEY"), "1 2 = 3");
  EXPECT_EQ(Dump(ini), "[Sec] Key=1 2 = 3 =");
  // Blanks around the name and the first "=" are dropped, the comment keeps its text, and an empty
  // line closes the section even though the input had none.
  EXPECT_EQ(WriteText(ini), "[Sec] ;c\r\nKey=1 2 = 3 ;note\r\n;alone\r\n\r\n");
  ExpectRereadsTheSame(ini, WriteText(ini));
}

TEST(CHashIni, ReadsTheLineGrammar) {
  struct Case {
    const char* name;
    std::string text;
    std::string dump;
  };
  // A name may be empty only when a comment follows: "=5" is skipped, while "=5;c" is kept as a
  // comment line and loses its value. Brackets with a value after them make a key, so "[x]=1" does
  // not open a section.
  const Case cases[] = {
      {"empty file", "", ""},
      {"no section", "a=1\n;c\nb\n", ""},
      {"keys before the first section dropped", "a=1\r\n[S]\r\nb=2", "[S] b=2"},
      {"line ends CR, LF, CRLF, runs", "[S]\rx=1\n\n\ny=2\r\n\r\nz=3", "[S] x=1 y=2 z=3"},
      {"trims blanks and tabs only", "[S]\n \t k \t= \t v w \t\n", "[S] k=v w"},
      {"no equals: name only", "[S]\n  bare  \n", "[S] bare="},
      {"section name kept with blanks", "  [ A b ]  \n", "[ A b ]"},
      {"empty name without comment skipped", "[S]\n=5\n   \n\t\n", "[S]"},
      {"comment line is a key with empty name and value", "[S]\n ; hi \n=5;c\n", "[S] = ="},
      {"bracket with value is a key", "[S]\n[x]=1\n", "[S] [x]=1"},
      {"empty section name", "[]\nk=1", "[] k=1"},
      {"utf-8 passes through", "[Caf\xC3\xA9]\nn=\xE2\x82\xAC", "[Caf\xC3\xA9] n=\xE2\x82\xAC"},
      {"nul bytes end texts early", std::string("[S]\nk=a\0b\n", 10), "[S] k=a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHashIni ini(10, 10);
    ASSERT_EQ(ReadIniText(ini, c.text), nullptr);
    EXPECT_EQ(Dump(ini), c.dump);
  }
}

TEST(CHashIni, SplitsOverlongLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> keyLengths;
  };
  // A line holds 1023 characters; one more is lost, and the rest starts a new line. So 2000 splits
  // into 1023, one lost and 976, and 5000 into four times 1024 plus 904. In the window cases 4 +
  // 3069 + 1 + 1023 = 4097 ends a line exactly at the first window's end, and 4 + 4092 puts the CR
  // at index 4096 with its LF in the next window.
  const Case cases[] = {
      {"2000 characters", "[S]\n" + std::string(2000, 'k') + "\n", {1023, 976}},
      {"exactly 1023", "[S]\n" + std::string(1023, 'k') + "\nx", {1023, 1}},
      {"1024: the last is lost", "[S]\n" + std::string(1024, 'k') + "\nx", {1023, 1}},
      {"1025", "[S]\n" + std::string(1025, 'k'), {1023, 1}},
      {"no line break at all", "[S]\n" + std::string(5000, 'k'), {1023, 1023, 1023, 1023, 904}},
      // The reader takes 4097 bytes at a time: lines and breaks across that edge.
      {"a full line ending at the window's end", "[S]\n" + std::string(3069, 'a') + "\n" + std::string(1023, 'k') + "\nx",
       {1023, 1023, 1021, 1023, 1}},
      {"the lost character first in a window", "[S]\n" + std::string(3069, 'a') + "\n" + std::string(1025, 'k'),
       {1023, 1023, 1021, 1023, 1}},
      {"CR at the window's end, LF after it", "[S]\n" + std::string(4092, 'a') + "\r\nx\r\n",
       {1023, 1023, 1023, 1020, 1}},
  };
  // Whatever the file hands over per read, the lines come out the same.
  for (const u32 readLimit : {0u, 1u, 5u, 1023u, 1024u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readLimit));
      CHashIni ini(10, 10);
      TTestMemoryFile file(c.text);
      file.readLimit = readLimit;
      ASSERT_EQ(ini.Read(&file), nullptr);
      std::vector<size_t> lengths;
      for (TIniKey* k = ini.GetFirstKey("S"); k; k = CHashIni::GetNext(k)) lengths.push_back(strlen(CHashIni::GetKeyName(k)));
      EXPECT_EQ(lengths, c.keyLengths);
    }
  }
  // An overlong value is cut the same way; the remainder becomes a key.
  CHashIni ini(10, 10);
  // "v=" and 1021 letters fill the line, one letter is lost, and 1500 - 1022 = 478 remain as a
  // name without a value.
  ASSERT_EQ(ReadIniText(ini, "[S]\nv=" + std::string(1500, 'x') + ";comment\n"), nullptr);
  EXPECT_EQ(strlen(ini.GetString("S", "v")), 1021u);
  EXPECT_EQ(Dump(ini), "[S] v=" + std::string(1021, 'x') + " " + std::string(478, 'x') + "=");
}

TEST(CHashIni, RoundTripIsStableAcrossReadBuffers) {
  std::string text = "; dropped header\r\n[General] ; first\r\n";
  // Builds more text than one read window holds. Every third key has a comment, and a new section
  // opens after every fiftieth key. Key 0 thus stays in General, and keys 351 to 399 fall into
  // Part350, the last with 399 * 7 = 2793.
  for (int i = 0; i < 400; ++i) {
    text += "Key" + std::to_string(i) + " = value " + std::to_string(i * 7) + (i % 3 ? "" : " ; c" + std::to_string(i)) +
            "\r\n";
    if (i % 50 == 0) text += "\r\n[Part" + std::to_string(i) + "]\r\n;comment line\r\n";
  }
  CHashIni first(32, 128);
  ASSERT_EQ(ReadIniText(first, text), nullptr);
  EXPECT_STREQ(first.GetString("part350", "key399"), "value 2793");
  EXPECT_STREQ(first.GetString("general", "KEY0"), "value 0");
  ExpectRereadsTheSame(first, WriteText(first));
}

TEST(CHashIni, DuplicateKeysAreKeptAndTheLastOneFound) {
  CHashIni ini(10, 10);
  ASSERT_EQ(ReadIniText(ini, "[S]\nk=1\nK=2 ;two\n[T]\nk=3\n"), nullptr);
  // Lookups take the later of two equal names, and SetString changes that same one, keeping its
  // spelling "K" and its comment.
  EXPECT_STREQ(ini.GetString("S", "k"), "2");
  EXPECT_STREQ(ini.GetString("T", "k"), "3");
  ASSERT_EQ(ini.SetString("s", "k", "9"), nullptr);
  EXPECT_EQ(WriteText(ini), "[S]\r\nk=1\r\nK=9 ;two\r\n\r\n[T]\r\nk=3\r\n\r\n");
  EXPECT_STREQ(ini.GetString("S", "k"), "9");

  // A section header given twice makes a second section; lookups reach the
  // later one, and both are written back.
  ASSERT_EQ(ReadIniText(ini, "[S]\na=1\n[T]\n[s]\nb=2\n"), nullptr);
  EXPECT_STREQ(ini.GetString("S", "b"), "2");
  // The later section hides the earlier one as a whole: "a" is not looked for in the first [S].
  // The second read also replaced everything held before.
  EXPECT_EQ(ini.GetString("S", "a"), nullptr);
  EXPECT_EQ(WriteText(ini), "[S]\r\na=1\r\n\r\n[T]\r\n\r\n[s]\r\nb=2\r\n\r\n");
}

TEST(CHashIni, ManyKeysStayFoundAsTheIndexesGrow) {
  // Far more sections and keys than the first buckets; every key is also
  // given again later in its section, and lookups find the later value.
  std::string text;
  for (int s = 0; s < 300; ++s) {
    text += "[game" + std::to_string(s) + "]\n";
    for (int k = 0; k < 12; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\n";
    for (int k = 0; k < 12; ++k) text += "KEY" + std::to_string(k) + "=" + std::to_string(s * 100 + k + 50) + "\n";
  }
  // The last two pairs start far below the 300 sections and 7200 keys, so the indexes must grow
  // while filling; 0 has to work as a start too.
  for (const auto& [sections, keys] : {std::pair{1000u, 30011u}, std::pair{7u, 13u}, std::pair{0u, 0u}}) {
    SCOPED_TRACE(keys);
    CHashIni ini(sections, keys);
    ASSERT_EQ(ReadIniText(ini, text), nullptr);
    for (int s = 0; s < 300; s += 7) {
      const std::string section = "GAME" + std::to_string(s);
      for (int k = 0; k < 12; ++k) {
        const char* value = ini.GetString(section.c_str(), ("key" + std::to_string(k)).c_str());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value), std::to_string(s * 100 + k + 50));
      }
    }
    EXPECT_EQ(ini.GetString("game300", "key0"), nullptr);
    // Deleting a section takes every key of it out of the index.
    ASSERT_EQ(ini.DeleteSection("game5"), nullptr);
    // Index entries left over from the deleted section would still be found here. SetString then
    // makes the section anew, and its neighbour keeps 6 * 100 + 3 + 50 = 653.
    EXPECT_EQ(ini.GetString("game5", "key3"), nullptr);
    ASSERT_EQ(ini.SetString("game5", "key3", "x"), nullptr);
    EXPECT_STREQ(ini.GetString("game5", "key3"), "x");
    EXPECT_STREQ(ini.GetString("game6", "key3"), "653");
  }
}

TEST(CHashIni, GetIntTable) {
  struct Case {
    const char* value;
    TErrorId want;
    i32 out;
  };
  // On a bad character the number read so far is still stored: "12a" gives 12 with an error. The
  // prefix needs a small x, so "0X1F" stops after its 0, and "0xFFFFFFFF" wraps to -1. An empty
  // text, a lone sign and a bare "0x" count as 0 without an error.
  const Case cases[] = {
      {"-0x1F", nullptr, -31},
      {"+7", nullptr, 7},
      {"12", nullptr, 12},
      {"0xff", nullptr, 255},
      {"0xFFFFFFFF", nullptr, -1},
      {" \t-5", nullptr, -5},
      {"", nullptr, 0},
      {"-", nullptr, 0},
      {"0x", nullptr, 0},
      {"12a", ERR_INVALIDFORMAT, 12},
      {"-12a", ERR_INVALIDFORMAT, -12},
      {"0X1F", ERR_INVALIDFORMAT, 0},
      {"12 ", ERR_INVALIDFORMAT, 12},
      {"0x1g", ERR_INVALIDFORMAT, 1},
      {"--1", ERR_INVALIDFORMAT, 0},
  };
  CHashIni ini(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(ini.SetString("S", "v", c.value), nullptr);
    i32 out = 99;
    EXPECT_EQ(ini.GetInt("S", "v", out), c.want);
    EXPECT_EQ(out, c.out);
  }
  // A missing key leaves out untouched, unlike a value with a bad character.
  i32 out = 99;
  EXPECT_EQ(ini.GetInt("S", "missing", out), ERR_NOTFOUND);
  EXPECT_EQ(ini.GetInt("Missing", "v", out), ERR_NOTFOUND);
  EXPECT_EQ(out, 99);
}

TEST(CHashIni, ColourAndPairTable) {
  struct Case {
    const char* value;
    TErrorId colourWant;
    u32 colour;
    TErrorId pairWant;
    i16 first, second;
  };
  const std::string padded = "1,2,3" + std::string(300, ' ') + "x";
  // A colour takes three numbers and keeps the low byte of each: 300 becomes 2C and -1 becomes FF.
  // A pair takes two and keeps them whole, so "10, -20" is a pair but no colour. Too few numbers
  // leave the outputs as they were; text after a number is passed over, and text without one
  // counts as 0. The last case points into padded, which must outlive the table.
  const Case cases[] = {
      {"255, 0, 10", nullptr, 0x00FF000A, nullptr, 255, 0},
      {" 1 ,\t2 junk, 3 junk", nullptr, 0x00010203, nullptr, 1, 2},
      {"300,-1,0", nullptr, 0x002CFF00, nullptr, 300, -1},
      {"10, -20", ERR_INVALIDFORMAT, 0xDEAD, nullptr, 10, -20},
      {"5", ERR_INVALIDFORMAT, 0xDEAD, ERR_INVALIDFORMAT, 7, 7},
      {"", ERR_INVALIDFORMAT, 0xDEAD, ERR_INVALIDFORMAT, 7, 7},
      {"a,b,c", nullptr, 0, nullptr, 0, 0},
      // Longer than any fixed buffer: still read, nothing overflows.
      {padded.c_str(), nullptr, 0x00010203, nullptr, 1, 2},
  };
  CHashIni ini(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(ini.SetString("PlayerColors", "c", c.value), nullptr);
    u32 colour = 0xDEAD;
    EXPECT_EQ(IniReadColor(ini, "PlayerColors", "c", colour), c.colourWant);
    EXPECT_EQ(colour, c.colour);
    i16 first = 7, second = 7;
    EXPECT_EQ(IniReadPair(ini, "PlayerColors", "c", first, second), c.pairWant);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  u32 colour = 0;
  i16 a = 0, b = 0;
  EXPECT_EQ(IniReadColor(ini, "PlayerColors", "none", colour), ERR_NOTFOUND);
  EXPECT_EQ(IniReadPair(ini, "PlayerColors", "none", a, b), ERR_NOTFOUND);
}

TEST(CHashIni, ReadStringCopiesBounded) {
  CHashIni ini(10, 10);
  ASSERT_EQ(ReadIniText(ini, "[S]\nk=hello\n"), nullptr);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(ini.ReadString("S", "k", buffer, 4), nullptr);
  EXPECT_STREQ(buffer, "hel");
  // The size claims more than the buffer has. This works because the copy ends with the text, 6
  // bytes with its terminator, and does not fill the rest.
  EXPECT_EQ(ini.ReadString("S", "k", buffer, 0xFFFFFFFFu), nullptr);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(ini.ReadString("S", "k", buffer, 1), nullptr);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(ini.ReadString("S", "x", buffer, 8), ERR_NOTFOUND);
  EXPECT_EQ(ini.ReadString("S", "k", nullptr, 8), ERR_UNKNOWN);
  EXPECT_EQ(ini.ReadString("S", "k", buffer, 0), ERR_UNKNOWN);
}

TEST(CHashIni, EditsKeepOrderCommentsAndFormatting) {
  CHashIni ini(10, 10);
  ASSERT_EQ(ReadIniText(ini, "[A] ;sa\n;top\nx = 1 ; keep me\ny=2\n[B]\nz=3\n[C]\nw=4\n"), nullptr);
  ASSERT_EQ(ini.SetString("a", "X", "10"), nullptr);  // keeps its place and comment
  ASSERT_EQ(ini.SetInt("A", "new", -42), nullptr);    // appended to its section
  ASSERT_EQ(ini.SetString("D", "d", "4"), nullptr);   // new section at the end
  // The last argument is the key to insert before, and null appends. The next call has no name, so
  // its value is dropped and a comment line remains.
  ASSERT_EQ(ini.AddKey("B", "first", "0", " c", ini.GetFirstKey("B")), nullptr);
  ASSERT_EQ(ini.AddKey("B", "", "ignored", "comment", nullptr), nullptr);
  ASSERT_NE(ini.AddSection("Before B", ini.FindSection("B")), nullptr);
  ASSERT_EQ(ini.DeleteSection("c"), nullptr);
  EXPECT_EQ(ini.DeleteSection("c"), ERR_NOTFOUND);
  EXPECT_EQ(ini.GetString("C", "w"), nullptr);
  EXPECT_EQ(WriteText(ini),
            "[A] ;sa\r\n;top\r\nx=10 ; keep me\r\ny=2\r\nnew=-42\r\n\r\n"
            "[Before B]\r\n\r\n"
            "[B]\r\nfirst=0 ; c\r\nz=3\r\n;comment\r\n\r\n"
            "[D]\r\nd=4\r\n\r\n");
  i32 number = 0;
  EXPECT_EQ(ini.GetInt("A", "new", number), nullptr);
  EXPECT_EQ(number, -42);
  ExpectRereadsTheSame(ini, WriteText(ini));
}

TEST(CHashIni, RefusesEditsThatWouldBreakTheFile) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    std::string value;
    TErrorId want;
  };
  // Written out, these would be read back as something else: a semicolon starts a comment, a line
  // break a new line. The two long values pass the limit even without the comment, since "k=" with
  // 1022 and "new=" with 1020 both make 1024.
  const Case cases[] = {
      {"semicolon in value", "S", "k", "a;b", ERR_BADPARAMS},
      {"line break in value", "S", "k", "a\r\n[Evil]\r\nx=1", ERR_BADPARAMS},
      {"equals in key", "S", "a=b", "1", ERR_BADPARAMS},
      {"semicolon in key", "S", "a;", "1", ERR_BADPARAMS},
      {"line break in section", "S\n[T]", "k", "1", ERR_BADPARAMS},
      {"equals in section", "a=b", "k", "1", ERR_BADPARAMS},
      {"line longer than a line may be", "S", "k", std::string(1022, 'v'), ERR_BUFFERTOOSMALL},
      {"new key longer than a line", "S", "new", std::string(1020, 'v'), ERR_BUFFERTOOSMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHashIni ini(10, 10);
    ASSERT_EQ(ReadIniText(ini, "[S]\nk=1 ;c\n"), nullptr);
    const std::string before = WriteText(ini);
    EXPECT_EQ(ini.SetString(c.section, c.key, c.value.c_str()), c.want);
    EXPECT_EQ(WriteText(ini), before);
  }
  CHashIni ini(10, 10);
  EXPECT_EQ(ini.AddSection("a;b", nullptr), nullptr);
  EXPECT_EQ(ini.AddKey("S", "k", "v", "two\nlines", nullptr), ERR_BADPARAMS);
  // The longest value that fits: "k=" + value + ";c" is 1023 characters.
  ASSERT_EQ(ReadIniText(ini, "[S]\nk=1 ;c\n"), nullptr);
  // It fits only because the blank before the ";" is left out; with it the line would have 1024.
  EXPECT_EQ(ini.SetString("S", "k", std::string(1019, 'v').c_str()), nullptr);
}

TEST(CHashIni, FullLinesWriteBackWithoutGrowing) {
  // Lines of 1023 characters, the most a line holds. Written in the usual form
  // (" ;" before a comment, "=" after a name) they would grow past the limit,
  // so the blank or the "=" is left out and the file reads back the same.
  struct Case {
    const char* name;
    std::string line;
    std::string written;
  };
  const std::string c1019(1019, 'c');
  // "k=v;" and 1019 make 1023, so a blank would be one too many. In the fourth case 160 + 2 + 860
  // = 1022, which leaves room for the "=".
  const Case cases[] = {
      {"comment right after the value", "k=v;" + c1019, "k=v;" + c1019},
      {"bare name", std::string(1023, 'k'), std::string(1023, 'k')},
      {"bare name and comment", std::string(160, 'k') + ";" + std::string(862, 'c'),
       std::string(160, 'k') + ";" + std::string(862, 'c')},
      {"bare name, room for both", std::string(160, 'k') + " ;" + std::string(860, 'c'),
       std::string(160, 'k') + "= ;" + std::string(860, 'c')},
      {"short bare name", "name ; c", "name= ; c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.line.size(), 1023u);
    CHashIni ini(10, 10);
    ASSERT_EQ(ReadIniText(ini, "[S]\r\n" + c.line + "\r\n"), nullptr);
    const std::string written = WriteText(ini);
    EXPECT_EQ(written, "[S]\r\n" + c.written + "\r\n\r\n");
    ExpectRereadsTheSame(ini, written);
  }
}

TEST(CHashIni, ReportsWriteAndReadFailures) {
  CHashIni ini(10, 10);
  ASSERT_EQ(ReadIniText(ini, "[S] ;c\nk=1\n;x\n[T]\nv=2\n"), nullptr);
  const std::string whole = WriteText(ini);
  // Each limit is short of the whole text, so each write must fail, whichever part of a line the
  // limit falls in.
  for (size_t cut = 0; cut < whole.size(); cut += 3) {
    SCOPED_TRACE(cut);
    TTestMemoryFile file;
    file.failAfterBytes = cut;
    EXPECT_EQ(ini.Write(&file), ERR_WRITEFAIL);
  }
  EXPECT_EQ(ini.Write(nullptr), ERR_BADPARAMS);

  // A failed read leaves the object empty, never half-read.
  TTestMemoryFile broken("[S]\nk=1\n" + std::string(9000, 'x'));
  // The text is 9008 bytes and is taken 4097 at a time, so the failure comes after the first
  // window has already given a section and keys.
  broken.readFailAt = 2;
  EXPECT_EQ(ini.Read(&broken), ERR_READFAIL);
  EXPECT_EQ(ini.GetFirstSection(), nullptr);
  EXPECT_EQ(ini.Read(nullptr), ERR_BADPARAMS);
}

TEST(CHashIni, ReportsEveryPoolFailure) {
  const std::string text = "[S] ;c\nk=1\n;x\n[T]\nv=2\nw=3\n";
  bool succeeded = false;
  // Fails the first allocation, then the second and so on until a read gets through. The bound of
  // 50 ends the loop if none does, and the check behind it tells that case apart.
  for (u32 failAt = 1; !succeeded && failAt < 50; ++failAt) {
    SCOPED_TRACE(failAt);
    // Declared before the object, which is therefore destroyed first and can still give its memory
    // back.
    TTestFailingPool pool(failAt);
    CHashIni ini(10, 10, &pool, false);
    const TErrorId result = ReadIniText(ini, text);
    if (!result) {
      succeeded = true;
      continue;
    }
    EXPECT_EQ(result, ERR_ALLOCFAIL);
    EXPECT_EQ(ini.GetFirstSection(), nullptr);
  }
  EXPECT_TRUE(succeeded);

  // Edits that cannot allocate change nothing.
  TTestFailingPool pool(0);
  CHashIni ini(10, 10, &pool, false);
  ASSERT_EQ(ReadIniText(ini, text), nullptr);
  const std::string before = WriteText(ini);
  // Counting from the calls already made aims the failure at the next allocation.
  pool.failAt = pool.calls + 1;
  EXPECT_EQ(ini.SetString("S", "k", "2"), ERR_ALLOCFAIL);
  EXPECT_EQ(ini.SetString("S", "new", "2"), ERR_ALLOCFAIL);
  // This needs a section and a key, and must not leave the section behind without its key.
  EXPECT_EQ(ini.SetString("New", "new", "2"), ERR_ALLOCFAIL);
  EXPECT_EQ(ini.AddSection("New", nullptr), nullptr);
  EXPECT_EQ(WriteText(ini), before);
  EXPECT_STREQ(ini.GetString("S", "k"), "1");
}

// Files on disk below a fresh folder, through the file API.
class CHashIniFiles : public FileSystemTest {
 protected:
  std::string Path(const char* name) const { return dir / name; }
  TempDir dir;
};

TEST_F(CHashIniFiles, LoadEditSaveReplacesTheFileWhole) {
  dir.Write("Settings.ini", "; head\r\n[Video] ; screen\r\nWidth = 800\r\n;keep\r\nHeight=600\r\n");
  CHashIni ini(32, 128);
  ASSERT_EQ(ini.Load(Path("Settings.ini").c_str()), nullptr);
  ASSERT_EQ(ini.SetInt("VIDEO", "width", 1024), nullptr);
  ASSERT_EQ(ini.Save(Path("Settings.ini").c_str()), nullptr);
  // The head comment stood before the first section and is dropped, while the edited key keeps its
  // place and spelling.
  EXPECT_EQ(dir.Read("Settings.ini"), "[Video] ; screen\r\nWidth=1024\r\n;keep\r\nHeight=600\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("Settings.ini.tmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("Settings.ini.bak")));
  // Saving a new file works too.
  ASSERT_EQ(ini.Save(Path("Copy.ini").c_str()), nullptr);
  EXPECT_EQ(dir.Read("Copy.ini"), dir.Read("Settings.ini"));
}

TEST_F(CHashIniFiles, FailedSaveKeepsTheOldFileAndMissingLoadKeepsTheObject) {
  dir.Write("Profile.ini", "[P]\r\nName=old\r\n\r\n");
  CHashIni ini(10, 10);
  ASSERT_EQ(ini.Load(Path("Profile.ini").c_str()), nullptr);
  // A load that finds no file keeps the object, whereas a read that fails midway empties it.
  EXPECT_EQ(ini.Load(Path("Missing.ini").c_str()), ERR_FILENOTFOUND);
  EXPECT_STREQ(ini.GetString("P", "Name"), "old");

  ASSERT_EQ(ini.SetString("P", "Name", "new"), nullptr);
  // The temporary file cannot be made: a folder stands in its place.
  std::filesystem::create_directory(Path("Profile.ini.tmp"));
  EXPECT_NE(ini.Save(Path("Profile.ini").c_str()), nullptr);
  EXPECT_EQ(dir.Read("Profile.ini"), "[P]\r\nName=old\r\n\r\n");
  // A save into a missing folder fails without leaving anything.
  EXPECT_NE(ini.Save(Path("nofolder/Profile.ini").c_str()), nullptr);
}

}  // namespace
