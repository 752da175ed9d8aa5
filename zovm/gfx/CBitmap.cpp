/*
 * Keeps palettes and pictures in memory handles, finds the palette entry nearest to a colour and
 * locates pixels in their rows. Nearest searches go through PaletteScan, over the entries
 * themselves or, once BuildCellLists has run, over the short candidate list of the colour's cell;
 * BuildInverseTable uses those lists too when they exist. Resizing a palette drops what was
 * derived from its entries. Pictures get their storage in Create, which the copy constructor also
 * goes through, and pixel access locks the handle before it asks for an address.
 */
#include "zovm/gfx/CBitmap.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/CHandlePool.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/ScopedMemory.h"

namespace {

constexpr u32 CELL_LIST_GROWTH = 131072;
constexpr u32 CELL_LIST_SLACK = 1024;

// Scans 4-byte records (blue, green, red, fourth byte) for the one nearest to
// the colour. The distance is the largest channel difference; a record must be
// strictly nearer than the running limit to win, so the first of equals wins.
// Returns true when a record won; position and limit then describe it.
bool PaletteScan(const u8* records, u32 n, const u8* colour, u16& limit, u32& position) {
  // With limit 32000 and a colour of blue 10, green 20, red 30, the record (12, 20, 35) has
  // differences 2, 0 and 5 and wins with limit 5; a later record that is 5 away is refused.
  bool found = false;
  for (u32 i = 0; i < n; ++i) {
    const u8* r = records + i * 4;
    const int dr = std::abs(int{r[2]} - colour[2]);
    // The distance is the largest of the three differences, so one channel that reaches the limit
    // already rules the record out.
    if (dr >= limit) continue;
    const int dg = std::abs(int{r[1]} - colour[1]);
    if (dg >= limit) continue;
    const int db = std::abs(int{r[0]} - colour[0]);
    if (db >= limit) continue;
    position = i;
    limit = static_cast<u16>(std::max({dr, dg, db}));
    found = true;
  }
  return found;
}

// Writes the candidate records of the cell with low corner (red0, green0,
// blue0): every entry whose nearest distance to the cell is below the
// smallest farthest distance of all entries. The cell counts as 24 values
// wide. nearest holds count scratch values. Returns the number of records.
u32 CellCandidates(const u8* entries, u32 count, int red0, int green0, int blue0, u32* nearest, u8* out) {
  // The first pass finds the bound, the second keeps what can beat it. For the cell at 0, a grey
  // entry of 10 has farthest distance 14 and a grey entry of 40 has nearest distance 16, so the
  // second can never be the better one and is left out.
  u32 smallestFar = 0xFFFFFFFF;
  for (u32 i = 0; i < count; ++i) {
    const u8* e = entries + i * 4;
    const int low[3] = {blue0, green0, red0};
    int nearMax = 0;
    int farMax = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = int{e[c]} - low[c];
      int nearValue;
      int farValue;
      if (d < 0) {
        nearValue = -d;
        // 24 is the offset of the last of the samples 0, 8, 16 and 24 that BuildInverseTable takes
        // along each axis of a cell.
        farValue = -d + 24;
      } else if (d <= 24) {
        nearValue = 0;
        farValue = d > 12 ? d : 24 - d;
      } else {
        nearValue = d - 24;
        farValue = d;
      }
      nearMax = std::max(nearMax, nearValue);
      farMax = std::max(farMax, farValue);
    }
    nearest[i] = static_cast<u32>(nearMax);
    smallestFar = std::min(smallestFar, static_cast<u32>(farMax));
  }
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    // An entry's farthest distance is at least 12 above its nearest, so the entry that set the
    // bound passes this test and the list of a non-empty palette is never empty.
    if (nearest[i] >= smallestFar) continue;
    const u8* e = entries + i * 4;
    u8* r = out + n * 4;
    r[0] = e[0];
    r[1] = e[1];
    r[2] = e[2];
    r[3] = static_cast<u8>(i);  // records carry an 8-bit index
    ++n;
  }
  return n;
}

// Red counts most, then green, then blue: blue 40, green 70, red 200 gives 6 * 64 + 2 * 8 + 1 =
// 401. The loops that build the lists must visit the cells in this same order.
u32 CellOf(const u8* colour) { return (colour[2] / 32u) * 64 + (colour[1] / 32u) * 8 + colour[0] / 32u; }

void FreeHandle(u32& handle) {
  if (handle) MemHandleFree(handle);
  // Zero marks the block as absent, so freeing twice does nothing and the getters do not hand out
  // a dead handle.
  handle = 0;
}

// The byte range of a cell's candidate records in a cell-list block.
void CellRange(const u8* lists, u32 cell, u32& begin, u32& end) {
  // A cell ends where the next one begins; the header therefore has one offset more than there are
  // cells, which serves the last cell.
  std::memcpy(&begin, lists + cell * 4, 4);
  std::memcpy(&end, lists + (cell + 1) * 4, 4);
}

}  // namespace

// ---------------------------------------------------------------- CPalette

CPalette::CPalette(const CPalette& other) : CObject(other) {
  if (SetSize(other.count) || !other.entries) return;
  TMemLock from(other.entries);
  TMemLock to(entries);
  if (from && to) std::memcpy(to.Get(), from.Get(), size_t{count} * 4);
}

CPalette::~CPalette() {
  FreeDerivedTables();
  FreeHandle(entries);
}

void CPalette::FreeDerivedTables() {
  FreeHandle(inverseTable);
  FreeHandle(cellLists);
  FreeHandle(table555);
  FreeHandle(table565);
}

TErrorId CPalette::SetSize(u32 n) {
  if (n == count) return nullptr;
  // The derived tables hold colours and indices of the old entries and are sized for the old
  // count, so they go together with them.
  FreeDerivedTables();
  FreeHandle(entries);
  count = n;
  if (n == 0) return nullptr;
  // From 0x40000000 entries on, n * 4 would wrap around in 32 bits and a far too small block would
  // be allocated.
  if (n > 0xFFFFFFFFu / 4) return ERR_PALNOMEM;
  entries = MemHandleAlloc(n * 4);
  return entries ? nullptr : ERR_PALNOMEM;
}

TErrorId CPalette::GetEntry(u32 index, u32* entry) const {
  if (index >= count) return ERR_PALBIGINDEX;
  if (!entries) return ERR_UNKNOWN;
  TMemLock lock(entries);
  if (!lock) return ERR_LOCKFAIL;
  std::memcpy(entry, lock.Get() + size_t{index} * 4, 4);
  return nullptr;
}

TErrorId CPalette::SetEntry(u32 index, u32 entry) {
  if (index >= count) return ERR_PALBIGINDEX;
  if (!entries) return ERR_UNKNOWN;
  TMemLock lock(entries);
  if (!lock) return ERR_LOCKFAIL;
  std::memcpy(lock.Get() + size_t{index} * 4, &entry, 4);
  return nullptr;
}

TErrorId CPalette::FindNearest(const u8* colour, u32* index) {
  // Channel differences reach 255 at most, so with this limit the first record scanned wins at
  // once and the others must beat it.
  u16 limit = NEAREST_LIMIT;
  u32 position = 0;
  if (cellLists) {
    TMemLock lock(cellLists);
    if (!lock) return nullptr;
    const u32 cell = CellOf(colour);
    u32 begin;
    u32 end;
    CellRange(lock.Get(), cell, begin, end);
    const u8* records = lock.Get() + begin;
    // In a candidate list the position is not the palette index; the record's fourth byte holds
    // that. In the plain scan below, the position is the index itself.
    if (PaletteScan(records, (end - begin) / 4, colour, limit, position)) *index = records[position * 4 + 3];
    return nullptr;
  }
  if (!entries) return nullptr;
  TMemLock lock(entries);
  if (lock && PaletteScan(lock.Get(), count, colour, limit, position)) *index = position;
  return nullptr;
}

// The caller's limit goes in and the improved one comes out, so several ranges can be searched one
// after another with the same index and limit, and the best of them all remains.
TErrorId CPalette::FindNearestInRange(const u8* colour, u32 first, u32 last, u32* index, u16* limit) {
  // This also catches an empty palette, for which count - 1 below would wrap around.
  if (first >= count) return ERR_INDEXOUTOFRANGE;
  last = std::min(last, count - 1);
  if (last < first) return ERR_BADPARAMS;
  if (!entries) return nullptr;
  TMemLock lock(entries);
  if (!lock) return nullptr;
  u32 position = 0;
  // The scan starts at entry first, so its position has to be shifted back to a palette index.
  if (PaletteScan(lock.Get() + size_t{first} * 4, last - first + 1, colour, *limit, position)) *index = first + position;
  return nullptr;
}

TErrorId CPalette::BuildCellLists() {
  // The old lists go first: if building fails, FindNearest falls back to scanning the entries
  // instead of using outdated lists.
  FreeHandle(cellLists);
  if (!entries || count == 0) return ERR_UNKNOWN;
  TMemLock entryLock(entries);
  if (!entryLock) return ERR_UNKNOWN;
  u32 capacity = CELL_HEADER_SIZE + CELL_LIST_GROWTH;
  TPoolBlock block(capacity);
  TPoolBlock nearest(count * 4);
  if (!block.data || !nearest.data) return ERR_ALLOCFAIL;
  // One cell can list every entry; keep room for that as well as the slack.
  const u32 slack = std::max(CELL_LIST_SLACK, count * 4);
  u32 used = CELL_HEADER_SIZE;
  u32 cell = 0;
  for (int red0 = 0; red0 < 256; red0 += 32) {
    for (int green0 = 0; green0 < 256; green0 += 32) {
      for (int blue0 = 0; blue0 < 256; blue0 += 32) {
        // CellCandidates writes without checking the space, so the room for a full list is made
        // sure of before the call. Growing by at least the slack makes one step enough.
        if (capacity - used < slack) {
          capacity += std::max(CELL_LIST_GROWTH, slack);
          if (!block.Grow(capacity)) return ERR_ALLOCFAIL;
        }
        // Offsets count from the start of the block, not from the end of the header, so they stay
        // valid when the block grows or is copied into the handle.
        std::memcpy(block.data + cell * 4, &used, 4);
        used += 4 * CellCandidates(entryLock.Get(), count, red0, green0, blue0,
                                   reinterpret_cast<u32*>(nearest.data), block.data + used);
        ++cell;
      }
    }
  }
  // The closing offset gives cell 511 its end.
  std::memcpy(block.data + CELL_COUNT * 4, &used, 4);
  const u32 handle = MemHandleAlloc(used);
  if (!handle) return ERR_ALLOCFAIL;
  TMemLock to(handle);
  if (!to) {
    MemHandleFree(handle);
    return ERR_ALLOCFAIL;
  }
  std::memcpy(to.Get(), block.data, used);
  cellLists = handle;
  return nullptr;
}

// Maps each 15-bit colour, red * 1024 + green * 32 + blue with 5 bits per channel, to a palette
// index. When cell lists exist the colours are taken from them, so after a change of entries the
// lists must be rebuilt before this table.
TErrorId CPalette::BuildInverseTable() {
  FreeHandle(inverseTable);
  if (!entries || count == 0) return ERR_UNKNOWN;
  const u32 table = MemHandleAlloc(INVERSE_TABLE_SIZE);
  if (!table) return ERR_ALLOCFAIL;
  TErrorId err = nullptr;
  {
    // The inner scope releases the locks before the table is freed on failure or published on
    // success.
    TMemLock tableLock(table);
    TMemLock entryLock(entries);
    TMemLock listLock(cellLists);
    TPoolBlock nearest(count * 4);
    TPoolBlock candidates(count * 4);
    u8* out = tableLock.Get();
    if (!out || !entryLock || !nearest.data || !candidates.data) err = ERR_ALLOCFAIL;
    u32 cell = 0;
    for (int red0 = 0; red0 < 256 && !err; red0 += 32) {
      for (int green0 = 0; green0 < 256; green0 += 32) {
        for (int blue0 = 0; blue0 < 256; blue0 += 32, ++cell) {
          const u8* records = candidates.data;
          u32 n;
          if (listLock) {
            u32 begin;
            u32 end;
            CellRange(listLock.Get(), cell, begin, end);
            records = listLock.Get() + begin;
            n = (end - begin) / 4;
          } else {
            n = CellCandidates(entryLock.Get(), count, red0, green0, blue0, reinterpret_cast<u32*>(nearest.data),
                               candidates.data);
          }
          // A cell spans four table steps on each axis: red0 = 64 covers r = 8 to 11, sampled at
          // 64, 72, 80 and 88.
          for (int r = red0 / 8; r < red0 / 8 + 4; ++r) {
            for (int g = green0 / 8; g < green0 / 8 + 4; ++g) {
              for (int b = blue0 / 8; b < blue0 / 8 + 4; ++b) {
                const u8 sample[3] = {static_cast<u8>(b * 8), static_cast<u8>(g * 8), static_cast<u8>(r * 8)};
                u16 limit = 0x7FFF;
                u32 position = 0;
                PaletteScan(records, n, sample, limit, position);
                out[r * 1024 + g * 32 + b] = n ? records[position * 4 + 3] : 0;
              }
            }
          }
        }
      }
    }
  }
  if (err) {
    MemHandleFree(table);
    return err;
  }
  inverseTable = table;
  return nullptr;
}

TErrorId CPalette::Build16Table(u32& table, u16 (*pack)(u8, u8, u8)) {
  if (!entries || count == 0) return ERR_UNKNOWN;
  // At least 256 values: an 8-bit pixel may hold any index, and one past the
  // entries must still read inside the table.
  const u32 values = std::max(count, 256u);
  // An existing table is filled again in place. It still has the right size, because SetSize drops
  // it whenever the count changes.
  if (!table) table = MemHandleAlloc(values * 2);
  if (!table) return ERR_UNKNOWN;
  TMemLock to(table);
  TMemLock from(entries);
  if (!to || !from) return ERR_UNKNOWN;
  // Values past the last entry read as black.
  std::memset(to.Get(), 0, size_t{values} * 2);
  for (u32 i = 0; i < count; ++i) {
    const u8* e = from.Get() + size_t{i} * 4;
    // Entries store blue first while pack takes red first, hence the reversed order.
    const u16 v = pack(e[2], e[1], e[0]);
    std::memcpy(to.Get() + size_t{i} * 2, &v, 2);
  }
  return nullptr;
}

// For red 255, green 128, blue 8 the value is 31 * 1024 + 16 * 32 + 1 = 32257.
TErrorId CPalette::Build555Table() { return Build16Table(table555, [](u8 r, u8 g, u8 b) { return Pixel555(r, g, b); }); }

TErrorId CPalette::Build565Table() { return Build16Table(table565, [](u8 r, u8 g, u8 b) { return Pixel565(r, g, b); }); }

// ---------------------------------------------------------------- CBitmap

i16 CBitmap::BitsForType(TPixelType type) {
  switch (type) {
    case PIXEL_PAL8:
      return 8;
    case PIXEL_555:
    case PIXEL_565:
      return 16;
    case PIXEL_24:
      return 24;
    case PIXEL_32:
      return 32;
    default:
      return 0;
  }
}

CBitmap::CBitmap(const CBitmap& other) : CObject(other) {
  std::unique_ptr<CPalette> copy;
  // The palette in use is copied, even a lent one, so the copy owns its colours and does not
  // depend on the lender.
  if (const CPalette* used = other.GetPalette()) copy = std::make_unique<CPalette>(*used);
  const u32 rows = u32(std::abs(int{other.pitch})) * u32(std::max<i16>(other.height, 0));
  // What the block holds beyond its rows is passed on as extra, which makes both blocks the same
  // size for the copy below.
  const u32 extra = other.size >= rows ? other.size - rows : 0;
  if (Create(other.width, other.height, other.type, std::move(copy), other.pitch < 0 ? ROW_BOTTOM_UP : ROW_TOP_DOWN,
             extra)) {
    return;
  }
  TMemLock from(other.pixels);
  TMemLock to(pixels);
  if (from && to) std::memcpy(to.Get(), from.Get(), size);
}

CBitmap::~CBitmap() { Release(); }

void CBitmap::Release() {
  lentPalette = nullptr;
  palette.reset();
  FreeHandle(pixels);
}

TErrorId CBitmap::Create(i16 newWidth, i16 newHeight, TPixelType newType, std::unique_ptr<CPalette> newPalette,
                         TRowOrder order, u32 extra) {
  // Everything old goes before the checks, so a failed call leaves a bitmap without pixels and not
  // the previous picture.
  Release();
  type = newType;
  width = newWidth;
  height = newHeight;
  palette = std::move(newPalette);
  pitch = 0;
  size = 0;
  bitsPerPixel = BitsForType(newType);
  if (!bitsPerPixel) return ERR_BMPBADTYPE;
  if (newWidth < 0 || newHeight < 0) return ERR_BADPARAMS;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and occupy 16.
  const u32 rowBytes = (u32(newWidth) * u32(bitsPerPixel / 8) + 3) & ~3u;
  // The pitch is a signed 16-bit value: longer rows cannot be addressed.
  if (rowBytes > 0x7FFF) return ERR_BADPARAMS;
  // The sum is made in 64 bits so that a large extra cannot wrap past the test.
  const u64 total = u64{rowBytes} * u32(newHeight) + extra;
  if (total > 0xFFFFFFFFu) return ERR_BMPNOMEM;
  // ROW_KEEP has no earlier order to keep here and gives top-down rows.
  pitch = static_cast<i16>(order < 0 ? -i32(rowBytes) : i32(rowBytes));
  size = static_cast<u32>(total);
  pixels = MemHandleAlloc(size);
  if (!pixels) return ERR_BMPNOMEM;
  // A new picture starts black: surfaces are read back (screenshots, the
  // pixels a window never paints), and what the heap left there would differ
  // from run to run.
  TMemLock lock(pixels);
  if (u8* bytes = lock.Get()) std::memset(bytes, 0, size);
  return nullptr;
}

TErrorId CBitmap::SetRowOrder(TRowOrder order) {
  // The product is negative just when the wanted order and the stored one differ; ROW_KEEP gives 0
  // and changes nothing.
  if (order * pitch >= 0 || !pixels) return nullptr;
  TMemLock lock(pixels);
  if (!lock) return ERR_LOCKFAIL;
  const size_t rowBytes = size_t(std::abs(int{pitch}));
  // Rows are exchanged from the outside in; with 5 rows, 0 and 4, then 1 and 3, while row 2 stays.
  // Extra bytes behind the rows are not touched.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(lock.Get() + top * rowBytes, lock.Get() + (top + 1) * rowBytes, lock.Get() + bottom * rowBytes);
  }
  pitch = static_cast<i16>(-pitch);
  return nullptr;
}

TErrorId CBitmap::ConvertTo565() {
  if (type != PIXEL_555 || !pixels) return ERR_BMPBADTYPE;
  TMemLock lock(pixels);
  if (!lock) return ERR_LOCKFAIL;
  for (u32 i = 0; i < size / 2; ++i) {
    u16 v;
    std::memcpy(&v, lock.Get() + i * 2, 2);
    // Red and green move up one bit and blue stays: 0x7FFF becomes 0xFFDF. An unused bit 15 is
    // shifted out.
    v = static_cast<u16>((v >> 5) << 6 | (v & 0x1F));
    std::memcpy(lock.Get() + i * 2, &v, 2);
  }
  type = PIXEL_565;
  return nullptr;
}

u8* CBitmap::GetPixelAddress(i32 x, i32 y) const {
  u8* base = static_cast<u8*>(MemHandleGetAddress(pixels));
  if (!base) return nullptr;
  // With bottom-up rows the top row is stored last: for height 10, y = 0 is stored row 9. The
  // stride is therefore used without its sign.
  const i32 row = pitch >= 0 ? y : height - 1 - y;
  return base + x * (bitsPerPixel / 8) + row * std::abs(i32{pitch});
}

u32 CBitmap::GetPixel(i32 x, i32 y) const {
  if (x < 0 || y < 0 || x >= width || y >= height || !pixels) return PIXEL_INVALID;
  TMemLock lock(pixels);
  if (!lock) return PIXEL_INVALID;
  const u8* p = GetPixelAddress(x, y);
  switch (bitsPerPixel) {
    case 8:
      return p[0];
    case 16:
      return u32{p[0]} | u32{p[1]} << 8;
    case 24:
      return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16;
    case 32:
      return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
    default:
      return PIXEL_INVALID;
  }
}

void CBitmap::SetPixel(i32 x, i32 y, u32 value) {
  if (x < 0 || y < 0 || x >= width || y >= height || !pixels) return;
  TMemLock lock(pixels);
  if (!lock) return;
  u8* p = GetPixelAddress(x, y);
  // The lowest byte goes first, and bits above the pixel size are dropped.
  for (int i = 0; i < bitsPerPixel / 8; ++i) p[i] = static_cast<u8>(value >> (8 * i));
}

TWinRect CBitmap::GetBounds() const {
  return TWinRect{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
}
