// Test and benchmark programs compile their folder's sources in unity batches:
// several sources of one folder are included into one unit, in name order. A
// name a source keeps to itself (a static function or variable, anything in an
// anonymous namespace, a constant at namespace scope, a class or alias the
// source defines) would then meet the same name of a batch neighbour: two
// definitions that no longer compile, or two functions that overload and let
// a call pick the other source's helper. A macro a source defines and leaves
// defined reaches every later source of its batch. Batches shift whenever a
// source is added, so such names stay unique across the whole folder, and
// these checks hold the tree to it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "tests/tree/SourceTree.h"

namespace {

namespace fs = std::filesystem;

struct TUnityToken {
  std::string text;
  int line = 0;
};

// The tokens of one source without comments, literals and preprocessor
// lines, and the macros it leaves defined at its end.
struct TUnityLexed {
  std::vector<TUnityToken> tokens;
  std::map<std::string, int> macros;  // name -> line of its #define
};

bool IsUnityIdStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsUnityIdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsUnityIdentifier(const std::string& token) { return !token.empty() && IsUnityIdStart(token[0]); }

// Skips a quoted literal starting at text[i] (the quote); returns the index after it.
size_t SkipUnityQuoted(const std::string& text, size_t i, int& line) {
  const char quote = text[i++];
  while (i < text.size() && text[i] != quote) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    if (text[i] == '\n') ++line;
    ++i;
  }
  return i + 1;
}

// Reads one preprocessor line starting at text[i] ('#'); records #define and #undef.
size_t ReadUnityDirective(const std::string& text, size_t i, int& line, std::map<std::string, int>& macros) {
  const int first = line;
  std::string logical;
  while (i < text.size() && text[i] != '\n') {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
      ++line;
      continue;
    }
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      break;
    }
    if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      for (size_t k = i; k < std::min(end, text.size()); ++k) line += text[k] == '\n';
      i = end == std::string::npos ? text.size() : end + 2;
      logical += ' ';
      continue;
    }
    logical += text[i++];
  }
  std::vector<std::string> words;
  for (size_t k = 1; k < logical.size();) {
    if (IsUnityIdChar(logical[k])) {
      size_t end = k;
      while (end < logical.size() && IsUnityIdChar(logical[end])) ++end;
      words.push_back(logical.substr(k, end - k));
      if (words.size() == 2) break;
      k = end;
    } else {
      ++k;
    }
  }
  if (words.size() == 2 && words[0] == "define") macros[words[1]] = first;
  if (words.size() == 2 && words[0] == "undef") macros.erase(words[1]);
  return i;
}

TUnityLexed LexUnitySource(const std::string& text) {
  TUnityLexed out;
  int line = 1;
  bool lineStart = true;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      for (size_t k = i; k < std::min(end, text.size()); ++k) line += text[k] == '\n';
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (c == '#' && lineStart) {
      i = ReadUnityDirective(text, i, line, out.macros);
    } else if (c == '"' || c == '\'') {
      lineStart = false;
      i = SkipUnityQuoted(text, i, line);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number, digit separators and exponents included.
      lineStart = false;
      ++i;
      while (i < text.size()) {
        const char d = text[i];
        if (IsUnityIdChar(d) || d == '.' || (d == '\'' && i + 1 < text.size() && IsUnityIdChar(text[i + 1])) ||
            ((d == '+' || d == '-') && std::strchr("eEpP", text[i - 1]) != nullptr)) {
          ++i;
        } else {
          break;
        }
      }
    } else if (IsUnityIdStart(c)) {
      lineStart = false;
      size_t end = i;
      while (end < text.size() && IsUnityIdChar(text[end])) ++end;
      const std::string word = text.substr(i, end - i);
      i = end;
      const bool rawPrefix = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
      if (rawPrefix && i < text.size() && text[i] == '"') {
        const size_t open = text.find('(', i);
        const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
        const size_t stop = text.find(close, open);
        for (size_t k = i; k < std::min(stop, text.size()); ++k) line += text[k] == '\n';
        i = stop == std::string::npos ? text.size() : stop + close.size();
      } else if ((word == "u8" || word == "u" || word == "U" || word == "L") && i < text.size() &&
                 (text[i] == '"' || text[i] == '\'')) {
        // The literal's prefix: the literal follows.
      } else {
        out.tokens.push_back({word, line});
      }
    } else {
      lineStart = false;
      if (text.compare(i, 2, "::") == 0) {
        out.tokens.push_back({"::", line});
        i += 2;
      } else {
        out.tokens.push_back({std::string(1, c), line});
        ++i;
      }
    }
  }
  return out;
}

struct TUnityName {
  std::string key;  // the enclosing named namespaces and the name: "ns::Name"
  int line = 0;
  std::string alias;  // an alias's type: the same alias may be declared again
};

const std::set<std::string>& UnitySpecifiers() {
  static const std::set<std::string> words = {
      "static",   "inline", "constexpr", "const",    "extern",  "thread_local", "consteval", "constinit",
      "volatile", "mutable", "virtual",  "explicit", "typename", "unsigned",    "signed",    "noexcept",
      "operator", "decltype", "sizeof",  "alignas",  "return",  "struct",      "class",     "enum",
      "union",    "auto",   "void",      "int",      "char",    "bool",         "long",      "short",
      "float",    "double"};
  return words;
}

// Parses the declarations at namespace scope of one source and returns the
// names it keeps to itself.
class CUnityNameScanner {
 public:
  explicit CUnityNameScanner(const std::vector<TUnityToken>& tokens) : t_(tokens) {}

  std::vector<TUnityName> Scan() {
    size_t i = 0;
    while (i < t_.size()) {
      if (Is(i, "}")) {
        if (!scopes_.empty()) scopes_.pop_back();
        ++i;
      } else if (Is(i, ";")) {
        ++i;
      } else {
        i = Declaration(i);
      }
    }
    return names_;
  }

 private:
  struct TScope {
    std::string name;  // empty: anonymous or a linkage block
    bool anonymous = false;
  };

  bool Is(size_t i, const char* text) const { return i < t_.size() && t_[i].text == text; }

  // The index after the bracket that closes the one at `open`.
  size_t SkipBalanced(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < t_.size(); ++i) {
      const std::string& s = t_[i].text;
      if (s == "(" || s == "[" || s == "{") ++depth;
      if (s == ")" || s == "]" || s == "}") {
        if (--depth == 0) return i + 1;
      }
    }
    return t_.size();
  }

  // The index after the ';' that ends the declaration, skipping brackets.
  size_t SkipToSemicolon(size_t i) const {
    while (i < t_.size() && !Is(i, ";") && !Is(i, "}")) {
      i = (Is(i, "(") || Is(i, "[") || Is(i, "{")) ? SkipBalanced(i) : i + 1;
    }
    return Is(i, ";") ? i + 1 : i;
  }

  bool InAnonymous() const {
    for (const TScope& s : scopes_) {
      if (s.anonymous) return true;
    }
    return false;
  }

  void Record(const std::string& name, int line, const std::string& alias = "") {
    std::string key;
    for (const TScope& s : scopes_) {
      if (!s.name.empty()) key += s.name + "::";
    }
    names_.push_back({key + name, line, alias});
  }

  // One declaration starting at `start`; returns the index after it.
  size_t Declaration(size_t start) {
    // The head runs to the first ';', '{' or '}' outside brackets; braces of a
    // constructor's member initialisers belong to it.
    size_t end = start;
    bool afterParams = false;
    bool initialisers = false;
    while (end < t_.size() && !Is(end, ";") && !Is(end, "}")) {
      if (Is(end, "{")) {
        const bool memberInit = initialisers && end > start &&
                                (IsUnityIdentifier(t_[end - 1].text) || Is(end - 1, ">"));
        if (!memberInit) break;
        end = SkipBalanced(end);
      } else if (Is(end, "(") || Is(end, "[")) {
        end = SkipBalanced(end);
        afterParams = true;
      } else {
        if (afterParams && Is(end, ":")) initialisers = true;
        ++end;
      }
    }
    std::vector<std::string> head;
    for (size_t k = start; k < end; ++k) head.push_back(t_[k].text);
    const int line = t_[start].line;
    const bool opensBlock = Is(end, "{");

    // Namespaces and linkage blocks open a scope.
    size_t n = 0;
    if (n < head.size() && head[n] == "inline") ++n;
    if (n < head.size() && head[n] == "namespace") {
      if (!opensBlock) return SkipToSemicolon(end);  // an alias
      std::vector<std::string> parts;
      for (size_t k = n + 1; k < head.size(); ++k) {
        if (IsUnityIdentifier(head[k]) && head[k] != "inline") parts.push_back(head[k]);
      }
      if (parts.empty()) scopes_.push_back({"", true});
      for (const std::string& p : parts) scopes_.push_back({p, false});
      // A nested "a::b" namespace closes with one brace: keep one entry.
      if (parts.size() > 1) {
        std::string joined;
        for (size_t k = 0; k < parts.size(); ++k) {
          joined += (k ? "::" : "") + parts[k];
          scopes_.pop_back();
        }
        scopes_.push_back({joined, false});
      }
      return end + 1;
    }
    if (head.size() == 1 && head[0] == "extern" && opensBlock) {
      scopes_.push_back({"", false});
      return end + 1;
    }

    const size_t after = opensBlock ? SkipBalanced(end) : end + 1;
    const bool continues = Analyse(head, line, end);
    return continues && opensBlock ? SkipToSemicolon(after) : after;
  }

  // Records the name of one declaration head. Returns whether the declaration
  // goes on after a brace block (a class, an enum, a braced initialiser).
  bool Analyse(const std::vector<std::string>& head, int line, size_t end) {
    size_t n = 0;
    // Template heads and attributes.
    while (n < head.size()) {
      if (head[n] == "template" && n + 1 < head.size() && head[n + 1] == "<") {
        int depth = 0;
        for (++n; n < head.size(); ++n) {
          if (head[n] == "<") ++depth;
          if (head[n] == ">" && --depth == 0) break;
        }
        ++n;
      } else if (head[n] == "[" && n + 1 < head.size() && head[n + 1] == "[") {
        while (n < head.size() && !(head[n] == "]" && n + 1 < head.size() && head[n + 1] == "]")) ++n;
        n += 2;
      } else {
        break;
      }
    }
    if (n >= head.size()) return false;
    const std::set<std::string> words(head.begin() + n, head.end());
    const bool isStatic = words.count("static") > 0;
    const bool anonymous = InAnonymous();
    const std::string& first = head[n];

    if (first == "using") {
      if (n + 2 < head.size() && head[n + 2] == "=" && IsUnityIdentifier(head[n + 1])) {
        std::string type;
        for (size_t k = n + 3; k < head.size(); ++k) type += head[k] + " ";
        Record(head[n + 1], line, type);
      }
      return false;
    }
    if (first == "static_assert" || first == "friend" || first == "extern") return false;
    if (first == "typedef") {
      std::string name;
      for (size_t k = n; k < head.size(); ++k) {
        if (IsUnityIdentifier(head[k]) && !UnitySpecifiers().count(head[k])) name = head[k];
      }
      if (!name.empty()) Record(name, line);
      return false;
    }

    // A class, struct, union or enum defined here.
    size_t k = n;
    while (k < head.size() && (head[k] == "static" || head[k] == "inline" || head[k] == "const")) ++k;
    if (k < head.size() && (head[k] == "struct" || head[k] == "class" || head[k] == "union" || head[k] == "enum")) {
      const bool isEnum = head[k] == "enum";
      bool scoped = false;
      ++k;
      if (isEnum && k < head.size() && (head[k] == "class" || head[k] == "struct")) {
        scoped = true;
        ++k;
      }
      while (k < head.size() && head[k] == "[") ++k;
      const bool defines = Is(end, "{") || (k + 1 < head.size() && head[k + 1] == ":");
      if (defines && k < head.size() && IsUnityIdentifier(head[k])) Record(head[k], line);
      if (defines && isEnum && !scoped && Is(end, "{")) {
        // The enumerators of an unscoped enum live in the enclosing namespace.
        bool expectName = true;
        for (size_t e = end + 1; e < t_.size() && !Is(e, "}"); ++e) {
          if (Is(e, "(") || Is(e, "{") || Is(e, "[")) {
            e = SkipBalanced(e) - 1;
          } else if (Is(e, ",")) {
            expectName = true;
          } else if (expectName && IsUnityIdentifier(t_[e].text)) {
            Record(t_[e].text, t_[e].line);
            expectName = false;
          } else {
            expectName = false;
          }
        }
      }
      return true;
    }

    // A function or a variable: its name stands before the first '(' or, for
    // a variable, before its initialiser, outside template arguments.
    int angles = 0;
    size_t paren = head.size();
    size_t stop = head.size();
    for (size_t p = n; p < head.size(); ++p) {
      if (head[p] == "<") ++angles;
      if (head[p] == ">" && angles > 0) --angles;
      if (angles > 0) continue;
      if (head[p] == "(" && paren == head.size()) paren = p;
      if (head[p] == "=" || head[p] == "[") {
        stop = p;
        break;
      }
    }
    if (paren < stop) {
      const size_t at = paren;
      if (at == n || at == 0) return false;
      const std::string& name = head[at - 1];
      // A macro call (no type before it), a qualified name, an operator.
      if (!IsUnityIdentifier(name) || at - 1 == n || UnitySpecifiers().count(name)) return false;
      if (head[at - 2] == "::" || head[at - 2] == "operator") return false;
      bool typeBefore = false;
      for (size_t p = n; p + 1 < at; ++p) typeBefore |= IsUnityIdentifier(head[p]);
      if (!typeBefore) return false;
      if (anonymous || isStatic) Record(name, line);
      return false;
    }
    // A variable.
    std::string name;
    size_t at = 0;
    angles = 0;
    for (size_t p = n; p < stop; ++p) {
      if (head[p] == "<") ++angles;
      if (head[p] == ">" && angles > 0) --angles;
      if (angles == 0 && IsUnityIdentifier(head[p]) && !UnitySpecifiers().count(head[p])) {
        name = head[p];
        at = p;
      }
    }
    if (name.empty() || at == n || head[at - 1] == "::") return true;
    // A namespace-scope constant has internal linkage unless inline or extern.
    bool constant = words.count("constexpr") > 0;
    for (size_t p = n; p < at; ++p) {
      if (head[p] == "const") constant = true;
      if (head[p] == "*" || head[p] == "&") constant = false;
    }
    if (words.count("inline")) constant = false;
    if (anonymous || isStatic || constant) Record(name, line);
    return true;
  }

  const std::vector<TUnityToken>& t_;
  std::vector<TScope> scopes_;
  std::vector<TUnityName> names_;
};

// The clashes among the sources of one unity-batched folder, one line each.
std::vector<std::string> UnityClashesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".cpp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  struct TSeen {
    std::string file;
    int line;
    std::string alias;
  };
  std::map<std::string, TSeen> owner;  // key -> first file that keeps it
  std::vector<TUnityLexed> lexed;
  std::vector<std::string> clashes;
  for (const fs::path& file : files) {
    lexed.push_back(LexUnitySource(source_tree::ReadText(file)));
    const std::string name = file.filename().string();
    std::set<std::string> own;
    for (const TUnityName& n : CUnityNameScanner(lexed.back().tokens).Scan()) {
      if (!own.insert(n.key).second) continue;
      const auto [it, fresh] = owner.emplace(n.key, TSeen{name, n.line, n.alias});
      if (!fresh && !(n.alias.size() && n.alias == it->second.alias)) {
        clashes.push_back(n.key + ": " + it->second.file + ":" + std::to_string(it->second.line) + " and " + name +
                          ":" + std::to_string(n.line));
      }
    }
  }
  // A macro left defined reaches the sources after it in its batch.
  std::map<std::string, std::vector<size_t>> definers;
  for (size_t a = 0; a < files.size(); ++a) {
    for (const auto& entry : lexed[a].macros) definers[entry.first].push_back(a);
  }
  for (const auto& [macro, sources] : definers) {
    for (size_t b = 0; b < files.size(); ++b) {
      bool used = sources.size() > 1 && lexed[b].macros.count(macro) > 0;
      for (size_t k = 0; k < lexed[b].tokens.size() && !used; ++k) used = lexed[b].tokens[k].text == macro;
      for (const size_t a : sources) {
        if (a != b && used) {
          clashes.push_back("macro " + macro + ": " + files[a].filename().string() + ":" +
                            std::to_string(lexed[a].macros.at(macro)) + " reaches " + files[b].filename().string());
        }
      }
    }
  }
  return clashes;
}

// The folders built as unity batches: every folder of tests/ and bench/ with
// sources of its own (tests/support is a library, built source by source).
std::vector<fs::path> UnityFolders(const fs::path& root) {
  std::set<fs::path> folders;
  for (const char* top : {"tests", "bench"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.is_regular_file() && entry.path().extension() == ".cpp") folders.insert(entry.path().parent_path());
    }
  }
  folders.erase(root / "tests" / "support");
  return {folders.begin(), folders.end()};
}

TEST(UnityNames, EveryBatchedFolderKeepsItsLocalNamesApart) {
  const std::vector<fs::path> folders = UnityFolders(source_tree::Root());
  ASSERT_GT(folders.size(), 10u);
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(source_tree::Relative(folder));
    for (const std::string& clash : UnityClashesIn(folder)) ADD_FAILURE() << clash;
  }
}

TEST(UnityNames, TheScanSeesThisFolder) {
  // This very source's helpers are found, so the scan is not blind.
  const fs::path self = source_tree::Root() / "tests" / "tree" / "UnityNamesTest.cpp";
  std::set<std::string> keys;
  for (const TUnityName& n : CUnityNameScanner(LexUnitySource(source_tree::ReadText(self)).tokens).Scan()) {
    keys.insert(n.key);
  }
  for (const char* name : {"TUnityToken", "LexUnitySource", "CUnityNameScanner", "UnityClashesIn", "UnityFolders",
                           "IsUnityIdStart"}) {
    EXPECT_TRUE(keys.count(name)) << name;
  }
  EXPECT_FALSE(keys.count("TEST"));
}

TEST(UnityNames, PlantedClashesAreFound) {
  struct TCase {
    const char* name;
    const char* first;
    const char* second;
    std::vector<std::string> clashes;  // the keys named, in order
  };
  const std::vector<TCase> cases = {
      {"static functions", "static int Helper() { return 1; }\n", "static void Helper(int) {}\n", {"Helper"}},
      {"anonymous and static", "namespace {\nvoid Load() {}\n}\n", "static bool Load(const char* p) { return p; }\n",
       {"Load"}},
      {"anonymous classes and aliases",
       "namespace {\nstruct TCase { int a; };\nusing Bytes = std::vector<char>;\n}\n",
       "namespace {\nclass TCase : public Base {\n};\nusing Bytes = std::string;\n}\n", {"TCase", "Bytes"}},
      {"the same alias again", "namespace {\nusing Bytes = std::vector<u8>;\n}\n",
       "namespace {\nusing Bytes = std::vector<u8>;\n}\n", {}},
      {"constants at namespace scope", "constexpr int SIZE = 4;\nconst char* const NAME = \"a\";\n",
       "const std::vector<int> SIZE = {1, 2};\nconst char* const NAME{\"b\"};\n", {"SIZE", "NAME"}},
      {"variables and templates",
       "namespace {\nstd::map<int, std::string> table;\ntemplate <typename T, int N = 2> T Pick(T a) { return a; }\n}\n",
       "namespace {\nint table[3] = {};\ntemplate <class U>\nU Pick(U a, U b) { return b; }\n}\n", {"table", "Pick"}},
      {"enumerators of unscoped enums", "namespace {\nenum Mode { kRead, kWrite = 2 };\n}\n",
       "namespace {\nenum class Other { kRead };\nconstexpr int kWrite = 1;\n}\n", {"kWrite"}},
      {"inside a named namespace", "namespace a::b {\nnamespace {\nint Count() { return 0; }\n}\n}\n",
       "namespace a {\nnamespace b {\nstatic int Count() { return 1; }\n}\n}\n", {"a::b::Count"}},
      {"a macro left defined", "#define WIDTH 16\n", "int Area(int h) { return WIDTH * h; }\n", {"macro WIDTH"}},
      {"different namespaces", "namespace one {\nstatic int Same() { return 1; }\n}\n",
       "namespace two {\nstatic int Same() { return 2; }\n}\n", {}},
      {"members, locals and qualified definitions",
       "struct TA {\n  static int Get();\n  int value;\n};\nint TA::Get() { static int n = 0; return n; }\n"
       "namespace {\nstruct TB { int value; static int Get() { return 2; } };\n}\n",
       "void Run() {\n  static const int value = 3;\n  auto Get = [] { return 1; };\n}\n"
       "TB::TB() : value{1}, other(2) {}\n",
       {}},
      {"what may repeat", "namespace {\nnamespace fs = std::filesystem;\nusing std::string;\n}\nint shared = 0;\n",
       "namespace {\nnamespace fs = std::filesystem;\nusing std::string;\n}\nextern int shared;\n", {}},
      {"tests, macros undefined and words in text",
       "TEST(Suite, Case) { EXPECT_EQ(1, 1); }\n#define LOCAL 1\n#undef LOCAL\n"
       "// static int Quiet() in a comment\nconst char* text = \"static int Quiet()\";\n",
       "TEST(Suite, Other) {}\nint Use() { return LOCAL; }\nstatic int Quiet() { return R\"x(static int Quiet)x\"[0]; }\n",
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("batch/AFirstTest.cpp", c.first);
    dir.Write("batch/BSecondTest.cpp", c.second);
    const std::vector<std::string> found = UnityClashesIn(dir / "batch");
    std::string all;
    for (const std::string& line : found) all += line + "\n";
    ASSERT_EQ(found.size(), c.clashes.size()) << all;
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].rfind(c.clashes[k] + ":", 0), 0u) << found[k];
    }
  }
}

}  // namespace
