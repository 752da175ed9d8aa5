#pragma once

#include <gtest/gtest.h>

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
