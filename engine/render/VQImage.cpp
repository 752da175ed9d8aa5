/*
 * Loads block-compressed textures and expands them to bitmaps. ReadVQImage validates the header,
 * reads the codebook and then the index map, and checks each index once. EntryAt and PixelAt rely
 * on that check and test nothing themselves, so they need a record that was read successfully.
 * VQImageToBitmap calls PixelAt for each pixel of the texture.
 */
#include "engine/render/VQImage.h"

#include <cstring>
#include <vector>

#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Textures are drawn into bitmaps with 16-bit sizes.
constexpr i32 VQ_MAX_SIZE = 32767;

using little_endian::GetI32;
using little_endian::GetU16;

// Turns a read that reports no error but delivers too few bytes into READFAIL.
TErrorId ReadExactly(CFile& stream, void* buffer, u32 length) {
  u32 done = 0;
  if (TErrorId err = stream.Read(buffer, length, &done)) return err;
  return done == length ? nullptr : ERR_READFAIL;
}

}  // namespace

// The measures stay as they were, so EntryAt and PixelAt must not be called afterwards;
// VQImageToBitmap refuses such a record.
void TVXVQImage::Free() {
  indices.reset();
  codebook.reset();
}

u32 TVXVQImage::EntryAt(i32 bx, i32 by) const {
  // Finds the byte offset in a row-by-row map: with a map width of 64 and 2-byte indices, block
  // (3, 1) lies at (64 + 3) * 2 = 134.
  const size_t at = (static_cast<size_t>(by) * static_cast<size_t>(mapWidth) + static_cast<size_t>(bx)) *
                    static_cast<size_t>(indexSize);
  return indexSize == 1 ? indices[at] : GetU16(&indices[at]);
}

u16 TVXVQImage::PixelAt(i32 x, i32 y) const {
  // With 4 x 4 blocks, pixel (13, 6) lies in block (3, 1) at position 2 * 4 + 1 = 9. If that block
  // names entry 7, the pixel is codebook[7 * 16 + 9], item 121.
  const u32 entry = EntryAt(x / blockWidth, y / blockHeight);
  const size_t block = static_cast<size_t>(blockWidth) * static_cast<size_t>(blockHeight);
  return codebook[entry * block + static_cast<size_t>(y % blockHeight * blockWidth + x % blockWidth)];
}

TErrorId ReadVQImage(CFile& stream, std::unique_ptr<TVXVQImage>& out) {
  out.reset();
  u8 header[TVXVQImage::HEADER_SIZE];
  if (TErrorId err = ReadExactly(stream, header, sizeof header)) return err;
  if (std::memcmp(header, "mbqv", 4) != 0) return ERR_INVALIDFORMAT;
  auto image = std::make_unique<TVXVQImage>();
  TVXVQImage& v = *image;
  v.indexBits = GetI32(header + 4);
  v.entryCount = GetI32(header + 8);
  v.indexSize = GetI32(header + 12);
  v.blockWidth = GetI32(header + 20);
  v.blockHeight = GetI32(header + 24);
  v.width = GetI32(header + 28);
  v.height = GetI32(header + 32);
  v.mapWidth = GetI32(header + 36);
  v.mapHeight = GetI32(header + 40);
  if (v.indexBits != 0 && v.indexBits != 1) return ERR_INVALIDFORMAT;
  // Every measure comes from the file: the index size must match the index
  // kind, and the blocks must cover the texture.
  if (v.indexSize != v.indexBits + 1 || v.entryCount <= 0 || v.entryCount > (v.indexBits ? 65536 : 256)) {
    return ERR_INVALIDFORMAT;
  }
  if (v.blockWidth <= 0 || v.blockHeight <= 0 || v.width <= 0 || v.height <= 0 || v.mapWidth <= 0 ||
      v.mapHeight <= 0 || v.width > VQ_MAX_SIZE || v.height > VQ_MAX_SIZE || v.blockWidth > VQ_MAX_SIZE ||
      v.blockHeight > VQ_MAX_SIZE) {
    return ERR_INVALIDFORMAT;
  }
  // The blocks may reach past the texture but not fall short: a width of 100 with blocks of 4
  // needs at least 25 columns. The products are formed in 64 bits so that large measures cannot
  // overflow.
  if (i64{v.mapWidth} * v.blockWidth < v.width || i64{v.mapHeight} * v.blockHeight < v.height) {
    return ERR_INVALIDFORMAT;
  }
  const u64 codebookBytes = u64{static_cast<u32>(v.blockWidth)} * static_cast<u32>(v.blockHeight) *
                            static_cast<u32>(v.entryCount) * 2;
  const u64 mapBytes = u64{static_cast<u32>(v.mapWidth)} * static_cast<u32>(v.mapHeight) *
                       static_cast<u32>(v.indexSize);
  const u32 size = stream.GetSize(), position = stream.GetPosition();
  const u64 rest = size > position ? size - position : 0;
  // Both sizes are now known to fit the rest of the file, itself a 32-bit count, so the casts to
  // u32 below lose nothing.
  if (codebookBytes + mapBytes > rest) return ERR_INVALIDFORMAT;

  v.codebook = std::make_unique<u16[]>(static_cast<size_t>(codebookBytes / 2));
  v.indices = std::make_unique<u8[]>(static_cast<size_t>(mapBytes) + TVXVQImage::INDEX_PADDING);
  // Ownership moves before the reads, which is why a failed read leaves the partial record with
  // the caller. The reference v stays valid, since the record itself does not move.
  out = std::move(image);
  std::vector<u8> raw(static_cast<size_t>(codebookBytes));
  if (TErrorId err = ReadExactly(stream, raw.data(), static_cast<u32>(codebookBytes))) return err;
  for (size_t i = 0; i < raw.size() / 2; ++i) v.codebook[i] = GetU16(&raw[i * 2]);
  if (TErrorId err = ReadExactly(stream, v.indices.get(), static_cast<u32>(mapBytes))) return err;
  std::memset(v.indices.get() + mapBytes, 0, TVXVQImage::INDEX_PADDING);
  for (i32 by = 0; by < v.mapHeight; ++by) {
    for (i32 bx = 0; bx < v.mapWidth; ++bx) {
      // An index equal to entryCount is already one past the last block. Checking the whole map
      // here spares PixelAt a test for each pixel.
      if (v.EntryAt(bx, by) >= static_cast<u32>(v.entryCount)) {
        // Destroys the record v refers to, so nothing may use v after this.
        out.reset();
        return ERR_INVALIDFORMAT;
      }
    }
  }
  return nullptr;
}

TErrorId LoadVQImage(const char* path, std::unique_ptr<TVXVQImage>& out) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_READ, &err);
  if (!file) return err ? err : ERR_FILENOTFOUND;
  return ReadVQImage(*file, out);
}

std::unique_ptr<CBitmap> VQImageToBitmap(const TVXVQImage& image, TErrorId* error) {
  auto bitmap = std::make_unique<CBitmap>();
  // The casts keep their value for records from ReadVQImage, which refuses sizes above 32767.
  if (TErrorId err = bitmap->Create(static_cast<i16>(image.width), static_cast<i16>(image.height), PIXEL_555,
                                    nullptr, ROW_TOP_DOWN, 0)) {
    if (error) *error = err;
    return nullptr;
  }
  TMemLock lock(bitmap->GetPixels());
  // A record without its arrays, as after Free, is reported with the same error as a failed lock.
  if (!lock || !image.codebook || !image.indices) {
    if (error) *error = ERR_LOCKFAIL;
    return nullptr;
  }
  for (i32 y = 0; y < image.height; ++y) {
    // The start of each row is asked from the bitmap, so no row length in bytes is assumed here.
    u16* line = reinterpret_cast<u16*>(bitmap->GetPixelAddress(0, y));
    for (i32 x = 0; x < image.width; ++x) line[x] = image.PixelAt(x, y);
  }
  if (error) *error = nullptr;
  return bitmap;
}
