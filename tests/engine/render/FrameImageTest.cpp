/*
 * These tests write small BMP frames into a folder "f" under a fresh current folder, then check
 * how numbered frames are found and joined into one sheet. Names run as prefix, row set number,
 * "x" and a four-digit frame number. The fixture makes the folder before a test body saves into
 * it.
 */
#include "engine/render/FrameImage.h"

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/gfx/Bmp.h"

using gfxtest::MakeBitmap;

namespace {

class FrameImageTest : public CurrentFolderTest {
 protected:
  // A w x h 24-bit frame filled with one colour.
  void Frame(const std::string& name, u32 colour, i16 w = 4, i16 h = 3, TPixelType type = PIXEL_24) {
    auto b = MakeBitmap(w, h, type);
    gfxtest::Fill(*b, colour);
    ASSERT_EQ(SaveBmp(("f/" + name).c_str(), b.get()), nullptr);
  }
  void SetUp() override {
    CurrentFolderTest::SetUp();
    ASSERT_EQ(FileMakeDir("", "f"), nullptr);
  }
};

}  // namespace

TEST_F(FrameImageTest, RowSetsKeepOnlyFramesEveryRowHas) {
  Frame("walk1x0000.bmp", 0x010101);
  Frame("walk1x0001.bmp", 0x020202);
  Frame("walk2x0000.bmp", 0x030303);
  EXPECT_EQ(FindFramePrefix("f"), "walk");
  int rows = 0, frames = 0;
  std::vector<int> numbers;
  // Frame 1 exists in row set 1 alone, so it is dropped and only frame 0 remains.
  ScanFrameSequence(rows, frames, numbers, "f", "walk");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(numbers, std::vector<int>{0});
}

TEST_F(FrameImageTest, SheetHasAColumnPerRowSetAndARowPerFrame) {
  Frame("Run Fast1x0007.bmp", 0x111111);
  Frame("run fast1x0003.bmp", 0x222222);
  Frame("Run Fast2x0003.bmp", 0x333333);
  Frame("Run Fast2x0007.bmp", 0x444444);
  std::string prefix;
  int rows = 0, frames = 0;
  // The empty prefix is filled in by the load. Name case is ignored, and frames go by number: two
  // 4-wide columns by two 3-high rows give 8 x 6.
  auto sheet = LoadFrameImage(rows, frames, "f", prefix);
  EXPECT_EQ(prefix, "Run Fast");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(frames, 2);
  ASSERT_EQ(sheet->GetWidth(), 8);
  ASSERT_EQ(sheet->GetHeight(), 6);
  EXPECT_EQ(sheet->GetPixel(0, 0), 0x222222u);  // row set 1, frame 3 first
  EXPECT_EQ(sheet->GetPixel(3, 5), 0x111111u);
  EXPECT_EQ(sheet->GetPixel(4, 2), 0x333333u);
  EXPECT_EQ(sheet->GetPixel(7, 3), 0x444444u);
}

TEST_F(FrameImageTest, FramesOfAnotherSizeOrDepthFail) {
  Frame("a1x0000.bmp", 1);
  Frame("a1x0001.bmp", 2, 5, 3);
  Frame("b1x0000.bmp", 1);
  Frame("b1x0001.bmp", 2, 4, 3, PIXEL_555);
  // Prefix "a" mixes widths 4 and 5, "b" mixes 24 and 15 bits, and "none" matches no file.
  for (const char* p : {"a", "b", "none"}) {
    SCOPED_TRACE(p);
    std::string prefix = p;
    int rows = 0, frames = 0;
    EXPECT_EQ(LoadFrameImage(rows, frames, "f", prefix), nullptr);
  }
}
