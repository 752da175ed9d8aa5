// Feeds bytes to the load of a single game's saved block (signature, fog
// flags, hashes, the local player, names, counters, the seventeen statistics
// records, seeds, the game time with its tick window, both wheels' times and
// next scheduling serials (older "VXGAME" saves without them), the
// sixteen players, the environment, the map with its objects, the party list
// and the view position). The game and map folders of the save are taken as
// found, and the handle table's block is left out. A game that loads is
// resumed and run for 40 frames of 10 ms, dumped and saved again: a loaded
// window may not make a frame step without end. The command classes and the
// settings classes are registered, so the pump's commands and the tick log
// load too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "fuzz/game/modes/GameFuzzSetup.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CBufFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  TGameFuzzInput input;
  if (!input.ready) return 0;
  // The handle table's 128 KB of links have a target of their own: the
  // block is claimed and holds nothing here, so inputs stay small.
  TGameFuzzClaimsHandleTable claims;
  TServiceRegistration<IVXGameSteps> claimsRegistration{g_GameSteps, claims};
  // The output buffer does not depend on the input: made once per process.
  // Room for the largest map a save may name.
  static std::vector<u8>* out = new std::vector<u8>(1 << 24);
  u32& now = input.now;
  CVXGameSingle game;
  game.constants = &input.constants;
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
