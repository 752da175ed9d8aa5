// The global functions that give scripts their queries: each checks its
// arguments, then asks the query kind for the query of those arguments
// (equal requests share one query) and answers it as a Query value holding
// one new reference; a failed check answers the value without a query.

#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/CVXMapObj.h"
#include "game/objects/CVXArea.h"
#include "game/objects/NativeKit.h"
#include "game/objects/QueryFunctions.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Scripts count players from 1.
constexpr i32 QUERY_FIRST_PLAYER = 1;
// Both ends are valid numbers, so the player - 1 handed to the queries runs from 0 to 15.
constexpr i32 QUERY_LAST_PLAYER = 16;
// The compiler's cost of the implicit Obj -> Query conversion.
constexpr u16 OBJ_TO_QUERY_COST = 5;

// Has to pass before a caller subtracts 1 from the number. On failure it reports the script
// function's name and the caller goes on to answer a value without a query.
bool PlayerInRange(i32 player, const char* function) {
  if (player >= QUERY_FIRST_PLAYER && player <= QUERY_LAST_PLAYER) return true;
  NoOpReport("Function \"%s\": Player number should be between %d and %d", function, QUERY_FIRST_PLAYER,
             QUERY_LAST_PLAYER);
  return false;
}

// Whether the text names a script class. With listsPass, a text holding a
// comma is a list of classes and passes unchecked.
bool ClassKnown(const std::string& classText, const char* function, bool listsPass) {
  // ObjsInCircle, ObjsInSight and VisibleObjsInSight ask for this. For the other functions a text
  // such as "A,B" is looked up as one class name.
  if (listsPass && classText.find(',') != std::string::npos) return true;
  if (FindQueryClass(classText)) return true;
  NoOpReport("Could not find class named '%s' in function '%s'. Check the spelling.", classText.c_str(), function);
  return false;
}

// The map object an object argument names, null after the report of an
// invalid first parameter.
CVXMapObj* ObjectArgument(const TScriptObjRef& ref, const char* function) {
  auto* object = ObjectCast<CVXMapObj>(ScriptRefObject(ref));
  // The text says parameter #1 whatever the caller, so this helper suits only functions whose
  // first parameter is the object, as in ObjsInSight, ObjsInRange and AttachedUnits.
  if (!object) NoOpReport("Parameter #1 in function '%s' is uninitialized or invalid object.", function);
  return object;
}

// Null after a report when no area has the name; the callers test the result before they read the
// area's handle or shape.
CVXArea* AreaArgument(const std::string& name, const char* function) {
  CVXArea* area = GetAreaByName(name);
  if (!area) NoOpReport("Could not find area named '%s' in function '%s'. Check the spelling.", name.c_str(), function);
  return area;
}

// The view only serves the lookup and is dropped. The settlement queries are given the name, not
// what was found here.
bool SettlementExists(const std::string& name, const char* function) {
  TVXSettlementView view;
  if (g_QueryKinds->FindSettlement(name, view)) return true;
  NoOpReport("Could not find settlement named '%s' in function '%s'. Check the spelling.", name.c_str(), function);
  return false;
}

// ------------------------------------------------------------ set operations

// The operands' references end here: the set query holds its own.
template <TNativeName NAME, i32 OPERATION>
i32 SetOpFunc(TScriptStack& s, const void*) {
  // Arguments come off the stack last first, so the second operand is popped before the first.
  // Each operand popped here has a reference that this function must give back.
  CVXAQuery* second = ScriptPopQuery(s);
  CVXAQuery* first = ScriptPopQuery(s);
  CVXAQuery* found = nullptr;
  // With both operands missing only the first is reported.
  if (!first) {
    NoOpReport("Parameter #1 in function '%s' is uninitialized or invalid object.", NAME.text);
  } else if (!second) {
    NoOpReport("Parameter #2 in function '%s' is uninitialized or invalid object.", NAME.text);
  } else {
    // Both operands are known to be present here, so null can be reported as the depth limit.
    found = CVXSetOpQuery::FindOrCreate(OPERATION, first, second);
    if (!found) NoOpReport("Function '%s': queries combined more than %d deep.", NAME.text, SETOP_MAX_DEPTH);
  }
  // The result gets its reference before the operands lose theirs. The releases stand outside the
  // branches so that a failed check also gives back the operand that was valid.
  ScriptPushQuery(s, found);
  ScriptReleaseQuery(first);
  ScriptReleaseQuery(second);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ players

i32 ClassPlayerAreaObjsFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "ClassPlayerAreaObjs";
  // The pops mirror the registered list {STR, INT, STR} from its end: area, player, class. All of
  // them run before the first check, so the stack is left the same whichever check fails.
  const std::string areaName = NativePopText(s);
  const i32 player = s.Pop<i32>();
  const std::string className = NativePopText(s);
  CVXAQuery* found = nullptr;
  // The checks stop at the first failure, so one bad call makes one report: player first, then
  // class, then area.
  if (PlayerInRange(player, NAME) && ClassKnown(className, NAME, false)) {
    if (CVXArea* area = AreaArgument(areaName, NAME)) {
      // Script player 1 becomes 0 here. The area goes in by handle, not by the name the script
      // gave.
      found = CVXClassPlayerAreaQuery::FindOrCreate(player - 1, className, area->handle);
    }
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

i32 ClassPlayerObjsFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "ClassPlayerObjs";
  const i32 player = s.Pop<i32>();
  const std::string className = NativePopText(s);
  CVXAQuery* found = nullptr;
  if (PlayerInRange(player, NAME) && ClassKnown(className, NAME, false)) {
    // The same query kind as ClassPlayerAreaObjs, with HANDLE_NONE standing for no area.
    found = CVXClassPlayerAreaQuery::FindOrCreate(player - 1, className, HANDLE_NONE);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

// One body for EnemyObjs, FriendlyObjs and ControllableObjs: RELATION picks the set and NAME goes
// into the reports. The player is the first parameter here and the class the second, the reverse
// of ClassPlayerObjs, so the pops are swapped as well.
template <TNativeName NAME, i32 RELATION>
i32 PlayerFlagsFunc(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  const i32 player = s.Pop<i32>();
  CVXAQuery* found = nullptr;
  if (PlayerInRange(player, NAME.text) && ClassKnown(className, NAME.text, false)) {
    found = CVXPlayerFlagsQuery::FindOrCreate(player - 1, RELATION, className);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ settlements

i32 BuildingsInSettlementFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "BuildingsInSettlement";
  // Both parameters are strings, so the compiler would accept these two pops in the wrong order;
  // the settlement's name would then be looked up as a class.
  const std::string className = NativePopText(s);
  const std::string settlement = NativePopText(s);
  CVXAQuery* found = nullptr;
  if (SettlementExists(settlement, NAME) && ClassKnown(className, NAME, false)) {
    found = CVXBuildingsInSettlementQuery::FindOrCreate(settlement, className);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

// Serves the three unit queries of a settlement; WHICH chooses between units held, around and
// guarding, and becomes part of the request.
template <TNativeName NAME, i32 WHICH>
i32 UnitsInSettlementFunc(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  const std::string settlement = NativePopText(s);
  CVXAQuery* found = nullptr;
  if (SettlementExists(settlement, NAME.text) && ClassKnown(className, NAME.text, false)) {
    found = CVXUnitsInSettlementQuery::FindOrCreate(settlement, className, WHICH);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ map areas

// A circular area gives a circle query, any other a rectangle query.
i32 AreaObjsFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "AreaObjs";
  const std::string className = NativePopText(s);
  const std::string areaName = NativePopText(s);
  CVXAQuery* found = nullptr;
  // The area is looked up first, so an unknown area is reported alone and the class text is not
  // checked.
  CVXArea* area = AreaArgument(areaName, NAME);
  if (area && ClassKnown(className, NAME, false)) {
    // The query gets the area's shape and not its handle, unlike ClassPlayerAreaObjs.
    if (area->IsCircular()) {
      found = CVXCircleAreaQuery::FindOrCreate(area->circle, className);
    } else {
      found = CVXRectAreaQuery::FindOrCreate(area->rect, className);
    }
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

i32 ObjsInRectFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "ObjsInRect";
  const std::string className = NativePopText(s);
  const TScriptRect r = s.PopRect();
  CVXAQuery* found = nullptr;
  if (ClassKnown(className, NAME, false)) {
    // A rectangle given by the script ends in the same query kind as a named area that is not
    // circular.
    found = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{r.left, r.top, r.right, r.bottom}), className);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

// The circle keeps its radius squared in 64 bits, so no radius wraps.
i32 ObjsInCircleFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "ObjsInCircle";
  const std::string className = NativePopText(s);
  const i32 radius = s.Pop<i32>();
  const TScriptPoint centre = s.PopPoint();
  CVXAQuery* found = nullptr;
  // A list of classes passes here without a lookup, so a misspelt name inside "A,B" makes no
  // report from this function.
  if (ClassKnown(className, NAME, true)) {
    found = CVXCircleAreaQuery::FindOrCreate(TCircleArea(centre.x, centre.y, radius), className);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ around an object

// ObjsInSight and VisibleObjsInSight: the centre's own sight range.
template <TNativeName NAME, i32 VISIBLE_ONLY>
i32 ObjsInSightFunc(TScriptStack& s, const void*) {
  const std::string className = NativePopText(s);
  const TScriptObjRef centreRef = s.PopRef();
  CVXAQuery* found = nullptr;
  CVXMapObj* centre = ObjectArgument(centreRef, NAME.text);
  if (centre && ClassKnown(className, NAME.text, true)) {
    // The range of -1 asks for the centre's own sight range; VISIBLE_ONLY is 0 or 1 and keeps the
    // two script functions' requests apart.
    found = CVXObjsInSightQuery::FindOrCreate(centre, className, -1, VISIBLE_ONLY);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

i32 ObjsInRangeFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "ObjsInRange";
  const i32 range = s.Pop<i32>();
  const std::string className = NativePopText(s);
  const TScriptObjRef centreRef = s.PopRef();
  CVXAQuery* found = nullptr;
  CVXMapObj* centre = ObjectArgument(centreRef, NAME);
  if (centre && ClassKnown(className, NAME, false)) {
    // The range is handed on as given, with the visible-only flag at 0. A script that passes -1
    // therefore makes the same request as ObjsInSight.
    found = CVXObjsInSightQuery::FindOrCreate(centre, className, range, 0);
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

i32 AttachedUnitsFunc(TScriptStack& s, const void*) {
  static constexpr char NAME[] = "AttachedUnits";
  const std::string className = NativePopText(s);
  const TScriptObjRef heroRef = s.PopRef();
  CVXAQuery* found = nullptr;
  // Only a map object is asked for here; that it is a hero rests on the SCRIPT_TYPE_HERO parameter
  // in the registration.
  CVXMapObj* hero = ObjectArgument(heroRef, NAME);
  if (hero && ClassKnown(className, NAME, false)) found = CVXAttachedUnitsQuery::FindOrCreate(hero, className);
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

i32 PartyQueryFunc(TScriptStack& s, const void*) {
  // There are no arguments to pop or check, and the query comes from Get instead of a lookup by
  // arguments.
  ScriptPushQuery(s, CVXPartyQuery::Get());
  return SCRIPT_CONTINUE;
}

// ------------------------------------------------------------ Obj -> Query

i32 ObjToQueryCast(TScriptStack& s, const void*) {
  // There is no cast to CVXMapObj as in ObjectArgument: whatever object the reference resolves to
  // is accepted, and the query is made from its handle alone.
  CHandleObject* object = ScriptRefObject(s.PopRef());
  CVXAQuery* found = nullptr;
  if (object) {
    found = CVXObjQuery::FindOrCreate(object->handle);
  } else {
    NoOpReport("Parameter #1 in function 'Cast Obj->Query' is uninitialized or invalid object.");
  }
  ScriptPushQuery(s, found);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Makes the cast implicit, so a script can hand an Obj to a function that takes a Query, such as
// Union, without naming a conversion.
void RegisterObjToQueryCast(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterConversion(SCRIPT_TYPE_OBJ, SCRIPT_TYPE_QUERY, ObjToQueryCast, OBJ_TO_QUERY_COST));
}

// Binds each function to its script name and types. The parameter lists must match the pops in the
// bodies, read from the end: {STR, INT, STR} fits a body that pops text, number, text. A changed
// list needs the body changed with it.
void RegisterGlobalQueryFunctions(CScriptVM& vm) {
  constexpr TScriptType QUERY = SCRIPT_TYPE_QUERY;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  // The name stands twice: the template argument is what reports print, the string is what scripts
  // call. Where the two should agree they have to be edited together.
  RegisterNative(vm, SetOpFunc<"Union", SETOP_UNION>, "Union", QUERY, {QUERY, QUERY});
  RegisterNative(vm, SetOpFunc<"Intersect", SETOP_INTERSECTION>, "Intersect", QUERY, {QUERY, QUERY});
  // The older spelling first; both name one function.
  RegisterNative(vm, SetOpFunc<"Substract", SETOP_DIFFERENCE>, "Substract", QUERY, {QUERY, QUERY});
  // Reports print "Substract" for this spelling too, because the template argument is the same.
  RegisterNative(vm, SetOpFunc<"Substract", SETOP_DIFFERENCE>, "Subtract", QUERY, {QUERY, QUERY});
  RegisterNative(vm, ClassPlayerAreaObjsFunc, "ClassPlayerAreaObjs", QUERY, {STR, INT, STR});
  RegisterNative(vm, ClassPlayerObjsFunc, "ClassPlayerObjs", QUERY, {STR, INT});
  RegisterNative(vm, BuildingsInSettlementFunc, "BuildingsInSettlement", QUERY, {STR, STR});
  RegisterNative(vm, UnitsInSettlementFunc<"UnitsInSettlement", UNITS_HELD>, "UnitsInSettlement", QUERY, {STR, STR});
  RegisterNative(vm, UnitsInSettlementFunc<"UnitsAroundSettlement", UNITS_AROUND>, "UnitsAroundSettlement", QUERY,
                 {STR, STR});
  RegisterNative(vm, UnitsInSettlementFunc<"UnitsGuardingSettlement", UNITS_GUARDING>, "UnitsGuardingSettlement", QUERY,
                 {STR, STR});
  RegisterNative(vm, PlayerFlagsFunc<"EnemyObjs", RELATION_ENEMY>, "EnemyObjs", QUERY, {INT, STR});
  RegisterNative(vm, PlayerFlagsFunc<"FriendlyObjs", RELATION_FRIENDLY>, "FriendlyObjs", QUERY, {INT, STR});
  RegisterNative(vm, PlayerFlagsFunc<"ControllableObjs", RELATION_CONTROLLABLE>, "ControllableObjs", QUERY, {INT, STR});
  RegisterNative(vm, AreaObjsFunc, "AreaObjs", QUERY, {STR, STR});
  RegisterNative(vm, ObjsInRectFunc, "ObjsInRect", QUERY, {SCRIPT_TYPE_RECT, STR});
  RegisterNative(vm, ObjsInCircleFunc, "ObjsInCircle", QUERY, {SCRIPT_TYPE_POINT, INT, STR});
  RegisterNative(vm, ObjsInSightFunc<"ObjsInSight", 0>, "ObjsInSight", QUERY, {OBJ, STR});
  RegisterNative(vm, ObjsInSightFunc<"VisibleObjsInSight", 1>, "VisibleObjsInSight", QUERY, {OBJ, STR});
  RegisterNative(vm, ObjsInRangeFunc, "ObjsInRange", QUERY, {OBJ, STR, INT});
  RegisterNative(vm, AttachedUnitsFunc, "AttachedUnits", QUERY, {SCRIPT_TYPE_HERO, STR});
  RegisterNative(vm, PartyQueryFunc, "PartyQuery", QUERY, {});
}
