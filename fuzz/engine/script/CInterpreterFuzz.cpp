// Feeds arbitrary bytes to an interpreter's load, as a saved game reaches it:
// the first byte chooses whether the interpreter is bound to the known block
// (bit 0 clear) or starts without one (bit 0 set), the rest is the
// "Interpreter" section. A state that loads is then run for a few slices and
// destroyed, so everything the verifier let through is executed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "tests/engine/script/ScriptAsm.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

struct FuzzContext {
  FuzzContext() {
    GetLog().enabled = 0;
    (void)vm.Init(nullptr, 0, nullptr);
    block = vmtest::MakeLoopBlock(vm);
  }
  CScriptVM vm;
  vmtest::BlockPtr block;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzContext context;
  if (size < 1) return 0;
  HandleTableReset();
  std::vector<u8> bytes(data + 1, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  auto interpreter = std::make_unique<CInterpreter>(context.vm, (data[0] & 1) ? nullptr : context.block.get());
  bool loaded = true;
  try {
    interpreter->Persist(stream);
  } catch (const CVXPersistException&) {
    loaded = false;
  }
  if (loaded) {
    i32 sleep = 0;
    for (int slice = 0; slice < 8 && interpreter->GetEndState() == SCRIPT_RUNNING; ++slice) {
      interpreter->Run(1000, &sleep, nullptr);
    }
  }
  interpreter.reset();
  return 0;
}
