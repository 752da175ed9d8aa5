// Feeds bytes as the batch game's "default.ss": the settings record reads or
// is refused; a record that reads is made unattended, written again and read
// back to the same bytes, and its game path stays inside its folder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/modes/TVXGameSettings.h"
#include "game/shell/MainLoop.h"
#include "zovm/file/CBufFile.h"

namespace {

std::vector<u8> Write(TVXBasicGameSettings& record) {
  static std::vector<u8>* buffer = new std::vector<u8>(1 << 18);
  CBufFile file(buffer->data(), static_cast<u32>(buffer->size()));
  try {
    CVXPersistStreamSave save;
    save.Attach(&file);
    record.Persist(save);
  } catch (const CVXPersistException&) {
    __builtin_trap();
  }
  return std::vector<u8>(buffer->begin(), buffer->begin() + file.GetPosition());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  // An empty text table for the process, every key its own text, as the
  // default player names have without one: made per record, such a table
  // cost more than reading it.
  static CTranslationTable* texts = new CTranslationTable;
  g_GameTranslationTable = texts;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  std::unique_ptr<TVXBasicGameSettings> read;
  {
    CVXPersistStreamLoad load;
    load.Attach(&file);
    if (ReadBatchSettings(load, read)) {
      if (read) __builtin_trap();
      return 0;
    }
  }
  auto* settings = ObjectCast<TVXGameSingleSettings>(read.get());
  if (!settings) __builtin_trap();
  if (!IsSafeGamePath(settings->gamepath)) __builtin_trap();
  u32 draw = static_cast<u32>(size);
  MakeBatchSettingsUnattended(*settings, [&draw] { return draw = draw * 1103515245u + 12345u; });
  const std::vector<u8> written = Write(*settings);
  CBufFile again(const_cast<u8*>(written.data()), static_cast<u32>(written.size()));
  std::unique_ptr<TVXBasicGameSettings> back;
  CVXPersistStreamLoad load;
  load.Attach(&again);
  if (ReadBatchSettings(load, back) || !back) __builtin_trap();
  if (Write(*back) != written) __builtin_trap();
  return 0;
}
