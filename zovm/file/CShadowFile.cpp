/*
 * Presents a file as changed while the changes stay in a separate store. Writes append blocks to
 * the store and record them in a table of ranges sorted by view position; reads take bytes from
 * the ranges and, between them, from the underlying file. Commit copies the ranges into the
 * underlying file, while ReplaceFileWithView writes the whole view to a temporary file and renames
 * it over the target, which is how CCommitFile flushes. Both end with an empty table and store.
 * CStoreFile is a store held in memory.
 */
#include "zovm/file/CShadowFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/os/OsFile.h"

namespace {

// Longer fills go out in pieces of this size: 10000 bytes become 4096, 4096 and 1808.
constexpr u32 ZERO_CHUNK = 4096;

}  // namespace

CShadowFile::CShadowFile(TFilePtr storeFile, TFileHold underlying, u32 block)
    : CFile(std::move(underlying)), store(std::move(storeFile)), blockSize(block ? block : 1) {
  openFlag = 1;
  // Without an underlying file the view starts empty at position 0, and all its bytes come from
  // writes.
  if (inner) {
    underlyingSize = inner->GetSize();
    viewSize = underlyingSize;
    position = inner->GetPosition();
  }
  ranges = static_cast<TRange*>(GetDefaultPtrPool()->Alloc(TABLE_STEP * sizeof(TRange)));
  // If the allocation failed, capacity stays 0 and the first AddRange asks for the table again.
  if (ranges) capacity = TABLE_STEP;
  // Only blocks of two bytes or more need padding, and a padding piece is always shorter than a
  // block, so one block of buffer is enough.
  if (blockSize >= 2) alignBuffer = static_cast<u8*>(GetDefaultPtrPool()->Alloc(blockSize));
}

CShadowFile::~CShadowFile() {
  GetDefaultPtrPool()->Free(ranges);
  GetDefaultPtrPool()->Free(alignBuffer);
}

// Answers the range holding pos, else the next one after it, else count. With ranges 10 to 20 and
// 30 to 40 (ends excluded), 15 gives 0, 25 gives 1 and 45 gives 2. The table must be sorted and
// free of overlaps.
u32 CShadowFile::Locate(u32 pos) const {
  // The first range that starts after pos, then step back when the one
  // before it still holds pos.
  const TRange* found = std::upper_bound(ranges, ranges + count, pos,
                                         [](u32 value, const TRange& range) { return value < range.start; });
  u32 index = static_cast<u32>(found - ranges);
  // The sum is taken in 64 bits, so a range ending at the top of the 32-bit span does not wrap to
  // a small end.
  if (index > 0 && u64{ranges[index - 1].start} + ranges[index - 1].length > pos) --index;
  return index;
}

// ---- CStoreFile ----

TErrorId CStoreFile::Read(void* buffer, u32 length, u32* done) {
  // Seek may leave the position past the end; nothing is left to read then, and the subtraction
  // must not run.
  const u32 left = position < bytes.size() ? static_cast<u32>(bytes.size()) - position : 0;
  const u32 n = std::min(length, left);
  if (n) std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  if (done) *done = n;
  // A short read still delivers its bytes and reports their number along with the error.
  return n < length ? ERR_EOF : nullptr;
}

TErrorId CStoreFile::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  const u64 end = u64{position} + length;
  // The limit is checked before anything changes, so a refused write leaves the bytes and the
  // position as they were.
  if (end > limit) return ERR_DISKFULL;
  const auto* from = static_cast<const u8*>(buffer);
  if (end > bytes.size()) {
    // Only a gap before the write reads as zeros: the bytes past the old end
    // are appended, not cleared first and then copied over. The room for the
    // whole write is made first (growing by half at least), so a write past
    // a gap moves the bytes once.
    if (end > bytes.capacity()) bytes.reserve(std::min(limit, std::max(end, u64{bytes.capacity()} * 3 / 2)));
    if (position > bytes.size()) bytes.resize(position);
    // The write may straddle the old end: with 10 bytes held, 10 bytes written at position 6
    // overwrite 4 and append 6.
    const size_t inPlace = bytes.size() - position;
    if (inPlace) std::memcpy(bytes.data() + position, from, inPlace);
    bytes.insert(bytes.end(), from + inPlace, from + length);
  } else if (length) {
    std::memcpy(bytes.data() + position, from, length);
  }
  position += length;
  if (done) *done = length;
  return nullptr;
}

// Unlike the view's Seek, this one refuses a target outside the 32-bit span and keeps the
// position. An origin that is neither start nor current counts from the end.
TErrorId CStoreFile::Seek(i32 offset, u16 origin) {
  const i64 base = origin == SEEK_FROM_START     ? 0
                   : origin == SEEK_FROM_CURRENT ? i64{position}
                                                 : static_cast<i64>(bytes.size());
  if (base + offset < 0 || base + offset > 0xFFFFFFFF) return ERR_SEEKFAIL;
  position = static_cast<u32>(base + offset);
  return nullptr;
}

TErrorId CStoreFile::Truncate() {
  // Emptied stores give their memory back; a cut keeps it for the next growth.
  if (position == 0) {
    // Swapping with an empty temporary frees the memory, which a resize to 0 would keep.
    std::vector<u8>().swap(bytes);
  } else {
    // The minimum keeps a cut at a position past the end from growing the store.
    bytes.resize(std::min<size_t>(position, bytes.size()));
  }
  return nullptr;
}

// ---- CShadowFile ----

TErrorId CShadowFile::WriteZeros(u32 storeOffset, u32 length) {
  static constexpr u8 ZEROS[ZERO_CHUNK] = {};
  // A length of 0 writes nothing and succeeds; FillFromView and Truncate count on that when no
  // padding is needed.
  while (length > 0) {
    const u32 n = std::min(length, ZERO_CHUNK);
    if (TErrorId err = store->WriteAt(ZEROS, storeOffset, n, nullptr)) return err;
    storeOffset += n;
    length -= n;
  }
  return nullptr;
}

TErrorId CShadowFile::FillFromView(u32 storeOffset, u32 viewPos, u32 length) {
  // Bytes at or past the view's end have no value yet: zeros, never stale
  // bytes of the underlying file beyond a truncation.
  const u32 limit = std::min(viewSize, inner ? underlyingSize : 0u);
  // With a view of 100 bytes over an underlying 80, a fill of 20 at 70 takes 10 bytes from the
  // file and 10 zeros. The zeros matter because a later, larger view can expose this padding.
  u32 fromUnderlying = viewPos < limit ? std::min(length, limit - viewPos) : 0;
  if (fromUnderlying) {
    u32 done = 0;
    (void)inner->ReadAt(alignBuffer, viewPos, fromUnderlying, &done);
    if (done < fromUnderlying) std::memset(alignBuffer + done, 0, fromUnderlying - done);
    if (TErrorId err = store->WriteAt(alignBuffer, storeOffset, fromUnderlying, nullptr)) return err;
  }
  return WriteZeros(storeOffset + fromUnderlying, length - fromUnderlying);
}

// Reserves store room for a view interval, to be inserted at index at, and answers the index of
// the range that holds it. Only the padding is filled here; the caller must write the middle or
// take the range back with DropAddedRange.
TErrorId CShadowFile::AddRange(u32 at, u32 start, u32 length, u32* result) {
  if (blockSize >= 2) {
    // With blocks of 16, start 20 and length 10 become start 16 and length 14, and the tail then
    // adds 2 for one whole block from 16 to 32. Ranges kept on block boundaries cannot run into
    // each other by this rounding.
    const u32 head = start % blockSize;
    if (head) {
      start -= head;
      if (TErrorId err = FillFromView(storeEnd, start, head)) return err;
      length += head;
    }
    const u32 tail = length % blockSize;
    if (tail) {
      const u32 extra = blockSize - tail;
      if (TErrorId err = FillFromView(storeEnd + length, start + length, extra)) return err;
      length += extra;
    }
  }
  if (at > 0) {
    TRange& before = ranges[at - 1];
    // Merging needs adjacency both in the view and in the store, as one range has one offset.
    // Sequential writes thus extend a single range instead of filling the table.
    if (u64{before.start} + before.length == start && u64{before.offset} + before.length == storeEnd) {
      before.length += length;
      storeEnd += length;
      *result = at - 1;
      return nullptr;
    }
  }
  if (count == capacity) {
    auto* grown = static_cast<TRange*>(
        GetDefaultPtrPool()->Realloc(ranges, (capacity + TABLE_STEP) * static_cast<u32>(sizeof(TRange))));
    // The new pointer is tested before it is stored, so a failure leaves the table and its
    // capacity unchanged.
    if (!grown) return ERR_ALLOCFAIL;
    ranges = grown;
    capacity += TABLE_STEP;
  }
  std::memmove(ranges + at + 1, ranges + at, (count - at) * sizeof(TRange));
  ranges[at] = TRange{start, length, storeEnd};
  ++count;
  storeEnd += length;
  *result = at;
  return nullptr;
}

// Undoes the AddRange just made, given the count and store end from before it. A higher count
// means a range was inserted and is removed; otherwise an existing one was extended and loses what
// the store end gained. The bytes stay in the store until the next range overwrites them.
void CShadowFile::DropAddedRange(u32 index, u32 countBefore, u32 storeEndBefore) {
  if (count > countBefore) {
    std::memmove(ranges + index, ranges + index + 1, (count - index - 1) * sizeof(TRange));
    --count;
  } else {
    ranges[index].length -= storeEnd - storeEndBefore;
  }
  storeEnd = storeEndBefore;
}

TErrorId CShadowFile::Read(void* buffer, u32 length, u32* done) {
  u32 index = Locate(position);
  // At or past the view's end even a read of 0 bytes answers end of file. A read that starts
  // before the end is merely cut to it, and done tells how much came.
  if (position >= viewSize) {
    if (done) *done = 0;
    return ERR_EOF;
  }
  length = std::min(length, viewSize - position);
  u8* out = static_cast<u8*>(buffer);
  u32 remaining = length;
  TErrorId result = nullptr;
  const u32 limit = std::min(viewSize, inner ? underlyingSize : 0u);
  while (remaining > 0) {
    u32 got = 0;
    u32 want = remaining;
    bool fromStore = false;
    if (index < count) {
      const TRange& range = ranges[index];
      if (position < range.start) {
        // A hole is read only up to the next range, and index stays, so the following pass reads
        // that range from the store.
        want = std::min(remaining, range.start - position);
      } else {
        want = std::min(remaining, range.start + range.length - position);
        fromStore = true;
      }
    }
    if (fromStore) {
      const TRange& range = ranges[index];
      result = store->ReadAt(out, range.offset + (position - range.start), want, &got);
      ++index;
    } else {
      // Outside every range: the underlying bytes below the visible limit.
      const u32 real = position < limit ? std::min(want, limit - position) : 0;
      if (real) result = inner->ReadAt(out, position, real, &got);
      if (!result && got == real && real < want) {
        std::memset(out + real, 0, want - real);
        got = want;
      }
    }
    // A pass without progress ends the loop, which would otherwise repeat forever. Bytes that
    // arrived together with an error are still counted below.
    if (got == 0) break;
    position += got;
    out += got;
    remaining -= got;
    if (result) break;
  }
  if (done) *done = length - remaining;
  return result;
}

// Works through the buffer piece by piece: bytes inside a range are overwritten in the store,
// bytes outside get a new range first. With blocks of 1 and a range from 30 to 40, 20 bytes
// written at 25 add 25 to 30, overwrite 30 to 40 and add 40 to 45. After a failure the earlier
// pieces stay, and done counts them.
TErrorId CShadowFile::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  if (u64{position} + length > 0xFFFFFFFFu) return ERR_WRITEFAIL;
  u32 index = Locate(position);
  const u8* in = static_cast<const u8*>(buffer);
  u32 remaining = length;
  TErrorId result = nullptr;
  while (remaining > 0) {
    const u32 countBefore = count;
    const u32 storeEndBefore = storeEnd;
    bool added = false;
    if (index >= count) {
      const u32 lastEnd = count ? ranges[count - 1].start + ranges[count - 1].length : 0;
      const u32 from = std::max(lastEnd, viewSize);
      // The range begins at the old end when the write starts beyond it, so the gap is stored too.
      // After a cut of 100 underlying bytes to 40, 5 bytes written at 60 make a range from 40 to
      // 65 with 20 zeros in front; otherwise the gap could show the file's old bytes.
      const u32 start = position > viewSize ? from : position;
      if ((result = AddRange(count, start, position + remaining - start, &index))) break;
      added = true;
      // Bytes between the old end and the write read as zeros.
      if (position > viewSize && position > from) {
        const TRange& range = ranges[index];
        const u32 gapStart = std::max(from, range.start);
        if ((result = WriteZeros(range.offset + (gapStart - range.start), position - gapStart))) {
          DropAddedRange(index, countBefore, storeEndBefore);
          break;
        }
      }
    } else if (position < ranges[index].start) {
      // Just the hole is added; the rest of the buffer continues in the existing range on the next
      // pass.
      const u32 length2 = std::min(remaining, ranges[index].start - position);
      if ((result = AddRange(index, position, length2, &index))) break;
      added = true;
    }
    const TRange& range = ranges[index];
    const u32 want = std::min(remaining, range.start + range.length - position);
    u32 put = 0;
    result = store->WriteAt(in, range.offset + (position - range.start), want, &put);
    if (added && put < want) {
      // A range whose bytes did not all reach the store would show what the
      // store holds there instead of the view's bytes: the write of this
      // part did not happen.
      DropAddedRange(index, countBefore, storeEndBefore);
      if (!result) result = ERR_WRITEFAIL;
      break;
    }
    ++index;
    if (put == 0) break;
    position += put;
    in += put;
    remaining -= put;
    if (result) break;
  }
  if (done) *done = length - remaining;
  // A write that wrote nothing leaves the size alone, even past the end.
  if (remaining < length) viewSize = std::max(viewSize, position);
  return result;
}

// Never fails: the target is clamped to the 32-bit span, so a seek before the start lands on 0. An
// unknown origin leaves the position alone.
TErrorId CShadowFile::Seek(i32 offset, u16 origin) {
  i64 target = position;
  if (origin == SEEK_FROM_START) target = offset;
  if (origin == SEEK_FROM_CURRENT) target = i64{position} + offset;
  if (origin == SEEK_FROM_END) target = i64{viewSize} + offset;
  position = static_cast<u32>(std::clamp<i64>(target, 0, 0xFFFFFFFF));
  return nullptr;
}

// Flushes the store only; the underlying file does not change here.
TErrorId CShadowFile::Flush() { return store ? store->Flush() : nullptr; }

TErrorId CShadowFile::Truncate() {
  u32 index = Locate(position);
  if (index < count && ranges[index].start < position) {
    TRange& range = ranges[index];
    const u32 kept = position - range.start;
    // With blocks of 16, a cut at 40 in a range starting at 32 keeps 8 bytes, rounded to 16, and
    // the other 8 are set to zero. The range stays a whole block long.
    const u32 rounded = blockSize >= 2 ? (kept + blockSize - 1) / blockSize * blockSize : kept;
    // The cut-off bytes of the last block may become visible again if the
    // view grows: they read as zeros then.
    if (TErrorId err = WriteZeros(range.offset + kept, rounded - kept)) return err;
    range.length = rounded;
    ++index;
  }
  // Ranges after the cut leave the table, but storeEnd does not move back; their store room lies
  // unused until Discard or Commit resets it.
  count = index;
  viewSize = position;
  return nullptr;
}

TErrorId CShadowFile::SetUnderlying(TFileHold hold) {
  CFile* file = hold.Get();
  if (!file || !file->openFlag) return ERR_BADPARAMS;
  const u32 size = file->GetSize();
  // Only a view without changes takes the new file's size. One with ranges or a size of its own
  // keeps that size.
  if (count == 0 && viewSize == underlyingSize) viewSize = size;
  underlyingSize = size;
  TFilePtr owned = hold.Release();
  if (inner != file) {
    // This destroys a file owned before. When the hold owns nothing, ownedInner becomes null and
    // the new file stays with its owner.
    ownedInner = std::move(owned);
    inner = file;
  } else if (owned && owned.get() == ownedInner.get()) {
    (void)owned.release();  // already held
  }
  return nullptr;
}

// Returns the view to the underlying file's content and size. The position is kept, even if it now
// lies past the end. The table is emptied before the store, so no range refers to bytes already
// gone.
TErrorId CShadowFile::Discard() {
  viewSize = inner ? underlyingSize : 0;
  count = 0;
  storeEnd = 0;
  if (TErrorId err = store->Seek(0, SEEK_FROM_START)) return err;
  return store->Truncate();
}

TErrorId CShadowFile::Commit() {
  if (!inner) return ERR_BADPARAMS;
  TPoolBlock buffer(COMMIT_CHUNK);
  if (!buffer.data) return ERR_ALLOCFAIL;
  u32 done = 0;
  for (u32 i = 0; i < count; ++i) {
    TRange& range = ranges[i];
    while (range.length > 0) {
      const u32 n = std::min(range.length, COMMIT_CHUNK);
      if (TErrorId err = store->ReadAt(buffer.data, range.offset, n, &done)) return err;
      if (TErrorId err = inner->WriteAt(buffer.data, range.start, done, nullptr)) return err;
      if (done == 0) return ERR_READFAIL;
      // Each copied piece is cut from the front of its range, so a Commit repeated after an error
      // goes on with what is left.
      range.length -= done;
      range.start += done;
      range.offset += done;
    }
  }
  if (TErrorId err = inner->Seek(static_cast<i32>(viewSize), SEEK_FROM_START)) return err;
  // Ranges rounded to whole blocks may have written past the view's end: with blocks of 16 and a
  // view of 20, bytes 20 to 32 are cut off again here.
  if (TErrorId err = inner->Truncate()) return err;
  if (TErrorId err = inner->Flush()) return err;
  underlyingSize = viewSize;
  count = 0;
  storeEnd = 0;
  if (TErrorId err = store->Seek(0, SEEK_FROM_START)) return err;
  return store->Truncate();
}

// ---- CCommitFile ----

CCommitFile::CCommitFile(TFilePtr storeFile, TFilePtr underlying, const char* target)
    : CShadowFile(std::move(storeFile), std::move(underlying), 1) {
  StrCopy(path, target);  // Open checked the length
}

CCommitFile* CCommitFile::Open(const char* target, bool create, TErrorId* error) {
  if (error) *error = nullptr;
  // The 5 stands for ".tmp" and the terminator, so that the temporary name fits 256 bytes as well.
  // The longest accepted target has 250 characters.
  if (!target || StrLength(target) + 5 >= 256) {
    if (error) *error = ERR_BADPARAMS;
    return nullptr;
  }
  // A replacement left half-written by a killed process is never read.
  const std::string temporary = std::string(target) + ".tmp";
  if (FileExists(temporary.c_str())) (void)FileDelete(temporary.c_str());
  // Creating over an existing file empties only the view: the file on disk
  // keeps its bytes until the first Flush replaces it, so a process killed
  // before then loses nothing. Only a missing file is made at once.
  const bool replacing = create && FileExists(target);
  TErrorId openError = nullptr;
  TFilePtr file(FileOpen(target, create && !replacing ? FILE_MODE_CREATE_SHARED : FILE_MODE_EDIT_SHARED, &openError));
  if (!file) {
    if (error) *error = openError ? openError : ERR_OPENFAIL;
    return nullptr;
  }
  auto* opened = new CCommitFile(std::make_unique<CStoreFile>(), std::move(file), target);
  if (replacing) {
    // Neither can fail on a view.
    (void)opened->Seek(0, SEEK_FROM_START);
    (void)opened->Truncate();
  }
  return opened;
}

TErrorId CCommitFile::Flush() {
  // A truncation alone leaves no range, so the sizes are compared as well; otherwise the shorter
  // view would never reach the disk.
  if (GetRangeCount() == 0 && GetSize() == inner->GetSize()) return nullptr;
  return ReplaceFileWithView(*this, path);
}

// The target keeps its old content until a complete, flushed copy of the view is renamed over it.
// A failure before the rename removes the copy, and the view keeps its changes.
TErrorId ReplaceFileWithView(CShadowFile& view, const char* path) {
  if (!path) return ERR_BADPARAMS;
  const std::string temporary = std::string(path) + ".tmp";
  {
    TErrorId openError = nullptr;
    // The inner block closes this file before the rename that follows it.
    TFilePtr out(FileOpen(temporary.c_str(), FILE_MODE_CREATE_ALWAYS, &openError));
    if (!out) return openError ? openError : ERR_OPENFAIL;
    TPoolBlock buffer(CShadowFile::COMMIT_CHUNK);
    if (!buffer.data) return ERR_ALLOCFAIL;
    const u32 saved = view.GetPosition();
    const u32 size = view.GetSize();
    TErrorId result = nullptr;
    for (u32 at = 0; at < size && !result;) {
      const u32 n = std::min(size - at, CShadowFile::COMMIT_CHUNK);
      u32 done = 0;
      result = view.ReadAt(buffer.data, at, n, &done);
      // A short read without an error still counts as a failure, since an incomplete copy must not
      // replace the target.
      if (!result && done != n) result = ERR_READFAIL;
      u32 written = 0;
      if (!result) result = out->Write(buffer.data, n, &written);
      if (!result && written != n) result = ERR_WRITEFAIL;
      at += n;
    }
    // The flush comes before the rename, so that the target's name is not given to data still
    // waiting to be written.
    if (!result) result = out->Flush();
    (void)view.Seek(static_cast<i32>(saved), SEEK_FROM_START);
    if (result) {
      // Closed first, because some platforms refuse to delete an open file.
      out.reset();
      (void)FileDelete(temporary.c_str());
      return result;
    }
  }
  if (TErrorId err = FileReplace(temporary.c_str(), path)) {
    (void)FileDelete(temporary.c_str());
    return err;
  }
  // The old file object still reads the replaced bytes: take the new file.
  TErrorId openError = nullptr;
  TFilePtr fresh(FileOpen(path, FILE_MODE_EDIT_SHARED, &openError));
  // Without it the view reads the old bytes with the changes on top, which
  // are the new file's bytes: nothing is lost.
  if (!fresh) fresh = FileOpen(path, FILE_MODE_READ_SHARED, &openError);
  if (!fresh) return openError ? openError : ERR_OPENFAIL;
  // The new file has to be in place before Discard, which drops the changes and takes the view's
  // size from the underlying file. In the reverse order the view would fall back to the old
  // content.
  if (TErrorId err = view.SetUnderlying(std::move(fresh))) return err;
  return view.Discard();
}

TErrorId FileReplace(const char* source, const char* target) {
  if (!source || !target) return ERR_BADPARAMS;
  char from[256];
  char to[256];
  if (FileGetInfo(source, FILE_INFO_FULL_PATH, from) || FileGetInfo(target, FILE_INFO_FULL_PATH, to)) {
    return ERR_BADPARAMS;
  }
  // Only a missing file is told apart; every other failure of the rename is reported as access
  // denied.
  if (TOsError err = OsRenameReplace(from, to)) return err == ENOENT ? ERR_FILENOTFOUND : ERR_ACCESSDENIED;
  return nullptr;
}
