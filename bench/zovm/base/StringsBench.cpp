/*
 * Times FastFormat beside snprintf on nearly the same log line, and Utf8ToUtf16 on a short
 * accented sentence, with one stack buffer reused per benchmark and passed to DoNotOptimize so the
 * work is kept.
 */
#include "zovm/base/Strings.h"

#include <cstdio>

#include <benchmark/benchmark.h>

namespace {

// A ring-log line: a few numbers, a hex value and a name.
void BM_FastFormat(benchmark::State& state) {
  char line[256];
  i32 n = 0;
  for (auto _ : state) {
    FastFormat(line, sizeof line, "%d: unit %s at %d,%d state %x", n, "Swordsman", n * 7, -n, static_cast<u32>(n));
    benchmark::DoNotOptimize(line);
    ++n;
  }
}
BENCHMARK(BM_FastFormat);

void BM_Snprintf(benchmark::State& state) {
  char line[256];
  i32 n = 0;
  for (auto _ : state) {
    std::snprintf(line, sizeof line, "%d: unit %s at %d,%d state %08X", n, "Swordsman", n * 7, -n,
                  static_cast<u32>(n));
    benchmark::DoNotOptimize(line);
    ++n;
  }
}
BENCHMARK(BM_Snprintf);

void BM_Utf8ToUtf16(benchmark::State& state) {
  // Two sequences are not ASCII: C3 A2 (two bytes) and E2 80 94 (three), each becoming one UTF-16
  // unit.
  const char* text = "Les ch\xC3\xA2teaux du nord \xE2\x80\x94 une campagne en douze chapitres";
  char16_t out[128];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Utf8ToUtf16(out, 128, text, -1));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Utf8ToUtf16);

}  // namespace
