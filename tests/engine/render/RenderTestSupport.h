#pragma once

// Helpers of the render tests: bitmaps made in memory, a growable file in
// memory, and per-pixel references of the blends.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zovm/file/CFile.h"
#include "zovm/gfx/CBitmap.h"

namespace render_test {

// A file over a string that grows as it is written.
class CStringFile : public CFile {
 public:
  explicit CStringFile(std::string initial = "") : bytes(std::move(initial)) { openFlag = 1; }

  TErrorId Read(void* buffer, u32 length, u32* done) override {
    const u32 left = position < bytes.size() ? static_cast<u32>(bytes.size()) - position : 0;
    const u32 n = length < left ? length : left;
    bytes.copy(static_cast<char*>(buffer), n, position);
    position += n;
    if (done) *done = n;
    return n < length ? ERR_EOF : nullptr;
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    if (bytes.size() < position + length) bytes.resize(position + length);
    bytes.replace(position, length, static_cast<const char*>(buffer), length);
    position += length;
    if (done) *done = length;
    return nullptr;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    const i64 base = origin == 0 ? 0 : origin == 1 ? i64{position} : static_cast<i64>(bytes.size());
    if (base + offset < 0) return ERR_SEEKFAIL;
    position = static_cast<u32>(base + offset);
    return nullptr;
  }
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }

  std::string bytes;
  u32 position = 0;
};

inline std::unique_ptr<CBitmap> MakeBitmap(i32 width, i32 height, TPixelType type, TRowOrder order = ROW_TOP_DOWN) {
  auto bitmap = std::make_unique<CBitmap>();
  EXPECT_EQ(bitmap->Create(static_cast<i16>(width), static_cast<i16>(height), type, nullptr, order, 0), nullptr);
  return bitmap;
}

// A target with a different value in every pixel.
inline std::unique_ptr<CBitmap> MakeTarget(i32 width, i32 height, TRowOrder order = ROW_BOTTOM_UP) {
  auto target = MakeBitmap(width, height, PIXEL_555, order);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) target->SetPixel(x, y, static_cast<u32>(x * 977 + y * 131 + 7) & 0x7FFF);
  }
  return target;
}

inline std::string Pixels(const CBitmap& bitmap) {
  std::string out;
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) out += std::to_string(bitmap.GetPixel(x, y)) + ",";
    out += "\n";
  }
  return out;
}

// The three 5-bit channels of two 5-5-5 pixels put through f(s, d).
template <class F>
u16 PerChannel(u32 source, u32 target, F f) {
  u32 out = 0;
  for (i32 shift : {0, 5, 10}) {
    const i32 s = (source >> shift) & 31;
    const i32 d = (target >> shift) & 31;
    out |= static_cast<u32>(f(s, d) & 31) << shift;
  }
  return static_cast<u16>(out);
}

}  // namespace render_test
