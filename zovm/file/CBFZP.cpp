/*
 * Keeps variable-sized data in fixed-size blocks of one file. A handle is the number of a root
 * block, whose words hold the byte size, the tree depth and then block numbers. LoadRoot brings
 * the root into its cache slot and the tree methods work on that slot, so it must run first. Root,
 * index and free-list blocks wait in the slots until evicted or flushed, while Transfer moves data
 * blocks straight to and from the file. CCopyLockPool adds counted in-memory copies, whose memory
 * comes from CSizedPtrPool unless the caller passes another pool.
 */
#include "zovm/file/CBFZP.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/LittleEndian.h"
#include "zovm/file/CShadowFile.h"

namespace {

using little_endian::GetU32;
using little_endian::PutU32;

constexpr u8 MAGIC[4] = {'Z', 'P', 'F', 'S'};
// Slot flag: the buffer is newer than its block in the file and must be written before the slot
// takes another block.
constexpr u16 CHANGED = 1;


// Rounds up: with 1,024-byte blocks, 0 bytes need 0 blocks, 1,024 need 1 and 1,025 need 2. The sum
// is 64-bit because a size near 4 GiB would wrap.
u32 BlocksFor(u32 size, u32 blockSize) { return static_cast<u32>((u64{size} + blockSize - 1) / blockSize); }

}  // namespace

// ---- CSizedPtrPool ----

// The size takes 4 bytes; the prefix is 8 so that blocks keep the 8-byte
// alignment that records with pointers need.
constexpr u32 SIZE_PREFIX = 8;

// The caller gets the address behind the prefix. Realloc, Free and GetSize step back over it, so
// they may only be given addresses that came from this pool.
void* CSizedPtrPool::Alloc(u32 size) {
  if (size == 0) {
    lastError = ERR_ZEROSIZE;
    return nullptr;
  }
  // Keeps size + SIZE_PREFIX from wrapping to a tiny request; the largest size let through is
  // 0xFFFFFFF7.
  if (size > 0xFFFFFFFFu - SIZE_PREFIX) {
    lastError = ERR_NOTENOUGHMEMORY;
    return nullptr;
  }
  u8* block = static_cast<u8*>(GetDefaultPtrPool()->Alloc(size + SIZE_PREFIX));
  if (!block) {
    lastError = ERR_NOTENOUGHMEMORY;
    return nullptr;
  }
  PutU32(block, size);
  return block + SIZE_PREFIX;
}

// Null and size 0 are errors here; they do not stand in for Alloc or Free.
void* CSizedPtrPool::Realloc(void* block, u32 size) {
  if (!block) {
    lastError = ERR_NULLPOINTER;
    return nullptr;
  }
  if (size == 0) {
    lastError = ERR_ZEROSIZE;
    return nullptr;
  }
  if (size > 0xFFFFFFFFu - SIZE_PREFIX) {
    lastError = ERR_NOTENOUGHMEMORY;
    return nullptr;
  }
  u8* grown = static_cast<u8*>(GetDefaultPtrPool()->Realloc(static_cast<u8*>(block) - SIZE_PREFIX, size + SIZE_PREFIX));
  if (!grown) {
    lastError = ERR_NOTENOUGHMEMORY;
    return nullptr;
  }
  PutU32(grown, size);
  return grown + SIZE_PREFIX;
}

void CSizedPtrPool::Free(void* block) {
  if (!block) {
    lastError = ERR_NULLPOINTER;
    return;
  }
  GetDefaultPtrPool()->Free(static_cast<u8*>(block) - SIZE_PREFIX);
}

u32 CSizedPtrPool::GetSize(void* block) {
  if (!block) {
    lastError = ERR_NULLPOINTER;
    return 0;
  }
  return GetU32(static_cast<u8*>(block) - SIZE_PREFIX);
}

// ---- CCopyLockPool ----

CCopyLockPool::CCopyLockPool(CPtrPool* pool, bool owns) : copyPool(pool), ownsPool(owns) {
  // Without a pool the object makes its own and must delete it, whatever owns said.
  if (!copyPool) {
    copyPool = new CSizedPtrPool();
    ownsPool = true;
  }
}

// The lock records live in copyPool, so they go before the pool does.
CCopyLockPool::~CCopyLockPool() {
  DropLocks();
  if (ownsPool) delete copyPool;
}

// Frees the copies without writing them back: changes in a copy still locked are lost.
void CCopyLockPool::DropLocks() {
  while (locks) {
    TLockRecord* next = locks->next;
    copyPool->Free(locks);
    locks = next;
  }
}

CCopyLockPool::TLockRecord* CCopyLockPool::Find(TPoolHandle handle) const {
  for (TLockRecord* record = locks; record; record = record->next) {
    if (record->handle == handle) return record;
  }
  return nullptr;
}

// Nested locks of one handle share one copy and only raise its count, so all holders see each
// other's changes at once.
void* CCopyLockPool::Lock(TPoolHandle handle) {
  if (TLockRecord* record = Find(handle)) {
    ++record->count;
    return CopyOf(record);
  }
  const u32 size = GetSize(handle);
  // Size 0 can mean an empty handle or a failed lookup; lastError tells them apart. An empty
  // handle still gets a record and an address.
  if (size == 0 && lastError) return nullptr;
  auto* record = static_cast<TLockRecord*>(copyPool->Alloc(static_cast<u32>(sizeof(TLockRecord)) + size));
  if (!record) {
    lastError = ERR_LOCKFAIL;
    return nullptr;
  }
  // The record is linked in only after the read succeeded, so a failure has just this one
  // allocation to give back.
  if (size != 0 && ReadData(handle, CopyOf(record), 0, size)) {
    copyPool->Free(record);
    lastError = ERR_LOCKFAIL;
    return nullptr;
  }
  *record = TLockRecord{handle, 1, 0, locks};
  locks = record;
  return CopyOf(record);
}

void CCopyLockPool::Unlock(TPoolHandle handle, TUnlock change) {
  // Link points at the pointer that leads to the record, so the first record is unlinked just like
  // a later one.
  TLockRecord** link = &locks;
  while (*link && (*link)->handle != handle) link = &(*link)->next;
  TLockRecord* record = *link;
  if (!record) return;
  // Change marks add up over nested locks: if an inner Unlock reports a change and the outermost
  // does not, the copy is still written when the count reaches 0.
  record->changed |= static_cast<u32>(change);
  if (--record->count != 0) return;
  if (record->changed) {
    const u32 size = GetSize(handle);
    if (size) (void)WriteData(handle, CopyOf(record), 0, size);
  }
  *link = record->next;
  copyPool->Free(record);
}

void* CCopyLockPool::GetLockedAddress(TPoolHandle handle) {
  TLockRecord* record = Find(handle);
  return record ? CopyOf(record) : nullptr;
}

// Only the exact start address of a held copy matches; an address inside it answers 0.
TPoolHandle CCopyLockPool::HandleFromAddress(const void* address) {
  for (TLockRecord* record = locks; record; record = record->next) {
    if (CopyOf(record) == address) return record->handle;
  }
  return 0;
}

// ---- CBFZP: set-up ----

CBFZP::CBFZP(CPtrPool* pool, bool owns) : CCopyLockPool(pool, owns) {}

// Flush writes out of the slot buffers, so the cache is freed after it.
CBFZP::~CBFZP() {
  if (file) (void)Flush();
  DropLocks();
  GetDefaultPtrPool()->Free(cache);
}

TErrorId CBFZP::Setup(u32 size, u32 limit) {
  GetDefaultPtrPool()->Free(cache);
  cache = static_cast<u8*>(GetDefaultPtrPool()->Alloc(SLOT_COUNT * size));
  // All slots share one allocation, each with its own stretch of size bytes. Block 0 marks a slot
  // as empty.
  for (u32 i = 0; i < SLOT_COUNT; ++i) slots[i] = TSlot{cache ? cache + i * size : nullptr, 0, 0};
  if (!cache) return ERR_ALLOCFAIL;
  blockSize = size;
  words = size / 4;
  // The header's blocks, rounded up, come first. The result is at least 1, which is why block
  // number 0 is free to mean "none".
  firstBlock = (HEADER_SIZE - 1) / size + 1;
  // File offsets are 32-bit: no block may start at or past 4 GiB.
  storedLimit = limit;
  blockLimit = static_cast<u32>(std::min<u64>(limit, (u64{1} << 32) / size));
  // Large blocks reach capacities past 64 bits at depths 4 and 5; trees that
  // deep are refused (a 32-bit size never needs them).
  depthLimit = 0;
  // Each pass shows that one more multiplication by words still fits 64 bits. With 8,192 words the
  // capacity at depth 3 is just under 2^52, more than the 2^51 that may still be multiplied, so
  // depthLimit ends at 3.
  for (u64 capacity = words - 2; depthLimit < MAX_DEPTH && capacity <= ~u64{0} / words; capacity *= words) {
    ++depthLimit;
  }
  return nullptr;
}

TErrorId CBFZP::CreateOn(TFileHold newFile, u32 size, u32 limit) {
  if (!newFile.Get()) return Fail(ERR_BADPARAMS);
  // Both parameter checks come before the locks and the current file are touched, so a refused
  // call changes nothing there.
  if (size % 4 || size < MIN_BLOCK_SIZE || size > MAX_BLOCK_SIZE) return Fail(ERR_BADPARAMS);
  DropLocks();
  file = newFile.Get();
  ownedFile = newFile.Release();
  // The truncation cuts at the file position, so the seek to 0 is what empties the file.
  if (TErrorId err = file->Seek(0, SEEK_FROM_START)) return Fail(err);
  if (TErrorId err = TruncateFile()) return Fail(err);
  if (TErrorId err = Setup(size, limit)) return Fail(err);
  nextBlock = firstBlock;
  freeCount = 0;
  freeHead = 0;
  root = 0;
  missingStart = missingEnd = 0;
  // The header is written by the next Flush; until then the file has no magic and Attach would
  // refuse it.
  headerChanged = true;
  return nullptr;
}

TErrorId CBFZP::Create(const char* path, u32 size, u32 limit) {
  // Checked again in CreateOn, but here it comes before the path is opened, so a bad block size
  // leaves the path alone.
  if (size % 4 || size < MIN_BLOCK_SIZE || size > MAX_BLOCK_SIZE) return Fail(ERR_BADPARAMS);
  TErrorId error = nullptr;
  TFilePtr opened(CCommitFile::Open(path, true, &error));
  if (!opened) return Fail(error);
  return CreateOn(std::move(opened), size, limit);
}

TErrorId CBFZP::Open(const char* path) {
  TErrorId error = nullptr;
  TFilePtr opened(CCommitFile::Open(path, false, &error));
  if (!opened) return Fail(error);
  return Attach(std::move(opened));
}

TErrorId CBFZP::Attach(TFileHold newFile) {
  CFile* candidate = newFile.Get();
  if (!candidate) return Fail(ERR_BADPARAMS);
  // The previous file is flushed and let go before the new one is looked at. If the new one is
  // refused, the pool is left without a file and LoadRoot turns every handle down.
  if (file) (void)Flush();
  DropLocks();
  file = nullptr;
  ownedFile.reset();
  u8 header[HEADER_SIZE];
  u32 done = 0;
  if (TErrorId err = candidate->ReadAt(header, 0, HEADER_SIZE, &done)) return Fail(err);
  if (done != HEADER_SIZE || std::memcmp(header, MAGIC, 4) != 0) return Fail(ERR_INVALIDFORMAT);
  const u32 size = GetU32(header + 4);
  if (size % 4 || size < MIN_BLOCK_SIZE || size > MAX_BLOCK_SIZE) return Fail(ERR_INVALIDFORMAT);
  if (TErrorId err = Setup(size, GetU32(header + 12))) return Fail(err);
  nextBlock = GetU32(header + 8);
  freeCount = GetU32(header + 16);
  freeHead = GetU32(header + 20);
  root = GetU32(header + 28);
  // CheckHeader reads through file, so the candidate is set for the check and taken back if it
  // fails. Ownership moves only after success.
  file = candidate;
  headerChanged = false;
  if (TErrorId err = CheckHeader()) {
    file = nullptr;
    return Fail(err);
  }
  ownedFile = newFile.Release();
  return nullptr;
}

TErrorId CBFZP::CheckHeader() {
  const u64 maxBlocks = (u64{1} << 32) / blockSize;
  if (nextBlock < firstBlock || nextBlock > maxBlocks) return ERR_INVALIDFORMAT;
  // A stored limit below firstBlock does not refuse the file; AllocBlock then just cannot extend
  // it and lives on free blocks.
  if (nextBlock > blockLimit && blockLimit >= firstBlock) return ERR_INVALIDFORMAT;
  if (freeCount > nextBlock - firstBlock) return ERR_INVALIDFORMAT;
  // Flush pads the file to whole blocks, so a file ending inside a block it
  // counts was cut short; one ending on a block boundary may still hold blocks
  // that were taken but never written, which read as zeros.
  const u32 fileSize = file->GetSize();
  // With 1,024-byte blocks and nextBlock 10, a file of 5,000 bytes is refused. One of 5,120 bytes
  // is accepted, and blocks 5 to 9 count as missing.
  if (nextBlock > firstBlock && fileSize < u64{nextBlock} * blockSize && fileSize % blockSize != 0) {
    return ERR_INVALIDFORMAT;
  }
  // Such blocks hold nothing: no handle may count them as its data.
  missingStart = std::min<u32>(nextBlock, std::max<u32>(fileSize / blockSize, firstBlock));
  missingEnd = nextBlock;
  if (freeCount == 0) return nullptr;
  // Walk the whole chain once: every list block and every number in it must
  // name a block of the file, and the chain holds exactly F blocks.
  TPoolBlock buffer(blockSize);
  if (!buffer.data) return ERR_ALLOCFAIL;
  u32 listBlock = freeHead;
  // A list block is itself free and names up to words - 1 others, with the next list block in word
  // 0. With 256 words and 600 free blocks, 599 gives 87 numbers in the head and 2 full list blocks
  // behind it: 88 + 256 + 256 = 600.
  u32 inBlock = (freeCount - 1) % words;
  u32 chainLeft = (freeCount - 1) / words;
  for (;;) {
    if (!IsBlock(listBlock)) return ERR_INVALIDFORMAT;
    u32 done = 0;
    TErrorId err = file->ReadAt(buffer.data, listBlock * blockSize, blockSize, &done);
    if (err && err != ERR_EOF) return err;
    if (done < blockSize) std::memset(buffer.data + done, 0, blockSize - done);
    for (u32 i = 1; i <= inBlock; ++i) {
      if (!IsBlock(GetU32(buffer.data + 4 * i))) return ERR_INVALIDFORMAT;
    }
    // The count ends the walk, not a null link, so a chain that loops back on itself cannot keep
    // it running.
    if (chainLeft-- == 0) break;
    listBlock = GetU32(buffer.data);
    inBlock = words - 1;
  }
  return nullptr;
}

// ---- CBFZP: the block cache ----

u32 CBFZP::Word(u32 slot, u32 index) const { return GetU32(slots[slot].buffer + 4 * index); }

// Code that fills a slot's buffer directly with memset or memcpy has to set CHANGED itself, or the
// change is never written.
void CBFZP::SetWord(u32 slot, u32 index, u32 value) {
  PutU32(slots[slot].buffer + 4 * index, value);
  slots[slot].flags |= CHANGED;
}

// Discards even changed contents. This is for blocks being given up: a slot left behind could
// later be written over the block's new use.
void CBFZP::DropSlotsOf(u32 block) {
  for (TSlot& slot : slots) {
    if (slot.block == block) slot = TSlot{slot.buffer, 0, 0};
  }
}

// Writes the slot's old block back if it changed, then takes over the new one. With NO_READ the
// buffer keeps its old bytes, so the caller must fill it and mark it changed.
TErrorId CBFZP::LoadSlot(u32 index, u32 block, ERead read) {
  TSlot& slot = slots[index];
  if (slot.block == block && block != 0 && read == READ) return nullptr;
  if ((slot.flags & CHANGED) && slot.block != 0) {
    if (TErrorId err = WriteFile(slot.buffer, slot.block * blockSize, blockSize)) return err;
  }
  // Emptied before the read, so a failed read leaves a slot that claims no block instead of one
  // with the wrong contents.
  slot.flags = 0;
  slot.block = 0;
  // One block lives in one slot only: another copy is written back and dropped.
  for (u32 other = 0; other < SLOT_COUNT; ++other) {
    TSlot& copy = slots[other];
    if (other == index || copy.block != block || block == 0) continue;
    if (copy.flags & CHANGED) {
      if (TErrorId err = WriteFile(copy.buffer, block * blockSize, blockSize)) return err;
    }
    copy = TSlot{copy.buffer, 0, 0};
  }
  if (block != 0 && read == READ) {
    u32 done = 0;
    TErrorId err = file->ReadAt(slot.buffer, block * blockSize, blockSize, &done);
    if (err && err != ERR_EOF) return err;
    // Blocks never written back lie past the file's end: they read as zeros.
    if (done < blockSize) std::memset(slot.buffer + done, 0, blockSize - done);
  }
  slot.block = block;
  return nullptr;
}

// The gate for every handle operation. On success the checked root is in ROOT_SLOT, where
// MapBlock, AppendBlock and RemoveLastBlock expect it.
TErrorId CBFZP::LoadRoot(TPoolHandle handle) {
  if (!file) return ERR_BADPARAMS;
  if (handle > 0xFFFFFFFFu || !IsBlock(static_cast<u32>(handle))) return ERR_BADPARAMS;
  if (TErrorId err = LoadSlot(ROOT_SLOT, static_cast<u32>(handle), READ)) return err;
  const u32 depth = Word(ROOT_SLOT, 1) & 0xFFFF;
  if (depth > MAX_DEPTH) return ERR_BADPARAMS;
  if (depth > depthLimit) return ERR_INVALIDFORMAT;
  // Every data block is a block of the file other than the root and the free
  // ones: a size claiming more is a broken file, and a lock must not make a
  // copy of it.
  const u64 blocks = BlocksFor(Word(ROOT_SLOT, 0), blockSize);
  // Free blocks may lie among the missing ones: the larger count of the two
  // is surely not the handle's.
  const u32 missing = missingEnd > missingStart ? missingEnd - missingStart : 0;
  // The 1 is the root itself. With 100 blocks behind the header, 10 free and 4 missing, a handle
  // may claim at most 89 data blocks.
  if (blocks > Capacity(depth) || blocks + 1 + std::max(freeCount, missing) > u64{nextBlock} - firstBlock) {
    return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

// Data blocks a root can reach at this depth; two root words go to size and depth. With 256 words
// that is 254 at depth 0 and 65,024 at depth 1. Depth must not exceed depthLimit, or the product
// wraps.
u64 CBFZP::Capacity(u32 depth) const {
  u64 capacity = words - 2;
  for (u32 i = 0; i < depth; ++i) capacity *= words;
  return capacity;
}

u32 CBFZP::GetDepth(TPoolHandle handle) { return LoadRoot(handle) ? 0 : Word(ROOT_SLOT, 1) & 0xFFFF; }

// Turns a data block's index within the handle into its block number, one digit per level. With
// 256 words at depth 1, index 1000 goes through root word 2 + 3 to word 232 of the index block,
// since 1000 = 3 * 256 + 232.
TErrorId CBFZP::MapBlock(u32 index, u32& block) {
  const u32 depth = Word(ROOT_SLOT, 1) & 0xFFFF;
  u64 span = Capacity(depth) / (words - 2);  // data blocks below one root word
  block = Word(ROOT_SLOT, 2 + static_cast<u32>(index / span));
  for (u32 level = 1; level <= depth; ++level) {
    if (!IsBlock(block)) return ERR_INVALIDFORMAT;
    if (TErrorId err = LoadSlot(1 + level, block, READ)) return err;
    span /= words;
    block = Word(1 + level, static_cast<u32>(index / span % words));
  }
  return IsBlock(block) ? nullptr : ERR_INVALIDFORMAT;
}

// A full pool is not an error here: it answers null with block 0, so callers must test both.
TErrorId CBFZP::AllocBlock(u32& block) {
  block = 0;
  if (freeCount > 0) {
    if (!IsBlock(freeHead)) return ERR_INVALIDFORMAT;
    if (TErrorId err = LoadSlot(FREE_SLOT, freeHead, READ)) return err;
    // The head names i other free blocks. While there are some, the last one is handed out and the
    // smaller count alone retires its word. At 0 the head block itself is handed out and the next
    // list block takes its place.
    const u32 i = (freeCount - 1) % words;
    if (i != 0) {
      block = Word(FREE_SLOT, i);
      if (!IsBlock(block) || block == freeHead) return ERR_INVALIDFORMAT;
    } else {
      const u32 next = Word(FREE_SLOT, 0);
      if (freeCount > 1 && !IsBlock(next)) return ERR_INVALIDFORMAT;
      block = freeHead;
      freeHead = freeCount > 1 ? next : 0;
      // The block stops being a list block, so a changed copy in the slot must not be written over
      // its new contents.
      slots[FREE_SLOT] = TSlot{slots[FREE_SLOT].buffer, 0, 0};
    }
    --freeCount;
    headerChanged = true;
    return nullptr;
  }
  if (nextBlock >= blockLimit) return nullptr;
  block = nextBlock++;
  headerChanged = true;
  return nullptr;
}

void CBFZP::FreeBlock(u32 block) {
  if (!IsBlock(block)) return;
  DropSlotsOf(block);
  headerChanged = true;
  // The last block shortens the pool and does not enter the free list. Free blocks just below it
  // stay in the list.
  if (block == nextBlock - 1) {
    --nextBlock;
    missingEnd = std::min(missingEnd, nextBlock);
    // The end of the file goes with its last block (a file not yet grown that
    // far stays as it is).
    const u64 end = u64{nextBlock} * blockSize;
    if (file->GetSize() > end && !file->Seek(static_cast<i32>(end), SEEK_FROM_START)) (void)TruncateFile();
    return;
  }
  // The first list block needs no write: at a count of 1 AllocBlock ignores its word 0.
  if (freeCount == 0) {
    freeHead = block;
    freeCount = 1;
    return;
  }
  const u32 i = (freeCount - 1) % words;
  // The head has no word left, so the freed block becomes the new head and links to the old one.
  // With 256 words this happens to the 257th free block.
  if (i == words - 1) {
    if (LoadSlot(FREE_SLOT, block, NO_READ)) return;
    std::memset(slots[FREE_SLOT].buffer, 0, blockSize);
    SetWord(FREE_SLOT, 0, freeHead);
    freeHead = block;
  } else {
    if (LoadSlot(FREE_SLOT, freeHead, READ)) return;
    SetWord(FREE_SLOT, i + 1, block);
  }
  ++freeCount;
}

// ---- CBFZP: handle trees ----

TErrorId CBFZP::AppendBlock(u32 index) {
  u32 depth = Word(ROOT_SLOT, 1) & 0xFFFF;
  // Blocks taken by this call, given back newest first on failure, so that those cut from the end
  // of the file shorten it again.
  u32 taken[MAX_DEPTH + 2] = {};
  u32 takenCount = 0;
  auto take = [&](u32& block) -> TErrorId {
    if (TErrorId err = AllocBlock(block)) return err;
    if (block == 0) return ERR_ALLOCFAIL;
    taken[takenCount++] = block;
    return nullptr;
  };
  auto undo = [&](TErrorId err) {
    while (takenCount > 0) FreeBlock(taken[--takenCount]);
    return err;
  };
  // With 256 words, index 254 finds the depth 0 root full. Its 254 words move to the start of the
  // level-1 block, where indexes 0 to 253 keep their places and words 254 and 255 are still open.
  if (index == Capacity(depth)) {
    // The root is full: its words move into a new level-1 block.
    if (depth == depthLimit) return ERR_ALLOCFAIL;
    u32 level1 = 0;
    if (TErrorId err = take(level1)) return undo(err);
    if (TErrorId err = LoadSlot(2, level1, NO_READ)) return undo(err);
    std::memset(slots[2].buffer, 0, blockSize);
    std::memcpy(slots[2].buffer, slots[ROOT_SLOT].buffer + 8, (words - 2) * 4);
    slots[2].flags |= CHANGED;
    std::memset(slots[ROOT_SLOT].buffer + 8, 0, (words - 2) * 4);
    SetWord(ROOT_SLOT, 2, level1);
    SetWord(ROOT_SLOT, 1, ++depth);
    takenCount = 0;  // the new level stays even if the data block fails
  }
  u32 pending = 0;
  if (TErrorId err = take(pending)) return undo(err);
  // Bottom-up: a level whose digit is 0 starts a new index block.
  u64 span = 1;
  // With 256 words at depth 1, index 512 has digit 0, so a new index block takes the data block as
  // its word 0 and is itself hung into root word 4. Index 513 has digit 1 and stops at the
  // existing index block.
  u32 level = depth;
  for (; level >= 1; --level) {
    const u32 digit = static_cast<u32>(index / span % words);
    if (digit != 0) break;
    u32 fresh = 0;
    if (TErrorId err = take(fresh)) return undo(err);
    if (TErrorId err = LoadSlot(1 + level, fresh, NO_READ)) return undo(err);
    std::memset(slots[1 + level].buffer, 0, blockSize);
    SetWord(1 + level, 0, pending);
    pending = fresh;
    span *= words;
  }
  if (level == 0) {
    SetWord(ROOT_SLOT, 2 + static_cast<u32>(index / (Capacity(depth) / (words - 2))), pending);
    return nullptr;
  }
  // Walk down to the existing block of that level and link the new part in.
  u64 top = Capacity(depth) / (words - 2);
  u32 block = Word(ROOT_SLOT, 2 + static_cast<u32>(index / top));
  for (u32 l = 1; l <= level; ++l) {
    if (!IsBlock(block)) return undo(ERR_INVALIDFORMAT);
    if (TErrorId err = LoadSlot(1 + l, block, READ)) return undo(err);
    top /= words;
    if (l < level) block = Word(1 + l, static_cast<u32>(index / top % words));
  }
  // This single link joins the new part to the tree. It comes last, so a failure on the way down
  // leaves no path to blocks that undo has freed.
  SetWord(1 + level, static_cast<u32>(index / top % words), pending);
  return nullptr;
}

// Reverses AppendBlock. The index must be the handle's last one, because an index block is freed
// as soon as the digit at its level is 0.
TErrorId CBFZP::RemoveLastBlock(u32 index) {
  const u32 depth = Word(ROOT_SLOT, 1) & 0xFFFF;
  u32 path[MAX_DEPTH + 1] = {};
  u64 span = Capacity(depth) / (words - 2);
  const u32 top = static_cast<u32>(index / span);
  u32 block = Word(ROOT_SLOT, 2 + top);
  for (u32 level = 1; level <= depth; ++level) {
    if (!IsBlock(block)) return ERR_INVALIDFORMAT;
    path[level] = block;
    if (TErrorId err = LoadSlot(1 + level, block, READ)) return err;
    span /= words;
    block = Word(1 + level, static_cast<u32>(index / span % words));
  }
  if (!IsBlock(block)) return ERR_INVALIDFORMAT;
  FreeBlock(block);
  span = 1;
  for (u32 level = depth; level >= 1; --level) {
    // Digit 0 means the removed entry was the only one in this index block, so the block goes too
    // and the climb continues. A later digit just has its word cleared, and the blocks above stay.
    const u32 digit = static_cast<u32>(index / span % words);
    if (digit != 0) {
      if (TErrorId err = LoadSlot(1 + level, path[level], READ)) return err;
      SetWord(1 + level, digit, 0);
      return nullptr;
    }
    FreeBlock(path[level]);
    span *= words;
  }
  SetWord(ROOT_SLOT, 2 + top, 0);
  return nullptr;
}

TPoolHandle CBFZP::Alloc(u32 size) {
  if (!file) {
    Fail(ERR_BADPARAMS);
    return 0;
  }
  u32 rootBlock = 0;
  if (TErrorId err = AllocBlock(rootBlock)) {
    Fail(err);
    return 0;
  }
  if (rootBlock == 0) return 0;
  if (TErrorId err = LoadSlot(ROOT_SLOT, rootBlock, NO_READ)) {
    FreeBlock(rootBlock);
    Fail(err);
    return 0;
  }
  // A zeroed root is a valid empty handle of size 0 and depth 0, which is what lets Realloc grow
  // it from here.
  std::memset(slots[ROOT_SLOT].buffer, 0, blockSize);
  slots[ROOT_SLOT].flags |= CHANGED;
  if (size == 0xFFFFFFFF) size = 0;
  if (size != 0 && !Realloc(rootBlock, size)) {
    DropSlotsOf(rootBlock);
    FreeBlock(rootBlock);
    return 0;
  }
  lastError = nullptr;
  return rootBlock;
}

// The handle stays the same whatever the size, as only the tree below the root changes. Added
// blocks are not cleared: the caller writes them before relying on their contents.
TPoolHandle CBFZP::Realloc(TPoolHandle handle, u32 size) {
  if (TErrorId err = LoadRoot(handle)) {
    Fail(err);
    return 0;
  }
  if (size == 0xFFFFFFFF) size = 0;
  const u32 oldBlocks = BlocksFor(Word(ROOT_SLOT, 0), blockSize);
  const u32 newBlocks = BlocksFor(size, blockSize);
  if (newBlocks > oldBlocks) {
    // A quick refusal before anything is changed. It counts data blocks only, so AppendBlock can
    // still run out when index blocks are needed, and the loop below then rolls back.
    const u64 available = u64{freeCount} + (blockLimit > nextBlock ? blockLimit - nextBlock : 0);
    if (newBlocks - oldBlocks > available) {
      Fail(ERR_ALLOCFAIL);
      return 0;
    }
    for (u32 index = oldBlocks; index < newBlocks; ++index) {
      if (TErrorId err = AppendBlock(index)) {
        // Give back what this call added; the handle stays as it was.
        for (u32 back = index; back > oldBlocks; --back) (void)RemoveLastBlock(back - 1);
        // AppendBlock may have raised the depth before it failed; an empty handle goes back to
        // depth 0.
        if (oldBlocks == 0) SetWord(ROOT_SLOT, 1, 0);
        Fail(err);
        return 0;
      }
    }
  } else {
    for (u32 index = oldBlocks; index > newBlocks; --index) {
      if (TErrorId err = RemoveLastBlock(index - 1)) {
        Fail(err);
        return 0;
      }
    }
    // Shrinking keeps the depth until no block is left, so a handle cut from depth 1 to a few
    // blocks still goes through its index block.
    if (newBlocks == 0) SetWord(ROOT_SLOT, 1, 0);
  }
  SetWord(ROOT_SLOT, 0, size);
  lastError = nullptr;
  return handle;
}

void CBFZP::Free(TPoolHandle handle) {
  // Size 0 gives back the data and index blocks and leaves the root for the lines below. A bad
  // handle ends here with nothing freed.
  if (!Realloc(handle, 0)) return;
  DropSlotsOf(static_cast<u32>(handle));
  FreeBlock(static_cast<u32>(handle));
}

u32 CBFZP::GetSize(TPoolHandle handle) {
  if (TErrorId err = LoadRoot(handle)) {
    Fail(err);
    return 0;
  }
  // Cleared so that a caller who gets 0, such as Lock, can tell an empty handle from a failure.
  lastError = nullptr;
  return Word(ROOT_SLOT, 0);
}

TErrorId CBFZP::Transfer(TPoolHandle handle, u8* buffer, u32 offset, u32 length, bool write) {
  if (TErrorId err = LoadRoot(handle)) return Fail(err);
  const u32 size = Word(ROOT_SLOT, 0);
  // An empty handle refuses even offset 0, which is why Lock and Unlock skip the transfer when the
  // size is 0. A length past the end is only cut short.
  if (offset >= size) return Fail(ERR_BADPARAMS);
  length = std::min(length, size - offset);
  u32 runStart = 0;  // file offset of the pending run
  u32 runLength = 0;
  u32 runLastBlock = 0;
  u8* runBuffer = buffer;
  // Moves the pending run in one file operation. Bytes a read finds past the file's end are zeros,
  // as in LoadSlot.
  auto flushRun = [&]() -> TErrorId {
    if (runLength == 0) return nullptr;
    if (write) return WriteFile(runBuffer, runStart, runLength);
    u32 done = 0;
    TErrorId err = file->ReadAt(runBuffer, runStart, runLength, &done);
    if (err && err != ERR_EOF) return err;
    if (done < runLength) std::memset(runBuffer + done, 0, runLength - done);
    return nullptr;
  };
  u32 index = offset / blockSize;
  u32 inBlock = offset % blockSize;
  while (length > 0) {
    u32 block = 0;
    if (TErrorId err = MapBlock(index, block)) return Fail(err);
    const u32 chunk = std::min(blockSize - inBlock, length);
    // Neighbouring blocks join the run: blocks 7, 8, 9 and 20 take two file operations, not four.
    if (runLength > 0 && block == runLastBlock + 1 && inBlock == 0) {
      runLength += chunk;
    } else {
      if (TErrorId err = flushRun()) return Fail(err);
      runBuffer = buffer;
      runStart = block * blockSize + inBlock;
      runLength = chunk;
    }
    runLastBlock = block;
    buffer += chunk;
    length -= chunk;
    inBlock = 0;
    ++index;
  }
  // The last run is still pending when the loop ends.
  if (TErrorId err = flushRun()) return Fail(err);
  lastError = nullptr;
  return nullptr;
}

TErrorId CBFZP::ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) {
  return Transfer(handle, static_cast<u8*>(buffer), offset, length, false);
}

TErrorId CBFZP::WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) {
  // The const_cast only serves the shared signature; with write set, Transfer only reads the
  // buffer.
  return Transfer(handle, static_cast<u8*>(const_cast<void*>(buffer)), offset, length, true);
}

// The number is kept for the caller and saved in the header; no method here checks or follows it.
void CBFZP::SetRoot(TPoolHandle handle) {
  const u32 value = static_cast<u32>(handle);
  if (value != root) headerChanged = true;
  root = value;
}

TErrorId CBFZP::Flush() {
  if (!file) return Fail(ERR_UNKNOWN);
  // Data is already in the file by now, as Transfer writes it at once; only the header and the
  // changed slots are still waiting.
  if (headerChanged) {
    u8 header[HEADER_SIZE];
    std::memcpy(header, MAGIC, 4);
    PutU32(header + 4, blockSize);
    PutU32(header + 8, nextBlock);
    PutU32(header + 12, storedLimit);
    PutU32(header + 16, freeCount);
    PutU32(header + 20, freeHead);
    PutU32(header + 24, HEAD_SIZE);
    PutU32(header + 28, root);
    if (TErrorId err = WriteFile(header, 0, HEADER_SIZE)) return Fail(err);
    headerChanged = false;
  }
  for (TSlot& slot : slots) {
    if (!(slot.flags & CHANGED) || slot.block == 0) continue;
    if (TErrorId err = WriteFile(slot.buffer, slot.block * blockSize, blockSize)) return Fail(err);
    slot.flags &= static_cast<u16>(~CHANGED);
  }
  // The file holds every block it counts, so that a file cut short shows.
  const u64 end = u64{nextBlock} * blockSize;
  // One zero at the last byte stretches the file: with 1,024-byte blocks and nextBlock 10 it goes
  // to offset 10,239. Existing data is not hit, since the file ended before that.
  if (nextBlock > firstBlock && file->GetSize() < end) {
    const u8 zero = 0;
    if (TErrorId err = WriteFile(&zero, static_cast<u32>(end - 1), 1)) return Fail(err);
  }
  missingStart = missingEnd = 0;
  // A pool read but never written is not synchronised: syncing costs a disk
  // round trip even when nothing changed.
  if (!unsynced) return nullptr;
  // On failure unsynced stays set, so the next Flush tries again.
  if (TErrorId err = file->Flush()) return err;
  unsynced = false;
  return nullptr;
}

// Writes go through here and cuts through TruncateFile, so that unsynced misses none. It is set
// first because a failed write may still have changed the file.
TErrorId CBFZP::WriteFile(const void* buffer, u32 offset, u32 length) {
  unsynced = true;
  return file->WriteAt(buffer, offset, length, nullptr);
}

TErrorId CBFZP::TruncateFile() {
  unsynced = true;
  return file->Truncate();
}
