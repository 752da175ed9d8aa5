// Feeds bytes as one sound entity file, and their first line as a priority
// and a type text: an entity that reads has shares that reach 100, at most 50
// sounds and a silent share only at its end; its picks land on its own
// entries, and from three entries on never on the last one twice running.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/sound/TVXSoundEntity.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string line = text.substr(0, text.find('\n'));
  (void)ParsePriority(line.c_str());
  (void)ParseSoundType(line.c_str());

  CBufFile file(reinterpret_cast<u8*>(text.data()), static_cast<u32>(text.size()));
  std::unique_ptr<TVXSoundEntity> entity;
  if (ReadSoundEntity(file, "data/sound entities/Fuzz.xml", entity)) return 0;
  if (!entity || entity->name != "Fuzz" || entity->entryCount != entity->entries.size()) __builtin_trap();
  if (entity->entries.size() > SOUND_ENTITY_SOUND_LIMIT + 1 || entity->description.size() > SOUND_ENTITY_TEXT_LIMIT) {
    __builtin_trap();
  }
  u32 sum = 0;
  for (std::size_t i = 0; i < entity->entries.size(); ++i) {
    const TVXSoundEntry& entry = entity->entries[i];
    sum += entry.frequency;
    if (entry.file.size() > SOUND_ENTITY_TEXT_LIMIT) __builtin_trap();
  }
  if (sum < 100) __builtin_trap();
  CrtSeed(static_cast<u32>(size));
  i16 last = -1;
  for (int n = 0; n < 64; ++n) {
    const TVXSoundEntry* picked = entity->PickFile();
    if (picked && (picked < entity->entries.data() || picked >= entity->entries.data() + entity->entries.size() ||
                   picked->file.empty())) {
      __builtin_trap();
    }
    if (entity->entries.size() >= 3) {
      if (entity->lastPick == last) __builtin_trap();
      last = entity->lastPick;
    }
  }
  return 0;
}
