#include "game/frontend/SetupServices.h"

#include "game/ai/AIProfiles.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"

const std::vector<std::string>& SetupAIProfileNames() {
  if (g_AIProfiles.empty()) ScanAIProfiles();
  return g_AIProfiles;
}

std::vector<TBonusScript> SetupBonusScripts() { return ListBonusScripts(); }

std::string SetupProfileName() {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  return profile ? profile->name : std::string();
}

i32 SetupProfileColour() { return 0; }
i32 SetupProfileRace() { return SLOT_RACE_RANDOM; }
void SetupProfileSlots(std::array<TVXSetupSlot, SETUP_SLOTS>&) {}
bool SetupProfileLastSetup(TVXGameSetup&) { return false; }
