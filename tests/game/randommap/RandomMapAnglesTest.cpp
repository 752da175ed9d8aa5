#include "game/randommap/RandomMapAngles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The table agrees with the maths library to the last bit or two, and its
// bytes are pinned: a changed entry shows here on every machine.
TEST(RandomMapAngles, TableMatchesTheCircleAndIsPinned) {
  u32 hash = 2166136261u;
  for (i32 i = 0; i < RANDOM_MAP_ANGLES; ++i) {
    EXPECT_NEAR(AngleCos(i), std::cos(i * 0.01), 1e-15) << i;
    EXPECT_NEAR(AngleSin(i), std::sin(i * 0.01), 1e-15) << i;
    const double pair[2] = {AngleCos(i), AngleSin(i)};
    u8 bytes[sizeof pair];
    std::memcpy(bytes, pair, sizeof pair);
    for (u8 b : bytes) hash = (hash ^ b) * 16777619u;
  }
  EXPECT_EQ(hash, 3928663024u);
  struct {
    i32 in, same;
  } const wraps[] = {{628, 0}, {-1, 627}, {1256 + 5, 5}, {-628, 0}};
  for (const auto& w : wraps) {
    EXPECT_EQ(AngleCos(w.in), AngleCos(w.same)) << w.in;
    EXPECT_EQ(AngleSin(w.in), AngleSin(w.same)) << w.in;
  }
  EXPECT_EQ(AngleCos(0), 1.0);
  EXPECT_EQ(AngleSin(0), 0.0);
}

}  // namespace
