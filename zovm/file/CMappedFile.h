#pragma once

#include <memory>

#include "zovm/file/CFile.h"

class COsMapping;

// A whole file readable in memory: a read-only mapping of a disk file, or, for
// files without an OS descriptor (pack entries), a copy of its bytes.
class CMappedFile {
 public:
  // Opens the path through the file API. Null when it cannot be opened, is
  // empty, or cannot be mapped or read.
  static std::unique_ptr<CMappedFile> Create(const char* path);
  ~CMappedFile();
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  const u8* GetData() const { return data; }
  u32 GetSize() const { return size; }

 private:
  CMappedFile() = default;
  std::unique_ptr<COsMapping> mapping;
  u8* copy = nullptr;  // from GetDefaultPtrPool when the file was read instead
  const u8* data = nullptr;
  u32 size = 0;
};

// Appends blocks to a store file and tells where each one starts.
class COffsetWriter {
 public:
  // Creates (or empties) the file; null when it cannot be opened.
  static std::unique_ptr<COffsetWriter> Create(const char* path);
  COffsetWriter(const COffsetWriter&) = delete;
  COffsetWriter& operator=(const COffsetWriter&) = delete;

  // The offset the block starts at, after which the offset advances by size;
  // -1 (the offset unchanged) when the file wrote fewer bytes or the store
  // would pass 4 GiB.
  i64 Write(const void* block, u32 size);
  [[nodiscard]] TErrorId Flush() { return file->Flush(); }

 private:
  COffsetWriter() = default;
  TFilePtr file;
  u32 offset = 0;
};

// Reads the blocks of a store file by offset.
class CMappedReader {
 public:
  // Null when the file cannot be mapped.
  static std::unique_ptr<CMappedReader> Create(const char* path);

  // The block of length bytes at offset, or null when it does not lie wholly
  // inside the file: offsets come from other files and are never trusted.
  const u8* At(u32 offset, u32 length = 1) const;
  u32 GetSize() const { return file->GetSize(); }

 private:
  explicit CMappedReader(std::unique_ptr<CMappedFile> mapped) : file(std::move(mapped)) {}
  std::unique_ptr<CMappedFile> file;
};
