#pragma once

// A folder of the run for targets whose readers use the disk service: in
// memory (/dev/shm) unless TMPDIR names a place, since every input writes
// files there. It is made current and goes as the process ends (after a
// crash it stays, with the files of the input).
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::string& FuzzRunFolder() {
  static std::string* const folder = new std::string;
  return *folder;
}

// Makes the folder "<base>/<name>_XXXXXX" and changes into it; false when
// either fails.
inline bool FuzzMakeRunFolder(const char* name) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                       "/" + name + "_XXXXXX";
  if (!mkdtemp(folder.data())) return false;
  FuzzRunFolder() = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzRunFolder(), ignored);
  });
  return chdir(folder.c_str()) == 0;
}
