#pragma once

#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"

enum class TCopyForm : u8 {
  PLAIN = 0,  // what the file service reads
  RAW = 1,    // an LZSS-compressed source as stored
};

// Copies one file into another a chunk per Step, so the caller can serve its
// window or show progress in between:
//   CFileCopy copy(target, source, 0, nullptr, TCopyForm::PLAIN);
//   while (copy.Step()) ShowProgress(copy.GetCopied(), copy.GetTotal());
//   if (copy.GetError()) ...
class CFileCopy {
 public:
  // chunkSize 0 means 0x8000. The buffer (chunkSize bytes) is borrowed when
  // given. The source opens shared for sequential reading, the target is
  // created or replaced; their errors, or NOTENOUGHMEM, are recorded.
  CFileCopy(const char* target, const char* source, u32 chunkSize, void* buffer, TCopyForm form);
  ~CFileCopy();
  CFileCopy(const CFileCopy&) = delete;
  CFileCopy& operator=(const CFileCopy&) = delete;

  // Copies the next chunk: 1 while bytes remain, 0 when finished or failed.
  int Step();

  TErrorId GetError() const { return error; }
  u32 GetCopied() const { return copied; }
  u32 GetTotal() const { return total; }

 private:
  u8* buffer = nullptr;
  u32 chunkSize = 0;
  bool ownsBuffer = false;
  TFilePtr source;
  CFile* reading = nullptr;  // the source, or the stored stream under it
  TFilePtr target;
  TErrorId error = nullptr;
  u32 copied = 0;
  u32 total = 0;
};
