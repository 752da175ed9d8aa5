/*
 * Integer-only direction, falloff and angle arithmetic, driven by small constant tables. A vector
 * is reduced to a quadrant and a 16.16 ratio, which is looked up among the sector boundaries of
 * that quadrant; stepping between direction indices works on the circle modulo n. Circular falloff
 * tables are built on first request and kept per radius bucket, the only state held here. Sine and
 * cosine fold their angle into one stored quarter wave.
 */
#include "engine/world/DirectionTables.h"

#include <algorithm>

#include "zovm/base/SyncGuard.h"

namespace {

// 65536 / tan(C - C / 2q - i C / q) with C = 1.57079632675, truncated; tests
// recompute them in extended precision.
constexpr i32 QUARTER_1[] = {65536};
constexpr i32 QUARTER_2[] = {27145, 158217};
constexpr i32 QUARTER_3[] = {17560, 65536, 244583};
constexpr i32 QUARTER_4[] = {13035, 43789, 98081, 329471};
constexpr i32 QUARTER_5[] = {10379, 33392, 65536, 128621, 413778};
constexpr i32 QUARTER_6[] = {8627, 27145, 50287, 85408, 158217, 497795};
constexpr i32 QUARTER_7[] = {7384, 22932, 41178, 65536, 104299, 187291, 581648};
// Indexed by q, the sectors per quadrant. Each row must ascend, because GetDirectionIndex stops at
// the first boundary above the ratio.
constexpr std::span<const i32> QUARTERS[8] = {{},        QUARTER_1, QUARTER_2, QUARTER_3,
                                              QUARTER_4, QUARTER_5, QUARTER_6, QUARTER_7};

// Signed 32-bit quotient of a 32-bit product, wrapping as 32-bit machine
// arithmetic does (the quadrant rules multiply 16-bit values by 65536).
i32 Ratio(i32 a, i32 b) {
  const i32 product = static_cast<i32>(static_cast<u32>(a) << 16);
  // Dividing in 64 bits keeps -2^31 / -1 defined; the cast then wraps it.
  return static_cast<i32>(static_cast<u32>(static_cast<i64>(product) / b));
}

// Facing 0 is (0, -1). GetDirectionIndex with n = 8 numbers the same vectors half a turn on:
// facing f gives (f + 4) % 8.
constexpr i16 FACING_X[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr i16 FACING_Y[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

}  // namespace

std::span<const i32> GetDirectionQuarterTable(u32 q) { return q < 8 ? QUARTERS[q] : std::span<const i32>{}; }

// Index 0 points along +y and indices grow toward +x. Each quadrant includes only its starting
// axis, so its ratio starts at 0 there; the zero vector matches no quadrant and gives 0.
u32 GetDirectionIndex(u32 n, u32 packed) {
  const u32 q = n / 4;
  if (q == 0 || q >= 8) return 0;
  const i32 x = static_cast<i16>(packed & 0xFFFF);
  const i32 y = static_cast<i16>(packed >> 16);
  u32 quadrant = 0;
  i32 ratio = 0;
  if (x >= 0 && y > 0) {
    quadrant = 0, ratio = Ratio(x, y);
  } else if (x > 0 && y <= 0) {
    quadrant = 1, ratio = Ratio(-y, x);
  } else if (x <= 0 && y < 0) {
    quadrant = 2, ratio = Ratio(x, y);
  } else if (x < 0 && y >= 0) {
    quadrant = 3, ratio = Ratio(-y, x);
  }
  const std::span<const i32> table = QUARTERS[q];
  u32 sector = q;
  for (u32 i = 0; i < q; ++i) {
    if (static_cast<u32>(table[i]) > static_cast<u32>(ratio)) {
      sector = i;
      break;
    }
  }
  // Sector q belongs to the next quadrant's axis, hence the modulo: with n = 16, (-1, 10) has
  // ratio 655360, above every boundary, so 3 * 4 + 4 wraps to 0.
  return (quadrant * q + sector) % (4 * q);
}

u32 GetDirectionVector8(u32 facing, u32 n) {
  facing &= 7;
  return PackDirection(FACING_X[facing], FACING_Y[facing]);
}

// Both indices must be below n. When they are equal, step is left unwritten. For even n an exact
// half turn goes through the wrap: with n = 16, 2 toward 10 steps to 1, and 10 toward 2 steps to
// 11.
u32 StepDirectionToward(u32 current, u32 target, u32 n, i32* step) {
  if (current == target) return current;
  if (current < target) {
    if (target - current < n / 2) {
      *step = 1;
      return current + 1;
    }
    *step = -1;
    return (current + n - 1) % n;
  }
  if (current - target < n / 2) {
    *step = -1;
    return current - 1;
  }
  *step = 1;
  return (current + 1) % n;
}

u32 CircleStrength(i32 b, i32 rim, i32 i, i32 j) {
  const i64 n = i64{i} * i + i64{j} * j;
  if (n > i64{b} * b) return 0;
  if (b - rim > 0 && n < i64{b - rim} * (b - rim)) return 15;
  // The largest k with k <= (b - d) * 15 / rim, i.e. 15 d <= 15 b - k rim.
  for (i32 k = 15; k > 0; --k) {
    const i64 m = i64{15} * b - i64{k} * rim;
    // Comparing squares avoids a root, but a negative m would pass once squared, so it is excluded
    // first. With b = 5, rim = 2 and offset (4, 0), 3600 <= (75 - 2k)^2 first holds at k = 7.
    if (m >= 0 && 225 * n <= m * m) return static_cast<u32>(k);
  }
  return 0;
}

i32 CCircleTables::Bucket(i32 radius) { return std::min(radius / 16 + 2, MAX_BUCKET); }

const i32* CCircleTables::GetTable(i32 radius) {
  // Radii below -32 would give a bucket under 2; they are not used.
  const i32 b = std::max(Bucket(radius), 2);
  // A filled slot is returned as it is, so the rim width in force when a bucket was first built
  // stays in its table. The object keeps ownership of the returned array.
  std::unique_ptr<i32[]>& slot = tables[static_cast<u32>(b)];
  if (slot) return slot.get();
  const u32 cells = static_cast<u32>(2 * b + 1) * ROW_CELLS;
  slot = std::make_unique<i32[]>(cells);
  const i32 rim = static_cast<i32>(std::min<u32>(rimArgument / 16 + 1, static_cast<u32>(b)));
  i32* t = slot.get();
  // One quadrant is computed and mirrored about the centre (b, b); cells on the axes are written
  // twice with the same value.
  for (i32 i = 0; i <= b; ++i) {
    for (i32 j = 0; j <= b; ++j) {
      const i32 v = static_cast<i32>(CircleStrength(b, rim, i, j) * 512);
      t[(b + j) * ROW_CELLS + b + i] = v;
      t[(b + j) * ROW_CELLS + b - i] = v;
      t[(b - j) * ROW_CELLS + b + i] = v;
      t[(b - j) * ROW_CELLS + b - i] = v;
    }
  }
  return t;
}

namespace {

// sin(d degrees) * 65536, rounded, for d = 0..90.
constexpr i32 SIN_QUARTER[91] = {
    0, 1144, 2287, 3430, 4572, 5712, 6850, 7987, 9121, 10252,
    11380, 12505, 13626, 14742, 15855, 16962, 18064, 19161, 20252, 21336,
    22415, 23486, 24550, 25607, 26656, 27697, 28729, 29753, 30767, 31772,
    32768, 33754, 34729, 35693, 36647, 37590, 38521, 39441, 40348, 41243,
    42126, 42995, 43852, 44695, 45525, 46341, 47143, 47930, 48703, 49461,
    50203, 50931, 51643, 52339, 53020, 53684, 54332, 54963, 55578, 56175,
    56756, 57319, 57865, 58393, 58903, 59396, 59870, 60326, 60764, 61183,
    61584, 61966, 62328, 62672, 62997, 63303, 63589, 63856, 64104, 64332,
    64540, 64729, 64898, 65048, 65177, 65287, 65376, 65446, 65496, 65526,
    65536,
};

}  // namespace

i32 SinDegrees16(i32 degrees) {
  // The remainder keeps the sign of a negative angle, so a turn is added: -30 becomes 330 and
  // yields -32768.
  const i32 d = ((degrees % 360) + 360) % 360;
  if (d <= 90) return SIN_QUARTER[d];
  if (d <= 180) return SIN_QUARTER[180 - d];
  if (d <= 270) return -SIN_QUARTER[d - 180];
  return -SIN_QUARTER[360 - d];
}

// Reducing before adding 90 keeps the sum from overflowing for angles near the i32 limit.
i32 CosDegrees16(i32 degrees) { return SinDegrees16(degrees % 360 + 90); }
