#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "zovm/base/Types.h"

class CScriptVM;

// Exit statuses of a script run from the command line (the zvs tool).
enum EScriptRunStatus : int {
  SCRIPT_RUN_OK = 0,
  SCRIPT_RUN_COMPILE_ERROR = 1,  // also a bad signature or argument
  SCRIPT_RUN_FAILED = 2,         // the budget ran out or the run failed
};

// Compiles a script file's text (its first line is the signature comment,
// "// void, int n") with the VM's compiler and runs it synchronously: slices
// are repeated (latent waits do not sleep) until the script finishes or
// budget instructions in all were spent. args give the parameters as texts
// (int, float, bool, str, pstr, point "x,y", rect "l,t,r,b"; missing ones
// are zero). What the script writes (Write, one line each) is appended to
// output; compile messages ("FILE:LINE:COLUMN: text") and the run's error
// word to errors. Answers the exit status.
int ScriptRunText(CScriptVM& vm, const char* fileName, const char* text, std::span<const std::string> args,
                  u32 budget, std::string& output, std::string& errors);

// Compiles a script file's text as ScriptRunText does and writes the
// disassembly of the block to out (ScriptDisassembleBlock). Answers the exit
// status; compile messages go to errors as for ScriptRunText.
int ScriptDisassembleText(CScriptVM& vm, const char* fileName, const char* text, FILE* out, std::string& errors);
