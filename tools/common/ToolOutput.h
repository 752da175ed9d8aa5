#pragma once

#include <string>

// A tool writes its output under a temporary name, reads it back as the
// engine would, and only then moves it over the real name: a file the engine
// would refuse never replaces a good one, and a failure leaves no output.

// The temporary name the output for path is written under.
[[nodiscard]] std::string ToolTemporaryPath(const std::string& path);

// Moves the checked temporary file over path in one step. Empty when done;
// else a message for the user, and the temporary file is gone.
[[nodiscard]] std::string ToolKeepTemporary(const std::string& temporary, const std::string& path);

// Removes the temporary file of an output that failed its check.
void ToolDropTemporary(const std::string& temporary);
