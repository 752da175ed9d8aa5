#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

// Lines typed or piped to the program's standard input, taken without
// waiting, for a scripted run's console commands.
class CConsoleLines {
 public:
  // What reads the input: bytes waiting into buffer, 0 for none, -1 at the
  // end. Null reads the standard input.
  using TReader = i32 (*)(char* buffer, u32 size);
  explicit CConsoleLines(TReader source = nullptr);

  // The whole lines (without "\n") that came since the last call. ended is
  // set true by the call that meets the input's end, then never again; a
  // last line without "\n" is never given.
  std::vector<std::string> TakeLines(bool& ended);

 private:
  TReader reader;
  std::string pending;
  bool inputEnded = false;
};

// Stops the program where it stands until something continues or kills it
// (a stand-in for a machine that hangs, in multi-machine tests).
void StopProgram();
