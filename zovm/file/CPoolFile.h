#pragma once

#include <vector>

#include "zovm/base/CFixedSizePool.h"
#include "zovm/base/CHandlePool.h"
#include "zovm/file/CFile.h"

ZV_ERROR_WORD(ERR_NOTPOOLFILE, "NOTPOOLFILE");
ZV_ERROR_WORD(ERR_NOTCREATED, "NOTCREATED");
// ERR_COMPACTED is the memory pools' word (CFixedSizePool.h): one definition, so
// a source that includes both headers still compiles.

// Told (old handle, new handle, user value) before a block moves; non-null
// refuses the move.
using TRelocateFn = TErrorId (*)(TPoolHandle oldHandle, TPoolHandle newHandle, void* user);
// The handle that should stand at position `index` of the compacted file.
using TOrderFn = TPoolHandle (*)(u32 index, void* user);

enum class EPoolAccess : u8 { WRITABLE, READ_ONLY };

// A pool file: blocks kept in one file the way a heap keeps them, each a u32
// data size S and its data in A(S) bytes (the smallest multiple of the
// granularity G holding S + 4). A handle is the file offset of a block's data.
// Header (36 bytes): "POOL", u32 free-range table offset, u32 range count, u32
// block count, u32 compaction cursor, u32 compaction frontier, u32 default
// size, u32 G, u32 root value. Free space is a sorted table of {u32 offset,
// u32 length} ranges, never adjacent, the last one the open tail (length
// 0xFFFFFFFF); Flush stores the table in the first free range that holds it.
//
// Everything read from the file is checked: the header and the whole range
// table at Open, and every handle before it is used (aligned, inside the used
// part of the file, its block outside every free range).
class CFileHandlePool : public CHandlePool {
  ZV_CLASS(CFileHandlePool, CHandlePool)

 public:
  static constexpr u32 HEADER_SIZE = 36;
  static constexpr u32 OPEN_TAIL = 0xFFFFFFFF;
  static constexpr u32 NO_CURSOR = 0xFFFFFFFF;
  static constexpr u32 MAX_GRANULARITY = 1u << 16;
  static constexpr u32 STEP_BLOCKS = 64;
  static constexpr u32 STEP_BYTES = 1024;

  CFileHandlePool() = default;
  ~CFileHandlePool() override;

  // Takes the file, owned (a TFilePtr moved in, closed also on failure) or
  // borrowed (a raw pointer that must outlive the pool). BADPARAMS, the read error,
  // NOTPOOLFILE, INVALIDFORMAT for a header or range table that does not fit
  // the file (granularity 4..65536 and a multiple of 4), "Unknown error" for a
  // table without the open tail, ALLOCFAIL.
  [[nodiscard]] TErrorId Open(TFileHold file, TRelocateFn relocate, TOrderFn order, void* user, EPoolAccess access);
  // Opens the file at path writable; changes reach the disk whole at Flush.
  [[nodiscard]] TErrorId OpenPath(const char* path);
  // Writes the smallest pool file (44 bytes) into the file and opens it.
  [[nodiscard]] TErrorId Create(TFileHold file, u32 granularity);
  // Creates a new pool file at path, committed whole at Flush as OpenPath.
  [[nodiscard]] TErrorId CreatePath(const char* path, u32 granularity);

  TPoolHandle Alloc(u32 size) override;
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override;
  void Free(TPoolHandle handle) override;
  void* Lock(TPoolHandle handle) override;
  void Unlock(TPoolHandle handle, TUnlock change) override;
  void* GetLockedAddress(TPoolHandle handle) override;
  TPoolHandle HandleFromAddress(const void* address) override;
  u32 GetSize(TPoolHandle handle) override;
  // Length 0xFFFFFFFF means to the end; a range passing the end moves what
  // fits and answers OUTOFRANGE.
  [[nodiscard]] TErrorId ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) override;
  [[nodiscard]] TErrorId WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) override;
  // One compaction step, moving at most STEP_BLOCKS blocks and STEP_BYTES
  // bytes (a larger first block alone). With an order callback the blocks are
  // placed in index order from the header up to the frontier; at an index
  // without a block (and without the callback) the blocks after the first
  // hole move down into it. COMPACTED when no hole is left.
  [[nodiscard]] TErrorId Compact() override;
  [[nodiscard]] TErrorId Flush() override;
  void SetRoot(TPoolHandle handle) override;
  TPoolHandle GetRoot() override { return root; }
  void ResetCompaction();

  void SetRelocate(TRelocateFn function, void* user);
  void SetOrder(TOrderFn function, void* user);
  u32 GetGranularity() const { return granularity; }
  u32 GetBlockCount() const { return blockCount; }
  u32 BlockBytes(u32 size) const;
  struct TRange {
    u32 offset;
    u32 length;
  };
  const std::vector<TRange>& GetFreeRanges() const { return ranges; }
  CFile* GetFile() const { return file; }

 private:
  struct TLock {
    TPoolHandle handle;
    u8* copy;
    u32 count;
    u32 size;
  };
  TErrorId Fail(TErrorId err) { return lastError = err; }
  TErrorId CheckTable(u32 fileSize);
  // Reads and checks the size word of the block of handle.
  TErrorId ReadSize(TPoolHandle handle, u32& size);
  TErrorId WriteSize(u32 blockStart, u32 size);
  bool Writable() const { return file && access == EPoolAccess::WRITABLE; }
  TErrorId AddFreeRange(u32 offset, u32 length);
  // Takes `length` bytes from the front of range `index`.
  void TakeFromRange(u32 index, u32 length);
  u32 TailOffset() const { return ranges.back().offset; }
  TLock* FindLock(TPoolHandle handle);
  // Blocks moved together in one compaction step, in file order.
  struct TRun {
    TPoolHandle handles[STEP_BLOCKS];
    u32 count;
    u32 bytes;
  };
  bool IsPlaced(TPoolHandle handle) const;
  u32 FindCursor();
  // The blocks standing from `from` in file order, up to `limit`.
  TErrorId CollectRun(u32 from, u32 limit, TRun& run);
  // Tells the relocation callback, moves the run's bytes from `from` to `to`
  // and updates locks and free ranges; a refusal or failure undoes the calls.
  TErrorId MoveRun(const TRun& run, u32 from, u32 to);
  // Marks [offset, offset + length) of a free range as used.
  void TakeRangeAt(u32 offset, u32 length);
  TErrorId CloseFirstHole();
  TErrorId PlaceInOrder(TPoolHandle handle);
  TErrorId Transfer(TPoolHandle handle, u8* buffer, u32 offset, u32 length, bool write);

  CFile* file = nullptr;
  TFilePtr ownedFile;  // set when file is owned
  EPoolAccess access = EPoolAccess::READ_ONLY;
  bool changed = false;
  std::vector<TRange> ranges;
  std::vector<TLock> locks;
  TRelocateFn relocate = nullptr;
  TOrderFn order = nullptr;
  void* user = nullptr;
  u32 granularity = 16;
  u32 blockCount = 0;
  u32 root = 0;
  u32 defaultSize = 0;
  u32 cursor = NO_CURSOR;
  u32 frontier = HEADER_SIZE;
};

// Stable small handles (indices 1..n) over a pool whose handles move
// (CFileHandlePool). The index table is saved in a block of the pool named by
// the pool's root value: word 0 this pool's own root value, words 1..n the
// pool's handles of the indices (0: free). Owns the pool beneath.
class CIndexedHandlePool : public CHandlePool {
  ZV_CLASS(CIndexedHandlePool, CHandlePool)

 public:
  explicit CIndexedHandlePool(CFileHandlePool* pool);
  ~CIndexedHandlePool() override;

  // Index arguments must be 1..n with an entry: BADPARAMS otherwise (0 or
  // null; "Unknown error" from WriteData).
  TPoolHandle Alloc(u32 size) override;
  TPoolHandle Realloc(TPoolHandle handle, u32 size) override;
  void Free(TPoolHandle handle) override;
  void* Lock(TPoolHandle handle) override;
  void Unlock(TPoolHandle handle, TUnlock change) override;
  void* GetLockedAddress(TPoolHandle handle) override;
  TPoolHandle HandleFromAddress(const void* address) override;
  u32 GetSize(TPoolHandle handle) override;
  [[nodiscard]] TErrorId ReadData(TPoolHandle handle, void* buffer, u32 offset, u32 length) override;
  [[nodiscard]] TErrorId WriteData(TPoolHandle handle, const void* buffer, u32 offset, u32 length) override;
  [[nodiscard]] TErrorId Compact() override;
  // Saves the table when it changed, then flushes the pool. INVALIDFORMAT
  // (nothing written) when the saved table could not be read.
  [[nodiscard]] TErrorId Flush() override;
  void SetRoot(TPoolHandle handle) override;
  TPoolHandle GetRoot() override { return root; }

  CFileHandlePool* GetPool() const { return pool; }

 private:
  // The pool's handle of an index, or 0 with BADPARAMS.
  TPoolHandle Entry(TPoolHandle index);
  static TErrorId Relocated(TPoolHandle oldHandle, TPoolHandle newHandle, void* user);
  static TPoolHandle Order(u32 index, void* user);

  CFileHandlePool* pool = nullptr;
  std::vector<u32> entries;  // entries[0]: the table's own block
  bool changed = false;
  bool tableBroken = false;  // the saved table could not be read: Flush refuses
  u32 root = 0;
};
