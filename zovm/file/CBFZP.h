#pragma once

#include "zovm/base/CHandlePool.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

ZV_ERROR_WORD(ERR_ZEROSIZE, "ZEROSIZE");
ZV_ERROR_WORD(ERR_NULLPOINTER, "NULLPOINTER");
ZV_ERROR_WORD(ERR_NOTENOUGHMEMORY, "NOTENOUGHMEMORY");

// A pointer pool whose blocks remember their requested size in a prefix.
class CSizedPtrPool : public CPtrPool {
  ZV_CLASS(CSizedPtrPool, CPtrPool)

 public:
  void* Alloc(u32 size) override;
  void* Realloc(void* block, u32 size) override;
  void Free(void* block) override;
  u32 GetSize(void* block) override;
};

// The locking half of handle pools whose data live outside memory: Lock reads
// a handle's whole data into a copy, the last Unlock writes a changed copy
// back. A locked handle is not resized.
class CCopyLockPool : public CHandlePool {
  ZV_CLASS(CCopyLockPool, CHandlePool)

 public:
  // With a null pool a CSizedPtrPool is made and owned.
  CCopyLockPool(CPtrPool* copyPool, bool ownsPool);
  ~CCopyLockPool() override;

  // LOCKFAIL (null) when no copy can be made or read.
  void* Lock(TPoolHandle handle) override;
  void Unlock(TPoolHandle handle, TUnlock change) override;
  void* GetLockedAddress(TPoolHandle handle) override;
  TPoolHandle HandleFromAddress(const void* address) override;

 protected:
  // Frees every lock record without writing copies back.
  void DropLocks();

 private:
  struct TLockRecord {
    TPoolHandle handle;
    u32 count;
    u32 changed;
    TLockRecord* next;
  };
  TLockRecord* Find(TPoolHandle handle) const;
  static u8* CopyOf(TLockRecord* record) { return reinterpret_cast<u8*>(record + 1); }

  CPtrPool* copyPool = nullptr;
  bool ownsPool = false;
  TLockRecord* locks = nullptr;
};

// A block file: one file of fixed-size blocks holding many growable byte
// streams (handles). Block 0 starts with the 32-byte header: "ZPFS", u32 block
// size B, u32 next unused block N, u32 block limit, u32 free-block count F,
// u32 free-list head, u32 handle-head size 8, u32 root value. A handle is the
// number of its root block: u32 data size, u16 tree depth (0..5), u16 0, then
// B / 4 - 2 block numbers; deeper trees go through index blocks of B / 4
// numbers. Free blocks form a chain of list blocks (word 0 links on, the other
// words hold free block numbers; the head is partly filled).
//
// Every number taken from the file is checked before it is followed: the
// header at Attach (block size, counts, the whole free-list chain), block
// numbers and depths whenever a tree is walked. A broken file answers
// INVALIDFORMAT and is never read or written outside its blocks.
class CBFZP : public CCopyLockPool {
  ZV_CLASS(CBFZP, CCopyLockPool)

 public:
  static constexpr u32 HEADER_SIZE = 32;
  static constexpr u32 HEAD_SIZE = 8;
  static constexpr u32 MAX_DEPTH = 5;
  static constexpr u32 MIN_BLOCK_SIZE = 16;
  static constexpr u32 MAX_BLOCK_SIZE = 1u << 16;
  static constexpr u32 NO_LIMIT = 0xFFFFFFFF;
  static constexpr u32 SLOT_COUNT = 7;

  explicit CBFZP(CPtrPool* copyPool = nullptr, bool ownsPool = true);
  ~CBFZP() override;

  // Makes a new block file at path. The file on disk changes only whole, at
  // Flush (written aside and renamed over it), so a crash leaves the previous
  // state. BADPARAMS for a block size that is not a multiple of 4 within
  // MIN_BLOCK_SIZE..MAX_BLOCK_SIZE, or the open's error.
  [[nodiscard]] TErrorId Create(const char* path, u32 blockSize, u32 blockLimit);
  // As Create on a file the caller opened, owned (a TFilePtr moved in, kept
  // also on failure) or borrowed (a raw pointer that must outlive the pool);
  // changes reach it in place.
  [[nodiscard]] TErrorId CreateOn(TFileHold file, u32 blockSize, u32 blockLimit);
  // Opens an existing block file at path, committed whole at Flush as Create.
  [[nodiscard]] TErrorId Open(const char* path);
  // Takes an open block file, owned or borrowed as CreateOn; an owned file
  // is closed on failure. BADPARAMS, the read error, INVALIDFORMAT, ALLOCFAIL.
  [[nodiscard]] TErrorId Attach(TFileHold file);

  TPoolHandle Alloc(u32 size) override;
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override;
  void Free(TPoolHandle handle) override;
  u32 GetSize(TPoolHandle handle) override;
  // Length 0xFFFFFFFF means to the end; a range passing the end is cut.
  // BADPARAMS for a position at or past the size or a bad handle.
  [[nodiscard]] TErrorId ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) override;
  [[nodiscard]] TErrorId WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) override;
  [[nodiscard]] TErrorId Compact() override { return ERR_NOTIMPLEMENTED; }
  // Writes the header and the changed cached blocks, then flushes the file.
  [[nodiscard]] TErrorId Flush() override;
  void SetRoot(TPoolHandle handle) override;
  TPoolHandle GetRoot() override { return root; }

  u32 GetBlockSize() const { return blockSize; }
  u32 GetNextBlock() const { return nextBlock; }
  u32 GetFreeCount() const { return freeCount; }
  u32 GetDepth(TPoolHandle handle);
  CFile* GetFile() const { return file; }

 private:
  struct TSlot {
    u8* buffer = nullptr;
    u16 flags = 0;  // bit 0: changed
    u32 block = 0;
  };
  enum ERead : u8 { NO_READ, READ };
  static constexpr u32 FREE_SLOT = 0;
  static constexpr u32 ROOT_SLOT = 1;

  TErrorId Fail(TErrorId err) { return lastError = err; }
  // Writes through these mark the file for the next Flush's sync.
  TErrorId WriteFile(const void* buffer, u32 offset, u32 length);
  TErrorId TruncateFile();
  TErrorId Setup(u32 size, u32 limit);
  TErrorId CheckHeader();
  TErrorId LoadSlot(u32 slot, u32 block, ERead read);
  u32 Word(u32 slot, u32 index) const;
  void SetWord(u32 slot, u32 index, u32 value);
  void DropSlotsOf(u32 block);
  bool IsBlock(u32 block) const { return block >= firstBlock && block < nextBlock; }
  // The handle's root in slot 1 with its size and depth checked.
  TErrorId LoadRoot(TPoolHandle handle);
  u64 Capacity(u32 depth) const;
  // The data block number d of the root in slot 1, walking index blocks
  // through slots 2...
  TErrorId MapBlock(u32 index, u32& block);
  TErrorId AllocBlock(u32& block);
  void FreeBlock(u32 block);
  TErrorId AppendBlock(u32 index);
  TErrorId RemoveLastBlock(u32 index);
  TErrorId Transfer(TPoolHandle handle, u8* buffer, u32 offset, u32 length, bool write);

  CFile* file = nullptr;
  TFilePtr ownedFile;  // set when file is owned
  u8* cache = nullptr;
  TSlot slots[SLOT_COUNT];
  bool headerChanged = false;
  bool unsynced = false;  // written since the last sync
  u32 blockSize = 0;
  u32 words = 0;  // P: block numbers in a block
  u32 firstBlock = 1;
  u32 nextBlock = 0;
  u32 blockLimit = NO_LIMIT;  // the stored limit, lowered to what 32-bit offsets reach
  u32 storedLimit = NO_LIMIT;
  u32 freeCount = 0;
  u32 freeHead = 0;
  u32 root = 0;
  u32 depthLimit = MAX_DEPTH;  // the deepest tree whose capacity fits 64 bits
  // Blocks [missingStart, missingEnd) were counted but lay past the file's end
  // at Attach (a file ending on a block boundary); Flush's padding fills them.
  u32 missingStart = 0;
  u32 missingEnd = 0;
};
