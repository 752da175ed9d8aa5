#pragma once

#include <array>
#include <memory>
#include <span>

#include "zovm/base/Types.h"

// Direction of a vector without trigonometry at run time. The vector is packed
// as two signed 16-bit halves: x (east positive) low, y (north positive) high;
// a map-space vector (dx, dy) is packed as (dx, -dy). Index 0 is north, n / 4
// east, n / 2 south, 3n / 4 west. n is a multiple of 4 from 4 to 28 (other
// counts are truncated to a multiple of 4); below 4 the answer is 0.
u32 GetDirectionIndex(u32 n, u32 packed);
// Packs a vector as GetDirectionIndex takes it.
inline u32 PackDirection(i32 x, i32 north) {
  return (static_cast<u32>(static_cast<u16>(north)) << 16) | static_cast<u16>(x);
}
// The unit vector of facing 0..7 (south, south-west, west, north-west, north,
// north-east, east, south-east), packed as above. n is ignored: there are
// always eight facings.
u32 GetDirectionVector8(u32 facing, u32 n = 8);
// The next facing from current toward target the shorter way; *step gets +1 or
// -1 (unchanged when current == target). At exactly half a turn it turns -1
// when current < target and +1 when current > target.
u32 StepDirectionToward(u32 current, u32 target, u32 n, i32* step);
// The sector borders of one quarter for n = 4q directions: tangents of
// (i + 1/2) x 90 / q degrees scaled by 65536, increasing. Fixed integers, so
// every build answers alike.
std::span<const i32> GetDirectionQuarterTable(u32 q);
// sin and cos of a whole number of degrees (any integer), scaled by 65536 and
// rounded: synchronised code turns by angles without floating point.
i32 SinDegrees16(i32 degrees);
i32 CosDegrees16(i32 degrees);

// Soft-edged discs of sight strength on 16-unit cells, one per radius bucket,
// built on first request and kept until the object goes.
class CCircleTables {
 public:
  static constexpr u32 SLOT_COUNT = 66;
  static constexpr i32 MAX_BUCKET = 63;
  static constexpr u32 ROW_CELLS = 128;

  // rim: the soft edge in map units (exploration 96, fog 32).
  explicit CCircleTables(u32 rim) : rimArgument(rim) {}
  CCircleTables(const CCircleTables&) = delete;
  CCircleTables& operator=(const CCircleTables&) = delete;

  // The disc of the radius's bucket b = r / 16 + 2 (at most 63): 2b + 1 rows
  // of ROW_CELLS cells, centre at row b, column b, each cell the strength
  // 0..15 shifted left by 9.
  const i32* GetTable(i32 radius);
  static i32 Bucket(i32 radius);
  u32 GetRim() const { return rimArgument; }

 private:
  u32 rimArgument;
  std::array<std::unique_ptr<i32[]>, SLOT_COUNT> tables{};
};

// How many 16-unit cells a disc reaches beyond its centre cell: r / 16 + 1.
inline i32 CircleTableReach(i32 radius) { return radius / 16 + 1; }

// Strength 0..15 of the cell (i, j) cells from the centre of bucket b with the
// given rim (in cells): 0 beyond b, 15 nearer than b - rim, else
// trunc((b - d) x 15 / rim) with d the exact distance, computed in integers.
u32 CircleStrength(i32 b, i32 rim, i32 i, i32 j);
