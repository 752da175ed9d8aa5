#include "zovm/base/ConsoleInput.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The input as the reader meets it: per read, the bytes waiting ("" none,
// nullptr the end).
std::vector<const char*> g_ConsoleReads;
size_t g_ConsoleNextRead = 0;

i32 ScriptedRead(char* buffer, u32 size) {
  if (g_ConsoleNextRead >= g_ConsoleReads.size()) return 0;
  const char* bytes = g_ConsoleReads[g_ConsoleNextRead++];
  if (!bytes) return -1;
  const u32 n = static_cast<u32>(std::strlen(bytes));
  EXPECT_LE(n, size);
  std::memcpy(buffer, bytes, n);
  return static_cast<i32>(n);
}

// Lines come whole, across reads and several to a read; a call stops at the
// first read with nothing waiting; the end is told once, and what follows it
// is never read.
TEST(ConsoleLines, TakesWholeLinesAndTellsTheEndOnce) {
  struct Call {
    std::vector<const char*> reads;
    std::vector<std::string> lines;
    bool ended;
  };
  const Call calls[] = {
      {{""}, {}, false},
      {{"sa", "y hello\nta", ""}, {"say hello"}, false},
      {{"ble\nstart\nki", "ck 2", ""}, {"table", "start"}, false},
      {{"\n", nullptr, "never read\n"}, {"kick 2"}, true},
      {{}, {}, false},
  };
  CConsoleLines console(&ScriptedRead);
  for (const Call& call : calls) {
    g_ConsoleReads = call.reads;
    g_ConsoleNextRead = 0;
    bool ended = true;
    EXPECT_EQ(console.TakeLines(ended), call.lines);
    EXPECT_EQ(ended, call.ended);
  }
  EXPECT_EQ(g_ConsoleNextRead, 0u);  // after the end nothing reads again
}

// A last line without its "\n" when the input ends is not a command.
TEST(ConsoleLines, DropsAnUnendedLastLine) {
  g_ConsoleReads = {"leave", nullptr};
  g_ConsoleNextRead = 0;
  CConsoleLines console(&ScriptedRead);
  bool ended = false;
  EXPECT_TRUE(console.TakeLines(ended).empty());
  EXPECT_TRUE(ended);
}

}  // namespace
