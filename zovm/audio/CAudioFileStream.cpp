/*
 * Gives a file the reference-counted byte-stream interface. CAudioStream turns the public
 * operations into inner seeks and transfers, which CAudioFileStream passes on to its CFileStream.
 * The position field ties them together: reads and writes first move the file to it, then store
 * where the file ended up, so a partial transfer still leaves it right. A new stream has no
 * references, so its creator calls AddRef before using Release.
 */
#include "zovm/audio/CAudioFileStream.h"

#include <vector>

#include "zovm/audio/AudioStreamCommon.h"
#include "zovm/file/CFile.h"

CAudioStream::CAudioStream(const char* streamPath, u16 mode) : path(streamPath ? streamPath : ""), openMode(mode) {}

CAudioStream::~CAudioStream() = default;

TStreamResult CAudioStream::QueryInterface(TInterfaceId iid, IByteStream** out) {
  return AudioStreamQueryInterface(*this, iid, out);
}

u32 CAudioStream::AddRef() { return ++refCount; }

u32 CAudioStream::Release() {
  const u32 count = --refCount;
  // The count is copied first because no member may be touched once the object has deleted itself.
  if (count == 0) delete this;
  return count;
}

TStreamResult CAudioStream::Read(void* buffer, u32 length, u32* done) {
  (void)InnerSeek(static_cast<i32>(position), STREAM_SEEK_SET);
  const TStreamResult result = InnerRead(buffer, length, done);
  position = InnerSeek(0, STREAM_SEEK_CUR);
  return result;
}

TStreamResult CAudioStream::Write(const void* buffer, u32 length, u32* done) {
  (void)InnerSeek(static_cast<i32>(position), STREAM_SEEK_SET);
  const TStreamResult result = InnerWrite(buffer, length, done);
  position = InnerSeek(0, STREAM_SEEK_CUR);
  return result;
}

TStreamResult CAudioStream::Seek(i64 move, u32 origin, u64* newPosition) {
  // Only the low 32 bits of the move count, read as signed: -44 stays -44, while 4294967340
  // becomes 44. The answer is S_OK whatever the inner seek did.
  position = InnerSeek(static_cast<i32>(static_cast<u32>(move)), origin);
  if (newPosition) *newPosition = position;
  return S_OK;
}

TStreamResult CAudioStream::SetSize(u64 size) {
  // InnerTruncate takes no size and cuts at the current place, so the seek has to come first.
  position = InnerSeek(static_cast<i32>(static_cast<u32>(size)), STREAM_SEEK_SET);
  return InnerTruncate();
}

TStreamResult CAudioStream::CopyTo(IByteStream* target, u64 count, u64* read, u64* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  if (!target) return E_FAIL;
  // Transfers are 32-bit; no stream of ours holds more.
  const u32 length = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(count);
  // Never more than the stream holds, whatever count asks for.
  const u32 size = InnerGetSize();
  // At position 100 of 150 bytes, a count of 1000 gives a 50-byte buffer. Past the end the
  // subtraction would wrap, hence the 0.
  const u32 available = position < size ? size - position : 0;
  std::vector<u8> buffer(length < available ? length : available);
  u32 got = 0;
  (void)Read(buffer.data(), static_cast<u32>(buffer.size()), &got);
  if (read) *read = got;
  u32 put = 0;
  const TStreamResult result = target->Write(buffer.data(), got, &put);
  if (written) *written = put;
  return result;
}

TStreamResult CAudioStream::Commit(u32 flags) { return E_FAIL; }
TStreamResult CAudioStream::Revert() { return E_FAIL; }
TStreamResult CAudioStream::LockRegion(u64 offset, u64 length, u32 lockType) { return E_FAIL; }
TStreamResult CAudioStream::UnlockRegion(u64 offset, u64 length, u32 lockType) { return E_FAIL; }

TStreamResult CAudioStream::Stat(TStreamStat* stat, u32 flag) {
  return AudioStreamStat(stat, flag, path, InnerGetSize());
}

CAudioFileStream::CAudioFileStream(const char* streamPath, u16 mode)
    : CAudioStream(streamPath, mode), file(std::make_unique<CFileStream>()) {
  // A null file is the one sign of a failed open; the inner operations test it and answer E_FAIL
  // or 0.
  if (!file->Open(path.c_str(), openMode)) file.reset();
}

CAudioFileStream::~CAudioFileStream() = default;

TStreamResult CAudioFileStream::Clone(IByteStream** out) {
  if (!out) return E_FAIL;
  auto* clone = new CAudioFileStream(path.c_str(), openMode);
  // This reference goes to the caller. The clone opens a file of its own, so the two positions
  // move independently.
  clone->AddRef();
  u64 ignored = 0;
  (void)clone->Seek(position, STREAM_SEEK_SET, &ignored);
  *out = clone;
  return S_OK;
}

TStreamResult CAudioFileStream::InnerRead(void* buffer, u32 length, u32* done) {
  if (!file) {
    if (done) *done = 0;
    return E_FAIL;
  }
  u32 count = 0;
  const int ok = file->Read(buffer, length, &count);
  if (done) *done = count;
  return ok ? S_OK : E_FAIL;
}

TStreamResult CAudioFileStream::InnerWrite(const void* buffer, u32 length, u32* done) {
  if (!file) {
    if (done) *done = 0;
    return E_FAIL;
  }
  u32 count = 0;
  const int ok = file->Write(buffer, length, &count);
  if (done) *done = count;
  return ok ? S_OK : E_FAIL;
}

u32 CAudioFileStream::InnerSeek(i32 offset, u32 origin) {
  return file ? file->Seek(offset, static_cast<u16>(origin)) : 0;
}

TStreamResult CAudioFileStream::InnerTruncate() { return file && file->Truncate() ? S_OK : E_FAIL; }

u32 CAudioFileStream::InnerGetSize() { return file ? file->GetSize() : 0; }

bool CAudioFileStream::IsOpen() { return file != nullptr; }
