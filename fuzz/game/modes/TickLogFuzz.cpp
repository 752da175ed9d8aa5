// Feeds bytes to the readers of stored ticks, chosen by the first byte: 0 one
// tick (hashes, then each player's command records, as saves hold the pump's
// lists), else a replay's tick log (the settings object, then the records).
// What loads must save, load and save to the same bytes, and every list may
// hold only its own player's commands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/TVXGameSettings.h"
#include "game/commands/TVXTickLog.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

// The game's answer to which stored settings a tick log keeps.
class CTickLogFuzzGame : public IVXCmdGame {
 public:
  bool IsGameSettings(CVXPersistent& object) override { return IsGameSettingsObject(&object); }
};

void CheckPlayers(const TVXNetTick& tick) {
  for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) {
    for (const TCmdPtr& command : tick.lists[p]) {
      if (!command || command->player != static_cast<i32>(p)) __builtin_trap();
    }
  }
}

// Loads bytes into T through persist, then checks the round trip.
template <class T>
void RoundTrip(const Bytes& bytes, void (*persist)(T&, CVXPersistStream&), void (*check)(const T&)) {
  T loaded;
  if (PersistLoad(bytes, [&](CVXPersistStream& s) { persist(loaded, s); })) return;
  check(loaded);
  const Bytes first = PersistSave([&](CVXPersistStream& s) { persist(loaded, s); });
  T back;
  if (PersistLoad(first, [&](CVXPersistStream& s) { persist(back, s); })) __builtin_trap();
  if (PersistSave([&](CVXPersistStream& s) { persist(back, s); }) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  // The registries do not depend on the input: made once per process.
  static const bool ready = [] {
    GetLog().enabled = 0;
    static CCmdRegistry registry;
    // Without a script VM only the prototype check fails; the classes stand.
    (void)registry.RegisterCmds("");
    for (int i = 0; i < 3; ++i) registry.AddDescription(std::make_unique<TVXCmdInfo>());
    g_CmdRegistry = &registry;
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses};
    CreateClassRegistry(registrars);
    static CTickLogFuzzGame game;
    static TServiceRegistration<IVXCmdGame> gameRegistration{g_CmdGame, game};
    return true;
  }();
  (void)ready;
  const Bytes bytes(data + 1, data + size);
  if (data[0] == 0) {
    RoundTrip<TVXNetTick>(
        bytes, [](TVXNetTick& tick, CVXPersistStream& s) { tick.Persist(s); }, &CheckPlayers);
  } else {
    RoundTrip<TVXTickLog>(
        bytes,
        [](TVXTickLog& log, CVXPersistStream& s) {
          log.PersistSettings(s);
          log.Persist(s, log.savedTime);
        },
        [](const TVXTickLog& log) {
          if (log.position != 0) __builtin_trap();
          for (const TVXTickRecord& record : log.records) CheckPlayers(record.tick);
        });
  }
  return 0;
}
