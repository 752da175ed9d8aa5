// The sample decoration types: every entity decors.ini names exists, and
// every decoration type the sample map uses has one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "tests/support/BuildPaths.h"

namespace {

const std::string ROOT = SourceDir() + "/content";

// A file that can't be opened gives an empty vector rather than an error, so callers must check
// the size before relying on the contents.
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DecorContent, TypesNameEntitiesAndCoverTheSampleMap) {
  std::vector<char> text = ReadAll(ROOT + "/packs/data/MapObjects/decors/decors.ini");
  ASSERT_FALSE(text.empty());
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  CHashIni ini(16, 8);
  ASSERT_EQ(ini.Read(&file), nullptr);
  std::set<u32> types;
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    const char* name = CHashIni::GetSectionName(s);
    SCOPED_TRACE(name);
    i32 type = 0;
    ASSERT_EQ(ini.GetInt(name, "type", type), nullptr);
    // The range matches the map grid, where a type has only the low byte of a cell.
    EXPECT_TRUE(type >= 1 && type <= 255);
    EXPECT_TRUE(types.insert(static_cast<u32>(type)).second) << "each type once";
    for (const char* key : {"Entity", "Entity_spring", "Entity_autumn", "Entity_winter"}) {
      const char* entity = ini.GetString(name, key);
      // A missing key is skipped here, so the seasonal pictures are optional; only the plain
      // Entity is required, by the check after the loop.
      if (!entity) continue;
      EXPECT_TRUE(std::filesystem::exists(ROOT + "/source/entities/" + entity)) << key << " = " << entity;
    }
    EXPECT_NE(ini.GetString(name, "Entity"), nullptr);
    EXPECT_NE(ini.GetString(name, "Name"), nullptr);
    EXPECT_NE(ini.GetString(name, "Group"), nullptr);
  }
  // The map's decoration grid: 20-byte header, then 16-bit cells.
  const std::vector<char> grid = ReadAll(ROOT + "/packs/maps/maps/sample/terrain.decor.grid");
  ASSERT_GT(grid.size(), 20u);
  std::set<u32> used;
  for (size_t i = 20; i + 1 < grid.size(); i += 2) {
    // Low byte first. The u8 casts stop a negative char from sign-extending over the high bits:
    // bytes 0x02, 0x01 give 0x0102, which counts as type 2.
    const u32 value = static_cast<u8>(grid[i]) | static_cast<u32>(static_cast<u8>(grid[i + 1])) << 8;
    // A wholly zero cell is skipped. A cell such as 0x0100 would still add type 0, which then
    // fails the lookup below.
    if (value) used.insert(value & 0xFF);
  }
  EXPECT_EQ(used.size(), 3u) << "trees, rocks and bushes";
  for (u32 t : used) EXPECT_TRUE(types.count(t)) << "type " << t << " has no entity";
}

}  // namespace
