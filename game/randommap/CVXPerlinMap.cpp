#include "game/randommap/CVXPerlinMap.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/SyncGuard.h"

CVXPerlinMap::CVXPerlinMap(u32 newSide) {
  if (newSide == 0 || newSide > MAX_SIDE) return;
  side = newSide;
  values.assign(static_cast<size_t>(side) * side, 0.0f);
  for (u32 n = side; n > 1; n >>= 1) ++octaveCount;
}

void CVXPerlinMap::SetAmplitudes(const float* source, u32 count) {
  for (u32 i = 0; i < count && i < OCTAVES; ++i) amplitudes[i] = source[i];
}

void CVXPerlinMap::SetPersistence(i32 first, i32 count, float persistence) {
  for (u32 i = 0; i < OCTAVES - 1; ++i) amplitudes[i] = 0.0f;
  float amplitude = 1.0f;
  for (i32 k = 0; k < count; ++k) {
    const i64 octave = static_cast<i64>(first) + k;
    if (octave >= static_cast<i64>(OCTAVES)) break;
    if (octave >= 0) amplitudes[octave] = amplitude;
    amplitude *= persistence;
  }
}

void CVXPerlinMap::SetOctave(u32 octave, float amplitude, std::vector<float> lattice) {
  if (octave >= OCTAVES) return;
  if (!lattice.empty() && lattice.size() != (size_t{1} << (2 * octave))) return;
  amplitudes[octave] = amplitude;
  lattices[octave] = std::move(lattice);
}

// 0.0f is all zero bits.
ZV_CELL_KERNEL void CVXPerlinMap::ZeroValues() {
  if (!values.empty()) std::memset(values.data(), 0, values.size() * sizeof(float));
}

ZV_CELL_KERNEL void CVXPerlinMap::AddOctave(u32 octave, const float* lattice) {
  const i32 l = 1 << octave;
  const u32 c = side >> octave;
  const float s = 1.0f / static_cast<float>(c);
  // The cubic coefficients of every lattice column around one row of cells,
  // made once for the row: each cell takes four neighbouring columns' worth.
  std::vector<float> coefficients(static_cast<size_t>(l) * 4);
  for (i32 cy = 0; cy < l; ++cy) {
    for (i32 col = 0; col < l; ++col) {
      float p[4];
      for (i32 j = 0; j < 4; ++j) {
        // Rows past the lattice's edge repeat the edge row.
        const i32 r = cy - 1 + j;
        p[j] = lattice[col + (r < 0 ? 0 : r > l - 1 ? l - 1 : r) * l];
      }
      float* k4 = &coefficients[static_cast<size_t>(col) * 4];
      k4[0] = (p[3] - p[2]) - p[0] + p[1];
      k4[1] = (p[0] - p[1]) - k4[0];
      k4[2] = p[2] - p[0];
      k4[3] = p[1];
    }
    for (i32 cx = 0; cx < l; ++cx) {
      // Cubic coefficients of the four lattice columns around the cell.
      float ca[4], cb[4], cc[4], cd[4];
      for (i32 k = 0; k < 4; ++k) {
        const i32 col = cx - 1 + k;
        const float* k4 = &coefficients[static_cast<size_t>(col < 0 ? 0 : col > l - 1 ? l - 1 : col) * 4];
        ca[k] = k4[0];
        cb[k] = k4[1];
        cc[k] = k4[2];
        cd[k] = k4[3];
      }
      float t = 0.0f;
      for (u32 r = 0; r < c; ++r) {
        float u[4];
        for (i32 k = 0; k < 4; ++k) u[k] = ((ca[k] * t + cb[k]) * t + cc[k]) * t + cd[k];
        const float a = (u[3] - u[2]) - u[0] + u[1];
        const float b = (u[0] - u[1]) - a;
        const float cq = u[2] - u[0];
        const float d = u[1];
        float* row = At(static_cast<u32>(cx) * c, static_cast<u32>(cy) * c + r);
        float x = 0.0f;
        for (u32 q = 0; q < c; ++q) {
          row[q] += ((a * x + b) * x + cq) * x + d;
          x += s;
        }
        t += s;
      }
    }
  }
}

ZV_CELL_KERNEL void CVXPerlinMap::FillWork(size_t points, float amplitude, const float* fixed) {
  if (fixed) {
    for (size_t i = 0; i < points; ++i) work[i] = amplitude * fixed[i];
  } else {
    for (size_t i = 0; i < points; ++i) work[i] = static_cast<float>(NextRandom()) * amplitude * (1.0f / 4096.0f);
  }
}

ZV_CELL_KERNEL void CVXPerlinMap::SkipDraws(size_t count) {
  for (size_t i = 0; i < count; ++i) (void)NextRandom();
}

ZV_CELL_KERNEL void CVXPerlinMap::AddCellOctave(float amplitude) {
  for (float& v : values) v += static_cast<float>(NextRandom()) * amplitude / 4096.0f;
}

ZV_CELL_KERNEL bool CVXPerlinMap::OrderedRange(float& min, float& max) const {
  // The first smallest and the last largest, as std::minmax_element finds
  // them (which of equal values is taken shows in the sign of a zero).
  bool ordered = true;
  min = values[0];
  max = values[0];
  for (const float v : values) {
    ordered = ordered && v == v;
    if (v < min) min = v;
    if (!(v < max)) max = v;
  }
  return ordered;
}

ZV_CELL_KERNEL void CVXPerlinMap::MapOnto01(float min, float f) {
  for (float& v : values) v = (v - min) * f;
}

void CVXPerlinMap::Generate(u32 newSeed) {
  ZeroValues();
  seed = newSeed;
  if (side == 0) return;
  for (u32 o = 1; o < octaveCount; ++o) {
    const size_t points = size_t{1} << (2 * o);
    work.resize(points);
    const float amplitude = amplitudes[o];
    if (lattices[o].size() == points) {
      FillWork(points, amplitude, lattices[o].data());
    } else if (amplitude == 0.0f) {
      // Drawn also with amplitude 0, so later octaves keep their draws; the
      // octave itself adds nothing (finite draws times 0), so the pass over
      // the grid is left out.
      SkipDraws(points);
      continue;
    } else {
      FillWork(points, amplitude, nullptr);
    }
    AddOctave(o, work.data());
  }
  if (octaveCount < OCTAVES && amplitudes[octaveCount] != 0.0f) AddCellOctave(amplitudes[octaveCount]);
}

void CVXPerlinMap::Normalize() {
  if (values.empty()) return;
  float min = 0.0f;
  float max = 0.0f;
  if (!OrderedRange(min, max)) {
    // A NaN among the values: the standard search decides what it finds.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    min = *low;
    max = *high;
  }
  if (!(max > min)) {
    ZeroValues();
    return;
  }
  MapOnto01(min, 1.0f / (max - min));
}

void CVXPerlinMap::Clear() {
  ZeroValues();
  std::fill(std::begin(amplitudes), std::end(amplitudes), 0.0f);
  for (std::vector<float>& lattice : lattices) lattice.clear();
  seed = 0;
}
