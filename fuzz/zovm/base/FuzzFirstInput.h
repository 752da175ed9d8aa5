// libFuzzer's first call, without bytes, counts no coverage: a target that
// makes its process state on first use asks this first and returns at once
// when it answers true, so that the state is made by the first input with
// bytes, where its making counts.
#pragma once

#include <cstddef>

inline bool FuzzSkipsUncountedCall(std::size_t size) {
  static bool started = false;
  if (!started && size == 0) return true;
  started = true;
  return false;
}
