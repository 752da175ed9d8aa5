// Feeds bytes as a stored tick (hashes, then each player's command records),
// as saved games and replays hold them. A tick that loads must save, load and
// save to the same bytes, and hold only its own players' commands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/shell/CCmdRegistry.h"
#include "game/shell/TVXTickLog.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

std::vector<u8> Save(TVXNetTick& tick) {
  std::vector<u8> buffer(1u << 18);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  tick.Persist(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

bool Load(TVXNetTick& tick, std::vector<u8> bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    tick.Persist(load);
    load.Finish();
  } catch (const CVXPersistException&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  CCmdRegistry registry;
  // Without a script VM only the prototype check fails; the classes stand.
  (void)registry.RegisterCmds("");
  for (int i = 0; i < 3; ++i) registry.AddDescription(std::make_unique<TVXCmdInfo>());
  g_CmdRegistry = &registry;
  TVXNetTick tick;
  if (Load(tick, std::vector<u8>(data, data + size))) {
    for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
      for (const TCmdPtr& command : tick.lists[p]) {
        if (!command || command->player != static_cast<i32>(p)) __builtin_trap();
      }
    }
    const std::vector<u8> first = Save(tick);
    TVXNetTick back;
    if (!Load(back, first) || Save(back) != first) __builtin_trap();
  }
  g_CmdRegistry = nullptr;
  return 0;
}
