// The "Obj::" script functions of attributes, points and texts, state tests,
// sight, distances, targets, visibility, owner, health and position. The
// command family is in ObjNatives_Cmd.cpp.

#include "game/objects/ObjNatives.h"

#include <algorithm>
#include <string>

#include "engine/render/CVXVisibleManager.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/ObjNativeSeams.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

TService<IVXObjNativeBuildings> g_ObjNativeBuildings;

namespace {

// Whether the running script is the object's own command script (slot 0).
bool IsOwnCommandScript(const CVXScriptObj& object) {
  // Slot 0 without a record or without an interpreter counts as a foreign caller. ObjSetPos and
  // ObjFace clear the object's commands for a foreign caller, and spare them when the command
  // script itself makes the call, so that it does not clear the command it is executing.
  const TScriptThreadRecord* record = object.GetThreadData(0);
  return record && record->interpreter && record->interpreter.get() == ScriptCurrentInterpreter();
}

// A point moved into the part of the map the view can show: the scroll
// bounds shrunk by 32 on each side and the map rectangle under them. A point
// outside is clamped into that rectangle, projected to the screen, clamped
// there and projected back.
TPoint ClipToShownMap(TPoint point) {
  // Without a map there is nothing to clip against and the point goes back unchanged.
  if (!g_CurrentMap) return point;
  const TRect bounds = CVXVisibleManager::ScrollBoundsOf(g_CurrentMap->GetBounds());
  // Bounds from 0 to 1000 leave 32 to 968 on that axis.
  const TRect screen{bounds.left + 32, bounds.top + 32, bounds.right - 32, bounds.bottom - 32};
  const TRect area = CVXVisibleManager::ScreenRectToMapRect(screen.left, screen.top, screen.right, screen.bottom);
  // A point already inside, edges included, is returned exactly as given, without a trip through
  // the projection and back.
  if (point.x >= area.left && point.x <= area.right && point.y >= area.top && point.y <= area.bottom) return point;
  // std::clamp needs an upper limit that is not below the lower one, and a very small map can turn
  // the rectangle inside out. The std::max guards against that: bounds 0 to 50 give left 32 and
  // right 18, the upper limit becomes 32, and the result is 32.
  const TPoint inside{std::clamp(point.x, area.left, std::max(area.left, area.right)),
                      std::clamp(point.y, area.top, std::max(area.top, area.bottom))};
  const TPoint onScreen = CVXVisibleManager::MapToScreen(inside.x, inside.y);
  // The second clamp, in screen coordinates, catches a point that lies in the map rectangle but
  // projects outside the screen rectangle.
  return CVXVisibleManager::ScreenToMap(std::clamp(onScreen.x, screen.left, std::max(screen.left, screen.right)),
                                        std::clamp(onScreen.y, screen.top, std::max(screen.top, screen.bottom)));
}

constexpr TScriptType OA_INT = SCRIPT_TYPE_INT;
constexpr TScriptType OA_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType OA_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType OA_STR = SCRIPT_TYPE_STR;
constexpr TScriptType OA_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType OA_VOID = SCRIPT_TYPE_VOID;

// The sight a script may give: 100 to 1024 map units.
constexpr i32 OA_SIGHT_MIN = 100;
constexpr i32 OA_SIGHT_MAX = 1024;

// Turns the marker for a value the class leaves unset into 0, so scripts do not get the marker as
// a number: OaRadius then answers 0 and OaWaterUnit false.
i32 OaClassInt(i32 value) { return value == CLASS_INT_UNSET ? 0 : value; }

TPoint OaPopPoint(TScriptStack& s) {
  const TScriptPoint p = s.PopPoint();
  return {p.x, p.y};
}

// ---- attributes, points and texts

template <TNativeName NAME, i32 DEFAULT, i32 (*GET)(const CVXScriptObj&)>
i32 ObjIntAttr(TScriptStack& s, const void*) {
  // One body serves the integer attributes; the template arguments supply the getter and the
  // answer for an invalid object. NAME only reaches the error report. The name scripts call is the
  // separate string given at registration, so the two have to be changed together.
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), NAME.text);
  s.Push<i32>(object ? GET(*object) : DEFAULT);
  return SCRIPT_CONTINUE;
}

i32 OaHealth(const CVXScriptObj& o) { return o.health; }
i32 OaMaxHealth(const CVXScriptObj& o) { return o.maxhealth; }
i32 OaSight(const CVXScriptObj& o) { return o.sight; }
i32 OaRange(const CVXScriptObj& o) { return o.range; }
i32 OaMinRange(const CVXScriptObj& o) { return o.minrange; }
i32 OaMinAttack(const CVXScriptObj& o) { return o.minattack; }
i32 OaMaxAttack(const CVXScriptObj& o) { return o.maxattack; }
i32 OaDefenseMelee(const CVXScriptObj& o) { return o.defensemelee; }
i32 OaDefenseRange(const CVXScriptObj& o) { return o.defenserange; }
i32 OaRadius(const CVXScriptObj& o) { return o.GetScriptClass() ? OaClassInt(o.GetScriptClass()->radius) : 0; }
i32 OaDamageType(const CVXScriptObj& o) { return o.GetScriptClass() ? o.GetScriptClass()->damageType : 3; }
i32 OaCmdDelay(const CVXScriptObj& o) {
  // Command 0 is the running one. An idle object, or a command entry without a cmd, has no delay
  // to ask for and answers 0.
  const CVXCmd* running = o.GetCommand(0);
  return running && running->cmd ? o.GetCmdExecDelay(running->cmd) : 0;
}

// REPORT chooses between NativeSelf, which reports an invalid object, and NativeQuiet, which does
// not. Either way a null object pushes DEFAULT, so the script still finds a point on the stack.
template <TNativeName NAME, bool REPORT, TScriptPoint DEFAULT, TPoint (*GET)(const CVXScriptObj&)>
i32 ObjPointAttr(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  const CVXScriptObj* object = REPORT ? NativeSelf<CVXScriptObj>(ref, NAME.text) : NativeQuiet<CVXScriptObj>(ref);
  if (!object) {
    s.PushPoint(DEFAULT);
    return SCRIPT_CONTINUE;
  }
  const TPoint p = GET(*object);
  s.PushPoint({p.x, p.y});
  return SCRIPT_CONTINUE;
}

TPoint OaPos(const CVXScriptObj& o) { return o.GetPos(); }
TPoint OaMapPos(const CVXScriptObj& o) {
  TPoint p;
  o.GetMapPos(p);
  return p;
}
TPoint OaDir(const CVXScriptObj& o) { return o.GetDirection(); }

template <TNativeName NAME, std::string (*GET)(const CVXScriptObj&)>
i32 ObjTextAttr(TScriptStack& s, const void*) {
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), NAME.text);
  // The string GET returns is a temporary that lives until the end of the full expression, so the
  // pointer from c_str() is valid throughout the ScriptStrNew call.
  s.PushStr(ScriptStrNew(object ? GET(*object).c_str() : ""));
  return SCRIPT_CONTINUE;
}

std::string OaName(const CVXScriptObj& o) { return o.GetName(); }
std::string OaClassName(const CVXScriptObj& o) { return o.GetScriptClass() ? o.GetScriptClass()->name : std::string(); }

// ---- state tests

template <TNativeName NAME, bool DEFAULT, bool (*TEST)(const CVXScriptObj&)>
i32 ObjBoolTest(TScriptStack& s, const void*) {
  // DEFAULT is chosen per test so that answers agree for an invalid object: "Obj::IsAlive" gives
  // false and "Obj::IsDead" gives true.
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), NAME.text);
  s.PushBool(object ? TEST(*object) : DEFAULT);
  return SCRIPT_CONTINUE;
}

bool OaAlive(const CVXScriptObj& o) { return !o.IsDead(); }
bool OaDead(const CVXScriptObj& o) { return o.IsDead(); }
bool OaWaterUnit(const CVXScriptObj& o) { return o.GetScriptClass() && OaClassInt(o.GetScriptClass()->waterUnit) != 0; }
// Scripts reach this test under the name "Obj::IsInState".
bool OaAnimDone(const CVXScriptObj& o) { return o.IsAnimDone(); }
// Looks at the object's own flag alone and takes no viewer into account; ObjCanSee is the test
// that does.
bool OaNotHidden(const CVXScriptObj& o) { return !(o.dwFlags & MAPOBJ_RESTRICTED); }

i32 ObjIsHeirOf(TScriptStack& s, const void*) {
  // Arguments come off the stack in the reverse of prototype order: the text was pushed last, so
  // it is popped before the object. The other natives here follow the same rule, and swapping two
  // pops would read a value as the wrong type.
  const std::string name = NativePopText(s);
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::IsHeirOf");
  s.PushBool(object && object->GetScriptClass() && object->GetScriptClass()->IsKindOfName(name.c_str()));
  return SCRIPT_CONTINUE;
}

// ---- sight, distance and targets

i32 ObjSetSight(TScriptStack& s, const void*) {
  const i32 value = s.Pop<i32>();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetSight");
  if (!object) return SCRIPT_CONTINUE;
  // A value out of range is refused, not clamped: 1500 is reported and leaves the sight as it was.
  if (value < OA_SIGHT_MIN || value > OA_SIGHT_MAX) {
    NoOpReport("The function 'Obj::SetSight' called with a sight of %d (100 to 1024 allowed).", value);
    return SCRIPT_CONTINUE;
  }
  // Only a growing sight uncovers new ground, and only for an object that stands on the current
  // map. The comparison needs the old sight, so the assignment has to stay below this block.
  if (value > object->sight && object->Pos != g_NoPoint && g_CurrentMap &&
      object->Pos.IsInRect(g_CurrentMap->GetBounds())) {
    const i32 index = object->GetPlayerIndex();
    const CVXPlayer* owner = object->GetPlayer();
    // The owner's viewflags say for which players the circle is explored. Without a player object
    // the index supplies a single bit, so index 2 gives 1 << 2 = 4; a negative index gives 0 and
    // nothing is explored.
    const u32 mask = owner ? owner->viewflags : (index >= 0 ? 1u << index : 0u);
    if (mask) g_CurrentMap->GetExploration().ExploreCircleExact(object->Pos.x, object->Pos.y, value, mask);
  }
  object->sight = value;
  return SCRIPT_CONTINUE;
}

i32 ObjDistToPoint(TScriptStack& s, const void*) {
  const TPoint p = OaPopPoint(s);
  const CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::DistTo");
  // An invalid object answers -1 rather than 0, since 0 would read as standing on the point.
  s.Push<i32>(object ? object->GetDistanceToPoint(p.x, p.y) : -1);
  return SCRIPT_CONTINUE;
}

i32 ObjDistToObj(TScriptStack& s, const void*) {
  // Both references are popped before either is tested, so the stack stays balanced when one is
  // invalid, and each invalid one makes its own report. The second argument comes first, which
  // makes b the object measured to.
  const CVXScriptObj* b = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::DistTo");
  const CVXScriptObj* a = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::DistTo");
  s.Push<i32>(a && b ? a->GetDistanceTo(*b) : -1);
  return SCRIPT_CONTINUE;
}

i32 ObjIsEnemy(TScriptStack& s, const void*) {
  const CVXScriptObj* b = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::IsEnemy");
  const CVXScriptObj* a = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::IsEnemy");
  s.PushBool(a && b && a->IsEnemy(*b));
  return SCRIPT_CONTINUE;
}

i32 ObjIsValidTarget(TScriptStack& s, const void*) {
  // A missing target is an ordinary answer of false and makes no report; a missing attacker is
  // reported.
  CVXScriptObj* target = NativeQuiet<CVXScriptObj>(s.PopRef());
  CVXScriptObj* attacker = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::IsValidTarget");
  s.PushBool(attacker && target && attacker->IsValidTarget(target));
  return SCRIPT_CONTINUE;
}

// A capture needs a military capturer and an ordinary building of a
// settlement that can be captured.
bool OaCapturable(const CVXScriptObj& capturer, const CVXScriptObj& target) {
  const CVXScriptClass* own = capturer.GetScriptClass();
  const CVXScriptClass* kind = target.GetScriptClass();
  // The capturer's class decides first, and an object without a class can neither capture nor be
  // captured.
  if (!own || !own->IsKindOfName("Military")) return false;
  if (!(target.dwFlags & MAPOBJ_BUILDING) || !kind) return false;
  if (!g_ObjNativeBuildings->CanBeCaptured(target)) return false;
  if (!kind->IsKindOfName("Building")) return false;
  // These kinds are refused even when they are also a kind of "Building", which is why the check
  // comes after the general one. A new building kind can be captured unless it is added here.
  for (const char* excluded : {"Tower", "Wall", "Gate", "Catapult"}) {
    if (kind->IsKindOfName(excluded)) return false;
  }
  return true;
}

i32 ObjIsValidCaptureTarget(TScriptStack& s, const void*) {
  const CVXScriptObj* target = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::IsValidCaptureTarget");
  const CVXScriptObj* capturer = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::IsValidCaptureTarget");
  s.PushBool(capturer && target && OaCapturable(*capturer, *target));
  return SCRIPT_CONTINUE;
}

i32 ObjCanAttack(TScriptStack& s, const void*) {
  // The true asks NativeSelf to turn down dead objects as well, so a dead target or attacker is
  // reported and the answer is false without CanAttack being called.
  CVXScriptObj* target = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::CanAttack", true);
  CVXScriptObj* attacker = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::CanAttack", true);
  s.PushBool(attacker && target && attacker->CanAttack(target));
  return SCRIPT_CONTINUE;
}

i32 ObjCanSee(TScriptStack& s, const void*) {
  const CVXScriptObj* target = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::CanSee");
  const CVXScriptObj* viewer = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::CanSee");
  bool sees = false;
  if (viewer && target) {
    const CVXPlayer* owner = viewer->GetPlayer();
    // A target that is not restricted counts as seen at once; neither distance nor the viewer's
    // sight enters the test. A restricted one is seen only if its owner bits meet the seeflags of
    // the viewer's player: owner bit 4 with seeflags 6 gives 4 and is seen, with seeflags 3 it
    // gives 0 and is not.
    sees = !(target->dwFlags & MAPOBJ_RESTRICTED) ||
           (owner && (target->dwFlags & MAPOBJ_OWNER_MASK & owner->seeflags) != 0);
  }
  s.PushBool(sees);
  return SCRIPT_CONTINUE;
}

// ---- flags and visibility

i32 ObjSetVisible(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  if (CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetVisible")) object->SetVisible(on);
  return SCRIPT_CONTINUE;
}

// One body for switches that are a single flag on the object: true adds FLAG, false clears it, and
// an invalid object is reported and left alone.
template <TNativeName NAME, u32 FLAG>
i32 ObjSetFlag(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), NAME.text);
  if (object && on) object->AddFlags(FLAG);
  if (object && !on) object->ClearFlags(FLAG);
  return SCRIPT_CONTINUE;
}

// ---- owner, health, erase

i32 ObjErase(TScriptStack& s, const void*) {
  if (CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::Erase")) object->Erase();
  return SCRIPT_CONTINUE;
}

i32 ObjSetPlayer(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetPlayer");
  if (!object) return SCRIPT_CONTINUE;
  // Scripts count players from 1 and the engine from 0, so 1 becomes 0 and 16 becomes 15. 0 and 17
  // are reported and the owner stays the same.
  if (player < 1 || player > 16) {
    NoOpReport("The function 'Obj::SetPlayer' called with player %d (1 to 16 allowed).", player);
    return SCRIPT_CONTINUE;
  }
  object->SetPlayer(player - 1);
  return SCRIPT_CONTINUE;
}

i32 ObjDamage(TScriptStack& s, const void*) {
  const i32 amount = s.Pop<i32>();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::Damage");
  if (!object) {
    // An invalid object answers true while a refused negative amount answers false, so true alone
    // does not prove that damage was dealt. A value must be pushed on each path because the
    // prototype promises a bool.
    s.PushBool(true);
    return SCRIPT_CONTINUE;
  }
  if (amount < 0) {
    NoOpReport("The function 'Obj::Damage' called with a negative amount %d.", amount);
    s.PushBool(false);
    return SCRIPT_CONTINUE;
  }
  if (object->dwFlags & MAPOBJ_BUILDING) g_ObjNativeBuildings->SpreadFireSmoke(*object, amount);
  s.PushBool(object->Damage(amount));
  return SCRIPT_CONTINUE;
}

i32 ObjHeal(TScriptStack& s, const void*) {
  const i32 amount = s.Pop<i32>();
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::Heal");
  if (!object) return SCRIPT_CONTINUE;
  if (amount < 0) {
    NoOpReport("The function 'Obj::Heal' called with a negative amount %d.", amount);
    return SCRIPT_CONTINUE;
  }
  // A dead object stays dead: healed, it would die a second time.
  if (object->IsDead()) return SCRIPT_CONTINUE;
  // 64 bits: health near the top of the range does not wrap.
  const i64 healed = std::min<i64>(object->maxhealth, static_cast<i64>(object->health) + amount);
  // With health 80, maxhealth 100 and amount 50 the sum 130 is cut to 100. The result is never
  // above maxhealth, so the cast back to 32 bits loses nothing. Health that already exceeds
  // maxhealth is brought down to it, even by an amount of 0.
  object->SetHealth(static_cast<i32>(healed));
  return SCRIPT_CONTINUE;
}

// ---- position and facing

i32 ObjSetPos(TScriptStack& s, const void*) {
  const TPoint p = ClipToShownMap(OaPopPoint(s));
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetPos");
  if (!object) return SCRIPT_CONTINUE;
  // The animation, the action and, for units, the path all belong to the old place. They are
  // dropped along with the move so that the object does not carry on with them from its new
  // position.
  object->StopAnim();
  object->SetPosition(p, true, true);
  object->action = OBJACTION_NONE;
  if (CVXUnit* unit = ObjectCast<CVXUnit>(object)) unit->SetPath(nullptr);
  // Another script moving the object makes it forget what it was doing.
  if (!IsOwnCommandScript(*object)) object->ClearCommands(true);
  return SCRIPT_CONTINUE;
}

i32 ObjSetPosSimple(TScriptStack& s, const void*) {
  const TPoint p = ClipToShownMap(OaPopPoint(s));
  // Clips the point like ObjSetPos but changes the position alone: animation, action, path and
  // commands are left as they are, whichever script calls.
  if (CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::SetPosSimple"))
    object->SetPosition(p, true, true);
  return SCRIPT_CONTINUE;
}

i32 ObjFace(TScriptStack& s, const void*) {
  const TPoint p = OaPopPoint(s);
  CVXScriptObj* object = NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::Face");
  if (!object) return SCRIPT_CONTINUE;
  object->StopAnim();
  // The point only gives a direction, so it is used as it comes and not clipped to the map.
  object->FaceTowards(p);
  if (!IsOwnCommandScript(*object)) object->ClearCommands(true);
  return SCRIPT_CONTINUE;
}

i32 ObjClipDestToMap(TScriptStack& s, const void*) {
  TPoint p = OaPopPoint(s);
  (void)NativeSelf<CVXScriptObj>(s.PopRef(), "Obj::ClipDestToMap");
  if (g_CurrentMap) {
    // Uses the full map bounds, edges included, not the shrunken area of ClipToShownMap: with
    // bounds 0 to 1000 an x of 1200 becomes 1000 and -5 becomes 0. The object has no influence on
    // the result; it is popped to clear the stack and to report an invalid one.
    const TRect& b = g_CurrentMap->GetBounds();
    p = {std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)};
  }
  s.PushPoint({p.x, p.y});
  return SCRIPT_CONTINUE;
}

}  // namespace

// Binds each script name to its function and prototype. The prototype has to match what the body
// does: the listed arguments are what it pops, last one first, and the return type is what it
// pushes, with nothing pushed for OA_VOID.
void RegisterObjNatives(CScriptVM& vm) {
  // Attributes: 0 for an invalid object, the damage type 3.
  RegisterNative(vm, ObjIntAttr<"Obj::health", 0, OaHealth>, "Obj::health", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::maxhealth", 0, OaMaxHealth>, "Obj::maxhealth", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::sight", 0, OaSight>, "Obj::sight", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::range", 0, OaRange>, "Obj::range", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::min_range", 0, OaMinRange>, "Obj::min_range", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::minattack", 0, OaMinAttack>, "Obj::minattack", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::maxattack", 0, OaMaxAttack>, "Obj::maxattack", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::defense_slash", 0, OaDefenseMelee>, "Obj::defense_slash", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::defense_pierce", 0, OaDefenseRange>, "Obj::defense_pierce", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::radius", 0, OaRadius>, "Obj::radius", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::damage_type", 3, OaDamageType>, "Obj::damage_type", OA_INT, {OA_OBJ});
  RegisterNative(vm, ObjIntAttr<"Obj::cmddelay", 0, OaCmdDelay>, "Obj::cmddelay", OA_INT, {OA_OBJ});
  // Points: (0, 0) for an invalid object ("Obj::posRH" without a report), the facing (0, 1).
  RegisterNative(vm, ObjPointAttr<"Obj::pos", true, TScriptPoint{0, 0}, OaPos>, "Obj::pos", OA_POINT, {OA_OBJ});
  RegisterNative(vm, ObjPointAttr<"Obj::posRH", false, TScriptPoint{0, 0}, OaMapPos>, "Obj::posRH", OA_POINT, {OA_OBJ});
  RegisterNative(vm, ObjPointAttr<"Obj::GetDir", true, TScriptPoint{0, 1}, OaDir>, "Obj::GetDir", OA_POINT, {OA_OBJ});
  // Texts: "" for an invalid object.
  RegisterNative(vm, ObjTextAttr<"Obj::name", OaName>, "Obj::name", OA_STR, {OA_OBJ});
  RegisterNative(vm, ObjTextAttr<"Obj::class", OaClassName>, "Obj::class", OA_STR, {OA_OBJ});
  // State tests.
  RegisterNative(vm, ObjBoolTest<"Obj::IsAlive", false, OaAlive>, "Obj::IsAlive", OA_BOOL, {OA_OBJ});
  RegisterNative(vm, ObjBoolTest<"Obj::IsDead", true, OaDead>, "Obj::IsDead", OA_BOOL, {OA_OBJ});
  RegisterNative(vm, ObjIsHeirOf, "Obj::IsHeirOf", OA_BOOL, {OA_OBJ, OA_STR});
  RegisterNative(vm, ObjBoolTest<"Obj::IsWaterUnit", false, OaWaterUnit>, "Obj::IsWaterUnit", OA_BOOL, {OA_OBJ});
  RegisterNative(vm, ObjBoolTest<"Obj::IsInState", false, OaAnimDone>, "Obj::IsInState", OA_BOOL, {OA_OBJ});
  RegisterNative(vm, ObjBoolTest<"Obj::IsVisible", false, OaNotHidden>, "Obj::IsVisible", OA_BOOL, {OA_OBJ});
  // Sight, distance and targets.
  RegisterNative(vm, ObjSetSight, "Obj::SetSight", OA_VOID, {OA_OBJ, OA_INT});
  // Two functions share the name "Obj::DistTo"; the type of the second argument, point or object,
  // tells them apart.
  RegisterNative(vm, ObjDistToPoint, "Obj::DistTo", OA_INT, {OA_OBJ, OA_POINT});
  RegisterNative(vm, ObjDistToObj, "Obj::DistTo", OA_INT, {OA_OBJ, OA_OBJ});
  RegisterNative(vm, ObjIsEnemy, "Obj::IsEnemy", OA_BOOL, {OA_OBJ, OA_OBJ});
  RegisterNative(vm, ObjIsValidTarget, "Obj::IsValidTarget", OA_BOOL, {OA_OBJ, OA_OBJ});
  RegisterNative(vm, ObjIsValidCaptureTarget, "Obj::IsValidCaptureTarget", OA_BOOL, {OA_OBJ, OA_OBJ});
  RegisterNative(vm, ObjCanAttack, "Obj::CanAttack", OA_BOOL, {OA_OBJ, OA_OBJ});
  RegisterNative(vm, ObjCanSee, "Obj::CanSee", OA_BOOL, {OA_OBJ, OA_OBJ});
  // Flags and visibility.
  RegisterNative(vm, ObjSetVisible, "Obj::SetVisible", OA_VOID, {OA_OBJ, OA_BOOL});
  RegisterNative(vm, ObjSetFlag<"Obj::SetMessengerStatus", SCRIPTOBJ_MESSENGER>, "Obj::SetMessengerStatus", OA_VOID,
                 {OA_OBJ, OA_BOOL});
  RegisterNative(vm, ObjSetFlag<"Obj::SetBlind", SCRIPTOBJ_BLIND>, "Obj::SetBlind", OA_VOID, {OA_OBJ, OA_BOOL});
  // Owner, health, erase.
  RegisterNative(vm, ObjErase, "Obj::Erase", OA_VOID, {OA_OBJ});
  RegisterNative(vm, ObjSetPlayer, "Obj::SetPlayer", OA_VOID, {OA_OBJ, OA_INT});
  RegisterNative(vm, ObjDamage, "Obj::Damage", OA_BOOL, {OA_OBJ, OA_INT});
  RegisterNative(vm, ObjHeal, "Obj::Heal", OA_VOID, {OA_OBJ, OA_INT});
  // Position and facing.
  RegisterNative(vm, ScriptReadsCurrent<ObjSetPos>, "Obj::SetPos", OA_VOID, {OA_OBJ, OA_POINT});
  RegisterNative(vm, ObjSetPosSimple, "Obj::SetPosSimple", OA_VOID, {OA_OBJ, OA_POINT});
  // ObjFace and ObjSetPos ask which interpreter is running, through IsOwnCommandScript, and are
  // registered wrapped in ScriptReadsCurrent. ObjSetPosSimple does not ask and goes in plain. A
  // native that starts to call IsOwnCommandScript needs the wrapper too.
  RegisterNative(vm, ScriptReadsCurrent<ObjFace>, "Obj::Face", OA_VOID, {OA_OBJ, OA_POINT});
  RegisterNative(vm, ObjClipDestToMap, "Obj::ClipDestToMap", OA_POINT, {OA_OBJ, OA_POINT});
  // Adds the command family to the same machine, so a caller gets all "Obj::" functions of both
  // groups from this one call.
  RegisterObjCmdNatives(vm);
}
