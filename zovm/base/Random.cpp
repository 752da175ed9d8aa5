#include "zovm/base/Random.h"

#include "zovm/os/Clock.h"

namespace {

u32 g_CrtState = 1;

// Puts the bounds in order; true when they are equal (the answer is low).
bool OrderBounds(i32& low, i32& high) {
  if (low > high) {
    const i32 t = low;
    low = high;
    high = t;
  }
  return low == high;
}

}  // namespace

void CrtSeed(u32 seed) { g_CrtState = seed; }

u32 CrtRand() {
  g_CrtState = g_CrtState * 214013u + 2531011u;
  return (g_CrtState >> 16) & CRT_RAND_MAX;
}

void CRandom::Randomize() { Seed(static_cast<u32>(OsCalendarTime()) & 0xFFF); }

void CCrtRandom::Seed(u32 n) {
  seed = n;
  CrtSeed(n);
}

i32 CCrtRandom::Range(i32 low, i32 high) {
  if (OrderBounds(low, high)) return low;
  // 64-bit products: equal to the 32-bit ones for every span up to 65535, and
  // wider spans still land between the bounds instead of overflowing.
  const i64 span = static_cast<i64>(high) - low;
  const i64 q = span * static_cast<i64>(CrtRand());
  i64 result = low + q / CRT_RAND_MAX;
  if (q % CRT_RAND_MAX > CRT_RAND_MAX / 2) ++result;
  return static_cast<i32>(result);
}

i32 CLcgRandom::Range(i32 low, i32 high) {
  if (OrderBounds(low, high)) return low;
  const u32 span = static_cast<u32>(high) - static_cast<u32>(low);
  const u32 t = multiplier * seed + addend;
  // A span of the whole 32-bit range takes t as it is (span + 1 would be 0).
  const u32 offset = span == 0xFFFFFFFFu ? t : t % (span + 1);
  seed = t % MODULUS;
  return static_cast<i32>(static_cast<u32>(low) + offset);
}
