/*
 * Serves file operations from the operating system's own file tree, with names matched regardless
 * of letter case and failures turned into the file API's error words. A path given to the service
 * is first normalized and resolved to the spelling found on disk, then handed to an Os function,
 * whose error goes through Translate or TranslateAt. Open wraps the resulting handle in a
 * CWinFile, which shares one file position between its reads, writes and seeks. A directory search
 * is a sorted snapshot owned by the caller's record from FindFirst until FindClose. The service is
 * registered under the empty prefix.
 */
#include "zovm/file/CWinFileService.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "zovm/base/Strings.h"
#include "zovm/file/CMountFS.h"
#include "zovm/os/CriticalSection.h"

namespace {

// ---- Paths ----

// "\" becomes "/" and runs of separators collapse to one.
std::string Normalize(const char* path) {
  // path must not be null; the callers test it first. For example, a\\b//c becomes a/b/c, and a
  // single trailing separator is kept.
  std::string out;
  for (const char* p = path; *p; ++p) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// The entry of directory `dir` ("" for the current one) whose name equals
// `name` but for the case of letters; the bytewise smallest when several do.
bool FindCaseVariant(const std::string& dir, const std::string& name, std::string& found) {
  std::vector<std::string> names;
  if (OsListNames(dir.empty() ? "." : dir.c_str(), names) != 0) return false;
  bool any = false;
  for (const std::string& entry : names) {
    if (StrICmp(entry.c_str(), name.c_str()) != 0) continue;
    // Keeping the smallest match makes the choice independent of the order in which the OS lists
    // names: with both Readme and README present, README is taken.
    if (!any || entry < found) found = entry;
    any = true;
  }
  return any;
}

// The path as it exists on disk: each component that is absent under its exact
// name is replaced by an existing entry equal but for letter case. Components
// after the first one that cannot be found stay as given, so a path to be
// created keeps its spelling below the deepest existing folder.
std::string ResolveCase(const std::string& path) {
  // An exact match wins outright, which also spares the directory listings in the usual case.
  if (path.empty() || OsEntryExists(path.c_str())) return path;
  // For an absolute path the root goes in first and start becomes 1, so the loop sees only the
  // components after it.
  std::string resolved = path[0] == '/' ? "/" : "";
  std::string::size_type start = resolved.size();
  bool searching = true;
  while (start <= path.size()) {
    std::string::size_type end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    // dir is copied before the separator is added, so it is empty for the first component of a
    // relative path and FindCaseVariant then lists the current folder.
    std::string dir = resolved;
    if (!component.empty()) {
      if (!resolved.empty() && resolved.back() != '/') resolved.push_back('/');
      std::string variant;
      if (searching && !IsDotName(component) && !OsEntryExists((resolved + component).c_str())) {
        if (FindCaseVariant(dir, component, variant)) {
          component = variant;
        } else {
          // Nothing below a missing component can exist, so later ones are copied without a
          // lookup. With only Data on disk, data/New/File becomes Data/New/File.
          searching = false;
        }
      }
      resolved += component;
    }
    if (end == path.size()) break;
    // A trailing separator is kept here, since the empty component after it adds nothing.
    if (end + 1 == path.size()) resolved.push_back('/');
    start = end + 1;
  }
  return resolved;
}

std::string Resolve(const char* path) { return ResolveCase(Normalize(path)); }

std::string ParentOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  // A bare name yields an empty parent, meaning the current folder; /a yields the root and a/b
  // yields a.
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- Errors ----

enum class EExistWord { FILEEXIST, ALREADYEXISTS };

// The file error word of an OS failure; `fallback` is the operation's own word.
TErrorId Translate(TOsError err, TErrorId fallback, EExistWord exist = EExistWord::ALREADYEXISTS) {
  // Only EEXIST depends on exist: Open asks for FILEEXIST, while the other operations keep the
  // default ALREADYEXISTS.
  switch (err) {
    case 0: return fallback;  // a failure never reads as success
    case ENOENT: return ERR_FILENOTFOUND;
    case ENOTDIR: return ERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE: return ERR_TOOMANYOPENFILES;
    case EROFS: return ERR_WRITEPROTECTED;
    case ENOSPC:
    case EDQUOT: return ERR_DISKFULL;
    case EEXIST: return exist == EExistWord::FILEEXIST ? ERR_FILEEXIST : ERR_ALREADYEXISTS;
    case EBUSY:
    case ETXTBSY: return ERR_SHARING;
    case ENXIO:
    case ENODEV: return ERR_NOTREADY;
    default: return fallback;
  }
}

// As Translate; a missing entry whose folder is missing too is PATHNOTFOUND.
TErrorId TranslateAt(TOsError err, const std::string& path, TErrorId fallback,
                     EExistWord exist = EExistWord::ALREADYEXISTS) {
  // With saves/slot/a.dat, a missing saves/slot gives PATHNOTFOUND, while a present one leaves
  // FILENOTFOUND for the file. A bare name has no parent to test and also gets FILENOTFOUND.
  if (err == ENOENT) {
    std::string parent = ParentOf(path);
    if (!parent.empty() && !OsEntryExists(parent.c_str())) return ERR_PATHNOTFOUND;
  }
  return Translate(err, fallback, exist);
}

// ---- Directory searches ----

// A listing taken at FindFirst, kept behind the record's private words.
struct TWinSearch {
  std::vector<TOsDirEntry> entries;
  // Index of the entry the next FindNext shows.
  std::size_t next = 0;
};

// Bytewise order of the upper-cased names, as packs store theirs.
bool UpperLess(const TOsDirEntry& a, const TOsDirEntry& b) {
  std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a.name[i]);
    auto cb = static_cast<unsigned char>(b.name[i]);
    // Folding to upper rather than lower case matters for characters between the two alphabets:
    // '_' sorts after every letter, so aab comes before a_b. Only ASCII letters are folded.
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  // Names equal but for case fall back to their exact bytes, so ABC precedes abc and the order
  // does not depend on the listing.
  return a.name < b.name;
}

TWinSearch* SearchOf(const TFindData& find) { return reinterpret_cast<TWinSearch*>(find.state[0]); }

void ShowEntry(TFindData& find, const TOsDirEntry& entry) {
  // NORMAL is given only to a writable file; a read-only file shows READONLY alone, and a
  // read-only folder shows DIRECTORY and READONLY together.
  u32 attributes = entry.isDirectory ? FILE_ATTR_DIRECTORY : (entry.readOnly ? 0u : FILE_ATTR_NORMAL);
  if (entry.readOnly) attributes |= FILE_ATTR_READONLY;
  find.attributes = attributes & 0xFF;
  // The name points into the snapshot, so it is valid only until FindClose deletes that; a caller
  // needing it longer must copy it.
  find.name = entry.name.c_str();
  find.writeTime = entry.modifiedSeconds;
}

// Clears the record but for the caller's name filter.
void ClearRecord(TFindData& find) {
  // The filter is set by the caller before FindFirst and is still needed for the listing, so it
  // has to survive the reset. The search pointer is dropped without being freed, so the search
  // must be closed beforehand.
  const auto wanted = find.wanted;
  const void* context = find.wantedContext;
  find = TFindData{};
  find.wanted = wanted;
  find.wantedContext = context;
}

// 100-nanosecond steps since 1601, the file-time unit.
u64 ToFileTime(i64 seconds, u32 nanoseconds) {
  constexpr i64 EPOCH_DIFFERENCE = 11644473600;  // seconds from 1601 to 1970
  i64 since1601 = seconds + EPOCH_DIFFERENCE;
  // Times before 1601 cannot be expressed in the unsigned result and become 0.
  if (since1601 < 0) return 0;
  // One second is 10000000 steps and 100 nanoseconds is one step, so 1 second and 250 nanoseconds
  // after the 1970 epoch adds 10000002 to the epoch's own value; the remaining 50 nanoseconds are
  // dropped.
  return static_cast<u64>(since1601) * 10000000u + nanoseconds / 100u;
}

// The path of a new directory entry: parent, a separator unless the parent is
// empty or ends with one, then the name.
TErrorId DirectoryPath(const char* parent, const char* name, std::string& path) {
  if (!parent || !name || !*name) return ERR_BADPARAMS;
  if (StrChr(name, '\\') || StrChr(name, ':')) return ERR_BADPARAMS;
  path = parent;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  path += name;
  // Resolving the whole path lets a request for slot1 meet an existing Slot1, so MakeDir reports
  // the existing entry instead of making a second folder differing only in case.
  path = Resolve(path.c_str());
  return nullptr;
}

}  // namespace

// ---- CWinFileService ----

TFilePtr CWinFileService::Open(const char* path, u16 mode, TErrorId* error) {
  if (error) *error = nullptr;
  if (!path) {
    if (error) *error = ERR_BADPARAMS;
    return nullptr;
  }
  EOsCreate create = EOsCreate::EXISTING;
  // FILE_TRUNCATE matters here only together with FILE_CREATE; without FILE_CREATE the file has to
  // exist.
  if (mode & FILE_CREATE) create = (mode & FILE_TRUNCATE) ? EOsCreate::ALWAYS : EOsCreate::NEW;
  // FILE_RANDOM takes precedence when both access hints are set.
  EOsAccessHint hint = (mode & FILE_RANDOM)       ? EOsAccessHint::RANDOM
                       : (mode & FILE_SEQUENTIAL) ? EOsAccessHint::SEQUENTIAL
                                                  : EOsAccessHint::NONE;
  std::string osPath = Resolve(path);
  COsFile file;
  const TOsShare share{(mode & FILE_SHARE_READ) != 0, (mode & FILE_SHARE_WRITE) != 0};
  if (TOsError err = OsOpenFile(osPath.c_str(), mode & FILE_READ, mode & FILE_WRITE, create, hint, file, &share)) {
    // osPath rather than path is examined, so the parent test looks at the folder the OS was
    // really asked for.
    if (error) *error = TranslateAt(err, osPath, ERR_OPENFAIL, EExistWord::FILEEXIST);
    return nullptr;
  }
  return std::make_unique<CWinFile>(static_cast<COsFile&&>(file), mode);
}

int CWinFileService::Exists(const char* path) {
  if (!path) return 0;
  COsFile file;
  // Existence is tested by opening for reading, so an entry that cannot be opened that way counts
  // as absent. The handle lives only in the local file object.
  return OsOpenFile(Resolve(path).c_str(), true, false, EOsCreate::EXISTING, EOsAccessHint::NONE, file) == 0 ? 1 : 0;
}

TErrorId CWinFileService::Delete(const char* path) {
  if (!path) return ERR_BADPARAMS;
  std::string osPath = Resolve(path);
  // A file without its write bit is protected, as the read-only attribute
  // protects it elsewhere: it is not deleted.
  TOsFileInfo info;
  // Links and folders skip this test, and so does a path whose information cannot be read;
  // OsDeleteFile then supplies the error.
  if (OsGetFileInfo(osPath.c_str(), false, info) == 0 && !info.isDirectory && !info.isLink && info.readOnly) {
    return ERR_WRITEPROTECTED;
  }
  if (TOsError err = OsDeleteFile(osPath.c_str())) return TranslateAt(err, osPath, ERR_FILE);
  return nullptr;
}

TErrorId CWinFileService::Rename(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath) return ERR_BADPARAMS;
  std::string from = Resolve(oldPath);
  std::string normalized = Normalize(newPath);
  // The normalized spelling is kept beside the resolved one because resolving replaces the
  // requested letter case with the one on disk.
  std::string to = ResolveCase(normalized);
  if (OsEntryExists(to.c_str())) {
    // Only a change of letter case may name the file itself; anything else
    // that exists under the new name is never replaced.
    if (to != from) return ERR_ALREADYEXISTS;
    // For a change of case, the requested last component is put back under the resolved parent.
    // Renaming Data.txt to DATA.TXT first resolves both to Data.txt, then sets the target to
    // DATA.TXT; if the spelling is already the same there is nothing to do.
    std::string::size_type slash = normalized.rfind('/');
    std::string last = slash == std::string::npos ? normalized : normalized.substr(slash + 1);
    std::string parent = ParentOf(to);
    to = parent.empty() ? last : (parent == "/" ? "/" + last : parent + "/" + last);
    if (to == from) return nullptr;
  }
  if (TOsError err = OsRenameNoReplace(from.c_str(), to.c_str())) {
    // ENOENT can concern either side. If the source is gone the error is judged by its path,
    // otherwise by the target's, whose folder may be missing.
    if (err == ENOENT && !OsEntryExists(from.c_str())) return TranslateAt(err, from, ERR_FILE);
    return TranslateAt(err, to, ERR_FILE);
  }
  return nullptr;
}

TErrorId CWinFileService::MakeDir(const char* parent, const char* name) {
  std::string path;
  if (TErrorId err = DirectoryPath(parent, name, path)) return err;
  if (TOsError err = OsMakeDirectory(path.c_str())) return TranslateAt(err, path, ERR_FILE);
  return nullptr;
}

TErrorId CWinFileService::RemoveDir(const char* parent, const char* name) {
  std::string path;
  if (TErrorId err = DirectoryPath(parent, name, path)) return err;
  if (TOsError err = OsRemoveDirectory(path.c_str())) return TranslateAt(err, path, ERR_FILE);
  return nullptr;
}

TErrorId CWinFileService::FindFirst(TFindData& find, const char* directory) {
  if (!directory) return ERR_BADPARAMS;
  // Clearing first means a failed FindFirst leaves no search behind, and a following FindNext or
  // FindClose answers BADPARAMS.
  ClearRecord(find);
  std::string dir = Normalize(directory);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // An empty directory string means the current folder. The root keeps its only slash, because the
  // loop above stops at one character.
  dir = dir.empty() ? std::string(".") : ResolveCase(dir);
  std::vector<TOsDirEntry> entries;
  if (TOsError err = OsListDirectory(dir.c_str(), entries, find.wanted, find.wantedContext)) {
    // A folder that is missing (or is a file) is a path that does not exist.
    return err == ENOENT || err == ENOTDIR ? ERR_PATHNOTFOUND : Translate(err, ERR_FILE);
  }
  // No search is allocated for an empty result, so FindClose is needed only after success.
  if (entries.empty()) return ERR_NOMOREFILES;
  std::sort(entries.begin(), entries.end(), UpperLess);
  // The snapshot starts with next at 1 because entry 0 is shown right below. Entries created or
  // deleted afterwards do not affect the search.
  auto* search = new TWinSearch{static_cast<std::vector<TOsDirEntry>&&>(entries), 1};
  find.service = this;
  find.state[0] = reinterpret_cast<uintptr_t>(search);
  ShowEntry(find, search->entries[0]);
  return nullptr;
}

TErrorId CWinFileService::FindNext(TFindData& find) {
  TWinSearch* search = SearchOf(find);
  if (!search) return ERR_BADPARAMS;
  // Running out leaves the search allocated and the record showing the last entry; FindClose must
  // still be called.
  if (search->next >= search->entries.size()) return ERR_NOMOREFILES;
  ShowEntry(find, search->entries[search->next++]);
  return nullptr;
}

TErrorId CWinFileService::FindClose(TFindData& find) {
  TWinSearch* search = SearchOf(find);
  if (!search) return ERR_BADPARAMS;
  delete search;
  // Clearing the pointer after the delete makes a second FindClose answer BADPARAMS instead of
  // freeing the search twice.
  ClearRecord(find);
  return nullptr;
}

TErrorId CWinFileService::SetInfo(const char* path, u32 id, uintptr_t value) {
  if (!path) return ERR_BADPARAMS;
  // Other ids go to the base class with the path as given, not the resolved one.
  if (id != FILE_INFO_ATTRIBUTES) return CFileService::SetInfo(path, id, value);
  std::string osPath = Resolve(path);
  // Only the read-only bit is used: set, it removes write permission; clear, it grants it. Other
  // attribute bits have no effect.
  if (TOsError err = OsSetWritable(osPath.c_str(), (value & FILE_ATTR_READONLY) == 0)) {
    return TranslateAt(err, osPath, ERR_FILE);
  }
  return nullptr;
}

TErrorId CWinFileService::GetInfo(const char* path, u32 id, void* out) {
  if (!path || !out) return ERR_BADPARAMS;
  std::string osPath = Resolve(path);
  if (id == FILE_INFO_FULL_PATH) {
    std::string full;
    if (OsRealPath(osPath.c_str(), full) != 0) {
      // Like the platform's full-path query, a path that does not exist yet
      // is still completed from the current folder.
      full = osPath;
      std::string cwd;
      if (full.empty() || full[0] != '/') {
        if (OsCurrentDirectory(cwd) != 0) return ERR_UNKNOWN;
        full = full.empty() ? cwd : cwd + "/" + full;
      }
    }
    constexpr std::size_t BUFFER_SIZE = 256;
    // out must have room for 256 bytes. A path of 255 characters just fits with its terminator; a
    // longer one is refused rather than cut.
    if (full.size() >= BUFFER_SIZE) return ERR_UNKNOWN;
    MemCopy(out, full.c_str(), static_cast<u32>(full.size() + 1));
    return nullptr;
  }
  if (id == FILE_INFO_CREATION_TIME) {
    COsFile file;
    // This open serves only as a test, so an entry that cannot be opened for reading gives
    // NOTFOUND, while a failing information query gives UNKNOWN.
    if (OsOpenFile(osPath.c_str(), true, false, EOsCreate::EXISTING, EOsAccessHint::NONE, file) != 0) {
      return ERR_NOTFOUND;
    }
    TOsFileInfo info;
    if (OsGetFileInfo(osPath.c_str(), true, info) != 0) return ERR_UNKNOWN;
    u64 time = ToFileTime(info.createdSeconds, info.createdNanoseconds);
    // out receives the 8 bytes of a u64 file time.
    MemCopy(out, &time, sizeof(time));
    return nullptr;
  }
  return ERR_NOTIMPLEMENTED;
}

// ---- CWinFile ----

CWinFile::CWinFile(COsFile newFile, u16 mode) : file(static_cast<COsFile&&>(newFile)) {
  openMode = mode;
  openFlag = 1;
}

TErrorId CWinFile::Read(void* buffer, u32 length, u32* done) {
  u32 count = 0;
  TOsError err = file.Read(buffer, length, count);
  // The count is stored before the error is examined, so the caller learns how much arrived even
  // on failure or EOF.
  if (done) *done = count;
  if (err) return Translate(err, ERR_READFAIL);
  // A short read is EOF even when some bytes arrived: asking for 100 with 40 left sets *done to 40
  // and returns ERR_EOF.
  return count < length ? ERR_EOF : nullptr;
}

TErrorId CWinFile::ReadAt(void* buffer, u32 position, u32 length, u32* done) {
  // The seek and the read use the file's single position, so the lock keeps another ReadAt or
  // WriteAt from moving it in between. Plain Read, Write and Seek do not take this lock. The
  // position is not restored afterwards.
  CCriticalSectionLock lock(g_MemoryLock);
  u64 at = 0;
  if (TOsError err = file.Seek(position, 0, at)) {
    if (done) *done = 0;
    return Translate(err, ERR_SEEKFAIL);
  }
  return Read(buffer, length, done);
}

TErrorId CWinFile::Write(const void* buffer, u32 length, u32* done) {
  u32 count = 0;
  TOsError err = file.Write(buffer, length, count);
  if (done) *done = count;
  // Unlike Read, the count is not compared with length; a caller that needs every byte written
  // should check *done.
  return err ? Translate(err, ERR_WRITEFAIL) : nullptr;
}

TErrorId CWinFile::WriteAt(const void* buffer, u32 position, u32 length, u32* done) {
  // Held across seek and write for the same reason as in ReadAt.
  CCriticalSectionLock lock(g_MemoryLock);
  u64 at = 0;
  if (TOsError err = file.Seek(position, 0, at)) {
    if (done) *done = 0;
    return Translate(err, ERR_SEEKFAIL);
  }
  return Write(buffer, length, done);
}

TErrorId CWinFile::Seek(i32 offset, u16 origin) {
  if (origin > SEEK_FROM_END) return ERR_SEEKFAIL;
  u64 before = 0;
  // The current position is saved first so that a seek landing too far can be undone below.
  if (TOsError err = file.Seek(0, 1, before)) return Translate(err, ERR_SEEKFAIL);
  u64 after = 0;
  if (TOsError err = file.Seek(offset, origin, after)) return Translate(err, ERR_SEEKFAIL);
  // Positions are 32-bit: one that cannot be told back is refused.
  if (after > 0xFFFFFFFEu) {
    (void)file.Seek(static_cast<i64>(before), 0, after);
    return ERR_SEEKFAIL;
  }
  return nullptr;
}

u32 CWinFile::GetSize() {
  u64 size = 0;
  // A failed query also yields 0, so the result alone does not tell an error from an empty file.
  return file.GetSize(size) == 0 ? static_cast<u32>(size) : 0;
}

u32 CWinFile::GetPosition() {
  u64 position = 0;
  return file.Seek(0, 1, position) == 0 ? static_cast<u32>(position) : 0;
}

TErrorId CWinFile::Flush() {
  TOsError err = file.Sync();
  return err ? Translate(err, ERR_FLUSHFAIL) : nullptr;
}

TErrorId CWinFile::Truncate() {
  u64 position = 0;
  // The cut is made at the current position, so callers seek to the wanted length first.
  if (TOsError err = file.Seek(0, 1, position)) return Translate(err, ERR_TRUNCFAIL);
  TOsError err = file.TruncateAt(position);
  return err ? Translate(err, ERR_TRUNCFAIL) : nullptr;
}

TErrorId CWinFile::GetProperty(u32 id, void* value, u32 unused) {
  (void)unused;
  if (id != FILE_PROP_OS_HANDLE) return ERR_UNKNOWNPID;
  if (!value) return ERR_BADPARAMS;
  int fd = file.Descriptor();
  // value must have room for an int.
  MemCopy(value, &fd, sizeof(fd));
  return nullptr;
}

// ---- Registration and file dates ----

TErrorId RegisterWinFileService() {
  auto* service = new CWinFileService();
  if (TErrorId err = RegisterFileService("", service)) {
    // A refused registration leaves the service with this function, which must free it.
    delete service;
    return err;
  }
  return nullptr;
}

TErrorId UnregisterWinFileService() {
  // The service must no longer be in use by mounts that forward to it, such as a CTransFS, which
  // keeps only a plain pointer.
  delete UnregisterFileService("");
  return nullptr;
}

TErrorId FileGetModifiedTime(const char* osPath, TSystemTime* time) {
  if (!osPath || !time) return ERR_UNKNOWN;
  TOsFileInfo info;
  if (OsGetFileInfo(Resolve(osPath).c_str(), true, info) != 0) return ERR_UNKNOWN;
  // A timestamp of exactly zero counts as not known. On each failure path *time is left untouched.
  if (info.modifiedSeconds == 0 && info.modifiedNanoseconds == 0) return ERR_UNKNOWN;
  TOsCalendarTime local;
  // The calendar fields are in local time, unlike the file time GetInfo builds.
  if (OsLocalTime(info.modifiedSeconds, local) != 0) return ERR_UNKNOWN;
  time->year = static_cast<u16>(local.year);
  time->month = static_cast<u16>(local.month);
  time->dayOfWeek = static_cast<u16>(local.dayOfWeek);
  time->day = static_cast<u16>(local.day);
  time->hour = static_cast<u16>(local.hour);
  time->minute = static_cast<u16>(local.minute);
  time->second = static_cast<u16>(local.second);
  // The fraction is cut, not rounded: 999999999 nanoseconds gives 999, so the value never reaches
  // 1000.
  time->milliseconds = static_cast<u16>(info.modifiedNanoseconds / 1000000u);
  return nullptr;
}
