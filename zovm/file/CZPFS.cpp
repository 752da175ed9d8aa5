/*
 * Keeps a tree of files and folders inside a handle pool, where a folder is a block of packed
 * entries and an open file is a cursor over one handle. Paths are split into components, and
 * Lookup walks them from the root or from a cached folder, reading folder data through ReadFolder
 * and FindInDirectory. Changes go through AddEntry and RemoveEntry, which first drop the folder
 * from the cache, because a cached folder is held locked in the pool. Open files are chained from
 * the file system so that Open can apply the share rules and Delete can refuse a file in use. The
 * file system owns the pool, and its destructor deletes it last.
 */
#include "zovm/file/CZPFS.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/LittleEndian.h"

namespace {

using little_endian::GetU16;
using little_endian::GetU32;
using little_endian::PutU16;
using little_endian::PutU32;


bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Only ASCII a to z are folded; other bytes, such as those of UTF-8 sequences, must match exactly.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const char* a, const char* b, u32 length) {
  for (u32 i = 0; i < length; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Paths compare case-insensitively, either separator matching the other.
bool SamePath(const char* a, const char* b, u32 length) {
  for (u32 i = 0; i < length; ++i) {
    if (Upper(a[i]) != Upper(b[i]) && !(IsSeparator(a[i]) && IsSeparator(b[i]))) return false;
  }
  return true;
}

// The non-empty components of a path.
std::vector<std::string> Components(const char* path) {
  std::vector<std::string> parts;
  std::string current;
  for (const char* p = path; *p; ++p) {
    if (IsSeparator(*p)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool HasTrailingSeparator(const char* path) {
  const size_t length = std::strlen(path);
  return length > 0 && IsSeparator(path[length - 1]);
}

// The parent's path (everything before the last component) and the last
// component of a path.
void SplitLast(const char* path, std::string& parent, std::string& last) {
  // Rebuilds the parent from its components, so doubled and mixed separators vanish: "a\b//c"
  // gives parent "a/b" and last "c". A single component gives an empty parent, which Lookup
  // resolves to the root; a path of separators alone gives two empty strings.
  std::vector<std::string> parts = Components(path);
  parent.clear();
  last = parts.empty() ? "" : parts.back();
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent += (i ? "/" : "") + parts[i];
}

// Walks the entries of folder data; false when an entry does not fit.
template <class Visit>
bool ForEachEntry(const std::string& data, Visit visit) {
  const u8* bytes = reinterpret_cast<const u8*>(data.data());
  const u32 size = static_cast<u32>(data.size());
  u32 at = 0;
  // The visitor gets the entry's offset, handle, flags, name and name length, and returns true to
  // stop early; entries after that point are not checked. The name has no terminator, so its
  // length must be used.
  while (at < size) {
    if (size - at < CZPFS::ENTRY_HEAD) return false;
    const u16 length = GetU16(bytes + at + 6);
    // Comparing with what is left, rather than adding to the offset, cannot overflow. With 22
    // bytes and an entry at 13, 9 bytes are left and 1 after the head, so a name of length 1 fits
    // and one of length 2 is rejected.
    if (size - at - CZPFS::ENTRY_HEAD < length) return false;
    if (visit(at, GetU32(bytes + at), GetU16(bytes + at + 4), data.data() + at + CZPFS::ENTRY_HEAD, length)) {
      return true;
    }
    at += CZPFS::ENTRY_HEAD + length;
  }
  return true;
}

}  // namespace

// ---- CZPFile ----

CZPFile::CZPFile(CHandlePool* owner, TPoolHandle file, u16 mode) : pool(owner), handle(file) {
  openMode = mode;
  openFlag = 1;
  // The size is taken from the pool once; from here on Write and Truncate keep it up to date.
  size = pool && handle ? pool->GetSize(handle) : 0;
}

TErrorId CZPFile::Read(void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  if (!handle) return ERR_WHATAMESS;
  // Nothing asked is nothing read, wherever the position stands (as on disk).
  if (length == 0) return nullptr;
  // With a count, the request is cut to what is left: at position 8 of 10, asking for 5 reads 2.
  // Without a count the caller could not learn of a short read, so the request is met in full or
  // fails before the buffer is touched.
  if (done) {
    if (position >= size) return nullptr;
    length = std::min(length, size - position);
  } else if (position >= size || length > size - position) {
    return ERR_UNKNOWN;
  }
  if (TErrorId err = pool->ReadData(handle, buffer, position, length)) return err;
  position += length;
  if (done) *done = length;
  return nullptr;
}

TErrorId CZPFile::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  if (!handle) return ERR_WHATAMESS;
  if (length == 0) return nullptr;
  // The sum is made in 64 bits because position can be as high as 0xFFFFFFFF; in 32 bits it would
  // wrap and look like a write inside the file.
  const u64 end = u64{position} + length;
  if (end > 0xFFFFFFFFu) return ERR_WRITEFAIL;
  if (end > size) {
    const u32 oldSize = size;
    const TPoolHandle grown = pool->Realloc(handle, static_cast<u32>(end));
    if (!grown) return pool->GetLastError() ? pool->GetLastError() : ERR_WRITEFAIL;
    // The handle returned by Realloc replaces the old one for all later calls.
    handle = grown;
    size = pool->GetSize(handle);
    // Reused storage may hold old bytes: the gap before the write is zeros.
    if (position > oldSize) {
      std::vector<u8> zeros(position - oldSize, 0);
      if (TErrorId err = pool->WriteData(handle, zeros.data(), oldSize, position - oldSize)) return err;
    }
  }
  if (TErrorId err = pool->WriteData(handle, buffer, position, length)) return err;
  position += length;
  if (done) *done = length;
  return nullptr;
}

TErrorId CZPFile::Seek(i32 offset, u16 origin) {
  // Worked out in 64 bits so that a negative offset can go below zero and then be clamped: offset
  // -20 at position 5 gives 0. An unknown origin leaves the position where it was. A target past
  // the end is allowed, and the file grows only when something is written there.
  i64 target = position;
  if (origin == SEEK_FROM_START) target = offset;
  if (origin == SEEK_FROM_CURRENT) target = i64{position} + offset;
  if (origin == SEEK_FROM_END) target = i64{size} + offset;
  position = static_cast<u32>(std::clamp<i64>(target, 0, 0xFFFFFFFF));
  return nullptr;
}

TErrorId CZPFile::Flush() { return pool ? pool->Flush() : nullptr; }

TErrorId CZPFile::Truncate() {
  if (!handle) return ERR_WHATAMESS;
  const TPoolHandle resized = pool->Realloc(handle, position);
  if (!resized) return ERR_UNKNOWN;
  handle = resized;
  size = position;
  return nullptr;
}

CZPFSFile::CZPFSFile(CZPFS* fileSystem, CHandlePool* handlePool, TPoolHandle file, u16 mode)
    : CZPFile(handlePool, file, mode), owner(fileSystem) {}

// The owner is null if the file system was destroyed first, and then there is no list to leave.
CZPFSFile::~CZPFSFile() {
  if (owner) owner->Unlink(this);
}

// ---- CZPFS ----

CZPFS::CZPFS(CHandlePool* handlePool) : pool(handlePool) {
  root = pool->GetRoot();
  // A root value of 0 marks a pool that holds no tree yet. Storing the new handle as the pool's
  // root is what lets a later CZPFS on the same pool find the tree.
  if (root == 0) {
    root = pool->Alloc(0);
    pool->SetRoot(root);
  }
}

CZPFS::~CZPFS() {
  // Files may outlive the file system, so their back pointers are cleared to keep their
  // destructors from calling Unlink on a destroyed object. The cached folders are unlocked while
  // the pool still exists.
  for (CZPFSFile* file = openFiles; file; file = file->next) file->owner = nullptr;
  DropCached(0);
  delete pool;
}

void CZPFS::Unlink(CZPFSFile* file) {
  // Walks the links rather than the files, so the head of the list and a file in the middle are
  // removed by the same assignment.
  for (CZPFSFile** link = &openFiles; *link; link = &(*link)->next) {
    if (*link == file) {
      *link = file->next;
      return;
    }
  }
}

bool CZPFS::IsOpen(TPoolHandle handle) const {
  for (CZPFSFile* file = openFiles; file; file = file->next) {
    if (file->GetHandle() == handle) return true;
  }
  return false;
}

TErrorId CZPFS::ReadFolder(TPoolHandle folder, std::string& data) {
  data.clear();
  const u32 size = pool->GetSize(folder);
  // Size 0 can mean an empty folder or a failed query, and the pool's last error tells them apart:
  // null means the folder is simply empty.
  if (size == 0) return pool->GetLastError();
  data.resize(size);
  return pool->ReadData(folder, data.data(), 0, size);
}

TErrorId CZPFS::FindInDirectory(TPoolHandle folder, const std::string& name, TEntry& entry, u32& offset) {
  std::string data;
  if (TErrorId err = ReadFolder(folder, data)) return err;
  bool found = false;
  const bool whole = ForEachEntry(data, [&](u32 at, u32 handle, u16 flags, const char* text, u16 length) {
    if (length != name.size() || !SameName(text, name.data(), length)) return false;
    // Only the folder bit is taken from the stored flags, so ENTRY_ROOT can come only from the
    // entry Lookup makes up itself. Rename relies on this to recognise the root.
    entry = TEntry{handle, static_cast<u16>(flags & ENTRY_FOLDER), std::string(text, length)};
    offset = at;
    found = true;
    return true;
  });
  if (found) return nullptr;
  // A name that was not found counts as missing only if the folder could be walked to its end;
  // damaged data gives ERR_INVALIDFORMAT instead, so AddEntry does not append to it.
  return whole ? ERR_NOTFOUND : ERR_INVALIDFORMAT;
}

TErrorId CZPFS::Lookup(const char* path, TEntry& entry, TPoolHandle& folder, u32& offset) {
  if (!path) return ERR_BADPARAMS;
  // The walk starts with the root as the current entry. A path without components, such as "" or
  // "/", therefore succeeds with the root, folder 0 and offset 0.
  entry = TEntry{root, ENTRY_FOLDER | ENTRY_ROOT, ""};
  folder = 0;
  offset = 0;
  const char* rest = IsSeparator(*path) ? path + 1 : path;
  // The longest cached folder path that the path continues below.
  const size_t length = std::strlen(rest);
  TCacheEntry* start = nullptr;
  for (TCacheEntry& cached : cache) {
    const size_t cachedLength = cached.path.size();
    // The path must go on past the cached folder by a separator and at least one more character.
    // For "data/maps/a.txt" and cached "data/maps", position 9 is the separator and the walk
    // resumes at "a.txt".
    if (!cached.folder || cachedLength == 0 || cachedLength + 1 >= length) continue;
    if (!IsSeparator(rest[cachedLength]) || !SamePath(rest, cached.path.data(), static_cast<u32>(cachedLength))) continue;
    // If only separators follow, the path names the cached folder itself. The cache does not
    // record that folder's holder or offset, so such a path has to be walked from further up.
    if (Components(rest + cachedLength).empty()) continue;
    if (!start || cachedLength > start->path.size()) start = &cached;
  }
  const char* walk = rest;
  if (start) {
    ++start->uses;
    entry = TEntry{start->folder, ENTRY_FOLDER, ""};
    walk = rest + start->path.size() + 1;
  }
  for (const std::string& component : Components(walk)) {
    // A component that is not the last one must be a folder; walking below a file gives
    // ERR_UNKNOWN, not ERR_NOTFOUND, so Open does not try to create anything there.
    if (!(entry.flags & ENTRY_FOLDER)) return ERR_UNKNOWN;
    const TPoolHandle holder = entry.handle;
    TEntry found;
    if (TErrorId err = FindInDirectory(holder, component, found, offset)) return err;
    entry = found;
    folder = holder;
  }
  // Offer the folder holding the entry, named by the path before its last
  // component.
  size_t end = length;
  while (end > 0 && IsSeparator(rest[end - 1])) --end;
  while (end > 0 && !IsSeparator(rest[end - 1])) --end;
  while (end > 0 && IsSeparator(rest[end - 1])) --end;
  // Example: "data/maps/a.txt" is cut back to 10 characters by its last component and to 9 by the
  // separator, which names "data/maps". An entry directly in the root leaves 0, so the root is not
  // cached.
  if (end > 0) CacheDirectory(folder, rest, static_cast<u32>(end));
  return nullptr;
}

void CZPFS::CacheDirectory(TPoolHandle folder, const char* path, u32 length) {
  // Empty folders are not cached, which also means that RemoveDir, accepting only empty folders,
  // does not free a folder the cache holds locked.
  if (folder == 0 || length >= CACHE_PATH || pool->GetSize(folder) == 0) return;
  TCacheEntry* victim = &cache[0];
  bool cached = false;
  for (TCacheEntry& entry : cache) {
    // An empty slot is preferred as the victim, otherwise the least used one. Once the victim is
    // empty the search stops moving.
    if (victim->folder && (!entry.folder || entry.uses < victim->uses)) victim = &entry;
    // Ages the use counts so that a folder popular long ago can still be replaced. With
    // CACHE_ENTRIES at 1, a count of 5 drops to 4.
    if (entry.uses > 4 * CACHE_ENTRIES) entry.uses -= CACHE_ENTRIES;
    cached = cached || entry.folder == folder;
  }
  // A folder already held keeps its single lock, so the one Unlock in DropCached or at replacement
  // balances it.
  if (cached) return;
  if (victim->folder) pool->Unlock(victim->folder, TUnlock::CLEAN);
  *victim = TCacheEntry{};
  // The slot was cleared beforehand, so a refused lock leaves it empty instead of naming a folder
  // that is not locked.
  if (!pool->Lock(folder)) return;
  victim->folder = folder;
  victim->path.assign(path, length);
}

void CZPFS::DropCached(TPoolHandle folder) {
  for (TCacheEntry& entry : cache) {
    if (!entry.folder || (folder && entry.folder != folder)) continue;
    pool->Unlock(entry.folder, TUnlock::CLEAN);
    entry = TCacheEntry{};
  }
}

TErrorId CZPFS::AddEntry(TPoolHandle folder, const std::string& name, TPoolHandle handle, u16 flags) {
  // The entry head stores the name length in 16 bits, so 65535 bytes is the longest name that
  // fits. An empty name could not be reached by any path.
  if (name.empty() || name.size() > 0xFFFF) return ERR_UNKNOWN;
  TEntry existing;
  u32 at = 0;
  TErrorId err = FindInDirectory(folder, name, existing, at);
  if (!err) return ERR_UNKNOWN;
  // Only ERR_NOTFOUND shows that the name is free. Any other error means the folder could not be
  // read in full.
  if (err != ERR_NOTFOUND) return err;
  DropCached(folder);
  const u32 oldSize = pool->GetSize(folder);
  // The entry is appended: adding "abc" to a folder of 20 bytes takes 8 + 3 = 11 bytes, so the
  // folder grows to 31 and the record is written at offset 20.
  const u32 entrySize = ENTRY_HEAD + static_cast<u32>(name.size());
  const TPoolHandle grown = pool->Realloc(folder, oldSize + entrySize);
  if (!grown) return pool->GetLastError() ? pool->GetLastError() : ERR_ALLOCFAIL;
  std::vector<u8> record(entrySize);
  PutU32(record.data(), static_cast<u32>(handle));
  PutU16(record.data() + 4, flags);
  PutU16(record.data() + 6, static_cast<u16>(name.size()));
  std::memcpy(record.data() + ENTRY_HEAD, name.data(), name.size());
  return pool->WriteData(grown, record.data(), oldSize, entrySize);
}

TErrorId CZPFS::AddPath(const char* path, TPoolHandle handle, u16 flags) {
  std::string parent;
  std::string last;
  SplitLast(path, parent, last);
  TEntry holder;
  TPoolHandle folder = 0;
  u32 offset = 0;
  // The parent must already exist; missing folders are not created on the way.
  if (TErrorId err = Lookup(parent.c_str(), holder, folder, offset)) return err;
  if (!(holder.flags & ENTRY_FOLDER)) return ERR_UNKNOWN;
  return AddEntry(holder.handle, last, handle, flags);
}

TErrorId CZPFS::RemoveEntry(TPoolHandle folder, u32 offset, const TEntry& entry) {
  DropCached(folder);
  std::string data;
  if (TErrorId err = ReadFolder(folder, data)) return err;
  const u32 entrySize = ENTRY_HEAD + static_cast<u32>(entry.name.size());
  // The offset was found by an earlier read of the folder, so it is checked against the data as
  // they are now.
  if (offset + entrySize > data.size()) return ERR_UNKNOWN;
  data.erase(offset, entrySize);
  // Closes the gap by moving the later entries down and then cutting the end. Removing 10 bytes at
  // offset 11 from a folder of 33 writes the last 12 bytes at 11 and shrinks it to 23. Removing
  // the last entry needs only the shrink.
  if (offset < data.size()) {
    if (TErrorId err = pool->WriteData(folder, data.data() + offset, offset, static_cast<u32>(data.size()) - offset)) {
      return err;
    }
  }
  if (!pool->Realloc(folder, static_cast<u32>(data.size()))) return ERR_UNKNOWN;
  return nullptr;
}

TFilePtr CZPFS::Open(const char* path, u16 mode, TErrorId* error) {
  auto fail = [error](TErrorId err) -> TFilePtr {
    if (error) *error = err;
    return nullptr;
  };
  if (error) *error = nullptr;
  TEntry entry;
  TPoolHandle folder = 0;
  u32 offset = 0;
  TErrorId err = path ? Lookup(path, entry, folder, offset) : ERR_BADPARAMS;
  if (!err && (entry.flags & ENTRY_FOLDER)) return fail(ERR_UNKNOWN);
  if (!err) {
    // A handle taken from folder data must name data of the pool.
    (void)pool->GetSize(entry.handle);
    if (TErrorId bad = pool->GetLastError()) return fail(bad);
  }
  if (err) {
    // The order of the tests matters: a null path has ERR_BADPARAMS here, so it fails before
    // HasTrailingSeparator would read it. A path ending in a separator asks for a folder, and Open
    // creates files only.
    if (!(mode & FILE_CREATE) || err != ERR_NOTFOUND || HasTrailingSeparator(path)) return fail(err);
    const TPoolHandle fresh = pool->Alloc(0);
    if (!fresh) return fail(pool->GetLastError() ? pool->GetLastError() : ERR_ALLOCFAIL);
    // ERR_NOTFOUND may also have meant a missing folder on the way. AddPath then fails on the
    // parent, and the new handle is freed so that it does not stay in the pool without a name.
    if (TErrorId added = AddPath(path, fresh, 0)) {
      pool->Free(fresh);
      return fail(added);
    }
    entry = TEntry{fresh, 0, ""};
  }
  // Gathers the files already open on this handle: sharedByAll keeps only the share bits that all
  // of them granted, and usedByAny collects every mode bit that one of them has.
  u16 sharedByAll = 0xC0;
  u16 usedByAny = 0;
  for (CZPFSFile* file = openFiles; file; file = file->next) {
    if (file->GetHandle() != entry.handle) continue;
    sharedByAll &= file->openMode & 0xC0;
    usedByAny |= file->openMode;
  }
  if (usedByAny) {
    if ((mode & FILE_WRITE) && !(sharedByAll & FILE_SHARE_WRITE)) return fail(ERR_UNKNOWN);
    if ((mode & FILE_READ) && !(sharedByAll & FILE_SHARE_READ)) return fail(ERR_UNKNOWN);
    // The first two tests hold the new request against what the open files share; these two hold
    // what the open files do against what the new one shares.
    if ((usedByAny & FILE_WRITE) && !(mode & FILE_SHARE_WRITE)) return fail(ERR_UNKNOWN);
    if ((usedByAny & FILE_READ) && !(mode & FILE_SHARE_READ)) return fail(ERR_UNKNOWN);
  }
  // Emptying waits until the share checks have passed, so a refused open leaves the contents
  // alone.
  if ((mode & (FILE_CREATE | FILE_TRUNCATE)) && pool->GetSize(entry.handle) != 0) {
    if (!pool->Realloc(entry.handle, 0)) return fail(pool->GetLastError() ? pool->GetLastError() : ERR_UNKNOWN);
  }
  auto* file = new CZPFSFile(this, pool, entry.handle, mode);
  file->next = openFiles;
  openFiles = file;
  return TFilePtr(file);
}

int CZPFS::Exists(const char* path) {
  TEntry entry;
  TPoolHandle folder = 0;
  u32 offset = 0;
  // Folders and the root count as existing too. Any lookup error, a null path included, gives 0.
  return Lookup(path, entry, folder, offset) ? 0 : 1;
}

TErrorId CZPFS::Delete(const char* path) {
  TEntry entry;
  TPoolHandle folder = 0;
  u32 offset = 0;
  if (TErrorId err = Lookup(path, entry, folder, offset)) return err;
  if ((entry.flags & ENTRY_FOLDER) || HasTrailingSeparator(path) || IsOpen(entry.handle)) return ERR_UNKNOWN;
  // The name goes first and the data after it, so a failed removal does not leave an entry
  // pointing at a freed handle.
  if (TErrorId err = RemoveEntry(folder, offset, entry)) return err;
  pool->Free(entry.handle);
  return nullptr;
}

TErrorId CZPFS::Rename(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath) return ERR_BADPARAMS;
  TEntry entry;
  TPoolHandle folder = 0;
  u32 offset = 0;
  if (TErrorId err = Lookup(oldPath, entry, folder, offset)) return err;
  if ((entry.flags & ENTRY_ROOT) || HasTrailingSeparator(oldPath) || HasTrailingSeparator(newPath)) {
    return ERR_UNKNOWN;
  }
  if (entry.flags & ENTRY_FOLDER) {
    // A folder moved below itself would leave the tree.
    const std::vector<std::string> from = Components(oldPath);
    const std::vector<std::string> to = Components(newPath);
    // Only a target with more components can lie inside the folder. Moving "docs" to
    // "Docs/old/docs" is refused, while "docs2/x" passes because whole components are compared.
    if (to.size() > from.size() &&
        std::equal(from.begin(), from.end(), to.begin(), [](const std::string& a, const std::string& b) {
          return a.size() == b.size() && SameName(a.data(), b.data(), static_cast<u32>(a.size()));
        })) {
      return ERR_UNKNOWN;
    }
  }
  // The old entry goes before the new name is checked, so changing only the case, "readme" to
  // "README", does not collide with itself. The handle stays the same: contents do not move, and
  // files open on it keep working.
  if (TErrorId err = RemoveEntry(folder, offset, entry)) return err;
  // Cached paths below a moved folder would still resolve under its old name.
  if (entry.flags & ENTRY_FOLDER) DropCached(0);
  if (AddPath(newPath, entry.handle, entry.flags)) {
    (void)AddEntry(folder, entry.name, entry.handle, entry.flags);
    return ERR_UNKNOWN;
  }
  return nullptr;
}

TErrorId CZPFS::MakeDir(const char* parent, const char* name) {
  if (!parent || !name) return ERR_BADPARAMS;
  for (const char* p = name; *p; ++p) {
    if (IsSeparator(*p)) return ERR_BADPARAMS;
  }
  TEntry holder;
  TPoolHandle folder = 0;
  u32 offset = 0;
  if (TErrorId err = Lookup(parent, holder, folder, offset)) return err;
  if (!(holder.flags & ENTRY_FOLDER)) return ERR_UNKNOWN;
  const TPoolHandle fresh = pool->Alloc(0);
  if (!fresh) return pool->GetLastError() ? pool->GetLastError() : ERR_ALLOCFAIL;
  // A folder of size 0 is already a valid empty folder, so the new handle needs no contents. An
  // empty or existing name is refused by AddEntry, and the handle is then given back.
  if (TErrorId err = AddEntry(holder.handle, name, fresh, ENTRY_FOLDER)) {
    pool->Free(fresh);
    return err;
  }
  return nullptr;
}

TErrorId CZPFS::RemoveDir(const char* parent, const char* name) {
  if (!parent || !name) return ERR_BADPARAMS;
  TEntry holder;
  TPoolHandle folder = 0;
  u32 offset = 0;
  if (TErrorId err = Lookup(parent, holder, folder, offset)) return err;
  if (!(holder.flags & ENTRY_FOLDER)) return ERR_UNKNOWN;
  TEntry entry;
  // The offset is overwritten here on purpose: Lookup left the parent's place in its own folder,
  // while RemoveEntry needs the child's place in the parent.
  if (TErrorId err = FindInDirectory(holder.handle, name, entry, offset)) return err;
  if (!(entry.flags & ENTRY_FOLDER) || pool->GetSize(entry.handle) != 0) return ERR_UNKNOWN;
  if (TErrorId err = RemoveEntry(holder.handle, offset, entry)) return err;
  pool->Free(entry.handle);
  return nullptr;
}

// A listing keeps the folder's bytes (one extra byte terminates the last
// name) in state[0] and the offset of the next entry in state[1].
TErrorId CZPFS::FindFirst(TFindData& find, const char* directory) {
  // Cleared before anything can fail, so FindNext after a failed FindFirst gives ERR_NOMOREFILES.
  find.state[0] = 0;
  find.state[1] = 0;
  TEntry entry;
  TPoolHandle folder = 0;
  u32 offset = 0;
  if (TErrorId err = Lookup(directory, entry, folder, offset)) return err;
  if (!(entry.flags & ENTRY_FOLDER)) return ERR_UNKNOWN;
  find.service = this;
  std::string data;
  if (TErrorId err = ReadFolder(entry.handle, data)) return err;
  if (data.empty()) return ERR_NOMOREFILES;
  // The visitor never stops, so the whole folder is checked here once; FindNext relies on that and
  // reads entries without bounds checks. The listing works on its own copy, so later changes to
  // the folder do not disturb it.
  if (!ForEachEntry(data, [](u32, u32, u16, const char*, u16) { return false; })) return ERR_INVALIDFORMAT;
  char* buffer = static_cast<char*>(GetDefaultPtrPool()->Alloc(static_cast<u32>(data.size()) + 1));
  if (!buffer) return ERR_ALLOCFAIL;
  std::memcpy(buffer, data.data(), data.size());
  buffer[data.size()] = 0;
  // The listing's size rides in the high half of state[1].
  find.state[0] = reinterpret_cast<uintptr_t>(buffer);
  find.state[1] = static_cast<uintptr_t>(data.size()) << 32;
  return FindNext(find);
}

TErrorId CZPFS::FindNext(TFindData& find) {
  char* buffer = reinterpret_cast<char*>(find.state[0]);
  if (!buffer) return ERR_NOMOREFILES;
  const u32 size = static_cast<u32>(find.state[1] >> 32);
  const u32 at = static_cast<u32>(find.state[1]);
  if (at >= size) return ERR_NOMOREFILES;
  const u8* bytes = reinterpret_cast<const u8*>(buffer);
  const u16 flags = GetU16(bytes + at + 4);
  const u16 length = GetU16(bytes + at + 6);
  const u32 next = at + ENTRY_HEAD + length;
  // The name ends where the next entry begins: terminate it in place.
  buffer[next] = 0;
  // The name points into the listing's buffer and is good until FindClose frees it.
  find.name = buffer + at + ENTRY_HEAD;
  find.attributes = (flags & ENTRY_FOLDER) ? FILE_ATTR_DIRECTORY : 0;
  find.writeTime = 0;
  find.state[1] = (find.state[1] & ~uintptr_t{0xFFFFFFFF}) | next;
  return nullptr;
}

TErrorId CZPFS::FindClose(TFindData& find) {
  GetDefaultPtrPool()->Free(reinterpret_cast<void*>(find.state[0]));
  find.state[0] = 0;
  find.state[1] = 0;
  return nullptr;
}
