#pragma once

#include "zovm/file/CFile.h"
#include "zovm/os/OsFile.h"

// The file service over the operating system's files, registered under the
// empty prefix so it owns every path no other prefix claims. Paths are relative
// to the current folder; "/" and "\" both separate. It answers as a
// case-insensitive file system, since the data mixes the case of names: when a
// path component does not exist with its exact name, an entry equal but for
// letter case is taken (the bytewise smallest of several); a directory
// cannot be opened or reported by Exists; Rename never replaces an existing
// file (ALREADYEXISTS); symbolic links are listed as files; OS errors become
// the file error words. Opens of one file within the process follow the share
// bits of their modes: an open that the others do not share, or that does not
// share what they do, fails with SHARING (a replacing open before it empties
// the file). Exists and GetInfo open without taking part.
class CWinFileService : public CFileService {
 public:
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override;
  int Exists(const char* path) override;
  [[nodiscard]] TErrorId Delete(const char* path) override;
  [[nodiscard]] TErrorId Rename(const char* oldPath, const char* newPath) override;
  // BADPARAMS for a missing parent or name, or a name holding "\" or ":".
  [[nodiscard]] TErrorId MakeDir(const char* parent, const char* name) override;
  [[nodiscard]] TErrorId RemoveDir(const char* parent, const char* name) override;
  // Lists a directory without "." and "..", sorted bytewise by upper-cased name.
  [[nodiscard]] TErrorId FindFirst(TFindData& find, const char* directory) override;
  [[nodiscard]] TErrorId FindNext(TFindData& find) override;
  [[nodiscard]] TErrorId FindClose(TFindData& find) override;
  // FILE_INFO_FULL_PATH: the absolute path into a 256-byte buffer ("Unknown
  // error" when it does not fit). FILE_INFO_CREATION_TIME: a u64 file time
  // (100 ns units since 1601), NOTFOUND when the file cannot be opened.
  [[nodiscard]] TErrorId GetInfo(const char* path, u32 id, void* out) override;
  // FILE_INFO_ATTRIBUTES: the read-only attribute on or off (the owner's
  // write permission); a symbolic link is refused.
  [[nodiscard]] TErrorId SetInfo(const char* path, u32 id, uintptr_t value) override;
};

// A file of CWinFileService. Its open flag is 1 and its open mode the mode it
// was opened with.
class CWinFile : public CFile {
 public:
  CWinFile(COsFile file, u16 mode);

  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  // Seek and transfer run inside g_MemoryLock, so positioned transfers of two
  // threads on one file cannot interleave.
  [[nodiscard]] TErrorId ReadAt(void* buffer, u32 position, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId WriteAt(const void* buffer, u32 position, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override;
  u32 GetPosition() override;
  [[nodiscard]] TErrorId Flush() override;
  [[nodiscard]] TErrorId Truncate() override;
  // FILE_PROP_OS_HANDLE stores the descriptor as an int.
  [[nodiscard]] TErrorId GetProperty(u32 id, void* value, u32 unused) override;

 private:
  COsFile file;
};

// Creates the service and registers it under the empty prefix.
[[nodiscard]] TErrorId RegisterWinFileService();
// Unregisters the service of the empty prefix and destroys it.
TErrorId UnregisterWinFileService();

// A calendar date and time, as the save and load pages show file dates.
struct TSystemTime {
  u16 year = 0;
  u16 month = 0;  // 1..12
  u16 dayOfWeek = 0;  // 0 Sunday
  u16 day = 0;
  u16 hour = 0;
  u16 minute = 0;
  u16 second = 0;
  u16 milliseconds = 0;
};

// The last-write time of an operating-system path (no mount table) in local
// time; "Unknown error" when the file is missing or its time is zero.
[[nodiscard]] TErrorId FileGetModifiedTime(const char* osPath, TSystemTime* time);
