// Redrawing the game's picture controls onto a 16-bit 5-5-5 surface beside
// the bare blits of the same pictures: the scrolling picture (its two blits
// under its clip), an always-shown icon with a see-through colour, and a row
// of seven brush items. The peers draw exactly the pixels the controls draw.
#include <benchmark/benchmark.h>

#include <memory>

#include "game/ui/FurtherControls.h"
#include "game/ui/InfobarControls.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

namespace {

struct TScene {
  TScene() {
    (void)surface.Create(640, 480, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    (void)banner.Create(240, 32, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    (void)icon.Create(24, 24, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    (void)brushes.Create(96, 48, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    for (CBitmap* b : {&banner, &icon, &brushes}) {
      for (i32 y = 0; y < b->GetHeight(); ++y) {
        for (i32 x = 0; x < b->GetWidth(); ++x) b->SetPixel(x, y, static_cast<u32>((x * 31 + y * 7) & 0x7FFF));
      }
    }
    icon.SetPixel(0, 0, 0x7C1F);
  }
  CBitmap surface;
  CBitmap banner;
  CBitmap icon;
  CBitmap brushes;
};

TScene& ControlsScene() {
  static TScene scene;
  return scene;
}

const TWinRect BANNER_RECT{16, 16, 215, 47};
const TWinRect ICON_RECT{300, 16, 323, 39};
const TWinRect BRUSH_RECT{16, 100, 183, 123};

void BM_ControlsPaint(benchmark::State& state) {
  TScene& s = ControlsScene();
  CMemoryDC dc(&s.surface);
  CVXUIBmpScrollCtl scroll(nullptr, &BANNER_RECT, WS_VISIBLE);
  scroll.Start(&s.banner, 0, 10);
  CVXUIIcon icon(nullptr, &ICON_RECT, WS_VISIBLE);
  icon.SetImage(&s.icon, 0x7C1F);
  icon.SetAlwaysShown(true);
  CVXUIBrushSize brush(nullptr, &BRUSH_RECT, WS_VISIBLE);
  brush.image = &s.brushes;
  brush.itemWidth = 24;
  brush.itemHeight = 24;
  (void)brush.SetFrames("1234123");
  const TWinRect all = s.surface.GetBounds();
  for (auto _ : state) {
    scroll.Paint(&dc, all);
    icon.Paint(&dc, all);
    brush.Paint(&dc, all);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ControlsPaint);

void BM_BareBlits(benchmark::State& state) {
  TScene& s = ControlsScene();
  CMemoryDC dc(&s.surface);
  const TWinRect all = s.surface.GetBounds();
  for (auto _ : state) {
    // The scrolling picture at offset 0: its second copy lies beyond the clip.
    dc.SetClipRect(BANNER_RECT);
    dc.DrawBitmap(&s.banner, BANNER_RECT.left, BANNER_RECT.top, 240, 32, 0, 0, TRANSPARENT_NONE, nullptr);
    dc.DrawBitmap(&s.banner, BANNER_RECT.left + 240, BANNER_RECT.top, 240, 32, 0, 0, TRANSPARENT_NONE, nullptr);
    dc.SetClipRect(all);
    dc.DrawBitmap(&s.icon, ICON_RECT.left, ICON_RECT.top, 24, 24, 0, 0, 0x7C1F, nullptr);
    static constexpr u8 FRAMES[7] = {0, 1, 2, 3, 0, 1, 2};
    for (i16 i = 0; i < 7; ++i) {
      dc.DrawBitmap(&s.brushes, static_cast<i16>(BRUSH_RECT.left + i * 24), BRUSH_RECT.top, 24, 24,
                    static_cast<i16>(24 * FRAMES[i]), i == 0 ? 24 : 0, TRANSPARENT_NONE, nullptr);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareBlits);

}  // namespace
