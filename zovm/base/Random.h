#pragma once

#include "zovm/base/Types.h"

// The C runtime's generator as the engine knows it, kept here so that every
// build draws the same numbers: a 15-bit linear congruential generator
// (x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF) with one process-wide
// state, seeded 1 at start. Main thread only.
inline constexpr u32 CRT_RAND_MAX = 0x7FFF;
void CrtSeed(u32 seed);
u32 CrtRand();

// A random generator. Range answers a number between both bounds, both
// included; the bounds may come in either order.
class CRandom {
 public:
  CRandom() = default;
  virtual ~CRandom() = default;

  // Seed again with the stored seed.
  virtual void Reseed() { Seed(seed); }
  virtual void SeedFrom(const u32* value) { Seed(*value); }
  virtual void Seed(u32 n) = 0;
  virtual u32 GetSeed() const { return seed; }
  virtual i32 Range(i32 low, i32 high) = 0;
  // Seeds with the calendar time in seconds AND 0xFFF (at most 4096 seeds).
  virtual void Randomize();

 protected:
  explicit CRandom(u32 newMaximum) : maximum(newMaximum) {}

  u32 seed = 0;     // the last seed, or the running state
  u32 maximum = 0;  // the largest raw value
};

// The everyday generator over the shared CRT generator: seeding one reseeds
// every CCrtRandom.
class CCrtRandom : public CRandom {
 public:
  CCrtRandom() : CRandom(CRT_RAND_MAX) {}

  void Seed(u32 n) override;
  // The nearest step of (high - low) * r / 32767 for a raw r.
  i32 Range(i32 low, i32 high) override;
};

// A linear congruential generator with its own state: the same seed and the
// same calls give the same numbers on every machine.
class CLcgRandom : public CRandom {
 public:
  static constexpr u32 MULTIPLIER = 16807;
  static constexpr u32 ADDEND = 0x7FFFFFFF;
  // Bounds the state.
  static constexpr u32 MODULUS = 1043618065;

  CLcgRandom() : CRandom(0x7FFFFFFF) {}

  void Seed(u32 n) override { seed = n; }
  i32 Range(i32 low, i32 high) override;

 private:
  u32 multiplier = MULTIPLIER;
  u32 addend = ADDEND;
};
