// Simulation sources include zovm/base/SyncGuard.h as their last include, and
// the guard refuses what it promises to. Simulation sources are every .cpp
// under engine/ and under any folder whose README has a line starting with
// "Simulation sources:" (the world, pathfinding and game objects say so), so a
// new folder there is covered without touching this test. A folder that also
// holds sources outside the simulation (start-up, records read from disk)
// names its simulation families on that line: `CVXCmdPump`, `CVXBasicGame`
// (which covers CVXBasicGame_World.cpp too); one whose every source but a
// few is simulation names those after the word "but": "each .cpp but
// `DateStamp` ...".
#include <cstdlib>
#include <regex>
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

// The file families a piece of the line names between backquotes (a family
// covers "Name.cpp" and "Name_Part.cpp").
std::vector<std::string> NamedFamilies(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& name : source_tree::Backquoted(text)) {
    if (name.find_first_of("/.") == std::string::npos) names.push_back(name);
  }
  return names;
}

bool InFamilies(const std::string& stem, const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    if (stem == family || stem.starts_with(family + "_")) return true;
  }
  return false;
}

// Families named before " but " are the simulation sources (none named: every
// source of the folder); those named after it are left out.
bool IsSimulationSource(const fs::path& file, const std::string& line) {
  const size_t but = line.find(" but ");
  const std::vector<std::string> included = NamedFamilies(line.substr(0, but));
  const std::vector<std::string> excluded =
      but == std::string::npos ? std::vector<std::string>{} : NamedFamilies(line.substr(but));
  const std::string stem = file.stem().string();
  if (InFamilies(stem, excluded)) return false;
  return included.empty() || InFamilies(stem, included);
}

// The simulation sources, and with headers also the headers of their families.
std::vector<fs::path> SimulationSources(bool headers = false) {
  std::vector<fs::path> sources;
  for (const fs::path& file : source_tree::SourcesUnder({"engine", "game", "editor"})) {
    if (file.extension() != ".cpp" && !(headers && file.extension() == ".h")) continue;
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
  const std::string allBut = "Simulation sources: each .cpp but `DateStamp` (the wall clock) includes `zovm/base/SyncGuard.h` last.";
  EXPECT_TRUE(IsSimulationSource("game/x/CVXCmdBase.cpp", allBut));
  EXPECT_FALSE(IsSimulationSource("game/x/DateStamp.cpp", allBut));
  EXPECT_TRUE(IsSimulationSource("game/x/DateStampTable.cpp", allBut));
}

TEST(SyncGuard, EngineFoldersSayTheyAreSimulation) {
  for (const fs::path& file : source_tree::SourcesUnder({"engine"})) {
    if (file.extension() != ".cpp") continue;
    EXPECT_TRUE(DeclaresSimulation(file.parent_path()))
        << Relative(file.parent_path()) << "/README.md needs a line \"" << MARKER << " ...\"";
  }
}

// libm's trigonometry may answer differently from one library version to the
// next, so simulation code turns by the integer tables
// (engine/world/DirectionTables.h) or fixed constants instead. engine/render
// is left out: it only draws, and nothing it computes goes back into the
// simulation.
const std::regex LIBM_TRIG(
    R"((^|[^\w.>])(std::|::)?(sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|sincos)[fl]?\s*\()");
const std::vector<std::string> LIBM_TRIG_HINTS = {"sin", "cos", "tan"};
const std::vector<std::string> DRAWING_ONLY = {"engine/render/"};

std::vector<fs::path> TrigCheckedSources() {
  std::vector<fs::path> files;
  for (const fs::path& file : SimulationSources(true)) {
    const std::string relative = Relative(file);
    bool drawing = false;
    for (const std::string& folder : DRAWING_ONLY) drawing = drawing || relative.starts_with(folder);
    if (!drawing) files.push_back(file);
  }
  return files;
}

TEST(SyncGuard, SimulationCodeCallsNoLibmTrigonometry) {
  const std::vector<fs::path> files = TrigCheckedSources();
  ASSERT_FALSE(files.empty());
  std::string list;
  for (const std::string& hit : source_tree::CodeMatches(files, LIBM_TRIG, LIBM_TRIG_HINTS)) list += "\n  " + hit;
  EXPECT_EQ(list, "") << "libm trigonometry in simulation code:";
}

// The check on planted lines: calls of libm's functions are found, our own
// tables, members of the same names, comments and texts are not.
TEST(SyncGuard, FindsPlantedTrigonometry) {
  struct Case {
    const char* name;
    const char* code;
    bool found;
  };
  const Case cases[] = {
      {"std::sin", "const double y = std::sin(angle) * radius;", true},
      {"cos unqualified", "x += cos(a);", true},
      {"atan2 from the global namespace", "double a = ::atan2(ly, lx);", true},
      {"a float variant", "float t = std::tanf (x);", true},
      {"after an operator", "i32 v = 3*sin(a);", true},
      {"the integer table", "i32 s = SinDegrees16(degrees);", false},
      {"a member of that name", "v = table.cos(a) + p->sin(a);", false},
      {"a comment", "// sin(x + y) for |x + y| <= pi/4", false},
      {"a text", "Log(\"cos(x) failed\");", false},
      {"a longer name", "i32 s = sine(a) + costly(b);", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("game/objects/Planted.cpp", std::string("void f() {\n") + c.code + "\n}\n");
    const auto hits = source_tree::CodeMatches({fs::path(dir.Path()) / "game/objects/Planted.cpp"}, LIBM_TRIG,
                                               LIBM_TRIG_HINTS, fs::path(dir.Path()));
    EXPECT_EQ(!hits.empty(), c.found);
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
