/*
 * Computes the square root of a 32-bit integer, rounded down, without floating point. The size of
 * x selects a table index of at most 8 bits and a shift that scales the entry to a first guess.
 * Larger values refine it with one or two Newton steps, and a last comparison takes off one if the
 * guess is too high.
 */
#include "engine/core/ISqrt.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Entry i is floor(sqrt(256 * i)).
constexpr u8 SQRT_TABLE[256] = {
    0,   16,  22,  27,  32,  35,  39,  42,  45,  48,  50,  53,  55,  57,  59,  61,  64,  65,  67,  69,  71,  73,
    75,  76,  78,  80,  81,  83,  84,  86,  87,  89,  90,  91,  93,  94,  96,  97,  98,  99,  101, 102, 103, 104,
    106, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 128, 128,
    129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 144, 145, 146, 147, 148, 149,
    150, 150, 151, 152, 153, 154, 155, 155, 156, 157, 158, 159, 160, 160, 161, 162, 163, 163, 164, 165, 166, 167,
    167, 168, 169, 170, 170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 178, 179, 180, 181, 181, 182, 183,
    183, 184, 185, 185, 186, 187, 187, 188, 189, 189, 190, 191, 192, 192, 193, 193, 194, 195, 195, 196, 197, 197,
    198, 199, 199, 200, 201, 201, 202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211,
    212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 219, 220, 221, 221, 222, 222, 223, 224, 224,
    225, 225, 226, 226, 227, 227, 228, 229, 229, 230, 230, 231, 231, 232, 232, 233, 234, 234, 235, 235, 236, 236,
    237, 237, 238, 238, 239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248,
    248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255};

// Averages guess and x / guess, rounding so that the result is never below the rounded-down root;
// ISqrt therefore corrects downwards only. The guess must not be zero.
u32 NewtonStep(u32 guess, u32 x) { return (guess + 1 + x / guess) >> 1; }

}  // namespace

u32 ISqrt(u32 x) {
  u32 guess = 0;
  if (x < (1u << 8)) return SQRT_TABLE[x] >> 4;
  if (x < (1u << 16)) {
    if (x >= (1u << 14)) {
      // For x = 20000 the index is 78 and the entry 141, so the guess is 142. Its square, 20164,
      // is too large, and the result is 141.
      guess = SQRT_TABLE[x >> 8] + 1u;
    } else if (x >= (1u << 12)) {
      guess = (SQRT_TABLE[x >> 6] >> 1) + 1u;
    } else if (x >= (1u << 10)) {
      guess = (SQRT_TABLE[x >> 4] >> 2) + 1u;
    } else {
      guess = (SQRT_TABLE[x >> 2] >> 3) + 1u;
    }
  } else if (x < (1u << 24)) {
    if (x >= (1u << 22)) {
      guess = static_cast<u32>(SQRT_TABLE[x >> 16]) << 4;
    } else if (x >= (1u << 20)) {
      guess = static_cast<u32>(SQRT_TABLE[x >> 14]) << 3;
    } else if (x >= (1u << 18)) {
      // For x = 999999 the index is 244 and the entry 249, giving 996. One step makes it 1000, and
      // the final check returns 999.
      guess = static_cast<u32>(SQRT_TABLE[x >> 12]) << 2;
    } else {
      guess = static_cast<u32>(SQRT_TABLE[x >> 10]) << 1;
    }
    guess = NewtonStep(guess, x);
  } else {
    // 0xFFFE0001 is 65535 squared, so the root is 65535 from here up.
    if (x >= 0xFFFE0001u) return 0xFFFF;
    if (x >= (1u << 30)) {
      guess = static_cast<u32>(SQRT_TABLE[x >> 24]) << 8;
    } else if (x >= (1u << 28)) {
      guess = static_cast<u32>(SQRT_TABLE[x >> 22]) << 7;
    } else if (x >= (1u << 26)) {
      guess = static_cast<u32>(SQRT_TABLE[x >> 20]) << 6;
    } else {
      guess = static_cast<u32>(SQRT_TABLE[x >> 18]) << 5;
    }
    // The table's error is scaled up by as much as 256 here, so one step is not enough.
    guess = NewtonStep(NewtonStep(guess, x), x);
  }
  return static_cast<u64>(guess) * guess > x ? guess - 1 : guess;
}
