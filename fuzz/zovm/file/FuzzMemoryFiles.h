#pragma once

// The file API over a folder tree in memory (a CZPFS over a block file held in
// a CStoreFile), mounted under the empty prefix as the process's only file
// service, for targets whose readers open, write, rename and list files by
// path: the disk's opens, renames, syncs and directory listings cost more
// than those readers. Names compare without case, as on the disk service.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zovm/file/CBFZP.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CZPFS.h"

// A new empty tree mounted under the empty prefix; null when it cannot be made.
inline CZPFS* FuzzMakeMemoryTree() {
  if (FileSystemInit(32)) return nullptr;
  auto* blocks = new CBFZP();
  if (blocks->CreateOn(std::make_unique<CStoreFile>(), 512, CBFZP::NO_LIMIT)) {
    delete blocks;
    return nullptr;
  }
  auto* files = new CZPFS(blocks);
  if (RegisterFileService("", files)) {
    delete files;
    return nullptr;
  }
  return files;
}

// Mounts the tree at the first call, for the process; false when it cannot be made.
inline bool FuzzMountMemoryFiles() {
  static const bool mounted = FuzzMakeMemoryTree() != nullptr;
  return mounted;
}

// One input's own tree, for targets whose inputs must each start alike:
// made empty and mounted as the scope begins, unmounted and destroyed as it
// ends, so that neither the files an input wrote nor how the blocks were
// taken and freed reach the next input. Not beside FuzzMountMemoryFiles.
class CFuzzInputMemoryFiles {
 public:
  CFuzzInputMemoryFiles() : files(FuzzMakeMemoryTree()) {}
  ~CFuzzInputMemoryFiles() {
    if (files) delete UnregisterFileService("");
  }
  CFuzzInputMemoryFiles(const CFuzzInputMemoryFiles&) = delete;
  CFuzzInputMemoryFiles& operator=(const CFuzzInputMemoryFiles&) = delete;
  bool Ready() const { return files != nullptr; }

 private:
  CZPFS* files;
};

// The whole file at path, made or emptied first; false on any failure.
inline bool FuzzWriteMemoryFile(const char* path, const void* data, size_t size) {
  TErrorId error = nullptr;
  TFilePtr file(FileOpen(path, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error));
  if (!file) return false;
  u32 done = 0;
  return size == 0 || (!file->Write(data, static_cast<u32>(size), &done) && done == size);
}

// Removes every file and folder inside folder ("" for the whole tree).
inline void FuzzClearMemoryFolder(const std::string& folder) {
  // The names are taken first: a listing is not walked while it changes.
  std::vector<std::pair<std::string, bool>> entries;
  TFindData find;
  if (!FileFindFirst(find, folder.c_str())) {
    do {
      entries.emplace_back(find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0);
    } while (!FileFindNext(find));
  }
  (void)FileFindClose(find);
  for (const auto& [name, isFolder] : entries) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    if (isFolder) {
      FuzzClearMemoryFolder(path);
      (void)FileRemoveDir(folder.c_str(), name.c_str());
    } else {
      (void)FileDelete(path.c_str());
    }
  }
}
