#pragma once

#include <memory>
#include <string>

#include "zovm/base/Types.h"
#include "zovm/os/ByteStream.h"

class CFileStream;

// The open mode the audio device opens WAV files with.
inline constexpr u16 AUDIO_WAV_OPEN_MODE = 0xC1;

// The stream operations over inner transfers that a concrete stream supplies.
// Takes no lock: a stream is used by one thread at a time.
class CAudioStream : public IByteStream {
 public:
  CAudioStream(const char* path, u16 openMode);
  ~CAudioStream() override;
  CAudioStream(const CAudioStream&) = delete;
  CAudioStream& operator=(const CAudioStream&) = delete;

  TStreamResult QueryInterface(TInterfaceId iid, IByteStream** out) override;
  u32 AddRef() override;
  u32 Release() override;
  // A read that runs into the end answers E_FAIL with the bytes it did read.
  TStreamResult Read(void* buffer, u32 length, u32* done) override;
  TStreamResult Write(const void* buffer, u32 length, u32* done) override;
  TStreamResult Seek(i64 move, u32 origin, u64* newPosition) override;
  // Cuts the stream at size (low 32 bits) and moves there.
  TStreamResult SetSize(u64 size) override;
  // Reads count bytes and writes what it read to target; target's result.
  TStreamResult CopyTo(IByteStream* target, u64 count, u64* read, u64* written) override;
  // Commit, Revert and the region locks do nothing and answer E_FAIL.
  TStreamResult Commit(u32 flags) override;
  TStreamResult Revert() override;
  TStreamResult LockRegion(u64 offset, u64 length, u32 lockType) override;
  TStreamResult UnlockRegion(u64 offset, u64 length, u32 lockType) override;
  TStreamResult Stat(TStreamStat* stat, u32 flag) override;

  virtual TStreamResult InnerRead(void* buffer, u32 length, u32* done) = 0;
  virtual TStreamResult InnerWrite(const void* buffer, u32 length, u32* done) = 0;
  // The position after the seek.
  virtual u32 InnerSeek(i32 offset, u32 origin) = 0;
  virtual TStreamResult InnerTruncate() = 0;
  virtual u32 InnerGetSize() = 0;
  virtual bool IsOpen() = 0;

  const std::string& GetPath() const { return path; }
  u16 GetOpenMode() const { return openMode; }
  u32 GetPosition() const { return position; }

 protected:
  u32 refCount = 0;
  std::string path;
  u32 position = 0;  // the position as last known
  u16 openMode = 0;
};

// A stream over a file of the file service (WAV files, which the loader
// parses itself).
class CAudioFileStream final : public CAudioStream {
 public:
  // Opens path with openMode; IsOpen tells whether that worked.
  CAudioFileStream(const char* path, u16 openMode);
  ~CAudioFileStream() override;

  // A new stream over the same path and mode at this one's position.
  TStreamResult Clone(IByteStream** out) override;

  TStreamResult InnerRead(void* buffer, u32 length, u32* done) override;
  TStreamResult InnerWrite(const void* buffer, u32 length, u32* done) override;
  u32 InnerSeek(i32 offset, u32 origin) override;
  TStreamResult InnerTruncate() override;
  u32 InnerGetSize() override;
  bool IsOpen() override;

 private:
  std::unique_ptr<CFileStream> file;  // null when the file did not open
};
