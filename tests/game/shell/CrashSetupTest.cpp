#include "game/shell/CrashSetup.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/script/ScriptDiagnostics.h"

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

}  // namespace
