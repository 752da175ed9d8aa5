#pragma once

#include <cstdio>
#include <cstdlib>

// Guards our own invariants (never bad input, which is an error word).
// Active in every build type: a broken invariant must not run on silently.
#define ZV_ASSERT(COND)                                                              \
  do {                                                                               \
    if (!(COND)) {                                                                   \
      std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #COND); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)
