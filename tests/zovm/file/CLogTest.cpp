/*
 * Exercises the log against three kinds of file storage: a real temporary directory, an in-memory
 * recording file and a service with scripted answers. Each fixture test starts with a fresh log
 * that has no file, and Open attaches one. What the log sends to the debugger is collected as a
 * list of pieces, so a test can check both the text and how it was divided. The scripted services
 * must be registered under their path prefix before Open is given a path with that prefix.
 */
#include "zovm/file/CLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "zovm/os/Clock.h"
#include "zovm/os/DebugOutput.h"

namespace {

// Captures the debugger output while it lives.
class DebugCapture {
 public:
  // The sink receives this object's address, so the object must stay in place while installed.
  // Saving the previous sink and context lets captures nest, provided they end in reverse order.
  DebugCapture() { previous = OsSetDebugOutputSink(&Capture, this, &previousContext); }
  ~DebugCapture() { OsSetDebugOutputSink(previous, previousContext); }
  std::vector<std::string> pieces;

 private:
  static void Capture(const char* text, void* context) { static_cast<DebugCapture*>(context)->pieces.emplace_back(text); }
  TDebugOutputSink previous = nullptr;
  void* previousContext = nullptr;
};

// Hands out one recording file under "mem/".
class TMemService : public CFileService {
 public:
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override {
    (void)path;
    (void)mode;
    if (error) *error = nullptr;
    auto file = std::make_unique<TMemFile>();
    // Ownership leaves with the return value; this pointer is only borrowed and is good only while
    // the log keeps the file.
    opened = file.get();
    return file;
  }
  TMemFile* opened = nullptr;
};

class LogTest : public MountTableTest {
 protected:
  // Held by pointer so that a test can destroy the log early and read the file after it has been
  // closed.
  std::unique_ptr<CLog> log = std::make_unique<CLog>();
  TempDir dir;
};

TEST_F(LogTest, OpenMovesThePreviousRunAside) {
  dir.Write("vx.log", "previous run");
  std::string path = dir / "vx.log";
  ASSERT_EQ(log->Open(path.c_str()), nullptr);
  log->Printf("%s%s", LOG_SEPARATOR, "started");
  log.reset();  // closes the file

  std::vector<std::string> names = ListNames(dir.Path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "vx.log");
  // Checking the total size first ensures that exactly four characters follow the seven of
  // "vx.log_" when the number is parsed.
  ASSERT_EQ(names[1].size(), std::string("vx.log_1234").size());
  ASSERT_EQ(names[1].substr(0, 7), "vx.log_");
  int number = std::stoi(names[1].substr(7));
  EXPECT_GE(number, 1000);
  EXPECT_LE(number, 9999);
  EXPECT_EQ(dir.Read(names[1]), "previous run");
  EXPECT_EQ(dir.Read("vx.log"), "\r\n started");
}

TEST_F(LogTest, RotationSkipsNamesInUse) {
  const i64 now = 1700000123;
  CClockOverride clock(0, now);
  // The numbers the log will draw after seeding from the clock.
  CCrtRandom draws;
  // The seed is the low 12 bits of the time, here 379. The draws below must keep the log's own
  // range and order, or the predicted names will not match.
  draws.Seed(static_cast<u32>(now) & 0xFFF);
  int first = draws.Range(1000, 9999);
  int second = draws.Range(1000, 9999);
  // With equal draws the second name would be taken as well, and the test could not tell a skip
  // from an overwrite.
  ASSERT_NE(first, second);
  dir.Write("vx.log", "new old");
  dir.Write("vx.log_" + std::to_string(first), "older");
  ASSERT_EQ(log->Open((dir / "vx.log").c_str()), nullptr);
  EXPECT_EQ(dir.Read("vx.log_" + std::to_string(first)), "older");
  EXPECT_EQ(dir.Read("vx.log_" + std::to_string(second)), "new old");
  EXPECT_EQ(dir.Read("vx.log"), "");
}

TEST_F(LogTest, OpenFailures) {
  DebugCapture debug;
  EXPECT_EQ(log->Open((dir / "missing/vx.log").c_str()), ERR_OPENFAIL);
  EXPECT_FALSE(log->HasFile());
  EXPECT_EQ(debug.pieces, std::vector<std::string>{"Cannot open log file"});
  // The log goes on with the debugger output alone.
  log->WriteRaw("still here");
  EXPECT_EQ(debug.pieces.back(), "still here");

}

// Answers every name as existing, or only the first `existing` names asked.
class TCrowdedService : public CFileService {
 public:
  int Exists(const char* path) override {
    (void)path;
    // The counter advances on every query, so with existing at 1 the first query gets 1 and the
    // second gets 0.
    return asked++ < existing ? 1 : 0;
  }
  TErrorId Rename(const char* oldPath, const char* newPath) override {
    (void)oldPath;
    (void)newPath;
    return renameError;
  }
  u32 existing = 0;
  u32 asked = 0;
  TErrorId renameError = nullptr;
};

TEST_F(LogTest, OpenFailsWhenThePreviousLogCannotMove) {
  auto* crowded = new TCrowdedService();
  ASSERT_EQ(RegisterFileService("crowded/", crowded), nullptr);
  DebugCapture debug;
  // The old log is reported as present and the first candidate as free, so the search ends at once
  // and Rename is reached. Its error shows up as ERR_OPENFAIL, not as ERR_ACCESSDENIED.
  crowded->existing = 1;
  crowded->renameError = ERR_ACCESSDENIED;
  EXPECT_EQ(log->Open("crowded/vx.log"), ERR_OPENFAIL);
  EXPECT_EQ(debug.pieces, std::vector<std::string>{"Problem with FileRename"});
  // Every name taken: the search for a free one ends.
  crowded->existing = 0xFFFFFFFF;
  // Queries from the first Open would otherwise spoil the exact total checked below.
  crowded->asked = 0;
  crowded->renameError = nullptr;
  EXPECT_EQ(log->Open("crowded/vx.log"), ERR_OPENFAIL);
  // The path itself (twice: the first test and the first candidate), then every drawn name.
  EXPECT_EQ(crowded->asked, CLog::MAX_ROTATION_TRIES + 2);
  EXPECT_FALSE(log->HasFile());
}

TEST_F(LogTest, PrintLineSplitsLines) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> pieces;
  };
  // A single line keeps its trailing feed within its piece, while text of several lines loses the
  // last feed. An empty line still yields an empty piece.
  const Case cases[] = {
      {"one line", "a", {"a"}},
      {"one trailing line feed", "a\n", {"a\n"}},
      {"three lines", "a\nb\nc", {"a", "\r\n", " ", "b", "\r\n", " ", "c"}},
      {"three lines and a feed", "a\nb\nc\n", {"a", "\r\n", " ", "b", "\r\n", " ", "c"}},
      {"carriage return stays", "a\r\nb", {"a\r", "\r\n", " ", "b"}},
      {"empty line inside", "a\n\nb", {"a", "\r\n", " ", "", "\r\n", " ", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A log remembers whether its line is open, so reusing one would put a separator before the
    // next case's text.
    CLog fresh;
    DebugCapture debug;
    fresh.PrintLine("%s", c.text);
    EXPECT_EQ(debug.pieces, c.pieces);
  }
}

// Messages written one after another each begin a line of their own, whether
// or not the caller wrote the separator first; a begun line gets none.
TEST_F(LogTest, MessagesNeverRunTogether) {
  DebugCapture debug;
  log->PrintLine("first");
  log->PrintLine("second");
  log->Printf("%s", LOG_SEPARATOR);
  log->PrintLine("third");
  // The feed at the end closes the line, which is why "fourth" follows it without a separator.
  log->Printf("%sraw piece\n", LOG_SEPARATOR);
  log->PrintLine("fourth\nmore");
  log->Printf("%sx", LOG_SEPARATOR);
  log->PrintLine("y");
  std::string all;
  for (const std::string& piece : debug.pieces) all += piece;
  EXPECT_EQ(all, "first\r\n second\r\n third\r\n raw piece\nfourth\r\n more\r\n x\r\n y");
}

TEST_F(LogTest, FlushesAfterEveryTenthPiece) {
  auto* mem = new TMemService();
  ASSERT_EQ(RegisterFileService("mem/", mem), nullptr);
  ASSERT_EQ(log->Open("mem/vx.log"), nullptr);
  ASSERT_NE(mem->opened, nullptr);
  for (int i = 0; i < 9; ++i) log->WriteRaw("p");
  EXPECT_TRUE(mem->opened->flushedAfterWrites.empty());
  EXPECT_EQ(log->GetFlushCountdown(), 1u);
  log->WriteRaw("p");
  EXPECT_EQ(mem->opened->flushedAfterWrites, std::vector<size_t>{10});
  EXPECT_EQ(log->GetFlushCountdown(), 10u);
  // Line breaks, prefixes and the separator before the message (the line
  // was open) count as pieces too: 8 more make 18.
  log->PrintLine("a\nb\nc");
  EXPECT_EQ(mem->opened->flushedAfterWrites.size(), 1u);
  // The separator is one piece and the message seven: three letters, two line breaks and two
  // prefixes. That takes the countdown from 10 to 2.
  EXPECT_EQ(log->GetFlushCountdown(), 2u);
  EXPECT_EQ(mem->opened->bytes, "pppppppppp" "\r\n a\r\n b\r\n c");
}

TEST_F(LogTest, AFailedWriteDropsTheFile) {
  auto* mem = new TMemService();
  ASSERT_EQ(RegisterFileService("mem/", mem), nullptr);
  ASSERT_EQ(log->Open("mem/vx.log"), nullptr);
  // Set after Open, so that the first write is what fails.
  mem->opened->failWrites = true;
  DebugCapture debug;
  log->WriteRaw("x");
  EXPECT_FALSE(log->HasFile());
  // The text itself reaches the debugger ahead of the error message, so it is not lost with the
  // file.
  EXPECT_EQ(debug.pieces, (std::vector<std::string>{"x", "Cannot write to log file!"}));
  log->WriteRaw("y");
  EXPECT_EQ(debug.pieces.back(), "y");
}

TEST_F(LogTest, WithoutAFileEverythingReachesTheDebugger) {
  DebugCapture debug;
  EXPECT_EQ(log->enabled, 1);
  log->Printf("%d-%s", 5, "x");
  log->WriteRaw("raw");
  // Empty text still counts as a piece, giving 2 + 25 = 27, well past two flush intervals of ten
  // with no file attached.
  for (int i = 0; i < 25; ++i) log->WriteRaw("");
  EXPECT_EQ(debug.pieces.size(), 27u);
  EXPECT_EQ(debug.pieces[0], "5-x");
  EXPECT_EQ(debug.pieces[1], "raw");
}

TEST_F(LogTest, LongMessagesAreCutToTheBuffer) {
  DebugCapture debug;
  std::string huge(3 * CLog::FORMAT_BUFFER_SIZE, 'z');
  // The exclamation mark lies beyond the cut, so it would show up if the tail survived.
  log->Printf("%s!", huge.c_str());
  ASSERT_EQ(debug.pieces.size(), 1u);
  // One byte of the buffer goes to the terminating null.
  EXPECT_EQ(debug.pieces[0], std::string(CLog::FORMAT_BUFFER_SIZE - 1, 'z'));
  // DebugTrace formats as much and keeps nothing.
  DebugTrace("%s %d", huge.c_str(), 1);
  EXPECT_EQ(debug.pieces.size(), 1u);
}

TEST(GetLog, OneLogPerProcess) {
  CLog& a = GetLog();
  // Compares addresses, since two equal logs would not prove that there is one object. The
  // reference is not used after DestroyLog.
  EXPECT_EQ(&a, &GetLog());
  DestroyLog();
  DestroyLog();  // twice is harmless
}

}  // namespace
