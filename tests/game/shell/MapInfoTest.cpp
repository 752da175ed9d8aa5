#include "game/shell/MapInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"

namespace {

const std::string SAMPLE = SourceDir() + "/content/packs/maps/maps/sample";

class MapInfoTest : public FileSystemTest {};

TEST_F(MapInfoTest, AFolderWithoutItsClassesLoadsAndNamesThem) {
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(SAMPLE)) {
    if (entry.path().filename() != "classes.ini") std::filesystem::copy(entry.path(), dir.Path());
  }
  std::string text;
  ASSERT_EQ(DescribeMapFolder(dir.Path().c_str(), text), nullptr);
  EXPECT_NE(text.find("16384 x 16384 units, 0 objects"), std::string::npos) << text;
  EXPECT_NE(text.find("missing class Peasant:"), std::string::npos) << text;
  EXPECT_NE(text.find("passable:"), std::string::npos) << text;
}

TEST_F(MapInfoTest, AFolderWithItsClassesCountsItsObjects) {
  std::string text;
  ASSERT_EQ(DescribeMapFolder(SAMPLE.c_str(), text), nullptr);
  EXPECT_NE(text.find("32 objects"), std::string::npos) << text;
  EXPECT_EQ(text.find("missing class"), std::string::npos) << text;
  std::string none;
  EXPECT_NE(DescribeMapFolder((SAMPLE + "/no-such-folder").c_str(), none), nullptr);
  EXPECT_TRUE(none.empty());
}

}  // namespace
