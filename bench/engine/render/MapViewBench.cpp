// Frames of the map view as a player sees them, on the 1024 x 768 5-5-5 back
// buffer of an SDL window (offscreen video driver, software renderer): the
// sample map's ground (textured types, transitions, relief and light) under
// 1,000 units walking with a four-frame animation of run-length sprites,
// each with its health bar, the fog of war over them, and the present (the
// back buffer converted into the window's texture and shown). Cases: a full
// frame (the whole view dirty: the ground copied from the terrain view,
// every sprite, the bars, the fog, z-bin order, the present), the frame
// after a jump of the view between two places (the ground copied from the
// pieces the terrain view kept of them, the fog's window recomputed, the
// rest as a full frame), the same jump onto ground written since it was
// drawn ("new_ground": every piece under the view rendered from the grids
// and textures), the frame the animation alone dirties, and one scroll step (the
// picture moved in place, the uncovered strips rendered and drawn). Peer:
// memcpy of one frame's bytes. Goal: a full frame and a jump frame under
// 4 ms each on one core. The counter "sprites" is how many walkers a frame
// really drew (each walker once, however many dirty regions it met).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/engine/render/SampleGround.h"
#include "bench/zovm/ui/PresentRig.h"
#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/HealthBars.h"
#include "engine/render/ViewLocalState.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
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

// A unit's visible with its health bar.
class TWalker : public CVXVisibleObj {
 public:
  explicit TWalker(CVXMapObj& unit) : CVXVisibleObj(unit) {}
  // The scene keeps every walker, in view or not.
  bool OnViewMoved() override {
    CVXVisibleObj::OnViewMoved();
    return false;
  }
  void Draw(CDC& surface, TVXZBinEntry& entry) override {
    if (drawnFrame != g_Frame && &entry != &highlightEntry) {
      drawnFrame = g_Frame;
      ++g_SpritesDrawn;
    }
    CVXVisibleObj::Draw(surface, entry);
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

// The SDL window whose back buffer the frames are drawn into and presented
// from, made once per process.
TPresentRig& MapViewWindow() {
  static TPresentRig window(MAPVIEW_W, MAPVIEW_H);
  return window;
}

// A view over the sample map's hills, river and lake, and the place a jump
// goes to.
constexpr TRect FIRST_VIEW{5200, 2600, 5200 + MAPVIEW_W - 1, 2600 + MAPVIEW_H - 1};
constexpr TPoint JUMP{2048, 1024};

struct TMapViewScene {
  TMapViewScene() : rng(5) {
    HandleTableReset();
    RLEImagesInit(nullptr);
    g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    map = std::make_unique<CVXMap>(TSampleGround::MAP_SIZE);
    g_CurrentMap = map.get();
    ground = std::make_unique<TSampleGround>(map->GetTerrain());

    static const char kBins[] = "<zbins><zbin startz='0' sort='1'/><zbin startz='5000' sort='0'/></zbins>";
    savedTable = g_ZBinTable;
    table.LoadText(kBins, sizeof(kBins) - 1);
    g_ZBinTable = &table;
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetTerrainView(ground->view.get());
    manager->SetScrollBounds(map->GetBounds());
    manager->SetViewRect(FIRST_VIEW);

    BuildDesc();
    unitClass.name = "Walker";
    unitClass.radius = 12;
    unitClass.sight = 300;
    unitClass.entity = desc.get();
    // Explored all over: the fog darkens what no unit sees.
    map->GetExploration().ExploreCircleExact(8192, 8192, 12000, 1);
    fog = new CVXFog(&timers->realTimeManager);
    savedBarMode = g_ViewLocal.healthBarMode;
    g_ViewLocal.healthBarMode = 1;
    bars = new CVXHealthBars;

    TPresentRig& w = MapViewWindow();
    ok = ground->ok && w.ok;
    if (w.ok) dc = w.window->GetDC(1);
    AddWalkers(manager->GetViewRect());
    if (ok) Draw();
  }

  // ENTITIES units in a view, each walking from one point of it to another:
  // every walker stays in that view and is drawn in every full frame of it.
  void AddWalkers(const TRect& view) {
    for (i32 i = 0; i < ENTITIES; ++i) {
      // (A sprite stands above its point: none starts or ends above the view.)
      const auto inView = [&] {
        return TPoint{view.left + static_cast<i32>(rng() % MAPVIEW_W),
                      view.top + SPRITE_H + static_cast<i32>(rng() % (MAPVIEW_H - SPRITE_H))};
      };
      const TPoint from = inView(), to = inView();
      auto* unit = new CVXMapObj(&unitClass, THandleKind::ASYNC, &timers->syncManager);
      unit->dwFlags |= MAPOBJ_UNIT;
      unit->SetPosition(CVXVisibleManager::ScreenToMap(from.x, from.y), false, false);
      auto w = std::make_unique<TWalker>(*unit);
      w->barColour = 0x03E0;
      w->barLength = static_cast<i16>(4 + rng() % 20);
      w->barY = -SPRITE_H - 4;
      const i32 dir = static_cast<i32>(rng() % DIRECTIONS);
      w->StartAnimation(0, 0, dir, from.x, from.y, to.x, to.y, 400000);
      walkers.push_back(std::move(w));
    }
  }
  ~TMapViewScene() {
    dc.reset();
    walkers.clear();
    manager.reset();  // the fog and the bars go with the view's visibles
    g_ViewLocal.healthBarMode = savedBarMode;
    g_ZBinTable = savedTable;
    ground.reset();
    g_CurrentMap = nullptr;
    map.reset();  // the cells delete the units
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

  // Draws the dirty regions into the window's back buffer and presents
  // them; answers how many walkers were drawn.
  u32 Draw() {
    ++g_Frame;
    g_SpritesDrawn = 0;
    const TRect view = manager->GetViewRect();
    dc->OffsetOrigin(static_cast<i16>(-view.left), static_cast<i16>(-view.top));
    manager->DrawDirty(*dc);
    dc->OffsetOrigin(static_cast<i16>(view.left), static_cast<i16>(view.top));
    manager->ClearViewMoved();
    CWin32Window& window = *MapViewWindow().window;
    const TWinRect whole{0, 0, MAPVIEW_W - 1, MAPVIEW_H - 1};
    window.Present(std::move(dc), &whole, 1);
    dc = window.GetDC(1);
    return g_SpritesDrawn;
  }

  u32 checksum = 0;
  u32 now = 0;
  std::mt19937 rng;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<TSampleGround> ground;
  TVXZBinTable table;
  TVXZBinTable* savedTable = nullptr;
  std::unique_ptr<CVXVisibleManager> manager;
  std::unique_ptr<TVXEntityDescFull> desc;
  CVXScriptClass unitClass;
  CVXFog* fog = nullptr;
  CVXHealthBars* bars = nullptr;
  i32 savedBarMode = 0;
  std::vector<std::unique_ptr<TWalker>> walkers;
  std::unique_ptr<CDC> dc;
  bool ok = false;
};

void ReportSprites(benchmark::State& state, u64 sprites) {
  state.SetItemsProcessed(state.iterations() * MAPVIEW_W * MAPVIEW_H);
  state.counters["sprites"] = benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kAvgIterations);
}

void BM_FullFrame(benchmark::State& state) {
  TMapViewScene scene;
  if (!scene.ok) return state.SkipWithError("no sample ground or no SDL window");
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
BENCHMARK(BM_FullFrame)->Name("BM_FullFrame/two")->Iterations(2)->Unit(benchmark::kMillisecond);

// The frame after a jump of the view (a click on the minimap, a jump to an
// event): nothing of the old picture can be reused, so the terrain comes
// from the pieces kept of the place (rendered from its grids when they were
// written since: range(0) 1) and every sprite of the new place is drawn.
// The view jumps between two places of the sample map, each with its own
// ENTITIES walkers.
void BM_JumpFrame(benchmark::State& state) {
  TMapViewScene scene;
  if (!scene.ok) return state.SkipWithError("no sample ground or no SDL window");
  const TRect first = scene.manager->GetViewRect();
  TRect second = first;
  second.Offset(JUMP.x, JUMP.y);
  scene.AddWalkers(second);
  u64 sprites = 0;
  bool away = false;
  for (auto _ : state) {
    scene.now += 100;
    (void)scene.timers->AdvanceTo(scene.now);
    away = !away;
    if (state.range(0)) scene.map->GetTerrain().NoteWrites();
    scene.manager->SetViewRect(away ? second : first, scene.dc.get(), {0, 0});
    sprites += scene.Draw();
  }
  ReportSprites(state, sprites);
}
BENCHMARK(BM_JumpFrame)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpFrame)->Name("BM_JumpFrame/new_ground")->Arg(1)->Unit(benchmark::kMillisecond);
// One jump there and one back, for instruction counts under callgrind.
BENCHMARK(BM_JumpFrame)->Name("BM_JumpFrame/there_and_back")->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_AnimationFrame(benchmark::State& state) {
  TMapViewScene scene;
  if (!scene.ok) return state.SkipWithError("no sample ground or no SDL window");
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
  if (!scene.ok) return state.SkipWithError("no sample ground or no SDL window");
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
