// zvs FILE.vs [ARG ...]: compiles the script (its first line is the signature
// comment) with the built-in types and natives and runs it synchronously,
// printing what it writes. Exit status 0, 1 for a compile error (messages as
// FILE:LINE:COLUMN: text), 2 when the run fails or exceeds its budget.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRunner.h"

namespace {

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

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zvs FILE.vs [ARG ...]\n");
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  std::string text;
  if (!ReadWholeFile(argv[1], text)) {
    std::fprintf(stderr, "zvs: can not read %s\n", argv[1]);
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  HandleTableReset();
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  if (TErrorId err = g_ScriptVM.Init(nullptr, 0, nullptr)) {
    std::fprintf(stderr, "zvs: the script VM failed to start: %s\n", err);
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  std::string output;
  std::string errors;
  const int status = ScriptRunText(g_ScriptVM, argv[1], text.c_str(), args, SCRIPT_SYNC_BUDGET, output, errors);
  std::fputs(output.c_str(), stdout);
  std::fputs(errors.c_str(), stderr);
  g_ScriptVM.Shutdown();
  return status;
}
