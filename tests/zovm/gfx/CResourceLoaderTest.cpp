// The typed loader: the class chosen by type and magic, image values, saving
// by resource name, releasing; and the cache over it serving images and fonts.
#include "zovm/gfx/CResourceLoader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/CSFont.h"

namespace {

// A run-length font file: height 1, one glyph 'a' of one ink pixel.
std::string SFontFile() {
  // The bytes must match what Save writes for this font, because
  // SavesUnderTheFileOfTheResourceName compares the whole file.
  fonttest::Bytes out = {'S', 'F', 'N', 'T'};
  TFontHeader header;
  header.SetHeight(1);
  header.SetMaxWidth(2);
  header.SetWidth('a', 2);
  out.insert(out.end(), header.bytes, header.bytes + TFontHeader::SIZE);
  out.resize(out.size() + 512, 0);
  // Counts the two data bytes pushed after it.
  fonttest::AddU32(out, 2);
  out.push_back(1);
  out.push_back(0x01);
  return std::string(out.begin(), out.end());
}

std::string AbcfFile() {
  fonttest::TAbcfSpec spec;
  // The advance is 0 + 2 + 1 = 3, the width FontMeasureText gives below; the box's inclusive
  // corners hold 2 x 1 pixels, one run of 2.
  spec.ranges.push_back({{fonttest::TTestGlyph{'?', 0, 2, 1, {0, 0, 1, 0}, fonttest::Runs(7, 2)}}, {}});
  const fonttest::Bytes bytes = fonttest::BuildAbcf(spec);
  return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<CBitmap> SmallBitmap(u32 value) {
  auto bitmap = gfxtest::MakeBitmap(3, 2, PIXEL_555);
  gfxtest::Fill(*bitmap, value);
  return bitmap;
}

class CResourceLoaderTest : public FileSystemTest {
 protected:
  void SetUp() override {
    // An override replaces the base setup, so it has to be called by hand, here before the files
    // are written.
    FileSystemTest::SetUp();
    // The temporary bitmap lives until the end of the full expression, long enough for SaveBmp to
    // write it.
    ASSERT_EQ(SaveBmp(Path("tile.bmp").c_str(), SmallBitmap(0x1234).get()), nullptr);
    dir.Write("runs.bmp", SFontFile());  // the magic decides, not the extension
    dir.Write("font.abcf", AbcfFile());
    dir.Write("broken.abcf", "ABCF and not much more");
    dir.Write("menu.ini", "[Menu]\nTitle=Start\n");
  }
  std::string Path(const char* name) const { return dir / name; }

  TempDir dir;
  CResourceLoader loader;
};

TEST_F(CResourceLoaderTest, MakesTheClassOfTheTypeAndTheMagic) {
  void* out = nullptr;
  ASSERT_EQ(loader.Load(RESOURCE_FONT, Path("runs.bmp").c_str(), &out, RESOURCE_EXTRA_NONE), nullptr);
  // Load hands back a void pointer, so the cast must name the class that goes with the resource
  // type: CFont here, CGlyphFont for RESOURCE_AAFONT.
  auto* font = static_cast<CFont*>(out);
  EXPECT_EQ(font->GetClassId(), CSFont::CLASS_ID);
  EXPECT_EQ(font->GetCharWidth('a'), 2);
  // Release gets the type number used for Load and the pointer's address, because it sets the
  // pointer to null.
  EXPECT_EQ(loader.Release(RESOURCE_FONT, &out), nullptr);
  EXPECT_EQ(out, nullptr);

  // Not "SFNT": a bitmap font, which this file is not.
  EXPECT_NE(loader.Load(RESOURCE_FONT, Path("menu.ini").c_str(), &out, 0), nullptr);
  // A failed load leaves null, not a half-read font.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(loader.Load(RESOURCE_FONT, Path("nothing.fnt").c_str(), &out, 0), ERR_BADPARAMS);

  ASSERT_EQ(loader.Load(RESOURCE_AAFONT, Path("font.abcf").c_str(), &out, 0), nullptr);
  EXPECT_EQ(FontMeasureText(static_cast<CGlyphFont*>(out), "?", -1), 3);
  EXPECT_EQ(loader.Release(RESOURCE_AAFONT, &out), nullptr);
  EXPECT_EQ(loader.Load(RESOURCE_AAFONT, Path("broken.abcf").c_str(), &out, 0), ERR_UNKNOWN);

  ASSERT_EQ(loader.Load(RESOURCE_BMP, Path("tile.bmp").c_str(), &out, 0), nullptr);
  EXPECT_EQ(static_cast<CBitmap*>(out)->GetPixel(2, 1), 0x1234u);
  EXPECT_EQ(loader.Release(RESOURCE_BMP, &out), nullptr);

  // An image value: the file name before the first comma or semicolon.
  ASSERT_EQ(loader.Load(RESOURCE_IMAGE_VALUE, (Path("tile.bmp") + ",10,20").c_str(), &out, 0), nullptr);
  // The ",10,20" is not taken as part of the path, so what was loaded is the tile, 3 pixels wide.
  EXPECT_EQ(static_cast<CBitmap*>(out)->GetWidth(), 3);
  EXPECT_EQ(loader.Release(RESOURCE_IMAGE_VALUE, &out), nullptr);

  ASSERT_EQ(loader.Load(RESOURCE_INI, Path("menu.ini").c_str(), &out, 0), nullptr);
  EXPECT_STREQ(static_cast<CHashIni*>(out)->GetString("Menu", "Title"), "Start");
  EXPECT_EQ(loader.Release(RESOURCE_INI, &out), nullptr);
  // A missing INI file is an empty INI.
  ASSERT_EQ(loader.Load(RESOURCE_INI, Path("none.ini").c_str(), &out, 0), nullptr);
  EXPECT_EQ(loader.Release(RESOURCE_INI, &out), nullptr);

  EXPECT_EQ(loader.Load(RESOURCE_BMP, nullptr, &out, 0), ERR_BADPARAMS);
  EXPECT_EQ(loader.Load(RESOURCE_BMP, "x", nullptr, 0), ERR_BADPARAMS);
  // An unknown type is no error for Load, which leaves null, but Release refuses it.
  EXPECT_EQ(loader.Load(77, "x", &out, 0), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(loader.Release(77, &out), ERR_BADPARAMS);
  EXPECT_EQ(loader.Save(RESOURCE_BMP, "x", nullptr, 0), ERR_BADPARAMS);
}

TEST_F(CResourceLoaderTest, SavesUnderTheFileOfTheResourceName) {
  void* out = nullptr;
  ASSERT_EQ(loader.Load(RESOURCE_FONT, Path("runs.bmp").c_str(), &out, 0), nullptr);
  // "file:" names save to their directory and file; the fragment is cut off.
  const std::string name = "file:" + Path("saved.fnt") + "#part";
  ASSERT_EQ(loader.Save(RESOURCE_FONT, name.c_str(), out, 0), nullptr);
  // The same bytes under saved.fnt show that neither the "file:" prefix nor "#part" got into the
  // file name.
  EXPECT_EQ(dir.Read("saved.fnt"), SFontFile());
  EXPECT_EQ(loader.Release(RESOURCE_FONT, &out), nullptr);
}

TEST_F(CResourceLoaderTest, TheCacheServesImagesAndFontsThroughOnePath) {
  TResourceCacheScope scope;
  CRL* cache = g_ResourceCache;
  // The scope puts its cache into the global pointer, so loads through g_ResourceCache and lock
  // counts from GetCache concern the same object.
  ASSERT_EQ(cache, &scope.GetCache());
  void* bitmap1 = nullptr;
  void* bitmap2 = nullptr;
  void* font1 = nullptr;
  void* font2 = nullptr;
  ASSERT_EQ(cache->Load(RESOURCE_BMP, Path("tile.bmp").c_str(), &bitmap1, RESOURCE_EXTRA_NONE), nullptr);
  ASSERT_EQ(cache->Load(RESOURCE_AAFONT, Path("font.abcf").c_str(), &font1, RESOURCE_EXTRA_NONE), nullptr);
  ASSERT_EQ(cache->Load(RESOURCE_BMP, Path("tile.bmp").c_str(), &bitmap2, RESOURCE_EXTRA_NONE), nullptr);
  ASSERT_EQ(cache->Load(RESOURCE_AAFONT, Path("font.abcf").c_str(), &font2, RESOURCE_EXTRA_NONE), nullptr);
  // A second load of the same name returns the first object and adds a lock, so two releases are
  // due for it.
  EXPECT_EQ(bitmap1, bitmap2);
  EXPECT_EQ(font1, font2);
  EXPECT_EQ(scope.GetCache().GetLockCount(RESOURCE_BMP, bitmap1), 2);
  EXPECT_EQ(scope.GetCache().GetLockCount(RESOURCE_AAFONT, font1), 2);

  // The file changes through the cache while held: the holder keeps its
  // picture, the next load reads the new file.
  auto changed = SmallBitmap(0x4321);
  // Saving must not write into the held object, since bitmap1 and bitmap2 still point to it. The
  // name is tied to new contents instead, which is why the next load gives a different pointer.
  ASSERT_EQ(cache->Save(RESOURCE_BMP, Path("tile.bmp").c_str(), changed.get(), RESOURCE_EXTRA_NONE), nullptr);
  EXPECT_EQ(static_cast<CBitmap*>(bitmap1)->GetPixel(0, 0), 0x1234u);
  void* reloaded = nullptr;
  ASSERT_EQ(cache->Load(RESOURCE_BMP, Path("tile.bmp").c_str(), &reloaded, RESOURCE_EXTRA_NONE), nullptr);
  EXPECT_NE(reloaded, bitmap1);
  EXPECT_EQ(static_cast<CBitmap*>(reloaded)->GetPixel(0, 0), 0x4321u);

  // Five loads need five releases, with the type used for loading. Two different pictures are
  // released, yet the total below counts one, so only one of them stays for reuse.
  for (void** p : {&bitmap1, &bitmap2, &font1, &font2, &reloaded}) {
    const u32 type = (p == &font1 || p == &font2) ? RESOURCE_AAFONT : RESOURCE_BMP;
    EXPECT_EQ(cache->Release(type, p), nullptr);
    EXPECT_EQ(*p, nullptr);
  }
  // Released fonts and pictures stay for reuse within the budget:
  // 65,536 for the font, the pixels + 26 for the picture.
  EXPECT_EQ(scope.GetCache().GetCachedTotal(), 65536u + SmallBitmap(0)->GetSize() + 26);
}

TEST(ResourceInfo, SizesByType) {
  u32 size = 0;
  // Starts at 9 so that the 0 expected below proves the call wrote it.
  u16 flags = 9;
  auto bitmap = SmallBitmap(0);
  EXPECT_EQ(ResourceInfo(RESOURCE_BMP, bitmap.get(), &size, &flags), 1);
  EXPECT_EQ(size, bitmap->GetSize() + 26);
  EXPECT_EQ(flags, 0);
  CSFont font;
  TFontHeader header;
  header.SetHeight(10);
  header.SetMaxWidth(8);
  header.SetGlyphCount(3);
  ASSERT_EQ(font.SetGlyphData(nullptr, header), nullptr);
  EXPECT_EQ(ResourceInfo(RESOURCE_FONT, &font, &size, &flags), 1);
  // Worked out from the header alone, as the font has no glyph data: height 10 * width 8 * 3
  // glyphs = 240, plus 566 gives 806.
  EXPECT_EQ(size, 10u * 8 * 3 + 566);
  // Type 1 is answered even without an object: null goes in, and the result is still 1, with the
  // unlocked flag.
  EXPECT_EQ(ResourceInfo(1, nullptr, &size, &flags), 1);
  EXPECT_EQ(flags, RL_UNLOCKED);
  // An INI gives 0 where the types above give 1, so a caller has to look at the result before
  // using size and flags.
  EXPECT_EQ(ResourceInfo(RESOURCE_INI, nullptr, &size, &flags), 0);
}

}  // namespace
