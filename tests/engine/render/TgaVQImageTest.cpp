/*
 * Feeds ReadTga and ReadVQImage byte streams built in memory by small encoders and compares the
 * decoded pictures with the formulas the encoders drew from. Pixel serves the TGA half and
 * TVQSource::PixelAt the VQ half, so expected pixels are computed, not stored. The refusal tests
 * mostly patch or cut an encoded stream and expect no image and a particular error code. Their
 * byte offsets follow the order in which the encoders push header fields, so both must change
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/render/TgaImage.h"
#include "engine/render/VQImage.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CBitmap.h"

namespace {

using Bytes = std::vector<u8>;

// Low byte first; bits above 16 are dropped.
void Put16(Bytes& b, u32 v) { b.push_back(static_cast<u8>(v)), b.push_back(static_cast<u8>(v >> 8)); }
// The low half goes first, so 0x80102030 is stored as 30 20 10 80: blue, green, red, alpha.
void Put32(Bytes& b, u32 v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// The test picture: pixel (x, y) of the file's row order, 4 bytes BGRA.
u32 Pixel(u32 x, u32 y) { return (x / 3 == 1 ? 0x80102030u : 0xFF000000u | (x * 40) << 16 | (y * 60) << 8 | 7); }

// A reference TGA encoder: header, id field, optional colour map, pixels.
// With rle, runs of equal pixels become repeat packets and the rest raw ones.
Bytes EncodeTga(u32 w, u32 h, bool rle, u8 depth = 32, const std::string& id = "", u32 mapLength = 0) {
  // Type 10 is run-length true colour and 2 is uncompressed true colour.
  Bytes b{static_cast<u8>(id.size()), static_cast<u8>(mapLength ? 1 : 0), static_cast<u8>(rle ? 10 : 2)};
  // These five colour map bytes are present even without a map, which keeps the width at offset 12
  // and the height at 14.
  Put16(b, 0), Put16(b, mapLength), b.push_back(mapLength ? 24 : 0);
  // The descriptor 8 means eight alpha bits with the row-order bit clear, so rows run from the
  // bottom up. The depth changes this header byte only: pixels are still written as four bytes
  // each.
  Put16(b, 0), Put16(b, 0), Put16(b, w), Put16(b, h), b.push_back(depth), b.push_back(8);
  b.insert(b.end(), id.begin(), id.end());
  b.insert(b.end(), mapLength * 3, 0xAB);
  // All rows form one list, so packets may cross a row end. With width 9 the first packets are 3
  // raw pixels, 3 repeated, then 6 raw: the last three of row 0 and the first three of row 1.
  std::vector<u32> px;
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) px.push_back(Pixel(x, y));
  }
  if (!rle) {
    for (u32 p : px) Put32(b, p);
    return b;
  }
  for (size_t i = 0; i < px.size();) {
    size_t run = 1;
    while (i + run < px.size() && run < 128 && px[i + run] == px[i]) ++run;
    if (run > 1) {
      // The top bit marks a repeat packet and the low seven bits hold the count minus one, hence
      // the limit of 128. A run of 3 gives 0x82.
      b.push_back(static_cast<u8>(0x80 | (run - 1)));
      Put32(b, px[i]);
      i += run;
      continue;
    }
    // Pixel i is already known to differ from its successor. The packet stops before a pixel that
    // equals the one after it, leaving that pair to a repeat packet; the very last pixel has no
    // successor and joins.
    size_t raw = 1;
    while (i + raw < px.size() && raw < 128 && (i + raw + 1 >= px.size() || px[i + raw] != px[i + raw + 1])) ++raw;
    b.push_back(static_cast<u8>(raw - 1));
    for (size_t k = 0; k < raw; ++k) Put32(b, px[i + k]);
    i += raw;
  }
  return b;
}

// The file works on this function's own copy of the bytes, which outlives it.
std::unique_ptr<CBitmap> Read(Bytes bytes, TErrorId* err) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  return ReadTga(file, err);
}

// A failed ASSERT leaves only this function, so the calling test carries on.
void ExpectPicture(const CBitmap& bitmap, u32 w, u32 h) {
  ASSERT_EQ(bitmap.GetType(), PIXEL_32);
  ASSERT_EQ(bitmap.GetWidth(), static_cast<i16>(w));
  ASSERT_EQ(bitmap.GetHeight(), static_cast<i16>(h));
  EXPECT_LT(bitmap.GetPitch(), 0);  // bottom-up, as stored in the file
  // Held until the function returns, covering the raw addresses read below.
  TMemLock lock(bitmap.GetPixels());
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) {
      u32 got;
      // The file's row 0 is the bitmap's bottom row: with h = 5, y = 0 reads row 4.
      std::memcpy(&got, bitmap.GetPixelAddress(static_cast<i32>(x), static_cast<i32>(h - 1 - y)), 4);
      ASSERT_EQ(got, Pixel(x, y)) << x << "," << y;
    }
  }
}

}  // namespace

TEST(ReadTga, UncompressedAndRunLengthTwinsReadTheSame) {
  for (bool rle : {false, true}) {
    SCOPED_TRACE(rle ? "run-length" : "uncompressed");
    TErrorId err = ERR_WHATAMESS;
    // The id takes 5 bytes and the map 3 * 3 = 9, so the reader has to skip 14 bytes between
    // header and pixels.
    auto bitmap = Read(EncodeTga(9, 5, rle, 32, "an id", 3), &err);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(err, nullptr);
    ExpectPicture(*bitmap, 9, 5);
  }
}

TEST(ReadTga, RefusesWhatItCannotHold) {
  Bytes runPastEnd = EncodeTga(2, 1, true);
  // 18 bytes is the bare header, as there is no id or map; the size in it stays 2 x 1.
  runPastEnd.resize(18);
  runPastEnd.push_back(0x82);  // three pixels into a picture of two
  Put32(runPastEnd, 0);
  Bytes rawPastEnd = EncodeTga(2, 1, true);
  rawPastEnd.resize(18);
  rawPastEnd.push_back(0x02);  // three raw pixels
  for (int i = 0; i < 3; ++i) Put32(rawPastEnd, 0);
  Bytes huge = EncodeTga(1, 1, false);
  huge[12] = 0xFF, huge[13] = 0x1F, huge[14] = 0xFF, huge[15] = 0x7F;  // 8191 x 32767 from 4 bytes
  Bytes hugeRle = EncodeTga(1, 1, true);
  hugeRle[12] = 0xFF, hugeRle[13] = 0x1F, hugeRle[14] = 0xFF, hugeRle[15] = 0x7F;
  Bytes tooWide = EncodeTga(1, 1, false);
  // A row would need 8193 * 4 = 32772 bytes, more than a signed 16-bit value holds; the 8191 used
  // above needs 32764.
  tooWide[13] = 0x20;  // 8193
  Bytes zero = EncodeTga(1, 1, false);
  zero[12] = 0;
  Bytes idPastEnd = EncodeTga(1, 1, false);
  idPastEnd[0] = 200;
  Bytes mapPastEnd = EncodeTga(1, 1, false);
  // Claims 65535 entries of 32 bits, though only one pixel follows the header.
  mapPastEnd[1] = 1, mapPastEnd[5] = 0xFF, mapPastEnd[6] = 0xFF, mapPastEnd[7] = 32;
  Bytes shortRle = EncodeTga(4, 4, true);
  // The cut falls inside the last pixel value, after its packet header.
  shortRle.resize(shortRle.size() - 2);
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"24-bit", EncodeTga(2, 2, false, 24), ERR_BADPARAMS},
      {"colour-mapped type", [] { Bytes b = EncodeTga(2, 2, false); b[2] = 1; return b; }(), ERR_BADPARAMS},
      {"short header", Bytes(10, 0), ERR_READFAIL},
      {"short pixels", [] { Bytes b = EncodeTga(4, 4, false); b.pop_back(); return b; }(), ERR_READFAIL},
      {"repeat packet past the picture", runPastEnd, ERR_INVALIDFORMAT},
      {"raw packet past the picture", rawPastEnd, ERR_INVALIDFORMAT},
      {"size beyond the file", huge, ERR_READFAIL},
      {"run-length size beyond the file", hugeRle, ERR_INVALIDFORMAT},
      {"row beyond the pitch", tooWide, ERR_INVALIDFORMAT},
      {"zero width", zero, ERR_INVALIDFORMAT},
      {"id field past the end", idPastEnd, ERR_READFAIL},
      {"colour map past the end", mapPastEnd, ERR_READFAIL},
      {"run-length data cut short", shortRle, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as success, so the expected code can only come from ReadTga.
    TErrorId err = nullptr;
    EXPECT_EQ(Read(c.bytes, &err), nullptr);
    EXPECT_EQ(err, c.want);
  }
}

namespace {

// A reference VQ encoder: the picture cut into blocks, each distinct block one
// codebook entry in order of first appearance.
struct TVQSource {
  i32 width, height, blockWidth, blockHeight;
  // Five colours, 0 to 4 times 0x0C63, each constant over an area of 4 x 2 pixels, so blocks
  // repeat and share codebook entries.
  u16 PixelAt(i32 x, i32 y) const { return static_cast<u16>(((x / 4) * 7 + (y / 2) * 3) % 5 * 0x0C63); }
};

Bytes EncodeVQ(const TVQSource& s, i32 indexBits) {
  // Rounded up so that partial blocks count: 13 pixels in blocks of 4 give 4 columns.
  const i32 mw = (s.width + s.blockWidth - 1) / s.blockWidth, mh = (s.height + s.blockHeight - 1) / s.blockHeight;
  std::vector<std::vector<u16>> book;
  std::vector<u32> map;
  for (i32 by = 0; by < mh; ++by) {
    for (i32 bx = 0; bx < mw; ++bx) {
      std::vector<u16> block;
      for (i32 y = 0; y < s.blockHeight; ++y) {
        for (i32 x = 0; x < s.blockWidth; ++x) {
          const i32 px = bx * s.blockWidth + x, py = by * s.blockHeight + y;
          // Block pixels beyond the picture are zero, such as columns 13 to 15 of a picture 13
          // wide.
          block.push_back(px < s.width && py < s.height ? s.PixelAt(px, py) : 0);
        }
      }
      // If no entry matches, i ends at book.size(), the index the new entry then receives.
      u32 i = 0;
      while (i < book.size() && book[i] != block) ++i;
      if (i == book.size()) book.push_back(block);
      map.push_back(i);
    }
  }
  // The header is 44 bytes: the magic, index kind at 4, entry count at 8, index size at 12, a zero
  // at 16, block size at 20 and 24, picture size at 28 and 32, map size at 36 and 40.
  Bytes b{'m', 'b', 'q', 'v'};
  Put32(b, static_cast<u32>(indexBits)), Put32(b, static_cast<u32>(book.size())), Put32(b, indexBits ? 2u : 1u);
  Put32(b, 0), Put32(b, static_cast<u32>(s.blockWidth)), Put32(b, static_cast<u32>(s.blockHeight));
  Put32(b, static_cast<u32>(s.width)), Put32(b, static_cast<u32>(s.height));
  Put32(b, static_cast<u32>(mw)), Put32(b, static_cast<u32>(mh));
  for (const auto& block : book) {
    for (u16 p : block) Put16(b, p);
  }
  // Kind 0 stores one byte per index, which suffices here: the largest picture has 8 * 4 = 32
  // blocks.
  for (u32 i : map) indexBits ? Put16(b, i) : b.push_back(static_cast<u8>(i));
  return b;
}

TErrorId ReadVQ(Bytes bytes, std::unique_ptr<TVXVQImage>& out) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  return ReadVQImage(file, out);
}

// Overwrites four existing bytes, low byte first; the vector does not grow.
void SetU32(Bytes& b, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

TEST(ReadVQImage, DecodesWhatTheReferenceEncoderMade) {
  // The sizes cover blocks that fit exactly, a partial last column, and blocks that straddle the
  // 4-pixel colour areas.
  const TVQSource sources[] = {{16, 8, 2, 2, }, {13, 7, 4, 1}, {6, 6, 3, 2}};
  for (const TVQSource& s : sources) {
    for (i32 bits : {0, 1}) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " bits " + std::to_string(bits));
      std::unique_ptr<TVXVQImage> image;
      ASSERT_EQ(ReadVQ(EncodeVQ(s, bits), image), nullptr);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->indexBits, bits);
      // The index buffer must extend INDEX_PADDING zero bytes past the map.
      for (u32 i = 0; i < TVXVQImage::INDEX_PADDING; ++i) {
        EXPECT_EQ(image->indices[static_cast<size_t>(image->mapWidth * image->mapHeight * image->indexSize) + i], 0);
      }
      auto bitmap = VQImageToBitmap(*image);
      ASSERT_NE(bitmap, nullptr);
      for (i32 y = 0; y < s.height; ++y) {
        for (i32 x = 0; x < s.width; ++x) ASSERT_EQ(bitmap->GetPixel(x, y), s.PixelAt(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(ReadVQImage, RefusesFieldsThatLeaveTheirBuffers) {
  // The 4 x 2 map covers this picture exactly, so a width of 9 or a height of 5 already needs
  // another column or row.
  const TVQSource s{8, 4, 2, 2};
  const Bytes good = EncodeVQ(s, 0);
  auto with = [&](size_t at, u32 v) {
    Bytes b = good;
    SetU32(b, at, v);
    return b;
  };
  Bytes badIndex = good;
  // The map comes last in the stream, so this is its final index. Each 2 x 2 block has a single
  // colour, so the codebook has at most five entries.
  badIndex.back() = 200;  // past the codebook
  Bytes shortMap = good;
  shortMap.pop_back();
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"magic", with(0, 0x7671626E), ERR_INVALIDFORMAT},
      {"index kind 2", with(4, 2), ERR_INVALIDFORMAT},
      {"index size against kind", with(12, 2), ERR_INVALIDFORMAT},
      {"no entries", with(8, 0), ERR_INVALIDFORMAT},
      {"more entries than 8-bit indices reach", with(8, 300), ERR_INVALIDFORMAT},
      {"huge codebook", with(20, 0x7FFF), ERR_INVALIDFORMAT},
      {"negative width", with(28, 0xFFFFFFF0), ERR_INVALIDFORMAT},
      {"blocks do not cover the width", with(28, 9), ERR_INVALIDFORMAT},
      {"blocks do not cover the height", with(32, 5), ERR_INVALIDFORMAT},
      {"map wider than the file", with(36, 0x10000), ERR_INVALIDFORMAT},
      {"zero block height", with(24, 0), ERR_INVALIDFORMAT},
      {"index past the codebook", badIndex, ERR_INVALIDFORMAT},
      {"map cut short", shortMap, ERR_INVALIDFORMAT},
      {"short header", Bytes(good.begin(), good.begin() + 20), ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TVXVQImage> image;
    EXPECT_EQ(ReadVQ(c.bytes, image), c.want);
    EXPECT_EQ(image, nullptr);
  }
}
