#pragma once

#include <memory>
#include <utility>

#include "zovm/base/CObject.h"

// File error words.
ZV_ERROR_WORD(ERR_FILE, "FILE");
ZV_ERROR_WORD(ERR_NOTENOUGHMEM, "NOTENOUGHMEM");
ZV_ERROR_WORD(ERR_READFAIL, "READFAIL");
ZV_ERROR_WORD(ERR_WRITEFAIL, "WRITEFAIL");
ZV_ERROR_WORD(ERR_EOF, "EOF");
ZV_ERROR_WORD(ERR_BADOPENMODE, "BADOPENMODE");
ZV_ERROR_WORD(ERR_SEEKFAIL, "SEEKFAIL");
ZV_ERROR_WORD(ERR_FILENOTFOUND, "FILENOTFOUND");
ZV_ERROR_WORD(ERR_BADFILEFORMAT, "BADFILEFORMAT");
ZV_ERROR_WORD(ERR_OPENFAIL, "OPENFAIL");
ZV_ERROR_WORD(ERR_TRUNCFAIL, "TRUNCFAIL");
ZV_ERROR_WORD(ERR_FLUSHFAIL, "FLUSHFAIL");
ZV_ERROR_WORD(ERR_PATHNOTFOUND, "PATHNOTFOUND");
ZV_ERROR_WORD(ERR_ACCESSDENIED, "ACCESSDENIED");
ZV_ERROR_WORD(ERR_FILEEXIST, "FILEEXIST");
ZV_ERROR_WORD(ERR_NOMOREFILES, "NOMOREFILES");
ZV_ERROR_WORD(ERR_NOTREADY, "NOTREADY");
ZV_ERROR_WORD(ERR_VOLUMENOTFOUND, "VOLUMENOTFOUND");
ZV_ERROR_WORD(ERR_TOOMANYOPENFILES, "TOOMANYOPENFILES");
ZV_ERROR_WORD(ERR_WRITEPROTECTED, "WRITEPROTECTED");
ZV_ERROR_WORD(ERR_BADVOLUME, "BADVOLUME");
ZV_ERROR_WORD(ERR_DISKFULL, "DISKFULL");
ZV_ERROR_WORD(ERR_SHARING, "SHARING");
ZV_ERROR_WORD(ERR_ALREADYEXISTS, "ALREADYEXISTS");
ZV_ERROR_WORD(ERR_UNKNOWNPID, "UNKNOWNPID");

// Open-mode bits.
inline constexpr u16 FILE_READ = 0x01;
inline constexpr u16 FILE_WRITE = 0x02;
inline constexpr u16 FILE_CREATE = 0x04;        // the file must not exist yet
inline constexpr u16 FILE_TRUNCATE = 0x08;      // with FILE_CREATE: create or replace
inline constexpr u16 FILE_SEQUENTIAL = 0x10;
inline constexpr u16 FILE_RANDOM = 0x20;
inline constexpr u16 FILE_SHARE_READ = 0x40;
inline constexpr u16 FILE_SHARE_WRITE = 0x80;
inline constexpr u16 FILE_MODE_READ_SHARED = 0x41;
inline constexpr u16 FILE_MODE_CREATE_ALWAYS = 0x0F;
inline constexpr u16 FILE_MODE_EDIT_SHARED = 0xC3;
inline constexpr u16 FILE_MODE_SEQUENTIAL_SHARED = 0xD1;
inline constexpr u16 FILE_MODE_CREATE_SHARED = 0xCF;

// Seek origins.
inline constexpr u16 SEEK_FROM_START = 0;
inline constexpr u16 SEEK_FROM_CURRENT = 1;
inline constexpr u16 SEEK_FROM_END = 2;

// Attribute bits of a directory entry.
inline constexpr u32 FILE_ATTR_READONLY = 0x01;
inline constexpr u32 FILE_ATTR_HIDDEN = 0x02;
inline constexpr u32 FILE_ATTR_SYSTEM = 0x04;
inline constexpr u32 FILE_ATTR_DIRECTORY = 0x10;
inline constexpr u32 FILE_ATTR_ARCHIVE = 0x20;
inline constexpr u32 FILE_ATTR_NORMAL = 0x80;
inline constexpr u32 FILE_ATTR_TEMPORARY = 0x100;
inline constexpr u32 FILE_ATTR_COMPRESSED = 0x800;

// File property ids.
inline constexpr u32 FILE_PROP_OS_HANDLE = 0x10000001;
// Service info ids.
inline constexpr u32 FILE_INFO_FULL_PATH = 0x2df88ef;       // 256-byte buffer
inline constexpr u32 FILE_INFO_CREATION_TIME = 0x1986e85b;  // u64 file time
// SetInfo: FILE_ATTR_READONLY or FILE_ATTR_NORMAL (writable again).
inline constexpr u32 FILE_INFO_ATTRIBUTES = 0x3a7c1e05;

class CFile;
class TFileHold;

// The owning handle of an open file; raw CFile pointers only borrow.
using TFilePtr = std::unique_ptr<CFile>;

// One open file. Positions and sizes are u32, seek offsets signed 32-bit.
class CFile : public CObject {
  ZV_CLASS(CFile, CObject)

 public:
  CFile();
  // A file over another one (a pack entry, a compressed file), which it
  // borrows or owns as handed over.
  explicit CFile(TFileHold inner);
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Transfers at the current position; with a count pointer stores the bytes done.
  [[nodiscard]] virtual TErrorId Read(void* buffer, u32 length, u32* done);
  [[nodiscard]] virtual TErrorId ReadAt(void* buffer, u32 position, u32 length, u32* done);
  [[nodiscard]] virtual TErrorId Write(const void* buffer, u32 length, u32* done);
  [[nodiscard]] virtual TErrorId WriteAt(const void* buffer, u32 position, u32 length, u32* done);
  [[nodiscard]] virtual TErrorId Seek(i32 offset, u16 origin);
  virtual u32 GetSize();
  virtual u32 GetPosition();
  [[nodiscard]] virtual TErrorId Flush();
  // The file ends at the current position.
  [[nodiscard]] virtual TErrorId Truncate();
  // Copies bytes inside the file; overlapping ranges are safe. buffer may be
  // null, else it must hold chunkSize bytes.
  [[nodiscard]] virtual TErrorId MoveRange(u32 target, u32 source, u32 length, u32 chunkSize, void* buffer);
  // Reads a range into a new buffer owned by the file until ReleaseBuffer.
  [[nodiscard]] virtual TErrorId LoadRange(u32 position, u32 length, void** out);
  [[nodiscard]] virtual TErrorId ReleaseBuffer(void* buffer);
  [[nodiscard]] virtual TErrorId GetProperty(u32 id, void* value, u32 unused);
  [[nodiscard]] virtual TErrorId SetProperty(u32 id, uintptr_t value, u32 unused);

  u16 openMode = 0;
  u32 openFlag = 0;          // 1 once a concrete file holds a usable stream
  u16 loadedBufferCount = 0;
  CFile* inner = nullptr;
  TFilePtr ownedInner;  // set when inner is owned
};

// A file as a wrapper or a stream takes it: borrowed (a raw pointer) or owned
// (a TFilePtr, moved in). The conversions are implicit so that callers write
// Attach(&file) or Attach(std::move(owned)).
class TFileHold {
 public:
  TFileHold() = default;
  TFileHold(CFile* borrowed) : file(borrowed) {}
  template <typename T>
  TFileHold(std::unique_ptr<T> ownedFile) : file(ownedFile.get()), owned(std::move(ownedFile)) {}

  CFile* Get() const { return file; }
  // The ownership, if this holds it (null for a borrowed file).
  TFilePtr Release() { return std::move(owned); }

 private:
  CFile* file = nullptr;
  TFilePtr owned;
};

class CFileService;

// The directory-search record.
struct TFindData {
  CFileService* service = nullptr;  // answers FindNext and FindClose
  uintptr_t state[2] = {0, 0};      // service-private
  u32 attributes = 0;
  const char* name = nullptr;       // valid until the next FindNext or FindClose
  // The entry's last write time (seconds since 1970) where the service knows
  // it without another look (a regular file on disk); 0 otherwise.
  i64 writeTime = 0;
  // Set by the caller before FindFirst: the names it wants. A service that
  // can leaves the others out before it examines them (no call per unwanted
  // entry); one that cannot lists them all, so callers still check names.
  // Null: every name.
  bool (*wanted)(const char* name, const void* context) = nullptr;
  const void* wantedContext = nullptr;
};

// A place files come from, registered under a path prefix. Paths handed to a
// service are relative to its prefix.
class CFileService : public CObject {
  ZV_CLASS(CFileService, CObject)

 public:
  CFileService() = default;
  ~CFileService() override = default;
  CFileService(const CFileService&) = delete;
  CFileService& operator=(const CFileService&) = delete;

  // A new file or null, with the reason in *error when given.
  virtual TFilePtr Open(const char* path, u16 mode, TErrorId* error);
  // Non-zero when the file exists and can be opened for reading.
  virtual int Exists(const char* path);
  [[nodiscard]] virtual TErrorId Delete(const char* path);
  [[nodiscard]] virtual TErrorId Rename(const char* oldPath, const char* newPath);
  [[nodiscard]] virtual TErrorId MakeDir(const char* parent, const char* name);
  [[nodiscard]] virtual TErrorId RemoveDir(const char* parent, const char* name);
  [[nodiscard]] virtual TErrorId FindFirst(TFindData& find, const char* directory);
  [[nodiscard]] virtual TErrorId FindNext(TFindData& find);
  [[nodiscard]] virtual TErrorId FindClose(TFindData& find);
  [[nodiscard]] virtual TErrorId GetInfo(const char* path, u32 id, void* out);
  [[nodiscard]] virtual TErrorId SetInfo(const char* path, u32 id, uintptr_t value);
  // The byte offset of the named entry inside its container (packs); 0 elsewhere.
  [[nodiscard]] virtual TErrorId GetEntryOffset(const char* path, u32* offset);
};

// The global file API: every file access of the program calls through this
// table, so an entry can be replaced at run time (the compressed-file hook).
using TFileOpenFn = TFilePtr (*)(const char* path, u16 mode, TErrorId* error);
using TFileDeleteFn = TErrorId (*)(const char* path);
using TFileRenameFn = TErrorId (*)(const char* oldPath, const char* newPath);
using TFileFindFirstFn = TErrorId (*)(TFindData& find, const char* directory);
using TFileFindFn = TErrorId (*)(TFindData& find);
using TFileDirFn = TErrorId (*)(const char* parent, const char* name);
using TFileExistsFn = int (*)(const char* path);
using TFileGetInfoFn = TErrorId (*)(const char* path, u32 id, void* out);
using TFileSetInfoFn = TErrorId (*)(const char* path, u32 id, uintptr_t value);

struct TFileApi {
  TFileOpenFn open;
  TFileDeleteFn remove;
  TFileRenameFn rename;
  TFileFindFirstFn findFirst;
  TFileFindFn findNext;
  TFileFindFn findClose;
  TFileDirFn makeDir;
  TFileDirFn removeDir;
  TFileExistsFn exists;
  TFileGetInfoFn getInfo;
  TFileSetInfoFn setInfo;
};

// The one table (a named singleton; only hooks replace its entries).
extern TFileApi FileApi;

// Callers use these, which go through FileApi.
TFilePtr FileOpen(const char* path, u16 mode, TErrorId* error = nullptr);
[[nodiscard]] TErrorId FileDelete(const char* path);
[[nodiscard]] TErrorId FileRename(const char* oldPath, const char* newPath);
[[nodiscard]] TErrorId FileFindFirst(TFindData& find, const char* directory);
[[nodiscard]] TErrorId FileFindNext(TFindData& find);
[[nodiscard]] TErrorId FileFindClose(TFindData& find);
[[nodiscard]] TErrorId FileMakeDir(const char* parent, const char* name);
[[nodiscard]] TErrorId FileRemoveDir(const char* parent, const char* name);
int FileExists(const char* path);
[[nodiscard]] TErrorId FileGetInfo(const char* path, u32 id, void* out);
[[nodiscard]] TErrorId FileSetInfo(const char* path, u32 id, uintptr_t value);

// A file behind operations that answer truth values instead of error words
// (the audio stream readers use it). Owns its file.
class CFileStream {
 public:
  CFileStream() = default;
  ~CFileStream();
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  // 1 when FileOpen reported no error, else 0. A file open before is destroyed.
  int Open(const char* path, u16 mode);
  // 1 when the file's operation returned 0; 0 also when no file is open.
  int Read(void* buffer, u32 length, u32* done);
  int Write(const void* buffer, u32 length, u32* done);
  // The position after the seek (the seek's own result is not reported).
  u32 Seek(i32 offset, u16 origin);
  u32 GetSize();
  u32 GetPosition();
  int Flush();
  int Truncate();
  CFile* GetFile() const { return file.get(); }

 private:
  TFilePtr file;
};

// The whole file in a new NUL-terminated buffer from GetDefaultPtrPool (the
// caller frees it there), or null with the reason in *error.
char* FileReadAll(const char* path, TErrorId* error = nullptr, u32* size = nullptr);
