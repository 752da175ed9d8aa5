#pragma once
// A font of plain boxes for the tests that draw or measure text: every
// character 8 pixels wide, lines 12 high; a glyph is a 6 x 10 block at the
// pen position in the text pixel.

#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"

namespace render_test {

class CFixedFont : public CGlyphFont {
 public:
  static constexpr i32 ADVANCE = 8;
  const char* GetName() const override { return "fixed"; }
  const char* GetStyleName() const override { return "regular"; }
  u32 GetDefaultChar() const override { return '?'; }
  TFaceKey GetFace() const override { return {}; }
  TErrorId SelectFace(const TFaceKey&) override { return nullptr; }
  bool HasFace(const TFaceKey&) const override { return true; }
  void GetMetrics(float metrics[GLYPH_METRIC_COUNT]) const override {
    for (u32 i = 0; i < GLYPH_METRIC_COUNT; ++i) metrics[i] = 0;
    metrics[0] = 10.5f;  // ascent
    metrics[4] = 2.0f;   // descent
  }
  bool HasFlags(u32) const override { return false; }
  bool HasGlyph(u32) const override { return true; }
  TGlyphABC GetABC(u32) const override { return {0, ADVANCE, 0}; }
  TGlyphBox GetGlyphBox(u32) const override { return {0, 0, 5, 9}; }
  float GetKerning(u32, u32) const override { return 0; }
  TErrorId DrawGlyph(CDC* dc, i32 x, i32 y, u32, u32 textPixel) override {
    dc->FillRect({static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + 5), static_cast<i16>(y + 9)},
                 textPixel);
    return nullptr;
  }
};

}  // namespace render_test
