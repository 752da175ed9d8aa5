/*
 * Turns a script's source text into a compiled, verified block and then either disassembles it or
 * runs it to its end within an instruction budget. Both entry points share one compile step, whose
 * non-zero status they return unchanged. A run builds its arguments from texts, sends the script's
 * debug text to the caller's output while the interpreter lives, and maps the interpreter's end
 * state to an exit status. Failures add text to errors, which is only ever appended to.
 */
#include "engine/script/ScriptRunner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Collects the compiler's message lines ("(line, column): text\r\n").
class CMessageCollector : public CFile {
  ZV_CLASS(CMessageCollector, CFile)

 public:
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override {
    // Bytes are only gathered here, so a message may arrive in several writes; AppendMessages
    // splits the lines once compiling is over.
    text.append(static_cast<const char*>(buffer), length);
    if (done) *done = length;
    return nullptr;
  }
  std::string text;
};

// Turns "(line, column): message" lines into "FILE:line:column: message".
void AppendMessages(const char* fileName, const std::string& raw, std::string& errors) {
  size_t at = 0;
  while (at < raw.size()) {
    size_t end = raw.find("\r\n", at);
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(at, end - at);
    // After a last line without "\r\n" this lands past the end of raw, which ends the loop.
    at = end + 2;
    unsigned long l = 0, c = 0;
    int used = 0;
    // %n is not counted in sscanf's result, so 2 alone does not prove that "): " matched; used
    // stays 0 unless it did. For "(3, 7): bad" used is 8 and the output is "FILE:3:7: bad".
    if (std::sscanf(line.c_str(), "(%lu, %lu): %n", &l, &c, &used) == 2 && used > 0) {
      errors += std::string(fileName) + ":" + std::to_string(l) + ":" + std::to_string(c) + ": " + line.substr(used) + "\n";
    } else {
      errors += std::string(fileName) + ":1:1: " + line + "\n";
    }
  }
}

void AppendLine(const char* text, void* context) {
  std::string& out = *static_cast<std::string*>(context);
  out += text;
  out += '\n';
}

// The script memory that receives a non-OUT result, under a local handle.
class CResultSlot {
 public:
  // The handle is bound to this object's own memory member, so the slot must stay where it was
  // built; that is why copying is deleted.
  CResultSlot() {
    memory.bytes = bytes;
    memory.size = sizeof(bytes);
    HandleAllocAsync(&memory.handle, &memory);
  }
  ~CResultSlot() {
    HandleFree(memory.handle);
    memory.handle = HANDLE_NONE;
  }
  CResultSlot(const CResultSlot&) = delete;
  CResultSlot& operator=(const CResultSlot&) = delete;
  TScriptObjRef Ref() const { return TScriptObjRef{memory.handle, 0}; }
  // A str result holds a reference of its string: give it back.
  void Release(TScriptType type) {
    if (ScriptTypeId(type) != SCRIPT_TYPE_STR) return;
    u32 index = 0;
    // The slot's first four bytes are the string's heap index. A run that stored no result leaves
    // them 0, which looks up as null, and releasing null does nothing.
    std::memcpy(&index, bytes, 4);
    ScriptStrRelease(ScriptStrFromIndex(index));
  }

 private:
  u8 bytes[SCRIPT_PSTR_SIZE] = {};
  CScriptMemory memory;
};

// The argument for one parameter from its command-line text; false when the
// type cannot be given as text.
bool MakeArg(TScriptType type, const char* text, TScriptArg& arg) {
  if (ScriptTypeIsRef(type)) return false;
  switch (ScriptTypeId(type)) {
    case SCRIPT_TYPE_INT:
      // Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8. Text that is no
      // number gives 0.
      arg = TScriptArg::Int(static_cast<i32>(std::strtol(text, nullptr, 0)));
      return true;
    case SCRIPT_TYPE_FLOAT:
      arg = TScriptArg::Float(std::strtod(text, nullptr));
      return true;
    case SCRIPT_TYPE_BOOL:
      // Only the exact texts "true" and "1" are true; "TRUE" or "yes" gives false.
      arg = TScriptArg::Bool(std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0);
      return true;
    case SCRIPT_TYPE_STR:
    case SCRIPT_TYPE_PSTR:
      arg = TScriptArg::Text(text);
      return true;
    case SCRIPT_TYPE_POINT: {
      TScriptPoint p;
      std::sscanf(text, "%d,%d", &p.x, &p.y);
      arg = TScriptArg::Point(p);
      return true;
    }
    case SCRIPT_TYPE_RECT: {
      TScriptRect r;
      std::sscanf(text, "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
      arg = TScriptArg::Rect(r);
      return true;
    }
    default:
      return false;
  }
}

// Compiles a script file's text with the VM's compiler: the block (owned by
// the caller, verified) and the signature it was compiled with, or the exit
// status with the messages appended to errors.
int CompileText(CScriptVM& vm, const char* fileName, const char* text, TScriptParamInfo& info, TScriptBlock*& block,
                std::string& errors) {
  // Stays null until the block has verified, so the caller's owner never holds one that was freed
  // here.
  block = nullptr;
  CScriptCompiler* compiler = CScriptCompiler::From(vm);
  if (!compiler) {
    errors += std::string(fileName) + ": the script VM has no compiler\n";
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  char signature[SCRIPT_HEADER_COMMENT_SIZE];
  if (!ReadScriptHeaderComment(text, signature, sizeof(signature)) || !compiler->ParseSignature(signature, info)) {
    errors += std::string(fileName) + ":1:1: Can't parse parameter string.\n";
    return SCRIPT_RUN_COMPILE_ERROR;
  }
  CMessageCollector messages;
  CScriptLexer lexer(text, CScriptLexer::EOwnership::BORROWED, 2);
  u32 size = 0;
  TScriptBlock* compiled = compiler->CompileFunction(lexer, size, &messages, info);
  // Comes before the result check, so messages written during a successful compile reach errors
  // too.
  AppendMessages(fileName, messages.text, errors);
  if (!compiled) return SCRIPT_RUN_COMPILE_ERROR;
  if (ScriptVerifyBlock(vm, compiled, size)) {
    ScriptBlockFree(compiled);
    errors += std::string(fileName) + ": the compiled block does not verify\n";
    return SCRIPT_RUN_FAILED;
  }
  block = compiled;
  return SCRIPT_RUN_OK;
}

// Frees the block on every way out of the entry points. ScriptRunText declares it before the
// interpreter, so the block outlives the run.
struct TBlockOwner {
  TScriptBlock* block = nullptr;
  TBlockOwner() = default;
  TBlockOwner(const TBlockOwner&) = delete;
  TBlockOwner& operator=(const TBlockOwner&) = delete;
  ~TBlockOwner() { ScriptBlockFree(block); }
};

}  // namespace

int ScriptDisassembleText(CScriptVM& vm, const char* fileName, const char* text, FILE* out, std::string& errors) {
  TScriptParamInfo info;
  TBlockOwner owner;
  if (const int status = CompileText(vm, fileName, text, info, owner.block, errors)) return status;
  ScriptDisassembleBlock(owner.block, out);
  return SCRIPT_RUN_OK;
}

int ScriptRunText(CScriptVM& vm, const char* fileName, const char* text, std::span<const std::string> args,
                  u32 budget, std::string& output, std::string& errors) {
  TScriptParamInfo info;
  TBlockOwner owner;
  if (const int status = CompileText(vm, fileName, text, info, owner.block, errors)) return status;
  TScriptBlock* const block = owner.block;
  if (args.size() > info.paramCount) {
    errors += std::string(fileName) + ": too many arguments\n";
    return SCRIPT_RUN_COMPILE_ERROR;
  }

  CResultSlot result;
  std::vector<TScriptArg> runArgs;
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  const bool outResult = (header.resultType & SCRIPT_TYPE_OUT) != 0;
  // The result, when there is one, goes in front of the parameters: a script returning a non-OUT
  // int with one int parameter given "5" gets two arguments, the slot's reference and then 5. A
  // void script gets just the 5.
  if (ScriptTypeId(header.resultType)) {
    // A result the caller reads back is a value placeholder, else a reference.
    TScriptArg arg = TScriptArg::Ref(result.Ref());
    const TScriptType valueType = ScriptTypeId(header.resultType);
    const bool textResult = valueType == SCRIPT_TYPE_STR || valueType == SCRIPT_TYPE_PSTR;
    if (outResult && !MakeArg(valueType, textResult ? "" : "0", arg)) {
      errors += std::string(fileName) + ": the result type can not be read back\n";
      return SCRIPT_RUN_COMPILE_ERROR;
    }
    runArgs.push_back(arg);
  }
  for (u32 i = 0; i < info.paramCount; ++i) {
    TScriptArg arg;
    // "0" reads as zero or false for the number types, but a string parameter would receive the
    // character 0, so a missing one becomes empty text instead.
    const char* given = i < args.size() ? args[i].c_str() : "0";
    const TScriptType type = info.params[i].type;
    if (ScriptTypeId(type) == SCRIPT_TYPE_STR || ScriptTypeId(type) == SCRIPT_TYPE_PSTR) {
      if (i >= args.size()) given = "";
    }
    if (!MakeArg(type, given, arg)) {
      errors += std::string(fileName) + ": parameter " + info.params[i].name + " can not be given as text\n";
      return SCRIPT_RUN_COMPILE_ERROR;
    }
    runArgs.push_back(arg);
  }

  void* previousContext = nullptr;
  // From here to the restoring call nothing may return early, or the sink would keep pointing at
  // this caller's output.
  TScriptTextSink previous = SetScriptDebugSink(&AppendLine, &output, &previousContext);
  int status = SCRIPT_RUN_OK;
  {
    // The inner block destroys the interpreter while the sink is still set and the result slot and
    // script block still exist.
    CInterpreter interpreter(vm, block, runArgs);
    if (TErrorId err = interpreter.GetError()) {
      errors += std::string(fileName) + ": " + err + "\n";
      status = SCRIPT_RUN_FAILED;
    } else {
      // Latent waits end a slice; the tool does not sleep but runs on.
      u32 executed = 0;
      i32 sleep = 0;
      // Each slice gets only what is left: with a budget of 1000 and 300 spent, the next may use
      // 700. A script in a latent wait still counts as running, so it is simply run again and the
      // sleep time is ignored.
      while (executed < budget) {
        executed += interpreter.Run(budget - executed, &sleep, nullptr);
        if (interpreter.GetEndState() != SCRIPT_RUNNING) break;
      }
      switch (interpreter.GetEndState()) {
        case SCRIPT_FINISHED:
          break;
        // Still running after the loop means the budget is spent, as any other state breaks out
        // earlier.
        case SCRIPT_RUNNING:
          errors += std::string(fileName) + ": " + ERR_INSTR_LIMITS + "\n";
          status = SCRIPT_RUN_FAILED;
          break;
        case SCRIPT_STOPPED:
          errors += std::string(fileName) + ": stopped\n";
          status = SCRIPT_RUN_FAILED;
          break;
        default:
          errors += std::string(fileName) + ": " + (interpreter.GetError() ? interpreter.GetError() : "error") + "\n";
          status = SCRIPT_RUN_FAILED;
          break;
      }
    }
  }
  // An OUT result never used the slot, so there is no reference in it to give back.
  if (!outResult) result.Release(header.resultType);
  SetScriptDebugSink(previous, previousContext);
  return status;
}
