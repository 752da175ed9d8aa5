// Feeds bytes to the settings readers, chosen by the first byte: the settings
// file of the test mode, or the persisted block of one of the six settings
// classes. A block that loads must save, load and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

std::unique_ptr<TVXBasicGameSettings> MakeOfKind(u32 kind) {
  switch (kind % 6) {
    case 0: return std::make_unique<TVXBasicGameSettings>();
    case 1: return std::make_unique<TVXEditSettings>();
    case 2: return std::make_unique<TVXGameSettings>();
    case 3: return std::make_unique<TVXGameSingleSettings>();
    case 4: return std::make_unique<TVXGameAdvSettings>();
    default: return std::make_unique<TVXGameMultiSettings>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  std::vector<u8> bytes(data + 1, data + size);
  if (data[0] == 0) {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    std::unique_ptr<TVXBasicGameSettings> out;
    (void)LoadGameSettingsFrom(file, out);
    return 0;
  }
  std::unique_ptr<TVXBasicGameSettings> record = MakeOfKind(data[0]);
  if (PersistLoad(*record, bytes)) return 0;
  const Bytes saved = PersistSave(*record);
  std::unique_ptr<TVXBasicGameSettings> back = MakeOfKind(data[0]);
  if (PersistLoad(*back, saved) || PersistSave(*back) != saved) __builtin_trap();
  return 0;
}
