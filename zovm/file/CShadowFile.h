#pragma once

#include <vector>

#include "zovm/file/CFile.h"

// A copy-on-write view of an underlying file (the base's inner file). Reads
// see the underlying file with every change applied; writes go to a store
// file, and a sorted table of ranges {start in the view, length, offset in the
// store} maps the changed parts of the view. Commit writes the changes into the
// underlying file, Discard drops them. With a block size of 2 or more every
// range starts and ends on a block boundary: the store holds whole blocks, the
// bytes a write does not cover keeping the view's content. Bytes of the view
// that no write gave a value (gaps past the end) read as zeros.
class CShadowFile : public CFile {
  ZV_CLASS(CShadowFile, CFile)

 public:
  struct TRange {
    u32 start = 0;   // in the view
    u32 length = 0;
    u32 offset = 0;  // in the store
  };
  static constexpr u32 TABLE_STEP = 256;
  static constexpr u32 COMMIT_CHUNK = 0x8000;

  // Takes the store (owned) and the underlying file (borrowed or owned).
  CShadowFile(TFilePtr store, TFileHold underlying, u32 blockSize);
  ~CShadowFile() override;

  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  // Positions past the size are allowed; a negative one becomes 0.
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return viewSize; }
  u32 GetPosition() override { return position; }
  [[nodiscard]] TErrorId Flush() override;
  // The view ends at the position; neither file changes.
  [[nodiscard]] TErrorId Truncate() override;

  // BADPARAMS for a null or unopened file. Without changes the view takes the
  // new file's size. The old underlying file is destroyed when owned.
  [[nodiscard]] TErrorId SetUnderlying(TFileHold file);
  [[nodiscard]] TErrorId Discard();
  // Writes every range into the underlying file, cuts it to the view's size
  // and flushes it. ALLOCFAIL, or the first transfer error (the ranges not yet
  // written stay).
  [[nodiscard]] TErrorId Commit();

  u32 GetRangeCount() const { return count; }
  const TRange& GetRange(u32 index) const { return ranges[index]; }
  CFile* GetStore() const { return store.get(); }
  u32 GetStoreEnd() const { return storeEnd; }

 private:
  // The index of the range holding pos, else of the first range after it
  // (count when none).
  u32 Locate(u32 pos) const;
  // Adds the range before index `at`, block-aligned, its extra bytes filled
  // from the view; *result receives the index of the range that holds it.
  TErrorId AddRange(u32 at, u32 start, u32 length, u32* result);
  // Takes back what AddRange did at index (a new record, or the growth of the
  // one before) when its bytes could not be written.
  void DropAddedRange(u32 index, u32 countBefore, u32 storeEndBefore);
  // Fills store bytes [storeOffset, +length) with the view's bytes from viewPos
  // that no range covers: underlying bytes below the visible limit, else zeros.
  TErrorId FillFromView(u32 storeOffset, u32 viewPos, u32 length);
  TErrorId WriteZeros(u32 storeOffset, u32 length);

  TFilePtr store;
  TRange* ranges = nullptr;  // from GetDefaultPtrPool
  u32 count = 0;
  u32 capacity = 0;
  u32 underlyingSize = 0;
  u32 viewSize = 0;
  u32 position = 0;
  u32 storeEnd = 0;
  u32 blockSize = 1;
  u8* alignBuffer = nullptr;  // blockSize bytes when blockSize >= 2
};

// A growable file in memory: the store of commit files. Short reads answer EOF
// like a disk file; writes that would pass `limit` bytes answer DISKFULL.
class CStoreFile : public CFile {
  ZV_CLASS(CStoreFile, CFile)

 public:
  explicit CStoreFile(u64 sizeLimit = 0xFFFFFFFF) : limit(sizeLimit) { openFlag = 1; }

  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }
  [[nodiscard]] TErrorId Truncate() override;

 private:
  std::vector<u8> bytes;
  u32 position = 0;
  u64 limit = 0xFFFFFFFF;
};

// A disk file whose changes reach the disk only whole: writes are held in a
// shadow view (in memory) and Flush writes the whole view to path + ".tmp",
// flushes it and renames it over the file, so a process killed at any point
// leaves either the old or the new file, never a mix.
class CCommitFile : public CShadowFile {
  ZV_CLASS(CCommitFile, CShadowFile)

 public:
  // Opens an existing file through the file API. With create a missing file
  // is made empty; an existing one starts as an empty view and stays as it is
  // on disk until the first Flush replaces it. Null with the open's error.
  static CCommitFile* Open(const char* path, bool create, TErrorId* error);

  // Commits by replacement; the open error, a transfer error, or the rename's.
  [[nodiscard]] TErrorId Flush() override;

 private:
  CCommitFile(TFilePtr storeFile, TFilePtr underlying, const char* path);
  char path[256] = {};
};

// Writes the whole of view to path + ".tmp", flushes it to the disk and
// renames it over path in one step; then path's new file becomes the view's
// underlying file and the view's changes are dropped (they are in it now).
// The open, transfer (WRITEFAIL for a short write), flush or rename error;
// on any of them path and the view stay as they were.
[[nodiscard]] TErrorId ReplaceFileWithView(CShadowFile& view, const char* path);

// Moves the file at source over target, replacing it in one step. Both must
// be disk files of the same mount; BADPARAMS otherwise, or the OS's word.
[[nodiscard]] TErrorId FileReplace(const char* source, const char* target);
