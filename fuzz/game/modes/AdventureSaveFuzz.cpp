// Feeds bytes to the load of an adventure's saved block: the visited maps
// (each a plain folder name, their count bounded by the bytes left), the
// map-change counter (none before version 102: the first byte of the input
// picks the version read, 101 or the current one), then the played game's block as the
// game-save target reads it (the handle table's block left out). An
// adventure that loads runs 40 frames of 10 ms and is saved again, which
// must succeed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/game/modes/GameFuzzSetup.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/modes/CVXGameAdv.h"
#include "zovm/file/CBufFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size < 1 || size > (1u << 16)) return 0;
  TGameFuzzInput input;
  if (!input.ready) return 0;
  TGameFuzzClaimsHandleTable claims;
  TServiceRegistration<IVXGameSteps> claimsRegistration{g_GameSteps, claims};
  static std::vector<u8>* out = new std::vector<u8>(1 << 24);
  u32& now = input.now;
  CVXGameAdv game;
  game.constants = &input.constants;
  game.osClock = [&now] { return now; };
  g_SavedGameVersion = (data[0] & 1) ? 101 : SAVED_GAME_VERSION;
  std::vector<u8> bytes(data + 1, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  try {
    CVXPersistStreamLoad load;
    load.Attach(&file);
    game.Persist(load);
    load.Finish();
  } catch (const CVXPersistException&) {
    g_SavedGameVersion = SAVED_GAME_VERSION;
    return 0;
  }
  if (g_SavedGameVersion < MAP_CHANGE_COUNTER_VERSION && game.GetMapChangeCounter() != 0) __builtin_trap();
  g_SavedGameVersion = SAVED_GAME_VERSION;
  game.gameOver = 0;
  game.Resume(0);
  for (int frame = 0; frame < 40; ++frame) {
    now += 10;
    if (game.UpdateFrame()) __builtin_trap();
  }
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
