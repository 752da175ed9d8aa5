#pragma once
// libFuzzer's entropic schedule off by default, for targets whose inputs
// each reach thousands of edges; included once by each such target. The
// schedule weighs every feature after each run: a third of the time of the
// headless game's targets and a quarter of the map objects readers'. Without
// it they run 1.2 to 2 times as many inputs a second at the same coverage, so
// it is off unless the command line names "-entropic=" itself.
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
