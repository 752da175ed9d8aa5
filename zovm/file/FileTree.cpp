/*
 * Copies, deletes, tests and walks folder trees by listing folders through FileFindFirst,
 * FileFindNext and FileFindClose. The copy and delete routines recurse: each level holds its own
 * search open while it works on a subfolder, joins folder and entry name into the next path, and
 * hands the first reported error up to the caller. The walker does the same descent without
 * recursion, with one find record per level and one path string that is cut back and extended as
 * it moves. Small helpers for wildcards and decimal numbers complete it.
 */
#include "zovm/file/FileTree.h"

#include <new>
#include <vector>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/SafeFormat.h"
#include "zovm/base/Strings.h"

namespace {

constexpr u32 TREE_PATH_LIMIT = 1022;
constexpr u32 TREE_CHUNK = 0x100000;

// Closes a search when it goes out of scope.
class TSearch {
 public:
  ~TSearch() {
    if (open) (void)FileFindClose(find);
  }
  // The flag is set before the call, so the destructor also closes a search whose first lookup
  // failed.
  TErrorId First(const char* directory) {
    open = true;
    return FileFindFirst(find, directory);
  }
  TFindData find;

 private:
  bool open = false;
};

// Splits for calls that take parent and name apart: "a/b/c" gives "a/b" and "c", while "maps"
// gives an empty parent and "maps".
void SplitLast(const std::string& path, std::string& parent, std::string& name) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) {
    parent.clear();
    name = path;
  } else {
    parent = path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// Folds ASCII letters only; other bytes, including those of UTF-8 sequences, come back unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a listed file is copied: its resolved path must stay inside the
// resolved root (services that cannot resolve paths have no links to follow)
// and name a file. Links are listed as files: one to a folder of the tree
// would be copied again where the walk reaches that folder.
bool IsCopiedFile(const std::string& entry, const char* resolvedRoot) {
  if (!resolvedRoot[0]) return true;
  char full[256] = {};
  if (FileGetInfo(entry.c_str(), FILE_INFO_FULL_PATH, full)) return false;
  const u32 n = StrLength(resolvedRoot);
  // The slash test after the prefix keeps siblings out: with root "/d/map", "/d/map/x" passes but
  // "/d/maps/x" does not.
  if (MemCompare(full, resolvedRoot, n) != 0 || full[n] != '/') return false;
  return !DirExists(full);
}

TErrorId CopyLevel(const std::string& sourceDir, const std::string& targetDir, bool recursive,
                   const char* resolvedRoot) {
  const std::string folder = sourceDir.empty() || sourceDir.back() == '/' ? sourceDir : sourceDir + "/";
  TSearch search;
  // A listing that cannot start counts as an empty folder, not as an error.
  if (search.First(folder.c_str())) return nullptr;
  do {
    const std::string name = search.find.name;
    if (folder.size() + name.size() + 1 > TREE_PATH_LIMIT) return ERR_BUFFERTOOSMALL;
    const std::string sourcePath = folder + name;
    const std::string targetPath = targetDir + "/" + name;
    if (search.find.attributes & FILE_ATTR_DIRECTORY) {
      // In a do-while loop, continue jumps to the condition, so the search still advances to the
      // next entry.
      if (!recursive) continue;
      (void)FileMakeDir(targetDir.c_str(), name.c_str());
      if (TErrorId err = CopyLevel(sourcePath, targetPath, recursive, resolvedRoot)) return err;
      continue;
    }
    if (!IsCopiedFile(sourcePath, resolvedRoot)) continue;
    if (TErrorId err = FileCopy(sourcePath.c_str(), targetPath.c_str(), TREE_CHUNK)) return err;
  } while (!FileFindNext(search.find));
  return nullptr;
}

}  // namespace

TErrorId FileCopy(const char* source, const char* target, u32 largestChunk) {
  TErrorId err = nullptr;
  TFilePtr in = FileOpen(source, FILE_MODE_READ_SHARED, &err);
  if (err || !in) return err ? err : ERR_OPENFAIL;
  // The source is opened first, so a missing source leaves the target untouched. The target is
  // created before the size is looked at, so an empty source still gives an empty file.
  TFilePtr out = FileOpen(target, FILE_MODE_CREATE_ALWAYS, &err);
  if (err || !out) return err ? err : ERR_OPENFAIL;
  u32 remaining = in->GetSize();
  if (remaining == 0) return nullptr;
  // A largestChunk of 0 means one buffer for the whole file. With 0x280000 bytes and a chunk of
  // 0x100000, the loop moves 0x100000, 0x100000 and then 0x80000.
  const u32 chunk = largestChunk && largestChunk < remaining ? largestChunk : remaining;
  TPoolBlock buffer(chunk);
  if (!buffer.As<u8>()) return ERR_ALLOCFAIL;
  while (remaining > 0) {
    const u32 n = remaining < chunk ? remaining : chunk;
    if ((err = in->Read(buffer.As<u8>(), n, nullptr))) return err;
    if ((err = out->Write(buffer.As<u8>(), n, nullptr))) return err;
    remaining -= n;
  }
  return nullptr;
}

TErrorId CopyTree(const char* source, const char* target, bool recursive) {
  std::string parent, name;
  SplitLast(target, parent, name);
  if (TErrorId err = FileMakeDir(parent.c_str(), name.c_str())) return err;
  if (StrLength(source) >= TREE_PATH_LIMIT + 1) return ERR_BUFFERTOOSMALL;
  // Links are listed as files; one that leads out of the source is left out.
  char resolvedRoot[256] = {};
  if (FileGetInfo(source, FILE_INFO_FULL_PATH, resolvedRoot)) resolvedRoot[0] = 0;
  return CopyLevel(source, target, recursive, resolvedRoot);
}

TErrorId DeleteTree(const char* directory, bool removeItself, bool recursive) {
  if (StrLength(directory) > TREE_PATH_LIMIT) return ERR_BUFFERTOOSMALL;
  const std::string dir = directory;
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  {
    TSearch search;
    if (!search.First(folder.c_str())) {
      do {
        const std::string name = search.find.name;
        if (folder.size() + name.size() + 1 > TREE_PATH_LIMIT) return ERR_BUFFERTOOSMALL;
        const std::string path = folder + name;
        TErrorId err = nullptr;
        if (search.find.attributes & FILE_ATTR_DIRECTORY) {
          if (recursive) err = DeleteTree(path.c_str(), true, true);
        } else {
          err = FileDelete(path.c_str());
        }
        // The first failure stops the deletion; entries already deleted stay deleted.
        if (err) return err;
      } while (!FileFindNext(search.find));
    }
  }
  if (!removeItself) return nullptr;
  std::string parent, name;
  SplitLast(dir, parent, name);
  return FileRemoveDir(parent.c_str(), name.c_str());
}

// Finds the folder by listing its parent and comparing names without case: "maps/sub/" lists
// "maps/" and looks for a folder entry "sub".
int DirExists(const char* path) {
  std::string text = path ? path : "";
  if (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return 1;
  const std::string::size_type slash = text.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.size() > 127) name.resize(127);
  TSearch search;
  if (search.First(parent.c_str())) return 0;
  do {
    // The length test is needed besides the comparison, since both names must end at the same
    // place.
    if ((search.find.attributes & FILE_ATTR_DIRECTORY) && StrNICmp(search.find.name, name.c_str(), 128) == 0 &&
        StrLength(search.find.name) == name.size()) {
      return 1;
    }
  } while (!FileFindNext(search.find));
  return 0;
}

int WildcardMatch(const char* name, const char* pattern) {
  const u32 nameLength = StrLength(name);
  const u32 patternLength = StrLength(pattern);
  // state[p][n]: pattern from p matches name from n; filled backwards.
  const u32 width = nameLength + 1;
  std::vector<u8> state(static_cast<size_t>(patternLength + 1) * width, 0);
  auto at = [&](u32 p, u32 n) -> u8& { return state[static_cast<size_t>(p) * width + n]; };
  // An exhausted pattern matches only an exhausted name. Each earlier pattern row reads just the
  // row after it, hence the backward fill.
  at(patternLength, nameLength) = 1;
  for (u32 p = patternLength; p-- > 0;) {
    const char c = pattern[p];
    for (u32 n = 0; n <= nameLength; ++n) {
      u8 result = 0;
      if (c == '*') {
        if (p + 1 == patternLength) {
          result = 1;
        } else {
          // Tries each non-empty rest of the name. For "*.*" and "a.b", the row of "." is 1 at n =
          // 1, so the first star succeeds with k = 1; "a**" fails on "a" because the first star
          // finds no rest left.
          for (u32 k = n; k < nameLength && !result; ++k) result = at(p + 1, k);
        }
      } else if (n < nameLength && (c == '?' || Lower(c) == Lower(name[n]))) {
        result = at(p + 1, n + 1);
      }
      at(p, n) = result;
    }
  }
  return at(0, 0);
}

char* IntToStr(i32 value, char* buffer) {
  // The longest text, "-2147483648", has 11 characters and fills 12 bytes with its terminator.
  SafeFormat(buffer, 12, "%d", static_cast<int>(value));
  return buffer;
}

i32 StrToInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  i64 value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Growth stops once value passes 2147483648, so the i64 cannot overflow however many digits
    // follow. "99999999999" stops at 9999999999 and is clamped; "-2147483648" gets through
    // exactly.
    if (value <= 0x80000000ll) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (value < -0x7FFFFFFFll - 1) return static_cast<i32>(-0x7FFFFFFFll - 1);
  return static_cast<i32>(value);
}

// ---- CDirWalker ----

CDirWalker::CDirWalker(const char* root, const char* newPattern, bool newIncludeDirectories, i16 newDepthLimit)
    : depthLimit(newDepthLimit < 0 ? 0 : newDepthLimit), includeDirectories(newIncludeDirectories) {
  Utf8CopyTruncated(pattern, newPattern ? newPattern : "", sizeof(pattern));
  // One record for the root level plus one for each level below it that may be entered.
  const u32 count = static_cast<u32>(depthLimit) + 1;
  void* block = GetDefaultPtrPool()->Alloc(count * static_cast<u32>(sizeof(TFindData)));
  if (!block) {
    error = ERR_NOTENOUGHMEM;
    done = true;
    return;
  }
  records = static_cast<TFindData*>(block);
  for (u32 i = 0; i < count; ++i) new (&records[i]) TFindData();
  path = root ? root : "";
  if (!path.empty() && path.back() != '/') path += '/';
  if (path.size() >= WALKER_PATH_SIZE) {
    error = ERR_BUFFERTOOSMALL;
    done = true;
    return;
  }
  // directoryLength is the length of the current folder's path with its final slash; Show cuts the
  // path there before adding a name.
  directoryLength = rootLength = static_cast<u32>(path.size());
  error = FileFindFirst(records[0], path.c_str());
  if (error) {
    done = true;
    return;
  }
  current = &records[0];
  Show();
}

CDirWalker::~CDirWalker() {
  if (!records) return;
  // When done is set, no search is left to close. After an error in Next or Show it is still
  // unset, so the levels from the root to the current one are closed here.
  if (!done) {
    for (i16 i = 0; i <= level; ++i) (void)FileFindClose(records[i]);
  }
  GetDefaultPtrPool()->Free(records);
}

void CDirWalker::Show() {
  path.resize(directoryLength);
  path += current->name;
  if (path.size() >= WALKER_PATH_SIZE) {
    error = ERR_BUFFERTOOSMALL;
    matched = false;
    return;
  }
  // Folders are judged by the flag alone and files by the pattern. An unmatched entry is still
  // visited, and an unmatched folder is still entered.
  matched = (current->attributes & FILE_ATTR_DIRECTORY) ? includeDirectories : WildcardMatch(current->name, pattern);
}

int CDirWalker::Next() {
  if (error || done) return 0;
  matched = false;
  TErrorId result = nullptr;
  // A folder is shown before its content: this call descends into the entry that the previous one
  // showed, unless the depth limit is reached.
  if ((current->attributes & FILE_ATTR_DIRECTORY) && level < depthLimit) {
    directoryLength = static_cast<u32>(path.size()) + 1;
    path += '/';
    ++level;
    result = FileFindFirst(records[level], path.c_str());
  } else {
    result = FileFindNext(records[level]);
  }
  // Climbs as many levels as have ended; an empty folder ends at once and is left in the same
  // call.
  while (IsEnd(result)) {
    (void)FileFindClose(records[level]);
    if (level == 0) {
      error = nullptr;
      done = true;
      current = nullptr;
      return 0;
    }
    --level;
    if (level == 0) {
      directoryLength = rootLength;
    } else {
      // Starts before the final slash to find the one ahead of it: "maps/a/b/" has length 9, the
      // search from index 7 finds 6, and the length becomes 7 for "maps/a/".
      const std::string::size_type slash = path.rfind('/', directoryLength - 2);
      directoryLength = static_cast<u32>(slash) + 1;
    }
    path.resize(directoryLength);
    result = FileFindNext(records[level]);
  }
  if (result) {
    error = result;
    return 0;
  }
  current = &records[level];
  Show();
  return error ? 0 : 1;
}
