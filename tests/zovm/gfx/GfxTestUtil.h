#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "tests/support/BuildPaths.h"

// Helpers shared by the graphics tests.
//
// Golden pictures live in tests/fixtures/gfx/<name>.txt as one text row per
// pixel row, one character per pixel (the legend of each test maps pixel
// values to characters). Run a test binary with ZV_UPDATE_GOLDEN=1 to rewrite
// the files from the current output; review the diff before keeping it.

namespace gfxtest {

inline std::string FixturePath(const std::string& name) { return FixtureDir() + "/gfx/" + name; }

inline bool UpdatingGolden() { return std::getenv("ZV_UPDATE_GOLDEN") != nullptr; }

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Compares bytes with the fixture file (or rewrites it when updating).
inline void ExpectGoldenFile(const std::string& name, const std::string& bytes) {
  const std::string path = FixturePath(name);
  if (UpdatingGolden()) {
    WriteFileBytes(path, bytes);
    return;
  }
  const std::string want = ReadFileBytes(path);
  EXPECT_FALSE(want.empty()) << "missing golden file " << path;
  EXPECT_EQ(bytes, want) << "golden file " << path;
}

// A bitmap made with Create; the test fails when creation fails.
inline std::unique_ptr<CBitmap> MakeBitmap(i16 width, i16 height, TPixelType type, TRowOrder order = ROW_TOP_DOWN,
                                           std::unique_ptr<CPalette> palette = nullptr) {
  auto bitmap = std::make_unique<CBitmap>();
  EXPECT_EQ(bitmap->Create(width, height, type, std::move(palette), order, 0), nullptr);
  return bitmap;
}

inline void Fill(CBitmap& bitmap, u32 value) {
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    for (int x = 0; x < bitmap.GetWidth(); ++x) bitmap.SetPixel(x, y, value);
  }
}

// A palette of the given entries (0x00RRGGBB).
inline std::unique_ptr<CPalette> MakePalette(const std::vector<u32>& entries) {
  auto palette = std::make_unique<CPalette>();
  EXPECT_EQ(palette->SetSize(static_cast<u32>(entries.size())), nullptr);
  for (u32 i = 0; i < entries.size(); ++i) EXPECT_EQ(palette->SetEntry(i, entries[i]), nullptr);
  return palette;
}

// The picture as text: legend characters per pixel value, '?' for others.
inline std::string Render(const CBitmap& bitmap, const std::map<u32, char>& legend) {
  std::string text;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      auto it = legend.find(bitmap.GetPixel(x, y));
      text += it == legend.end() ? '?' : it->second;
    }
    text += '\n';
  }
  return text;
}

inline void ExpectGoldenPicture(const std::string& name, const CBitmap& bitmap, const std::map<u32, char>& legend) {
  ExpectGoldenFile(name + ".txt", Render(bitmap, legend));
}

}  // namespace gfxtest
