// The layer order of the tree holds by itself: every folder's README states
// what its sources may include, in one line of the form
//   May include: `zovm/base`, `zovm/file/CFile.h`.
// (a folder names everything under it, a header names itself; a folder with
// nothing of ours to include writes "May include: nothing of ours."), and
// every quoted #include in the tree keeps to it. The folders tests/P, bench/P
// and fuzz/P follow the rules of the source folders at and under P, and may
// include those folders' tests and tests/support.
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

const std::vector<std::string> SOURCE_ROOTS = {"zovm", "engine", "game", "tools"};
const std::vector<std::string> MIRROR_ROOTS = {"tests", "bench", "fuzz"};
constexpr const char* RULE_PREFIX = "May include:";

struct TRule {
  bool stated = false;
  std::vector<std::string> tokens;  // folders without a trailing "/", or headers
};

bool IsHeaderToken(const std::string& token) { return token.size() > 2 && token.ends_with(".h"); }

// The rule line of a README, if it has one.
TRule ReadRule(const fs::path& readme) {
  TRule rule;
  if (!fs::exists(readme)) return rule;
  std::istringstream lines(source_tree::ReadText(readme));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with(RULE_PREFIX)) continue;
    rule.stated = true;
    for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
      const size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string token = line.substr(open + 1, close - open - 1);
      while (token.ends_with("/")) token.pop_back();
      rule.tokens.push_back(token);
      open = close;
    }
    break;
  }
  return rule;
}

bool Matches(const std::string& include, const std::string& token) {
  if (IsHeaderToken(token)) return include == token;
  return include.starts_with(token + "/");
}

// The folders that hold source files directly, relative to the root.
std::set<std::string> FoldersWithSources(const std::vector<std::string>& roots) {
  std::set<std::string> folders;
  for (const fs::path& file : source_tree::SourcesUnder(roots)) folders.insert(Relative(file.parent_path()));
  return folders;
}

class CLayerRules {
 public:
  CLayerRules() {
    for (const std::string& folder : FoldersWithSources(SOURCE_ROOTS)) {
      sourceRules[folder] = ReadRule(Root() / folder / "README.md");
    }
  }

  const std::map<std::string, TRule>& SourceRules() const { return sourceRules; }

  // What the sources of folder may include besides their own folder; false
  // when the folder states nothing.
  bool Allowed(const std::string& folder, std::vector<std::string>& tokens) const {
    tokens.clear();
    const TRule own = ReadRule(Root() / folder / "README.md");
    if (own.stated) {
      tokens = own.tokens;
      return true;
    }
    const size_t slash = folder.find('/');
    const std::string root = folder.substr(0, slash);
    if (std::find(MIRROR_ROOTS.begin(), MIRROR_ROOTS.end(), root) == MIRROR_ROOTS.end()) return false;
    if (slash == std::string::npos) return true;  // the top of tests/, bench/ or fuzz/
    const std::string mirrored = folder.substr(slash + 1);
    std::vector<std::string> reach = {mirrored};
    for (const auto& [source, rule] : sourceRules) {
      if (source != mirrored && !source.starts_with(mirrored + "/")) continue;
      reach.insert(reach.end(), rule.tokens.begin(), rule.tokens.end());
    }
    for (const std::string& token : reach) {
      tokens.push_back(token);
      if (IsHeaderToken(token)) continue;
      for (const std::string& mirror : MIRROR_ROOTS) tokens.push_back(mirror + "/" + token);
    }
    tokens.push_back("tests/support");
    // Tests of any layer may capture the debugger output channel.
    if (root == "tests") tokens.push_back("zovm/os/DebugOutput.h");
    return true;
  }

 private:
  std::map<std::string, TRule> sourceRules;
};

TEST(IncludeLayers, EverySourceFolderStatesWhatItMayInclude) {
  CLayerRules rules;
  ASSERT_FALSE(rules.SourceRules().empty());
  for (const auto& [folder, rule] : rules.SourceRules()) {
    EXPECT_TRUE(rule.stated) << folder << "/README.md needs a line \"" << RULE_PREFIX << " ...\"";
    for (const std::string& token : rule.tokens) {
      EXPECT_TRUE(fs::exists(Root() / token)) << folder << "/README.md names `" << token << "`, which does not exist";
    }
  }
}

// Folder rules form no cycle, so the folders have an order (a header named
// alone, such as a header-only type list, adds no edge).
TEST(IncludeLayers, FolderRulesFormNoCycle) {
  CLayerRules rules;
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
  EXPECT_EQ(cycle, "") << "the READMEs' rules form a cycle";
}

TEST(IncludeLayers, EveryIncludeKeepsToItsFolderRule) {
  CLayerRules rules;
  std::vector<std::string> roots = SOURCE_ROOTS;
  roots.insert(roots.end(), MIRROR_ROOTS.begin(), MIRROR_ROOTS.end());
  std::map<std::string, std::vector<std::string>> allowedCache;
  std::vector<std::string> faults;
  size_t checked = 0;
  for (const fs::path& file : source_tree::SourcesUnder(roots)) {
    const std::string folder = Relative(file.parent_path());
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
      if (!ok) faults.push_back(Relative(file) + ":" + std::to_string(include.line) + " includes " + include.path);
    }
  }
  EXPECT_GT(checked, 0u);
  std::string list;
  for (const std::string& fault : faults) list += "\n  " + fault;
  EXPECT_TRUE(faults.empty()) << "includes outside the folder rules:" << list;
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
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("README.md", c.readme);
    const TRule rule = ReadRule(dir / "README.md");
    EXPECT_EQ(rule.stated, c.stated);
    EXPECT_EQ(rule.tokens, c.tokens);
  }
  EXPECT_TRUE(Matches("zovm/base/Types.h", "zovm/base"));
  EXPECT_FALSE(Matches("zovm/basement/X.h", "zovm/base"));
  EXPECT_TRUE(Matches("zovm/base/Types.h", "zovm/base/Types.h"));
  EXPECT_FALSE(Matches("zovm/base/CObject.h", "zovm/base/Types.h"));
}

}  // namespace
