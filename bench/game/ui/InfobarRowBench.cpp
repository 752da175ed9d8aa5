// Redrawing the info bar's icon row with 50 own units selected (an icon per
// unit with its health bar, a frame over it and its number, crowded into 400
// pixels: each later icon clipped to what the one before leaves of it), the
// row's relation test run on the live selection, beside the bare blits of
// the same pictures, fills and numbers into the same clipped cells, placed
// beforehand (goal: the row within twice the bare blits).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "game/ui/CVXUIIconList.h"
#include "game/ui/CVXUserInput.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

// Every benchmark's game ended, before this one starts (BoxSelectBench.cpp).
void ReleaseBenchScenes();
// This one's, ended before a later benchmark's starts.
void ReleaseInfobarRowScene();

namespace {

constexpr i32 ROW_UNITS = 50;
constexpr TPoint ROW_UNITS_AT{6000, 6800};
constexpr u32 KEY = 0x7C1F;
const TWinRect ROW_RECT{200, 14, 599, 65};

void FillPicture(CBitmap& picture, i16 width, i16 height, u32 seed) {
  (void)picture.Create(width, height, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) picture.SetPixel(x, y, (static_cast<u32>(x * 31 + y * 7) + seed) & 0x7BFF);
  }
}

struct TRowScene {
  CGameHarness harness;
  std::unique_ptr<CVXUserInput> input;
  std::unique_ptr<CVXUIIconList> row;
  render_test::CFixedFont font;
  CBitmap surface;
  CBitmap icon;
  CBitmap frame;
  CBitmap gradient;
  // Where the row draws each entry.
  std::vector<TVXIconCell> cells;
};
std::unique_ptr<TRowScene> g_RowScene;

TRowScene* RowScene() {
  if (g_RowScene) return g_RowScene.get();
  ReleaseBenchScenes();
  auto scene = std::make_unique<TRowScene>();
  if (scene->harness.Start()) return nullptr;
  (void)scene->surface.Create(800, 80, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  FillPicture(scene->icon, 40, 40, 3);
  // A frame two pixels wide around a see-through middle.
  FillPicture(scene->frame, 40, 40, 11);
  for (i32 y = 2; y < 38; ++y) {
    for (i32 x = 2; x < 38; ++x) scene->frame.SetPixel(x, y, KEY);
  }
  FillPicture(scene->gradient, 36, 4, 5);
  // The selection class of several units; the sample classes leave it to
  // the interface's content, which the row's relation test asks for.
  if (!g_SCRegistry->FindClass("Multi")) {
    auto multi = std::make_unique<CVXScriptClass>();
    multi->name = "Multi";
    g_SCRegistry->AddClass(std::move(multi));
  }
  scene->input = std::make_unique<CVXUserInput>();
  auto row = std::make_unique<CVXUIIconList>(nullptr, &ROW_RECT, WS_VISIBLE);
  row->iconWidth = 40;
  row->iconHeight = 40;
  row->minSpace = 2;
  row->maxSpace = 6;
  row->barWidth = 36;
  row->barY = 44;
  row->numberY = 26;
  row->textColour = 0xFFFFFF;
  row->gradient = &scene->gradient;
  row->font = &scene->font;
  for (i32 i = 0; i < ROW_UNITS; ++i) {
    const TPoint wanted{ROW_UNITS_AT.x + (i % 10) * 50, ROW_UNITS_AT.y + (i / 10) * 50};
    CVXScriptObj* unit =
        scene->harness.Make("GaulSlinger", 0, harness_run::FreePlace(scene->harness.Map(), wanted, 12));
    if (!unit) continue;
    unit->health = unit->maxhealth * (i % 7 + 1) / 8;
    scene->input->AddToSelection(unit, true);
    TVXIconEntry entry;
    entry.icon = &scene->icon;
    entry.overlay = &scene->frame;
    entry.barValue = unit->health;
    entry.barMax = unit->maxhealth;
    entry.number = i + 1;
    row->AddEntry(entry);
  }
  // The cells as the row places them.
  row->PlaceEntries(scene->cells);
  scene->row = std::move(row);
  g_RowScene = std::move(scene);
  return g_RowScene.get();
}

void BM_InfobarRowRedraw50Units(benchmark::State& state) {
  TRowScene* s = RowScene();
  if (!s || s->row->GetCount() != ROW_UNITS || !s->row->RelationShown()) {
    state.SkipWithError("no row of 50 selected units");
    return;
  }
  CMemoryDC dc(&s->surface);
  const TWinRect all = s->surface.GetBounds();
  for (auto _ : state) {
    dc.SetClipRect(all);
    s->row->Paint(&dc, all);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InfobarRowRedraw50Units)->Unit(benchmark::kMicrosecond);

void BM_InfobarRowBareBlits(benchmark::State& state) {
  TRowScene* s = RowScene();
  if (!s || s->cells.size() != static_cast<size_t>(ROW_UNITS)) {
    state.SkipWithError("no row of 50 selected units");
    return;
  }
  CMemoryDC dc(&s->surface);
  const u32 filledPixel = s->gradient.GetPixel(0, 0);
  const u32 emptyPixel = s->gradient.GetPixel(35, 0);
  const u8 white[3] = {255, 255, 255};
  u32 textPixel = 0;
  dc.ColorToPixel(white, &textPixel);
  // The numbers' texts and the bars' filled widths, made beforehand.
  std::vector<std::string> numbers;
  std::vector<i32> filled;
  for (i32 i = 0; i < ROW_UNITS; ++i) {
    const TVXIconEntry& entry = s->row->EntryAt(i);
    numbers.push_back(std::to_string(entry.number));
    filled.push_back(entry.barValue >= entry.barMax ? 36 : 36 * entry.barValue / entry.barMax);
  }
  const TWinRect all = s->surface.GetBounds();
  for (auto _ : state) {
    for (size_t i = 0; i < s->cells.size(); ++i) {
      const auto& cell = s->cells[i];
      dc.SetClipRect(cell.visible);
      const i16 x = static_cast<i16>(cell.x);
      dc.DrawBitmap(&s->icon, x, ROW_RECT.top, 40, 40, 0, 0, TRANSPARENT_NONE, nullptr);
      const i16 barLeft = static_cast<i16>(x + 2);
      const i16 barTop = static_cast<i16>(ROW_RECT.top + 44);
      const i16 f = static_cast<i16>(filled[i]);
      if (f > 0) dc.FillRect(TWinRect{barLeft, barTop, static_cast<i16>(barLeft + f - 1), static_cast<i16>(barTop + 3)}, filledPixel);
      if (f < 36) {
        dc.FillRect(TWinRect{static_cast<i16>(barLeft + f), barTop, static_cast<i16>(barLeft + 35), static_cast<i16>(barTop + 3)},
                    emptyPixel);
        dc.DrawBitmap(&s->gradient, static_cast<i16>(barLeft + f), barTop, static_cast<i16>(36 - f), 4, 0, 0,
                      TRANSPARENT_NONE, nullptr);
      }
      dc.DrawBitmap(&s->frame, x, ROW_RECT.top, 40, 40, 0, 0, KEY, nullptr);
      const i32 width = FontMeasureText(&s->font, numbers[i].c_str(), -1);
      FontDrawText(&dc, &s->font, x + (40 - width) / 2, ROW_RECT.top + 26, numbers[i].c_str(), -1, textPixel);
    }
    dc.SetClipRect(all);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InfobarRowBareBlits)->Unit(benchmark::kMicrosecond);

}  // namespace

void ReleaseInfobarRowScene() { g_RowScene.reset(); }
