#pragma once

// The menus' part of the program's file tree, linked into a folder for the
// menu benchmarks: the templates, the interface files, and the pictures and
// fonts the build draws.
#include <filesystem>

#include "tests/support/BuildPaths.h"

inline void LinkMenuFiles(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(root / "data/ui", ec);
  const fs::path data = fs::path(SourceDir()) / "content/packs/data";
  fs::create_directory_symlink(data / "menuini", root / "menuini", ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(data / "data/ui", ec)) {
    fs::create_symlink(entry.path(), root / "data/ui" / entry.path().filename(), ec);
  }
  fs::create_directory_symlink(BinaryDir() + "/content/menuimages/data/ui/menu", root / "data/ui/menu", ec);
  fs::create_directory_symlink(BinaryDir() + "/content/fonts/data/fonts", root / "data/fonts", ec);
}
