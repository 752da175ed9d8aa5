// Feeds arbitrary text to the script compiler: every input must end in a
// block that verifies or in one clean message, never in a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"

namespace {

CScriptCompiler* StartCompiler() {
  HandleTableReset();
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  if (g_ScriptVM.Init(nullptr, 0, nullptr)) std::abort();
  return CScriptCompiler::From(g_ScriptVM);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CScriptCompiler* compiler = StartCompiler();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first line may name the signature, as in a script file.
  char signature[SCRIPT_HEADER_COMMENT_SIZE];
  TScriptParamInfo info;
  if (!ReadScriptHeaderComment(text.c_str(), signature, sizeof(signature)) ||
      !compiler->ParseSignature(signature, info)) {
    (void)compiler->ParseSignature("int, int a, str s, point* p", info);
  }
  CScriptLexer lexer(text.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
  u32 blockSize = 0;
  TScriptBlock* block = compiler->CompileFunction(lexer, blockSize, nullptr, info);
  if (block && ScriptVerifyBlock(g_ScriptVM, block, blockSize)) std::abort();
  ScriptBlockFree(block);
  return 0;
}
