/*
 * Presents a file's bytes as one block of memory and appends blocks to a store file. CMappedFile
 * maps a file that has an OS descriptor and otherwise reads it whole into pool memory. An offset
 * returned by COffsetWriter::Write is what CMappedReader::At takes, and the pointers At gives out
 * last only as long as the reader, which owns the memory.
 */
#include "zovm/file/CMappedFile.h"

#include "zovm/base/CPtrPool.h"
#include "zovm/os/OsMappedFile.h"

CMappedFile::~CMappedFile() { GetDefaultPtrPool()->Free(copy); }

std::unique_ptr<CMappedFile> CMappedFile::Create(const char* path) {
  if (!path) return nullptr;
  TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED));
  if (!file) return nullptr;
  const u32 size = file->GetSize();
  if (size == 0) return nullptr;
  std::unique_ptr<CMappedFile> mapped(new CMappedFile());
  mapped->size = size;
  int fd = -1;
  if (!file->GetProperty(FILE_PROP_OS_HANDLE, &fd, 0) && fd >= 0) {
    auto mapping = std::make_unique<COsMapping>();
    if (mapping->Map(fd, size) != 0) return nullptr;
    mapped->data = mapping->Data();
    mapped->mapping = std::move(mapping);
    return mapped;
  }
  mapped->copy = static_cast<u8*>(GetDefaultPtrPool()->Alloc(size));
  if (!mapped->copy || file->ReadAt(mapped->copy, 0, size, nullptr)) return nullptr;
  mapped->data = mapped->copy;
  return mapped;
}

std::unique_ptr<COffsetWriter> COffsetWriter::Create(const char* path) {
  if (!path) return nullptr;
  TFilePtr file(FileOpen(path, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE));
  if (!file) return nullptr;
  std::unique_ptr<COffsetWriter> writer(new COffsetWriter());
  writer->file = std::move(file);
  return writer;
}

i64 COffsetWriter::Write(const void* block, u32 size) {
  // The 64-bit sum cannot wrap: at offset 0xFFFFFFF0 a block of 15 bytes is accepted and one of 16
  // refused.
  if (!file || static_cast<u64>(offset) + size > 0xFFFFFFFFu) return -1;
  u32 done = 0;
  if (file->WriteAt(block, offset, size, &done) || done != size) return -1;
  const u32 start = offset;
  // Moved only after a full write, so the next block starts over a partial one.
  offset += size;
  return start;
}

std::unique_ptr<CMappedReader> CMappedReader::Create(const char* path) {
  std::unique_ptr<CMappedFile> mapped = CMappedFile::Create(path);
  if (!mapped) return nullptr;
  return std::unique_ptr<CMappedReader>(new CMappedReader(std::move(mapped)));
}

const u8* CMappedReader::At(u32 offset, u32 length) const {
  // In 32 bits, offset 0xFFFFFFFF with length 2 would wrap to 1 and pass.
  if (static_cast<u64>(offset) + length > file->GetSize()) return nullptr;
  return file->GetData() + offset;
}
