#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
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

// Whether the quote at quote stands inside a number (1'000 separates digits)
// rather than opening a character literal (u'x' has a prefix, not a number).
inline bool InNumber(const std::string& code, size_t quote) {
  size_t start = quote;
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(code[start - 1])) || code[start - 1] == '_')) --start;
  return start < quote && std::isdigit(static_cast<unsigned char>(code[start]));
}

// The text with comments, string and character literals blanked (newlines
// kept, so line numbers stay), for checks that look at code only. Raw strings
// are not recognised: the tree has none where the checks look.
inline std::string CodeOnly(const std::string& text) {
  std::string code = text;
  enum class EIn { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING, CHAR } in = EIn::CODE;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const char next = i + 1 < code.size() ? code[i + 1] : '\0';
    switch (in) {
      case EIn::CODE:
        if (c == '/' && next == '/') in = EIn::LINE_COMMENT;
        else if (c == '/' && next == '*') in = EIn::BLOCK_COMMENT;
        else if (c == '"') in = EIn::STRING;
        else if (c == '\'' && !InNumber(code, i)) in = EIn::CHAR;
        if (in != EIn::CODE) code[i] = ' ';
        continue;
      case EIn::LINE_COMMENT:
        if (c == '\n') in = EIn::CODE;
        break;
      case EIn::BLOCK_COMMENT:
        if (c == '*' && next == '/') {
          code[i + 1] = ' ';
          ++i;
          in = EIn::CODE;
        }
        break;
      case EIn::STRING:
      case EIn::CHAR:
        if (c == '\\' && next != '\n') {
          code[i + 1] = ' ';
          ++i;
        } else if (c == (in == EIn::STRING ? '"' : '\'')) {
          in = EIn::CODE;
        }
        break;
    }
    if (code[i] != '\n') code[i] = ' ';
  }
  return code;
}

// Each match of pattern in the code of the files (comments and literals left
// out) as "file:line: the line's code", the path relative to root. Only
// files and lines holding one of the hints (texts every match holds) are
// searched: the regular expression is slow over the whole tree.
inline std::vector<std::string> CodeMatches(const std::vector<std::filesystem::path>& files, const std::regex& pattern,
                                            const std::vector<std::string>& hints,
                                            const std::filesystem::path& root = Root()) {
  const auto hinted = [&hints](const std::string& text) {
    return std::any_of(hints.begin(), hints.end(),
                       [&text](const std::string& hint) { return text.find(hint) != std::string::npos; });
  };
  std::vector<std::string> found;
  for (const std::filesystem::path& file : files) {
    const std::string text = ReadText(file);
    if (!hinted(text)) continue;
    std::istringstream lines(CodeOnly(text));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (!hinted(line) || !std::regex_search(line, pattern)) continue;
      const size_t start = line.find_first_not_of(" \t");
      found.push_back(Relative(file, root) + ":" + std::to_string(number) + ": " + line.substr(start));
    }
  }
  return found;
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
