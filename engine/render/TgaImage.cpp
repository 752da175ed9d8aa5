/*
 * Reads 32-bit TGA pictures into bitmaps. LoadTga opens the path and hands the stream to ReadTga,
 * which checks the header, holds the claimed size against the bytes left, reads them in one go and
 * copies the rows into a locked bitmap. Run-length data first passes through DecodeTgaRle into a
 * temporary buffer. Each failure returns null and, when the caller gave a place for it, the
 * reason.
 */
#include "engine/render/TgaImage.h"

#include <cstring>
#include <vector>

#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 TGA_HEADER_SIZE = 18;
constexpr u8 TGA_TRUE_COLOUR = 2;
constexpr u8 TGA_TRUE_COLOUR_RLE = 10;
// A 32-bit row must fit the bitmap's 16-bit pitch.
constexpr u32 TGA_MAX_WIDTH = 8191;
constexpr u32 TGA_MAX_HEIGHT = 32767;
// A run-length packet of 5 bytes stands for at most 128 pixels.
constexpr u64 TGA_RLE_MAX_PIXELS_PER_BYTE_NUM = 128;
constexpr u64 TGA_RLE_MAX_PIXELS_PER_BYTE_DEN = 5;

using little_endian::GetU16;

std::unique_ptr<CBitmap> Fail(TErrorId* error, TErrorId why) {
  if (error) *error = why;
  return nullptr;
}

}  // namespace

// Each packet starts with a head byte: the low seven bits plus one give the pixel count, and the
// top bit marks a run. With 4-byte pixels, 0x82 repeats the next pixel three times, while 0x02
// copies 12 literal bytes.
TErrorId DecodeTgaRle(const u8* in, u32 inSize, u8* out, u32 outSize, u32 pixelSize, u32* used) {
  u32 at = 0, written = 0;
  while (written < outSize) {
    if (at >= inSize) return ERR_READFAIL;
    const u8 head = in[at++];
    const u32 bytes = (static_cast<u32>(head & 0x7F) + 1) * pixelSize;
    // The limits are tested by subtraction: written never exceeds outSize and at never exceeds
    // inSize, so the differences cannot wrap as a sum could.
    if (bytes > outSize - written) return ERR_INVALIDFORMAT;
    if (head & 0x80) {
      if (pixelSize > inSize - at) return ERR_READFAIL;
      for (u32 i = 0; i < bytes; i += pixelSize) std::memcpy(out + written + i, in + at, pixelSize);
      at += pixelSize;
    } else {
      if (bytes > inSize - at) return ERR_READFAIL;
      std::memcpy(out + written, in + at, bytes);
      at += bytes;
    }
    written += bytes;
  }
  if (used) *used = at;
  return nullptr;
}

std::unique_ptr<CBitmap> ReadTga(CFile& stream, TErrorId* error) {
  if (error) *error = nullptr;
  u8 header[TGA_HEADER_SIZE];
  u32 done = 0;
  if (TErrorId err = stream.Read(header, TGA_HEADER_SIZE, &done)) return Fail(error, err);
  if (done != TGA_HEADER_SIZE) return Fail(error, ERR_READFAIL);
  const u8 idLength = header[0];
  const u8 mapType = header[1];
  const u8 imageType = header[2];
  const u32 mapLength = GetU16(header + 5);
  const u32 mapEntryBits = header[7];
  const u32 width = GetU16(header + 12);
  const u32 height = GetU16(header + 14);
  const u8 depth = header[16];
  if ((imageType != TGA_TRUE_COLOUR && imageType != TGA_TRUE_COLOUR_RLE) || depth != 32) {
    return Fail(error, ERR_BADPARAMS);
  }
  if (width == 0 || height == 0 || width > TGA_MAX_WIDTH || height > TGA_MAX_HEIGHT) {
    return Fail(error, ERR_INVALIDFORMAT);
  }
  // The pixels follow the id text and a colour map, which a true-colour file may carry too. The
  // map's bits are rounded up to bytes: 256 entries of 24 bits take 768.
  const u32 skip = idLength + (mapType ? (mapLength * mapEntryBits + 7) / 8 : 0);
  // The rest of the file, read once; every count is held against it.
  const u32 size = stream.GetSize(), position = stream.GetPosition();
  const u32 rest = size > position ? size - position : 0;
  if (skip > rest) return Fail(error, ERR_READFAIL);
  const u64 pixels = u64{width} * height;
  // For run-length data this is the least possible size: 1000 pixels need at least 8 packets of 5
  // bytes, and the formula gives 40. Testing it before the allocations keeps a short file with a
  // huge claimed size from reserving memory for it.
  const u64 needed = imageType == TGA_TRUE_COLOUR
                         ? pixels * 4
                         : (pixels * TGA_RLE_MAX_PIXELS_PER_BYTE_DEN + TGA_RLE_MAX_PIXELS_PER_BYTE_NUM - 1) /
                               TGA_RLE_MAX_PIXELS_PER_BYTE_NUM;
  // The subtraction cannot wrap, because skip was already found to be at most rest.
  if (needed > rest - skip) return Fail(error, imageType == TGA_TRUE_COLOUR ? ERR_READFAIL : ERR_INVALIDFORMAT);
  std::vector<u8> data(rest);
  if (TErrorId err = stream.Read(data.data(), rest, &done)) return Fail(error, err);
  if (done != rest) return Fail(error, ERR_READFAIL);

  auto bitmap = std::make_unique<CBitmap>();
  if (TErrorId err = bitmap->Create(static_cast<i16>(width), static_cast<i16>(height), PIXEL_32, nullptr,
                                    ROW_BOTTOM_UP, 0)) {
    return Fail(error, err);
  }
  TMemLock lock(bitmap->GetPixels());
  if (!lock) return Fail(error, ERR_LOCKFAIL);
  const u32 rowBytes = width * 4;
  // Rows in file order: the first is the bottom row of a bottom-up bitmap.
  auto row = [&](u32 fileRow) { return bitmap->GetPixelAddress(0, static_cast<i32>(height - 1 - fileRow)); };
  const u8* in = data.data() + skip;
  if (imageType == TGA_TRUE_COLOUR) {
    for (u32 y = 0; y < height; ++y) std::memcpy(row(y), in + u64{y} * rowBytes, rowBytes);
  } else {
    // Packets may run across row ends, and the rows are stored in the opposite order to the
    // addresses asked for, so the picture is expanded whole and then copied row by row. At the
    // size limits its length still fits 32 bits.
    std::vector<u8> out(static_cast<size_t>(pixels) * 4);
    if (TErrorId err = DecodeTgaRle(in, rest - skip, out.data(), static_cast<u32>(out.size()), 4)) {
      return Fail(error, err);
    }
    for (u32 y = 0; y < height; ++y) std::memcpy(row(y), out.data() + u64{y} * rowBytes, rowBytes);
  }
  return bitmap;
}

std::unique_ptr<CBitmap> LoadTga(const char* path, TErrorId* error) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_READ, &err);
  // FileOpen may give no file and no error; the caller then still gets a reason.
  if (!file) return Fail(error, err ? err : ERR_FILENOTFOUND);
  return ReadTga(*file, error);
}
