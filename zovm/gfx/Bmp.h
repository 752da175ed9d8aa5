#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"

class CFile;

// Error words of the BMP reader and writer.
ZV_ERROR_WORD(ERR_NOBMPFILE, "NOBMPFILE");
ZV_ERROR_WORD(ERR_BMP_BADFILEFORMAT, "BMP_BADFILEFORMAT");

enum TBmpRead : u8 {
  BMP_READ_ALL = 0,
  BMP_READ_HEADER_ONLY = 1,  // size, type and palette; pixels allocated but not read
};

// Reads an uncompressed 8, 16, 24 or 32-bit BMP from the current position of
// an open file. Null on failure with the reason in *error ("NOBMPFILE",
// "BMP_BADFILEFORMAT", "NOTENOUGHMEM", "LOCKFAIL", "BMPBADTYPE", or the
// file's and CBitmap::Create's words); nothing is left behind.
std::unique_ptr<CBitmap> ReadBmp(CFile* file, TErrorId* error = nullptr, TBmpRead mode = BMP_READ_ALL);
// Writes the bitmap with its own bits per pixel. A row order other than
// ROW_KEEP is first applied to the bitmap. "NOBMPFILE", "BADPARAMS",
// "LOCKFAIL" or the first write error.
[[nodiscard]] TErrorId WriteBmp(CFile* file, CBitmap* bitmap, TRowOrder order = ROW_KEEP);
// ReadBmp / WriteBmp on a path opened through the file API.
std::unique_ptr<CBitmap> LoadBmp(const char* path, TErrorId* error = nullptr, TBmpRead mode = BMP_READ_ALL);
[[nodiscard]] TErrorId SaveBmp(const char* path, CBitmap* bitmap, TRowOrder order = ROW_KEEP);
