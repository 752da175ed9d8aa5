/*
 * Tests palettes and bitmaps as objects in memory: entry access, nearest-colour search and the
 * tables derived from a palette, then bitmap geometry, pixel access, row order, conversion and
 * copying. Pixels and tables are held as memory handles, so the tests lock them with TMemLock
 * before looking at raw bytes. Where a result can be reached in two ways, such as with and without
 * cell lists or in both row orders, the same expectations run over both.
 */
#include "zovm/gfx/CBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/base/CHandlePool.h"
#include "zovm/base/ScopedMemory.h"

using gfxtest::MakeBitmap;
using gfxtest::MakePalette;

namespace {

// The channels go in as blue, green, red, the order FindNearest expects, while palette entries are
// written 0xRRGGBB.
u32 Nearest(CPalette& palette, u8 blue, u8 green, u8 red) {
  const u8 colour[3] = {blue, green, red};
  // No test palette has an index 999, so a search that stores nothing is noticed.
  u32 index = 999;
  EXPECT_EQ(palette.FindNearest(colour, &index), nullptr);
  return index;
}

std::string BitmapBytes(const CBitmap& bitmap) {
  TMemLock lock(bitmap.GetPixels());
  // A bitmap without pixels cannot be locked and yields an empty string.
  return lock ? std::string(reinterpret_cast<const char*>(lock.Get()), bitmap.GetSize()) : std::string();
}

}  // namespace

TEST(CPalette, EntriesAndErrors) {
  CPalette palette;
  u32 entry = 0;
  EXPECT_EQ(palette.GetEntry(0, &entry), ERR_PALBIGINDEX);
  ASSERT_EQ(palette.SetSize(4), nullptr);
  EXPECT_EQ(palette.SetEntry(3, 0x00123456), nullptr);
  EXPECT_EQ(palette.GetEntry(3, &entry), nullptr);
  EXPECT_EQ(entry, 0x00123456u);
  EXPECT_EQ(palette.SetEntry(4, 1), ERR_PALBIGINDEX);
  EXPECT_EQ(palette.GetEntry(4, &entry), ERR_PALBIGINDEX);
  // A count whose block cannot exist: the count stays, the entries do not.
  EXPECT_EQ(palette.SetSize(0x40000000), ERR_PALNOMEM);
  EXPECT_EQ(palette.GetCount(), 0x40000000u);
  // Index 1 is below the stored count and passes the range check; the missing entry block is what
  // gives ERR_UNKNOWN here. 0x40000000 entries of 4 bytes come to 2^32 bytes, which a 32-bit size
  // cannot hold.
  EXPECT_EQ(palette.GetEntry(1, &entry), ERR_UNKNOWN);
}

TEST(CPalette, SetSizeKeepsOrDropsDerivedTables) {
  auto palette = MakePalette({0x000000, 0xFFFFFF, 0xFF0000});
  ASSERT_EQ(palette->BuildCellLists(), nullptr);
  ASSERT_EQ(palette->BuildInverseTable(), nullptr);
  ASSERT_EQ(palette->Build555Table(), nullptr);
  ASSERT_EQ(palette->Build565Table(), nullptr);
  // Setting the count it already has changes nothing, so entries and derived tables survive.
  ASSERT_EQ(palette->SetSize(3), nullptr);
  u32 entry = 0;
  EXPECT_EQ(palette->GetEntry(2, &entry), nullptr);
  EXPECT_EQ(entry, 0xFF0000u);
  EXPECT_NE(palette->GetCellLists(), 0u);
  EXPECT_NE(palette->GetInverseTable(), 0u);
  EXPECT_NE(palette->Get555Table(), 0u);
  EXPECT_NE(palette->Get565Table(), 0u);
  // A different count drops all four tables, since they were computed from the old set of entries.
  // They must be built again before use.
  ASSERT_EQ(palette->SetSize(5), nullptr);
  EXPECT_EQ(palette->GetCellLists(), 0u);
  EXPECT_EQ(palette->GetInverseTable(), 0u);
  EXPECT_EQ(palette->Get555Table(), 0u);
  EXPECT_EQ(palette->Get565Table(), 0u);
}

TEST(CPalette, CopyTakesEntriesButNoTables) {
  auto palette = MakePalette({0x010203, 0x040506});
  ASSERT_EQ(palette->BuildInverseTable(), nullptr);
  CPalette copy(*palette);
  EXPECT_EQ(copy.GetCount(), 2u);
  u32 entry = 0;
  EXPECT_EQ(copy.GetEntry(1, &entry), nullptr);
  EXPECT_EQ(entry, 0x040506u);
  // The copy starts without tables even though its source had one, so it has to build its own.
  EXPECT_EQ(copy.GetInverseTable(), 0u);
}

TEST(CPalette, FindNearestFirstOfEqualsWinsWithAndWithoutCellLists) {
  // Entries 1 and 2 are both 16 away from the first probe; 0 is far.
  auto palette = MakePalette({0x000000, 0x008070, 0x008090});
  // The first round has no lists to use; the second builds them and must give the same answers,
  // ties included.
  for (bool lists : {false, true}) {
    SCOPED_TRACE(lists ? "cell lists" : "plain scan");
    if (lists) {
      ASSERT_EQ(palette->BuildCellLists(), nullptr);
    }
    EXPECT_EQ(Nearest(*palette, 0x80, 0x80, 0x00), 1u);
    // With blue at 0x88 entry 1 is 24 away and entry 2 only 8, so distance decides before position
    // does.
    EXPECT_EQ(Nearest(*palette, 0x88, 0x80, 0x00), 2u);
    EXPECT_EQ(Nearest(*palette, 0x00, 0x00, 0x00), 0u);
  }
  auto tie = MakePalette({0x000010, 0x000030});
  // Blue 0x20 lies 16 from both 0x10 and 0x30, and the lower index wins.
  EXPECT_EQ(Nearest(*tie, 0x20, 0, 0), 0u);
  ASSERT_EQ(tie->BuildCellLists(), nullptr);
  EXPECT_EQ(Nearest(*tie, 0x20, 0, 0), 0u);
}

TEST(CPalette, FindNearestLeavesIndexAloneWithoutEntries) {
  CPalette palette;
  const u8 colour[3] = {1, 2, 3};
  u32 index = 77;
  // The call reports success although it found nothing, so a caller has to preset the index to
  // recognise this case.
  EXPECT_EQ(palette.FindNearest(colour, &index), nullptr);
  EXPECT_EQ(index, 77u);
}

TEST(CPalette, FindNearestInRange) {
  auto palette = MakePalette({0x000000, 0x101010, 0x202020, 0x808080});
  const u8 colour[3] = {0x21, 0x21, 0x21};
  u32 index = 99;
  u16 limit = 32000;
  // A first index equal to the count is already out of range, while a range that runs backwards is
  // a parameter error.
  EXPECT_EQ(palette->FindNearestInRange(colour, 4, 9, &index, &limit), ERR_INDEXOUTOFRANGE);
  EXPECT_EQ(palette->FindNearestInRange(colour, 2, 1, &index, &limit), ERR_BADPARAMS);
  // last is lowered to the count; the position is counted from first.
  EXPECT_EQ(palette->FindNearestInRange(colour, 1, 200, &index, &limit), nullptr);
  EXPECT_EQ(index, 2u);
  // The limit goes in as the distance to beat and comes back as the distance of the match: 0x21
  // against 0x20 leaves 1.
  EXPECT_EQ(limit, 1);
  // Nothing beats the caller's limit: the outputs stay.
  index = 99;
  limit = 5;
  // The one candidate is 0x808080, which is 0x80 - 0x21 = 95 away per channel and so does not beat
  // 5.
  EXPECT_EQ(palette->FindNearestInRange(colour, 3, 3, &index, &limit), nullptr);
  EXPECT_EQ(index, 99u);
  EXPECT_EQ(limit, 5);
}

TEST(CPalette, OneEntryPaletteFillsListsAndInverseTable) {
  auto palette = MakePalette({0x336699});
  ASSERT_EQ(palette->BuildCellLists(), nullptr);
  ASSERT_EQ(palette->BuildInverseTable(), nullptr);
  TMemLock lists(palette->GetCellLists());
  ASSERT_TRUE(lists);
  for (u32 cell = 0; cell < CPalette::CELL_COUNT; ++cell) {
    u32 begin;
    u32 end;
    // The block opens with 4-byte offsets, and a list ends where the next one begins, so the last
    // cell needs one offset beyond CELL_COUNT. A list holds 4-byte records with blue first and the
    // palette index last.
    std::memcpy(&begin, lists.Get() + cell * 4, 4);
    std::memcpy(&end, lists.Get() + cell * 4 + 4, 4);
    // With a single entry nothing else can be nearest, so each cell lists exactly one record.
    ASSERT_EQ(end - begin, 4u) << "cell " << cell;
    EXPECT_EQ(lists.Get()[begin + 3], 0);
    EXPECT_EQ(lists.Get()[begin + 0], 0x99);
  }
  TMemLock inverse(palette->GetInverseTable());
  ASSERT_TRUE(inverse);
  for (u32 i = 0; i < CPalette::INVERSE_TABLE_SIZE; ++i) ASSERT_EQ(inverse.Get()[i], 0) << i;
}

TEST(CPalette, InverseTableFindsExactEntries) {
  // Entries on the 5-bit grid: their own 15-bit colour must map to them.
  std::vector<u32> entries;
  for (u32 i = 0; i < 64; ++i) {
    // The mask clears the three bits that a 5-bit channel drops, so an entry survives conversion
    // exactly. The channels repeat after 32 steps, so entries 32 to 63 duplicate 0 to 31, which is
    // why the first equal entry is looked up below.
    const u32 red = (i * 40) & 0xF8, green = (i * 24 + 8) & 0xF8, blue = (255 - i * 16) & 0xF8;
    entries.push_back(red << 16 | green << 8 | blue);
  }
  auto palette = MakePalette(entries);
  for (bool lists : {false, true}) {
    SCOPED_TRACE(lists ? "from cell lists" : "computed cells");
    if (lists) {
      ASSERT_EQ(palette->BuildCellLists(), nullptr);
    }
    ASSERT_EQ(palette->BuildInverseTable(), nullptr);
    TMemLock inverse(palette->GetInverseTable());
    ASSERT_TRUE(inverse);
    for (u32 i = 0; i < entries.size(); ++i) {
      const u32 e = entries[i];
      // The table is indexed by the packed 15-bit colour. Entry 0 is red 0, green 8, blue 0xF8,
      // which gives slot 1 * 32 + 31 = 63.
      const u32 slot = Pixel555(static_cast<u8>(e >> 16), static_cast<u8>(e >> 8), static_cast<u8>(e));
      u32 first = i;  // a duplicate colour maps to its first entry
      for (u32 j = 0; j < i; ++j) {
        if (entries[j] == e) first = std::min(first, j);
      }
      EXPECT_EQ(inverse.Get()[slot], first) << "entry " << i;
    }
  }
}

TEST(CPalette, SixteenBitTablesCoverEveryIndex) {
  auto palette = MakePalette({0xFFFFFF, 0x0C80FF});
  ASSERT_EQ(palette->Build555Table(), nullptr);
  ASSERT_EQ(palette->Build565Table(), nullptr);
  TMemLock t555(palette->Get555Table());
  TMemLock t565(palette->Get565Table());
  // The tables have 256 values however few entries the palette has, so any 8-bit pixel can be
  // looked up without a range check.
  u16 v[256];
  std::memcpy(v, t555.Get(), sizeof(v));
  EXPECT_EQ(v[0], 0x7FFF);
  // Red 12 >> 3 = 1, green 16 and blue 31 pack to 1024 + 512 + 31 = 0x061F.
  EXPECT_EQ(v[1], (0x0C >> 3) << 10 | (0x80 & 0xF8) << 2 | 0xFF >> 3);
  EXPECT_EQ(v[255], 0);  // past the entries: defined, black
  std::memcpy(v, t565.Get(), sizeof(v));
  EXPECT_EQ(v[0], 0xFFFF);
  // With six bits green becomes 32, so the value is 2048 + 1024 + 31 = 0x0C1F.
  EXPECT_EQ(v[1], (0x0C >> 3) << 11 | (0x80 >> 2) << 5 | 0xFF >> 3);
  CPalette empty;
  EXPECT_EQ(empty.Build555Table(), ERR_UNKNOWN);
  EXPECT_EQ(empty.BuildInverseTable(), ERR_UNKNOWN);
  EXPECT_EQ(empty.BuildCellLists(), ERR_UNKNOWN);
}

TEST(CBitmap, NewPixelsAreBlackWhateverTheHeapHeld) {
  // A surface read back where nothing painted must read the same in every
  // build (the release build reuses freed blocks, the sanitizers fill them).
  for (TPixelType type : {PIXEL_PAL8, PIXEL_555, PIXEL_24, PIXEL_32}) {
    SCOPED_TRACE(type);
    {
      // Fills a block with set bits and frees it at the end of this scope, so that the next bitmap
      // may well be given the same memory.
      CBitmap dirty;
      ASSERT_EQ(dirty.Create(64, 64, type, nullptr, ROW_TOP_DOWN, 0), nullptr);
      for (i32 y = 0; y < 64; ++y) {
        for (i32 x = 0; x < 64; ++x) dirty.SetPixel(x, y, 0xFFFFFF);
      }
    }
    CBitmap fresh;
    ASSERT_EQ(fresh.Create(64, 64, type, nullptr, ROW_BOTTOM_UP, 4), nullptr);
    i32 nonZero = 0;
    for (i32 y = 0; y < 64; ++y) {
      for (i32 x = 0; x < 64; ++x) nonZero += fresh.GetPixel(x, y) != 0;
    }
    EXPECT_EQ(nonZero, 0);
  }
}

TEST(CBitmap, CreateGeometry) {
  struct Case {
    const char* name;
    i16 width, height;
    u16 type;
    TRowOrder order;
    u32 extra;
    TErrorId want;
    i16 pitch;
    i16 bits;
    u32 size;
  };
  // Rows are rounded up to 4 bytes: three 24-bit pixels take 9 and get 12. For the odd 5-5-5
  // width, 6 becomes 8, and the size is 8 * 2 + 5 extra bytes = 21. The pitch is a signed 16-bit
  // number, so 8191 * 4 = 32764 still fits while 8192 * 4 = 32768 does not.
  const Case cases[] = {
      {"8-bit width 1", 1, 3, PIXEL_PAL8, ROW_TOP_DOWN, 0, nullptr, 4, 8, 12},
      {"24-bit width 3", 3, 2, PIXEL_24, ROW_BOTTOM_UP, 0, nullptr, -12, 24, 24},
      {"5-5-5 odd width", 3, 2, PIXEL_555, ROW_TOP_DOWN, 5, nullptr, 8, 16, 21},
      {"5-6-5", 2, 2, PIXEL_565, ROW_BOTTOM_UP, 0, nullptr, -4, 16, 8},
      {"32-bit", 5, 1, PIXEL_32, ROW_TOP_DOWN, 0, nullptr, 20, 32, 20},
      {"type 2", 4, 4, 2, ROW_TOP_DOWN, 0, ERR_BMPBADTYPE, 0, 0, 0},
      {"type 7 is a converter target only", 4, 4, PIXEL_4444, ROW_TOP_DOWN, 0, ERR_BMPBADTYPE, 0, 0, 0},
      {"negative width", -1, 4, PIXEL_PAL8, ROW_TOP_DOWN, 0, ERR_BADPARAMS, 0, 8, 0},
      {"row longer than the pitch holds", 8192, 1, PIXEL_32, ROW_TOP_DOWN, 0, ERR_BADPARAMS, 0, 32, 0},
      {"widest 32-bit row", 8191, 1, PIXEL_32, ROW_TOP_DOWN, 0, nullptr, 32764, 32, 32764},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBitmap bitmap;
    EXPECT_EQ(bitmap.Create(c.width, c.height, static_cast<TPixelType>(c.type), nullptr, c.order, c.extra), c.want);
    EXPECT_EQ(bitmap.GetPitch(), c.pitch);
    // A refused size still leaves the depth of its type set, whereas a refused type leaves 0, so a
    // non-zero depth does not prove that pixels exist.
    EXPECT_EQ(bitmap.GetBitsPerPixel(), c.bits);
    EXPECT_EQ(bitmap.GetSize(), c.size);
    EXPECT_EQ(bitmap.GetPixels() != 0, c.want == nullptr);
  }
}

TEST(CBitmap, FailedCreateDropsOldPixelsKeepsNewPalette) {
  auto bitmap = MakeBitmap(4, 4, PIXEL_PAL8);
  // A failing Create does not roll back: the old pixels are gone and the new palette has been
  // taken over. The bitmap has to be created again before it can be drawn on.
  EXPECT_EQ(bitmap->Create(4, 4, static_cast<TPixelType>(2), MakePalette({1, 2}), ROW_TOP_DOWN, 0), ERR_BMPBADTYPE);
  EXPECT_EQ(bitmap->GetPixels(), 0u);
  ASSERT_NE(bitmap->GetPalette(), nullptr);
  EXPECT_EQ(bitmap->GetPalette()->GetCount(), 2u);
  EXPECT_EQ(bitmap->GetPixel(0, 0), PIXEL_INVALID);
}

TEST(CBitmap, PixelsPerDepthAndBounds) {
  struct Case {
    TPixelType type;
    u32 value;
  };
  const Case cases[] = {{PIXEL_PAL8, 0xAB}, {PIXEL_555, 0x7C1F}, {PIXEL_24, 0x112233}, {PIXEL_32, 0xAABBCCDD}};
  for (const Case& c : cases) {
    for (TRowOrder order : {ROW_TOP_DOWN, ROW_BOTTOM_UP}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " order " << order);
      auto bitmap = MakeBitmap(3, 2, c.type, order);
      gfxtest::Fill(*bitmap, 0);
      bitmap->SetPixel(2, 1, c.value);
      bitmap->SetPixel(3, 0, c.value);   // outside: ignored
      bitmap->SetPixel(-1, 0, c.value);  // outside: ignored
      EXPECT_EQ(bitmap->GetPixel(2, 1), c.value);
      EXPECT_EQ(bitmap->GetPixel(1, 1), 0u);
      EXPECT_EQ(bitmap->GetPixel(-1, 0), PIXEL_INVALID);
      EXPECT_EQ(bitmap->GetPixel(3, 0), PIXEL_INVALID);
      EXPECT_EQ(bitmap->GetPixel(0, 2), PIXEL_INVALID);
      // Row y = 0 is the top row: in bottom-up storage it is the last row.
      TMemLock lock(bitmap->GetPixels());
      // The pitch is negative in bottom-up storage, so its magnitude gives the distance between
      // rows. With two rows, picture row 1 is then the first one stored.
      const u8* row1 = lock.Get() + (order == ROW_TOP_DOWN ? 1 : 0) * std::abs(bitmap->GetPitch());
      // Pixels are stored low byte first, so the first byte matches the low byte of the value at
      // any depth.
      EXPECT_EQ(row1[2 * bitmap->GetBytesPerPixel()], static_cast<u8>(c.value));
      EXPECT_EQ(bitmap->GetPixelAddress(2, 1), row1 + 2 * bitmap->GetBytesPerPixel());
    }
  }
  auto bitmap = MakeBitmap(1, 1, PIXEL_24);
  bitmap->SetPixel(0, 0, 0x00CCBBAA);
  TMemLock lock(bitmap->GetPixels());
  EXPECT_EQ(lock.Get()[0], 0xAA);  // first byte low
  EXPECT_EQ(lock.Get()[2], 0xCC);
  EXPECT_EQ(bitmap->GetBounds(), (TWinRect{0, 0, 0, 0}));
  EXPECT_EQ(MakeBitmap(3, 2, PIXEL_PAL8)->GetBounds(), (TWinRect{0, 0, 2, 1}));
}

TEST(CBitmap, PixelAddressNeedsALock) {
  auto bitmap = MakeBitmap(2, 2, PIXEL_PAL8);
  EXPECT_EQ(bitmap->GetPixelAddress(0, 0), nullptr);
  TMemLock lock(bitmap->GetPixels());
  // A row of two 8-bit pixels is padded to 4 bytes, so (1, 1) sits at 4 + 1 = 5.
  EXPECT_EQ(bitmap->GetPixelAddress(1, 1), lock.Get() + 5);
  // GetPixelAddress takes no lock of its own, so its pointer is good just as long as the caller's
  // lock.
  EXPECT_EQ(MemHandleGetLockCount(bitmap->GetPixels()), 1u);
}

TEST(CBitmap, SetRowOrderMirrorsStorageNotPicture) {
  // The heights cover a single row, an even count, and an odd count whose middle row stays in
  // place.
  for (i16 height : {1, 2, 5}) {
    SCOPED_TRACE(height);
    auto bitmap = MakeBitmap(3, height, PIXEL_555, ROW_TOP_DOWN);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 3; ++x) bitmap->SetPixel(x, y, static_cast<u32>(y * 16 + x));
    }
    const std::string before = BitmapBytes(*bitmap);
    EXPECT_EQ(bitmap->SetRowOrder(ROW_TOP_DOWN), nullptr);  // already so
    EXPECT_EQ(bitmap->GetPitch(), 8);
    EXPECT_EQ(bitmap->SetRowOrder(ROW_BOTTOM_UP), nullptr);
    EXPECT_EQ(bitmap->GetPitch(), -8);
    // One row mirrors onto itself, so the sign of the pitch is all that changes.
    EXPECT_EQ(BitmapBytes(*bitmap) == before, height == 1);
    for (int y = 0; y < height; ++y) EXPECT_EQ(bitmap->GetPixel(2, y), static_cast<u32>(y * 16 + 2));
    EXPECT_EQ(bitmap->SetRowOrder(ROW_TOP_DOWN), nullptr);
    // Mirroring twice must restore the block byte for byte.
    EXPECT_EQ(BitmapBytes(*bitmap), before);
  }
}

TEST(CBitmap, ConvertTo565) {
  auto bitmap = MakeBitmap(2, 1, PIXEL_555);
  bitmap->SetPixel(0, 0, 0x7FFF);
  bitmap->SetPixel(1, 0, 0x0421);  // one step of each channel
  ASSERT_EQ(bitmap->ConvertTo565(), nullptr);
  EXPECT_EQ(bitmap->GetType(), PIXEL_565);
  // Green gains a sixth bit that is filled with 0: 31 becomes 62, so white turns into 0xFFDF and
  // not 0xFFFF.
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0xFFDFu);
  // Green 1 becomes 2, giving 0x0800 + 0x0040 + 1.
  EXPECT_EQ(bitmap->GetPixel(1, 0), 0x0841u);
  EXPECT_EQ(bitmap->ConvertTo565(), ERR_BMPBADTYPE);  // now 5-6-5
  EXPECT_EQ(MakeBitmap(1, 1, PIXEL_24)->ConvertTo565(), ERR_BMPBADTYPE);
  CBitmap none;
  EXPECT_EQ(none.ConvertTo565(), ERR_BMPBADTYPE);
}

TEST(CBitmap, CopyKeepsPaletteOrderExtraAndPixels) {
  auto bitmap = std::make_unique<CBitmap>();
  ASSERT_EQ(bitmap->Create(3, 3, PIXEL_PAL8, MakePalette({0x112233, 0x445566}), ROW_BOTTOM_UP, 7), nullptr);
  for (int i = 0; i < 9; ++i) bitmap->SetPixel(i % 3, i / 3, static_cast<u32>(i & 1));
  CBitmap copy(*bitmap);
  EXPECT_EQ(copy.GetPitch(), -4);
  // Three rows of 4 bytes plus the 7 extra bytes, which the copy must carry along.
  EXPECT_EQ(copy.GetSize(), 19u);
  EXPECT_EQ(BitmapBytes(copy), BitmapBytes(*bitmap));
  ASSERT_NE(copy.GetPalette(), nullptr);
  // The copy has a palette object of its own, so neither bitmap depends on the other's lifetime.
  EXPECT_NE(copy.GetPalette(), bitmap->GetPalette());
  u32 entry = 0;
  EXPECT_EQ(copy.GetPalette()->GetEntry(1, &entry), nullptr);
  EXPECT_EQ(entry, 0x445566u);
  CBitmap empty;
  // Copying a bitmap without pixels is allowed and gives another one without pixels.
  CBitmap emptyCopy(empty);
  EXPECT_EQ(emptyCopy.GetPixels(), 0u);
}
