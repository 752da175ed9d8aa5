// Feeds bytes to the load of a whole saved game (LoadGameByType): the header,
// the settings record, the season, the language block, then a new single game
// started from the record and the game's own records. A running game (never
// started) stands before each input, so the load replaces it as the program's
// does without reading the game data again; the game folder of the save is
// taken as mounted. A game that loads runs 40 frames of 10 ms and is saved
// again, which must succeed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "fuzz/game/modes/GameFuzzSetup.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CBufFile.h"

namespace {

// Makes the games on a fake clock and the fuzzer's constants.
class CFuzzHost final : public IVXSavedGameHost {
 public:
  CFuzzHost(CHashIni& gameConstants, u32& clock) : constants(gameConstants), now(clock) {}
  CVXGameSingle* MakeSingleGame() override {
    game.reset();
    game = std::make_unique<CVXGameSingle>();
    game->constants = &constants;
    game->osClock = [this] { return now; };
    return game.get();
  }
  void DropGame() override {
    if (game && game->gameTime.lastRealTime) (void)game->Close();
    game.reset();
  }
  std::unique_ptr<CVXGameSingle> game;

 private:
  CHashIni& constants;
  u32& now;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  TGameFuzzInput input;
  if (!input.ready) return 0;
  static std::vector<u8>* out = new std::vector<u8>(1 << 18);
  CFuzzHost host(input.constants, input.now);
  const TServiceRegistration<IVXSavedGameHost> hostRegistration(g_SavedGameHost, host);
  (void)host.MakeSingleGame();
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  try {
    CVXPersistStreamLoad load;
    load.Attach(&file);
    LoadGameByType(load);
    load.Finish();
  } catch (const CVXPersistException&) {
    host.DropGame();
    g_GameSettings.reset();
    HandleTableReset();
    return 0;
  }
  // A failed load leaves no game; one that loaded is the running game.
  if (g_Game != host.game.get() || !g_GameSettings) __builtin_trap();
  host.game->Resume(0);
  for (int frame = 0; frame < 40; ++frame) {
    input.now += 10;
    if (host.game->UpdateFrame()) __builtin_trap();
  }
  CBufFile again(out->data(), static_cast<u32>(out->size()));
  try {
    CVXPersistStreamSave save;
    save.Attach(&again);
    LoadGameByType(save);
  } catch (const CVXPersistException&) {
    __builtin_trap();
  }
  host.DropGame();
  g_GameSettings.reset();
  HandleTableReset();
  return 0;
}
