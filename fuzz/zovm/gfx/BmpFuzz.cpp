// Feeds bytes to the BMP reader, then draws what it accepted onto a surface of
// every pixel type (through the converters) and writes it back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"

// Each input is parsed twice from its start, once per read mode, and just the full read goes on to
// drawing and writing; a header-only result is dropped after the parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> bytes(data, data + size);
  for (TBmpRead mode : {BMP_READ_HEADER_ONLY, BMP_READ_ALL}) {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    TErrorId error = nullptr;
    std::unique_ptr<CBitmap> bitmap = ReadBmp(&file, &error, mode);
    if (!bitmap || mode != BMP_READ_ALL) continue;
    for (TPixelType type : {PIXEL_PAL8, PIXEL_555, PIXEL_24, PIXEL_32, PIXEL_565}) {
      CBitmap target;
      std::unique_ptr<CPalette> palette;
      // A copy, because Create takes over the palette it is given while the source bitmap keeps
      // its own.
      if (type == PIXEL_PAL8 && bitmap->GetPalette()) palette = std::make_unique<CPalette>(*bitmap->GetPalette());
      if (target.Create(16, 16, type, std::move(palette), ROW_BOTTOM_UP, 0)) continue;
      CMemoryDC dc(&target);
      // Starts left of and above the 16 by 16 target and reaches far past it, so clipping must
      // bound the draw.
      dc.DrawBitmap(bitmap.get(), -3, -2, 32000, 32000, 0, 0, TRANSPARENT_NONE, nullptr);
      dc.DrawBitmap(bitmap.get(), 2, 1, 8, 8, 1, 1, 0, nullptr);
    }
    // Headers, four bytes per palette entry, then pixels: with 256 entries the pixels start at 54
    // + 1024 = 1078.
    std::vector<u8> out(54 + 4 * (bitmap->GetPalette() ? bitmap->GetPalette()->GetCount() : 0) + bitmap->GetSize());
    CBufFile outFile(out.data(), static_cast<u32>(out.size()));
    (void)WriteBmp(&outFile, bitmap.get());
  }
  return 0;
}
