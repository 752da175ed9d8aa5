/*
 * Converts between uncompressed BMP data in an open CFile and a CBitmap. The path functions open a
 * file and pass it to the stream functions. Reading goes strictly forward through file header,
 * info header, colour table and pixels, and each size taken from the headers is checked before it
 * is used to allocate or seek. Writing emits the same four parts in the same order. An error is a
 * TErrorId whose null value means success, which is why calls are tested inside if conditions.
 */
#include "zovm/gfx/Bmp.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/base/LittleEndian.h"

namespace {

// Both headers together take 54 bytes, so in a written file the first palette entry, or the first
// pixel without a palette, is at offset 54.
constexpr u32 FILE_HEADER_SIZE = 14;
constexpr u32 INFO_HEADER_SIZE = 40;
// Compression codes whose pixel bytes are stored as they are: none, and
// channel masks (the masks sit in a larger info header).
constexpr u32 COMPRESSION_NONE = 0;
constexpr u32 COMPRESSION_BITFIELDS = 3;

using little_endian::GetU16;
using little_endian::GetU32;
void PutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
void PutU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// Reads exactly length bytes; a file that ends early is not a whole BMP.
TErrorId ReadExact(CFile& file, void* buffer, u32 length) {
  u32 done = 0;
  if (TErrorId err = file.Read(buffer, length, &done)) return err;
  return done == length ? nullptr : ERR_BMP_BADFILEFORMAT;
}

// A write that reports no error but stores fewer bytes than asked still counts as a failure.
TErrorId WriteExact(CFile& file, const void* buffer, u32 length) {
  u32 done = 0;
  if (TErrorId err = file.Write(buffer, length, &done)) return err;
  return done == length ? nullptr : ERR_WRITEFAIL;
}

// The depth alone picks the pixel type. Depths without a case, such as 1 or 4 bits, give
// PIXEL_NONE, which Read turns into ERR_BMPBADTYPE.
TPixelType TypeForBits(u16 bits) {
  switch (bits) {
    case 8:
      return PIXEL_PAL8;
    case 16:
      return PIXEL_555;
    case 24:
      return PIXEL_24;
    case 32:
      return PIXEL_32;
    default:
      return PIXEL_NONE;
  }
}

std::unique_ptr<CBitmap> Read(CFile* file, TErrorId& error, TBmpRead mode) {
  if (!file) {
    error = ERR_NOBMPFILE;
    return nullptr;
  }
  // Every size below is checked against the bytes the file still holds, so a
  // header cannot make the reader allocate or seek beyond the file.
  const u32 start = file->GetPosition();
  // Offsets in a BMP count from its own first byte, so the limit is what remains after start. This
  // lets a BMP sit inside a larger file.
  const u32 available = file->GetSize() >= start ? file->GetSize() - start : 0;
  u8 header[FILE_HEADER_SIZE];
  if ((error = ReadExact(*file, header, FILE_HEADER_SIZE))) return nullptr;
  if (!((header[0] == 'B' && header[1] == 'M') || (header[0] == 'M' && header[1] == 'B'))) {
    error = ERR_BMP_BADFILEFORMAT;
    return nullptr;
  }
  const u32 dataOffset = GetU32(header + 10);

  u8 sizeField[4];
  if ((error = ReadExact(*file, sizeField, 4))) return nullptr;
  const u32 infoSize = GetU32(sizeField);
  // infoSize includes the four bytes just read, hence the comparison with everything after the
  // file header.
  if (infoSize < INFO_HEADER_SIZE || infoSize > available - FILE_HEADER_SIZE) {
    error = ERR_BMP_BADFILEFORMAT;
    return nullptr;
  }
  TPoolBlock info(infoSize);
  if (!info.data) {
    error = ERR_NOTENOUGHMEM;
    return nullptr;
  }
  // Going back over the size field makes the offsets into info.data count from the start of the
  // info header. Reading the full infoSize also leaves the file at the colour table.
  if ((error = file->Seek(-4, SEEK_FROM_CURRENT))) return nullptr;
  if ((error = ReadExact(*file, info.data, infoSize))) return nullptr;

  const i32 widthField = static_cast<i32>(GetU32(info.data + 4));
  const i32 heightField = static_cast<i32>(GetU32(info.data + 8));
  const u16 bits = GetU16(info.data + 14);
  const u32 compression = GetU32(info.data + 16);
  // Sizes must fit the 16-bit fields of a bitmap as they are.
  if (widthField < 0 || widthField > 0x7FFF || heightField < -0x7FFF || heightField > 0x7FFF ||
      (compression != COMPRESSION_NONE && compression != COMPRESSION_BITFIELDS)) {
    error = ERR_BMP_BADFILEFORMAT;
    return nullptr;
  }
  // The palette fills the space between the headers and the pixels.
  const u32 headers = FILE_HEADER_SIZE + infoSize;
  if (dataOffset < headers || dataOffset > available) {
    error = ERR_BMP_BADFILEFORMAT;
    return nullptr;
  }
  // With 256 colours and a 40-byte info header, dataOffset is 1078 and headers is 54, giving (1078
  // - 54) / 4 = 256 entries.
  const u32 entries = (dataOffset - headers) / 4;
  const TPixelType type = TypeForBits(bits);
  if (type == PIXEL_NONE) {
    error = ERR_BMPBADTYPE;
    return nullptr;
  }
  const i16 width = static_cast<i16>(widthField);
  // A negative height marks rows stored top-down. The range check above excludes values whose
  // negation would not fit an i16.
  const i16 height = static_cast<i16>(heightField < 0 ? -heightField : heightField);
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and occupy 16. The
  // check comes before Create, so an oversized header fails before any pixel memory is requested.
  const u64 pixelBytes = u64{(u32(width) * u32(bits / 8) + 3) & ~3u} * u32(height);
  if (pixelBytes > available - headers - entries * 4) {
    error = ERR_BMP_BADFILEFORMAT;
    return nullptr;
  }

  std::unique_ptr<CPalette> palette;
  // A header-only read does not touch the colour table, and Create then receives a null palette.
  if (entries && mode != BMP_READ_HEADER_ONLY) {
    if (type == PIXEL_PAL8) {
      palette = std::make_unique<CPalette>();
      if ((error = palette->SetSize(entries))) return nullptr;
      TMemLock lock(palette->GetEntries());
      if (!lock) {
        error = ERR_LOCKFAIL;
        return nullptr;
      }
      // The lock ends with this block, before the palette is moved into the bitmap.
      if ((error = ReadExact(*file, lock.Get(), entries * 4))) return nullptr;
    } else if ((error = file->Seek(static_cast<i32>(entries * 4), SEEK_FROM_CURRENT))) {
      return nullptr;
    }
  }

  auto bitmap = std::make_unique<CBitmap>();
  if ((error = bitmap->Create(width, height, type, std::move(palette), heightField > 0 ? ROW_BOTTOM_UP : ROW_TOP_DOWN,
                              0))) {
    return nullptr;
  }
  if (mode != BMP_READ_HEADER_ONLY) {
    TMemLock lock(bitmap->GetPixels());
    if (!lock) {
      error = ERR_LOCKFAIL;
      return nullptr;
    }
    if ((error = ReadExact(*file, lock.Get(), bitmap->GetSize()))) return nullptr;
  }
  error = nullptr;
  return bitmap;
}

}  // namespace

// Read needs somewhere to put its error, so a local stands in when the caller passes null. On
// success *error is set to null.
std::unique_ptr<CBitmap> ReadBmp(CFile* file, TErrorId* error, TBmpRead mode) {
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = Read(file, err, mode);
  if (error) *error = err;
  return bitmap;
}

TErrorId WriteBmp(CFile* file, CBitmap* bitmap, TRowOrder order) {
  if (!file) return ERR_NOBMPFILE;
  if (!bitmap) return ERR_BADPARAMS;
  if (order != ROW_KEEP) {
    // This changes the caller's bitmap, and the new row order stays after the call.
    if (TErrorId err = bitmap->SetRowOrder(order)) return err;
  }
  CPalette* palette = bitmap->GetPalette();
  const u32 entries = palette ? palette->GetCount() : 0;
  const u32 dataOffset = FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * entries;
  // Zero filling matters: the fields not set below, including the compression code at info + 16,
  // must read as 0.
  u8 header[FILE_HEADER_SIZE + INFO_HEADER_SIZE] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutU32(header + 2, dataOffset + bitmap->GetSize());
  PutU32(header + 10, dataOffset);
  u8* info = header + FILE_HEADER_SIZE;
  PutU32(info, INFO_HEADER_SIZE);
  PutU32(info + 4, static_cast<u32>(i32{bitmap->GetWidth()}));
  // Positive height: rows stored bottom-up.
  const i32 height = bitmap->GetPitch() < 0 ? bitmap->GetHeight() : -i32{bitmap->GetHeight()};
  PutU32(info + 8, static_cast<u32>(height));
  PutU16(info + 12, 1);
  PutU16(info + 14, static_cast<u16>(bitmap->GetBitsPerPixel()));
  PutU32(info + 32, entries);
  PutU32(info + 36, entries);
  if (TErrorId err = WriteExact(*file, header, sizeof(header))) return err;
  if (entries) {
    TMemLock lock(palette->GetEntries());
    if (!lock) return ERR_LOCKFAIL;
    if (TErrorId err = WriteExact(*file, lock.Get(), entries * 4)) return err;
  }
  TMemLock lock(bitmap->GetPixels());
  if (!lock) return ERR_LOCKFAIL;
  return WriteExact(*file, lock.Get(), bitmap->GetSize());
}

// When the open fails without giving a reason, the caller still gets ERR_FILENOTFOUND, so a null
// result never comes with a null error.
std::unique_ptr<CBitmap> LoadBmp(const char* path, TErrorId* error, TBmpRead mode) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path, FILE_READ, &err));
  if (!file) {
    if (error) *error = err ? err : ERR_FILENOTFOUND;
    return nullptr;
  }
  return ReadBmp(file.get(), error, mode);
}

TErrorId SaveBmp(const char* path, CBitmap* bitmap, TRowOrder order) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path, FILE_MODE_CREATE_ALWAYS, &err));
  if (!file) return err ? err : ERR_OPENFAIL;
  return WriteBmp(file.get(), bitmap, order);
}
