#pragma once

#include <initializer_list>

// The command-line rules every tool shares: "--help" (or "-h") prints the
// usage on standard output and the tool ends with status 0; an option the
// tool does not know prints the usage on standard error and ends with status
// 2, as does any other bad command line (ToolUsageError).

// Where options may stand: anywhere, or only before the first operand (the
// arguments after it belong to what the tool runs, and may start with "-").
enum class EOptionScan { ALL_ARGUMENTS, UNTIL_FIRST_OPERAND };

// The status the tool ends with, or TOOL_GO_ON when the command line passed.
inline constexpr int TOOL_GO_ON = -1;
inline constexpr int TOOL_USAGE_STATUS = 2;

// Looks at argv[1..argc-1] for "--help", "-h" and options (arguments that
// start with "-", other than "-" alone) that are not in known; a known entry
// ending in "=" (as "--size=") takes any value after it. usage is the whole
// usage text ending with a line break.
int ToolCheckArguments(int argc, const char* const* argv, const char* usage, std::initializer_list<const char*> known,
                       EOptionScan scan);

// Prints the usage on standard error; answers TOOL_USAGE_STATUS.
int ToolUsageError(const char* usage);
