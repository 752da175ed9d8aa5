/*
 * Drains the reader until it has nothing waiting or ends, then cuts the gathered text into lines.
 */
#include "zovm/base/ConsoleInput.h"

#include "zovm/os/OsConsole.h"

namespace {

i32 ReadStandardInput(char* buffer, u32 size) { return OsReadWaiting(buffer, size); }

}  // namespace

CConsoleLines::CConsoleLines(TReader source) : reader(source ? source : &ReadStandardInput) {}

std::vector<std::string> CConsoleLines::TakeLines(bool& ended) {
  ended = false;
  std::vector<std::string> lines;
  while (!inputEnded) {
    char buffer[512];
    const i32 n = reader(buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      inputEnded = true;
      ended = true;
      break;
    }
    pending.append(buffer, static_cast<size_t>(n));
  }
  // Text after the last newline stays in pending for a later call: "ab\ncd" gives "ab" now, and
  // "cd" waits for its newline.
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    lines.push_back(pending.substr(0, end));
    pending.erase(0, end + 1);
  }
  return lines;
}

void StopProgram() { OsStopProcess(); }
