// The map analysis of a 32,768-unit map (256 x 256 cells, 2,048 x 2,048
// passability cells): the whole analysis, its land and water step beside a
// plain flood fill that labels the same pass grid's open regions, and the
// merge of 2,000 small areas beside the walk that restarts at index 1 after
// every merge.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXGlobalAI.h"
#include "tests/game/ai/AnalysisMaps.h"

namespace {

const TVXAnalysisMap& BigMap() {
  static const TVXAnalysisMap map = analysis_maps::RandomIslands(256, 20261217, 40, 16);
  return map;
}

void BM_WholeAnalysis32768(benchmark::State& state) {
  for (auto _ : state) {
    TVXAnalysisMap map = BigMap();
    CVXGlobalAI ai;
    ai.BuildAreas(map);
    benchmark::DoNotOptimize(ai.GAIKAs.data());
  }
}
BENCHMARK(BM_WholeAnalysis32768)->Unit(benchmark::kMillisecond);

void BM_LSAStep32768(benchmark::State& state) {
  const TVXAnalysisMap& map = BigMap();
  for (auto _ : state) {
    LSABuilder lsa;
    lsa.BuildRegions(map);
    benchmark::DoNotOptimize(lsa.LSAGrid.data());
  }
}
BENCHMARK(BM_LSAStep32768)->Unit(benchmark::kMillisecond);

// The peer: every open 16-unit cell labelled with its 4-connected region, one
// breadth-first fill per region over a flat label array and one queue, both
// made for the run as the analysis makes its own.
void BM_PlainFloodFill32768(benchmark::State& state) {
  const TVXAnalysisMap& map = BigMap();
  const u32 w = map.PassColumns(), h = map.PassRows();
  for (auto _ : state) {
    std::vector<u32> labels(static_cast<size_t>(w) * h, 0);
    std::vector<u32> queue;
    queue.reserve(static_cast<size_t>(w) * h);
    u32 next = 0;
    for (u32 start = 0; start < w * h; ++start) {
      if (map.blocked[start] || labels[start]) continue;
      ++next;
      queue.clear();
      queue.push_back(start);
      labels[start] = next;
      for (size_t head = 0; head < queue.size(); ++head) {
        const u32 at = queue[head];
        const u32 x = at % w, y = at / w;
        auto visit = [&](u32 n) {
          if (!map.blocked[n] && !labels[n]) {
            labels[n] = next;
            queue.push_back(n);
          }
        };
        if (x > 0) visit(at - 1);
        if (y > 0) visit(at - w);
        if (x + 1 < w) visit(at + 1);
        if (y + 1 < h) visit(at + w);
      }
    }
    benchmark::DoNotOptimize(labels.data());
  }
}
BENCHMARK(BM_PlainFloodFill32768)->Unit(benchmark::kMillisecond);

// 2,000 one-cell areas strewn over 50 big ones, the state just before the
// merge; the first 500 lie on another LSA than the cells around them (islets),
// so they never merge and a walk that restarts looks at them again and again.
struct TMergeSetup {
  TVXAnalysisMap map;
  CVXGlobalAI ai;
  AreaBuilder builder{map, ai};

  TMergeSetup() {
    map.Resize(200 * 128, 200 * 128);
    builder.BuildLSAs();
    ai.GAIKAs.assign(1, TVXGAIKA{});
    ai.SettlementGAIKA.clear();
    // Big areas: 50 bands of 4 rows.
    for (u16 band = 0; band < 50; ++band) {
      TVXGAIKA g;
      g.left = 0;
      g.right = 199;
      g.top = static_cast<u16>(band * 4);
      g.bottom = static_cast<u16>(band * 4 + 3);
      g.LSA = 1;
      ai.GAIKAs.push_back(g);
      for (i32 y = g.top; y <= g.bottom; ++y) {
        for (i32 x = 0; x < 200; ++x) builder.AreaGrid[static_cast<size_t>(y * 200 + x)] = static_cast<u16>(band + 1);
      }
    }
    // Small areas: 2,000 single cells, interleaved with the big ones' indices.
    analysis_maps::TLcg rng{7};
    for (u32 k = 0; k < 2000; ++k) {
      i32 x = 0, y = 0;
      do {
        x = rng.Range(200);
        y = rng.Range(200);
      } while (builder.AreaGrid[static_cast<size_t>(y * 200 + x)] > 50);
      TVXGAIKA g;
      g.left = g.right = static_cast<u16>(x);
      g.top = g.bottom = static_cast<u16>(y);
      g.LSA = k < 500 ? 2 : 1;
      builder.AreaGrid[static_cast<size_t>(y * 200 + x)] = static_cast<u16>(ai.GAIKAs.size());
      ai.GAIKAs.push_back(g);
    }
  }
};

template <bool RESTARTING>
void MergeBench(benchmark::State& state) {
  const TMergeSetup setup;
  for (auto _ : state) {
    state.PauseTiming();
    TVXAnalysisMap map = setup.map;
    CVXGlobalAI ai;
    ai.GAIKAs = setup.ai.GAIKAs;
    AreaBuilder builder(map, ai);
    builder.BuildLSAs();
    builder.AreaGrid = setup.builder.AreaGrid;
    state.ResumeTiming();
    if (RESTARTING) {
      builder.MergeSmallAreasRestarting();
    } else {
      builder.MergeSmallAreas();
    }
    benchmark::DoNotOptimize(ai.GAIKAs.size());
  }
}

void BM_MergeSmallAreas2000(benchmark::State& state) { MergeBench<false>(state); }
BENCHMARK(BM_MergeSmallAreas2000)->Unit(benchmark::kMillisecond);

void BM_MergeRestartingWalk2000(benchmark::State& state) { MergeBench<true>(state); }
BENCHMARK(BM_MergeRestartingWalk2000)->Unit(benchmark::kMillisecond);

}  // namespace
