/*
 * Checks the debug logs by what they output: text gathered in a string, a file read back from a
 * temporary directory, or a ring written into an in-memory file. The section tests open and close
 * CDebugLogSection scopes around Printf and watch both the text and the log's depth. The ring
 * tests go past a ring's capacity, then compare WriteTo and GetLine with the expected lines. One
 * of them feeds two rings the same lines, one raw and one through Printf, so the formatted ring
 * serves as the reference.
 */
#include "engine/core/CDebugLog.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CFile.h"

namespace {

class TRecordingLog : public CDebugLog {
 public:
  void DeleteFile() override { text.clear(); }
  void Write(const char* line) override { text += line; }
  std::string text;
};

// A file collecting what is written.
class TTextFile : public CFile {
 public:
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    // Counts down successful writes: with failAfter at 1 the first call stores its bytes and the
    // second fails, leaving the text as it was.
    if (failAfter == 0) return ERR_WRITEFAIL;
    --failAfter;
    text.append(static_cast<const char*>(buffer), length);
    if (done) *done = length;
    return nullptr;
  }
  std::string text;
  int failAfter = 1000;
};

}  // namespace

TEST(CDebugLog, SectionsIndentAndCloseWithBraces) {
  TRecordingLog log;
  log.enabled = 1;
  log.Printf("Move %d\n", 7);
  {
    CDebugLogSection outer(log);
    log.Printf("path\n");
    {
      CDebugLogSection inner(log);
      log.Printf("step %s\n", "a");
    }
    log.Printf("done 100%%\n");
  }
  // Two sections close but only one brace is expected, from the outer one, indented by two spaces.
  // The inner one ends without adding text.
  EXPECT_EQ(log.text, "Move 7\n  path\n    step a\n  done 100%\n  }\n");
  EXPECT_EQ(log.depth, 0);
  // A section closing below depth 0 (one close too many) writes the mismatch line.
  log.text.clear();
  {
    CDebugLogSection section(log);
    // Undoes the constructor's increment early, so the destructor closes at depth 0.
    log.depth = 0;
  }
  EXPECT_EQ(log.text, "** error-debug_log : section sequence mismatch! **\n");
}

TEST(CDebugLog, DisabledLogWritesNothingButCountsSections) {
  TRecordingLog log;
  {
    CDebugLogSection section(log);
    EXPECT_EQ(log.depth, 1);
    log.Printf("hidden\n");
  }
  EXPECT_EQ(log.depth, 0);
  EXPECT_EQ(log.text, "");
}

TEST_F(FileSystemTest, FileDebugLogAppendsEveryLineUnchanged) {
  TempDir dir;
  const std::string path = dir / "unit_12.log";
  CFileDebugLog log(path.c_str());
  log.enabled = 1;
  log.Printf("a %s\n", "100%");
  log.Write("b 50%\n");
  // Read while the log is still open, so each line must reach the file without waiting for a
  // close.
  EXPECT_EQ(dir.Read("unit_12.log"), "a 100%\nb 50%\n");
  log.DeleteFile();
  EXPECT_FALSE(FileExists(path.c_str()));
}

TEST(CRingLog, KeepsTheLastLinesInOrder) {
  CRingLog ring(3);
  for (const char* line : {"a\n", "b\n", "c\n", "d\n"}) ring.Printf("%s", line);
  TTextFile out;
  ASSERT_EQ(ring.WriteTo(out), nullptr);
  EXPECT_EQ(out.text, "b\nc\nd\n");
  ring.Clear();
  TTextFile empty;
  ASSERT_EQ(ring.WriteTo(empty), nullptr);
  EXPECT_EQ(empty.text, "");
  ring.Printf("x%d", 1);
  ring.Printf("y%d", 2);
  TTextFile failing;
  failing.failAfter = 1;
  EXPECT_EQ(ring.WriteTo(failing), ERR_WRITEFAIL);
  // The first line was already out when the second write failed, and WriteTo passes that error on.
  EXPECT_EQ(failing.text, "x1");
  // A ring not yet full writes what it has.
  CRingLog partial(5);
  partial.Printf("p\n");
  partial.Printf("q\n");
  TTextFile some;
  ASSERT_EQ(partial.WriteTo(some), nullptr);
  EXPECT_EQ(some.text, "p\nq\n");
}

// Raw lines read back exactly as Printf writes them, mixed with formatted
// ones, across the wrap of the ring and for texts too long to keep raw.
TEST(CRingLog, RawLinesReadAsPrintfWritesThem) {
  const std::string longName(CRingLog::RAW_TEXT_SIZE + 5, 'n');
  const std::string edgeName(CRingLog::RAW_TEXT_SIZE - 1, 'e');
  struct Line {
    const char* format;
    i32 value;
    const char* text;  // null: an int line
  };
  const Line lines[] = {
      {"Time: %d\n", 5, nullptr},
      {"Cmd: %s\n", 0, "train"},
      {"idx: %d\n", -7, nullptr},
      {"Cmd: %s\n", 0, ""},
      {"Cmd: %s\n", 0, longName.c_str()},
      {"Cmd: %s\n", 0, edgeName.c_str()},
      {"Time: %d\n", static_cast<i32>(0xFFFFFFF0u), nullptr},
  };
  // 14 lines into 9 slots: the kept ones start inside the table.
  CRingLog raw(9);
  CRingLog formatted(9);
  for (const Line& line : lines) {
    if (line.text) {
      raw.RecordText(line.format, line.text);
      formatted.Printf(line.format, line.text);
    } else {
      raw.RecordInt(line.format, line.value);
      formatted.Printf(line.format, line.value);
    }
    raw.Printf("plain %d\n", line.value);
    formatted.Printf("plain %d\n", line.value);
  }
  TTextFile rawOut, formattedOut;
  ASSERT_EQ(raw.WriteTo(rawOut), nullptr);
  ASSERT_EQ(formatted.WriteTo(formattedOut), nullptr);
  EXPECT_EQ(rawOut.text, formattedOut.text);
  // Equal output alone would also pass if both rings cut the names, so each is looked for in full.
  EXPECT_NE(rawOut.text.find(edgeName), std::string::npos);
  EXPECT_NE(rawOut.text.find(longName), std::string::npos);
  ASSERT_EQ(raw.GetCount(), 9u);
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(raw.GetLine(i), formatted.GetLine(i));
  EXPECT_EQ(raw.GetLine(9), "");

  raw.RecordText("Cmd: %s\n", nullptr);
  // Index 8 is the newest of nine lines; a null text reads as an empty one.
  EXPECT_EQ(raw.GetLine(8), "Cmd: \n");
  raw.Clear();
  raw.RecordInt("n=%d", 3);
  TTextFile after;
  ASSERT_EQ(raw.WriteTo(after), nullptr);
  EXPECT_EQ(after.text, "n=3");
}
