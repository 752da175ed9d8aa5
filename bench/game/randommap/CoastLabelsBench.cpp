// The shipyards' coast labelling (queue fills) beside a union-find
// labelling that gives the same labels: one pass uniting each cell with its
// left and upper neighbours of the same kind (union by size, path halving),
// then labels handed out in row order of each region's first cell, a region
// below the minimum area taking the next label of the other kind. The
// "same" counter is 1 when both agree on every cell. The grid is a 512 x 512
// coast grid (a 32768 map) of noise cut at the water line, with lakes and
// islands of every size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/CoastLabels.h"

namespace {

constexpr u32 kCoastSide = 512;
constexpr i32 kMinArea = 16;

const std::vector<u8>& CoastWater() {
  static const std::vector<u8> water = [] {
    CVXPerlinMap layer(kCoastSide);
    layer.SetPersistence(2, 8, 0.6f);
    layer.Generate(4242);
    layer.Normalize();
    std::vector<u8> cells(kCoastSide * kCoastSide);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = layer.GetValues()[i] < 0.45f;
    return cells;
  }();
  return water;
}

u32 FindRoot(std::vector<u32>& parent, u32 i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// labels, parent, size and assigned: buffers of side * side cells.
void UnionFindLabels(const std::vector<u8>& water, u32 side, i32 minArea, std::vector<u32>& labels,
                     std::vector<u32>& parent, std::vector<u32>& size, std::vector<u32>& assigned) {
  const u32 cells = side * side;
  for (u32 i = 0; i < cells; ++i) {
    parent[i] = i;
    size[i] = 1;
  }
  auto unite = [&](u32 a, u32 b) {
    a = FindRoot(parent, a);
    b = FindRoot(parent, b);
    if (a == b) return;
    if (size[a] < size[b]) std::swap(a, b);
    parent[b] = a;
    size[a] += size[b];
  };
  for (u32 y = 0; y < side; ++y) {
    for (u32 x = 0; x < side; ++x) {
      const u32 i = y * side + x;
      if (x > 0 && water[i] == water[i - 1]) unite(i, i - 1);
      if (y > 0 && water[i] == water[i - side]) unite(i, i - side);
    }
  }
  // Labels by root: 0 while unassigned (no real label is 0).
  std::fill(assigned.begin(), assigned.end(), 0u);
  u32 nextWater = COAST_WATER_BASE;
  u32 nextLand = COAST_LAND_BASE;
  for (u32 i = 0; i < cells; ++i) {
    const u32 root = FindRoot(parent, i);
    u32& label = assigned[root];
    if (label == 0) {
      label = water[i] ? nextWater++ : nextLand++;
      if (static_cast<i32>(size[root]) < minArea) label = water[i] ? nextLand++ : nextWater++;
    }
    labels[i] = label;
  }
}

void BM_CoastLabelsQueueFills(benchmark::State& state) {
  const std::vector<u8>& water = CoastWater();
  std::vector<u32> last;
  for (auto _ : state) {
    CCoastLabels grid(kCoastSide, water);
    grid.LabelBodies(kMinArea);
    benchmark::DoNotOptimize(grid.Get(0, 0));
    state.PauseTiming();
    last = grid.CopyLabels();
    state.ResumeTiming();
  }
  std::vector<u32> labels(water.size()), parent(water.size()), size(water.size()), assigned(water.size());
  UnionFindLabels(water, kCoastSide, kMinArea, labels, parent, size, assigned);
  state.counters["same"] = labels == last ? 1 : 0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCoastSide * kCoastSide);
}
BENCHMARK(BM_CoastLabelsQueueFills)->Unit(benchmark::kMillisecond);

void BM_CoastLabelsUnionFind(benchmark::State& state) {
  const std::vector<u8>& water = CoastWater();
  std::vector<u32> labels(water.size()), parent(water.size()), size(water.size()), assigned(water.size());
  for (auto _ : state) {
    UnionFindLabels(water, kCoastSide, kMinArea, labels, parent, size, assigned);
    benchmark::DoNotOptimize(labels.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCoastSide * kCoastSide);
}
BENCHMARK(BM_CoastLabelsUnionFind)->Unit(benchmark::kMillisecond);

}  // namespace
