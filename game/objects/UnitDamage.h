#pragma once

// What one blow does: the health changes of target and attacker and the
// effect marks to show, from ratings, the attack bonus table, the units'
// specialities and the "GamePlay" damage keys of "data/Const.ini". Also the
// conversion of an object's entity points (screen offsets) into map points,
// which shots, fire and the attack points share.

#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"

class CHashIni;
class CVXMapObj;
class CVXScriptClass;
class CVXScriptObj;

// Entity point kinds (TVXEntityDesc::GetPoints).
inline constexpr i32 ENTITY_POINT_ENTER = 1;
inline constexpr i32 ENTITY_POINT_EXIT = 2;
inline constexpr i32 ENTITY_POINT_LAUNCH = 3;  // where shots leave (the attacker's points)
inline constexpr i32 ENTITY_POINT_FIRE = 4;    // fire points; also where shots land
inline constexpr i32 ENTITY_POINT_TOWER = 7;
// At most this many points of one kind take part in a search.
inline constexpr u32 ENTITY_POINTS_MAX = 64;

// Unit specialities (the low word of CVXUnit::dwUnitFlags).
inline constexpr u32 UNITSPEC_DEFENSIVE_STAND = 0x0001;
inline constexpr u32 UNITSPEC_RAGE = 0x0002;
inline constexpr u32 UNITSPEC_SPREAD_DAMAGE = 0x0004;
inline constexpr u32 UNITSPEC_COMBAT_SKILL = 0x0008;
inline constexpr u32 UNITSPEC_FULL_ARMOR = 0x0010;
inline constexpr u32 UNITSPEC_DEATH_BLOW = 0x0020;
inline constexpr u32 UNITSPEC_CHARGE = 0x0040;
inline constexpr u32 UNITSPEC_TRAMPLE_DAMAGE = 0x0080;
inline constexpr u32 UNITSPEC_SPIKE_DAMAGE = 0x0100;
inline constexpr u32 UNITSPEC_VAMPIRE_BLOW = 0x0400;
inline constexpr u32 UNITSPEC_PENETRATING = 0x0800;
inline constexpr u32 UNITSPEC_BLEEDING = 0x2000;

// Damage types of a class ("damage_type"): which defence a blow meets.
inline constexpr i32 DAMAGE_TYPE_SLASH = 0;   // the target's defensemelee
inline constexpr i32 DAMAGE_TYPE_PIERCE = 1;  // the target's defenserange
// Under this terrain type a unit takes every blow at maximum attack.
inline constexpr u32 TERRAIN_TYPE_EXPOSED = 12;

// The damage keys of section "GamePlay"; a missing key reads as 0 (the
// effect it scales does nothing). Percentages are whole percents.
struct TVXDamageConstants {
  i32 deathBlowPerc = 0;    // "DeathBlowPerc": death-blow threshold, % of maxhealth
  i32 spreadPerc = 0;       // "SpreadPerc": share kept against a fully wounded target
  i32 chargeTime = 0;       // "ChargeTime": game time after the last blow for a new charge
  i32 chargeBonusPerc = 0;  // "ChargeBonusPerc": charge bonus, % of the damage
  i32 spikePerc = 0;        // "SpikePerc": damage returned to a melee attacker
  i32 tramplePerc = 0;      // "TramplePerc": share of the counter blow a trampler adds
  i32 vampireBlowPerc = 0;  // "VampireBlowPerc": share of the damage the attacker heals
  i32 bleedingPerc = 0;     // "BleedingPerc": bleeding blow, % of the target's maxhealth
  i32 ragePerc = 0;         // "RagePerc": rage threshold, % of the attacker's maxhealth
  i32 fullArmor = 0;        // "FullArmor": reduction of a fully armoured target
  i32 minDamage = 0;        // "MinDamage": smallest damage of a blow
  i32 coverOfMercy = 0;     // "CoverOfMercy": share kept under a sacrifice's protection
  bool loaded = false;      // read (or set by a caller); the first blow reads otherwise
};

// The game's damage keys. The first CalcAttackDamage reads them from the
// game's constants (g_CmdGame) unless loaded is set.
extern TVXDamageConstants g_DamageConstants;
// Set while the global bloodlust spell runs: every blow hits with maxattack.
extern bool g_BloodlustActive;

// Reads the keys of "GamePlay" into out (missing ones 0) and sets loaded;
// ini may be null (all 0).
void LoadDamageConstants(const CHashIni* ini, TVXDamageConstants& out);
// Forgets the game's keys: the next blow reads them again.
void ResetDamageConstants();

// The outcome of one blow. Negative changes hurt; the callers apply them
// (SetHealth or Damage) and show the effect marks.
struct TVXBlow {
  i32 attackerChange = 0;
  i32 targetChange = 0;
  CVXScriptClass* effect = nullptr;           // "Rage", "Charge" or "DeathBlow" (the last set)
  CVXScriptClass* defensiveEffect = nullptr;  // "DefensiveStand"
};

// The blow of attacker at target: ratings, bonus, training floor,
// specialities (steps f-l skipped for a counter blow), cover of mercy. Both
// objects must be alive; products run in 64 bits and a result never heals
// the target.
TVXBlow CalcAttackDamage(CVXScriptObj& attacker, CVXScriptObj& target, bool counterBlow = false);

// The entity point (dx, dy) of an object standing at pos as a map point: the
// screen point of pos plus the offset, then back to the map. Outside the
// view's scroll bounds the point is moved into them with clamp, else refused
// (false); without clamp a point off the map is refused too. False without a
// current map.
bool EntityPointToMap(TPoint pos, i32 dx, i32 dy, bool clamp, TPoint& out);
// Converts count entity points around the map position (x, y) into map
// points in place, each clamped into the view's scroll bounds.
void EntityPointsToMap(TPoint* points, u32 count, i32 x, i32 y);
// Up to n entity points of a kind of the object's entity, in slot order.
u32 GetObjectEntityPoints(const CVXMapObj& object, i32 kind, TPoint* out, u32 n);
// The closest pair of the attacker's launch points and the target's fire
// points as map points (an object without such points offers its position);
// of equally close pairs the first found stays.
void FindClosestAttackPoints(const CVXScriptObj& attacker, const CVXScriptObj& target, TPoint& attackerPoint,
                             TPoint& targetPoint);
