#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zovm/base/Types.h"
#include "zovm/os/ByteStream.h"

class CFileStream;
struct OggVorbis_File;

// The open mode the audio device opens Ogg Vorbis files with.
inline constexpr u16 AUDIO_OGG_OPEN_MODE = 0x41;
// The size of the WAV header in front of the decoded sound.
inline constexpr u32 OGG_WAV_HEADER_SIZE = 44;

// An Ogg Vorbis file presented as the byte image of a RIFF WAVE file: a
// 44-byte header (PCM, the stream's channels and rate, 16 bits) followed by
// the decoded sound as signed 16-bit little-endian samples. Read-only.
// Every operation holds the stream's own lock, so the loader and the audio
// thread may share it.
class COggStream final : public IByteStream {
 public:
  // Opens and checks the file; a file that does not open, that the decoder
  // refuses, whose length is unknown, whose links differ in channels or rate,
  // or whose image would pass 4 GiB makes a closed stream (IsOpen false).
  COggStream(const char* path, u16 openMode);
  ~COggStream() override;
  COggStream(const COggStream&) = delete;
  COggStream& operator=(const COggStream&) = delete;

  TStreamResult QueryInterface(TInterfaceId iid, IByteStream** out) override;
  u32 AddRef() override;
  u32 Release() override;
  // S_OK only when the whole length was delivered; at or past the end E_FAIL
  // with 0 bytes. A closed stream answers E_FAIL.
  TStreamResult Read(void* buffer, u32 length, u32* done) override;
  // Write, SetSize and CopyTo answer E_FAIL.
  TStreamResult Write(const void* buffer, u32 length, u32* done) override;
  // Targets inside the header or on a frame up to the end (the end itself
  // included) succeed; before the start, past the end or on a closed stream
  // E_FAIL, leaving the position as it was.
  TStreamResult Seek(i64 move, u32 origin, u64* newPosition) override;
  TStreamResult SetSize(u64 size) override;
  TStreamResult CopyTo(IByteStream* target, u64 count, u64* read, u64* written) override;
  TStreamResult Commit(u32 flags) override;
  TStreamResult Revert() override;
  TStreamResult LockRegion(u64 offset, u64 length, u32 lockType) override;
  TStreamResult UnlockRegion(u64 offset, u64 length, u32 lockType) override;
  TStreamResult Stat(TStreamStat* stat, u32 flag) override;
  TStreamResult Clone(IByteStream** out) override;

  // The image size: 44 + frame count x block align.
  u32 GetSize();
  bool IsOpen();
  u32 GetPosition();
  u32 GetFrameCount();
  // channels x 2
  u32 GetBlockAlign();

 private:
  void Close();
  TStreamResult SeekLocked(i64 target);
  // Decodes the next frame into `partial`; false at the end or on an error.
  bool DecodePartialFrame();

  std::mutex lock;
  std::unique_ptr<CFileStream> file;  // null when closed
  std::unique_ptr<OggVorbis_File> vorbis;  // live while file is set
  u32 refCount = 0;
  std::string path;
  u16 openMode = 0;
  u8 header[OGG_WAV_HEADER_SIZE] = {};
  u32 position = 0;  // byte position in the image
  u32 blockAlign = 0;
  u32 frameCount = 0;
  // The decoder hands out whole frames only: a read or seek that ends inside
  // a frame keeps the frame here and the bytes of it not yet delivered.
  std::vector<u8> partial;
  u32 partialAt = 0;  // partial.size() when nothing is kept
};
