// Feeds bytes to the user input's saved block ("UserInput": three
// selections, the blocked flag, the one-time commands) as a load reads it
// from a saved game. What loads must save, load and save again to the same
// bytes.
#include <cstddef>
#include <cstdint>

#include "game/ui/CVXUserInput.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  CVXUserInput input;
  if (PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& s) { input.Persist(s); })) return 0;
  const Bytes once = PersistSave([&](CVXPersistStream& s) { input.Persist(s); });
  CVXUserInput again;
  if (PersistLoad(once, [&](CVXPersistStream& s) { again.Persist(s); })) __builtin_trap();
  if (PersistSave([&](CVXPersistStream& s) { again.Persist(s); }) != once) __builtin_trap();
  return 0;
}
