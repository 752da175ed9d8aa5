/*
 * Carries out file work through direct POSIX calls and turns each failure into an errno value. An
 * open runs through OsOpenFile, which takes a descriptor, checks its kind, may enter it in a
 * mutex-guarded table of shared opens, and moves the finished COsFile to the caller. Closing that
 * object takes the entry out again, so the table follows object lifetimes. Both directory listings
 * go through one visitor, and path operations work without an open COsFile.
 */
#include "zovm/os/OsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace {

// The errno of the call that just failed; a failure must never read as success.
TOsError LastError() { return errno != 0 ? errno : EIO; }

// Fills everything a plain stat can give. The creation time starts as a copy of the modification
// time, and OsGetFileInfo overwrites it when the file system reports a real one.
TOsError FillInfo(const struct stat& st, TOsFileInfo& info) {
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.size = static_cast<u64>(st.st_size);
  info.modifiedSeconds = st.st_mtim.tv_sec;
  info.modifiedNanoseconds = static_cast<u32>(st.st_mtim.tv_nsec);
  info.createdSeconds = info.modifiedSeconds;
  info.createdNanoseconds = info.modifiedNanoseconds;
  return 0;
}

// One open of a file that takes part in the sharing rules.
struct TShareEntry {
  u64 id = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool read = false;
  bool write = false;
  TOsShare share;
};

// The opens of this process, as the kernel of a system with share modes keeps
// them; process-wide like the descriptors themselves.
struct TShareTable {
  std::mutex lock;
  std::vector<TShareEntry> entries;
  // Starts at 1 because an id of 0 means that no entry is held.
  u64 nextId = 1;
};

TShareTable& Shares() {
  static TShareTable table;
  return table;
}

// The test runs both ways. If a file is open for reading and shares only reading, a new open for
// writing conflicts even when it shares everything itself, since wanted.write meets a false
// open.share.write.
bool Conflicts(const TShareEntry& open, const TShareEntry& wanted) {
  return (wanted.read && !open.share.read) || (wanted.write && !open.share.write) ||
         (open.read && !wanted.share.read) || (open.write && !wanted.share.write);
}

// Adds the open to the table unless it conflicts with one there: its id, or 0.
u64 AddShare(const TShareEntry& wanted) {
  TShareTable& table = Shares();
  // Held across both the search and the insertion; otherwise two threads could each find no
  // conflict and both add their entry.
  std::lock_guard<std::mutex> hold(table.lock);
  for (const TShareEntry& open : table.entries) {
    if (open.device == wanted.device && open.inode == wanted.inode && Conflicts(open, wanted)) return 0;
  }
  TShareEntry entry = wanted;
  entry.id = table.nextId++;
  table.entries.push_back(entry);
  return entry.id;
}

void RemoveShare(u64 id) {
  TShareTable& table = Shares();
  std::lock_guard<std::mutex> hold(table.lock);
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    if (table.entries[i].id != id) continue;
    // The order of entries has no meaning, so the last one fills the gap and nothing else is
    // shifted.
    table.entries[i] = table.entries.back();
    table.entries.pop_back();
    return;
  }
}

}  // namespace

COsFile::~COsFile() { Close(); }

COsFile& COsFile::operator=(COsFile&& other) noexcept {
  if (this != &other) {
    // Gives up the descriptor and share entry held so far before taking over the other's. The
    // source is then emptied, or its destructor would close the same descriptor.
    Close();
    fd = other.fd;
    shareId = other.shareId;
    other.fd = -1;
    other.shareId = 0;
  }
  return *this;
}

void COsFile::Close() {
  // The entry goes while the descriptor still holds the inode. After the close, a deleted file's
  // inode number could be given to a new file, which would then match the stale entry.
  if (shareId) RemoveShare(shareId);
  shareId = 0;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

TOsError COsFile::Read(void* buffer, u32 length, u32& done) {
  done = 0;
  auto* bytes = static_cast<char*>(buffer);
  // Repeats until the buffer is full or the file ends. With length 10, a read of 4 followed by a
  // read of 0 leaves done at 4 and answers 0. On an error, done still counts the bytes already
  // moved.
  while (done < length) {
    ssize_t n = ::read(fd, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) break;
    done += static_cast<u32>(n);
  }
  return 0;
}

TOsError COsFile::Write(const void* buffer, u32 length, u32& done) {
  done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < length) {
    ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // A write that moves nothing without an error would repeat forever, so it is reported as a
    // full device.
    if (n == 0) return ENOSPC;
    done += static_cast<u32>(n);
  }
  return 0;
}

TOsError COsFile::Seek(i64 offset, int whence, u64& position) {
  int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (how < 0) return EINVAL;
  off_t result = ::lseek(fd, static_cast<off_t>(offset), how);
  if (result < 0) return LastError();
  position = static_cast<u64>(result);
  return 0;
}

TOsError COsFile::GetSize(u64& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return LastError();
  size = static_cast<u64>(st.st_size);
  return 0;
}

TOsError COsFile::Sync() { return ::fdatasync(fd) == 0 ? 0 : LastError(); }

TOsError COsFile::TruncateAt(u64 size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : LastError();
}

TOsError OsOpenFile(const char* path, bool read, bool write, EOsCreate create, EOsAccessHint hint, COsFile& out,
                    const TOsShare* share) {
  int flags = O_CLOEXEC;
  flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  // EXISTING adds no creation flag, so a missing file fails; with O_EXCL, NEW fails when the name
  // is already there.
  if (create == EOsCreate::NEW) flags |= O_CREAT | O_EXCL;
  // A shared open empties the file only once the sharing rules allow it.
  if (create == EOsCreate::ALWAYS) flags |= share ? O_CREAT : O_CREAT | O_TRUNC;
  int fd = ::open(path, flags, 0666);
  if (fd < 0) return LastError();
  // From here the object owns the descriptor, so each early return below closes it and drops a
  // share entry already made.
  COsFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return LastError();
  // Opening a directory read-only succeeds in POSIX, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (share) {
    TShareEntry wanted;
    wanted.device = st.st_dev;
    wanted.inode = st.st_ino;
    wanted.read = read;
    wanted.write = write;
    wanted.share = *share;
    file.shareId = AddShare(wanted);
    if (!file.shareId) return EBUSY;
    if (create == EOsCreate::ALWAYS && st.st_size != 0) {
      if (TOsError err = file.TruncateAt(0)) return err;
    }
  }
  if (hint != EOsAccessHint::NONE) {
    // Only advice: a failure changes nothing.
    (void)::posix_fadvise(fd, 0, 0, hint == EOsAccessHint::SEQUENTIAL ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
  }
  // The caller's object changes only on success; a file it held before is closed by this move.
  out = static_cast<COsFile&&>(file);
  return 0;
}

bool OsEntryExists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

TOsError OsGetFileInfo(const char* path, bool followLinks, TOsFileInfo& info) {
  struct stat st;
  if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return LastError();
  FillInfo(st, info);
#ifdef STATX_BTIME
  struct statx sx;
  if (::statx(AT_FDCWD, path, followLinks ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME) != 0) {
    info.createdSeconds = sx.stx_btime.tv_sec;
    info.createdNanoseconds = sx.stx_btime.tv_nsec;
  }
#endif
  return 0;
}

namespace {

// Calls visit(directory descriptor, entry) for each entry of a directory but
// "." and "..".
template <typename TVisit>
TOsError VisitDirectory(const char* path, TVisit&& visit) {
  DIR* dir = ::opendir(path);
  if (!dir) return LastError();
  const int dirFd = ::dirfd(dir);
  TOsError result = 0;
  for (;;) {
    // readdir answers null both at the end and on an error. Only errno tells them apart, so it is
    // cleared each round, also because visit may have changed it.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) result = errno;
      break;
    }
    const char* name = entry->d_name;
    // Skips exactly "." and ".."; names such as ".x" or "..." are kept.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    visit(dirFd, *entry);
  }
  ::closedir(dir);
  return result;
}

}  // namespace

TOsError OsListDirectory(const char* path, std::vector<TOsDirEntry>& entries,
                         bool (*wanted)(const char* name, const void* context), const void* wantedContext) {
  entries.clear();
  return VisitDirectory(path, [&](int dirFd, const struct dirent& entry) {
    if (wanted && !wanted(entry.d_name, wantedContext)) return;
    TOsDirEntry item;
    item.name = entry.d_name;
    struct stat st;
    // lstat: a symbolic link is described as itself, and so listed as a file.
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.readOnly = !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
      if (S_ISREG(st.st_mode)) item.modifiedSeconds = st.st_mtime;
    } else {
      // The entry could not be examined, for example because it was deleted meanwhile. It is still
      // listed, with the type readdir gave; an unknown type counts as a file.
      item.isDirectory = entry.d_type == DT_DIR;
    }
    entries.push_back(static_cast<TOsDirEntry&&>(item));
  });
}

TOsError OsListNames(const char* path, std::vector<std::string>& names) {
  names.clear();
  return VisitDirectory(path, [&](int, const struct dirent& entry) { names.emplace_back(entry.d_name); });
}

TOsError OsDeleteFile(const char* path) {
  struct stat st;
  // unlink would remove a directory's entry on some systems; a directory is not a file.
  if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  return ::unlink(path) == 0 ? 0 : LastError();
}

TOsError OsRenameReplace(const char* oldPath, const char* newPath) {
  return ::rename(oldPath, newPath) == 0 ? 0 : LastError();
}

TOsError OsRenameNoReplace(const char* oldPath, const char* newPath) {
  if (::renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0) return 0;
  // Only these errors mean that the no-replace flag is unsupported; others, such as EEXIST, are
  // final answers.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return LastError();
  // The file system cannot refuse to replace: link the new name (which fails
  // when it exists) and drop the old one; directories cannot be linked.
  if (::link(oldPath, newPath) == 0) {
    // For a moment both names lead to the file. If the old one cannot be dropped, the new one is
    // taken back so that a failed rename leaves the old name alone.
    if (::unlink(oldPath) == 0) return 0;
    TOsError err = LastError();
    ::unlink(newPath);
    return err;
  }
  if (errno != EPERM) return LastError();
  struct stat st;
  // lstat also finds a dangling link, which therefore counts as an existing target.
  if (::lstat(newPath, &st) == 0) return EEXIST;
  return ::rename(oldPath, newPath) == 0 ? 0 : LastError();
}

TOsError OsMakeDirectory(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : LastError(); }

TOsError OsRemoveDirectory(const char* path) { return ::rmdir(path) == 0 ? 0 : LastError(); }

TOsError OsSetWritable(const char* path, bool writable) {
  struct stat st;
  if (::lstat(path, &st) != 0) return LastError();
  // chmod follows links, so a link must be refused before it is reached.
  if (S_ISLNK(st.st_mode)) return ELOOP;
  // Taking write permission away clears three bits, but giving it sets only the owner's: 0664
  // becomes 0444, and then 0644.
  const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
  return ::chmod(path, mode & 07777) == 0 ? 0 : LastError();
}

TOsError OsCurrentDirectory(std::string& path) {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return LastError();
  path = cwd;
  ::free(cwd);
  return 0;
}

TOsError OsRealPath(const char* path, std::string& out) {
  char* resolved = ::realpath(path, nullptr);
  if (!resolved) return LastError();
  out = resolved;
  ::free(resolved);
  return 0;
}

TOsError OsProgramDirectory(std::string& path) {
  std::string exe;
  if (TOsError err = OsRealPath("/proc/self/exe", exe)) return err;
  std::string::size_type slash = exe.rfind('/');
  // "/opt/app/run" gives "/opt/app"; for "/run" the slash is at 0 and the answer is "/", not an
  // empty string.
  path = slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
  return 0;
}

TOsError OsLocalTime(i64 seconds, TOsCalendarTime& out) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!::localtime_r(&t, &local)) return LastError();
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.dayOfWeek = local.tm_wday;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return 0;
}
