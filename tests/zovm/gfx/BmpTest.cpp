/*
 * Exercises BMP reading and writing on byte strings in memory. Sample builds a small picture with
 * known padding, WriteToString turns it into file bytes, tests patch header fields in those bytes
 * with PutU16 and PutU32, and ReadFromString parses them and reports bitmap, error and end
 * position. The patched offsets are 10 for the pixel data offset, 14 for the info header size, 18
 * for width, 22 for height, 28 for bits per pixel and 30 for compression. The last test swaps the
 * global FileApi open function for a hook over one memory buffer.
 */
#include "zovm/gfx/Bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CBufFile.h"

using gfxtest::MakeBitmap;
using gfxtest::MakePalette;

namespace {

// Writes a bitmap into a buffer of exactly the size the writer needs.
std::string WriteToString(CBitmap& bitmap, TRowOrder order = ROW_KEEP) {
  const u32 entries = bitmap.GetPalette() ? bitmap.GetPalette()->GetCount() : 0;
  // 54 is the 14-byte file header plus the 40-byte info header, and a palette entry takes 4 bytes.
  // The 8-bit Sample needs 54 + 4 * 6 + 8 = 86.
  std::string bytes(54 + 4 * entries + bitmap.GetSize(), '\0');
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  EXPECT_EQ(WriteBmp(&file, &bitmap, order), nullptr);
  // The buffer has no spare byte: a writer that emitted more would fail above, and one that
  // emitted less would stop short of the end here.
  EXPECT_EQ(file.GetPosition(), bytes.size());
  return bytes;
}

struct TReadResult {
  std::unique_ptr<CBitmap> bitmap;
  TErrorId error = nullptr;
  u32 position = 0;
};

// Works on its own copy of the bytes, because CBufFile wants a writable pointer while callers go
// on using their string.
TReadResult ReadFromString(std::string bytes, TBmpRead mode = BMP_READ_ALL) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TReadResult result;
  // Preset to an unrelated error, so a successful read has to set it to null itself; a reader that
  // left it alone would fail the checks.
  result.error = ERR_WHATAMESS;
  result.bitmap = ReadBmp(&file, &result.error, mode);
  result.position = file.GetPosition();
  return result;
}

// Stores the value low byte first, as BMP headers do, whatever the machine's byte order. PutU32(b,
// 10, 82) writes 0x52, 0, 0, 0 to bytes 10 to 13.
void PutU32(std::string& bytes, size_t offset, u32 value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}
void PutU16(std::string& bytes, size_t offset, u16 value) {
  bytes[offset] = static_cast<char>(value);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

std::string PixelBytes(const CBitmap& bitmap) {
  // GetPixels yields a memory handle, not a pointer. The address is good while the lock lives, so
  // the bytes are copied into the string before it ends.
  TMemLock lock(bitmap.GetPixels());
  return std::string(reinterpret_cast<const char*>(lock.Get()), bitmap.GetSize());
}

// A small picture of the given type whose pixels differ from one another.
std::unique_ptr<CBitmap> Sample(TPixelType type, TRowOrder order) {
  std::unique_ptr<CPalette> palette;
  if (type == PIXEL_PAL8) palette = MakePalette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080});
  auto bitmap = MakeBitmap(3, 2, type, order, std::move(palette));
  {
    // Padding bytes are part of the block that the file carries: make them known.
    TMemLock lock(bitmap->GetPixels());
    // At width 3 a row has 1 padding byte with 8 bits per pixel, 2 with 16, 3 with 24 and none
    // with 32.
    std::memset(lock.Get(), 0xEE, bitmap->GetSize());
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const u32 i = static_cast<u32>(y * 3 + x);
      // In the 8-bit case the pixel number is the palette index, 0 to 5, which the six entries
      // above cover. Otherwise i = 1 gives 0x20406080 + 1 = 0x20406081, so the bytes within a
      // pixel differ too and a swapped order shows.
      bitmap->SetPixel(x, y, type == PIXEL_PAL8 ? i : 0x10203040u * (i + 1) + i);
    }
  }
  return bitmap;
}

}  // namespace

// The expected header is spelled out by hand, so a mistake that writer and reader share, which a
// round trip would hide, shows up here.
TEST(Bmp, GoldenHeaderOfAnEightBitFile) {
  auto bitmap = Sample(PIXEL_PAL8, ROW_BOTTOM_UP);
  const std::string bytes = WriteToString(*bitmap);
  const unsigned char want[54] = {
      'B', 'M', 0, 0, 0, 0,     // file size, set below
      0, 0, 0, 0,               // reserved
      0x4E, 0, 0, 0,            // pixel data at 54 + 6 * 4 = 78
      40, 0, 0, 0,              // info header size
      3, 0, 0, 0,               // width
      2, 0, 0, 0,               // height, positive: bottom-up rows
      1, 0,                     // planes
      8, 0,                     // bits per pixel
      0, 0, 0, 0,               // compression
      0, 0, 0, 0,               // image size
      0, 0, 0, 0, 0, 0, 0, 0,   // resolution
      6, 0, 0, 0,               // colours used
      6, 0, 0, 0,               // important colours
  };
  std::string header(reinterpret_cast<const char*>(want), sizeof(want));
  // The file size belongs at offset 2: 78 bytes of headers and palette plus two padded rows of 4
  // bytes, 86 in all.
  PutU32(header, 2, 78 + 8);
  EXPECT_EQ(bytes.substr(0, 54), header);
  // Palette entries follow as blue, green, red, fourth byte.
  EXPECT_EQ(bytes.substr(54 + 4, 4), std::string("\x00\x00\xFF\x00", 4));
  // Rows bottom-up: the file's first row is the picture's last.
  EXPECT_EQ(bytes.substr(78, 4), std::string("\x03\x04\x05\xEE", 4));
  // A top-down bitmap is written with a negative height.
  auto topDown = Sample(PIXEL_PAL8, ROW_TOP_DOWN);
  const std::string topBytes = WriteToString(*topDown);
  // Height -2 is 0xFFFFFFFE as a 32-bit number, stored low byte first. The string needs its
  // explicit length in checks like these, since some of the literals contain zero bytes.
  EXPECT_EQ(topBytes.substr(22, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  // Now the picture's top row comes first: indices 0, 1, 2 and the padding byte that Sample set to
  // 0xEE.
  EXPECT_EQ(topBytes.substr(78, 4), std::string("\x00\x01\x02\xEE", 4));
}

TEST(Bmp, RoundTripsEveryDepthAndRowOrder) {
  for (TPixelType type : {PIXEL_PAL8, PIXEL_555, PIXEL_24, PIXEL_32}) {
    for (TRowOrder order : {ROW_TOP_DOWN, ROW_BOTTOM_UP}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " order " << order);
      auto bitmap = Sample(type, order);
      const std::string bytes = WriteToString(*bitmap);
      TReadResult read = ReadFromString(bytes);
      ASSERT_EQ(read.error, nullptr);
      ASSERT_NE(read.bitmap, nullptr);
      EXPECT_EQ(read.position, bytes.size());  // reading ends exactly at the end
      EXPECT_EQ(read.bitmap->GetType(), type);
      EXPECT_EQ(read.bitmap->GetWidth(), 3);
      EXPECT_EQ(read.bitmap->GetHeight(), 2);
      // The sign of the pitch carries the row order, so equal pitches also show that the reader
      // took the order from the sign of the height.
      EXPECT_EQ(read.bitmap->GetPitch(), bitmap->GetPitch());
      // This compares whole blocks, padding included.
      EXPECT_EQ(PixelBytes(*read.bitmap), PixelBytes(*bitmap));
      EXPECT_EQ(read.bitmap->GetPalette() != nullptr, type == PIXEL_PAL8);
      // Writing the bitmap just read must give the same file again, so neither direction may drop
      // or normalise anything.
      EXPECT_EQ(WriteToString(*read.bitmap), bytes);
      // The golden file of each form; these files also seed the BMP fuzzer.
      const std::string name = std::string("sample") + std::to_string(CBitmap::BitsForType(type)) +
                               (order == ROW_TOP_DOWN ? "_topdown.bmp" : "_bottomup.bmp");
      gfxtest::ExpectGoldenFile(name, bytes);
    }
  }
}

TEST(Bmp, WriterAppliesTheRowOrderFirst) {
  auto bitmap = Sample(PIXEL_24, ROW_TOP_DOWN);
  const std::string bytes = WriteToString(*bitmap, ROW_BOTTOM_UP);
  // The requested order is applied to the caller's bitmap itself, not to a copy: its pitch has
  // turned negative after the write.
  EXPECT_LT(bitmap->GetPitch(), 0);
  EXPECT_EQ(bytes[22], 2);  // positive height
  TReadResult read = ReadFromString(bytes);
  ASSERT_NE(read.bitmap, nullptr);
  // Coordinates address the picture, not the storage, so the pixels must agree although the rows
  // were rearranged.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(read.bitmap->GetPixel(x, y), bitmap->GetPixel(x, y));
  }
}

TEST(Bmp, FiveSixFiveIsWrittenAsPlainSixteenBit) {
  auto bitmap = Sample(PIXEL_555, ROW_TOP_DOWN);
  ASSERT_EQ(bitmap->ConvertTo565(), nullptr);
  const std::string bytes = WriteToString(*bitmap);
  // Offset 28 holds the bits per pixel and offset 30 the compression. With 16 and 0 there, nothing
  // in the file tells 5-6-5 from 5-5-5.
  EXPECT_EQ(bytes[28], 16);
  EXPECT_EQ(bytes.substr(30, 4), std::string(4, '\0'));
  TReadResult read = ReadFromString(bytes);
  ASSERT_NE(read.bitmap, nullptr);
  EXPECT_EQ(read.bitmap->GetType(), PIXEL_555);  // the file does not say 5-6-5
}

TEST(Bmp, AcceptedVariants) {
  const std::string base = WriteToString(*Sample(PIXEL_PAL8, ROW_BOTTOM_UP));
  {
    SCOPED_TRACE("MB signature");
    std::string bytes = base;
    bytes[0] = 'M';
    bytes[1] = 'B';
    EXPECT_EQ(ReadFromString(bytes).error, nullptr);
  }
  {
    SCOPED_TRACE("256-entry palette after a 40-byte header");
    auto bitmap = MakeBitmap(2, 2, PIXEL_PAL8, ROW_BOTTOM_UP, std::make_unique<CPalette>());
    ASSERT_EQ(bitmap->GetPalette()->SetSize(256), nullptr);
    // A grey ramp whose last entry is 255 * 0x010101 = 0xFFFFFF, the value looked up below. The
    // palette takes 1024 bytes, so the pixels start at 54 + 1024 = 1078.
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(bitmap->GetPalette()->SetEntry(i, i * 0x010101), nullptr);
    TReadResult read = ReadFromString(WriteToString(*bitmap));
    ASSERT_NE(read.bitmap, nullptr);
    ASSERT_NE(read.bitmap->GetPalette(), nullptr);
    EXPECT_EQ(read.bitmap->GetPalette()->GetCount(), 256u);
    u32 entry = 0;
    EXPECT_EQ(read.bitmap->GetPalette()->GetEntry(255, &entry), nullptr);
    EXPECT_EQ(entry, 0xFFFFFFu);
  }
  {
    SCOPED_TRACE("108-byte info header");
    // Stretches the 40-byte info header to 108 by putting 68 filler bytes before the palette.
    // Header size and data offset must move together, the latter to 14 + 108 + 24 = 146, and the
    // reader has to step over the filler instead of taking it for palette entries.
    std::string bytes = base.substr(0, 54) + std::string(68, '\x7A') + base.substr(54);
    PutU32(bytes, 14, 108);
    PutU32(bytes, 10, 14 + 108 + 6 * 4);
    TReadResult read = ReadFromString(bytes);
    ASSERT_EQ(read.error, nullptr);
    EXPECT_EQ(read.bitmap->GetPalette()->GetCount(), 6u);
    EXPECT_EQ(read.bitmap->GetPixel(2, 1), 5u);
    EXPECT_EQ(read.position, bytes.size());
  }
  {
    SCOPED_TRACE("palette in a 24-bit file is skipped");
    auto bitmap = Sample(PIXEL_24, ROW_BOTTOM_UP);
    std::string bytes = WriteToString(*bitmap);
    // Two 4-byte entries go between the headers and the pixels. The reader must find the pixels
    // through the data offset, 54 + 8 = 62, and attach no palette.
    bytes.insert(54, std::string(8, '\x55'));
    PutU32(bytes, 10, 54 + 8);
    TReadResult read = ReadFromString(bytes);
    ASSERT_EQ(read.error, nullptr);
    EXPECT_EQ(read.bitmap->GetPalette(), nullptr);
    EXPECT_EQ(read.bitmap->GetPixel(1, 0), bitmap->GetPixel(1, 0));
  }
}

TEST(Bmp, HeaderOnlyReadsNoPixels) {
  const std::string bytes = WriteToString(*Sample(PIXEL_32, ROW_TOP_DOWN));
  TReadResult read = ReadFromString(bytes, BMP_READ_HEADER_ONLY);
  ASSERT_EQ(read.error, nullptr);
  EXPECT_EQ(read.bitmap->GetType(), PIXEL_32);
  EXPECT_EQ(read.bitmap->GetWidth(), 3);
  EXPECT_EQ(read.bitmap->GetHeight(), 2);
  // The file is top-down, so the positive pitch shows that the row order is already applied in
  // this mode.
  EXPECT_GT(read.bitmap->GetPitch(), 0);
  // The pixel block is allocated though nothing is read into it. The position stays right behind
  // the headers, as a 32-bit file has no palette in between.
  EXPECT_NE(read.bitmap->GetPixels(), 0u);
  EXPECT_EQ(read.position, 54u);
}

TEST(Bmp, RefusesMalformedFiles) {
  const std::string base = WriteToString(*Sample(PIXEL_PAL8, ROW_BOTTOM_UP));  // 6 entries, pixels at 78
  // Applies one edit to a fresh copy of the good file, so a case differs from it just in the
  // fields it names.
  auto with = [&](auto change) {
    std::string bytes = base;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    TErrorId want;
  };
  // The values aim at particular slips. Info size 0xFFFFFFF8 plus 14 wraps to 6 in 32 bits. Width
  // 0x10003 cut to 16 bits would be 3, the correct width. Height -32768 has no positive
  // counterpart in signed 16 bits. Data offset 82 leaves room for seven palette entries, but then
  // 4 bytes for 8 bytes of pixels. Unsupported depths get their own error, ERR_BMPBADTYPE.
  const Case cases[] = {
      {"empty", "", ERR_BMP_BADFILEFORMAT},
      {"cut inside the file header", base.substr(0, 10), ERR_BMP_BADFILEFORMAT},
      {"cut inside the info header", base.substr(0, 40), ERR_BMP_BADFILEFORMAT},
      {"cut inside the pixels", base.substr(0, base.size() - 1), ERR_BMP_BADFILEFORMAT},
      {"bad signature", with([](std::string& b) { b[0] = 'P'; }), ERR_BMP_BADFILEFORMAT},
      {"info size below 40", with([](std::string& b) { PutU32(b, 14, 12); }), ERR_BMP_BADFILEFORMAT},
      {"info size past the file", with([](std::string& b) { PutU32(b, 14, 0x7FFFFFF0); }), ERR_BMP_BADFILEFORMAT},
      {"info size that wraps", with([](std::string& b) { PutU32(b, 14, 0xFFFFFFF8); }), ERR_BMP_BADFILEFORMAT},
      {"data offset inside the headers", with([](std::string& b) { PutU32(b, 10, 20); }), ERR_BMP_BADFILEFORMAT},
      {"palette past the file", with([](std::string& b) { PutU32(b, 10, 0x10000000); }), ERR_BMP_BADFILEFORMAT},
      {"palette leaves too few pixel bytes", with([](std::string& b) { PutU32(b, 10, 78 + 4); }),
       ERR_BMP_BADFILEFORMAT},
      {"negative width", with([](std::string& b) { PutU32(b, 18, 0xFFFFFFFD); }), ERR_BMP_BADFILEFORMAT},
      {"width past 16 bits", with([](std::string& b) { PutU32(b, 18, 0x10003); }), ERR_BMP_BADFILEFORMAT},
      {"height past 16 bits", with([](std::string& b) { PutU32(b, 22, 0x10002); }), ERR_BMP_BADFILEFORMAT},
      {"height -32768", with([](std::string& b) { PutU32(b, 22, 0xFFFF8000); }), ERR_BMP_BADFILEFORMAT},
      {"pixels larger than the file", with([](std::string& b) { PutU32(b, 22, 3000); }), ERR_BMP_BADFILEFORMAT},
      {"huge picture", with([](std::string& b) { PutU32(b, 18, 0x7FFF); PutU32(b, 22, 0x7FFF); }),
       ERR_BMP_BADFILEFORMAT},
      {"run-length compressed", with([](std::string& b) { PutU32(b, 30, 1); }), ERR_BMP_BADFILEFORMAT},
      {"4 bits per pixel", with([](std::string& b) { PutU16(b, 28, 4); }), ERR_BMPBADTYPE},
      {"1 bit per pixel", with([](std::string& b) { PutU16(b, 28, 1); }), ERR_BMPBADTYPE},
      {"15 bits per pixel", with([](std::string& b) { PutU16(b, 28, 15); }), ERR_BMPBADTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading just the header must refuse the same files, including the one cut inside the pixels:
    // it checks that the pixel bytes exist even though it does not load them.
    for (TBmpRead mode : {BMP_READ_ALL, BMP_READ_HEADER_ONLY}) {
      TReadResult read = ReadFromString(c.bytes, mode);
      EXPECT_EQ(read.error, c.want);
      EXPECT_EQ(read.bitmap, nullptr);
    }
  }
  TErrorId error = ERR_WHATAMESS;
  EXPECT_EQ(ReadBmp(nullptr, &error), nullptr);
  EXPECT_EQ(error, ERR_NOBMPFILE);
}

TEST(Bmp, WriterErrors) {
  auto bitmap = Sample(PIXEL_24, ROW_BOTTOM_UP);
  // 60 bytes hold the 54 header bytes but not the 24 pixel bytes as well, so the write runs out of
  // room.
  std::string small(60, '\0');
  CBufFile file(small.data(), static_cast<u32>(small.size()));
  EXPECT_EQ(WriteBmp(nullptr, bitmap.get()), ERR_NOBMPFILE);
  EXPECT_EQ(WriteBmp(&file, nullptr), ERR_BADPARAMS);
  EXPECT_EQ(WriteBmp(&file, bitmap.get()), ERR_WRITEFAIL);
  // A bitmap that was never created has no pixel block to lock. The buffer is large enough, so the
  // error cannot come from the file.
  CBitmap empty;
  std::string room(200, '\0');
  CBufFile roomy(room.data(), static_cast<u32>(room.size()));
  EXPECT_EQ(WriteBmp(&roomy, &empty), ERR_LOCKFAIL);
}

namespace {

// A file API hook that serves one memory buffer, recording the open mode.
std::string g_HookBuffer;
u16 g_HookMode = 0;
// While this is set, HookOpen fails with it instead of opening. SetUp clears it, so it cannot
// carry over from one test to the next.
TErrorId g_HookError = nullptr;

// Ignores the path. A new CBufFile over the same g_HookBuffer serves each open, so what SaveBmp
// wrote is what LoadBmp reads next. The buffer must have its full size beforehand, because writing
// past its end fails.
TFilePtr HookOpen(const char* path, u16 mode, TErrorId* error) {
  g_HookMode = mode;
  if (g_HookError) {
    if (error) *error = g_HookError;
    return nullptr;
  }
  return std::make_unique<CBufFile>(g_HookBuffer.data(), static_cast<u32>(g_HookBuffer.size()));
}

// FileApi is global, so the former open function is saved and put back after the test; otherwise
// later tests in the same process would open the hook's buffer instead of files.
class BmpPaths : public testing::Test {
 protected:
  void SetUp() override {
    saved = FileApi.open;
    FileApi.open = HookOpen;
    g_HookError = nullptr;
  }
  void TearDown() override { FileApi.open = saved; }
  TFileOpenFn saved = nullptr;
};

}  // namespace

TEST_F(BmpPaths, SaveAndLoadOpenThroughTheFileApi) {
  auto bitmap = Sample(PIXEL_555, ROW_BOTTOM_UP);
  // Exactly the file's size: 54 header bytes plus two rows of 8 bytes, 70 in all.
  g_HookBuffer.assign(54 + bitmap->GetSize(), '\0');
  EXPECT_EQ(SaveBmp("shot.bmp", bitmap.get()), nullptr);
  EXPECT_EQ(g_HookMode, 0x0F);
  TErrorId error = ERR_WHATAMESS;
  auto loaded = LoadBmp("shot.bmp", &error);
  EXPECT_EQ(g_HookMode, 0x01);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(PixelBytes(*loaded), PixelBytes(*bitmap));
  // From here on open itself fails, and both functions must pass its error on unchanged.
  g_HookError = ERR_FILENOTFOUND;
  EXPECT_EQ(LoadBmp("missing.bmp", &error), nullptr);
  EXPECT_EQ(error, ERR_FILENOTFOUND);
  g_HookError = ERR_ACCESSDENIED;
  EXPECT_EQ(SaveBmp("locked.bmp", bitmap.get()), ERR_ACCESSDENIED);
}
