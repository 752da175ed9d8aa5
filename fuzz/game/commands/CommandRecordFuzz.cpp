// Feeds bytes as a run of command records, as network ticks, replays and
// saves hold them: each record read is written, read and written again, and
// the two writes must agree; a refused record ends the run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/commands/CCmdRegistry.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

std::vector<u8> Write(const CCmdRegistry& registry, std::unique_ptr<CVXCmdBase>& command) {
  return PersistSave([&](CVXPersistStream& save) {
    if (registry.PersistCmd(save, command)) __builtin_trap();
  });
}

// The registry does not depend on the input: made once per process.
CCmdRegistry& Registry() {
  static CCmdRegistry* registry = [] {
    GetLog().enabled = 0;
    auto* made = new CCmdRegistry;
    // Without a script VM only the prototype check fails; the classes stand.
    (void)made->RegisterCmds("");
    for (int i = 0; i < 3; ++i) made->AddDescription(std::make_unique<TVXCmdInfo>());
    return made;
  }();
  return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CCmdRegistry& registry = Registry();
  g_CmdRegistry = &registry;
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    while (load.GetBytesLeft() > 0) {
      std::unique_ptr<CVXCmdBase> command;
      if (registry.PersistCmd(load, command)) break;
      if (!command || command->player < 0 || command->player > 15) __builtin_trap();
      std::vector<u8> first = Write(registry, command);
      std::unique_ptr<CVXCmdBase> back;
      CBufFile again(first.data(), static_cast<u32>(first.size()));
      CVXPersistStreamLoad reload;
      reload.Attach(&again);
      if (registry.PersistCmd(reload, back) || reload.GetBytesLeft() != 0) __builtin_trap();
      if (Write(registry, back) != first) __builtin_trap();
    }
  } catch (const CVXPersistException&) {
  }
  g_CmdRegistry = nullptr;
  return 0;
}
