#pragma once

#include <string>

#include "zovm/base/CHandlePool.h"
#include "zovm/file/CFile.h"

class CZPFS;

// A file over one handle of a handle pool. Reading at or past the end gives 0
// bytes (with a count) and success; writing past the end grows the handle,
// and bytes between the old end and the write read as zeros.
class CZPFile : public CFile {
  ZV_CLASS(CZPFile, CFile)

 public:
  CZPFile(CHandlePool* pool, TPoolHandle handle, u16 mode);

  // WHATAMESS for handle 0; without a count, reading past the end gives
  // "Unknown error"; pool errors as they come.
  [[nodiscard]] TErrorId Read(void* buffer, u32 length, u32* done) override;
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override;
  // Origin 0 sets, 1 adds to the position, 2 adds to the size; the result is
  // kept within 0..4 GiB.
  [[nodiscard]] TErrorId Seek(i32 offset, u16 origin) override;
  u32 GetSize() override { return size; }
  u32 GetPosition() override { return position; }
  // Flushes the pool (its answer is the result).
  [[nodiscard]] TErrorId Flush() override;
  // The handle ends at the position.
  [[nodiscard]] TErrorId Truncate() override;

  TPoolHandle GetHandle() const { return handle; }

 protected:
  CHandlePool* pool = nullptr;
  TPoolHandle handle = 0;
  u32 position = 0;
  u32 size = 0;
};

// A file of a CZPFS, listed with its file system for the share checks.
class CZPFSFile : public CZPFile {
  ZV_CLASS(CZPFSFile, CZPFile)

 public:
  CZPFSFile(CZPFS* owner, CHandlePool* pool, TPoolHandle handle, u16 mode);
  ~CZPFSFile() override;

 private:
  friend class CZPFS;
  CZPFS* owner = nullptr;
  CZPFSFile* next = nullptr;
};

// A folder tree inside a handle pool: every file and every folder is one
// handle; a folder's data are its entries back to back: u32 handle, u16 flags
// (bit 0 folder), u16 name length L, L name bytes. The root folder's handle is
// the pool's root value. Names compare case-insensitively (ASCII); "/" and "\"
// both separate, and empty components are skipped. Folder data read from the
// pool are checked entry by entry before use (INVALIDFORMAT).
class CZPFS : public CFileService {
  ZV_CLASS(CZPFS, CFileService)

 public:
  static constexpr u16 ENTRY_FOLDER = 1;
  static constexpr u16 ENTRY_ROOT = 2;
  static constexpr u32 ENTRY_HEAD = 8;

  struct TEntry {
    TPoolHandle handle = 0;
    u16 flags = 0;
    std::string name;
  };

  // Takes the pool (owned). A pool without a root gets an empty root folder.
  explicit CZPFS(CHandlePool* pool);
  ~CZPFS() override;

  // Opening a folder gives "Unknown error"; with FILE_CREATE a missing file
  // is made (its folder must exist: NOTFOUND); FILE_CREATE or FILE_TRUNCATE
  // empties the file. Share rules: a new open that writes needs every open
  // file of the handle to share write, one that reads to share read, and the
  // new mode must share what the open files do ("Unknown error" otherwise).
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override;
  int Exists(const char* path) override;
  // Files only, and not while open.
  [[nodiscard]] TErrorId Delete(const char* path) override;
  // "Unknown error" for the root, a trailing separator, a folder moved into
  // itself, or a new name that exists (the entry then goes back under its
  // old name, last in its folder).
  [[nodiscard]] TErrorId Rename(const char* oldPath, const char* newPath) override;
  // BADPARAMS for a name holding a separator.
  [[nodiscard]] TErrorId MakeDir(const char* parent, const char* name) override;
  // Only an empty folder.
  [[nodiscard]] TErrorId RemoveDir(const char* parent, const char* name) override;
  // Entries in the order they were added, attributes 0x10 for folders;
  // NOMOREFILES at the end and for an empty folder.
  [[nodiscard]] TErrorId FindFirst(TFindData& find, const char* directory) override;
  [[nodiscard]] TErrorId FindNext(TFindData& find) override;
  [[nodiscard]] TErrorId FindClose(TFindData& find) override;

  // The folder cache: walked folders kept locked in the pool with their path
  // (after the leading separator, below CACHE_PATH characters), so that
  // lookups below them start there.
  static constexpr u32 CACHE_ENTRIES = 1;
  static constexpr u32 CACHE_PATH = 80;
  struct TCacheEntry {
    TPoolHandle folder = 0;  // 0: empty
    u32 uses = 0;
    std::string path;
  };
  const TCacheEntry& GetCacheEntry(u32 index) const { return cache[index]; }

  CHandlePool* GetPool() const { return pool; }
  TPoolHandle GetRootHandle() const { return root; }
  // The entry a path names, with the folder that holds it and its offset
  // there (the root: its synthesised entry, folder 0).
  [[nodiscard]] TErrorId Lookup(const char* path, TEntry& entry, TPoolHandle& folder, u32& offset);

 private:
  friend class CZPFSFile;
  // The entry named `name` in the folder; NOTFOUND.
  TErrorId FindInDirectory(TPoolHandle folder, const std::string& name, TEntry& entry, u32& offset);
  TErrorId ReadFolder(TPoolHandle folder, std::string& data);
  TErrorId AddEntry(TPoolHandle folder, const std::string& name, TPoolHandle handle, u16 flags);
  TErrorId AddPath(const char* path, TPoolHandle handle, u16 flags);
  TErrorId RemoveEntry(TPoolHandle folder, u32 offset, const TEntry& entry);
  void Unlink(CZPFSFile* file);
  void CacheDirectory(TPoolHandle folder, const char* path, u32 length);
  // Unlocks and forgets the cached entries of a folder (0: all of them).
  void DropCached(TPoolHandle folder);
  bool IsOpen(TPoolHandle handle) const;

  CHandlePool* pool = nullptr;
  TPoolHandle root = 0;
  CZPFSFile* openFiles = nullptr;
  TCacheEntry cache[CACHE_ENTRIES];
};
