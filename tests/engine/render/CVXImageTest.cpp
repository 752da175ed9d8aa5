/*
 * Exercises the image classes on a small sheet of coloured frames. A bitmap image loads,
 * hit-tests, draws and goes through its stored record, while the ping-pong and reverse wrappers
 * choose which stored row of an inner image is shown. Expected pixels follow from the frame
 * formula in MakeFrames, so a drawn colour tells which frame it came from. Tests that load
 * pictures use a fixture that first prepares the converters and the RLE state and saves the sheet
 * in the current folder.
 */
#include "engine/render/CVXImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/render/CVXRLEImage.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/PixelConverters.h"
#include "tests/support/BuildPaths.h"

using namespace render_test;

namespace {

// As a 15-bit pixel this is full red and blue without green. The frame fills run from 0x100 to
// 0x600, so none can be mistaken for it.
constexpr u32 KEY = 0x7C1F;

// A 15-bit picture of 3 x 2 frames of 6 x 5: frame (c, r) is filled with
// 0x100 * (c + 3 r + 1), its top-left pixel is the key.
std::unique_ptr<CBitmap> MakeFrames(TPixelType type = PIXEL_555) {
  auto bitmap = MakeBitmap(18, 10, type);
  for (i32 y = 0; y < 10; ++y) {
    for (i32 x = 0; x < 18; ++x) {
      // Integer division finds the frame: pixel (13, 7) gives 13 / 6 = 2 and 7 / 5 = 1, so the
      // number is 2 + 3 + 1 = 6 and the fill 0x600.
      const u32 frame = static_cast<u32>(x / 6 + 3 * (y / 5) + 1);
      bitmap->SetPixel(x, y, x % 6 == 0 && y % 5 == 0 ? KEY : 0x100 * frame);
    }
  }
  return bitmap;
}

// The pictures are saved under relative names, so the base SetUp has to run before the saving. A
// failed save is fatal in SetUp, and the test body is then not run.
class ImageFileTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    InitPixelConverters(g_PixelConverters);
    RLEImagesInit(nullptr);
    auto frames = MakeFrames();
    ASSERT_EQ(SaveBmp("frames.bmp", frames.get()), nullptr);
    auto frames24 = MakeFrames(PIXEL_24);
    ASSERT_EQ(SaveBmp("frames24.bmp", frames24.get()), nullptr);
  }
  void TearDown() override {
    RLEImagesShutdown();
    CurrentFolderTest::TearDown();
  }
};

}  // namespace

TEST_F(ImageFileTest, BitmapImageLoadsDrawsAndHitTests) {
  CVXBmpImage image;
  EXPECT_EQ(image.GetDrawMode(), DRAW_INDEX);
  EXPECT_EQ(image.LoadFile("frames24.bmp", 3, 2, DRAW_NORMAL), ERR_BADPARAMS);
  ASSERT_EQ(image.LoadFile("frames.bmp", 3, 2, DRAW_SHADOW), nullptr);
  EXPECT_EQ(image.GetDrawMode(), DRAW_SHADOW);
  EXPECT_EQ(image.GetFrameRect(), (TRect{0, 0, 5, 4}));
  EXPECT_EQ(image.GetBounds(), (TRect{0, 0, 5, 4}));
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  ASSERT_EQ(image.SetFrame(2, 1), nullptr);
  EXPECT_TRUE(image.IsTransparentAt(0, 0));
  EXPECT_FALSE(image.IsTransparentAt(1, 0));
  // Outside the bitmap nothing is transparent.
  EXPECT_FALSE(image.IsTransparentAt(6, 5));
  // Points count from the frame's corner, (12, 5) in the sheet. This one reaches (-1, -1), and (6,
  // 5) above reaches (18, 10), just past the last column and row.
  EXPECT_FALSE(image.IsTransparentAt(-13, -6));

  auto target = MakeTarget(10, 8);
  CMemoryDC surface(target.get());
  image.DrawEffects(surface, 2, 1, nullptr);
  EXPECT_EQ(target->GetPixel(2, 1), MakeTarget(10, 8)->GetPixel(2, 1));  // the key
  // Frame (2, 1) has the number 2 + 3 + 1 = 6. Drawn at (2, 1), it ends at (2 + 5, 1 + 4) = (7,
  // 5), so column 8 keeps the target's own pixel.
  EXPECT_EQ(target->GetPixel(3, 1), 0x600u);
  EXPECT_EQ(target->GetPixel(7, 5), 0x600u);
  EXPECT_EQ(target->GetPixel(8, 5), MakeTarget(10, 8)->GetPixel(8, 5));
  // Bitmap images draw nothing straight into bitmaps and do not clone.
  auto untouched = MakeTarget(10, 8);
  image.DrawToBitmap(*untouched, 0, 0, nullptr);
  EXPECT_EQ(Pixels(*untouched), Pixels(*MakeTarget(10, 8)));
  // The pointer starts out filled to show that Clone empties it while still returning nullptr, the
  // success value. Callers must test the pointer as well as the result.
  std::unique_ptr<CVXImage> clone = std::make_unique<CVXRLEImage>();
  EXPECT_EQ(image.Clone(clone), nullptr);
  EXPECT_FALSE(clone);
}

TEST_F(ImageFileTest, BitmapRecordRoundTrips) {
  CVXBmpImage image;
  ASSERT_EQ(image.LoadFile("frames.bmp", 3, 2, DRAW_CLOUDS), nullptr);
  ASSERT_EQ(image.SetFrame(1, 1), nullptr);
  CStringFile first;
  ASSERT_EQ(image.Write(first, EVXImageData::INLINE), nullptr);
  ASSERT_EQ(first.bytes.substr(0, 6), "IMGBMP");
  // Transparent value, counts and the owns flag close the record.
  EXPECT_EQ(first.bytes.substr(first.bytes.size() - 16),
            std::string("\x1f\x7c\0\0\x03\0\0\0\x02\0\0\0\x01\0\0\0", 16));

  // Read starts behind the six-byte class tag, so its caller has to take the tag off first.
  CStringFile in(first.bytes.substr(6));
  CVXBmpImage read;
  ASSERT_EQ(read.Read(in, EVXImageData::SIDE_FILE), nullptr);
  EXPECT_EQ(in.position, in.bytes.size());
  // Draw mode and current frame are not part of the record: the writer had DRAW_CLOUDS and frame
  // (1, 1), the reader is at the defaults of a new image.
  EXPECT_EQ(read.GetDrawMode(), DRAW_INDEX);
  EXPECT_EQ(read.GetColumn(), 0);
  EXPECT_EQ(read.GetRow(), 0);
  EXPECT_EQ(read.GetColumns(), 3);
  EXPECT_EQ(read.GetRows(), 2);
  EXPECT_EQ(read.GetTransparent(), KEY);
  EXPECT_TRUE(read.GetOwnsFlag());
  EXPECT_EQ(Pixels(*read.GetImage().GetBitmap()), Pixels(*MakeFrames()));
  CStringFile second;
  ASSERT_EQ(read.Write(second, EVXImageData::INLINE), nullptr);
  EXPECT_EQ(second.bytes, first.bytes);

  // Broken tails: a cut and counts the picture cannot hold.
  const std::string body = first.bytes.substr(6);
  // The last 16 bytes are four little-endian values, so the columns start 12 bytes from the end
  // and the rows 8. The cut leaves one byte of the owns flag, and 11 rows on a picture 10 pixels
  // high would give frames of 10 / 11 = 0 lines.
  const std::string cut = body.substr(0, body.size() - 3);
  std::string zeroColumns = body;
  zeroColumns[body.size() - 12] = 0;
  std::string tooManyRows = body;
  tooManyRows[body.size() - 8] = 11;
  for (const std::string& bytes : {cut, zeroColumns, tooManyRows}) {
    CStringFile broken(bytes);
    CVXBmpImage bad;
    EXPECT_NE(bad.Read(broken, EVXImageData::INLINE), nullptr);
  }
}

// In these cases a ping-pong of n rows stores (n + 1) / 2 of them and shows the smaller of row and
// n - 1 - row: with 5, row 3 shows row 1. Reverse stores all n and shows n - 1 - row.
TEST(ImageWrappers, PlayStoredRowsInTheirOrder) {
  struct Case {
    const char* name;
    bool pingPong;
    i32 rows;
    i32 innerRows;
    std::vector<i32> shown;
  };
  const Case cases[] = {
      {"ping-pong of 5", true, 5, 3, {0, 1, 2, 1, 0}},
      {"ping-pong of 1", true, 1, 1, {0}},
      {"ping-pong of 2", true, 2, 1, {0, 0}},
      {"reverse of 4", false, 4, 4, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CVXRemapImage> wrapper;
    if (c.pingPong) {
      wrapper = std::make_unique<CVXPingPongImage>();
    } else {
      wrapper = std::make_unique<CVXReverseImage>();
    }
    auto inner = std::make_unique<CVXRLEImage>();
    CVXRLEImage* innerImage = inner.get();
    wrapper->SetInner(std::move(inner));
    // RLE images keep their grid: the wrapper stores the counts all the same.
    EXPECT_EQ(wrapper->SetGrid(2, c.rows), ERR_NOTIMPLEMENTED);
    EXPECT_EQ(wrapper->GetRows(), c.rows);
    EXPECT_EQ(wrapper->GetInnerRows(), c.innerRows);
    for (i32 row = 0; row < c.rows; ++row) {
      ASSERT_EQ(wrapper->SetFrame(1, row), nullptr);
      // The wrapper reports the row it was asked for; the inner image gets the mapped one, and the
      // column passes through unchanged.
      EXPECT_EQ(wrapper->GetRow(), row);
      EXPECT_EQ(innerImage->GetRow(), c.shown[row]) << row;
      EXPECT_EQ(innerImage->GetColumn(), 1);
    }
  }
  // The plain wrapper maps nothing.
  CVXRemapImage plain;
  EXPECT_EQ(plain.MapRow(3), -1);
  EXPECT_EQ(plain.GetInnerRows(), -1);
  EXPECT_EQ(plain.LoadFile("x", 1, 1, 0), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(plain.SetFrame(0, 0), ERR_NOTFOUND);
}

TEST(ImageWrappers, AnswerTheirClassWords) {
  CVXPingPongImage pingPong;
  CVXReverseImage reverse;
  CVXRLEImage rle;
  EXPECT_STREQ(pingPong.GetClassId(), "CVXPingPongImage");
  EXPECT_STREQ(reverse.GetClassId(), "CVXReverseImage");
  EXPECT_EQ(pingPong.CastTo(CVXRemapImage::CLASS_ID), static_cast<CVXRemapImage*>(&pingPong));
  EXPECT_EQ(reverse.CastTo(CVXImage::CLASS_ID), static_cast<CVXImage*>(&reverse));
  EXPECT_EQ(rle.CastTo(CVXRemapImage::CLASS_ID), nullptr);
  EXPECT_EQ(rle.CastTo(CImage::CLASS_ID), static_cast<CImage*>(&rle));
  EXPECT_EQ(ObjectCast<CVXReverseImage>(&pingPong), nullptr);
  // Operations the family leaves out.
  EXPECT_EQ(rle.SetGrid(1, 1), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(rle.SetProperty(1, 1), ERR_NOTIMPLEMENTED);
  CStringFile file;
  EXPECT_EQ(pingPong.Write(file, EVXImageData::INLINE), ERR_NOTIMPLEMENTED);
  EXPECT_EQ(pingPong.Read(file, EVXImageData::INLINE), ERR_NOTIMPLEMENTED);
}

TEST_F(ImageFileTest, WrappersLoadTheirInnerImageAndCloneIt) {
  CVXPingPongImage image;
  // The loader adds ".bmp"; the inner bitmap stores (5 + 1) / 2 = 3 rows.
  EXPECT_EQ(image.LoadFile("missing", 1, 5, DRAW_NORMAL), ERR_FILENOTFOUND);
  // The rows given are the shown ones: 3 become (3 + 1) / 2 = 2 stored rows, which fits the sheet
  // and keeps the frames 5 pixels high.
  ASSERT_EQ(image.LoadFile("frames", 3, 3, DRAW_NORMAL), nullptr);
  ASSERT_TRUE(image.GetInner());
  EXPECT_EQ(image.GetInner()->GetRows(), 2);
  EXPECT_EQ(image.GetFrameRect(), (TRect{0, 0, 5, 4}));

  // Wrappers over RLE images clone deeply.
  auto sheet = MakeFrames();
  auto rle = std::make_unique<CVXRLEImage>();
  ASSERT_EQ(rle->BuildTiles(*sheet, 3, 2, ERLE2Kind::PIXELS), nullptr);
  rle->SetDrawMode(DRAW_NORMAL);
  CVXReverseImage reverse;
  reverse.SetInner(std::move(rle));
  (void)reverse.SetGrid(3, 2);
  ASSERT_EQ(reverse.SetFrame(2, 0), nullptr);
  std::unique_ptr<CVXImage> clone;
  ASSERT_EQ(reverse.Clone(clone), nullptr);
  ASSERT_TRUE(ObjectCast<CVXReverseImage>(clone.get()));
  CVXRemapImage& copy = *ObjectCast<CVXRemapImage>(clone.get());
  EXPECT_EQ(copy.GetRows(), 2);
  EXPECT_EQ(copy.GetColumn(), 2);
  ASSERT_TRUE(copy.GetInner());
  EXPECT_NE(copy.GetInner(), reverse.GetInner());
  auto a = MakeTarget(12, 12);
  auto b = MakeTarget(12, 12);
  reverse.DrawToBitmap(*a, 1, 1, nullptr);
  copy.DrawToBitmap(*b, 1, 1, nullptr);
  EXPECT_EQ(Pixels(*a), Pixels(*b));
  // Without this check, two drawings that both left the target untouched would pass as equal.
  EXPECT_NE(Pixels(*a), Pixels(*MakeTarget(12, 12)));
}

// The fuzzer's seed, put together by hand from the documented layout.
TEST(BitmapImageRecord, ReadsARecordBuiltByHand) {
  // This test runs without the fixture, so it has to prepare the converters itself.
  InitPixelConverters(g_PixelConverters);
  FILE* in = std::fopen((SourceDir() + "/fuzz/corpus/imgbmp/frames").c_str(), "rb");
  ASSERT_TRUE(in);
  char buffer[512];
  const size_t n = std::fread(buffer, 1, sizeof buffer, in);
  std::fclose(in);
  // The length is passed along because the record holds zero bytes, where a plain C string would
  // end. A seed longer than the 512-byte buffer would be cut.
  CStringFile file(std::string(buffer, n));
  CVXBmpImage image;
  ASSERT_EQ(image.Read(file, EVXImageData::INLINE), nullptr);
  EXPECT_EQ(image.GetColumns(), 2);
  EXPECT_EQ(image.GetFrameRect(), (TRect{0, 0, 1, 1}));
  // Rows are stored bottom-up; the key starts both.
  EXPECT_TRUE(image.IsTransparentAt(0, 0));
  EXPECT_FALSE(image.IsTransparentAt(1, 0));
  EXPECT_EQ(image.GetImage().GetBitmap()->GetPixel(1, 0), 5u);
}
