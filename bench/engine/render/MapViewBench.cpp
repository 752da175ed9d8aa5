// Frames of the map view on a 1024 x 768 5-5-5 surface: the terrain of a
// 4096 map (flat-coloured types, relief and light) under 1,000 entity
// visibles walking with a four-frame animation of run-length sprites. Cases:
// a full frame (the whole view dirty: terrain copy, every sprite, z-bin
// order), the frame after a jump of the view (terrain rendered from its grids
// for the whole view, every sprite), the frame the animation alone dirties, and one scroll step (the
// picture moved in place, the uncovered strips rendered and drawn). Peer:
// memcpy of one frame's bytes. Goal: a full frame under 4 ms on one core.
// The counter "sprites" is how many walkers a frame really drew (each walker
// once, however many dirty regions it met).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "zovm/gfx/CDC.h"

namespace {

constexpr i32 MAPVIEW_W = 1024;
constexpr i32 MAPVIEW_H = 768;
constexpr i32 ENTITIES = 1000;
constexpr i32 SPRITE_W = 32;
constexpr i32 SPRITE_H = 48;
constexpr i32 FRAMES = 4;
constexpr i32 DIRECTIONS = 8;

// The frame being drawn and the walkers it has drawn so far.
u32 g_Frame = 0;
u32 g_SpritesDrawn = 0;

class TWalker : public CVXVisibleEntity {
 public:
  TWalker(TVXEntityDescFull* d, ThreadManager* m) : CVXVisibleEntity(d, m) { InsertLayerEntries(); }
  // The scene keeps every walker, in view or not.
  bool OnViewMoved() override {
    CVXVisibleEntity::OnViewMoved();
    return false;
  }
  void Draw(CDC& surface, TVXZBinEntry& entry) override {
    if (drawnFrame != g_Frame) {
      drawnFrame = g_Frame;
      ++g_SpritesDrawn;
    }
    CVXVisibleEntity::Draw(surface, entry);
  }

 private:
  u32 drawnFrame = 0;
};

// A round body with a band that changes per frame and direction.
u8 SpriteIndex(i32 x, i32 y, i32 frame, i32 dir) {
  const i32 dx = 2 * x - SPRITE_W + 1, dy = (2 * y - SPRITE_H + 1) * 2 / 3;
  if (dx * dx + dy * dy > SPRITE_W * SPRITE_W) return 255;
  if ((y + frame * 5) % 12 < 3) return static_cast<u8>(dir * 8 + frame);
  return static_cast<u8>(64 + (x * 5 + y * 3) % 180);
}

struct TMapViewScene {
  TMapViewScene() {
    HandleTableReset();
    RLEImagesInit(nullptr);
    g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(4096);
    g_CurrentMap = map.get();
    CVXTerrainGrids& grids = map->GetTerrain();
    std::mt19937 rng(5);
    for (u32 ny = 0; ny < grids.GetHeightUnits() / 32; ++ny) {
      for (u32 nx = 0; nx < grids.GetWidth() / 32; ++nx) grids.SetHeight(nx, ny, (nx * 3 + ny * 5) % 9);
    }
    for (u32 n = 0; n < CVXTerrainTypeList::COUNT; ++n) types[n].minimapColour = static_cast<u16>(0x0EA5 + n * 0x0421);
    terrain = std::make_unique<CVXTerrainView>(grids, types, nullptr);

    static const char kBins[] = "<zbins><zbin startz='0' sort='1'/><zbin startz='5000' sort='0'/></zbins>";
    savedTable = g_ZBinTable;
    table.LoadText(kBins, sizeof(kBins) - 1);
    g_ZBinTable = &table;
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetTerrainView(terrain.get());
    manager->SetViewRect({512, 256, 512 + MAPVIEW_W - 1, 256 + MAPVIEW_H - 1});

    BuildDesc();
    surface = std::make_unique<CBitmap>();
    (void)surface->Create(MAPVIEW_W, MAPVIEW_H, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    dc = std::make_unique<CMemoryDC>(surface.get());
    AddWalkers(manager->GetViewRect(), rng);
    Draw();
  }

  // ENTITIES walkers going from one point of the view to another: every
  // walker stays in that view and is drawn in every full frame of it.
  void AddWalkers(const TRect& view, std::mt19937& rng) {
    for (i32 i = 0; i < ENTITIES; ++i) {
      auto w = std::make_unique<TWalker>(desc.get(), &timers->asyncManager);
      // From one point of the view to another: every walker stays in view
      // and is drawn in every full frame.
      // (A sprite stands above its point: none starts or ends above the view.)
      const auto inView = [&] {
        return TPoint{view.left + static_cast<i32>(rng() % MAPVIEW_W),
                      view.top + SPRITE_H + static_cast<i32>(rng() % (MAPVIEW_H - SPRITE_H))};
      };
      const TPoint from = inView(), to = inView();
      const i32 dir = static_cast<i32>(rng() % DIRECTIONS);
      w->StartAnimation(0, 0, dir, from.x, from.y, to.x, to.y, 400000);
      walkers.push_back(std::move(w));
    }
  }
  ~TMapViewScene() {
    walkers.clear();
    manager.reset();
    g_ZBinTable = savedTable;
    terrain.reset();
    g_CurrentMap = nullptr;
    map.reset();
    g_GameTimers = nullptr;
    timers.reset();
    g_PaletteShaderCache.reset();
    RLEImagesShutdown();
    HandleTableReset();
  }

  void BuildDesc() {
    auto palette = std::make_unique<CPalette>();
    (void)palette->SetSize(256);
    for (u32 i = 0; i < 256; ++i) (void)palette->SetEntry(i, (i * 0x0A0713u + 0x203040u) & 0xFFFFFF);
    (void)palette->Build555Table();
    CBitmap sheet;
    (void)sheet.Create(SPRITE_W * DIRECTIONS, SPRITE_H * FRAMES, PIXEL_PAL8, nullptr, ROW_TOP_DOWN, 0);
    for (i32 f = 0; f < FRAMES; ++f) {
      for (i32 d = 0; d < DIRECTIONS; ++d) {
        for (i32 y = 0; y < SPRITE_H; ++y) {
          for (i32 x = 0; x < SPRITE_W; ++x) sheet.SetPixel(d * SPRITE_W + x, f * SPRITE_H + y, SpriteIndex(x, y, f, d));
        }
      }
    }
    auto image = std::make_unique<CVXRLEImage>();
    (void)image->BuildTiles(sheet, DIRECTIONS, FRAMES, ERLE2Kind::PIXELS);
    image->SetPalette(std::move(palette));
    (void)image->GetPalette()->Build555Table();
    desc = std::make_unique<TVXEntityDescFull>();
    desc->images[0] = std::move(image);
    desc->imageCount = 1;
    desc->variations = DIRECTIONS;
    desc->directions = DIRECTIONS;
    desc->layerCount = 1;
    desc->layers[0].image = 0;
    desc->layers[0].z = 100;
    desc->layers[0].offsetX = -SPRITE_W / 2;
    desc->layers[0].offsetY = -SPRITE_H;
    desc->stateCount = 1;
    desc->bounds = {-SPRITE_W / 2, -SPRITE_H, SPRITE_W / 2 - 1, -1};
    auto walk = std::make_unique<TVXEntityAnim>();
    walk->startState = 0;
    walk->endState = 0;
    walk->frames = FRAMES + 2;
    for (i32 f = 0; f < FRAMES + 2; ++f) walk->frameDuration[static_cast<size_t>(f)] = 100;
    walk->duration = 100 * (FRAMES + 2);
    walk->replaceImage[0] = 0;
    walk->replaceOffset[0] = {-SPRITE_W / 2, -SPRITE_H};
    desc->animRecords[0] = std::move(walk);
    desc->anims[0].present = true;
    desc->anims[0].duration = 100 * (FRAMES + 2);
  }

  // Draws the dirty regions; answers how many walkers were drawn.
  u32 Draw() {
    ++g_Frame;
    g_SpritesDrawn = 0;
    const TRect view = manager->GetViewRect();
    dc->OffsetOrigin(static_cast<i16>(-view.left), static_cast<i16>(-view.top));
    manager->DrawDirty(*dc);
    dc->OffsetOrigin(static_cast<i16>(view.left), static_cast<i16>(view.top));
    manager->ClearViewMoved();
    return g_SpritesDrawn;
  }

  u32 checksum = 0;
  u32 now = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  CVXTerrainTypeList types;
  std::unique_ptr<CVXTerrainView> terrain;
  TVXZBinTable table;
  TVXZBinTable* savedTable = nullptr;
  std::unique_ptr<CVXVisibleManager> manager;
  std::unique_ptr<TVXEntityDescFull> desc;
  std::vector<std::unique_ptr<TWalker>> walkers;
  std::unique_ptr<CBitmap> surface;
  std::unique_ptr<CMemoryDC> dc;
};

void ReportSprites(benchmark::State& state, u64 sprites) {
  state.SetItemsProcessed(state.iterations() * MAPVIEW_W * MAPVIEW_H);
  state.counters["sprites"] = benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kAvgIterations);
}

void BM_FullFrame(benchmark::State& state) {
  TMapViewScene scene;
  u64 sprites = 0;
  for (auto _ : state) {
    scene.now += 100;
    (void)scene.timers->AdvanceTo(scene.now);
    scene.manager->InvalidateRect(scene.manager->GetViewRect());
    sprites += scene.Draw();
  }
  ReportSprites(state, sprites);
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

// The frame after a jump of the view (a click on the minimap, a jump to an
// event): nothing of the old picture can be reused, so the terrain of the
// whole view is rendered from its grids and every sprite of the new place is
// drawn. The view jumps between two places 2,048 units apart, each with its
// own ENTITIES walkers.
void BM_JumpFrame(benchmark::State& state) {
  TMapViewScene scene;
  const TRect first = scene.manager->GetViewRect();
  TRect second = first;
  second.Offset(2048, 1024);
  std::mt19937 rng(11);
  scene.AddWalkers(second, rng);
  u64 sprites = 0;
  bool away = false;
  for (auto _ : state) {
    scene.now += 100;
    (void)scene.timers->AdvanceTo(scene.now);
    away = !away;
    scene.manager->SetViewRect(away ? second : first, scene.dc.get(), {0, 0});
    sprites += scene.Draw();
  }
  ReportSprites(state, sprites);
}
BENCHMARK(BM_JumpFrame)->Unit(benchmark::kMillisecond);

void BM_AnimationFrame(benchmark::State& state) {
  TMapViewScene scene;
  u64 sprites = 0;
  for (auto _ : state) {
    scene.now += 100;
    (void)scene.timers->AdvanceTo(scene.now);
    sprites += scene.Draw();
  }
  ReportSprites(state, sprites);
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
  TMapViewScene scene;
  u64 sprites = 0;
  i32 step = 0;
  for (auto _ : state) {
    TRect view = scene.manager->GetViewRect();
    const i32 dx = (step / 40) % 2 ? -8 : 8;
    view.Offset(dx, 6 * ((step / 40) % 2 ? -1 : 1));
    ++step;
    scene.manager->SetViewRect(view, scene.dc.get(), {0, 0});
    sprites += scene.Draw();
  }
  ReportSprites(state, sprites);
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<u16> from(MAPVIEW_W * MAPVIEW_H, 0x1234), to(MAPVIEW_W * MAPVIEW_H);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(u16));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * MAPVIEW_W * MAPVIEW_H);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
