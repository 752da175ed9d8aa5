// Feeds bytes to the bitmap font reader, then draws every character code of
// what it accepted with a colour map and with colours, and saves it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CBMPFont font;
  if (font.Load(&file)) return 0;
  char text[256];
  for (u32 i = 0; i < 255; ++i) text[i] = static_cast<char>(i + 1);
  text[255] = 0;
  (void)font.GetTextWidth(text, -1);
  (void)font.FitChars(100, text, -1);
  CBitmap bitmap;
  if (bitmap.Create(24, 12, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return 0;
  CMemoryDC dc(&bitmap);
  u8 map[256] = {};
  map[1] = 7;
  font.DrawText(&dc, -4, -2, text, -1, map);
  u8 colours[3 * 4] = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
  font.DrawTextColors(&dc, 2, 3, text, 30, colours, 3);
  std::vector<u8> out(size + 1024);
  CBufFile outFile(out.data(), static_cast<u32>(out.size()));
  (void)font.Save(&outFile);
  return 0;
}
