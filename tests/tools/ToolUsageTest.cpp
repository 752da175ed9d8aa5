/*
 * Runs ToolCheckArguments and ToolUsageError and compares their status and the exact text they
 * print. One table drives the argument check: each row's arguments are put behind a program name,
 * both output streams are captured around the call, and status, output and errors are compared
 * whole. Help is expected on standard output with status 0, an unknown option on standard error
 * with status 2, and TOOL_GO_ON comes with nothing printed.
 */
#include "tools/common/ToolUsage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char USAGE[] = "usage: ztool run FILE [--fast]\n";

TEST(ToolUsage, HelpAndUnknownOptions) {
  struct Case {
    const char* name;
    std::vector<const char*> args;  // after the program name
    // Decides how far options are looked for: with UNTIL_FIRST_OPERAND the row "f --bogus -h" goes
    // on, while "--bogus f" still fails.
    EOptionScan scan;
    int wantStatus;
    const char* wantOut;
    const char* wantErr;
  };
  const Case cases[] = {
      {"known options and operands pass", {"run", "f", "--fast"}, EOptionScan::ALL_ARGUMENTS, TOOL_GO_ON, "", ""},
      {"no arguments pass to the tool's own checks", {}, EOptionScan::ALL_ARGUMENTS, TOOL_GO_ON, "", ""},
      {"--help", {"--help"}, EOptionScan::ALL_ARGUMENTS, 0, USAGE, ""},
      {"-h after operands", {"run", "f", "-h"}, EOptionScan::ALL_ARGUMENTS, 0, USAGE, ""},
      {"help wins over an unknown option", {"--bogus", "--help"}, EOptionScan::ALL_ARGUMENTS, 0, USAGE, ""},
      {"unknown option", {"run", "--bogus", "f"}, EOptionScan::ALL_ARGUMENTS, 2, "",
       "ztool: unknown option --bogus\nusage: ztool run FILE [--fast]\n"},
      {"a lone dash is an operand", {"run", "-"}, EOptionScan::ALL_ARGUMENTS, TOOL_GO_ON, "", ""},
      {"after the first operand the arguments are not the tool's", {"f", "--bogus", "-h"},
       EOptionScan::UNTIL_FIRST_OPERAND, TOOL_GO_ON, "", ""},
      {"before the first operand they are", {"--bogus", "f"}, EOptionScan::UNTIL_FIRST_OPERAND, 2, "",
       "ztool: unknown option --bogus\nusage: ztool run FILE [--fast]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program name takes index 0 as in main, so a row without arguments gives a count of 1.
    std::vector<const char*> argv{"ztool"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::internal::CaptureStdout();
    // Both streams are captured in each row, so text on the wrong stream fails it. Both captures
    // end before the checks.
    testing::internal::CaptureStderr();
    const int status = ToolCheckArguments(static_cast<int>(argv.size()), argv.data(), USAGE, {"--fast"}, c.scan);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.wantStatus);
    EXPECT_EQ(out, c.wantOut);
    EXPECT_EQ(err, c.wantErr);
  }
}

TEST(ToolUsage, UsageErrorGoesToStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ToolUsageError(USAGE), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), USAGE);
}

}  // namespace
