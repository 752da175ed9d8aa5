/*
 * Encodes keyed bitmaps into rows of skip and count runs, then checks the bytes, the drawing and
 * the files made from them. Generated sprites go through Encode and onto a patterned target, which
 * is compared as text with a plain blit or a per-pixel calculation. Other tests write the runs to
 * a memory file, inline or as a reference into a store, and read them back whole or damaged. The
 * fixture fills the converter and blitter tables before a test draws.
 */
#include "zovm/gfx/CRLE2Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/zovm/file/FileTestSupport.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/file/CMappedFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelConverters.h"

using gfxtest::MakeBitmap;

namespace {

constexpr u16 KEY = 0x7C1F;

class RLE2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPixelConverters(g_PixelConverters);
    InitRLE2Blitters();
  }
};

// A sprite with holes of every length, including skips and counts over 255.
std::unique_ptr<CBitmap> MakeSprite(i16 width, i16 height, TPixelType type, u32 key, u32 seed = 1) {
  std::unique_ptr<CPalette> palette;
  if (type == PIXEL_PAL8) {
    palette = std::make_unique<CPalette>();
    EXPECT_EQ(palette->SetSize(256), nullptr);
    for (u32 i = 0; i < 256; ++i) EXPECT_EQ(palette->SetEntry(i, i * 0x010307u), nullptr);
  }
  auto bitmap = MakeBitmap(width, height, type, ROW_TOP_DOWN, std::move(palette));
  u32 state = seed;
  for (i16 y = 0; y < height; ++y) {
    for (i16 x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      // Rows 0, 9, 18 and so on are all hole past column 40: at width 300 that is 259 transparent
      // pixels in a row, more than the 255 one skip byte holds.
      const bool hole = ((x / 7 + y / 5 + (state >> 28)) % 3) == 0 || (y % 9 == 0 && x > 40);
      const u32 mask = type == PIXEL_PAL8 ? 0xFF : 0x7FFF;
      u32 value = (state >> 8) & mask;
      // An opaque pixel must not equal the key, or it would turn into a hole; flipping the low bit
      // moves it off.
      if (value == key) value ^= 1;
      bitmap->SetPixel(x, y, hole ? key : value);
    }
  }
  return bitmap;
}

struct TRun {
  u32 skip;
  u32 count;
  bool operator==(const TRun&) const = default;
};

std::vector<TRun> RowRuns(const CRLE2Image& image, i32 y) {
  std::vector<TRun> runs;
  const u8* p = image.RowRuns(y);
  i32 column = 0;
  // The walk looks for no end mark: it stops when skips and counts add up to the width, so a row
  // has to cover its trailing holes with runs too.
  while (column < image.GetWidth()) {
    runs.push_back({p[0], p[1]});
    column += p[0] + p[1];
    // Skip and count take two bytes, then come the pixel values: a 16-bit run of 90 takes 2 + 180
    // = 182 bytes.
    p += 2 + p[1] * (image.GetBitsPerPixel() / 8);
  }
  return runs;
}

std::string Pixels(const CBitmap& bitmap) {
  std::string out;
  for (i16 y = 0; y < bitmap.GetHeight(); ++y) {
    for (i16 x = 0; x < bitmap.GetWidth(); ++x) out += std::to_string(bitmap.GetPixel(x, y)) + ",";
    out += "\n";
  }
  return out;
}

std::unique_ptr<CBitmap> MakeTarget(TPixelType type = PIXEL_555) {
  auto target = MakeBitmap(96, 80, type);
  for (i16 y = 0; y < 80; ++y) {
    for (i16 x = 0; x < 96; ++x) target->SetPixel(x, y, static_cast<u32>(x * 131 + y * 17) & 0x7FFF);
  }
  return target;
}

}  // namespace

TEST_F(RLE2Test, EncodesRunsAtTheByteLimits) {
  auto clear = MakeBitmap(300, 1, PIXEL_555);
  gfxtest::Fill(*clear, KEY);
  CRLE2Image image;
  ASSERT_EQ(image.EncodeRuns(*clear, KEY, nullptr, ERLE2Kind::PIXELS), nullptr);
  EXPECT_EQ(RowRuns(image, 0), (std::vector<TRun>{{255, 0}, {45, 0}}));
  // One 4-byte row offset, then two runs of 2 bytes without pixel values, since 300 holes split
  // into 255 + 45.
  EXPECT_EQ(image.GetDataSize(), 4u + 4u);

  auto solid = MakeBitmap(600, 1, PIXEL_555);
  for (i16 x = 0; x < 600; ++x) solid->SetPixel(x, 0, x);
  ASSERT_EQ(image.EncodeRuns(*solid, KEY, nullptr, ERLE2Kind::PIXELS), nullptr);
  EXPECT_EQ(RowRuns(image, 0), (std::vector<TRun>{{0, 255}, {0, 255}, {0, 90}}));
  // The 600 pixels split into 255 + 255 + 90: three runs with 6 bytes of skips and counts, and 2
  // bytes per value.
  EXPECT_EQ(image.GetDataSize(), 4u + 6u + 600u * 2u);
  // The values follow their count: the second run starts with pixel 255.
  const u8* second = image.RowRuns(0) + 2 + 255 * 2;
  EXPECT_EQ(second[2] | second[3] << 8, 255);

  ASSERT_EQ(image.EncodeRuns(*solid, KEY, nullptr, ERLE2Kind::SHAPE), nullptr);
  EXPECT_EQ(image.GetPixelType(), RLE2_SHAPE);
  EXPECT_EQ(image.GetDataSize(), 4u + 6u);
}

TEST_F(RLE2Test, NarrowsTheRowTableUpTo64KiB) {
  // 256 rows of 250 opaque 8-bit pixels: 256 * (4 + 2 + 250) = 65536 bytes.
  auto bitmap = MakeSprite(250, 256, PIXEL_PAL8, 0xFFFFFFFF);
  // MakeSprite serves only for the size and the palette; with all pixels set to 1 and 0 as the
  // key, a row is a single run.
  for (i16 y = 0; y < 256; ++y) {
    for (i16 x = 0; x < 250; ++x) bitmap->SetPixel(x, y, 1);
  }
  CRLE2Image image;
  ASSERT_EQ(image.Encode(*bitmap, 0, nullptr, ERLE2Kind::PIXELS), nullptr);
  EXPECT_FALSE(image.HasWideOffsets());
  // With a 32-bit row table the data is exactly 65536 bytes, which still narrows to 16-bit offsets
  // and saves 2 bytes in each of 256 rows.
  EXPECT_EQ(image.GetDataSize(), 65536u - 512u);
  EXPECT_EQ(RowRuns(image, 255), (std::vector<TRun>{{0, 250}}));
  // One hole splits a run: one byte more, and the table stays 32-bit.
  bitmap->SetPixel(100, 0, 0);
  ASSERT_EQ(image.Encode(*bitmap, 0, nullptr, ERLE2Kind::PIXELS), nullptr);
  // Row 0 becomes {0, 100} and {1, 149}: 2 bytes more for the second run, 1 byte less for the
  // hole.
  EXPECT_TRUE(image.HasWideOffsets());
  EXPECT_EQ(image.GetDataSize(), 65537u);
}

TEST_F(RLE2Test, TransparencyQueries) {
  auto bitmap = MakeBitmap(4, 1, PIXEL_555);
  const u32 row[4] = {1, KEY, KEY, 2};
  for (i16 x = 0; x < 4; ++x) bitmap->SetPixel(x, 0, row[x]);
  CRLE2Image image;
  ASSERT_EQ(image.Encode(*bitmap, KEY, nullptr, ERLE2Kind::PIXELS), nullptr);
  const int want[6] = {1, 0, 1, 1, 0, 1};  // x = -1 .. 4
  for (i32 x = -1; x <= 4; ++x) EXPECT_EQ(image.IsTransparentAt(x, 0), want[x + 1]) << x;
  EXPECT_EQ(image.IsTransparentAt(0, 1), 1);
}

// Each mode against the plain keyed blit (or a per-pixel reference) of the same
// pixels, at places that clip every edge and with negative source corners.
TEST_F(RLE2Test, DrawsLikeThePlainBlitEverywhere) {
  struct Place {
    i32 x, y, width, height, sourceX, sourceY;
  };
  // A size of 600 exceeds the 300 x 40 sprite and leaves the limits to sprite and target. With
  // source column 250 placed at x = -3, columns 253 to 299 land on 0 to 46.
  const Place places[] = {
      {10, 12, 600, 600, 0, 0},   {-20, -7, 600, 600, 0, 0}, {70, 60, 600, 600, 0, 0},
      {5, 5, 30, 20, 17, 9},      {5, 5, 40, 40, -6, -3},    {-3, 50, 300, 300, 250, 2},
      {0, 0, 96, 80, 0, 0},
  };
  struct Source {
    const char* name;
    TPixelType type;
    u32 key;
  };
  const Source sources[] = {{"16-bit", PIXEL_555, KEY}, {"8-bit", PIXEL_PAL8, 0}};
  for (const Source& source : sources) {
    auto sprite = MakeSprite(300, 40, source.type, source.key);
    // 8-bit pixels reach the 5-5-5 target through this table, so it has to be built before
    // drawing; MissingBlittersDrawNothing shows that a run-length blit without it leaves the
    // target alone.
    if (source.type == PIXEL_PAL8) {
      ASSERT_EQ(sprite->GetPalette()->Build555Table(), nullptr);
    }
    CRLE2Image image;
    ASSERT_EQ(image.Encode(*sprite, source.key, nullptr, ERLE2Kind::PIXELS), nullptr);
    if (image.GetPalette()) {
      ASSERT_EQ(image.GetPalette()->Build555Table(), nullptr);
    }
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(source.name) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
      auto want = MakeTarget();
      auto got = MakeTarget();
      {
        CMemoryDC plain(want.get());
        plain.DrawBitmap(sprite.get(), static_cast<i16>(p.x), static_cast<i16>(p.y),
                         static_cast<i16>(std::min(p.width, 32767)), static_cast<i16>(p.height),
                         static_cast<i16>(p.sourceX), static_cast<i16>(p.sourceY), source.key, nullptr);
        CMemoryDC dc(got.get());
        image.Draw(dc, p.x, p.y, p.width, p.height, p.sourceX, p.sourceY);
      }
      EXPECT_EQ(Pixels(*got), Pixels(*want));
    }
  }
}

TEST_F(RLE2Test, ShadowAndBlendModesMatchAPerPixelReference) {
  auto sprite = MakeSprite(70, 30, PIXEL_555, KEY, 7);
  CRLE2Image shape;
  ASSERT_EQ(shape.Encode(*sprite, KEY, nullptr, ERLE2Kind::SHAPE), nullptr);
  CRLE2Image pixels;
  ASSERT_EQ(pixels.Encode(*sprite, KEY, nullptr, ERLE2Kind::PIXELS), nullptr);
  auto sprite8 = MakeSprite(70, 30, PIXEL_PAL8, 0, 9);
  CRLE2Image indexed;
  ASSERT_EQ(indexed.Encode(*sprite8, 0, nullptr, ERLE2Kind::PIXELS), nullptr);

  u8 mix[32 * 32];
  for (u32 s = 0; s < 32; ++s) {
    // Rows are the sprite's level, columns the target's: 31 over 0 gives 31 / 4 = 7, 0 over 31
    // gives 93 / 4 = 23, and 31 over 31 stays at 31, within 5 bits.
    for (u32 d = 0; d < 32; ++d) mix[s * 32 + d] = static_cast<u8>((s + 3 * d) / 4);
  }
  u16 colours[256];
  for (u32 i = 0; i < 256; ++i) colours[i] = static_cast<u16>(i * 97 & 0x7FFF);
  const TRLE2Blend8 blend8{mix, colours};
  auto blend = [&mix](u32 s, u32 d) {
    u32 out = 0;
    for (u32 shift : {10u, 5u, 0u}) out |= u32{mix[((s >> shift) & 31) * 32 + ((d >> shift) & 31)]} << shift;
    return out;
  };

  const i32 x = -9, y = 60;  // clipped on the left and at the bottom
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    auto want = MakeTarget();
    auto got = MakeTarget();
    for (i32 sy = 0; sy < 30; ++sy) {
      for (i32 sx = 0; sx < 70; ++sx) {
        const i32 tx = x + sx, ty = y + sy;
        if (tx < 0 || ty < 0 || tx >= 96 || ty >= 80) continue;
        const u32 d = want->GetPixel(tx, ty);
        // Halves the three components at once. The mask drops the bit that the shift pushes into
        // the top of the component below, so 0x7FFF becomes 0x3DEF, 15 in each.
        if (mode == 0 && sprite->GetPixel(sx, sy) != KEY) want->SetPixel(tx, ty, (d >> 1) & 0x3DEF);
        if (mode == 1 && sprite->GetPixel(sx, sy) != KEY) want->SetPixel(tx, ty, blend(sprite->GetPixel(sx, sy), d));
        if (mode == 2 && sprite8->GetPixel(sx, sy) != 0) {
          want->SetPixel(tx, ty, blend(colours[sprite8->GetPixel(sx, sy)], d));
        }
      }
    }
    // Blit takes the unclipped place and clips it itself. The two blend functions get it clipped
    // beforehand: 9 columns are lost on the left, leaving 70 - 9 = 61 from source column 9, and 80
    // - 60 = 20 rows.
    if (mode == 0) shape.Blit(*got, x, y, 70, 30, 0, 0);
    if (mode == 1) BlitRLE16Blend(pixels, *got, 0, y, 9, 0, 61, 20, mix);
    if (mode == 2) BlitRLE8Blend(indexed, *got, 0, y, 9, 0, 61, 20, &blend8);
    EXPECT_EQ(Pixels(*got), Pixels(*want));
  }
}

TEST_F(RLE2Test, MissingBlittersDrawNothing) {
  auto sprite = MakeSprite(20, 10, PIXEL_PAL8, 0);
  CRLE2Image image;
  ASSERT_EQ(image.Encode(*sprite, 0, nullptr, ERLE2Kind::PIXELS), nullptr);
  // With the 5-6-5 table built, a missing table cannot be the reason that nothing is drawn here.
  ASSERT_EQ(image.GetPalette()->Build565Table(), nullptr);
  auto target = MakeTarget(PIXEL_565);
  const std::string before = Pixels(*target);
  image.Blit(*target, 0, 0, 20, 10, 0, 0);
  EXPECT_EQ(Pixels(*target), before);
  // On 5-5-5 without a built table: nothing either.
  auto target555 = MakeTarget();
  const std::string before555 = Pixels(*target555);
  image.Blit(*target555, 0, 0, 20, 10, 0, 0);
  EXPECT_EQ(Pixels(*target555), before555);
}

TEST_F(RLE2Test, FileRoundTripInlineAndThroughTheStore) {
  TempDir dir;
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  auto sprite = MakeSprite(40, 12, PIXEL_PAL8, 0);
  CRLE2Image image;
  ASSERT_EQ(image.Encode(*sprite, 0, nullptr, ERLE2Kind::PIXELS), nullptr);

  TMemFile first;
  ASSERT_EQ(WriteRLE2(&first, image), nullptr);
  EXPECT_EQ(first.bytes.size(), RLE2_HEADER_SIZE + 256 * 4 + image.GetDataSize());
  EXPECT_EQ(first.bytes.substr(0, 4), "RLE2");
  first.position = 0;
  TErrorId error = ERR_UNKNOWN;
  auto read = ReadRLE2(&first, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(first.position, first.bytes.size());
  TMemFile second;
  ASSERT_EQ(WriteRLE2(&second, *read), nullptr);
  EXPECT_EQ(second.bytes, first.bytes);

  // The run data in a store file, the picture file holding only a reference.
  const std::string storePath = dir / "rle.mmp";
  TMemFile header;
  {
    auto writer = COffsetWriter::Create(storePath.c_str());
    ASSERT_TRUE(writer);
    // The padding keeps the run data off offset 0, so a reference left at 0 would not find it.
    ASSERT_EQ(writer->Write("pad", 3), 0);
    // Without captures the lambda can convert to a plain function pointer; the writer travels in
    // the user argument instead.
    auto store = [](const u8* data, u32 size, void* user) { return static_cast<COffsetWriter*>(user)->Write(data, size); };
    ASSERT_EQ(WriteRLE2(&header, image, ERLE2Data::STORE, store, writer.get()), nullptr);
    ASSERT_EQ(writer->Flush(), nullptr);
  }
  // The picture file ends in 8 bytes: this tag, then the 4-byte reference into the store.
  EXPECT_EQ(header.bytes.substr(header.bytes.size() - 8, 4), "pamm");
  auto reader = CMappedReader::Create(storePath.c_str());
  ASSERT_TRUE(reader);
  EXPECT_EQ(std::memcmp(reader->At(0, 3), "pad", 3), 0);
  EXPECT_EQ(reader->At(reader->GetSize()), nullptr);
  auto resolve = [](u32 reference, u32 size, void* user) { return static_cast<CMappedReader*>(user)->At(reference, size); };
  header.position = 0;
  auto stored = ReadRLE2(&header, &error, ERLE2Data::STORE, resolve, reader.get());
  ASSERT_TRUE(stored) << error;
  EXPECT_EQ(std::memcmp(stored->GetData(), image.GetData(), image.GetDataSize()), 0);
  // A reference past the store's end is refused.
  header.bytes[header.bytes.size() - 4] = '\x7f';
  // The patched byte is the first of the reference, which raises it while the size stays the same,
  // so the range runs past the store's end.
  header.position = 0;
  EXPECT_FALSE(ReadRLE2(&header, &error, ERLE2Data::STORE, resolve, reader.get()));
  EXPECT_EQ(error, ERR_WHATAMESS);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

TEST_F(RLE2Test, RefusesBrokenFiles) {
  auto sprite = MakeSprite(30, 6, PIXEL_555, KEY);
  CRLE2Image image;
  ASSERT_EQ(image.Encode(*sprite, KEY, nullptr, ERLE2Kind::PIXELS), nullptr);
  TMemFile good;
  ASSERT_EQ(WriteRLE2(&good, image), nullptr);
  const std::string bytes = good.bytes;
  const u32 data = RLE2_HEADER_SIZE;
  // Returns a copy with bytes replaced from the given offset on, so a case differs from the good
  // file in one place.
  auto with = [&bytes](u32 at, std::initializer_list<u8> patch) {
    std::string b = bytes;
    for (u8 v : patch) b[at++] = static_cast<char>(v);
    return b;
  };
  struct Case {
    const char* name;
    std::string file;
    TErrorId want;
  };
  // Numbers are stored low byte first: {0, 0, 1, 0} is 65536 and {1, 1, 0, 0} is 257 palette
  // entries, one too many for 8-bit pixels. Without a palette the data follows the header directly
  // and begins with six 2-byte row offsets, so data + 2 is the second row's offset and data + 12
  // the first run's skip, which at 255 exceeds the width of 30.
  const Case cases[] = {
      {"magic", with(0, {'R', 'L', 'E', '3'}), ERR_INVALIDFORMAT},
      {"truncated header", bytes.substr(0, 20), ERR_EOF},
      {"pixel type", with(12, {4, 0}), ERR_INVALIDFORMAT},
      {"width too large", with(4, {0, 0, 1, 0}), ERR_INVALIDFORMAT},
      {"data past the end", with(14, {0, 0, 1, 0}), ERR_INVALIDFORMAT},
      {"palette too large", with(18, {1, 1, 0, 0}), ERR_INVALIDFORMAT},
      {"offset width flag", with(22, {2, 0, 0, 0}), ERR_INVALIDFORMAT},
      {"row offset past the data", with(data + 2, {0xFF, 0x7F}), ERR_INVALIDFORMAT},
      {"runs longer than the row", with(data + 12, {0xFF}), ERR_INVALIDFORMAT},
      {"wider than the runs", with(4, {31, 0, 0, 0}), ERR_INVALIDFORMAT},
      {"data cut short", bytes.substr(0, bytes.size() - 1), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemFile file(c.file);
    TErrorId error = nullptr;
    EXPECT_FALSE(ReadRLE2(&file, &error));
    EXPECT_EQ(error, c.want);
  }
  TMemFile noStore(bytes);
  TErrorId error = nullptr;
  // Store mode expects a reference where this file has inline data, and no resolver is given
  // either.
  EXPECT_FALSE(ReadRLE2(&noStore, &error, ERLE2Data::STORE));
  EXPECT_EQ(error, ERR_INVALIDFORMAT);
}
