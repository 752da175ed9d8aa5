// Feeds bytes to the read of a map's state file in the adventure pack: the
// "version", "sizex" and "sizey" head (a square size within the map's
// bounds), then the map's game objects into an adventure whose world was not
// built (the game time and wheels, the players, the map with its objects,
// the name registries, the store bin). The handle table's block is left out
// as in the game-save target, so inputs stay small. A state that reads is
// written again, which must succeed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "fuzz/game/modes/GameFuzzSetup.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/modes/CVXGameAdv.h"
#include "zovm/file/CBufFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  TGameFuzzInput input;
  if (!input.ready) return 0;
  TGameFuzzClaimsHandleTable claims;
  TServiceRegistration<IVXGameSteps> claimsRegistration{g_GameSteps, claims};
  static std::vector<u8>* out = new std::vector<u8>(1 << 24);
  u32& now = input.now;
  CVXGameAdv game;
  game.constants = &input.constants;
  game.osClock = [&now] { return now; };
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  i32 version = 0, sizex = 0, sizey = 0;
  try {
    CVXPersistStreamLoad load;
    load.Attach(&file);
    ReadMapStateHead(load, version, sizex, sizey);
    if (sizex != sizey || sizex > MAP_STATE_MAX_SIZE) __builtin_trap();
    game.PersistGameObjects(load);
    load.Finish();
  } catch (const CVXPersistException&) {
    return 0;
  }
  CBufFile again(out->data(), static_cast<u32>(out->size()));
  try {
    CVXPersistStreamSave save;
    save.Attach(&again);
    ReadMapStateHead(save, version, sizex, sizey);
    game.PersistGameObjects(save);
  } catch (const CVXPersistException&) {
    __builtin_trap();
  }
  return 0;
}
