/*
 * Checks how cell grids are stored, in memory and in files. A grid file is a 20-byte header of
 * five 32-bit words (magic, cell size, bits per cell, width, height) followed by the packed cells.
 * The race grid goes through the persist streams over a memory file, while terrain and decoration
 * grids load from the file itself. The refusal tests first mark a cell, then check that a failed
 * load left both that cell and the old width alone. The last test writes single cells inside a
 * packed word.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/LittleEndian.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "game/randommap/CRaceGrid.h"
#include "zovm/file/CBufFile.h"

namespace {

using little_endian::PutU32;

// The data size is given apart from the measures, so a case can pair a header with too little
// data. The 0x5A filler shows up in the cells after a load that succeeds.
std::vector<u8> GridFileBytes(u32 magic, u32 cell, u32 bits, u32 width, u32 height, u32 dataSize) {
  std::vector<u8> bytes(20 + dataSize, 0x5A);
  PutU32(bytes.data(), magic);
  PutU32(bytes.data() + 4, cell);
  PutU32(bytes.data() + 8, bits);
  PutU32(bytes.data() + 12, width);
  PutU32(bytes.data() + 16, height);
  return bytes;
}

std::vector<u8> SaveRaceGrid(CRaceGrid& grid) {
  // The 64 spare bytes leave room for the header; the buffer is then cut to the file position, so
  // its size is exactly what Persist wrote.
  std::vector<u8> buffer(64 + grid.GetDataSize());
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  grid.Persist(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

// Persist reports failure by throwing, and this turns the exception into a plain error id, with
// null for success. The bytes come by value, so each load reads from its own copy.
TErrorId LoadRaceGrid(CRaceGrid& grid, std::vector<u8> bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    grid.Persist(load);
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TEST(CRaceGrid, MeasuresOfALargeMapAndARoundTrip) {
  CRaceGrid grid(16384, 16384);
  // 16384 / 128 gives 128 cells a side. At 2 bits each a row takes 256 bits, which is 8 words of
  // 32 bits, and 128 rows of 32 bytes make 4096.
  EXPECT_EQ(grid.GetDataSize(), 4096u);
  EXPECT_EQ(grid.GetRowStride(), 8u);
  EXPECT_EQ(grid.GetLastColumn(), 127);
  EXPECT_EQ(grid.GetLastRow(), 127);
  grid.Set(0, 0, 3);
  grid.Set(16383, 16383, 2);
  // This is cell (17, 5). Positions are map units rounded down to a cell, so (127, 127) still
  // reads cell (0, 0), and the offsets 5 and 100 used after loading reach this cell again.
  grid.Set(128 * 17, 128 * 5, 1);
  EXPECT_EQ(grid.Get(127, 127), 3u);
  EXPECT_EQ(grid.Get(128, 0), 0u);

  const std::vector<u8> bytes = SaveRaceGrid(grid);
  // The 20-byte header then the cells, as a grid file holds them.
  ASSERT_EQ(bytes.size(), 20u + 4096u);
  // The words are little-endian: 128 is the cell size, 2 the bits per cell, and the bytes 0, 0x40
  // make 0x4000, or 16384, for width and height.
  const u8 header[20] = {'D', 'I', 'R', 'G', 128, 0, 0, 0, 2, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, 20), 0);
  CRaceGrid back;
  ASSERT_EQ(LoadRaceGrid(back, bytes), nullptr);
  EXPECT_EQ(back.GetWidth(), 16384u);
  EXPECT_EQ(back.Get(16383, 16383), 2u);
  EXPECT_EQ(back.Get(128 * 17 + 5, 128 * 5 + 100), 1u);
  EXPECT_EQ(std::memcmp(back.GetData(), grid.GetData(), grid.GetDataSize()), 0);
}

// The header comes from a save or a peer: the cell form is checked and
// measures the stream cannot hold are refused before anything is allocated.
TEST(CRaceGrid, DamagedHeadersAreRefusedAndTheGridKept) {
  CRaceGrid grid(2048, 2048);
  const std::vector<u8> good = SaveRaceGrid(grid);
  const size_t at = good.size() - grid.GetDataSize() - 20;  // the header block
  // Each case overwrites one header word of a good save. The bad magic holds the same four letters
  // in reverse byte order. The two huge measures fail as reads, because the stream has too few
  // bytes for them, and not as a bad format.
  struct {
    const char* name;
    u32 offset, value;
    TErrorId want;
  } const cases[] = {
      {"magic", 0, 0x44495247, ERR_BADFILEFORMAT}, {"cell 64", 4, 64, ERR_INVALIDFORMAT},
      {"8 bits", 8, 8, ERR_INVALIDFORMAT},          {"huge width", 12, 0x40000000, ERR_READFAIL},
      {"huge height", 16, 0xFFFFFFFF, ERR_READFAIL},
  };
  for (const auto& c : cases) {
    std::vector<u8> bytes = good;
    PutU32(bytes.data() + at + c.offset, c.value);
    // The target differs in size from the saved 2048 grid, so a width still at 4096 proves that
    // the load did not resize it before failing.
    CRaceGrid target(4096, 4096);
    target.Set(300, 300, 3);
    EXPECT_EQ(LoadRaceGrid(target, bytes), c.want) << c.name;
    EXPECT_EQ(target.GetWidth(), 4096u) << c.name;
    EXPECT_EQ(target.Get(300, 300), 3u) << c.name;
  }
}

TEST(GeneratorGrids, SizedGridFilesAreCheckedAgainstLimitsAndFileSize) {
  // 2048 / 64 is 32 cells of one byte in a row, and 4096 / 64 is 64 rows, so n is 2048 bytes.
  const u32 n = static_cast<u32>(VXGridBase::DataSize(64, 8, 2048, 4096));
  // Apart from the two short files, each bad case spoils one header property. A width of 2048 + 64
  // gives 33 one-byte cells, which do not fill whole 32-bit words. A width of 256 is exactly one
  // word, so the huge height is refused on its own account.
  struct {
    const char* name;
    std::vector<u8> bytes;
    TErrorId want;
  } const cases[] = {
      {"good", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 2048, 4096, n), nullptr},
      {"magic", GridFileBytes(0x44495247, 64, 8, 2048, 4096, n), ERR_BADFILEFORMAT},
      {"cell 32", GridFileBytes(GRID_FILE_MAGIC, 32, 8, 2048, 4096, n), ERR_INVALIDFORMAT},
      {"16 bits", GridFileBytes(GRID_FILE_MAGIC, 64, 16, 2048, 4096, n), ERR_INVALIDFORMAT},
      {"width 0", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 0, 4096, 0), ERR_INVALIDFORMAT},
      {"height 0", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 2048, 0, 0), ERR_INVALIDFORMAT},
      {"wider than a map", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 65536, 256, n), ERR_INVALIDFORMAT},
      {"huge height", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 256, 0xFFFFFF00, n), ERR_INVALIDFORMAT},
      {"part of a word", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 2048 + 64, 4096, n), ERR_INVALIDFORMAT},
      {"short data", GridFileBytes(GRID_FILE_MAGIC, 64, 8, 2048, 4096, n - 1), ERR_READFAIL},
      {"short header", std::vector<u8>{'D', 'I', 'R', 'G', 64}, ERR_READFAIL},
  };
  for (const auto& c : cases) {
    VXGrid<64, 8> grid(1024, 1024);
    GridSetCell(grid, 3, 3, 17);
    std::vector<u8> bytes = c.bytes;
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(LoadTerrainGridFile(grid, file), c.want) << c.name;
    if (c.want) {
      EXPECT_EQ(grid.GetWidth(), 1024u) << c.name;
      EXPECT_EQ(GridGetCell(grid, 3, 3), 17u) << c.name;
    } else {
      EXPECT_EQ(grid.GetWidth(), 2048u);
      EXPECT_EQ(grid.GetHeight(), 4096u);
      EXPECT_EQ(GridGetCell(grid, 3, 3), 0x5Au);
    }
  }
}

TEST(GeneratorGrids, DecorationGridFilesTakeTheirMeasures) {
  CDecorGrid grid(1024, 1024);
  grid.Set(64, 0, 0x1234);
  std::vector<u8> cell32 = GridFileBytes(GRID_FILE_MAGIC, 32, 16, 2048, 2048, 4096);
  CBufFile bad(cell32.data(), static_cast<u32>(cell32.size()));
  EXPECT_EQ(grid.LoadFile(bad), ERR_INVALIDFORMAT);
  EXPECT_EQ(grid.Get(64, 0), 0x1234u);

  std::vector<u8> good = GridFileBytes(GRID_FILE_MAGIC, 64, 16, 2048, 2048,
                                       static_cast<u32>(VXGridBase::DataSize(64, 16, 2048, 2048)));
  // The low half of the word is the first cell, so (0, 0) reads 9 and the cell at x = 64 reads 7.
  PutU32(good.data() + 20, 0x00070009);  // cells (0, 0) and (1, 0)
  CBufFile in(good.data(), static_cast<u32>(good.size()));
  ASSERT_EQ(grid.LoadFile(in), nullptr);
  EXPECT_EQ(grid.GetWidth(), 2048u);
  EXPECT_EQ(grid.Get(0, 0), 9u);
  EXPECT_EQ(grid.Get(64, 0), 7u);
}

TEST(GeneratorGrids, CellReferenceWritersTouchOnlyTheirCell) {
  struct {
    u32 word, shift, value, want2, want16;
  } const cases[] = {
      {0xFFFFFFFF, 0, 1, 0xFFFFFFFD, 0xFFFF0001},
      {0xFFFFFFFF, 16, 0, 0xFFFCFFFF, 0x0000FFFF},
      {0x00000000, 30, 3, 0xC0000000, 0x00000000},
      {0x12345678, 16, 0x1ABCD, 0x12355678, 0xABCD5678},  // the value is cut to the cell
  };
  for (const auto& c : cases) {
    u32 two = c.word, sixteen = c.word;
    SetCell2(two, c.shift, c.value);
    // A 16-bit cell at shift 30 would run past the end of the word, so that row tests the 2-bit
    // writer alone.
    if (c.shift <= 16) SetCell16(sixteen, c.shift, c.value);
    EXPECT_EQ(two, c.want2) << c.shift;
    if (c.shift <= 16) {
      EXPECT_EQ(sixteen, c.want16) << c.shift;
    }
  }
  CDecorGrid grid(1024, 1024);
  u32 word = 0, shift = 0;
  // CellRef answers with a word index and a bit shift. Cells (0, 1) and (1, 1) share a word, so
  // reading the first one back as 0 shows that the write kept to its own half.
  grid.CellRef(64, 64, word, shift);
  u32 raw = 0;
  // The index counts 32-bit words while the data is addressed in bytes, hence the factor of 4.
  std::memcpy(&raw, grid.GetData() + word * 4, 4);
  SetCell16(raw, shift, 0x0305);
  std::memcpy(grid.GetData() + word * 4, &raw, 4);
  EXPECT_EQ(grid.Get(64, 64), 0x0305u);
  EXPECT_EQ(grid.Get(0, 64), 0u);
}

}  // namespace
