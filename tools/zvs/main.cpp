// zvs FILE.vs [ARG ...]: compiles the script (its first line is the signature
// comment) with the built-in types and natives and runs it synchronously,
// printing what it writes. Exit status 0, 1 for a compile error (messages as
// FILE:LINE:COLUMN: text), 2 when the run fails or exceeds its budget or the
// command line is wrong (the usage then goes to stderr; "--help" prints it on
// stdout with status 0).
// zvs --disasm FILE.vs: compiles the script and prints the disassembly of the
// compiled block instead of running it (exit status 0, or 1 as above).

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRunner.h"
#include "tools/common/ToolUsage.h"

namespace {

constexpr char USAGE[] =
    "usage: zvs FILE.vs [ARG ...]\n"
    "       zvs --disasm FILE.vs\n";

// Scripts are small; a larger file is refused rather than read without bound.
constexpr long MAX_SCRIPT_BYTES = 16L << 20;

bool ReadWholeFile(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && size <= MAX_SCRIPT_BYTES && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    text.resize(static_cast<size_t>(size));
    ok = std::fread(text.data(), 1, text.size(), file) == text.size();
  }
  std::fclose(file);
  return ok;
}

}  // namespace

// The VM is a static that holds its compiler and tables: every exit after
// Init goes through Shutdown, so nothing is left for the static destructors.
class CVmSession {
 public:
  CVmSession() = default;
  CVmSession(const CVmSession&) = delete;
  CVmSession& operator=(const CVmSession&) = delete;
  ~CVmSession() { g_ScriptVM.Shutdown(); }
};

int main(int argc, char** argv) {
  // The arguments after the script file are the script's own.
  const int check = ToolCheckArguments(argc, argv, USAGE, {"--disasm"}, EOptionScan::UNTIL_FIRST_OPERAND);
  if (check != TOOL_GO_ON) return check;
  const bool disasm = argc >= 2 && std::strcmp(argv[1], "--disasm") == 0;
  const int fileArg = disasm ? 2 : 1;
  if (argc <= fileArg || (disasm && argc != 3)) return ToolUsageError(USAGE);
  const char* path = argv[fileArg];
  std::string text;
  if (!ReadWholeFile(path, text)) {
    std::fprintf(stderr, "zvs: can not read %s\n", path);
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  HandleTableReset();
  CVmSession session;
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  if (TErrorId err = g_ScriptVM.Init(nullptr, 0, nullptr)) {
    std::fprintf(stderr, "zvs: the script VM failed to start: %s\n", err);
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  std::string errors;
  if (disasm) {
    const int status = ScriptDisassembleText(g_ScriptVM, path, text.c_str(), stdout, errors);
    std::fputs(errors.c_str(), stderr);
    return status;
  }
  std::vector<std::string> args(argv + fileArg + 1, argv + argc);
  std::string output;
  const int status = ScriptRunText(g_ScriptVM, path, text.c_str(), args, SCRIPT_SYNC_BUDGET, output, errors);
  std::fputs(output.c_str(), stdout);
  std::fputs(errors.c_str(), stderr);
  return status;
}
