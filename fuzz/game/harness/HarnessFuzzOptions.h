#pragma once
// The harness targets' default libFuzzer options, included once by each
// target. An input of theirs reaches some ten thousand edges, and the
// entropic schedule weighs every feature after each run: a third of a run's
// time at the start. Without it the targets run 1.3 to 2 times as many inputs
// a second at the same coverage, so it is off unless the command line names
// "-entropic=" itself.
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-entropic=", 10) == 0) return 0;
  }
  static char entropicOff[] = "-entropic=0";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(entropicOff);
  args.push_back(nullptr);
  *argv = args.data();
  *argc += 1;
  return 0;
}
