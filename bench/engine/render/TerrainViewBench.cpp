// The terrain view: a full re-render of the sample map's ground at 1024 x 768
// and 1920 x 1080 beside a plain copy of the same bytes (memcpy of the 16-bit
// buffer), the strips a scroll step renders, and flat, neutrally lit ground
// (the fast path) beside the same ground lit one level up (the per-pixel path).
// Figures: screen pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXTerrainView.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CBitmap.h"
#include "tests/support/BuildPaths.h"

namespace {

// The sample map's grids, types and masks, loaded once per benchmark.
struct SampleTerrain {
  CVXTerrainTypeList types;
  CVXTerrainGrids grids{16384, 16384};
  std::unique_ptr<CVXTerrainView> view;
  bool ok = false;

  SampleTerrain() {
    GetLog().enabled = 0;
    if (FileSystemInit(32) || RegisterWinFileService()) return;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(SourceDir() + "/content/packs/terrain");
    const std::string base = SourceDir() + "/content/packs/maps/maps/sample/terrain";
    ok = types.Load("data/terrains.xml") == nullptr;
    struct Grid { const char* ending; VXGridBase* grid; u32 cell; };
    for (const Grid& g : {Grid{GRID_TERRAIN, &grids.terrain, 64}, Grid{GRID_HEIGHT, &grids.heights, 32},
                          Grid{GRID_LIGHT, &grids.light, 32}}) {
      TFilePtr file = FileOpen((base + g.ending).c_str(), FILE_READ, nullptr);
      ok = ok && file && ReadGridFile(*file, *g.grid, g.cell, 8) == nullptr;
    }
    view = std::make_unique<CVXTerrainView>(grids, types, nullptr);
    ok = ok && LoadTerrainTransitions(*view) == nullptr;
    std::filesystem::current_path(old);
  }
  ~SampleTerrain() {
    view.reset();
    types.Reset();
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
  }
};

// A view over the hills, the river and the lake.
TRect SampleRect(i32 width, i32 height) { return TRect{5200, 2600, 5200 + width - 1, 2600 + height - 1}; }

void BM_TerrainFullRender(benchmark::State& state) {
  SampleTerrain sample;
  if (!sample.ok) {
    state.SkipWithError("the sample terrain did not load");
    return;
  }
  const TRect rect = SampleRect(static_cast<i32>(state.range(0)), static_cast<i32>(state.range(1)));
  if (sample.view->SetViewRect(rect)) state.SkipWithError("no buffer");
  for (auto _ : state) {
    sample.view->RedrawRect(rect);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_TerrainFullRender)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Peer: copying the same number of 16-bit pixels.
void BM_TerrainPlainCopy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0) * state.range(1)) * 2;
  std::vector<u8> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_TerrainPlainCopy)->Args({1024, 768})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// One scroll step of (dx, dy) each way, at 1920 x 1080: the buffer moves and
// the exposed strips are rendered.
void BM_TerrainScrollStep(benchmark::State& state) {
  SampleTerrain sample;
  if (!sample.ok) {
    state.SkipWithError("the sample terrain did not load");
    return;
  }
  TRect rect = SampleRect(1920, 1080);
  if (sample.view->SetViewRect(rect)) state.SkipWithError("no buffer");
  const i32 dx = static_cast<i32>(state.range(0)), dy = static_cast<i32>(state.range(1));
  i32 sign = 1;
  for (auto _ : state) {
    rect.Offset(dx * sign, dy * sign);
    sign = -sign;
    (void)sample.view->SetViewRect(rect);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TerrainScrollStep)->Args({16, 0})->Args({0, 12})->Args({16, 12})->Unit(benchmark::kMicrosecond);

// Flat ground of one type at 1920 x 1080: light 16 (copied rows) or 17.
void BM_TerrainFlatGround(benchmark::State& state) {
  SampleTerrain sample;
  if (!sample.ok) {
    state.SkipWithError("the sample terrain did not load");
    return;
  }
  const u32 level = static_cast<u32>(state.range(0));
  for (u32 ny = 0; ny < 512; ++ny) {
    for (u32 nx = 0; nx < 512; ++nx) {
      sample.grids.SetHeight(nx, ny, 0);
      sample.grids.SetLight(nx, ny, level);
    }
  }
  for (u32 cy = 0; cy < 256; ++cy) {
    for (u32 cx = 0; cx < 256; ++cx) sample.grids.SetType(cx, cy, 1);
  }
  const TRect rect = SampleRect(1920, 1080);
  if (sample.view->SetViewRect(rect)) state.SkipWithError("no buffer");
  for (auto _ : state) {
    sample.view->RedrawRect(rect);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_TerrainFlatGround)->Arg(16)->Arg(17)->Unit(benchmark::kMillisecond);

}  // namespace
