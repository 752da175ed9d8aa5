/*
 * Gives open files and file services their default behaviour and routes path-based calls to the
 * service that owns the path. A call such as FileOpen goes through the FileApi table to an Api
 * function, which resolves the prefix and hands the remaining path to that service; the CFile it
 * returns then does the work through its virtual methods. Replacing a table entry therefore
 * redirects the File functions without changing them. Errors travel as TErrorId words, where null
 * means success. CFileStream and FileReadAll build on FileOpen and turn those words into truth
 * values or a filled buffer.
 */
#include "zovm/file/CFile.h"

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CMountFS.h"

// ---- CFile base ----

CFile::CFile() = default;

// Release moves only the ownership out, so inner keeps its pointer either way. For a borrowed file
// ownedInner stays null, and the lender must keep that file alive while this one uses it.
CFile::CFile(TFileHold hold) : inner(hold.Get()), ownedInner(hold.Release()) {}

CFile::~CFile() = default;

// The base class reads as an empty stream: success, 0 bytes done, the buffer untouched.
TErrorId CFile::Read(void* buffer, u32 length, u32* done) {
  (void)buffer;
  (void)length;
  if (done) *done = 0;
  return nullptr;
}

// Built from the virtual Seek and Read, so a subclass that overrides those two gets this as well.
// The earlier position is not put back afterwards.
TErrorId CFile::ReadAt(void* buffer, u32 position, u32 length, u32* done) {
  if (TErrorId err = Seek(static_cast<i32>(position), SEEK_FROM_START)) return err;
  return Read(buffer, length, done);
}

TErrorId CFile::Write(const void* buffer, u32 length, u32* done) {
  (void)buffer;
  (void)length;
  if (done) *done = 0;
  return nullptr;
}

TErrorId CFile::WriteAt(const void* buffer, u32 position, u32 length, u32* done) {
  if (TErrorId err = Seek(static_cast<i32>(position), SEEK_FROM_START)) return err;
  return Write(buffer, length, done);
}

TErrorId CFile::Seek(i32 offset, u16 origin) {
  (void)offset;
  (void)origin;
  return nullptr;
}

u32 CFile::GetSize() { return 0; }

u32 CFile::GetPosition() { return 0; }

TErrorId CFile::Flush() { return nullptr; }

TErrorId CFile::Truncate() { return nullptr; }

TErrorId CFile::MoveRange(u32 target, u32 source, u32 length, u32 chunkSize, void* buffer) {
  u32 size = GetSize();
  // Starting beyond the end moves nothing and still succeeds; the test also keeps size - source
  // below from wrapping.
  if (source > size) return nullptr;
  // Summed in 64 bits because source + length can wrap in 32. With size 100, source 90 and length
  // 20, length becomes 10.
  if (static_cast<u64>(source) + length > size) length = size - source;
  if (length == 0) return nullptr;
  // A zero chunk would never finish.
  if (chunkSize == 0) return ERR_BADPARAMS;
  void* chunkBuffer = buffer;
  if (!chunkBuffer) {
    chunkBuffer = GetDefaultPtrPool()->Alloc(chunkSize);
    if (!chunkBuffer) return ERR_NOTENOUGHMEM;
  }
  TErrorId result = nullptr;
  u32 remaining = length;
  if (source < target) {
    // Backwards from the ends, so an overlapping target never overwrites
    // source bytes not yet read.
    u32 from = source + length;
    u32 to = target + length;
    // With source 0, target 2, length 5 and chunkSize 2, bytes 3-4 go to 5-6, then 1-2 to 3-4,
    // then 0 to 2: the short chunk comes last, at the low end.
    while (remaining > 0 && !result) {
      u32 chunk = remaining < chunkSize ? remaining : chunkSize;
      from -= chunk;
      to -= chunk;
      result = ReadAt(chunkBuffer, from, chunk, nullptr);
      if (!result) result = WriteAt(chunkBuffer, to, chunk, nullptr);
      remaining -= chunk;
    }
  } else {
    // The target lies at or below the source here, so going upwards overwrites only bytes already
    // read.
    u32 from = source;
    u32 to = target;
    while (remaining > 0 && !result) {
      u32 chunk = remaining < chunkSize ? remaining : chunkSize;
      result = ReadAt(chunkBuffer, from, chunk, nullptr);
      if (!result) result = WriteAt(chunkBuffer, to, chunk, nullptr);
      from += chunk;
      to += chunk;
      remaining -= chunk;
    }
  }
  // A failed transfer ends its loop instead of returning, so a buffer allocated here is freed on
  // that path too.
  if (!buffer) GetDefaultPtrPool()->Free(chunkBuffer);
  return result;
}

TErrorId CFile::LoadRange(u32 position, u32 length, void** out) {
  if (!out) return ERR_BADPARAMS;
  *out = GetDefaultPtrPool()->Alloc(length);
  if (!*out) return ERR_NOTENOUGHMEM;
  if (TErrorId err = ReadAt(*out, position, length, nullptr)) {
    GetDefaultPtrPool()->Free(*out);
    *out = nullptr;
    return err;
  }
  // Counted only once the read has succeeded; a failed load has freed its buffer and leaves *out
  // null.
  ++loadedBufferCount;
  return nullptr;
}

// Expects a buffer that LoadRange gave out on this same file: it goes back to the default pool and
// comes off this file's count.
TErrorId CFile::ReleaseBuffer(void* buffer) {
  GetDefaultPtrPool()->Free(buffer);
  --loadedBufferCount;
  return nullptr;
}

TErrorId CFile::GetProperty(u32 id, void* value, u32 unused) {
  (void)id;
  (void)value;
  (void)unused;
  return ERR_UNKNOWNPID;
}

TErrorId CFile::SetProperty(u32 id, uintptr_t value, u32 unused) {
  (void)id;
  (void)value;
  (void)unused;
  return ERR_UNKNOWNPID;
}

// ---- CFileService base ----

TFilePtr CFileService::Open(const char* path, u16 mode, TErrorId* error) {
  (void)path;
  (void)mode;
  // A null file must not read as success to a caller that checks the word.
  if (error) *error = ERR_NOTIMPLEMENTED;
  return nullptr;
}

int CFileService::Exists(const char* path) {
  (void)path;
  return 0;
}

TErrorId CFileService::Delete(const char* path) {
  (void)path;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::Rename(const char* oldPath, const char* newPath) {
  (void)oldPath;
  (void)newPath;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::MakeDir(const char* parent, const char* name) {
  (void)parent;
  (void)name;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::RemoveDir(const char* parent, const char* name) {
  (void)parent;
  (void)name;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::FindFirst(TFindData& find, const char* directory) {
  (void)find;
  (void)directory;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::FindNext(TFindData& find) {
  (void)find;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::FindClose(TFindData& find) {
  (void)find;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::GetInfo(const char* path, u32 id, void* out) {
  (void)path;
  (void)id;
  (void)out;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CFileService::SetInfo(const char* path, u32 id, uintptr_t value) {
  (void)path;
  (void)id;
  (void)value;
  return ERR_NOTIMPLEMENTED;
}

// Succeeds, unlike the other defaults that return a word: 0 is the offset of a file that lies in
// no container.
TErrorId CFileService::GetEntryOffset(const char* path, u32* offset) {
  (void)path;
  if (offset) *offset = 0;
  return nullptr;
}

// ---- The global file API ----

namespace {

// The service that owns path, with path advanced past its prefix.
CFileService* Resolve(const char*& path) {
  // A null path counts as owned by no service, so callers need only their one check for a missing
  // service.
  if (!path) return nullptr;
  u16 limit = 0xFFFF;
  u16 index = 0;
  return FindFileService(&path, &limit, &index);
}

TFilePtr ApiOpen(const char* path, u16 mode, TErrorId* error) {
  CFileService* service = Resolve(path);
  if (!service) {
    if (error) *error = ERR_FILE;
    return nullptr;
  }
  return service->Open(path, mode, error);
}

TErrorId ApiDelete(const char* path) {
  CFileService* service = Resolve(path);
  return service ? service->Delete(path) : ERR_FILE;
}

TErrorId ApiRename(const char* oldPath, const char* newPath) {
  // Both paths are resolved before the comparison, which also strips each prefix for the service.
  // An old path without a service ends in ERR_NOTIMPLEMENTED here, not ERR_FILE.
  CFileService* oldService = Resolve(oldPath);
  CFileService* newService = Resolve(newPath);
  // A rename never crosses services.
  if (!oldService || oldService != newService) return ERR_NOTIMPLEMENTED;
  return oldService->Rename(oldPath, newPath);
}

TErrorId ApiFindFirst(TFindData& find, const char* directory) {
  // Cleared first so that after an unresolved directory FindNext and FindClose return ERR_FILE
  // instead of following a stale pointer. A service's FindFirst has to store itself here for the
  // search to continue.
  find.service = nullptr;
  CFileService* service = Resolve(directory);
  return service ? service->FindFirst(find, directory) : ERR_FILE;
}

TErrorId ApiFindNext(TFindData& find) { return find.service ? find.service->FindNext(find) : ERR_FILE; }

TErrorId ApiFindClose(TFindData& find) { return find.service ? find.service->FindClose(find) : ERR_FILE; }

TErrorId ApiMakeDir(const char* parent, const char* name) {
  CFileService* service = Resolve(parent);
  return service ? service->MakeDir(parent, name) : ERR_FILE;
}

TErrorId ApiRemoveDir(const char* parent, const char* name) {
  CFileService* service = Resolve(parent);
  return service ? service->RemoveDir(parent, name) : ERR_FILE;
}

int ApiExists(const char* path) {
  CFileService* service = Resolve(path);
  return service ? service->Exists(path) : 0;
}

TErrorId ApiGetInfo(const char* path, u32 id, void* out) {
  CFileService* service = Resolve(path);
  return service ? service->GetInfo(path, id, out) : ERR_FILE;
}

TErrorId ApiSetInfo(const char* path, u32 id, uintptr_t value) {
  CFileService* service = Resolve(path);
  return service ? service->SetInfo(path, id, value) : ERR_FILE;
}

}  // namespace

// Filled by position, so the order must match TFileApi. Some entries share a signature, such as
// findNext and findClose or makeDir and removeDir, and swapping those would still compile.
TFileApi FileApi = {ApiOpen,     ApiDelete,  ApiRename,    ApiFindFirst, ApiFindNext, ApiFindClose,
                    ApiMakeDir,  ApiRemoveDir, ApiExists,  ApiGetInfo,   ApiSetInfo};

// The entry is read from the table at each call, so a hook installed later takes effect from the
// next open.
TFilePtr FileOpen(const char* path, u16 mode, TErrorId* error) { return FileApi.open(path, mode, error); }
TErrorId FileDelete(const char* path) { return FileApi.remove(path); }
TErrorId FileRename(const char* oldPath, const char* newPath) { return FileApi.rename(oldPath, newPath); }
TErrorId FileFindFirst(TFindData& find, const char* directory) { return FileApi.findFirst(find, directory); }
TErrorId FileFindNext(TFindData& find) { return FileApi.findNext(find); }
TErrorId FileFindClose(TFindData& find) { return FileApi.findClose(find); }
TErrorId FileMakeDir(const char* parent, const char* name) { return FileApi.makeDir(parent, name); }
TErrorId FileRemoveDir(const char* parent, const char* name) { return FileApi.removeDir(parent, name); }
int FileExists(const char* path) { return FileApi.exists(path); }
TErrorId FileGetInfo(const char* path, u32 id, void* out) { return FileApi.getInfo(path, id, out); }
TErrorId FileSetInfo(const char* path, u32 id, uintptr_t value) { return FileApi.setInfo(path, id, value); }

char* FileReadAll(const char* path, TErrorId* error, u32* size) {
  TErrorId openError = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &openError);
  if (error) *error = openError;
  // A null file or an error word alone is enough to fail; a null file that came without a word is
  // reported as ERR_OPENFAIL.
  if (!file || openError) {
    if (error && !openError) *error = ERR_OPENFAIL;
    return nullptr;
  }
  u32 length = file->GetSize();
  // The terminator needs one byte more than any u32 size can leave.
  char* buffer = length < 0xFFFFFFFFu ? static_cast<char*>(GetDefaultPtrPool()->Alloc(length + 1)) : nullptr;
  if (!buffer) {
    if (error) *error = ERR_ALLOCFAIL;
    return nullptr;
  }
  TErrorId readError = file->Read(buffer, length, nullptr);
  // Index length is the extra byte allocated above, so an empty file gives a valid empty string.
  buffer[length] = 0;
  file.reset();
  if (error) *error = readError;
  if (readError) {
    GetDefaultPtrPool()->Free(buffer);
    return nullptr;
  }
  // Written only on success; after a failure the caller's variable keeps its old value.
  if (size) *size = length;
  return buffer;
}

// ---- CFileStream ----

CFileStream::~CFileStream() = default;

int CFileStream::Open(const char* path, u16 mode) {
  // The old file is closed before the new open, so reopening the same path does not meet its own
  // handle. A failed open does not bring the old file back.
  file.reset();
  TErrorId error = nullptr;
  file = FileOpen(path, mode, &error);
  return error || !file ? 0 : 1;
}

int CFileStream::Read(void* buffer, u32 length, u32* done) {
  if (!file) return 0;
  return file->Read(buffer, length, done) ? 0 : 1;
}

int CFileStream::Write(const void* buffer, u32 length, u32* done) {
  if (!file) return 0;
  return file->Write(buffer, length, done) ? 0 : 1;
}

// A failed seek shows only in the position returned, and 0 can also mean that no file is open.
u32 CFileStream::Seek(i32 offset, u16 origin) {
  if (!file) return 0;
  // The stream's users ask for the position, not the word.
  (void)file->Seek(offset, origin);
  return file->GetPosition();
}

u32 CFileStream::GetSize() { return file ? file->GetSize() : 0; }

u32 CFileStream::GetPosition() { return file ? file->GetPosition() : 0; }

// A null word is success, hence the negation; without a file the result is 0 and nothing is
// called.
int CFileStream::Flush() { return file && !file->Flush() ? 1 : 0; }

int CFileStream::Truncate() { return file && !file->Truncate() ? 1 : 0; }
