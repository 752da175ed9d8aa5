#pragma once

// The script files of tests/fixtures/scripts: their list, their text and the
// arguments their second line gives ("// args: ...").

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"

namespace scriptfixture {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words after "// args:" on the second line.
inline std::vector<std::string> ArgsOf(const std::string& text) {
  std::vector<std::string> args;
  const size_t line2 = text.find('\n');
  const std::string marker = "// args:";
  if (line2 == std::string::npos || text.compare(line2 + 1, marker.size(), marker) != 0) return args;
  std::istringstream words(text.substr(line2 + 1 + marker.size(), text.find('\n', line2 + 1) - line2 - 1 - marker.size()));
  for (std::string w; words >> w;) args.push_back(w);
  return args;
}

// Every *.vs of the fixture folder, sorted by name.
inline std::vector<std::filesystem::path> ScriptFiles() {
  std::vector<std::filesystem::path> scripts;
  for (const auto& entry : std::filesystem::directory_iterator(FixtureDir() + "/scripts")) {
    if (entry.path().extension() == ".vs") scripts.push_back(entry.path());
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

}  // namespace scriptfixture
