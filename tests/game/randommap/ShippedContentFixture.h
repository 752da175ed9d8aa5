#pragma once

// Tests of the random map content the build generates: they run in its
// folder (<build>/content/randommap), as the game reads the pack's paths.
#include <filesystem>

#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"

class ShippedRandomMapTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    old = std::filesystem::current_path();
    std::filesystem::current_path(BinaryDir() + "/content/randommap");
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    FileSystemTest::TearDown();
  }
  std::filesystem::path old;
};
