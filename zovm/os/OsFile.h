#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

// Thin wrappers over the POSIX file calls. Each returns 0 on success or the
// errno value of the failure (never 0 for a failure: a call that fails without
// setting errno answers EIO). Paths are plain POSIX paths.
using TOsError = int;

enum class EOsCreate { EXISTING, NEW, ALWAYS };
enum class EOsAccessHint { NONE, SEQUENTIAL, RANDOM };

// The sharing an open asks for, between the opens of one file (device and
// inode) in this process: a new open fails with EBUSY when it reads (writes)
// while an open of the file does not share reading (writing), or when it does
// not share reading (writing) while the file is open for reading (writing).
struct TOsShare {
  bool read = false;
  bool write = false;
};

// An open file descriptor, closed with the object; an open made with sharing
// rules leaves them with it.
class COsFile {
 public:
  COsFile() = default;
  explicit COsFile(int newFd) : fd(newFd) {}
  ~COsFile();
  COsFile(COsFile&& other) noexcept : fd(other.fd), shareId(other.shareId) {
    other.fd = -1;
    other.shareId = 0;
  }
  COsFile& operator=(COsFile&& other) noexcept;
  COsFile(const COsFile&) = delete;
  COsFile& operator=(const COsFile&) = delete;

  bool IsOpen() const { return fd >= 0; }
  int Descriptor() const { return fd; }
  void Close();

  // Transfers up to length bytes at the current position, repeating short
  // transfers; *done is the count moved. A read that meets the end stops there
  // and reports 0.
  TOsError Read(void* buffer, u32 length, u32& done);
  TOsError Write(const void* buffer, u32 length, u32& done);
  // whence: 0 start, 1 current, 2 end.
  TOsError Seek(i64 offset, int whence, u64& position);
  TOsError GetSize(u64& size);
  TOsError Sync();
  TOsError TruncateAt(u64 size);

 private:
  friend TOsError OsOpenFile(const char*, bool, bool, EOsCreate, EOsAccessHint, COsFile&, const TOsShare*);

  int fd = -1;
  u64 shareId = 0;  // the entry in the table of shared opens, 0 for none
};

// Opens a regular file; a directory fails with EISDIR. With share, the open
// takes part in the sharing rules (EBUSY on a conflict, checked before
// EOsCreate::ALWAYS empties the file); without, it neither checks nor counts.
TOsError OsOpenFile(const char* path, bool read, bool write, EOsCreate create, EOsAccessHint hint, COsFile& out,
                    const TOsShare* share = nullptr);

struct TOsFileInfo {
  bool isDirectory = false;
  bool isLink = false;
  bool readOnly = false;  // the owner may not write
  u64 size = 0;
  i64 modifiedSeconds = 0;
  u32 modifiedNanoseconds = 0;
  // The creation time where the file system keeps one, else the modification time.
  i64 createdSeconds = 0;
  u32 createdNanoseconds = 0;
};

// True when the path names an entry of any kind (a dangling link included).
bool OsEntryExists(const char* path);
// followLinks false describes a symbolic link itself.
TOsError OsGetFileInfo(const char* path, bool followLinks, TOsFileInfo& info);

struct TOsDirEntry {
  std::string name;
  bool isDirectory = false;  // symbolic links count as files
  bool readOnly = false;
  // The last write time of a regular file (seconds since 1970); 0 for other
  // entries (a link's target is not examined).
  i64 modifiedSeconds = 0;
};

// The entries of a directory without "." and "..", in no particular order.
// With wanted, only the entries whose names it accepts, the others never
// examined.
TOsError OsListDirectory(const char* path, std::vector<TOsDirEntry>& entries,
                         bool (*wanted)(const char* name, const void* context) = nullptr,
                         const void* wantedContext = nullptr);
// Only the entries' names, as OsListDirectory lists them: no entry is
// examined, so it costs no call per entry.
TOsError OsListNames(const char* path, std::vector<std::string>& names);

TOsError OsDeleteFile(const char* path);
// Never replaces an existing target: EEXIST then.
TOsError OsRenameNoReplace(const char* oldPath, const char* newPath);
// Moves a file over an existing one in one step (the target is replaced).
TOsError OsRenameReplace(const char* oldPath, const char* newPath);
TOsError OsMakeDirectory(const char* path);
TOsError OsRemoveDirectory(const char* path);
// Gives the owner the write permission (writable) or takes every write
// permission away; a symbolic link is refused (ELOOP), never followed.
TOsError OsSetWritable(const char* path, bool writable);
TOsError OsCurrentDirectory(std::string& path);
// The canonical absolute path of an existing file.
TOsError OsRealPath(const char* path, std::string& out);
// The folder that holds the running program, without a trailing "/".
TOsError OsProgramDirectory(std::string& path);

struct TOsCalendarTime {
  int year = 0;  // full year
  int month = 0;  // 1..12
  int dayOfWeek = 0;  // 0 Sunday
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Local calendar time of seconds since 1970.
TOsError OsLocalTime(i64 seconds, TOsCalendarTime& out);
