#include "zovm/file/CPackFS.h"

#include <cstring>
#include <new>
#include <utility>

#include "zovm/base/CHandlePool.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CMountFS.h"
#include "zovm/base/LittleEndian.h"

namespace {

using little_endian::GetU32;

// Bytes from the start on which a and b agree.
u32 CommonLength(const char* a, const char* b, u32 n) {
  u32 i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The path as pack names spell it: a-z upper-cased, "/" turned into "\".
// Paths longer than limit are cut there when cut is set, else refused (false).
enum class ELongPath { CUT, REFUSE };
bool NormalisePath(const char* path, TPackName& out, ELongPath longPath) {
  u32 n = 0;
  for (; path[n] != '\0'; ++n) {
    if (n == PACK_MAX_NAME) {
      if (longPath == ELongPath::REFUSE) return false;
      break;
    }
    char c = path[n];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = PACK_SEPARATOR;
    out.text[n] = c;
  }
  out.text[n] = '\0';
  out.length = n;
  return true;
}

// A listing's buffer: the name the listing stands at, then the name of a
// reported subfolder (room for a whole name, so no subfolder name is cut).
struct TPackListing {
  TPackName current;
  char folder[PACK_MAX_NAME + 1];
};

TPackListing* Listing(const TFindData& find) { return reinterpret_cast<TPackListing*>(find.state[0]); }

}  // namespace

// Holds the directory block and the index locked for one operation.
class CPackDirectory::CLock {
 public:
  explicit CLock(const CPackDirectory& locked)
      : directory(locked),
        blockLock(locked.block),
        indexLock(locked.index),
        bytes(blockLock.Get()),
        records(indexLock.As<const TIndexRecord>()) {}

  bool Ok() const { return bytes && (directory.index == 0 || records); }

  const CPackDirectory& directory;
  TMemLock blockLock;
  TMemLock indexLock;  // no lock while the directory has no index
  const u8* bytes = nullptr;
  const TIndexRecord* records = nullptr;
};

CPackDirectory* CPackDirectory::Create(u32 block, u32 size, u32 count, u32 packSize, u16 step, TErrorId* error) {
  TErrorId err = nullptr;
  CPackDirectory* directory = new (std::nothrow) CPackDirectory;
  if (!directory) {
    MemHandleFree(block);
    err = ERR_ALLOCFAIL;
  } else {
    directory->block = block;
    directory->capacity = size;
    TMemLock lock(block);
    if (!lock) {
      err = ERR_LOCKFAIL;
    } else {
      err = directory->Check(lock.Get(), packSize, count);
      if (!err) err = directory->BuildIndex(lock.Get(), step);
    }
    if (err) {
      delete directory;
      directory = nullptr;
    }
  }
  if (error) *error = err;
  return directory;
}

CPackDirectory::~CPackDirectory() {
  if (index != 0) {
    TMemLock lock(index);
    if (auto* records = lock.As<TIndexRecord>()) {
      for (u32 i = 0; i < indexCount; ++i) GetDefaultPtrPool()->Free(records[i].name);
    }
    MemHandleFree(index);
  }
  MemHandleFree(block);
}

// Walks every entry once: each must fit the block, share no more than the
// previous name holds, sort strictly after it with the shared length exact
// (the scan relies on both), hold no NUL byte, and point at data inside the pack.
TErrorId CPackDirectory::Check(const u8* bytes, u32 packSize, u32 wantedCount) {
  TPackName name;
  u32 position = 0;
  u32 entries = 0;
  usedLength = capacity;
  while (position < capacity) {
    if (capacity - position < 2) return ERR_INVALIDFORMAT;
    const u32 length = bytes[position];
    const u32 shared = bytes[position + 1];
    if (length == 0) {
      // Ends the directory; it is counted like the entries before it.
      ++entries;
      usedLength = position;
      break;
    }
    if (shared > name.length || shared >= length) return ERR_INVALIDFORMAT;
    const u32 entrySize = PACK_ENTRY_FIXED_SIZE + length - shared;
    if (capacity - position < entrySize) return ERR_INVALIDFORMAT;
    const u8* rest = bytes + position + 2;
    if (shared < name.length && rest[0] <= static_cast<u8>(name.text[shared])) return ERR_INVALIDFORMAT;
    if (std::memchr(rest, 0, length - shared)) return ERR_INVALIDFORMAT;
    std::memcpy(name.text + shared, rest, length - shared);
    name.length = length;
    const u32 offset = GetU32(rest + length - shared);
    const u32 size = GetU32(rest + length - shared + 4);
    if (static_cast<u64>(offset) + size > packSize) return ERR_INVALIDFORMAT;
    ++entries;
    position += entrySize;
  }
  if (wantedCount > entries) return ERR_INVALIDFORMAT;
  count = wantedCount != 0 ? wantedCount : entries;
  return nullptr;
}

// Records for entries 0, step, 2 * step, ...: count / step of them.
TErrorId CPackDirectory::BuildIndex(const u8* bytes, u16 step) {
  if (step == 0 || count < step) return nullptr;
  const u32 wanted = count / step;
  index = MemHandleAlloc(wanted * static_cast<u32>(sizeof(TIndexRecord)));
  if (index == 0) return ERR_ALLOCFAIL;
  TMemLock lock(index);
  auto* records = lock.As<TIndexRecord>();
  if (!records) return ERR_LOCKFAIL;
  TErrorId err = nullptr;
  TPackName name;
  u32 position = 0;
  for (u32 entry = 0; indexCount < wanted && position < usedLength; ++entry) {
    const u32 length = bytes[position];
    const u32 shared = bytes[position + 1];
    std::memcpy(name.text + shared, bytes + position + 2, length - shared);
    name.length = length;
    if (entry % step == 0) {
      char* copy = static_cast<char*>(GetDefaultPtrPool()->Alloc(length + 1));
      if (!copy) {
        err = ERR_ALLOCFAIL;
        break;
      }
      std::memcpy(copy, name.text, length);
      copy[length] = '\0';
      records[indexCount++] = TIndexRecord{position, length, copy};
    }
    position += PACK_ENTRY_FIXED_SIZE + length - shared;
  }
  return err;
}

u32 CPackDirectory::Locate(const u8* bytes, u32 usedLength, const TIndexRecord* records, u32 recordCount,
                           const char* key, u32 keyLength, EMatch match, TPackName* name) {
  u32 position = 0;
  u32 matched = 0;  // leading key bytes equal to the name examined last
  if (recordCount > 0) {
    u32 lo = 0;
    u32 hi = recordCount;
    while (hi - lo != 1) {
      const u32 mid = lo + (hi - lo) / 2;
      const TIndexRecord& record = records[mid];
      const u32 n = keyLength < record.length ? keyLength : record.length;
      const i32 diff = std::memcmp(key, record.name, n);
      if (diff == 0 && keyLength == record.length) {
        lo = mid;
        break;
      }
      if (diff < 0 || (diff == 0 && keyLength < record.length)) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    // The scan's first entry is the record's own, whose full name is known.
    const TIndexRecord& record = records[lo];
    const u32 n = keyLength < record.length ? keyLength : record.length;
    const u32 common = CommonLength(key, record.name, n);
    if (common == keyLength && (match == EMatch::PREFIX || keyLength == record.length)) {
      if (name) {
        std::memcpy(name->text, record.name, record.length + 1);
        name->length = record.length;
      }
      return record.position;
    }
    // Only record 0 (the first entry) can sort after the key.
    if (common == keyLength || static_cast<u8>(key[common]) < static_cast<u8>(record.name[common])) return NONE;
    matched = common;
    position = record.position + PACK_ENTRY_FIXED_SIZE + record.length - bytes[record.position + 1];
  }
  while (position < usedLength) {
    const u32 length = bytes[position];
    const u32 shared = bytes[position + 1];
    const u32 restLength = length - shared;
    if (shared > matched) {
      // Agrees with its predecessor beyond the byte where the key differs.
      position += PACK_ENTRY_FIXED_SIZE + restLength;
      continue;
    }
    if (shared < matched) return NONE;  // this and every later name sort after the key
    const char* rest = reinterpret_cast<const char*>(bytes + position + 2);
    const u32 keyRest = keyLength - matched;
    const u32 n = keyRest < restLength ? keyRest : restLength;
    const u32 common = CommonLength(key + matched, rest, n);
    if (common == n) {
      if (keyRest == restLength || (keyRest < restLength && match == EMatch::PREFIX)) {
        if (name) {
          std::memcpy(name->text, key, shared);
          std::memcpy(name->text + shared, rest, restLength);
          name->text[length] = '\0';
          name->length = length;
        }
        return position;
      }
      if (keyRest < restLength) return NONE;  // the key is a leading part of the name
    } else if (static_cast<u8>(key[matched + common]) < static_cast<u8>(rest[common])) {
      return NONE;
    }
    matched += common;
    position += PACK_ENTRY_FIXED_SIZE + restLength;
  }
  return NONE;
}

TErrorId CPackDirectory::Find(const char* key, u32 keyLength, TPackValue& value) const {
  CLock lock(*this);
  if (!lock.Ok()) return ERR_LOCKFAIL;
  const u32 position = Locate(lock.bytes, usedLength, lock.records, indexCount, key, keyLength, EMatch::EXACT, nullptr);
  if (position == NONE) return ERR_FILENOTFOUND;
  const u8* v = lock.bytes + position + 2 + lock.bytes[position] - lock.bytes[position + 1];
  value = TPackValue{GetU32(v), GetU32(v + 4)};
  return nullptr;
}

TErrorId CPackDirectory::FindPrefix(const char* key, u32 keyLength, TPackName& name, TPackValue& value) const {
  CLock lock(*this);
  if (!lock.Ok()) return ERR_LOCKFAIL;
  const u32 position = Locate(lock.bytes, usedLength, lock.records, indexCount, key, keyLength, EMatch::PREFIX, &name);
  if (position == NONE) return ERR_FILENOTFOUND;
  const u8* v = lock.bytes + position + 2 + lock.bytes[position] - lock.bytes[position + 1];
  value = TPackValue{GetU32(v), GetU32(v + 4)};
  return nullptr;
}

TErrorId CPackDirectory::Advance(TPackName& name, u32 minShared, u32 maxSteps) const {
  CLock lock(*this);
  if (!lock.Ok()) return ERR_LOCKFAIL;
  u32 position =
      Locate(lock.bytes, usedLength, lock.records, indexCount, name.text, name.length, EMatch::EXACT, nullptr);
  if (position == NONE) return ERR_FILENOTFOUND;
  u32 steps = 0;
  for (; steps < maxSteps; ++steps) {
    const u32 next = position + PACK_ENTRY_FIXED_SIZE + lock.bytes[position] - lock.bytes[position + 1];
    if (next >= usedLength) break;
    const u32 length = lock.bytes[next];
    const u32 shared = lock.bytes[next + 1];
    if (shared < minShared) break;
    // shared never exceeds the previous name's length: checked at creation.
    std::memcpy(name.text + shared, lock.bytes + next + 2, length - shared);
    name.text[length] = '\0';
    name.length = length;
    position = next;
  }
  return steps > 0 ? nullptr : ERR_FILENOTFOUND;
}

CPackFS::~CPackFS() { GetDefaultPtrPool()->Free(mountPrefix); }

TErrorId CPackFS::Mount(TFilePtr packFile) {
  directory.reset();
  file = std::move(packFile);
  if (!file) return ERR_UNKNOWN;
  u8 header[PACK_HEADER_SIZE];
  u32 done = 0;
  if (TErrorId err = file->ReadAt(header, 0, PACK_HEADER_SIZE, &done)) return err;
  if (done != PACK_HEADER_SIZE) return ERR_EOF;
  if (std::memcmp(header, PACK_MAGIC, PACK_MAGIC_SIZE) != 0) return ERR_UNKNOWN;
  const u32 count = GetU32(header + PACK_COUNT_OFFSET);
  const u32 size = GetU32(header + PACK_DIRECTORY_SIZE_OFFSET);
  // Both come from the file: bound them by the bytes that exist.
  const u32 packSize = file->GetSize();
  if (packSize < PACK_HEADER_SIZE || size > packSize - PACK_HEADER_SIZE) return ERR_INVALIDFORMAT;
  // One byte at least, so that a pack without entries still has a block.
  const u32 block = MemHandleAlloc(size > 0 ? size : 1);
  if (block == 0) return ERR_ALLOCFAIL;
  TErrorId err = nullptr;
  {
    TMemLock lock(block);
    if (!lock) {
      MemHandleFree(block);
      return ERR_LOCKFAIL;
    }
    if (size > 0) err = file->ReadAt(lock.Get(), PACK_HEADER_SIZE, size, &done);
    if (!err && size > 0 && done != size) err = ERR_EOF;
  }
  if (err) {
    MemHandleFree(block);
    return err;
  }
  directory.reset(CPackDirectory::Create(block, size, count, packSize, PACK_INDEX_STEP, &err));
  return err;
}

TFilePtr CPackFS::Open(const char* path, u16 mode, TErrorId* error) {
  TErrorId err = nullptr;
  TFilePtr result;
  TPackName key;
  TPackValue value;
  if (mode & FILE_WRITE) {
    err = ERR_PFBADMODE;
  } else if (!directory || !path || !NormalisePath(path, key, ELongPath::REFUSE)) {
    err = ERR_FILENOTFOUND;
  } else if (!(err = directory->Find(key.text, key.length, value))) {
    result.reset(new (std::nothrow) CPackEntryFile(file.get(), value.offset, value.size));
    if (result) {
      result->openMode = mode;
    } else {
      err = ERR_ALLOCFAIL;
    }
  }
  if (error) *error = err;
  return result;
}

int CPackFS::Exists(const char* path) {
  TPackName key;
  TPackName name;
  TPackValue value;
  if (!directory || !path) return 0;
  NormalisePath(path, key, ELongPath::CUT);
  if (directory->FindPrefix(key.text, key.length, name, value)) return 0;
  return name.text[name.length - 1] != PACK_SEPARATOR ? 1 : 0;
}

TErrorId CPackFS::FindFirst(TFindData& find, const char* pattern) {
  if (!directory || !pattern) return ERR_FILENOTFOUND;
  TPackName key;
  NormalisePath(pattern, key, ELongPath::CUT);
  // The pattern names a folder. A 255-character one gets a 256th character
  // here, which matches no name.
  char prefix[PACK_MAX_NAME + 2];
  std::memcpy(prefix, key.text, key.length);
  u32 prefixLength = key.length;
  if (prefixLength > 0 && prefix[prefixLength - 1] != PACK_SEPARATOR) prefix[prefixLength++] = PACK_SEPARATOR;
  TPackName name;
  TPackValue value;
  if (TErrorId err = directory->FindPrefix(prefix, prefixLength, name, value)) return err;
  auto* listing = static_cast<TPackListing*>(GetDefaultPtrPool()->Alloc(sizeof(TPackListing)));
  if (!listing) return ERR_ALLOCFAIL;
  listing->current = name;
  find.service = this;
  find.state[0] = reinterpret_cast<uintptr_t>(listing);
  find.state[1] = prefixLength;
  Report(find);
  return nullptr;
}

TErrorId CPackFS::FindNext(TFindData& find) {
  TPackListing* listing = Listing(find);
  if (!listing) return ERR_ALLOCFAIL;
  if (!directory) return ERR_FILENOTFOUND;
  // The next entry belongs to the folder when it shares the whole prefix.
  if (TErrorId err = directory->Advance(listing->current, static_cast<u32>(find.state[1]), 1)) return err;
  Report(find);
  return nullptr;
}

TErrorId CPackFS::FindClose(TFindData& find) {
  GetDefaultPtrPool()->Free(Listing(find));
  find.state[0] = 0;
  find.name = nullptr;
  return nullptr;
}

// Reports the entry the listing stands at: a file, or the subfolder below the
// prefix that holds it. For a subfolder the listing moves on to the last entry
// inside it, so the subfolder is reported once.
void CPackFS::Report(TFindData& find) {
  TPackListing* listing = Listing(find);
  const u32 prefixLength = static_cast<u32>(find.state[1]);
  TPackName& current = listing->current;
  const char* below = current.text + prefixLength;
  const char* separator = static_cast<const char*>(std::memchr(below, PACK_SEPARATOR, current.length - prefixLength));
  find.writeTime = 0;
  if (!separator) {
    find.attributes = FILE_ATTR_READONLY;
    find.name = below;
    return;
  }
  const u32 folderLength = static_cast<u32>(separator - below);
  std::memcpy(listing->folder, below, folderLength);
  listing->folder[folderLength] = '\0';
  find.attributes = FILE_ATTR_DIRECTORY | FILE_ATTR_READONLY;
  find.name = listing->folder;
  // Stays on the subfolder's first entry when the directory cannot be locked;
  // the next FindNext then reports the subfolder's entries as a folder again.
  (void)directory->Advance(current, prefixLength + folderLength + 1, 0xFFFFFFFF);
}

TErrorId CPackFS::GetEntryOffset(const char* path, u32* offset) {
  TPackName key;
  TPackValue value;
  TErrorId err = ERR_FILENOTFOUND;
  if (directory && path && NormalisePath(path, key, ELongPath::REFUSE)) err = directory->Find(key.text, key.length, value);
  if (offset) *offset = err ? 0 : value.offset;
  return err;
}

CPackEntryFile::CPackEntryFile(CFile* pack, u32 newDataOffset, u32 newDataSize)
    : CFile(pack), dataOffset(newDataOffset), dataSize(newDataSize) {
  openFlag = 1;
}

TErrorId CPackEntryFile::Read(void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  if (position >= dataSize) return ERR_EOF;
  if (length > dataSize - position) {
    if (!done) return ERR_EOF;
    length = dataSize - position;
  }
  // The directory check keeps dataOffset + dataSize within 32 bits.
  if (TErrorId err = inner->ReadAt(buffer, dataOffset + position, length, nullptr)) return err;
  position += length;
  if (done) *done = length;
  return nullptr;
}

TErrorId CPackEntryFile::Write(const void* buffer, u32 length, u32* done) {
  if (done) *done = 0;
  return ERR_NOTIMPLEMENTED;
}

TErrorId CPackEntryFile::Seek(i32 offset, u16 origin) {
  i64 target = offset;
  if (origin == SEEK_FROM_CURRENT) target += position;
  if (origin == SEEK_FROM_END) target += dataSize;
  if (target < 0 || target > 0xFFFFFFFF) return ERR_UNKNOWN;
  position = static_cast<u32>(target);
  return nullptr;
}

TErrorId CPackEntryFile::Flush() { return inner->Flush(); }

TErrorId CPackEntryFile::Truncate() { return ERR_NOTIMPLEMENTED; }

TErrorId MountPackFile(TFilePtr file, const char* prefix) {
  if (!file || !file->openFlag || !prefix) return ERR_UNKNOWN;
  CPackFS* service = new (std::nothrow) CPackFS;
  if (!service) return ERR_ALLOCFAIL;
  TErrorId err = service->Mount(std::move(file));
  if (!err) {
    const u32 length = static_cast<u32>(std::strlen(prefix));
    service->mountPrefix = static_cast<char*>(GetDefaultPtrPool()->Alloc(length + 2));
    if (!service->mountPrefix) {
      err = ERR_ALLOCFAIL;
    } else {
      std::memcpy(service->mountPrefix, prefix, length + 1);
      err = RegisterFileService(service->mountPrefix, service);
    }
  }
  if (err) delete service;
  return err;
}

void UnmountPackFile(const char* prefix) {
  const char* rest = prefix;
  u16 limit = 0xFFFF;
  u16 index = 0;
  CFileService* found = FindFileService(&rest, &limit, &index);
  if (!ObjectCast<CPackFS>(found)) return;
  // The service owns the table's copy of the prefix and frees it when destroyed.
  delete UnregisterFileService(prefix);
}
