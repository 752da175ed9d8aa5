#pragma once

#include <string>
#include <vector>

class TVXProfile;

// The twelve lines of a profile's summary as the main menu and the profile
// page show them: rank with the average rating, single and multiplayer games
// with the share won, game time in hours, favourite nation and unit,
// resources spent, units eliminated and lost, health given in rituals, the
// most experienced unit and the largest army. Labels and words translated.
std::vector<std::string> ProfileSummaryLines(const TVXProfile& profile);
