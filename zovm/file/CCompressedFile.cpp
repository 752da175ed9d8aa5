/*
 * Presents a file of compressed blocks as a plain one that can be read, written and resized. The
 * underlying file holds a header, a table of block offsets, then the blocks; one block at a time
 * lies unpacked in work. Read, Write and SetSize fetch blocks through LoadBlock, which first
 * stores a changed one with WriteBack; Flush stores the last one, then header and table. CLzssFile
 * and CLzisFile supply the coders, and the open hook picks one by the file's first four bytes.
 */
#include "zovm/file/CCompressedFile.h"

#include <cstring>
#include <new>
#include <utility>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLzis.h"
#include "zovm/file/CLzss.h"
#include "zovm/base/LittleEndian.h"

namespace {

// Moves inside the underlying file go through chunks of this size.
constexpr u32 MOVE_CHUNK = 0x8000;
// Table entries converted per underlying transfer.
constexpr u32 TABLE_CHUNK = 256;

using little_endian::GetU32;

void StoreLE32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

// The open entry that was in FileApi before the hook went in (null when out).
TFileOpenFn g_SavedFileOpen = nullptr;

}  // namespace

// The numbers size the work buffer as add + mul * blockSize / div. If a step fails, openFlag is
// not set here and openError keeps the reason for later calls.
CCompressedFile::CCompressedFile(u32 newMagic, TFileHold file, u32 mul, u32 div, u32 add)
    : CFile(std::move(file)), expectedMagic(newMagic) {
  if (!inner) {
    openError = ERR_BADPARAMS;
    return;
  }
  openError = OpenExisting();
  if (!openError) {
    openError = AllocateWorkBuffer(mul, div, add);
  }
  if (!openError) openFlag = 1;
}

CCompressedFile::CCompressedFile(u32 newMagic, TFileHold file, u32 newBlockSize, u32 ignored, u8 newCoderParameter,
                                 u32 mul, u32 div, u32 add)
    : CFile(std::move(file)), magic(newMagic), blockSize(newBlockSize), coderParameter(newCoderParameter),
      expectedMagic(newMagic) {
  (void)ignored;
  if (!inner || newBlockSize == 0 || newBlockSize > COMPRESSED_MAX_BLOCK_SIZE) {
    openError = ERR_BADPARAMS;
    return;
  }
  openError = inner->Seek(0, SEEK_FROM_START);
  if (!openError) openError = inner->Truncate();
  if (!openError) openError = AllocateWorkBuffer(mul, div, add);
  if (!openError) {
    // One empty block exists from the start, and the dirty table makes the first Flush write a
    // header even if no data came.
    tableDirty = true;
    openError = SetBlockCount(1);
  }
  if (!openError) openFlag = 1;
}

CCompressedFile::~CCompressedFile() {
  GetDefaultPtrPool()->Free(table);
  GetDefaultPtrPool()->Free(work);
  if (packBuffer) GetDefaultPtrPool()->Free(packBuffer);
  if (coderWork) GetDefaultPtrPool()->Free(coderWork);
}

u8* CCompressedFile::CoderWork(u32 bytes) {
  if (bytes == 0) return nullptr;
  if (bytes > coderWorkSize) {
    // Nothing in it is kept: the old block goes before the new one is made.
    if (coderWork) GetDefaultPtrPool()->Free(coderWork);
    coderWork = static_cast<u8*>(GetDefaultPtrPool()->Alloc(bytes));
    coderWorkSize = coderWork ? bytes : 0;
  }
  return coderWork;
}

TErrorId CCompressedFile::AllocateWorkBuffer(u32 mul, u32 div, u32 add) {
  if (div == 0) return ERR_BADPARAMS;
  // With mul 9, div 8, add 2 and a block size of 4096 this gives 4608 + 2 = 4610. The product is
  // 64-bit so that it cannot wrap before the range check.
  const u64 bytes = add + u64(mul) * blockSize / div;
  // Decoding in place needs room for a whole block in front of its stored bytes.
  if (bytes < blockSize || bytes > 0xFFFFFFFFu) return ERR_BADPARAMS;
  workSize = u32(bytes);
  work = static_cast<u8*>(GetDefaultPtrPool()->Alloc(workSize));
  if (!work) return ERR_NOTENOUGHMEM;
  std::memset(work, 0, workSize);
  return nullptr;
}

TErrorId CCompressedFile::OpenExisting() {
  u8 header[COMPRESSED_HEADER_SIZE];
  if (TErrorId err = inner->Seek(0, SEEK_FROM_START)) return err;
  if (TErrorId err = inner->ReadAt(header, 0, COMPRESSED_HEADER_SIZE, nullptr)) return err;
  magic = GetU32(header);
  size = GetU32(header + 4);
  blockSize = GetU32(header + 8);
  coderParameter = header[12];
  reserved = header[13];
  if (magic != expectedMagic) return ERR_BADFILEFORMAT;
  // The header comes from the file: a block size of 0 would divide by zero, a
  // huge one would size the work buffer.
  if (blockSize == 0 || blockSize > COMPRESSED_MAX_BLOCK_SIZE) return ERR_INVALIDFORMAT;
  const u32 count = BlockCountFor(size);
  const u32 fileSize = inner->GetSize();
  // The table must lie inside the file before anything is allocated for it.
  if (COMPRESSED_HEADER_SIZE + u64(count) * 4 > fileSize) return ERR_INVALIDFORMAT;
  if (TErrorId err = SetBlockCount(count)) return err;
  u8 bytes[TABLE_CHUNK * 4];
  for (u32 i = 0; i < count; i += TABLE_CHUNK) {
    const u32 n = count - i < TABLE_CHUNK ? count - i : TABLE_CHUNK;
    if (TErrorId err = inner->ReadAt(bytes, COMPRESSED_HEADER_SIZE + i * 4, n * 4, nullptr)) return err;
    for (u32 k = 0; k < n; ++k) table[i + k] = GetU32(bytes + k * 4);
  }
  // The extra entry behind the last block holds the file's end. It is not stored in the file; it
  // lets table[i + 1] - table[i] give the last block's stored length too.
  table[count] = fileSize;
  // Every block must begin behind the table and end where the next begins.
  if (table[0] < COMPRESSED_HEADER_SIZE + count * 4) return ERR_INVALIDFORMAT;
  for (u32 i = 0; i < count; ++i) {
    if (table[i] > table[i + 1]) return ERR_INVALIDFORMAT;
  }
  currentBlock = -1;
  position = 0;
  return nullptr;
}

u32 CCompressedFile::UncompressedLength(u32 index) const {
  // The last block takes the rest: size 10000 in 3 blocks of 4096 leaves 10000 - 8192 = 1808.
  return index + 1 < blockCount ? blockSize : size - (blockCount - 1) * blockSize;
}

TErrorId CCompressedFile::CutUnderlying(u32 at) {
  if (at > 0x7FFFFFFFu) return ERR_SEEKFAIL;
  if (TErrorId err = inner->Seek(i32(at), SEEK_FROM_START)) return err;
  return inner->Truncate();
}

TErrorId CCompressedFile::SetBlockCount(u32 count) {
  // Capacity is at least count + 1, which leaves room for the end entry: count 15 gives 16, count
  // 16 gives 32.
  const u64 capacity = (u64(count) / 16 + 1) * 16;
  if (capacity * 4 > 0xFFFFFFFFu) return ERR_NOTENOUGHMEM;
  if (capacity != tableCapacity) {
    const bool fresh = table == nullptr;
    u32* grown = static_cast<u32*>(GetDefaultPtrPool()->Realloc(table, u32(capacity * 4)));
    if (!grown) return ERR_NOTENOUGHMEM;
    table = grown;
    tableCapacity = u32(capacity);
    if (fresh) {
      table[0] = COMPRESSED_HEADER_SIZE + 4;
      blockCount = 0;
    }
  }
  // Added blocks start and end at the old end, so they have no stored bytes yet. When the count
  // falls the loop does nothing, and the start of the first dropped block becomes the end entry.
  for (u32 i = blockCount + 1; i <= count; ++i) table[i] = table[blockCount];
  blockCount = count;
  return nullptr;
}

// Needs a current block. blockDirty is cleared only on success, so a failed write-back is tried
// again.
TErrorId CCompressedFile::WriteBack() {
  const u32 index = u32(currentBlock);
  const u32 length = UncompressedLength(index);
  if (!packBuffer) packBuffer = static_cast<u8*>(GetDefaultPtrPool()->Alloc(workSize));
  if (!packBuffer) return ERR_NOTENOUGHMEM;
  u8* const scratch = packBuffer;
  u32 packed = workSize;
  TErrorId err = CompressBlock(work, length, scratch, packed);
  // A block that does not get shorter is stored raw. LoadBlock tells the two cases apart by stored
  // length alone, so packed data of exactly length bytes must not be stored either.
  const u8* stored = packed < length ? scratch : work;
  const u32 storedLength = packed < length ? packed : length;
  const u32 oldLength = table[index + 1] - table[index];
  if (!err && storedLength != oldLength) {
    // The later blocks follow this one directly.
    const u32 newEnd = table[index] + storedLength;
    // The later blocks move before the new bytes are written; a longer block would otherwise
    // overwrite the next one.
    err = inner->MoveRange(newEnd, table[index + 1], table[blockCount] - table[index + 1], MOVE_CHUNK, nullptr);
    if (!err) {
      // The unsigned difference wraps when the block got shorter: 100 - 300 adds 0xFFFFFF38, which
      // lowers each offset by 200.
      for (u32 i = index + 1; i <= blockCount; ++i) table[i] += storedLength - oldLength;
      tableDirty = true;
      if (storedLength < oldLength) err = CutUnderlying(table[blockCount]);
    }
  }
  if (!err) err = inner->WriteAt(stored, table[index], storedLength, nullptr);
  if (!err) blockDirty = false;
  return err;
}

// Makes index the current block. OVERWRITE leaves work as it is, so the caller must replace the
// whole block or pass the one already loaded, as Flush does.
TErrorId CCompressedFile::LoadBlock(u32 index, TBlockLoad load) {
  if (!openFlag) return openError;
  if (index >= blockCount) return ERR_INDEXOUTOFRANGE;
  if (currentBlock >= 0 && blockDirty) {
    if (TErrorId err = WriteBack()) return err;
  }
  if (load == TBlockLoad::READ) {
    const u32 start = table[index];
    const u32 end = table[index + 1];
    if (end < start) return ERR_INVALIDFORMAT;
    const u32 stored = end - start;
    const u32 length = UncompressedLength(index);
    // From here the buffer no longer holds the old block.
    currentBlock = -1;
    u32 produced;
    if (stored < length) {
      // The stored bytes go to the buffer's tail and expand towards its head.
      u8* source = work + workSize - stored;
      if (stored) {
        if (TErrorId err = inner->ReadAt(source, start, stored, nullptr)) return err;
      }
      produced = blockSize;
      if (TErrorId err = DecompressBlock(source, stored, work, produced)) return err;
    } else {
      if (stored > blockSize) return ERR_INVALIDFORMAT;
      if (TErrorId err = inner->ReadAt(work, start, length, nullptr)) return err;
      produced = length;
    }
    // Bytes past the block's data read as zeros, also when the file grows later.
    if (produced > length) produced = length;
    std::memset(work + produced, 0, blockSize - produced);
  }
  currentBlock = i32(index);
  return nullptr;
}

TErrorId CCompressedFile::Read(void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  if (!openFlag) return openError;
  if (position > size) return ERR_EOF;
  // With a count pointer a read at position == size returns null and a count of 0; without one, a
  // request past the end copies nothing.
  if (u64(position) + length > size) {
    if (!done) return ERR_EOF;
    length = size - position;
  }
  u8* out = static_cast<u8*>(buffer);
  while (length) {
    const u32 index = position / blockSize;
    if (i32(index) != currentBlock) {
      if (TErrorId err = LoadBlock(index, TBlockLoad::READ)) return err;
    }
    const u32 offset = position % blockSize;
    const u32 n = blockSize - offset < length ? blockSize - offset : length;
    std::memcpy(out, work + offset, n);
    out += n;
    position += n;
    length -= n;
    if (done) *done += n;
  }
  return nullptr;
}

TErrorId CCompressedFile::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  if (!openFlag) return openError;
  const u64 end = u64(position) + length;
  if (end > 0xFFFFFFFFu) return ERR_OUTOFRANGE;
  if (end > size) {
    if (TErrorId err = SetSize(u32(end))) return err;
  }
  const u8* in = static_cast<const u8*>(buffer);
  while (length) {
    const u32 index = position / blockSize;
    const u32 offset = position % blockSize;
    if (i32(index) != currentBlock) {
      // A fully replaced block need not be decoded first: with blocks of 4096, 9000 bytes at
      // position 4096 replace blocks 1 and 2 unread, and only block 3 is loaded.
      const bool whole = offset == 0 && length >= blockSize;
      if (TErrorId err = LoadBlock(index, whole ? TBlockLoad::OVERWRITE : TBlockLoad::READ)) return err;
    }
    const u32 n = blockSize - offset < length ? blockSize - offset : length;
    std::memcpy(work + offset, in, n);
    blockDirty = true;
    in += n;
    position += n;
    length -= n;
    if (done) *done += n;
  }
  return nullptr;
}

TErrorId CCompressedFile::Seek(i32 offset, u16 origin) {
  i64 base;
  switch (origin) {
    case SEEK_FROM_START: base = 0; break;
    case SEEK_FROM_CURRENT: base = position; break;
    case SEEK_FROM_END: base = GetSize(); break;
    default: return nullptr;
  }
  const i64 to = base + offset;
  // Targets out of range are clamped, not refused. A position past size is kept: Read answers EOF
  // there, and Write grows the file.
  position = to < 0 ? 0 : to > i64(0xFFFFFFFFu) ? 0xFFFFFFFFu : u32(to);
  return nullptr;
}

TErrorId CCompressedFile::SetSize(u32 newSize) {
  if (!openFlag) return openError;
  if (newSize == size) return nullptr;
  const u32 newCount = BlockCountFor(newSize);
  const bool shrinking = newSize < size;
  // Growing lengthens the old last block; cutting shortens the new last one.
  const u32 last = shrinking ? newCount - 1 : blockCount - 1;
  // The block must be loaded while size and blockCount still have their old values, because
  // LoadBlock decides from them whether it is raw or packed.
  if (i32(last) != currentBlock) {
    if (TErrorId err = LoadBlock(last, TBlockLoad::READ)) return err;
  }
  if (TErrorId err = SetBlockCount(newCount)) return err;
  // The block's length changes even if its bytes do not. 1000 raw bytes in a block that now has
  // length 4096 would look packed to LoadBlock, so it must be stored again.
  blockDirty = true;
  if (shrinking) {
    const u32 keep = newSize - last * blockSize;
    std::memset(work + keep, 0, blockSize - keep);
  }
  size = newSize;
  tableDirty = true;
  if (shrinking) return CutUnderlying(table[newCount]);
  return nullptr;
}

TErrorId CCompressedFile::Flush() {
  if (!openFlag) return openError;
  if (currentBlock >= 0 && blockDirty) {
    // Loading the current block again only writes it back. This comes before the tableDirty test
    // because the write-back can shift offsets and set that flag.
    if (TErrorId err = LoadBlock(u32(currentBlock), TBlockLoad::OVERWRITE)) return err;
  }
  if (!tableDirty) return nullptr;
  const u64 dataStart = COMPRESSED_HEADER_SIZE + u64(blockCount) * 4;
  if (dataStart > 0x7FFFFFFFu) return ERR_OUTOFRANGE;
  // A changed block count changes the table's length, so the blocks move to start right behind it.
  // This must precede writing the table, which would overwrite the first block if it had grown.
  if (table[0] != dataStart) {
    // The blocks' bytes follow the table directly.
    const u32 from = table[0];
    if (TErrorId err = inner->MoveRange(u32(dataStart), from, table[blockCount] - from, MOVE_CHUNK, nullptr)) {
      return err;
    }
    for (u32 i = 0; i <= blockCount; ++i) table[i] = table[i] - from + u32(dataStart);
    // OpenExisting takes the file's length as the end of the last block, so leftover bytes would
    // count as part of it.
    if (TErrorId err = CutUnderlying(table[blockCount])) return err;
  }
  u8 bytes[TABLE_CHUNK * 4];
  StoreLE32(bytes, magic);
  StoreLE32(bytes + 4, size);
  StoreLE32(bytes + 8, blockSize);
  bytes[12] = coderParameter;
  bytes[13] = 0;
  if (TErrorId err = inner->WriteAt(bytes, 0, COMPRESSED_HEADER_SIZE, nullptr)) return err;
  for (u32 i = 0; i < blockCount; i += TABLE_CHUNK) {
    const u32 n = blockCount - i < TABLE_CHUNK ? blockCount - i : TABLE_CHUNK;
    for (u32 k = 0; k < n; ++k) StoreLE32(bytes + k * 4, table[i + k]);
    if (TErrorId err = inner->WriteAt(bytes, COMPRESSED_HEADER_SIZE + i * 4, n * 4, nullptr)) return err;
  }
  tableDirty = false;
  return nullptr;
}

// ---- CLzssFile ----

// Worst case of a block: 9 bits per byte and a partly used last byte.
CLzssFile::CLzssFile(TFileHold file) : CCompressedFile(COMPRESSED_MAGIC_LZSS, std::move(file), 9, 8, 2) {}

CLzssFile::CLzssFile(TFileHold file, u32 newBlockSize, u32 ignored, u8 parameter)
    : CCompressedFile(COMPRESSED_MAGIC_LZSS, std::move(file), newBlockSize, ignored, parameter, 9, 8, 2) {}

// Flush must run here, since CompressBlock of this class can no longer be reached from the base
// destructor. Its error is dropped; a caller who needs it calls Flush first.
CLzssFile::~CLzssFile() {
  if (openFlag) (void)Flush();
}

TErrorId CLzssFile::CompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) {
  return LzssCompress(source, length, target, targetLength, coderParameter,
                      CoderWork(LzssWorkSize(length, coderParameter)));
}

TErrorId CLzssFile::DecompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) {
  return LzssDecompress(source, length, target, targetLength, coderParameter);
}

// ---- CLzisFile ----

// Worst case of a block: the code tables and about 4/3 of the bytes.
CLzisFile::CLzisFile(TFileHold file) : CCompressedFile(COMPRESSED_MAGIC_LZIS, std::move(file), 4, 3, 218) {}

CLzisFile::CLzisFile(TFileHold file, u32 newBlockSize, u32 ignored, u8 level)
    : CCompressedFile(COMPRESSED_MAGIC_LZIS, std::move(file), newBlockSize, ignored, level, 4, 3, 218) {}

CLzisFile::~CLzisFile() {
  if (openFlag) (void)Flush();
}

TErrorId CLzisFile::CompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) {
  TLzisLevel level;
  // The level matters for packing only. An unknown one is refused here, at a write-back, not when
  // the file is opened.
  if (!LzisGetLevel(coderParameter, level)) return ERR_BADPARAMS;
  return LzisCompress(source, length, target, targetLength, level.ringBits, level.goodLength, level.lazyLimit,
                      CoderWork(LzisWorkSize(length, level.ringBits)));
}

TErrorId CLzisFile::DecompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) {
  return LzisDecompress(source, length, target, targetLength);
}

// ---- The open hook ----

TFilePtr OpenDecompressing(const char* path, u16 mode, TErrorId* error) {
  // Once the hook is in, FileApi.open is this function, so the saved entry must be called to avoid
  // endless recursion.
  TFilePtr file = (g_SavedFileOpen ? g_SavedFileOpen : FileApi.open)(path, mode, error);
  if (!file) return nullptr;
  u8 head[4];
  if ((mode & FILE_READ) && file->GetSize() > 3 && !file->ReadAt(head, 0, 4, nullptr)) {
    const u32 magic = GetU32(head);
    TFilePtr wrapper;
    if (magic == COMPRESSED_MAGIC_LZSS) {
      wrapper.reset(new (std::nothrow) CLzssFile(std::move(file)));
    } else if (magic == COMPRESSED_MAGIC_LZIS) {
      wrapper.reset(new (std::nothrow) CLzisFile(std::move(file)));
    } else {
      (void)file->Seek(0, SEEK_FROM_START);
      return file;
    }
    if (!wrapper && error) *error = ERR_ALLOCFAIL;
    return wrapper;
  }
  (void)file->Seek(0, SEEK_FROM_START);
  return file;
}

void InstallCompressedFileHook() {
  // A second install would save the hook as its own predecessor and make it call itself without
  // end.
  if (g_SavedFileOpen) return;
  g_SavedFileOpen = FileApi.open;
  FileApi.open = OpenDecompressing;
}

void RemoveCompressedFileHook() {
  if (!g_SavedFileOpen) return;
  // Restores the saved entry whatever FileApi.open holds by now, so a hook set on top of this one
  // must come out first.
  FileApi.open = g_SavedFileOpen;
  g_SavedFileOpen = nullptr;
}
