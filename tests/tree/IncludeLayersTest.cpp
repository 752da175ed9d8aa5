// The layer order of the tree holds by itself: every folder's README states
// what its sources may include, in one line of the form
//   May include: `zovm/base`, `zovm/file/CFile.h`.
// (a folder names everything under it, a header names itself; a folder with
// nothing of ours to include writes "May include: nothing of ours."), and
// every quoted #include in the tree keeps to it. The folders tests/P, bench/P
// and fuzz/P follow the rules of the source folders at and under P, and may
// include those folders' tests and tests/support.
// A folder that still includes headers of a higher folder, where a
// registration is due to replace the call, names each header on a line
//   Reaches up until registered: `game/modes/CVXBasicGame.h`.
// Those headers are allowed but add no edge to the folder order, so the debt
// stays listed in one place instead of turning into a rule.
// Angle includes keep to one rule of their own: the system's headers stay in
// zovm (SystemHeadersStayInZovm).
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/tree/SourceTree.h"

namespace {

namespace fs = std::filesystem;
using source_tree::Relative;
using source_tree::Root;

const std::vector<std::string> SOURCE_ROOTS = {"zovm", "engine", "game", "editor", "tools"};
const std::vector<std::string> MIRROR_ROOTS = {"tests", "bench", "fuzz"};
constexpr const char* RULE_PREFIX = "May include:";
constexpr const char* UPWARD_PREFIX = "Reaches up until registered:";

struct TRule {
  bool stated = false;
  std::vector<std::string> tokens;  // folders without a trailing "/", or headers
  std::vector<std::string> upward;  // headers of higher folders still included directly
};

bool IsHeaderToken(const std::string& token) { return token.size() > 2 && token.ends_with(".h"); }

// The rule line of a README, if it has one, and its upward reaches.
TRule ReadRule(const fs::path& readme) {
  TRule rule;
  if (!fs::exists(readme)) return rule;
  std::istringstream lines(source_tree::ReadText(readme));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(RULE_PREFIX) && !rule.stated) {
      rule.stated = true;
      rule.tokens = source_tree::Backquoted(line);
    } else if (line.starts_with(UPWARD_PREFIX)) {
      const std::vector<std::string> more = source_tree::Backquoted(line);
      rule.upward.insert(rule.upward.end(), more.begin(), more.end());
    }
  }
  return rule;
}

bool Matches(const std::string& include, const std::string& token) {
  if (IsHeaderToken(token)) return include == token;
  return include.starts_with(token + "/");
}

// The folders that hold source files directly, relative to the root.
std::set<std::string> FoldersWithSources(const fs::path& root, const std::vector<std::string>& roots) {
  std::set<std::string> folders;
  for (const fs::path& file : source_tree::SourcesUnder(roots, root)) {
    folders.insert(Relative(file.parent_path(), root));
  }
  return folders;
}

class CLayerRules {
 public:
  explicit CLayerRules(const fs::path& treeRoot) : root(treeRoot) {
    for (const std::string& folder : FoldersWithSources(root, SOURCE_ROOTS)) {
      sourceRules[folder] = ReadRule(root / folder / "README.md");
    }
  }

  const std::map<std::string, TRule>& SourceRules() const { return sourceRules; }

  // What the sources of folder may include besides their own folder; false
  // when the folder states nothing.
  bool Allowed(const std::string& folder, std::vector<std::string>& tokens) const {
    tokens.clear();
    const TRule own = ReadRule(root / folder / "README.md");
    if (own.stated) {
      tokens = own.tokens;
      tokens.insert(tokens.end(), own.upward.begin(), own.upward.end());
      return true;
    }
    const size_t slash = folder.find('/');
    const std::string top = folder.substr(0, slash);
    if (std::find(MIRROR_ROOTS.begin(), MIRROR_ROOTS.end(), top) == MIRROR_ROOTS.end()) return false;
    if (slash == std::string::npos) return true;  // the top of tests/, bench/ or fuzz/
    const std::string mirrored = folder.substr(slash + 1);
    std::vector<std::string> reach = {mirrored};
    for (const auto& [source, rule] : sourceRules) {
      if (source != mirrored && !source.starts_with(mirrored + "/")) continue;
      reach.insert(reach.end(), rule.tokens.begin(), rule.tokens.end());
      reach.insert(reach.end(), rule.upward.begin(), rule.upward.end());
    }
    for (const std::string& token : reach) {
      tokens.push_back(token);
      if (IsHeaderToken(token)) continue;
      for (const std::string& mirror : MIRROR_ROOTS) tokens.push_back(mirror + "/" + token);
    }
    tokens.push_back("tests/support");
    // Tests of any layer may capture the debugger output channel.
    if (top == "tests") tokens.push_back("zovm/os/DebugOutput.h");
    return true;
  }

 private:
  fs::path root;
  std::map<std::string, TRule> sourceRules;
};

// The first cycle of the folder rules under root as "a -> b -> a", or "" (a
// header named alone, such as a header-only type list, adds no edge, nor
// does an upward reach).
std::string RuleCycle(const fs::path& root) {
  CLayerRules rules(root);
  std::map<std::string, std::vector<std::string>> edges;
  for (const auto& [folder, rule] : rules.SourceRules()) {
    for (const std::string& token : rule.tokens) {
      if (IsHeaderToken(token)) continue;
      for (const auto& [other, unused] : rules.SourceRules()) {
        if (other != folder && (other == token || other.starts_with(token + "/"))) edges[folder].push_back(other);
      }
    }
  }
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::string cycle;
  std::function<void(const std::string&)> visit = [&](const std::string& folder) {
    if (!cycle.empty() || state[folder] == 2) return;
    if (state[folder] == 1) {
      auto from = std::find(path.begin(), path.end(), folder);
      for (; from != path.end(); ++from) cycle += *from + " -> ";
      cycle += folder;
      return;
    }
    state[folder] = 1;
    path.push_back(folder);
    for (const std::string& next : edges[folder]) visit(next);
    path.pop_back();
    state[folder] = 2;
  };
  for (const auto& [folder, unused] : rules.SourceRules()) visit(folder);
  return cycle;
}

// Every quoted include under root outside its folder's rule, as
// "file:line includes path"; checked counts the quoted includes seen.
std::vector<std::string> IncludeFaults(const fs::path& root, size_t& checked) {
  CLayerRules rules(root);
  std::vector<std::string> roots = SOURCE_ROOTS;
  roots.insert(roots.end(), MIRROR_ROOTS.begin(), MIRROR_ROOTS.end());
  std::map<std::string, std::vector<std::string>> allowedCache;
  std::vector<std::string> faults;
  checked = 0;
  for (const fs::path& file : source_tree::SourcesUnder(roots, root)) {
    const std::string folder = Relative(file.parent_path(), root);
    auto cached = allowedCache.find(folder);
    if (cached == allowedCache.end()) {
      std::vector<std::string> tokens;
      if (!rules.Allowed(folder, tokens)) {
        faults.push_back(folder + ": no \"" + RULE_PREFIX + "\" line in its README");
        tokens.clear();
      }
      cached = allowedCache.emplace(folder, tokens).first;
    }
    for (const source_tree::TInclude& include : source_tree::Includes(source_tree::ReadText(file))) {
      if (!include.quoted) continue;
      ++checked;
      if (include.path.starts_with(folder + "/")) continue;
      bool ok = false;
      for (const std::string& token : cached->second) ok = ok || Matches(include.path, token);
      if (!ok) faults.push_back(Relative(file, root) + ":" + std::to_string(include.line) + " includes " + include.path);
    }
  }
  return faults;
}

// Angle includes of the system's headers: the POSIX and Linux headers only
// in zovm/os, where the OS resources live in small RAII classes; SDL, Expat
// and libcurl only in zovm/, whose libraries link them privately. Tests,
// benchmarks and fuzzers may set up processes and pipes themselves.
bool IsPosixHeader(const std::string& path) {
  static const std::set<std::string> HEADERS = {
      "unistd.h", "poll.h",   "signal.h", "fcntl.h",   "dirent.h", "dlfcn.h",    "pthread.h", "termios.h",
      "spawn.h",  "pwd.h",    "grp.h",    "sched.h",   "netdb.h",  "ifaddrs.h",  "syslog.h",  "execinfo.h",
      "ucontext.h", "semaphore.h", "glob.h", "fnmatch.h", "libgen.h", "mqueue.h", "link.h",   "cpuid.h"};
  for (const char* folder : {"sys/", "netinet/", "arpa/", "net/", "linux/", "asm/"}) {
    if (path.starts_with(folder)) return true;
  }
  return HEADERS.contains(path);
}

bool IsLibraryHeader(const std::string& path) {
  return path.starts_with("SDL") || path == "expat.h" || path.starts_with("curl/");
}

// Every angle include under root's source folders outside the rule above, as
// "file:line includes <path>".
std::vector<std::string> SystemHeaderFaults(const fs::path& root) {
  std::vector<std::string> faults;
  for (const fs::path& file : source_tree::SourcesUnder(SOURCE_ROOTS, root)) {
    const std::string relative = Relative(file, root);
    for (const source_tree::TInclude& include : source_tree::Includes(source_tree::ReadText(file))) {
      if (include.quoted) continue;
      const bool allowed = IsPosixHeader(include.path)     ? relative.starts_with("zovm/os/")
                           : IsLibraryHeader(include.path) ? relative.starts_with("zovm/")
                                                           : true;
      if (!allowed) faults.push_back(relative + ":" + std::to_string(include.line) + " includes <" + include.path + ">");
    }
  }
  return faults;
}

TEST(IncludeLayers, SystemHeadersStayInZovm) {
  std::string list;
  for (const std::string& fault : SystemHeaderFaults(Root())) list += "\n  " + fault;
  EXPECT_EQ(list, "") << "system headers outside zovm/os (POSIX) or zovm/ (SDL, Expat, libcurl):";
}

TEST(IncludeLayers, FindsPlantedSystemHeaders) {
  struct Case {
    const char* name;
    const char* file;
    const char* include;
    bool fault;
  };
  const Case cases[] = {
      {"the shell polls the input", "game/shell/Planted.cpp", "poll.h", true},
      {"the shell raises a signal", "game/shell/Planted.cpp", "signal.h", true},
      {"the runtime asks for the user", "zovm/base/Planted.cpp", "unistd.h", true},
      {"the files stat themselves", "zovm/file/Planted.cpp", "sys/stat.h", true},
      {"the engine opens a socket", "engine/world/Planted.h", "netinet/in.h", true},
      {"the game draws with SDL", "game/ui/Planted.cpp", "SDL.h", true},
      {"a tool parses with Expat", "tools/zsc/Planted.cpp", "expat.h", true},
      {"the OS layer polls", "zovm/os/Planted.cpp", "poll.h", false},
      {"the window system draws with SDL", "zovm/ui/Planted.cpp", "SDL.h", false},
      {"the game takes the standard signal header", "game/shell/Planted.cpp", "csignal", false},
      {"the game takes a container", "game/shell/Planted.cpp", "vector", false},
  };
  TempDir dir;
  const fs::path copy(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.file, std::string("#include <") + c.include + ">\n");
    const std::vector<std::string> faults = SystemHeaderFaults(copy);
    const std::string want = std::string(c.file) + ":1 includes <" + c.include + ">";
    EXPECT_EQ(faults, c.fault ? std::vector<std::string>{want} : std::vector<std::string>{});
    fs::remove(copy / c.file);
  }
}

TEST(IncludeLayers, EverySourceFolderStatesWhatItMayInclude) {
  CLayerRules rules(Root());
  ASSERT_FALSE(rules.SourceRules().empty());
  for (const auto& [folder, rule] : rules.SourceRules()) {
    EXPECT_TRUE(rule.stated) << folder << "/README.md needs a line \"" << RULE_PREFIX << " ...\"";
    for (const std::string& token : rule.tokens) {
      EXPECT_TRUE(fs::exists(Root() / token)) << folder << "/README.md names `" << token << "`, which does not exist";
    }
    // An upward reach is one header at a time, so each stays visible until
    // its registration replaces it.
    for (const std::string& token : rule.upward) {
      EXPECT_TRUE(IsHeaderToken(token)) << folder << "/README.md reaches up to a whole folder `" << token << "`";
      EXPECT_TRUE(fs::exists(Root() / token)) << folder << "/README.md names `" << token << "`, which does not exist";
    }
  }
}

// Folder rules form no cycle, so the folders have an order.
TEST(IncludeLayers, FolderRulesFormNoCycle) {
  EXPECT_EQ(RuleCycle(Root()), "") << "the READMEs' rules form a cycle";
}

TEST(IncludeLayers, EveryIncludeKeepsToItsFolderRule) {
  size_t checked = 0;
  const std::vector<std::string> faults = IncludeFaults(Root(), checked);
  EXPECT_GT(checked, 0u);
  std::string list;
  for (const std::string& fault : faults) list += "\n  " + fault;
  EXPECT_TRUE(faults.empty()) << "includes outside the folder rules:" << list;
}

// The checks catch what they promise on a copy of the game's real rules: an
// include planted against them is a fault, one they allow is not, and a rule
// that points back down the order is a cycle.
TEST(IncludeLayers, FindsPlantedIncludesAgainstTheGameRules) {
  TempDir dir;
  const fs::path copy(dir.Path());
  for (const fs::path& readme : fs::recursive_directory_iterator(Root() / "game")) {
    if (readme.filename() != "README.md") continue;
    const std::string relative = Relative(readme);
    dir.Write(relative, source_tree::ReadText(readme));
    // A folder counts once it holds a source.
    dir.Write(Relative(readme.parent_path()) + "/Keep.h", "#pragma once\n");
  }
  struct Case {
    const char* name;
    const char* file;
    const char* include;
    bool fault;
  };
  const Case cases[] = {
      {"queries reach the commands", "game/queries/Planted.cpp", "game/commands/CVXCmdPump.h", true},
      {"commands reach a scene of the shell", "game/commands/Planted.cpp", "game/shell/MapScene.h", true},
      {"commands reach the game", "game/commands/Planted.cpp", "game/modes/CVXBasicGame.h", true},
      {"commands reach the game time", "game/commands/Planted.h", "game/modes/TVXGameTime.h", true},
      {"modes reach a scene of the shell", "game/modes/Planted.cpp", "game/shell/MapScene.h", true},
      {"modes reach the program's start for its globals", "game/modes/Planted.cpp", "game/shell/ProgramMain.h", true},
      {"a test of the modes reaches the shell", "tests/game/modes/PlantedTest.cpp", "game/shell/GameModules.h", true},
      {"services reach the game", "game/services/Planted.cpp", "game/modes/CVXGame.h", true},
      {"a test of the queries reaches the game's tests", "tests/game/queries/PlantedTest.cpp",
       "tests/game/modes/GameInterfaceSteps.h", true},
      {"a fuzzer of the commands reaches the shell", "fuzz/game/commands/PlantedFuzz.cpp", "game/shell/MapScene.h", true},
      {"the shell reaches the game", "game/shell/Planted.cpp", "game/modes/CVXGame.h", false},
      {"the game reaches the pump", "game/modes/Planted.cpp", "game/commands/CVXCmdPump.h", false},
      {"the commands reach the lists", "game/commands/Planted.cpp", "game/queries/ObjList.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.file, std::string("#include \"") + c.include + "\"\n");
    size_t checked = 0;
    const std::vector<std::string> faults = IncludeFaults(copy, checked);
    const std::string want = std::string(c.file) + ":1 includes " + c.include;
    EXPECT_EQ(std::find(faults.begin(), faults.end(), want) != faults.end(), c.fault);
    fs::remove(copy / c.file);
  }
  EXPECT_EQ(RuleCycle(copy), "");
  std::string queries = source_tree::ReadText(copy / "game/queries/README.md");
  const size_t rule = queries.find(RULE_PREFIX);
  ASSERT_NE(rule, std::string::npos);
  queries.insert(rule + std::string(RULE_PREFIX).size(), " `game/modes`,");
  dir.Write("game/queries/README.md", queries);
  EXPECT_NE(RuleCycle(copy), "");
}

// The reader of the rules itself: tokens, folders and headers.
TEST(IncludeLayers, ReadsTheRuleLine) {
  struct Case {
    const char* name;
    const char* readme;
    bool stated;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"folders and a header", "# x\n\nMay include: `zovm/base`, `zovm/file/` and `zovm/os/Clock.h`.\n", true,
       {"zovm/base", "zovm/file", "zovm/os/Clock.h"}},
      {"nothing of ours", "# x\nMay include: nothing of ours.\n", true, {}},
      {"no rule line", "# x\nIt may include `zovm/base`.\n", false, {}},
      {"an upward reach", "May include: `zovm/base`.\nReaches up until registered: `game/shell/ProgramMain.h`.\n", true,
       {"zovm/base"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("README.md", c.readme);
    const TRule rule = ReadRule(dir / "README.md");
    EXPECT_EQ(rule.stated, c.stated);
    EXPECT_EQ(rule.tokens, c.tokens);
  }
  EXPECT_EQ(ReadRule(dir / "README.md").upward, std::vector<std::string>{"game/shell/ProgramMain.h"});
  EXPECT_TRUE(Matches("zovm/base/Types.h", "zovm/base"));
  EXPECT_FALSE(Matches("zovm/basement/X.h", "zovm/base"));
  EXPECT_TRUE(Matches("zovm/base/Types.h", "zovm/base/Types.h"));
  EXPECT_FALSE(Matches("zovm/base/CObject.h", "zovm/base/Types.h"));
}

}  // namespace
