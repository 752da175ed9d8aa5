/*
 * Checks the sizes a grid template derives from its cell width and bit depth, and the record it
 * writes to a stream. Header builds by hand the five words a saved grid must start with, so
 * records are compared with bytes the grid did not produce itself. The persistence tests save to a
 * byte vector, then load that vector or a damaged variant into another grid.
 */
#include "engine/core/VXGrid.h"

#include <gtest/gtest.h>

#include "tests/engine/core/PersistFixture.h"

namespace {

// Writes each value low byte first, whatever the host's byte order: 1024 (0x400) becomes 00 04 00
// 00. Five values give 20 bytes, so the cells start at offset 20.
Bytes Header(u32 magic, u32 cell, u32 bits, u32 width, u32 height) {
  Bytes bytes;
  for (u32 value : {magic, cell, bits, width, height}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(value >> (8 * i)));
  }
  return bytes;
}

constexpr u32 MAGIC = 0x47524944;

}  // namespace

using PersistGrid = PersistFixture;

TEST_F(PersistGrid, Measures) {
  struct Case {
    const char* name;
    u32 stride, size;
    i32 lastColumn, lastRow;
    u32 width, height;
  };
  VXGrid<1024, 16> exploration(8192, 8192);
  VXGrid<16, 1> fine(1024, 512);
  VXGrid<64, 8> square(256, 0);  // a height of 0 takes the width
  const VXGridBase* grids[] = {&exploration, &fine, &square};
  // Strides count 32-bit words, sizes count bytes. In the first case 8192 / 1024 = 8 cells of 16
  // bits take 4 words, and 8 rows of 16 bytes make 128. The last column and row are indices, one
  // below the cell count.
  const Case cases[] = {
      {"1024 x 16 bits over 8192^2", 4, 128, 7, 7, 8192, 8192},
      {"16 x 1 bit over 1024 x 512", 2, 256, 63, 31, 1024, 512},
      {"64 x 8 bits over 256^2", 1, 16, 3, 3, 256, 256},
  };
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(cases[n].name);
    const VXGridBase& g = *grids[n];
    EXPECT_EQ(g.GetRowStride(), cases[n].stride);
    EXPECT_EQ(g.GetDataSize(), cases[n].size);
    EXPECT_EQ(g.GetLastColumn(), cases[n].lastColumn);
    EXPECT_EQ(g.GetLastRow(), cases[n].lastRow);
    EXPECT_EQ(g.GetWidth(), cases[n].width);
    EXPECT_EQ(g.GetHeight(), cases[n].height);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.GetData()) % 32, 0u);
  }
  EXPECT_EQ(exploration.GetClassId(), CVXPersistent::CLASS_ID);
}

TEST_F(PersistGrid, GoldenRecordAndRoundTrip) {
  VXGrid<1024, 16> grid(8192, 8192);
  // 7 is odd, so the 128 bytes all differ and a swapped or shifted cell shows up in the
  // comparison.
  for (u32 n = 0; n < grid.GetDataSize(); ++n) grid.GetData()[n] = static_cast<u8>(n * 7);
  const Bytes saved = Save([&](CVXPersistStream& s) { s.PersistEmbedded(grid, "grid"); });
  Bytes want = Header(MAGIC, 1024, 16, 8192, 8192);
  EXPECT_EQ(Bytes(want.begin(), want.begin() + 4), (Bytes{'D', 'I', 'R', 'G'}));
  want.insert(want.end(), grid.GetData(), grid.GetData() + 128);
  EXPECT_EQ(saved, want);

  VXGrid<1024, 16> loaded;
  EXPECT_EQ(loaded.GetLastColumn(), -1);
  u32 end = 0;
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "grid"); }, &end), nullptr);
  EXPECT_EQ(end, saved.size());
  EXPECT_EQ(loaded.GetLastRow(), 7);
  EXPECT_EQ(Save([&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "grid"); }), saved);
}

TEST_F(PersistGrid, BlankGridRoundTrip) {
  VXGrid<64, 4> blank;
  const Bytes saved = Save([&](CVXPersistStream& s) { s.PersistEmbedded(blank, "grid"); });
  EXPECT_EQ(saved, Header(MAGIC, 64, 4, 0, 0));
  // Starts with 10 x 10 cells, so the load has to empty the grid instead of finding it empty
  // already.
  VXGrid<64, 4> loaded(640, 640);
  ASSERT_EQ(Load(saved, [&](CVXPersistStream& s) { s.PersistEmbedded(loaded, "grid"); }), nullptr);
  EXPECT_EQ(loaded.GetDataSize(), 0u);
  EXPECT_NE(loaded.GetData(), nullptr);
  EXPECT_EQ(loaded.GetWidth(), 0u);
}

TEST_F(PersistGrid, RefusesOtherRecords) {
  VXGrid<64, 8> other(128, 128);
  const Bytes record64x8 = Save([&](CVXPersistStream& s) { s.PersistEmbedded(other, "grid"); });
  VXGrid<64, 4> same(128, 128);
  const Bytes record64x4 = Save([&](CVXPersistStream& s) { s.PersistEmbedded(same, "grid"); });
  Bytes wrongMagic = record64x8;
  wrongMagic[0] = 'X';
  // The header fits the (64, 4) grid, but its sizes ask for about 67 million cells a row while
  // only 64 bytes follow.
  Bytes huge = Header(MAGIC, 64, 4, 0xFFFFFFFF, 0xFFFFFFFF);
  huge.resize(huge.size() + 64);
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  // The cut at 10 bytes ends inside the third header word; the last case lacks a single cell byte.
  const Case cases[] = {
      {"record of the (64, 8) grid", record64x8, ERR_INVALIDFORMAT},
      {"other magic", wrongMagic, ERR_BADFILEFORMAT},
      {"other cell size", Header(MAGIC, 32, 4, 0, 0), ERR_INVALIDFORMAT},
      {"cells the stream does not hold", huge, ERR_READFAIL},
      {"cut header", Bytes(record64x8.begin(), record64x8.begin() + 10), ERR_READFAIL},
      {"cut cells", Bytes(record64x4.begin(), record64x4.end() - 1), ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXGrid<64, 4> grid(256, 256);
    grid.GetData()[0] = 9;
    EXPECT_EQ(Load(c.bytes, [&](CVXPersistStream& s) { s.PersistEmbedded(grid, "grid"); }), c.want);
    if (c.want != ERR_READFAIL) {
      // A refused header leaves the grid as it was.
      EXPECT_EQ(grid.GetWidth(), 256u);
      EXPECT_EQ(grid.GetData()[0], 9);
    }
  }
}
