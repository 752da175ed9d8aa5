/*
 * Checks the options of a command line in two passes over the same arguments, help first and
 * unknown options second. Operands are skipped or end both passes, as the scan mode says. The
 * caller must end with the answer unless it is TOOL_GO_ON, and still has to parse the values
 * itself.
 */
#include "tools/common/ToolUsage.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int ToolCheckArguments(int argc, const char* const* argv, const char* usage, std::initializer_list<const char*> known,
                       EOptionScan scan) {
  // Help wins over every other fault of the line, wherever options may stand.
  for (int i = 1; i < argc; ++i) {
    if (!IsOption(argv[i])) {
      if (scan == EOptionScan::UNTIL_FIRST_OPERAND) break;
      continue;
    }
    if (IsHelp(argv[i])) {
      std::fputs(usage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (!IsOption(argv[i])) {
      if (scan == EOptionScan::UNTIL_FIRST_OPERAND) break;
      continue;
    }
    bool found = false;
    for (const char* option : known) {
      // "--size=" stands for every "--size=VALUE".
      const std::size_t length = std::strlen(option);
      // An entry "-bmp=" accepts "-bmp=a.bmp" by its first five characters, and also "-bmp=" with
      // no value; an entry "-check" must match the whole argument.
      const bool takesValue = length > 0 && option[length - 1] == '=';
      found = found || (takesValue ? std::strncmp(argv[i], option, length) == 0 : std::strcmp(argv[i], option) == 0);
    }
    if (!found) {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return ToolUsageError(usage);
    }
  }
  return TOOL_GO_ON;
}

int ToolUsageError(const char* usage) {
  std::fputs(usage, stderr);
  return TOOL_USAGE_STATUS;
}
