/*
 * Checks that ISqrt gives the square root rounded down, first at chosen edges, then by brute force
 * over the whole 32-bit range.
 */
#include "engine/core/ISqrt.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ISqrt, PinnedValues) {
  struct Case {
    u32 x;
    u32 want;
  };
  // 0xFFFE0001 is 65535 * 65535, so the root steps from 65534 to 65535 exactly there.
  const Case cases[] = {
      {0, 0},           {1, 1},          {255, 15},       {256, 16},          {65535, 255},
      {65536, 256},     {0xFFFE0000, 65534}, {0xFFFE0001, 65535}, {0xFFFFFFFF, 65535},
      {(1u << 24) - 1, 4095}, {1u << 24, 4096}, {1u << 30, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ISqrt(c.x), c.want);
  }
}

// Every 32-bit input, checked by the defining inequality r*r <= x < (r+1)^2,
// in four slices side by side.
TEST(ISqrt, EqualsFloorSqrtForEveryInput) {
  constexpr u32 SLICES = 4;
  // Each worker writes only its own slot, and the slots are read after the joins, so no lock is
  // needed.
  u64 failures[SLICES] = {};
  u64 firstBad[SLICES] = {};
  std::vector<std::thread> workers;
  for (u32 slice = 0; slice < SLICES; ++slice) {
    workers.emplace_back([slice, &failures, &firstBad] {
      const u64 end = (u64{slice} + 1) << 30;
      // x is 64 bits wide because the last slice ends at 4 << 30 = 2^32, which a u32 could not
      // reach.
      for (u64 x = u64{slice} << 30; x < end; ++x) {
        const u64 r = ISqrt(static_cast<u32>(x));
        if (r * r > x || (r + 1) * (r + 1) <= x) {
          if (failures[slice]++ == 0) firstBad[slice] = x;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (u32 slice = 0; slice < SLICES; ++slice) {
    EXPECT_EQ(failures[slice], 0u) << "first wrong input " << firstBad[slice];
  }
}
