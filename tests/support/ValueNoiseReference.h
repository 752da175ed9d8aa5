#pragma once

// Fractal value noise written the plain way: every cell evaluates the bicubic
// of each octave from its sixteen lattice points directly, its fractions by
// division. The noise layer's results must agree with it (tests) and be no
// slower (benchmarks). Same lattice draws: state = state * 15731 + 789221,
// value (state & 0xFFF) * amplitude / 4096, octaves 1..log2(n)-1, then one
// value per cell when the per-cell octave has an amplitude.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static inline float ValueNoiseCubic(float p0, float p1, float p2, float p3, float t) {
  const float a = (p3 - p2) - p0 + p1;
  const float b = (p0 - p1) - a;
  const float c = p2 - p0;
  return ((a * t + b) * t + c) * t + p1;
}

static inline int ValueNoiseClamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// out: n * n floats; amplitudes: 13 entries.
static inline void ValueNoiseReference(float* out, int n, const float* amplitudes, uint32_t seed) {
  int count = 0;
  for (int m = n; m > 1; m >>= 1) ++count;
  memset(out, 0, sizeof(float) * (size_t)n * (size_t)n);
  float* lattice = (float*)malloc(sizeof(float) * (size_t)n * (size_t)n);
  for (int o = 1; o < count; ++o) {
    const int l = 1 << o;
    const int c = n >> o;
    for (int i = 0; i < l * l; ++i) {
      seed = seed * 15731u + 789221u;
      lattice[i] = (float)(seed & 0xFFF) * amplitudes[o] * (1.0f / 4096.0f);
    }
    for (int y = 0; y < l * c; ++y) {
      const int cy = y / c;
      const float t = (float)(y % c) / (float)c;
      for (int x = 0; x < l * c; ++x) {
        const int cx = x / c;
        const float f = (float)(x % c) / (float)c;
        float u[4];
        for (int k = 0; k < 4; ++k) {
          const int col = ValueNoiseClamp(cx - 1 + k, l - 1);
          u[k] = ValueNoiseCubic(lattice[col + ValueNoiseClamp(cy - 1, l - 1) * l],
                                 lattice[col + ValueNoiseClamp(cy, l - 1) * l],
                                 lattice[col + ValueNoiseClamp(cy + 1, l - 1) * l],
                                 lattice[col + ValueNoiseClamp(cy + 2, l - 1) * l], t);
        }
        out[x + y * n] += ValueNoiseCubic(u[0], u[1], u[2], u[3], f);
      }
    }
  }
  if (count < 13 && amplitudes[count] != 0.0f) {
    for (int i = 0; i < n * n; ++i) {
      seed = seed * 15731u + 789221u;
      out[i] += (float)(seed & 0xFFF) * amplitudes[count] / 4096.0f;
    }
  }
  free(lattice);
}
