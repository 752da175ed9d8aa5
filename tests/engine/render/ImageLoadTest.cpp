#include "engine/render/ImageLoad.h"

#include <gtest/gtest.h>

#include "engine/render/CVXRLEImage.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMappedFile.h"
#include "zovm/gfx/Bmp.h"

using gfxtest::MakeBitmap;

namespace {

constexpr u16 LOAD_KEY = 0x7C1F;

class ImageLoadTest : public CurrentFolderTest {
 protected:
  void TearDown() override {
    RLEImagesShutdown();
    g_RLEStoreRead.reset();
    CurrentFolderTest::TearDown();
  }
  // A 15-bit sprite sheet of columns x rows 8 x 8 cells: a key border, a
  // block of colour in each cell.
  static void SaveSheet(const std::string& path, i32 columns, i32 rows, u16 tint) {
    auto b = MakeBitmap(static_cast<i16>(8 * columns), static_cast<i16>(8 * rows), PIXEL_555);
    gfxtest::Fill(*b, LOAD_KEY);
    for (i32 c = 0; c < columns; ++c) {
      for (i32 r = 0; r < rows; ++r) {
        for (i32 y = 1 + r; y < 7; ++y) {
          for (i32 x = 2; x < 7 - c; ++x) b->SetPixel(c * 8 + x, r * 8 + y, static_cast<u32>(tint + x * 33 + y));
        }
      }
    }
    ASSERT_EQ(SaveBmp(path.c_str(), b.get()), nullptr);
  }
  // Builds an RLE image from a sheet and writes it as an inline ".rle" file.
  static std::string SaveRle(const std::string& bmp, const std::string& rle, i32 columns, i32 rows) {
    CVXRLEImage image;
    EXPECT_EQ(image.LoadFile(bmp.c_str(), columns, rows, DRAW_NORMAL), nullptr);
    TFilePtr file = FileOpen(rle.c_str(), FILE_MODE_CREATE_ALWAYS);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(image.Write(*file, EVXImageData::INLINE), nullptr);
    file.reset();
    return gfxtest::ReadFileBytes(rle);
  }
  static std::string InlineBytes(const CVXImage& image) {
    std::vector<u8> buffer(1 << 16);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    EXPECT_EQ(image.Write(file, EVXImageData::INLINE), nullptr);
    return std::string(reinterpret_cast<const char*>(buffer.data()), file.GetPosition());
  }
  static const char* Kind(const std::unique_ptr<CVXImage>& image) { return image ? image->GetClassId() : "none"; }
};

}  // namespace

TEST_F(ImageLoadTest, NamesResolveInOrder) {
  SaveSheet("a.bmp", 1, 1, 0x100);
  SaveSheet("b.bmp", 2, 1, 0x200);
  SaveRle("b.bmp", "b.rle", 2, 1);
  SaveSheet("c.BMP", 1, 1, 0x300);
  SaveSheet("c.BMP.bmp", 1, 1, 0x300);
  struct Case {
    const char* name;
    const char* kind;
    TErrorId want;
  };
  const Case cases[] = {
      {"a.bmp", "CVXBmpImage", nullptr},  // the name itself
      {"a", "CVXBmpImage", nullptr},      // name + ".bmp"
      {"b", "CVXRLEImage", nullptr},      // name + ".rle" before name + ".bmp"
      {"b.rle", "CVXRLEImage", nullptr},  // the name itself
      {"c.BMP", "CVXBmpImage", nullptr},  // not taken as is: c.BMP.bmp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CVXImage> image;
    EXPECT_EQ(LoadImage(c.name, 1, 1, DRAW_NORMAL, image), c.want);
    EXPECT_STREQ(Kind(image), c.kind);
  }
  std::unique_ptr<CVXImage> missing;
  EXPECT_NE(LoadImage("nothing", 1, 1, DRAW_NORMAL, missing), nullptr);
  EXPECT_EQ(LoadImage(std::string(1016, 'x').c_str(), 1, 1, DRAW_NORMAL, missing), ERR_BADPARAMS);
}

TEST_F(ImageLoadTest, StreamsAreTakenByTheirMagic) {
  std::string bytes = "IMGBMPxxxx";
  struct Case {
    const char* name;
    std::string bytes;
    EVXImageData data;
    TErrorId want;
    bool madeImage;
  };
  const Case cases[] = {
      {"bitmap record in a side file", "IMGBMPxxxx", EVXImageData::SIDE_FILE, ERR_INVALIDFORMAT, false},
      {"unknown magic", "IMGXYZxxxx", EVXImageData::INLINE, ERR_WHATAMESS, true},
      {"short magic", "IMG", EVXImageData::INLINE, ERR_WHATAMESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = c.bytes;
    CBufFile file(b.data(), static_cast<u32>(b.size()));
    std::unique_ptr<CVXImage> image = std::make_unique<CVXBmpImage>();
    EXPECT_EQ(CreateImageFromStream(file, image, c.data), c.want);
    EXPECT_EQ(image != nullptr, c.madeImage);  // untouched for a magic it does not know
  }
  // A record that fails inside still hands out the partly read image.
  std::string broken = "IMGRLE\x00\x00";
  CBufFile file(broken.data(), static_cast<u32>(broken.size()));
  std::unique_ptr<CVXImage> image;
  EXPECT_NE(CreateImageFromStream(file, image, EVXImageData::INLINE), nullptr);
  EXPECT_STREQ(Kind(image), "CVXRLEImage");
}

TEST_F(ImageLoadTest, ConversionWritesSideFilesThatReadAsTheInlineImages) {
  ASSERT_EQ(FileMakeDir("", "Units"), nullptr);
  ASSERT_EQ(FileMakeDir("Units", "Gaul"), nullptr);
  ASSERT_EQ(FileMakeDir("", "Visuals"), nullptr);
  SaveSheet("Units/Gaul/walk.bmp", 3, 2, 0x400);
  SaveSheet("Visuals/fx.bmp", 1, 1, 0x500);
  const std::string walk = SaveRle("Units/Gaul/walk.bmp", "Units/Gaul/walk.rle", 3, 2);
  const std::string fx = SaveRle("Visuals/fx.bmp", "Visuals/fx.rle", 1, 1);
  // A ".rle" file with a bitmap record is traced and left alone.
  {
    CVXBmpImage bmp;
    ASSERT_EQ(bmp.LoadFile("Visuals/fx.bmp", 1, 1, DRAW_NORMAL), nullptr);
    TFilePtr file = FileOpen("Units/odd.rle", FILE_MODE_CREATE_ALWAYS);
    ASSERT_EQ(bmp.Write(*file, EVXImageData::INLINE), nullptr);
  }
  ASSERT_EQ(ConvertImagesToRLE("rle.mmp"), nullptr);
  EXPECT_TRUE(FileExists("Units/Gaul/walk.rle.mmp"));
  EXPECT_TRUE(FileExists("Visuals/fx.rle.mmp"));
  EXPECT_FALSE(FileExists("Units/odd.rle.mmp"));

  RLEImagesInit("rle.mmp");
  ASSERT_NE(g_RLEStoreRead, nullptr);
  // Conversion refuses to rewrite the store its images are mapped from.
  EXPECT_EQ(ConvertImagesToRLE("rle.mmp"), ERR_BADPARAMS);
  // Only the side file is left: the name still finds it through the store.
  ASSERT_EQ(FileDelete("Units/Gaul/walk.rle"), nullptr);
  for (const auto& [name, inlineBytes] : {std::pair{"Units/Gaul/walk", walk}, std::pair{"Visuals/fx", fx}}) {
    SCOPED_TRACE(name);
    std::unique_ptr<CVXImage> image;
    ASSERT_EQ(LoadImage(name, 1, 1, DRAW_NORMAL, image), nullptr);
    ASSERT_STREQ(Kind(image), "CVXRLEImage");
    EXPECT_EQ(InlineBytes(*image), inlineBytes);
  }
  std::unique_ptr<CVXImage> image;
  EXPECT_EQ(LoadRLEImageFile("a.rl", image), ERR_FILENOTFOUND);  // 4 characters with the store open
  gfxtest::WriteFileBytes("x.rle", fx);
  EXPECT_EQ(LoadRLEImageFile("x.rle", image), nullptr);  // 5 characters: read inline, no side file

  // Without the store the side file alone is not found: the BMP is loaded.
  g_RLEStoreRead.reset();
  ASSERT_EQ(LoadImage("Units/Gaul/walk", 3, 2, DRAW_NORMAL, image), nullptr);
  EXPECT_STREQ(Kind(image), "CVXBmpImage");
}

TEST(BitmapKeyColours, ApplyAndFill) {
  auto target = MakeBitmap(3, 1, PIXEL_24), mask = MakeBitmap(3, 1, PIXEL_24);
  const u32 a = 0xFF00FF, b = 0x00FF00, other = 0x123456;
  for (i32 x = 0; x < 3; ++x) target->SetPixel(x, 0, other);
  mask->SetPixel(0, 0, a), mask->SetPixel(1, 0, b), mask->SetPixel(2, 0, other);
  ASSERT_EQ(BitmapApplyKeyColour(*target, *mask, a, b), nullptr);
  EXPECT_EQ(target->GetPixel(0, 0), a);
  EXPECT_EQ(target->GetPixel(1, 0), a);
  EXPECT_EQ(target->GetPixel(2, 0), other);
  ASSERT_EQ(BitmapFillOtherColours(*mask, a, b), nullptr);
  EXPECT_EQ(mask->GetPixel(0, 0), a);
  EXPECT_EQ(mask->GetPixel(1, 0), b);
  EXPECT_EQ(mask->GetPixel(2, 0), a);
  auto small = MakeBitmap(2, 1, PIXEL_24), pal15 = MakeBitmap(3, 1, PIXEL_555);
  EXPECT_EQ(BitmapApplyKeyColour(*target, *small, a, b), ERR_BADPARAMS);
  EXPECT_EQ(BitmapApplyKeyColour(*pal15, *mask, a, b), ERR_BADPARAMS);
  EXPECT_EQ(BitmapFillOtherColours(*pal15, a, b), ERR_BADPARAMS);
}
