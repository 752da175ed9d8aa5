#pragma once

#include "zovm/base/CObject.h"

class CHashIni;

// How the map view scrolls with the arrow keys and at the screen edges:
// section "Scroll" of the game-play constants.
struct TVXScrollSettings {
  i32 stepMax = 64;      // "ScrollStepMax": pixels one step moves at most
  i32 refresh = 10;      // "ScrollRefresh": ms between steps
  i32 borderWidth = 3;   // "BorderWidth": pixels of the edge that scrolls
  i32 delay = 10;        // "ScrollDelay": ms before the first step
  i32 alignment = 16;    // "StepAlignment": steps are multiples of it
  i32 speed = 0;         // "ScrollSpeed": the current speed (each step works it out anew)
};
extern TVXScrollSettings g_ScrollSettings;

// Each key of "Scroll" that reads as a number replaces its value (a missing
// or malformed one keeps it); then the alignment becomes a multiple of 4, at
// least 4, and the largest step a multiple of the alignment, at least one.
void ReadScrollSettings(const CHashIni* constants, TVXScrollSettings& settings);
