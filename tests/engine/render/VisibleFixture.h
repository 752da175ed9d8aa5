#pragma once

// The state of the visible tests: the world fixture (handles, timers, script
// classes, a map on request), a visibles manager over a 640 x 480 view, a
// recording image and a small entity description built in memory.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/CVXImage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/TVXDrawEffects.h"
#include "tests/engine/world/WorldFixture.h"

namespace visible_test {

// One draw an image saw.
struct TDraw {
  const CVXImage* image = nullptr;
  i32 column = 0;
  i32 row = 0;
  i32 x = 0;
  i32 y = 0;
  const TVXDrawEffects* effects = nullptr;
  u8 alpha = 0;
};

// An image of columns x rows frames of w x h pixels that records its draws.
// Its left pixel column is transparent.
class CRecordingImage : public CVXImage {
 public:
  CRecordingImage(i32 columnCount, i32 rowCount, i32 w, i32 h, std::vector<TDraw>* sink)
      : columns(columnCount), rows(rowCount), width(w), height(h), draws(sink) {}

  TErrorId SetFrame(i32 c, i32 r) override {
    column = c, row = r;
    return nullptr;
  }
  i32 GetColumn() const override { return column; }
  i32 GetRow() const override { return row; }
  i32 GetColumns() const override { return columns; }
  i32 GetRows() const override { return rows; }
  TErrorId LoadFile(const char*, i32, i32, i32) override { return ERR_NOTIMPLEMENTED; }
  TRect GetFrameRect() const override { return {0, 0, width - 1, height - 1}; }
  TRect GetBounds() const override { return GetFrameRect(); }
  void DrawToBitmap(CBitmap&, i32, i32, const TVXDrawEffects*) const override {}
  void DrawEffects(CDC&, i32 x, i32 y, const TVXDrawEffects* effects) const override {
    if (draws) draws->push_back({this, column, row, x, y, effects, effects ? effects->alpha : u8{0}});
  }
  TErrorId Write(CFile&, EVXImageData) const override { return ERR_NOTIMPLEMENTED; }
  TErrorId Read(CFile&, EVXImageData) override { return ERR_NOTIMPLEMENTED; }
  TErrorId Clone(std::unique_ptr<CVXImage>& out) const override { return ERR_NOTIMPLEMENTED; }
  CVXImage& CopyTo(CVXImage& other) const override { return other; }
  bool IsTransparentAt(i32 x, i32 y) const override { return x == 0; }
  void SetDrawMode(i32 mode) { DrawMode = mode; }

  i32 column = 0, row = 0;

 private:
  i32 columns, rows, width, height;
  std::vector<TDraw>* draws;
};

// Layer image 0: 2 columns x 2 rows of 10 x 20 at (-5, -20) from the ground
// point; animation 0 (state 0 -> 1, four frames of 100) shows image 1 (2
// columns x 2 rows) on its middle frames; animation 1 has only frames of 0.
// Eight directions; bounds (-5, -20, 4, -1).
inline std::unique_ptr<TVXEntityDescFull> MakeDesc(std::vector<TDraw>* draws, i32 z = 100) {
  auto d = std::make_unique<TVXEntityDescFull>();
  d->images[0] = std::make_unique<CRecordingImage>(2, 2, 10, 20, draws);
  d->images[1] = std::make_unique<CRecordingImage>(2, 2, 10, 20, draws);
  d->imageCount = 2;
  d->variations = 8;
  d->directions = 8;
  d->layerCount = 1;
  d->layers[0].image = 0;
  d->layers[0].z = z;
  d->layers[0].offsetX = -5;
  d->layers[0].offsetY = -20;
  d->stateCount = 2;
  d->bounds = {-5, -20, 4, -1};
  auto walk = std::make_unique<TVXEntityAnim>();
  walk->startState = 0;
  walk->endState = 1;
  walk->frames = 4;
  walk->frameDuration[0] = walk->frameDuration[1] = walk->frameDuration[2] = walk->frameDuration[3] = 100;
  walk->duration = 400;
  walk->replaceImage[0] = 1;
  walk->replaceOffset[0] = {-5, -20};
  d->animRecords[0] = std::move(walk);
  auto still = std::make_unique<TVXEntityAnim>();
  still->startState = 0;
  still->endState = 1;
  still->frames = 3;
  still->duration = 0;
  d->animRecords[1] = std::move(still);
  for (size_t i = 0; i < 2; ++i) {
    d->anims[i].present = true;
    d->anims[i].startState = d->animRecords[i]->startState;
    d->anims[i].endState = d->animRecords[i]->endState;
    d->anims[i].duration = static_cast<u32>(d->animRecords[i]->duration);
  }
  return d;
}

class VisibleTest : public world_test::WorldTest {
 public:
  void SetUp() override {
    WorldTest::SetUp();
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetScrollBounds({0, 0, 8191, 8191});
    manager->SetViewRect({0, 0, 639, 479});
    ClearDirty();
  }
  void TearDown() override {
    manager.reset();
    WorldTest::TearDown();
  }

  // Consumes every dirty cell.
  void ClearDirty() {
    TRect rects[64];
    while (manager->GetDirtyRects(rects, 64) == 64) {
    }
  }
  ThreadManager& Async() { return timers->asyncManager; }
  ThreadManager& RealTime() { return timers->realTimeManager; }

  std::vector<TDraw> draws;
  std::unique_ptr<CVXVisibleManager> manager;
};

}  // namespace visible_test
