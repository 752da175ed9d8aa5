// Reads the bytes after the first as an "IMGRLE" record: inline, or (first
// byte odd) with its run data referring into a store file made once at
// start. What was accepted is drawn in every draw mode at clipped places,
// with and without the shader cache, hit-tested, cloned and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/TVXDrawEffects.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CDC.h"

namespace {

// The store: the runs of a one-pixel 15-bit tile at 0, then filler.
void MakeStore() {
  const std::string path = "/tmp/zv_fuzz_imgrle.mmp";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    const unsigned char runs[6] = {2, 0, 0, 1, 0x34, 0x12};
    std::fwrite(runs, 1, sizeof runs, out);
    for (int i = 0; i < 250; ++i) std::fputc(i * 7, out);
    std::fclose(out);
  }
  (void)FileSystemInit(8);
  (void)RegisterWinFileService();
  RLEImagesInit(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool ready = (MakeStore(), true);
  (void)ready;
  std::vector<u8> bytes(data + 1, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXRLEImage image;
  if (image.Read(file, (data[0] & 1) ? EVXImageData::SIDE_FILE : EVXImageData::INLINE)) return 0;

  CBitmap target;
  if (target.Create(48, 40, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0)) return 0;
  CMemoryDC surface(&target);
  surface.SetClipRect({3, 2, 44, 37});
  TVXDrawEffects effects;
  effects.Add(EFFECT_PLAYER, 2);
  effects.Add(EFFECT_BRIGHTEN, 5);
  effects.alpha = 50;
  effects.layerPercent = 200;
  for (int cache = 0; cache < 2; ++cache) {
    if (cache) g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
    for (i32 mode = DRAW_NORMAL; mode <= DRAW_CLOUDS; ++mode) {
      image.SetDrawMode(mode);
      for (i32 c = -1; c <= image.GetColumns() && c < 4; ++c) {
        (void)image.SetFrame(c, 0);
        image.DrawEffects(surface, -7, 30, &effects);
        image.DrawEffects(surface, 20, -5, nullptr);
        image.DrawToBitmap(target, 40, 35, &effects);
        image.DrawToBitmap(target, -3, -3, nullptr);
        (void)image.IsTransparentAt(1, 1);
        (void)image.IsTransparentAt(-1, 1000);
      }
    }
  }
  g_PaletteShaderCache.reset();
  std::unique_ptr<CVXImage> clone;
  (void)image.Clone(clone);
  std::vector<u8> out(bytes.size() + 4096);
  CBufFile outFile(out.data(), static_cast<u32>(out.size()));
  (void)image.Write(outFile, EVXImageData::INLINE);
  return 0;
}
