/*
 * Checks the bitmap cache against real files in a temporary directory: a bitmap is saved, then
 * fetched by path, released and purged. The cache is shared between tests, so both purge it first
 * and compare entry counts with a baseline instead of with zero. References are counted, and an
 * entry stays at count 0 until a purge or a sweep removes it.
 */
#include "zovm/gfx/BitmapCache.h"

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/gfx/Bmp.h"

TEST_F(FileSystemTest, BitmapCacheSharesOneBitmapPerName) {
  TempDir dir;
  BitmapCachePurge();
  const u32 before = BitmapCacheCount();
  auto bitmap = gfxtest::MakeBitmap(3, 2, PIXEL_555);
  gfxtest::Fill(*bitmap, 0x1234);
  const std::string path = dir / "one.bmp";
  ASSERT_EQ(SaveBmp(path.c_str(), bitmap.get()), nullptr);

  TErrorId error = nullptr;
  CCachedBitmap* first = BitmapCacheGet(path.c_str(), &error);
  ASSERT_NE(first, nullptr) << error;
  // Loaded once: the second request does not need the file any more.
  ASSERT_EQ(FileDelete(path.c_str()), nullptr);
  CCachedBitmap* second = BitmapCacheGet(path.c_str(), &error);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetRefCount(), 2u);
  // Rectangle edges are inclusive, so a 3 x 2 bitmap ends at right 2, bottom 1.
  EXPECT_EQ(first->GetRect(), (TWinRect{0, 0, 2, 1}));
  EXPECT_EQ(first->GetBitmap()->GetPixel(2, 1), 0x1234u);

  BitmapCacheRelease(first);
  BitmapCacheRelease(first);
  EXPECT_EQ(BitmapCacheCount(), before + 1);  // kept at count 0 until a sweep
  // The file is gone by now, so this get can succeed just from the entry kept at count 0.
  EXPECT_EQ(BitmapCacheGet(path.c_str(), nullptr), first);
  BitmapCacheRelease(first);
  BitmapCachePurge();
  EXPECT_EQ(BitmapCacheCount(), before);
  EXPECT_EQ(BitmapCacheGet(path.c_str(), &error), nullptr);
  EXPECT_NE(error, nullptr);
  EXPECT_EQ(BitmapCacheGet("", &error), nullptr);
  EXPECT_EQ(error, ERR_FILENOTFOUND);
  BitmapCacheRelease(nullptr);
}

TEST_F(FileSystemTest, BitmapCacheSweepsAfterTwoHundredReleases) {
  TempDir dir;
  auto bitmap = gfxtest::MakeBitmap(1, 1, PIXEL_555);
  const std::string path = dir / "swept.bmp";
  ASSERT_EQ(SaveBmp(path.c_str(), bitmap.get()), nullptr);
  BitmapCachePurge();
  const u32 before = BitmapCacheCount();
  // Each get and release brings the count to 0 once; within 201 of them a
  // sweep must come and free the entry.
  int cycles = 0;
  for (; cycles < 202; ++cycles) {
    CCachedBitmap* entry = BitmapCacheGet(path.c_str(), nullptr);
    ASSERT_NE(entry, nullptr);
    BitmapCacheRelease(entry);
    if (BitmapCacheCount() == before) break;
  }
  // A sweep seen in pass 201 leaves cycles at 200; a later one, or none, leaves 201 or 202 and
  // fails.
  EXPECT_LE(cycles, 200);
}
