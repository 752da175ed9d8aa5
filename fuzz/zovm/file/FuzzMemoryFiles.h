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

// Mounts the tree at the first call; false when it cannot be made.
inline bool FuzzMountMemoryFiles() {
  static const bool mounted = [] {
    if (FileSystemInit(32)) return false;
    auto* blocks = new CBFZP();
    if (blocks->CreateOn(std::make_unique<CStoreFile>(), 512, CBFZP::NO_LIMIT)) {
      delete blocks;
      return false;
    }
    auto* files = new CZPFS(blocks);
    if (RegisterFileService("", files)) {
      delete files;
      return false;
    }
    return true;
  }();
  return mounted;
}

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
