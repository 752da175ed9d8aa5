#pragma once
// What a test needs to run the whole program in a folder of its own: a
// headless display, its own lock and configuration folders, and the build's
// run folder (packs linked, game folder and configuration copied, since a
// game may write into them).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/BuildPaths.h"

inline void SetHeadlessProgramEnvironment(const std::string& folder) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  std::filesystem::create_directories(folder + "/config");
}

inline void CopyRunFolder(const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  const fs::path run = BinaryDir() + "/run";
  for (const char* part : {"Packs", "Local"}) fs::create_directory_symlink(run / part, to / part);
  fs::copy(run / "games", to / "games", fs::copy_options::recursive);
  for (const char* file : {"Config.ini", "rle.mmp"}) fs::copy_file(run / file, to / file);
}
