// Feeds bytes as the user settings file to the options reader, with the same
// bytes as the game's constants for the resolution list: every value read
// lies in its range, the resolution is -1 or an entry of the list, and the
// options written into a fresh file read back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/frontend/CVXUIOptions.h"
#include "game/modes/GameShell.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"

namespace {

class CFuzzOptionsShell final : public IVXGameShell {
 public:
  const CHashIni* Constants() override { return constants; }
  const CHashIni* constants = nullptr;
};

bool Within(i32 value, i32 low, i32 high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CHashIni ini(16, 64);
  if (ini.Read(&file)) return 0;
  CFuzzOptionsShell shell;
  shell.constants = &ini;
  TServiceRegistration<IVXGameShell> registration(g_GameShell, shell);
  ResetResolutions();
  TVXOptions record;
  ReadOptionsFrom(ini, record);
  for (i32 flag : {record.reverseSpeakers, record.noObjectAnimations, record.noWaterAnimation, record.music,
                   record.soundFX, record.natureSounds, record.speech, record.conversations}) {
    if (!Within(flag, 0, 1)) __builtin_trap();
  }
  if (!Within(record.gameSpeed, 0, 100)) __builtin_trap();
  for (i32 value : {record.scrollSpeed, record.soundVolume, record.musicVolume, record.speechVolume}) {
    if (!Within(value, 1, 100)) __builtin_trap();
  }
  if (!Within(record.resolution, -1, static_cast<i32>(GetResolutions().size()) - 1)) __builtin_trap();
  CHashIni written(16, 64);
  WriteOptionsTo(written, record);
  TVXOptions again;
  again.music = 7;  // a value the read must replace
  ReadOptionsFrom(written, again);
  if (!(again == record)) __builtin_trap();
  ResetResolutions();
  return 0;
}
