// Mounts the bytes as a pack, lists its whole tree, opens and reads every name
// the listing gives, and looks up names cut from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CPackFS.h"

namespace {

void Walk(CPackFS& fs, const std::string& folder, int depth) {
  TFindData find;
  if (fs.FindFirst(find, folder.c_str())) return;
  do {
    const std::string path = folder.empty() ? find.name : folder + "/" + find.name;
    if (find.attributes & FILE_ATTR_DIRECTORY) {
      if (depth < 64) Walk(fs, path, depth + 1);
      continue;
    }
    (void)fs.Exists(path.c_str());
    u32 offset = 0;
    (void)fs.GetEntryOffset(path.c_str(), &offset);
    TFilePtr file(fs.Open(path.c_str(), FILE_READ, nullptr));
    if (!file) continue;
    u8 buffer[256];
    u32 done = 0;
    while (!file->Read(buffer, sizeof buffer, &done) && done > 0) {
    }
  } while (!fs.FindNext(find));
  (void)fs.FindClose(find);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CPackFS fs;
  if (fs.Mount(std::make_unique<CBufFile>(const_cast<uint8_t*>(data), static_cast<u32>(size)))) return 0;
  Walk(fs, "", 0);
  // Names taken from the directory bytes, absent or not.
  for (size_t at = PACK_HEADER_SIZE; at + 1 < size && at < PACK_HEADER_SIZE + 64; at += 7) {
    const std::string key(reinterpret_cast<const char*>(data) + at, std::min<size_t>(size - at, data[at]));
    TFilePtr file(fs.Open(key.c_str(), FILE_READ, nullptr));
    (void)fs.Exists(key.c_str());
  }
  return 0;
}
