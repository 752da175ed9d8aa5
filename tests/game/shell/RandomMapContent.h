#pragma once

// The random-map content the build generates, put beside a harness's data,
// and the setup page's start of a two-player random map over it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/frontend/GameSetup.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/support/BuildPaths.h"

// The templates, placement script and terrain mix copied into
// "data/RandomMap" of the current folder (a file read through a link would
// measure as the link), the settlement layouts' pack linked into "Packs/".
inline void PutRandomMapContent() {
  namespace fs = std::filesystem;
  const std::string content = BinaryDir() + "/content/randommap/data/RandomMap";
  ASSERT_TRUE(fs::exists(content)) << content;
  fs::create_directories("data");
  fs::create_directories("Packs");
  fs::copy(content, "data/RandomMap", fs::copy_options::recursive);
  fs::create_symlink(BinaryDir() + "/run/Packs/RandomMapSettlements.bfzp", "Packs/RandomMapSettlements.bfzp");
}

// The setup page's random map of templatePath at the small size for two
// players, each slot its own player, as the single game's page keeps them.
inline TVXGameSetup ContinentSetup(const char* templatePath, u32 seed) {
  TVXGameSetup setup;
  MakeDefaultSetup(setup, 1);
  SetSetupText(setup.map, sizeof setup.map, templatePath);
  setup.mapSize = 0;
  setup.players = 2;
  setup.seed = seed;
  for (u32 s = 0; s < SETUP_SLOTS; ++s) setup.owner[s] = static_cast<u8>(s);
  setup.key = ComputeSetupKey(setup);
  return setup;
}

// The start of setup with a human Gaul ("Ana") on team 1 and a Roman
// computer on team 2, the other slots closed.
inline ESetupStart PrepareGaulAndRoman(const TVXGameSetup& setup, std::unique_ptr<TVXBasicGameSettings>& out,
                                       TSetupStartFailure& failure) {
  TVXSetupSlot slots[SETUP_SLOTS];
  slots[0] = {"Ana", SLOT_HUMAN, 0, 1, rGaul, 1, 0};
  slots[1] = {"", SLOT_COMPUTER, 1, 0, rRoman, 2, 0};
  for (u32 s = 2; s < SETUP_SLOTS; ++s) slots[s] = {"", SLOT_CLOSED, -1, 0, rRandom, 0, 0};
  CSingleSetupSlots source(setup, slots);
  out.reset();
  return PrepareSetupStart(setup, source, out, &failure);
}
