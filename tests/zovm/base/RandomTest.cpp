/*
 * Pins the random generators to known sequences and bounds. CCrtRandom objects share one state
 * with CrtSeed and CrtRand, so seeding any of them restarts the sequence for all, while each
 * CLcgRandom carries its own state in its seed field. Range includes both bounds and takes them in
 * either order.
 */
#include "zovm/base/Random.h"

#include <set>

#include <gtest/gtest.h>

#include "zovm/os/Clock.h"

namespace {

TEST(CrtRand, IsTheClassic15BitGenerator) {
  CrtSeed(1);
  // x = 1 * 214013 + 2531011 = 2745024 -> (x >> 16) & 0x7FFF = 41.
  EXPECT_EQ(CrtRand(), 41u);
  EXPECT_EQ(CrtRand(), 18467u);
  EXPECT_EQ(CrtRand(), 6334u);
}

TEST(CCrtRandom, RangeCoversBothEnds) {
  CCrtRandom random;
  random.Seed(12345);
  EXPECT_EQ(random.GetSeed(), 12345u);
  bool low = false;
  bool high = false;
  // About 22 draws for each of the 9000 values, and a fixed seed, so both ends turn up and the
  // result is the same in each run.
  for (int i = 0; i < 200000; ++i) {
    const i32 v = random.Range(1000, 9999);
    ASSERT_GE(v, 1000);
    ASSERT_LE(v, 9999);
    low |= v == 1000;
    high |= v == 9999;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

TEST(CCrtRandom, BoundsInEitherOrder) {
  CCrtRandom a;
  a.Seed(77);
  // The first draw after seed 77. If Range(5, 5) took a number from the shared generator, the next
  // CrtRand would return the second draw instead.
  const u32 before = CrtRand();
  a.Seed(77);
  EXPECT_EQ(a.Range(5, 5), 5);  // draws nothing
  EXPECT_EQ(CrtRand(), before);

  CCrtRandom b;
  a.Seed(9);
  i32 forward[20];
  for (i32& v : forward) v = a.Range(3, 9);
  b.Seed(9);  // seeding one reseeds the shared generator
  for (i32 v : forward) EXPECT_EQ(b.Range(9, 3), v);
}

TEST(CCrtRandom, NearestStep) {
  // r = 41 after seed 1: span 100 -> q = 4100, 4100 / 32767 = 0 rem 4100 -> low.
  CCrtRandom random;
  random.Seed(1);
  EXPECT_EQ(random.Range(0, 100), 0);
  // r = 18467: q = 1846700 = 56 * 32767 + 11748 -> 56 (remainder not above 16383).
  EXPECT_EQ(random.Range(0, 100), 56);
  // r = 6334: q = 633400 = 19 * 32767 + 10827 -> 19.
  EXPECT_EQ(random.Range(0, 100), 19);
}

TEST(CCrtRandom, WideSpansStayInRange) {
  CCrtRandom random;
  random.Seed(5);
  for (int i = 0; i < 10000; ++i) {
    // The span of 4000000000 does not fit a signed 32-bit number, so the scaling has to be done in
    // a wider or unsigned type.
    const i32 v = random.Range(-2000000000, 2000000000);
    ASSERT_GE(v, -2000000000);
    ASSERT_LE(v, 2000000000);
  }
}

TEST(CLcgRandom, KnownSequence) {
  CLcgRandom random;
  random.Seed(1);
  // t = 16807 + 0x7FFFFFFF = 2147500454; 2147500454 % 100 = 54.
  EXPECT_EQ(random.Range(0, 99), 54);
  // The draw is taken from t itself, while the state keeps t reduced by MODULUS.
  EXPECT_EQ(random.GetSeed(), 2147500454u % CLcgRandom::MODULUS);
  // The seed field is the running state: reseeding keeps it.
  const u32 state = random.GetSeed();
  random.Reseed();
  EXPECT_EQ(random.GetSeed(), state);
  // Swapped bounds draw the same as ordered ones.
  CLcgRandom other;
  other.Seed(state);
  EXPECT_EQ(random.Range(99, 10), other.Range(10, 99));
}

TEST(CLcgRandom, IndependentOfTheCrtGenerator) {
  CLcgRandom a;
  CLcgRandom b;
  const u32 seed = 4242;
  a.SeedFrom(&seed);
  b.Seed(seed);
  CCrtRandom crt;
  for (int i = 0; i < 100; ++i) {
    // The shared generator is reseeded and drawn from between the draws; a and b stay equal only
    // because each keeps its own state.
    crt.Randomize();
    crt.Range(0, 10);
    ASSERT_EQ(a.Range(-50, 50), b.Range(-50, 50));
  }
  EXPECT_EQ(a.GetSeed(), b.GetSeed());
}

TEST(CLcgRandom, FullRangeDoesNotDivideByZero) {
  CLcgRandom random;
  random.Seed(3);
  const i32 v = random.Range(-2147483647 - 1, 2147483647);
  // The span of 2^32 values wraps to 0 in 32 bits, so the raw t is added to the low bound. For
  // seed 3, t = 50421 + 2147483647 = 2147534068, and adding 0x80000000 wraps to 50420.
  EXPECT_EQ(static_cast<u32>(v), (3u * 16807u + 0x7FFFFFFFu) + 0x80000000u);
}

TEST(CRandom, RandomizeUsesTwelveBitsOfTheCalendarTime) {
  // Fixes the calendar time at 0x12345678; its low twelve bits, 0x678, become the seed, so
  // Randomize can choose among 4096 seeds at most.
  CClockOverride clock(0, 0x12345678);
  CLcgRandom lcg;
  lcg.Randomize();
  EXPECT_EQ(lcg.GetSeed(), 0x678u);
  CCrtRandom crt;
  crt.Randomize();
  EXPECT_EQ(crt.GetSeed(), 0x678u);
}

}  // namespace
