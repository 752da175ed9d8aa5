#include "engine/script/ScriptRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/script/ScriptCompilerFixture.h"
#include "tests/engine/script/ScriptFixtureFiles.h"
#include "tests/support/BuildPaths.h"

namespace compiler_test {
namespace {

// Every script of the fixture folder runs as the zvs tool runs it; its .out
// file holds what it writes, then, when the run failed or printed messages,
// "exit N" and the messages. A second line "// args: ..." gives arguments.
constexpr u32 FIXTURE_BUDGET = 200000;

using scriptfixture::ArgsOf;
using scriptfixture::ReadText;

std::string RunFixture(const std::filesystem::path& path) {
  const std::string text = ReadText(path);
  std::string output;
  std::string errors;
  const int status = ScriptRunText(g_ScriptVM, path.filename().c_str(), text.c_str(), ArgsOf(text), FIXTURE_BUDGET,
                                   output, errors);
  if (status != 0 || !errors.empty()) output += "exit " + std::to_string(status) + "\n" + errors;
  return output;
}

TEST_F(ScriptCompilerTest, FixtureScriptsRunToTheirOutput) {
  const std::vector<std::filesystem::path> scripts = scriptfixture::ScriptFiles();
  ASSERT_GE(scripts.size(), 5u);
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.filename().string());
    std::filesystem::path expected = script;
    expected.replace_extension(".out");
    EXPECT_EQ(RunFixture(script), ReadText(expected));
  }
}

TEST_F(ScriptCompilerTest, RunnerReportsBadInput) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> args;
    int status;
    const char* errors;
  };
  const Case cases[] = {
      {"no signature", "Write(1);", {}, 1, "t.vs:1:1: Can't parse parameter string.\n"},
      {"bad signature", "// void, Nope x\n", {}, 1, "t.vs:1:1: Can't parse parameter string.\n"},
      {"too many arguments", "// void\n", {"1"}, 1, "t.vs: too many arguments\n"},
      {"compile error", "// void\n\n  Write(;\n", {}, 1, "t.vs:3:9: Unexpected starting token for factor.\n"},
      {"argument types", "// void, int a, float b, bool c, str d, point e, rect f\nWrite(a); Write(b); Write(c); Write(d); "
       "Write(e.y); Write(f.bottom);", {"0x10", "2.5", "true", "hi", "3,4", "1,2,3,9"}, 0, ""},
      {"reference parameter", "// void, int* a\n", {"1"}, 1, "t.vs: parameter a can not be given as text\n"},
      {"stopped", "// void\nKillScript;\n", {}, 2, "t.vs: stopped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output, errors;
    EXPECT_EQ(ScriptRunText(g_ScriptVM, "t.vs", c.text, c.args, FIXTURE_BUDGET, output, errors), c.status);
    EXPECT_EQ(errors, c.errors);
  }
  std::string output, errors;
  ASSERT_EQ(ScriptRunText(g_ScriptVM, "t.vs", "// void, int a, float b, bool c, str d, point e, rect f\nWrite(a); "
                          "Write(b); Write(c); Write(d); Write(e.y); Write(f.bottom);",
                          std::vector<std::string>{"0x10", "2.5", "true", "hi", "3,4", "1,2,3,9"}, FIXTURE_BUDGET,
                          output, errors), 0);
  EXPECT_EQ(output, "16\n2.500000\n1\nhi\n4\n9\n");
}

// The disassembly of a small script against its listing. The listing names
// handler slots by number, so a change to the registered built-ins or to the
// compiler's code changes it: regenerate it with "zvs --disasm small.vs".
TEST_F(ScriptCompilerTest, DisassemblyOfAScriptMatchesItsListing) {
  const std::filesystem::path dir = FixtureDir() + "/scripts/disasm";
  const std::string text = ReadText(dir / "small.vs");
  ASSERT_FALSE(text.empty());
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::string errors;
  EXPECT_EQ(ScriptDisassembleText(g_ScriptVM, "small.vs", text.c_str(), out, errors), 0);
  EXPECT_EQ(errors, "");
  std::string listing(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(listing.data(), 1, listing.size(), out), listing.size());
  EXPECT_EQ(listing, ReadText(dir / "small.dis"));

  // A script that does not compile lists nothing and fails as a run would.
  std::rewind(out);
  errors.clear();
  EXPECT_EQ(ScriptDisassembleText(g_ScriptVM, "t.vs", "// void\n\n  Write(;\n", out, errors), 1);
  EXPECT_EQ(errors, "t.vs:3:9: Unexpected starting token for factor.\n");
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

}  // namespace
}  // namespace compiler_test
