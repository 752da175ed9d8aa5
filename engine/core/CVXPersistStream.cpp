/*
 * Turns the values an object hands over in its Persist into little-endian bytes, and such bytes
 * back into values and objects. Neither names nor type tags go into the data, so saving and
 * loading must make the same calls in the same order. Objects are numbered as they are first met:
 * the save stream keeps the numbers by address, the load stream keeps the objects in a vector, and
 * both enter an object before its own Persist runs, so a back-reference means the same object on
 * either side. The load stream also tracks who owns what it made, and destroys what nobody took.
 * Failures leave as exceptions, so cleanup sits in destructors and catch blocks.
 */
#include "engine/core/CVXPersistStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/LittleEndian.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

namespace {

using little_endian::GetU32;
using little_endian::GetU16;
using little_endian::PutU16;
using little_endian::PutU32;

// Both marks share the 16-bit field that otherwise holds a class number, so a class numbered
// 0xFFFE or 0xFFFF would be read back as a back-reference or as null.
constexpr u16 PID_NULL = 0xFFFF;
constexpr u16 PID_BACKREF = 0xFFFE;
constexpr u32 SAVE_BLOCK_SIZE = 0x20000;
constexpr u8 SAVE_LEVEL = 2;

// Counts nesting of inline objects for the lifetime of one PersistObject.
class CDepthGuard {
 public:
  // The check comes before the increment: a throwing constructor gets no destructor call, so the
  // counter stays balanced. With a limit of 256, the 256th nested object still passes (counter
  // 255) and the 257th is refused.
  CDepthGuard(u32& counter, TErrorId tooDeep) : depth(counter) {
    if (counter >= PERSIST_MAX_DEPTH) ThrowPersistError(tooDeep);
    ++counter;
  }
  ~CDepthGuard() { --depth; }
  CDepthGuard(const CDepthGuard&) = delete;
  CDepthGuard& operator=(const CDepthGuard&) = delete;

 private:
  u32& depth;
};

}  // namespace

// ---------------------------------------------------------------- CVXPersistStream

void CVXPersistStream::PersistEmbedded(CVXPersistent& object, const char* name) { object.Persist(*this); }

void CVXPersistStream::CheckCount(u64 count, u32 minBytes) {
  const u64 left = GetBytesLeft();
  // Divides instead of multiplying, because count * minBytes could overflow. With 10 bytes left
  // and entries of at least 4, 10 / 4 is 2: a count of 2 passes, 3 throws. A minBytes of 0 turns
  // the check off.
  if (minBytes && count > left / minBytes) ThrowPersistError(ERR_READFAIL);
}

// ------------------------------------------------------------ CVXPersistStreamSave

CVXPersistStreamSave::~CVXPersistStreamSave() { Release(); }

// Writes go through file; ownedFile only decides the lifetime. The pointer is therefore fetched
// before Release gives up the hold.
void CVXPersistStreamSave::Attach(TFileHold newFile) {
  Release();
  file = newFile.Get();
  ownedFile = newFile.Release();
}

// Until AdoptReplacing runs, file stays null, so a write in between throws ERR_FILE.
TFilePtr CVXPersistStreamSave::BeginReplacing(const char* path, u16 mode) {
  Release();
  TErrorId error = nullptr;
  TFilePtr opened = replacement.Begin(path, mode, &error);
  if (!opened) ThrowPersistError(error ? error : ERR_FILE);
  return opened;
}

void CVXPersistStreamSave::AdoptReplacing(TFilePtr newFile) {
  file = newFile.get();
  ownedFile = std::move(newFile);
}

void CVXPersistStreamSave::Open(const char* path) {
  TFilePtr opened = BeginReplacing(path, FILE_MODE_CREATE_ALWAYS);
  // Saves are LZIS-compressed in 128 KiB blocks at level 2; the compressed
  // file owns the opened one.
  auto compressed = std::make_unique<CLzisFile>(std::move(opened), SAVE_BLOCK_SIZE, 1024, SAVE_LEVEL);
  if (TErrorId openError = compressed->GetOpenError()) {
    // The wrapper owns the temporary file, so it is destroyed first; the replacement is abandoned
    // only after that.
    compressed.reset();
    replacement.Abandon();
    ThrowPersistError(openError);
  }
  AdoptReplacing(std::move(compressed));
}

void CVXPersistStreamSave::Close() {
  // The members are emptied before Commit or Flush can throw, so after a failure the stream no
  // longer refers to the file. The local pointer still destroys an attached file on the way out.
  TFilePtr closing = std::move(ownedFile);
  file = nullptr;
  // The map is keyed by address: an entry kept past its object's life could turn a new object at
  // that address into a back-reference.
  written.clear();
  // Completing the file may still fail (a full disk): say so rather than
  // leave a cut save that looks finished.
  if (replacement.IsActive()) {
    if (TErrorId error = replacement.Commit(std::move(closing))) ThrowPersistError(error);
    return;
  }
  if (closing) {
    if (TErrorId error = closing->Flush()) ThrowPersistError(error);
  }
}

void CVXPersistStreamSave::Release() {
  ownedFile.reset();
  replacement.Abandon();
  file = nullptr;
  written.clear();
}

void CVXPersistStreamSave::WriteBytes(const void* data, u32 size) {
  if (!file) ThrowPersistError(ERR_FILE);
  u32 done = 0;
  if (TErrorId error = file->Write(data, size, &done)) ThrowPersistError(error);
  // A write that reports no error but stores fewer bytes than asked counts as a failure too.
  if (done < size) ThrowPersistError(ERR_WRITEFAIL);
}

void CVXPersistStreamSave::PersistHandle(THandle& value, const char* name) { PersistUShort(value, name); }

void CVXPersistStreamSave::PersistPoint(i32& x, i32& y, const char* name) {
  u8 bytes[8];
  PutU32(bytes, static_cast<u32>(x));
  PutU32(bytes + 4, static_cast<u32>(y));
  WriteBytes(bytes, sizeof bytes);
}

void CVXPersistStreamSave::PersistRaw(void* data, u32 size, const char* name) {
  if (size) WriteBytes(data, size);
}

void CVXPersistStreamSave::PersistString(std::string& value, const char* name) {
  // The length prefix has 32 bits; a longer text would be written with a truncated length and
  // shift everything after it.
  if (value.size() > 0xFFFFFFFFu) ThrowPersistError(ERR_BADPARAMS);
  u8 length[4];
  PutU32(length, static_cast<u32>(value.size()));
  WriteBytes(length, sizeof length);
  if (!value.empty()) WriteBytes(value.data(), static_cast<u32>(value.size()));
}

// The terminator is not written. Null and "" both give a length of 0, and a load turns that into
// an allocated empty string, so null does not survive a round trip.
void CVXPersistStreamSave::PersistCStr(char*& value, const char* name) {
  const size_t size = value ? std::strlen(value) : 0;
  if (size > 0xFFFFFFFFu) ThrowPersistError(ERR_BADPARAMS);
  u8 length[4];
  PutU32(length, static_cast<u32>(size));
  WriteBytes(length, sizeof length);
  if (size) WriteBytes(value, static_cast<u32>(size));
}

void CVXPersistStreamSave::PersistUCStr(unsigned char*& value, const char* name) {
  char* text = reinterpret_cast<char*>(value);
  PersistCStr(text, name);
}

void CVXPersistStreamSave::PersistChar(i8& value, const char* name) { WriteBytes(&value, 1); }

void CVXPersistStreamSave::PersistUChar(u8& value, const char* name) { WriteBytes(&value, 1); }

void CVXPersistStreamSave::PersistUShort(u16& value, const char* name) {
  u8 bytes[2];
  PutU16(bytes, value);
  WriteBytes(bytes, sizeof bytes);
}

void CVXPersistStreamSave::PersistFloat(float& value, const char* name) {
  u8 bytes[4];
  // The bit pattern is stored, not a converted number, so the value comes back exactly: 1.0f is
  // 0x3F800000 and goes out as 00 00 80 3F.
  PutU32(bytes, std::bit_cast<u32>(value));
  WriteBytes(bytes, sizeof bytes);
}

void CVXPersistStreamSave::PersistInt(i32& value, const char* name) {
  u8 bytes[4];
  PutU32(bytes, static_cast<u32>(value));
  WriteBytes(bytes, sizeof bytes);
}

void CVXPersistStreamSave::PersistUInt(u32& value, const char* name) {
  u8 bytes[4];
  PutU32(bytes, value);
  WriteBytes(bytes, sizeof bytes);
}

void CVXPersistStreamSave::PersistLong(i32& value, const char* name) {
  i32 copy = value;
  PersistInt(copy, name);
}

// Saving does not consult fits; only a load has to check what it gets.
CVXPersistent* CVXPersistStreamSave::PersistObject(CVXPersistent* object, const char* name, TObjectFit fits) {
  if (!object) {
    u16 pid = PID_NULL;
    PersistUShort(pid, "pid");
    return nullptr;
  }
  // If the object with index 0 is met again, six bytes go out: FE FF for the mark, then 00 00 00
  // 00 for the index. Objects must stay alive and in place until Close for the addresses to be
  // valid keys.
  if (auto found = written.find(object); found != written.end()) {
    u16 pid = PID_BACKREF;
    PersistUShort(pid, "pid");
    i32 dw = static_cast<i32>(found->second);
    PersistInt(dw, "dw");
    return object;
  }
  u16 number = g_ClassRegistry ? g_ClassRegistry->GetNumber(object->GetClassId()) : CLASS_NUMBER_NONE;
  if (number == CLASS_NUMBER_NONE) ThrowPersistError(ERR_BADPARAMS);
  // A graph too deep to load again is refused when saving already.
  CDepthGuard guard(depth, ERR_OUTOFRANGE);
  const u32 index = static_cast<u32>(written.size());
  // Entered before its Persist runs, so a cycle back to this object becomes a back-reference
  // instead of endless recursion.
  written.emplace(object, index);
  PersistUShort(number, "pid");
  object->Persist(*this);
  return object;
}

// ------------------------------------------------------------ CVXPersistStreamLoad

CVXPersistStreamLoad::~CVXPersistStreamLoad() {
  Close();
  for (CVXPersistent* object : TakeOwnerless(0)) delete object;
}

void CVXPersistStreamLoad::Attach(TFileHold newFile) {
  Close();
  file = newFile.Get();
  ownedFile = newFile.Release();
}

void CVXPersistStreamLoad::Open(const char* path) {
  // A save interrupted between its renames left the old file beside the name.
  RestoreInterruptedReplace(path);
  TErrorId error = nullptr;
  TFilePtr opened = FileOpen(path, FILE_READ, &error);
  if (!opened) ThrowPersistError(error ? error : ERR_FILE);
  Attach(std::move(opened));
}

void CVXPersistStreamLoad::Close() {
  ownedFile.reset();
  file = nullptr;
}

void CVXPersistStreamLoad::SetUserValue(u32 value) { ThrowPersistError(ERR_WHATAMESS); }

void CVXPersistStreamLoad::Finish() {
  // Set first, so that no back-reference can be followed once objects start to go.
  ended = true;
  // TakeOwnerless also clears the table, so the destructor's own pass finds nothing to delete a
  // second time.
  const std::vector<CVXPersistent*> ownerless = TakeOwnerless(0);
  for (CVXPersistent* object : ownerless) delete object;
  if (!ownerless.empty()) ThrowPersistError(ERR_INVALIDFORMAT);
}

std::vector<CVXPersistent*> CVXPersistStreamLoad::TakeOwnerless(size_t first) {
  // Decided for all before any goes: destroying one also ends what it owns.
  std::vector<CVXPersistent*> ownerless;
  for (size_t n = first; n < objects.size(); ++n) {
    // An entry is skipped when it is null (released or failed), held by the handle table, or
    // claimed by an owner. The test only compares pointers and never reads the object.
    if (objects[n] && !heldByTable[n] && !owned.count(objects[n])) ownerless.push_back(objects[n]);
  }
  // Entries of owned objects are cleared as well. The vector keeps its length, so later indexes do
  // not shift.
  std::fill(objects.begin() + static_cast<std::ptrdiff_t>(first), objects.end(), nullptr);
  return ownerless;
}

u64 CVXPersistStreamLoad::GetBytesLeft() {
  if (!file) return 0;
  const u32 size = file->GetSize();
  const u32 position = file->GetPosition();
  // A position beyond the end gives 0; the unsigned subtraction would otherwise wrap to a huge
  // count.
  return position < size ? size - position : 0;
}

void CVXPersistStreamLoad::ClaimOwnership(CVXPersistent* object) {
  // A running object is still held by the unique_ptr in PersistObject, so a child claiming its
  // parent here would give the parent two owners.
  for (const CVXPersistent* running : inProgress) {
    if (running == object) ThrowPersistError(ERR_INVALIDFORMAT);
  }
  if (!owned.insert(object).second) ThrowPersistError(ERR_INVALIDFORMAT);
}

void CVXPersistStreamLoad::ReleaseOwnership(CVXPersistent* object) {
  if (!owned.erase(object)) return;
  // The entry is nulled rather than erased, so the objects after it keep the indexes that
  // back-references use.
  std::replace(objects.begin(), objects.end(), object, static_cast<CVXPersistent*>(nullptr));
}

void CVXPersistStreamLoad::ReadBytes(void* data, u32 size) {
  if (!file) ThrowPersistError(ERR_FILE);
  u32 done = 0;
  if (TErrorId error = file->Read(data, size, &done)) ThrowPersistError(error);
  if (done < size) ThrowPersistError(ERR_READFAIL);
}

u32 CVXPersistStreamLoad::ReadLength() {
  u8 bytes[4];
  ReadBytes(bytes, sizeof bytes);
  const u32 length = GetU32(bytes);
  // The length comes from the stream: a text longer than what is left cannot
  // be read, so refuse it before anything is allocated for it.
  if (length > GetBytesLeft()) ThrowPersistError(ERR_READFAIL);
  return length;
}

void CVXPersistStreamLoad::PersistHandle(THandle& value, const char* name) { PersistUShort(value, name); }

void CVXPersistStreamLoad::PersistPoint(i32& x, i32& y, const char* name) {
  u8 bytes[8];
  ReadBytes(bytes, sizeof bytes);
  x = static_cast<i32>(GetU32(bytes));
  y = static_cast<i32>(GetU32(bytes + 4));
}

void CVXPersistStreamLoad::PersistRaw(void* data, u32 size, const char* name) {
  // The base CheckName does nothing; a derived stream may override it. Operations built on another
  // one, such as PersistInt on PersistUInt, leave the call to that one so it runs once.
  CheckName(name);
  if (size) ReadBytes(data, size);
}

void CVXPersistStreamLoad::PersistString(std::string& value, const char* name) {
  CheckName(name);
  const u32 length = ReadLength();
  // Every byte read stays, zero bytes too: a record read and written again
  // is the same record.
  std::string text(length, '\0');
  if (length) ReadBytes(text.data(), length);
  // The member changes only after the whole text has been read; a failed read leaves its old
  // value.
  value = std::move(text);
}

void CVXPersistStreamLoad::PersistCStr(char*& value, const char* name) {
  CheckName(name);
  const u32 length = ReadLength();
  // length <= bytes left < 2^32, so length + 1 cannot wrap.
  CPtrPool* pool = GetDefaultPtrPool();
  char* text = static_cast<char*>(pool->Alloc(length + 1));
  if (!text) ThrowPersistError(ERR_ALLOCFAIL);
  // Nothing owns the pool block yet, so a failed read has to free it here.
  try {
    if (length) ReadBytes(text, length);
  } catch (...) {
    pool->Free(text);
    throw;
  }
  text[length] = '\0';
  value = text;
}

void CVXPersistStreamLoad::PersistUCStr(unsigned char*& value, const char* name) {
  char* text = nullptr;
  PersistCStr(text, name);
  value = reinterpret_cast<unsigned char*>(text);
}

void CVXPersistStreamLoad::PersistChar(i8& value, const char* name) {
  CheckName(name);
  ReadBytes(&value, 1);
}

void CVXPersistStreamLoad::PersistUChar(u8& value, const char* name) {
  CheckName(name);
  ReadBytes(&value, 1);
}

void CVXPersistStreamLoad::PersistUShort(u16& value, const char* name) {
  CheckName(name);
  u8 bytes[2];
  ReadBytes(bytes, sizeof bytes);
  value = GetU16(bytes);
}

void CVXPersistStreamLoad::PersistFloat(float& value, const char* name) {
  u32 bits = 0;
  PersistUInt(bits, name);
  value = std::bit_cast<float>(bits);
}

void CVXPersistStreamLoad::PersistInt(i32& value, const char* name) {
  u32 bits = 0;
  PersistUInt(bits, name);
  value = static_cast<i32>(bits);
}

void CVXPersistStreamLoad::PersistUInt(u32& value, const char* name) {
  CheckName(name);
  u8 bytes[4];
  ReadBytes(bytes, sizeof bytes);
  value = GetU32(bytes);
}

void CVXPersistStreamLoad::PersistLong(i32& value, const char* name) { PersistInt(value, name); }

CVXPersistent* CVXPersistStreamLoad::PersistObject(CVXPersistent* object, const char* name, TObjectFit fits) {
  u16 pid = 0;
  PersistUShort(pid, "pid");
  // Null is accepted even after the load has ended, since it names no object.
  if (pid == PID_NULL) return nullptr;
  // After a failed Persist an earlier entry may have died with its owner.
  if (ended) ThrowPersistError(ERR_INVALIDFORMAT);
  if (pid == PID_BACKREF) {
    u32 index = 0;
    PersistUInt(index, "dw");
    // An index may point only at an object already entered: with 3 entries, 0 to 2 are in range. A
    // null entry is an object that was released or is gone.
    if (index >= objects.size() || !objects[index]) ThrowPersistError(ERR_INVALIDFORMAT);
    CVXPersistent* earlier = objects[index];
    if (fits && !fits(earlier)) ThrowPersistError(ERR_INVALIDFORMAT);
    return earlier;
  }
  CDepthGuard guard(depth, ERR_INVALIDFORMAT);
  // The unique_ptr holds the new object until the return, so a throw from the fit check destroys
  // it.
  std::unique_ptr<CVXPersistent> made(g_ClassRegistry ? g_ClassRegistry->Create(pid) : nullptr);
  if (!made) ThrowPersistError(ERR_UNKNOWN);
  // Peer and file data choose the class: it must be one the member can hold.
  if (fits && !fits(made.get())) ThrowPersistError(ERR_INVALIDFORMAT);
  const size_t index = objects.size();
  // Entered before its Persist, in step with the save side: a root gets 0, its first child 1, and
  // a back-reference to 0 inside the child finds the root, though it is still being read.
  objects.push_back(made.get());
  heldByTable.push_back(false);
  inProgress.push_back(made.get());
  try {
    made->Persist(*this);
    inProgress.pop_back();
    const auto* handled = dynamic_cast<const CHandleObject*>(made.get());
    // The handle came from the stream and could name another object, so only a table entry that is
    // this very object counts.
    heldByTable[index] = handled && handled->handle != HANDLE_NONE && HandleGet(handled->handle) == handled;
  } catch (...) {
    inProgress.pop_back();
    // Nobody received the object yet: it dies here with what it owns, then
    // the ownerless objects made inside it. Objects the handle table holds
    // stay for the caller's teardown. Nothing more is read into the table.
    ended = true;
    // Starts after this object because outer calls handle their own entries as the exception
    // passes up. If object 1 fails inside root 0, this takes from 2 on and clears 1; the root's
    // call then takes from 1 on and clears 0.
    const std::vector<CVXPersistent*> ownerless = TakeOwnerless(index + 1);
    // Cleared by hand, as TakeOwnerless began one entry later; otherwise the stream's destructor
    // would delete the object again.
    objects[index] = nullptr;
    made.reset();
    for (CVXPersistent* orphan : ownerless) delete orphan;
    throw;
  }
  // The caller gets a plain pointer. Unless the handle table holds the object, it stays ownerless
  // until ClaimOwnership, and Finish or the destructor would destroy it.
  return made.release();
}
