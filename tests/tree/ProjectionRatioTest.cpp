// The map-to-screen projection tilts map rows by 181/256 and its inverse
// scales screen rows back by 362/256; engine/world/Projection.h holds both,
// with the arithmetic shift that rounds negative rows like positive ones. A
// part that multiplies by the ratio itself may round differently (a division
// truncates towards zero) and draws, hears or picks a row off by one, so the
// ratio's numbers appear as a factor, or 181 as a constant of its own, nowhere
// else in the code.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/tree/SourceTree.h"

namespace {

namespace fs = std::filesystem;

const std::regex PROJECTION_RATIO(R"(\*\s*(181|362)\b|\b(181|362)\s*\*|=\s*181\s*;)");
const std::vector<std::string> PROJECTION_HOME = {"engine/world/Projection.h", "engine/world/Projection.cpp"};

std::vector<std::string> RatioUses(const fs::path& root) {
  std::vector<fs::path> files;
  for (const fs::path& file : source_tree::SourcesUnder({"zovm", "engine", "game", "tools"}, root)) {
    const std::string relative = source_tree::Relative(file, root);
    if (std::find(PROJECTION_HOME.begin(), PROJECTION_HOME.end(), relative) == PROJECTION_HOME.end()) {
      files.push_back(file);
    }
  }
  return source_tree::CodeMatches(files, PROJECTION_RATIO, {"181", "362"}, root);
}

TEST(ProjectionRatio, OnlyTheProjectionMultipliesByIt) {
  std::string list;
  for (const std::string& use : RatioUses(source_tree::Root())) list += "\n  " + use;
  EXPECT_EQ(list, "") << "the projection's ratio computed outside engine/world/Projection.h:";
}

// The check on planted lines: each way the projection was written by hand is
// found; the same numbers in comments, tables and other constants are not.
TEST(ProjectionRatio, FindsPlantedProjections) {
  struct Case {
    const char* name;
    const char* code;
    bool found;
  };
  const Case cases[] = {
      {"scaled and divided", "const TPoint s{p.x, p.y * 181 / 256 - h};", true},
      {"widened first", "i32 y = static_cast<i32>(i64{p.y} * 181 / 256);", true},
      {"the inverse by hand", "const i32 first = ((rect.top * 362) >> 8) & ~31;", true},
      {"the factor first", "i32 y = (181 * p.y) >> 8;", true},
      {"a constant of its own", "constexpr u32 SCREEN_Y_SCALE = 181;", true},
      {"a comment", "// screen y = (y * 181 >> 8) less the height", false},
      {"a table of roots", "constexpr u8 ROOTS[] = {180, 181, 181, 182};", false},
      {"another constant of that size", "inline constexpr i32 FOG_WHOLESALE_SIGHT = 362;", false},
      {"a longer number", "i32 v = x * 1810 + 3620 * y;", false},
      {"a text", "Log(\"y * 181 / 256\");", false},
  };
  TempDir dir;
  const fs::path root(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("game/objects/Planted.cpp", std::string("void f() {\n") + c.code + "\n}\n");
    // The projection's own home may hold the ratio.
    dir.Write("engine/world/Projection.h", std::string(c.code) + "\n");
    const std::vector<std::string> uses = RatioUses(root);
    EXPECT_EQ(uses.size(), c.found ? 1u : 0u);
    if (c.found && !uses.empty()) {
      EXPECT_TRUE(uses[0].starts_with("game/objects/Planted.cpp:2: ")) << uses[0];
    }
  }
}

}  // namespace
