// Feeds arbitrary bytes to the TGA reader. A picture it answers has the
// measures of its header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render/TgaImage.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = ReadTga(file, &err);
  if (bitmap && (err || bitmap->GetWidth() != (bytes[12] | bytes[13] << 8))) __builtin_trap();
  if (!bitmap && !err) __builtin_trap();
  return 0;
}
