#include "game/shell/CrashSetup.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/script/ScriptDiagnostics.h"
#include "game/shell/ShellConfig.h"
#include "tests/support/FileSystemFixture.h"

namespace {

TEST(CrashSetup, ScriptLinesSectionListsTheLastLines) {
  g_ScriptTrace.Clear();
  CrashReportReset();
  CrashReportScriptLines(nullptr);
  EXPECT_STREQ(CrashReportText(), "\r\n--- [ Last 0 script lines executed] ---\r\n");
  // 130 lines recorded: the ring keeps 128, the report shows the last 100.
  for (i32 line = 1; line <= 130; ++line) g_ScriptTrace.Record(nullptr, line);
  CrashReportReset();
  CrashReportScriptLines(nullptr);
  const std::string text = CrashReportText();
  EXPECT_EQ(text.find("\r\n--- [ Last 100 script lines executed] ---\r\n<ID is NULL>(31)\r\n"), 0u) << text;
  EXPECT_NE(text.find("<ID is NULL>(130)\r\n"), std::string::npos);
  EXPECT_EQ(text.find("<ID is NULL>(30)\r\n"), std::string::npos);
  g_ScriptTrace.Clear();
  CrashReportReset();
}

// A report the last run left survives this run's start: it moves to a name
// of its own that neither the log clean-up nor the next report touches.
TEST_F(CurrentFolderTest, WaitingCrashReportIsKeptFromTheLogCleanUp) {
  const std::string folder = dir.Path();
  EXPECT_EQ(KeepWaitingCrashReport(folder, "2026-01-02-03-04-05"), "");
  dir.Write("logs/crash.txt", "first report");
  EXPECT_EQ(KeepWaitingCrashReport(folder, "2026-01-02-03-04-05"), folder + "/logs/crash-2026-01-02-03-04-05.txt");
  dir.Write("logs/crash.txt", "second report");
  EXPECT_EQ(KeepWaitingCrashReport(folder, "2026-01-02-03-04-05"), folder + "/logs/crash-2026-01-02-03-04-05-2.txt");
  dir.Write("logs/crash.txt", "this run's report, not yet read");
  dir.Write("logs/old.txt", "x");
  ClearLogFolder();
  EXPECT_EQ(dir.Read("logs/crash-2026-01-02-03-04-05.txt"), "first report");
  EXPECT_EQ(dir.Read("logs/crash-2026-01-02-03-04-05-2.txt"), "second report");
  EXPECT_EQ(dir.Read("logs/crash.txt"), "this run's report, not yet read");
  EXPECT_FALSE(std::filesystem::exists(dir / "logs/old.txt"));
  EXPECT_EQ(CrashReportStamp().size(), 19u);
}

}  // namespace
