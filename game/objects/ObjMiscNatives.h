#pragma once

#include "engine/world/Geometry.h"
#include "zovm/base/Types.h"

class CVXScriptObj;

// The animation request of the "Obj::PlayAnim" call the object's command
// script waits on: true with the animation (engine numbering) and the
// direction point (g_NoPoint: none) while the request is unused, which it
// then marks used; false when it was used already or no such call waits.
bool TakePlayAnimRequest(CVXScriptObj& object, i32& anim, TPoint& dir);
