// Feeds bytes as a game folder's initial environment ("env.42") through a
// load stream, as a game's start reads it: a stream that loads is saved,
// loaded and saved again to the same bytes; its entries go through the
// listing, the object and integer readings and the comma lists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CHandleObject.h"
#include "game/services/CVXEnvironment.h"
#include "tests/engine/core/PersistBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool tableReady = (HandleTableReset(), true);
  (void)tableReady;
  CVXEnvironment env;
  if (PersistLoad(env, Bytes(data, data + size)) != nullptr) {
    // A refused stream leaves nothing half read behind.
    return 0;
  }
  const Bytes saved = PersistSave(env);
  CVXEnvironment again;
  if (PersistLoad(again, saved) != nullptr || again.values != env.values || PersistSave(again) != saved) {
    __builtin_trap();
  }
  const std::string listing = EnvListText(env, "", ENV_LIST_PREFIX);
  const std::string found = EnvListText(env, "$$", ENV_LIST_CONTAINS);
  if (found.size() > listing.size() + 16 * env.values.size()) __builtin_trap();
  for (const auto& [key, value] : env.values) {
    const TScriptObjRef ref = EnvObjectOf(value);
    if (ref.handle != HANDLE_NONE && !HandleGet(ref.handle)) __builtin_trap();
    (void)EnvDecimalPrefix(value);
    i32 position = 0;
    for (int n = 0; position != -1 && n < 64; ++n) (void)NextListItem(value, position);
  }
  return 0;
}
