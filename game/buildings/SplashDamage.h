#pragma once

#include "zovm/base/Types.h"

class CVXScriptClass;
class CVXScriptObj;

// The fire a splash adds at a building's fire point e map units from the
// impact: 90 − e / 3 while e / 3 < 71.
inline constexpr i32 SPLASH_FIRE_BASE = 90;
inline constexpr i32 SPLASH_FIRE_REACH = 71;
// Objects are looked for this much beyond the splash radius (their own
// radius counts against it).
inline constexpr i32 SPLASH_SEARCH_MARGIN = 512;

// The damage of a splash of strength s and radius a at r units past the
// object's edge: s at r ≤ 0, s × (a − r)² / a² below a, 0 from a on (and for
// a ≤ 0). 64-bit products.
i32 SplashDamageAt(i32 strength, i32 radius, i64 r);

// A catapult shot's impact at (x, y): every unit and building around it
// (buildings of a settlement that cannot be attacked are spared) takes the
// splash of the catapult class's "maxattack" and "splash_radius", scaled by
// the attack bonus of the catapult class against the object's class; hit
// buildings catch fire at their fire points near the impact.
void ApplySplashDamage(CVXScriptClass& catapultClass, i32 x, i32 y);
// The step of one object (a unit or a building); other objects are left.
void ApplySplashDamageTo(CVXScriptClass& catapultClass, i32 x, i32 y, CVXScriptObj& object);
