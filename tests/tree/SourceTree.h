#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"

// Reading the source tree for the checks that keep its structure: the source
// files under a folder and the headers a file includes.
namespace source_tree {

inline std::filesystem::path Root() { return std::filesystem::path(SourceDir()); }

// The path relative to the root, with "/" separators.
inline std::string Relative(const std::filesystem::path& path, const std::filesystem::path& root = Root()) {
  return std::filesystem::relative(path, root).generic_string();
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool IsSource(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".inc" || ext == ".def";
}

// Every source file under the folders (relative to the root), sorted.
inline std::vector<std::filesystem::path> SourcesUnder(const std::vector<std::string>& folders,
                                                       const std::filesystem::path& root = Root()) {
  std::vector<std::filesystem::path> files;
  for (const std::string& folder : folders) {
    const std::filesystem::path dir = root / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The names between backquotes of a README line, without trailing "/".
inline std::vector<std::string> Backquoted(const std::string& line) {
  std::vector<std::string> names;
  for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
    const size_t close = line.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string name = line.substr(open + 1, close - open - 1);
    while (name.ends_with("/")) name.pop_back();
    names.push_back(name);
    open = close;
  }
  return names;
}

struct TInclude {
  int line = 0;
  std::string path;   // what stands between the quotes or angle brackets
  bool quoted = false;
};

// The #include lines of a source text, in order.
inline std::vector<TInclude> Includes(const std::string& text) {
  std::vector<TInclude> includes;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#') continue;
    const size_t word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const size_t open = line.find_first_of("\"<", word + 7);
    if (open == std::string::npos) continue;
    const char close = line[open] == '"' ? '"' : '>';
    const size_t end = line.find(close, open + 1);
    if (end == std::string::npos) continue;
    includes.push_back(TInclude{number, line.substr(open + 1, end - open - 1), close == '"'});
  }
  return includes;
}

}  // namespace source_tree
