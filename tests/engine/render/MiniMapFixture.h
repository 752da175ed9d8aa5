#pragma once

// The minimap tests' world: the world fixture's map and classes inside a
// fresh current folder with the disk mounted (prepared art is written there),
// a terrain type list and clean minimap hooks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/CVXTerrainView.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/MiniMapServices.h"
#include "tests/support/SeamScopes.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace minimap_test {

// The three 5-bit channels of a 5-5-5 pixel.
struct Channels {
  explicit Channels(u32 pixel) : red(static_cast<i32>(pixel >> 10 & 31)), green(static_cast<i32>(pixel >> 5 & 31)),
                                 blue(static_cast<i32>(pixel & 31)) {}
  // Each channel within one step (the dither moves them by up to one).
  bool Near(i32 r, i32 g, i32 b) const {
    return std::abs(red - r) <= 1 && std::abs(green - g) <= 1 && std::abs(blue - b) <= 1;
  }
  i32 red, green, blue;
};

class MiniMapTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(FileSystemInit(32), nullptr);
    ASSERT_EQ(RegisterWinFileService(), nullptr);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
  }
  void TearDown() override {
    EntityCacheClear();
    std::filesystem::current_path(old);
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    WorldTest::TearDown();
  }
  // A map with neutral light (16) everywhere.
  CVXMap& MakeFlatMap(u32 size) {
    CVXMap& m = MakeMap(size);
    for (u32 y = 0; y < size / 32; ++y) {
      for (u32 x = 0; x < size / 32; ++x) m.GetTerrain().SetLight(x, y, 16);
    }
    return m;
  }
  // An entity description without images.
  static void WriteEntity(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<entity name=\"e\" type=\"building\">\n</entity>\n";
  }

  CVXTerrainTypeList types;
  TempDir dir;
  std::filesystem::path old;
};

}  // namespace minimap_test
