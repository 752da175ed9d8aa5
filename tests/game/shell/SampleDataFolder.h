#pragma once

// The sample data's file tree (content/packs/data) as the current folder,
// with the entities the build converts (the committed ones and those it
// draws, <build>/run/Packs/entities.pak) mounted over it as the program
// mounts its packs and the world's entities read from them: the classes
// find the entities they name.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/CVXVisibleObj.h"
#include "game/shell/MountPacks.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"

class CSampleDataFolder {
 public:
  // Links the sample data's folders and the entity pack into a fresh folder,
  // enters it and mounts the pack; the folder is left again by Leave().
  TErrorId Enter() {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(SourceDir() + "/content/packs/data")) {
      fs::create_symlink(entry.path(), fs::path(dir.Path()) / entry.path().filename());
    }
    fs::create_directory(dir / "Packs");
    fs::create_symlink(BinaryDir() + "/run/Packs/entities.pak", dir / "Packs/entities.pak");
    fs::create_symlink(BinaryDir() + "/run/rle.mmp", dir / "rle.mmp");
    old = fs::current_path();
    fs::current_path(dir.Path());
    root = std::make_unique<CVXRootFileSystem>();
    const TErrorId err = root->MountPacks(nullptr, nullptr);
    // The world's entities, read from the mounted pack.
    entities.emplace();
    return err;
  }
  // After the game modules' shutdown: their classes point into the entity
  // cache.
  void Leave() {
    entities.reset();
    root.reset();
    if (!old.empty()) std::filesystem::current_path(old);
    old.clear();
  }

 private:
  TempDir dir;
  std::filesystem::path old;
  std::unique_ptr<CVXRootFileSystem> root;
  std::optional<CVXVisibleSeams> entities;
};
