// Feeds bytes as the saved block "notes": a block that loads is saved,
// loaded and saved again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "game/services/NotesManager.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CVXNotesManager notes;
  if (PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& s) { notes.Persist(s); }) != nullptr) return 0;
  const Bytes saved = PersistSave(notes);
  CVXNotesManager again;
  if (PersistLoad(saved, [&](CVXPersistStream& s) { again.Persist(s); }) != nullptr ||
      again.Active().size() != notes.Active().size() || PersistSave(again) != saved) {
    __builtin_trap();
  }
  return 0;
}
