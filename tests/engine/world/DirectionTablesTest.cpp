/*
 * Pins the integer direction, sine and disc tables to exact values. Direction quarters,
 * whole-degree sines and rim strengths are recomputed in floating point and compared without
 * tolerance, while literal cases and checksums fix the indexing, tie-breaking and cell layout. A
 * change of rounding or table layout therefore fails here even when the result still looks
 * plausible.
 */
#include "engine/world/DirectionTables.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(DirectionTables, QuarterTablesEqualTheExtendedPrecisionFormula) {
  // 65536 / tan(C - C / 2q - i C / q), C = 1.57079632675, truncated.
  const long double c = 1.57079632675L;
  for (u32 q = 1; q < 8; ++q) {
    const std::span<const i32> table = GetDirectionQuarterTable(q);
    ASSERT_EQ(table.size(), q);
    for (u32 i = 0; i < q; ++i) {
      // Each entry is the slope at a border between sectors, half a sector off the axis. For q = 2
      // the angles are 67.5 and 22.5 degrees, giving 27145 and 158217.
      const long double angle = c - c / (2 * q) - i * c / q;
      EXPECT_EQ(table[i], static_cast<i32>(65536.0L / std::tan(angle))) << "q " << q << " i " << i;
    }
  }
  // Golden copy of the eight-direction quarter.
  EXPECT_EQ(GetDirectionQuarterTable(2)[0], 27145);
  EXPECT_EQ(GetDirectionQuarterTable(2)[1], 158217);
}

TEST(DirectionTables, IndexOfVectors) {
  struct Case {
    i32 x, north;
    u32 n, want;
  };
  // Indices run clockwise from north, each sector centred on its direction, and the zero vector
  // answers 0. With n = 28 a sector is about 12.86 degrees, so (100, 99) at 45.3 degrees lies just
  // past the border at 45 and gives 4.
  const Case cases[] = {
      {0, 1, 8, 0},    {1, 0, 8, 2},   {0, -1, 8, 4},   {-1, 0, 8, 6},     {1, 1, 8, 1},
      {-1, 1, 8, 7},   {0, 0, 8, 0},   {1, -1, 8, 3},   {-1, -1, 8, 5},    {0, 1, 4, 0},
      {1, 0, 4, 1},    {5, 1, 16, 3},  {0, 1, 6, 0},    {1, 0, 6, 1},      {32767, -32768, 8, 4},
      // In (32767, -32768) above, 32768 x 65536 wraps in 32-bit arithmetic and the
      // sector search ends at the axis (4, not 3), as 32-bit machine arithmetic does.
      {-32768, -1, 8, 6}, {3, 0, 2, 0}, {100, 99, 28, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDirectionIndex(c.n, PackDirection(c.x, c.north)), c.want) << c.x << "," << c.north << " n " << c.n;
  }
}

TEST(DirectionTables, StepTurnsTheShorterWay) {
  struct Case {
    u32 current, target, n, want;
    i32 step;
  };
  // An exact half turn has no shorter way: 0 to 4 steps down to 7, while 4 to 0 steps up to 5.
  const Case cases[] = {{0, 4, 8, 7, -1}, {4, 0, 8, 5, 1}, {1, 3, 8, 2, 1}, {3, 1, 8, 2, -1}, {7, 0, 8, 0, 1}};
  for (const Case& c : cases) {
    i32 step = 0;
    EXPECT_EQ(StepDirectionToward(c.current, c.target, c.n, &step), c.want);
    EXPECT_EQ(step, c.step);
  }
  // When already on target the step is not written, so the caller's 99 must survive.
  i32 step = 99;
  EXPECT_EQ(StepDirectionToward(2, 2, 8, &step), 2u);
  EXPECT_EQ(step, 99);
}

// These vectors point opposite to GetDirectionIndex: facing 0 gives (0, -1), which that function
// indexes as 4 of 8.
TEST(DirectionTables, FacingVectors) {
  EXPECT_EQ(GetDirectionVector8(0), PackDirection(0, -1));
  EXPECT_EQ(GetDirectionVector8(2), PackDirection(-1, 0));
  EXPECT_EQ(GetDirectionVector8(5, 16), PackDirection(1, 1));
}

// Whole-degree sines for synchronised code: rounded 16.16 values, every
// angle folded onto the one quarter table.
TEST(DirectionTables, IntegerSinesOfWholeDegrees) {
  struct Case {
    i32 degrees;
    i32 sin;
    i32 cos;
  } cases[] = {{0, 0, 65536},        {30, 32768, 56756},   {45, 46341, 46341},  {90, 65536, 0},
               {135, 46341, -46341}, {180, 0, -65536},     {210, -32768, -56756}, {270, -65536, 0},
               {359, -1144, 65526},  {360, 0, 65536},      {-90, -65536, 0},    {450, 65536, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(SinDegrees16(c.degrees), c.sin);
    EXPECT_EQ(CosDegrees16(c.degrees), c.cos);
  }
  for (i32 d = 0; d < 360; ++d) {
    EXPECT_NEAR(SinDegrees16(d), std::lround(std::sin(d * 3.14159265358979323846 / 180) * 65536), 0) << d;
  }
}

TEST(CircleTables, StrengthEqualsTheExtendedPrecisionFormula) {
  for (i32 b = 2; b <= CCircleTables::MAX_BUCKET; ++b) {
    // A rim wider than the bucket leaves no full-strength core: b = 2, rim = 7 gives only 2 * 15 /
    // 7 = 4 at the centre.
    for (i32 rim : {1, 3, 7, b}) {
      for (i32 i = 0; i <= b; ++i) {
        for (i32 j = 0; j <= b; ++j) {
          const long double d = std::sqrt(static_cast<long double>(i * i + j * j));
          u32 want = 0;
          if (d > b) {
            want = 0;
          } else if (d < b - rim) {
            want = 15;
          } else {
            want = static_cast<u32>((b - d) * 15.0L / rim);
          }
          ASSERT_EQ(CircleStrength(b, rim, i, j), want) << b << " " << rim << " " << i << " " << j;
        }
      }
    }
  }
}

TEST(CircleTables, BucketsAndGoldenDisc) {
  CCircleTables tables(96);
  EXPECT_EQ(CCircleTables::Bucket(0), 2);
  // Both radii share one table, compared here by pointer.
  EXPECT_EQ(tables.GetTable(1000), tables.GetTable(2000));
  EXPECT_EQ(CCircleTables::Bucket(160), 12);
  const i32* t = tables.GetTable(160);
  const u32 row = CCircleTables::ROW_CELLS;
  // Rim 96 / 16 + 1 = 7: nearer than 5 cells full strength, 0 from 12 cells.
  EXPECT_EQ(t[12 * row + 12], 7680);
  EXPECT_EQ(t[12 * row + 12 + 4], 7680);
  EXPECT_EQ(t[(12 + 3) * row + 12 + 3], 7680);
  // Distance 5 is where the ramp starts, and 7 * 15 / 7 is still the full 15, stored as 15 * 512 =
  // 7680.
  EXPECT_EQ(t[12 * row + 12 + 5], 7680);
  EXPECT_EQ(t[12 * row + 12 + 6], static_cast<i32>(6 * 15 / 7) * 512);
  EXPECT_EQ(t[12 * row + 24], 0);
  EXPECT_EQ(t[12 * row + 0], 0);
  // Bucket 12 fills columns 0 to 24, so column 25 is padding within the row stride and must be
  // zero.
  EXPECT_EQ(t[12 * row + 25], 0);
  // A checksum of every bucket pins the tables of both users.
  for (u32 rim : {96u, 32u}) {
    CCircleTables all(rim);
    u64 sum = 0;
    for (i32 b = 2; b <= CCircleTables::MAX_BUCKET; ++b) {
      const i32* table = all.GetTable((b - 2) * 16);
      // The sum depends on cell order and wraps modulo 2^64. It covers whole rows, padding
      // included.
      for (u32 k = 0; k < static_cast<u32>(2 * b + 1) * row; ++k) sum = sum * 31 + static_cast<u32>(table[k]);
    }
    EXPECT_EQ(sum, rim == 96 ? 4864206624028344320ull : 4108431604703969280ull);
  }
}

}  // namespace
