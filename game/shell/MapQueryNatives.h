#pragma once

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"

class CVXMap;

// The vector from `from` towards `to` scaled to length, each part truncated
// toward zero; (0, 0) when the points are equal. Worked in 64 bits, each
// part saturated to 32.
TPoint ScriptVecTowards(TPoint from, TPoint to, i32 length);
// Whether a point lies in the map's bounds (edges included) on a free
// 16-unit passability cell; a point of the bounds beyond the grid's last
// cell counts as blocked.
bool MapPointPassable(const CVXMap& map, TPoint p);
// The same for all nine points one unit around p.
bool MapPointPassable3x3(const CVXMap& map, TPoint p);
// (sum + n / 2) / n of n values summed in 64 bits, saturated to 32 bits;
// empty for n = 0.
i32 RoundedAverage(i64 sum, i64 n, i32 empty);
// Forgets NoTents' kept answer (a test's fresh start).
void ResetNoTentsAnswer();

// The map and selection queries: ExploreCircle, ExploreArea, Party,
// SelAvgLevel, SelAvgFood, GetMapRect, GetVec, IsPassable, IsPassable3x3,
// SelectionGold, SelectionFood, NoTents. Registration errors land in the
// tables' state. Answers 0.
i32 RegisterMapQueryBindings(CScriptVM& vm);
