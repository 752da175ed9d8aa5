#include "game/randommap/CVXPerlinMap.h"

#include <algorithm>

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

void CVXPerlinMap::AddOctave(u32 octave, const float* lattice) {
  const i32 l = 1 << octave;
  const u32 c = side >> octave;
  const float s = 1.0f / static_cast<float>(c);
  // The cubic coefficients of every lattice column around one row of cells,
  // made once for the row: each cell takes four neighbouring columns' worth.
  std::vector<float> coefficients(static_cast<size_t>(l) * 4);
  for (i32 cy = 0; cy < l; ++cy) {
    for (i32 col = 0; col < l; ++col) {
      float p[4];
      for (i32 j = 0; j < 4; ++j) p[j] = lattice[col + std::clamp(cy - 1 + j, 0, l - 1) * l];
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
        const float* k4 = &coefficients[static_cast<size_t>(std::clamp(cx - 1 + k, 0, l - 1)) * 4];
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

void CVXPerlinMap::Generate(u32 newSeed) {
  std::fill(values.begin(), values.end(), 0.0f);
  seed = newSeed;
  if (side == 0) return;
  for (u32 o = 1; o < octaveCount; ++o) {
    const size_t points = size_t{1} << (2 * o);
    work.resize(points);
    const float amplitude = amplitudes[o];
    if (lattices[o].size() == points) {
      for (size_t i = 0; i < points; ++i) work[i] = amplitude * lattices[o][i];
    } else if (amplitude == 0.0f) {
      // Drawn also with amplitude 0, so later octaves keep their draws; the
      // octave itself adds nothing (finite draws times 0), so the pass over
      // the grid is left out.
      for (size_t i = 0; i < points; ++i) (void)NextRandom();
      continue;
    } else {
      for (size_t i = 0; i < points; ++i) work[i] = static_cast<float>(NextRandom()) * amplitude * (1.0f / 4096.0f);
    }
    AddOctave(o, work.data());
  }
  if (octaveCount < OCTAVES && amplitudes[octaveCount] != 0.0f) {
    const float amplitude = amplitudes[octaveCount];
    for (float& v : values) v += static_cast<float>(NextRandom()) * amplitude / 4096.0f;
  }
}

void CVXPerlinMap::Normalize() {
  if (values.empty()) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const float min = *low;
  const float max = *high;
  if (!(max > min)) {
    std::fill(values.begin(), values.end(), 0.0f);
    return;
  }
  const float f = 1.0f / (max - min);
  for (float& v : values) v = (v - min) * f;
}

void CVXPerlinMap::Clear() {
  std::fill(values.begin(), values.end(), 0.0f);
  std::fill(std::begin(amplitudes), std::end(amplitudes), 0.0f);
  for (std::vector<float>& lattice : lattices) lattice.clear();
  seed = 0;
}
