#pragma once

#include <memory>
#include <vector>

#include "zovm/base/Types.h"

// The loops that visit every cell of a layer or picture run the same way
// whatever the values: a coverage build gives them no hooks (a comparison
// hook for each cell cost more than the cell's arithmetic and tells the
// fuzzer nothing). Decisions stay outside them. They are not inlined there:
// inlined into a covered caller, a loop takes the caller's hooks.
#if defined(__clang__)
#if __has_feature(coverage_sanitizer)
#define ZV_CELL_KERNEL __attribute__((no_sanitize("coverage"), noinline))
#endif
#endif
#ifndef ZV_CELL_KERNEL
#define ZV_CELL_KERNEL
#endif

// A square grid of floats filled with fractal value noise: every octave o
// interpolates a lattice of 2^o x 2^o values bicubically over the grid and
// adds it with the octave's amplitude; the octave whose number is the octave
// count adds one value per cell. The layer has its own random sequence, so
// the same seed and amplitudes give the same values on every machine.
class CVXPerlinMap {
 public:
  static constexpr u32 OCTAVES = 13;
  // Sides above this would need a per-cell octave past the amplitude table.
  static constexpr u32 MAX_SIDE = 4096;

  // n * n values (all 0). A side of 0 or above MAX_SIDE gives an empty layer
  // of side 0, which every operation leaves alone.
  explicit CVXPerlinMap(u32 side);
  CVXPerlinMap(const CVXPerlinMap&) = delete;
  CVXPerlinMap& operator=(const CVXPerlinMap&) = delete;
  ~CVXPerlinMap() = default;

  u32 GetSize() const { return side; }
  // Halvings of the side until it is 1 or less: 9 for 512.
  u32 GetOctaveCount() const { return octaveCount; }
  u32 GetSeed() const { return seed; }
  float GetAmplitude(u32 octave) const { return octave < OCTAVES ? amplitudes[octave] : 0.0f; }
  // The value at column x, row y; callers stay inside the grid.
  float* At(u32 x, u32 y) { return &values[x + static_cast<size_t>(y) * side]; }
  const float* At(u32 x, u32 y) const { return &values[x + static_cast<size_t>(y) * side]; }
  float* GetValues() { return values.data(); }
  const float* GetValues() const { return values.data(); }

  // Copies count amplitudes into octaves 0..count-1 (at most 13).
  void SetAmplitudes(const float* source, u32 count);
  // Clears octaves 0..11 (12 keeps its value), then gives octave first + k
  // the amplitude p^k for k = 0..count-1; octaves outside 0..12 are skipped.
  void SetPersistence(i32 first, i32 count, float persistence);
  // Sets an octave's amplitude and takes its fixed lattice of 4^octave
  // values (an empty one draws the lattice as usual). Ignored for octaves
  // outside 0..12 or a lattice of another length.
  void SetOctave(u32 octave, float amplitude, std::vector<float> lattice);
  // Fills the grid from the seed.
  void Generate(u32 newSeed);
  // Maps the values onto 0..1; a flat layer becomes all 0.
  void Normalize();
  // Back to a new layer of the same side (values, amplitudes, lattices and
  // seed 0), keeping the grid's memory and its working room.
  void Clear();
  // Frees the working room Generate keeps (the layer stays as it is).
  void ReleaseWorkRoom() { std::vector<float>().swap(work); }

  // One draw of the layer's sequence: 0..4095.
  u32 NextRandom() {
    seed = seed * 15731u + 789221u;
    return seed & 0xFFF;
  }

 private:
  void AddOctave(u32 octave, const float* lattice);
  void ZeroValues();
  // work = amplitude * the fixed lattice, or amplitude * draws / 4096.
  void FillWork(size_t points, float amplitude, const float* fixed);
  void SkipDraws(size_t count);
  // The octave of one draw a cell.
  void AddCellOctave(float amplitude);
  // The smallest and largest value; false when a value is NaN.
  bool OrderedRange(float& min, float& max) const;
  void MapOnto01(float min, float f);

  std::vector<float> values;
  float amplitudes[OCTAVES] = {};
  std::vector<float> lattices[OCTAVES];
  // An octave's scaled lattice while it is added, kept between generations.
  std::vector<float> work;
  u32 side = 0;
  u32 octaveCount = 0;
  u32 seed = 0;
};
