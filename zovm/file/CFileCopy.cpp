/*
 * Copies one file to another in chunks, so that the caller can do other work between them. The
 * constructor opens both files and fixes the total; each Step then moves one chunk. Step's 0 means
 * finished or failed, and error tells which.
 */
#include "zovm/file/CFileCopy.h"

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CCompressedFile.h"

namespace {
constexpr u32 DEFAULT_CHUNK = 0x8000;
}

CFileCopy::CFileCopy(const char* targetPath, const char* sourcePath, u32 newChunkSize, void* newBuffer,
                     TCopyForm form)
    : chunkSize(newChunkSize ? newChunkSize : DEFAULT_CHUNK) {
  if (newBuffer) {
    buffer = static_cast<u8*>(newBuffer);
  } else {
    buffer = static_cast<u8*>(GetDefaultPtrPool()->Alloc(chunkSize));
    if (!buffer) {
      error = ERR_NOTENOUGHMEM;
      return;
    }
    ownsBuffer = true;
  }
  source = FileOpen(sourcePath, FILE_MODE_SEQUENTIAL_SHARED, &error);
  if (error || !source) {
    if (!error) error = ERR_OPENFAIL;
    return;
  }
  reading = source.get();
  // An LZSS file can be copied as stored; the other compressed kind is
  // always copied plain.
  if (form == TCopyForm::RAW && ObjectCast<CLzssFile>(source.get()) && source->inner) reading = source->inner;
  target = FileOpen(targetPath, FILE_MODE_CREATE_SHARED, &error);
  if (error || !target) {
    if (!error) error = ERR_OPENFAIL;
    return;
  }
  // The wrapper works through this same inner file and may have moved its position, so a raw copy
  // rewinds to include the header.
  if (reading != source.get() && (error = reading->Seek(0, SEEK_FROM_START))) return;
  total = reading->GetSize();
}

CFileCopy::~CFileCopy() {
  if (ownsBuffer) GetDefaultPtrPool()->Free(buffer);
  target.reset();
  source.reset();
}

// With total 70000 and the default chunk, calls move 32768, 32768 and 4464 bytes and return 1, 1
// and 0.
int CFileCopy::Step() {
  if (error || copied >= total) return 0;
  const u32 n = total - copied < chunkSize ? total - copied : chunkSize;
  if ((error = reading->Read(buffer, n, nullptr))) return 0;
  if ((error = target->Write(buffer, n, nullptr))) return 0;
  copied += n;
  return copied < total ? 1 : 0;
}
