// Feeds bytes as a peer's game setup record (the first 240) and player
// extras (each further 24) to the checks and the summary. A record that
// reads writes back to the same bytes; one the checks pass (its own key or
// one made to fit) is summarised, which reads the texts no further than
// their zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/frontend/GameSetup.h"
#include "game/modes/TVXGameSetup.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"

namespace {

const char SETUP_FUZZ_CONSTANTS[] =
    "[GamePlay]\nSlowSpeed=700\nNormalSpeed=1000\nFastSpeed=1400\nElimination0=0, No truce\n"
    "Elimination1=5, Five minutes\n";

CHashIni* FuzzConstants() {
  static CHashIni* ini = [] {
    auto* made = new CHashIni(8, 32);
    std::string text = SETUP_FUZZ_CONSTANTS;
    CBufFile file(text.data(), static_cast<u32>(text.size()));
    (void)made->Read(&file);
    return made;
  }();
  return ini;
}

void CheckAndSummarise(const TVXGameSetup& setup) {
  const TSetupCheckLimits limits{3, 2, "data/RandomMap"};
  if (CheckGameSetup(setup, limits) != ESetupFault::OK) return;
  if (SetupText(setup.map, sizeof setup.map).size() >= sizeof setup.map) __builtin_trap();
  const std::string summary = BuildSetupSummary(setup, (setup.seed & 1) != 0, FuzzConstants());
  if (setup.randomMap != 0 && summary.find("Random map: ") != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    GetLog().enabled = 0;
    return FileSystemInit(8) == nullptr;
  }();
  if (!ready || size > 4096) return 0;
  TVXGameSetup setup;
  if (ReadGameSetup(data, size, setup)) {
    u8 again[GAME_SETUP_SIZE];
    WriteGameSetup(setup, again);
    if (std::memcmp(again, data, GAME_SETUP_SIZE) != 0) __builtin_trap();
    CheckAndSummarise(setup);
    setup.key = ComputeSetupKey(setup);
    CheckAndSummarise(setup);
  }
  const TSetupCheckLimits limits{3, 2, "data/RandomMap"};
  for (size_t at = GAME_SETUP_SIZE; at + SETUP_PLAYER_EXTRA_SIZE <= size; at += SETUP_PLAYER_EXTRA_SIZE) {
    TVXSetupPlayerExtra extra;
    if (!ReadSetupPlayerExtra(data + at, size - at, extra)) __builtin_trap();
    u8 again[SETUP_PLAYER_EXTRA_SIZE];
    WriteSetupPlayerExtra(extra, again);
    if (std::memcmp(again, data + at, SETUP_PLAYER_EXTRA_SIZE) != 0) __builtin_trap();
    if (CheckSetupPlayerExtra(extra, limits) == ESetupFault::OK &&
        (extra.colour < -1 || extra.colour > 11 || extra.team < 0 || extra.team > 4)) {
      __builtin_trap();
    }
  }
  return 0;
}
