// zai -check: checks the AI configuration and compiles every AI script (see
// ZaiCheck.h). Each command of the tool is one source file.

#include <cstring>

#include "tools/common/ToolUsage.h"
#include "tools/zai/ZaiCheck.h"

namespace {

constexpr char USAGE[] = "usage: zai -check\n";

}  // namespace

int main(int argc, char** argv) {
  const int check = ToolCheckArguments(argc, argv, USAGE, {"-check"}, EOptionScan::ALL_ARGUMENTS);
  if (check != TOOL_GO_ON) return check;
  if (argc == 2 && std::strcmp(argv[1], "-check") == 0) return ZaiCheck();
  return ToolUsageError(USAGE);
}
