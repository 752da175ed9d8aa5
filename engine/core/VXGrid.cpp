#include "engine/core/VXGrid.h"

#include <cstring>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/LittleEndian.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

namespace {

using little_endian::GetU32;
using little_endian::PutU32;

constexpr u32 GRID_MAGIC = 0x47524944;  // "DIRG" in the file
constexpr u32 HEADER_SIZE = 20;
constexpr u32 ALIGNMENT = 32;

}  // namespace

namespace {

// 32-bit words of one row: whole words, so a row whose cells end inside a
// word (64-unit cells of 8 bits over a width that is not a multiple of 256
// units) still owns its last cells.
u64 RowWords(u32 cell, u32 bits, u32 width) { return (static_cast<u64>(width / cell) * bits + 31) / 32; }

}  // namespace

u64 VXGridBase::DataSize(u32 cell, u32 bits, u32 width, u32 height) {
  // ((height * bits) / cell) * width / (8 * cell), each step an unsigned
  // division in the order given; 64 bits keep every product exact. Rows that
  // end inside a word are padded to whole words, which every grid of the
  // game's map sizes already is.
  const u64 packed = (static_cast<u64>(height) * bits / cell) * width / (8ull * cell);
  const u64 padded = static_cast<u64>(height / cell) * RowWords(cell, bits, width) * 4;
  return packed > padded ? packed : padded;
}

VXGridBase::VXGridBase(u32 cell, u32 bits, u32 newWidth, u32 newHeight) {
  if (newHeight == 0) newHeight = newWidth;
  (void)Allocate(cell, bits, newWidth, newHeight);
}

VXGridBase::~VXGridBase() { Release(); }

void VXGridBase::Release() {
  if (allocation) GetDefaultPtrPool()->Free(allocation);
  allocation = nullptr;
  data = nullptr;
}

TErrorId VXGridBase::Allocate(u32 cell, u32 bits, u32 newWidth, u32 newHeight) {
  const u64 size = DataSize(cell, bits, newWidth, newHeight);
  const u64 columns = newWidth / cell;
  const u64 rows = newHeight / cell;
  if (size > 0xFFFFFFFFull - ALIGNMENT || columns > 0x7FFFFFFFull || rows > 0x7FFFFFFFull) {
    return ERR_INVALIDFORMAT;
  }
  void* block = GetDefaultPtrPool()->Alloc(static_cast<u32>(size) + ALIGNMENT);
  if (!block) return ERR_ALLOCFAIL;
  Release();
  allocation = block;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + ALIGNMENT;
  data = reinterpret_cast<u8*>(start & ~static_cast<uintptr_t>(ALIGNMENT - 1));
  std::memset(data, 0, static_cast<size_t>(size));
  dataSize = static_cast<u32>(size);
  width = newWidth;
  height = newHeight;
  rowStride = static_cast<u32>(RowWords(cell, bits, newWidth));
  lastColumn = static_cast<i32>(columns) - 1;
  lastRow = static_cast<i32>(rows) - 1;
  return nullptr;
}

void VXGridBase::PersistGrid(CVXPersistStream& stream, u32 cell, u32 bits) {
  CVXPersistTag tag(stream, "VXGrid");
  u8 header[HEADER_SIZE] = {};
  PutU32(header, GRID_MAGIC);
  if (!stream.loading) {
    PutU32(header + 4, cell);
    PutU32(header + 8, bits);
    PutU32(header + 12, width);
    PutU32(header + 16, height == 0 && width != 0 ? width : height);
    stream.PersistRaw(header, HEADER_SIZE, "gridheader");
    stream.PersistRaw(data, dataSize, "griddata");
    return;
  }
  stream.PersistRaw(header, HEADER_SIZE, "gridheader");
  if (GetU32(header) != GRID_MAGIC) throw CVXPersistException(ERR_BADFILEFORMAT);
  if (GetU32(header + 4) != cell || GetU32(header + 8) != bits) throw CVXPersistException(ERR_INVALIDFORMAT);
  const u32 newWidth = GetU32(header + 12);
  const u32 newHeight = GetU32(header + 16);
  // The measures come from the stream: cells that the stream cannot hold are
  // refused before anything is allocated for them.
  if (DataSize(cell, bits, newWidth, newHeight) > stream.GetBytesLeft()) throw CVXPersistException(ERR_READFAIL);
  if (TErrorId error = Allocate(cell, bits, newWidth, newHeight)) throw CVXPersistException(error);
  stream.PersistRaw(data, dataSize, "griddata");
}
