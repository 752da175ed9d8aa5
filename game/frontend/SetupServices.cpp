#include "game/frontend/SetupServices.h"

#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"

const std::vector<std::string>& SetupAIProfileNames() {
  static const std::vector<std::string> none;
  return none;
}

std::vector<TSetupBonus> SetupBonusScripts() { return {}; }

std::string SetupProfileName() {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  return profile ? profile->name : std::string();
}

i32 SetupProfileColour() { return 0; }
i32 SetupProfileRace() { return SLOT_RACE_RANDOM; }
void SetupProfileSlots(std::array<TVXSetupSlot, SETUP_SLOTS>&) {}

bool SetupProfileLastSetup(TVXGameSetup&) { return false; }

void SetupDefaultSetup(TVXGameSetup& setup) {
  InitSetup(setup);
  setup.players = SETUP_SLOTS;
  for (u32 i = 0; i < SETUP_SLOTS; ++i) setup.mapCtrl[i] = SETUP_CONTROL_ANY;
  setup.key = ComputeSetupKey(setup);
}
