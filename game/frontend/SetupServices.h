#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/frontend/CVXUIMultiplayerGame.h"

// What the setup page takes from the rest of the program: the computer
// player profiles, the handicap bonus scripts and the current profile's
// choices.

// The names of the computer player profiles, in their list's order.
const std::vector<std::string>& SetupAIProfileNames();
// The handicap bonus scripts: their names and paths.
std::vector<TBonusScript> SetupBonusScripts();
// The current profile's name, colour (0..11), people (0..5) and slots of its
// last single game (left as they are without a profile).
std::string SetupProfileName();
i32 SetupProfileColour();
i32 SetupProfileRace();
void SetupProfileSlots(std::array<TVXSetupSlot, SETUP_SLOTS>& slots);
// The setup of the profile's last game; false (nothing written) without one.
// A stored setup that fails the record's checks is not taken.
bool SetupProfileLastSetup(TVXGameSetup& setup);
// The page's choices into the current profile, which is saved: colour,
// people, the setup and (single game) the slots.
void StoreSetupChoices(i32 colour, i32 race, const TVXGameSetup& setup, const std::array<TVXSetupSlot, SETUP_SLOTS>* slots);
