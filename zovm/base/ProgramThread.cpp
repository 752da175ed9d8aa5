/*
 * Moves the body into the new thread, which installs its signal stack before running it.
 */
#include "zovm/base/ProgramThread.h"

#include <utility>

#include "zovm/os/OsCrash.h"

std::thread StartProgramThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    TOsThreadStack stack = OsInstallThreadStack();
    body();
    OsRemoveThreadStack(stack);
  });
}
