// Feeds bytes to the load of a single game's saved block (signature, fog
// flags, hashes, the local player, names, counters, the seventeen statistics
// records, seeds, the game time with its tick window, both wheels' times and
// next scheduling serials (older "VXGAME" saves without them), the
// sixteen players, the party list and the view position). The game and map
// folders of the save are taken as found. A game that loads is
// resumed and run for 40 frames of 10 ms, dumped and saved again: a loaded
// window may not make a frame step without end. The command classes and the
// settings classes are registered, so the pump's commands and the tick log
// load too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathServices.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/commands/CCmdRegistry.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

// The registries of one run, set up before the game and gone after it.
struct TRegistries {
  TRegistries() {
    (void)commands.RegisterCmds("");
    for (int i = 0; i < 3; ++i) commands.AddDescription(std::make_unique<TVXCmdInfo>());
    g_CmdRegistry = &commands;
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses, &RegisterPathClasses,
                                          &RegisterSmartPathfinderClasses};
    CreateClassRegistry(registrars);
  }
  ~TRegistries() {
    DestroyClassRegistry();
    g_CmdRegistry = nullptr;
  }
  TRegistries(const TRegistries&) = delete;
  TRegistries& operator=(const TRegistries&) = delete;
  CCmdRegistry commands;
};

// The folders a save names are not mounted again: only the save's bytes count.
struct TFuzzClaimsRemounts final : IVXGameSteps {
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    claimed = step == EVXGameStep::RemountGameFolder || step == EVXGameStep::RemountMapFolder;
    return nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  // The registries and the output buffer do not depend on the input: made
  // once per process (kept to the end on purpose, so no leak).
  static TRegistries* registries = new TRegistries;
  (void)registries;
  // The game's text table, loaded with nothing: every key is its own text, as
  // without one, but the game's records do not each build a table of their
  // own for their default player names.
  static CTranslationTable* texts = new CTranslationTable;
  g_GameTranslationTable = texts;
  static std::vector<u8>* out = new std::vector<u8>(1 << 17);
  HandleTableReset();
  TFuzzClaimsRemounts claims;
  const TServiceRegistration<IVXGameSteps> claimsRegistration(g_GameSteps, claims);
  CHashIni constants(4, 4);
  if (constants.SetInt("VXTIME", "GameSpeed", 1000)) return 0;
  u32 now = 1000;
  CVXGameSingle game;
  game.constants = &constants;
  game.osClock = [&now] { return now; };
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  try {
    CVXPersistStreamLoad load;
    load.Attach(&file);
    game.Persist(load);
    load.Finish();
  } catch (const CVXPersistException&) {
    return 0;
  }
  if (!game.GetLocalPlayer()) __builtin_trap();
  game.gameOver = 0;
  game.Resume(0);
  for (int frame = 0; frame < 40; ++frame) {
    now += 10;
    if (game.UpdateFrame()) __builtin_trap();
    if (game.gameTime.gametime > game.gameTime.gametimeTickEnd && game.gameTime.gametimeTickEnd != 0) {
      __builtin_trap();
    }
  }
  CBufFile dump(out->data(), static_cast<u32>(out->size()));
  (void)game.DumpDesync(dump);
  CBufFile again(out->data(), static_cast<u32>(out->size()));
  try {
    CVXPersistStreamSave save;
    save.Attach(&again);
    game.Persist(save);
  } catch (const CVXPersistException&) {
    __builtin_trap();
  }
  return 0;
}
