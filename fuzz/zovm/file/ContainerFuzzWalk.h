#pragma once

#include <string>
#include <vector>

#include "zovm/file/CZPFS.h"

// Lists the folder tree of a file system, opens and reads every file, and
// touches names taken from the listing. Broken trees may hold cycles, so the
// walk is bounded by depth and by the entries visited in all.
inline void FuzzWalkTree(CZPFS& fs, const std::string& folder, int depth, int* budget = nullptr) {
  int total = 2000;
  if (!budget) budget = &total;
  if (--*budget < 0) return;
  TFindData find;
  std::vector<std::pair<std::string, bool>> entries;
  if (!fs.FindFirst(find, folder.c_str())) {
    do {
      entries.emplace_back(find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0);
    } while (!fs.FindNext(find) && entries.size() < 256);
  }
  (void)fs.FindClose(find);
  for (const auto& [name, isFolder] : entries) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    if (--*budget < 0) return;
    if (isFolder) {
      if (depth < 8) FuzzWalkTree(fs, path, depth + 1, budget);
      continue;
    }
    TFilePtr file(fs.Open(path.c_str(), FILE_READ | FILE_SHARE_READ, nullptr));
    if (!file || file->GetSize() > (1u << 20)) continue;
    std::vector<u8> buffer(file->GetSize() + 1);
    u32 done = 0;
    (void)file->Read(buffer.data(), static_cast<u32>(buffer.size()), &done);
  }
}

// A few changes driven by the input, then the tree is walked again.
inline void FuzzChangeTree(CZPFS& fs, const uint8_t* data, size_t size) {
  const u8 pick = size ? data[size - 1] : 0;
  (void)fs.MakeDir("", "fuzz");
  TFilePtr file(fs.Open("fuzz/new.bin", FILE_WRITE | FILE_CREATE, nullptr));
  if (file) (void)file->Write(data, static_cast<u32>(size < 9000 ? size : 9000), nullptr);
  file.reset();
  if (pick & 1) (void)fs.Rename("fuzz/new.bin", "renamed.bin");
  if (pick & 2) (void)fs.Delete("renamed.bin");
  FuzzWalkTree(fs, "", 0);
}
