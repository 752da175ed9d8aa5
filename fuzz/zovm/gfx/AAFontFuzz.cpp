// Feeds bytes to the anti-aliased font reader, then measures and draws what
// it accepted, clipped, on 16-bit and 8-bit surfaces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/gfx/WrappedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CAAFont font;
  if (font.OpenBytes(data, static_cast<u32>(size))) return 0;
  // One shade cache for the whole run: building 8-bit tables is slow and
  // every input draws in the same colours.
  CreateTextShadeCache();
  const char16_t text[] = u"Ag ?\u00e9\u0141 W\u3000x";
  (void)FontMeasureText(&font, "AVAg?\xC3\xA9", -1);
  for (TPixelType type : {PIXEL_555, PIXEL_PAL8}) {
    CBitmap bitmap;
    std::unique_ptr<CPalette> palette;
    if (type == PIXEL_PAL8) {
      palette = std::make_unique<CPalette>();
      if (palette->SetSize(4)) continue;
      for (u32 i = 0; i < 4; ++i) (void)palette->SetEntry(i, i * 0x555555);
    }
    if (bitmap.Create(24, 12, type, std::move(palette), ROW_BOTTOM_UP, 0)) continue;
    CMemoryDC dc(&bitmap);
    FontDrawText(&dc, &font, -5, -3, "AVAg?\xC3\xA9", -1, 3);
    i16 sizeOut[2];
    DrawWrappedText(TWinRect{-2, 1, 20, 30}, sizeOut, &font, text, -1, &dc, 1, 2, WRAP_WORDS | WRAP_CENTRE);
  }
  return 0;
}
