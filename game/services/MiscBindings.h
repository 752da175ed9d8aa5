#pragma once

#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"

struct TVXEntityDescFull;

// The developer script functions for map makers: GenTransGame, MousePtm,
// point::GetGAIKA (when the AI's "GAIKA" type exists), Goto, ToggleFD, Catch,
// point::ClampToMap, RemakeVis, HeroStats and EqualHeroes. Answers 0.
i32 RegisterMiscBindings(CScriptVM& vm);

// The point inside the bounds of a map that starts at 0: negative
// coordinates become 0, those past right - 1 or bottom - 1 become those.
TPoint ClampPointToMap(TPoint point, const TRect& bounds);
// Gives the animation of the row the total duration, spread over its frames
// in proportion to their former durations (the rounding's remainder goes to
// the frame before the last one; a single frame takes it whole), and the
// act time when act is not 0. Rows outside 0..27 or without a record change
// nothing. Frames that all last 0 leave the whole total to that frame.
void SetHeroAnimTiming(TVXEntityDescFull& entity, i32 row, i32 total, i32 act);
// The hero animation statistics: the text of "HeroEntities.txt" (a line per
// hero class) and the console lines of the averages per animation row.
struct THeroStats {
  std::string file;
  std::vector<std::string> lines;
};
THeroStats CollectHeroStats();
