#pragma once

// A pack built in memory from files of the source tree (sample content and
// seeds) and mounted for the whole process, for fuzz targets whose readers
// follow the names they read to other files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"

// One file of the pack: its name in the pack and its path under the source tree.
struct TFuzzPackFile {
  std::string name;
  std::string sourcePath;
};

inline std::vector<u8> FuzzReadSourceFile(const std::string& sourcePath) {
  std::ifstream in(std::filesystem::path(ZV_SOURCE_DIR) / sourcePath, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file of a source folder, named folderInPack + its file name.
inline void FuzzAddSourceFolder(std::vector<TFuzzPackFile>& files, const std::string& sourceFolder,
                                const std::string& folderInPack) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ZV_SOURCE_DIR) / sourceFolder, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    files.push_back({folderInPack + name, sourceFolder + "/" + name});
  }
}

// Builds the pack into bytes and mounts it under prefix; false when any step
// fails (the target then runs its reader without the files). bytes must live
// as long as the mount, which reads them.
inline bool FuzzMountSourcePack(const std::vector<TFuzzPackFile>& files, const char* prefix, std::vector<u8>& bytes) {
  if (FileSystemInit(32)) return false;
  std::vector<TPackSource> sources;
  for (const TFuzzPackFile& f : files) sources.push_back({f.name, FuzzReadSourceFile(f.sourcePath)});
  if (PackBuild(std::move(sources), EPackCompression::NONE, bytes)) return false;
  auto file = std::make_unique<CBufFile>(bytes.data(), static_cast<u32>(bytes.size()));
  file->openFlag = 1;  // a memory block is a usable stream from the start
  return MountPackFile(std::move(file), prefix) == nullptr;
}
