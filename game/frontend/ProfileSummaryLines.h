#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

class CGlyphFont;
class CUIDialog;
class TVXProfile;

// The twelve lines of a profile's summary as the main menu and the profile
// page show them: rank with the average rating, single and multiplayer games
// with the share won, game time in hours, favourite nation and unit,
// resources spent, units eliminated and lost, health given in rituals, the
// most experienced unit and the largest army. Labels and words translated.
std::vector<std::string> ProfileSummaryLines(const TVXProfile& profile);

// Shows the profile's name in the dialog's text nameId and its summary in
// the list listId, whose items point into lines (kept by the caller while
// the list shows them). Without a profile the name is empty and the list too.
// A name wider than its text less nameMargin pixels on each side is cut and
// ends in "...", so that it ends inside what frames it.
void FillProfileSummary(CUIDialog& dialog, u32 listId, u32 nameId, const TVXProfile* profile,
                        std::vector<std::string>& lines, i32 nameMargin = 0);

// The longest start of text (whole UTF-8 characters) that, followed by
// "...", is at most width pixels wide in font; text itself when it fits.
std::string FitTextToWidth(const CGlyphFont* font, const std::string& text, i32 width);
