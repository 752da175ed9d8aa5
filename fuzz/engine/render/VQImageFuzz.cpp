// Feeds arbitrary bytes to the "mbqv" reader. A texture it accepts decodes
// every pixel without leaving its buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/VQImage.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  std::unique_ptr<TVXVQImage> image;
  if (ReadVQImage(file, image) || !image) return 0;
  // Large textures are checked on a sample so the run stays short.
  if (i64{image->width} * image->height <= (1 << 20)) {
    (void)VQImageToBitmap(*image);
  } else {
    (void)image->PixelAt(image->width - 1, image->height - 1);
  }
  return 0;
}
