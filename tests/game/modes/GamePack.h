#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "zovm/file/CBFZP.h"
#include "zovm/file/CZPFS.h"

// Writes a game folder's block file at path with the files given (name ->
// text); names may hold folders ("Maps/a/map.xml"), which are made on the way.
inline void MakeGamePack(const std::string& path, const std::map<std::string, std::string>& files) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  auto* pool = new CBFZP();
  ASSERT_EQ(pool->Create(path.c_str(), 512, CBFZP::NO_LIMIT), nullptr);
  CZPFS fs(pool);
  for (const auto& [name, text] : files) {
    std::string folder;  // the folder made last, "" for the root
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      const std::string made = name.substr(0, slash);
      const std::string leaf = made.substr(folder.empty() ? 0 : folder.size() + 1);
      const std::string parentPath = folder.empty() ? "" : "/" + folder;
      if (!fs.Exists(made.c_str())) {
        ASSERT_EQ(fs.MakeDir(parentPath.c_str(), leaf.c_str()), nullptr) << made;
      }
      folder = made;
    }
    TErrorId error = nullptr;
    TFilePtr file(fs.Open(name.c_str(), FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error));
    ASSERT_TRUE(file) << name << " " << error;
    ASSERT_EQ(file->Write(text.data(), static_cast<u32>(text.size()), nullptr), nullptr);
  }
  ASSERT_EQ(pool->Flush(), nullptr);
}
