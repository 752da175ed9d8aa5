#pragma once

// The random-map content the build generates, put beside a harness's data.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/BuildPaths.h"

// The templates, placement script and terrain mix copied into
// "data/RandomMap" of the current folder (a file read through a link would
// measure as the link), the settlement layouts' pack linked into "Packs/".
inline void PutRandomMapContent() {
  namespace fs = std::filesystem;
  const std::string content = BinaryDir() + "/content/randommap/data/RandomMap";
  ASSERT_TRUE(fs::exists(content)) << content;
  fs::create_directories("data");
  fs::create_directories("Packs");
  fs::copy(content, "data/RandomMap", fs::copy_options::recursive);
  fs::create_symlink(BinaryDir() + "/run/Packs/RandomMapSettlements.bfzp", "Packs/RandomMapSettlements.bfzp");
}
