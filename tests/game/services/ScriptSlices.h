#pragma once

// A script run slice by slice as a script thread runs it, in the script VM
// of the moment (g_ScriptVM): each slice tells the sleep its latent call
// asked for, until the script finishes. A fresh call's interpreter: its
// locals hold their values.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"

class CScriptSlices {
 public:
  explicit CScriptSlices(const std::string& text) : block(ScriptCompile(text.c_str(), "void", nullptr)) {
    if (block) interpreter = std::make_unique<CInterpreter>(g_ScriptVM, block, std::span<const TScriptArg>());
  }
  ~CScriptSlices() {
    interpreter.reset();
    if (block) ScriptBlockFree(block);
  }
  CScriptSlices(const CScriptSlices&) = delete;
  CScriptSlices& operator=(const CScriptSlices&) = delete;

  bool Compiled() const { return block != nullptr; }
  // One slice; the sleep asked for, or -1 once the script has finished.
  i32 Slice() {
    i32 sleep = 0;
    interpreter->Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    return interpreter->GetEndState() == SCRIPT_FINISHED ? -1 : sleep;
  }

 private:
  TScriptBlock* block;
  std::unique_ptr<CInterpreter> interpreter;
};

// Runs a statement list in one slice as a map script's thread would; the
// test fails when it does not compile or, asked to, does not finish there.
inline void RunScriptText(const std::string& text, bool mustFinish = true) {
  CScriptSlices script(text);
  ASSERT_TRUE(script.Compiled()) << text;
  const i32 sleep = script.Slice();
  if (mustFinish) {
    EXPECT_EQ(sleep, -1) << text;
  }
}
