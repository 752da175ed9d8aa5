#pragma once

#include <memory>
#include <vector>

#include "engine/render/CVXImage.h"
#include "zovm/gfx/CRLE2Image.h"

class CMappedReader;
class COffsetWriter;
class CPalette;

// One frame of an RLE image: the run-length tile of the cell's opaque pixels
// (null when it has none) and its rect relative to the cell's top-left
// corner; an empty cell has the rect (cell width, cell height, 0, 0).
struct TVXRLETile {
  std::unique_ptr<CRLE2Image> Image;
  TRect Rect;
};

// The image kind the map view draws almost everywhere: one run-length tile
// per frame, with a 256-colour palette for the index and player-colour draw
// modes. The run data of images read from side files lies in the mapped
// store and is never copied.
class CVXRLEImage : public CVXImage {
  ZV_CLASS(CVXRLEImage, CVXImage)

 public:
  CVXRLEImage() = default;
  ~CVXRLEImage() override;

  [[nodiscard]] TErrorId SetFrame(i32 column, i32 row) override;
  [[nodiscard]] TErrorId SetColumn(i32 column) override;
  [[nodiscard]] TErrorId SetRow(i32 row) override;
  i32 GetColumn() const override { return Column; }
  i32 GetRow() const override { return Row; }
  i32 GetColumns() const override { return Columns; }
  i32 GetRows() const override { return Rows; }

  // Builds the image from BMP files in a draw mode: NOTFOUND when a file does
  // not load, BADPARAMS for bitmaps of the wrong kind or counts below 1,
  // WHATAMESS for a draw mode that builds nothing.
  [[nodiscard]] TErrorId LoadFile(const char* name, i32 columns, i32 rows, i32 drawMode) override;
  // The current cell's rect; an empty rect when the frame lies outside the grid.
  TRect GetFrameRect() const override;
  TRect GetBounds() const override { return Bounds; }
  void DrawToBitmap(CBitmap& bitmap, i32 x, i32 y, const TVXDrawEffects* effects) const override;
  void DrawEffects(CDC& surface, i32 x, i32 y, const TVXDrawEffects* effects) const override;
  // The "IMGRLE" record, magic included. LOCKFAIL when a tile has no data;
  // WHATAMESS when a side-file reference cannot be stored.
  [[nodiscard]] TErrorId Write(CFile& file, EVXImageData data) const override;
  // The "IMGRLE" record after its magic. Every count, rect, tile and store
  // reference is checked here, once, so that drawing follows nothing
  // unchecked: INVALIDFORMAT for a bad grid, rect, tile or palette,
  // WHATAMESS for a side-file reference the store cannot resolve, the
  // stream's error words. On error the image is left empty.
  [[nodiscard]] TErrorId Read(CFile& file, EVXImageData data) override;
  [[nodiscard]] TErrorId Clone(std::unique_ptr<CVXImage>& out) const override;
  CVXImage& CopyTo(CVXImage& other) const override;
  bool IsTransparentAt(i32 x, i32 y) const override;

  // Cuts a prepared bitmap into columns x rows cells and encodes each cell's
  // pixels that differ from the key (the pixel at (0, 0)); SHAPE makes masks.
  // Replaces the tiles; keeps the palette and the draw mode.
  [[nodiscard]] TErrorId BuildTiles(const CBitmap& bitmap, i32 columns, i32 rows, ERLE2Kind kind);
  // Sets the draw mode and takes the palette (null: none).
  void SetDrawMode(i32 drawMode) { DrawMode = drawMode; }
  void SetPalette(std::unique_ptr<CPalette> palette);

  const TVXRLETile* GetTile(i32 column, i32 row) const;
  // The current cell's tile, or null outside the grid.
  const TVXRLETile* GetCurrentTile() const { return GetTile(Column, Row); }
  CPalette* GetPalette() const { return Palette.get(); }

  static constexpr i32 MAX_CELLS = 1 << 16;

 private:
  void Clear();
  // The union of bounds and a non-empty rect.
  static void WidenBounds(TRect& bounds, const TRect& rect);
  // The tile drawn through blit(tile, x, y, table, extra) as the draw mode says.
  template <class Blit>
  void DrawTile(const TVXDrawEffects* effects, i32 x, i32 y, Blit blit) const;
  [[nodiscard]] TErrorId BuildIndexed(const char* name, i32 columns, i32 rows);
  [[nodiscard]] TErrorId BuildPlayerColour(const char* name, i32 columns, i32 rows);
  [[nodiscard]] TErrorId ReadPalette(CFile& file);

  std::vector<TVXRLETile> Tiles;  // Columns x Rows, cell (c, r) at c + r x Columns
  i32 Column = 0;
  i32 Row = 0;
  i32 Columns = 0;
  i32 Rows = 0;
  TRect Bounds;
  std::unique_ptr<CPalette> Palette;
};

// ---- Blend tables and effect blitters ----

// Tables of 1024 bytes indexed by s x 32 + d (image channel s, surface
// channel d, 5 bits each), one per strength 0..100, built on first use and
// kept until RLEImagesShutdown; null for a strength outside 0..100.
const u8* RLEAlphaTable(i32 strength);
const u8* RLELightenTable(i32 strength);
const u8* RLEDarkenTable(i32 strength);
// The table a clouds image uses for a layer strength byte: bit 7 set darkens
// by the low 7 bits, else lightens; strengths over 100 count as 100.
const u8* RLECloudTable(u8 strengthByte);

// The blitters of blended draws, indexed as g_RLE2Blitters: 15-bit and
// 8-bit tiles onto 5-5-5 surfaces, both given a TRLE2Blend8 (mix table,
// 5-5-5 palette of 256 values for 8-bit tiles).
extern TRLE2Blitter g_RLEEffectBlitters[RLE2_BLITTER_COUNT];

// ---- Side-file store ----

// The mapped "rle.mmp" that side files refer into, or null.
extern std::unique_ptr<CMappedReader> g_RLEStoreRead;
// The store being written while images are converted, or null.
extern std::unique_ptr<COffsetWriter> g_RLEStoreWrite;

// Resets the default blitter table, installs the effect blitters, drops the
// blend tables and maps storePath ("rle.mmp" in the current folder) as
// g_RLEStoreRead; without that file side files are off.
void RLEImagesInit(const char* storePath = "rle.mmp");
// Frees every blend table and unmaps the store.
void RLEImagesShutdown();
// Opens (creates, empties) and closes the write store.
[[nodiscard]] TErrorId RLEStoreOpenWrite(const char* path);
void RLEStoreCloseWrite();
// Appends to g_RLEStoreWrite: the offset the data starts at, -1 on failure
// or without a store.
i64 RLEStoreAppend(const u8* data, u32 size);
// The size bytes at offset of g_RLEStoreRead; null without a store or when
// the range does not lie wholly inside it.
const u8* RLEStoreResolve(u32 offset, u32 size);
