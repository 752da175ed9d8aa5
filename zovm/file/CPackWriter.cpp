#include "zovm/file/CPackWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CZPFS.h"

namespace {

void AppendU32(std::vector<u8>& out, u32 value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(value >> (8 * i)));
}

void SetWhere(std::string* where, const std::string& path) {
  if (where) *where = path;
}

// A path component a pack or a disk folder may hold.
bool IsPlainComponent(const char* text, size_t length) {
  if (length == 0) return false;
  if (length == 1 && text[0] == '.') return false;
  if (length == 2 && text[0] == '.' && text[1] == '.') return false;
  return true;
}

// The name as a pack stores it; BADPARAMS when it cannot be one.
TErrorId PackName(const std::string& source, std::string& name) {
  name = source;
  if (name.empty() || name.size() > PACK_MAX_NAME) return ERR_BADPARAMS;
  for (char& c : name) {
    if (c == '\0') return ERR_BADPARAMS;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = PACK_SEPARATOR;
  }
  size_t start = 0;
  while (true) {
    const size_t end = name.find(PACK_SEPARATOR, start);
    const size_t stop = end == std::string::npos ? name.size() : end;
    if (!IsPlainComponent(name.data() + start, stop - start)) return ERR_BADPARAMS;
    if (end == std::string::npos) return nullptr;
    start = end + 1;
  }
}

bool ByteLess(const TPackSource& a, const TPackSource& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  const int diff = std::memcmp(a.name.data(), b.name.data(), n);
  return diff != 0 ? diff < 0 : a.name.size() < b.name.size();
}

// Block size and coder parameters of compressed entries: the save games'
// block size, LZSS with a 4096-byte window and matches up to 17 bytes, LZIS at
// its strongest level.
constexpr u32 PACK_COMPRESS_BLOCK_SIZE = 0x20000;
constexpr u8 PACK_LZSS_PARAMETER = 0xC4;
constexpr u8 PACK_LZIS_LEVEL = 3;

// Writes data through a new compressed file of type T over out.
template <class T>
TErrorId Compress(const std::vector<u8>& data, u8 parameter, CGrowFile& out) {
  T file(&out, PACK_COMPRESS_BLOCK_SIZE, 0, parameter);
  if (!file.openFlag) return file.GetOpenError() ? file.GetOpenError() : ERR_NOTENOUGHMEM;
  TErrorId err = data.empty() ? nullptr : file.Write(data.data(), static_cast<u32>(data.size()), nullptr);
  if (!err) err = file.Flush();
  return err;
}

// The entry's stored bytes: compressed when that makes them smaller.
TErrorId StoredBytes(std::vector<u8>& data, EPackCompression compression) {
  if (compression == EPackCompression::NONE) return nullptr;
  if (data.size() > 0xFFFFFFFF) return ERR_OUTOFRANGE;
  CGrowFile compressed;
  const TErrorId err = compression == EPackCompression::LZSS
                           ? Compress<CLzssFile>(data, PACK_LZSS_PARAMETER, compressed)
                           : Compress<CLzisFile>(data, PACK_LZIS_LEVEL, compressed);
  if (err) return err;
  if (compressed.bytes.size() < data.size()) data = std::move(compressed.bytes);
  return nullptr;
}

// Collects the files below folder/relative into sources ("/" separated names).
TErrorId CollectFolder(const std::string& folder, const std::string& relative, std::vector<TPackSource>& sources,
                       std::string* where) {
  const std::string directory = relative.empty() ? folder : folder + "/" + relative;
  TFindData find;
  TErrorId err = FileFindFirst(find, directory.c_str());
  if (err == ERR_NOMOREFILES) return nullptr;  // an empty folder
  if (err) {
    SetWhere(where, directory);
    return err;
  }
  std::vector<std::pair<std::string, bool>> found;
  do {
    found.emplace_back(find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0);
  } while (!(err = FileFindNext(find)));
  (void)FileFindClose(find);
  if (err != ERR_NOMOREFILES && err != ERR_FILENOTFOUND) {
    SetWhere(where, directory);
    return err;
  }
  for (const auto& [name, isFolder] : found) {
    const std::string child = relative.empty() ? name : relative + "/" + name;
    // Deeper names could not be stored anyway; this also bounds the recursion.
    if (child.size() > PACK_MAX_NAME) {
      SetWhere(where, folder + "/" + child);
      return ERR_BADPARAMS;
    }
    if (isFolder) {
      if ((err = CollectFolder(folder, child, sources, where))) return err;
      continue;
    }
    const std::string path = folder + "/" + child;
    u32 size = 0;
    char* bytes = FileReadAll(path.c_str(), &err, &size);
    if (!bytes) {
      SetWhere(where, path);
      return err ? err : ERR_READFAIL;
    }
    sources.push_back(TPackSource{child, std::vector<u8>(bytes, bytes + size)});
    GetDefaultPtrPool()->Free(bytes);
  }
  return nullptr;
}

// Mounts packPath under PACK_TOOL_PREFIX for the lifetime of the object.
class CToolMount {
 public:
  CToolMount(const char* packPath, std::string* where) {
    TFilePtr file = FileOpen(packPath, FILE_MODE_READ_SHARED, &error);
    if (!file || error) {
      if (!error) error = ERR_OPENFAIL;
    } else {
      error = MountPackFile(std::move(file), PACK_TOOL_PREFIX);
    }
    if (error) SetWhere(where, packPath);
  }
  ~CToolMount() {
    if (!error) UnmountPackFile(PACK_TOOL_PREFIX);
  }
  CToolMount(const CToolMount&) = delete;
  CToolMount& operator=(const CToolMount&) = delete;

  TErrorId error = nullptr;
};

// One name found by the walk: "/" separated below the pack's root.
struct TPackWalkItem {
  std::string name;
  bool isFolder = false;
};

// Lists the mounted pack's tree depth first, folders before their contents.
// Each name component is checked, since the names come from the file.
TErrorId WalkPack(const std::string& relative, std::vector<TPackWalkItem>& items, std::string* where) {
  const std::string directory = PACK_TOOL_PREFIX + relative;
  TFindData find;
  TErrorId err = FileFindFirst(find, directory.c_str());
  // A pack without entries lists nothing, as does an empty folder elsewhere.
  if (err == ERR_FILENOTFOUND && relative.empty()) return nullptr;
  if (err) {
    SetWhere(where, relative);
    return err;
  }
  std::vector<TPackWalkItem> found;
  do {
    found.push_back(TPackWalkItem{find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0});
  } while (!(err = FileFindNext(find)));
  (void)FileFindClose(find);
  // Pack listings end with FILENOTFOUND.
  if (err != ERR_FILENOTFOUND && err != ERR_NOMOREFILES) {
    SetWhere(where, relative);
    return err;
  }
  for (TPackWalkItem& item : found) {
    const std::string& name = item.name;
    if (!IsPlainComponent(name.data(), name.size()) || name.find_first_of("/:") != std::string::npos) {
      SetWhere(where, relative + name);
      return ERR_INVALIDFORMAT;
    }
    item.name = relative + name;
    const bool isFolder = item.isFolder;
    const std::string child = item.name + "/";
    items.push_back(std::move(item));
    if (isFolder && (err = WalkPack(child, items, where))) return err;
  }
  return nullptr;
}

// The whole of a file opened through the file API.
TErrorId ReadWhole(const std::string& path, std::vector<u8>& bytes) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &err));
  if (!file || err) return err ? err : ERR_OPENFAIL;
  bytes.resize(file->GetSize());
  return bytes.empty() ? nullptr : file->Read(bytes.data(), static_cast<u32>(bytes.size()), nullptr);
}

TErrorId WriteWhole(const std::string& path, const std::vector<u8>& bytes) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err));
  if (!file || err) return err ? err : ERR_OPENFAIL;
  if (!bytes.empty()) err = file->Write(bytes.data(), static_cast<u32>(bytes.size()), nullptr);
  if (!err) err = file->Flush();
  return err;
}

// Makes the folder at path (its parent must exist); an existing one is fine.
TErrorId MakeFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const TErrorId err = FileMakeDir(parent.empty() ? "/" : parent.c_str(), name.c_str());
  return err == ERR_ALREADYEXISTS ? nullptr : err;
}

}  // namespace

TErrorId PackBuild(std::vector<TPackSource> sources, EPackCompression compression, std::vector<u8>& pack) {
  pack.clear();
  for (TPackSource& source : sources) {
    if (TErrorId err = PackName(source.name, source.name)) return err;
  }
  std::sort(sources.begin(), sources.end(), ByteLess);
  std::set<std::string> names;
  for (const TPackSource& source : sources) {
    if (!names.insert(source.name).second) return ERR_ALREADYEXISTS;
  }
  // A file may not share its name with a folder: the listing would show both.
  for (const TPackSource& source : sources) {
    for (size_t at = source.name.find(PACK_SEPARATOR); at != std::string::npos;
         at = source.name.find(PACK_SEPARATOR, at + 1)) {
      if (names.count(source.name.substr(0, at))) return ERR_ALREADYEXISTS;
    }
  }
  for (TPackSource& source : sources) {
    if (TErrorId err = StoredBytes(source.data, compression)) return err;
  }

  std::vector<u8> directory;
  const std::string* previous = nullptr;
  for (const TPackSource& source : sources) {
    u32 shared = 0;
    if (previous) {
      const size_t n = std::min(previous->size(), source.name.size());
      while (shared < n && (*previous)[shared] == source.name[shared]) ++shared;
    }
    directory.push_back(static_cast<u8>(source.name.size()));
    directory.push_back(static_cast<u8>(shared));
    directory.insert(directory.end(), source.name.begin() + shared, source.name.end());
    AppendU32(directory, 0);  // offset and size, set below
    AppendU32(directory, 0);
    previous = &source.name;
  }
  u64 offset = PACK_HEADER_SIZE + directory.size();
  for (const TPackSource& source : sources) offset += source.data.size();
  if (offset > 0xFFFFFFFF) return ERR_OUTOFRANGE;

  pack.assign(PACK_MAGIC, PACK_MAGIC + PACK_MAGIC_SIZE);
  pack.resize(PACK_COUNT_OFFSET, 0);
  AppendU32(pack, static_cast<u32>(sources.size()));
  AppendU32(pack, static_cast<u32>(directory.size()));
  // Fill in each entry's value now that the data's place is known.
  offset = PACK_HEADER_SIZE + directory.size();
  size_t position = 0;
  for (const TPackSource& source : sources) {
    const size_t value = position + 2 + directory[position] - directory[position + 1];
    std::vector<u8> field;
    AppendU32(field, static_cast<u32>(offset));
    AppendU32(field, static_cast<u32>(source.data.size()));
    std::copy(field.begin(), field.end(), directory.begin() + static_cast<std::ptrdiff_t>(value));
    offset += source.data.size();
    position = value + PACK_VALUE_SIZE;
  }
  pack.insert(pack.end(), directory.begin(), directory.end());
  for (const TPackSource& source : sources) pack.insert(pack.end(), source.data.begin(), source.data.end());
  return nullptr;
}

TErrorId PackCreate(const char* packPath, const char* folder, EPackCompression compression, std::string* where) {
  std::vector<TPackSource> sources;
  std::string root = folder;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  if (TErrorId err = CollectFolder(root, "", sources, where)) return err;
  std::vector<u8> pack;
  if (TErrorId err = PackBuild(std::move(sources), compression, pack)) {
    SetWhere(where, folder);
    return err;
  }
  if (TErrorId err = WriteWhole(packPath, pack)) {
    (void)FileDelete(packPath);  // no half-written pack is left behind
    SetWhere(where, packPath);
    return err;
  }
  return nullptr;
}

namespace {

// Writes the sources, in byte order of their names, into a new block file on
// the pool's file (folders made on the way) and flushes it; *where names the
// source or folder an error concerns, or flushWhere for the flush.
TErrorId WriteBlockPack(std::unique_ptr<CBFZP> pool, std::vector<TPackSource>& sources, const std::string& flushWhere,
                        std::string* where) {
  // Sorted, so the same files always give the same bytes.
  std::sort(sources.begin(), sources.end(),
            [](const TPackSource& a, const TPackSource& b) { return a.name < b.name; });
  CBFZP* blocks = pool.get();
  CZPFS fs(pool.release());
  std::set<std::string> folders;
  for (const TPackSource& source : sources) {
    for (size_t slash = source.name.find('/'); slash != std::string::npos; slash = source.name.find('/', slash + 1)) {
      const std::string made = source.name.substr(0, slash);
      if (!folders.insert(made).second) continue;
      const size_t leafAt = made.rfind('/');
      const std::string parent = leafAt == std::string::npos ? "" : "/" + made.substr(0, leafAt);
      const std::string leaf = leafAt == std::string::npos ? made : made.substr(leafAt + 1);
      if (TErrorId err = fs.MakeDir(parent.c_str(), leaf.c_str())) {
        SetWhere(where, made);
        return err;
      }
    }
    TErrorId err = nullptr;
    TFilePtr file = fs.Open(source.name.c_str(), FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &err);
    if (file) err = file->Write(source.data.data(), static_cast<u32>(source.data.size()), nullptr);
    if (!file || err) {
      SetWhere(where, source.name);
      return err ? err : ERR_OPENFAIL;
    }
  }
  if (TErrorId err = blocks->Flush()) {
    SetWhere(where, flushWhere);
    return err;
  }
  return nullptr;
}

}  // namespace

TErrorId BlockPackCreate(const char* packPath, const char* folder, u32 blockSize, std::string* where) {
  std::vector<TPackSource> sources;
  std::string root = folder;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  if (TErrorId err = CollectFolder(root, "", sources, where)) return err;
  auto pool = std::make_unique<CBFZP>();
  if (TErrorId err = pool->Create(packPath, blockSize, CBFZP::NO_LIMIT)) {
    SetWhere(where, packPath);
    return err;
  }
  return WriteBlockPack(std::move(pool), sources, packPath, where);
}

TErrorId BlockPackBuild(std::vector<TPackSource> sources, u32 blockSize, std::vector<u8>& pack, std::string* where) {
  pack.clear();
  CStoreFile store;
  auto pool = std::make_unique<CBFZP>();
  if (TErrorId err = pool->CreateOn(&store, blockSize, CBFZP::NO_LIMIT)) return err;
  // The pool goes with the folder tree inside, before the store it writes to.
  if (TErrorId err = WriteBlockPack(std::move(pool), sources, "", where)) return err;
  pack.resize(store.GetSize());
  u32 done = 0;
  if (TErrorId err = pack.empty() ? nullptr : store.ReadAt(pack.data(), 0, static_cast<u32>(pack.size()), &done)) {
    return err;
  }
  return done == pack.size() ? nullptr : ERR_READFAIL;
}

TErrorId PackList(const char* packPath, std::vector<TPackListEntry>& entries, std::string* where) {
  entries.clear();
  CToolMount mount(packPath, where);
  if (mount.error) return mount.error;
  std::vector<TPackWalkItem> items;
  if (TErrorId err = WalkPack("", items, where)) return err;
  for (const TPackWalkItem& item : items) {
    if (item.isFolder) continue;
    const std::string path = PACK_TOOL_PREFIX + item.name;
    TPackListEntry entry;
    entry.name = item.name;
    TErrorId err = nullptr;
    // The pack's own view gives the stored bytes, the file API the readable ones.
    const char* rest = path.c_str();
    u16 limit = 0xFFFF;
    u16 index = 0;
    CFileService* service = FindFileService(&rest, &limit, &index);
    TFilePtr stored(service ? service->Open(rest, FILE_READ, &err) : nullptr);
    if (stored && !err) err = service->GetEntryOffset(rest, &entry.offset);
    TFilePtr readable(stored && !err ? FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &err) : nullptr);
    if (!stored || !readable || err) {
      SetWhere(where, item.name);
      return err ? err : ERR_OPENFAIL;
    }
    entry.storedSize = stored->GetSize();
    entry.size = readable->GetSize();
    entries.push_back(std::move(entry));
  }
  return nullptr;
}

TErrorId PackExtract(const char* packPath, const char* folder, std::string* where) {
  CToolMount mount(packPath, where);
  if (mount.error) return mount.error;
  std::vector<TPackWalkItem> items;
  if (TErrorId err = WalkPack("", items, where)) return err;
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (TErrorId err = MakeFolder(root)) {
    SetWhere(where, root);
    return err;
  }
  for (const TPackWalkItem& item : items) {
    const std::string target = root + "/" + item.name;
    TErrorId err = nullptr;
    if (item.isFolder) {
      err = MakeFolder(target);
    } else {
      std::vector<u8> bytes;
      err = ReadWhole(PACK_TOOL_PREFIX + item.name, bytes);
      if (!err) err = WriteWhole(target, bytes);
    }
    if (err) {
      SetWhere(where, target);
      return err;
    }
  }
  return nullptr;
}
