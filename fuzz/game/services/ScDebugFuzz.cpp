// Feeds bytes as "data/scdebug.xml": keys bound by name, statements read
// from files the input names (the seeds, mounted under "data/"), watches
// compiled into the value slots of a script class. Every binding must carry
// a code of the key table; nothing is run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/DebugBindings.h"
#include "zovm/file/CBufFile.h"

namespace {

bool MakeProcessState() {
  static std::vector<u8> packBytes;
  std::vector<TFuzzPackFile> files;
  FuzzAddSourceFolder(files, "fuzz/corpus/scdebug", "data/");
  (void)FuzzMountSourcePack(files, "", packBytes);
  HandleTableReset();
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes};
  return g_ScriptVM.Init(registrars, 1, nullptr) == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size) || size > (1u << 20)) return 0;
  static const bool ready = MakeProcessState();
  if (!ready) return 0;
  CVXSCRegistry classes;
  g_SCRegistry = &classes;
  auto unit = std::make_unique<CVXScriptClass>();
  unit->name = "Unit";
  unit->interfaceFlags = 0;
  classes.AddClass(std::move(unit));
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  (void)ReadDebugBindings(file);
  for (const auto& [code, text] : DebugKeyBindings()) {
    bool known = false;
    for (const char* name : {"F1",  "F2",    "F3",  "F4",  "F5",  "F6",  "F7",  "F8", "F9",        "F10", "F11",
                             "F12", "Pause", "Add", "Sub", "Mul", "Del", "Ins", "D",  "Backspace", "Tab"}) {
      known = known || DebugKeyCode(name) == code;
    }
    if (!known) __builtin_trap();
  }
  ClearDebugBindings();
  g_SCRegistry = nullptr;
  return 0;
}
