#pragma once

#include <memory>

#include "zovm/base/CObject.h"

class CBitmap;
class CFile;

// A vector-quantised texture ("mbqv" files): a codebook of blocks of 5-5-5
// pixels and a map that names one codebook entry per block.
struct TVXVQImage {
  static constexpr u32 HEADER_SIZE = 44;
  // Zero bytes after the index map, so readers of whole words stay inside.
  static constexpr u32 INDEX_PADDING = 16;

  std::unique_ptr<u8[]> indices;    // mapWidth x mapHeight indices of indexSize bytes, then the padding
  std::unique_ptr<u16[]> codebook;  // entryCount blocks of blockWidth x blockHeight pixels, row by row
  i32 indexBits = 0;                // 0: 8-bit indices, 1: 16-bit
  i32 entryCount = 0;
  i32 width = 0;
  i32 height = 0;
  i32 mapWidth = 0;
  i32 mapHeight = 0;
  i32 blockWidth = 0;
  i32 blockHeight = 0;
  i32 indexSize = 0;

  void Free();
  // The codebook entry of block (bx, by); the map was checked at load.
  u32 EntryAt(i32 bx, i32 by) const;
  // The 5-5-5 pixel at (x, y) of the texture, 0 <= x < width, 0 <= y < height.
  u16 PixelAt(i32 x, i32 y) const;
};

// Reads an "mbqv" file from the stream into a new record in out. INVALIDFORMAT
// for another magic, index kind or index size, measures that are not positive
// or whose blocks do not cover the texture, a codebook or map larger than the
// rest of the file, and an index past the codebook (then no record); a short
// read gives the file's error and leaves the partly read record in out.
[[nodiscard]] TErrorId ReadVQImage(CFile& stream, std::unique_ptr<TVXVQImage>& out);
// ReadVQImage on a path opened for reading through the file API.
[[nodiscard]] TErrorId LoadVQImage(const char* path, std::unique_ptr<TVXVQImage>& out);
// The texture as a new 5-5-5 bitmap, or null (reason in *error).
std::unique_ptr<CBitmap> VQImageToBitmap(const TVXVQImage& image, TErrorId* error = nullptr);
