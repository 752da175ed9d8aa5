#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

// The computer player profiles: the folder names under "data/ai/" (not
// beginning with "."), upper case (ASCII letters) and sorted. A computer
// player's "aiscript" names one of them.
extern std::vector<std::string> g_AIProfiles;

// The folder names under "data/ai/" that do not begin with ".", as the disk
// spells them (empty without the folder).
std::vector<std::string> ListAIProfileFolders();
// Fills g_AIProfiles from the folders of "data/ai/" (empty without the folder).
void ScanAIProfiles();
// Whether a setup screen offers the profile: its name neither begins with
// "_" nor is "default" (in any case).
bool IsUsableAIProfile(const std::string& name);
// The indexes in g_AIProfiles of the profiles a setup screen offers, in order.
std::vector<u32> UsableAIProfiles();
