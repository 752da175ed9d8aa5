// Reads the bytes as an RLE2 file, with its run data inline or (first byte
// odd) resolved through a store made of the input itself, then draws what it
// accepted at clipped places, queries transparency and writes it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CRLE2Image.h"

namespace {

struct TStore {
  const u8* data;
  u32 size;
};

// The same bounds as CMappedReader::At: a block wholly inside the store.
const u8* Resolve(u32 reference, u32 length, void* user) {
  const TStore* store = static_cast<const TStore*>(user);
  if (u64{reference} + length > store->size) return nullptr;
  return store->data + reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if (!g_RLE2Blitters[RLE2BlitterIndex(PIXEL_555, PIXEL_555)]) InitRLE2Blitters();
  std::vector<u8> bytes(data + 1, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TStore store{bytes.data(), static_cast<u32>(bytes.size())};
  TErrorId error = nullptr;
  std::unique_ptr<CRLE2Image> image =
      (data[0] & 1) ? ReadRLE2(&file, &error, ERLE2Data::STORE, Resolve, &store) : ReadRLE2(&file, &error);
  if (!image) return 0;
  if (image->GetPalette()) {
    (void)image->GetPalette()->Build555Table();
    (void)image->GetPalette()->Build565Table();
  }
  for (TPixelType type : {PIXEL_555, PIXEL_565}) {
    CBitmap target;
    if (target.Create(40, 30, type, nullptr, ROW_BOTTOM_UP, 0)) continue;
    CMemoryDC dc(&target);
    image->Draw(dc, -5, -3, 1000, 1000, 0, 0);
    image->Draw(dc, 10, 10, 20, 20, -4, 3);
    image->Blit(target, 35, 25, 1000, 1000, 2, 2);
    u16 table[256] = {};
    if (image->GetPixelType() == PIXEL_PAL8) image->Blit(target, 0, 0, 40, 30, 0, 0, table);
  }
  for (i32 y = -1; y <= image->GetHeight() && y < 64; ++y) {
    for (i32 x = -1; x <= image->GetWidth() && x < 64; ++x) (void)image->IsTransparentAt(x, y);
  }
  std::vector<u8> out(RLE2_HEADER_SIZE + 1024 + image->GetDataSize() + 8);
  CBufFile outFile(out.data(), static_cast<u32>(out.size()));
  (void)WriteRLE2(&outFile, *image);
  return 0;
}
