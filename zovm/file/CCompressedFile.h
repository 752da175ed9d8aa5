#pragma once

#include "zovm/file/CFile.h"

// A compressed file: a byte stream stored as independently compressed blocks
// behind a block table, over another file holding the stored bytes. Layout
// (little-endian): magic "LZSS" or "LZIS", u32 size, u32 block size, u8 coder
// parameter, u8 reserved, u32 offset of each block, then the blocks' stored
// bytes back to back. A block stored shorter than its length is compressed; one
// stored at its length or longer holds its bytes as they are.

inline constexpr u32 COMPRESSED_MAGIC_LZSS = 0x53535A4Cu;  // "LZSS" read as a little-endian word
inline constexpr u32 COMPRESSED_MAGIC_LZIS = 0x53495A4Cu;  // "LZIS"
inline constexpr u32 COMPRESSED_HEADER_SIZE = 14;
// The largest block size accepted from a header or a caller (saves use 128 KiB).
inline constexpr u32 COMPRESSED_MAX_BLOCK_SIZE = 1u << 24;

// Whether LoadBlock reads the block's stored bytes or leaves the buffer to a
// caller that overwrites the whole block.
enum class TBlockLoad : u8 { OVERWRITE = 0, READ = 1 };

class CCompressedFile : public CFile {
  ZV_CLASS(CCompressedFile, CFile)

 public:
  // Opens an existing compressed file over file (borrowed or owned, as handed
  // over; so for every constructor here). The open flag stays clear when
  // the header cannot be read, the magic differs, the header or block table is
  // inconsistent with the file, or memory is short; GetOpenError says why.
  // The work buffer holds add + mul * blockSize / div bytes, the worst-case
  // stored size of a block.
  CCompressedFile(u32 magic, TFileHold file, u32 mul, u32 div, u32 add);
  // Starts a new, empty compressed file over file, which is cut to 0 bytes.
  // Nothing else is written before the first Flush or block write-back.
  // blockSize must be 1 to COMPRESSED_MAX_BLOCK_SIZE.
  CCompressedFile(u32 magic, TFileHold file, u32 blockSize, u32 ignored, u8 coderParameter, u32 mul, u32 div,
                  u32 add);
  // Frees the table and the buffer; subclasses flush first.
  ~CCompressedFile() override;

  // A read past the end without a count pointer, or at a position beyond the
  // size, is EOF; with a count pointer the count is cut to what is left.
  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  // Extends the file when the write passes its end (the gap reads as zeros).
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  // Always succeeds; a negative result is 0, a position past the end is allowed.
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return openFlag ? size : 0; }
  u32 GetPosition() override { return position; }
  // Writes back the current block, moves the blocks' bytes to follow the table
  // directly, and writes the header and the table.
  [[nodiscard]] TErrorId Flush() override;
  [[nodiscard]] TErrorId Truncate() override { return SetSize(position); }

  // Sets the number of blocks; new blocks are empty (they read as zeros).
  [[nodiscard]] virtual TErrorId SetBlockCount(u32 count);
  // Grows or cuts the stream; cut blocks' stored bytes leave the underlying file.
  [[nodiscard]] virtual TErrorId SetSize(u32 newSize);
  // Makes block index current, writing back the current block first when it
  // changed. Errors: the coder's, INVALIDFORMAT (stored length beyond the block
  // size, a broken table entry), NOTENOUGHMEM, the underlying file's.
  [[nodiscard]] virtual TErrorId LoadBlock(u32 index, TBlockLoad load);
  // The coder of the file: target length is the capacity on entry and the
  // length produced on success.
  [[nodiscard]] virtual TErrorId CompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) = 0;
  [[nodiscard]] virtual TErrorId DecompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) = 0;

  // Why the open flag is clear (null when it is set).
  TErrorId GetOpenError() const { return openError; }
  u32 GetBlockSize() const { return blockSize; }
  u32 GetBlockCount() const { return blockCount; }
  u8 GetCoderParameter() const { return coderParameter; }

 protected:
  // The work buffer and the expected magic, shared by both constructors.
  [[nodiscard]] TErrorId AllocateWorkBuffer(u32 mul, u32 div, u32 add);
  [[nodiscard]] TErrorId OpenExisting();
  [[nodiscard]] TErrorId WriteBack();
  [[nodiscard]] TErrorId CutUnderlying(u32 at);
  u32 UncompressedLength(u32 index) const;
  u32 BlockCountFor(u32 bytes) const { return bytes == 0 ? 1 : (bytes - 1) / blockSize + 1; }
  // The coder's work memory, at least bytes long (null when bytes is 0 or
  // memory is short): kept and grown, so that coding block after block does
  // not allocate it for each.
  u8* CoderWork(u32 bytes);

  u32 magic = 0;
  u32 size = 0;
  u32 blockSize = 0;
  u8 coderParameter = 0;
  u8 reserved = 0;
  bool tableDirty = false;
  u32* table = nullptr;  // blockCount + 1 entries; the last is the end of the last block
  u32 tableCapacity = 0;
  u32 blockCount = 0;
  i32 currentBlock = -1;
  bool blockDirty = false;
  u8* work = nullptr;  // the current block's bytes at its start
  // What a write-back codes into, workSize bytes: made at the first write-back
  // and kept, so that edits do not allocate a block's worth per block coded.
  u8* packBuffer = nullptr;
  u8* coderWork = nullptr;
  u32 coderWorkSize = 0;
  u32 workSize = 0;
  u32 position = 0;
  u32 expectedMagic = 0;
  TErrorId openError = nullptr;
};

// A compressed file whose blocks use the LZSS coder with the header's parameter byte.
class CLzssFile : public CCompressedFile {
  ZV_CLASS(CLzssFile, CCompressedFile)

 public:
  explicit CLzssFile(TFileHold file);
  CLzssFile(TFileHold file, u32 blockSize, u32 ignored, u8 parameter);
  // Flushes, ignoring the result.
  ~CLzssFile() override;

  [[nodiscard]] TErrorId CompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) override;
  [[nodiscard]] TErrorId DecompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) override;
};

// A compressed file whose blocks use the LZIS coder; the header's parameter is
// the compression level 1, 2 or 3 (any other makes compression fail with BADPARAMS).
class CLzisFile : public CCompressedFile {
  ZV_CLASS(CLzisFile, CCompressedFile)

 public:
  explicit CLzisFile(TFileHold file);
  // The persist streams pass (file, 0x20000, 1024, 2).
  CLzisFile(TFileHold file, u32 blockSize, u32 ignored, u8 level);
  // Flushes, ignoring the result.
  ~CLzisFile() override;

  [[nodiscard]] TErrorId CompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) override;
  [[nodiscard]] TErrorId DecompressBlock(const u8* source, u32 length, u8* target, u32& targetLength) override;
};

// The open entry the hook puts into FileApi: opens through the entry it
// replaced and, for a read mode and a file starting with "LZSS" or "LZIS",
// answers a decompressing file that owns the opened one (even when that one's
// header is broken: its reads then fail). Otherwise the file comes back at
// position 0. No memory for the wrapper: null with ALLOCFAIL.
TFilePtr OpenDecompressing(const char* path, u16 mode, TErrorId* error);
// Puts OpenDecompressing into FileApi's open entry, keeping the previous one.
// A second call while installed changes nothing.
void InstallCompressedFileHook();
// Puts the kept entry back.
void RemoveCompressedFileHook();
