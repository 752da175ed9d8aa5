#pragma once

#include <string>

#include "zovm/base/Types.h"

// Byte streams in the manner of COM streams: reference counted objects whose
// operations answer result words (0 success, the high bit failure). The audio
// loader reads sounds through them; WAV files stream from disk, Ogg Vorbis
// files present their decoded sound as a WAV image.

using TStreamResult = u32;

inline constexpr TStreamResult S_OK = 0;
inline constexpr TStreamResult E_NOINTERFACE = 0x80004002u;
inline constexpr TStreamResult E_FAIL = 0x80004005u;

// The interfaces a stream can be asked for. Both name the stream itself.
enum class TInterfaceId : u32 {
  UNKNOWN = 0x5A560001u,
  BYTE_STREAM = 0x5A560002u,
};

// Seek origins, as the file service numbers them.
inline constexpr u32 STREAM_SEEK_SET = 0;
inline constexpr u32 STREAM_SEEK_CUR = 1;
inline constexpr u32 STREAM_SEEK_END = 2;

// Stat flag: leave the name out.
inline constexpr u32 STREAM_STAT_NONAME = 1;
// The type of every stream's Stat record.
inline constexpr u32 STREAM_TYPE_STREAM = 2;

// What Stat answers. Stat resets the whole record first.
struct TStreamStat {
  std::u16string name;  // the path the stream was opened with; empty with STREAM_STAT_NONAME
  u32 type = 0;
  u64 size = 0;
};

// A stream starts with a reference count of 0; whoever keeps it calls AddRef,
// and the Release that brings the count to 0 deletes it. A stream nobody has
// referenced yet (one that failed to open) may be deleted directly.
class IByteStream {
 public:
  virtual ~IByteStream() = default;

  // UNKNOWN and BYTE_STREAM answer the stream itself after an AddRef; any other
  // id answers E_NOINTERFACE and null.
  virtual TStreamResult QueryInterface(TInterfaceId iid, IByteStream** out) = 0;
  // Both return the new count.
  virtual u32 AddRef() = 0;
  virtual u32 Release() = 0;

  // done (when given) receives the bytes moved, also on failure.
  virtual TStreamResult Read(void* buffer, u32 length, u32* done) = 0;
  virtual TStreamResult Write(const void* buffer, u32 length, u32* done) = 0;
  // Only the low 32 bits of move count; newPosition (when given) receives the
  // position after the seek.
  virtual TStreamResult Seek(i64 move, u32 origin, u64* newPosition) = 0;
  virtual TStreamResult SetSize(u64 size) = 0;
  virtual TStreamResult CopyTo(IByteStream* target, u64 count, u64* read, u64* written) = 0;
  virtual TStreamResult Commit(u32 flags) = 0;
  virtual TStreamResult Revert() = 0;
  virtual TStreamResult LockRegion(u64 offset, u64 length, u32 lockType) = 0;
  virtual TStreamResult UnlockRegion(u64 offset, u64 length, u32 lockType) = 0;
  virtual TStreamResult Stat(TStreamStat* stat, u32 flag) = 0;
  // A second stream over the same source at this one's position, referenced
  // once; null on failure.
  virtual TStreamResult Clone(IByteStream** out) = 0;
};
