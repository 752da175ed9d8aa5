#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

// A test with the mount table set up as the program sets it up: the disk
// service under the empty prefix, so paths reach the disk unchanged (relative
// ones from the current folder). Everything registered is destroyed after
// the test.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
  }
  void TearDown() override {
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
  }
};

// As FileSystemTest, inside a fresh folder that is the current folder for the
// length of the test, as the program runs in its own.
class CurrentFolderTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    FileSystemTest::TearDown();
  }
  TempDir dir;
  std::filesystem::path old;
};
