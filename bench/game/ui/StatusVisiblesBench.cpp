// The team status's two overlays over the sample game, drawn onto a
// 1024 x 768 surface in a plain font of boxes: the status lines in full
// mode (the game time, three status lines, four announcements) and the
// military score table of the game's players; each beside the bare drawing
// of the same texts at the same places (outlined as the overlays draw
// them), made once beforehand. Goal: each overlay within 1.3 times its
// bare text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/OverlayText.h"
#include "game/services/Announcements.h"
#include "game/ui/CVXScoreVisible.h"
#include "game/ui/CVXStatusVisible.h"
#include "game/ui/CVXTeamStatus.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/harness/GameHarness.h"
#include "zovm/gfx/CDC.h"

// Every benchmark's game ended, before this one starts (BoxSelectBench.cpp).
void ReleaseBenchScenes();

namespace {

// Members are destroyed in reverse order, which this layout relies on: the surface goes before the
// bitmap it was made from, the status before the font whose address it was given, and the game
// harness last of all.
struct TStatusScene {
  CGameHarness harness;
  std::unique_ptr<CVXVisibleManager> view;
  render_test::CFixedFont font;
  std::unique_ptr<CVXTeamStatus> status;
  std::unique_ptr<CBitmap> bitmap;
  std::unique_ptr<CMemoryDC> surface;
};
std::unique_ptr<TStatusScene> g_StatusScene;

// Builds the scene on the first call and hands the same one to later calls. The global is set only
// at the very end, so a failed start returns null, leaves nothing half made behind, and the next
// call tries again. Other benchmarks' games are released before this harness starts.
TStatusScene* StatusScene() {
  if (g_StatusScene) return g_StatusScene.get();
  ReleaseBenchScenes();
  auto scene = std::make_unique<TStatusScene>();
  if (scene->harness.Start()) return nullptr;
  scene->view = std::make_unique<CVXVisibleManager>();
  scene->view->SetScrollBounds({0, 0, 16383, 16383});
  scene->view->SetViewRect({0, 0, 1023, 767});
  scene->status = std::make_unique<CVXTeamStatus>();
  // The font's address stays good after the scene is moved into the global, since only the owning
  // pointer moves and not the scene itself.
  scene->status->CreateScoreTable(&scene->font);
  (void)scene->status->SetStatus(0, 0, "Hold the ford until the ninth hour", 1);
  (void)scene->status->SetStatus(0, 2, "Keep the hall of Dunocorum", 0);
  (void)scene->status->SetStatus(0, 3, "Find the lost cart", 1);
  // The announcement sets are globals outside the scene, so these four entries are not members
  // that go away with it.
  g_AnnouncementSets[0].Show("rain", "Rain comes over the hills");
  g_AnnouncementSets[0].Show("$bell", "The bell of the ford rings");
  g_AnnouncementSets[1].Show("help", "The Iberians send help");
  g_AnnouncementSets[1].Show("$fire", "The granary burns");
  // Mode 1 must agree with the 1 passed to CollectScoreRows and ScoreModeTitle in
  // BM_ScoreTableBareText, or the two would draw different tables.
  scene->status->scoreMode = 1;
  // Refreshed once, after the lines, announcements and mode are set; no benchmark here refreshes
  // again, so the loops time drawing alone.
  scene->status->Refresh(false);
  scene->bitmap = render_test::MakeBitmap(1024, 800, PIXEL_555);
  scene->surface = std::make_unique<CMemoryDC>(scene->bitmap.get());
  g_StatusScene = std::move(scene);
  return g_StatusScene.get();
}

// The place already includes the overlay's rectangle, so drawing needs no further offset.
struct TPlacedText {
  i32 x, y;
  std::string text;
};

// The shared timed body of both bare peers: strings and places are ready beforehand, leaving one
// DrawOverlayText call per text.
void DrawBare(CDC& surface, CGlyphFont* font, const std::vector<TPlacedText>& texts) {
  for (const TPlacedText& t : texts) DrawOverlayText(surface, font, t.x, t.y, t.text.c_str());
}

void BM_StatusLinesVisible(benchmark::State& state) {
  TStatusScene* scene = StatusScene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  CVXStatusVisible& lines = *scene->status->GetStatusLines();
  for (auto _ : state) lines.DrawAt(*scene->surface, {0, 0});
  // Should equal the "lines" figure of the bare peer; if they differ, the two times do not compare
  // the same work.
  state.counters["lines"] = lines.Lines();
}
BENCHMARK(BM_StatusLinesVisible)->Unit(benchmark::kMicrosecond);

// Takes the strings from StatusLines for the overlay's current state and works out their places
// before the loop starts.
void BM_StatusLinesBareText(benchmark::State& state) {
  TStatusScene* scene = StatusScene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  const CVXStatusVisible& lines = *scene->status->GetStatusLines();
  const TRect& rect = lines.GetRect();
  float metrics[GLYPH_METRIC_COUNT] = {};
  scene->font.GetMetrics(metrics);
  std::vector<TPlacedText> texts;
  const std::vector<std::string> made = StatusLines(*scene->status, lines.CurrentState());
  for (size_t n = 0; n < made.size(); ++n) {
    texts.push_back({rect.left + 4, rect.top + static_cast<i32>(static_cast<float>(n) * metrics[0]), made[n]});
  }
  for (auto _ : state) DrawBare(*scene->surface, &scene->font, texts);
  state.counters["lines"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_StatusLinesBareText)->Unit(benchmark::kMicrosecond);

void BM_ScoreTableVisible(benchmark::State& state) {
  TStatusScene* scene = StatusScene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  CVXScoreVisible& table = *scene->status->GetScoreTable();
  for (auto _ : state) table.DrawAt(*scene->surface, {0, 0});
  state.counters["rows"] = table.Rows();
}
BENCHMARK(BM_ScoreTableVisible)->Unit(benchmark::kMicrosecond);

// Rebuilds the table as separate texts before timing: one title, then a name, an own figure and a
// team figure per row, so five rows make 16 texts.
void BM_ScoreTableBareText(benchmark::State& state) {
  TStatusScene* scene = StatusScene();
  if (!scene) {
    state.SkipWithError("the sample game does not start");
    return;
  }
  const CVXScoreVisible& table = *scene->status->GetScoreTable();
  const TRect& rect = table.GetRect();
  const i32 h = table.LineHeight();
  CGlyphFont* font = &scene->font;
  const std::vector<TScoreRow> rows = CollectScoreRows(1);
  const TScoreColumns columns = ScoreColumns(rows, [font](const char* s) { return FontMeasureText(font, s, -1); });
  std::vector<TPlacedText> texts = {{rect.left + h + 4, rect.top, ScoreModeTitle(1)}};
  // Sixteen characters hold the longest 32-bit value with its slash and terminator (13), and each
  // push copies the text, so the buffer can be reused.
  char number[16];
  for (size_t k = 0; k < rows.size(); ++k) {
    // Row 0 of the rectangle is the title's, so player k stands k + 1 line heights down: with a
    // height of 12, the first player is at top + 12.
    const i32 y = rect.top + static_cast<i32>(k + 1) * h;
    texts.push_back({rect.left + h + 4, y, rows[k].name});
    std::snprintf(number, sizeof number, "%d/", rows[k].own);
    texts.push_back({rect.left + columns.ownX[k], y, number});
    std::snprintf(number, sizeof number, "%d", rows[k].team);
    texts.push_back({rect.left + columns.teamX[k], y, number});
  }
  for (auto _ : state) DrawBare(*scene->surface, font, texts);
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_ScoreTableBareText)->Unit(benchmark::kMicrosecond);

}  // namespace

// Outside the unnamed namespace so that other benchmark sources can call it; without a scene it
// does nothing, and a later StatusScene call builds a new one.
void ReleaseStatusScene() { g_StatusScene.reset(); }

