#pragma once

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/FileReplacement.h"
#include "engine/core/Forward.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"

// The one exception of the system: every persist-stream failure carries an
// error word. Drivers of a save or a load catch it and return the word.
class CVXPersistException : public std::exception {
 public:
  explicit CVXPersistException(TErrorId errorId) : error(errorId) {}
  const char* what() const noexcept override { return error; }

  TErrorId error;
};

// Ends the persist operation under way with an error.
[[noreturn]] inline void ThrowPersistError(TErrorId error) { throw CVXPersistException(error); }

// The base of every persistent class: one Persist runs in both directions,
// handing each member to the stream in a fixed order.
class CVXPersistent : public virtual CObject {
  ZV_CLASS(CVXPersistent, CObject)

 public:
  virtual void Persist(CVXPersistStream& stream) = 0;

  // Takes the whole object down, most-derived class first. With bit 0 of
  // flags set its memory goes back to the heap too (an owner releases with
  // 1); with it clear the memory stays for the caller. Answers the address
  // of the whole object.
  void* Destroy(u32 flags) {
    void* whole = dynamic_cast<void*>(this);
    if (flags & 1) {
      delete this;
    } else {
      this->~CVXPersistent();
    }
    return whole;
  }
};

// Tells whether an object read from a stream fits the member it goes into.
using TObjectFit = bool (*)(CVXPersistent* object);

// Nested inline objects a stream accepts; deeper graphs are refused so that
// hostile data cannot exhaust the call stack.
inline constexpr u32 PERSIST_MAX_DEPTH = 256;

// The abstract stream. Every typed operation takes the value by reference and
// its name: save streams write the value, the load stream overwrites it. All
// failures throw CVXPersistException.
class CVXPersistStream : public virtual CObject {
  ZV_CLASS(CVXPersistStream, CObject)

 public:
  CVXPersistStream() = default;
  ~CVXPersistStream() override = default;
  CVXPersistStream(const CVXPersistStream&) = delete;
  CVXPersistStream& operator=(const CVXPersistStream&) = delete;

  // Uses an open file, borrowed or owned as handed over; Close destroys an
  // owned one.
  virtual void Attach(TFileHold file) = 0;
  virtual void Open(const char* path) = 0;
  virtual void Close() = 0;
  virtual u32 GetUserValue() = 0;
  virtual void SetUserValue(u32 value) = 0;

  virtual void PersistHandle(THandle& value, const char* name) = 0;
  virtual void PersistPoint(i32& x, i32& y, const char* name) = 0;
  // Any point record with 32-bit x and y members.
  template <class TPointLike>
  void PersistPoint(TPointLike& point, const char* name) {
    PersistPoint(point.x, point.y, name);
  }
  // The bytes as they are, no length.
  virtual void PersistRaw(void* data, u32 size, const char* name) = 0;
  virtual void PersistString(std::string& value, const char* name) = 0;
  // A heap C string from GetDefaultPtrPool(). On load the member must hold no
  // string; it receives a new one that its owner frees through that pool.
  virtual void PersistCStr(char*& value, const char* name) = 0;
  virtual void PersistUCStr(unsigned char*& value, const char* name) = 0;
  virtual void PersistChar(i8& value, const char* name) = 0;
  virtual void PersistUChar(u8& value, const char* name) = 0;
  virtual void PersistUShort(u16& value, const char* name) = 0;
  virtual void PersistFloat(float& value, const char* name) = 0;
  virtual void PersistInt(i32& value, const char* name) = 0;
  virtual void PersistUInt(u32& value, const char* name) = 0;
  virtual void PersistLong(i32& value, const char* name) = 0;
  // An object reference: null, a back-reference to an object already on this
  // stream, or the class number and the object inline. Saving returns the
  // object; loading ignores it and returns the object read, which must pass
  // fits (when given) or the load fails with INVALIDFORMAT.
  virtual CVXPersistent* PersistObject(CVXPersistent* object, const char* name, TObjectFit fits = nullptr) = 0;
  // A member object: its own Persist on this stream, nothing else.
  virtual void PersistEmbedded(CVXPersistent& object, const char* name);
  virtual void CheckName(const char* name) {}

  // An owning member takes the object just read. The load stream refuses
  // (INVALIDFORMAT) an object that already has an owner or whose own Persist
  // is still running, so crafted back-references cannot make two owners.
  virtual void ClaimOwnership(CVXPersistent* object) {}
  // An owner that destroys an object it claimed while the load goes on tells
  // the stream first: the object leaves the stream's records, so a later
  // back-reference to it fails (INVALIDFORMAT) instead of reaching freed
  // memory, and an object the heap makes later at its address can be claimed.
  virtual void ReleaseOwnership(CVXPersistent* object) {}

  // Bytes a load may still read; unlimited on streams that do not read.
  virtual u64 GetBytesLeft() { return ~u64{0}; }
  // For counts read from a stream: READFAIL when count entries of at least
  // minBytes each cannot fit in what is left (checked before allocating).
  void CheckCount(u64 count, u32 minBytes);

  i32 loading = 0;
};

// The binary save stream: positional little-endian values, no names.
class CVXPersistStreamSave : public CVXPersistStream {
  ZV_CLASS(CVXPersistStreamSave, CVXPersistStream)

 public:
  CVXPersistStreamSave() = default;
  ~CVXPersistStreamSave() override;

  void Attach(TFileHold file) override;
  // Writes an LZIS-compressed file in 128 KiB blocks that replaces path
  // only when Close completes it (CFileReplacement): until then the bytes go
  // to a temporary file beside it (read, write, create, truncate).
  void Open(const char* path) override;
  // Flushes and destroys an owned file (completing a compressed one) and
  // forgets every object written, so back-references start again. A file
  // from Open then takes the target's name. A failing flush or replacement
  // throws its error word (after the file is gone; the target is unchanged).
  // A stream destroyed without Close abandons its Open: the target stays.
  void Close() override;
  u32 GetUserValue() override { return userValue; }
  void SetUserValue(u32 value) override { userValue = value; }

  void PersistHandle(THandle& value, const char* name) override;
  void PersistPoint(i32& x, i32& y, const char* name) override;
  using CVXPersistStream::PersistPoint;
  void PersistRaw(void* data, u32 size, const char* name) override;
  void PersistString(std::string& value, const char* name) override;
  // A null pointer is written as the empty string.
  void PersistCStr(char*& value, const char* name) override;
  void PersistUCStr(unsigned char*& value, const char* name) override;
  void PersistChar(i8& value, const char* name) override;
  void PersistUChar(u8& value, const char* name) override;
  void PersistUShort(u16& value, const char* name) override;
  void PersistFloat(float& value, const char* name) override;
  void PersistInt(i32& value, const char* name) override;
  void PersistUInt(u32& value, const char* name) override;
  void PersistLong(i32& value, const char* name) override;
  // BADPARAMS for an object whose class has no number (nothing is written).
  CVXPersistent* PersistObject(CVXPersistent* object, const char* name, TObjectFit fits = nullptr) override;

  CFile* GetFile() const { return file; }

 protected:
  void WriteBytes(const void* data, u32 size);
  // Forgets the current file and starts replacing path: the temporary file,
  // opened with mode, which the caller hands (or a file owning it) to
  // AdoptReplacing. Throws the open's error word.
  TFilePtr BeginReplacing(const char* path, u16 mode);
  void AdoptReplacing(TFilePtr newFile);
  // Destroys an owned file without reporting, abandons a replacement under
  // way and forgets everything.
  void Release();

 private:
  CFile* file = nullptr;
  TFilePtr ownedFile;
  CFileReplacement replacement;
  // Objects written so far, by address, with their index on this stream.
  std::map<const CVXPersistent*, u32> written;
  u32 depth = 0;
  u32 userValue = 0;
};

// The binary load stream. Every object it makes gets exactly one owner: an
// owning member that claims it (ClaimOwnership, PersistOwnedPointer; a caller
// takes a root object the same way), or, for a handle object, the handle
// table under its own handle (the world's teardown ends those). Until then the
// stream owns it: an object whose own Persist fails is destroyed at once with
// the ownerless objects made inside it, and whatever is still ownerless when
// the stream goes (a handle-less object reached only through plain pointers,
// or any object of a load that failed) is destroyed by the stream.
class CVXPersistStreamLoad : public CVXPersistStream {
  ZV_CLASS(CVXPersistStreamLoad, CVXPersistStream)

 public:
  CVXPersistStreamLoad() { loading = 1; }
  ~CVXPersistStreamLoad() override;

  void Attach(TFileHold file) override;
  // Opens the file for reading; a replacement interrupted between its
  // renames is repaired first (RestoreInterruptedReplace).
  void Open(const char* path) override;
  // Destroys an owned file and forgets it; the object table stays.
  void Close() override;
  // Ends a load whose reading succeeded: INVALIDFORMAT when an object read has
  // no owner (it would be left to the stream and freed under its referrers);
  // those objects are destroyed first, and the caller drops the graph as
  // after any failed load.
  void Finish();
  u32 GetUserValue() override { return 0; }
  // A load stream has no user value: WHATAMESS.
  void SetUserValue(u32 value) override;

  void PersistHandle(THandle& value, const char* name) override;
  void PersistPoint(i32& x, i32& y, const char* name) override;
  using CVXPersistStream::PersistPoint;
  void PersistRaw(void* data, u32 size, const char* name) override;
  void PersistString(std::string& value, const char* name) override;
  void PersistCStr(char*& value, const char* name) override;
  void PersistUCStr(unsigned char*& value, const char* name) override;
  void PersistChar(i8& value, const char* name) override;
  void PersistUChar(u8& value, const char* name) override;
  void PersistUShort(u16& value, const char* name) override;
  void PersistFloat(float& value, const char* name) override;
  void PersistInt(i32& value, const char* name) override;
  void PersistUInt(u32& value, const char* name) override;
  void PersistLong(i32& value, const char* name) override;
  // "Unknown error" for a class number without a factory; INVALIDFORMAT for a
  // back-reference beyond the objects read, an object that does not fit,
  // nesting deeper than PERSIST_MAX_DEPTH, or any reference but null after
  // an object's Persist failed or Finish ran.
  CVXPersistent* PersistObject(CVXPersistent* object, const char* name, TObjectFit fits = nullptr) override;

  u64 GetBytesLeft() override;
  void ClaimOwnership(CVXPersistent* object) override;
  void ReleaseOwnership(CVXPersistent* object) override;

 private:
  void ReadBytes(void* data, u32 size);
  u32 ReadLength();
  // The ownerless objects among objects[first..] (all still alive), which
  // the caller destroys; those entries are forgotten.
  std::vector<CVXPersistent*> TakeOwnerless(size_t first);

  CFile* file = nullptr;
  TFilePtr ownedFile;
  // Objects read so far in stream order; null where an object's Persist
  // failed (it and the objects made inside it are no longer the stream's).
  std::vector<CVXPersistent*> objects;
  // Per object: the handle table held it under its handle when its Persist
  // ended (decided then, so no later check touches an object that may be gone).
  std::vector<bool> heldByTable;
  // Objects whose Persist is running (the stream owns them meanwhile), and
  // objects an owning member has taken.
  std::vector<const CVXPersistent*> inProgress;
  std::set<const CVXPersistent*> owned;
  u32 depth = 0;
  // Set once an object's Persist failed or Finish ran: further object
  // references are refused, so none can name an object that may be gone.
  bool ended = false;
};

// A pointer member: on save the object goes out as a reference, on load the
// member receives the object read, which must be a T.
template <class T>
void PersistObjPointer(T*& member, CVXPersistStream& stream, const char* name) {
  CVXPersistent* result = stream.PersistObject(member, name, [](CVXPersistent* object) {
    return object->CastTo(T::CLASS_ID) != nullptr && dynamic_cast<T*>(object) != nullptr;
  });
  if (stream.loading) member = dynamic_cast<T*>(result);
}

// An owning pointer member. On load the object read must have no other owner.
template <class T>
void PersistOwnedPointer(std::unique_ptr<T>& member, CVXPersistStream& stream, const char* name) {
  T* object = member.get();
  PersistObjPointer(object, stream, name);
  if (!stream.loading) return;
  if (object) stream.ClaimOwnership(object);
  member.reset(object);
}
