#pragma once

// INI dialog files for the tests: an INI file read from text, and a folder
// with the resource cache where tests write dialog files, strips and fonts.

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/TextTestSupport.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"

// An INI file read from text.
struct TIniText {
  explicit TIniText(const std::string& text) : ini(100, 1000) {
    std::string copy = text;
    CBufFile file(copy.data(), static_cast<u32>(copy.size()));
    TErrorId err = ini.Read(&file);
    EXPECT_EQ(err, nullptr);
  }
  CHashIni ini;
};

// A current folder of its own with the resource cache over it.
class CIniFilesTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    cache = std::make_unique<TResourceCacheScope>();
  }
  void TearDown() override {
    cache.reset();
    CurrentFolderTest::TearDown();
  }

  static void WriteText(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // A 5-5-5 strip of frames frames of width x height with rows rows; each
  // frame a colour of its own, pixel (0, 0) magenta.
  static void WriteStrip(const char* path, i32 frames, i32 width, i32 height, i32 rows) {
    CBitmap strip;
    ASSERT_EQ(strip.Create(static_cast<i16>(frames * width), static_cast<i16>(height * rows), PIXEL_555, nullptr,
                           ROW_TOP_DOWN, 0),
              nullptr);
    CMemoryDC dc(&strip);
    for (i32 f = 0; f < frames; ++f) {
      const TWinRect cell{static_cast<i16>(f * width), 0, static_cast<i16>(f * width + width - 1),
                          static_cast<i16>(height * rows - 1)};
      dc.FillRect(cell, Pixel555(static_cast<u8>(40 * f), 200, 80));
    }
    dc.FillRect(TWinRect{0, 0, 0, 0}, Pixel555(255, 0, 255));
    ASSERT_EQ(SaveBmp(path, &strip), nullptr);
  }
  // The monospaced test font as an ABCF file.
  static void WriteFont(const char* path) {
    const fonttest::Bytes bytes = MonoFontBytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::unique_ptr<TResourceCacheScope> cache;
};
