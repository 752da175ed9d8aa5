// Simulation sources include zovm/base/SyncGuard.h as their last include, and
// the guard refuses what it promises to. Simulation sources are every .cpp
// under engine/ and under any folder whose README has a line starting with
// "Simulation sources:" (the world, pathfinding and game objects say so), so a
// new folder there is covered without touching this test. A folder that also
// holds sources outside the simulation (start-up, records read from disk)
// names its simulation families on that line: `CVXCmdPump`, `CVXBasicGame`
// (which covers CVXBasicGame_World.cpp too).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/tree/SourceTree.h"

namespace {

namespace fs = std::filesystem;
using source_tree::Relative;
using source_tree::Root;

constexpr const char* GUARD = "zovm/base/SyncGuard.h";
constexpr const char* MARKER = "Simulation sources:";

// The "Simulation sources:" line of a folder's README, or "" without one.
std::string SimulationLine(const fs::path& folder) {
  const fs::path readme = folder / "README.md";
  if (!fs::exists(readme)) return "";
  std::istringstream lines(source_tree::ReadText(readme));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(MARKER)) return line;
  }
  return "";
}

bool DeclaresSimulation(const fs::path& folder) { return !SimulationLine(folder).empty(); }

// The file families the line names between backquotes (a family covers
// "Name.cpp" and "Name_Part.cpp"); none named means every source of the folder.
std::vector<std::string> NamedFamilies(const std::string& line) {
  std::vector<std::string> names;
  for (const std::string& name : source_tree::Backquoted(line)) {
    if (name.find_first_of("/.") == std::string::npos) names.push_back(name);
  }
  return names;
}

bool IsSimulationSource(const fs::path& file, const std::string& line) {
  const std::vector<std::string> families = NamedFamilies(line);
  if (families.empty()) return true;
  const std::string stem = file.stem().string();
  for (const std::string& family : families) {
    if (stem == family || stem.starts_with(family + "_")) return true;
  }
  return false;
}

std::vector<fs::path> SimulationSources() {
  std::vector<fs::path> sources;
  for (const fs::path& file : source_tree::SourcesUnder({"engine", "game", "editor"})) {
    if (file.extension() != ".cpp") continue;
    const std::string relative = Relative(file);
    const std::string line = SimulationLine(file.parent_path());
    if (relative.starts_with("engine/") || (!line.empty() && IsSimulationSource(file, line))) sources.push_back(file);
  }
  return sources;
}

TEST(SyncGuard, EverySimulationSourceIncludesItLast) {
  const std::vector<fs::path> sources = SimulationSources();
  ASSERT_FALSE(sources.empty());
  std::string faults;
  for (const fs::path& file : sources) {
    const auto includes = source_tree::Includes(source_tree::ReadText(file));
    if (includes.empty() || includes.back().path != GUARD) faults += "\n  " + Relative(file);
  }
  EXPECT_EQ(faults, "") << "these simulation sources do not include " << GUARD << " last:";
}

TEST(SyncGuard, ANamedLineCoversOnlyItsFamilies) {
  const std::string all = "Simulation sources: each .cpp includes `zovm/base/SyncGuard.h` last.";
  const std::string named = "Simulation sources: `CVXBasicGame`, `CmdDispatch` (each includes `zovm/base/SyncGuard.h` last).";
  EXPECT_TRUE(IsSimulationSource("game/x/Anything.cpp", all));
  EXPECT_TRUE(IsSimulationSource("game/x/CVXBasicGame.cpp", named));
  EXPECT_TRUE(IsSimulationSource("game/x/CVXBasicGame_World.cpp", named));
  EXPECT_TRUE(IsSimulationSource("game/x/CmdDispatch.cpp", named));
  EXPECT_FALSE(IsSimulationSource("game/x/CVXBasicGameStamp.cpp", named));
  EXPECT_FALSE(IsSimulationSource("game/x/GameFolder.cpp", named));
}

TEST(SyncGuard, EngineFoldersSayTheyAreSimulation) {
  for (const fs::path& file : source_tree::SourcesUnder({"engine"})) {
    if (file.extension() != ".cpp") continue;
    EXPECT_TRUE(DeclaresSimulation(file.parent_path()))
        << Relative(file.parent_path()) << "/README.md needs a line \"" << MARKER << " ...\"";
  }
}

// Compiles a snippet after the guard; the wall clocks, the C generator and
// unordered containers must not compile, a field named "time" must.
TEST(SyncGuard, RefusesWallClocksRandAndUnorderedContainers) {
  struct Case {
    const char* name;
    std::string code;
    bool compiles;
  };
  const std::string guard = "#include \"zovm/base/SyncGuard.h\"\n";
  const Case cases[] = {
      {"time call", "#include <ctime>\n" + guard + "long f() { return std::time(nullptr); }", false},
      {"clock call", "#include <ctime>\n" + guard + "long f() { return clock(); }", false},
      {"rand", "#include <cstdlib>\n" + guard + "int f() { return std::rand(); }", false},
      {"steady clock", "#include <chrono>\n" + guard + "auto f() { return std::chrono::steady_clock::now(); }", false},
      {"unordered map", "#include <unordered_map>\n" + guard + "std::unordered_map<int, int> m;", false},
      {"a fire time field",
       guard + "struct T { unsigned time = 0; };\nunsigned f(T& t, unsigned time) { t.time = time; return t.time; }",
       true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("snippet.cpp", c.code);
    const std::string command = std::string(ZV_CXX_COMPILER) + " -std=c++20 -fsyntax-only -I" + Root().string() +
                                " " + (dir / "snippet.cpp") + " 2>" + (dir / "errors.txt");
    const int status = std::system(command.c_str());
    EXPECT_EQ(status == 0, c.compiles) << dir.Read("errors.txt");
  }
}

}  // namespace
