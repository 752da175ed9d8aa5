// Feeds bytes to the run-length font reader, then draws every character code
// of what it accepted across the edges of a small surface and saves it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CSFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CSFont font;
  if (font.Load(&file)) return 0;
  char text[256];
  for (u32 i = 0; i < 255; ++i) text[i] = static_cast<char>(i + 1);
  text[255] = 0;
  for (TPixelType type : {PIXEL_555, PIXEL_24, PIXEL_32}) {
    CBitmap bitmap;
    if (bitmap.Create(20, 10, type, nullptr, ROW_TOP_DOWN, 0)) continue;
    CMemoryDC dc(&bitmap);
    const u32 ink = 0x7FFF;
    font.DrawTextMapped(&dc, -7, -2, text, -1, &ink, 1);
    font.DrawTextMapped(&dc, 3, 4, text, 40, &ink, 1);
  }
  std::vector<u8> out(size + 16);
  CBufFile outFile(out.data(), static_cast<u32>(out.size()));
  (void)font.Save(&outFile);
  return 0;
}
