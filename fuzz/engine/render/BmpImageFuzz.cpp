// Reads the bytes as an "IMGBMP" record after its magic, then draws every
// frame clipped, hit-tests and writes it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render/CVXImage.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelConverters.h"

// One image goes through reading, drawing, hit-testing and writing in turn; a failed read or
// bitmap creation ends the input early, and later results are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool ready = (InitPixelConverters(g_PixelConverters), true);
  (void)ready;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXBmpImage image;
  if (image.Read(file, EVXImageData::INLINE)) return 0;
  CBitmap target;
  if (target.Create(40, 30, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return 0;
  CMemoryDC surface(&target);
  // Caps the work at 4 x 4 = 16 frames, however large a grid the input declares.
  for (i32 r = 0; r < image.GetRows() && r < 4; ++r) {
    for (i32 c = 0; c < image.GetColumns() && c < 4; ++c) {
      (void)image.SetFrame(c, r);
      // Starts left of the 40 by 30 target with ten rows left below, so taller frames cross the
      // bottom edge too.
      image.DrawEffects(surface, -5, 20, nullptr);
      (void)image.IsTransparentAt(2, 2);
      (void)image.IsTransparentAt(-100, 7);
    }
  }
  std::vector<u8> out(bytes.size() + 256);
  CBufFile outFile(out.data(), static_cast<u32>(out.size()));
  (void)image.Write(outFile, EVXImageData::INLINE);
  return 0;
}
