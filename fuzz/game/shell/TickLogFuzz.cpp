// Feeds bytes as a replay's tick log: the settings object, then the records.
// A log that loads must save, load and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "game/shell/CCmdRegistry.h"
#include "game/shell/TVXGameSettings.h"
#include "game/shell/TVXTickLog.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// Loads a tick log and, if that succeeds, saves it, loads the result into a fresh log and saves
// again. Save and Load both call PersistSettings before Persist, because the settings come first
// in the stream. Both registries are set up before a log exists and taken down after the inner
// block has destroyed the logs.
std::vector<u8> Save(TVXTickLog& log) {
  std::vector<u8> buffer(1u << 18);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  CVXPersistStreamSave save;
  save.Attach(&file);
  log.PersistSettings(save);
  log.Persist(save);
  buffer.resize(file.GetPosition());
  return buffer;
}

bool Load(TVXTickLog& log, std::vector<u8> bytes) {
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  try {
    log.PersistSettings(load);
    log.Persist(load);
    // Inside the try, so an exception from Finish also counts as a refused log.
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
  (void)registry.RegisterCmds("");
  for (int i = 0; i < 3; ++i) registry.AddDescription(std::make_unique<TVXCmdInfo>());
  g_CmdRegistry = &registry;
  const TClassRegistrar registrars[] = {&RegisterSettingsClasses};
  CreateClassRegistry(registrars);
  {
    TVXTickLog log;
    if (Load(log, std::vector<u8>(data, data + size))) {
      if (log.position != 0) __builtin_trap();
      // The reference is this first save, not the input, which may load and yet be written
      // differently.
      const std::vector<u8> first = Save(log);
      TVXTickLog back;
      if (!Load(back, first) || Save(back) != first) __builtin_trap();
    }
  }
  DestroyClassRegistry();
  g_CmdRegistry = nullptr;
  return 0;
}
