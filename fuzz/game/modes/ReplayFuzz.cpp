// Feeds bytes to the reader of replays (ReadReplay): the header, the settings
// record, the tick records and the saved time. A replay that reads gives a
// single game's record to play under (playdemo set) and writes back, through
// WriteReplay, to bytes that read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/game/modes/GameFuzzSetup.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  // The registries do not depend on the input: made once per process (kept to
  // the end on purpose, so no leak).
  static TGameFuzzRegistries* registries = new TGameFuzzRegistries;
  (void)registries;
  TVXTickLog log;
  std::unique_ptr<TVXBasicGameSettings> clone;
  if (PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& s) { clone = ReadReplay(s, log); })) return 0;
  const auto* played = ObjectCast<TVXGameSingleSettings>(clone.get());
  if (!played || played->playdemo != 1 || !log.settings || log.position != 0) __builtin_trap();
  const Bytes first = PersistSave([&](CVXPersistStream& s) { WriteReplay(s, log, log.savedTime); });
  TVXTickLog back;
  if (PersistLoad(first, [&](CVXPersistStream& s) { (void)ReadReplay(s, back); })) __builtin_trap();
  if (PersistSave([&](CVXPersistStream& s) { WriteReplay(s, back, back.savedTime); }) != first) __builtin_trap();
  return 0;
}
