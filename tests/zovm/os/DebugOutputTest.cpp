/*
 * Checks where debug text goes: to standard error by default, or to an installed sink in its
 * place. The sink is shared by the process, so a test must put the previous one back.
 */
#include "zovm/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Appends, so text delivered twice would show.
void Collect(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

TEST(DebugOutput, GoesToStandardErrorWithoutASink) {
  testing::internal::CaptureStderr();
  OsDebugOutput("Cannot write to log file!");
  OsDebugOutput(nullptr);
  OsDebugOutput("\r\n next");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot write to log file!\r\n next");
}

TEST(DebugOutput, AnInstalledSinkTakesItInstead) {
  std::string collected;
  void* previousContext = nullptr;
  // The old sink and its context are kept as a pair for restoring.
  TDebugOutputSink previous = OsSetDebugOutputSink(&Collect, &collected, &previousContext);
  testing::internal::CaptureStderr();
  OsDebugOutput("to the sink");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(collected, "to the sink");
  // Removing the sink brings standard error back.
  EXPECT_EQ(OsSetDebugOutputSink(previous, previousContext), &Collect);
  testing::internal::CaptureStderr();
  OsDebugOutput("back");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back");
}

}  // namespace
