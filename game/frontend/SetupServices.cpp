/*
 * Answers the setup page's questions from the program's lists and from the profile g_GameShell
 * holds, and writes the page's choices back. The profile is fetched again on each call; without
 * one, the name, colour and race fall back to an empty string, 0 and SLOT_RACE_RANDOM. A stored
 * game setup has to pass CheckGameSetup before the caller's record changes.
 */
#include "game/frontend/SetupServices.h"

#include "game/ai/AIProfiles.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"
#include "zovm/file/CLog.h"

const std::vector<std::string>& SetupAIProfileNames() {
  // The scan runs on first use; as long as the list stays empty, each call scans again.
  if (g_AIProfiles.empty()) ScanAIProfiles();
  return g_AIProfiles;
}

std::vector<TBonusScript> SetupBonusScripts() { return ListBonusScripts(); }

std::string SetupProfileName() {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  return profile ? profile->name : std::string();
}

i32 SetupProfileColour() {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  return profile ? profile->color : 0;
}

i32 SetupProfileRace() {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  return profile ? profile->race : SLOT_RACE_RANDOM;
}

void SetupProfileSlots(std::array<TVXSetupSlot, SETUP_SLOTS>& slots) {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  if (!profile) return;
  for (u32 i = 0; i < SETUP_SLOTS; ++i) slots[i] = profile->players[i];
}

bool SetupProfileLastSetup(TVXGameSetup& setup) {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  // A profile that never set up a game keeps no map.
  if (!profile || profile->setup.players == 0 || profile->setup.map[0] == '\0') return false;
  // Work on a copy, so that a refusal below leaves the caller's setup as it was.
  TVXGameSetup stored = setup;
  GetProfileGameSetup(*profile, stored);
  TSetupCheckLimits limits;
  // The limits are counted from the lists as they are now, not as they were when the setup was
  // stored.
  limits.aiProfiles = static_cast<u32>(SetupAIProfileNames().size());
  limits.bonuses = static_cast<u32>(ListBonusScripts().size());
  const ESetupFault fault = CheckGameSetup(stored, limits);
  if (fault != ESetupFault::OK) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("profile setup refused: %s", SetupFaultName(fault));
    return false;
  }
  setup = stored;
  return true;
}

void StoreSetupChoices(i32 colour, i32 race, const TVXGameSetup& setup, const std::array<TVXSetupSlot, SETUP_SLOTS>* slots) {
  TVXProfile* profile = g_GameShell->EditableProfile();
  if (!profile) return;
  profile->color = colour;
  profile->race = race;
  profile->setup = setup;
  // Null slots leave the profile's stored ones alone.
  if (slots) {
    for (u32 i = 0; i < SETUP_SLOTS; ++i) profile->players[i] = (*slots)[i];
  }
  // A failed save is only logged; the profile in memory keeps the new choices.
  if (TErrorId err = SaveProfileSetup(*profile)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("profile %s not saved: %s", profile->name.c_str(), err);
  }
}
