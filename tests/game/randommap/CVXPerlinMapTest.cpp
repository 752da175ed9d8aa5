#include "game/randommap/CVXPerlinMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/ValueNoiseReference.h"

namespace {

u32 HashFloats(const float* values, size_t count) {
  u32 hash = 2166136261u;
  const auto* bytes = reinterpret_cast<const u8*>(values);
  for (size_t i = 0; i < count * sizeof(float); ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

TEST(CVXPerlinMap, OctaveCountFollowsTheSide) {
  struct {
    u32 side, size, octaves;
  } const cases[] = {{1, 1, 0}, {2, 2, 1}, {256, 256, 8}, {512, 512, 9}, {1024, 1024, 10},
                     {4096, 4096, 12}, {0, 0, 0}, {4097, 0, 0}, {8192, 0, 0}};
  for (const auto& c : cases) {
    CVXPerlinMap layer(c.side);
    EXPECT_EQ(layer.GetSize(), c.size) << c.side;
    EXPECT_EQ(layer.GetOctaveCount(), c.octaves) << c.side;
  }
  CVXPerlinMap empty(8192);
  empty.SetPersistence(0, 13, 0.5f);
  empty.Generate(3);
  empty.Normalize();
  EXPECT_EQ(empty.GetValues(), nullptr);
}

TEST(CVXPerlinMap, PersistenceSetsAFallingRunOfOctaves) {
  CVXPerlinMap layer(512);
  const float twelve = 0.25f;
  layer.SetOctave(12, twelve, {});
  layer.SetOctave(2, 9.0f, {});
  layer.SetPersistence(6, 3, 0.75f);
  const float expected[CVXPerlinMap::OCTAVES] = {0, 0, 0, 0, 0, 0, 1.0f, 0.75f, 0.5625f, 0, 0, 0, twelve};
  for (u32 o = 0; o < CVXPerlinMap::OCTAVES; ++o) EXPECT_EQ(layer.GetAmplitude(o), expected[o]) << o;
  // Octaves past the table are skipped rather than written.
  layer.SetPersistence(11, 5, 0.5f);
  EXPECT_EQ(layer.GetAmplitude(11), 1.0f);
  EXPECT_EQ(layer.GetAmplitude(12), 0.5f);
  layer.SetPersistence(-2, 4, 0.5f);
  EXPECT_EQ(layer.GetAmplitude(0), 0.25f);
  EXPECT_EQ(layer.GetAmplitude(1), 0.125f);
}

// With every amplitude 0 the grid stays 0, yet the lattices of octaves 1..8
// are drawn, so a later octave's draws do not depend on the amplitudes.
TEST(CVXPerlinMap, ZeroAmplitudesStillAdvanceTheSequence) {
  CVXPerlinMap layer(512);
  layer.Generate(99);
  for (u32 i = 0; i < 512u * 512u; ++i) ASSERT_EQ(layer.GetValues()[i], 0.0f);
  u32 seed = 99;
  for (u32 o = 1; o <= 8; ++o) {
    for (u32 i = 0; i < (1u << (2 * o)); ++i) seed = seed * 15731u + 789221u;
  }
  EXPECT_EQ(layer.GetSeed(), seed);
}

TEST(CVXPerlinMap, MatchesTheDirectBicubicAndIsReproducible) {
  for (u32 side : {64u, 512u}) {
    CVXPerlinMap layer(side);
    layer.SetPersistence(1, static_cast<i32>(layer.GetOctaveCount()), 0.75f);
    layer.Generate(4711);
    float amplitudes[CVXPerlinMap::OCTAVES];
    for (u32 o = 0; o < CVXPerlinMap::OCTAVES; ++o) amplitudes[o] = layer.GetAmplitude(o);
    std::vector<float> reference(static_cast<size_t>(side) * side);
    ValueNoiseReference(reference.data(), static_cast<int>(side), amplitudes, 4711);
    float worst = 0.0f;
    for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::fabs(reference[i] - layer.GetValues()[i]));
    EXPECT_LT(worst, 1e-5f) << side;

    CVXPerlinMap again(side);
    again.SetPersistence(1, static_cast<i32>(layer.GetOctaveCount()), 0.75f);
    again.Generate(4711);
    EXPECT_EQ(HashFloats(again.GetValues(), reference.size()), HashFloats(layer.GetValues(), reference.size()));
  }
}

// The bytes of a generated and normalised layer are pinned: a change to the
// draws, the interpolation or the order of float operations shows here.
TEST(CVXPerlinMap, GoldenLayers) {
  CVXPerlinMap base(512);
  base.SetPersistence(3, 3, 0.75f);
  base.Generate(12345);
  base.Normalize();
  EXPECT_EQ(HashFloats(base.GetValues(), 512u * 512u), 3646833845u);
  CVXPerlinMap mix(1024);
  mix.SetPersistence(6, 4, 0.75f);
  mix.Generate(65534);
  mix.Normalize();
  EXPECT_EQ(HashFloats(mix.GetValues(), 1024u * 1024u), 529627494u);
}

TEST(CVXPerlinMap, FixedLatticeIsInterpolatedAcrossTheGrid) {
  CVXPerlinMap layer(8);
  std::vector<float> lattice(16, 0.0f);
  lattice[5] = 2.0f;  // column 1, row 1
  layer.SetOctave(2, 0.5f, lattice);
  layer.SetOctave(1, 0.0f, std::vector<float>(3));  // wrong length: ignored
  layer.Generate(0);
  // Octave 2 spans 2 cells per lattice step; the lattice point lands exactly.
  EXPECT_FLOAT_EQ(*layer.At(2, 2), 1.0f);
  EXPECT_FLOAT_EQ(*layer.At(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(*layer.At(6, 6), 0.0f);
}

TEST(CVXPerlinMap, NormaliseMapsOntoZeroToOneAndFlatLayersToZero) {
  CVXPerlinMap layer(4);
  for (u32 i = 0; i < 16; ++i) layer.GetValues()[i] = static_cast<float>(i) * 2.0f - 5.0f;
  layer.Normalize();
  EXPECT_EQ(*layer.At(0, 0), 0.0f);
  EXPECT_EQ(*layer.At(3, 3), 1.0f);
  EXPECT_FLOAT_EQ(*layer.At(1, 2), 9.0f / 15.0f);
  for (u32 i = 0; i < 16; ++i) layer.GetValues()[i] = 0.7f;
  layer.Normalize();
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(layer.GetValues()[i], 0.0f);
}

// Normalize finds the range by its own pass and falls back to the standard
// search only for NaN: the results must be the standard search's to the bit,
// which of equal smallest or largest values it takes included (a -0.0 or 0.0
// bound shows in the sign of zeros).
TEST(CVXPerlinMap, NormaliseTakesTheRangeTheStandardSearchFinds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> cases = {
      {0.0f, -0.0f, 1.0f, -0.0f},   {-0.0f, 0.0f, -1.0f, 0.0f},  {1.0f, 1.0f, 0.5f, 0.5f},
      {2.0f, -0.0f, 0.0f, 2.0f},    {nan, 1.0f, 0.0f, 0.5f},     {0.0f, nan, 1.0f, -0.0f},
      {1.0f, 0.0f, 0.5f, nan},      {inf, 0.0f, 1.0f, 0.5f},     {-inf, 1.0f, 0.0f, inf},
      {0.25f, 0.25f, 0.25f, 0.25f}, {-0.0f, -0.0f, -0.0f, 0.0f},
  };
  for (const std::vector<float>& values : cases) {
    CVXPerlinMap layer(2);
    std::copy(values.begin(), values.end(), layer.GetValues());
    layer.Normalize();
    // The reference: the standard search over the same values.
    std::vector<float> expected = values;
    const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
    const float min = *low;
    const float max = *high;
    if (!(max > min)) {
      std::fill(expected.begin(), expected.end(), 0.0f);
    } else {
      const float f = 1.0f / (max - min);
      for (float& v : expected) v = (v - min) * f;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      u32 got = 0, want = 0;
      std::memcpy(&got, &layer.GetValues()[i], 4);
      std::memcpy(&want, &expected[i], 4);
      EXPECT_EQ(got, want) << "case starting " << values[0] << ", cell " << i;
    }
  }
}

}  // namespace
