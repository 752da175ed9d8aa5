/*
 * Keeps many resizable blocks in one file and can compact them in small steps. A handle is the
 * file offset of a block's data, just behind its 4-byte size word; free space is a list of ranges
 * sorted by offset, ending in an open tail. Block data goes to the file as it changes, while the
 * header and the range list are written by Flush. A second pool on top hands out index numbers
 * that stay the same when blocks move: it gives compaction its order, learns of moves by callback
 * and keeps its own index table as one block, found through the lower pool's root.
 */
#include "zovm/file/CPoolFile.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/file/CShadowFile.h"

namespace {

using little_endian::GetU32;
using little_endian::PutU32;

constexpr u8 MAGIC[4] = {'P', 'O', 'O', 'L'};
constexpr u32 MOVE_CHUNK = 0x8000;
constexpr u32 MAX_BLOCK = 0x7FFFFFFF;


}  // namespace

// ---- CFileHandlePool: opening ----

CFileHandlePool::~CFileHandlePool() {
  // Flush stores only the header and the range list. Copies that are still locked are released
  // below without being written back, so changes made through them are lost.
  if (file) (void)Flush();
  for (TLock& lock : locks) GetDefaultPtrPool()->Free(lock.copy);
}

// Rounds the size plus its 4-byte size word up to whole granules: with a granularity of 16, size
// 12 gives 31 / 16 = 1 granule (16 bytes) and size 13 gives 32 / 16 = 2 (32 bytes). Size 0 still
// takes one granule. The result 0 means the block would pass MAX_BLOCK, and callers must test for
// it.
u32 CFileHandlePool::BlockBytes(u32 size) const {
  const u64 bytes = u64{granularity} * ((u64{granularity} + size + 3) / granularity);
  return bytes > MAX_BLOCK ? 0 : static_cast<u32>(bytes);
}

// Drops the current file first, so a failed Open leaves the pool without any file. The new one is
// adopted only after the header and range list have passed their checks; until then it stays with
// hold.
TErrorId CFileHandlePool::Open(TFileHold hold, TRelocateFn relocateFn, TOrderFn orderFn, void* userValue,
                               EPoolAccess mode) {
  CFile* newFile = hold.Get();
  if (file) (void)Flush();
  file = nullptr;
  ownedFile.reset();
  ranges.clear();
  for (TLock& lock : locks) GetDefaultPtrPool()->Free(lock.copy);
  locks.clear();
  if (!newFile) return Fail(ERR_BADPARAMS);
  relocate = relocateFn;
  order = orderFn;
  user = userValue;
  access = mode;
  u8 header[HEADER_SIZE];
  u32 done = 0;
  if (TErrorId err = newFile->ReadAt(header, 0, HEADER_SIZE, &done)) return Fail(err);
  if (done != HEADER_SIZE) return Fail(ERR_READFAIL);
  if (std::memcmp(header, MAGIC, 4) != 0) return Fail(ERR_NOTPOOLFILE);
  const u32 tableOffset = GetU32(header + 4);
  const u32 count = GetU32(header + 8);
  const u32 fileSize = newFile->GetSize();
  granularity = GetU32(header + 28);
  // Has to come before CheckTable and BlockBytes, which divide by it. The minimum of 4 lets the
  // size word fit into the first granule.
  if (granularity < 4 || granularity % 4 || granularity > MAX_GRANULARITY) return Fail(ERR_INVALIDFORMAT);
  // Added up in 64 bits so that a huge offset or count cannot wrap past the test. It also limits
  // the buffer allocated next to the size of the file.
  if (count == 0 || u64{tableOffset} + u64{count} * 8 > fileSize) return Fail(ERR_INVALIDFORMAT);
  std::vector<u8> table(u64{count} * 8);
  if (TErrorId err = newFile->ReadAt(table.data(), tableOffset, count * 8, &done)) return Fail(err);
  if (done != count * 8) return Fail(ERR_READFAIL);
  ranges.resize(count);
  for (u32 i = 0; i < count; ++i) ranges[i] = TRange{GetU32(&table[8 * i]), GetU32(&table[8 * i + 4])};
  blockCount = GetU32(header + 12);
  cursor = GetU32(header + 16);
  frontier = GetU32(header + 20);
  defaultSize = GetU32(header + 24);
  root = GetU32(header + 32);
  if (TErrorId err = CheckTable(fileSize)) {
    ranges.clear();
    return Fail(err);
  }
  // CheckTable has ensured that the tail does not start before HEADER_SIZE, which clamp needs for
  // its bounds. A stored frontier outside the block area is pulled back into it.
  frontier = std::clamp(frontier, HEADER_SIZE, TailOffset());
  // An index beyond the blocks cannot be resumed from; NO_CURSOR makes Compact look for the
  // position again.
  if (cursor != NO_CURSOR && cursor >= blockCount) cursor = NO_CURSOR;
  file = newFile;
  ownedFile = hold.Release();
  // Set although nothing differs yet, so the next Flush of a writable pool writes header and range
  // list afresh.
  changed = true;
  lastError = nullptr;
  return nullptr;
}

// Establishes what the rest of the code relies on: ranges ascend without overlap, start and end on
// granule boundaries counted from HEADER_SIZE, and the last one is the open tail. The searches for
// a large enough range have no other end condition than that tail.
TErrorId CFileHandlePool::CheckTable(u32 fileSize) {
  if (ranges.back().length != OPEN_TAIL) return ERR_UNKNOWN;
  u64 previousEnd = HEADER_SIZE;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const TRange& range = ranges[i];
    const bool tail = i + 1 == ranges.size();
    if (range.offset < previousEnd || (range.offset - HEADER_SIZE) % granularity) return ERR_INVALIDFORMAT;
    if (!tail && (range.length == 0 || range.length % granularity)) return ERR_INVALIDFORMAT;
    if (!tail) previousEnd = u64{range.offset} + range.length;
  }
  if (TailOffset() > fileSize) return ERR_INVALIDFORMAT;
  // Each block takes at least one granule, so a higher count cannot be true.
  if (blockCount > (TailOffset() - HEADER_SIZE) / granularity) return ERR_INVALIDFORMAT;
  return nullptr;
}

// Writes an empty pool, a header followed by a list with the open tail as its single range, and
// then reads it back through Open. The header words not set here (block count, default size, root)
// stay zero.
TErrorId CFileHandlePool::Create(TFileHold hold, u32 size) {
  CFile* newFile = hold.Get();
  if (!newFile || size < 4 || size % 4 || size > MAX_GRANULARITY) return Fail(ERR_BADPARAMS);
  u8 bytes[HEADER_SIZE + 8] = {};
  std::memcpy(bytes, MAGIC, 4);
  PutU32(bytes + 4, HEADER_SIZE);
  PutU32(bytes + 8, 1);
  PutU32(bytes + 16, NO_CURSOR);
  PutU32(bytes + 20, HEADER_SIZE);
  PutU32(bytes + 28, size);
  // The tail starts at the very place where the list itself is stored: the list lies in free space
  // and is not counted as a block.
  PutU32(bytes + HEADER_SIZE, HEADER_SIZE);
  PutU32(bytes + HEADER_SIZE + 4, OPEN_TAIL);
  if (TErrorId err = newFile->Seek(0, SEEK_FROM_START)) return Fail(err);
  if (TErrorId err = newFile->Truncate()) return Fail(err);
  if (TErrorId err = newFile->Write(bytes, sizeof bytes, nullptr)) return Fail(err);
  return Open(std::move(hold), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE);
}

TErrorId CFileHandlePool::OpenPath(const char* path) {
  TErrorId error = nullptr;
  TFilePtr opened(CCommitFile::Open(path, false, &error));
  if (!opened) return Fail(error);
  return Open(std::move(opened), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE);
}

TErrorId CFileHandlePool::CreatePath(const char* path, u32 size) {
  // Checked here as well as in Create, so that a bad size is refused before the path is opened for
  // creation.
  if (size < 4 || size % 4 || size > MAX_GRANULARITY) return Fail(ERR_BADPARAMS);
  TErrorId error = nullptr;
  TFilePtr opened(CCommitFile::Open(path, true, &error));
  if (!opened) return Fail(error);
  return Create(std::move(opened), size);
}

void CFileHandlePool::SetRelocate(TRelocateFn function, void* userValue) {
  relocate = function;
  user = userValue;
}

void CFileHandlePool::SetOrder(TOrderFn function, void* userValue) {
  order = function;
  user = userValue;
}

// ---- CFileHandlePool: blocks ----

TErrorId CFileHandlePool::ReadSize(TPoolHandle handle, u32& size) {
  // Tests a handle against everything known about the file before its size is believed: it must
  // lie on a granule boundary below the tail, and the block must end there too and touch no free
  // range. That is also how the handle of a freed block is recognised, unless its space has been
  // handed out again.
  size = 0;
  if (!file) return ERR_NOTCREATED;
  if (handle < HEADER_SIZE + 4 || handle > 0xFFFFFFFFu) return ERR_BADPARAMS;
  const u32 start = static_cast<u32>(handle) - 4;
  if ((start - HEADER_SIZE) % granularity || u64{start} + granularity > TailOffset()) return ERR_BADPARAMS;
  u8 word[4];
  u32 done = 0;
  if (TErrorId err = file->ReadAt(word, start, 4, &done)) return err;
  if (done != 4) return ERR_READFAIL;
  const u32 stored = GetU32(word);
  const u32 bytes = BlockBytes(stored);
  if (bytes == 0 || u64{start} + bytes > TailOffset()) return ERR_INVALIDFORMAT;
  // The block must not overlap free space.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), start,
                                [](u32 value, const TRange& range) { return value < range.offset; });
  if (after != ranges.end() && after->offset < start + bytes) return ERR_INVALIDFORMAT;
  // The nearest range starting at or before the block must end before it. This catches a start
  // that lies inside free space.
  if (after != ranges.begin() && u64{(after - 1)->offset} + (after - 1)->length > start) return ERR_INVALIDFORMAT;
  size = stored;
  return nullptr;
}

TErrorId CFileHandlePool::WriteSize(u32 blockStart, u32 size) {
  u8 word[4];
  PutU32(word, size);
  return file->WriteAt(word, blockStart, 4, nullptr);
}

// Takes length bytes from the front of the range, which must be at least that long. The open tail
// has no length to reduce and is never erased; it only starts later.
void CFileHandlePool::TakeFromRange(u32 index, u32 length) {
  TRange& range = ranges[index];
  if (range.length == OPEN_TAIL) {
    range.offset += length;
  } else if (range.length == length) {
    ranges.erase(ranges.begin() + index);
  } else {
    range.offset += length;
    range.length -= length;
  }
}

TErrorId CFileHandlePool::AddFreeRange(u32 offset, u32 length) {
  // A hole below the frontier means the blocks from there on no longer stand packed in order. The
  // frontier falls back to the hole, and the cursor has to be searched for again.
  if (offset < frontier) {
    frontier = offset;
    cursor = NO_CURSOR;
  }
  auto at = std::upper_bound(ranges.begin(), ranges.end(), offset,
                             [](u32 value, const TRange& range) { return value < range.offset; });
  size_t index = static_cast<size_t>(at - ranges.begin());
  // Joins the range behind first and then the one in front, so a hole between two free ranges
  // becomes one. With free space at 96 (16 bytes) and the tail at 144, freeing 32 bytes at 112
  // first pulls the tail down to 112, then merges it with the range at 96: a single tail at 96
  // remains.
  if (index < ranges.size() && u64{offset} + length == ranges[index].offset) {
    ranges[index].offset = offset;
    if (ranges[index].length != OPEN_TAIL) ranges[index].length += length;
  } else {
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(index), TRange{offset, length});
  }
  if (index > 0 && u64{ranges[index - 1].offset} + ranges[index - 1].length == ranges[index].offset) {
    const u32 merged = ranges[index].length;
    ranges[index - 1].length = merged == OPEN_TAIL ? OPEN_TAIL : ranges[index - 1].length + merged;
    ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(index));
  }
  changed = true;
  return nullptr;
}

// First fit: the lowest range that is large enough, with the open tail as the last resort. The
// file is written before the range list and the block count change, so a failed write leaves both
// as they were. Returns 0 on failure.
TPoolHandle CFileHandlePool::Alloc(u32 size) {
  if (!Writable()) {
    Fail(file ? ERR_WRITEPROTECTED : ERR_NOTCREATED);
    return 0;
  }
  if (size == 0xFFFFFFFF) size = defaultSize;
  const u32 bytes = BlockBytes(size);
  if (bytes == 0) {
    Fail(ERR_ALLOCFAIL);
    return 0;
  }
  u32 index = 0;
  while (ranges[index].length != OPEN_TAIL && ranges[index].length < bytes) ++index;
  const u32 offset = ranges[index].offset;
  // Handles and offsets are stored in 32 bits, so a block may not end beyond that.
  if (u64{offset} + bytes > 0xFFFFFFFFu) {
    Fail(ERR_ALLOCFAIL);
    return 0;
  }
  if (ranges[index].length == OPEN_TAIL) {
    // Writing the block's last byte makes the file cover all of it. Otherwise reading a block that
    // was never filled would come up short.
    const u8 zero = 0;
    if (TErrorId err = file->WriteAt(&zero, offset + bytes - 1, 1, nullptr)) {
      Fail(err);
      return 0;
    }
  }
  if (TErrorId err = WriteSize(offset, size)) {
    Fail(err);
    return 0;
  }
  TakeFromRange(index, bytes);
  ++blockCount;
  // The new block may stand in front of blocks already placed, so ordering starts over.
  ResetCompaction();
  lastError = nullptr;
  return offset + 4;
}

// Tries to keep the block where it is: growth uses the free range directly behind it, shrinking
// gives back whole granules. Only when neither is possible does the block move, and then the
// returned handle replaces the old one.
TPoolHandle CFileHandlePool::Realloc(TPoolHandle handle, u32 size) {
  if (!Writable()) {
    Fail(file ? ERR_WRITEPROTECTED : ERR_NOTCREATED);
    return 0;
  }
  if (size == 0xFFFFFFFF) size = defaultSize;
  u32 oldSize = 0;
  if (TErrorId err = ReadSize(handle, oldSize)) {
    Fail(err);
    return 0;
  }
  if (oldSize == size) return handle;
  const u32 start = static_cast<u32>(handle) - 4;
  const u32 oldBytes = BlockBytes(oldSize);
  const u32 newBytes = BlockBytes(size);
  if (newBytes == 0) {
    Fail(ERR_ALLOCFAIL);
    return 0;
  }
  // A block of another size shifts what can follow it, so nothing from here on counts as placed
  // any more.
  if (start < frontier) {
    frontier = start;
    cursor = NO_CURSOR;
  }
  changed = true;
  if (oldBytes < newBytes) {
    auto next = std::lower_bound(ranges.begin(), ranges.end(), start + oldBytes,
                                 [](const TRange& range, u32 value) { return range.offset < value; });
    const u32 grow = newBytes - oldBytes;
    // The range must begin exactly where the block ends; a larger one elsewhere does not help to
    // grow in place.
    if (next != ranges.end() && next->offset == start + oldBytes && next->length >= grow &&
        u64{start} + newBytes <= 0xFFFFFFFFu) {
      if (next->length == OPEN_TAIL) {
        const u8 zero = 0;
        if (TErrorId err = file->WriteAt(&zero, start + newBytes - 1, 1, nullptr)) {
          Fail(err);
          return 0;
        }
      }
      if (TErrorId err = WriteSize(start, size)) {
        Fail(err);
        return 0;
      }
      TakeFromRange(static_cast<u32>(next - ranges.begin()), grow);
      return handle;
    }
    const TPoolHandle moved = Alloc(size);
    if (!moved) return 0;
    // The owner is told of the new handle before the data is copied and may refuse with an error;
    // the new block is then given back and the old one stays valid.
    if (relocate && relocate(handle, moved, user)) {
      Free(moved);
      Fail(ERR_UNKNOWN);
      return 0;
    }
    // Copies the data only. Alloc has already written the new block's size word.
    if (TErrorId err = file->MoveRange(static_cast<u32>(moved), static_cast<u32>(handle), oldBytes - 4, MOVE_CHUNK,
                                       nullptr)) {
      Free(moved);
      Fail(err);
      return 0;
    }
    // Must come before Free, which would find a lock still listed under the old handle and release
    // its memory copy.
    if (TLock* lock = FindLock(handle)) lock->handle = moved;
    Free(handle);
    return moved;
  }
  if (TErrorId err = WriteSize(start, size)) {
    Fail(err);
    return 0;
  }
  // With a granularity of 16, shrinking from 12 to 10 bytes changes just the size word; going from
  // 13 to 12 frees the second granule.
  if (oldBytes > newBytes) (void)AddFreeRange(start + newBytes, oldBytes - newBytes);
  return handle;
}

// Handles that ReadSize refuses are ignored without an error, so freeing 0 does nothing, nor does
// a second Free while the space is still unused.
void CFileHandlePool::Free(TPoolHandle handle) {
  u32 size = 0;
  if (!file || ReadSize(handle, size)) return;
  // A lock on freed space would later write into whatever takes its place.
  if (TLock* lock = FindLock(handle)) {
    GetDefaultPtrPool()->Free(lock->copy);
    *lock = locks.back();
    locks.pop_back();
  }
  if (blockCount) --blockCount;
  (void)AddFreeRange(static_cast<u32>(handle) - 4, BlockBytes(size));
}

// The result points into the vector of locks and is valid only until a lock is added or removed.
CFileHandlePool::TLock* CFileHandlePool::FindLock(TPoolHandle handle) {
  for (TLock& lock : locks) {
    if (lock.handle == handle) return &lock;
  }
  return nullptr;
}

// The first lock reads the whole block into memory; further ones raise the count and share that
// copy. Each successful Lock needs its own Unlock.
void* CFileHandlePool::Lock(TPoolHandle handle) {
  if (!file) return nullptr;
  if (TLock* lock = FindLock(handle)) {
    ++lock->count;
    return lock->copy;
  }
  u32 size = 0;
  if (TErrorId err = ReadSize(handle, size)) {
    Fail(err);
    return nullptr;
  }
  // An empty block gets one byte, so its address is not null and can be told from a failure.
  u8* copy = static_cast<u8*>(GetDefaultPtrPool()->Alloc(size ? size : 1));
  if (!copy) {
    Fail(ERR_LOCKFAIL);
    return nullptr;
  }
  u32 done = 0;
  if (size && (file->ReadAt(copy, static_cast<u32>(handle), size, &done) || done != size)) {
    GetDefaultPtrPool()->Free(copy);
    Fail(ERR_LOCKFAIL);
    return nullptr;
  }
  locks.push_back(TLock{handle, copy, 1, size});
  return copy;
}

void CFileHandlePool::Unlock(TPoolHandle handle, TUnlock change) {
  (void)change;
  TLock* lock = FindLock(handle);
  if (!lock) {
    Fail(ERR_NOTFOUND);
    return;
  }
  // Only the last Unlock writes the copy back, and it does so whatever the caller says about
  // changes.
  if (--lock->count != 0) return;
  if (Writable() && lock->size) {
    // A file that commits whole at Flush keeps the bytes only if the pool
    // knows it has something to flush.
    changed = true;
    (void)file->WriteAt(lock->copy, static_cast<u32>(handle), lock->size, nullptr);
  }
  GetDefaultPtrPool()->Free(lock->copy);
  *lock = locks.back();
  locks.pop_back();
}

void* CFileHandlePool::GetLockedAddress(TPoolHandle handle) {
  TLock* lock = FindLock(handle);
  return lock ? lock->copy : nullptr;
}

TPoolHandle CFileHandlePool::HandleFromAddress(const void* address) {
  for (const TLock& lock : locks) {
    if (lock.copy == address) return lock.handle;
  }
  return 0;
}

// For a block that is not locked, lastError tells an empty block from a failed query, as both give
// 0.
u32 CFileHandlePool::GetSize(TPoolHandle handle) {
  if (TLock* lock = FindLock(handle)) return lock->size;
  u32 size = 0;
  lastError = ReadSize(handle, size);
  return size;
}

// Shared by reading and writing. A locked block is served from its memory copy, which holds the
// current bytes until the last Unlock writes them to the file.
TErrorId CFileHandlePool::Transfer(TPoolHandle handle, u8* buffer, u32 offset, u32 length, bool write) {
  if (!file) return Fail(ERR_NOTCREATED);
  if (write && length == 0) return nullptr;
  if (write && !Writable()) return Fail(ERR_WRITEPROTECTED);
  TLock* lock = FindLock(handle);
  u32 size = 0;
  if (lock) {
    size = lock->size;
  } else if (TErrorId err = ReadSize(handle, size)) {
    return Fail(err);
  }
  // An offset equal to the size is allowed, but leaves nothing to transfer.
  if (offset > size) return Fail(ERR_OUTOFRANGE);
  TErrorId result = nullptr;
  if (length == 0xFFFFFFFF) length = size - offset;
  // Too long a request still transfers what fits and then reports OUTOFRANGE: for a block of 10
  // bytes, offset 6 and length 8 move 4 bytes.
  if (length > size - offset) {
    length = size - offset;
    result = ERR_OUTOFRANGE;
  }
  if (length == 0) return Fail(result);
  if (lock) {
    if (write) {
      changed = true;
      std::memcpy(lock->copy + offset, buffer, length);
    } else {
      std::memcpy(buffer, lock->copy + offset, length);
    }
    return Fail(result);
  }
  const u32 at = static_cast<u32>(handle) + offset;
  if (write) {
    changed = true;
    if (TErrorId err = file->WriteAt(buffer, at, length, nullptr)) return Fail(err);
  } else {
    u32 done = 0;
    if (TErrorId err = file->ReadAt(buffer, at, length, &done)) return Fail(err);
    if (done != length) return Fail(ERR_READFAIL);
  }
  return Fail(result);
}

TErrorId CFileHandlePool::ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) {
  return Transfer(handle, static_cast<u8*>(buffer), offset, length, false);
}

TErrorId CFileHandlePool::WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) {
  // Dropping const is sound here because Transfer only reads from the buffer when write is true.
  return Transfer(handle, static_cast<u8*>(const_cast<void*>(buffer)), offset, length, true);
}

void CFileHandlePool::SetRoot(TPoolHandle handle) {
  if (access != EPoolAccess::WRITABLE) return;
  root = static_cast<u32>(handle);
  changed = true;
}

void CFileHandlePool::ResetCompaction() {
  cursor = 0;
  frontier = HEADER_SIZE;
  changed = true;
}

// Does one bounded step per call. Null means a step was done and the caller may call again;
// COMPACTED means nothing is left to do. Blocks are placed in the order given by the callback, and
// once that returns 0, or when there is no callback, the remaining holes are closed from the
// front.
TErrorId CFileHandlePool::Compact() {
  if (!Writable() || blockCount == 0) return ERR_COMPACTED;
  changed = true;
  if (!order) {
    cursor = NO_CURSOR;
  } else if (cursor == NO_CURSOR) {
    cursor = FindCursor();
  }
  const TPoolHandle handle = cursor == NO_CURSOR ? 0 : order(cursor, user);
  return handle ? PlaceInOrder(handle) : CloseFirstHole();
}

// A handle lies 4 bytes behind its block's start and a block has at least 4 bytes, so this holds
// exactly for blocks that start below the frontier. The lower bound excludes 0, the missing block.
bool CFileHandlePool::IsPlaced(TPoolHandle handle) const { return handle >= 4 && handle <= frontier; }

u32 CFileHandlePool::FindCursor() {
  // The placed indices form a prefix: the first one not below the frontier.
  u32 low = 0;
  // The binary search works only because blocks are placed strictly by index: if an index is
  // placed, the ones before it are too.
  u32 high = blockCount;
  while (low < high) {
    const u32 middle = low + (high - low) / 2;
    if (IsPlaced(order(middle, user))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Gathers neighbouring blocks by hopping from size word to size word, so the span from from to
// limit must hold blocks only, no free space. The run ends at STEP_BLOCKS or STEP_BYTES, which
// keeps one step short.
TErrorId CFileHandlePool::CollectRun(u32 from, u32 limit, TRun& run) {
  run.count = 0;
  run.bytes = 0;
  for (u32 at = from; at < limit && run.count < STEP_BLOCKS;) {
    u32 size = 0;
    if (TErrorId err = ReadSize(at + 4, size)) return err;
    const u32 bytes = BlockBytes(size);
    if (u64{at} + bytes > limit) return ERR_INVALIDFORMAT;
    // The first block is accepted whatever its size; otherwise one larger than STEP_BYTES could
    // never be moved.
    if (run.count > 0 && run.bytes + bytes > STEP_BYTES) break;
    run.handles[run.count++] = at + 4;
    run.bytes += bytes;
    at += bytes;
  }
  return nullptr;
}

// Takes a piece out of the middle of free space. The piece must lie within a single range. From 64
// bytes free at 64, taking 16 at 80 leaves 16 bytes at 64 and 32 at 96.
void CFileHandlePool::TakeRangeAt(u32 offset, u32 length) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                [](u32 value, const TRange& range) { return value < range.offset; });
  const size_t index = static_cast<size_t>(after - ranges.begin()) - 1;
  const TRange range = ranges[index];
  if (range.offset == offset) {
    TakeFromRange(static_cast<u32>(index), length);
    return;
  }
  // Split: the part before stays free, the part after keeps the rest.
  ranges[index].length = offset - range.offset;
  const u32 rest = offset + length;
  if (range.length == OPEN_TAIL) {
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(index) + 1, TRange{rest, OPEN_TAIL});
  } else if (rest < range.offset + range.length) {
    ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                  TRange{rest, range.offset + range.length - rest});
  }
}

// Moves a run of adjacent blocks by one common distance. Owners are told first and can still
// refuse; on any error the ones already told are told back in reverse, and locks and ranges stay
// untouched.
TErrorId CFileHandlePool::MoveRun(const TRun& run, u32 from, u32 to) {
  const auto moved = [&](u32 i) { return run.handles[i] - from + to; };
  auto undo = [&](u32 told) {
    while (told > 0) {
      --told;
      if (relocate) (void)relocate(moved(told), run.handles[told], user);
    }
  };
  // Lowest block first matters when moving down. With 16-byte blocks at 112 and 128 moving to 96,
  // the handles 116 and 132 become 100 and 116: telling the second one first would leave two
  // owners with 116, and a search by old handle could hit the wrong one.
  for (u32 i = 0; relocate && i < run.count; ++i) {
    if (TErrorId err = relocate(run.handles[i], moved(i), user)) {
      undo(i);
      return err;
    }
  }
  TErrorId err = nullptr;
  if (u64{to} + run.bytes > TailOffset()) {
    // Into the tail: the file grows to hold the run first.
    const u8 zero = 0;
    err = file->WriteAt(&zero, to + run.bytes - 1, 1, nullptr);
  }
  if (!err) err = file->MoveRange(to, from, run.bytes, MOVE_CHUNK, nullptr);
  if (err) {
    undo(run.count);
    return err;
  }
  for (u32 i = 0; i < run.count; ++i) {
    if (TLock* lock = FindLock(run.handles[i])) lock->handle = moved(i);
  }
  (void)AddFreeRange(from, run.bytes);
  // The old place has to be freed first, because the new one may overlap it. Moving 64 bytes from
  // 112 into a 16-byte hole at 96 first gives one free range of 80 bytes at 96, and taking 64 from
  // it leaves 16 at 160.
  TakeRangeAt(to, run.bytes);
  return nullptr;
}

// Slides the blocks behind the lowest hole down into it, so the hole wanders up until it merges
// with the next free range. When only the open tail is left, there is nothing to close.
TErrorId CFileHandlePool::CloseFirstHole() {
  if (ranges.size() < 2) return ERR_COMPACTED;
  const TRange hole = ranges[0];
  TRun run;
  if (TErrorId err = CollectRun(hole.offset + hole.length, ranges[1].offset, run)) return err;
  return MoveRun(run, hole.offset + hole.length, hole.offset);
}

// Brings the block of the current index to the frontier, the end of the blocks already in order.
// This can take several steps: cursor and frontier advance only once the block stands there, so an
// early return of null lets the next Compact go on with the same index.
TErrorId CFileHandlePool::PlaceInOrder(TPoolHandle handle) {
  u32 size = 0;
  if (TErrorId err = ReadSize(handle, size)) return err;
  const u32 start = static_cast<u32>(handle) - 4;
  const u32 bytes = BlockBytes(size);
  if (start < frontier) {
    // A cursor that disagrees with the frontier (a damaged header): start the
    // ordering again from the front.
    frontier = HEADER_SIZE;
    cursor = NO_CURSOR;
    return nullptr;
  }
  // Whether h's block can stand at the frontier now.
  auto frontierFree = [&] {
    if (start == frontier) return true;
    const TRange& first = ranges[0];
    // The hole is good enough if the block fits, or if it reaches up to the block, which can then
    // slide down over its own old place.
    return first.offset <= frontier && (first.length >= bytes || first.offset + first.length == start);
  };
  if (!frontierFree()) {
    // Clear the way: the blocks standing where h's block should go move up,
    // past the room h's block needs, into the first range that holds them.
    const TRange& first = ranges[0];
    const u32 from = first.offset <= frontier ? first.offset + first.length : frontier;
    auto next = std::upper_bound(ranges.begin(), ranges.end(), from,
                                 [](u32 value, const TRange& range) { return value < range.offset; });
    // Stops at the next free range, since CollectRun needs unbroken blocks, and before the block
    // to be placed, which must not be moved out of the way itself.
    const u32 limit = std::min(next->offset, start);
    TRun run;
    if (TErrorId err = CollectRun(from, limit, run)) return err;
    if (run.count == 0) return nullptr;
    size_t target = 0;
    // Ends at the open tail at the latest: the block to be placed lies at or above the frontier
    // and below the tail, so the tail starts no lower than frontier plus bytes.
    while (ranges[target].offset < u64{frontier} + bytes ||
           (ranges[target].length != OPEN_TAIL && ranges[target].length < run.bytes)) {
      ++target;
    }
    if (TErrorId err = MoveRun(run, from, ranges[target].offset)) return err;
    if (!frontierFree()) return nullptr;
  }
  // h's block and the blocks of the next indices that follow it in the file
  // move to the frontier as one run.
  const TRange first = ranges[0];
  const bool reaches = first.offset + first.length == start;
  TRun run;
  run.handles[0] = handle;
  run.count = 1;
  run.bytes = bytes;
  while (run.count < STEP_BLOCKS && cursor + run.count < blockCount) {
    const TPoolHandle next = order(cursor + run.count, user);
    // The next index joins the run only if its block follows directly in the file, because MoveRun
    // shifts all blocks by the same distance.
    if (next != start + run.bytes + 4) break;
    u32 nextSize = 0;
    if (ReadSize(next, nextSize)) break;
    const u32 nextBytes = BlockBytes(nextSize);
    if (run.bytes + nextBytes > STEP_BYTES) break;
    // A run that does not slide down into an adjoining hole must fit into the hole whole, or it
    // would overwrite the blocks in between.
    if (start != frontier && !reaches && run.bytes + nextBytes > first.length) break;
    run.handles[run.count++] = next;
    run.bytes += nextBytes;
  }
  if (start != frontier) {
    if (TErrorId err = MoveRun(run, start, frontier)) return err;
  }
  cursor += run.count;
  frontier += run.bytes;
  return nullptr;
}

// Stores the range list in the first free range that can hold it, or else in the open tail. That
// space stays listed as free, so later allocations may take it and each Flush that writes looks
// for a place again.
TErrorId CFileHandlePool::Flush() {
  if (!file || !changed || access != EPoolAccess::WRITABLE) return nullptr;
  const u32 count = static_cast<u32>(ranges.size());
  const u32 tableBytes = count * 8;
  u32 index = 0;
  while (ranges[index].length != OPEN_TAIL && ranges[index].length < tableBytes) ++index;
  const u32 tableOffset = ranges[index].offset;
  u8 header[HEADER_SIZE];
  std::memcpy(header, MAGIC, 4);
  // Open reads these words at the same offsets and Create fills in a first header by hand; all
  // three have to agree.
  PutU32(header + 4, tableOffset);
  PutU32(header + 8, count);
  PutU32(header + 12, blockCount);
  PutU32(header + 16, cursor);
  PutU32(header + 20, frontier);
  PutU32(header + 24, defaultSize);
  PutU32(header + 28, granularity);
  PutU32(header + 32, root);
  std::vector<u8> table(tableBytes);
  for (u32 i = 0; i < count; ++i) {
    PutU32(&table[8 * i], ranges[i].offset);
    PutU32(&table[8 * i + 4], ranges[i].length);
  }
  if (TErrorId err = file->WriteAt(header, 0, HEADER_SIZE, nullptr)) return Fail(err);
  if (TErrorId err = file->WriteAt(table.data(), tableOffset, tableBytes, nullptr)) return Fail(err);
  // Behind the start of the tail there is only free space, so the file is cut there, or just
  // behind the list if that was put into the tail.
  const u32 end = ranges[index].length == OPEN_TAIL ? tableOffset + tableBytes : TailOffset();
  if (TErrorId err = file->Seek(static_cast<i32>(end), SEEK_FROM_START)) return Fail(err);
  if (TErrorId err = file->Truncate()) return Fail(err);
  // A commit that failed (a full disk) is tried again by the next Flush.
  if (TErrorId err = file->Flush()) return Fail(err);
  changed = false;
  return nullptr;
}

// ---- CIndexedHandlePool ----

CIndexedHandlePool::CIndexedHandlePool(CFileHandlePool* underlying) : pool(underlying) {
  entries.assign(1, 0);
  const TPoolHandle table = pool->GetRoot();
  if (table) {
    const u32 size = pool->GetSize(table);
    const bool readable = !pool->GetLastError() && size >= 4;
    // Cut down to whole 4-byte words; a table of 14 bytes is read as 3 slots.
    std::vector<u8> bytes(readable ? size & ~3u : 0, 0);
    if (readable && !pool->ReadData(table, bytes.data(), 0, static_cast<u32>(bytes.size()))) {
      root = GetU32(bytes.data());
      entries.resize(bytes.size() / 4);
      entries[0] = static_cast<u32>(table);
      for (size_t i = 1; i < entries.size(); ++i) entries[i] = GetU32(&bytes[4 * i]);
    } else {
      tableBroken = true;
      lastError = ERR_INVALIDFORMAT;
    }
  }
  // No relocation callback outside Compact: Realloc gets the new handle as its result and enters
  // it itself.
  pool->SetRelocate(nullptr, this);
  pool->SetOrder(Order, this);
}

CIndexedHandlePool::~CIndexedHandlePool() {
  (void)Flush();
  // The lower pool belongs to this object and must outlive the Flush above, which writes through
  // it.
  delete pool;
}

// Turns an index into the block's current handle. Index 0 is refused, so callers cannot reach or
// free the index table through it.
TPoolHandle CIndexedHandlePool::Entry(TPoolHandle index) {
  if (index == 0 || index >= entries.size() || entries[index] == 0) {
    lastError = ERR_BADPARAMS;
    return 0;
  }
  lastError = nullptr;
  return entries[index];
}

// Index 0 yields the index table, so compaction puts that block first, followed by the others in
// index order. Unused or too large indices give 0, at which Compact turns to closing holes.
TPoolHandle CIndexedHandlePool::Order(u32 index, void* user) {
  auto* self = static_cast<CIndexedHandlePool*>(user);
  return index < self->entries.size() ? self->entries[index] : 0;
}

// Runs during Compact for each block about to move, or moved back after an error. It also updates
// slot 0 when the index table itself moves. An unknown handle gives an error, which makes the
// lower pool abandon the move.
TErrorId CIndexedHandlePool::Relocated(TPoolHandle oldHandle, TPoolHandle newHandle, void* user) {
  auto* self = static_cast<CIndexedHandlePool*>(user);
  for (u32& entry : self->entries) {
    if (entry == oldHandle) {
      entry = static_cast<u32>(newHandle);
      self->changed = true;
      return nullptr;
    }
  }
  return ERR_UNKNOWN;
}

TPoolHandle CIndexedHandlePool::Alloc(u32 size) {
  const TPoolHandle handle = pool->Alloc(size);
  if (!handle) {
    lastError = pool->GetLastError();
    return 0;
  }
  size_t index = 1;
  while (index < entries.size() && entries[index] != 0) ++index;
  // The lowest unused index is taken again before the table grows, so an index that was freed can
  // later stand for another block.
  if (index == entries.size()) entries.push_back(0);
  entries[index] = static_cast<u32>(handle);
  changed = true;
  return index;
}

TPoolHandle CIndexedHandlePool::Realloc(TPoolHandle index, u32 size) {
  const TPoolHandle handle = Entry(index);
  if (!handle) return 0;
  const TPoolHandle resized = pool->Realloc(handle, size);
  if (!resized) {
    lastError = pool->GetLastError();
    return 0;
  }
  // The stored table needs rewriting only when the block moved; its size is kept in the block
  // itself.
  if (resized != handle) changed = true;
  entries[index] = static_cast<u32>(resized);
  return index;
}

void CIndexedHandlePool::Free(TPoolHandle index) {
  const TPoolHandle handle = Entry(index);
  if (!handle) return;
  pool->Free(handle);
  entries[index] = 0;
  changed = true;
}

void* CIndexedHandlePool::Lock(TPoolHandle index) {
  const TPoolHandle handle = Entry(index);
  return handle ? pool->Lock(handle) : nullptr;
}

void CIndexedHandlePool::Unlock(TPoolHandle index, TUnlock change) {
  (void)change;
  if (const TPoolHandle handle = Entry(index)) pool->Unlock(handle, TUnlock::DIRTY);
}

void* CIndexedHandlePool::GetLockedAddress(TPoolHandle index) {
  const TPoolHandle handle = Entry(index);
  return handle ? pool->GetLockedAddress(handle) : nullptr;
}

TPoolHandle CIndexedHandlePool::HandleFromAddress(const void* address) {
  const TPoolHandle handle = pool->HandleFromAddress(address);
  for (size_t i = 1; handle && i < entries.size(); ++i) {
    if (entries[i] == handle) return i;
  }
  return 0;
}

u32 CIndexedHandlePool::GetSize(TPoolHandle index) {
  const TPoolHandle handle = Entry(index);
  if (!handle) return 0;
  const u32 size = pool->GetSize(handle);
  lastError = pool->GetLastError();
  return size;
}

TErrorId CIndexedHandlePool::ReadData(TPoolHandle index, void* buffer, u32 offset, u32 length) {
  const TPoolHandle handle = Entry(index);
  return handle ? pool->ReadData(handle, buffer, offset, length) : ERR_BADPARAMS;
}

TErrorId CIndexedHandlePool::WriteData(TPoolHandle index, const void* buffer, u32 offset, u32 length) {
  const TPoolHandle handle = Entry(index);
  return handle ? pool->WriteData(handle, buffer, offset, length) : ERR_UNKNOWN;
}

// Relocation is switched on just for this step, so that the entries follow the blocks being moved.
TErrorId CIndexedHandlePool::Compact() {
  pool->SetRelocate(Relocated, this);
  TErrorId result = pool->Compact();
  pool->SetRelocate(nullptr, this);
  return result;
}

void CIndexedHandlePool::SetRoot(TPoolHandle handle) {
  // Goes into word 0 of the index table at Flush. The lower pool's own root is already used to
  // find that table.
  root = static_cast<u32>(handle);
  changed = true;
}

TErrorId CIndexedHandlePool::Flush() {
  // A table that could not be read is never written over.
  if (tableBroken) return ERR_INVALIDFORMAT;
  if (changed) {
    const u32 bytes = static_cast<u32>(entries.size()) * 4;
    // Space for the table comes first, since the block may move as it grows; its new handle
    // becomes the lower pool's root only after the contents are written. With indices 1 to 5 the
    // table has 6 words, 24 bytes.
    const TPoolHandle table = entries[0] ? pool->Realloc(entries[0], bytes) : pool->Alloc(bytes);
    if (!table) return pool->GetLastError() ? pool->GetLastError() : ERR_ALLOCFAIL;
    entries[0] = static_cast<u32>(table);
    std::vector<u8> words(bytes);
    PutU32(words.data(), root);
    for (size_t i = 1; i < entries.size(); ++i) PutU32(&words[4 * i], entries[i]);
    if (TErrorId err = pool->WriteData(table, words.data(), 0, bytes)) return err;
    pool->SetRoot(table);
    changed = false;
  }
  // Runs even when the index table is unchanged, as writes to blocks leave the lower pool with
  // changes of its own.
  return pool->Flush();
}
